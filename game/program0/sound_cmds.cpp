// Commands on the screen fade, the shake, the music and the sound channels of sound group 1. While
// skipping, the music and sound commands keep the last of their kind in the restore records, and
// the shake does nothing.
#include "game/program0/commands.h"
#include "game/program0/restore.h"
#include "game/util/sound_table.h"

namespace {

// Class 1 plays on A-set channel 1, class 5 on B-set channel 0, any other class on A-set channel 0.
int32_t sound_class(int32_t number) { return scr_id_map_lookup(number); }

// The number a play command plays: some sounds of classes other than 1 are played as others.
int32_t played_number(int32_t cls, int32_t number, int32_t extra) {
    // A row applies when extra equals either of its two values; most rows give the same value
    // twice and so match only one. Sound 409 outside class 5, for example, becomes 708 for an
    // extra of 4700 or 5000 and stays 409 for any other.
    static const struct {
        bool class5;
        int32_t number, extra_a, extra_b, played;
    } kSwaps[] = {
        {true, 916, 9000, 9000, 958},   {true, 901, 8000, 8000, 959},   {true, 902, 8000, 8000, 960},
        {false, 409, 4700, 5000, 708},  {false, 407, 6700, 6700, 709},  {false, 406, 3600, 5000, 710},
        {false, 401, 4400, 4400, 711},  {false, 433, 6500, 6500, 712},  {false, 435, 8000, 8000, 713},
    };
    // Class 1 leaves before the table, so a row with class5 false stands for the classes other
    // than 1 and 5.
    if (cls == 1) return number;
    for (const auto& s : kSwaps)
        if (s.class5 == (cls == 5) && s.number == number && (extra == s.extra_a || extra == s.extra_b)) return s.played;
    return number;
}

}  // namespace

// The class comes from the number asked for, not from the one played in its place, so a swap never
// moves a sound to another channel. Extra picks the swap for each class but 1, and goes on to the
// player only for class 5.
void mscr_sound_play(int32_t number, int32_t volume, int32_t extra) {
    const int32_t cls = sound_class(number);
    const int16_t n = (int16_t)played_number(cls, number, extra);
    if (cls == 1) gutil_snd_chan_play(1, 1, n, (int16_t)volume);
    else if (cls == 5) gutil_snd_chan_b_play(1, 0, n, (int16_t)volume, (int16_t)extra, -1);
    else gutil_snd_chan_play(1, 0, n, (int16_t)volume);
}

// The number only picks the channel; the change then applies to that channel, with no test of
// which sound is on it.
void mscr_sound_set_volume(int32_t number, int32_t volume, int32_t frames) {
    const int32_t cls = sound_class(number);
    if (cls == 1) gutil_snd_chan_set_volume(1, 1, (int16_t)volume, frames);
    else if (cls == 5) gutil_snd_chan_b_set_volume(1, 0, (int16_t)volume, frames);
    else gutil_snd_chan_set_volume(1, 0, (int16_t)volume, frames);
}

// Unlike the music and sound commands, this one has no skipping branch: the fade is started either
// way, with its length passed through mscr_frames.
int32_t mscr_cmd_fade_colour(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 10, MscrGuard::Window);
    if (c) scr_fade_colour_a(c[4], c[5], c[6], c[7], mscr_frames(ctx, mscr_u16(c, 8)));
    return 0;
}

int32_t mscr_cmd_shake(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 9, MscrGuard::Window);
    if (c && !mscr_skipping()) scr_shake_start(c[6], c[7], mscr_frames(ctx, mscr_u16(c, 4)), c[8]);
    return 0;
}

int32_t mscr_cmd_music_prepare(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 12, MscrGuard::Window);
    if (!c) return 0;
    // The record holds pointers to the commands themselves, not copies, so the script's bytes must
    // stay in place until they are used. A new prepare also drops the play and volume kept before
    // it.
    if (mscr_skipping()) mscr_music_restore = {c, nullptr, nullptr};
    else gutil_snd_bgm_prepare(1, (int16_t)mscr_u16(c, 4), (int16_t)mscr_u32(c, 8));
    return 0;
}

int32_t mscr_cmd_music_play(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 7, MscrGuard::Window);
    if (!c) return 0;
    if (mscr_skipping()) {
        // The prepare kept earlier stays, but an earlier volume goes, because the play command
        // brings its own level in byte 6.
        mscr_music_restore.play_cmd = c;
        mscr_music_restore.volume_cmd = nullptr;
    } else {
        gutil_snd_bgm_play(1, (int16_t)mscr_u16(c, 4), c[6], c[6], -1);
    }
    return 0;
}

int32_t mscr_cmd_music_volume(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 7, MscrGuard::Window);
    if (!c) return 0;
    // Only the volume is replaced, so the kept prepare and play still stand and the last volume
    // after a play wins.
    if (mscr_skipping()) mscr_music_restore.volume_cmd = c;
    else gutil_snd_bgm_set_volume(1, c[6], c[6], mscr_frames(ctx, mscr_u16(c, 4)));
    return 0;
}

int32_t mscr_cmd_music_stop(ModeScriptContext* ctx) {
    if (!mscr_enter(ctx, 4, MscrGuard::Window)) return 0;
    // While skipping, the stop empties the record, so no music asked for before it comes back. The
    // stop itself runs in both cases, since music started before the skipping may still be
    // playing.
    if (mscr_skipping()) mscr_music_restore = {};
    gutil_snd_bgm_stop(1, false);
    return 0;
}

int32_t mscr_cmd_sound_play(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 10, MscrGuard::Window);
    if (!c) return 0;
    // A new play drops the volume kept for the sound before it.
    if (mscr_skipping()) mscr_sound_restore = {c, nullptr};
    else mscr_sound_play(mscr_u16(c, 4), c[6], mscr_u16(c, 8));
    return 0;
}

int32_t mscr_cmd_sound_volume(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 9, MscrGuard::Window);
    if (!c) return 0;
    if (mscr_skipping()) mscr_sound_restore.volume = c;
    else mscr_sound_set_volume(mscr_u16(c, 4), c[8], mscr_frames(ctx, mscr_u16(c, 6)));
    return 0;
}

int32_t mscr_cmd_sound_stop(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 6, MscrGuard::Window);
    if (!c) return 0;
    // As with the music, the record is emptied only while skipping, while the channel is stopped
    // either way.
    if (mscr_skipping()) mscr_sound_restore = {};
    const int32_t cls = sound_class(mscr_u16(c, 4));
    if (cls == 1) gutil_snd_chan_stop(1, 1);
    else if (cls == 5) gutil_snd_chan_b_stop(1, 0);
    else gutil_snd_chan_stop(1, 0);
    return 0;
}

// Stops the three channels that the class rule can choose, so no sound number is needed.
int32_t mscr_cmd_sound_stop_all(ModeScriptContext* ctx) {
    if (!mscr_enter(ctx, 4, MscrGuard::Window)) return 0;
    gutil_snd_chan_b_stop(1, 0);
    gutil_snd_chan_stop(1, 0);
    gutil_snd_chan_stop(1, 1);
    return 0;
}
