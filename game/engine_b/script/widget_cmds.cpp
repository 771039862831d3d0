// Widget and screen-effect commands: the six widgets through their direct actions (remembered in
// fast-forward), the wait for a widget, the band tween toward 0, overlay A's colour and the
// shake. A command met while the page shows text with text output on waits for the page.
#include "game/engine_b/engine_b.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/script/script.h"

namespace {

// On null the caller must return `*result` unchanged.
uint8_t* begin(BScriptContext* c, int32_t n, int32_t* result) { return bscr_scene_command(c, n, false, result); }

// The widget operand at index_at; -1 (logged, the command skipped) outside 0..5.
int32_t widget_at(BScriptContext* c, const uint8_t* p, int32_t index_at) {
    // The operand may name a context argument, so the range test applies to the resolved value,
    // not to the byte in the program.
    const int32_t w = bscr_operand_value(c, p[index_at]);
    return bscr_index_ok(c, "widget", w, kRestoreWidgets) ? w : -1;
}

// In fast-forward only the command's address is kept, one per widget and kind, so a later command
// of the same kind replaces an earlier one. The address points into the program image and is of
// use only while that image stays installed.
int32_t widget_cmd(BScriptContext* c, int32_t n, int32_t index_at, uint8_t* BRestoreWidget::*entry, BScriptAction act) {
    int32_t r;
    uint8_t* p = begin(c, n, &r);
    if (!p) return r;
    const int32_t w = widget_at(c, p, index_at);
    if (w < 0) return 0;
    if (!bscr_forwarding(c)) return act(c, p);
    bscr_restore_tables.widget[w].*entry = p;
    return 0;
}

}  // namespace

int32_t bscr_cmd_widget_image(BScriptContext* c) {
    int32_t r;
    uint8_t* p = begin(c, 7, &r);
    if (!p) return r;
    const int32_t w = widget_at(c, p, 6);
    if (w < 0) return 0;
    if (!bscr_forwarding(c)) return bscr_act_widget_image(c, p);
    engb_part_widget_set_colour(w, p1_data().forward_widget_colours, 0);
    // A new image drops everything remembered for the widget. A colour followed by an image leaves
    // only the image, while an image followed by a colour keeps both; this is why the command does
    // not go through widget_cmd.
    bscr_restore_tables.widget[w] = {};
    bscr_restore_tables.widget[w].image = p;
    return 0;
}
int32_t bscr_cmd_widget_colour(BScriptContext* c) {
    return widget_cmd(c, 11, 10, &BRestoreWidget::colour, bscr_act_widget_colour);
}
int32_t bscr_cmd_widget_colour4(BScriptContext* c) {
    return widget_cmd(c, 23, 22, &BRestoreWidget::colour4, bscr_act_widget_colour4);
}
int32_t bscr_cmd_widget_move(BScriptContext* c) {
    return widget_cmd(c, 11, 10, &BRestoreWidget::move, bscr_act_widget_move);
}
int32_t bscr_cmd_widget_size(BScriptContext* c) {
    return widget_cmd(c, 11, 10, &BRestoreWidget::size, bscr_act_widget_size);
}
int32_t bscr_cmd_widget_source_rect(BScriptContext* c) {
    return widget_cmd(c, 15, 14, &BRestoreWidget::source_rect, bscr_act_widget_source_rect);
}

int32_t bscr_cmd_wait_widget(BScriptContext* c) {
    int32_t r;
    uint8_t* p = begin(c, 5, &r);
    // In fast-forward the command is passed without entering the wait mode.
    if (!p || bscr_forwarding(c)) return r;
    c->item_arg = (int16_t)bscr_operand_value(c, p[4]);
    c->mode = 10;
    return 0;
}

int32_t bscr_cmd_tween_to_zero(BScriptContext* c) {
    // Read directly rather than through begin, so this command does not wait for the page.
    // Skipping or forwarding turns its duration into 0 frames.
    const uint8_t* p = bscr_command_n(c, 6);
    if (!p) return 1;
    c->pos += p[1];
    const int32_t f = bscr_skip_active(c) || bscr_forwarding(c) ? 0 : bscr_u16(p + 4);
    bscr_band_tween_start(0, f);
    return 0;
}

int32_t bscr_cmd_overlay_a_colour(BScriptContext* c) {
    int32_t r;
    uint8_t* p = begin(c, 10, &r);
    if (!p) return r;
    // Applied in fast-forward too, since nothing is remembered for this overlay here.
    bscr_overlay_a_set_colour(p[4], p[5], p[6], p[7], bscr_frames(c, bscr_u16(p + 8)));
    return 0;
}

int32_t bscr_cmd_shake(BScriptContext* c) {
    int32_t r;
    uint8_t* p = begin(c, 9, &r);
    // A shake met in fast-forward is dropped and not remembered, so it is not made up for
    // afterwards.
    if (!p || bscr_forwarding(c)) return r;
    engb_shake_start(p[6], p[7], bscr_frames(c, bscr_u16(p + 4)), p[8]);
    return 0;
}
