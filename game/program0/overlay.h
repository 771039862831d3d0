// The clip screen's state (modes 1150 and 1151): what its caller set and where it is. Main thread
// only.
#pragma once

#include <cstdint>

extern int32_t mode_overlay_saved_group;   // the sound group active when it was entered
extern uint8_t mode_overlay_state;         // 0 opening, 1 showing, 2 leaving
extern uint8_t mode_overlay_timer;
extern int32_t mode_overlay_return_mode, mode_overlay_content, mode_overlay_closable;
