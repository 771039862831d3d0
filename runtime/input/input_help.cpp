// The input part of quil --help: the console's buttons and the keys the default binding table
// gives them, the keys of the window and the overlay menu, the gamepad, and the input-script
// format with an example.
#include <cstdio>
#include <initializer_list>
#include <string>

#include "runtime/core/entry.h"
#include "runtime/input/input_map.h"

namespace {

// A key as its keyboard labels it.
std::string shown(int key) {
    // Keys listed here take this label; the others fall through to the name from input_key_name.
    static const struct {
        int key;
        const char* name;
    } names[] = {
        {KEY_SPACE, "Space"},        {KEY_TAB, "Tab"},           {KEY_LSHIFT, "Left Shift"},
        {KEY_LCTRL, "Left Ctrl"},    {KEY_UP, "Up"},             {KEY_DOWN, "Down"},
        {KEY_LEFT, "Left"},          {KEY_RIGHT, "Right"},       {KEY_MOUSE_L, "left mouse button"},
        {KEY_MOUSE_R, "right mouse button"}, {KEY_MOUSE_M, "middle mouse button"}, {KEY_ENTER, "Enter"},
        {KEY_BACKSPACE, "Backspace"}, {KEY_RSHIFT, "Right Shift"}, {KEY_RCTRL, "Right Ctrl"},
        {KEY_LALT, "Left Alt"},
    };
    for (const auto& n : names)
        if (n.key == key) return n.name;
    std::string s = input_key_name(key);
    // The length limit keeps longer names as they are: "w" becomes "W" and "f10" becomes "F10",
    // while a name of four or more characters is unchanged. An empty name is fine too, since s[0]
    // is then the terminating zero and fails the letter test.
    if (s.size() <= 3 && s[0] >= 'a' && s[0] <= 'z') s[0] = (char)(s[0] - 'a' + 'A');   // letters, F2..F12
    return s;
}

// The action's default keys, in table order.
std::string keys_of(int action) {
    uint8_t keys[INPUT_BINDING_MAX];
    const int n = input_map_keys_of(input_map_defaults(), action, keys, INPUT_BINDING_MAX);
    std::string s;
    // Two keys labelled W and Up give "W, Up"; the separator is left out before the first.
    for (int i = 0; i < n; i++) s += (i ? ", " : "") + shown(keys[i]);
    return n ? s : "(none)";
}

// Four directions: "up: W  down: S ..." in the given order.
std::string directions(std::initializer_list<int> actions) {
    // Indexed by the distance from B_LEFT modulo 4, so the D-pad and left stick share it. Each
    // group must be numbered left, up, right, down and start a multiple of 4 above B_LEFT;
    // reordering the actions would print wrong words.
    static const char* const words[] = {"left", "up", "right", "down"};
    std::string s;
    // The std::string wrapper is needed because two C string pointers cannot be added with +.
    for (int a : actions) s += std::string(s.empty() ? "" : "  ") + words[(a - B_LEFT) % 4] + ": " + keys_of(a);
    return s;
}

}  // namespace

void input_help(FILE* to) {
    // Rows built with keys_of or directions follow the default binding table by themselves. The
    // right stick, overlay menu and other keys rows are fixed text and must be edited by hand when
    // those controls change.
    const struct {
        const char* what;
        std::string keys;
    } rows[] = {
        {"confirm (A)", keys_of(B_A)},
        {"back (B)", keys_of(B_B)},
        {"X", keys_of(B_X)},
        {"Y", keys_of(B_Y)},
        {"D-pad", directions({B_UP, B_DOWN, B_LEFT, B_RIGHT})},
        {"L, R", keys_of(B_L) + "; " + keys_of(B_R)},
        {"ZL, ZR", keys_of(B_ZL) + "; " + keys_of(B_ZR)},
        {"Plus, Minus", keys_of(B_PLUS) + "; " + keys_of(B_MINUS)},
        {"left stick", directions({B_SL_UP, B_SL_DOWN, B_SL_LEFT, B_SL_RIGHT})},
        {"right stick", "the mouse while the window holds the cursor (click in it; Escape lets it go)"},
        {"stick clicks", keys_of(B_LCLICK) + "; " + keys_of(B_RCLICK)},
        {"overlay menu", "F1, or Escape to open it; on a gamepad Plus and Minus together"},
        {"other keys", "F10 performance overlay, F11 full screen, F8 flight recorder"},
    };
    fputs("\nKeys (the defaults; the overlay menu's Controls tab changes them, QUIL_BIND_<BUTTON> too):\n", to);
    // The labels are padded to 14 columns; the longest now has 12 characters, and one over 14
    // would push its keys out of line.
    for (const auto& r : rows) fprintf(to, "  %-14s %s\n", r.what, r.keys.c_str());
    fputs("  A gamepad's buttons count by position: A, B, X and Y where QUIL_PAD_LAYOUT puts them (nintendo,\n"
          "  xbox, or auto from the pad), Start is Plus, Back is Minus.\n",
          to);
    // The default hold agrees in both units: 4 ticks at 60 Hz are 66.7 ms. In the example A goes
    // down at 4.0 s of world time and up at 4.3 s, and tick 600 is 10 s of game time.
    fputs("\nInput scripts (QUIL_INPUT_SCRIPT=FILE): one event per line: a time in 60 Hz ticks of game\n"
          "time, or after an @ in milliseconds of world time (from the first frame); a button (A B X Y L R\n"
          "ZL ZR PLUS MINUS LEFT UP RIGHT DOWN LCLICK RCLICK) or LSTICK/RSTICK with x and y (-32767 to\n"
          "32767, y up); an optional hold (4 ticks or 66.7 ms when left out); # starts a comment. A line\n"
          "TIME END ends the run there, once every earlier press has been let go (with --seconds S\n"
          "--shot PNG, whichever comes first saves the shot). For example, A held for 300 ms from\n"
          "4 s on, then the end at tick 600:\n"
          "  @4000 A 300\n"
          "  600 END\n",
          to);
}
