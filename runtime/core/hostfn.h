// Host functions: the override and observer tables, the host-function window, rt_call.
#pragma once

#include <cstdint>

#include <cstddef>

#include "runtime/core/cpu.h"
#include "runtime/kernel/kernel.h"

struct RtHostEntry {
    const char* name;
    GuestFn fn;
};

constexpr uint64_t HOSTFN_BASE = 0x7020000000ull;
constexpr uint64_t HOSTFN_SIZE = 0x100000ull;
constexpr uint64_t HOSTFN_SENTINEL = 0x70200ff000ull;
constexpr int HOSTFN_MAX = 4096;

// Rows of the override and observer tables are declared in the files of the areas that
// implement them; the linker gathers them in link order.
#define QUIL_HOSTFN_SECTION_OVR "quil_ovr"
#define QUIL_HOSTFN_SECTION_OBS "quil_obs"
#define QUIL_HOSTFN_CAT2(a, b) a##b
#define QUIL_HOSTFN_CAT(a, b) QUIL_HOSTFN_CAT2(a, b)
#define QUIL_OVERRIDE(sym, fn)                                                                         \
    __attribute__((used, section(QUIL_HOSTFN_SECTION_OVR), aligned(16))) static const RtHostEntry      \
        QUIL_HOSTFN_CAT(quil_ovr_row_, __LINE__) = {sym, fn}
#define QUIL_OBSERVER(sym, fn)                                                                         \
    __attribute__((used, section(QUIL_HOSTFN_SECTION_OBS), aligned(16))) static const RtHostEntry      \
        QUIL_HOSTFN_CAT(quil_obs_row_, __LINE__) = {sym, fn}

GuestFn hostfn_override(const char* name);
GuestFn hostfn_observer(const char* name);
int hostfn_table_size(int observers);
// Overrides added with hostfn_add_override.
int hostfn_added_count();
const char* hostfn_table_name(int observers, int i);
// Index of the first row named name, as hostfn_table_name counts them; -1 when none.
int hostfn_table_row(int observers, const char* name);
void hostfn_add_override(const char* name, GuestFn fn);
uint64_t hostfn_register(const char* name, GuestFn fn);
uint64_t hostfn_register_observer(const char* name, GuestFn fn, uint64_t original);
const char* hostfn_name(uint64_t addr);
void hostfn_seal();
int hostfn_sealed();
uint64_t hostfn_calls();
uint64_t hostfn_slot_calls(uint64_t addr);
void hostfn_report();

// The loader tells the override table that a module was loaded (no more runtime-added rows).
void hostfn_modules_loaded();
// Tests and fuzz targets, before hostfn_seal: forget every slot and runtime-added override (slot
// names may point into modules that ldr_reset takes away). Slots registered again reuse their
// addresses.
void hostfn_reset();

uint64_t rt_call(Cpu* cpu, uint64_t target, int nargs, ...);
uint64_t rt_original(Cpu* cpu);

// Describes a guest address for messages: module, offset and symbol, or the host function
// (loader.cpp).
const char* ldr_describe(uint64_t addr, char* buf, size_t size);
