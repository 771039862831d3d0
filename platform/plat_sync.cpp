// Locks, condition variables, once flags and events on futexes.
//
// PlatMutex.state: bit 31 a writer holds the lock, bit 30 a writer waits, bit 29 a reader waits,
// the low 29 bits count the readers that hold it. Waiters sleep on PlatMutex.wake, a sequence
// that every wake advances, so a release between a waiter's look at the state and its sleep is
// never missed; readers and writers sleep there under different futex bits so that either kind
// can be woken alone. A waiting writer keeps new readers out, and a writer's release lets the
// waiting readers in before the next writer, so neither kind starves. (A thread that takes the
// shared lock twice may therefore deadlock against a waiting writer, as with any fair lock.)
#include "platform/plat_internal.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <immintrin.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define TSAN(call) call
#else
#define TSAN(call) ((void)0)
#endif

namespace {

constexpr uint32_t kWriter = 1u << 31;
constexpr uint32_t kWriterWaits = 1u << 30;
constexpr uint32_t kReaderWaits = 1u << 29;
constexpr uint32_t kWaits = kWriterWaits | kReaderWaits;
constexpr uint32_t kReaders = kReaderWaits - 1;
constexpr int kSpins = 100;

#if defined(__SANITIZE_THREAD__)
constexpr unsigned kShared = __tsan_mutex_read_lock;
constexpr unsigned kTry = __tsan_mutex_try_lock;
constexpr unsigned kTryFailed = __tsan_mutex_try_lock_failed;
#else
[[maybe_unused]] constexpr unsigned kShared = 0, kTry = 0, kTryFailed = 0;
#endif

uint32_t load(const uint32_t* w) { return __atomic_load_n(w, __ATOMIC_SEQ_CST); }

bool cas(uint32_t* w, uint32_t& expect, uint32_t v) {
    return __atomic_compare_exchange_n(w, &expect, v, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

// Sleeps while *w == v, until a wake that matches `bits` or the absolute CLOCK_MONOTONIC
// deadline (null: none). Signals do not end the wait. Returns 0 when the deadline passed.
int futex_wait(uint32_t* w, uint32_t v, const timespec* deadline, uint32_t bits) {
    for (;;) {
        long r = syscall(SYS_futex, w, FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, v, deadline, nullptr, bits);
        if (r == 0) return 1;
        if (errno == ETIMEDOUT) return 0;
        if (errno != EINTR) return 1;   // EAGAIN: the word changed already
    }
}

// Wakes up to n sleepers whose bits match; the number woken.
long futex_wake(uint32_t* w, int n, uint32_t bits) {
    long r = syscall(SYS_futex, w, FUTEX_WAKE_BITSET | FUTEX_PRIVATE_FLAG, n, nullptr, nullptr, bits);
    return r > 0 ? r : 0;
}

uint32_t wait_bit(bool writer) { return writer ? kWriterWaits : kReaderWaits; }
uint32_t sleep_bits(bool writer) { return writer ? 2u : 1u; }

bool writable(uint32_t s) { return !(s & (kWriter | kReaders)); }

// New readers stay out while a writer waits; readers woken by a writer's release come in.
bool readable(uint32_t s, bool woken) {
    return !(s & kWriter) && (s & kReaders) != kReaders && (woken || !(s & kWriterWaits));
}

bool can_take(uint32_t s, bool writer, bool woken) { return writer ? writable(s) : readable(s, woken); }

// A writer that slept takes the lock with its waiting bit set: others may still sleep behind
// it, and only one writer is woken at a time, so its own release must wake the next.
void acquire(PlatMutex* m, bool writer) {
    bool woken = false;
    int spins = 0;
    for (;;) {
        uint32_t seq = load(&m->wake);   // before the state: a wake after this changes it
        uint32_t s = load(&m->state);
        if (can_take(s, writer, woken)) {
            uint32_t n = writer ? s | kWriter | (woken ? kWriterWaits : 0) : s + 1;
            if (cas(&m->state, s, n)) return;
            continue;
        }
        if (spins < kSpins) {
            spins++;
            _mm_pause();
            continue;
        }
        uint32_t bit = wait_bit(writer);
        if (!(s & bit) && !cas(&m->state, s, s | bit)) continue;
        futex_wait(&m->wake, seq, nullptr, sleep_bits(writer));
        woken = true;
    }
}

long wake_kind(PlatMutex* m, bool writers) {
    __atomic_add_fetch(&m->wake, 1, __ATOMIC_SEQ_CST);
    return futex_wake(&m->wake, writers ? 1 : INT_MAX, sleep_bits(writers));
}

// The release that frees a waited-on lock clears one kind's waiting bit and wakes that kind:
// one writer, except that a writer hands over to waiting readers, or all readers. When nobody
// of that kind was asleep (the bit was left from a waiter that got in after all), the other
// kind is woken instead, so a bit never outlives its sleepers with the lock free.
void release(PlatMutex* m, bool writer) {
    uint32_t drop = writer ? kWriter : 1;
    uint32_t s = load(&m->state);
    bool writers;
    for (;;) {
        uint32_t n = s - drop;
        if (!writable(n) || !(n & kWaits)) {
            if (cas(&m->state, s, n)) return;
            continue;
        }
        writers = (n & kWriterWaits) && !(writer && (n & kReaderWaits));
        if (cas(&m->state, s, n & ~wait_bit(writers))) break;
    }
    if (wake_kind(m, writers) > 0) return;
    uint32_t other = wait_bit(!writers);
    if (__atomic_fetch_and(&m->state, ~other, __ATOMIC_SEQ_CST) & other) wake_kind(m, !writers);
}

bool try_take(PlatMutex* m, bool writer) {
    uint32_t s = load(&m->state);
    while (can_take(s, writer, false))
        if (cas(&m->state, s, writer ? s | kWriter : s + 1)) return true;
    return false;
}

// The absolute CLOCK_MONOTONIC time ns from now.
timespec deadline_in(uint64_t ns) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += (time_t)(ns / 1000000000u);
    ts.tv_nsec += (long)(ns % 1000000000u);
    if (ts.tv_nsec >= 1000000000) {
        ts.tv_sec++;
        ts.tv_nsec -= 1000000000;
    }
    return ts;
}

// The sequence is read before the lock is released, so a signal sent after that point is never
// lost: it changes the word the wait sleeps on.
int cond_wait(PlatCond* c, PlatMutex* m, const timespec* deadline) {
    uint32_t seq = load(&c->seq);
    __atomic_add_fetch(&c->waiters, 1, __ATOMIC_SEQ_CST);
    plat_mutex_unlock(m);
    int woken = futex_wait(&c->seq, seq, deadline, FUTEX_BITSET_MATCH_ANY);
    __atomic_sub_fetch(&c->waiters, 1, __ATOMIC_SEQ_CST);
    plat_mutex_lock(m);
    return woken;
}

void cond_wake(PlatCond* c, int n) {
    __atomic_add_fetch(&c->seq, 1, __ATOMIC_SEQ_CST);
    if (load(&c->waiters)) futex_wake(&c->seq, n, FUTEX_BITSET_MATCH_ANY);
}

PlatMutex g_once_m;
PlatCond g_once_c;

}  // namespace

void plat_mutex_init(PlatMutex* m) {
    m->state = 0;
    m->wake = 0;
    TSAN(__tsan_mutex_create(m, 0));
}

void plat_mutex_lock(PlatMutex* m) {
    TSAN(__tsan_mutex_pre_lock(m, 0));
    acquire(m, true);
    TSAN(__tsan_mutex_post_lock(m, 0, 0));
}

void plat_mutex_unlock(PlatMutex* m) {
    TSAN(__tsan_mutex_pre_unlock(m, 0));
    release(m, true);
    TSAN(__tsan_mutex_post_unlock(m, 0));
}

int plat_mutex_trylock(PlatMutex* m) {
    TSAN(__tsan_mutex_pre_lock(m, kTry));
    bool ok = try_take(m, true);
    TSAN(__tsan_mutex_post_lock(m, ok ? kTry : kTry | kTryFailed, 0));
    return ok;
}

void plat_mutex_lock_shared(PlatMutex* m) {
    TSAN(__tsan_mutex_pre_lock(m, kShared));
    acquire(m, false);
    TSAN(__tsan_mutex_post_lock(m, kShared, 0));
}

void plat_mutex_unlock_shared(PlatMutex* m) {
    TSAN(__tsan_mutex_pre_unlock(m, kShared));
    release(m, false);
    TSAN(__tsan_mutex_post_unlock(m, kShared));
}

int plat_mutex_trylock_shared(PlatMutex* m) {
    TSAN(__tsan_mutex_pre_lock(m, kShared | kTry));
    bool ok = try_take(m, false);
    TSAN(__tsan_mutex_post_lock(m, ok ? kShared | kTry : kShared | kTry | kTryFailed, 0));
    return ok;
}

// Only the holder ever stores its own id in owner, so a match means this thread holds m.
void plat_rmutex_lock(PlatRMutex* m) {
    uint32_t me = plat_thread_id();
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
        __atomic_store_n(&m->owner, 0, __ATOMIC_RELAXED);
        plat_mutex_unlock(&m->m);
    }
}

void plat_cond_init(PlatCond* c) {
    c->seq = 0;
    c->waiters = 0;
}

int plat_cond_wait(PlatCond* c, PlatMutex* m) { return cond_wait(c, m, nullptr); }

int plat_cond_wait_ns(PlatCond* c, PlatMutex* m, uint64_t ns) {
    timespec deadline = deadline_in(ns);
    return cond_wait(c, m, &deadline);
}

void plat_cond_signal(PlatCond* c) { cond_wake(c, 1); }

void plat_cond_broadcast(PlatCond* c) { cond_wake(c, INT_MAX); }

void plat_once(PlatOnce* o, void (*fn)(void*), void* arg) {
    if (__atomic_load_n(&o->state, __ATOMIC_ACQUIRE) == 2) return;
    uint32_t expect = 0;
    if (__atomic_compare_exchange_n(&o->state, &expect, 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
        fn(arg);
        plat_mutex_lock(&g_once_m);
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
    uint64_t now = plat_now_ns();
    uint64_t deadline = ns > UINT64_MAX - now ? UINT64_MAX : now + ns;
    plat_mutex_lock(&e->m);
    while (!e->set && now < deadline) {
        plat_cond_wait_ns(&e->c, &e->m, deadline - now);
        now = plat_now_ns();
    }
    int got = e->set;
    if (got && !e->manual) e->set = 0;
    plat_mutex_unlock(&e->m);
    return got;
}
