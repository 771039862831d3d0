// Engine C's scene-handler, request and context-start commands: the name-entry screen, the
// scene reset, the scene-word and black-screen hand-overs, the pending system request (filed in
// the replay record while a scene is rebuilt), and the start of another context with its
// register words.
#include <cstring>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/p2_data.h"
#include "game/engine_c/parts/parts.h"
#include "game/engine_c/scenes/chart.h"
#include "game/engine_c/scenes/name_entry.h"
#include "game/util/overlay_request.h"
#include "game/util/sound_table.h"

namespace {

using cscr_bits::flag;
using cscr_bits::rebuilding;
using cscr_bits::set_flag;

// Each caller gets here only with bit 36 already clear, so what this changes for them is bit 37.
void end_rebuild(CScriptContext* c) {
    set_flag(c, 36, false);
    set_flag(c, 37, false);
}

// The slots hold pointers to the commands themselves, not copies of their operands.
const uint8_t** request() { return cscr_replay.request; }

}  // namespace

// Needs 17 bytes because the title starts at 16 and must have at least one. With bit 36 set the
// command is taken but neither the name nor the screen is touched.
int32_t cscr_cmd_name_entry(CScriptContext* c) {
    const uint8_t* p = cscr_take_guarded(c, 17);
    if (!p || flag(c, 36)) return 0;
    end_rebuild(c);
    const int32_t slot = cscr_operand(c, p[8]);
    // The default name goes into the slot before the screen is given that slot.
    if (p[9]) engc_set_name(slot, p2_data().default_name);
    cscene_name_entry_set_name(slot);
    char title[256];   // 255 characters at most, and none past the command
    cscr_string(p + 16, p[1] - 16, title, sizeof title);
    cscene_name_entry_set_title(title);
    cscene_name_entry_set_max_len((int8_t)p[10]);
    cscene_name_entry_set_option_a(p[11]);
    cscene_name_entry_set_option_b(p[12]);
    cscene_name_entry_set_option_c(p[13]);
    if (p[14]) {
        cscene_name_entry_set_option_d(1);
        // The extra zeroed byte ends the text even when a name fills all kEngcNameBytes.
        char preset[kEngcNameBytes + 1] = {};
        engc_get_name(p[15], preset);
        cscene_name_entry_set_preset_name(preset);
    } else {
        cscene_name_entry_set_option_d(0);
    }
    engc_request_handler(10);
    cscene_name_entry_set_return_scene(3);
    c->mode = 25;
    return 1;
}

// Has no test for a rebuild, so the stops and the handler request go out then too.
int32_t cscr_cmd_reset_to_handler_1(CScriptContext* c) {
    if (!cscr_take_guarded(c, 8)) return 0;
    engc_part_fx_stop_all();
    engc_part_planes_clear();
    gutil_reset_global_record();
    engc_part_layers_reset();
    gutil_snd_reset();
    engc_request_handler(1);
    return 1;
}

int32_t cscr_cmd_to_handler_12(CScriptContext* c) {
    // Taken without the page guard, unlike the other commands here.
    const uint8_t* p = cscr_take(c, 9);
    if (!p) return 0;
    // The old word must be read before it is overwritten below. An undo entry is pushed only for a
    // real change: going from 2 to 5 records 2, going from 2 to 2 records nothing.
    const int32_t old = cscene_get_scene_word();
    if (cscr_bits::logs_undo(c) && old != p[8]) cscr_event_push(1005, old, 0, 0);
    cscene_set_mode_word(3);
    cscene_set_sub_word(0);
    cscene_set_scene_word(p[8]);
    // With bit 36 set the three words above are still updated, but the chart is not set up and no
    // handler is requested.
    if (!flag(c, 36)) {
        end_rebuild(c);
        cscene_chart_set_return_scene(3);   // the chart leaves back to the play scene, without a fade
        cscene_chart_set_fade(0);
        cscene_chart_set_exit_variant(p[8]);
        engc_request_handler(12);
    }
    return 1;
}

int32_t cscr_cmd_to_handler_7(CScriptContext* c) {
    const uint8_t* p = cscr_take_guarded(c, 9);
    if (!p || flag(c, 36)) return 0;
    end_rebuild(c);
    if (engc_state_bank) engc_state_bank->start_word = 3;
    engc_set_word_a(3);
    engc_set_word_b(p[8] ? 6 : 7);
    cscr_set_draw_colour(0, 0, 0, 255, 0);
    engc_request_handler(7);
    c->mode = 32;
    // Mode 32 has to begin with its counters at zero, not with what an earlier mode left in them.
    c->sub_state = c->mode_counter = c->mode_byte3 = 0;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// The pending system request: slots 0 prepare, 1 start, 2..6 spare, 7 the stage-10 command

int32_t cscr_cmd_request_prepare(CScriptContext* c) {
    const uint8_t* p = cscr_take_guarded(c, 10);
    if (!p) return 0;
    if (!rebuilding(c)) return cscr_do_request_prepare(c, p);
    request()[0] = p;
    // A new prepare starts the request over, so a start or final command filed for the previous
    // one must not be replayed with it.
    for (int k : {1, 2, 3, 4, 5, 7}) request()[k] = nullptr;
    return 0;
}

int32_t cscr_cmd_request_start(CScriptContext* c) {
    const uint8_t* p = cscr_take_guarded(c, 8);
    if (!p) return 0;
    if (!rebuilding(c)) return cscr_do_request_start(c, p, 1);
    request()[1] = p;
    // The prepare in slot 0 stays, since this start belongs to it; only what was filed after an
    // earlier start is dropped.
    for (int k : {2, 3, 4, 5, 7}) request()[k] = nullptr;
    return 0;
}

int32_t cscr_cmd_request_cancel(CScriptContext* c) {
    if (!cscr_take_guarded(c, 8)) return 0;
    // Emptying the record keeps a cancelled request from coming back when the record is replayed.
    // The overlay is closed in either case.
    if (rebuilding(c)) memset(cscr_replay.request, 0, sizeof cscr_replay.request);
    gutil_overlay_close(0);
    return 1;
}

int32_t cscr_cmd_request_final(CScriptContext* c) {
    const uint8_t* p = cscr_take_guarded(c, 8);
    if (!p) return 0;
    // Filed beside the prepare and the start, which both stay.
    if (rebuilding(c)) request()[7] = p;
    else cscr_do_nothing_b(c, p);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Another context

void cscr_context_inherit(int32_t i, const uint8_t* values, const CScriptContext* from) {
    // Reads four 32-bit words, 16 bytes, from values; the caller must have checked that they are
    // there.
    CScriptContext& to = cscr_system.contexts[i];
    for (int k = 0; k < 4; k++) to.regs[k] = cscr_i32(values + 4 * k);
    const uint64_t rebuild = (1ull << 36) | (1ull << 37);
    // Both rebuild bits are copied whether set or clear, so the new context rebuilds exactly when
    // its starter does; its other flags stay.
    to.flags = (to.flags & ~rebuild) | (from->flags & rebuild);
}

int32_t cscr_cmd_context_start(CScriptContext* c) {
    // The script id lies at 8 and the register words at 12 to 27, hence 28 bytes.
    const uint8_t* p = cscr_take_guarded(c, 28);
    if (!p) return 0;
    const int32_t i = cscr_find_idle_context();
    // With no idle context the start is dropped without a log line. The command is already taken,
    // so the script goes on.
    if (i < 0) return 0;
    cscr_context_start_fresh(i, (int32_t)cscr_u32(p + 8), 0);
    // Must follow the start, so that the registers and rebuild bits written here are the ones that
    // last.
    cscr_context_inherit(i, p + 12, c);
    return 0;
}
