// Engine C's sound commands on sound group 1: music, the A-channels 0 and 1, B-channel 0 and the
// sound effects, each prepared, waited for, played, faded and stopped. While a context rebuilds a
// scene the replayed commands file themselves in the replay record's sound slots instead of
// playing. An A-channel operand other than 0 or 1 skips its command with a log line.
#include "game/engine_c/engine_c.h"
#include "game/util/sound_table.h"
#include "platform_modules/plt.h"

namespace {

using cscr_bits::rebuilding;
using cscr_bits::skipping;

// Each slot points at a filed command, and null means nothing is filed for it.
CSceneReplay::Sounds& slots() { return cscr_replay.sound; }

// Every command here goes through this. A null result covers both a wait for the page and a
// command too short, and the handler then leaves sound and record alone.
const uint8_t* take(CScriptContext* c, int need) { return cscr_take_guarded(c, need); }

// The A-channel operand at 8, or -1 (logged) when it names no channel.
int32_t channel(const CScriptContext* c, const uint8_t* p) {
    // Read unsigned, so a -1 in the script arrives as 65535 and is refused. Whatever passes can
    // index the two chan_prepare slots. The command is already taken, so a refusal does not hold
    // up the script.
    const int32_t ch = cscr_u16(p + 8);
    if (ch == 0 || ch == 1) return ch;
    plt_log("engc: context %d: the sound command %d of script %d names channel %d; it is skipped",
            (int)(c - cscr_system.contexts), (int)cscr_u16(p + 2), (int)c->script_id, (int)ch);
    return -1;
}

int32_t frames_of(const CScriptContext* c, int32_t frames) { return cscr_bits::skip_frames(c, frames); }

// The three slots form a chain: a filed prepare drops the play and the volume, and a filed play
// drops the volume. A stop has to drop them all, or the music would return on replay.
void clear_music() { slots().bgm_prepare = slots().bgm_play = slots().bgm_volume = nullptr; }
void clear_b() { slots().chan_b_prepare = slots().chan_b_play = slots().chan_b_volume = nullptr; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Music

int32_t cscr_cmd_bgm_prepare(CScriptContext* c) {
    const uint8_t* p = take(c, 16);
    if (!p) return 0;
    if (!rebuilding(c)) return cscr_do_bgm_prepare(c, p);
    slots().bgm_prepare = p;
    // The play and volume filed so far belonged to the earlier music. After prepare, play, volume
    // and a second prepare, only the second prepare is left.
    slots().bgm_play = slots().bgm_volume = nullptr;
    return 0;
}

int32_t cscr_cmd_bgm_wait_ready(CScriptContext* c) {
    // While rebuilding, the prepare was only filed, so the context goes on without entering the
    // wait.
    if (take(c, 8) && !rebuilding(c)) c->mode = 13;
    return 0;
}

int32_t cscr_cmd_bgm_play(CScriptContext* c) {
    const uint8_t* p = take(c, 11);
    if (!p) return 0;
    if (!rebuilding(c)) return cscr_do_bgm_play(c, p);
    slots().bgm_play = p;
    // The prepare stays, as the play depends on it; a volume filed before this play no longer
    // applies.
    slots().bgm_volume = nullptr;
    return 0;
}

int32_t cscr_cmd_bgm_volume(CScriptContext* c) {
    const uint8_t* p = take(c, 11);
    if (!p) return 0;
    if (!rebuilding(c)) return cscr_do_bgm_volume(c, p);
    // A later volume replaces an earlier one, so only the last is kept for the replay.
    slots().bgm_volume = p;
    return 0;
}

int32_t cscr_cmd_bgm_stop(CScriptContext* c) {
    if (!take(c, 8)) return 0;
    if (rebuilding(c)) clear_music();
    // Sent while rebuilding too, because music from before the rebuild may still be sounding.
    gutil_snd_bgm_stop(1, false);
    return 0;
}

int32_t cscr_cmd_bgm_volume_now(CScriptContext* c) {
    // Passes the same byte twice with a last argument of 0. It acts at once even while rebuilding,
    // and nothing is filed.
    if (const uint8_t* p = take(c, 11)) gutil_snd_bgm_set_volume(1, p[10], p[10], 0);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The A-channels

int32_t cscr_cmd_chan_prepare(CScriptContext* c) {
    const uint8_t* p = take(c, 12);
    // The operand is read only when the command was taken. The -1 stands for both failures, so one
    // test below covers them.
    const int32_t ch = p ? channel(c, p) : -1;
    if (ch < 0) return 0;
    if (!rebuilding(c)) return cscr_do_chan_prepare(c, p);
    // Each channel has its own slot, so preparing channel 1 leaves what is filed for channel 0.
    slots().chan_prepare[ch] = p;
    return 0;
}

int32_t cscr_cmd_chan_wait_ready(CScriptContext* c) {
    const uint8_t* p = take(c, 10);
    const int32_t ch = p ? channel(c, p) : -1;
    if (ch < 0 || rebuilding(c)) return 0;
    // Modes 24 and 40 are shared by both channels, so the channel is stored along with the mode.
    c->wait_target = (uint16_t)ch;
    c->mode = 24;
    return 0;
}

int32_t cscr_cmd_chan_play(CScriptContext* c) {
    const uint8_t* p = take(c, 13);
    const int32_t ch = p ? channel(c, p) : -1;
    if (ch < 0) return 0;
    // A play uses up the filed prepare instead of being filed itself. Prepare then play leaves the
    // slot empty, and only a sound prepared but not yet played survives in the record.
    if (rebuilding(c)) slots().chan_prepare[ch] = nullptr;
    else if (!skipping()) gutil_snd_chan_play(1, ch, cscr_i16(p + 10), p[12]);
    return 0;
}

int32_t cscr_cmd_chan_volume(CScriptContext* c) {
    const uint8_t* p = take(c, 13);
    const int32_t ch = p ? channel(c, p) : -1;
    // Acts at once in a rebuild as well and is not filed.
    if (ch >= 0) gutil_snd_chan_set_volume(1, ch, p[12], cscr_u16(p + 10));
    return 0;
}

int32_t cscr_cmd_chan_stop(CScriptContext* c) {
    const uint8_t* p = take(c, 10);
    const int32_t ch = p ? channel(c, p) : -1;
    if (ch < 0) return 0;
    // Without this, a prepare filed before the stop would be replayed after it.
    if (rebuilding(c)) slots().chan_prepare[ch] = nullptr;
    gutil_snd_chan_stop(1, ch);
    return 0;
}

int32_t cscr_cmd_chan_wait_end(CScriptContext* c) {
    const uint8_t* p = take(c, 10);
    const int32_t ch = p ? channel(c, p) : -1;
    if (ch < 0) return 0;
    // A rebuild must not stop to wait for a sound, so the channel is silenced and the script goes
    // on.
    if (rebuilding(c)) {
        gutil_snd_chan_stop(1, ch);
        return 0;
    }
    c->wait_target = (uint16_t)ch;
    c->mode = 40;
    return 0;
}

int32_t cscr_cmd_chan_stop_first(CScriptContext* c) {
    if (!take(c, 8)) return 0;
    if (rebuilding(c)) {
        // Only A-channel 0 and the B-channel are dropped from the record; a prepare filed for
        // A-channel 1 stays.
        slots().chan_prepare[0] = nullptr;
        clear_b();
    }
    gutil_snd_chan_stop(1, 0);
    gutil_snd_chan_b_stop(1, 0);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// B-channel 0

int32_t cscr_cmd_chan_b_prepare(CScriptContext* c) {
    const uint8_t* p = take(c, 10);
    if (!p) return 0;
    if (!rebuilding(c)) return cscr_do_chan_b_prepare(c, p);
    slots().chan_b_prepare = p;
    // Follows the same chain as the music: a new prepare makes the earlier play and volume void.
    slots().chan_b_play = slots().chan_b_volume = nullptr;
    return 0;
}

int32_t cscr_cmd_chan_b_wait_ready(CScriptContext* c) {
    if (!take(c, 8) || rebuilding(c)) return 0;
    // 65535 matches neither A-channel, so no channel number from an earlier wait is left behind.
    c->wait_target = 65535;
    c->mode = 37;
    return 0;
}

int32_t cscr_cmd_chan_b_play(CScriptContext* c) {
    const uint8_t* p = take(c, 14);
    if (!p) return 0;
    if (!rebuilding(c)) return cscr_do_chan_b_play(c, p);
    slots().chan_b_play = p;
    // The prepare is kept for the replay, while a volume set before this play is dropped.
    slots().chan_b_volume = nullptr;
    return 0;
}

int32_t cscr_cmd_chan_b_volume(CScriptContext* c) {
    const uint8_t* p = take(c, 12);
    if (!p) return 0;
    if (!rebuilding(c)) return cscr_do_chan_b_volume(c, p);
    slots().chan_b_volume = p;
    return 0;
}

int32_t cscr_cmd_chan_b_stop(CScriptContext* c) {
    if (!take(c, 8)) return 0;
    // The record is emptied only in a rebuild, but the stop itself always goes out.
    if (rebuilding(c)) clear_b();
    gutil_snd_chan_b_stop(1, 0);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// A-channel 1's own commands and the sound effects

int32_t cscr_cmd_chan1_prepare(CScriptContext* c) {
    const uint8_t* p = take(c, 8);
    if (!p) return 0;
    if (rebuilding(c)) slots().last_prepare = nullptr;
    else cscr_do_nothing(c, p);
    return 0;
}

int32_t cscr_cmd_chan1_wait_ready(CScriptContext* c) {
    // The channel is fixed for this command, so wait_target is left as it was.
    if (take(c, 8) && !rebuilding(c)) c->mode = 38;
    return 0;
}

int32_t cscr_cmd_chan1_play(CScriptContext* c) {
    const uint8_t* p = take(c, 11);
    if (!p) return 0;
    if (rebuilding(c)) slots().last_prepare = nullptr;
    else gutil_snd_chan_play(1, 1, cscr_i16(p + 8), p[10]);
    return 0;
}

int32_t cscr_cmd_chan1_volume(CScriptContext* c) {
    // The frame count goes through frames_of, so skipping can change how long the fade takes.
    if (const uint8_t* p = take(c, 12)) gutil_snd_chan_set_volume(1, 1, p[8], frames_of(c, cscr_u16(p + 10)));
    return 0;
}

int32_t cscr_cmd_chan1_wait_end(CScriptContext* c) {
    if (!take(c, 8)) return 0;
    // As with the general wait, a rebuild stops the channel instead of entering the wait mode.
    if (rebuilding(c)) gutil_snd_chan_stop(1, 1);
    else c->mode = 41;
    return 0;
}

int32_t cscr_cmd_se_play(CScriptContext* c) {
    const uint8_t* p = take(c, 14);
    // Effects met during a rebuild are neither played nor filed, so they are not heard again when
    // the scene comes back.
    if (p && !rebuilding(c)) gutil_snd_se_play(1, cscr_i16(p + 8), p[10], p[11], cscr_u16(p + 12));
    return 0;
}

int32_t cscr_cmd_se_stop(CScriptContext* c) {
    if (const uint8_t* p = take(c, 10)) gutil_snd_se_stop_stub(1, cscr_i16(p + 8));
    return 0;
}

// Its operands are read by nothing.
int32_t cscr_cmd_se_inert(CScriptContext* c) {
    // Still taken, so that the context moves on to the next command.
    take(c, 14);
    return 0;
}
