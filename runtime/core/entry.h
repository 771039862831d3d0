// Process entry: start-up order, command line, run modes; the log's opening and its test seams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/plat.h"
#include "runtime/core/rt.h"

// The whole start-up of the process; main returns its result. A game run does not return.
int rt_main(int argc, char** argv);

// Sets rt_trace from the setting QUIL_TRACE; unknown items are logged and skipped.
void parse_trace();

// Resolves one data folder next to the executable's folder `dir` (see entry.cpp); `out` is a
// 2048-byte buffer. Returns `out` or `fallback`.
const char* portable_path(const char* dir, const char* setting, const char* sub, const char* must,
                          char* out, const char* fallback);

// Prints the usage text to standard error.
void usage(const char* argv0);
// The input part of --help: the default keys and the input-script format (runtime/input).
void input_help(FILE* to);

// Reads the command line into `c` (its fields keep their values unless an option sets them) and
// `*mode` (NULL when there is no mode argument). Returns 1, or 0 on a command-line error.
int parse_args(int argc, char** argv, RtConfig* c, const char** mode);

// Built-in folders used when nothing else names one.
extern const char* const rt_default_exefs;
extern const char* const rt_default_romfs;
extern const char* const rt_default_profile;

// Log (log.cpp). rt_log_open opens logs/quil.log next to the executable, rotating the older
// files; when that is impossible the log goes to standard error only. rt_log_off decides for
// standard error only. Either is called once, by rt_main.
void rt_log_open();
void rt_log_off();

// Test seams: open the log in a chosen folder (1 when the file opened), return the log to its
// state at process start (closing an open file), and move the file's byte counter.
int rt_log_open_in(const char* logs_dir);
void rt_log_reset();
void rt_log_set_file_bytes(uint64_t n);

// Later subsystems called by rt_main; entry_stubs.cpp holds weak defaults.
void mem_init();                       // reserves the guest address space and loads the settings
void watch_arm(const char* value);     // arms the write watch on the guest page QUIL_WATCH names
void crash_handler(PlatCrash* c);      // the platform's crash hook
int diag_handler(PlatFault* f);        // last fault handler: reports faults in other modules
int prof_start();                      // the flight recorder and the sampling profiler
[[noreturn]] void rt_boot();           // boots the guest
