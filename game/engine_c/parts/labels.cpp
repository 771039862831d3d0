// Engine C's text labels: their per-frame colour and position tweens and their drawing, moved
// together by the set's offset and hidden together by bit 0 of its flags.
#include <cstring>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/lerp.h"

// Holds one set of text labels, steps their tweens and draws them. Stepping and drawing are
// separate passes, so hidden labels go on moving and fading. The offset is added only while
// drawing, which leaves the stored positions and running tweens untouched.
CTextLabelSet engc_text_labels;

void engc_part_labels_init() { memset(&engc_text_labels, 0, sizeof engc_text_labels); }

void engc_part_label_step(CTextLabel* l) {
    if (l->colour_total > 0) {
        cscene_lerp_colour4(l->colour, l->colour_from, l->colour_to, l->colour_step, l->colour_total);
        // Steps 0 to total are all used, so a total of 4 runs for five frames; the next step, 5,
        // exceeds it and clears both, which marks the tween as finished.
        if (l->colour_total < ++l->colour_step) l->colour_total = l->colour_step = 0;
    }
    if (l->pos_total > 0) {
        for (int k = 0; k < 3; k++) l->pos[k] = (int16_t)cscene_int_lerp(l->pos_from[k], l->pos_to[k], l->pos_step, l->pos_total);
        if (l->pos_total < ++l->pos_step) l->pos_total = l->pos_step = 0;
    }
}

void engc_part_labels_step() {
    for (CTextLabel& l : engc_text_labels.labels) engc_part_label_step(&l);
}

void engc_part_label_draw(const CTextLabel* l) {
    if (!l->colour[3]) return;
    engc_part_text_draw_mode3(l->pos[0] + engc_text_labels.offset_x, l->pos[1] + engc_text_labels.offset_y, l->pos[2],
                              l->text, l->options[0], (int8_t)l->options[1], (int8_t)l->options[2], l->colour);
}

void engc_part_labels_draw() {
    if (engc_text_labels.flags & 1) return;
    for (const CTextLabel& l : engc_text_labels.labels) engc_part_label_draw(&l);
}

void engc_part_labels_set_offset(int32_t x, int32_t y) {
    engc_text_labels.offset_x = x;
    engc_text_labels.offset_y = y;
}

// Only bit 0 of v counts, so 2 shows the labels again; the other flags survive.
void engc_part_set_flag_a(int32_t v) { engc_text_labels.flags = (engc_text_labels.flags & ~1) | (v & 1); }

void cscr_caption_set_fixed(int32_t i, int32_t v) {
    // The unsigned comparison also rejects negative indexes.
    if ((uint32_t)i < kEngcLabels) engc_text_labels.labels[i].options[2] = (uint8_t)v;
}
