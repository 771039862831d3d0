// The main game's flow hooks (program 0): the init, frame, late and fini hooks the frame step
// calls, the boot load step and boot hook the mode machine calls in its boot mode, and the late
// hook's drawing of the queued texts, the tweens and the two screen fades. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/app/load_tasks.h"
#include "game/mode/program0.h"
#include "game/screens/text_queue.h"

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
// The text tweens' 74-byte records and the 12 bytes after them, which the boot hook clears with
// them; the number tweens' 56-byte records after 4 bytes of their own.
struct TextTweenBlock {
    uint8_t records[kTweenRecords][74];
    uint8_t tail[12];
};
static_assert(sizeof(TextTweenBlock) == 1196);
struct NumberTweenBlock {
    uint8_t head[4];
    uint8_t records[kTweenRecords][56];
};
static_assert(sizeof(NumberTweenBlock) == 900);

// The text record gutil_font_draw_text draws.
struct FontTextRecord {
    int32_t x, y, z;
    const char* text;
    uint16_t size_h, size_v;
    uint8_t font, style, fixed_pitch;
    uint32_t colour;
};

// The main game's state this file works on (the mode word and the boot-done byte are the mode
// machine's, game/mode/program0.h).
extern int32_t flow_boot_load_state;
extern uint8_t flow_game_flag;   // cleared by the fini hook
extern ScreenFade scr_fades;
extern TextTweenBlock scr_tween74_table;
extern NumberTweenBlock scr_tween56_table;

constexpr int kBootGroups = 13;

bool flow_boot_load_step();
void flow_boot_hook();
void flow_text_queue_clear();
void flow_text_layer_draw(int32_t layer);
void flow_tween74_texts_draw();
void flow_tween56_draw();
void flow_screen_fades();

void gutil_draw_scaled_rect(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const int32_t* corners);
// The text calls: the main font table, one record laid out into its glyph buffer, and the flush
// that draws the buffered glyphs (game/util/font_table.h). Weak, so that tests can record them.
struct FontTable;
FontTable* gutil_font_table();
void gutil_font_draw_text(FontTable* table, const FontTextRecord* record);
void gutil_font_flush(FontTable* table);
// The loader of the main game's resource group 0..12, a load task's callback.
bool flow_boot_group_load(int32_t group, LoadTask* task);
