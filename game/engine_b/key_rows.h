// Engine B's key rows: the keys a screen takes at the moment, each its button's icon with a word
// beside it, in a row along an edge of the screen. The rows' words and the icon that shows each
// logical button are game data; the screens choose which of a row's keys stand, as their keys act.
#pragma once

#include <cstdint>

// One key of a row: a logical button and its word (two-byte units). A key without a word shares
// the next key's word ("up down: choose").
struct EngbKeyHint {
    int8_t button;
    const char* word;
};
// The grey of a key hint (and of a choice mark) whose key does nothing now.
inline constexpr int32_t kEngbGrey[4] = {128, 128, 128, 255};

// The logical button of the left stick's click; its icon shows the stick, which the story tilts
// for its command ring.
inline constexpr int32_t kEngbButtonLeftStick = 10;

// The story's commands (a command slot's value 0..10), each its word: the command slots' key row,
// the command ring's labels and the options' button values all name a command by this one table.
inline constexpr int kEngbCommands = 11;
extern const char* const engb_command_words[kEngbCommands];

constexpr int kEngbKeyRowKeys = 10;
struct EngbKeyRow {
    EngbKeyHint keys[kEngbKeyRowKeys];
    int32_t count;
};

// The rows of the screens, their keys in the order they stand.
struct EngbKeyRows {
    int32_t icon_styles[16];   // the icon style that shows logical button 0..15
    int32_t colour[4];         // the rows' icons and words
    EngbKeyRow title_menu;     // left, right, confirm, the page viewer's key
    EngbKeyRow title_pages;    // up, down, back
    EngbKeyRow title_new_game; // left, right (the second story open), confirm, back
    EngbKeyRow story;          // confirm, choice up and down, choice confirm, help, menu, skip and auto's stop
    const char* const* story_slot_words;   // a command slot's word by its command (kEngbCommands)
    const char* story_ring_word;        // the left stick's, which opens the command ring
    EngbKeyRow backlog;        // older, newer, back
    EngbKeyRow menu;           // up, down, confirm, back
    EngbKeyRow options;        // up, down, left and right (rows 0..3), confirm (row 4), defaults, quit, back
    EngbKeyRow buttons;        // confirm, defaults, back
    EngbKeyRow extras;         // left, right (two entries or more), confirm, collection, music room, menu
    EngbKeyRow extras_notice;  // confirm, cancel
    EngbKeyRow collection;     // the four moves, confirm (an unlocked cell), back
    EngbKeyRow item;           // up, down, page up and down (a text that scrolls), back
    EngbKeyRow music;          // up, down, left, right, mode, list, all, the skips (while a track plays)
    EngbKeyRow save_list;      // up, down, confirm, back
    EngbKeyRow name_entry;     // the name's cursor left and right, the pages, the four moves of the key cursor
    EngbKeyRow music_play;     // the music room's play, pause, stop and leave
    EngbKeyRow board;          // the board's map view: the stick and the four moves of its cursor
};
extern const EngbKeyRows engb_key_rows_embedded;
const EngbKeyRows& engb_key_rows();   // the installed game data's, or the embedded one

// The icon style of a logical button; -1 for one the data shows with none.
int32_t engb_key_icon_style(int32_t button);

// Draws the row's keys whose bit stands in `shown` (bit k: key k), each its icon at size step -2
// and its word after it, from x on (right: ending at x) with their tops at y; returns the row's
// width. A key whose word is null but whose follower is hidden shows no word of its own.
int32_t engb_part_draw_key_row(const EngbKeyRow& row, uint32_t shown, int32_t x, int32_t y, int32_t z, bool right);
// The same in a colour of the caller's (grey: keys that will act once the screen has opened).
int32_t engb_part_draw_key_row_tinted(const EngbKeyRow& row, uint32_t shown, int32_t x, int32_t y, int32_t z,
                                      bool right, const int32_t* colour);
// The same with every shown key at its place: those whose bit is clear in `lit` grey (their keys
// do nothing now), so that the row keeps its layout as the screen's cursor moves.
int32_t engb_part_draw_key_row_lit(const EngbKeyRow& row, uint32_t shown, uint32_t lit, int32_t x, int32_t y,
                                   int32_t z, bool right, const int32_t* colour);
// The bit of a row's key for `button` (0 when the row has none).
uint32_t engb_key_row_bit(const EngbKeyRow& row, int32_t button);
