// The script commands on the message text: rubies, the window's margins, and names, numbers,
// glossary terms, spacings and icons printed into the text. Each consumes itself and lets the
// context go on in the same frame.
#include <cstring>

#include "game/engine_b/banks.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/parts/message.h"
#include "game/engine_b/script/script.h"
#include "platform_modules/plt.h"

namespace {

// The limit counts the closing zero, so the longest ruby that fits is 63 bytes.
constexpr int kRubyBytes = 64;

// The current command when it holds n bytes, consumed; null (the context stopped) otherwise.
const uint8_t* take(BScriptContext* c, int32_t n) { return bscr_command_take(c, n); }

// Prints a string of one- and two-byte characters; calls after(count) behind each character of
// the walk. A lone lead byte at the end is dropped.
template <typename After>
void print_string(BScriptContext* c, const char* text, size_t size, After after) {
    // Read as unsigned: with a signed char the lead bytes above 0x80 would be negative and fail
    // the test below.
    const auto* s = (const uint8_t*)text;
    size_t i = 0;
    int32_t count = 0;
    // The walk needs a nonzero following byte, so a final one-byte character leaves the loop and
    // is printed by the last line, without a call to after. "AB" prints A with count 1 here and B
    // below. A final two-byte character is still counted.
    while (i + 1 < size && s[i] && s[i + 1]) {
        if (s[i] > 0x80) {
            bscr_text_put_char(c, s[i], s[i + 1]);
            i += 2;
        } else {
            bscr_text_put_char(c, s[i], 0);
            i += 1;
        }
        after(++count);
    }
    if (i < size && s[i] && s[i] <= 0x80) bscr_text_put_char(c, s[i], 0);
}

void print_string(BScriptContext* c, const char* text, size_t size) {
    print_string(c, text, size, [](int32_t) {});
}

}  // namespace

// Byte 4 holds the text length n and the text follows from byte 5. The header is checked first
// because n can't be read without it, then the whole command.
int32_t bscr_cmd_ruby_begin(BScriptContext* c) {
    const uint8_t* p = bscr_command_n(c, 5);
    if (!p) return 1;
    const int32_t n = p[4];
    if (n < kRubyBytes && !bscr_command_n(c, 5 + n)) return 1;
    // The position moves on before the length is judged, so an overlong ruby is stepped over and
    // the script goes on behind it.
    c->pos += p[1];
    if (n >= kRubyBytes) {
        plt_log("engb: script context %d: a ruby of %d bytes is longer than %d; it is skipped",
                (int)(c - bscr_system.ctx), n, kRubyBytes - 1);
        return 0;
    }
    char text[kRubyBytes];
    // The text is stored with every bit inverted, so a stored 0x7D becomes 0x82. It has no
    // terminator of its own; the next line adds one.
    for (int32_t k = 0; k < n; k++) text[k] = (char)~p[5 + k];
    text[n] = 0;
    engb_part_ruby_begin(text);
    return 0;
}

int32_t bscr_cmd_ruby_end(BScriptContext* c) {
    if (!take(c, 4)) return 1;
    engb_part_ruby_end();
    return 0;
}

int32_t bscr_cmd_msg_left(BScriptContext* c) {
    const uint8_t* p = take(c, 6);
    if (!p) return 1;
    // The context keeps a signed copy beside the value given to the text: 0xFFF0 is cast to -16.
    c->msg_left = (int16_t)bscr_u16(p + 4);
    bscr_text_set_origin_x(bscr_u16(p + 4));
    return 0;
}

int32_t bscr_cmd_msg_aux(BScriptContext* c) {
    const uint8_t* p = take(c, 6);
    if (!p) return 1;
    c->msg_aux = (int16_t)bscr_u16(p + 4);
    engb_part_msg_aux_set(bscr_u16(p + 4));
    return 0;
}

int32_t bscr_cmd_msg_top(BScriptContext* c) {
    const uint8_t* p = take(c, 6);
    if (!p) return 1;
    c->msg_top = (int16_t)bscr_u16(p + 4);
    bscr_text_set_origin_y(bscr_u16(p + 4));
    return 0;
}

int32_t bscr_cmd_print_name(BScriptContext* c) {
    const uint8_t* p = take(c, 5);
    if (!p) return 1;
    // The extra zero byte ends the walk even when the name fills all kEngbNameBytes.
    char name[kEngbNameBytes + 1] = {};
    engb_get_name(bscr_operand_value(c, p[4]), name);
    print_string(c, name, sizeof name);
    return 0;
}

int32_t bscr_cmd_put_space(BScriptContext* c) {
    const uint8_t* p = take(c, 5);
    if (!p) return 1;
    bscr_text_control(c, p[4]);
    return 0;
}

int32_t bscr_cmd_put_icon(BScriptContext* c) {
    const uint8_t* p = take(c, 6);
    if (!p) return 1;
    // The second operand is signed, so 0xFF is passed on as -1.
    bscr_text_control_wait(c, p[4], (int8_t)p[5]);
    return 0;
}

int32_t bscr_cmd_print_number(BScriptContext* c) {
    const uint8_t* p = take(c, 5);
    if (!p) return 1;
    // Held in 64 bits so that negating the lowest 32-bit value doesn't overflow.
    int64_t v = engb_get_var(bscr_operand_value(c, p[4]));
    if (v < 0) {
        bscr_text_put_char(c, 0x81, 0x5B);
        v = -v;
    }
    // Every digit but the last, at least one.
    char digits[12];
    // Digits are collected from the low end and printed backwards: 1234 gives q = 123, stored as
    // 3, 2, 1 and printed as 1, 2, 3. The do loop runs once even for q = 0, so 7 prints a single
    // 0.
    int n = 0;
    int64_t q = v / 10;
    do {
        digits[n++] = (char)(q % 10);
        q /= 10;
    } while (q);
    while (n > 0) bscr_text_put_char(c, 0x82, (uint8_t)(0x4F + digits[--n]));
    return 0;
}

// Prints the term between two bracketing characters, with up to two rubies over it: the first
// covers the characters up to the split, the second the rest. With split 2 and four two-byte
// characters, each ruby covers two.
void engb_part_term_write(BScriptContext* c, int32_t t) {
    bscr_text_put_char(c, 0x81, 0x6B);
    char text[kRubyBytes] = {}, ruby_a[kRubyBytes] = {}, ruby_b[kRubyBytes] = {};
    engb_part_copy_text_by_id(t, text, sizeof text);
    engb_part_copy_text_b_by_id(t, ruby_a, sizeof ruby_a);
    engb_part_copy_text_c_by_id(t, ruby_b, sizeof ruby_b);
    const int32_t split = engb_part_text_value_a_by_id(t);
    (void)engb_part_text_value_b_by_id(t);
    bool open_a = false, open_b = false;
    if (ruby_a[0]) {
        engb_part_ruby_begin(ruby_a);
        open_a = true;
    }
    // The callback runs behind the printed character, so the first ruby closes after character
    // number split and the second opens before the next one. Counting starts at 1, so a split of 0
    // matches nothing and the first ruby covers the whole text.
    print_string(c, text, sizeof text, [&](int32_t count) {
        if (count != split) return;
        if (open_a) {
            engb_part_ruby_end();
            open_a = false;
        }
        if (ruby_b[0]) {
            engb_part_ruby_begin(ruby_b);
            open_b = true;
        }
    });
    // Closes what the walk left open: the first ruby if the split was not reached, otherwise the
    // second.
    if (open_a) engb_part_ruby_end();
    if (open_b) engb_part_ruby_end();
    bscr_text_put_char(c, 0x81, 0x6C);
}

int32_t bscr_cmd_print_term(BScriptContext* c) {
    const uint8_t* p = take(c, 6);
    if (!p) return 1;
    // The term's number is also the number of the flag that picks its style, 7 when set and 2 when
    // not. The push and pop must stay paired around the printing so that the following text gets
    // its own style back.
    const int32_t t = bscr_u16(p + 4);
    engb_part_style_push(c, engb_test_flag(t) ? 7 : 2, -100);
    engb_part_term_write(c, t);
    engb_part_style_pop(c);
    return 0;
}
