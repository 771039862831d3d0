// The board's drawing: the camera step, the tiled background and the overlay, the mini-map with
// the bars and the record marks, the placed pictures and the slot labels. It also records which
// slots and pictures are on screen for the next frame's hit tests.
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "game/engine_b/board.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/parts/message.h"
#include "game/engine_b/text.h"
#include "game/util/scaled_draw.h"

namespace {

BBoardScreen& S = engb_board_screen;
BBoardMap& M = engb_board_map;
BBoardDerived& L = engb_board_lists;

void queue_text(int32_t x, int32_t y, int32_t z, const char* text, int32_t percent) {
    const BTextHeader h = {x, y, z, 0xFFFFFFFFu, engb_control((uint32_t)percent, 0, 0, 0, 1)};
    engb_text_queue_push(text, &h);
}

// The key bars' rows.
constexpr int32_t kTopBar = 5, kBottomBar = 247, kBarHeight = 21;

// Cuts a picture laid from row y, h rows (h < 0: upside down), to the rows between the key bars,
// and its source's rows st to sb with it; false when nothing of it is left.
bool cut_to_field(int32_t* y, int32_t* h, int32_t st, int32_t sb, int32_t* top, int32_t* bottom) {
    *top = st, *bottom = sb;
    if (*h == 0 || sb <= st) return true;
    const int32_t lo = std::max(std::min(*y, *y + *h), kTopBar + kBarHeight);
    const int32_t hi = std::min(std::max(*y, *y + *h), kBottomBar);
    if (hi <= lo) return false;
    const int32_t from = *h > 0 ? lo : hi, to = *h > 0 ? hi : lo;
    *top = st + (int32_t)((int64_t)(from - *y) * (sb - st) / *h);
    *bottom = st + (int32_t)((int64_t)(to - *y) * (sb - st) / *h);
    *y = from, *h = to - from;
    return true;
}

bool near_screen(int32_t x, int32_t y, int32_t w, int32_t h) {
    return x + w + 16 >= 0 && x - w - 16 <= 480 && y + h + 16 >= 0 && y - h - 16 <= 272;
}

// The first and last of count cells of size t from origin o that can reach [0, extent).
void cell_range(int32_t o, int32_t t, int32_t extent, int32_t count, int32_t* first, int32_t* last) {
    *first = -o / t - 1;
    *last = (extent - o) / t + 1;
    if (*first < 0) *first = 0;
    if (*last > count - 1) *last = count - 1;
}

}  // namespace

void engb_board_draw(int32_t argument) {
    if (!M.header) return;
    engb_board_camera_step(argument);
    uint8_t visible[kBoardSlots] = {};
    const int32_t n = engb_board_counts(M.header).slots;
    for (int32_t i = 0; i < n; i++) visible[i] = engb_board_slot_condition(engb_board_slot(i)) ? 1 : 0;
    engb_board_draw_minimap(visible, argument);
    engb_board_place_objects(argument != 1);
    engb_board_draw_slots(visible);
}

// The script overlay's part hook while the scripts show the board behind them.
void engb_overlay_hook(int32_t argument) { engb_board_draw(argument); }

void engb_board_draw_background() {
    const int32_t* shown = p1_data().board_shown_block;
    const int32_t z = S.zoom, w = engb_board_width(), h = engb_board_height();
    const int32_t t = 224 * (100 - z) / 100;
    if (t > 0) {
        int32_t cols = ((w + 240) / 2) / t + 2, rows = ((h + 136) / 2) / t + 2;
        cols += cols & 1;
        rows += rows & 1;
        const int32_t ox = 240 - ((S.scroll_x - w / 2) * (100 - z)) / 100 - t * cols;
        const int32_t oy = 136 - ((S.scroll_y - h / 2) * (100 - z)) / 100 - t * rows;
        // Only the tiles that can overlap the screen are visited.
        int32_t c0, c1, r0, r1;
        cell_range(ox, t, 480, 2 * cols, &c0, &c1);
        cell_range(oy, t, 272, 2 * rows, &r0, &r1);
        for (int32_t r = r0; r <= r1; r++)
            for (int32_t c = c0; c <= c1; c++) {
                const int32_t x = ox + t * c, y = oy + t * r;
                if (x < 480 && x + t > 0 && y < 272 && y + t > 0)
                    engb_sprite_draw_tile(&engb_board_tiles, shown, x, y, 9900, t, t, 0, 0, 127, 127);
            }
    }
    // One step over the tiles: the sort does not keep the order of equal depths, and an overlay
    // among the tiles stood cut off at the edges of those sorted after it.
    engb_sprite_draw_ex(&engb_board_overlay, shown, 0, 0, 9901, 480, 272, 1, 1, 127, 127, 0, 0, false);
}

void engb_board_draw_minimap(const uint8_t* visible, int32_t argument) {
    const P1Data& d = p1_data();
    engb_board_draw_background();
    const int32_t z = S.zoom, w = engb_board_width(), h = engb_board_height();
    const int32_t vw0 = z == 100 ? 0 : 48000 / (100 - z), vh0 = z == 100 ? 0 : 27200 / (100 - z);
    const int32_t vw = w ? vw0 * 48 / w : 0, vh = h ? vh0 * 44 / h : 0;
    const int32_t cx = w ? (48 * S.scroll_x + 11520) / w : 0, cy = h ? (44 * S.scroll_y + 5984) / h : 0;
    const int32_t left = cx - vw / 2, top = cy - vh / 2;
    const EngbRect& f = d.board_map_frame;
    const EngbRect& v = d.board_view_frame;
    if (argument != 1) {
        static const int32_t kBar[4] = {0, 0, 0, 128};
        engb_fill_rect(0, kTopBar, 27990, 480, kBarHeight, kBar);
        engb_fill_rect(0, kBottomBar, 27990, 480, kBarHeight, kBar);
    }
    // The mini-map is a panel over the board: what it hides of the board is not seen. Its picture
    // and view rectangle take the screen's scale on each axis, as its markers do, so that they
    // stand within the panel (kept proportions stretch them past its foot).
    const ScaledTraceBox box("minimap_panel", 422, 24, 52, 48);
    engb_sprite_draw_ex(&engb_ui_textures[0], d.board_shown_block, 422, 24, 15030, 52, 48, f.left, f.top, f.right,
                        f.bottom, 0, 2, false);
    // The view rectangle is cut to the panel's inside, within its frame line (which the panel's
    // picture draws below the top bar), where the view reaches past the board's edge, and its
    // source with it.
    constexpr int32_t kLeft = 425, kTop = 29, kRight = 471, kBottom = 67;
    const int32_t x0 = 424 + left, y0 = 26 + top;
    const int32_t cx0 = x0 < kLeft ? kLeft : x0, cy0 = y0 < kTop ? kTop : y0;
    const int32_t cx1 = x0 + vw > kRight ? kRight : x0 + vw, cy1 = y0 + vh > kBottom ? kBottom : y0 + vh;
    if (vw > 0 && vh > 0 && cx1 > cx0 && cy1 > cy0) {
        const int32_t sw = v.right - v.left, sh = v.bottom - v.top;
        engb_sprite_draw_ex(&engb_ui_textures[0], d.board_shown_block, cx0, cy0, 15040, cx1 - cx0, cy1 - cy0,
                            v.left + (cx0 - x0) * sw / vw, v.top + (cy0 - y0) * sh / vh, v.left + (cx1 - x0) * sw / vw,
                            v.top + (cy1 - y0) * sh / vh, 0, 2, false);
    }
    if (!w || !h) return;
    const BBoardCounts c = engb_board_counts(M.header);
    for (int32_t i = 0; i < c.objects; i++) {
        const uint8_t* o = engb_board_object(i);
        if (!o[27] || M.object_states[i] != 1) continue;
        engb_fill_rect(426 + 48 * engb_board_i16(o + 4) / w, 28 + 44 * engb_board_i16(o + 6) / h, 15031, 3, 5,
                       d.board_object_marker);
    }
    for (int32_t i = 0; i < c.slots; i++) {
        if (!visible[i]) continue;
        const uint8_t* s = engb_board_slot(i);
        engb_fill_rect(425 + (48 * engb_board_i16(s + 2) - 1440) / w, 28 + 44 * (engb_board_i16(s + 4) - 12) / h,
                       15031, 3, 1, d.board_slot_marker);
    }
}

void engb_board_place_objects(bool under_bars) {
    const int32_t n = engb_board_counts(M.header).objects;
    for (int32_t i = 0; i < n; i++) {
        const uint8_t* o = engb_board_object(i);
        const int32_t id = engb_board_i16(o), depth = engb_board_i16(o + 8);
        const int32_t px = engb_board_i16(o + 4), py = engb_board_i16(o + 6);
        if (o[26] != 1) {
            L.object_on_screen[i] = 0;
            engb_part_object_move(id, px, py, depth, 0);
            continue;
        }
        int32_t x, y;
        engb_board_screen_point(px, py, &x, &y);
        int32_t w = engb_board_scaled(engb_board_i16(o + 10)), h = engb_board_scaled(engb_board_i16(o + 12));
        if (o[22] == 1) x += w, w = -w;
        if (o[23] == 1) y += h, h = -h;
        // -1 asks the object for its texture's size.
        for (int32_t* v : {&x, &y, &w, &h})
            if (*v == -1) *v = 0;
        L.object_on_screen[i] = x <= 480 && x + w >= 0 && y <= 272 && y + h >= 0;
        // What the bars hide of a picture is not drawn under them.
        // Its source rows as the board names them (-1: the texture's edge).
        int32_t tw, th, top, bottom;
        engb_part_object_texture_size(id, &tw, &th);
        const int32_t st = engb_board_i16(o + 16), sb = engb_board_i16(o + 20);
        const int32_t src_top = st < 0 ? 0 : st, src_bottom = sb < 0 ? th : sb;
        if (!under_bars) top = src_top, bottom = src_bottom;
        else if (!cut_to_field(&y, &h, src_top, src_bottom, &top, &bottom)) h = 0, top = bottom = src_top;
        engb_part_object_move(id, x, y, depth, 0);
        engb_part_object_set_size(id, w, h, 0);
        engb_part_object_set_rect(id, -1, top, -1, bottom, 0);
    }
}

int32_t engb_board_slot_half_width(int32_t i) {
    if (i < 0 || i >= engb_board_counts(M.header).slots || !engb_board_slot(i)) return 0;
    if (S.choices[i] == 0) return engb_board_scaled(60) / 2;
    char text[128] = {};
    engb_part_copy_text_by_id(S.choices[i], text, sizeof text);
    return engb_board_scaled(12) / 2 + engb_text_width(text, 100 - S.zoom, 0) / 2;
}

void engb_board_draw_slots(const uint8_t* visible) {
    const P1Data& d = p1_data();
    const int32_t n = engb_board_counts(M.header).slots, z = S.zoom, percent = 100 - z;
    for (int32_t i = 0; i < n; i++) {
        L.slot_on_screen[i] = 0;
        if (!visible[i]) continue;
        const uint8_t* s = engb_board_slot(i);
        int32_t x = engb_board_i16(s + 2), y = engb_board_i16(s + 4);
        if (s[13]) engb_board_screen_point(x, y, &x, &y);
        const int32_t depth = engb_board_i16(s + 6), hl = engb_board_scaled(24), kind = s[9] + 1;
        const int32_t o = engb_char_width(d.board_reference_char, 100, 0) -
                          engb_char_width(d.board_reference_char, (int32_t)percent, 0);
        if (S.choices[i] == 0) {
            const int32_t wl = engb_board_scaled(60);
            if (!near_screen(x, y, wl, hl)) continue;
            engb_part_draw_rect(kind, x - wl / 2, y - hl / 2, depth, wl, hl, d.board_shown_block, 0);
            // An empty slot's plate holds its mark in its middle, so that it reads as a place for
            // an entry and not as a name lost; a plate the screen's edge cuts shows none.
            const ScaledTraceBox plate("plate", (float)(x - wl / 2), (float)(y - hl / 2), (float)wl, (float)hl);
            const bool whole = x - wl / 2 >= 0 && x + wl / 2 <= 480 && y - hl / 2 >= 0 && y + hl / 2 <= 272;
            if (const char* mark = d.board_labels[9]; mark && whole) {
                const int32_t m = engb_text_width(mark, percent, 0);
                queue_text(x - m / 2 - kEngbTextDrawnRight, y - (hl / 2 + o) + 3, depth, mark, percent);
            }
            L.slot_on_screen[i] = 1;
            continue;
        }
        char text[128] = {};
        engb_part_copy_text_by_id(S.choices[i], text, sizeof text);
        const int32_t l = engb_text_width(text, percent, 0);
        if (!near_screen(x, y, l, hl)) continue;
        const int32_t p = engb_board_scaled(12);
        engb_part_draw_rect(kind, x - (p / 2 + l / 2), y - hl / 2, depth, p + l, hl, d.board_shown_block, 0);
        // The box's inside is the plate its word stands on.
        const ScaledTraceBox plate("plate", (float)(x - (p / 2 + l / 2)), (float)(y - hl / 2), (float)(p + l), (float)hl);
        if (z < 46) {
            queue_text(x - l / 2 - kEngbTextDrawnRight, y - (hl / 2 + o) + 3, depth, text, percent);
        } else {
            int32_t count = engb_part_text_cell_count(text) / 2;
            if (count < 1) count = 1;
            if (count > 63) count = 63;
            char marks[128] = {};
            for (int32_t k = 0; k < count; k++) memcpy(marks + 2 * k, &d.board_placeholder_char, 2);
            const int32_t l2 = engb_text_width(marks, percent, 0), q = 3 * z / 100 - 1;
            queue_text(x - l2 / 2 - kEngbTextDrawnRight, y - (hl / 2 + q + o) + 3, depth, marks, percent);
        }
        L.slot_on_screen[i] = 1;
    }
}
