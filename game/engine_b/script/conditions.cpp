// Conditional blocks: flag, variable, name and comparison-word tests whose failure moves the
// context past the block to its closing command. Blocks of one kind nest.
#include <cstring>

#include "game/engine_b/engine_b.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/script/script.h"

// An unknown test is false, so a block that depends on it is skipped.
bool bscr_compare_test(int32_t test, int32_t v, int32_t a, int32_t b) {
    // The bounds are 64-bit because a - b and a + b can overflow 32 bits. With a = 10 and b = 3,
    // kCmpWithin accepts 7 to 13 and kCmpOutside the rest.
    const int64_t lo = (int64_t)a - b, hi = (int64_t)a + b;
    switch (test) {
    case kCmpLess: return v < a;
    case kCmpAtMost: return v <= a;
    case kCmpEqual: return v == a;
    case kCmpAtLeast: return v >= a;
    case kCmpGreater: return v > a;
    case kCmpWithin: return lo <= v && v <= hi;
    case kCmpOutside: return v < lo || v > hi;
    case kCmpNotEqual: return v != a;
    case kCmpMask: return (v & a) != 0;
    // False only when both values are zero.
    case kCmpEither: return (v | a) != 0;
    default: return false;
    }
}

// The script's kind is an index into a table of tests, not the test itself; one outside 0..10 is
// false.
bool bscr_compare(int32_t kind, int32_t v, int32_t a, int32_t b) {
    return kind >= 0 && kind <= 10 && bscr_compare_test(p1_data().compare_tests[kind], v, a, b);
}

namespace {

bool compare_in(const uint8_t* table, int32_t n, int32_t kind, int32_t v, int32_t a, int32_t b) {
    return kind >= 0 && kind < n && bscr_compare_test(table[kind], v, a, b);
}

}  // namespace

// Gives 1 when the condition holds, 0 when it fails and -1 when the command is too short or not a
// condition. It leaves the context's position alone, so it also serves to look ahead.
int32_t bscr_condition(const BScriptContext* c, const uint8_t* p, int32_t open_code, bool lookahead) {
    const int32_t len = p[1];
    const P1Data& d = p1_data();
    switch (open_code) {
    case kCodeIfFlags: {
        // p[4] flags must be set and the p[5] after them clear, each a 16-bit id from byte 6 on.
        // Counts of 2 and 1 need 12 bytes. The first test makes sure the counts themselves lie
        // inside the command; with both zero the condition holds.
        if (len < 6 || len < 6 + 2 * (p[4] + p[5])) return -1;
        const int32_t n = p[4], m = p[5];
        bool holds = true;
        for (int32_t i = 0; i < n; i++)
            if (!engb_test_flag(bscr_s16(p + 6 + 2 * i))) {
                holds = false;
                break;
            }
        for (int32_t i = n; i < n + m; i++)
            if (engb_test_flag(bscr_s16(p + 6 + 2 * i))) {
                holds = false;
                break;
            }
        return holds;
    }
    case kCodeIfVar: {
        if (len < 10) return -1;
        // b is read unsigned, so a range around a never has a negative width.
        const int32_t v = engb_get_var(bscr_operand_value(c, p[4])), a = bscr_s16(p + 6), b = bscr_u16(p + 8);
        return lookahead ? compare_in(d.lookahead_var_tests, 7, p[5], v, a, b) : bscr_compare(p[5], v, a, b);
    }
    case kCodeIfName: {
        if (len < 6) return -1;
        // The text ends at a raw 0 byte or at the command's end.
        char text[256] = {};
        // Text is stored with its bits inverted: 0xBE gives 0x41, 'A'. Stopping at 255 characters
        // keeps the closing zero.
        for (int32_t i = 5, k = 0; i < len && p[i] && k < 255; i++) text[k++] = (char)~p[i];
        return engb_name_op(bscr_operand_value(c, p[4]), text) == 0;
    }
    case kCodeIfWord: {
        if (len < 9) return -1;
        const int32_t a = bscr_s16(p + 4), b = bscr_u16(p + 6);
        return lookahead ? compare_in(d.lookahead_word_tests, 8, p[8], c->cmp_word, a, b)
                         : bscr_compare(p[8], c->cmp_word, a, b);
    }
    default: return -1;
    }
}

// Expects the position past the opening command and leaves it on the matching closing one, which
// then runs as an ordinary command.
void bscr_skip_block(BScriptContext* c, int32_t open_code, int32_t close_code) {
    int32_t depth = 0;
    while (const uint8_t* p = bscr_peek_command(c)) {
        const int32_t code = bscr_code(p);
        // Only blocks of the same kind are counted; commands of the other kinds are stepped over
        // like the rest.
        if (code == open_code) depth++;
        if (code == close_code) {
            if (depth == 0) return;
            depth--;
        }
        c->pos += p[1];
    }
    // No closing command: the block ends with the program, where the next read stops the context.
    c->pos = (int32_t)((int64_t)bscr_system.program_size - c->start);
}

namespace {

int32_t if_block(BScriptContext* c, int32_t open_code, int32_t close_code) {
    const uint8_t* p = bscr_command(c);
    if (!p) return 1;
    const int32_t holds = bscr_condition(c, p, open_code, false);
    if (holds < 0) {
        bscr_context_fail(c, "a conditional command is shorter than its operands");
        return 1;
    }
    // The opening command must be passed first: bscr_skip_block would otherwise count it as a
    // nested block and run on past its closing command.
    c->pos += p[1];
    if (!holds) bscr_skip_block(c, open_code, close_code);
    return 0;
}

// Reached both after a block has run and after one was skipped, so it does no more than step over
// itself.
int32_t end_block(BScriptContext* c) { return bscr_skip_command(c); }

}  // namespace

int32_t bscr_cmd_if_flags(BScriptContext* c) { return if_block(c, kCodeIfFlags, kCodeEndIfFlags); }
int32_t bscr_cmd_if_var(BScriptContext* c) { return if_block(c, kCodeIfVar, kCodeEndIfVar); }
int32_t bscr_cmd_if_name(BScriptContext* c) { return if_block(c, kCodeIfName, kCodeEndIfName); }
int32_t bscr_cmd_if_word(BScriptContext* c) { return if_block(c, kCodeIfWord, kCodeEndIfWord); }
int32_t bscr_cmd_end_if_flags(BScriptContext* c) { return end_block(c); }
int32_t bscr_cmd_end_if_var(BScriptContext* c) { return end_block(c); }
int32_t bscr_cmd_end_if_name(BScriptContext* c) { return end_block(c); }
int32_t bscr_cmd_end_if_word(BScriptContext* c) { return end_block(c); }
