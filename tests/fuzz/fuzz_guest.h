// Fuzz targets that read guest memory. The guest's fixed addresses (0x7000000000 and the regions
// below 2^39) lie in the address sanitizer's shadow gap; with protect_shadow_gap=0 the sanitizer
// maps the gap's shadow instead of protecting it, so the guest layout can be reserved there and
// every instrumented access to guest memory finds a shadow. Guest memory carries no redzones:
// what these targets check is that the readers' own range checks keep every access inside
// committed guest memory (an access outside faults, and the fault is the finding).
#pragma once

#include "runtime/core/memory.h"

extern "C" const char* __asan_default_options() { return "protect_shadow_gap=0"; }

inline void fuzz_guest_init() { mem_init(); }
