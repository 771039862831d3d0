// The map screen (modes 700 and 701): opening and closing with their fades, and in the active
// state the free pointer (step 0), cycling the shown places (1), a place's choice menu (2),
// cycling the selectable sprites (3), the timed pause (4) and the general menu (5).
#include <cstring>

#include "game/app/texture_registry.h"
#include "game/program0/map_data.h"
#include "game/program0/p0_data.h"
#include "game/program0/program0.h"
#include "game/pad/gutil_pad.h"
#include "game/util/banks.h"
#include "game/util/picture_slots.h"
#include "game/util/scaled_draw.h"
#include "game/util/sound_table.h"

namespace {

int8_t g_zoom_before_menu = -1;   // the map's zoom when the general menu opened, -1 when it is not open
bool g_zoom_back = false;        // the map zooms back to it
// The general menu's fade, 0 to 128: it rises while the menu stands and falls after it.
int32_t g_menu_light = 0;
int32_t free_light() { return 128 - mode_map_menu_part(g_menu_light, 0); }
// The free pointer's light its keys were drawn at this frame, as the general menu fades out over
// them (-1: at their own): the fade steps on after they are drawn, before the places key is.
int32_t g_free_drawn = -1;
int32_t menu_light() { return mode_map_menu_part(g_menu_light, 2); }

int32_t g_saved_slots[5][16];

// This frame's lists: shown places and selectable sprites, by number.
struct Lists {
    int32_t places[kMapMaxPoints], place_count;
    int32_t sprites[kMapMaxSprites], sprite_count;
};
Lists g_lists;

// A choice list: the entries' numbers in their menu and their values (flag ids).
struct Choice {
    int32_t entries[kMapMaxMenuEntries];
    uint32_t values[kMapMaxMenuEntries];
    int32_t count;
    const uint8_t* menu;
};

// Set while the screen runs a frame whose keys belong to the screen it came from.
bool g_keys_off;
bool pressed(int32_t b) { return !g_keys_off && gutil_pad_button_state_rep(b, 0) != 0; }
bool held(int32_t b) { return !g_keys_off && gutil_pad_held_own(b, 0); }
uint8_t group() { return gutil_snd_active_group(); }

int32_t clamp128(int32_t v) { return v < 0 ? 0 : v > 128 ? 128 : v; }
int32_t& alpha(int k) { return mode_map_colours[k][3]; }
void raise(int32_t& a) {
    if (a <= 127) a += 4;
    a = clamp128(a);
}
void clamp_all() {
    for (int k = 0; k < 4; k++) alpha(k) = clamp128(alpha(k));
}
void raise_hint() { raise(mode_map_hint_colour[3]); }

// A step's title, on a band of its own with the top row's keys: over the plates, labels and the
// pointer the view sets high on the screen (at 12000 to 12010), under the mini-map (15020).
void draw_title(const char* text, int32_t step) {
    mode_draw_rect(0, 5, 0, 15010, 470, kMapTopBandH, p0_data().colour_default, 1);
    mode_text_draw_plain(202, 24, 27996, text, 0, step);
}
// The title of a menu step (a place's and the general menu), higher, on a lower band: its letters
// (about 1 to 9 units under the y they are drawn at) in the middle of the band's dark inside (the
// top 14 units), clear of the screen's edge.
void draw_menu_title(const char* text) {
    mode_draw_rect(0, 5, 0, 15010, 470, kMapMenuBandH, p0_data().colour_default, 1);
    mode_text_draw_plain(202, 2, 27996, text, 0, 0);
}
// The neutral colour of a title's letters at a light below full (glyphs at half its alpha).
uint32_t title_word(int32_t light) { return 0x00808080u | (uint32_t)(light >= 128 ? 128 : light / 2) << 24; }
// The free pointer's and the general menu's bands and titles, through each other at the menu's
// light.
void draw_band_titles() {
    const P0Data& d = p0_data();
    if (g_menu_light <= 0) return draw_title(d.map_titles[0], 0);
    if (g_menu_light >= 128) return draw_menu_title(d.map_titles[5]);
    // The free pointer's title goes with its keys' part, before the bands cross; the tall band
    // shrinks to the low one's height as it fades into it, so that none of it stands below the
    // low band over the map. The menu's title comes over the bands' part and the menu's.
    const int32_t g = mode_map_menu_part(g_menu_light, 1);
    const int32_t free = free_light(), menu = (g + mode_map_menu_part(g_menu_light, 2)) / 2;
    const int32_t* c = d.colour_default;
    const int32_t high[4] = {c[0], c[1], c[2], c[3] * (128 - g) / 128}, low[4] = {c[0], c[1], c[2], c[3] * g / 128};
    const int32_t tall = kMapMenuBandH + (kMapTopBandH - kMapMenuBandH) * (128 - g) / 128;
    if (g < 128) mode_draw_rect(0, 5, 0, 15010, 470, tall, high, 1);
    if (g > 0) mode_draw_rect(0, 5, 0, 15010, 470, kMapMenuBandH, low, 1);
    const uint32_t map_word = title_word(free), menu_word = title_word(menu);
    if (free > 0) mode_text_draw_font(202, 24, 27996, d.map_titles[0], 0, 0, 0, &map_word, 0);
    if (menu > 0) mode_text_draw_font(202, 2, 27996, d.map_titles[5], 0, 0, 0, &menu_word, 0);
}

void build_lists(const uint8_t* r) {
    g_lists.place_count = g_lists.sprite_count = 0;
    for (int i = 0; i < map_count(r, kMapPoints); i++)
        if (map_point_flags_hold(mode_map_point_record(r, i))) g_lists.places[g_lists.place_count++] = i;
}

void update_sprites(const uint8_t* r) {
    const P0Data& d = p0_data();
    for (int i = 0; i < map_count(r, kMapSprites); i++) {
        const MapSpriteView s = mode_map_sprite_record(r, i);
        if (s.menu() > 99) {
            mode_sprite_set_params(s.sprite_id(), d.params_default, 0);
            mode_map_sprite_shown[i] = 0;
        } else if (mode_map_sprite_shown[i] == 1) {
            if (!map_sprite_flags_hold(s)) {
                mode_sprite_set_params(s.sprite_id(), d.params_default, 0);
                mode_map_sprite_shown[i] = 0;
            }
        } else if (map_sprite_flags_hold(s)) {
            mode_sprite_set_params(s.sprite_id(), d.params_full, 0);
            mode_map_sprite_shown[i] = 1;
        }
    }
    for (int i = 0; i < map_count(r, kMapSprites); i++) {
        const uint8_t menu = mode_map_sprite_record(r, i).menu();
        if (menu >= 1 && menu <= 99 && mode_map_sprite_shown[i] == 1) g_lists.sprites[g_lists.sprite_count++] = i;
    }
}

void build_choice(const uint8_t* menu, Choice* c) {
    c->menu = menu;
    c->count = 0;
    if (!menu) return;
    for (int e = 0; e < menu[1]; e++) {
        const uint16_t flag = map_u16(menu, 4 + kMapMenuEntrySize * e);
        if (flag && !app_test_flag(flag)) continue;
        c->entries[c->count] = e;
        c->values[c->count++] = flag;
    }
}

// The menu of the shown place at position k of this frame's list; null for no such place.
const uint8_t* menu_of_place(int32_t k) {
    if (k < 0 || k >= g_lists.place_count) return nullptr;
    return mode_map_find_menu(mode_map_current, mode_map_point_record(mode_map_current, g_lists.places[k]).menu());
}
const uint8_t* place_menu() { return menu_of_place(mode_map_state.selection); }

// Whether A in Places opens the menu of the shown place at position k: one of the map's
// menu-access flags is set and the menu lists something. Places asks it for the key and for the
// key's word alike, so that A stands lit where it opens the menu and dimmed where it is refused.
bool place_menu_opens(int32_t k) {
    const uint8_t* r = mode_map_current;
    bool allowed = false;
    for (int32_t f = map_menu_flag_first(r); f <= map_menu_flag_last(r) && !allowed; f++) allowed = app_test_flag(f) != 0;
    if (!allowed) return false;
    Choice c;
    build_choice(menu_of_place(k), &c);
    return c.count > 0;
}

// What the free pointer stands on: the position in this frame's lists of the shown place whose
// label box holds it, else of the selectable sprite under it; -1 for none.
struct Target {
    int32_t place = -1, sprite = -1;
};
Target target_at(int32_t x, int32_t y) {
    Target t;
    if (const int32_t p = mode_map_point_hit(x, y); p >= 0) {
        for (int k = 0; k < g_lists.place_count; k++)
            if (g_lists.places[k] == p) t.place = k;
    } else if (const int32_t q = mode_map_sprite_hit(x, y); q >= 0) {
        for (int k = 0; k < g_lists.sprite_count; k++)
            if (g_lists.sprites[k] == q) t.sprite = k;
    }
    return t;
}

void set_state32(uint8_t state) {
    MapState& m = mode_map_state;
    m.state = state, m.step = m.aux_a = m.aux_b = 0;
}
void set_step16(uint8_t step) {
    mode_map_state.step = step;
    mode_map_state.aux_a = 0;
}

void move_to_place(int32_t place) {
    const MapPointView p = mode_map_point_record(mode_map_current, place);
    if (p.zoomed()) {
        mode_map_camera_to(p.x() - 240, p.y() - 136, 20);
        mode_map_cursor_to(240, 136, 20);
        mode_map_zoom_to(30, 30);
    } else {
        mode_map_cursor_to(p.x(), p.y(), 20);
    }
}

// Moving to a map sprite; from step 1 (with_zoom) a placed sprite also zooms in.
void move_to_sprite(int32_t sprite, bool with_zoom) {
    const MapSpriteView s = mode_map_sprite_record(mode_map_current, sprite);
    const int32_t z = mode_map_state.zoom;
    if (s.placement()) {
        mode_map_camera_to(s.x() + (7 * s.w() / 10) / 2 - 240, s.y() + (7 * s.h() / 10) / 2 - 53, 20);
        mode_map_cursor_to(240, 88, 20);
        if (with_zoom) mode_map_zoom_to(30, 30);
    } else {
        const int32_t* f = p0_data().map_focus;
        mode_map_cursor_to(s.x() + (100 - z) * f[0] / 100, s.y() + (100 - z) * f[1] / 100, 20);
    }
}

bool leave_by_pad() {
    if (!mode_map_stick_step_x() && !mode_map_stick_step_y() && !pressed(12) && !pressed(14) && !pressed(15) &&
        !pressed(13))
        return false;
    mode_map_camera_stop();
    mode_map_cursor_stop();
    mode_map_state.step = 0;
    return true;
}

// The help box (A), dimmed where A is refused: its key at a third of its colour's alpha, its word
// at half that (mode_map_word_colour).
void help_box(bool lit) {
    const int32_t* c = mode_map_colours[1];
    const int32_t dim[4] = {c[0], c[1], c[2], c[3] / 3};
    const ScaledTraceBox keys("map_keys", 260.0f, 249.0f, 100.0f, 22.0f);
    mode_draw_frame(0, 260, 249, 28000, -1, lit ? c : dim);
    mode_text_draw(300, 252, 28000, p0_data().map_help_text, 0, -1, mode_map_word_colour(lit ? c : dim).v, 0);
}

// Places and Sights go back to the Map on a pad direction (leave_by_pad): the top row names it.
void pad_keys() {
    if (const char* keys = p0_data().map_pad_keys)
        mode_text_draw(8, 4, 28000, keys, 0, -1, mode_map_word_colour(mode_map_colours[3]).v, 0);
}

// A choice list's up and down, named where they move the cursor: both on a list that wraps (7
// entries or more), else down but on the last row and up but on the first; none on one entry.
const char* list_move_keys(int32_t n, int32_t cursor) {
    const char* const* k = p0_data().choice_keys;
    if (n <= 1) return nullptr;
    if (n > 6 || (cursor > 0 && cursor < n - 1)) return k[8];
    return cursor <= 0 ? k[9] : k[10];
}

void navigate(int32_t n, bool step2) {
    MapState& m = mode_map_state;
    const int32_t old = m.list_cursor;
    int32_t cursor = m.list_cursor, top = m.list_top;
    if (pressed(12)) cursor--, top--;
    if (pressed(14)) cursor++, top++;
    if (n <= 6) {
        if (cursor < 0) cursor = 0;
        if (top < 0) top = 0;
        if (cursor >= n) cursor = n - 1;
        if (top >= n) top = n - 1;
    } else {
        if (cursor < 0) cursor = n - 1;
        if (top < 0) top = 0;
        if (cursor >= n) cursor = 0;
        if (top >= 6) top = 5;
        if (pressed(3) || (step2 && pressed(0))) {
            cursor += 6;
            while (cursor >= n) cursor -= n;
            if (cursor < 0) cursor = 0;
        }
        if (pressed(2) || (step2 && pressed(1))) {
            cursor -= 6;
            while (cursor < 0) cursor += n;
            if (cursor >= n) cursor = n - 1;
        }
    }
    m.list_cursor = (int16_t)cursor, m.list_top = (int16_t)top;
    if (cursor != old) {
        gutil_se_play_10(group());
        m.aux_a = 1;
    }
}

void pace_list(int32_t n, bool step2) {
    uint8_t& a = mode_map_state.aux_a;
    if (a == 1) a = 2;
    else if (a == 2) a = 0;
    else if (a == 0) navigate(n, step2);
}

int32_t general_menu_count() {
    Choice c;
    build_choice(mode_map_find_menu(mode_map_current, 0), &c);
    return c.count;
}
// The general menu's list at a light: with no cursor, A taking nothing there.
void draw_general_list(int32_t light) {
    Choice c;
    build_choice(mode_map_find_menu(mode_map_current, 0), &c);
    mode_map_draw_list(c.values, c.count, mode_map_state.list_cursor, mode_map_state.list_top, false, light);
}

// Step 0's page hints are its zoom keys: each stands dimmed where its zoom has reached its end.
void zoom_hints(int32_t zoom) {
    const P0Data& d = p0_data();
    const int32_t* c = mode_map_colours[2];
    // A dimmed key at a third of its row's alpha, its word at half that (mode_map_word_colour).
    const int32_t dim[4] = {c[0], c[1], c[2], c[3] / 3};
    const MapWordColour lit = mode_map_word_colour(c), dim_word = mode_map_word_colour(dim);
    const bool out = zoom < 66, in = zoom > 30;
    const ScaledTraceBox keys("map_keys", 10.0f, 247.0f, 220.0f, 24.0f);
    mode_draw_frame(6, 10, 247, 28000, -1, out ? c : dim);
    mode_text_draw(50, 252, 28000, d.map_hints0[0], 0, -1, out ? lit.v : dim_word.v, 0);
    mode_draw_frame(4, 140, 247, 28000, -1, in ? c : dim);
    mode_text_draw(180, 252, 28000, d.map_hints0[1], 0, -1, in ? lit.v : dim_word.v, 0);
}

// The free pointer's top row: the general menu's key, which stands only while the menu lists
// something (else it is refused), the pointer's keys and the leave, which no legend names.
void draw_free_top_keys() {
    const P0Data& d = p0_data();
    if (general_menu_count() > 0) {
        const ScaledTraceBox keys("map_top_keys", 320.0f, 2.0f, 150.0f, 22.0f);
        mode_draw_frame(9, 320, 2, 28000, -1, mode_map_colours[0]);
        mode_text_draw(360, 4, 28000, d.map_top_right_text, 0, -1, mode_map_word_colour(mode_map_colours[0]).v, 0);
    }
    mode_text_draw_parts(8, 4, 28000, d.map_keys[mode_map_state.open_kind == 1 ? 1 : 0], 3, -1,
                         mode_map_word_colour(mode_map_colours[0]).v);
}
// Places' key (+) beside the title.
void draw_places_key() {
    const ScaledTraceBox keys("map_top_keys", 202.0f, 0.0f, 110.0f, 22.0f);
    mode_draw_frame(1, 202, 0, 28000, -1, mode_map_colours[3]);
    mode_text_draw(242, 4, 28000, p0_data().map_top_text, 0, -1, mode_map_word_colour(mode_map_colours[3]).v, 0);
}

// Scrolling at the screen's edges and keeping the view on the map (step 0 and the pause). Across,
// the pointer keeps 32 units from the edges; down, its 32-unit circle keeps below the top band's
// frame line and above the bottom band's, so that what it points at is never under a band.
void scroll_and_clamp() {
    MapState& m = mode_map_state;
    const uint8_t* r = mode_map_current;
    constexpr int32_t top = kMapTopBandH + kMapBandFrame + 16, bottom = kMapBottomBandY - kMapBandFrame - 16;
    if (m.cursor_x <= 31) m.camera_x = (int16_t)(m.camera_x + m.cursor_x - 32), m.cursor_x = 32;
    if (m.cursor_y < top) m.camera_y = (int16_t)(m.camera_y + m.cursor_y - top), m.cursor_y = top;
    if (m.cursor_x > 448) m.camera_x = (int16_t)(m.camera_x + m.cursor_x - 448), m.cursor_x = 448;
    if (m.cursor_y > bottom) m.camera_y = (int16_t)(m.camera_y + m.cursor_y - bottom), m.cursor_y = bottom;
    const int32_t hx = 480 * m.zoom / 100, hy = 272 * m.zoom / 100;
    if (m.camera_x + 240 < hx) m.camera_x = (int16_t)(hx - 240);
    if (m.camera_y + 136 < hy) m.camera_y = (int16_t)(hy - 136);
    if (map_width(r) - hx < m.camera_x + 240) m.camera_x = (int16_t)(map_width(r) - hx - 240);
    if (map_height(r) - hy < m.camera_y + 136) m.camera_y = (int16_t)(map_height(r) - hy - 136);
}

// Step 0; true when the frame ended early.
bool step_free() {
    MapState& m = mode_map_state;
    const P0Data& d = p0_data();
    g_free_drawn = g_menu_light > 0 ? free_light() : -1;
    if (pressed(4) && m.open_kind == 1) {
        if (m.zoom > 30) mode_map_zoom_to(30, m.zoom - 30);
        mode_map_opened_once = 0;
        gutil_se_play_01(group());
        m.state = 2, m.step = 0, m.aux_a = 0, m.aux_b = 0;
        return true;
    }
    if (pressed(6) && m.open_kind == 0) {
        gutil_se_play_04(group());
        set_state32(2);
        return true;
    }
    // The zoom back to where the general menu found the map runs on until a zoom key is held.
    if (!g_zoom_back || held(2) || held(3) || m.zoom_frames <= 0) {
        mode_map_zoom_stop();
        g_zoom_back = false;
    }
    draw_band_titles();
    draw_free_top_keys();
    // The general menu left fades out over the free pointer's panels coming back.
    if (g_menu_light > 0) draw_general_list(menu_light());
    const int32_t sx = (int32_t)screen_scale_x, sy = (int32_t)screen_scale_y;
    int32_t cx = m.cursor_x, cy = m.cursor_y;
    if (held(15)) cx -= sx;
    if (held(13)) cx += sx;
    if (held(12)) cy -= sy;
    if (held(14)) cy += sy;
    cx += (int32_t)((float)mode_map_stick_step_x() * screen_scale_x);
    cy += (int32_t)((float)mode_map_stick_step_y() * screen_scale_y);
    m.cursor_x = (int16_t)cx, m.cursor_y = (int16_t)cy;
    scroll_and_clamp();
    bool picked = false;
    // A picks what the pointer stands on; the help box is lit while it stands on something.
    const Target target = target_at(m.cursor_x, m.cursor_y);
    const bool can_pick = target.place >= 0 || target.sprite >= 0;
    if (pressed(5) && target.place >= 0) {
        m.selection = (int16_t)target.place, m.step = 2, m.list_cursor = m.list_top = 0;
        move_to_place(g_lists.places[target.place]);
        gutil_se_play_01(group());
        picked = true;
    } else if (pressed(5) && target.sprite >= 0) {
        const int32_t q = g_lists.sprites[target.sprite];
        m.list_aux = (int16_t)target.sprite, m.step = 3;
        mode_map_message_lines = 0;
        if (mode_map_sprite_record(mode_map_current, q).placement()) move_to_sprite(q, true);
        gutil_se_play_01(group());
        picked = true;
    }
    if (pressed(7)) {
        if (g_lists.place_count) {
            if (m.selection >= g_lists.place_count || m.selection < 0) m.selection = 0;
            m.step = 1;
            move_to_place(g_lists.places[m.selection]);
            gutil_se_play_30(group());
        } else if (g_lists.sprite_count) {
            if (m.list_aux >= g_lists.sprite_count || m.list_aux < 0) m.list_aux = 0;
            m.step = 3;
            mode_map_message_lines = 0;
            const int32_t q = g_lists.sprites[m.list_aux];
            const MapSpriteView s = mode_map_sprite_record(mode_map_current, q);
            if (s.placement()) {
                move_to_sprite(q, true);
            } else {
                mode_map_cursor_to(s.x() + (s.w() / 2) * (100 - m.zoom) / 100, s.y() + (100 - m.zoom) * d.map_focus[1] / 100,
                                   20);
                mode_map_zoom_to(30, 30);
            }
            gutil_se_play_30(group());
        } else {
            gutil_se_play_05(group());
        }
    }
    if (pressed(8) && general_menu_count() <= 0) {
        gutil_se_play_05(group());
    } else if (pressed(8)) {
        g_zoom_before_menu = m.zoom;
        if (m.zoom > 50) mode_map_zoom_to(50, m.zoom - 50);
        m.step = 5;
        gutil_se_play_01(group());
    }
    int32_t z = m.zoom;
    if (held(2)) z += 2;
    if (held(3)) z -= 2;
    m.zoom = (int8_t)mode_map_clamp_zoom(z);
    help_box(can_pick);
    zoom_hints(m.zoom);
    for (int k = 0; k < 4; k++)
        if (alpha(k) <= 127) alpha(k) += 4;
    clamp_all();
    // The hint box brightens while the pointer finds something to pick; after the general menu
    // its B key fades out with the menu.
    int32_t& hint = mode_map_hint_colour[3];
    hint = clamp128(picked ? hint + 8 : hint);
    if (g_menu_light > 0 && m.step == 0) {
        g_menu_light = g_menu_light > kMapMenuFadeStep ? g_menu_light - kMapMenuFadeStep : 0;
        hint = menu_light();
        for (int k = 0; k < 4; k++) alpha(k) = free_light();
    }
    return false;
}

bool step_places() {
    MapState& m = mode_map_state;
    draw_title(p0_data().map_titles[1], 0);
    pad_keys();
    if (!leave_by_pad()) {
        if (g_lists.place_count) {
            const int32_t old = m.selection;
            int32_t sel = m.selection;
            if (pressed(3)) sel++;
            if (pressed(2)) sel--;
            if (sel < 0) sel = g_lists.place_count - 1;
            if (sel >= g_lists.place_count) sel = 0;
            m.selection = (int16_t)sel;
            if (sel != old) move_to_place(g_lists.places[sel]);
            if (pressed(5)) {
                if (place_menu_opens(sel)) {
                    m.step = 2, m.list_cursor = m.list_top = 0;
                    gutil_se_play_01(group());
                } else {
                    gutil_se_play_05(group());
                }
            }
        }
        if (pressed(7)) {
            if (!g_lists.sprite_count) {
                m.step = 0;
            } else {
                if (m.list_aux >= g_lists.sprite_count || m.list_aux < 0) m.list_aux = 0;
                m.step = 3;
                mode_map_message_lines = 0;
                move_to_sprite(g_lists.sprites[m.list_aux], true);
            }
            gutil_se_play_30(group());
        } else if (pressed(6)) {
            m.step = 0;
        }
    }
    raise(alpha(1));
    if (g_lists.place_count >= 2) raise(alpha(2));
    raise(alpha(3));
    clamp_all();
    raise_hint();
    help_box(m.step == 1 && place_menu_opens(m.selection));
    if (g_lists.place_count >= 2) mode_map_page_hints(p0_data().map_list_hints);
    return false;
}

bool step_menu() {
    MapState& m = mode_map_state;
    draw_menu_title(p0_data().map_titles[2]);
    Choice c;
    build_choice(place_menu(), &c);
    if (!c.count) {
        gutil_se_play_05(group());
        set_step16(1);
        return true;
    }
    pace_list(c.count, true);
    if (pressed(5)) {
        const int32_t cursor = m.list_cursor >= 0 && m.list_cursor < c.count ? m.list_cursor : 0;
        mode_map_set_label(g_lists.places[m.selection], (int32_t)c.values[cursor]);
        set_step16(1);
        gutil_se_play_01(group());
        return true;
    }
    if (pressed(6)) set_step16(1);
    mode_map_draw_list(c.values, c.count, m.list_cursor, m.list_top);
    if (m.list_cursor >= 0 && m.list_cursor < c.count) mode_map_draw_menu_line(c.menu, c.entries[m.list_cursor]);
    if (const char* move = list_move_keys(c.count, m.list_cursor))
        mode_text_draw(8, 4, 28000, move, 0, -1, p0_data().colour_default, 0);
    raise(alpha(1));
    if (c.count >= 7) raise(alpha(2));
    for (int k = 0; k < 3; k++) alpha(k) = clamp128(alpha(k));
    raise_hint();
    help_box(true);
    return false;
}

bool step_sprites() {
    MapState& m = mode_map_state;
    const uint8_t* r = mode_map_current;
    draw_title(p0_data().map_titles[3], 0);
    pad_keys();
    if (!leave_by_pad()) {
        if (g_lists.sprite_count) {
            const int32_t old = m.list_aux;
            int32_t k = m.list_aux;
            if (pressed(2)) k--;
            if (pressed(3)) k++;
            if (k < 0) k = g_lists.sprite_count - 1;
            if (k >= g_lists.sprite_count) k = 0;
            m.list_aux = (int16_t)k;
            if (k != old) {
                move_to_sprite(g_lists.sprites[k], false);
                mode_map_message_lines = 0;
            }
            const uint8_t menu = mode_map_sprite_record(r, g_lists.sprites[k]).menu();
            mode_map_show_message_list(mode_map_find_message_list(r, menu));
        }
        if (pressed(7)) {
            m.step = 0;
            gutil_se_play_30(group());
        } else if (pressed(6)) {
            m.step = 0;
        }
    }
    if (g_lists.sprite_count >= 2) raise(alpha(2));
    raise(alpha(3));
    clamp_all();
    raise_hint();
    if (g_lists.sprite_count >= 2) mode_map_page_hints(p0_data().map_list_hints);
    return false;
}

bool step_pause() {
    MapState& m = mode_map_state;
    draw_title(p0_data().map_titles[4], -1);
    scroll_and_clamp();
    if (m.timer > 0) m.timer--;
    else m.step = mode_map_resume_step < 4 ? mode_map_resume_step : 0;
    return true;
}

// Back from the general menu to the free pointer, the map at the zoom it had before the menu.
void leave_general() {
    MapState& m = mode_map_state;
    if (g_zoom_before_menu > m.zoom) {
        mode_map_zoom_to(g_zoom_before_menu, g_zoom_before_menu - m.zoom);
        g_zoom_back = true;
    }
    g_zoom_before_menu = -1;
    set_step16(0);
}

// The free pointer's keys as the general menu fades in over them, at the rest of its light.
void draw_free_ghost() {
    const MapState& m = mode_map_state;
    const int32_t light = free_light();
    if (light <= 0) return;
    int32_t saved[4];
    for (int k = 0; k < 4; k++) saved[k] = alpha(k), alpha(k) = light;
    draw_free_top_keys();
    const Target t = target_at(m.cursor_x, m.cursor_y);
    help_box(t.place >= 0 || t.sprite >= 0);
    zoom_hints(m.zoom);
    for (int k = 0; k < 4; k++) alpha(k) = saved[k];
}

bool step_general() {
    MapState& m = mode_map_state;
    draw_band_titles();
    Choice c;
    build_choice(mode_map_find_menu(mode_map_current, 0), &c);
    if (!c.count) {
        gutil_se_play_05(group());
        leave_general();
        return true;
    }
    // A takes nothing here: the list shows its entries with no cursor, and scrolls only where it
    // holds more than its box shows. B is named by the bottom row's key.
    const bool scrolls = c.count >= 7;
    if (scrolls) pace_list(c.count, false);
    draw_free_ghost();
    if (scrolls) raise(alpha(2));
    for (int k = 0; k < 3; k++) alpha(k) = clamp128(alpha(k));
    // The menu, its title and its B key fade in together (the hint's alpha is the menu's light).
    mode_map_draw_list(c.values, c.count, m.list_cursor, m.list_top, false, menu_light());
    if (pressed(6)) {
        leave_general();
    } else {
        g_menu_light = g_menu_light < 128 - kMapMenuFadeStep ? g_menu_light + kMapMenuFadeStep : 128;
        mode_map_hint_colour[3] = menu_light();
    }
    if (scrolls) mode_text_draw(8, 4, 28000, list_move_keys(c.count, m.list_cursor), 0, -1, p0_data().colour_default, 0);
    return false;
}

void enter_step(uint8_t step) {
    Choice c;
    switch (step) {
    case 0:
        // Back on the free pointer, the hint box of the step left (its B) goes with it: from the
        // general menu, fading out with it as the free pointer's keys fade back in.
        mode_map_hint_colour[3] = menu_light();
        if (g_menu_light > 0)
            for (int k = 0; k < 4; k++) alpha(k) = free_light();
        break;
    case 1:
        g_menu_light = 0;
        alpha(0) = 0;
        if (g_lists.place_count < 2) alpha(2) = 0;
        break;
    case 2:
        g_menu_light = 0;
        build_choice(place_menu(), &c);
        alpha(0) = alpha(3) = 0;
        if (c.count <= 6) alpha(2) = 0;
        break;
    case 3:
        g_menu_light = 0;
        alpha(0) = alpha(1) = 0;
        if (g_lists.sprite_count < 2) alpha(2) = 0;
        break;
    case 5:
        build_choice(mode_map_find_menu(mode_map_current, 0), &c);
        alpha(0) = alpha(1) = alpha(3) = 0;
        if (c.count <= 6) alpha(2) = 0;
        break;
    default:
        break;
    }
}

void run_active() {
    MapState& m = mode_map_state;
    const uint8_t from = m.step;
    bool early;
    switch (from) {
    case 0: early = step_free(); break;
    case 1: early = step_places(); break;
    case 2: early = step_menu(); break;
    case 3: early = step_sprites(); break;
    case 4: early = step_pause(); break;
    case 5: early = step_general(); break;
    default: early = true; break;
    }
    if (!early && m.step != from) enter_step(m.step);
}

// The pointer stands over the plates and their frames (12000) and under the labels' letters
// (12010). On the free pointer and over the sights it is where the player points; in Places and a
// place's menu it stands beside the chosen place's plate, on its left (on its right at the
// screen's left edge), its 32-unit cell 2 units clear of the plate's 3-unit frame.
void draw_pointer() {
    const MapState& m = mode_map_state;
    int32_t x = m.cursor_x, y = m.cursor_y, px, py, pw, ph;
    if ((m.step == 1 || m.step == 2) && m.selection >= 0 && m.selection < g_lists.place_count &&
        mode_map_plate_box(g_lists.places[m.selection], &px, &py, &pw, &ph)) {
        constexpr int32_t kClear = 3 + 2 + 16;
        x = px - kClear >= 16 ? px - kClear : px + pw + kClear;
        y = py + ph / 2;
    }
    // On the free pointer and under the general menu, at the rest of the menu's light.
    const int32_t* full = p0_data().colour_default;
    const int32_t colour[4] = {full[0], full[1], full[2], full[3] * mode_map_free_light() / 128};
    mode_draw_pointer(x, y, 12005, 100, colour);
}

void run_fade(bool opening) {
    MapState& m = mode_map_state;
    if (m.step == 0) {
        if (!m.use_fade) {
            if (opening) {
                set_state32(1);
                mode_map_slots_hide();
            } else {
                mode_word = m.return_mode;
                mode_map_slots_restore();
            }
            return;
        }
        scr_fade_colour_b(0, 0, 0, opening ? 0 : 128, 30);
        // The screen left is black: its pictures go before the map fades in over it.
        if (opening) mode_map_slots_hide();
        m.timer = 0;
        m.step++;
    } else if (m.step == 1) {
        if (m.timer <= 29) {
            m.timer++;
            return;
        }
        if (opening) {
            m.state = 1, m.step = 0;
        } else {
            mode_word = m.return_mode;
            mode_map_slots_restore();
        }
    }
}

}  // namespace

int32_t mode_map_menu_light() {
    const MapState& m = mode_map_state;
    return m.state == 1 && (m.step == 0 || m.step == 5) ? g_menu_light : 0;
}

void mode_map_slots_hide() {
    for (int n = 0; n < 5; n++) {
        memset(g_saved_slots[n], 0, sizeof g_saved_slots[n]);
        gutil_slot_get_colour(n, g_saved_slots[n]);
        const int32_t* v = g_saved_slots[n];
        if (v[3] || v[7] || v[11] || v[15]) gutil_slot_set_colour(n, p0_data().params_default, 0);
    }
}

void mode_map_slots_restore() {
    for (int n = 0; n < 5; n++) gutil_slot_set_colour(n, g_saved_slots[n], 0);
}

void mode_map_enter() {
    MapState& m = mode_map_state;
    mode_map_drawn_zoom = (int8_t)(m.zoom - 1);
    set_state32(0);
    mode_map_hint_colour[3] = 0;
    g_menu_light = 0;
    g_free_drawn = -1;
    mode_word = 701;
    m.cursor_x = 240, m.cursor_y = 136;
    for (int k = 0; k < 4; k++) alpha(k) = 0;
    if (m.camera_x < 0) m.camera_x = 0;
    if (m.camera_y < 0) m.camera_y = 0;
    if (const uint8_t* r = mode_map_current) {
        if (map_width(r) < m.camera_x + 480) m.camera_x = (int16_t)(map_width(r) - 480);
        if (map_height(r) < m.camera_y + 272) m.camera_y = (int16_t)(map_height(r) - 272);
    }
    gutil_handle_assign_raw(&mode_map_image, nullptr);
}

void mode_map_open_now() {
    g_keys_off = true;
    mode_map_enter();
    mode_map_update();
    g_keys_off = false;
}

void mode_map_update() {
    MapState& m = mode_map_state;
    const uint8_t* r = mode_map_current;
    if (!r) {
        mode_word = m.return_mode;
        return;
    }
    const int32_t mode_before = mode_word;
    build_lists(r);
    update_sprites(r);
    mode_map_step_cursor();
    bool active = false, still = false;
    if (m.state == 0) {
        run_fade(true);
        // The frame the map stands open in runs its step: it shows whole, bands, keys and pointer,
        // from its first frame.
        if (m.state == 1) {
            active = true;
            run_active();
        }
    } else if (m.state == 2) {
        run_fade(false);
    } else if (m.state == 1) {
        active = true;
        run_active();
        // A close with no fade leaves on the frame its key is pressed: the map is not drawn once
        // more with its keys taken down.
        if (m.state == 2 && !m.use_fade) run_fade(false);
    }
    // Handed back to the play screen at once, the frame is that screen's alone: its script's step
    // decides whether the map still stands under the page (drawn with its sprites by the page) or
    // the page shows alone.
    if (mode_before == 701 && mode_word == 201 && !m.use_fade) {
        mode_play_update();
        // A script that leaves the page at once for another screen: that screen's first frame is
        // this one (the map's own, left for again, ran in the play screen's step).
        if (mode_word != 201 && mode_word != 701 && mode_word != kModeBoot && mode_word % 2 == 0) mode_machine_screen_step();
        return;
    }
    // Under its fades in and out the map stands whole on its free pointer, its keys not heeded:
    // they fade with it.
    const uint8_t fade_state = m.state, fade_step = m.step;
    if (m.use_fade && m.state != 1 && mode_word == 701) {
        still = active = true;
        m.state = 1, m.step = 0;
        for (int k = 0; k < 4; k++) alpha(k) = 128;
        g_keys_off = true;
        step_free();
        g_keys_off = false;
    }
    mode_map_draw(0);
    if (active && m.state == 1 && (m.step != 5 || free_light() > 0)) draw_pointer();
    const P0Data& d = p0_data();
    if (m.state != 1) {
        // Closing with no fade, the screen shows its bands and title still, with no key.
        draw_title(d.map_titles[0], 0);
        mode_draw_rect(0, 5, kMapBottomBandY, 15010, 470, 25, d.colour_default, 1);
        return;
    }
    if (!active) return;
    if (m.step == 0 && g_free_drawn >= 0) {
        // With the rest of the free pointer's keys, not before the general menu's title has gone.
        const int32_t saved = alpha(3);
        alpha(3) = g_free_drawn;
        draw_places_key();
        alpha(3) = saved;
    } else if (m.step != 2 && m.step != 4 && m.step != 5) {
        draw_places_key();
    } else if (m.step == 5 && free_light() > 0) {
        // Under the general menu fading in, at the rest of its light.
        const int32_t saved = alpha(3);
        alpha(3) = free_light();
        draw_places_key();
        alpha(3) = saved;
    }
    if (mode_map_bottom_band_shown(m.state, m.step)) {
        // The bottom key row stands on a band of its own, over the plates, labels and pointer
        // the view sets low on the screen (at 12000 to 12010) and under the mini-map (15020).
        mode_draw_rect(0, 5, kMapBottomBandY, 15010, 470, 25, d.colour_default, 1);
        const bool closing = m.step == 0 && m.open_kind == 1;
        const ScaledTraceBox keys("map_keys", 360.0f, 249.0f, 110.0f, 22.0f);
        mode_draw_frame(closing ? 3 : 2, 360, 249, 28000, -1, mode_map_hint_colour);
        mode_text_draw(400, 252, 28000, closing ? d.map_close_hint : d.map_general_hint, 0, -1,
                       mode_map_word_colour(mode_map_hint_colour).v, 0);
    }
    if (still) m.state = fade_state, m.step = fade_step;
}
