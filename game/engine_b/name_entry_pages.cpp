// The name entry's four keyboard pages (two 9 x 10 grids, the 8 x 10 grid and the character
// groups): their cursor limits, key presses and drawing, and the screen's common drawing.
#include <cstring>

#include "game/engine_b/draw.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/key_rows.h"
#include "game/engine_b/name_entry.h"
#include "game/engine_b/p1_data.h"
#include "game/util/scaled_draw.h"

namespace {

BNameEntry& E = engb_name_entry;

constexpr int32_t kZ = 28000, kHighlightZ = 28010, kMarkZ = 27990, kArrowZ = 28100;
// The frame's lines stand over the keys' highlight and under the popups and the screen's fade
// (overlay B at 29000), which dims them with the rest as the screen fades in and out. A line's
// depth goes to the renderer as it stands, a sprite's and a fill's at a tenth of theirs: the
// lines' is so given in the renderer's units.
constexpr float kLineZ = 28050 / 10.0f;
constexpr int32_t kDefaultRow = 8, kDefaultColumn = 8, kEmptyKey = 0x6A87;

bool g_faint;
int32_t g_dimmed;
// Under a question every key and page is drawn faint: grey, as keys that do nothing, at half the
// grey's alpha.
const int32_t* faint() {
    static int32_t c[4];
    const int32_t* n = p1_data().name_colours[2];
    c[0] = n[0], c[1] = n[1], c[2] = n[2], c[3] = n[3] - (n[3] - n[3] / 2) * g_dimmed / kEngbNameDim;
    return c;
}
const uint32_t* faint_word() {
    static uint32_t w;
    w = engb_colour_word(faint());
    return &w;
}
const int32_t* colour(int k) { return g_faint ? faint() : p1_data().name_colours[k]; }
const int32_t* normal() { return colour(1); }
// A text in white, or faint.
void white_text(int32_t x, int32_t y, const char* text, int32_t style, int32_t step, int32_t fixed) {
    if (g_faint) engb_text_command_queue(x, y, kZ, text, 0, step, fixed, faint_word());
    else engb_text_draw_white(x, y, kZ, text, style, step, fixed);
}

// The 3-byte entry of a table and its character in cell form.
const char* entry(const char* table, int32_t index) { return table ? table + 3 * index : ""; }
uint16_t character(const char* e) { return (uint16_t)((uint8_t)e[0] | (uint8_t)e[1] << 8); }

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

int32_t group_count(int32_t g) {
    const EngbNameGroup* groups = p1_data().name_groups;
    if (!groups || g < 0 || g >= kNameGroups || !groups[g].count) return 0;
    return *groups[g].count;
}

// Each page's keys stand in the middle of the panel between the frame's left and right lines
// (x 8 and 471, each line a unit wide right of its x: 8 units in from either side of the screen):
// their letters' ink as far from the one as from the other.
int32_t grid_x(int32_t c) { return 36 + 40 * c + (c >= 5 ? 36 : 0); }
int32_t wide_x(int32_t c) { return 35 + 44 * c; }
int32_t group_x(int32_t c) { return 26 + 28 * c + (c >= 5 ? 12 : 0) + (c >= 10 ? 12 : 0); }
int32_t visible_rows() {
    const int32_t left = E.group_rows - E.first_row;
    return left < kNameGroupVisible ? left : kNameGroupVisible;
}

int32_t key_width() { return engb_part_text_width(p1_data().name_sample_key, 0, 0); }

void highlight(int32_t x, int32_t y, int32_t w, int32_t h) { engb_draw_frame_d(x, y, kHighlightZ, w, h, normal()); }

void label(int32_t x, int32_t y, const char* text, int32_t style, int32_t step) {
    white_text(x, y, text ? text : "", style, step, 1);
}

// A key's label with its character's ink (its cell less its bearings) in the middle of the key's
// w - 2 units between the cursor's brackets: a narrow sign stands where a capital's middle does.
// The half unit left over goes left: the bearings' rounding already sets most letters' ink half
// a unit right of the middle of their cell less its bearings.
void key_label(int32_t x, int32_t y, const char* e, int32_t w) {
    const uint16_t c = character(e);
    const int32_t ink_left = engb_part_char_left_bearing(c, 0, 0);
    const int32_t ink_right = engb_part_char_cell_width(c, 0, 0) - engb_part_char_right_bearing(c, 0, 0);
    const int32_t room = w - 2 - (ink_left + ink_right);
    label(x + (room >= 0 ? room / 2 : (room - 1) / 2) - kEngbTextDrawnRight, y, e, 0, 0);
}

const char* grid_table() { return p1_data().name_keys[E.page_kind == 1 ? 1 : 0]; }

// The rows x 10 grid of a table: highlight and current character at the cursor, every label.
void draw_table(const char* table, int32_t rows, int32_t (*x_of)(int32_t), int32_t pitch_y, bool default_key) {
    const int32_t w = key_width();
    for (int32_t r = 0; r < rows; r++) {
        for (int32_t c = 0; c < 10; c++) {
            const int32_t x = x_of(c), y = 60 + pitch_y * r;
            const char* e = entry(table, 10 * r + c);
            // The brackets 24 units tall round the label's row: its capitals in their middle, its
            // descenders above their foot.
            if (r == E.key_y && c == E.key_x) {
                const bool wide = default_key && r == kDefaultRow && c == kDefaultColumn;
                highlight(x, y, wide ? 3 * w - 2 : w - 2, 24);
                E.current = character(e);
            }
            key_label(x, y, e, w);
        }
    }
}

// Each character stands whole in its cell (fixed pitch, its bearings kept), centred over the cursor.
void draw_cells(bool summary) {
    for (int32_t i = 0; i < E.max_length && i < 64; i++) {
        // The application draws letters 2 units right of their pen: the pen stands that much left
        // of the cell, so that the letter stands centred over the cursor.
        const int32_t x = 37 + 28 * i - kEngbTextDrawnRight;
        if (summary) {
            if (E.cells[i] == 0) break;
            engb_char_draw_white(x, 28, kZ, E.cells[i], 0, 0, 1);
            continue;
        }
        if (i == E.cursor) engb_draw_piece_a(36 + 28 * i, 34, kMarkZ, normal());
        if (E.cells[i] != 0) engb_char_draw_white(x, 28, kZ, E.cells[i], 0, 0, 1);
        else label(x, 28, p1_data().name_empty_cell, 0, 0);
    }
}

}  // namespace

int32_t engb_name_group_of_cell(int32_t cell) {
    if (cell < 0 || cell >= 48 || cell == 36 || cell == 38) return -1;
    if (cell <= 35) return cell;
    if (cell == 37) return 36;
    return cell - 2;
}

void engb_name_entry_grid_keys(int32_t pass) {
    E.key_x = clamp(E.key_x, 0, 9);
    if (E.key_y < 0) E.key_y = 8;
    if (E.key_y > 8) E.key_y = 0;
    if (E.tab == 0 && E.key_y == kDefaultRow) E.key_x = clamp(E.key_x, 0, kDefaultColumn);
    if (pass != 1 || !engb_name_button(5)) return;
    if (E.tab == 0 && E.key_y == kDefaultRow && E.key_x == kDefaultColumn) {
        if (!E.default_allowed) return engb_name_sound(5);
        engb_name_sound(1);
        memset(E.cells, 0, sizeof E.cells);
        const size_t n = strnlen(E.default_name, sizeof E.default_name);
        memcpy(E.cells, E.default_name, n < sizeof E.cells ? n : sizeof E.cells);
        E.cursor = (int16_t)(n / 2);
        return;
    }
    engb_name_sound(2);
    engb_name_entry_put_char();
}

void engb_name_entry_wide_keys(int32_t pass) {
    E.key_x = clamp(E.key_x, 0, 9);
    E.key_y = clamp(E.key_y, 0, 7);
    if (pass != 1 || !engb_name_button(5)) return;
    engb_name_sound(2);
    engb_name_entry_put_char();
}

void engb_name_entry_group_keys(int32_t pass) {
    if (E.group_mode == 0) {
        E.key_x = clamp(E.key_x, 0, 9);
        E.key_y = clamp(E.key_y, 0, kNameGroupListRows - 1);
        if (pass != 1 || !engb_name_button(5)) return;
        const int32_t cell = (E.key_x < 5 ? 0 : 25) + E.key_x % 5 + 5 * E.key_y;
        const int32_t g = engb_name_group_of_cell(cell);
        if (g < 0) return;
        E.group = (uint8_t)g;
        E.group_mode = 1;
        E.group_rows = (uint8_t)((group_count(g) + kNameGroupColumns - 1) / kNameGroupColumns);
        E.first_row = 0;
        E.key_x = E.key_y = 0;
        return;
    }
    E.key_x = clamp(E.key_x, 0, kNameGroupColumns - 1);
    if (E.key_y < 0) {
        E.key_y = 0;
        if (E.first_row > 0) E.first_row--;
    }
    const int32_t rows = visible_rows();
    if (E.key_y >= rows) {
        E.key_y = rows > 0 ? rows - 1 : 0;
        if (E.group_rows - E.first_row > kNameGroupVisible) E.first_row++;
    }
    if (pass != 1 || !engb_name_button(5)) return;
    engb_name_sound(2);
    engb_name_entry_put_char();
}

// The frame's top line stands under the caption, a quarter of its capitals' height clear of its
// letters, and above the name row's icons and the tabs' brackets (from y 29); its left line left of
// the key cursor's bracket cap (the first column's x - 12), so that no mark lies across a line or
// against it.
void engb_name_entry_draw_lines() {
    static const int32_t kLines[6][4] = {{8, 24, 471, 24},  {8, 56, 471, 56},   {8, 244, 471, 244},
                                         {8, 24, 8, 244},   {197, 24, 197, 56}, {471, 24, 471, 244}};
    for (const auto& l : kLines)
        engb_draw_scaled_line_b(0xFFFFFFFFu, 1, (float)l[0], (float)l[1], kLineZ, (float)l[2], (float)l[3]);
}

namespace {

void draw_caption() {
    const ScaledTraceBox box("name_caption", 20, 0, 220, 24);
    engb_part_text_command_queue(20, 0, kZ, E.caption, 0, 0);
}

}  // namespace

void engb_name_entry_set_faint(int32_t dimmed) {
    g_faint = dimmed > 0;
    g_dimmed = dimmed < kEngbNameDim ? dimmed : kEngbNameDim;
}

void engb_name_entry_draw() {
    draw_caption();
    draw_cells(false);
    engb_name_entry_draw_lines();
    engb_name_entry_draw_keys();
}

void engb_name_entry_draw_keys() {
    const P1Data& d = p1_data();
    // A hint's icon and word are grey while its key does nothing (as the cancel hint's are without
    // leave to cancel): the name's cursor at either end, the first tab or the last, an empty name
    // to finish, nothing to delete and no leave to cancel.
    const auto lit = [](bool on) { return on ? normal() : colour(2); };
    const bool group_back = E.page_kind == 3 && E.group_mode == 1;
    const bool deletes = group_back || E.cells[E.cursor] != 0 || E.end_index != 0 || E.cancel_allowed;
    // Each icon's middle on the line of the letters it stands by (a text's letters stand round 9
    // units under its y at size step 0, 12 at step -1): the name's at y 28, the tabs' at 28, the
    // hints' at 246. The tabs' two keys flank the labels' letters at like distances (40 and 34
    // units), the left one beside the name's right key, clear of the frame's line between them,
    // the right one clear of the last tab's brackets; the key row along the top names what the
    // four do. Each hint's icon stands just before its word.
    const bool cursor_left = E.cursor > 0, cursor_right = E.cursor < E.max_length - 1 && E.cursor < E.end_index;
    engb_part_draw_icon(1, 13, 32, kZ, -1, lit(cursor_left));
    engb_part_draw_icon(3, 177, 32, kZ, -1, lit(cursor_right));
    engb_part_draw_icon(6, 203, 36, kZ, -2, lit(E.tab > 0));
    engb_part_draw_icon(4, 447, 36, kZ, -2, lit(E.tab < 3));
    const auto hint = [&](int32_t style, int32_t word_x, const char* word, bool on) {
        engb_part_draw_icon_before(style, word_x, 253, kZ, -1, lit(on));
        if (g_faint) engb_text_command_queue(word_x, 246, kZ, word, 0, -1, 0, faint_word());
        else engb_part_text_command_queue(word_x, 246, kZ, word, on ? 0 : 8, -1);
    };
    hint(9, 77, d.name_hints[0], E.cancel_allowed);
    hint(10, 201, d.name_hints[1], E.cells[0] != 0);
    hint(2, 321, d.name_hints[group_back ? 3 : 2], deletes);
    // The pad's directions move the key cursor over the page: each lit while the page's keys
    // (above) leave the cursor room that way (the grids' rows wrap, a group's rows scroll), grey
    // where it does nothing, so that every key keeps its place in the row.
    int32_t right = 9, bottom = -1;   // -1: the rows wrap or scroll
    if (E.page_kind <= 1 && E.tab == 0 && E.key_y == kDefaultRow) right = kDefaultColumn;
    if (E.page_kind == 2) bottom = 7;
    if (E.page_kind == 3 && E.group_mode == 0) bottom = kNameGroupListRows - 1;
    if (E.page_kind == 3 && E.group_mode == 1) right = kNameGroupColumns - 1;
    const EngbKeyRow& row = engb_key_rows().name_entry;
    uint32_t lit_keys = ~0u;
    if (!cursor_left) lit_keys &= ~engb_key_row_bit(row, 7);
    if (!cursor_right) lit_keys &= ~engb_key_row_bit(row, 4);
    if (E.tab <= 0) lit_keys &= ~engb_key_row_bit(row, 2);
    if (E.tab >= 3) lit_keys &= ~engb_key_row_bit(row, 3);
    if (E.key_x <= 0) lit_keys &= ~engb_key_row_bit(row, 15);
    if (E.key_x >= right) lit_keys &= ~engb_key_row_bit(row, 13);
    if (bottom >= 0 && E.key_y <= 0) lit_keys &= ~engb_key_row_bit(row, 12);
    if (bottom >= 0 && E.key_y >= bottom) lit_keys &= ~engb_key_row_bit(row, 14);
    if (E.page_kind == 3 && E.group_mode == 1) {
        if (E.key_y <= 0 && E.first_row <= 0) lit_keys &= ~engb_key_row_bit(row, 12);
        if (E.key_y >= visible_rows() - 1 && E.group_rows - E.first_row <= kNameGroupVisible)
            lit_keys &= ~engb_key_row_bit(row, 14);
    }
    if (g_faint) engb_part_draw_key_row_tinted(row, ~0u, 472, 6, kZ, true, faint());
    else engb_part_draw_key_row_lit(row, ~0u, lit_keys, 472, 6, kZ, true, engb_key_rows().colour);
    // On the default-name key, confirm's hint names that key's work, grey while it is refused; grey
    // too on a blank cell of the group list, which opens nothing.
    const bool on_default = E.page_kind <= 1 && E.tab == 0 && E.key_y == kDefaultRow && E.key_x == kDefaultColumn;
    const bool on_blank = E.page_kind == 3 && E.group_mode == 0 &&
                          engb_name_group_of_cell((E.key_x < 5 ? 0 : 25) + E.key_x % 5 + 5 * E.key_y) < 0;
    const bool confirms = (!on_default || E.default_allowed) && !on_blank;
    const char* confirm_word = on_default && d.name_default_hint ? d.name_default_hint : d.name_hints[4];
    hint(0, 425, confirm_word, confirms);
    // The tabs stand 48 units apart, each label's letters at their font's pitch in the middle of
    // its 40 units (the pen 2 units left of where they start, as the cells'), the chosen tab's
    // brackets round those 40 units.
    for (int32_t i = 0; i < 4; i++) {
        const char* tab = d.name_tabs[i] ? d.name_tabs[i] : "";
        const int32_t x = 241 + 48 * i;
        if (i == E.tab) engb_draw_frame_d(x, 31, kHighlightZ, 40, 20, normal());
        white_text(x + (40 - engb_part_text_width(tab, -1, 0)) / 2 - kEngbTextDrawnRight, 28, tab,
                   E.tab_enabled[i] ? 0 : 8, -1, 0);
    }
}

void engb_name_entry_draw_grid() {
    const ScaledTraceBox keys("name_grid", 8, 56, 464, 188);
    draw_table(grid_table(), 9, grid_x, 20, E.tab == 0);
    if (E.tab != 0) return;
    // The default-name key's label in the middle of its key (the cursor's brackets round 3w - 2
    // units): its character's cell centred there, the pen at the cell's start (the star's ink
    // stands left of its cell's middle by about the 2 units letters are drawn right of their pen).
    const char* text = p1_data().name_default_key;
    const int32_t x = grid_x(kDefaultColumn), inner = 3 * key_width() - 2;
    const uint16_t first = text ? character(text) : 0;
    const int32_t cell = first ? engb_part_char_cell_width(first, 0, 0) : 0;
    label(x + (inner - cell) / 2, 60 + 20 * kDefaultRow, text, 0, 0);
}

void engb_name_entry_draw_wide() {
    const ScaledTraceBox keys("name_grid", 8, 56, 464, 188);
    draw_table(p1_data().name_wide_keys, 8, wide_x, 20, false);
}

void engb_name_entry_draw_groups() {
    const ScaledTraceBox keys("name_grid", 8, 56, 464, 188);
    const P1Data& d = p1_data();
    if (E.group_mode == 0) {
        draw_table(d.name_group_labels, kNameGroupListRows, grid_x, 20, false);
        return;
    }
    if (E.first_row > 0) engb_part_draw_marker_b(240, 72, kArrowZ, 100, normal());
    if (E.group_rows - E.first_row > kNameGroupVisible) engb_part_draw_marker_c(240, 228, kArrowZ, 100, normal());
    const int32_t count = group_count(E.group), w = key_width();
    const char* entries = d.name_groups ? d.name_groups[E.group].entries : nullptr;
    for (int32_t r = 0; r < visible_rows(); r++) {
        for (int32_t c = 0; c < kNameGroupColumns; c++) {
            const int32_t x = group_x(c), y = 80 + 24 * r, index = (E.first_row + r) * kNameGroupColumns + c;
            const bool at = r == E.key_y && c == E.key_x;
            if (index < count && entries) {
                key_label(x, y, entry(entries, index), w);
                if (at) {
                    highlight(x, y - 2, w - 2, 26);
                    E.current = character(entry(entries, index));
                }
            } else {
                key_label(x, y, d.name_empty_key, w);
                if (at) {
                    highlight(x, y, w - 2, 26);
                    E.current = kEmptyKey;
                }
            }
        }
    }
}

void engb_name_entry_draw_summary() {
    draw_caption();
    engb_name_entry_draw_lines();
    draw_cells(true);
}
