// Interrupting a running thread: a queued real-time signal carries the record and a stop number
// to the thread, whose handler publishes its ucontext and parks on a futex until the interrupter
// has read (and perhaps redirected) it. sigreturn then continues wherever the context points.
//
// The state word holds the stop number in its upper 16 bits and the phase below. A stop that
// timed out moves the word on, so its signal, should it still arrive, finds a different word and
// does nothing. Records are never returned to the heap: a late signal always reads valid memory.
//
// The handler is installed with the raw system call and runs without sanitizer instrumentation,
// so that no sanitizer defers the signal or copies its context.
#include "platform/plat_internal.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

struct alignas(16) PlatIntr {
    uint32_t state;
    int pid;
    int tid;
    ucontext_t* uc;   // the parked thread's context, valid in phase kParked
    PlatIntr* next_free;
};

extern "C" void plat_intr_restorer();

// The signal return trampoline. Unwinders and debuggers recognise a signal frame by exactly these
// two instructions at the return address.
asm(R"(
    .text
    .p2align 4
    nop
    .globl plat_intr_restorer
    .hidden plat_intr_restorer
    .type plat_intr_restorer, @function
plat_intr_restorer:
    movq $15, %rax
    syscall
    .size plat_intr_restorer, .-plat_intr_restorer
)");

#define PLAT_NO_SANITIZE __attribute__((no_sanitize("address", "thread"), noinline))

namespace {

enum : uint32_t { kIdle = 0, kSent = 1, kBusy = 2, kParked = 3, kPhase = 0xffff };
constexpr uint64_t kPtrMask = (1ull << 48) - 1;
constexpr long kStopWaitNs = 200000000;   // a thread that does not take the signal in time

pthread_once_t g_install_once = PTHREAD_ONCE_INIT;
int g_signal;
int g_installed;
pthread_mutex_t g_free_lock = PTHREAD_MUTEX_INITIALIZER;
PlatIntr* g_free;

// A system call that touches neither errno nor any sanitizer.
__attribute__((always_inline)) inline long raw_syscall(long n, long a, long b, long c, long d) {
    long ret;
    register long r10 asm("r10") = d;
    asm volatile("syscall" : "=a"(ret) : "a"(n), "D"(a), "S"(b), "d"(c), "r"(r10) : "rcx", "r11", "memory");
    return ret;
}

PLAT_NO_SANITIZE void intr_handler(int, siginfo_t* si, void* uc) {
    if (si->si_code != SI_QUEUE) return;
    uint64_t v = (uint64_t)si->si_value.sival_ptr;
    PlatIntr* r = (PlatIntr*)(v & kPtrMask);
    uint32_t stop = (uint32_t)(v >> 48) << 16;
    if (!r) return;
    uint32_t expect = stop | kSent;
    if (!__atomic_compare_exchange_n(&r->state, &expect, stop | kBusy, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
        return;
    r->uc = (ucontext_t*)uc;
    expect = stop | kBusy;   // a record freed meanwhile has moved on
    if (!__atomic_compare_exchange_n(&r->state, &expect, stop | kParked, false, __ATOMIC_RELEASE, __ATOMIC_RELAXED))
        return;
    raw_syscall(SYS_futex, (long)&r->state, FUTEX_WAKE | FUTEX_PRIVATE_FLAG, 1, 0);
    while (__atomic_load_n(&r->state, __ATOMIC_ACQUIRE) == (stop | kParked))
        raw_syscall(SYS_futex, (long)&r->state, FUTEX_WAIT | FUTEX_PRIVATE_FLAG, stop | kParked, 0);
}

struct KernelSigaction {
    void (*handler)(int, siginfo_t*, void*);
    unsigned long flags;
    void (*restorer)();
    uint64_t mask;
};

void install() {
    g_signal = SIGRTMIN + 3;
    KernelSigaction sa = {intr_handler, SA_SIGINFO | SA_RESTART | 0x04000000 /* SA_RESTORER */, plat_intr_restorer, 0};
    g_installed = syscall(SYS_rt_sigaction, g_signal, &sa, nullptr, sizeof sa.mask) == 0;
}

PLAT_NO_SANITIZE void read_ctx(PlatIntr* r, uint64_t* rip, uint64_t* rsp) {
    const greg_t* g = r->uc->uc_mcontext.gregs;
    if (rip) *rip = (uint64_t)g[REG_RIP];
    if (rsp) *rsp = (uint64_t)g[REG_RSP];
}

PLAT_NO_SANITIZE void write_rip(PlatIntr* r, uint64_t to) {
    r->uc->uc_mcontext.gregs[REG_RIP] = (greg_t)to;
}

// Ends the stop in progress: the next stop number, idle, and the parked thread (if any) released.
void finish(PlatIntr* r, uint32_t state) {
    __atomic_store_n(&r->state, (state & ~kPhase) | kIdle, __ATOMIC_RELEASE);
    syscall(SYS_futex, &r->state, FUTEX_WAKE | FUTEX_PRIVATE_FLAG, 1, nullptr, nullptr, 0);
}

}  // namespace

PlatIntr* plat_intr_self() {
    pthread_once(&g_install_once, install);
    if (!g_installed) return nullptr;
    pthread_mutex_lock(&g_free_lock);
    PlatIntr* r = g_free;
    if (r) g_free = r->next_free;
    pthread_mutex_unlock(&g_free_lock);
    if (!r) {
        r = (PlatIntr*)aligned_alloc(alignof(PlatIntr), sizeof(PlatIntr));
        if (!r) return nullptr;
        memset(r, 0, sizeof *r);
    }
    r->pid = getpid();
    r->tid = gettid();
    r->uc = nullptr;
    r->next_free = nullptr;
    return r;
}

int plat_intr_stop(PlatIntr* r, uint64_t* rip, uint64_t* rsp) {
    if (!r || r->tid == gettid()) return 0;
    uint32_t s = __atomic_load_n(&r->state, __ATOMIC_ACQUIRE);
    if ((s & kPhase) != kIdle) return 0;
    uint32_t stop = (s + 0x10000) & ~kPhase;
    if (!__atomic_compare_exchange_n(&r->state, &s, stop | kSent, false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED))
        return 0;
    siginfo_t si;
    memset(&si, 0, sizeof si);
    si.si_signo = g_signal;
    si.si_code = SI_QUEUE;
    si.si_pid = r->pid;
    si.si_uid = getuid();
    si.si_value.sival_ptr = (void*)((uint64_t)r | (uint64_t)(stop >> 16) << 48);
    if (syscall(SYS_rt_tgsigqueueinfo, r->pid, r->tid, g_signal, &si) != 0) {
        finish(r, stop);
        return 0;
    }
    uint64_t deadline = plat_now_ns() + kStopWaitNs;
    for (;;) {
        s = __atomic_load_n(&r->state, __ATOMIC_ACQUIRE);
        if (s == (stop | kParked)) break;
        if (s == (stop | kBusy)) {
            sched_yield();
            continue;
        }
        uint64_t now = plat_now_ns();
        if (now >= deadline) {
            // Withdraw the stop unless the handler took it meanwhile.
            uint32_t expect = stop | kSent;
            if (__atomic_compare_exchange_n(&r->state, &expect, stop + 0x10000, false, __ATOMIC_ACQ_REL,
                                            __ATOMIC_RELAXED))
                return 0;
            continue;
        }
        timespec wait = {0, (long)(deadline - now)};
        syscall(SYS_futex, &r->state, FUTEX_WAIT | FUTEX_PRIVATE_FLAG, stop | kSent, &wait, nullptr, 0);
    }
    read_ctx(r, rip, rsp);
    return 1;
}

int plat_intr_resume(PlatIntr* r, uint64_t to) {
    if (!r) return 0;
    uint32_t s = __atomic_load_n(&r->state, __ATOMIC_ACQUIRE);
    if ((s & kPhase) != kParked) return 0;
    if (to) write_rip(r, to);
    finish(r, s);
    return 1;
}

void plat_intr_free(PlatIntr* r) {
    if (!r) return;
    // A stop left parked is released; any signal still on its way finds a newer stop number.
    uint32_t s = __atomic_load_n(&r->state, __ATOMIC_ACQUIRE);
    finish(r, s + 0x10000);
    r->tid = 0;
    pthread_mutex_lock(&g_free_lock);
    r->next_free = g_free;
    g_free = r;
    pthread_mutex_unlock(&g_free_lock);
}
