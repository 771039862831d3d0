/*
 * Keeps a fixed set of picture slots in one shared layer, each pairing an entry (file data and
 * texture) with the drawing state that is saved. Setting up a slot reads its file and marks it
 * pending; the next layer frame turns the data into a texture, steps the running changes of
 * colour, place, size and source, and draws. File, texture and handle calls mostly go through a
 * replaceable table of operations. A saved layer is brought back by the restore call first and the
 * plain load after it, since the load copies the picture ids in.
 */
#include "game/util/picture_slots.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "game/app/app.h"
#include "game/app/program_files.h"
#include "game/app/sprite_draw.h"
#include "game/app/texture_registry.h"
#include "game/foundation/gfx_object.h"
#include "game/foundation/handle_table.h"
#include "game/foundation/heaps.h"
#include "game/program0/program0.h"
#include "game/util/file_calls.h"
#include "game/util/gutil_data.h"
#include "game/util/resource.h"
#include "game/util/scaled_draw.h"
#include "platform_modules/plt.h"

PictureLayer gutil_picture_layer;

namespace {

const PictureOps kDefaultOps = {
    [] { return current_loader[4]; },
    [](PkgLoader* l, const char* name) { return l ? gutil_file_size(l, name) : 0u; },
    [](PkgLoader* l, const char* name, void** out, int32_t size) {
        // Without a loader the block is null while the id is 1, so callers must judge the load by
        // the data pointer, as load() does.
        if (!l) {
            *out = nullptr;
            return int32_t{1};
        }
        return gutil_file_load(l, name, out, size);
    },
    [](RefHandle* out, const char* name, const void* data, uint64_t size) {
        handle_texture_from_memory(out, handle_table_instance(), 5, name, data, size, 1);
    },
    [](const RefHandle* h) { handle_keeper_put(handle_table_instance(), h, 3); },
    gutil_handle_set,
    handle_release,
    gmem_free,
    ncls_tex_size,
};
// Only the pointer is kept, so a table given to gutil_picture_ops_set must outlive its use.
const PictureOps* g_ops = &kDefaultOps;

PictureLayer& L() { return gutil_picture_layer; }
bool valid(int32_t slot) { return slot >= 0 && slot < kPictureSlots; }
// offset_x, offset_y and slots 0..4.
uint8_t* saved_block() { return (uint8_t*)&L() + offsetof(PictureLayer, offset_x); }

// A name longer than the buffer is cut, not overrun.
void picture_name(char* out, size_t n, int32_t picture) { snprintf(out, n, gutil_data().picture_format, picture); }

// The file's size as the game reads it: 0 or less (as signed) is a missing file.
int32_t picture_size(const char* name) { return (int32_t)g_ops->file_size(g_ops->loader(), name); }

void free_data(PictureEntry& e) {
    if (e.data) g_ops->free_block(e.data);
    e.data = nullptr;
    e.size = 0;
}

// Hands the texture to the keeper, which keeps it alive while draws may still use it, and empties it.
void let_go_of_texture(PictureEntry& e) {
    // The copy takes its own reference before the entry drops its one, so the keeper is handed a
    // live texture.
    if (e.texture.obj) {
        RefHandle copy;
        handle_init_null(&copy);
        g_ops->assign(&copy, &e.texture);
        g_ops->keep(&copy);
        g_ops->release(&copy);
    }
    g_ops->assign(&e.texture, nullptr);
    // With shown at 0 a later set-up can't take the emptied slot for one that still holds its
    // picture.
    e.shown = 0;
}

// Loads the named file of size bytes into the entry's data block.
void load(PictureEntry& e, const char* name, int32_t size) {
    free_data(e);
    e.load_id = g_ops->file_load(g_ops->loader(), name, &e.data, size);
    // Size is nonzero only together with data.
    e.size = e.data ? (uint32_t)size : 0;
}

// The texture's size in logical units, truncated toward zero; 0 x 0 without a texture.
void texture_units(const PictureEntry& e, int32_t* w, int32_t* h) {
    uint32_t tw = 0, th = 0;
    if (!g_ops->texture_size(&e.texture, &tw, &th)) tw = th = 0;
    *w = gutil_trunc_int((float)tw / screen_scale_x);
    *h = gutil_trunc_int((float)th / screen_scale_y);
}
uint16_t clamp_u16(int32_t v) { return (uint16_t)std::clamp(v, 0, 65535); }

// One step of a change: value := lerp(from, to, step, total), then step + 1; the change ends with
// total := 0 once its step passed the total.
template <class Apply>
void advance(int16_t& step, int16_t& total, Apply apply) {
    // The value is applied before the step is counted, so a change over 2 frames takes three
    // updates, with steps 0, 1 and 2; the step then becomes 3, passes the total and ends it.
    apply((int32_t)step, (int32_t)total);
    step = (int16_t)(step + 1);
    if (total < step) total = 0;
}
// The unsigned fields carry signed values: a width of -10 is stored as 65526 and read back here as
// -10, as the drawing code does too.
uint16_t lerp16(uint16_t from, uint16_t to, int32_t step, int32_t total) {
    return (uint16_t)gutil_lerp_int((int16_t)from, (int16_t)to, step, total);
}

}  // namespace

void gutil_picture_ops_set(const PictureOps* ops) { g_ops = ops ? ops : &kDefaultOps; }

void gutil_slots_init() {
    // Blocks and textures must go before the memset below, which would wipe the only pointers to
    // them.
    for (PictureEntry& e : L().entries) {
        free_data(e);
        let_go_of_texture(e);
    }
    memset(&L(), 0, sizeof L());
    for (auto& c : L().background) c[3] = 128;
    const int32_t depths[kPictureSlots] = {1, 2, 3, 4, 5, 20000};
    memcpy(L().depth, depths, sizeof depths);
}

// Only the ids are cleared. The entries keep their textures, so setting up the same picture again
// needs no file read.
void gutil_picture_slots_reset() {
    for (PictureSlot& s : L().slots) s.id = 0;
    L().reset_word = 0;
    L().offset_x = L().offset_y = 0;
}

void gutil_slot_setup(int32_t slot, int32_t picture) {
    if (!valid(slot)) return;
    PictureSlot& s = L().slots[slot];
    PictureEntry& e = L().entries[slot];
    // A pending load rules this path out: if 12 is shown, 15 is loaded and the slot is reset
    // before an update, the waiting data is 15's, so asking for 12 must read its file again.
    if (picture != (int32_t)s.id && e.texture.obj && e.pending != 1 && picture == (int32_t)e.shown) {
        // The slot was emptied by a reset but still holds this picture's texture: shown again as it is.
        s.id = (uint16_t)picture;
    } else if (picture != (int32_t)s.id) {
        char name[64];
        picture_name(name, sizeof name, picture);
        const int32_t size = picture_size(name);
        // A missing file leaves the slot as it was, with its old picture, colours and running
        // changes.
        if (size <= 0) {
            plt_log("%s", name);
            return;
        }
        load(e, name, size);
        s.id = (uint16_t)picture;
        // The texture is made by the next update of this slot; until then gutil_slot_is_ready says
        // no.
        e.pending = 1;
    }
    // Alpha 0 in all four sets keeps the slot undrawn until a colour is set. This reset also
    // happens when the slot already has this picture.
    for (auto& c : s.colour) {
        c[0] = c[1] = c[2] = 128;
        c[3] = 0;
    }
    memset(s.colour_from, 0, sizeof s.colour_from);
    s.colour_step = s.colour_total = 0;
    s.x = s.y = 0;
    s.move_step = s.move_total = 0;
    s.has_size = 0;
    s.size_step = s.size_total = 0;
    s.has_source = 0;
    s.src_step = s.src_total = 0;
}

// An invalid slot counts as ready, so waiting on one can't hang.
bool gutil_slot_is_ready(int32_t slot) { return !valid(slot) || L().entries[slot].pending != 1; }

// c holds 16 values, four sets of four channels with alpha last.
void gutil_slot_set_colour(int32_t slot, const int32_t* c, int32_t frames) {
    if (!valid(slot)) return;
    PictureSlot& s = L().slots[slot];
    // While skipping only the first set's alpha is taken, into all four sets.
    int32_t to[4][4];
    if (mode_is_skipping()) {
        memcpy(to, s.colour, sizeof to);
        for (auto& set : to) set[3] = c[3];
    } else {
        memcpy(to, c, sizeof to);
    }
    if (frames <= 0) {
        memcpy(s.colour, to, sizeof s.colour);
        s.colour_step = s.colour_total = 0;
    } else {
        // The start is the colour at this moment, so a change that cuts into a running one goes on
        // without a jump.
        memcpy(s.colour_from, s.colour, sizeof s.colour);
        memcpy(s.colour_to, to, sizeof s.colour_to);
        s.colour_step = 0;
        s.colour_total = (int16_t)frames;
    }
}

// Gives the current colours, also midway through a change; an invalid slot leaves c untouched.
void gutil_slot_get_colour(int32_t slot, int32_t* c) {
    if (valid(slot)) memcpy(c, L().slots[slot].colour, sizeof L().slots[slot].colour);
}

void gutil_slot_move(int32_t slot, int32_t x, int32_t y, int32_t frames) {
    if (!valid(slot)) return;
    PictureSlot& s = L().slots[slot];
    if (frames <= 0) {
        s.x = (int16_t)x;
        s.y = (int16_t)y;
        // Clearing the total cancels a running move, which would otherwise overwrite this position
        // at the next update.
        s.move_step = s.move_total = 0;
    } else {
        s.x_from = s.x;
        s.y_from = s.y;
        s.x_to = (int16_t)x;
        s.y_to = (int16_t)y;
        s.move_step = 0;
        s.move_total = (int16_t)frames;
    }
}

void gutil_slot_resize(int32_t slot, int32_t w, int32_t h, int32_t frames) {
    if (!valid(slot)) return;
    PictureSlot& s = L().slots[slot];
    // Until the first resize the slot is drawn at its texture's size, so that size becomes the
    // start of the change; without a texture it starts at 0 x 0.
    if (!s.has_size) {
        int32_t tw, th;
        texture_units(L().entries[slot], &tw, &th);
        s.width = clamp_u16(tw);
        s.height = clamp_u16(th);
        s.has_size = 1;
    }
    if (frames <= 0) {
        s.width = (uint16_t)w;
        s.height = (uint16_t)h;
        s.size_step = s.size_total = 0;
    } else {
        s.width_from = s.width;
        s.height_from = s.height;
        s.width_to = (uint16_t)w;
        s.height_to = (uint16_t)h;
        s.size_step = 0;
        s.size_total = (int16_t)frames;
    }
}

void gutil_slot_set_source(int32_t slot, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t frames) {
    if (!valid(slot)) return;
    PictureSlot& s = L().slots[slot];
    // The first call starts from the whole texture, the part drawn while no source is set.
    if (!s.has_source) {
        int32_t tw, th;
        texture_units(L().entries[slot], &tw, &th);
        s.src_left = s.src_top = 0;
        s.src_right = clamp_u16(tw);
        s.src_bottom = clamp_u16(th);
        s.has_source = 1;
    }
    const uint16_t to[4] = {(uint16_t)left, (uint16_t)top, (uint16_t)right, (uint16_t)bottom};
    if (frames <= 0) {
        s.src_left = to[0];
        s.src_top = to[1];
        s.src_right = to[2];
        s.src_bottom = to[3];
        s.src_step = s.src_total = 0;
    } else {
        const uint16_t from[4] = {s.src_left, s.src_top, s.src_right, s.src_bottom};
        memcpy(s.src_from, from, sizeof from);
        memcpy(s.src_to, to, sizeof to);
        s.src_step = 0;
        s.src_total = (int16_t)frames;
    }
}

void gutil_picture_set_offset(int32_t x, int32_t y) {
    L().offset_x = x;
    L().offset_y = y;
}

void gutil_picture_slot_image(RefHandle* out, int32_t slot) {
    // Nulled first, so an invalid slot hands back a null handle.
    handle_init_null(out);
    if (valid(slot)) g_ops->assign(out, &L().entries[slot].texture);
}

void gutil_picture_layer_frame() {
    if (!app_ops()->overlay_active()) gutil_draw_scaled_rect(0, 0, 1, 480, 272, L().background[0]);
    for (int i = 0; i < kPictureSlots; i++) gutil_picture_slot_update(&L().entries[i], &L().slots[i], L().depth[i]);
    // While held, slots make their textures but neither step nor draw. The hold is dropped after
    // the loop, so all slots start together on the next frame.
    if (L().hold == 1) {
        bool ready = true;
        for (int i = 0; i < kPictureSlots; i++) ready &= gutil_slot_is_ready(i);
        if (ready) L().hold = 0;
    }
}

void gutil_picture_slot_update(PictureEntry* entry, PictureSlot* slot, int32_t depth) {
    PictureEntry& e = *entry;
    PictureSlot& s = *slot;
    // An emptied slot is skipped, but its entry keeps the texture.
    if (s.id == 0) return;
    if (e.pending == 1) {
        e.pending = 0;
        let_go_of_texture(e);
        char name[64];
        picture_name(name, sizeof name, s.id);
        if (!e.data) {
            // The load found nothing: one more try, whose data makes no texture.
            const int32_t size = picture_size(name);
            if (size <= 0) {
                plt_log("%s", name);
                return;
            }
            load(e, name, size);
            if (e.load_id < 1) {
                e.load_id = -1;
                free_data(e);
            }
            return;
        }
        RefHandle t;
        handle_init_null(&t);
        // The block is freed a few lines below, so a replacement for this operation must be done
        // with the data when it returns.
        g_ops->texture_from_memory(&t, name, e.data, e.size);
        g_ops->assign(&e.texture, &t);
        g_ops->release(&t);
        e.shown = e.texture.obj ? s.id : 0;
        free_data(e);
        e.load_id = -1;
    }
    // Tested after the texture is made; tested earlier, no pending slot would become ready and the
    // hold would never end.
    if (L().hold == 1) return;

    if (s.colour_total != 0)
        advance(s.colour_step, s.colour_total, [&](int32_t k, int32_t n) {
            for (int set = 0; set < 4; set++)
                for (int ch = 0; ch < 4; ch++)
                    s.colour[set][ch] = gutil_lerp_int(s.colour_from[set][ch], s.colour_to[set][ch], k, n);
        });
    if (s.move_total > 0)
        advance(s.move_step, s.move_total, [&](int32_t k, int32_t n) {
            s.x = (int16_t)gutil_lerp_int(s.x_from, s.x_to, k, n);
            s.y = (int16_t)gutil_lerp_int(s.y_from, s.y_to, k, n);
        });
    if (s.size_total > 0)
        advance(s.size_step, s.size_total, [&](int32_t k, int32_t n) {
            s.width = lerp16(s.width_from, s.width_to, k, n);
            s.height = lerp16(s.height_from, s.height_to, k, n);
        });
    if (s.src_total > 0)
        advance(s.src_step, s.src_total, [&](int32_t k, int32_t n) {
            uint16_t* edges[4] = {&s.src_left, &s.src_top, &s.src_right, &s.src_bottom};
            for (int i = 0; i < 4; i++) *edges[i] = lerp16(s.src_from[i], s.src_to[i], k, n);
        });

    bool visible = false;
    // One set with nonzero alpha is enough to draw. The changes above have already stepped, so a
    // fade in from 0 moves on while nothing is visible.
    for (const auto& set : s.colour) visible |= set[3] != 0;
    // A slot without a texture has nothing to draw (its set-up's file was missing or not made yet).
    if (!visible || !e.texture.obj) return;
    int32_t tw, th;
    texture_units(e, &tw, &th);
    DrawRecord r;
    handle_init_null(&r.texture);
    // The record holds its own reference for the draw, released at the end.
    g_ops->assign(&r.texture, &e.texture);
    r.colours = s.colour[0];
    r.x = s.x + L().offset_x;
    r.y = s.y + L().offset_y;
    r.z = depth;
    r.w = s.has_size ? (int16_t)s.width : tw;
    r.h = s.has_size ? (int16_t)s.height : th;
    if (s.has_source) {
        r.src_left = (int16_t)s.src_left;
        r.src_top = (int16_t)s.src_top;
        r.src_right = (int16_t)s.src_right;
        r.src_bottom = (int16_t)s.src_bottom;
    } else {
        r.src_left = r.src_top = 0;
        r.src_right = (float)tw;
        r.src_bottom = (float)th;
    }
    gutil_draw_scaled_sprite(&r, 0);
    g_ops->release(&r.texture);
}

uint32_t gutil_picture_save_size() { return (uint32_t)kPictureSaveSize; }

// The destination needs gutil_picture_save_size() bytes. Textures and file data are not in the
// block.
void gutil_picture_save(void* destination) { memcpy(destination, saved_block(), kPictureSaveSize); }

void gutil_picture_load(const void* source) { memcpy(saved_block(), source, kPictureSaveSize); }

// Call it before gutil_picture_load with the same block: set-up reads a file only when the slot's
// id differs, and it clears the colours and changes that the load then brings back.
void gutil_picture_restore(const void* saved) {
    // The block begins at offset_x, so a member's place in it is its offset in the layer less that
    // of offset_x.
    const uint8_t* p = (const uint8_t*)saved + offsetof(PictureLayer, slots) - offsetof(PictureLayer, offset_x);
    for (int i = 0; i < kPictureSavedSlots; i++) {
        uint16_t id;
        // Copied bytewise, as the saved block need not be aligned.
        memcpy(&id, p + i * sizeof(PictureSlot) + offsetof(PictureSlot, id), sizeof id);
        if (id != 0) gutil_slot_setup(i, id);
    }
    L().restored = 1;
}
