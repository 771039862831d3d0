// The collection screen's grid (state 1) and item view (state 2): their opening, input and closing
// steps and their drawing.
#include <cstring>

#include "game/engine_b/collection.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/key_rows.h"
#include "game/engine_b/script/script.h"
#include "game/foundation/handles.h"
#include "game/pad/gutil_pad.h"
#include "game/util/sound_table.h"

namespace {

// Runs the grid and the item view on the shared record, each through an opening, an input and a
// closing phase with fades between them. The handlers use step to tell starting a fade from
// waiting for it, and one counter serves them all. The grid caches flags, positions and the
// percent when it opens and draws from that cache. Choosing a cell opens and decodes the item,
// which the view then scrolls and draws; closing the view leads back to the grid's opening.
BCollection& C = engb_collection;

constexpr int32_t kFade = 30, kWindow = 150, kRowHeight = 25;

bool key(int32_t button) { return gutil_pad_button_state(button) != 0; }

// The fade counter: true once it has reached the fade's length.
bool faded() {
    // Thirty calls count up and the next one returns true. The counter then stays at 30, so a new
    // wait has to begin with fade.
    if (C.counter < kFade) {
        C.counter++;
        return false;
    }
    return true;
}

void fade(int32_t alpha) {
    C.counter = 0;
    bscr_set_draw_colour(0, 0, 0, alpha, kFade);
}

void bar(int32_t x, int32_t y, int32_t z, int32_t size, int32_t offset, const int32_t* colours, int32_t left) {
    // The offset lowers the bar's top and shortens it by as much, so at size 100 every bar ends at
    // y + 23: offset 6 starts at y + 6 and is 17 high.
    engb_sprite_draw(&C.bar_texture, colours, x, y + offset, z, size * 10 / 100, size * (23 - offset) / 100, left, 148,
                     left + 10, 174, 0, 1);
}

// The cursor's frame round the bar of the cell whose corner lies 7 units left of and 5 above
// (x, y): as wide as the bar (size * 10 / 100), 4 units taller at either end (size * 31 / 100), cut
// from UI texture 0. Its lines stand above and below the bar, so that the item it frames shows
// and the neighbouring cells' bars stay clear of it.
void frame_b(int32_t x, int32_t y, int32_t z, int32_t size, const int32_t* colour) {
    const int32_t* s = engb_collection_data().cursor_frame;
    const int32_t w = size * 10 / 100, h = size * 31 / 100, left = x - 7, top = y - 5 - size * 4 / 100;
    int32_t block[16];
    for (int k = 0; k < 16; k++) block[k] = colour[k % 4];
    RefHandle copy;
    handle_copy(&copy, &engb_ui_textures[0]);
    engb_sprite_draw(&copy, block, left, top, z, w, h, s[0], s[1], s[2], s[3], 0, 2);
    handle_release(&copy);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The grid

void engb_part_collection_cell_pos(int32_t column, int32_t row, int32_t* x, int32_t* y) {
    *x = 25;
    *y = 43;
    // Each ten columns are followed by a 10-unit gap: column 9 lies at 115, column 10 at 135 and
    // column 39 at 445. A column or row off the grid keeps the first one's value.
    if (column >= 0 && column < kCollectionColumns) *x = 25 + 10 * column + 10 * (column / 10);
    if (row >= 0 && row < kCollectionRows) *y = 43 + 37 * row;
}

void engb_part_collection_build_grid() {
    for (int32_t row = 0; row < kCollectionRows; row++)
        for (int32_t column = 0; column < kCollectionColumns; column++) {
            const int32_t i = engb_part_collection_cell_index(column, row);
            BCollectionCell& c = C.cells[i];
            c.unlocked = (uint8_t)engb_part_collection_unlocked(i);
            int32_t x = 0, y = 0;
            c.seen = 0;
            if (c.unlocked) {
                engb_part_collection_cell_pos(column, row, &x, &y);
                c.seen = (uint8_t)engb_part_collection_seen(i);
            }
            c.x = (int16_t)x, c.y = (int16_t)y;
        }
    C.percent = engb_part_collection_percent();
}

void engb_part_collection_grid_open() {
    if (C.step == 0) {
        C.step = 1;
        fade(0);
        engb_part_widget_set_colour(5, engb_collection_data().widget_grid, 0);
        // Rebuilding on the first step fills the cells before this opening draws them, and lets an
        // item that was just viewed come back marked as seen.
        engb_part_collection_build_grid();
    } else if (faded()) {
        C.sub_state = 1;
        C.step = 0;
    }
}

void engb_part_collection_grid_input() {
    if (C.step == 1) {
        if (!faded()) return;
        // The item was opened when the key was pressed; with the fade over, the picture load takes
        // its turn. C.cells keeps the old seen mark until the grid opens again.
        C.state = 4;
        C.sub_state = C.step = 0;
        engb_part_collection_set_seen(C.selected, 1);
        return;
    }
    const int16_t column = C.column, row = C.row;
    if (key(15)) C.column--;
    if (key(13)) C.column++;
    if (key(12)) C.row--;
    if (key(14)) C.row++;
    // The cursor wraps within its own row or column: left from column 0 leads to 39. Opposite keys
    // held together cancel out and make no sound.
    if (C.column < 0) C.column = kCollectionColumns - 1;
    if (C.column >= kCollectionColumns) C.column = 0;
    if (C.row < 0) C.row = kCollectionRows - 1;
    if (C.row >= kCollectionRows) C.row = 0;
    if (C.column != column || C.row != row) gutil_se_play_30(0);
    if (key(5)) {
        const int32_t i = engb_part_collection_cell_index(C.column, C.row);
        if (!C.cells[i].unlocked) {
            gutil_se_play_05(0);
            return;
        }
        C.scroll = C.speed = 0;
        memset(C.history, 0, sizeof C.history);
        // decode_rows reads the item and text pointers that open_item sets, so the order matters.
        // Scroll, speed and history are cleared first so that the item starts at its top and at
        // rest.
        engb_part_collection_open_item(i);
        engb_part_collection_decode_rows();
        C.step = 1;
        fade(255);
        gutil_snd_se_play(0, 10, 128, 128, 22050);
        C.selected = i;
    } else if (key(6)) {
        C.sub_state = 2;
        C.step = 0;
        gutil_se_play_04(0);
    }
}

void engb_part_collection_grid_close() {
    if (C.step == 0) {
        C.step = 1;
        fade(255);
        gutil_snd_bgm_set_volume(0, 0, 0, kFade);
    } else if (faded()) {
        engb_part_widget_set_colour(5, engb_collection_data().widget_grid, 0);
        engb_texture_let_go(&C.picture);
        // Pairs with the save in state_start, as the flag below does with the one cleared there.
        // The state itself is left standing; engb_part_collection_enter sets it back to 0.
        engb_part_widgets_restore();
        engb_part_set_flag_c(1);
        engb_screen = C.return_screen;
    }
}

void engb_part_collection_draw_cell_a(int32_t x, int32_t y, int32_t z, int32_t, int32_t size, int32_t offset,
                                      const int32_t* colours) {
    bar(x, y, z, size, offset, colours, 81);
}

void engb_part_collection_draw_cell_b(int32_t x, int32_t y, int32_t z, int32_t, int32_t size, int32_t offset,
                                      const int32_t* colours) {
    bar(x, y, z, size, offset, colours, 97);
}

void engb_part_collection_grid_draw() {
    const EngbCollectionData& d = engb_collection_data();
    engb_sprite_draw(&C.grid_texture, d.sprite_colours, 0, 0, 20100, 480, 272, 0, 0, 480, 272, 0, 1);
    for (int32_t i = 0; i < kCollectionItems; i++) {
        const BCollectionCell& c = C.cells[i];
        if (!c.unlocked) continue;
        // The data table picks the draw: with the embedded {0, 1} an unseen cell uses draw_cell_a
        // and a seen one draw_cell_b, which differ only in the strip of texture they cut.
        const bool b = d.cell_draw[c.seen ? 1 : 0] != 0;
        (b ? engb_part_collection_draw_cell_b : engb_part_collection_draw_cell_a)(c.x, c.y, 25000, 0, 100,
                                                                                d.bar_offsets[i], d.sprite_colours);
    }
    engb_number_draw_scaled(440, 10, 25000, 0, d.colour_c, 100, C.percent);
    engb_draw_frame_c(440, 10, 25000, 0, d.colour_c, 100);
    int32_t x, y;
    engb_part_collection_cell_pos(C.column, C.row, &x, &y);
    frame_b(x + 7, y + 5, 25000, 100, d.colour_c);
    engb_part_collection_draw_info();
    // The input handler runs before this draw in the same step and may have just moved on to the
    // picture load, where the grid's keys no longer act.
    if (C.state != 1 || C.sub_state > 2) return;
    // The grid's keys, fading in and out with it (they act while it stands): confirm opens the
    // cell under the cursor when it is unlocked.
    const EngbKeyRow& row = engb_key_rows().collection;
    const int32_t i = engb_part_collection_cell_index(C.column, C.row);
    const bool unlocked = i >= 0 && i < kCollectionItems && C.cells[i].unlocked;
    engb_part_draw_key_row(row, unlocked ? ~0u : ~engb_key_row_bit(row, 5), 472, 254, 28300, true);
}

void engb_part_collection_draw_digit(int32_t* pen_x, int32_t y, int32_t digit, int32_t style) {
    if (digit < 0 || digit > 9) return;
    const EngbCollectionData& d = engb_collection_data();
    const char* t = d.digits[digit];
    engb_text_draw(*pen_x, y, 28000, t, style, -2, d.colour_c, 0);
    *pen_x += bscr_text_measure(t, -2);
}

void engb_part_collection_draw_info() {
    const EngbCollectionData& d = engb_collection_data();
    const int32_t i = engb_part_collection_cell_index(C.column, C.row), n = i + 1;
    const bool unlocked = i >= 0 && i < kCollectionItems && C.cells[i].unlocked;
    const int32_t style = unlocked ? 0 : 8;
    engb_text_draw(31, 220, 28000, d.labels[0], style, -2, d.colour_c, 0);
    engb_text_draw(61, 220, 28000, d.labels[1], style, -2, d.colour_c, 0);
    int32_t pen = 91;
    // Numbers count from 1 and are drawn with three digits: index 41 is number 42 and gives 0, 4,
    // 2.
    engb_part_collection_draw_digit(&pen, 220, n / 100, style);
    engb_part_collection_draw_digit(&pen, 220, n % 100 / 10, style);
    engb_part_collection_draw_digit(&pen, 220, n % 10, style);
    const uint8_t* item = unlocked ? engb_part_collection_item_data(i) : nullptr;
    if (!item) {
        engb_text_draw(135, 220, 28000, d.placeholder_title, style, -2, d.colour_c, 0);
        engb_text_draw(31, 248, 28000, d.placeholder_name, style, 1, d.colour_c, 0);
        return;
    }
    char buffer[256];
    engb_part_extras_entry_name(engb_collection_item_group(item), buffer);
    engb_text_draw(135, 220, 28000, buffer, style, -2, d.colour_c, 0);
    bscr_copy_inverted((const char*)item + 8, buffer, sizeof buffer);
    engb_text_draw(31, 248, 28000, buffer, style, 0, d.colour_c, 0);
}

// ---------------------------------------------------------------------------------------------
// The item view

void engb_part_collection_view_open() {
    if (C.step == 0) {
        // Step stays 0 until widget 5 is free, so the recolouring and the fade are tried again on
        // the next call.
        if (!engb_part_widget_is_free(5)) return;
        engb_part_widget_set_colour(5, engb_collection_data().widget_view, 0);
        C.step = 1;
        fade(0);
    } else if (faded()) {
        C.sub_state = 1;
        C.step = 0;
    }
}

// The page keys are 3 (down a row) and 2 (up a row), the pair the other list screens page with.
void engb_part_collection_view_input() {
    const int32_t up = gutil_pad_button_state(12), down = gutil_pad_button_state(14);
    if (up) C.speed--;
    if (down) C.speed++;
    // Speed is kept while either key was down in this call or the five before it, and then loses 1
    // per call. From 8, the first five calls after the release still move 8 each and the next ones
    // 7, 6 and so on down to 1: 40 + 28 = 68 units.
    bool quiet = !up && !down;
    for (int16_t h : C.history) quiet = quiet && h == 0;
    if (quiet && C.speed > 0) C.speed--;
    else if (quiet && C.speed < 0) C.speed++;
    // The ranges overlap, so memmove is needed; the oldest of the five entries drops out. It
    // follows the test above, which must see earlier calls only.
    memmove(C.history + 1, C.history, 4 * sizeof C.history[0]);
    C.history[0] = (int16_t)(up + down);
    if (C.speed < -8) C.speed = -8;
    if (C.speed > 8) C.speed = 8;
    // Worked out in 32 bits and clamped to 0..scroll_limit before it is narrowed to the 16-bit
    // field. A page key adds one row on top of the speed.
    int32_t scroll = C.scroll + C.speed;
    if (key(3)) scroll += kRowHeight;
    if (key(2)) scroll -= kRowHeight;
    if (scroll < 0) scroll = 0;
    if (scroll > C.scroll_limit) scroll = C.scroll_limit;
    C.scroll = (int16_t)scroll;
    if (key(6)) {
        gutil_se_play_04(0);
        C.sub_state = 2;
        C.step = 0;
    }
}

void engb_part_collection_view_close() {
    if (C.step == 0) {
        C.step = 1;
        fade(255);
    } else if (faded()) {
        // State 1 and not 0, so state_start does not restart the music or save the widgets again.
        // Column and row are unchanged, and the cursor returns to the opened cell.
        C.state = 1;
        C.sub_state = C.step = 0;
    }
}

int32_t engb_part_collection_row_alpha(int32_t y) {
    if (y < 128) return (255 * y - 26265) / 25;
    if (y < 204) return 255;
    return (228 - y) * 255 / 25;
}

void engb_part_collection_view_draw() {
    const EngbCollectionData& d = engb_collection_data();
    const int32_t rows = C.item ? engb_collection_item_rows(C.item) : 0;
    for (int32_t a = 0; a < rows && a < kCollectionTextRows; a++) {
        const int32_t top = kRowHeight * a;
        // A row cut by the window's edge is left out: at scroll 10, row 0 is skipped and rows 1 to
        // 5 appear, the first at y 118. The y values drawn thus stay within 103..227, where
        // row_alpha gives 0..255.
        if (top < C.scroll || top + kRowHeight >= C.scroll + kWindow) continue;
        const int32_t y = top - C.scroll + 103;
        const int32_t colour[4] = {d.text_colour[0], d.text_colour[1], d.text_colour[2],
                                   engb_part_collection_row_alpha(y)};
        engb_part_collection_draw_row(12, y, 28000, C.rows[a], 0, 0, colour);
    }
    const int32_t overlays = C.overlays ? engb_collection_item_overlays(C.item) : 0;
    for (int32_t k = 0; k < overlays; k++) {
        const uint8_t* o = C.overlays + kCollectionOverlay * k;
        engb_sprite_draw(&C.picture, d.sprite_colours, engb_collection_i16(o), engb_collection_i16(o + 2),
                         25000 + engb_collection_i16(o + 4), 480, 96, 0, 0, 480, 96, 0, 1);
    }
    if (C.state == 2 && C.sub_state <= 2) {
        // Up and page up while the text is scrolled down, down and page down while text lies below,
        // each grey at its place while it does nothing (all while the view fades in, before they
        // act, and while it fades out, after they act no more); a text that does not scroll shows
        // back alone.
        const EngbKeyRow& row = engb_key_rows().item;
        const uint32_t scrolls = C.scroll_limit > 0 ? ~0u : engb_key_row_bit(row, 6);
        uint32_t lit = engb_key_row_bit(row, 6);
        if (C.scroll > 0) lit |= engb_key_row_bit(row, 12) | engb_key_row_bit(row, 2);
        if (C.scroll < C.scroll_limit) lit |= engb_key_row_bit(row, 14) | engb_key_row_bit(row, 3);
        engb_part_draw_key_row_lit(row, scrolls, C.sub_state == 1 ? lit : 0u, 12, 236, 28300, false,
                                   engb_key_rows().colour);
    }
    // Six rows fill the 150-unit window, so the marks and the scrollbar appear from seven rows on.
    if (rows < 7) return;
    if (C.scroll > 0) engb_part_draw_handle_sprite_b(240, 100, 28100, 100, d.colour_c);
    if (C.scroll + kWindow < kRowHeight * rows) engb_part_draw_handle_sprite_c(240, 257, 28100, 100, d.colour_c);
    engb_scrollbar_draw(450, 117, 28100, 140, 1, C.scroll, kRowHeight * rows - kWindow);
}

void engb_part_collection_draw_row(int32_t x, int32_t y, int32_t z, const char* text, int32_t style, int32_t layer,
                                   const int32_t* colour) {
    int32_t pen = 0;
    for (const uint8_t* p = (const uint8_t*)text; p[0]; p += 2) {
        // Text goes in two-byte units. The pair 0x87 0x6C stands for name 0 and 0x87 0x6D for name
        // 1; the name is measured in the layer it is drawn in, so the pen moves by its width.
        if (p[0] == 0x87 && (p[1] == 0x6C || p[1] == 0x6D)) {
            char name[33] = {};
            engb_get_name(p[1] - 0x6C, name);
            engb_text_draw(x + pen, y, z, name, style, layer, colour, 0);
            pen += bscr_text_measure(name, layer);
        } else {
            const auto c = (uint16_t)(p[0] | p[1] << 8);
            // The net advance is the cell width less both bearings: from pen 0, a left bearing of
            // 2, a right one of 3 and a width of 16 draw at -2 and leave the pen at 11.
            pen -= engb_part_char_left_bearing(c, layer, 1);
            // The pen has taken the character's bearing: its cell is drawn where the pen stands.
            engb_char_draw(x + pen, y, z, c, style, layer, colour, 1);
            pen += engb_part_char_cell_width(c, layer, 1) - engb_part_char_right_bearing(c, layer, 1);
        }
        // A zero second byte ends the text after this unit; stepping on by two would jump over the
        // terminator and read beyond it.
        if (!p[1]) break;
    }
}
