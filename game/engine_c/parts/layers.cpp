// Engine C's ten layers: each names an image by id, and ten shared slots hold the loaded files and
// the textures made from them, so that layers showing one image share a slot. A layer's request
// runs a small state machine (find or claim a slot, load the file, build the texture) and then
// idles, advancing its position, size, source and colour tweens; two passes draw the layers sorted
// by depth.
#include <cstdio>
#include <cstring>

#include "game/app/sprite_draw.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_c/engine_c.h"
#include "game/engine_c/p2_data.h"
#include "game/engine_c/parts/parts.h"
#include "game/engine_c/lerp.h"
#include "game/foundation/heaps.h"
#include "game/util/file_calls.h"
#include "platform_modules/plt.h"

// Keeps picture layers and the slots that own their file data and textures, and carries each layer
// from a request to a drawable picture. engc_part_layer_set_image starts a request and runs its
// first step at once; the following calls of engc_part_layers_step finish it, and from then on
// they advance the tweens. A layer refers to its slot by index, so drawing and the size-based
// commands look up the texture each time. Finishing a request resets position, size, source,
// colours and pass, so such commands belong after engc_part_layer_is_busy has turned false.
CLayerSet engc_layer_set;

namespace {

CLayerSet& set() { return engc_layer_set; }
// Returns null for an index out of range, which is how the layer commands come to ignore a bad
// index.
CLayerRecord* layer(int32_t i) { return i >= 0 && i < kEngcLayers ? &set().layers[i] : nullptr; }
CSpriteSlot* slot_of(const CLayerRecord& l) {
    return l.slot >= 0 && l.slot < kEngcLayerSlots ? &set().slots[l.slot] : nullptr;
}
const RefHandle* texture_of(const CLayerRecord& l) {
    const CSpriteSlot* s = slot_of(l);
    return s && ncls_ptr_get(&s->texture) ? &s->texture : nullptr;
}

// Wraps the array so that a name can be returned by value and lives as long as the caller's copy.
struct Name {
    char text[256];
};
Name image_name(int32_t id) {
    Name n;
    // The pattern comes from the game data and must contain exactly one conversion, for an int.
    // Longer names are cut to 255 characters.
    snprintf(n.text, sizeof n.text, p2_data().parts.layer_pattern, (int)id);
    return n;
}
Name fallback_name() {
    Name n;
    snprintf(n.text, sizeof n.text, "%s", p2_data().parts.layer_fallback);
    return n;
}

void free_data(CSpriteSlot& s) {
    if (s.data) gmem_free(s.data);
    s.data = nullptr;
    s.size = 0;
}

// After a failed read the size is 0 together with the null data, so the pair stays consistent for
// build_texture. The slot goes on owning the data after the texture is made; the next load or
// release_all_slots frees it.
void load_data(CSpriteSlot& s, const char* name, int32_t size) {
    free_data(s);
    s.data = c_file_read(name, size);
    s.size = s.data ? size : 0;
}

void build_texture(CSpriteSlot& s, const char* name) {
    engc_slot_drop(&s.texture);
    RefHandle made;
    engc_parts_make_texture(&made, 3, name, s.data, (uint64_t)s.size);
    handle_assign(&s.texture, &made);
    handle_release(&made);
}

// Starts the layer at the origin with its size and source covering the whole texture and with no
// tween running. All colours are 0, so the layer stays invisible until engc_part_layer_set_params
// gives it some. follow_pan is not touched.
void set_up(CLayerRecord& l, const CSpriteSlot& s) {
    const int32_t w = engc_part_tex_units_w(&s.texture), h = engc_part_tex_units_h(&s.texture);
    l.x = l.y = 0, l.z = 20000;
    memset(l.pos_start, 0, sizeof l.pos_start);
    memset(l.pos_target, 0, sizeof l.pos_target);
    l.w = w, l.h = h;
    l.size_start[0] = l.size_start[1] = l.size_target[0] = l.size_target[1] = -1;
    l.src[0] = l.src[1] = 0, l.src[2] = w, l.src[3] = h;
    memset(l.src_start, 0, sizeof l.src_start);
    memset(l.src_target, 0, sizeof l.src_target);
    l.pos_total = l.pos_step = l.size_total = l.size_step = l.src_total = l.src_step = 0;
    l.col_total = l.col_step = 0;
    l.pass = 0;
    memset(l.colours, 0, sizeof l.colours);
    memset(l.col_start, 0, sizeof l.col_start);
    memset(l.col_target, 0, sizeof l.col_target);
}

// One frame of a tween of n values; true while it ran.
template <int N>
void tween(int32_t (&v)[N], const int32_t (&from)[N], const int32_t (&to)[N], uint16_t& step, uint16_t& total) {
    // A total of 0 means that no tween runs. Otherwise steps 0 to total are all used: a total of 2
    // gives three frames, then step 3 exceeds it and both counters return to 0 while the values
    // stay where the last frame left them.
    if (!total) return;
    for (int k = 0; k < N; k++) v[k] = cscene_int_lerp(from[k], to[k], step, total);
    step = (uint16_t)(step + 1);
    if (total < step) total = step = 0;
}

void idle_tweens(CLayerRecord& l) {
    // Position and size are separate fields, so they are gathered into arrays for tween and
    // written back; source and colours are arrays already and change in place.
    int32_t pos[3] = {l.x, l.y, l.z};
    tween(pos, l.pos_start, l.pos_target, l.pos_step, l.pos_total);
    l.x = pos[0], l.y = pos[1], l.z = pos[2];
    int32_t size[2] = {l.w, l.h};
    tween(size, l.size_start, l.size_target, l.size_step, l.size_total);
    l.w = size[0], l.h = size[1];
    tween(l.src, l.src_start, l.src_target, l.src_step, l.src_total);
    tween(l.colours, l.col_start, l.col_target, l.col_step, l.col_total);
}

void release_all_slots() {
    for (CSpriteSlot& s : set().slots) {
        engc_slot_drop(&s.texture);
        free_data(s);
    }
}

}  // namespace

void engc_part_layer_set_init() {
    // Must come before the memset, which would otherwise wipe the only pointers to the slots'
    // textures and data.
    release_all_slots();
    memset(&engc_layer_set, 0, sizeof engc_layer_set);
    for (CLayerRecord& l : set().layers) {
        l.state = 5;
        l.image_id = -1;
        l.slot = -1;
    }
}

void engc_part_layers_slots_destroy() {
    for (int k = kEngcLayerSlots - 1; k >= 0; k--) handle_release(&set().slots[k].texture);
}

// Each slot gets image id -1, the value engc_part_sprite_slot_is_free looks for, so later requests
// can claim it. draw_off is not reset here, and every layer keeps its follow_pan.
void engc_part_layers_reset() {
    CLayerSet& s = set();
    s.hide_all = s.keep_on_change = s.flags[0] = s.flags[1] = 0;
    s.base_x = s.base_y = 0;
    s.pan = {};
    for (int32_t i = 0; i < kEngcLayerSlots; i++) engc_part_sprite_slot_reset(i);
    for (int32_t i = 0; i < kEngcLayers; i++) engc_part_layer_reset(i);
}

void engc_part_sprite_slot_reset(int32_t i) {
    if (i < 0 || i >= kEngcLayerSlots) return;
    release_all_slots();
    CSpriteSlot& s = set().slots[i];
    s.ticket = 0;
    s.pending = 0;
    s.image_id = -1;
}

void engc_part_layer_reset(int32_t i) {
    CLayerRecord* l = layer(i);
    if (!l) return;
    const uint8_t follow = l->follow_pan;
    *l = {};
    // Zero would be a real slot and a real image id, so "none" has to be written as -1 after the
    // clearing. State 5 is the idle state.
    l->state = 5;
    l->image_id = -1;
    l->slot = -1;
    l->z = 20000;
    l->follow_pan = follow;
}

void engc_part_layer_set_image(int32_t i, int32_t id) {
    CLayerRecord* l = layer(i);
    // Ids are kept in 16 bits, and asking for the id already set does nothing, so the picture is
    // not reloaded and running tweens go on.
    if (!l || l->image_id == (int16_t)id) return;
    if (!set().keep_on_change) engc_part_layer_reset(i);
    l->image_id = (int16_t)id;
    l->state = 0;
    // Running state 0 here claims the slot within the request itself. For a picture whose file
    // exists the next step moves from 2 to 4, and the one after that loads and builds it.
    engc_part_layer_step(l);
}

bool engc_part_layer_is_busy(int32_t i) {
    const CLayerRecord* l = layer(i);
    return l && l->state != 5;
}

void engc_part_layers_step() {
    CLayerPan& p = set().pan;
    if (p.total > 0) {
        p.x = (int16_t)cscene_int_lerp(p.from_x, p.to_x, p.step, p.total);
        p.y = (int16_t)cscene_int_lerp(p.from_y, p.to_y, p.step, p.total);
        p.step = (int16_t)(p.step + 1);
        if (p.total < p.step) p.total = p.step = 0;
    }
    // The pan moves before the layers. It is kept apart from their positions and added only when a
    // layer that follows it is drawn.
    for (CLayerRecord& l : set().layers) engc_part_layer_step(&l);
}

void engc_part_layer_step(CLayerRecord* lp) {
    CLayerRecord& l = *lp;
    CSpriteSlot* s = slot_of(l);
    switch (l.state) {
        case 0: {
            if (l.image_id == -1) {
                l.state = 5;
                return;
            }
            // A slot that already carries this id is shared. Ticket 0 leads through state 2 to a
            // fresh read of the file in state 4; a set ticket means the data is already in the
            // slot and state 3 only has to build the texture.
            for (int32_t k = 0; k < kEngcLayerSlots; k++)
                if (set().slots[k].image_id == l.image_id) {
                    l.slot = (int8_t)k;
                    l.state = set().slots[k].ticket == 0 ? 2 : 1;
                    return;
                }
            int32_t k = -1;
            for (int32_t c = 0; c < kEngcLayerSlots && k < 0; c++)
                if (engc_part_sprite_slot_is_free(c)) k = c;
            // k can still be -1 here, when every slot is in use by some layer.
            // engc_part_sprite_slot_load then returns 0, and the layer goes to state 1 with slot
            // -1 and comes to rest there.
            if (k < 0) k = engc_part_sprite_slot_pick_unreferenced();
            const int32_t r = engc_part_sprite_slot_load(k, l.image_id);
            l.slot = (int8_t)k;
            l.state = r == 2 ? 2 : 1;
            return;
        }
        case 1:
            // No slot was found for it: the layer rests without an image.
            if (!s) l.state = 5;
            else if (gutil_return_true(nullptr, s->ticket)) l.state = 3;
            return;
        case 2:
            l.state = 4;
            return;
        case 3: {
            if (!s) {
                l.state = 5;
                return;
            }
            (void)gutil_return_true(nullptr, s->ticket);
            const Name n = image_name(s->image_id);
            // Clearing pending lifts the block that engc_part_layer_draw puts on the slot; the
            // data read earlier is now turned into the texture.
            s->pending = 0;
            build_texture(*s, n.text);
            set_up(l, *s);
            l.state = 5;
            return;
        }
        case 4: {
            if (!s || s->pending) {
                l.state = 5;
                return;
            }
            const Name n = image_name(s->image_id);
            const int32_t size = c_file_size(n.text);
            if (size < 1) {
                plt_log("engc: the layer picture %s is missing", n.text);
                return;
            }
            load_data(*s, n.text, size);
            s->ticket = 0;
            s->pending = 0;
            // This replaces the texture for every layer on the slot, since they all reach it
            // through the slot index.
            build_texture(*s, n.text);
            set_up(l, *s);
            l.state = 5;
            return;
        }
        case 5:
            idle_tweens(l);
            return;
        default:
            return;
    }
}

bool engc_part_sprite_slot_is_free(int32_t s) {
    return (uint32_t)s < (uint32_t)kEngcLayerSlots && set().slots[s].image_id == -1;
}

bool engc_part_sprite_slot_is_pending(int32_t s) {
    return (uint32_t)s < (uint32_t)kEngcLayerSlots && set().slots[s].pending == 1;
}

// A slot is in use while some layer's image id equals its own. The requesting layer already
// carries its new id, so the slot of its previous picture can be picked unless another layer still
// shows that picture.
int32_t engc_part_sprite_slot_pick_unreferenced() {
    for (int32_t s = 0; s < kEngcLayerSlots; s++) {
        bool referenced = false;
        for (const CLayerRecord& l : set().layers) referenced |= l.image_id == set().slots[s].image_id;
        if (!referenced) return s;
    }
    return -1;
}

int32_t engc_part_sprite_slot_load(int32_t k, int32_t id) {
    if ((uint32_t)k >= (uint32_t)kEngcLayerSlots) return 0;
    CSpriteSlot& s = set().slots[k];
    Name n = image_name(id);
    int32_t size = c_file_size(n.text);
    // An existing file only has the slot marked with its id; the result 2 sends the layer on to
    // state 4, which does the reading. The slot's old texture stays until then, but the layer is
    // not drawn while it is busy.
    if (size > 0) {
        s.image_id = (int16_t)id;
        s.pending = 0;
        s.ticket = 0;
        return 2;
    }
    if (s.image_id == (int16_t)id) return 0;
    n = image_name(id);
    size = c_file_size(n.text);
    if (size <= 0) {
        plt_log("engc: the layer picture %s is missing", n.text);
        n = fallback_name();
        size = c_file_size(n.text);
        id = kEngcFallbackImage;
    }
    if (size > kEngcImageLimit) {
        n = fallback_name();
        size = c_file_size(n.text);
        id = kEngcFallbackImage;
    }
    load_data(s, n.text, size);
    // The substitute's data is in memory but has no texture yet. The ticket and pending say so:
    // the result 0 sends the layer through states 1 and 3, and pending keeps the slot from being
    // drawn until state 3 builds the texture.
    s.ticket = 1;
    s.image_id = (int16_t)id;
    s.pending = 1;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Commands and drawing

void engc_sort_by_key(EngcSortEntry* e, int32_t lo, int32_t hi) { engb_sort_by_key(e, lo, hi); }

// An argument of -1 keeps that coordinate, so -1 itself cannot be asked for. From (20, 30, 20000),
// a move to (100, -1, -1) over 10 frames tweens x from 20 to 100 and holds the other two. Without
// frames the move is immediate and stops a running tween.
void engc_part_layer_move(int32_t i, int32_t x, int32_t y, int32_t z, int32_t frames) {
    CLayerRecord* l = layer(i);
    if (!l) return;
    int32_t* cur[3] = {&l->x, &l->y, &l->z};
    int32_t arg[3] = {x, y, z};
    for (int k = 0; k < 3; k++)
        if (arg[k] == -1) arg[k] = *cur[k];
    if (frames <= 0) {
        for (int k = 0; k < 3; k++)
            if (arg[k] != -1) *cur[k] = arg[k];
        l->pos_step = l->pos_total = 0;
        return;
    }
    static const int32_t kDefault[3] = {0, 0, 20000};
    for (int k = 0; k < 3; k++) {
        // A coordinate that is itself -1 counts as unset and takes its default, so that the tween
        // starts from a real position.
        if (*cur[k] == -1) *cur[k] = kDefault[k];
        if (arg[k] == -1) arg[k] = *cur[k];
        l->pos_start[k] = *cur[k];
        l->pos_target[k] = arg[k];
    }
    l->pos_step = 0;
    l->pos_total = (uint16_t)frames;
}

// Here -1 means the texture's own width or height, not the current one as in engc_part_layer_move.
// Without a texture the command does nothing.
void engc_part_layer_resize(int32_t i, int32_t w, int32_t h, int32_t frames) {
    CLayerRecord* l = layer(i);
    const RefHandle* t = l ? texture_of(*l) : nullptr;
    if (!t) return;
    const int32_t tw = engc_part_tex_units_w(t), th = engc_part_tex_units_h(t);
    if (w == -1) w = tw;
    if (h == -1) h = th;
    if (frames < 1) {
        l->w = w, l->h = h;
        l->size_step = l->size_total = 0;
        return;
    }
    if (l->w == -1) l->w = tw;
    if (l->h == -1) l->h = th;
    l->size_start[0] = l->w, l->size_start[1] = l->h;
    l->size_target[0] = w, l->size_target[1] = h;
    l->size_step = 0;
    l->size_total = (uint16_t)frames;
}

void engc_part_layer_set_source(int32_t i, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t frames) {
    CLayerRecord* l = layer(i);
    if (!l) return;
    const int32_t arg[4] = {x1, y1, x2, y2};
    if (frames < 1) {
        for (int k = 0; k < 4; k++)
            if (arg[k] != -1) l->src[k] = arg[k];
        l->src_step = l->src_total = 0;
        return;
    }
    // Only the timed form needs a texture, because an unset right or bottom edge is taken from its
    // size.
    const RefHandle* t = texture_of(*l);
    if (!t) return;
    if (l->src[0] == -1) l->src[0] = 0;
    if (l->src[1] == -1) l->src[1] = 0;
    if (l->src[2] == -1) l->src[2] = engc_part_tex_units_w(t);
    if (l->src[3] == -1) l->src[3] = engc_part_tex_units_h(t);
    memcpy(l->src_start, l->src, sizeof l->src);
    memcpy(l->src_target, arg, sizeof arg);
    l->src_step = 0;
    l->src_total = (uint16_t)frames;
}

void engc_part_layer_set_params(int32_t i, const int32_t* values, int32_t frames) {
    CLayerRecord* l = layer(i);
    if (!l) return;
    int32_t v[16];
    // Values are doubled and capped: 64 becomes 128, 127 becomes 254 and 128 becomes 255. Without
    // the cap 128 would give 256, which turns into 0 when drawing cuts it to a byte.
    for (int k = 0; k < 16; k++) v[k] = 2 * values[k] < 256 ? 2 * values[k] : 255;
    if (frames <= 0) {
        memcpy(l->colours, v, sizeof v);
        l->col_step = l->col_total = 0;
        return;
    }
    // Starting from the current colours lets a fade that interrupts another continue without a
    // jump.
    memcpy(l->col_start, l->colours, sizeof l->colours);
    memcpy(l->col_target, v, sizeof v);
    l->col_step = 0;
    l->col_total = (uint16_t)frames;
}

void engc_part_layer_center_x(int32_t i, int32_t z, int32_t frames) {
    CLayerRecord* l = layer(i);
    const RefHandle* t = l ? texture_of(*l) : nullptr;
    if (!t) return;
    if (l->x == -1) l->x = 0;
    if (l->y == -1) l->y = 0;
    if (l->z == -1) l->z = 20000;
    if (z == -1) z = l->z;
    // Puts the middle of the texture at x = 240: a width of 300 gives 90, and a width of 480 gives
    // 0. The height of the layer on the screen does not change.
    const int32_t x = 240 - engc_part_tex_units_w(t) / 2;
    if (frames < 1) {
        l->x = x, l->z = z;
        l->pos_step = l->pos_total = 0;
        return;
    }
    l->pos_start[0] = l->x, l->pos_start[1] = l->y, l->pos_start[2] = l->z;
    l->pos_target[0] = x, l->pos_target[1] = l->y, l->pos_target[2] = z;
    l->pos_step = 0;
    l->pos_total = (uint16_t)frames;
}

void engc_part_layer_set_pass(int32_t i, int32_t v) {
    if (CLayerRecord* l = layer(i)) l->pass = (uint8_t)v;
}

void engc_part_layer_set_follow(int32_t i, int32_t v) {
    if (CLayerRecord* l = layer(i)) l->follow_pan = (uint8_t)v;
}

void engc_part_layers_pan(int32_t x, int32_t y, int32_t frames) {
    CLayerPan& p = set().pan;
    if (frames <= 0) {
        p.x = (int16_t)x, p.y = (int16_t)y;
        p.step = p.total = 0;
        return;
    }
    // A new pan starts from wherever the old one has got to. The frame count is kept in a signed
    // 16-bit field, so it must not exceed 32767.
    p.from_x = p.x, p.from_y = p.y;
    p.to_x = (int16_t)x, p.to_y = (int16_t)y;
    p.step = 0;
    p.total = (int16_t)frames;
}

void engc_part_layers_set_base_offset(int32_t x, int32_t y) {
    set().base_x = (int16_t)x;
    set().base_y = (int16_t)y;
}

// Any value but 0 stops the drawing of all layers while their requests and tweens go on. Unlike
// hide_all, it outlasts engc_part_layers_reset.
void engc_part_layers_set_draw_off(int32_t v) { set().draw_off = (int16_t)v; }

void engc_part_layers_draw(int32_t pass) {
    if (set().hide_all) return;
    EngcSortEntry e[kEngcLayers];
    int32_t n = 0;
    for (int32_t k = 0; k < kEngcLayers; k++)
        if (set().layers[k].pass == pass) e[n++] = {set().layers[k].z, &set().layers[k]};
    // The upper bound is inclusive. Each layer adds at most one entry, so the array cannot
    // overflow.
    if (n > 1) engc_sort_by_key(e, 0, n - 1);
    for (int32_t k = 0; k < n; k++) {
        const CLayerRecord& l = *(const CLayerRecord*)e[k].item;
        if (set().draw_off == 0 && l.slot >= 0) engc_part_layer_draw(&l, l.slot);
    }
}

void engc_part_layer_draw(const CLayerRecord* l, int32_t slot) {
    if (slot < 0 || slot >= kEngcLayerSlots) return;
    const CSpriteSlot& s = set().slots[slot];
    // A layer that is still loading is skipped, since its slot may hold the texture of an earlier
    // picture.
    if (!ncls_ptr_get(&s.texture) || l->state != 5 || engc_part_sprite_slot_is_pending(slot)) return;
    // The sixteen values form four groups of four. The layer is skipped when the fourth value of
    // every group is 0, and the first group supplies the colour for the sprite.
    if (!(l->colours[3] || l->colours[7] || l->colours[11] || l->colours[15])) return;
    int32_t x = l->x + set().base_x, y = l->y + set().base_y;
    if (l->follow_pan) x += set().pan.x, y += set().pan.y;
    const uint8_t colour[4] = {(uint8_t)l->colours[0], (uint8_t)l->colours[1], (uint8_t)l->colours[2],
                               (uint8_t)l->colours[3]};
    // The source loses one unit at its left and top edges while the right and bottom stay: edges 0
    // and 480 give a start of 1 and a length of 479, which still ends at 480.
    engc_part_sprite(&s.texture, colour, false, x, y, l->z, l->w, l->h, (float)(l->src[0] + 1),
                     (float)(l->src[1] + 1), (float)(l->src[2] - l->src[0] - 1), (float)(l->src[3] - l->src[1] - 1));
}
