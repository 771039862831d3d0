// Numbers from digit cells, the scroll bar, the breathing bar and the two pulsing marks, all cut from
// the UI atlases.
#include <cstring>

#include "game/foundation/gfx_object.h"
#include "game/program0/p0_data.h"
#include "game/program0/program0.h"
#include "game/util/scaled_draw.h"

namespace {

// Four corners of four components each, with the alpha at indices 3, 7, 11 and 15. The counter
// runs from 0 to 60 on the way from one set to the other.
struct Breathing {
    bool started;
    int32_t current[16], from[16], to[16];
    int32_t counter;
};
// One state for the whole program: every bar drawn moves it on a frame, so two bars in one frame
// breathe twice as fast.
Breathing g_breathing;

struct Pulse {
    bool started;
    uint8_t alpha;
    int8_t step;
};
// One state per mark, so both marks can be drawn in a frame without moving each other's alpha.
Pulse g_pulse[2];

// Repeats one four-component colour for the four corners the sprite call takes.
void corners_of(const int32_t* colour, int32_t out[16]) {
    for (int k = 0; k < 16; k++) out[k] = colour[k % 4];
}

// Draws one atlas piece at any size; src holds left, top, right and bottom. The handle copy is
// taken and released within the call, and the two must stay paired.
void request(const RefHandle& atlas, const int32_t* corners, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h,
             const int32_t* src, int32_t group) {
    RefHandle copy;
    handle_copy(&copy, &atlas);
    mode_sprite_draw(&copy, corners, x, y, z, w, h, src[0], src[1], src[2], src[3], 0, (uint8_t)group, 1);
    handle_release(&copy);
}

// The characters a value takes (the sign counts) and its magnitude.
int32_t characters(int32_t value, int32_t* magnitude) {
    int32_t n = 1;
    int32_t m = value;
    if (value < 0) {
        n = 2;
        m = -value;
    }
    *magnitude = m;
    // Zero keeps its count of 1. For -305 the count starts at 2 for the sign and one digit, and
    // 305 and 30 add one each, which makes 4.
    for (int32_t q = m; q > 9; q /= 10) n++;
    return n;
}

// The sign when negative, then the digits from the most significant; each cell advances the pen.
template <class Digit>
void digits(int32_t value, int32_t pen, int32_t advance, Digit draw_cell) {
    int32_t m;
    const int32_t n = characters(value, &m);
    // The count includes the sign, which the digit loop must not draw again.
    int32_t left = value < 0 ? n - 1 : n;
    if (value < 0) {
        // Cell 10 is the minus sign, after the cells of the digits 0 to 9.
        draw_cell(10, pen);
        pen += advance;
    }
    for (; left > 0; left--) {
        // The power of ten of the leading digit still to draw. For 305 it is 100, 10, then 1,
        // giving 3, 0 and 5; going by the count left rather than by the remainder is what keeps
        // the inner zero.
        int32_t p = 1;
        for (int32_t k = 1; k < left; k++) p *= 10;
        const int32_t d = m / p;
        m -= d * p;
        draw_cell(d, pen);
        pen += advance;
    }
}

// Draws from atlas a with cells of 12 by 18 and an advance of 15 at 100 percent. With right set, x
// is the end of the last advance, not of the last cell: -42 at x 200 has three characters, starts
// at 155, and its last cell runs from 185 to 197.
void first_atlas_number(int32_t x, int32_t y, int32_t z, int32_t group, const int32_t* colour, int32_t width_pct,
                        int32_t height_pct, int32_t value, bool right) {
    int32_t corners[16];
    corners_of(colour, corners);
    const int32_t w = width_pct * 12 / 100, h = height_pct * 18 / 100, a = width_pct * 15 / 100;
    int32_t m;
    const int32_t pen = right ? x - a * characters(value, &m) : x;
    digits(value, pen, a, [&](int32_t d, int32_t px) {
        request(mode_ui_atlas_a, corners, px, y, z, w, h, p0_data().digit_cells[d], group);
    });
}

}  // namespace

// The larger figures, 16 by 24 with an advance of 18 at 100 percent, ending at x like the
// right-aligned ones above.
void mode_draw_number(int32_t x, int32_t y, int32_t z, int32_t group, const int32_t* colour, int32_t size_pct,
                      int32_t value) {
    int32_t corners[16];
    corners_of(colour, corners);
    const int32_t dw = size_pct * 16 / 100, dh = size_pct * 24 / 100, a = size_pct * 18 / 100;
    int32_t m;
    digits(value, x - a * characters(value, &m), a, [&](int32_t d, int32_t px) {
        if (d == 10) {
            request(mode_ui_atlas_a, corners, px, y, z, dw, dh, p0_data().digit_cells[10], group);
        } else {
            // Atlas b has the ten digits side by side, so 7 is cut from 112 to 128. The minus sign
            // comes from atlas a instead, drawn to the same size.
            const int32_t src[4] = {16 * d, 48, 16 * d + 16, 72};
            request(mode_ui_atlas_b, corners, px, y, z, dw, dh, src, group);
        }
    });
}

void mode_draw_number_left(int32_t x, int32_t y, int32_t z, const int32_t* colour, int32_t width_pct,
                           int32_t height_pct, int32_t value) {
    first_atlas_number(x, y, z, 2, colour, width_pct, height_pct, value, false);
}

// The first two parameters are not used.
void mode_draw_number_right_ex(int32_t, int32_t, int32_t x, int32_t y, int32_t z, int32_t group,
                               const int32_t* colour, int32_t width_pct, int32_t height_pct, int32_t value) {
    first_atlas_number(x, y, z, group, colour, width_pct, height_pct, value, true);
}

void mode_draw_number_right(int32_t x, int32_t y, int32_t z, const int32_t* colour, int32_t value, int32_t size_pct) {
    mode_draw_number_right_ex(0, 0, x, y, z, 2, colour, size_pct, size_pct, value);
}

// The knob has a fixed height of 24 and travels height - 33 units from 6 under the top. At a
// height of 233, value 5 of 10 puts it 106 below y. The maximum is a divisor and must not be 0.
void mode_draw_scrollbar(int32_t x, int32_t y, int32_t z, int32_t height, int32_t group, int32_t value,
                         int32_t maximum) {
    const int32_t* corners = p0_data().corners_default;
    const int32_t track[4] = {224, 48, 248, 256}, knob[4] = {192, 48, 208, 72};
    request(mode_ui_atlas_b, corners, x, y, z, 24, height, track, group);
    const float offset = (float)(height - 33) * (float)value / (float)maximum;
    request(mode_ui_atlas_b, corners, x + 4, gutil_trunc_int((float)(y + 6) + offset), z + 10, 16, 24, knob, group);
}

void mode_draw_scrollbar_share(int32_t x, int32_t y, int32_t z, int32_t height, int32_t group, int32_t value,
                               int32_t maximum, int32_t shown, int32_t whole) {
    const int32_t* corners = p0_data().corners_default;
    const int32_t track[4] = {224, 48, 248, 256};
    request(mode_ui_atlas_b, corners, x, y, z, 24, height, track, group);
    // The knob runs over the track's inside, a unit in from its frame's line on every side: the
    // track's ink stands 2 to 22 units across and its line about a unit deep at the top and foot.
    // At the first line it stands that far under the top, at the last as far over the foot. Its
    // length is that run's share of the whole in view, never shorter than its piece.
    constexpr int32_t kInset = 2;
    const int32_t run = height - 2 * kInset;
    // At a height of 204 the run is 200, so 10 lines shown of 40 give a knob of 50. The product is
    // taken in 64 bits so that it cannot overflow.
    int32_t len = whole > 0 && shown < whole ? (int32_t)((int64_t)run * shown / whole) : run;
    if (len < 24) len = 24;
    // The knob's top travels only what its length leaves free: 150 in that case, which at the
    // maximum puts its foot 2 units above the track's end. With a maximum of 0 it rests at the
    // top.
    const float offset = maximum > 0 ? (float)(run - len) * (float)value / (float)maximum : 0.0f;
    const int32_t top = gutil_trunc_int((float)(y + kInset) + offset);
    const int32_t knob[4] = {192, 48, 208, 72};
    request(mode_ui_atlas_b, corners, x + 4, top, z + 10, 16, len, knob, group);
}

void mode_draw_breathing_bar(int32_t x, int32_t y, int32_t z, int32_t size_pct) {
    Breathing& b = g_breathing;
    // The two colour sets are read from the game's data at the first draw only; later calls carry
    // on from the phase reached.
    if (!b.started) {
        memcpy(b.from, p0_data().breathing_from, sizeof b.from);
        memcpy(b.to, p0_data().breathing_to, sizeof b.to);
        memcpy(b.current, b.from, sizeof b.current);
        b.started = true;
    }
    for (int k = 0; k < 16; k++) b.current[k] = gutil_lerp_int(b.from[k], b.to[k], b.counter, 60);
    DrawRecord r;
    handle_copy(&r.texture, &mode_ui_atlas_a);
    r.colours = b.current;
    r.x = x - 8, r.y = y - 8, r.z = z;
    r.w = size_pct * 192 / 100;
    r.h = size_pct * 32 / 100;
    r.src_left = 0.0f, r.src_top = 96.0f, r.src_right = 192.0f, r.src_bottom = 128.0f;
    gutil_draw_scaled_sprite(&r, 1);
    handle_release(&r.texture);
    // A full way takes 61 draws, counter 0 to 60. The end reached then becomes the start, and only
    // the alphas get a new end, 128 from 64 and 64 from anything else, so after the first way the
    // colours themselves stand still.
    if (++b.counter == 61) {
        memcpy(b.from, b.to, sizeof b.from);
        for (int k = 3; k < 16; k += 4) b.to[k] = b.from[k] == 64 ? 128 : 64;
        b.counter = 0;
    }
}

namespace {

// Draws the mark at its present alpha, then moves the alpha one step for the next call. The speed
// therefore follows the number of calls.
void pulse_mark(int mark, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const int32_t* src) {
    Pulse& p = g_pulse[mark];
    if (!p.started) {
        p.alpha = p0_data().pulse_alpha[mark];
        p.step = p0_data().pulse_step[mark];
        p.started = true;
    }
    int32_t corners[16];
    memcpy(corners, p0_data().pulse_colours[mark], sizeof corners);
    // The data gives the mark's colours; its alphas are replaced by the pulsing one.
    for (int k = 3; k < 16; k += 4) corners[k] = p.alpha;
    request(mode_ui_atlas_a, corners, x, y, z, w, h, src, 2);
    p.alpha = (uint8_t)(p.alpha + p.step);
    // At either limit the step turns round and the alpha is set on the limit itself: 66 with a
    // step of -4 gives 62, so it becomes 64 and the step 4. From there the next step leaves the
    // limit, and the test does not turn it again.
    if (p.alpha <= 64) {
        p.step = (int8_t)-p.step;
        p.alpha = 64;
    }
    if (p.alpha >= 128) {
        p.step = (int8_t)-p.step;
        p.alpha = 128;
    }
}

}  // namespace

void mode_draw_pulse_mark_a(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h) {
    const int32_t src[4] = {64, 0, 96, 32};
    pulse_mark(0, x, y, z, w, h, src);
}

void mode_draw_pulse_mark_b(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h) {
    const int32_t src[4] = {32, 0, 64, 32};
    pulse_mark(1, x, y, z, w, h, src);
}

// The message page's two wait marks, 16 units square at the page's depth.
void mode_draw_wait_mark_a(int32_t x, int32_t y) { mode_draw_pulse_mark_a(x, y, 28000, 16, 16); }
void mode_draw_wait_mark_b(int32_t x, int32_t y) { mode_draw_pulse_mark_b(x, y, 28000, 16, 16); }
