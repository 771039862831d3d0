// The main game's flow hooks (program 0): the init, frame, late and fini hooks the frame step
// calls, the boot load step and boot hook the mode machine calls in its boot mode, and the late
// hook's drawing of the queued texts, the tweens and the two screen fades (game/program0/screens/tweens.h,
// game/program0/screens/fade.h). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/app/load_tasks.h"
#include "game/program0/program0.h"
#include "game/program0/screens/fade.h"
#include "game/program0/screens/text_queue.h"
#include "game/program0/screens/tweens.h"

// The text record gutil_font_draw_text draws.
struct FontTextRecord {
    int32_t x, y, z;
    const char* text;
    uint16_t size_h, size_v;
    uint8_t font, style, fixed_pitch;
    uint32_t colour;
};

// The main game's state this file works on (the mode word and the boot-done byte are the mode
// machine's, game/program0/program0.h).
extern int32_t flow_boot_load_state;
extern uint8_t flow_game_flag;   // cleared by the fini hook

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
