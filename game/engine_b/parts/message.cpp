// Engine B's message text buffer: appending characters, spacings, icons, newlines and rubies at the
// pen, the style stack of a context, and the per-frame drawing that reveals the cells one by one.
#include "game/engine_b/parts/message.h"

#include <cstring>

#include "game/engine_b/draw.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/script/script.h"
#include "game/engine_b/text.h"
#include "game/textures/glyph_trace.h"

BMessageBuffer engb_text_window;

namespace {

BMessageBuffer& m = engb_text_window;
int32_t g_frame_counter;

// A negative count is treated as full too, so that append cannot index before the array.
bool full() { return m.cell_count < 0 || m.cell_count >= kMessageCells; }

uint16_t reference_char() { return p1_data().text_reference_char; }

// Writes the cell at the pen but does not count it. The caller must have checked full() first and
// must raise cell_count afterwards.
BMessageCell& append(uint16_t code, uint8_t wait, uint8_t style, int8_t step) {
    BMessageCell& c = m.cells[m.cell_count];
    c = {m.pen_x, m.pen_y, code, wait, style, step};
    return c;
}

void fade_step(BMessageFade& f) {
    if (f.frames <= 0) return;
    engb_colour_lerp(f.current, f.from, f.to, f.step, f.frames);
    // The step runs from 0 up to and including frames, so a fade of 4 frames takes five calls: the
    // last one interpolates at 4 of 4, then both counters return to 0.
    f.step++;
    if (f.frames < f.step) f.step = f.frames = 0;
}

void fade_set(BMessageFade& f, const uint8_t* c, int32_t frames) {
    if (frames <= 0) {
        memcpy(f.current, c, 4);
        f.step = f.frames = 0;
        return;
    }
    // A new fade starts from the colour reached so far, so interrupting one causes no jump.
    memcpy(f.from, f.current, 4);
    memcpy(f.to, c, 4);
    f.step = 0;
    f.frames = (int16_t)frames;
}

void colour_ints(int32_t out[4], uint32_t word) {
    // Channel 0 is the lowest byte: 0x80FF4020 gives 32, 64, 255, 128.
    for (int k = 0; k < 4; k++) out[k] = (int32_t)(word >> (8 * k) & 0xFF);
}

// Copies the top of the stack to the message buffer, which stamps it on the next cells, and to the
// script's globals. Each change of depth must end with this call to keep them equal.
void mirror_top(BScriptContext* c) {
    m.style = c->style_stack[c->stack_depth];
    m.size_step = c->size_stack[c->stack_depth];
    bscr_text_style = m.style;
    bscr_text_size = m.size_step;
}

}  // namespace

bool engb_part_msg_add_char(uint8_t first, uint8_t second, uint8_t wait) {
    if (full()) return false;
    if (first <= 0x80 && second == 0) {
        // Single-byte digits and small letters become their full-width Shift-JIS forms: '0' (0x30)
        // turns into 0x82 0x4F and 'a' (0x61) into 0x82 0x81. Other single bytes pass unchanged.
        if (first >= '0' && first <= '9') second = (uint8_t)(first + 0x1F), first = 0x82;
        else if (first >= 'a' && first <= 'z') second = (uint8_t)(first + 0x20), first = 0x82;
    }
    // The lead byte sits in the low half, so a cell's low byte tells letters from the control
    // codes 2, 3, 4 and 10.
    const auto code = (uint16_t)(second << 8 | first);
    // Pulling the pen back first makes the visible part of the glyph begin at the pen. With
    // bearings of 2 and 3 and a width of 16, a pen at 100 stores x 98 and ends at 111.
    // engb_part_ruby_end measures letters by the same sum.
    m.pen_x = (int16_t)(m.pen_x - engb_part_char_left_bearing(code, m.size_step, 0));
    append(code, wait, m.style, m.size_step);
    m.pen_x = (int16_t)(m.pen_x + engb_part_char_cell_width(code, m.size_step, 0));
    m.pen_x = (int16_t)(m.pen_x - engb_part_char_right_bearing(code, m.size_step, 0));
    m.cell_count++;
    m.shown = 0;
    return true;
}

bool engb_part_msg_add_space(int32_t pixels) {
    if (full()) return false;
    // A spacing has 2 in the low byte and its width in the high byte: 12 pixels give 0x0C02. The
    // high byte holds only 0 to 255, while the pen moves by the full amount.
    append((uint16_t)((pixels & 255) << 8 | 2), 0, 0, 0);
    m.pen_x = (int16_t)(m.pen_x + (int16_t)pixels);
    m.cell_count++;
    m.shown = 0;
    return true;
}

bool engb_part_msg_add_icon(int32_t style, int32_t step, uint8_t wait) {
    if (full()) return false;
    BMessageCell& c = append((uint16_t)((style & 255) << 8 | 4), wait, 0, (int8_t)step);
    // Icon 13 is stored by its centre, 16 units in from the pen; the drawing subtracts 16 again.
    // Its advance is a fixed 22 instead of a looked-up width.
    if (style == 13) {
        c.x = (int16_t)(m.pen_x + 16);
        c.y = (int16_t)(m.pen_y + 16);
        m.pen_x = (int16_t)(m.pen_x + 22);
    } else {
        m.pen_x = (int16_t)(m.pen_x + engb_part_icon_width(style, step));
    }
    m.cell_count++;
    m.shown = 0;
    return true;
}

bool engb_part_msg_newline() {
    if (full()) return false;
    append(10, 0, 0, 0);
    m.cell_count++;
    m.shown = 0;
    m.pen_x = (int16_t)(m.left_margin + 16);
    // The line height comes from the reference character at size step 0, so letters of other sizes
    // do not change the distance between lines.
    m.pen_y = (int16_t)(m.pen_y + engb_text_line_gap + engb_part_char_cell_width(reference_char(), 0, 0));
    return true;
}

void engb_part_choice_add_char(uint8_t first, uint8_t second) {
    BChoiceMenu& g = bscr_choice_menu;
    // Characters outside the grid are dropped. The column stops at kMenuColumns, so an overlong
    // entry cannot run into the next row.
    if (g.cell_row >= 0 && g.cell_row < kMenuRows && g.cell_col >= 0 && g.cell_col < kMenuColumns)
        g.cells[g.cell_row][g.cell_col] = (int16_t)(second << 8 | first);
    if (g.cell_col < kMenuColumns) g.cell_col++;
}

void engb_part_choice_add_space(int32_t pixels) {
    BChoiceMenu& g = bscr_choice_menu;
    if (g.cell_row >= 0 && g.cell_row < kMenuRows && g.cell_col >= 0 && g.cell_col < kMenuColumns)
        g.cells[g.cell_row][g.cell_col] = (int16_t)(pixels * 256 + 2);
    if (g.cell_col < kMenuColumns) g.cell_col++;
}

void engb_part_style_push(BScriptContext* c, int32_t style, int32_t step) {
    // Entry 0 is the base style and 255 the last index, so a push at depth 255 is ignored and the
    // stack arrays need 256 entries.
    if (c->stack_depth < 0 || c->stack_depth >= 255) return;
    const int16_t below = c->stack_depth++;
    // A value out of range inherits from the entry below: steps outside -10 to 10, and styles
    // outside 0 to 15, where the unsigned cast also catches negatives. Passing -1 as the style
    // thus changes only the size.
    c->size_stack[c->stack_depth] = step >= -10 && step <= 10 ? (int8_t)step : c->size_stack[below];
    c->style_stack[c->stack_depth] = (uint32_t)style <= 15 ? (uint8_t)style : c->style_stack[below];
    mirror_top(c);
}

void engb_part_style_pop(BScriptContext* c) {
    if (c->stack_depth <= 0 || c->stack_depth > 255) return;
    c->stack_depth--;
    mirror_top(c);
}

void engb_part_ruby_begin(const char* text) {
    if (full() || m.ruby_count >= kMessageRubies) return;
    // The marker cell carries 3 in the low byte and the ruby's index in the high byte, which is
    // how the drawing finds the record.
    append((uint16_t)(m.ruby_count << 8 | 3), 0, m.style, m.size_step);
    BRubyRecord& r = m.rubies[m.ruby_count];
    memset(&r, 0, sizeof r);
    strncpy(r.text, text, sizeof r.text - 1);
    r.speed = 1.0f;
    r.shown = 2;
    // Remembers the marker's own cell; engb_part_ruby_end measures from the one after it, so the
    // base text must be appended between the two calls.
    r.mark = (int16_t)m.cell_count;
    r.style = m.style;
    r.x = m.pen_x;
    r.y = (int16_t)(m.pen_y - engb_part_char_cell_width(reference_char(), m.ref_step, 0) + 4);
    m.ruby_count++;
    m.cell_count++;
}

int32_t engb_part_ruby_end() {
    if (!m.ruby_count || m.ruby_count > kMessageRubies) return -1;
    BRubyRecord& r = m.rubies[m.ruby_count - 1];
    int32_t base = 0;
    float wait = 0.0f;
    for (int32_t i = r.mark + 1; i < m.cell_count && i < kMessageCells; i++) {
        const BMessageCell& c = m.cells[i];
        const int32_t kind = c.code & 0xFF;
        if (kind == 3) continue;
        if (kind == 2) {
            base += c.code >> 8;
            continue;
        }
        base += engb_part_char_cell_width(c.code, c.step, 0) - engb_part_char_left_bearing(c.code, c.step, 0) -
                engb_part_char_right_bearing(c.code, c.step, 0);
        wait += (float)c.wait;
    }
    // Ruby text is counted in two-byte characters.
    const int32_t n = (int32_t)(strnlen(r.text, sizeof r.text) / 2);
    // Spreads the waits of the base text over the ruby: 12 in all for 3 characters gives 4 frames
    // each. The minimum of 0.1 below keeps the later division by speed valid.
    r.speed = n ? wait / (float)n : 0.0f;
    if (!(r.speed > 0.0f)) r.speed = 0.1f;
    r.base_width = (int16_t)base;
    const int32_t w = engb_part_text_width(r.text, -4, 0);
    // If the base is wider, the ruby is spread over it: 48 units for 3 characters give a pitch of
    // 16. A ruby that is wider, or empty, gets 0.
    r.pitch = (uint8_t)(base < w || !n ? 0 : base / n);
    m.shown = 0;
    return 0;
}

void engb_part_set_tint(const uint8_t* colour, int32_t frames) { fade_set(m.tint, colour, frames); }
uint16_t engb_part_msg_pen_x() { return (uint16_t)m.pen_x; }
uint16_t engb_part_msg_pen_y() { return (uint16_t)m.pen_y; }
void engb_part_msg_wait_kind_1() { m.wait_kind = 1; }
void engb_part_msg_wait_kind_2() { m.wait_kind = 2; }
void engb_part_msg_wait_kind_3() { m.wait_kind = 3; }
void engb_part_msg_aux_set(int32_t value) { m.aux = (int16_t)value; }

// Copies up to the first newline, leaving out spacings and ruby markers. No terminator is added
// and the length is not returned, so out needs room for count values and is best cleared
// beforehand.
void engb_part_msg_copy_line(uint16_t* out, int32_t count) {
    int32_t o = 0;
    for (int32_t i = 0; i < count; i++) {
        if (i >= kMessageCells) {
            out[o++] = 0;
            continue;
        }
        const uint16_t code = m.cells[i].code;
        if (code == 10) break;
        const int32_t kind = code & 0xFF;
        if (kind == 2 || kind == 3) continue;
        out[o++] = code;
    }
}

void engb_part_msg_draw_cells(BMessageBuffer* b, BRubyRecord* rubies, int32_t z, int32_t mode, const uint32_t* colour,
                              int32_t offset_x, int32_t offset_y, uint8_t* shown) {
    int32_t ints[4];
    colour_ints(ints, *colour);
    int32_t effects = 0;
    const GlyphTraceLayout layout;   // the message's characters are one layout
    for (int32_t i = 0; i < kMessageCells; i++) {
        BMessageCell& c = b->cells[i];
        // A zero code ends the text, so the cells past the last one have to stay zero, as
        // bscr_msg_clear leaves them.
        if (c.code == 0) {
            if (i > 0) {
                const BMessageCell* d = b->cells[i - 1].code > 254 ? (i > 1 ? &b->cells[i - 2] : nullptr) : &b->cells[i - 1];
                *shown = d && d->wait ? 0 : 1;
            }
            break;
        }
        const int32_t kind = c.code & 0xFF, high = c.code >> 8;
        if (c.code == 10) continue;
        if (kind == 2 && glyph_trace_on())
            glyph_trace_space((float)(c.x + offset_x + engb_text_origin_x()) * engb_screen_scale_x,
                              (float)(c.y + offset_y + engb_text_origin_y()) * engb_screen_scale_y,
                              (float)high * engb_screen_scale_x);
        if (kind == 3) {
            // A ruby becomes visible only when the reveal reaches its marker, so it starts
            // together with its base text.
            if (rubies && high < kMessageRubies) rubies[high].visible = 1;
            continue;
        }
        if (kind == 4) {
            if (high == 13) {
                // Icon 13 uses the panels numbered 1 to 3; a fourth one in the same message is not
                // drawn.
                if (++effects <= 3) {
                    engb_part_panel_b_set2(effects, 9, 3);
                    engb_part_panel_b_set4(effects, c.x - 16, c.y - 16, z, 0);
                    engb_part_panel_b_colour(effects, ints, 0);
                    engb_part_panel_b_set_mode(effects, 2);
                }
            } else {
                engb_part_draw_icon(high, c.x, c.y, z, c.step, ints);
            }
        } else if (kind != 2) {
            // A letter of another size keeps the baseline of the line's letters.
            const int32_t drop = engb_char_line_drop(c.code, engb_text_size_percent(c.step), 0);
            engb_part_draw_char(c.x + offset_x, c.y + offset_y + drop, z, c.code, mode == 2 ? 5 : c.style, c.step, 1,
                                colour);
        }
        // A cell with wait left is drawn but holds back all that follow. Only mode 1 counts it
        // down: with a wait of 3 the next cell appears on the fourth frame. Other modes leave the
        // text where it stands.
        if (c.wait) {
            if (mode == 1) c.wait--;
            *shown = 0;
            break;
        }
    }
    for (int32_t k = 1; k <= 3; k++) engb_part_panel_b_colour_bytes(k, colour, 0);
}

void engb_part_msg_draw_ruby(BMessageBuffer*, BRubyRecord* rubies, int32_t z, int32_t mode, const uint32_t* colour) {
    for (int32_t i = 0; i < kMessageRubies; i++) {
        BRubyRecord& r = rubies[i];
        if (!r.visible) continue;
        if (r.shown <= 127) {
            r.timer++;
            // shown counts bytes, two per character. At a speed of 4, a timer of 8 gives 2 * 2 + 2
            // = 6, three characters. At 128 the counting stops; the 64-bit sum lets the range test
            // catch large results.
            const int64_t s = 2 * (int64_t)engb_part_nearest_int((float)r.timer / r.speed) + 2;
            r.shown = (int16_t)(s > 128 || s < 0 ? 128 : s);
        }
        char text[sizeof r.text + 1] = {};
        const size_t n = strnlen(r.text, sizeof r.text);
        memcpy(text, r.text, (size_t)r.shown < n ? (size_t)r.shown : n);
        engb_part_draw_spaced_text(r.x, r.y, z, text, mode == 2 ? 5 : r.style, r.pitch, colour);
    }
}

void bscr_msg_clear() {
    // Leaves both colours at zero, which multiplies out to an invisible message; bscr_msg_reset
    // sets them to full afterwards.
    memset(&m, 0, sizeof m);
    m.pen_x = 16;
}

void bscr_msg_reset() {
    bscr_msg_clear();
    memset(m.colour.current, 255, 4);
    memset(m.tint.current, 255, 4);
}

void bscr_msg_set_colour(const uint8_t* colour, int32_t frames) {
    uint8_t c[4];
    // Stretches 0 to 128 over the byte range: 64 becomes 128, and 128 becomes 255 because 256
    // would not fit. Values above 128 are taken as they are.
    for (int k = 0; k < 4; k++) c[k] = colour[k] < 128 ? (uint8_t)(2 * colour[k]) : colour[k] == 128 ? 255 : colour[k];
    fade_set(m.colour, c, frames);
}

void bscr_msg_frame(int32_t mode) {
    g_frame_counter = g_frame_counter >= 120 ? 0 : g_frame_counter + 1;
    // Starts as fully shown; engb_part_msg_draw_cells sets it to 0 when a waiting cell stops it.
    m.shown = 1;
    fade_step(m.colour);
    fade_step(m.tint);
    uint8_t c[4];
    // The two colours multiply with 255 as one: 128 and 128 give 64.
    for (int k = 0; k < 4; k++) c[k] = (uint8_t)(m.colour.current[k] * m.tint.current[k] / 255);
    const uint32_t word = engb_colour_word(c);
    // Cells come before rubies, because this pass marks the rubies that the next one may draw.
    engb_part_msg_draw_cells(&m, m.rubies, 15000, mode, &word, m.offset_x, m.offset_y, &m.shown);
    engb_part_msg_draw_ruby(&m, m.rubies, 15000, mode, &word);
}
