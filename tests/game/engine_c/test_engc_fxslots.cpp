// Engine C's effect slots and one-shot effects on the effect system's own instances, over a small
// effect file registered under the resource id the slots bind to (engc_fx_fixture.h). Expected values are worked out
// by hand from the scale pair (4, 1080 / 272) and the tween rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "game/app/app.h"
#include "game/engine_c/engine_c.h"
#include "game/engine_c/p2_data.h"
#include "game/engine_c/parts/parts.h"
#include "game/util/scaled_draw.h"
#include "tests/game/effects/fx_fixture.h"
#include "tests/game/engine_c/engc_fx_fixture.h"
#include "tests/game/foundation/test_engine_env.h"

ENGINE_TEST_ENV();

namespace {

class engc_fxslots : public ::testing::Test {
  protected:
    void SetUp() override {
        m = fx_test::manager();
        effects = std::make_unique<engc_fx_test::Effects>(m);
        saved[0] = screen_scale_x, saved[1] = screen_scale_y;
        screen_scale_x = 4.0f, screen_scale_y = 1080.0f / 272.0f;
        active_before = m->active_count;
        engc_part_fx_slots_init();
        engc_part_fx_create_all();
    }
    void TearDown() override {
        engc_part_fx_slots_init();
        EXPECT_EQ(m->active_count, active_before) << "every instance goes back to the pool";
        effects.reset();
        screen_scale_x = saved[0], screen_scale_y = saved[1];
    }
    static FxInstance* main_e(int i) { return engc_fx_slots.main_slots[i].instance.obj; }
    static FxInstance* sub_e(int i) { return engc_fx_slots.sub_slots[i].instance.obj; }
    const FxEffectDef* def(const char* name) { return effects->def(name); }

    EffectManager* m = nullptr;
    std::unique_ptr<engc_fx_test::Effects> effects;
    fx_test::Windows windows;
    float saved[2];
    int32_t active_before = 0;
};

uint32_t alpha_byte(const FxInstance* e) { return (uint32_t)std::lround(e->colour[3] * 255.0f); }

TEST_F(engc_fxslots, a_slot_creates_binds_selects_frames_and_releases_its_effect) {
    EXPECT_EQ(m->active_count, active_before + 15) << "three main, six sub and six one-shot instances";
    for (const FxSlot& s : engc_fx_slots.main_slots) {
        EXPECT_EQ(s.group, -1);
        EXPECT_EQ(s.pos[2], 20000.0f);
        EXPECT_EQ(s.scale[0], 1.0f);
        EXPECT_EQ(s.instance.obj->definition, def("fxnone"));
    }
    EXPECT_EQ(engc_fx_slots.sub_slots[3].pos[2], 0.0f);

    engc_part_fx_main_move(0, 10, 20, 29, 0);
    EXPECT_EQ(main_e(0)->position[0], 40.0f);    // trunc(10 * 4)
    EXPECT_EQ(main_e(0)->position[1], 79.0f);    // trunc(79.41)
    EXPECT_FLOAT_EQ(main_e(0)->position[2], 3.0f);
    engc_part_fx_main_play(0, 7, 1);
    FxInstance* e = main_e(0);
    EXPECT_EQ(e->definition, def("fx0007"));
    EXPECT_EQ(e->clip_id, 1u);
    EXPECT_EQ(e->enabled, 1);
    EXPECT_EQ(e->suspended, 0);
    EXPECT_EQ(alpha_byte(e), 0u) << "a reset slot shows nothing";

    // Stepping runs the effect one frame at a time up to its pause, which reads as finished.
    EXPECT_EQ(engc_part_fx_main_state(0), 0);
    for (int k = 0; k < 20; k++) engc_part_fx_main_step_frame(0);
    EXPECT_EQ(e->timeline.frame, 20.0f);
    EXPECT_EQ(engc_part_fx_main_state(0), 8);

    // Playing it again changes nothing; another clip of the group rewinds it.
    engc_part_fx_main_play(0, 7, 1);
    EXPECT_EQ(e->timeline.frame, 20.0f);
    engc_part_fx_main_play(0, 7, 2);
    EXPECT_EQ(e->clip_id, 2u);
    EXPECT_EQ(e->timeline.frame, 0.0f);
    EXPECT_EQ(engc_part_fx_main_state(9), 2) << "a slot outside the bank reads as finished";

    engc_part_fx_main_stop(0);
    EXPECT_EQ(engc_fx_slots.main_slots[0].group, -1);
    EXPECT_EQ(e->clip, nullptr) << "stopped: nothing left to play";
    EXPECT_EQ(e->suspended, 1);
    EXPECT_EQ(main_e(0), e) << "the slot keeps its instance";
}

TEST_F(engc_fxslots, tweens_push_position_colour_and_scale_frame_by_frame) {
    engc_part_fx_set_offset(5, 0);
    engc_part_fx_main_move(1, 0, 0, 9, 0);
    engc_part_fx_main_move(1, 30, 0, 9, 2);
    const uint8_t c[4] = {10, 20, 30, 128};
    engc_part_fx_main_set_colour(1, c, 2);
    engc_part_fx_main_set_scale(1, 200, 50, 2);
    struct Row {
        float x;       // pushed, with the offset of 5 units
        uint32_t a;    // alpha byte pushed
        float sx, sy;
    };
    // Frame 1 shows the start, frame 3 the target: x 0, 15, 30; alpha 0, 64 -> 128, 128 -> 255;
    // scale from 1 to (1.0, 0.5).
    const Row rows[] = {{20, 0, 1.0f, 1.0f}, {80, 128, 1.0f, 0.75f}, {140, 255, 1.0f, 0.5f}, {140, 255, 1.0f, 0.5f}};
    for (const Row& r : rows) {
        engc_part_fx_update();
        SCOPED_TRACE(r.x);
        EXPECT_EQ(main_e(1)->position[0], r.x);
        EXPECT_EQ(alpha_byte(main_e(1)), r.a);
        EXPECT_FLOAT_EQ(main_e(1)->scale[0], r.sx);
        EXPECT_FLOAT_EQ(main_e(1)->scale[1], r.sy);
    }
    EXPECT_EQ(engc_fx_slots.main_slots[1].fade_total, 0);
    EXPECT_EQ(std::lround(main_e(1)->colour[0] * 255.0f), 10);

    // Immediate settings: (100, 100) is (0.5, 1.0); alpha 64 is 128.
    engc_part_fx_main_set_scale(1, 100, 100, 0);
    EXPECT_FLOAT_EQ(main_e(1)->scale[0], 0.5f);
    EXPECT_FLOAT_EQ(main_e(1)->scale[1], 1.0f);
    const uint8_t half[4] = {0, 0, 0, 64};
    engc_part_fx_main_set_colour(1, half, 0);
    EXPECT_EQ(alpha_byte(main_e(1)), 128u);
    engc_part_fx_main_set_scale(3, 300, 300, 0);   // outside the bank: nothing
}

TEST_F(engc_fxslots, fade_out_resets_the_slot_when_it_ends_unless_the_effect_is_played_again) {
    const uint8_t white[4] = {255, 255, 255, 128};
    engc_part_fx_sub_play(2, 7, 2);
    engc_part_fx_sub_set_colour(2, white, 0);
    engc_part_fx_sub_fade_out(2, 2);
    engc_part_fx_update();
    engc_part_fx_update();
    EXPECT_EQ(engc_fx_slots.sub_slots[2].group, 7);
    engc_part_fx_update();   // the target on frame 3: the slot is reset in that step
    EXPECT_EQ(engc_fx_slots.sub_slots[2].group, -1);
    EXPECT_EQ(engc_fx_slots.sub_slots[2].playing, 0);
    EXPECT_EQ(sub_e(2)->clip, nullptr);

    // Played again while fading: it restarts, and the end of the fade no longer stops it.
    engc_part_fx_sub_play(2, 7, 2);
    engc_part_fx_sub_set_colour(2, white, 0);
    engc_part_fx_sub_fade_out(2, 2);
    sub_e(2)->timeline.frame = 5.0f;
    engc_part_fx_sub_play(2, 7, 2);
    EXPECT_EQ(sub_e(2)->timeline.frame, 0.0f);
    for (int k = 0; k < 4; k++) engc_part_fx_update();
    EXPECT_EQ(engc_fx_slots.sub_slots[2].group, 7);
    EXPECT_EQ(alpha_byte(sub_e(2)), 0u) << "the colour tween kept running";

    // Zero frames: transparent at once, and the slot stays.
    engc_part_fx_sub_play(4, 7, 2);
    engc_part_fx_sub_set_colour(4, white, 0);
    engc_part_fx_sub_fade_out(4, 0);
    EXPECT_EQ(alpha_byte(sub_e(4)), 0u);
    for (int k = 0; k < 3; k++) engc_part_fx_update();
    EXPECT_EQ(engc_fx_slots.sub_slots[4].group, 7);
    EXPECT_EQ(engc_fx_slots.sub_slots[4].stop_after_fade, 1);

    // The script side's fade of sub slots 0 and 4.
    engc_part_fx_sub_set_colour(0, white, 0);
    cscr_fade_sub_slots_0_4(3);
    EXPECT_EQ(engc_fx_slots.sub_slots[0].fade_total, 3);
    EXPECT_EQ(engc_fx_slots.sub_slots[4].colour_to[3], 0);
}

TEST_F(engc_fxslots, the_partner_pair_plays_and_stops_on_the_last_slot_of_the_bank) {
    engc_part_fx_main_play(0, 1130, 20);
    EXPECT_EQ(engc_fx_slots.main_slots[2].group, 1130);
    EXPECT_EQ(engc_fx_slots.main_slots[2].effect_id, 21);
    EXPECT_EQ(main_e(2)->clip_id, 21u);
    engc_part_fx_main_stop(0);
    EXPECT_EQ(engc_fx_slots.main_slots[0].group, -1);
    EXPECT_EQ(engc_fx_slots.main_slots[2].group, -1);

    engc_part_fx_sub_play(1, 1130, 20);
    EXPECT_EQ(engc_fx_slots.sub_slots[5].effect_id, 21);
    engc_part_fx_set_freeze(true);
    EXPECT_TRUE(c_is_ready());
    engc_part_fx_stop_all();
    EXPECT_FALSE(c_is_ready());
    EXPECT_EQ(engc_fx_slots.sub_slots[1].group, -1);
    EXPECT_EQ(engc_fx_slots.sub_slots[5].group, -1);
}

TEST_F(engc_fxslots, one_shot_effects_take_the_handles_in_turn_and_end_by_themselves) {
    FxInstance* first = engc_fx_slots.oneshot[0].obj;
    const uint8_t c[4] = {1, 2, 3, 127};
    engc_part_fx_spawn(7, 1, 10, 10, 0, c, 100, 200, 0, 0);
    EXPECT_EQ(first->definition, def("fx0007"));
    EXPECT_EQ(first->enabled, 1);
    EXPECT_FLOAT_EQ(first->position[2], 0.1f);
    EXPECT_EQ(alpha_byte(first), 254u);
    EXPECT_FLOAT_EQ(first->scale[1], 2.0f);
    for (int k = 1; k < 6; k++) engc_part_fx_spawn(1130, 20, 0, 0, 99, c, 100, 100, 0, 0);
    EXPECT_EQ(engc_fx_slots.next_oneshot, 0);
    EXPECT_FLOAT_EQ(engc_fx_slots.oneshot[5].obj->position[2], 10.0f);

    // The clip pauses at frame 20: the frame after, the one-shot is stopped.
    for (int k = 0; k < 20; k++) fx_instance_prepare_frame(first, 1.0f / 60.0f);
    EXPECT_TRUE(first->timeline.paused);
    engc_part_fx_update();
    EXPECT_EQ(first->clip, nullptr);
    EXPECT_EQ(first->suspended, 1);
    EXPECT_EQ(engc_fx_slots.oneshot[0].obj, first) << "the handle keeps its instance";

    // The seventh spawn cuts the first handle's effect off and restarts it with the new one; the
    // turn keeps counting across a stop of everything.
    engc_part_fx_spawn(1130, 21, 0, 0, 0, c, 100, 100, 0, 0);
    EXPECT_EQ(first->definition, def("fx1130"));
    EXPECT_EQ(first->clip_id, 21u);
    EXPECT_EQ(first->enabled, 1);
    engc_part_fx_stop_all();
    EXPECT_EQ(first->clip, nullptr);
    EXPECT_EQ(engc_fx_slots.next_oneshot, 1);
}

}  // namespace
