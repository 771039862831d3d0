// The entry list's numbered messages (up to four lines and a yes/no prompt, from the list text
// table), their box, the prompt through the popup, and the full-width number formatter.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "game/program0/p0_data.h"
#include "game/program0/program0.h"
#include "game/program0/screens/entry_list.h"
#include "game/util/scaled_draw.h"

namespace {

// A line above 100 is the formatted line of text (line - 100).
constexpr int16_t F(int16_t k) { return (int16_t)(100 + k); }

// One message as numbers into the list text table. A number above 100 marks the line as a format
// to fill in, and since 0 ends the row, text 0 cannot be used as a line or a prompt.
struct CatalogueRow {
    int16_t lines[4];   // 0 ends the row
    int16_t prompt;     // 0 none
};

// The message number is the index, so a row keeps its place: scr_list_message_draw treats number
// 24, the {26, 27} row, specially. No row has more than one F() line, because a message has a
// single buffer for formatted text.
const CatalogueRow kCatalogue[54] = {
    {{1, 2, 3, 4}, 69},       {{13}, 0},             {{14}, 0},
    {{22, 23}, 0},            {{38, 54}, 0},         {{39, 54}, 0},
    {{40, 54}, 0},            {{9, 10, 11, 12}, 69}, {{59, 54}, 0},
    {{60, 61, 62, 4}, 69},    {{43, F(44), 45, 8}, 8}, {{46, F(47), 48, 8}, 8},
    {{24, 25}, 0},            {{18, 19}, 0},         {{20, 21}, 0},
    {{}, 15},                 {{}, 16},              {{38, 52}, 0},
    {{39, 52}, 0},            {{40, 52}, 0},         {{59, 52}, 0},
    {{52}, 0},                {{67, 52}, 0},         {{}, 63},
    {{26, 27}, 0},            {{}, 32},              {{}, 34},
    {{}, 35},                 {{38, 53}, 0},         {{39, 53}, 0},
    {{40, 53}, 0},            {{65, 53}, 0},         {{66, 53}, 0},
    {{49}, 0},                {{59, 53}, 0},         {{53}, 0},
    {{}, 64},                 {{9, 10, 11}, 0},      {{9, 30, 31}, 0},
    {{55, 53}, 0},            {{43, F(44), 45, 8}, 8}, {{46, F(47), 48, 8}, 8},
    {{5, 6, F(7), 8}, 8},     {{5, 6, F(7), 12}, 69}, {{38}, 0},
    {{41, 42}, 0},            {{43, F(44), 45, 12}, 12}, {{46, F(47), 48, 12}, 12},
    {{5, 6, F(7), 12}, 12},   {{}, 36},              {{38}, 70},
    {{71, 72}, 70},           {{73}, 70},            {{}, 70},
};

}  // namespace

const char* scr_list_text(int32_t n) {
    const P0Data& d = p0_data();
    return n >= 0 && n < kListTexts ? d.list_texts[n] : nullptr;
}

// Fills the list's message from its catalogue row. Everything is emptied first and the number
// stored before the range test, so a number outside 0 to 53 leaves a message without lines that is
// not rebuilt on each draw. Number 10 gives texts 43, 45 and 8 straight from the table, with text
// 44 formatted as its second line.
void scr_list_message_build(ScrEntryList* list, int32_t number) {
    ScrListMessage& m = list->message;
    m.line_count = 0;
    memset(m.lines, 0, sizeof m.lines);
    m.prompt = nullptr;
    memset(m.formatted, 0, sizeof m.formatted);
    m.number = number;
    if (number < 0 || number >= 54) return;
    const CatalogueRow& row = kCatalogue[number];
    for (int i = 0; i < 4 && row.lines[i]; i++) {
        const int16_t t = row.lines[i];
        if (t > 100) {
            char digit[64];
            // Value 0 with no minimum gives one full-width zero: two bytes and the terminator.
            scr_format_wide_number(digit, 0, -1);
            const char* format = scr_list_text(t - 100);
            // The format is the game data's and takes the one digit text; a longer result is cut.
            snprintf(m.formatted, sizeof m.formatted, format ? format : "%s", digit);
            // This line points into the message itself, so it holds only until the next build
            // clears the buffer.
            m.lines[i] = m.formatted;
        } else {
            m.lines[i] = scr_list_text(t);
        }
        // A line whose text is null still counts: the layout keeps its 20 units of height and the
        // draw skips it.
        m.line_count = i + 1;
    }
    if (row.prompt) m.prompt = scr_list_text(row.prompt);
}

// Sizes the box to its widest line plus 16 units each side, and to 20 units a line plus 20. Two
// lines give a height of 60, with text at y 104 and 124. The limit of 476 on the right edge is
// applied last, so a very wide box passes the list's left edge rather than that limit. All four
// line positions are filled, whatever the count.
void scr_list_message_layout(int32_t line_count, const char* const* lines, ScrListLayout* layout) {
    int32_t width = 0;
    for (int32_t i = 0; i < line_count && i < 4; i++) {
        const int32_t w = lines[i] ? mode_text_width_font1(lines[i], 0) : 0;
        if (w > width) width = w;
    }
    layout->width = width + 32;
    layout->height = 20 * line_count + 20;
    // Centred over the list, clear of the side panel of its counts, and inside the screen.
    layout->x = std::min(std::max(kListX + kListBoxWidth / 2 - layout->width / 2, kListX), 476 - layout->width);
    layout->y = 96;
    for (int32_t i = 0; i < 4; i++) {
        layout->line_x[i] = layout->x + 16;
        layout->line_y[i] = layout->y + 20 * i + 8;
    }
}

void scr_list_message_draw(ScrEntryList* list, int32_t number, int32_t shown) {
    ScrListMessage& m = list->message;
    if (number != m.number) scr_list_message_build(list, number);
    ScrListLayout l;
    scr_list_message_layout(m.line_count, m.lines, &l);
    const int32_t* c = p0_data().colour_default;
    // The fade-in runs over kNoticeIn frames and then holds. The alpha is multiplied before it is
    // divided, as the fraction alone would be 0 in integers until the last frame.
    const int32_t in = shown < 0 ? 0 : shown > kNoticeIn ? kNoticeIn : shown;
    const int32_t colour[4] = {c[0], c[1], c[2], c[3] * in / kNoticeIn};
    const ScaledTraceBox in_box("notice", (float)l.x, (float)l.y, (float)l.width, (float)l.height);
    mode_draw_rect(0, l.x, l.y, 29000, l.width, l.height, colour, 1);
    for (int32_t i = 0; i < m.line_count && i < 4; i++)
        if (m.lines[i]) mode_text_draw(l.line_x[i], l.line_y[i], 29100, m.lines[i], 0, 0, colour, 0);
    // The two frame pieces stand on the second line of this message, 138 units apart.
    if (number == 24) {
        mode_draw_frame(0, l.line_x[1], l.line_y[1] - 5, 29100, 1, colour);
        mode_draw_frame(2, l.line_x[1] + 138, l.line_y[1] - 5, 29100, 1, colour);
    }
}

// Called every frame until it answers: 0 while the question is open, then once 1 for the left
// label or 2 for the right. If another popup is up the open fails, the step stays 0 and the next
// call tries again.
int32_t scr_list_confirm(int32_t x, int32_t y, const char* text, const char* second) {
    int32_t& step = scr_list_words.confirm_step;
    if (step == 0) {
        if (mode_popup_open(x, y, 29000, text, second)) step = 1;
        return 0;
    }
    if (mode_popup_state() == 0) return 0;
    // Read before the close, since without a slot mode_popup_result gives 0 and a yes would turn
    // into 2.
    const int32_t answer = mode_popup_result() ? 1 : 2;
    step = 0;
    mode_popup_close();
    return answer;
}

// Writes two bytes a digit, 0x82 and 0x4F plus the digit, the Shift-JIS full-width figures.
// Negative values are written as 0. With 45 and a minimum of 3 the digits are gathered as 5, 4, 0
// and written backwards as 82 4F 82 53 82 54. At most 24 digits are made, so 49 bytes hold any
// result.
void scr_format_wide_number(char* out, int32_t value, int32_t min_digits) {
    uint8_t digits[24];
    int n = 0;
    uint32_t v = value < 0 ? 0u : (uint32_t)value;
    // The test comes after the first digit so that 0 still yields one.
    do {
        digits[n++] = (uint8_t)(v % 10);
        v /= 10;
    } while (v && n < 24);
    while (n < min_digits && n < 24) digits[n++] = 0;
    char* o = out;
    while (n > 0) {
        *o++ = (char)0x82;
        *o++ = (char)(0x4F + digits[--n]);
    }
    *o = 0;
}
