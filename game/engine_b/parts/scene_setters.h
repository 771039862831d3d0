// What the scripts hand to Engine B's screen parts before switching to them: the name entry's
// set-up, the board screen's record, the movie scene's return screen and parameters, the item
// records and the categories.
// Main thread only.
#pragma once

#include <cstdint>

struct BNameEntrySetup {
    int32_t slot;
    uint16_t buffer[64];     // the slot's text, one character a unit
    char prompt[256];
    int32_t max_length;
    uint8_t option_a, option_b, option_c, option_d;
    char second_text[64];
    int32_t value;
};
extern BNameEntrySetup engb_name_entry_setup;

struct BBoardSetup {
    int32_t value;
    int16_t word_a, word_b;
};
extern BBoardSetup engb_board_setup;

struct BMovieSceneSetup {
    int32_t return_screen, param_a, param_b;
};
extern BMovieSceneSetup engb_movie_scene_setup;

extern uint8_t engb_scene_part_state;    // 5 once a script has set the scene word

int32_t engb_part_name_entry_set_slot(int32_t slot);
bool engb_part_name_entry_set_prompt(const char* text);
bool engb_part_name_entry_set_max_length(int32_t n);
void engb_part_name_entry_set_option_a(int32_t v);
void engb_part_name_entry_set_option_b(int32_t v);
void engb_part_name_entry_set_option_c(int32_t v);
void engb_part_name_entry_set_option_d(int32_t v);
void engb_part_name_entry_set_second_text(const char* text);
void engb_part_name_entry_set_value(int32_t v);
int32_t engb_part_screen700_set_value(int32_t v);
int32_t engb_part_screen700_set_word_a(int32_t v);
int32_t engb_part_screen700_set_word_b(int32_t v);
int32_t engb_part_set_scene_word(int32_t v);
void engb_part_return_screen_set(int32_t v);
void engb_part_param_a_set(int32_t v);
void engb_part_param_b_set(int32_t v);

int32_t engb_part_item_owned(int32_t id);
void engb_part_item_set_owned(int32_t id, int32_t value);
// The item's name as stored (bit-inverted, zero-ended), or null when it has no record.
const char* engb_part_item_name(int32_t id);
int32_t engb_part_category_percent(int32_t category);
