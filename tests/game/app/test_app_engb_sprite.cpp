// Engine B's scaled sprite draw on a recording double of the sprite object's end: the rectangle
// and texture coordinates with and without the scale flag, and nothing drawn for alpha 0 or an
// empty handle. Expected corners and coordinates are worked out by hand.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/app/app.h"
#include "game/app/engb_sprite.h"
#include "game/app/sprite_draw.h"
#include "game/gfx/gfx_device.h"
#include "game/gfx/gfx_textures.h"
#include "game/render/gfx_recording.h"
#include "game/util/scaled_draw.h"
#include "tests/game/app/app_env.h"

namespace {

// Calls engb_draw_scaled_sprite with a sink installed whose first hook copies the sprite's current
// vertices into g_records, where the tests compare them with fixed numbers. The fixture provides a
// zeroed context and device, a 512 x 256 texture behind a handle and screen scales of 4 and 2. All
// of these hang on globals, so TearDown puts the globals back before it frees the memory.
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

struct Recorded {
    std::array<float, 4> x, y, u, v;
    float z;
    uint32_t colour, param;
};
std::vector<Recorded> g_records;

// The first hook alone records. A draw that went through either of the others would leave
// g_records empty and fail the size check.
const RdrSpriteSink kSink = {
    [](RendererContext*, GameSprite* s, uint32_t, float, float) {
        TexturedVertex v[4];
        // The sprite keeps several copies of its vertices, and current selects the one this draw
        // uses. They are copied out during the call, so the record does not depend on what happens
        // to the sprite later.
        memcpy(v, s->vertices->copies[s->vertices->current], sizeof v);
        Recorded r{};
        for (int i = 0; i < 4; i++) r.x[i] = v[i].x, r.y[i] = v[i].y, r.u[i] = v[i].u, r.v[i] = v[i].v;
        // Depth and colour are taken from the first corner only.
        r.z = v[0].z;
        r.colour = v[0].colour;
        r.param = s->material.params[2].entries[0][1];
        g_records.push_back(r);
    },
    [](uint32_t, KeyedStateObject* const*, uint32_t, float, float, float, float, float) {},
    [](const RefHandle*, const uint32_t*, KeyedStateObject* const*, uint32_t, float, float, float, float, float,
       float, float, float, float, float, float, float) {},
};

// The saved values are member initialisers, so they are read when the fixture is constructed,
// before SetUp overwrites the globals.
class app_engb_sprite : public ::testing::Test {
  protected:
    RendererContext* ctx = (RendererContext*)calloc(1, sizeof(RendererContext));
    GfxDevice* device = (GfxDevice*)calloc(1, sizeof(GfxDevice));
    KeyedStateObject* slots[4] = {};
    GfxDevice* saved_device = gdev_device;
    float saved_scale[2] = {screen_scale_x, screen_scale_y};
    EngineTexture tex{};
    RefHandle h{};

    void SetUp() override {
        g_records.clear();
        rdr_sprite_sink_set(&kSink);
        device->keyed.objects = slots;
        gdev_device = device;
        app_instance()->renderer = ctx;
        // The two factors differ, so a draw that mixed up the axes would give wrong corners.
        screen_scale_x = 4.0f;
        screen_scale_y = 2.0f;
        tex.refs = 1;
        tex.width = 512;
        tex.height = 256;
        h.obj = (EngineResource*)&tex;
    }
    void TearDown() override {
        rdr_sprite_sink_set(nullptr);
        gdev_device = saved_device;
        app_instance()->renderer = nullptr;
        screen_scale_x = saved_scale[0];
        screen_scale_y = saved_scale[1];
        free(device);
        free(ctx);
    }
};

}  // namespace

TEST_F(app_engb_sprite, ScaleFlagMultipliesPlaceSizeAndSource) {
    const uint32_t colour = 0xFF102030u;
    struct Case {
        uint32_t scale;
        // The corners go top left, top right, bottom left, bottom right. Texture coordinates are
        // texels over the texture size: unscaled, u runs from 32 / 512 = 0.0625 to (32 + 64) / 512
        // = 0.1875; scaled, from 128 / 512 = 0.25 to (128 + 256) / 512 = 0.75.
        std::array<float, 4> xs, ys, us, vs;
    } cases[] = {
        // (10, 20) 30 x 40, source (32, 16) 64 x 32 of 512 x 256.
        {0,
         {10, 40, 10, 40},
         {20, 20, 60, 60},
         {0.0625f, 0.1875f, 0.0625f, 0.1875f},
         {0.0625f, 0.0625f, 0.1875f, 0.1875f}},
        // x by 4, y by 2: (40, 40) 120 x 80, source (128, 32) 256 x 64.
        {1, {40, 160, 40, 160}, {40, 40, 120, 120}, {0.25f, 0.75f, 0.25f, 0.75f}, {0.125f, 0.125f, 0.375f, 0.375f}},
    };
    for (const Case& c : cases) {
        g_records.clear();
        engb_draw_scaled_sprite(10, 20, 4800, 30, 40, &h, &colour, c.scale, 32, 16, 64, 32, 1);
        ASSERT_EQ(g_records.size(), 1u) << c.scale;
        const Recorded& r = g_records[0];
        EXPECT_EQ(r.x, c.xs) << c.scale;
        EXPECT_EQ(r.y, c.ys) << c.scale;
        EXPECT_EQ(r.u, c.us) << c.scale;
        EXPECT_EQ(r.v, c.vs) << c.scale;
        // The same in both cases: the scale flag leaves the depth alone.
        EXPECT_EQ(r.z, 480.0f) << "depth in tenths";
        EXPECT_EQ(r.colour, colour);
        EXPECT_EQ(r.param, 1u);
    }
    // After two draws the count is back at the 1 that SetUp gave it, so a draw keeps no reference
    // to the texture.
    EXPECT_EQ(tex.refs, 1);
}

TEST_F(app_engb_sprite, AlphaZeroOrNoTextureDrawsNothing) {
    // Each call below has just one reason to draw nothing: the first pairs a usable texture with a
    // zero top byte in the colour, the second an opaque colour with an empty handle.
    const uint32_t clear = 0x00FFFFFFu, opaque = 0xFFFFFFFFu;
    const RefHandle empty{};
    engb_draw_scaled_sprite(0, 0, 1, 8, 8, &h, &clear, 1, 0, 0, 8, 8, 1);
    engb_draw_scaled_sprite(0, 0, 1, 8, 8, &empty, &opaque, 1, 0, 0, 8, 8, 1);
    EXPECT_TRUE(g_records.empty());
}
