// Commands on what the scripts show: the four frame boxes, the six picture slots and the sprites,
// with the fixed cases of particular scripts. While skipping, the slot and sprite commands record
// themselves in their restore records instead of acting.
#include <cstring>

#include "game/program0/commands.h"
#include "game/program0/p0_data.h"
#include "game/program0/restore.h"
#include "game/util/banks.h"
#include "game/util/picture_slots.h"

namespace {

// Returns the slot's entry in the shared restore table. A number outside 0..5 is reported through
// mscr_refuse and gives null, so a script operand cannot index past the table.
ModeSlotRestore* slot_record(const ModeScriptContext* ctx, const uint8_t* c, int32_t slot) {
    if (slot >= 0 && slot < kSlotRestores) return &mscr_slot_restore[slot];
    mscr_refuse(ctx, c, "picture slot", slot, "the slots are 0..5");
    return nullptr;
}

ModeSpriteRestore* sprite_record(const ModeScriptContext* ctx, const uint8_t* c, int32_t sprite) {
    if (sprite >= 0 && sprite < kSpriteRestores) return &mscr_sprite_restore[sprite];
    mscr_refuse(ctx, c, "sprite", sprite, "the records are 0..511");
    return nullptr;
}

// The slot operand, refused outside the six slots, with its restore record.
struct SlotCmd {
    const uint8_t* c = nullptr;
    int32_t slot = 0;
    ModeSlotRestore* record = nullptr;
};

// Shared start of the slot commands: enters the command with the number of bytes it needs,
// resolves the slot operand at byte slot_at and looks up the record. A null c in the result is the
// one sign of failure, and the handler must then return without acting. The record is looked up
// whether or not the script is skipping, so slot handlers test mscr_skipping() and not the record.
SlotCmd slot_cmd(ModeScriptContext* ctx, uint32_t need, int slot_at) {
    SlotCmd s;
    s.c = mscr_enter(ctx, need, MscrGuard::Window);
    if (!s.c) return s;
    s.slot = mscr_operand(ctx, s.c[slot_at]);
    s.record = slot_record(ctx, s.c, s.slot);
    // Clearing c folds a refused slot into the same check as a command that could not be entered.
    if (!s.record) s.c = nullptr;
    return s;
}

// The sprite operand (a 16-bit register operand); its restore record only while skipping.
struct SpriteCmd {
    const uint8_t* c = nullptr;
    int32_t sprite = 0;
    ModeSpriteRestore* record = nullptr;   // set while skipping
};

// Differs from slot_cmd in that the record stays null outside skipping, so sprite handlers use
// s.record itself as the test for skipping. The range 0..511 is checked only on that path;
// otherwise the number goes to the mode_sprite calls as resolved.
SpriteCmd sprite_cmd(ModeScriptContext* ctx, uint32_t need, int sprite_at) {
    SpriteCmd s;
    s.c = mscr_enter(ctx, need, MscrGuard::Window);
    if (!s.c) return s;
    s.sprite = mscr_operand(ctx, mscr_s16(s.c, sprite_at));
    // The assignment runs only when mscr_skipping() is true. A refused sprite then clears c, so a
    // handler never sees a null record while skipping and mistakes it for normal running.
    if (mscr_skipping() && !(s.record = sprite_record(ctx, s.c, s.sprite))) s.c = nullptr;
    return s;
}

constexpr int32_t kZeros[16] = {};

}  // namespace

// Frame boxes.

int32_t mscr_cmd_box_open(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 7, MscrGuard::Window);
    if (c) mode_frame_open(mscr_operand(ctx, c[4]), c[5], c[6]);
    return 0;
}

int32_t mscr_cmd_box_close(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 5, MscrGuard::Window);
    if (c) mode_frame_close(mscr_operand(ctx, c[4]));
    return 0;
}

int32_t mscr_cmd_box_size(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 11, MscrGuard::Window);
    // Sizes are read unsigned, while the positions in mscr_cmd_box_move are signed. The box
    // operand is the last byte, after the duration.
    if (c) mode_frame_resize(mscr_operand(ctx, c[10]), mscr_u16(c, 4), mscr_u16(c, 6), mscr_frames(ctx, mscr_u16(c, 8)));
    return 0;
}

int32_t mscr_cmd_box_move(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 13, MscrGuard::Window);
    if (c)
        mode_frame_move(mscr_operand(ctx, c[12]), mscr_s16(c, 4), mscr_s16(c, 6), mscr_u16(c, 8),
                        mscr_frames(ctx, mscr_u16(c, 10)));
    return 0;
}

int32_t mscr_cmd_box_colour(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 11, MscrGuard::Window);
    if (!c) return 0;
    const int32_t colour[4] = {c[4], c[5], c[6], c[7]};
    // The converted duration is used for the fade and also decides the page hold below: if
    // mscr_frames gives 0, the page is not held.
    const int32_t box = mscr_operand(ctx, c[10]), frames = mscr_frames(ctx, mscr_u16(c, 8));
    mode_frame_set_colour(box, colour, frames);
    // The message window fading out takes the page just ended with it.
    if (box == 0 && colour[3] == 0 && frames > 0) mscr_page_hold_window();
    return 0;
}

// Picture slots.

int32_t mscr_cmd_slot_setup(ModeScriptContext* ctx) {
    // The arguments are the bytes needed and the offset of the slot operand: 7 bytes are indices
    // 0..6, and the slot is the last one.
    const SlotCmd s = slot_cmd(ctx, 7, 6);
    if (!s.c) return 0;
    if (mscr_skipping()) {
        // Even while skipping, the live slot gets the default colour block at once; only the
        // picture itself is left to the record.
        gutil_slot_set_colour(s.slot, p0_data().params_default, 0);
        *s.record = {};
        // The record was just emptied, so commands recorded for the slot's previous picture are
        // dropped. It keeps a pointer to the command and not a copy of its operands, so those
        // bytes must stay valid while the record is in use.
        s.record->setup_cmd = s.c;
        // -1 marks a coordinate with no recorded value, matching mscr_cmd_slot_move, which leaves
        // an axis alone when its operand is -1.
        s.record->x = s.record->y = -1;
        return 0;
    }
    // The sixteen colour values, alphas included, drop to zero with no fade before the picture is
    // set up.
    gutil_slot_set_colour(s.slot, kZeros, 0);
    gutil_slot_setup(s.slot, mscr_u16(s.c, 4));
    return 0;
}

int32_t mscr_cmd_slot_colour(ModeScriptContext* ctx) {
    const SlotCmd s = slot_cmd(ctx, 11, 10);
    if (!s.c) return 0;
    if (mscr_skipping()) {
        // The 4-value and 16-value colour commands replace each other: recording one clears the
        // other, so the record holds only the latest.
        s.record->colour_cmd = s.c;
        s.record->colour16_cmd = nullptr;
        return 0;
    }
    int32_t block[16];
    mscr_widen4(block, s.c + 4);
    gutil_slot_set_colour(s.slot, block, mscr_frames(ctx, mscr_u16(s.c, 8)));
    return 0;
}

int32_t mscr_cmd_slot_colour16(ModeScriptContext* ctx) {
    const SlotCmd s = slot_cmd(ctx, 23, 22);
    if (!s.c) return 0;
    if (mscr_skipping()) {
        s.record->colour16_cmd = s.c;
        s.record->colour_cmd = nullptr;
        return 0;
    }
    int32_t block[16];
    // The sixteen values are bytes 4..19, which puts the duration at 20 and the slot operand at
    // 22.
    mscr_widen16(block, s.c + 4);
    gutil_slot_set_colour(s.slot, block, mscr_frames(ctx, mscr_u16(s.c, 20)));
    return 0;
}

int32_t mscr_cmd_slot_move(ModeScriptContext* ctx) {
    const SlotCmd s = slot_cmd(ctx, 11, 10);
    if (!s.c) return 0;
    int32_t x = mscr_s16(s.c, 4), y = mscr_s16(s.c, 6);
    if (mscr_skipping()) {
        s.record->moved = s.c[1];
        // An operand of -1 keeps the coordinate recorded earlier, so two moves that each set one
        // axis add up to one position.
        if (x != -1) s.record->x = (int16_t)x;
        if (y != -1) s.record->y = (int16_t)y;
        // Keeps the raw operand byte, not the slot number resolved from it.
        s.record->slot_operand = s.c[10];
        return 0;
    }
    // This is a different test from mscr_skipping(), which is already false here. It moves the
    // origin: x 200, y 150 becomes 72, 54, or 40, 54 in entry 201.
    if (mode_is_skipping()) {
        x -= ctx->entry == 201 ? 160 : 128;
        y -= 96;
    }
    gutil_slot_move(s.slot, x, y, mscr_frames(ctx, mscr_u16(s.c, 8)));
    return 0;
}

int32_t mscr_cmd_slot_size(ModeScriptContext* ctx) {
    const SlotCmd s = slot_cmd(ctx, 11, 10);
    if (!s.c) return 0;
    if (mscr_skipping()) s.record->size_cmd = s.c;
    else gutil_slot_resize(s.slot, mscr_s16(s.c, 4), mscr_s16(s.c, 6), mscr_frames(ctx, mscr_u16(s.c, 8)));
    return 0;
}

int32_t mscr_cmd_slot_crop(ModeScriptContext* ctx) {
    const SlotCmd s = slot_cmd(ctx, 15, 14);
    if (!s.c) return 0;
    if (mscr_skipping())
        s.record->crop_cmd = s.c;
    else
        gutil_slot_set_source(s.slot, mscr_s16(s.c, 4), mscr_s16(s.c, 6), mscr_s16(s.c, 8), mscr_s16(s.c, 10),
                              mscr_frames(ctx, mscr_u16(s.c, 12)));
    return 0;
}

// Sprites.

int32_t mscr_cmd_sprite_image(ModeScriptContext* ctx) {
    const SpriteCmd s = sprite_cmd(ctx, 8, 6);
    if (!s.c) return 0;
    const int32_t image = mscr_u16(s.c, 4);
    if (s.record) {
        *s.record = {};
        s.record->image_cmd = s.c;
        // As for slots, -1 means no recorded position, here for z too.
        s.record->x = s.record->y = s.record->z = -1;
        return 0;
    }
    // Fixed case: in this entry, image 3112 also puts image 36 on sprite 51 at 480 by 272 in the
    // default colours. The requested sprite is still set afterwards.
    if (ctx->entry == 30102 && image == 3112) {
        mode_sprite_set_attr(51, 36, 0);
        mode_sprite_set_size(51, 480, 272, 0);
        mode_sprite_set_params(51, p0_data().params_default, 0);
    }
    mode_sprite_set_attr(s.sprite, image, 0);
    if (mode_is_skipping()) {
        // Three images get a fixed rect from 0, 0 with no transition; other images get none here.
        if (image == 4601) mode_sprite_set_rect(s.sprite, 0, 0, 146, 272, 0);
        else if (image == 4301) mode_sprite_set_rect(s.sprite, 0, 0, 146, 297, 0);
        else if (image == 4616) mode_sprite_set_rect(s.sprite, 0, 0, 134, 272, 0);
    }
    return 0;
}

int32_t mscr_cmd_sprite_move(ModeScriptContext* ctx) {
    const SpriteCmd s = sprite_cmd(ctx, 14, 12);
    if (!s.c) return 0;
    const int32_t x = mscr_s16(s.c, 4), y = mscr_s16(s.c, 6), z = mscr_s16(s.c, 8);
    if (s.record) {
        s.record->moved = s.c[1];
        if (x != -1) s.record->x = (int16_t)x;
        if (y != -1) s.record->y = (int16_t)y;
        if (z != -1) s.record->z = (int16_t)z;
        s.record->sprite_operand = mscr_u16(s.c, 12);
        // A move and a centring replace each other in the record: this drops the centring, and
        // mscr_cmd_sprite_centre resets x, y and z to -1.
        s.record->centre_cmd = nullptr;
        return 0;
    }
    const int32_t d = mscr_frames(ctx, mscr_u16(s.c, 10));
    if (!mode_is_skipping()) mode_sprite_move(s.sprite, x, y, z, d);
    else if (x == 64 && y == 96) mode_sprite_move(s.sprite, 120, 0, z, d);
    else if (x == 128 && y == 96) mode_sprite_center(s.sprite, z, d);
    else if (y == 34) mode_sprite_move(s.sprite, x - 128, 15, z, d);
    else if (x && y) mode_sprite_move(s.sprite, x - 128, y - 96, z, d);
    else mode_sprite_move(s.sprite, x, y, z, d);
    return 0;
}

int32_t mscr_cmd_sprite_colour(ModeScriptContext* ctx) {
    const SpriteCmd s = sprite_cmd(ctx, 12, 10);
    if (!s.c) return 0;
    if (s.record) {
        s.record->colour_cmd = s.c;
        s.record->colour16_cmd = nullptr;
        return 0;
    }
    int32_t block[16];
    mscr_widen4(block, s.c + 4);
    const uint16_t frames = mscr_u16(s.c, 8);
    int32_t d = mscr_frames(ctx, frames);
    // Tests the entry of context 0, not of the running context as the other fixed cases do, and
    // the duration as written in the script, before mscr_frames. Sprites 11 and 12 then change at
    // once.
    if (mscr_context(0)->entry == 70021 && (s.sprite == 11 || s.sprite == 12) && frames == 50) d = 0;
    mode_sprite_set_params(s.sprite, block, d);
    return 0;
}

int32_t mscr_cmd_sprite_size(ModeScriptContext* ctx) {
    const SpriteCmd s = sprite_cmd(ctx, 12, 10);
    if (!s.c) return 0;
    if (s.record) s.record->size_cmd = s.c;
    else mode_sprite_set_size(s.sprite, mscr_s16(s.c, 4), mscr_s16(s.c, 6), mscr_frames(ctx, mscr_u16(s.c, 8)));
    return 0;
}

int32_t mscr_cmd_sprite_rect(ModeScriptContext* ctx) {
    const SpriteCmd s = sprite_cmd(ctx, 16, 14);
    if (!s.c) return 0;
    if (s.record)
        s.record->rect_cmd = s.c;
    else
        mode_sprite_set_rect(s.sprite, mscr_s16(s.c, 4), mscr_s16(s.c, 6), mscr_s16(s.c, 8), mscr_s16(s.c, 10),
                             mscr_frames(ctx, mscr_u16(s.c, 12)));
    return 0;
}

// Overwrites the block in place for sprites 50..53 and leaves it alone for others. The block is
// four groups of r, g, b, a: the colours become 0 and the alphas come from the table. Sprite 52,
// for example, gets 64, 112, 112, 128 at indices 3, 7, 11 and 15.
void mscr_sprite_scene_alphas(int32_t sprite, int32_t* block) {
    static const int32_t kLeft[4] = {128, 112, 112, 64}, kRight[4] = {64, 112, 112, 128};
    const int32_t* alphas = sprite == 50 || sprite == 51 ? kLeft : sprite == 52 || sprite == 53 ? kRight : nullptr;
    if (!alphas) return;
    for (int k = 0; k < 4; k++) {
        block[4 * k] = block[4 * k + 1] = block[4 * k + 2] = 0;
        block[4 * k + 3] = alphas[k];
    }
}

int32_t mscr_cmd_sprite_colour16(ModeScriptContext* ctx) {
    const SpriteCmd s = sprite_cmd(ctx, 24, 22);
    if (!s.c) return 0;
    if (s.record) {
        s.record->colour16_cmd = s.c;
        s.record->colour_cmd = nullptr;
        return 0;
    }
    int32_t block[16];
    mscr_widen16(block, s.c + 4);
    const uint16_t frames = mscr_u16(s.c, 20);
    const int32_t d = mscr_frames(ctx, frames);
    if (ctx->entry == 60055) mscr_sprite_scene_alphas(s.sprite, block);
    if (ctx->entry == 30030) {
        const int32_t v = app_get_var(7);
        // With variable 7 at 5 and a scripted duration of 300, the command is redirected: sprite
        // 51 takes the alternative colours and the sprite named in the command is not touched.
        if (v == 5 && frames == 300) {
            mode_sprite_set_params(51, p0_data().params_alt, d);
            return 0;
        }
        // With 6, sprite 51 goes back to the default colours and the command still runs below. If
        // it names sprite 51 itself, its own block is applied last.
        if (v == 6) mode_sprite_set_params(51, p0_data().params_default, d);
    }
    mode_sprite_set_params(s.sprite, block, d);
    return 0;
}

int32_t mscr_cmd_sprite_byte6(ModeScriptContext* ctx) {
    // Enters directly instead of through sprite_cmd, so nothing is recorded while skipping and the
    // sprite number is not checked against the records.
    const uint8_t* c = mscr_enter(ctx, 7, MscrGuard::Window);
    if (c) mode_sprite_set_byte6(mscr_operand(ctx, mscr_s16(c, 4)), c[6]);
    return 0;
}

int32_t mscr_cmd_sprite_centre(ModeScriptContext* ctx) {
    const SpriteCmd s = sprite_cmd(ctx, 10, 8);
    if (!s.c) return 0;
    if (s.record) {
        s.record->centre_cmd = s.c;
        s.record->x = s.record->y = s.record->z = -1;
        return 0;
    }
    // The operands are in the opposite order to a move: the duration is at byte 4 and z at byte 6.
    mode_sprite_center(s.sprite, mscr_s16(s.c, 6), mscr_frames(ctx, mscr_u16(s.c, 4)));
    return 0;
}

int32_t mscr_cmd_sprite_byte7(ModeScriptContext* ctx) {
    const SpriteCmd s = sprite_cmd(ctx, 7, 4);
    if (!s.c) return 0;
    if (s.record) s.record->byte7_cmd = s.c;
    else mode_sprite_set_byte7(s.sprite, s.c[6]);
    return 0;
}

int32_t mscr_cmd_sprite_offset(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 10, MscrGuard::Window);
    // The command carries no sprite operand, only a signed x and y and a duration.
    if (c) mode_sprite_pan(mscr_s16(c, 4), mscr_s16(c, 6), mscr_frames(ctx, mscr_u16(c, 8)));
    return 0;
}

int32_t mscr_cmd_image_request(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 7, MscrGuard::Window);
    // Both values are used as written, without mscr_operand, and are passed in the reverse of
    // their order in the command.
    if (c) mode_sprite_latch_set(c[6], mscr_u16(c, 4));
    return 0;
}
