// The game's controller questions on hand-set pad records: logical buttons through their masks,
// the program-1 answer, the connection screen after 180 frames without a controller, and the
// stick-as-direction repeat with its push, dead zone and timing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "game/app/app.h"
#include "game/foundation/app_flags.h"
#include "game/foundation/game_data.h"
#include "game/pad/gutil_pad.h"
#include "game/util/frame_timer.h"
#include "tests/game/foundation/test_engine_env.h"
#include "tests/game/pad/pad_double.h"

ENGINE_TEST_ENV();

namespace {

using pad_test::Controllers;

// Logical button 0 is bits 0 and 1 together, button 15 has no bits, the rest bit n + 2.
PadData test_data() {
    PadData d = {};
    d.logical_masks[0] = 0x3;
    for (int i = 1; i < 15; i++) d.logical_masks[i] = 1ull << (i + 2);
    d.logical_masks[15] = 0;
    d.handheld_id = 32;
    d.full_id = 0;
    d.accepted_styles[0] = 1;
    d.accepted_styles[1] = 2;
    d.accepted_styles[2] = 4;
    return d;
}

class gutil_pad : public ::testing::Test {
  protected:
    PadData data = test_data();
    GameData game = engine_test::kData;
    Controllers c;
    pad_test::Installed installed{c};

    void SetUp() override {
        game.pad = &data;
        game_data_install(&game);
        for (PadRecord& p : gsys_pad_records) {
            p.held = p.pressed = p.released = p.repeat = 0;
            memset(p.sticks, 0, sizeof p.sticks);
        }
        for (StickRepeat& r : gutil_stick_repeat) r = {};
        gutil_no_controller_frames = 0;
        app_game_selector.running = 0;
        gutil_frame_timer_instance()->delta = 1.0f / 64.0f;
    }
    void TearDown() override { game_data_install(&engine_test::kData); }
    PadRecord& pad(int i) { return gsys_pad_records[i]; }
};

TEST_F(gutil_pad, button_queries_read_the_masks) {
    struct Case {
        uint64_t held, pressed, repeat;
        int32_t button;
        int32_t state, state_rep;
        bool pressed_q, held_q, pressed_or_repeat;
    } cases[] = {
        {0x3, 0x3, 0x3, 0, 2, 2, true, true, true},     // both bits pressed
        {0x3, 0x1, 0x1, 0, 1, 1, false, true, true},    // one bit: held, and a repeat pulse
        {0x1, 0x0, 0x0, 0, 1, 0, false, true, false},   // held only: no repeat
        {0x0, 0x0, 0x0, 0, 0, 0, false, false, false}, {0x8, 0x8, 0x8, 1, 2, 2, true, true, true},
        {0x0, 0x0, 0x8, 1, 0, 1, false, false, true},   // a repeat pulse alone
        {0x0, 0x0, 0x0, 15, 2, 2, true, false, true},   // an empty mask counts as pressed
    };
    for (auto& k : cases) {
        pad(0).held = k.held;
        pad(0).pressed = k.pressed;
        pad(0).repeat = k.repeat;
        const int32_t b = k.button;
        EXPECT_EQ(gutil_pad_button_state(b), k.state) << b << " " << k.held;
        EXPECT_EQ(gutil_pad_button_state_rep(b, 0), k.state_rep) << b << " " << k.held;
        EXPECT_EQ(gutil_pad_pressed(b), k.pressed_q);
        EXPECT_EQ(gutil_pad_pressed_b(b), k.pressed_q);
        EXPECT_EQ(gutil_pad_held(b, 0), k.held_q);
        EXPECT_EQ(gutil_pad_pressed_or_repeat(b), k.pressed_or_repeat) << b << " " << k.held;
    }
    // Program 1 answers through the repeat word.
    app_game_selector.running = 1;
    pad(0).held = 0x1;
    pad(0).pressed = pad(0).repeat = 0;
    EXPECT_EQ(gutil_pad_button_state(0), 0);
    pad(0).repeat = 0x1;
    EXPECT_EQ(gutil_pad_button_state(0), 1);
    // Another pad's record.
    pad(3).held = 0x10;
    EXPECT_TRUE(gutil_pad_held(2, 3));
    EXPECT_FALSE(gutil_pad_held(2, 0));
}

// The built-in table on the console's record bits: A 0, B 1, the D-pad left, up, right, down 12 to
// 15. The left stick's 16 to 19 are in no mask but answer for the D-pad's button of their direction.
TEST_F(gutil_pad, the_built_in_masks_follow_the_consoles_buttons) {
    game.pad = nullptr;
    game_data_install(&game);
    struct Case {
        const char* what;
        uint64_t bit;
        std::vector<int32_t> buttons;   // of 5 confirm, 6 back, 12 up, 13 right, 14 down, 15 left, 16, 17
    } cases[] = {
        {"A", 1ull << 0, {5, 16}},         {"B", 1ull << 1, {6, 17}},
        {"D-pad up", 1ull << 13, {12}},    {"left stick up", 1ull << 17, {12}},
        {"D-pad down", 1ull << 15, {14}},  {"left stick down", 1ull << 19, {14}},
        {"D-pad right", 1ull << 14, {13}}, {"left stick right", 1ull << 18, {13}},
        {"D-pad left", 1ull << 12, {15}},  {"left stick left", 1ull << 16, {15}},
        {"right stick up", 1ull << 21, {}}, {"X", 1ull << 2, {}},
        {"right stick click", 1ull << 5, {}},
    };
    for (const Case& k : cases) {
        pad(0).held = pad(0).pressed = pad(0).repeat = k.bit;
        for (int32_t b : {5, 6, 12, 13, 14, 15, 16, 17}) {
            const bool on = std::find(k.buttons.begin(), k.buttons.end(), b) != k.buttons.end();
            EXPECT_EQ(gutil_pad_button_state_rep(b, 0) != 0, on) << k.what << ", logical button " << b;
        }
    }
    // A press of A alone confirms, a press of the D-pad's down alone is down.
    pad(0).held = pad(0).pressed = pad(0).repeat = 1ull << 0;
    EXPECT_TRUE(gutil_pad_pressed(5));
    EXPECT_FALSE(gutil_pad_pressed(6));
    pad(0).pressed = pad(0).repeat = 0;
    EXPECT_EQ(gutil_pad_button_state(5), 1) << "held";
    pad(0).held = 1ull << 13;
    EXPECT_EQ(gutil_pad_button_state(12), 1);
    pad(0).held = pad(0).pressed = 1ull << 15;
    EXPECT_TRUE(gutil_pad_pressed_b(14));
    EXPECT_FALSE(gutil_pad_pressed_b(12));
}

// A one-bit D-pad mask also asks the left stick's bit of its direction, each on its own, and the
// larger answer wins; the _own forms ask the mask's bit alone. Button 12 is up: D-pad bit 13, stick
// bit 17. Each source is pressed (held, pressed and repeat), held alone or held with a repeat pulse.
TEST_F(gutil_pad, a_d_pad_button_answers_to_the_stick_of_its_direction) {
    game.pad = nullptr;
    game_data_install(&game);
    constexpr uint64_t kDpad = 1ull << 13, kStick = 1ull << 17;
    enum Phase { kNone, kPress, kHeld, kRepeat };
    struct Answer {
        int32_t state, state_rep;
        bool pressed, held, pressed_or_repeat;
    };
    // Worked out from the queries' rules for one bit in each phase.
    const Answer by_phase[4] = {
        {0, 0, false, false, false},   // none
        {2, 2, true, true, true},      // press
        {1, 0, false, true, false},    // held
        {1, 1, false, true, true},     // repeat
    };
    struct Case {
        const char* what;
        Phase dpad, stick;
    } cases[] = {
        {"none", kNone, kNone},
        {"D-pad press", kPress, kNone},         {"D-pad held", kHeld, kNone},         {"D-pad repeat", kRepeat, kNone},
        {"stick press", kNone, kPress},         {"stick held", kNone, kHeld},         {"stick repeat", kNone, kRepeat},
        {"both pressed", kPress, kPress},       {"both held", kHeld, kHeld},          {"both repeat", kRepeat, kRepeat},
        {"D-pad held, stick pressed", kHeld, kPress}, {"D-pad pressed, stick held", kPress, kHeld},
        {"D-pad held, stick repeat", kHeld, kRepeat},
    };
    auto put = [&](Phase p, uint64_t bit) {
        if (p != kNone) pad(0).held |= bit;
        if (p == kPress) pad(0).pressed |= bit;
        if (p == kPress || p == kRepeat) pad(0).repeat |= bit;
    };
    auto larger = [&](Phase a, Phase b) {
        const Answer x = by_phase[a], y = by_phase[b];
        return Answer{std::max(x.state, y.state), std::max(x.state_rep, y.state_rep), x.pressed || y.pressed,
                      x.held || y.held, x.pressed_or_repeat || y.pressed_or_repeat};
    };
    for (const Case& k : cases) {
        pad(0).held = pad(0).pressed = pad(0).repeat = 0;
        put(k.dpad, kDpad);
        put(k.stick, kStick);
        const Answer want = larger(k.dpad, k.stick), own = by_phase[k.dpad];
        EXPECT_EQ(gutil_pad_button_state(12), want.state) << k.what;
        EXPECT_EQ(gutil_pad_button_state_rep(12, 0), want.state_rep) << k.what;
        EXPECT_EQ(gutil_pad_pressed(12), want.pressed) << k.what;
        EXPECT_EQ(gutil_pad_pressed_b(12), want.pressed) << k.what;
        EXPECT_EQ(gutil_pad_held(12, 0), want.held) << k.what;
        EXPECT_EQ(gutil_pad_pressed_or_repeat(12), want.pressed_or_repeat) << k.what;
        EXPECT_EQ(gutil_pad_button_state_rep_own(12, 0), own.state_rep) << k.what;
        EXPECT_EQ(gutil_pad_pressed_own(12), own.pressed) << k.what;
        EXPECT_EQ(gutil_pad_held_own(12, 0), own.held) << k.what;
        EXPECT_EQ(gutil_pad_pressed_or_repeat_own(12), own.pressed_or_repeat) << k.what;
        // Program 1's state is the repeat form.
        app_game_selector.running = 1;
        EXPECT_EQ(gutil_pad_button_state(12), want.state_rep) << k.what << ", program 1";
        app_game_selector.running = 0;
        // Down does not answer to up.
        EXPECT_EQ(gutil_pad_button_state(14), 0) << k.what;
    }
}

// A mask of more bits keeps its every-bit meaning, also when one of them is a D-pad bit: a chord of
// the D-pad's up and the stick's up, and one of A and the D-pad's up.
TEST_F(gutil_pad, a_chord_mask_still_needs_every_bit) {
    data.logical_masks[3] = (1ull << 13) | (1ull << 17);
    data.logical_masks[4] = (1ull << 0) | (1ull << 13);
    struct Case {
        int32_t button;
        uint64_t bits;
        int32_t state;
        bool pressed;
    } cases[] = {
        {3, 1ull << 13, 1, false}, {3, 1ull << 17, 1, false}, {3, (1ull << 13) | (1ull << 17), 2, true},
        {4, 1ull << 0, 1, false},  {4, 1ull << 17, 0, false}, {4, (1ull << 0) | (1ull << 17), 1, false},
        {4, (1ull << 0) | (1ull << 13), 2, true},
    };
    for (const Case& k : cases) {
        pad(0).held = pad(0).pressed = pad(0).repeat = k.bits;
        EXPECT_EQ(gutil_pad_button_state(k.button), k.state) << k.button << " " << k.bits;
        EXPECT_EQ(gutil_pad_pressed(k.button), k.pressed) << k.button << " " << k.bits;
        EXPECT_EQ(gutil_pad_button_state_rep(k.button, 0), k.state) << k.button << " " << k.bits;
    }
}

TEST_F(gutil_pad, any_button_asks_the_sixteen) {
    data.logical_masks[15] = 1ull << 40;   // every button has bits now
    pad(0).held = 1ull << 50;              // not a logical button's
    EXPECT_FALSE(gutil_pad_any_button());
    for (int b : {0, 7, 11, 15}) {
        pad(0).held = data.logical_masks[b];
        EXPECT_TRUE(gutil_pad_any_button()) << b;
    }
}

TEST_F(gutil_pad, sticks_read_pad_0s_entries) {
    pad(0).sticks[0].x = -5;
    pad(0).sticks[0].y = 7;
    pad(0).sticks[1].x = -128;
    pad(0).sticks[1].y = 127;
    EXPECT_EQ(gutil_pad_stick_x(), -5);
    EXPECT_EQ(gutil_pad_stick_y(), 7);
    EXPECT_EQ(gutil_pad_stick1_x(), -128);
    EXPECT_EQ(gutil_pad_stick1_y(), 127);
}

TEST_F(gutil_pad, the_connection_screen_after_180_frames_alone) {
    for (int f = 1; f <= 179; f++) gutil_pad_update();
    EXPECT_TRUE(c.connect_screens.empty());
    gutil_pad_update();
    ASSERT_EQ(c.connect_screens.size(), 1u);
    EXPECT_EQ(c.connect_screens[0][5], 1);
    EXPECT_EQ(c.connect_screens[0][1], 4) << "the platform's defaults stay";
    EXPECT_NE(std::find(c.calls.begin(), c.calls.end(), "pad_mode 1"), c.calls.end());
    EXPECT_NE(std::find(c.calls.begin(), c.calls.end(), "styles 7"), c.calls.end());
    EXPECT_EQ(gutil_no_controller_frames, 0);
    // A controller on one frame starts the count again.
    for (int f = 1; f <= 100; f++) gutil_pad_update();
    c.styles[0] = 4;   // a dual controller counts
    gutil_pad_update();
    EXPECT_EQ(gutil_no_controller_frames, 0);
    c.styles.clear();
    for (int f = 1; f <= 179; f++) gutil_pad_update();
    EXPECT_EQ(c.connect_screens.size(), 1u);
    // Style sets that are no accepted controller: the handheld id in full style, id 0 handheld.
    c.styles[32] = 1;
    c.styles[0] = 2;
    EXPECT_TRUE(gutil_pad_none_connected());
    c.styles[32] = 2;
    EXPECT_FALSE(gutil_pad_none_connected());
}

TEST_F(gutil_pad, stick_repeat_timing) {
    // Frames of 1/64 s: the first repeat once 15/64 s >= 0.2333 s, then every 4 frames (4/64 >= 0.05).
    c.styles[0] = 1;
    std::vector<int32_t> states;
    pad(0).sticks[0].x = 100;
    for (int f = 0; f < 23; f++) {
        gutil_pad_update();
        states.push_back(gutil_stick_repeat[0].state);
        EXPECT_EQ(gutil_stick_repeat[1].state, 0);
    }
    const std::vector<int32_t> want = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 2};
    EXPECT_EQ(states, want);
    // Across to the other side without the dead zone: no new push.
    pad(0).sticks[0].x = -100;
    gutil_pad_update();
    EXPECT_NE(gutil_stick_repeat[0].state, 1);
    // The frame step's pad update is this one: back to rest, then a push.
    pad(0).sticks[0].x = 0;
    app_default_ops()->pad_update(false);
    pad(0).sticks[0].x = 100;
    app_default_ops()->pad_update(false);
    EXPECT_EQ(gutil_stick_repeat[0].state, 1);
}

TEST_F(gutil_pad, stick_push_threshold_and_dead_zone) {
    struct Step {
        int16_t value;
        int32_t state, kept_value;
        float delay;
    } steps[] = {
        {79, 0, 0, 0.0f},           // no push, value cleared
        {80, 1, 80, 0.23333333f},   // pushed
        {79, 0, 0, 0.0f},           // back in the dead zone: all cleared
        {-80, 1, -80, 0.23333333f},
    };
    for (auto& s : steps) {
        pad(0).sticks[1].y = s.value;
        gutil_pad_update();
        const StickRepeat& r = gutil_stick_repeat[3];
        EXPECT_EQ(r.state, s.state) << s.value;
        EXPECT_EQ(r.value, s.kept_value) << s.value;
        EXPECT_FLOAT_EQ(r.delay, s.delay) << s.value;
        if (s.state == 0) {
            EXPECT_EQ(r.timer, 0.0f);
        }
    }
}

TEST(gutil_pad_bits, one_word_sets) {
    uint32_t a = 0x5, b = 0x12;
    EXPECT_TRUE(gutil_bits_test(&a, 0, 0x4));
    EXPECT_FALSE(gutil_bits_test(&a, 0, 0x2));
    EXPECT_EQ(gutil_bits_or(&a, &b), 0x17u);
    EXPECT_EQ(a, 0x5u);
    EXPECT_EQ(gutil_bits_or_assign(&a, &b), &a);
    EXPECT_EQ(a, 0x17u);
    uint32_t dst[3] = {1, 2, 4}, src[3] = {8, 8, 8};
    gutil_words_or(dst, src, 2);
    EXPECT_EQ(dst[0], 9u);
    EXPECT_EQ(dst[1], 10u);
    EXPECT_EQ(dst[2], 4u);
}

}  // namespace
