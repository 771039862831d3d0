// The gamepad through SDL's virtual joysticks: reading by position through the layout, labels by
// kind of pad, unplugging and plugging in again, triggers, the binding capture, the test pad of
// QUIL_TEST_PAD, and rumble levels as the virtual pad's rumble callback receives them.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "runtime/input/input.h"
#include "runtime/input/ov_input.h"
#include "tests/common/test_util.h"
#include "tests/input/input_test_util.h"

namespace {

class input_pad : public ::testing::Test {
  protected:
    // A member, so it is built before the test body and destroyed after it. A pad declared in the
    // body is therefore unplugged while this is still in place.
    InputFresh fresh;
};

// What a pad of a given maker and model should lead to. The labels are the numbers input_pad_label
// returns for 1 to 4, and they do not follow from the layout: the third row has labels of its own
// but uses the xbox layout.
struct Kind {
    const char* what;
    uint16_t vendor, product;
    int labels[4];   // south, east, west, north
    int layout;
    uint64_t south;  // what the south button presses
};
const Kind kinds[] = {
    {"xbox 360", 0x045e, 0x028e, {1, 2, 3, 4}, PAD_LAYOUT_XBOX, bit(B_A)},
    {"switch pro", 0x057e, 0x2009, {2, 1, 4, 3}, PAD_LAYOUT_NINTENDO, bit(B_B)},
    {"dualshock 4", 0x054c, 0x05c4, {5, 6, 7, 8}, PAD_LAYOUT_XBOX, bit(B_A)},
};

TEST_F(input_pad, buttons_by_position_through_the_layout_of_the_pads_kind) {
    for (const Kind& k : kinds) {
        VirtualPad pad(k.vendor, k.product);
        pad.button(SDL_CONTROLLER_BUTTON_A, true);   // the south position
        TestClock::advance_ms(1000);   // the next rescan is due
        Poll p = poll();
        EXPECT_EQ(p.buttons, k.south) << k.what;
        for (int n = 1; n <= 4; n++) EXPECT_EQ(input_pad_label(n), k.labels[n - 1]) << k.what << " label " << n;
        EXPECT_EQ(input_pad_layout(), k.layout) << k.what;
        int south = -1, layout = -1;
        EXPECT_EQ(input_pad_identity(&south, &layout), 1);
        EXPECT_EQ(south, k.labels[0]);
        EXPECT_EQ(layout, k.layout);
        // North and east in the same layout, at the next frame (a press counts for the whole
        // frame in which a poll saw it).
        pad.button(SDL_CONTROLLER_BUTTON_A, false);
        // With south released, north and east must give Y and B in the xbox layout but X and A in
        // the nintendo one. The frame counter has to move on first, or the south press would still
        // be part of the mask.
        pad.button(SDL_CONTROLLER_BUTTON_Y, true);
        pad.button(SDL_CONTROLLER_BUTTON_B, true);
        TestClock::frames++;
        EXPECT_EQ(poll().buttons, k.layout == PAD_LAYOUT_XBOX ? bit(B_Y) | bit(B_B) : bit(B_X) | bit(B_A)) << k.what;
    }
}

TEST_F(input_pad, sticks_through_the_dead_zone_with_up_positive) {
    VirtualPad pad;
    pad.axis(1, -16384);   // SDL's y grows downwards
    // The right stick is 2236 long, 6.8 percent of full, so it lies inside the default zone of 8
    // percent and both of its axes read 0.
    pad.axis(2, 2000);
    pad.axis(3, 1000);
    Poll p = poll();
    EXPECT_EQ(p.lx, 0);
    EXPECT_EQ(p.ly, 14959) << "(0.5 - 0.08) / 0.92 of full";
    EXPECT_EQ(p.rx, 0) << "inside the dead zone";
    EXPECT_EQ(p.ry, 0);
    // A changed setting takes effect at the next poll, with the pad still open. The zone of 0 also
    // stays for the reads below, which is why input_pad_read gives 3000 and 4000 unscaled, with y
    // turned to point up.
    cfg_set("QUIL_LSTICK_DEADZONE", "0");
    EXPECT_EQ(poll().ly, 16384);
    double pct[2];
    pad.axis(0, 3000);
    pad.axis(1, -4000);
    poll();
    EXPECT_EQ(input_pad_stick_percent(pct), 1);
    EXPECT_NEAR(pct[0], 15.259254737998596, 1e-9) << "raw, no dead zone";
    EXPECT_NEAR(pct[1], std::hypot(2000.0, 1000.0) * 100 / 32767, 1e-9);
    uint64_t b;
    int32_t x, y;
    EXPECT_EQ(input_pad_read(&b, &x, &y), 1);
    EXPECT_EQ(x, 3000);
    EXPECT_EQ(y, 4000);
}

TEST_F(input_pad, triggers_press_beyond_half_travel) {
    VirtualPad pad;
    // The raw trigger axis runs from -32768 to 32767; SDL reports it as 0 to 32767, raw 1 and 2
    // as 16384, raw 3 as 16385.
    pad.axis(4, 1);
    pad.axis(5, 2);
    EXPECT_EQ(poll().buttons, 0u) << "16384 is half";
    pad.axis(4, 3);
    pad.axis(5, 32767);
    EXPECT_EQ(poll().buttons, bit(B_ZL) | bit(B_ZR));
}

TEST_F(input_pad, unplugged_and_plugged_in_again) {
    // Held by pointer, so the pad can be unplugged in the middle of the test by destroying it.
    auto pad = std::make_unique<VirtualPad>();
    std::string log = capture_stderr([] { poll(); });
    EXPECT_NE(log.find("input: gamepad \"input test pad\" (rumble, no motion sensors, east button not labelled A)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("input: gamepad layout xbox (pad_layout = auto)"), std::string::npos) << log;
    pad.reset();
    TestClock::advance_ms(1000);   // connected for a while: the next rescan is due
    log = capture_stderr([] { poll(); });
    EXPECT_NE(log.find("input: gamepad disconnected"), std::string::npos) << log;
    // Without a pad the queries answer with fixed values: -1 for the layout, 0 for a label and 0
    // from the read.
    EXPECT_EQ(input_pad_layout(), -1);
    EXPECT_EQ(input_pad_label(1), 0);
    uint64_t b;
    int32_t x, y;
    EXPECT_EQ(input_pad_read(&b, &x, &y), 0);
    pad = std::make_unique<VirtualPad>(0x057e, 0x2009);
    pad->button(SDL_CONTROLLER_BUTTON_A, true);
    // The new pad is already there with its button down, but 900 ms after the last scan it is not
    // yet noticed. The further 100 ms complete the second, and the same poll that opens the pad
    // already delivers the press, as B in the nintendo layout.
    TestClock::advance_ms(900);
    EXPECT_EQ(poll().buttons, 0u) << "rescans wait a second";
    TestClock::advance_ms(100);
    log = capture_stderr([] { EXPECT_EQ(poll().buttons, bit(B_B)); });
    EXPECT_NE(log.find("east button labelled A"), std::string::npos) << log;
    EXPECT_NE(log.find("input: gamepad layout nintendo (pad_layout = auto)"), std::string::npos) << log;
}

TEST_F(input_pad, the_layout_follows_its_setting) {
    VirtualPad pad(0x057e, 0x2009);
    pad.button(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(poll().buttons, bit(B_B));
    std::string log = capture_stderr([] {
        cfg_set("QUIL_PAD_LAYOUT", "xbox");
        EXPECT_EQ(poll().buttons, bit(B_A));
        // The volume has no bearing on the layout. The count of 1 below shows that the layout is
        // logged when the choice changes, not each time a setting does.
        cfg_set("QUIL_VOLUME", "50");   // another setting: no new choice logged
        poll();
    });
    EXPECT_EQ(count_of(log, "input: gamepad layout"), 1) << log;
    EXPECT_NE(log.find("input: gamepad layout xbox (pad_layout = xbox)"), std::string::npos) << log;
    EXPECT_EQ(input_pad_layout(), PAD_LAYOUT_XBOX);
}

TEST_F(input_pad, capture_takes_new_presses_only) {
    VirtualPad pad;
    poll();
    int id = 0;
    TestKeys::hold({KEY_E});
    // An argument of 1 starts a capture and takes note of what is down; 0 continues it. E was down
    // at the start, so it is not reported while it stays down, and Q is the first new press.
    EXPECT_EQ(input_capture(1, &id), INPUT_CAPTURE_NONE);
    EXPECT_EQ(input_capture(0, &id), INPUT_CAPTURE_NONE) << "held from before";
    TestKeys::hold({KEY_E, KEY_Q});
    EXPECT_EQ(input_capture(0, &id), INPUT_CAPTURE_KEY);
    EXPECT_EQ(id, KEY_Q);
    TestKeys::hold({});
    TestKeys::keys[SDL_SCANCODE_ESCAPE] = 1;
    EXPECT_EQ(input_capture(0, &id), INPUT_CAPTURE_CANCEL);
    TestKeys::hold({});
    pad.button(SDL_CONTROLLER_BUTTON_X, true);
    EXPECT_EQ(input_capture(0, &id), INPUT_CAPTURE_PAD);
    EXPECT_EQ(id, PAD_WEST);
    pad.button(SDL_CONTROLLER_BUTTON_X, false);
    // Both arrive between two reads. The key is reported, and the start button counts as seen from
    // then on, so it does not turn up as a new press at the next read.
    pad.button(SDL_CONTROLLER_BUTTON_START, true);
    TestKeys::hold({KEY_MOUSE_R});
    EXPECT_EQ(input_capture(0, &id), INPUT_CAPTURE_KEY) << "a key and a pad button at once: the key";
    EXPECT_EQ(id, KEY_MOUSE_R);
    EXPECT_EQ(input_capture(0, &id), INPUT_CAPTURE_NONE) << "the start button came with the key";
}

// Sends the messages without touching the held state in TestKeys, as happens when a key goes down
// and up between two reads.
void tap(int scancode) {
    window_message(WMSG_KEY_DOWN, scancode);
    window_message(WMSG_KEY_UP, scancode);
}

// At a low frame rate a quick tap goes down and up between two reads of the capture, and the held
// state never shows it: the capture takes the first press from the messages.
TEST_F(input_pad, capture_takes_a_tap_inside_one_frame) {
    int id = 0;
    tap(SDL_SCANCODE_R);   // before the capture starts: not taken
    EXPECT_EQ(input_capture(1, &id), INPUT_CAPTURE_NONE);
    EXPECT_EQ(input_capture(0, &id), INPUT_CAPTURE_NONE);
    tap(SDL_SCANCODE_E);
    // Cleared before each read that should report a key, so that a number left from an earlier
    // read cannot satisfy the check.
    id = 0;
    EXPECT_EQ(input_capture(0, &id), INPUT_CAPTURE_KEY);
    EXPECT_EQ(id, KEY_E);
    EXPECT_EQ(input_capture(0, &id), INPUT_CAPTURE_NONE) << "taken once";
    tap(SDL_SCANCODE_F10);   // a key no binding takes
    tap(SDL_SCANCODE_SPACE);
    tap(SDL_SCANCODE_Q);
    id = 0;
    EXPECT_EQ(input_capture(0, &id), INPUT_CAPTURE_KEY);
    EXPECT_EQ(id, KEY_SPACE) << "the first bindable press of the frame";
    // The result also shows that Q, tapped behind Space in the frame before, was dropped rather
    // than kept for this read.
    window_message(WMSG_KEY_DOWN, SDL_SCANCODE_T, 1);   // an auto-repeat of a key held from before
    EXPECT_EQ(input_capture(0, &id), INPUT_CAPTURE_NONE);
    window_message(WMSG_BUTTON_DOWN, WBTN_RIGHT);
    window_message(WMSG_BUTTON_UP, WBTN_RIGHT);
    id = 0;
    EXPECT_EQ(input_capture(0, &id), INPUT_CAPTURE_KEY);
    EXPECT_EQ(id, KEY_MOUSE_R);
    tap(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(input_capture(0, &id), INPUT_CAPTURE_CANCEL);
}

// SDL numbers the paddles as seen from the back of the pad: its first and third are under the
// right hand.
TEST_F(input_pad, back_paddles_by_the_hand_that_presses_them) {
    const struct {
        SDL_GameControllerButton sdl;
        int pad;
    } cases[] = {
        {SDL_CONTROLLER_BUTTON_PADDLE1, PAD_RPADDLE1},
        {SDL_CONTROLLER_BUTTON_PADDLE2, PAD_LPADDLE1},
        {SDL_CONTROLLER_BUTTON_PADDLE3, PAD_RPADDLE2},
        {SDL_CONTROLLER_BUTTON_PADDLE4, PAD_LPADDLE2},
    };
    VirtualPad pad;
    poll();
    int id = 0;
    EXPECT_EQ(input_capture(1, &id), INPUT_CAPTURE_NONE);
    for (const auto& c : cases) {
        pad.button(c.sdl, true);
        EXPECT_EQ(input_capture(0, &id), INPUT_CAPTURE_PAD) << input_pad_name(c.pad);
        EXPECT_EQ(id, c.pad) << "SDL paddle " << c.sdl - SDL_CONTROLLER_BUTTON_PADDLE1 + 1;
        // The release is read once before the next paddle, so each press starts from a pad with
        // nothing down.
        pad.button(c.sdl, false);
        EXPECT_EQ(input_capture(0, &id), INPUT_CAPTURE_NONE);
    }
}

// In a process of its own: the test pad is attached at input start-up and kept.
void with_test_pad(const char* value, const std::function<void(const std::string& log)>& check) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    in_child([&] {
        InputFresh fresh;
        plat_setenv("QUIL_TEST_PAD", value);
        Poll p;
        std::string log = capture_stderr([&] { p = poll(); });
        check(log);
    });
}

TEST(input_test_pad, its_sticks_rest_where_the_setting_puts_them) {
    with_test_pad("0,-16384,0,0", [](const std::string& log) {
        EXPECT_NE(log.find("input: test gamepad attached, sticks at 0,-16384 0,0"), std::string::npos) << log;
        EXPECT_NE(log.find("input: gamepad \"TR9 test gamepad\""), std::string::npos) << log;
        Poll p = poll();
        EXPECT_EQ(p.lx, 0);
        EXPECT_EQ(p.ly, 14959);
        EXPECT_EQ(p.rx, 0);
        EXPECT_EQ(p.ry, 0);
    });
}

TEST(input_test_pad, values_beyond_16_bits_are_clamped) {
    // The second number does not fit in 32 bits either, and still ends at the lower limit of
    // -32768 instead of wrapping round.
    with_test_pad("40000,-99999999999,5,-5", [](const std::string& log) {
        EXPECT_NE(log.find("input: test gamepad attached, sticks at 32767,-32768 5,-5"), std::string::npos) << log;
    });
}

TEST(input_test_pad, three_numbers_attach_nothing) {
    with_test_pad("1,2,3", [](const std::string& log) {
        EXPECT_NE(log.find("input: QUIL_TEST_PAD=1,2,3 is not <lx>,<ly>,<rx>,<ry>; no test gamepad"), std::string::npos)
            << log;
        EXPECT_NE(log.find("input: no gamepad (keyboard only until one is connected)"), std::string::npos) << log;
    });
}

// ---------------------------------------------------------------------------------------------
// Rumble

class input_rumble : public ::testing::Test {
  protected:
    // The order of the members matters: the pad is created after `fresh` and unplugged before it
    // is destroyed. SetUp then clears the rumble state and polls once, because rumble needs an
    // open pad.
    InputFresh fresh;
    VirtualPad pad;
    void SetUp() override {
        ov_input_test_reset();
        poll();   // the pad is open
    }
    void TearDown() override { ov_input_test_reset(); }
    // Returns {1, 1} when nothing has been sent, so a test that expects a motor at 0 fails in that
    // case instead of passing by default.
    static VirtualPad::Rumble last() {
        return VirtualPad::rumbles.empty() ? VirtualPad::Rumble{1, 1} : VirtualPad::rumbles.back();
    }
    static uint64_t sent_at() {
        uint16_t l, h;
        uint64_t at;
        rumble_test_sent(&l, &h, &at);
        return at;
    }
};

TEST_F(input_rumble, a_heavy_band_drives_the_low_motor_and_is_refreshed_every_50_ms) {
    // The fields are the heavy band's amplitude and frequency, then the light band's. 0.5^0.6 is
    // 0.660; times 1.3 and 65535 that is 56208.
    VibrationValue v = {0.5f, 160, 0, 320};
    std::string log = capture_stderr([&] { play(0, &v); });
    EXPECT_EQ(last().low, 56208) << "65535 * 1.3 * 0.5^0.6";
    EXPECT_EQ(last().high, 0);
    EXPECT_NE(log.find("hid: rumble strength 130%, curve 0.60, triggers off"), std::string::npos) << log;
    uint64_t first = sent_at();
    EXPECT_EQ(first, TestClock::kern.load());
    TestClock::advance_ms(30);
    play(0, &v);
    EXPECT_EQ(sent_at(), first) << "the same level within 50 ms: nothing sent";
    TestClock::advance_ms(30);
    play(0, &v);
    EXPECT_EQ(sent_at(), TestClock::kern.load()) << "refreshed after 50 ms";
}

TEST_F(input_rumble, bands_split_by_frequency_and_devices_take_the_stronger) {
    // A curve of 1 and a strength of 100 percent make the levels proportional to the amplitudes,
    // so the expected numbers are plain shares of 65535.
    cfg_set("QUIL_RUMBLE_CURVE", "1");
    cfg_set("QUIL_RUMBLE_STRENGTH", "100");
    VibrationValue v = {1, 240, 0, 320};
    play(1, &v);
    // log2(240 / 160) = 0.585 of the band to the light motor.
    EXPECT_NEAR(last().low, 0.4150375 * 65535, 1.0);
    EXPECT_NEAR(last().high, 0.5849625 * 65535, 1.0);
    // 100 lies below 160 and goes wholly to the heavy motor; 400 lies above 320 and goes wholly to
    // the light one. The stronger device is chosen for each motor separately: 0.415 against 0.1 on
    // the heavy, 0.9 against 0.585 on the light.
    VibrationValue quiet = {0.1f, 100, 0.9f, 400};
    TestClock::advance_ms(20);
    play(0, &quiet);
    EXPECT_NEAR(last().low, 0.4150375 * 65535, 1.0) << "the right device's heavy share is larger";
    EXPECT_NEAR(last().high, 0.9 * 65535, 1.0);
    // The right device's value has aged out.
    TestClock::advance_ms(260);
    play(0, &quiet);
    EXPECT_NEAR(last().low, 0.1 * 65535, 1.0);
    EXPECT_NEAR(last().high, 0.9 * 65535, 1.0);
}

TEST_F(input_rumble, a_value_that_is_not_a_number_is_silence) {
    VibrationValue v = {0.5f, 160, 0, 320};
    // Starts the motor first, so that the zeros below are a stop that was really sent. The light
    // band's valid 0.5 is silenced too: one bad amplitude drops the whole value. The change goes
    // out after 20 ms, without waiting for the 50 ms refresh.
    play(0, &v);
    VibrationValue bad = {NAN, 160, 0.5f, 320};
    TestClock::advance_ms(20);
    play(0, &bad);
    EXPECT_EQ(last().low, 0);
    EXPECT_EQ(last().high, 0);
}

TEST_F(input_rumble, values_of_another_controller_only_get_checked) {
    VibrationValue v = {1, 160, 1, 320};
    play(-1, &v);
    EXPECT_TRUE(VirtualPad::rumbles.empty());
    EXPECT_EQ(sent_at(), 0u);
}

TEST_F(input_rumble, triggers_take_the_light_level_when_asked) {
    cfg_set("QUIL_RUMBLE_TRIGGERS", "1");
    VibrationValue v = {0, 160, 0.5f, 320};
    play(0, &v);
    // An ASSERT, because back() on an empty vector is undefined. Both triggers get the light
    // motor's level, while the heavy motor stays at 0.
    ASSERT_FALSE(VirtualPad::trigger_rumbles.empty());
    EXPECT_EQ(VirtualPad::trigger_rumbles.back().low, 56208);
    EXPECT_EQ(VirtualPad::trigger_rumbles.back().high, 56208);
    EXPECT_EQ(last().low, 0);
    EXPECT_EQ(last().high, 56208);
}

TEST_F(input_rumble, the_motor_curve) {
    struct Case {
        float a, curve, strength;
        uint16_t want;
    } cases[] = {
        {0, 0.6f, 1.3f, 0},       {0.5f, 0.6f, 0, 0},        {1, 0.6f, 3, 65535},     {5, 1, 1, 65535},
        {0.25f, 1, 1, 16384},     {0.1f, 0.6f, 1.3f, 21400}, {0.1f, 1, 1.3f, 8520},  {0.3f, 0.6f, 1.3f, 41370},
        {0.3f, 0.6f, 1, 31823},   {-1, 0.6f, 1, 0},          {NAN, 0.6f, 1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(rumble_motor(c.a, c.curve, c.strength), c.want) << c.a << " " << c.curve << " " << c.strength;
}

}  // namespace
