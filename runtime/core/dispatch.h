// Guest dispatch: guest addresses to host functions through the flat table and the host hash.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/core/cpu.h"

struct RtModule {
    const char* name;
    uint64_t base;
    uint64_t size;
    const uint64_t* addrs;   // function entries, strictly ascending, 4-aligned, inside the module
    const GuestFn* fns;      // host function of each entry
    uint64_t count;
};

struct RtLayoutEntry {
    const char* name;
    uint64_t base;
    uint64_t size;
};

extern const RtLayoutEntry rt_layout[];
extern const int rt_layout_count;

struct RtDispatchStats {
    uint64_t lo, hi, slots, table_bytes, functions, host_fns;
};

extern "C" void rt_dispatch(Cpu* c);
GuestFn rt_dispatch_lookup(uint64_t pc);
uint64_t rt_register_host(uint64_t addr, GuestFn fn);
void rt_dispatch_init(const RtModule* const* mods, int count);
void rt_dispatch_stats(RtDispatchStats* out);
const char* rt_guest_name(uint64_t pc, char* buf, size_t size);
const RtModule* module_at(uint64_t pc);

// The translated modules of this build, in the order main, subsdk0, sdk.
int rt_linked_modules(RtModule* out, int max);
// Tests: replace the linked module set (before the table is built).
void rt_linked_modules_set(const RtModule* mods, int count);

// Profiling hook of every translated function; nothing sets the flag.
extern "C" uint8_t fnprof_on;
extern "C" void fnprof_hit(uint64_t addr, uint64_t lr, uint64_t x0);

// Synchronous preemption point of the kernel.
extern "C" void kern_checkpoint();
