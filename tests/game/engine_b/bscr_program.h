// Engine B script tests: a program of one entry (1) assembled from its text form and installed
// as program 0, selected. Header-only.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/engine_b/engine_b.h"
#include "game/engine_b/script/script.h"
#include "game/foundation/heaps.h"
#include "tools/script_asm/script_asm.h"

inline void bscr_test_program(const std::string& lines) {
    std::string image, err;
    ASSERT_TRUE(script_assemble(script_dialect_p1(), "entry 1\n" + lines + "\nend\n", &image, &err)) << err;
    void* block = gmem_alloc_aligned(16, image.size());
    memcpy(block, image.data(), image.size());
    bscr_install_program(0, block, (uint32_t)image.size());
    bscr_select_program(0);
}

// Installs the lines as entry 1 and starts context 0 on it with the given flags added.
inline void bscr_test_load(const std::string& lines, uint64_t flags = 0) {
    bscr_test_program(lines);
    bscr_context_start(0, 1, 0);
    bscr_system.ctx[0].flags |= flags;
}
