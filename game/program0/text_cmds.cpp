// Inline text commands: text positions, the style and size stacks, rubies, names, numbers and
// glossary terms printed into the text, spaces, icons, the per-character wait and the text colour.
#include <cstring>

#include "game/program0/commands.h"
#include "game/program0/message_page.h"
#include "game/program0/p0_data.h"
#include "game/util/banks.h"

// When set, the next space command in a choice being built is made 32 narrower and clears it.
int32_t mscr_choice_line_start;

namespace {

// Prints a text of one- and two-byte characters: a lead byte above 128 takes the next byte with it;
// a lone lead byte at the end is dropped. after_char runs after each character of the walk.
template <typename F>
void print_text(ModeScriptContext* ctx, const char* text, F after_char) {
    // Read as unsigned, since a signed char would make every lead byte negative and the test
    // against 128 would fail.
    const uint8_t* s = (const uint8_t*)text;
    int i = 0;
    // The walk needs a following byte, so a one-byte character at the very end is printed after
    // the loop, without a call of after_char: "AB" calls it once.
    while (s[i] && s[i + 1]) {
        if (s[i] > 128) {
            mscr_put_char(ctx, s[i], s[i + 1]);
            i += 2;
        } else {
            mscr_put_char(ctx, s[i], 0);
            i += 1;
        }
        after_char();
    }
    if (s[i] && s[i] <= 128) mscr_put_char(ctx, s[i], 0);
}

void print_text(ModeScriptContext* ctx, const char* text) {
    print_text(ctx, text, [] {});
}

// The page knows only the current size and style, so this must follow every change of the depth.
void set_page_style(const ModeScriptContext* ctx) {
    mscr_page_set_size(ctx->size_stack[ctx->style_depth]);
    mscr_page_set_style(ctx->style_stack[ctx->style_depth]);
}

bool depth_ok(const ModeScriptContext* ctx) { return ctx->style_depth >= 0 && ctx->style_depth <= 255; }

}  // namespace

// A size outside -10..10 or a style outside 0..15 means "as before" and is copied from the level
// below. Level 0 is never written here, so it keeps the base values, and a full stack ignores the
// push.
void mscr_style_push(ModeScriptContext* ctx, int32_t style, int32_t size) {
    if (!depth_ok(ctx)) ctx->style_depth = 0;
    if (ctx->style_depth == 255) return;
    const int16_t d = ++ctx->style_depth;
    ctx->size_stack[d] = size >= -10 && size <= 10 ? (int8_t)size : ctx->size_stack[d - 1];
    ctx->style_stack[d] = style >= 0 && style <= 15 ? (uint8_t)style : ctx->style_stack[d - 1];
    set_page_style(ctx);
}

void mscr_style_pop(ModeScriptContext* ctx) {
    if (!depth_ok(ctx)) ctx->style_depth = 0;
    if (ctx->style_depth <= 0) return;
    ctx->style_depth--;
    set_page_style(ctx);
}

int8_t mscr_style_size(const ModeScriptContext* ctx) { return depth_ok(ctx) ? ctx->size_stack[ctx->style_depth] : 0; }

void mscr_text_space(ModeScriptContext* ctx, int32_t width) {
    // The choice window's cell of a space has the form of an icon's: width x 256 + 2.
    if (mscr_output_mode(ctx) == 1) mode_choice_put_icon((uint8_t)width);
    else mscr_page_put_space((int16_t)width);
    mscr_bit_set(ctx, kFlagTextPending, true);
}

int32_t mscr_cmd_set_margin_x(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 6, MscrGuard::None);
    if (!c) return 0;
    ctx->text_margin_x = mscr_s16(c, 4);
    mscr_page_set_margin_x(ctx->text_margin_x);
    return 0;
}

int32_t mscr_cmd_set_aux_x(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 6, MscrGuard::None);
    if (!c) return 0;
    ctx->text_aux_x = mscr_s16(c, 4);
    mscr_page_set_aux_x(ctx->text_aux_x);
    return 0;
}

int32_t mscr_cmd_set_top_y(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 6, MscrGuard::None);
    if (!c) return 0;
    ctx->text_top_y = mscr_s16(c, 4);
    mscr_page_set_top_y(mscr_u16(c, 4));
    return 0;
}

int32_t mscr_cmd_style_push(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 6, MscrGuard::None);
    // The size comes first in the command and the style second, both signed, so a style byte of
    // 0xFF reads as -1 and keeps the current style.
    if (c) mscr_style_push(ctx, (int8_t)c[5], (int8_t)c[4]);
    return 0;
}

int32_t mscr_cmd_style_pop(ModeScriptContext* ctx) {
    if (mscr_enter(ctx, 4, MscrGuard::None)) mscr_style_pop(ctx);
    return 0;
}

int32_t mscr_cmd_ruby_open(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 5, MscrGuard::None);
    if (!c) return 0;
    const uint8_t n = c[4];
    if (n >= 64) return 0;
    // The text starts at byte 5 and must fit in the length held in byte 1: a ruby of 10 bytes
    // needs a command of at least 15.
    if (5 + n > c[1]) {
        mscr_refuse(ctx, c, "ruby of length", n, "longer than its command");
        return 0;
    }
    char text[65];
    // The text is stored with its bits inverted: 0xBE becomes 0x41, the letter A.
    for (int i = 0; i < n; i++) text[i] = (char)~c[5 + i];
    text[n] = 0;
    mscr_page_ruby_open(text);
    return 0;
}

int32_t mscr_cmd_ruby_close(ModeScriptContext* ctx) {
    if (mscr_enter(ctx, 4, MscrGuard::None)) mscr_page_ruby_close();
    return 0;
}

int32_t mscr_cmd_print_name(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 5, MscrGuard::None);
    if (!c) return 0;
    const int32_t slot = mscr_operand(ctx, c[4]);
    if (slot < 0 || slot >= kNameSlots) {
        mscr_refuse(ctx, c, "name slot", slot, "the slots are 0..31");
        return 0;
    }
    // A name that fills its 32 bytes ends there.
    char name[kNameBytes + 1] = {};
    app_get_name(slot, name);
    print_text(ctx, name);
    return 0;
}

int32_t mscr_cmd_print_var(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 5, MscrGuard::None);
    if (!c) return 0;
    const int32_t var = mscr_operand(ctx, c[4]);
    if (var < 0 || var >= kGameVars) {
        mscr_refuse(ctx, c, "variable", var, "the variables are 0..45");
        return 0;
    }
    // Held in 64 bits so that the lowest 32-bit value can be negated without overflow.
    int64_t v = app_get_var(var);
    if (v < 0) {
        mscr_put_char(ctx, 0x81, 0x5B);
        v = -v;
    }
    // The number shown is the value in tenths.
    v /= 10;
    char digits[24];
    int n = 0;
    // Digits come out last first and are printed from the end of the buffer. The loop runs at
    // least once, so 0 shows one digit; -57 shows the sign and 5. In Shift-JIS, 0x82 0x4F is the
    // full-width 0 and the other digits follow it.
    do {
        digits[n++] = (char)(v % 10);
        v /= 10;
    } while (v);
    while (n) mscr_put_char(ctx, 0x82, (uint8_t)(0x4F + digits[--n]));
    return 0;
}

namespace {

// The term in brackets with its two rubies: the first covers the text's first characters (the
// count the text table gives), the second the rest.
void print_term_text(ModeScriptContext* ctx, int32_t id) {
    mscr_put_char(ctx, 0x81, 0x6B);
    char t1[64] = {}, t2[64] = {}, t3[64] = {};
    scr_text_copy_by_id(id, t1, sizeof t1);
    scr_text_copy2_by_id(id, t2, sizeof t2);
    scr_text_copy3_by_id(id, t3, sizeof t3);
    const int32_t k = scr_text_entry_byte24(id);
    bool first_open = t2[0] != 0, second_open = false;
    if (first_open) mscr_page_ruby_open(t2);
    int32_t count = 0;
    print_text(ctx, t1, [&] {
        // With k 2 and four two-byte characters, the first ruby closes after the second character
        // and the other covers the last two. If the count never reaches k, the first ruby stays
        // open over the whole term and is closed after the walk.
        if (++count != k) return;
        mscr_page_ruby_close();
        first_open = false;
        if (t3[0]) {
            mscr_page_ruby_open(t3);
            second_open = true;
        }
    });
    if (first_open) mscr_page_ruby_close();
    if (second_open) mscr_page_ruby_close();
    mscr_put_char(ctx, 0x81, 0x6C);
}

}  // namespace

int32_t mscr_cmd_print_term(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 6, MscrGuard::None);
    if (!c) return 0;
    const int32_t id = mscr_u16(c, 4);
    // The flag with the term's number picks the style. The size of -100 is out of range on purpose
    // for mscr_style_push, which then keeps the current size.
    mscr_style_push(ctx, app_test_flag(id) ? 7 : 2, -100);
    print_term_text(ctx, id);
    mscr_style_pop(ctx);
    return 0;
}

int32_t mscr_cmd_print_term_mark(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 6, MscrGuard::Pending);
    if (!c) return 0;
    const int32_t id = mscr_u16(c, 4);
    // Read before the flag is set below, because both the style and the change to state 29 depend
    // on whether it was set earlier.
    const bool seen = app_test_flag(id);
    mscr_style_push(ctx, seen ? 7 : 2, -100);
    app_set_flag(id, 1);
    const int32_t x0 = mscr_page_cursor_x(), y0 = mscr_page_cursor_y();
    print_term_text(ctx, id);
    const int32_t x1 = mscr_page_cursor_x();
    const int32_t w = mode_char_width(p0_data().reference_char, mscr_style_size(ctx), 0);
    // The anchor is the middle of the printed term: from 100 to 160 gives 130. If the cursor ended
    // left of its start, as after a line break, the start is used instead.
    ctx->anchor_x = (uint16_t)(x1 < x0 ? x0 : (x0 + x1) / 2);
    ctx->anchor_y = (uint16_t)(y0 + w / 2);
    mscr_style_pop(ctx);
    if (!seen) ctx->state = 29;
    return 0;
}

// Stores the text in the context and moves to state 33 at phase 0; it returns 1 where the other
// commands here return 0.
int32_t mscr_cmd_popup(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 6, MscrGuard::Pending);
    if (!c) return 0;
    ctx->state = 33;
    ctx->phase = 0;
    mscr_decode_text(c, 6, ctx->popup_text, 127);
    ctx->popup_text[127] = 0;
    return 1;
}

int32_t mscr_cmd_flag_list_menu(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 6, MscrGuard::Pending);
    if (!c) return 0;
    const int32_t n = mscr_items_held(ctx, c, c[5], "a flag list of entries");
    mscr_system.mscr_skip_flag = 0;
    // Points into the command itself, so the script's bytes must stay in place while the list is
    // in use.
    ctx->flag_list = c + 6;
    ctx->flag_list_count = (uint8_t)n;
    ctx->flag_list_var = c[4];
    ctx->flag_list_cursor = ctx->flag_list_row = 0;
    ctx->state = 28;
    mscr_flag_list_open();
    return 0;
}

int32_t mscr_cmd_space(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 5, MscrGuard::None);
    if (!c) return 0;
    int32_t width = c[4];
    // Applied once per mark: a space of 48 becomes 16, and the next one keeps its full width.
    if (mscr_bit(ctx, kFlagChoiceBuild) && mscr_choice_line_start) {
        width -= 32;
        mscr_choice_line_start = 0;
    }
    mscr_text_space(ctx, width);
    return 0;
}

int32_t mscr_cmd_icon(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 6, MscrGuard::None);
    if (c) mscr_page_put_icon(c[4], (int8_t)c[5], (uint8_t)mscr_char_wait_now(ctx));
    return 0;
}

int32_t mscr_cmd_set_char_wait(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 6, MscrGuard::None);
    if (c) ctx->char_wait = mscr_u16(c, 4);
    return 0;
}

int32_t mscr_cmd_text_colour(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 10, MscrGuard::Window);
    if (!c) return 0;
    uint32_t colour;
    // Copied bytewise because the command's bytes need not be aligned for a 32-bit read.
    memcpy(&colour, c + 4, 4);
    mscr_page_set_colour(&colour, mscr_u16(c, 8));
    return 0;
}
