// Host threads, interrupting and redirecting a running thread, and fibers of the platform layer.
#include "platform/plat.h"
#include "platform/plat_internal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <xmmintrin.h>

namespace {

// The monotonic clock keeps deadlines and measured intervals unaffected by changes to the wall
// clock.
uint64_t mono_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

// Waits (generously) until pred holds; false when it never did.
template <class F>
bool wait_for(F pred, uint64_t ns = 30000000000ull) {
    uint64_t end = mono_ns() + ns;
    while (!pred()) {
        // The predicate is tested before the clock, so a condition that already holds succeeds
        // even with a zero budget.
        if (mono_ns() > end) return false;
        usleep(200);
    }
    return true;
}

// A flag a thread waits on until the test opens it.
struct Gate {
    std::atomic<int> go{0};
    void open() { go = 1; }
    // The wait is bounded by the 30 s default of wait_for and its result is dropped, so a gate
    // that is not opened delays its thread without blocking a later join forever.
    void wait() { wait_for([&] { return go.load() != 0; }); }
};

std::string thread_name_of_self() {
    // The buffer starts zeroed, so a failed query yields an empty string. Linux needs room for 16
    // bytes, the terminator included.
    char buf[64] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    return buf;
}

// A tid of 0 asks about the calling thread. A result of 0 means the query failed, and CPUs
// numbered 64 and up do not fit the mask.
uint64_t affinity_of(pid_t tid) {
    cpu_set_t set;
    if (sched_getaffinity(tid, sizeof set, &set) != 0) return 0;
    uint64_t m = 0;
    for (int c = 0; c < 64; c++)
        if (CPU_ISSET(c, &set)) m |= 1ull << c;
    return m;
}

template <class F>
void run_thread(F f, const char* name = "plat_test") {
    // The new thread gets the address of the local f, which stays valid because the join below
    // comes before the return. The lambda captures nothing, so it converts to the plain function
    // pointer the call takes.
    PlatThread* t = plat_thread_new([](void* p) { (*(F*)p)(); }, &f, name);
    ASSERT_NE(t, nullptr);
    plat_thread_join(t);
}

// ---------------------------------------------------------------------------------------------
// plat_threads

struct NameCase {
    const char* label;
    std::string name;   // "<null>" for NULL
    std::string want;   // "<inherited>": the creator's name
};

TEST(plat_threads, NamesKeepFifteenBytesAtACharacterBoundary) {
    // It takes four bytes in UTF-8 but a surrogate pair in UTF-16, so 62 letters plus this one
    // make 64 units although they are only 63 characters.
    const std::string astral = "\xF0\x9F\x98\x80";   // one character, two UTF-16 units
    // Linux keeps 15 name bytes plus a terminator. In the split case 14 letters are followed by a
    // two-byte character in bytes 15 and 16; a cut at 15 would leave half of it, so 14 bytes
    // remain.
    const NameCase cases[] = {
        {"short", "worker", "worker"},
        {"cut", "abcdefghijklmnopqrstuvwxyz", "abcdefghijklmno"},
        {"cut before a split character", "abcdefghijklmn\xC3\xA9z", "abcdefghijklmn"},
        {"63 characters", std::string(63, 'x'), std::string(15, 'x')},
        {"64 characters", std::string(64, 'y'), "<inherited>"},
        {"64 UTF-16 units", std::string(62, 'z') + astral, "<inherited>"},
        {"not UTF-8", "bad\xFF", "<inherited>"},
        {"null", "<null>", "<inherited>"},
    };
    // A Linux thread starts with its creator's name, so a name that is refused shows up as this
    // one.
    const std::string creator = thread_name_of_self();
    for (const NameCase& c : cases) {
        std::string seen;
        run_thread([&] { seen = thread_name_of_self(); }, c.name == "<null>" ? nullptr : c.name.c_str());
        EXPECT_EQ(seen, c.want == "<inherited>" ? creator : c.want) << c.label;
    }
}

TEST(plat_threads, ThreadRunsOnItsOwnStackWithAltStackAndPublishesItsId) {
    struct Seen {
        PlatThread* t = nullptr;
        // The thread reads t through this struct, but t is assigned only once the creating call
        // has returned. The gate holds the thread back until then.
        Gate gate;
        size_t size = 0;
        bool local_inside = false, altstack = false;
        uint32_t tid = 0, id = 0;
    };
    // Each pair is the requested stack size and the least size accepted: a request of 0 must give
    // at least 16 MiB, and 100000 at least itself.
    const size_t requests[][2] = {{0, 16u << 20}, {100000, 100000}};
    for (const auto& req : requests) {
        Seen seen;
        seen.t = plat_thread_new_ex([](void* p) {
            Seen* s = (Seen*)p;
            s->gate.wait();
            pthread_attr_t attr;
            void* lo = nullptr;
            size_t len = 0;
            if (pthread_getattr_np(pthread_self(), &attr) == 0) {
                pthread_attr_getstack(&attr, &lo, &len);
                pthread_attr_destroy(&attr);
            }
            char local;
            s->size = len;
            // The address of a live local shows which stack the thread really runs on, so this
            // checks the reported range against actual use.
            s->local_inside = &local > (char*)lo && &local < (char*)lo + len;
            stack_t ss;
            // With a null first argument sigaltstack only reports the current setting. A clear
            // SS_DISABLE bit means an alternate signal stack is installed.
            s->altstack = sigaltstack(nullptr, &ss) == 0 && !(ss.ss_flags & SS_DISABLE);
            s->tid = s->t->tid;
            s->id = plat_thread_id();
        }, &seen, "stack", req[0]);
        ASSERT_NE(seen.t, nullptr);
        seen.gate.open();
        plat_thread_join(seen.t);
        EXPECT_GE(seen.size, req[1]);
        EXPECT_TRUE(seen.local_inside);
        EXPECT_TRUE(seen.altstack);
        EXPECT_EQ(seen.tid, seen.id);
        EXPECT_NE(seen.id, plat_thread_id());
    }
}

TEST(plat_threads, JoinWithTimeoutThenRealJoin) {
    Gate gate;
    std::atomic<int> ran{0};
    struct Arg {
        Gate* g;
        std::atomic<int>* ran;
    } arg{&gate, &ran};
    PlatThread* t = plat_thread_new([](void* p) {
        Arg* a = (Arg*)p;
        a->g->wait();
        *a->ran = 1;
    }, &arg, "join");
    ASSERT_NE(t, nullptr);
    // The start time is taken before the call, so the measured interval cannot come out shorter
    // than the wait itself.
    uint64_t t0 = mono_ns();
    EXPECT_EQ(plat_thread_join_ns(t, 1), 0);   // 1 ns is rounded up to one millisecond
    EXPECT_GE(mono_ns() - t0, 1000000u);
    // A zero timeout polls. The thread is still held at the gate, so neither this call nor the one
    // before may consume the handle that the real join needs.
    EXPECT_EQ(plat_thread_join_ns(t, 0), 0);
    EXPECT_EQ(t->done, 0);
    gate.open();
    EXPECT_EQ(plat_thread_join_ns(t, UINT64_MAX), 1);
    EXPECT_EQ(ran.load(), 1);
}

TEST(plat_threads, DetachedAndSpawnedThreadsRunToTheEnd) {
    // Static storage lets the captureless thread function reach the counter, and keeps it valid
    // for spawned threads, which no one joins.
    static std::atomic<int> spawned;
    spawned = 0;
    Gate gate;
    PlatThread* t = plat_thread_new([](void* p) { ((Gate*)p)->wait(); }, &gate, "detach");
    ASSERT_NE(t, nullptr);
    EXPECT_NE(plat_thread_detach(t), 0);
    EXPECT_EQ(t->h, 0u);
    // A detach works once. It clears the handle, and from then on a second detach, a timed join
    // and an affinity change are all refused with 0, even though the thread is still running.
    EXPECT_EQ(plat_thread_detach(t), 0);
    EXPECT_EQ(plat_thread_join_ns(t, 1000000), 0);
    EXPECT_EQ(plat_thread_affinity(t, 1), 0u);
    gate.open();
    // The flag is read from the record after the detach, so the test relies on the record
    // outliving it. Waiting here also keeps the local gate alive until the thread is finished with
    // it.
    EXPECT_TRUE(wait_for([&] { return __atomic_load_n(&t->done, __ATOMIC_ACQUIRE) != 0; }));
    for (int i = 0; i < 8; i++) EXPECT_EQ(plat_thread_spawn([](void*) { spawned++; }, nullptr, "spawn", 1 << 16), 1);
    EXPECT_TRUE(wait_for([] { return spawned.load() == 8; }));
}

// plat_exit ends the process without atexit handlers, so it joins the detached threads that have
// ended itself (the thread sanitizer fails an exit that leaves one unjoined).
TEST(plat_threads, ExitJoinsTheDetachedThreadsThatEnded) {
    // The threadsafe style starts the child by running the test program again, so it does not
    // inherit a process forked in the middle of threaded work.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code tells which step failed: 1 for creating or detaching the thread, 2 for a
    // thread that was never marked done.
    EXPECT_EXIT(
        {
            static Gate gate;
            PlatThread* t = plat_thread_new([](void*) { gate.wait(); }, nullptr, "ended");
            if (!t || !plat_thread_detach(t)) _exit(1);
            gate.open();
            if (!wait_for([&] { return __atomic_load_n(&t->done, __ATOMIC_ACQUIRE) != 0; })) _exit(2);
            plat_exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Detached threads still running when plat_exit reaps, or detached after it, may end before the
// process does (the thread sanitizer itself waits a moment at exit): it fails that exit unless the
// reaping let go of them.
TEST(plat_threads, ExitLetsGoOfTheDetachedThreadsStillRunning) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit codes 1 to 5 follow the order of the steps, from creating the first thread to waiting
    // for both threads to vanish.
    EXPECT_EXIT(
        {
            static Gate gate;
            static std::atomic<pid_t> tids[2];
            auto body = [](void* slot) {
                // The thread argument is not a pointer but the index 0 or 1 cast to one. A nonzero
                // entry tells the main thread that this thread is running.
                tids[(intptr_t)slot] = gettid();
                gate.wait();
            };
            PlatThread* t = plat_thread_new(body, (void*)0, "before");
            if (!t || !plat_thread_detach(t)) _exit(1);
            if (!wait_for([] { return tids[0].load() != 0; })) _exit(2);
            plat_thread_process_end();   // what plat_exit does before _exit
            if (!plat_thread_spawn(body, (void*)1, "after", 0)) _exit(3);
            if (!wait_for([] { return tids[1].load() != 0; })) _exit(4);
            gate.open();
            for (const std::atomic<pid_t>& tid : tids) {
                // The kernel removes this directory entry when the thread is really gone, which
                // happens later than the end of its entry function.
                const std::string task = "/proc/self/task/" + std::to_string(tid.load());
                if (!wait_for([&] { return access(task.c_str(), F_OK) != 0; })) _exit(5);
            }
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(plat_threads, AffinityOfThreadAndProcess) {
    uint64_t orig = affinity_of(0);
    ASSERT_NE(orig, 0u);
    // This isolates the lowest set bit: a mask of binary 1100 gives 0100, a CPU the process is
    // allowed to use.
    uint64_t one = orig & -orig;
    // A null thread means the caller. The call returns the mask that was in force before it, and 0
    // for a refused request such as an empty mask.
    EXPECT_EQ(plat_thread_affinity(nullptr, 0), 0u);
    EXPECT_EQ(plat_thread_affinity(nullptr, one), orig);
    EXPECT_EQ(affinity_of(0), one);
    EXPECT_EQ(plat_thread_affinity(nullptr, orig), one);

    Gate gate;
    // The caller's mask is back to the original by now, so the new thread inherits that one and
    // the next call must report it as the previous mask.
    PlatThread* t = plat_thread_new([](void* p) { ((Gate*)p)->wait(); }, &gate, "affinity");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(plat_thread_affinity(t, one), orig);
    EXPECT_EQ(affinity_of((pid_t)t->tid), one);
    EXPECT_EQ(plat_thread_affinity(t, orig), one);

    EXPECT_EQ(plat_process_affinity(0), 0);
    EXPECT_EQ(plat_process_affinity(one), 1);
    EXPECT_EQ(affinity_of(0), one);
    // The process call has to reach threads that already exist, not just the caller, so the
    // waiting thread is checked as well.
    EXPECT_EQ(affinity_of((pid_t)t->tid), one);
    EXPECT_EQ(plat_process_affinity(orig), 1);
    EXPECT_EQ(affinity_of((pid_t)t->tid), orig);
    gate.open();
    plat_thread_join(t);
}

TEST(plat_threads, PrioritiesMapToNiceValuesAndBack) {
    // Lowering a thread's priority may be irreversible without privilege, so this runs on a
    // throwaway thread and leaves the test thread as it was.
    run_thread([] {
        // The values only go down, so no step needs a privilege. The last one, -15, is also what
        // must remain if the later raise is refused.
        for (int p : {-1, -2, -15}) {
            EXPECT_EQ(plat_thread_priority(p), 1) << p;
            EXPECT_EQ(plat_thread_priority_get(), p);
        }
        // Values outside the range are refused and must leave the priority alone.
        EXPECT_EQ(plat_thread_priority(16), 0);
        EXPECT_EQ(plat_thread_priority(-16), 0);
        // Raising the priority needs the privilege to; a refusal is reported.
        if (plat_thread_priority(2)) EXPECT_EQ(plat_thread_priority_get(), 2);
        else EXPECT_EQ(plat_thread_priority_get(), -15);
    });

    Gate gate;
    struct Arg {
        Gate* g;
        // It starts at 99, a value the test never sets, so a thread that failed to store its
        // reading would be noticed.
        int prio;
    } arg{&gate, 99};
    PlatThread* t = plat_thread_new([](void* p) {
        Arg* a = (Arg*)p;
        a->g->wait();
        a->prio = plat_thread_priority_get();
    }, &arg, "prio");
    ASSERT_NE(t, nullptr);
    // The priority is set from outside while the thread waits at the gate; the thread then reads
    // its own value. A null thread is refused here rather than taken as the caller.
    EXPECT_EQ(plat_thread_set_priority(t, -1), 1);
    EXPECT_EQ(plat_thread_set_priority(nullptr, -1), 0);
    gate.open();
    plat_thread_join(t);
    EXPECT_EQ(arg.prio, -1);
}

TEST(plat_threads, CpuTimeOfThreadsOfThisProcessOnly) {
    uint32_t self = plat_thread_id();
    uint64_t a = plat_thread_cpu_ns(self);
    EXPECT_GT(a, 0u);
    EXPECT_TRUE(wait_for([&] {
        // The empty volatile asm keeps the compiler from removing the loop, which has to burn CPU
        // time for the figure to grow by 1 ms.
        for (int i = 0; i < 100000; i++) asm volatile("");
        return plat_thread_cpu_ns(self) > a + 1000000;
    }));
    EXPECT_EQ(plat_thread_cpu_ns(0), 0u);
    // The parent is a live thread id, but of another process, so it must read as 0.
    EXPECT_EQ(plat_thread_cpu_ns((uint32_t)getppid()), 0u);
}

// Spins until the calling thread has had 30 ms of CPU time.
void spin_30ms() {
    const uint32_t self = plat_thread_id();
    const uint64_t start = plat_thread_cpu_ns(self);
    // The loop measures CPU time, not elapsed time, so time spent waiting for the CPU does not
    // count. Two such spins sharing one CPU take about 60 ms together.
    while (plat_thread_cpu_ns(self) < start + 30000000ull) {
    }
}

// Two threads kept busy on one CPU each wait while the other runs; a thread's figure reads the
// same by its id, and the process's adds them up.
TEST(plat_threads, WaitForACpuIsCountedPerThread) {
    const uint64_t orig = affinity_of(0);
    ASSERT_NE(orig, 0u);
    struct Arg {
        std::atomic<uint32_t> tid{0};
        std::atomic<int> done{0};
        // The gate keeps the thread alive after its spin, because its wait figure is read by id
        // and it must still exist then.
        Gate leave;
    } arg;
    ASSERT_NE(plat_thread_affinity(nullptr, orig & -orig), 0u);   // the new thread inherits it
    // The calling thread may already have waited in earlier work, so only the growth from here on
    // is judged.
    const uint64_t before = plat_thread_wait_ns(0);
    PlatThread* t = plat_thread_new([](void* p) {
        Arg* a = (Arg*)p;
        a->tid = plat_thread_id();
        spin_30ms();
        a->done = 1;
        a->leave.wait();
    }, &arg, "waits");
    ASSERT_NE(t, nullptr);
    // The spin below starts only once the other thread has run, so that the two compete for the
    // same CPU.
    ASSERT_TRUE(wait_for([&] { return arg.tid.load() != 0; }));
    spin_30ms();
    const uint64_t waited = plat_thread_wait_ns(0) - before;
    ASSERT_TRUE(wait_for([&] { return arg.done.load() != 0; }));
    // Both figures are read before the process total. Waits only add up, so a total read later
    // cannot be smaller than their sum.
    const uint64_t other = plat_thread_wait_ns(arg.tid), mine = plat_thread_wait_ns(0);
    EXPECT_GE(plat_process_wait_ns(), mine + other) << "the process sums its threads";
    arg.leave.open();
    plat_thread_join(t);
    plat_thread_affinity(nullptr, orig);
    // Each had about as much CPU time as the other while the other was ready to run.
    EXPECT_GT(waited, 10000000ull);
    // Each thread should wait for roughly the other's 30 ms; the 10 ms bound leaves room for
    // uneven scheduling.
    EXPECT_GT(other, 10000000ull);
    EXPECT_GE(plat_thread_wait_ns(plat_thread_id()), before + waited);
    EXPECT_EQ(plat_thread_wait_ns((uint32_t)getppid()), 0u) << "not a thread of this process";
}

// The count follows the affinity mask: one CPU, then two of them (when the mask has two).
TEST(plat_threads, ProcessorCountFollowsTheAffinityMask) {
    const uint64_t orig = affinity_of(getpid());
    ASSERT_NE(orig, 0u);
    // With a mask of binary 10110, one is 00010, rest is 10100 and two is 00110. With a single
    // CPU, rest is 0 and two equals one, which skips the second check in the child.
    const uint64_t one = orig & -orig, rest = orig & ~one, two = one | (rest & -rest);
    // The masks are changed in a child so that this process keeps its own, as the last check
    // confirms. The child leaves through _exit and never returns into the test framework.
    const pid_t pid = fork();
    if (pid == 0) {
        if (plat_process_affinity(one) != 1 || plat_cpu_count() != 1) _exit(1);
        if (two != one && (plat_process_affinity(two) != 1 || plat_cpu_count() != 2)) _exit(2);
        _exit(0);
    }
    ASSERT_GT(pid, 0);
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    EXPECT_EQ(plat_cpu_count(), __builtin_popcountll(orig));
}

TEST(plat_threads, ProcessorsAndCores) {
    EXPECT_GE(plat_cpu_count(), 1);
    uint64_t all = 1, first = 1;
    int cores = plat_cpu_cores(&all, &first);
    EXPECT_EQ(all, affinity_of(getpid()));
    EXPECT_GE(cores, 1);
    // The second mask holds one CPU for each core, so its bit count is the number of cores and it
    // must lie within the first.
    EXPECT_EQ(__builtin_popcountll(first), cores);
    EXPECT_EQ(first & ~all, 0u);
    EXPECT_LE(cores, plat_cpu_count());
}

// ---------------------------------------------------------------------------------------------
// plat_intr
//
// intr_spin runs a loop that holds known values in most general and vector registers, keeps a
// counter (r8), its running sum (r9) and a carry-fed copy of it (r11: adds CF of a compare that
// always borrows), steps xmm0 by xmm1, and keeps a pattern in the 128-byte red zone. It stops
// when SpinState.stop is set and stores what it holds. intr_stub is where the test redirects it:
// it skips the red zone, saves what it touches (flags, rax, rcx, xmm0), counts, restores and
// jumps back to intr_stub_return.

struct SpinState {
    // The assembly uses these byte offsets as literal numbers, so a field moved or resized here
    // must change there too. They follow from the sizes: gpr ends at 24 + 13 * 8 = 128 and xmm at
    // 128 + 32 * 8 = 384.
    uint64_t stop;          // 0
    uint64_t loop_rsp;      // 8
    uint64_t exit_stop;     // 16
    uint64_t gpr[13];       // 24: rbx rcx rdx rsi rbp r8 r9 r10 r11 r12 r13 r14 r15
    uint64_t xmm[32];       // 128
    // Entry 0 is the quadword just below the stack pointer, and entry 15 the one 128 bytes below
    // it.
    uint64_t red[16];       // 384
};

}  // namespace

extern "C" {
// A namespace-scope const has internal linkage in C++ unless declared extern first. These
// declarations make the tables visible to the assembly by name.
extern const uint64_t intr_spin_gpr[9];
extern const uint64_t intr_spin_xmm[32];
void intr_spin(SpinState* s);
// This and intr_spin_end are labels inside intr_spin, declared as functions only so that their
// addresses can bound the loop; they are not called.
void intr_spin_loop();
void intr_spin_end();
void intr_stub();
uint64_t intr_stub_hits;
uint64_t intr_stub_return;
// The order is rbx, rcx, rdx, rsi, rbp, r12 to r15. The registers r8 to r11 are missing because
// the loop computes with them.
const uint64_t intr_spin_gpr[9] = {
    0x1111111111111111, 0x2222222222222222, 0x3333333333333333, 0x4444444444444444, 0x5555555555555555,
    0x6666666666666666, 0x7777777777777777, 0x8888888888888888, 0x9999999999999999};
// Each register takes two entries, low half first. The first pair is the start of xmm0, the second
// the steps 1 and 3 that xmm1 adds to it.
const uint64_t intr_spin_xmm[32] = {
    0x0001000100010001, 0x0002000200020002, 1, 3, 0xa2a2a2a2a2a2a2a2, 0xb2b2b2b2b2b2b2b2,
    0xa3a3a3a3a3a3a3a3, 0xb3b3b3b3b3b3b3b3, 0xa4a4a4a4a4a4a4a4, 0xb4b4b4b4b4b4b4b4,
    0xa5a5a5a5a5a5a5a5, 0xb5b5b5b5b5b5b5b5, 0xa6a6a6a6a6a6a6a6, 0xb6b6b6b6b6b6b6b6,
    0xa7a7a7a7a7a7a7a7, 0xb7b7b7b7b7b7b7b7, 0xa8a8a8a8a8a8a8a8, 0xb8b8b8b8b8b8b8b8,
    0xa9a9a9a9a9a9a9a9, 0xb9b9b9b9b9b9b9b9, 0xaaaaaaaaaaaaaaaa, 0xbabababababababa,
    0xabababababababab, 0xbbbbbbbbbbbbbbbb, 0xacacacacacacacac, 0xbcbcbcbcbcbcbcbc,
    0xadadadadadadadad, 0xbdbdbdbdbdbdbdbd, 0xaeaeaeaeaeaeaeae, 0xbebebebebebebebe,
    0xafafafafafafafaf, 0xbfbfbfbfbfbfbfbf};
}

// The loop makes no calls, so data below rsp is legal. Since r8 stays below r10, cmpq sets the
// carry and adcq adds 1 to r11; flags lost between the two would leave r11 behind r8. The stub
// moves rsp with leaq because subq or addq would alter the flags before pushfq or after popfq. It
// returns with a jump through memory since every register already holds a restored value. Both
// macros are used again by the second assembly block.
asm(R"(
    .macro save_callee
    pushq %rbx
    pushq %rbp
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    .endm
    .macro restore_callee
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbp
    popq %rbx
    .endm

    .text
    .globl intr_spin, intr_spin_loop, intr_spin_end, intr_stub
    .p2align 4
intr_spin:
    save_callee
    movq %rsp, 8(%rdi)
    .irp i, 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16
    movabsq $0x5a5a5a5a00000000 + \i, %rax
    movq %rax, -8*\i(%rsp)
    .endr
    movq intr_spin_gpr+0(%rip), %rbx
    movq intr_spin_gpr+8(%rip), %rcx
    movq intr_spin_gpr+16(%rip), %rdx
    movq intr_spin_gpr+24(%rip), %rsi
    movq intr_spin_gpr+32(%rip), %rbp
    movq intr_spin_gpr+40(%rip), %r12
    movq intr_spin_gpr+48(%rip), %r13
    movq intr_spin_gpr+56(%rip), %r14
    movq intr_spin_gpr+64(%rip), %r15
    movabsq $0x7ffffffffffffff0, %r10
    xorl %r8d, %r8d
    xorl %r9d, %r9d
    xorl %r11d, %r11d
    .irp i, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15
    movdqu intr_spin_xmm+16*\i(%rip), %xmm\i
    .endr
intr_spin_loop:
    incq %r8
    addq %r8, %r9
    paddq %xmm1, %xmm0
    cmpq %r10, %r8
    adcq $0, %r11
    cmpq $0, (%rdi)
    je intr_spin_loop
intr_spin_end:
    movq (%rdi), %rax
    movq %rax, 16(%rdi)
    movq %rbx, 24(%rdi)
    movq %rcx, 32(%rdi)
    movq %rdx, 40(%rdi)
    movq %rsi, 48(%rdi)
    movq %rbp, 56(%rdi)
    movq %r8, 64(%rdi)
    movq %r9, 72(%rdi)
    movq %r10, 80(%rdi)
    movq %r11, 88(%rdi)
    movq %r12, 96(%rdi)
    movq %r13, 104(%rdi)
    movq %r14, 112(%rdi)
    movq %r15, 120(%rdi)
    .irp i, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15
    movdqu %xmm\i, 128+16*\i(%rdi)
    .endr
    .irp i, 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16
    movq -8*\i(%rsp), %rax
    movq %rax, 384+8*(\i-1)(%rdi)
    .endr
    restore_callee
    ret

    .p2align 4
intr_stub:
    leaq -128(%rsp), %rsp
    pushfq
    pushq %rax
    pushq %rcx
    subq $16, %rsp
    movdqu %xmm0, (%rsp)
    movq intr_stub_hits(%rip), %rax
    movq %rax, %xmm0
    paddq %xmm0, %xmm0
    movq %xmm0, %rcx
    shrq $1, %rcx
    incq %rcx
    movq %rcx, intr_stub_hits(%rip)
    xorl %eax, %eax
    movdqu (%rsp), %xmm0
    addq $16, %rsp
    popq %rcx
    popq %rax
    popfq
    leaq 128(%rsp), %rsp
    jmp *intr_stub_return(%rip)
)");

namespace {

TEST(plat_intr, RedirectThroughStubAndBackKeepsEveryRegister) {
    static SpinState s;
    memset(&s, 0, sizeof s);
    static std::atomic<PlatIntr*> rec;
    rec = nullptr;
    intr_stub_hits = 0;
    PlatThread* t = plat_thread_new([](void*) {
        rec = plat_intr_self();
        intr_spin(&s);
    }, nullptr, "spin");
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(wait_for([] { return rec.load() != nullptr; }));
    PlatIntr* r = rec;

    // The thread can also be stopped before the loop starts or inside the stub, so the address
    // decides whether a stop may be redirected.
    const uint64_t loop_lo = (uint64_t)intr_spin_loop, loop_hi = (uint64_t)intr_spin_end;
    int redirected = 0, in_place = 0;
    uint64_t end = mono_ns() + 120000000000ull;
    // Every other stop inside the loop is redirected; the rest resume where they stopped.
    for (int round = 0; redirected < 300 && mono_ns() < end; round++) {
        uint64_t rip = 0, rsp = 0;
        if (plat_intr_stop(r, &rip, &rsp) != 1) {
            ADD_FAILURE() << "stop failed in round " << round;
            break;
        }
        bool in_loop = rip >= loop_lo && rip < loop_hi;
        if (in_loop) {
            // The loop neither pushes nor pops, so any stop in it must report the stack pointer
            // saved on entry.
            EXPECT_EQ(rsp, __atomic_load_n(&s.loop_rsp, __ATOMIC_RELAXED));
        }
        bool redirect = in_loop && round % 2 == 0;
        uint64_t hits = __atomic_load_n(&intr_stub_hits, __ATOMIC_RELAXED);
        // The return address is stored while the thread is stopped, before it can enter the stub.
        // A thread stopped inside the stub is outside the loop range and is not redirected, so an
        // address still in use is not overwritten.
        if (redirect) __atomic_store_n(&intr_stub_return, rip, __ATOMIC_RELAXED);
        // A target of 0 resumes the thread where it stopped.
        if (plat_intr_resume(r, redirect ? (uint64_t)intr_stub : 0) != 1) {
            ADD_FAILURE() << "resume failed in round " << round;
            break;
        }
        if (!redirect) {
            in_place++;
        } else if (wait_for([&] { return __atomic_load_n(&intr_stub_hits, __ATOMIC_RELAXED) > hits; })) {
            redirected++;
        } else {
            ADD_FAILURE() << "the stub never ran";
            break;
        }
    }
    EXPECT_EQ(plat_intr_resume(r, 0), 0);   // nothing stopped
    __atomic_store_n(&s.stop, 1, __ATOMIC_RELAXED);
    plat_thread_join(t);
    plat_intr_free(r);

    EXPECT_EQ(redirected, 300);
    EXPECT_GT(in_place, 0);
    EXPECT_EQ(intr_stub_hits, (uint64_t)redirected);
    EXPECT_EQ(s.exit_stop, 1u);
    const uint64_t* g = s.gpr;
    // Slot 5 is r8, the number of completed iterations, from which the other results are derived.
    // For n = 4 the sum is 1 + 2 + 3 + 4 = 10, which is 4 * 5 / 2.
    const uint64_t n = g[5];
    EXPECT_GT(n, 0u);
    EXPECT_EQ(g[6], n * (n + 1) / 2) << "running sum";
    EXPECT_EQ(g[8], n) << "carry count";
    EXPECT_EQ(g[7], 0x7ffffffffffffff0u);
    // These are the slots the loop leaves constant; slots 5 to 8 are r8 to r11. The fifth index 9,
    // for example, pairs r12 with table entry 5.
    const int held[9] = {0, 1, 2, 3, 4, 9, 10, 11, 12};
    for (int i = 0; i < 9; i++) EXPECT_EQ(g[held[i]], intr_spin_gpr[i]) << "gpr slot " << held[i];
    EXPECT_EQ(s.xmm[0], intr_spin_xmm[0] + n * 1);
    EXPECT_EQ(s.xmm[1], intr_spin_xmm[1] + n * 3);
    for (int i = 2; i < 32; i++) EXPECT_EQ(s.xmm[i], intr_spin_xmm[i]) << "xmm qword " << i;
    for (int i = 0; i < 16; i++) EXPECT_EQ(s.red[i], 0x5a5a5a5a00000000u + i + 1) << "red zone " << i;
}

TEST(plat_intr, StopThatTimesOutLeavesLateSignalHarmless) {
    static std::atomic<int> phase;
    static std::atomic<PlatIntr*> rec;
    phase = 0;
    rec = nullptr;
    PlatThread* t = plat_thread_new([](void*) {
        sigset_t all, old;
        sigfillset(&all);
        // With every blockable signal blocked, the stop request stays pending and the first stop
        // has to time out.
        pthread_sigmask(SIG_BLOCK, &all, &old);
        rec = plat_intr_self();
        wait_for([] { return phase.load() == 1; });
        pthread_sigmask(SIG_SETMASK, &old, nullptr);   // the withdrawn stop's signal arrives now
        phase = 2;
        wait_for([] { return phase.load() == 3; });
    }, nullptr, "blocked");
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(wait_for([] { return rec.load() != nullptr; }));
    PlatIntr* r = rec;
    uint64_t rip = 1, rsp = 1;
    EXPECT_EQ(plat_intr_stop(r, &rip, &rsp), 0);
    phase = 1;
    EXPECT_TRUE(wait_for([] { return phase.load() == 2; })) << "the late signal parked the thread";
    // The withdrawn request must not spoil the record either: a fresh stop works once signals are
    // open again.
    EXPECT_EQ(plat_intr_stop(r, &rip, &rsp), 1);
    EXPECT_NE(rip, 0u);
    EXPECT_NE(rsp, 0u);
    EXPECT_EQ(plat_intr_resume(r, 0), 1);
    phase = 3;
    plat_thread_join(t);
    // The record outlives its thread until it is freed, so a stop on an ended thread is reported
    // as 0.
    EXPECT_EQ(plat_intr_stop(r, &rip, &rsp), 0);   // the thread is gone
    plat_intr_free(r);
}

TEST(plat_intr, MisuseIsRefused) {
    PlatIntr* r = plat_intr_self();
    ASSERT_NE(r, nullptr);
    uint64_t rip, rsp;
    EXPECT_EQ(plat_intr_stop(r, &rip, &rsp), 0);   // a thread cannot stop itself
    // The refused stop must leave nothing behind that a resume could act on.
    EXPECT_EQ(plat_intr_resume(r, 0), 0);
    plat_intr_free(r);
    plat_intr_free(nullptr);
}

// ---------------------------------------------------------------------------------------------
// plat_fiber
//
// fiber_regs_switch(to, seed) puts seed+1 .. seed+6 into rbx, rbp, r12 .. r15, switches to `to`
// and returns a bit per register that no longer holds its value when the switch comes back.

}  // namespace

extern "C" {
uint64_t fiber_regs_switch(PlatFiber* to, uint64_t seed);
// The wrapper gives the assembly an unmangled C symbol to call.
void fiber_switch_c(PlatFiber* to) { plat_fiber_switch(to); }
}

// Entry leaves rsp 8 bytes off a 16-byte boundary, and six pushes keep it so; the extra 8 bytes
// align it for the call and hold the seed on this fiber's own stack. Each comparison shifts the
// result left, so rbx ends in bit 5 and r15 in bit 0. A change in rbp alone returns 16.
asm(R"(
    .text
    .globl fiber_regs_switch
    .p2align 4
fiber_regs_switch:
    save_callee
    subq $8, %rsp
    movq %rsi, (%rsp)
    leaq 1(%rsi), %rbx
    leaq 2(%rsi), %rbp
    leaq 3(%rsi), %r12
    leaq 4(%rsi), %r13
    leaq 5(%rsi), %r14
    leaq 6(%rsi), %r15
    call fiber_switch_c
    movq (%rsp), %rcx
    xorl %eax, %eax
    .irp reg, rbx, rbp, r12, r13, r14, r15
    incq %rcx
    cmpq %rcx, %\reg
    setne %dl
    movzbl %dl, %edx
    shlq $1, %rax
    orq %rdx, %rax
    .endr
    addq $8, %rsp
    restore_callee
    ret
)");

namespace {

uint16_t x87_cw() {
    uint16_t cw;
    asm volatile("fnstcw %0" : "=m"(cw));
    return cw;
}

void set_x87_cw(uint16_t cw) {
    asm volatile("fldcw %0" : : "m"(cw));
}

struct PingPong {
    PlatFiber* main = nullptr;
    uint64_t reg_bad = 0;
    uint32_t first_csr = 0;
    uint16_t first_cw = 0;
    int fp_bad = 0, rounds = 0;
};

// Both start from the default control values and change only the rounding mode. The two fibers use
// different modes, so a setting carried across a switch shows up on the other side.
constexpr uint32_t kCsrDown = 0x1F80 | 0x2000, kCsrZero = 0x1F80 | 0x6000;
constexpr uint16_t kCwDown = 0x037F | 0x0400, kCwUp = 0x037F | 0x0800;

TEST(plat_fiber, SwitchesKeepCalleeSavedRegistersAndFloatingPointControl) {
    PingPong pp;
    pp.main = plat_fiber_self();
    ASSERT_NE(pp.main, nullptr);
    EXPECT_EQ(plat_fiber_self(), pp.main);
    PlatFiber* other = plat_fiber_new(0, [](void* p) {
        PingPong* s = (PingPong*)p;
        s->first_csr = _mm_getcsr();
        s->first_cw = x87_cw();
        _mm_setcsr(kCsrZero);
        set_x87_cw(kCwUp);
        for (uint64_t i = 0;; i++) {
            // Seeds step by 16 while only seed+1 to seed+6 are used, so no value repeats between
            // rounds. The leading digit, A or B, keeps the two sides apart.
            s->reg_bad |= fiber_regs_switch(s->main, 0xB000000000000000ull + i * 16);
            if (_mm_getcsr() != kCsrZero || x87_cw() != kCwUp) s->fp_bad++;
            s->rounds++;
        }
    }, &pp);
    ASSERT_NE(other, nullptr);

    const uint32_t csr0 = _mm_getcsr();
    const uint16_t cw0 = x87_cw();
    _mm_setcsr(kCsrDown);
    set_x87_cw(kCwDown);
    uint64_t bad = 0;
    int fp_bad = 0;
    for (uint64_t i = 0; i < 1000; i++) {
        bad |= fiber_regs_switch(other, 0xA000000000000000ull + i * 16);
        if (_mm_getcsr() != kCsrDown || x87_cw() != kCwDown) fp_bad++;
    }
    // The original controls return before the checks, so the rest of the thread does not run with
    // changed rounding.
    _mm_setcsr(csr0);
    set_x87_cw(cw0);
    plat_fiber_free(other);
    plat_fiber_unself();

    EXPECT_EQ(bad, 0u);
    EXPECT_EQ(pp.reg_bad, 0u);
    EXPECT_EQ(fp_bad, 0);
    EXPECT_EQ(pp.fp_bad, 0);
    // The first switch only starts the fiber, and a round is counted when its own switch comes
    // back. The 1000 switches therefore complete 999 rounds.
    EXPECT_EQ(pp.rounds, 999);
    EXPECT_EQ(pp.first_csr, 0x1F80u);   // a new fiber starts with the default controls
    EXPECT_EQ(pp.first_cw, 0x037F);
}

TEST(plat_fiber, SmallRequestGetsUsableStackAndArgument) {
    struct Arg {
        PlatFiber* back;
        int used = 0;
    } arg;
    ASSERT_NE(arg.back = plat_fiber_self(), nullptr);
    PlatFiber* f = plat_fiber_new(1, [](void* p) {
        Arg* a = (Arg*)p;
        // The array fills 48 KiB of a stack requested as 1 byte, which works only if small
        // requests are raised to a usable minimum. Reading both ends gives 7 + 7 = 14.
        volatile char big[48 << 10];
        memset((char*)big, 7, sizeof big);
        a->used = big[0] + big[sizeof big - 1];
        plat_fiber_switch(a->back);
    }, &arg);
    ASSERT_NE(f, nullptr);
    EXPECT_GE(f->stack_size, 64u << 10);
    plat_fiber_switch(f);
    EXPECT_EQ(arg.used, 14);
    plat_fiber_free(f);
    plat_fiber_free(nullptr);
    plat_fiber_free(arg.back);   // the thread's own record is not freed
    // Asking again must return the same record, which shows that the free call above left it in
    // place.
    EXPECT_EQ(plat_fiber_self(), arg.back);
    plat_fiber_unself();
}

TEST(plat_fiber, ReturningEntryEndsTheThread) {
    static std::atomic<int> entered, after;
    static PlatFiber* fiber;
    entered = 0;
    after = 0;
    PlatThread* t = plat_thread_new([](void*) {
        plat_fiber_self();
        fiber = plat_fiber_new(0, [](void*) { entered = 1; }, nullptr);
        // This switch does not come back: the fiber's entry returns, which ends the whole thread,
        // so after must stay 0.
        plat_fiber_switch(fiber);
        after = 1;
    }, nullptr, "fiber_end");
    ASSERT_NE(t, nullptr);
    // The timed join turns a thread that hangs into a failure after 60 s instead of blocking the
    // run.
    EXPECT_EQ(plat_thread_join_ns(t, 60000000000ull), 1);
    EXPECT_EQ(entered.load(), 1);
    EXPECT_EQ(after.load(), 0);
    // The fiber is freed from another thread, after the join, when nothing can be running on its
    // stack any more.
    plat_fiber_free(fiber);
}

}  // namespace
