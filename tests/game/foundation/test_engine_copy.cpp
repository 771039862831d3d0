// The copy queue thread and the polled task list: fills, copies and frees in posting order,
// synchronous posts that wait for the thread, the source freed after its copy, a stop that
// still runs what was posted; task passes that keep the tasks that answer yes in front of the
// shared list; the two orderings.
#include "tests/game/foundation/test_engine_env.h"

#include <cstring>
#include <vector>

#include "game/foundation/copy_queue.h"
#include "game/foundation/spin_lock.h"

using namespace engine_test;

// Exercises a live copy queue thread and the polled task list. The fixture starts a queue before
// each test and stops it after, so a test must leave the queue running. Copy tests look at their
// buffers only after a waiting post or a stop, since ordinary posts return without any promise
// that the thread has got to them. The task list tests use the same fixture but leave its queue
// alone: they build lists by hand, run a pass over a batch and compare the shared list's contents
// and capacity.
ENGINE_TEST_ENV();

namespace {

uint64_t A(const void* p) { return (uint64_t)(uintptr_t)p; }

class engine_copy : public ::testing::Test {
  protected:
    void SetUp() override {
        app_copy_queue_init(&q_);
        app_copy_queue_start(&q_, "copy queue");
        ASSERT_NE(q_.thread, nullptr);
    }
    void TearDown() override {
        app_copy_queue_stop(&q_);
        EXPECT_EQ(q_.thread, nullptr);
    }
    // A synchronous post that returns once the thread has done it and everything before it.
    void sync_point() {
        static uint8_t a, b;
        // Must be set before the post: it makes that synchronous post wait until sync_pending is
        // back to 0.
        __atomic_store_n(&q_.wait_for_sync, (uint8_t)1, __ATOMIC_RELEASE);
        app_copy_queue_post(&q_, &a, &b, 1, 0, 1);
        EXPECT_EQ(__atomic_load_n(&q_.sync_pending, __ATOMIC_ACQUIRE), 0u);
    }
    AppCopyQueue q_;
};

}  // namespace

TEST_F(engine_copy, commands_run_in_posting_order) {
    static uint8_t pattern[64], first[64], second[64], kept[64];
    // None of the first 32 pattern bytes equals 0x5a (7i + 1 runs from 1 to 218 and skips 90), so
    // copied and filled bytes can't be confused.
    for (int i = 0; i < 64; i++) pattern[i] = (uint8_t)(i * 7 + 1);
    void* block = gmem_alloc(3 * kThreshold);
    ASSERT_TRUE(in_heaps(block));
    // Read after the allocation, so the figure includes the block and must fall once the queue
    // frees it.
    uint64_t in_use = gmem_heaps.large->in_use;
    app_copy_queue_post_kind(&q_, kAppCopyFill, A(first), 0x5a5a, 64, 0, 0);
    app_copy_queue_post(&q_, kept, first, 64, 0, 0);            // the fill, not yet the copy below
    app_copy_queue_post(&q_, first, pattern, 32, 0, 0);
    app_copy_queue_post(&q_, second, first, 64, 0, 0);
    app_copy_queue_post_kind(&q_, kAppCopyFree, A(block), 0, 0, 0, 0);
    app_copy_queue_post_kind(&q_, kAppCopyFree, A(kept + 8), 0, 0, 0, 0);   // no heap block: left alone
    sync_point();
    for (int i = 0; i < 64; i++) {
        ASSERT_EQ(kept[i], 0x5a) << i;
        ASSERT_EQ(second[i], i < 32 ? pattern[i] : 0x5a) << i;
    }
    EXPECT_LT(gmem_heaps.large->in_use, in_use) << "the block was freed";
    EXPECT_EQ(__atomic_load_n(&q_.count, __ATOMIC_ACQUIRE), 0u);
}

TEST_F(engine_copy, a_synchronous_post_waits_for_every_synchronous_command_before_it) {
    constexpr uint32_t kSize = 1 << 20;
    std::vector<std::vector<uint8_t>> src(4, std::vector<uint8_t>(kSize)), dst(4, std::vector<uint8_t>(kSize));
    // A different byte per buffer (0x10 to 0x13), so a copy from the wrong source shows.
    for (int k = 0; k < 4; k++) memset(src[k].data(), 0x10 + k, kSize);
    for (int k = 0; k < 3; k++) app_copy_queue_post(&q_, dst[k].data(), src[k].data(), kSize, 0, 1);
    // Set only after three synchronous posts are queued: the fourth is the one asked to wait, and
    // its return must cover the 3 MiB ahead of it.
    __atomic_store_n(&q_.wait_for_sync, (uint8_t)1, __ATOMIC_RELEASE);
    app_copy_queue_post(&q_, dst[3].data(), src[3].data(), kSize, 0, 1);
    EXPECT_EQ(__atomic_load_n(&q_.sync_pending, __ATOMIC_ACQUIRE), 0u);
    for (int k = 0; k < 4; k++) EXPECT_EQ(dst[k], src[k]) << k;
}

TEST_F(engine_copy, the_source_is_freed_after_its_copy) {
    constexpr uint32_t kSize = 64 * 1024;
    uint8_t* src = (uint8_t*)gmem_alloc(kSize);
    ASSERT_TRUE(in_heaps(src));
    for (uint32_t i = 0; i < kSize; i++) src[i] = (uint8_t)(i * 13 + 5);
    // The expected bytes are saved first because src belongs to the queue after the post and must
    // not be read again.
    std::vector<uint8_t> want(src, src + kSize), dst(kSize);
    uint64_t in_use = gmem_heaps.large->in_use;
    __atomic_store_n(&q_.wait_for_sync, (uint8_t)1, __ATOMIC_RELEASE);
    app_copy_queue_post(&q_, dst.data(), src, kSize, 1, 1);
    EXPECT_EQ(dst, want) << "copied before the free changed the block";
    // The drop must be at least the 65536 bytes requested; the heap may count more for a block.
    EXPECT_LE(gmem_heaps.large->in_use + kSize, in_use);
}

TEST_F(engine_copy, a_stop_still_runs_what_was_posted_and_clears_the_stop_byte) {
    // Sources run from 1 to 256 and dst starts at zero, so a copy that never ran can't pass.
    static uint32_t src[256], dst[256];
    for (uint32_t i = 0; i < 256; i++) src[i] = i + 1;
    for (int i = 0; i < 256; i++) app_copy_queue_post(&q_, &dst[i], &src[i], 4, 0, 0);
    app_copy_queue_stop(&q_);
    EXPECT_EQ(q_.stop, 0);
    for (int i = 0; i < 256; i++) ASSERT_EQ(dst[i], src[i]) << i;
    app_copy_queue_start(&q_, "copy queue");   // for the fixture's stop
}

// ---------------------------------------------------------------------------------------------
// Polled task list

namespace {

// base has to stay the first member, because poll_task casts the AppPolledTask pointer back to
// Task.
struct Task {
    AppPolledTask base;
    uint64_t answer;
    int polls;
    AppTaskList* shared;        // where the poll registers `registers`, when set
    AppPolledTask* registers;
};
uint64_t poll_task(AppPolledTask* p) {
    Task* t = (Task*)p;
    t->polls++;
    if (t->registers) {
        // Takes the list's lock itself, so a pass that held this lock while polling would hang
        // here.
        AppSpinGuard g(&t->shared->lock);
        AppTaskArray& a = t->shared->tasks;
        EXPECT_LT(a.end, a.cap);
        // EXPECT_LT doesn't end the function, so the check is repeated to avoid writing past the
        // array, which is not grown here.
        if (a.end < a.cap) *a.end++ = t->registers;
    }
    return t->answer;
}
const AppPolledTaskOps kTaskOps = {{}, poll_task};

Task task(uint64_t answer) { return {{&kTaskOps}, answer, 0, nullptr, nullptr}; }

// cap must be at least the number of tasks, as nothing checks it. The array comes from gmem_alloc,
// and the tests release the shared list's one with gmem_free.
void fill(AppTaskArray* a, std::initializer_list<AppPolledTask*> tasks, size_t cap) {
    a->begin = (AppPolledTask**)gmem_alloc(cap * sizeof(AppPolledTask*));
    a->end = a->begin;
    a->cap = a->begin + cap;
    for (AppPolledTask* t : tasks) *a->end++ = t;
}

// The batch is handed over to the pass; the tests never touch or release it afterwards.
AppTaskArray* batch_of(std::initializer_list<AppPolledTask*> tasks) {
    AppTaskArray* b = (AppTaskArray*)plt_operator_new(sizeof(AppTaskArray));
    if (tasks.size())
        fill(b, tasks, tasks.size());
    else
        *b = {};
    return b;
}

std::vector<AppPolledTask*> tasks_of(const AppTaskList& l) { return {l.tasks.begin, l.tasks.end}; }

}  // namespace

TEST_F(engine_copy, a_pass_keeps_the_tasks_that_answer_yes_in_front) {
    Task other = task(1), no = task(0), yes = task(3), late = task(1);
    AppTaskList shared = {};
    // Capacity 4 leaves room for late, which yes registers during its own poll.
    fill(&shared.tasks, {&other.base}, 4);
    yes.shared = &shared;
    yes.registers = &late.base;
    app_task_list_pass(&shared, batch_of({&no.base, &yes.base}));
    EXPECT_EQ(no.polls, 1);
    EXPECT_EQ(yes.polls, 1);
    // The list goes from {other} to {other, late} while yes is polled, then yes goes in front; no
    // answered 0 and is dropped. The answer 3 shows that a yes need not be 1.
    EXPECT_EQ(tasks_of(shared), (std::vector<AppPolledTask*>{&yes.base, &other.base, &late.base}));
    EXPECT_EQ(shared.lock, 0u);

    // An empty batch changes nothing.
    app_task_list_pass(&shared, batch_of({}));
    EXPECT_EQ(tasks_of(shared).size(), 3u);
    // Tasks already in the shared list are not polled by a pass, only those of its batch.
    EXPECT_EQ(other.polls + late.polls, 0);
    gmem_free(shared.tasks.begin);
}

TEST_F(engine_copy, the_shared_list_grows_to_twice_its_capacity_or_what_is_needed) {
    Task s1 = task(1), s2 = task(1), b1 = task(1), b2 = task(1), b3 = task(1);
    AppTaskList shared = {};
    fill(&shared.tasks, {&s1.base, &s2.base}, 2);
    app_task_list_pass(&shared, batch_of({&b1.base, &b2.base, &b3.base}));
    // Two present plus three kept need 5, more than twice the capacity of 2, so the need wins.
    EXPECT_EQ(shared.tasks.cap - shared.tasks.begin, 5);
    EXPECT_EQ(tasks_of(shared), (std::vector<AppPolledTask*>{&b1.base, &b2.base, &b3.base, &s1.base, &s2.base}));
    Task b4 = task(1);
    app_task_list_pass(&shared, batch_of({&b4.base}));
    // Six tasks don't fit in 5, and twice 5 is more than 6, so doubling wins.
    EXPECT_EQ(shared.tasks.cap - shared.tasks.begin, 10);
    EXPECT_EQ(tasks_of(shared).front(), &b4.base);
    gmem_free(shared.tasks.begin);
}

TEST_F(engine_copy, a_detached_job_carries_the_pass) {
    AppWorkerPool pool = {};
    // With no workers the submitting thread has to run the job, so the list can be read right
    // after the submit without a join.
    app_worker_pool_create(&pool, 0, "tasks", nullptr, nullptr);
    Task keep = task(1), drop = task(0);
    AppTaskList shared = {};
    AppCallable pass;
    app_callable_clear(&pass);
    app_callable_task_list(&pass, &shared, batch_of({&drop.base, &keep.base}));
    EXPECT_TRUE(app_callable_inline(&pass));
    app_job_submit(&pool, &app_function_job_new(kNodeDetached, &pass)->job, 0);
    app_callable_destroy(&pass);
    EXPECT_EQ(tasks_of(shared), (std::vector<AppPolledTask*>{&keep.base}));
    gmem_free(shared.tasks.begin);
    app_worker_pool_destroy(&pool);
}

TEST_F(engine_copy, orderings) {
    // Nonzero values ascend, unsigned, and 0 comes after them all; equal values give false, as a
    // strict ordering must.
    const struct {
        uint64_t a, b;
        bool first;
    } sets[] = {{1, 2, true}, {2, 1, false}, {1, 0, true}, {0, 1, false}, {0, 0, false}, {5, 5, false},
                {~0ull, 1, false}, {1, ~0ull, true}};
    for (const auto& s : sets) EXPECT_EQ(app_order_set_first(s.a, s.b), s.first) << s.a << " " << s.b;
    struct Rec {
        uint64_t pad;
        uint16_t key;
    };
    // 0x8001 is 32769 unsigned but negative as a signed 16-bit value, so a signed comparison would
    // put it after 2 and fail.
    Rec hi = {0, 0x8001}, lo = {0, 2};
    EXPECT_TRUE(app_order_key16_desc(&hi, &lo));
    EXPECT_FALSE(app_order_key16_desc(&lo, &hi));
    EXPECT_FALSE(app_order_key16_desc(&lo, &lo));
}
