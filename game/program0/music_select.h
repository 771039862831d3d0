// The music selection screen's state (modes 300 and 301). Main thread only.
#pragma once

#include <cstdint>

#include "game/foundation/handles.h"

// The screen state 0..4 and its sub-step, one step record of the shared screen steps.
struct MusicSelectSteps {
    uint8_t step;
    uint8_t substep;
};

extern MusicSelectSteps mode_music_steps;
extern int32_t mode_music_selection;                     // 0..5: tune selection + 32 plays
extern RefHandle mode_music_picture_a, mode_music_picture_b;   // the panel's, the six entries' stacked
extern void* mode_music_file;                            // a loaded file not yet made a picture
extern uint32_t mode_music_file_size;

// The list at covered of 12 frames of its panel's fade in: the chosen tune's texts fade out over
// the first 4, before the panel comes over them.
void mode_music_draw_list(int32_t selection, const RefHandle* picture, int32_t covered = 0);
