// The choice window: its text grid filled by the script's text output, the slots and points the
// commands add, and one frame of the slot form or the point pick with its drawing. Cells, slots
// and points past the record's room are refused with a log line.
#include "game/program0/choice_window.h"

#include <cstring>
#include <initializer_list>

#include "game/program0/p0_data.h"
#include "game/program0/program0.h"
#include "game/program0/screens/refused.h"
#include "game/util/banks.h"
#include "game/util/scaled_draw.h"

ModeChoiceWindow mode_choice_window;

namespace {

ModeChoiceWindow& w() { return mode_choice_window; }
bool on(int32_t b) { return w().input[b] > 0; }

// A cell of the grid for the next entry, null (with a log line) past the grid.
uint16_t* next_cell(const char* what) {
    ModeChoiceWindow& c = w();
    if (c.row < 0 || c.row >= 4 || c.column < 0 || c.column >= 64) {
        p0_refused("choice window %s at row %d, column %d (the grid is 4 x 64)", what, (int)c.row, (int)c.column);
        return nullptr;
    }
    return &c.text[c.row][c.column++];
}

// The slot's items whose flags are set, at most 64.
int32_t available(int32_t slot, uint16_t* out) {
    const ModeChoiceSlot& s = w().slots[slot];
    int32_t n = 0;
    for (int32_t i = 0; i < s.count && n < 64; i++)
        if (const uint16_t item = mode_read_u16le(s.items + 2 * i); app_test_flag(item)) out[n++] = item;
    return n;
}

// The slot form's rows and its list panel, below the message window (to y 136) on the 480 x 272
// screen: the rows from y 150 at the left, the panel at the right (from the layout's y 300 and
// x 430 + 200 the rows stood below the screen and the panel ran past its right edge).
constexpr int32_t kFormTop = 150, kListX = 270, kListTop = 146;

// The slot's list fades in over its first frames, as a notice does: frames it has stood.
constexpr int32_t kListIn = 15;
int32_t g_list_in = 0;

void draw_text() {
    ModeChoiceWindow& c = w();
    const P0Data& d = p0_data();
    int32_t y = c.origin_y + kFormTop, s = 0;
    for (int row = 0; row < 3; row++, y += 40) {
        int32_t x = c.origin_x + 30;
        for (int e = 0; e < 32; e++) {
            const uint16_t code = c.text[row][e];
            if (code == 10 || code == 0) break;
            if ((code & 0xFF) == 1) {
                const uint16_t pick = s < 3 ? c.slot_choice[s] : 0;
                char text[256] = {};
                if (pick) scr_text_copy_by_id(pick, text, sizeof text);
                const int32_t width = pick ? mode_text_width(text, 0, 0) : 0;
                // The brackets are set in the item's font, so the slot reads as one label.
                const auto part_w = [](const char* t) { return mode_text_width(t, 0, 0); };
                const auto part = [&](const char* t) {
                    mode_text_draw_ex(x, y, 15000, t, 2, 0, d.colour_default, 1, 0, 0);
                    x += part_w(t);
                };
                // The slot is an item of the form, its cursor beside it.
                const int32_t slot_w = pick ? part_w(d.choice_texts[0]) + width + part_w(d.choice_texts[1])
                                            : part_w(d.choice_texts[2]);
                const ScaledTraceBox in_slot("form_slot", (float)x, (float)y, (float)slot_w, 20.0f);
                if (s == c.slot_cursor) mode_draw_atlas_bar(x + 5, y - 5, 15010, 100, d.colour_slot_cursor);
                if (pick) {
                    part(d.choice_texts[0]);
                    mode_text_draw_plain(x, y, 15000, text, 2, 0);
                    x += width;
                    part(d.choice_texts[1]);
                } else {
                    part(d.choice_texts[2]);
                }
                s++;
                continue;
            }
            x -= mode_char_left_bearing(code, 0, 0);
            mode_char_draw(x, y, 15000, code, 0, 0);
            x += mode_char_width(code, 0, 0);
            x -= mode_char_right_bearing(code, 0, 0);
        }
    }
}

// The keys the window takes now, at the screen's foot where the play screen names its own.
void draw_keys(std::initializer_list<int> keys) {
    const P0Data& d = p0_data();
    const char* parts[4];
    int32_t n = 0;
    for (int k : keys)
        if (n < 4 && d.choice_keys[k]) parts[n++] = d.choice_keys[k];
    mode_text_draw_parts(8, 254, 28000, parts, n, -3, d.colour_default);
}

bool slots_filled() {
    const ModeChoiceWindow& c = w();
    for (int32_t i = 0; i < c.slot_count; i++)
        if (!c.slot_choice[i]) return false;
    return true;
}

void step_form() {
    ModeChoiceWindow& c = w();
    draw_text();
    if (c.phase == 1) {
        if (c.slot_count > 1 && slots_filled()) draw_keys({0, 1, 2});
        else if (c.slot_count > 1) draw_keys({0, 1});
        else if (c.slot_count == 1 && slots_filled()) draw_keys({1, 2});
        else if (c.slot_count == 1) draw_keys({1});
        else draw_keys({2});
    }
    switch (c.phase) {
    case 0: c.phase = 1; break;
    case 1: {
        int32_t cursor = c.slot_cursor;
        if (on(15)) cursor--;
        if (on(13)) cursor++;
        if (cursor > c.slot_count - 1) cursor = c.slot_count - 1;
        if (cursor < 0) cursor = 0;
        c.slot_cursor = (int8_t)cursor;
        if (on(3)) {
            for (int32_t i = 0; i < c.slot_count; i++)
                if (!c.slot_choice[i]) return;
            for (int32_t i = 0; i < c.slot_count; i++) app_set_var(i, c.slot_choice[i]);
            c.state = 2;
        } else if (on(5)) {
            // A form without slots has no list to open.
            if (c.slot_count > 0) c.phase = 2, g_list_in = 0;
        }
        break;
    }
    case 2: {
        uint16_t items[64];
        const int32_t n = c.slot_cursor >= 0 && c.slot_cursor < c.slot_count ? available(c.slot_cursor, items) : 0;
        if (on(12)) c.list_cursor--;
        if (on(14)) c.list_cursor++;
        if (n == 0) c.list_cursor = 0;
        else if (c.list_cursor < 0) c.list_cursor = 0;
        else if (c.list_cursor > n - 1) c.list_cursor = (int16_t)(n - 1);
        if (on(5)) {
            // Nothing available: nothing is picked.
            if (n > 0) c.slot_choice[c.slot_cursor] = items[c.list_cursor];
            c.phase = 1;
        } else if (on(6)) {
            c.phase = 1;
        }
        const P0Data& d = p0_data();
        // The arrows a list at its top or foot takes: down only, up only.
        if (c.phase == 2 && n > 1)
            draw_keys({c.list_cursor == 0 ? 9 : c.list_cursor == n - 1 ? 10 : 3, 4, 5});
        else if (c.phase == 2) draw_keys({4, 5});
        // The slot's list: a panel of rows, the cursor beside the row it marks.
        if (g_list_in < kListIn) g_list_in++;
        const int32_t* bc = d.colour_default;
        const int32_t* pc = d.colour_list_cursor;
        const int32_t box[4] = {bc[0], bc[1], bc[2], bc[3] * g_list_in / kListIn};
        const int32_t pointer[4] = {pc[0], pc[1], pc[2], pc[3] * g_list_in / kListIn};
        const uint32_t words = (uint32_t)(128 * g_list_in / kListIn) << 24 | 0x808080u;
        const ScaledTraceBox panel("list_panel", (float)kListX, (float)kListTop, 200.0f, (float)(35 * n + 20));
        mode_draw_rect(0, kListX, kListTop, 14980, 200, 35 * n + 20, box, 1);
        for (int32_t i = 0; i < n; i++) {
            char text[256];
            scr_text_copy_by_id(items[i], text, sizeof text);
            const ScaledTraceBox row("list_row", (float)(kListX + 20), (float)(kListTop + 35 * i + 10), 160.0f, 20.0f);
            mode_text_draw_font(kListX + 20, kListTop + 35 * i + 10, 15000, text, 0, 0, 0, &words, 0);
            if (i == c.list_cursor) mode_draw_line_pointer(kListX + 20, kListTop + 35 * i + 10, 15000, pointer);
        }
        break;
    }
    default: break;
    }
}

void step_points() {
    ModeChoiceWindow& c = w();
    // Without points there is nothing to pick.
    if (c.point_count <= 0) return;
    if (c.point_cursor < 0 || c.point_cursor >= c.point_count) c.point_cursor = 0;
    const ModeChoicePoint& p = c.points[c.point_cursor];
    mode_draw_atlas_bar(p.x, p.y, 12000, 100, p0_data().colour_list_cursor);
    if (c.phase == 1 && c.point_count > 1) draw_keys({6, 7});
    else if (c.phase == 1) draw_keys({7});
    switch (c.phase) {
    case 0: c.phase = 1; break;
    case 1: {
        int32_t cursor = c.point_cursor;
        if (on(12) || on(15)) cursor--;
        if (on(14) || on(13)) cursor++;
        if (cursor < 0) cursor = c.point_count - 1;
        if (cursor >= c.point_count) cursor = 0;
        c.point_cursor = (int8_t)cursor;
        if (on(5)) {
            app_set_var(0, c.points[c.point_cursor].value);
            c.phase = 2;
        }
        break;
    }
    case 2:
        c.state = 2;
        c.phase = 0;
        break;
    default: break;
    }
}

}  // namespace

void mode_choice_clear() { memset(&mode_choice_window, 0, sizeof mode_choice_window); }
void mode_choice_reset() { mode_choice_clear(); }

void mode_choice_set_origin(int32_t x, int32_t y) {
    w().origin_x = x;
    w().origin_y = y;
}

void mode_choice_put_char(uint8_t b1, uint8_t b2, int32_t) {
    if (uint16_t* cell = next_cell("character")) *cell = (uint16_t)(b1 | b2 << 8);
}

void mode_choice_put_icon(uint8_t icon) {
    if (uint16_t* cell = next_cell("icon")) *cell = (uint16_t)(icon << 8 | 2);
}

void mode_choice_newline() {
    w().row++;
    w().column = 0;
}

void mode_choice_add_slot(int32_t count, const uint8_t* items) {
    ModeChoiceWindow& c = w();
    if (c.slot_count >= 3) {
        p0_refused("choice window slot %d (a form holds 3)", (int)c.slot_count);
        return;
    }
    uint16_t* cell = next_cell("slot");
    if (!cell) return;
    *cell = (uint16_t)(c.slot_count << 8 | 1);
    c.slots[c.slot_count++] = {items, count < 0 ? 0 : count};
}

void mode_choice_add_point(int16_t x, int16_t y, int16_t value) {
    ModeChoiceWindow& c = w();
    if (c.point_count < 64) c.points[c.point_count++] = {x, y, value};
    else p0_refused("choice window point %d (the window holds 64)", (int)c.point_count);
}

void mode_choice_open_form() { w().state = 1; }
void mode_choice_open_points() { w().state = 3; }
void mode_choice_set_input(const int32_t buttons[16]) { memcpy(w().input, buttons, sizeof w().input); }

void mode_choice_step() {
    if (w().state == 1) step_form();
    else if (w().state == 3) step_points();
}

bool mode_choice_answered() { return w().state == 2; }
