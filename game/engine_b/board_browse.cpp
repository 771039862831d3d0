// The board's browsing sub-screens: stepping through the active slots (1), the list that fills a
// slot (2), stepping through the listed pictures with their text pages (3) and list 0 (5); the
// list window, the entry note and the page that types itself out line by line.
#include "game/engine_b/board.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/p1_data.h"
#include "game/util/scaled_draw.h"

namespace {

// Runs the board's browsing sub-screens, one call per frame: each moves a cursor from the pad, may
// switch S.sub, then draws its window and hints. Button 7 leads from the slots to the pictures, or
// straight to list 0 when no picture is listed, then on to list 0 and back to the map view; button
// 5 opens the list for a slot. The cursors live in the saved screen record while the lists under
// them come from the last evaluation, so cursors are brought back into range before they index
// anything.
BBoardScreen& S = engb_board_screen;
BBoardMap& M = engb_board_map;
BBoardDerived& L = engb_board_lists;

constexpr uint32_t kEntrySize = 48, kNoteBytes = 63, kLineBytes = 254;

// Also true while a button repeats or is held, so cursor steps repeat; pressed() answers to the
// fresh press alone.
bool active(int32_t b) { return engb_board_input().state(b) != 0; }
bool pressed(int32_t b) { return engb_board_input().state(b) == 2; }

// Any direction input stops the camera's tweens and returns to the map view.
bool direction_escape() {
    // On true the caller must return at once, since S.sub already names the map view. A zoom under
    // way keeps its frames.
    const EngbBoardInput& in = engb_board_input();
    bool any = active(12) || active(14) || active(15) || active(13);
    for (int32_t axis = 0; axis < 4; axis++) any = any || engb_board_stick_value(in.stick(axis)) != 0;
    if (!any) return false;
    S.scroll_frames = S.cursor_frames = 0;
    S.sub = 0;
    return true;
}

// Made for single steps: with n = 5, -1 gives 4 and 5 gives 0. A cursor left beyond a shortened
// list also lands on 0.
int32_t wrap(int32_t v, int32_t n) { return v < 0 ? n - 1 : v >= n ? 0 : v; }

// The sub-screen's instruction on the bottom bar, its smaller letters 2 units higher than the key
// hints' so that both stand on one line.
void instruction(int32_t which) {
    const P1Data& d = p1_data();
    engb_board_label(8, 244, d.board_instructions[which], -2, d.board_text_colour);
}

void page_hints() {
    const char* page = p1_data().board_labels[8];
    engb_board_draw_top_hints(page, page);
}

// The list step and the cursor movement of sub-screens 2 and 5.
void list_move(int32_t c) {
    // After a move the next two calls only advance this step and ignore the pad, which sets the
    // pace of a held direction.
    if (S.list_step == 1) {
        S.list_step = 2;
        return;
    }
    if (S.list_step == 2) {
        S.list_step = 0;
        return;
    }
    const int32_t before = S.list_index;
    int32_t index = S.list_index, row = S.list_row;
    if (active(12)) index--, row--;
    if (active(14)) index++, row++;
    // Long lists wrap the index but hold the row within 0..4, so the list scrolls under a cursor
    // resting at the window's edge. Paging moves the index by 5 and leaves the row: with c = 12,
    // index 10 goes to 15 and wraps to 3.
    if (c > 5) {
        if (index < 0) index = c - 1;
        if (row < 0) row = 0;
        if (index >= c) index = 0;
        if (row >= 5) row = 4;
        if (active(3) || active(0)) {
            index += 5;
            while (index >= c) index -= c;
            if (index < 0) index = 0;
        }
        if (active(1) || active(2)) {
            index -= 5;
            while (index < 0) index += c;
            if (index >= c) index = c - 1;
        }
    } else {
        // Lists of up to five entries fit the window, so index and row stop at the ends and there
        // is no paging.
        index = index < 0 ? 0 : index > c - 1 ? c - 1 : index;
        row = row < 0 ? 0 : row > c - 1 ? c - 1 : row;
    }
    S.list_index = (int16_t)index, S.list_row = (int16_t)row;
    if (index != before) {
        engb_board_sound(10);
        S.list_step = 1;
    }
}

// An evaluation between two frames may shorten the shown list under the cursor.
void keep_index(int32_t c) {
    if (S.list_index >= c || S.list_index < 0) S.list_index = 0;
    if (S.list_row < 0 || S.list_row > 4 || (c > 0 && S.list_row >= c)) S.list_row = 0;
}

bool any_list_flag() {
    if (!M.header) return false;
    // Both ends are included. This decides whether a slot's list may be opened at all.
    const int32_t first = engb_board_u16(M.header + 4), last = engb_board_u16(M.header + 6);
    for (int32_t f = first; f <= last; f++)
        if (engb_test_flag(f)) return true;
    return false;
}

// A bit-inverted string up to its stored 0 byte, at most limit bytes and never past the file.
uint32_t read_inverted(const uint8_t* p, uint32_t limit, char* out) {
    // The buffer must hold limit + 1 bytes for the terminator. A stored 0xBE becomes 0x41, 'A';
    // the returned length leaves out the terminator.
    const uint8_t* end = M.data + M.size;
    uint32_t n = 0;
    while (n < limit && p + n < end && p[n]) {
        out[n] = (char)~p[n];
        n++;
    }
    out[n] = 0;
    return n;
}

}  // namespace

void engb_board_slot_browse(const int32_t* slots, int32_t n, const int32_t* objects, int32_t m) {
    if (direction_escape()) return;
    bool handled = false;
    if (n > 0) {
        const int32_t before = S.slot_cursor;
        int32_t cursor = S.slot_cursor;
        if (active(3) || active(0)) cursor++;
        if (active(1) || active(2)) cursor--;
        S.slot_cursor = (int16_t)wrap(cursor, n);
        // The camera follows only a real change, so a tween under way is not restarted every
        // frame.
        if (S.slot_cursor != before) engb_board_bring_slot(slots[S.slot_cursor]);
        if (active(5)) {
            if (any_list_flag()) {
                S.sub = 2;
                S.list_index = S.list_row = 0;
                engb_board_sound(1);
            } else {
                engb_board_sound(5);
            }
            // Keeps buttons 7 and 6 of the same frame from overriding the choice just made.
            handled = true;
        }
    }
    if (!handled) {
        if (pressed(7)) {
            if (m == 0) {
                S.sub = 5;
            } else {
                // The picture list may have shrunk since the cursor was last used, and it is about
                // to index it.
                if (S.object_cursor >= m) S.object_cursor = 0;
                S.sub = 3;
                engb_board_bring_object(objects[S.object_cursor], true);
            }
            // Makes the text page type itself out from its first line again.
            M.reveal_lines = 0;
            engb_board_sound(30);
        }
        if (pressed(6)) S.sub = 0;
    }
    const P1Data& d = p1_data();
    instruction(1);
    engb_board_key_hint(0, 329, 246, d.board_labels[2], d.board_text_colour);
    if (n > 1) engb_board_draw_top_hints(d.board_labels[6], d.board_labels[7]);
    engb_board_draw_switch_hint(d.board_labels[5]);
}

void engb_board_slot_choose(BBoardDerived* lists) {
    // The slot may have dropped out of the active list since the last frame. The count then stays
    // 0 and the code below goes back to sub-screen 1.
    const bool in_list = S.slot_cursor >= 0 && S.slot_cursor < lists->slot_count;
    const uint8_t* slot = in_list ? engb_board_slot(lists->slots[S.slot_cursor]) : nullptr;
    const int32_t d = slot ? slot[12] : -1;
    const int32_t c = d >= 0 && d < kBoardLists ? lists->counts[d] : 0;
    keep_index(c);
    if (c == 0) {
        engb_board_sound(5);
        S.sub = 1;
        S.list_step = 0;
        return;
    }
    list_move(c);
    if (active(5)) {
        // Runs after list_move, so it takes the entry the cursor has just reached. The choice is
        // stored under the slot's position in the map, not under its place among the active slots,
        // which changes with the flags.
        S.choices[lists->slots[S.slot_cursor]] = lists->ids[d][S.list_index];
        S.sub = 1;
        S.list_step = 0;
        engb_board_sound(1);
        return;
    }
    if (pressed(6)) {
        S.sub = 1;
        S.list_step = 0;
    }
    instruction(2);
    engb_board_draw_list(lists->ids[d], c, S.list_index, S.list_row, 0, 0);
    // ids and positions run in parallel: the id names the text in the list, the position finds the
    // entry's note in the list record.
    engb_board_draw_entry_note(engb_board_find_list(d), lists->positions[d][S.list_index]);
    if (c > 5) page_hints();
}

void engb_board_object_browse(const int32_t* objects, int32_t m) {
    if (direction_escape()) return;
    if (m > 0) {
        const int32_t before = S.object_cursor;
        int32_t cursor = S.object_cursor;
        if (active(1) || active(2)) cursor--;
        if (active(3) || active(0)) cursor++;
        S.object_cursor = (int16_t)wrap(cursor, m);
        if (S.object_cursor != before) {
            engb_board_bring_object(objects[S.object_cursor], true);
            M.reveal_lines = 0;
        }
        // Byte 27 of a picture's record is the key of the selector that picks its text page.
        engb_board_draw_selector_page(engb_board_find_selector(engb_board_object(objects[S.object_cursor])[27]));
    }
    if (pressed(7)) {
        S.sub = 5;
        M.reveal_lines = 0;
        engb_board_sound(30);
    } else if (pressed(6)) {
        S.sub = 0;
    }
    const P1Data& d = p1_data();
    instruction(3);
    if (m > 1) engb_board_draw_top_hints(d.board_labels[6], d.board_labels[7]);
    engb_board_draw_switch_hint(d.board_labels[5]);
}

void engb_board_list0_browse() {
    const int32_t c = L.counts[0];
    keep_index(c);
    if (c == 0) {
        engb_board_sound(5);
        S.sub = 0;
        S.list_step = 0;
        return;
    }
    list_move(c);
    if (pressed(7)) {
        S.sub = 0;
        engb_board_sound(30);
    } else if (pressed(6)) {
        S.sub = 0;
        S.list_step = 0;
    }
    instruction(4);
    // The two ones select the width already derived for list 0 and a window of six rows.
    engb_board_draw_list(L.ids[0], c, S.list_index, S.list_row, 1, 1);
    if (c > 5) page_hints();
    engb_board_draw_switch_hint(p1_data().board_labels[5]);
}

void engb_board_draw_list(const int32_t* ids, int32_t c, int32_t index, int32_t row, int32_t width_mode,
                          int32_t six_rows) {
    const int32_t rows = six_rows ? 6 : 5;
    if (c <= 0) return;
    const int32_t w = width_mode ? L.list0_width : engb_board_list_width(ids, c);
    // While the camera scrolls, the cursor's target decides the side, so the window does not jump
    // across midway.
    const int32_t reference = S.scroll_frames > 0 ? S.cursor_to_x : S.cursor_x;
    // On the right the box ends left of the mini-map (x 422), which it would cover.
    const int32_t left = reference <= 240 ? 406 - w : 28;
    const int32_t* colour = p1_data().board_text_colour;
    const int32_t shown = rows < c ? rows : c;
    const ScaledTraceBox window("board_list_window", left, 31, w + 12, 30 * shown + 8);
    engb_part_draw_rect(0, left, 31, 27990, w + 12, 30 * shown + 8, colour, 1);
    int32_t first = 0;
    if (rows < c) {
        engb_part_draw_marker_b(left + (w + 12) / 2, 33, 28000, 100, colour);
        engb_part_draw_marker_c(left + (w + 12) / 2, 38 + 30 * rows, 28000, 100, colour);
        // Recovers the entry on the top row. Index 1 on row 3 of 12 entries gives -2, so 10: the
        // window shows 10, 11, 0, 1, 2 and row 3 is entry 1 again.
        first = index - row;
        if (first < 0) first += c;
    }
    for (int32_t k = 0; k < shown; k++) {
        char text[128] = {};
        engb_part_copy_text_by_id(ids[(first + k) % c], text, sizeof text);
        const ScaledTraceBox entry("board_list_entry", left + 6, 37 + 30 * k, w, 30);
        engb_part_text_command_queue(left + 6, 37 + 30 * k, 28000, text, 0, 0);
    }
    // The entries' list holds entry 0 before anything is found: a text to read, not one to take.
    if (width_mode && ids[(first + row) % c] == 0) return;
    const ScaledTraceBox entry("board_list_entry", left + 6, 37 + 30 * row, w, 30);
    bscr_draw_handle_sprite_a(left + 6, 37 + 30 * row, 28000, 100, colour);
}

void engb_board_draw_entry_note(const uint8_t* list, int32_t p) {
    if (!list || p < 0 || p >= list[1]) return;
    char note[kNoteBytes + 1];
    // Entries start 4 bytes into the list record and the note 2 bytes into its entry. An empty
    // note returns before the panel is drawn.
    if (!read_inverted(list + 4 + kEntrySize * (uint32_t)p + 2, kNoteBytes, note)) return;
    const ScaledTraceBox box("board_note_panel", 12, 216, 456, 20);
    engb_part_draw_rect(0, 12, 216, 28000, 456, 20, p1_data().board_note_colour, 1);
    engb_part_text_command_queue(18, 216, 28000, note, 0, 0);
}

void engb_board_draw_selector_page(const uint8_t* selector) {
    if (const uint8_t* page = engb_board_selector_page(selector)) engb_board_draw_page(page);
}

void engb_board_draw_page(const uint8_t* page) {
    const int32_t lines = engb_board_u16(page + 2);
    // The panel's lower edge stays at 235 and it grows upward by 19 a line: three lines start at
    // 178. It has its full height from the first frame, while the lines appear one per call.
    const int32_t top = 235 - 19 * lines;
    const ScaledTraceBox box("board_page_panel", 12, top, 456, 19 * lines);
    engb_part_draw_rect(0, 12, top, 25200, 456, 19 * lines, p1_data().board_note_colour, 1);
    if (M.reveal_lines < lines && M.reveal_lines < 255) M.reveal_lines++;
    const int32_t shown = lines < M.reveal_lines ? lines : M.reveal_lines;
    const uint8_t* at = page + 4;
    for (int32_t k = 0; k < shown; k++) {
        char line[kLineBytes + 1];
        const uint32_t n = read_inverted(at, kLineBytes, line);
        // Steps over the stored 0 byte to the next line. A line that filled the limit had no such
        // byte read, so the next one starts right behind it.
        at += n < kLineBytes ? n + 1 : kLineBytes;
        engb_part_text_command_queue(15, top + 19 * k, 28000, line, 0, 0);
    }
}
