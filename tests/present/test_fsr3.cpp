// The FSR 3 chain on synthetic replay records and the test stand-in of the FidelityFX library: the
// recognition of the resolve, tone map and stretch (and what breaks it), the preparation pass's
// depth and motion against values worked out by hand, the frame records handed to the present,
// the library's loading, versions, context creation and callbacks, and --probe-fsr as a child.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/kernel/kernel.h"
#include "runtime/nvn/gfx.h"
#include "runtime/present/upscale.h"
#include "runtime/present/vk_fsr3.h"
#include "tests/common/test_util.h"
#include "tests/common/vk_test_util.h"
#include "tests/present/fake_ffx.h"
#include "tests/present/upscale_test_util.h"

namespace {

// The output is exactly twice the render size each way, 64x32 from 32x16. The render size gives
// 512 texels, few enough for the tests to compare every one of them on the CPU.
constexpr uint32_t W = 32, H = 16, OW = 64, OH = 32;

FakeFfx* fake(const char* kind) {
    void* lib = dlopen((fake_dir(kind) + "/" + (std::string(kind) == "ffx_loader" ? FFX_LOADER_LIB : FFX_SINGLE_LIB)).c_str(),
                       RTLD_NOW);
    // A library that does not open, or one without the entry point, comes back as null instead of
    // crashing here, and the fixture turns that into a readable failure.
    auto get = lib ? (FakeFfx * (*)()) dlsym(lib, "fake_ffx") : nullptr;
    return get ? get() : nullptr;
}

// A packed A2B10G10R10 texel.
uint32_t a2b10(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 10 | b << 20 | a << 30; }

// The game's side of one frame: the textures and targets of its resolve, tone map and stretch
// passes, all in the general layout as the replay keeps them, at invented guest addresses.
struct Game {
    GpuImage scene{VK_FORMAT_B10G11R11_UFLOAT_PACK32, W, H, VK_IMAGE_USAGE_SAMPLED_BIT};
    GpuImage depth{VK_FORMAT_D32_SFLOAT, W, H, VK_IMAGE_USAGE_SAMPLED_BIT};
    GpuImage motion{VK_FORMAT_A2B10G10R10_UNORM_PACK32, W, H, VK_IMAGE_USAGE_SAMPLED_BIT};
    GpuImage resolved{VK_FORMAT_B10G11R11_UFLOAT_PACK32, W, H, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT};
    GpuImage tone{VK_FORMAT_R8G8B8A8_UNORM, W, H, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT};
    GpuImage stretch{VK_FORMAT_R8G8B8A8_UNORM, OW, OH, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT};
    std::vector<uint32_t> scene_px, motion_px;
    std::vector<float> depth_px;
    // Views made by the view callback while a command buffer is being recorded. They have to
    // outlive its execution, so they collect here until the Game is destroyed.
    std::vector<VkImageView> views;
    // Stand for the resolve's fragment and vertex uniform blocks, 96 and 48 bytes. The passes
    // point straight at them, so a value changed before a frame is what that frame reads.
    float fs[24] = {}, vs[12] = {};

    // The recognition ties one pass to the next by these addresses: a pass belongs to the chain
    // when the address it reads is the one the pass before wrote.
    static constexpr uint64_t kScene = 0x80001000, kDepth = 0x80002000, kMotion = 0x80003000, kResolved = 0x80004000,
                              kTone = 0x80005000, kStretch = 0x80006000;

    Game() {
        for (uint32_t i = 0; i < W * H; i++) {
            // The mask clears bits 6, 21 and 31, one bit in the exponent of red, green and blue in
            // turn. No exponent can then be all ones, which would make the channel infinite or not
            // a number.
            scene_px.push_back(0x1234567u * (i + 1) & 0x7bdef7bdu);   // finite 11/11/10-bit floats
            // The remainders keep red and green within 10 bits, as the packing does not mask its
            // arguments and a larger value would spill into the next field. The alpha runs through
            // 0 to 3, so all four sign combinations occur. Texel 1, for example, has red 37, green
            // 96 and alpha 1.
            motion_px.push_back(a2b10(i * 37 % 1024, (i * 91 + 5) % 1024, 0, i % 4));
            // The values are 0/64 to 49/64. Each is exact in a binary float, which is what allows
            // the prepared depth to be compared bit for bit later.
            depth_px.push_back((float)(i % 50) / 64.0f);
        }
        EXPECT_TRUE(scene.upload(scene_px.data(), scene_px.size() * 4, VK_IMAGE_LAYOUT_GENERAL));
        EXPECT_TRUE(motion.upload(motion_px.data(), motion_px.size() * 4, VK_IMAGE_LAYOUT_GENERAL));
        EXPECT_TRUE(depth.upload(depth_px.data(), depth_px.size() * 4, VK_IMAGE_LAYOUT_GENERAL));
        // Packed with red in the lowest byte: grey is 64, 128, 191. The marker is 7, 9, 11, far
        // enough from grey that any pixel the upscale leaves unwritten shows up in the comparison.
        const uint32_t grey = 0xffbf8040u, zero = 0, marker = 0xff0b0907u;
        EXPECT_TRUE(resolved.fill(&zero, 4, VK_IMAGE_LAYOUT_GENERAL));
        EXPECT_TRUE(tone.fill(&grey, 4, VK_IMAGE_LAYOUT_GENERAL));
        EXPECT_TRUE(stretch.fill(&marker, 4, VK_IMAGE_LAYOUT_GENERAL));
        // Multiplied by the render size these give 0.25 and 0.5 pixels. The chain negates x only,
        // so the tests expect a jitter of -0.25 and 0.5.
        fs[8] = 0.25f / W;   // jitter in texture units
        fs[9] = 0.5f / H;
        fs[12] = W;          // render size
        fs[13] = H;
        fs[16] = 2.0f;       // motion to pixels
        fs[17] = 3.0f;
        // This slot holds near times far and the next one far, so near comes out as 50 / 500 =
        // 0.1. A far of zero leaves nothing to divide by, and the frame is then refused.
        fs[21] = 0.1f * 500;
        fs[22] = 500;
        // The tangent of half the vertical field of view: 0.5236 radians is 30 degrees, so the
        // full angle is expected as 60 degrees, or 1.0472.
        vs[9] = tanf(0.5236f);
    }
    // A destructor's body runs before the members are destroyed, so the views go before the images
    // they look into.
    ~Game() {
        for (VkImageView v : views) vkDestroyImageView(vk_ctx()->device, v, nullptr);
    }

    // The callback through which the chain asks for a view of a texture slot. It serves just the
    // depth in slot 7 and the motion in slot 4, and answers any other slot with a null view. The
    // context is the Game that resolve_pass stored in the pass.
    static VkImageView view(void* ctx, int slot, VkImageAspectFlags aspect) {
        Game* g = (Game*)ctx;
        GpuImage* img = slot == 7 ? &g->depth : slot == 4 ? &g->motion : nullptr;
        if (!img) return VK_NULL_HANDLE;
        VkImageViewCreateInfo vi = {VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        vi.image = img->image;
        vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
        vi.format = img->fmt;
        vi.subresourceRange = {aspect, 0, 1, 0, 1};
        VkImageView v = VK_NULL_HANDLE;
        vkCreateImageView(vk_ctx()->device, &vi, nullptr, &v);
        g->views.push_back(v);
        return v;
    }

    static VkFsr3Tex tex(const GpuImage& i, uint64_t addr) {
        return {i.image, i.fmt, 1, i.aspect, addr, 0, 0};
    }

    // Builds a resolve that the recognition accepts; tests that need a refusal spoil one field of
    // it afterwards. The pass holds plain pointers to this Game and its uniform arrays, so the
    // Game has to stay in place for as long as the pass is used.
    VkFsr3Pass resolve_pass(VkCommandBuffer cb) {
        VkFsr3Pass p = {};
        p.cb = cb;
        p.w = W, p.h = H;
        p.ncolor = 5;
        const VkFormat f[5] = {VK_FORMAT_B10G11R11_UFLOAT_PACK32, VK_FORMAT_B10G11R11_UFLOAT_PACK32,
                               VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R16_SFLOAT, VK_FORMAT_B10G11R11_UFLOAT_PACK32};
        for (int i = 0; i < 5; i++) p.color_fmt[i] = f[i];
        // Of the five targets only the last gets an image, since that is the one the chain writes
        // the scene colour into. The other four are described by their formats alone.
        p.color[4] = tex(resolved, kResolved);
        p.fs_tex[0] = tex(scene, kScene);
        p.fs_tex[4] = tex(motion, kMotion);
        p.fs_tex[7] = tex(depth, kDepth);
        p.fs_ubo = fs;
        p.fs_ubo_bytes = sizeof fs;
        p.vs_ubo = vs;
        p.vs_ubo_bytes = sizeof vs;
        p.view = view;
        p.ctx = this;
        return p;
    }
    // The shape shared by the tone map and the stretch: one target, whose size becomes the pass
    // size, and one texture read. Uniform blocks and the view callback stay null.
    VkFsr3Pass one_target(VkCommandBuffer cb, const GpuImage& target, uint64_t target_addr, const GpuImage& read,
                          uint64_t read_addr) {
        VkFsr3Pass p = {};
        p.cb = cb;
        p.w = target.w, p.h = target.h;
        p.ncolor = 1;
        p.color_fmt[0] = VK_FORMAT_R8G8B8A8_UNORM;
        p.color[0] = tex(target, target_addr);
        p.fs_tex[0] = tex(read, read_addr);
        return p;
    }
    // The tone map reads what the resolve wrote, and the stretch below reads what the tone map
    // wrote. These two links complete the chain.
    VkFsr3Pass tone_pass(VkCommandBuffer cb) { return one_target(cb, tone, kTone, resolved, kResolved); }
    VkFsr3Pass stretch_pass(VkCommandBuffer cb) { return one_target(cb, stretch, kStretch, tone, kTone); }

    // Notes a pass's draw and, when it got marked, records the pass's end; the mark noted.
    static int draw_and_end(VkFsr3Pass p) {
        // The pass was taken by value, so the mark lands in this copy and the caller learns of it
        // through the return value alone.
        vk_fsr3_note_pass(&p);
        // Read before the pass's end is recorded, because ending the pass clears the mark.
        const int mark = p.armed;
        if (mark) {
            vk_fsr3_resolve_pass(&p);
            EXPECT_EQ(p.recorded, 8u);
        }
        // Holds on both paths: an unmarked pass was never armed, and a marked one has been
        // disarmed by its end.
        EXPECT_EQ(p.armed, 0);
        return mark;
    }
    // One frame of the chain: the marks of the resolve, tone map and stretch passes.
    std::vector<int> frame(bool with_stretch = true) {
        std::vector<int> marks;
        // All passes go into one command buffer, in the order the game would draw them. A complete
        // frame gives a resolve mark, 0 and an upscale mark: the tone map is followed but has
        // nothing to record. Without the stretch the result has only two entries.
        EXPECT_TRUE(one_shot([&](VkCommandBuffer cb) {
            marks.push_back(draw_and_end(resolve_pass(cb)));
            marks.push_back(draw_and_end(tone_pass(cb)));
            if (with_stretch) marks.push_back(draw_and_end(stretch_pass(cb)));
        }));
        return marks;
    }
};

class fsr3 : public VkValidated {
  protected:
    FakeFfx* ffx = nullptr;
    std::string lib_dir;

    void SetUp() override {
        VkValidated::SetUp();
        use_library("ffx_loader");
    }
    // Points the chain at a stand-in and puts the stand-in back to its defaults: two providers,
    // 4.0.2 (the newest) and 3.1.4.
    void use_library(const char* kind) {
        vk_fsr3_release();
        lib_dir = fake_dir(kind);
        up_test_lib_dir(lib_dir.c_str());
        ffx = fake(kind);
        // A failed assertion leaves only this function. When it is called from SetUp, the failure
        // also keeps the test body from running with a null pointer.
        ASSERT_NE(ffx, nullptr) << "the stand-in library " << kind << " is not built";
        *ffx = {};
        // The newest version comes first in the list. The ids are arbitrary to the tests, except
        // that a pinned or retried creation must hand exactly one of them back as the override.
        ffx->nversions = 2;
        ffx->names[0] = "4.0.2";
        ffx->ids[0] = 0x4002;
        ffx->names[1] = "3.1.4";
        ffx->ids[1] = 0x3104;
    }
    void TearDown() override {
        // The context and images belong to the base fixture's device, so they have to be released
        // before the base tears down.
        vk_fsr3_release();
        up_test_lib_dir(nullptr);
        VkValidated::TearDown();
    }
    static VkFsr3Debug debug() {
        VkFsr3Debug d;
        vk_fsr3_debug(&d);
        return d;
    }
};

TEST_F(fsr3, the_chain_is_recognised_and_each_step_records_its_work) {
    StoredSetting on("QUIL_FSR3", "1");
    Game g;
    std::vector<int> marks;
    std::string err = capture_stderr([&] { marks = g.frame(); });
    EXPECT_EQ(marks, (std::vector<int>{VK_FSR3_RESOLVE, 0, VK_FSR3_UPSCALE}));
    EXPECT_EQ(count_of(err, "vk: FSR from " + lib_dir + "/" FFX_LOADER_LIB " (AMD FSR SDK 2.x)"), 1) << err;
    EXPECT_EQ(count_of(err, "vk: FSR 4.0.2 upscales 32x16 to 64x32: near 0.1 far 500, fov 60.0 degrees, jitter -0.250 0.500"),
              1)
        << err;
    EXPECT_EQ(count_of(err, "vk: FSR 4.0.2 holds 3.0 MiB of GPU memory"), 1);

    // The resolve's fifth target holds the raw scene colour now.
    std::vector<uint8_t> resolved = g.resolved.download(4, VK_IMAGE_LAYOUT_GENERAL);
    // Compared byte for byte: the scene has to arrive as an exact copy, and any conversion of the
    // packed floats would show.
    EXPECT_EQ(resolved, std::vector<uint8_t>((uint8_t*)g.scene_px.data(), (uint8_t*)(g.scene_px.data() + W * H)));
    // The stretched target holds the upscaled tone-mapped picture (the stand-in stretches it).
    std::vector<uint8_t> stretched = g.stretch.download(4, VK_IMAGE_LAYOUT_GENERAL);
    int off = 0;
    // Walks the bytes and skips each fourth one, the alpha. The shift picks the expected channel:
    // byte 0 gives 0x40, byte 1 gives 0x80 and byte 2 gives 0xbf. A difference of one step is
    // allowed for the filtering.
    for (size_t i = 0; i < stretched.size(); i++) off += i % 4 != 3 && std::abs(stretched[i] - (int)(0xffbf8040u >> (i % 4 * 8) & 255)) > 1;
    EXPECT_EQ(off, 0);
    EXPECT_EQ(ffx->last_upscale.renderSize.width, W);
    EXPECT_EQ(ffx->last_upscale.upscaleSize.width, OW);
    EXPECT_EQ(ffx->last_upscale.flags, (uint32_t)FFX_UPSCALE_FLAG_NON_LINEAR_COLOR_SRGB);
    EXPECT_FLOAT_EQ(ffx->last_upscale.cameraNear, 0.1f);
    // The context is created for exactly the sizes in use, with no headroom, which is why a new
    // output size later needs a new context.
    EXPECT_EQ(ffx->max_render[0], W);
    EXPECT_EQ(ffx->max_upscale[1], OH);
    EXPECT_EQ(ffx->create_flags, (uint32_t)FFX_UPSCALE_ENABLE_NON_LINEAR_COLORSPACE);

    // The frame record: taken once fresh, then stale; the prepared depth and motion in it.
    VkFsrFrame fr, again;
    // Taking a record copies it out and marks the kept one as no longer fresh, so the order of
    // these two calls matters: only the first can see a fresh record.
    vk_fsr3_frame_take(&fr);
    vk_fsr3_frame_take(&again);
    EXPECT_EQ(fr.valid, 1);
    EXPECT_EQ(fr.fresh, 1);
    EXPECT_EQ(again.fresh, 0);
    EXPECT_EQ(fr.rw, W);
    EXPECT_EQ(fr.rh, H);
    EXPECT_EQ(fr.ow, OW);
    EXPECT_EQ(fr.oh, OH);
    EXPECT_FLOAT_EQ(fr.jitter[0], -0.25f);
    EXPECT_FLOAT_EQ(fr.jitter[1], 0.5f);
    EXPECT_FLOAT_EQ(fr.near_z, 0.1f);
    EXPECT_FLOAT_EQ(fr.far_z, 500.0f);
    EXPECT_NEAR(fr.fov, 1.0472f, 1e-4);
    // With no earlier upscale to measure from, the frame time falls back to a fixed value.
    EXPECT_FLOAT_EQ(fr.frame_ms, 16.7f);   // the first upscale is a reset

    // The prepared depth is a colour image with one 32-bit float per texel, no longer a depth
    // format, hence the colour aspect and four bytes per texel.
    std::vector<uint8_t> depth = download_image(fr.depth, VK_IMAGE_ASPECT_COLOR_BIT, W, H, 4,
                                                VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    // Has to stop the test when it fails, as the memcmp below reads the full size from both sides.
    ASSERT_EQ(depth.size(), (size_t)W * H * 4);
    EXPECT_EQ(0, memcmp(depth.data(), g.depth_px.data(), depth.size())) << "the prepared depth is the game's depth";
    std::vector<uint8_t> motion = download_image(fr.motion, VK_IMAGE_ASPECT_COLOR_BIT, W, H, 8,
                                                 VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    ASSERT_EQ(motion.size(), (size_t)W * H * 8);
    // Mismatches are counted instead of checked one by one, so a broken shader gives one failure
    // and not 512.
    int wrong = 0;
    for (uint32_t i = 0; i < W * H; i++) {
        // Magnitudes are stored as square roots; bit 0 of the alpha is the sign of x (set:
        // positive, then negated), bit 1 the sign of y; scales 2 and 3.
        const uint32_t t = g.motion_px[i], a = t >> 30;
        // Texel 1 has red 37, green 96 and alpha 1. Red is 0.0362, squared 0.00131, times 2 and
        // negated as bit 0 is set: x is -0.0026. Green is 0.0938, squared 0.0088, times 3 and
        // negative as bit 1 is clear: y is -0.0264.
        const double r = (t & 1023) / 1023.0, gg = (t >> 10 & 1023) / 1023.0;
        const double want_x = -(a & 1 ? 1 : -1) * r * r * 2.0, want_y = (a & 2 ? 1 : -1) * gg * gg * 3.0;
        const uint16_t* px = (const uint16_t*)&motion[i * 8];
        // The tolerances leave room for half floats, whose steps are about 0.001 between 1 and 2
        // and about 0.002 between 2 and 4, the range of the largest values here.
        if (std::fabs(half_value(px[0]) - want_x) > 2e-3 || std::fabs(half_value(px[1]) - want_y) > 3e-3 ||
            half_value(px[2]) != 0 || half_value(px[3]) != 0)
            wrong++;
    }
    EXPECT_EQ(wrong, 0) << "prepared motion texels differ from the table";
}

TEST_F(fsr3, off_without_the_setting_or_dlss) {
    StoredSetting off("QUIL_FSR3", "0");
    Game g;
    EXPECT_EQ(g.frame(), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(debug().tried, 0) << "nothing is set up";
}

// Each break of the chain, with what the frame's passes get marked.
TEST_F(fsr3, what_the_recognition_refuses) {
    StoredSetting on("QUIL_FSR3", "1");
    // One way to break the chain. The function changes a resolve that was valid until then, so
    // each case differs from the accepted pass in a single respect.
    struct Case {
        const char* what;
        void (*spoil)(VkFsr3Pass* resolve, Game* g);
        std::vector<int> marks;
    };
    // In the first seven cases the resolve itself is not recognised. In the last it still gets its
    // mark, but the chain ends there and the stretch is left alone.
    const Case cases[] = {
        {"a depth attachment", [](VkFsr3Pass* p, Game*) { p->depth_fmt = VK_FORMAT_D32_SFLOAT; }, {0, 0, 0}},
        {"four colour targets", [](VkFsr3Pass* p, Game*) { p->ncolor = 4; }, {0, 0, 0}},
        {"another target format", [](VkFsr3Pass* p, Game*) { p->color_fmt[3] = VK_FORMAT_R32_SFLOAT; }, {0, 0, 0}},
        {"a scene of another format", [](VkFsr3Pass* p, Game*) { p->fs_tex[0].format = VK_FORMAT_R8G8B8A8_UNORM; }, {0, 0, 0}},
        {"multisampled depth", [](VkFsr3Pass* p, Game*) { p->fs_tex[7].samples = 4; }, {0, 0, 0}},
        {"motion of another format", [](VkFsr3Pass* p, Game*) { p->fs_tex[4].format = VK_FORMAT_R8G8B8A8_UNORM; }, {0, 0, 0}},
        {"no record of the fifth target", [](VkFsr3Pass* p, Game*) { p->color[4].image = VK_NULL_HANDLE; }, {0, 0, 0}},
        {"the fifth target in a feedback loop", [](VkFsr3Pass* p, Game*) { p->fbl_mask = 1u << 4; }, {VK_FSR3_RESOLVE, 0, 0}},
    };
    for (const Case& k : cases) {
        Game g;
        std::vector<int> marks;
        ASSERT_TRUE(one_shot([&](VkCommandBuffer cb) {
            VkFsr3Pass r = g.resolve_pass(cb);
            k.spoil(&r, &g);
            marks.push_back(Game::draw_and_end(r));
            marks.push_back(Game::draw_and_end(g.tone_pass(cb)));
            marks.push_back(Game::draw_and_end(g.stretch_pass(cb)));
        }));
        EXPECT_EQ(marks, k.marks) << k.what;
        // Whatever was refused, the tracking must be back at its start after the frame, so that no
        // half-followed chain carries over into the next case.
        EXPECT_EQ(debug().stage, 0) << k.what;
    }
    // A tone map that reads another texture than the resolve's output: no stretch either.
    Game g;
    std::vector<int> marks;
    ASSERT_TRUE(one_shot([&](VkCommandBuffer cb) {
        marks.push_back(Game::draw_and_end(g.resolve_pass(cb)));
        VkFsr3Pass t = g.tone_pass(cb);
        // The image stays the right one and just the address changes, which shows that the address
        // alone is enough to break the link.
        t.fs_tex[0].addr = Game::kScene;
        marks.push_back(Game::draw_and_end(t));
        marks.push_back(Game::draw_and_end(g.stretch_pass(cb)));
    }));
    EXPECT_EQ(marks, (std::vector<int>{VK_FSR3_RESOLVE, 0, 0}));
}

// A render width of 0.5 in the resolve's block, or no block: the frame is left alone, and the
// warning comes once per run.
TEST_F(fsr3, an_unreadable_uniform_block_warns_once) {
    StoredSetting on("QUIL_FSR3", "1");
    Game g;
    g.fs[12] = 0.5f;
    // One capture spans three frames with three different causes, a width below one, a far of zero
    // and a short block, so the single warning counts for all of them together.
    std::string err = capture_stderr([&] {
        EXPECT_EQ(g.frame(), (std::vector<int>{0, 0, 0}));
        g.fs[12] = W;
        g.fs[22] = 0;
        EXPECT_EQ(g.frame(), (std::vector<int>{0, 0, 0}));
        g.fs[22] = 500;
        ASSERT_TRUE(one_shot([&](VkCommandBuffer cb) {
            VkFsr3Pass r = g.resolve_pass(cb);
            // One byte short of the 96 the block really has.
            r.fs_ubo_bytes = 95;
            EXPECT_EQ(Game::draw_and_end(r), 0);
        }));
    });
    EXPECT_EQ(count_of(err, "vk: FSR skipped, the game's own picture stays: the resolve's uniform block is not readable"), 1)
        << err;
}

TEST_F(fsr3, render_size_is_clamped_and_fov_has_a_default) {
    StoredSetting on("QUIL_FSR3", "1");
    Game g;
    // A width of 1000 is cut to the 32 the images have, and a height of 9.9 is within them and
    // truncated to 9.
    g.fs[12] = 1000;
    g.fs[13] = 9.9f;
    ASSERT_TRUE(one_shot([&](VkCommandBuffer cb) {
        VkFsr3Pass r = g.resolve_pass(cb);
        // Without a vertex block there is no tangent to read, and the field of view becomes
        // 0.7853982, which is 45 degrees.
        r.vs_ubo = nullptr;
        EXPECT_EQ(Game::draw_and_end(r), VK_FSR3_RESOLVE);
    }));
    VkFsr3Debug d = debug();
    EXPECT_EQ(d.rw, W);
    EXPECT_EQ(d.rh, 9u);
    EXPECT_FLOAT_EQ(d.fov, 0.7853982f);
    EXPECT_FLOAT_EQ(d.to_pixels[1], 3.0f);
}

// Eight frames in a row whose chain stops after the tone map: the ninth resolve gives up with one
// line, and later frames are left alone. A completed chain in between starts the count again.
TEST_F(fsr3, eight_incomplete_chains_turn_it_off) {
    StoredSetting on("QUIL_FSR3", "1");
    Game g;
    std::string err = capture_stderr([&] {
        for (int i = 0; i < 5; i++) EXPECT_EQ(g.frame(false)[0], VK_FSR3_RESOLVE) << i;
        EXPECT_EQ(g.frame(), (std::vector<int>{VK_FSR3_RESOLVE, 0, VK_FSR3_UPSCALE}));
        // If the completed frame above had not cleared the count, the five earlier misses would
        // add up with these and the resolve would already be refused at i = 3.
        for (int i = 0; i < 8; i++) EXPECT_EQ(g.frame(false)[0], VK_FSR3_RESOLVE) << i;
        // A miss is noticed only when the next resolve arrives, so after eight incomplete frames
        // just seven are counted. The resolve of the following frame counts the eighth and gives
        // up.
        EXPECT_EQ(debug().misses, 7);
        EXPECT_EQ(g.frame(), (std::vector<int>{0, 0, 0}));
        EXPECT_EQ(g.frame(), (std::vector<int>{0, 0, 0}));
    });
    EXPECT_EQ(count_of(err, "vk: FSR off: the tone map or the stretch to the output size was not found"), 1);
    EXPECT_EQ(debug().ok, 0);
}

// More than two presented frames between upscales: the next one is a reset with 16.7 ms; the one
// right after is not.
TEST_F(fsr3, a_gap_resets_the_upscaler) {
    StoredSetting on("QUIL_FSR3", "1");
    Game g;
    // The counter is shared by the whole process, so it is put back at the end for the tests that
    // follow. Setting it by hand stands in for presenting frames.
    const uint64_t saved = gfx_counters.frames;
    gfx_counters.frames = 100;
    // Taken before the first frame, so the span up to spent_ms contains both upscales and is an
    // upper bound for the time measured between them.
    const uint64_t t0 = kern_now_ns();
    g.frame();
    EXPECT_TRUE(ffx->last_upscale.reset);
    gfx_counters.frames = 101;
    g.frame();
    // The time between the two frames, which the two frames' whole run bounds.
    const double spent_ms = (double)(kern_now_ns() - t0) / 1e6;
    EXPECT_FALSE(ffx->last_upscale.reset);
    EXPECT_GT(ffx->last_upscale.frameTimeDelta, 0.0f);
    EXPECT_LE(ffx->last_upscale.frameTimeDelta, spent_ms);
    // Three frames after the last upscale at 101, one more than the gap that is still accepted.
    gfx_counters.frames = 104;
    g.frame();
    EXPECT_TRUE(ffx->last_upscale.reset);
    EXPECT_FLOAT_EQ(ffx->last_upscale.frameTimeDelta, 16.7f);
    gfx_counters.frames = saved;
}

// A new output size recreates the output images and the context; a record taken before shows as
// invalid afterwards, one taken after as valid.
TEST_F(fsr3, an_output_size_change_invalidates_older_records) {
    StoredSetting on("QUIL_FSR3", "1");
    Game g;
    g.frame();
    VkFsrFrame before, shown;
    vk_fsr3_frame_take(&before);
    vk_fsr3_frame_show(&before);
    EXPECT_EQ(vk_fsr3_frame_get(&shown), 1);
    GpuImage bigger(VK_FORMAT_R8G8B8A8_UNORM, 80, 40, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
    const uint32_t zero = 0;
    ASSERT_TRUE(bigger.fill(&zero, 4, VK_IMAGE_LAYOUT_GENERAL));
    const int creates = ffx->creates;
    ASSERT_TRUE(one_shot([&](VkCommandBuffer cb) {
        // The resolve and tone map keep their size and addresses; only the stretch goes to the
        // larger target, so the output size is the one thing that changes.
        Game::draw_and_end(g.resolve_pass(cb));
        Game::draw_and_end(g.tone_pass(cb));
        EXPECT_EQ(Game::draw_and_end(g.one_target(cb, bigger, 0x80007000, g.tone, Game::kTone)), VK_FSR3_UPSCALE);
    }));
    EXPECT_EQ(ffx->creates, creates + 1);
    // One more creation with one context alive means that the old context was destroyed, not
    // merely replaced.
    EXPECT_EQ(ffx->live_contexts, 1);
    // This record still refers to the output images of the old size, which have been replaced, so
    // showing it again must not make it available to the present.
    vk_fsr3_frame_show(&before);
    EXPECT_EQ(vk_fsr3_frame_get(&shown), 0);
    VkFsrFrame after;
    vk_fsr3_frame_take(&after);
    vk_fsr3_frame_show(&after);
    ASSERT_EQ(vk_fsr3_frame_get(&shown), 1);
    EXPECT_EQ(shown.ow, 80u);
}

TEST_F(fsr3, a_failed_dispatch_turns_it_off) {
    StoredSetting on("QUIL_FSR3", "1");
    Game g;
    ffx->dispatch_code = 9;
    std::string err = capture_stderr([&] { g.frame(); });
    EXPECT_EQ(count_of(err, "vk: FSR off: ffxDispatch returned 9"), 1);
    EXPECT_EQ(debug().ok, 0);
    VkFsrFrame fr;
    vk_fsr3_frame_take(&fr);
    EXPECT_EQ(fr.valid, 0) << "no record without an upscale";
    // The failure is lasting: the next frame's resolve is no longer marked, although nothing about
    // the passes has changed.
    EXPECT_EQ(g.frame(), (std::vector<int>{0, 0, 0}));
}

// ---------------------------------------------------------------------------------------------
// The library

TEST_F(fsr3, the_older_library_gets_the_older_chain) {
    // Replaces the loader that SetUp chose and points ffx at the other library's struct, so it has
    // to come before any knob is set.
    use_library("ffx_single");
    StoredSetting on("QUIL_FSR3", "1");
    StoredSetting pin("QUIL_FSR_VERSION", "3");
    Game g;
    std::string err = capture_stderr([&] { g.frame(); });
    EXPECT_EQ(count_of(err, "(FidelityFX SDK 1.1.4)"), 1) << err;
    EXPECT_EQ(count_of(err, "vk: FSR version 3 is not offered here; the newest one is used"), 1) << "no query to pin with";
    // The creation descriptors are counted along their chain: here the upscaler and the deprecated
    // Vulkan backend. The loader's chain has three, with the requested API version in between.
    EXPECT_EQ(ffx->chain_n, 2);
    EXPECT_EQ(ffx->chain[1], (uint64_t)FFX_API_DESC_TYPE_BACKEND_VK_DEPRECATED);
    EXPECT_EQ(std::string(debug().version), "3.1.4");
    EXPECT_EQ(debug().api, 2);
}

TEST_F(fsr3, the_loader_wins_when_both_are_there) {
    TempDir both;
    // Links are used instead of copies because the dynamic loader recognises the same file behind
    // them. A copy would be loaded as a second instance with its own struct, and ffx would see
    // nothing of the calls.
    ASSERT_EQ(symlink((fake_dir("ffx_loader") + "/" FFX_LOADER_LIB).c_str(), both.at(FFX_LOADER_LIB).c_str()), 0);
    ASSERT_EQ(symlink((fake_dir("ffx_single") + "/" FFX_SINGLE_LIB).c_str(), both.at(FFX_SINGLE_LIB).c_str()), 0);
    up_test_lib_dir(both.path.c_str());
    StoredSetting on("QUIL_FSR3", "1");
    Game g;
    g.frame();
    EXPECT_EQ(debug().api, 1);
    EXPECT_EQ(ffx->chain_n, 3);
    EXPECT_EQ(ffx->chain[1], (uint64_t)FFX_API_CREATE_CONTEXT_DESC_TYPE_UPSCALE_VERSION);
    EXPECT_EQ(ffx->chain[2], (uint64_t)FFX_API_CREATE_CONTEXT_DESC_TYPE_BACKEND_VK);
}

struct PinCase {
    const char* want;
    // Also selects how the list is filled: 1 leaves 3.1.4 as the sole entry, 2 keeps the defaults,
    // and anything larger repeats 4.0.2 in each entry.
    int nversions;
    uint64_t override_id;   // 0: none
    const char* line;       // expected once in the log
};

TEST_F(fsr3, version_pinning) {
    StoredSetting on("QUIL_FSR3", "1");
    // A pin matches by major version, so 3 finds 3.1.4. The text 34 is no pin at all and behaves
    // like auto, without a warning. With 65 entries the pin fails although each entry would match,
    // so a list that long is not used.
    const PinCase cases[] = {
        {"3", 2, 0x3104, "vk: FSR version 3.1.4 (id 0x3104) is offered"},
        {"4", 2, 0x4002, "vk: FSR version 4.0.2 (id 0x4002) is offered"},
        {"4", 1, 0, "vk: FSR version 4 is not offered here; the newest one is used"},   // only "4.0.2" removed below
        {"34", 2, 0, "vk: FSR 4.0.2 upscales"},
        {"auto", 2, 0, "vk: FSR 4.0.2 upscales"},
        {"4", 65, 0, "vk: FSR version 4 is not offered here; the newest one is used"},
    };
    for (const PinCase& k : cases) {
        use_library("ffx_loader");
        if (k.nversions == 1) {
            ffx->names[0] = "3.1.4";
            ffx->ids[0] = 0x3104;
        }
        static const char* many = "4.0.2";
        if (k.nversions > 2)
            for (int i = 0; i < k.nversions; i++) ffx->names[i] = many, ffx->ids[i] = 0x4002;
        ffx->nversions = k.nversions;
        StoredSetting pin("QUIL_FSR_VERSION", k.want);
        Game g;
        std::string err = capture_stderr([&] { g.frame(); });
        EXPECT_EQ(count_of(err, k.line), 1) << k.want << " with " << k.nversions << "\n" << err;
        EXPECT_EQ(ffx->override_id, k.override_id) << k.want;
    }
}

TEST_F(fsr3, a_changed_version_setting_recreates_the_context) {
    StoredSetting on("QUIL_FSR3", "1");
    Game g;
    g.frame();
    EXPECT_EQ(ffx->creates, 1);
    g.frame();
    EXPECT_EQ(ffx->creates, 1) << "same size and setting: the context stays";
    {
        StoredSetting pin("QUIL_FSR_VERSION", "34");
        // Both the unset value and 34 end in the newest version without an override, yet the
        // context is made anew, because the stored text is compared and not its meaning.
        g.frame();
        EXPECT_EQ(ffx->creates, 2) << "34 is compared as text";
        EXPECT_EQ(ffx->override_id, 0u);
    }
    EXPECT_EQ(ffx->live_contexts, 1);
}

TEST_F(fsr3, a_failed_creation_retries_with_fsr_3_then_gives_up) {
    StoredSetting on("QUIL_FSR3", "1");
    {
        // Only the first creation fails. The chain then asks once more with the id of the 3.x
        // version as override, and the frame is upscaled after all.
        ffx->create_failures = 1;
        ffx->create_code = 12;
        Game g;
        std::string err = capture_stderr([&] { EXPECT_EQ(g.frame()[2], VK_FSR3_UPSCALE); });
        EXPECT_EQ(count_of(err, "vk: FSR: ffxCreateContext returned 12, trying FSR 3"), 1) << err;
        EXPECT_EQ(ffx->override_id, 0x3104u);
        EXPECT_EQ(std::string(debug().version), "3.1.4");
    }
    // The first half left a working context behind, which would be reused without any creation, so
    // the chain is released before the second half.
    use_library("ffx_loader");
    ffx->create_failures = 2;
    ffx->create_code = 13;
    Game g;
    std::string err = capture_stderr([&] { EXPECT_EQ(g.frame()[2], 0); });
    EXPECT_EQ(count_of(err, "vk: FSR: ffxCreateContext returned 13, trying FSR 3"), 1) << err;
    // The line break at the end matters: the retry message starts with the same words, and without
    // it both lines would be counted.
    EXPECT_EQ(count_of(err, "vk: FSR: ffxCreateContext returned 13\n"), 1) << err;
    EXPECT_EQ(count_of(err, "vk: FSR off: no upscaler context could be created"), 1);
    EXPECT_EQ(debug().ok, 0);
}

TEST_F(fsr3, callbacks_handed_to_the_library) {
    StoredSetting on("QUIL_FSR3", "1");
    // Has three characters outside ASCII. The log prints each as one question mark, and the
    // expected text has three of them in the same places.
    ffx->message = L"colour \u00e9t\u00e9 \u2192 ok";
    ffx->message_type = 0;
    Game g;
    std::string err = capture_stderr([&] { g.frame(); });
    EXPECT_EQ(count_of(err, "vk: FSR error: colour ?t? ? ok"), 1) << err;
    EXPECT_EQ(ffx->proc_khr, 1) << "a promoted KHR name falls back to the core function";
    EXPECT_EQ(ffx->proc_debug, 1) << "the debug-utility names get do-nothing functions";
    EXPECT_EQ(ffx->proc_missing, 0);
    EXPECT_EQ(count_of(err, "vk: FSR: the device has no vkNoSuchFunctionQUIL"), 1);
    EXPECT_GT(ffx->proc_lookups, 0) << "the upscale recorded through the callback's functions";
}

TEST_F(fsr3, no_library_and_no_dlss) {
    TempDir empty;
    up_test_lib_dir(empty.path.c_str());
    StoredSetting on("QUIL_FSR3", "1");
    Game g;
    std::string err = capture_stderr([&] { EXPECT_EQ(g.frame(), (std::vector<int>{0, 0, 0})); });
    EXPECT_EQ(count_of(err, "vk: FSR off: neither " FFX_LOADER_LIB " nor " FFX_SINGLE_LIB " is next to the executable"), 1);
}

// ---------------------------------------------------------------------------------------------
// --probe-fsr, run as a child from a folder of its own (the probe looks next to its executable)

struct ProbeRun {
    // The child's exit code, or -1 when it did not exit by itself, for example when a signal ended
    // it.
    int code;
    std::string out;
};

ProbeRun run_probe(const TempDir& dir, const std::vector<std::string>& env = {}) {
    const std::string exe = dir.at("quil");
    // The executable has to sit inside the folder because the probe searches beside itself. A hard
    // link avoids the copy but cannot cross file systems, hence the fallback. A second run in the
    // same folder finds the executable already there.
    if (access(exe.c_str(), X_OK) != 0 && link(QUIL_EXE, exe.c_str()) != 0)
        std::filesystem::copy_file(QUIL_EXE, exe);
    // The settings are emptied so that the environment of whoever runs the tests cannot steer the
    // child; entries from the caller follow and so take precedence.
    std::string cmd = "env QUIL_VK_VALIDATION=1 QUIL_FSR3= QUIL_UPSCALER= ";
    for (const std::string& e : env) cmd += e + " ";
    cmd += exe + " --probe-fsr 2>/dev/null";
    ProbeRun r = {};
    FILE* p = popen(cmd.c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    skip_if_not_run(r.code, "--probe-fsr");
    return r;
}

TEST(fsr3_probe, skipped_without_a_library) {
    TempDir dir(std::string(QUIL_FAKE_DIR) + "/probe_");
    ProbeRun r = run_probe(dir);
    // A missing library counts as a skip and not as a failure, so the exit code stays 0.
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "probe-fsr: skipped (no FSR library next to the executable)\n");
}

TEST(fsr3_probe, passes_with_the_library_beside_it) {
    TempDir dir(std::string(QUIL_FAKE_DIR) + "/probe_");
    std::filesystem::copy_file(fake_dir("ffx_loader") + "/" FFX_LOADER_LIB, dir.at(FFX_LOADER_LIB));
    ProbeRun r = run_probe(dir);
    EXPECT_EQ(r.code, 0) << r.out;
    std::vector<std::string> l = lines(r.out);
    ASSERT_EQ(l.size(), 4u) << r.out;
    EXPECT_EQ(l[0], "probe-fsr: 4.0.2, 1280x720 -> 1920x1080, two flat frames 0.250 0.500 0.750");
    // The stand-in stretches the 8-bit colour copy: each channel within a step of 8 bits.
    float m[3], worst;
    int at;
    ASSERT_EQ(sscanf(l[1].c_str(), "probe-fsr: mean %f %f %f, worst deviation %f at pixel %d", &m[0], &m[1], &m[2], &worst,
                     &at),
              5)
        << l[1];
    // One 8-bit step is about 0.0039. For example, 0.5 is stored as 128, which reads back as
    // 0.50196 and is 0.002 off.
    EXPECT_NEAR(m[0], 0.25, 0.004);
    EXPECT_NEAR(m[1], 0.5, 0.004);
    EXPECT_NEAR(m[2], 0.75, 0.004);
    EXPECT_LT(worst, 0.004);
    EXPECT_EQ(l[2], "probe-fsr: synchronization validation on, 0 hazards");
    EXPECT_EQ(l[3], "probe-fsr: passed");
}

TEST(fsr3_probe, fails_without_a_context_or_with_a_wrong_picture) {
    TempDir dir(std::string(QUIL_FAKE_DIR) + "/probe_");
    std::filesystem::copy_file(fake_dir("ffx_loader") + "/" FFX_LOADER_LIB, dir.at(FFX_LOADER_LIB));
    ProbeRun r = run_probe(dir, {"FAKE_FFX_FAIL_CREATE=1"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "probe-fsr: FAILED (no 1280x720 -> 1920x1080 context)\n");
    r = run_probe(dir, {"FAKE_FFX_SPOIL=1"});
    EXPECT_EQ(r.code, 1);
    // The first row is left at 0.9: 0.65 from the red channel's 0.25, first met at pixel 0.
    float worst = 0;
    int at = -1;
    // Looks for the words and not for the whole line, because the spoiled row also shifts the mean
    // values printed in front of them.
    const size_t line2 = r.out.find("worst deviation");
    ASSERT_NE(line2, std::string::npos) << r.out;
    ASSERT_EQ(sscanf(r.out.c_str() + line2, "worst deviation %f at pixel %d", &worst, &at), 2);
    EXPECT_NEAR(worst, 0.65, 0.002);
    EXPECT_EQ(at, 0);
    EXPECT_EQ(count_of(r.out, "probe-fsr: FAILED (the upscaled flat colour differs)\n"), 1) << r.out;
}

}  // namespace
