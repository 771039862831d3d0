// The maps of the map screen: the map data blob's records (read in place, little-endian), the
// screen's saved state, the camera, pointer and zoom tweens, hit tests, the renderer and its
// windows, map opening with the layout file, and the screen's globals. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/handles.h"

constexpr int kMapMaxSprites = 64, kMapMaxPoints = 64, kMapMaxMenuEntries = 64;
constexpr int kMapSpriteFixed = 28, kMapPointFixed = 14, kMapMenuEntrySize = 48;
// The screen's two bands over the plates: the title's band at the top (y 0 to 46) and the bottom
// key row's (from y 246), each with its frame's line, which the box skin draws 5 units outside it.
// The mini-map stands below the top band's line.
constexpr int kMapTopBandH = 46, kMapBottomBandY = 246, kMapBandFrame = 5, kMapMiniMapY = 56;
// The active screen shows the top band in every step, low (y 0 to 18, over the list box's frame
// from y 24) in a place's menu (2) and the general menu (5), whose titles stand higher; and the
// bottom band in every step but the pause (4). Opening and closing (states 0 and 2) show both
// bands as the free pointer's, with no keys.
// The general menu's fade (0 to 128, by kMapMenuFadeStep a frame) runs in three parts, each
// standing clear of the others: the free pointer's panels, pointer and mini-map fade out (part 0),
// its band into the menu's lower one (1), then the menu, its title and its key fade in (2); out,
// the other way. mode_map_menu_part gives a part's light, 0 to 128.
constexpr int kMapMenuBandH = 18, kMapMenuFadeStep = 8;
int32_t mode_map_menu_light();
inline int32_t mode_map_menu_part(int32_t fade, int32_t part) {
    const int32_t v = 3 * fade - 128 * part;
    return v < 0 ? 0 : v > 128 ? 128 : v;
}
// The free pointer's light under the general menu's fade: the rest of its first part.
inline int32_t mode_map_free_light() { return 128 - mode_map_menu_part(mode_map_menu_light(), 0); }
inline int32_t mode_map_top_band_height(uint8_t state, uint8_t step) {
    return state == 1 && (step == 2 || (step == 5 && mode_map_menu_part(mode_map_menu_light(), 1) >= 128)) ? kMapMenuBandH
                                                                                                       : kMapTopBandH;
}
inline bool mode_map_bottom_band_shown(uint8_t state, uint8_t step) { return state != 1 || step != 4; }

// The frame a script leaves the play screen for the map in (no fade): the map screen's first
// frame runs in it, with no key taken (the keys of the frame were the play screen's).
void mode_map_open_now();

// The colour of a key's word beside its icon: glyphs take four times an alpha below 64 where icons
// take twice it, so the word at half its icon's alpha fades in and out with it (and at full alpha,
// which both show whole, stays full).
struct MapWordColour {
    int32_t v[4];
};
inline MapWordColour mode_map_word_colour(const int32_t* c) { return {{c[0], c[1], c[2], c[3] >= 128 ? c[3] : c[3] / 2}}; }

struct MapState {
    uint8_t state, step, aux_a, aux_b;
    int32_t return_mode;
    int32_t timer;
    int16_t open_kind, use_fade, map_id, selection;
    int16_t cursor_x, cursor_y, cursor_from_x, cursor_from_y, cursor_to_x, cursor_to_y, cursor_frame, cursor_frames;
    int16_t list_cursor, list_top, list_aux;
    int16_t camera_x, camera_y, camera_from_x, camera_from_y, camera_to_x, camera_to_y, camera_frame, camera_frames;
    int8_t zoom, zoom_from, zoom_to, zoom_frame, zoom_frames, unused;
    int32_t label_text[64];
};
static_assert(sizeof(MapState) == 320);
static_assert(offsetof(MapState, return_mode) == 4 && offsetof(MapState, open_kind) == 12);
static_assert(offsetof(MapState, cursor_x) == 20 && offsetof(MapState, list_cursor) == 36);
static_assert(offsetof(MapState, camera_x) == 42 && offsetof(MapState, zoom) == 58);
static_assert(offsetof(MapState, label_text) == 64);

// Record views: p points at the record's first byte inside the blob.
enum MapKind { kMapSprites, kMapPoints, kMapMessages, kMapMenus, kMapLists };

inline uint16_t map_u16(const uint8_t* p, int at) { return (uint16_t)(p[at] | p[at + 1] << 8); }
inline int16_t map_s16(const uint8_t* p, int at) { return (int16_t)map_u16(p, at); }
inline uint32_t map_u32(const uint8_t* p, int at) {
    return (uint32_t)p[at] | (uint32_t)p[at + 1] << 8 | (uint32_t)p[at + 2] << 16 | (uint32_t)p[at + 3] << 24;
}
inline void map_put16(uint8_t* p, int at, int32_t v) {
    p[at] = (uint8_t)v;
    p[at + 1] = (uint8_t)(v >> 8);
}

// A map record: width, height, the menu-access flag range and the five counts.
inline uint16_t map_width(const uint8_t* r) { return map_u16(r, 0); }
inline uint16_t map_height(const uint8_t* r) { return map_u16(r, 2); }
inline uint16_t map_menu_flag_first(const uint8_t* r) { return map_u16(r, 4); }
inline uint16_t map_menu_flag_last(const uint8_t* r) { return map_u16(r, 6); }
inline uint8_t map_count(const uint8_t* r, int kind) { return r[8 + kind]; }

// A map sprite (kind 0) and a point (kind 1).
struct MapSpriteView {
    uint8_t* p;
    int16_t sprite_id() const { return map_s16(p, 0); }
    int16_t image() const { return map_s16(p, 2); }
    int16_t x() const { return map_s16(p, 4); }
    int16_t y() const { return map_s16(p, 6); }
    int16_t z() const { return map_s16(p, 8); }
    int16_t w() const { return map_s16(p, 10); }
    int16_t h() const { return map_s16(p, 12); }
    int16_t left() const { return map_s16(p, 14); }
    int16_t top() const { return map_s16(p, 16); }
    int16_t right() const { return map_s16(p, 18); }
    int16_t bottom() const { return map_s16(p, 20); }
    uint8_t placement() const { return p[24]; }
    uint8_t menu() const { return p[25]; }
    const uint8_t* flags() const { return p + 26; }   // need count, veto count, then the ids from +2
};
struct MapPointView {
    uint8_t* p;
    int16_t x() const { return map_s16(p, 2); }
    int16_t y() const { return map_s16(p, 4); }
    int16_t enabled() const { return map_s16(p, 6); }
    uint8_t point_id() const { return p[8]; }
    uint8_t menu() const { return p[12]; }
    uint8_t zoomed() const { return p[13]; }
    const uint8_t* flags() const { return p + 10; }
};

// All need flags (the list's first count) set and no veto flag set; each test stops at the first
// flag that decides. counts points at {need, veto}; the ids follow at ids.
bool mode_map_flags_hold(const uint8_t* counts, const uint8_t* ids);
inline bool map_sprite_flags_hold(MapSpriteView s) { return mode_map_flags_hold(s.p + 26, s.p + kMapSpriteFixed); }
inline bool map_point_flags_hold(MapPointView t) { return mode_map_flags_hold(t.p + 10, t.p + kMapPointFixed); }

// ---------------------------------------------------------------------------------------------
// Globals.

extern MapState mode_map_state;
extern uint8_t* mode_map_data;        // the blob (null when none)
extern uint8_t* mode_map_directory;
extern uint32_t mode_map_data_size;
extern int32_t mode_map_current_id;
extern uint8_t* mode_map_current;     // the open map record, null when none
extern uint8_t mode_map_sprite_shown[64];
extern uint8_t mode_map_opened_once;
extern uint8_t mode_map_message_lines;
extern int8_t mode_map_drawn_zoom;
extern int32_t mode_map_last_opened;
extern RefHandle mode_map_image;
extern uint8_t mode_map_resume_step;
extern int32_t mode_map_hint_colour[4];
extern int32_t mode_map_colours[4][4];   // colours A..D: top-right box, help box, page hints, top box

// The blob's checks: why the directory is broken, or why map entry i is (null when sound). Every
// offset, count, record and text must lie inside the blob; at most 64 sprites, points and menu
// entries.
const char* mode_map_blob_problem(const uint8_t* blob, uint32_t size);
const char* mode_map_entry_problem(const uint8_t* blob, uint32_t size, int32_t entry);
// Why a layout file is broken (null when its header, sections and records end inside it).
const char* mode_map_layout_problem(const uint8_t* file, uint32_t size);

// Record look-ups (r a map record, i from 0); the message, menu and list look-ups fall back to the
// first record of the kind (null when the map has none).
uint8_t* mode_map_record(const uint8_t* r, int kind, int32_t i);
MapSpriteView mode_map_sprite_record(const uint8_t* r, int32_t i);
MapPointView mode_map_point_record(const uint8_t* r, int32_t i);
uint8_t* mode_map_message_record(const uint8_t* r, int32_t i);
uint8_t* mode_map_menu_record(const uint8_t* r, int32_t i);
uint8_t* mode_map_message_list_record(const uint8_t* r, int32_t i);
uint8_t* mode_map_find_message(const uint8_t* r, uint16_t id);
uint8_t* mode_map_find_message_list(const uint8_t* r, uint16_t id);
uint8_t* mode_map_find_menu(const uint8_t* r, uint8_t id);
uint8_t* mode_map_find(int32_t id);
void mode_map_select(int32_t id);
uint8_t* mode_map_record_at(int32_t i);

// Tweens and input.
void mode_map_cursor_to(int32_t x, int32_t y, int32_t frames);
int32_t mode_map_clamp_zoom(int32_t z);   // 30..66
void mode_map_step_camera();              // one frame of each tween
void mode_map_step_cursor();
void mode_map_step_zoom();
void mode_map_point_screen(MapPointView p, int32_t* sx, int32_t* sy);
// A map position on screen under the camera at scale s percent (100 - zoom).
int32_t mode_map_project_x(int32_t x, int32_t s);
int32_t mode_map_project_y(int32_t y, int32_t s);
void mode_map_camera_stop();
void mode_map_cursor_stop();
void mode_map_zoom_stop();
int32_t mode_map_stick_step_x();
int32_t mode_map_stick_step_y();
int32_t mode_map_sprite_hit(int32_t x, int32_t y);
int32_t mode_map_point_hit(int32_t x, int32_t y);

// Layout file, labels.
void mode_map_load_layout();
void mode_map_apply_layout(const uint8_t* file, uint32_t size, uint32_t at);
void mode_map_set_label(int32_t i, int32_t text);
int32_t mode_map_get_label(int32_t i);

// Renderer and windows.
void mode_map_draw_tiles(MapSpriteView background, int32_t cols, int32_t rows);
void mode_map_draw_overlay();
void mode_map_draw_plate(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h);
// The box of point i's plate as the renderer draws it this frame (frame line not included); false
// when the plate is not drawn.
bool mode_map_plate_box(int32_t i, int32_t* x, int32_t* y, int32_t* w, int32_t* h);
void mode_map_draw_label_box(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h);
void mode_map_use_picture_a(int32_t k);
void mode_map_use_picture_b(int32_t k);
int32_t mode_map_label_size(int32_t zoom);
// The page hints at the bottom left, in colour C.
void mode_map_page_hints(const char* const texts[2]);
// pointer: the list marks the row its cursor stands on (a list that A takes from).
// The list at light (0 to 128) of its box, rows and pointer.
void mode_map_draw_list(const uint32_t* values, int32_t count, int32_t cursor, int32_t row, bool pointer = true,
                        int32_t light = 128);
void mode_map_draw_menu_line(const uint8_t* menu, int32_t entry);
void mode_map_show_message_list(const uint8_t* list);
void mode_map_draw_message(const uint8_t* message);

// The screen's picture slots while it is active.
void mode_map_slots_hide();
void mode_map_slots_restore();
