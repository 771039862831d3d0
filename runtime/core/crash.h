// Crash, diagnostic and write-watch handlers: host faults reported as text that points at guest
// code. The handlers run in signal context: they format on the stack and write with write(2) to
// standard error and to the log file.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "runtime/core/cpu.h"
#include "platform/plat.h"

// Entries rt_main installs (declared in entry.h as well): the crash hook reports a fault nothing
// handled and ends the process with exit code 71; diag_handler reports faults in other modules
// of the process and lets them take their course; watch_arm starts the write watch on the guest
// page that the hexadecimal QUIL_WATCH value names.
void crash_handler(PlatCrash* c);
int diag_handler(PlatFault* f);
void watch_arm(const char* value);

// Fault handler of the write watch (first in the chain): reports a write to the watched page and
// lets it be retried.
int watch_handler(PlatFault* f);

// Guest address of the translated function whose host code begins at the highest address not
// above rip; 0 below every translated function or outside the executable. Async-signal-safe.
uint64_t lifted_function(uint64_t rip);

struct WatchState {
    uint64_t page;   // watched guest page, 0 when the watch is off
    int armed;       // 1 while the page is write-protected for the watch, 2 during a report
    int hits;        // writes reported
};
void watch_state(WatchState* out);

// printf for signal context: flags - 0 #, a width, lengths l ll z, conversions d i u x X p s c %.
// Writes at most cap - 1 bytes and a zero; returns the length written.
size_t crash_format(char* out, size_t cap, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
size_t crash_vformat(char* out, size_t cap, const char* fmt, va_list ap);

// Tests: the Cpu the handlers report for the calling thread in place of kern_cpu() (null ends
// it); forget the function table so that lifted_function reads the module table again.
void crash_cpu_set(Cpu* c);
void lifted_function_reset();
