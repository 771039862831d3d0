// Submissions on the timeline: values handed out in order, waits for issued, reserved and
// unknown values, completion callbacks in registration order on their own thread, and the
// numbering across a new device.
#include <dirent.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "runtime/nvn/gfx_cmd.h"
#include "tests/common/test_util.h"
#include "tests/common/vk_test_util.h"

namespace {

using vk_sync = VkValidated;

// A command block holding only BEGIN and END.
struct EmptyRecords {
    // Two back-to-back records, each carrying its own length of 8. The handle is the plain address
    // of this array, so the object must stay alive while a submission reads it.
    op_hdr h[2] = {{OP_BEGIN, 8}, {OP_END, 8}};
    uint64_t handle() const { return (uint64_t)(uintptr_t)h; }
};

// Filled by note() from whichever thread runs the callbacks; the test thread takes m before
// reading it.
struct Seen {
    std::mutex m;
    std::vector<uint64_t> order;
    std::vector<uint64_t> counter_at_call;
    char thread[16] = {};
};

// One callback's argument. It is passed by address, so it must outlive the call to note().
struct Tag {
    Seen* seen;
    uint64_t value;
};

// Samples the timeline counter at the moment of the call, so a test can check how far the device
// had got when the callback ran.
void note(void* p) {
    Tag* t = (Tag*)p;
    uint64_t c = 0;
    vkGetSemaphoreCounterValue(g_vk.device, g_vk.timeline, &c);
    std::lock_guard<std::mutex> g(t->seen->m);
    t->seen->order.push_back(t->value);
    t->seen->counter_at_call.push_back(c);
    // Names the calling thread, here the one running the callback. The kernel writes at most 16
    // bytes including the terminator, which is why the array has that size.
    prctl(PR_GET_NAME, t->seen->thread);
}

}  // namespace

TEST_F(vk_sync, empty_submissions_still_signal_their_value) {
    EmptyRecords rec;
    uint64_t h = rec.handle();
    // Expectations are relative to this value, since earlier submissions in the same process may
    // already have advanced the numbering.
    uint64_t before = vk_sync_issued();
    uint64_t a = vk_sync_submit(&h, 1), b = vk_sync_submit(nullptr, 0);
    EXPECT_EQ(a, before + 1);
    EXPECT_EQ(b, before + 2);
    EXPECT_EQ(vk_sync_fence_wait(b, 10'000'000'000ull), 1);
    EXPECT_GE(vk_sync_fence_done(), b);
    uint64_t c = 0;
    vkGetSemaphoreCounterValue(vk->device, vk->timeline, &c);
    EXPECT_GE(c, b);
    EXPECT_EQ(vk_sync_fence_wait(0, 0), 1) << "value 0 is always done";
}

TEST_F(vk_sync, a_value_never_issued_nor_reserved_is_refused_at_once) {
    vk_sync_start();
    uint64_t beyond = vk_sync_reserved() + 5;
    // A refusal and a timeout both return 0, so only the elapsed time tells them apart; half the
    // 60 s limit leaves room for a slow machine.
    uint64_t t0 = plat_now_ns();
    EXPECT_EQ(vk_sync_fence_wait(beyond, 60'000'000'000ull), 0);
    EXPECT_LT(plat_now_ns() - t0, 30'000'000'000ull) << "the 60 s limit was waited out";
}

TEST_F(vk_sync, a_reserved_value_is_waited_for_until_submitted) {
    uint64_t r = vk_sync_reserve();
    EXPECT_EQ(vk_sync_reserved(), r);
    EXPECT_EQ(vk_sync_fence_wait(r, 20'000'000ull), 0) << "not submitted yet: the wait times out";
    EXPECT_EQ(vk_sync_submit(nullptr, 0), r);
    EXPECT_EQ(vk_sync_fence_wait(r, 10'000'000'000ull), 1);
}

TEST_F(vk_sync, callbacks_run_in_registration_order_on_the_completion_thread) {
    vk_sync_start();
    Seen seen;
    uint64_t base = vk_sync_issued();
    // Registered in the opposite order to their values, before either is submitted, so order by
    // value and order by registration give different results.
    Tag later{&seen, base + 2}, earlier{&seen, base + 1};
    vk_completion_add(later.value, note, &later);
    vk_completion_add(earlier.value, note, &earlier);
    EXPECT_EQ(vk_sync_submit(nullptr, 0), base + 1);
    EXPECT_EQ(vk_sync_submit(nullptr, 0), base + 2);
    ASSERT_EQ(vk_sync_fence_wait(base + 2, 10'000'000'000ull), 1);
    vk_sync_finish();
    std::lock_guard<std::mutex> g(seen.m);
    ASSERT_EQ(seen.order.size(), 2u);
    EXPECT_EQ(seen.order[0], base + 2);
    EXPECT_EQ(seen.order[1], base + 1) << "the earlier value waits for the callback registered before it";
    // This callback's own value is base + 1, but it ran after the one for base + 2, so the counter
    // must already have reached base + 2.
    EXPECT_GE(seen.counter_at_call[1], base + 2);
    EXPECT_STREQ(seen.thread, "vk completion");
}

TEST_F(vk_sync, a_callback_for_a_value_already_done_runs_soon) {
    uint64_t v = vk_sync_submit(nullptr, 0);
    ASSERT_EQ(vk_sync_fence_wait(v, 10'000'000'000ull), 1);
    Seen seen;
    Tag t{&seen, v};
    vk_completion_add(v, note, &t);
    // Polls for at most 1000 * 10 ms, about 10 s. The inner scope drops the lock before sleeping,
    // otherwise note() could not record its call.
    for (int i = 0; i < 1000; i++) {
        {
            std::lock_guard<std::mutex> g(seen.m);
            if (!seen.order.empty()) break;
        }
        plat_sleep_ms(10);
    }
    std::lock_guard<std::mutex> g(seen.m);
    EXPECT_EQ(seen.order.size(), 1u);
}

TEST_F(vk_sync, numbering_continues_on_a_new_device) {
    uint64_t v = vk_sync_submit(nullptr, 0);
    vk_sync_shutdown();
    vk_mem_shutdown();
    vk_shutdown();
    vk = vk_test_device();
    ASSERT_NE(vk, nullptr);
    uint64_t w = vk_sync_submit(nullptr, 0);
    // With v = 7 the first submission on the new device must be 8, though its timeline is a new
    // semaphore.
    EXPECT_EQ(w, v + 1);
    EXPECT_EQ(vk_sync_fence_wait(w, 10'000'000'000ull), 1);
    uint64_t c = 0;
    vkGetSemaphoreCounterValue(vk->device, vk->timeline, &c);
    EXPECT_GE(c, w) << "the new timeline was raised to the old numbering";
    vk_sync_shutdown();
}

namespace {

// Stands in for an exit handler of the driver or a layer that a new device loaded again: it must
// run after the device's background setup thread has been joined, not under it.
void exit_finds_no_setup_thread() {
    DIR* d = opendir("/proc/self/task");
    if (!d) return;
    bool running = false;
    while (dirent* e = readdir(d)) {
        char path[sizeof e->d_name + 32], name[32] = {};
        snprintf(path, sizeof path, "/proc/self/task/%s/comm", e->d_name);
        // Skips "." and ".."; a thread that ended since the directory was read fails to open and
        // is skipped as well.
        FILE* f = e->d_name[0] != '.' ? fopen(path, "r") : nullptr;
        if (!f) continue;
        // The kernel ends comm with a newline, so the comparison includes it.
        if (fgets(name, sizeof name, f) && strcmp(name, "astc setup\n") == 0) running = true;
        fclose(f);
    }
    closedir(d);
    if (running) {
        fprintf(stderr, "the \"astc setup\" thread still ran when the driver's exit handlers began\n");
        // Already inside exit handling, where calling exit() again is undefined; _exit ends the
        // process at once with a failing status.
        _exit(1);
    }
}

}  // namespace

// The program ends with the second device up and its setup thread just started.
TEST_F(vk_sync, a_new_device_settles_before_the_exit_handlers_of_its_driver) {
    vk_sync_submit(nullptr, 0);
    vk_test_shutdown();
    vk = vk_test_device();
    ASSERT_NE(vk, nullptr);
    // Handlers run in reverse order of registration, so this one runs before any registered while
    // the device was created.
    atexit(exit_finds_no_setup_thread);
    vk_sync_submit(nullptr, 0);
}

TEST_F(vk_sync, a_submission_with_a_corrupt_record_stops_with_its_message) {
    struct {
        op_hdr begin = {OP_BEGIN, 8};
        // The length is wrong for this op; the expected message repeats both fields, op 4 and size
        // 12.
        op_hdr bad = {OP_SIGNAL_EVENT, 12};
        op_hdr end = {OP_END, 8};
    } rec;
    uint64_t h = (uint64_t)(uintptr_t)&rec;
    EXPECT_FATAL(vk_sync_submit(&h, 1), "vk: corrupt command record at .*: op 4 size 12");
}
