/*
 * Defines two shared mode globals, both zero at program start.
 */
#include "game/mode/program0.h"

int32_t mode_word;
uint8_t mode_boot_done;
