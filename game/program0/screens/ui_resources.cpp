// The UI resources' set-up at boot and release when program 0 is left: the two atlases, the box
// textures and the fonts.
#include "game/app/sprite_draw.h"
#include "game/app/texture_registry.h"
#include "game/foundation/handle_table.h"
#include "game/foundation/heaps.h"
#include "game/foundation/module_exit.h"
#include "game/program0/program0.h"
#include "game/program0/screens/refused.h"
#include "game/util/resource.h"

namespace {

// A test's texture maker (it makes every kind), or null: the texture system.
void (*g_make)(RefHandle*, const char*, const void*, uint64_t);

// A maker set through mode_ui_texture_maker_set is not told the kind; without one, kind goes on to
// handle_texture_from_memory.
void make_texture(RefHandle* out, uint32_t kind, const char* name, const void* data, uint64_t size) {
    if (g_make) g_make(out, name, data, size);
    else handle_texture_from_memory(out, handle_table_instance(), kind, name, data, size, 1);
}

// Releases both atlases at the module's exit.
[[maybe_unused]] const bool g_atlas_exit =
    (guest_atexit([](void*) { mode_ui_atlases_destruct(); }, nullptr, nullptr), true);

}  // namespace

// The keeper takes its own reference, so the texture outlives draws already queued.
void mode_texture_give_up(RefHandle* h) {
    // An empty handle has nothing to hand over, so the first load into a handle leaves the keeper
    // alone.
    if (ncls_ptr_get(h)) {
        RefHandle copy;
        handle_copy(&copy, h);
        handle_keeper_put(handle_table_instance(), &copy, 3);
        handle_release(&copy);
    }
    // Leaves h empty, so giving up the same handle twice puts nothing more in the keeper.
    gutil_handle_assign_raw(h, nullptr);
}

void mode_ui_texture_maker_set(void (*make)(RefHandle*, const char*, const void*, uint64_t)) { g_make = make; }

void mode_texture_load(RefHandle* h, const char* name, void* data, uint32_t size) {
    mode_texture_load_kind(h, 2, name, data, size);
}

// Takes over data: it is freed here after the texture is made, so the caller must not use or free
// it afterwards. With null data nothing is made and h ends empty, its old texture given up.
void mode_texture_load_kind(RefHandle* h, uint32_t kind, const char* name, void* data, uint32_t size) {
    // Must come before the assignment below, which would otherwise replace the old texture without
    // the keeper holding it for queued draws.
    mode_texture_give_up(h);
    RefHandle made;
    handle_init_null(&made);
    if (data) make_texture(&made, kind, name, data, size);
    gutil_handle_copy_assign(h, &made);
    handle_release(&made);
    gmem_free(data);
}

// The atlas handles start empty (zero-initialised) and the exit object above releases them.
void mode_ui_globals_init() { mode_ui_atlases_construct(); }

void mode_ui_atlases_construct() {
    handle_init_null(&mode_ui_atlas_a);
    handle_init_null(&mode_ui_atlas_b);
}

// Releases the references directly, not through the keeper as mode_ui_resources_release does, so
// it suits only a time when no draw needs these textures.
void mode_ui_atlases_destruct() {
    for (auto& table : mode_ui_pictures)
        for (RefHandle& h : table) handle_release(&h);
    handle_release(&mode_ui_atlas_b);
    handle_release(&mode_ui_atlas_a);
}

// Gives up the atlases but leaves the picture tables alone; mode_ui_resources_release empties
// both.
void mode_ui_resources_reset() {
    mode_texture_give_up(&mode_ui_atlas_a);
    mode_texture_give_up(&mode_ui_atlas_b);
    scr_text_system_reset();
}

void mode_ui_atlas_load(int32_t kind, const char* name, void* data, uint32_t size) {
    if (kind != 1 && kind != 2) {
        p0_refused("UI atlas %d (the atlases are 1 and 2)", (int)kind);
        return;
    }
    mode_texture_load(kind == 1 ? &mode_ui_atlas_a : &mode_ui_atlas_b, name, data, size);
}

void mode_ui_box_fill_load(int32_t kind, const char* name, void* data, uint32_t size) {
    if (kind >= 0 && kind <= 2) mode_box_fill_load(kind, name, data, size);
}

void mode_ui_box_skin_load(int32_t kind, const char* name, void* data, uint32_t size) {
    if (kind >= 0 && kind <= 2) mode_box_skin_load(kind, name, data, size);
}

bool mode_ui_font_load(int32_t font, void* glyph_map, uint32_t map_size, void* face, uint32_t face_size,
                       void* bearings, uint32_t bearings_size) {
    return scr_font_register(font, glyph_map, map_size, face, face_size, bearings, bearings_size);
}

RefHandle mode_ui_pictures[2][2];

void mode_ui_picture_load(int32_t table, int32_t k, const char* name, void* data, uint32_t size) {
    // The refusal frees data too, so the caller hands it over whether or not the indices are
    // valid.
    if (table < 0 || table > 1 || k < 0 || k > 1) {
        p0_refused("interface picture %d of table %d (the tables hold 0 and 1 of tables 0 and 1)", (int)k, (int)table);
        gmem_free(data);
        return;
    }
    mode_texture_load(&mode_ui_pictures[table][k], name, data, size);
}

namespace {

// Returns a reference of its own, copied from the table's handle. A k outside 0 and 1 gives an
// empty handle. The table index is not checked here: the two callers below pass 0 and 1.
RefHandle ui_picture(int32_t table, int32_t k) {
    RefHandle h;
    handle_init_null(&h);
    if (k >= 0 && k < 2) handle_copy(&h, &mode_ui_pictures[table][k]);
    else p0_refused("interface picture %d (the tables hold 0 and 1)", (int)k);
    return h;
}

}  // namespace

RefHandle mode_ui_picture_a(int32_t k) { return ui_picture(0, k); }
RefHandle mode_ui_picture_b(int32_t k) { return ui_picture(1, k); }

// Each texture goes through the keeper, so draws still queued keep theirs. The handles end empty,
// ready for a later load.
void mode_ui_resources_release() {
    mode_texture_give_up(&mode_ui_atlas_a);
    mode_texture_give_up(&mode_ui_atlas_b);
    for (auto& table : mode_ui_pictures)
        for (RefHandle& h : table) mode_texture_give_up(&h);
    mode_box_textures_release();
    scr_font_table_release();
}
