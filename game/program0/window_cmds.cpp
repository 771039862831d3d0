// The script commands of the choice window: begin it (text output into its grid), add slots and
// points, open the slot form or the point pick (the context then waits in state 23), and clear it.
#include "game/program0/commands.h"
#include "game/program0/program0.h"

int32_t mscr_cmd_choice_begin_window(ModeScriptContext* ctx) {
    if (!mscr_enter(ctx, 4, MscrGuard::None)) return 0;
    mscr_field_set(ctx, 5, 2, 1);
    mscr_bit_set(ctx, kFlagTextOn, true);
    mode_choice_clear();
    return 0;
}

int32_t mscr_cmd_choice_add_slot(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 6, MscrGuard::None);
    if (!c) return 0;
    mode_choice_add_slot(mscr_items_held(ctx, c, mscr_u16(c, 4), "a choice slot of items"), c + 6);
    return 0;
}

int32_t mscr_cmd_choice_add_point(ModeScriptContext* ctx) {
    if (const uint8_t* c = mscr_enter(ctx, 10, MscrGuard::None))
        mode_choice_add_point((int16_t)mscr_u16(c, 4), (int16_t)mscr_u16(c, 6), (int16_t)mscr_u16(c, 8));
    return 0;
}

int32_t mscr_cmd_choice_open_form(ModeScriptContext* ctx) {
    if (!mscr_enter(ctx, 4, MscrGuard::None)) return 0;
    mscr_field_set(ctx, 5, 2, 0);
    mscr_bit_set(ctx, kFlagTextOn, false);
    ctx->state = 23;
    mode_choice_open_form();
    return 0;
}

int32_t mscr_cmd_choice_open_points(ModeScriptContext* ctx) {
    if (!mscr_enter(ctx, 4, MscrGuard::None)) return 0;
    mode_choice_open_points();
    ctx->state = 23;
    return 0;
}

int32_t mscr_cmd_choice_clear(ModeScriptContext* ctx) {
    if (mscr_enter(ctx, 4, MscrGuard::None)) mode_choice_clear();
    return 0;
}
