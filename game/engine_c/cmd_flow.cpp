// Engine C's conditional blocks and flow commands: blocks on flags, a variable, a name slot or the
// context's answer, each skipped whole to its own end command when false; the script id, the end
// and the go-to-script commands. A block whose end is missing stops its context at the program's
// end.
#include <cstring>

#include "game/engine_c/engine_c.h"
#include "platform_modules/plt.h"

namespace {

using cscr_bits::flag;
// A context of the system, or null for a copy (a look-ahead that stops says nothing).
bool real(const CScriptContext* c) { return c >= cscr_system.contexts && c < cscr_system.contexts + kCscrContexts; }
int32_t index_of(const CScriptContext* c) { return (int32_t)(c - cscr_system.contexts); }

}  // namespace

// The length byte p[1] moves the context on before it is checked, so a handler's context already
// stands at the next command; block skips rely on this. Null means the command was shorter than
// need: the context's mode is then 0, and the caller must return without reading operands.
const uint8_t* cscr_take(CScriptContext* c, int need) {
    const uint8_t* p = cscr_cmd_ptr(c);
    cscr_advance(c, p[1]);
    if (p[1] >= need) return p;
    // The position has already moved past the command, so subtracting p[1] gives back where it
    // began.
    if (real(c))
        plt_log("engc: context %d: the command at %d of script %d is too short for its operands; the context stops",
                (int)index_of(c), (int)(c->position - p[1]), (int)c->script_id);
    c->mode = 0;
    return nullptr;
}

// The guard is asked first, and while it holds the command is not taken. Callers get the same null
// for a wait and for a short command, and do nothing in either case.
const uint8_t* cscr_take_guarded(CScriptContext* c, int need) {
    return cscr_page_wait_guard(c) ? nullptr : cscr_take(c, need);
}

const uint8_t* cscr_take_guarded_text(CScriptContext* c, int need) {
    return cscr_page_wait_guard_text(c) ? nullptr : cscr_take(c, need);
}

namespace {

// A zero-terminated inverted string inside the command from p + at.
void string_at(const uint8_t* p, int at, char* out, size_t capacity) {
    // An offset at or past the command's length gives a size of 0; a plain subtraction would wrap
    // to a huge size_t.
    cscr_string(p + at, p[1] > at ? (size_t)(p[1] - at) : 0, out, capacity);
}

}  // namespace

// Operators 5 and 6 test a window with both ends included: k 10 and r 3 make 5 hold for 7 to 13
// and 6 hold outside it. The ends are 64-bit so that k plus or minus r cannot overflow. An unknown
// operator is false, which skips the block.
bool cscr_compare(uint8_t op, int32_t v, int32_t k, int32_t r) {
    const int64_t lo = (int64_t)k - r, hi = (int64_t)k + r;
    switch (op) {
        case 0: return v < k;
        case 1: return v <= k;
        case 2: return v == k;
        case 3: return v >= k;
        case 4: return v > k;
        case 5: return lo <= v && v <= hi;
        case 6: return v < lo || v > hi;
        case 7:
        case 10: return v != k;
        case 8: return (v & k) != 0;
        case 9: return (v | k) != 0;
        default: return false;
    }
}

// 16-bit flag numbers start at 10, those that must be raised before those that must be clear.
// Counts of 2 and 1 need 16 bytes: the flags at 10 and 12 must be raised, the one at 14 clear. A
// command too short for its counts fails before any flag is read; two zero counts hold.
bool cscr_if_flags_holds(const uint8_t* p) {
    if (p[1] < 10) return false;   // the counts lie at 8 and 9
    const int raised = p[8], clear = p[9];
    if (p[1] < 10 + 2 * (raised + clear)) return false;
    for (int k = 0; k < raised + clear; k++)
        if (engc_test_flag(cscr_i16(p + 10 + 2 * k)) != (k < raised)) return false;
    return true;
}

bool cscr_if_name_holds(const CScriptContext* c, const uint8_t* p) {
    char text[256];
    string_at(p, 9, text, sizeof text);
    const int32_t slot = cscr_operand(c, p[8]);
    // The unsigned cast turns a negative slot into a large number, so one test refuses both ends
    // before the name is compared.
    return (uint32_t)slot < kEngcNameSlots && engc_compare_name(slot, text) == 0;
}

// The opening command must already be taken, or it would count as nested. Only blocks of the same
// kind are counted: in open, close, close the inner pair takes depth to 1 and back to 0, and the
// second close stops the skip. The context is left on that end command, not past it.
void cscr_skip_block(CScriptContext* c, uint16_t open, uint16_t close) {
    int32_t depth = 0;
    for (;;) {
        const uint8_t* p = cscr_next_command(c);
        // The containment test comes before p[1] is read. A length under 4 has no room for the
        // code at 2, and a length of 0 would keep the loop on the same command.
        if (!p || !cscr_program_contains(c->program, p, 4) || p[1] < 4) {
            if (real(c))
                plt_log("engc: context %d: a block of script %d has no end command %u; the context stops",
                    (int)index_of(c), (int)c->script_id, (unsigned)close);
            c->mode = 0;
            return;
        }
        const uint16_t code = cscr_u16(p + 2);
        if (code == open) depth++;
        if (code == close) {
            if (depth == 0) return;
            depth--;
        }
        cscr_advance(c, p[1]);
    }
}

int32_t cscr_cmd_if_flags(CScriptContext* c) {
    const uint8_t* p = cscr_take(c, 10);
    if (p && !cscr_if_flags_holds(p)) cscr_skip_block(c, 106, 107);
    return 0;
}

int32_t cscr_cmd_if_var(CScriptContext* c) {
    const uint8_t* p = cscr_take(c, 14);
    // The limit at 10 is signed, while the tolerance at 12 is unsigned and so never turns the
    // window inside out.
    if (p && !cscr_compare(p[9], engc_get_var(cscr_operand(c, p[8])), cscr_i16(p + 10), cscr_u16(p + 12)))
        cscr_skip_block(c, 108, 109);
    return 0;
}

int32_t cscr_cmd_if_name(CScriptContext* c) {
    const uint8_t* p = cscr_take(c, 10);
    if (p && !cscr_if_name_holds(c, p)) cscr_skip_block(c, 112, 113);
    return 0;
}

int32_t cscr_cmd_if_result(CScriptContext* c) {
    const uint8_t* p = cscr_take(c, 13);
    if (p && !cscr_compare(p[12], c->answer, cscr_i16(p + 8), cscr_u16(p + 10))) cscr_skip_block(c, 114, 115);
    return 0;
}

// Reached both after a block that ran and after a skip that stopped here, so it only has to step
// past itself.
int32_t cscr_cmd_end_block(CScriptContext* c) { return cscr_skip_command(c); }

int32_t cscr_cmd_set_script_id(CScriptContext* c) {
    const uint8_t* p = cscr_take(c, 12);
    if (!p) return 0;
    c->script_id = cscr_i32(p + 8);
    if (c->script_id) c->last_message = 0;
    c->flags &= ~(1ull << 32);
    return 0;
}

int32_t cscr_cmd_end(CScriptContext* c) {
    cscr_skip_command(c);
    c->mode = 0;
    return 0;
}

int32_t cscr_cmd_goto_script(CScriptContext* c) {
    // The command is not taken here, so the position still points at it while the context is in
    // mode 12.
    if (flag(c, 12) && flag(c, 14)) {
        c->mode = 12;
        return 0;
    }
    const uint8_t* p = cscr_take(c, 12);
    if (!p) return 0;
    cscr_context_start(c, cscr_i32(p + 8), 0);
    c->flags &= ~(1ull << 32);
    return 1;
}
