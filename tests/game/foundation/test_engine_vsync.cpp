// The engine's vsync thread driven by a test vsync event: nothing before the device is ready,
// both counters per vsync, flips only with the routine installed, the copy ring applied in
// queue order (or held while paused) and its counts folded back after nine records.
#include "tests/game/foundation/test_engine_env.h"

#include "game/foundation/vsync.h"

using namespace engine_test;

ENGINE_TEST_ENV();

namespace {

template <class T>
T ld(const T* p) {
    return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}

int g_flips;
void flip(AppPresenter*) { __atomic_add_fetch(&g_flips, 1, __ATOMIC_SEQ_CST); }
const AppPresenterOps kPresenterOps = {{}, flip};
AppPresenter g_presenter = {&kPresenterOps};

class engine_vsync : public ::testing::Test {
  protected:
    void SetUp() override {
        g_flips = 0;
        app_vsync_init();
        ASSERT_EQ(plt_system_event_create(&app_vsync.vsync_event, 1), 0u);
        app_vsync_presenter = &g_presenter;
        app_vsync_start("vsync");
        handle_ = app_vsync_thread_record->object.handle;
    }
    void TearDown() override {
        app_vsync_stop();
        EXPECT_EQ(app_vsync_thread_record, nullptr);
        plt_system_event_destroy(&app_vsync.vsync_event);
        app_vsync_presenter = nullptr;
    }

    void device_ready() { plt_event_signal(&app_vsync.device_ready); }

    // One vsync; returns once the thread has finished its pass and waits for the next.
    void vsync() {
        uint64_t n = ld(&app_vsync.count_a);
        plt_system_event_signal(&app_vsync.vsync_event);
        ASSERT_TRUE(wait_until([&] {
            return ld(&app_vsync.count_a) == n + 1 && kern_thread_state(handle_) == KERN_WAIT_SYNC;
        }));
    }

    uint32_t handle_ = 0;
};

}  // namespace

TEST_F(engine_vsync, counts_nothing_before_the_device_is_ready_then_every_vsync) {
    plt_system_event_signal(&app_vsync.vsync_event);
    ASSERT_TRUE(wait_until([&] { return kern_thread_state(handle_) == KERN_WAIT_ADDRESS; }))
        << "waiting for the device";
    EXPECT_EQ(ld(&app_vsync.count_a), 0u);
    device_ready();
    ASSERT_TRUE(wait_until([] { return ld(&app_vsync.count_a) == 1; })) << "the vsync signalled before counts";
    for (int i = 0; i < 5; i++) vsync();
    EXPECT_EQ(ld(&app_vsync.count_a), 6u);
    EXPECT_EQ(ld(&app_vsync.count_b), 6u);
}

TEST_F(engine_vsync, flips_run_one_per_vsync_only_with_the_routine_installed) {
    device_ready();
    app_vsync_flip_request();
    app_vsync_flip_request();
    vsync();
    EXPECT_EQ(g_flips, 0);
    EXPECT_EQ(ld(&app_vsync.flips_pending), 2);
    __atomic_store_n(&app_vsync.flip_installed, 1u, __ATOMIC_RELEASE);
    const struct {
        int flips, pending;
    } after[] = {{1, 1}, {2, 0}, {2, 0}};
    for (const auto& a : after) {
        vsync();
        EXPECT_EQ(ld(&g_flips), a.flips);
        EXPECT_EQ(ld(&app_vsync.flips_pending), a.pending);
    }
}

TEST_F(engine_vsync, queued_copies_apply_in_order_on_the_next_unpaused_vsync) {
    device_ready();
    static uint64_t a = 0xaaaa, b = 0xbbbb, x, y;
    // In queue order: x takes a, y takes x (so a), then x takes b.
    ASSERT_TRUE(app_vsync_copy_queue(&x, &a, 8));
    ASSERT_TRUE(app_vsync_copy_queue(&y, &x, 8));
    ASSERT_TRUE(app_vsync_copy_queue(&x, &b, 8));
    __atomic_store_n(&app_vsync.copies_paused, (uint8_t)1, __ATOMIC_RELEASE);
    __atomic_store_n(&app_vsync.flip_installed, 1u, __ATOMIC_RELEASE);
    app_vsync_flip_request();
    vsync();
    EXPECT_EQ(ld(&app_vsync.count_a), 1u) << "paused: still counted";
    EXPECT_EQ(ld(&g_flips), 1) << "paused: still flipped";
    EXPECT_EQ(ld(&app_vsync.copy_read), 0);
    EXPECT_EQ(x, 0u);
    __atomic_store_n(&app_vsync.copies_paused, (uint8_t)0, __ATOMIC_RELEASE);
    vsync();
    EXPECT_EQ(ld(&app_vsync.copy_read), 3);
    EXPECT_EQ(x, b);
    EXPECT_EQ(y, a);
}

TEST_F(engine_vsync, after_nine_records_both_counts_drop_by_eight) {
    device_ready();
    static uint32_t src[10], dst[10];
    for (uint32_t i = 0; i < 10; i++) src[i] = 100 + i;
    for (int i = 0; i < 5; i++) ASSERT_TRUE(app_vsync_copy_queue(&dst[i], &src[i], 4));
    vsync();
    EXPECT_EQ(ld(&app_vsync.copy_read), 5);
    for (int i = 5; i < 9; i++) ASSERT_TRUE(app_vsync_copy_queue(&dst[i], &src[i], 4));
    vsync();
    EXPECT_EQ(ld(&app_vsync.copy_read), 1);
    EXPECT_EQ(ld(&app_vsync.copy_write), 1);
    for (int i = 0; i < 9; i++) EXPECT_EQ(dst[i], src[i]) << i;
    // The next record goes to entry 1 and is applied from there.
    ASSERT_TRUE(app_vsync_copy_queue(&dst[9], &src[9], 4));
    EXPECT_EQ(app_vsync.copies[1].dst, (uint64_t)(uintptr_t)&dst[9]);
    vsync();
    EXPECT_EQ(dst[9], src[9]);
    EXPECT_EQ(ld(&app_vsync.copy_read), 2);

    // Eight outstanding records fill the ring.
    __atomic_store_n(&app_vsync.copies_paused, (uint8_t)1, __ATOMIC_RELEASE);
    for (int i = 0; i < 8; i++) ASSERT_TRUE(app_vsync_copy_queue(&dst[0], &src[0], 4));
    EXPECT_FALSE(app_vsync_copy_queue(&dst[0], &src[0], 4));
}
