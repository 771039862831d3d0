// Keyboard, mouse and cursor capture of the game window: the key numbers' SDL scancodes, and, on
// the display with xdotool, the characters of the punctuation keys, capture by a click, release
// by Escape, the gates and the mouse sensitivity holding it off, and the flight key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "runtime/ui/menu.h"
#include "runtime/core/cfg.h"
#include "runtime/input/input.h"
#include "runtime/present/present.h"
#include "tests/common/test_util.h"

namespace {

TEST(input_keys, scancodes_are_the_usb_usage_numbers) {
    struct Case {
        int key, usage;
    } cases[] = {
        {KEY_A, 4},         {KEY_Z, 29},           {KEY_0, 39},         {KEY_1, 30},      {KEY_9, 38},
        {KEY_SPACE, 44},    {KEY_TAB, 43},         {KEY_LSHIFT, 225},   {KEY_LCTRL, 224}, {KEY_UP, 82},
        {KEY_DOWN, 81},     {KEY_LEFT, 80},        {KEY_RIGHT, 79},     {KEY_ENTER, 40},  {KEY_BACKSPACE, 42},
        {KEY_RSHIFT, 229},  {KEY_RCTRL, 228},      {KEY_LALT, 226},     {KEY_CAPSLOCK, 57}, {KEY_INSERT, 73},
        {KEY_DELETE, 76},   {KEY_HOME, 74},        {KEY_END, 77},       {KEY_PAGEUP, 75}, {KEY_PAGEDOWN, 78},
        {KEY_F2, 59},       {KEY_F7, 64},          {KEY_F9, 66},        {KEY_F12, 69},    {KEY_NUM0, 98},
        {KEY_NUM1, 89},     {KEY_NUM9, 97},        {KEY_NUM_ADD, 87},   {KEY_NUM_SUB, 86}, {KEY_NUM_MUL, 85},
        {KEY_NUM_DIV, 84},  {KEY_NUM_DECIMAL, 99}, {KEY_MINUS, 45},     {KEY_EQUALS, 46}, {KEY_LBRACKET, 47},
        {KEY_RBRACKET, 48}, {KEY_SEMICOLON, 51},   {KEY_APOSTROPHE, 52}, {KEY_COMMA, 54}, {KEY_PERIOD, 55},
        {KEY_SLASH, 56},    {KEY_BACKSLASH, 49},   {KEY_GRAVE, 53},
        // The mouse buttons and numbers out of range have none.
        {KEY_MOUSE_L, 0},   {KEY_MOUSE_X2, 0},     {KEY_NONE, 0},       {KEY_COUNT, 0},   {-1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(key_scancode(c.key), c.usage) << input_key_name(c.key);
}

// Runs xdotool with args; its standard output.
std::string xdotool(const std::vector<std::string>& args) {
    RunOptions o;
    o.keep_settings = true;
    ProgramRun r = run_program("/usr/bin/xdotool", args, o);
    EXPECT_EQ(r.code, 0) << r.err;
    return r.out;
}

// Waits (at most 5 s) until cond holds.
bool becomes(const std::function<bool()>& cond) {
    for (int i = 0; i < 500; i++) {
        if (cond()) return true;
        plat_sleep_ms(10);
    }
    return cond();
}

bool captured() { return ikb_captured() == 1 && input_cursor_released() == 0; }
bool released() { return ikb_captured() == 0 && input_cursor_released() == 1; }

TEST(input_window, a_click_captures_the_cursor_and_escape_releases_it) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
    // The overlay menu stays shut in this program (as after a renderer failure), so that Escape
    // only releases the cursor and a click can capture it again.
    menu_fail();
    plat_setenv("QUIL_DEVICE_PROFILE", "desktop");
    cfg_set("QUIL_WINDOW_SIZE", "640x360");
    ASSERT_EQ(wsys_open(), 1);
    std::string id = xdotool({"search", "--sync", "--all", "--onlyvisible", "--pid", std::to_string(getpid()), "--name",
                              "Quillmere"});
    ASSERT_FALSE(id.empty());
    id = id.substr(0, id.find('\n'));
    // Focus: the application is active and the cursor is captured.
    xdotool({"windowfocus", "--sync", id});
    EXPECT_TRUE(becomes(captured)) << "captured when the window takes the focus";
    EXPECT_EQ(ikb_foreground(), 1);

    // The punctuation keys' characters on the display's layout (US under Xvfb).
    struct Char {
        int key;
        uint32_t ch;
    } chars[] = {{KEY_MINUS, '-'},      {KEY_EQUALS, '='}, {KEY_LBRACKET, '['}, {KEY_SEMICOLON, ';'},
                 {KEY_APOSTROPHE, '\''}, {KEY_SLASH, '/'}, {KEY_GRAVE, '`'},    {KEY_A, 0},
                 {KEY_NUM_DECIMAL, 0},    {0, 0},           {KEY_COUNT, 0}};
    for (const Char& c : chars) EXPECT_EQ(input_key_char(c.key), c.ch) << c.key;

    // Relative motion is gathered while captured only.
    int32_t dx = 0, dy = 0;
    auto take = [&] {
        int32_t x, y;
        ikb_mouse_take(&x, &y);
        dx += x, dy += y;
    };
    take();
    dx = dy = 0;
    xdotool({"mousemove_relative", "--sync", "--", "40", "-30"});
    EXPECT_TRUE(becomes([&] { return take(), dx == 40 && dy == -30; })) << dx << " " << dy;

    xdotool({"key", "--window", id, "Escape"});
    EXPECT_TRUE(becomes(released)) << "Escape releases";
    dx = dy = 0;
    xdotool({"mousemove_relative", "--sync", "--", "25", "25"});
    plat_sleep_ms(100);
    take();
    EXPECT_EQ(dx, 0) << "released: no motion gathered";
    EXPECT_EQ(dy, 0);
    xdotool({"mousemove", "--window", id, "100", "100", "click", "1"});
    EXPECT_TRUE(becomes(captured)) << "a click in the window captures again";

    // While a gate holds the pad the cursor is free; a releasing gate lets it be captured.
    input_block(1);
    EXPECT_TRUE(becomes([] { return ikb_captured() == 0; }));
    input_block(0);
    EXPECT_TRUE(becomes(captured));

    // Escape, then the menu closes: a release by Escape ends with it.
    xdotool({"key", "--window", id, "Escape"});
    EXPECT_TRUE(becomes(released));
    input_menu(1);
    input_menu(0);
    EXPECT_TRUE(becomes(captured)) << "the menu closed";

    // No mouse stick, no capture.
    cfg_set("QUIL_MOUSE_SENS", "0");
    ikb_cursor_update();
    EXPECT_TRUE(becomes([] { return ikb_captured() == 0; }));
    xdotool({"click", "1"});
    plat_sleep_ms(200);
    EXPECT_EQ(ikb_captured(), 0);
    cfg_set("QUIL_MOUSE_SENS", "1");
    ikb_cursor_update();
    EXPECT_TRUE(becomes(captured));

    // The flight recorder's key, while the window has the focus.
    xdotool({"keydown", "--window", id, "F8"});
    EXPECT_TRUE(becomes([] { return input_flight_key() == 1; }));
    xdotool({"keyup", "--window", id, "F8"});
    EXPECT_TRUE(becomes([] { return input_flight_key() == 0; }));
}

}  // namespace
