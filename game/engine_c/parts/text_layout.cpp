// Engine C's message text layout: the script's characters, spaces, icons, newlines and ruby marks
// laid out at the pen with the context's text attributes, and drawn every frame with a typewriter
// reveal that each item's delay holds, the rubies revealed in step with their base characters.
#include <cmath>
#include <cstring>
#include <string>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/p2_data.h"
#include "game/engine_c/parts/parts.h"
#include "game/textures/glyph_trace.h"

// The add calls append items to one shared array, each placed at the pen, which then moves on, and
// drawing walks that array from its start on each call. The low byte of an item's code tells its
// kind: 2 a space, 3 a ruby mark, 4 an icon, with their value in the high byte; the whole code 10
// is a newline, 0 ends the list, and the rest are characters. Ruby start and end must enclose the
// base characters, because the end measures what was appended between them. Drawing the items
// marks a ruby as reached, and the ruby draw shows reached ones only.
CTextLayout engc_text_layout;

namespace {

CTextLayout& L() { return engc_text_layout; }

// Hands out the slot at count without claiming it; the claim is the later count++. The slot is
// cleared because callers set only some fields: a space leaves its delay at 0 and so never holds
// the reveal. When the array is full the add calls return 0 before they touch the pen.
CTextItem* next_item() {
    if (L().count < 0 || L().count >= kEngcTextItems) return nullptr;
    CTextItem* it = &L().items[L().count];
    *it = {};
    return it;
}

void appended() {
    L().count++;
    L().all_shown = 0;
}

int32_t nearest(float f) {
    // NaN is the one value unequal to itself. It and the two range checks come before the cast,
    // since converting a float that does not fit an int32_t is undefined.
    if (!(f == f)) return 0;
    const float r = std::round(f);
    if (r >= 2147483647.0f) return INT32_MAX;
    if (r <= -2147483648.0f) return INT32_MIN;
    return (int32_t)r;
}

size_t units(const char* text, size_t capacity) { return strnlen(text, capacity) / 2; }

// The four calls that show icon 13 as an effect on sub effect slot k + 1.
void icon13(int32_t k, int32_t x, int32_t y, int32_t z, const uint8_t* colour) {
    engc_part_fx_sub_play(k + 1, 9975, 20);
    engc_part_fx_sub_move(k + 1, x, y, z, 0);
    engc_part_fx_sub_set_colour(k + 1, colour, 0);
    engc_part_fx_sub_clear_a(k + 1, 2);
}

// The pen's step over a character before its right bearing: the blanks' own widths (a script's
// one-byte space is the code 0x0020), the cell for any other.
int32_t pen_step(uint16_t code, int32_t step) {
    if (code == 0x0020 || code == 0x2000 || code == 0x6B87 || code == 0x6E87) return 12;
    if (code == 0x4081) return 25;
    return engc_part_line_size0(step, 0);
}

}  // namespace

int32_t engc_part_reference_width(int32_t step) {
    return engc_part_char_width(p2_data().text.reference_char, step, 0);
}

int32_t engc_part_text_add_char(uint8_t lead, uint8_t trail, int32_t delay) {
    CTextItem* it = next_item();
    if (!it) return 0;
    // The lead byte goes low, so lead 0x81 with trail 0x67 is 0x6781, the value the code drawing
    // tests for its own shift of 10.
    const uint16_t code = (uint16_t)(trail << 8 | lead);
    it->code = code;
    it->delay = (uint8_t)delay;
    it->colour_index = L().colour_index;
    it->size_step = L().size_step;
    const int32_t step = L().size_step;
    // The bearings are trimmed off both sides. With the pen at 100, a left bearing of 3, a step of
    // 24 and a right bearing of 4, the glyph is placed at 97 and the pen ends at 97 + 24 - 4 =
    // 117. The shift of 10 for one character moves its glyph but not the pen.
    int32_t x = L().pen_x - engc_part_char_left(code, step, 0);
    it->x = (int16_t)(x + (lead == 0x81 && trail == 0x67 ? 10 : 0));
    x += pen_step(code, step);
    L().pen_x = (int16_t)(x - engc_part_char_right(code, step, 0));
    it->y = L().pen_y;
    appended();
    return 1;
}

int32_t engc_part_text_add_space(int32_t width) {
    CTextItem* it = next_item();
    if (!it) return 0;
    // A width of 8 is stored as 0x0802. Drawing skips the item, as the gap is already in the
    // positions that follow, but the ruby end reads the width back from the high byte, which holds
    // 0 to 255.
    it->code = (uint16_t)((width & 0xFF) << 8 | 2);
    it->x = L().pen_x;
    it->y = L().pen_y;
    L().pen_x = (int16_t)(L().pen_x + width);
    appended();
    return 1;
}

int32_t engc_part_text_add_icon(int32_t icon, int32_t size, int32_t delay) {
    CTextItem* it = next_item();
    if (!it) return 0;
    it->code = (uint16_t)((icon & 0xFF) << 8 | 4);
    it->delay = (uint8_t)delay;
    it->size_step = (int8_t)size;
    it->x = L().pen_x;
    it->y = L().pen_y;
    // Icon 13 is played as an effect, not drawn as a glyph, so it has no style width: its anchor
    // is 16 right of and below the pen, and the pen moves a fixed 32.
    if (icon == 13) {
        it->x = (int16_t)(L().pen_x + 16);
        it->y = (int16_t)(L().pen_y + 16);
        L().pen_x = (int16_t)(L().pen_x + 32);
    } else {
        if (icon == 14) it->y = (int16_t)(L().pen_y + 3);
        L().pen_x = (int16_t)(L().pen_x + engc_part_style_width(icon, size));
    }
    appended();
    return 1;
}

int32_t engc_part_text_add_newline() {
    CTextItem* it = next_item();
    if (!it) return 0;
    it->code = 10;
    L().pen_x = (int16_t)(L().left_margin + 16);
    // The line height comes from the reference character at size step 0, whatever size is current:
    // a width of 24 moves the pen down 31.
    L().pen_y = (int16_t)(L().pen_y + engc_part_reference_width(0) + 7);
    appended();
    return 1;
}

void engc_part_text_ruby_start(const char* text) {
    // Repeats the test in next_item, so the pointer taken below cannot be null, and also stops
    // when the ruby records are used up.
    if (L().count < 0 || L().count >= kEngcTextItems || L().ruby_next >= kEngcRubies) return;
    CTextItem* it = next_item();
    it->code = (uint16_t)(L().ruby_next << 8 | 3);
    it->colour_index = L().colour_index;
    it->size_step = L().size_step;
    it->x = L().pen_x;
    it->y = L().pen_y;
    CRubyRecord& r = L().ruby[L().ruby_next];
    r = {};
    // The record was just cleared and the copy stops one byte short, so the text stays terminated
    // however long the reading is.
    strncpy(r.text, text, sizeof r.text - 1);
    r.speed = 1.0f;
    r.shown = 2;
    // Taken before count moves on, so it is the index of the mark itself and the base characters
    // start at the next item.
    r.item_index = (int16_t)L().count;
    r.x = L().pen_x;
    r.y = (int16_t)(L().pen_y - engc_part_reference_width(L().base_size) + 3);
    r.colour_index = L().colour_index;
    L().ruby_next++;
    L().count++;
}

// Closes the newest ruby by adding up the widths and delays of the items after its mark. The
// delays, shared out over the reading's characters, give the frames per character: two base
// characters with delay 6 and a reading of four give 12 / 4 = 3.
void engc_part_text_ruby_end() {
    if (L().ruby_next == 0) return;
    CRubyRecord& r = L().ruby[L().ruby_next - 1];
    int32_t width = 0;
    float delays = 0.0f;
    for (int32_t i = r.item_index + 1; i < L().count && i < kEngcTextItems; i++) {
        const CTextItem& it = L().items[i];
        if ((it.code & 0xFF) == 3) continue;
        if ((it.code & 0xFF) == 2) {
            width += it.code >> 8;
            continue;
        }
        width += engc_part_char_width(it.code, it.size_step, 0);
        delays += (float)it.delay;
    }
    const int32_t n = (int32_t)units(r.text, sizeof r.text);
    const float speed = n ? delays / (float)n : 0.0f;
    // The ruby draw divides by the speed, so it must not be 0. With 0.1 the first frame already
    // shows 2 * 10 + 2 = 22 bytes, eleven characters.
    r.speed = speed > 0.0f ? speed : 0.1f;
    r.width = (int16_t)width;
    const int32_t t = engc_part_text_width(r.text, -4, 0, 0);
    // A reading wider than its base, or an empty one, gets 0 and is drawn at its natural spacing.
    // Otherwise each character gets an equal cell: a base of 72 over four characters gives 18.
    r.spacing = width < t || n == 0 ? 0 : (uint8_t)(width / n);
    L().all_shown = 0;
}

// Opens a new level on the context's stack and makes it current for the items added next. A size
// outside -10 to 10 or a colour outside 0 to 15 inherits the level below, so such a value changes
// just the other attribute; the unsigned cast sends negative colours the same way. At depth 255
// nothing happens.
void engc_part_text_attr_push(CScriptContext* ctx, int32_t colour, int32_t size) {
    if (ctx->depth >= 255 || ctx->depth < 0) return;
    const int d = ++ctx->depth;
    ctx->attr_b[d] = size >= -10 && size <= 10 ? (int8_t)size : ctx->attr_b[d - 1];
    ctx->attr_a[d] = (uint32_t)colour <= 15 ? (uint8_t)colour : ctx->attr_a[d - 1];
    L().size_step = ctx->attr_b[d];
    L().colour_index = ctx->attr_a[d];
}

// Goes back to the level below by rereading its stored values. Level 0 is the base and cannot be
// popped.
void engc_part_text_attr_pop(CScriptContext* ctx) {
    if (ctx->depth <= 0 || ctx->depth > 255) return;
    const int d = --ctx->depth;
    L().size_step = ctx->attr_b[d];
    L().colour_index = ctx->attr_a[d];
}

uint16_t engc_part_text_pen_x() { return (uint16_t)L().pen_x; }
uint16_t engc_part_text_pen_y() { return (uint16_t)L().pen_y; }
void engc_part_text_set_state_1() { L().state = 1; }
void engc_part_text_set_state_2() { L().state = 2; }
void engc_part_text_set_state_3() { L().state = 3; }
void engc_part_text_set_limit(int32_t v) { L().limit = (int16_t)v; }

// With no frames to spend the colour applies at once, and the three effect slots that icon 13 uses
// are recoloured here too. Otherwise only the ends and the length of the fade are stored, and
// nothing in this function advances it.
void engc_part_set_tint(const uint8_t* colour, int32_t frames) {
    CColourTween& t = L().tint;
    if (frames <= 0) {
        memcpy(t.now, colour, 4);
        t.step = t.total = 0;
        for (int k = 1; k <= 3; k++) engc_part_fx_sub_set_colour(k, colour, 0);
        return;
    }
    memcpy(t.from, L().colour.now, 4);
    memcpy(t.to, colour, 4);
    t.step = 0;
    t.total = (int16_t)frames;
}

// Copies the first line's codes without spaces and ruby marks. The count n limits the items read,
// so dst needs room for at most n codes. A newline ends the copy without writing a terminator, so
// a reader that stops at 0 needs dst cleared beforehand.
void engc_part_text_copy_codes(uint16_t* dst, int32_t n) {
    int32_t j = 0;
    for (int32_t i = 0; i < n; i++) {
        if (i >= kEngcTextItems) {
            dst[j++] = 0;
            continue;
        }
        const uint16_t code = L().items[i].code;
        if (code == 10) return;
        if ((code & 0xFF) != 2 && (code & 0xFF) != 3) dst[j++] = code;
    }
}

void engc_part_text_draw_items(CTextItem* items, CRubyRecord* ruby, int32_t z, int32_t mode, const uint8_t* colour,
                               int32_t dx, int32_t dy, uint8_t* done) {
    int32_t k = 0;
    std::string script;   // the characters, for the glyph trace
    if (glyph_trace_on())
        for (int32_t i = 0; i < kEngcTextItems && items[i].code; i++) {
            const uint8_t kind = items[i].code & 0xFF;
            if (items[i].code == 10 || kind == 2 || kind == 3 || kind == 4) continue;
            script += (char)kind;
            if (items[i].code >> 8) script += (char)(items[i].code >> 8);
        }
    const GlyphTraceSjis text("script", script.c_str(), (int32_t)script.size());
    for (int32_t i = 0; i < kEngcTextItems; i++) {
        CTextItem& it = items[i];
        if (it.code == 10) continue;
        if (it.code == 0) {
            // An empty list leaves done as the caller set it; it becomes 1 only when the end is
            // reached past at least one item.
            if (i > 0) *done = 1;
            break;
        }
        const uint8_t kind = it.code & 0xFF;
        if (kind == 3) {
            if (ruby) ruby[(it.code >> 8) % kEngcRubies].reached = 1;
            continue;
        }
        if (kind == 4) {
            const int32_t icon = it.code >> 8;
            if (icon != 13)
                engc_part_draw_style_glyph(icon, it.x + 3, it.y, z, it.size_step, colour, 4);
            else if (k < 3)
                icon13(k++, it.x, it.y - 1, z, colour);
        } else if (kind != 2) {
            engc_part_char_draw_font0(it.x + dx, it.y + dy, z, it.code, mode == 2 ? 5 : it.colour_index, it.size_step,
                                      1, colour);
        }
        // The item is drawn before its delay is tested, so the delay holds back what follows it:
        // with 3, the walk stops here for three frames in mode 1 and passes on the fourth. Other
        // modes do not count down, so the text stays revealed up to this point.
        if (it.delay) {
            if (mode == 1) it.delay--;
            *done = 0;
            break;
        }
    }
    for (int32_t s = 1; s <= 3; s++) engc_part_fx_sub_set_colour(s, colour, 0);
}

void engc_part_text_draw_ruby(CTextItem*, CRubyRecord* ruby, int32_t z, int32_t mode, const uint8_t* colour, int32_t,
                              int32_t, uint8_t*) {
    for (int32_t i = 0; i < kEngcRubies; i++) {
        CRubyRecord& r = ruby[i];
        if (!r.reached) continue;
        if (r.shown < 128) {
            r.counter++;
            // Two bytes make a character, and the first shows at once. At speed 3, counter 1
            // rounds to 0 and gives 2 bytes, counter 2 rounds to 1 and gives 4, counter 5 rounds
            // to 2 and gives 6. The sum is 64-bit because doubling a clamped INT32_MAX would
            // overflow.
            const int64_t s = 2 * (int64_t)nearest((float)r.counter / r.speed) + 2;
            r.shown = (int16_t)(s > 128 || s < 0 ? 128 : s);
        }
        char text[sizeof r.text + 2] = {};
        const size_t n = strnlen(r.text, sizeof r.text);
        memcpy(text, r.text, (size_t)r.shown < n ? (size_t)r.shown : n);
        engc_part_text_draw_spaced(r.x, r.y, z, text, mode == 2 ? 5 : r.colour_index, r.spacing, colour);
    }
}

void engc_part_text_draw_spaced(int32_t x, int32_t y, int32_t z, const char* text, int32_t palette, int32_t spacing,
                                const uint8_t* colour) {
    // A reading is its message's own text, which comes and goes with the page; spaced out, each
    // letter stands apart, a text of its own.
    if (spacing < 1) {
        const GlyphTraceSjis trace("script", text, glyph_trace_on() ? (int32_t)strlen(text) : 0);
        engc_part_text_draw_mode4(x, y, z, text, palette, -4, 0, colour);
        return;
    }
    const auto* t = (const uint8_t*)text;
    const size_t n = strlen(text) / 2;
    int32_t cx = x;
    for (size_t i = 0; i < n; i++) {
        const uint16_t c = (uint16_t)(t[2 * i] | t[2 * i + 1] << 8);
        const int32_t w = engc_part_char_width(c, -4, 0);
        // Each letter is centred in its cell. With spacing 18 and a width of 12 it is drawn at 9 -
        // 6 = 3 into the cell. The two halves are added separately so that an odd spacing keeps
        // its full size: 17 is 8 and then 9.
        cx += spacing / 2;
        const GlyphTraceSjis trace("script", text + 2 * i, glyph_trace_on() ? 2 : 0);
        engc_part_char_draw_font0(cx - (w + 1) / 2, y, z, c, palette, -4, 0, colour);
        cx += spacing - spacing / 2;
    }
}

// Draws a plain list of codes, such as the copy made above, working out the positions again with
// the same bearings and steps as when characters are added. One size step serves the whole list,
// and a null colour selects the default from the data.
void engc_part_text_draw_codes(const uint16_t* codes, int32_t n, int32_t x, int32_t y, int32_t z, int32_t step,
                               const uint8_t* given) {
    const uint8_t* colour = given ? given : p2_data().text.colour_codes;
    int32_t cx = x, k = 0;
    for (int32_t i = 0; i < n; i++) {
        const uint16_t code = codes[i];
        if (code == 0 || code == 10) return;
        const uint8_t kind = code & 0xFF;
        if (kind == 2 || kind == 3) continue;
        if (kind == 4) {
            const int32_t icon = code >> 8;
            if (icon == 13) {
                if (k > 2) continue;
                icon13(k++, cx - 16, y - 6, z, colour);
            } else {
                engc_part_draw_style_glyph(icon, cx, y, z, step, colour, 4);
            }
            cx += 32;
            continue;
        }
        cx -= engc_part_char_left(code, step, 0);
        engc_part_char_draw_font0(cx + (code == 0x6781 ? 10 : 0), y, z, code, 0, step, 1, colour);
        cx += pen_step(code, step);
        cx -= engc_part_char_right(code, step, 0);
    }
}
