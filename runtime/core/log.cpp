// The log: standard error always, logs/quil.log once opened, an early buffer before that; and the
// fatal stop. The write path takes no lock: each write reserves its place with one fetch-add.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "runtime/core/cfg.h"
#include "runtime/core/entry.h"

namespace {

enum : uint32_t { LOG_EARLY = 0, LOG_FILE = 1, LOG_OFF = 2 };

constexpr uint64_t kEarlyCap = 32768;
constexpr uint64_t kFileCap = 64ull << 20;
constexpr char kCapNotice[] = "[host] log: the file reached 64 MiB, the rest of this run goes to stderr only\n";
constexpr size_t kFmtCap = 2048;   // one formatted write, with its terminating zero
constexpr char kPrefix[] = "[host] ";
constexpr size_t kPrefixLen = sizeof kPrefix - 1;

std::atomic<uint32_t> g_log_state{LOG_EARLY};
char g_log_early[kEarlyCap];
std::atomic<uint64_t> g_log_early_n{0};
// Where the write that first did not fit began: the early bytes kept end there.
std::atomic<uint64_t> g_log_early_cut{0};
PlatFile* g_log_file;
std::atomic<uint64_t> g_log_bytes{0};
char g_log_path[3072];
thread_local RtFatalHook t_fatal_hook;

void log_file_write(const char* p, size_t n) {
    uint64_t at = g_log_bytes.fetch_add(n, std::memory_order_relaxed);
    if (at + n <= kFileCap)
        plat_append_write(g_log_file, p, n);
    else if (at <= kFileCap)
        plat_append_write(g_log_file, kCapNotice, sizeof kCapNotice - 1);
}

void log_early_write(const char* p, size_t n) {
    uint64_t old = g_log_early_n.fetch_add(n, std::memory_order_relaxed);
    if (old + n <= kEarlyCap)
        memcpy(g_log_early + old, p, n);
    else if (old <= kEarlyCap)
        g_log_early_cut.store(old, std::memory_order_relaxed);
}

// Formats into buf of cap bytes; the length kept, at most cap - 1, 0 when nothing or failure.
size_t format(char* buf, size_t cap, const char* fmt, va_list ap) {
    int r = vsnprintf(buf, cap, fmt, ap);
    if (r <= 0) return 0;
    return (size_t)r < cap ? (size_t)r : cap - 1;
}

}  // namespace

void rt_log_raw(const char* p, size_t n) {
    if (n == 0) return;
    fwrite(p, 1, n, stderr);
    switch (g_log_state.load(std::memory_order_acquire)) {
    case LOG_FILE: log_file_write(p, n); break;
    case LOG_EARLY: log_early_write(p, n); break;
    default: break;
    }
}

void rt_vlogf(const char* fmt, va_list ap) {
    char buf[kFmtCap];
    rt_log_raw(buf, format(buf, sizeof buf, fmt, ap));
}

void rt_logf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    rt_vlogf(fmt, ap);
    va_end(ap);
}

void rt_log(const char* fmt, ...) {
    char buf[kFmtCap];
    memcpy(buf, kPrefix, kPrefixLen);
    va_list ap;
    va_start(ap, fmt);
    // Room for the text and its zero byte, leaving one byte for the newline.
    size_t n = format(buf + kPrefixLen, sizeof buf - kPrefixLen - 1, fmt, ap);
    va_end(ap);
    buf[kPrefixLen + n] = '\n';
    rt_log_raw(buf, kPrefixLen + n + 1);
}

const char* rt_log_path() {
    return g_log_state.load(std::memory_order_acquire) == LOG_FILE ? g_log_path : nullptr;
}

void rt_fatal(const char* fmt, ...) {
    // One write for the whole line, so that other threads' lines cannot split it.
    constexpr char kFatal[] = "FATAL: ";
    char line[sizeof kFatal - 1 + kFmtCap];
    memcpy(line, kFatal, sizeof kFatal - 1);
    char* msg = line + sizeof kFatal - 1;
    va_list ap;
    va_start(ap, fmt);
    size_t n = format(msg, kFmtCap, fmt, ap);
    va_end(ap);
    msg[n] = '\n';
    rt_log_raw(line, sizeof kFatal - 1 + n + 1);
    fflush(stdout);
    fflush(stderr);
    if (RtFatalHook hook = t_fatal_hook) {
        msg[n] = 0;
        hook(msg);
    }

    char notice[2048];
    size_t at = 0;
    auto put = [&](const char* s, size_t len) {
        size_t room = sizeof notice - 1 - at;
        if (len > room) len = room;
        memcpy(notice + at, s, len);
        at += len;
    };
    constexpr char kHead[] = "Quillmere Recomp stopped:\n\n";
    constexpr char kTail[] = "\n\nThe full log is in the logs folder next to the game.";
    put(kHead, sizeof kHead - 1);
    put(msg, n);
    put(kTail, sizeof kTail - 1);
    notice[at] = 0;
    plat_fatal_notice(notice);
    plat_exit(70);
}

void rt_fatal_hook_set(RtFatalHook hook) {
    t_fatal_hook = hook;
}

void rt_log_off() {
    g_log_state.store(LOG_OFF, std::memory_order_release);
}

// Moves from over to, without flushing: flushing each moved log and its folder put a dozen disk
// flushes on every start.
static void log_move(const char* from, const char* to) {
    if (!plat_file_exists(from)) return;
    plat_fs_unlink(to);
    plat_fs_rename(from, to, 0);
}

static void log_rotate(const char* dir) {
    char from[3072], to[3072];
    for (int k = 3; k >= 1; k--) {
        snprintf(from, sizeof from, "%s/tr9.%d.log", dir, k);
        snprintf(to, sizeof to, "%s/tr9.%d.log", dir, k + 1);
        log_move(from, to);
    }
    snprintf(from, sizeof from, "%s/quil.log", dir);
    snprintf(to, sizeof to, "%s/tr9.1.log", dir);
    log_move(from, to);
}

int rt_log_open_in(const char* dir) {
    // The numbered names are the longest; a folder whose names do not fit opens nothing.
    int len = snprintf(g_log_path, sizeof g_log_path, "%s/tr9.4.log", dir);
    if (len < 0 || (size_t)len >= sizeof g_log_path) {
        g_log_path[0] = 0;
        rt_log_off();
        return 0;
    }
    plat_file_mkdir_p(dir);
    log_rotate(dir);
    snprintf(g_log_path, sizeof g_log_path, "%s/quil.log", dir);
    g_log_file = plat_append_open(g_log_path);
    if (!g_log_file) {
        rt_log_off();
        return 0;
    }
    uint64_t kept = g_log_early_n.load(std::memory_order_relaxed);
    if (kept > kEarlyCap) kept = g_log_early_cut.load(std::memory_order_relaxed);
    if (kept) plat_append_write(g_log_file, g_log_early, kept);
    g_log_bytes.store(kept, std::memory_order_relaxed);
    g_log_state.store(LOG_FILE, std::memory_order_release);
    rt_log("log: %s", g_log_path);
    return 1;
}

void rt_log_open() {
    char dir[3072];
    // <folder>/logs: the cap leaves room for the name after the folder's separator.
    size_t n = cfg_exe_folder(dir, sizeof dir - strlen("logs"));
    if (!n) return rt_log_off();
    memcpy(dir + n - 1, "/logs", sizeof "/logs");
    rt_log_open_in(dir);
}

void rt_log_reset() {
    g_log_state.store(LOG_EARLY, std::memory_order_release);
    if (g_log_file) plat_file_close(g_log_file);
    g_log_file = nullptr;
    g_log_early_n.store(0, std::memory_order_relaxed);
    g_log_early_cut.store(0, std::memory_order_relaxed);
    g_log_bytes.store(0, std::memory_order_relaxed);
    g_log_path[0] = 0;
}

void rt_log_set_file_bytes(uint64_t n) {
    g_log_bytes.store(n, std::memory_order_relaxed);
}
