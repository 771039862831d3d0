// The game's door to the console's system software: exactly the calls the game makes, each carried
// to the runtime's services (supervisor calls, the nn:: overrides) with the calling guest thread's
// Cpu record, the way translated code reaches them. Results are the console's 32-bit codes
// (0 = success) unless noted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cpu.h"

// ---------------------------------------------------------------------------------------------
// C library

void* plt_memset(void* dst, int value, size_t n);
void* plt_memcpy(void* dst, const void* src, size_t n);
size_t plt_strlen(const char* s);
int plt_strcmp(const char* a, const char* b);
// The guest C library's errno of the calling thread (not the host's).
int* plt_errno_location();
int64_t plt_time(int64_t* out);
// Object new and delete: memory from the allocator callbacks handed over with
// plt_set_allocator_callbacks; before that they stop the program.
void* plt_operator_new(uint64_t size);
void plt_operator_delete(void* p);
// The platform's abort and assertion report: the message as a fatal log line, then the end.
[[noreturn]] void plt_fatal(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// ---------------------------------------------------------------------------------------------
// Memory

// Seven figures; the first two are the program's memory total and the part already in use.
struct PltMemoryInfo {
    uint64_t total;
    uint64_t used;
    uint64_t heap_size;        // the memory heap as set
    uint64_t heap_allocated;   // bytes of it handed out as blocks
    uint64_t program;
    uint64_t stacks;
    uint64_t threads;
};
static_assert(sizeof(PltMemoryInfo) == 56);

void plt_query_memory_info(PltMemoryInfo* out);
// size: a multiple of 2 MiB. Refused while blocks reach beyond the new size.
uint32_t plt_set_memory_heap_size(uint64_t size);
// A block of size bytes (rounded up to 4 KiB) from the memory heap; blocks are never returned.
uint32_t plt_alloc_memory_block(uint64_t* addr, uint64_t size);

typedef void* (*PltAllocFn)(uint64_t size, uint64_t alignment);
typedef void (*PltFreeFn)(void* p);
// The pair the platform uses for memory of its own from then on, from any thread.
void plt_set_allocator_callbacks(PltAllocFn alloc, PltFreeFn free);
// Guest entries of the pair (x0 size, x1 alignment; x0 pointer), as the platform calls them.
void plt_allocator_alloc_entry(Cpu* c);
void plt_allocator_free_entry(Cpu* c);

// ---------------------------------------------------------------------------------------------
// Files (nn::fs)

enum : int { PLT_FS_READ = 1, PLT_FS_WRITE = 2, PLT_FS_APPEND = 4 };

uint32_t plt_fs_open_file(uint64_t* handle, const char* path, int mode);
uint32_t plt_fs_get_file_size(int64_t* size, uint64_t handle);
uint32_t plt_fs_read_file(uint64_t* read, uint64_t handle, int64_t offset, void* buffer, uint64_t size);
void plt_fs_close_file(uint64_t handle);

// ---------------------------------------------------------------------------------------------
// Time and threads

// The system tick (19.2 MHz) and its conversion to nanoseconds.
uint64_t plt_get_system_tick();
int64_t plt_tick_to_nanoseconds(uint64_t tick);
// On a guest thread these are the kernel's sleep and yield; a host thread sleeps and yields
// through the host platform.
void plt_sleep_thread(int64_t ns);
void plt_yield_thread();
// hook(arg) runs when the calling thread ends, in reverse order of registration.
void plt_thread_atexit(void (*hook)(void*), void* arg, void* dso);
// Runs the calling thread's exit hooks now (the thread's own exit path calls it).
void plt_thread_exit_hooks_run();

// ---------------------------------------------------------------------------------------------
// Tests

// The register record plt_ calls use on the calling host thread, which is no guest thread; its
// sp must point into guest memory. Null unbinds.
void plt_test_bind_cpu(Cpu* cpu);
