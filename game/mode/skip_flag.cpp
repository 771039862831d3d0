/*
 * Keeps one global flag and reports any non-zero value as set.
 */
#include "game/mode/skip_flag.h"

uint8_t mode_skip_flag;

bool mode_is_skipping() { return mode_skip_flag != 0; }
