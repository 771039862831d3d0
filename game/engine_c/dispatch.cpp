// Engine C's command dispatch: a command's handler found by its code in the group rows and their
// lists, unknown commands stepped over; the command pointer, the position step, register operands,
// the scan to the next command and the page-wait guard the handlers share.
#include "game/engine_c/engine_c.h"
#include "game/engine_c/p2_data.h"
#include "platform_modules/plt.h"

namespace {

// The hundreds of the code pick the group row, so code 1234 looks in group 12. The first row with
// that group decides: if its list, ended by a null handler, lacks the code, no later row is tried.
CScriptHandler find(uint16_t code) {
    const CScriptCommandGroup* rows = p2_data().command_groups;
    const uint32_t group = code / 100u;
    for (int r = 0; r < kCscrCommandGroups; r++) {
        if (rows[r].group != group) continue;
        for (const CScriptCommand* c = rows[r].commands; c && c->handler; c++)
            if (c->code == code) return c->handler;
        return nullptr;
    }
    return nullptr;
}

int32_t index_of(const CScriptContext* ctx) { return (int32_t)(ctx - cscr_system.contexts); }

}  // namespace

uint32_t cscr_command_runs[kCscrCommandCodes];

// A command that does not lie whole inside its program, or whose length cannot hold its code,
// stops the context: stepping over it would leave the script.
int32_t c_script_dispatch(CScriptContext* ctx) {
    const uint8_t* p = cscr_cmd_ptr(ctx);
    // The first four bytes must be inside the program before the length byte p[1] and the code at
    // p + 2 may be read; only then can the length itself be checked.
    if (!p || !cscr_program_contains(ctx->program, p, 4) || p[1] < 4 || !cscr_program_contains(ctx->program, p, p[1])) {
        plt_log("engc: context %d: the command at %d of script %d lies outside its program; the context stops",
                (int)index_of(ctx), (int)ctx->position, (int)ctx->script_id);
        ctx->mode = 0;
        return 1;
    }
    const uint16_t code = cscr_u16(p + 2);
    if (CScriptHandler h = find(code)) {
        if (code < kCscrCommandCodes) cscr_command_runs[code]++;
        return h(ctx) != 0;
    }
    cscr_skip_command(ctx);
    return 0;
}

const uint8_t* cscr_cmd_ptr(const CScriptContext* ctx) {
    const uint8_t* base = ctx->program == 0 ? cscr_system.program_a : cscr_system.program_b;
    if (!base) return nullptr;
    return base + ctx->start + (int64_t)ctx->position;
}

// The sum is made unsigned so that an overflow wraps instead of being undefined.
void cscr_advance(CScriptContext* ctx, int32_t n) { ctx->position = (int32_t)((uint32_t)ctx->position + (uint32_t)n); }

// Values 201 to 204 stand for regs[0] to regs[3], so 202 gives regs[1]. Any other value is
// returned unchanged, negative ones too, since the cast makes them large.
int32_t cscr_operand(const CScriptContext* ctx, int32_t value) {
    const uint32_t v = (uint32_t)value;
    return v >= 201 && v <= 204 ? ctx->regs[v - 201] : value;
}

const uint8_t* cscr_next_command(CScriptContext* ctx) {
    const uint8_t* base = ctx->program == 0 ? cscr_system.program_a : cscr_system.program_b;
    const uint64_t size = ctx->program == 0 ? cscr_program_a_size : cscr_program_b_size;
    const int64_t at = (int64_t)ctx->start + ctx->position;
    if (!base || at < 0) return nullptr;
    for (uint64_t i = (uint64_t)at; i < size; i++) {
        if (base[i] != 0xFF) continue;
        // The scan index counts from the program's base but position counts from the script's
        // start: a hit at 500 with start 480 stores 20.
        ctx->position = (int32_t)(i - ctx->start);
        return base + i;
    }
    // A position already at or past the program's end is left as it is.
    if ((uint64_t)at < size) ctx->position = (int32_t)(size - ctx->start);
    return nullptr;
}

int32_t cscr_skip_command(CScriptContext* ctx) {
    // Only the two bytes up to the length need to be readable here; if they are not, the position
    // stays put.
    if (const uint8_t* p = cscr_cmd_ptr(ctx); p && cscr_program_contains(ctx->program, p, 2)) cscr_advance(ctx, p[1]);
    return 0;
}

bool cscr_page_wait_guard(CScriptContext* ctx) {
    // Comparing with the full mask demands both bits; a plain non-zero test would pass with one.
    if ((ctx->flags & (kCscrFlagText | kCscrFlagTextOn)) != (kCscrFlagText | kCscrFlagTextOn)) return false;
    ctx->mode = 12;
    return true;
}

bool cscr_page_wait_guard_text(CScriptContext* ctx) {
    if (!(ctx->flags & kCscrFlagText)) return false;
    ctx->mode = 12;
    return true;
}

bool cscr_operand_in_range(const CScriptContext* ctx, const uint8_t* cmd, const char* what, int32_t v, int32_t n) {
    if (v >= 0 && v < n) return true;
    cscr_bad_operand(ctx, cmd, what, v);
    return false;
}

void cscr_copy_inverted(const uint8_t* src, char* dst, int32_t size) {
    if (size < 2) return;
    int32_t i = 0;
    // Stopping at size - 2 keeps room for both zero bytes, so a size of 8 takes at most 6
    // characters.
    for (; i < size - 2; i++) {
        if (!src[i]) {
            dst[i] = dst[i + 1] = 0;
            return;
        }
        dst[i] = (char)~src[i];
    }
    dst[size - 2] = dst[size - 1] = 0;
}

void cscr_string(const uint8_t* p, size_t limit, char* out, size_t capacity) {
    if (!capacity) return;
    size_t n = 0;
    // The limit is tested before p[i] is read, and the stored zero is recognised before inversion.
    // A capacity of 256 keeps 255 characters.
    for (size_t i = 0; i < limit && p[i] && n + 1 < capacity; i++) out[n++] = (char)~p[i];
    out[n] = 0;
}
