// DLSS, DLSS frame generation and Reflex against the test stand-in of the vendor library: what the
// set-up asks for under each combination of settings (plug-ins from the internet never), the
// binding to the device, the per-frame evaluation with its constants, options and tags, the DLSS
// present path on the validated device, the frame-generation tick, the routing of swapchain
// functions, and the release.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <string>
#include <vector>

#include "runtime/present/present.h"
#include "runtime/present/upscale.h"
#include "runtime/present/vk_dlss.h"
#include "runtime/present/vk_fsr3.h"
#include "tests/common/test_util.h"
#include "tests/common/vk_test_util.h"
#include "tests/present/fake_sl.h"
#include "tests/present/upscale_test_util.h"

namespace {

FakeSl* fake(const char* kind) {
    void* lib = dlopen((fake_dir(kind) + "/" VK_DLSS_INTERPOSER).c_str(), RTLD_NOW);
    auto get = lib ? (FakeSl * (*)()) dlsym(lib, "fake_sl") : nullptr;
    return get ? get() : nullptr;
}

class fsr_dlss : public VkValidated {
  protected:
    FakeSl* sl = nullptr;
    std::string log;

    void SetUp() override {
        VkValidated::SetUp();
        use("sl");
    }
    void use(const char* kind) {
        // The reset drops what an earlier start() set up, so the next one goes through the loading
        // again and finds the folder chosen below.
        vk_dlss_test_reset();
        up_test_lib_dir(fake_dir(kind).c_str());
        sl = fake(kind);
        ASSERT_NE(sl, nullptr);
        *sl = {};
        sl->optimal[0] = 1280;
        sl->optimal[1] = 720;
    }
    void TearDown() override {
        // The upscalers hold objects of the base fixture's device and are released before it is
        // torn down.
        vk_fsr_release();
        vk_fsr3_release();
        vk_dlss_test_reset();
        up_test_lib_dir(nullptr);
        VkValidated::TearDown();
    }
    // The set-up and the binding as the device bring-up runs them; the log they wrote in `log`.
    int start() {
        int r = 0;
        log = capture_stderr([&] {
            // The order is fixed: the early step loads and initialises the library and collects
            // the extensions a device would need, and the binding then hands over the finished
            // device. The result is 1 as soon as any requested feature is usable.
            vk_dlss_early();
            r = vk_dlss_bind(vk->device, vk->instance, vk->phys, vk->gfx_family, vk->gfx_family);
        });
        return r;
    }
};

TEST_F(fsr_dlss, nothing_is_loaded_when_nothing_asks_for_it) {
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(sl->inits, 0);
    EXPECT_EQ(vk_dlss_available(), 0);
    EXPECT_EQ(vk_dlss_fg_on(), 0);
    // Null tells the caller to keep the ordinary Vulkan function.
    EXPECT_EQ(vk_dlss_proc("vkDeviceWaitIdle"), nullptr);
    EXPECT_EQ(log, "");
}

// One combination of the three settings, with the features and preference flags the library must
// then be initialised with. An empty feature list means that it must not be initialised at all.
struct WantCase {
    const char *upscaler, *dlss_g, *reflex;
    std::vector<sl::Feature> features;
    uint64_t flags;
    const char* line;   // expected once, or null
};

// Frame generation hooks the swapchain by hand; no combination lets the library fetch plug-ins
// over the air or load downloaded ones.
TEST_F(fsr_dlss, what_the_set_up_asks_for) {
    const uint64_t base = sl::eDisableCLStateTracking | sl::eUseFrameBasedResourceTagging;
    const WantCase cases[] = {
        {"dlss", "off", "off", {sl::kFeatureDLSS}, base, nullptr},
        {"fsr", "on", "off", {sl::kFeatureReflex, sl::kFeatureDLSS_G}, base | sl::eUseManualHooking,
         "vk: DLSS-G needs Reflex, forcing it on (eLowLatency)"},
        {"dlss", "on", "boost", {sl::kFeatureDLSS, sl::kFeatureReflex, sl::kFeatureDLSS_G}, base | sl::eUseManualHooking,
         nullptr},
        {"fsr", "off", "on", {sl::kFeatureReflex}, base, nullptr},
        {"bilinear", "On", "off", {}, 0, nullptr},   // "On" is not "on": nothing wanted
    };
    for (const WantCase& k : cases) {
        use("sl");
        StoredSetting a("QUIL_UPSCALER", k.upscaler), b("QUIL_DLSS_G", k.dlss_g), c("QUIL_REFLEX", k.reflex);
        start();
        SCOPED_TRACE(std::string(k.upscaler) + " " + k.dlss_g + " " + k.reflex);
        if (k.features.empty()) {
            EXPECT_EQ(sl->inits, 0);
            continue;
        }
        ASSERT_EQ(sl->inits, 1);
        EXPECT_EQ(std::vector<sl::Feature>(sl->features, sl->features + sl->n_features), k.features);
        EXPECT_EQ(sl->pref.flags, k.flags);
        // Already implied by the comparison above, but checked separately so that the rule still
        // holds if the expected flags in the table are ever changed.
        EXPECT_EQ(sl->pref.flags & (sl::eAllowOTA | sl::eLoadDownloadedPlugins), 0u);
        EXPECT_EQ(sl->sdk_version, 0x2000e0010fedcull);
        EXPECT_STREQ(sl->pref.engineVersion, "quillmere-recomp");
        EXPECT_EQ(sl->pref.renderAPI, sl::eVulkan);
        EXPECT_EQ(count_of(log, "vk: SL: stand-in ready"), 1) << "the library's log reaches ours";
        if (k.line) {
            EXPECT_EQ(count_of(log, k.line), 1) << log;
        }
    }
}

TEST_F(fsr_dlss, requirements_become_extension_lists_without_duplicates) {
    sl->device_ext[0] = "VK_KHR_push_descriptor";
    sl->device_ext[1] = "VK_EXT_quil_fake";
    sl->n_device_ext = 2;
    sl->features12 = 3;
    StoredSetting a("QUIL_UPSCALER", "dlss"), b("QUIL_REFLEX", "on");
    start();
    const char* ext[8];
    ASSERT_EQ(vk_dlss_device_ext(ext, 8), 2) << "two features list the same two names";
    EXPECT_STREQ(ext[1], "VK_EXT_quil_fake");
    // The result is the number of names written, limited by the room given, and not the total
    // available.
    EXPECT_EQ(vk_dlss_device_ext(ext, 1), 1);
    EXPECT_EQ(vk_dlss_instance_ext(ext, 8), 0);
    // Unlike the extension names, this warning is not merged: it appears once for each of the two
    // features.
    EXPECT_EQ(count_of(log, "vk: DLSS wants extra device features (12:3 13:0), attempting anyway"), 2);
    EXPECT_EQ(count_of(log, "vk: DLSS: Streamline initialised (+0 instance, +2 device extensions)"), 1);
    EXPECT_EQ(count_of(log, "vk: DLSS device ext 1: VK_EXT_quil_fake"), 1);
}

TEST_F(fsr_dlss, the_binding_decides_what_is_usable) {
    StoredSetting a("QUIL_UPSCALER", "dlss"), b("QUIL_DLSS_G", "on"), c("QUIL_REFLEX", "boost");
    EXPECT_EQ(start(), 1);
    EXPECT_EQ(sl->vulkan.device, vk->device);
    EXPECT_EQ(sl->vulkan.graphicsQueueFamily, vk->gfx_family);
    EXPECT_EQ(vk_dlss_available(), 1);
    EXPECT_EQ(vk_dlss_fg_on(), 1);
    EXPECT_EQ(sl->reflex_mode, sl::eLowLatencyWithBoost);
    for (const char* line : {"vk: DLSS ready (slIsFeatureSupported 0)", "vk: Reflex on (boost)",
                             "vk: DLSS-G ready (slIsFeatureSupported 0)", "vk: DLSS initialised"})
        EXPECT_EQ(count_of(log, line), 1) << line << "\n" << log;
    {
        // The binding stays as it was; the mode setting alone switches the upscaler off, and only
        // for as long as this scope lasts.
        StoredSetting m("QUIL_DLSS_MODE", "off");
        EXPECT_EQ(vk_dlss_available(), 0);
    }
    {
        StoredSetting m("QUIL_DLSS_MODE", "dlaa");
        EXPECT_EQ(vk_dlss_dlaa(), 1);
    }
    StoredSetting u("QUIL_UPSCALER", "fsr");
    EXPECT_EQ(vk_dlss_available(), 0) << "the upscaler setting is read on every call";

    use("sl");
    // The support results are stored by feature: here DLSS and Reflex are refused with different
    // codes, while frame generation keeps its 0 and remains usable.
    sl->support[0] = 7;
    sl->support[1] = 8;
    StoredSetting u2("QUIL_UPSCALER", "dlss");
    EXPECT_EQ(start(), 1) << "DLSS-G is still usable";
    EXPECT_EQ(count_of(log, "vk: DLSS not supported on this adapter (slIsFeatureSupported 7)"), 1) << log;
    EXPECT_EQ(count_of(log, "vk: Reflex not supported on this adapter (8)"), 1) << log;
    EXPECT_EQ(vk_dlss_available(), 0);

    use("sl");
    // The adapter supports DLSS in this case, but the functions to set its options cannot be
    // looked up, and that is enough to leave it off.
    sl->hide_options = 1;
    start();
    EXPECT_EQ(count_of(log, "vk: DLSS off: feature functions unresolved"), 1);
    EXPECT_EQ(vk_dlss_available(), 0);
}

TEST_F(fsr_dlss, a_library_without_an_entry_point_or_a_failed_init_is_off) {
    use("sl_notag");
    StoredSetting a("QUIL_UPSCALER", "dlss");
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(count_of(log, "vk: DLSS off: " VK_DLSS_INTERPOSER " misses entry points"), 1) << log;
    use("sl");
    sl->init_code = 5;
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(count_of(log, "vk: DLSS off: slInit failed (5)"), 1);
    EXPECT_EQ(vk_dlss_available(), 0);
    TempDir empty;
    up_test_lib_dir(empty.path.c_str());
    // The library was tried a moment ago with another folder, so the attempt has to be forgotten
    // before the empty folder is searched.
    vk_dlss_test_reset();
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(count_of(log, "vk: DLSS off: " VK_DLSS_INTERPOSER " not found next to the executable"), 1);
}

// Names are matched exactly and anything unknown becomes quality, 3. That includes off, which
// therefore has to be handled by the availability check and not by this mapping.
TEST(fsr_dlss_maths, mode_names_and_the_projection) {
    const std::pair<const char*, int> modes[] = {{"dlaa", 6},   {"balanced", 2}, {"performance", 1}, {"ultraperformance", 4},
                                                 {"quality", 3}, {"off", 3},      {"Quality", 3}};
    for (const auto& m : modes) EXPECT_EQ(vk_dlss_mode_of(m.first), m.second) << m.first;
    // fov 90 degrees (tan 1), aspect 2, near 1, far 3: rows (0.5, 0, 0, 0), (0, -1, 0, 0), (0, 0, 1.5, 1),
    // (0, 0, -1.5, 0).
    float p[4][4], inv[4][4];
    // The depth terms are 3 / (3 - 1) = 1.5 and -1 * 3 / (3 - 1) = -1.5, with w taken from z.
    // Depth 1 then maps to (1.5 - 1.5) / 1 = 0 and depth 3 to (4.5 - 1.5) / 3 = 1.
    vk_dlss_projection(1.5707964f, 2.0f, 1.0f, 3.0f, p, inv);
    const float want[4][4] = {{0.5f, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1.5f, 1}, {0, 0, -1.5f, 0}};
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            EXPECT_NEAR(p[i][j], want[i][j], 1e-6) << i << "," << j;
            float prod = 0;
            // Multiplying by the returned inverse must give the identity, which checks the inverse
            // without a second table of expected values.
            for (int k = 0; k < 4; k++) prod += p[i][k] * inv[k][j];
            EXPECT_NEAR(prod, i == j ? 1.0f : 0.0f, 1e-5) << "the inverse, at " << i << "," << j;
        }
}

// The present path's DLSS on the validated device: the stand-in's evaluation stretches the picture
// over the synthetic inputs, and what the evaluation was given.
TEST_F(fsr_dlss, the_present_path_runs_dlss_on_static_inputs) {
    StoredSetting a("QUIL_UPSCALER", "dlss");
    start();
    ASSERT_EQ(vk_dlss_available(), 1);
    const uint32_t sw = 32, sh = 16, dw = 64, dh = 32;
    GpuImage src(VK_FORMAT_R8G8B8A8_UNORM, sw, sh, VK_IMAGE_USAGE_SAMPLED_BIT);
    GpuImage dst(VK_FORMAT_R8G8B8A8_UNORM, dw, dh, 0);
    const uint32_t colour = 0xff204080u, marker = 0;
    ASSERT_TRUE(src.fill(&colour, 4, VK_IMAGE_LAYOUT_GENERAL));
    ASSERT_TRUE(dst.fill(&marker, 4, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL));
    const int32_t crop[4] = {0, 0, (int32_t)sw, (int32_t)sh};
    int result = 0;
    std::string err = capture_stderr([&] {
        // Two frames are recorded so that the values checked below, such as the reset flag, are
        // those of a running sequence and not of its first frame.
        for (int i = 0; i < 2; i++)
            ASSERT_TRUE(one_shot([&](VkCommandBuffer cb) {
                result = vk_fsr_record(cb, i, src.image, VK_FORMAT_R8G8B8A8_UNORM, sw, sh, crop, dst.image, 0, 0, dw, dh);
            }));
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(sl->evaluates, 2);
    EXPECT_EQ(count_of(err, "vk: DLSS present path: synthetic static inputs 32x16 -> 64x32"), 1) << err;
    EXPECT_EQ(count_of(err, "vk: DLSS mode 3 to 64x32: optimal render 1280x720 (game renders 32x16)"), 1) << err;
    std::vector<uint8_t> px = dst.download(4, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    int off = 0;
    // The expected bytes are 0x80, 0x40, 0x20 and 0xff, alpha included. The target started at
    // zero, so an untouched pixel would be counted in each of its four bytes.
    for (size_t i = 0; i < px.size(); i++) off += std::abs(px[i] - (int)(colour >> (i % 4 * 8) & 255)) > 1;
    EXPECT_EQ(off, 0);

    EXPECT_FLOAT_EQ(sl->constants.cameraNear, 1.0f);
    EXPECT_FLOAT_EQ(sl->constants.cameraFar, 2000.0f);
    EXPECT_FLOAT_EQ(sl->constants.cameraFOV, 1.0472f);
    EXPECT_FLOAT_EQ(sl->constants.cameraAspectRatio, 2.0f);
    EXPECT_EQ(sl->constants.reset, sl::eFalse);
    EXPECT_EQ(sl->constants.motionVectorsJittered, sl::eTrue);
    EXPECT_EQ(sl->constants.motionVectors3D, sl::eInvalid);
    // The vertical scale is -1 / tan(30 degrees), about -1.732, negative because the projection
    // flips y.
    EXPECT_FLOAT_EQ(sl->constants.cameraViewToClip.row[1][1], -1 / tanf(1.0472f / 2));
    EXPECT_EQ(sl->options.mode, sl::eMaxQuality);
    EXPECT_EQ(sl->options.outputWidth, dw);
    EXPECT_EQ(sl->frame_index, 2u);
    const sl::BufferType types[4] = {sl::kBufferTypeScalingInputColor, sl::kBufferTypeScalingOutputColor,
                                     sl::kBufferTypeDepth, sl::kBufferTypeMotionVectors};
    // The output is a half-float image and not the 8-bit destination, so the result is written to
    // an image in between and brought to the destination afterwards.
    const uint32_t formats[4] = {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_R32_SFLOAT,
                                 VK_FORMAT_R16G16B16A16_SFLOAT};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(sl->tags[i].type, types[i]) << i;
        EXPECT_EQ(sl->resources[i].nativeFormat, formats[i]) << i;
        // Only the output, at index 1, has the target's size; the colour, depth and motion inputs
        // all have the render size.
        EXPECT_EQ(sl->tags[i].extent.width, i == 1 ? dw : sw) << i;
        EXPECT_EQ(sl->tags[i].lifecycle, i == 1 ? sl::eOnlyValidNow : sl::eValidUntilPresent) << i;
    }
}

TEST_F(fsr_dlss, the_evaluation_refuses_bad_input_and_turns_off_when_it_fails) {
    StoredSetting a("QUIL_UPSCALER", "dlss");
    start();
    GpuImage img(VK_FORMAT_R8G8B8A8_UNORM, 8, 8, VK_IMAGE_USAGE_SAMPLED_BIT);
    const float j[2] = {0, 0}, s[2] = {1, 1};
    // Varies just the render width and the near and far planes; one small image serves for every
    // input and output. A result of -1 would mean that the call was never made.
    auto dispatch = [&](uint32_t rw, float n, float f) {
        int r = -1;
        one_shot([&](VkCommandBuffer cb) {
            r = vk_dlss_dispatch(cb, img.image, VK_NULL_HANDLE, img.fmt, img.image, VK_NULL_HANDLE, img.fmt, img.image,
                                 VK_NULL_HANDLE, img.fmt, rw, 8, 8, 8, j, s, n, f, 1.0f, 0, img.image, VK_NULL_HANDLE,
                                 img.fmt);
        });
        return r;
    };
    EXPECT_EQ(dispatch(8, 2.0f, 2.0f), 0) << "near not below far";
    EXPECT_EQ(dispatch(0, 1.0f, 2.0f), 0) << "a zero size";
    EXPECT_EQ(sl->constants_set, 0) << "neither reached the library";

    // A missing frame token skips the frame but leaves DLSS on, so the second call tries again.
    // The message still appears once.
    sl->token_code = 3;
    std::string err = capture_stderr([&] {
        EXPECT_EQ(dispatch(8, 1, 2), 0);
        EXPECT_EQ(dispatch(8, 1, 2), 0);
    });
    EXPECT_EQ(count_of(err, "vk: DLSS: slGetNewFrameToken failed"), 1);
    sl->token_code = 0;
    sl->constants_code = 4;
    err = capture_stderr([&] { EXPECT_EQ(dispatch(8, 1, 2), 0); });
    EXPECT_EQ(count_of(err, "vk: DLSS: slSetConstants failed"), 1);
    sl->constants_code = 0;
    // Set last on purpose: the two failures before it can be recovered from, while this one turns
    // DLSS off until the next set-up.
    sl->evaluate_code = 6;
    err = capture_stderr([&] { EXPECT_EQ(dispatch(8, 1, 2), 0); });
    EXPECT_EQ(count_of(err, "vk: DLSS off: slEvaluateFeature failed (6)"), 1);
    EXPECT_EQ(vk_dlss_available(), 0) << "a failed evaluation is final";
}

TEST_F(fsr_dlss, the_frame_generation_tick_applies_once_and_polls_every_60th) {
    StoredSetting a("QUIL_DLSS_G", "on");
    start();
    ASSERT_EQ(vk_dlss_fg_on(), 1);
    sl->dlssg_status = 2;
    sl->dlssg_presented = 0;
    std::string err = capture_stderr([&] {
        // The options are sent on the first tick and not repeated. The state is polled on two of
        // the 120 ticks, and the limits are logged once.
        for (int i = 0; i < 120; i++) vk_dlss_fg_tick();
    });
    EXPECT_EQ(sl->dlssg_sets, 1);
    EXPECT_EQ(sl->dlssg_polls, 2);
    EXPECT_EQ(count_of(err, "vk: DLSS-G single FG applied"), 1);
    EXPECT_EQ(count_of(err, "vk: DLSS-G state 2, actually presented 0 per 60"), 2);
    EXPECT_EQ(count_of(err, "vk: DLSS-G caps: minWH 128, maxGen 1, vsyncOK 1"), 1);
    StoredSetting off("QUIL_DLSS_G", "off");
    // With the setting off, the tick sends nothing more, so the count stays at 1.
    vk_dlss_fg_tick();
    EXPECT_EQ(sl->dlssg_sets, 1);
}

TEST_F(fsr_dlss, swapchain_functions_are_routed_only_for_frame_generation) {
    start();
    EXPECT_EQ(vk_dlss_proc("vkDeviceWaitIdle"), nullptr);
    use("sl");
    StoredSetting a("QUIL_DLSS_G", "on");
    start();
    std::string err = capture_stderr([&] {
        auto idle = (PFN_vkDeviceWaitIdle)vk_dlss_proc("vkDeviceWaitIdle");
        ASSERT_NE(idle, nullptr);
        idle(vk->device);
        up_device_idle();
        // A second lookup returns the same pointer and does not log the routing again.
        EXPECT_EQ(vk_dlss_proc("vkDeviceWaitIdle"), (PFN_vkVoidFunction)idle);
    });
    EXPECT_EQ(sl->routed_idle, 2) << "the upscalers' idle wait goes through the interposer too";
    EXPECT_EQ(count_of(err, "vk: DLSS-G routing vkDeviceWaitIdle via the interposer"), 1);
    EXPECT_EQ(vk_dlss_proc("vkCreateXlibSurfaceKHR"), nullptr) << "instance-level names need the instance";
    EXPECT_EQ(vk_dlss_proc("vkCmdDraw"), nullptr);
    // The same kind of name becomes available once an instance is supplied, and is refused again
    // below when the instance is null.
    EXPECT_NE(vk_dlss_proc_inst(vk->instance, "vkDestroySurfaceKHR"), nullptr);
    EXPECT_EQ(vk_dlss_proc_inst(VK_NULL_HANDLE, "vkDestroySurfaceKHR"), nullptr);
    // The release shuts the library down, and from then on lookups must return null, as a pointer
    // into the interposer would no longer be valid to use.
    vk_dlss_release();
    EXPECT_EQ(sl->shutdowns, 1);
    EXPECT_EQ(vk_dlss_proc("vkDeviceWaitIdle"), nullptr);
    EXPECT_EQ(vk_dlss_fg_on(), 0);
}

}  // namespace
