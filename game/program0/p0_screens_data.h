// What program 0's later screens take from the game module's data: the file names of the
// collection, scenario and chart files and of the screens' pictures, the screens' fixed texts and
// tables (the built-in extra scenario, the replay's 18 scenes, the music room's tracks and cells,
// the settings' positions and buttons, the chart's per-chapter flags and redirects) and colours.
// The embedded record holds our own values; a test's P0Data can point at its own.
#pragma once

#include <cstdint>

// One scenario of the scenario list as the screens read it (the file's entries are checked into
// this form; the built-in extra scenario is one of them in the module data).
struct P0ScenarioEntry {
    char name[33];       // restored text, always terminated
    char subtitle[17];
    uint32_t start_id;
    int32_t first_id, last_id;   // completion range
    uint16_t min_flags;
    uint16_t grade_flag;
    int8_t picture;      // 0..9, else no picture
    uint8_t grade_var;
    uint8_t key;
    uint8_t hidden;      // 1: never available
    uint8_t required_count, excluded_count;
    const uint8_t* required;   // little-endian u16 flag ids
    const uint8_t* excluded;
};

struct P0ReplayEntry {
    int32_t scene;       // started on replay; the viewed mark is pair flag (scene, 0)
    int8_t category;     // 0..6
    int8_t picture;
    uint16_t unlock_flag;
    char title[32];
};

struct P0ScreensData {
    // Collection screen.
    const char* collection_file;
    const char* collection_background;
    const char* collection_picture_format;   // one integer: the entry's picture number
    const char* collection_labels[2];
    const char* collection_digits[10];
    const char* collection_placeholders[2];
    // Scenario select screen.
    const char* scenario_file;
    const char* scenario_pictures[9];
    const char* scenario_atlas;
    P0ScenarioEntry scenario_extra;
    const char* scenario_notice[2];
    uint16_t scenario_notice_char;            // its width is the notice's line height
    const char* scenario_window_text;
    // Settings screen.
    int32_t settings_rows[4][2];
    int32_t settings_values[8][2];
    uint8_t settings_buttons[8];
    uint8_t settings_defaults[8];
    const char* settings_value_texts[11];
    const char* settings_notice[2];
    int32_t colour_highlight[4];
    int32_t colour_notice[4];
    // Music room.
    const char* music_atlas;
    int8_t music_table[25];
    int8_t music_cells[15][4];
    const char* music_labels[25];
    const char* music_lines[25];
    const char* music_panel_lines[26];
    const char* music_locked;
    const char* music_separator;
    const char* music_question;
    int32_t music_colours[3][4];             // A, B, C
    // Scene replay.
    P0ReplayEntry replay_entries[18];
    const char* replay_files[2];             // background, atlas
    int32_t replay_cells[11][4];
    int32_t replay_panel_cells[2][4];
    const char* replay_categories[7];
    const char* replay_locked;
    uint32_t replay_colour;                  // r, g, b, a bytes
    // Scene chart.
    const char* chart_texture;
    const char* chart_files[9];              // chapters 1..9
    char chart_tags[2][4];
    uint16_t chart_chapter_flags[10][2];
    uint32_t chart_redirects[9][3];          // key, flag, target
    // Title screen: the colour template of the menu's fade-in, whose alphas the drawing sets.
    int32_t title_colours[16];
    // Clip screen (mode 1150): the names of the contents 1, 2 and 10 its overlay opens.
    const char* overlay_contents[3];
    // Music selection screen (mode 300): picture A's two names (the first is used), picture B's
    // (the six entries' pictures stacked), the six tunes' names and descriptions (lines end at a
    // control byte), the panel's corner colours and the colour of the entries not selected.
    const char* music_select_pictures_a[2];
    const char* music_select_picture_b;
    const char* music_select_names[6];
    const char* music_select_texts[6];
    int32_t music_select_panel[16];
    int32_t colour_dim[4];
    // The Chapters screen's keys at its foot while it takes them, and the notice's in their place
    // once it takes a key (the screen's own it does not take).
    const char* scenario_keys[4];
    const char* scenario_notice_keys;
    // The scene replay's keys while its list takes them (A where the row's scene may be played).
    const char* replay_keys[4];
    // The music room's keys under its name: play and mark (A, X) only on a tune that may be played.
    const char* music_keys[6];
    // The skip keys under the player's state, by what a skip does (to another tune, the same one
    // again, a stop), for both keys, L alone and R alone.
    const char* music_skip[3][3];
    // The title viewer's keys, on a band that stands at the screen's foot while the picture scrolls.
    const char* viewer_keys[2];
};

extern const P0ScreensData p0_screens_embedded;

// The installed program 0 record's screen data, or the embedded one.
const P0ScreensData& p0_screens();
