// --probe-vkmem: end to end with the counts of a full run, and its failure lines for a wrong
// reference byte, a box read that differs and a texture read back against a wrong reference.
#include <gtest/gtest.h>

#include "tests/common/test_util.h"
#include "runtime/vk/vk_probe.h"

// The GPU part's failure runs in a child of this program, on guest memory.
[[maybe_unused]] static const auto* g_env = add_guest_env();

TEST(vk_tex_probe, passes_with_the_counts_of_a_full_run) {
    ProgramRun r = run_program(QUIL_EXE, {"--probe-vkmem"}, {{"QUIL_VK_VALIDATION=1"}});
    // 90 whole surfaces of 5 sizes by 6 block heights by 3 shapes, 9 of 3 depths by 3 heights, 4
    // levels, 5 formats x 3 textures x 2 levels x 8 boxes: 343 cases. ASTC: 14 x 7 special blocks,
    // one sRGB block and 14 images of 1021x517 texels: 186,758 blocks. Formats: 157 less 27
    // without a Vulkan format (NONE, 24 UI2F/I2F formats, RGB10A2_UI2F and RGB10A2_I2F).
    EXPECT_NE(
        r.out.find("probe-vkmem: cpu part passed (343 deswizzle cases, 186758 astc blocks, formats: 130 mapped, "),
        std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(", 27 unmapped, 29 with a fallback)\n"), std::string::npos) << r.out;
    EXPECT_EQ(count_of(r.out, "probe-vkmem: unmapped "), 27) << r.out;
    EXPECT_EQ(count_of(r.out, "FAIL "), 0) << r.out;
    // GPU part: 2 + 7 import and write-watch checks, 2 file reads, 12 virtual-pool checks, 3 + 3 + 1
    // RGBA8 read-backs, 1 BC1, 1 physical-pool, 7 texture checks, 2 pool counts: 41.
    EXPECT_NE(r.out.find("probe-vkmem: textures: RGBA8 3 levels and BC1 equal to the CPU reference after upload, "
                         "re-upload after CPU writes, physical-pool alias WriteTexels/ReadTexels, slot redirect, "
                         "samplers ("),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("probe-vkmem: passed (343 deswizzle cases, 186758 astc blocks, 130 formats mapped, 41 GPU "
                         "checks, GPU writes seen by write watch "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(" 0 validation errors)\n"), std::string::npos) << r.out;
    // The buffer fill the GPU checks copy out is ordered before the copy.
    EXPECT_NE(r.out.find("probe-vkmem: synchronization validation on, 0 hazards\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.code, 0);
}

TEST(vk_tex_probe, a_wrong_reference_byte_or_box_fails_with_its_line) {
    const struct {
        int corrupt;
        const char* line;
    } rows[] = {
        {1, "probe-vkmem: FAIL swizzle bpb=1 th=0 td=0 37x61x1 differs from the reference\n"},
        {2, "probe-vkmem: FAIL box read format 0x1 level 0 layer 0 box "},
        {3, "probe-vkmem: FAIL RGBA8 level 0 (200x120, format 0x25) read back differs from the CPU reference\n"},
    };
    for (const auto& r : rows) {
        Child c = run_child(
            [&] {
                int rc = probe_vkmem_run(r.corrupt);
                fflush(stdout);
                plat_exit(rc);   // joins the ended threads, as the program's own exit does
            },
            {1});
        EXPECT_TRUE(c.exited(1)) << c.err;
        EXPECT_NE(c.err.find(r.line), std::string::npos) << c.err;
        // The CPU part stops before its summary; a GPU failure ends with the FAILED line.
        EXPECT_EQ(c.err.find("cpu part passed") != std::string::npos, r.corrupt == 3) << c.err;
        EXPECT_EQ(c.err.find("probe-vkmem: FAILED (a GPU check failed, 0 validation errors)") != std::string::npos,
                  r.corrupt == 3)
            << c.err;
    }
}
