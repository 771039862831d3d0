// Flag, variable and name commands on the saved game state: flag lists, variable arithmetic
// clamped to 16 bits, names set, copied and compared, and the table random (its option bit goes with
// the other option bits). None of them waits, and only the random waits for a page that holds
// text. A name slot outside the name table skips its command with a log line.
#include <climits>
#include <cstring>

#include "game/engine_b/banks.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/script/script.h"

// Each command takes its bytes with a minimum length, resolves its operand bytes, and writes its
// result to flags, variables, names or the context's cmp_word. A return of 0 lets the script go
// on, also after a skipped name slot, while a command whose bytes cannot be taken returns 1. The
// random command reads a fixed table through this index, so the same start and the same calls give
// the same values.
int32_t bscr_random_index;

namespace {

int32_t operand(const BScriptContext* c, const uint8_t* p, int at) { return bscr_operand_value(c, p[at]); }

bool name_slot_ok(BScriptContext* c, int32_t slot) { return bscr_index_ok(c, "name slot", slot, kEngbNameSlots); }

int32_t apply(int32_t op, int32_t x, int32_t v) {
    // Unsigned arithmetic lets add, subtract and multiply wrap without signed overflow. An unknown
    // operation returns the variable's value unchanged.
    const uint32_t ux = (uint32_t)x, uv = (uint32_t)v;
    switch (op) {
    case kVarSet: return v;
    case kVarAdd: return (int32_t)(ux + uv);
    case kVarSubtract: return (int32_t)(ux - uv);
    case kVarMultiply: return (int32_t)(ux * uv);
    // Dividing by 0 keeps x. INT_MIN by -1 is caught because its quotient does not fit in 32 bits.
    case kVarDivide: return v == 0 ? x : (x == INT_MIN && v == -1) ? INT_MIN : x / v;
    case kVarAnd: return x & v;
    case kVarOr: return x | v;
    case kVarXor: return x ^ v;
    default: return x;
    }
}

}  // namespace

int32_t bscr_random(int32_t n) {
    const int32_t* table = p1_data().random_table;
    // An index outside the table starts again at entry 0.
    const int32_t i = bscr_random_index >= 0 && bscr_random_index < kRandomValues ? bscr_random_index : 0;
    int32_t v = table ? table[i] : 0;
    if (n > 0) v %= n;
    // The index moves by n, not by 1: from entry 5, a call with n 10 moves on by ten entries,
    // wrapping at the table's end. With n 0 the raw value is returned and the index stays. The
    // 64-bit sum cannot overflow.
    bscr_random_index = (int32_t)(((int64_t)i + n) % kRandomValues);
    if (bscr_random_index < 0) bscr_random_index += kRandomValues;
    return v;
}

int32_t bscr_cmd_flags_set_clear(BScriptContext* c) {
    uint8_t* p = bscr_command_take(c, 6);
    if (!p) return 1;
    const int32_t raise = p[4], clear = p[5];
    // Each id takes two bytes after the 6-byte head, so 2 to raise and 1 to clear need a length of
    // at least 12. The check precedes the loop, so a bad command changes no flag.
    if (6 + 2 * (raise + clear) > p[1]) {
        bscr_context_fail(c, "a flag list runs past its command");
        return 1;
    }
    for (int32_t i = 0; i < raise + clear; i++) {
        const int32_t id = bscr_s16(p + 6 + 2 * i);
        // Raised ids come first in the list, so an id in both parts ends up cleared.
        if (i < raise) engb_raise_flag(id);
        else engb_clear_flag(id);
    }
    return 0;
}

int32_t bscr_cmd_var_op(BScriptContext* c) {
    uint8_t* p = bscr_command_take(c, 8);
    if (!p) return 1;
    const int32_t var = operand(c, p, 6);
    // An operation byte of 8 or more becomes -1, which apply treats as no change.
    const int32_t op = p[7] < 8 ? p1_data().var_ops[p[7]] : -1;
    int32_t x = apply(op, engb_get_var(var), bscr_s16(p + 4));
    // 32000 plus 1000 is stored as 32767 instead of wrapping to a negative number.
    x = x < -32768 ? -32768 : x > 32767 ? 32767 : x;
    engb_set_var(var, x);
    return 0;
}

int32_t bscr_cmd_name_set(BScriptContext* c) {
    uint8_t* p = bscr_command_take(c, 6);
    if (!p) return 1;
    const int32_t slot = operand(c, p, 4);
    if (!name_slot_ok(c, slot)) return 0;
    // The text is read within the command: one that ends without its stored 0 ends there.
    char name[257] = {};
    // The text is stored with its bits inverted: 0xBE becomes 0x41, an A. The end is tested on the
    // stored byte, before inversion, and at most 256 bytes are taken, so the last 0 of the buffer
    // remains.
    for (int32_t i = 0; i < 256 && 5 + i < p[1] && p[5 + i]; i++) name[i] = (char)~p[5 + i];
    engb_set_name(slot, name);
    return 0;
}

int32_t bscr_cmd_var_compare(BScriptContext* c) {
    uint8_t* p = bscr_command_take(c, 6);
    if (!p) return 1;
    const int32_t a = engb_get_var(operand(c, p, 4)), b = engb_get_var(operand(c, p, 5));
    // The first being smaller gives 1: comparing 3 with 5 sets 1, and 5 with 3 sets -1. The name
    // comparison has the opposite sign, negative when its first name sorts lower.
    c->cmp_word = (int16_t)(a == b ? 0 : a < b ? 1 : -1);
    return 0;
}

int32_t bscr_cmd_name_compare(BScriptContext* c) {
    uint8_t* p = bscr_command_take(c, 6);
    if (!p) return 1;
    const int32_t sa = operand(c, p, 4), sb = operand(c, p, 5);
    // A bad slot leaves cmp_word at its earlier value.
    if (!name_slot_ok(c, sa) || !name_slot_ok(c, sb)) return 0;
    char a[kEngbNameBytes] = {}, b[kEngbNameBytes] = {};
    engb_get_name(sa, a);
    engb_get_name(sb, b);
    const int32_t r = strncmp(a, b, kEngbNameBytes);
    // Clamping keeps the sign. A plain cast could turn a difference of 65536 into 0, which would
    // read as equal.
    c->cmp_word = (int16_t)(r < -32768 ? -32768 : r > 32767 ? 32767 : r);
    return 0;
}

int32_t bscr_cmd_var_copy(BScriptContext* c) {
    uint8_t* p = bscr_command_take(c, 6);
    if (!p) return 1;
    engb_set_var(operand(c, p, 5), engb_get_var(operand(c, p, 4)));
    return 0;
}

int32_t bscr_cmd_name_copy(BScriptContext* c) {
    uint8_t* p = bscr_command_take(c, 6);
    if (!p) return 1;
    const int32_t from = operand(c, p, 4), to = operand(c, p, 5);
    if (!name_slot_ok(c, from) || !name_slot_ok(c, to)) return 0;
    char name[kEngbNameBytes];
    engb_get_name(from, name);
    engb_set_name(to, name);
    return 0;
}

int32_t bscr_cmd_var_random(BScriptContext* c) {
    int32_t r;
    uint8_t* p = bscr_scene_command(c, 7, true, &r);
    // Without a command, r carries the value to return to the script runner.
    if (!p) return r;
    engb_set_var(operand(c, p, 6), bscr_random(bscr_u16(p + 4)));
    return 0;
}
