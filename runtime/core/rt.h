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
