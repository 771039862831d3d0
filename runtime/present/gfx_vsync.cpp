// The "vsync" thread: ticks at exactly 60 Hz on the kernel clock, whatever the monitor does, and
// at every tick increments the registered host counters and signals the registered guest system
// events. Ticks lie on a fixed grid (tick n is due at origin + n * 10^9 / 60 ns); after a stall of
// more than 100 ms the grid moves so that one tick follows at once and no burst of missed ones.
#include <atomic>

#include "platform/plat.h"
#include "runtime/core/rt.h"
#include "runtime/kernel/kernel.h"
#include "runtime/present/present.h"
#include "runtime/present/present_internal.h"

namespace {

constexpr int kMaxEvents = 16;
constexpr int kMaxCounters = 4;
constexpr uint64_t kStallNs = 100000000ull;

PlatMutex g_vs_lock;   // exclusive for registration, shared for the tick's snapshot
uint64_t g_vs_ev[kMaxEvents];
int g_vs_nev;
int32_t* g_vs_ctr[kMaxCounters];
int g_vs_nctr;
std::atomic<uint64_t> g_ticks;
std::atomic<uint64_t> g_vs_start_ns;
bool g_vs_started;   // under the present path's start lock
// A probe swaps it while the thread ticks.
std::atomic<void (*)(uint64_t event)> g_signal{kern_signal_system_event};

uint64_t grid_ns(uint64_t n) { return n * 1000000000ull / 60; }

uint64_t kernel_now(void*) { return kern_now_ns(); }

void kernel_wait_until(void*, uint64_t t) {
    uint64_t now = kern_now_ns();
    if (t > now) plat_wait_ns(t - now);
}

void vsync_main(void*) {
    plat_thread_priority(PLAT_PRIO_HIGHEST);
    const GfxVsyncClock clock = {kernel_now, kernel_wait_until, nullptr};
    for (uint64_t n = 1;; n++) gfx_vsync_tick(n, &clock);
}

}  // namespace

uint64_t gfx_vsync_due(uint64_t* origin, uint64_t n, uint64_t now) {
    uint64_t due = *origin + grid_ns(n);
    if (now > due && now - due > kStallNs) {
        *origin = now - grid_ns(n);
        due = now;
    }
    return due;
}

uint64_t gfx_vsync_tick(uint64_t n, const GfxVsyncClock* clock) {
    uint64_t origin = g_vs_start_ns.load(std::memory_order_relaxed);
    uint64_t now = clock->now(clock->ctx);
    uint64_t due = gfx_vsync_due(&origin, n, now);
    g_vs_start_ns.store(origin, std::memory_order_relaxed);
    if (due > now) clock->wait_until(clock->ctx, due);
    g_ticks.exchange(n);
    uint64_t ev[kMaxEvents];
    int32_t* ctr[kMaxCounters];
    plat_mutex_lock_shared(&g_vs_lock);
    int nev = g_vs_nev, nctr = g_vs_nctr;
    for (int i = 0; i < nev; i++) ev[i] = g_vs_ev[i];
    for (int i = 0; i < nctr; i++) ctr[i] = g_vs_ctr[i];
    plat_mutex_unlock_shared(&g_vs_lock);
    for (int i = 0; i < nctr; i++) __atomic_add_fetch(ctr[i], 1, __ATOMIC_RELAXED);
    void (*signal)(uint64_t) = g_signal.load(std::memory_order_acquire);
    for (int i = 0; i < nev; i++) signal(ev[i]);
    return due;
}

void gfx_vsync_test_origin(uint64_t origin) { g_vs_start_ns.store(origin); }

void gfx_vsync_test_signal(void (*fn)(uint64_t event)) {
    g_signal.store(fn ? fn : kern_signal_system_event, std::memory_order_release);
}

void gfx_vsync_start() {
    gfx_start_lock();
    if (!g_vs_started) {
        g_vs_started = true;
        g_vs_start_ns.store(kern_now_ns());
        if (!plat_thread_spawn(vsync_main, nullptr, "vsync", 0)) rt_fatal("gfx: cannot start the vsync thread");
    }
    gfx_start_unlock();
}

void gfx_vsync_bind(uint64_t event) {
    plat_mutex_lock(&g_vs_lock);
    bool known = false;
    for (int i = 0; i < g_vs_nev; i++) known |= g_vs_ev[i] == event;
    if (!known) {
        if (g_vs_nev == kMaxEvents) rt_fatal("gfx: more than 16 vsync events");
        g_vs_ev[g_vs_nev++] = event;
    }
    plat_mutex_unlock(&g_vs_lock);
    gfx_vsync_start();
}

void gfx_vsync_bind_counter(int32_t* counter) {
    plat_mutex_lock(&g_vs_lock);
    if (g_vs_nctr == kMaxCounters) rt_fatal("gfx: more than 4 vsync counters");
    g_vs_ctr[g_vs_nctr++] = counter;
    plat_mutex_unlock(&g_vs_lock);
    gfx_vsync_start();
}

uint64_t gfx_vsync_ticks() { return g_ticks.load(); }

uint64_t gfx_vsync_time_ns(uint64_t tick) { return grid_ns(tick) + g_vs_start_ns.load(); }
