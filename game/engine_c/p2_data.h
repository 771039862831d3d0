// What Engine C (program 2) takes from the game module's data: the script command groups, the 50
// wait and menu modes, the page replay table, the scene handler of each registered id, the
// start-up load steps with the loaders' paths, and the files its start-up and post-load set-up
// read. The embedded record holds our own values (game/engine_c/p2_data.cpp); tests install their
// own through GameData::p2.
#pragma once

#include <cstdint>

#include "game/engine_c/engine_c.h"

constexpr int kP2Modes = 50, kP2SceneHandlers = 14, kP2LoadSteps = 13, kP2PostLoadFiles = 34;

struct P2LoadStep {
    bool (*callback)(LoadTask* self);
    const char* name;
};
struct P2SceneHandler {
    int32_t id;
    CSceneHandler handler;
};

// What Engine C's parts draw with: the default colour (also the default text colour), the scroll
// bars' colour, the digit cells of interface texture 0 (0..9, then the minus sign), the interface
// glyph styles (size, source rectangle left, top, right, bottom, and 0 for texture 0 or another
// value for texture 1), the banner pulse's first start and end colours, and the printf patterns of
// the picture files of the planes, layers and objects (one number each).
constexpr int kP2UiStyles = 17;
struct P2PartsData {
    uint8_t colour_default[4];
    uint8_t colour_bar[4];
    int32_t digit_rects[11][4];   // u, v, width, height
    int32_t style_size[kP2UiStyles][2];
    int32_t style_rect[kP2UiStyles][4];
    int32_t style_texture[kP2UiStyles];
    int32_t pulse_from[4], pulse_to[4];
    const char* plane_pattern;
    const char* plane_fallback;
    const char* layer_pattern;
    const char* layer_fallback;
    const char* object_pattern;
    // The effect slots: the effect every instance is made with, the printf pattern of a group's
    // effect name (its number; the first 8 characters count), and the sub slots' fade colour.
    const char* fx_default;
    const char* fx_group_pattern;
    uint8_t fx_fade_colour[4];
    // The popup: the labels of choices 0 (right) and 1 (left), the text that sets its least width,
    // the character whose size is its line height, and its colour.
    const char* popup_labels[2];
    const char* popup_min_text;
    uint16_t popup_line_char;
    uint8_t colour_popup[4];
    // The words of the popup's row of keys: choosing an answer, taking it, answering no.
    const char* popup_key_texts[3];
    // The slot list: the colours of its panels and of its rows, the texts of a free last row and
    // of a free row, the side panel's four labels, its three placeholders (two counters and the
    // time), the detail label, the time separator, and the message table by id.
    uint8_t colour_list[4];
    uint8_t colour_row[4];
    const char* list_text_a;
    const char* list_text_b;
    const char* list_labels[4];
    const char* list_placeholders[3];
    const char* list_detail_label;
    const char* list_time_separator;
    const char* const* messages;
    int32_t message_count;
};

// What the message window takes: the reference character whose width at a size step is a line's
// height, the colour of code strings, the text overlay's colour, the wait marks of kinds 0..3 (0
// none, 1 mark A, 2 mark B), which of the modes 3..31 of context 0 draw the page in palette 5, the
// automatic advance's five frame thresholds by speed, the new-term mark's colour, the menus'
// colour, and the two-byte strings around a blank's chosen word and in an empty blank.
struct P2TextData {
    uint16_t reference_char;
    uint8_t colour_codes[4];
    uint8_t overlay_colour[4];
    uint8_t wait_marks[4];
    uint8_t window_plain[29];
    int32_t auto_thresholds[5];
    uint8_t term_colour[4];
    uint8_t menu_colour[4];
    const char* blank_open;
    const char* blank_close;
    const char* blank_empty;
};

// How the chart screen looks: the colours of its panels, minimap and bars, the flag pairs that
// pick the snapshot headings and choice marks (by the chart's number), and its texts.
struct P2ChartLook {
    uint8_t panel_colour[4];
    uint8_t map_frame_colour[4], map_view_colour[4], map_object_colour[4], map_label_colour[4];
    uint8_t mark_colour[4];
    uint8_t bar_colour[4];
    const int32_t (*flag_pairs)[2];   // {A, B} per chart number
    int32_t flag_pair_count;
    const char* free_cursor_heading;
    const char* help_lines[6];          // by minor step (1, 2, 3 and 5 are used)
    const char* snapshot_headings[3];   // A, B, plain
    const char* switch_hints[2];        // live, snapshot
    const char* hint_texts[3];          // of interface elements 0, 6 and 4
    const char* rating_texts[5];
    const char* ticker_tail;
};

// What the chart scene takes: the part object parameters of a shown and a hidden object, the
// colour of its windows and texts, the title texts (normal and with the exit button), the two hint
// texts of the label browse, the offset from an object to where the cursor rests on it, and the
// printf pattern of a scenario's chart file (its number), and the words of the row of keys of its
// modes: moving the cursor, the labels, the objects, the list, back to the cursor, choosing, taking,
// closing a stored view's list (which takes nothing).
struct P2ChartData {
    int32_t shown_params[16];
    int32_t hidden_params[16];
    uint8_t window_colour[4];
    const char* title_text;
    const char* title_exit_text;
    const char* hint_text_1;
    const char* hint_text_2;
    int32_t hotspot_x, hotspot_y;
    const char* file_pattern;
    P2ChartLook look;
    const char* key_texts[8];
};

// The save and load scene's texts: those of the save job's requests (1..9; null: none), the printf
// pattern of summary line 1 (two names), line 2 of a game saved from the scenario select, lines
// 2 and 3 of a game saved in the fixed mode, the scene's background picture, and the words of its
// rows of keys: choosing, loading, saving, deleting, going back, taking an answer, answering no.
struct P2SaveTexts {
    const char* texts[9];
    const char* names_format;
    const char* line2_select;
    const char* fixed_line2;
    const char* fixed_line3;
    const char* background;
    const char* key_texts[7];
};

// The collection scene's look: the colours of its pictures, of its interface parts and texts and of
// an entry's text, the printf pattern of an entry's picture (its number), the two labels, the ten
// digits and two placeholders of the info panel, and the cells of the two grid markers (not yet
// viewed, viewed: u, v, width, height on interface texture 0).
struct P2CollectionLook {
    uint8_t sprite_colour[4], part_colour[4], text_colour[4];
    const char* picture_pattern;
    const char* labels[2];
    const char* digits[10];
    const char* placeholders[2];
    int32_t cell_rects[2][4];
    // The rows of its keys: moving over the grid, paging a find's text, opening a find, back,
    // reading, and the grid's jump of ten places down its column.
    const char* key_texts[6];
    const char* percent_label;   // what the grid's percentage counts
};

// A panel sprite as the game data names it: a cell of one of the interface textures and the size
// it is drawn at, in screen units.
struct P2PanelSprite {
    int32_t texture;   // interface texture 0..4
    float u, v, uw, vh;
    int32_t w, h;
};

struct P2Data {
    const CScriptCommandGroup* command_groups;   // kCscrCommandGroups rows
    const CScriptHandler* modes;                 // kP2Modes entries, mode m at m - 1; null: a text step
    const CScriptCommand* replay;                // the page replay's codes, ended by a null handler
    const P2SceneHandler* scene_handlers;        // kP2SceneHandlers, in registration order
    const P2LoadStep* load_steps;                // kP2LoadSteps, in queueing order
    const char* loader_paths[3];                 // loaders A, B, C
    int32_t loader_params[3];
    const char* effect_file;
    const char* font_files[2];
    const char* loading_picture;
    const char* post_load_files[kP2PostLoadFiles];   // F1..F34 in the order read
    const char* pack_pattern;                    // printf pattern of a scenario entry file (the scenario)
    const char* text_table;                      // installed by the scene parts
    int32_t toast_count;                         // toast records numbered at start (at most six)
    P2PartsData parts;
    P2TextData text;
    int32_t replay_task_slots;                   // task slots of the replay record that are freed
    // The toasts: the ring's size, the points {x, y} per screen row of the panel's start and end
    // and of the name's start and end, and the panel's sprite (null: none).
    int32_t toast_ring_size;
    int32_t toast_points[4][3][2];
    const P2PanelSprite* toast_panel;
    P2ChartData chart;
    const int32_t* random_table;   // 1,000 values, or null (every value 0)
    const char* slot_file_pattern;   // printf pattern of a save slot file's name (its file number)
    const char* program_b_file;      // the second script program the scene parts install
    const char* default_name;        // what the name-entry command resets a name slot to
    P2SaveTexts save;
    // The music room's track file, its backdrop and its parts sheet.
    const char* music_files[3];
    P2CollectionLook collection;
};

// The installed game data's record, or the embedded one when it has none.
const P2Data& p2_data();
extern const P2Data p2_embedded_data;
