// Engine C's display-list and choice-list commands: a begin, per entry an item with its text and
// an item end, then an end. Entries are decorated with gaps, an icon and a raised-flag mark; a
// choice list records where each entry's text starts and ends and ends in the choice state (8).
// An entry past the table's eight skips its command with a log line.
#include "game/engine_c/engine_c.h"
#include "platform_modules/plt.h"

namespace {

using cscr_bits::flag;
using cscr_bits::set_flag;

constexpr int kEntries = 8;

// The entry the list is at, or null (logged) past the table.
CChoiceEntry* entry(CScriptContext* c, const uint8_t* p) {
    if (c->choice_cursor >= 0 && c->choice_cursor < kEntries) return &c->choices[c->choice_cursor];
    plt_log("engc: context %d: the list command %d of script %d is at entry %d past the table; it is skipped",
            (int)(c - cscr_system.contexts), (int)cscr_u16(p + 2), (int)c->script_id, (int)c->choice_cursor);
    return nullptr;
}

void begin(CScriptContext* c) {
    set_flag(c, 2, true);
    set_flag(c, 3, true);
    c->choice_cursor = 0;
    c->choice_count = 0;
}

void decorate(CScriptContext* c, bool icon) {
    cscr_text_put_control(c, 11);
    if (icon) cscr_text_put_control_arg(c, 13, 0);
    else cscr_text_put_control(c, 32);
    cscr_text_put_control(c, 16);
}

void mark_if_raised(CScriptContext* c, const CChoiceEntry& e) {
    if (engc_test_flag(e.flag)) cscr_text_put_control_arg(c, 14, 0);
}

}  // namespace

int32_t cscr_cmd_list_begin(CScriptContext* c) {
    if (cscr_take(c, 8)) begin(c);
    return 0;
}

int32_t cscr_cmd_list_item(CScriptContext* c) {
    const uint8_t* p = cscr_take(c, 11);
    if (!p || !flag(c, 3)) return 0;
    CChoiceEntry* e = entry(c, p);
    if (!e) return 0;
    e->flag = cscr_u16(p + 8);
    set_flag(c, 34, true);
    decorate(c, p[10] != 0);
    return 0;
}

int32_t cscr_cmd_list_item_end(CScriptContext* c) {
    const uint8_t* p = cscr_take(c, 8);
    if (!p || !flag(c, 34)) return 0;
    if (const CChoiceEntry* e = entry(c, p)) mark_if_raised(c, *e);
    cscr_text_newline(c);
    set_flag(c, 34, false);
    return 0;
}

int32_t cscr_cmd_list_end(CScriptContext* c) {
    if (!cscr_take(c, 8)) return 0;
    c->choice_count = (uint8_t)c->choice_cursor;
    c->choice_cursor = -100;
    set_flag(c, 3, false);
    return 1;
}

int32_t cscr_cmd_choice_begin(CScriptContext* c) {
    if (!cscr_take(c, 8)) return 0;
    begin(c);
    set_flag(c, 37, false);
    return 0;
}

int32_t cscr_cmd_choice_item(CScriptContext* c) {
    const uint8_t* p = cscr_take(c, 12);
    if (!p || !flag(c, 3)) return 0;
    CChoiceEntry* e = entry(c, p);
    if (!e) return 0;
    e->flag = cscr_u16(p + 8);
    e->required = p[10];
    e->disabled = p[11];
    e->start_x = engc_text_layout.pen_x;
    e->start_y = engc_text_layout.pen_y;
    set_flag(c, 34, true);
    decorate(c, e->required != 0);
    return 0;
}

int32_t cscr_cmd_choice_item_end(CScriptContext* c) {
    const uint8_t* p = cscr_take(c, 8);
    if (!p || !flag(c, 34)) return 0;
    CChoiceEntry* e = entry(c, p);
    if (e) {
        mark_if_raised(c, *e);
        e->end_x = engc_text_layout.pen_x;
        e->end_y = engc_text_layout.pen_y;
        c->choice_cursor++;
    }
    c->mode = 1;
    cscr_text_newline(c);
    c->flags &= ~(3ull << 5);
    set_flag(c, 34, false);
    return 0;
}

int32_t cscr_cmd_choice_end(CScriptContext* c) {
    if (cscr_page_wait_guard(c) || !cscr_take(c, 8)) return 0;
    c->choice_count = (uint8_t)c->choice_cursor;
    c->choice_cursor = -100;
    c->mode = 8;
    set_flag(c, 3, false);
    return 1;
}
