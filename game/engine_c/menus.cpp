// Engine C's menus as interpreter modes: the choice menu's reveal, cursor and payment, the list
// menu of the entries whose flag is raised, and the selection screen (a fill-in text whose blanks
// take words from lists, or a choice among points), with their drawing.
#include <cstring>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/p2_data.h"
#include "game/util/sound_table.h"

namespace {

using cscr_bits::flag;
const uint8_t* colour() { return p2_data().text.menu_colour; }
CSelectionBlock& S() { return cscr_selection; }
// Only positive values count as pressed. The choice and list modes test their inputs for non-zero
// instead.
bool acts(int32_t w) { return w > 0; }

// Brings v into 0..n-1. n must be at least 1: clamp(0, 0) would give -1, so fill_in_step handles
// an empty word list itself.
int32_t clamp(int32_t v, int32_t n) { return v < 0 ? 0 : v >= n ? n - 1 : v; }

// The word ids of blank b whose flag is raised.
int32_t blank_words(int32_t b, uint16_t* out) {
    // `out` needs room for 256 ids, the most that are looked at. The ids are packed two bytes
    // apart, and a blank without a word list gives 0.
    const CSelectionBlank& k = S().blanks[b];
    int32_t n = 0;
    for (int32_t i = 0; k.words && i < k.count && i < 256; i++) {
        const uint16_t id = cscr_u16(k.words + 2 * i);
        if (engc_test_flag(id)) out[n++] = id;
    }
    return n;
}

// Draws s and moves the caller's x past it, so that calls can follow one another along a line. A
// null string leaves x where it was.
void draw_string(int32_t& x, int32_t y, const char* s) {
    if (!s) return;
    engc_part_text_draw(x, y, 10000, s, 2, 0, colour(), 0);
    x += engc_part_text_metric(s, 0, 0);
}

// Lays out the text grid, up to three rows of 32 cells. A cell of 0 or 10 ends its row and moves
// 40 units down; a cell whose low byte is 1 is a blank. Blanks are numbered by b in reading order,
// across rows, and that number is what blank_cursor and chosen[] go by.
void fill_in_draw() {
    const P2TextData& d = p2_data().text;
    int32_t y = S().origin_y + 300, b = 0;
    for (int row = 0; row < 3; row++) {
        int32_t x = S().origin_x + 30;
        for (int col = 0; col < 32; col++) {
            const uint16_t cell = S().grid[row][col];
            if (cell == 0 || cell == 10) {
                y += 40;
                break;
            }
            if ((cell & 0xFF) == 1) {
                if (S().blank_cursor == b) engc_part_draw_icon(x + 5, y - 5, 10010, 100, colour(), 3);
                // chosen[] is read only for the first three blanks. A word id of 0 means nothing
                // is chosen yet, and the empty form is drawn.
                if (b < 3 && S().chosen[b]) {
                    char text[128];
                    engc_copy_text_by_id(S().chosen[b], text, sizeof text);
                    const int32_t w = engc_part_text_width(text, 0, 0, 0);
                    draw_string(x, y, d.blank_open);
                    engc_part_text_draw_plain(x, y, 10000, text, 2, 0);
                    x += w;
                    draw_string(x, y, d.blank_close);
                } else {
                    draw_string(x, y, d.blank_empty);
                }
                b++;
                continue;
            }
            // Trims the space at both sides of the letter so that neighbours sit close: with left
            // 3, width 20 and right 4, a letter at x 100 is drawn at 97 and the next starts at
            // 113.
            x -= engc_part_char_left(cell, 0, 0);
            engc_part_text_draw_default(x, y, 10000, cell, 0, 0);
            x += engc_part_char_width(cell, 0, 0);
            x -= engc_part_char_right(cell, 0, 0);
        }
    }
}

// Step 0 lets one frame pass without reading input, step 1 moves among the blanks, and step 2
// picks a word for the current blank. The text is drawn before input is handled, so a change shows
// on the next frame.
void fill_in_step() {
    fill_in_draw();
    const int32_t* in = S().input;
    if (S().step == 0) {
        S().step = 1;
        return;
    }
    if (S().step == 1) {
        int32_t cur = S().blank_cursor;
        if (acts(in[15])) cur--;
        if (acts(in[13])) cur++;
        S().blank_cursor = (int8_t)(cur < 0 ? 0 : cur >= S().blank_count ? S().blank_count - 1 : cur);
        // With no blanks the line above gives -1, which would be a bad index.
        if (S().blank_cursor < 0) S().blank_cursor = 0;
        if (acts(in[3])) {
            const int32_t n = S().blank_count < 3 ? S().blank_count : 3;
            // Confirming does nothing while one of the blanks is still empty. Once all are filled,
            // their word ids go to variables 0, 1 and 2 in order, and state 2 tells
            // cscr_mode_selection to go on.
            for (int32_t k = 0; k < n; k++)
                if (!S().chosen[k]) return;
            for (int32_t k = 0; k < n; k++) engc_set_var(k, S().chosen[k]);
            S().state = 2;
        } else if (acts(in[5])) {
            S().step = 2;
        }
        return;
    }
    if (S().step != 2) return;
    const int32_t c = S().blank_cursor;
    uint16_t words[256];
    const int32_t n = c >= 0 && c < 4 ? blank_words(c, words) : 0;
    int32_t cur = S().word_cursor;
    if (acts(in[12])) cur--;
    if (acts(in[14])) cur++;
    // The word cursor is kept from one blank to the next, so it is fitted to the current list each
    // time.
    S().word_cursor = (int16_t)(n == 0 ? 0 : clamp(cur, n));
    // Both inputs lead back to the blanks, but only in[5] stores the word. With an empty list it
    // stores nothing.
    if (acts(in[5])) {
        if (n && c < 3) S().chosen[c] = words[S().word_cursor];
        S().step = 1;
    } else if (acts(in[6])) {
        S().step = 1;
    }
    // The panel grows by 35 units a word: four words make it 160 tall.
    engc_part_sprite_draw8(0, 430, 20, 9980, 200, 35 * n + 20, colour(), 1);
    for (int32_t k = 0; k < n; k++) {
        char text[128];
        engc_copy_text_by_id(words[k], text, sizeof text);
        engc_part_text_draw_plain(450, 35 * k + 30, 10000, text, 0, 0);
        if (k == S().word_cursor) engc_part_draw_icon(450, 35 * k + 30, 10000, 100, colour(), 3);
    }
}

// One point is marked at a time, and moving past either end wraps round. The pick puts the point's
// value into variable 0 at once, while the end is reported one frame later, through step 2.
void points_step() {
    const int32_t n = S().point_count < 64 ? S().point_count : 64;
    if (n <= 0) return;
    // The cursor is checked before it is used as an index, since the point list may be shorter
    // than the one it was left on.
    if (S().point_cursor < 0 || S().point_cursor >= n) S().point_cursor = 0;
    const CSelectionPoint& at = S().points[S().point_cursor];
    engc_part_draw_icon(at.x, at.y, 9000, 100, colour(), 3);
    const int32_t* in = S().input;
    if (S().step == 0) {
        S().step = 1;
    } else if (S().step == 1) {
        int32_t cur = S().point_cursor;
        if (acts(in[12]) || acts(in[15])) cur--;
        if (acts(in[14]) || acts(in[13])) cur++;
        S().point_cursor = (int8_t)(cur < 0 ? n - 1 : cur >= n ? 0 : cur);
        if (acts(in[5])) {
            engc_set_var(0, S().points[S().point_cursor].value);
            S().step = 2;
        }
    } else if (S().step == 2) {
        S().state = 2;
        S().step = 0;
    }
}

}  // namespace

// Must run before cscr_selection_step in a frame, because the steps read only this copy of the
// input.
void cscr_selection_set_input(const CScriptContext* c) { memcpy(S().input, c->input, sizeof S().input); }

// State 1 is the fill-in text, 3 the choice among points and 2 finished; in other states nothing
// is drawn or read.
void cscr_selection_step() {
    if (S().state == 1) fill_in_step();
    else if (S().state == 3) points_step();
}

bool cscr_selection_done() { return S().state == 2; }

// Waits for the choice text to be fully shown, then hands over to mode 9. A press of input 5 shows
// the rest at once, if flag 16 is set and flag 17 is not.
int32_t cscr_mode_choice_reveal(CScriptContext* c) {
    if (cscr_interrupt_check(c)) return kCscrStepYield;
    if (cscr_text_page_done()) {
        c->mode = 9;
        c->wait_count = c->wait_limit = 0;
        // One item with a price is enough to bring up the display of variable 13, so the loop
        // stops at the first. The look is the amount plus 50 here and plus 70 when paying.
        for (int k = 0; k < c->choice_count && k < 8; k++) {
            if (!c->choices[k].required) continue;
            engc_part_fx_sub_play(4, 9975, engc_get_var(13) + 50);
            engc_part_fx_sub_move(4, 480, 0, 10500, 0);
            engc_part_fx_sub_set_colour(4, colour(), 8);
            engc_part_fx_sub_clear_a(4, 2);
            break;
        }
    }
    if (flag(c, 18)) cscr_text_reveal_all();
    if (flag(c, 16) && !flag(c, 17) && c->input[5]) {
        cscr_text_reveal_all();
        // Flag 18 makes the check above repeat the reveal on later calls without another press.
        c->flags |= 1ull << 18;
    }
    return kCscrStepYield;
}

namespace {

// The message the player reached after this choice before the save: the checkpoint logged after the
// choice's message, or the saved message itself, whose checkpoint the load took off the ring. -1
// when the next checkpoint or the saved message is in another script.
int32_t recorded_next_message(const CScriptContext* c) {
    const int32_t d = cscr_event_find_checkpoint(c->script_id, (int32_t)c->last_message);
    // Lower k is later in the log, so walking down from the choice's own checkpoint meets the next
    // one first. That one alone decides, even if it belongs to another script. When d is 1 or
    // less, the saved message decides.
    for (int32_t k = d - 1; k >= 1; k--) {
        const CscrEvent e = cscr_event_at(k);
        if (e.kind != 3) continue;
        return e.a == c->script_id ? e.b : -1;
    }
    return engc_state_bank->resume_script == c->script_id ? engc_state_bank->resume_message : -1;
}

// While a load rebuilds the story nobody chooses: the answer is the item whose branch begins the
// message the player reached after it; the first item when none does.
void take_recorded_answer(CScriptContext* c) {
    const int32_t target = engc_state_bank ? recorded_next_message(c) : -1;
    int32_t answer = -1;
    for (int32_t k = 0; k < c->choice_count && k < 8 && answer < 0 && target >= 0; k++) {
        // Each item is tried on a copy with its answer filled in, so that the scan leaves the real
        // context where it is. The first item that leads to the target wins.
        CScriptContext copy = *c;
        copy.answer = (int16_t)k;
        copy.mode = 1;
        if (cscr_scan_next_message(copy) == target) answer = k;
    }
    if (answer < 0) {
        answer = 0;
        plt_log("engc: no recorded answer for the choice of script %d message %d; the first item is taken",
                (int)c->script_id, (int)c->last_message);
    }
    engc_part_fx_sub_stop(0);
    engc_part_fx_sub_stop(4);
    cscr_text_clear();
    // Both cursors get the answer, as if the player had already stood on that item.
    c->choice_cursor = c->previous_choice = (int8_t)answer;
    c->answer = (int16_t)answer;
    c->mode = 1;   // the save holds variable 13 after any payment
    c->sub_state = c->mode_counter = c->mode_byte3 = 0;
}

}  // namespace

int32_t cscr_mode_choice(CScriptContext* c) {
    if (flag(c, 36)) {
        take_recorded_answer(c);
        return kCscrStepContinue;
    }
    const bool valid = c->choice_cursor >= 0 && c->choice_cursor < 8;
    // The sound and the highlight are started only when the cursor moves to another item, not on
    // each frame it rests there.
    if (valid && c->choice_cursor != c->previous_choice) {
        c->previous_choice = c->choice_cursor;
        gutil_se_play_10(1);
        const CChoiceEntry& e = c->choices[c->choice_cursor];
        int32_t look = 10;
        // Look 10 is an item without a price, 11 one that variable 13 covers and 12 one it does
        // not: with a price of 5, a value of 3 gives 12 and 5 gives 11. A disabled item gets 12
        // whatever its price.
        if (e.required) look = engc_get_var(13) < e.required ? 12 : 11;
        if (e.disabled) look = 12;
        engc_part_fx_sub_play(0, 9969, look);
        engc_part_fx_sub_move(0, 70, e.start_y, 10550, 0);
        engc_part_fx_sub_set_colour(0, colour(), 0);
        engc_part_fx_sub_clear_b(0);
        c->wait_count = 0;
    }
    // The pointer ends where the item's text starts: past the gaps and the icon slot the item
    // lays before its text (11 + 32 + 16 units, cmd_lists.cpp), not in front of them.
    constexpr int32_t kItemTextIndent = 11 + 32 + 16;
    if (valid)
        engc_part_draw_icon(c->choices[c->choice_cursor].start_x + kItemTextIndent, c->choices[c->choice_cursor].start_y,
                            10000, 100, colour(), 3);
    return kCscrStepYield;
}

// A free item goes on to mode 1 in the first call. A paid one is charged in the first call, then
// waits: sub_state climbs to 30 and the 31st call sets mode 1.
int32_t cscr_mode_choice_payment(CScriptContext* c) {
    if (c->sub_state == 0) {
        engc_part_fx_sub_stop(0);
        // The cast turns a negative cursor into a large number (-1 becomes 255), so one comparison
        // rejects both ends and the item counts as free.
        const uint8_t v = (uint8_t)c->choice_cursor < 8 ? c->choices[(uint8_t)c->choice_cursor].required : 0;
        if (v) {
            gutil_snd_se_play(1, 14, 128, 128, 22050);
            const int32_t before = engc_get_var(13);
            engc_part_fx_sub_play(4, 9975, before + 70);
            // Logged before the variable changes and with its old value; flags 19 and 32 each keep
            // the entry out of the log.
            if (!flag(c, 19) && !flag(c, 32)) cscr_event_push(802, 13, before, 0);
            const int32_t after = before - v;
            // Never drops below zero: 3 less a price of 5 leaves 0.
            engc_set_var(13, after < 0 ? 0 : after);
            c->sub_state = 1;
        } else {
            c->mode = 1;
            c->sub_state = c->mode_counter = c->mode_byte3 = 0;
        }
        engc_part_fx_sub_fade_out(4, 80);
    } else if (c->sub_state < 30) {
        c->sub_state++;
    } else if (c->sub_state == 30) {
        c->mode = 1;
        c->sub_state = c->mode_counter = c->mode_byte3 = 0;
    }
    return kCscrStepYield;
}

// The input is copied in first, so the step works with this frame's. At the end flag 12 is cleared
// and the script continues within the same call.
int32_t cscr_mode_selection(CScriptContext* c) {
    cscr_selection_set_input(c);
    cscr_selection_step();
    if (S().state != 2) return kCscrStepYield;
    c->mode = 1;
    c->flags &= ~(1ull << 12);
    return kCscrStepContinue;
}

// list_cursor is the entry and list_top is the row it stands on. With an empty list nothing is
// drawn and the mode stays as it is.
int32_t cscr_mode_list(CScriptContext* c) {
    int32_t ids[256];
    const int32_t n = cscr_list_visible(c, ids);
    if (n > 0) {
        const int8_t old = c->list_cursor;
        int32_t cur = c->list_cursor, top = c->list_top;
        if (c->input[12]) cur--, top--;
        if (c->input[14]) cur++, top++;
        if (n <= 7) {
            cur = clamp(cur, n);
            top = clamp(top, n);
        } else {
            // In a long list the entry wraps round while the row stops at 0 or 6, which makes the
            // list scroll under the wedge. With ten entries, moving down from entry 9 on row 6
            // gives entry 0, still on row 6.
            cur = cur < 0 ? n - 1 : cur >= n ? 0 : cur;
            top = top < 0 ? 0 : top >= 7 ? 6 : top;
        }
        c->list_cursor = (int8_t)cur;
        c->list_top = (int8_t)top;
        if (c->list_cursor != old) gutil_se_play_10(1);
        if (c->input[5]) {
            // list_param1 names the variable that receives the chosen entry's id. The list is
            // still drawn in this last frame.
            engc_set_var(c->list_param1, ids[cur]);
            c->mode = 1;
            gutil_se_play_01(1);
        }
        cscr_list_draw(ids, n, cur, top);
        cscr_list_draw_panel(c->list_param2, ids[cur]);
    }
    return kCscrStepYield;
}

void cscr_list_draw(const int32_t* ids, int32_t n, int32_t cursor, int32_t top) {
    if (n <= 0) return;
    int32_t widest = 20;
    for (int32_t k = 0; k < n; k++) {
        char text[128];
        engc_copy_text_by_id(ids[k], text, sizeof text);
        const int32_t w = engc_part_text_width_raw(text, 100, 0, 0);
        if (w > widest) widest = w;
    }
    // The right edge stays at 460 whatever the texts: a widest of 100 gives x 344 and width 116.
    // Text narrower than 20 is counted as 20.
    const int32_t x = 444 - widest, width = widest + 16;
    auto row = [&](int32_t r, int32_t id) {
        char text[128];
        engc_copy_text_by_id(id, text, sizeof text);
        engc_part_text_draw_col(x + 8, 40 + 20 * r, 4800, text, 0, 0, 0);
    };
    if (n <= 7) {
        engc_part_sprite_draw8(0, x, 32, 4810, width, 20 * n + 16, colour(), 1);
        for (int32_t k = 0; k < n; k++) row(k, ids[k]);
    } else {
        // 156 is the height of seven rows, 20 * 7 + 16. The two marks above and below appear only
        // when there are more entries than rows.
        engc_part_sprite_draw8(0, x, 32, 4810, width, 156, colour(), 1);
        engc_part_draw_mark_a(x + width / 2, 34, 4800, 100, colour(), 5);
        engc_part_draw_mark_b(x + width / 2, 190, 4800, 100, colour(), 5);
        // The entry on the first row. With ten entries, cursor 0 on row 6 gives -6, then 4, and
        // the rows show 4 to 9 and then 0.
        int32_t first = cursor - top;
        if (first < 0) first += n;
        for (int32_t r = 0; r < 7; r++) row(r, ids[(first + r) % n]);
    }
    // The wedge at half size (16 units) on its row's 20, centred on its line's middle: whole, it
    // reached into the next row.
    engc_part_draw_icon(x + 8, 42 + 20 * top, 4800, 50, colour(), 3);
}

void cscr_list_draw_panel(int32_t a, int32_t id) {
    // The block is all zeros and lives only for this call, so the panel must not keep its address.
    uint8_t block[128] = {};
    cscene_panel_draw(block, a, id);
}
