// The application's flags and program selector as the loaders and the file layer read them: the
// application flag (bit 0 ends the loader worker and fails its loads), the frame-skip flag, and
// the running and requested program (0 the mode-machine game, 1 Engine B, 2 Engine C, 3 the
// start-up menu).
#pragma once

#include <cstdint>

struct GameSelector {
    int32_t running;
    int32_t requested;
};

extern uint8_t app_flag_byte_a;
extern uint8_t app_frame_skip_byte;
extern GameSelector app_game_selector;

bool app_global_flag_a();
bool app_frame_skip_flag();
