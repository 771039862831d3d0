// Engine B's options screen (screens 600 and 601): the music and effect volumes, a two-state and a
// four-level option of the settings record, the display-offset and button-value dialogs, the
// defaults key and the quit notice that leads to the save data screen. Every edit takes effect at
// once; leaving with cancel puts back what was in effect on entry. Main thread only.
#pragma once

#include <cstdint>

struct BOptionsScreen {
    uint8_t state;       // 0 main list, 1 display-offset dialog, 3 button-value dialog
    uint8_t sub_state;   // 0 opening, 1 input, 2 closing; the main list's 3 is the quit notice
    uint8_t step;
    uint8_t music_started;
    int8_t cursor;       // the main list's row 0..4, kept between visits
    uint8_t cancelled;
    int32_t target;      // > 0 a screen; -1 the offset dialog; -2 the button dialog; else the list
    int32_t return_screen;
    int32_t timer;
    uint8_t saved_flag1, saved_music, saved_effects, saved_flag0, saved_toggle, saved_level;
    uint8_t saved_buttons[8];
    int32_t saved_offset_x, saved_offset_y;
    int32_t dlg_offset_x, dlg_offset_y;
    int32_t edit_offset_x, edit_offset_y;
    uint8_t notice_shown;   // the quit notice's frames drawn, to kEngbNoticeEase
};
// The quit notice grows and its words fade in over this many frames.
constexpr uint8_t kEngbNoticeEase = 8;

// The game data behind the screen: the keys and defaults of the eight button values, the widget
// colour blocks of opening (O) and closing (C) on the scripts' 0..128 scale, the colour records A
// (normal), B (highlighted row) and D (quit notice), the pointer, marker and button-value
// positions, the eleven button-value labels, the 33 number texts, and the screen's texts.
struct EngbOptionsData {
    uint8_t button_keys[8];
    uint8_t button_defaults[8];
    int32_t widget_open[16], widget_close[16];
    int32_t colour_a[4], colour_b[4], colour_d[4];
    int32_t cursor_pos[5][2];
    int32_t toggle_pos[2][2];
    int32_t button_pos[8][2];
    const char* const* button_texts;   // by command (kEngbCommands)
    const char* numbers[33];
    const char* offset_title;
    const char* offset_labels[2];
    const char* minus_sign;
    const char* zero_sign;
    const char* offset_help[2];
    const char* offset_hints[3];
    const char* quit_lines[2];
    const char* quit_keys_word;   // beside each of the quit notice's keys: what it does
};
extern const EngbOptionsData engb_options_embedded;
const EngbOptionsData& engb_options_data();

// The two-state option (bit 24) and the four-level option (bits 2-3) of the settings' option word.
constexpr uint32_t kEngbOptionToggle = 1u << 24, kEngbOptionLevelShift = 2,
                   kEngbOptionLevelMask = 3u << kEngbOptionLevelShift;
constexpr bool engb_option_toggle(uint32_t options) { return (options & kEngbOptionToggle) != 0; }
constexpr int32_t engb_option_level(uint32_t options) {
    return (int32_t)((options & kEngbOptionLevelMask) >> kEngbOptionLevelShift);
}

extern BOptionsScreen engb_options;

void engb_part_options_set_return(int32_t screen);

void engb_part_options_open_step();
void engb_part_options_input_step();
void engb_part_options_close_step();
void engb_part_options_quit_step();
void engb_part_offset_open_step();
void engb_part_offset_input_step();
void engb_part_offset_close_step();
void engb_part_buttons_open_step();
void engb_part_buttons_input_step();
void engb_part_buttons_close_step();

void engb_part_options_draw();
void engb_part_offset_draw();
void engb_part_buttons_draw();
void engb_part_options_quit_draw();
void engb_part_options_draw_bar(int32_t x, int32_t y, int32_t level);
void engb_part_draw_number_text(int32_t right_x, int32_t y, int32_t z, int32_t size_step, int32_t style,
                                const int32_t* colour, int32_t n);
void engb_part_offset_draw_readout(int32_t x, int32_t y, int32_t z, int32_t size_step, int32_t style,
                                   const int32_t* colour, int32_t vx, int32_t vy);
