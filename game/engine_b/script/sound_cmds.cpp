// Sound commands of sound group 1: the music and the prepared and playing channel sounds go through
// their direct actions (remembered in fast-forward, where the stops also forget what they stop),
// the other volumes, stops and effects call the sound table themselves, and the wait commands
// put the context into a wait mode (in fast-forward they do not wait). Every command met while
// the page shows text with text output on waits for the page.
#include <initializer_list>

#include "game/engine_b/engine_b.h"
#include "game/engine_b/script/script.h"
#include "game/util/sound_table.h"

namespace {

uint8_t* begin(BScriptContext* c, int32_t n, int32_t* result) { return bscr_scene_command(c, n, false, result); }

BRestoreSound& T() { return bscr_restore_tables.sound; }

// A command of a direct action: remembered in `keep` (forgetting the entries it overrides) while
// fast-forwarding, applied otherwise.
int32_t remembered(BScriptContext* c, int32_t n, uint8_t* BRestoreSound::*keep,
                   std::initializer_list<uint8_t* BRestoreSound::*> forget, BScriptAction act) {
    int32_t r;
    uint8_t* p = begin(c, n, &r);
    if (!p) return r;
    if (!bscr_forwarding(c)) return act(c, p);
    for (auto e : forget) T().*e = nullptr;
    if (keep) T().*keep = p;
    return 0;
}

void forget(std::initializer_list<uint8_t* BRestoreSound::*> entries) {
    for (auto e : entries) T().*e = nullptr;
}

// A wait command: the mode outside fast-forward.
int32_t wait_cmd(BScriptContext* c, uint8_t mode, bool stop_in_forward) {
    int32_t r;
    if (!begin(c, 4, &r)) return r;
    if (bscr_forwarding(c)) {
        if (stop_in_forward) gutil_snd_chan_stop(1, 0);
        return 0;
    }
    c->mode = mode;
    if (mode == 37) c->item_arg = -1;
    return 0;
}

}  // namespace

int32_t bscr_cmd_music_prepare(BScriptContext* c) {
    return remembered(c, 12, &BRestoreSound::music_prepare, {&BRestoreSound::music_play, &BRestoreSound::music_volume},
                      bscr_act_music_prepare);
}
int32_t bscr_cmd_music_play(BScriptContext* c) {
    return remembered(c, 7, &BRestoreSound::music_play, {&BRestoreSound::music_volume}, bscr_act_music_play);
}
int32_t bscr_cmd_music_volume(BScriptContext* c) {
    return remembered(c, 7, &BRestoreSound::music_volume, {}, bscr_act_music_volume);
}
int32_t bscr_cmd_chan_a_prepare(BScriptContext* c) {
    return remembered(c, 6, &BRestoreSound::chan_a_prepare, {}, bscr_act_chan_a_prepare);
}
int32_t bscr_cmd_chan_b_prepare(BScriptContext* c) {
    return remembered(c, 6, &BRestoreSound::chan_b_prepare, {&BRestoreSound::chan_b_play, &BRestoreSound::chan_b_volume},
                      bscr_act_chan_b_prepare);
}
int32_t bscr_cmd_chan_b_play(BScriptContext* c) {
    return remembered(c, 10, &BRestoreSound::chan_b_play, {&BRestoreSound::chan_b_volume}, bscr_act_chan_b_play);
}
int32_t bscr_cmd_chan_b_volume(BScriptContext* c) {
    return remembered(c, 8, &BRestoreSound::chan_b_volume, {}, bscr_act_chan_b_volume);
}
int32_t bscr_cmd_reserved_sound(BScriptContext* c) {
    return remembered(c, 4, nullptr, {&BRestoreSound::reserved}, bscr_act_none);
}

int32_t bscr_cmd_music_set_volume(BScriptContext* c) {
    int32_t r;
    uint8_t* p = begin(c, 7, &r);
    if (!p) return r;
    // The volume takes effect at once; the frame operand only goes through the skip rule.
    gutil_snd_bgm_set_volume(1, p[6], bscr_frames(c, bscr_u16(p + 4)), 0);
    return 0;
}
int32_t bscr_cmd_music_stop(BScriptContext* c) {
    int32_t r;
    if (!begin(c, 4, &r)) return r;
    if (bscr_forwarding(c))
        forget({&BRestoreSound::music_prepare, &BRestoreSound::music_play, &BRestoreSound::music_volume});
    gutil_snd_bgm_stop(1, false);
    return 0;
}
int32_t bscr_cmd_chan_a_play(BScriptContext* c) {
    int32_t r;
    uint8_t* p = begin(c, 7, &r);
    if (!p) return r;
    if (bscr_forwarding(c)) forget({&BRestoreSound::chan_a_prepare});
    else gutil_snd_chan_play(1, 0, (int16_t)(bscr_u16(p + 4) + 1000), p[6]);
    return 0;
}
int32_t bscr_cmd_chan_a_play_direct(BScriptContext* c) {
    int32_t r;
    uint8_t* p = begin(c, 7, &r);
    if (!p) return r;
    if (bscr_forwarding(c)) {
        forget({&BRestoreSound::reserved});
        return 0;
    }
    int32_t id = bscr_u16(p + 4);
    if (id == 600 || id == 700) {
        id = id == 600 ? 579 : 604;
        p[4] = (uint8_t)id, p[5] = (uint8_t)(id >> 8);
    }
    gutil_snd_chan_play(1, 0, (int16_t)id, p[6]);
    return 0;
}
int32_t bscr_cmd_chan_a_volume(BScriptContext* c) {
    int32_t r;
    uint8_t* p = begin(c, 7, &r);
    if (!p) return r;
    gutil_snd_chan_set_volume(1, 0, p[6], bscr_u16(p + 4));
    return 0;
}
int32_t bscr_cmd_chan_a_fade(BScriptContext* c) {
    int32_t r;
    uint8_t* p = begin(c, 8, &r);
    if (!p) return r;
    gutil_snd_chan_set_volume(1, 0, p[4], bscr_frames(c, bscr_u16(p + 6)));
    return 0;
}
int32_t bscr_cmd_chan_a_stop(BScriptContext* c) {
    int32_t r;
    if (!begin(c, 4, &r)) return r;
    if (bscr_forwarding(c)) forget({&BRestoreSound::chan_a_prepare});
    gutil_snd_chan_stop(1, 0);
    return 0;
}
int32_t bscr_cmd_chan_a_stop_now(BScriptContext* c) {
    int32_t r;
    if (!begin(c, 4, &r)) return r;
    gutil_snd_chan_stop(1, 0);
    return 0;
}
int32_t bscr_cmd_chan_b_stop(BScriptContext* c) {
    int32_t r;
    if (!begin(c, 4, &r)) return r;
    if (bscr_forwarding(c))
        forget({&BRestoreSound::chan_b_prepare, &BRestoreSound::chan_b_play, &BRestoreSound::chan_b_volume});
    gutil_snd_chan_b_stop(1, 0);
    return 0;
}
int32_t bscr_cmd_sound_effect(BScriptContext* c) {
    int32_t r;
    uint8_t* p = begin(c, 10, &r);
    if (!p) return r;
    if (!bscr_forwarding(c)) gutil_snd_se_play(1, (int16_t)bscr_u16(p + 4), p[6], p[7], bscr_u16(p + 8));
    return 0;
}

int32_t bscr_cmd_wait_sound_13(BScriptContext* c) { return wait_cmd(c, 13, false); }
int32_t bscr_cmd_wait_sound_24(BScriptContext* c) { return wait_cmd(c, 24, false); }
int32_t bscr_cmd_wait_sound_37(BScriptContext* c) { return wait_cmd(c, 37, false); }
int32_t bscr_cmd_wait_sound_38(BScriptContext* c) { return wait_cmd(c, 38, false); }
int32_t bscr_cmd_wait_sound_40(BScriptContext* c) { return wait_cmd(c, 40, true); }
int32_t bscr_cmd_wait_sound_41(BScriptContext* c) { return wait_cmd(c, 41, true); }
