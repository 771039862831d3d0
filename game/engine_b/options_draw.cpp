// The options screen's drawing: the main list with its level bars, toggle marker and level number,
// the quit notice, the display-offset dialog with its readout and hints, and the button values.
#include <cstring>

#include "game/engine_b/banks.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/key_rows.h"
#include "game/engine_b/options.h"
#include "game/engine_b/script/script.h"
#include "game/util/sound_table.h"
#include "game/util/scaled_draw.h"

namespace {

const BOptionsScreen& O = engb_options;

constexpr int32_t kKeyRowX = 472, kKeyRowY = 248, kKeyRowZ = 28300;
// A word's letters, drawn 2 units under their pen, at size step -3 stand round 16 units under the
// y it is drawn at (at step 0, 10); an icon is drawn at the y that sets its middle there.
constexpr int32_t kButtonLetters = 16, kNoticeLetters = 10;
// The story's command slots on the stick (up, right, down, left), and the stick icon's gap before
// the direction's.
constexpr int32_t kFirstStickSlot = 2, kStickGap = 2;
// The quit notice's lines stand in a field from x 90, 310 wide, 10 in from its sides; its keys on
// the line under them, each icon with its word after it, the first from the margin, the last word
// ending as far from the right. Its box, round the field's middle, covers the list's toggle and
// level rows whole: its top and foot lie in the gaps over and under them (from the bars' foot at
// 113 to the toggle row's letters at 131, from the level row's at 185 to the buttons row's at 204),
// its sides out past every row's words and the list's cursor.
constexpr int32_t kFieldX = 90, kFieldW = 310, kNoticeMargin = 10, kNoticeDown = 10;
constexpr int32_t kNoticeX = 35, kNoticeY = 120, kNoticeW = 420, kNoticeH = 70;
constexpr int32_t kNoticeKeysY = 161 + kNoticeDown, kNoticeWordGap = 4;
int32_t icon_y_on(int32_t letters_middle, int32_t style, int32_t step) {
    return letters_middle + engb_part_icon_raise(style) - engb_part_icon_height(style, step) / 2;
}

// A colour record at `shown` of its light.
const int32_t* at_light(const int32_t* colour, int32_t shown, int32_t of) {
    static int32_t c[4];
    c[0] = colour[0], c[1] = colour[1], c[2] = colour[2], c[3] = colour[3] * shown / of;
    return c;
}

// The list's keys as its input step reads them, each at its place in the row and grey while it
// does nothing: left and right on the value rows, each while it changes the value, confirm on the
// buttons row, the defaults while a value differs from them. Under the quit notice they go faint
// as it comes (they do nothing there).
void list_keys() {
    const EngbKeyRow& row = engb_key_rows().options;
    const uint32_t flags = engb_settings->options;
    const int32_t levels[4][2] = {{gutil_snd_bgm_setting(), 10}, {gutil_snd_se_setting(), 10},
                                  {engb_option_toggle(flags) ? 1 : 0, 1}, {engb_option_level(flags), 3}};
    uint32_t shown = engb_key_row_bit(row, 12) | engb_key_row_bit(row, 14) | engb_key_row_bit(row, 11) |
                     engb_key_row_bit(row, 6);
    if (O.cursor >= 0 && O.cursor <= 3) {
        // The two-state option turns either way; a level moves while it is inside its range.
        const int32_t v = levels[O.cursor][0], top = levels[O.cursor][1];
        if (O.cursor == 2 || v > 0) shown |= engb_key_row_bit(row, 15);
        if (O.cursor == 2 || v < top) shown |= engb_key_row_bit(row, 13);
    }
    if (O.cursor == 4) shown |= engb_key_row_bit(row, 5);
    if (levels[0][0] != 10 || levels[1][0] != 10 || levels[2][0] != 0 || levels[3][0] != 0)
        shown |= engb_key_row_bit(row, 4);
    // Under the quit notice every key alike (none acts there) stands faint from its first frame:
    // grey at half its light, the row standing (not fading) under the notice as it comes.
    const bool notice = O.sub_state == 3 || (O.sub_state == 2 && O.target == kEngbScreenSave) ? O.notice_shown > 0 : false;
    const int32_t* k = engb_key_rows().colour;
    const int32_t taken[4] = {kEngbGrey[0] / 2, kEngbGrey[1] / 2, kEngbGrey[2] / 2, k[3]};
    engb_part_draw_key_row_lit(row, ~0u, notice ? ~0u : shown, kKeyRowX, kKeyRowY, kKeyRowZ, true, notice ? taken : k);
}

}  // namespace

void engb_part_options_draw() {
    const EngbOptionsData& d = engb_options_data();
    auto row_colour = [&](int32_t r) { return r == O.cursor ? d.colour_b : d.colour_a; };
    const int32_t c = O.cursor >= 0 && O.cursor < 5 ? O.cursor : 0;
    bscr_draw_handle_sprite_a(d.cursor_pos[c][0], d.cursor_pos[c][1], 28001, 100, d.colour_a);
    engb_part_options_draw_bar(273, 75, gutil_snd_bgm_setting());
    engb_part_options_draw_bar(273, 96, gutil_snd_se_setting());
    const uint32_t flags = engb_settings->options;
    const int32_t b = engb_option_toggle(flags) ? 1 : 0;
    // Its keys, and the quit notice, fade in and out with it (they act while it stands).
    const bool quitting = O.sub_state == 2 && O.target == kEngbScreenSave;
    // The toggle's bracket pair goes with its item as the quit notice comes over it.
    if (O.sub_state != 3 && !quitting) engb_draw_frame_d(d.toggle_pos[b][0], d.toggle_pos[b][1], 28001, 25, 30, row_colour(2));
    // Its letters stand 16 units under their pen: on the baseline of the row's words, 185.
    engb_part_draw_number_text(344, 169, 28000, 0, 0, row_colour(3), engb_option_level(flags) + 1);
    if (O.state == 0 && O.sub_state <= 3 && (O.sub_state != 0 || O.step == 2)) list_keys();
    // (The frame the notice is answered on, its own step has drawn it.)
    if (O.state == 0 && quitting && O.step == 2) engb_part_options_quit_draw();
}

void engb_part_options_draw_bar(int32_t x, int32_t y, int32_t level) {
    RefHandle ui;
    engb_ui_texture_get(&ui);
    int32_t colours[16];
    for (int k = 0; k < 16; k++) colours[k] = engb_options_data().colour_a[k % 4];
    engb_sprite_draw_ex(&ui, colours, x, y, 28000, level * 169 / 10, 17, 0, 208, level * 168 / 10, 224, 0, 1, true);
    handle_release(&ui);
}

void engb_part_draw_number_text(int32_t right_x, int32_t y, int32_t z, int32_t size_step, int32_t style,
                                const int32_t* colour, int32_t n) {
    if ((uint32_t)n > 32) return;
    char buffer[64] = {};
    strncpy(buffer, engb_options_data().numbers[n], sizeof buffer - 2);
    const int32_t w = bscr_text_measure(buffer, size_step);
    engb_text_draw(right_x - w, y, z, buffer, style, size_step, colour, 0);
}

void engb_part_offset_draw_readout(int32_t x, int32_t y, int32_t z, int32_t size_step, int32_t style,
                                   const int32_t* colour, int32_t vx, int32_t vy) {
    const EngbOptionsData& d = engb_options_data();
    const int32_t values[2] = {vx, vy};
    for (int32_t line = 0; line < 2; line++) {
        const int32_t ly = y + 32 * line;
        int32_t v = values[line];
        engb_text_draw(x, ly, z, d.offset_labels[line], style, size_step, colour, 0);
        if (v < 0) {
            engb_text_draw(x + 150, ly, z, d.minus_sign, style, size_step, colour, 0);
            v = -v;
        } else if (v == 0) {
            engb_text_draw(x + 150, ly, z, d.zero_sign, style, size_step, colour, 0);
        }
        engb_part_draw_number_text(x + 210, ly, z, size_step, style, colour, v);
    }
}

void engb_part_offset_draw() {
    const EngbOptionsData& d = engb_options_data();
    const int32_t* a = d.colour_a;
    engb_text_draw(35, 35, 28000, d.offset_title, 0, 0, a, 0);
    engb_part_offset_draw_readout(400, 70, 28000, 0, 0, a, O.edit_offset_x, O.edit_offset_y);
    engb_text_draw(180, 300, 28000, d.offset_help[0], 0, -2, a, 0);
    engb_text_draw(180, 330, 28000, d.offset_help[1], 0, -2, a, 0);
    static const int32_t kHints[3][3] = {{0, 140, 175}, {2, 260, 295}, {3, 410, 445}};
    for (int32_t k = 0; k < 3; k++) {
        engb_part_draw_icon(kHints[k][0], kHints[k][1], 380, 28000, -2, a);
        engb_text_draw(kHints[k][2], 370, 28000, d.offset_hints[k], 0, -2, a, 0);
    }
}

void engb_part_buttons_draw() {
    const EngbOptionsData& d = engb_options_data();
    // Each value beside the icon of the button that changes it here and runs its command in the
    // story.
    bool defaults = true;
    for (int32_t i = 0; i < 8; i++) {
        const uint8_t v = engb_settings->keys[i];
        defaults = defaults && v == d.button_defaults[i];
        const int32_t style = engb_key_icon_style(d.button_keys[i]);
        // On the line of the value beside it.
        const int32_t text_y = d.button_pos[i][1] + 130;
        const int32_t icon_x = d.button_pos[i][0] + 222;
        if (style >= 0)
            engb_part_draw_icon(style, icon_x, icon_y_on(text_y + kButtonLetters, style, -2), 28000, -2, d.colour_a);
        // The story runs slots 2..5 on the stick's tilts (its command ring), which change them here
        // as the pad's directions do: the stick's icon stands before the direction's.
        const int32_t stick = engb_key_icon_style(kEngbButtonLeftStick);
        if (style >= 0 && stick >= 0 && i >= kFirstStickSlot && i < kFirstStickSlot + 4) {
            // Its cell holds the disc at its right end (a wider cell after clear units).
            const int32_t w = engb_part_icon_width(stick, -2);
            engb_part_draw_icon(stick, icon_x - kStickGap - w, icon_y_on(text_y + kButtonLetters, stick, -2), 28000,
                                -2, d.colour_a);
        }
        if (v >= kEngbCommands) continue;
        engb_text_draw(d.button_pos[i][0] + 240, d.button_pos[i][1] + 130, 28000, d.button_texts[v], 0, -3, d.colour_a,
                       0);
    }
    if (O.state != 3 || !(O.sub_state == 1 || O.sub_state == 2 || (O.sub_state == 0 && O.step == 2))) return;
    const EngbKeyRow& row = engb_key_rows().buttons;
    engb_part_draw_key_row_lit(row, ~0u, defaults ? ~engb_key_row_bit(row, 4) : ~0u, kKeyRowX, kKeyRowY, kKeyRowZ,
                               true, engb_key_rows().colour);
}

void engb_part_options_quit_draw() {
    const EngbOptionsData& d = engb_options_data();
    // Its box opens in its first half, and its lines and keys fade in on it in the second: first a
    // slit in the gap between the toggle row and the level row (from 142 to 174), then over both
    // rows 8 units short of its height, growing to the whole (its top and foot in the gaps round
    // them all the while).
    constexpr int32_t half = kEngbNoticeEase / 2, kSlit = 10, kShort = 8;
    const int32_t shown = O.notice_shown, grown = shown < 1 ? 1 : shown < half ? shown : half;
    const int32_t lit = shown > half ? shown - half : 0;
    const int32_t h = grown == 1 ? kSlit : kNoticeH - kShort * (half - grown) / (half - 2);
    const int32_t y = kNoticeY + (kNoticeH - h) / 2;
    const ScaledTraceBox box("notice", kNoticeX, y, kNoticeW, h);
    engb_part_draw_rect(0, kNoticeX, y, 29000, kNoticeW, h, d.colour_d, 0);
    if (lit == 0) return;
    const int32_t* colour = at_light(d.colour_d, lit, half);
    const int32_t c[4] = {colour[0], colour[1], colour[2], colour[3]};
    engb_text_draw(kFieldX + kNoticeMargin, 113 + kNoticeDown, 29000, d.quit_lines[0], 0, 0, c, 0);
    engb_text_draw(kFieldX + kNoticeMargin, 135 + kNoticeDown, 29000, d.quit_lines[1], 0, 0, c, 0);
    // Either key does the same: cancel's icon and confirm's, each with the word that says so.
    const int32_t styles[2] = {engb_key_icon_style(6), 0};
    const char* word = d.quit_keys_word;
    const int32_t word_w = word ? engb_part_text_width(word, 0, 0) + kNoticeWordGap : 0;
    const int32_t pens[2] = {kFieldX + kNoticeMargin,
                             kFieldX + kFieldW - kNoticeMargin - word_w - engb_part_icon_width(styles[1], 0)};
    for (int32_t k = 0; k < 2; k++) {
        engb_part_draw_icon(styles[k], pens[k], kNoticeKeysY, 29000, 0, c);
        if (!word) continue;
        const int32_t middle =
            kNoticeKeysY - engb_part_icon_raise(styles[k]) + engb_part_icon_height(styles[k], 0) / 2;
        engb_text_draw(pens[k] + engb_part_icon_width(styles[k], 0) + kNoticeWordGap, middle - kNoticeLetters, 29000,
                       word, 0, 0, c, 0);
    }
}
