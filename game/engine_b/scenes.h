// Engine B's title (screens 100/101), game scene (200/201) and menu scene (1120/1121): their
// records, the game data they draw with, and the setters of the neighbouring screens they open.
// Main thread only.
#pragma once

#include <cstdint>

#include "game/foundation/handles.h"

// ---------------------------------------------------------------------------------------------
// Game data of the three screens (texts are two-byte units, colours four int32 or blocks of 16)

struct EngbScenesData {
    // Title: colour blocks A and B (widget and layer parameters, sprite colours), panel colours P
    // and Q, and the two names the new game gives name slots 0 and 1.
    int32_t title_block_a[16], title_block_b[16];
    int32_t title_panel_p[4], title_panel_q[4];
    const char* title_names[2];
    // Game scene: the panel colour, the two tints of the hidden window, the help panel's five
    // row texts, the hints (hidden window, viewer), the command labels, the ring's title and hint.
    int32_t game_panel_colour[4];
    uint8_t game_tints[2][4];
    const char* game_help_rows[5];
    const char* game_hint_hide;
    const char* game_hint_viewer;
    const char* const* game_command_labels;   // by command (kEngbCommands)
    const char* game_ring_title;
    const char* game_ring_hint;
    // Menu scene: the entry texts of entries 1..10, the table order (entry numbers), the
    // background and box colours, the rename's title, guide, joining and closing texts, and the
    // two confirmation texts.
    const char* menu_texts[10];
    uint8_t menu_order[10];
    int32_t menu_background[4], menu_colour[4];
    const char* menu_rename_titles[2];
    const char* menu_rename_guides[2];
    const char* menu_rename_join;
    const char* menu_rename_close;
    const char* menu_confirm_texts[2];
    // Title: the line shown while its build-up waits for a button (any button brings the menu), and
    // the line its menu shows when continue finds no saved game.
    const char* title_wait_prompt;
    const char* title_no_save;
};
extern const EngbScenesData engb_scenes_embedded;
const EngbScenesData& engb_scenes_data();   // the installed game data's, or the embedded one

// ---------------------------------------------------------------------------------------------
// Title screen

struct BTitleState {
    uint8_t state, sub_step, spare[2];
    uint8_t restart_request;
    int32_t cursor;
    int32_t next_screen;   // 10, 600, 650 or 800
    int32_t timer;
    int32_t entered;
    int32_t idle_frames;
};
extern BTitleState engb_title;
extern RefHandle engb_title_tex_a, engb_title_tex_b;
extern int32_t engb_title_page;   // the page viewer's scroll position, 0..26
extern uint8_t engb_title_short_menu;

void engb_title_draw();
void engb_title_set_cursor(int32_t value);

// ---------------------------------------------------------------------------------------------
// Game scene

struct BGameScene {
    uint8_t state, step;
    uint8_t help_auto;   // auto mode was on when the key help panel opened
    uint8_t spare;
    int32_t program, position;
    int32_t end_mode;
    int32_t counter;
    int32_t next_mode;      // -1: a full reset, then the end mode
    int32_t saved_panel;
    uint8_t names_changed;
};
extern BGameScene engb_game_scene;

// Bank A's places the game scene and the menu read.
constexpr uint32_t kGameOptionPlanned = 0x001, kGameOptionKeys = 0x008, kGameOptionMenuA = 0x010,
                   kGameOptionMenuB = 0x020, kGameOptionNoHelp = 0x080, kGameOptionNoCollection = 0x100;
uint32_t& engb_game_option_word();      // bank A byte 3216
uint8_t& engb_game_movie_count();       // bank A byte 3222
int8_t& engb_menu_cursor();             // bank A byte 3225

void engb_part_game_reset();
void engb_colour_clear();
void engb_part_game_set_names_changed(int32_t v);
void engb_part_game_draw_busy();
void engb_part_game_start_scene(int32_t program);
int32_t engb_part_game_state_play();
// The page's key rows as play last drew them, drawn on while the page fades out.
void engb_part_game_draw_left_keys();
void engb_part_game_forget_keys();
// The page's key rows as play draws them, drawn while a page that waits fades back in.
void engb_part_game_draw_page_keys();
int32_t engb_part_game_state_help();
int32_t engb_part_game_state_backlog();
int32_t engb_part_game_state_hide();
int32_t engb_part_game_state_viewer();
int32_t engb_part_game_help_keys();
void engb_part_game_draw_key_row(int32_t icon, int32_t x, int32_t y, int32_t size, const char* text, int32_t shift,
                                 const int32_t* colour = nullptr);   // nullptr: the panel colour
// Whether the command bound to a slot does something now (engb_part_game_command's conditions),
// and whether the choice's chosen item can be taken.
bool engb_part_game_command_acts(uint8_t command);
bool engb_part_game_choice_takes();
int32_t engb_part_game_keys_wait();
int32_t engb_part_game_keys_text();
int32_t engb_part_game_keys_run();
int32_t engb_part_game_command_ring();
void engb_part_game_command(int32_t slot);
// The per-frame input of context 0: the pad's confirm, cancel, up and down in its button words.
void bscr_frame_input(bool allowed);

// ---------------------------------------------------------------------------------------------
// Menu scene

struct BMenuScene {
    uint8_t state, step, message, spare;
    int32_t counter;
    int32_t return_mode;
    int32_t target_mode;   // below 1: the return mode
    int32_t reset_on_leave;
    char name_backup[2][32];
};
extern BMenuScene engb_menu_scene;

struct BMenuEntry {
    void (*action)();
    int32_t (*shown)();   // exactly 1: the entry is listed
};
extern const BMenuEntry engb_menu_actions[10];   // entries 1..10

void engb_part_menu_set_return(int32_t mode);
// The entries shown now, in table order (entry numbers 1..10); returns their count.
int32_t engb_part_menu_visible(int32_t out[10]);
// The rename question asking to keep the two names: the names, joined and closed by the menu's
// words, into out (size bytes, zero-terminated).
void engb_menu_rename_question(const char* first, const char* second, char* out, size_t size);

// ---------------------------------------------------------------------------------------------
// What these screens set on the screens they open (their owners define them)

void engb_part_options_set_return(int32_t mode);
void engb_part_music_set_return_mode(int32_t mode);
void engb_part_extras_set_return(int32_t mode);
void engb_part_extras_request_launch();
void engb_part_collection_set_return(int32_t mode);
