// The record list's drawing: rows, titles, scroll marks, the side panel and the message box.
#include <cstdio>
#include <cstring>

#include "game/app/app.h"
#include "game/app/engb_list.h"
#include "game/textures/gtex_font.h"

namespace {

// Rows with y outside -24..192 are updated but not drawn; both limits still draw. kWindowBottom
// lies four row pitches below the first row's place, and a row beyond it calls for the lower
// scroll mark.
constexpr int32_t kRowDrawTop = -24, kRowDrawBottom = 192, kWindowBottom = kListRowTop + kListRowPitch * 4;
constexpr int32_t kNumberDx = 300, kNumberDy = 6, kTitleDx = 5, kSecondDx = 180, kThirdDy = 18;
constexpr int32_t kPanelX = 16, kPanelY = 12, kPanelW = 132, kPanelH = 180, kPanelTimeX = 155, kPanelTimeY = 200;
constexpr int32_t kMessageX = 240, kMessageY = 96, kMessageLine = 20, kMessagePad = 32, kSmallestStep = -10;
constexpr EngbColour kWhite = {128, 128, 128, 128};

// The side panel's labels; the first one names the play time in mode 4.
const char* const kPanelLabels[4] = {"Records", "Last played", "Play time", "Chapter"};
const char* const kPanelLabelMode4 = "Total time";
const char* const kTimeSeparator = "\x81\x46";   // full-width colon

// Copies all size bytes, whatever follows an early zero, so the field must be readable to its full
// size and out must hold size + 1 bytes.
void terminated(char* out, const char* field, size_t size) {
    memcpy(out, field, size);
    out[size] = 0;
}

// The cast drops the fraction, so a text a part of a unit too wide still counts as fitting.
int32_t measure(const char* text, int32_t step) { return (int32_t)engb_text_measure_width(text, engb_size_percent(step), 0); }

void draw_play_time(const uint8_t* status) {
    uint32_t hours = (uint32_t)(status[12] | status[13] << 8), minutes = status[14], seconds = status[15];
    // Only the hours are tested: bytes 12 and 13 of 0xE8 0x03 make 1000, which is shown as
    // 999:59:59. Minutes and seconds are otherwise taken as stored.
    if (hours > 999) hours = 999, minutes = 59, seconds = 59;
    char h[8], m[8], s[8], text[32];
    engb_text_fullwidth_number(h, hours, 2);
    engb_text_fullwidth_number(m, minutes, 2);
    engb_text_fullwidth_number(s, seconds, 2);
    snprintf(text, sizeof text, "%s%s%s%s%s", h, kTimeSeparator, m, kTimeSeparator, s);
    engb_sprite_command(kPanelTimeX, kPanelTimeY, kTitleDepth, text, 0, 0, &kWhite, 0);
}

// Reads bytes 0, 1 and 12 to 15 of the status, so the caller must pass at least 16 bytes. Labels
// stand 44 apart, at y 20, 64, 108 and 152.
void draw_panel(const uint8_t* status) {
    engb_part_draw_rect(kPanelX, kPanelY, kPanelFrameDepth, kPanelW, kPanelH);
    for (int i = 0; i < 4; i++) {
        const char* label = i == 2 && engb_global_mode() == 4 ? kPanelLabelMode4 : kPanelLabels[i];
        engb_sprite_command(kPanelX + 8, kPanelY + 8 + 44 * i, kPanelLabelDepth, label, 0, -2, &kWhite, 0);
    }
    // The two counts sit 16 below their labels, at y 36 and 80, so a change of the label spacing
    // has to be carried over here by hand.
    engb_sprite_submit_scaled100(kPanelX + 8, kPanelY + 24, kTitleDepth, 0, status[0]);
    engb_sprite_submit_scaled100(kPanelX + 8, kPanelY + 68, kTitleDepth, 1, status[1]);
    draw_play_time(status);
}

}  // namespace

// Steps up and down differ: +1 gives 120 per cent, -1 gives 90, and -10 or less gives 0.
int32_t engb_size_percent(int32_t step) {
    const int32_t p = step >= 0 ? 100 + 20 * step : 100 + 10 * step;
    return p < 0 ? 0 : p;
}

void engb_list_draw_title(int32_t x, int32_t y, const char* title, const char* second, const EngbColour* colour) {
    // Shrinks by 10 per cent at a time until the title fits. A title 1.2 times kTitleWidth is
    // still 1.08 times at step -1 and fits at step -2 with 0.96. The lower bound ends the loop
    // even if the measured width never falls.
    int32_t step = 0;
    while (measure(title, step) > kTitleWidth && step > kSmallestStep) step--;
    // A title at full size sits 2 units lower than a shrunk one. The second text keeps its fixed
    // step of -2, whatever the title needed.
    engb_sprite_command(x + kTitleDx, step == 0 ? y + 2 : y, kTitleDepth, title, 0, step, colour, 0);
    engb_sprite_command(x + kSecondDx, y, kTitleDepth, second, 0, -2, colour, 0);
}

// With no rows nothing is drawn at all, the side panel included.
void engb_list_draw_rows(BRecordList* l, BRecordBank* b, const uint8_t* status) {
    if (l->count <= 0) return;
    int32_t top = l->rows[0].y, bottom = top;
    for (int32_t k = 0; k < l->count && k < kBankRecords; k++) {
        EngbPart* row = &l->rows[k];
        // The update comes before the visibility test because top and bottom, which decide the
        // scroll marks, must take in the rows that are scrolled out of sight too.
        engb_part_update_record(row);
        top = row->y < top ? row->y : top;
        bottom = row->y > bottom ? row->y : bottom;
        if (row->y < kRowDrawTop || row->y > kRowDrawBottom) continue;
        engb_part_draw_record(row);
        // An unused entry keeps its row part but gets no number and no texts.
        if (!engb_list_entry_used(l, b, k)) continue;
        engb_sprite_submit_scaled100(row->x + kNumberDx, row->y + kNumberDy, kTitleDepth, -1, k + 1);
        // A saved bank's texts need not end inside their fields: draw terminated copies.
        char title[sizeof b->title[0] + 1], second[sizeof b->text_b[0] + 1], third[sizeof b->text_c[0] + 1];
        terminated(title, engb_bank_title(l, b, k), sizeof b->title[0]);
        terminated(second, engb_bank_text_b(l, b, k), sizeof b->text_b[0]);
        terminated(third, engb_bank_text_c(l, b, k), sizeof b->text_c[0]);
        engb_list_draw_title(row->x, row->y, title, second, &kWhite);
        engb_part_text_box(row->x + kTitleDx, row->y + kThirdDy, kTitleDepth, third);
    }
    // Both marks are updated whenever the list is longer than the window, even in a frame that
    // draws neither. The comparisons are strict: a row exactly on a limit brings up no mark.
    if (l->count > kListVisible) {
        engb_part_update_record(&l->up_arrow);
        engb_part_update_record(&l->down_arrow);
        if (top < kListRowTop) engb_part_draw_record(&l->up_arrow);
        if (bottom > kWindowBottom) engb_part_draw_record(&l->down_arrow);
    }
    draw_panel(status);
}

// Keeps the pointer to the line, not a copy, so the message text must stay valid as long as it is
// shown. The code is stored before it is checked, so an invalid or textless one leaves zero lines
// and is not composed again every frame.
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
    // Composes only when the code changes; a new text under the same code is not picked up.
    if (l->message_code != code) engb_list_message_compose(l, code);
    const int32_t lines = l->message_lines < 14 ? l->message_lines : 14;
    int32_t widest = 0;
    for (int32_t i = 0; i < lines; i++) {
        const int32_t w = l->message_text[i] ? measure(l->message_text[i], 0) : 0;
        widest = w > widest ? w : widest;
    }
    // Each further line moves the box up by half a line, which keeps its middle at y 114: one line
    // gives y 96 and height 36, three lines give y 76 and height 76. With no lines the box still
    // has the height of one.
    const int32_t w = widest + kMessagePad, h = kMessageLine * (lines > 0 ? lines : 1) + kMessagePad / 2;
    const int32_t x = kMessageX - w / 2, y = lines < 2 ? kMessageY : kMessageY - kMessageLine * (lines - 1) / 2;
    engb_part_draw_frame(x, y, kMessageFrameDepth, w, h, 0);
    for (int32_t i = 0; i < lines; i++)
        if (l->message_text[i] && l->message_text[i][0])
            engb_sprite_command(x + kMessagePad / 2, y + 8 + kMessageLine * i, kMessageTextDepth, l->message_text[i],
                                0, 0, &kWhite, 0);
    // The two answer boxes are centred on the first and third quarter of the message's width, 4
    // below it. The last argument is 1 for the chosen one, and a true choice means the left one.
    if (code == kMessageYesNo) {
        engb_part_draw_frame(x + w / 4 - 16, y + h + 4, kMessageFrameDepth, 32, 16, choice ? 1 : 0);
        engb_part_draw_frame(x + 3 * w / 4 - 16, y + h + 4, kMessageFrameDepth, 32, 16, choice ? 0 : 1);
    }
}

// Engine B's text, sprites, parts and message table are later work.
__attribute__((weak)) float engb_text_measure_width(const char* text, int32_t size_percent, int32_t) {
    // Without a loaded font every width is 0, so titles stay at full size and a message box
    // shrinks to its padding.
    GlyphRenderer* r = app_font_renderer(app_instance(), 0);
    if (!r || !r->font || !r->font->loaded) return 0.0f;
    return gtex_text_measure(r, text) * (float)size_percent / 100.0f;
}
// Being weak, these empty bodies give way to a strong definition at link time; until one is
// linked, the calls above draw nothing.
__attribute__((weak)) void engb_sprite_command(int32_t, int32_t, int32_t, const char*, int32_t, int32_t,
                                               const EngbColour*, int32_t) {}
__attribute__((weak)) void engb_sprite_submit_scaled100(int32_t, int32_t, int32_t, int32_t, int32_t) {}
__attribute__((weak)) void engb_part_update_record(EngbPart*) {}
__attribute__((weak)) void engb_part_draw_record(EngbPart*) {}
__attribute__((weak)) void engb_part_text_box(int32_t, int32_t, int32_t, const char*) {}
__attribute__((weak)) void engb_part_draw_rect(int32_t, int32_t, int32_t, int32_t, int32_t) {}
__attribute__((weak)) void engb_part_draw_frame(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
__attribute__((weak)) int32_t engb_global_mode() { return 0; }
// Null makes the compose step leave zero lines.
__attribute__((weak)) const char* engb_message_text(int32_t) { return nullptr; }
