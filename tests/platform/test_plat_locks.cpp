// Locks, condition variables, once flags, events, clocks and sleeps of the platform layer.
#include "platform/plat.h"
#include "platform/plat_internal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <pthread.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Folds seconds and nanoseconds into one count, so 2 s and 5 ns gives 2000000005. The tests read
// the monotonic, boot-time and per-thread CPU clocks through it.
uint64_t clock_of(clockid_t id) {
    timespec ts;
    clock_gettime(id, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

uint64_t mono_ns() { return clock_of(CLOCK_MONOTONIC); }

// Taken during static initialisation, before main, so the process is known to exist at this
// moment. ProcessTimes uses it as the lower bound for the reported uptime.
const uint64_t g_test_start = mono_ns();

constexpr uint64_t kMs = 1000000;

// Waits (generously) until pred holds; false when it never did.
template <class F>
bool wait_for(F pred, uint64_t ns = 30000 * kMs) {
    // The deadline is fixed once, so time spent inside pred counts against it too.
    uint64_t end = mono_ns() + ns;
    // pred is tested before the clock, so a condition that already holds gives true even when ns
    // is 0.
    while (!pred()) {
        if (mono_ns() > end) return false;
        usleep(100);
    }
    return true;
}

enum Mode { kExclusive, kShared };

// take and drop let the tables pick a lock mode as data. Each take needs a drop with the same
// mode, because the two modes have separate unlock functions.
void take(PlatMutex* m, Mode mode) { mode == kExclusive ? plat_mutex_lock(m) : plat_mutex_lock_shared(m); }
void drop(PlatMutex* m, Mode mode) { mode == kExclusive ? plat_mutex_unlock(m) : plat_mutex_unlock_shared(m); }
const char* name(Mode mode) { return mode == kExclusive ? "exclusive" : "shared"; }

// Holds a lock in a thread of its own until released, so the test meets another thread's lock.
class Holder {
public:
    // The thread starts inside the initialiser list and uses held_ and release_ at once, so both
    // flags must already be initialised by then.
    Holder(PlatMutex* m, Mode mode) : t_([this, m, mode] {
          take(m, mode);
          held_ = 1;
          while (!release_) usleep(100);
          drop(m, mode);
      }) {
        // Construction returns once the thread reports the lock as held, so the code after it
        // meets a taken lock and not one about to be taken.
        wait_for([&] { return held_.load() != 0; });
    }
    ~Holder() { release(); }
    // Returns after the unlock has happened, because the join waits for drop. A test may call it
    // early: the destructor's second call finds the thread no longer joinable and just sets the
    // flag again.
    void release() {
        release_ = 1;
        if (t_.joinable()) t_.join();
    }

private:
    // Must stay above t_: members are initialised in declaration order, and the thread reads these
    // flags as soon as t_ exists.
    std::atomic<int> held_{0}, release_{0};
    std::thread t_;
};

// Runs fn with the indices 0 to n-1, one thread each, and returns when all have ended. Callers can
// therefore capture locals by reference and read plain variables afterwards without a lock.
void run_threads(int n, const std::function<void(int)>& fn) {
    std::vector<std::thread> ts;
    for (int i = 0; i < n; i++) ts.emplace_back(fn, i);
    for (auto& t : ts) t.join();
}

// Interrupts the constructing thread with a handled signal every 100 us while it lives.
class SignalStorm {
public:
    SignalStorm() : target_(pthread_self()) {
        struct sigaction sa = {};
        // A signal handler gets no object pointer, so the counter it bumps is static. The counter
        // and the SIGUSR1 handler belong to the whole process, so two storms must not overlap.
        sa.sa_handler = [](int) { hits++; };
        sigemptyset(&sa.sa_mask);
        sigaction(SIGUSR1, &sa, nullptr);   // no SA_RESTART: blocking calls see EINTR
        hits = 0;
        // Starts after sigaction, because the default action of SIGUSR1 would end the process.
        t_ = std::thread([this] {
            while (!stop_) {
                pthread_kill(target_, SIGUSR1);
                usleep(100);
            }
        });
    }
    ~SignalStorm() {
        // The sender is joined before the handler is replaced, so no signal is sent after that.
        // SIG_IGN, unlike the default action, discards one that is still pending instead of
        // killing the process.
        stop_ = 1;
        t_.join();
        signal(SIGUSR1, SIG_IGN);
    }
    static inline std::atomic<int> hits{0};

private:
    // The thread that gets the signals must outlive this object, since pthread_kill needs a live
    // target.
    pthread_t target_;
    std::atomic<int> stop_{0};
    std::thread t_;
};

// ---------------------------------------------------------------------------------------------
// Locks

TEST(plat_locks, TrylockAgainstOtherHolders) {
    struct Case {
        const char* name;
        // One Holder thread is started per entry, and they all hold the lock at the same time.
        std::vector<Mode> holders;
        int exclusive, shared;   // expected trylock results while they hold
    } cases[] = {
        {"free", {}, 1, 1},
        {"exclusive", {kExclusive}, 0, 0},
        {"shared", {kShared}, 0, 1},
        {"two shared", {kShared, kShared}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A zero-initialised PlatMutex is an unlocked one, and the tests here create their locks
        // this way.
        PlatMutex m{};
        {
            // The inner scope matters: leaving it destroys the Holders, which unlock and join,
            // before the checks that the lock is free again.
            std::vector<std::unique_ptr<Holder>> hs;
            // Holders live behind pointers because their thread keeps the address of the object,
            // which therefore must not move when the vector grows.
            for (Mode mode : c.holders) hs.push_back(std::make_unique<Holder>(&m, mode));
            int ex = plat_mutex_trylock(&m);
            EXPECT_EQ(ex, c.exclusive);
            // In the "free" case the first trylock succeeds. Without this unlock the shared
            // attempt below would fail against the test's own lock.
            if (ex) plat_mutex_unlock(&m);
            int sh = plat_mutex_trylock_shared(&m);
            EXPECT_EQ(sh, c.shared);
            if (sh) plat_mutex_unlock_shared(&m);
        }
        // Every holder has let go: the lock is free again in both modes.
        ASSERT_EQ(plat_mutex_trylock(&m), 1);
        plat_mutex_unlock(&m);
        ASSERT_EQ(plat_mutex_trylock_shared(&m), 1);
        plat_mutex_unlock_shared(&m);
        // With the last holder gone, the state word is back at its initial value, so no waiter or
        // reader count is left behind.
        EXPECT_EQ(m.state, 0u);
    }
}

TEST(plat_locks, BlockingLockWaitsOnlyForConflictingHolder) {
    struct Case {
        Mode holder, waiter;
        bool blocks;
    } cases[] = {
        {kExclusive, kExclusive, true},
        {kExclusive, kShared, true},
        {kShared, kExclusive, true},
        {kShared, kShared, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(name(c.holder)) + " held, " + name(c.waiter) + " wanted");
        PlatMutex m{};
        Holder h(&m, c.holder);
        // got reports that the waiter has the lock. done keeps it holding until the test has
        // looked, so the shared pair really overlaps.
        std::atomic<int> got{0}, done{0};
        std::thread w([&] {
            take(&m, c.waiter);
            got = 1;
            while (!done) usleep(100);
            drop(&m, c.waiter);
        });
        if (c.blocks) {
            // The pause gives the waiter time to reach the lock, so one that wrongly gets in shows
            // up in got. A slow start of the thread can't fail the check.
            usleep(20000);
            EXPECT_EQ(got.load(), 0);
            h.release();
        }
        // In the shared/shared case nothing was released before this point, so success means both
        // threads hold the lock together.
        EXPECT_TRUE(wait_for([&] { return got.load() != 0; }));
        done = 1;
        w.join();
    }
}

// Readers that keep coming cannot starve a writer: once it waits, new readers wait behind it.
TEST(plat_locks, WaitingWriterKeepsNewReadersOut) {
    PlatMutex m{};
    Holder reader(&m, kShared);
    std::atomic<int> wrote{0};
    std::thread w([&] {
        plat_mutex_lock(&m);
        wrote = 1;
        plat_mutex_unlock(&m);
    });
    // The reader alone does not make a shared trylock fail, so the first refusal means the writer
    // is queued. Successful probes are undone at once, leaving the first reader as the lock's
    // holder.
    EXPECT_TRUE(wait_for([&] {
        if (!plat_mutex_trylock_shared(&m)) return true;
        plat_mutex_unlock_shared(&m);
        return false;
    }));
    // The first reader still holds its shared lock, so the writer must be waiting and not writing.
    EXPECT_EQ(wrote.load(), 0);
    reader.release();
    w.join();
    EXPECT_EQ(wrote.load(), 1);
    // Once the writer has come and gone, new readers must be let in again, so its waiting mark may
    // not outlive it.
    EXPECT_EQ(plat_mutex_trylock_shared(&m), 1);
    plat_mutex_unlock_shared(&m);
}

// Writers keep two plain counters equal under the exclusive lock; readers check them under the
// shared lock. A lock that lets a reader or a second writer in shows as a torn pair or a lost count
// (and, in the thread-sanitizer build, as a reported race).
TEST(plat_locks, ExclusiveAndSharedHoldersUnderContention) {
    constexpr int kWriters = 4, kReaders = 4, kIters = 10000;
    PlatMutex m{};
    uint64_t a = 0, b = 0;
    std::atomic<int> writing{kWriters}, torn{0};
    std::atomic<uint64_t> reads{0};
    run_threads(kWriters + kReaders, [&](int id) {
        if (id < kWriters) {
            for (int i = 0; i < kIters; i++) {
                // Iterations 0, 4, 8 and so on try first and fall back to blocking; the others
                // block straight away. Either way the lock is held exactly once afterwards, since
                // a successful trylock makes the condition false.
                if (i % 4 != 0 || !plat_mutex_trylock(&m)) plat_mutex_lock(&m);
                a++;
                b++;
                plat_mutex_unlock(&m);
            }
            // Counted down after the writer's last unlock; at zero the readers may stop.
            writing--;
            return;
        }
        // Until the writers are done, and at least one read whatever the scheduling was.
        while (writing.load() > 0 || reads.load() == 0) {
            // Reader ids run from 4 to 7: 5 and 7 use trylock, 4 and 6 the blocking call, where
            // the comma expression supplies true. Both ways in are thus tested against writers.
            bool ok = id % 2 ? plat_mutex_trylock_shared(&m) : (plat_mutex_lock_shared(&m), true);
            if (!ok) {
                plat_yield();
                continue;
            }
            if (a != b) torn++;
            reads++;
            plat_mutex_unlock_shared(&m);
        }
    });
    // Four writers with 10000 rounds each must give 40000. Any two writers inside together could
    // lose an increment.
    EXPECT_EQ(a, (uint64_t)kWriters * kIters);
    EXPECT_EQ(b, a);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(reads.load(), 0u);
    EXPECT_EQ(m.state, 0u);
}

TEST(plat_locks, RecursiveLockNests) {
    PlatRMutex r{};
    // Probes from a fresh thread and through the inner mutex, because the owning thread could
    // simply nest again. A successful probe is undone, so it leaves the lock as it found it.
    auto other_gets_it = [&] {
        int got = 0;
        std::thread([&] {
            got = plat_mutex_trylock(&r.m);
            if (got) plat_mutex_unlock(&r.m);
        }).join();
        return got;
    };
    plat_rmutex_lock(&r);
    plat_rmutex_lock(&r);
    plat_rmutex_unlock(&r);
    // Two locks and one unlock leave one level held, so another thread must still be refused.
    EXPECT_EQ(other_gets_it(), 0);

    // Another thread's recursive lock waits for the last unlock.
    std::atomic<int> got{0};
    std::thread w([&] {
        plat_rmutex_lock(&r);
        got = 1;
        plat_rmutex_unlock(&r);
    });
    usleep(20000);
    EXPECT_EQ(got.load(), 0);
    plat_rmutex_unlock(&r);
    w.join();
    EXPECT_EQ(got.load(), 1);
    EXPECT_EQ(other_gets_it(), 1);
    // The last unlock, here by w, must also clear the recorded owner, not just free the inner
    // mutex.
    EXPECT_EQ(r.owner, 0u);
}

// ---------------------------------------------------------------------------------------------
// Condition variables

// Two threads hand a turn back and forth; a lost wake-up hangs the test.
TEST(plat_locks, CondSignalPingPong) {
    constexpr int kRounds = 20000;
    PlatMutex m{};
    PlatCond c{};
    int turn = 0;
    run_threads(2, [&](int me) {
        for (int i = 0; i < kRounds; i++) {
            plat_mutex_lock(&m);
            while (turn != me) plat_cond_wait(&c, &m);
            // The turn changes under the lock before the signal, so the other thread either sees
            // the new value before it waits or is already waiting and gets woken. With one
            // possible waiter, one signal is enough.
            turn = 1 - me;
            plat_cond_signal(&c);
            plat_mutex_unlock(&m);
        }
    });
    // Each thread flips the turn 20000 times. That is 40000 flips, an even number, so it ends
    // where it began.
    EXPECT_EQ(turn, 0);
}

// Every waiter is inside plat_cond_wait before the wake is sent (each counts itself under the lock
// that the wait releases), so a wake that misses a waiter hangs the test.
TEST(plat_locks, CondWakesEveryWaiter) {
    constexpr int kWaiters = 6, kRounds = 30;
    for (bool broadcast : {true, false}) {
        SCOPED_TRACE(broadcast ? "broadcast" : "signal per token");
        for (int round = 0; round < kRounds; round++) {
            PlatMutex m{};
            PlatCond c{};
            int ready = 0, tokens = 0;
            std::thread waker([&] {
                for (;;) {
                    plat_mutex_lock(&m);
                    // Leaves the loop with the lock still held. The broadcast branch relies on
                    // that to set the tokens; the other branch unlocks first.
                    if (ready == kWaiters) break;
                    plat_mutex_unlock(&m);
                    plat_yield();
                }
                if (broadcast) {
                    tokens = kWaiters;
                    plat_cond_broadcast(&c);
                    plat_mutex_unlock(&m);
                    return;
                }
                plat_mutex_unlock(&m);
                // Hands out one token per signal, so six signals have to get six waiters through.
                for (int i = 0; i < kWaiters; i++) {
                    plat_mutex_lock(&m);
                    tokens++;
                    plat_cond_signal(&c);
                    plat_mutex_unlock(&m);
                }
            });
            run_threads(kWaiters, [&](int) {
                plat_mutex_lock(&m);
                ready++;
                while (tokens == 0) plat_cond_wait(&c, &m);
                // Taken under the lock after the loop has seen a token, so a waiter that wakes to
                // find none left sleeps again and the count can't go below zero.
                tokens--;
                plat_mutex_unlock(&m);
            });
            waker.join();
            EXPECT_EQ(tokens, 0);
        }
    }
}

TEST(plat_locks, CondWaitNsResults) {
    PlatMutex m{};
    PlatCond c{};
    plat_mutex_lock(&m);
    uint64_t t0 = mono_ns();
    // 0 means the time ran out, 1 that the wait was woken. Nobody signals c yet, so this wait can
    // end only by its timeout.
    EXPECT_EQ(plat_cond_wait_ns(&c, &m, 30 * kMs), 0);
    EXPECT_GE(mono_ns() - t0, 30 * kMs);
    // The lock is held again on return.
    int other = 1;
    // The attempt is made from another thread and must fail, which shows that a timed-out wait
    // takes the mutex back before it returns.
    std::thread([&] { other = plat_mutex_trylock(&m); }).join();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(plat_cond_wait_ns(&c, &m, 0), 0);

    int flag = 0;
    // This thread holds m until its wait releases it, so s can't set flag earlier. The loop below
    // therefore waits at least once, and r comes from a real wait.
    std::thread s([&] {
        usleep(10000);
        plat_mutex_lock(&m);
        flag = 1;
        plat_cond_signal(&c);
        plat_mutex_unlock(&m);
    });
    int r = 0;
    while (!flag) r = plat_cond_wait_ns(&c, &m, 60000 * kMs);
    plat_mutex_unlock(&m);
    s.join();
    EXPECT_EQ(r, 1);
}

// ---------------------------------------------------------------------------------------------
// Once and events

TEST(plat_locks, OnceRunsOnceAndCallersWaitForIt) {
    constexpr int kCallers = 8, kRounds = 20;
    struct State {
        std::atomic<int> runs{0}, finished{0};
    };
    for (int round = 0; round < kRounds; round++) {
        PlatOnce o{};
        State st;
        // early counts callers that came back from plat_once before the function had finished; go
        // makes them all start together.
        std::atomic<int> early{0}, go{0};
        std::vector<std::thread> ts;
        for (int i = 0; i < kCallers; i++)
            ts.emplace_back([&] {
                while (!go) plat_yield();
                plat_once(&o, [](void* p) {
                    State* s = (State*)p;
                    s->runs++;
                    // Keeps the function running for a while, so that other callers arrive in the
                    // middle of it and have to wait.
                    plat_sleep_ms(2);
                    s->finished = 1;
                }, &st);
                if (!st.finished) early++;
            });
        go = 1;
        for (auto& t : ts) t.join();
        EXPECT_EQ(st.runs.load(), 1);
        EXPECT_EQ(early.load(), 0);
        // The flag reads 2 once the function has completed, and later callers must leave it there.
        EXPECT_EQ(o.state, 2u);
    }
}

TEST(plat_locks, EventWaitNsZeroByMode) {
    struct Case {
        const char* name;
        int manual, initially;
        int first, second;   // plat_event_wait_ns(e, 0) twice in a row
    } cases[] = {
        {"auto, set", 0, 1, 1, 0},
        {"manual, set", 1, 1, 1, 1},
        {"auto, unset", 0, 0, 0, 0},
        {"manual, unset", 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlatEvent e;
        plat_event_init(&e, c.manual, c.initially);
        uint64_t t0 = mono_ns();
        // A successful wait uses up an automatic event, so "auto, set" gives 1 then 0. A manual
        // event stays set and gives 1 twice.
        EXPECT_EQ(plat_event_wait_ns(&e, 0), c.first);
        EXPECT_EQ(plat_event_wait_ns(&e, 0), c.second);
        EXPECT_LT(mono_ns() - t0, 1000 * kMs);   // never waits
        plat_event_set(&e);
        plat_event_wait(&e);
        // The plain wait above has used up the automatic event, so the result equals the manual
        // flag: 0 for automatic, 1 for manual.
        EXPECT_EQ(plat_event_wait_ns(&e, 0), c.manual);
        plat_event_reset(&e);
        EXPECT_EQ(plat_event_wait_ns(&e, 0), 0);
    }
    PlatEvent e;
    plat_event_init(&e, 0, 0);
    uint64_t t0 = mono_ns();
    EXPECT_EQ(plat_event_wait_ns(&e, 30 * kMs), 0);
    EXPECT_GE(mono_ns() - t0, 30 * kMs);
    // A deadline beyond the clock's range waits until the event is set.
    std::thread s([&] {
        usleep(10000);
        plat_event_set(&e);
    });
    // Adding UINT64_MAX to the current time in 64 bits would wrap to one nanosecond ago and look
    // expired. The expected 1 shows that the wait lasts until s sets the event.
    EXPECT_EQ(plat_event_wait_ns(&e, UINT64_MAX), 1);
    s.join();
}

TEST(plat_locks, EventReleasesOneWaiterOrAll) {
    constexpr int kWaiters = 4;
    for (int manual : {0, 1}) {
        SCOPED_TRACE(manual ? "manual" : "auto");
        PlatEvent e;
        plat_event_init(&e, manual, 0);
        std::atomic<int> released{0};
        std::vector<std::thread> ws;
        for (int i = 0; i < kWaiters; i++)
            ws.emplace_back([&] {
                EXPECT_EQ(plat_event_wait_ns(&e, 60000 * kMs), 1);
                released++;
            });
        usleep(20000);
        EXPECT_EQ(released.load(), 0);
        plat_event_set(&e);
        if (manual) {
            // One set lets all four waiters out, and the event stays set afterwards, so a zero
            // wait still succeeds.
            EXPECT_TRUE(wait_for([&] { return released.load() == kWaiters; }));
            EXPECT_EQ(plat_event_wait_ns(&e, 0), 1);
        } else {
            for (int n = 1; n <= kWaiters; n++) {
                EXPECT_TRUE(wait_for([&] { return released.load() == n; }));
                // The extra pause gives a second waiter, wrongly released by the same set, time to
                // show up in the count.
                usleep(10000);
                EXPECT_EQ(released.load(), n);   // one set, one waiter
                // Four sets serve four waiters: one before the loop and three here. A set after
                // the last would leave the event set and break the final check for 0.
                if (n < kWaiters) plat_event_set(&e);
            }
            EXPECT_EQ(plat_event_wait_ns(&e, 0), 0);
        }
        for (auto& w : ws) w.join();
    }
}

// ---------------------------------------------------------------------------------------------
// Clocks and sleeps

TEST(plat_clock, SplitFactorByFrequency) {
    struct Case {
        // whole and frac are the nanoseconds per tick, split into an integer and a fraction in
        // units of 2^-64. At 3 MHz a tick is 333.33 ns, so whole is 333 and frac is a third of
        // 2^64, rounded down.
        uint64_t hz, whole, frac;
    } cases[] = {
        {10000000, 100, 0},
        {3000000, 333, 0x5555555555555555ull},
        {19200000, 52, 0x1555555555555555ull},
        {1000000000, 1, 0},
        {1, 1000000000, 0},
        {2400000000ull, 0, 0x6aaaaaaaaaaaaaaaull},
        {3000000000ull, 0, 0x5555555555555555ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        // Starting from 7, a value in no row, exposes an output that was never written.
        uint64_t w = 7, f = 7;
        plat_clock_split(c.hz, &w, &f);
        EXPECT_EQ(w, c.whole);
        EXPECT_EQ(f, c.frac);
        // Applied to a tick count, the factor gives the exact nanoseconds or one less.
        for (uint64_t t : std::initializer_list<uint64_t>{1, 7, 999, c.hz - 1, c.hz, c.hz * 86400 * 365 * 100 + 12345}) {
            // The 128-bit product keeps the high half of t * f. At 3 MHz and 3000000 ticks the
            // whole part gives 999000000 and the rounded-down fraction 999999, together 999999999,
            // one less than the exact second.
            uint64_t ns = t * w + (uint64_t)(((unsigned __int128)t * f) >> 64);
            uint64_t exact = (uint64_t)((unsigned __int128)t * 1000000000u / c.hz);
            EXPECT_LE(ns, exact) << t;
            EXPECT_GE(ns + 1, exact) << t;
        }
    }
}

TEST(plat_clock, NowIsMonotonicNanoseconds) {
    EXPECT_EQ(plat_counter_hz(), 1000000000u);
    EXPECT_EQ(plat_timer_1ms(), 0);
    // The three readings happen in this order, so n must lie between a and b. That holds only if
    // plat_now_ns counts from the same origin as CLOCK_MONOTONIC.
    uint64_t a = mono_ns(), n = plat_now_ns(), b = mono_ns();
    EXPECT_LE(a, n);
    EXPECT_LE(n, b);
    std::atomic<int> backwards{0};
    run_threads(4, [&](int) {
        uint64_t last = plat_now_ns();
        for (int i = 0; i < 100000; i++) {
            uint64_t now = plat_now_ns();
            // Equal readings are allowed; a step back is not. Each thread compares with its own
            // previous reading, which still holds when it moves between processors.
            if (now < last) backwards++;
            last = now;
        }
    });
    EXPECT_EQ(backwards.load(), 0);
}

TEST(plat_clock, SleepsNeverReturnEarly) {
    struct Case {
        const char* fn;
        // The sleep_ns rows fall on both sides of 300 us, 300000 and 300001 included, so both ways
        // of sleeping are timed.
        uint64_t ns;
    } cases[] = {
        {"sleep_ns", 0},         {"sleep_ns", 1000},     {"sleep_ns", 250000},   {"sleep_ns", 300000},
        {"sleep_ns", 300001},    {"sleep_ns", 2 * kMs},  {"sleep_ns", 10 * kMs}, {"wait_ns", 1},
        {"wait_ns", 100000},     {"wait_ns", 3 * kMs},   {"sleep_ms", 0},        {"sleep_ms", 2 * kMs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fn) + " " + std::to_string(c.ns));
        uint64_t t0 = mono_ns();
        if (std::string(c.fn) == "sleep_ns")
            plat_sleep_ns(c.ns);
        else if (std::string(c.fn) == "wait_ns")
            plat_wait_ns(c.ns);
        else
            plat_sleep_ms((uint32_t)(c.ns / kMs));
        // Waking late is always accepted, so load can't fail this check. The sleep_ms rows are
        // whole milliseconds, so the division above loses nothing.
        EXPECT_GE(mono_ns() - t0, c.ns);
    }
}

// Only a precise sleep longer than the 300 us yield tail uses the timed wait, which sets the
// thread's timer slack to 1 ns on its first use.
TEST(plat_clock, TimedWaitOnlyBeyondYieldTail) {
    // Timer slack belongs to a thread. A new one keeps the change away from the test thread, where
    // earlier timed waits may already have set it to 1.
    std::thread([] {
        prctl(PR_SET_TIMERSLACK, 50000UL, 0UL, 0UL, 0UL);
        plat_sleep_ns(250000);
        // 250 us is inside the yield tail, so the 50000 ns marker set above must be untouched.
        EXPECT_EQ(prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL), 50000);
        plat_sleep_ns(2 * kMs);
        EXPECT_EQ(prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL), 1);
    }).join();
}

// Signals interrupt the underlying system calls; every wait still lasts its full time.
TEST(plat_clock, WaitsLastFullTimeUnderSignals) {
    constexpr uint64_t kNs = 30 * kMs;
    PlatMutex m{};
    PlatCond c{};
    PlatEvent e;
    plat_event_init(&e, 1, 0);
    // Aimed at this thread, which makes all the waits below. It lives to the end of the test, so
    // every case runs under signals.
    SignalStorm storm;
    struct Case {
        const char* name;
        std::function<int()> wait;   // the wait's result, 0 when it has none
    } cases[] = {
        {"wait_ns", [] { plat_wait_ns(kNs); return 0; }},
        {"sleep_ms", [] { plat_sleep_ms(kNs / kMs); return 0; }},
        {"sleep_ns", [] { plat_sleep_ns(kNs); return 0; }},
        {"cond_wait_ns", [&] {
             plat_mutex_lock(&m);
             int r = plat_cond_wait_ns(&c, &m, kNs);
             plat_mutex_unlock(&m);
             return r;
         }},
        {"event_wait_ns", [&] { return plat_event_wait_ns(&e, kNs); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        uint64_t t0 = mono_ns();
        // Nobody signals c or sets e, so 0, the timeout result, is the right answer even after
        // many interruptions.
        EXPECT_EQ(k.wait(), 0);
        EXPECT_GE(mono_ns() - t0, kNs);
    }
    // Shows that signals really arrived; without them the timings above would say nothing about
    // interruption.
    EXPECT_GT(SignalStorm::hits.load(), 0);
}

TEST(plat_clock, WallClockAndCalendar) {
    int64_t unix_s = (int64_t)(plat_unix_time_ns() / 1000000000u);
    EXPECT_LE(llabs(unix_s - (int64_t)time(nullptr)), 2);

    struct Case {
        int64_t secs;
        // These follow struct tm: years from 1900, months from 0, weekdays from Sunday as 0. So
        // 951782400 is year 100, month 1, day 29: Tuesday, 29 February 2000.
        int year, mon, mday, hour, min, sec, wday;
    } cases[] = {
        {0, 70, 0, 1, 0, 0, 0, 4},
        {-1, 69, 11, 31, 23, 59, 59, 3},
        {951782400, 100, 1, 29, 0, 0, 0, 2},
        {4102444799, 199, 11, 31, 23, 59, 59, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secs);
        struct tm tm = {};
        ASSERT_EQ(plat_gmtime(c.secs, &tm), 1);
        EXPECT_EQ(tm.tm_year, c.year);
        EXPECT_EQ(tm.tm_mon, c.mon);
        EXPECT_EQ(tm.tm_mday, c.mday);
        EXPECT_EQ(tm.tm_hour, c.hour);
        EXPECT_EQ(tm.tm_min, c.min);
        EXPECT_EQ(tm.tm_sec, c.sec);
        EXPECT_EQ(tm.tm_wday, c.wday);
    }
    struct tm tm;
    // So many seconds lead to a year too large for the int in tm_year, so the conversion must
    // report failure.
    EXPECT_EQ(plat_gmtime(INT64_MAX, &tm), 0);
    EXPECT_EQ(plat_localtime(INT64_MAX, &tm), 0);
    EXPECT_EQ(plat_localtime(INT64_MIN, &tm), 0);
}

TEST(plat_clock, TimeZones) {
    const char* old = getenv("TZ");
    // Copied because setenv may invalidate the string getenv returned. After that, old just tells
    // whether TZ was set at all.
    std::string saved = old ? old : "";
    struct Case {
        const char* tz;
        // Seconds west of UTC, so zones to the east are negative: nine hours east is -32400.
        int west;
        int hour_at_epoch, mday_at_epoch, isdst_in_july;
    } cases[] = {
        {"UTC0", 0, 0, 1, 0},
        {"EST5EDT,M3.2.0,M11.1.0", 18000, 19, 31, 1},
        {"JST-9", -32400, 9, 1, 0},
        {"IST-5:30", -19800, 5, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tz);
        setenv("TZ", c.tz, 1);
        // No tzset comes between setenv and these calls, so the platform functions have to notice
        // the changed TZ themselves.
        EXPECT_EQ(plat_tz_west(), c.west);
        struct tm tm = {};
        ASSERT_EQ(plat_localtime(0, &tm), 1);
        EXPECT_EQ(tm.tm_hour, c.hour_at_epoch);
        EXPECT_EQ(tm.tm_mday, c.mday_at_epoch);
        ASSERT_EQ(plat_localtime(1719835200, &tm), 1);   // 2024-07-01 12:00 UTC
        EXPECT_EQ(tm.tm_isdst, c.isdst_in_july);
    }
    // The current local time, read under UTC, is the wall clock.
    setenv("TZ", "UTC0", 1);
    tzset();
    struct tm now = {};
    plat_local_time(&now);
    // timegm reads the fields as UTC, which matches local time while TZ is UTC0. The two clock
    // reads are not simultaneous, hence the 2 s of slack.
    EXPECT_LE(llabs((int64_t)timegm(&now) - (int64_t)time(nullptr)), 2);
    // An unset TZ and an empty one are different settings, so each is restored as it was for the
    // tests that follow.
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// A program that a launcher execs after a second of its own counts its uptime from its own start:
// whatever the load, at most the child's whole life less that second.
TEST(plat_clock, UptimeCountsFromTheProgramsStart) {
    // The re-executed child takes this branch of the same test. It flushes by hand because _exit
    // skips stdio buffers, and leaves before the test framework prints a result.
    if (getenv("QUIL_TEST_UPTIME_CHILD")) {
        printf("uptime %llu\n", (unsigned long long)plat_process_uptime_ns());
        fflush(stdout);
        _exit(0);
    }
    std::vector<std::string> env_s;
    for (char** e = environ; *e; e++) env_s.push_back(*e);
    env_s.push_back("QUIL_TEST_UPTIME_CHILD=1");
    std::vector<char*> envp;
    // Pointers are taken only after the last string is in place, since growing env_s could move
    // the strings. Doing all this before the fork leaves the child just plain system calls up to
    // the exec.
    for (std::string& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Writable arrays, because execve takes char* arguments. The filter must match this test's
    // name, or the child would never print its uptime.
    char exe[] = "/proc/self/exe", filter[] = "--gtest_filter=plat_clock.UptimeCountsFromTheProgramsStart";
    char* argv[] = {exe, filter, nullptr};
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Read before the fork, and again after the child was reaped, so the difference covers the
    // child's whole life.
    const uint64_t t0 = clock_of(CLOCK_BOOTTIME);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        const timespec second = {1, 0};
        // This second passes after the fork but before the exec. An uptime counted from the fork
        // would include it and normally exceed the limit below.
        nanosleep(&second, nullptr);
        execve(exe, argv, envp.data());
        _exit(127);
    }
    // The parent's copy of the write end must go, or the read loop would never see the end of the
    // output.
    close(fds[1]);
    std::string out;
    char buf[4096];
    // The pipe is drained before waitpid, so a child with much output can't block on a full pipe
    // while the parent waits for it.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, (size_t)n);
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const uint64_t life = clock_of(CLOCK_BOOTTIME) - t0;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    const size_t at = out.find("uptime ");
    ASSERT_NE(at, std::string::npos) << out;
    // The 7 skips the length of "uptime ". The search is needed because the test framework's own
    // lines come first in the output.
    const uint64_t up = strtoull(out.c_str() + at + 7, nullptr, 10);
    EXPECT_GT(up, 0u);
    // A child that lived 1250 ms may report at most 250 ms.
    EXPECT_LE(up, life - 1000 * kMs) << "the child lived " << life / kMs << " ms";
}

TEST(plat_clock, ProcessTimes) {
    uint64_t cpu0 = plat_process_cpu_ns();
    // Burns time on this thread's CPU clock, so time spent descheduled doesn't count. The process
    // total includes this thread and must grow by at least as much.
    uint64_t burn_end = clock_of(CLOCK_THREAD_CPUTIME_ID) + 20 * kMs;
    while (clock_of(CLOCK_THREAD_CPUTIME_ID) < burn_end) {
    }
    EXPECT_GE(plat_process_cpu_ns() - cpu0, 20 * kMs);

    // Read before the uptime, so the uptime is sampled later and can't fall below it through
    // timing.
    uint64_t since_start = mono_ns() - g_test_start;
    uint64_t up1 = plat_process_uptime_ns();
    EXPECT_GE(up1, since_start);   // the process began before this program's static initialisers
    EXPECT_LT(up1, since_start + 60000 * kMs);
    EXPECT_LE(up1, clock_of(CLOCK_BOOTTIME));
    usleep(20000);
    EXPECT_GE(plat_process_uptime_ns() - up1, 20 * kMs);
}

}  // namespace
