// --probe-kernel: the kernel's threads, lock hand-off, condition variables, address arbiter,
// events, virtual cores, fibers and exit paths, and the platform layer's thread primitives. The
// tests run on the guest main thread and drive the kernel through rt_svc; their worker threads
// are ordinary guest threads whose bodies are host functions in the host-function window.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/core/cfg.h"
#include "runtime/core/hostfn.h"
#include "runtime/kernel/kernel.h"
#include "runtime/loader/loader.h"
#include "runtime/core/memory.h"
#include "platform/plat.h"
#include "runtime/core/probe.h"
#include "runtime/core/rt.h"
#include "runtime/kernel/svc.h"

namespace {

constexpr char kTickSym[] = "_ZN2nn2os13GetSystemTickEv";
// Bit 30 of the lock word. The remaining bits hold the owner's tag, so comparisons with a tag mask
// this bit off first.
constexpr uint32_t kWaiters = 0x40000000u;
constexpr int64_t kForever = -1;
constexpr uint64_t kMs = 1000000;
constexpr uint64_t kStack = 0x10000;
// Generous bounds on the probe's own waits, so that a loaded machine cannot fail them.
constexpr uint64_t kStateWaitNs = 30000000000ull;
constexpr uint64_t kJoinNs = 60000000000ull;

ProbeTally tally;

// Takes the failure count saved when a test began, so the printed word covers that test's checks
// and not earlier failures.
const char* verdict(int before) { return tally.failures == before ? "ok" : "FAIL"; }

double ms_since(uint64_t t0) { return (double)(kern_now_ns() - t0) / 1e6; }

// Guest addresses of the worker bodies and the fiber overrides.
uint64_t a_lock_waiter, a_cv_waiter, a_cv_order_waiter, a_arb_waiter, a_event_waiter, a_core_worker, a_exit_entry,
    a_exit_nested, a_fiber_fn, a_fiber_exit_thread, a_fiber_exit_fn, a_tick_worker;
uint64_t a_fib_init, a_fib_fin, a_fib_switch, a_fib_cur;
// Guest address of main's PLT stub for GetSystemTick, set in probe_kernel before the guest tests
// run.
uint64_t tick_stub;

// ---------------------------------------------------------------------------------------------
// Harness

uint32_t sv(Cpu* c, uint32_t number, uint64_t a0 = 0, uint64_t a1 = 0, uint64_t a2 = 0, uint64_t a3 = 0,
            uint64_t a4 = 0, uint64_t a5 = 0) {
    // Loads x0 to x5, with 0 for arguments not given, and returns the low 32 bits of x0. Further
    // results stay in c->x[1] and up, and must be read before the next sv on the same Cpu
    // overwrites them.
    const uint64_t a[6] = {a0, a1, a2, a3, a4, a5};
    memcpy(c->x, a, sizeof a);
    rt_svc(c, number, 0);
    return (uint32_t)c->x[0];
}

// Leaves the new thread unstarted, so the caller can still fill in its job. The stack argument is
// the top, since stacks grow down. The handle comes back in x1.
uint32_t create(Cpu* c, uint64_t entry, const void* job, int prio = 44) {
    uint64_t stack = mem_kernel_alloc(kStack, 16);
    if (sv(c, 0x08, 0, entry, (uint64_t)job, stack + kStack, (uint64_t)prio, (uint64_t)(int64_t)-2))
        rt_fatal("probe-kernel: CreateThread failed %#llx", (unsigned long long)c->x[0]);
    return (uint32_t)c->x[1];
}

void start(Cpu* c, uint32_t h) { tally.check(!sv(c, 0x09, h), "StartThread %#x", h); }

void sleep_ms(Cpu* c, uint64_t n) { sv(c, 0x0b, n * kMs); }

// Polls every millisecond until the thread is in the state or the time is up; 1 when it got there.
int poll_state(Cpu* c, uint32_t h, uint32_t state) {
    const uint64_t t0 = kern_now_ns();
    while (kern_thread_state(h) != state) {
        // Time is tested before sleeping again, so a thread that never gets there costs about 30 s
        // and not a hang.
        if (kern_now_ns() - t0 > kStateWaitNs) return 0;
        sleep_ms(c, 1);
    }
    return 1;
}

// Counts as one check and goes on after a failure, so a test may continue with the thread in
// another state.
void wait_state(Cpu* c, uint32_t h, uint32_t state) {
    tally.check(poll_state(c, h, state), "thread %#x never reached state %d (now %d)", h, (int)state,
                (int)kern_thread_state(h));
}

// A result of 0 means the handle was signalled; the index of the signalled handle is then in
// c->x[1].
uint32_t wait1(Cpu* c, uint32_t h, int64_t timeout) {
    uint32_t hs[1] = {h};
    return sv(c, 0x18, 0, (uint64_t)hs, 1, (uint64_t)timeout);
}

// Stops the probe rather than failing a check: callers keep job records on their own stack, and
// going on with a live worker would leave it pointing into a dead frame. Also closes the handle,
// so h must not be used afterwards.
void join(Cpu* c, uint32_t h) {
    uint32_t r = wait1(c, h, (int64_t)kJoinNs);
    if (r) rt_fatal("probe-kernel: thread %#x did not end (wait result %#x)", h, r);
    tally.check(!sv(c, 0x16, h), "CloseHandle(thread %#x)", h);
}

[[noreturn]] void exit_thread(Cpu* c) {
    sv(c, 0x0a);
    rt_fatal("probe-kernel: ExitThread returned");
}

// The console's user-mode mutex: the word holds the owner's tag, with kWaiters while others wait.
void user_lock(Cpu* c, uint32_t* lock, uint32_t tag) {
    // A free word (0) is taken directly. Otherwise the waiters bit is set first, so the owner's
    // unlock has to enter the kernel: owner 0x10 becomes 0x40000010. The wait call then gets the
    // owner's tag, the word's address and the caller's own tag.
    for (;;) {
        uint32_t v = 0;
        if (__atomic_compare_exchange_n(lock, &v, tag, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) return;
        // On failure the word changed since it was read (perhaps it was freed), so the loop starts
        // over instead of waiting on a stale owner.
        if (!(v & kWaiters) &&
            !__atomic_compare_exchange_n(lock, &v, v | kWaiters, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
            continue;
        sv(c, 0x1a, v & ~kWaiters, (uint64_t)lock, tag);
        // After a hand-off the word already carries this thread's tag, perhaps with the waiters
        // bit for those still queued. Any other owner means trying again.
        if ((__atomic_load_n(lock, __ATOMIC_ACQUIRE) & ~kWaiters) == tag) return;
    }
}

// The exchange succeeds only if the word is exactly the tag. With the waiters bit set it fails,
// and the kernel is asked to pass the lock on.
void user_unlock(Cpu* c, uint32_t* lock, uint32_t tag) {
    uint32_t v = tag;
    if (!__atomic_compare_exchange_n(lock, &v, 0, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        sv(c, 0x1b, (uint64_t)lock);
}

// Wake order of the lock and condition-variable tests.
int g_order[8];
int g_order_n;

void record(int idx) {
    // The atomic increment gives each caller its own slot. A ninth record is counted but not
    // stored, which still makes order_is fail on the count.
    int n = __atomic_add_fetch(&g_order_n, 1, __ATOMIC_SEQ_CST);
    if (n >= 1 && n <= 8) __atomic_store_n(&g_order[n - 1], idx, __ATOMIC_RELEASE);
}

// Writes the recorded order to text even when it differs from want, so the failing order can be
// printed. True needs the same count and the same values.
bool order_is(const int* want, int n, char (&text)[64]) {
    int got = __atomic_load_n(&g_order_n, __ATOMIC_ACQUIRE);
    size_t k = 0;
    text[0] = 0;
    bool same = got == n;
    for (int i = 0; i < got && i < 8; i++) {
        int v = __atomic_load_n(&g_order[i], __ATOMIC_ACQUIRE);
        int w = snprintf(text + k, sizeof text - k, "%s%d", i ? " " : "", v);
        // snprintf returns the length it wanted, which may exceed the room left, so k is capped at
        // 63 to keep the next write inside the buffer.
        if (w > 0) k = std::min(sizeof text - 1, k + (size_t)w);
        if (i >= n || v != want[i]) same = false;
    }
    return same;
}

// ---------------------------------------------------------------------------------------------
// Platform layer

PlatMutex g_pm;
PlatCond g_pc;
// Steps of the hand-shake, guarded by g_pm: the worker sets 1 (its argument), the test answers
// with 2, and the worker ends with 3.
int g_pv;

void plat_worker(void* arg) {
    plat_mutex_lock(&g_pm);
    g_pv = (int)(intptr_t)arg;
    plat_cond_broadcast(&g_pc);
    while (g_pv != 2) plat_cond_wait(&g_pc, &g_pm);
    g_pv = 3;
    plat_mutex_unlock(&g_pm);
}

void test_platform() {
    PlatThread* t = plat_thread_new(plat_worker, (void*)(intptr_t)1, "probe-kernel plat");
    if (tally.check(t != nullptr, "plat_thread_new")) {
        plat_mutex_lock(&g_pm);
        // The loop rechecks the value after a wake that came for no change, and gives up when a
        // wait passes 5 s.
        while (g_pv != 1)
            if (!plat_cond_wait_ns(&g_pc, &g_pm, 5000 * kMs)) break;
        tally.check(g_pv == 1, "plat thread did not start (%d)", g_pv);
        g_pv = 2;
        plat_cond_broadcast(&g_pc);
        plat_mutex_unlock(&g_pm);
        plat_thread_join(t);
        // Read without the mutex, since the join has already ordered it after the worker's last
        // write.
        tally.check(g_pv == 3, "plat thread did not finish (%d)", g_pv);
    }

    PlatMutex m = {};
    PlatCond cv = {};
    plat_mutex_lock(&m);
    uint64_t t0 = plat_now_ns();
    // Nothing signals this condition variable, so the wait must report a time-out (0). The lower
    // bound is 1 ms for a 2 ms wait, which leaves room for clock granularity.
    int woken = plat_cond_wait_ns(&cv, &m, 2 * kMs);
    uint64_t took = plat_now_ns() - t0;
    tally.check(!(woken != 0 || took < kMs), "plat_cond_wait_ns timeout");
    plat_mutex_unlock(&m);
    // The wait must have returned holding the mutex, and the unlock must have freed it, for this
    // to succeed.
    const bool locked = plat_mutex_trylock(&m);
    if (locked) plat_mutex_unlock(&m);
    tally.check(locked, "plat_mutex_trylock");

    // The sleep's own lateness: the time this thread stood ready while other work held the CPUs
    // is the machine's load, not the sleep's.
    constexpr int kSamples = 21;
    uint64_t over[kSamples], late[kSamples], waited = 0;
    for (int i = 0; i < kSamples; i++) {
        const uint64_t w = plat_thread_wait_ns(0), s = plat_now_ns();
        plat_sleep_ns(kMs);
        const uint64_t d = plat_now_ns() - s, dw = plat_thread_wait_ns(0) - w;
        tally.check(d >= kMs, "plat_sleep_ns(1 ms) returned after %llu ns", (unsigned long long)d);
        over[i] = d > kMs ? d - kMs : 0;
        // Clamped at 0 because the values are unsigned. A sleep that took 1.4 ms with 0.3 ms spent
        // ready but not running gives 0.4 ms over and 0.1 ms late.
        late[i] = over[i] > dw ? over[i] - dw : 0;
        waited += dw;
    }
    std::sort(over, over + kSamples);
    std::sort(late, late + kSamples);
    printf("  plat_sleep_ns(1 ms) overshoot: median %.3f ms, max %.3f ms; less the %.3f ms spent waiting for a CPU: "
           "median %.3f ms, max %.3f ms\n",
           (double)over[kSamples / 2] / 1e6, (double)over[kSamples - 1] / 1e6, (double)waited / 1e6,
           (double)late[kSamples / 2] / 1e6, (double)late[kSamples - 1] / 1e6);
    // Judges the median, sample 10 of the 21 sorted ones, so a few long outliers don't fail it.
    // The lower bound of 1 ms is checked on each sample instead.
    tally.check(late[kSamples / 2] < kMs / 2, "plat_sleep_ns(1 ms) median overshoot %.3f ms (want < 0.5)",
                (double)late[kSamples / 2] / 1e6);
}

// ---------------------------------------------------------------------------------------------
// Locks and condition variables

struct LockJob {
    uint32_t* lock;
    uint32_t* key;
    // The waiter's own thread handle, used as its owner tag in the lock word. It is known only
    // after the thread is created.
    uint32_t tag;
    // Result of the condition-variable wait; the plain lock test leaves it at 0.
    uint32_t r;
    int idx;
    // 1 if the waiter's tag was in the lock word when its condition-variable wait returned.
    int held;
};

uint32_t g_lockw, g_keyw;
// The key as the hook saw it: 1 or 0, or -1 if the hook never got the lock.
int g_seen_key;
// The order waiter's timeout: long where a signal comes (a busy host may hold the signaller
// back), short in the negative control, which loses its wakeup and ends by it.
uint64_t g_cv_order_timeout;

// Records itself while still holding the lock, so the recorded order is the order in which the
// lock was obtained.
void lock_waiter(Cpu* c) {
    LockJob* j = (LockJob*)c->x[0];
    user_lock(c, j->lock, j->tag);
    record(j->idx);
    user_unlock(c, j->lock, j->tag);
    exit_thread(c);
}

void cv_waiter(Cpu* c) {
    LockJob* j = (LockJob*)c->x[0];
    user_lock(c, j->lock, j->tag);
    // The wait gives up the lock and must return holding it again, which the next line checks
    // before anything else touches the word.
    j->r = sv(c, 0x1c, (uint64_t)j->lock, (uint64_t)j->key, j->tag, (uint64_t)kForever);
    j->held = (__atomic_load_n(j->lock, __ATOMIC_ACQUIRE) & ~kWaiters) == j->tag;
    record(j->idx);
    user_unlock(c, j->lock, j->tag);
    exit_thread(c);
}

void cv_order_waiter(Cpu* c) {
    LockJob* j = (LockJob*)c->x[0];
    user_lock(c, j->lock, j->tag);
    j->r = sv(c, 0x1c, (uint64_t)j->lock, (uint64_t)j->key, j->tag, g_cv_order_timeout);
    // Only a wait that was woken is taken to own the lock again. After a time-out there is nothing
    // to unlock.
    if (j->r == 0) user_unlock(c, j->lock, j->tag);
    exit_thread(c);
}

// A signaller running between the waiter's lock release and its block (a kernel test hook).
void cv_signaller() {
    uint32_t free_word = 0;
    if (__atomic_compare_exchange_n(&g_lockw, &free_word, 0x7777u, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
        g_seen_key = (int)__atomic_load_n(&g_keyw, __ATOMIC_ACQUIRE);
        __atomic_exchange_n(&g_lockw, 0u, __ATOMIC_ACQ_REL);
    }
    kern_test_cv_hook = nullptr;
}

// Starts the waiters one at a time, each registered in its wait before the next starts.
void start_in_order(Cpu* c, uint64_t entry, uint32_t* key, const int* prio, int n, LockJob* jobs, uint32_t* h,
                    uint32_t state) {
    for (int i = 0; i < n; i++) {
        jobs[i] = {&g_lockw, key, 0, 0, i, 0};
        h[i] = create(c, entry, &jobs[i], prio[i]);
        // The tag is the handle, so it is filled in between creating and starting the thread; the
        // worker reads it as soon as it runs.
        jobs[i].tag = h[i];
        start(c, h[i]);
        // Waiting for the blocked state fixes the arrival order, which decides between waiters of
        // equal priority.
        wait_state(c, h[i], state);
    }
}

// The main thread owns the lock by writing its own handle into the word. Lower numbers go first
// and ties go by arrival: the 30s are waiters 1 and 3, then 35 is 4, then the 40s are 0 and 2.
void test_lock(Cpu* c, uint32_t self) {
    static const int prio[5] = {40, 30, 40, 30, 35};
    static const int want[5] = {1, 3, 4, 0, 2};
    g_lockw = self;
    g_order_n = 0;
    LockJob jobs[5];
    uint32_t h[5];
    start_in_order(c, a_lock_waiter, nullptr, prio, 5, jobs, h, KERN_WAIT_LOCK);
    uint32_t w = __atomic_load_n(&g_lockw, __ATOMIC_ACQUIRE);
    tally.check(w == (self | kWaiters), "lock word %#x with 5 waiters", w);
    // One unlock starts the whole chain: each waiter records itself and unlocks, which passes the
    // lock to the next.
    user_unlock(c, &g_lockw, self);
    for (uint32_t x : h) join(c, x);
    char got[64];
    bool ok = order_is(want, 5, got);
    printf("lock handoff: priorities 40 30 40 30 35 registered in order, woken %s (expected 1 3 4 0 2): %s\n", got,
           ok ? "ok" : "FAIL");
    tally.check(ok, "lock handoff order");
    w = __atomic_load_n(&g_lockw, __ATOMIC_ACQUIRE);
    tally.check(!w, "lock word %#x after the last unlock", w);
}

// With priorities 45, 35 and 40 the best waiter is 1, then 2, then 0. As well as the order, each
// wait must return 0 with the lock held.
void test_cv_wake_order(Cpu* c) {
    static const int prio[3] = {45, 35, 40};
    static const int want[3] = {1, 2, 0};
    g_lockw = 0;
    g_keyw = 0;
    g_order_n = 0;
    LockJob jobs[3];
    uint32_t h[3];
    start_in_order(c, a_cv_waiter, &g_keyw, prio, 3, jobs, h, KERN_WAIT_CONDVAR);
    uint32_t key = __atomic_load_n(&g_keyw, __ATOMIC_ACQUIRE);
    // The key is 1 whenever someone waits, not a count of waiters, and must be 0 again after the
    // last one is woken.
    tally.check(key == 1, "condvar key %u with 3 waiters", key);
    for (int i = 0; i < 3; i++) tally.check(!sv(c, 0x1d, (uint64_t)&g_keyw, 1), "SignalProcessWideKey");
    for (uint32_t x : h) join(c, x);
    char got[64];
    bool ok = order_is(want, 3, got);
    for (const LockJob& j : jobs) ok = ok && j.r == 0 && j.held == 1;
    printf(
        "condvar wake order: priorities 45 35 40, signalled one at a time, woken %s holding the lock (expected 1 2 0): "
        "%s\n",
        got, ok ? "ok" : "FAIL");
    tally.check(ok, "condvar wake order");
    key = __atomic_load_n(&g_keyw, __ATOMIC_ACQUIRE);
    uint32_t lock = __atomic_load_n(&g_lockw, __ATOMIC_ACQUIRE);
    tally.check(!(key || lock), "key %u lock %#x after the last waiter", key, lock);
}

// Runs one waiter with the hook placed between its lock release and its block, and returns the
// wait's result. old selects the order in which the key is set only after the release.
uint32_t cv_order_case(Cpu* c, int old) {
    g_lockw = 0;
    g_keyw = 0;
    g_seen_key = -1;
    g_cv_order_timeout = old ? 200 * kMs : kStateWaitNs;
    kern_test_cv_old_order = old;
    kern_test_cv_hook = cv_signaller;
    LockJob job = {&g_lockw, &g_keyw, 0, 0, 0, 0};
    uint32_t h = create(c, a_cv_order_waiter, &job);
    job.tag = h;
    start(c, h);
    const uint64_t t0 = kern_now_ns();
    // Waits until the thread is blocked or has ended, because a signal sent before it is
    // registered would find no waiter.
    for (uint32_t s = kern_thread_state(h); s != KERN_WAIT_CONDVAR && s != KERN_THREAD_ENDED;
         s = kern_thread_state(h)) {
        if (kern_now_ns() - t0 > kStateWaitNs) break;
        sleep_ms(c, 1);
    }
    // Acts as user code does: a signaller that saw key 0 believes nobody waits and makes no call.
    // In the control case this leaves the waiter to its 200 ms time-out.
    if (g_seen_key != 0) sv(c, 0x1d, (uint64_t)&g_keyw, 1);
    join(c, h);
    // Both switches are global to the kernel, so they are put back before another wait can meet
    // them.
    kern_test_cv_old_order = 0;
    kern_test_cv_hook = nullptr;
    return job.r;
}

void test_cv_key_order(Cpu* c) {
    uint32_t r = cv_order_case(c, 0);
    bool ok = g_seen_key == 1 && r == 0;
    printf(
        "condvar key order: key set before the lock release; a signaller between release and wait saw key %d, "
        "waiter result %#x: %s\n",
        g_seen_key, r, ok ? "ok" : "FAIL");
    tally.check(ok, "condvar key order");
    r = cv_order_case(c, 1);
    // The control has to lose the wakeup: key seen as 0 and a timed-out wait. If it did not, the
    // first case would prove nothing about the order.
    ok = g_seen_key == 0 && r == KERN_TIMED_OUT;
    printf(
        "condvar key order, negative control (release then set the key): signaller saw key %d, waiter result %#x: "
        "%s\n",
        g_seen_key, r, ok ? "lost wakeup, fails as expected" : "FAIL (the control did not fail)");
    tally.check(ok, "the old-order negative control did not lose the wakeup");
}

// ---------------------------------------------------------------------------------------------
// Address arbiter

struct ArbJob {
    // The wait type, the value compared with the word, and an index. Tests preset r to 99, so a
    // worker that never stored its result cannot pass for success.
    int type, value, idx;
    int64_t timeout;
    uint32_t r;
};

int32_t g_arb;

int32_t arb_word() { return __atomic_load_n(&g_arb, __ATOMIC_ACQUIRE); }

void arb_waiter(Cpu* c) {
    ArbJob* j = (ArbJob*)c->x[0];
    j->r = sv(c, 0x34, (uint64_t)&g_arb, (uint64_t)(int64_t)j->type, (uint64_t)(int64_t)j->value, (uint64_t)j->timeout);
    exit_thread(c);
}

// Returns only after the thread was polled as blocked on the address, so a following signal finds
// it. The job must live until the thread is joined.
uint32_t arb_spawn(Cpu* c, ArbJob* j) {
    uint32_t h = create(c, a_arb_waiter, j);
    start(c, h);
    wait_state(c, h, KERN_WAIT_ADDRESS);
    return h;
}

uint32_t arb_wait(Cpu* c, int type, int value, int64_t timeout) {
    // The value is sign-extended, so negative numbers reach the kernel intact. This waits on the
    // calling thread, unlike arb_spawn.
    return sv(c, 0x34, (uint64_t)&g_arb, (uint64_t)type, (uint64_t)(int64_t)value, (uint64_t)timeout);
}

uint32_t sig(Cpu* c, int type, int value, int count) {
    return sv(c, 0x35, (uint64_t)&g_arb, (uint64_t)type, (uint64_t)(int64_t)value, (uint64_t)(int64_t)count);
}

void test_arbiter(Cpu* c) {
    const int before = tally.failures;
    g_arb = 0;
    // 0 is not less than 0, so the call fails at once even with an endless timeout.
    tally.check(arb_wait(c, 0, 0, kForever) == KERN_BAD_STATE, "wait type 0 with value not less");
    // 0 is less than 1, so the condition to wait holds and the zero timeout ends it immediately.
    tally.check(arb_wait(c, 0, 1, 0) == KERN_TIMED_OUT, "wait type 0 with timeout 0");

    ArbJob j0 = {0, 1, 0, kForever, 99};
    uint32_t h = arb_spawn(c, &j0);
    tally.check(!sig(c, 0, 0, 1), "signal type 0");
    join(c, h);
    tally.check(!j0.r, "wait type 0 woken by signal type 0: %#x", j0.r);

    g_arb = 0;
    // 0 is less than 1, so the word is decremented to -1 before the thread blocks.
    ArbJob j1 = {1, 1, 0, kForever, 99};
    h = arb_spawn(c, &j1);
    tally.check(arb_word() == -1, "wait type 1 did not decrement (%d)", arb_word());
    // The signal compares the word with its value first: 0 is not -1, so it must neither change
    // the word nor wake the waiter.
    tally.check(!(sig(c, 1, 0, 1) != KERN_BAD_STATE || arb_word() != -1 || kern_thread_state(h) != KERN_WAIT_ADDRESS),
                "signal type 1 with a different value");
    // With the matching value -1 the word goes up by one to 0 and the waiter is woken.
    tally.check(!(sig(c, 1, -1, 1) || arb_word() != 0), "signal type 1 did not increment (%d)", arb_word());
    join(c, h);
    tally.check(!j1.r, "wait type 1 woken by signal type 1: %#x", j1.r);

    g_arb = 5;
    tally.check(arb_wait(c, 2, 6, kForever) == KERN_BAD_STATE, "wait type 2 with a different value");
    // ja and jb wait while the word equals 5. jc waits for 6, a value the word reaches only after
    // the signals below.
    ArbJob ja = {2, 5, 0, kForever, 99}, jb = {2, 5, 1, kForever, 99}, jc = {2, 6, 2, kForever, 99};
    uint32_t ha = arb_spawn(c, &ja), hb = arb_spawn(c, &jb);
    // Two waiters and a count of 1 leave one still waiting, so the word stays 5. Both have the
    // same priority, so the first to arrive is woken.
    tally.check(!(sig(c, 2, 5, 1) || arb_word() != 5), "signal type 2, 2 waiters, count 1: value %d (want 5)",
                arb_word());
    poll_state(c, ha, KERN_THREAD_ENDED);
    tally.check(!(kern_thread_state(ha) != KERN_THREAD_ENDED || kern_thread_state(hb) != KERN_WAIT_ADDRESS),
                "signal type 2 woke more than one, or not the first");
    // Here the count takes the last waiter, so the word drops from 5 to 4.
    tally.check(!(sig(c, 2, 5, 1) || arb_word() != 4), "signal type 2, 1 waiter, count 1: value %d (want 4)",
                arb_word());
    join(c, ha);
    join(c, hb);
    // Without waiters the word goes up instead: 4 to 5, and then 5 to 6 with a count of 0.
    tally.check(!(sig(c, 2, 4, 1) || arb_word() != 5), "signal type 2, no waiter: value %d (want 5)", arb_word());
    tally.check(!(sig(c, 2, 5, 0) || arb_word() != 6), "signal type 2, no waiter, count 0: value %d (want 6)",
                arb_word());
    uint32_t hc = arb_spawn(c, &jc);
    // A count of -1 takes whoever waits, so the word drops from 6 to 5.
    tally.check(!(sig(c, 2, 6, -1) || arb_word() != 5), "signal type 2, 1 waiter, count -1: value %d (want 5)",
                arb_word());
    join(c, hc);
    tally.check(!(ja.r || jb.r || jc.r), "wait type 2 results %#x %#x %#x", ja.r, jb.r, jc.r);
    tally.check(sig(c, 2, 7, 1) == KERN_BAD_STATE, "signal type 2 with a different value");

    uint64_t t0 = kern_now_ns();
    // The word is 5 after the signals above, so the wait really blocks and has to run its full 5
    // ms.
    uint32_t r = arb_wait(c, 2, 5, 5 * (int64_t)kMs);
    double took = ms_since(t0);
    tally.check(!(r != KERN_TIMED_OUT || took < 5.0), "wait type 2 with a 5 ms timeout: %#x after %.2f ms", r, took);
    tally.check(!(arb_wait(c, 3, 0, 0) != KERN_BAD_ENUM || sig(c, 3, 0, 0) != KERN_BAD_ENUM), "type 3");
    printf(
        "address arbiter: wait types 0-2 (less, decrement-less, equal), signal types 0-2 (wake, increment, modify by "
        "waiters), 5 ms timeout after %.2f ms: %s\n",
        took, verdict(before));
}

// ---------------------------------------------------------------------------------------------
// Events

struct EvJob {
    uint32_t h, r, idx;
    int64_t timeout;
    // With delay set, the worker sleeps in 1 ms steps until go is set, which lets a test act on
    // the thread before it enters its wait.
    volatile int delay, go;
};

void event_waiter(Cpu* c) {
    EvJob* j = (EvJob*)c->x[0];
    while (__atomic_load_n(&j->delay, __ATOMIC_ACQUIRE) && !__atomic_load_n(&j->go, __ATOMIC_ACQUIRE)) sleep_ms(c, 1);
    j->r = wait1(c, j->h, j->timeout);
    // The index comes from x1 and must be saved here, before exit_thread loads the registers for
    // its own call.
    j->idx = (uint32_t)c->x[1];
    exit_thread(c);
}

uint32_t event_spawn(Cpu* c, EvJob* j) {
    uint32_t h = create(c, a_event_waiter, j);
    start(c, h);
    return h;
}

void test_events(Cpu* c) {
    const int before = tally.failures;
    tally.check(!sv(c, 0x45), "CreateEvent");
    // One call gives two handles: the writable end in x1, used for signalling, and the readable
    // end in x2, used for waiting and resetting.
    const uint32_t w1 = (uint32_t)c->x[1], r1 = (uint32_t)c->x[2];
    uint64_t t0 = kern_now_ns();
    uint32_t r = wait1(c, r1, 10 * (int64_t)kMs);
    double took = ms_since(t0);
    tally.check(!(r != KERN_TIMED_OUT || took < 10.0), "wait with a 10 ms timeout: %#x after %.2f ms", r, took);
    // ResetSignal needs a signalled event and reports a bad state otherwise, while ClearEvent
    // below is used without such a condition.
    tally.check(sv(c, 0x17, r1) == KERN_BAD_STATE, "ResetSignal of an unsignalled event");

    EvJob e1 = {r1, 99, 99, kForever, 0, 0};
    uint32_t h = event_spawn(c, &e1);
    wait_state(c, h, KERN_WAIT_SYNC);
    tally.check(!sv(c, 0x11, w1), "SignalEvent");
    join(c, h);
    tally.check(!(e1.r || e1.idx), "waiter woken by SignalEvent: %#x index %u", e1.r, e1.idx);

    tally.check(!sv(c, 0x45), "CreateEvent");
    const uint32_t w2 = (uint32_t)c->x[1], r2 = (uint32_t)c->x[2];
    uint32_t both[2] = {r2, r1};
    // r1 is still signalled from the first waiter, since a wait does not clear it. r2 is not, so
    // the index must be 1.
    tally.check(!(sv(c, 0x18, 0, (uint64_t)both, 2, 0) || c->x[1] != 1), "wait on two handles, the second signalled");
    tally.check(wait1(c, w1, 0) == KERN_BAD_HANDLE, "wait on a writable event handle");
    tally.check(!(sv(c, 0x12, r1) || wait1(c, r1, 0) != KERN_TIMED_OUT), "ClearEvent");
    tally.check(sv(c, 0x11, r1) == KERN_BAD_HANDLE, "SignalEvent on the readable end");
    // The first reset consumes the signal, so the second must fail.
    tally.check(!(sv(c, 0x11, w1) || sv(c, 0x17, r1) || sv(c, 0x17, r1) != KERN_BAD_STATE), "ResetSignal");

    EvJob e2 = {r1, 99, 99, kForever, 0, 0};
    h = event_spawn(c, &e2);
    wait_state(c, h, KERN_WAIT_SYNC);
    tally.check(!sv(c, 0x19, h), "CancelSynchronization");
    join(c, h);
    tally.check(e2.r == KERN_CANCELLED, "cancelled wait: %#x", e2.r);

    // Started with delay set, so the cancel reaches the thread while it is not waiting on a
    // handle. It must be remembered and end the later wait, which has no timeout of its own.
    EvJob e3 = {r1, 99, 99, kForever, 1, 0};
    h = event_spawn(c, &e3);
    tally.check(!sv(c, 0x19, h), "CancelSynchronization before the wait");
    __atomic_store_n(&e3.go, 1, __ATOMIC_RELEASE);
    join(c, h);
    tally.check(e3.r == KERN_CANCELLED, "wait after a cancel: %#x", e3.r);

    // The same wait path, but with the event made and signalled by the host-side functions in
    // place of supervisor calls.
    uint32_t hw = kern_event_new(), sr = kern_event_readable(hw);
    tally.check(wait1(c, sr, 0) == KERN_TIMED_OUT, "service event before the signal");
    kern_event_signal(hw);
    tally.check(!wait1(c, sr, 0), "service event after kern_event_signal");

    for (uint32_t x : {sr, hw, r2, w2, r1, w1}) tally.check(!sv(c, 0x16, x), "CloseHandle %#x", x);
    tally.check(sv(c, 0x16, r1) == KERN_BAD_HANDLE, "CloseHandle twice");
    printf(
        "events: signal, clear, reset, two handles, cancel while waiting and before, service events, 10 ms timeout "
        "after %.2f ms: %s\n",
        took, verdict(before));
}

// ---------------------------------------------------------------------------------------------
// Virtual cores

constexpr int kCoreThreads = 8, kCoreRuns = 300;
// g_core_use counts the workers now on a core and should not pass 1; g_running counts them over
// all cores, and g_run_max keeps its highest value.
int g_core_use[3], g_core_clash, g_running, g_run_max;
uint64_t g_held_wait;   // ns the workers stood ready for a host CPU while in guest code

void core_worker(Cpu* c) {
    for (int run = 0; run < kCoreRuns; run++) {
        uint32_t core = sv(c, 0x10);
        // A number above 2 is no virtual core and counts as a clash. It is also kept from indexing
        // g_core_use, here and at the decrement below.
        if (core > 2)
            __atomic_add_fetch(&g_core_clash, 1, __ATOMIC_SEQ_CST);
        else if (__atomic_fetch_add(&g_core_use[core], 1, __ATOMIC_SEQ_CST) != 0)
            __atomic_add_fetch(&g_core_clash, 1, __ATOMIC_SEQ_CST);
        int now = __atomic_add_fetch(&g_running, 1, __ATOMIC_SEQ_CST);
        int max = __atomic_load_n(&g_run_max, __ATOMIC_SEQ_CST);
        // Raises the maximum without a lock. A failed exchange reloads max, so the loop ends once
        // another thread has stored a value at least as high.
        while (now > max &&
               !__atomic_compare_exchange_n(&g_run_max, &max, now, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
        }
        // 20 us in guest code; until three are in at once, up to 5 ms, so that a third thread
        // the host has not run yet can still come in.
        const uint64_t w0 = plat_thread_wait_ns(0), t0 = kern_now_ns();
        for (uint64_t d = 0; d < 20000 || (d < 5000000 && __atomic_load_n(&g_run_max, __ATOMIC_SEQ_CST) < 3);)
            d = kern_now_ns() - t0;
        __atomic_add_fetch(&g_held_wait, plat_thread_wait_ns(0) - w0, __ATOMIC_SEQ_CST);
        // Both counts are taken back before the sleep call, which may give the core away. Later,
        // the next holder would be counted as a clash.
        __atomic_sub_fetch(&g_running, 1, __ATOMIC_SEQ_CST);
        if (core <= 2) __atomic_sub_fetch(&g_core_use[core], 1, __ATOMIC_SEQ_CST);
        // A sleep of 0 just yields. Runs 7, 15, 23 and so on sleep 50 us instead, so both ways of
        // giving up a core are used.
        sv(c, 0x0b, run % 8 == 7 ? 50000 : 0);
    }
    exit_thread(c);
}

void test_cores(Cpu* c) {
    g_core_clash = g_run_max = g_running = 0;
    g_held_wait = 0;
    // Resets the kernel's own counts, so the maximum read after the joins belongs to these workers
    // and not to earlier tests.
    kern_core_stats_reset();
    uint32_t h[kCoreThreads];
    for (uint32_t& x : h) {
        x = create(c, a_core_worker, nullptr);
        start(c, x);
    }
    for (uint32_t x : h) join(c, x);
    int held, held_max;
    kern_core_stats(&held, &held_max);
    const int cpus = plat_cpu_count();
    // The workers' counters and the kernel's holder count are separate measurements, and both must
    // stay below 4.
    const bool bounded = g_run_max < 4 && held_max < 4 && g_core_clash == 0;
    // Three threads in guest code at once needs a host CPU for each beside the rest of the process.
    const bool all_three = cpus > 3;
    const bool free_cores = cfg_bool("QUIL_FREE_CORES");
    // Threads that stood waiting for a host CPU while in guest code may never have overlapped:
    // on a machine that busy, fewer than three at once says nothing about the cores.
    const double held_wait_ms = (double)g_held_wait / 1e6;
    const bool busy = held_wait_ms > 1.0;
    const char* v = "not checked (QUIL_FREE_CORES is set)";
    // Too many threads always fails. Too few fails only where the host could have run three: more
    // than 3 CPUs, and no more than 1 ms in total spent waiting for one.
    if (!free_cores) v = bounded && (!all_three || g_run_max == 3 || busy) ? "ok" : "FAIL";
    printf(
        "virtual cores: %d threads x %d runs on %u host CPUs: at most %d running guest code at once, at most %d core "
        "holders (kernel count), %d core-number clashes, %.3f ms waiting for a host CPU in guest code: %s\n",
        kCoreThreads, kCoreRuns, (unsigned)cpus, g_run_max, held_max, g_core_clash, held_wait_ms, v);
    if (free_cores) {
        // Skips two checks because the normal path below also accounts for two.
        tally.skip(2, "virtual cores: at most three in guest code at once, all three used (QUIL_FREE_CORES is set)");
        return;
    }
    tally.check(bounded, "virtual cores: more than three threads in guest code at once, or a core held twice");
    if (!all_three)
        tally.skip(1, "virtual cores: all three used at once (needs 4 host CPUs, this process may use %d)", cpus);
    else if (g_run_max < 3 && busy)
        tally.skip(1, "virtual cores: all three used at once (the host is busy: %.3f ms waiting for a CPU in guest code)",
                   held_wait_ms);
    else
        tally.check(g_run_max == 3, "virtual cores: never three threads in guest code at once");
}

// ---------------------------------------------------------------------------------------------
// Fibers

struct FiberJob {
    // Guest addresses of this fiber's object and of its partner's. id is 1 or 2, so 3 - id names
    // the partner, and g_runs[0] stays unused.
    uint64_t self, other;
    int id;
};

int g_switches, g_runs[3], g_last_fiber;
long g_fiber_turns, g_fiber_bad;

struct RegSet {
    uint64_t x[10];
    unsigned __int128 v[8];
};

// Fills x19 to x28 and v8 to v15, the registers a called function must preserve (for v8 to v15 the
// standard covers the low halves; the test compares all 128 bits).
void set_regs(Cpu* c, RegSet* saved, uint64_t xbase, uint64_t xstep, uint64_t vlo, uint64_t vhi) {
    for (int i = 0; i < 10; i++) saved->x[i] = c->x[19 + i] = xbase + xstep * (uint64_t)i;
    for (int i = 0; i < 8; i++) saved->v[i] = c->v[8 + i] = (unsigned __int128)vhi << 64 | (vlo + (uint64_t)i);
}

int same_regs(const Cpu* c, const uint64_t* x, const unsigned __int128* v) {
    for (int i = 0; i < 10; i++)
        if (c->x[19 + i] != x[i]) return 0;
    for (int i = 0; i < 8; i++)
        if (c->v[8 + i] != v[i]) return 0;
    return 1;
}

// Fiber 1 takes the even counts and fiber 2 the odd ones. Fiber 2 makes the 10000th switch, so
// fiber 1 comes back, finds the limit reached and returns, while fiber 2 stays suspended in its
// last switch.
void fiber_fn(Cpu* c) {
    FiberJob* j = (FiberJob*)c->x[0];
    while (g_switches < 10000) {
        int n = g_switches;
        g_switches = n + 1;
        g_runs[j->id]++;
        // Differs from switch to switch: fiber 1 at n = 0 gives 1, fiber 2 at n = 1 gives 4.
        // Values left over from the partner or from an earlier turn are therefore noticed.
        const uint64_t b = 2 * (uint64_t)n + (uint64_t)j->id;
        RegSet s;
        set_regs(c, &s, b * 0x9E3779B97F4A7C15ull + 19, 1, 31 * b + 8, b ^ 0xABCD);
        const uint64_t sp = c->sp, tp = c->tpidr, tpro = c->tpidrro;
        g_last_fiber = j->id;
        rt_call(c, a_fib_switch, 1, j->other);
        // The partner must have run last before this fiber resumes: 2 for fiber 1, and 1 for fiber
        // 2.
        if (g_last_fiber != 3 - j->id) g_fiber_turns++;
        if (!same_regs(c, s.x, s.v) || c->sp != sp || c->tpidr != tp || c->tpidrro != tpro) g_fiber_bad++;
        if (rt_call(c, a_fib_cur, 0) != j->self) g_fiber_bad++;
    }
    // x0 is the return value, and 0 sends the thread back to its own context, which ends the
    // switch made in test_fibers.
    c->x[0] = 0;
}

void test_fibers(Cpu* c) {
    const uint64_t f1 = mem_kernel_alloc(256, 16), f2 = mem_kernel_alloc(256, 16);
    const uint64_t s1 = mem_kernel_alloc(kStack, 16), s2 = mem_kernel_alloc(kStack, 16);
    FiberJob j1 = {f1, f2, 1}, j2 = {f2, f1, 2};
    rt_call(c, a_fib_init, 6, f1, a_fiber_fn, (uint64_t)&j1, s1, kStack, 0ull);
    rt_call(c, a_fib_init, 6, f2, a_fiber_fn, (uint64_t)&j2, s2, kStack, 0ull);
    g_switches = g_runs[1] = g_runs[2] = 0;
    g_fiber_turns = g_fiber_bad = 0;
    RegSet mark;
    // Marks the thread's own registers with values unlike the fibers', to show that 10000 switches
    // leave its context alone.
    set_regs(c, &mark, 0xF3D601DAFEEE2C0Cull, 1, 677203, 65176);
    const uint64_t sp = c->sp, tp = c->tpidr;
    const uint64_t t0 = kern_now_ns();
    rt_call(c, a_fib_switch, 1, f1);
    const double ms = ms_since(t0);
    // The registers are compared before the call that asks for the current fiber. That call must
    // give 0, as the thread is off its fibers.
    const bool kept = same_regs(c, mark.x, mark.v) && c->sp == sp && c->tpidr == tp && rt_call(c, a_fib_cur, 0) == 0;
    // One fiber has finished and the other is suspended; both are idle, which finalizing requires.
    rt_call(c, a_fib_fin, 1, f1);
    rt_call(c, a_fib_fin, 1, f2);
    const bool ok =
        g_switches == 10000 && g_runs[1] == 5000 && g_runs[2] == 5000 && !g_fiber_turns && !g_fiber_bad && kept;
    printf(
        "fibers: %d switches (fiber 1 %d, fiber 2 %d, %ld out of turn) in %.1f ms (%.3f us each), %ld register "
        "mismatches, thread context %s: %s\n",
        g_switches, g_runs[1], g_runs[2], g_fiber_turns, ms, ms * 1000 / (g_switches ? g_switches : 1), g_fiber_bad,
        kept ? "preserved" : "CHANGED", ok ? "ok" : "FAIL");
    tally.check(ok, "fiber ping-pong");
}

// ---------------------------------------------------------------------------------------------
// ExitThread

struct ExitJob {
    // stage shows how far the job got and depth counts entries into exit_nested. bad stays 0
    // unless code after an exit runs, and then its number tells which place it was.
    int stage, depth, bad;
    uint64_t fiber, stack;
};

void exit_nested(Cpu* c) {
    ExitJob* j = (ExitJob*)c->x[0];
    int d = j->depth++;
    // Calls with d = 0 and d = 1 recurse and the one with d = 2 exits, so depth ends at 3 with
    // nested host calls on the stack.
    if (d > 1) {
        j->stage = 2;
        sv(c, 0x0a);
        j->bad = 2;
    } else {
        rt_call(c, a_exit_nested, 1, (uint64_t)j);
        j->bad = 1;
    }
}

void exit_entry(Cpu* c) {
    ExitJob* j = (ExitJob*)c->x[0];
    j->stage = 1;
    rt_call(c, a_exit_nested, 1, (uint64_t)j);
    j->bad = 3;
    exit_thread(c);
}

void fiber_exit_fn(Cpu* c) {
    ExitJob* j = (ExitJob*)c->x[0];
    j->stage = 3;
    sv(c, 0x0a);
    j->bad = 4;
}

void fiber_exit_thread(Cpu* c) {
    ExitJob* j = (ExitJob*)c->x[0];
    rt_call(c, a_fib_init, 6, j->fiber, a_fiber_exit_fn, (uint64_t)j, j->stack, kStack, 0ull);
    // The fiber ends the thread, so this switch must never return; the next line marks it if it
    // does.
    rt_call(c, a_fib_switch, 1, j->fiber);
    j->bad = 5;
    exit_thread(c);
}

void test_exit(Cpu* c) {
    ExitJob a = {};
    uint32_t h = create(c, a_exit_entry, &a);
    start(c, h);
    join(c, h);
    // join has closed the handle, so waiting on it must fail rather than report the ended thread.
    tally.check(wait1(c, h, 0) == KERN_BAD_HANDLE, "wait on a closed thread handle");
    ExitJob b = {};
    b.fiber = mem_kernel_alloc(256, 16);
    b.stack = mem_kernel_alloc(kStack, 16);
    h = create(c, a_fiber_exit_thread, &b);
    start(c, h);
    join(c, h);
    // Finalizing stops the process if the fiber still counts as running, so this also shows that
    // the exit released the fiber it came from.
    rt_call(c, a_fib_fin, 1, b.fiber);
    const bool unwound = a.stage == 2 && a.depth == 3 && b.stage == 3;
    const bool ok = unwound && !a.bad && !b.bad;
    printf(
        "ExitThread: unwound from %d nested host calls (stage %d) and from a fiber (stage %d), nothing ran after it: "
        "%s\n",
        a.depth, a.stage, b.stage, ok ? "ok" : "FAIL");
    tally.check(ok, "ExitThread unwinding (bad %d %d)", a.bad, b.bad);
}

// ---------------------------------------------------------------------------------------------
// The game's own GetSystemTick, translated

struct TickJob {
    // First and last tick the thread read; bad counts zero ticks and ticks lower than the one
    // before.
    uint64_t first, last;
    long bad;
};

void tick_worker(Cpu* c) {
    TickJob* j = (TickJob*)c->x[0];
    uint64_t prev = rt_call(c, tick_stub, 0);
    if (!prev) j->bad++;
    j->first = prev;
    for (int i = 1; i < 1000; i++) {
        uint64_t t = rt_call(c, tick_stub, 0);
        // Equal ticks are accepted, as two calls may fall within one tick.
        if (!t || t < prev) j->bad++;
        prev = t;
    }
    j->last = prev;
    exit_thread(c);
}

void test_lifted_ticks(Cpu* c) {
    TickJob jobs[4] = {};
    // Both are read before the threads exist and again after they are joined, so the windows
    // enclose the workers' 4000 calls.
    const uint64_t calls0 = hostfn_calls(), t0 = rt_ticks();
    uint32_t h[4];
    // Created first and started afterwards, so the four threads overlap as far as the host allows.
    for (int i = 0; i < 4; i++) h[i] = create(c, a_tick_worker, &jobs[i]);
    for (uint32_t x : h) start(c, x);
    for (uint32_t x : h) join(c, x);
    const uint64_t t1 = rt_ticks(), calls1 = hostfn_calls();
    char stub[128], def[128];
    ldr_describe(tick_stub, stub, sizeof stub);
    ldr_describe(ldr_symbol(kTickSym), def, sizeof def);
    printf("lifted GetSystemTick: %d guest threads x %d calls of %s -> %s:\n", 4, 1000, stub, def);
    bool mono = true;
    for (int i = 0; i < 4; i++) {
        const TickJob& j = jobs[i];
        // Compares the guest's ticks with rt_ticks, so the translated function must count in the
        // same units from the same origin.
        const bool inside = j.first >= t0 && j.first < j.last && j.last <= t1;
        printf("  thread %d: ticks %llu .. %llu, %ld out of order, inside the host's rt_ticks window: %s\n", i,
               (unsigned long long)j.first, (unsigned long long)j.last, j.bad, inside ? "yes" : "NO");
        mono = mono && inside && j.bad == 0;
    }
    // Entering the four workers makes exactly 4 host-function calls. If the tick function were
    // served by the host, its 4000 calls would show up here.
    const bool lifted = calls1 - calls0 == 4;
    printf("  monotonic per thread: %s; host-function calls meanwhile %llu (the %d thread entries): %s\n",
           mono ? "ok" : "FAIL", (unsigned long long)(calls1 - calls0), 4,
           lifted ? "all ticks came from lifted code" : "FAIL");
    tally.check(!(!mono || !lifted), "lifted GetSystemTick");
}

// ---------------------------------------------------------------------------------------------
// ExitProcess

int exit_calls;
// Starts at a value other than the expected 0, so a hook that never ran cannot look like a clean
// exit code.
uint32_t exit_code = 99;

// Returns instead of ending the process, which lets the test look at the result.
void exit_hook(int code) {
    exit_code = (uint32_t)code;
    exit_calls++;
}

void test_exit_process(Cpu* c) {
    // Installed just around the call, so an exit at another time takes the normal path.
    svc_test_exit_hook = exit_hook;
    sv(c, 0x07);
    svc_test_exit_hook = nullptr;
    const bool ok = exit_calls == 1 && exit_code == 0;
    if (exit_calls)
        printf("ExitProcess: exit path reached %d time%s, code %u: %s\n", exit_calls, exit_calls == 1 ? "" : "s",
               exit_code, ok ? "ok" : "FAIL");
    else
        printf("ExitProcess: exit path not reached: FAIL\n");
    tally.check(ok, "ExitProcess reached the exit %d times with code %u", exit_calls, exit_code);
}

// ---------------------------------------------------------------------------------------------

void probe_main(Cpu* cpu) {
    Cpu* c = nullptr;
    const uint32_t self = kern_main_thread(&c);
    uint64_t base = 0, size = 0;
    kern_main_stack(&base, &size);
    // The word at 0x1F8 in the thread-local region must point just past itself, to offset 0x200;
    // this is checked below.
    const uint64_t tlr = c->tpidrro, word = *(const uint64_t*)(tlr + 0x1F8);
    // The handle goes in x1 and the priority comes back in x1, so it is copied out before the next
    // call.
    const uint32_t rp = sv(cpu, 0x0c, 0, KERN_SELF);
    const int prio = (int)cpu->x[1];
    const uint32_t rc = sv(cpu, 0x0e, 0, 0, KERN_SELF);
    const int core = (int)cpu->x[1];
    const uint64_t mask = cpu->x[2];
    printf("main thread %#x: prio %d core %d mask %#llx, guest stack %#llx+%#llx, sp %#llx, TLR %#llx (+0x1F8 -> "
           "%#llx)\n",
           self, prio, core, (unsigned long long)mask, (unsigned long long)base, (unsigned long long)size,
           (unsigned long long)c->sp, (unsigned long long)tlr, (unsigned long long)word);
    tally.check(!rp && prio == 44, "GetThreadPriority(current) %#x: %d, expected 44", rp, prio);
    tally.check(!rc && core == 0 && mask == 7, "GetThreadCoreMask(current) %#x: core %d mask %#llx, expected 0 and 7",
                rc, core, (unsigned long long)mask);
    // The guest stack pointer must equal the top of the stack, meaning nothing has been pushed
    // before the probe starts.
    tally.check(c == cpu && base + size == c->sp && word == tlr + 0x200, "main thread set-up");
    tally.check(!(sv(cpu, 0x25, 0, KERN_SELF) || cpu->x[1] != 0x51), "GetThreadId(current) %#llx",
                (unsigned long long)cpu->x[1]);
    // The main thread's handle is its tag as first owner of the lock.
    test_lock(cpu, self);
    test_cv_wake_order(cpu);
    test_cv_key_order(cpu);
    test_arbiter(cpu);
    test_events(cpu);
    test_cores(cpu);
    test_fibers(cpu);
    test_exit(cpu);
    test_lifted_ticks(cpu);
    test_exit_process(cpu);
}

void register_bodies() {
    struct Row {
        const char* name;
        GuestFn fn;
        uint64_t* addr;
    };
    const Row rows[] = {
        {"probe-kernel lock waiter", lock_waiter, &a_lock_waiter},
        {"probe-kernel condvar waiter", cv_waiter, &a_cv_waiter},
        {"probe-kernel condvar order waiter", cv_order_waiter, &a_cv_order_waiter},
        {"probe-kernel arbiter waiter", arb_waiter, &a_arb_waiter},
        {"probe-kernel event waiter", event_waiter, &a_event_waiter},
        {"probe-kernel core worker", core_worker, &a_core_worker},
        {"probe-kernel exit entry", exit_entry, &a_exit_entry},
        {"probe-kernel exit nested", exit_nested, &a_exit_nested},
        {"probe-kernel fiber", fiber_fn, &a_fiber_fn},
        {"probe-kernel fiber exit thread", fiber_exit_thread, &a_fiber_exit_thread},
        {"probe-kernel fiber exit", fiber_exit_fn, &a_fiber_exit_fn},
        {"probe-kernel tick worker", tick_worker, &a_tick_worker},
        {"_ZN2nn2os15InitializeFiberEPNS0_9FiberTypeEPFS2_PvES3_S3_mi", kern_fiber_initialize, &a_fib_init},
        {"_ZN2nn2os13FinalizeFiberEPNS0_9FiberTypeE", kern_fiber_finalize, &a_fib_fin},
        {"_ZN2nn2os13SwitchToFiberEPNS0_9FiberTypeE", kern_fiber_switch, &a_fib_switch},
        {"_ZN2nn2os15GetCurrentFiberEv", kern_fiber_current, &a_fib_cur},
    };
    // Gives each host function a guest address, which create and rt_call then use as entry points.
    // The fiber functions are registered under their SDK names, so the probe can call them as
    // guest code would.
    for (const Row& r : rows) *r.addr = hostfn_register(r.name, r.fn);
}

}  // namespace

int probe_kernel() {
    register_bodies();
    ldr_load(rt_config()->exefs);
    tick_stub = ldr_plt_stub("main", kTickSym);
    // Needs both the stub in main and the function it leads to; without them the tick test could
    // not run, so the probe fails before any test starts.
    if (!tick_stub || !ldr_symbol(kTickSym)) {
        printf("probe-kernel: FAILED (no PLT stub for %s in main)\n", kTickSym);
        return 1;
    }
    // Runs on the host thread, before any guest code depends on these primitives.
    test_platform();
    kern_run_on_guest_main(probe_main);
    RtStats s = rt_stats();
    printf("stats: %llu SVCs, %llu threads, %llu host calls\n", (unsigned long long)s.svcs,
           (unsigned long long)s.threads, (unsigned long long)s.host_calls);
    return tally.summary("probe-kernel");
}
