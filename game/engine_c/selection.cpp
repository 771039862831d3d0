// Engine C's selection block: the fill-in text's character grid that text output target 1 writes,
// the blanks with their chosen words, and the points of the point screen.
#include <cstring>

#include "game/engine_c/engine_c.h"

CSelectionBlock cscr_selection;

void cscr_selection_reset() { cscr_selection = {}; }
void cscr_selection_clear() { cscr_selection = {}; }

void cscr_selection_set_origin(int32_t x, int32_t y) {
    cscr_selection.origin_x = x;
    cscr_selection.origin_y = y;
}

// Cells past the grid's rows and columns are dropped.
void cscr_selection_put(uint16_t code) {
    CSelectionBlock& s = cscr_selection;
    if (s.row < kCscrGridRows && s.column < kCscrGridColumns) s.grid[s.row][s.column] = code;
    if (s.column < 255) s.column++;
}

// The text line buffer is the grid: a two-byte character, or a code as a control item (kind 2).
void engc_part_text_line_add_char(int32_t a, int32_t b) { cscr_selection_put((uint16_t)(a | b << 8)); }
void engc_part_text_line_add_code(int32_t v) { cscr_selection_put((uint16_t)(v << 8 | 2)); }

void cscr_text_buffer_next_row() {
    if (cscr_selection.row < 255) cscr_selection.row++;
    cscr_selection.column = 0;
}
