// The screens' shared multi-frame steps (fades with a frame wait, the fade that hides picture slot
// 5, the picture show) on a two-byte step record, and three small utilities.
#include "game/program0/p0_data.h"
#include "game/program0/program0.h"
#include "game/util/gutil_data.h"
#include "game/util/picture_slots.h"

namespace {

// One counter serves each kind of step, shared by all callers, so only one record at a time may be
// inside a given kind.
int32_t g_fade_out_frames, g_fade_in_frames, g_fade_wait_frames, g_show_frames;

// Counts one frame towards frames; true (and the record's step on) once they are done.
bool count(uint8_t* step, int32_t& counter, int32_t frames) {
    // A count of 30 returns false 30 times and true on the 31st call; zero or fewer frames finish
    // on the first call.
    if (counter < frames) {
        counter++;
        return false;
    }
    // The inner step returns to 0 so that the next outer step starts at its own case 0.
    step[1] = 0;
    step[0]++;
    return true;
}

}  // namespace

int32_t mode_table_position = -1;

bool mode_fade_out_step(uint8_t* step, int32_t frames) {
    switch (step[1]) {
    case 0:
        scr_fade_colour_b(0, 0, 0, 128, frames);
        g_fade_out_frames = 0;
        step[1] = 1;
        return false;
    case 1:
        return count(step, g_fade_out_frames, frames);
    default:
        return false;
    }
}

bool mode_fade_in_step(uint8_t* step, int32_t frames) {
    switch (step[1]) {
    case 0:
        // One call passes before the fade is started.
        step[1] = 1;
        return false;
    case 1:
        scr_fade_colour_b(0, 0, 0, 0, frames);
        g_fade_in_frames = 0;
        step[1] = 2;
        return false;
    case 2:
        return count(step, g_fade_in_frames, frames);
    default:
        return false;
    }
}

bool mode_fade_wait_step(uint8_t* step, int32_t frames, int32_t) {
    switch (step[1]) {
    case 0:
        scr_fade_colour_b(0, 0, 0, 128, frames);
        g_fade_wait_frames = 0;
        step[1] = 1;
        return false;
    case 1:
        if (!count(step, g_fade_wait_frames, frames)) return false;
        // The slot is hidden only after the fade's frames have run, so the picture stays put while
        // the screen still shows it.
        gutil_slot_set_colour(5, gutil_data().colours_hidden, 0);
        return true;
    default:
        return false;
    }
}

bool mode_picture_show_step(uint8_t* step, int32_t frames, int32_t picture, int32_t slot) {
    switch (step[1]) {
    case 0:
        gutil_slot_setup(slot, picture);
        step[1] = 1;
        return false;
    case 1:
        // Holds here until the slot is ready, so the fade never starts over an unloaded picture.
        if (!gutil_slot_is_ready(slot)) return false;
        gutil_slot_set_colour(slot, gutil_data().colours_shown, 0);
        scr_fade_colour_b(0, 0, 0, 0, frames);
        g_show_frames = 0;
        step[1] = 2;
        return false;
    case 2:
        return count(step, g_show_frames, frames);
    default:
        return false;
    }
}

// Size must be at least 2: the last two bytes are kept for zeros, so size 8 takes at most 6
// inverted characters.
void mode_copy_inverted(const char* src, char* dest, int32_t size) {
    int32_t i = 0;
    for (; i < size - 2; i++) {
        if (src[i] == 0) {
            dest[i] = dest[i + 1] = 0;
            return;
        }
        dest[i] = (char)~src[i];
    }
    dest[size - 2] = dest[size - 1] = 0;
}

// Bytes beyond the last whole word are ignored: 10 bytes handle 8.
void mode_or_words(uint8_t* dest, const uint8_t* src, int32_t bytes) {
    for (int32_t i = 0; i < bytes / 4; i++)
        for (int k = 0; k < 4; k++) dest[4 * i + k] |= src[4 * i + k];
}

int32_t mode_table_random(int32_t n) {
    int32_t& at = mode_table_position;
    // The initial -1, or a position driven below zero by a negative n, restarts from the
    // configured start.
    if (at < 0 || at >= kNumberTable) at = p0_data().number_table_start % kNumberTable;
    int32_t v = p0_data().number_table[at];
    if (n > 0) v %= n;
    // The position moves by n, not by one, so the ranges asked for shape the sequence; n of 0
    // returns the raw entry again without moving. The 64-bit sum cannot overflow.
    at = (int32_t)(((int64_t)at + n) % kNumberTable);
    return v;
}
