// --probe-vkmem: its CPU part end to end with the counts of a full run, and its failure lines
// for a wrong reference byte and a box read that differs.
#include <gtest/gtest.h>

#include "tests/common/test_util.h"
#include "runtime/vk/vk_probe.h"

TEST(vk_tex_probe, cpu_part_passes_with_the_counts_of_a_full_run) {
    QUIL_NEEDS_GUEST();   // quil itself needs the guest address space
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
    // The GPU part is not built: the probe says so and fails.
    EXPECT_NE(r.out.find("probe-vkmem: GPU part not run: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("probe-vkmem: FAILED (the GPU part is not built, 0 validation errors)"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.code, 1);
}

TEST(vk_tex_probe, a_wrong_reference_byte_or_box_fails_with_its_line) {
    const struct {
        int corrupt;
        const char* line;
    } rows[] = {
        {1, "probe-vkmem: FAIL swizzle bpb=1 th=0 td=0 37x61x1 differs from the reference\n"},
        {2, "probe-vkmem: FAIL box read format 0x1 level 0 layer 0 box "},
    };
    for (const auto& r : rows) {
        Child c = run_child(
            [&] {
                int rc = probe_vkmem_run(r.corrupt);
                fflush(stdout);
                _exit(rc);
            },
            {1});
        EXPECT_TRUE(c.exited(1)) << c.err;
        EXPECT_NE(c.err.find(r.line), std::string::npos) << c.err;
        EXPECT_EQ(c.err.find("cpu part passed"), std::string::npos) << c.err;
    }
}
