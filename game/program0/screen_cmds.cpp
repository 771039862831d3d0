// Commands on the screen toolkit's text and picture objects and on its screen effects.
#include "game/program0/commands.h"
#include "game/program0/screens/effects.h"
#include "game/program0/screens/tweens.h"
#include "game/util/banks.h"

namespace {

// The object operand, refused outside the toolkit's sixteen objects.
bool object(const ModeScriptContext* ctx, const uint8_t* c, int at, int32_t* out) {
    *out = mscr_operand(ctx, c[at]);
    // The operand can be negative, so both ends are tested before it is used as an index. The
    // value is stored in out even on a refusal, so callers must go by the returned bool.
    if (*out >= 0 && *out < kTweenRecords) return true;
    mscr_refuse(ctx, c, "screen object", *out, "the objects are 0..15");
    return false;
}

// An effect request of kind 0 with a position, the frames' duration and the variant: what the
// colour, rotation, scale and move commands hand to the toolkit.
ScreenEffectRequest effect0(ModeScriptContext* ctx, const uint8_t* c, int frames_at, int variant_at) {
    // The empty braces zero the whole request, so kind stays 0 along with the fields not set
    // below.
    ScreenEffectRequest q{};
    q.x = mscr_s16(c, 4);
    q.y = mscr_s16(c, 6);
    q.z = mscr_s16(c, 8);
    q.frames = mscr_frames(ctx, mscr_u16(c, frames_at));
    q.sub = c[variant_at];
    return q;
}

}  // namespace

int32_t mscr_cmd_text_obj_set(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 9, MscrGuard::Pending);
    int32_t i;
    // The order of the tests matters: c is null-checked before any byte is read, and the skip test
    // comes before object(), so a bad object number is not refused while skipping.
    if (!c || mscr_skipping() || !object(ctx, c, 4, &i)) return 0;
    char text[256];
    mscr_decode_text(c, 8, text, sizeof text);
    // The last byte is taken as signed, so 0xFF reaches the toolkit as -1, while bytes 5 and 6
    // pass as 0..255.
    scr_tween74_set_text(i, text, c[5], c[6], (int8_t)c[7]);
    return 0;
}

int32_t mscr_cmd_text_obj_colour(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 11, MscrGuard::Pending);
    int32_t i;
    if (!c || !object(ctx, c, 10, &i)) return 0;
    const uint32_t colour = mscr_u32(c, 4);
    // While skipping, only a colour word of 0 still goes through, so an object can be set to 0 but
    // not given any other colour. The object is checked first here, so a bad number is refused
    // even while skipping.
    if (mscr_skipping() && colour) return 0;
    scr_tween74_set_colour(i, colour, mscr_frames(ctx, mscr_u16(c, 8)));
    return 0;
}

int32_t mscr_cmd_text_obj_move(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 13, MscrGuard::Pending);
    int32_t i;
    if (!c || mscr_skipping() || !object(ctx, c, 12, &i)) return 0;
    // The two words at 4 and 6 are signed and may be negative; the word at 8 is unsigned.
    scr_tween74_move(i, mscr_s16(c, 4), mscr_s16(c, 6), mscr_u16(c, 8), mscr_frames(ctx, mscr_u16(c, 10)));
    return 0;
}

int32_t mscr_cmd_picture_obj_set(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 7, MscrGuard::Pending);
    int32_t i;
    // Unlike the text commands, the picture commands make no skip test of their own: past
    // mscr_enter and the object check they always take effect.
    if (c && object(ctx, c, 6, &i)) scr_tween56_set_word4(i, mscr_s16(c, 4));
    return 0;
}

int32_t mscr_cmd_picture_obj_colour(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 11, MscrGuard::Pending);
    int32_t i;
    if (c && object(ctx, c, 10, &i)) scr_tween56_set_colour(i, mscr_u32(c, 4), mscr_frames(ctx, mscr_u16(c, 8)));
    return 0;
}

int32_t mscr_cmd_picture_obj_move(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 13, MscrGuard::Pending);
    int32_t i;
    if (c && object(ctx, c, 12, &i))
        scr_tween56_move(i, mscr_s16(c, 4), mscr_s16(c, 6), mscr_u16(c, 8), mscr_frames(ctx, mscr_u16(c, 10)));
    return 0;
}

int32_t mscr_cmd_picture_obj_size(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 11, MscrGuard::Pending);
    int32_t i;
    // Both sizes are read unsigned, so 0xFFFF asks for 65535 and not for -1.
    if (c && object(ctx, c, 10, &i))
        scr_tween56_resize(i, mscr_u16(c, 4), mscr_u16(c, 6), mscr_frames(ctx, mscr_u16(c, 8)));
    return 0;
}

int32_t mscr_cmd_picture_obj_from_var(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 6, MscrGuard::Pending);
    int32_t i;
    if (!c || !object(ctx, c, 4, &i)) return 0;
    const int32_t var = mscr_operand(ctx, c[5]);
    // The index is checked before app_get_var is called, and a refusal leaves the picture object
    // as it was.
    if (var < 0 || var >= kGameVars) {
        mscr_refuse(ctx, c, "variable", var, "the variables are 0..45");
        return 0;
    }
    // Only the low 16 bits of the variable are kept and read as signed, the width mode
    // mscr_cmd_picture_obj_set passes: 65535 becomes -1 and 65536 becomes 0.
    scr_tween56_set_word4(i, (int16_t)(uint16_t)app_get_var(var));
    return 0;
}

int32_t mscr_cmd_effect_start(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 22, MscrGuard::Window);
    if (!c) return 0;
    ScreenEffectRequest q{};
    q.x = mscr_s16(c, 4);
    q.y = mscr_s16(c, 6);
    q.z = mscr_s16(c, 8);
    q.kind = mscr_u16(c, 10);
    // One word scales all three axes, so this command cannot start an effect with unequal scales.
    q.scale_x = q.scale_y = q.scale_z = mscr_u16(c, 12);
    q.rate = mscr_u16(c, 14);
    q.sub = c[16];
    q.flag = c[17];
    q.arg_b = mscr_u16(c, 18);
    q.arg_c = mscr_u16(c, 20);
    // Kind 5's variants are records 13 to 15.
    if (q.kind < 0 || q.kind > 15 || (q.kind == 5 && q.sub > 2)) {
        // A bad variant of kind 5 is reported as 500 plus the variant, which tells it from a bad
        // kind: variant 3 shows as 503, kind 20 as 20.
        mscr_refuse(ctx, c, "screen effect kind", q.kind == 5 ? 500 + q.sub : q.kind,
                    "kinds 0..15, kind 5 with variants 0..2");
        return 0;
    }
    scr_effect_update(&q);
    return 0;
}

int32_t mscr_cmd_effect_colour(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 15, MscrGuard::Window);
    if (!c) return 0;
    ScreenEffectRequest q{};
    // The four colour words lie at bytes 4, 6, 8 and 10, which puts the duration at 12 and the
    // variant at 14.
    for (int k = 0; k < 4; k++) q.colour[k] = mscr_u16(c, 4 + 2 * k);
    q.frames = mscr_frames(ctx, mscr_u16(c, 12));
    q.sub = c[14];
    scr_effect_apply_colour(&q);
    return 0;
}

int32_t mscr_cmd_effect_rotation(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 13, MscrGuard::Window);
    if (!c) return 0;
    // Three position words fill bytes 4 to 9, so the duration follows at 10 and the variant byte
    // at 12.
    const ScreenEffectRequest q = effect0(ctx, c, 10, 12);
    scr_effect_hold_rotation(&q);
    return 0;
}

int32_t mscr_cmd_effect_scale(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 13, MscrGuard::Window);
    if (!c) return 0;
    const ScreenEffectRequest q = effect0(ctx, c, 10, 12);
    scr_effect_reset_scale(&q);
    return 0;
}

int32_t mscr_cmd_effect_move(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 13, MscrGuard::Window);
    if (!c) return 0;
    const ScreenEffectRequest q = effect0(ctx, c, 10, 12);
    scr_effect_move_stub(&q);
    return 0;
}
