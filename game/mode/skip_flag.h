// The main game's skip flag: set while the scene replay screen, or a scene replayed from it, runs;
// colour changes of the picture slots and sprites then take a shorter road. Main thread only.
#pragma once

#include <cstdint>

extern uint8_t mode_skip_flag;   // zero at program start; non-zero: set

bool mode_is_skipping();
