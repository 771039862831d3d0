// Frame box commands: the scripts show, hide, place, size and colour the four frame boxes, at once
// or over frames (one frame while skipping, at once while fast-forwarding), and start the message
// band's tween toward full. A box command met while the page shows text with text output on
// waits for the page; one naming a box outside 0..3 is skipped with a log line.
#include "game/engine_b/engine_b.h"
#include "game/engine_b/parts/records.h"
#include "game/engine_b/script/script.h"

namespace {

// The command and its box (the operand at box_at after the operand rule), or null: too short,
// held for the page, or a box outside the table.
uint8_t* box_command(BScriptContext* c, int32_t n, int32_t box_at, int32_t* box, int32_t* result) {
    uint8_t* p = bscr_scene_command(c, n, false, result);
    if (!p) return nullptr;
    *box = bscr_operand_value(c, p[box_at]);
    return bscr_index_ok(c, "frame box", *box, kEngbBoxRecords) ? p : nullptr;
}

}  // namespace

int32_t bscr_cmd_box_show(BScriptContext* c) {
    int32_t r, box;
    uint8_t* p = box_command(c, 7, 4, &box, &r);
    if (p) bscr_box_show(box, p[5], p[6]);
    return r;
}

int32_t bscr_cmd_box_hide(BScriptContext* c) {
    int32_t r, box;
    if (box_command(c, 5, 4, &box, &r)) bscr_box_hide(box);
    return r;
}

int32_t bscr_cmd_box_move(BScriptContext* c) {
    int32_t r, box;
    uint8_t* p = box_command(c, 11, 10, &box, &r);
    if (!p) return r;
    // The position moves; the depth (set by the extent command) stays.
    const BBoxRecord& b = engb_box_set.records[box];
    bscr_box_move(box, bscr_s16(p + 4), bscr_s16(p + 6), b.move_total > 0 ? b.to_z : b.z,
                  bscr_scene_frames(c, bscr_u16(p + 8)));
    return 0;
}

int32_t bscr_cmd_box_extent(BScriptContext* c) {
    int32_t r, box;
    uint8_t* p = box_command(c, 13, 12, &box, &r);
    if (!p) return r;
    bscr_box_set_size(box, bscr_s16(p + 4), bscr_s16(p + 6), bscr_scene_frames(c, bscr_u16(p + 10)));
    // The third extent value is the box's depth, taken at once.
    BBoxRecord& b = engb_box_set.records[box];
    b.z = b.from_z = b.to_z = (int16_t)bscr_u16(p + 8);
    return 0;
}

int32_t bscr_cmd_box_colour(BScriptContext* c) {
    int32_t r, box;
    uint8_t* p = box_command(c, 11, 10, &box, &r);
    if (!p) return r;
    const int32_t colour[4] = {p[4], p[5], p[6], p[7]};
    bscr_box_set_colour(box, colour, bscr_scene_frames(c, bscr_u16(p + 8)));
    return 0;
}

int32_t bscr_cmd_tween_to_full(BScriptContext* c) {
    const uint8_t* p = bscr_command_take(c, 6);
    if (!p) return 1;
    bscr_band_tween_start(255, bscr_skip_active(c) || bscr_forwarding(c) ? 0 : bscr_u16(p + 4));
    return 0;
}
