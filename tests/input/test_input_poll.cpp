// The merged poll: gamepad, keys, mouse and script through the bindings, the stick merge, the walk
// key, the mouse stick, the chords and the gates.
#include <gtest/gtest.h>

#include <string>

#include "runtime/input/input.h"
#include "tests/common/test_util.h"
#include "tests/input/input_test_util.h"

namespace {

// Holds fake keys, a virtual gamepad, mouse motion and a script, then checks the buttons and stick
// values that poll() merges from them. Key state, gates, capture and chords carry over from one
// poll to the next inside a test. A release or a new press counts only once a poll has seen it, so
// some polls stand alone just to let the input code notice a change. Mouse tests also step a test
// clock and a frame counter by hand.
class input_poll : public ::testing::Test {
  protected:
    // googletest builds a new fixture object for each test, so this is constructed before the body
    // runs and destroyed after it.
    InputFresh fresh;
};

TEST_F(input_poll, nothing_held_and_no_pad_is_neutral) {
    Poll p = poll();
    EXPECT_EQ(p.buttons, 0u);
    EXPECT_EQ(p.lx, 0);
    EXPECT_EQ(p.ly, 0);
    EXPECT_EQ(p.rx, 0);
    EXPECT_EQ(p.ry, 0);
    EXPECT_EQ(input_state(), INPUT_PAD);
}

TEST_F(input_poll, keys_press_buttons_and_sticks_through_the_bindings) {
    // A diagonal keeps the length of full tilt: 32767 / sqrt(2) = 23169.8, rounded to 23170, still
    // far enough on both axes to set both direction bits. Opposite keys cancel to zero and set
    // none. KEY_LEFT sets B_LEFT without moving the stick.
    struct Case {
        std::initializer_list<int> keys;
        uint64_t buttons;
        int32_t lx, ly;
    } cases[] = {
        {{KEY_W}, bit(B_SL_UP), 0, 32767},
        {{KEY_W, KEY_A}, bit(B_SL_LEFT) | bit(B_SL_UP), -23170, 23170},
        {{KEY_W, KEY_A, KEY_S, KEY_D}, 0, 0, 0},
        {{KEY_X, KEY_TAB, KEY_M, KEY_LCTRL, KEY_3}, 18960, 0, 0},
        {{KEY_LEFT}, bit(B_LEFT), 0, 0},
    };
    for (const Case& c : cases) {
        // hold() replaces the whole set of held keys, so nothing carries over from the case
        // before.
        TestKeys::hold(c.keys);
        Poll p = poll();
        EXPECT_EQ(p.buttons, c.buttons) << "case with " << c.keys.size() << " keys";
        EXPECT_EQ(p.lx, c.lx);
        EXPECT_EQ(p.ly, c.ly);
        EXPECT_EQ(p.rx, 0);
        EXPECT_EQ(p.ry, 0);
    }
}

TEST_F(input_poll, a_bound_key_follows_the_settings_at_the_next_poll) {
    TestKeys::hold({KEY_I});
    EXPECT_EQ(poll().buttons, 0u);
    // The key is already down when the binding changes; no new press is needed for it to count.
    cfg_set("QUIL_BIND_Y", "key:i");
    EXPECT_EQ(poll().buttons, bit(B_Y));
}

TEST_F(input_poll, the_walk_key_scales_the_keyboard_sticks_only) {
    cfg_set("QUIL_WALK_KEY", "LAlt");
    TestKeys::hold({KEY_W});
    // The message is expected from a poll with the walk key named but not held, so this first poll
    // has to run inside the capture.
    std::string log = capture_stderr([] { EXPECT_EQ(poll().ly, 32767); });
    EXPECT_NE(log.find("input: walk key lalt, keyboard sticks at 51% of their tilt (mouse and gamepad unchanged)"),
              std::string::npos)
        << log;
    TestKeys::hold({KEY_W, KEY_LALT});
    Poll p = poll();
    // 32767 * 0.51 = 16711.17, just above 16384, so the up direction bit is still set.
    EXPECT_EQ(p.ly, 16711) << "32767 * 0.51 truncated";
    EXPECT_EQ(p.buttons, bit(B_SL_UP));
    cfg_set("QUIL_WALK_SCALE", "0.5");
    p = poll();
    // 32767 * 0.5 = 16383.5, truncated to 16383.
    EXPECT_EQ(p.ly, 16383);
    EXPECT_EQ(p.buttons, 0u) << "16383 is within the direction threshold";
    cfg_set("QUIL_WALK_SCALE", "0.95");
    EXPECT_EQ(poll().ly, 16711) << "out of range: the default scale";
    // The setting changes inside the capture too. W and LAlt are both still held, so full tilt
    // here shows that an unknown name leaves no walk key at all, not the previous one.
    log = capture_stderr([] {
        cfg_set("QUIL_WALK_KEY", "hyper");
        EXPECT_EQ(poll().ly, 32767);
    });
    EXPECT_NE(log.find("input: walk_key: unknown key 'hyper', the keyboard sticks keep their full tilt"),
              std::string::npos)
        << log;
}

TEST_F(input_poll, stick_directions_need_more_than_half_tilt) {
    // The comparison is strict and works per axis: 16384 sets nothing, 16385 sets the bit, and a
    // diagonal sets two. Positive y is up on both sticks.
    struct Case {
        int32_t lx, ly, rx, ry;
        uint64_t bits;
    } cases[] = {
        {16384, 16384, -16384, -16384, 0},
        {16385, 0, 0, 0, bit(B_SL_RIGHT)},
        {-16385, 16385, 0, 0, bit(B_SL_LEFT) | bit(B_SL_UP)},
        {0, -16385, -16385, 0, bit(B_SL_DOWN) | bit(B_SR_LEFT)},
        {0, 0, 16385, 16385, bit(B_SR_RIGHT) | bit(B_SR_UP)},
        {0, 0, 0, -32767, bit(B_SR_DOWN)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(input_stick_bits(c.lx, c.ly, c.rx, c.ry), c.bits) << c.lx << " " << c.ly << " " << c.rx << " " << c.ry;
}

TEST_F(input_poll, the_longer_stick_wins_and_the_pad_keeps_a_tie) {
    VirtualPad pad;
    pad.axis(0, 20000);
    TestKeys::hold({KEY_W});
    Poll p = poll();
    // The sticks are compared by length and the winner is taken whole: the pad's x does not
    // survive next to the keyboard's y.
    EXPECT_EQ(p.lx, 0) << "the keyboard's full tilt is longer";
    EXPECT_EQ(p.ly, 32767);
    // The raw minimum -32768 comes out as -32767, which gives the pad exactly the keyboard's
    // length and makes this a tie.
    pad.axis(0, -32768);
    p = poll();
    EXPECT_EQ(p.lx, -32767) << "equal length: the pad's value stays";
    EXPECT_EQ(p.ly, 0);
    // W is still held, but the up bit is missing because the direction bits follow the merged
    // stick, not the keys.
    EXPECT_EQ(p.buttons, bit(B_SL_LEFT));
}

TEST_F(input_poll, pad_keys_mouse_and_script_merge) {
    TempDir dir;
    cfg_set("QUIL_INPUT_SCRIPT", dir.write("s.txt", std::string("0 X 100\n0 LSTICK 123 -456 100\n")).c_str());
    VirtualPad pad;
    pad.button(SDL_CONTROLLER_BUTTON_A, true);   // south: A on an Xbox pad
    TestKeys::hold({KEY_Q, KEY_MOUSE_R});
    ikb_test_capture(1);
    mouse_motion(30, 0);
    Poll p = poll();
    // A from the pad, L from the key, X from the script, ZL from the right mouse button only once
    // it is pressed again while captured.
    EXPECT_EQ(p.buttons & 0xffff, bit(B_A) | bit(B_L) | bit(B_X));
    EXPECT_EQ(p.lx, 123) << "a script stick replaces the merged one";
    EXPECT_EQ(p.ly, -456);
    // Full deflection is 50 counts in 1/60 s, or 3000 per second. 30 counts in 4 ms are 7500 per
    // second, 2.5 times that, so the stick is clamped.
    EXPECT_EQ(p.rx, 32767) << "the mouse's first sample counts over 4 ms: past full deflection";
    TestKeys::hold({KEY_Q});
    // This poll sees the right button up. Without it the button would go from held to held and
    // still count as the press from before the capture.
    poll();
    TestKeys::hold({KEY_Q, KEY_MOUSE_R});
    EXPECT_EQ(poll().buttons & 0xffff, bit(B_A) | bit(B_L) | bit(B_X) | bit(B_ZL));
}

TEST_F(input_poll, mouse_buttons_count_only_while_captured_and_not_the_capturing_click) {
    TestKeys::hold({KEY_MOUSE_L});
    EXPECT_EQ(poll().buttons, 0u) << "released cursor";
    ikb_test_capture(1);
    EXPECT_EQ(poll().buttons, 0u) << "the click that captured the cursor";
    TestKeys::hold({});
    // The release has to be polled before the next press can count.
    EXPECT_EQ(poll().buttons, 0u);
    TestKeys::hold({KEY_MOUSE_L});
    EXPECT_EQ(poll().buttons, bit(B_A));
}

TEST_F(input_poll, the_mouse_drives_the_right_stick_once_per_presented_frame) {
    ikb_test_capture(1);
    auto move = mouse_motion;
    poll();   // the first sample, at rest
    // 30 counts right in 1/60 s at sensitivity 1: 30 * 32767 / 50.
    move(30, 0);
    TestClock::advance_ms(1000.0 / 60);
    // Time and frames move separately. The mouse stick is recomputed only when the frame count has
    // changed, so advancing the clock alone would leave it as it was.
    TestClock::frames++;
    Poll p = poll();
    EXPECT_EQ(p.rx, 19660);
    EXPECT_EQ(p.ry, 0);
    EXPECT_FLOAT_EQ(input_camera_boost(), 1.0f);
    // No new frame: the value is held, and motion waits for the next frame.
    move(500, 0);
    TestClock::advance_ms(50);
    EXPECT_EQ(poll().rx, 19660);
    // 50 + 60 = 110 ms since the last frame, past the 0.1 s limit; at 50 ms the value was still
    // held.
    TestClock::advance_ms(60);
    EXPECT_EQ(poll().rx, 0) << "no frame for more than 0.1 s";
    // The waiting motion counts over the 0.1 s cap: 500 * 32767 / 300 = 54612, 1.67 times full.
    TestClock::frames++;
    p = poll();
    EXPECT_EQ(p.rx, 32767);
    // The stick itself stops at 32767, and the part beyond it is reported as the boost factor.
    EXPECT_NEAR(input_camera_boost(), 500.0 / 300, 1e-4);
    // Up is positive.
    move(0, -10);
    TestClock::advance_ms(1000.0 / 60);
    TestClock::frames++;
    p = poll();
    EXPECT_EQ(p.rx, 0);
    EXPECT_EQ(p.ry, 6553) << "10 * 32767 / 50 rounded";
    // Released: the stick and the boost drop, motion is thrown away.
    ikb_test_capture(0);
    move(30, 0);
    // No frame was presented since the release, so the drop does not wait for one.
    p = poll();
    EXPECT_EQ(p.ry, 0);
    EXPECT_FLOAT_EQ(input_camera_boost(), 1.0f);
}

TEST_F(input_poll, mouse_sensitivity_zero_turns_the_mouse_stick_and_capture_off) {
    cfg_set("QUIL_MOUSE_SENS", "0");
    EXPECT_EQ(input_cursor_allowed(), 0);
    // Capture is forced on although it is not allowed, so the zero below comes from the
    // sensitivity and not from a free cursor. 300 counts in 16 ms would otherwise be far past full
    // deflection.
    ikb_test_capture(1);
    poll();
    mouse_motion(300, 0);
    TestClock::advance_ms(16);
    TestClock::frames++;
    EXPECT_EQ(poll().rx, 0);
    cfg_set("QUIL_MOUSE_SENS", "2");
    EXPECT_FLOAT_EQ(mouse_sens_get(), 2.0f);
    EXPECT_EQ(input_cursor_allowed(), 1);
    // Too high a sensitivity is clamped to 10, unlike the walk scale, which falls back to its
    // default.
    cfg_set("QUIL_MOUSE_SENS", "25");
    EXPECT_FLOAT_EQ(mouse_sens_get(), 10.0f);
}

TEST_F(input_poll, keys_are_not_read_with_the_window_in_the_background) {
    // The other tests leave this setting alone and have their held keys read; with it at 0 the
    // same kind of hold yields neither buttons nor sticks.
    cfg_set("QUIL_INPUT_FORCE", "0");
    TestKeys::hold({KEY_SPACE, KEY_W});
    Poll p = poll();
    EXPECT_EQ(p.buttons, 0u);
    EXPECT_EQ(p.ly, 0);
}

TEST_F(input_poll, the_block_gate_holds_until_everything_is_released) {
    TestKeys::hold({KEY_SPACE});
    EXPECT_EQ(poll().buttons, bit(B_A));
    input_block(1);
    EXPECT_EQ(poll().buttons, 0u);
    EXPECT_EQ(poll_ui().buttons, bit(B_A)) << "the text entry reads past its own gate";
    input_block(0);
    EXPECT_EQ(poll().buttons, 0u) << "releasing: A is still held";
    EXPECT_EQ(poll().buttons, 0u);
    TestKeys::hold({});
    // This neutral poll opens the gate. Going straight to the next hold would look like the same A
    // held on.
    EXPECT_EQ(poll().buttons, 0u);
    TestKeys::hold({KEY_SPACE});
    EXPECT_EQ(poll().buttons, bit(B_A)) << "the next press reaches the game";
}

TEST_F(input_poll, both_gates_must_see_neutral_input) {
    TestKeys::hold({KEY_SPACE});
    // With no poll between the two calls, the menu gate is left waiting for a release when the
    // block starts.
    input_menu(1);
    input_menu(0);   // releasing
    input_block(1);
    EXPECT_EQ(poll().buttons, 0u);
    TestKeys::hold({});
    poll();   // the menu gate opens, the block stays
    TestKeys::hold({KEY_SPACE});
    EXPECT_EQ(poll().buttons, 0u);
    // The neutral poll above came while the block was still on, so it does not count for the
    // block, which now needs one of its own.
    input_block(0);
    EXPECT_EQ(poll().buttons, 0u) << "the block releases only on neutral input";
    TestKeys::hold({});
    poll();
    TestKeys::hold({KEY_SPACE});
    EXPECT_EQ(poll().buttons, bit(B_A));
}

TEST_F(input_poll, a_releasing_gate_does_not_keep_the_cursor_free) {
    input_block(1);
    EXPECT_EQ(input_cursor_allowed(), 0);
    // No poll follows, so the gate is still waiting for neutral input when the cursor is asked
    // about.
    input_block(0);
    EXPECT_EQ(input_cursor_allowed(), 1);
}

TEST_F(input_poll, plus_with_minus_toggles_the_menu_which_then_holds_the_pad) {
    cfg_set("QUIL_BIND_PLUS", "key:p");
    TestKeys::hold({KEY_M});
    EXPECT_EQ(poll().buttons, bit(B_MINUS)) << "Minus alone passes";
    std::string log = capture_stderr([] {
        // Completing the chord hides the whole pad at once, including the A from Space, which is
        // not part of it.
        TestKeys::hold({KEY_M, KEY_P, KEY_SPACE});
        EXPECT_EQ(poll().buttons, 0u);
    });
    EXPECT_EQ(count_of(log, "menu: open"), 1) << log;
    EXPECT_EQ(menu_is_open(), 1);
    TestKeys::hold({KEY_SPACE, KEY_W});
    // Unlike the block gate, an open menu also hides input from poll_ui().
    EXPECT_EQ(poll_ui().buttons, 0u) << "neutral while the menu is open";
    EXPECT_EQ(poll_ui().ly, 0);
    TestKeys::hold({});
    // Both chord keys must be seen up here, or the next hold would not count as a new chord.
    poll();
    log = capture_stderr([] {
        TestKeys::hold({KEY_P, KEY_M});
        poll();
        poll();
    });
    EXPECT_EQ(count_of(log, "menu: closed"), 1) << "one toggle per hold: " << log;
    EXPECT_EQ(menu_is_open(), 0);
    TestKeys::hold({KEY_M});
    EXPECT_EQ(poll().buttons, 0u) << "Minus held on after the chord stays hidden";
    TestKeys::hold({});
    EXPECT_EQ(poll().buttons, 0u) << "the menu gate releases on neutral input";
    TestKeys::hold({KEY_M});
    EXPECT_EQ(poll().buttons, bit(B_MINUS));
}

TEST_F(input_poll, both_stick_clicks_cycle_the_performance_overlay) {
    // These two keys are the stick clicks. Each new press of the pair moves one step: fps, full,
    // off.
    TestKeys::hold({KEY_LCTRL, KEY_C});
    EXPECT_EQ(poll().buttons, 0u);
    EXPECT_STREQ(cfg_get("QUIL_PERF_OVERLAY"), "fps");
    EXPECT_EQ(poll().buttons, 0u) << "held: no second step";
    EXPECT_STREQ(cfg_get("QUIL_PERF_OVERLAY"), "fps");
    TestKeys::hold({});
    poll();
    TestKeys::hold({KEY_LCTRL, KEY_C});
    poll();
    EXPECT_STREQ(cfg_get("QUIL_PERF_OVERLAY"), "full");
    TestKeys::hold({KEY_C});
    // One click left over from the chord is still hidden.
    EXPECT_EQ(poll().buttons, 0u);
    TestKeys::hold({});
    poll();
    TestKeys::hold({KEY_LCTRL, KEY_C});
    poll();
    EXPECT_STREQ(cfg_get("QUIL_PERF_OVERLAY"), "off");
}

TEST(input_poll_off, input_none_reads_no_device_but_plays_a_script) {
    // In this style a googletest death test runs the binary anew instead of forking the current
    // process, so SDL started by an earlier test cannot show up in the SDL_WasInit check.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    in_child([] {
        TempDir dir;
        InputFresh fresh;
        plat_setenv("QUIL_INPUT", "none");
        cfg_set("QUIL_INPUT_SCRIPT", dir.write("s.txt", std::string("0 B 10\n")).c_str());
        // Space would give A if keys were read; only the script's B may come through.
        TestKeys::hold({KEY_SPACE});
        std::string log = capture_stderr([] { EXPECT_EQ(poll().buttons, bit(B_B)); });
        EXPECT_NE(log.find("input: disabled (QUIL_INPUT=none)"), std::string::npos) << log;
        EXPECT_EQ(input_state(), INPUT_OFF);
        EXPECT_EQ(input_cursor_allowed(), 0);
        uint64_t b;
        int32_t x, y;
        EXPECT_EQ(input_pad_read(&b, &x, &y), 0);
        int south, layout;
        EXPECT_EQ(input_pad_identity(&south, &layout), 0);
        EXPECT_EQ(SDL_WasInit(SDL_INIT_GAMECONTROLLER), 0u) << "no SDL call";
    });
}

}  // namespace
