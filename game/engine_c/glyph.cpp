// Engine C's glyph index: 95 one-byte glyphs, then a row of 192 glyphs per Shift-JIS lead byte.
#include "game/engine_c/engine_c.h"

int32_t engc_part_glyph_index(uint8_t lead, uint8_t trail) {
    if (lead >= 32 && lead <= 126) return lead - 32;
    int32_t row = lead;
    if (lead >= 0x81 && lead <= 0x9F)
        row = lead - 0x81;
    else if (lead >= 0xE0)
        row = lead - 0xC1;
    return row * 192 + (uint8_t)(trail - 64) + 95;
}

int32_t engc_part_glyph_index_u16(uint16_t ch) { return engc_part_glyph_index((uint8_t)ch, (uint8_t)(ch >> 8)); }
