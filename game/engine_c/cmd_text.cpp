// Engine C's text commands: message begin with its read marks and checkpoints, text at, the line
// scan that measures a coming line on a copy of the context, line end with its styles and waits,
// message end, the frame, key and page waits, the text speed, top, colour and overlay, the text
// attributes, rubies and margin, and the output of names, numbers, terms and control items into
// the text layout or the selection block's grid; the glossary term that marks itself as met, the
// list menu and the popup question.
#include <algorithm>
#include <cstring>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/p2_data.h"
#include "platform_modules/plt.h"

namespace {

using cscr_bits::flag;
using cscr_bits::rebuilding;
using cscr_bits::set_flag;
using cscr_bits::shared;
using cscr_bits::skipping;
using cscr_bits::skips;
using cscr_bits::skip_unread_allowed;
int32_t output_mode(const CScriptContext* c) { return (int32_t)((c->flags >> 5) & 3); }

void set_line_counter(CScriptContext* c, uint64_t v) { c->flags = (c->flags & ~(0xFFull << 23)) | (v & 0xFF) << 23; }
void set_mark_kind(CScriptContext* c, uint64_t k) { c->flags = (c->flags & ~(7ull << 20)) | (k & 7) << 20; }

// A duration: 1 while skipping (unless unskippable), 0 while rebuilding; the overlay's form gives 0
// in both cases.
int32_t frames_by_skip(const CScriptContext* c, int32_t n, bool strict) {
    if (n == 0) return 0;
    if (rebuilding(c)) return 0;
    if (skips(c)) return strict ? 0 : 1;
    return n;
}

void place_line(int32_t x, int32_t y) {
    engc_text_layout.left_margin = (int16_t)x;
    engc_text_layout.pen_x = (int16_t)(x + 16);
    engc_text_layout.line_y = engc_text_layout.pen_y = cscr_line_start(y);
}

void mark_at_pen(CScriptContext* c) {
    c->mark_x = (int16_t)engc_part_text_pen_x();
    c->mark_y = (int16_t)engc_part_text_pen_y();
}

// Plain byte strings: a byte above 128 leads a two-byte character; a lone last lead is dropped.
// each() is called after every character (after a last one-byte character only when count_last).
template <class F>
void print(CScriptContext* c, const char* text, size_t capacity, F each, bool count_last = true) {
    const auto* s = (const uint8_t*)text;
    size_t i = 0;
    while (i + 1 < capacity && s[i] && s[i + 1]) {
        if (s[i] > 128) {
            cscr_text_put_char(c, s[i], s[i + 1]);
            i += 2;
        } else {
            cscr_text_put_char(c, s[i], 0);
            i++;
        }
        each();
    }
    if (i < capacity && s[i] && s[i] <= 128) {
        cscr_text_put_char(c, s[i], 0);
        if (count_last) each();
    }
}

// A glossary term between tortoise-shell brackets, its text cut to capacity: reading A over the
// first characters the text table gives, reading B over the rest.
void put_term(CScriptContext* c, uint16_t id, size_t capacity, bool count_last) {
    cscr_text_put_char(c, 0x81, 0x6B);
    char text[256] = {}, reading_a[64] = {}, reading_b[64] = {};
    engc_copy_text_by_id(id, text, capacity);
    engc_copy_text_b_by_id(id, reading_a, sizeof reading_a);
    engc_copy_text_c_by_id(id, reading_b, sizeof reading_b);
    const int32_t covers = engc_text_value_a(id);
    bool open_a = reading_a[0] != 0, open_b = false;
    if (open_a) engc_part_text_ruby_start(reading_a);
    int32_t count = 0;
    auto counted = [&] {
        if (++count != covers) return;
        if (open_a) engc_part_text_ruby_end();
        open_a = false;
        if (reading_b[0]) {
            engc_part_text_ruby_start(reading_b);
            open_b = true;
        }
    };
    print(c, text, capacity, counted, count_last);
    if (open_a) engc_part_text_ruby_end();
    if (open_b) engc_part_text_ruby_end();
    cscr_text_put_char(c, 0x81, 0x6C);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Line measuring

namespace {

// Whether the block a conditional command opens runs for this copy; -1 when the command opens none.
int block_holds(const CScriptContext& copy, const uint8_t* p, uint16_t code) {
    switch (code) {
        case 106: return cscr_if_flags_holds(p);
        case 108:
            return p[1] >= 14 && p[9] <= 6 &&
                   cscr_compare(p[9], engc_get_var(cscr_operand(&copy, p[8])), cscr_i16(p + 10), cscr_u16(p + 12));
        case 112: return p[1] >= 10 && cscr_if_name_holds(&copy, p);
        case 114:
            return p[1] >= 13 && p[12] <= 7 && cscr_compare(p[12], copy.answer, cscr_i16(p + 8), cscr_u16(p + 10));
        default: return -1;
    }
}

// The copy's next whole command inside its program, or null.
const uint8_t* scan_next(CScriptContext* copy) {
    const uint8_t* p = cscr_next_command(copy);
    if (!p || !cscr_program_contains(copy->program, p, 4) || p[1] < 4 ||
        !cscr_program_contains(copy->program, p, p[1]))
        return nullptr;
    return p;
}

// Steps the copy past p; false when a false conditional's block ran to the script's end.
bool scan_past(CScriptContext* copy, const uint8_t* p, uint16_t code) {
    cscr_advance(copy, p[1]);
    if (block_holds(*copy, p, code) != 0) return true;
    cscr_skip_block(copy, code, (uint16_t)(code + 1));
    return copy->mode != 0;
}

}  // namespace

int32_t cscr_scan_line(CScriptContext copy) {
    int32_t max = copy.attr_b[copy.depth >= 0 && copy.depth < 256 ? copy.depth : 0];
    for (;;) {
        const uint8_t* p = scan_next(&copy);
        if (!p) return max;
        const uint16_t code = cscr_u16(p + 2);
        if (code == 2 || code == 4 || code == 117 || code == 204) return max;
        if (code == 205 && p[1] > 8) {
            const int8_t s = (int8_t)p[8];
            if (s >= -10 && s <= 10 && s > max) max = s;
        }
        if (!scan_past(&copy, p, code)) return max;
    }
}

int32_t cscr_scan_next_message(CScriptContext copy) {
    for (;;) {
        const uint8_t* p = scan_next(&copy);
        if (!p) return -1;
        const uint16_t code = cscr_u16(p + 2);
        if (code == 3) return p[1] >= 13 ? p[12] : -1;
        if (code == 2 || code == 101 || code == 904) return -1;
        if (!scan_past(&copy, p, code)) return -1;
    }
}

void cscr_apply_line_size(int32_t step) {
    engc_text_layout.base_size = (int8_t)step;
    engc_text_layout.pen_y =
        (int16_t)(engc_text_layout.pen_y + engc_part_reference_width(step) - engc_part_reference_width(0));
}

void cscr_set_text_left(int32_t x) {
    engc_text_layout.left_margin = (int16_t)x;
    engc_text_layout.pen_x = (int16_t)(x + 16);
}

int32_t cscr_scan_for_codes(const CScriptContext* c, uint16_t a, uint16_t b) {
    CScriptContext copy = *c;
    for (;;) {
        const uint8_t* p = cscr_next_command(&copy);
        if (!p || !cscr_program_contains(copy.program, p, 4) || p[1] < 4) return -1;
        const uint16_t code = cscr_u16(p + 2);
        if (code == a) return 0;
        if (code == b) return 1;
        if (code == 2) return -1;
        cscr_advance(&copy, p[1]);
    }
}

// ---------------------------------------------------------------------------------------------
// Message begin and text at

int32_t cscr_cmd_text_at(CScriptContext* c) {
    const uint8_t* p = cscr_take(c, 12);
    if (!p) return 0;
    const CScriptContext copy = *c;
    set_flag(c, 14, true);
    set_line_counter(c, 0);
    set_flag(c, 18, false);
    place_line(cscr_i16(p + 8), cscr_i16(p + 10));
    cscr_apply_line_size(cscr_scan_line(copy));
    return 0;
}

int32_t cscr_cmd_message_begin(CScriptContext* c) {
    const uint8_t* p = cscr_take(c, 13);
    if (!p) return 0;
    const uint8_t msg = p[12];
    const uint32_t script = (uint32_t)c->script_id;
    set_flag(c, 16, engc_keyed_flag_test(script, msg));
    if (!flag(c, 19) && c->last_message == 0) engc_keyed_flag_write(script, msg, 1);
    if (skipping() && !flag(c, 16) && !skip_unread_allowed()) shared() &= ~kCscrSharedSkip;
    const CScriptContext copy = *c;
    set_flag(c, 14, true);
    set_line_counter(c, 0);
    set_flag(c, 18, false);
    if (engc_state_bank) {
        engc_state_bank->checkpoint_script = c->script_id;
        engc_state_bank->checkpoint_message = msg;
    }
    c->flags = (c->flags & ~(0xFFull << 56)) | (uint64_t)msg << 56;
    place_line(cscr_i16(p + 8), cscr_i16(p + 10));
    cscr_apply_line_size(cscr_scan_line(copy));
    c->last_message = msg;
    // The saved position is a message of one script: the same number in another script is not it.
    if (flag(c, 36) && engc_state_bank && engc_state_bank->resume_script == c->script_id &&
        engc_state_bank->resume_message == msg)
        cscr_clear_replay_bits();
    if (cscr_bits::logs_undo(c)) cscr_event_push(3, c->script_id, msg, 0);
    if (flag(c, 37)) {
        if (flag(c, 16) || skip_unread_allowed())
            set_flag(c, 37, cscr_scan_for_codes(c, 102, 4) != 0);
        else
            set_flag(c, 37, false);
    }
    cscr_toast_next = 0;
    c->mode = 34;
    c->sub_state = c->mode_counter = c->mode_byte3 = 0;
    return skipping() ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Line end, message end and the waits

int32_t cscr_cmd_line_end(CScriptContext* c) {
    const uint8_t* p = cscr_take(c, 10);
    if (!p) return 0;
    if (output_mode(c) == 1) {
        cscr_text_buffer_next_row();
        return 0;
    }
    const CScriptContext copy = *c;
    set_line_counter(c, ((c->flags >> 23) + 1) & 0xFF);
    const int32_t max = cscr_scan_line(copy);
    auto line = [&] {
        cscr_text_newline(c);
        cscr_apply_line_size(max);
    };
    if (flag(c, 19)) {
        mark_at_pen(c);
        line();
        c->mark_y = (int16_t)(c->mark_y + 4);
        c->mode = 1;
        return 0;
    }
    const uint8_t style = p[9];
    switch (style) {
        case 0:
            mark_at_pen(c);
            line();
            engc_part_text_set_state_1();
            break;
        case 2:
            mark_at_pen(c);
            engc_part_text_set_state_3();
            break;
        case 3: cscr_text_hold_clear(); break;
        default:   // 1, and 4 and above
            line();
            mark_at_pen(c);
            engc_part_text_set_state_2();
            break;
    }
    c->mark_y = (int16_t)(c->mark_y + 4);
    set_mark_kind(c, (style & 7) ? (style & 7) : 2);
    if (skips(c)) return 1;
    if (rebuilding(c)) return 0;
    c->mode = p[8] == 1 ? 7 : 1;
    return 0;
}

int32_t cscr_cmd_message_end(CScriptContext* c) {
    if (flag(c, 12)) {
        c->mode = 12;
        return 0;
    }
    cscr_skip_command(c);
    set_flag(c, 14, false);
    if (!flag(c, 19)) {
        if (!flag(c, 32) && !flag(c, 36)) cscr_event_push(4, c->script_id, c->last_message, 0);
        engc_keyed_flag_write((uint32_t)c->script_id, (uint8_t)c->last_message, 1);
    }
    c->mode = 19;
    return 0;
}

int32_t cscr_cmd_wait_frames(CScriptContext* c) {
    const uint8_t* p = cscr_take_guarded(c, 10);
    if (!p) return 0;
    c->wait_count = 0;
    c->wait_limit = cscr_u16(p + 8);
    if (rebuilding(c)) return 0;
    if (skips(c) && c->wait_limit) c->wait_limit = 1;
    c->mode = 2;
    return 1;
}

int32_t cscr_cmd_wait_key(CScriptContext* c) {
    const uint8_t* p = cscr_take_guarded(c, 11);
    if (!p) return 0;
    if (rebuilding(c)) return 0;
    if (skips(c)) return 1;
    set_mark_kind(c, (p[10] & 7) ? (p[10] & 7) : 1);
    mark_at_pen(c);
    c->mark_y = (int16_t)(c->mark_y + 4);
    c->mode = 3;
    c->wait_count = 0;
    c->wait_limit = cscr_u16(p + 8);
    return 1;
}

int32_t cscr_cmd_page_wait(CScriptContext* c) {
    cscr_skip_command(c);
    if (rebuilding(c)) return 0;
    c->mode = 12;
    return 1;
}

int32_t cscr_cmd_char_wait(CScriptContext* c) {
    if (const uint8_t* p = cscr_take(c, 10)) c->char_wait = cscr_u16(p + 8);
    return 0;
}

int32_t cscr_cmd_text_top(CScriptContext* c) {
    if (const uint8_t* p = cscr_take(c, 10)) cscr_text_set_top(cscr_u16(p + 8));
    return 0;
}

int32_t cscr_cmd_text_top_preset(CScriptContext* c) {
    if (cscr_page_wait_guard(c)) return 0;
    if (const uint8_t* p = cscr_take(c, 9)) cscr_text_set_top(p[8] == 1 ? 0 : 142);
    return 0;
}

int32_t cscr_cmd_text_colour(CScriptContext* c) {
    if (cscr_page_wait_guard(c)) return 0;
    if (const uint8_t* p = cscr_take(c, 14)) cscr_text_set_colour(p + 8, frames_by_skip(c, cscr_u16(p + 12), false));
    return 0;
}

int32_t cscr_cmd_overlay_show(CScriptContext* c) {
    if (const uint8_t* p = cscr_take(c, 10)) cscr_overlay_set_level(128, frames_by_skip(c, cscr_u16(p + 8), true));
    return 0;
}

int32_t cscr_cmd_overlay_hide(CScriptContext* c) {
    if (const uint8_t* p = cscr_take(c, 10)) cscr_overlay_set_level(0, frames_by_skip(c, cscr_u16(p + 8), true));
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Text attributes, rubies and the margin

int32_t cscr_cmd_text_attr_push(CScriptContext* c) {
    if (const uint8_t* p = cscr_take(c, 10)) engc_part_text_attr_push(c, (int8_t)p[9], (int8_t)p[8]);
    return 0;
}

int32_t cscr_cmd_text_attr_pop(CScriptContext* c) {
    cscr_skip_command(c);
    engc_part_text_attr_pop(c);
    return 0;
}

// A ruby text longer than its command is refused like one of 64 bytes or more.
int32_t cscr_cmd_text_ruby(CScriptContext* c) {
    const uint8_t* p = cscr_take(c, 9);
    if (!p) return 0;
    const uint8_t n = p[8];
    if (n >= 64 || 9 + n > p[1]) return 0;
    char text[64];
    for (int k = 0; k < n; k++) text[k] = (char)~p[9 + k];
    text[n] = 0;
    engc_part_text_ruby_start(text);
    return 0;
}

int32_t cscr_cmd_text_ruby_end(CScriptContext* c) {
    cscr_skip_command(c);
    engc_part_text_ruby_end();
    return 0;
}

int32_t cscr_cmd_text_margin(CScriptContext* c) {
    if (const uint8_t* p = cscr_take(c, 10)) {
        c->text_margin = cscr_i16(p + 8);
        cscr_set_text_left(c->text_margin);
    }
    return 0;
}

int32_t cscr_cmd_text_limit(CScriptContext* c) {
    if (const uint8_t* p = cscr_take(c, 10)) {
        c->text_limit = cscr_i16(p + 8);
        engc_part_text_set_limit(c->text_limit);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Output of names, numbers, terms and control items

void cscr_text_put_control(CScriptContext* c, int32_t code) {
    if (output_mode(c) == 1)
        cscr_selection_put((uint16_t)(code << 8 | 2));
    else
        engc_part_text_add_space(code);
    set_flag(c, 12, true);
}

void cscr_text_put_control_arg(CScriptContext* c, int32_t code, int32_t arg) {
    const int32_t wait = skips(c) || flag(c, 18) ? 0 : c->char_wait;
    engc_part_text_add_icon(code, arg, wait);
}

void cscr_text_newline(CScriptContext* c) {
    const int32_t m = output_mode(c);
    if (m == 1)
        cscr_text_buffer_next_row();
    else if (m == 0)
        engc_part_text_add_newline();
    set_flag(c, 12, true);
}

int32_t cscr_cmd_put_name(CScriptContext* c) {
    const uint8_t* p = cscr_take(c, 9);
    if (!p) return 0;
    char name[kEngcNameBytes + 1] = {};
    engc_get_name(cscr_operand(c, p[8]), name);
    print(c, name, sizeof name, [] {});
    return 0;
}

int32_t cscr_cmd_put_control(CScriptContext* c) {
    if (const uint8_t* p = cscr_take(c, 9)) cscr_text_put_control(c, p[8]);
    return 0;
}

int32_t cscr_cmd_put_control_arg(CScriptContext* c) {
    if (const uint8_t* p = cscr_take(c, 10)) cscr_text_put_control_arg(c, p[8], (int8_t)p[9]);
    return 0;
}

// The variable shown divided by ten, in full-width digits.
int32_t cscr_cmd_put_number(CScriptContext* c) {
    const uint8_t* p = cscr_take(c, 9);
    if (!p) return 0;
    int64_t v = engc_get_var(cscr_operand(c, p[8]));
    if (v < 0) {
        cscr_text_put_char(c, 0x81, 0x5B);
        v = -v;
    }
    char digits[24];
    int n = 0;
    int64_t q = v / 10;
    do {
        digits[n++] = (char)(q % 10);
        q /= 10;
    } while (q);
    while (n) cscr_text_put_char(c, 0x82, (uint8_t)(0x4F + digits[--n]));
    return 0;
}

int32_t cscr_cmd_term_text(CScriptContext* c) {
    const uint8_t* p = cscr_take(c, 10);
    if (!p) return 0;
    const uint16_t id = cscr_u16(p + 8);
    engc_part_text_attr_push(c, engc_test_flag(id) ? 7 : 2, -100);
    put_term(c, id, 256, true);
    engc_part_text_attr_pop(c);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The glossary term, the list menu and the popup question

namespace {

// Marks a term as met, logging its undo entry when it was new and logging is on.
void meet_term(const CScriptContext* c, uint16_t id) {
    if (!engc_test_flag(id) && !flag(c, 19) && !flag(c, 32)) cscr_event_push(801, id, 0, 0);
    engc_write_flag(id, 1);
}

}  // namespace

int32_t cscr_cmd_term(CScriptContext* c) {
    const uint8_t* p = cscr_take_guarded(c, 10);
    if (!p) return 0;
    const uint16_t id = cscr_u16(p + 8);
    if (flag(c, 36)) {
        meet_term(c, id);
        return 0;
    }
    const bool met = engc_test_flag(id);
    engc_part_text_attr_push(c, met ? 7 : 2, -100);
    meet_term(c, id);
    const int32_t x0 = engc_part_text_pen_x(), y0 = engc_part_text_pen_y();
    put_term(c, id, 64, false);   // a last one-byte character does not count towards reading A
    const int32_t x1 = engc_part_text_pen_x();
    const int32_t h = engc_part_char_size(p2_data().text.reference_char, c->attr_b[c->depth], 0);
    c->term_mark_x = (int16_t)(x1 < x0 ? x0 : (x0 + x1) / 2);
    c->term_mark_y = (int16_t)(y0 + h / 2);
    engc_part_text_attr_pop(c);
    if (!met) c->mode = 29;
    return 0;
}

// The ids stay in the script: the list points at the command's byte 12.
int32_t cscr_cmd_list_menu(CScriptContext* c) {
    const uint8_t* p = cscr_take_guarded(c, 12);
    if (!p || flag(c, 36)) return 0;
    if (12 + 2 * p[11] > p[1]) {
        plt_log("engc: context %d: the list menu of script %d holds %d ids past its command; it is skipped",
                (int)(c - cscr_system.contexts), (int)c->script_id, (int)p[11]);
        return 0;
    }
    set_flag(c, 36, false);
    set_flag(c, 37, false);
    c->list = p + 12;
    c->list_count = p[11];
    c->list_param1 = p[10];
    c->list_param2 = p[9];
    c->list_cursor = 0;
    c->list_top = 0;
    c->mode = 28;
    return 0;
}

int32_t cscr_cmd_popup_query(CScriptContext* c) {
    const uint8_t* p = cscr_take_guarded(c, 11);
    if (!p || rebuilding(c)) return 0;
    c->mode = 33;
    c->sub_state = 0;
    // Bounded by the command: a string without its zero ends at the command's last byte.
    uint8_t src[128] = {};
    memcpy(src, p + 10, std::min<size_t>(p[1] - 10, sizeof src - 1));
    cscr_copy_inverted(src, c->popup, sizeof c->popup);
    return 1;
}
