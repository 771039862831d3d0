// The board's camera (cursor, scroll and zoom tweens, the zoom-following scroll, focus and the
// clamp), its two hit tests and the map view: the free cursor with its edge push, zooming,
// picking a slot or a picture and switching to browsing. Also the hint drawers of the top bar.
#include "game/engine_b/board.h"
#include "game/engine_b/draw.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/key_rows.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/text.h"

namespace {

// Moves, scales and hit-tests the board through three references to global state, so a change made
// by one function is seen at once by the next. The tween starters store a start, a target and a
// frame count in S, and engb_board_camera_step advances the scroll and zoom ones by a step per
// call. The map view applies movement first, then the scroll limits, and only then the hit tests
// that open another sub-screen through S.sub.
BBoardScreen& S = engb_board_screen;
BBoardMap& M = engb_board_map;
BBoardDerived& L = engb_board_lists;

// Stores the position of the first match in *at. On a miss *at is left unwritten, so callers read
// it only after a true result.
bool contains(const int32_t* list, int32_t n, int32_t v, int32_t* at) {
    for (int32_t k = 0; k < n; k++)
        if (list[k] == v) return *at = k, true;
    return false;
}

// Returns true when it has changed S.sub, which makes the map view skip object_input for that
// call. A slot under the cursor therefore wins over a picture lying in the same place.
bool slot_input(const int32_t* slots, int32_t n, const int32_t* objects, int32_t m) {
    const EngbBoardInput& in = engb_board_input();
    const int32_t h = engb_board_hit_slot(S.cursor_x, S.cursor_y);
    int32_t k;
    if (h >= 0 && in.state(5) == 2 && contains(slots, n, h, &k)) {
        // The cursor keeps the position within the given list, while engb_board_bring_slot below
        // takes the board's own slot index h. The two differ as soon as the list leaves out a
        // slot.
        S.slot_cursor = (int16_t)k;
        S.sub = 2;
        S.list_index = S.list_row = 0;
        engb_board_bring_slot(h);
        in.sound(1);
        return true;
    }
    if (in.state(7) != 2) return false;
    // Browsing starts at the slots, falls back to the pictures when there are none, and goes to
    // sub-screen 5 when both lists are empty.
    if (n > 0) {
        // The list may be shorter than when the cursor was last used, so a stale position restarts
        // at 0 before it indexes the list.
        if (S.slot_cursor >= n) S.slot_cursor = 0;
        S.sub = 1;
        engb_board_bring_slot(slots[S.slot_cursor]);
    } else if (m > 0) {
        if (S.object_cursor >= m) S.object_cursor = 0;
        S.sub = 3;
        M.reveal_lines = 0;
        engb_board_bring_object(objects[S.object_cursor], false);
    } else {
        S.sub = 5;
        M.reveal_lines = 0;
    }
    in.sound(30);
    return true;
}

// Unlike slot_input this acts only on a direct hit, and the picture must also be in the caller's
// list, not merely on the board.
bool object_input(const int32_t* objects, int32_t m) {
    const EngbBoardInput& in = engb_board_input();
    const int32_t h = engb_board_hit_object(S.cursor_x, S.cursor_y);
    int32_t k;
    if (h < 0 || in.state(5) != 2 || !contains(objects, m, h, &k)) return false;
    S.object_cursor = (int16_t)k;
    S.sub = 3;
    M.reveal_lines = 0;
    // Only pictures with byte 26 set to 1 make the view scroll to them; for others the cursor
    // stays where the pick was made.
    if (engb_board_object(h)[26] == 1) engb_board_bring_object(h, false);
    in.sound(1);
    return true;
}

// Turns the cursor's overshoot into scroll and puts the cursor back on the margin: at cursor_x 20
// the scroll moves by -4 and the cursor returns to 24. The scroll may leave the board here, so
// engb_board_clamp_scroll has to follow.
void edge_scroll() {
    if (S.cursor_x < 24) {
        S.scroll_x = (int16_t)(S.scroll_x + S.cursor_x - 24);
        S.cursor_x = 24;
    } else if (S.cursor_x > 456) {
        S.scroll_x = (int16_t)(S.scroll_x + S.cursor_x - 456);
        S.cursor_x = 456;
    }
    if (S.cursor_y <= 17) {
        S.scroll_y = (int16_t)(S.scroll_y + S.cursor_y - 18);
        S.cursor_y = 18;
    } else if (S.cursor_y >= 255) {
        S.scroll_y = (int16_t)(S.scroll_y + S.cursor_y - 254);
        S.cursor_y = 254;
    }
}

// The board point at the screen's centre under zoom z and scroll (x, y); 0 at zoom 100.
void centre_point(int32_t z, int32_t x, int32_t y, int32_t* px, int32_t* py) {
    // The divisions below are by 100 - z, so zoom 100 needs its own answer. Otherwise the result
    // is x + 240 and y + 136 up to rounding: z 50 with x 100 gives (120 + 50) * 100 / 50 = 340.
    if (z == 100) {
        *px = *py = 0;
        return;
    }
    *px = ((240 - 240 * z / 100) + x * (100 - z) / 100) * 100 / (100 - z);
    *py = ((136 - 136 * z / 100) + y * (100 - z) / 100) * 100 / (100 - z);
}

int16_t clamp_to(int32_t v, int32_t high) {
    if (v < 0) return 0;
    return (int16_t)(v > high ? high : v);
}

}  // namespace

// Dead zone and speed steps for a stick axis. Integer division widens the dead zone beyond 25: 44
// still gives 0, 45 is the first to give 1, and 127 gives 5. Negative values mirror this, as
// division truncates towards zero.
int32_t engb_board_stick_value(int32_t v) {
    if (v <= -26) return (v + 25) / 20;
    if (v >= 26) return (v - 25) / 20;
    return 0;
}

// Scales round the screen's centre (240, 136), so a larger S.zoom means a smaller board. With zoom
// 20 and no scroll, board x 340 lands at 80 * 100 / 100 + 240 = 320.
void engb_board_screen_point(int32_t px, int32_t py, int32_t* x, int32_t* y) {
    *x = (100 - S.zoom) * (px - S.scroll_x - 240) / 100 + 240;
    *y = (100 - S.zoom) * (py - S.scroll_y - 136) / 100 + 136;
}

// With frames of 0 or less the cursor jumps and a running tween is cancelled. Otherwise the call
// only records the tween, starting from wherever the cursor is now, so a tween can be replaced
// halfway without a jump.
void engb_board_cursor_move(int32_t x, int32_t y, int32_t frames) {
    if (frames <= 0) {
        S.cursor_x = (int16_t)x, S.cursor_y = (int16_t)y;
        S.cursor_step = S.cursor_frames = 0;
        return;
    }
    S.cursor_from_x = S.cursor_x, S.cursor_from_y = S.cursor_y;
    S.cursor_to_x = (int16_t)x, S.cursor_to_y = (int16_t)y;
    S.cursor_step = 0, S.cursor_frames = (int16_t)frames;
}

void engb_board_scroll_to(int32_t x, int32_t y, int32_t frames) {
    if (frames <= 0) {
        S.scroll_x = (int16_t)x, S.scroll_y = (int16_t)y;
        S.scroll_step = S.scroll_frames = 0;
        return;
    }
    S.scroll_from_x = S.scroll_x, S.scroll_from_y = S.scroll_y;
    S.scroll_to_x = (int16_t)x, S.scroll_to_y = (int16_t)y;
    // A nonzero frame count is what marks the scroll tween as running for engb_board_camera_step.
    S.scroll_step = 0, S.scroll_frames = (int16_t)frames;
}

void engb_board_zoom_to(int32_t zoom, int32_t frames) {
    if (frames <= 0) {
        S.zoom = (int8_t)zoom;
        S.zoom_step = S.zoom_frames = 0;
        return;
    }
    S.zoom_from = S.zoom;
    S.zoom_to = (int8_t)zoom;
    // Zoom and its frame count are cut to 8 bits, so frames has to stay within 127.
    S.zoom_step = 0, S.zoom_frames = (int8_t)frames;
}

// Scrolls so that (ax, ay) comes to screen point (240, 112), as far as the board's edges allow,
// and sends the cursor to where (cx, cy) will then be.
void engb_board_focus(int32_t ax, int32_t ay, int32_t cx, int32_t cy) {
    int32_t tx = ax - 240, ty = ay - 112;
    const int32_t w = engb_board_width(), h = engb_board_height();
    if (tx < 0) tx = 0;
    else if (tx > w - 480) tx = w - 480;
    if (ty < 0) ty = 0;
    else if (ty > h - 272) ty = h - 272;
    engb_board_scroll_to(tx, ty, 20);
    // The cursor's target is worked out from the scroll target tx, not the current scroll, since
    // both tweens take 20 frames and end together. With zoom 0, cx 1000 and tx 760 the cursor goes
    // to 240.
    const int32_t x = (100 - S.zoom) * (cx - tx - 240) / 100 + 240;
    const int32_t y = (100 - S.zoom) * (cy - ty - 136) / 100 + 136;
    engb_board_cursor_move(x, y, 20);
}

// Keeps a 480 by 272 window inside the board. The limits don't depend on S.zoom, so zooming alone
// never shifts the scroll.
void engb_board_clamp_scroll() {
    const int32_t w = engb_board_width(), h = engb_board_height();
    if (S.scroll_x < 0) S.scroll_x = 0;
    else if (w < S.scroll_x + 480) S.scroll_x = (int16_t)(w - 480);
    if (S.scroll_y < 0) S.scroll_y = 0;
    else if (h < S.scroll_y + 272) S.scroll_y = (int16_t)(h - 272);
}

// Takes a screen point and returns the lowest slot index that contains it, or -1. Where slots
// overlap, the earlier one wins.
int32_t engb_board_hit_slot(int32_t px, int32_t py) {
    const int32_t n = engb_board_counts(M.header).slots;
    const int32_t hh = engb_board_scaled(24);
    for (int32_t i = 0; i < n; i++) {
        if (!L.slot_on_screen[i]) continue;
        const uint8_t* s = engb_board_slot(i);
        int32_t x = engb_board_i16(s + 2), y = engb_board_i16(s + 4);
        // Byte 13 tells the two kinds of slot apart: when set, the position is on the board and
        // must be projected; when clear, it is already a screen position.
        if (s[13]) engb_board_screen_point(x, y, &x, &y);
        bool hit;
        if (S.choices[i]) {
            char text[128] = {};
            engb_part_copy_text_by_id(S.choices[i], text, sizeof text);
            // The hit box follows the width of the chosen text, reaching half of it to the left of
            // x and all of it to the right, plus padding. With x 100, u 60 and p 12 it takes px
            // from 65 to 171.
            const int32_t u = engb_board_scaled(engb_part_text_width(text, -2, 0) + 5), p = engb_board_scaled(12);
            hit = x - u / 2 - p / 2 < px && px < x + u + p;
        } else {
            const int32_t w = engb_board_scaled(60);
            hit = x - w / 2 < px && px < x + w;
        }
        if (hit && y - hh / 2 < py && py < y + hh) return i;
    }
    return -1;
}

// Here the position is the picture's top left corner, and the edges themselves don't count as
// hits. Pictures off screen, with byte 27 clear or in a state other than 1 are passed over.
int32_t engb_board_hit_object(int32_t px, int32_t py) {
    const int32_t n = engb_board_counts(M.header).objects;
    for (int32_t i = 0; i < n; i++) {
        const uint8_t* o = engb_board_object(i);
        if (!L.object_on_screen[i] || !o[27] || M.object_states[i] != 1) continue;
        int32_t x, y;
        engb_board_screen_point(engb_board_i16(o + 4), engb_board_i16(o + 6), &x, &y);
        const int32_t w = engb_board_scaled(engb_board_i16(o + 10)), h = engb_board_scaled(engb_board_i16(o + 12));
        if (x < px && px < x + w && y < py && py < y + h) return i;
    }
    return -1;
}

// Mode 0 advances the zoom tween and returns false when none is running. Any other mode sets the
// scroll that accompanies a zoom without advancing a counter, and needs scroll_frames above 0
// because it divides by its square.
bool engb_board_zoom_step(int32_t mode, int32_t argument) {
    if (mode == 0) {
        if (S.zoom_frames < 1) return false;
        S.zoom = (int8_t)engb_int_lerp(S.zoom_from, S.zoom_to, S.zoom_step, S.zoom_frames);
        // The step runs from 0 to zoom_frames inclusive, so a tween of 20 frames takes 21 calls
        // before the count returns to 0.
        if (++S.zoom_step > S.zoom_frames) S.zoom_step = S.zoom_frames = 0;
        return true;
    }
    int32_t ax, ay, bx, by;
    centre_point(S.zoom_from, S.scroll_from_x, S.scroll_from_y, &ax, &ay);
    centre_point(S.zoom_to, S.scroll_to_x, S.scroll_to_y, &bx, &by);
    const int64_t dx = bx - ax, dy = by - ay, s = S.scroll_step, n = S.scroll_frames, nn = n * n;
    int64_t x, y;
    // Leaving zoom 0 starts slowly and speeds up; other zooms start fast and slow down into the
    // target. For a move from 0 to 100 over 10 frames, step 5 gives 25 in the first case and 75 in
    // the second.
    if (S.zoom_from == 0) {
        x = S.scroll_from_x + dx * s * s / nn;
        y = S.scroll_from_y + dy * s * s / nn;
    } else {
        const int64_t k = n - s;
        x = S.scroll_to_x - k * k * dx / nn;
        y = S.scroll_to_y - k * k * dy / nn;
    }
    // An argument of 1 lets the scroll run past the board's edges during the tween.
    if (argument != 1) {
        x = clamp_to((int32_t)x, engb_board_width() - 480);
        y = clamp_to((int32_t)y, engb_board_height() - 272);
    }
    S.scroll_x = (int16_t)x, S.scroll_y = (int16_t)y;
    return true;
}

void engb_board_camera_step(int32_t argument) {
    // The zoom goes first, so when both tweens began together with equal lengths, the last call
    // finds zoom_frames back at 0 and takes the plain interpolation below for the final scroll
    // step.
    engb_board_zoom_step(0, argument);
    if (S.scroll_frames <= 0) return;
    if (S.zoom_frames >= 1) {
        engb_board_zoom_step(1, argument);
    } else {
        S.scroll_x = (int16_t)engb_int_lerp(S.scroll_from_x, S.scroll_to_x, S.scroll_step, S.scroll_frames);
        S.scroll_y = (int16_t)engb_int_lerp(S.scroll_from_y, S.scroll_to_y, S.scroll_step, S.scroll_frames);
    }
    if (++S.scroll_step > S.scroll_frames) S.scroll_step = S.scroll_frames = 0;
}

// A slot placed on the board needs the view scrolled to it; one placed on the screen needs only
// the cursor moved.
void engb_board_bring_slot(int32_t slot) {
    const uint8_t* s = engb_board_slot(slot);
    if (!s) return;
    const int32_t x = engb_board_i16(s + 2), y = engb_board_i16(s + 4);
    if (s[13])
        engb_board_focus(x, y, x, y);
    else
        engb_board_cursor_move(x, y, 20);
}

void engb_board_bring_object(int32_t object, bool browsing) {
    const uint8_t* o = engb_board_object(object);
    if (!o) return;
    const int32_t x = engb_board_i16(o + 4), y = engb_board_i16(o + 6);
    const int32_t w = engb_board_i16(o + 10), h = engb_board_i16(o + 12);
    // Focuses just off the picture's middle, with the cursor 23 and 11 in from its corner. The
    // extra y term is 8 units shrunk by the zoom: 8 at zoom 0, 6 at zoom 25.
    if (o[26] == 1)
        engb_board_focus(x + w / 2 + 8, y + h / 2 + (800 - 8 * S.zoom) / 100, x + 23, y + 11);
    else if (browsing)
        engb_board_cursor_move(x + engb_board_scaled(23), y + engb_board_scaled(11), 20);
    else
        engb_board_cursor_move(x + engb_board_scaled(w / 2), y + engb_board_scaled(11), 20);
}

void engb_board_label(int32_t x, int32_t y, const char* text, int32_t step, const int32_t* colour) {
    if (!text) return;
    const BTextHeader h = {x, y, 28000, engb_colour_word(colour),
                           engb_control(engb_text_size_percent(step), 0, 0, 1, 1)};
    engb_text_queue_push(text, &h);
}

// A key's hint: its icon just before its label's letters, which start 3 units past the label's x,
// with the icon's middle on their line (at size step -1 a label's letters stand round 12 units
// under its y, as letters are drawn 2 units under their pen; an icon's middle 5 under its own).
void engb_board_key_hint(int32_t style, int32_t x, int32_t y, const char* label, const int32_t* colour) {
    // The label's letters lie 12 under y and the icon's middle 5 under its own, hence y + 7.
    engb_part_draw_icon_before(style, x + 3, y + 7, 28000, -1, colour);
    engb_board_label(x, y, label, -1, colour);
}

// The top bar's hints. A hint whose key does nothing now (the zoom at its end) is grey.
namespace {
void top_hint(int32_t style, int32_t label_x, const char* label, bool on) {
    engb_board_key_hint(style, label_x, 4, label, on ? p1_data().board_text_colour : kEngbGrey);
}
}  // namespace

void engb_board_draw_top_hints(const char* left, const char* right, bool left_on, bool right_on) {
    top_hint(6, 52, left, left_on);
    top_hint(4, 380, right, right_on);
}

void engb_board_draw_switch_hint(const char* label) { top_hint(1, 204, label, true); }

void engb_board_map_view(const int32_t* slots, int32_t n, const int32_t* objects, int32_t m) {
    const EngbBoardInput& in = engb_board_input();
    const float kx = engb_screen_scale_x, ky = engb_screen_scale_y;
    // Gives 1 or 0, so that each direction can be scaled and added without a branch; opposite
    // buttons held together cancel out.
    auto held = [&](int32_t b) { return in.held(b) ? 1 : 0; };
    S.cursor_x = (int16_t)(S.cursor_x - (int32_t)(held(15) * kx));
    S.cursor_x = (int16_t)(S.cursor_x + (int32_t)(held(13) * kx));
    S.cursor_y = (int16_t)(S.cursor_y - (int32_t)(held(12) * ky));
    S.cursor_y = (int16_t)(S.cursor_y + (int32_t)(held(14) * ky));
    for (int32_t stick = 0; stick < 2; stick++) {
        // The product is cut to a whole number after scaling: at a scale of 1.5 a button moves the
        // cursor by 1 and a stick value of 5 moves it by 7.
        S.cursor_x = (int16_t)(S.cursor_x + (int32_t)(engb_board_stick_value(in.stick(2 * stick)) * kx));
        S.cursor_y = (int16_t)(S.cursor_y + (int32_t)(engb_board_stick_value(in.stick(2 * stick + 1)) * ky));
    }
    // Both calls come before the hit tests, so a pick uses the cursor and scroll as they finally
    // stand.
    edge_scroll();
    engb_board_clamp_scroll();
    if (!slot_input(slots, n, objects, m)) object_input(objects, m);
    // The map view keeps the zoom between 1 and 36, raising a 0 to 1 at once. Button 2 shrinks the
    // board and takes precedence over button 3.
    if (S.zoom <= 0) S.zoom = 1;
    if (in.held(2)) {
        if (S.zoom < 36) S.zoom++;
    } else if (in.held(3)) {
        if (S.zoom > 1) S.zoom--;
    }
    // The select hint fades in while a pickable slot or picture lies under the cursor.
    int32_t k;
    // Tested again after the input and zoom steps, since a changed zoom can move a slot or picture
    // out from under the cursor.
    const bool pickable = contains(slots, n, engb_board_hit_slot(S.cursor_x, S.cursor_y), &k) ||
                          contains(objects, m, engb_board_hit_object(S.cursor_x, S.cursor_y), &k);
    int32_t& alpha = M.label_colour[3];
    // A full fade takes 32 calls, as 31 steps of 8 reach 248 and the next is cut to 255.
    alpha += pickable ? 8 : -8;
    alpha = alpha < 0 ? 0 : alpha > 255 ? 255 : alpha;
    const P1Data& d = p1_data();
    // Where the other sub-screens write their instruction, the map view names the keys that move
    // its cursor, its words' letters level with the close hint's: the zoom, switch and pick keys
    // have their hints, the close key the hint line.
    engb_part_draw_key_row_tinted(engb_key_rows().board, ~0u, 8, 254, 28000, false, d.board_text_colour);
    engb_board_key_hint(0, 329, 246, d.board_labels[2], M.label_colour);
    engb_board_draw_top_hints(d.board_labels[3], d.board_labels[4], S.zoom < 36, S.zoom > 1);
    engb_board_draw_switch_hint(d.board_labels[5]);
    // Reset after drawing, so this call still shows the hint, but a return to the map view fades
    // it in from nothing.
    if (S.sub != 0) alpha = 0;
}
