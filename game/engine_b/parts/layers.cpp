// Engine B's ten picture layers over a cache of ten image entries that they share: image files
// loaded on demand, textures built a step later, four tweens per slot (position, size, source
// rectangle, colours) and the draw of one slot; the shared offset and the drawing passes are
// run by the core's layer steps.
#include <cstdio>
#include <cstring>

#include "game/app/sprite_draw.h"
#include "game/app/texture_registry.h"
#include "game/engine_b/draw.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/parts/part_files.h"
#include "game/engine_b/parts/records.h"
#include "game/foundation/heaps.h"
#include "game/util/file_calls.h"
#include "game/util/scaled_draw.h"
#include "platform_modules/plt.h"

namespace {

// Depth of a slot whose picture has just been built, and the starting depth of a move when the
// slot's z is -1.
constexpr int32_t kUnsetZ = 12000;

BLayerSet& S() { return engb_layer_set; }

// Gives null for an index outside the table; the setters test for it, so a bad index makes them do
// nothing.
BLayerSlot* slot_at(int32_t i) { return i >= 0 && i < kEngbLayers ? &S().slots[i] : nullptr; }

BLayerImage* entry_of(const BLayerSlot& s) {
    return s.entry >= 0 && s.entry < kEngbLayers ? &S().images[s.entry] : nullptr;
}

// Null until the slot's entry holds a built texture. Resizing and the tweened source rectangle
// depend on it and are ignored before then.
const RefHandle* texture_of(const BLayerSlot& s) {
    const BLayerImage* e = entry_of(s);
    return e && e->texture.obj ? &e->texture : nullptr;
}

// The format comes from the data table and must consume exactly one int. A longer name is cut to
// 63 characters.
void image_name(char (&name)[64], int32_t id) { snprintf(name, sizeof name, p1_data().layer_image_format, id); }

// Loads are synchronous: the completion query always answers true.
bool load_done(const BLayerImage& e) { return gutil_return_true(nullptr, e.ticket) != 0; }

// Compares image ids, not entry indices, so an entry counts as used even when the slot naming its
// image has not attached to it yet.
bool shows(int16_t id) {
    for (const BLayerSlot& s : S().slots)
        if (s.image == id) return true;
    return false;
}

}  // namespace

void engb_part_image_release(int32_t i) {
    if (i < 0 || i >= kEngbLayers) return;
    // The entry owns both the texture and the file bytes. State 0 with image -1 is exactly what
    // engb_part_image_is_free tests. Slots pointing at the entry are not told, so the caller has
    // to deal with them.
    BLayerImage& e = S().images[i];
    engb_texture_let_go(&e.texture);
    if (e.data) gmem_free(e.data);
    e.data = nullptr;
    e.size = 0;
    e.ticket = 0;
    e.state = 0;
    e.image = -1;
}

bool engb_part_image_is_free(int32_t i) {
    // State 0 alone is not enough, since an entry with a finished picture has it too; the image id
    // tells the two apart.
    return i >= 0 && i < kEngbLayers && S().images[i].state == 0 && S().images[i].image == -1;
}

bool engb_part_image_is_loading(int32_t i) { return i >= 0 && i < kEngbLayers && S().images[i].state == 1; }

int32_t engb_part_image_find_reusable() {
    for (int32_t i = 0; i < kEngbLayers; i++) {
        BLayerImage& e = S().images[i];
        // An entry still marked as loading is never returned in the same call. Once its load is
        // done it drops to state 0 and can be picked by a later call.
        if (e.state == 1) {
            if (load_done(e)) e.state = 0;
            continue;
        }
        // An entry holding -1 counts as shown while any slot also holds -1, so empty entries have
        // to be looked for with engb_part_image_is_free, which the slot step tries first.
        if (!shows(e.image)) return i;
    }
    return -1;
}

int32_t engb_part_image_load(int32_t i, int32_t id) {
    if (i < 0 || i >= kEngbLayers) return 0;
    BLayerImage& e = S().images[i];
    // A return of 0 covers both "already holds this image" and "no file"; 1 means that the entry
    // was refilled.
    if (e.image == id) return 0;
    char name[64];
    image_name(name, id);
    const uint32_t size = engb_part_file_ops().size(name);
    // The signed cast turns sizes of 2 GiB and more into negatives, so they are rejected along
    // with 0. The entry keeps its former contents.
    if ((int32_t)size <= 0) {
        plt_log("%s", name);
        return 0;
    }
    // Only the old bytes go here. The old texture stays until the slot step replaces it, and
    // engb_part_layer_draw skips the entry while its state is 1.
    if (e.data) gmem_free(e.data);
    e.data = engb_part_file_ops().load(name, size);
    e.size = e.data ? size : 0;
    e.ticket = 1;
    e.image = (int16_t)id;
    e.state = 1;
    return 1;
}

void engb_part_layer_reset_slot(int32_t i) {
    BLayerSlot* s = slot_at(i);
    if (!s) return;
    // The follow setting belongs to the slot rather than to its picture, so it is carried over the
    // memset; the build step does the same.
    const uint8_t follows = s->follows_offset;
    memset(s, 0, sizeof *s);
    s->follows_offset = follows;
    // State 3 is the resting state: the slot is not pending and its step only runs tweens. With
    // image -1 and all colours 0 it draws nothing.
    s->state = 3;
    s->image = -1;
    s->entry = -1;
    s->pass = 255;
    s->src[0] = s->src[1] = 1;
}

void engb_part_layers_reset() {
    BLayerSet& s = S();
    s.offset_x = s.offset_y = 0;
    s.shared_x = s.shared_from_x = s.shared_to_x = s.shared_y = s.shared_from_y = s.shared_to_y = 0;
    s.shared_step = s.shared_total = 0;
    // Releasing does not look at the slots, so both loops belong together: after them no slot
    // holds the index of an emptied entry. The hidden value and each slot's follow flag survive
    // the reset.
    for (int32_t i = 0; i < kEngbLayers; i++) engb_part_image_release(i);
    for (int32_t i = 0; i < kEngbLayers; i++) engb_part_layer_reset_slot(i);
}

void engb_part_layers_set_hidden(int16_t value) { S().hidden = value; }

void engb_part_layers_set_pair(int32_t x, int32_t y) {
    S().offset_x = (int16_t)x;
    S().offset_y = (int16_t)y;
}

// This offset reaches only slots that follow it, whereas the pair set by engb_part_layers_set_pair
// moves every slot. A new move starts from the current position, even in the middle of another.
// The frame count is narrowed to int16_t, so keep it at 32767 or below.
void engb_part_layers_move_offset(int32_t x, int32_t y, int32_t frames) {
    BLayerSet& s = S();
    if (frames <= 0) {
        s.shared_x = (int16_t)x, s.shared_y = (int16_t)y;
        s.shared_step = s.shared_total = 0;
        return;
    }
    s.shared_from_x = s.shared_x, s.shared_from_y = s.shared_y;
    s.shared_to_x = (int16_t)x, s.shared_to_y = (int16_t)y;
    s.shared_step = 0;
    s.shared_total = (int16_t)frames;
}

int32_t engb_part_set_flag_c(int32_t value) { return engb_layers_enabled = (uint8_t)(value & 1); }
int32_t engb_part_get_flag_c() { return engb_layers_enabled & 1; }

void engb_part_layer_set_image(int32_t i, int32_t id) {
    BLayerSlot* s = slot_at(i);
    // Asking for the image already set changes nothing, so position, size and running tweens are
    // kept.
    if (!s || s->image == (int16_t)id) return;
    engb_part_layer_reset_slot(i);
    s->image = (int16_t)id;
    s->state = 0;
    // Stepping at once looks up or loads the entry in this call. With id -1 the step goes straight
    // back to the resting state, which clears the layer.
    engb_part_layer_step(s);
}

bool engb_part_layer_is_pending(int32_t i) {
    const BLayerSlot* s = slot_at(i);
    // True from the request until the texture has been built. Properties set during that time are
    // lost, because the build step clears the slot.
    return s && s->state != 3;
}

void engb_part_layer_move(int32_t i, int32_t x, int32_t y, int32_t z, int32_t frames) {
    BLayerSlot* s = slot_at(i);
    if (!s) return;
    if (frames <= 0) {
        // -1 means "leave this coordinate", so -1 itself cannot be set as a position here. A call
        // with (-1, 50, -1) and 10 frames moves y alone.
        if (x != -1) s->x = x;
        if (y != -1) s->y = y;
        if (z != -1) s->z = z;
        s->move_step = s->move_total = 0;
        return;
    }
    // A stored -1 stands for an unset coordinate and would be a wrong starting point, so it is
    // replaced before the from values are taken.
    if (s->x == -1) s->x = 0;
    if (s->y == -1) s->y = 0;
    if (s->z == -1) s->z = kUnsetZ;
    s->from_x = s->x, s->from_y = s->y, s->from_z = s->z;
    s->to_x = x == -1 ? s->x : x;
    s->to_y = y == -1 ? s->y : y;
    s->to_z = z == -1 ? s->z : z;
    s->move_step = 0;
    s->move_total = (uint16_t)frames;
}

void engb_part_layer_center(int32_t i, int32_t z, int32_t frames) {
    BLayerSlot* s = slot_at(i);
    if (!s) return;
    // Centres on (240, 136) with the size the slot has now: a 100 x 50 picture goes to (190, 111).
    // A later resize does not centre it again. Unlike in engb_part_layer_move, a z of -1 is taken
    // literally.
    const int32_t x = 240 - s->w / 2, y = 136 - s->h / 2;
    if (frames <= 0) {
        s->x = x, s->y = y, s->z = z;
        s->move_step = s->move_total = 0;
        return;
    }
    if (s->x == -1) s->x = 0;
    if (s->y == -1) s->y = 0;
    if (s->z == -1) s->z = kUnsetZ;
    s->from_x = s->x, s->from_y = s->y, s->from_z = s->z;
    s->to_x = x, s->to_y = y, s->to_z = z;
    s->move_step = 0;
    s->move_total = (uint16_t)frames;
}

void engb_part_layer_set_size(int32_t i, int32_t w, int32_t h, int32_t frames) {
    BLayerSlot* s = slot_at(i);
    const RefHandle* t = s ? texture_of(*s) : nullptr;
    if (!t) return;
    // -1 asks for the texture's own size on that axis.
    if (w == -1) w = engb_part_tex_w(t);
    if (h == -1) h = engb_part_tex_h(t);
    if (frames < 1) {
        s->w = w, s->h = h;
        s->size_step = s->size_total = 0;
        return;
    }
    if (s->w == -1) s->w = engb_part_tex_w(t);
    if (s->h == -1) s->h = engb_part_tex_h(t);
    s->from_w = s->w, s->from_h = s->h, s->to_w = w, s->to_h = h;
    s->size_step = 0;
    s->size_total = (uint16_t)frames;
}

void engb_part_layer_set_rect(int32_t i, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t frames) {
    BLayerSlot* s = slot_at(i);
    if (!s) return;
    // The immediate form needs no texture, and -1 keeps an edge. Edges are stored one unit inside
    // the rectangle: 0, 0, 64, 32 becomes 1, 1, 63, 31.
    if (frames < 1) {
        if (left != -1) s->src[0] = left + 1;
        if (top != -1) s->src[1] = top + 1;
        if (right != -1) s->src[2] = right - 1;
        if (bottom != -1) s->src[3] = bottom - 1;
        s->src_step = s->src_total = 0;
        return;
    }
    const RefHandle* t = texture_of(*s);
    if (!t) return;
    if (s->src[0] == -1) s->src[0] = 0;
    if (s->src[1] == -1) s->src[1] = 0;
    if (s->src[2] == -1) s->src[2] = engb_part_tex_w(t);
    if (s->src[3] == -1) s->src[3] = engb_part_tex_h(t);
    const int32_t from[4] = {s->src[0] + 1, s->src[1] + 1, s->src[2] - 1, s->src[3] - 1};
    const int32_t to[4] = {left + 1, top + 1, right - 1, bottom - 1};
    memcpy(s->from_src, from, sizeof from);
    memcpy(s->to_src, to, sizeof to);
    s->src_step = 0;
    s->src_total = (uint16_t)frames;
}

void engb_part_layer_set_params(int32_t i, const int32_t* values, int32_t frames) {
    BLayerSlot* s = slot_at(i);
    if (!s) return;
    if (frames <= 0) {
        // The copy takes the whole colour array, which holds four groups of four channels, so
        // values must point to that many int32 and not to a single colour.
        memcpy(s->colour, values, sizeof s->colour);
        s->colour_step = s->colour_total = 0;
        return;
    }
    memcpy(s->from_colour, s->colour, sizeof s->colour);
    memcpy(s->to_colour, values, sizeof s->colour);
    s->colour_step = 0;
    s->colour_total = (uint16_t)frames;
}

void engb_part_layer_set_pass(int32_t i, int32_t value) {
    if (BLayerSlot* s = slot_at(i)) s->pass = (uint8_t)value;
}

void engb_part_layer_set_follow(int32_t i, int32_t value) {
    if (BLayerSlot* s = slot_at(i)) s->follows_offset = (uint8_t)value;
}

// One call advances a slot by at most one state: 0 finds or loads a cache entry, 1 waits for the
// load, 2 builds the texture, 3 runs the tweens.
void engb_part_layer_step(BLayerSlot* s) {
    switch (s->state) {
    case 0: {
        if (s->image == -1) {
            s->state = 3;
            return;
        }
        // The order saves work: first an entry that already has the image, which is shared without
        // loading, then an empty one, then one whose image no slot shows. If none is found, the
        // slot stays in state 0 and tries again on its next step.
        int32_t found = -1;
        for (int32_t k = 0; k < kEngbLayers && found < 0; k++)
            if (S().images[k].image == s->image) found = k;
        if (found < 0) {
            for (int32_t k = 0; k < kEngbLayers && found < 0; k++)
                if (engb_part_image_is_free(k)) found = k;
            if (found < 0) found = engb_part_image_find_reusable();
            if (found < 0) return;
            engb_part_image_load(found, s->image);
        }
        s->entry = (int8_t)found;
        s->state = 1;
        return;
    }
    case 1:
        if (const BLayerImage* e = entry_of(*s); !e || load_done(*e)) s->state = 2;
        return;
    case 2: {
        BLayerImage* e = entry_of(*s);
        if (e && !load_done(*e)) return;
        RefHandle* t = nullptr;
        if (e) {
            e->state = 0;
            // The file bytes stay in the entry, so every slot that reaches this state, also one
            // sharing the picture, drops the texture and builds it again from them.
            engb_texture_let_go(&e->texture);
            char name[64];
            image_name(name, e->image);
            if (e->data) engb_part_file_ops().texture(&e->texture, 3, name, e->data, e->size);
            t = &e->texture;
        }
        const int32_t tw = t && t->obj ? (int32_t)ncls_tex_width(t->obj) : 0;
        const int32_t th = t && t->obj ? (int32_t)ncls_tex_height(t->obj) : 0;
        const uint8_t follows = s->follows_offset;
        const int16_t image = s->image;
        const int8_t entry = s->entry;
        // Only the follow flag, image and entry outlive this. Colours become 0, so a new picture
        // stays invisible until engb_part_layer_set_params gives it some.
        memset(s, 0, sizeof *s);
        s->follows_offset = follows, s->image = image, s->entry = entry;
        s->z = kUnsetZ;
        // Texture pixels are divided by the screen scale to get layout units. At a scale of 2, a
        // texture 960 wide gives w 480 and a right source edge of 959 / 2, cut to 479.
        s->w = gutil_trunc_int((float)tw / engb_screen_scale_x);
        s->h = gutil_trunc_int((float)th / engb_screen_scale_y);
        s->from_w = s->from_h = s->to_w = s->to_h = -1;
        s->src[0] = s->src[1] = 1;
        s->src[2] = tw ? gutil_trunc_int((float)(tw - 1) / engb_screen_scale_x) : 0;
        s->src[3] = th ? gutil_trunc_int((float)(th - 1) / engb_screen_scale_y) : 0;
        s->pass = 0;
        s->state = 3;
        return;
    }
    case 3:
        engb_part_step_picture_tweens(*s);
        return;
    default:
        return;
    }
}

void engb_part_layer_draw(BLayerSlot* s, BLayerImage* e) {
    if (!e->texture.obj || e->state == 1) return;
    // The four values are the fourth channels of the colour groups. One that is not 0 is enough to
    // draw, so a picture may fade out towards one side.
    if (!(s->colour[3] | s->colour[7] | s->colour[11] | s->colour[15])) return;
    int32_t x = s->x + S().offset_x, y = s->y + S().offset_y;
    if (s->follows_offset) x += S().shared_x, y += S().shared_y;
    BSpriteRecord r;
    engb_sprite_params_init(&r);
    // The record takes its own handle on the texture, so nothing may return between the init above
    // and the release below.
    gutil_handle_copy_assign(&r.texture, &e->texture);
    r.colours = s->colour;
    r.x = x, r.y = y, r.z = s->z, r.w = s->w, r.h = s->h;
    r.src_left = (float)s->src[0];
    r.src_top = (float)s->src[1];
    r.src_right = (float)s->src[2];
    r.src_bottom = (float)s->src[3];
    engb_draw_scaled_sprite_part(&r, false);
    engb_sprite_params_release(&r);
}
