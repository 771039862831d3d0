/*
 * Runs one thread that sleeps until the display's vsync event and then does the work that has to
 * fall on that boundary. Other threads leave it requests in app_vsync: a count of flips and a ring
 * of copy records, whose write count the producer raises and whose read count the thread raises.
 * app_vsync_init must come before the start, and app_vsync_stop undoes the start.
 */
#include "game/foundation/vsync.h"

#include "game/foundation/module_exit.h"

AppVsyncState app_vsync;
AppPresenter* app_vsync_presenter;
AppThread* app_vsync_thread_record;

namespace {

constexpr int64_t kBeforeWait = 100000;
constexpr int32_t kRingWrapAt = 9;

template <class T>
T ld(const T* p) {
    return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}
template <class T>
void st(T* p, T v) {
    __atomic_store_n(p, v, __ATOMIC_RELEASE);
}

void apply_copies(AppVsyncState& s) {
    int32_t w = ld(&s.copy_write);
    int32_t r = ld(&s.copy_read);
    for (; r < w; r++) {
        const AppVsyncCopy& c = s.copies[r % kAppVsyncCopies];
        plt_memcpy((void*)(uintptr_t)c.dst, (const void*)(uintptr_t)c.src, c.size);
    }
    // Published after the copies, since it tells the producer that these entries may be
    // overwritten.
    st(&s.copy_read, r);
    // Taking 8 off both counts keeps them small without moving an entry: counts of 9 become 1, and
    // both name entry 1. Between the two steps the producer sees 9 - 1 = 8 outstanding and is
    // refused.
    if (r >= kRingWrapAt) {
        // The read count first: a producer may see more outstanding records than there are for a
        // moment, never fewer (fewer would let it overwrite an entry not yet applied).
        st(&s.copy_read, r - kAppVsyncCopies);
        __atomic_fetch_sub(&s.copy_write, kAppVsyncCopies, __ATOMIC_ACQ_REL);
    }
}

// Not signalled and manual (zero) from the start; finalised at the module's exit.
[[maybe_unused]] const bool g_device_ready_exit =
    (guest_atexit([](void*) { plt_event_finalize(&app_vsync.device_ready); }, nullptr, nullptr), true);

}  // namespace

void app_vsync_init() {
    AppVsyncState& s = app_vsync;
    plt_event_init(&s.device_ready, false, 0);
    st(&s.count_a, (uint64_t)0);
    st(&s.count_b, (uint64_t)0);
    st(&s.flips_pending, 0);
    st(&s.flip_installed, (uint64_t)0);
    st(&s.copy_write, 0);
    st(&s.copy_read, 0);
    st(&s.stop, (uint8_t)0);
}

void app_vsync_thread(void*) {
    AppVsyncState& s = app_vsync;
    plt_event_wait(&s.device_ready);
    for (;;) {
        plt_sleep_thread(kBeforeWait);
        plt_system_event_wait(&s.vsync_event);
        if (ld(&s.stop) & 1) return;
        __atomic_add_fetch(&s.count_a, 1, __ATOMIC_ACQ_REL);
        __atomic_add_fetch(&s.count_b, 1, __ATOMIC_ACQ_REL);
        AppPresenter* presenter = ld(&app_vsync_presenter);
        // At most one flip per vsync, so three requests take three vsyncs. With no presenter or no
        // flip routine the requests stay pending.
        if (ld(&s.flips_pending) > 0 && ld(&s.flip_installed) && presenter) {
            presenter->ops->flip(presenter);
            __atomic_sub_fetch(&s.flips_pending, 1, __ATOMIC_ACQ_REL);
        }
        // Paused records stay in the ring, which refuses new ones once 8 are waiting.
        if (ld(&s.copies_paused) & 1) continue;
        apply_copies(s);
    }
}

void app_vsync_start(const char* name) {
    AppThread* t = (AppThread*)plt_operator_new(sizeof(AppThread));
    app_thread_start_fn(t, app_vsync_thread, nullptr, kAppStackMin, kAppThreadStartNow, name);
    st(&app_vsync_thread_record, t);
}

void app_vsync_stop() {
    AppThread* t = ld(&app_vsync_thread_record);
    if (!t) return;
    // The flag goes first, so that the thread finds it on waking. Both events are signalled
    // because the thread may still be waiting for the device, and would then go on to wait for a
    // vsync.
    st(&app_vsync.stop, (uint8_t)1);
    plt_event_signal(&app_vsync.device_ready);
    plt_system_event_signal(&app_vsync.vsync_event);
    app_thread_join(t);
    app_thread_destroy(t);
    plt_operator_delete(t);
    st(&app_vsync_thread_record, (AppThread*)nullptr);
}

// The record holds addresses and not the bytes, so src and dst must stay valid, and src unchanged,
// until the copy is applied.
bool app_vsync_copy_queue(void* dst, const void* src, uint32_t size) {
    AppVsyncState& s = app_vsync;
    int32_t w = ld(&s.copy_write);
    if (w - ld(&s.copy_read) >= kAppVsyncCopies) return false;
    s.copies[w % kAppVsyncCopies] = {(uint64_t)(uintptr_t)dst, (uint64_t)(uintptr_t)src, size, 0};
    // Raised after the entry is filled, and by an atomic add, not a store of w + 1: the vsync
    // thread may have taken 8 off the count since it was read.
    __atomic_fetch_add(&s.copy_write, 1, __ATOMIC_ACQ_REL);
    return true;
}

void app_vsync_flip_request() { __atomic_fetch_add(&app_vsync.flips_pending, 1, __ATOMIC_ACQ_REL); }
