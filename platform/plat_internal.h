// Private interfaces between the platform layer's source files.
#pragma once

#include "platform/plat.h"

// Memory (plat_mem.cpp): a write fault at addr on memory the platform layer tracks (write-watched
// pages, or pages the fault hook of plat_mem_fault_hook makes writable). Called both from the
// signal dispatcher and from system-call wrappers that failed with EFAULT. Returns 1 when the
// page is writable now and the access may be retried. Async-signal-safe.
int plat_mem_write_fault(uint64_t addr);

// Memory: makes every page of [addr, addr + n) writable through plat_mem_write_fault where it
// is not; returns 1 when the whole range is writable afterwards. Used by pread-style wrappers
// on EFAULT before retrying.
int plat_mem_make_writable(uint64_t addr, uint64_t n);

// Faults (plat_fault.cpp): installs the process-wide signal dispatcher once.
void plat_fault_install();

// Faults: the crash hook runs after every handler of the chain declined the fault.
void plat_fault_set_crash(void (*fn)(PlatFault* f));

// Clocks (plat_time.cpp): splits the counter-to-nanoseconds factor for a counter of hz ticks per
// second into a whole part and a 64-bit binary fraction.
void plat_clock_split(uint64_t hz, uint64_t* whole, uint64_t* frac);

// Files (plat_file.cpp): UTF-16 length of a UTF-8 string (-1 when it is not valid UTF-8); a copy
// for a caller's buffer (1 when s is valid UTF-8 of at most max_units UTF-16 units that fits cap);
// whether a path converts within the limits; the PLAT_FS_ code of an errno value; fsync of a
// path's folder.
long plat_utf16_units(const char* s);
int plat_copy_out(const char* s, size_t max_units, char* out, size_t cap);
int plat_path_ok(const char* path);
int plat_fs_code(int err);
int plat_sync_parent(const char* path);

// Threads (plat_thread.cpp): the end of the process (at exit, and in plat_exit): reaps as
// plat_thread_reap_ended does, then detaches for good the detached threads still running and those
// detached from then on, which may end before the process does, when nobody would join them.
void plat_thread_process_end();

// Processes (plat_proc.cpp): whether a display exists; the SDL2 library loaded at run time.
int plat_display();
void* plat_sdl();

// System queries (plat_sys.cpp): reads a small /proc or /sys text file whole into buf,
// zero-terminated; its length, or -1. The start of field n (1-based, n >= 3) of a /proc stat
// text, or NULL when it has fewer fields.
long plat_read_text(const char* path, char* buf, size_t cap);
const char* plat_stat_field(const char* text, int n);
