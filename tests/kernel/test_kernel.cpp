// Kernel: guest threads, virtual cores and preemption, handles, events and waits, fibers and
// system events, and the supervisor-call entry. Guest threads run small host functions that act
// as translated code: they sit in a module table (the lifted code) and reach the kernel through
// rt_svc with their own Cpu record, as the translated SDK does.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runtime/core/dispatch.h"
#include "runtime/core/hostfn.h"
#include "runtime/kernel/kernel.h"
#include "runtime/kernel/kernel_internal.h"
#include "tests/kernel/kernel_jobs.h"
#include "runtime/core/memory.h"
#include "platform/plat.h"
#include "runtime/kernel/svc.h"
#include "tests/common/test_util.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Harness

// A plain guest call (fiber functions): the body leaves its result in x0.
GUEST void g_call(Cpu* c) {
    // Entry for fibers, reached through kCall. Unlike g_entry's users and the spinning entries, it
    // returns to whoever called it, so whatever the body left in x0 is the fiber's result. As a
    // thread entry the same return is fatal, which misuse_stops_the_program relies on.
    Job* j = (Job*)c->x[0];
    j->body(c, *j);
}

// Spins in translated code without dispatches or supervisor calls until told to stop, keeping
// values in many general and vector registers that any lost register would spoil.
#define LCG_STEP(v, k) v = v * 6364136223846793005ull + (k)
#define LCG_ALL(a)                                                                                         \
    LCG_STEP(a[0], 1);                                                                                     \
    LCG_STEP(a[1], 3);                                                                                     \
    LCG_STEP(a[2], 5);                                                                                     \
    LCG_STEP(a[3], 7);                                                                                     \
    LCG_STEP(a[4], 9);                                                                                     \
    LCG_STEP(a[5], 11);                                                                                    \
    LCG_STEP(a[6], 13);                                                                                    \
    LCG_STEP(a[7], 15)
// What spin_loop reports after n passes.
uint64_t spin_result(uint64_t n) {
    // This must mirror spin_loop step for step: the same seeds 0 to 7, the same increments, the
    // same rz slot and the same folding. After one pass from the seeds, a[0] is 0 * multiplier + 1
    // = 1 and rz[0] is 1 ^ 0 = 1. Changing one of the two functions without the other makes the
    // interruption test fail for no kernel reason.
    uint64_t a[8] = {0, 1, 2, 3, 4, 5, 6, 7}, rz[4] = {};
    for (uint64_t i = 0; i < n; i++) {
        LCG_ALL(a);
        rz[i & 3] = a[0] ^ i;
    }
    uint64_t m = 0;
    // Rotates left by 7 before each xor, so every lane lands at a different bit position. Two
    // lanes that got swapped, or one lane that is wrong, change the result rather than cancelling
    // out.
    for (uint64_t v : a) m = (m << 7 | m >> 57) ^ v;
    for (uint64_t v : rz) m += v;
    return m;
}

// A leaf: its values live in registers and, below the stack pointer, in the red zone.
GUEST __attribute__((no_sanitize("thread"))) void spin_loop(Job* j) {
    uint64_t a0 = 0, a1 = 1, a2 = 2, a3 = 3, a4 = 4, a5 = 5, a6 = 6, a7 = 7, n = 0;
    // Volatile makes each store reach the stack frame instead of staying in a register. An
    // interruption that writes just below the stack pointer would then spoil a slot and show up in
    // j->x.
    volatile uint64_t rz[4] = {};
    double d = 0, e = 0;
    while (!__atomic_load_n(&j->stop, __ATOMIC_RELAXED)) {
        LCG_STEP(a0, 1);
        LCG_STEP(a1, 3);
        LCG_STEP(a2, 5);
        LCG_STEP(a3, 7);
        LCG_STEP(a4, 9);
        LCG_STEP(a5, 11);
        LCG_STEP(a6, 13);
        LCG_STEP(a7, 15);
        rz[n & 3] = a0 ^ n;
        // Two floating-point counters stand for the vector registers. After n passes d is n and e
        // is n / 2, so j->d becomes n + n * 0.5 * 4096; for n = 4 that is 4 + 8192 = 8196. The
        // additions are exact at these sizes, which lets the test compare with ==.
        d += 1.0;
        e += 0.5;
        n++;
    }
    uint64_t m = 0;
    for (uint64_t v : {a0, a1, a2, a3, a4, a5, a6, a7}) m = (m << 7 | m >> 57) ^ v;
    for (int i = 0; i < 4; i++) m += rz[i];
    j->x = m;
    j->n = n;
    j->d = d + e * 4096;
}

GUEST void g_spin(Cpu* c) {
    Job* j = (Job*)c->x[0];
    // Counted before the loop starts, because the loop itself tells nobody it is running. A test
    // waits for this count before it queues the thread that must take the core.
    __atomic_add_fetch(&j->in, 1, __ATOMIC_SEQ_CST);
    spin_loop(j);
    // A thread entry must not return, so it ends through ExitThread here.
    rt_svc(c, 0x0a, 0);
}

// The same with the guest's preemption-disable count set around the loop.
GUEST __attribute__((no_sanitize("thread"))) void g_spin_pdis(Cpu* c) {
    Job* j = (Job*)c->x[0];
    // The record is viewed as 16-bit units: index 0x80 is byte offset 0x100, the disable count,
    // and index 0x81 is byte offset 0x102, the deferred flag.
    volatile uint16_t* tlr = (volatile uint16_t*)c->tpidrro;
    // Set before j->in goes up, so a test that sees in == 1 knows that preemption is already
    // disabled. In the other order a better thread could take the core in between.
    tlr[0x80] = 1;
    __atomic_add_fetch(&j->in, 1, __ATOMIC_SEQ_CST);
    while (!__atomic_load_n(&j->go, __ATOMIC_RELAXED)) {
    }
    tlr[0x80] = 0;
    // The flag is sampled twice: into j.a after the count is back at 0 but before the body runs,
    // and into j.b after the body. The body makes the synchronizing call, so the pair shows the
    // flag going from 1 to 0.
    j->a = tlr[0x81];
    j->body(c, *j);
    j->b = tlr[0x81];
    rt_svc(c, 0x0a, 0);
}

// Keeps the lifted range's upper end above the spinning loops.
GUEST void g_end(Cpu* c) { c->x[0] = 0; }

constexpr uint64_t kEntry = 0x7000000100, kCall = 0x7000000104, kSpin = 0x7000000108, kSpinPdis = 0x700000010c;
// Addresses and functions pair up by position, and the 5 in kMods is their common length. A new
// entry needs its address, its function in the same place and a higher count.
const uint64_t kGuestAddrs[] = {kEntry, kCall, kSpin, kSpinPdis, 0x7000000110};
const GuestFn kGuestFns[] = {g_entry, g_call, g_spin, g_spin_pdis, g_end};
const RtModule kMods[] = {{"main", 0x7000000000, 0x818000, kGuestAddrs, kGuestFns, 5}};

// Every thread made by create() gets this same stack top. That works because the thread bodies
// keep their data on the host stack; a body that stored through c->sp would share that memory with
// other live threads.
uint64_t g_stack_top;
// Addresses through which guest code reaches host functions with rt_call. They are zero until
// KernelEnv::SetUp registers the functions, so they cannot be used during static initialisation.
uint64_t a_nested, a_hostspin, a_fib_init, a_fib_fin, a_fib_switch, a_fib_cur, a_se_create, a_se_writable;

uint32_t create(Cpu* c, Job* j, int prio = 44, int core = -2, uint64_t entry = kEntry) {
    // The call takes a placeholder in x0, then entry, argument, stack top, priority and core, and
    // hands the new handle back in x1. The core goes through int64_t so that -2 arrives
    // sign-extended as 0xFFFFFFFFFFFFFFFE.
    EXPECT_EQ(sv(c, 0x08, 0, entry, (uint64_t)j, g_stack_top, (uint64_t)prio, (uint64_t)(int64_t)core), 0u);
    // Stored before the thread is started, because bodies read j.handle as their tag for the
    // user-mode lock. The thread keeps the Job's address, so the Job must outlive the thread.
    j->handle = (uint32_t)c->x[1];
    return j->handle;
}

uint32_t spawn(Job* j, int prio = 44, int core = -2, uint64_t entry = kEntry) {
    // Goes through host_cpu(), so it is meant for the test's own host thread. Guest bodies that
    // need a thread call create() and StartThread with their own Cpu.
    uint32_t h = create(host_cpu(), j, prio, core, entry);
    EXPECT_EQ(sv(host_cpu(), 0x09, h), 0u);
    return h;
}

void await_state(uint32_t h, uint32_t state) {
    // The expectation does not stop the caller on a time-out: the failure is recorded with the
    // handle and the state, and the test goes on.
    EXPECT_TRUE(wait_until([&] { return kern_thread_state(h) == state; })) << std::hex << h << " state " << state;
}

void join(uint32_t h) {
    // Waits for the end first and closes afterwards. After this the handle is stale, its slot may
    // go to the next object, and the Job may go out of scope.
    await_state(h, KERN_THREAD_ENDED);
    EXPECT_EQ(sv(host_cpu(), 0x16, h), 0u);
}

// Runs body on a guest thread of its own and waits for it to end.
void on_guest(std::function<void(Cpu*, Job&)> body, int prio = 44) {
    Job j;
    j.body = std::move(body);
    // The join makes it valid for the body to capture the caller's locals by reference, and keeps
    // the local Job alive while the thread uses it.
    join(spawn(&j, prio));
}

// Guest side: supervisor calls until the flag is set (each one is a preemption point).
void svc_until(Cpu* c, const int* flag) {
    while (!ld(flag)) sv(c, 0x25, 0, KERN_SELF);
}

uint32_t wait_handles(Cpu* c, const uint32_t* hs, uint32_t n, int64_t timeout) {
    // Returns the status; the index of the signalled handle is left in c->x[1] and must be read
    // before the next call on the same Cpu. The timeout is in nanoseconds: 0 polls, -1 waits
    // without limit.
    return sv(c, 0x18, 0, (uint64_t)hs, n, (uint64_t)timeout);
}

// The pointer is read without the kernel lock and carries no claim on the record. It may be used
// only while the thread is alive or its handle is still open.
RtThread* thread_rec(uint32_t h) { return (RtThread*)kern_handle_get(h, O_THREAD); }

// f() under the kernel lock.
template <class F>
auto locked(F f) {
    plat_mutex_lock(&G);
    // The result is copied out before the unlock. For a plain number that is a snapshot; for a
    // pointer the lock covers the reading of it, not what is done with it later. The function
    // passed in must return a value.
    auto r = f();
    plat_mutex_unlock(&G);
    return r;
}

// The thread waits in the core-wait queue.
bool core_queued(uint32_t h) {
    // Threads that are running, blocked on something else or ended are not on this list. Tests
    // poll this to know that a thread is ready but has no core, a state from which the next grant
    // can be predicted.
    return locked([h] {
        RtThread* t = thread_of(h);
        bool q = false;
        for (RtThread* w = g_core_wait; w && !q; w = w->cnext) q = w == t;
        return q;
    });
}

int thread_count() {
    return locked([] {
        int n = 0;
        // Walks every record, including threads that have ended but whose handle is still open.
        // Tests therefore compare against a count taken at their start rather than against zero.
        for (RtThread* t = g_all; t; t = t->all) n++;
        return n;
    });
}

// The order in which workers reached a point.
struct Order {
    // Adding claims a slot first and stores the value second. A reader that has not joined the
    // writers can rely on the count, but on the values only after the join. There are 32 slots, so
    // a test may add at most 32 entries between resets.
    int n = 0;
    int v[32] = {};
    void add(int x) { v[__atomic_fetch_add(&n, 1, __ATOMIC_SEQ_CST)] = x; }
    std::vector<int> get() const { return std::vector<int>(v, v + ld(&n)); }
};

// The console's user-mode mutex on a lock word holding the owner's handle.
constexpr uint32_t kWaitersBit = 0x40000000u;
void user_lock(Cpu* c, uint32_t* w, uint32_t tag) {
    for (;;) {
        // Reset on each pass, since a failed compare-exchange overwrites v with the word it found.
        // With v left at the owner's handle, the exchange would expect that handle instead of a
        // free lock.
        uint32_t v = 0;
        if (__atomic_compare_exchange_n(w, &v, tag, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) return;
        // The waiters bit must be in the word before the thread sleeps, or the owner's unlock
        // would take the short path and wake nobody. If the word changed meanwhile, the loop
        // starts over: the lock may have become free.
        if (!(v & kWaitersBit) && !__atomic_compare_exchange_n(w, &v, v | kWaitersBit, false, __ATOMIC_ACQ_REL,
                                                               __ATOMIC_ACQUIRE))
            continue;
        // Passes the owner without the bit, the address of the word and the caller's own tag. With
        // owner 0x1001 the word reads 0x40001001 and the call gets 0x1001.
        sv(c, 0x1a, v & ~kWaitersBit, (uint64_t)w, tag);
        // An unlock through the kernel hands the lock over by writing the new owner's tag, perhaps
        // with the waiters bit. Finding the own tag means the lock is held already; anything else
        // means trying again.
        if ((__atomic_load_n(w, __ATOMIC_ACQUIRE) & ~kWaitersBit) == tag) return;
    }
}
void user_unlock(Cpu* c, uint32_t* w, uint32_t tag) {
    uint32_t v = tag;
    // The exchange succeeds only when the word is exactly the tag, which means nobody waits. With
    // the waiters bit set it fails, and the kernel must choose the next owner.
    if (!__atomic_compare_exchange_n(w, &v, 0, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) sv(c, 0x1b, (uint64_t)w);
}

// Host functions the guest threads call through the host-function window.
void nested(Cpu* c) {
    Job* j = (Job*)c->x[0];
    // The depth is the number of earlier calls. Starting from n = 0, depths 0 and 1 call in again
    // and depth 2 ends the thread, so n finishes at 3. The stores to b after either call must not
    // run; b still being 0 proves that the whole chain was unwound.
    uint64_t d = j->n++;
    if (d > 1) {
        j->a = 2;
        rt_svc(c, 0x0a, 0);
        j->b = 2;
    } else {
        rt_call(c, a_nested, 1, (uint64_t)j);
        j->b = 1;
    }
}

void hostspin(Cpu* c) {
    Job* j = (Job*)c->x[0];
    // Announces itself, then loops with host yields only. With no supervisor call and no
    // translated code in the loop, the thread keeps its virtual core until stop is set.
    st(&j->in, 1);
    while (!ld(&j->stop)) plat_yield();
}

// A stand-in for the SDK's system-event functions: the object keeps the event's two handles.
struct SdkEvent {
    uint32_t w, r;
    int creates;
};
void se_create(Cpu* c) {
    // The object pointer is taken out of x0 before the nested call, which uses the same registers
    // for its own result. The two handles come back in x1 and x2.
    SdkEvent* e = (SdkEvent*)c->x[0];
    e->creates++;
    sv(c, 0x45);
    e->w = (uint32_t)c->x[1];
    e->r = (uint32_t)c->x[2];
    c->x[0] = 0;
}
void se_writable(Cpu* c) { c->x[0] = ((SdkEvent*)c->x[0])->w; }

class KernelEnv : public ::testing::Environment {
  public:
    void SetUp() override {
        // Settings are read once per process, so variables inherited from the caller's shell have
        // to go before the kernel first looks at them. Tests that want other values set them in a
        // child process.
        for (const char* k : {"QUIL_FREE_CORES", "QUIL_ASYNC_PREEMPT", "QUIL_CORE_FLOAT", "QUIL_CORE_DIAG", "QUIL_TRACE"})
            unsetenv(k);
        // In this style gtest starts the test binary afresh for each death test instead of only
        // forking a process that already has threads. The child runs the test again from its start
        // up to the fatal statement, so earlier lines of such a test execute there too.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        mem_init();
        // The module table and guest memory have to exist before the first guest thread starts,
        // because its entry is looked up by guest address.
        rt_linked_modules_set(kMods, 1);
        a_nested = hostfn_register("test nested", nested);
        a_hostspin = hostfn_register("test host spin", hostspin);
        // Registered under the SDK's mangled names, so that hostfn_override finds them by name;
        // the ping-pong test checks this for two of them. The parameter types are part of the
        // name.
        a_fib_init = hostfn_register("_ZN2nn2os15InitializeFiberEPNS0_9FiberTypeEPFS2_PvES3_S3_mi", kern_fiber_initialize);
        a_fib_fin = hostfn_register("_ZN2nn2os13FinalizeFiberEPNS0_9FiberTypeE", kern_fiber_finalize);
        a_fib_switch = hostfn_register("_ZN2nn2os13SwitchToFiberEPNS0_9FiberTypeE", kern_fiber_switch);
        a_fib_cur = hostfn_register("_ZN2nn2os15GetCurrentFiberEv", kern_fiber_current);
        a_se_create = hostfn_register("test CreateSystemEvent", se_create);
        a_se_writable = hostfn_register("test GetWritableHandleOfSystemEvent", se_writable);
        // Stacks grow down, so the top is the allocation's base plus its whole size.
        g_stack_top = mem_kernel_alloc(0x10000, 16) + 0x10000;
        hostfn_seal();
    }
};
// gtest takes ownership of the environment and calls SetUp before the first test. The variable
// exists so that the registration runs during static initialisation.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new KernelEnv);

// in_child (test_util.h) runs a case in a fresh process: settings are read once per process and
// ids count from the first thread.

// ---------------------------------------------------------------------------------------------
// Threads

TEST(kernel_threads, create_thread_checks_its_arguments) {
    // The table pins both ends of each range: priorities 28 to 59 pass while 27 and 60 fail, and
    // cores -3 to 2 pass while -4 and 3 fail. A real core gives the mask 1 << core, so core 2
    // reads back as mask 4; the negative values read back as ideal core 0 and mask 7.
    struct {
        uint64_t entry, stack;
        int prio, core;
        uint32_t want;
        uint32_t ideal;
        uint64_t mask;
    } cases[] = {
        {kEntry, 1, 27, 0, KERN_BAD_STATE, 0, 0},  {kEntry, 1, 60, 0, KERN_BAD_STATE, 0, 0},
        {kEntry, 1, 44, 3, KERN_BAD_STATE, 0, 0},  {kEntry, 1, 44, -4, KERN_BAD_STATE, 0, 0},
        {0, 1, 44, 0, KERN_BAD_STATE, 0, 0},       {kEntry, 0, 44, 0, KERN_BAD_STATE, 0, 0},
        {kEntry, 1, 28, -1, KERN_OK, 0, 7},        {kEntry, 1, 59, -2, KERN_OK, 0, 7},
        {kEntry, 1, 44, -3, KERN_OK, 0, 7},        {kEntry, 1, 44, 2, KERN_OK, 2, 4},
        {kEntry, 1, 44, 1, KERN_OK, 1, 2},
    };
    Cpu* c = host_cpu();
    Job idle;
    idle.body = [](Cpu*, Job&) {};
    for (auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "prio " << k.prio << " core " << k.core);
        // The table's stack field is a flag: 1 selects the real stack top, 0 passes a null stack,
        // which the call must refuse.
        uint64_t stack = k.stack ? g_stack_top : 0;
        ASSERT_EQ(sv(c, 0x08, 0, k.entry, (uint64_t)&idle, stack, (uint64_t)k.prio, (uint64_t)(int64_t)k.core), k.want);
        if (k.want != KERN_OK) continue;
        uint32_t h = (uint32_t)c->x[1];
        EXPECT_EQ(sv(c, 0x0e, 0, 0, h), 0u);
        EXPECT_EQ(c->x[1], k.ideal);
        EXPECT_EQ(c->x[2], k.mask);   // as the guest set it, also for core 1 alone
        EXPECT_EQ(sv(c, 0x0c, 0, h), 0u);
        EXPECT_EQ(c->x[1], (uint64_t)k.prio);
        // The thread is started and joined although it does nothing, so that its record and handle
        // are released before the next case.
        EXPECT_EQ(sv(c, 0x09, h), 0u);
        join(h);
    }
}

TEST(kernel_threads, a_thread_runs_only_after_start_thread) {
    Job j;
    j.body = [](Cpu*, Job& j) { st(&j.done, 1); };
    uint32_t h = create(host_cpu(), &j);
    // Gives a wrongly started thread time to show itself. A pause that is too short can hide an
    // early start but cannot fail a correct kernel.
    plat_sleep_ms(20);
    EXPECT_EQ(ld(&j.done), 0);
    EXPECT_EQ(kern_thread_state(h), (uint32_t)KERN_WAIT_NONE);
    EXPECT_EQ(sv(host_cpu(), 0x09, h), 0u);
    join(h);
    EXPECT_EQ(ld(&j.done), 1);
}

TEST(kernel_threads, exit_thread_unwinds_nested_host_calls_and_signals_the_handle) {
    Job t;
    t.body = [](Cpu* c, Job& j) {
        j.x = 1;
        rt_call(c, a_nested, 1, (uint64_t)&j);
        j.b = 3;
    };
    // Created but not started, so that the waiter below can be blocked on the handle before the
    // thread runs at all.
    uint32_t th = create(host_cpu(), &t);
    // A waiter that began before the thread ended sees its handle signalled.
    Job w;
    w.a = th;
    w.body = [](Cpu* c, Job& j) {
        uint32_t h = (uint32_t)j.a;
        j.r = wait_handles(c, &h, 1, -1);
        j.idx = (uint32_t)c->x[1];
    };
    uint32_t wh = spawn(&w);
    // Starting the thread before the waiter sleeps would let the wait find an already signalled
    // handle, and the wake-up at thread end would go untested.
    await_state(wh, KERN_WAIT_SYNC);
    EXPECT_EQ(sv(host_cpu(), 0x09, th), 0u);
    await_state(th, KERN_THREAD_ENDED);
    join(wh);
    EXPECT_EQ(sv(host_cpu(), 0x16, th), 0u);
    EXPECT_EQ(t.n, 3u);   // three host calls deep
    EXPECT_EQ(t.a, 2u);
    EXPECT_EQ(t.b, 0u);   // nothing ran after ExitThread
    EXPECT_EQ(w.r, KERN_OK);
    EXPECT_EQ(w.idx, 0u);
    EXPECT_EQ(kern_thread_state(th), 0xFFFFFFFFu);   // the closed handle is gone
}

TEST(kernel_threads, the_record_lives_until_both_the_end_and_the_close) {
    int base = thread_count();
    // Closed while running: it keeps running and is freed at its end.
    Job j;
    j.body = [](Cpu* c, Job& j) {
        st(&j.in, 1);
        svc_until(c, &j.go);
        st(&j.done, 1);
    };
    uint32_t h = spawn(&j);
    ASSERT_TRUE(wait_until([&] { return ld(&j.in) == 1; }));
    EXPECT_EQ(sv(host_cpu(), 0x16, h), 0u);
    EXPECT_EQ(kern_thread_state(h), 0xFFFFFFFFu);
    EXPECT_EQ(thread_count(), base + 1);
    st(&j.go, 1);
    // Here the record is freed by the thread itself as it ends, at a moment the test cannot know,
    // so it polls. In the second half the close frees the record, and the count is checked
    // straight after it.
    EXPECT_TRUE(wait_until([&] { return thread_count() == base; }));
    EXPECT_EQ(ld(&j.done), 1);
    // Ended first: freed at the close.
    Job k;
    k.body = [](Cpu*, Job&) {};
    h = spawn(&k);
    await_state(h, KERN_THREAD_ENDED);
    EXPECT_EQ(thread_count(), base + 1);
    EXPECT_EQ(sv(host_cpu(), 0x16, h), 0u);
    EXPECT_EQ(thread_count(), base);
    EXPECT_EQ(sv(host_cpu(), 0x16, h), KERN_BAD_HANDLE);
}

TEST(kernel_threads, priority_and_core_mask_calls_keep_what_they_are_not_given) {
    Cpu* c = host_cpu();
    Job j;
    j.body = [](Cpu*, Job&) {};
    uint32_t h = create(c, &j, 44, 2);
    // The steps build on each other: every row starts from what the last accepted one left. The
    // thread was created for core 2, hence ideal 2 and mask 4 at first. The second row moves the
    // ideal core to 0 while the mask stays 4, and the refused priorities change nothing.
    struct {
        uint32_t call;
        int64_t a1;
        uint64_t a2;
        uint32_t want;
        uint32_t ideal;
        uint64_t mask;
    } steps[] = {
        {0x0f, -2, 0, KERN_OK, 2, 4},      // ideal core -2 and mask 0: nothing changes
        {0x0f, -1, 0, KERN_OK, 0, 4},      // -1: ideal core 0
        {0x0f, 1, 3, KERN_OK, 1, 3},
        {0x0d, 27, 0, KERN_BAD_STATE, 1, 3},
        {0x0d, 60, 0, KERN_BAD_STATE, 1, 3},
        {0x0d, 30, 0, KERN_OK, 1, 3},
    };
    for (auto& s : steps) {
        EXPECT_EQ(sv(c, s.call, h, (uint64_t)s.a1, s.a2), s.want) << std::hex << s.call << " " << s.a1;
        EXPECT_EQ(sv(c, 0x0e, 0, 0, h), 0u);
        EXPECT_EQ(c->x[1], s.ideal);
        EXPECT_EQ(c->x[2], s.mask);
    }
    // 30 is the one accepted priority, and the refused 27 and 60 came before it, so this shows
    // that the last row took effect.
    EXPECT_EQ(sv(c, 0x0c, 0, h), 0u);
    EXPECT_EQ(c->x[1], 30u);
    // Bad handles: not a handle, a free slot, an event.
    EXPECT_EQ(sv(c, 0x0c, 0, 0x1234), KERN_BAD_HANDLE);
    EXPECT_EQ(sv(c, 0x25, 0, 0x1FFF), KERN_BAD_HANDLE);
    // An event supplies a handle that is valid but of the wrong kind, which StartThread must
    // refuse just like an unused one.
    EXPECT_EQ(sv(c, 0x45), 0u);
    uint32_t w = (uint32_t)c->x[1], r = (uint32_t)c->x[2];
    EXPECT_EQ(sv(c, 0x09, w), KERN_BAD_HANDLE);
    sv(c, 0x16, w);
    sv(c, 0x16, r);
    EXPECT_EQ(sv(c, 0x09, h), 0u);
    join(h);
}

TEST(kernel_threads, main_thread_and_thread_numbering) {
    // Exact handles and ids are expected below, and these depend on how many threads and handles
    // the process made before.
    in_child([] {
        Job first;
        first.body = [](Cpu*, Job&) {};
        Cpu* hc = host_cpu();
        uint32_t h1 = create(hc, &first);
        EXPECT_EQ(h1, 0x1001u);   // the lowest free slot
        EXPECT_EQ(sv(hc, 0x25, 0, h1), 0u);
        EXPECT_EQ(hc->x[1], 81u);
        EXPECT_EQ(sv(hc, 0x09, h1), 0u);
        join(h1);
        // Static because the lambda passed on below captures nothing, yet shares these two with
        // the code around it.
        static uint64_t base, size;
        kern_main_stack(&base, &size);
        EXPECT_EQ(size, 0u);
        kern_run_on_guest_main([](Cpu* c) {
            Cpu* again;
            uint32_t h = kern_main_thread(&again);
            EXPECT_EQ(h, 0x1001u);   // the first thread's slot, free again
            EXPECT_EQ(again, c);
            EXPECT_EQ(sv(c, 0x25, 0, KERN_SELF), 0u);
            // The id is 82 although the slot is the first thread's again: slots are reused, ids
            // keep counting.
            EXPECT_EQ(c->x[1], 82u);
            EXPECT_EQ(sv(c, 0x0c, 0, KERN_SELF), 0u);
            EXPECT_EQ(c->x[1], 44u);
            kern_main_stack(&base, &size);
            const RtGuestLayout* L = mem_layout();
            EXPECT_EQ(size, 0x100000u);
            // The main stack ends exactly where the stack region ends, and the initial stack
            // pointer is that end. The first usable word is therefore at sp - 8.
            EXPECT_EQ(base + size, L->stack.base + L->stack.size);
            EXPECT_EQ(c->sp, base + size);
            EXPECT_EQ(*(uint64_t*)(c->tpidrro + 0x1F8), c->tpidrro + 0x200);
            EXPECT_EQ(c->tpidrro % 512, 0u);
            EXPECT_EQ(c->excl_addr, ~0ull);
            *(volatile uint64_t*)(c->sp - 8) = 1;   // the top of the stack is committed
            // QueryMemory shows the stack with its exact bounds; MapMemory may not cover it.
            RtMemoryInfo m = {};
            EXPECT_EQ(sv(c, 0x06, (uint64_t)&m, 0, base + 0x1234), 0u);
            EXPECT_EQ(m.base, base);
            EXPECT_EQ(m.size, size);
            EXPECT_EQ(m.state, (uint32_t)ST_STACK);
            EXPECT_EQ(m.perm, (uint32_t)PERM_RW);
            // The range starts one page below the stack and is two pages long, so only its second
            // page overlaps. Even this partial overlap must be refused.
            EXPECT_EQ(sv(c, 0x04, base - 0x1000, L->heap.base, 0x2000), (uint32_t)MEM_BAD_STATE);
            sv(c, 0x0a);
            ADD_FAILURE() << "ExitThread returned on the main thread";
        });
        // The main thread's handle was not closed, so its ended state can still be read after
        // control is back on the host.
        EXPECT_EQ(kern_thread_state(0x1001), KERN_THREAD_ENDED);
        EXPECT_EQ(kern_threads_created(), 2u);
    });
}

TEST(kernel_threads, misuse_stops_the_program) {
    EXPECT_FATAL(sv(host_cpu(), 0x0b, 0), "kernel: svc 0xb on a host thread \\(no guest thread\\)");
    // kCall leads to g_call, which returns instead of ending the thread. The message is a regular
    // expression, which is why literal parentheses in these patterns are escaped.
    EXPECT_FATAL(
        {
            Job j;
            j.body = [](Cpu*, Job&) {};
            uint32_t h = spawn(&j, 44, -2, kCall);
            join(h);
        },
        "guest thread 0x[0-9a-f]+: entry .* returned");
}

// ---------------------------------------------------------------------------------------------
// Virtual cores

TEST(kernel_cores, never_more_than_three_threads_run_guest_code) {
    static int use[3], clash, running, run_max;
    // The maximum covers the whole process, so earlier tests would otherwise count towards it.
    kern_core_stats_reset();
    Job jobs[8];
    for (Job& j : jobs)
        j.body = [](Cpu* c, Job&) {
            for (int i = 0; i < 100; i++) {
                uint32_t core = sv(c, 0x10);
                // The range check comes first, so a core number above 2 is reported as a clash
                // without indexing the array. A previous count other than 0 means that two threads
                // believe they hold the same core.
                if (core > 2 || __atomic_fetch_add(&use[core], 1, __ATOMIC_SEQ_CST) != 0)
                    __atomic_add_fetch(&clash, 1, __ATOMIC_SEQ_CST);
                int now = __atomic_add_fetch(&running, 1, __ATOMIC_SEQ_CST), m = ld(&run_max);
                // Raises the shared maximum without a lock. A failed exchange reloads m, and the
                // loop ends as soon as another thread has recorded a value at least as high.
                while (now > m && !__atomic_compare_exchange_n(&run_max, &m, now, false, __ATOMIC_SEQ_CST,
                                                               __ATOMIC_SEQ_CST)) {
                }
                uint64_t t0 = kern_now_ns();
                // Stays on the core for 20 microseconds without a supervisor call, so that a
                // fourth runner would overlap the others and be counted.
                while (kern_now_ns() - t0 < 20000) {
                }
                // Both counts go down before the sleep, which gives up the core. Later, the next
                // holder could already have counted itself in, and a correct hand-over would look
                // like a clash.
                __atomic_sub_fetch(&running, 1, __ATOMIC_SEQ_CST);
                if (core <= 2) __atomic_sub_fetch(&use[core], 1, __ATOMIC_SEQ_CST);
                // Of the 100 rounds, 12 sleep for 50 microseconds and 88 pass 0, so both ways of
                // giving up a core are mixed.
                sv(c, 0x0b, i % 8 == 7 ? 50000 : 0);
            }
        };
    uint32_t hs[8];
    for (int i = 0; i < 8; i++) hs[i] = spawn(&jobs[i]);
    for (uint32_t h : hs) join(h);
    int held, max;
    kern_core_stats(&held, &max);
    EXPECT_EQ(clash, 0);
    EXPECT_LE(run_max, 3);
    EXPECT_LE(max, 3);
    EXPECT_EQ(held, 0);
}

TEST(kernel_cores, an_equal_thread_waits_for_a_free_core_without_preempting) {
    Job spin[3];
    uint32_t hs[3];
    int in = 0, stop = 0;
    for (int i = 0; i < 3; i++) {
        spin[i].a = (uint64_t)&in;
        spin[i].b = (uint64_t)&stop;
        spin[i].body = [](Cpu* c, Job& j) {
            __atomic_add_fetch((int*)j.a, 1, __ATOMIC_SEQ_CST);
            svc_until(c, (int*)j.b);
        };
        hs[i] = spawn(&spin[i]);
    }
    // All three run at once.
    ASSERT_TRUE(wait_until([&] { return ld(&in) == 3; }));
    int held, max;
    kern_core_stats(&held, &max);
    EXPECT_EQ(held, 3);
    Job fourth;
    fourth.body = [](Cpu*, Job& j) { st(&j.done, 1); };
    uint32_t h4 = spawn(&fourth);
    EXPECT_TRUE(wait_until([&] { return core_queued(h4); }));
    EXPECT_EQ(ld(&fourth.done), 0);
    // Checked while the fourth thread is still queued: equal priority must not have asked any of
    // the holders to yield.
    for (uint32_t h : hs) EXPECT_EQ(__atomic_load_n(&thread_rec(h)->preempt, __ATOMIC_ACQUIRE), 0);
    st(&stop, 1);
    for (uint32_t h : hs) join(h);
    join(h4);
    EXPECT_EQ(ld(&fourth.done), 1);
}

TEST(kernel_cores, better_waiters_each_ask_a_different_holder_to_yield) {
    // The holders spin inside a host call: they see neither dispatches nor supervisor calls, and
    // they are never interrupted there, so the requests stay visible.
    Job holders[3];
    uint32_t hs[3];
    for (int i = 0; i < 3; i++) {
        holders[i].body = [](Cpu* c, Job& j) { rt_call(c, a_hostspin, 1, (uint64_t)&j); };
        hs[i] = spawn(&holders[i], 40);
        ASSERT_TRUE(wait_until([&] { return ld(&holders[i].in) == 1; }));
    }
    auto requests = [&] {
        // Each flag counts as 0 or 1, so the sum is the number of holders asked to yield. It can
        // be read at leisure because the holders do not act on the request inside the host call.
        int n = 0;
        for (uint32_t h : hs) n += __atomic_load_n(&thread_rec(h)->preempt, __ATOMIC_ACQUIRE);
        return n;
    };
    auto target = [](uint32_t h) { return locked([h] { return thread_of(h)->target; }); };
    Job w[3];
    for (Job& j : w) j.body = [](Cpu*, Job&) {};
    uint32_t w40 = spawn(&w[0], 40);
    ASSERT_TRUE(wait_until([&] { return core_queued(w40); }));
    EXPECT_EQ(requests(), 0);   // equal priority does not preempt
    // Lower numbers are better, so 30 beats the holders' 40. The first such waiter brings the
    // count to 1 and the second to 2; the target comparison below confirms that they chose
    // different holders.
    uint32_t w30a = spawn(&w[1], 30);
    ASSERT_TRUE(wait_until([&] { return core_queued(w30a); }));
    EXPECT_EQ(requests(), 1);
    uint32_t w30b = spawn(&w[2], 30);
    ASSERT_TRUE(wait_until([&] { return core_queued(w30b); }));
    EXPECT_EQ(requests(), 2);
    RtThread* ta = target(w30a);
    RtThread* tb = target(w30b);
    EXPECT_NE(ta, nullptr);
    EXPECT_NE(tb, nullptr);
    EXPECT_NE(ta, tb);
    for (Job& j : holders) st(&j.stop, 1);
    for (uint32_t h : hs) join(h);
    for (uint32_t h : {w40, w30a, w30b}) join(h);
}

// Everything on core 0: a blocker B holds it while L (holding a lock) and M queue; H, on core 2,
// waits for L's lock. When B ends, the core goes to the better of L and M.
std::vector<int> grant_order() {
    static uint32_t lockw;
    static int l_locked, l_go, b_in, b_go;
    static Order order;
    // Cleared on each call, since statics keep the values of an earlier run in the same process.
    lockw = l_locked = l_go = b_in = b_go = 0;
    order = Order();
    Job L, B, M, H;
    L.body = [](Cpu* c, Job& j) {
        // L takes the lock by writing its own handle into the word. Nobody else uses the lock yet,
        // and H later finds the word in the form that user_lock expects.
        __atomic_store_n(&lockw, j.handle, __ATOMIC_SEQ_CST);
        st(&l_locked, 1);
        svc_until(c, &l_go);
        // Recorded before the unlock: once H has the lock, L has no waiter left to inherit from
        // and M could go first.
        order.add('L');
        user_unlock(c, &lockw, j.handle);
    };
    B.body = [](Cpu* c, Job&) {
        st(&b_in, 1);
        svc_until(c, &b_go);
    };
    M.body = [](Cpu*, Job&) { order.add('M'); };
    H.body = [](Cpu* c, Job& j) {
        user_lock(c, &lockw, j.handle);
        user_unlock(c, &lockw, j.handle);
    };
    uint32_t hl = spawn(&L, 55, 0);
    EXPECT_TRUE(wait_until([] { return ld(&l_locked) == 1; }));
    uint32_t hb = spawn(&B, 28, 0);
    EXPECT_TRUE(wait_until([] { return ld(&b_in) == 1; }));   // L yielded at a supervisor call
    // By their own priorities M (50) beats L (55). H waits for the lock with 30, so with
    // inheritance L counts as 30 and goes first; without it M does. The two tests below expect
    // exactly these orders.
    uint32_t hm = spawn(&M, 50, 0);
    EXPECT_TRUE(wait_until([&] { return core_queued(hm) && core_queued(hl); }));
    uint32_t hh = spawn(&H, 30, 2);
    await_state(hh, KERN_WAIT_LOCK);
    // L's flag is set before B is let go, so when L gets the core it goes straight on to record
    // itself instead of spinning in its loop.
    st(&l_go, 1);
    st(&b_go, 1);
    for (uint32_t h : {hl, hb, hm, hh}) join(h);
    return order.get();
}

TEST(kernel_cores, cores_go_by_priority_with_inheritance_from_lock_waiters) {
    cores_enabled();
    ASSERT_EQ(g_ap, 1);
    EXPECT_EQ(grant_order(), (std::vector<int>{'L', 'M'}));
}

TEST(kernel_cores, without_inheritance_the_own_priority_counts) {
    in_child([] {
        // Set in a fresh process before the kernel is first used, because the setting is read
        // once. The two variables are checked after the run, when it has certainly been read.
        setenv("QUIL_ASYNC_PREEMPT", "0", 1);
        EXPECT_EQ(grant_order(), (std::vector<int>{'M', 'L'}));
        EXPECT_EQ(g_ap, 0);
        EXPECT_EQ(g_ap_int, 0);
    });
}

TEST(kernel_cores, sleep_zero_hands_over_only_to_equal_or_better_threads) {
    static Order order;
    static int f1, f2;
    order = Order();
    f1 = f2 = 0;
    Job ja, jb, jc;
    ja.body = [](Cpu* c, Job& j) {
        st(&j.in, 1);
        svc_until(c, &f1);
        order.add(1);
        sv(c, 0x0b, 0);
        order.add(2);
        svc_until(c, &f2);
        order.add(3);
        sv(c, 0x0b, 0);
        order.add(4);
    };
    jb.body = [](Cpu*, Job&) { order.add('B'); };
    jc.body = [](Cpu*, Job&) { order.add('C'); };
    // A and B have priority 40, C has 45, all on core 0. At A's first sleep only C is queued, so A
    // keeps the core and adds 1 and 2. At the second B is queued too and runs between 3 and 4. C
    // runs after A has ended.
    uint32_t ha = spawn(&ja, 40, 0);
    ASSERT_TRUE(wait_until([&] { return ld(&ja.in) == 1; }));
    uint32_t hc = spawn(&jc, 45, 0);
    ASSERT_TRUE(wait_until([&] { return core_queued(hc); }));
    st(&f1, 1);
    // Makes sure that the first zero sleep is over before B exists; otherwise B could be the
    // thread that receives the core there.
    ASSERT_TRUE(wait_until([&] { return ld(&order.n) == 2; }));
    uint32_t hb = spawn(&jb, 40, 0);
    ASSERT_TRUE(wait_until([&] { return core_queued(hb); }));
    st(&f2, 1);
    for (uint32_t h : {ha, hb, hc}) join(h);
    EXPECT_EQ(order.get(), (std::vector<int>{1, 2, 3, 'B', 4, 'C'}));
}

TEST(kernel_cores, a_holder_moves_to_a_free_core_for_a_pinned_waiter) {
    static int go0, go_all;
    go0 = go_all = 0;
    // Bodies report 10 plus their core, so that core 0 reads as 10 and differs from the field's
    // initial 0.
    Job p0, p1, mover, q;
    p0.body = [](Cpu* c, Job& j) {
        st(&j.in, 1);
        svc_until(c, &go0);
    };
    p1.body = [](Cpu* c, Job& j) {
        st(&j.in, 1);
        svc_until(c, &go_all);
    };
    mover.body = [](Cpu* c, Job& j) {
        while (!ld(&go_all)) st(&j.in, 10 + (int)sv(c, 0x10));
    };
    q.body = [](Cpu* c, Job& j) { st(&j.in, 10 + (int)sv(c, 0x10)); };
    uint32_t h0 = spawn(&p0, 44, 0);
    ASSERT_TRUE(wait_until([&] { return ld(&p0.in) == 1; }));
    uint32_t h1 = spawn(&p1, 44, 1);
    ASSERT_TRUE(wait_until([&] { return ld(&p1.in) == 1; }));
    uint32_t hm = spawn(&mover);                              // ideal core 0 is taken: core 2
    ASSERT_TRUE(wait_until([&] { return ld(&mover.in) == 12; }));
    // At this point all three cores are held by threads of equal priority, and q can use only core
    // 2. Core 0, when it frees up, is no use to q directly: the mover, whose mask allows all
    // three, has to go there and leave core 2 to q.
    uint32_t hq = spawn(&q, 44, 2);                          // core 2 alone
    ASSERT_TRUE(wait_until([&] { return core_queued(hq); }));
    st(&go0, 1);                                             // core 0 frees up
    EXPECT_TRUE(wait_until([&] { return ld(&q.in) == 12; }));
    EXPECT_TRUE(wait_until([&] { return ld(&mover.in) == 10; }));
    st(&go_all, 1);
    for (uint32_t h : {h0, h1, hm, hq}) join(h);
}

TEST(kernel_cores, threads_for_core_one_float_and_report_their_own_mask) {
    static int go;
    go = 0;
    Job s, t;
    s.body = [](Cpu* c, Job& j) {
        st(&j.in, 10 + (int)sv(c, 0x10));
        svc_until(c, &go);
    };
    t.body = [](Cpu* c, Job& j) {
        j.a = sv(c, 0x10);
        sv(c, 0x0e, 0, 0, KERN_SELF);
        j.b = c->x[2];
        j.n = c->x[1];
    };
    uint32_t hs = spawn(&s, 44, 1);
    ASSERT_TRUE(wait_until([&] { return ld(&s.in) == 11; }));
    uint32_t ht = spawn(&t, 44, 1);
    // Joining before go is set is the point: if this thread had to wait for core 1, the join would
    // time out.
    join(ht);   // ran while core 1 stayed taken
    st(&go, 1);
    join(hs);
    EXPECT_NE(t.a, 1u);
    // The mask still reads 2, which is 1 << 1, and the ideal core 1, although the thread ran
    // elsewhere.
    EXPECT_EQ(t.b, 2u);
    EXPECT_EQ(t.n, 1u);
}

TEST(kernel_cores, a_thread_leaves_a_core_its_new_mask_excludes) {
    on_guest([](Cpu* c, Job& j) {
        uint32_t before = sv(c, 0x10);
        // Removes the current core from the mask: when running on core 0, 7 & ~1 = 6 leaves cores
        // 1 and 2. The next call must already report one of those.
        EXPECT_EQ(sv(c, 0x0f, KERN_SELF, (uint64_t)-3, 7ull & ~(1ull << before)), 0u);
        j.a = before;
        j.b = sv(c, 0x10);
        EXPECT_NE(j.a, j.b);
    });
}

TEST(kernel_cores, interruption_takes_the_core_from_spinning_translated_code) {
    cores_enabled();
    ASSERT_EQ(g_ap_int, 1);
    // Interruption applies to code inside the lifted range. If the linker placed the loop outside
    // it, the test would fail later for a reason hard to see, so this is checked first.
    ASSERT_GE((uint64_t)&spin_loop, g_gen_lo);
    ASSERT_LT((uint64_t)&spin_loop, g_gen_hi);   // the loop lies inside the lifted range
    // The counter runs for the whole process; only its growth during this test counts.
    uint64_t taken = locked([] { return g_ap_taken; });
    Job spin[3];
    uint32_t hs[3];
    for (Job& j : spin) {
        uint32_t h = spawn(&j, 50, -2, kSpin);
        hs[&j - spin] = h;
    }
    ASSERT_TRUE(wait_until([&] { return ld(&spin[0].in) + ld(&spin[1].in) + ld(&spin[2].in) == 3; }));
    Job high;
    high.a = (uint64_t)spin;
    // The loops end only through this body, and this body needs a core that the loops hold without
    // making any call. So the test can finish only if a core is taken from a loop.
    high.body = [](Cpu*, Job& j) {
        for (int i = 0; i < 3; i++) st(&((Job*)j.a)[i].stop, 1);
    };
    join(spawn(&high, 30));
    for (uint32_t h : hs) join(h);
    EXPECT_GT(locked([] { return g_ap_taken; }), taken);
    // The redirected threads continued exactly where they were.
    for (Job& j : spin) {
        // The number of passes differs on each run, so the expected value is computed from the
        // count the loop itself reported. One lost or altered register during the switch changes
        // it.
        EXPECT_EQ(j.x, spin_result(j.n));
        EXPECT_EQ(j.d, (double)j.n + (double)j.n * 0.5 * 4096);
    }
}

TEST(kernel_cores, preemption_disabled_by_the_guest_waits_for_synchronize) {
    static Order order;
    order = Order();
    Job h, w;
    h.body = [](Cpu* c, Job&) {
        sv(c, 0x36);
        order.add('H');
    };
    w.body = [](Cpu*, Job&) { order.add('W'); };
    uint32_t hh = spawn(&h, 50, 0, kSpinPdis);
    ASSERT_TRUE(wait_until([&] { return ld(&h.in) == 1; }));
    uint32_t hw = spawn(&w, 30, 0);
    // Fetched while the thread is held in its loop, so its record is certain to exist.
    uint16_t* deferred = tlr_deferred(thread_rec(hh));
    // The flag going to 1 shows that the kernel tried to take the core and put it off. W must not
    // have run yet, so the order is still empty here, and go is set only after both checks.
    EXPECT_TRUE(wait_until([&] { return __atomic_load_n(deferred, __ATOMIC_RELAXED) == 1; }));
    EXPECT_EQ(order.get().size(), 0u);
    st(&h.go, 1);
    join(hh);
    join(hw);
    EXPECT_EQ(h.a, 1u);   // the deferred flag the guest saw
    EXPECT_EQ(h.b, 0u);   // cleared by SynchronizePreemptionState
    // H records itself after the synchronizing call. W coming first shows that the postponed
    // switch happened inside that call.
    EXPECT_EQ(order.get(), (std::vector<int>{'W', 'H'}));
}

TEST(kernel_cores, free_cores_run_every_thread_at_once) {
    in_child([] {
        setenv("QUIL_FREE_CORES", "1", 1);
        static int in;
        Job jobs[5];
        uint32_t hs[5];
        for (int i = 0; i < 5; i++) {
            jobs[i].body = [](Cpu* c, Job& j) {
                j.a = sv(c, 0x10);   // no core held: the ideal core
                __atomic_add_fetch(&in, 1, __ATOMIC_SEQ_CST);
                // Waits until all five have arrived, but not for ever: 60000 sleeps of a
                // millisecond are about a minute, after which the count below fails instead of the
                // test hanging.
                for (int k = 0; k < 60000 && ld(&in) < 5; k++) sv(c, 0x0b, 1000000);
            };
            hs[i] = spawn(&jobs[i], 44, i % 3);
        }
        for (uint32_t h : hs) join(h);
        EXPECT_EQ(ld(&in), 5);
        // Ideal cores are 0, 1, 2, 0, 1, so two pairs report the same core at once. That is fine
        // here because nobody holds one, which the maximum of 0 confirms.
        for (int i = 0; i < 5; i++) EXPECT_EQ(jobs[i].a, (uint64_t)(i % 3));
        int held, max;
        kern_core_stats(&held, &max);
        EXPECT_EQ(max, 0);
    });
}

// ---------------------------------------------------------------------------------------------
// Handles, events and waits

TEST(kernel_sync, handles_take_the_lowest_free_slot_and_close_once) {
    Cpu* c = host_cpu();
    ASSERT_EQ(sv(c, 0x45), 0u);
    uint32_t w = (uint32_t)c->x[1], r = (uint32_t)c->x[2];
    EXPECT_EQ(sv(c, 0x16, w), 0u);
    EXPECT_EQ(sv(c, 0x16, w), KERN_BAD_HANDLE);
    EXPECT_EQ(sv(c, 0x16, 0x1000), KERN_BAD_HANDLE);
    // The slot just freed is the lowest one, since it was the lowest free slot when the first
    // event took it and nothing below it was released since.
    uint32_t again = kern_event_new();
    EXPECT_EQ(again, w);
    // Only its address matters: the table must give back the same pointer for the right kind, and
    // null for any other kind.
    int obj;
    uint32_t s = kern_handle_new(KERN_SESSION, &obj);
    EXPECT_EQ(kern_handle_get(s, KERN_SESSION), &obj);
    EXPECT_EQ(kern_handle_get(s, KERN_TMEM), nullptr);
    EXPECT_EQ(kern_handle_get(again, O_EVENT_R), nullptr);
    kern_handle_close(again);
    EXPECT_EQ(sv(c, 0x16, r), 0u);
}

TEST(kernel_sync, wait_synchronization_scans_handles_in_order) {
    on_guest([](Cpu* c, Job&) {
        // Inside the lambda a failed ASSERT leaves only this body; the thread still ends and
        // on_guest still joins it.
        ASSERT_EQ(sv(c, 0x45), 0u);
        uint32_t w1 = (uint32_t)c->x[1], r1 = (uint32_t)c->x[2];
        ASSERT_EQ(sv(c, 0x45), 0u);
        uint32_t w2 = (uint32_t)c->x[1], r2 = (uint32_t)c->x[2];
        ASSERT_EQ(sv(c, 0x11, w1), 0u);
        static uint32_t many[65];
        struct {
            std::vector<uint32_t> hs;
            uint64_t count;
            bool null_list;
            int64_t timeout;
            uint32_t want, idx;
        } cases[] = {
            {{}, 65, false, 0, KERN_BAD_STATE, 0},
            {{}, 1, true, 0, KERN_BAD_STATE, 0},
            {{}, 0, false, 0, KERN_TIMED_OUT, 0},
            {{r2, r1}, 2, false, 0, KERN_OK, 1},
            {{r1, r1}, 2, false, -1, KERN_OK, 0},       // a signal stays until cleared
            {{KERN_SELF, r1}, 2, false, 0, KERN_OK, 1},
            {{w1}, 1, false, 0, KERN_BAD_HANDLE, 0},
            {{0x1FFF, r1}, 2, false, 0, KERN_BAD_HANDLE, 1},
            {{r1, 0x1FFF}, 2, false, 0, KERN_OK, 0},    // the scan ends at the first signalled
            {{r2}, 1, false, 0, KERN_TIMED_OUT, 0},
        };
        for (auto& k : cases) {
            // An empty list stands for the zeroed array, so the count of 65 is refused for its
            // size and not for a missing pointer. The null pointer is passed in the one row meant
            // to test it.
            const uint32_t* list = k.null_list ? nullptr : k.hs.empty() ? many : k.hs.data();
            EXPECT_EQ(wait_handles(c, list, (uint32_t)k.count, k.timeout), k.want) << k.count << " " << k.timeout;
            if (k.want != KERN_BAD_STATE) {
                EXPECT_EQ(c->x[1], k.idx);
            }
        }
        uint64_t t0 = kern_now_ns();
        // A null list is accepted with a count of 0, since there is nothing to read; the call is
        // then a plain sleep. The row with a null list and count 1 above is refused.
        EXPECT_EQ(wait_handles(c, nullptr, 0, 10000000), KERN_TIMED_OUT);
        EXPECT_GE(kern_now_ns() - t0, 10000000u);
        for (uint32_t h : {w1, r1, w2, r2}) sv(c, 0x16, h);
    });
}

TEST(kernel_sync, cancel_ends_the_current_wait_or_the_next_one) {
    Cpu* c = host_cpu();
    ASSERT_EQ(sv(c, 0x45), 0u);
    static uint32_t ew, er;
    ew = (uint32_t)c->x[1];
    er = (uint32_t)c->x[2];
    Job waiting, later;
    waiting.body = [](Cpu* c, Job& j) { j.r = wait_handles(c, &er, 1, -1); };
    later.body = [](Cpu* c, Job& j) {
        svc_until(c, &j.go);
        j.r = wait_handles(c, &er, 1, -1);        // the remembered cancel
        j.idx = wait_handles(c, &er, 1, 5000000);  // waits normally
    };
    uint32_t h1 = spawn(&waiting);
    await_state(h1, KERN_WAIT_SYNC);
    EXPECT_EQ(sv(c, 0x19, h1), 0u);
    join(h1);
    EXPECT_EQ(waiting.r, KERN_CANCELLED);
    uint32_t h2 = spawn(&later);
    // Sent while the thread is still looping and not waiting, and go follows only afterwards. The
    // event is never signalled, so the first wait can end only through the remembered cancel. The
    // second wait timing out shows that the cancel was used up.
    EXPECT_EQ(sv(c, 0x19, h2), 0u);
    st(&later.go, 1);
    join(h2);
    EXPECT_EQ(later.r, KERN_CANCELLED);
    EXPECT_EQ(later.idx, KERN_TIMED_OUT);
    EXPECT_EQ(sv(c, 0x19, 0x1FFF), KERN_BAD_HANDLE);
    sv(c, 0x16, ew);
    sv(c, 0x16, er);
}

TEST(kernel_sync, lock_hand_off_goes_by_priority_then_arrival) {
    on_guest([](Cpu* c, Job& self) {
        static uint32_t lockw;
        static Order order;
        order = Order();
        // The body makes itself the owner by writing its handle, so all five workers have to queue
        // behind it.
        __atomic_store_n(&lockw, self.handle, __ATOMIC_SEQ_CST);
        const int prios[] = {40, 30, 40, 30, 35};
        Job w[5];
        for (int i = 0; i < 5; i++) {
            w[i].n = (uint64_t)i;
            w[i].body = [](Cpu* c, Job& j) {
                user_lock(c, &lockw, j.handle);
                order.add((int)j.n);
                user_unlock(c, &lockw, j.handle);
            };
            // Each worker must be blocked before the next one is started, which makes arrival
            // order equal to index order. Of priorities 40, 30, 40, 30, 35 the two at 30 go first
            // as 1 and 3, then 4, then the two at 40 as 0 and 2.
            create(c, &w[i], prios[i]);
            EXPECT_EQ(sv(c, 0x09, w[i].handle), 0u);
            while (kern_thread_state(w[i].handle) != KERN_WAIT_LOCK) sv(c, 0x0b, 1000000);
        }
        EXPECT_EQ(__atomic_load_n(&lockw, __ATOMIC_SEQ_CST), self.handle | kWaitersBit);
        user_unlock(c, &lockw, self.handle);
        for (Job& j : w) {
            EXPECT_EQ(wait_handles(c, &j.handle, 1, -1), 0u);
            sv(c, 0x16, j.handle);
        }
        EXPECT_EQ(order.get(), (std::vector<int>{1, 3, 4, 0, 2}));
        // The last owner has no waiters, so its unlock clears the whole word, including the
        // waiters bit.
        EXPECT_EQ(__atomic_load_n(&lockw, __ATOMIC_SEQ_CST), 0u);
    });
}

TEST(kernel_sync, condition_signals_wake_by_priority_holding_the_lock) {
    on_guest([](Cpu* c, Job&) {
        static uint32_t lockw, keyw;
        static Order order;
        order = Order();
        lockw = keyw = 0;
        const int prios[] = {45, 35, 40};
        Job w[3];
        for (int i = 0; i < 3; i++) {
            w[i].n = (uint64_t)i;
            w[i].body = [](Cpu* c, Job& j) {
                user_lock(c, &lockw, j.handle);
                // The call releases the lock, sleeps on the key and comes back owning the lock
                // again. That is why the next worker can take the lock although this one has not
                // unlocked it.
                j.r = sv(c, 0x1c, (uint64_t)&lockw, (uint64_t)&keyw, j.handle, (uint64_t)-1);
                j.a = (__atomic_load_n(&lockw, __ATOMIC_SEQ_CST) & ~kWaitersBit) == j.handle;
                // Recorded while the lock is held, so the entries follow the order in which the
                // lock was granted.
                order.add((int)j.n);
                user_unlock(c, &lockw, j.handle);
            };
            create(c, &w[i], prios[i]);
            EXPECT_EQ(sv(c, 0x09, w[i].handle), 0u);
            while (kern_thread_state(w[i].handle) != KERN_WAIT_CONDVAR) sv(c, 0x0b, 1000000);
        }
        // The key is 1 while anyone waits on it and goes back to 0 when the last waiter is
        // signalled, as checked at the end. Each signal wakes one thread: priority 35 first, then
        // 40, then 45, which gives 1, 2, 0.
        EXPECT_EQ(__atomic_load_n(&keyw, __ATOMIC_SEQ_CST), 1u);
        for (int i = 0; i < 3; i++) EXPECT_EQ(sv(c, 0x1d, (uint64_t)&keyw, 1), 0u);
        for (Job& j : w) {
            EXPECT_EQ(wait_handles(c, &j.handle, 1, -1), 0u);
            sv(c, 0x16, j.handle);
            EXPECT_EQ(j.r, 0u);
            EXPECT_EQ(j.a, 1u);   // woken owning the lock
        }
        EXPECT_EQ(order.get(), (std::vector<int>{1, 2, 0}));
        EXPECT_EQ(keyw, 0u);
        EXPECT_EQ(lockw, 0u);
    });
}

TEST(kernel_sync, the_key_is_set_before_the_lock_is_released) {
    static uint32_t lockw, keyw;
    static int seen;
    struct {
        int old;
        int64_t timeout;
        int seen;
        uint32_t result;
    } cases[] = {
        {0, 10000000000, 1, KERN_OK},
        {1, 50000000, 0, KERN_TIMED_OUT},   // the lost wake-up of the other order
    };
    for (auto& k : cases) {
        lockw = keyw = 0;
        seen = -1;
        kern_test_cv_old_order = k.old;
        // A signaller that runs between the release of the lock and the sleep.
        kern_test_cv_hook = [] {
            // Acts like another thread that takes the lock the moment it is free and looks at the
            // key. If the kernel set the key first, it reads 1 here; in the old order it still
            // reads 0. The hook then removes itself, so it runs once per case.
            uint32_t free = 0;
            if (__atomic_compare_exchange_n(&lockw, &free, 0x7777, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
                seen = (int)__atomic_load_n(&keyw, __ATOMIC_SEQ_CST);
                __atomic_store_n(&lockw, 0u, __ATOMIC_SEQ_CST);
            }
            kern_test_cv_hook = nullptr;
        };
        Job w;
        w.x = (uint64_t)k.timeout;
        w.body = [](Cpu* c, Job& j) {
            user_lock(c, &lockw, j.handle);
            j.r = sv(c, 0x1c, (uint64_t)&lockw, (uint64_t)&keyw, j.handle, j.x);
            // Only a successful wait returns with the lock; after the time-out there is nothing to
            // unlock.
            if (j.r == 0) user_unlock(c, &lockw, j.handle);
        };
        uint32_t h = spawn(&w);
        // Both states count, because the waiter with the short timeout may have ended before the
        // test looks.
        EXPECT_TRUE(wait_until([&] {
            uint32_t s = kern_thread_state(h);
            return s == KERN_WAIT_CONDVAR || s == KERN_THREAD_ENDED;
        }));
        // A real signaller skips the call when the key reads 0, and so does the test. That makes
        // the old order run into its 50 ms timeout, while in the new order the signal arrives well
        // within 10 seconds.
        if (seen != 0) {
            EXPECT_EQ(sv(host_cpu(), 0x1d, (uint64_t)&keyw, 1), 0u);
        }
        join(h);
        // These test settings belong to the whole process and would change the condition waits of
        // later tests.
        kern_test_cv_old_order = 0;
        kern_test_cv_hook = nullptr;
        EXPECT_EQ(seen, k.seen) << "old order " << k.old;
        EXPECT_EQ(w.r, k.result) << "old order " << k.old;
    }
}

TEST(kernel_sync, the_address_arbiter_compares_changes_and_wakes) {
    static int32_t word;
    auto waiter = [](Job& j, int type, int value, int prio) {
        j.a = (uint64_t)type;
        j.b = (uint64_t)(int64_t)value;
        j.body = [](Cpu* c, Job& j) { j.r = sv(c, 0x34, (uint64_t)&word, j.a, j.b, (uint64_t)-1); };
        uint32_t h = spawn(&j, prio);
        // Returns once the thread is really waiting, so the signal that follows cannot arrive too
        // early.
        await_state(h, KERN_WAIT_ADDRESS);
        return h;
    };
    on_guest([](Cpu* c, Job&) {
        // Type 0 waits while the word is below the value, type 1 does the same but decrements the
        // word first when it is, and type 2 waits while they are equal. With word 4, type 1 and
        // value 5 the word becomes 3 and the zero timeout ends the wait at once. A failed
        // comparison returns immediately, even with timeout -1.
        struct {
            int32_t word;
            uint32_t type;
            int32_t value;
            int64_t timeout;
            uint32_t want;
            int32_t after;
        } waits[] = {
            {0, 0, 0, -1, KERN_BAD_STATE, 0},    // 0 is not below 0
            {0, 0, 1, 0, KERN_TIMED_OUT, 0},
            {4, 1, 5, 0, KERN_TIMED_OUT, 3},     // decrements, then would wait
            {5, 1, 5, -1, KERN_BAD_STATE, 5},
            {5, 2, 6, -1, KERN_BAD_STATE, 5},
            {5, 2, 5, 5000000, KERN_TIMED_OUT, 5},
            {0, 3, 0, 0, KERN_BAD_ENUM, 0},
        };
        for (auto& k : waits) {
            word = k.word;
            EXPECT_EQ(sv(c, 0x34, (uint64_t)&word, k.type, (uint64_t)(int64_t)k.value, (uint64_t)k.timeout), k.want)
                << "wait type " << k.type << " word " << k.word << " value " << k.value;
            EXPECT_EQ(word, k.after);
        }
        word = 0;
        EXPECT_EQ(sv(c, 0x35, (uint64_t)&word, 3, 0, 0), KERN_BAD_ENUM);
    });
    // Type 2 adjusts the word by the number of waiters. With word 5 and count 1, two waiters leave
    // 5, one waiter gives 4 and none gives 6. A count of 0 or below wakes everyone. When the word
    // is not the expected value, nobody is woken and the word stays.
    struct {
        int32_t word;
        uint32_t type;
        int32_t value, count;
        int waiters;
        uint32_t want;
        int32_t after;
        int woken;
    } signals[] = {
        {5, 2, 5, 1, 2, KERN_OK, 5, 1},   // more waiters than the count: the value stays
        {5, 2, 5, 1, 1, KERN_OK, 4, 1},
        {5, 2, 5, 1, 0, KERN_OK, 6, 0},
        {5, 2, 5, 0, 0, KERN_OK, 6, 0},
        {5, 2, 5, -1, 1, KERN_OK, 4, 1},
        {6, 2, 5, 1, 1, KERN_BAD_STATE, 6, 0},
        {-1, 1, 0, 1, 1, KERN_BAD_STATE, -1, 0},
        {-1, 1, -1, 1, 1, KERN_OK, 0, 1},
        {0, 0, 0, 0, 2, KERN_OK, 0, 2},
    };
    for (auto& k : signals) {
        SCOPED_TRACE(testing::Message() << "signal type " << k.type << " word " << k.word << " value " << k.value
                                        << " count " << k.count << " waiters " << k.waiters);
        word = k.word;
        Job w[2];
        uint32_t hs[2];
        // The second waiter is the better one: it is the one woken first.
        for (int i = 0; i < k.waiters; i++) hs[i] = waiter(w[i], 2, k.word, 40 - 10 * i);
        Job s;
        s.body = [&k](Cpu* c, Job& j) {
            j.r = sv(c, 0x35, (uint64_t)&word, k.type, (uint64_t)(int64_t)k.value, (uint64_t)(int64_t)k.count);
        };
        join(spawn(&s));
        EXPECT_EQ(s.r, k.want);
        EXPECT_EQ(word, k.after);
        // Goes from the better waiter down. The first k.woken must have ended; the others must
        // still be waiting, which is certain to be settled because the signaller has been joined.
        for (int i = k.waiters - 1, woken = 0; i >= 0; i--, woken++)
            if (woken < k.woken) {
                join(hs[i]);
                EXPECT_EQ(w[i].r, 0u);
            } else {
                EXPECT_EQ(kern_thread_state(hs[i]), (uint32_t)KERN_WAIT_ADDRESS);
            }
        Job rest;
        rest.body = [](Cpu* c, Job&) { sv(c, 0x35, (uint64_t)&word, 0, 0, 0); };
        join(spawn(&rest));
        // Those left over are the lowest indexes: with two waiters and one woken, hs[1] was joined
        // above and hs[0] remains. They must end before their Jobs go out of scope at the end of
        // the pass.
        for (int i = 0; i < k.waiters - k.woken; i++) join(hs[i]);
    }
}

// One signal to every waiter wakes each of a crowd larger than the waits a single call usually ends.
TEST(kernel_sync, one_signal_wakes_every_waiter_of_a_crowd) {
    static int32_t word;
    constexpr int kWaiters = 40;
    word = 7;
    Job w[kWaiters];
    uint32_t hs[kWaiters];
    for (int i = 0; i < kWaiters; i++) {
        // Preset to a failing value, so that a 0 at the end can only come from the completed wait.
        w[i].r = 1;
        w[i].body = [](Cpu* c, Job& j) { j.r = sv(c, 0x34, (uint64_t)&word, 2, 7, (uint64_t)-1); };
        hs[i] = spawn(&w[i], 40 + i % 8);
    }
    // All 40 must be asleep first; a thread arriving after the single signal would wait for ever.
    for (uint32_t h : hs) await_state(h, KERN_WAIT_ADDRESS);
    Job s;
    s.body = [](Cpu* c, Job& j) { j.r = sv(c, 0x35, (uint64_t)&word, 0, 0, (uint64_t)-1); };
    join(spawn(&s));
    EXPECT_EQ(s.r, 0u);
    for (int i = 0; i < kWaiters; i++) {
        join(hs[i]);
        EXPECT_EQ(w[i].r, 0u) << "waiter " << i;
    }
}

TEST(kernel_sync, events_stay_signalled_until_cleared_or_reset) {
    on_guest([](Cpu* c, Job&) {
        ASSERT_EQ(sv(c, 0x45), 0u);
        uint32_t w = (uint32_t)c->x[1], r = (uint32_t)c->x[2];
        uint32_t self = KERN_SELF;
        // The rows run in order on one event, and each depends on the state the previous one left.
        // Call 0x11 signals, 0x12 clears whether signalled or not, 0x17 clears but fails if there
        // was no signal, and 0x18 polls. The handle is held by pointer because the wait needs a
        // list.
        struct {
            uint32_t call;
            uint32_t* h;
            uint32_t want;
        } steps[] = {
            {0x17, &r, KERN_BAD_STATE},   // reset of an unsignalled event
            {0x11, &r, KERN_BAD_HANDLE},  // the readable end cannot signal
            {0x17, &w, KERN_BAD_HANDLE},
            {0x17, &self, KERN_BAD_STATE},
            {0x11, &w, KERN_OK},
            {0x18, &r, KERN_OK},
            {0x18, &r, KERN_OK},
            {0x12, &r, KERN_OK},
            {0x18, &r, KERN_TIMED_OUT},
            {0x11, &w, KERN_OK},
            {0x17, &r, KERN_OK},
            {0x17, &r, KERN_BAD_STATE},
            {0x11, &w, KERN_OK},
            {0x12, &w, KERN_OK},          // either end clears
            {0x18, &r, KERN_TIMED_OUT},
        };
        for (auto& s : steps) {
            uint32_t got = s.call == 0x18 ? wait_handles(c, s.h, 1, 0) : sv(c, s.call, *s.h);
            EXPECT_EQ(got, s.want) << std::hex << "svc " << s.call << " on " << *s.h;
        }
        // A host-side event, signalled from host code.
        uint32_t hw = kern_event_new(), hr = kern_event_readable(hw);
        EXPECT_EQ(wait_handles(c, &hr, 1, 0), KERN_TIMED_OUT);
        kern_event_signal(hw);
        EXPECT_EQ(wait_handles(c, &hr, 1, 0), KERN_OK);
        for (uint32_t h : {hr, hw, r, w}) EXPECT_EQ(sv(c, 0x16, h), 0u);
        EXPECT_EQ(sv(c, 0x16, r), KERN_BAD_HANDLE);
    });
    // A waiter is woken by the signal.
    uint32_t w = kern_event_new();
    static uint32_t r;
    r = kern_event_readable(w);
    Job j;
    j.body = [](Cpu* c, Job& j) {
        j.r = wait_handles(c, &r, 1, -1);
        j.idx = (uint32_t)c->x[1];
    };
    uint32_t h = spawn(&j);
    await_state(h, KERN_WAIT_SYNC);
    kern_event_signal(w);
    join(h);
    EXPECT_EQ(j.r, 0u);
    EXPECT_EQ(j.idx, 0u);
    kern_handle_close(r);
    kern_handle_close(w);
}

TEST(kernel_sync, host_misuse_and_a_full_table_stop_the_program) {
    int obj;
    EXPECT_FATAL(kern_handle_new(O_EVENT_W, &obj), "kern_handle_new: kind 3");
    EXPECT_FATAL(kern_handle_close(0x1FFF), "kern_handle_close\\(0x1fff\\): bad handle");
    EXPECT_FATAL(kern_event_readable(kern_event_readable(kern_event_new())), "is not a writable event handle");
    EXPECT_FATAL(kern_event_signal(kern_event_readable(kern_event_new())),
                 "kern_event_signal: 0x[0-9a-f]+ is not a writable event handle");
    // Fills the table until the kernel stops the process. The endless loop runs in the death
    // test's child, so the handles of this process are not used up.
    EXPECT_FATAL(
        for (;;) kern_event_new(), "kernel: handle table full \\(4096 handles\\)");
}

// ---------------------------------------------------------------------------------------------
// Fibers and system events

struct FiberSet {
    uint8_t obj[2][256];
    uint64_t stack;
    // Both fibers get this one stack. The fiber bodies here store nothing through c->sp, so they
    // do not disturb each other.
    FiberSet() { stack = mem_kernel_alloc(0x10000, 16); }
    uint64_t addr(int i) const { return (uint64_t)obj[i]; }
    // Arguments are the fiber object, the entry, its argument, the stack's base and size, and a
    // final 0. With kCall as entry and a Job as argument, each fiber runs the Job's body.
    void init(Cpu* c, int i, Job* j) { rt_call(c, a_fib_init, 6, addr(i), kCall, (uint64_t)j, stack, 0x10000ull, 0ull); }
};

TEST(kernel_fiber, two_fibers_ping_pong_and_the_thread_context_survives) {
    EXPECT_EQ(hostfn_override("_ZN2nn2os13SwitchToFiberEPNS0_9FiberTypeE"), kern_fiber_switch);
    EXPECT_EQ(hostfn_override("_ZN2nn2os15InitializeFiberEPNS0_9FiberTypeEPFS2_PvES3_S3_mi"), kern_fiber_initialize);
    on_guest([](Cpu* c, Job&) {
        static FiberSet fs;
        static int switches, runs[2], turns, bad, last;
        static uint64_t tpidr;
        switches = runs[0] = runs[1] = turns = bad = 0;
        tpidr = c->tpidr;
        Job j[2];
        for (int i = 0; i < 2; i++) {
            j[i].n = (uint64_t)i;
            j[i].body = [](Cpu* c, Job& j) {
                int id = (int)j.n;
                // Each pass counts once and switches away, so fiber 0 makes the odd counts and
                // fiber 1 the even ones, 500 each. At 1000 fiber 1 switches to fiber 0, which
                // leaves its loop and returns to the thread. Fiber 1 stays suspended inside its
                // switch until it is finalized.
                while (switches < 1000) {
                    switches++;
                    runs[id]++;
                    // The values differ on every pass and between the fibers, so registers that
                    // leak from one fiber to the other cannot match by chance.
                    for (int r = 19; r <= 28; r++) c->x[r] = (uint64_t)switches * 1000 + r;
                    uint64_t mine = c->x[19];
                    last = id;
                    rt_call(c, a_fib_switch, 1, fs.addr(1 - id));
                    // The other fiber writes its own id just before it switches back. Any other
                    // value means that something else ran, or that the switch returned without
                    // running the other fiber.
                    if (last != 1 - id) turns++;
                    if (c->x[19] != mine || c->tpidr != tpidr || c->thread != kern_self()) bad++;
                    if (rt_call(c, a_fib_cur, 0) != fs.addr(id)) bad++;
                }
                c->x[0] = 0;   // back to the thread
            };
            fs.init(c, i, &j[i]);
        }
        // x19 to x28 and v8 to v15 are filled with distinct values, so that a missing or exchanged
        // register shows in the comparison with the saved copy. The fibers overwrite the same
        // general registers meanwhile.
        for (int r = 19; r <= 28; r++) c->x[r] = 0xF3D601DAFEEE2C0Cull + r;
        for (int v = 8; v < 16; v++) c->v[v] = ((unsigned __int128)65176 << 64) | (677203u + v);
        Cpu saved = *c;
        rt_call(c, a_fib_switch, 1, fs.addr(0));
        EXPECT_EQ(switches, 1000);
        EXPECT_EQ(runs[0], 500);
        EXPECT_EQ(runs[1], 500);
        EXPECT_EQ(turns, 0);
        EXPECT_EQ(bad, 0);
        EXPECT_EQ(memcmp(&c->x[19], &saved.x[19], 10 * 8), 0);
        EXPECT_EQ(memcmp(&c->v[8], &saved.v[8], 8 * 16), 0);
        EXPECT_EQ(c->sp, saved.sp);
        EXPECT_EQ(c->tpidr, saved.tpidr);
        EXPECT_EQ(c->tpidrro, saved.tpidrro);
        EXPECT_EQ(rt_call(c, a_fib_cur, 0), 0u);
        rt_call(c, a_fib_fin, 1, fs.addr(0));
        rt_call(c, a_fib_fin, 1, fs.addr(1));
    });
}

TEST(kernel_fiber, a_returning_fiber_continues_where_its_result_says) {
    on_guest([](Cpu* c, Job&) {
        static FiberSet fs;
        static Order order;
        order = Order();
        Job first, second, again;
        first.body = [](Cpu* c, Job&) {
            order.add(1);
            // A finishing fiber's x0 names the fiber to go on with, and 0 means the thread that
            // switched in. So the first switch runs both fibers before the thread adds its 0,
            // giving 1, 2, 0.
            c->x[0] = fs.addr(1);   // continue with the other fiber
        };
        second.body = [](Cpu* c, Job&) {
            order.add(2);
            c->x[0] = 0;
        };
        again.body = [](Cpu* c, Job&) {
            order.add(3);
            c->x[0] = 0;
        };
        fs.init(c, 0, &first);
        fs.init(c, 1, &second);
        rt_call(c, a_fib_switch, 1, fs.addr(0));
        order.add(0);
        // A finished fiber initialised again runs from its entry.
        fs.init(c, 0, &again);
        rt_call(c, a_fib_switch, 1, fs.addr(0));
        order.add(0);
        EXPECT_EQ(order.get(), (std::vector<int>{1, 2, 0, 3, 0}));
        rt_call(c, a_fib_fin, 1, fs.addr(0));
        rt_call(c, a_fib_fin, 1, fs.addr(1));
    });
}

TEST(kernel_fiber, exit_thread_inside_a_fiber_ends_the_thread) {
    static FiberSet fs;
    Job t, f;
    f.body = [](Cpu* c, Job& j) {
        j.a = 3;
        rt_svc(c, 0x0a, 0);
        j.b = 4;
    };
    // Handed over through the Job because the body captures nothing.
    t.x = (uint64_t)&f;
    t.body = [](Cpu* c, Job& j) {
        fs.init(c, 0, (Job*)j.x);
        rt_call(c, a_fib_switch, 1, fs.addr(0));
        j.b = 5;
    };
    join(spawn(&t));
    EXPECT_EQ(f.a, 3u);
    EXPECT_EQ(f.b, 0u);
    EXPECT_EQ(t.b, 0u);
    // Its fiber no longer counts as running.
    Cpu* c = host_cpu();
    c->x[0] = fs.addr(0);
    kern_fiber_finalize(c);
}

TEST(kernel_fiber, a_fiber_left_on_one_thread_resumes_on_another) {
    static FiberSet fs;
    static Order order;
    order = Order();
    // The fiber switches by calling the override directly: its frames hold no host-call record
    // of the first thread.
    Job f;
    f.body = [](Cpu* c, Job&) {
        sv(c, 0x25, 0, KERN_SELF);
        order.add((int)c->x[1]);
        // With x0 = 0 the switch leaves the fiber and goes back to the thread. Thread A then ends
        // while the fiber is suspended at this point, and thread B later resumes it after the
        // call.
        c->x[0] = 0;
        kern_fiber_switch(c);
        sv(c, 0x25, 0, KERN_SELF);
        order.add((int)c->x[1]);
        c->x[0] = 0;
    };
    Job a, b;
    a.body = [&f](Cpu* c, Job&) {
        fs.init(c, 0, &f);
        c->x[0] = fs.addr(0);
        kern_fiber_switch(c);
    };
    b.body = [](Cpu* c, Job&) {
        c->x[0] = fs.addr(0);
        kern_fiber_switch(c);
        order.add(-1);
    };
    uint32_t ha = spawn(&a);
    // The first thread must be completely gone before the second starts, so that the fiber really
    // is resumed by another thread.
    join(ha);
    uint32_t hb = spawn(&b);
    Cpu* hc = host_cpu();
    // The id is read through the handle, so this has to happen before the join closes it. It works
    // even if the thread has already ended.
    sv(hc, 0x25, 0, hb);
    uint64_t idb = hc->x[1];
    join(hb);
    std::vector<int> got = order.get();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_NE(got[0], got[1]);
    EXPECT_EQ(got[1], (int)idb);
    EXPECT_EQ(got[2], -1);
    hc->x[0] = fs.addr(0);
    kern_fiber_finalize(hc);
}

TEST(kernel_fiber, fiber_misuse_stops_the_program) {
    static FiberSet fs;
    EXPECT_FATAL(
        {
            Cpu* c = host_cpu();
            c->x[0] = fs.addr(0);
            kern_fiber_switch(c);
        },
        "SwitchToFiber on a host thread");
    EXPECT_FATAL(on_guest([](Cpu* c, Job&) { rt_call(c, a_fib_switch, 1, fs.addr(0)); }),
                 "SwitchToFiber\\(0x[0-9a-f]+\\): not an initialized fiber");
    EXPECT_FATAL(
        {
            Cpu* c = host_cpu();
            c->x[0] = fs.addr(1);
            kern_fiber_finalize(c);
        },
        "FinalizeFiber\\(0x[0-9a-f]+\\): not an initialized fiber");
    EXPECT_FATAL(on_guest([](Cpu* c, Job&) {
                     // The fiber finishes on the first switch; the second one without a new
                     // initialisation must be refused. Compare the test above, where initialising
                     // again makes it usable.
                     Job done;
                     done.body = [](Cpu* c, Job&) { c->x[0] = 0; };
                     fs.init(c, 0, &done);
                     rt_call(c, a_fib_switch, 1, fs.addr(0));
                     rt_call(c, a_fib_switch, 1, fs.addr(0));
                 }),
                 "SwitchToFiber\\(0x[0-9a-f]+\\): the fiber has finished");
    // A fiber that runs on one thread cannot be entered from another.
    EXPECT_FATAL(
        {
            static Job spin;
            spin.body = [](Cpu*, Job& j) {
                // The other thread tries to enter only after this is set, so it meets a fiber that
                // is running rather than one not yet initialised.
                st(&j.in, 1);
                for (;;) plat_yield();
            };
            Job a;
            a.body = [](Cpu* c, Job&) {
                fs.init(c, 0, &spin);
                rt_call(c, a_fib_switch, 1, fs.addr(0));
            };
            spawn(&a);
            wait_until([] { return ld(&spin.in) == 1; });
            on_guest([](Cpu* c, Job&) { rt_call(c, a_fib_switch, 1, fs.addr(0)); });
        },
        "SwitchToFiber\\(0x[0-9a-f]+\\): the fiber is running");
    EXPECT_FATAL(
        {
            static uint8_t objs[1025];
            Cpu* c = host_cpu();
            for (int i = 0; i < 1025; i++) {
                // Distinct addresses are enough for the test, since none of these fibers is ever
                // entered. The first 1024 fill the table and the last one stops the program.
                c->x[0] = (uint64_t)&objs[i];
                c->x[1] = kCall;
                c->x[3] = fs.stack;
                c->x[4] = 0x10000;
                kern_fiber_initialize(c);
            }
        },
        "kernel: more than 1024 fibers");
}

TEST(kernel_fiber, system_events_bind_on_a_guest_thread_and_signal_from_anywhere) {
    kern_test_system_event_fns(a_se_create, a_se_writable);
    // Bound events stay known for the life of the process: every run takes new objects.
    static SdkEvent *ev, *late, *unbound;
    ev = new SdkEvent();
    late = new SdkEvent();
    unbound = new SdkEvent();
    Job j;
    j.body = [](Cpu* c, Job& j) {
        kern_bind_system_event(c, (uint64_t)ev, 0);
        kern_bind_system_event(c, (uint64_t)ev, 0);   // known already
        j.r = wait_handles(c, &ev->r, 1, -1);
    };
    uint32_t h = spawn(&j);
    // The event was bound on the guest thread, which lets the host thread signal it. The test
    // waits until the thread sleeps, so the signal has to wake it.
    await_state(h, KERN_WAIT_SYNC);
    kern_signal_system_event((uint64_t)ev);   // from this host thread
    join(h);
    EXPECT_EQ(j.r, 0u);
    // Binding twice must not create a second pair of handles.
    EXPECT_EQ(ev->creates, 1);
    // Signalled first on a guest thread, an unknown event is bound there (manual clearing).
    on_guest([](Cpu* c, Job&) {
        kern_signal_system_event((uint64_t)late);
        // Polling twice succeeds because the event is not cleared by a wait.
        EXPECT_EQ(wait_handles(c, &late->r, 1, 0), 0u);
        EXPECT_EQ(wait_handles(c, &late->r, 1, 0), 0u);
    });
    EXPECT_EQ(late->creates, 1);
    EXPECT_FATAL(kern_signal_system_event((uint64_t)unbound),
                 "kern_bind_system_event\\(0x[0-9a-f]+\\) on a host thread");
    EXPECT_FATAL(
        {
            kern_test_system_event_fns(0, 0);
            on_guest([](Cpu* c, Job&) { kern_bind_system_event(c, (uint64_t)unbound, 1); });
        },
        "the SDK's system event functions are not loaded");
}

// ---------------------------------------------------------------------------------------------
// Supervisor-call entry

TEST(svc, calls_nothing_serves_stop_naming_the_call) {
    struct {
        uint32_t number;
        const char* msg;
    } cases[] = {
        {0x13, "svc #0x13 MapSharedMemory is not implemented"},
        {0x24, "svc #0x24 unknown is not implemented"},
        {0x2a, "svc #0x2a FlushEntireDataCache is not implemented"},
        {0x72, "svc #0x72 ConnectToPort is not implemented"},
    };
    for (auto& k : cases) EXPECT_FATAL(sv(host_cpu(), k.number, 0x11, 0x22), k.msg);
    EXPECT_FATAL(sv(host_cpu(), 0x29, 0, 9, 0x1003, 5), "GetInfo id 9 \\(handle 0x1003, sub id 0x5\\)");
    // Reason 0 stops the program, while the log test below passes a reason with the top bit set
    // and gets control back.
    EXPECT_FATAL(sv(host_cpu(), 0x26, 0, 0, 0), "Break \\(the SDK aborted\\)");
    // One byte above the limit; the log test below passes exactly 65536 bytes, which is accepted.
    EXPECT_FATAL(sv(host_cpu(), 0x27, 0, 65537), "debug string longer than 64 KiB");
    EXPECT_FATAL(sv(host_cpu(), 0x27, 0, 16), "debug string in unreadable memory");
    EXPECT_FATAL(rt_udf(host_cpu(), 0x7000000200), "undefined instruction at 0x7000000200");
    EXPECT_FATAL(rt_brk(host_cpu(), 0x3e8, 0x7000000200), "brk #0x3e8 at 0x7000000200");
}

TEST(svc, get_info_answers_from_the_table_and_guest_memory) {
    Cpu* c = host_cpu();
    const RtGuestLayout* L = mem_layout();
    struct {
        uint32_t id;
        uint64_t want;
    } cases[] = {
        {0, 7}, {1, 0x0FFFFFFFF0000000ull}, {8, 0}, {10, 0}, {18, rt_title_id}, {23, 1},
        {14, L->stack.base}, {2, L->alias.base},
    };
    for (auto& k : cases) {
        EXPECT_EQ(sv(c, 0x29, 0, k.id), 0u) << k.id;
        EXPECT_EQ(c->x[1], k.want) << k.id;
    }
    EXPECT_EQ(rt_title_id, 0x0100D2F6A8E71000ull);
    // Id 11 must give a new value each time, whereas id 20 must keep giving the same page, aligned
    // to 4096 and inside the kernel region.
    sv(c, 0x29, 0, 11);
    uint64_t r1 = c->x[1];
    sv(c, 0x29, 0, 11);
    EXPECT_NE(c->x[1], r1);
    sv(c, 0x29, 0, 20);
    uint64_t page = c->x[1];
    sv(c, 0x29, 0, 20);
    EXPECT_EQ(c->x[1], page);
    EXPECT_EQ(page % 4096, 0u);
    EXPECT_GE(page, L->kernel.base);
    EXPECT_LT(page, L->kernel.base + L->kernel.size);
}

TEST(svc, break_notifications_and_debug_strings_go_to_the_log) {
    Cpu* c = host_cpu();
    uint32_t word = 42;
    testing::internal::CaptureStderr();
    EXPECT_EQ(sv(c, 0x26, 0x80000000, (uint64_t)&word, 4), 0u);
    // Passes 9 of the text's 13 characters, so the log must contain "guest say" without the
    // following s.
    EXPECT_EQ(sv(c, 0x27, (uint64_t)"guest says hi", 9), 0u);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("guest Break reason 0x80000000 result 0x2a at "), std::string::npos) << err;
    EXPECT_NE(err.find("guest say"), std::string::npos);
    EXPECT_EQ(err.find("guest says"), std::string::npos);   // the length, no more
    static char big[65536];
    memset(big, 'x', sizeof big);
    testing::internal::CaptureStderr();
    EXPECT_EQ(sv(c, 0x27, (uint64_t)big, sizeof big), 0u);
    // The size has to match exactly: nothing is cut off, and no prefix or newline is added.
    EXPECT_EQ(testing::internal::GetCapturedStderr().size(), sizeof big);
}

TEST(svc, exit_process_reaches_the_test_hook_once) {
    static int calls, code;
    calls = 0;
    // Preset to something other than 0, so that the check below proves the hook received the code.
    code = 99;
    svc_test_exit_hook = [](int c) {
        calls++;
        code = c;
    };
    // With the hook in place the call returns here instead of ending the test process. The hook is
    // removed right after it, before any later test can run into it.
    sv(host_cpu(), 0x07);
    svc_test_exit_hook = nullptr;
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(code, 0);
}

TEST(svc, memory_calls_reach_guest_memory) {
    Cpu* c = host_cpu();
    const RtGuestLayout* L = mem_layout();
    ASSERT_EQ(sv(c, 0x01, 0, 0x400000), 0u);
    EXPECT_EQ(c->x[1], L->heap.base);
    RtMemoryInfo m = {};
    // Asks about an address inside the heap, and the answer describes the whole region: its base
    // and all 0x400000 bytes.
    EXPECT_EQ(sv(c, 0x06, (uint64_t)&m, 0, L->heap.base + 0x1000), 0u);
    EXPECT_EQ(c->x[1], 0u);
    EXPECT_EQ(m.base, L->heap.base);
    EXPECT_EQ(m.size, 0x400000u);
    EXPECT_EQ(m.state, (uint32_t)ST_NORMAL);
    EXPECT_EQ(m.perm, (uint32_t)PERM_RW);
    EXPECT_EQ(sv(c, 0x01, 0, 0x123), (uint32_t)MEM_BAD_STATE);
    // Sets the heap back to nothing, so later tests do not find it mapped.
    EXPECT_EQ(sv(c, 0x01, 0, 0), 0u);
}

TEST(svc, ticks_run_at_the_guest_counter_rate) {
    // Each tick reading is bracketed by two clock readings. The time between the tick readings is
    // therefore at least n1 - n0b and at most n1b - n0, however long the thread is held up in
    // between.
    uint64_t n0 = kern_now_ns(), k0 = rt_ticks(), n0b = kern_now_ns();
    plat_sleep_ms(50);
    uint64_t n1 = kern_now_ns(), k1 = rt_ticks(), n1b = kern_now_ns();
    // 0.0192 ticks per nanosecond is 19.2 MHz, so the 50 ms pause is about 960000 ticks. The
    // checks allow a further 0.1 percent on each side.
    double lo = (double)(n1 - n0b) * 0.0192, hi = (double)(n1b - n0) * 0.0192;
    EXPECT_GE((double)(k1 - k0), lo * 0.999);
    EXPECT_LE((double)(k1 - k0), hi * 1.001);
}

TEST(svc, statistics_count_calls_and_threads) {
    RtStats s0 = rt_stats();
    on_guest([](Cpu* c, Job&) {
        for (int i = 0; i < 5; i++) sv(c, 0x25, 0, KERN_SELF);
    });
    RtStats s1;
    rt_stats(&s1);
    // CreateThread, StartThread, the five calls, ExitThread and CloseHandle.
    EXPECT_EQ(s1.svcs - s0.svcs, 9u);
    EXPECT_EQ(s1.threads - s0.threads, 1u);
    EXPECT_GE(s1.host_calls, s0.host_calls);
}

}  // namespace
