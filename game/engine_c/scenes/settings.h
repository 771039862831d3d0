// The settings scene: the music and effects levels, an on/off flag and a five-way option on the
// main page, the eight slot bytes with their six- or eight-slot layout on the second page, edited
// in a working copy of the system bank's settings bytes and applied on request.
#pragma once

#include <cstdint>

#include "game/foundation/handles.h"

struct CSettingsScene {
    int32_t return_scene;   // requested when the player goes back from the main page
    int32_t target_scene;   // requested at the end of the leaving fade
    uint8_t state;          // 0 fade in, 1 main page, 2 to the second page, 3 second page,
                            // 4 value picker, 5 back to the main page, 6 leave, 7 applied message
    uint8_t frame;
    uint8_t spare[2];
    int16_t row;             // main page row 0..4
    int16_t music_level;     // the levels restored on leaving
    int16_t third_level;
    int16_t effects_level;
    uint8_t flag_a;          // bit 0 of the flag byte
    uint8_t layout_flag;     // bit 1 of the flag byte: 1 six slots, 0 eight
    uint8_t slots[8];
    uint8_t option;          // 0..4
    uint8_t spare2;
    uint8_t page;            // 0 main, 1 second
    int16_t slot_cursor;     // kept between visits, as are the picker and the pulse
    int16_t picker_row;
    int16_t picker_value;
    RefHandle main_picture;
    RefHandle slot_picture;
    float pulse;
    int16_t pulse_falling;
    uint8_t notice;          // the applied message's box: 0 gone to kSettingsNoticeFrames whole
    uint8_t picker_closing;  // the value picker shrinks back, its frame counting down to 0
};
constexpr int32_t kSettingsNoticeFrames = 10;   // frames it grows and shrinks over
// Frames the value picker grows over (state 4's frame counts them); it takes keys once whole and
// shrinks back over as many before the page takes them again.
constexpr int32_t kSettingsPickerFrames = 10;
extern CSettingsScene cscene_settings;

// The scene's game data. Positions of the second page are offsets from the screen centre.
struct CSettingsData {
    int32_t rows[5][2];
    float slots[8][2];
    float titles[2][2];
    float labels[8][2];
    const char* choices[11];
    const char* labels_six[8];
    const char* labels_eight[8];
    const char* title;          // drawn twice in the six-slot layout
    const char* headings[2];    // six-slot, eight-slot
    const char* messages[2];    // the two lines after an apply
    uint8_t plain[4];
    uint8_t highlight[4];
    uint8_t choice[4];
    uint8_t label[4];
    // The rows of its keys: moving the cursor, changing a value, opening the inputs, keeping,
    // the defaults, back, the inputs' layout, taking a value.
    const char* key_texts[9];
};
enum SettingsKeyText { kSetKeyChoose, kSetKeyChange, kSetKeyOpen, kSetKeyKeep, kSetKeyDefaults, kSetKeyBack,
                       kSetKeyLayout, kSetKeyTake, kSetKeyOk };
const CSettingsData& cscene_settings_data();
void cscene_settings_data_set(const CSettingsData* data);   // null: the built-in record

// Bank offsets of the settings bytes the scene edits.
constexpr int kSettingsFlagByte = 8, kSettingsSlotBytes = 15, kSettingsOptionByte = 23;

int32_t cscene_settings_set_return_scene(int32_t id);
void cscene_settings_load();
void cscene_settings_step(int32_t step);
void cscene_settings_init();   // constructs the record and registers its destructor
void cscene_settings_construct(CSettingsScene* s);
void cscene_settings_destruct(CSettingsScene* s);
// Both pictures from in-memory files (main page, then second page); each block is freed.
void cscene_settings_pictures_load(const char* name_a, void* a, uint64_t size_a, const char* name_b, void* b,
                                   uint64_t size_b);
void cscene_settings_pictures_release();

// The input of states 1, 3 and 4, and the drawing of the frame (its pages and the picker).
void cscene_settings_main_input();
void cscene_settings_slots_input();
void cscene_settings_picker_input();
void cscene_settings_draw();
void cscene_settings_draw_picker();
// The applied notice's box now (x, y, width, height), as it grows and shrinks.
void cscene_settings_notice_box(int32_t* box);
