// The scene replay screen (modes 1200 and 1201): a list of the 18 extra scenes of the module data,
// five rows at a time, of which the unlocked ones are replayed in the play screen; with the entry
// flags the title's entry table and the scenario select screen read. Main thread only.
#pragma once

#include <cstdint>

struct SceneReplayState {
    uint8_t phase;   // 0 load, 1 fade in, 2 select, 3 leave
    uint8_t step;
    int8_t frames;
    int8_t cursor_row;       // 0..4
    int8_t scroll;           // 0..13
    int8_t prev_row, prev_scroll;
    uint8_t exit_flag;       // 1: back to mode 800
    int8_t bar_position;
    uint8_t unlocked_count;
    uint8_t new_unlock;
    uint8_t entry_flags[18]; // bit 0 unlocked, bit 1 viewed
};

extern SceneReplayState mode_replay_state;

void mode_replay_draw();
void mode_replay_draw_cell(int32_t k, int32_t x, int32_t y, int32_t z);
void mode_replay_draw_panel(int32_t k, int32_t x, int32_t y, int32_t z);
