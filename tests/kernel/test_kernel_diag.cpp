// Kernel diagnostics: the crit.bin recording, the scheduler report, core diagnostics, the hang
// dump and program-counter sampling. Every case runs in a child process of its own, since the
// diagnostics read their settings once and keep their state for the whole run; guest threads run
// small functions of a module table (the lifted code) that reach the kernel through rt_svc.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "runtime/core/dispatch.h"
#include "runtime/core/hostfn.h"
#include "runtime/kernel/kernel_internal.h"
#include "tests/kernel/kernel_jobs.h"
#include "runtime/core/memory.h"
#include "platform/plat.h"
#include "runtime/kernel/svc.h"
#include "tests/common/test_util.h"

namespace {

// Nanoseconds in one millisecond. As a sleep time it is 1000000, or 0xf4240, the number the
// scheduler report prints for such a wait.
constexpr uint64_t kMs = 1000000;

// The hang dump's subject: loads the registers its argument lists (x0 to x3 the condition wait's
// lock, key, tag and timeout), then waits on the condition variable.
struct Regs {
    // x0 to x30, copied over the thread's registers in one go, so entries a test leaves at zero
    // clear the matching registers.
    uint64_t x[31];
};
GUEST void g_cv_wait(Cpu* c) {
    // The pointer has to be taken before the copy, because the copy replaces x0 with the lock's
    // address.
    const Regs* r = (const Regs*)c->x[0];
    memcpy(c->x, r->x, sizeof r->x);
    // Blocks here until the key is signalled. The return address of this call is what the hang
    // dump test looks for on the host stack. Once the wait returns, the next SVC ends the thread.
    rt_svc(c, 0x1c, 0);
    rt_svc(c, 0x0a, 0);
}

GUEST void g_end(Cpu* c) { c->x[0] = 0; }

// Guest code addresses, four bytes apart like single instructions. A thread created at one of them
// runs the function that stands at the same position in kGuestFns.
constexpr uint64_t kEntry = 0x7000000100, kCvWait = 0x7000000104;
// Runs in parallel with kGuestFns, in ascending order. An entry added to one array must be added
// to the other, and the count of 3 in kMods raised with them.
const uint64_t kGuestAddrs[] = {kEntry, kCvWait, 0x7000000108};
const GuestFn kGuestFns[] = {g_entry, g_cv_wait, g_end};
const RtModule kMods[] = {{"main", 0x7000000000, 0x818000, kGuestAddrs, kGuestFns, 3}};

// The address under which hostspin is registered. SetUp fills it in, and the core diagnostics test
// passes it to rt_call.
uint64_t a_hostspin;

// A long host call: spins until told to stop.
void hostspin(Cpu* c) {
    // rt_call puts its first argument, the job's address, in x0. Setting `in` tells the test that
    // the thread is inside the host call. The loop makes no SVC, so a thread asked to yield its
    // core keeps it until `stop` is set.
    Job* j = (Job*)c->x[0];
    st(&j->in, 1);
    while (!ld(&j->stop)) plat_yield();
}

// Creates a guest thread without starting it, so a caller can still prepare memory that depends on
// the handle. SVC 0x08 leaves the handle in x1.
uint32_t create(Cpu* c, uint64_t entry, uint64_t arg, int prio) {
    // The kernel is given the upper end of the 64 KiB block, since the stack grows downwards.
    const uint64_t stack = mem_kernel_alloc(0x10000, 16) + 0x10000;
    EXPECT_EQ(sv(c, 0x08, 0, entry, arg, stack, (uint64_t)prio, (uint64_t)(int64_t)-2), 0u);
    return (uint32_t)c->x[1];
}

// Creates and starts a thread that runs the job. The thread works on the caller's Job through its
// address, so the Job must stay alive until join has seen the thread end. A lower priority number
// is more urgent: in the core diagnostics test a p30 thread makes a p44 one yield.
uint32_t spawn_job(Cpu* c, Job* j, int prio = 44) {
    const uint32_t h = create(c, kEntry, (uint64_t)j, prio);
    EXPECT_EQ(sv(c, 0x09, h), 0u);
    return h;
}

// Waits for the thread to end and then closes its handle. The order matters, since the state is
// looked up through the handle; after this call h must not be used.
void join(Cpu* c, uint32_t h) {
    EXPECT_TRUE(wait_until([&] { return kern_thread_state(h) == KERN_THREAD_ENDED; })) << std::hex << h;
    EXPECT_EQ(sv(c, 0x16, h), 0u);
}

// What the code logs meanwhile (the log goes to standard error without a log file).
class Capture {
  public:
    Capture() {
        // mkstemp replaces the X characters inside path_ itself, so the destructor unlinks the
        // name that was really created.
        fd_ = mkstemp(path_.data());
        EXPECT_GE(fd_, 0);
        // Flushed before the switch, so text already buffered goes to the old standard error and
        // does not count as captured.
        fflush(stderr);
        saved_ = dup(2);
        dup2(fd_, 2);
    }
    // Undoes the constructor in reverse. The flush comes first, so that buffered text still lands
    // in the file and not on the restored standard error.
    ~Capture() {
        fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        close(fd_);
        unlink(path_.c_str());
    }
    // Returns everything logged so far and can be called repeatedly while other threads go on
    // logging.
    std::string text() const {
        fflush(stderr);
        std::string out;
        char buf[4096];
        ssize_t n;
        // pread takes its own offset. fd_ and descriptor 2 share one file position after dup2, so
        // an ordinary read or seek here would move the place where the next log line is written.
        for (off_t at = 0; (n = pread(fd_, buf, sizeof buf, at)) > 0; at += n) out.append(buf, (size_t)n);
        return out;
    }

  private:
    std::string path_ = temp_prefix() + "log-XXXXXX";
    int fd_ = -1, saved_ = -1;
};

// Runs f and returns what was logged meanwhile. The text is read while the redirection still
// stands; standard error is restored when cap goes out of scope.
template <class F>
std::string captured(F f) {
    Capture cap;
    f();
    return cap.text();
}

// Returns the lines that contain prefix, each cut to start at its first occurrence. Whatever the
// log puts before it is dropped, so patterns can be anchored with ^. An empty prefix yields every
// line whole, and a last line without a newline counts too.
std::vector<std::string> lines_with(const std::string& log, const std::string& prefix) {
    std::vector<std::string> out;
    size_t p = 0;
    while (p < log.size()) {
        size_t e = log.find('\n', p);
        if (e == std::string::npos) e = log.size();
        std::string line = log.substr(p, e - p);
        const size_t at = line.find(prefix);
        if (at != std::string::npos) out.push_back(line.substr(at));
        p = e + 1;
    }
    return out;
}

// Tries the pattern on one line at a time, so $ means the end of a log line. The search is not
// anchored by itself, and literal brackets or plus signs in the text must be escaped.
bool has_line(const std::string& log, const std::string& pattern) {
    const std::regex re(pattern);
    for (const std::string& l : lines_with(log, ""))
        if (std::regex_search(l, re)) return true;
    return false;
}

// Runs f in a fresh process; the child's failures are printed on its standard error.
template <class F>
void in_child(F f) {
    // In the threadsafe style the child starts the test program afresh and runs the test up to
    // this statement, so the environment's SetUp runs there too. Failures recorded in the child do
    // not reach the parent's result; they travel as the exit code. A failed ASSERT inside f leaves
    // f alone, and the code after it still reports and exits with 1.
    EXPECT_EXIT(
        {
            f();
            const testing::TestResult* r = testing::UnitTest::GetInstance()->current_test_info()->result();
            for (int i = 0; i < r->total_part_count(); i++)
                if (r->GetTestPartResult(i).failed())
                    fprintf(stderr, "%s:%d: %s\n", r->GetTestPartResult(i).file_name(),
                            r->GetTestPartResult(i).line_number(), r->GetTestPartResult(i).summary());
            fflush(stderr);
            exit(r->Failed() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Sets up the process once before the tests, in the parent and again in each restarted child.
class DiagEnv : public ::testing::Environment {
  public:
    void SetUp() override {
        // Settings inherited from the caller's shell would change what is logged or how threads
        // are scheduled. They are removed before anything reads them; a test sets the ones it
        // needs inside its own child.
        for (const char* k : {"QUIL_FREE_CORES", "QUIL_ASYNC_PREEMPT", "QUIL_CORE_FLOAT", "QUIL_CORE_DIAG",
                              "QUIL_TRACE", "QUIL_CRIT", "QUIL_CRIT_OUT"})
            unsetenv(k);
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        mem_init();
        rt_linked_modules_set(kMods, 1);
        // Host functions have to be registered before the table is sealed on the next line.
        a_hostspin = hostfn_register("test host spin", hostspin);
        hostfn_seal();
    }
};
// Initialised before main runs the tests, which is when GoogleTest needs to know of it. GoogleTest
// owns the object from here on, so it must not be deleted.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new DiagEnv);

// ---------------------------------------------------------------------------------------------
// crit.bin

struct CritEv {
    // One event as stored in the file. The kinds the test expects are 0, thread a changes to state
    // st; 1, thread a is woken by thread b; and 2, thread a presents frame number obj.
    uint64_t ts, obj;
    uint32_t a, b;
    uint16_t kind, st;
    uint32_t pad;
};
// Events are copied from the file as raw bytes, so the struct must match the record exactly: 16
// bytes for ts and obj, 8 for a and b, 4 for kind and st, 4 for pad.
static_assert(sizeof(CritEv) == 32);

struct CritRow {
    // One thread of the file's table, 16 bytes. The test knows the presenting main thread by flags
    // 3 and the worker by flags 0 with priority 40.
    uint32_t handle, prio, flags, tid;
};

// The frame being presented. It is a global because the world clock function reads it too, which
// ties the clock to the frame number and not to real time.
uint64_t g_frame;

// The guest main thread presents frames 0..last (one kern_sched_report each) and wakes a worker
// from its wait on an event every frame, so that state changes and wakes fall in between.
void present_frames(uint64_t last) {
    // The thread functions below capture nothing, so the last frame and the event's handle reach
    // them through statics.
    static uint64_t s_last;
    s_last = last;
    kern_run_on_guest_main([](Cpu* c) {
        sv(c, 0x45);
        // SVC 0x45 returns two handles for one event: w signals it, r is waited on and cleared.
        const uint32_t w = (uint32_t)c->x[1], r = (uint32_t)c->x[2];
        static uint32_t s_r;
        s_r = r;
        Job worker;
        worker.body = [](Cpu* wc, Job& j) {
            uint32_t hs[1] = {s_r};
            while (!ld(&j.stop)) {
                // Waits without a time limit, then clears the event. Without the clear the event
                // would stay signalled, the next wait would return at once, and later signals
                // would wake nobody.
                sv(wc, 0x18, 0, (uint64_t)hs, 1, (uint64_t)-1);
                sv(wc, 0x12, s_r);
            }
        };
        // Priority 40 differs from the main thread's, and the reader uses it to find the worker in
        // the thread table.
        const uint32_t wh = spawn_job(c, &worker, 40);
        // Signals once the worker waits (or has ended), so that every frame wakes it.
        auto signal = [&] {
            // A sleep of zero lets other threads run between looks at the state. The check for an
            // ended thread keeps this loop from spinning for ever at shutdown, when the worker may
            // finish before the last signal.
            for (uint32_t s = kern_thread_state(wh); s != KERN_WAIT_SYNC && s != KERN_THREAD_ENDED;
                 s = kern_thread_state(wh))
                sv(c, 0x0b, 0);
            sv(c, 0x11, w);
        };
        for (g_frame = 0; g_frame <= s_last; g_frame++) {
            // The frame is reported before the signal, so each wake falls between this frame's
            // event and the next one's.
            kern_sched_report(g_frame);
            signal();
        }
        // `stop` is set before the last signal. The worker waits without a time limit, so it sees
        // `stop` only after being woken once more.
        st(&worker.stop, 1);
        signal();
        join(c, wh);
    });
}

// One setting of QUIL_CRIT and what it should produce. With out_is_folder the output path names a
// directory, so the file cannot be opened for writing. A null log means that the run logs no crit
// line at all.
struct CritCase {
    const char* setting;
    bool out_is_folder;
    uint64_t first, last;   // last 0: nothing is recorded
    const char* log;        // a line the run logs
};

TEST(kernel_diag, crit_records_the_chosen_frames_and_the_events_between_them) {
    const CritCase cases[] = {
        {"100-160", false, 100, 160, "crit: recording frames 100-160"},
        {"w10-12", false, 100, 121, "crit: recording world seconds 10-12"},
        {"160-100", false, 0, 0, nullptr},
        {"w12-10", false, 0, 0, nullptr},
        {"100-160x", false, 0, 0, nullptr},
        {"100-160", true, 0, 0, "crit: cannot write "},   // and the folder's name
    };
    for (const CritCase& k : cases) {
        SCOPED_TRACE(k.setting);
        in_child([&] {
            const TempDir dir;
            const std::string out = k.out_is_folder ? dir.path : dir.at("crit.bin");
            if (!k.out_is_folder) {
                // A longer file from an earlier run is replaced, not overwritten in part.
                std::vector<char> junk(1 << 22, 'j');
                ASSERT_TRUE(plat_file_write(out.c_str(), junk.data(), junk.size()));
            }
            // Set before the first frame is reported, because the settings are read once per
            // process.
            setenv("QUIL_CRIT", k.setting, 1);
            setenv("QUIL_CRIT_OUT", out.c_str(), 1);
            rt_trace |= RT_TRACE_SCHED;
            // Each frame advances the world clock by 100000, a tenth of a second. Frame 100 is
            // therefore at second 10 and frame 120 at second 12. With "w10-12" the last recorded
            // frame is 121, the first one past second 12.
            kern_world_clock = [] { return (int64_t)(g_frame * 100000); };
            // Presents frames 0 to 200, well past the end of each range, so the recording is
            // complete and its file written before the checks below.
            const std::string log = captured([] { present_frames(200); });
            if (k.log) {
                EXPECT_TRUE(has_line(log, std::string(k.log) + (k.out_is_folder ? out : ""))) << log;
            }
            if (!k.last) {
                // A refused setting is silent. With the folder there are exactly two crit lines,
                // the write failure among them.
                EXPECT_EQ(lines_with(log, "crit: ").size(), k.log ? 2u : 0u) << log;
                return;
            }
            size_t size = 0;
            uint8_t* f = (uint8_t*)plat_file_read(out.c_str(), &size);
            ASSERT_NE(f, nullptr) << log;
            uint32_t head[3];
            memcpy(head, f, sizeof head);
            EXPECT_EQ(memcmp(f, "CRIT", 4), 0);
            const uint32_t nthreads = head[1], nev = head[2];
            // The header is 12 bytes: the tag, the thread count and the event count. Two threads
            // and 300 events would make 12 + 32 + 9600 = 9644 bytes. The exact match shows that
            // nothing of the longer junk file is left, and it must hold before the counts are used
            // to copy from the buffer.
            ASSERT_EQ(size, 12 + 16ull * nthreads + 32ull * nev);
            EXPECT_EQ(nthreads, 2u);
            std::vector<CritRow> rows(nthreads);
            memcpy(rows.data(), f + 12, 16ull * nthreads);
            std::vector<CritEv> ev(nev);
            memcpy(ev.data(), f + 12 + 16ull * nthreads, 32ull * nev);
            free(f);
            uint32_t main_h = 0, worker_h = 0;
            for (const CritRow& r : rows) {
                EXPECT_NE(r.tid, 0u);
                if (r.flags == 3) main_h = r.handle;   // the main thread presented the frames
                if (r.flags == 0 && r.prio == 40) worker_h = r.handle;
            }
            ASSERT_NE(main_h, 0u);
            ASSERT_NE(worker_h, 0u);
            std::vector<uint64_t> frames;
            int changes = 0, wakes = 0;
            ASSERT_FALSE(ev.empty());
            // A recording starts and ends with a frame event, so those two timestamps bound all
            // the others.
            EXPECT_EQ(ev.front().kind, 2);
            EXPECT_EQ(ev.back().kind, 2);
            for (const CritEv& e : ev) {
                EXPECT_EQ(e.pad, 0u);
                // Events are checked against the first and last timestamps, not against their
                // neighbours; the test does not require the list to be sorted.
                EXPECT_GE(e.ts, ev.front().ts);
                EXPECT_LE(e.ts, ev.back().ts);
                if (e.kind == 2) {
                    frames.push_back(e.obj);
                    EXPECT_EQ(e.a, main_h);
                } else if (e.kind == 1) {
                    wakes++;
                    EXPECT_EQ(e.a, worker_h);
                    EXPECT_EQ(e.b, main_h);
                } else {
                    ASSERT_EQ(e.kind, 0);
                    changes++;
                    // S_N is the number of thread states, so a valid state lies below it.
                    EXPECT_LT(e.st, S_N);
                    EXPECT_TRUE(e.a == main_h || e.a == worker_h) << e.a;
                }
            }
            std::vector<uint64_t> want;
            for (uint64_t n = k.first; n <= k.last; n++) want.push_back(n);
            // Each frame of the range once, in order, with no gaps: 61 entries for 100-160 and 22
            // for 100-121.
            EXPECT_EQ(frames, want);
            EXPECT_GT(wakes, 0);
            // A woken worker leaves its wait and later enters it again, so state changes outnumber
            // wakes.
            EXPECT_GT(changes, wakes);
            char done[96];
            // The event count comes from the file's header, so the closing log line has to agree
            // with what was written.
            snprintf(done, sizeof done, "crit: %u events, 2 threads, frames %llu-%llu$", nev,
                     (unsigned long long)k.first, (unsigned long long)k.last);
            EXPECT_TRUE(has_line(log, done)) << log;
        });
    }
}

// ---------------------------------------------------------------------------------------------
// The scheduler report

TEST(kernel_diag, the_scheduler_report_comes_every_120_frames_with_tracing_and_not_the_first_time) {
    for (bool trace : {true, false}) {
        SCOPED_TRACE(trace);
        in_child([trace] {
            if (trace) rt_trace |= RT_TRACE_SCHED;
            const std::string log = captured([] {
                kern_run_on_guest_main([](Cpu* c) {
                    Job sleeper;
                    // Sleeps in 2 ms steps, which gives the second thread a visible share of sleep
                    // time in the report.
                    sleeper.body = [](Cpu* wc, Job& j) {
                        while (!ld(&j.stop)) sv(wc, 0x0b, 2 * kMs);
                    };
                    const uint32_t wh = spawn_job(c, &sleeper, 40);
                    // Frame 120 prints nothing and serves as the starting point; frame 240 prints
                    // the difference. Between the two reports the main thread sleeps after frames
                    // 120 to 239, which makes the 120 blocks and 120 sleeps of 1000 us expected
                    // below.
                    for (uint64_t f = 1; f <= 240; f++) {
                        kern_sched_report(f);
                        sv(c, 0x0b, kMs);
                    }
                    st(&sleeper.stop, 1);
                    join(c, wh);
                });
            });
            if (!trace) {
                EXPECT_TRUE(lines_with(log, "sched:").empty()) << log;
                return;
            }
            EXPECT_FALSE(has_line(log, "sched: frame 120")) << log;
            EXPECT_EQ(lines_with(log, "sched: frame ").size(), 1u) << log;
            EXPECT_TRUE(has_line(log,
                                 "sched: frame 240: [0-9.]+ s, cores busy [0-9.]+ of 3, core wait [0-9.]+ thread-s, "
                                 "preempt req [0-9]+ released [0-9]+ avg [0-9.]+ ms max [0-9.]+ ms, cores moved "
                                 "[0-9]+, WaitSynchronization [0-9]+ calls [0-9]+ blocks, stale preempt [0-9]+$"))
                << log;
            // The main thread presents: it comes first, and slept once a frame since the last report.
            const std::vector<std::string> threads = lines_with(log, "sched: ");
            std::vector<std::string> picked;
            // Keeps the one summary line per thread, where the handle is followed by its priority.
            // The latency lines have extra spaces before the handle and do not match.
            for (const std::string& l : threads)
                if (std::regex_search(l, std::regex("^sched: (render )?0x[0-9a-f]+ p"))) picked.push_back(l);
            ASSERT_EQ(picked.size(), 2u) << log;
            // Handles are predictable because the child is a fresh process: the main thread gets
            // 0x1001 and the sleeper 0x1002.
            EXPECT_TRUE(std::regex_search(
                picked[0], std::regex("^sched: render 0x1001 p44 m7 run [0-9]+% core [0-9]+% host "
                                      "[0-9]+% sleep [0-9]+% sync [0-9]+% cv [0-9]+% lock [0-9]+% "
                                      "addr [0-9]+% cpu [0-9]+% blocks 120 preempted [0-9]+ \\(main\\)$")))
                << picked[0];
            EXPECT_TRUE(std::regex_search(picked[1], std::regex("^sched: 0x1002 p40 m7 .* sleep [1-9][0-9]*% ")))
                << picked[1];
            std::smatch m;
            const std::regex lat(
                "^sched:   0x1001 wake to run avg [0-9.]+ us max [0-9]+ us \\([0-9]+\\), core grant to run "
                "avg [0-9.]+ us max [0-9]+ us \\([0-9]+\\), sleep 120 asked avg 1000.0 us took avg "
                "([0-9.]+) us$");
            bool found = false;
            for (const std::string& l : threads)
                if (std::regex_search(l, m, lat)) {
                    found = true;
                    // A sleep may take longer than asked but not less, so the measured average is
                    // at least the 1000 us requested.
                    EXPECT_GE(atof(m[1].str().c_str()), 1000.0) << l;
                }
            EXPECT_TRUE(found) << log;
            // The same wait is listed under render and under main, since here the main thread is
            // the one that presents.
            EXPECT_TRUE(has_line(log, "sched: render wait 1: sleep on 0xf4240: [0-9.]+%$")) << log;
            EXPECT_TRUE(has_line(log, "sched: main wait 1: sleep on 0xf4240: [0-9.]+%$")) << log;
        });
    }
}

// ---------------------------------------------------------------------------------------------
// Core diagnostics

TEST(kernel_diag, a_core_wait_on_a_holder_inside_a_host_call_counts_as_host_time) {
    in_child([] {
        setenv("QUIL_CORE_DIAG", "1", 1);
        // Asked after the variable is set, and checked so that the test does not go on with the
        // diagnostics off.
        ASSERT_TRUE(kern_core_diag_on());
        Cpu* c = host_cpu();
        Job holders[3];
        uint32_t hh[3];
        // Three holders for three virtual cores, each staying inside a host call through rt_call.
        for (int i = 0; i < 3; i++) {
            holders[i].body = [](Cpu* hc, Job& j) { rt_call(hc, a_hostspin, 1, (uint64_t)&j); };
            hh[i] = spawn_job(c, &holders[i]);
        }
        // All three must be inside their host calls before the waiter starts. Otherwise it could
        // take a free core and would not have to wait.
        for (Job& j : holders) ASSERT_TRUE(wait_until([&] { return ld(&j.in) == 1; }));
        Job waiter;
        waiter.body = [](Cpu*, Job& j) { st(&j.in, 1); };
        std::string log;
        {
            Capture cap;
            // Priority 30 is more urgent than the holders' 44, which is why the kernel asks one of
            // them to yield.
            const uint32_t wh = spawn_job(c, &waiter, 30);
            // Waiting for a core (every holder is inside its host call), having asked one to yield ...
            uint32_t target = 0;
            // The list of waiting threads and their targets may change at any moment, so it is
            // walked under the kernel lock and the target's handle is copied out before the lock
            // is dropped.
            EXPECT_TRUE(wait_until([&] {
                plat_mutex_lock(&G);
                for (RtThread* w = g_core_wait; w; w = w->cnext)
                    if (w->handle == wh && w->target) target = w->target->handle;
                plat_mutex_unlock(&G);
                return target != 0;
            }));
            // ... which it samples once it has waited 2 ms ...
            EXPECT_TRUE(wait_until([&] { return cap.text().find("core-diag: sample owner") != std::string::npos; }));
            // Keeps the holder in its host call for another 12 ms after the request to yield. The
            // check on host time below relies on this length.
            plat_sleep_ms(12);
            // ... until that holder leaves its host call and gives the core up at its next call.
            for (int i = 0; i < 3; i++)
                if (hh[i] == target) st(&holders[i].stop, 1);
            EXPECT_TRUE(wait_until([&] { return ld(&waiter.in) == 1; }));
            for (Job& j : holders) st(&j.stop, 1);
            join(c, wh);
            for (uint32_t h : hh) join(c, h);
            // Reported after the wait has ended, so that it falls into this frame's figures. Frame
            // 60 also brings the summary of frames 1-60. Of the two lengths, 30 ms counts as a
            // long frame and 10 ms does not.
            kern_core_diag_frame(60, 30 * kMs);
            kern_core_diag_frame(61, 10 * kMs);
            // Taken before the capture ends, so that the checks below run with standard error
            // restored and their failures are seen.
            log = cap.text();
        }
        EXPECT_TRUE(has_line(
            log,
            "core-diag: sample owner 0x100[1-3] p44 depth 1 rip [^ ]+\\+0x[0-9a-f]+, last svc (0|0x[0-9a-f]+), "
            "guest lr .+ \\(waiter 0x1004 p30, host, [0-9.]+ ms\\)$"))
            << log;
        std::smatch m;
        // The three groups are the whole wait, its game part and its host part, in milliseconds.
        const std::regex wait(
            "core-diag: wait ([0-9.]+) ms \\(game ([0-9.]+) host ([0-9.]+)\\): 0x1004 p30 mask 7; released by "
            "0x100[1-3] p44 \\(preempted\\) at .* lr .*$");
        bool found = false;
        for (const std::string& l : lines_with(log, "core-diag: wait"))
            if (std::regex_search(l, m, wait)) {
                found = true;
                const double total = atof(m[1].str().c_str()), game = atof(m[2].str().c_str()),
                             host = atof(m[3].str().c_str());
                EXPECT_GE(host, 12.0) << l;   // from the request to yield until the host call ended
                // The parts may not exceed the whole; the small margin allows for rounding in the
                // printed numbers.
                EXPECT_LE(game + host, total + 0.011) << l;
            }
        EXPECT_TRUE(found) << log;
        EXPECT_EQ(lines_with(log, "core-diag: frame ").size(), 1u) << log;   // only the long frame
        EXPECT_TRUE(
            has_line(log,
                     "core-diag: frame 60: 30.0 ms; core wait game [0-9.]+ host [1-9][0-9]*\\.[0-9]+ eq [0-9.]+ "
                     "nocore [0-9.]+ ms; render thread game 0.00 host 0.00 eq 0.00 nocore 0.00 ms$"))
            << log;
        // Exactly one host wait is expected, and at over 12 ms it must fall into one of the last
        // two of the eight histogram buckets.
        EXPECT_TRUE(has_line(log,
                             "core-diag: frames 1-60: game [0-9.]+ ms/frame [0-9]+ waits \\[[0-9 ]+\\]; host [0-9.]+ "
                             "ms/frame 1 waits \\[0 0 0 0 0 0 (1 0|0 1)\\]; eq .*; nocore .*; long frames 1 \\(game "
                             "wait > 1 ms in [01]\\); SVC 0x36 0 \\(flag set 0\\)$"))
            << log;
        // The holder owns host time; where it stands in the line (the owners by time) depends on how
        // long the waiter's wait took on a loaded machine.
        EXPECT_TRUE(has_line(log, "core-diag: owners \\(ms/frame\\): (.*; )?0x100[1-3] p44 host [0-9.]+;")) << log;
    });
}

// ---------------------------------------------------------------------------------------------
// The hang dump

TEST(kernel_diag, the_hang_dump_shows_each_thread_with_its_host_and_guest_stacks) {
    in_child([] {
        rt_trace |= RT_TRACE_SCHED;
        Cpu* c = host_cpu();
        // The key word follows ten known words; the lock is held by the waiter's own tag.
        static uint32_t words[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0};
        // The lock, the key words, the frame chain and the registers are static, so they are zero
        // at first and stay valid for the guest thread's whole life.
        static uint32_t lock;
        static uint64_t chain[6];
        static Regs regs;
        // Created but not started, because the lock word and x2 must hold this thread's own
        // handle, which exists only from here on.
        const uint32_t h = create(c, kCvWait, (uint64_t)&regs, 44);
        // The lock holds the waiter's tag, so the thread counts as its owner and can give it up
        // when it enters the condition wait.
        lock = h;
        regs.x[0] = (uint64_t)&lock;
        regs.x[1] = (uint64_t)&words[10];
        regs.x[2] = h;
        // No time limit: the thread stays blocked until the key is signalled at the end of the
        // test.
        regs.x[3] = (uint64_t)-1;
        // Each register holds its own number, so a mix-up would show: x19 must be dumped as 0x13,
        // x24 as 0x18.
        for (int i = 19; i <= 24; i++) regs.x[i] = (uint64_t)i;
        // Three guest frames: {next frame pointer, return address}.
        chain[0] = (uint64_t)&chain[2], chain[1] = 0x7000000aa0;
        chain[2] = (uint64_t)&chain[4], chain[3] = 0x7000000bb0;
        // A next frame pointer of zero ends the chain, so the dump must stop after exactly three
        // frames.
        chain[4] = 0, chain[5] = 0x7000000cc0;
        // x29 points to the first frame record. x30 is not part of the chain and appears on a line
        // of its own as lr.
        regs.x[29] = (uint64_t)chain;
        regs.x[30] = 0x7000000dd0;
        // The flag is written while the thread is not yet running. It is what puts "pdis" into the
        // thread's line.
        RtThread* t = (RtThread*)kern_handle_get(h, O_THREAD);
        *(uint16_t*)(t->cpu->tpidrro + 0x100) = 1;   // preemption disabled by the guest
        ASSERT_EQ(sv(c, 0x09, h), 0u);
        // The dump is taken only once the thread is really blocked, so its state and registers no
        // longer change.
        ASSERT_TRUE(wait_until([&] { return kern_thread_state(h) == KERN_WAIT_CONDVAR; }));
        const std::string log = captured([] { kern_hang_dump(); });

        char head[200];
        // A blocked thread holds no core, hence core -1. The key is also the object it waits on,
        // so both fields show the same address.
        snprintf(
            head, sizeof head,
            "hang: thread %#x p44 core -1 mask 7 pdis, state condvar, wait condvar addr %#llx key %#llx obj %#llx, "
            "entry 0x7000000104$",
            h, (unsigned long long)(uintptr_t)&lock, (unsigned long long)(uintptr_t)&words[10],
            (unsigned long long)(uintptr_t)&words[10]);
        EXPECT_TRUE(has_line(log, head)) << log;
        // Eleven words, the key itself last. It started as 0 and reads 00000001 because entering
        // the wait marks the key as having a waiter.
        EXPECT_TRUE(has_line(log,
                             "hang:   words before key: 00000001 00000002 00000003 00000004 00000005 00000006 00000007 "
                             "00000008 00000009 0000000a 00000001$"))
            << log;
        EXPECT_TRUE(has_line(log, "hang:   x19 0x13 x20 0x14 x21 0x15 x22 0x16 x23 0x17 x24 0x18$")) << log;
        EXPECT_TRUE(has_line(log, "hang:   lr 0x7000000dd0$")) << log;
        const std::vector<std::string> frames = lines_with(log, "hang:   frame");
        ASSERT_EQ(frames.size(), 3u) << log;
        EXPECT_EQ(frames[0], "hang:   frame  0 0x7000000aa0");
        EXPECT_EQ(frames[2], "hang:   frame  2 0x7000000cc0");
        // No thread is on any of the three cores, so each shows handle 0.
        EXPECT_TRUE(has_line(log, "hang: cores 0:0 1:0 2:0$")) << log;

        // The host stack, unwound from where the thread blocks, passes through the guest function.
        const std::vector<std::string> host = lines_with(log, "hang:   host");
        ASSERT_EQ(host.size(), 1u) << log;
        std::vector<uint64_t> pcs;
        // Host frames are logged as offsets into the executable. Adding the load base turns them
        // back into addresses that can be compared with g_cv_wait.
        const std::regex item(" exe\\+0x([0-9a-f]+)");
        for (std::sregex_iterator i(host[0].begin(), host[0].end(), item), e; i != e; ++i)
            pcs.push_back(plat_exe_base() + strtoull((*i)[1].str().c_str(), nullptr, 16));
        EXPECT_GE(pcs.size(), 3u) << host[0];
        bool through = false;
        // A return address inside g_cv_wait (under 1 KiB of code in every build, sanitizers included).
        for (uint64_t pc : pcs) through |= pc > (uint64_t)&g_cv_wait && pc < (uint64_t)&g_cv_wait + 1024;
        EXPECT_TRUE(through) << host[0] << " g_cv_wait at exe+" << std::hex << (uint64_t)&g_cv_wait - plat_exe_base();

        // Signals one waiter on the key. The guest function then goes on to its exit SVC, so no
        // thread is left blocked when the child exits.
        sv(c, 0x1d, (uint64_t)&words[10], 1);
        EXPECT_TRUE(wait_until([&] { return kern_thread_state(h) == KERN_THREAD_ENDED; }));
    });
}

// ---------------------------------------------------------------------------------------------
// Program-counter sampling

TEST(kernel_diag, pc_sampling_logs_every_thread_each_period) {
    // A period of 0 leaves the sampling off, and then no pcs line may appear.
    for (int ms : {1, 0}) {
        SCOPED_TRACE(ms);
        in_child([ms] {
            Cpu* c = host_cpu();
            Job sleeper;
            sleeper.body = [](Cpu* wc, Job& j) {
                while (!ld(&j.stop)) sv(wc, 0x0b, kMs);
            };
            const uint32_t h = spawn_job(c, &sleeper);
            const std::string log = captured([&] {
                // At a period of 1 ms, 60 ms leave ample room for the two rounds required below,
                // even on a slow machine.
                kern_pc_sample_start(ms);
                plat_sleep_ms(60);
            });
            st(&sleeper.stop, 1);
            join(c, h);
            if (!ms) {
                EXPECT_TRUE(lines_with(log, "pcs:").empty()) << log;
                return;
            }
            char line[96];
            // The sleeper spends nearly all its time asleep, so at least one sample should find it
            // off its core.
            snprintf(line, sizeof line, "pcs: %#x p44 st off wait 0 obj (0|0x[0-9a-f]+) pc .+ lr .+$", h);
            EXPECT_TRUE(has_line(log, line)) << log;
            EXPECT_GE(lines_with(log, "pcs: --").size(), 2u) << log;
        });
    }
}

// ---------------------------------------------------------------------------------------------
// --probe-kernel

// One run of --probe-kernel with the CPUs in mask (0: this process's own). env: more variables
// for the run ("NAME=value").
ProgramRun probe_kernel_run(uint64_t mask, std::vector<std::string> env = {}) {
    // Saves this thread's CPU mask, narrows it for the run and restores it afterwards, so that
    // later tests still see every CPU. Bit n of mask stands for CPU n: 0x5 allows CPUs 0 and 2.
    cpu_set_t saved, set;
    sched_getaffinity(0, sizeof saved, &saved);
    if (mask) {
        CPU_ZERO(&set);
        for (int c = 0; c < 64; c++)
            if (mask >> c & 1) CPU_SET(c, &set);
        sched_setaffinity(0, sizeof set, &set);   // the child inherits it
    }
    RunOptions o;
    o.keep_settings = true;
    o.merge = true;
    o.env = std::move(env);
    const ProgramRun r = run_program(QUIL_EXE, {"--probe-kernel"}, o);
    sched_setaffinity(0, sizeof saved, &saved);
    return r;
}

// The run passed, with `skipped` checks reported as skipped, besides the one a busy host skips
// (three threads in guest code at once); that skip makes the test a skipped one.
void expect_probe_kernel_passed(const ProgramRun& r, int skipped) {
    // The program itself reports when the host was too busy for that one check. This is told apart
    // from a failure and added to the number of skips expected.
    const bool busy = has_line(r.out, "^  SKIP: 1 check: virtual cores: all three used at once \\(the host is busy: "
                                      "[0-9.]+ ms waiting for a CPU in guest code\\)$");
    const int all = skipped + (busy ? 1 : 0);
    // With one expected skip and a busy host the summary must say ", 2 skipped"; with none it must
    // not mention skips.
    const std::string counts = all ? ", " + std::to_string(all) + " skipped" : std::string();
    EXPECT_TRUE(lines_with(r.out, "  FAIL: ").empty()) << r.out;
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(has_line(r.out, "^probe-kernel: passed \\([0-9]+ checks" + counts + "\\)$")) << r.out;
    // Comes last, after all the checks, and not when one has failed. GTEST_SKIP returns from this
    // helper alone, so the calling test still runs what follows the call.
    if (busy && !::testing::Test::HasFailure()) GTEST_SKIP() << "three threads in guest code at once: the host was busy";
}

// Runs the real program with --probe-kernel and checks both its exit code and the lines it prints
// for each part.
TEST(kernel_diag, the_kernel_self_test_passes_on_the_embedded_module_set) {
    const ProgramRun r = probe_kernel_run(0);
    const std::string& out = r.out;
    for (const char* test : {"lock handoff", "condvar wake order", "condvar key order", "address arbiter", "events",
                             "virtual cores", "fibers", "ExitThread", "ExitProcess"})
        EXPECT_TRUE(has_line(out, std::string("^") + test + ": .*: ok$")) << test << "\n" << out;
    // A deliberate negative case: the self-test has to show that it notices a lost wakeup.
    EXPECT_TRUE(has_line(out, "lost wakeup, fails as expected$")) << out;
    EXPECT_TRUE(has_line(out, "^main thread 0x[0-9a-f]+: prio 44 core 0 mask 0x7, ")) << out;
    EXPECT_TRUE(has_line(out, "^ExitProcess: exit path reached 1 time, code 0: ok$")) << out;
    EXPECT_TRUE(has_line(
        out, "^  monotonic per thread: ok; host-function calls meanwhile 4 .*: all ticks came from lifted code$"))
        << out;
    EXPECT_TRUE(has_line(out, "^stats: [0-9]+ SVCs, [0-9]+ threads, [0-9]+ host calls$")) << out;
    // Every check ran: the cores checks are skipped only with fewer than 4 CPUs.
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    // The check with all three cores in use at once needs a fourth CPU, so with three or fewer
    // exactly one skip is expected.
    expect_probe_kernel_passed(r, CPU_COUNT(&set) > 3 ? 0 : 1);
}

// Fewer CPUs than virtual cores: the run counts the CPUs it may use and skips, and says so, only
// the check that needs four of them.
TEST(kernel_diag, the_kernel_self_test_counts_the_cpus_of_its_affinity_mask) {
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    std::vector<int> cpus;
    for (int c = 0; c < 64; c++)
        if (CPU_ISSET(c, &set)) cpus.push_back(c);
    for (size_t n : {1u, 2u}) {
        // Cases that need more CPUs than this process may use are passed over.
        if (cpus.size() < n) continue;
        SCOPED_TRACE(std::to_string(n) + " CPUs");
        uint64_t mask = 0;
        // Picks from the CPUs this process is allowed, not simply the lowest numbers. If it may
        // use 2, 5 and 7, two CPUs give bits 2 and 5, a mask of 0x24.
        for (size_t i = 0; i < n; i++) mask |= 1ull << cpus[i];
        const ProgramRun r = probe_kernel_run(mask);
        expect_probe_kernel_passed(r, 1);
        EXPECT_TRUE(has_line(r.out, "^virtual cores: .* on " + std::to_string(n) + " host CPUs: .*: ok$")) << r.out;
        EXPECT_TRUE(has_line(r.out, "^  SKIP: 1 check: virtual cores: all three used at once \\(needs 4 host CPUs, this "
                                    "process may use " +
                                        std::to_string(n) + "\\)$"))
            << r.out;
    }
}

// QUIL_FREE_CORES: the two core checks are reported as skipped, not passed.
TEST(kernel_diag, free_cores_reports_the_core_checks_as_skipped) {
    const ProgramRun r = probe_kernel_run(0, {"QUIL_FREE_CORES=1"});
    EXPECT_TRUE(has_line(r.out, "^virtual cores: .*: not checked \\(QUIL_FREE_CORES is set\\)$")) << r.out;
    EXPECT_TRUE(has_line(r.out, "^  SKIP: 2 checks: virtual cores: .*\\(QUIL_FREE_CORES is set\\)$")) << r.out;
    // The count is of checks, not of SKIP lines: the single line above stands for two.
    expect_probe_kernel_passed(r, 2);
}

}  // namespace
