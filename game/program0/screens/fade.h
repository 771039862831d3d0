// Program 0's screen fade: two full-screen colour overlays (A, drawn only while the mode word is
// set, and B), each set at once or faded over a number of frames, and the screen shake, a task that
// pushes a random offset into up to five layers each frame. The late hook steps and draws the
// overlays last; the save image keeps the 56-byte record with no shake. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct FadeOverlay {
    uint8_t colour[4], start[4], target[4];   // r, g, b, a on the 0..128 scale
    int32_t length, step;                     // length 0: no fade running
};
static_assert(sizeof(FadeOverlay) == 20);

struct ScreenFade {
    int32_t mode;          // overlay A is drawn only while it is not 0
    FadeOverlay a;
    uint64_t shake;        // the running shake's task slot, 0 for none
    FadeOverlay b;
    uint8_t reserved[4];
};
static_assert(sizeof(ScreenFade) == 56 && offsetof(ScreenFade, a) == 4 && offsetof(ScreenFade, shake) == 24);
static_assert(offsetof(ScreenFade, b) == 32);

// The shake task's data block.
struct ShakeTaskData {
    int16_t frames, count;
    uint8_t range;       // offsets are below it
    uint8_t direction;   // 0 horizontal, else vertical
    uint8_t mask;        // bit 0 picture slots, 1 sprites, 2 windows, 3 effects, 4 text tweens
    uint8_t spare;
};
static_assert(sizeof(ShakeTaskData) == 8);

extern ScreenFade scr_fades;

// One frame of an overlay's fade.
void scr_fade_overlay_step(FadeOverlay* overlay);

// The veil under a notice at depth z: the page under it dimmed whole, at level (0..128) of the
// full veil; the notice and what belongs to it stand above z.
void scr_notice_veil(int32_t z, int32_t level = 128);
// The veil a screen keeps over its page after a question's yes, to what follows: with a notice's
// veil of the level given over it (0..128, as it closes or comes), as dark as one whole veil.
void scr_held_veil(int32_t z, int32_t other);
