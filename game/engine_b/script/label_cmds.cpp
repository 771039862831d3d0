// Text label and number display commands, and the setters of the two tables: each sets a value at
// once or starts its tween; the late hook advances and draws them. A command met while the page
// shows text waits for the page; one naming a label or display outside 0..15 is skipped with a
// log line.
#include <cstring>

#include "game/engine_b/engine_b.h"
#include "game/engine_b/parts/part_files.h"
#include "game/engine_b/parts/records.h"
#include "game/engine_b/script/script.h"

namespace {

// indexed checks the index of every command against kEngbLabels, number display commands included,
// so the two tables must keep the same size. If one grew alone, the check would pass or refuse the
// wrong range for it.
static_assert(kEngbLabels == kEngbNumbers);

// Null means the command must not act now, and the handler then has to return the value left in
// *r. The command's bytes come back otherwise.
uint8_t* begin(BScriptContext* c, int32_t n, int32_t* r) { return bscr_scene_command(c, n, true, r); }

// Null for an index outside the table, so the public setters below can be called with any index
// and simply do nothing for a bad one.
BLabelSlot* label(int32_t i) { return i >= 0 && i < kEngbLabels ? &engb_label_table.slots[i] : nullptr; }
BNumberSlot* number(int32_t i) { return i >= 0 && i < kEngbNumbers ? &engb_number_table.slots[i] : nullptr; }

// A colour tween: at once for frames below 1, else from the current values to the new ones.
void colour_tween(uint8_t* cur, uint8_t* from, uint8_t* to, const uint8_t* colour, int32_t frames, int16_t& total,
                  int16_t& step) {
    // The at-once branch leaves from and to as they were; a total of 0 records that no tween is
    // set.
    if (frames < 1) {
        memcpy(cur, colour, 4);
        total = 0;
    } else {
        // The start is the value held at this moment, so a tween begun in the middle of another
        // goes on from the colour reached so far instead of jumping.
        memcpy(from, cur, 4);
        memcpy(to, colour, 4);
        total = (int16_t)frames;
    }
    // Reset on both paths, or a new tween would begin at the step where the last one stood.
    step = 0;
}

// A command of n bytes on the label or display its byte at index_at names (through the operand
// value rule): act (index, command) runs unless the page holds it or the index lies outside 0..15.
template <typename Act>
int32_t indexed(BScriptContext* c, int32_t n, int32_t index_at, const char* what, Act act) {
    int32_t r;
    uint8_t* p = begin(c, n, &r);
    // The result r is used only here; once the command may run, the return value is 0, even when
    // the index is refused, so a bad index doesn't stop the script.
    if (!p) return r;
    const int32_t i = bscr_operand_value(c, p[index_at]);
    if (bscr_index_ok(c, what, i, kEngbLabels)) act(i, p);
    return 0;
}

}  // namespace

void engb_label_set_text(int32_t index, const char* text, int32_t spare, int32_t style, int32_t size_step) {
    BLabelSlot* l = label(index);
    if (!l) return;
    // The count stops at the slot's size, so a long text is never measured to its end. With a slot
    // of 64 bytes, a text of 63 would be kept whole, while one of 64 or more would be cut to 62
    // bytes followed by two zeros.
    const size_t n = strnlen(text, sizeof l->text);
    if (n < sizeof l->text) {
        // The extra byte is the terminator. Bytes behind it keep what an earlier, longer text left
        // there.
        memcpy(l->text, text, n + 1);
    } else {
        memcpy(l->text, text, sizeof l->text - 2);
        l->text[sizeof l->text - 2] = l->text[sizeof l->text - 1] = 0;
    }
    l->spare = (uint8_t)spare;
    l->style = (uint8_t)style;
    l->size_step = (int8_t)size_step;
}

void engb_label_set_colour(int32_t index, const uint8_t* colour, int32_t frames) {
    BLabelSlot* l = label(index);
    if (!l) return;
    // Label colours are converted before the tween is set up, so both of its ends are on the same
    // scale. Number display colours go in as the script gives them.
    uint8_t c[4];
    for (int k = 0; k < 4; k++) c[k] = (uint8_t)engb_part_script_colour(colour[k]);
    colour_tween(l->colour, l->from_colour, l->to_colour, c, frames, l->colour_total, l->colour_step);
}

void engb_label_move(int32_t index, int32_t x, int32_t y, int32_t z, int32_t frames) {
    BLabelSlot* l = label(index);
    if (!l) return;
    // The same scheme as colour_tween, for three coordinates under one step count: x, y and z
    // start and end together, and a new move replaces a running one from the position reached.
    if (frames < 1) {
        l->x = (int16_t)x, l->y = (int16_t)y, l->z = (int16_t)z;
        l->move_total = 0;
    } else {
        l->from_x = l->x, l->from_y = l->y, l->from_z = l->z;
        l->to_x = (int16_t)x, l->to_y = (int16_t)y, l->to_z = (int16_t)z;
        l->move_total = (int16_t)frames;
    }
    l->move_step = 0;
}

void engb_number_set_value(int32_t index, int32_t value) {
    if (BNumberSlot* n = number(index)) n->value = (int16_t)value;
}

void engb_number_set_colour(int32_t index, const uint8_t* colour, int32_t frames) {
    BNumberSlot* n = number(index);
    if (n) colour_tween(n->colour, n->from_colour, n->to_colour, colour, frames, n->colour_total, n->colour_step);
}

void engb_number_move(int32_t index, int32_t x, int32_t y, int32_t z, int32_t frames) {
    BNumberSlot* n = number(index);
    if (!n) return;
    if (frames < 1) {
        // z is cast to unsigned 16 bits, so the full range 0..65535 that bscr_cmd_number_move
        // reads passes through the cast unchanged.
        n->x = (int16_t)x, n->y = (int16_t)y, n->z = (uint16_t)z;
        n->move_total = 0;
    } else {
        n->from_x = n->x, n->from_y = n->y, n->from_z = n->z;
        n->to_x = (int16_t)x, n->to_y = (int16_t)y, n->to_z = (uint16_t)z;
        n->move_total = (int16_t)frames;
    }
    n->move_step = 0;
}

void engb_number_set_scale(int32_t index, int32_t scale_x, int32_t scale_y, int32_t frames) {
    BNumberSlot* n = number(index);
    if (!n) return;
    // Width and height share size_total and size_step, so one can't be tweened without restarting
    // the other.
    if (frames < 1) {
        n->w_percent = (uint16_t)scale_x, n->h_percent = (uint16_t)scale_y;
        n->size_total = 0;
    } else {
        n->from_w_percent = n->w_percent, n->from_h_percent = n->h_percent;
        n->to_w_percent = (uint16_t)scale_x, n->to_h_percent = (uint16_t)scale_y;
        n->size_total = (int16_t)frames;
    }
    n->size_step = 0;
}

int32_t bscr_cmd_label_text(BScriptContext* c) {
    return indexed(c, 9, 4, "label", [](int32_t i, const uint8_t* p) {
        // The zero fill supplies the terminator: the loop writes at most 255 of the 256 bytes.
        char text[256] = {};
        // The text starts at offset 8 with every byte inverted: a stored 0xBE becomes 0x41. It
        // ends at a stored zero byte or at offset p[1], whichever is first, so with p[1] = 12 at
        // most four bytes, 8 to 11, are read.
        for (int32_t k = 0; k < 255 && 8 + k < p[1] && p[8 + k]; k++) text[k] = (char)~p[8 + k];
        engb_label_set_text(i, text, p[5], p[6], (int8_t)p[7]);
    });
}

int32_t bscr_cmd_label_colour(BScriptContext* c) {
    // Bytes 4 to 7 hold the colour, 8 and 9 the frames, and 10 the label. The frames pass through
    // bscr_frames, which needs the context, hence the capture of c.
    return indexed(c, 11, 10, "label", [c](int32_t i, const uint8_t* p) {
        engb_label_set_colour(i, p + 4, bscr_frames(c, bscr_u16(p + 8)));
    });
}

int32_t bscr_cmd_label_move(BScriptContext* c) {
    return indexed(c, 13, 12, "label", [c](int32_t i, const uint8_t* p) {
        engb_label_move(i, bscr_s16(p + 4), bscr_s16(p + 6), bscr_u16(p + 8), bscr_frames(c, bscr_u16(p + 10)));
    });
}

int32_t bscr_cmd_number_value(BScriptContext* c) {
    return indexed(c, 7, 6, "number display",
                   [](int32_t i, const uint8_t* p) { engb_number_set_value(i, bscr_s16(p + 4)); });
}

int32_t bscr_cmd_number_from_var(BScriptContext* c) {
    return indexed(c, 6, 4, "number display", [c](int32_t i, const uint8_t* p) {
        // Two lookups: byte 5 goes through the operand rule to give a variable's number, and that
        // variable's content, cut to 16 bits, becomes the displayed value. The display follows no
        // later change of the variable.
        engb_number_set_value(i, (int16_t)engb_get_var(bscr_operand_value(c, p[5])));
    });
}

int32_t bscr_cmd_number_colour(BScriptContext* c) {
    return indexed(c, 11, 10, "number display", [c](int32_t i, const uint8_t* p) {
        engb_number_set_colour(i, p + 4, bscr_frames(c, bscr_u16(p + 8)));
    });
}

int32_t bscr_cmd_number_move(BScriptContext* c) {
    return indexed(c, 13, 12, "number display", [c](int32_t i, const uint8_t* p) {
        engb_number_move(i, bscr_s16(p + 4), bscr_s16(p + 6), bscr_u16(p + 8), bscr_frames(c, bscr_u16(p + 10)));
    });
}

int32_t bscr_cmd_number_scale(BScriptContext* c) {
    return indexed(c, 11, 10, "number display", [c](int32_t i, const uint8_t* p) {
        // Both percentages are read unsigned from offsets 4 and 6, the frames from 8, and the
        // display from the last byte.
        engb_number_set_scale(i, bscr_u16(p + 4), bscr_u16(p + 6), bscr_frames(c, bscr_u16(p + 8)));
    });
}
