// The map data blob and the layout file: their checks, the record look-ups, the tweens of the
// camera, pointer and zoom, the stick steps and hit tests, map opening, the labels, and the map
// state's part of the save image.
#include "game/program0/map_data.h"

#include <cstring>

#include "game/app/texture_registry.h"
#include "game/foundation/gfx_object.h"
#include "game/foundation/heaps.h"
#include "game/foundation/module_exit.h"
#include "game/program0/p0_data.h"
#include "game/program0/program0.h"
#include "game/pad/gutil_pad.h"
#include "game/util/banks.h"
#include "platform_modules/plt.h"

// Checks the map blob and the layout file, then reads and patches the map records where they lie
// in the blob. Registering takes the blob and applies the layout to it; opening a map finds its
// record by id, points mode_map_current at it and pushes its sprites to the screen. Checks come
// before reads: the directory is checked at registration and a map's records at each find, so the
// look-ups behind them do no range checks. Tweens, hit tests and labels then work on
// mode_map_state and the current record.
MapState mode_map_state;
// Owns the blob. mode_map_directory holds the same address, so the two are set and cleared
// together and only this one is freed.
uint8_t* mode_map_data;
uint8_t* mode_map_directory;
uint32_t mode_map_data_size;
int32_t mode_map_current_id;
// Points into the blob, so it dies with it; drop_blob clears it for that reason.
uint8_t* mode_map_current;
uint8_t mode_map_sprite_shown[64];
uint8_t mode_map_opened_once;
uint8_t mode_map_message_lines;
int8_t mode_map_drawn_zoom;
int32_t mode_map_last_opened;
RefHandle mode_map_image;
uint8_t mode_map_resume_step;
int32_t mode_map_hint_colour[4];
int32_t mode_map_colours[4][4];

namespace {

constexpr int kLayoutSections = 7;

// The subtraction runs only once at <= size is known, so nothing wraps. With size 100, at 96 and n
// 4 fit, at 97 and n 4 do not.
bool fits(uint64_t at, uint64_t n, uint32_t size) { return at <= size && n <= size - at; }

// A zero byte at or after at inside the blob: the end of the text that starts there.
bool text_ends(const uint8_t* b, uint32_t size, uint64_t at, uint64_t* next) {
    for (uint64_t i = at; i < size; i++)
        if (!b[i]) {
            *next = i + 1;
            return true;
        }
    return false;
}

// Each kind checks its fixed part first, because the counts that size the rest are read from it.
const char* record_problem(const uint8_t* b, uint32_t size, int kind, uint32_t at) {
    switch (kind) {
    case kMapSprites:
        if (!fits(at, kMapSpriteFixed, size)) return "a sprite record runs past the end";
        // Flag ids take two bytes each: 3 need flags and 1 veto flag make a record of 28 + 8 = 36
        // bytes.
        if (!fits(at, kMapSpriteFixed + 2u * (b[at + 26] + b[at + 27]), size)) return "a sprite's flags run past the end";
        return nullptr;
    case kMapPoints:
        if (!fits(at, kMapPointFixed, size)) return "a point record runs past the end";
        if (!fits(at, kMapPointFixed + 2u * (b[at + 10] + b[at + 11]), size)) return "a point's flags run past the end";
        return nullptr;
    case kMapMessages: {
        if (!fits(at, 4, size)) return "a message runs past the end";
        // p is both the start and the result of text_ends: the lines lie back to back, each
        // starting after the zero byte of the one before.
        uint64_t p = at + 4;
        for (int line = 0; line < map_u16(b + at, 2); line++)
            if (!text_ends(b, size, p, &p)) return "a message's text does not end inside the file";
        return nullptr;
    }
    case kMapMenus: {
        if (!fits(at, 4, size)) return "a menu runs past the end";
        const uint8_t n = b[at + 1];
        if (n > kMapMaxMenuEntries) return "a menu has more than 64 entries";
        // Two entries need 4 + 2 * 48 = 100 bytes. The text of an entry starts 2 bytes into it.
        if (!fits(at, 4 + (uint64_t)kMapMenuEntrySize * n, size)) return "a menu's entries run past the end";
        uint64_t next;
        for (int e = 0; e < n; e++)
            if (!text_ends(b, size, at + 4 + (uint64_t)kMapMenuEntrySize * e + 2, &next))
                return "a menu entry's text does not end inside the file";
        return nullptr;
    }
    default:
        if (!fits(at, 4, size)) return "a message list runs past the end";
        if (!fits(at, 4 + 4ull * map_u16(b + at, 2), size)) return "a message list's entries run past the end";
        return nullptr;
    }
}

// The scale in percent falls as zoom rises: zoom 30 gives 70, zoom 66 gives 34.
int32_t s_of(int32_t zoom) { return 100 - zoom; }

// The eight fields of a two-value tween: value, start, target, frame, length.
struct PairTween {
    // References, not copies: a PairTween passed by value still writes to the fields it was built
    // from.
    int16_t &x, &y, &from_x, &from_y, &to_x, &to_y, &frame, &frames;
};

// One frame of a two-value tween: n + 1 values for n frames, the start and the target included.
void step_pair(PairTween t) {
    // A length of 0 marks an idle tween, so stepping it every frame leaves the value alone.
    if (t.frames <= 0) return;
    t.x = (int16_t)gutil_lerp_int(t.from_x, t.to_x, t.frame, t.frames);
    t.y = (int16_t)gutil_lerp_int(t.from_y, t.to_y, t.frame, t.frames);
    t.frame++;
    // With a length of 2 the calls use frames 0, 1 and 2; the third raises frame to 3, past the
    // length, and both return to 0, which is idle.
    if (t.frames < t.frame) t.frame = t.frames = 0;
}

// Drops the map screen's texture at the module's exit.
[[maybe_unused]] const bool g_image_exit =
    (guest_atexit([](void*) { handle_release(&mode_map_image); }, nullptr, nullptr), true);

// The dead zone is taken off before the division, so speed grows from zero at its edge. The
// division cuts toward zero: 44 still gives 0, 45 gives 1 and -45 gives -1.
int32_t stick_step(int32_t v) {
    if (v >= -25 && v <= 25) return 0;
    return v > 25 ? (v - 25) / 20 : (v + 25) / 20;
}

}  // namespace

// Scales about the middle of the 480 by 272 screen. With camera_x 0 and s 50, x 440 lands at 50 *
// 200 / 100 + 240 = 340. Multiplying before dividing keeps the precision.
int32_t mode_map_project_x(int32_t x, int32_t s) { return s * (x - mode_map_state.camera_x - 240) / 100 + 240; }
int32_t mode_map_project_y(int32_t y, int32_t s) { return s * (y - mode_map_state.camera_y - 136) / 100 + 136; }

const char* mode_map_blob_problem(const uint8_t* b, uint32_t size) {
    if (!b || size < 4) return "shorter than its directory";
    // A count with its top bit set turns negative here and is refused below. A directory of 3 maps
    // needs 4 + 3 * 8 = 28 bytes.
    const int32_t n = (int32_t)map_u32(b, 0);
    if (n < 0 || !fits(4, 8ull * (uint32_t)n, size)) return "its directory runs past the end";
    return nullptr;
}

// entry must lie in a directory that mode_map_blob_problem has passed, since its offset is read
// here without a check.
const char* mode_map_entry_problem(const uint8_t* b, uint32_t size, int32_t entry) {
    const uint32_t at = map_u32(b, 4 + 8 * entry + 4);
    if (!fits(at, 16, size)) return "its record runs past the end";
    const uint8_t* r = b + at;
    // The limits match the arrays indexed by record number: mode_map_sprite_shown for sprites and
    // label_text for points, 64 each.
    if (map_count(r, kMapSprites) > kMapMaxSprites) return "it has more than 64 sprites";
    if (map_count(r, kMapPoints) > kMapMaxPoints) return "it has more than 64 points";
    uint32_t total = 0;
    for (int k = 0; k < 5; k++) total += map_count(r, k);
    if (!fits(at + 16ull, 4ull * total, size)) return "its offset table runs past the end";
    // Runs on across the kinds without a reset, because all five share one offset table. The
    // offsets count from the start of the blob, not of the map record.
    uint32_t index = 0;
    for (int k = 0; k < 5; k++)
        for (int i = 0; i < map_count(r, k); i++, index++)
            if (const char* why = record_problem(b, size, k, map_u32(r, 16 + 4 * index))) return why;
    return nullptr;
}

const char* mode_map_layout_problem(const uint8_t* f, uint32_t size) {
    if (!f || size < 8 * kLayoutSections) return "shorter than its header";
    const char(*tags)[4] = p0_data().map_layout_tags;
    for (int k = 0; k < kLayoutSections; k++) {
        // Held in 64 bits so that adding to a large offset from the file cannot wrap back into
        // range.
        uint64_t at = map_u32(f, 8 * k + 4);
        for (;;) {
            if (!fits(at, 4, size)) return "a section does not end inside the file";
            const uint8_t* t = f + at;
            at += 4;
            // The first tag ends the section. Each other turn moves at least 4 bytes on, so a
            // section without an end tag stops at the size check above.
            if (!memcmp(t, tags[0], 4)) break;
            // The second tag carries 2 words and the third 5. An unknown word carries none and is
            // stepped over by itself.
            const uint64_t words = !memcmp(t, tags[1], 4) ? 2 : !memcmp(t, tags[2], 4) ? 5 : 0;
            if (!fits(at, 4 * words, size)) return "a record runs past the end";
            at += 4 * words;
        }
    }
    return nullptr;
}

// The veto ids follow the need ids in the same list. With both counts 0 the answer is true.
bool mode_map_flags_hold(const uint8_t* counts, const uint8_t* ids) {
    for (int i = 0; i < counts[0]; i++)
        if (!app_test_flag(map_u16(ids, 2 * i))) return false;
    for (int i = 0; i < counts[1]; i++)
        if (app_test_flag(map_u16(ids, 2 * (counts[0] + i)))) return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Look-ups.

uint8_t* mode_map_record(const uint8_t* r, int kind, int32_t i) {
    // Skips the offsets of the kinds before this one. With 3 sprites and 2 points, message 1 is
    // entry 3 + 2 + 1 = 6, its offset 40 bytes into the record. i is not checked and must be below
    // the kind's count.
    int32_t index = i;
    for (int k = 0; k < kind; k++) index += map_count(r, k);
    return mode_map_data + map_u32(r, 16 + 4 * index);
}

MapSpriteView mode_map_sprite_record(const uint8_t* r, int32_t i) { return {mode_map_record(r, kMapSprites, i)}; }
MapPointView mode_map_point_record(const uint8_t* r, int32_t i) { return {mode_map_record(r, kMapPoints, i)}; }

namespace {

// The i-th record of a kind, the first when i is outside the records; null when it has none.
uint8_t* nth_or_first(const uint8_t* r, int kind, int32_t i) {
    if (!map_count(r, kind)) return nullptr;
    return mode_map_record(r, kind, i >= 0 && i < map_count(r, kind) ? i : 0);
}

template <typename Id>
uint8_t* find_by_id(const uint8_t* r, int kind, Id id, Id (*id_of)(const uint8_t*)) {
    // The first record wins when ids repeat. An unknown id yields the first record of the kind, so
    // a result that is not null does not prove the id exists.
    for (int i = 0; i < map_count(r, kind); i++)
        if (uint8_t* p = mode_map_record(r, kind, i); id_of(p) == id) return p;
    return nth_or_first(r, kind, 0);
}

uint16_t u16_id(const uint8_t* p) { return map_u16(p, 0); }
uint8_t byte_id(const uint8_t* p) { return p[0]; }

}  // namespace

uint8_t* mode_map_message_record(const uint8_t* r, int32_t i) { return nth_or_first(r, kMapMessages, i); }
uint8_t* mode_map_menu_record(const uint8_t* r, int32_t i) { return nth_or_first(r, kMapMenus, i); }
uint8_t* mode_map_message_list_record(const uint8_t* r, int32_t i) { return nth_or_first(r, kMapLists, i); }
uint8_t* mode_map_find_message(const uint8_t* r, uint16_t id) { return find_by_id(r, kMapMessages, id, u16_id); }
uint8_t* mode_map_find_message_list(const uint8_t* r, uint16_t id) { return find_by_id(r, kMapLists, id, u16_id); }
uint8_t* mode_map_find_menu(const uint8_t* r, uint8_t id) { return find_by_id(r, kMapMenus, id, byte_id); }

namespace {

// The directory entry of a map id, -1 when none.
int32_t entry_of(int32_t id) {
    // There is no directory until a blob is registered, and none again after a release; every id
    // is then unknown.
    if (!mode_map_directory) return -1;
    const int32_t n = (int32_t)map_u32(mode_map_directory, 0);
    for (int32_t i = 0; i < n; i++)
        if ((int32_t)map_u32(mode_map_directory, 4 + 8 * i) == id) return i;
    return -1;
}

}  // namespace

// A map whose records fail their checks is not found (with a log line).
uint8_t* mode_map_find(int32_t id) {
    const int32_t i = entry_of(id);
    if (i < 0) return nullptr;
    // Runs at every find, not once at registration, so one broken map leaves the others usable.
    if (const char* why = mode_map_entry_problem(mode_map_data, mode_map_data_size, i)) {
        plt_log("p0: map %d is broken (%s); it does not open", (int)id, why);
        return nullptr;
    }
    return mode_map_record_at(i);
}

// An unknown or broken id leaves the previous map selected, unlike mode_map_open, which drops the
// current map when the one asked for is broken.
void mode_map_select(int32_t id) {
    if (uint8_t* r = mode_map_find(id)) {
        mode_map_current_id = id;
        mode_map_current = r;
    }
}

// Checks neither i nor the record; mode_map_find is the checked way in.
uint8_t* mode_map_record_at(int32_t i) { return mode_map_data + map_u32(mode_map_directory, 4 + 8 * i + 4); }

// ---------------------------------------------------------------------------------------------
// Tweens and input.

namespace {

// Set at once (frames <= 0) or start a tween from the current value.
void tween_to(PairTween t, int32_t x, int32_t y, int32_t frames) {
    if (frames <= 0) {
        t.x = (int16_t)x, t.y = (int16_t)y;
        // Clearing the length also cancels a tween still running, which would otherwise overwrite
        // the value at its next step.
        t.frame = t.frames = 0;
        return;
    }
    // Starting from the value shown now lets a new target replace a running tween without a jump.
    t.from_x = t.x, t.from_y = t.y;
    t.to_x = (int16_t)x, t.to_y = (int16_t)y;
    t.frame = 0, t.frames = (int16_t)frames;
}

PairTween camera() {
    MapState& m = mode_map_state;
    return {m.camera_x, m.camera_y, m.camera_from_x, m.camera_from_y, m.camera_to_x, m.camera_to_y, m.camera_frame,
            m.camera_frames};
}
PairTween cursor() {
    MapState& m = mode_map_state;
    return {m.cursor_x, m.cursor_y, m.cursor_from_x, m.cursor_from_y, m.cursor_to_x, m.cursor_to_y, m.cursor_frame,
            m.cursor_frames};
}

}  // namespace

void mode_map_camera_to(int32_t x, int32_t y, int32_t frames) { tween_to(camera(), x, y, frames); }
void mode_map_cursor_to(int32_t x, int32_t y, int32_t frames) { tween_to(cursor(), x, y, frames); }

// Both ends are kept: 29 becomes 30, 67 becomes 66.
int32_t mode_map_clamp_zoom(int32_t z) { return z > 66 ? 66 : z <= 29 ? 30 : z; }

void mode_map_zoom_to(int32_t z, int32_t frames) {
    MapState& m = mode_map_state;
    if (frames < 1) {
        m.zoom = (int8_t)mode_map_clamp_zoom(z);
        m.zoom_frame = m.zoom_frames = 0;
        return;
    }
    // The target is stored unclamped and each step clamps its result. A tween from 60 to 80
    // therefore reaches 66 before its last frame and stays there.
    m.zoom_from = m.zoom, m.zoom_to = (int8_t)z;
    m.zoom_frame = 0, m.zoom_frames = (int8_t)frames;
}

// Clearing the length is enough to freeze the camera where it is: the step then returns at once,
// and the next tween resets the frame counter itself.
void mode_map_camera_stop() { mode_map_state.camera_frames = 0; }
void mode_map_cursor_stop() { mode_map_state.cursor_frames = 0; }
void mode_map_zoom_stop() { mode_map_state.zoom_frames = 0; }

void mode_map_step_camera() { step_pair(camera()); }
void mode_map_step_cursor() { step_pair(cursor()); }

void mode_map_step_zoom() {
    MapState& m = mode_map_state;
    if (m.zoom_frames <= 0) return;
    m.zoom = (int8_t)mode_map_clamp_zoom(gutil_lerp_int(m.zoom_from, m.zoom_to, m.zoom_frame, m.zoom_frames));
    m.zoom_frame++;
    if (m.zoom_frames < m.zoom_frame) m.zoom_frame = m.zoom_frames = 0;
}

int32_t mode_map_stick_step_x() { return stick_step(gutil_pad_stick_x()); }
int32_t mode_map_stick_step_y() { return stick_step(gutil_pad_stick_y()); }

int32_t mode_map_sprite_hit(int32_t x, int32_t y) {
    const uint8_t* r = mode_map_current;
    if (!r) return -1;
    const int32_t s = s_of(mode_map_state.zoom);
    // The first hit in record order wins where sprites overlap.
    for (int i = 0; i < map_count(r, kMapSprites); i++) {
        const MapSpriteView m = mode_map_sprite_record(r, i);
        // The shown marks go by record number, not by sprite id.
        if (!m.menu() || !mode_map_sprite_shown[i]) continue;
        int32_t l = m.x(), t = m.y(), w = m.w(), h = m.h();
        if (m.placement() == 1) l = mode_map_project_x(l, s), t = mode_map_project_y(t, s), w = s * w / 100, h = s * h / 100;
        // The edges do not count: l 10 and w 5 hit from 11 to 14.
        if (l < x && x < l + w && t < y && y < t + h) return i;
    }
    return -1;
}

// The screen position of a point: projected when it is zoom-placed.
void mode_map_point_screen(MapPointView p, int32_t* sx, int32_t* sy) {
    const int32_t s = s_of(mode_map_state.zoom);
    *sx = p.zoomed() ? mode_map_project_x(p.x(), s) : p.x();
    *sy = p.zoomed() ? mode_map_project_y(p.y(), s) : p.y();
}

int32_t mode_map_point_hit(int32_t x, int32_t y) {
    const uint8_t* r = mode_map_current;
    if (!r) return -1;
    // Half the plate's height follows the scale: s 70 gives 140 / 5 / 2 = 14, s 34 gives 6.
    const int32_t s = s_of(mode_map_state.zoom), half_h = s * 2 / 5 / 2;
    for (int i = 0; i < map_count(r, kMapPoints); i++) {
        const MapPointView p = mode_map_point_record(r, i);
        if (!map_point_flags_hold(p)) continue;
        int32_t sx, sy;
        mode_map_point_screen(p, &sx, &sy);
        if (!(sy - half_h < y && y < sy + half_h)) continue;
        bool across;
        // Labels are kept by the point's place in the record, the same i that is returned, not by
        // its point id.
        if (const int32_t label = mode_map_state.label_text[i]) {
            char text[256];
            scr_text_copy_by_id(label, text, sizeof text);
            // The box reaches further right than left. With s 50 and a text width of 94, w is 50
            // and u is 8, so x hits between sx - 29 and sx + 33.
            const int32_t w = s * (mode_text_width(text, -2, 0) + 6) / 100, u = s * 4 / 25;
            across = sx - w / 2 - u / 2 < x && x < sx + w / 2 + u;
        } else {
            // Without a label the target is centred: s 50 gives d 60, 30 to each side.
            const int32_t d = s * 6 / 5;
            across = sx - d / 2 < x && x < sx + d / 2;
        }
        if (across) return i;
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Registration, the layout file and opening.

namespace {

// Frees the blob; the open map lay in it.
void drop_blob() {
    if (mode_map_data) gmem_free(mode_map_data);
    // The pointers and the size go together, so that no look-up can reach freed memory.
    mode_map_data = mode_map_directory = nullptr;
    mode_map_data_size = 0;
    mode_map_current = nullptr;
}

}  // namespace

// Takes ownership of blob: it is kept when sound and freed when broken. A null blob only drops the
// old one. The old blob is freed first, so the same pointer must not be passed again while it is
// registered.
void mode_map_register(void* blob, uint32_t size) {
    mode_map_opened_once = 0;
    drop_blob();
    if (!blob) return;
    if (const char* why = mode_map_blob_problem((const uint8_t*)blob, size)) {
        plt_log("p0: the map data is broken (%s); no map opens", why);
        gmem_free(blob);
        return;
    }
    // Must be set before the layout is loaded, because that finds its maps through these globals.
    mode_map_data = mode_map_directory = (uint8_t*)blob;
    mode_map_data_size = size;
    mode_map_load_layout();
}

void mode_map_release() {
    drop_blob();
    gutil_handle_assign_raw(&mode_map_image, nullptr);
}

// Patches the records in the blob, so the new sizes last until the blob is replaced. The last map
// found in the table is left as the current one.
void mode_map_load_layout() {
    const char* name = p0_data().map_layout_file;
    uint32_t size = 0;
    uint8_t* file = (uint8_t*)boot_load_file(name, &size);
    if (!file) return;
    if (const char* why = mode_map_layout_problem(file, size)) {
        plt_log("p0: the map layout %s is broken (%s); the maps keep their own sizes", name, why);
        gmem_free(file);
        return;
    }
    // Pairs of map id and layout section; maps may share a section, as 1, 2 and 3 share section 0.
    // Sections must stay below kLayoutSections, the number the check covers.
    static const int32_t kMaps[][2] = {{1, 0},   {2, 0},   {3, 0},   {101, 1}, {102, 1}, {201, 2},
                                       {202, 2}, {301, 3}, {401, 4}, {501, 5}, {601, 6}};
    int32_t applied = 0;
    for (const auto& [id, section] : kMaps) {
        // A map the directory lacks is left out (the section is not applied to another map).
        uint8_t* r = mode_map_find(id);
        if (!r) continue;
        mode_map_current_id = id;
        mode_map_current = r;
        mode_map_apply_layout(file, size, map_u32(file, 8 * section + 4));
        applied++;
    }
    gmem_free(file);
    plt_log("p0: the map layout is applied to %d maps", (int)applied);
}

// Walks one section of the current map with the record sizes that mode_map_layout_problem uses; a
// change to the format has to be made in both.
void mode_map_apply_layout(const uint8_t* f, uint32_t size, uint32_t at) {
    uint8_t* r = mode_map_current;
    const char(*tags)[4] = p0_data().map_layout_tags;
    while (r && fits(at, 4, size)) {
        const uint8_t* t = f + at;
        at += 4;
        if (!memcmp(t, tags[0], 4)) return;
        if (!memcmp(t, tags[1], 4)) {
            if (!fits(at, 8, size)) return;
            // Width and height of the map itself, from which mode_map_open centres the camera.
            map_put16(r, 0, (int32_t)map_u32(f, at));
            map_put16(r, 2, (int32_t)map_u32(f, at + 4));
            at += 8;
        } else if (!memcmp(t, tags[2], 4)) {
            if (!fits(at, 20, size)) return;
            // Five words are stepped over but only the first three are used.
            const int32_t w = (int32_t)map_u32(f, at), h = (int32_t)map_u32(f, at + 4), key = (int32_t)map_u32(f, at + 8);
            at += 20;
            for (int i = 0; i < map_count(r, kMapSprites); i++) {
                MapSpriteView s = mode_map_sprite_record(r, i);
                // The key names the sprite's image, not its id, so one layout record can patch
                // several sprites.
                if (s.sprite_id() == 302 || s.image() != key) continue;
                // The rectangle stands one unit inside the picture: a width of 64 gives 1 to 63.
                // It goes into the record as well as to the sprite because opening the map sets
                // the sprite from the record again.
                map_put16(s.p, 14, 1), map_put16(s.p, 16, 1), map_put16(s.p, 18, w - 1), map_put16(s.p, 20, h - 1);
                mode_sprite_set_rect(s.sprite_id(), 1, 1, w - 1, h - 1, 0);
            }
            for (int i = 0; i < map_count(r, kMapPoints); i++) {
                MapPointView p = mode_map_point_record(r, i);
                // For a point the first two words are its position, not a size. Point 5 answers to
                // key 1005.
                if (!p.enabled() || p.point_id() + 1000 != key) continue;
                map_put16(p.p, 2, w), map_put16(p.p, 4, h);
            }
        }
    }
}

bool mode_map_open(int32_t id) {
    MapState& m = mode_map_state;
    // The id, the selection and the list position change even when the opening fails. After an
    // unknown id the map that was open stays current.
    mode_map_last_opened = id;
    m.map_id = (int16_t)id;
    m.selection = 0;
    m.list_cursor = m.list_top = m.list_aux = 0;
    if (entry_of(id) < 0) return false;
    uint8_t* r = mode_map_find(id);
    if (!r) {
        // A broken map: as if no map were open.
        mode_map_current = nullptr;
        return false;
    }
    mode_map_current_id = id;
    mode_map_current = r;
    // No sprite can be hit until it is marked as shown again.
    memset(mode_map_sprite_shown, 0, sizeof mode_map_sprite_shown);
    const P0Data& d = p0_data();
    // These 64 ids are the map's sprites; all are reset because the new map may use fewer than the
    // last.
    for (int32_t sprite = 300; sprite <= 363; sprite++) mode_sprite_set_params(sprite, d.params_default, 0);
    for (int i = 0; i < map_count(r, kMapSprites); i++) {
        MapSpriteView s = mode_map_sprite_record(r, i);
        const int32_t id16 = s.sprite_id();
        mode_sprite_set_attr(id16, s.image(), 1);
        mode_sprite_set_size(id16, s.w(), s.h(), 0);
        mode_sprite_set_byte7(id16, 0);
        if (id16 == 301) {
            // Written into the record too, so that readers of its position, such as the hit test,
            // agree with the sprite moved below.
            map_put16(s.p, 4, 0), map_put16(s.p, 6, 5);
            mode_sprite_set_size(301, 192, 48, 0);
            mode_sprite_move(301, 0, 5, s.z(), 0);
            mode_sprite_set_rect(301, s.left(), s.top(), 192, 48, 0);
            mode_sprite_set_byte6(301, 1);
        } else if (id16 == 302) {
            map_put16(s.p, 4, 208), map_put16(s.p, 6, 2);
            mode_sprite_move(302, 208, 2, s.z(), 0);
            mode_sprite_set_rect(302, s.left(), s.top(), s.right(), s.bottom(), 0);
            mode_sprite_set_byte6(302, 1);
            mode_sprite_set_params(302, d.params_default, 0);
        } else if (id16 == 300) {
            mode_sprite_move(300, s.x(), s.y(), s.z(), 0);
            mode_sprite_set_rect(300, s.left(), s.top(), 64, 64, 0);
        } else {
            mode_sprite_move(id16, s.x(), s.y(), s.z(), 0);
            mode_sprite_set_rect(id16, s.left(), s.top(), s.right(), s.bottom(), 0);
        }
    }
    // Comes after the loop, so these settings win over a record that uses id 352.
    mode_sprite_set_attr(352, 86, 0);
    mode_sprite_move(352, 0, 0, 10005, 0);
    mode_sprite_set_size(352, 480, 272, 0);
    mode_sprite_set_byte7(352, 0);
    mode_sprite_set_rect(352, 0, 0, 360, 204, 0);
    mode_sprite_set_params(352, d.params_default, 0);
    mode_sprite_set_byte6(352, 0);
    // Puts the middle of the map at the middle of the screen: a width of 960 gives camera_x 240,
    // and map x 480 then projects to 240 at any scale.
    m.camera_x = (int16_t)(map_width(r) / 2 - 240);
    m.camera_y = (int16_t)(map_height(r) / 2 - 136);
    // Only the first opening sets the zoom; later ones keep what the player or a script left.
    if (!mode_map_opened_once) {
        mode_map_opened_once = 1;
        m.zoom = 66;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Labels, setters and the saved state.

void mode_map_set_label(int32_t i, int32_t text) {
    // Ignoring a bad index lets mode_map_set_label_by_id pass on the -1 of an unknown point.
    if (i >= 0 && i < 64) mode_map_state.label_text[i] = text;
}
int32_t mode_map_get_label(int32_t i) { return i >= 0 && i < 64 ? mode_map_state.label_text[i] : 0; }

namespace {

int32_t point_index_by_id(int32_t point_id) {
    const uint8_t* r = mode_map_current;
    for (int i = 0; r && i < map_count(r, kMapPoints); i++)
        if (mode_map_point_record(r, i).point_id() == point_id) return i;
    return -1;
}

}  // namespace

// The id is looked up in the open map, so that map must be opened before its labels are set or
// read.
void mode_map_set_label_by_id(int32_t point_id, int32_t text) { mode_map_set_label(point_index_by_id(point_id), text); }
int32_t mode_map_get_label_by_id(int32_t point_id) { return mode_map_get_label(point_index_by_id(point_id)); }
void mode_map_clear_labels() { memset(mode_map_state.label_text, 0, sizeof mode_map_state.label_text); }

void mode_map_set_return_mode(int32_t mode) { mode_map_state.return_mode = mode; }
void mode_map_set_open_kind(int32_t v) { mode_map_state.open_kind = (int16_t)v; }
void mode_map_set_use_fade(int32_t v) { mode_map_state.use_fade = (int16_t)v; }
void mode_map_reset_first_open() { mode_map_opened_once = 0; }

// dest must hold 320 bytes, the size asserted for MapState.
void mode_copy_320(uint8_t* dest) { memcpy(dest, &mode_map_state, sizeof mode_map_state); }

void mode_map_restore(const uint8_t* src) {
    mode_map_clear_labels();
    memcpy(&mode_map_state, src, sizeof mode_map_state);
    // Rebuilds the sprites and the current record, which are not in the saved bytes. It needs the
    // blob registered, and it resets the restored selection, list position and camera position.
    mode_map_open(mode_map_state.map_id);
}

void mode_script_ctx0_set_map_bit(int32_t v) { mscr_set_flag62(0, v); }

void mode_map_boot_reset() {
    // A blob left by an earlier boot is freed rather than lost.
    drop_blob();
    mode_map_current_id = 0;
    memset(mode_map_sprite_shown, 0, sizeof mode_map_sprite_shown);
    mode_map_resume_step = 0;
    mode_map_message_lines = 0;
    memset(&mode_map_state, 0, sizeof mode_map_state);
    for (int k = 0; k < 3; k++) mode_map_hint_colour[k] = 128;
    mode_map_hint_colour[3] = 0;
    for (auto& c : mode_map_colours) c[0] = c[1] = c[2] = 128, c[3] = 0;
    gutil_handle_assign_raw(&mode_map_image, nullptr);
}

void mode_map_image_init() { handle_init_null(&mode_map_image); }
