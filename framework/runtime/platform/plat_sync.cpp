// Locks, condition variables, once flags and events on futexes.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

#include "plat.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
// ThreadSanitizer does not model raw futex calls, so locks and signals are reported to it by hand.
// Each pre call pairs with its post call on the same thread, with matching shared and try flags.
#define TSAN_PRE_LOCK(m, f) __tsan_mutex_pre_lock((m), (f))
#define TSAN_POST_LOCK(m, f, r) __tsan_mutex_post_lock((m), (f), (r))
#define TSAN_PRE_UNLOCK(m, f) __tsan_mutex_pre_unlock((m), (f))
#define TSAN_POST_UNLOCK(m, f) __tsan_mutex_post_unlock((m), (f))
#define TSAN_PRE_SIGNAL(c) __tsan_mutex_pre_signal((c), 0)
#define TSAN_POST_SIGNAL(c) __tsan_mutex_post_signal((c), 0)
#else
#define TSAN_PRE_LOCK(m, f) ((void)0)
#define TSAN_POST_LOCK(m, f, r) ((void)0)
#define TSAN_PRE_UNLOCK(m, f) ((void)0)
#define TSAN_POST_UNLOCK(m, f) ((void)0)
#define TSAN_PRE_SIGNAL(c) ((void)0)
#define TSAN_POST_SIGNAL(c) ((void)0)
#define __tsan_mutex_read_lock 0
#define __tsan_mutex_try_lock 0
#define __tsan_mutex_try_lock_failed 0
#endif

namespace {

// PlatMutex.state: bit 31 writer holds it, bit 30 someone waits, low bits the reader count.
constexpr uint32_t kWriter = 1u << 31;
constexpr uint32_t kWaiters = 1u << 30;
constexpr uint32_t kReaders = kWaiters - 1;

long futex(uint32_t* w, int op, uint32_t v, const struct timespec* ts) {
    return syscall(SYS_futex, w, op | FUTEX_PRIVATE_FLAG, v, ts, nullptr, 0);
}

uint32_t load(const uint32_t* w) { return __atomic_load_n(w, __ATOMIC_ACQUIRE); }

bool cas(uint32_t* w, uint32_t* expect, uint32_t v) {
    return __atomic_compare_exchange_n(w, expect, v, true, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
}

// Marks the lock as waited on and sleeps while it still looks like `seen`.
void wait_lock(PlatMutex* m, uint32_t seen) {
    uint32_t marked = seen | kWaiters;
    // The waiters bit must be in the word before the sleep, since release() wakes only when it
    // sees it. If the word changed meanwhile, returning lets the caller look again.
    if (!(seen & kWaiters) && !cas(&m->state, &seen, marked)) return;
    // The kernel sleeps only while the word equals `marked`, so an unlock in between ends the call
    // at once; returning does not mean the lock is free.
    futex(&m->state, FUTEX_WAIT, marked, nullptr);
}

bool try_write(PlatMutex* m) {
    uint32_t s = load(&m->state);
    while (!(s & (kWriter | kReaders)))
        if (cas(&m->state, &s, s | kWriter)) return true;
    return false;
}

bool try_read(PlatMutex* m) {
    uint32_t s = load(&m->state);
    // A full reader count refuses one more, because adding 1 would carry into the waiters bit.
    while (!(s & kWriter) && (s & kReaders) != kReaders)
        if (cas(&m->state, &s, s + 1)) return true;
    return false;
}

void lock_write(PlatMutex* m) {
    for (;;) {
        uint32_t s = load(&m->state);
        if (!(s & (kWriter | kReaders))) {
            if (cas(&m->state, &s, s | kWriter)) return;
            continue;
        }
        wait_lock(m, s);
    }
}

void lock_read(PlatMutex* m) {
    for (;;) {
        uint32_t s = load(&m->state);
        if (!(s & kWriter) && (s & kReaders) != kReaders) {
            if (cas(&m->state, &s, s + 1)) return;
            continue;
        }
        wait_lock(m, s);
    }
}

// Releases and wakes every waiter when the lock became free and someone waited.
void release(PlatMutex* m, uint32_t drop) {
    uint32_t s = load(&m->state);
    for (;;) {
        // With two readers and a sleeper, the first release leaves a count of 1 and wakes nobody;
        // the second leaves only the waiters bit, clears it and wakes all. Those that lose the
        // race set the bit again in wait_lock().
        uint32_t n = s - drop;
        bool wake = (n & kWaiters) && !(n & (kWriter | kReaders));
        if (wake) n &= ~kWaiters;
        // Release order publishes the holder's writes to the next thread that acquires the state.
        // The wake follows the exchange, as a thread woken earlier would find the lock still held.
        if (__atomic_compare_exchange_n(&m->state, &s, n, true, __ATOMIC_RELEASE, __ATOMIC_RELAXED)) {
            if (wake) futex(&m->state, FUTEX_WAKE, INT_MAX, nullptr);
            return;
        }
    }
}

struct timespec rel_ts(uint64_t ns) {
    struct timespec ts;
    ts.tv_sec = (time_t)(ns / 1000000000ull);
    ts.tv_nsec = (long)(ns % 1000000000ull);
    return ts;
}

PlatMutex g_once_m;
PlatCond g_once_c;

}  // namespace

void plat_mutex_init(PlatMutex* m) {
    m->state = 0;
    m->wake = 0;
}

void plat_mutex_lock(PlatMutex* m) {
    TSAN_PRE_LOCK(m, 0);
    lock_write(m);
    TSAN_POST_LOCK(m, 0, 0);
}

void plat_mutex_unlock(PlatMutex* m) {
    TSAN_PRE_UNLOCK(m, 0);
    release(m, kWriter);
    TSAN_POST_UNLOCK(m, 0);
}

int plat_mutex_trylock(PlatMutex* m) {
    TSAN_PRE_LOCK(m, __tsan_mutex_try_lock);
    bool ok = try_write(m);
    TSAN_POST_LOCK(m, ok ? __tsan_mutex_try_lock : __tsan_mutex_try_lock | __tsan_mutex_try_lock_failed, 0);
    return ok;
}

void plat_mutex_lock_shared(PlatMutex* m) {
    TSAN_PRE_LOCK(m, __tsan_mutex_read_lock);
    lock_read(m);
    TSAN_POST_LOCK(m, __tsan_mutex_read_lock, 0);
}

void plat_mutex_unlock_shared(PlatMutex* m) {
    TSAN_PRE_UNLOCK(m, __tsan_mutex_read_lock);
    release(m, 1);
    TSAN_POST_UNLOCK(m, __tsan_mutex_read_lock);
}

int plat_mutex_trylock_shared(PlatMutex* m) {
    TSAN_PRE_LOCK(m, __tsan_mutex_read_lock | __tsan_mutex_try_lock);
    bool ok = try_read(m);
    TSAN_POST_LOCK(m, ok ? __tsan_mutex_read_lock | __tsan_mutex_try_lock
                         : __tsan_mutex_read_lock | __tsan_mutex_try_lock | __tsan_mutex_try_lock_failed, 0);
    return ok;
}

void plat_rmutex_lock(PlatRMutex* m) {
    uint32_t me = plat_thread_id();
    // A thread's own id is stored only by that thread while it holds the mutex, so a relaxed read
    // is enough. 0 means unowned, so thread ids must not be 0.
    if (__atomic_load_n(&m->owner, __ATOMIC_RELAXED) == me) {
        m->depth++;
        return;
    }
    plat_mutex_lock(&m->m);
    __atomic_store_n(&m->owner, me, __ATOMIC_RELAXED);
    m->depth = 1;
}

void plat_rmutex_unlock(PlatRMutex* m) {
    if (--m->depth == 0) {
        // The owner is cleared while the mutex is still held; after the unlock this store could
        // overwrite the next owner's id.
        __atomic_store_n(&m->owner, 0, __ATOMIC_RELAXED);
        plat_mutex_unlock(&m->m);
    }
}

void plat_cond_init(PlatCond* c) {
    c->seq = 0;
    c->waiters = 0;
}

// The sequence is read before the lock is released, so a signal sent after that is never lost.
static int cond_wait(PlatCond* c, PlatMutex* m, const struct timespec* ts) {
    uint32_t seq = load(&c->seq);
    __atomic_add_fetch(&c->waiters, 1, __ATOMIC_RELAXED);
    plat_mutex_unlock(m);
    long r = futex(&c->seq, FUTEX_WAIT, seq, ts);
    // errno is saved before relocking, because a contended plat_mutex_lock() makes futex calls
    // that can overwrite it.
    int err = r < 0 ? errno : 0;
    __atomic_sub_fetch(&c->waiters, 1, __ATOMIC_RELAXED);
    plat_mutex_lock(m);
    // Only a timeout gives 0. A wake, an interruption and a changed sequence all give 1, so
    // callers have to test their condition again.
    return err == ETIMEDOUT ? 0 : 1;
}

int plat_cond_wait(PlatCond* c, PlatMutex* m) { return cond_wait(c, m, nullptr); }

int plat_cond_wait_ns(PlatCond* c, PlatMutex* m, uint64_t ns) {
    struct timespec ts = rel_ts(ns);
    return cond_wait(c, m, &ts);
}

void plat_cond_signal(PlatCond* c) {
    TSAN_PRE_SIGNAL(c);
    __atomic_add_fetch(&c->seq, 1, __ATOMIC_RELEASE);
    if (__atomic_load_n(&c->waiters, __ATOMIC_SEQ_CST)) futex(&c->seq, FUTEX_WAKE, 1, nullptr);
    TSAN_POST_SIGNAL(c);
}

void plat_cond_broadcast(PlatCond* c) {
    TSAN_PRE_SIGNAL(c);
    __atomic_add_fetch(&c->seq, 1, __ATOMIC_RELEASE);
    if (__atomic_load_n(&c->waiters, __ATOMIC_SEQ_CST)) futex(&c->seq, FUTEX_WAKE, INT_MAX, nullptr);
    TSAN_POST_SIGNAL(c);
}

// The state goes from 0 (untouched) to 1 (running) to 2 (done). The thread that moves it to 1 runs
// fn with no lock held, so fn may use other once flags; using the same one would make it wait for
// itself.
void plat_once(PlatOnce* o, void (*fn)(void*), void* arg) {
    if (__atomic_load_n(&o->state, __ATOMIC_ACQUIRE) == 2) return;
    uint32_t expect = 0;
    if (__atomic_compare_exchange_n(&o->state, &expect, 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
        fn(arg);
        plat_mutex_lock(&g_once_m);
        // Storing 2 under the lock keeps it from falling between a waiter's test and its sleep.
        // Waiters of different flags share g_once_c, so waking just one could reach the wrong one.
        __atomic_store_n(&o->state, 2, __ATOMIC_RELEASE);
        plat_cond_broadcast(&g_once_c);
        plat_mutex_unlock(&g_once_m);
        return;
    }
    plat_mutex_lock(&g_once_m);
    while (__atomic_load_n(&o->state, __ATOMIC_ACQUIRE) != 2) plat_cond_wait(&g_once_c, &g_once_m);
    plat_mutex_unlock(&g_once_m);
}

void plat_event_init(PlatEvent* e, int manual, int initially_set) {
    plat_mutex_init(&e->m);
    plat_cond_init(&e->c);
    e->set = initially_set ? 1 : 0;
    e->manual = manual ? 1 : 0;
}

void plat_event_set(PlatEvent* e) {
    plat_mutex_lock(&e->m);
    e->set = 1;
    // A manual event stays set, so all waiters are woken; otherwise one waiter consumes it and one
    // wake is enough. Sets that arrive before a waiter runs merge into one.
    if (e->manual)
        plat_cond_broadcast(&e->c);
    else
        plat_cond_signal(&e->c);
    plat_mutex_unlock(&e->m);
}

void plat_event_reset(PlatEvent* e) {
    plat_mutex_lock(&e->m);
    e->set = 0;
    plat_mutex_unlock(&e->m);
}

void plat_event_wait(PlatEvent* e) {
    plat_mutex_lock(&e->m);
    while (!e->set) plat_cond_wait(&e->c, &e->m);
    if (!e->manual) e->set = 0;
    plat_mutex_unlock(&e->m);
}

int plat_event_wait_ns(PlatEvent* e, uint64_t ns) {
    // The deadline is fixed once, so a wake that finds the event unset shortens the next wait and
    // does not restart it. With ns 0 the call only polls.
    uint64_t deadline = plat_now_ns() + ns;
    plat_mutex_lock(&e->m);
    while (!e->set) {
        uint64_t now = plat_now_ns();
        if (now >= deadline) break;
        plat_cond_wait_ns(&e->c, &e->m, deadline - now);
    }
    int got = e->set;
    if (got && !e->manual) e->set = 0;
    plat_mutex_unlock(&e->m);
    return got;
}
