// Commands on the story state: flags set and cleared, variables computed, copied and compared,
// names set, copied and compared, single bits of the game bank's flags word, its byte counter and
// the variables computed from the random table and the scenario list's completion.
#include <cstdint>

#include "game/program0/commands.h"
#include "game/program0/p0_data.h"
#include "game/util/banks.h"

namespace {

// These are ordinary variable numbers within 0..45, so the general variable commands can reach
// both as well.
constexpr int32_t kFlagsWordVar = 34, kCounterVar = 36;

// A variable or name slot operand, refused with a log line when it is outside the bank.
bool var_ok(const ModeScriptContext* ctx, const uint8_t* c, int32_t var) {
    // The log text spells out the upper bound, so a change of kGameVars has to be made there too;
    // the same holds for the name slots below.
    if (var >= 0 && var < kGameVars) return true;
    mscr_refuse(ctx, c, "variable", var, "the variables are 0..45");
    return false;
}

bool slot_ok(const ModeScriptContext* ctx, const uint8_t* c, int32_t slot) {
    if (slot >= 0 && slot < kNameSlots) return true;
    mscr_refuse(ctx, c, "name slot", slot, "the slots are 0..31");
    return false;
}

// The command's op is an index into the game data's var_ops table, which names the operation, so
// the meaning of an op number is set by the data and not here. An index above 7 or an unknown
// entry leaves the value as it was.
int32_t var_operation(uint8_t op, int32_t v, int32_t k) {
    if (op > 7) return v;
    // Sums, differences and products are done unsigned because signed overflow is undefined in
    // C++; here they wrap instead.
    const uint32_t uv = (uint32_t)v, uk = (uint32_t)k;
    switch (p0_data().var_ops[op]) {
    case kP0OpSet: return k;
    case kP0OpAdd: return (int32_t)(uv + uk);
    case kP0OpSub: return (int32_t)(uv - uk);
    case kP0OpMul: return (int32_t)(uv * uk);
    case kP0OpDiv:
        if (k == 0) return v;
        // The quotient would be 2^31, which does not fit in 32 bits, so like a division by zero
        // this leaves the value unchanged.
        if (v == INT32_MIN && k == -1) return v;
        return v / k;
    case kP0OpAnd: return v & k;
    case kP0OpOr: return v | k;
    case kP0OpXor: return v ^ k;
    default: return v;
    }
}

// Rewrites one bit of the flags word and keeps the others. Only the lowest bit of byte 4 counts,
// so 2 clears like 0. With bit 3, a word of 0x21 and an operand of 1 the result is 0x29.
int32_t game_flag(ModeScriptContext* ctx, int bit, MscrGuard guard) {
    const uint8_t* c = mscr_enter(ctx, 5, guard);
    if (!c) return 0;
    const uint32_t word = (uint32_t)app_get_var(kFlagsWordVar);
    app_set_var(kFlagsWordVar, (int32_t)((word & ~(1u << bit)) | (uint32_t)(c[4] & 1) << bit));
    return 0;
}

}  // namespace

int32_t mscr_cmd_flags_set_clear(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_command(ctx, 6);
    // The length depends on the two counts, so the first call asks for just enough to read them
    // and the second for the whole command: 2 to set and 1 to clear need 6 + 2 x 3 = 12 bytes.
    // Nothing is advanced or changed if either fails.
    if (!c || !(c = mscr_command(ctx, 6u + 2u * (c[4] + c[5])))) return 0;
    mscr_advance(ctx, c[1]);
    const int n = c[4], m = c[5];
    for (int i = 0; i < n; i++) app_set_flag(mscr_s16(c, 6 + 2 * i), 1);
    // The ids to clear follow those to set in one list and are handled last, so an id in both ends
    // up cleared.
    for (int i = n; i < n + m; i++) app_clear_flag(mscr_s16(c, 6 + 2 * i));
    return 0;
}

int32_t mscr_cmd_var_op(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 8, MscrGuard::None);
    if (!c) return 0;
    const int32_t var = mscr_operand(ctx, c[6]);
    if (!var_ok(ctx, c, var)) return 0;
    int32_t v = var_operation(c[7], app_get_var(var), mscr_s16(c, 4));
    // The result is held to the signed 16-bit range: 300 x 200 gives 60000 and is stored as 32767.
    v = v < -32768 ? -32768 : v > 32767 ? 32767 : v;
    app_set_var(var, v);
    return 0;
}

int32_t mscr_cmd_name_set(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 5, MscrGuard::None);
    if (!c) return 0;
    const int32_t slot = mscr_operand(ctx, c[4]);
    if (!slot_ok(ctx, c, slot)) return 0;
    char text[256] = {};
    mscr_decode_text(c, 5, text, sizeof text);
    app_set_name(slot, text);
    return 0;
}

int32_t mscr_cmd_var_compare(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 6, MscrGuard::None);
    if (!c) return 0;
    const int32_t va = mscr_operand(ctx, c[4]), vb = mscr_operand(ctx, c[5]);
    // A refused operand leaves ctx->result with its earlier value.
    if (!var_ok(ctx, c, va) || !var_ok(ctx, c, vb)) return 0;
    const int32_t a = app_get_var(va), b = app_get_var(vb);
    // The sign is the reverse of the usual one: 3 compared with 5 gives 1, and 5 with 3 gives -1.
    // The name comparison below works the other way round.
    ctx->result = (int16_t)(a == b ? 0 : a < b ? 1 : -1);
    return 0;
}

int32_t mscr_cmd_name_compare(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 6, MscrGuard::None);
    if (!c) return 0;
    const int32_t sa = mscr_operand(ctx, c[4]), sb = mscr_operand(ctx, c[5]);
    if (!slot_ok(ctx, c, sa) || !slot_ok(ctx, c, sb)) return 0;
    // The extra zero byte ends a name that fills all its bytes.
    char a[kNameBytes + 1] = {}, b[kNameBytes + 1] = {};
    app_get_name(sa, a);
    app_get_name(sb, b);
    int32_t r = 0;
    for (int i = 0; i < kNameBytes; i++) {
        // Bytes are compared unsigned, so the lead bytes of two-byte characters sort after plain
        // letters. The loop ends at the first difference or at a common end; "A" against "C" gives
        // -2.
        r = (uint8_t)a[i] - (uint8_t)b[i];
        if (r || !a[i]) break;
    }
    ctx->result = (int16_t)r;
    return 0;
}

int32_t mscr_cmd_var_copy(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 6, MscrGuard::None);
    if (!c) return 0;
    const int32_t src = mscr_operand(ctx, c[4]), dst = mscr_operand(ctx, c[5]);
    // Both operands are checked before anything is written.
    if (var_ok(ctx, c, src) && var_ok(ctx, c, dst)) app_set_var(dst, app_get_var(src));
    return 0;
}

int32_t mscr_cmd_name_copy(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 6, MscrGuard::None);
    if (!c) return 0;
    const int32_t src = mscr_operand(ctx, c[4]), dst = mscr_operand(ctx, c[5]);
    if (!slot_ok(ctx, c, src) || !slot_ok(ctx, c, dst)) return 0;
    char name[kNameBytes] = {};
    app_get_name(src, name);
    app_set_name(dst, name);
    return 0;
}

// Bits 0, 4 and 5 are read back by the system menu's tests: bit 0 is needed for the map entry,
// while bit 4 hides the way to mode 800 and bit 5 the rename. This is the only one of the six
// without the Pending guard.
int32_t mscr_cmd_game_flag0(ModeScriptContext* ctx) { return game_flag(ctx, 0, MscrGuard::None); }
int32_t mscr_cmd_game_flag1(ModeScriptContext* ctx) { return game_flag(ctx, 1, MscrGuard::Pending); }
int32_t mscr_cmd_game_flag3(ModeScriptContext* ctx) { return game_flag(ctx, 3, MscrGuard::Pending); }
int32_t mscr_cmd_game_flag4(ModeScriptContext* ctx) { return game_flag(ctx, 4, MscrGuard::Pending); }
int32_t mscr_cmd_game_flag5(ModeScriptContext* ctx) { return game_flag(ctx, 5, MscrGuard::Pending); }
int32_t mscr_cmd_game_flag6(ModeScriptContext* ctx) { return game_flag(ctx, 6, MscrGuard::Pending); }

int32_t mscr_cmd_counter36_add(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 5, MscrGuard::None);
    if (!c) return 0;
    const uint32_t v = (uint32_t)app_get_var(kCounterVar);
    // Only the low byte counts, wrapping at 256 without a carry into the upper 24 bits: 0x1FA plus
    // 10 becomes 0x104, not 0x204.
    app_set_var(kCounterVar, (int32_t)((v & ~0xFFu) | ((v + c[4]) & 0xFFu)));
    return 0;
}

int32_t mscr_cmd_var_random(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 7, MscrGuard::Pending);
    if (!c) return 0;
    const int32_t var = mscr_operand(ctx, c[6]);
    // The value is stored as it comes, without the 16-bit limit of mscr_cmd_var_op.
    if (var_ok(ctx, c, var)) app_set_var(var, mode_table_random(mscr_u16(c, 4)));
    return 0;
}

int32_t mscr_cmd_var_completion(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 6, MscrGuard::Pending);
    if (!c) return 0;
    const int32_t var = mscr_operand(ctx, c[5]);
    if (var_ok(ctx, c, var)) app_set_var(var, mode_scenario_percent_by_key(c[4]));
    return 0;
}
