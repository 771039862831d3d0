// The input core: one gamepad through SDL, the game window's keyboard and mouse and an optional
// input script, merged through the bindings into the console's button mask and sticks; the input
// lock and state, the gates that keep the game's input neutral while the software keyboard or the
// overlay menu holds the pad, cursor capture, the gamepad's rumble output and the motion thread.
//
// Button masks use the action numbers of input_map.h as bits (0..15 from bindings, 16..23 from
// the sticks beyond +-16384); sticks are full scale 32767 with y growing upwards.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/input/input_map.h"

// ---------------------------------------------------------------------------------------------
// Polls

// One merged poll, then the block and menu gates: all five outputs are 0 while a gate is closed
// or releasing.
void input_poll(uint64_t* buttons, int32_t* lx, int32_t* ly, int32_t* rx, int32_t* ry);
// The merged poll without the block and menu gates (the menu chord still clears it while the
// overlay menu is open).
void input_poll_ui(uint64_t* buttons, int32_t* lx, int32_t* ly, int32_t* rx, int32_t* ry);
// How far past full deflection the mouse drove the right stick at its last sample, 1 to 8.
float input_camera_boost();
// The direction bits 16..23 of the four stick values.
uint64_t input_stick_bits(int32_t lx, int32_t ly, int32_t rx, int32_t ry);

// ---------------------------------------------------------------------------------------------
// State and gates

// 0 not started, 1 the SDL gamepad subsystem is up, 2 keyboard only, -1 disabled (QUIL_INPUT=none).
enum { INPUT_OFF = -1, INPUT_NOT_STARTED = 0, INPUT_PAD = 1, INPUT_KEYBOARD_ONLY = 2 };
int input_state();
// 1 closes the gate; 0 lets it go: it releases once a gated poll sees everything neutral.
void input_block(int on);
void input_menu(int open);
// Whether the cursor may be captured now: no gate closed, mouse sensitivity above 0, input on.
int input_cursor_allowed();
// QUIL_MOUSE_SENS clamped to 0..10, re-read when the settings change.
float mouse_sens_get();

// ---------------------------------------------------------------------------------------------
// Gamepad (each takes the input lock and starts input when it has not started)

// A copy of the live binding table, refreshed from the settings first.
void input_map_snapshot(InputMap* m);
// The pad alone: its buttons through the current layout's bindings and its left stick after the
// dead zone; 1 when a pad was read, else 0 with zeros written.
int input_pad_read(uint64_t* buttons, int32_t* lx, int32_t* ly);
// 1 with the layout and the south button's label when a pad is connected.
int input_pad_identity(int* south, int* layout);
// Label of the south (1), east, west or north (4) button: 1 A, 2 B, 3 X, 4 Y, 5 cross, 6 circle,
// 7 square, 8 triangle, 0 unknown or no pad.
int input_pad_label(int n);
// The layout last chosen, -1 while no pad is open.
int input_pad_layout();
// The raw deflection of both sticks in percent; 1 when a pad is connected.
int input_pad_stick_percent(double* pct);
enum { INPUT_CAPTURE_NONE, INPUT_CAPTURE_KEY, INPUT_CAPTURE_PAD, INPUT_CAPTURE_CANCEL };
// The next key or pad button newly pressed since the previous call (reset starts afresh).
int input_capture(int reset, int* id);
// One rumble request to the open pad (and its triggers when QUIL_RUMBLE_TRIGGERS is on); 1 when
// SDL took it.
int input_rumble(uint16_t low, uint16_t high, uint32_t ms);
int input_rumble_triggers_enabled();

// ---------------------------------------------------------------------------------------------
// Motion thread

// Starts the "motion" thread once; it reads the pad's sensors about every 4 ms into the global
// fusion (motion_fusion.h).
void input_motion_start();
// QUIL_MOTION, re-read when the settings change.
int input_motion_enabled();
// SDL's accelerometer (m/s^2) and gyroscope (rad/s) in the console controller's axes (g, rad/s).
void input_motion_axes(const float* a, const float* g, double* acc, double* gyro);

// ---------------------------------------------------------------------------------------------
// Window keyboard, mouse and cursor capture (input_window.cpp; the window's hook is in win_msg.h)

void input_cursor_suspend(int on);
// 1 while the player has released the cursor (Escape or a click on the frame).
int input_cursor_released();
// 1 while the game window has the keyboard focus and F8 is held.
int input_flight_key();
// The character a punctuation key (85..95) gives on the user's layout; 0 for other keys.
uint32_t input_key_char(int key);
// The SDL scancode of a keyboard key; 0 for the mouse buttons and numbers out of range.
int key_scancode(int key);

// For the input core.
int ikb_foreground();   // keyboard and mouse are read: the window has the focus or QUIL_INPUT_FORCE
int ikb_down(int key);  // the key or mouse button is held
// The keys and mouse buttons pressed in the window since the last take (pressed[key] = 1, for
// KEY_COUNT entries); mouse buttons only when the cursor was captured at the press.
void ikb_taps_take(uint8_t* pressed);
// The first key or mouse button with a key number pressed in the window since the last take
// (-1 for Escape, 0 for none), mouse buttons whatever the cursor's capture.
int ikb_first_press_take();
int ikb_escape();
int ikb_captured();
void ikb_mouse_take(int32_t* dx, int32_t* dy);   // the motion since the last take
void ikb_cursor_update();
void ikb_menu_closed();  // the menu closed: a release that came from Escape ends

// ---------------------------------------------------------------------------------------------
// Seams for tests

// The clocks the core reads; null restores the defaults.
struct InputClocks {
    uint64_t (*now_ns)();     // host monotonic time (pad rescans, the mouse step)
    uint64_t (*kern_ns)();    // kernel time (vibration values, motion samples)
    uint64_t (*frames)();     // frames presented
    uint64_t (*ticks)();      // game time in 60 Hz ticks
    int64_t (*world_us)();    // world time in microseconds, negative before it starts
};
void input_test_clocks(const InputClocks* c);
const InputClocks* input_clocks();

// What the motion thread asks of the open pad's sensors (SDL's by default; SDL's virtual pads
// have none); null restores SDL's.
enum { INPUT_SENSOR_GYRO, INPUT_SENSOR_ACCEL };
struct InputSensors {
    int (*has)(void* pad, int sensor);
    int (*enable)(void* pad, int sensor);            // 1 when it is on
    float (*rate)(void* pad, int sensor);            // samples per second
    int (*read)(void* pad, int sensor, float* v);    // 1 with three values in SDL's axes and units
};
void input_test_sensors(const InputSensors* s);

// Key and mouse-button state in place of SDL's: keys indexed by SDL scancode (512 entries),
// buttons an SDL button mask; null restores SDL's.
void ikb_test_state(const uint8_t* keys, const uint32_t* buttons);
// The cursor counts as captured (1) or not (0), whatever the window's capture updates decide,
// until -1 hands capture back to the window.
void ikb_test_capture(int on);
// Gates, chord latches, the walk key, the mouse step, the capture memory, the script and the
// recording start afresh (the input state and the open pad stay).
void input_test_reset();

// What the input poll uses of the overlay menu (its open state).
int menu_is_open();
void menu_toggle();
void menu_perf_cycle();
