// The play screen (modes 200 and 201): the screen the story runs on. It steps the script contexts
// every frame, hands context 0 the pad, and between messages lets the player open the system menu
// or use the actions the settings give to eight inputs; it also runs the skipping and fast-run
// states, after which the scene replay rebuilds the final picture. Main thread only.
#pragma once

#include <cstdint>

struct ModePlayState {
    uint8_t state;   // 0 play, 1 leaving, 2 coming back, 3 window hidden, 4 leaving for the map,
                     // 5 back from the map, 6 skipping, 8 fast run
    uint8_t sub_state;
    uint8_t sub_step, sub_step_b;
    int32_t script_entry, script_pos;
    int32_t default_next_mode;
    int32_t timer;
    int32_t next_mode;        // -1: reset the screen layer and take default_next_mode
    int32_t saved_window[16]; // sprite 133's colours while the window is hidden
    uint8_t fade_in_pending, fade_in_delay, fade_in_delay_b;
    int32_t pending_mode;     // a mode asked for while skipping, -1 none
    int32_t palette_latch;    // 1 after a palette choice until the stick is back in the middle
};

extern ModePlayState mode_play_state;

// The eleven player actions the data's action table binds the action ids 0..10 to.
enum P0Action : uint8_t {
    kP0ActSave, kP0ActLoad, kP0ActDelete, kP0ActCollection, kP0ActMap, kP0ActSkipRequest, kP0ActPauseRequest,
    kP0ActLog, kP0ActHide, kP0ActFastRun, kP0ActSkip,
};

