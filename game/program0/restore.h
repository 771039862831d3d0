// The restore records of a skipping run: while either skip flag is set the picture slot, sprite,
// music and sound commands record themselves here instead of acting, and the play screen's replay
// runs what they hold once, at once, to rebuild the scene the skipped commands would have left.
// A record holds a pointer to the command's first byte in the current program image; null is none.
// Main thread only.
#pragma once

#include <cstdint>

constexpr int kSlotRestores = 6, kSpriteRestores = 512;

struct ModeSlotRestore {
    const uint8_t* setup_cmd;
    const uint8_t* colour_cmd;
    const uint8_t* crop_cmd;
    const uint8_t* size_cmd;
    const uint8_t* colour16_cmd;
    uint8_t moved;          // the move command's length: non-zero when a position was recorded
    int16_t x, y;           // -1: not recorded
    uint8_t slot_operand;   // the move command's slot byte as written
};

struct ModeSpriteRestore {
    const uint8_t* image_cmd;
    uint8_t moved;
    int16_t x, y, z;
    uint16_t sprite_operand;
    const uint8_t* colour_cmd;
    const uint8_t* size_cmd;
    const uint8_t* rect_cmd;
    const uint8_t* colour16_cmd;
    const uint8_t* centre_cmd;
    const uint8_t* byte7_cmd;
};

struct ModeMusicRestore {
    const uint8_t* prepare_cmd;
    const uint8_t* play_cmd;
    const uint8_t* volume_cmd;
};

struct ModeSoundRestore {
    const uint8_t* play;
    const uint8_t* volume;
};

extern ModeSlotRestore mscr_slot_restore[kSlotRestores];
extern ModeSpriteRestore mscr_sprite_restore[kSpriteRestores];
extern ModeMusicRestore mscr_music_restore;
extern ModeSoundRestore mscr_sound_restore;

// A sound command's channel by its sound's class, the number it plays, and its play and volume
// routines on sound group 1; shared by the sound commands and the replay.
void mscr_sound_play(int32_t number, int32_t volume, int32_t extra);
void mscr_sound_set_volume(int32_t number, int32_t volume, int32_t frames);
