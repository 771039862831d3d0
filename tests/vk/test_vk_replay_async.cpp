// The back end's asynchronous mode: submissions queued for the "vk replay" thread keep their
// timeline values and submit order, completion callbacks run in that order, finish and shut-down
// drain the queue, a full queue holds its submitter back, and presents without a colour image
// still signal the value reserved for them.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "runtime/present/present.h"
#include "runtime/vk/vk_probe.h"
#include "tests/vk/vk_replay_fixture.h"

using namespace replay_test;

namespace {

// Before anything reads them: the queue on its own thread, and no timeline bound (the queue-full
// case holds the replay thread back while it fills the replay queue).
[[maybe_unused]] const int g_env_set = [] {
    setenv("QUIL_REPLAY_ASYNC", "1", 1);
    setenv("QUIL_FLIGHT_MAX", "0", 1);
    setenv("QUIL_REPLAY_CHECK", "1", 1);
    return 0;
}();

uint64_t submit(const Stream& s) {
    uint64_t h = s.handle();
    return gfx_vulkan_backend.submit(&h, 1);
}

struct Stats {
    uint64_t calls[VK_DR_N], waits[VK_DR_N];
    Stats() { vk_replay_stats(calls, waits); }
};

// Holds the back end's threads where they stop for tests (after taking their work, before doing
// it, with no lock of the back end held) until let go or destroyed.
struct Hold {
    explicit Hold(int threads) { vk_test_hold(threads); }
    ~Hold() { go(); }
    void go() { vk_test_hold(0); }
};

using vk_replay_queue = ReplayTest;

}  // namespace

TEST_F(vk_replay_queue, submissions_keep_their_values_order_and_callbacks) {
    int mode = -1;
    std::string log = capture_stderr([&] { mode = gfx_replay_async(); });
    ASSERT_EQ(mode, 1);
    EXPECT_NE(log.find("vk: replay on its own thread, at most one frame behind the game (QUIL_REPLAY_ASYNC=1)"),
              std::string::npos)
        << log;
    GuestPool pool(1 * MiB);
    uint32_t* word = (uint32_t*)pool.ptr(0x100);
    // A write, then adds: the write must come first or the sum differs.
    constexpr int kN = 24;
    std::vector<Stream> streams(kN + 1);
    streams[0].op(OP_SIGNAL_EVENT, event(word, NVN_EVENT_SIGNAL_MODE_WRITE, 7)).end();
    uint32_t expect = 7;
    for (int i = 1; i <= kN; i++) {
        uint32_t add = 3u * (uint32_t)i + 1;
        streams[i].op(OP_SIGNAL_EVENT, event(word, NVN_EVENT_SIGNAL_MODE_ADD, add)).end();
        expect += add;
    }
    Order order;
    std::vector<OrderTag> tags(kN + 1);
    std::vector<uint64_t> fences(kN + 1);
    for (int i = 0; i <= kN; i++) {
        fences[i] = submit(streams[i]);
        if (i) {
            EXPECT_EQ(fences[i], fences[i - 1] + 1) << "values rise by one in submit order";
        }
        tags[i] = {&order, fences[i]};
        vk_completion_add(fences[i], note_order, &tags[i]);
    }
    ASSERT_EQ(gfx_vulkan_backend.fence_wait(fences[kN], 30'000'000'000ull), 1);
    EXPECT_EQ(*word, expect) << "the guest word after the last fence";
    gfx_vulkan_backend.finish();
    wait_for_order(order, fences.size());
    std::lock_guard<std::mutex> g(order.m);
    EXPECT_EQ(order.seen, fences) << "completion callbacks in submit order";
}

TEST_F(vk_replay_queue, finish_drains_every_queued_submission) {
    GuestPool pool(1 * MiB);
    uint32_t* word = (uint32_t*)pool.ptr(0);
    Stream s;
    s.op(OP_SIGNAL_EVENT, event(word, NVN_EVENT_SIGNAL_MODE_ADD, 5)).end();
    Stats before;
    uint64_t last = 0;
    for (int i = 0; i < 40; i++) last = submit(s);
    gfx_vulkan_backend.finish();
    Stats after;
    EXPECT_GE(vk_sync_fence_done(), last);
    EXPECT_EQ(*word, 200u);
    EXPECT_EQ(after.calls[VK_DR_FINISH] - before.calls[VK_DR_FINISH], 1u);
}

TEST_F(vk_replay_queue, a_full_queue_holds_the_submitter_until_the_replay_takes_an_item) {
    GuestPool pool(1 * MiB);
    uint32_t* word = (uint32_t*)pool.ptr(0);
    Stream s;
    s.op(OP_SIGNAL_EVENT, event(word, NVN_EVENT_SIGNAL_MODE_ADD, 1)).end();
    gfx_vulkan_backend.finish();
    Stats before;
    // The replay thread is held after it took the first item, so 1024 more fill the queue; the
    // next one must wait.
    constexpr int kItems = 1 + 1024 + 1;
    std::atomic<int> queued{0};
    std::atomic<uint64_t> last{0};
    Hold hold(VK_HOLD_REPLAY);
    std::thread submitter([&] {
        for (int i = 0; i < kItems; i++) {
            last = submit(s);
            queued++;
        }
    });
    for (int i = 0; i < 60000 && queued.load() < kItems - 1; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(queued.load(), kItems - 1) << "the queue did not fill";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(queued.load(), kItems - 1) << "the submission after a full queue must wait";
    hold.go();
    submitter.join();
    gfx_vulkan_backend.finish();
    Stats after;
    EXPECT_EQ(*word, (uint32_t)kItems);
    EXPECT_GE(vk_sync_fence_done(), last.load());
    // Once or twice: the queue may also fill before the replay thread has taken the first item.
    uint64_t full = after.calls[VK_DR_FULL] - before.calls[VK_DR_FULL];
    EXPECT_GE(full, 1u);
    EXPECT_LE(full, 2u);
    EXPECT_EQ(after.waits[VK_DR_FULL] - before.waits[VK_DR_FULL], full);
}

TEST_F(vk_replay_queue, a_present_without_a_colour_image_still_signals_its_value) {
    GuestPool pool(1 * MiB);
    uint32_t* word = (uint32_t*)pool.ptr(0);
    Stream s;
    s.op(OP_SIGNAL_EVENT, event(word, NVN_EVENT_SIGNAL_MODE_ADD, 2)).end();
    Stats before;
    uint64_t a = submit(s);
    std::string log = capture_stderr([&] {
        gfx_vulkan_backend.present(nullptr, nullptr, 0);
        gfx_vulkan_backend.present(nullptr, nullptr, 0);   // waits for the first (the frame bound)
        gfx_vulkan_backend.finish();
    });
    uint64_t b = submit(s);
    EXPECT_EQ(b, a + 3) << "each present holds one timeline value";
    ASSERT_EQ(gfx_vulkan_backend.fence_wait(b, 30'000'000'000ull), 1);
    EXPECT_EQ(*word, 4u);
    EXPECT_NE(log.find("vk: present of texture (nil) (format 0) skipped: no colour image"), std::string::npos) << log;
    Stats after;
    EXPECT_EQ(after.calls[VK_DR_FRAME] - before.calls[VK_DR_FRAME], 2u);
}

TEST_F(vk_replay_queue, a_released_texture_serves_the_submissions_queued_before_it) {
    GuestPool pool(4 * MiB);
    Tex tex(pool, 0, 37, 8, 8);   // RGBA8
    uint32_t* out = (uint32_t*)pool.ptr(0x200000);
    memset(out, 0, 4 * 64);
    p_clear_tex c = {};
    c.tex = &tex.t;
    c.r = {0, 0, 0, 8, 8, 1};
    c.mask = 15;
    c.c[0] = c.c[1] = c.c[2] = c.c[3] = 0x3f800000;
    Stream s;
    s.op(OP_CLEAR_TEX, c).op(OP_COPY_STRIDE, p_copy_stride{0});
    s.op(OP_COPY_T2B, buffer_copy(pool.at(0x200000), tex, {0, 0, 0, 8, 8, 1})).end();
    {
        Hold hold(VK_HOLD_REPLAY);   // the submission is not replayed until the release is queued behind it
        submit(s);
        gfx_vulkan_backend.texture_release(&tex.t);
    }
    gfx_vulkan_backend.finish();
    for (int i = 0; i < 64; i++) ASSERT_EQ(out[i], 0xffffffffu) << "texel " << i;
}

// Textures released (and their releases replayed) before do not loosen the frame bound: with the
// replay thread held on the first present, the second waits for it. A game that reuses a texture's
// storage three frames after drawing it (the movie player's frame slots) relies on this.
TEST_F(vk_replay_queue, released_textures_leave_the_replay_at_most_one_present_behind) {
    GuestPool pool(4 * MiB);
    Tex a(pool, 0, 37, 8, 8), b(pool, 0x10000, 37, 8, 8);   // RGBA8
    gfx_vulkan_backend.texture_release(&a.t);
    gfx_vulkan_backend.texture_release(&b.t);
    gfx_vulkan_backend.finish();
    const Stats before;
    std::atomic<int> presented{0};
    std::thread game;
    {
        Hold hold(VK_HOLD_REPLAY);
        game = std::thread([&] {
            for (int i = 0; i < 3; i++) {
                gfx_vulkan_backend.present(nullptr, nullptr, 0);
                presented++;
            }
        });
        // The second present has asked for the bound once the frame-bound count shows two calls.
        for (int ms = 0; ms < 60000; ms++) {
            if (Stats().calls[VK_DR_FRAME] - before.calls[VK_DR_FRAME] >= 2) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(presented.load(), 1) << "presents queued while the replay thread holds the first one";
    }
    game.join();
    gfx_vulkan_backend.finish();
    const Stats after;
    EXPECT_EQ(presented.load(), 3);
    EXPECT_EQ(after.calls[VK_DR_FRAME] - before.calls[VK_DR_FRAME], 3u);
    EXPECT_GE(after.waits[VK_DR_FRAME] - before.waits[VK_DR_FRAME], 1u) << "the second present waited";
}

// Three frame slots as the movie player keeps them: each frame writes its picture into the next
// slot, submits a copy out of that slot's texture and presents; the fourth frame writes the first
// slot again. With a texture released before and the replay thread held, every frame's copy still
// reads its own picture, never one the game wrote into its slot later.
TEST_F(vk_replay_queue, a_slot_written_again_three_frames_on_leaves_the_earlier_frame_its_picture) {
    GuestPool pool(4 * MiB);
    Tex gone(pool, 0x30000, 37, 8, 8);   // RGBA8
    gfx_vulkan_backend.texture_release(&gone.t);
    Tex slots[3] = {{pool, 0, 37, 8, 8}, {pool, 0x10000, 37, 8, 8}, {pool, 0x20000, 37, 8, 8}};
    constexpr int kFrames = 6;
    constexpr uint64_t kOut = 0x200000, kPicture = 8 * 8 * 4;
    std::vector<Stream> copies(kFrames);
    for (int f = 0; f < kFrames; f++) {
        copies[f].op(OP_COPY_STRIDE, p_copy_stride{0});
        copies[f].op(OP_COPY_T2B, buffer_copy(pool.at(kOut + kPicture * f), slots[f % 3], {0, 0, 0, 8, 8, 1})).end();
    }
    auto picture = [](int f) { return (uint8_t)(0x10 * (f + 1)); };
    gfx_vulkan_backend.finish();
    const Stats before;
    std::atomic<int> frames{0};
    std::thread game;
    {
        Hold hold(VK_HOLD_REPLAY);
        game = std::thread([&] {
            for (int f = 0; f < kFrames; f++) {
                const Tex& s = slots[f % 3];
                memset(s.t.mem, picture(f), s.t.L.size);
                submit(copies[f]);
                gfx_vulkan_backend.present(nullptr, nullptr, 0);
                frames++;
            }
        });
        for (int ms = 0; ms < 60000 && frames.load() < kFrames; ms++) {
            if (Stats().calls[VK_DR_FRAME] - before.calls[VK_DR_FRAME] >= 2) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    game.join();
    gfx_vulkan_backend.finish();
    for (int f = 0; f < kFrames; f++)
        for (uint64_t i = 0; i < kPicture; i++)
            ASSERT_EQ(*pool.ptr(kOut + kPicture * f + i), picture(f)) << "frame " << f << " byte " << i;
}

TEST_F(vk_replay_queue, a_checked_read_keeps_its_first_result_and_counts_the_check) {
    GuestPool pool(4 * MiB);
    Tex tex(pool, 0, 37, 8, 8);   // RGBA8
    p_clear_tex c = {};
    c.tex = &tex.t;
    c.r = {0, 0, 0, 8, 8, 1};
    c.mask = 15;
    c.c[0] = 0x3f800000;   // red 1, the rest 0: bytes ff 00 00 00
    Stream s;
    s.op(OP_CLEAR_TEX, c).end();
    submit(s);
    gfx_vulkan_backend.finish();
    uint64_t before[4], after[4];
    vk_replay_check_stats(before);
    uint32_t out[64] = {};
    const NVNcopyRegion r = {0, 0, 0, 8, 8, 1};
    gfx_vulkan_backend.read_texels(&tex.t, nullptr, &r, (uint8_t*)out, 32, 256);
    vk_replay_check_stats(after);
    for (int i = 0; i < 64; i++) ASSERT_EQ(out[i], 0x000000ffu) << "texel " << i;
    EXPECT_EQ(after[0] - before[0], 1u);
    EXPECT_EQ(after[1], before[1]);   // nothing was queued: both reads agree
}

TEST_F(vk_replay_queue, the_probe_checks_pass_on_the_replay_thread) {
    uint64_t first = 0, last = 0;
    int inside = 0, bytes = 0;
    ASSERT_EQ(probe_vkexec_sync(&gfx_vulkan_backend, probe_heap(), &first, &last), 0);
    EXPECT_EQ(last - first, 110u);
    ASSERT_EQ(probe_vkexec_clear(&gfx_vulkan_backend, probe_heap(), &inside), 0);
    ASSERT_EQ(probe_vkexec_xfer(&gfx_vulkan_backend, probe_heap(), &bytes), 0);
}

namespace {

// The clock the long-wait lines are judged by, moved by the test; each reading is counted.
std::atomic<uint64_t> g_wait_now{0}, g_wait_readings{0};
uint64_t wait_clock() {
    g_wait_readings++;
    return g_wait_now.load();
}

// Waits (60 s at most, for a loaded machine) until the clock has been read twice more: the waiter
// has read the time set before and judged it.
bool clock_read_twice() {
    const uint64_t from = g_wait_readings.load();
    for (int ms = 0; ms < 60000; ms++) {
        if (g_wait_readings.load() >= from + 2) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

}  // namespace

// A frame held in a wait of the host's queues while the replay thread or the present thread is
// held: finish waiting for the replay thread, a fence wait for the GPU, and a wait for the present
// thread, which holds a frame. Each says so once it has waited 5 s and again at 10 s (by the clock
// the test moves), and nothing more; each line ends with the time waited.
TEST_F(vk_replay_queue, a_frame_held_in_a_long_wait_says_so_at_5_s_and_each_doubling) {
    GuestPool pool(4 * MiB);
    uint32_t* word = (uint32_t*)pool.ptr(0x200000);
    Tex tex(pool, 0, 37, 8, 8);   // RGBA8
    Stream s;
    s.op(OP_SIGNAL_EVENT, event(word, NVN_EVENT_SIGNAL_MODE_ADD, 1)).end();
    gfx_vulkan_backend.present(&tex.t, nullptr, 0);   // the window and the texture made before
    gfx_vulkan_backend.finish();
    enum Wait { FINISH, FENCE, PRESENT };
    struct Case {
        const char* what;   // the wait's line, before " after "
        Wait wait;
    } cases[] = {
        {"vk: still waiting for the replay thread (finish)", FINISH},
        {"vk: still waiting for the GPU to reach timeline value", FENCE},
        {"vk: still waiting for the present thread to submit its frame", PRESENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_wait_now = 0;
        vk_long_wait_test(wait_clock, 2'000'000);
        uint64_t value = 0;
        const std::string log = capture_stderr([&] {
            Hold hold(c.wait == PRESENT ? VK_HOLD_PRESENT : VK_HOLD_REPLAY);
            if (c.wait == PRESENT) {
                gfx_vulkan_backend.present(&tex.t, nullptr, 0);
                for (int ms = 0; ms < 60000 && !vk_present_pending(); ms++)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } else {
                value = submit(s);
            }
            std::thread waiter([&] {
                if (c.wait == FENCE)
                    vk_sync_fence_wait(value, ~0ull);
                else if (c.wait == PRESENT)
                    vk_present_drain();
                else
                    gfx_vulkan_backend.finish();
            });
            const bool waited = clock_read_twice();
            g_wait_now = 5'500'000'000ull;
            const bool at_5 = waited && clock_read_twice();
            g_wait_now = 10'500'000'000ull;
            const bool at_10 = at_5 && clock_read_twice();
            hold.go();
            waiter.join();
            EXPECT_TRUE(at_10) << "the waiter did not read the clock";
        });
        vk_long_wait_test(nullptr, 0);
        gfx_vulkan_backend.finish();
        std::vector<std::string> lines;
        for (size_t at = log.find(c.what); at != std::string::npos; at = log.find(c.what, at + 1))
            lines.push_back(log.substr(at, log.find('\n', at) - at));
        const std::string tail = c.wait == FENCE ? " " + std::to_string(value) : "";
        EXPECT_EQ(lines, (std::vector<std::string>{std::string(c.what) + tail + " after 5 s",
                                                   std::string(c.what) + tail + " after 10 s"}))
            << log;
    }
    EXPECT_EQ(*word, 2u);
    gfx_window_release_vk();   // the shut-down below finds no window objects left
}

// Last: the shut-down closes the device, so this suite's fixture does not touch it afterwards.
using vk_replay_queue_end = VkValidatedErrors;

TEST_F(vk_replay_queue_end, shutdown_loses_no_queued_submission) {
    GuestPool* pool = new GuestPool(1 * MiB);   // its GPU side goes with the device
    uint32_t* word = (uint32_t*)pool->ptr(0);
    Stream s;
    s.op(OP_SIGNAL_EVENT, event(word, NVN_EVENT_SIGNAL_MODE_ADD, 9)).end();
    uint64_t last = 0;
    for (int i = 0; i < 30; i++) last = submit(s);
    vk_backend_shutdown();
    EXPECT_GE(vk_sync_fence_done(), last);
    EXPECT_EQ(*word, 270u);
}
