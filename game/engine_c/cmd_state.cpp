// Engine C's state commands: flags, variables and name slots, the context's bit 13 and the shared
// bits the settings switch, the skip refusal, the stop, the event-ring clear, the reset of the
// other contexts, yields and the two object waits, and the table-driven random numbers. Changes
// the player may rewind push their undo entry first. An operand that names no variable or name
// slot, or flag ids past the command, skip the command with a log line.
#include <cstring>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/p2_data.h"
#include "platform_modules/plt.h"

// Runs one script command per call: a handler takes its command's bytes with cscr_take, checks the
// operands, pushes the old value to the event ring where a rewind needs it, and then writes. A
// handler that waits for pending text has to test for it before the take, so that the command is
// still the next one afterwards. The return value is 1 when the context should yield and 0
// otherwise. The random index below is shared by all contexts, so a draw in one shifts the next
// draw in another.
int32_t cscr_random_index;

namespace {

using cscr_bits::flag;
using cscr_bits::set_flag;
using cscr_bits::shared;

constexpr int32_t kRandomValues = 1000;

// Undo entries are written unless the context replays history or logs nothing.
bool logs(const CScriptContext* c) { return !flag(c, 19) && !flag(c, 32); }
// Bit 36 is set while a context replays up to its saved message, and entries pushed then would
// record changes the player never saw happen.
bool logs_now(const CScriptContext* c) { return logs(c) && !flag(c, 36); }

// The guard on text shown since the last page clear (bit 12 alone).
bool text_pending(CScriptContext* c) {
    // Callers return at once on true, without taking the command, so it is met again once mode 12
    // has ended.
    if (!flag(c, 12)) return false;
    c->mode = 12;
    return true;
}

// Valid only for a context that lives in cscr_system.contexts, as the index is a pointer
// difference.
int32_t index_of(const CScriptContext* c) { return (int32_t)(c - cscr_system.contexts); }

int32_t variable(const CScriptContext* c, const uint8_t* p, int at) {
    return cscr_index_operand(c, p, at, 32, "variable");
}
int32_t name_slot(const CScriptContext* c, const uint8_t* p, int at) {
    return cscr_index_operand(c, p, at, kEngcNameSlots, "name slot");
}

// The operands at 8 and 9, both good (each logged when not).
bool two(const CScriptContext* c, const uint8_t* p, int32_t (*pick)(const CScriptContext*, const uint8_t*, int),
         int32_t* a, int32_t* b) {
    *a = pick(c, p, 8);
    *b = *a < 0 ? -1 : pick(c, p, 9);
    // A bad first operand leaves b at -1 without looking it up, so one command logs at most one
    // bad operand.
    return *a >= 0 && *b >= 0;
}

// A switch of one bit: the undo entry {kind, old bit} when the operand byte differs from the bit.
void switch_bit(CScriptContext* c, uint8_t b, bool now, int16_t kind, void (*set)(bool)) {
    // Kind 0 means no undo entry. The whole byte is compared but only its low bit is stored:
    // operand 3 over a set bit pushes an entry and leaves the bit at 1.
    if (kind && logs_now(c) && b != (uint8_t)now) cscr_event_push(kind, now, 0, 0);
    set(b & 1);
}
// Bit is a template parameter so that the lambda captures nothing and can pass as the plain
// function pointer switch_bit expects.
template <int Bit>
int32_t setting(CScriptContext* c, bool guarded, int16_t kind) {
    if (guarded && text_pending(c)) return 0;
    const uint8_t* p = cscr_take(c, 9);
    if (!p) return 0;
    switch_bit(c, p[8], shared() >> Bit & 1, kind, [](bool v) {
        if (v) shared() |= 1u << Bit;
        else shared() &= ~(1u << Bit);
    });
    return 0;
}

// A 16-bit clamp of a 32-bit result.
int32_t clamp16(int32_t v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }
// Keeps the low 32 bits, so the 64-bit sums and products of var_op never overflow a signed type:
// 2147483647 + 1 becomes -2147483648, which clamp16 then turns into -32768.
int32_t wrap(int64_t v) { return (int32_t)(uint32_t)(uint64_t)v; }

}  // namespace

// Draws from a fixed table, so the same index and the same ranges repeat the same numbers. The
// index moves by n, not by one: from 990 a draw with n = 15 leaves it at 5. With n = 0 the raw
// entry comes back and the index stays.
int32_t cscr_random(int32_t n) {
    const int32_t* table = p2_data().random_table;
    if (cscr_random_index < 0 || cscr_random_index >= kRandomValues) cscr_random_index = 0;
    int32_t v = table ? table[cscr_random_index] : 0;
    if (n > 0) v %= n + 1;
    // A negative n moves the index back, wrapping within the table.
    cscr_random_index = (int32_t)((((int64_t)cscr_random_index + n) % kRandomValues + kRandomValues) % kRandomValues);
    return v;
}

// ---------------------------------------------------------------------------------------------
// Switches and utilities

int32_t cscr_cmd_skip_refuse(CScriptContext* c) {
    const uint8_t* p = cscr_take(c, 9);
    if (!p) return 0;
    const bool now = flag(c, 17);
    if (logs_now(c) && p[8] != (uint8_t)now) cscr_event_push(1306, now, 0, 0);
    set_flag(c, 17, p[8] & 1);
    // Auto mode ends whichever way the operand switches bit 17, and the undo entry holds bit 17
    // alone.
    shared() &= ~kCscrSharedAuto;
    return 0;
}

int32_t cscr_cmd_setting_10(CScriptContext* c) { return setting<10>(c, true, 1308); }
int32_t cscr_cmd_setting_7(CScriptContext* c) { return setting<7>(c, true, 1309); }
int32_t cscr_cmd_setting_12(CScriptContext* c) { return setting<12>(c, true, 1314); }
int32_t cscr_cmd_setting_13(CScriptContext* c) { return setting<13>(c, true, 1315); }
// The one setting here that does not wait for pending text.
int32_t cscr_cmd_setting_8(CScriptContext* c) { return setting<8>(c, false, 2007); }
int32_t cscr_cmd_setting_14(CScriptContext* c) { return setting<14>(c, true, 0); }

int32_t cscr_cmd_stop(CScriptContext* c) {
    if (text_pending(c) || !cscr_take(c, 8)) return 0;
    shared() &= ~(kCscrSharedAuto | kCscrSharedSkip);
    // Only a context with bit 37 set yields here; otherwise the script runs on.
    if (!flag(c, 37)) return 0;
    set_flag(c, 37, false);
    return 1;
}

int32_t cscr_cmd_event_ring_clear(CScriptContext* c) {
    if (cscr_take(c, 8)) cscr_event_ring_clear();
    return 0;
}

int32_t cscr_cmd_reset_others(CScriptContext* c) {
    if (cscr_page_wait_guard(c) || !cscr_take(c, 8)) return 0;
    // The caller is spared because it is still running this command.
    for (CScriptContext& k : cscr_system.contexts)
        if (&k != c) cscr_context_reset(&k);
    return 0;
}

int32_t cscr_cmd_bank_counter_add(CScriptContext* c) {
    const uint8_t* p = cscr_take(c, 9);
    // The counter is a byte and wraps: 250 + 10 gives 4. Without a state bank the command is still
    // consumed.
    if (p && engc_state_bank) engc_state_bank->counter = (uint8_t)(engc_state_bank->counter + p[8]);
    return 0;
}

int32_t cscr_cmd_yield(CScriptContext* c) {
    if (text_pending(c) || !cscr_take(c, 8)) return 0;
    return 1;
}

namespace {
int32_t wait_mode(CScriptContext* c, uint8_t mode) {
    if (text_pending(c)) return 0;
    const uint8_t* p = cscr_take(c, 9);
    if (!p) return 0;
    c->wait_target = p[8];
    c->mode = mode;
    return 0;
}
}  // namespace

int32_t cscr_cmd_mode_35(CScriptContext* c) { return wait_mode(c, 35); }
int32_t cscr_cmd_mode_39(CScriptContext* c) { return wait_mode(c, 39); }

int32_t cscr_cmd_overlay_word(CScriptContext* c) {
    if (text_pending(c)) return 0;
    // The byte is signed, so 255 stores -1.
    if (const uint8_t* p = cscr_take(c, 9)) cscr_overlay.word = (int8_t)p[8];
    return 0;
}

int32_t cscr_cmd_nop(CScriptContext* c) {
    if (text_pending(c)) return 0;
    if (const uint8_t* p = cscr_take(c, 10)) (void)cscr_operand(c, p[9]);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Flags, variables and names

int32_t cscr_cmd_flags(CScriptContext* c) {
    const uint8_t* p = cscr_take(c, 10);
    if (!p) return 0;
    const int32_t raise = p[8], n = p[8] + p[9];
    // Byte 8 counts the ids to raise and byte 9 those to lower, in that order, two bytes each from
    // byte 10. Counts 2 and 1 need a command of 16 bytes.
    if (10 + 2 * n > p[1]) {
        cscr_bad_operand(c, p, "flag ids past its end, count", n);
        return 0;
    }
    for (int32_t k = 0; k < n; k++) {
        if (flag(c, 36)) continue;
        const int32_t id = cscr_i16(p + 10 + 2 * k);
        const bool up = k < raise;
        // Ids 6000 to 11799 change without an undo entry, so a rewind leaves them alone. The
        // entry's sign tells the direction: positive for raised, negative for lowered.
        if ((id < 6000 || id >= 11800) && logs(c) && engc_test_flag(id) != up) cscr_event_push(801, up ? id : -id, 0, 0);
        if (up) engc_raise_flag(id);
        else engc_lower_flag(id);
    }
    return 0;
}

int32_t cscr_cmd_var_op(CScriptContext* c) {
    const uint8_t* p = cscr_take(c, 12);
    if (!p) return 0;
    const int32_t var = variable(c, p, 10);
    if (var < 0) return 0;
    const int32_t old = engc_get_var(var), k = cscr_i16(p + 8);
    int32_t v = old;
    switch (p[11]) {
    case 0: v = k; break;
    case 1: v = wrap((int64_t)v + k); break;
    case 2: v = wrap((int64_t)v - k); break;
    case 3: v = wrap((int64_t)v * k); break;
    case 4:
        // Dividing by 0 leaves the value as it was, as does INT32_MIN / -1, whose quotient does
        // not fit.
        if (k != 0 && !(k == -1 && v == INT32_MIN)) v /= k;
        break;
    case 5: v &= k; break;
    case 6: v |= k; break;
    case 7: v ^= k; break;
    default: break;
    }
    // Clamping comes before the comparison, so 32767 + 5 counts as no change and pushes nothing.
    v = clamp16(v);
    if (logs_now(c) && v != old) cscr_event_push(802, var, old, 0);
    // During replay the command is consumed but the variable keeps its value.
    if (!flag(c, 36)) engc_set_var(var, v);
    return 0;
}

int32_t cscr_cmd_var_copy(CScriptContext* c) {
    const uint8_t* p = cscr_take(c, 10);
    if (!p) return 0;
    int32_t dst, src;
    // The destination comes first here, the reverse of the name copy.
    if (!two(c, p, variable, &dst, &src)) return 0;
    const int32_t before = engc_get_var(dst), value = engc_get_var(src);
    if (logs_now(c) && before != value) cscr_event_push(802, dst, before, 0);
    if (!flag(c, 36)) engc_set_var(dst, value);
    return 0;
}

// The range is the 16-bit operand at byte 8; a range of 0 counts as 1 (the table's value).
int32_t cscr_cmd_var_random(CScriptContext* c) {
    if (text_pending(c)) return 0;
    const uint8_t* p = cscr_take(c, 11);
    if (!p) return 0;
    const int32_t var = variable(c, p, 10);
    if (var < 0) return 0;
    // Tests logs, not logs_now, since the draw and the write also happen under bit 36. The old
    // value must be read before the write below.
    if (logs(c)) cscr_event_push(802, var, engc_get_var(var), 0);
    const int32_t range = cscr_u16(p + 8);
    // A range of 6 gives n = 5, so 0 to 5 for a non-negative entry. Ranges 0 and 1 both give n =
    // 0, hence the unreduced entry and an unmoved index.
    engc_set_var(var, cscr_random((range ? range : 1) - 1));
    return 0;
}

int32_t cscr_cmd_var_compare(CScriptContext* c) {
    const uint8_t* p = cscr_take(c, 10);
    if (!p) return 0;
    int32_t a, b;
    if (!two(c, p, variable, &a, &b)) return 0;
    const int32_t va = engc_get_var(a), vb = engc_get_var(b);
    // The sign is that of b against a: 3 compared with 5 answers 1. The conditional command 114
    // tests this answer.
    c->answer = (int16_t)(va == vb ? 0 : va < vb ? 1 : -1);
    return 0;
}

int32_t cscr_cmd_name_set(CScriptContext* c) {
    const uint8_t* p = cscr_take(c, 9);
    if (!p) return 0;
    const int32_t slot = name_slot(c, p, 8);
    if (slot < 0) return 0;
    char text[257] = {};
    // The text is whatever follows the slot byte, so its length comes from the command's own
    // length, which must be at least 9.
    cscr_string(p + 9, (size_t)(p[1] - 9), text, sizeof text);
    engc_set_name(slot, text);
    return 0;
}

int32_t cscr_cmd_name_copy(CScriptContext* c) {
    const uint8_t* p = cscr_take(c, 10);
    if (!p) return 0;
    int32_t src, dst;
    // Byte 8 is the source and byte 9 the destination. No undo entry is pushed for names.
    if (!two(c, p, name_slot, &src, &dst)) return 0;
    char text[257] = {};
    engc_get_name(src, text);
    engc_set_name(dst, text);
    return 0;
}

int32_t cscr_cmd_name_compare(CScriptContext* c) {
    const uint8_t* p = cscr_take(c, 10);
    if (!p) return 0;
    int32_t a, b;
    if (!two(c, p, name_slot, &a, &b)) return 0;
    char x[257] = {}, y[257] = {};
    engc_get_name(a, x);
    engc_get_name(b, y);
    c->answer = (int16_t)plt_strcmp(x, y);
    return 0;
}

int32_t cscr_cmd_context_bit13(CScriptContext* c) {
    if (cscr_page_wait_guard(c)) return 0;
    const uint8_t* p = cscr_take(c, 9);
    if (!p) return 0;
    // Any non-zero operand sets the bit, unlike the switches that look at the low bit: 2 means on
    // here and off there.
    const bool h = p[8] != 0, now = flag(c, 13);
    if (logs_now(c) && now != h) cscr_event_push(1101, now, 0, 0);
    set_flag(c, 13, h);
    return 0;
}

int32_t cscr_cmd_shared_bit1(CScriptContext* c) {
    if (text_pending(c)) return 0;
    const uint8_t* p = cscr_take(c, 9);
    if (!p) return 0;
    const bool now = shared() >> 1 & 1;
    if (logs_now(c) && p[8] != (uint8_t)now) cscr_event_push(1303, now, 0, 0);
    // The mask 2u is bit 1 of the shared word, the one read into now above.
    if (p[8] & 1) shared() |= 2u;
    else shared() &= ~2u;
    return 0;
}

// Only logs; the caller has to return without acting. The command counts as skipped because
// cscr_take has already stepped past it.
bool cscr_bad_operand(const CScriptContext* c, const uint8_t* p, const char* what, int32_t v) {
    plt_log("engc: context %d: the command %d of script %d names %s %d; it is skipped", (int)index_of(c),
            (int)cscr_u16(p + 2), (int)c->script_id, what, (int)v);
    return true;
}

// Also serves the sprite and plane commands. Callers must test for a negative result before
// indexing with it.
int32_t cscr_index_operand(const CScriptContext* c, const uint8_t* p, int at, int32_t n, const char* what) {
    // The range check applies to the resolved operand, not to the raw byte in the command.
    const int32_t v = cscr_operand(c, p[at]);
    return cscr_operand_in_range(c, p, what, v, n) ? v : -1;
}
