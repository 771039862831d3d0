// Layer and panel commands: in normal play each applies its change through its direct action; in
// fast-forward it remembers its address in the restore tables instead. A command met while the
// page shows text waits for the page; one naming a layer or panel outside the tables is skipped
// with a log line.
#include "game/engine_b/engine_b.h"
#include "game/engine_b/script/script.h"

namespace {

uint8_t* begin(BScriptContext* c, int32_t n, int32_t* result) { return bscr_scene_command(c, n, true, result); }

// A layer command: the layer at index_at (16 bits), its entry, its action.
int32_t layer_cmd(BScriptContext* c, int32_t n, int32_t index_at, uint8_t* BRestoreLayer::*entry, BScriptAction act) {
    int32_t r;
    uint8_t* p = begin(c, n, &r);
    if (!p) return r;
    // The layer number is taken as it stands, without the operand rule that label and object
    // commands apply to theirs.
    const int32_t layer = bscr_u16(p + index_at);
    if (!bscr_index_ok(c, "layer", layer, kRestoreLayers)) return 0;
    // Only the command's address is kept, so the program's bytes must stay in memory as long as
    // the tables are used. A later command of the same kind overwrites the entry: after three
    // moves of one layer, only the third is remembered. The member pointer picks the entry, which
    // lets one body serve all the kinds.
    if (bscr_forwarding(c)) bscr_restore_tables.layer[layer].*entry = p;
    else act(c, p);
    return 0;
}

// A panel command: the panel at index_at (a byte), its entry, its action.
int32_t panel_cmd(BScriptContext* c, int32_t n, int32_t index_at, uint8_t* BRestorePanel::*entry, BScriptAction act) {
    int32_t r;
    uint8_t* p = begin(c, n, &r);
    if (!p) return r;
    // Panels are named by one byte, where layers take 16 bits.
    const int32_t panel = p[index_at];
    if (!bscr_index_ok(c, "panel", panel, kRestorePanels)) return 0;
    // As for layers, the entry and the action a caller passes must belong to the same command,
    // since the first stands in for the second during fast-forward.
    if (bscr_forwarding(c)) bscr_restore_tables.panel[panel].*entry = p;
    else act(c, p);
    return 0;
}

}  // namespace

int32_t bscr_cmd_layer_image(BScriptContext* c) {
    int32_t r;
    uint8_t* p = begin(c, 8, &r);
    if (!p) return r;
    const int32_t layer = bscr_u16(p + 6);
    if (!bscr_index_ok(c, "layer", layer, kRestoreLayers)) return 0;
    // With set A in use, image 9000 is replaced by 2470 in the program's own bytes, low byte first
    // (0xA6, then 0x09). This comes before the mode is tested, so both the direct action and a
    // later reading of the remembered address find 2470.
    if (engb_part_is_set_a() && bscr_u16(p + 4) == 9000) p[4] = 2470 & 0xFF, p[5] = 2470 >> 8;
    if (!bscr_forwarding(c)) return bscr_act_layer_image(c, p);
    BRestoreLayer& e = bscr_restore_tables.layer[layer];
    // The colour entry of the old image is handed on before the row is cleared, because clearing
    // drops its address.
    bscr_restore_replay(e.colour, bscr_act_layer_colour, 8);
    // A new image starts with an empty row, so a move, size or rectangle meant for the image
    // before it isn't applied to the new one. The image entry must be set after this, or it would
    // be lost as well.
    e = {};
    e.image = p;
    return 0;
}

// The layer number mostly sits in the command's last two bytes, here at 12 of 14; the attribute
// and follow commands have it at 4, with one more byte behind it.
int32_t bscr_cmd_layer_move(BScriptContext* c) { return layer_cmd(c, 14, 12, &BRestoreLayer::move, bscr_act_layer_move); }
int32_t bscr_cmd_layer_colour(BScriptContext* c) {
    return layer_cmd(c, 12, 10, &BRestoreLayer::colour, bscr_act_layer_colour);
}
int32_t bscr_cmd_layer_size(BScriptContext* c) { return layer_cmd(c, 12, 10, &BRestoreLayer::size, bscr_act_layer_size); }
int32_t bscr_cmd_layer_source_rect(BScriptContext* c) {
    return layer_cmd(c, 16, 14, &BRestoreLayer::source_rect, bscr_act_layer_source_rect);
}
int32_t bscr_cmd_layer_object_colour(BScriptContext* c) {
    return layer_cmd(c, 24, 22, &BRestoreLayer::object_colour, bscr_act_object_params);
}
int32_t bscr_cmd_layer_attr(BScriptContext* c) { return layer_cmd(c, 7, 4, &BRestoreLayer::attr, bscr_act_layer_attr); }
int32_t bscr_cmd_layer_centre(BScriptContext* c) {
    return layer_cmd(c, 10, 8, &BRestoreLayer::centre, bscr_act_layer_center);
}
int32_t bscr_cmd_layer_follow_view(BScriptContext* c) {
    return layer_cmd(c, 7, 4, &BRestoreLayer::follow_view, bscr_act_layer_follow_view);
}

int32_t bscr_cmd_panel_image(BScriptContext* c) {
    int32_t r;
    uint8_t* p = begin(c, 7, &r);
    if (!p) return r;
    const int32_t panel = p[6];
    if (!bscr_index_ok(c, "panel", panel, kRestorePanels)) return 0;
    if (!bscr_forwarding(c)) return bscr_act_panel_image(c, p);
    // The row is emptied first for the same reason as a layer's: whatever was remembered for the
    // former image must not reach the new one.
    bscr_restore_tables.panel[panel] = {};
    bscr_restore_tables.panel[panel].image = p;
    return 0;
}
int32_t bscr_cmd_panel_pair(BScriptContext* c) {
    return panel_cmd(c, 9, 8, &BRestorePanel::pair, bscr_act_panel_set_pair);
}
// A release is remembered like any other change and leaves the row's other entries in place,
// unlike a reset.
int32_t bscr_cmd_panel_release(BScriptContext* c) {
    return panel_cmd(c, 5, 4, &BRestorePanel::release, bscr_act_panel_release);
}
int32_t bscr_cmd_panel_reset(BScriptContext* c) {
    int32_t r;
    uint8_t* p = begin(c, 5, &r);
    if (!p) return r;
    const int32_t panel = p[4];
    if (!bscr_index_ok(c, "panel", panel, kRestorePanels)) return 0;
    // Dropping the row keeps earlier commands from bringing back what the reset removes. The reset
    // itself isn't remembered but done at once, in fast-forward too.
    if (bscr_forwarding(c)) bscr_restore_tables.panel[panel] = {};
    engb_part_panel_a_reset(panel);
    return 0;
}
int32_t bscr_cmd_panel_move(BScriptContext* c) { return panel_cmd(c, 13, 12, &BRestorePanel::move, bscr_act_panel_move); }
int32_t bscr_cmd_panel_colour(BScriptContext* c) {
    return panel_cmd(c, 11, 10, &BRestorePanel::colour, bscr_act_panel_colour);
}
int32_t bscr_cmd_panel_scale(BScriptContext* c) {
    return panel_cmd(c, 11, 10, &BRestorePanel::scale, bscr_act_panel_scale);
}
int32_t bscr_cmd_panel_value(BScriptContext* c) {
    return panel_cmd(c, 9, 8, &BRestorePanel::value, bscr_act_panel_value);
}
int32_t bscr_cmd_panel_mode(BScriptContext* c) { return panel_cmd(c, 6, 4, &BRestorePanel::mode, bscr_act_panel_mode); }

int32_t bscr_cmd_layer_offset_move(BScriptContext* c) {
    int32_t r;
    uint8_t* p = begin(c, 10, &r);
    if (!p) return r;
    // The offset belongs to no single layer and has no entry in the tables, so it is moved
    // directly in both modes.
    engb_part_layers_move_offset(bscr_s16(p + 4), bscr_s16(p + 6), bscr_frames(c, bscr_u16(p + 8)));
    return 0;
}

int32_t bscr_cmd_wait_mode35(BScriptContext* c) {
    int32_t r;
    // The command carries no arguments, so its address is only tested: the mode must not change
    // while the command is still held back by the page.
    if (!begin(c, 4, &r)) return r;
    c->mode = 35;
    return 0;
}

int32_t bscr_cmd_wait_mode39(BScriptContext* c) {
    int32_t r;
    uint8_t* p = begin(c, 5, &r);
    if (!p) return r;
    // Mode functions receive the context alone, so the argument has to be stored there before the
    // command is left behind.
    c->item_arg = p[4];
    c->mode = 39;
    return 0;
}
