// One frame of program 0's screen layer recorded on the null back end: the late hook's sprite
// objects and flat rectangles as the renderer receives them, with textures the texture system made
// from TGA files: group 0's sprites by depth, group 1's, the box's nine pieces in layer 1, then
// overlay B, at the display positions the virtual screen's factors give.
#include <array>
#include <string>
#include <vector>

#include "game/app/sprite_draw.h"
#include "game/gfx/gfx_2d.h"
#include "game/gfx/gfx_textures.h"
#include "game/render/gfx_draw.h"
#include "tests/game/render/recording_env.h"
#include "tests/game/program0/screens/p0_layers_frame.h"

GFX_TEST_ENV();

using namespace recording_test;
using namespace p0_frame_test;

namespace {

struct Recorded {
    std::string texture;   // the texture's name; empty for a flat rectangle
    std::array<float, 5> xyzwh;
    uint32_t colour;
};
std::vector<Recorded> g_recorded;

const RdrSpriteSink kSink = {
    [](RendererContext*, GameSprite* s, uint32_t, float, float depth) {
        const TexturedVertex* v = s->vertices->copies[s->vertices->current];
        const EngineTexture* t = (const EngineTexture*)s->material.textures[2].slots[0].obj;
        g_recorded.push_back({t ? t->name : "?", {v[0].x, v[0].y, depth, v[3].x - v[0].x, v[3].y - v[0].y},
                              v[0].colour});
    },
    [](uint32_t colour, KeyedStateObject* const*, uint32_t, float x, float y, float z, float w, float h) {
        g_recorded.push_back({"", {x, y, z, w, h}, colour});
    },
    nullptr,
};

}  // namespace

TEST(p0_layers_null, SpritesAreRecordedGroupByGroupInDepthOrder) {
    Context ctx(false);
    on_guest([&] {
        const AppResourcesConfig resources = {0x40000, 256, 256, 10000, 255, 1};   // the application's
        app_default_ops()->resources_startup(&resources);
        gtex_2d_setup();
        build_scene();
        rdr_sprite_sink_set(&kSink);
        app_instance()->renderer = ctx;
        mode_sprite_frame_update();
        flow_late_hook();
        app_instance()->renderer = nullptr;
        rdr_sprite_sink_set(nullptr);
        drop_scene();
    });
    // Depths are tenths; the box's pieces keep their proportions (heights times 4).
    const std::vector<Recorded> want = {
        {"p0/sprite0002.tex", {0, 0, 5, 32, 31}, 0xFFFFFFFFu},
        {"p0/sprite0001.tex", {160, 119, 10, 64, 63}, 0xFFFFFFFFu},
        {"p0/sprite0002.tex", {1600, 794, 1, 32, 31}, 0xFFFFFFFFu},
        {"p0 skin", {672, 269, 50, 128, 128}, 0xFFFFFFFFu},
        {"p0 skin", {960, 269, 50, 128, 128}, 0xFFFFFFFFu},
        {"p0 skin", {800, 269, 50, 160, 128}, 0xFFFFFFFFu},
        {"p0 skin", {672, 397, 50, 128, 80}, 0xFFFFFFFFu},
        {"p0 skin", {960, 397, 50, 128, 80}, 0xFFFFFFFFu},
        {"p0 fill", {796, 393, 50, 168, 88}, 0xFFFFFFFFu},
        {"p0 skin", {672, 476, 50, 128, 128}, 0xFFFFFFFFu},
        {"p0 skin", {960, 476, 50, 128, 128}, 0xFFFFFFFFu},
        {"p0 skin", {800, 476, 50, 160, 128}, 0xFFFFFFFFu},
        {"", {0, 0, 2900, 1920, 1079}, 0x80000000u},
    };
    ASSERT_EQ(g_recorded.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(g_recorded[i].texture, want[i].texture) << "draw " << i;
        for (int k = 0; k < 5; k++) EXPECT_NEAR(g_recorded[i].xyzwh[k], want[i].xyzwh[k], k == 1 || k == 4 ? 1.0f : 0.0f) << "draw " << i << " field " << k;
        EXPECT_EQ(g_recorded[i].colour, want[i].colour) << "draw " << i;
    }
}
