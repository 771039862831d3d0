// Presses that come and go between two polls, as short taps do at a low frame rate. Synthetic SDL
// events stand in for the player: key and mouse-button events pushed into the game window's event
// queue (SDL's held state never shows them), a virtual gamepad's button pressed and let go between
// two of SDL's joystick updates. Each press reaches the merged poll for the frame it was seen in,
// the game's pad record as a press, the overlay menu's pad read, and the open menu as a click or a
// key press, and is gone one frame later.
#include <gtest/gtest.h>

#include <cstdlib>

#include "game/pad/gsys_input.h"
#include "runtime/core/cfg.h"
#include "runtime/input/input.h"
#include "runtime/input/ov_input.h"
#include "runtime/present/present.h"
#include "tests/game/foundation/test_engine_env.h"
#include "tests/input/input_test_util.h"
#include "tests/ui/menu_test_util.h"

ENGINE_TEST_ENV();

namespace {

// The game window, opened once for the program; null without a display.
SDL_Window* window() {
    static SDL_Window* w = [] {
        if (!getenv("DISPLAY")) return (SDL_Window*)nullptr;
        cfg_set("QUIL_WINDOW_SIZE", "640x360");
        return wsys_open() ? (SDL_Window*)gfx_window_handle() : nullptr;
    }();
    return w;
}

// Returns once the window thread has handled every event pushed before the call.
void window_sync() {
    int w, h;
    gfx_window_monitor_size(&w, &h);
}

// Pushes a press and then its release; returns once the window thread has handled both.
void push_pair(const SDL_Event& down, const SDL_Event& up) {
    for (SDL_Event e : {down, up}) ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    window_sync();
}

// A key pressed and released between two polls: SDL's keyboard state never holds it.
void key_tap(SDL_Scancode sc) {
    SDL_Event down = {};
    down.type = SDL_KEYDOWN;
    down.key.windowID = SDL_GetWindowID(window());
    down.key.keysym.scancode = sc;
    down.key.state = SDL_PRESSED;
    SDL_Event up = down;
    up.type = SDL_KEYUP;
    up.key.state = SDL_RELEASED;
    push_pair(down, up);
}

void click(uint8_t button) {
    SDL_Event down = {};
    down.type = SDL_MOUSEBUTTONDOWN;
    down.button = {SDL_MOUSEBUTTONDOWN, 0, SDL_GetWindowID(window()), 0, button, SDL_PRESSED, 1, 0, 100, 100};
    SDL_Event up = down;
    up.type = up.button.type = SDL_MOUSEBUTTONUP;
    up.button.state = SDL_RELEASED;
    push_pair(down, up);
}

class input_taps : public ::testing::Test {
  protected:
    InputFresh fresh;
    void SetUp() override {
        if (!window()) GTEST_SKIP() << "no display (run under xvfb-run)";
    }
};

// Each key's tap: pressed at every poll of the frame in which the poll first saw it, released in
// the next frame.
TEST_F(input_taps, a_key_tapped_between_polls_is_pressed_for_that_frame) {
    const struct {
        SDL_Scancode sc;
        int action;
    } cases[] = {
        {SDL_SCANCODE_RETURN, B_A}, {SDL_SCANCODE_BACKSPACE, B_B}, {SDL_SCANCODE_Q, B_L},
        {SDL_SCANCODE_M, B_MINUS},  {SDL_SCANCODE_UP, B_UP},       {SDL_SCANCODE_3, B_RIGHT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(SDL_GetScancodeName(c.sc));
        EXPECT_EQ(poll().buttons, 0u);
        key_tap(c.sc);
        EXPECT_EQ(poll().buttons, bit(c.action));
        EXPECT_EQ(poll().buttons, bit(c.action)) << "a second poll of the same frame";
        TestClock::frames++;
        EXPECT_EQ(poll().buttons, 0u) << "the next frame";
    }
    // A tap while nothing presents frames lasts a quarter of a second.
    key_tap(SDL_SCANCODE_RETURN);
    EXPECT_EQ(poll().buttons, bit(B_A));
    TestClock::advance_ms(240);
    EXPECT_EQ(poll().buttons, bit(B_A));
    TestClock::advance_ms(20);
    EXPECT_EQ(poll().buttons, 0u);
}

void focus(bool in) {
    SDL_Event e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(window());
    e.window.event = in ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    window_sync();
}

TEST_F(input_taps, a_tap_made_before_the_window_went_to_the_background_is_dropped) {
    key_tap(SDL_SCANCODE_RETURN);
    cfg_set("QUIL_INPUT_FORCE", "0");
    focus(false);
    ASSERT_EQ(ikb_foreground(), 0);
    EXPECT_EQ(poll().buttons, 0u);
    focus(true);
    EXPECT_EQ(poll().buttons, 0u) << "not kept for later";
}

// The left button presses A and the right one ZL while the cursor is captured; the click that
// captures the cursor presses nothing.
TEST_F(input_taps, a_mouse_click_between_polls_presses_its_action) {
    ikb_test_capture(1);
    EXPECT_EQ(poll().buttons, 0u);
    for (auto [button, action] : {std::pair{SDL_BUTTON_LEFT, B_A}, std::pair{SDL_BUTTON_RIGHT, B_ZL}}) {
        click(button);
        EXPECT_EQ(poll().buttons, bit(action));
        TestClock::frames++;
        EXPECT_EQ(poll().buttons, 0u);
    }
    ikb_test_capture(0);
    poll();
    click(SDL_BUTTON_LEFT);   // captures the cursor in a focused window
    ikb_test_capture(1);
    EXPECT_EQ(poll().buttons, 0u);
}

// The game's controller update reads the tap as one press of A in pad record 0 (or the handheld
// record), then its release.
TEST_F(input_taps, a_tap_reaches_the_games_pad_record_as_a_press) {
    ov_input_test_reset();
    gsys_input_state_destroy(&gsys_input);
    gsys_input = {};
    gsys_input_static_init();
    ASSERT_EQ(gsys_input_init(nullptr), 0);
    const uint32_t full = 0;
    const int pad = plt_hid_get_npad_style_set(&full) ? 0 : 7;
    PadRecord& r = gsys_pad_records[pad];
    gsys_input_update(1.0f / 60);
    ASSERT_EQ(r.connected, 1);
    EXPECT_EQ(r.held, 0u);
    key_tap(SDL_SCANCODE_RETURN);
    gsys_input_update(1.0f / 60);
    EXPECT_EQ(r.held & 0xffff, 1u);
    EXPECT_EQ(r.pressed & 0xffff, 1u);
    TestClock::frames++;
    gsys_input_update(1.0f / 60);
    EXPECT_EQ(r.held & 0xffff, 0u);
    EXPECT_EQ(r.released & 0xffff, 1u);
}

// A pad button pressed and let go between two polls: SDL reads both changes at one update, and
// the button reads released afterwards. The game's poll and the menu's pad read each see it.
TEST(input_taps_pad, a_button_pressed_and_let_go_between_polls_counts_for_that_frame) {
    InputFresh fresh;
    VirtualPad pad;   // the xbox layout: south is A, north Y
    poll();
    const struct {
        SDL_GameControllerButton b;
        int action;
    } cases[] = {
        {SDL_CONTROLLER_BUTTON_A, B_A},        {SDL_CONTROLLER_BUTTON_Y, B_Y},
        {SDL_CONTROLLER_BUTTON_START, B_PLUS}, {SDL_CONTROLLER_BUTTON_DPAD_LEFT, B_LEFT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        pad.button(c.b, true);
        SDL_GameControllerUpdate();
        pad.button(c.b, false);
        SDL_GameControllerUpdate();
        EXPECT_EQ(poll().buttons, bit(c.action));
        uint64_t b = 0;
        int32_t x, y;
        EXPECT_EQ(input_pad_read(&b, &x, &y), 1);
        EXPECT_EQ(b, bit(c.action)) << "the menu's read";
        EXPECT_EQ(poll().buttons, bit(c.action)) << "a second poll of the same frame";
        TestClock::frames++;
        EXPECT_EQ(poll().buttons, 0u);
        EXPECT_EQ(input_pad_read(&b, &x, &y), 1);
        EXPECT_EQ(b, 0u);
    }
    // A trigger pulled past half and let go between polls presses ZR.
    pad.axis(5, 32767);
    SDL_GameControllerUpdate();
    pad.axis(5, -32768);
    SDL_GameControllerUpdate();
    EXPECT_EQ(poll().buttons, bit(B_ZR));
    TestClock::frames++;
    EXPECT_EQ(poll().buttons, 0u);
}

// The open menu: a click on a tab and a tap of E (the next tab), each made of a press and a release
// that arrive inside one menu frame, act.
class input_taps_menu : public MenuFrames {};

TEST_F(input_taps_menu, a_click_and_a_key_tap_inside_one_frame_act) {
    InputFresh fresh;
    menu_toggle();
    frame();
    frame();
    ASSERT_EQ(g_tab, TAB_SCREEN);
    menu_click(menu_tab_centre(TAB_SOUND));
    for (int i = 0; i < 3; i++) frame();
    EXPECT_EQ(g_tab, TAB_SOUND) << "the click on the Sound tab";
    // E: usage 8, through the window's hook as the key messages come.
    WinMsg m = {};
    intptr_t r = 0;
    m.a = 8;
    m.kind = WMSG_KEY_DOWN;
    menu_window_msg(nullptr, &m, &r);
    m.kind = WMSG_KEY_UP;
    menu_window_msg(nullptr, &m, &r);
    for (int i = 0; i < 3; i++) frame();
    EXPECT_EQ(g_tab, TAB_SOUND + 1) << "the tap of E";
}

}  // namespace
