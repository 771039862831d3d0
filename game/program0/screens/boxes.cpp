// Boxes, atlas cells and rectangles: framed boxes cut from the two UI atlases by style, the fixed
// cells of the atlases as sprite requests, skinned boxes queued as rectangles, and flat rectangles.
#include "game/program0/p0_data.h"
#include "game/program0/program0.h"
#include "game/program0/screens/refused.h"
#include "game/util/scaled_draw.h"

// The two atlases shared by every cell drawn below. The functions here only copy these handles and
// never replace them, so both must be set before anything is drawn.
RefHandle mode_ui_atlas_a, mode_ui_atlas_b;

namespace {

// Edges within the atlas, not an origin and a size: {192, 64, 224, 96} is 32 by 32. A left edge
// greater than the right one mirrors the cell.
struct Cell {
    int32_t left, top, right, bottom;
};

void fill_corners(const int32_t* colour, int32_t out[16]) {
    // The four colour values are repeated for each of the four corners, so out[4] and out[8] both
    // equal colour[0] and the cell gets one even colour.
    for (int k = 0; k < 16; k++) out[k] = colour[k % 4];
}

// One fixed cell: a sprite request of the atlas with tag 0 and flag 1.
void cell(const RefHandle& atlas, const int32_t* corners, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h,
          Cell c, int32_t group) {
    // The test must come before the cast to uint8_t below, which would turn -1 into 255. It also
    // precedes the handle copy, so a refusal has nothing to release.
    if (group < 0 || group > 2) return p0_refused("an atlas cell in group %d (the groups are 0..2)", (int)group);
    RefHandle copy;
    // The copy holds its own reference for the length of the draw call and is released right after
    // it; a return added in between would leak that reference.
    handle_copy(&copy, &atlas);
    mode_sprite_draw(&copy, corners, x, y, z, w, h, c.left, c.top, c.right, c.bottom, 0, (uint8_t)group, 1);
    handle_release(&copy);
}

void cell4(const RefHandle& atlas, const int32_t* colour, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h,
           Cell c, int32_t group) {
    int32_t corners[16];
    fill_corners(colour, corners);
    cell(atlas, corners, x, y, z, w, h, c, group);
}

// Returns a pointer into the shared style table, or null once the style has been refused, so
// callers must test it.
const P0FrameStyle* style_of(int32_t style) {
    if (style >= 0 && style < kFrameStyles) return &p0_data().frame_styles[style];
    p0_refused("frame style %d (the styles are 0..15)", (int)style);
    return nullptr;
}

}  // namespace

void mode_draw_rect(int32_t kind, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const int32_t* colour,
                    int32_t layer) {
    mode_rect_queue(kind, x, y, z, w, h, colour, layer);
}

void mode_draw_frame(int32_t style, int32_t x, int32_t y, int32_t z, int32_t size_step, const int32_t* colour) {
    const P0FrameStyle* s = style_of(style);
    if (!s) return;
    const int32_t percent = mode_size_step_percent(size_step);
    // The product is formed before the division, which drops the fraction: 75 percent of a width
    // of 50 gives 3750 / 100 = 37. The atlas field picks the second atlas when it is not zero.
    cell4(s->atlas ? mode_ui_atlas_b : mode_ui_atlas_a, colour, x, y, z, percent * s->width / 100,
          percent * s->height / 100, {s->cell[0], s->cell[1], s->cell[2], s->cell[3]}, 2);
}

int32_t mode_scaled_style_size(int32_t style, int32_t size_step) {
    const P0FrameStyle* s = style_of(style);
    // The same sum as the width in mode_draw_frame, so a layout based on it matches the frame
    // drawn. Change both together. A refused style measures 0.
    return s ? mode_size_step_percent(size_step) * s->width / 100 : 0;
}

void mode_draw_scaled_rect(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const int32_t* colour) {
    gutil_draw_scaled_rect(x, y, z, w, h, colour);
}

RefHandle mode_ui_atlas_get() {
    RefHandle h;
    // The caller receives a copy with its own reference and has to release it, as cell() does with
    // its copy.
    handle_copy(&h, &mode_ui_atlas_a);
    return h;
}

void mode_draw_atlas_icon_a(int32_t x, int32_t y, int32_t z, int32_t size_pct, const int32_t* colour) {
    const int32_t d = size_pct * 32 / 100;
    // x and y are the icon's centre: at 50 percent d is 16 and the icon starts 8 left of and 8
    // above the point.
    cell4(mode_ui_atlas_a, colour, x - d / 2, y - d / 2, z, d, d, {192, 64, 224, 96}, 2);
}

void mode_draw_atlas_icon_b(int32_t x, int32_t y, int32_t z, int32_t size_pct, const int32_t* colour) {
    const int32_t d = size_pct * 32 / 100;
    cell4(mode_ui_atlas_a, colour, x - d / 2, y - d / 2, z, d, d, {224, 64, 256, 96}, 2);
}

void mode_draw_atlas_icon_c(int32_t x, int32_t y, int32_t z, int32_t size_pct, const int32_t* colour) {
    const int32_t d = size_pct * 32 / 100;
    // Here the whole size is subtracted, so x and y are the bottom right corner and not the centre
    // as for the two icons above.
    cell4(mode_ui_atlas_a, colour, x - d, y - d, z, d, d, {192, 96, 224, 128}, 2);
}

void mode_draw_atlas_bar(int32_t x, int32_t y, int32_t z, int32_t size_pct, const int32_t* colour) {
    const int32_t w = size_pct * 28 / 100, h = size_pct * 32 / 100;
    // x is the strip's right edge. The lift of 4 is fixed and does not scale: at 100 percent,
    // (432, 100) covers 404 to 432 across and 96 to 128 down.
    cell4(mode_ui_atlas_a, colour, x - w, y - 4, z, w, h, {228, 0, 252, 32}, 2);
}

// The cursor strip beside a line of text whose pen stood at y: the strip's middle (12 below the
// y it is drawn at) on the middle of the line, a reference character high.
void mode_draw_line_pointer(int32_t x, int32_t text_y, int32_t z, const int32_t* colour) {
    const int32_t line = mode_char_width(p0_data().reference_char, 0, 0);
    mode_draw_atlas_bar(x, text_y + line / 2 - 12, z, 100, colour);
}

void mode_draw_pointer(int32_t x, int32_t y, int32_t z, int32_t size_pct, const int32_t* colour) {
    const int32_t n = size_pct * 32 / 100;
    cell4(mode_ui_atlas_b, colour, x - n / 2, y - n / 2, z, n, n, {0, 0, 32, 32}, 2);
}

// The 24-unit cursor cell, as mode_draw_atlas_cell24 draws it.
void mode_draw_atlas_cursor(int32_t x, int32_t y, int32_t z, const int32_t* colour) {
    mode_draw_atlas_cell24(x, y, z, colour);
}

// Two pieces of the second atlas, 16 units wide and h high, that stand on either side of the
// rectangle: one ending at x, one starting at x + w.
void mode_draw_atlas_highlight(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const int32_t* colour) {
    // Each source piece is 8 wide and 16 high, so it is drawn at double width and stretched to h.
    cell4(mode_ui_atlas_b, colour, x - 16, y, z, 16, h, {140, 0, 148, 16}, 2);
    cell4(mode_ui_atlas_b, colour, x + w, y, z, 16, h, {148, 0, 156, 16}, 2);
}

void mode_draw_minimap_frame(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const int32_t* colour,
                             int32_t group) {
    cell4(mode_ui_atlas_b, colour, x, y, z, w, h, {40, 0, 113, 44}, group);
}

void mode_draw_minimap_view(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const int32_t* colour,
                            int32_t group) {
    cell4(mode_ui_atlas_b, colour, x, y, z, w, h, {120, 0, 136, 16}, group);
}

void mode_draw_atlas_bar_flipped(int32_t x, int32_t y, int32_t z, int32_t size_pct, const int32_t* colour) {
    const int32_t w = size_pct * 28 / 100, h = size_pct * 32 / 100;
    // The left and right edges are swapped to mirror the strip. x is its left edge and y its top,
    // without the lift of 4, so a matching pair needs a y 4 smaller here.
    cell4(mode_ui_atlas_a, colour, x, y, z, w, h, {252, 0, 228, 32}, 2);
}

void mode_draw_atlas_caps(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const int32_t* colour) {
    // The caps stand outside the rectangle: with x 100 and w 50 they cover 84 to 100 and 150 to
    // 166. Their height is stretched from 32 to h.
    cell4(mode_ui_atlas_a, colour, x - 16, y, z, 16, h, {192, 32, 208, 64}, 2);
    cell4(mode_ui_atlas_a, colour, x + w, y, z, 16, h, {224, 32, 240, 64}, 2);
}

void mode_draw_atlas_cell24(int32_t x, int32_t y, int32_t z, const int32_t* colour) {
    cell4(mode_ui_atlas_a, colour, x, y, z, 24, 24, {160, 40, 184, 64}, 2);
}

void mode_draw_atlas_panel(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const int32_t* corners,
                           int32_t group) {
    // The corners go to the sprite request unexpanded, so the caller passes sixteen values, laid
    // out as fill_corners writes them, and not a single four-value colour.
    cell(mode_ui_atlas_a, corners, x, y, z, w, h, {192, 192, 256, 256}, group);
}

void mode_draw_atlas_panel_b(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const int32_t* corners,
                             int32_t group) {
    cell(mode_ui_atlas_a, corners, x, y, z, w, h, {32, 160, 96, 208}, group);
}

void mode_draw_atlas_panel_c(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const int32_t* corners,
                             int32_t group) {
    cell(mode_ui_atlas_a, corners, x, y, z, w, h, {192, 128, 256, 192}, group);
}

void mode_draw_atlas_cell16_a(int32_t x, int32_t y, int32_t z, int32_t group, int32_t size_pct,
                              const int32_t* corners) {
    // The group comes before the size here, while the 64-unit cells take the size first. Both are
    // int32_t, so swapped arguments still compile.
    const int32_t d = size_pct * 16 / 100;
    cell(mode_ui_atlas_b, corners, x, y, z, d, d, {0, 72, 16, 88}, group);
}

void mode_draw_atlas_cell16_b(int32_t x, int32_t y, int32_t z, int32_t group, int32_t size_pct,
                              const int32_t* corners) {
    const int32_t d = size_pct * 16 / 100;
    cell(mode_ui_atlas_b, corners, x, y, z, d, d, {48, 72, 64, 88}, group);
}

void mode_draw_atlas_cell32x24(int32_t x, int32_t y, int32_t z, int32_t group, const int32_t* colour,
                               int32_t size_pct) {
    // Width and height are scaled and truncated separately: 50 percent gives 16 by 12.
    cell4(mode_ui_atlas_b, colour, x, y, z, size_pct * 32 / 100, size_pct * 24 / 100, {160, 48, 192, 72}, group);
}

void mode_draw_atlas_cell64(int32_t variant, int32_t x, int32_t y, int32_t z, int32_t size_pct,
                            const int32_t* corners, int32_t group) {
    const int32_t d = size_pct * 64 / 100;
    // Any variant other than 0 draws the second cell; none is refused.
    const Cell c = variant == 0 ? Cell{0, 192, 64, 256} : Cell{64, 192, 128, 256};
    cell(mode_ui_atlas_b, corners, x, y, z, d, d, c, group);
}

void mode_draw_atlas_cell64_c(int32_t x, int32_t y, int32_t z, int32_t size_pct, const int32_t* corners,
                              int32_t group) {
    const int32_t d = size_pct * 64 / 100;
    cell(mode_ui_atlas_b, corners, x, y, z, d, d, {128, 192, 192, 256}, group);
}
