// The main game's flow hooks (program 0): the init, frame, late and fini hooks the frame step
// calls, the boot load step and boot hook the mode machine calls in its boot mode, and the late
// hook's drawing of the queued texts, the tweens and the two screen fades. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/app/load_tasks.h"

// One queued text: the control word holds the size percent in bits 0-15, the style in 16-19, the
// fixed-pitch bit 20, the font in 21-22 and the layer in 23-24.
struct TextDrawCommand {
    int32_t x, y, z;
    uint8_t colour[4];   // R, G, B, A
    uint32_t control;
    char text[64];
    uint32_t pad;
};
static_assert(sizeof(TextDrawCommand) == 88);

constexpr int kTextQueueMax = 300;
struct TextQueue {
    int32_t count;
    int32_t pad;
    TextDrawCommand commands[kTextQueueMax];
};

struct FadeState {
    uint8_t colour[4], start[4], end[4];
    int32_t frames, step;
};
static_assert(sizeof(FadeState) == 20);

struct ScreenFade {
    int32_t draw;
    FadeState a;   // at byte 4
    uint8_t pad0[8];
    FadeState b;   // at byte 32
    uint8_t pad1[4];
};
static_assert(sizeof(ScreenFade) == 56 && offsetof(ScreenFade, a) == 4 && offsetof(ScreenFade, b) == 32);

constexpr int kTweenRecords = 16;
// The 74-byte tween records and the 12 bytes after them, which the boot hook clears with them.
struct Tween74Table {
    uint8_t records[kTweenRecords][74];
    uint8_t tail[12];
};
static_assert(sizeof(Tween74Table) == 1196);
struct Tween56Table {
    uint8_t records[kTweenRecords][56];
};
constexpr size_t kSaveImageSize = 179840;

// The text record gutil_font_draw_text draws.
struct FontTextRecord {
    int32_t x, y, z;
    const char* text;
    uint16_t size_h, size_v;
    uint8_t font, style, fixed_pitch;
    uint32_t colour;
};

// The main game's state this file works on.
extern int32_t mode_machine_mode;   // 9000 boot, 10 the first mode after it
extern uint8_t flow_boot_done;      // bit 0 once the boot hook ran
extern int32_t flow_boot_load_state;
extern uint8_t flow_game_flag;      // cleared by the fini hook
extern TextQueue scr_text_queue;
extern ScreenFade scr_fades;
extern Tween74Table scr_tween74_table;
extern Tween56Table scr_tween56_table;
extern uint8_t scr_save_image[kSaveImageSize];

constexpr int32_t kModeBoot = 9000, kModeFirst = 10;
constexpr int kBootGroups = 13;

bool flow_boot_load_step();
void flow_boot_hook();
void flow_text_layer_draw(int32_t layer);
void flow_tween74_texts_draw();
void flow_tween56_draw();
void flow_screen_fades();

void scr_colour_lerp(uint8_t* colour, const uint8_t* start, const uint8_t* end, int32_t step, int32_t frames);

// What the flow hooks call of the main game's mode machine, screens and screen toolkit; stand-ins
// until that work lands (except the text calls).
void mode_machine_step();
void mode_machine_release();
void mode_frame_list_clear();
void mode_counter_clear();
void mode_sprite_images_release();
void mode_boot_slots_release();
void mode_block_reset();
void mode_start_values_set();
void mode_late_update_a();
void mode_late_update_b();
void mode_windows_draw_layer(int32_t layer);
void mode_sprites_draw_layer(int32_t layer);
bool mode_window_flag62(int32_t window);
bool mode_window_flag63(int32_t window);
void boot_register();
void scr_resolution_mode_set(int32_t mode);
void scr_effect_slots_step();
void scr_tween74_step(uint8_t* record);
void scr_tween56_step(uint8_t* record);
void scr_tween74_draw(uint8_t* record);
void scr_tween56_draw(uint8_t* record);
void gutil_draw_scaled_rect(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const int32_t* corners);
// The text calls: the main font table, one record laid out into its glyph buffer, and the flush
// that draws the buffered glyphs (game/util/font_table.h). Weak, so that tests can record them.
struct FontTable;
FontTable* gutil_font_table();
void gutil_font_draw_text(FontTable* table, const FontTextRecord* record);
void gutil_font_flush(FontTable* table);
// The loader of the main game's resource group 0..12, a load task's callback.
bool flow_boot_group_load(int32_t group, LoadTask* task);
