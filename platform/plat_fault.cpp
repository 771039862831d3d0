// The process's fault dispatcher: one handler for SIGSEGV, SIGBUS, SIGILL and SIGFPE, on a
// per-thread alternate stack. It runs write-watch tracking and the write-fault hook, then the
// added handlers in order, then the crash function, then whatever action was installed before it
// (a sanitizer's, say) or the default action. Only async-signal-safe work happens in it.
#include "platform/plat_internal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <sched.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr size_t kAltStack = 64 * 1024;
constexpr int kMaxHandlers = 32;
constexpr uint64_t kGuardBelow = 2 * 4096;   // how far below the stack pointer a fault counts as overflow
constexpr uint64_t kGuardAbove = 4096;

typedef int (*Handler)(PlatFault*);

// Chains are immutable once published; each add publishes the next larger one, so chain n of the
// pool is used by exactly one add and readers never see a chain change under them.
struct Chain {
    int n;
    Handler fn[kMaxHandlers];
};
Chain g_pool[kMaxHandlers];
std::atomic<const Chain*> g_chain{nullptr};
std::atomic_flag g_chain_lock = ATOMIC_FLAG_INIT;

std::atomic<void (*)(PlatFault*)> g_crash{nullptr};
struct sigaction g_prev[NSIG];
std::atomic<int> g_installed{0};   // 0 no, 1 being installed, 2 done

struct AltStack {
    void* mem = nullptr;
    ~AltStack() {
        if (!mem) return;
        stack_t cur;
        if (sigaltstack(nullptr, &cur) == 0 && cur.ss_sp == mem) {
            stack_t off = {};
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
        }
        munmap(mem, kAltStack);
    }
};
thread_local AltStack t_alt;

const char* name_of(uint32_t code) {
    switch (code) {
    case PLAT_EXC_ACCESS_VIOLATION: return "access violation";
    case PLAT_EXC_IN_PAGE_ERROR: return "in-page error";
    case PLAT_EXC_ILLEGAL_INSTRUCTION: return "illegal instruction";
    case PLAT_EXC_INT_DIVIDE_BY_ZERO: return "integer division by zero";
    case PLAT_EXC_PRIVILEGED_INSTRUCTION: return "privileged instruction";
    case PLAT_EXC_STACK_OVERFLOW: return "stack overflow";
    default: return nullptr;
    }
}

// A page fault raised by the hardware (not a sent signal, not a general-protection fault).
bool page_fault(int sig, const siginfo_t* si) {
    return (sig == SIGSEGV || sig == SIGBUS) && si->si_code > 0 && si->si_code != SI_KERNEL;
}

void describe(int sig, const siginfo_t* si, ucontext_t* uc, PlatFault* f) {
    const greg_t* g = uc->uc_mcontext.gregs;
    f->sig = sig;
    f->rip = (uint64_t)g[REG_RIP];
    f->rsp = (uint64_t)g[REG_RSP];
    f->uctx = uc;
    f->access = -1;
    f->addr = 0;
    f->code = 0;
    switch (sig) {
    case SIGSEGV: f->code = PLAT_EXC_ACCESS_VIOLATION; break;
    case SIGBUS: f->code = PLAT_EXC_IN_PAGE_ERROR; break;
    case SIGILL:
        f->code = si->si_code == ILL_PRVOPC || si->si_code == ILL_PRVREG ? PLAT_EXC_PRIVILEGED_INSTRUCTION
                                                                         : PLAT_EXC_ILLEGAL_INSTRUCTION;
        break;
    case SIGFPE:
        if (si->si_code == FPE_INTDIV) f->code = PLAT_EXC_INT_DIVIDE_BY_ZERO;
        break;
    }
    if (page_fault(sig, si)) {
        // The page-fault error code: bit 1 a write, bit 4 an instruction fetch.
        uint64_t err = (uint64_t)g[REG_ERR];
        f->addr = (uint64_t)(uintptr_t)si->si_addr;
        f->access = err & 0x10 ? 8 : err & 0x2 ? 1 : 0;
        if (sig == SIGSEGV && f->addr + kGuardBelow >= f->rsp && f->addr < f->rsp + kGuardAbove)
            f->code = PLAT_EXC_STACK_OVERFLOW;
    }
    f->what = name_of(f->code);
}

// The action that was there before ours; without one the default: restored for the signal, the
// faulting instruction runs again when the handler returns and the process dies of it.
void forward(int sig, siginfo_t* si, void* ctx) {
    const struct sigaction& p = g_prev[sig];
    if (p.sa_handler != SIG_DFL && p.sa_handler != SIG_IGN) {
        if (p.sa_flags & SA_SIGINFO)
            p.sa_sigaction(sig, si, ctx);
        else
            p.sa_handler(sig);
        return;
    }
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    if (si->si_code <= 0) raise(sig);   // a sent signal does not come again by itself
}

void dispatch(int sig, siginfo_t* si, void* ctx) {
    int saved = errno;
    PlatFault f;
    describe(sig, si, (ucontext_t*)ctx, &f);
    bool done = sig == SIGSEGV && f.access == 1 && plat_mem_write_fault(f.addr);
    if (const Chain* c = done ? nullptr : g_chain.load(std::memory_order_acquire))
        for (int i = 0; i < c->n && !done; i++) done = c->fn[i](&f) == PLAT_FAULT_CONTINUE_EXECUTION;
    if (!done) {
        if (void (*crash)(PlatFault*) = g_crash.load(std::memory_order_acquire)) crash(&f);
        forward(sig, si, ctx);
    }
    errno = saved;
}

}  // namespace

void plat_fault_install() {
    if (g_installed.load(std::memory_order_acquire) == 2) return;
    int expect = 0;
    if (!g_installed.compare_exchange_strong(expect, 1)) {
        while (g_installed.load(std::memory_order_acquire) != 2) sched_yield();
        return;
    }
    struct sigaction sa = {};
    sa.sa_sigaction = dispatch;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals) {
        sigaction(sig, nullptr, &g_prev[sig]);
        sigaction(sig, &sa, nullptr);
    }
    plat_fault_thread_init();
    g_installed.store(2, std::memory_order_release);
}

void plat_fault_set_crash(void (*fn)(PlatFault* f)) {
    g_crash.store(fn, std::memory_order_release);
    plat_fault_install();
}

int plat_fault_handler_add(int (*fn)(PlatFault* f), int first) {
    if (!fn) return 0;
    plat_fault_install();
    while (g_chain_lock.test_and_set(std::memory_order_acquire)) sched_yield();
    const Chain* cur = g_chain.load(std::memory_order_relaxed);
    int n = cur ? cur->n : 0, ok = n < kMaxHandlers;
    if (ok) {
        Chain* c = &g_pool[n];
        c->n = n + 1;
        for (int i = 0; i < n; i++) c->fn[first ? i + 1 : i] = cur->fn[i];
        c->fn[first ? 0 : n] = fn;
        g_chain.store(c, std::memory_order_release);
    }
    g_chain_lock.clear(std::memory_order_release);
    return ok;
}

int plat_fault_thread_init() {
    if (t_alt.mem) return 1;
    // Keep an alternate stack someone else gave this thread when it is big enough.
    stack_t cur;
    if (sigaltstack(nullptr, &cur) == 0 && !(cur.ss_flags & SS_DISABLE) && cur.ss_size >= kAltStack) return 1;
    void* m = mmap(nullptr, kAltStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (m == MAP_FAILED) return 0;
    stack_t ss = {};
    ss.ss_sp = m;
    ss.ss_size = kAltStack;
    if (sigaltstack(&ss, nullptr) != 0) {
        munmap(m, kAltStack);
        return 0;
    }
    t_alt.mem = m;
    return 1;
}
