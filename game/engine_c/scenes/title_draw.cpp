// The title's drawing: the row of main-menu tiles with its highlight, the strip and the corner
// picture, the two two-item menus and the picture viewer, in the 480 x 272 layout.
#include "game/engine_c/parts/parts.h"
#include "game/engine_c/scenes/scene_ops.h"
#include "game/engine_c/scenes/title.h"
#include "game/util/scaled_draw.h"

namespace {

constexpr int32_t kDepth = 6000;
constexpr int32_t kTileW = 96, kTileH = 80;

// One quad through a temporary reference to the picture.
void quad(int32_t x, int32_t y, int32_t depth, int32_t w, int32_t h, const RefHandle* picture,
          const uint8_t* colour, bool uniform, float sx, float sy, float sw, float sh) {
    RefHandle copy;
    handle_copy(&copy, picture);
    cscene_ops().sprite(x, y, depth, w, h, &copy, colour, uniform ? 1 : 0, sx, sy, sw, sh);
    handle_release(&copy);
}

// An element placed in display pixels: each value divided by its axis factor and truncated.
int32_t in_x(float v) { return (int32_t)(v / screen_scale_x); }
int32_t in_y(float v) { return (int32_t)(v / screen_scale_y); }
void native_quad(float x, float y, int32_t depth, float w, float h, const RefHandle* picture, const uint8_t* colour,
                 float sw, float sh) {
    quad(in_x(x), in_y(y), depth, in_x(w), in_y(h), picture, colour, false, 0.0f, 0.0f, (float)in_x(sw),
         (float)in_y(sh));
}

// Tile `row` of a sheet (column 0 normal, 1 highlighted), one texel in from its edges.
void tile(int32_t x, int32_t y, const RefHandle* sheet, int32_t row, int32_t column, const uint8_t* colour) {
    quad(x, y, kDepth, kTileW, kTileH, sheet, colour, true, (float)(column * kTileW + 1), (float)(kTileH * row + 1),
         95.0f, 79.0f);
}

int32_t row_start() { return ctitle_exit_hidden & 1 ? 48 : 0; }
void main_tile(int32_t i, int32_t column, const uint8_t* colour) {
    tile(row_start() + kTileW * i, 161, &ctitle.picture[0], i, column, colour);
}

void strip(const uint8_t* colour) { quad(112, 252, kDepth, 256, 16, &ctitle.picture[2], colour, true, 0, 0, 256, 16); }
void corner(const uint8_t* colour) { native_quad(1640, 608, kDepth, 208, 60, &ctitle_picture4, colour, 208, 60); }

struct Grey {
    uint8_t c[4];
    explicit Grey(uint8_t v) {
        const uint8_t b = ctitle_alpha_byte(v);
        c[0] = c[1] = c[2] = c[3] = b;
    }
};

// A colour dimmed with its alpha to light of 255.
struct Lit {
    uint8_t c[4];
    Lit(const uint8_t* colour, uint8_t light) {
        for (int k = 0; k < 4; k++) c[k] = (uint8_t)(colour[k] * light / 255);
    }
};

// The two-item menus: item 0 at x 96, item 1 at x 288; a second item no key reaches stands dimmed.
void two_items(int32_t cursor, const RefHandle* sheet0, int32_t row0, int32_t row1, uint8_t light,
               bool second_open = true) {
    static const uint8_t kLocked[4] = {96, 96, 96, 255};
    const Lit c(ctitle_data().sprite_colour, light), locked(kLocked, light);
    tile(96, 175, sheet0, row0, cursor == 0 ? 1 : 0, c.c);
    tile(288, 175, &ctitle.picture[1], row1, second_open && cursor == 1 ? 1 : 0, second_open ? c.c : locked.c);
}

}  // namespace

int32_t ctitle_main_items() { return ctitle_exit_hidden & 1 ? 4 : 5; }

uint8_t ctitle_alpha_byte(uint8_t v) { return v >= 128 ? 255 : (uint8_t)(2 * v); }

void ctitle_draw_fading_menu(int32_t cursor) {
    if (cursor < 0 || cursor > 4) return;
    const Grey highlight(ctitle_fade[5]);
    for (int32_t i = 0; i < ctitle_main_items(); i++) {
        main_tile(i, 0, Grey(ctitle_fade[i]).c);
        if (i == cursor) main_tile(i, 1, highlight.c);
    }
    strip(highlight.c);
    corner(highlight.c);
}

void ctitle_draw_main_menu(int32_t cursor, uint8_t light) {
    const Lit lit(ctitle_data().sprite_colour, light);
    const uint8_t* c = lit.c;
    if (cursor >= 0 && cursor <= 4) {
        for (int32_t i = 0; i < ctitle_main_items(); i++) main_tile(i, i == cursor ? 1 : 0, c);
        corner(c);
    }
    strip(c);
}

void ctitle_draw_start_menu(int32_t cursor, bool second_open, uint8_t light) {
    two_items(cursor, &ctitle.picture[0], 0, 1, light, second_open);
}
void ctitle_draw_side_menu(int32_t cursor, uint8_t light) { two_items(cursor, &ctitle.picture[1], 2, 3, light); }

void ctitle_draw_viewer() {
    engc_part_draw_scrollbar_fixed(457, 5, 4780, 125, 4, ctitle_scroll_step, 26);
    native_quad(0, (float)(-20 * ctitle_scroll_step), 4790, 1920, 1600, &ctitle_picture3, ctitle_data().picture_colour,
                1920, 1600);
}
