// The list row box: its opening and closing animation, stepped once a frame, and its drawing.
#include "game/engine_b/parts/list_row.h"

#include <cmath>
#include <cstring>

#include "game/engine_b/engine_b.h"
#include "game/util/scaled_draw.h"

namespace {

// Truncation toward zero, saturating to the int32 range; NaN gives 0.
int32_t trunc_i32(double v) {
    // NaN compares false with both bounds, so it needs its own test. All three tests come before
    // the cast, which is undefined for values outside the int32 range.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return (int32_t)v;
}

void clear_animation(BListRow* r) {
    r->current_w = r->target_w = r->step_w = 0;
    r->current_h = r->target_h = r->step_h = 0;
    r->frames_left = 0;
}

}  // namespace

void engb_part_list_row_clear(BListRow* r) {
    r->x = r->y = r->h = r->w = r->centre_x = r->centre_y = r->settled = r->state = 0;
    clear_animation(r);
}

void engb_part_list_row_init(BListRow* r, int32_t x, int32_t y, double duration) {
    clear_animation(r);
    r->x = x;
    r->y = y;
    r->h = r->w = 0;
    // The state has to be set before engb_part_row_animate, which chooses the centre by it.
    r->state = 1;
    engb_part_row_animate(r, kListRowWidth, kListRowHeight, duration);
}

void engb_part_row_close(BListRow* r, double duration) {
    // Clears the animation but not w and h, so a box closed while still opening shrinks from the
    // size it has reached.
    clear_animation(r);
    r->state = 2;
    engb_part_row_animate(r, 0, 0, duration);
}

void engb_part_row_animate(BListRow* r, int32_t tw, int32_t th, double duration) {
    r->current_w = r->w;
    r->current_h = r->h;
    r->step_w = r->step_h = 0;
    // Fractions are dropped: 10.9 gives 10 frames. Under 1 there are no frames and the rate is 0;
    // engb_part_row_step then reports the end at once and leaves w and h as they are.
    r->frames_left = trunc_i32(duration);
    // The rate is taken in single precision.
    const double rate = r->frames_left ? (double)(1.0f / (float)r->frames_left) : 0.0;
    r->target_w = tw;
    r->target_h = th;
    r->step_w = (r->target_w - r->current_w) * rate;
    r->step_h = (r->target_h - r->current_h) * rate;
    // An opening box is centred on its final size, a closing one on its present size. Opening to
    // 300 x 34 at (100, 50) gives the centre (250, 67).
    if (r->state == 1) {
        r->centre_x = trunc_i32(r->x + r->target_w / 2);
        r->centre_y = trunc_i32(r->y + r->target_h / 2);
    } else if (r->state == 2) {
        r->centre_x = trunc_i32(r->x + r->current_w / 2);
        r->centre_y = trunc_i32(r->y + r->current_h / 2);
    }
}

bool engb_part_row_step(BListRow* r) {
    if (r->frames_left == 0) return true;
    r->frames_left--;
    // The last frame takes the target itself instead of adding a step, so rounding gathered in the
    // sums cannot leave the box a pixel short.
    if (r->frames_left <= 0) {
        r->frames_left = 0;
        r->current_w = r->target_w;
        r->current_h = r->target_h;
        r->w = trunc_i32(r->target_w);
        r->h = trunc_i32(r->target_h);
        return true;
    }
    r->current_w += r->step_w;
    r->w = trunc_i32(r->current_w);
    r->current_h += r->step_h;
    r->h = trunc_i32(r->current_h);
    return false;
}

void engb_part_row_update(BListRow* r) {
    r->settled = 0;
    if (engb_part_row_step(r)) r->settled = 1;
}

// Only the corner moves. An animating box is drawn around its stored centre, so the scroll shows
// once it has settled.
void engb_part_list_row_scroll(BListRow* r, int32_t dy) { r->y += dy; }

int32_t engb_part_row_draw(const BListRow* r, const int32_t* colour, int32_t z) {
    // Boxes this small are skipped, and 0 is returned even if the animation has finished.
    if (r->w <= 16 || r->h <= 10) return 0;
    const int32_t x = r->settled ? r->x : r->centre_x - r->w / 2;
    const int32_t y = r->settled ? r->y : r->centre_y - r->h / 2;
    // The row's box, a panel over the list, whose frame reaches past it (over the side panel's
    // edge).
    const ScaledTraceBox panel("record_row_panel", x, y, r->w, r->h);
    engb_part_row_box(x, y, z + 25200, r->w, r->h, colour);
    return r->settled;
}

void engb_part_row_box(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const int32_t* colour) {
    engb_part_draw_rect(0, x, y, z, w, h, colour, 1);
}

void engb_part_row_marker_draw(int32_t x, int32_t y, int32_t z, int32_t kind, const int32_t* source) {
    // Every other kind draws nothing.
    if (kind == 10 || kind == 20) bscr_draw_handle_sprite_a(x, y, z, 150, source);
}
