/*
 * Keeps a record bank's scrolling list: which record stands at which display position, where the
 * cursor is, and how the rows move. The bank stores a position for each record, and the rebuild
 * turns that round into entries, through which picks, texts and removal find their record.
 * Scrolling, adding, deleting and the popup run in small steps: call them again each frame until
 * their result says they are over. The step counters are shared by all lists, and the waits use
 * the list's own tick. The bank's order and the list's entries are separate copies, so rebuild
 * after the bank changes.
 */
#include "game/engine_b/engb_list.h"

#include <cstring>

#include "game/engine_b/script/script.h"
#include "game/util/task_slots.h"
#include "game/pad/gutil_pad.h"
#include "game/util/sound_table.h"

// These live outside the list and engb_list_reset leaves them alone; a step goes back to 0 when
// its function runs to its end.
int32_t engb_popup_step, engb_add_step, engb_add_frames, engb_delete_step, engb_delete_frames;

namespace {

// Four frames of 9 pixels make the 36 of one row. Change either number or the row pitch only
// together, or rows stop between places.
constexpr int32_t kButtonUp = 12, kButtonDown = 14, kSeMove = 10, kSlideFrames = 4, kSlide = 9, kWait = 15;

const EngbListInput kGameInput = {
    [](int32_t button) { return gutil_pad_button_state_rep(button, 0); },
    [](int32_t id) { gutil_snd_se_play(gutil_snd_active_group(), (int16_t)id, 128, 128, 0); },
};
const EngbListInput* g_input = &kGameInput;

// Corrects a single step past either end: of 8 entries, -1 becomes 7 and 8 becomes 0.
int32_t wrap(int32_t v, int32_t count) { return v < 0 ? count - 1 : v >= count ? 0 : v; }

// The record shown at a display position.
int32_t record_at(const BRecordList* l, int32_t position) { return l->entries[position]; }

// Every row at 36-pixel spacing, the cursor's row at its place in the window.
void lay_out(BRecordList* l, int32_t first, int32_t end, double duration) {
    // The entry at the window's first row: with entry 7 selected on cursor row 2 it is 5, so row 5
    // goes to y 12 and row 7 to y 84. Rows before it land above the window.
    const int32_t top = l->selected - l->cursor_row;
    for (int32_t i = first; i < end && i < kEngbSlots; i++)
        engb_part_list_row_init(&l->rows[i], kListRowX, kListRowTop + kListRowPitch * (i - top), duration);
}

// Rows first..end of the window (below the cursor's) slid by delta.
void slide(BRecordList* l, int32_t delta) {
    // With entry 7 selected on cursor row 2 the end is 10, so rows 8 and 9 move and the selected
    // one stays.
    const int32_t end = l->selected + (kListVisible - l->cursor_row);
    for (int32_t i = l->selected + 1; i < end && i < kEngbSlots; i++) engb_part_list_row_scroll(&l->rows[i], delta);
}

}  // namespace

void engb_list_input_set(const EngbListInput* input) { g_input = input ? input : &kGameInput; }

void engb_list_reset(BRecordList* l) {
    l->state = 0;
    engb_list_writing = {};
}
void engb_list_set_state(BRecordList* l, uint8_t state) { l->state = state; }
uint8_t engb_list_state(const BRecordList* l) { return l->state; }

// Counts calls and starts again at the limit: with 15, fourteen calls return false and the
// fifteenth true. One counter serves every wait of the list, so two waits must not overlap.
bool engb_list_tick(BRecordList* l, int32_t limit) {
    if (++l->tick < limit) return false;
    l->tick = 0;
    return true;
}

void engb_list_set_scroll(BRecordList* l, int8_t step) {
    // A scroll under way keeps its step, so it cannot turn round between two rows.
    if (l->scroll_step == 0) l->scroll_step = step;
}

bool engb_list_scroll_step(BRecordList* l) {
    if (l->scroll_step == 0) return false;
    for (BListRow& r : l->rows) engb_part_list_row_scroll(&r, l->scroll_step);
    l->scroll_done += l->scroll_step;
    // The scroll ends on a whole row: steps of 9 return true at 9, 18 and 27 and false at 36. The
    // sign does not matter, as -36 leaves no remainder either.
    if (l->scroll_done % kListRowPitch != 0) return true;
    l->scroll_step = l->scroll_done = 0;
    return false;
}

// Moves one row next to another whatever their indices, which lets the last entry come in above
// the first when the list wraps.
void engb_list_place_row(BRecordList* l, int32_t from, int32_t to, int32_t where) {
    const int32_t y = l->rows[from].y;
    l->rows[to].y = where == kPlaceAbove ? y - kListRowPitch : where == kPlaceBelow ? y + kListRowPitch : y;
}

void engb_list_play_se(int32_t id) { g_input->sound(id); }
int32_t engb_list_button(int32_t button) { return g_input->button(button); }

// Moves the cursor inside the window, or at its edge keeps the cursor row and scrolls the list
// under it. The selection changes at once while the rows follow over four frames, so call it only
// when no scroll is running. Up wins if both buttons are down.
void engb_list_cursor_input(BRecordList* l) {
    const int32_t up = g_input->button(kButtonUp), down = g_input->button(kButtonDown);
    if (up) {
        if (l->cursor_row > 0) {
            l->cursor_row--;
            // The selection can wrap inside the window too: after scrolling up from entry 0 of 8,
            // entry 7 stands on the first row with entry 0 below it.
            l->selected = wrap(l->selected - 1, l->count);
        } else {
            // A held button stops at the first entry and only a fresh press wraps to the last.
            // Five entries or fewer fit the window and do not scroll.
            if ((up == 1 && l->selected == 0) || l->count < 6) return;
            const int32_t old = l->selected;
            l->selected = wrap(l->selected - 1, l->count);
            // From y 12 the new row is put at -24, and the scroll's 36 pixels bring it to 12.
            engb_list_place_row(l, old, l->selected, kPlaceAbove);
            engb_list_set_scroll(l, kSlide);
        }
        engb_list_play_se(kSeMove);
    } else if (down) {
        if (l->cursor_row > 3) {
            if (down == 1 && l->selected == l->count - 1) return;
            if (l->count >= 6) {
                const int32_t old = l->selected;
                l->selected = wrap(l->selected + 1, l->count);
                engb_list_place_row(l, old, l->selected, kPlaceBelow);
                engb_list_set_scroll(l, -kSlide);
            }
        } else {
            if (l->cursor_row >= l->count - 1) return;
            l->cursor_row++;
            l->selected = wrap(l->selected + 1, l->count);
        }
        engb_list_play_se(kSeMove);
    }
}

void engb_list_rebuild(BRecordList* l, const BSlotDirectory* b) {
    // Once the written record is used the rebuilt list shows it in its row.
    const int32_t w = engb_list_writing.record;
    if (w < 0 || w >= kEngbSlots || (b->used[w] & 1)) engb_list_writing = {};
    memset(l->entries, 0, sizeof l->entries);
    l->entry_count = 0;
    for (int32_t r = 0; r < kEngbSlots; r++) {
        // The bank gives each record its position and the list needs the reverse: order[4] = 0
        // becomes entries[0] = 4. A position no record claims stays at record 0.
        if (!(b->used[r] & 1)) continue;
        // A damaged order past the list's end places nothing but still counts.
        if (b->order[r] < kEngbSlots) l->entries[b->order[r]] = (uint8_t)r;
        l->entry_count++;
    }
}

void engb_list_open(BRecordList* l, const BSlotDirectory* b, const uint8_t* start_position) {
    engb_list_rebuild(l, b);
    l->count = l->entry_count;
    // The start position comes with the saved bank: one past the entries starts at the first.
    l->selected = *start_position < l->count ? *start_position : 0;
    // The start entry stands on the window's first row, whatever its position.
    l->cursor_row = 0;
}

EngbListWriting engb_list_writing;

bool engb_list_entry_used(const BRecordList* l, const BSlotDirectory* b, int32_t position) {
    // The range is tested first, as the position indexes entries.
    return position >= 0 && position < l->entry_count && (b->used[record_at(l, position)] & 1);
}

int32_t engb_bank_first_free(const BSlotDirectory* b) {
    for (int32_t r = 0; r < kEngbSlots; r++)
        if (!(b->used[r] & 1)) return r;
    // A full bank gives 0 as well, so the result alone does not tell whether record 0 is free.
    return 0;
}

void engb_list_pick(const BRecordList* l, const BSlotDirectory* b, BListPick* out) {
    out->position = l->selected;
    out->flag = 1;
    // A selection without a used entry, such as the empty row past the last, picks the record a
    // new save would take.
    out->record = engb_list_entry_used(l, b, l->selected) ? record_at(l, l->selected) : engb_bank_first_free(b);
}

char* engb_bank_title(const BRecordList* l, BSlotDirectory* b, int32_t position) {
    // Points into the bank itself, so writing through it changes the record. The position is not
    // checked here.
    return b->title[record_at(l, position)];
}
char* engb_bank_text_b(const BRecordList* l, BSlotDirectory* b, int32_t position) {
    return b->text_b[record_at(l, position)];
}
char* engb_bank_text_c(const BRecordList* l, BSlotDirectory* b, int32_t position) {
    return b->text_c[record_at(l, position)];
}
int32_t engb_bank_text_c_size() { return (int32_t)sizeof BSlotDirectory::text_c[0]; }

void engb_bank_remove(const BRecordList* l, BSlotDirectory* b, int32_t position) {
    // Only bit 0 marks a record as used; the other bits stay.
    b->used[record_at(l, position)] &= (uint8_t)~1u;
    // Closes the gap in the order: removing position 1 of 0 to 3 turns 2 and 3 into 1 and 2. The
    // list's entries keep the old positions until the next rebuild.
    for (int32_t r = 0; r < kEngbSlots; r++)
        if ((b->used[r] & 1) && b->order[r] > position) b->order[r]--;
}

// The new last row (the entry the count has just grown by) starts on the row before it.
bool engb_list_add_row(BRecordList* l, int32_t value) {
    const int32_t n = l->count - 1;
    if (n < 0 || n >= kEngbSlots) return true;
    const int32_t y = n > 0 ? l->rows[n - 1].y : kListRowTop;
    engb_part_list_row_init(&l->rows[n], kListRowX, y, value);
    return true;
}

bool engb_list_add_step(BRecordList* l) {
    // With every record used there is no row to add, and the step reports itself done at once.
    if (l->entry_count >= kEngbSlots) return true;
    switch (engb_add_step) {
    case 0:
        // The new row stays closed while the rows below the cursor slide down to make its room:
        // drawn at once it would stand over the row just saved and slide out from under it.
        engb_list_add_row(l, 0);
        engb_add_step = 1;
        return false;
    case 1:
        slide(l, kSlide);
        if (++engb_add_frames < kSlideFrames) return false;
        engb_add_frames = 0;
        // The slide moved only rows inside the window; those beyond it are set to their places
        // here.
        lay_out(l, l->selected + (kListVisible - l->cursor_row), l->count, 1.0);
        if (const int32_t last = l->count - 1; last >= 0 && last < kEngbSlots)
            engb_part_list_row_init(&l->rows[last], kListRowX, l->rows[last].y, 15.0);
        engb_add_step = 2;
        return false;
    default:
        // From a tick of 0 the whole animation takes 20 calls: one to add the row, four to slide
        // and fifteen to wait.
        if (!engb_list_tick(l, kWait)) return false;
        engb_add_step = 0;
        return true;
    }
}

bool engb_list_delete_step(BRecordList* l, BSlotDirectory* b) {
    const auto finish = [] {
        engb_delete_step = 0;
        return true;
    };
    switch (engb_delete_step) {
    case 0:
        engb_part_row_close(&l->rows[l->selected], 15.0);
        engb_delete_step = 1;
        return false;
    case 1:
        if (engb_list_tick(l, kWait)) engb_delete_step = 2;
        return false;
    case 2:
        slide(l, -kSlide);
        if (++engb_delete_frames < kSlideFrames) return false;
        engb_delete_frames = 0;
        engb_delete_step = 3;
        return false;
    case 3:
        // The record leaves the bank only after its row has closed and the others have moved up.
        // The removal looks it up by the selected position, so it must come before the selection
        // is changed.
        engb_bank_remove(l, b, l->selected);
        // An empty list ends here, ahead of the remainder below, which would divide by zero.
        if (--l->count <= 0) return finish();
        if (l->cursor_row >= l->count) l->cursor_row--;
        // Deleting the last entry moves the selection to the first: of 6 entries, position 5
        // becomes 5 % 5 = 0.
        if (l->selected >= l->count) l->selected %= l->count;
        lay_out(l, 0, l->count, 1.0);
        // Five entries fill the window exactly only if the selected one stands on the row of its
        // own number; otherwise the rows are set out afresh from the top.
        if (l->count == kListVisible && l->selected != l->cursor_row) {
            for (int i = 0; i < kListVisible; i++) engb_part_list_row_init(&l->rows[i], kListRowX, l->rows[i].y, 15.0);
            engb_delete_step = 4;
            return false;
        }
        return finish();
    case 4:
        if (!engb_list_tick(l, kWait)) return false;
        // The selection goes to the bank's start position, not back to where it was. With five
        // entries any valid position is also a cursor row.
        l->cursor_row = l->selected = b->start_position < l->count ? b->start_position : 0;
        for (int i = 0; i < kListVisible; i++)
            engb_part_list_row_init(&l->rows[i], kListRowX, kListRowTop + kListRowPitch * i, 15.0);
        engb_delete_step = 5;
        return false;
    default:
        if (!engb_list_tick(l, kWait)) return false;
        return finish();
    }
}

// The answer comes once the question has faded out (the popup reads answered only then), so that
// what follows does not come under it.
int32_t engb_list_confirm_popup(int32_t x, int32_t y, const char* first, const char* second) {
    if (engb_popup_step == 0) {
        // If the popup does not open, the step stays at 0 and the next call tries again.
        if (!bscr_popup_open(x, y, 29000, first, second)) return 0;
        engb_popup_step = 1;
        return 0;
    }
    if (!bscr_popup_state()) return 0;
    // The result is read before the popup is closed.
    const int32_t answer = bscr_popup_result() ? 1 : 2;
    bscr_popup_close();
    engb_popup_step = 0;
    return answer;
}

void engb_text_fullwidth_number(char* out, uint32_t value, int32_t min_digits) {
    char digits[10];
    int n = 0;
    // Digits come out lowest first, and the loop runs at least once so that 0 still gives a digit.
    // Ten places hold the largest 32-bit value.
    do {
        digits[n++] = (char)(value % 10);
        value /= 10;
    } while (value);
    // Each digit is 82 followed by 4F plus its value, in hex: 7 with a minimum of 2 gives 82 4F 82
    // 56 and the closing zero.
    for (int k = 0; k < min_digits - n; k++) {
        *out++ = (char)0x82;
        *out++ = (char)0x4F;
    }
    while (n > 0) {
        *out++ = (char)0x82;
        *out++ = (char)(0x4F + digits[--n]);
    }
    *out = 0;
}
