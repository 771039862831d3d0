// The byte-code interpreter: one frame of a context. Run mode skips filler, hands text bytes to
// the text output and runs commands found through the command-group table; wait modes run the
// handler the mode table gives them and go on as its kind says.
#include <cstring>

#include "game/engine_b/engine_b.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/script/script.h"

namespace {

// Dispatches of one step past which a context is taken to run on without end.
constexpr int32_t kStepBudget = 1 << 20;

bool is_text_byte(const BScriptContext* c) {
    const int64_t off = bscr_image_offset(c);
    if (off < 0) return false;
    const uint8_t b = bscr_system.program[off];
    return b != 0x00 && b != 0xFF;
}

}  // namespace

static_assert(kBscrCommandCodes == 100 * kP1CommandGroups, "a code's group is its code / 100");
uint32_t bscr_command_runs[kBscrCommandCodes];

int32_t bscr_yield_cleanup(BScriptContext* c) {
    memset(c->scratch, 0, sizeof c->scratch);
    return 1;
}

bool bscr_run_fetch(BScriptContext* c) {
    c->idle_frames = 0;
    int64_t off = bscr_image_offset(c);
    while (off >= 0 && bscr_system.program[off] == 0x00) {
        c->pos++;
        off = bscr_image_offset(c);
    }
    if (off < 0) {
        bscr_context_fail(c, "the script runs past the end of the program");
        return false;
    }
    return bscr_system.program[off] != 0xFF;
}

int32_t bscr_text_step(BScriptContext* c) {
    const int64_t off = bscr_image_offset(c);
    if (off < 0) {
        bscr_context_fail(c, "the script runs past the end of the program");
        return 1;
    }
    const uint8_t c0 = (uint8_t)~bscr_system.program[off];
    uint8_t c1 = 0;
    if ((c0 >= 0x81 && c0 <= 0x9F) || (c0 >= 0xE0 && c0 <= 0xFC)) {
        if (off + 1 >= bscr_system.program_size) {
            bscr_context_fail(c, "a two-byte character runs past the end of the program");
            return 1;
        }
        c1 = (uint8_t)~bscr_system.program[off + 1];
        c->pos += 2;
    } else {
        c->pos += 1;
    }
    if ((c->flags & bflag::kTextOn) && (!(c->flags & bflag::kChoiceOpen) || (c->flags & bflag::kItemOpen)))
        bscr_text_put_char(c, c0, c1);
    return 1;
}

int32_t bscr_skip_command(BScriptContext* c) {
    if (const uint8_t* p = bscr_command(c)) c->pos += p[1];
    return 0;
}

int32_t bscr_exec_command(BScriptContext* c) {
    const uint8_t* p = bscr_command(c);
    if (!p) return 1;
    const uint32_t code = (uint32_t)bscr_code(p), group = code / 100;
    const BScriptCommandGroup* rows = p1_data().command_groups;
    for (int row = 0; rows && row < kP1CommandGroups; row++) {
        if (rows[row].group != group) continue;
        for (const BScriptCommand* e = rows[row].commands; e && e->handler; e++) {
            if (e->code != code) continue;
            if (code < (uint32_t)kBscrCommandCodes) bscr_command_runs[code]++;
            return e->handler(c) ? 1 : 0;
        }
        break;
    }
    return bscr_skip_command(c);
}

bool bscr_run_command(BScriptContext* c) { return bscr_exec_command(c) != 1; }

int32_t bscr_mode_wait_frames(BScriptContext* c) {
    if (bscr_forwarding(c)) {
        c->mode = 1;
        return 0;
    }
    if (++c->wait_count < c->wait_limit) return 1;
    c->mode = 1;
    c->wait_count = c->wait_limit = 0;
    return 0;
}

void b_script_step(BScriptContext* c) {
    if (!c->entry) return;
    if (c->stopped) {
        c->mode = 0;
        return;
    }
    if (c->mode && bscr_entry_runaway(c->entry)) {
        // Started before its entry ran on elsewhere: it goes with it, without a line of its own.
        c->mode = 0;
        return;
    }
    if (c->flags & bflag::kSuspended) {
        bscr_yield_cleanup(c);
        return;
    }
    if (!bscr_system.program && c->mode) {
        bscr_context_fail(c, "no script program is selected");
        return;
    }
    const BScriptMode* modes = p1_data().modes;
    for (int32_t budget = kStepBudget;; budget--) {
        const uint8_t m = c->mode;
        if (!m) return;
        if (budget <= 0) {
            bscr_context_runaway(c);
            return;
        }
        if (m == 1) {
            if (bscr_run_fetch(c)) {
                bscr_text_step(c);
                continue;
            }
            if (!c->mode) return;
            if (!bscr_run_command(c)) break;
            continue;
        }
        const BScriptMode* e = modes && m <= kP1Modes ? &modes[m - 1] : nullptr;
        bool text = !e || !e->handler;
        if (!text) {
            const int32_t r = e->handler(c);
            switch (e->kind) {
            case kModeConditional: if (r & 1) goto yield; continue;
            case kModeInverted: if (r & 1) continue; goto yield;
            case kModeYields: goto yield;
            case kModeReturns: return;
            case kModeText: text = true; break;
            case kModeTextOrYield: if (!(r & 1)) goto yield; text = true; break;
            case kModeYieldOrText: if (r & 1) goto yield; text = true; break;
            case kModeAgain: continue;
            }
        }
        // One text step, taken only on a text byte: a command standing there is left for run mode.
        // A mode that stays set after it waits for the next frame.
        if (is_text_byte(c)) bscr_text_step(c);
        if (c->mode == m) break;
    }
yield:
    bscr_yield_cleanup(c);
}
