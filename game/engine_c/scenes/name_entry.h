// The name-entry scene: one of Engine C's name slots edited over four pages of character grids
// (the fourth a grid of 46 categories, each a list of characters), confirmed or cancelled through
// a question, and written back. Its callers fill the parameter block through the setters and ask
// for scene 10; the scene goes back to the return scene and leaves its result in the block.
#pragma once

#include <cstdint>

struct NameEntryParams {
    uint8_t state;        // 0 start, 2 editing, 3 confirm question, 4 fade-out, 5 write back, 6 cancel question
    uint8_t sub_state;
    uint8_t shown_page;
    uint8_t wait_frames;
    int16_t name_slot;
    int16_t max_length;   // 1..15
    uint16_t name[64];    // character codes: a lead byte in the low half, its trail in the high one
    int32_t grid_x, grid_y;
    int32_t list_x, list_y, list_scroll;
    int32_t list_rows_total;
    int32_t list_rows;
    int32_t return_scene;
    int16_t cursor;
    uint8_t category;
    uint16_t cell_char;
    char title[256];
    char preset_name[128];
    uint8_t page;
    uint8_t result;       // 0 confirmed, 1 cancelled
    uint8_t tab_normal[4];
    uint8_t allow_cancel;
    uint8_t allow_preset;
    uint8_t list_mode;
};
extern NameEntryParams cscene_name_entry;

// A category of the fourth page: its characters, 15 to a row.
struct NameEntryCategory {
    const int32_t* count;
    const uint8_t* cells;   // count cells of three bytes
};
constexpr int32_t kNameEntryCategories = 46;
// The scene's game data: the grids of pages 0..2 and the category grid (9, 9, 8 and 5 rows of 10
// three-byte cells), the 46 categories, the tab labels, the fixed texts and the three colours.
struct NameEntryData {
    const uint8_t* grids[4];
    const NameEntryCategory* categories;
    const char* tabs[4];
    const char* placeholder;
    const char* preset_label;
    const char* blank;
    const char* reference;
    const char* hints[4];
    const char* question_header;
    const char* confirm_question;
    const char* cancel_question;
    uint8_t colour_a[4], colour_b[4], colour_c[4];
    const char* move_hint;   // beside the keys that move over the grid
    const char* slot_hint;   // beside + and X, which move the edit position
    const char* page_hint;   // beside L and R, which change the page
    // Under the discs beside the name (+ and X, the edit position back and on) and the tabs (L and
    // R, the page back and on), and the B hint while a category's list is open (B leaves it).
    const char* disc_words[4];
    const char* list_back_hint;
};
const NameEntryData& cscene_name_entry_data();
void cscene_name_entry_data_set(const NameEntryData* data);   // null: the built-in record

// The longest preset kept: a name slot holds 31 bytes and its terminator.
constexpr int32_t kNameEntryPresetBytes = 31;

int32_t cscene_name_entry_set_name(int16_t slot);
int32_t cscene_name_entry_set_title(const char* text);
int32_t cscene_name_entry_set_max_len(int32_t n);
void cscene_name_entry_set_option_a(int32_t v);
void cscene_name_entry_set_option_b(int32_t v);
void cscene_name_entry_set_option_c(int32_t v);
void cscene_name_entry_set_option_d(int32_t v);
void cscene_name_entry_set_preset_name(const char* text);
void cscene_name_entry_set_return_scene(int32_t id);
uint8_t cscene_name_entry_result();
void cscene_name_entry_reset();
void cscene_name_entry_post_load();
void cscene_name_entry_step(int32_t step);
