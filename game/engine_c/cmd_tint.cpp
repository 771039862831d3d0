// Engine C's screen tint, shake and wait commands: the tint fades the screen tint, the shake
// starts the parts' shake task on chosen targets, a shake-like command only reads its operands,
// and three commands put the context into a wait mode of the interpreter.
#include "game/engine_c/engine_c.h"
#include "game/engine_c/parts/parts.h"
#include "game/util/file_calls.h"

namespace {

using cscr_bits::rebuilding;
using cscr_bits::skip_frames;

}  // namespace

int32_t cscr_cmd_tint(CScriptContext* c) {
    const uint8_t* p = cscr_take_guarded(c, 14);
    if (!p) return 0;
    const int32_t frames = rebuilding(c) ? 1 : skip_frames(c, cscr_u16(p + 12));
    cscr_set_tint(p[8], p[9], p[10], p[11], frames);
    return 0;
}

int32_t cscr_cmd_shake(CScriptContext* c) {
    const uint8_t* p = cscr_take_guarded(c, 13);
    if (p && !rebuilding(c)) cscr_quake_start(p[10], p[11], skip_frames(c, cscr_u16(p + 8)), p[12]);
    return 0;
}

int32_t cscr_cmd_shake_inert(CScriptContext* c) {
    const uint8_t* p = cscr_take_guarded(c, 13);
    if (p && !rebuilding(c)) gutil_return_first_arg(skip_frames(c, cscr_u16(p + 8)), p[10], p[11], p[12]);
    return 0;
}

int32_t cscr_cmd_fx_ready_wait(CScriptContext* c) {
    const uint8_t* p = cscr_take_guarded(c, 9);
    if (!p) return 0;
    c->wait_target = p[8];
    c->mode = 15;
    return 0;
}

int32_t cscr_cmd_wait_subcontexts(CScriptContext* c) {
    if (cscr_take_guarded(c, 8)) c->mode = 21;
    return 0;
}

int32_t cscr_cmd_request_wait(CScriptContext* c) {
    if (!cscr_take_guarded(c, 8)) return 0;
    c->wait_target = 0;
    c->mode = 46;
    return 0;
}
