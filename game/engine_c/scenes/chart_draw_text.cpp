// The chart's lists and texts: the choice list window, the menu item line, an object's caption,
// the text box that reveals one line per frame, the line draw with the player's names, and a
// label's menu caption. Strings stored in the chart data are inverted back into local buffers.
#include <cstring>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/p2_data.h"
#include "game/engine_c/parts/parts.h"
#include "game/engine_c/scenes/chart.h"

namespace {

CChartState& S = cscene_chart;

const uint8_t* window_colour() { return p2_data().chart.window_colour; }
const uint8_t* panel_colour() { return p2_data().chart.look.panel_colour; }

constexpr int32_t kRowBytes = 120;
constexpr uint8_t kWhite[4] = {255, 255, 255, 255};
// A line's letters at 100 % have their capitals' middle about 15 units below its y: a row's text
// stands that far above the middle of what it is centred in.
constexpr int32_t kCapsToMiddle = 15;

void list_row(int32_t id, int32_t x, int32_t y, const uint8_t* ink) {
    char row[kRowBytes] = {};   // cleared per row: an id the text table lacks shows nothing
    engc_copy_text_by_id(id, row, sizeof row);
    engc_part_text_draw_mode4(x, y, 4800, row, 0, 0, 0, ink);
}

void text_box(const CChartText* record, float share);

// The one-line window of a menu item's text, in the colours of its window and its letters.
void item_line(const char* text, int32_t last, const uint8_t* window, const uint8_t* ink) {
    engc_part_sprite_draw8(0, 32, 207, 4800, 416, 32, window, last);
    engc_part_text_draw_mode4(40, 207 + 16 - kCapsToMiddle, 4800, text, 0, 0, 0, ink);
}

}  // namespace

void cscene_chart_list_draw(const int32_t* ids, int32_t count, int32_t index, int32_t row) {
    if (count <= 0 || !ids) return;
    int32_t m = 100;
    for (int32_t i = 0; i < count; i++) {
        char text[kRowBytes] = {};
        engc_copy_text_by_id(ids[i], text, sizeof text);
        const int32_t w = engc_part_text_width_raw(text, 100, 0, 0);
        if (w > m) m = w;
    }
    const int32_t left = 444 - m, width = m + 16;
    uint8_t c[4], ink[4];
    cscene_chart_colour_at(window_colour(), cscene_chart_panel_share(), c);
    cscene_chart_colour_at(kWhite, cscene_chart_panel_share(), ink);
    if (count > 7) {
        engc_part_sprite_draw8(0, left, 32, 4810, width, 156, c, 3);
        const int32_t mid = width / 2 + left;
        engc_part_draw_mark_a(mid, 34, 4800, 100, c, 5);
        engc_part_draw_mark_b(mid, 190, 4800, 100, c, 5);
        // The first shown position, kept inside the list whatever index and row say.
        int32_t t = (index - row) % count;
        if (t < 0) t += count;
        for (int32_t r = 0; r < 7; r++) {
            list_row(ids[t + r], left + 8, 32 + 20 * r + 18 - kCapsToMiddle, ink);
            if (t + r + 1 >= count) t -= count;
        }
    } else {
        engc_part_sprite_draw8(0, left, 32, 4810, width, 20 * count + 16, c, 3);
        for (int32_t i = 0; i < count; i++) list_row(ids[i], left + 8, 32 + 20 * i + 18 - kCapsToMiddle, ink);
    }
    // The pointer beside the panel's frame, a gap short of its line, at the size of a row and on
    // its letters' middle.
    engc_part_draw_icon(left - (int32_t)(kChartFrameLine + kChartPointerGap), 32 + 20 * row + 9, 4800, 60, c, 3);
}

void cscene_chart_menu_item_draw(const CChartMenu* menu, int32_t item) {
    if (!menu || item < 0 || item >= cscene_chart_menu_count(menu)) return;
    char text[64];
    cscr_copy_inverted(menu->items[item].text, text, sizeof text);
    uint8_t window[4], ink[4];
    cscene_chart_colour_at(panel_colour(), cscene_chart_panel_share(), window);
    cscene_chart_colour_at(kWhite, cscene_chart_panel_share(), ink);
    if (text[0]) item_line(text, 3, window, ink);
}

void cscene_chart_caption_draw(const CChartCaption* caption) {
    if (!caption) return;
    const uint8_t* pairs = (const uint8_t*)caption + sizeof *caption;
    for (uint32_t k = 0; k < caption->pairs; k++) {
        const uint16_t flag = cscene_read_u16le(pairs + 4 * k);
        if (flag == 0 || cscene_test_flag(flag) == 0) {
            text_box(cscene_chart_find_text(S.d.page, cscene_read_u16le(pairs + 4 * k + 2)), cscene_chart_panel_share());
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Texts

namespace {

// A line with the player's names, the names in `names` and the other letters in `letters`.
int32_t text_line(int32_t x, int32_t y, int32_t depth, const char* text, int32_t style, int32_t step,
                  const uint8_t* names, const uint8_t* letters) {
    const auto* t = (const uint8_t*)text;
    int32_t advance = 0, i = 0;
    for (; t[i]; i += 2) {
        const uint16_t code = (uint16_t)(t[i] + 256 * t[i + 1]);
        if (code == 0x6C87 || code == 0x6D87) {
            char name[kEngcNameBytes + 2] = {};   // a full slot is not terminated
            engc_get_name(code == 0x6C87 ? 0 : 1, name);
            engc_part_text_draw_mode4(x + advance, y, depth, name, style, step, 0, names);
            advance += engc_part_text_width(name, step, 0, 0);
        } else {
            engc_part_char_draw_font0(x + advance, y, depth, code, 0, step, 0, letters);
            advance += engc_part_char_width(code, step, 0);
        }
    }
    return i;
}

// The text box, its window and letters at the share of their alpha.
void text_box(const CChartText* record, float share) {
    if (!record) return;
    const int32_t n = record->lines;
    uint8_t window[4], names[4], letters[4];
    cscene_chart_colour_at(panel_colour(), share, window);
    cscene_chart_colour_at(kWhite, share, names);
    cscene_chart_colour_at(p2_data().parts.colour_default, share, letters);
    // The box from 213 - 20 n down to its bottom at 229, below the object the view centres and
    // above the bottom bar; its lines, 22 apart, with their capitals balanced about its middle
    // (221 - 10 n).
    engc_part_sprite_draw8(0, 10, 213 - 20 * n, 4800, 460, 20 * n + 16, window, 3);
    S.d.reveal_count = (int8_t)(S.d.reveal_count + 1);
    if (n < S.d.reveal_count) S.d.reveal_count = (int8_t)n;
    const uint8_t* pos = (const uint8_t*)record + sizeof *record;
    for (int32_t d = 0; d < n && d < S.d.reveal_count; d++) {
        char line[256];
        int32_t k = 0;
        for (; k < 254; k++) {
            const uint8_t b = *pos++;
            if (!b) break;
            line[k] = (char)~b;
        }
        line[k] = line[k + 1] = 0;
        text_line(14, 221 - 10 * n - 11 * (n - 1) - kCapsToMiddle + 22 * d, 4800, line, 0, 0, names, letters);
    }
}

}  // namespace

int32_t cscene_chart_text_draw(int32_t x, int32_t y, int32_t depth, const char* text, int32_t style, int32_t step,
                               const uint8_t*) {
    return text_line(x, y, depth, text, style, step, kWhite, p2_data().parts.colour_default);
}

void cscene_chart_text_box_draw(const CChartText* record) { text_box(record, 1.0f); }

void cscene_chart_menu_caption_draw(char* dst, int32_t label, int32_t flag) {
    const CChartLabel* l = cscene_chart_label_at(S.d.page, label);
    const CChartMenu* m = l ? cscene_find_entry_by_key(S.d.page, l->menu) : nullptr;
    if (!m) return;
    for (int32_t j = 0; j < cscene_chart_menu_count(m); j++) {
        if (m->items[j].flag != flag) continue;
        char text[64] = {};
        cscr_copy_inverted(m->items[j].text, text, sizeof text);
        strcpy(dst, text);
        item_line(text, 1, panel_colour(), kWhite);
        return;
    }
}
