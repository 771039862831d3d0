// Small routines of the game module that other parts call: a linear congruential generator with
// a modulus, a float rounding half away from zero, and the sound-bank name tables per program.
#pragma once

#include <cstdint>

#include "game/packages/pkg_data.h"

extern uint64_t gutil_rand_state;   // starts at the game data's value on first use

uint32_t gutil_rand_mod(uint32_t n);
uint32_t gutil_rand_mod_byte(uint32_t n);
int32_t gutil_round_half_away(float x);
// Program 0..3 (any other stops the game); *count receives the table's entry count.
const PkgSoundName* gutil_snd_table_a(int32_t program, uint32_t* count);
const PkgSoundName* gutil_snd_table_b(int32_t program, uint32_t* count);
// The name of the first entry with the id in the running program's table; null when none.
const char* gutil_snd_name_a(int32_t id);
const char* gutil_snd_name_b(int32_t id);
