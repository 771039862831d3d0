// The plt_ layer's threads, events, system events and mutexes, carried to the kernel's
// supervisor calls on the calling thread's Cpu record. Light events and mutexes are words the
// kernel's address arbiter waits on, so they cost no kernel handles.
#include <cstring>

#include "runtime/core/hostfn.h"
#include "runtime/kernel/kernel.h"
#include "platform/plat.h"
#include "platform_modules/plt.h"
#include "runtime/core/rt.h"

namespace {

// A pseudo-handle that the kernel takes as the calling process, so no real handle has to be opened
// or closed.
constexpr uint64_t kCurrentProcess = 0xFFFF8001ull;
constexpr int32_t kKernelPriorityBase = 28;   // priorities 0..31 are the kernel's 28..59
constexpr int32_t kPriorityMax = 31;
// The kernel reads an ideal core of -2 as the process's default core.
constexpr uint64_t kDefaultCore = (uint64_t)-2;
// 50 microseconds: the longest a host thread sleeps before it looks again at what it waits for.
constexpr uint64_t kHostPollNs = 50000;
constexpr uint32_t kArbWaitIfEqual = 2, kArbSignal = 0;

// Registers x0 to x7 of a supervisor call, holding the arguments before it and the results after
// it.
struct Regs {
    uint64_t x[8];
};

Regs svc(const char* call, uint32_t number, uint64_t a0 = 0, uint64_t a1 = 0, uint64_t a2 = 0, uint64_t a3 = 0,
         uint64_t a4 = 0, uint64_t a5 = 0) {
    Regs r = {{a0, a1, a2, a3, a4, a5, 0, 0}};
    // The call updates the array in place: the result code comes back in x[0] and outputs such as
    // a new handle from x[1] on.
    plt_svc(call, number, r.x);
    return r;
}

uint32_t result(const Regs& r) { return (uint32_t)r.x[0]; }

// A thread without a Cpu record is a host thread; the waits below poll for it instead of entering
// the kernel.
bool on_guest_thread() { return kern_cpu() != nullptr; }

uint64_t addr(const void* p) { return (uint64_t)(uintptr_t)p; }

// Runs on the new guest thread: the thread's entry, its exit hooks, then ExitThread.
void thread_entry(Cpu* c) {
    // x0 holds the PltThread address that plt_thread_create gave the kernel, so the record must
    // stay in place until the thread has ended.
    PltThread* t = (PltThread*)(uintptr_t)c->x[0];
    // plt_thread_destroy sets cancel on a thread that was never started. The entry is then
    // skipped, but the exit hooks and ExitThread still run.
    if (!__atomic_load_n(&t->cancel, __ATOMIC_ACQUIRE)) t->entry(t->arg);
    plt_thread_exit_hooks_run();
    svc("plt thread end", 0x0a);
    rt_fatal("plt thread end: ExitThread returned");
}

// Registered before anything can seal the host-function window.
const uint64_t g_thread_entry = hostfn_register("<plt thread entry>", thread_entry);

// Address arbiter: wait while *word == value (ns < 0: no time limit); a host thread polls.
void arb_wait(uint32_t* word, uint32_t value, int64_t ns) {
    if (!on_guest_thread()) {
        // The word is not examined here, so callers must test it again. With ns = 20000 this
        // sleeps 20000 ns; with ns = -1 or 1000000 it sleeps 50000.
        plat_sleep_ns(ns >= 0 && (uint64_t)ns < kHostPollNs ? (uint64_t)ns : kHostPollNs);
        return;
    }
    // The kernel compares the word with value as part of the wait, so a change made after the
    // caller's own check ends the call at once instead of being slept through. A negative ns
    // becomes a negative 64-bit timeout, meaning no limit.
    svc("plt address wait", 0x34, addr(word), kArbWaitIfEqual, value, (uint64_t)ns);
}

void arb_wake(uint32_t* word, int32_t count) {
    // A count of -1 wakes every waiter on the word. The sign extension through int64_t keeps it
    // negative in the 64-bit register.
    svc("plt address signal", 0x35, addr(word), kArbSignal, 0, (uint64_t)(int64_t)count);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Threads

uint64_t plt_thread_available_core_mask() {
    Regs r = svc("plt_thread_available_core_mask", 0x29, 0, 0, kCurrentProcess, 0);
    // If the query fails the answer is mask 1, core 0 alone, so callers still get a nonempty mask.
    return result(r) == 0 ? r.x[1] : 1;
}

uint32_t plt_thread_create(PltThread* t, void (*entry)(void*), void* arg, void* stack, uint64_t stack_size,
                           int32_t priority) {
    // The record is filled before the checks, so a refused thread is left with handle 0, on which
    // the setters, the wait and the destroy return early.
    memset(t, 0, sizeof *t);
    t->entry = entry;
    t->arg = arg;
    t->stack = addr(stack);
    t->stack_size = stack_size;
    t->priority = priority;
    if (!entry || !stack || stack_size < 16 || priority < 0 || priority > kPriorityMax) {
        rt_log("plt_thread_create: refused (entry %p, stack %p + %#llx, priority %d)", (void*)entry, stack,
               (unsigned long long)stack_size, priority);
        return KERN_BAD_STATE;
    }
    // Stacks grow downwards, so the kernel gets the upper end: a stack at 0x10000 of 0x4000 bytes
    // is passed as 0x14000. Priority 31 becomes 59. The new thread does not run until
    // plt_thread_start.
    Regs r = svc("plt_thread_create", 0x08, 0, g_thread_entry, addr(t), t->stack + stack_size,
                 (uint64_t)(priority + kKernelPriorityBase), kDefaultCore);
    if (result(r) != 0) {
        rt_log("plt_thread_create: the kernel refused the thread (%#x)", result(r));
        return result(r);
    }
    t->handle = (uint32_t)r.x[1];
    t->state = kPltThreadCreated;
    return 0;
}

uint32_t plt_thread_set_core_mask(PltThread* t, int32_t ideal_core, uint64_t mask) {
    if (!t->handle) return KERN_BAD_HANDLE;
    // The core is sign-extended so that negative special values such as -2 reach the kernel
    // intact.
    return result(svc("plt_thread_set_core_mask", 0x0f, t->handle, (uint64_t)(int64_t)ideal_core, mask));
}

void plt_thread_set_name(PltThread* t, const char* name) {
    // name_ptr keeps the caller's pointer, so that string must outlive its use there; name holds a
    // copy, cut to fit.
    t->name_ptr = name;
    t->name[0] = 0;
    if (name) {
        strncpy(t->name, name, sizeof t->name - 1);
        // strncpy adds no terminator when the name fills the space it was given.
        t->name[sizeof t->name - 1] = 0;
    }
}

uint32_t plt_thread_set_priority(PltThread* t, int32_t priority) {
    if (!t->handle) return KERN_BAD_HANDLE;
    if (priority < 0 || priority > kPriorityMax) return KERN_BAD_STATE;
    uint32_t r = result(svc("plt_thread_set_priority", 0x0d, t->handle, (uint64_t)(priority + kKernelPriorityBase)));
    // The record follows the kernel: a refused change leaves the old priority in place.
    if (r == 0) t->priority = priority;
    return r;
}

void plt_thread_start(PltThread* t) {
    // A second start, or a start of a thread that was not created, does nothing.
    if (t->state != kPltThreadCreated) return;
    plt_trace("plt_thread_start", t->name);
    svc("plt_thread_start", 0x09, t->handle);
    t->state = kPltThreadStarted;
}

void plt_thread_wait(PltThread* t) {
    // The wait call takes the address of an array of handles, so the handle is copied to a local
    // that serves as an array of one.
    uint32_t h = t->handle;
    if (!h) return;
    if (!on_guest_thread()) {
        for (;;) {
            uint32_t s = kern_thread_state(h);
            // 0xFFFFFFFF is treated like an ended thread, so the join does not poll forever on a
            // handle without a usable state.
            if (s == KERN_THREAD_ENDED || s == 0xFFFFFFFFu) return;
            plat_wait_ns(kHostPollNs);   // a sleep, not the precise sleep's yielding: a join waits long
        }
    }
    for (;;) {
        uint32_t r = result(svc("plt_thread_wait", 0x18, 0, addr(&h), 1, (uint64_t)-1));
        // Any other result is an early return from the wait and not the thread's end, so the wait
        // is repeated.
        if (r == 0 || r == KERN_BAD_HANDLE) return;
    }
}

void plt_thread_destroy(PltThread* t) {
    if (!t->handle) return;
    // A thread that never ran would never end, and the join below would hang. It is started with
    // cancel already set, so it goes straight through thread_entry to its exit.
    if (t->state == kPltThreadCreated) {
        __atomic_store_n(&t->cancel, 1u, __ATOMIC_RELEASE);
        plt_thread_start(t);
    }
    plt_thread_wait(t);
    svc("plt_thread_destroy", 0x16, t->handle);
    // The zero handle makes a second destroy return at once.
    t->handle = 0;
    t->state = kPltThreadNone;
}

void plt_throw_bad_function_call() { plt_fatal("bad function call: a stored callable without a target was called"); }

// ---------------------------------------------------------------------------------------------
// Events

namespace {

// Takes the signal (automatic clearing) or sees it (manual).
bool event_taken(PltEvent* e) {
    // Clear mode 1 is automatic clearing and any other value is manual. A manual event is merely
    // read, so it lets every waiter through until plt_event_clear.
    if (__atomic_load_n(&e->clear_mode, __ATOMIC_RELAXED) != 1)
        return __atomic_load_n(&e->signaled, __ATOMIC_SEQ_CST) != 0;
    uint32_t one = 1;
    // Exchanging 1 for 0 in one atomic step lets a single thread win each signal.
    return __atomic_compare_exchange_n(&e->signaled, &one, 0u, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

// ns < 0: no time limit.
bool event_wait(PltEvent* e, int64_t ns) {
    if (event_taken(e)) return true;
    if (ns == 0) return false;
    uint64_t start = plat_now_ns();
    // The waiter announces itself before it tests the signal again, while plt_event_signal stores
    // the signal before it reads waiters. With sequentially consistent order at least one side
    // sees the other, so no wake is lost.
    __atomic_add_fetch(&e->waiters, 1u, __ATOMIC_SEQ_CST);
    bool got = false;
    for (;;) {
        if (event_taken(e)) {
            got = true;
            break;
        }
        // The time left is worked out anew on each round, so early wakes do not lengthen the wait:
        // with ns = 1000000 and 300000 gone, 700000 remain.
        int64_t left = -1;
        if (ns > 0) {
            uint64_t gone = plat_now_ns() - start;
            if (gone >= (uint64_t)ns) break;
            left = ns - (int64_t)gone;
        }
        arb_wait(&e->signaled, 0, left);
    }
    __atomic_sub_fetch(&e->waiters, 1u, __ATOMIC_SEQ_CST);
    return got;
}

}  // namespace

void plt_event_init(PltEvent* e, bool signaled, uint32_t clear_mode) {
    __atomic_store_n(&e->signaled, signaled ? 1u : 0u, __ATOMIC_RELAXED);
    __atomic_store_n(&e->clear_mode, clear_mode, __ATOMIC_RELAXED);
    // Stored last with release order, so a thread that reads this count with acquire order also
    // sees the two fields above.
    __atomic_store_n(&e->waiters, 0u, __ATOMIC_RELEASE);
}

void plt_event_finalize(PltEvent* e) {
    if (uint32_t n = __atomic_load_n(&e->waiters, __ATOMIC_ACQUIRE))
        plt_fatal("plt_event_finalize: %u threads still wait on the event", n);
}

void plt_event_signal(PltEvent* e) {
    __atomic_store_n(&e->signaled, 1u, __ATOMIC_SEQ_CST);
    // All waiters are woken even with automatic clearing. One of them takes the signal in
    // event_taken and the rest go back to waiting. Without waiters the kernel call is saved.
    if (__atomic_load_n(&e->waiters, __ATOMIC_SEQ_CST)) arb_wake(&e->signaled, -1);
}

void plt_event_clear(PltEvent* e) { __atomic_store_n(&e->signaled, 0u, __ATOMIC_SEQ_CST); }
void plt_event_wait(PltEvent* e) { event_wait(e, -1); }
bool plt_event_try_wait(PltEvent* e) { return event_taken(e); }
// A negative time would mean no limit in event_wait, so it is turned into a single test.
bool plt_timed_wait(PltEvent* e, int64_t ns) { return event_wait(e, ns < 0 ? 0 : ns); }

// ---------------------------------------------------------------------------------------------
// System events

uint32_t plt_system_event_create(PltSystemEvent* e, uint32_t clear_mode) {
    Regs r = svc("plt_system_event_create", 0x45);
    // On failure the record is left unwritten, live included.
    if (result(r) != 0) return result(r);
    e->writable = (uint32_t)r.x[1];
    e->readable = (uint32_t)r.x[2];
    e->clear_mode = clear_mode;
    e->live = 1;
    return 0;
}

void plt_system_event_destroy(PltSystemEvent* e) {
    if (!e->live) return;
    svc("plt_system_event_destroy", 0x16, e->readable);
    svc("plt_system_event_destroy", 0x16, e->writable);
    // Clearing the record also clears live, so a second destroy does not close the handles again.
    memset(e, 0, sizeof *e);
}

// Signalling goes through the writable handle, while clearing and waiting use the readable one.
void plt_system_event_signal(PltSystemEvent* e) { svc("plt_system_event_signal", 0x11, e->writable); }
void plt_system_event_clear(PltSystemEvent* e) { svc("plt_system_event_clear", 0x12, e->readable); }

namespace {

// One wait on the readable end (ns < 0: no time limit); with automatic clearing the signal is
// taken, and a signal another waiter took first counts as none.
bool system_event_wait(PltSystemEvent* e, int64_t ns) {
    uint32_t h = e->readable;
    uint32_t r = result(svc("plt_system_event_wait", 0x18, 0, addr(&h), 1, (uint64_t)ns));
    if (r == KERN_BAD_HANDLE) plt_fatal("plt_system_event_wait: the event has no kernel event (handle %#x)", h);
    // A timeout lands here too, which is how plt_system_event_try_wait reports an event that is
    // not signaled.
    if (r != 0) return false;
    return e->clear_mode != 1 || result(svc("plt_system_event_wait", 0x17, h)) == 0;
}

}  // namespace

void plt_system_event_wait(PltSystemEvent* e) {
    // With automatic clearing another waiter may take the signal first; this thread then waits for
    // the next one.
    while (!system_event_wait(e, -1)) {
    }
}

bool plt_system_event_try_wait(PltSystemEvent* e) { return system_event_wait(e, 0); }

void plt_system_event_create_entry(Cpu* c) {
    // Register form of the create call: x0 brings the record and x1 the clear mode, and the result
    // code replaces x0.
    c->x[0] = plt_system_event_create((PltSystemEvent*)(uintptr_t)c->x[0], (uint32_t)c->x[1]);
}

void plt_system_event_writable_entry(Cpu* c) { c->x[0] = ((const PltSystemEvent*)(uintptr_t)c->x[0])->writable; }

// ---------------------------------------------------------------------------------------------
// Mutexes

namespace {

bool mutex_owned(PltMutex* m) {
    // A relaxed read is enough: the owner equals this thread's id only if this thread stored it. A
    // mutex that is not recursive always gives false, so locking it twice waits on itself.
    return m->recursive && __atomic_load_n(&m->owner, __ATOMIC_RELAXED) == plat_thread_id();
}

void mutex_taken(PltMutex* m) {
    // Called once the word is won, so depth can be a plain field guarded by the mutex itself.
    __atomic_store_n(&m->owner, plat_thread_id(), __ATOMIC_RELAXED);
    m->depth = 1;
}

}  // namespace

void plt_mutex_init(PltMutex* m, bool recursive, uint32_t lock_level) {
    memset(m, 0, sizeof *m);
    m->recursive = recursive ? 1 : 0;
    m->lock_level = lock_level;
    m->live = 1;
}

void plt_mutex_finalize(PltMutex* m) {
    if (__atomic_load_n(&m->word, __ATOMIC_ACQUIRE)) plt_fatal("plt_mutex_finalize: the mutex is held");
    m->live = 0;
}

// The word is 0 when free, 1 when held, and 2 when held with possible waiters. An uncontended lock
// goes from 0 to 1 without entering the kernel.
void plt_mutex_lock(PltMutex* m) {
    if (mutex_owned(m)) {
        m->depth++;
        return;
    }
    uint32_t v = 0;
    if (!__atomic_compare_exchange_n(&m->word, &v, 1u, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
        // Marks the mutex as contended so that the holder's unlock wakes somebody. If the holder
        // let go in the meantime, the exchange returns 0 and the lock is already won.
        if (v != 2) v = __atomic_exchange_n(&m->word, 2u, __ATOMIC_ACQUIRE);
        while (v != 0) {
            arb_wait(&m->word, 2, -1);
            // Taken again as 2 and not 1, since other threads may still be waiting. The cost is at
            // most one needless wake at unlock.
            v = __atomic_exchange_n(&m->word, 2u, __ATOMIC_ACQUIRE);
        }
    }
    mutex_taken(m);
}

bool plt_mutex_try_lock(PltMutex* m) {
    if (mutex_owned(m)) {
        m->depth++;
        return true;
    }
    uint32_t v = 0;
    if (!__atomic_compare_exchange_n(&m->word, &v, 1u, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) return false;
    mutex_taken(m);
    return true;
}

void plt_mutex_unlock(PltMutex* m) {
    // An inner unlock of a recursive mutex only lowers the depth: from 2 to 1 the word stays held.
    if (m->recursive && --m->depth > 0) return;
    m->depth = 0;
    // The owner must be cleared before the word is released; afterwards the store could erase the
    // id of the next owner.
    __atomic_store_n(&m->owner, 0u, __ATOMIC_RELAXED);
    // An old value of 1 means that nobody waited, so the kernel is left alone.
    if (__atomic_exchange_n(&m->word, 0u, __ATOMIC_RELEASE) == 2) arb_wake(&m->word, 1);
}

// ---------------------------------------------------------------------------------------------
// Semaphores

void plt_semaphore_init(PltSemaphore* s, int32_t initial, int32_t max) {
    if (max < 1 || initial < 0 || initial > max)
        plt_fatal("plt_semaphore_init: count %d of at most %d is no semaphore", initial, max);
    plt_trace("plt_semaphore_init", "");
    __atomic_store_n(&s->count, initial, __ATOMIC_RELAXED);
    s->max = max;
    __atomic_store_n(&s->waiters, 0u, __ATOMIC_RELAXED);
    __atomic_store_n(&s->live, 1u, __ATOMIC_RELEASE);
}

bool plt_semaphore_try_acquire(PltSemaphore* s) {
    int32_t v = __atomic_load_n(&s->count, __ATOMIC_ACQUIRE);
    // A failed exchange reloads v with the current count, so the test is made afresh and the count
    // cannot drop below 0.
    while (v > 0)
        if (__atomic_compare_exchange_n(&s->count, &v, v - 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) return true;
    return false;
}

void plt_semaphore_acquire(PltSemaphore* s) {
    if (plt_semaphore_try_acquire(s)) return;
    // Raised before the next attempt, as in event_wait: a release either sees this waiter or has
    // already raised the count that the attempt finds.
    __atomic_add_fetch(&s->waiters, 1u, __ATOMIC_SEQ_CST);
    while (!plt_semaphore_try_acquire(s)) arb_wait((uint32_t*)&s->count, 0, -1);
    __atomic_sub_fetch(&s->waiters, 1u, __ATOMIC_SEQ_CST);
}

void plt_semaphore_release(PltSemaphore* s) {
    int32_t v = __atomic_load_n(&s->count, __ATOMIC_ACQUIRE);
    do {
        // Checked against the value the exchange expects, so racing releases cannot push the count
        // past max.
        if (v >= s->max) plt_fatal("plt_semaphore_release: the semaphore is at its maximum count %d", s->max);
    } while (!__atomic_compare_exchange_n(&s->count, &v, v + 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE));
    if (__atomic_load_n(&s->waiters, __ATOMIC_SEQ_CST)) arb_wake((uint32_t*)&s->count, 1);
}

void plt_sync_member_finalize(PltSemaphore* s) {
    if (uint32_t n = __atomic_load_n(&s->waiters, __ATOMIC_ACQUIRE))
        plt_fatal("plt_sync_member_finalize: %u threads still wait on the semaphore", n);
    __atomic_store_n(&s->live, 0u, __ATOMIC_RELEASE);
}

// ---------------------------------------------------------------------------------------------
// Condition variables

void plt_condvar_init(PltCondVar* c) {
    __atomic_store_n(&c->seq, 0u, __ATOMIC_RELAXED);
    __atomic_store_n(&c->waiters, 0u, __ATOMIC_RELEASE);
}

void plt_condvar_wait(PltCondVar* c, PltMutex* m) {
    // Read while the mutex is still held. If seq is 7 and a notify makes it 8 between the unlock
    // and the wait, the kernel finds the values different and returns at once.
    const uint32_t seq = __atomic_load_n(&c->seq, __ATOMIC_SEQ_CST);
    __atomic_add_fetch(&c->waiters, 1u, __ATOMIC_SEQ_CST);
    // Gives up one level only, so a recursive mutex must be held at depth 1 for other threads to
    // get in.
    plt_mutex_unlock(m);
    // The reason for returning is not reported, and a host thread comes back after one short
    // sleep, so callers must test their condition again in a loop.
    arb_wait(&c->seq, seq, -1);
    __atomic_sub_fetch(&c->waiters, 1u, __ATOMIC_SEQ_CST);
    plt_mutex_lock(m);
}

void plt_condvar_notify_all(PltCondVar* c) {
    // The number changes before waiters is read, so a thread about to wait with the old number is
    // not put to sleep.
    __atomic_add_fetch(&c->seq, 1u, __ATOMIC_SEQ_CST);
    if (__atomic_load_n(&c->waiters, __ATOMIC_SEQ_CST)) arb_wake(&c->seq, -1);
}

void plt_condvar_finalize(PltCondVar* c) {
    if (uint32_t n = __atomic_load_n(&c->waiters, __ATOMIC_ACQUIRE))
        plt_fatal("plt_condvar_finalize: %u threads still wait on the condition variable", n);
}
