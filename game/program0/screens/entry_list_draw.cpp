// The entry list's drawing: row boxes with each row's number, title and label, the fillers, the
// side panel with its captions, status numbers and play time, the bottom bar with the selected
// entry's details, and the cursor bar. The bank's texts are copied into terminated buffers first:
// a save's text need not end inside its field.
#include <cstdio>
#include <cstring>

#include "game/program0/p0_data.h"
#include "game/program0/program0.h"
#include "game/program0/screens/entry_list.h"
#include "game/util/banks.h"
#include "game/util/mode_frame.h"
#include "game/util/scaled_draw.h"

namespace {

template <size_t N>
const char* terminated(char (&buffer)[N], const char* text) {
    memcpy(buffer, text, N - 1);
    buffer[N - 1] = 0;
    return buffer;
}

}  // namespace

void scr_list_draw(ScrEntryList* list, GameDataBank* bank, const GameSettingsBlock* settings, bool left) {
    scr_list_draw_rows(list, bank, settings);
    // The pointer stands while the list takes its keys, on the row asked about under its question
    // and its notice of a save written, and while a free row opens after the row just written (the
    // chosen row), as long as that row stands in the pointer's place; a list left with rows keeps
    // it, to fade with them.
    const bool chosen_in_place = list->selection >= 0 && list->selection < kListEntries &&
                                 list->rows[list->selection].y == 12 + kListRowPitch * list->cursor_row;
    const bool asked = list->state >= 2 && list->state <= 4;
    const bool standing = list->rows[0].settled && (list->state == 1 || asked || (left && list->row_count > 0));
    if (standing || (list->state == 6 && chosen_in_place))
        // The pointer stands in the gap between the side panel's frame (to x 139) and its row's
        // box (its frame from x 153), clear of both: its ink runs from 17.5 to 7 units left of x.
        scr_cursor_bar_draw(kListX, kListRowPitch * list->cursor_row + 8, 28000, 10, p0_data().colour_default);
}

void scr_list_draw_row_texts(int32_t x, int32_t y, const char* title, const char* label, const int32_t* colour) {
    int32_t step = 0;
    while (mode_text_width_font1(title, step) > 170 && step > -10) step--;
    if (step == 0) y += 2;
    mode_text_draw(x + 5, y, 28000, title, 0, step, colour, 0);
    mode_text_draw(x + 180, y, 28000, label, 0, -2, colour, 0);
}

void scr_list_draw_rows(ScrEntryList* list, const GameDataBank* bank, const GameSettingsBlock* settings) {
    const P0Data& d = p0_data();
    const int32_t* text_colour = d.colour_default;
    const bool confirming = list->state == 2;
    const bool scrolling = list->scroll_speed != 0;
    int32_t min_y = 12, max_y = 192;
    bool at_top = false, at_bottom = false;
    char title[kBankTitleSize + 1], label[kBankLabelSize + 1];
    const int32_t rows = list->row_count < kListEntries ? list->row_count : kListEntries;
    for (int32_t p = 0; p < rows; p++) {
        ScrRowBox* box = &list->rows[p];
        const int32_t* colour = confirming && p != list->selection ? d.list_dim_colour : d.list_row_colour;
        scr_box_update(box);
        const int32_t x = box->x, y = box->y;
        if (y < min_y) min_y = y;
        if (y > max_y) max_y = y;
        if (y == -24) at_top = true;
        if (y == 192) at_bottom = true;
        if (y < -24 || y > 192) continue;
        if (!scr_box_draw(box, colour, 0)) continue;
        if (scr_list_row_used(list, bank, p)) {
            if (!scrolling && (y < 12 || y > 156)) continue;
            mode_draw_number_right(x + 300, y + 6, 28000, colour, p + 1, 75);
            terminated(title, scr_list_row_title(list, bank, p));
            terminated(label, scr_list_row_label(list, bank, p));
            scr_list_draw_row_texts(x, y - 2, title, label, colour);
            if (p == list->selection) {
                uint16_t note[kBankNoteSize / 2];
                memcpy(note, scr_list_row_note(list, bank, p), sizeof note);
                mode_text_draw(12, 206, 28100, d.list_details_caption, 0, -2, text_colour, 0);
                mode_text_draw(108, 206, 28100, label, 0, -2, text_colour, 0);
                scr_code_text_draw(note, 23, 12, 222, 28100, 0, false);
            }
        } else if (mode_save_get_kind() == 1 || (p != list->row_count - 1 && !(list->state == 3 && p == list->selection))) {
            mode_text_draw(x + 17, y, 25300, d.list_empty_label, 0, 0, colour, 0);
        } else if (y >= 12 && y <= 156 &&
                   !(p > 0 && list->rows[p - 1].y <= y && y < list->rows[p - 1].y + kListBoxHeight)) {
            // The free row picked keeps its label while the save is written into it (the list has
            // counted the next free row already). A free row just added slides down from under the
            // row before it: its label waits until it has come out from under that row's box, so
            // as not to lie across that row.
            mode_text_draw(x + 17, y, 25300, d.list_free_label, 0, 0, colour, 0);
        }
    }
    if (list->row_count > 5) {
        const int32_t* colour = confirming ? d.list_dim_colour : d.list_row_colour;
        scr_box_update(&list->fillers[0]);
        scr_box_update(&list->fillers[1]);
        if (min_y > 11) scr_box_draw(&list->fillers[0], colour, -100);
        if (max_y <= 192) scr_box_draw(&list->fillers[1], colour, -100);
        if (!scrolling) {
            if (!at_top) scr_box_draw(&list->fillers[0], colour, -100);
            if (!at_bottom) scr_box_draw(&list->fillers[1], colour, -100);
        }
    }
    // The side panel of the list's counts: its box in the glyph trace.
    const ScaledTraceBox side("list_side_panel", 12.0f, 16.0f, 122.0f, 162.0f);
    mode_draw_rect(0, 12, 16, 25200, 122, 162, text_colour, 1);
    static const int32_t kCaptionY[4] = {16, 60, 98, 136};
    for (int k = 0; k < 4; k++) mode_text_draw(14, kCaptionY[k], 25300, d.list_captions[k], 0, 0, text_colour, 0);
    // The two counters stand on their captions' lines (a line below, they would stand nearer the
    // next caption than their own).
    const int32_t count_y[2] = {kCaptionY[1], kCaptionY[2]};
    const uint8_t* s = (const uint8_t*)settings;
    if (scr_list_row_used(list, bank, 0) && s) {
        // Each figure in the digits of its per-cent sign's row of the atlas, at the sign's size:
        // one face, the last digit's cell (a unit short of its advance) ending where the sign's
        // starts.
        for (const int32_t y : count_y) mode_draw_atlas_cell32x24(89, y, 25300, 2, text_colour, 50);
        mode_draw_number(90, count_y[0], 25300, 2, text_colour, 50, s[181]);
        mode_draw_number(90, count_y[1], 25300, 2, text_colour, 50, s[182]);
        int32_t h = settings->hours, m = settings->minutes, sec = settings->seconds;
        if (h > 999) h = 999, m = 59, sec = 59;
        char hh[64], mm[64], ss[64], time[45] = {};
        scr_format_wide_number(hh, h, 2);
        scr_format_wide_number(mm, m, 2);
        scr_format_wide_number(ss, sec, 2);
        const char* sep = d.list_time_separator;
        const char* parts[5] = {hh, sep, mm, sep, ss};
        for (const char* part : parts) strncat(time, part, sizeof time - 1 - strlen(time));
        mode_text_draw(37, 155, 28000, time, 0, -1, text_colour, 0);
    } else {
        // The placeholder's per-cent sign in the placeholder's own font, after its dashes.
        char counter[64];
        snprintf(counter, sizeof counter, "%s%% ", d.list_placeholders[0]);
        for (const int32_t y : count_y) mode_text_draw(59, y, 28000, counter, 0, -1, text_colour, 0);
        mode_text_draw(37, 155, 28000, d.list_placeholders[1], 0, -1, text_colour, 0);
    }
    mode_draw_rect(0, 6, 206, 28050, scr_virtual_width - 12, 46, text_colour, 1);
}
