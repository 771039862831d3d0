// The name-entry scene and its parameter block: the setters its callers fill it through, the
// post-load defaults, the editing of the name over three character pages and the category lists,
// the confirm and cancel questions, and the write-back into the name slot.
#include "game/engine_c/scenes/name_entry.h"

#include <cstdio>
#include <cstring>
#include <tuple>
#include <utility>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/parts/parts.h"
#include "game/engine_c/parts/text_units.h"
#include "game/engine_c/scenes/key_row.h"
#include "game/engine_c/scenes/scene_ops.h"
#include "game/pad/gutil_pad.h"
#include "game/util/scaled_draw.h"
#include "game/util/sound_table.h"

NameEntryParams cscene_name_entry;

namespace {

NameEntryParams& P = cscene_name_entry;

bool lead_byte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// The built-in tables: plain one-byte characters, three bytes a cell.
struct Grid {
    uint8_t cells[9 * 10 * 3];
};
constexpr Grid grid_of(const char* chars, int rows) {
    Grid g{};
    for (int k = 0; k < rows * 10 && chars[k]; k++) g.cells[3 * k] = (uint8_t)chars[k];
    return g;
}
// The built-in categories: the letters A to Z, the digits and ten signs, each list running on
// from its own character through the rest of its kind. The grid picks a category by two blocks of
// 5 x 5 cells (down the left block, then the right one, past its four empty cells); the labels run
// along the grid's rows as they are read, across both blocks.
constexpr char kSigns[] = ".,!?-'&()+";
constexpr uint8_t label_char(int n, int i) {
    return n < 26 ? (uint8_t)('A' + (n + i) % 26) : n < 36 ? (uint8_t)('0' + (n - 26 + i) % 10) : (uint8_t)kSigns[(n - 36 + i) % 10];
}
constexpr bool empty_cell(int idx) { return idx == 36 || idx == 38 || idx == 48 || idx == 49; }
constexpr int cell_index(int r, int col) { return col < 5 ? 5 * r + col : 25 + 5 * r + col - 5; }
constexpr int category_of(int idx) { return idx - (idx > 36) - (idx > 38); }
// Each category's label: its cell's place among the cells in reading order.
struct Labels {
    int of[kNameEntryCategories];
};
constexpr Labels category_labels() {
    Labels l{};
    int n = 0;
    for (int r = 0; r < 5; r++)
        for (int col = 0; col < 10; col++)
            if (!empty_cell(cell_index(r, col))) l.of[category_of(cell_index(r, col))] = n++;
    return l;
}
constexpr Labels kLabels = category_labels();
constexpr Grid category_grid() {
    Grid g{};
    for (int r = 0; r < 5; r++)
        for (int col = 0; col < 10; col++)
            if (!empty_cell(cell_index(r, col)))
                g.cells[3 * (10 * r + col)] = label_char(kLabels.of[category_of(cell_index(r, col))], 0);
    return g;
}
constexpr Grid kGrids[4] = {
    grid_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,!?-'&()+=*/:;<>%#$@", 9),
    grid_of("abcdefghijklmnopqrstuvwxyz0123456789.,!?-'&()+=*/:;<>%#$@", 9),
    grid_of("0123456789ABCDEFabcdef.,!?", 8),
    category_grid(),
};
struct Categories {
    int32_t counts[kNameEntryCategories];
    uint8_t cells[kNameEntryCategories][40 * 3];
    NameEntryCategory table[kNameEntryCategories];
};
const Categories kCategories = [] {
    Categories c{};
    for (int k = 0; k < kNameEntryCategories; k++) {
        c.counts[k] = 5 + k % 36;   // 5..40 characters
        for (int i = 0; i < c.counts[k]; i++) c.cells[k][3 * i] = label_char(kLabels.of[k], i);
        c.table[k] = {&c.counts[k], c.cells[k]};
    }
    return c;
}();
const Categories& categories() { return kCategories; }
const NameEntryData kBuiltIn = {
    {kGrids[0].cells, kGrids[1].cells, kGrids[2].cells, kGrids[3].cells},
    categories().table,
    {"ABC"_units, "abc"_units, "123"_units, "List"_units},
    "\x81\x51",   // the full-width low line: an empty position's mark, laid in a whole cell as a name's letters
    "Preset"_units,
    "-"_units,
    "W"_units,
    {"Cancel"_units, "Done"_units, "Erase"_units, "Pick"_units},
    "Name"_units,
    "Is this name right?"_units,
    "Leave without a new name?"_units,
    {255, 255, 255, 255},
    {128, 128, 128, 255},
    {200, 200, 220, 255},
    "Move"_units,
    "Slot"_units,
    "Page"_units,
    {"Prev"_units, "Next"_units, "Prev"_units, "Next"_units},
    "Back"_units,
};
const NameEntryData* g_data = &kBuiltIn;

bool pressed(int32_t b) { return gutil_pad_pressed(b); }
bool repeat(int32_t b) { return gutil_pad_pressed_or_repeat(b); }
void sound(int32_t n) { cscene_ops().sound(gutil_snd_active_group(), n); }

int32_t wrap(int32_t v, int32_t n) { return v < 0 ? n - 1 : v >= n ? 0 : v; }
int32_t category_count(int32_t k) { return *g_data->categories[k].count; }
int32_t visible_rows() {
    const int32_t left = P.list_rows - P.list_scroll;
    return left < 6 ? left : 6;
}
// The number of leading non-empty positions.
int32_t name_length() {
    int32_t n = 0;
    while (n < P.max_length && n < 64 && P.name[n]) n++;
    return n;
}
// Whether + and X step the edit position: back while it is past the name's start, on while a
// letter stands under it and it is not the last position.
bool can_step_back() { return P.cursor > 0; }
bool can_step_on() { return P.cursor < name_length() && P.cursor < P.max_length - 1; }

void bounds() {
    switch (P.shown_page) {
    case 0:
    case 1:
        P.grid_x = wrap(P.grid_x, 10);
        P.grid_y = wrap(P.grid_y, 9);
        if (P.shown_page == 0 && P.grid_y == 8 && P.grid_x == 9) P.grid_x = 8;
        break;
    case 2:
        P.grid_x = wrap(P.grid_x, 10);
        P.grid_y = wrap(P.grid_y, 8);
        break;
    default:
        if (!P.list_mode) {
            P.grid_x = wrap(P.grid_x, 10);
            P.grid_y = wrap(P.grid_y, 5);
            break;
        }
        P.list_x = wrap(P.list_x, 15);
        if (P.list_y < 0) {
            P.list_y = 0;
            if (P.list_scroll > 0) P.list_scroll--;
        } else if (P.list_y >= visible_rows()) {
            P.list_y = visible_rows() - 1;
            if (P.list_rows - P.list_scroll >= 7) P.list_scroll++;
        }
        break;
    }
}

uint16_t cell_code(const uint8_t* cell) { return (uint16_t)(cell[0] | cell[1] << 8); }

bool preset_cell() { return P.shown_page == 0 && P.grid_y == 8 && P.grid_x == 8; }
int32_t category_at_cursor() {
    const int32_t idx = P.grid_x < 5 ? 5 * P.grid_y + P.grid_x : 25 + 5 * P.grid_y + (P.grid_x - 5);
    if (idx == 36 || idx == 38 || idx == 48 || idx == 49) return -1;
    const int32_t k = idx - (idx > 36) - (idx > 38) - (idx > 48) - (idx > 49);
    return k < kNameEntryCategories ? k : -1;
}

// Whether A gives something at the cursor: the preset, a category's list, a cell's character (a
// list's cells past its end give the blank).
bool pick_acts() {
    if (preset_cell()) return P.allow_preset;
    if (P.shown_page == 3) return P.list_mode || category_at_cursor() >= 0;
    const int32_t rows = P.shown_page == 2 ? 8 : 9;
    if (P.shown_page > 3 || P.grid_x < 0 || P.grid_x > 9 || P.grid_y < 0 || P.grid_y >= rows) return false;
    return cell_code(g_data->grids[P.shown_page] + 3 * (10 * P.grid_y + P.grid_x)) != 0;
}

void pick() {
    if (preset_cell()) {
        if (!P.allow_preset) return;
        memset(P.name, 0, sizeof P.name);
        memcpy(P.name, P.preset_name, strlen(P.preset_name) + 1);
        P.cursor = (int16_t)(strlen(P.preset_name) / 2);
        return;
    }
    if (P.shown_page == 3 && !P.list_mode) {
        const int32_t k = category_at_cursor();
        if (k < 0) return;
        P.list_mode = 1;
        P.category = (uint8_t)k;
        P.list_rows = (category_count(k) + 14) / 15;
        P.list_scroll = P.list_x = P.list_y = 0;
        return;
    }
    // A cell that holds no character gives none: the letter at the edit position stays.
    if (!P.cell_char) {
        sound(5);
        return;
    }
    sound(2);
    if (P.cursor >= 0 && P.cursor < 64) P.name[P.cursor] = P.cell_char;
    P.cursor++;
    if (P.cursor >= P.max_length) P.cursor = (int16_t)(P.max_length - 1);
}

void erase() {
    if (P.list_mode) {
        P.list_mode = 0;
        return;
    }
    sound(4);
    if (P.cursor < 0 || P.cursor >= 64) return;
    if (P.name[P.cursor]) {
        int32_t i = P.cursor;
        for (; i + 1 < P.max_length && i + 1 < 64 && P.name[i + 1]; i++) P.name[i] = P.name[i + 1];
        P.name[i] = 0;
    } else if (P.cursor > 0) {
        P.cursor--;
        P.name[P.cursor] = 0;
    }
}

void input() {
    if (P.cursor < 0) P.cursor = 0;
    if (pressed(11)) {
        if (P.name[0]) {
            sound(2);
            P.state = 3;
            P.sub_state = 0;
            return;
        }
        sound(5);
    }
    if (pressed(8)) {
        if (P.allow_cancel) {
            sound(1);
            P.state = 6;
            P.sub_state = 0;
            return;
        }
        sound(5);
    }
    const bool l = repeat(15), r = repeat(13), u = repeat(12), d = repeat(14);
    if (l || r || u || d) sound(10);
    if (P.list_mode) {
        P.list_x += r - l;
        P.list_y += d - u;
        if (P.shown_page != 3) P.list_mode = 0;
    } else {
        P.grid_x += r - l;
        P.grid_y += d - u;
        int32_t page = P.page + repeat(3) - repeat(2);
        P.page = (uint8_t)(page < 0 ? 3 : page >= 4 ? 0 : page);
        P.shown_page = P.page;
    }
    bounds();
    if (pressed(5)) pick();
    if (pressed(6)) erase();
    if (pressed(7) && can_step_back()) P.cursor--;
    if (pressed(4) && can_step_on()) P.cursor++;
    const int32_t n = name_length();
    if (P.cursor < 0) P.cursor = 0;
    if (P.cursor > n) P.cursor = (int16_t)n;
    if (P.cursor >= P.max_length) P.cursor = (int16_t)(P.max_length - 1);
}

// A cell's text at (x, y - 5). A one-byte letter is narrower than the cell: it stands centred on
// the span that the cursor's brackets ring, from ring_x, ring_w wide: its ink's middle there (the
// host draws a text 2 units right of its x, and its measure ends 2 units past its ink).
void draw_cell(const uint8_t* cell, int32_t x, int32_t y, int32_t ring_x, int32_t ring_w, int32_t depth) {
    char text[8];
    snprintf(text, sizeof text, "%s", (const char*)cell);
    if (cell[0] > ' ' && cell[0] < 0x7F && !cell[1]) x = ring_x + (ring_w - engc_part_text_width(text, 0, 0, 0)) / 2 - 1;
    cscene_ops().text(x, y - 5, depth, text, 0, 0, nullptr, 1);
}

// The name's letter in slot i. A one-byte letter (a list's or a grid's) is narrower than the
// full-width letters the slots are laid for (24 units wide): its ink, from the left of its cell to
// 2 units short of its measure, stands centred on their width.
void draw_letter(int32_t i, uint16_t code) {
    constexpr int32_t kWideLetter = 24;
    int32_t x = 28 * i + 32;
    if (code > ' ' && code < 0x7F) {
        const char one[2] = {(char)code, 0};
        x += (kWideLetter - (engc_part_text_width(one, 0, 0, 0) - 2)) / 2;
    }
    cscene_ops().code(x, 23, 4800, code, 0, 0);
}

void draw_title_and_name() {
    const CSceneOps& o = cscene_ops();
    o.text(20, -5, 4800, P.title, 0, 0, nullptr, 0);
    for (int32_t i = 0; i < P.max_length && P.name[i]; i++) draw_letter(i, P.name[i]);
}

constexpr int32_t kQuestionDepth = 4900;
constexpr int32_t kUnderQuestion = kQuestionDepth + 50;   // behind the question's box

// Whether a cell's text at (x, y - 5), a character's 24 units wide and high, meets the question's
// box (or the 4 units of its frame's rim round it) as it stands about now: the box hides it,
// or its rim would cut it.
bool under_question(int32_t x, int32_t y, int32_t w = 24) {
    int32_t b[4];
    if (!engc_part_popup_box(b) || b[2] <= 0 || b[3] <= 0) return false;
    return x < b[0] + b[2] + 4 && x + w > b[0] - 4 && y - 5 < b[1] + b[3] + 4 && y + 19 > b[1] - 4;
}

// The same for a cell's text where draw_cell lays it: a one-byte letter by its own width.
bool cell_under_question(const uint8_t* cell, int32_t x, int32_t y, int32_t ring_x, int32_t ring_w) {
    if (cell[0] > ' ' && cell[0] < 0x7F && !cell[1]) {
        const char one[2] = {(char)cell[0], 0};
        const int32_t w = engc_part_text_width(one, 0, 0, 0);
        return under_question(ring_x + (ring_w - w) / 2 - 1, y, w);
    }
    return under_question(x, y);
}

// The grid, with its cursor while it takes keys; under a question (asking), behind the question's
// box, with no cursor, and without the cells the box hides or its rim would cut.
void draw_grid(bool asking = false) {
    const CSceneOps& o = cscene_ops();
    const int32_t depth = asking ? kUnderQuestion : 4800;
    const int32_t w = engc_part_text_width(g_data->reference, 0, 0, 0);
    if (P.shown_page == 3 && P.list_mode) {
        if (P.list_scroll > 0) o.mark(kMarkUpper, 240, 67, 4900, 100, g_data->colour_a);
        if (P.list_rows - P.list_scroll >= 7) o.mark(kMarkLower, 240, 220, 4900, 100, g_data->colour_a);
        const NameEntryCategory& c = g_data->categories[P.category];
        for (int32_t r = 0; r < visible_rows(); r++)
            for (int32_t col = 0; col < 15; col++) {
                const int32_t x = 16 + 28 * col + (col >= 10 ? 24 : col >= 5 ? 12 : 0), y = 80 + 20 * r;
                const int32_t i = (P.list_scroll + r) * 15 + col;
                const bool inside = i < *c.count;
                if (asking && (inside ? cell_under_question(c.cells + 3 * i, x, y, x + 4, 15) : under_question(x, y))) continue;
                // The brackets 4 units in from the cell's left edge and 2 from its right, as the
                // grid's: the first column's left one stands clear of the panel's line at 8.
                if (inside) draw_cell(c.cells + 3 * i, x, y, x + 4, 15, depth);
                else o.text(x + 2, y - 5, depth, g_data->blank, 0, 0, nullptr, 1);
                if (col == P.list_x && r == P.list_y) {
                    o.brackets(x + 4, y - 2, 4810, 15, 21, asking ? g_data->colour_b : g_data->colour_a);
                    P.cell_char = inside ? cell_code(c.cells + 3 * i) : 0x4081;
                }
            }
        return;
    }
    const int32_t rows = P.shown_page == 2 ? 8 : P.shown_page == 3 ? 5 : 9;
    const uint8_t* cells = g_data->grids[P.shown_page];
    for (int32_t r = 0; r < rows; r++)
        for (int32_t col = 0; col < 10; col++) {
            const int32_t x = P.shown_page == 2 ? 16 + 44 * col : 16 + 40 * col + (col >= 5 ? 36 : 0), y = 60 + 20 * r;
            const uint8_t* cell = cells + 3 * (10 * r + col);
            if (asking && cell_under_question(cell, x, y, x + 4, w - 8)) continue;
            draw_cell(cell, x, y, x + 4, w - 8, depth);
            if (col == P.grid_x && r == P.grid_y) {
                // The brackets 4 units in from the cell's left edge and 2 from its right: the
                // first column's left one (its ink 3 to 8 units before its x) stands 3 units
                // clear of the panel's line at 8.
                const bool preset = P.shown_page == 0 && r == 8 && col == 8;
                o.brackets(x + 4, y - 2, 4810, preset ? 3 * w - 8 : w - 8, 22, asking ? g_data->colour_b : g_data->colour_a);
                P.cell_char = cell_code(cell);
            }
        }
    if (P.shown_page == 0 && !(asking && under_question(372, 215))) o.text(372, 215, depth, g_data->preset_label, 0, 0, nullptr, 1);
}

// A tab's brackets stand round its label (the tabs' labels are narrower than their 48-unit
// steps), one unit clear of it either side.
void draw_tabs() {
    const CSceneOps& o = cscene_ops();
    for (int32_t i = 0; i < 4; i++) {
        const int32_t w = engc_part_text_width(g_data->tabs[i], -1, 0, 1) + 2;
        const ScaledTraceBox tab("name_tab", 235 + 48 * i, 29, w, 20);
        if (i == P.page) o.brackets(235 + 48 * i, 29, 4810, w, 20, g_data->colour_a);
        o.text(236 + 48 * i, 23, 4800, g_data->tabs[i], P.tab_normal[i] == 1 ? 0 : 8, -1, nullptr, 1);
    }
}

// The edit screen; under a question (asking), its keys and cursors grey: the question's keys
// stand in for them while it asks.
void draw_edit_screen(bool asking = false) {
    const CSceneOps& o = cscene_ops();
    const uint8_t* a = g_data->colour_a;
    o.text(20, -5, 4800, P.title, 0, 0, nullptr, 0);
    bool empty = false;
    for (int32_t i = 0; i < P.max_length; i++) {
        if (i == P.cursor) o.mark(kMarkSlot, 28 * i + 31, 23, 4790, 100, asking ? g_data->colour_b : a);
        empty = empty || !P.name[i];
        if (!empty) draw_letter(i, P.name[i]);
        else o.text(28 * i + 32, 23, 4800, g_data->placeholder, 0, 0, nullptr, 1);
    }
    // L and R grey while a category's list is open: the list takes only the four directions; +
    // and X grey where they cannot step the edit position (at the name's start; past its last
    // letter). Under the question every key waits, grey.
    const uint8_t* grey = g_data->colour_b;
    // A grey disc's word in the font's grey palette, as grey as its disc (a refused key's).
    constexpr int32_t kGreyWords = 5;
    const uint8_t* words_colour = a;   // the key row's, which greys them with its discs under the question
    if (asking) a = grey;
    // A key that does nothing: grey beside the lit keys, fainter than the grey ones under the
    // question.
    const uint8_t faint[4] = {kKeysRefusedWaiting[0], kKeysRefusedWaiting[1], kKeysRefusedWaiting[2], grey[3]};
    const uint8_t* refused = asking ? faint : grey;
    const int32_t z = asking ? kUnderQuestion : 4800;   // the keys behind the question's box
    // A word in its disc's tone: grey beside a grey disc (the font's grey palette), as faint
    // beside a faint one (the font tinted so).
    const auto word_of = [&](int32_t x, int32_t y, const char* word, const uint8_t* disc, int32_t step) {
        if (disc == faint) engc_part_text_draw_mode4(x, y, z, word, 0, step, 0, faint);
        else o.text(x, y, z, word, disc == grey ? kGreyWords : 0, step, nullptr, 0);
    };
    const uint8_t* pages = P.list_mode ? refused : a;
    const uint8_t* back = can_step_back() ? a : refused;
    const uint8_t* on = can_step_on() ? a : refused;
    // The discs a step smaller than the bottom row's, each clear of the frame's lines: + midway
    // between the left line and the first slot's mark, X between the fifth slot's mark and the
    // divider, L as far right of the divider.
    constexpr int32_t kStep = -3;
    const int32_t plus_x = (8 + 31 - engc_part_style_width(kKeyPlus, kStep)) / 2;
    const int32_t xw = engc_part_style_width(kKeyX, kStep), x_x = (171 + 192 - xw) / 2, l_x = 192 + (192 - x_x - xw);
    const int32_t discs[4][3] = {{kKeyPlus, plus_x, 28}, {kKeyX, x_x, 28}, {kKeyL, l_x, 25}, {kKeyR, 430, 25}};
    const uint8_t* colours[4] = {back, on, pages, pages};
    for (int32_t i = 0; i < 4; i++) o.window(discs[i][0], discs[i][1], discs[i][2], z, kStep, colours[i]);
    // Each of those discs with its word centred under it, inside the frame's line at 56, in its
    // disc's tone. The host draws a text 2 units right of its x: the word is laid 2 units left of
    // where its width centres it.
    for (int32_t i = 0; i < 4; i++) {
        const char* word = g_data->disc_words[i];
        if (!word) continue;   // a record without the discs' words
        const int32_t middle = discs[i][1] + engc_part_style_width(discs[i][0], kStep) / 2;
        word_of(middle - engc_part_text_width(word, -5, 0, 0) / 2 - 2, 28, word, colours[i], -5);
    }
    // The bottom row's words 7 units after their discs, as B's and A's stand, their letters'
    // middle on the discs' (the words' letters stand 12 to 20 units below their y); the Y and
    // Minus discs at the others' size, centred on their line.
    constexpr int32_t kWordY = 242;
    auto disc_before = [](int8_t style, int32_t text_x) {
        const SceneKeyIcon k = cscene_key_icon(style, -1);
        return std::tuple<int32_t, int32_t, int32_t>{text_x - 7 - k.width, 248 - k.lift, k.step};
    };
    const auto [yx, yy, ys] = disc_before(kKeyY, 72);
    const uint8_t* cancel = P.allow_cancel == 1 ? a : refused;
    const char* back_hint = P.list_mode && g_data->list_back_hint ? g_data->list_back_hint : g_data->hints[2];
    {   // the bottom row
        // The row's box for the trace, round its discs and words.
        const int32_t row_end = 420 + (g_data->hints[3] ? engc_part_text_metric(g_data->hints[3], -1, 0) : 0);
        const ScaledTraceBox row("key_row", yx - 1, 244, row_end - yx + 3, 28);
        o.window(9, yx, yy, z, ys, cancel);
        word_of(72, kWordY, g_data->hints[0], cancel, -1);
        const auto [mx, my, ms] = disc_before(kKeyMinus, 196);
        o.window(10, mx, my, z, ms, a);
        word_of(196, kWordY, g_data->hints[1], a, -1);
        o.window(2, 288, 248, z, -1, a);
        word_of(316, kWordY, back_hint, a, -1);
        // A grey where the cell under the cursor gives nothing.
        const uint8_t* pick = pick_acts() ? a : refused;
        o.window(0, 392, 248, z, -1, pick);
        word_of(420, kWordY, g_data->hints[3], pick, -1);
    }
    draw_tabs();
    // The keys that move over the grid, the edit position and the pages (whose discs beside the
    // name and the tabs show where they act), at the top right, a size small enough to stand
    // 2 units clear of the screen's edge and clear of the frame's line under them.
    const SceneKey keys[4] = {{{kKeyUp, kKeyDown}, nullptr},
                              {{kKeyLeft, kKeyRight}, g_data->move_hint},
                              {{kKeyPlus, kKeyX}, g_data->slot_hint, {back, on}},
                              {{kKeyL, kKeyR}, g_data->page_hint}};
    // A category's list takes no page keys: the row names L and R only where they act.
    const int32_t named = P.list_mode ? 3 : 4;
    cscene_key_row_draw(keys, named, 468 - cscene_key_row_width(keys, named, -3), 3, z, words_colour, -3, asking);
    draw_grid(asking);
}

// The question stands over the edit screen, which shows round it (drawn once the question has
// opened, round the box it draws).
void question() {
    switch (P.sub_state) {
    case 0:
        if (engc_part_popup_open(240, 136, kQuestionDepth, g_data->question_header,
                                 P.state == 3 ? g_data->confirm_question : g_data->cancel_question, 5))
            P.sub_state = 1;
        break;
    case 1:
        if (!engc_part_popup_state()) break;
        P.sub_state = engc_part_popup_result() ? 3 : 2;
        engc_part_popup_close();
        break;
    case 2:
        P.state = 2;
        P.sub_state = 1;
        break;
    case 3:
        cscr_set_draw_colour(0, 0, 0, 128, 30);
        P.wait_frames = 0;
        if (P.state == 6) P.result = 1;
        P.state = 4;
        P.sub_state = 0;
        break;
    default: break;
    }
    draw_edit_screen(true);
}

// The name as bytes, at most 31 of them: a character that would not fit with its terminator in
// the 32-byte slot is left out.
void write_back() {
    char out[64] = {};
    size_t k = 0;
    for (int32_t i = 0; i < 64 && P.name[i]; i++) {
        const uint8_t lo = (uint8_t)P.name[i], hi = (uint8_t)(P.name[i] >> 8);
        const size_t need = lead_byte(lo) ? 2 : 1;
        if (k + need > (size_t)kNameEntryPresetBytes) break;
        out[k++] = (char)lo;
        if (need == 2) out[k++] = (char)hi;
    }
    engc_set_name(P.name_slot, out);
    engc_request_handler(P.return_scene);
}

void frame_lines() {
    const CSceneOps& o = cscene_ops();
    const uint8_t* c = g_data->colour_c;
    o.line(c, 8, 24, 6500, 468, 24);
    o.line(c, 8, 24, 6500, 8, 244);
    o.line(c, 8, 244, 6500, 468, 244);
    o.line(c, 8, 56, 6500, 468, 56);
    o.line(c, 192, 24, 6500, 192, 56);
    o.line(c, 468, 24, 6500, 468, 244);
}

}  // namespace

const NameEntryData& cscene_name_entry_data() { return *g_data; }
void cscene_name_entry_data_set(const NameEntryData* data) { g_data = data ? data : &kBuiltIn; }

int32_t cscene_name_entry_set_name(int16_t slot) {
    P.name_slot = slot;
    memset(P.name, 0, sizeof P.name);
    P.cursor = 0;
    char bytes[kEngcNameBytes + 1] = {};
    engc_get_name(slot, bytes);
    // The walk stays inside the slot: a lead byte at its end is taken alone.
    for (int32_t i = 0; i < kEngcNameBytes && bytes[i];) {
        const uint8_t h = (uint8_t)bytes[i], t = (uint8_t)bytes[i + 1];
        const bool pair = lead_byte(h) && t && i + 1 < kEngcNameBytes;
        P.name[P.cursor++] = pair ? (uint16_t)(h | t << 8) : h;
        i += pair ? 2 : 1;
    }
    return 1;
}

int32_t cscene_name_entry_set_title(const char* text) {
    const size_t n = strnlen(text, sizeof P.title);
    if (n >= sizeof P.title) {
        P.title[0] = 0;
        return 0;
    }
    memcpy(P.title, text, n + 1);
    return 1;
}

int32_t cscene_name_entry_set_max_len(int32_t n) {
    const bool ok = n >= 1 && n <= 15;
    P.max_length = (int16_t)(ok ? n : 15);
    return ok;
}

void cscene_name_entry_set_option_a(int32_t v) { P.tab_normal[3] = v == 1; }
void cscene_name_entry_set_option_b(int32_t v) { P.tab_normal[2] = v == 1; }
void cscene_name_entry_set_option_c(int32_t v) { P.allow_cancel = v == 1; }
void cscene_name_entry_set_option_d(int32_t v) { P.allow_preset = v == 1; }

// Kept to what a name slot holds, so that a picked preset is written back whole; a two-byte
// character cut at the end is left out.
void cscene_name_entry_set_preset_name(const char* text) {
    size_t n = 0;
    while (text[n] && n < (size_t)kNameEntryPresetBytes) {
        const size_t step = lead_byte((uint8_t)text[n]) ? 2 : 1;
        if (n + step > (size_t)kNameEntryPresetBytes || (step == 2 && !text[n + 1])) break;
        n += step;
    }
    memset(P.preset_name, 0, sizeof P.preset_name);
    memcpy(P.preset_name, text, n);
}

void cscene_name_entry_set_return_scene(int32_t id) { P.return_scene = id; }
uint8_t cscene_name_entry_result() { return P.result; }

void cscene_name_entry_reset() {
    P.state = P.sub_state = 0;
    P.category = 0;
    P.grid_x = P.grid_y = P.list_x = P.list_y = P.list_scroll = 0;
    P.page = P.result = 0;
    P.shown_page = P.wait_frames = 0;
    P.list_mode = 0;
    P.list_rows = 0;
}

void cscene_name_entry_post_load() {
    int32_t rows = 0;
    for (int32_t k = 0; k < kNameEntryCategories; k++) rows += (category_count(k) + 14) / 15;
    P.list_rows_total = rows;
    P.max_length = 15;
    memset(P.tab_normal, 1, sizeof P.tab_normal);
    P.allow_cancel = P.allow_preset = 0;
}

void cscene_name_entry_step(int32_t step) {
    if (step == 0) cscene_name_entry_reset();
    switch (P.state) {
    case 0:
        cscr_set_draw_colour(0, 0, 0, 0, 30);
        P.wait_frames = 0;
        P.state = 2;
        P.sub_state = 1;
        break;
    case 2:
        if (P.sub_state == 1) {
            if (P.wait_frames > 29) P.sub_state = 2;
            else P.wait_frames++;
        } else if (P.sub_state == 2) {
            input();
        }
        draw_edit_screen();
        break;
    case 3:
    case 6: question(); break;
    case 4:
        draw_title_and_name();
        if (P.wait_frames > 29) P.state = 5;
        else P.wait_frames++;
        break;
    case 5: write_back(); break;
    default: break;
    }
    frame_lines();
}
