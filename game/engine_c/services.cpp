// What Engine C's scene parts ask and request of the script contexts: mode and flag queries, the
// skip and automatic-advance requests, the page advance, the choice and list menus' cursors and
// decisions, the text origin, and the text output into the layout or the selection block.
// Refusals play the refusal sound and change nothing.
#include "game/engine_c/engine_c.h"
#include "game/util/sound_table.h"

namespace {

// Gives the scene code a guarded way into the script contexts. Calls that take a context index
// look it up through ctx, and an index out of range gets a neutral result such as false or 0
// instead of an access. Requests set bits in the state bank's shared flags, while a decision in a
// menu stores the result and switches the context's mode. The list calls rebuild the visible
// entries from the flags each time, so the cursor is always checked against the present count.
CScriptContext* ctx(int32_t i) { return (uint32_t)i < kCscrContexts ? &cscr_system.contexts[i] : nullptr; }
using cscr_bits::flag;
using cscr_bits::shared;
using cscr_bits::skip_unread_allowed;
bool mode_is(int32_t i, uint8_t m) { return ctx(i) && ctx(i)->mode == m; }
void clear_input(CScriptContext* c) {
    for (int32_t& w : c->input) w = 0;
}

// Moves the list cursor and row by d over n visible entries.
int32_t list_move(CScriptContext* c, int32_t d) {
    int32_t ids[256];
    const int32_t n = cscr_list_visible(c, ids);
    if (n > 0) {
        const int8_t old = c->list_cursor;
        int32_t cur = c->list_cursor + d, row = c->list_top + d;
        // A list longer than seven wraps its cursor while the row stays within 0..6; a shorter one
        // stops at its ends. With 10 entries, cursor 9 and row 6, a step down gives cursor 0 and
        // row 6. With 5 entries, cursor 4 stays at 4.
        if (n > 7) {
            if (cur < 0) cur = n - 1;
            if (cur >= n) cur = 0;
            if (row < 0) row = 0;
            if (row > 6) row = 6;
        } else {
            if (cur < 0) cur = 0;
            if (cur >= n) cur = n - 1;
            if (row < 0) row = 0;
            if (row >= n) row = n - 1;
        }
        c->list_cursor = (int8_t)cur;
        c->list_top = (int8_t)row;
        // Silent when the cursor was held at an end.
        if (c->list_cursor != old) gutil_se_play_10(1);
    }
    clear_input(c);
    return c->list_top;
}

}  // namespace

int32_t cscr_find_idle_context() {
    // A context the step guard stopped stays stopped: only the engine starts it again.
    for (int32_t i = 0; i < kCscrContexts; i++)
        if (cscr_system.contexts[i].mode == 0 && !cscr_system.runaway[i]) return i;
    return -1;
}
bool cscr_context_is_idle(int32_t i) { return mode_is(i, 0); }
bool cscr_context_in_state9(int32_t i) { return mode_is(i, 9); }
bool cscr_context_in_state28(int32_t i) { return mode_is(i, 28); }
int32_t cscr_context_last_message(int32_t i) { return ctx(i) ? ctx(i)->last_message : 0; }
// Bit 13 has the value 0x2000, which is the number in the name; bit 17 below is 0x20000.
bool cscr_context_flag_2000(int32_t i) { return ctx(i) && flag(ctx(i), 13); }
bool cscr_context_flag_20000(int32_t i) { return ctx(i) && flag(ctx(i), 17); }
bool cscr_skip_active() { return shared() & kCscrSharedSkip; }
bool cscr_auto_active() { return shared() & kCscrSharedAuto; }

void cscr_context_request_skip(int32_t i) {
    CScriptContext* c = ctx(i);
    // Bit 17 blocks the request even where bit 16 or the unread setting would allow it.
    if (c && engc_state_bank && (flag(c, 16) || skip_unread_allowed()) && !flag(c, 17))
        engc_state_bank->shared_flags |= kCscrSharedSkip;
    else
        gutil_se_play_05(1);
}

void cscr_context_request_wait(int32_t i) {
    CScriptContext* c = ctx(i);
    if (!c || !engc_state_bank || flag(c, 17)) {
        gutil_se_play_05(1);
        return;
    }
    engc_state_bank->shared_flags |= kCscrSharedAuto;
    c->auto_counter = 0;
}

void cscr_context_advance_page(int32_t i) {
    CScriptContext* c = ctx(i);
    // Only modes 3 and 7 can be left here, and only once the page is fully shown, so an early
    // press has no effect.
    if (!c || (c->mode != 3 && c->mode != 7) || !cscr_text_page_done()) return;
    if (((c->flags >> 20) & 7) == 3) gutil_se_play_21(1);
    c->mode = 1;
    c->sub_state = 0;
    cscr_text_hold_clear();
}

void cscr_context_set_no_char_wait(int32_t i, int32_t v) {
    if (CScriptContext* c = ctx(i)) c->flags = (c->flags & ~(1ull << 18)) | (uint64_t)(v & 1) << 18;
}

void cscr_set_text_origin(int32_t x, int32_t y) {
    cscr_text_layout_set_origin(x, y);
    cscr_overlay_set_pos(x, y);
    cscr_selection_set_origin(x, y);
}

void cscr_copy_mark_from_context8() {
    cscr_system.contexts[0].mark_x = cscr_system.contexts[8].mark_x;
    cscr_system.contexts[0].mark_y = cscr_system.contexts[8].mark_y;
}

int32_t cscr_choice_cursor_up(int32_t i) {
    CScriptContext* c = ctx(i);
    if (!c) return -100;
    c->previous_choice = c->choice_cursor;
    // -100 stands for no choice yet, so the first press lands on entry 0 in either direction.
    // After that, up from 0 with four choices gives 3.
    if (c->choice_cursor == -100)
        c->choice_cursor = 0;
    else if (--c->choice_cursor < 0)
        c->choice_cursor = (int8_t)(c->choice_count - 1);
    return c->choice_cursor;
}

int32_t cscr_choice_cursor_down(int32_t i) {
    CScriptContext* c = ctx(i);
    if (!c) return -100;
    c->previous_choice = c->choice_cursor;
    if (c->choice_cursor == -100)
        c->choice_cursor = 0;
    else if (++c->choice_cursor >= c->choice_count)
        c->choice_cursor = 0;
    return c->choice_cursor;
}

bool cscr_choice_select(int32_t i) {
    CScriptContext* c = ctx(i);
    if (!c || c->choice_cursor == -100) return false;
    // The cast turns negative cursors into large numbers, so -1 becomes 255 and is refused along
    // with 8 and up.
    if ((uint8_t)c->choice_cursor >= 8) return false;
    const CChoiceEntry& e = c->choices[(uint8_t)c->choice_cursor];
    if (e.disabled || engc_get_var(13) < (int32_t)e.required) {
        gutil_se_play_05(1);
        return false;
    }
    gutil_se_play_01(1);
    cscr_text_clear();
    c->answer = c->choice_cursor;
    c->mode = 11;
    c->sub_state = 0;
    return true;
}

// ids needs room for 256 entries, the most this writes.
int32_t cscr_list_visible(const CScriptContext* c, int32_t* ids) {
    int32_t n = 0;
    if (!c->list) return 0;
    for (int32_t k = 0; k < c->list_count && n < 256; k++) {
        const int32_t id = cscr_u16(c->list + 2 * k);
        if (engc_test_flag(id)) ids[n++] = id;
    }
    return n;
}

int32_t cscr_list_cursor_up(int32_t i) { return ctx(i) ? list_move(ctx(i), -1) : 0; }
int32_t cscr_list_cursor_down(int32_t i) { return ctx(i) ? list_move(ctx(i), 1) : 0; }

bool cscr_list_select(int32_t i) {
    CScriptContext* c = ctx(i);
    if (!c) return false;
    int32_t ids[256];
    const int32_t n = cscr_list_visible(c, ids);
    clear_input(c);
    if (n <= 0) return false;
    // The event goes in before engc_set_var because it carries the variable's old value.
    if (!flag(c, 19) && !flag(c, 32)) cscr_event_push(802, c->list_param1, engc_get_var(c->list_param1), 0);
    // The visible list can have shrunk since the cursor last moved; a cursor outside it takes the
    // first entry.
    const int32_t at = c->list_cursor < 0 || c->list_cursor >= n ? 0 : c->list_cursor;
    engc_set_var(c->list_param1, ids[at]);
    c->mode = 1;
    gutil_se_play_01(1);
    return true;
}

void cscr_text_put_code(int32_t target, uint8_t lead, uint8_t trail, int32_t wait) {
    // The lead byte goes low: 0x82 and 0xA0 become 0xA082. wait has no effect on this target.
    if (target == 1)
        cscr_selection_put((uint16_t)(lead + 256 * trail));
    else
        engc_part_text_add_char(lead, trail, wait);
}
