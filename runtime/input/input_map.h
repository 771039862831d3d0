// Key and pad bindings: the console's 24 pad actions, key and pad-button numbering, the default
// table, the QUIL_BIND_* settings in both directions, the binding editor's rules, and the
// arithmetic from held keys, mouse motion and raw sticks to console buttons and sticks.
#pragma once

#include <cstddef>
#include <cstdint>

// Actions; the number is the bit in the console button mask. 0..15 are buttons, 16..23 stick
// directions (keys only).
enum {
    B_A, B_B, B_X, B_Y, B_LCLICK, B_RCLICK, B_L, B_R, B_ZL, B_ZR, B_PLUS, B_MINUS,
    B_LEFT, B_UP, B_RIGHT, B_DOWN,
    B_SL_LEFT, B_SL_UP, B_SL_RIGHT, B_SL_DOWN,
    B_SR_LEFT, B_SR_UP, B_SR_RIGHT, B_SR_DOWN,
    ACTION_COUNT,
    ACTION_BUTTONS = B_SL_LEFT,
};

// Keys; the mouse buttons count as keys.
enum {
    KEY_NONE,
    KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I, KEY_J, KEY_K, KEY_L, KEY_M,
    KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R, KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z,
    KEY_0, KEY_1, KEY_2, KEY_3, KEY_4, KEY_5, KEY_6, KEY_7, KEY_8, KEY_9,
    KEY_SPACE, KEY_TAB, KEY_LSHIFT, KEY_LCTRL, KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT,
    KEY_MOUSE_L, KEY_MOUSE_R, KEY_MOUSE_M, KEY_MOUSE_X1, KEY_MOUSE_X2,
    KEY_ENTER, KEY_BACKSPACE, KEY_RSHIFT, KEY_RCTRL, KEY_LALT, KEY_CAPSLOCK, KEY_INSERT,
    KEY_DELETE, KEY_HOME, KEY_END, KEY_PAGEUP, KEY_PAGEDOWN,
    KEY_F2, KEY_F3, KEY_F4, KEY_F5, KEY_F6, KEY_F7, KEY_F9, KEY_F12,
    KEY_NUM0, KEY_NUM1, KEY_NUM2, KEY_NUM3, KEY_NUM4, KEY_NUM5, KEY_NUM6, KEY_NUM7, KEY_NUM8,
    KEY_NUM9, KEY_NUM_ADD, KEY_NUM_SUB, KEY_NUM_MUL, KEY_NUM_DIV, KEY_NUM_DECIMAL,
    KEY_MINUS, KEY_EQUALS, KEY_LBRACKET, KEY_RBRACKET, KEY_SEMICOLON, KEY_APOSTROPHE,
    KEY_COMMA, KEY_PERIOD, KEY_SLASH, KEY_BACKSLASH, KEY_GRAVE,
    KEY_COUNT,
};
static_assert(KEY_MOUSE_L == 45 && KEY_NUM0 == 70 && KEY_GRAVE == 95);

// Pad buttons by physical position (south is the bottom face button whatever its label).
enum {
    PAD_NONE,
    PAD_SOUTH, PAD_EAST, PAD_WEST, PAD_NORTH, PAD_LSTICK, PAD_RSTICK, PAD_L, PAD_R,
    PAD_START, PAD_BACK, PAD_DPAD_LEFT, PAD_DPAD_UP, PAD_DPAD_RIGHT, PAD_DPAD_DOWN,
    PAD_ZL, PAD_ZR, PAD_LPADDLE1, PAD_RPADDLE1, PAD_LPADDLE2, PAD_RPADDLE2,
    PAD_COUNT,
};

// Pad layouts: the console maker's (A east, B south, X north, Y west) and Xbox (A south, B east,
// X west, Y north). Each has its own pad bindings; keys are shared.
enum { PAD_LAYOUT_NINTENDO, PAD_LAYOUT_XBOX, PAD_LAYOUT_COUNT };

enum { INPUT_BINDING_MAX = 96, INPUT_PAD_BINDING_MAX = 48 };
// Room for the longest binding line: every binding named as ", key:<longest key name>".
enum { INPUT_LINE_MAX = (INPUT_BINDING_MAX + INPUT_PAD_BINDING_MAX) * 17 + 1 };

struct Binding {
    uint8_t key;
    uint8_t action;
};

struct PadBinding {
    uint8_t pad;
    uint8_t action;
};

// An action's entries in table order are its slots 0, 1, 2 ... A plain value type.
struct InputMap {
    Binding keys[INPUT_BINDING_MAX];
    int nkeys;
    PadBinding pads[PAD_LAYOUT_COUNT][INPUT_PAD_BINDING_MAX];
    int npads[PAD_LAYOUT_COUNT];
};

// The live table every poll uses (touched under the input lock) and the built-in defaults.
extern InputMap input_map;
const InputMap* input_map_defaults();

const char* input_action_name(int action);
const char* input_key_name(int key);
const char* input_pad_name(int pad);

// Live table.
void input_map_reset();
// The defaults, then each action's QUIL_BIND_ value: the environment's, else (when it names no key
// or pad button) the settings file's, else the defaults; one line for each value not taken whole.
void input_map_configure();
void binds_refresh();
// 1 when the environment's QUIL_BIND_ value of the action is its binding in the live table (it
// named something), as input_map_configure last found.
int input_map_env_bound(int action);
// The table the settings file alone gives (each action's stored QUIL_BIND_ value, else its
// defaults): what a start without the binding variables uses.
void input_map_file_table(InputMap* out);
// One action's value (entries "key:<name>" or a bare key name, "pad:<name>", "key:default",
// "pad:default", "none"); 1 when it named something, 0 leaves the table as it was.
int input_map_bind(const char* button, const char* list);

// Editing a copy (the binding page).
int input_map_keys_of(const InputMap* m, int action, uint8_t* out, int max);
int input_map_pads_of(const InputMap* m, int action, int layout, uint8_t* out, int max);
int input_map_set_key(InputMap* m, int action, int slot, int key);
int input_map_set_pad(InputMap* m, int action, int layout, int pad);
// The action's QUIL_BIND_ value ("" at the defaults, which are compared in order); a buffer of
// INPUT_LINE_MAX bytes holds every line.
void input_map_line(const InputMap* m, int action, char* out, size_t n);

// Evaluation, each poll.
int input_pad_layout_pick(const char* setting, int east_labelled_a);
uint64_t input_map_buttons(const uint8_t* down);
uint64_t input_map_pad_buttons(const uint8_t* down, int layout);
void input_map_stick(const uint8_t* down, int stick, int32_t* out);
double input_mouse_stick(int32_t dx, int32_t dy, double dt_s, float sens, int32_t* out);
void input_pad_stick(int32_t x, int32_t y, float dead, int32_t* out);
float input_pad_deadzone(int stick);
double input_stick_percent(int32_t x, int32_t y);

// Chord gates: Plus with Minus toggles the menu, both stick clicks cycle the performance overlay.
// Each returns 1 on the poll where its chord starts.
int input_menu_gate(int* held, int menu_open, uint64_t* buttons, int32_t* sticks);
int input_overlay_gate(int* held, uint64_t* buttons);
