// Engine C's scene replay: the bodies that carry out the picture, layer, effect, request and sound
// commands, and the record the commands file themselves in while a scene is rebuilt. The replay
// runs the recorded commands again in thirteen stages, waiting for pictures, layers and sounds to
// load between them, with every duration forced to 0.
#include <cstring>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/p2_data.h"
#include "game/util/overlay_request.h"
#include "game/util/sound_table.h"
#include "game/util/task_slots.h"
#include "platform_modules/plt.h"

// The record holds pointers to commands that stay inside the script programs, not copies of them,
// so each one is checked again before it runs. cscr_replay_clear empties all of it except the task
// slots.
CSceneReplay cscr_replay;

namespace {

using cscr_bits::flag;
using cscr_bits::shared;
using cscr_bits::skipping;

int32_t frames_of(const CScriptContext* c, int32_t frames) { return cscr_bits::skip_frames(c, frames); }
// Four bytes repeated for the four corners.
void corners(const uint8_t* p, int32_t* out) {
    // Bytes 10, 20, 30, 40 come out as those four values four times over, so each corner gets the
    // same set. The sixteen-byte form below gives each corner four bytes of its own.
    for (int k = 0; k < 16; k++) out[k] = p[k % 4];
}
void sixteen(const uint8_t* p, int32_t* out) {
    for (int k = 0; k < 16; k++) out[k] = p[k];
}
// The plane byte goes through cscr_operand together with the context and is not used as a plane
// number directly. Layer bodies differ: they read the layer number straight from the command.
int32_t plane_of(const CScriptContext* c, const uint8_t* p, int at) { return cscr_operand(c, p[at]); }
int32_t skip_bit() { return skipping() ? 1 : 0; }

}  // namespace

int32_t cscr_do_plane_load(CScriptContext* c, const uint8_t* p) {
    const int32_t plane = plane_of(c, p, 10);
    const int32_t zeros[16] = {};
    // The zeros go in with no duration before the load starts, so the plane's earlier colour is
    // gone and has to be set again. In the replay, stage 5 does that after stage 0 has seen the
    // pictures idle.
    engc_part_plane_set_colour(plane, zeros, 0);
    engc_part_picture_load(plane, cscr_u16(p + 8));
    return 0;
}

// Operands begin at byte 8 of a command. The offsets read in these bodies are repeated in the
// BodyUse entries further down, so a change here needs the same change there. This body reads up
// to byte 14 and has its frames at byte 12, hence the entry's 15 and 12.
int32_t cscr_do_plane_colour(CScriptContext* c, const uint8_t* p) {
    int32_t v[16];
    corners(p + 8, v);
    engc_part_plane_set_colour(plane_of(c, p, 14), v, frames_of(c, cscr_u16(p + 12)));
    return 0;
}

int32_t cscr_do_plane_colour4(CScriptContext* c, const uint8_t* p) {
    int32_t v[16];
    sixteen(p + 8, v);
    engc_part_plane_set_colour(plane_of(c, p, 26), v, frames_of(c, cscr_u16(p + 24)));
    return 0;
}

int32_t cscr_do_plane_move(CScriptContext* c, const uint8_t* p) {
    engc_part_plane_move(plane_of(c, p, 14), cscr_i16(p + 8), cscr_i16(p + 10), frames_of(c, cscr_u16(p + 12)));
    return 0;
}

int32_t cscr_do_plane_vec2(CScriptContext* c, const uint8_t* p) {
    engc_part_plane_set_size(plane_of(c, p, 14), cscr_i16(p + 8), cscr_i16(p + 10), frames_of(c, cscr_u16(p + 12)));
    return 0;
}

int32_t cscr_do_plane_vec4(CScriptContext* c, const uint8_t* p) {
    engc_part_plane_set_rect(plane_of(c, p, 18), cscr_i16(p + 8), cscr_i16(p + 10), cscr_i16(p + 12), cscr_i16(p + 14),
                             frames_of(c, cscr_u16(p + 16)));
    return 0;
}

int32_t cscr_do_layer_load(CScriptContext*, const uint8_t* p) {
    engc_part_layer_set_image(cscr_u16(p + 10), cscr_u16(p + 8));
    return 0;
}

int32_t cscr_do_layer_move(CScriptContext* c, const uint8_t* p) {
    engc_part_layer_move(cscr_u16(p + 16), cscr_i16(p + 8), cscr_i16(p + 10), cscr_i16(p + 12),
                         frames_of(c, cscr_u16(p + 14)));
    return 0;
}

int32_t cscr_do_layer_params(CScriptContext* c, const uint8_t* p) {
    int32_t v[16];
    corners(p + 8, v);
    engc_part_layer_set_params(cscr_u16(p + 14), v, frames_of(c, cscr_u16(p + 12)));
    return 0;
}

int32_t cscr_do_layer_vec2(CScriptContext* c, const uint8_t* p) {
    engc_part_layer_resize(cscr_u16(p + 14), cscr_i16(p + 8), cscr_i16(p + 10), frames_of(c, cscr_u16(p + 12)));
    return 0;
}

int32_t cscr_do_layer_vec4(CScriptContext* c, const uint8_t* p) {
    engc_part_layer_set_source(cscr_u16(p + 18), cscr_i16(p + 8), cscr_i16(p + 10), cscr_i16(p + 12),
                               cscr_i16(p + 14), frames_of(c, cscr_u16(p + 16)));
    return 0;
}

int32_t cscr_do_layer_params4(CScriptContext* c, const uint8_t* p) {
    int32_t v[16];
    sixteen(p + 8, v);
    engc_part_layer_set_params(cscr_u16(p + 26), v, frames_of(c, cscr_u16(p + 24)));
    return 0;
}

int32_t cscr_do_layer_set_byte_a(CScriptContext*, const uint8_t* p) {
    engc_part_layer_set_pass(cscr_u16(p + 8), p[10]);
    return 0;
}

// The frames operand comes first here, at byte 8, ahead of the position and the layer number. The
// other timed layer bodies have it at byte 12 or later.
int32_t cscr_do_layer_vec1(CScriptContext* c, const uint8_t* p) {
    engc_part_layer_center_x(cscr_u16(p + 12), cscr_i16(p + 10), frames_of(c, cscr_u16(p + 8)));
    return 0;
}

int32_t cscr_do_layer_set_byte_b(CScriptContext*, const uint8_t* p) {
    engc_part_layer_set_follow(cscr_u16(p + 8), p[10]);
    return 0;
}

// Preparing an effect is empty; only the skip bit is answered.
int32_t cscr_do_fx_prepare(CScriptContext*, const uint8_t*) { return skip_bit(); }

int32_t cscr_do_fx_play(CScriptContext*, const uint8_t* p) {
    engc_part_fx_main_play(p[12], cscr_u16(p + 8), cscr_u16(p + 10));
    return 0;
}

int32_t cscr_do_fx_trigger(CScriptContext*, const uint8_t* p) {
    // A skipped trigger goes through a call of its own. The replay raises the skip bit around this
    // body, so it takes this branch.
    if (skipping()) engc_part_fx_main_set_flag_c_b(p[8]);
    else engc_part_fx_main_set_flag_c(p[8]);
    return 0;
}

int32_t cscr_do_fx_move(CScriptContext* c, const uint8_t* p) {
    engc_part_fx_main_move(p[16], cscr_i16(p + 8), cscr_i16(p + 10), cscr_i16(p + 12), frames_of(c, cscr_u16(p + 14)));
    return 0;
}

int32_t cscr_do_fx_colour(CScriptContext* c, const uint8_t* p) {
    engc_part_fx_main_set_colour(p[14], p + 8, frames_of(c, cscr_u16(p + 12)));
    return 0;
}

int32_t cscr_do_fx_vec2(CScriptContext* c, const uint8_t* p) {
    engc_part_fx_main_set_scale(p[14], cscr_i16(p + 8), cscr_i16(p + 10), frames_of(c, cscr_u16(p + 12)));
    return 0;
}

// Setting an effect's value is empty.
int32_t cscr_do_fx_value(CScriptContext*, const uint8_t*) { return 0; }

int32_t cscr_do_fx_clear(CScriptContext*, const uint8_t* p) {
    engc_part_fx_main_clear_a(p[8], p[9]);
    return 0;
}

// Answers 0 when there is nothing left to wait for, and 1 after putting the context in mode 44
// with the slot in wait_target. States 2, 8 and 16 count as finished.
int32_t cscr_do_fx_wait(CScriptContext* c, const uint8_t* p) {
    const int32_t slot = p[8];
    auto finished = [slot] {
        const int32_t s = engc_part_fx_main_state(slot);
        return s == 2 || s == 8 || s == 16;
    };
    if (finished()) return 0;
    // While skipping, the effect is stepped to its end inside this call. After 100000 steps the
    // body answers 0 anyway, with the effect in whatever state it has reached.
    if (skipping()) {
        // An effect that never finishes must not hang the frame.
        for (int n = 0; n < 100000 && !finished(); n++) engc_part_fx_main_step_frame(slot);
        return 0;
    }
    c->mode = 44;
    c->wait_target = (uint16_t)slot;
    return 1;
}

int32_t cscr_do_request_prepare(CScriptContext*, const uint8_t* p) {
    gutil_overlay_select(0, cscr_u16(p + 8));
    return skip_bit();
}

// The extra argument keeps this body from fitting the Body type, so stage 9 checks the command and
// calls it directly. Only the lowest bit of wait counts; the replay passes 0, which opens the
// overlay without moving context 0 to mode 50.
int32_t cscr_do_request_start(CScriptContext* c, const uint8_t*, int32_t wait) {
    gutil_overlay_open();
    if (!(wait & 1)) return 0;
    c->mode = 50;
    return 1;
}

int32_t cscr_do_bgm_prepare(CScriptContext*, const uint8_t* p) {
    const int16_t id = cscr_i16(p + 8);
    // An id that is already held is not prepared again. The 32-bit operand at byte 12 is cut to
    // its low 16 bits, so 0x00012345 is passed on as 0x2345.
    if (gutil_snd_bgm_id(1) != id) gutil_snd_bgm_prepare(1, id, (int16_t)cscr_u32(p + 12));
    return 0;
}

int32_t cscr_do_bgm_play(CScriptContext*, const uint8_t* p) {
    const int16_t id = cscr_i16(p + 8);
    // Both tests are needed: an id that is playing is left undisturbed, while one that has only
    // been prepared must still be started.
    if (gutil_snd_bgm_id(1) == id && gutil_snd_bgm_is_playing(1)) return 0;
    gutil_snd_bgm_play(1, id, p[10], p[10], -1);
    return 0;
}

int32_t cscr_do_bgm_volume(CScriptContext* c, const uint8_t* p) {
    gutil_snd_bgm_set_volume(1, p[10], p[10], frames_of(c, cscr_u16(p + 8)));
    return 0;
}

int32_t cscr_do_chan_prepare(CScriptContext*, const uint8_t* p) {
    gutil_snd_chan_prepare(1, cscr_u16(p + 8), cscr_i16(p + 10));
    return 0;
}

int32_t cscr_do_chan_b_prepare(CScriptContext*, const uint8_t* p) {
    const int16_t id = cscr_i16(p + 8);
    if (gutil_snd_chan_b_id(1, 0) != id) gutil_snd_chan_b_prepare(1, 0, id);
    return 0;
}

int32_t cscr_do_chan_b_play(CScriptContext*, const uint8_t* p) {
    const int16_t id = cscr_i16(p + 8);
    if (gutil_snd_chan_b_id(1, 0) == id && gutil_snd_chan_b_is_playing(1, 0)) return 0;
    gutil_snd_chan_b_play(1, 0, id, p[10], cscr_i16(p + 12), -1);
    return 0;
}

int32_t cscr_do_chan_b_volume(CScriptContext* c, const uint8_t* p) {
    gutil_snd_chan_b_set_volume(1, 0, p[8], frames_of(c, cscr_u16(p + 10)));
    return 0;
}

// These two bodies have no effect but keep their place in the record: the replay runs them for
// last_prepare and request[7].
int32_t cscr_do_nothing(CScriptContext*, const uint8_t*) { return 0; }
int32_t cscr_do_nothing_b(CScriptContext*, const uint8_t*) { return 0; }

// ---------------------------------------------------------------------------------------------
// The replay

namespace {

typedef int32_t (*Body)(CScriptContext*, const uint8_t*);
// A body with the bytes its operands take and where its frames operand lies (0: none).
struct BodyUse {
    Body body;
    // Compared with the command's length byte p[1]. It must be at least one past the last byte the
    // body reads, so a 16-bit operand at byte 10 makes it 12.
    uint8_t need;
    // Zero can stand for none because operands start at byte 8. The operand is two bytes wide, so
    // need must also cover frames_at + 1.
    uint8_t frames_at;
};

constexpr BodyUse kPlaneLoad{cscr_do_plane_load, 11, 0};
// Entry k serves slot 1 + k of a plane's record, slot 0 being the load. A new order here must
// match the order in which commands are filed, or a command runs through the wrong body.
constexpr BodyUse kPlaneSettings[5] = {
    {cscr_do_plane_colour, 15, 12}, {cscr_do_plane_colour4, 27, 24}, {cscr_do_plane_move, 15, 12},
    {cscr_do_plane_vec2, 15, 12},   {cscr_do_plane_vec4, 19, 16},
};
constexpr BodyUse kLayerLoad{cscr_do_layer_load, 12, 0};
// Paired with slots 1 to 8 of a layer's record in the same way. The two byte setters have no
// frames operand and so run from the program's own bytes even when asked to run at once.
constexpr BodyUse kLayerSettings[8] = {
    {cscr_do_layer_move, 18, 14},     {cscr_do_layer_params, 16, 12}, {cscr_do_layer_vec2, 16, 12},
    {cscr_do_layer_vec4, 20, 16},     {cscr_do_layer_params4, 28, 24}, {cscr_do_layer_set_byte_a, 11, 0},
    {cscr_do_layer_vec1, 14, 8},      {cscr_do_layer_set_byte_b, 11, 0},
};

CScriptContext* ctx0() { return &cscr_system.contexts[0]; }

// A recorded command still lies whole inside an installed program (a rebuild's record outlives
// a program that is replaced) and is long enough for its body.
bool usable(const uint8_t* p, uint8_t need) {
    if (!p) return false;
    // Two bytes are checked first, because the length in p[1] may be read only once it is known to
    // lie in a program. A length of 14 against a need of 15 is then refused silently; a log line
    // is written only for a long enough command that runs past the end.
    const bool inside = cscr_program_contains(0, p, 2) || cscr_program_contains(1, p, 2);
    if (!inside || p[1] < need) return false;
    if (cscr_program_contains(0, p, p[1]) || cscr_program_contains(1, p, p[1])) return true;
    plt_log("engc: a recorded scene command runs past its program; the replay passes it over");
    return false;
}

// Runs a recorded command through its body, at once (frames 0) when asked.
int32_t run(const uint8_t* p, const BodyUse& use, bool at_once) {
    if (!usable(p, use.need)) return 0;
    if (!at_once || !use.frames_at) return use.body(ctx0(), p);
    // The length is a single byte, so at most 255 bytes are copied and the buffer cannot overflow.
    uint8_t copy[256];
    memcpy(copy, p, p[1]);
    // The duration is cleared in the copy, so the program keeps its real value for the next time
    // the script runs it. For a plane move, bytes 12 and 13 become 0.
    copy[use.frames_at] = copy[use.frames_at + 1] = 0;
    return use.body(ctx0(), copy);
}

void next_stage(uint8_t stage) {
    cscr_system.replay_stage = stage;
    // A waiting stage expects its sub-state to start at 0. Stages 5 to 8 leave it alone and set
    // only the stage number, and stage 9 relies on that for its count.
    cscr_system.replay_sub = 0;
}

void stage_sounds() {
    CSceneReplay::Sounds& s = cscr_replay.sound;
    uint8_t& sub = cscr_system.replay_sub;
    // The first call starts all the prepares, and sub-states 1 to 5 then wait for them in turn. A
    // check that passes falls into the next within the same call; a return keeps the sub-state, so
    // the next call resumes at the check that held.
    if (sub == 0) {
        run(s.bgm_prepare, {cscr_do_bgm_prepare, 16, 0}, false);
        run(s.chan_prepare[0], {cscr_do_chan_prepare, 12, 0}, false);
        run(s.chan_prepare[1], {cscr_do_chan_prepare, 12, 0}, false);
        run(s.chan_b_prepare, {cscr_do_chan_b_prepare, 10, 0}, false);
        run(s.last_prepare, {cscr_do_nothing, 4, 0}, false);
        sub = 1;
    }
    if (sub == 1) {
        if (s.bgm_prepare && !gutil_snd_bgm_ready(1)) return;
        sub = 2;
    }
    if (sub == 2) {
        if (s.chan_prepare[0] && gutil_snd_chan_busy(1, 0)) return;
        sub = 3;
    }
    if (sub == 3) {
        if (s.chan_prepare[1] && gutil_snd_chan_busy(1, 1)) return;
        sub = 4;
    }
    if (sub == 4) {
        if (s.chan_b_prepare && gutil_snd_chan_b_busy(1, 0)) return;
        sub = 5;
    }
    if (sub == 5) {
        if (s.last_prepare && gutil_snd_chan_busy(1, 1)) return;
        next_stage(5);
    }
}

void stage_effect_settings() {
    uint32_t& shared_flags = shared();
    for (CSceneReplay::Effect& e : cscr_replay.fx) {
        if (e.trigger) {
            // The record keeps one pointer and a count for repeated triggers, so the same command
            // runs trigger_count times. The skip bit is raised just for these runs and lowered
            // before the settings.
            shared_flags |= kCscrSharedSkip;
            for (uint32_t n = 0; n < e.trigger_count; n++) run(e.trigger, {cscr_do_fx_trigger, 9, 0}, false);
            shared_flags &= ~kCscrSharedSkip;
        }
        run(e.move, {cscr_do_fx_move, 17, 14}, true);
        run(e.colour, {cscr_do_fx_colour, 15, 12}, true);
        run(e.vec2, {cscr_do_fx_vec2, 15, 12}, true);
        run(e.value, {cscr_do_fx_value, 13, 10}, true);
        run(e.clear, {cscr_do_fx_clear, 10, 0}, false);
        if (e.wait) {
            // Without the skip bit, the wait body would put context 0 in mode 44 and return with
            // the effect unfinished. With it, the effect is stepped here, after its settings are
            // in place.
            shared_flags |= kCscrSharedSkip;
            for (uint32_t n = 0; n < e.wait_count; n++) run(e.wait, {cscr_do_fx_wait, 9, 0}, false);
            shared_flags &= ~kCscrSharedSkip;
        }
    }
}

}  // namespace

// Each call works on one stage, so the caller repeats it until cscr_replay_done answers true. The
// context argument is ignored: the bodies run on context 0. Loads and prepares come before the
// settings, which then act on what has been loaded.
void cscr_replay_step(CScriptContext*) {
    uint8_t& sub = cscr_system.replay_sub;
    CSceneReplay& r = cscr_replay;
    switch (cscr_system.replay_stage) {
    case 0:
        if (sub == 0) {
            for (auto& plane : r.planes) run(plane[0], kPlaneLoad, false);
            sub = 1;
        } else if (sub == 1) {
            // Every plane is asked, with or without a recorded load. One that is still loading
            // ends the call, and the next call asks them all again.
            for (int p = 0; p < kEngcPlanes; p++)
                if (!engc_part_picture_is_idle(p)) return;
            next_stage(1);
        }
        break;
    case 1:
        if (sub == 0) {
            for (auto& layer : r.layers) run(layer[0], kLayerLoad, false);
            sub = 1;
        } else if (sub == 1) {
            for (int l = 0; l < kEngcLayers; l++)
                if (engc_part_layer_is_busy(l)) return;
            next_stage(2);
        }
        break;
    case 2:
        // Preparing an effect is always ready at once.
        if (sub == 0) {
            for (auto& e : r.fx) run(e.prepare, {cscr_do_fx_prepare, 11, 0}, false);
            sub = 1;
        } else if (sub == 1) {
            next_stage(3);
        }
        break;
    case 3:
        if (sub == 0) {
            run(r.request[0], {cscr_do_request_prepare, 10, 0}, false);
            sub = 1;
        } else if (sub == 1) {
            next_stage(4);
        }
        break;
    case 4:
        stage_sounds();
        break;
    case 5:
        for (auto& plane : r.planes)
            for (int k = 0; k < 5; k++) run(plane[1 + k], kPlaneSettings[k], true);
        cscr_system.replay_stage = 6;
        break;
    case 6:
        for (auto& layer : r.layers)
            for (int k = 0; k < 8; k++) run(layer[1 + k], kLayerSettings[k], true);
        cscr_system.replay_stage = 7;
        break;
    case 7:
        // Effects are started one stage ahead of their triggers, moves and waits, which stage 8
        // applies to them.
        for (auto& e : r.fx) run(e.play, {cscr_do_fx_play, 13, 0}, false);
        cscr_system.replay_stage = 8;
        break;
    case 8:
        stage_effect_settings();
        cscr_system.replay_stage = 9;
        break;
    case 9:
        if (sub == 0) {
            if (usable(r.request[1], 16)) cscr_do_request_start(ctx0(), r.request[1], 0);
            sub = 1;
        } else if (sub < 20) {
            // The count spaces out the stages: the opening call sets 1, nineteen calls bring it to
            // 20 and one more moves on, 21 calls in all. It runs the same way when no request was
            // recorded.
            sub++;
        } else if (sub == 20) {
            next_stage(10);
        }
        break;
    case 10:
        run(r.request[7], {cscr_do_nothing_b, 4, 0}, false);
        cscr_system.replay_stage = 11;
        break;
    case 11:
        run(r.sound.bgm_play, {cscr_do_bgm_play, 11, 0}, false);
        // The volume command comes after the play command, which passes a level of its own, so the
        // recorded volume is the one that remains.
        run(r.sound.bgm_volume, {cscr_do_bgm_volume, 11, 8}, true);
        run(r.sound.chan_b_play, {cscr_do_chan_b_play, 14, 0}, false);
        run(r.sound.chan_b_volume, {cscr_do_chan_b_volume, 12, 10}, true);
        cscr_system.replay_stage = 12;
        break;
    // Stage 12 ends up here, so further calls after the end change nothing.
    default:
        break;
    }
}

bool cscr_replay_done() { return cscr_system.replay_stage == 12; }

void cscr_replay_clear() {
    // The stage, the sub-state and the two bytes after them go as one word.
    cscr_system.replay_stage = cscr_system.replay_sub = 0;
    cscr_system.program_b_number = 0;
    CReplayTaskSlot tasks[kCscrReplayTaskSlots];
    // cscr_free_task_slots still has to free these tasks. Resetting the record without carrying
    // them over would lose the only pointers kept here.
    memcpy(tasks, cscr_replay.task_slots, sizeof tasks);
    cscr_replay = {};
    memcpy(cscr_replay.task_slots, tasks, sizeof tasks);
}

void cscr_clear_replay_bits() {
    // The mask covers bits 36 and 37, which the two queries below read. They look at context 0
    // only, but the bits are lowered in every context.
    for (CScriptContext& c : cscr_system.contexts) c.flags &= ~(3ull << 36);
}

void cscr_set_rebuild(int32_t v) {
    uint64_t& f = cscr_system.contexts[0].flags;
    // Only the lowest bit of v counts: 1 or 3 raises the bit, 0 or 2 lowers it.
    f = (v & 1) ? f | 1ull << 36 : f & ~(1ull << 36);
}

bool cscr_rebuild_active() { return flag(ctx0(), 36); }
bool cscr_rebuild_end_pending() { return flag(ctx0(), 37); }

void cscr_free_task_slots() {
    const int32_t n = p2_data().replay_task_slots;
    // The count comes from the game data, so it is also held to the size of the array.
    for (int32_t k = 0; k < n && k < kCscrReplayTaskSlots; k++) {
        CReplayTaskSlot& s = cscr_replay.task_slots[k];
        if (s.task) gutil_task_free(s.task);
        // With the pointer nulled, a second call passes over the slot instead of freeing the task
        // twice.
        s.task = nullptr;
    }
}
