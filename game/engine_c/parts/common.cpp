// What Engine C's parts share: the texture maker and the picture sizes in screen units.
#include "game/app/sprite_draw.h"
#include "game/engine_c/parts/parts.h"
#include "game/foundation/handle_table.h"
#include "game/engine_b/engine_b.h"
#include "game/util/resource.h"
#include "game/util/scaled_draw.h"

namespace {

// Creates textures through a replaceable function pointer, converts their pixel sizes to screen
// units and forwards sprites to the scaled drawing calls. Both drawing helpers pass on a handle
// copy of their own and release it after the call, so the caller keeps its handle.
void from_memory(RefHandle* out, uint32_t kind, const char* name, const void* data, uint64_t size) {
    handle_texture_from_memory(out, handle_table_instance(), kind, name, data, size, 1);
}

EngcTextureFn g_make = from_memory;

}  // namespace

// Null puts the default maker back, so g_make is never null and can be called unchecked.
void engc_parts_texture_fn_set(EngcTextureFn fn) { g_make = fn ? fn : from_memory; }

void engc_parts_make_texture(RefHandle* out, uint32_t kind, const char* name, const void* data, uint64_t size) {
    // The output is made null first, so a null data pointer yields an empty handle rather than an
    // uninitialised one.
    handle_init_null(out);
    if (data) g_make(out, kind, name, data, size);
}

int32_t engc_part_tex_units_w(const RefHandle* h) {
    const EngineResource* t = ncls_ptr_get(h);
    // An empty handle measures 0. A texture 300 pixels wide at a horizontal scale of 1.5 measures
    // 200 units.
    return t ? gutil_trunc_int((float)ncls_tex_width(t) / screen_scale_x) : 0;
}

int32_t engc_part_tex_units_h(const RefHandle* h) {
    const EngineResource* t = ncls_ptr_get(h);
    return t ? gutil_trunc_int((float)ncls_tex_height(t) / screen_scale_y) : 0;
}

void engc_part_sprite(const RefHandle* tex, const uint8_t* colour, bool uniform, int32_t x, int32_t y, int32_t z,
                      int32_t w, int32_t h, float u, float v, float uw, float vh) {
    RefHandle t;
    handle_copy(&t, tex);
    engb_draw_scaled_sprite(x, y, z, w, h, &t, colour, uniform, 1, u, v, uw, vh);
    handle_release(&t);
}

void engc_part_sprite_f(const RefHandle* tex, const uint8_t* colour, bool uniform, float x, float y, float z, float w,
                        float h, float u, float v, float uw, float vh) {
    RefHandle t;
    handle_copy(&t, tex);
    engb_draw_scaled_sprite_c(&t, colour, uniform, 1, x, y, z, w, h, u, v, uw, vh);
    handle_release(&t);
}
