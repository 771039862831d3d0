// Program 0's screen effects on the effect system's instances, bound to the named effects of a
// resource of the test's own: requests by kind with their names, variants, positions, depths and
// rates, the colour fades, the kinds' keep and stop rules, the one-shot ring, the scale reset over
// the request's frames, and the stop of everything. Expected values are worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/effects/fx.h"
#include "game/packages/pkg_fs.h"
#include "game/util/banks.h"
#include "tests/game/effects/fx_manager_env.h"
#include "tests/game/foundation/test_engine_env.h"
#include "tests/game/program0/screens/p0_layers_env.h"
#include "tools/fixture_data/effect_build.h"

ENGINE_TEST_ENV();

using namespace p0_layers_test;

namespace {

// Effects named as the embedded data names them: the base name and p0fx00 .. p0fx15.
struct EffectFile {
    StreamObject s = {};
    std::string bytes;
    EffectFile() {
        std::string text = "effect p0fx\nclip 1\nclip 2\n";
        for (int n = 0; n < 16; n++)
            text += "effect p0fx" + std::string(n < 10 ? "0" : "") + std::to_string(n) + "\nclip 1\nclip 2\n";
        bytes = effect_build::build(text, {}).bytes;
        s.refs = 1;
        s.data = bytes.data();
        s.size = (uint32_t)bytes.size();
        strcpy(s.name, "p0 effects");
    }
};

class p0_layers_effects : public LayerTest {
  protected:
    void SetUp() override {
        LayerTest::SetUp();
        m_ = fx_test::manager();
        static EffectFile file;
        if (!fx_resource_find(m_, 0)) {
            StreamHandle h = {&file.s};
            engine_test::on_guest([&] { fx_resource_load(m_, 0, &h, 0); });
        }
        ASSERT_NE(fx_resource_find(m_, 0), nullptr);
    }
    void TearDown() override {
        LayerTest::TearDown();
        fx_manager = nullptr;
    }
    const FxEffectDef* def(const char* name) { return fx_resource_effect(fx_resource_find(m_, 0), fx_name_key(name)); }
    EffectManager* m_ = nullptr;
};

}  // namespace

namespace {

const FxInstance* instance(int record) { return scr_effect_table.records[record].instance.obj; }
ScreenEffectRequest request(int32_t kind, float x = 0, float y = 0, int32_t frames = 0) {
    ScreenEffectRequest q{};
    q.kind = kind;
    q.x = x;
    q.y = y;
    q.rate = 50.0f;
    q.frames = frames;
    for (int32_t& c : q.colour) c = 7;
    return q;
}
int alpha_byte(const FxInstance* e) { return (int)std::lround(e->colour[3] * 255.0f); }

}  // namespace

TEST_F(p0_layers_effects, EffectRequestsReachTheEffectSystem) {
    scr_effects_reset();
    const int32_t live = m_->active_count;
    scr_effects_create();
    EXPECT_EQ(m_->active_count, live + 26) << "sixteen records and the ring of ten";
    ASSERT_NE(def("p0fx"), nullptr);
    EXPECT_EQ(instance(3)->definition, def("p0fx"));
    EXPECT_EQ(instance(3)->suspended, 1) << "made hidden";

    // Kind 3 at (10, 20): its named effect, variant 2, placed at the scaled position and the
    // kind's depth, shown from frame 0 at half rate; the request gets full colour written into it.
    ScreenEffectRequest q = request(3, 10, 20, 10);
    scr_effect_update(&q);
    const FxInstance* e = instance(3);
    EXPECT_EQ(e->definition, def("p0fx03"));
    EXPECT_EQ(e->clip_id, 2u);
    EXPECT_EQ(e->enabled, 1);
    EXPECT_EQ(e->suspended, 0);
    EXPECT_EQ(e->timeline.frame, 0.0f);
    EXPECT_FLOAT_EQ(e->timeline.step, 0.5f);
    EXPECT_EQ(e->position[0], 40.0f);
    EXPECT_EQ(e->position[1], 79.0f) << "20 x 1080 / 272, truncated";
    EXPECT_EQ(e->position[2], 262.0f);
    EXPECT_EQ(q.colour[0], 128);
    EXPECT_EQ(scr_effect_table.records[3].kind, 3);

    // Not asked for again: stopped at the frame's update.
    scr_effects_frame();
    EXPECT_EQ(scr_effect_table.records[3].on, 1);
    scr_effects_frame();
    EXPECT_EQ(scr_effect_table.records[3].on, 0);
    EXPECT_EQ(e->suspended, 1) << "hidden";

    // Kind 12 stays: its colour fades from 0 to full over 10 frames, 11 values.
    q = request(12, 100, 100, 10);
    scr_effect_update(&q);
    EXPECT_EQ(q.x, 0.0f) << "kinds other than 3, 4, 5 and 6 take (0, 0)";
    std::vector<int> alphas;
    for (int f = 0; f < 12; f++) {
        scr_effects_frame();
        alphas.push_back(alpha_byte(instance(12)));
    }
    EXPECT_EQ(alphas, (std::vector<int>{0, 25, 51, 76, 102, 127, 153, 178, 204, 229, 255, 255}));
    EXPECT_EQ(instance(12)->definition, def("p0fx12"));

    // Kind 5 with sub 1 uses record 14, at full colour at once.
    q = request(5, 0, 0, 10);
    q.sub = 1;
    scr_effect_update(&q);
    EXPECT_EQ(scr_effect_table.records[14].kind, 5);
    EXPECT_EQ(alpha_byte(instance(14)), 255);

    // A refresh only moves the record and sets full colour.
    q = request(5, 30, 0, 10);
    q.sub = 1;
    scr_effect_update(&q);
    EXPECT_EQ(instance(14)->position[0], 120.0f);
}

TEST_F(p0_layers_effects, EffectKindsKeptAndStoppedByTheirRules) {
    scr_effects_create();
    GameFlagBank bank{};
    GameFlagBank* saved = app_banks.game;
    app_banks.game = &bank;

    // Kinds 1 and 2 follow sprite 141's first colour and stop each other.
    int32_t params[16] = {10, 20, 30, 64};
    mode_sprite_set_params(141, params, 0);
    ScreenEffectRequest q = request(1);
    scr_effect_update(&q);
    scr_effects_frame();
    scr_effects_frame();
    EXPECT_EQ(scr_effect_table.records[1].on, 1) << "kept without requests";
    EXPECT_EQ(std::vector<int>(scr_effect_table.records[1].colour, scr_effect_table.records[1].colour + 4),
              (std::vector<int>{20, 40, 60, 128}));
    q = request(2);
    scr_effect_update(&q);
    EXPECT_EQ(scr_effect_table.records[1].on, 0);
    params[3] = 0;
    mode_sprite_set_params(141, params, 0);
    scr_effects_frame();
    EXPECT_EQ(scr_effect_table.records[2].on, 0) << "sprite 141's alpha 0 stops it";

    // Kind 7 stays while game variable 1 is 0.
    q = request(7);
    scr_effect_update(&q);
    scr_effects_frame();
    scr_effects_frame();
    EXPECT_EQ(scr_effect_table.records[7].on, 1);
    bank.vars[1] = 1;
    scr_effects_frame();
    EXPECT_EQ(scr_effect_table.records[7].on, 0);

    // A cleared record holds kind 0: a request for kind 0 refreshes and never starts.
    q = request(0);
    scr_effect_update(&q);
    EXPECT_EQ(scr_effect_table.records[0].on, 0);

    // Eleven one-shots: the eleventh stops and reuses the first one's instance.
    for (int k = 0; k < 11; k++) {
        q = request(6, (float)k, 0);
        scr_effect_update(&q);
    }
    EXPECT_EQ(scr_effect_table.ring_next, 1);
    EXPECT_EQ(scr_effect_table.ring[0].obj->position[0], 40.0f);
    EXPECT_EQ(scr_effect_table.ring[1].obj->position[0], 4.0f);
    EXPECT_EQ(scr_effect_table.ring[0].obj->definition, def("p0fx06"));
    scr_effect_table.ring[1].obj->timeline.paused = 1;
    scr_effects_frame();
    EXPECT_EQ(scr_effect_table.ring[1].obj->suspended, 1) << "a raised flag A stops a one-shot";
    EXPECT_EQ(scr_effect_table.ring[2].obj->suspended, 0);
    EXPECT_EQ(scr_effect_table.ring[2].obj->enabled, 1);
    app_banks.game = saved;

    // Colour channels: 64 gives 128, 127 gives 254, 128 and above 255.
    const int32_t c[4] = {64, 127, 128, 200};
    scr_effect_set_colour(9, c, 0);
    EXPECT_EQ(std::vector<int>(scr_effect_table.records[9].colour, scr_effect_table.records[9].colour + 4),
              (std::vector<int>{128, 254, 255, 255}));
    EXPECT_EQ(scr_lerp_int(0, 255, 5, 10), 127);
    EXPECT_EQ(scr_lerp_int(3, 255, 0, 0), 255);
}

// The scale goes back to 1 over the request's frames (and the rotation holds over them), where
// storing 0 frames would never apply the target.
TEST_F(p0_layers_effects, ScaleResetRunsOverTheRequestsFrames) {
    scr_effects_create();
    ScreenEffect& r = scr_effect_table.records[4];
    for (float& v : r.scale) v = 2.0f;
    r.rot = 0.5f;
    std::vector<float> scales;
    for (int f = 0; f < 6; f++) {
        ScreenEffectRequest q = request(4, 0, 0, 4);
        scr_effect_update(&q);
        scr_effects_frame();
        scales.push_back(instance(4)->scale[0]);
    }
    EXPECT_EQ(scales, (std::vector<float>{2.0f, 1.75f, 1.5f, 1.25f, 1.0f, 1.0f}));
    EXPECT_EQ(instance(4)->rotation, 0.5f);
    // With frames 0 both apply at once.
    for (float& v : r.scale) v = 3.0f;
    ScreenEffectRequest q = request(4, 0, 0, 0);
    scr_effect_reset_scale(&q);
    EXPECT_EQ(instance(4)->scale[0], 1.0f);
}

TEST_F(p0_layers_effects, StopAllClearsRecordsAndRing) {
    scr_effects_create();
    scr_effects_activate();
    EXPECT_TRUE(scr_effects_active());
    ScreenEffectRequest q = request(12);
    scr_effect_update(&q);
    q = request(9);
    scr_effect_update(&q);
    scr_effects_stop_all();
    EXPECT_EQ(scr_effect_table.records[12].on, 0);
    EXPECT_EQ(scr_effect_table.ring[0].obj->suspended, 1);
    EXPECT_FALSE(scr_effects_active());
    // After the reset every field is 0, scale included, and requests find no instance.
    scr_effects_reset();
    EXPECT_EQ(scr_effect_table.records[5].scale[0], 0.0f);
    q = request(3);
    scr_effect_update(&q);
    EXPECT_EQ(scr_effect_table.records[3].on, 0);
}

