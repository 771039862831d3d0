// The game's controller questions: logical buttons (numbers that index a table of record masks)
// and sticks of the pad records, and the per-frame pad step: the controller-connection screen
// when no accepted controller is connected, and the sticks of pad 0 as four repeating directions.
#pragma once

#include <cstdint>

#include "game/pad/gsys_input.h"

// The game's data: the mask of each logical button, the two controller ids the connection test
// asks (handheld first) and the three styles declared as accepted before the connection screen.
// Buttons 0..15 are the ones the any-button test asks; 16 and 17 are the open and back buttons of
// the shared game files' screens.
constexpr int kLogicalButtons = 18;
struct PadData {
    uint64_t logical_masks[kLogicalButtons];
    uint32_t handheld_id, full_id;
    uint32_t accepted_styles[3];
};
// The installed record (the built-in one when the game data names none).
const PadData& gutil_pad_data();

struct StickRepeat {
    int32_t prev;
    int32_t value;
    float timer;
    float delay;     // 0: idle
    int32_t state;   // 0 nothing, 1 pushed this frame, 2 a repeat on this frame
};
extern StickRepeat gutil_stick_repeat[4];   // stick 0 x, y, stick 1 x, y of pad 0
extern int32_t gutil_no_controller_frames;

InputSystem* gutil_pad_system();
PadRecord* gutil_pad_record(InputSystem* system, int32_t pad);

bool gutil_pad_all_pressed(const PadRecord* r, uint64_t mask);
bool gutil_pad_any_held(const PadRecord* r, uint64_t mask);
bool gutil_pad_any_repeat(const PadRecord* r, uint64_t mask);
bool gutil_pad_all_repeat(const PadRecord* r, uint64_t mask);
int32_t gutil_pad_stick_entry_x(const PadRecord* r, int32_t stick);
int32_t gutil_pad_stick_entry_y(const PadRecord* r, int32_t stick);

void gutil_pad_update();
bool gutil_pad_none_connected();
// A button whose mask is one D-pad bit also answers to the left stick's bit of that direction, each
// asked on its own, the larger answer winning; other masks are asked as they are.
int32_t gutil_pad_button_state(int32_t button);
int32_t gutil_pad_button_state_rep(int32_t button, int32_t pad);
bool gutil_pad_pressed(int32_t button);
bool gutil_pad_pressed_b(int32_t button);
bool gutil_pad_held(int32_t button, int32_t pad);
bool gutil_pad_pressed_or_repeat(int32_t button);
// The same questions of the mask's own bits alone, for the screens that read the left stick's
// values themselves (a map or chart cursor, a stick menu) so that one push does not count twice.
int32_t gutil_pad_button_state_rep_own(int32_t button, int32_t pad);
bool gutil_pad_pressed_own(int32_t button);
bool gutil_pad_held_own(int32_t button, int32_t pad);
bool gutil_pad_pressed_or_repeat_own(int32_t button);
int32_t gutil_pad_stick_x();
int32_t gutil_pad_stick_y();
int32_t gutil_pad_stick1_x();
int32_t gutil_pad_stick1_y();
bool gutil_pad_any_button();

// One-word bit-flag sets.
bool gutil_bits_test(const uint32_t* set, int word, uint32_t mask);
uint32_t* gutil_bits_or_assign(uint32_t* a, const uint32_t* b);
uint32_t gutil_bits_or(const uint32_t* a, const uint32_t* b);
void gutil_words_or(uint32_t* dst, const uint32_t* src, int count);
