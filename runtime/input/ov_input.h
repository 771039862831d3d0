// The game's controller services: the host side of the SDK's pad, touch, mouse, keyboard,
// vibration and six-axis sensor functions, presenting one connected controller, and the rumble
// that turns the game's vibration values into the gamepad's motor levels. The records are the
// SDK's layouts as the game receives them in its memory.
#pragma once

#include <cstddef>
#include <cstdint>

// Controller ids: 0..7, 16 and 32 (handheld). The connected one is 32 in handheld mode, else 0.
constexpr uint32_t NPAD_HANDHELD = 0x20;
// Style bits.
constexpr uint32_t STYLE_FULL_KEY = 1, STYLE_HANDHELD = 2;
// Handle device types of the connected controller and the six-axis sensor's device index.
constexpr uint32_t STYLE_INDEX_FULL_KEY = 3, STYLE_INDEX_HANDHELD = 4, SIX_AXIS_DEVICE = 2;
constexpr uint32_t ATTR_CONNECTED = 1;

struct NpadState {
    int64_t sampling;
    uint64_t buttons;
    int32_t lx, ly, rx, ry;
    uint32_t attributes;
    uint32_t pad;
};
struct MouseState {
    int64_t sampling;
    int32_t x, y, dx, dy, wx, wy;
    uint32_t buttons;
    uint32_t attributes;
};
struct KeyboardState {
    int64_t sampling;
    uint32_t modifiers;
    uint32_t attributes;
    uint64_t keys[4];
};
struct VibrationValue {
    float amp_low, freq_low, amp_high, freq_high;
};
struct VibrationDeviceInfo {
    uint32_t type;
    uint32_t position;
};
struct ControllerSupportResult {
    int8_t players;
    uint8_t pad[3];
    uint32_t selected;
};
static_assert(sizeof(NpadState) == 40 && offsetof(NpadState, lx) == 16 && offsetof(NpadState, attributes) == 32);
static_assert(sizeof(MouseState) == 40 && offsetof(MouseState, buttons) == 32);
static_assert(sizeof(KeyboardState) == 48 && offsetof(KeyboardState, keys) == 16);
static_assert(sizeof(VibrationValue) == 16 && sizeof(VibrationDeviceInfo) == 8);
static_assert(sizeof(ControllerSupportResult) == 8 && offsetof(ControllerSupportResult, selected) == 4);
// Touch-screen states for 1, 8 and 16 touches: a sampling number, count and reserved words, then
// 40 bytes per touch.
constexpr size_t TOUCH_STATE_1 = 56, TOUCH_STATE_8 = 336, TOUCH_STATE_16 = 656;

// ---------------------------------------------------------------------------------------------
// Rumble

// {0, 160, 0, 320}: silence.
extern const VibrationValue vib_neutral;
// How long every non-zero request lasts, and how long a device's value counts.
constexpr uint32_t RUMBLE_MS = 250;

// A value for the left (0) or right (1) device, or -1 for another controller's (only checked).
void play(int side, const VibrationValue* v);
// Recomputes the motor levels and sends them when due; called with the vibration lock held.
void rumble_update(uint64_t now);
void rumble_cfg();
// The motor level of a normalised level a: 65535 * strength * min(a, 1)^curve, rounded, capped.
uint16_t rumble_motor(float a, float curve, float strength);

// Tests: the levels last sent and when; the vibration and pad-service state start afresh.
void rumble_test_sent(uint16_t* low, uint16_t* high, uint64_t* at);
void ov_input_test_reset();
