// The save-slot list's step (open, choose, ask, report saved, remove and insert rows, close) and
// its drawing, over the record list of the slot directory; the load (4), save (5) and delete (6)
// screens call both every frame.
#include "game/engine_b/engb_list.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/key_rows.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/parts/list_row.h"
#include "game/util/scaled_draw.h"

namespace {

constexpr int32_t kConfirm = 5, kCancel = 6, kSeDecide = 1, kSeCancel = 4;
// The cursor's point stands in the gap between the side panel's frame and the rows' (its right
// edge at 164 would put the point over the row frame's left line at 158).
constexpr int32_t kQuestionX = 240, kQuestionY = 121, kCursorX = 157, kCursorDy = 8, kCursorZ = 28000;
constexpr int32_t kSpareAbove = -24, kSpareBelow = 192;
// The story's commands that open the load, save and delete lists.
constexpr int32_t kCommandSave = 0, kCommandLoad = 1, kCommandDelete = 2;
// The list's heading, its name, under the side panel.
constexpr int32_t kHeadingX = 16, kHeadingY = 200, kHeadingZ = 28000;
constexpr int32_t kWhite[4] = {255, 255, 255, 255};
enum : uint8_t { kOpen, kChoose, kAsk, kSavedNew, kSavedOld, kRemoving, kInserting, kClose = 8, kClosed = 9, kLoading = 10 };

bool pressed(int32_t button) { return engb_list_button(button) == 2; }

int32_t question(int32_t mode, bool used) {
    if (mode == 6) return 49;
    if (mode == 5) return used ? 16 : 15;
    return 26;
}

void place(BRecordList* l, int32_t entry, int32_t i) {
    engb_part_list_row_init(&l->rows[entry], kListRowX, kListRowTop + kListRowPitch * i, 1.0);
}

void open(BRecordList* l, int32_t mode, const BSlotDirectory* d) {
    l->caller_mode = mode;
    l->count = l->entry_count;
    l->cursor_row = 0;
    if ((mode == 4 || mode == 6) && l->count == 0) {
        l->state = kClose;
        return;
    }
    if (mode == 5 && l->count <= kEngbSlots - 1) l->count++;
    // The start position comes from a saved directory.
    l->selected = d->start_position < l->count ? d->start_position : 0;
    if (l->count < 6) {
        for (int32_t i = 0; i < l->count; i++) place(l, i, i);
        l->cursor_row = l->selected;
    } else {
        for (int32_t i = 0; i < l->count; i++) place(l, (i + l->selected) % l->count, i);
    }
    engb_part_list_row_init(&l->up_arrow, kListRowX, kSpareAbove, 1.0);
    engb_part_list_row_init(&l->down_arrow, kListRowX, kSpareBelow, 1.0);
    l->state = kChoose;
}

// What the list's confirm does, by its mode: the word of the story's command that opens it.
const char* act_word(int32_t mode) {
    const int32_t command = mode == 4 ? kCommandLoad : mode == 6 ? kCommandDelete : kCommandSave;
    return engb_key_rows().story_slot_words[command];
}

// The list's keys as engb_list_cursor_input and choose read them: up while the cursor can rise or
// the list scroll, down while it can go lower or the list scroll; confirm says what it does.
// colour: the row's own, or grey while the rows move.
void draw_keys(const BRecordList* l, const int32_t* colour = engb_key_rows().colour) {
    EngbKeyRow row = engb_key_rows().save_list;
    for (int32_t k = 0; k < row.count && k < kEngbKeyRowKeys; k++)
        if (row.keys[k].button == kConfirm) row.keys[k].word = act_word(l->caller_mode);
    uint32_t shown = engb_key_row_bit(row, kConfirm) | engb_key_row_bit(row, kCancel);
    const bool scrolls = l->count >= 6;
    if (l->cursor_row > 0 || scrolls) shown |= engb_key_row_bit(row, 12);
    if ((l->cursor_row > 3 && scrolls) || (l->cursor_row <= 3 && l->cursor_row < l->count - 1))
        shown |= engb_key_row_bit(row, 14);
    engb_part_draw_key_row_tinted(row, shown, 472, 254, 28300, true, colour);
}

void choose(BRecordList* l, const BSlotDirectory* d, BListPick* result) {
    if (!l->rows[0].settled || engb_list_scroll_step(l)) return;
    engb_list_cursor_input(l);
    // The keys stand while the list chooses, as its cursor does, to the frame its question comes
    // on; a cancel leaves them standing while the list fades out.
    draw_keys(l);
    if (pressed(kConfirm)) {
        engb_list_play_se(kSeDecide);
        engb_list_message_compose(l, question(l->caller_mode, engb_list_entry_used(l, d, l->selected)));
        result->position = l->selected;
        l->state = kAsk;
    } else if (pressed(kCancel)) {
        // The caller learns of the cancel here; the list then waits in its closed state.
        engb_list_play_se(kSeCancel);
        result->closed = 1;
        l->state = kClosed;
    }
}

// The list's keys under its question and notice, which take them: grey and faint, going so as
// the question grows (growing) or standing so.
void faint_keys(const BRecordList* l, bool growing) {
    const int32_t* k = engb_key_rows().colour;
    const int32_t colour[4] = {kEngbGrey[0], kEngbGrey[1], kEngbGrey[2],
                               growing ? bscr_popup_keys_light(k[3]) : k[3] / 2};
    draw_keys(l, colour);
}

void ask(BRecordList* l, const BSlotDirectory* d, BListPick* result) {
    const char* text = l->message_text[0] ? l->message_text[0] : "";
    const int32_t answer = engb_list_confirm_popup(kQuestionX, kQuestionY, text, "");
    faint_keys(l, answer == 0);
    if (answer == 0) return;
    if (answer == 2) {
        l->state = kChoose;
        return;
    }
    const bool used = engb_list_entry_used(l, d, l->selected);
    result->position = l->selected;
    result->flag = 1;
    result->record = used ? l->entries[l->selected] : engb_bank_first_free(d);
    if (used) {
        // A load leaves the list standing, its cursor on the row loaded, while it fades out.
        l->state = l->caller_mode == 6 ? kRemoving : l->caller_mode == 4 ? kLoading : kSavedOld;
        return;
    }
    // The save goes into the free row: the row shows it from now on, not its free word.
    if (l->caller_mode == 5) engb_list_writing = {result->position, result->record};
    if (l->count <= kEngbSlots - 1) l->count++;
    l->state = kSavedNew;
}

// The saved notice: either of its two keys closes it, so both stand white. It fades in and out
// as the popups do; the list goes on once it has gone.
constexpr uint8_t kNoticeEase = 8;
void saved(BRecordList* l, uint8_t next) {
    faint_keys(l, false);
    if (l->notice_going) {
        engb_list_message_draw(l, kMessageYesNo, 3, 255 * (l->notice_going - 1) / (kNoticeEase - 1));
        if (--l->notice_going == 0) l->notice_shown = 0, l->state = next;
        return;
    }
    if (l->notice_shown < kNoticeEase) l->notice_shown++;
    engb_list_message_draw(l, kMessageYesNo, 3, 255 * (l->notice_shown - 1) / (kNoticeEase - 1));
    if (!pressed(kConfirm) && !pressed(kCancel)) return;
    engb_list_play_se(kSeDecide);
    l->notice_going = l->notice_shown;
}

void close(BRecordList* l, BListPick* result) {
    l->state = kOpen;
    result->closed = 1;
}

}  // namespace

void engb_list_step(BRecordList* l, int32_t mode, BSlotDirectory* d, BListPick* result) {
    engb_list_rebuild(l, d);
    switch (l->state) {
    case kOpen:
        open(l, mode, d);
        if (l->state == kClose) close(l, result);   // nothing to choose from: reported at once
        return;
    case kChoose: choose(l, d, result); return;
    case kAsk: ask(l, d, result); return;
    case kSavedNew: saved(l, kInserting); return;
    case kSavedOld: saved(l, kChoose); return;
    // While the rows move the list's keys stand grey: they act again once it is still.
    case kRemoving:
        draw_keys(l, kEngbGrey);
        if (engb_list_delete_step(l, d)) l->state = l->count != 0 ? kChoose : kClose;
        return;
    case kInserting:
        draw_keys(l, kEngbGrey);
        if (engb_list_add_step(l)) l->state = kChoose;
        return;
    case kClose: close(l, result); return;
    default: return;
    }
}

void engb_list_draw_keys(const BRecordList* l) {
    if (l->state == kChoose) draw_keys(l);
}

namespace {

void draw_cursor(const BRecordList* l) {
    const ScaledTraceBox row("list_row", kListRowX, kListRowTop + kListRowPitch * l->cursor_row, kListRowWidth,
                             kListRowHeight);
    engb_part_row_marker_draw(kCursorX, kListRowPitch * l->cursor_row + kCursorDy, kCursorZ, 10,
                              p1_data().list_cursor_colour);
}

}  // namespace

void engb_list_draw_waiting_keys(const BRecordList* l) {
    if (l->state == kSavedNew || l->state == kSavedOld) faint_keys(l, false);
    else if (l->state == kRemoving || l->state == kInserting) draw_keys(l, kEngbGrey);
}

void engb_list_draw_leaving(const BRecordList* l) {
    if (l->state == kClosed && l->count > 0 && l->rows[0].settled) draw_keys(l);
}

void engb_list_draw(BRecordList* l, BSlotDirectory* d, const BSettings* settings) {
    engb_list_draw_rows(l, d, (const uint8_t*)settings);
    // The load, save and delete lists look alike: each names itself by what its confirm does.
    if (l->count > 0) engb_text_draw(kHeadingX, kHeadingY, kHeadingZ, act_word(l->caller_mode), 0, 0, kWhite, 0);
    // The cursor stays on its row under the question and the saved notice, while a new row grows in
    // under it (the keys grey meanwhile) and while the list fades out.
    const bool marks = l->state == kChoose || l->state == kAsk || l->state == kSavedNew || l->state == kSavedOld ||
                       l->state == kClosed || l->state == kLoading || l->state == kInserting;
    if (marks && l->count > 0 && l->rows[0].settled) draw_cursor(l);
}
