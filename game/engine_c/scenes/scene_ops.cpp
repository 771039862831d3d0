// The scenes' drawing and sound table: its default rows call the parts and the scaled drawing.
#include "game/engine_c/scenes/scene_ops.h"

#include "game/engine_b/engine_b.h"
#include "game/engine_c/parts/parts.h"
#include "game/util/sound_table.h"

namespace {

// Routes the scenes' drawing and sound through a table of function pointers, reached by
// cscene_ops(). The small adapters fit the table's argument order to that of the calls behind them
// and supply the fixed values those calls also take; four rows need no adapter and point straight
// at the functions that do the work. cscene_ops_set swaps the whole table at once and keeps only
// the pointer, so a replacement must stay alive while it is in place.
void sprite(int32_t x, int32_t y, int32_t depth, int32_t w, int32_t h, const RefHandle* texture,
            const uint8_t* colour, int32_t flag, float sx, float sy, float sw, float sh) {
    engb_draw_scaled_sprite(x, y, depth, w, h, texture, colour, flag & 1, 1, sx, sy, sw, sh);
}
void text(int32_t x, int32_t y, int32_t depth, const char* t, int32_t row, int32_t step, const uint8_t* colour,
          int32_t fixed) {
    if (colour) engc_part_text_draw(x, y, depth, t, row, step, colour, fixed);
    else engc_part_text_draw_col(x, y, depth, t, row, step, fixed);
}
void mark(int32_t kind, int32_t x, int32_t y, int32_t depth, int32_t p, const uint8_t* colour) {
    switch (kind) {
    case kMarkIcon: engc_part_draw_icon(x, y, depth, p, colour, 3); break;
    case kMarkIconMirrored: engc_part_draw_icon_mirrored(x, y, depth, p, colour, 3); break;
    case kMarkPercent: engc_part_draw_ui_b(x, y, depth, 3, colour, p); break;
    case kMarkUpper: engc_part_draw_mark_a(x, y, depth, p, colour, 4); break;
    case kMarkLower: engc_part_draw_mark_b(x, y, depth, p, colour, 4); break;
    case kMarkArrow: engc_part_draw_ui_d(x, y, depth, p, colour, 4); break;
    case kMarkArrowMirrored: engc_part_draw_ui_d_mirrored(x, y, depth, p, colour, 4); break;
    case kMarkCellNew: engc_part_draw_cell_a(x, y, depth, 4, p); break;
    case kMarkCellViewed: engc_part_draw_cell_b(x, y, depth, 4, p); break;
    // kMarkSlot has no case of its own and lands here with any unlisted kind; the percent goes
    // unused.
    default: engc_part_draw_tile32(x, y, depth, colour); break;
    }
}
void number(int32_t x, int32_t y, int32_t depth, int32_t value, const uint8_t* colour, int32_t p) {
    engc_part_number_draw_large(x, y, depth, 3, colour, p, value);
}
void brackets(int32_t x, int32_t y, int32_t depth, int32_t w, int32_t h, const uint8_t* colour) {
    engc_part_draw_ui_c(x, y, depth, w, h, colour, 5);
}
void panel(int32_t style, int32_t x, int32_t y, int32_t depth, int32_t w, int32_t h, const uint8_t* colour,
           int32_t last) {
    engc_part_sprite_draw8(style, x, y, depth, w, h, colour, last);
}
void window(int32_t kind, int32_t x, int32_t y, int32_t depth, int32_t step, const uint8_t* colour) {
    engc_part_draw_style_glyph(kind, x, y, depth, step, colour, 5);
}
void line(const uint8_t* colour, int32_t x1, int32_t y1, int32_t depth, int32_t x2, int32_t y2) {
    engb_draw_scaled_line(colour, 1, (float)x1, (float)y1, (float)depth, (float)x2, (float)y2);
}
void sound(int32_t group, int32_t n) {
    switch (n) {
    case 1: gutil_se_play_01(group); break;
    case 2: gutil_se_play_02(group); break;
    case 4: gutil_se_play_04(group); break;
    case 5: gutil_se_play_05(group); break;
    case 10: gutil_se_play_10(group); break;
    case 30: gutil_se_play_30(group); break;
    // 102 plays numbered effect 2, a different call from the fixed sound 2 above, so the 100 must
    // not be left off.
    default: gutil_snd_se_play(group, (int16_t)(n - 100), 255, 255, 22050); break;
    }
}

// The rows are matched by position and must follow the order of CSceneOps. rect, mark, brackets
// and window share one signature, so swapping two of them would still compile and draw the wrong
// thing.
const CSceneOps kDefault = {sprite, engb_draw_scaled_sprite_b, text,  engc_part_text_draw_default,
                            mark,   number,                    brackets, panel,
                            window, line,                      sound, engc_part_draw_gauge,
                            engc_part_text_metric};
// Must not be null, as cscene_ops dereferences it without a test.
const CSceneOps* g_ops = &kDefault;

}  // namespace

const CSceneOps* cscene_default_ops() { return &kDefault; }
const CSceneOps& cscene_ops() { return *g_ops; }
void cscene_ops_set(const CSceneOps* ops) { g_ops = ops ? ops : &kDefault; }
