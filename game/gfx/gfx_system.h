// What the graphics code uses of the engine's system layer: its start-up flag and its string
// formatter. Their default bodies stand until the system layer is built.
#pragma once

#include <cstdint>

#include "game/util/gfx_object.h"

// Set by the system start-up; the renderer's shared worker pool then has 3 workers instead of 1.
extern uint8_t gsys_started_flag;

// Formats into a 4,096-byte buffer (longer output is cut) and makes the result the string's own
// heap copy (owned 1), freeing the text it owned before; a null format gives an empty text.
// Returns the new text.
const char* gsys_string_printf(OwnedString* s, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
