// The sampling profiler on this process: the profile's header, threads, modules and counted
// addresses, call chains only when asked for, the frame range that gates sampling, and the file
// of a slow frame.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/plat.h"
#include "runtime/kernel/kernel.h"
#include "runtime/present/perf.h"
#include "runtime/present/prof.h"
#include "tests/common/test_util.h"
#include "tests/present/present_test_util.h"

namespace {

std::atomic<int> spinning;

__attribute__((noinline)) void spin() {
    volatile uint64_t n = 0;
    while (spinning.load(std::memory_order_relaxed)) n = n + 1;
}

struct Profile {
    std::vector<std::string> all;
    std::vector<std::string> of(const std::string& kind) const {
        std::vector<std::string> out;
        for (const std::string& l : all)
            if (l.compare(0, kind.size() + 1, kind + " ") == 0) out.push_back(l.substr(kind.size() + 1));
        return out;
    }
    uint64_t value(const std::string& key) const {
        const std::vector<std::string> v = of(key);
        return v.empty() ? ~0ull : std::stoull(v[0]);
    }
};

class prof : public ::testing::Test {
  protected:
    TempDir dir;
    std::string path = dir.path + "/profile.txt";
    std::vector<StoredSetting*> settings;

    void SetUp() override { prof_test_reset(); }
    void TearDown() override {
        prof_test_reset();
        for (StoredSetting* s : settings) delete s;
    }
    void set(const char* k, const char* v) { settings.push_back(new StoredSetting(k, v)); }
    // Profiles one spinning thread until the sampler has made 100 rounds and taken `samples`
    // samples (a busy host makes that take longer; 30 s at most), then, with `after_end`, until it
    // has looked for threads again once the spinning thread has ended. `at_frame` is the presented
    // frame meanwhile; *spinner: the spinning thread's id.
    Profile run(uint64_t samples, uint64_t at_frame = 1, bool after_end = false, uint32_t* spinner = nullptr) {
        set("QUIL_PROFILE", path.c_str());
        spinning = 1;
        std::atomic<uint32_t> tid{0};
        std::thread t([&] {
            tid = plat_thread_id();
            spin();
        });
        EXPECT_EQ(prof_sampler_start(), 1);
        prof_sampler_frame(at_frame, kern_now_ns(), 16000000);
        wait_for_sampler([&] { return prof_test_rounds() >= 100 && prof_test_samples() >= samples; });
        spinning = 0;
        t.join();
        if (after_end) {
            const uint64_t next_look = (prof_test_rounds() / 64 + 1) * 64;
            wait_for_sampler([&] { return prof_test_rounds() > next_look; });
        }
        prof_sampler_write();
        if (spinner) *spinner = tid;
        return Profile{lines(read_file(path))};
    }
    template <class F>
    static void wait_for_sampler(F done) {
        for (const uint64_t t0 = kern_now_ns(); !done() && kern_now_ns() - t0 < 30000000000ull;) plat_sleep_ms(1);
    }
    // The samples of thread tid in the profile.
    static uint64_t samples_of(const Profile& p, uint32_t tid) {
        for (const std::string& t : p.of("thread")) {
            unsigned long id;
            unsigned long long n, in_exe;
            if (sscanf(t.c_str(), "%lu %llu %llu", &id, &n, &in_exe) == 3 && id == tid) return n;
        }
        return 0;
    }
};

TEST_F(prof, off_without_a_path) {
    EXPECT_EQ(prof_sampler_start(), 0);
    set("QUIL_PROFILE", "");
    EXPECT_EQ(prof_sampler_start(), 0);
}

// Every thread sampled is counted, the spinning one too after it has ended and the sampler has
// looked for threads again. A host too busy to let the spinning thread answer a sample is given
// more runs.
TEST_F(prof, the_profile_counts_addresses_of_every_thread) {
    uint64_t of_spinner = 0;
    for (int attempt = 0; attempt < 4 && !of_spinner && !HasFailure(); attempt++) {
        prof_test_reset();
        uint32_t spinner = 0;
        const Profile p = run(100, 1, true, &spinner);
        ASSERT_GE(p.all.size(), 5u);
        EXPECT_EQ(p.all[0], "tr9-prof 1");
        EXPECT_EQ(p.all[1].substr(0, 5), "base ");
        EXPECT_EQ(p.all[2], "period_us 1000");
        const uint64_t samples = p.value("samples"), dropped = p.value("dropped");
        EXPECT_EQ(p.all[3], "samples " + std::to_string(samples));
        EXPECT_EQ(p.all[4], "dropped " + std::to_string(dropped));
        EXPECT_GE(samples, 100u);
        // Threads: the samples of all of them add up; the modules list this program.
        uint64_t per_thread = 0;
        for (const std::string& t : p.of("thread")) {
            unsigned long tid;
            unsigned long long n, in_exe;
            ASSERT_EQ(sscanf(t.c_str(), "%lu %llu %llu", &tid, &n, &in_exe), 3) << t;
            EXPECT_LE(in_exe, n);
            per_thread += n;
        }
        EXPECT_EQ(per_thread, samples) << "the ended thread " << spinner << " keeps its samples";
        of_spinner = samples_of(p, spinner);
        char exe[512] = {};
        ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
        bool listed = false;
        for (const std::string& m : p.of("module")) listed |= m.find(std::string(" ") + exe) != std::string::npos;
        EXPECT_TRUE(listed) << "no module line for " << exe;
        // Addresses by count, largest first.
        uint64_t counted = 0, last = ~0ull;
        for (const std::string& r : p.of("rip")) {
            unsigned long long rip, n;
            ASSERT_EQ(sscanf(r.c_str(), "%llx %llu", &rip, &n), 2) << r;
            EXPECT_LE(n, last);
            last = n;
            counted += n;
        }
        EXPECT_EQ(counted + dropped, samples);
        EXPECT_TRUE(p.of("stack").empty()) << "chains are off by default";
    }
    if (!of_spinner && !HasFailure()) GTEST_SKIP() << "the spinning thread never answered a sample in 4 runs (a busy host)";
}

TEST_F(prof, a_spinning_thread_is_caught_in_its_loop) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer holds a signal back until its thread calls into the sanitizer";
#endif
    // Runs until the spinning thread has answered samples (a busy host may need more than one).
    const uint64_t spin_at = (uint64_t)(uintptr_t)&spin;
    bool in_spin = false;
    uint64_t of_spinner = 0;
    for (int attempt = 0; attempt < 4 && of_spinner < 10; attempt++) {
        prof_test_reset();
        uint32_t spinner = 0;
        const Profile p = run(100, 1, false, &spinner);
        of_spinner = samples_of(p, spinner);
        for (const std::string& r : p.of("rip")) {
            unsigned long long rip, n;
            ASSERT_EQ(sscanf(r.c_str(), "%llx %llu", &rip, &n), 2) << r;
            in_spin |= rip >= spin_at && rip < spin_at + 256;
        }
    }
    if (of_spinner < 10 && !in_spin) GTEST_SKIP() << "the spinning thread answered too few samples (a busy host)";
    EXPECT_TRUE(in_spin) << of_spinner << " samples of the spinning thread";
}

TEST_F(prof, chains_only_when_asked_for) {
    struct Case {
        const char* chains;
        bool stacks;
    };
    for (Case c : {Case{"0", false}, Case{"1", true}}) {
        prof_test_reset();
        StoredSetting ch("QUIL_PROFILE_CHAINS", c.chains);
        const Profile p = run(50);
        const std::vector<std::string> stacks = p.of("stack");
        EXPECT_EQ(!stacks.empty(), c.stacks) << c.chains;
        uint64_t n_all = 0;
        for (const std::string& s : stacks) {
            unsigned long long n, frame0;
            ASSERT_EQ(sscanf(s.c_str(), "%llu %llx", &n, &frame0), 2) << s;
            n_all += n;
        }
        EXPECT_LE(n_all, p.value("samples"));
    }
}

TEST_F(prof, a_frame_range_gates_the_sampling) {
    struct Case {
        const char* range;
        uint64_t frame;
        bool samples;
    };
    const Case cases[] = {
        {"100-200", 50, false}, {"100-200", 150, true}, {"100-200", 200, false},
        {"w20-10", 1, true},   // no range at all
        {"nonsense", 1, true},
    };
    for (const Case& c : cases) {
        prof_test_reset();
        StoredSetting r("QUIL_PROFILE_FRAMES", c.range);
        const Profile p = run(c.samples ? 1 : 0, c.frame);
        EXPECT_EQ(p.value("samples") > 0, c.samples) << c.range << " at frame " << c.frame;
    }
}

TEST_F(prof, a_slow_frame_gets_its_own_file) {
    set("QUIL_PROFILE", path.c_str());
    set("QUIL_PROFILE_SLOW", "50");
    spinning = 1;
    std::thread t(spin);
    const uint64_t start = kern_now_ns();
    ASSERT_EQ(prof_sampler_start(), 1);
    wait_for_sampler([] { return prof_test_rounds() >= 100 && prof_test_samples() >= 20; });
    const uint64_t now = kern_now_ns();
    // A slow frame as long as the whole run in whole milliseconds, so that its file covers every
    // sample so far however long a busy host made the run.
    const uint64_t interval_ms = (now - start) / 1000000 + 1;
    prof_sampler_frame(7, now, 30000000);   // fast: nothing
    prof_sampler_frame(8, now, interval_ms * 1000000);
    const std::string file = path + ".f8";
    wait_for_sampler([&] { return read_file(file).find("tstack") != std::string::npos; });
    spinning = 0;
    t.join();
    prof_sampler_write();
    EXPECT_EQ(read_file(path + ".f7"), "");
    const std::vector<std::string> l = lines(read_file(file));
    ASSERT_GE(l.size(), 5u);
    EXPECT_EQ(l[0], "tr9-prof 1");
    EXPECT_EQ(l[3], "frame 8 interval_ms " + std::to_string(interval_ms) + ".0");
    EXPECT_EQ(l[4].substr(0, 5), "main ");
    // Every sample lies in the frame and the 20 ms before it.
    int timed = 0;
    for (const std::string& s : l)
        if (s.compare(0, 7, "tstack ") == 0) {
            unsigned long tid;
            double ms;
            ASSERT_EQ(sscanf(s.c_str(), "tstack %lu %lf", &tid, &ms), 2) << s;
            EXPECT_GE(ms, 0.0);
            EXPECT_LE(ms, (double)interval_ms + 20);
            timed++;
        }
    EXPECT_GT(timed, 0);
}

}  // namespace
