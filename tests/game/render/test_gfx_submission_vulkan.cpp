// A game frame all the way on the Vulkan back end: one sprite drawn through the game's 2D drawing,
// submitted, copied into the window texture and presented; the swapchain image the window got is
// read back and compared pixel by pixel, with the validation layer on.
#include "game/gfx/gfx_2d.h"
#include "game/render/gfx_draw.h"
#include "runtime/nvn/gfx.h"
#include "runtime/present/present.h"
#include "tests/game/render/recording_env.h"
#include "tests/game/render/vulkan_env.h"

GAME_VULKAN_TEST_ENV();

using namespace recording_test;

namespace {

constexpr int kSize = 16;

// Target pixels to clip space for row vectors: x and y from 0 .. 16 to -1 .. 1, z kept.
constexpr float kPixels[16] = {2.0f / kSize, 0, 0, 0, 0, 2.0f / kSize, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};

}  // namespace

// Only validation errors fail: the replay keeps its images in the GENERAL layout, which the layer's
// performance warnings point out.
class gfx_submission_vulkan : public VkValidatedErrors {};

TEST_F(gfx_submission_vulkan, OneSpriteFramePixels) {
    ASSERT_STREQ(gfx_backend()->name, "vulkan");
    gfx_window_resize(kSize, kSize);
    vk_present_capture(1);
    Context ctx(false);
    const GfxStats before = gfx_stats();
    on_guest([&] {
        gtex_keyed_object_get(gdev_device, 7);
        gtex_2d_setup();
        rdr_set_render_size(gdev_device, kSize, kSize);
        rdr_context_instance = ctx;
        ctx->background_release = 0;
        gdev_frame_begin(ctx);
        gdev_set_viewport(ctx, 0, 0, kSize, kSize);
        gdev_set_projection(ctx, kPixels);
        RenderTargetSet* fb = (RenderTargetSet*)gdev_device->objects[kGfxFramebuffer0];
        rdr_context_set_render_target(ctx, &fb);
        ctx->clear_color = 0xFF204080u;   // A, B, G, R from the high byte down
        ctx->clear_depth = 1.0f;
        gdev_set_clear_flags(ctx, true, true);
        gdev_commit_bindings(ctx);
        gtex_draw_sprite(0xFF00FF00u, gtex_slot_ptr(-1), 4, 4, 0.5f, 8, 8);
        gdev_end_pass(ctx);
        rdr_context_instance = nullptr;
        gdev_frame_submit(ctx);
        rdr_frame_end(gdev_device);
    });
    vk_present_drain();
    const GfxStats after = gfx_stats();
    EXPECT_EQ(after.frames, before.frames + 1);
    EXPECT_EQ(after.shader_failures, before.shader_failures);
    EXPECT_EQ(after.draws_skipped, before.draws_skipped);

    const Captured c = captured();
    vk_present_capture(0);
    ASSERT_EQ(c.w, (uint32_t)kSize);
    ASSERT_EQ(c.h, (uint32_t)kSize);
    // The sprite covers pixels 4 to 11 in both directions, the clear colour the rest.
    const uint32_t clear = as_stored(0xFF204080u, c.fmt), sprite = as_stored(0xFF00FF00u, c.fmt);
    int bad = 0;
    for (uint32_t y = 0; y < c.h; y++)
        for (uint32_t x = 0; x < c.w; x++) {
            const bool in = x >= 4 && x < 12 && y >= 4 && y < 12;
            const uint32_t got = c.px[y * c.w + x], want = in ? sprite : clear;
            if (got != want && bad++ < 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << got << ", expected " << want;
        }
    EXPECT_EQ(bad, 0);
}
