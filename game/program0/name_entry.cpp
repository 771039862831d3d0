// The name entry screen: its configuration, the fade in, the editing input over the five pages,
// the accept and cancel popups, the fade out, and the name stored in its slot; and what it draws
// each frame, recording the character of the highlighted cell.
#include "game/program0/name_entry.h"

#include <cstring>
#include <initializer_list>

#include "game/foundation/module_exit.h"
#include "game/program0/p0_data.h"
#include "game/program0/program0.h"
#include "game/pad/gutil_pad.h"
#include "game/program0/screens/fade.h"
#include "game/program0/screens/refused.h"
#include "game/util/banks.h"
#include "game/util/scaled_draw.h"
#include "game/util/sound_table.h"

ModeNameEntry mode_name_entry;

namespace {

ModeNameEntry& e() { return mode_name_entry; }

// Whether + and X can step the edit position: back while not at the name's start, on while a
// letter stands under it and it is not the last.
bool can_step_back(const ModeNameEntry& n) { return n.name_pos > 0; }
bool can_step_on(const ModeNameEntry& n) { return n.name_pos < n.max_len - 1 && n.chars[n.name_pos]; }

// Releases the picture at the module's exit.
[[maybe_unused]] const bool g_picture_exit =
    (guest_atexit([](void*) { handle_release(&mode_name_entry.picture); }, nullptr, nullptr), true);

bool lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool pressed(int32_t b) { return gutil_pad_button_state_rep(b, 0) != 0; }
uint8_t group() { return gutil_snd_active_group(); }

int32_t category_count() {
    const P0Data& d = p0_data();
    return d.name_categories ? d.name_category_count : 0;
}
int32_t chars_of(int32_t k) {
    const NameEntryCategory& c = p0_data().name_categories[k];
    return c.count && *c.count > 0 ? *c.count : 0;
}

void store_name() {
    char out[32] = {};
    size_t n = 0;
    for (int i = 0; i < 64 && e().chars[i] && n < sizeof out - 1; i++) {
        const uint16_t code = e().chars[i];
        const uint8_t b = (uint8_t)code;
        if (lead(b)) {
            if (n + 2 > sizeof out - 1) break;
            out[n++] = (char)b;
            out[n++] = (char)(code >> 8);
        } else {
            out[n++] = (char)b;
        }
    }
    out[n] = 0;
    app_set_name(e().name_slot, out);
}

void write_char() {
    gutil_se_play_02(group());
    e().chars[e().name_pos] = e().cell_char;
    if (++e().name_pos >= e().max_len) e().name_pos = (int16_t)(e().max_len - 1);
}

void delete_char() {
    ModeNameEntry& n = e();
    gutil_se_play_04(group());
    if (n.name_pos > 0 && n.name_pos + 1 != n.max_len) n.name_pos--;
    if (n.name_pos > 0 && n.name_pos + 1 == n.max_len && n.chars[n.max_len - 1] == 0) n.name_pos--;
    for (int i = n.name_pos; i < n.max_len - 1; i++) n.chars[i] = n.chars[i + 1];
    n.chars[n.max_len - 1] = 0;
}

void open_category() {
    ModeNameEntry& n = e();
    gutil_se_play_30(group());
    int32_t k = n.row * 5 + n.col % 5 + n.col / 5 * 25;
    if (k == 36 || k == 38 || k == 48 || k == 49) return;
    if (k >= 38) k--;
    if (k >= 36) k--;
    if (k >= category_count()) {
        p0_refused("name entry category %d (the table holds %d)", (int)k, (int)category_count());
        return;
    }
    n.category = (int8_t)k;
    n.saved_col = n.col, n.saved_row = n.row;
    n.col = 0;
    n.row = n.first_row = n.top_row = mode_name_entry_first_row(k);
    n.last_row = n.first_row + mode_name_entry_rows(k) - 1;
    n.page = 4;
}

void input() {
    ModeNameEntry& n = e();
    if (pressed(11)) {
        if (n.chars[0]) {
            gutil_se_play_02(group());
            n.state = 3, n.step = 0;
            return;
        }
        gutil_se_play_05(group());
    }
    if (pressed(8)) {
        if (n.cancel_allowed) {
            gutil_se_play_01(group());
            n.state = 6, n.step = 0;
        } else {
            gutil_se_play_05(group());
        }
    }
    for (int b : {15, 13, 12, 14, 2, 3})
        if (pressed(b)) {
            gutil_se_play_10(group());
            break;
        }
    if (pressed(15)) {
        const bool from_default = n.page == 0 && n.col == 9 && n.row == 8;
        n.col--;
        if (from_default) n.col = 7;
    }
    if (pressed(13)) n.col++;
    if (pressed(12)) n.row--;
    if (pressed(14)) n.row++;
    if (n.page != 4) {
        int32_t page = n.page;
        if (pressed(2)) page--;
        if (pressed(3)) page++;
        n.page = (uint8_t)(page & 3);
    }
    const int32_t last_col = n.page == 4 ? 14 : 9;
    if (n.col < 0) n.col = last_col;
    if (n.col > last_col) n.col = 0;
    if (n.page == 4) {
        if (n.row < n.first_row) n.row = n.last_row;
        if (n.row > n.last_row) n.row = n.first_row;
        if (n.row > n.top_row + 6) n.top_row = n.row - 6;
        if (n.row < n.top_row) n.top_row = n.row;
    } else {
        static const int32_t kLastRow[4] = {8, 8, 7, 4};
        if (n.row < 0) n.row = kLastRow[n.page];
        if (n.row > kLastRow[n.page]) n.row = 0;
    }
    if (pressed(5)) {
        if (n.page == 0 && n.row == 8 && n.col >= 8) {
            if (n.default_allowed) {
                gutil_se_play_01(group());
                memset(n.chars, 0, sizeof n.chars);
                const size_t len = strnlen(n.default_name, sizeof n.default_name);
                for (size_t i = 0; i < len; i++) n.chars[i / 2] |= (uint16_t)((uint8_t)n.default_name[i] << (8 * (i % 2)));
                n.name_pos = (int16_t)(len / 2);
                if (n.name_pos >= n.max_len) n.name_pos = (int16_t)(n.max_len - 1);
            }
        } else if (n.page == 3) {
            open_category();
        } else if (n.page == 4) {
            // A position past the category's last character holds no character to write.
            const int32_t k = (n.row - n.first_row) * 15 + n.col;
            if (n.category >= 0 && n.category < category_count() && k < chars_of(n.category)) write_char();
        } else {
            write_char();
        }
    }
    if (pressed(6)) {
        if (n.page == 4) {
            gutil_se_play_10(group());
            n.page = 3, n.col = n.saved_col, n.row = n.saved_row;
        } else {
            delete_char();
        }
    }
    if (pressed(7)) {
        gutil_se_play_10(group());
        if (can_step_back(n)) n.name_pos--;
    }
    if (pressed(4)) {
        gutil_se_play_10(group());
        if (can_step_on(n)) n.name_pos++;
    }
}

void popup(int question) {
    ModeNameEntry& n = e();
    switch (n.step) {
    case 0:
        if (mode_popup_open(240, 136, 28100, p0_data().name_questions[question], nullptr)) n.step++;
        break;
    case 1:
        if (!mode_popup_state()) break;
        n.step = mode_popup_result() ? 3 : 2;
        mode_popup_close();
        break;
    case 2: n.state = 2, n.step = 1; break;
    case 3:
        scr_fade_colour_b(0, 0, 0, 128, 30);
        n.timer = 0;
        n.state = 4, n.step = 0;
        if (question == 1) n.cancelled = 1;
        break;
    default: break;
    }
}

// A yes keeps the question's veil over the page as its box closes and through the fade out.
void held_veil() {
    if (e().step == 3 || e().state == 4) scr_held_veil(28040, 0);
    else if (mode_popup_closing() && mode_popup_result()) scr_held_veil(28040, 128 * mode_popup_veil() / 15);
}

void draw_background() {
    mode_sprite_draw(&e().picture, p0_data().params_full, 0, 0, 27990, 480, 272, 0, 0, 480, 272, 1, 0, 0);
}

}  // namespace

int32_t mode_name_entry_rows(int32_t k) { return (chars_of(k) + 14) / 15; }
int32_t mode_name_entry_first_row(int32_t k) {
    int32_t rows = 0;
    for (int32_t i = 0; i < k && i < category_count(); i++) rows += mode_name_entry_rows(i);
    return rows;
}

bool mode_name_entry_set_name_slot(int32_t slot) {
    ModeNameEntry& n = e();
    n.name_slot = (int16_t)slot;
    n.name_pos = 0;
    char name[32] = {};
    app_get_name(slot, name);
    memset(n.chars, 0, sizeof n.chars);
    for (int i = 0; i < 32 && name[i];) {
        const uint8_t b = (uint8_t)name[i];
        if (lead(b) && i + 1 < 32) {
            n.chars[n.name_pos++] = (uint16_t)(b | (uint8_t)name[i + 1] << 8);
            i += 2;
        } else {
            n.chars[n.name_pos++] = b;
            i++;
        }
    }
    if (n.name_pos >= n.max_len) n.name_pos = (int16_t)(n.max_len - 1);
    if (n.name_pos < 0) n.name_pos = 0;
    return true;
}

bool mode_name_entry_set_title(const char* text) {
    if (strlen(text) < sizeof e().title) {
        strcpy(e().title, text);
        return true;
    }
    e().title[0] = 0;
    return false;
}

bool mode_name_entry_set_max_len(int32_t n) {
    const bool ok = n >= 1 && n <= 15;
    e().max_len = (int16_t)(ok ? n : 15);
    return ok;
}

void mode_name_entry_set_default_name(const char* text) {
    strncpy(e().default_name, text, sizeof e().default_name - 1);
    e().default_name[sizeof e().default_name - 1] = 0;
}
void mode_name_entry_set_return_mode(int32_t mode) { e().return_mode = mode; }
void mode_name_entry_set_option_a(int32_t v) { e().option_a = v == 1; }
void mode_name_entry_set_option_b(int32_t v) { e().option_b = v == 1; }
void mode_name_entry_set_cancel_allowed(int32_t v) { e().cancel_allowed = v == 1; }
void mode_name_entry_set_default_allowed(int32_t v) { e().default_allowed = v == 1; }
uint8_t mode_name_entry_cancelled() { return e().cancelled; }

void mode_name_entry_reset() {
    ModeNameEntry& n = e();
    n.row_total = mode_name_entry_first_row(category_count());
    n.max_len = 15;
    n.option_a = n.option_b = 1;
    n.cancel_allowed = n.default_allowed = 0;
}

void mode_name_entry_set_picture(const char* name, void* data, uint32_t size) {
    mode_texture_load(&e().picture, name, data, size);
}

void mode_name_entry_release_picture() { mode_texture_give_up(&e().picture); }

void mode_name_entry_enter() {
    ModeNameEntry& n = e();
    n.state = n.step = n.page = n.timer = 0;
    n.category = 0;
    n.col = n.row = n.top_row = 0;
    n.cancelled = 0;
    scr_fade_colour_b(0, 0, 0, 128, 0);
    mode_word = 401;
}

void mode_name_entry_update() {
    ModeNameEntry& n = e();
    scr_fade_set_mode(0);
    draw_background();
    switch (n.state) {
    case 0:
        scr_fade_colour_b(0, 0, 0, 0, 30);
        n.timer = 0;
        n.state = 2, n.step = 1;
        break;
    case 2:
        if (n.step == 1) {
            if (n.timer > 29) {
                mode_menu_word_exchange(1);
                n.step = 2;
            } else {
                n.timer++;
            }
        } else if (n.step == 2) {
            input();
        }
        mode_name_entry_draw_editing();
        break;
    case 3:
        mode_name_entry_draw_page();
        popup(0);
        held_veil();
        break;
    case 4:
        mode_name_entry_draw_page();
        scr_held_veil(28040, 0);
        if (n.timer > 29) n.state = 5;
        else n.timer++;
        break;
    case 5:
        store_name();
        mode_menu_word_exchange(0);
        mode_word = n.return_mode;
        break;
    case 6:
        mode_name_entry_draw_page();
        popup(1);
        held_veil();
        break;
    default: break;
    }
}

// ---------------------------------------------------------------------------------------------
// Drawing.

namespace {

int32_t cell_x(int32_t c) { return 20 + 30 * c + (c >= 5 ? 20 : 0); }

// A key whose letters (their ink from 3 to 16 units below the pen's y, across x to x + w) a
// popup's box, with its frame's line 5 units round it, meets: the box hides it, or its frame
// would cut it. A key clear of them stays.
bool under_popup(int32_t x, int32_t y, int32_t w) {
    int32_t b[4];
    return mode_popup_box(b) && x < b[0] + b[2] + 5 && x + w > b[0] - 5 && y + 3 < b[1] + b[3] + 5 && y + 16 > b[1] - 5;
}

// The part of a cell its letters take: a one-byte letter stands centred in the cell (see cell_text).
bool cell_under_popup(int32_t x, int32_t y, int32_t w, const char* cell) {
    if ((uint8_t)cell[0] > ' ' && (uint8_t)cell[0] < 0x80 && (cell[1] == 0 || cell[1] == ' ')) {
        const char text[2] = {cell[0], 0};
        const int32_t tw = mode_text_width(text, 0, 0);
        return under_popup(x + (w - tw) / 2, y, tw);
    }
    return under_popup(x, y, w);
}

// A cell's 3-byte string, drawn as text in the cell's w units. A one-byte letter (its filler a
// nul or a space) stands narrower than the full-width cell: it is drawn alone, centred in the cell.
void cell_text(int32_t x, int32_t y, int32_t w, const char* cell) {
    char text[3] = {cell[0], cell[1], 0};
    if ((uint8_t)cell[0] > ' ' && (uint8_t)cell[0] < 0x80 && (cell[1] == 0 || cell[1] == ' ')) {
        text[1] = 0;
        mode_text_draw_neutral(x + (w - mode_text_width(text, 0, 0)) / 2, y, 28000, text, 0, 0, 0);
        return;
    }
    mode_text_draw_neutral(x, y, 28000, text, 0, 0, 1);
}

void record(const char* cell) { e().cell_char = (uint16_t)((uint8_t)cell[0] | (uint8_t)cell[1] << 8); }

// The brackets stand from the cell's pen y: their ink, the top 46 of their piece's 64 rows, then has
// its middle (8.6 down) on the middle of the cell's letters.
void highlight(int32_t x, int32_t y, int32_t w) { mode_draw_atlas_highlight(x, y, 28010, w, 24, p0_data().colour_default); }

void draw_grid(int32_t page, int32_t rows) {
    const P0Data& d = p0_data();
    const char* cells = d.name_pages[page];
    if (!cells) return;
    const int32_t w = mode_text_width(d.name_sample, 0, 0);
    for (int32_t r = 0; r < rows; r++)
        for (int32_t c = 0; c < 10; c++) {
            const char* cell = cells + 3 * (r * 10 + c);
            const int32_t x = cell_x(c), y = 58 + 20 * r;
            if (cell_under_popup(x, y, w, cell)) continue;
            if (r == e().row && c == e().col) {
                if (page == 0 && r == 8 && c >= 8) highlight(276, y, 3 * w);
                else highlight(x, y, w);
                record(cell);
            }
            cell_text(x, y, w, cell);
        }
}

void draw_category() {
    const P0Data& d = p0_data();
    ModeNameEntry& n = e();
    if (n.category < 0 || n.category >= category_count()) return;
    int32_t k = 0, m = 0;
    while (k < category_count() && m + mode_name_entry_rows(k) <= n.top_row) m += mode_name_entry_rows(k++);
    if (k >= category_count()) return;
    const int32_t count = chars_of(k);
    const char* cells = d.name_categories[k].cells;
    if (n.top_row != m) mode_draw_atlas_icon_a(242, 72, 28000, 100, d.colour_default);
    if ((n.top_row - m) * 15 + 105 < count) mode_draw_atlas_icon_b(242, 230, 28000, 100, d.colour_default);
    const int32_t w = mode_text_width(d.name_sample, 0, 0);
    int32_t row = n.top_row, y = 74;
    for (int32_t i = (n.top_row - m) * 15; cells && i < count && row <= n.top_row + 6; i++) {
        const int32_t j = i % 15, x = 20 + 28 * j + 16 * (j / 5);
        if (!cell_under_popup(x, y, w, cells + 3 * i)) {
            cell_text(x, y, w, cells + 3 * i);
            if (j == n.col && row == n.row) {
                highlight(x, y, w);
                record(cells + 3 * i);
            }
        }
        if (i + 1 < count && (i + 1) % 15 == 0) row++, y += 20;
    }
}

// The page's tabs, the one open in its brackets.
void draw_tabs() {
    const P0Data& d = p0_data();
    const ModeNameEntry& n = e();
    const int32_t* c = d.colour_default;
    for (int t = 0; t < 4; t++) {
        // From 4 below the label's pen y: the brackets' ink (the top 46 of the piece's 64 rows)
        // round its letters, its middle on theirs.
        if (t == n.page || (t == 3 && n.page == 4)) mode_draw_atlas_highlight(281 + 44 * t, 36, 28010, 36, 16, c);
        // A label is one word, its letters laid by their bearings, centred in its highlight's width.
        mode_text_draw_neutral(281 + 44 * t + (36 - mode_text_width(d.name_tabs[t], -1, 0)) / 2, 32, 28000,
                               d.name_tabs[t], 0, -1, 0);
    }
}

// The open page's keys, their cursor's brackets among them.
void draw_cells() {
    const P0Data& d = p0_data();
    const ModeNameEntry& n = e();
    const ScaledTraceBox keys("name_grid", 4, 54, 346, 186);
    switch (n.page) {
    case 0: {
        draw_grid(0, 9);
        // The default-name key is one word: its letters laid by their bearings (a fixed pitch
        // spreads them a cell apart, where they read as three cells' letters), the word centred in
        // the width of the three cells its highlight takes, as a cell's letter stands in its cell.
        const int32_t span = 3 * mode_text_width(d.name_sample, 0, 0);
        if (!under_popup(276, 218, span))
            mode_text_draw_neutral(276 + (span - mode_text_width(d.name_default_label, 0, 0)) / 2, 218, 28000,
                                   d.name_default_label, 0, 0, 0);
        break;
    }
    case 1: draw_grid(1, 9); break;
    case 2: draw_grid(2, 8); break;
    case 3: draw_grid(3, 5); break;
    case 4: draw_category(); break;
    default: break;
    }
}

}  // namespace

void mode_name_entry_draw_name() {
    const ModeNameEntry& n = e();
    mode_text_draw_plain(20, 0, 28000, n.title, 0, 0);
    for (int i = 0; i < n.max_len && i < 64 && n.chars[i]; i++) mode_char_draw(32 + 32 * i, 30, 28000, n.chars[i], 0, 0);
}

// Under the name's questions and through the fade out after it: the page as it stood, its keys
// grey as they no longer act.
void mode_name_entry_draw_page() { mode_name_entry_draw_editing(false); }

void mode_name_entry_draw_editing(bool taking) {
    const ModeNameEntry& n = e();
    const P0Data& d = p0_data();
    // Under the questions the keys go faint with the question's veil, as keys that do not act (to a
    // sixth of their alpha); after a yes they stay so, under the veil held to the fade out.
    const int32_t* full = d.colour_default;
    const bool held = e().step == 3 || e().state == 4 || (mode_popup_closing() && mode_popup_result());
    const int32_t level = taking ? 0 : held ? 15 : mode_popup_veil();
    const int32_t faint[4] = {full[0], full[1], full[2], mode_popup_keys_alpha(full[3], level)};
    const int32_t* g = d.colour_name_grey;
    const int32_t grey_faint[4] = {g[0], g[1], g[2], mode_popup_keys_alpha(g[3], level)};
    const int32_t* grey = taking ? g : grey_faint;
    mode_text_draw_plain(20, 0, 28000, n.title, 0, 0);
    bool empty = false;
    for (int i = 0; i < n.max_len && i < 64; i++) {
        const int32_t x = 32 + 32 * i;
        if (i == n.name_pos) mode_draw_atlas_cursor(32 * i + 30, 32, 28000, d.colour_default);
        empty = empty || !n.chars[i];
        if (!empty) mode_char_draw(x, 30, 28000, n.chars[i], 0, 0);
        else mode_text_draw_neutral(x, 30, 28000, d.name_placeholder, 0, 0, 1);
    }
    const int32_t* c = taking ? d.colour_default : faint;
    // The cursor's keys, right of the grid: a key row, faint with the page's under a question.
    {
        const ScaledTraceBox row("key_row", 346.0f, 120.0f,
                                 (float)mode_text_parts_width(&d.choice_keys[6], 1, -3, "  ") + 12.0f, 24.0f);
        mode_text_draw_parts(352, 124, 28000, &d.choice_keys[6], 1, -3, c);
    }
    // A legend's word as its key: plain while the keys act, faint under the questions.
    const auto legend = [&](int32_t x, const char* word) {
        if (taking) mode_text_draw_plain(x, 244, 28000, word, 0, -2);
        else mode_text_draw_ex(x, 244, 28000, word, 0, -2, grey, 1, 0, 0);
    };
    // The key icons stand on their words' lines: the bottom row's legend from y 244, the name's
    // characters from y 30, the tabs' from y 32.
    const int32_t* cancel = n.cancel_allowed ? c : grey;   // Y refused: its key grey with its word
    mode_draw_frame(9, 64, 247, 28000, -3, cancel);
    mode_text_draw_ex(104, 244, 28000, d.name_legend[0], 0, -2, cancel, 1, 0, 0);
    mode_draw_frame(10, 160, 247, 28000, -3, c);
    legend(200, d.name_legend[1]);
    mode_draw_frame(2, 256, 245, 28000, -2, c);
    legend(288, d.name_legend[n.page == 4 ? 2 : 3]);
    mode_draw_frame(0, 352, 245, 28000, -2, c);
    legend(384, d.name_legend[4]);
    // L and R grey while a category is open: its page takes no page keys.
    const int32_t* pages = n.page == 4 ? grey : c;
    // + and X grey where they cannot step the edit position (at the name's start; past its last letter).
    const int32_t* back = can_step_back(n) ? c : grey;
    const int32_t* on = can_step_on(n) ? c : grey;
    // The + cell is a unit taller here, its disc at its foot: drawn a unit higher, on the X's row.
    mode_draw_frame(1, 12, 31, 28000, -4, back);
    mode_draw_frame(3, 188, 32, 28000, -4, on);
    mode_draw_frame(6, 256, 36, 28000, -5, pages);
    // The R icon as far right of the last tab's right bracket (to 455) as the L icon stands left of
    // the first tab's (from 275).
    mode_draw_frame(4, 462, 36, 28000, -5, pages);
    // Each of those discs with its word centred over it, under the title's line: + and X step the
    // edit position back and on, L and R the page (the program's "Prev" and "Next").
    const int32_t discs[4][3] = {{1, 12, -4}, {3, 188, -4}, {6, 256, -5}, {4, 462, -5}};
    for (int i = 0; i < 4; i++) {
        const char* word = d.map_list_hints[i % 2];
        if (!word) continue;
        const int32_t middle = discs[i][1] + mode_scaled_style_size(discs[i][0], discs[i][2]) / 2;
        const int32_t* colour = i == 0 ? back : i == 1 ? on : pages;
        mode_text_draw_ex(middle - mode_text_width(word, -4, 0) / 2, 15, 28000, word, 0, -4, colour, 1, 0, 0);
    }
    draw_tabs();
    draw_cells();
}
