// The title screen (modes 100 and 101): the opening clip, the picture set-up with the title music,
// the fade-in of the title pictures and menu items, the menu of five items with the sub-menus of
// items 0 and 2, the picture viewer, the 1,800-frame idle return to the clip, and the leave to the
// chosen mode. Its drawing and its two textures are title_draw.cpp's. Main thread only.
#pragma once

#include <cstdint>

#include "game/foundation/handles.h"

constexpr int32_t kTitleIdleFrames = 1800;
constexpr int32_t kTitleViewerMax = 8;   // the viewer's last step: a press scrolls an eighth of its reach
constexpr int32_t kTitleMusic = 24;

// Every field but the first three keeps its value between visits: the cursor and the open sub-menu
// survive a trip through another mode.
struct TitleState {
    uint8_t state;        // 0..8
    uint8_t step;
    uint8_t inner_step;   // the second byte of the (step, inner step) pair mode_fade_out_step runs on
    uint8_t restart;      // non-zero: the next update restarts at the set-up
    int32_t cursor;       // 0..4 the top row, 5 and 6 item 0's sub-menu, 7 and 8 item 2's
    int32_t parent;       // -1 on the top row, else the item whose sub-menu is open
    int32_t next_mode;    // stored once the leaving fade is over
    int32_t timer;
    int32_t idle;         // frames in the menu
    uint8_t alphas[6];    // items 0..4 and the highlight with the badge, while they fade in
    int32_t viewer;       // the viewer's scroll position, 0..kTitleViewerMax
};

extern TitleState mode_title_state;
extern RefHandle title_viewer_texture, title_badge_texture;

// How many script steps the menu's window run takes at most in one frame before it gives up.
constexpr int32_t kTitleWindowRunSteps = 100000;

void mode_title_draw_intro(int32_t cursor);
void mode_title_draw_menu(int32_t cursor);
