// Texture objects out of the texture system's free list initialised from a description, textures
// from image files, and writes of a texture's texels.
#include "game/textures/gtex_texture.h"

#include "game/foundation/heaps.h"
#include "game/foundation/module_globals.h"
#include "game/textures/gtex_image.h"
#include "platform_modules/plt.h"

// Turns an image file held in memory into a texture: the file is decoded into a description, an
// object is taken from the texture system, and the class's own initialisation, called through the
// object's table, fills it in. The description is passed with kind 3, which hands the decoded
// buffers to the texture, so they are freed here only when no texture object was made.
CountedRef gtex_shared_texture;

namespace {

const ModuleRefs kSharedTexture = {&gtex_shared_texture, 1};
[[maybe_unused]] const bool g_shared_texture_exit = module_refs_register(&kSharedTexture);

void free_buffers(TextureDesc* d) {
    gmem_free(d->pixels);
    gmem_free(d->palette);
    d->pixels = d->palette = nullptr;
}

}  // namespace

void gtex_texture_write_pixels(EngineTexture* t, const void* src, uint64_t n) {
    const uint64_t room = (uint64_t)t->row_pitch * t->height;
    if (t->texels && n) plt_memcpy(t->texels, src, n < room ? n : room);
}

void gtex_texture_create(RefHandle* out, TextureSystem* s, const TextureDesc* desc, uint32_t kind, bool in_gpu_memory) {
    EngineTexture* t = gtex_texture_take(s);
    if (!t) {
        out->obj = nullptr;
        return;
    }
    EngineResource* r = (EngineResource*)t;
    // This reference covers the initialisation. The handle then gets its own before this one is
    // dropped, so the count does not reach 0 in between.
    gtex_resource_add_ref(r);
    ((TextureInitFn)t->ops[kTextureInitSlot])(t, desc, kind, in_gpu_memory);
    out->obj = r;
    gtex_resource_add_ref(r);
    rdr_resource_release(r);
}

void gtex_texture_from_memory(RefHandle* out, TextureSystem* s, const void* data, uint64_t size, const char* name,
                              bool in_place) {
    out->obj = nullptr;
    if (!data) return;
    GtexImage* img = texture_create_from_file(data, size, name);
    if (!img) return;
    TextureDesc d = {};
    if (!gtex_image_decode(img, &d.pixels, &d.palette, in_place)) {
        // Decoding in place can leave pixels pointing at the file itself, which belongs to the
        // caller.
        if (d.pixels != data) gmem_free(d.pixels);
        gmem_free(d.palette);
        gtex_image_delete(img);
        return;
    }
    d.name = img->texture_name;
    d.width = img->width;
    d.height = img->height;
    d.palette_entries = img->palette_count;
    // Without a stored size it is worked out from the dimensions: 256 x 256 at 4 bits gives 32768
    // bytes.
    d.data_size =
        img->data_size ? img->data_size : (uint32_t)(((uint64_t)img->width * img->height * img->bits_per_pixel) >> 3);
    d.mip_levels = img->mip_count ? img->mip_count : 1;
    d.layers = img->layer_count ? img->layer_count : 1;
    d.format = (int32_t)img->format;
    d.header_flag = img->flags;
    d.pixels_in_file = d.pixels == data;
    d.pitch = img->row_pitch;
    d.data_offset = img->data_offset;
    d.parameter_block = img->ops->parameter_block(img);
    const bool in_gpu = d.pixels_in_file && gtex_in_cpu_pool(d.pixels);
    RefHandle local = {nullptr};
    gtex_texture_create(&local, s, &d, 3, in_gpu);
    if (local.obj) {
        gtex_resource_add_ref(local.obj);
        out->obj = local.obj;
        rdr_resource_release(local.obj);
    } else if (!d.pixels_in_file) {
        free_buffers(&d);
    } else {
        // The pixels are the caller's file here, so the palette alone is freed.
        gmem_free(d.palette);
    }
    gtex_image_delete(img);
}
