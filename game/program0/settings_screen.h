// The settings screen (modes 600 and 601): the sound page (music and effects levels, the two-way
// option, the way to the button page), the button page (eight values 0..10 stepped by their
// buttons) and the notice page that leads to the saved games. The levels, the option bit (bit 0
// of byte 183) and the button values (bytes 184..191) live in the settings block. Main thread only.
#pragma once

#include <cstdint>

struct SettingsScreenState {
    uint8_t page;       // 0 sound, 1 buttons, 2 notice
    uint8_t step;
    uint8_t sub_step;
    int8_t cursor;      // sound page row 0..3
    uint8_t restore;    // 1: the values kept at entry (or at the button page's start) go back
    int32_t exit_mode;  // above 0: the mode to set after the fade; else the button page opens
    int32_t return_mode;
    int32_t frames;
    uint8_t music_at_entry, effects_at_entry, option_at_entry;
    uint8_t button_backup[8];
    int32_t music_kept;
};

extern SettingsScreenState mode_settings_state;
