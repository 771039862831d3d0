// Engine B's sixteen number displays and sixteen text labels: tweened place, colour and size,
// stepped and drawn by the late hook every frame.
#include <cstring>

#include "game/engine_b/engine_b.h"
#include "game/engine_b/parts/part_files.h"
#include "game/engine_b/parts/records.h"

// The three tweens are independent: each runs only while its total is above 0, so a slot can move
// while its colour and size stay put. Each value is computed before its counter is advanced.
void engb_part_number_step(BNumberSlot* n) {
    if (n->move_total > 0) {
        n->x = (int16_t)engb_int_lerp(n->from_x, n->to_x, n->move_step, n->move_total);
        n->y = (int16_t)engb_int_lerp(n->from_y, n->to_y, n->move_step, n->move_total);
        // The cast is unsigned here, while the label step casts z to int16_t, so a number's depth
        // above 32767 survives this cast.
        n->z = (uint16_t)engb_int_lerp(n->from_z, n->to_z, n->move_step, n->move_total);
        engb_part_tween_advance(n->move_step, n->move_total);
    }
    if (n->colour_total > 0) {
        engb_colour_lerp(n->colour, n->from_colour, n->to_colour, n->colour_step, n->colour_total);
        engb_part_tween_advance(n->colour_step, n->colour_total);
    }
    if (n->size_total > 0) {
        n->w_percent = (uint16_t)engb_int_lerp(n->from_w_percent, n->to_w_percent, n->size_step, n->size_total);
        n->h_percent = (uint16_t)engb_int_lerp(n->from_h_percent, n->to_h_percent, n->size_step, n->size_total);
        engb_part_tween_advance(n->size_step, n->size_total);
    }
}

void engb_part_numbers_update() {
    for (BNumberSlot& n : engb_number_table.slots) engb_part_number_step(&n);
}

void engb_part_number_draw_at(int32_t x, int32_t y, int32_t z, const int32_t* colour, int32_t w_percent,
                              int32_t h_percent, int32_t value) {
    engb_number_draw(0, 0, x, y, z, 2, colour, w_percent, h_percent, value);
}

void engb_part_number_draw(const BNumberSlot* n) {
    const int32_t colour[4] = {n->colour[0], n->colour[1], n->colour[2], n->colour[3]};
    engb_part_number_draw_at(n->x, n->y, n->z, colour, n->w_percent, n->h_percent, n->value);
}

namespace {
int32_t g_numbers_hidden;
}

void engb_part_numbers_draw() {
    // Hiding skips only the drawing; engb_part_numbers_update does not test the flag, so tweens go
    // on and the numbers reappear where they would have been.
    if (g_numbers_hidden) return;
    for (const BNumberSlot& n : engb_number_table.slots) engb_part_number_draw(&n);
}

int32_t engb_part_numbers_set_hidden(int32_t value) {
    const int32_t before = g_numbers_hidden;
    // Only bit 0 counts, so 2 shows the numbers and 3 hides them. The previous state is returned,
    // which lets a caller put it back.
    g_numbers_hidden = value & 1;
    return before;
}

// Zeroing stops every tween (totals 0), makes each label invisible (colour[3] is 0) and also
// clears the table's offset and its hide flag.
void engb_part_labels_init() { memset(&engb_label_table, 0, sizeof engb_label_table); }
void engb_part_clear_a() { engb_part_labels_init(); }

void engb_part_label_step(BLabelSlot* l) {
    if (l->colour_total > 0) {
        engb_colour_lerp(l->colour, l->from_colour, l->to_colour, l->colour_step, l->colour_total);
        engb_part_tween_advance(l->colour_step, l->colour_total);
    }
    if (l->move_total > 0) {
        l->x = (int16_t)engb_int_lerp(l->from_x, l->to_x, l->move_step, l->move_total);
        l->y = (int16_t)engb_int_lerp(l->from_y, l->to_y, l->move_step, l->move_total);
        l->z = (int16_t)engb_int_lerp(l->from_z, l->to_z, l->move_step, l->move_total);
        engb_part_tween_advance(l->move_step, l->move_total);
    }
}

void engb_part_labels_update() {
    for (BLabelSlot& l : engb_label_table.slots) engb_part_label_step(&l);
}

void engb_part_label_draw(const BLabelSlot* l) {
    // A fourth channel of 0 means nothing to draw, so cleared slots queue no text.
    if (!l->colour[3]) return;
    uint32_t colour;
    memcpy(&colour, l->colour, sizeof colour);
    // The table's offset is added only at draw time. The slot's own x and y stay free of it, so
    // changing the offset does not disturb a running move.
    engb_text_command_queue(l->x + engb_label_table.offset_x, l->y + engb_label_table.offset_y, l->z, l->text,
                            l->style, l->size_step, 0, &colour);
}

void engb_part_labels_draw() {
    if (engb_label_table.flags & 1) return;
    for (const BLabelSlot& l : engb_label_table.slots) engb_part_label_draw(&l);
}

void engb_part_labels_set_offset(int32_t x, int32_t y) {
    engb_label_table.offset_x = x;
    engb_label_table.offset_y = y;
}

int32_t engb_part_set_flag_d(int32_t value) {
    // Only bit 0, the one that hides the labels, is replaced. With flags 4, a value of 3 stores 5
    // and returns 1: the new bit, not the previous one as for the numbers.
    engb_label_table.flags = (engb_label_table.flags & ~1u) | (uint32_t)(value & 1);
    return value & 1;
}
