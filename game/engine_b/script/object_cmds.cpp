// Object commands: the scene's image objects through their apply functions (remembered in the
// object's restore row while fast-forwarding), the view offset that objects can follow, and one
// command accepted without effect. A command met while the page shows text with text output on
// waits for the page; one whose object id names no object record is skipped with a log line.
#include "game/engine_b/engine_b.h"
#include "game/engine_b/parts/records.h"
#include "game/engine_b/script/script.h"

namespace {

// Passes false where the label and layer commands pass true, so visible text alone doesn't hold
// these commands back.
uint8_t* begin(BScriptContext* c, int32_t n, int32_t* result) { return bscr_scene_command(c, n, false, result); }

int32_t frames_at(const BScriptContext* c, const uint8_t* p, int at) { return bscr_frames(c, bscr_u16(p + at)); }

// The object id at offset at, after the operand rule.
int32_t id_at(const BScriptContext* c, const uint8_t* p, int at) { return bscr_operand_value(c, bscr_u16(p + at)); }

// Where each command keeps its object id.
int32_t id_offset(int32_t entry) {
    // The order follows the restore entries, and each offset must equal the one its action
    // function passes to id_at. If they differed, a command would be remembered under another
    // object than the one it changes.
    static const int8_t kAt[kRestoreObjectEntries] = {6, 12, 10, 10, 14, 22, 4, 8, 4};
    return kAt[entry];
}

int32_t object_cmd(BScriptContext* c, int32_t n, int32_t entry, BScriptAction act) {
    int32_t r;
    uint8_t* p = begin(c, n, &r);
    if (!p) return r;
    const int32_t id = id_at(c, p, id_offset(entry));
    // The check is made on the record's index, since an id isn't itself a position in the object
    // table.
    if (!bscr_index_ok(c, "object record", engb_part_object_index(id), kEngbObjects)) return 0;
    if (!bscr_forwarding(c)) return act(c, p);
    // Objects past the restore rows keep nothing while fast-forwarding.
    if (id >= kRestoreObjects) return 0;
    uint8_t** row = bscr_restore_tables.object[id];
    // A new image empties the whole row, so changes remembered for the former image don't reach
    // the new one. The entry itself is written afterwards.
    if (entry == kObjectImage)
        for (int k = 0; k < kRestoreObjectEntries; k++) row[k] = nullptr;
    // Stores the command's address, not a copy, so a later command of the same kind replaces it
    // and the program must stay in memory.
    row[entry] = p;
    return 0;
}

void colour_block(const uint8_t* p, int32_t out[16], bool repeat) {
    // Fills four groups of four values. With repeat, the same four bytes serve every group, so
    // out[4] equals p[0] and out[7] equals p[3]; without it, 16 separate bytes are read.
    for (int k = 0; k < 16; k++) out[k] = p[repeat ? k % 4 : k];
}

}  // namespace

int32_t bscr_act_object_image(BScriptContext* c, uint8_t* p) {
    engb_part_object_set_attr(id_at(c, p, 6), bscr_u16(p + 4), 0);
    return 0;
}
int32_t bscr_act_object_move(BScriptContext* c, uint8_t* p) {
    int32_t x = bscr_s16(p + 4), y = bscr_s16(p + 6);
    // With set A in use, positions are shifted by a fixed amount: 320, 240 becomes 192, 144.
    if (engb_part_is_set_a()) x -= 128, y -= 96;
    engb_part_object_move(id_at(c, p, 12), x, y, bscr_s16(p + 8), frames_at(c, p, 10));
    return 0;
}
int32_t bscr_act_object_colour(BScriptContext* c, uint8_t* p) {
    int32_t block[16];
    // A single colour of four bytes is spread over the whole block, so it uses the same call as
    // the 16-byte form below.
    colour_block(p + 4, block, true);
    bscr_object_set_params(id_at(c, p, 10), block, frames_at(c, p, 8));
    return 0;
}
int32_t bscr_act_object_size(BScriptContext* c, uint8_t* p) {
    engb_part_object_set_size(id_at(c, p, 10), bscr_s16(p + 4), bscr_s16(p + 6), frames_at(c, p, 8));
    return 0;
}
int32_t bscr_act_object_source_rect(BScriptContext* c, uint8_t* p) {
    engb_part_object_set_rect(id_at(c, p, 14), bscr_s16(p + 4), bscr_s16(p + 6), bscr_s16(p + 8), bscr_s16(p + 10),
                              frames_at(c, p, 12));
    return 0;
}
int32_t bscr_act_object_colour4(BScriptContext* c, uint8_t* p) {
    int32_t block[16];
    // The 16 colour bytes at 4 to 19 push the frames to 20 and the id to 22.
    colour_block(p + 4, block, false);
    bscr_object_set_params(id_at(c, p, 22), block, frames_at(c, p, 20));
    return 0;
}
int32_t bscr_act_object_attr(BScriptContext* c, uint8_t* p) {
    engb_part_object_set_layer(id_at(c, p, 4), p[6]);
    return 0;
}
int32_t bscr_act_object_center(BScriptContext* c, uint8_t* p) {
    // The layout differs from the other timed commands: the frames come first at 4, then the value
    // at 6, then the id at 8.
    engb_part_object_center(id_at(c, p, 8), bscr_s16(p + 6), frames_at(c, p, 4));
    return 0;
}
int32_t bscr_act_object_follow_view(BScriptContext* c, uint8_t* p) {
    engb_part_object_set_link(id_at(c, p, 4), p[6]);
    return 0;
}

// Each handler below joins a length, a restore entry and an action. The three must describe the
// same command, and the entry also decides where object_cmd looks for the id.
int32_t bscr_cmd_object_image(BScriptContext* c) { return object_cmd(c, 8, kObjectImage, bscr_act_object_image); }
int32_t bscr_cmd_object_move(BScriptContext* c) { return object_cmd(c, 14, kObjectMove, bscr_act_object_move); }
int32_t bscr_cmd_object_colour(BScriptContext* c) {
    return object_cmd(c, 12, kObjectColour, bscr_act_object_colour);
}
int32_t bscr_cmd_object_size(BScriptContext* c) { return object_cmd(c, 12, kObjectSize, bscr_act_object_size); }
int32_t bscr_cmd_object_source_rect(BScriptContext* c) {
    return object_cmd(c, 16, kObjectSourceRect, bscr_act_object_source_rect);
}
int32_t bscr_cmd_object_colour4(BScriptContext* c) {
    return object_cmd(c, 24, kObjectColour4, bscr_act_object_colour4);
}
int32_t bscr_cmd_object_attr(BScriptContext* c) { return object_cmd(c, 7, kObjectAttr, bscr_act_object_attr); }
int32_t bscr_cmd_object_center(BScriptContext* c) { return object_cmd(c, 10, kObjectCentre, bscr_act_object_center); }
int32_t bscr_cmd_object_follow_view(BScriptContext* c) {
    return object_cmd(c, 7, kObjectFollowView, bscr_act_object_follow_view);
}

int32_t bscr_cmd_object_view_offset(BScriptContext* c) {
    int32_t r;
    uint8_t* p = begin(c, 10, &r);
    if (!p) return r;
    // The offset belongs to no single object and has no restore row, so it is moved directly, in
    // fast-forward too.
    bscr_objects_link_offset_move(bscr_s16(p + 4), bscr_s16(p + 6), frames_at(c, p, 8));
    return 0;
}

int32_t bscr_cmd_stub_pair(BScriptContext* c) {
    int32_t r;
    // The bytes are ignored, but the call is still needed: it lets the command wait for the page
    // like its neighbours and supplies the value to return.
    begin(c, 7, &r);
    return r;
}
