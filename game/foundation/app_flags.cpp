/*
 * Stores the shared flag bytes and the selector; a flag reads true only when bit 0 is set.
 */
#include "game/foundation/app_flags.h"

uint8_t app_flag_byte_a;
uint8_t app_frame_skip_byte;
GameSelector app_game_selector = {3, 3};

bool app_global_flag_a() { return __atomic_load_n(&app_flag_byte_a, __ATOMIC_ACQUIRE) & 1; }
bool app_frame_skip_flag() { return __atomic_load_n(&app_frame_skip_byte, __ATOMIC_ACQUIRE) & 1; }
