// The engine's printf into its string (OwnedString: text, length, storage 0 borrowed, 1 owned,
// 2 shared for the whole run): formatted on the stack, cut at 4,095 characters, then owned as a
// heap copy of exactly its size.
#pragma once

#include "game/foundation/gfx_object.h"

constexpr uint32_t kGsysStringFormatMax = 4096;

// The string's new text. A null format gives an owned empty text.
char* gsys_string_printf(OwnedString* s, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
