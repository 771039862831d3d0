// ASTC decoding on the GPU: --probe-astc end to end (every footprint, both colour spaces, two
// levels, bit-exact with the CPU decoder), a block the CPU did not decode making it fail, and the
// mode setting.
#include <gtest/gtest.h>

#include "tests/common/test_util.h"
#include "tests/common/vk_test_util.h"
#include "runtime/core/rt.h"
#include "runtime/vk/tex_astc.h"
#include "runtime/vk/vk_astc.h"
#include "runtime/vk/vk_probe.h"
#include "runtime/vk/vk_rec.h"

// The probe runs as a process of its own, so the test sees nothing but its exit code and its two
// output streams. Eight lines are expected on stdout: the GPU, the shrink notice, four timing
// lines, the synchronization result and the verdict. A line added to the probe's output shifts the
// indices used here.
TEST(vk_tex_astc_gpu, probe_passes_with_the_counts_of_a_full_run) {
    // The timing runs at 2048x2048 take minutes on a CPU driver: the suite times 64x64 images.
    ProgramRun r = run_program(QUIL_EXE, {"--probe-astc"}, {{"QUIL_VK_VALIDATION=1", "QUIL_PROBE_ASTC_SIZE=64"}});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    auto out = lines(r.out);
    // An assertion, not an expectation, because the checks below index up to out[7].
    ASSERT_EQ(out.size(), 8u) << r.out;
    // rfind with position 0 tests for a prefix: the device name after it differs between machines.
    EXPECT_EQ(out[0].rfind("probe-astc: GPU ", 0), 0u) << out[0];
    EXPECT_EQ(out[1], "probe-astc: timing runs shrunk to 64x64 (QUIL_PROBE_ASTC_SIZE)");
    const char* sizes[] = {"4x4", "6x6", "8x8", "12x12"};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(out[2 + i].rfind(std::string("probe-astc: 64x64 ") + sizes[i] + ": CPU (worker pool) ", 0), 0u)
            << out[2 + i];
    }
    // 14 footprints, two colour spaces, levels of 851 and 228 blocks: 30,212 blocks, 1,740,602 texels.
    EXPECT_EQ(out[6], "probe-astc: synchronization validation on, 0 hazards");
    // The verdict is matched in two parts, this prefix and the tail below, because the counts per
    // block kind between them are not pinned. The block total is 14 footprints x 2 colour spaces x
    // (851 + 228) = 30212.
    EXPECT_EQ(out[7].rfind("probe-astc: passed (14 footprints x linear/sRGB, 30212 blocks, 1740602 texels bit-exact "
                           "with astc_decode_ldr; valid blocks by kind: 1p ",
                           0),
              0u)
        << out[7];
    EXPECT_NE(out[7].find("; 0 validation errors)"), std::string::npos) << out[7];
    EXPECT_EQ(count_of(r.err, "vk validation error"), 0) << r.err;
}

// Runs in a child process, since the probe's result has to leave as an exit code and the
// environment change must not reach later tests.
TEST(vk_tex_astc_gpu, a_block_the_cpu_did_not_decode_fails_the_probe) {
    Child c = run_child(
        [] {
            setenv("QUIL_VK_VALIDATION", "1", 1);
            int rc = probe_astc_run(1);
            fflush(stdout);
            plat_exit(rc);   // joins the ended threads, as the program's own exit does
        },
        {1});
    EXPECT_TRUE(c.exited(1)) << c.err;
    // The message names the footprint, colour space, level and stage of the comparison. The match
    // stops at the parenthesis, so the texel's position is left open.
    EXPECT_NE(c.err.find("probe-astc: FAIL 4x4 linear level 0 (decoder output): texel ("), std::string::npos) << c.err;
    // Zero validation errors here show that the comparison itself failed the run, not a misuse of
    // Vulkan.
    EXPECT_NE(c.err.find("probe-astc: FAILED (a check failed, 0 validation errors)"), std::string::npos) << c.err;
    EXPECT_EQ(c.err.find("probe-astc: passed"), std::string::npos) << c.err;
}

namespace {

// The mode of a new device with QUIL_ASTC set to value, and what the log said.
int mode_with(const char* value, std::string* log) {
    // The setting is read when a device is made, so the old device has to go before the variable
    // is set.
    vk_shutdown();
    setenv("QUIL_ASTC", value, 1);
    // Stays -1 when no device comes up; the caller's comparison then prints the log.
    int mode = -1;
    *log = capture_stderr([&] {
        if (vk_test_device()) mode = vk_astc_mode();
    });
    // The variable is removed, but the device made under it stays up: the checks after each call
    // of this helper look at that device.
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
    // The command buffer, source and image are all null, so this passes only if the call returns 0
    // in CPU mode before it uses one of them.
    EXPECT_EQ(vk_astc_record(nullptr, nullptr, 16, &r, 1, 4, 4, 0, nullptr, VK_IMAGE_ASPECT_COLOR_BIT, nullptr), 0);

    // This device cannot sample ASTC: auto, native and an unknown value decode on the GPU.
    VkCtx* c = vk_ctx();
    // Still the device made for the "cpu" case above.
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->has_astc_ldr, 0) << "the checks below expect a device without native ASTC";
    EXPECT_EQ(mode_with("auto", &log), VK_ASTC_GPU) << log;
    EXPECT_NE(log.find("vk: ASTC compute decoder ready"), std::string::npos) << log;
    EXPECT_EQ(vk_astc_gpu(), 1);
    EXPECT_EQ(mode_with("native", &log), VK_ASTC_GPU) << log;
    EXPECT_NE(log.find("vk: QUIL_ASTC=native: the device lacks textureCompressionASTC_LDR; gpu"), std::string::npos)
        << log;
    // An unknown value is logged and treated as auto, which on this device ends in the same GPU
    // mode as the explicit auto case.
    EXPECT_EQ(mode_with("sometimes", &log), VK_ASTC_GPU) << log;
    EXPECT_NE(log.find("vk: QUIL_ASTC=sometimes is not cpu, gpu, native, check or auto: auto"), std::string::npos)
        << log;
    EXPECT_EQ(mode_with("check", &log), VK_ASTC_CHECK) << log;
    EXPECT_EQ(vk_astc_native(VK_FORMAT_ASTC_8x8_UNORM_BLOCK), 0);
    // Ends the device that was left in check mode. The error total is read afterwards, so errors
    // raised while shutting down count too; the total outlives the device.
    vk_shutdown();
    EXPECT_EQ(vk_validation_errors_total(), 0);
}

namespace {

// A separate suite name is needed because GoogleTest does not allow TEST and TEST_F under one
// name, and vk_tex_astc_gpu is already used with TEST.
class vk_tex_astc_gpu_device : public VkValidatedErrors {};

}  // namespace

// Three 2048x2048 layers (16 MiB of texels each) decode in two chunks through one scratch buffer:
// the first two layers, then the third. The decoder's output, region after region, equals the
// CPU decode, and so does every layer of the image.
TEST_F(vk_tex_astc_gpu_device, large_decodes_split_into_chunks) {
    ASSERT_EQ(vk_astc_mode(), VK_ASTC_GPU);
    // n is the number of 4x4 blocks in a layer: 512 x 512 = 262144, which at 16 bytes each makes 4
    // MiB of source per layer.
    const uint32_t side = 2048, n = (side / 4) * (side / 4);
    const uint64_t texel_bytes = 4ull * side * side;
    ProbeBuffer src(vk, 3ull * 16 * n), rb(vk, 3 * texel_bytes), img_copy(vk, 3 * texel_bytes);
    // A fixed seed gives the same blocks on each run. It must not be zero, because a xorshift
    // generator never leaves zero.
    uint64_t x = 0x9e3779b97f4a7c15ull;
    for (uint64_t i = 0; i < src.size; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        uint64_t v = (i / 16) % 3 ? x : 0xfffffffffffffdfcull;   // void extents among random blocks
        // Each step writes half a block. In blocks 0, 3, 6 and so on the low half is the
        // void-extent header and this line makes the high half, the colour, random; the other
        // blocks are random in both halves.
        if ((i / 8) % 2 && (i / 16) % 3 == 0) v = x;
        memcpy(src.map + i, &v, 8);
    }
    // Makes the CPU's writes visible to the device even where the mapped memory is not coherent.
    src.flush();
    VkImageCreateInfo ii = {VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    ii.imageType = VK_IMAGE_TYPE_2D;
    ii.format = VK_FORMAT_R8G8B8A8_UNORM;
    ii.extent = {side, side, 1};
    ii.mipLevels = 1;
    ii.arrayLayers = 3;
    ii.samples = VK_SAMPLE_COUNT_1_BIT;
    ii.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    VmaAllocationCreateInfo ai = {};
    ai.usage = VMA_MEMORY_USAGE_AUTO_PREFER_DEVICE;
    VkImage image;
    VmaAllocation alloc;
    ASSERT_EQ(vmaCreateImage(vk->vma, &ii, &ai, &image, &alloc, nullptr), VK_SUCCESS);
    {
        ProbeSubmit sub(vk);
        // The old layout and the source masks stay zero, meaning undefined contents and nothing to
        // wait for, which is right for an image that has just been created.
        VkImageMemoryBarrier2 ib = {VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
        ib.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
        ib.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
        ib.newLayout = VK_IMAGE_LAYOUT_GENERAL;
        ib.image = image;
        ib.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 3};
        VkDependencyInfo dep = {VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
        dep.imageMemoryBarrierCount = 1;
        dep.pImageMemoryBarriers = &ib;
        vkCmdPipelineBarrier2(sub.cb, &dep);
        VkAstcRegion r[3];
        // Layer l reads its blocks from byte 16 * n * l: 0, 4 MiB and 8 MiB.
        for (uint32_t l = 0; l < 3; l++) r[l] = {16ull * n * l, side, side, 1, 0, l, {0, 0, 0}};
        std::string log = capture_stderr([&] {
            ASSERT_EQ(vk_astc_record(sub.cb, src.buf, src.size, r, 3, 4, 4, 0, image, VK_IMAGE_ASPECT_COLOR_BIT,
                                     rb.buf),
                      1);
        });
        // The decoded texels reach the image by copies, so those writes must be visible before the
        // image is copied out again.
        rc_memory_barrier(sub.cb, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                      VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_READ_BIT);
        VkBufferImageCopy bc = {};
        // One copy takes all three layers. With row length and image height left at zero the data
        // is tightly packed, so layer l starts at texel_bytes * l, as in rb.
        bc.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 3};
        bc.imageExtent = {side, side, 1};
        vkCmdCopyImageToBuffer(sub.cb, image, VK_IMAGE_LAYOUT_GENERAL, img_copy.buf, 1, &bc);
        rc_memory_barrier(sub.cb, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                      VK_PIPELINE_STAGE_2_HOST_BIT, VK_ACCESS_2_HOST_READ_BIT);
        sub.run();
    }
    rb.invalidate();
    img_copy.invalidate();
    std::vector<uint8_t> want(texel_bytes);
    for (uint32_t l = 0; l < 3; l++) {
        astc_decode_ldr(src.map + 16ull * n * l, side, side, 4, 4, 0, want.data());
        // Comparing the decoder's buffer and the image separately tells a wrong decode from a
        // wrong copy into the image.
        EXPECT_EQ(0, memcmp(want.data(), rb.map + texel_bytes * l, texel_bytes)) << "decoder output of layer " << l;
        EXPECT_EQ(0, memcmp(want.data(), img_copy.map + texel_bytes * l, texel_bytes)) << "image layer " << l;
    }
    vk_defer_image(image, alloc);
    vk_mem_collect();
}

TEST_F(vk_tex_astc_gpu_device, regions_outside_their_source_are_refused) {
    ASSERT_EQ(vk_astc_mode(), VK_ASTC_GPU);
    ProbeBuffer src(vk, 16 * 4);
    ProbeSubmit sub(vk);
    // The 8x8 region needs 2 x 2 blocks, 64 bytes, and so would end at byte 80 of a 64-byte
    // source.
    const VkAstcRegion past = {16, 8, 8, 1, 0, 0, {0, 0, 0}};   // 4 blocks from byte 16 of 64
    std::string log = capture_stderr([&] {
        EXPECT_EQ(vk_astc_record(sub.cb, src.buf, src.size, &past, 1, 4, 4, 0, nullptr, VK_IMAGE_ASPECT_COLOR_BIT,
                                 nullptr),
                  0);
    });
    EXPECT_NE(log.find("vk: ASTC region 0 (8x8x1 at 0x10) lies outside its 0x40-byte source: not decoded"),
              std::string::npos)
        << log;
    const VkAstcRegion none = {0, 0, 8, 1, 0, 0, {0, 0, 0}};   // no texels: nothing to do
    EXPECT_EQ(vk_astc_record(sub.cb, src.buf, src.size, &none, 1, 4, 4, 0, nullptr, VK_IMAGE_ASPECT_COLOR_BIT, nullptr),
              1);
    // The same empty region, but 3x4 is not an ASTC footprint: the footprint is judged even when
    // there is nothing to decode.
    EXPECT_EQ(vk_astc_record(sub.cb, src.buf, src.size, &none, 1, 3, 4, 0, nullptr, VK_IMAGE_ASPECT_COLOR_BIT, nullptr),
              0);
    sub.run();
}
