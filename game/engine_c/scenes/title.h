// The title screen, Engine C's scene 1: an intro (the logo with its two sound cues, then the
// title effect, its music and the staged reveal of the menu), the main menu of five items (four
// with the exit hidden), the start and side menus of two items, the picture viewer and the fade
// out to the next scene. Its five pictures are loaded by the post-load set-up.
#pragma once

#include <cstdint>

#include "game/foundation/handles.h"

enum TitlePhase : int16_t {
    kTitleIntro = 0,
    kTitleMain = 1,
    kTitleStart = 2,
    kTitleLeaving = 4,
    kTitleSide = 5,
    kTitleViewer = 6,
};

struct CTitleScreen {
    int16_t phase;
    int16_t step;       // intro step 0..8; the leaving fade's frame 0..30
    int16_t timer;      // intro steps 4 and 7: frames; step 6: the sub-stage 0..11
    int16_t reserved;
    uint8_t main_cursor;    // 0..4, kept across visits
    uint8_t next_handler;   // requested when the leaving fade ends
    uint8_t spare_byte;
    uint8_t start_cursor;   // 0..1
    uint8_t side_cursor;    // 0..1
    int32_t fade_value;     // the reveal's waits and ramps
    int32_t spare_word;
    RefHandle picture[3];   // the main menu's sheet, the two-item menus' sheet, the strip
};

extern CTitleScreen ctitle;
extern RefHandle ctitle_picture3;   // the viewer picture, 1920 x 1600
extern RefHandle ctitle_picture4;   // the corner picture, 208 x 60
// Alphas 0..128 of main-menu tiles 0..4 and (entry 5) of the highlight, strip and corner.
extern uint8_t ctitle_fade[6];
extern int32_t ctitle_scroll_step;   // the viewer's position 0..26
extern uint8_t ctitle_logo_pending;  // bit 0: the next intro plays the logo
// Bit 0 of the direct-load request sends the title's entry straight on to the save scene; bit 0
// of the exit-hidden byte leaves the main menu without its exit item (the reset clears it).
extern uint8_t engc_direct_load_request;
extern uint8_t ctitle_exit_hidden;
// The main menu's item count: 4 with the exit hidden, else 5.
int32_t ctitle_main_items();

// The texts of the title's rows of keys, by what the keys do.
enum TitleKeyText {
    kTitleKeyMenu,
    kTitleKeyChoose,
    kTitleKeyStart,
    kTitleKeyOpen,
    kTitleKeyBack,
    kTitleKeyScroll,
    kTitleKeySkip,
    kTitleKeyMore,
};

// The title's module data: its sprite colour, the viewer picture's colour, the colour its effect
// slot is reset to on leaving, the two names a new game starts with, and the texts of its rows of
// keys (the logo's, the reveal's, the main, start and side menus' and the viewer's), and the line
// that says why the start menu's second item is locked.
struct CTitleData {
    uint8_t sprite_colour[4];
    uint8_t picture_colour[4];
    uint8_t effect_reset_colour[4];
    const char* default_names[2];
    const char* key_texts[8];
    const char* locked_why;
};
const CTitleData& ctitle_data();

void ctitle_state_construct(CTitleScreen* t);
void ctitle_state_destroy(CTitleScreen* t);
void ctitle_reset();
void ctitle_set_main_cursor(uint8_t item);
void ctitle_screen_run(int32_t first);

void ctitle_draw_fading_menu(int32_t cursor);
// The menus at a light of 255 (full) down to 0 (gone), as one fades out and the next in.
void ctitle_draw_main_menu(int32_t cursor, uint8_t light = 255);
void ctitle_draw_start_menu(int32_t cursor, bool second_open, uint8_t light = 255);
void ctitle_draw_side_menu(int32_t cursor, uint8_t light = 255);
void ctitle_draw_viewer();
// The colour byte of a fade alpha: 2v, or 255 from 128 on.
uint8_t ctitle_alpha_byte(uint8_t v);

// The post-load set-up's loaders: each makes a texture of the file image and frees it.
void ctitle_pictures_load_pair(const char* name_a, void* a, uint64_t size_a, const char* name_b, void* b,
                               uint64_t size_b);
void ctitle_picture0_load(const char* name, void* data, uint64_t size);
void ctitle_picture1_load(const char* name, void* data, uint64_t size);
void ctitle_picture2_load(const char* name, void* data, uint64_t size);
void ctitle_pictures_release();
