// Guest threads: the thread record, creation, start and end, the main thread, the thread calls
// and the routing of the kernel's supervisor calls.
#include <cstdlib>
#include <cstring>

#include "runtime/core/hostfn.h"
#include "runtime/kernel/kernel_internal.h"
#include "runtime/core/memory.h"

// Runs each guest thread on a host thread of its own, with G guarding the thread list, the handles
// and the run state. A created thread parks in thread_main until the start call sets its flag,
// then takes a virtual core and enters guest code. ExitThread jumps back to the exit point set
// there, and thread_finish gives up the core and wakes the waiters. The main thread is instead
// adopted from the host thread that calls kern_main_thread. kern_svc routes the guest's calls to
// these steps.
PlatMutex G;
// Newest thread first, linked through RtThread::all.
RtThread* g_all;
RtThread* g_main;

namespace {

constexpr uint64_t kMainStack = 0x100000;
constexpr size_t kHostStack = 256u << 20;
constexpr uint64_t kTlrSize = 1536, kTlsSize = 8192;
constexpr int kPrioLo = 28, kPrioHi = 59;

uint64_t g_created;
// Stays 0 until the main thread exists; read without G, hence the atomic accesses.
uint64_t g_main_stack;
uint64_t g_next_id = 81;
thread_local RtThread* tcur __attribute__((tls_model("initial-exec")));

void set_self(RtThread* t) { tcur = t; }

// Must run on the thread it is for, as the handle describes the caller. Null means the thread is
// not interrupted asynchronously.
PlatIntr* intr_record() {
    if (!cores_enabled() || !(g_ap_int > 0 || g_diag > 0)) return nullptr;
    PlatIntr* r = plat_intr_self();
    if (!r) rt_log("kernel: no interruption handle for this thread: it is not preempted asynchronously");
    return r;
}

// The end of a thread, reached from the exit point on its own host thread.
void thread_finish(RtThread* t) {
    plat_thread_ending();   // waiters learn of the end below, before the host thread returns
    if (t->base_fiber) {
        plat_fiber_unself();
        t->base_fiber = nullptr;
    }
    set_self(nullptr);
    plat_mutex_lock(&G);
    core_put(t);
    acct(t, S_OFF);
    plat_intr_free(t->hthr);
    t->hthr = nullptr;
    // Set under G before the wake, so a waiter that checks again finds the thread ended.
    t->exited = 1;
    core_forget(t);
    wake_sync_all();
    // With the handle already closed nobody else will free the record, so it goes here and t must
    // not be used afterwards.
    if (t->closed) thr_unlink_free(t);
    kern_unlock();
}

void thread_main(void* p) {
    RtThread* t = (RtThread*)p;
    set_self(t);
    PlatIntr* r = intr_record();
    plat_mutex_lock(&G);
    t->tid = plat_thread_id();
    t->hthr = r;
    while (!t->started) kern_wait(t);
    // The core is taken only after the start flag is seen, so a created but unstarted thread
    // occupies none.
    core_take(t);
    kern_unlock();
    t->cpu->sp = t->stack_top & ~15ull;
    // setjmp returns 0 on the way in; the longjmp in thr_finish_jump makes it return 1, which
    // skips the block and reaches thread_finish. This frame has to stay live until then.
    if (setjmp(t->exit_jmp) == 0) {
        t->exit_set = 1;
        rt_call(t->cpu, t->entry, 1, t->arg);
        char b[160];
        rt_fatal("guest thread %#x: entry %s returned (Horizon threads end with ExitThread)", t->handle,
                 ldr_describe(t->entry, b, sizeof b));
    }
    thread_finish(t);
}

// p points at the function pointer in kern_run_on_guest_main's frame, which lasts because that
// caller joins this thread. Unlike a guest entry, fn may simply return.
void guest_main_body(void* p) {
    void (*fn)(Cpu*) = *(void (**)(Cpu*))p;
    Cpu* c;
    kern_main_thread(&c);
    RtThread* t = kern_self();
    if (setjmp(t->exit_jmp) == 0) {
        t->exit_set = 1;
        fn(c);
    }
    thread_finish(t);
}

// ---------------------------------------------------------------------------------------------
// Thread supervisor calls

void svc_create_thread(Cpu* c) {
    uint64_t entry = c->x[1], arg = c->x[2], stack = c->x[3];
    int prio = (int32_t)c->x[4], core = (int32_t)c->x[5];
    if (!entry || !stack || prio < kPrioLo || prio > kPrioHi || core < -3 || core > 2) {
        c->x[0] = KERN_BAD_STATE;
        return;
    }
    cores_enabled();
    // A negative core means core 0 preferred with cores 0 to 2 allowed (mask 7); core 2 gives mask
    // 4.
    RtThread* t = thr_new(prio, core < 0 ? 0 : core, core < 0 ? 7 : 1ull << core);
    t->entry = entry;
    t->arg = arg;
    t->stack_top = stack &= ~15ull;
    plat_mutex_lock(&G);
    thr_link(t);
    // Read under G, since other threads can reach the record by its handle once the lock is
    // released.
    uint32_t h = t->handle;
    kern_unlock();
    if (rt_trace & RT_TRACE_SVC) {
        char b[160];
        rt_log("CreateThread %#x entry %s stack %#llx prio %d core %d", h, ldr_describe(entry, b, sizeof b),
               (unsigned long long)stack, prio, core);
    }
    if (!plat_thread_spawn(thread_main, t, "guest", kHostStack)) rt_fatal("kernel: cannot start a guest thread");
    c->x[0] = KERN_OK;
    c->x[1] = h;
}

[[noreturn]] void svc_exit_thread() {
    RtThread* t = need_self(0x0a);
    // The exit point lies on the base fiber's stack, and longjmp cannot cross stacks. The thread
    // marks itself as exiting and switches to the base fiber instead.
    if (t->fiber) {
        t->exit_pending = 1;
        t->leaving = t->fiber;
        t->fiber = nullptr;
        t->cur = t->cpu;
        plat_fiber_switch(t->base_fiber);
        rt_fatal("kernel: ExitThread on a fiber came back");
    }
    thr_finish_jump(t);
}

// Calls on one thread handle: f(thread) under G, or 0xE401 for a bad handle.
template <class F>
void on_thread(Cpu* c, uint32_t h, F f) {
    plat_mutex_lock(&G);
    RtThread* t = thread_arg(h);
    if (t) {
        // Set before f runs, so f may replace it. f runs with G held and must not lock it again.
        c->x[0] = KERN_OK;
        f(t);
    } else {
        c->x[0] = KERN_BAD_HANDLE;
    }
    kern_unlock();
}

// A core of -1 selects core 0, other negative values keep the present one, and a zero mask keeps
// the present mask. gmask holds the guest's own value, which call 0x0e reports back.
void svc_set_core_mask(Cpu* c) {
    int core = (int32_t)c->x[1];
    uint64_t mask = c->x[2];
    RtThread* self = kern_self();
    on_thread(c, (uint32_t)c->x[0], [&](RtThread* t) {
        if (core >= 0)
            t->core = core;
        else if (core == -1)
            t->core = 0;
        if (mask) {
            t->gmask = mask;
            t->mask = core_float(mask);
        }
        // A caller whose new mask excludes the core it is on must move at once: on core 0 with
        // mask 6 the tested bit is 0, so it gives the core up and takes another.
        if (t == self && t->cur_core >= 0 && !(t->mask >> t->cur_core & 1)) {
            core_put(t);
            core_take(t);
        }
    });
}

}  // namespace

__attribute__((weak)) uint32_t perf_main_thread() { return plat_thread_id(); }

// Opaque to the optimiser: a fiber may resume on another host thread, so every call reads the
// thread-local slot afresh.
#if __has_attribute(noipa)
#define KERN_OPAQUE __attribute__((noinline, noipa))
#else
#define KERN_OPAQUE __attribute__((noinline))
#endif
KERN_OPAQUE RtThread* kern_self() {
    // The clobber keeps the compiler from treating the call as free of side effects and reusing an
    // earlier result.
    asm volatile("" ::: "memory");
    return tcur;
}

RtThread* need_self(uint32_t svc) {
    RtThread* t = kern_self();
    if (!t) rt_fatal("kernel: svc %#x on a host thread (no guest thread)", svc);
    return t;
}

// Must be called on the stack where the exit point was set. A main thread that called
// kern_main_thread directly, not through guest_main_body, has none and ends in the fatal error.
void thr_finish_jump(RtThread* t) {
    if (!t->exit_set) rt_fatal("kernel: ExitThread on thread %#x, which has no exit point", t->handle);
    longjmp(t->exit_jmp, 1);
}

// The record starts zeroed, thus not started and not exited, and has no handle until thr_link.
RtThread* thr_new(int prio, int core, uint64_t mask) {
    RtThread* t = (RtThread*)calloc(1, sizeof(RtThread));
    Cpu* c = (Cpu*)plat_aligned_alloc(sizeof(Cpu), 64);
    if (!t || !c) rt_fatal("kernel: thread allocation");
    memset(c, 0, sizeof *c);
    t->prio = prio;
    t->core = core;
    t->gmask = mask;
    t->mask = core_float(mask);
    // -1 means the thread holds no core.
    t->cur_core = -1;
    t->tlr = (uint8_t*)mem_kernel_alloc(kTlrSize, 512);
    t->tls = (uint8_t*)mem_kernel_alloc(kTlsSize, 16);
    *(uint64_t*)(t->tlr + 0x1F8) = (uint64_t)t->tlr + 0x200;
    c->tpidrro = (uint64_t)t->tlr;
    c->tpidr = (uint64_t)t->tls;
    c->excl_addr = ~0ull;
    c->thread = t;
    t->cpu = c;
    t->cur = c;
    return t;
}

// Call with G held: the id counter, the list head and the creation count have no other protection.
// The first thread linked gets id 81, the next 82.
void thr_link(RtThread* t) {
    t->handle = handle_alloc(O_THREAD, t);
    t->id = g_next_id++;
    t->all = g_all;
    g_all = t;
    g_created++;
}

void thr_unlink_free(RtThread* t) {
    wakes_settle(t);
    // p points at the link itself, so removing the list head needs no special case.
    for (RtThread** p = &g_all; *p; p = &(*p)->all)
        if (*p == t) {
            *p = t->all;
            break;
        }
    mem_kernel_free((uint64_t)t->tlr, kTlrSize);
    mem_kernel_free((uint64_t)t->tls, kTlsSize);
    plat_aligned_free(t->cpu);
    free(t);
}

uint32_t kern_main_thread(Cpu** out) {
    // Asking again on the main thread returns the same context and handle.
    if (RtThread* t = kern_self()) {
        if (!t->is_main) rt_fatal("kern_main_thread on guest thread %#x, not the main thread", t->handle);
        *out = t->cpu;
        return t->handle;
    }
    plat_mutex_lock(&G);
    bool taken = g_main != nullptr;
    kern_unlock();
    if (taken) rt_fatal("kern_main_thread: the main thread already runs on another host thread");
    const RtGuestLayout* L = mem_layout();
    // Uses the top 1 MiB of the stack region: one at 0x1000000 of size 0x800000 gives end
    // 0x1800000 and base 0x1700000.
    uint64_t end = L->stack.base + L->stack.size, base = end - kMainStack;
    mem_thaw(base, kMainStack);
    if (!L->stack.size || !plat_mem_commit(base, kMainStack))
        rt_fatal("kernel: commit the main thread stack at %#llx failed", (unsigned long long)base);
    RtThread* t = thr_new(44, 0, 7);
    // This host thread is already running, so no start call will come for it.
    t->started = 1;
    t->is_main = 1;
    t->stack_top = t->cpu->sp = end;
    t->tid = plat_thread_id();
    perf_main_thread();
    PlatIntr* r = intr_record();
    plat_mutex_lock(&G);
    // Checked again because G was released while the stack and record were prepared, and two host
    // threads may both have passed the first check.
    if (g_main) {
        kern_unlock();
        rt_fatal("kern_main_thread: the main thread already runs on another host thread");
    }
    t->hthr = r;
    thr_link(t);
    g_main = t;
    __atomic_store_n(&g_main_stack, base, __ATOMIC_RELEASE);
    core_take(t);
    kern_unlock();
    set_self(t);
    *out = t->cpu;
    return t->handle;
}

void kern_run_on_guest_main(void (*fn)(Cpu*)) {
    PlatThread* th = plat_thread_new_ex(guest_main_body, &fn, "guest main", kHostStack);
    if (!th) rt_fatal("kernel: cannot start the guest main thread");
    plat_thread_join(th);
}

uint64_t kern_now_ns() { return plat_now_ns(); }

// Returns cur rather than cpu, as the two can differ while the thread is on a fiber.
Cpu* kern_cpu() {
    RtThread* t = kern_self();
    return t ? t->cur : nullptr;
}

void kern_main_stack(uint64_t* base, uint64_t* size) {
    uint64_t b = __atomic_load_n(&g_main_stack, __ATOMIC_ACQUIRE);
    *base = b;
    *size = b ? kMainStack : 0;
}

int kern_query_memory(uint64_t addr, RtMemoryInfo* out) {
    RtMemoryInfo m;
    int r = mem_query(addr, &m);
    uint64_t sb, ss;
    kern_main_stack(&sb, &ss);
    if (ss) {
        uint64_t se = sb + ss;
        if (addr >= sb && addr < se) {
            m = {sb, ss, ST_STACK, 0, PERM_RW, 0, 0, 0};
        } else if (m.state == ST_FREE) {
            // Taken before the base moves, or the size would be wrong. With the stack at
            // 0x1700000..0x1800000 inside a free range 0x1000000..0x2000000, address 0x1900000
            // yields base 0x1800000 and size 0x800000, while 0x1200000 yields size 0x700000.
            uint64_t end = m.base + m.size;
            if (addr >= se && m.base < se) m.base = se;
            if (addr < sb && end > sb) end = sb;
            m.size = end - m.base;
        }
    }
    if (out) *out = m;
    return r;
}

uint64_t kern_threads_created() {
    plat_mutex_lock(&G);
    uint64_t n = g_created;
    kern_unlock();
    return n;
}

// An ended thread is told apart before wkind is read; an unknown handle gives 0xFFFFFFFF.
uint32_t kern_thread_state(uint32_t handle) {
    plat_mutex_lock(&G);
    RtThread* t = thread_of(handle);
    uint32_t s = !t ? 0xFFFFFFFFu : t->exited ? KERN_THREAD_ENDED : (uint32_t)t->wkind;
    kern_unlock();
    return s;
}

// Returns 0 for a number it does not handle. Arguments and results both travel in c->x.
int kern_svc(Cpu* c, uint32_t number) {
    if (g_diag > 0)
        if (RtThread* t = kern_self()) __atomic_store_n(&t->dg_svc, number, __ATOMIC_RELAXED);
    switch (number) {
    case 0x08: svc_create_thread(c); return 1;
    case 0x09:
        on_thread(c, (uint32_t)c->x[0], [](RtThread* t) {
            // Flag and wake happen under G, so thread_main cannot miss the start between its test
            // and its wait.
            t->started = 1;
            wake_cv(t);
        });
        return 1;
    // Does not return, so control never reaches the next case.
    case 0x0a: svc_exit_thread();
    case 0x0b: svc_sleep_thread(c); return 1;
    // The handle is passed by value before the callback overwrites x1 with the result.
    case 0x0c: on_thread(c, (uint32_t)c->x[1], [c](RtThread* t) { c->x[1] = (uint64_t)(int64_t)t->prio; }); return 1;
    case 0x0d: {
        int prio = (int32_t)c->x[1];
        // The range is tested before the handle, so a bad priority wins over a bad handle.
        if (prio < kPrioLo || prio > kPrioHi)
            c->x[0] = KERN_BAD_STATE;
        else
            on_thread(c, (uint32_t)c->x[0], [prio](RtThread* t) { t->prio = prio; });
        return 1;
    }
    case 0x0e:
        on_thread(c, (uint32_t)c->x[2], [c](RtThread* t) {
            c->x[1] = (uint32_t)t->core;
            c->x[2] = t->gmask;
        });
        return 1;
    case 0x0f: svc_set_core_mask(c); return 1;
    case 0x10: {
        RtThread* t = need_self(0x10);
        plat_mutex_lock(&G);
        // A thread that holds no core at the moment reports its preferred one.
        c->x[0] = (uint32_t)(t->cur_core >= 0 ? t->cur_core : t->core);
        kern_unlock();
        return 1;
    }
    case 0x25: on_thread(c, (uint32_t)c->x[1], [c](RtThread* t) { c->x[1] = t->id; }); return 1;
    case 0x36: svc_sync_preemption(c); return 1;
    case 0x11:
    case 0x12:
    case 0x16:
    case 0x17:
    case 0x18:
    case 0x19:
    case 0x1a:
    case 0x1b:
    case 0x1c:
    case 0x1d:
    case 0x34:
    case 0x35:
    case 0x45: return sync_svc(c, number);
    default: return 0;
    }
}
