// The restore records of a skipping run and the scene replay that runs them afterwards: stage by
// stage (picture slots, sprites, slot positions, sprite positions and shapes, music preparation,
// music and sound), one call a frame, every change at once.
#include "game/program0/restore.h"

#include <cstddef>
#include <cstring>

#include "game/program0/commands.h"
#include "game/util/picture_slots.h"
#include "game/util/sound_table.h"

// Rebuilds a scene from recorded commands: a call to mscr_restore_replay runs one step of the
// current stage and returns true until the stage count reaches 6. mscr_restore_clear empties the
// records and puts the replay back at its start. Recorded commands are pointers that pass through
// live before their operands are read, while positions are copied values and need no such test.
// The stage and step counters sit in mscr_system, so they last from one call to the next.
ModeSlotRestore mscr_slot_restore[kSlotRestores];
ModeSpriteRestore mscr_sprite_restore[kSpriteRestores];
ModeMusicRestore mscr_music_restore;
ModeSoundRestore mscr_sound_restore;

namespace {

constexpr int32_t kZeros[16] = {};

// A recorded command still inside the current image and long enough for what the replay reads;
// null otherwise.
const uint8_t* live(const uint8_t* c, uint32_t need) {
    const uint8_t* image = mscr_system.program;
    if (!c || !image || c < image || c >= image + mscr_system.program_size) return nullptr;
    // c[1] is the command's length. The room left is tested first, so with 1 byte left and a need
    // of 6 the result is null before c[1] is read.
    const uint32_t left = (uint32_t)(image + mscr_system.program_size - c);
    return left >= need && c[1] >= need && c[1] <= left ? c : nullptr;
}

// Stage and step are the first two bytes of replay_step, so zeroing that one field resets both.
uint8_t& stage() { return ((uint8_t*)&mscr_system.replay_step)[0]; }
uint8_t& step() { return ((uint8_t*)&mscr_system.replay_step)[1]; }

void next_stage() {
    stage()++;
    step() = 0;
}

// Replays the first record holding the field (a pointer to member) and clears it; true when none
// is left afterwards.
template <typename R, size_t N, typename F>
bool replay_one(R (&records)[N], const uint8_t* R::*field, uint32_t need, F apply) {
    // Handles at most one record a call. The pointer is cleared even when live refuses it, so a
    // stale record costs one call and cannot hold up the stage. With three records, two calls
    // return false and the third true; with none, the first returns true.
    for (size_t i = 0; i < N; i++) {
        const uint8_t*& p = records[i].*field;
        if (!p) continue;
        if (const uint8_t* c = live(p, need)) apply((int32_t)i, c);
        p = nullptr;
        break;
    }
    for (const R& r : records)
        if (r.*field) return false;
    return true;
}

template <typename F>
bool one_slot(const uint8_t* ModeSlotRestore::*field, uint32_t need, F apply) {
    return replay_one(mscr_slot_restore, field, need, apply);
}

template <typename F>
bool one_sprite(const uint8_t* ModeSpriteRestore::*field, uint32_t need, F apply) {
    return replay_one(mscr_sprite_restore, field, need, apply);
}

void slot_stage() {
    int32_t block[16];
    bool done = false;
    switch (step()) {
    case 0:
        // Setups run for every slot in one call, and their records are not cleared; the later
        // steps take one record a call.
        for (int s = 0; s < kSlotRestores; s++)
            if (const uint8_t* c = live(mscr_slot_restore[s].setup_cmd, 6)) gutil_slot_setup(s, mscr_u16(c, 4));
        done = true;
        break;
    case 1:
        done = one_slot(&ModeSlotRestore::colour_cmd, 8, [&](int s, const uint8_t* c) {
            mscr_widen4(block, c + 4);
            gutil_slot_set_colour(s, block, 0);
        });
        break;
    case 2:
        done = one_slot(&ModeSlotRestore::crop_cmd, 12, [](int s, const uint8_t* c) {
            gutil_slot_set_source(s, mscr_s16(c, 4), mscr_s16(c, 6), mscr_s16(c, 8), mscr_s16(c, 10), 0);
        });
        break;
    case 3:
        done = one_slot(&ModeSlotRestore::size_cmd, 8,
                        [](int s, const uint8_t* c) { gutil_slot_resize(s, mscr_s16(c, 4), mscr_s16(c, 6), 0); });
        break;
    case 4:
        // Runs after the four-value colour, so where a slot has both, the sixteen values stand.
        // The need of 20 is 4 bytes of head and 16 of values.
        done = one_slot(&ModeSlotRestore::colour16_cmd, 20, [&](int s, const uint8_t* c) {
            mscr_widen16(block, c + 4);
            gutil_slot_set_colour(s, block, 0);
        });
        // next_stage has already set the step to 0, so this case must return here: the increment
        // at the end would start the sprite stage at step 1 and skip its images.
        if (done) next_stage();
        return;
    default: done = true; break;
    }
    if (done) step()++;
}

void sprite_stage() {
    int32_t block[16];
    switch (step()) {
    case 0:
        for (int s = 0; s < kSpriteRestores; s++)
            if (const uint8_t* c = live(mscr_sprite_restore[s].image_cmd, 6)) {
                mode_sprite_set_attr(s, mscr_u16(c, 4), 0);
                // The sprite starts with all sixteen values at zero until a recorded colour
                // replaces them.
                mode_sprite_set_params(s, kZeros, 0);
            }
        step() = 1;
        break;
    // One call passes with nothing done between the images and the colours.
    case 1: step() = 2; break;
    case 2:
        if (one_sprite(&ModeSpriteRestore::colour_cmd, 8, [&](int s, const uint8_t* c) {
                mscr_widen4(block, c + 4);
                // For these sprites the first value of each group of four is forced to 0, that is
                // block entries 0, 4, 8 and 12.
                if (s == 145 || s == 157 || s == 158 || (s >= 163 && s <= 165))
                    for (int k = 0; k < 4; k++) block[4 * k] = 0;
                mode_sprite_set_params(s, block, 0);
            }))
            step() = 3;
        break;
    default:
        if (one_sprite(&ModeSpriteRestore::colour16_cmd, 20, [&](int s, const uint8_t* c) {
                mscr_widen16(block, c + 4);
                if (mscr_context(0)->entry == 60055) mscr_sprite_scene_alphas(s, block);
                mode_sprite_set_params(s, block, 0);
            }))
            next_stage();
        break;
    }
}

void slot_positions() {
    // moved decides, not the coordinates, since a recorded position could itself be -1.
    for (int s = 0; s < kSlotRestores; s++)
        if (mscr_slot_restore[s].moved) gutil_slot_move(s, mscr_slot_restore[s].x, mscr_slot_restore[s].y, 0);
    next_stage();
}

void sprite_shapes() {
    // All sprites are done in one call. Each need covers the last byte read: the centre takes a
    // 16-bit value at byte 6, so 8, and the last command a single byte there, so 7.
    for (int s = 0; s < kSpriteRestores; s++) {
        const ModeSpriteRestore& r = mscr_sprite_restore[s];
        if (r.moved) mode_sprite_move(s, r.x, r.y, r.z, 0);
        if (const uint8_t* c = live(r.size_cmd, 8)) mode_sprite_set_size(s, mscr_s16(c, 4), mscr_s16(c, 6), 0);
        if (const uint8_t* c = live(r.rect_cmd, 12))
            mode_sprite_set_rect(s, mscr_s16(c, 4), mscr_s16(c, 6), mscr_s16(c, 8), mscr_s16(c, 10), 0);
        if (const uint8_t* c = live(r.centre_cmd, 8)) mode_sprite_center(s, mscr_s16(c, 6), 0);
        if (const uint8_t* c = live(r.byte7_cmd, 7)) mode_sprite_set_byte7(s, c[6]);
    }
    next_stage();
}

void music_preparation() {
    const uint8_t* c = live(mscr_music_restore.prepare_cmd, 12);
    // The request goes out once, and not at all if that music is already the current one; step 1
    // keeps the waiting calls from repeating it.
    if (step() == 0) {
        if (c && gutil_snd_bgm_id(1) != mscr_u16(c, 4))
            gutil_snd_bgm_prepare(1, (int16_t)mscr_u16(c, 4), (int16_t)mscr_u32(c, 8));
        step() = 1;
    }
    // Holds the stage until the music is ready; without a usable record it moves on at once.
    if (!c || gutil_snd_bgm_ready(1)) next_stage();
}

void music_and_sound() {
    if (const uint8_t* c = live(mscr_music_restore.play_cmd, 7)) {
        const int32_t music = mscr_u16(c, 4);
        // Music already playing under the same number is left running instead of being started
        // again.
        if (!(gutil_snd_bgm_id(1) == music && gutil_snd_bgm_is_playing(1)))
            gutil_snd_bgm_play(1, (int16_t)music, c[6] ? c[6] : 1, 0, -1);
    }
    // Follows the play call, so a recorded volume is applied last.
    if (const uint8_t* c = live(mscr_music_restore.volume_cmd, 7)) gutil_snd_bgm_set_volume(1, c[6], 0, 0);
    if (const uint8_t* c = live(mscr_sound_restore.play, 10)) mscr_sound_play(mscr_u16(c, 4), c[6], mscr_u16(c, 8));
    if (const uint8_t* c = live(mscr_sound_restore.volume, 9)) mscr_sound_set_volume(mscr_u16(c, 4), c[8], 0);
    next_stage();
}

}  // namespace

void mscr_restore_clear() {
    mscr_system.replay_step = 0;
    memset(mscr_slot_restore, 0, sizeof mscr_slot_restore);
    memset(mscr_sprite_restore, 0, sizeof mscr_sprite_restore);
    mscr_music_restore = {};
    mscr_sound_restore = {};
    // Must come after the memset, which would wipe the -1 marks.
    for (ModeSlotRestore& r : mscr_slot_restore) r.x = r.y = -1;
    for (ModeSpriteRestore& r : mscr_sprite_restore) r.x = r.y = r.z = -1;
}

// With no records at all it takes 13 calls: 5 for the slots, 4 for the sprites and 1 for each of
// the other four stages. The call that ends the last stage still returns true; the next returns
// false, as do later ones until a clear.
bool mscr_restore_replay() {
    switch (stage()) {
    case 0: slot_stage(); return true;
    case 1: sprite_stage(); return true;
    case 2: slot_positions(); return true;
    case 3: sprite_shapes(); return true;
    case 4: music_preparation(); return true;
    case 5: music_and_sound(); return true;
    case 6: return false;
    default: return true;
    }
}
