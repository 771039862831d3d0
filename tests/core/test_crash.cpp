#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "runtime/core/crash.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/hostfn.h"
#include "runtime/core/memory.h"
#include "tests/common/test_util.h"

extern "C" char __executable_start[];

namespace {

// Runs body in a forked child with the fault handlers installed as rt_main installs them;
// collects the child's standard error and how it ended (exit 0 when body returns).
Child run_crash_child(const std::function<void()>& body) {
    return run_child([&] {
        plat_crash_hook(crash_handler);
        plat_fault_handler_add(diag_handler, 0);
        body();
    });
}

// The threads of this process.
size_t task_count() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) n++;
    return n;
}

uint64_t exe_base() { return (uint64_t)(uintptr_t)__executable_start; }

// The faults these tests make on purpose; the undefined-behaviour sanitizer leaves them alone.
__attribute__((noinline, no_sanitize("undefined"))) void store_through(Cpu* c) {
    *(volatile uint64_t*)(uintptr_t)c->x[0] = 1;
}
__attribute__((noinline, no_sanitize("undefined"))) uint64_t load_from(uint64_t a) {
    return *(volatile uint64_t*)(uintptr_t)a;
}
alignas(64) uint8_t g_not_code[64];

}  // namespace

#define EXPECT_FORMAT(fmt, ...)                                     \
    do {                                                            \
        char want[256], got[256];                                   \
        snprintf(want, sizeof want, fmt, __VA_ARGS__);              \
        size_t n = crash_format(got, sizeof got, fmt, __VA_ARGS__); \
        EXPECT_STREQ(got, want) << fmt;                             \
        EXPECT_EQ(n, strlen(want)) << fmt;                          \
    } while (0)

TEST(crash, FormatterAgreesWithPrintf) {
    EXPECT_FORMAT("%s (%#x) at host %p (tr9+%#llx)", "access violation", 0xC0000005u, (void*)0x55aa10,
                  0x1234ull);
    EXPECT_FORMAT("%#x|%#llx|%#lx|%p|%s", 0u, 0ull, 0ul, (void*)nullptr, (const char*)nullptr);
    EXPECT_FORMAT("  x%-2d %016llx|x%-2d %016llx", 7, 0xdeadbeefull, 30, ~0ull);
    EXPECT_FORMAT("%2d|%2d|%d|%lld|%lld", 3, 31, -42, LLONG_MIN, LLONG_MAX);
    EXPECT_FORMAT("%lu|%u|%llu|%zu|%X|%#X", ULONG_MAX, 0u, 18446744073709551615ull, (size_t)77, 0xabcu, 0xabcu);
    EXPECT_FORMAT("%5s|%-5s|%c|%%|%#018llx|%08x", "ab", "cd", 'z', 0x7100001000ull, 0x1fu);

    char small[8];
    EXPECT_EQ(crash_format(small, sizeof small, "exception %d", 1234), 7u);
    EXPECT_STREQ(small, "excepti");
}

TEST(crash, LiftedFunctionNamesTheTranslatedFunctionHoldingAHostAddress) {
    const uint64_t b = exe_base() + 0x1000;
    auto fn = [](uint64_t a) { return reinterpret_cast<GuestFn>((uintptr_t)a); };
    // Host code need not follow guest order, neither within a module nor across modules.
    static const uint64_t addrs_a[] = {0x7100000000, 0x7100000010};
    const GuestFn fns_a[] = {fn(b + 0x300), fn(b + 0x100)};
    static const uint64_t addrs_b[] = {0x7200000000};
    const GuestFn fns_b[] = {fn(b + 0x200)};
    const RtModule mods[] = {{"main", 0x7100000000, 0x1000, addrs_a, fns_a, 2},
                             {"sdk", 0x7200000000, 0x1000, addrs_b, fns_b, 1}};
    rt_linked_modules_set(mods, 2);
    lifted_function_reset();
    struct {
        uint64_t rip, guest;
    } cases[] = {
        {b + 0xff, 0},                    // below every function
        {b + 0x100, 0x7100000010},        // a function's first byte
        {b + 0x1ff, 0x7100000010},        // its last byte before the next
        {b + 0x200, 0x7200000000},        // another module's function
        {b + 0x5000, 0x7100000000},       // above the last function
        {(uint64_t)(uintptr_t)&cases, 0},  // not in the executable
    };
    for (const auto& c : cases) EXPECT_EQ(lifted_function(c.rip), c.guest) << std::hex << c.rip - b;

    rt_linked_modules_set(nullptr, 0);
    lifted_function_reset();
    EXPECT_EQ(lifted_function(b + 0x200), 0u);
    lifted_function_reset();
}

TEST(crash, HostCrashOffAGuestThreadEndsWith71) {
    struct Case {
        const char* name;
        std::function<void()> fault;
        std::string tail;   // what follows the "(tr9+...)" of the first line
    };
    const std::string data = [] {
        char b[32];
        snprintf(b, sizeof b, "%#" PRIx64, (uint64_t)(uintptr_t)g_not_code);
        return std::string(b);
    }();
    const Case cases[] = {
        {"write", [] { Cpu c = {}; c.x[0] = 16; store_through(&c); }, ", writing address 0x10"},
        {"write to 0", [] { Cpu c = {}; store_through(&c); }, ", writing address 0"},
        {"read", [] { volatile uint64_t a = 24; load_from(a); }, ", reading address 0x18"},
        {"execute", [] { reinterpret_cast<void (*)()>((uintptr_t)g_not_code)(); }, ", executing address " + data},
        {"illegal", [] { __builtin_trap(); }, ""},
    };
    for (const Case& c : cases) {
        Child r = run_crash_child([&] {
            rt_linked_modules_set(nullptr, 0);
            c.fault();
        });
        EXPECT_TRUE(r.exited(71)) << c.name << " status " << r.status;
        std::smatch m;
        const std::regex head("FATAL: ([a-z ]+) \\((0x[0-9a-f]+)\\) at host 0x([0-9a-f]+) \\(tr9\\+0x([0-9a-f]+)\\)(.*)");
        std::vector<std::string> l = lines(r.err);
        ASSERT_EQ(l.size(), 2u) << c.name << ":\n" << r.err;
        ASSERT_TRUE(std::regex_match(l[0], m, head)) << l[0];
        EXPECT_EQ(m[1], std::string(c.tail.empty() ? "illegal instruction" : "access violation")) << c.name;
        EXPECT_EQ(m[2], std::string(c.tail.empty() ? "0xc000001d" : "0xc0000005")) << c.name;
        EXPECT_EQ(std::stoull(m[3], nullptr, 16) - std::stoull(m[4], nullptr, 16), exe_base()) << c.name;
        EXPECT_EQ(m[5], c.tail) << c.name;
        EXPECT_EQ(l[1], "  not on a guest thread");
    }
}

TEST(crash, CrashOnAGuestThreadDumpsRegistersAndGuestFrames) {
    Child r = run_crash_child([] {
        static const uint64_t addrs[] = {0x7100001000};
        const GuestFn fns[] = {store_through};
        static RtModule mod = {"main", 0x7100000000, 0x10000, addrs, nullptr, 1};
        mod.fns = fns;
        rt_linked_modules_set(&mod, 1);
        alignas(16) static uint64_t frames[6];
        frames[0] = (uint64_t)(uintptr_t)&frames[2], frames[1] = 0x7100002004;
        frames[2] = (uint64_t)(uintptr_t)&frames[4], frames[3] = 0x7100003008;
        frames[4] = 0, frames[5] = 0x710000400c;   // a zero link ends the chain
        static Cpu c = {};
        for (int i = 1; i < 29; i++) c.x[i] = 0x1111ull * i;
        c.x[29] = (uint64_t)(uintptr_t)frames;
        c.x[30] = 0x7100005000;
        c.sp = 0x7ffff000;
        c.pc = hostfn_register("nn::test::Slot", store_through);
        crash_cpu_set(&c);
        store_through(&c);
    });
    EXPECT_TRUE(r.exited(71)) << r.status;
    std::vector<std::string> l = lines(r.err);
    ASSERT_EQ(l.size(), 14u) << r.err;
    EXPECT_NE(l[0].find(", writing address 0"), std::string::npos) << l[0];
    EXPECT_EQ(l[1], "  in lifted function f_7100001000 = 0x7100001000");
    EXPECT_EQ(l[2], "  x0  0000000000000000  x1  0000000000001111  x2  0000000000002222  x3  0000000000003333");
    EXPECT_EQ(l[8], "  x24 0000000000019998  x25 000000000001aaa9  x26 000000000001bbba  x27 000000000001cccb");
    EXPECT_TRUE(std::regex_match(
        l[9], std::regex("  x28 000000000001dddc  x29 [0-9a-f]{16}  x30 0000007100005000  sp  000000007ffff000")))
        << l[9];
    EXPECT_TRUE(std::regex_match(l[10], std::regex("  pc  [0-9a-f]{16} host function nn::test::Slot  lr 0x7100005000")))
        << l[10];
    EXPECT_EQ(l[11], "  guest frame  0: 0x7100002004");
    EXPECT_EQ(l[12], "  guest frame  1: 0x7100003008");
    EXPECT_EQ(l[13], "  guest frame  2: 0x710000400c");
}

TEST(crash, DiagnosticReportsFaultsInOtherModulesAndLetsThemRun) {
    // A fault inside the C library, on a thread that runs guest code: reported, then it takes its
    // normal course (the crash hook only takes faults inside the executable).
    Child r = run_crash_child([] {
        static Cpu c = {};
        c.x[30] = 0x7100000abc;
        crash_cpu_set(&c);
        const char* volatile bad = (const char*)16;
        fprintf(stdout, "%zu", strlen(bad));
    });
    // Without a sanitizer's handler behind ours the process dies of the signal.
    EXPECT_TRUE(r.killed(SIGSEGV) || (WIFEXITED(r.status) && !r.exited(0) && !r.exited(71))) << r.status << "\n" << r.err;
    std::vector<std::string> l = lines(r.err);
    ASSERT_GE(l.size(), 3u) << r.err;
    EXPECT_TRUE(std::regex_match(
        l[0], std::regex("exception 0xc0000005 in libc\\.so\\.6\\+0x[0-9a-f]+ \\(thread [0-9]+, guest lr 0x7100000abc\\), "
                         "address 0x10")))
        << l[0];
    EXPECT_TRUE(std::regex_match(l[1], std::regex("  host frame  0: libc\\.so\\.6\\+0x[0-9a-f]+"))) << l[1];
    EXPECT_NE(r.err.find(": test_crash+0x"), std::string::npos) << "no frame in the executable:\n" << r.err;
    EXPECT_EQ(r.err.find("FATAL"), std::string::npos);

    // Faults that a module handles itself: each returns to the search, at most 20 are reported,
    // and faults inside the executable or of other kinds are not.
    r = run_crash_child([] {
        PlatFault f = {};
        f.what = "access violation";
        f.code = PLAT_EXC_ACCESS_VIOLATION;
        f.access = -1;
        // libc's own strlen: a sanitizer's interceptor of that name would lie elsewhere.
        f.rip = (uint64_t)(uintptr_t)dlsym(dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD), "strlen");
        int searched = 0;
        for (int i = 0; i < 25; i++) searched += diag_handler(&f) == PLAT_FAULT_CONTINUE_SEARCH;
        PlatFault own = f;
        own.rip = (uint64_t)(uintptr_t)&store_through;
        PlatFault other = f;
        other.code = 0;
        other.what = nullptr;
        searched += diag_handler(&own) == PLAT_FAULT_CONTINUE_SEARCH;
        searched += diag_handler(&other) == PLAT_FAULT_CONTINUE_SEARCH;
        _exit(searched == 27 ? 0 : 1);
    });
    EXPECT_TRUE(r.exited(0)) << r.status;
    EXPECT_EQ(count_of(r.err, "exception 0xc0000005 in libc.so.6+0x"), 20) << r.err;
    EXPECT_EQ(count_of(r.err, "(thread "), 20);
    EXPECT_EQ(count_of(r.err, ", address"), 0) << "a fault without a data address names none";
}

TEST(crash, WriteWatchReportsWritesOnceThePageIsCommitted) {
    Child r = run_crash_child([] {
        mem_init();
        rt_linked_modules_set(nullptr, 0);
        const uint64_t page = mem_layout()->heap.base;
        char value[32];
        snprintf(value, sizeof value, "%" PRIx64, page + 0x123);
        const size_t threads = task_count();
        watch_arm(value);
        WatchState s;
        plat_sleep_ms(200);
        watch_state(&s);
        if (s.page != page || s.armed != 0) _exit(2);   // not committed yet: not armed
        uint64_t at = 0;
        if (mem_set_heap_size(0x200000, &at) != MEM_OK || at != page) _exit(3);
        auto* words = (volatile uint32_t*)(uintptr_t)page;
        for (uint32_t i = 0; i < 20; i++) {
            // Armed is published before the page is protected: wait for both.
            for (int t = 0; i < 16 && t < 20000; t++) {
                watch_state(&s);
                uint64_t end;
                if (s.armed == 1 && plat_mem_state(page, page + 0x1000, &end) == PLAT_PROT_READ) break;
                plat_sleep_ms(1);
            }
            words[i] = i + 1;
        }
        for (uint32_t i = 0; i < 20; i++)
            if (words[i] != i + 1) _exit(4);
        watch_state(&s);
        // The watch thread ends after its last report; exit (not _exit) then reaps it.
        for (int t = 0; t < 5000 && task_count() > threads; t++) plat_sleep_ms(1);
        exit(s.hits == 16 ? 0 : 5);
    });
    EXPECT_TRUE(r.exited(0)) << r.status << "\n" << r.err;
    EXPECT_EQ(count_of(r.err, "watch: write 0x"), 16) << r.err;
    std::vector<std::string> l = lines(r.err);
    size_t first = 0;
    while (first < l.size() && l[first].rfind("watch: ", 0) != 0) first++;
    ASSERT_LT(first + 1, l.size()) << r.err;
    EXPECT_TRUE(std::regex_match(l[first], std::regex("watch: write 0x[0-9a-f]+000 from host quil rip 0x[0-9a-f]+, lifted f_0 = \\?")))
        << l[first];
    EXPECT_TRUE(std::regex_match(l[first + 1], std::regex("  host quil\\+0x[0-9a-f]+"))) << l[first + 1];
}

// A sanitizer's report written while a test catches standard error reaches the standard error the
// program had, so that it shows in the test's output, and the caught text holds none of it.
extern "C" void __sanitizer_report_error_summary(const char* summary) __attribute__((weak));

TEST(crash, ASanitizersReportDuringACaptureReachesTheRealStandardError) {
    if (!__sanitizer_report_error_summary) GTEST_SKIP() << "no sanitizer run time in this build: nothing to report";
    const std::string real = temp_prefix() + "real_stderr";
    fflush(stderr);
    const int saved = dup(2), fd = open(real.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    dup2(fd, 2);   // stands in for the program's own standard error
    const std::string caught = capture_stderr([] {
        fprintf(stderr, "the test's own text\n");
        __sanitizer_report_error_summary("a report during the capture");
    });
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(fd);
    const std::string out = read_file(real);
    unlink(real.c_str());
    EXPECT_EQ(caught, "the test's own text\n");
    EXPECT_NE(out.find("a report during the capture"), std::string::npos) << out;
}
