// The record list's drawing: rows, titles, scroll marks, the side panel and the message box.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "game/engine_b/engb_list.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/key_rows.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/save.h"
#include "game/util/scaled_draw.h"

namespace {

constexpr int32_t kRowDrawTop = -24, kRowDrawBottom = 192, kWindowBottom = kListRowTop + kListRowPitch * 4;
// A row's texts inside its bar: the title line (drawn 2 lower at step 0) at the bar's top and the
// third text, on a line of its own under it at step -3, its capitals clear of the title's
// descenders and of the bar's bottom line.
constexpr int32_t kNumberDx = 300, kNumberDy = 6, kTitleDx = 5, kSecondDx = 180, kRowTextDy = 0, kThirdDy = 10;
// The side panel's labels at step -2, each over its value; the play time under the third.
constexpr int32_t kPanelX = 16, kPanelY = 12, kPanelW = 126, kPanelH = 180, kPanelLabelDy = 0, kPanelLabelPitch = 44,
                  kPanelValueDy = 24, kPanelTimeDy = 22, kValueInset = 10, kSignW = 24, kTimeStep = -2;
// The per-cent frame, cut from the row of the extras' digits (its sign's baseline 0.74 of its 16
// down), drawn 14 high (88 per cent) with the panel's figures in those digits at the same scale:
// one face, their tops and baselines level.
constexpr int32_t kSignScale = 88;
constexpr int32_t kMessageX = 240, kMessageY = 96, kMessageLine = 20, kMessagePad = 32, kSmallestStep = -10;
// The message box's lines: the first line's letters start 6 under the box's top; a choice mark,
// 16 high from 2 above its y, is centred on its word.
constexpr int32_t kMessageLineDy = 6, kMessageBottom = 12, kMarkDy = 3, kPanelClear = 16;
constexpr int32_t kThirdStep = -3, kMarkStep = 0, kMarkGap = 4, kMarksApart = 24, kBoxPass = 1;
constexpr int32_t kWhite[4] = {255, 255, 255, 255};

// A figure in the extras' digits, which the per-cent sign's row holds, at the sign's scale.
void figure(int32_t x, int32_t y, int32_t z, const int32_t* colour, int32_t value) {
    engb_number_draw(1, 1, x, y, z, 2, colour, kSignScale, kSignScale, value);
}
const EngbListDraw kEngineB = {engb_text_width_of,    engb_text_draw,          engb_number_draw_right,
                               engb_part_draw_rect,   engb_part_draw_cell_line, engb_part_draw_icon,
                               figure};
const EngbListDraw* g_draw = &kEngineB;

const char* const kTimeSeparator = "\x81\x46";   // full-width colon

void terminated(char* out, const char* field, size_t size) {
    memcpy(out, field, size);
    out[size] = 0;
}

int32_t measure(const char* text, int32_t step) { return g_draw->measure(text, engb_text_size_percent(step), 0); }

void draw_play_time(const uint8_t* status) {
    uint32_t hours = (uint32_t)(status[12] | status[13] << 8), minutes = status[14], seconds = status[15];
    if (hours > 999) hours = 999, minutes = 59, seconds = 59;
    char h[8], m[8], s[8], text[32];
    engb_text_fullwidth_number(h, hours, 2);
    engb_text_fullwidth_number(m, minutes, 2);
    engb_text_fullwidth_number(s, seconds, 2);
    snprintf(text, sizeof text, "%s%s%s%s%s", h, kTimeSeparator, m, kTimeSeparator, s);
    // Under its label, the panel's third, its right edge with the numbers' (at x 155 it would stand
    // between the panel and the rows, outside both); a notice over the rows stands right of the
    // panel.
    // At step -2 its digits stand as tall as the figures' over it (one panel, one size of value).
    g_draw->text(kPanelX + kPanelW - kValueInset - measure(text, kTimeStep),
                 kPanelY + kPanelLabelDy + 2 * kPanelLabelPitch + kPanelTimeDy, kTitleDepth, text, 0, kTimeStep, kWhite, 0);
}

void draw_panel(const uint8_t* status) {
    const P1Data& d = p1_data();
    const ScaledTraceBox box("list_side_panel", kPanelX, kPanelY, kPanelW, kPanelH);
    g_draw->box(0, kPanelX, kPanelY, kPanelFrameDepth, kPanelW, kPanelH, kWhite, kBoxPass);
    for (int i = 0; i < 4; i++) {
        if (const char* label = d.list_labels[i])
            g_draw->text(kPanelX + 8, kPanelY + kPanelLabelDy + kPanelLabelPitch * i, kPanelLabelDepth, label, 0, -2,
                         kWhite, 0);
    }
    // The two progress figures the save's description keeps in the status record (the share of
    // the story seen and of its progress flags, in per cent) under the first two labels, each
    // followed by its per-cent sign, both in the extras' face at the sign's scale, the sign's
    // right edge inside the panel's (the number draw ends its last digit's advance at x).
    for (int i = 0; i < 2; i++) {
        const int32_t y = kPanelY + kPanelValueDy + kPanelLabelPitch * i, x = kPanelX + kPanelW - kValueInset - kSignW;
        // The sign a digit's gap after the last digit (its cell 2 units short of its advance).
        g_draw->figure(x + 1, y, kTitleDepth, kWhite, status[i == 0 ? kSetFigureCopyA : kSetFigureCopyB]);
        engb_draw_frame_c(x + 1, y, kTitleDepth, 2, kWhite, kSignScale);
    }
    draw_play_time(status);
}

// True when no other row of the list overlaps row k's box.
bool row_stands_clear(const BRecordList* l, int32_t k) {
    const int32_t y = l->rows[k].y;
    for (int32_t j = 0; j < l->count && j < kEngbSlots; j++)
        if (j != k && l->rows[j].y < y + kListRowHeight && y < l->rows[j].y + kListRowHeight) return false;
    return true;
}

}  // namespace

void engb_list_draw_set(const EngbListDraw* draw) { g_draw = draw ? draw : &kEngineB; }

void engb_list_draw_title(int32_t x, int32_t y, const char* title, const char* second, const int32_t* colour) {
    int32_t step = 0;
    while (measure(title, step) > kTitleWidth && step > kSmallestStep) step--;
    g_draw->text(x + kTitleDx, step == 0 ? y + 2 : y, kTitleDepth, title, 0, step, colour, 0);
    g_draw->text(x + kSecondDx, y, kTitleDepth, second, 0, -2, colour, 0);
}

void engb_list_draw_rows(BRecordList* l, BSlotDirectory* b, const uint8_t* status) {
    if (l->count <= 0) return;
    int32_t top = l->rows[0].y, bottom = top;
    for (int32_t k = 0; k < l->count && k < kEngbSlots; k++) {
        BListRow* row = &l->rows[k];
        engb_part_row_update(row);
        top = row->y < top ? row->y : top;
        bottom = row->y > bottom ? row->y : bottom;
        if (row->y < kRowDrawTop || row->y > kRowDrawBottom) continue;
        // A row's texts come once its box has opened round them.
        if (!engb_part_row_draw(row, kWhite, 0)) continue;
        const bool writing = k == engb_list_writing.position && engb_list_writing.record >= 0 &&
                             engb_list_writing.record < kEngbSlots;
        if (!writing && !engb_list_entry_used(l, b, k)) {
            // A slot that holds no save says so where a save's title stands, once its row stands
            // clear of the others (a row being inserted slides out from under its neighbour).
            const char* empty = p1_data().list_empty_word;
            if (empty && row_stands_clear(l, k)) {
                const ScaledTraceBox box("list_row", row->x, row->y, kListRowWidth, kListRowHeight);
                g_draw->text(row->x + kTitleDx, row->y + kRowTextDy + 2, kTitleDepth, empty, 0, 0, kWhite, 0);
            }
            continue;
        }
        const ScaledTraceBox box("list_row", row->x, row->y, kListRowWidth, kListRowHeight);
        g_draw->number(row->x + kNumberDx, row->y + kNumberDy, kTitleDepth, kWhite, k + 1);
        // A saved bank's texts need not end inside their fields: draw terminated copies. The third
        // is the saved page's line as 16-bit character cells, which end at a zero cell or the field.
        char title[sizeof b->title[0] + 1], second[sizeof b->text_b[0] + 1];
        uint16_t third[sizeof b->text_c[0] / 2];
        // The row being saved into shows the texts the write takes into the directory.
        const char* s = writing && engb_settings ? (const char*)engb_settings : nullptr;
        terminated(title, s ? s + kSetTitle : engb_bank_title(l, b, k), sizeof b->title[0]);
        terminated(second, s ? s + kSetPlace : engb_bank_text_b(l, b, k), sizeof b->text_b[0]);
        memcpy(third, s ? (const void*)(s + kSetDetail) : (const void*)engb_bank_text_c(l, b, k), sizeof third);
        engb_list_draw_title(row->x, row->y + kRowTextDy, title, second, kWhite);
        const int32_t cells = (int32_t)(sizeof third / sizeof third[0]);
        g_draw->cells(third, cells, row->x + kTitleDx, row->y + kThirdDy, kTitleDepth, kThirdStep, 0);
    }
    if (l->count > kListVisible) {
        engb_part_row_update(&l->up_arrow);
        engb_part_row_update(&l->down_arrow);
        if (top < kListRowTop) engb_part_row_draw(&l->up_arrow, kWhite, 0);
        if (bottom > kWindowBottom) engb_part_row_draw(&l->down_arrow, kWhite, 0);
    }
    draw_panel(status);
}

void engb_list_message_compose(BRecordList* l, int32_t code) {
    memset(l->message_text, 0, sizeof l->message_text);
    l->message_lines = 0;
    l->message_code = code;
    if (code < 0 || code >= kMessageCodes) return;
    const char* line = engb_message_text(code);
    if (!line) return;
    l->message_text[0] = line;
    l->message_lines = 1;
}

void engb_list_message_draw(BRecordList* l, int32_t code, uint32_t live, int32_t alpha) {
    if (alpha <= 0) return;
    const int32_t white[4] = {255, 255, 255, alpha},
                  grey[4] = {kEngbGrey[0], kEngbGrey[1], kEngbGrey[2], kEngbGrey[3] * alpha / 255};
    if (l->message_code != code) engb_list_message_compose(l, code);
    const int32_t lines = l->message_lines < 14 ? l->message_lines : 14;
    int32_t widest = 0;
    for (int32_t i = 0; i < lines; i++) {
        const int32_t w = l->message_text[i] ? measure(l->message_text[i], 0) : 0;
        widest = w > widest ? w : widest;
    }
    // The choice marks stand on a row of their own inside the box, under the lines, each with its
    // word after it.
    const bool marks = code == kMessageYesNo;
    const int32_t* icons = p1_data().list_choice_icons;
    const char* const* words = p1_data().list_choice_words;
    int32_t mark_w[2] = {0, 0}, row_w = 0;
    if (marks) {
        for (int k = 0; k < 2; k++) {
            mark_w[k] = engb_part_icon_width(icons[k], kMarkStep) + kMarkGap + (words[k] ? measure(words[k], 0) : 0);
            row_w += mark_w[k];
        }
        row_w += kMarksApart;
    }
    const int32_t w = (widest > row_w ? widest : row_w) + kMessagePad;
    const int32_t h = kMessageLine * ((lines > 0 ? lines : 1) + (marks ? 1 : 0)) + kMessageBottom;
    // Centred on the screen, unless that puts it over the side panel (and the play time that ends
    // inside the panel's right line): then right of the panel where the list's rows start, its
    // frame's line (which reaches 4 units out of the box, as the panel's) apart from the panel's.
    const int32_t x = std::max(kMessageX - w / 2, kPanelX + kPanelW + kPanelClear);
    const int32_t y = lines < 2 ? kMessageY : kMessageY - kMessageLine * (lines - 1) / 2;
    const ScaledTraceBox box("list_notice", x, y, w, h);
    g_draw->box(0, x, y, kMessageFrameDepth, w, h, white, kBoxPass);
    for (int32_t i = 0; i < lines; i++)
        if (l->message_text[i] && l->message_text[i][0])
            g_draw->text(x + kMessagePad / 2, y + kMessageLineDy + kMessageLine * i, kMessageTextDepth,
                         l->message_text[i], 0, 0, white, 0);
    if (marks) {
        const int32_t row_y = y + kMessageLineDy + kMessageLine * (lines > 0 ? lines : 1);
        int32_t mx = x + (w - row_w) / 2;
        for (int k = 0; k < 2; k++) {
            const int32_t* colour = (live >> k & 1) ? white : grey;
            g_draw->icon(icons[k], mx, row_y + kMarkDy, kMessageFrameDepth, kMarkStep, colour);
            if (words[k])
                g_draw->text(mx + engb_part_icon_width(icons[k], kMarkStep) + kMarkGap, row_y, kMessageTextDepth,
                             words[k], 0, 0, colour, 0);
            mx += mark_w[k] + kMarksApart;
        }
    }
}

const char* engb_message_text(int32_t index) {
    const P1Data& d = p1_data();
    return d.list_messages && index >= 0 && index < d.list_message_count ? d.list_messages[index] : nullptr;
}
