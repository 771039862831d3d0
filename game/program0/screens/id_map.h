// The identifier map: 16-bit identifier and value pairs of the game's data, searched from the
// first; the sound commands choose a sound's channel set by its value.
#pragma once

#include <cstdint>

struct IdMapEntry {
    int16_t id;
    int16_t value;
};
static_assert(sizeof(IdMapEntry) == 4);
