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

#include "game/effects/fx.h"
#include "game/engine_b/engine_b.h"
#include "game/foundation/handles.h"
#include "game/util/scaled_draw.h"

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
// A glyph's left bearing and advance at a percent in fractions of a unit, and its draw at a pen
// that may stand between units: the string draws lay their letters so, at any size.
void engc_part_glyph_measure_exact(int32_t font, uint16_t code, float* left, float* advance, uint16_t percent);
void engc_part_glyph_draw_at(int32_t font, uint16_t code, float x, int32_t y, int32_t z, const uint8_t* colour,
                             uint8_t palette, uint16_t percent);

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
// Font 0's advances at the percent as engc_part_text_draw_pct lays them, in fractions of a unit.
float engc_part_text_width0_exact(const char* text, uint16_t percent);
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
// A framed box's rim: the line its border cells show round its content rectangle.
constexpr int32_t kEngcFrameRim = 3;
// The trace box of a framed box that covers what lies under it: its content rectangle out to the rim.
struct EngcFramedTraceBox : ScaledTraceBox {
    EngcFramedTraceBox(const char* kind, float x, float y, float w, float h)
        : ScaledTraceBox(kind, x - kEngcFrameRim, y - kEngcFrameRim, w + 2 * kEngcFrameRim, h + 2 * kEngcFrameRim) {}
};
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
void engc_part_draw_banner(int32_t x, int32_t y, int32_t z, int32_t p, int32_t alpha = 255);   // its colour at alpha / 255
void engc_part_draw_tile64_a(int32_t x, int32_t y, int32_t z, int32_t p, const uint8_t* colour, int32_t ignored);
void engc_part_draw_tile64_b(int32_t x, int32_t y, int32_t z, int32_t p, const uint8_t* colour, int32_t ignored);
void engc_part_draw_tile64_c(int32_t x, int32_t y, int32_t z, int32_t p, const uint8_t* colour, int32_t ignored);
void engc_part_draw_gauge(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, int32_t percent,
                          const uint8_t* colour);
void engc_part_number_draw_large(int32_t x, int32_t y, int32_t z, int32_t ignored, const uint8_t* colour, int32_t p,
                                 int32_t value);
void engc_part_draw_style_glyph(int32_t style, int32_t x, int32_t y, int32_t z, int32_t step, const uint8_t* colour,
                                int32_t ignored);
// The interface element kind (a style glyph) at the size step, in the colour.
void engc_part_draw_window(int32_t kind, int32_t x, int32_t y, int32_t z, int32_t step, const uint8_t* colour,
                           int32_t last);
int32_t engc_part_style_width(int32_t style, int32_t step);
int32_t engc_part_style_height(int32_t style, int32_t step);
void engc_part_draw_scrollbar(int32_t x, int32_t y, int32_t z, int32_t p, int32_t ignored, int32_t value,
                              int32_t maximum);
void engc_part_draw_scrollbar_fixed(int32_t x, int32_t y, int32_t z, int32_t p, int32_t ignored, int32_t value,
                                    int32_t maximum);
void engc_part_draw_pulse_banner(int32_t x, int32_t y, int32_t z, int32_t p);
// The collection grid's markers of an entry not yet viewed (a) and of a viewed one (b).
void engc_part_draw_cell_a(int32_t x, int32_t y, int32_t z, int32_t ignored, int32_t p);
void engc_part_draw_cell_b(int32_t x, int32_t y, int32_t z, int32_t ignored, int32_t p);
void engc_part_draw_full_image(int32_t x, int32_t y, int32_t z, const uint8_t* colour, int32_t ignored);

// ---------------------------------------------------------------------------------------------
// Shared by the sorted draw passes

// {key, item}: the game's sort entry.
using EngcSortEntry = EngbSortPair;
// Sorts entries lo..hi by key (a quicksort on the middle key; not stable).
void engc_sort_by_key(EngcSortEntry* entries, int32_t lo, int32_t hi);

// ---------------------------------------------------------------------------------------------
// Layers: ten layers showing images of ten shared slots

struct CSpriteSlot {
    void* data;   // the image file, owned
    int32_t ticket;
    RefHandle texture;
    int16_t pending;
    int16_t image_id;   // -1 free
    int32_t size;       // bytes at data
};
struct CLayerRecord {
    uint8_t state;   // 0 request, 1 wait, 2 claimed, 3 build, 4 load and build, 5 idle
    int16_t image_id;
    int8_t slot;
    uint8_t pass;
    uint8_t follow_pan;
    int32_t x, y, z;
    int32_t pos_start[3], pos_target[3];
    uint16_t pos_total, pos_step;
    int32_t w, h;
    int32_t size_start[2], size_target[2];
    uint16_t size_total, size_step;
    int32_t src[4];
    int32_t src_start[4], src_target[4];
    uint16_t src_total, src_step;
    int32_t colours[16];
    int32_t col_start[16], col_target[16];
    uint16_t col_total, col_step;
};
struct CLayerPan {
    int16_t x, from_x, to_x, y, from_y, to_y, step, total;
};
constexpr int kEngcLayers = 10, kEngcLayerSlots = 10;
struct CLayerSet {
    uint8_t hide_all;
    uint8_t keep_on_change;
    uint8_t flags[2];
    CSpriteSlot slots[kEngcLayerSlots];
    CLayerRecord layers[kEngcLayers];
    int16_t draw_off, base_x, base_y;
    CLayerPan pan;
};
extern CLayerSet engc_layer_set;
constexpr int32_t kEngcFallbackImage = 9999, kEngcImageLimit = 140304;

void engc_part_layer_set_init();
void engc_part_layers_reset();
void engc_part_sprite_slot_reset(int32_t i);
void engc_part_layer_reset(int32_t i);
void engc_part_layer_set_image(int32_t i, int32_t id);
bool engc_part_layer_is_busy(int32_t i);
void engc_part_layers_step();
void engc_part_layer_step(CLayerRecord* layer);
bool engc_part_sprite_slot_is_free(int32_t s);
bool engc_part_sprite_slot_is_pending(int32_t s);
int32_t engc_part_sprite_slot_pick_unreferenced();
int32_t engc_part_sprite_slot_load(int32_t s, int32_t id);
void engc_part_layers_slots_destroy();

void engc_part_layer_move(int32_t i, int32_t x, int32_t y, int32_t z, int32_t frames);
void engc_part_layer_resize(int32_t i, int32_t w, int32_t h, int32_t frames);
void engc_part_layer_set_source(int32_t i, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t frames);
void engc_part_layer_set_params(int32_t i, const int32_t* values, int32_t frames);
void engc_part_layer_center_x(int32_t i, int32_t z, int32_t frames);
void engc_part_layer_set_pass(int32_t i, int32_t v);
void engc_part_layer_set_follow(int32_t i, int32_t v);
void engc_part_layers_pan(int32_t x, int32_t y, int32_t frames);
void engc_part_layers_set_base_offset(int32_t x, int32_t y);
void engc_part_layers_set_draw_off(int32_t v);
void engc_part_layers_draw(int32_t pass);
void engc_part_layer_draw(const CLayerRecord* layer, int32_t slot);

// ---------------------------------------------------------------------------------------------
// Picture planes: six planes, each showing the image of its own picture

struct CPicture {
    int16_t state;   // 1: file data waiting to become the texture
    int32_t load_result;
    void* file_data;
    RefHandle texture;
    int32_t file_size;
};
struct CPlane {
    int16_t image_id, request_id;
    int32_t pos_x, pos_y, move_from_x, move_from_y, move_to_x, move_to_y;
    int16_t move_step, move_total;
    uint8_t colour[4];
    int32_t colour_from[4], colour_to[4];
    int16_t fade_step, fade_total;
    uint8_t size_known, rect_known;
    int32_t width, height, size_from[2], size_to[2];
    int16_t size_step, size_total;
    int32_t rect[4], rect_from[4], rect_to[4];
    int16_t rect_step, rect_total;
};
constexpr int kEngcPlanes = 6;
struct CPlaneSet {
    uint8_t hold;
    int32_t hidden;
    CPicture pictures[kEngcPlanes];
    int32_t offset_x, offset_y;
    CPlane planes[kEngcPlanes];
};
extern CPlaneSet engc_planes;

void engc_part_pictures_init();
void engc_part_pictures_destroy();
void engc_part_picture_load(int32_t plane, int32_t n);
int32_t engc_part_picture_is_idle(int32_t plane);
void engc_part_planes_clear();
void engc_part_plane_set_colour(int32_t plane, const int32_t* colour, int32_t frames);
void engc_part_plane_move(int32_t plane, int32_t x, int32_t y, int32_t frames);
void engc_part_plane_set_size(int32_t plane, int32_t w, int32_t h, int32_t frames);
void engc_part_plane_set_rect(int32_t plane, int32_t l, int32_t t, int32_t r, int32_t b, int32_t frames);
void engc_part_planes_set_hidden(int32_t value);
void engc_part_planes_set_offset(int32_t x, int32_t y);
void engc_part_planes_update();
void engc_part_plane_frame(CPicture* picture, CPlane* plane);

// ---------------------------------------------------------------------------------------------
// Objects: 256 image objects in two banks of 128

struct CObjectRecord {
    uint8_t state;   // 0 empty, 3 image requested, 4 ready
    int16_t image;
    uint8_t layer;
    uint8_t follow;
    float x, y, z, pos_start[3], pos_target[3];
    uint16_t pos_total, pos_step;
    float w, h, size_start[2], size_target[2];
    uint16_t size_total, size_step;
    float src[4];
    int32_t params[16], param_start[16], param_target[16];
    uint16_t param_total, param_step;
    uint8_t uniform;
};
constexpr int kEngcObjects = 256;
struct CObjectTable {
    CObjectRecord records[kEngcObjects];
    int16_t bank;
    int16_t offset_x, offset_y;
    int16_t shake_x, shake_from_x, shake_to_x, shake_y, shake_from_y, shake_to_y, shake_step, shake_total;
};
struct CObjectImageSlot {
    void* file_data;
    RefHandle texture;
};
extern CObjectTable engc_objects;
extern CObjectImageSlot engc_object_images[kEngcObjects];

int32_t engc_part_object_index(int32_t id);
void engc_part_object_images_construct();
void engc_part_object_images_destroy();
void engc_part_object_image_release(int32_t index);
void engc_part_objects_init();
void engc_part_slots_reset_64();
void engc_part_object_clear(int32_t index);
int32_t engc_part_object_move(int32_t id, float x, float y, float z, int32_t frames);
int32_t engc_part_object_set_size(int32_t id, float w, float h, int32_t frames);
int32_t engc_part_object_set_params(int32_t id, const int32_t* values, int32_t frames);
void engc_part_object_set_follow(int32_t id, uint8_t flag);
void engc_part_objects_set_bank(int16_t value);
int32_t engc_part_objects_scene_data(int32_t scene, const void* data);
void engc_part_objects_step();
void engc_part_object_load(int32_t id, int32_t number, bool uniform);
void engc_part_object_load_image(int32_t index, int32_t number, int32_t mode, bool uniform);
void engc_part_object_setup(CObjectImageSlot* slot, CObjectRecord* record, int32_t number, bool uniform);
void engc_part_objects_draw_layer(int32_t layer);
void engc_part_object_render(const CObjectImageSlot* slot, const CObjectRecord* record);

// ---------------------------------------------------------------------------------------------
// The message text's layout: positioned items revealed typewriter-style, with rubies

struct CScriptContext;

// code: a character (lead byte low, trail high); or kind 2 space, 3 ruby mark, 4 icon in the low
// byte with its parameter high; 10 a newline; 0 past the last item.
struct CTextItem {
    int16_t x, y;
    uint16_t code;
    uint8_t delay;   // frames the item holds the reveal
    uint8_t colour_index;
    int8_t size_step;
    uint8_t spare;
};
struct CRubyRecord {
    float speed;   // frames per ruby character
    uint8_t reached;
    uint8_t spacing;   // cell width per ruby character; 0: one string
    int16_t item_index;
    uint16_t counter;
    int16_t shown;   // bytes shown, 2..128
    int16_t x, y, colour_index, width;
    char text[128];
};
struct CColourTween {
    uint8_t now[4], from[4], to[4];
    int16_t step, total;
};
constexpr int kEngcTextItems = 680, kEngcRubies = 32;
struct CTextLayout {
    CTextItem items[kEngcTextItems];
    uint8_t all_shown;   // the page is shown whole
    uint8_t state;       // the hold byte: 0..3
    int8_t base_size;    // the line's size step
    int16_t left_margin, limit;
    int32_t count;
    uint8_t colour_index;
    int8_t size_step;
    uint8_t ruby_next;
    CRubyRecord ruby[kEngcRubies];
    int16_t pen_x, pen_y, spare, line_y;
    CColourTween colour, tint;
    int32_t draw_dx, draw_dy;
};
extern CTextLayout engc_text_layout;

// The appenders answer 1, or 0 when the list is full (nothing changes then).
int32_t engc_part_text_add_char(uint8_t lead, uint8_t trail, int32_t delay);
int32_t engc_part_text_add_space(int32_t width);
int32_t engc_part_text_add_icon(int32_t icon, int32_t size, int32_t delay);
int32_t engc_part_text_add_newline();
void engc_part_text_ruby_start(const char* text);
void engc_part_text_ruby_end();
void engc_part_text_attr_push(CScriptContext* ctx, int32_t colour, int32_t size);
void engc_part_text_attr_pop(CScriptContext* ctx);
uint16_t engc_part_text_pen_x();
uint16_t engc_part_text_pen_y();
void engc_part_text_set_state_1();
void engc_part_text_set_state_2();
void engc_part_text_set_state_3();
void engc_part_text_set_limit(int32_t v);
void engc_part_set_tint(const uint8_t* colour, int32_t frames);
void engc_part_text_copy_codes(uint16_t* dst, int32_t n);
// The height of a line: the reference character's width at the size step.
int32_t engc_part_reference_width(int32_t step);

void engc_part_text_draw_items(CTextItem* items, CRubyRecord* ruby, int32_t z, int32_t mode, const uint8_t* colour,
                               int32_t dx, int32_t dy, uint8_t* done);
void engc_part_text_draw_ruby(CTextItem* items, CRubyRecord* ruby, int32_t z, int32_t mode, const uint8_t* colour,
                              int32_t dx, int32_t dy, uint8_t* done);
void engc_part_text_draw_spaced(int32_t x, int32_t y, int32_t z, const char* text, int32_t palette, int32_t spacing,
                                const uint8_t* colour);
// In the codes' colour, or the colour given.
void engc_part_text_draw_codes(const uint16_t* codes, int32_t n, int32_t x, int32_t y, int32_t z, int32_t step,
                               const uint8_t* colour = nullptr);

// ---------------------------------------------------------------------------------------------
// Text labels: 32 short texts with their own colour, position and tweens, moved together by an
// offset and hidden together by bit 0 of the flags.

struct CTextLabel {
    char text[32];
    uint8_t colour[4], colour_from[4], colour_to[4];   // alpha 0 hides the label
    int16_t colour_total, colour_step;
    int16_t pos[3], pos_from[3], pos_to[3];
    int16_t pos_total, pos_step;
    uint8_t options[3];   // palette, size step, fixed pitch
    uint8_t option_d;     // the fourth option byte, set by the system command
};
constexpr int kEngcLabels = 32;
struct CTextLabelSet {
    CTextLabel labels[kEngcLabels];
    int32_t offset_x, offset_y;
    int32_t flags;   // bit 0: no label is drawn
};
extern CTextLabelSet engc_text_labels;
void engc_part_labels_init();
void engc_part_labels_step();
void engc_part_label_step(CTextLabel* label);
void engc_part_labels_draw();
void engc_part_label_draw(const CTextLabel* label);
void engc_part_labels_set_offset(int32_t x, int32_t y);
void engc_part_set_flag_a(int32_t v);

// ---------------------------------------------------------------------------------------------
// Screen overlays and the quake: three flat colour overlays over the whole screen at depths 10001
// (A), 7000 (B, A and B only while enabled) and 100 (C), and a task that shakes the screen's
// parts by a random amount every frame with black bands around the moved screen.

struct CColourFade {
    uint8_t now[4], from[4], to[4];
    int32_t total, step;
};
struct CScreenOverlays {
    int32_t enable;
    CColourFade fade_b;
    TaskSlot* quake_task;
    CColourFade fade_c;
    CColourFade fade_a;
    int32_t quake_x, quake_y;
    int32_t band_x, band_y;
};
struct CQuakeData {
    int16_t frames, counter;
    uint8_t amplitude;
    uint8_t direction;   // 0 horizontal
    uint8_t mask;        // planes, layers, text, effect slots, labels
};
static_assert(sizeof(CQuakeData) <= 8);
extern CScreenOverlays engc_screen_overlays;
void engc_part_overlays_init();
void engc_part_overlays_reset();
void engc_part_overlays_set_enable(int32_t v);
// Overlay B (the script's screen tint) to zero at once.
void engc_part_overlay_b_clear();
void engc_part_overlays_draw();
void engc_part_quake_set_offset(int32_t x, int32_t y);
void engc_part_quake_task(TaskSlot* task);
void engc_part_quake_stop();
// The script side's setters: at once for frames of 0 or less. B is the screen tint, set by
// cscr_set_tint on the 0..128 scale.
void cscr_screen_fade_a(int32_t r, int32_t g, int32_t b, int32_t a, int32_t frames);
void cscr_screen_fade_c(int32_t r, int32_t g, int32_t b, int32_t a, int32_t frames);
void cscr_quake_start(int32_t direction, int32_t amplitude, int32_t frames, int32_t mask);

// ---------------------------------------------------------------------------------------------
// The confirmation popup: a yes/no question in an animated box, run by a task. open answers 0
// when a popup is open already or no task slot is free; state, result and set_result are for the
// open popup only; its caller closes it once state reads 1.

int32_t engc_part_popup_open(int32_t x, int32_t y, int32_t z, const char* text1, const char* text2, int32_t option);
// The open popup's row of keys over its box rather than under it.
void engc_part_popup_keys_above();
int32_t engc_part_popup_state();
// Whether the open popup has opened up and takes its keys.
bool engc_part_popup_asking();
// The box the open popup covers about now (left, top, width, height): the one it drew last with
// the one its step now draws, as it widens or closes; false when none is open or it draws none.
bool engc_part_popup_box(int32_t* box);
// The open popup's box at its full size (left, top, width, height); false when none is open.
bool engc_part_popup_full_box(int32_t* box);
// The step of its opening it stands at (0 to engc_part_popup_steps(), open; closing, the same
// steps back), and its box at a step of its opening.
int32_t engc_part_popup_step();
int32_t engc_part_popup_steps();
bool engc_part_popup_opening();
bool engc_part_popup_box_at(int32_t step, int32_t* box);
int32_t engc_part_popup_result();   // 1 the left label, 0 the right one or cancelled
void engc_part_popup_set_result(int32_t v);
void engc_part_popup_close();
void engc_part_popup_frame(TaskSlot* task);

// ---------------------------------------------------------------------------------------------
// The slot list: up to 99 stored slots shown as rows 36 units apart, five at a time, each a
// framed box that opens and closes around a fixed centre.

struct CListEntry {
    int32_t x, y;   // top-left once arrived
    int32_t height, width;
    int32_t centre_x, centre_y;   // while it moves
    int32_t arrived;
    int32_t mode;   // 1 opening, 2 closing
    double width_now, width_target, width_step;
    double height_now, height_target, height_step;
    int32_t frames_left;
};
void engc_part_list_entry_construct(CListEntry* r);
void engc_part_list_entry_destruct(CListEntry* r);
void engc_part_list_entry_clear(CListEntry* r);
void engc_part_list_entry_place(CListEntry* r, int32_t x, int32_t y, double frames);
void engc_part_list_entry_fade(CListEntry* r, double frames);
void engc_part_list_entry_motion_set(CListEntry* r, int32_t width, int32_t height, double frames);
void engc_part_list_entry_step(CListEntry* r);
bool engc_part_list_entry_motion_step(CListEntry* r);
void engc_part_list_entry_move_y(CListEntry* r, int32_t dy);
int32_t engc_part_list_entry_draw(const CListEntry* r, const uint8_t* colour, int32_t depth);
void engc_part_list_entry_frame_draw(int32_t x, int32_t y, int32_t depth, int32_t width, int32_t height,
                                     const uint8_t* colour);
void engc_part_list_cursor_draw(int32_t x, int32_t y, int32_t depth, int32_t kind, const uint8_t* colour);

constexpr int kEngcListSlots = 99, kEngcListInfo = 46;
// The slot directory of the system bank (engine_c.h).
struct CSlotDirectory;

struct CList {
    CListEntry rows[kEngcListSlots];
    CListEntry up_marker, down_marker;
    int32_t scroll_delta, scroll_distance;
    int32_t row;        // visible row of the selection, 0..4
    int32_t selected;   // 0..count - 1
    int32_t count;
    int32_t mode;       // 1, 6, 7 store (one free row more); 0 takes, 2 deletes
    int32_t tick;
    int32_t line_count, message_set;
    const char* lines[4];
    const char* questions[2];
    char text_buffer[64];
    uint8_t state;   // 0 open, 1 browse, 2 confirm, 3/4 stored, 5 deleting, 6 adding, 7 notice, 8 empty, 9 left
    uint8_t message_timer;
    uint8_t message_closing;   // the stored notice shrinks away
    uint8_t slot_count;
    uint8_t slot_map[kEngcListSlots];   // row to slot
};
struct CListResult {
    int32_t index, slot;
    uint8_t done, empty;   // empty: nothing to pick, or the player backed out
};
extern int32_t engc_list_add_phase, engc_list_add_wait, engc_list_delete_phase, engc_list_delete_wait;
extern int32_t engc_list_confirm_phase;

void engc_part_list_construct(CList* l);
void engc_part_list_destruct(CList* l);
void engc_part_list_reset_state(CList* l);
void engc_part_list_set_state(CList* l, uint8_t v);
uint8_t engc_part_list_state(const CList* l);
bool engc_part_list_tick(CList* l, int32_t limit);
void engc_part_list_open(CList* l, const CSlotDirectory* d);
void engc_part_list_build_map(CList* l, const CSlotDirectory* d);
bool engc_part_list_slot_used(const CList* l, const CSlotDirectory* d, int32_t i);
const char* engc_part_list_slot_title(const CList* l, const CSlotDirectory* d, int32_t i);
const char* engc_part_list_slot_caption(const CList* l, const CSlotDirectory* d, int32_t i);
const uint8_t* engc_part_list_slot_info(const CList* l, const CSlotDirectory* d, int32_t i);
int32_t engc_part_list_info_size();
int32_t engc_part_list_first_free_slot(const CList* ignored, const CSlotDirectory* d);
void engc_part_list_target(const CList* l, const CSlotDirectory* d, CListResult* result);
void engc_part_list_place_entry(CList* l, uint8_t from, uint8_t to, uint8_t mode);
void engc_part_list_scroll_set(CList* l, int8_t delta);
bool engc_part_list_scroll_step(CList* l);
void engc_part_list_navigate(CList* l);
void engc_part_list_play_se(int32_t id);
bool engc_part_list_add_entry(CList* l, double n);
bool engc_part_list_anim_add(CList* l);
bool engc_part_list_anim_delete(CList* l, const CSlotDirectory* d);
void engc_part_fullwidth_digits(int32_t ignored, char* buffer, uint32_t value, int32_t min_digits);

// The screen: one step and one draw per frame while it is shown. info: the play time (u16 hours,
// minutes, seconds), two bytes, then the two counters of the side panel.
void engc_part_list_step(CList* l, int32_t mode, const CSlotDirectory* d, CListResult* result);
int32_t engc_part_list_confirm(CList* ignored, int32_t x, int32_t y, const char* text1, const char* text2);
void engc_part_list_set_messages(CList* l, int32_t set);
const char* engc_part_message_text(int32_t id);
void engc_part_list_draw_message(CList* l, int32_t set, int32_t layout_flag);
struct CMessageLayout {
    int32_t x, y, w, h;
    int32_t line_x[4], line_y[4];
};
void engc_part_list_layout_message(int32_t anchor, int32_t n, const char* const* lines, CMessageLayout* out);
void engc_part_list_draw(CList* l, const CSlotDirectory* d, const uint8_t* info);
void engc_part_list_draw_rows(CList* l, const CSlotDirectory* d, const uint8_t* info);
void engc_part_list_draw_title(int32_t x, int32_t y, const char* title, const char* caption, const uint8_t* colour);
// The mode the scene last passed to the list's step.
int32_t cscene_list_mode();

// ---------------------------------------------------------------------------------------------
// Small operations

// The scripted item block: a leading word and 16 records.
struct CScriptItemBlock {
    int32_t lead;
    uint8_t records[16][56];
};
static_assert(sizeof(CScriptItemBlock) == 900);
extern CScriptItemBlock engc_script_items;
// The text overlay's level: its value, or the tween's value at its step (the step is kept).
int32_t engc_part_screen_level();
// dst[i] |= src[i] for the n / 4 whole 32-bit words of n bytes (the system data merge's flag areas).
void engc_or_words(void* dst, const void* src, int32_t n);
void engc_part_items_init();
void engc_part_items_clear();
void engc_part_empty_hook();
// The switch words the chart's switches set (nothing reads them) and a scenario's fourth block's
// keeper, which keeps nothing: the caller frees the block.
extern int32_t engc_switch_b;
extern int16_t engc_switch_c;
void engc_set_switch_b(int32_t v);
void engc_set_switch_c(int32_t v);
void engc_part_keep_data_d(int32_t n, void* block);

// ---------------------------------------------------------------------------------------------
// Effect slots: a main bank of three and a sub bank of six, each owning one effect instance that
// plays one effect at a time (a group number and an effect id), with its position, colour and
// scale set at once or tweened; and six one-shot effect handles used in turn.

struct FxSlot {
    int16_t group;       // -1 none
    int16_t effect_id;   // -1 none
    int16_t playing;
    FxHandle instance;
    float pos[3], move_from[3], move_to[3];
    int32_t move_total, move_step;
    int32_t base_z;   // 20000 main, 0 sub
    int32_t colour[4], colour_from[4], colour_to[4];   // r, g, b 0..255; a 0..128
    int32_t fade_total, fade_step;
    float scale[3], scale_from[3], scale_to[3];
    int32_t scale_total, scale_step;
    uint8_t mark, mark_default;
    uint8_t stop_after_fade;   // reset as soon as the colour tween ends
};
constexpr int kEngcFxMain = 3, kEngcFxSub = 6, kEngcFxOneShots = 6;
struct CFxSlotBlock {
    FxSlot main_slots[kEngcFxMain];
    FxHandle oneshot[kEngcFxOneShots];
    int32_t next_oneshot;
    FxSlot sub_slots[kEngcFxSub];
    int32_t offset_x, offset_y;   // added to every slot's position when it is pushed
};
extern CFxSlotBlock engc_fx_slots;
// Bit 0: the application skips the effect system's frame passes.
extern uint8_t* engc_fx_freeze;

void engc_part_fx_slots_construct();
void engc_part_fx_slots_destroy();
void engc_part_fx_slots_init();
void engc_part_fx_create_all();
void engc_part_fx_update();
void engc_part_fx_stop_all();
void engc_part_fx_set_flag_b_all(bool v);
// The effect resource's key: the first 8 characters of the name, zero-padded.
uint64_t engc_part_fx_make_key(const char* name);
void engc_part_fx_effect_stop(const FxHandle* h);
void engc_part_fx_effect_start(const FxHandle* h, bool rewind);
int32_t engc_part_fx_instance_state(const FxInstance* e);

void engc_part_fx_slot_play(FxSlot* s, int32_t group, int32_t id);
void engc_part_fx_slot_step(FxSlot* s);
void engc_part_fx_slot_move(FxSlot* s, int32_t x, int32_t y, int32_t z, int32_t frames);
void engc_part_fx_slot_set_colour(FxSlot* s, const uint8_t* rgba, int32_t frames);
void engc_part_fx_slot_set_scale(FxSlot* s, int32_t sx, int32_t sy, int32_t frames);
void engc_part_fx_slot_reset(FxSlot* s);

void engc_part_fx_main_play(int32_t slot, int32_t group, int32_t id);
void engc_part_fx_main_stop(int32_t slot);
void engc_part_fx_main_move(int32_t slot, int32_t x, int32_t y, int32_t z, int32_t frames);
void engc_part_fx_main_set_colour(int32_t slot, const uint8_t* colour, int32_t frames);
void engc_part_fx_main_set_scale(int32_t slot, int32_t sx, int32_t sy, int32_t frames);
void engc_part_fx_main_set_frame(int32_t slot, int32_t frame);
// A main slot's effect group needs no preparation: the request does nothing and the slot is
// always ready.
void engc_part_fx_preload(int32_t slot, int32_t group);
bool engc_part_fx_ready(int32_t slot);
void engc_part_fx_main_step_frame(int32_t slot);
void engc_part_fx_main_set_flag_c(int32_t slot);
void engc_part_fx_main_set_flag_c_b(int32_t slot);
int32_t engc_part_fx_main_state(int32_t slot);
void engc_part_fx_main_set_flag_b(int32_t slot, bool v);
void engc_part_fx_main_clear_a(int32_t slot, int32_t v);
int32_t engc_part_fx_main_is_done(int32_t slot);
void engc_part_fx_main_set_value(int32_t slot, int32_t value);
void engc_part_fx_main_set_pair(int32_t slot, int32_t value, int32_t flag);

void engc_part_fx_sub_play(int32_t slot, int32_t group, int32_t id);
void engc_part_fx_sub_stop(int32_t slot);
void engc_part_fx_sub_move(int32_t slot, int32_t x, int32_t y, int32_t z, int32_t frames);
void engc_part_fx_sub_set_colour(int32_t slot, const uint8_t* colour, int32_t frames);
void engc_part_fx_sub_fade_out(int32_t slot, int32_t frames);
void engc_part_fx_sub_clear_a(int32_t slot, int32_t v);
void engc_part_fx_sub_clear_b(int32_t slot);
void engc_part_fx_set_offset(int32_t x, int32_t y);
void engc_part_fx_set_freeze(bool v);

// One-shot effects: placed once, with position, colour and scale (sx, sy in per cent), and left
// to end by themselves. The last two values are not used.
void engc_part_fx_spawn(int32_t group, int32_t id, int32_t x, int32_t y, int32_t z, const uint8_t* colour, int32_t sx,
                        int32_t sy, int32_t a, int32_t b);
void engc_part_fx_spawn_at(int32_t group, int32_t id, int32_t x, int32_t y, int32_t z, const int32_t* colour,
                           int32_t sx, int32_t sy, int32_t a, int32_t b);

// ---------------------------------------------------------------------------------------------
// Script sprites: four pictures the scripts show, move, stretch and fade, each drawn in one of
// two groups. Frames of 0 or less set a value at once.

struct CScriptSprite {
    uint8_t shown, image, group;
    int16_t pos[2], pos_from[2], pos_to[2];
    int16_t pos_total, pos_step;
    int16_t params[3], params_from[3], params_to[3];
    int16_t params_total, params_step;
    uint8_t colour[4], colour_from[4], colour_to[4];
    int16_t colour_total, colour_step;
};
constexpr int kEngcScriptSprites = 4;
extern CScriptSprite engc_script_sprites[kEngcScriptSprites];
void engc_part_sprite_show(int32_t sprite, int32_t image, int32_t group);
void engc_part_sprite_hide(int32_t sprite);
void engc_part_sprite_move(int32_t sprite, int32_t x, int32_t y, int32_t frames);
void engc_part_sprite_set_vec3(int32_t sprite, int32_t a, int32_t b, int32_t c, int32_t frames);
void engc_part_sprite_set_colour(int32_t sprite, int32_t r, int32_t g, int32_t b, int32_t a, int32_t frames);
