// Conditional block commands: a block opened by a test on flag lists, a variable, a name or the
// compare register runs on when the test holds and is skipped to its closing command otherwise.
// The text pre-scan follows the same tests.
#include "game/program0/commands.h"
#include "game/program0/p0_data.h"
#include "game/util/banks.h"

namespace {

// The op byte indexes the program's compare table; above 10 the answer is false, so the block is
// skipped. Only the within and outside tests use r, both ends counting as within: v = 10 and r = 2
// accept 8 to 12.
bool compare(uint8_t op, int32_t x, int32_t v, int32_t r) {
    if (op > 10) return false;
    switch (p0_data().compare_ops[op]) {
    case kP0CmpLess: return x < v;
    case kP0CmpLessEq: return x <= v;
    case kP0CmpEq: return x == v;
    case kP0CmpGreaterEq: return x >= v;
    case kP0CmpGreater: return x > v;
    case kP0CmpWithin: return v - r <= x && x <= v + r;
    case kP0CmpOutside: return x < v - r || x > v + r;
    case kP0CmpNotEq: return x != v;
    case kP0CmpAnd: return (v & x) != 0;
    case kP0CmpOr: return (v | x) != 0;
    default: return false;
    }
}

// The bytes each opening command needs, 0 for a number that opens no block.
uint32_t needed(const uint8_t* c) {
    // Two flags to be set and one to be clear need 6 + 2 * 3 = 12 bytes. The counts are read only
    // when the length byte covers them.
    switch (mscr_u16(c, 2)) {
    case 106: return c[1] >= 6 ? 6u + 2u * (c[4] + c[5]) : 6u;
    case 108: return 10;
    case 112: return 5;
    case 114: return 9;
    default: return 0;
    }
}

int32_t open_block(ModeScriptContext* ctx, int32_t open, int32_t close) {
    const uint8_t* c = mscr_command(ctx, 4);
    if (!c || !(c = mscr_command(ctx, needed(c)))) return 0;
    // Advancing comes before the test, so a skip starts behind the opening command; c still points
    // at the command for the reads below.
    mscr_advance(ctx, c[1]);
    if (open == 108) {
        const int32_t var = mscr_operand(ctx, c[4]);
        // An out-of-range number is reported here, but the test below still runs and decides the
        // block.
        if (var < 0 || var >= kGameVars) mscr_refuse(ctx, c, "variable", var, "the variables are 0..45, read as 0");
    } else if (open == 112) {
        const int32_t slot = mscr_operand(ctx, c[4]);
        if (slot < 0 || slot >= kNameSlots) mscr_refuse(ctx, c, "name slot", slot, "the slots are 0..31, never equal");
    }
    if (!mscr_block_condition(ctx, c)) mscr_skip_block(ctx, open, close);
    return 0;
}

}  // namespace

bool mscr_block_condition(ModeScriptContext* ctx, const uint8_t* c) {
    const uint32_t need = needed(c);
    // A command shorter than its operands fails its test rather than reading past its own length.
    if (need > c[1]) return false;
    switch (mscr_u16(c, 2)) {
    case 106: {
        const int n = c[4], m = c[5];
        // The first n flags must be 1 and the m after them 0; the first mismatch decides, and two
        // empty lists hold.
        for (int i = 0; i < n + m; i++)
            if (app_test_flag(mscr_s16(c, 6 + 2 * i)) != (i < n ? 1 : 0)) return false;
        return true;
    }
    case 108: return compare(c[5], app_get_var(mscr_operand(ctx, c[4])), mscr_s16(c, 6), mscr_u16(c, 8));
    case 112: {
        char text[256];
        mscr_decode_text(c, 5, text, sizeof text);
        return app_name_op(mscr_operand(ctx, c[4]), text) == 0;
    }
    // The value is signed but the range unsigned, so the range never turns negative.
    case 114: return compare(c[8], ctx->result, mscr_s16(c, 4), mscr_u16(c, 6));
    default: return true;
    }
}

int32_t mscr_cmd_if_flags(ModeScriptContext* ctx) { return open_block(ctx, 106, 107); }
int32_t mscr_cmd_if_var(ModeScriptContext* ctx) { return open_block(ctx, 108, 109); }
int32_t mscr_cmd_if_name(ModeScriptContext* ctx) { return open_block(ctx, 112, 113); }
int32_t mscr_cmd_if_compare(ModeScriptContext* ctx) { return open_block(ctx, 114, 115); }

int32_t mscr_cmd_plain_skip(ModeScriptContext* ctx) { return (int32_t)mscr_skip_command(ctx); }
