// The number and text tween records: their setters, per-frame steps and draws.
#include "game/program0/screens/tweens.h"

#include <cstring>

#include "game/program0/screens/channel.h"
#include "game/program0/program0.h"
#include "game/program0/screens/refused.h"

NumberTweenBlock scr_tween56_table;
TextTweenBlock scr_tween74_table;

namespace {

// Every setter finds its record here, and an index outside the table gives null, on which the
// setter does nothing.
NumberTween* number(int32_t i, const char* what) {
    if (i >= 0 && i < kTweenRecords) return &scr_tween56_table.records[i];
    p0_refused("%s of number record %d (the records are 0..15)", what, (int)i);
    return nullptr;
}

TextTween* text(int32_t i, const char* what) {
    if (i >= 0 && i < kTweenRecords) return &scr_tween74_table.records[i];
    p0_refused("%s of text record %d (the records are 0..15)", what, (int)i);
    return nullptr;
}

// The low byte is red: 0x80402010 gives 0x10, 0x20, 0x40 and alpha 0x80. Shifts make this
// independent of the machine's byte order.
void colour_bytes(uint32_t colour, uint8_t out[4]) {
    for (int k = 0; k < 4; k++) out[k] = (uint8_t)(colour >> (8 * k));
}

// Interpolates first and advances afterwards, so a length of 4 takes five calls, with steps 0 to
// 4. The last one uses step equal to length, and then both return to 0, which stops the channel.
void step_colour(uint8_t* current, const uint8_t* start, const uint8_t* target, int16_t* step, int16_t* length) {
    if (*length <= 0) return;
    scr_colour_lerp(current, start, target, *step, *length);
    *step = (int16_t)(*step + 1);
    if (*step > *length) *step = *length = 0;
}

}  // namespace

// The value is kept in 16 signed bits, so -32768..32767 is the usable range.
void scr_tween56_set_word4(int32_t i, int32_t value) {
    if (NumberTween* r = number(i, "the value")) r->value = (int16_t)value;
}

void scr_tween56_set_colour(int32_t i, uint32_t colour, int32_t frames) {
    NumberTween* r = number(i, "the colour");
    if (!r) return;
    uint8_t c[4];
    colour_bytes(colour, c);
    scr_channel_set(r->colour, r->colour_start, r->colour_target, c, 4, &r->colour_step, &r->colour_length, frames);
}

// Written out instead of using scr_channel_set because z is a separate unsigned field that shares
// the step and length of x and y. A z below 0 would turn into a large one here; text records have
// a signed z.
void scr_tween56_move(int32_t i, int32_t x, int32_t y, int32_t z, int32_t frames) {
    NumberTween* r = number(i, "a move");
    if (!r) return;
    const int16_t xy[2] = {(int16_t)x, (int16_t)y};
    if (frames <= 0) {
        memcpy(r->pos, xy, sizeof xy);
        r->z = (uint16_t)z;
        r->pos_length = 0;
    } else {
        // Starts from the current position, so a move given in the middle of a glide continues
        // from where the record is.
        memcpy(r->pos_start, r->pos, sizeof r->pos);
        r->z_start = r->z;
        memcpy(r->pos_target, xy, sizeof xy);
        r->z_target = (uint16_t)z;
        r->pos_length = (int16_t)frames;
    }
    // Reset in both cases, so that a new glide begins at its first step even when it replaces a
    // running one.
    r->pos_step = 0;
}

void scr_tween56_resize(int32_t i, int32_t width, int32_t height, int32_t frames) {
    NumberTween* r = number(i, "a size");
    if (!r) return;
    const uint16_t wh[2] = {(uint16_t)width, (uint16_t)height};
    scr_channel_set(r->size, r->size_start, r->size_target, wh, 2, &r->size_step, &r->size_length, frames);
}

void scr_tween56_step(NumberTween* r) {
    if (r->pos_length > 0) {
        const int32_t k = r->pos_step, n = r->pos_length;
        for (int c = 0; c < 2; c++) r->pos[c] = (int16_t)gutil_lerp_int(r->pos_start[c], r->pos_target[c], k, n);
        // Uses the same k and n as x and y, so the three arrive together; the step is advanced
        // after this.
        r->z = (uint16_t)gutil_lerp_int(r->z_start, r->z_target, k, n);
        r->pos_step = (int16_t)(k + 1);
        if (r->pos_step > r->pos_length) r->pos_step = r->pos_length = 0;
    }
    step_colour(r->colour, r->colour_start, r->colour_target, &r->colour_step, &r->colour_length);
    scr_channel_step(r->size, r->size_start, r->size_target, 2, &r->size_step, &r->size_length);
}

void scr_tween56_draw(NumberTween* r) {
    const int32_t colour[4] = {r->colour[0], r->colour[1], r->colour[2], r->colour[3]};
    mode_draw_number_left(r->pos[0], r->pos[1], r->z, colour, r->size[0], r->size[1], r->value);
}

// Copies the whole 900-byte block with its steps and lengths, so a glide under way continues after
// a load. dest and src must have room for the full block.
void scr_tween56_store(uint8_t* dest) { memcpy(dest, &scr_tween56_table, sizeof scr_tween56_table); }
void scr_tween56_load(const uint8_t* src) { memcpy(&scr_tween56_table, src, sizeof scr_tween56_table); }

void scr_tween74_set_text(int32_t i, const char* s, int32_t a, int32_t b, int32_t size_step) {
    TextTween* r = text(i, "the text");
    if (!r) return;
    const size_t n = strlen(s);
    // Up to 31 bytes fit with their terminator. A longer text keeps 30, not 31, so that a two-byte
    // character is not split: 40 bytes become 15 characters.
    if (n > 31) {
        memcpy(r->text, s, 30);
        r->text[30] = r->text[31] = 0;
    } else {
        memcpy(r->text, s, n + 1);
    }
    r->spare_a = (uint8_t)a;
    r->spare_b = (uint8_t)b;
    // Kept as a signed byte, so negative steps, which shrink the text, survive.
    r->size_step = (int8_t)size_step;
}

void scr_tween74_set_colour(int32_t i, uint32_t colour, int32_t frames) {
    TextTween* r = text(i, "the colour");
    if (!r) return;
    uint8_t c[4];
    colour_bytes(colour, c);
    // The step is passed before the length, although this record stores them the other way round.
    // Both have the same type, so the compiler would not notice a swap.
    scr_channel_set(r->colour, r->colour_start, r->colour_target, c, 4, &r->colour_step, &r->colour_length, frames);
}

void scr_tween74_move(int32_t i, int32_t x, int32_t y, int32_t z, int32_t frames) {
    TextTween* r = text(i, "a move");
    if (!r) return;
    const int16_t v[3] = {(int16_t)x, (int16_t)y, (int16_t)z};
    scr_channel_set(r->pos, r->pos_start, r->pos_target, v, 3, &r->pos_step, &r->pos_length, frames);
}

// Applied when drawing and never added to the stored positions, so setting it back to 0 restores
// them exactly. It stays in force until it is set again, cleared or replaced by a load.
void scr_tween74_set_offset(int32_t x, int32_t y) {
    scr_tween74_table.offset_x = x;
    scr_tween74_table.offset_y = y;
}

// Also clears the shared offset. With alpha 0 the records are not drawn until they get a colour.
void scr_tween74_clear() { memset(&scr_tween74_table, 0, sizeof scr_tween74_table); }

void scr_tween74_step(TextTween* r) {
    step_colour(r->colour, r->colour_start, r->colour_target, &r->colour_step, &r->colour_length);
    scr_channel_step(r->pos, r->pos_start, r->pos_target, 3, &r->pos_step, &r->pos_length);
}

void scr_tween74_draw(TextTween* r) {
    if (!r->colour[3]) return;
    uint32_t colour;
    // Copied as raw bytes and unpacked the same way by mode_text_draw_font, so the component order
    // holds on any machine.
    memcpy(&colour, r->colour, 4);
    // A restored record's text need not end inside its field, and its offset may be any value
    // (the sum wraps).
    char text[sizeof r->text + 1] = {};
    memcpy(text, r->text, sizeof r->text);
    // A negative position still adds correctly in unsigned arithmetic: -10 with an offset of 30
    // gives 20. Signed overflow would be undefined.
    const int32_t x = (int32_t)((uint32_t)r->pos[0] + (uint32_t)scr_tween74_table.offset_x);
    const int32_t y = (int32_t)((uint32_t)r->pos[1] + (uint32_t)scr_tween74_table.offset_y);
    mode_text_draw_font(x, y, r->pos[2], text, 0, r->size_step, 0, &colour, 0);
}

void scr_tween74_store(uint8_t* dest) { memcpy(dest, &scr_tween74_table, sizeof scr_tween74_table); }
void scr_tween74_load(const uint8_t* src) {
    memcpy(&scr_tween74_table, src, sizeof scr_tween74_table);
    // A save's text need not end inside its record.
    for (TextTween& r : scr_tween74_table.records) r.text[sizeof r.text - 1] = 0;
}
