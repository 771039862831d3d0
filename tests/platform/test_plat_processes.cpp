// Processes, child pipes, the crash hook and the environment (plat_processes); fonts, load
// counters, OS version, locale names and memory (plat_system).
#include "platform/plat.h"

#include <gtest/gtest.h>

#include "tests/common/temp_dir.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Internal to the platform layer.
int plat_font_path_in(const char* lang, const char* const* dirs, size_t ndirs, char* out, size_t cap);
// Returns the length of the tag it writes, 0 when the name has none. A name that is too long is
// cut to cap - 1 characters, unlike the font path below, which then gives nothing.
size_t plat_locale_tag(const char* posix, char* out, size_t cap);
int plat_os_release_name(const char* text, char* out, size_t cap);
int plat_thermal_read(const char* dir, float* celsius);
void plat_drm_read(const char* dir, float* load_pct, float* vram_mib);

namespace {

// The one signal from a test to a new copy of this program. ChildMode reads it at startup, so its
// values must match the strings the tests pass: "echo:N", "flood" or "hang".
const char* const k_child_var = "QUIL_TEST_RUN_SELF";

// Loops because write may take only part of the data. It uses _exit, which skips destructors and
// stdio buffers, and status 99 differs from every status the tests expect.
void put_all(int fd, const std::string& s) {
    for (size_t at = 0; at < s.size();) {
        ssize_t w = write(fd, s.data() + at, s.size() - at);
        if (w <= 0) _exit(99);
        at += (size_t)w;
    }
}

// The argument vector, blank-separated.
std::string args() {
    // Each argument in this file ends with a zero byte, the last one too, so "prog a" becomes
    // "prog a " with a trailing blank. Parent and child both build the text here, so the
    // comparison holds.
    std::string s = read_file("/proc/self/cmdline");
    for (char& c : s)
        if (!c) c = ' ';
    return s;
}

// This program run again by plat_run_self: the variable says what the child does, before any
// test runs.
struct ChildMode {
    // Runs while the global below is constructed, before main. Each mode must end in _exit: a
    // child that returned from here would go on to run the tests, which start further children.
    ChildMode() {
        const char* mode = getenv(k_child_var);
        if (!mode) return;
        // The text after the five-character prefix becomes the exit status: "echo:7" ends with 7.
        // The arguments go to standard output before the marker goes to standard error, and the
        // reexec test relies on that order.
        if (!strncmp(mode, "echo:", 5)) {
            put_all(1, "args:" + args() + "\n");
            put_all(2, "err-marker\n");
            _exit(atoi(mode + 5));
        }
        if (!strcmp(mode, "flood")) {
            // Status 3 is reached only after all 20000 bytes are written. If the parent closed its
            // end early, the child would end by a signal or with 99 instead.
            put_all(1, std::string(20000, 'x'));
            _exit(3);
        }
        if (!strcmp(mode, "hang")) {
            // Outlasts the limit given by the test by far. A child left to finish would report 0,
            // not the 1 that the test expects.
            sleep(120);
            _exit(0);
        }
        // An unknown mode ends here, so a mistyped value shows up as status 98 rather than as a
        // second run of the tests.
        _exit(98);
    }
} child_mode;

// A temporary folder of the test's own; put() writes a file below it, making its folders.
class InTempDir : public ::testing::Test {
protected:
    TempDir dir;
    // Must stay declared after dir: members are initialised in declaration order, and this one
    // reads dir.path.
    const std::string root = dir.path;
    void put(const std::string& path, const std::string& text) {
        // Creates each parent in turn: for "a/truetype/deep/x.ttf" that is a, a/truetype, then
        // a/truetype/deep. The result of mkdir is ignored because earlier calls may have made the
        // same folders.
        for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
            mkdir((root + "/" + path.substr(0, slash)).c_str(), 0700);
        int fd = open((root + "/" + path).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0) << path;
        put_all(fd, text);
        close(fd);
    }
};

class plat_processes : public InTempDir {
protected:
    // Everything the child writes until its output ends.
    static std::string drain(PlatChild* c) {
        // plat_child_read gives a positive count for data and -1 at the end of the output. The
        // loop also stops at 0, which the check after it then reports as a failure.
        std::string s;
        char buf[256];
        int n;
        while ((n = plat_child_read(c, buf, sizeof buf)) > 0) s.append(buf, (size_t)n);
        EXPECT_EQ(n, -1);
        return s;
    }
};

class plat_system : public InTempDir {
protected:
    // plat_font_path over root/a and root/b.
    std::string font(const char* lang, size_t cap = 4096) {
        // The strings are named locals because dirs keeps only pointers into them, and they must
        // live until the call returns.
        std::string a = root + "/a", b = root + "/b";
        const char* dirs[] = {a.c_str(), b.c_str()};
        // Holds at least one zero byte even for a cap of 0, so data() is a valid empty string,
        // while the real cap is still what gets passed on.
        std::vector<char> out(cap ? cap : 1, 0);
        if (!plat_font_path_in(lang, dirs, 2, out.data(), cap)) return "";
        return out.data();
    }
};

// ---------------------------------------------------------------------------------------------
// Running itself

TEST_F(plat_processes, run_self_passes_the_variable_and_captures_both_streams) {
    // Filled with '#' rather than zeros, so reading it back as a string depends on plat_run_self
    // writing the terminator.
    std::vector<char> out(4096, '#');
    EXPECT_EQ(plat_run_self(k_child_var, "echo:7", out.data(), out.size(), 60000), 7);
    std::string text = out.data();
    // Same argument vector as ours; standard error in the same pipe.
    EXPECT_NE(text.find("args:" + args() + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("err-marker\n"), std::string::npos) << text;
    // The variable went to the child only.
    char v[64];
    EXPECT_EQ(plat_getenv(k_child_var, v, sizeof v), 0u);
}

// One byte of the capacity is for the terminator: 100 keeps 99 characters, 1 keeps an empty
// string, and 0 must leave the buffer untouched, which the '#' fill shows. Status 3 in each case
// proves that the child wrote everything and was waited for.
TEST_F(plat_processes, run_self_keeps_cap_minus_one_bytes_and_still_waits) {
    struct Case {
        size_t cap;
        size_t kept;
    } cases[] = {{100, 99}, {1, 0}, {0, 0}};
    for (const Case& c : cases) {
        std::vector<char> out(128, '#');
        EXPECT_EQ(plat_run_self(k_child_var, "flood", out.data(), c.cap, 0), 3) << c.cap;
        if (c.cap == 0) {
            EXPECT_EQ(out[0], '#');
            continue;
        }
        EXPECT_EQ(std::string(out.data()), std::string(c.kept, 'x')) << c.cap;
    }
}

// A child that is ended for running too long yields 1 and an empty, terminated output.
TEST_F(plat_processes, run_self_ends_a_child_past_its_time_limit) {
    char out[64];
    EXPECT_EQ(plat_run_self(k_child_var, "hang", out, sizeof out, 300), 1);
    EXPECT_STREQ(out, "");
}

TEST_F(plat_processes, reexec_starts_the_program_over_with_its_arguments_and_environment) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    pid_t pid = fork();
    if (pid == 0) {
        // Both streams go to the pipe, and the original descriptors are closed so that the new
        // program holds the pipe only as its output and error. Its exit then closes the last write
        // end on the child's side.
        dup2(p[1], 1);
        dup2(p[1], 2);
        close(p[0]);
        close(p[1]);
        // Set after the fork, so only the child's environment changes and the test program keeps
        // its own.
        plat_setenv(k_child_var, "echo:9");
        plat_reexec();
    }
    // The parent must drop its write end, or the read loop below would never see the end of the
    // pipe.
    close(p[1]);
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0) out.append(buf, (size_t)n);
    close(p[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << status << " " << out;
    // Exact equality works because put_all writes directly, without buffering, and in a fixed
    // order to the one pipe.
    EXPECT_EQ(out, "args:" + args() + "\nerr-marker\n");
}

TEST_F(plat_processes, open_folder_gives_the_opener_one_absolute_path) {
    std::string seen = root + "/seen";
    put("bin/xdg-open", "#!/bin/sh\nPATH=/usr/bin:/bin\nprintf '%s|' \"$#\" \"$@\" > '" + seen + ".tmp'\nmv '" + seen +
                            ".tmp' '" + seen + "'\n");
    ASSERT_EQ(chmod((root + "/bin/xdg-open").c_str(), 0700), 0);
    // Neither an option nor anything a shell would act on.
    const std::string name = "-x; $(touch pwned)";
    // The leading dash would read as an option and the rest as shell commands, if the name were
    // passed on unchanged or through a shell.
    ASSERT_EQ(mkdir((root + "/" + name).c_str(), 0700), 0);
    char old_path[4096], cwd[4096];
    size_t had_path = plat_getenv("PATH", old_path, sizeof old_path);
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // Makes the folder name relative to root, so the recorded path shows whether it was made
    // absolute. It also means that a shell acting on the name would create "pwned" in root, where
    // the last check looks.
    ASSERT_EQ(chdir(root.c_str()), 0);
    plat_setenv("PATH", (root + "/bin").c_str());
    EXPECT_EQ(plat_open_folder("no-such-folder"), 0);
    EXPECT_EQ(plat_open_folder(name.c_str()), 1);
    // The opener runs on its own after the call returns, so its file is polled for: 600 waits of
    // 50 ms, about 30 seconds at most.
    for (int i = 0; i < 600 && access(seen.c_str(), F_OK) != 0; i++) usleep(50000);
    // Put back before the remaining checks, as PATH and the working directory belong to the whole
    // process and later tests share them.
    plat_setenv("PATH", had_path ? old_path : nullptr);
    EXPECT_EQ(chdir(cwd), 0);
    EXPECT_EQ(read_file(seen.c_str()), "1|" + root + "/" + name + "|");
    EXPECT_NE(access((root + "/pwned").c_str(), F_OK), 0);
}

// ---------------------------------------------------------------------------------------------
// Child pipes

TEST_F(plat_processes, cat_echoes_what_it_is_given) {
    // Starts as a nonzero value, so the check shows that a successful start sets it to 0.
    uint32_t err = 123;
    PlatChild* c = plat_child_start("/bin/cat", nullptr, &err);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(err, 0u);
    const std::string msg = "hello quil\n";
    ASSERT_EQ(plat_child_write(c, msg.data(), msg.size()), 1);
    std::string got;
    char buf[64];
    // The reply may arrive in pieces, so reading goes on until the full length is there. Waiting
    // for the end of output would hang, since cat runs as long as its input is open.
    while (got.size() < msg.size()) {
        int n = plat_child_read(c, buf, sizeof buf);
        ASSERT_GT(n, 0);
        got.append(buf, (size_t)n);
    }
    EXPECT_EQ(got, msg);
    plat_child_stop(c);
    plat_child_stop(nullptr);
}

TEST_F(plat_processes, output_ends_with_minus_one_and_writes_to_a_gone_child_fail_quietly) {
    put("in.txt", "abc");
    std::string file = root + "/in.txt";
    uint32_t err = 0;
    PlatChild* c = plat_child_start("/bin/cat", file.c_str(), &err);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(drain(c), "abc");
    // Reading again after the end gives -1 once more; it neither blocks nor returns 0.
    EXPECT_EQ(plat_child_read(c, &err, sizeof err), -1);
    // Once it has exited (left unreaped for plat_child_stop), nobody reads its input.
    siginfo_t info;
    // WNOWAIT waits for the exit but leaves the child to be reaped, so its process id stays valid
    // for plat_child_stop. Without the wait, the write below could come before cat has closed its
    // input.
    ASSERT_EQ(waitid(P_PID, (id_t)c->pid, &info, WEXITED | WNOWAIT), 0);
    // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process. The
    // call must return 0 instead.
    EXPECT_EQ(plat_child_write(c, "x", 1), 0);
    plat_child_stop(c);
}

// A silent child times out; output or the end of its pipe makes the wait return at once.
TEST_F(plat_processes, readable_waits_for_output_at_most_its_time) {
    PlatChild* c = plat_child_start("/bin/cat", nullptr, nullptr);
    ASSERT_NE(c, nullptr);
    const uint64_t t0 = plat_now_ns();
    EXPECT_EQ(plat_child_readable(c, 50000000), 0);
    // The limit is in nanoseconds, so this is 50 ms, and the wait may not return early. The
    // 60-second limits below only bound a failure, as those calls have something to report.
    EXPECT_GE(plat_now_ns() - t0, 50000000u);
    ASSERT_EQ(plat_child_write(c, "x\n", 2), 1);
    EXPECT_EQ(plat_child_readable(c, 60000000000ull), 1);
    char buf[4];
    EXPECT_EQ(plat_child_read(c, buf, sizeof buf), 2);
    close(c->in);   // cat ends: the end of its output is readable too
    // The number just closed may be reused for another file, so it is not left in the struct for
    // plat_child_stop.
    c->in = -1;
    EXPECT_EQ(plat_child_readable(c, 60000000000ull), 1);
    EXPECT_EQ(plat_child_read(c, buf, sizeof buf), -1);
    plat_child_stop(c);
    EXPECT_EQ(plat_child_readable(nullptr, 1), -1);
}

// cat complains about the missing file on standard error, so an empty result shows that this
// stream is not joined to the output pipe, unlike with plat_run_self.
TEST_F(plat_processes, standard_error_stays_out_of_the_output) {
    std::string missing = root + "/missing.txt";
    PlatChild* c = plat_child_start("/bin/cat", missing.c_str(), nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(drain(c), "");
    plat_child_stop(c);
}

// The failure is known at the start call itself: no child object is returned, and err holds the
// errno value.
TEST_F(plat_processes, a_program_that_cannot_start_reports_its_error) {
    uint32_t err = 0;
    EXPECT_EQ(plat_child_start((root + "/no-such-program").c_str(), "x", &err), nullptr);
    EXPECT_EQ(err, (uint32_t)ENOENT);
}

// ---------------------------------------------------------------------------------------------
// Crash hook

struct CrashReport {
    // Plain data of fixed size, so the child can send it through a pipe as raw bytes. The text is
    // copied into the struct because a pointer would mean nothing to a separate reader.
    char what[40];
    uint32_t code;
    int access;
    uint64_t addr, rip, offset;
};

int g_report_fd = -1;

// Runs while a fault is being handled, so it copies by hand and calls only write and _exit. The
// struct starts zeroed and at most 39 characters are copied, which keeps the text terminated.
void report_crash(PlatCrash* c) {
    CrashReport r{};
    for (size_t i = 0; c->what && c->what[i] && i + 1 < sizeof r.what; i++) r.what[i] = c->what[i];
    r.code = c->code;
    r.access = c->access;
    r.addr = c->addr;
    r.rip = c->rip;
    r.offset = c->offset;
    ssize_t w = write(g_report_fd, &r, sizeof r);
    _exit(w == (ssize_t)sizeof r ? 0 : 1);
}

// The faults these tests make on purpose; the undefined-behaviour sanitizer leaves them alone.
__attribute__((noinline, no_sanitize("undefined"))) void write_null() {
    // The pointer itself is volatile, so the compiler cannot see that it is null and must emit a
    // real store. Keeping the function out of line places the fault at an address inside it.
    volatile int* volatile p = nullptr;
    *p = 1;
}
__attribute__((noinline, no_sanitize("undefined"))) void read_null() {
    volatile int* volatile p = nullptr;
    int v = *p;
    // Counts as a use of v, so the load is not left without a consumer.
    asm volatile("" ::"r"(v));
}
__attribute__((noinline, no_sanitize("undefined"))) void divide_by_zero() {
    // Volatile, so the division is done at run time and not folded or dropped.
    volatile int zero = 0;
    volatile int v = 7 / zero;
    (void)v;
}
__attribute__((noinline)) void illegal_instruction() {
    __builtin_trap();
}
__attribute__((noinline)) void fault_in_libc() {
    // Calling through a volatile pointer stops the compiler from expanding strlen in place, so the
    // fault happens inside the library. Address 16 lies in the first page, which is normally not
    // mapped.
    size_t (*volatile len)(const char*) = strlen;
    size_t n = len((const char*)(uintptr_t)16);
    asm volatile("" ::"r"(n));
}

// Runs fault in a forked child with the crash hook installed; the report, if any, whether the
// child ended at all, and its wait status.
struct ChildCrash {
    std::string report;
    int ended = 0;
    int status = 0;
};

ChildCrash crash_in_child(void (*fault)()) {
    ChildCrash out;
    int p[2];
    // Without a pipe the result keeps ended at 0, which the tests' first check reports.
    if (pipe(p) != 0) return out;
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        g_report_fd = p[1];
        // What the hook passes on goes to the default action, not to a sanitizer's handler.
        for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) signal(sig, SIG_DFL);
        // Installed after the signals are reset, because the reset would otherwise remove the
        // hook's own handlers. g_report_fd is already set by then, since the callback has no other
        // way to find the pipe.
        plat_crash_hook(report_crash);
        fault();
        // Reached only if the fault did not stop the child; it then ends with status 2 and an
        // empty report.
        _exit(2);
    }
    close(p[1]);
    char buf[sizeof(CrashReport)];
    ssize_t n;
    struct pollfd pfd{p[0], POLLIN, 0};
    while (poll(&pfd, 1, 60000) > 0 && (n = read(p[0], buf, sizeof buf)) > 0) out.report.append(buf, (size_t)n);
    close(p[0]);
    // Polls with WNOHANG up to 600 times at 100 ms, about a minute, so a child stuck in its
    // handler cannot block the test program.
    for (int i = 0; i < 600 && !out.ended; i++) {
        out.ended = waitpid(pid, &out.status, WNOHANG) == pid;
        if (!out.ended) usleep(100000);
    }
    // A stuck child is killed and reaped, but ended stays 0, so the caller can tell this from a
    // child that ended by itself.
    if (!out.ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &out.status, 0);
    }
    return out;
}

TEST_F(plat_processes, crash_hook_reports_faults_inside_the_executable) {
    struct Case {
        void (*fault)();
        const char* what;
        uint32_t code;
        int access;
    } cases[] = {
        {write_null, "access violation", PLAT_EXC_ACCESS_VIOLATION, 1},
        {read_null, "access violation", PLAT_EXC_ACCESS_VIOLATION, 0},
        {divide_by_zero, "integer division by zero", PLAT_EXC_INT_DIVIDE_BY_ZERO, -1},
        {illegal_instruction, "illegal instruction", PLAT_EXC_ILLEGAL_INSTRUCTION, -1},
    };
    for (const Case& c : cases) {
        ChildCrash r = crash_in_child(c.fault);
        EXPECT_TRUE(r.ended) << c.what;
        // An exact size means the callback reported once and completely, which must hold before
        // the bytes are copied into a struct.
        ASSERT_EQ(r.report.size(), sizeof(CrashReport)) << c.what;
        CrashReport rep;
        memcpy(&rep, r.report.data(), sizeof rep);
        EXPECT_STREQ(rep.what, c.what);
        EXPECT_EQ(rep.code, c.code) << c.what;
        EXPECT_EQ(rep.access, c.access) << c.what;
        EXPECT_EQ(rep.addr, 0u) << c.what;
        // The faulting instruction is in the function that faulted.
        uint64_t fn = (uint64_t)(uintptr_t)c.fault;
        // The end of the function is not known, so 256 bytes serve as a generous bound for these
        // tiny functions.
        EXPECT_TRUE(rep.rip >= fn && rep.rip < fn + 256) << c.what;
        EXPECT_EQ(rep.offset, rep.rip - plat_exe_base()) << c.what;
    }
}

TEST_F(plat_processes, crash_hook_ignores_faults_in_shared_libraries) {
    // An empty report alone could also mean a hang or a normal exit, so the checks also require
    // that the child ended, and by SIGSEGV.
    ChildCrash r = crash_in_child(fault_in_libc);
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.report.size(), 0u);
    // The fault went on to the default action.
    EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGSEGV) << r.status;
}

// ---------------------------------------------------------------------------------------------
// Environment

TEST_F(plat_processes, getenv_reports_only_set_values_that_fit) {
    const char* name = "QUIL_TEST_ENV_VALUE";
    // Room for seven characters and the terminator: "1234567" fits, while "12345678" gives 0
    // instead of a cut value. Unset, empty and oversized values therefore all look the same to the
    // caller.
    char out[8];
    ASSERT_EQ(plat_setenv(name, ""), 1);
    EXPECT_EQ(plat_getenv(name, out, sizeof out), 0u);
    ASSERT_EQ(plat_setenv(name, "1234567"), 1);
    EXPECT_EQ(plat_getenv(name, out, sizeof out), 7u);
    EXPECT_STREQ(out, "1234567");
    ASSERT_EQ(plat_setenv(name, "12345678"), 1);
    EXPECT_EQ(plat_getenv(name, out, sizeof out), 0u);
    ASSERT_EQ(plat_setenv(name, nullptr), 1);
    EXPECT_EQ(plat_getenv(name, out, sizeof out), 0u);
    EXPECT_EQ(plat_setenv("BAD=NAME", "x"), 0);
}

TEST_F(plat_processes, environment_changes_from_threads_do_not_disturb_readers) {
    const char* stable = "QUIL_TEST_ENV_STABLE";
    ASSERT_EQ(plat_setenv(stable, "stable-value"), 1);
    // Counts the writers still running. Readers loop until it reaches 0, so they overlap with the
    // writing for as long as it lasts.
    std::atomic<int> writing{3}, wrong{0};
    std::vector<std::thread> threads;
    // Writers add and remove many variables, so the environment array keeps moving.
    for (int t = 0; t < 3; t++)
        threads.emplace_back([t, &writing] {
            for (int i = 0; i < 20000; i++) {
                std::string name = "QUIL_TEST_ENV_" + std::to_string(t) + "_" + std::to_string(i % 64);
                plat_setenv(name.c_str(), i % 2 ? std::string((size_t)(i % 200), 'v').c_str() : nullptr);
            }
            writing--;
        });
    for (int t = 0; t < 3; t++)
        threads.emplace_back([&] {
            // The stable value has 12 characters, so any other length or text means that a reader
            // saw the environment in the middle of a change.
            char out[64];
            while (writing > 0)
                if (plat_getenv(stable, out, sizeof out) != 12 || strcmp(out, "stable-value") != 0) wrong++;
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    plat_setenv(stable, nullptr);
}

// ---------------------------------------------------------------------------------------------
// System fonts

TEST_F(plat_system, languages_take_their_first_installed_choice) {
    // The third row shows that the preference among fonts outranks folder order: the Noto file in
    // b wins over UnDotum in a. The last two rows have a font present that does not count for the
    // language asked for.
    struct Case {
        std::vector<std::string> files;   // relative to root
        const char* lang;
        const char* found;                 // relative to root, "" for none
    } cases[] = {
        {{"a/truetype/deep/UnDotum.ttf", "b/NanumGothic.ttf"}, "ko", "a/truetype/deep/UnDotum.ttf"},
        {{"b/NanumGothic.ttf"}, "ko", "b/NanumGothic.ttf"},
        {{"a/truetype/UnDotum.ttf", "b/NotoSansCJK-Regular.ttc"}, "ko", "b/NotoSansCJK-Regular.ttc"},
        {{"a/truetype/deep/ipag.ttf"}, "ja", "a/truetype/deep/ipag.ttf"},
        {{"b/wqy-zenhei.ttc"}, "zh-Hans", "b/wqy-zenhei.ttc"},
        {{"b/uming.ttc"}, "zh-Hans", ""},
        {{"a/NotoSansCJK-Regular.ttc"}, "de", ""},
    };
    // The .keep files create the folders that the link and the search need, and they stay when
    // each row's fonts are removed.
    put("a/truetype/deep/.keep", "");
    put("b/.keep", "");
    // A link back to the top must not trap the search.
    ASSERT_EQ(symlink((root + "/a").c_str(), (root + "/a/truetype/loop").c_str()), 0);
    for (const Case& c : cases) {
        for (const std::string& f : c.files) put(f, "");
        EXPECT_EQ(font(c.lang), *c.found ? root + "/" + c.found : "") << c.lang << " " << c.files[0];
        // Removed after each row, as a leftover font could win the next row's search.
        for (const std::string& f : c.files) unlink((root + "/" + f).c_str());
    }
}

TEST_F(plat_system, a_font_path_that_does_not_fit_gives_nothing) {
    put("b/uming.ttc", "");
    std::string path = root + "/b/uming.ttc";
    // The smallest capacity that works is the path length plus one for the terminator. One byte
    // less gives nothing, not a shortened path.
    EXPECT_EQ(font("zh-Hant", path.size() + 1), path);
    EXPECT_EQ(font("zh-Hant", path.size()), "");
}

// ---------------------------------------------------------------------------------------------
// Load counters

TEST_F(plat_system, temperature_is_the_hottest_plausible_zone) {
    // A value no reading here would give, so the check shows that a failed call leaves the output
    // alone.
    float c = -5;
    EXPECT_EQ(plat_thermal_read(root.c_str(), &c), 0);
    EXPECT_EQ(c, -5);
    put("thermal_zone0/temp", "45000\n");
    put("thermal_zone1/temp", "200000\n");   // a broken sensor
    put("thermal_zone2/temp", "61500\n");
    put("cooling_device0/temp", "90000\n");
    // The files hold thousandths of a degree: 61500 becomes 61.5. The 200-degree zone is rejected
    // as implausible, and the 90-degree entry does not count because its folder is not a thermal
    // zone.
    ASSERT_EQ(plat_thermal_read(root.c_str(), &c), 1);
    EXPECT_FLOAT_EQ(c, 61.5f);
}

TEST_F(plat_system, gpu_counters_come_from_the_cards_that_offer_them) {
    // Preset to -1 because plat_drm_read returns nothing: a counter that no card offers simply
    // keeps its value.
    float load = -1, vram = -1;
    plat_drm_read(root.c_str(), &load, &vram);
    EXPECT_EQ(load, -1);
    EXPECT_EQ(vram, -1);
    put("card0/device/gpu_busy_percent", "37\n");
    put("card0/device/mem_info_vram_used", "1073741824\n");
    put("card1/device/gpu_busy_percent", "12\n");
    put("card1/device/mem_info_vram_used", "536870912\n");
    put("card0-DP-1/device/gpu_busy_percent", "99\n");   // a connector, not a card
    plat_drm_read(root.c_str(), &load, &vram);
    EXPECT_FLOAT_EQ(load, 37);
    // 1073741824 bytes divided by 1048576 is 1024 MiB. The second card's 512 MiB is not added, nor
    // is its load of 12, and the connector's 99 is ignored.
    EXPECT_FLOAT_EQ(vram, 1024);
}

TEST_F(plat_system, cpu_load_starts_unknown_then_gives_percentages) {
    float total = 0, proc = 0, temp = 0;
    plat_cpu_load(nullptr, &total, &proc, &temp);
    EXPECT_EQ(total, -1);
    EXPECT_EQ(proc, -1);
    EXPECT_EQ(temp, -1);
    const uint8_t luid[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    PlatLoad* l = plat_load_open(luid);
    ASSERT_NE(l, nullptr);
    // A load percentage needs two readings to compare, so the first call can only give -1.
    plat_cpu_load(l, &total, &proc, &temp);
    EXPECT_EQ(total, -1);
    EXPECT_EQ(proc, -1);
    // Busy for a while, so that the counters move.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    volatile uint64_t spin = 0;
    while (std::chrono::steady_clock::now() < until) spin = spin + 1;
    plat_cpu_load(l, &total, &proc, &temp);
    // Unknown remains a valid answer after the second reading, but a known value must lie between
    // 0 and 100.
    EXPECT_TRUE(total == -1 || (total >= 0 && total <= 100)) << total;
    EXPECT_TRUE(proc == -1 || (proc >= 0 && proc <= 100)) << proc;
    plat_load_close(l);
    plat_load_close(nullptr);
}

// ---------------------------------------------------------------------------------------------
// OS version, locale names, random bytes, memory

TEST_F(plat_system, os_version_names_the_kernel) {
    char out[512];
    ASSERT_EQ(plat_os_version(out, sizeof out), 1);
    EXPECT_EQ(std::string(out).rfind("Linux ", 0), 0u) << out;
    EXPECT_GT(strlen(out), 6u);
    // Six bytes cannot hold even "Linux " with its terminator, so the call fails instead of
    // cutting the text.
    EXPECT_EQ(plat_os_version(out, 6), 0);
}

TEST_F(plat_system, os_release_pretty_name_is_unquoted) {
    // The rows cover both quote styles, escaped quotes, a last line without a newline and an
    // unquoted value. An empty name counts as none.
    struct Case {
        const char* text;
        const char* name;   // nullptr: none
    } cases[] = {
        {"NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n", "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Some \"OS\"'\n", "Some \"OS\""},
        {"PRETTY_NAME=\"A \\\"B\\\" C\"", "A \"B\" C"},
        {"PRETTY_NAME=Plain\n", "Plain"},
        {"NAME=x\nPRETTY_NAME=\"\"\n", nullptr},
        {"ID=x\n", nullptr},
    };
    for (const Case& c : cases) {
        char out[64] = "";
        EXPECT_EQ(plat_os_release_name(c.text, out, sizeof out), c.name ? 1 : 0) << c.text;
        if (c.name) {
            EXPECT_STREQ(out, c.name);
        }
    }
}

TEST_F(plat_system, locale_names_become_tags) {
    // The encoding after '.' and the modifier after '@' are dropped, and '_' becomes '-':
    // "sr_RS.UTF-8@latin" gives "sr-RS". "C" and "POSIX" name no language, so their tag is empty.
    struct Case {
        const char* posix;
        const char* tag;
    } cases[] = {
        {"en_US.UTF-8", "en-US"}, {"de_DE@euro", "de-DE"}, {"sr_RS.UTF-8@latin", "sr-RS"}, {"ja_JP.eucJP", "ja-JP"},
        {"pt", "pt"},           {"C", ""},                {"POSIX", ""},                 {"C.UTF-8", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        // Starts as "#", so an expected empty tag passes only if the call writes the terminator.
        char out[85] = "#";
        EXPECT_EQ(plat_locale_tag(c.posix, out, sizeof out), strlen(c.tag)) << c.posix;
        EXPECT_STREQ(out, c.tag) << c.posix;
    }
    char out[85];
    EXPECT_EQ(plat_locale_tag(std::string(200, 'a').c_str(), out, sizeof out), 84u);
}

TEST_F(plat_system, random_bytes_differ_between_draws) {
    // Two equal draws of 32 random bytes are too unlikely to matter, so equality means that the
    // buffers were not filled with fresh data.
    uint8_t x[32] = {}, y[32] = {};
    ASSERT_EQ(plat_random(x, sizeof x), 1);
    ASSERT_EQ(plat_random(y, sizeof y), 1);
    EXPECT_NE(memcmp(x, y, sizeof x), 0);
    // Asking for no bytes succeeds, even with a null buffer.
    EXPECT_EQ(plat_random(nullptr, 0), 1);
}

TEST_F(plat_system, memory_figures_are_consistent) {
    float used = 0, total = 0, process = 0;
    // The return value repeats the process figure, which is checked below.
    float ws = plat_mem_info(&used, &total, &process);
    EXPECT_GT(total, 0);
    EXPECT_GE(used, 0);
    EXPECT_LE(used, total);
    EXPECT_GT(process, 0);
    EXPECT_EQ(ws, process);
    uint64_t resident = 0, priv = 0;
    EXPECT_GT(plat_process_memory(&resident, &priv), 0u);
    EXPECT_GT(resident, 0u);
    EXPECT_GT(priv, 0u);
}

}  // namespace
