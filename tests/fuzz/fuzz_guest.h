// Fuzz targets that read guest memory. The platform layer runs the address sanitizer with the
// shadow gap unprotected, where the guest's fixed addresses lie. Guest memory carries no redzones:
// what these targets check is that the readers' own range checks keep every access inside
// committed guest memory (an access outside faults, and the fault is the finding).
#pragma once

#include "platform/plat.h"
#include "runtime/core/entry.h"
#include "runtime/core/memory.h"
#include "tests/fuzz/fuzz_util.h"

// The start of the kernel region, where a target's first kernel-region allocation lies, so that
// seeds can name addresses in it.
constexpr uint64_t FUZZ_KERNEL_AREA = 0x7010000000ull;

// The guest address space, with the log file and tracing off and audio mixed without a device;
// then the first kernel-region allocation, of area bytes (0 for none), at FUZZ_KERNEL_AREA.
inline void fuzz_guest_init(uint64_t area = 0) {
    plat_setenv("QUIL_AUDIO", "none");
    plat_setenv("QUIL_TRACE", nullptr);
    rt_log_off();
    mem_init();
    if (area) FUZZ_CHECK(mem_kernel_alloc(area, 0x10000) == FUZZ_KERNEL_AREA);
}

// n bytes (at most 64 KiB) that end where committed guest memory ends, so that a read past them
// faults: a kernel-region allocation that ends on a 64 KiB boundary, made after every other.
inline uint64_t fuzz_guest_tail(uint64_t n) {
    const uint64_t block = n <= 0x10000 ? 0x10000 : (n + 0xffff) & ~0xffffull;
    return mem_kernel_alloc(block, 0x10000) + block - n;
}
