// Helpers shared by the test programs: small files and temporary folders, counting in text,
// children (forked, death-test and started programs), and the guest pieces many suites need (a
// register record for rt_call, calls of host functions, the guest address space once per program).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/plat.h"
#include "tests/common/temp_dir.h"
#include "runtime/core/cpu.h"
#include "runtime/core/memory.h"
#include "runtime/core/sha256.h"

extern char** environ;

// ---------------------------------------------------------------------------------------------
// Files, folders and text

// Present when a sanitizer's run time is linked: where its reports are written.
extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));

// What f writes to standard error, caught in a file (so that it works inside a death-test child
// too, whose standard error is captured already). A sanitizer's report meanwhile goes to the
// standard error the program had, so that it is seen and not taken for the test's text.
inline std::string capture_stderr(const std::function<void()>& f) {
    static int depth;   // captures inside captures: the outermost one's standard error is the real one
    std::string path = temp_prefix() + "stderr_XXXXXX";
    int fd = mkstemp(path.data());
    if (fd < 0) throw std::runtime_error("cannot make the file " + path + ": " + strerror(errno));
    fflush(stderr);
    int saved = dup(2);
    dup2(fd, 2);
    if (depth++ == 0 && __sanitizer_set_report_fd) __sanitizer_set_report_fd((void*)(intptr_t)saved);
    f();
    fflush(stderr);
    if (--depth == 0 && __sanitizer_set_report_fd) __sanitizer_set_report_fd((void*)(intptr_t)2);
    dup2(saved, 2);
    close(saved);
    close(fd);
    std::string s = read_file(path);
    unlink(path.c_str());
    return s;
}

// How often what stands in text (overlapping matches count).
inline int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// The lines of text, without their line ends; a last line without one counts too.
inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        out.push_back(text.substr(at, nl - at));
    if (at < text.size()) out.push_back(text.substr(at));
    return out;
}

// Lowercase hexadecimal SHA-256 of bytes.
inline std::string hex_of(const std::vector<uint8_t>& bytes) {
    uint8_t d[32];
    char h[65];
    sha256(bytes.data(), bytes.size(), d);
    sha256_hex(d, h);
    return h;
}

// ---------------------------------------------------------------------------------------------
// Children

// f stops the program with exit code 70 and a message matching msg.
#define EXPECT_FATAL(stmt, msg) EXPECT_EXIT(stmt, ::testing::ExitedWithCode(70), msg)
template <class F>
void expect_fatal(F f, const char* msg) {
    EXPECT_FATAL(f(), msg);
}

// Runs f in a death-test child that must end with code 0, for what happens once per process
// only; the child's failure messages show in the parent's report, and a child that skipped makes
// the test a skipped one.
template <class F>
void in_child(F f) {
    static int code;
    code = -1;
    EXPECT_EXIT(
        {
            dup2(2, 1);
            f();
            exit(::testing::Test::HasFailure() ? 1 : ::testing::Test::IsSkipped() ? QUIL_SKIP_EXIT : 0);
        },
        [](int status) {
            code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return code == 0 || code == QUIL_SKIP_EXIT;
        },
        "");
    if (code == QUIL_SKIP_EXIT) GTEST_SKIP() << "the child process skipped (its reason is in its output)";
}

// A forked child that has ended.
struct Child {
    int status = -1;   // the wait status; -1 when the child did not start
    std::string err;   // what the child wrote to its captured descriptors
    bool exited(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
    bool killed(int sig) const { return WIFSIGNALED(status) && WTERMSIG(status) == sig; }
};

// Runs body in a forked child (exit 0 when body returns, no core file when it dies) whose
// descriptors `captured` all write into one pipe; collects what comes through it and how the
// child ended. A child silent for two minutes is killed.
inline Child run_child(const std::function<void()>& body, std::initializer_list<int> captured = {2}) {
    Child c;
    int p[2];
    if (pipe(p) != 0) return c;
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        struct rlimit none = {0, 0};
        setrlimit(RLIMIT_CORE, &none);
        for (int fd : captured) dup2(p[1], fd);
        close(p[0]);
        close(p[1]);
        body();
        _exit(0);
    }
    close(p[1]);
    if (pid < 0) {
        close(p[0]);
        return c;
    }
    char buf[4096];
    for (;;) {
        pollfd pf = {p[0], POLLIN, 0};
        if (poll(&pf, 1, 120000) <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        ssize_t n = read(p[0], buf, sizeof buf);
        if (n <= 0) break;
        c.err.append(buf, (size_t)n);
    }
    close(p[0]);
    if (waitpid(pid, &c.status, 0) != pid) c.status = -1;
    return c;
}

// The id of a process that has ended and been reaped: a process id no running process has.
inline pid_t ended_process_id() {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    int status;
    if (pid > 0) waitpid(pid, &status, 0);
    return pid;
}

// The settings variables: QUIL_ and the older TR9_ and QVZ_ names.
inline bool is_settings_variable(std::string_view name_value) {
    return name_value.starts_with("QUIL_") || name_value.starts_with("TR9_") || name_value.starts_with("QVZ_");
}

// How a program is started: with our environment less the settings variables (all of it with
// keep_settings; the test programs' temporary folder always), plus env ("NAME=value"); merge sends
// its standard error to its output.
struct RunOptions {
    std::vector<std::string> env;
    bool keep_settings = false;
    bool merge = false;
};

// A started quil that exited with QUIL_SKIP_EXIT could not run in this build (an address-sanitizer
// run with the shadow gap protected): the test that started it ends there, as skipped (ctest takes
// the same code as a skip). what says which run it was.
inline void skip_if_not_run(int code, const std::string& what) {
    if (code != QUIL_SKIP_EXIT) return;
    fprintf(stderr, "skipped: the program could not run in this build: %s\n", what.c_str());
    fflush(nullptr);
    scratch_remove();
    _exit(QUIL_SKIP_EXIT);
}

// A program started in the background: standard input from /dev/null, standard output and
// error into files.
struct Program {
    pid_t pid = -1;
    std::string out_path, err_path;   // err_path is empty when merged into the output

    std::string out() const { return read_file(out_path); }
    std::string err() const { return err_path.empty() ? "" : read_file(err_path); }
    // The wait status; -1 when the program did not start. A program that could not run in this
    // build skips the test (skip_if_not_run).
    int wait() {
        int status = -1;
        if (pid > 0 && waitpid(pid, &status, 0) != pid) status = -1;
        pid = -1;
        if (status != -1 && WIFEXITED(status)) skip_if_not_run(WEXITSTATUS(status), err() + out());
        return status;
    }
};

// The argument and environment vectors for posix_spawn of exe with args, the environment as
// RunOptions says; the pointers point into the object's own strings.
struct SpawnVectors {
    std::vector<std::string> argv_s, env_s;
    std::vector<char*> argv, envp;
    SpawnVectors(const std::string& exe, const std::vector<std::string>& args, const RunOptions& o) {
        const std::string scratch = std::string(kScratchVariable) + "=";
        for (char** e = environ; *e; e++)
            if (o.keep_settings || !is_settings_variable(*e) || std::string_view(*e).starts_with(scratch))
                env_s.push_back(*e);
        env_s.insert(env_s.end(), o.env.begin(), o.env.end());
        argv_s = {exe};
        argv_s.insert(argv_s.end(), args.begin(), args.end());
        for (auto& a : argv_s) argv.push_back(a.data());
        for (auto& e : env_s) envp.push_back(e.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
    }
    SpawnVectors(const SpawnVectors&) = delete;
    SpawnVectors& operator=(const SpawnVectors&) = delete;
};

// Starts exe with args; out_base + ".out" and ".err" receive its standard output and error.
inline Program start_program(const std::string& exe, const std::vector<std::string>& args,
                             const std::string& out_base, const RunOptions& o = {}) {
    Program c;
    c.out_path = out_base + ".out";
    if (!o.merge) c.err_path = out_base + ".err";
    SpawnVectors v(exe, args, o);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, c.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o.merge)
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
    else
        posix_spawn_file_actions_addopen(&fa, 2, c.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A group of its own: a run ended at the test's deadline is ended with the programs it started.
    posix_spawnattr_t at;
    posix_spawnattr_init(&at);
    posix_spawnattr_setflags(&at, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&at, 0);
    if (posix_spawn(&c.pid, exe.c_str(), &fa, &at, v.argv.data(), v.envp.data()) != 0) c.pid = -1;
    posix_spawnattr_destroy(&at);
    posix_spawn_file_actions_destroy(&fa);
    return c;
}

// A program that has ended.
struct ProgramRun {
    int status = -1;        // the wait status; -1 when the program did not start
    int code = -1;          // the exit code, 128 + the signal for a killed program, -1 as status
    std::string out, err;   // err is empty when merged into out
};

// ---------------------------------------------------------------------------------------------
// The test's deadline

// ctest's limit for this test (TEST_TIME_LIMIT, in seconds, which tests/CMakeLists.txt sets beside
// the limit) less a margin for what the test does after its runs, from the test program's start;
// none without a limit. A run still going then is ended and says how far it got, before ctest's
// limit would end the test without a word. The program hands its deadline to the processes it
// starts (TEST_DEADLINE_NS, on the monotonic clock), so that a death test's child keeps it.
inline const std::chrono::steady_clock::time_point kTestDeadline = [] {
    using namespace std::chrono;
    if (const char* at = getenv("TEST_DEADLINE_NS")) return steady_clock::time_point(nanoseconds(atoll(at)));
    const char* v = getenv("TEST_TIME_LIMIT");
    const double limit = v ? atof(v) : 0;
    if (!(limit > 0)) return steady_clock::time_point::max();
    const double margin = std::max(15.0, limit / 10);
    const steady_clock::time_point d = steady_clock::now() + milliseconds((int64_t)(std::max(limit - margin, limit / 2) * 1000));
    setenv("TEST_DEADLINE_NS", std::to_string(duration_cast<nanoseconds>(d.time_since_epoch()).count()).c_str(), 1);
    return d;
}();

inline std::chrono::steady_clock::time_point test_deadline() { return kTestDeadline; }

// Where a run that was ended at the deadline got: its last input-script line and its last lines.
inline std::string how_far(const std::string& out) {
    const std::vector<std::string> all = lines(out);
    std::string script = "none";
    for (const std::string& l : all)
        if (l.find("input: script frame") != std::string::npos) script = l;
    std::string s = "its last input-script event: " + script + "\nits last lines:\n";
    for (size_t i = all.size() > 20 ? all.size() - 20 : 0; i < all.size(); i++) s += "  " + all[i] + "\n";
    return s;
}

// Waits for the program until the deadline; then kills it with its process group and says so on
// standard error (exit code 124).
inline ProgramRun wait_with_deadline(Program& c, std::chrono::steady_clock::time_point deadline = test_deadline()) {
    ProgramRun r;
    const int pidfd = c.pid > 0 && deadline != std::chrono::steady_clock::time_point::max()
                          ? (int)syscall(SYS_pidfd_open, c.pid, 0)
                          : -1;
    bool ended = pidfd < 0;
    while (!ended) {
        // Rounded up, so that the wait never ends before the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd pf = {pidfd, POLLIN, 0};
        ended = poll(&pf, 1, (int)std::min<int64_t>(left.count(), 60000)) > 0;
    }
    if (pidfd >= 0) close(pidfd);
    if (!ended) {
        kill(-c.pid, SIGKILL);
        kill(c.pid, SIGKILL);
        c.wait();
        r.code = 124;
        r.out = c.out();
        r.err = c.err();
        fprintf(stderr, "deadline: the program did not end before this test's deadline and was killed; %s",
                how_far(r.out + r.err).c_str());
        return r;
    }
    r.status = c.wait();
    if (r.status != -1) r.code = WIFEXITED(r.status) ? WEXITSTATUS(r.status) : 128 + WTERMSIG(r.status);
    r.out = c.out();
    r.err = c.err();
    return r;
}

// Runs exe with args to its end, or to the test's deadline; its output files stay in a temporary
// folder meanwhile.
inline ProgramRun run_program(const std::string& exe, const std::vector<std::string>& args, const RunOptions& o = {}) {
    TempDir dir;
    Program c = start_program(exe, args, dir.at("program"), o);
    return wait_with_deadline(c);
}

// ---------------------------------------------------------------------------------------------
// Guest pieces

// A zeroed register record at the 64-byte alignment rt_call expects; with a stack size, also a
// guest stack from the kernel region (sp at its top, no exclusive monitor open).
struct CpuBox {
    Cpu* c = (Cpu*)plat_aligned_alloc(sizeof(Cpu), 64);
    uint64_t stack = 0, stack_size = 0;

    explicit CpuBox(uint64_t with_stack = 0) {
        memset(c, 0, sizeof *c);
        if (!with_stack) return;
        stack_size = with_stack;
        stack = mem_kernel_alloc(stack_size, 16);
        c->sp = stack + stack_size;
        c->excl_addr = ~0ull;
    }
    ~CpuBox() {
        if (stack) mem_kernel_free(stack, stack_size);
        plat_aligned_free(c);
    }
    CpuBox(const CpuBox&) = delete;
    CpuBox& operator=(const CpuBox&) = delete;
};

// Calls of host functions on a register record of their own: the arguments in x0.., the result
// from x0.
namespace host_calls {
inline uint64_t P(const void* p) { return (uint64_t)(uintptr_t)p; }

inline uint64_t call(GuestFn f, uint64_t a0 = 0, uint64_t a1 = 0, uint64_t a2 = 0, uint64_t a3 = 0, uint64_t a4 = 0) {
    Cpu c = {};
    c.x[0] = a0, c.x[1] = a1, c.x[2] = a2, c.x[3] = a3, c.x[4] = a4;
    f(&c);
    return c.x[0];
}

// The result code in w0.
inline uint32_t rc(GuestFn f, uint64_t a0 = 0, uint64_t a1 = 0, uint64_t a2 = 0, uint64_t a3 = 0, uint64_t a4 = 0) {
    return (uint32_t)call(f, a0, a1, a2, a3, a4);
}
}  // namespace host_calls

// The guest address space, brought up once per program (mem_init reserves fixed addresses):
// `before` runs first (settings the start-up reads), `after` once it is up. Death tests use the
// thread-safe style, so each child starts from a fresh address space.
class GuestEnv : public ::testing::Environment {
  public:
    explicit GuestEnv(std::function<void()> before = {}, std::function<void()> after = {})
        : before_(std::move(before)), after_(std::move(after)) {}
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        if (before_) before_();
        mem_init();
        if (after_) after_();
    }

  private:
    std::function<void()> before_, after_;
};

inline ::testing::Environment* add_guest_env(std::function<void()> before = {}, std::function<void()> after = {}) {
    return ::testing::AddGlobalTestEnvironment(new GuestEnv(std::move(before), std::move(after)));
}
