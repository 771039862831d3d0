// The crash hook, restarting the process, running itself once more, child processes over pipes,
// the environment, libraries, opening a folder and the fatal notice.
#include "platform/plat_internal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

extern char** environ;


// ---------------------------------------------------------------------------------------------
// Crash hook

namespace {

struct ImageRange {
    uint64_t lo, hi;
};

std::atomic<void (*)(PlatCrash*)> g_crash_fn{nullptr};
ImageRange g_image[32];
int g_image_count;
uint64_t g_image_base;
pthread_once_t g_image_once = PTHREAD_ONCE_INIT;

// The executable's loaded segments: the first object the dynamic linker reports.
void find_image() {
    g_image_base = plat_exe_base();
    dl_iterate_phdr(
        [](struct dl_phdr_info* info, size_t, void*) -> int {
            for (int i = 0; i < info->dlpi_phnum && g_image_count < (int)(sizeof g_image / sizeof g_image[0]); i++) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_LOAD) continue;
                uint64_t lo = info->dlpi_addr + ph.p_vaddr;
                g_image[g_image_count++] = {lo, lo + ph.p_memsz};
            }
            return 1;
        },
        nullptr);
}

// Runs in signal context after every other fault handler declined: async-signal-safe only.
void crash_dispatch(PlatFault* f) {
    // The dispatcher names exactly the six reported codes.
    void (*fn)(PlatCrash*) = g_crash_fn.load(std::memory_order_acquire);
    if (!fn || !f || !f->what) return;
    int inside = 0;
    for (int i = 0; i < g_image_count && !inside; i++) inside = f->rip >= g_image[i].lo && f->rip < g_image[i].hi;
    if (!inside) return;
    PlatCrash c{f->what, f->code, f->rip, f->rip - g_image_base, -1, 0};
    if (f->code == PLAT_EXC_ACCESS_VIOLATION) {
        c.access = f->access;
        c.addr = f->addr;
    }
    fn(&c);
}

}  // namespace

void plat_crash_hook(void (*fn)(PlatCrash* c)) {
    pthread_once(&g_image_once, find_image);
    g_crash_fn.store(fn, std::memory_order_release);
    plat_fault_set_crash(crash_dispatch);
}

// ---------------------------------------------------------------------------------------------
// Environment. glibc's getenv and setenv race when another thread changes the environment, so
// every access of the process goes through this lock.

static pthread_mutex_t g_env_lock = PTHREAD_MUTEX_INITIALIZER;

static int env_name_ok(const char* name) {
    return name && *name && !strchr(name, '=');
}

int plat_setenv(const char* name, const char* value) {
    if (!env_name_ok(name)) return 0;
    pthread_mutex_lock(&g_env_lock);
    int r = value ? setenv(name, value, 1) : unsetenv(name);
    pthread_mutex_unlock(&g_env_lock);
    return r == 0;
}

size_t plat_getenv(const char* name, char* out, size_t cap) {
    if (!out || cap == 0) return 0;
    out[0] = 0;
    if (!env_name_ok(name)) return 0;
    size_t n = 0;
    pthread_mutex_lock(&g_env_lock);
    if (const char* v = getenv(name)) {
        size_t len = strlen(v);
        long units = plat_utf16_units(v);
        if (units > 0 && units <= 2047 && len < cap) {
            memcpy(out, v, len + 1);
            n = len;
        }
    }
    pthread_mutex_unlock(&g_env_lock);
    return n;
}

// A copy of the environment without name, with name=value added when value is given.
static std::vector<std::string> env_copy(const char* name, const char* value) {
    std::vector<std::string> env;
    size_t nl = name ? strlen(name) : 0;
    pthread_mutex_lock(&g_env_lock);
    for (char** e = environ; e && *e; e++) {
        if (nl && !strncmp(*e, name, nl) && (*e)[nl] == '=') continue;
        env.emplace_back(*e);
    }
    pthread_mutex_unlock(&g_env_lock);
    if (nl && value) env.push_back(std::string(name) + "=" + value);
    return env;
}

// A display to show windows on.
int plat_display() {
    char buf[1024];
    return plat_getenv("DISPLAY", buf, sizeof buf) > 0 || plat_getenv("WAYLAND_DISPLAY", buf, sizeof buf) > 0;
}

// SDL2, loaded on first use so that the platform layer does not link it; NULL when absent.
void* plat_sdl() {
    static void* lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    return lib;
}

// ---------------------------------------------------------------------------------------------
// Starting processes: an argument vector and an explicit environment, never a shell.

static std::vector<char*> c_strings(std::vector<std::string>& v) {
    std::vector<char*> p;
    for (std::string& s : v) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// The process's own argument vector; 0 when it cannot be read.
static int self_args(std::vector<std::string>& args) {
    int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::string all;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        all.append(buf, (size_t)n);
    }
    close(fd);
    args.clear();
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find('\0', at);
        if (end == std::string::npos) end = all.size();
        args.push_back(all.substr(at, end - at));
        at = end + 1;
    }
    return !args.empty();
}

// Starts the program at path; 0 and the pid, or the error number.
static int spawn(const char* path, std::vector<std::string> args, std::vector<std::string> env,
                 const posix_spawn_file_actions_t* actions, pid_t* pid) {
    std::vector<char*> argv = c_strings(args), envp = c_strings(env);
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) return ENOMEM;
    // The child starts with no blocked signals and the default SIGPIPE, whatever this thread has.
    sigset_t none, dflt;
    sigemptyset(&none);
    sigemptyset(&dflt);
    sigaddset(&dflt, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &dflt);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    int r = posix_spawn(pid, path, actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    return r;
}

// A close-on-exec pipe whose ends are above the standard descriptors, so that moving them onto
// 0, 1 and 2 in the child cannot overwrite each other; 0 or the error number.
static int make_pipe(int p[2]) {
    if (pipe2(p, O_CLOEXEC) != 0) return errno;
    for (int i = 0; i < 2; i++) {
        if (p[i] > 2) continue;
        int moved = fcntl(p[i], F_DUPFD_CLOEXEC, 3);
        int err = errno;
        close(p[i]);
        p[i] = moved;
        if (moved < 0) {
            close(p[1 - i]);
            return err;
        }
    }
    return 0;
}

// Waits for the child to end; 1 with its status, 0 when it cannot be waited for.
static int reap(pid_t pid, int* status) {
    for (;;) {
        if (waitpid(pid, status, 0) == pid) return 1;
        if (errno != EINTR) return 0;
    }
}

static void kill_and_reap(pid_t pid) {
    int status;
    kill(pid, SIGKILL);
    reap(pid, &status);
}

static uint64_t now_ms() {
    return plat_now_ns() / 1000000;
}

// Waits for the child until deadline (0: no limit): 1 with its status once it ended, 0 when
// the deadline passed, -1 when it cannot be waited for.
static int wait_until(pid_t pid, uint64_t deadline, int* status) {
    if (!deadline) return reap(pid, status) ? 1 : -1;
    for (uint32_t step = 1;; step = step < 20 ? step * 2 : 20) {
        pid_t r = waitpid(pid, status, WNOHANG);
        if (r == pid) return 1;
        if (r < 0 && errno != EINTR) return -1;
        uint64_t now = now_ms();
        if (now >= deadline) return 0;
        uint64_t ms = deadline - now < step ? deadline - now : step;
        struct timespec ts{(time_t)(ms / 1000), (long)(ms % 1000) * 1000000};
        nanosleep(&ts, nullptr);
    }
}

static int exit_code(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

[[noreturn]] void plat_exit(int code) {
    fflush(stdout);
    fflush(stderr);
    // _exit runs no atexit handlers: the ended threads are joined here.
    plat_thread_process_end();
    _exit(code);
}

// ---------------------------------------------------------------------------------------------
// Stop signals

namespace {

std::atomic<int> g_stops{0};
std::atomic<int> g_stop_sig{0};
int g_stop_pipe[2] = {-1, -1};
void (*g_on_stop)(int sig);

// Async-signal-safe: the first signal wakes the stop thread, a later one ends the process by the
// signal's default action once the handler returns.
void on_stop_signal(int sig) {
    const int saved = errno;
    if (g_stops.fetch_add(1) == 0) {
        g_stop_sig.store(sig);
        const char b = 1;
        [[maybe_unused]] ssize_t w = write(g_stop_pipe[1], &b, 1);
    } else {
        struct sigaction dfl = {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        sigaction(sig, &dfl, nullptr);
        raise(sig);
    }
    errno = saved;
}

// SIGINT and SIGTERM.
sigset_t stop_set() {
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGINT);
    sigaddset(&s, SIGTERM);
    return s;
}

// The one thread that takes the stop signals (the threads started after it block them). It waits
// in poll, which a signal interrupts (a read would restart, and where signals are handled only at
// library calls, as in the thread build, hold the handler back), and stays for a second signal
// after on_stop.
void stop_main(void*) {
    const sigset_t stops = stop_set();
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
    pollfd p = {g_stop_pipe[0], POLLIN, 0};
    for (int r; (r = poll(&p, 1, -1)) != 1;)
        if (r < 0 && errno != EINTR) return;
    g_on_stop(g_stop_sig.load());
    for (;;) poll(nullptr, 0, -1);
}

}  // namespace

int plat_stop_signals(void (*on_stop)(int sig)) {
    if (g_on_stop || !on_stop) return 0;
    if (pipe2(g_stop_pipe, O_CLOEXEC) != 0) return 0;
    g_on_stop = on_stop;
    if (!plat_thread_spawn(stop_main, nullptr, "stop_signal", 0)) return 0;
    struct sigaction sa = {};
    sa.sa_handler = on_stop_signal;
    sa.sa_flags = SA_RESTART | SA_ONSTACK;
    sa.sa_mask = stop_set();
    if (sigaction(SIGINT, &sa, nullptr) != 0 || sigaction(SIGTERM, &sa, nullptr) != 0) return 0;
    // The calling thread and the threads it starts from now on leave the signals to the stop
    // thread: one waiting in a call that restarts could hold their handling back.
    const sigset_t stops = stop_set();
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    return 1;
}

[[noreturn]] void plat_reexec() {
    fflush(stdout);
    fflush(stderr);
    std::vector<std::string> args;
    int err = ENOENT;
    if (self_args(args)) {
        std::vector<char*> argv = c_strings(args);
        sigset_t none;
        sigemptyset(&none);
        pthread_sigmask(SIG_SETMASK, &none, nullptr);
        // execv reads environ: no other thread may be changing it meanwhile.
        pthread_mutex_lock(&g_env_lock);
        execv("/proc/self/exe", argv.data());
        err = errno;
        pthread_mutex_unlock(&g_env_lock);
    }
    fprintf(stderr, "FATAL: re-running the process failed (error %lu)\n", (unsigned long)err);
    plat_exit(70);
}

int plat_run_self(const char* name, const char* value, char* out, size_t cap, uint32_t timeout_ms) {
    if (out && cap) out[0] = 0;
    std::vector<std::string> args;
    int p[2];
    if (!env_name_ok(name) || !self_args(args) || make_pipe(p) != 0) return -1;
    posix_spawn_file_actions_t fa;
    if (posix_spawn_file_actions_init(&fa) != 0) {
        close(p[0]);
        close(p[1]);
        return -1;
    }
    posix_spawn_file_actions_adddup2(&fa, p[1], 1);
    posix_spawn_file_actions_adddup2(&fa, p[1], 2);
    // The variable goes into the child's environment only: changing ours would race with
    // other threads that read it.
    pid_t pid = 0;
    int r = spawn("/proc/self/exe", std::move(args), env_copy(name, value), &fa, &pid);
    posix_spawn_file_actions_destroy(&fa);
    close(p[1]);
    if (r != 0) {
        close(p[0]);
        return -1;
    }

    // Output until the pipe ends: the first cap - 1 bytes are kept, the rest is read and
    // dropped. The time limit covers the reading too, so a child that hangs with its output
    // open is still ended.
    uint64_t deadline = timeout_ms ? now_ms() + timeout_ms : 0;
    size_t kept = 0;
    int timed_out = 0;
    char scratch[512];
    for (;;) {
        int wait = -1;
        if (deadline) {
            uint64_t now = now_ms();
            if (now >= deadline) {
                timed_out = 1;
                break;
            }
            wait = (int)(deadline - now);
        }
        struct pollfd pfd{p[0], POLLIN, 0};
        int pr = poll(&pfd, 1, wait);
        if (pr < 0 && errno != EINTR) break;
        if (pr <= 0) continue;
        int keep = out && cap > 0 && kept < cap - 1;
        char* dst = keep ? out + kept : scratch;
        size_t room = keep ? cap - 1 - kept : sizeof scratch;
        ssize_t n = read(p[0], dst, room);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (keep) kept += (size_t)n;
    }
    close(p[0]);
    if (out && cap) out[kept] = 0;

    int status = 0;
    int ended = timed_out ? 0 : wait_until(pid, deadline, &status);
    if (ended == 0) kill_and_reap(pid);
    return ended == 1 ? exit_code(status) : 1;
}

// ---------------------------------------------------------------------------------------------
// Child processes over pipes

static pthread_mutex_t g_child_lock = PTHREAD_MUTEX_INITIALIZER;

PlatChild* plat_child_start(const char* exe, const char* arg, uint32_t* err) {
    uint32_t ignored;
    if (!err) err = &ignored;
    *err = 0;
    long arg_units = arg ? plat_utf16_units(arg) : 0;
    if (!exe || !*exe || arg_units < 0 || arg_units > 255) {
        *err = EINVAL;
        return nullptr;
    }
    std::vector<std::string> args{exe};
    if (arg) args.emplace_back(arg);

    pthread_mutex_lock(&g_child_lock);
    int in[2], out[2];
    int r = make_pipe(in);
    if (r == 0 && (r = make_pipe(out)) != 0) {
        close(in[0]);
        close(in[1]);
    }
    if (r != 0) {
        pthread_mutex_unlock(&g_child_lock);
        *err = (uint32_t)r;
        return nullptr;
    }
    int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    posix_spawn_file_actions_t fa;
    pid_t pid = 0;
    r = posix_spawn_file_actions_init(&fa);
    if (r == 0) {
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_adddup2(&fa, null_fd >= 0 ? null_fd : out[1], 2);
        r = spawn(exe, std::move(args), env_copy(nullptr, nullptr), &fa, &pid);
        posix_spawn_file_actions_destroy(&fa);
    }
    close(in[0]);
    close(out[1]);
    if (null_fd >= 0) close(null_fd);
    pthread_mutex_unlock(&g_child_lock);

    if (r != 0) {
        close(in[1]);
        close(out[0]);
        *err = (uint32_t)r;
        return nullptr;
    }
    PlatChild* c = (PlatChild*)malloc(sizeof(PlatChild));
    if (!c) {
        close(in[1]);
        close(out[0]);
        kill_and_reap(pid);
        *err = ENOMEM;
        return nullptr;
    }
    c->pid = pid;
    c->in = in[1];
    c->out = out[0];
    return c;
}

int plat_child_write(PlatChild* c, const void* data, size_t n) {
    if (!c || c->in < 0 || (!data && n)) return 0;
    // A child that is gone makes the write fail with EPIPE; the SIGPIPE that comes with it is
    // blocked on this thread and taken back, so it cannot end the process.
    sigset_t pipe_set, old, pending;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
    sigpending(&pending);
    int was_pending = sigismember(&pending, SIGPIPE);
    const char* p = (const char*)data;
    int ok = 1;
    while (n > 0) {
        ssize_t w = write(c->in, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w < 0 && errno == EPIPE && !was_pending) {
                struct timespec zero{0, 0};
                while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {}
            }
            ok = 0;
            break;
        }
        p += w;
        n -= (size_t)w;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return ok;
}

int plat_child_read(PlatChild* c, void* buf, size_t cap) {
    if (!c || c->out < 0 || !buf) return -1;
    if (cap == 0) return 0;
    if (cap > (1u << 30)) cap = 1u << 30;
    for (;;) {
        ssize_t n = read(c->out, buf, cap);
        if (n < 0 && errno == EINTR) continue;
        return n > 0 ? (int)n : -1;
    }
}

int plat_child_readable(PlatChild* c, uint64_t ns) {
    if (!c || c->out < 0) return -1;
    const uint64_t start = plat_now_ns();
    const uint64_t deadline = ns > UINT64_MAX - start ? UINT64_MAX : start + ns;
    for (;;) {
        uint64_t now = plat_now_ns();
        uint64_t left = now < deadline ? deadline - now : 0;
        struct timespec ts{(time_t)(left / 1000000000u), (long)(left % 1000000000u)};
        struct pollfd pfd{c->out, POLLIN, 0};
        int r = ppoll(&pfd, 1, &ts, nullptr);
        if (r > 0) return 1;
        if (r == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

void plat_child_stop(PlatChild* c) {
    if (!c) return;
    if (c->in >= 0) close(c->in);
    if (c->out >= 0) close(c->out);
    if (c->pid > 0) kill_and_reap(c->pid);
    free(c);
}

// ---------------------------------------------------------------------------------------------
// Process identity, libraries, the file manager and the fatal notice

uint32_t plat_process_id() {
    return (uint32_t)getpid();
}

// A name with a slash is loaded from that path; a bare name only through the system's library
// search, which never looks in the current folder.
void* plat_lib_open(const char* name) {
    if (!name || !*name) return nullptr;
    return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

void* plat_lib_sym(void* lib, const char* name) {
    if (!lib || !name) return nullptr;
    return dlsym(lib, name);
}

// A program found through PATH (read under the environment lock, unlike posix_spawnp's);
// empty entries, which would mean the current folder, are skipped. Empty when not found.
static std::string find_program(const char* name) {
    char buf[8192];
    std::string list = plat_getenv("PATH", buf, sizeof buf) ? buf : "/usr/local/bin:/usr/bin:/bin";
    for (size_t at = 0; at <= list.size();) {
        size_t end = list.find(':', at);
        if (end == std::string::npos) end = list.size();
        std::string path = list.substr(at, end - at) + "/" + name;
        struct stat st;
        if (end > at && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0)
            return path;
        at = end + 1;
    }
    return "";
}

static void open_folder_thread(void* arg) {
    char* path = (char*)arg;
    std::vector<std::string> args{"xdg-open", path};
    free(path);
    std::string opener = find_program("xdg-open");
    if (opener.empty()) return;
    posix_spawn_file_actions_t fa;
    if (posix_spawn_file_actions_init(&fa) != 0) return;
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = 0;
    if (spawn(opener.c_str(), std::move(args), env_copy(nullptr, nullptr), &fa, &pid) == 0) {
        int status;
        reap(pid, &status);
    }
    posix_spawn_file_actions_destroy(&fa);
}

int plat_open_folder(const char* path) {
    // The absolute path begins with a slash, so the opener cannot take it for an option.
    char full[4096];
    if (!path || !plat_dir_exists(path) || !plat_full_path(path, full, sizeof full)) return 0;
    char* copy = strdup(full);
    if (!copy) return 0;
    if (!plat_thread_spawn(open_folder_thread, copy, "open_folder", 0)) {
        free(copy);
        return 0;
    }
    return 1;
}

// Shown only when standard error is a terminal started for this process alone (it is the
// terminal's session leader, so the window closes when it exits) and a display exists.
void plat_fatal_notice(const char* text) {
    if (!text || !isatty(2) || tcgetsid(2) != getpid() || !plat_display()) return;
    void* sdl = plat_sdl();
    if (!sdl) return;
    auto show = (int (*)(uint32_t, const char*, const char*, void*))dlsym(sdl, "SDL_ShowSimpleMessageBox");
    const uint32_t error_box = 0x10;
    if (show) show(error_box, "Quillmere Recomp", text, nullptr);
}
