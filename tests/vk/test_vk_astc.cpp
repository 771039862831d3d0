// ASTC decoding on the GPU: --probe-astc end to end (every footprint, both colour spaces, two
// levels, bit-exact with the CPU decoder), a block the CPU did not decode making it fail, and the
// mode setting.
#include <gtest/gtest.h>

#include "tests/common/test_util.h"
#include "tests/common/vk_test_util.h"
#include "runtime/core/rt.h"
#include "runtime/vk/vk_astc.h"
#include "runtime/vk/vk_probe.h"

TEST(vk_tex_astc_gpu, probe_passes_with_the_counts_of_a_full_run) {
    ProgramRun r = run_program(QUIL_EXE, {"--probe-astc"}, {{"QUIL_VK_VALIDATION=1"}});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    auto out = lines(r.out);
    ASSERT_EQ(out.size(), 6u) << r.out;
    EXPECT_EQ(out[0].rfind("probe-astc: GPU ", 0), 0u) << out[0];
    for (int i = 1; i <= 4; i++) EXPECT_EQ(out[i].rfind("probe-astc: 2048x2048 ", 0), 0u) << out[i];
    // 14 footprints, two colour spaces, levels of 851 and 228 blocks: 30,212 blocks, 1,740,602 texels.
    EXPECT_EQ(out[5].rfind("probe-astc: passed (14 footprints x linear/sRGB, 30212 blocks, 1740602 texels bit-exact "
                           "with astc_decode_ldr; valid blocks by kind: 1p ",
                           0),
              0u)
        << out[5];
    EXPECT_NE(out[5].find("; 0 validation errors)"), std::string::npos) << out[5];
    EXPECT_EQ(count_of(r.err, "vk validation error"), 0) << r.err;
}

TEST(vk_tex_astc_gpu, a_block_the_cpu_did_not_decode_fails_the_probe) {
    Child c = run_child(
        [] {
            setenv("QUIL_VK_VALIDATION", "1", 1);
            int rc = probe_astc_run(1);
            fflush(stdout);
            _exit(rc);
        },
        {1});
    EXPECT_TRUE(c.exited(1)) << c.err;
    EXPECT_NE(c.err.find("probe-astc: FAIL 4x4 linear level 0 (decoder output): texel ("), std::string::npos) << c.err;
    EXPECT_NE(c.err.find("probe-astc: FAILED (a check failed, 0 validation errors)"), std::string::npos) << c.err;
    EXPECT_EQ(c.err.find("probe-astc: passed"), std::string::npos) << c.err;
}

namespace {

// The mode of a new device with QUIL_ASTC set to value, and what the log said.
int mode_with(const char* value, std::string* log) {
    vk_shutdown();
    setenv("QUIL_ASTC", value, 1);
    int mode = -1;
    *log = capture_stderr([&] {
        if (vk_test_device()) mode = vk_astc_mode();
    });
    unsetenv("QUIL_ASTC");
    return mode;
}

}  // namespace

TEST(vk_tex_astc_gpu, mode_setting) {
    std::string log;
    ASSERT_EQ(mode_with("cpu", &log), VK_ASTC_CPU) << log;
    EXPECT_EQ(vk_astc_gpu(), 0);
    EXPECT_EQ(log.find("ASTC compute decoder ready"), std::string::npos) << log;
    VkAstcRegion r = {0, 4, 4, 1, 0, 0, {0, 0, 0}};
    EXPECT_EQ(vk_astc_record(nullptr, nullptr, 16, &r, 1, 4, 4, 0, nullptr, VK_IMAGE_ASPECT_COLOR_BIT, nullptr), 0);

    // This device cannot sample ASTC: auto, native and an unknown value decode on the GPU.
    VkCtx* c = vk_ctx();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->has_astc_ldr, 0) << "the checks below expect a device without native ASTC";
    EXPECT_EQ(mode_with("auto", &log), VK_ASTC_GPU) << log;
    EXPECT_NE(log.find("vk: ASTC compute decoder ready"), std::string::npos) << log;
    EXPECT_EQ(vk_astc_gpu(), 1);
    EXPECT_EQ(mode_with("native", &log), VK_ASTC_GPU) << log;
    EXPECT_NE(log.find("vk: QUIL_ASTC=native: the device lacks textureCompressionASTC_LDR; gpu"), std::string::npos)
        << log;
    EXPECT_EQ(mode_with("sometimes", &log), VK_ASTC_GPU) << log;
    EXPECT_NE(log.find("vk: QUIL_ASTC=sometimes is not cpu, gpu, native, check or auto: auto"), std::string::npos)
        << log;
    EXPECT_EQ(mode_with("check", &log), VK_ASTC_CHECK) << log;
    EXPECT_EQ(vk_astc_native(VK_FORMAT_ASTC_8x8_UNORM_BLOCK), 0);
    vk_shutdown();
    EXPECT_EQ(vk_validation_errors_total(), 0);
}
