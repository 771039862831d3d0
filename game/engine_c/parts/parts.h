// Engine C's parts: the glyph tables and the text drawing and measuring the whole game shares, the
// framed boxes and panels, the interface textures with their markers, numbers and sprites, the ten
// image layers, the six picture planes and the 256 image objects. Everything is placed in the
// 480 x 272 screen, scaled to render pixels by the game-wide scale pair (screen_scale_x/_y), and
// drawn through the game's scaled sprite draw and the application's text drawing. Colours are four
// bytes R, G, B, A; a colour whose A byte is 0 draws nothing. Texts are two-byte units ending at
// the first unit whose first byte is 0. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/handles.h"

struct TaskSlot;

// ---------------------------------------------------------------------------------------------
// Where the parts make textures and read files; tests set their own (null: the texture system
// and Engine C's file calls).

typedef void (*EngcTextureFn)(RefHandle* out, uint32_t kind, const char* name, const void* data, uint64_t size);
void engc_parts_texture_fn_set(EngcTextureFn fn);
void engc_parts_make_texture(RefHandle* out, uint32_t kind, const char* name, const void* data, uint64_t size);
// One scaled sprite through a copy of the handle (mode 1); the float form places it in floats.
void engc_part_sprite(const RefHandle* tex, const uint8_t* colour, bool uniform, int32_t x, int32_t y, int32_t z,
                      int32_t w, int32_t h, float u, float v, float uw, float vh);
void engc_part_sprite_f(const RefHandle* tex, const uint8_t* colour, bool uniform, float x, float y, float z, float w,
                        float h, float u, float v, float uw, float vh);
// The picture's size in screen units: texels divided by the scale pair, truncated; 0 when empty.
int32_t engc_part_tex_units_w(const RefHandle* h);
int32_t engc_part_tex_units_h(const RefHandle* h);

// ---------------------------------------------------------------------------------------------
// Glyphs

// A table file held whole in a heap block the part owns.
struct EngcGlyphTable {
    uint8_t* data;
    uint64_t size;
};
// Bearings: a 2-byte header, then a signed left and right bearing per glyph index. Colour ramps:
// a 16-byte header, then 64-byte palettes of 16 {r, g, b, unused} entries per input level.
extern EngcGlyphTable engc_glyph_colours0, engc_glyph_bearings0, engc_glyph_colours1, engc_glyph_bearings1;
constexpr uint64_t kEngcBearingHeader = 2, kEngcRampHeader = 16, kEngcPaletteBytes = 64;

// What is wrong with a table file, or null when it can be installed.
const char* engc_glyph_bearings_problem(const uint8_t* data, uint64_t size);
const char* engc_glyph_colours_problem(const uint8_t* data, uint64_t size);
// Each takes the block; a broken table is logged and freed, and the font keeps no table.
void engc_set_glyph_colours0(void* block, uint64_t size);
void engc_set_glyph_bearings0(void* block, uint64_t size);
void engc_set_glyph_colours1(void* block, uint64_t size);
void engc_set_glyph_bearings1(void* block, uint64_t size);
void engc_glyph_tables_free();

bool engc_part_is_blank(uint16_t code);
void engc_part_glyph_measure0(uint16_t code, int32_t* left, int32_t* right, int32_t* advance, uint16_t percent);
void engc_part_glyph_measure1(uint16_t code, int32_t* left, int32_t* right, int32_t* advance, uint16_t percent);
void engc_part_glyph_measure1_digits(uint16_t code, int32_t* left, int32_t* right, int32_t* advance, uint16_t percent);
int32_t engc_part_glyph_width0(uint16_t code, uint16_t percent);
int32_t engc_part_glyph_width1(uint16_t code, uint16_t percent);
int32_t engc_part_glyph_left0(uint16_t code, uint16_t percent);
int32_t engc_part_glyph_right0(uint16_t code, uint16_t percent);
int32_t engc_part_glyph_size0(uint16_t percent);
int32_t engc_part_glyph_size1(uint16_t percent);
int32_t engc_part_glyph_size_of(uint16_t code, uint16_t percent);
void engc_part_glyph_draw0(uint16_t code, int32_t x, int32_t y, int32_t z, const uint8_t* colour, uint8_t palette,
                           uint16_t percent, int32_t mode);
void engc_part_glyph_draw1(uint16_t code, int32_t x, int32_t y, int32_t z, const uint8_t* colour, uint8_t palette,
                           uint16_t percent, int32_t mode);

// Where the glyph draws end (null: the application's text drawing).
typedef void (*EngcDrawTextFn)(int32_t x, int32_t y, int32_t z, uint32_t colour, const char* text, int32_t font,
                               float size);
void engc_draw_text_set(EngcDrawTextFn fn);

// ---------------------------------------------------------------------------------------------
// Text drawing and measuring

uint16_t engc_part_size_percent(int32_t step);
void engc_part_text_draw_font0(int32_t x, int32_t y, int32_t z, const char* text, int32_t palette, int32_t step,
                               int32_t fixed, const uint8_t* colour, int32_t mode);
void engc_part_text_draw_mode4(int32_t x, int32_t y, int32_t z, const char* text, int32_t palette, int32_t step,
                               int32_t fixed, const uint8_t* colour);
void engc_part_text_draw_mode3(int32_t x, int32_t y, int32_t z, const char* text, int32_t palette, int32_t step,
                               int32_t fixed, const uint8_t* colour);
void engc_part_text_draw_col(int32_t x, int32_t y, int32_t z, const char* text, int32_t palette, int32_t step,
                             int32_t fixed);
void engc_part_text_draw_plain(int32_t x, int32_t y, int32_t z, const char* text, int32_t palette, int32_t step);
void engc_part_text_draw_pct(int32_t x, int32_t y, int32_t z, const char* text, int32_t palette, uint16_t percent,
                             int32_t fixed);
void engc_part_char_draw_font0(int32_t x, int32_t y, int32_t z, uint16_t code, int32_t palette, int32_t step,
                               int32_t fixed, const uint8_t* colour);
void engc_part_text_draw_defcol(int32_t x, int32_t y, int32_t z, uint16_t code, int32_t palette, int32_t step,
                                int32_t fixed);
void engc_part_text_draw_default(int32_t x, int32_t y, int32_t z, uint16_t code, int32_t palette, int32_t step);
void engc_part_text_draw(int32_t x, int32_t y, int32_t z, const char* text, int32_t palette, int32_t step,
                         const uint8_t* colour, int32_t fixed);
void engc_part_text_draw_digits(int32_t x, int32_t y, int32_t z, const char* text, int32_t palette, int32_t step,
                                const uint8_t* colour, int32_t fixed);
void engc_part_char_draw(int32_t x, int32_t y, int32_t z, uint16_t code, int32_t palette, int32_t step,
                         const uint8_t* colour, int32_t fixed);

int32_t engc_part_text_width_raw(const char* text, uint16_t percent, int32_t ignored, int32_t mode);
int32_t engc_part_text_width(const char* text, int32_t step, int32_t ignored, int32_t mode);
int32_t engc_part_text_width1_raw(const char* text, uint16_t percent, int32_t ignored, int32_t mode);
int32_t engc_part_text_metric(const char* text, int32_t step, int32_t mode);
int32_t engc_part_char_width(uint16_t code, int32_t step, int32_t ignored);
int32_t engc_part_char_width1(uint16_t code, int32_t step, int32_t mode);
int32_t engc_part_char_left(uint16_t code, int32_t step, int32_t ignored);
int32_t engc_part_char_right(uint16_t code, int32_t step, int32_t ignored);
int32_t engc_part_line_size0(int32_t step, int32_t ignored);
int32_t engc_part_line_size1(int32_t step, int32_t ignored);
int32_t engc_part_char_size(uint16_t code, int32_t step, int32_t ignored);
int32_t engc_part_font_px(uint16_t code, uint16_t percent, int32_t ignored);

// ---------------------------------------------------------------------------------------------
// Framed boxes and panels

// Style k: border texture k (3 x 3 cells of 32), fill texture k + 3 (a 64 x 64 tile).
extern RefHandle engc_frame_textures[6];
void engc_part_frame_textures_construct();
void engc_part_frame_textures_destroy();
// Takes the block.
void engc_part_frame_texture_load(const char* name, int32_t slot, void* block, uint64_t size);
void engc_part_frame_textures_release();
void engc_part_draw_frame_box(int32_t style, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h,
                              const uint8_t* colour, int32_t unused);

struct CPanelRecord {
    uint8_t state;   // 1 shown
    int16_t style, layer;
    int16_t w, h, size_from[2], size_to[2], size_step, size_total;
    int16_t x, y, z, pos_from[3], pos_to[3], pos_step, pos_total;
    uint8_t colour[4], colour_from[4], colour_to[4];
    int16_t colour_step, colour_total;
};
constexpr int kEngcPanels = 4;
extern CPanelRecord engc_panels[kEngcPanels];
void engc_part_panels_init();
void engc_part_clear_a();
void engc_part_panel_show(int32_t panel, int32_t style, int32_t layer);
void engc_part_panel_hide(int32_t panel);
void engc_part_panel_set_size(int32_t panel, int32_t w, int32_t h, int32_t frames);
void engc_part_panel_move(int32_t panel, int32_t x, int32_t y, int32_t z, int32_t frames);
void engc_part_panel_set_colour(int32_t panel, const uint8_t* colour, int32_t frames);
void engc_part_panels_draw(int32_t layer);

// ---------------------------------------------------------------------------------------------
// Interface textures, markers and numbers

struct CBlinkState {
    int16_t alpha, step;
};
struct CUiState {
    CBlinkState blink;
    RefHandle tex[5];   // 0 marker cells and digits, 1 second atlas, 2 strips, 3 message box, 4 a whole image
    TaskSlot* popup_task;
};
extern CUiState engc_ui;

int32_t engc_part_sprite_draw8(int32_t style, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h,
                               const uint8_t* colour, int32_t eighth);
void engc_ui_construct();
void engc_ui_destruct();
void engc_ui_init();
// Both take the block; slot 0 keeps a picture it already holds.
void engc_ui_tex_load_once(const char* name, void* block, uint64_t size);
void engc_ui_tex_load(int32_t slot, const char* name, void* block, uint64_t size);
void engc_ui_release();
void engc_part_blink_reset();
void engc_part_wait_marker_a(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h);
void engc_part_wait_marker_b(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h);
void engc_part_message_box_draw(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const uint8_t* colour);
void engc_part_number_draw(int32_t x, int32_t y, int32_t z, int32_t value, const uint8_t* colour, int32_t percent);

// ---------------------------------------------------------------------------------------------
// Interface sprites

struct EngcPulse {
    int32_t from[4], to[4], now[4];
    int32_t step;
};
extern EngcPulse engc_pulse;
void engc_pulse_init();

void engc_part_draw_ui_b(int32_t x, int32_t y, int32_t z, int32_t ignored, const uint8_t* colour, int32_t p);
void engc_part_draw_ui_c(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const uint8_t* colour,
                         int32_t ignored);
void engc_part_draw_tile32(int32_t x, int32_t y, int32_t z, const uint8_t* colour);
void engc_part_draw_icon(int32_t x, int32_t y, int32_t z, int32_t p, const uint8_t* colour, int32_t ignored);
void engc_part_draw_icon_mirrored(int32_t x, int32_t y, int32_t z, int32_t p, const uint8_t* colour,
                                  int32_t ignored);
void engc_part_draw_ui_d(int32_t x, int32_t y, int32_t z, int32_t p, const uint8_t* colour, int32_t ignored);
void engc_part_draw_ui_d_mirrored(int32_t x, int32_t y, int32_t z, int32_t p, const uint8_t* colour,
                                  int32_t ignored);
void engc_part_draw_mark_a(int32_t x, int32_t y, int32_t z, int32_t p, const uint8_t* colour, int32_t ignored);
void engc_part_draw_mark_b(int32_t x, int32_t y, int32_t z, int32_t p, const uint8_t* colour, int32_t ignored);
void engc_part_draw_strip_a(int32_t x, int32_t y, int32_t z, int32_t ignored, int32_t p);
void engc_part_draw_strip_b(int32_t x, int32_t y, int32_t z, int32_t ignored, int32_t p);
void engc_part_draw_tile35(int32_t x, int32_t y, int32_t z, int32_t p);
void engc_part_draw_banner(int32_t x, int32_t y, int32_t z, int32_t p);
void engc_part_draw_tile64_a(int32_t x, int32_t y, int32_t z, int32_t p, const uint8_t* colour, int32_t ignored);
void engc_part_draw_tile64_b(int32_t x, int32_t y, int32_t z, int32_t p, const uint8_t* colour, int32_t ignored);
void engc_part_draw_tile64_c(int32_t x, int32_t y, int32_t z, int32_t p, const uint8_t* colour, int32_t ignored);
void engc_part_draw_gauge(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, int32_t percent,
                          const uint8_t* colour);
void engc_part_number_draw_large(int32_t x, int32_t y, int32_t z, int32_t ignored, const uint8_t* colour, int32_t p,
                                 int32_t value);
void engc_part_draw_style_glyph(int32_t style, int32_t x, int32_t y, int32_t z, int32_t step, const uint8_t* colour,
                                int32_t ignored);
int32_t engc_part_style_width(int32_t style, int32_t step);
int32_t engc_part_style_height(int32_t style, int32_t step);
void engc_part_draw_scrollbar(int32_t x, int32_t y, int32_t z, int32_t p, int32_t ignored, int32_t value,
                              int32_t maximum);
void engc_part_draw_scrollbar_fixed(int32_t x, int32_t y, int32_t z, int32_t p, int32_t ignored, int32_t value,
                                    int32_t maximum);
void engc_part_draw_pulse_banner(int32_t x, int32_t y, int32_t z, int32_t p);
void engc_part_draw_full_image(int32_t x, int32_t y, int32_t z, const uint8_t* colour, int32_t ignored);

// ---------------------------------------------------------------------------------------------
// Picture planes, layers and objects: what the part manager calls

void engc_part_pictures_init();
void engc_part_planes_clear();
void engc_part_planes_update();
void engc_part_layer_set_init();
void engc_part_layers_reset();
void engc_part_layers_step();
void engc_part_layers_draw(int32_t pass);
void engc_part_objects_init();
void engc_part_objects_set_bank(int16_t value);
void engc_part_slots_reset_64();
void engc_part_objects_step();
void engc_part_objects_draw_layer(int32_t layer);
