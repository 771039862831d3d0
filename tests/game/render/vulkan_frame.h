// One presented frame of the game's 2D drawing on the Vulkan back end, read back: the frame's
// set-up as the application makes it (viewport, framebuffer 0, clear, output state, screen
// projection), its end, and pixel probes against colours worked out by hand.
#pragma once

#include <cmath>
#include <cstdint>

#include "game/app/app.h"
#include "game/render/gfx_draw.h"
#include "runtime/nvn/gfx.h"
#include "runtime/present/present.h"
#include "tests/game/render/recording_env.h"
#include "tests/game/render/solid_tga.h"
#include "tests/game/render/vulkan_env.h"

namespace frame_test {

// A begun frame's set-up up to the screen projection, cleared to `clear`.
inline void set_up_frame(RendererContext* ctx, uint32_t w, uint32_t h, Rgb clear) {
    gdev_set_viewport(ctx, 0, 0, w, h);
    RenderTargetSet* fb = (RenderTargetSet*)gdev_device->objects[kGfxFramebuffer0];
    rdr_context_set_render_target(ctx, &fb);
    ctx->clear_color = 0xFF000000u | (uint32_t)clear.b << 16 | (uint32_t)clear.g << 8 | (uint32_t)clear.r;
    ctx->clear_depth = 1.0f;
    gdev_set_clear_flags(ctx, true, true);
    gdev_commit_bindings(ctx);
    // Depth test always, the display's screen projection.
    app_default_ops()->output_state(ctx, 7, app_state_word(7, 0, 0, 0), 0, 0);
    float ortho[16];
    app_ortho_matrix(ortho, 0.0f, (float)w, 0.0f, (float)h, -1000.0f, 50000.0f);
    gdev_set_projection(ctx, ortho);
}

inline void begin_frame(RendererContext* ctx, uint32_t w, uint32_t h, Rgb clear) {
    gdev_frame_begin(ctx);
    set_up_frame(ctx, w, h, clear);
}

inline void end_frame(RendererContext* ctx) {
    gdev_end_pass(ctx);
    gdev_frame_submit(ctx);
    rdr_frame_end(gdev_device);
}

// `frames` more frames than `before`, with no shader failure and no draw skipped.
inline void expect_clean_frames(const GfxStats& before, uint64_t frames) {
    const GfxStats after = gfx_stats();
    EXPECT_EQ(after.frames, before.frames + frames);
    EXPECT_EQ(after.shader_failures, before.shader_failures);
    EXPECT_EQ(after.draws_skipped, before.draws_skipped);
}

inline Rgb pixel(const Captured& c, uint32_t x, uint32_t y) {
    const uint32_t v = c.at(x, y);
    const bool bgra = c.fmt == VK_FORMAT_B8G8R8A8_UNORM || c.fmt == VK_FORMAT_B8G8R8A8_SRGB;
    const double lo = v & 0xff, mid = v >> 8 & 0xff, hi = v >> 16 & 0xff;
    return bgra ? Rgb{hi, mid, lo} : Rgb{lo, mid, hi};
}

struct Probe {
    const char* what;
    uint32_t x, y;
    Rgb colour;
};

// Each probe's pixel within 3 of its colour in every channel.
template <size_t N>
void expect_probes(const Captured& c, const Probe (&probes)[N]) {
    for (const Probe& p : probes) {
        const Rgb got = pixel(c, p.x, p.y), want = p.colour;
        EXPECT_TRUE(std::abs(got.r - want.r) <= 3 && std::abs(got.g - want.g) <= 3 && std::abs(got.b - want.b) <= 3)
            << p.what << " at (" << p.x << ", " << p.y << "): (" << got.r << ", " << got.g << ", " << got.b
            << "), expected (" << want.r << ", " << want.g << ", " << want.b << ")";
    }
}

}  // namespace frame_test
