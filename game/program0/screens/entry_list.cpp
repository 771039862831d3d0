// The entry list's step machine, its cursor and ring scrolling, and the append and erase
// animations. The bank comes from saves: list positions outside the 99 rows are left out of the
// order, and a second entry on one position does not take the first one's place.
#include <cstring>

#include "game/program0/program0.h"
#include "game/pad/gutil_pad.h"
#include "game/program0/screens/entry_list.h"
#include "game/program0/screens/fade.h"
#include "game/util/banks.h"
#include "game/util/sound_table.h"

// Runs the entry list as a step machine, a step a frame: lay the rows out, take cursor input, ask
// for confirmation, show a notice, animate, finish. The bank's flags and positions are the source;
// each step rebuilds from them the order that maps a list position to an entry. Short lists stand
// still under a moving cursor, while six or more rows form a ring that scrolls. Results go to the
// caller through the pick. The append and erase animations keep their step and frame counts in
// this one global, so two lists cannot run them at the same time.
ScrListWords scr_list_words;

namespace {

uint8_t* B(GameDataBank* bank) { return bank->bytes; }
const uint8_t* B(const GameDataBank* bank) { return bank->bytes; }

bool pressed(int32_t button) { return gutil_pad_button_state_rep(button, 0) == 2; }

// The list's notices stand at depth 29000, over the veil that dims the page under them.
constexpr int32_t kNoticeVeilDepth = 28950;

// Brings negatives into range too: -1 with 6 gives 5. An empty list gives 0.
int32_t wrap(int32_t v, int32_t n) { return n > 0 ? ((v % n) + n) % n : 0; }

int32_t entry_at(const ScrEntryList* list, int32_t position) {
    return position >= 0 && position < kListEntries ? list->order[position] : 0;
}

// Position top goes to the first screen row and the rest follow around the ring: top 4 of 6 gives
// 4, 5, 0, 1, 2, 3.
void place_all(ScrEntryList* list, int32_t top, double frames) {
    for (int32_t k = 0; k < list->row_count; k++)
        scr_box_grow(&list->rows[wrap(top + k, list->row_count)], kListX, 12 + kListRowPitch * k, frames);
}

// An answered notice fades out with its veil as it came, a step a frame: true once gone.
bool notice_out(ScrEntryList* list, int32_t number) {
    // To be called only while message_out is above 0. The count is also the strength of the fade,
    // so a notice answered half faded in leaves from about there.
    const int32_t in = --list->message_out;
    if (in <= 0) return true;
    scr_notice_veil(kNoticeVeilDepth, 128 * in / kNoticeIn);
    scr_list_message_draw(list, number, in);
    return false;
}

}  // namespace

void scr_list_init(ScrEntryList* list) {
    list->state = 0;
    list->message_out = 0;
}
uint8_t scr_list_state(const ScrEntryList* list) { return list->state; }
void scr_list_set_state(ScrEntryList* list, uint8_t state) { list->state = state; }

// Entry 4 at position 0 makes order[0] 4. An entry whose position is beyond the rows gets no place
// but is still counted, and unfilled places read as entry 0.
void scr_list_build_order(ScrEntryList* list, const GameDataBank* bank) {
    memset(list->order, 0, sizeof list->order);
    list->used_count = 0;
    for (int i = 0; i < kListEntries; i++) {
        if (!(B(bank)[kBankFlags + i] & 1)) continue;
        const uint8_t p = B(bank)[kBankPositions + i];
        if (p < kListEntries) list->order[p] = (uint8_t)i;
        list->used_count++;
    }
}

int32_t scr_list_first_free(const ScrEntryList*, const GameDataBank* bank) {
    for (int i = 0; i < kListEntries; i++)
        if (!(B(bank)[kBankFlags + i] & 1)) return i;
    return 0;
}

bool scr_list_row_used(const ScrEntryList* list, const GameDataBank* bank, int32_t position) {
    return position >= 0 && position < list->used_count && position < kListEntries &&
           (B(bank)[kBankFlags + list->order[position]] & 1);
}

// The spare row for a new entry, and a position out of range, resolve to entry 0 and give its
// title, so scr_list_row_used has to be asked first.
const char* scr_list_row_title(const ScrEntryList* list, const GameDataBank* bank, int32_t position) {
    return (const char*)B(bank) + kBankTitles + kBankTitleSize * entry_at(list, position);
}
const char* scr_list_row_label(const ScrEntryList* list, const GameDataBank* bank, int32_t position) {
    return (const char*)B(bank) + kBankLabels + kBankLabelSize * entry_at(list, position);
}
const uint8_t* scr_list_row_note(const ScrEntryList* list, const GameDataBank* bank, int32_t position) {
    return B(bank) + kBankNotes + kBankNoteSize * entry_at(list, position);
}
int32_t scr_list_note_size(const ScrEntryList*, const GameDataBank*, int32_t) { return kBankNoteSize; }

void scr_list_open(ScrEntryList* list, GameDataBank* bank) {
    scr_list_build_order(list, bank);
    list->row_count = list->used_count;
    list->selection = B(bank)[kBankPosA];
    list->cursor_row = 0;
}

void scr_list_pick_current(ScrEntryList* list, GameDataBank* bank, ScrListPick* pick) {
    pick->position = list->selection;
    pick->chosen = 1;
    pick->entry = scr_list_row_used(list, bank, list->selection) ? list->order[list->selection]
                                                                 : scr_list_first_free(list, bank);
}

void scr_list_step(ScrEntryList* list, int32_t mode, GameDataBank* bank, ScrListPick* pick) {
    // Rebuilt on each call, because the erase animation changes flags and positions in the bank
    // without correcting the order itself.
    scr_list_build_order(list, bank);
    switch (list->state) {
    case 0: {
        list->selection = B(bank)[kBankPosB];
        list->cursor_row = 0;
        list->row_count = list->used_count;
        if ((mode == 1 || mode == 3) && list->row_count == 0) {
            list->state = 8;
            return;
        }
        // Mode 2 shows one free row after the entries: 3 used give 4 rows. At 99 used there is no
        // room for it.
        if (mode == 2 && list->row_count <= 98) list->row_count++;
        // A remembered position beyond the rows (a save's) starts at the top.
        if (list->selection >= list->row_count) list->selection = 0;
        // Up to five rows stand at their own positions and the cursor goes to the selection.
        // Longer lists are turned until the selection is on top, with the cursor at row 0.
        if (list->row_count < 6) {
            for (int32_t p = 0; p < list->row_count; p++) scr_box_grow(&list->rows[p], kListX, 12 + kListRowPitch * p, 1);
            list->cursor_row = list->selection;
        } else {
            place_all(list, list->selection, 1);
        }
        scr_box_grow(&list->fillers[0], kListX, -24, 1);
        scr_box_grow(&list->fillers[1], kListX, 192, 1);
        list->state = 1;
        return;
    }
    case 1:
        if (!list->rows[0].settled) return;
        // On the frame a scroll lands the step returns false, so a direction still held can start
        // the next one at once.
        if (!scr_list_scroll_step(list)) scr_list_cursor_input(list);
        if (list->scroll_speed != 0) return;
        if (pressed(5)) {
            scr_list_play_se(1);
            const int32_t n = mode == 3 ? 49 : mode == 2 ? (scr_list_row_used(list, bank, list->selection) ? 16 : 15) : 26;
            scr_list_message_build(list, n);
            pick->position = list->selection;
            list->state = 2;
        } else if (pressed(6)) {
            scr_list_play_se(4);
            list->state = 9;
        }
        return;
    case 2: {
        const int32_t answer = scr_list_confirm(240, 121, list->message.prompt, nullptr);
        if (answer == 2) {
            list->state = 1;
        } else if (answer == 1) {
            const bool used = scr_list_row_used(list, bank, list->selection);
            pick->position = list->selection;
            pick->chosen = 1;
            pick->entry = used ? list->order[list->selection] : scr_list_first_free(list, bank);
            if (used) {
                if (mode == 3) list->state = 5;
                else if (mode == 1) list->state = 0;
                else if (mode == 2) list->state = 4;
            } else if (mode == 2) {
                // The free row becomes the new entry's, so another free one is added: 3 used and 1
                // free are 4 rows, then 5. The count stops at 99.
                if (list->row_count <= 98) list->row_count++;
                list->state = 3;
            }
        }
        return;
    }
    case 3:
    case 4:
        // The notice of the save written fades in with its veil, as the notice of no save, and
        // out with it once answered.
        if (list->message_out > 0) {
            // State 3 comes from a free row and goes on to the append animation; state 4 comes
            // from a row already in use and needs none.
            if (notice_out(list, 24)) list->state = list->state == 3 ? 6 : 1;
            return;
        }
        scr_notice_veil(kNoticeVeilDepth, 128 * (list->message_wait + 1) / kNoticeIn);
        scr_list_message_draw(list, 24, list->message_wait + 1);
        if (list->message_wait + 1 < kNoticeIn) list->message_wait++;
        if (pressed(5) || pressed(6)) {
            scr_list_play_se(1);
            // Takes over the step the fade in had reached, so an early answer does not jump to
            // full strength.
            list->message_out = (uint8_t)(list->message_wait + 1);
            list->message_wait = 0;
        }
        return;
    case 5:
        if (scr_list_erase_anim(list, bank)) list->state = list->row_count == 0 ? 8 : 1;
        return;
    case 6:
        if (scr_list_append_anim(list)) list->state = 1;
        return;
    case 8: {
        if (list->message_out > 0) {
            if (notice_out(list, 33)) list->state = 9;
            return;
        }
        const int32_t in = list->message_wait + 1 < kNoticeIn ? list->message_wait + 1 : kNoticeIn;
        scr_notice_veil(kNoticeVeilDepth, 128 * in / kNoticeIn);
        scr_list_message_draw(list, 33, in);
        // Sixteen calls pass without reading buttons, message_wait going from 0 to 16; the
        // seventeenth is the first that can be answered.
        if (list->message_wait < 16) {
            list->message_wait++;
            return;
        }
        if (pressed(5) || pressed(6)) {
            scr_list_play_se(4);
            list->message_out = kNoticeIn;
            list->message_wait = 0;
        }
        return;
    }
    case 9:
        list->state = 0;
        pick->finished = 1;
        return;
    default: return;
    }
}

// ---------------------------------------------------------------------------------------------
// Cursor, scrolling and the row animations

bool scr_list_wait(ScrEntryList* list, int32_t frames) {
    // True on the call numbered frames: with 15, fourteen calls give false first. Both animations
    // share this counter, which starts again from 0 after each wait.
    if (++list->wait >= frames) {
        list->wait = 0;
        return true;
    }
    return false;
}

void scr_list_scroll_start(ScrEntryList* list, int8_t speed) {
    if (list->scroll_speed == 0) list->scroll_speed = speed;
}

bool scr_list_scroll_step(ScrEntryList* list) {
    if (list->scroll_speed == 0) return false;
    for (int32_t p = 0; p < list->row_count && p < kListEntries; p++) scr_box_move_y(&list->rows[p], list->scroll_speed);
    list->scrolled += list->scroll_speed;
    // Ends when the distance is a multiple of the row pitch, so the speed has to divide the pitch;
    // otherwise the rows would run past their places.
    if (list->scrolled % kListRowPitch != 0) return true;
    list->scroll_speed = 0;
    list->scrolled = 0;
    return false;
}

void scr_list_place_row(ScrEntryList* list, int32_t from, int32_t to, int32_t kind) {
    if (from < 0 || from >= kListEntries || to < 0 || to >= kListEntries) return;
    const int32_t y = list->rows[from].y;
    if (kind == 0) list->rows[to].y = y - kListRowPitch;
    else if (kind == 1) list->rows[to].y = y + kListRowPitch;
    else if (kind == 2) list->rows[to].y = y;
}

void scr_list_play_se(int32_t id) { gutil_snd_se_play(gutil_snd_active_group(), (int16_t)id, 128, 128, 0); }

void scr_list_cursor_input(ScrEntryList* list) {
    const int32_t up = gutil_pad_button_state_rep(12, 0), down = gutil_pad_button_state_rep(14, 0);
    const int32_t n = list->row_count;
    if (up) {
        // Below the top row only the cursor moves. In a ring the selection can pass from position
        // 0 to n - 1 while the cursor is still on its way up.
        if (list->cursor_row > 0) {
            list->cursor_row--;
            if (--list->selection < 0) list->selection = n - 1;
            scr_list_play_se(10);
        } else if (!(up == 1 && list->selection == 0) && n >= 6) {
            // The row coming in may stand anywhere in the ring, so it is set right above the old
            // one before the scroll begins. A button state of 1 does not go round from position 0,
            // and lists under 6 rows do not scroll.
            const int32_t old = list->selection;
            list->selection = list->selection - 1 < 0 ? n - 1 : list->selection - 1;
            scr_list_place_row(list, old, list->selection, 0);
            scr_list_scroll_start(list, kListScrollSpeed);
            scr_list_play_se(10);
        }
    } else if (down) {
        if (list->cursor_row <= 3) {
            if (list->cursor_row >= n - 1) return;
            list->cursor_row++;
            if (++list->selection >= n) list->selection = 0;
            scr_list_play_se(10);
        } else if (!(down == 1 && list->selection == n - 1) && n >= 6) {
            const int32_t old = list->selection;
            list->selection = list->selection + 1 >= n ? 0 : list->selection + 1;
            scr_list_place_row(list, old, list->selection, 1);
            scr_list_scroll_start(list, -kListScrollSpeed);
            scr_list_play_se(10);
        }
    }
}

// The new last row starts on the y of the row before it; the animation then moves it to its own
// place.
int32_t scr_list_append_box(ScrEntryList* list, double frames) {
    if (list->row_count >= 2)
        scr_box_grow(&list->rows[list->row_count - 1], kListX, list->rows[list->row_count - 2].y, frames);
    return 1;
}

bool scr_list_append_anim(ScrEntryList* list) {
    ScrListWords& w = scr_list_words;
    if (list->used_count >= kListEntries) return true;
    const int32_t n = list->row_count;
    switch (w.append_step) {
    case 0:
        scr_list_append_box(list, 1);
        w.append_step = 1;
        return false;
    case 1: {
        const int32_t below = (n - 1 < 5 ? n - 1 : 5) - list->cursor_row;
        // Counting from the new row n - 1, this moves the rows under the cursor: n = 10 with the
        // cursor at 0 moves 9, 0, 1, 2, 3. It relies on the selection being n - 2, the row just
        // filled.
        for (int32_t k = 0; k < below; k++) scr_box_move_y(&list->rows[wrap(k - 1, n)], kListScrollSpeed);
        if (++w.append_frames == 4) {
            const int32_t top = list->selection - list->cursor_row;
            // The row just written stands as it is (grown again from nothing, it would vanish for a
            // moment and the save would seem lost).
            for (int32_t k = 5; k < n; k++) scr_box_grow(&list->rows[wrap(top + k, n)], kListX, 12 + kListRowPitch * k, 1);
            w.append_frames = 0;
            w.append_step = 2;
        }
        return false;
    }
    case 2:
        if (!scr_list_wait(list, 15)) return false;
        w.append_step = 0;
        return true;
    default: w.append_step = 0; return false;
    }
}

// The position has to be a row in use, as others resolve to entry 0. Only the flag is cleared, the
// texts stay, and later entries close the gap: erasing 1 of 0..3 turns 2 and 3 into 1 and 2.
void scr_list_erase_entry(ScrEntryList* list, GameDataBank* bank, int32_t position) {
    const int32_t e = entry_at(list, position);
    B(bank)[kBankFlags + e] = 0;
    for (int i = 0; i < kListEntries; i++)
        if ((B(bank)[kBankFlags + i] & 1) && B(bank)[kBankPositions + i] > position) B(bank)[kBankPositions + i]--;
}

bool scr_list_erase_anim(ScrEntryList* list, GameDataBank* bank) {
    ScrListWords& w = scr_list_words;
    switch (w.erase_step) {
    case 0:
        scr_box_shrink(&list->rows[list->selection], 15);
        w.erase_step = 1;
        return false;
    case 1:
        if (scr_list_wait(list, 15)) w.erase_step = 2;
        return false;
    case 2: {
        const int32_t n = list->row_count < 6 ? list->row_count : 6;
        // Up to six rows count, the sixth being the one that comes in from below: 8 rows with the
        // cursor at 2 move the next three.
        for (int32_t k = 1; k <= n - list->cursor_row - 1; k++)
            scr_box_move_y(&list->rows[wrap(list->selection + k, list->row_count)], -kListScrollSpeed);
        if (w.erase_frames == 3) {
            w.erase_frames = 0;
            w.erase_step = 3;
        } else {
            w.erase_frames++;
        }
        return false;
    }
    case 3:
        // The bank changes only after the rows have closed up; until then each rebuilt order still
        // holds the entry being erased.
        scr_list_erase_entry(list, bank, list->selection);
        list->row_count--;
        if (list->row_count <= 0) {
            list->row_count = 0;
            w.erase_step = 0;
            return true;
        }
        if (list->cursor_row >= list->row_count) list->cursor_row--;
        if (list->selection >= list->row_count) list->selection %= list->row_count;
        place_all(list, list->selection - list->cursor_row, 1);
        // Five rows no longer scroll and need position p on screen row p. If the ring was turned,
        // all five shrink here and grow back in that order in the next steps.
        if (list->row_count == 5 && list->selection != list->cursor_row) {
            for (int p = 0; p < 5; p++) scr_box_shrink(&list->rows[p], 15);
            w.erase_step = 4;
            return false;
        }
        w.erase_step = 0;
        return true;
    case 4:
        if (scr_list_wait(list, 15)) {
            // Remembered position B of a save may lie past the rows left.
            const int32_t b = B(bank)[kBankPosB];
            list->cursor_row = list->selection = b < list->row_count ? b : 0;
            for (int p = 0; p < 5; p++) scr_box_grow(&list->rows[p], kListX, 12 + kListRowPitch * p, 15);
            w.erase_step = 5;
        }
        return false;
    case 5:
        if (!scr_list_wait(list, 15)) return false;
        w.erase_step = 0;
        return true;
    default: w.erase_step = 0; return false;
    }
}
