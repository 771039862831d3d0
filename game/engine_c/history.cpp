// Engine C's history view as the interpreter runs it: context 8 prepared at a logged page and run
// without waits through the replay table (text and layout commands; every other command is
// stepped over) until the page's message end, a key wait or the point the player left; and the
// return of the viewing context to its saved state. A replay that leaves its program stops.
#include <cstring>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/p2_data.h"

namespace {

constexpr uint32_t kRing = kCscrRingSize;

EngcStateBank& B() { return *engc_state_bank; }
uint32_t cell(int32_t distance) {
    return (B().ring_write % kRing + kRing - (uint32_t)distance % kRing) % kRing;
}
CScriptContext& history() { return cscr_system.contexts[8]; }

CScriptHandler replay_handler(uint16_t code) {
    for (const CScriptCommand* c = p2_data().replay; c && c->handler; c++)
        if (c->code == code) return c->handler;
    return nullptr;
}

bool is_lead(uint8_t v) { return (v >= 0x81 && v <= 0x9F) || (v >= 0xE0 && v <= 0xFC); }

}  // namespace

int16_t cscr_history_find_page() {
    for (int32_t d = 1; d <= (int32_t)kRing; d++) {
        const uint32_t k = cell(d);
        if ((uint16_t)B().ring_kind[k] == 4) return (int16_t)d;
        if (k == B().ring_read % kRing) return 0;
    }
    return 0;
}

void cscr_history_show_page(int32_t) {
    const uint32_t k = cell(B().ring_scan);
    CScriptContext& h = history();
    cscr_context_reset(&h);
    cscr_context_start_label(8, B().ring_a[k], B().ring_b[k]);
    h.char_wait = 0;
    h.flags |= 1ull << 19;
    h.mode = 0;
}

int32_t cscr_history_run(const uint8_t* stop) {
    CScriptContext& c = history();
    for (;;) {
        const uint8_t* p = cscr_cmd_ptr(&c);
        if (stop && p == stop) return 1;
        if (!p || !cscr_program_contains(c.program, p, 1)) return 1;
        if (*p == 0xFF) {
            if (!cscr_program_contains(c.program, p, 4) || p[1] < 4 || !cscr_program_contains(c.program, p, p[1]))
                return 1;
            const uint16_t code = cscr_u16(p + 2);
            if (!stop && code == 4) return 1;
            const int32_t at = c.position;
            if (CScriptHandler h = replay_handler(code)) h(&c);
            if (c.position == at) cscr_skip_command(&c);   // a handler that stays would run for ever
            if (code == 204) return 0;
            continue;
        }
        if (*p == 0) {
            cscr_advance(&c, 1);
            continue;
        }
        const uint8_t v = (uint8_t)~*p;
        uint8_t w = 0;
        if (is_lead(v)) {
            if (!cscr_program_contains(c.program, p, 2)) return 1;
            w = (uint8_t)~p[1];
            cscr_advance(&c, 2);
        } else {
            cscr_advance(&c, 1);
        }
        if ((c.flags >> 14 & 1) && (!(c.flags >> 3 & 1) || (c.flags >> 34 & 1))) cscr_text_put_char(&c, v, w);
    }
}

void cscr_history_stop() { history().mode = 0; }

void cscr_history_restore() {
    memcpy(&cscr_system.contexts[0].mode, B().saved_state, 4);
    B().ring_scan = 0;
}

// Modes 27 and 31: every branch ends the frame keeping the input words.
int32_t cscr_mode_history(CScriptContext* c) {
    switch (c->sub_state) {
        case 0: {
            const int16_t d = cscr_history_find_page();
            B().ring_scan = d > 0 ? d : 1;
            cscr_text_reset();
            cscr_history_show_page(0);
            c->sub_state = 2;
            break;
        }
        case 2:
            if (cscr_history_run(nullptr) == 1) c->sub_state = 1;
            cscr_history_stop();
            break;
        case 3:
        case 4: {
            const uint8_t* saved =
                c->sub_state == 3 ? (const uint8_t*)(uintptr_t)B().saved_position : nullptr;
            if (saved && !cscr_program_contains(history().program, saved, 1)) saved = nullptr;
            if (cscr_history_run(saved) == 1) cscr_history_restore();
            cscr_history_stop();
            break;
        }
        default: break;
    }
    return kCscrStepReturn;
}

// The page's message begin in the replay: places the pen and measures the line only, so that the
// replay leaves the read marks and the checkpoint alone.
int32_t cscr_replay_message_begin(CScriptContext* c) {
    const uint8_t* p = cscr_take(c, 13);
    if (!p) return 0;
    const CScriptContext copy = *c;
    c->flags |= 1ull << 14;
    c->flags &= ~((0xFFull << 23) | 1ull << 18);
    cscr_set_text_left(cscr_i16(p + 8));
    cscr_text_set_top(cscr_i16(p + 10));
    cscr_apply_line_size(cscr_scan_line(copy));
    return 0;
}
