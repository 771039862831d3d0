// What the game scene shows over the story while it holds the script: the key help panel, the
// backlog of past pages, the hidden text window and the chart viewer.
#include <algorithm>

#include "game/engine_b/draw.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/key_rows.h"
#include "game/engine_b/parts/message.h"
#include "game/engine_b/scenes.h"
#include "game/engine_b/script/script.h"
#include "game/util/sound_table.h"
#include "game/util/scaled_draw.h"

namespace {

BGameScene& G = engb_game_scene;
const EngbScenesData& D() { return engb_scenes_data(); }

void to(uint8_t state) {
    G.state = state;
    G.step = 0;
}
bool pressed(int32_t n) { return engb_part_game_button(n) != 0; }
// The skip to the next choice (X) is refused while a choice is up.
bool next_choice_refused() { return bscr_context_in_state9(0) != 0; }

void text(int32_t x, int32_t y, const char* t, const int32_t* colour = nullptr) {
    const uint32_t c = engb_colour_word(colour ? colour : D().game_panel_colour);
    engb_text_command_queue(x, y, 28000, t, 0, 0, 0, &c);
}

// The window slides away and the tint comes in over 15 frames.
void hide_begin() {
    G.saved_panel = engb_band_tween_value();
    bscr_band_tween_start(0, 15);
    bscr_colour_preset_a(15);
    engb_part_set_tint(D().game_tints[0], 15);
    G.counter = 0;
    G.step = 1;
}
void hide_end() {
    G.step = 3;
    G.counter = 0;
    bscr_band_tween_start(G.saved_panel, 15);
    bscr_colour_preset_b(15);
    engb_part_set_tint(D().game_tints[1], 15);
}
// A key's icon just before its word.
void hint(int32_t style, int32_t fy, int32_t tx, int32_t ty, const char* t) {
    engb_part_draw_icon_before(style, tx, fy, 25000, -1, D().game_panel_colour);
    text(tx, ty, t);
}
// The last step of both: 15 frames, then play again.
void wait_back() {
    if (G.counter > 14) to(0);
    else G.counter++;
}

}  // namespace

// A row of the key help panel: its word at x, and the key's icon at the given size just before it,
// lowered to stand with its disc's middle where the word's capitals have theirs (a full icon's disc
// stands from 2 units above the y it is drawn at to 14 under it; the capitals of a word of size
// step 0, drawn 2 units under their pen, from 3 units under its y to 16 under it).
void engb_part_game_draw_key_row(int32_t icon, int32_t x, int32_t y, int32_t size, const char* t, int32_t shift,
                                 const int32_t* colour) {
    const int32_t word_x = x + 2 * (shift & 1);
    const int32_t lower = 4 + (engb_part_icon_height(icon, 0) - engb_part_icon_height(icon, size)) / 2;
    const int32_t* c = colour ? colour : D().game_panel_colour;
    engb_part_draw_icon_before(icon, word_x, y + lower, 28000, size, c);
    text(word_x, y, t, c);
}

int32_t engb_part_game_help_keys() {
    // Back leaves auto mode as the panel found it: the panel holds it off while it shows.
    if (pressed(6)) {
        if (G.help_auto) bscr_context_set_flag35(0);
        G.state = 0;
    } else if (pressed(4)) {
        if (next_choice_refused()) gutil_se_play_05(1);
        else G.state = 11;
    } else if (pressed(5)) {
        bscr_context_set_flag35(0);
        G.state = 0;
    } else if (pressed(14)) {
        bscr_context_request_skip(0);
        G.state = 0;
    } else if (pressed(12)) {
        if (!bscr_history_open(0)) return 0;
        G.state = 2;
        bscr_colour_preset_a(0);
    } else {
        return 1;
    }
    return 0;
}

int32_t engb_part_game_state_help() {
    // The panel stands right of the page's choices (their words and the cursor's bar end by x 248),
    // so that it hides none of their words in part.
    constexpr int32_t kLeft = 252, kTop = 101, kWidth = 220, kHeight = 120, kRowStep = 23, kRows = 5;
    const ScaledTraceBox box("help_panel", kLeft, kTop, kWidth, kHeight);
    engb_part_draw_rect(0, kLeft, kTop, 25200, kWidth, kHeight, D().game_panel_colour, 1);
    // The list, icons of one size before their words, stands in the middle of the panel: its
    // capitals (drawn 2 units under their pen) from 3 units under the first row's y to 16 under
    // the last's.
    static const int32_t kIcons[kRows] = {11, 0, 3, 12, 2};
    int32_t widest = 0;
    for (int i = 0; i < kRows; i++) widest = std::max(widest, engb_part_text_width(D().game_help_rows[i], 0, 0));
    const int32_t icon_w = engb_part_icon_width(0, 0) + 2;
    const int32_t word_x = kLeft + (kWidth - icon_w - widest) / 2 + icon_w;
    const int32_t top = kTop + (kHeight - (kRows - 1) * kRowStep - 13) / 2 - 3;
    // X's row is grey where X is refused.
    const bool choice = next_choice_refused();
    for (int i = 0; i < kRows; i++)
        engb_part_game_draw_key_row(kIcons[i], word_x, top + kRowStep * i, 0, D().game_help_rows[i], 0,
                                    i == 2 && choice ? kEngbGrey : nullptr);
    engb_part_game_help_keys();
    return 0;
}

int32_t engb_part_game_state_backlog() {
    if (bscr_history_browsing(0)) {
        const EngbKeyRow& row = engb_key_rows().backlog;
        const uint32_t shown = bscr_history_has_older(0) ? ~0u : ~engb_key_row_bit(row, 12);
        engb_part_draw_key_row(row, shown, 8, 257, 28300, false);
    }
    if (bscr_context_in_state27_31(0)) {
        if (pressed(12)) bscr_history_older(0);
        else if (pressed(14)) bscr_history_newer(0);
        else if (pressed(6)) bscr_history_close(0);
        return 0;
    }
    G.state = 0;
    bscr_colour_preset_b(0);
    return 0;
}

int32_t engb_part_game_state_hide() {
    switch (G.step) {
    case 0: hide_begin(); break;
    case 1:
        if (G.counter > 14) G.step = 2;
        else G.counter++;
        break;
    case 2:
        hint(2, 237, 413, 234, D().game_hint_hide);
        if (engb_part_game_button(6) == 2) hide_end();
        break;
    case 3: wait_back(); break;
    default: break;
    }
    return 0;
}

int32_t engb_part_game_state_viewer() {
    switch (G.step) {
    case 0:
        hide_begin();
        engb_part_chart_fade(128, 15);
        break;
    case 1:
        if (G.counter > 14) {
            engb_part_chart_update_visibility();
            engb_part_chart_set_mode(1);
            G.step = 2;
        } else {
            G.counter++;
        }
        break;
    case 2:
        engb_part_chart_input();
        hint(2, 237, 413, 234, D().game_hint_hide);
        hint(10, 217, 413, 216, D().game_hint_viewer);
        engb_part_chart_draw();
        if (pressed(6)) {
            hide_end();
            engb_part_chart_fade(0, 15);
            engb_part_chart_set_mode(0);
        }
        break;
    case 3: wait_back(); break;
    default: break;
    }
    return 0;
}
