// The record list's drawing: rows, titles, scroll marks, the side panel and the message box.
#include <cstdio>
#include <cstring>

#include "game/engine_b/engb_list.h"
#include "game/engine_b/engine_b.h"

namespace {

constexpr int32_t kRowDrawTop = -24, kRowDrawBottom = 192, kWindowBottom = kListRowTop + kListRowPitch * 4;
constexpr int32_t kNumberDx = 300, kNumberDy = 6, kTitleDx = 5, kSecondDx = 180, kThirdDy = 18;
constexpr int32_t kPanelX = 16, kPanelY = 12, kPanelW = 132, kPanelH = 180, kPanelTimeX = 155, kPanelTimeY = 200;
constexpr int32_t kMessageX = 240, kMessageY = 96, kMessageLine = 20, kMessagePad = 32, kSmallestStep = -10;
constexpr int32_t kWhite[4] = {255, 255, 255, 255};

const EngbListDraw kEngineB = {engb_text_width_of, engb_text_draw, engb_number_draw_right, engb_part_draw_rect};
const EngbListDraw* g_draw = &kEngineB;

// The side panel's labels; the first one names the play time in mode 4.
const char* const kPanelLabels[4] = {"Records", "Last played", "Play time", "Chapter"};
const char* const kPanelLabelMode4 = "Total time";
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
    g_draw->text(kPanelTimeX, kPanelTimeY, kTitleDepth, text, 0, 0, kWhite, 0);
}

void draw_panel(const uint8_t* status) {
    g_draw->box(0, kPanelX, kPanelY, kPanelFrameDepth, kPanelW, kPanelH, kWhite, 1);
    for (int i = 0; i < 4; i++) {
        const char* label = i == 2 && engb_global_mode() == 4 ? kPanelLabelMode4 : kPanelLabels[i];
        g_draw->text(kPanelX + 8, kPanelY + 8 + 44 * i, kPanelLabelDepth, label, 0, -2, kWhite, 0);
    }
    g_draw->number(kPanelX + 8, kPanelY + 24, kTitleDepth, kWhite, status[0]);
    g_draw->number(kPanelX + 8, kPanelY + 68, kTitleDepth, kWhite, status[1]);
    draw_play_time(status);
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
        engb_part_row_draw(row, kWhite, 0);
        if (!engb_list_entry_used(l, b, k)) continue;
        g_draw->number(row->x + kNumberDx, row->y + kNumberDy, kTitleDepth, kWhite, k + 1);
        // A saved bank's texts need not end inside their fields: draw terminated copies.
        char title[sizeof b->title[0] + 1], second[sizeof b->text_b[0] + 1], third[sizeof b->text_c[0] + 1];
        terminated(title, engb_bank_title(l, b, k), sizeof b->title[0]);
        terminated(second, engb_bank_text_b(l, b, k), sizeof b->text_b[0]);
        terminated(third, engb_bank_text_c(l, b, k), sizeof b->text_c[0]);
        engb_list_draw_title(row->x, row->y, title, second, kWhite);
        engb_part_text_box(row->x + kTitleDx, row->y + kThirdDy, kTitleDepth, third);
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

void engb_list_message_draw(BRecordList* l, int32_t code, bool choice) {
    if (l->message_code != code) engb_list_message_compose(l, code);
    const int32_t lines = l->message_lines < 14 ? l->message_lines : 14;
    int32_t widest = 0;
    for (int32_t i = 0; i < lines; i++) {
        const int32_t w = l->message_text[i] ? measure(l->message_text[i], 0) : 0;
        widest = w > widest ? w : widest;
    }
    const int32_t w = widest + kMessagePad, h = kMessageLine * (lines > 0 ? lines : 1) + kMessagePad / 2;
    const int32_t x = kMessageX - w / 2, y = lines < 2 ? kMessageY : kMessageY - kMessageLine * (lines - 1) / 2;
    engb_part_draw_frame(x, y, kMessageFrameDepth, w, h, 0);
    for (int32_t i = 0; i < lines; i++)
        if (l->message_text[i] && l->message_text[i][0])
            g_draw->text(x + kMessagePad / 2, y + 8 + kMessageLine * i, kMessageTextDepth, l->message_text[i],
                                0, 0, kWhite, 0);
    if (code == kMessageYesNo) {
        engb_part_draw_frame(x + w / 4 - 16, y + h + 4, kMessageFrameDepth, 32, 16, choice ? 1 : 0);
        engb_part_draw_frame(x + 3 * w / 4 - 16, y + h + 4, kMessageFrameDepth, 32, 16, choice ? 0 : 1);
    }
}

// Engine B's parts and message table are later work.
__attribute__((weak)) void engb_part_text_box(int32_t, int32_t, int32_t, const char*) {}
__attribute__((weak)) void engb_part_draw_frame(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
__attribute__((weak)) int32_t engb_global_mode() { return 0; }
__attribute__((weak)) const char* engb_message_text(int32_t) { return nullptr; }
