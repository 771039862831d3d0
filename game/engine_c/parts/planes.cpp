// Engine C's six picture planes: each shows the whole image of its picture, chosen by number, with
// a position, colour, size and source rectangle that can each be tweened. A missing image is
// replaced by the fallback file, whose texture is made at the plane's next frame.
#include <cstdio>
#include <cstring>

#include "game/app/sprite_draw.h"
#include "game/engine_c/engine_c.h"
#include "game/engine_c/p2_data.h"
#include "game/engine_c/parts/parts.h"
#include "game/engine_c/lerp.h"
#include "game/foundation/heaps.h"
#include "game/util/file_calls.h"
#include "platform_modules/plt.h"

// All the state of the planes lives here: each index pairs a picture (file bytes, texture, load
// state) with a plane (the look and its tweens). The load call fills the picture and resets the
// look, the setters store values or start tweens, and the per-frame update finishes waiting loads,
// steps the tweens and draws.
CPlaneSet engc_planes;

namespace {

constexpr int32_t kFallbackLimit = 140305;

bool valid(int32_t i) { return i >= 0 && i < kEngcPlanes; }

// Returned by value, so the text belongs to the caller and needs no freeing. snprintf cuts a
// longer name at 255 characters and still ends it with a zero.
struct Name {
    char text[256];
};
Name image_name(int32_t n) {
    Name out;
    snprintf(out.text, sizeof out.text, p2_data().parts.plane_pattern, (int)n);
    return out;
}
Name fallback_name(int32_t n) {
    Name out;
    snprintf(out.text, sizeof out.text, p2_data().parts.plane_fallback, (int)n);
    return out;
}

void free_data(CPicture& p) {
    if (p.file_data) gmem_free(p.file_data);
    p.file_data = nullptr;
    p.file_size = 0;
}

// Frees the previous buffer first, so loading again before a texture was made does not leak it.
// The size stays 0 when the read gives no data.
int32_t load_data(CPicture& p, const char* name, int32_t size) {
    free_data(p);
    p.file_data = c_file_read(name, size);
    p.file_size = p.file_data ? size : 0;
    return 1;
}

// The file bytes may go only after the texture has been made from them. The picture takes its
// reference from the local handle before that handle is released.
void make_texture(CPicture& p, const char* name) {
    engc_slot_drop(&p.texture);
    RefHandle made;
    engc_parts_make_texture(&made, 5, name, p.file_data, (uint64_t)p.file_size);
    handle_assign(&p.texture, &made);
    handle_release(&made);
    free_data(p);
}

// A colour of zero makes the frame code skip drawing, so a newly loaded plane stays unseen until a
// colour is set. With the known flags at 0, size and rectangle follow the texture.
void reset_look(CPlane& l) {
    memset(l.colour, 0, sizeof l.colour);
    memset(l.colour_from, 0, sizeof l.colour_from);
    l.fade_step = l.fade_total = 0;
    l.pos_x = l.pos_y = 0;
    l.move_step = l.move_total = 0;
    l.size_known = 0, l.size_step = l.size_total = 0;
    l.rect_known = 0, l.rect_step = l.rect_total = 0;
}

// One frame of a tween that runs while its total is above 0 (or not 0, for the colour).
template <typename T, int N, typename F>
void tween(T (&v)[N], const int32_t (&from)[N], const int32_t (&to)[N], int16_t& step, int16_t& total, F store) {
    // The step is used before it is raised, so a total of 3 runs with steps 0, 1, 2 and 3: four
    // frames, the first at the start value.
    for (int k = 0; k < N; k++) v[k] = store(cscene_int_lerp(from[k], to[k], step, total));
    step = (int16_t)(step + 1);
    // Cleared only once the step has passed the total, so the frame where both are equal still
    // runs and reaches the target.
    if (total < step) total = 0;
}

int32_t same(int32_t v) { return v; }
uint8_t low_byte(int32_t v) { return (uint8_t)v; }

// Finishes a deferred load; false when the plane's frame ends here.
bool finish_load(CPicture& p, CPlane& l) {
    if (!gutil_return_true(nullptr, p.load_result)) return false;
    const Name n = image_name(l.request_id);
    // Equal numbers mean the bytes in memory belong to the request. The texture is made now and
    // the plane can be drawn in this same frame.
    if (l.image_id == l.request_id) {
        p.state = 0;
        make_texture(p, n.text);
        return true;
    }
    const int32_t size = c_file_size(n.text);
    if (size > 0) {
        // The request changed while the load was waiting, so the new file replaces the old bytes.
        // State stays 1, and the texture follows on the next frame.
        p.load_result = load_data(p, n.text, size);
        l.image_id = l.request_id;
    } else {
        plt_log("engc: the plane picture %s is missing", n.text);
    }
    return false;
}

}  // namespace

void engc_part_pictures_init() {
    // Textures and buffers must go before the memset, which would wipe the only pointers to them.
    for (CPicture& p : engc_planes.pictures) {
        engc_slot_drop(&p.texture);
        free_data(p);
    }
    memset(&engc_planes, 0, sizeof engc_planes);
}

void engc_part_pictures_destroy() {
    for (int k = kEngcPlanes - 1; k >= 0; k--) handle_release(&engc_planes.pictures[k].texture);
}

void engc_part_picture_load(int32_t i, int32_t n) {
    if (!valid(i)) return;
    CPicture& p = engc_planes.pictures[i];
    CPlane& l = engc_planes.planes[i];
    Name name = image_name(n);
    int32_t size = c_file_size(name.text);
    if (size <= 0) plt_log("engc: the plane picture %s is missing", name.text);
    if (size > 0) {
        load_data(p, name.text, size);
        l.image_id = l.request_id = (int16_t)n;
        p.state = 0;
        make_texture(p, name.text);
    }
    // Picks the number that the plane is showing or waiting for. After a successful load above it
    // equals n, so the fallback branch is skipped; it is also skipped if a missing picture's
    // number is already current.
    const int32_t current = p.state == 1 ? l.request_id : p.state == 0 ? l.image_id : n;
    if (current != (int16_t)n) {
        bool substituted = false;
        size = c_file_size(name.text);
        if (size <= 0 || size >= kFallbackLimit) {
            name = fallback_name(size <= 0 ? size : kFallbackLimit);
            size = c_file_size(name.text);
            substituted = true;
        }
        // A deferred load is already waiting, so only its number changes and finish_load reads the
        // file later.
        if (p.state == 1) {
            l.request_id = (int16_t)(substituted ? kEngcFallbackImage : n);
        } else {
            p.load_result = load_data(p, name.text, size);
            l.image_id = l.request_id = (int16_t)n;
            p.state = 1;
        }
    }
    // Runs on every load with a valid index, even one that found no file, so colour, position,
    // size and rectangle must be set after loading.
    reset_look(l);
}

// An index out of range counts as idle, so polling it ends at once.
int32_t engc_part_picture_is_idle(int32_t i) { return !valid(i) || engc_planes.pictures[i].state == 0; }

void engc_part_planes_clear() {
    // Number 0 means no picture: the frame code stops before tweens and drawing. The textures are
    // kept.
    for (CPlane& l : engc_planes.planes) l.image_id = 0;
    engc_planes.offset_x = engc_planes.offset_y = 0;
}

void engc_part_plane_set_colour(int32_t i, const int32_t* c, int32_t frames) {
    if (!valid(i)) return;
    CPlane& l = engc_planes.planes[i];
    int32_t t[4];
    // Input is doubled and clamped to 0..255: 64 gives 128, 128 gives 255, and -3 gives 0.
    for (int k = 0; k < 4; k++) t[k] = 2 * c[k] < 0 ? 0 : 2 * c[k] > 255 ? 255 : 2 * c[k];
    if (frames <= 0) {
        for (int k = 0; k < 4; k++) l.colour[k] = (uint8_t)t[k];
        l.fade_step = l.fade_total = 0;
        return;
    }
    // Starts from the colour shown now, so a new fade can interrupt a running one without a jump.
    for (int k = 0; k < 4; k++) l.colour_from[k] = l.colour[k], l.colour_to[k] = t[k];
    l.fade_step = 0;
    l.fade_total = (int16_t)frames;
}

void engc_part_plane_move(int32_t i, int32_t x, int32_t y, int32_t frames) {
    if (!valid(i)) return;
    CPlane& l = engc_planes.planes[i];
    if (frames <= 0) {
        l.pos_x = x, l.pos_y = y;
        l.move_step = l.move_total = 0;
        return;
    }
    l.move_from_x = l.pos_x, l.move_from_y = l.pos_y;
    l.move_to_x = x, l.move_to_y = y;
    l.move_step = 0;
    l.move_total = (int16_t)frames;
}

void engc_part_plane_set_size(int32_t i, int32_t w, int32_t h, int32_t frames) {
    if (!valid(i)) return;
    CPlane& l = engc_planes.planes[i];
    const RefHandle* t = &engc_planes.pictures[i].texture;
    // The first call takes the texture's own size as the start, so a tween has a real value to
    // leave from. Load the picture before calling this.
    if (!l.size_known) {
        l.width = engc_part_tex_units_w(t), l.height = engc_part_tex_units_h(t);
        l.size_known = 1;
    }
    if (frames >= 1) {
        l.size_from[0] = l.width, l.size_from[1] = l.height;
        l.size_to[0] = w, l.size_to[1] = h;
        l.size_step = 0;
        l.size_total = (int16_t)frames;
    } else {
        l.width = w, l.height = h;
        l.size_step = l.size_total = 0;
    }
}

void engc_part_plane_set_rect(int32_t i, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t frames) {
    if (!valid(i)) return;
    CPlane& l = engc_planes.planes[i];
    const RefHandle* t = &engc_planes.pictures[i].texture;
    if (!l.rect_known) {
        l.rect[0] = l.rect[1] = 0;
        l.rect[2] = engc_part_tex_units_w(t), l.rect[3] = engc_part_tex_units_h(t);
        l.rect_known = 1;
    }
    // Stored as edges, not as a width and height; the draw call does the subtraction.
    const int32_t r[4] = {left, top, right, bottom};
    if (frames >= 1) {
        memcpy(l.rect_from, l.rect, sizeof l.rect);
        memcpy(l.rect_to, r, sizeof r);
        l.rect_step = 0;
        l.rect_total = (int16_t)frames;
    } else {
        memcpy(l.rect, r, sizeof r);
        l.rect_step = l.rect_total = 0;
    }
}

void engc_part_planes_set_hidden(int32_t value) { engc_planes.hidden = value; }

void engc_part_planes_set_offset(int32_t x, int32_t y) {
    engc_planes.offset_x = x;
    engc_planes.offset_y = y;
}

void engc_part_planes_update() {
    // Hiding also pauses tweens and waiting loads, so a plane with a deferred load does not become
    // idle while hidden.
    if (engc_planes.hidden) return;
    for (int k = 0; k < kEngcPlanes; k++) engc_part_plane_frame(&engc_planes.pictures[k], &engc_planes.planes[k]);
}

void engc_part_plane_frame(CPicture* pp, CPlane* lp) {
    CPicture& p = *pp;
    CPlane& l = *lp;
    if (p.state == 1 && !finish_load(p, l)) return;
    // Checked after finish_load, so a hold freezes tweens and drawing but lets a waiting load
    // complete.
    if (l.image_id == 0 || engc_planes.hold == 1) return;
    if (l.fade_total != 0) tween(l.colour, l.colour_from, l.colour_to, l.fade_step, l.fade_total, low_byte);
    if (l.move_total > 0) {
        int32_t pos[2] = {l.pos_x, l.pos_y};
        const int32_t from[2] = {l.move_from_x, l.move_from_y}, to[2] = {l.move_to_x, l.move_to_y};
        tween(pos, from, to, l.move_step, l.move_total, same);
        l.pos_x = pos[0], l.pos_y = pos[1];
    }
    if (l.size_total > 0) {
        int32_t size[2] = {l.width, l.height};
        tween(size, l.size_from, l.size_to, l.size_step, l.size_total, same);
        l.width = size[0], l.height = size[1];
    }
    if (l.rect_total > 0) tween(l.rect, l.rect_from, l.rect_to, l.rect_step, l.rect_total, same);
    // Comes after the tweens, so a plane with a zero fourth component still moves and can fade in
    // from nothing.
    if (l.colour[3] == 0) return;
    const int32_t nw = engc_part_tex_units_w(&p.texture), nh = engc_part_tex_units_h(&p.texture);
    const int32_t w = l.size_known == 1 ? l.width : nw, h = l.size_known == 1 ? l.height : nh;
    const int32_t r[4] = {l.rect_known == 1 ? l.rect[0] : 0, l.rect_known == 1 ? l.rect[1] : 0,
                          l.rect_known == 1 ? l.rect[2] : nw, l.rect_known == 1 ? l.rect[3] : nh};
    if (!ncls_ptr_get(&p.texture)) return;
    // The shared offset is added only here, leaving stored positions and their tweens untouched.
    // Rectangle edges 10, 20, 110, 70 become origin 10, 20 with width 100 and height 50.
    engc_part_sprite(&p.texture, l.colour, false, l.pos_x + engc_planes.offset_x, l.pos_y + engc_planes.offset_y,
                     30000, w, h, (float)r[0], (float)r[1], (float)r[2] - (float)r[0], (float)r[3] - (float)r[1]);
}
