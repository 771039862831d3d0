// The pieces every command family uses: guards, the handler entry, colour widening, refusals and
// the decoding of a command's inverted text.
#include "game/program0/commands.h"

#include "game/program0/screens/refused.h"

bool mscr_guard_holds(ModeScriptContext* ctx, MscrGuard guard) {
    if (guard == MscrGuard::None || !mscr_bit(ctx, kFlagTextPending)) return false;
    if (guard == MscrGuard::Window && !mscr_bit(ctx, kFlagTextOn)) return false;
    // Returning true makes mscr_enter leave before mscr_advance, so the same command is met again
    // later and its guard is tested afresh.
    ctx->state = 12;
    return true;
}

const uint8_t* mscr_enter(ModeScriptContext* ctx, uint32_t need, MscrGuard guard) {
    const uint8_t* c = mscr_command(ctx, need);
    // The length check comes first, so a broken command returns null without its guard changing
    // the state.
    if (!c || mscr_guard_holds(ctx, guard)) return nullptr;
    mscr_advance(ctx, c[1]);
    return c;
}

void mscr_widen4(int32_t* block, const uint8_t* bytes) {
    for (int i = 0; i < 16; i++) block[i] = bytes[i % 4];
}

void mscr_widen16(int32_t* block, const uint8_t* bytes) {
    for (int i = 0; i < 16; i++) block[i] = bytes[i];
}

void mscr_refuse(const ModeScriptContext* ctx, const uint8_t* c, const char* what, int32_t value, const char* range) {
    // The offset counts from the start of the context's code, not of the program; with no program
    // loaded it is given as 0.
    const uint32_t at = mscr_system.program ? (uint32_t)(c - mscr_system.program) - ctx->code_base : 0;
    p0_refused("script entry %u, command at offset %u: %s %d (%s)", (unsigned)ctx->entry, (unsigned)at, what,
               (int)value, range);
}

void mscr_decode_text(const uint8_t* c, int at, char* out, int size) {
    int n = 0;
    // The end test looks at the stored byte before inversion: 0xBE comes out as 0x41, while a
    // stored 0 ends the text. Stopping at size - 1 keeps room for the closing zero.
    for (int i = at; i < c[1] && n < size - 1 && c[i]; i++) out[n++] = (char)~c[i];
    out[n] = 0;
}
