// The Shift-JIS table the embedded game data carries: our own mapping of the two-byte characters
// the fixture data and the engines' own texts use (row 0x81's symbols and punctuation, the
// full-width digits and Latin letters, the kana), each to its UTF-16 code unit.
#pragma once

#include <cstdint>

// kSjisRows x kSjisColumns code units (game/foundation/game_data.h), 0 where a character is unmapped.
extern const uint16_t* const gutil_sjis_embedded_table;
