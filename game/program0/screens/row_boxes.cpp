// The entry list's row boxes: a 300 x 21 rectangle that grows from its centre or shrinks to it over
// a number of frames, and the list's cursor bar.
#include <cmath>
#include <cstring>

#include "game/program0/program0.h"
#include "game/program0/screens/entry_list.h"

namespace {

// Truncates toward zero, saturating at the i32 limits; NaN is 0.
int32_t to_i32(double v) {
    // Tested first because NaN fails both comparisons below and would reach the cast, which is
    // undefined for it.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return (int32_t)v;
}

// Leaves the box's position, size and mode alone, since a shrink starts from them.
void clear_animation(ScrRowBox* b) {
    b->width_now = b->width_target = b->width_step = 0;
    b->height_now = b->height_target = b->height_step = 0;
    b->frames_left = 0;
}

}  // namespace

void scr_box_clear(ScrRowBox* box) { memset(box, 0, sizeof *box); }
void scr_box_construct(ScrRowBox* box) { scr_box_clear(box); }
void scr_box_destruct(ScrRowBox* box) { scr_box_clear(box); }

// Here x and y are the top left corner of the full box. The mode must be set before scr_box_start,
// which chooses the centre by it.
void scr_box_grow(ScrRowBox* box, int32_t x, int32_t y, double frames) {
    clear_animation(box);
    box->x = x;
    box->y = y;
    box->height = box->width = 0;
    box->mode = 1;
    scr_box_start(box, kListBoxWidth, kListBoxHeight, frames);
}

// Starts from whatever width and height the box has now, and ends at nothing.
void scr_box_shrink(ScrRowBox* box, double frames) {
    clear_animation(box);
    box->mode = 2;
    scr_box_start(box, 0, 0, frames);
}

// Sets an even step per frame from the present size to the target: 300 by 21 over 10 frames grows
// by 30 and 2.1. A fractional frame count is cut to whole frames.
void scr_box_start(ScrRowBox* box, int32_t width, int32_t height, double frames) {
    box->width_now = box->width_target = box->width;
    box->height_now = box->height_target = box->height;
    box->width_step = box->height_step = 0;
    box->frames_left = to_i32(frames);
    const double r = (double)(1.0f / (float)box->frames_left);
    box->width_target = width;
    box->height_target = height;
    box->width_step = (box->width_target - box->width_now) * r;
    box->height_step = (box->height_target - box->height_now) * r;
    // The centre is taken from the larger end of the movement: the target when growing, as the box
    // starts at 0, and the starting size when shrinking.
    if (box->mode == 1) {
        box->centre_x = to_i32(box->x + box->width_target / 2);
        box->centre_y = to_i32(box->y + box->height_target / 2);
    } else if (box->mode == 2) {
        box->centre_x = to_i32(box->x + box->width_now / 2);
        box->centre_y = to_i32(box->y + box->height_now / 2);
    }
}

// Moves one frame on and tells whether the box is at rest; once it is, further calls change
// nothing.
bool scr_box_advance(ScrRowBox* box) {
    if (box->frames_left == 0) return true;
    // The last frame takes the target itself, not one more step, so rounding in the steps cannot
    // leave the box a unit short.
    if (--box->frames_left <= 0) {
        box->frames_left = 0;
        box->width_now = box->width_target;
        box->height_now = box->height_target;
        box->width = to_i32(box->width_target);
        box->height = to_i32(box->height_target);
        return true;
    }
    box->width_now += box->width_step;
    box->width = to_i32(box->width_now);
    box->height_now += box->height_step;
    box->height = to_i32(box->height_now);
    return false;
}

void scr_box_update(ScrRowBox* box) {
    box->settled = 0;
    if (scr_box_advance(box)) box->settled = 1;
}

void scr_box_move_y(ScrRowBox* box, int32_t dy) { box->y += dy; }

// Returns 1 only for a settled box that was drawn; a box shrunk to nothing gives 0. Boxes up to 16
// wide or 10 high are skipped, so one growing to 21 high over 10 frames first shows on its sixth,
// at 12. While it moves it is placed round its centre, and once settled by its corner.
uint32_t scr_box_draw(ScrRowBox* box, const int32_t* colour, int32_t depth_offset) {
    if (box->width <= 16 || box->height <= 10) return 0;
    const int32_t z = 25200 + depth_offset;
    if (box->settled)
        scr_rect_draw(box->x, box->y, z, box->width, box->height, colour);
    else
        scr_rect_draw(box->centre_x - box->width / 2, box->centre_y - box->height / 2, z, box->width, box->height,
                      colour);
    return box->settled;
}

void scr_rect_draw(int32_t x, int32_t y, int32_t z, int32_t width, int32_t height, const int32_t* colour) {
    mode_draw_rect(0, x, y, z, width, height, colour, 1);
}

void scr_cursor_bar_draw(int32_t x, int32_t y, int32_t z, int32_t kind, const int32_t* colour) {
    if (kind == 10 || kind == 20) mode_draw_atlas_bar(x, y, z, 100, colour);
}
