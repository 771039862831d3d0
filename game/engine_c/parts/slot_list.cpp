// Engine C's slot list model: the rows' boxes with their size motion, the map from rows to the
// directory's used slots, the cursor with its 36-unit scrolling and the add and delete
// animations.
#include <cstring>

#include "game/engine_b/engb_list.h"
#include "game/engine_c/engine_c.h"
#include "game/pad/gutil_pad.h"
#include "game/util/sound_table.h"

// Models a list of slots whose row boxes form a ring around a five-row window. The cursor is held
// twice, as a list position (selected) and a screen row (row), so screen row i shows box selected
// - row + i, wrapped by count. Opening builds the position-to-slot map before navigation uses the
// count. Navigation moves the cursor or starts a scroll, which the scroll step carries out over
// several calls. The add and delete animations are called repeatedly until they return true; their
// progress lives in these globals, so all lists share it. Box sizes advance only through the entry
// step.
int32_t engc_list_add_phase, engc_list_add_wait, engc_list_delete_phase, engc_list_delete_wait;

namespace {

// Screen rows 0 to 4 stand at y 12, 48, 84, 120 and 156.
constexpr int32_t kRowX = 158, kPitch = 36, kTop = 12;

// Truncated toward zero, NaN 0, saturated to 32 bits.
int32_t to_int(double v) {
    // Only NaN differs from itself. It and the two bounds must be caught before the cast, which is
    // undefined for values that don't fit.
    if (v != v) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return (int32_t)v;
}

void clear_motion(CListEntry* r) {
    r->width_now = r->width_target = r->width_step = 0;
    r->height_now = r->height_target = r->height_step = 0;
    r->frames_left = 0;
}

// Row k of the screen.
void place_screen_row(CList* l, int32_t row, int32_t k, double frames) {
    engc_part_list_entry_place(&l->rows[row], kRowX, kPitch * k + kTop, frames);
}

// The % operator keeps the dividend's sign, so n is added back: wrap(-1, 5) gives 4. n must not be
// 0.
int32_t wrap(int32_t v, int32_t n) { return ((v % n) + n) % n; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Row boxes

void engc_part_list_entry_clear(CListEntry* r) { memset(r, 0, sizeof *r); }
void engc_part_list_entry_construct(CListEntry* r) { engc_part_list_entry_clear(r); }
void engc_part_list_entry_destruct(CListEntry* r) { engc_part_list_entry_clear(r); }

// The size is zeroed so that the box grows from nothing, and the mode is set before the motion
// because the motion picks its centre by mode.
void engc_part_list_entry_place(CListEntry* r, int32_t x, int32_t y, double frames) {
    clear_motion(r);
    r->x = x;
    r->y = y;
    r->height = r->width = 0;
    r->mode = 1;
    engc_part_list_entry_motion_set(r, 300, 21, frames);
}

// Width and height are kept, so the box shrinks from whatever size it has now, even partway
// through opening.
void engc_part_list_entry_fade(CListEntry* r, double frames) {
    clear_motion(r);
    r->mode = 2;
    engc_part_list_entry_motion_set(r, 0, 0, frames);
}

void engc_part_list_entry_motion_set(CListEntry* r, int32_t width, int32_t height, double frames) {
    r->width_now = r->width_target = r->width;
    r->height_now = r->height_target = r->height;
    r->width_step = r->height_step = 0;
    // With 0 frames the target is never applied, because the motion step returns at once. Callers
    // wanting full size straight away pass 1.0, which reaches it on the next step.
    r->frames_left = to_int(frames);
    // The reciprocal keeps single precision.
    const double inv = (double)(1.0f / (float)r->frames_left);
    r->width_target = width;
    r->height_target = height;
    r->width_step = (r->width_target - r->width_now) * inv;
    r->height_step = (r->height_target - r->height_now) * inv;
    // Both modes take the wider width and the zero height, as an opening box starts at height 0
    // and a fading one ends there. An opening row at x 158 gets centre 158 + 300 / 2 = 308.
    if (r->mode == 1) {
        r->centre_x = to_int(r->x + r->width_target / 2);
        r->centre_y = to_int(r->y + r->height_now / 2);
    } else if (r->mode == 2) {
        r->centre_x = to_int(r->x + r->width_now / 2);
        r->centre_y = to_int(r->y + r->height_target / 2);
    }
}

bool engc_part_list_entry_motion_step(CListEntry* r) {
    if (r->frames_left == 0) return true;
    // The last frame assigns the target itself, so rounding gathered from the single-precision
    // reciprocal doesn't remain in the final size.
    if (--r->frames_left <= 0) {
        r->frames_left = 0;
        r->width_now = r->width_target;
        r->height_now = r->height_target;
    } else {
        r->width_now += r->width_step;
        r->height_now += r->height_step;
    }
    r->width = to_int(r->width_now);
    r->height = to_int(r->height_now);
    return r->frames_left == 0;
}

void engc_part_list_entry_step(CListEntry* r) { r->arrived = engc_part_list_entry_motion_step(r) ? 1 : 0; }

void engc_part_list_entry_move_y(CListEntry* r, int32_t dy) { r->y += dy; }

int32_t engc_part_list_entry_draw(const CListEntry* r, const uint8_t* colour, int32_t depth) {
    // Smaller boxes aren't drawn. Opening to 300 by 21 over 15 frames adds 20 and 1.4 a frame, so
    // the height holds the box back until frame 8, when 11.2 truncates to 11.
    if (r->width < 17 || r->height < 11) return 0;
    // A box at rest follows x and y, so scrolling moves it. One in motion is drawn round the
    // centre fixed when the motion was set, which later changes to y don't touch.
    if (r->arrived)
        engc_part_list_entry_frame_draw(r->x, r->y, depth + 5000, r->width, r->height, colour);
    else
        engc_part_list_entry_frame_draw(r->centre_x - r->width / 2, r->centre_y - r->height / 2, depth + 5000,
                                        r->width, r->height, colour);
    return r->arrived;
}

void engc_part_list_entry_frame_draw(int32_t x, int32_t y, int32_t depth, int32_t width, int32_t height,
                                     const uint8_t* colour) {
    engc_part_sprite_draw8(0, x, y, depth, width, height, colour, 1);
}

void engc_part_list_cursor_draw(int32_t x, int32_t y, int32_t depth, int32_t kind, const uint8_t* colour) {
    if (kind == 10 || kind == 20) engc_part_draw_icon(x, y, depth, 100, colour, 3);
}

// ---------------------------------------------------------------------------------------------
// The list

void engc_part_list_construct(CList* l) {
    for (CListEntry& r : l->rows) engc_part_list_entry_construct(&r);
    engc_part_list_entry_construct(&l->up_marker);
    engc_part_list_entry_construct(&l->down_marker);
    engc_part_list_reset_state(l);
}

void engc_part_list_destruct(CList* l) {
    engc_part_list_entry_destruct(&l->down_marker);
    engc_part_list_entry_destruct(&l->up_marker);
    for (int i = kEngcListSlots - 1; i >= 0; i--) engc_part_list_entry_destruct(&l->rows[i]);
}

void engc_part_list_reset_state(CList* l) { l->state = 0; }
void engc_part_list_set_state(CList* l, uint8_t v) { l->state = v; }
uint8_t engc_part_list_state(const CList* l) { return l->state; }

// With a limit of 15 it returns false 14 times and true on the 15th call, then starts over. The
// counter belongs to the list, so its waits must not overlap.
bool engc_part_list_tick(CList* l, int32_t limit) {
    if (++l->tick < limit) return false;
    l->tick = 0;
    return true;
}

void engc_part_list_open(CList* l, const CSlotDirectory* d) {
    // The map comes first because building it sets slot_count.
    engc_part_list_build_map(l, d);
    l->count = l->slot_count;
    // The selection comes from the settings record: one past the rows starts at the top.
    l->selected = d->latest_position < l->count ? d->latest_position : 0;
    // Row 0 puts the selected entry at the top of the window, whatever its list position.
    l->row = 0;
}

// The directory comes from a save: an order outside the rows leaves its slot out.
void engc_part_list_build_map(CList* l, const CSlotDirectory* d) {
    memset(l->slot_map, 0, sizeof l->slot_map);
    l->slot_count = 0;
    for (int s = 0; s < kEngcListSlots; s++) {
        if (!(d->used[s] & 1) || d->position[s] >= kEngcListSlots) continue;
        // Inverts the directory: a used slot 4 at position 0 gives slot_map[0] = 4. Lookups treat
        // slot_count as the end of the list, so used positions should run from 0 without gaps.
        l->slot_map[d->position[s]] = (uint8_t)s;
        l->slot_count++;
    }
}

bool engc_part_list_slot_used(const CList* l, const CSlotDirectory* d, int32_t i) {
    // The directory is asked again because the map may be older: a slot freed since the map was
    // built reads as unused.
    return i >= 0 && i < l->slot_count && (d->used[l->slot_map[i]] & 1);
}

namespace {
// Positions outside the map fall back to slot 0, which keeps the text lookups inside the
// directory's arrays.
int32_t slot_at(const CList* l, int32_t i) { return i >= 0 && i < kEngcListSlots ? l->slot_map[i] : 0; }
}  // namespace

const char* engc_part_list_slot_title(const CList* l, const CSlotDirectory* d, int32_t i) {
    return d->line1[slot_at(l, i)];
}
const char* engc_part_list_slot_caption(const CList* l, const CSlotDirectory* d, int32_t i) {
    return d->line2[slot_at(l, i)];
}
const uint8_t* engc_part_list_slot_info(const CList* l, const CSlotDirectory* d, int32_t i) {
    return (const uint8_t*)d->line3[slot_at(l, i)];
}
int32_t engc_part_list_info_size() { return kEngcListInfo; }

int32_t engc_part_list_first_free_slot(const CList*, const CSlotDirectory* d) {
    for (int s = 0; s < kEngcListSlots; s++)
        if (!(d->used[s] & 1)) return s;
    // A full directory also gives 0, so a caller that must tell the two apart checks for room
    // first.
    return 0;
}

void engc_part_list_target(const CList* l, const CSlotDirectory* d, CListResult* result) {
    result->index = l->selected;
    result->done = 1;
    // A position past the used ones targets a free slot: with slots 0 and 2 used, position 2
    // yields slot 1.
    result->slot = engc_part_list_slot_used(l, d, l->selected) ? l->slot_map[l->selected]
                                                               : engc_part_list_first_free_slot(l, d);
}

void engc_part_list_place_entry(CList* l, uint8_t from, uint8_t to, uint8_t mode) {
    if (from >= kEngcListSlots || to >= kEngcListSlots) return;
    const int32_t y = l->rows[from].y;
    if (mode == 0) l->rows[to].y = y - kPitch;
    else if (mode == 1) l->rows[to].y = y + kPitch;
    else if (mode == 2) l->rows[to].y = y;
}

void engc_part_list_scroll_set(CList* l, int8_t delta) {
    // A delta given while a scroll runs is dropped. Navigation should therefore wait until the
    // scroll step returns false, or the cursor moves without its scroll.
    if (l->scroll_delta == 0) l->scroll_delta = delta;
}

bool engc_part_list_scroll_step(CList* l) {
    if (l->scroll_delta == 0) return false;
    for (int32_t i = 0; i < l->count; i++) l->rows[i].y += l->scroll_delta;
    l->scroll_distance += l->scroll_delta;
    // At 9 units a call the distance goes 9, 18, 27, 36 and stops on the fourth. Deltas must reach
    // a multiple of 36 exactly. False means either idle or just finished.
    if (l->scroll_distance % kPitch) return true;
    l->scroll_delta = l->scroll_distance = 0;
    return false;
}

void engc_part_list_play_se(int32_t id) { gutil_snd_se_play(gutil_snd_active_group(), (int16_t)id, 128, 128, 0); }

void engc_part_list_navigate(CList* l) {
    if (l->count <= 0) return;
    const int32_t up = gutil_pad_button_state_rep(12, 0);
    const int32_t down = up ? 0 : gutil_pad_button_state_rep(14, 0);
    const int32_t last = l->count - 1;
    if (up) {
        if (l->row > 0) {
            l->row--;
            // The window may straddle the ring's end, so the position wraps even when only the
            // screen row moves: of 8 entries, position 0 on row 2 goes to position 7 on row 1.
            l->selected = l->selected > 0 ? l->selected - 1 : last;
        } else {
            // A pad result of 1 stops at the list's end, while other nonzero results wrap round.
            // Fewer than six entries fit the window and never scroll.
            if ((up == 1 && l->selected == 0) || l->count < 6) return;
            const int32_t old = l->selected;
            l->selected = l->selected > 0 ? l->selected - 1 : last;
            // The entering box may have been left anywhere in the ring, so it is set one pitch
            // above the old one, and the scroll then brings it down into that place.
            engc_part_list_place_entry(l, (uint8_t)old, (uint8_t)l->selected, 0);
            engc_part_list_scroll_set(l, 9);
        }
    } else if (down) {
        if (l->row > 3) {
            if ((down == 1 && l->selected == last) || l->count < 6) return;
            const int32_t old = l->selected;
            l->selected = l->selected < last ? l->selected + 1 : 0;
            engc_part_list_place_entry(l, (uint8_t)old, (uint8_t)l->selected, 1);
            engc_part_list_scroll_set(l, -9);
        } else {
            // Stops the cursor on the last entry of a list shorter than the window.
            if (l->row >= last) return;
            l->row++;
            l->selected = l->selected < last ? l->selected + 1 : 0;
        }
    } else {
        return;
    }
    // Reached only when the cursor moved; the blocked cases return before the sound.
    engc_part_list_play_se(10);
}

bool engc_part_list_add_entry(CList* l, double n) {
    const int32_t last = l->count - 1;
    if (last < 1) return true;
    // The count must already include the new entry. Its box opens on top of the one before it and
    // slides down from there.
    engc_part_list_entry_place(&l->rows[last], kRowX, l->rows[last - 1].y, n);
    return true;
}

bool engc_part_list_anim_add(CList* l) {
    if (l->slot_count >= kEngcListSlots) return true;
    const int32_t n = l->count;
    switch (engc_list_add_phase) {
    case 0:
        engc_part_list_add_entry(l, 1.0);
        engc_list_add_phase = 1;
        return false;
    case 1: {
        const int32_t v = n - 1 < 5 ? n - 1 : 5;
        // Starts at the last box and runs on into the first ones: with 8 entries and row 2, boxes
        // 7, 0 and 1 move. Four calls of 9 make one pitch.
        for (int32_t k = 0; k < v - l->row; k++) l->rows[wrap(k - 1 + 2 * n, n)].y += 9;
        if (++engc_list_add_wait < 4) return false;
        // The row just written stands as it is (opened again, it would vanish and grow back).
        for (int32_t i = 5; i < n; i++) place_screen_row(l, wrap(i + n + l->selected - l->row, n), i, 1.0);
        engc_list_add_wait = 0;
        engc_list_add_phase = 2;
        return false;
    }
    default:
        if (!engc_part_list_tick(l, 15)) return false;
        engc_list_add_phase = 0;
        return true;
    }
}

bool engc_part_list_anim_delete(CList* l, const CSlotDirectory* d) {
    switch (engc_list_delete_phase) {
    case 0:
        engc_part_list_entry_fade(&l->rows[l->selected], 15.0);
        engc_list_delete_phase = 1;
        return false;
    case 1:
        if (engc_part_list_tick(l, 15)) engc_list_delete_phase = 2;
        return false;
    case 2: {
        const int32_t n = l->count, v = n < 6 ? n : 6;
        // Closes the gap by raising the boxes after the deleted one, including the one just below
        // the window: with 8 entries, position 5 on row 2, boxes 6, 7 and 0 rise.
        for (int32_t k = 1; k < v - l->row; k++) l->rows[wrap(k + l->selected + n, n)].y -= 9;
        if (++engc_list_delete_wait >= 4) {
            engc_list_delete_wait = 0;
            engc_list_delete_phase = 3;
        }
        return false;
    }
    case 3: {
        // The directory must have dropped the slot by this call, since the map is rebuilt from it.
        engc_part_list_build_map(l, d);
        const int32_t was = l->count--;
        if (was <= 1) {
            engc_list_delete_phase = 0;
            return true;
        }
        const int32_t n = l->count;
        if (l->row >= n) l->row--;
        // The cursor passes to the entry that followed; after deleting position 7 of 8, 7 % 7
        // returns it to 0.
        if (l->selected >= n) l->selected %= n;
        for (int32_t i = 0; i < n; i++) place_screen_row(l, wrap(i + n + l->selected - l->row, n), i, 1.0);
        // Five entries no longer scroll, so a window left rotated could not be turned back. The
        // boxes fade out and reopen with entry i on row i; equal values mean the order is already
        // right.
        if (n == 5 && l->selected != l->row) {
            for (int32_t i = 0; i < 5; i++) engc_part_list_entry_fade(&l->rows[i], 15.0);
            engc_list_delete_phase = 4;
            return false;
        }
        engc_list_delete_phase = 0;
        return true;
    }
    case 4:
        if (!engc_part_list_tick(l, 15)) return false;
        // One value serves both because five entries exactly fill the window unrotated.
        l->row = l->selected = d->cursor_position < l->count ? d->cursor_position : 0;
        for (int32_t i = 0; i < 5; i++) place_screen_row(l, i, i, 15.0);
        engc_list_delete_phase = 5;
        return false;
    default:
        if (!engc_part_list_tick(l, 15)) return false;
        engc_list_delete_phase = 0;
        return true;
    }
}

void engc_part_fullwidth_digits(int32_t, char* buffer, uint32_t value, int32_t min_digits) {
    engb_text_fullwidth_number(buffer, value, min_digits);
}
