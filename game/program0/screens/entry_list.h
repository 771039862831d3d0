// The save data screen's entry list: up to 99 stored entries of the entry bank shown as a ring of
// animated row boxes, with a cursor, four-frame scrolls, the append and erase animations, numbered
// messages with a yes/no prompt, and the drawing of rows, side panel and bottom bar. The bank's
// layout is stored in saves, so its offsets are fixed. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct GameDataBank;
struct GameSettingsBlock;

constexpr int kListEntries = 99;
constexpr int kListBoxWidth = 300, kListBoxHeight = 21, kListRowPitch = 36, kListX = 158;
constexpr int kListScrollSpeed = 9;

// Entry bank offsets.
enum : int {
    kBankPosA = 0,
    kBankPosB = 1,
    kBankPositions = 2,
    kBankFlags = 101,
    kBankTitles = 200,
    kBankLabels = 4556,
    kBankNotes = 7724,
    kBankTitleSize = 44,
    kBankLabelSize = 32,
    kBankNoteSize = 46,   // 23 units of the 16-bit text coding
};

struct ScrRowBox {
    int32_t x, y;            // top left at full size; y moves with scrolling
    int32_t height, width;   // current, truncated
    int32_t centre_x, centre_y;
    uint32_t settled;
    int32_t mode;   // 1 grow, 2 shrink
    double width_now, width_target, width_step;
    double height_now, height_target, height_step;
    int32_t frames_left;
};
static_assert(offsetof(ScrRowBox, width_now) == 32 && offsetof(ScrRowBox, frames_left) == 80);

struct ScrListMessage {
    int32_t line_count;
    int32_t number;
    const char* lines[4];
    const char* prompt;
    char formatted[64];
};

struct ScrEntryList {
    ScrRowBox rows[kListEntries];
    ScrRowBox fillers[2];   // top (y -24) and bottom (y 192)
    int32_t scroll_speed;
    int32_t scrolled;
    int32_t cursor_row;
    int32_t selection;
    int32_t row_count;
    int32_t wait;
    ScrListMessage message;
    uint8_t state;
    uint8_t message_wait;
    uint8_t message_out;   // frames left of a notice's fade out once answered (0: none)
    uint8_t used_count;
    uint8_t order[kListEntries];
};

struct ScrListPick {
    int32_t position;
    int32_t entry;
    uint8_t chosen;
    uint8_t finished;
};

struct ScrListLayout {
    int32_t x, y, width, height;
    int32_t line_x[4], line_y[4];
};

// The animations' and the prompt's program-wide words.
struct ScrListWords {
    int32_t append_step, append_frames;
    int32_t erase_step, erase_frames;
    int32_t confirm_step;
};
extern ScrListWords scr_list_words;

// Row boxes.
void scr_box_clear(ScrRowBox* box);
void scr_box_grow(ScrRowBox* box, int32_t x, int32_t y, double frames);
void scr_box_shrink(ScrRowBox* box, double frames);
void scr_box_start(ScrRowBox* box, int32_t width, int32_t height, double frames);
bool scr_box_advance(ScrRowBox* box);
void scr_box_update(ScrRowBox* box);
void scr_box_move_y(ScrRowBox* box, int32_t dy);
uint32_t scr_box_draw(ScrRowBox* box, const int32_t* colour, int32_t depth_offset);
void scr_rect_draw(int32_t x, int32_t y, int32_t z, int32_t width, int32_t height, const int32_t* colour);
void scr_cursor_bar_draw(int32_t x, int32_t y, int32_t z, int32_t kind, const int32_t* colour);

// The list.
uint8_t scr_list_state(const ScrEntryList* list);
void scr_list_set_state(ScrEntryList* list, uint8_t state);
void scr_list_build_order(ScrEntryList* list, const GameDataBank* bank);
int32_t scr_list_first_free(const ScrEntryList* list, const GameDataBank* bank);
bool scr_list_row_used(const ScrEntryList* list, const GameDataBank* bank, int32_t position);
const char* scr_list_row_title(const ScrEntryList* list, const GameDataBank* bank, int32_t position);
const char* scr_list_row_label(const ScrEntryList* list, const GameDataBank* bank, int32_t position);
const uint8_t* scr_list_row_note(const ScrEntryList* list, const GameDataBank* bank, int32_t position);
int32_t scr_list_note_size(const ScrEntryList* list, const GameDataBank* bank, int32_t position);

// Cursor, scrolling and animations.
bool scr_list_wait(ScrEntryList* list, int32_t frames);
void scr_list_scroll_start(ScrEntryList* list, int8_t speed);
bool scr_list_scroll_step(ScrEntryList* list);
void scr_list_place_row(ScrEntryList* list, int32_t from, int32_t to, int32_t kind);
void scr_list_play_se(int32_t id);
void scr_list_cursor_input(ScrEntryList* list);
int32_t scr_list_append_box(ScrEntryList* list, double frames);
bool scr_list_append_anim(ScrEntryList* list);
void scr_list_erase_entry(ScrEntryList* list, GameDataBank* bank, int32_t position);
bool scr_list_erase_anim(ScrEntryList* list, GameDataBank* bank);

// Messages and the prompt.
const char* scr_list_text(int32_t n);
void scr_list_message_build(ScrEntryList* list, int32_t number);
// A notice fades in over its first kNoticeIn frames: shown counts them (kNoticeIn: whole).
constexpr int32_t kNoticeIn = 15;
void scr_list_message_draw(ScrEntryList* list, int32_t number, int32_t shown = kNoticeIn);
void scr_list_message_layout(int32_t line_count, const char* const* lines, ScrListLayout* layout);
int32_t scr_list_confirm(int32_t x, int32_t y, const char* text, const char* second);

// Drawing.
void scr_list_draw_rows(ScrEntryList* list, const GameDataBank* bank, const GameSettingsBlock* settings);
void scr_list_draw_row_texts(int32_t x, int32_t y, const char* title, const char* label, const int32_t* colour);
