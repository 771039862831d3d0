// Guest fibers on host fibers of the thread that runs them (the SDK's fiber functions are
// overridden here), and system events that host code signals.
#include <immintrin.h>

#include <cstdlib>
#include <cstring>

#include "runtime/core/hostfn.h"
#include "runtime/kernel/kernel_internal.h"

namespace {

// A slot is free when its pointer in g_fibers is null. Finalizing leaves holes, so the scans cover
// the whole table and don't stop at the first null.
constexpr int kFibers = 1024;
constexpr int kSystemEvents = 512;
constexpr size_t kFiberStack = 256u << 20;
const char kCreateSystemEvent[] = "_ZN2nn2os17CreateSystemEventEPNS0_15SystemEventTypeENS0_14EventClearModeEb";
const char kWritableHandle[] = "_ZN2nn2os30GetWritableHandleOfSystemEventEPKNS0_15SystemEventTypeE";

Fiber* g_fibers[kFibers];
PlatMutex g_fiber_lock;

struct SystemEvent {
    // ev is the guest address and the key; wh is the writable handle that gets signalled. Entries
    // fill 0 to g_nse - 1 and are never removed.
    uint64_t ev;
    uint32_t wh;
};
SystemEvent g_se[kSystemEvents];
int g_nse;
PlatMutex g_se_lock;
uint64_t g_se_create, g_se_writable;   // guest addresses of the SDK's functions, 0 until resolved

// Returns null when no fiber has this address. The lock covers just the scan, so the record stays
// valid only until the fiber is finalized.
Fiber* fiber_find(uint64_t addr) {
    plat_mutex_lock_shared(&g_fiber_lock);
    Fiber* f = nullptr;
    for (int i = 0; i < kFibers && !f; i++)
        if (g_fibers[i] && g_fibers[i]->addr == addr) f = g_fibers[i];
    plat_mutex_unlock_shared(&g_fiber_lock);
    return f;
}

// Round to nearest; flush-to-zero and denormals-are-zero follow FPCR.FZ.
void set_fp_mode(const Cpu* c) {
    // Clears flush-to-zero (bit 15), rounding control (bits 13 and 14) and denormals-are-zero (bit
    // 6), and keeps the exception masks. With FPCR bit 24 set, 0x8040 turns the first and last
    // back on.
    unsigned m = _mm_getcsr() & ~0xE040u;
    if (c->fpcr & (1u << 24)) m |= 0x8040u;
    _mm_setcsr(m);
}

// What the side that was switched to does first: the thread may be another host thread than
// the one this side left from.
void arrived(int depth) {
    RtThread* t = kern_self();
    __atomic_store_n(&t->host_depth, depth, __ATOMIC_RELAXED);
    set_fp_mode(t->cur);
    // The fiber that was left is released only here, on the new stack. Released before the host
    // switch, it could be claimed by another thread and resumed while its host context was still
    // being saved.
    if (t->leaving) {
        __atomic_store_n(&t->leaving->running, 0, __ATOMIC_RELEASE);
        t->leaving = nullptr;
    }
    // An exit requested on a fiber is finished once the thread is back on its own context.
    if (t->exit_pending && !t->fiber) thr_finish_jump(t);
}

// from is the guest context being left; a null to means the thread's own context. Everything
// arrived reads through the thread (cur, leaving, fiber) must be set before the host switch.
void fiber_switch_to(RtThread* t, const Cpu* from, Fiber* to) {
    if (!t->base_fiber) {
        t->base_fiber = plat_fiber_self();
        if (!t->base_fiber) rt_fatal("kernel: cannot make the thread a fiber");
    }
    Cpu* r = to ? to->cpu : t->cpu;
    if (to) {
        if (to->state == F_DONE) rt_fatal("SwitchToFiber(%#llx): the fiber has finished", (unsigned long long)to->addr);
        int idle = 0;
        // Claims the fiber atomically, so of two threads switching to it at once one wins and the
        // other stops.
        if (!__atomic_compare_exchange_n(&to->running, &idle, 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
            rt_fatal("SwitchToFiber(%#llx): the fiber is running", (unsigned long long)to->addr);
        if (to->state == F_NEW) {
            // Stacks grow down, so a first run starts at the top, rounded down to 16 bytes: stack
            // 0x1000 with size 0x10008 gives 0x11000.
            r->sp = (to->stack + to->size) & ~15ull;
            to->state = F_STARTED;
        }
    }
    // The thread pointers and floating-point state go with the thread, not the fiber, so a fiber
    // resumed on another thread sees that thread's values.
    r->tpidr = from->tpidr;
    r->tpidrro = from->tpidrro;
    r->fpcr = from->fpcr;
    r->fpsr = from->fpsr;
    r->excl_addr = ~0ull;
    r->thread = t;
    t->leaving = t->fiber;
    t->fiber = to;
    t->cur = r;
    // Kept on this host stack, so the depth comes back with this side whichever thread resumes it.
    int depth = __atomic_load_n(&t->host_depth, __ATOMIC_RELAXED);
    plat_fiber_switch(to ? to->host : t->base_fiber);
    arrived(depth);
}

// The guest function's return value is the address of the fiber to run next, or 0 for the thread's
// own context. F_DONE is set before switching away, so a later switch to this fiber stops, even
// when it returns its own address.
void fiber_main(void* p) {
    Fiber* f = (Fiber*)p;
    arrived(0);
    uint64_t next = rt_call(f->cpu, f->func, 1, f->arg);
    f->state = F_DONE;
    Fiber* n = next ? fiber_find(next) : nullptr;
    if (next && !n)
        rt_fatal("fiber %#llx returned %#llx, which is not an initialized fiber", (unsigned long long)f->addr,
                 (unsigned long long)next);
    // kern_self is read again because the fiber may end on another thread than it began on.
    fiber_switch_to(kern_self(), f->cpu, n);
    rt_fatal("fiber %#llx resumed after it finished", (unsigned long long)f->addr);
}

// Returns 0 when the event is not bound, so a handle of 0 counts as absent.
uint32_t se_find(uint64_t ev) {
    plat_mutex_lock_shared(&g_se_lock);
    uint32_t wh = 0;
    for (int i = 0; i < g_nse && !wh; i++)
        if (g_se[i].ev == ev) wh = g_se[i].wh;
    plat_mutex_unlock_shared(&g_se_lock);
    return wh;
}

}  // namespace

// The loader's symbol look-up, once it exists.
__attribute__((weak)) uint64_t ldr_symbol(const char*) { return 0; }

// Takes the object, function, argument, stack base and stack size from x0 to x4. Initializing a
// known address again reuses its record and Cpu but replaces the host fiber, whose old stack must
// not be in use.
void kern_fiber_initialize(Cpu* c) {
    uint64_t addr = c->x[0];
    Fiber* f = fiber_find(addr);
    if (f) {
        if (__atomic_load_n(&f->running, __ATOMIC_ACQUIRE))
            rt_fatal("InitializeFiber(%#llx): the fiber is running", (unsigned long long)addr);
        plat_fiber_free(f->host);
        f->host = nullptr;
    } else {
        f = (Fiber*)calloc(1, sizeof(Fiber));
        Cpu* cpu = (Cpu*)plat_aligned_alloc(sizeof(Cpu), 64);
        if (!f || !cpu) rt_fatal("kernel: fiber allocation");
        f->cpu = cpu;
        plat_mutex_lock(&g_fiber_lock);
        int i = 0;
        while (i < kFibers && g_fibers[i]) i++;
        if (i == kFibers) {
            plat_mutex_unlock(&g_fiber_lock);
            rt_fatal("kernel: more than %d fibers", kFibers);
        }
        g_fibers[i] = f;
        plat_mutex_unlock(&g_fiber_lock);
    }
    memset(f->cpu, 0, sizeof(Cpu));
    f->cpu->excl_addr = ~0ull;
    f->addr = addr;
    f->func = c->x[1];
    f->arg = c->x[2];
    f->stack = c->x[3];
    f->size = c->x[4];
    f->state = F_NEW;
    __atomic_store_n(&f->running, 0, __ATOMIC_RELEASE);
    f->host = plat_fiber_new(kFiberStack, fiber_main, f);
    if (!f->host) rt_fatal("kernel: cannot create a host fiber");
}

// The slot is emptied under the lock before anything is freed, so later look-ups cannot find the
// record.
void kern_fiber_finalize(Cpu* c) {
    uint64_t addr = c->x[0];
    Fiber* f = nullptr;
    plat_mutex_lock(&g_fiber_lock);
    for (int i = 0; i < kFibers && !f; i++)
        if (g_fibers[i] && g_fibers[i]->addr == addr) {
            f = g_fibers[i];
            g_fibers[i] = nullptr;
        }
    plat_mutex_unlock(&g_fiber_lock);
    if (!f) rt_fatal("FinalizeFiber(%#llx): not an initialized fiber", (unsigned long long)addr);
    if (__atomic_load_n(&f->running, __ATOMIC_ACQUIRE))
        rt_fatal("FinalizeFiber(%#llx): the fiber is running", (unsigned long long)addr);
    plat_fiber_free(f->host);
    plat_aligned_free(f->cpu);
    free(f);
}

void kern_fiber_switch(Cpu* c) {
    RtThread* t = kern_self();
    if (!t) rt_fatal("SwitchToFiber on a host thread");
    uint64_t addr = c->x[0];
    Fiber* to = addr ? fiber_find(addr) : nullptr;
    if (addr && !to) rt_fatal("SwitchToFiber(%#llx): not an initialized fiber", (unsigned long long)addr);
    // Also covers 0 while on the thread's own context, where both are null. Going on with the
    // current fiber would stop in the claim, since it is already marked running.
    if (to == t->fiber) return;
    fiber_switch_to(t, c, to);
}

void kern_fiber_current(Cpu* c) {
    RtThread* t = kern_self();
    c->x[0] = t && t->fiber ? t->fiber->addr : 0;
}

QUIL_OVERRIDE("_ZN2nn2os15InitializeFiberEPNS0_9FiberTypeEPFS2_PvES3_S3_mi", kern_fiber_initialize);
QUIL_OVERRIDE("_ZN2nn2os13FinalizeFiberEPNS0_9FiberTypeE", kern_fiber_finalize);
QUIL_OVERRIDE("_ZN2nn2os13SwitchToFiberEPNS0_9FiberTypeE", kern_fiber_switch);
QUIL_OVERRIDE("_ZN2nn2os15GetCurrentFiberEv", kern_fiber_current);

void kern_test_system_event_fns(uint64_t create, uint64_t writable) {
    plat_mutex_lock(&g_se_lock);
    g_se_create = create;
    g_se_writable = writable;
    plat_mutex_unlock(&g_se_lock);
}

// Does nothing if the event is already bound. Creating it runs guest code, hence the need for a
// guest thread and its Cpu; g_se_lock is let go around those calls.
void kern_bind_system_event(Cpu* cpu, uint64_t ev, int autoclear) {
    if (se_find(ev)) return;
    if (!cpu || !kern_self()) rt_fatal("kern_bind_system_event(%#llx) on a host thread", (unsigned long long)ev);
    plat_mutex_lock(&g_se_lock);
    if (!g_se_create || !g_se_writable) {
        g_se_create = ldr_symbol(kCreateSystemEvent);
        g_se_writable = ldr_symbol(kWritableHandle);
    }
    uint64_t create = g_se_create, writable = g_se_writable;
    plat_mutex_unlock(&g_se_lock);
    if (!create || !writable) rt_fatal("kern_bind_system_event: the SDK's system event functions are not loaded");
    uint32_t r = (uint32_t)rt_call(cpu, create, 3, ev, (uint64_t)(autoclear ? 1 : 0), 1ull);
    if (r) rt_fatal("kern_bind_system_event: CreateSystemEvent(%#llx) failed %#x", (unsigned long long)ev, r);
    uint32_t wh = (uint32_t)rt_call(cpu, writable, 1, ev);
    plat_mutex_lock(&g_se_lock);
    // Searched again because the lock was dropped since the first look-up.
    int i = 0;
    while (i < g_nse && g_se[i].ev != ev) i++;
    if (i == kSystemEvents) {
        plat_mutex_unlock(&g_se_lock);
        rt_fatal("kern_bind_system_event: table full");
    }
    // Bound meanwhile by another thread: the SDK's object now holds this call's event.
    g_se[i] = {ev, wh};
    if (i == g_nse) g_nse++;
    plat_mutex_unlock(&g_se_lock);
}

// A first signal binds the event without autoclear, which needs a guest thread. An event signalled
// from a host thread must therefore be bound beforehand.
void kern_signal_system_event(uint64_t ev) {
    uint32_t wh = se_find(ev);
    if (!wh) {
        RtThread* t = kern_self();
        kern_bind_system_event(t ? t->cur : nullptr, ev, 0);
        wh = se_find(ev);
    }
    kern_event_signal(wh);
}
