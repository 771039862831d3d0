// Engine C's interpolations from a start to an end value over a counted number of frames: the step
// is not clamped (outside 0..total the line is extended), and a total of 0 gives the end value.
// Pure functions, any thread.
#pragma once

#include <cstdint>

// (total - step) * from + step * to, wrapping in 32 bits, divided by total toward zero.
int32_t cscene_int_lerp(int32_t from, int32_t to, int32_t step, int32_t total);
// Per channel, keeping the low 8 bits; dst may be one of the sources.
void cscene_lerp_colour4(uint8_t* dst, const uint8_t* from, const uint8_t* to, int32_t step, int32_t total);
// (to * step + from * (total - step)) / total in single precision, each operation rounded.
float cscene_float_lerp(float from, float to, int32_t step, int32_t total);

// A box growing from `from` to `to` units tall, now `now` tall: its texts' colour, clear over the
// first half of the growth and at the colour's own alpha by its end.
void cscene_grown_colour(uint8_t* dst, const uint8_t* colour, int32_t now, int32_t from, int32_t to);
// The same rising over the whole way: clear at `from`, at the colour's own alpha at `to`.
void cscene_rising_colour(uint8_t* dst, const uint8_t* colour, int32_t now, int32_t from, int32_t to);
// Where a piece `h` tall laid at y in the open box (top, full tall) stands in the box grown to
// `now` tall at top_now: its middle keeps its share of the way from the box's middle row to its
// edge, and it stays inside the box.
int32_t cscene_grown_y(int32_t y, int32_t h, int32_t top, int32_t full, int32_t top_now, int32_t now);
// A row of a box that opens over `total` steps, at step `now`: clear before `first` (the first step
// at which the box holds it), then rising to the colour's own alpha over kHeldRise steps, whole by
// the last.
constexpr int32_t kHeldRise = 4;
void cscene_held_colour(uint8_t* dst, const uint8_t* colour, int32_t now, int32_t first, int32_t total);
// Boxes as left, top, width, height. A row laid at y, h tall, in the open box stands in the box
// now with its middle as far from the box's middle as in the open one.
int32_t cscene_held_y(int32_t y, int32_t h, const int32_t* open, const int32_t* now);
// Whether a box holds a row from x0 to x1 standing at y, h tall: its columns and its rows (for a
// line of letters, its line but the sixth of it above its capitals).
bool cscene_box_holds(const int32_t* box, int32_t x0, int32_t x1, int32_t y, int32_t h, bool letters = true);
// The first step of 0..total at which holds(step) is true (total when none is).
template <class Holds>
int32_t cscene_first_held(int32_t total, Holds holds) {
    for (int32_t t = 0; t < total; t++)
        if (holds(t)) return t;
    return total;
}
// A row laid from x0 to x1 at y, h tall (a line of letters, or a row whole) in a box that opens
// over `total` steps (open, as box_at(total, b) gives it), at step `now` with the box b: where it
// stands, with the colour that comes as the box holds it (clear while it does not).
template <class BoxAt>
int32_t cscene_held_row(uint8_t* dst, const uint8_t* colour, const int32_t* open, const int32_t* b, int32_t now,
                        int32_t total, BoxAt box_at, int32_t x0, int32_t x1, int32_t y, int32_t h, bool letters = true) {
    const int32_t first = cscene_first_held(total, [&](int32_t t) {
        int32_t then[4];
        box_at(t, then);
        return cscene_box_holds(then, x0, x1, cscene_held_y(y, h, open, then), h, letters);
    });
    const int32_t at = cscene_held_y(y, h, open, b);
    cscene_held_colour(dst, colour, now, first, total);
    if (!cscene_box_holds(b, x0, x1, at, h, letters)) dst[3] = 0;
    return at;
}
