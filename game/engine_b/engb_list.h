// Engine B's record list: the scrolling list of one record bank's entries (five visible rows of
// 36 pixels, a cursor, smooth scrolling, insert and delete animations, a yes/no popup), its
// display order and the bank's entry records, and full-width number texts. Frame thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/engine_b/banks.h"
#include "game/engine_b/parts/list_row.h"

constexpr int kListRowPitch = 36, kListRowX = 158, kListRowTop = 12, kListVisible = 5;

struct BRecordList {
    BListRow rows[kEngbSlots];
    BListRow up_arrow, down_arrow;   // the spare rows above and below the window
    int32_t scroll_step, scroll_done;
    int32_t cursor_row, selected, count;
    int32_t caller_mode, tick;
    int32_t message_lines, message_code;
    const char* message_text[14];
    uint8_t state, wait_frames, entry_count;
    uint8_t notice_shown, notice_going;   // the saved notice's fade in and out, in frames
    uint8_t entries[kEngbSlots];
};

// What a list step or pick reports: the position, its record, chosen and closed.
struct BListPick {
    int32_t position, record;
    uint8_t flag, closed;
};

void engb_list_reset(BRecordList* l);
void engb_list_set_state(BRecordList* l, uint8_t state);
uint8_t engb_list_state(const BRecordList* l);
bool engb_list_tick(BRecordList* l, int32_t limit);
void engb_list_set_scroll(BRecordList* l, int8_t step);
bool engb_list_scroll_step(BRecordList* l);
void engb_list_cursor_input(BRecordList* l);
enum { kPlaceAbove = 0, kPlaceBelow = 1, kPlaceLevel = 2 };
void engb_list_place_row(BRecordList* l, int32_t from, int32_t to, int32_t where);
void engb_list_play_se(int32_t id);
// A button of the list's input: 2 pressed this frame, 1 repeating, 0 not.
int32_t engb_list_button(int32_t button);
void engb_list_rebuild(BRecordList* l, const BSlotDirectory* b);
void engb_list_open(BRecordList* l, const BSlotDirectory* b, const uint8_t* start_position);
bool engb_list_entry_used(const BRecordList* l, const BSlotDirectory* b, int32_t position);
// The save going into a free row (position -1: none): from the question's yes on, the row at its
// position shows the texts the write takes from the settings, until the written record is used
// (or the write fails).
struct EngbListWriting {
    int32_t position = -1, record = -1;
};
extern EngbListWriting engb_list_writing;
void engb_list_pick(const BRecordList* l, const BSlotDirectory* b, BListPick* out);
int32_t engb_bank_first_free(const BSlotDirectory* b);
char* engb_bank_title(const BRecordList* l, BSlotDirectory* b, int32_t position);
char* engb_bank_text_b(const BRecordList* l, BSlotDirectory* b, int32_t position);
char* engb_bank_text_c(const BRecordList* l, BSlotDirectory* b, int32_t position);
int32_t engb_bank_text_c_size();
void engb_bank_remove(const BRecordList* l, BSlotDirectory* b, int32_t position);
bool engb_list_add_row(BRecordList* l, int32_t value);
bool engb_list_add_step(BRecordList* l);
bool engb_list_delete_step(BRecordList* l, BSlotDirectory* b);
// 0 while the popup is open, then 1 (yes) or 2 (no).
int32_t engb_list_confirm_popup(int32_t x, int32_t y, const char* first, const char* second);
// The value's decimal digits, zero-padded to the minimum, as two-byte full-width digits and a
// terminating zero; out holds 2 * max(digits, minimum) + 1 bytes.
void engb_text_fullwidth_number(char* out, uint32_t value, int32_t min_digits);

// Every row's part record updated; the rows from y -24 to 192 drawn with their entries' numbers,
// titles and texts (the third a line of 16-bit character cells); the scroll marks while rows lie
// beyond their edge; the side panel with its labels (the third another one on the load screen),
// the status record's two pictures (bytes 0 and 1) and its play time (hours at 12, minutes at 14,
// seconds at 15).
void engb_list_draw_rows(BRecordList* l, BSlotDirectory* b, const uint8_t* status);
// The title at the largest size step (0 or below) that fits 170 pixels, 2 pixels lower at step 0,
// and the second text at size step -2.
void engb_list_draw_title(int32_t x, int32_t y, const char* title, const char* second, const int32_t* colour);
// Codes 0..53 pick their line of the message table; others leave the message empty.
void engb_list_message_compose(BRecordList* l, int32_t code);
// The message box of the code (composed when it is not the current one): a framed box around its
// lines; code 24 adds the two choice marks under it, white those whose keys act (bit 0 the first,
// bit 1 the second), the others grey.
void engb_list_message_draw(BRecordList* l, int32_t code, uint32_t live, int32_t alpha = 255);
// The game data's message text of the index, or null when it has none.
const char* engb_message_text(int32_t index);

constexpr int32_t kTitleWidth = 170, kTitleDepth = 28000, kPanelFrameDepth = 25200, kPanelLabelDepth = 25300;
constexpr int32_t kMessageFrameDepth = 29000, kMessageTextDepth = 29100, kMessageCodes = 54, kMessageYesNo = 24;

// The animations' and the popup's steps (one list animates at a time).
extern int32_t engb_popup_step, engb_add_step, engb_add_frames, engb_delete_step, engb_delete_frames;

// Where the cursor input reads its buttons and plays its sounds; tests set their own (null: the
// game's pad 0 with repeat and the active sound group).
struct EngbListInput {
    int32_t (*button)(int32_t button);   // 2 pressed this frame, 1 repeating, 0 not
    void (*sound)(int32_t id);
};
void engb_list_input_set(const EngbListInput* input);

// The popup the list asks its questions in.
bool bscr_popup_open(int32_t x, int32_t y, int32_t depth, const char* first, const char* second);
int32_t bscr_popup_state();
uint8_t bscr_popup_result();
void bscr_popup_close();
// Where the drawing measures and queues texts, numbers, boxes, cell lines and icons: Engine B's
// text width, text command, right-aligned number, framed-box request, line of character cells,
// button icon and right-aligned per-cent figure (in the digits of the per-cent sign's row); tests
// set their own (null: Engine B's).
struct EngbListDraw {
    int32_t (*measure)(const char* text, int32_t size_percent, int32_t font);
    void (*text)(int32_t x, int32_t y, int32_t z, const char* text, int32_t style, int32_t size_step,
                 const int32_t* colour, int32_t fixed);
    void (*number)(int32_t x, int32_t y, int32_t z, const int32_t* colour, int32_t value);
    int32_t (*box)(int32_t image, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const int32_t* colour,
                   int32_t pass);
    void (*cells)(const uint16_t* cells, int32_t count, int32_t x, int32_t y, int32_t z, int32_t size_step,
                  int32_t origin);
    void (*icon)(int32_t style, int32_t x, int32_t y, int32_t z, int32_t size_step, const int32_t* colour);
    void (*figure)(int32_t x, int32_t y, int32_t z, const int32_t* colour, int32_t value);
};
void engb_list_draw_set(const EngbListDraw* draw);
