// The effect draw lists: filled for every pass by the instance's draw update, batched into the
// frame's GPU window, and recorded into the renderer context by the instance drawing.
#include <algorithm>
#include <cmath>
#include <vector>
#include "game/effects/fx.h"
#include "game/foundation/module_exit.h"
#include "game/gfx/gfx_2d.h"
#include "game/gfx/gfx_device.h"
#include "game/gfx/gfx_effects.h"
#include "game/gfx/gfx_memory.h"
#include "game/gfx/gfx_textures.h"
#include "game/render/gfx_draw.h"
#include "game/render/gfx_recording.h"
#include "game/textures/glyph_trace.h"

// Turns the evaluated items of an effect instance into draw entries and later records those
// entries into a renderer context. fx_instance_update_draws empties and refills the instance's two
// lists: own_geometry adds quads, grids and texts, while live_emitter and retired_emitters step
// particle emitters and add an entry for them. If the instance asks for it, fx_draw_list_batch
// then copies the geometry into the frame's window and merges neighbours that match.
// fx_instance_draw runs afterwards on one list; fx_mask_walk decides the order, replaying grouped
// entries in three passes, and draw_step records each visit. Entries own counted references, taken
// on append and given back by fx_draw_item_destroy, so a byte copy of an entry must be paired with
// add_refs.
RefHandle fx_scene_depth_texture;
const float fx_default_matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

namespace {

// The comma expression makes registering the handler a side effect of initialising this constant,
// so the texture reference held by the handle above is dropped at exit.
[[maybe_unused]] const bool g_scene_depth_exit =
    (guest_atexit([](void*) { handle_release(&fx_scene_depth_texture); }, nullptr, nullptr), true);

constexpr uint64_t kVertexBytes = sizeof(FxVertex);
// A batched run stays strictly below this size in vertex bytes and, separately, in index bytes.
// With two-byte indices that allows at most 32767 indices a run, and the vertex count stays low
// enough for a rebased index to fit 16 bits.
constexpr uint64_t kWindowBytes = 64 * 1024;
// This is the bit the drawing reads as kCapture: an entry that copies the scene before it draws
// must keep its own place in the list, so it may not start or extend a batch of others.
constexpr uint32_t kNeverBatch = 0x10000;
// The drawing reads this bit as kExtendedCallable, so an entry that binds the scene depth also
// gets the full parameter block.
constexpr uint32_t kDepthBound = 0x4000;

// The game's constant tables of the draw update: slot numbers by item blend, blend codes by node
// kind (kinds past the table take 0), and the preset setting of each instance preset 1 to 5.
constexpr uint32_t kSlotSelect[5] = {0, 1, 2, 3, 4};
constexpr uint32_t kBlendTable[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr uint8_t kPresetTable[5] = {0, 1, 2, 3, 4};
struct Preset {
    uint32_t blend;
    bool additive;
};
// Reached through two lookups: instance preset 1 takes kPresetTable[0] = 0 and so {7, true}, which
// own_geometry packs as blend bits 0x70 and flag bit 2.
constexpr Preset kPresets[5] = {{7, true}, {2, false}, {3, false}, {5, false}, {5, true}};

// Stencil words of the mask passes: cover quads, then the items of passes 1 to 3.
constexpr uint32_t kCoverSecond = 0xFFFF5002, kCoverThird = 0xFFFF2007;
constexpr uint32_t kStencilFirst = 0xFF802005, kStencilSecond = 0x7F7F0001, kStencilReset = 0xFFFF2007;

// Call this right after a byte copy of an entry: the copy duplicates the pointers without counting
// them, and the later fx_draw_item_destroy of that copy gives these references back.
void add_refs(const FxDrawItem* e) {
    fx_emitter_add_ref(e->emitter);
    if (e->variant.obj) counted_ref_add(e->variant.obj);
    if (e->slot.obj) counted_ref_add(e->slot.obj);
    for (EngineResource* r : {e->texture0.obj, e->texture1.obj, e->depth_texture.obj})
        if (r) gtex_resource_add_ref(r);
}

// The exchange returns the old value, so among several threads exactly one sees false and logs.
// Relaxed order is enough because the flag guards no other data.
void say_once(bool* said, const char* what) {
    if (__atomic_exchange_n(said, true, __ATOMIC_RELAXED)) return;
    plt_log("fx: %s", what);
}

bool has_particles(const FxEmitter* e) {
    for (const FxEmitterLayer* l = e->layers.begin; l != e->layers.end; ++l)
        if (l->particles.end != l->particles.begin) return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// The draw update

// One more step of a retired or retiring emitter, and its draw objects.
void last_steps(FxInstance* i, FxEmitter* e, bool force) {
    // The emitter takes the instance's present world matrix before it is evaluated, and its draw
    // objects are prepared last so that they reflect the new step.
    plt_memcpy(e->world, i->world, sizeof e->world);
    fx_emitter_evaluate(e, force, i->timeline.timeline_aux);
    fx_emitter_prepare_draw(e, 0xFFFFFFFFu, force);
}

// Finishes the slots that nothing marked alive during this update. It has to run after the item
// loop of fx_instance_update_draws, since that loop is what sets the marks.
void retire_dead(FxInstance* i, FxEmitterMap* map, bool force) {
    for (FxMapLink* l = map->head.next; l;) {
        auto* n = (FxMapNode<uint64_t, FxEmitterSlot>*)l;
        // The next link is read first because the node may be erased below.
        l = l->next;
        if (n->value.alive) continue;
        FxEmitter* e = n->value.emitter;
        if (e) {
            last_steps(i, e, force);
            e->hidden = e->frozen = 0;
            e->group_mask = i->group_mask;
            // Release order makes the writes to hidden, frozen and group_mask visible to a thread
            // that reads state 2 with acquire order, so the store has to stay after them.
            __atomic_store_n(&e->state, 2u, __ATOMIC_RELEASE);
        }
        fx_map_erase(map, n);
        // The emitter pointer was copied out of the node, so the slot's reference can still be
        // given back once the node is gone.
        fx_emitter_release(e);
    }
}

// The texture of an image asset for the frame (none for other objects); listed: the instance's
// bank lists the image.
void image_texture(RefHandle* out, const FxObject* o, bool listed) {
    // Cleared first, so that a caller gets a null handle when the object is not an image. The tag
    // test also guards the cast to FxImage.
    out->obj = nullptr;
    if (fx_object_is(o, kFxTagImage)) fx_texture_acquire(out, (FxImage*)o, listed);
}

// Takes the new reference before dropping the old one, so putting the same resource back cannot
// free it in between. A null r simply empties the slot.
void replace(RefHandle* slot, EngineResource* r) {
    if (r) gtex_resource_add_ref(r);
    if (slot->obj) rdr_resource_release(slot->obj);
    slot->obj = r;
}

// The trace of a text item's glyphs (six vertices each, as the vertex build lays them: the i-th
// character that is not a line feed), for the draw of its entry to write. A space is a blank of
// its quad's width; a blank without a glyph stands between its neighbours; a character without a
// glyph whose quad is the one before it again is that letter drawn twice.
void trace_text(const FxEvalItem* d) {
    const FxTextTable* table = d->text;
    const FxFont* f = table ? table->font : nullptr;
    // Without a font there are no codes to look up, and without vertices there are no quads to
    // measure, so nothing is recorded.
    if (!f || !d->vertices) return;
    const FxVertex* v = (const FxVertex*)d->vertices;
    const auto same_quad = [&](uint32_t a, uint32_t b) {
        // Only the first four vertices of each six are compared, the same four the bounding box
        // below is built from. The match is exact, in position and texture coordinates.
        for (int c = 0; c < 4; c++) {
            const FxVertex &p = v[6 * a + c], &q = v[6 * b + c];
            if (p.x != q.x || p.y != q.y || p.u != q.u || p.v != q.v) return false;
        }
        return true;
    };
    std::vector<GlyphTraceFxGlyph> glyphs;
    bool inked_before = false;   // the quad before was recorded as a letter (the last of glyphs)
    for (uint32_t k = 0; k < d->vertex_count / 6; k++) {
        const uint32_t code = fx_text_code(table, d->text_id, fx_text_drawn_index(table, d->text_id, k));
        // A blank is recognised in three codings: the ASCII space, the full-width space in Shift
        // JIS (0x8140), and the same character as packed UTF-8 bytes (0xE38080).
        const bool space = code == ' ' || code == 0x8140 || code == 0xE38080;
        const int32_t glyph = code ? f->ops->glyph_of(f, code) : 0;
        GlyphTraceFxGlyph g{code, v[6 * k].x, v[6 * k].y, v[6 * k].x, v[6 * k].y, 0, 0, 0, 0, 0, glyph <= 0 || space};
        if (glyph <= 0) {
            // inked_before is true only after a letter was pushed, so k is at least 1 here and
            // glyphs is not empty; both k - 1 and glyphs.back() rely on that.
            if (inked_before && same_quad(k, k - 1)) {
                GlyphTraceFxGlyph again = glyphs.back();
                // The first repeat stores the code of the letter really shown, and further repeats
                // keep it. If A is followed by two characters without glyphs on the same quad,
                // both entries show A while each keeps its own code.
                again.shows = again.shows ? again.shows : again.code;
                again.code = code;
                glyphs.push_back(again);
            } else {
                // g still has zero width here, because its box starts and ends at the quad's first
                // vertex. Other characters without a glyph leave no entry.
                if (space) glyphs.push_back(g);
                inked_before = false;
            }
            continue;
        }
        const FxGlyphMetrics* m = f->ops->glyph_metrics(f, glyph);
        float a = 0;
        for (int c = 0; c < 4; c++) {
            const FxVertex& p = v[6 * k + c];
            g.x0 = std::min(g.x0, p.x), g.x1 = std::max(g.x1, p.x), g.y0 = std::min(g.y0, p.y), g.y1 = std::max(g.y1, p.y);
            a = std::max(a, p.a);
        }
        // The quad shows advance + 1 texels of the glyph's cell, its ink `bearing` texels in.
        const float sx = (g.x1 - g.x0) / (float)(m->advance + 1);
        // For a quad from x 10 to 31 with advance 20 and bearing 2, a texel is 21 / 21 = 1 unit
        // wide: the pen and ink start at 12, the ink ends at min(31, 32) = 31, and the advance is
        // 21 - 2 = 19.
        g.pen = g.ink_x0 = g.x0 + sx * (float)m->bearing;
        g.ink_x1 = space ? g.ink_x0 : std::min(g.x1, g.ink_x0 + sx * (float)m->advance);
        g.advance = sx * (float)(m->advance + 1 - m->bearing);
        g.alpha = (uint32_t)std::clamp(a * 255.0f, 0.0f, 255.0f);
        glyphs.push_back(g);
        inked_before = !space;
    }
    // The record is filed under the vertex address. The batcher and the drawing report each new
    // address of the same vertices, so the trace can follow them to the draw.
    glyph_trace_fx_text(d->vertices, glyphs.data(), (int32_t)glyphs.size(), f->shift_jis != 0);
}

// Builds one entry from an evaluated item: pass and blend bits first, then textures and their
// overrides, then the variant key, which depends on those bits, and last the program and slot
// objects. The order matters because bit 0x40 of the key is read back from pass_bits.
void own_geometry(FxInstance* i, const FxEvalItem* d) {
    const uint8_t* key = (const uint8_t*)d->key;
    const int32_t asset = (int32_t)fx_rd32(key);
    const uint8_t flags = key[12], kind = key[137], additive = key[138], extra = key[139], bits141 = key[141],
                  depth_mode = key[142], list_mode = key[143];
    // An item is drawn only if its asset is -2, it has an image or a text, or bit 8 of its flags
    // is set. An asset of -2 also skips the primary texture lookup further down.
    if (!(asset == -2 || d->image || d->text || (flags & 8))) return;

    static const FxNodeOverride zero = fx_node_override_new();
    const FxNodeOverride* o = &zero;
    // A named item gets a default override inserted the first time it is seen, so o points into
    // the map from then on. Items without a name share the static default.
    if (d->name) o = &fx_map_find_or_insert(&i->node_overrides, d->name, fx_node_override_new())->value;
    // A tint of 0 with flag 0x10 clear leaves bit 0x01 out of the variant key.
    const bool own = d->tint == 0 && !(flags & 0x10);
    // Blends of 5 and above fall back to slot 0, which keeps the table index in range.
    uint32_t slot = kSlotSelect[d->blend < 5 ? d->blend : 0];

    FxDrawItem e;
    // Zeroing leaves all handles null, so the destroy at the end touches only what was filled in.
    plt_memset(&e, 0, sizeof e);
    e.group = d->group_id;
    e.group_index = d->group_order;
    uint32_t kind_bit = 0;
    // Writes the blend above the low four bits of state_bits and the additive flag into the low
    // half of state_flags. The other half of each is kept, because later lines fill it separately.
    auto apply = [&e](uint32_t blend, bool add) {
        e.state_bits = (uint16_t)((e.state_bits & 0x000F) | (blend << 4));
        e.state_flags = (uint8_t)((e.state_flags & 0xF0) | (add ? 2 : 0));
    };
    // Only ungrouped items that are not group nodes get blend and stencil settings of their own.
    // Grouped items are drawn by the mask passes, which set the stencil themselves.
    if (d->group_id == 0 && kind != kFxNodeGroup) {
        e.pass_bits &= ~0x3FFFu;
        if (kind == 8) {
            // 0x10 sends the item to the offscreen target and the added 1 also asks for that
            // target to be cleared, as kOffscreen and kClearTarget read them.
            e.pass_bits += extra ? 0x11 : 0x10;
            kind_bit = 0x80;
        } else if (kind == 9) {
            kind_bit = 0x02;
        } else if (kind == 0 && additive == 0) {
            const uint8_t p = i->blend_preset;
            // Preset 0, or one above 5, leaves the blend at 0 and sets no stencil bit, so the item
            // draws with the plain state.
            if (p >= 1 && p <= 5) {
                const Preset& s = kPresets[kPresetTable[p - 1] % 5];
                apply(s.blend, s.additive);
                e.state_extra = i->preset_extra;
                e.pass_bits += 0x1000;
            }
        } else {
            apply(kBlendTable[kind < 16 ? kind : 0] & 0xF, additive != 0);
            e.state_extra = extra;
            // Slot 5 is outside kSlotSelect, so this is the only way an item can reach it.
            if (additive == 2) slot = 5;
            e.pass_bits += 0x1000;
        }
    }

    const bool listed = d->image && fx_bank_lists_image(fx_manager, i->resource_id, d->image);
    RefHandle t0 = {}, t1 = {};
    if (asset != -2) {
        if (d->image)
            image_texture(&t0, d->image, listed);
        else if (d->text)
            fx_text_texture(&t0, d->text);
    }
    if (d->secondary_image) image_texture(&t1, d->secondary_image, listed);
    // An override keyed by the image wins over both overrides keyed by the item's name, which are
    // then not looked at.
    auto* by_image = d->image ? fx_map_find(&i->texture_overrides, fx_rd64(d->image->header_copy)) : nullptr;
    if (by_image) {
        replace(&t0, by_image->value);
    } else {
        // The first override only replaces a texture that is there, while the second is installed
        // even if the item had no secondary texture.
        if (t0.obj && o->first.obj) replace(&t0, o->first.obj);
        if (o->second.obj) replace(&t1, o->second.obj);
    }

    // A tinted text with depth mode 1 gives 0x01 + 0x04 + 0x08 = 0x0D, or 0x4D when it also
    // carries its own stencil state. The key selects both the instance's program object and,
    // failing that, the built-in program.
    const uint32_t variant_key = (own ? 0 : 0x01) | kind_bit | (depth_mode == 1 ? 0x04 : 0) | (d->text ? 0x08 : 0) |
                                 (i->option_b ? 0x10 : 0) | (i->option_a ? 0x20 : 0) |
                                 (e.pass_bits & 0x1000 ? 0x40 : 0);
    if (d->name && i->tree.root) {
        for (RbNode* n = i->tree.root; n;) {
            const FxTreeEntry* t = (const FxTreeEntry*)n;
            // The comparison goes by name, then variant, then slot, and must match the order in
            // which the tree was built or the descent takes the wrong branch. A miss leaves
            // e.variant null, and the drawing falls back to the built-in table.
            const int c = t->name != d->name ? (t->name < d->name ? -1 : 1)
                          : t->variant != (int32_t)variant_key ? (t->variant < (int32_t)variant_key ? -1 : 1)
                          : t->slot != (int32_t)slot ? (t->slot < (int32_t)slot ? -1 : 1)
                                                      : 0;
            if (c == 0) {
                counted_ref_init(&e.variant, t->object.obj, 1, 0);
                break;
            }
            n = c < 0 ? n->right : n->left;
        }
    }
    if (variant_key & 0x02) {
        e.pass_bits = (e.pass_bits & ~0xF00u) | 0x100;
        // Takes the place of whatever secondary texture the item or its overrides chose; without a
        // manager the slot is emptied.
        replace(&t1, fx_manager ? fx_manager->texture_a : nullptr);
    }
    // The references in t0 and t1 pass to the entry here, so they are not released separately.
    e.texture0 = t0;
    e.texture1 = t1;
    uint32_t depth_flag = 0;
    if (depth_mode == 1) {
        EngineResource* r = fx_scene_depth_texture.obj;
        // The entry needs a reference of its own, since destroying it will release one while the
        // global handle keeps its own.
        if (r) gtex_resource_add_ref(r);
        e.depth_texture.obj = r;
        depth_flag = kDepthBound;
    }
    // A slot number past the device's table leaves the object null, and bind_program then uses the
    // default slot.
    if (gdev_device && slot < gdev_device->keyed.object_count)
        counted_ref_init(&e.slot, (CountedObject*)gdev_device->keyed.objects[slot], 1, 0);
    // Mode goes into bits 0 and 1 and the second pair into bits 2 and 3, under the blend. Blend 7,
    // mode 1 and a pair value of 2 give 0x70 + 1 + 8 = 0x79.
    e.state_bits = (uint16_t)((e.state_bits & 0xFFF0) | (d->mode & 3) | (bits141 & 3) << 2);
    e.sort_y = i->sort_by_y ? i->position[1] + i->sort_offset_y : 0.0f;
    e.depth = d->depth + i->draw_depth_offset;
    // Only the address is stored. The item's arrays must stay valid until the batcher copies them
    // or, without batching, until the entry is drawn.
    e.vertices = (uint64_t)(uintptr_t)d->vertices;
    e.vertex_count = d->vertex_count;
    e.indices = (uint64_t)(uintptr_t)d->indices;
    e.index_count = d->index_count;
    e.item_word_a = fx_float_bits(d->item_word_a);
    e.item_word_b = fx_float_bits(d->item_word_b);
    e.variant_key = variant_key;
    e.state_flags = (uint8_t)((e.state_flags & 0x0F) | 0x20);
    // Bits 14 to 23 are cleared before the batch and depth flags are set, so these two come only
    // from this line.
    e.pass_bits = (e.pass_bits & 0xFF003FFF) | (list_mode == 1 ? kNeverBatch : 0) | depth_flag;
    if (glyph_trace_on() && d->text) trace_text(d);
    fx_draw_list_append(depth_mode != 0 && list_mode == 2 ? &i->draw_items_b : &i->draw_items, &e);
    // The list took its own references in the append, so those held by the local entry are given
    // back here.
    fx_draw_item_destroy(&e);
}

// Steps the emitter that belongs to an item and adds its entry. An item without a slot in the map
// has no emitter and adds nothing.
void live_emitter(FxInstance* i, const FxEvalItem* d, uint64_t key, bool force) {
    auto* n = fx_map_find(&i->emitters, key);
    if (!n) return;
    FxEmitterSlot& s = n->value;
    FxEmitter* e = s.emitter;
    // This mark is what keeps retire_dead from finishing the slot at the end of the update.
    s.alive = 1;
    if (e) {
        const float* w = d->record ? d->record->world : nullptr;
        float sx = 1.0f, sy = 1.0f, x = 0.0f, y = 0.0f;
        if (w) {
            // The length of a matrix row is the scale along that axis, whatever the rotation: a
            // row of (0, 2, 0) gives 2. A length has no sign, so the mirror bits below put the
            // flips back.
            sx = std::sqrt((w[0] * w[0] + w[2] * w[2]) + w[1] * w[1]);
            sy = std::sqrt((w[4] * w[4] + w[6] * w[6]) + w[5] * w[5]);
            x = w[12];
            y = w[13];
        }
        if (d->mirror & 1) sx = -sx;
        if (d->mirror & 2) sy = -sy;
        FxEmitterTransform& t = e->target;
        t.x = x;
        t.y = y;
        t.z = 0.0f;
        t.rotation = d->item_word_b;
        t.scale[0] = sx;
        t.scale[1] = sy;
        t.scale[2] = 0.0f;
        plt_memcpy(t.extra, d->key_fields, sizeof t.extra);
        plt_memcpy(e->world, i->world, sizeof e->world);
        // A new slot asks for one reset, before its first evaluation, and the flag is cleared so
        // that later updates carry on from there.
        if (s.fresh) {
            e->reset_request = 1;
            s.fresh = 0;
        }
        fx_emitter_evaluate(e, force, i->timeline.timeline_aux);
        fx_emitter_prepare_draw(e, 0xFFFFFFFFu, force);
    }
    FxDrawItem entry;
    // This entry holds no reference of its own, since the append counts the emitter for the list's
    // copy; for that reason it is not destroyed here.
    plt_memset(&entry, 0, sizeof entry);
    entry.emitter = e;
    entry.sort_y = i->sort_by_y ? i->position[1] + i->sort_offset_y : 0.0f;
    entry.depth = d->depth + i->draw_depth_offset;
    entry.group = d->group_id;
    entry.group_index = d->group_order;
    fx_draw_list_append(&i->draw_items, &entry);
}

// Several retired emitters can share a key. The walk starts at the first match and follows the
// links until the key changes, so equal keys must stay next to each other in the map's list.
void retired_emitters(FxInstance* i, uint64_t key, bool force) {
    for (auto* n = fx_map_find(&i->retired_emitters, key); n && n->key == key;
         n = (FxMapNode<uint64_t, FxEmitterSlot>*)n->next) {
        FxEmitter* e = n->value.emitter;
        if (!e) continue;
        last_steps(i, e, force);
        // Judged after the step, so an emitter whose last particle has just gone adds no entry and
        // is finished by retire_dead in the same update.
        n->value.alive = has_particles(e);
        if (!n->value.alive) continue;
        FxDrawItem entry;
        plt_memset(&entry, 0, sizeof entry);
        entry.emitter = e;
        fx_draw_list_append(&i->draw_items, &entry);
    }
}

// ---------------------------------------------------------------------------------------------
// Batching

// Entries without an index list (texts: six vertices a glyph) run alone.
bool same_run(const FxDrawItem* r, const FxDrawItem* n) {
    // The eight bytes from state_bits on are compared as one block, so reordering the fields of
    // FxDrawItem changes what has to match for two entries to merge.
    return n->emitter == nullptr && r->indices && n->indices && n->texture0.obj == r->texture0.obj && n->texture1.obj == r->texture1.obj &&
           n->depth_texture.obj == r->depth_texture.obj &&
           plt_memcmp(&n->state_bits, &r->state_bits, 8) == 0 && n->depth == r->depth;
}

// bytes at a multiple of 128 of the calling thread's GPU window, refilled once when it has no
// room; null when the frame has none left.
uint8_t* window_range(uint64_t bytes) { return (uint8_t*)fx_window_take(false, bytes ? bytes : 1); }

bool g_no_room_said;
void no_room() { say_once(&g_no_room_said, "the frame's window has no room left; effect draws are dropped"); }

// ---------------------------------------------------------------------------------------------
// Drawing

float vec_dot4(const float* row, const float* m, int column) {
    // The vector is a row and the matrix is stored row by row, so m[12] to m[14] hold the
    // translation that row[3] brings in.
    return row[0] * m[column] + row[1] * m[4 + column] + row[2] * m[8 + column] + row[3] * m[12 + column];
}

// out must not overlap a or b, because results are written while both inputs are still being read.
void mat_mul(float* out, const float* a, const float* b) {
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) out[r * 4 + c] = vec_dot4(a + r * 4, b, c);
}

// Changes only the enable bit in a and the low byte of b, leaving the other state in those words
// alone, while c is replaced whole.
void set_stencil(RendererContext* ctx, bool on, uint32_t reference, uint32_t control) {
    RenderState& s = ctx->state;
    s.a = (s.a & 0x00FFFFFFu) | (on ? 1u << 24 : 0);
    s.b = (s.b & ~0xFFu) | (reference & 0xFF);
    s.c = control;
}

// The context owns a reference for each bound texture. The new one is counted before the old one
// is released, so binding the same texture again is harmless, and null unbinds the slot.
void bind_texture(RendererContext* ctx, uint32_t slot, EngineResource* r) {
    if (r) gtex_resource_add_ref(r);
    EngineTexture* old = ctx->textures[slot];
    ctx->textures[slot] = (EngineTexture*)r;
    if (old) rdr_resource_release((EngineResource*)old);
}

// The draw's program: the item's own object, else the built-in entry of its texture number (none
// past the table); the secondary slot takes the item's slot object, or the default one. False
// when there is no program to draw with.
bool bind_program(RendererContext* ctx, CountedObject* own, uint32_t number, GfxCounted* slot) {
    ShaderProgram* p = own ? (ShaderProgram*)own : number < (uint32_t)kFxPrograms ? fx_programs[number] : nullptr;
    if (!p) return false;
    gdev_assign(&ctx->program_2d, p);
    ctx->layout_index = (int32_t)fx_quad_layout_index;
    gdev_assign(&ctx->bound_slot, slot ? slot : (GfxCounted*)gtex_default_slot);
    return true;
}

// Graphics memory for geometry that lies outside it (the CPU window, the static index lists).
uint64_t on_gpu(uint64_t address, uint64_t bytes) {
    // A null address or one already in graphics memory comes back unchanged. Since 0 also means
    // that no room was left, the caller has to check whether there was an address to begin with.
    if (!address || gdev_gpu_address(address)) return address;
    uint8_t* p = window_range(bytes);
    if (!p) return 0;
    plt_memcpy(p, (const void*)(uintptr_t)address, bytes);
    return (uint64_t)(uintptr_t)p;
}

struct Cover {
    float min_x, min_y, max_x, max_y;
};

// Starts inside out, with the minimum at the output size and the maximum at 0, so the first vertex
// narrows it. At 1920 wide, vertices from x 100 to 300 give min(1920, 100) = 100 and max(0, 300) =
// 300.
Cover fresh_cover() {
    const float w = gdev_device ? (float)gdev_device->output_width : 0.0f;
    const float h = gdev_device ? (float)gdev_device->output_height : 0.0f;
    return {w, h, 0.0f, 0.0f};
}

// Flag bits of a draw entry as the drawing reads them.
constexpr uint32_t kClearTarget = 0x1, kOffscreen = 0x10, kResultMarker = 0x100, kOwnStencil = 0x1000,
                   kExtendedCallable = 0x4000, kCapture = 0x10000;

// Packs state_bits into bits 0 to 15, the flags into 16 to 23 and the extra byte into 24 to 31:
// 0x0079, 0x22 and 5 give 0x05220079.
uint32_t state_word(const FxDrawItem* d) {
    return (uint32_t)d->state_bits | (uint32_t)d->state_flags << 16 | (uint32_t)d->state_extra << 24;
}

// Set-up and restore of the extra passes record their items ahead of the next list item (1) or
// behind the last one (2); the pass-end item leaves the list outside any pass.
void pass_end(RendererContext* ctx, uint32_t phase) {
    ctx->recording_state = phase;
    gdev_record_marker(ctx, kItemPassEnd);
    ctx->list->in_pass = 0;
    ctx->list->pass_item = -1;
}

void marker_target(RendererContext* ctx, RenderTargetSet* target) {
    // The marker has to be recorded ahead of the next list item whatever phase the caller is in,
    // so the phase is switched to 1 and put back afterwards.
    const uint32_t saved = ctx->recording_state;
    ctx->recording_state = 1;
    DrawItem* m = gdev_record_marker(ctx, kItemEffect);
    gdev_assign(&m->targets, target);
    m->params.words[0] = 0;
    ctx->recording_state = saved;
}

void offscreen_begin(RendererContext* ctx, const FxDrawItem* d) {
    RenderTargetSet* set = fx_manager ? fx_manager->set_a : nullptr;
    // offscreen_end makes the same test, so the bindings pushed here are popped exactly when they
    // were pushed.
    if (!set) return;
    pass_end(ctx, 1);
    gdev_push_bindings(ctx);
    rdr_context_set_render_target(ctx, &set);
    // Clears when the item asks for it or while the first-clear flag is still 1. Either way the
    // flag drops to 0, so later items add to what is already in the target. Only colour is
    // cleared.
    if ((d->pass_bits & kClearTarget) || fx_draw_first_clear == 1) {
        fx_draw_first_clear = 0;
        ctx->clear_color = 0;
        ctx->clear_color_flag = 1;
        ctx->clear_depth_flag = 0;
    }
    gdev_commit_bindings(ctx);
    ctx->recording_state = 0;
}

void offscreen_end(RendererContext* ctx) {
    if (!fx_manager || !fx_manager->set_a) return;
    pass_end(ctx, 2);
    gdev_pop_bindings(ctx);
    gdev_commit_bindings(ctx);
    ctx->recording_state = 0;
}

// A copy of the scene into the manager's capture targets before the item, all of it recorded
// ahead of the item's own draw: the current target state (built from the pending attachments
// when there is none) is marked, the copy material draws a pooled target of its description with
// the default matrices, and the frame's targets, matrices and viewport come back.
void capture(RendererContext* ctx, const FxDrawItem* d) {
    EffectManager* m = fx_manager;
    RenderTargetSet* set = m ? m->set_b : nullptr;
    if (!set) return;
    pass_end(ctx, 1);
    BindingStackEntry& b = ctx->bindings;
    // With no target set yet, the pending attachments are moved into a new one: each is assigned
    // to the set before the binding lets go of it, so no attachment loses its last reference on
    // the way.
    if (!b.set) {
        RenderTargetSet* s = gdev_target_set_new(nullptr);
        for (int k = 0; k < 6; k++) {
            gdev_assign(&s->color[k], b.color[k]);
            gdev_clear(&b.color[k]);
        }
        gdev_assign(&s->depth, b.depth);
        gdev_clear(&b.depth);
        gdev_first_attachment_size(s, 2);
        gdev_assign(&b.set, s);
    }
    RenderTargetSet* state = b.set;
    // Held for the whole function, because binding the capture set below replaces the current one
    // while the marker and the pooled target still need it.
    gdev_ref(state);
    RenderTarget* t0 = nullptr;
    // The first colour attachment that exists describes the copy; a set with depth only uses that
    // instead.
    for (int k = 0; k < 6 && !t0; k++) t0 = state->color[k];
    if (!t0) t0 = state->depth;
    gdev_ref(t0);

    // The view state is saved before the default matrices overwrite view and projection, and
    // popped once the copy is recorded, so the item itself draws with the frame's matrices.
    gdev_push_view_state(ctx);
    const Rectangle viewport = ctx->list->viewport;
    gdev_push_bindings(ctx);
    rdr_context_set_render_target(ctx, &set);
    gdev_commit_bindings(ctx);
    marker_target(ctx, state);

    EngineResource* t1 = nullptr;
    if (t0 && gdev_textures) rdr_pool_node_acquire(&t1, gdev_textures, &t0, 0, 0, "fx capture");
    plt_memcpy(ctx->view, fx_default_matrix, sizeof ctx->view);
    plt_memcpy(ctx->projection, fx_default_matrix, sizeof ctx->projection);
    ctx->matrices_changed = 1;
    if (Material* copy = m->quad_material) {
        // The parameter is set only if the material's stage 2 has a texture to take it.
        if (copy->params && copy->params->stages[2].texture_count >= 1)
            gdev_params_set_resource(&copy->params, 0, &t1, 2);
        gdev_record_draw(ctx, &copy->program, &copy->params, 0, d->sort_y, d->depth);
    }
    pass_end(ctx, 1);
    gdev_pop_view_state(ctx);
    gdev_pop_bindings(ctx);
    // The capture set may have a different viewport from the frame. In that case the saved one is
    // recorded and stored in the list, so that later draws use it again.
    if (plt_memcmp(&viewport, &set->viewport, sizeof viewport) != 0) {
        DrawItem* v = gdev_record_marker(ctx, ctx->list->items.count ? kItemViewportInPass : kItemViewport);
        v->params.viewport = viewport;
        ctx->list->viewport = viewport;
    }
    gdev_commit_bindings(ctx);
    marker_target(ctx, set);
    if (t1) rdr_resource_release(t1);
    gdev_release(t0);
    gdev_release(state);
    ctx->recording_state = 0;
}

// Carries the state of one fx_instance_draw call through the untyped context pointer of
// fx_mask_walk. The cover rectangle grows during pass 1 and is read when passes 2 and 3 begin, so
// the same object must serve the whole walk.
struct DrawWalk {
    FxInstance* instance;
    RendererContext* ctx;
    const FxDrawItem* items;
    bool depth_sort;
    // World times view times projection, filled only when depth_sort is set.
    float R[16];
    Cover cover;
    bool scene_depth;       // the instance asks for the scene's depth
    float depth_terms[4];   // (0, P[2][2], P[2][3], P[3][2]) of the projection
    uint32_t value_a, value_b;
    float viewport[2];
};

// Draws one untextured quad over the area gathered in pass 1, with the stencil control of the pass
// that is about to start. It uses program 0 and the sort keys of the pass's first item.
void draw_cover(const DrawWalk& w, uint32_t control, float secondary, float primary) {
    RendererContext* ctx = w.ctx;
    FxVertex* v = (FxVertex*)window_range(4 * kVertexBytes);
    if (!v) {
        no_room();
        return;
    }
    const Cover& c = w.cover;
    const float z = w.instance->position[2];
    v[0] = {c.min_x, c.min_y, z, 1, 1, 1, 1, 0, 0};
    v[1] = {c.max_x, c.min_y, z, 1, 1, 1, 1, 0, 0};
    v[2] = {c.min_x, c.max_y, z, 1, 1, 1, 1, 0, 0};
    v[3] = {c.max_x, c.max_y, z, 1, 1, 1, 1, 0, 0};
    if (!bind_program(ctx, nullptr, 0, nullptr)) return;
    bind_texture(ctx, 0, nullptr);  // the cover is untextured, whatever the last item bound
    set_stencil(ctx, true, 0, control);
    gtex_draw_quad(ctx, v, 0, 4, 4, 3, secondary, primary);
}

// The parameters the draw's submission sets, or none.
void install_callable(const DrawWalk& w, const FxDrawItem* d, int state, uint32_t number) {
    AppCallable c;
    app_callable_clear(&c);
    const uint32_t S = (uint32_t)state & 3;  // the mask state is the draw-state word
    // Items that read the manager's target or the scene depth, and all items of an instance that
    // asks for depth, get the full block. Others get only the mask state, and only when a mask
    // pass or bit 0x40 of the program number calls for it.
    if ((d->pass_bits & (kResultMarker | kExtendedCallable)) || w.scene_depth) {
        FxParamSetEmitter p = {};
        p.p7 = S;
        p.p5 = w.value_a;
        p.p4 = w.value_b;
        for (int k = 0; k < 4; k++) p.p3[k] = fx_float_bits(w.depth_terms[k]);
        p.p1[0] = fx_float_bits(w.viewport[0]);
        p.p1[1] = fx_float_bits(w.viewport[1]);
        if (const EngineTexture* r2 = (const EngineTexture*)d->depth_texture.obj) {
            p.p2[0] = fx_float_bits((float)r2->width);
            p.p2[1] = fx_float_bits((float)r2->height);
            p.p2[2] = d->item_word_a;
            p.p2[3] = d->item_word_b;
        }
        fx_param_set_emitter_make(&c, p);
    } else if (state != 0 || (number & 0x40)) {
        fx_param_set_one_make(&c, S);
    }
    // Swapped in even when empty, so nothing left from an earlier draw stays installed; the
    // destroy then frees what the context held before.
    app_callable_swap(&w.ctx->callable, &c);
    app_callable_destroy(&c);
}

// Called right after the draw is recorded, so that the parameters do not carry over to the next
// one.
void remove_callable(RendererContext* ctx) {
    AppCallable empty;
    app_callable_clear(&empty);
    app_callable_swap(&ctx->callable, &empty);
    app_callable_destroy(&empty);
}

// Records one visit of a geometry entry: gather the cover, open any extra passes, set the stencil
// for the state, bind, draw, then undo the stencil and the offscreen target.
void draw_vertex_item(DrawWalk& w, const FxDrawItem* d, int state, float secondary, float primary) {
    RendererContext* ctx = w.ctx;
    // The rectangle is gathered in pass 1 only, because draw_cover needs it complete before pass 2
    // starts.
    if (state == 1 && d->vertex_count && d->vertices) {
        const FxVertex* v = (const FxVertex*)(uintptr_t)d->vertices;
        Cover& c = w.cover;
        for (uint32_t k = 0; k < d->vertex_count; k++) {
            c.min_x = std::min(c.min_x, v[k].x);
            c.max_x = std::max(c.max_x, v[k].x);
            c.min_y = std::min(c.min_y, v[k].y);
            c.max_y = std::max(c.max_y, v[k].y);
        }
    }
    // Entries a batch merged into the one before them draw nothing.
    if (!d->vertex_count || !d->vertices) return;
    // The scene copy comes first, while the frame's own targets are still bound; the offscreen
    // target replaces them only afterwards.
    if (d->pass_bits & kCapture) capture(ctx, d);
    if (d->pass_bits & kOffscreen) offscreen_begin(ctx, d);
    if (d->pass_bits & kResultMarker) marker_target(ctx, fx_manager ? fx_manager->set_a : nullptr);

    const uint32_t S = state_word(d);
    uint32_t number = d->variant_key;
    const uint8_t reference = d->group_index;
    if (state == 0) {
        // With blend 7, the additive flag and no extra byte, the state word is 0x00220070. Shifted
        // right by 4 and cut to 16 bits it gives 0x2007, so the control becomes 0xFFFF2007 with
        // reference 0.
        if (d->pass_bits & kOwnStencil) set_stencil(ctx, true, S >> 24, 0xFFFF0000u | (S >> 4 & 0xFFFF));
    } else if (state == 1) {
        // Group index 3 gives reference 0x84 in this pass and 4 in the next, so the two differ
        // only in the top bit.
        set_stencil(ctx, true, (uint8_t)(reference + 0x81), kStencilFirst);
        number |= 0x40;
    } else if (state == 2) {
        set_stencil(ctx, true, (uint8_t)(reference + 1), kStencilSecond);
        number |= 0x40;
    } else {
        set_stencil(ctx, true, 0, kStencilReset);
    }

    // Without an index list every vertex is drawn: a text's index count of 6 covers one glyph only.
    const uint32_t count = d->indices && d->index_count ? d->index_count : d->vertex_count;
    const uint64_t vertices = on_gpu(d->vertices, kVertexBytes * std::max(count, d->vertex_count));
    const uint64_t indices = on_gpu(d->indices, 2ull * d->index_count);
    // A zero index address is a failure only if the entry has an index list; texts have none and
    // draw by vertex count.
    if (!vertices || (d->indices && !indices)) {
        no_room();
    } else if (bind_program(ctx, d->variant.obj, number, (GfxCounted*)d->slot.obj)) {
        bind_texture(ctx, 0, d->texture0.obj);
        bind_texture(ctx, 1, d->texture1.obj);
        bind_texture(ctx, 2, d->depth_texture.obj);
        install_callable(w, d, state, number);
        if (glyph_trace_on() && (d->variant_key & 0x08))
            glyph_trace_fx_drawn((const void*)(uintptr_t)d->vertices, (const void*)(uintptr_t)vertices);
        if (glyph_trace_on() && d->vertex_count == 4 && !(d->variant_key & 0x08) && d->texture0.obj) {
            const FxVertex* v = (const FxVertex*)(uintptr_t)d->vertices;
            const EngineTexture* t = (const EngineTexture*)d->texture0.obj;
            float x0 = v[0].x, y0 = v[0].y, x1 = v[0].x, y1 = v[0].y, a = 0;
            for (int k = 0; k < 4; k++) {
                x0 = std::min(x0, v[k].x), x1 = std::max(x1, v[k].x), y0 = std::min(y0, v[k].y), y1 = std::max(y1, v[k].y);
                a = std::max(a, v[k].a);
            }
            glyph_trace_sprite((const void*)(uintptr_t)vertices, t, t->name, v[0].u * t->width, v[0].v * t->height,
                               v[3].u * t->width, v[3].v * t->height, x0, y0, x1, y1, (uint32_t)(a * 255));
        }
        gtex_draw_quad(ctx, (const void*)(uintptr_t)vertices, indices, d->vertex_count, count, (S >> 20) & 15,
                       secondary, primary);
        remove_callable(ctx);
        // A batch counts once, and a merged run of quads has more than four vertices, so it goes
        // under grids.
        FxDrawCounts* c = fx_draw_counts_current();
        (d->variant_key & 0x08 ? c->texts : d->vertex_count > 4 ? c->grids : c->images)++;
    }
    // This and the offscreen end below run even when the draw itself was skipped, which keeps the
    // state and the pushed bindings balanced.
    if (d->pass_bits & kOwnStencil) set_stencil(ctx, false, 0, 0xFFFF0007u);
    if (d->pass_bits & kOffscreen) offscreen_end(ctx);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void fx_draw_list_append(FxVector<FxDrawItem>* list, const FxDrawItem* e) {
    if (list->end != list->cap) {
        plt_memcpy(list->end, e, sizeof *e);
        add_refs(list->end++);
        return;
    }
    // Grows to twice the capacity, or to just enough if that is more: capacities run 1, 2, 4, 8
    // from an empty list.
    const uint64_t n = fx_vector_size(list), cap = (uint64_t)(list->cap - list->begin);
    const uint64_t want = cap * 2 > n + 1 ? cap * 2 : n + 1;
    FxDrawItem* b = (FxDrawItem*)plt_operator_new(want * sizeof(FxDrawItem));
    if (!b) plt_fatal("fx_draw_list_append: no memory for %llu draw entries", (unsigned long long)want);
    // The new entry is copied before the old storage is touched, so e may point into the list
    // itself. Old entries are destroyed only after their copies hold references, so no object
    // drops to zero on the way.
    plt_memcpy(&b[n], e, sizeof *e);
    add_refs(&b[n]);
    for (uint64_t k = n; k-- > 0;) {
        plt_memcpy(&b[k], &list->begin[k], sizeof *e);
        add_refs(&b[k]);
    }
    FxDrawItem* old = list->begin;
    for (uint64_t k = n; k-- > 0;) fx_draw_item_destroy(&old[k]);
    if (old) plt_operator_delete(old);
    list->begin = b;
    list->end = b + n + 1;
    list->cap = b + want;
}

// Gives back the entries' references from the last to the first but keeps the storage, so the next
// update can refill the list without allocating.
void fx_draw_list_empty(FxVector<FxDrawItem>* list) {
    while (list->end != list->begin) fx_draw_item_destroy(--list->end);
}

void fx_draw_list_batch(FxVector<FxDrawItem>* list) {
    const bool off = fx_manager && fx_manager->batching_off;
    for (FxDrawItem* r = list->begin; r != list->end;) {
        // An emitter entry is left alone and also ends a run, so geometry is never moved across it
        // and the drawing order stays as it was.
        if (r->emitter) {
            ++r;
            continue;
        }
        uint64_t vertices = r->vertex_count, indices = r->index_count;
        FxDrawItem* end = r + 1;
        if (!off && !(r->pass_bits & kNeverBatch))
            while (end != list->end && same_run(r, end) && kVertexBytes * (vertices + end->vertex_count) < kWindowBytes &&
                   2 * (indices + end->index_count) < kWindowBytes) {
                vertices += end->vertex_count;
                indices += end->index_count;
                ++end;
            }
        // An entry that alone reaches 64 KiB gets no range and takes the same path as a full
        // window: it is dropped.
        uint8_t* vrange = kVertexBytes * vertices < kWindowBytes ? window_range(kVertexBytes * vertices) : nullptr;
        // A run without indices still takes a small range, because window_range never asks for 0
        // bytes; a null irange therefore always means failure.
        uint8_t* irange = vrange && 2 * indices < kWindowBytes ? window_range(2 * indices) : nullptr;
        if (!irange) {
            no_room();
            // Zero counts and addresses make the drawing skip these entries, while their textures
            // stay referenced until the list is emptied.
            for (FxDrawItem* e = r; e != end; ++e) e->vertices = e->indices = e->vertex_count = e->index_count = 0;
            r = end;
            continue;
        }
        uint8_t* vp = vrange;
        uint16_t* ip = (uint16_t*)irange;
        for (FxDrawItem* e = r; e != end; ++e) {
            if (e->vertex_count) plt_memcpy(vp, (const void*)(uintptr_t)e->vertices, kVertexBytes * e->vertex_count);
            if (glyph_trace_on() && (e->variant_key & 0x08)) glyph_trace_fx_moved((const void*)(uintptr_t)e->vertices, vp);
            // Indices are relative to their own entry and must be moved to its place in the run:
            // after a first quad of 4 vertices, the indices 0, 1, 2 of the second become 4, 5, 6.
            const uint16_t base = (uint16_t)((uint64_t)(vp - vrange) / kVertexBytes);
            const uint16_t* src = (const uint16_t*)(uintptr_t)e->indices;
            for (uint32_t k = 0; src && k < e->index_count; k++) *ip++ = (uint16_t)(src[k] + base);
            vp += kVertexBytes * e->vertex_count;
        }
        r->vertices = (uint64_t)(uintptr_t)vrange;
        r->vertex_count = (uint32_t)vertices;
        // Entries without indices keep a null address, which tells the drawing to go by the vertex
        // count.
        if (r->indices) {
            r->indices = (uint64_t)(uintptr_t)irange;
            r->index_count = (uint32_t)indices;
        }
        // Merged entries stay in the list with nothing to draw, since the first entry of the run
        // now holds their geometry.
        for (FxDrawItem* e = r + 1; e != end; ++e) e->vertices = e->indices = e->vertex_count = e->index_count = 0;
        r = end;
    }
}

void fx_instance_update_draws(FxInstance* i, uint32_t pass) {
    fx_draw_list_empty(&i->draw_items);
    fx_draw_list_empty(&i->draw_items_b);
    // A NaN alpha is not 0: such an instance is drawn.
    if (!((uint32_t)i->group_mask & pass) || !(i->colour[3] != 0.0f)) {
        // An instance that is masked out or fully transparent still counts as updated, with both
        // lists empty and its emitters not stepped.
        i->updated = 1;
        return;
    }
    const bool force = i->restarted != 0;
    for (FxEmitterMap* map : {&i->emitters, &i->retired_emitters})
        fx_map_each(map, [](FxMapNode<uint64_t, FxEmitterSlot>* n) {
            // Marks are cleared before the item loop so that only slots reached by an item come
            // out alive. Slots whose emitter is missing or disabled keep their old mark.
            if (n->value.emitter && n->value.emitter->enabled) n->value.alive = 0;
        });
    const int32_t count = i->items.items ? i->items.count : 0;
    // Makes room for one entry an item. The list was emptied above, so the storage can be
    // exchanged without copying, and the append still grows it if emitters need more.
    if ((int64_t)(i->draw_items.cap - i->draw_items.begin) < count) {
        FxVector<FxDrawItem> grown = {};
        grown.begin = grown.end = (FxDrawItem*)plt_operator_new((uint64_t)count * sizeof(FxDrawItem));
        if (!grown.begin) plt_fatal("fx_instance_update_draws: no memory for %d draw entries", count);
        grown.cap = grown.begin + count;
        fx_vector_free(&i->draw_items);
        i->draw_items = grown;
    }
    for (int32_t k = 0; k < count; k++) {
        const FxEvalItem* d = i->items.items[k];
        if (!d) continue;
        if (!d->hidden && d->key) own_geometry(i, d);
        const uint64_t key = i->instance_id << 32 | (uint64_t)(uintptr_t)d->node;
        live_emitter(i, d, key, force);
        retired_emitters(i, key, force);
    }
    i->updated = 1;
    retire_dead(i, &i->emitters, force);
    retire_dead(i, &i->retired_emitters, force);
    // Batching comes after all appends, because it rewrites addresses and counts in place and
    // merges only entries that are already neighbours.
    if (i->batch_draws) {
        fx_draw_list_batch(&i->draw_items);
        fx_draw_list_batch(&i->draw_items_b);
    }
    for (FxEmitterMap* map : {&i->emitters, &i->retired_emitters})
        for (FxMapLink* l = map->head.next; l; l = l->next)
            if (FxEmitter* e = ((FxMapNode<uint64_t, FxEmitterSlot>*)l)->value.emitter) {
                // Copied after the dead slots are gone, so the remaining emitters in both maps
                // carry the instance's present options when they are drawn.
                e->option_a = i->option_a;
                e->option_a_value = i->option_a_value;
                e->option_b = i->option_b;
                e->option_b_value = i->option_b_value;
            }
}

// Visits ungrouped entries once with state 0 and each run of one nonzero group three times, with
// states 1 to 3. For groups 0, 1, 1, 0 the visits, as index/state, are 0/0, 1/1, 2/1, 1/2, 2/2,
// 1/3, 2/3, 3/0. The control word is nonzero only on the first visit of states 2 and 3.
void fx_mask_walk(const FxDrawItem* items, uint32_t count, FxMaskStep step, void* ctx) {
    uint32_t k = 0, saved = 0;
    int state = 0;
    uint8_t group = 0;
    for (;;) {
        const bool at_end = k == count;
        uint32_t cover = 0;
        bool begins = false;
        // The end test comes first so that the entry past the last one is never read. An ending
        // list also counts as a group change, which lets a final group finish its passes.
        if (at_end || items[k].group != group) {
            if (state == 1 || state == 2) {
                // Goes back to the group's first entry for the next pass; only after state 3 does
                // the walk move on.
                k = saved;
                cover = state == 1 ? kCoverSecond : kCoverThird;
                state++;
            } else if (at_end) {
                break;
            } else if (state == 0 || items[k].group != 0) {
                group = items[k].group;
                saved = k;
                state = 1;
                begins = true;
            } else {
                group = 0;
                state = 0;
            }
        }
        step(ctx, k, state, cover, begins);
        ++k;
        if (group == 0 && k == count) break;
    }
}

namespace {

void draw_step(void* p, uint32_t index, int state, uint32_t cover_control, bool begins) {
    DrawWalk& w = *(DrawWalk*)p;
    const FxDrawItem* it = &w.items[index];
    const FxInstance* i = w.instance;
    if (begins) w.cover = fresh_cover();
    float secondary = it->sort_y, primary = it->depth;
    if (w.depth_sort) {
        // The instance position, carried through world, view and projection, replaces the entry's
        // own key, so all entries of the instance sort at one depth plus the bias.
        const float pos[4] = {i->position[0], i->position[1], i->position[2], 1.0f};
        primary = vec_dot4(pos, w.R, 2) + i->depth_bias;
        if (i->secondary_key_from_clip_y) secondary = vec_dot4(pos, w.R, 1);
    }
    // The cover has to be recorded before the first item of its pass, since it changes the stencil
    // those items are drawn with.
    if (cover_control) draw_cover(w, cover_control, secondary, primary);
    if (it->emitter) {
        // Emitters take no part in passes 2 and 3; drawing them there would show their particles
        // again.
        if (state > 1) return;
        FxEmitter* e = it->emitter;
        e->keys_set = 1;
        e->secondary_key = secondary;
        e->primary_key = primary;
        fx_emitter_draw(e, w.ctx, secondary, primary);
    } else {
        draw_vertex_item(w, it, state, secondary, primary);
    }
}

}  // namespace

void fx_instance_draw(FxInstance* i, FxVector<FxDrawItem>* items) {
    RendererContext* ctx = i->draw_context;
    if (!ctx) return;
    DrawWalk w = {};
    w.instance = i;
    w.ctx = ctx;
    w.items = items->begin;
    w.depth_sort = fx_manager && fx_manager->depth_sort;
    w.cover = fresh_cover();
    if (const CommandList* l = ctx->list) {
        // The viewport size is taken once, before the walk, so captures and offscreen passes
        // recorded on the way do not change it.
        w.viewport[0] = (float)(int16_t)(l->viewport.right - l->viewport.left);
        w.viewport[1] = (float)(int16_t)(l->viewport.bottom - l->viewport.top);
    }
    if (i->scene_depth_flag_a || i->scene_depth_flag_b) {
        w.scene_depth = true;
        // Slot 3 is bound once for the whole walk, as the item draws rebind only slots 0 to 2.
        bind_texture(ctx, 3, fx_scene_depth_texture.obj);
        const float* P = ctx->projection;
        w.depth_terms[1] = P[10];
        w.depth_terms[2] = P[11];
        w.depth_terms[3] = P[14];
        w.value_a = i->scene_depth_flag_a ? i->scene_depth_value_a : 0;
        w.value_b = i->scene_depth_value_b;
    }
    // Computed before the walk from the frame's matrices, so the sort keys do not depend on the
    // default matrices a capture puts into the context for a while.
    if (w.depth_sort) {
        float wv[16];
        mat_mul(wv, i->world, ctx->view);
        mat_mul(w.R, wv, ctx->projection);
    }
    fx_mask_walk(items->begin, (uint32_t)fx_vector_size(items), draw_step, &w);
}
