// Runtime core: the resolved run configuration, trace categories, the log and the fatal stop.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>

struct RtConfig {
    const char* exefs;
    const char* romfs;
    const char* profile;
    int boot;
    double seconds;
    const char* shot;
    const char* gpu;
};

RtConfig* rt_config();

enum : uint32_t {
    RT_TRACE_SVC = 0x1,
    RT_TRACE_HOST = 0x2,
    RT_TRACE_IPC = 0x4,
    RT_TRACE_FS = 0x8,
    RT_TRACE_GFX = 0x10,
    RT_TRACE_PERF = 0x20,
    RT_TRACE_SCHED = 0x40,
    RT_TRACE_AUDIO = 0x80,
    RT_TRACE_PRESENT = 0x100,
    RT_TRACE_ALL = 0xffffffffu,
};
// Trace categories on; any thread reads them, a probe may switch one while others run.
extern std::atomic<uint32_t> rt_trace;
// The bit of one QUIL_TRACE item (its n bytes, matched exactly), 0 for an unknown one.
uint32_t rt_trace_bit(const char* item, size_t n);
// Calls fn(item, n) for each item of a comma-separated QUIL_TRACE value, blanks around it left
// out; empty items are skipped.
template <class F>
void rt_trace_items(const char* v, F fn) {
    for (const char* p = v; p && *p;) {
        size_t n = 0;
        while (p[n] && p[n] != ',') n++;
        size_t a = 0, b = n;
        while (a < b && (p[a] == ' ' || p[a] == '\t')) a++;
        while (b > a && (p[b - 1] == ' ' || p[b - 1] == '\t' || p[b - 1] == '\r')) b--;
        if (b > a) fn(p + a, b - a);
        p += n;
        if (*p == ',') p++;
    }
}

// Log: every write goes to standard error and, once it is open, to logs/quil.log.
void rt_log_raw(const char* p, size_t n);
void rt_vlogf(const char* fmt, va_list ap);
void rt_logf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void rt_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));   // "[host] " + text + "\n"
const char* rt_log_path();
[[noreturn]] void rt_fatal(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Fuzz targets and tests: a fatal stop on the thread that set a hook logs its line and then calls
// the hook with the message instead of ending the process. The hook throws back to its caller (the
// frames in between unwind, so what they hold is released); if it returns, the process ends as
// usual. Null removes it; no hook is the product's path.
using RtFatalHook = void (*)(const char* message);
void rt_fatal_hook_set(RtFatalHook hook);
