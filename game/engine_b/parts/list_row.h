// One row of Engine B's selection lists: a highlight box that opens from nothing at its centre to
// 300 x 21 at (x, y), can close back to nothing, and is drawn as a framed box of the frame's box
// list. Main thread only.
#pragma once

#include <cstdint>

struct BListRow {
    int32_t x, y;              // top-left corner of the opened box
    int32_t h, w;              // current size (height first)
    int32_t centre_x, centre_y;   // where the box grows from or shrinks to
    int32_t settled;           // 1 once the animation has finished
    int32_t state;             // 1 opening, 2 closing, 0 cleared
    double current_w, target_w, step_w;
    double current_h, target_h, step_h;
    int32_t frames_left;
};

// Tall enough for a row's two lines of text (the title line and the saved page's line).
constexpr int32_t kListRowWidth = 300, kListRowHeight = 34;

void engb_part_list_row_clear(BListRow* row);
void engb_part_list_row_init(BListRow* row, int32_t x, int32_t y, double duration);
void engb_part_row_close(BListRow* row, double duration);
void engb_part_row_animate(BListRow* row, int32_t target_w, int32_t target_h, double duration);
// True when the animation is (or already was) finished.
bool engb_part_row_step(BListRow* row);
void engb_part_row_update(BListRow* row);
void engb_part_list_row_scroll(BListRow* row, int32_t dy);
// The settled flag when the box was requested, 0 when it is too small to draw.
int32_t engb_part_row_draw(const BListRow* row, const int32_t* colour, int32_t z);
void engb_part_row_box(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const int32_t* colour);
