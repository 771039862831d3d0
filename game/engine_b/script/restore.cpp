// The scene restore: the direct actions that apply one remembered command to a widget, layer,
// panel or the sound, the restore tables that fast-forwarded commands fill, and the step that
// rebuilds the scene from them in nine phases (images first, then every setting at once, then
// the music and channel sound); objects come back with the layers.
#include <cstring>

#include "game/engine_b/engine_b.h"
#include "game/engine_b/parts/part_files.h"
#include "game/engine_b/script/script.h"
#include "game/util/sound_table.h"
#include "platform_modules/plt.h"

// Rebuilds a scene over many calls of bscr_scene_restore_step, whose progress lives in the phase
// and step of bscr_system. The tables hold pointers to commands, not copies, so those commands
// must stay in memory until phase 8. Each entry goes through bscr_restore_replay, which hands the
// command, usually with its frame count zeroed, to a bscr_act_ function that decodes the operand
// bytes and calls the part or sound layer. Phases 0 to 3 send the loads and poll for them, 4 to 6
// apply settings, and 7 starts the sound. bscr_system_clear_tables takes phase and step back to 0
// and empties the tables.
BRestoreTables bscr_restore_tables;

namespace {

BScriptContext* replay_context() { return &bscr_system.ctx[0]; }

// Context 0 with every register holding a row's index: a remembered widget or object command then
// addresses its own row's part, whichever register it named when it was met.
struct RowContext {
    // A copy by value, so filling the registers leaves the real context 0 untouched. It lives only
    // as long as the loop body that makes it.
    BScriptContext c;
    explicit RowContext(int32_t index) : c(*replay_context()) {
        for (int32_t& a : c.args) a = index;
    }
};

// A replayed command has its count zeroed and bscr_frames keeps 0 as 0, so replays give 0 here
// even while context 0 skips. Met normally, a count of 30 gives 30, or 1 while skipping.
int32_t frames_at(const BScriptContext* c, const uint8_t* p, int at) { return bscr_frames(c, bscr_u16(p + at)); }

// The four colours of a command's bytes, from offset at.
void corner_block(const uint8_t* p, int32_t out[16], bool repeat) {
    // With repeat, four bytes serve all four corners: 10 20 30 40 fills out[0..3] and again
    // out[4..7], out[8..11] and out[12..15]. Without it the command must hold 16 bytes from p on.
    for (int k = 0; k < 16; k++) out[k] = p[repeat ? k % 4 : k];
}

// The channels' readiness; both are ready whenever Engine B runs.
bool chan_a_idle() { return true; }
bool chan_b_idle() { return true; }

// No result is itself a remapped id (300 gives 254, and 254 stays 254), so a command that was
// already rewritten by chan_b_id can pass through again unchanged.
int32_t chan_b_remap(int32_t id) {
    switch (id) {
    case 300: return 254;
    case 301: return 255;
    case 400: return 366;
    case 500: return 441;
    case 501: return 442;
    case 600: return 578;
    default: return id;
    }
}

// The id operand at offset 4 remapped, written back into the command.
int32_t chan_b_id(uint8_t* p) {
    const int32_t id = chan_b_remap(bscr_u16(p + 4));
    // Low byte first, as bscr_u16 reads it: 300 is stored as 2C 01 and becomes FE 00 for 254. The
    // write goes to the command itself when the replay makes no copy.
    p[4] = (uint8_t)id;
    p[5] = (uint8_t)(id >> 8);
    return id;
}

}  // namespace

void bscr_restore_replay(uint8_t* cmd, BScriptAction action, int frames_at_offset, BScriptContext* context) {
    if (!cmd) return;
    if (!context) context = replay_context();
    // Without a frame count the action gets the remembered command itself, so anything it writes
    // there stays, as the channel B id does.
    if (frames_at_offset < 0) {
        action(context, cmd);
        return;
    }
    // The length is the single byte cmd[1], at most 255, so every command fits.
    uint8_t copy[256];
    memcpy(copy, cmd, cmd[1]);
    // Clears both bytes of the count on the copy only, so the setting lands without a tween while
    // the remembered command keeps its own count.
    copy[frames_at_offset] = copy[frames_at_offset + 1] = 0;
    action(context, copy);
}

int32_t bscr_frames(const BScriptContext* c, int32_t f) { return f != 0 && bscr_skip_active(c) ? 1 : f; }
// Forwarding is tested first and wins over skipping: with both on, a count of 30 gives 0, not 1.
int32_t bscr_scene_frames(const BScriptContext* c, int32_t f) { return bscr_forwarding(c) ? 0 : bscr_frames(c, f); }

uint8_t* bscr_scene_command(BScriptContext* c, int32_t n, bool hold_on_text, int32_t* result) {
    uint8_t* p = bscr_command_n(c, n);
    *result = p ? 0 : 1;
    if (!p) return nullptr;
    // The test comes before the cursor moves, so a held command is met again later. hold_on_text
    // looks at kPageOutput alone; bscr_page_hold needs kTextOn as well.
    if (hold_on_text ? (c->flags & bflag::kPageOutput) != 0 : bscr_page_hold(c)) {
        // bscr_page_hold has already set this mode; the assignment is needed for the hold_on_text
        // branch.
        c->mode = 12;
        return nullptr;
    }
    // Advances by the command's own length, not by n, so a command longer than its required
    // operands is still passed whole.
    c->pos += p[1];
    return p;
}

// Only tests and logs: the context is not stopped, and the caller must drop the command on false.
// The context must be an element of bscr_system.ctx, because its number in the log is worked out
// from its address.
bool bscr_index_ok(BScriptContext* c, const char* what, int32_t index, int32_t count) {
    if (index >= 0 && index < count) return true;
    plt_log("engb: script context %d, entry %u, offset %lld: %s %d is outside 0..%d; the command is skipped",
            (int)(c - bscr_system.ctx), c->entry, (long long)c->start + c->pos, what, index, count - 1);
    return false;
}

int32_t bscr_act_widget_image(BScriptContext* c, uint8_t* p) {
    const int32_t w = bscr_operand_value(c, p[6]);
    const int32_t zero[16] = {};
    // The new image starts with all sixteen colour values at 0, so a colour command has to follow.
    // This is why the restore replays images in phase 0 and colours in phase 4; the other way
    // round, this line would wipe the restored colour.
    engb_part_widget_set_colour(w, zero, 0);
    engb_part_widget_set_image(w, bscr_u16(p + 4));
    return 0;
}
int32_t bscr_act_widget_colour(BScriptContext* c, uint8_t* p) {
    int32_t block[16];
    corner_block(p + 4, block, true);
    engb_part_widget_set_colour(bscr_operand_value(c, p[10]), block, frames_at(c, p, 8));
    return 0;
}
int32_t bscr_act_widget_colour4(BScriptContext* c, uint8_t* p) {
    int32_t block[16];
    corner_block(p + 4, block, false);
    engb_part_widget_set_colour(bscr_operand_value(c, p[22]), block, frames_at(c, p, 20));
    return 0;
}
int32_t bscr_act_widget_move(BScriptContext* c, uint8_t* p) {
    int32_t x = bscr_s16(p + 4), y = bscr_s16(p + 6);
    // Set A takes positions relative to the script's point (128, 96): that point becomes (0, 0),
    // and (100, 50) becomes (-28, -46).
    if (engb_part_is_set_a()) x -= 128, y -= 96;
    engb_part_widget_move(bscr_operand_value(c, p[10]), x, y, frames_at(c, p, 8));
    return 0;
}
int32_t bscr_act_widget_size(BScriptContext* c, uint8_t* p) {
    engb_part_widget_set_size(bscr_operand_value(c, p[10]), bscr_s16(p + 4), bscr_s16(p + 6), frames_at(c, p, 8));
    return 0;
}
int32_t bscr_act_widget_source_rect(BScriptContext* c, uint8_t* p) {
    engb_part_widget_set_src(bscr_operand_value(c, p[14]), bscr_s16(p + 4), bscr_s16(p + 6), bscr_s16(p + 8),
                             bscr_s16(p + 10), frames_at(c, p, 12));
    return 0;
}

int32_t bscr_act_layer_image(BScriptContext*, uint8_t* p) {
    engb_part_layer_set_image(bscr_u16(p + 6), bscr_u16(p + 4));
    return 0;
}
int32_t bscr_act_layer_move(BScriptContext* c, uint8_t* p) {
    const int32_t x = bscr_s16(p + 4), y = bscr_s16(p + 6), z = bscr_s16(p + 8), f = frames_at(c, p, 10);
    const int32_t layer = bscr_u16(p + 12);
    // Outside set A the script's position is used as it stands. In set A some positions have their
    // own placement: y 32 goes to 25 for any x, (128, 96) is centred, and (64, 96) goes to (120,
    // 0). The rest shift by (-128, -96), so (200, 100) becomes (72, 4). The special cases must
    // come before the general shift, which would send (64, 96) to (-64, 0).
    if (!engb_part_is_set_a()) engb_part_layer_move(layer, x, y, z, f);
    else if (y == 32) engb_part_layer_move(layer, x - 128, 25, z, f);
    else if (y == 96 && x == 128) engb_part_layer_center(layer, z, f);
    else if (y == 96 && x == 64) engb_part_layer_move(layer, 120, 0, z, f);
    else engb_part_layer_move(layer, x - 128, y - 96, z, f);
    return 0;
}
int32_t bscr_act_layer_colour(BScriptContext* c, uint8_t* p) {
    // The layer set stores its colours as given: the script's 0..128 scale converts here.
    int32_t block[16];
    corner_block(p + 4, block, true);
    for (int32_t& v : block) v = engb_part_script_colour(v);
    engb_part_layer_set_params(bscr_u16(p + 10), block, frames_at(c, p, 8));
    return 0;
}
int32_t bscr_act_layer_size(BScriptContext* c, uint8_t* p) {
    engb_part_layer_set_size(bscr_u16(p + 10), bscr_s16(p + 4), bscr_s16(p + 6), frames_at(c, p, 8));
    return 0;
}
int32_t bscr_act_layer_source_rect(BScriptContext* c, uint8_t* p) {
    engb_part_layer_set_rect(bscr_u16(p + 14), bscr_s16(p + 4), bscr_s16(p + 6), bscr_s16(p + 8), bscr_s16(p + 10),
                             frames_at(c, p, 12));
    return 0;
}
// The object id is read straight from the command at offset 22, not through a register, so the
// restore can replay this from a layer's row under plain context 0.
int32_t bscr_act_object_params(BScriptContext* c, uint8_t* p) {
    int32_t block[16];
    corner_block(p + 4, block, false);
    bscr_object_set_params(bscr_u16(p + 22), block, frames_at(c, p, 20));
    return 0;
}
int32_t bscr_act_layer_attr(BScriptContext*, uint8_t* p) {
    engb_part_layer_set_pass(bscr_u16(p + 4), p[6]);
    return 0;
}
// The frame count comes first here, at offset 4, ahead of the value and the layer; the replay in
// phase 5 passes 4 to match.
int32_t bscr_act_layer_center(BScriptContext* c, uint8_t* p) {
    engb_part_layer_center(bscr_u16(p + 8), bscr_s16(p + 6), frames_at(c, p, 4));
    return 0;
}
int32_t bscr_act_layer_follow_view(BScriptContext*, uint8_t* p) {
    engb_part_layer_set_follow(bscr_u16(p + 4), p[6]);
    return 0;
}

int32_t bscr_act_panel_image(BScriptContext*, uint8_t* p) {
    (void)engb_part_stub_return_first(p[6], bscr_u16(p + 4));
    return 0;
}
int32_t bscr_act_panel_set_pair(BScriptContext*, uint8_t* p) {
    engb_part_panel_a_set2(p[8], bscr_u16(p + 4), bscr_u16(p + 6));
    return 0;
}
int32_t bscr_act_panel_release(BScriptContext*, uint8_t* p) {
    engb_part_panel_a_finish(p[4]);
    return 0;
}
int32_t bscr_act_panel_move(BScriptContext* c, uint8_t* p) {
    engb_part_panel_a_set4(p[12], bscr_s16(p + 4), bscr_s16(p + 6), bscr_s16(p + 8), frames_at(c, p, 10));
    return 0;
}
int32_t bscr_act_panel_colour(BScriptContext* c, uint8_t* p) {
    int32_t colour[4];
    // Doubles the 0..128 scale and caps it: 64 gives 128, 127 gives 254, and 128 gives 255 because
    // 256 would leave the byte range.
    for (int k = 0; k < 4; k++) colour[k] = p[4 + k] >= 128 ? 255 : 2 * p[4 + k];
    engb_part_panel_a_colour(p[10], colour, frames_at(c, p, 8));
    return 0;
}
int32_t bscr_act_panel_scale(BScriptContext* c, uint8_t* p) {
    engb_part_panel_a_scale(p[10], bscr_s16(p + 4), bscr_s16(p + 6), frames_at(c, p, 8));
    return 0;
}
int32_t bscr_act_panel_value(BScriptContext* c, uint8_t* p) {
    engb_part_panel_a_nop(p[8], bscr_s16(p + 4), frames_at(c, p, 6));
    return 0;
}
int32_t bscr_act_panel_mode(BScriptContext*, uint8_t* p) {
    engb_part_panel_a_set_mode(p[4], p[5]);
    return 0;
}

int32_t bscr_act_music_prepare(BScriptContext*, uint8_t* p) {
    const int32_t id = bscr_u16(p + 4);
    // Music that slot 1 already holds is not prepared again.
    if (gutil_snd_bgm_id(1) != id) gutil_snd_bgm_prepare(1, (int16_t)id, (int16_t)bscr_s32(p + 8));
    return 0;
}
int32_t bscr_act_music_play(BScriptContext*, uint8_t* p) {
    const int32_t id = bscr_u16(p + 4);
    // Both tests are needed: the same id that is prepared but not playing must still be started.
    // When it is already playing, the level in p[6] is not applied.
    if (gutil_snd_bgm_id(1) == id && gutil_snd_bgm_is_playing(1)) return 0;
    gutil_snd_bgm_play(1, (int16_t)id, p[6], p[6], -1);
    return 0;
}
int32_t bscr_act_music_volume(BScriptContext* c, uint8_t* p) {
    gutil_snd_bgm_set_volume(1, p[6], p[6], frames_at(c, p, 4));
    return 0;
}
int32_t bscr_act_chan_a_prepare(BScriptContext*, uint8_t* p) {
    // Channel A ids are offset by 1000, so operand 5 prepares 1005.
    gutil_snd_chan_prepare(1, 0, (int16_t)(bscr_u16(p + 4) + 1000));
    return 0;
}
int32_t bscr_act_chan_b_prepare(BScriptContext*, uint8_t* p) {
    // The remap must come before the comparison, since the channel is given remapped ids: an
    // operand of 300 has to be compared as 254 to be recognised as already prepared.
    const int32_t id = chan_b_id(p);
    if (gutil_snd_chan_b_id(1, 0) != id) gutil_snd_chan_b_prepare(1, 0, (int16_t)id);
    return 0;
}
int32_t bscr_act_chan_b_play(BScriptContext*, uint8_t* p) {
    const int32_t id = chan_b_id(p);
    if (gutil_snd_chan_b_id(1, 0) == id && gutil_snd_chan_b_is_playing(1, 0)) return 0;
    gutil_snd_chan_b_play(1, 0, (int16_t)id, p[6], (int16_t)bscr_u16(p + 8), -1);
    return 0;
}
int32_t bscr_act_chan_b_volume(BScriptContext* c, uint8_t* p) {
    gutil_snd_chan_b_set_volume(1, 0, p[4], frames_at(c, p, 6));
    return 0;
}
// Stands in for the reserved sound entry: replaying it changes nothing, but the entry's presence
// still counts in phase 3.
int32_t bscr_act_none(BScriptContext*, uint8_t*) { return 0; }

void bscr_system_clear_tables() {
    BScriptSystem& s = bscr_system;
    s.phase = s.step = s.phase_aux[0] = s.phase_aux[1] = 0;
    // Null entries are what bscr_restore_replay skips. The tables do not own the commands, so
    // nothing is freed.
    memset(&bscr_restore_tables, 0, sizeof bscr_restore_tables);
    // The scripts that rebuild the scene show again the boxes it holds.
    engb_part_box_records_clear();
}

bool bscr_system_phase_done() { return bscr_system.phase == 8; }

void bscr_band_tween_start(int32_t target, int32_t frames) {
    EngbBandTween& t = engb_band_tween;
    // Must run before the other fields change: it takes the value the running tween has reached as
    // the new start. If that is 50 on the way from 0 to 100, a new target of 20 runs from 50 to 20
    // without a jump.
    t.from = engb_int_lerp(t.from, t.to, t.step, t.frames);
    t.to = target;
    t.step = 0;
    t.frames = frames;
}

// Call it repeatedly until bscr_system_phase_done. A call never goes beyond one phase, and a part
// that is not ready makes it return with phase and step unchanged, to ask again next time. With
// everything ready at the first poll it takes eleven calls: two each for phases 0 to 2 and one
// each for phases 3 to 7.
void bscr_scene_restore_step() {
    BScriptSystem& s = bscr_system;
    BRestoreTables& t = bscr_restore_tables;
    switch (s.phase) {
    case 0:
        // Step 0 sends the image commands once; step 1 only polls, from the next call on, so
        // waiting does not send them again.
        if (s.step == 0) {
            for (int32_t w = 0; w < kRestoreWidgets; w++) {
                RowContext row(w);
                bscr_restore_replay(t.widget[w].image, bscr_act_widget_image, -1, &row.c);
            }
            s.step = 1;
            return;
        }
        // Polls every widget, including those with no remembered image.
        for (int32_t w = 0; w < kRestoreWidgets; w++)
            if (!engb_part_widget_is_free(w)) return;
        s.phase = 1, s.step = 0;
        return;
    case 1:
        if (s.step == 0) {
            // Layer commands carry their index directly and run under context 0, while objects
            // need a RowContext.
            for (BRestoreLayer& l : t.layer) bscr_restore_replay(l.image, bscr_act_layer_image, -1);
            for (int32_t id = 0; id < kRestoreObjects; id++) {
                RowContext row(id);
                bscr_restore_replay(t.object[id][kObjectImage], bscr_act_object_image, -1, &row.c);
            }
            s.step = 1;
            return;
        }
        for (int32_t l = 0; l < kRestoreLayers; l++)
            if (engb_part_layer_is_pending(l)) return;
        s.phase = 2, s.step = 0;
        return;
    case 2:
        if (s.step == 0) {
            for (BRestorePanel& p : t.panel) bscr_restore_replay(p.image, bscr_act_panel_image, -1);
            s.step = 1;
            return;
        }
        for (int32_t p = 0; p < kRestorePanels; p++)
            if (!engb_part_stub_true(p)) return;
        s.phase = 3, s.step = 0;
        return;
    case 3: {
        BRestoreSound& a = t.sound;
        // The steps of this phase fall through, so one call can send the prepares and pass every
        // wait. A wait that fails keeps its step, and the next call resumes there.
        if (s.step == 0) {
            bscr_restore_replay(a.music_prepare, bscr_act_music_prepare, -1);
            bscr_restore_replay(a.chan_a_prepare, bscr_act_chan_a_prepare, -1);
            bscr_restore_replay(a.chan_b_prepare, bscr_act_chan_b_prepare, -1);
            bscr_restore_replay(a.reserved, bscr_act_none, -1);
            s.step = 1;
        }
        if (s.step == 1) {
            // Waits only if a prepare was remembered, so a scene without music does not depend on
            // the ready test.
            if (a.music_prepare && !gutil_snd_bgm_ready(1)) return;
            s.step = 2;
        }
        if (s.step == 2) {
            if (a.chan_a_prepare && !chan_a_idle()) return;
            s.step = 3;
        }
        if (s.step == 3) {
            if (a.chan_b_prepare && !chan_b_idle()) return;
            s.step = 4;
        }
        if (s.step == 4) {
            if (a.reserved && !chan_a_idle()) return;
            s.phase = 4, s.step = 0;
        }
        return;
    }
    case 4:
        for (int32_t i = 0; i < kRestoreWidgets; i++) {
            const BRestoreWidget& w = t.widget[i];
            RowContext row(i);
            // The number given with each action must be the offset where that action reads its
            // frame count, or the replay would zero other operands. When both colour kinds are
            // remembered, colour4 is applied last.
            bscr_restore_replay(w.colour, bscr_act_widget_colour, 8, &row.c);
            bscr_restore_replay(w.colour4, bscr_act_widget_colour4, 20, &row.c);
            bscr_restore_replay(w.move, bscr_act_widget_move, 8, &row.c);
            bscr_restore_replay(w.size, bscr_act_widget_size, 8, &row.c);
            bscr_restore_replay(w.source_rect, bscr_act_widget_source_rect, 12, &row.c);
        }
        s.phase = 5;
        return;
    case 5:
        for (BRestoreLayer& l : t.layer) {
            bscr_restore_replay(l.move, bscr_act_layer_move, 10);
            bscr_restore_replay(l.colour, bscr_act_layer_colour, 8);
            bscr_restore_replay(l.size, bscr_act_layer_size, 8);
            bscr_restore_replay(l.source_rect, bscr_act_layer_source_rect, 12);
            // Kept in the layer's row but applied to an object; the object's own colour entries
            // come later, in the loop below.
            bscr_restore_replay(l.object_colour, bscr_act_object_params, 20);
            bscr_restore_replay(l.attr, bscr_act_layer_attr, -1);
            bscr_restore_replay(l.centre, bscr_act_layer_center, 4);
            bscr_restore_replay(l.follow_view, bscr_act_layer_follow_view, -1);
        }
        for (int32_t id = 0; id < kRestoreObjects; id++) {
            // A row of nine pointers indexed by BRestoreObjectEntry; its kObjectImage entry was
            // already replayed in phase 1.
            uint8_t* const* o = t.object[id];
            RowContext row(id);
            bscr_restore_replay(o[kObjectMove], bscr_act_object_move, 10, &row.c);
            bscr_restore_replay(o[kObjectColour], bscr_act_object_colour, 8, &row.c);
            bscr_restore_replay(o[kObjectSize], bscr_act_object_size, 8, &row.c);
            bscr_restore_replay(o[kObjectSourceRect], bscr_act_object_source_rect, 12, &row.c);
            bscr_restore_replay(o[kObjectColour4], bscr_act_object_colour4, 20, &row.c);
            bscr_restore_replay(o[kObjectAttr], bscr_act_object_attr, -1, &row.c);
            bscr_restore_replay(o[kObjectCentre], bscr_act_object_center, 4, &row.c);
            bscr_restore_replay(o[kObjectFollowView], bscr_act_object_follow_view, -1, &row.c);
        }
        s.phase = 6;
        return;
    case 6:
        for (BRestorePanel& p : t.panel) {
            bscr_restore_replay(p.pair, bscr_act_panel_set_pair, -1);
            bscr_restore_replay(p.release, bscr_act_panel_release, -1);
            bscr_restore_replay(p.move, bscr_act_panel_move, 10);
            bscr_restore_replay(p.colour, bscr_act_panel_colour, 8);
            bscr_restore_replay(p.scale, bscr_act_panel_scale, 8);
            bscr_restore_replay(p.value, bscr_act_panel_value, 6);
            bscr_restore_replay(p.mode, bscr_act_panel_mode, -1);
        }
        s.phase = 7;
        return;
    case 7: {
        BRestoreSound& a = t.sound;
        // Play comes before volume, so the remembered volume has the last word over the level
        // given with the play command. Channel A is only prepared by the restore, not started.
        bscr_restore_replay(a.music_play, bscr_act_music_play, -1);
        bscr_restore_replay(a.music_volume, bscr_act_music_volume, 4);
        bscr_restore_replay(a.chan_b_play, bscr_act_chan_b_play, -1);
        bscr_restore_replay(a.chan_b_volume, bscr_act_chan_b_volume, 6);
        s.phase = 8;
        return;
    }
    // Phase 8 ends up here, so further calls do nothing until the tables are cleared.
    default:
        return;
    }
}
