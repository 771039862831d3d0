// The texture class: initialisation from a decoded description (graphics-memory storage and an
// NVN texture, or CPU-held palette indices and palettes), initialisation over a render target's
// storage, the release of everything a texture holds, and the full-colour variants of paletted
// textures, one per palette index in use.
#include "game/foundation/heaps.h"
#include "game/gfx/gfx_data.h"
#include "game/gfx/gfx_memory.h"
#include "game/textures/glyph_trace.h"
#include "game/textures/gtex_texture.h"
#include "platform_modules/plt.h"

namespace {

// Fills a texture object in one of three ways: palette indices and colours held in CPU memory, an
// NVN texture in graphics memory, or an NVN texture over a render target's storage. The ownership
// flags set on the way tell release_storage which blocks to free. A paletted texture gets no NVN
// texture of its own; selecting a palette expands its indices into a full-colour texture, made
// through the ordinary creation path and kept in a tree on the paletted texture. Access to that
// tree goes through the texture system's lock, and draws ask for the variant of the current index.
constexpr uint32_t kStorageUnit = 512;

struct FormatRow {
    uint32_t engine, nvn;
};
// Engine formats to NVN formats: 8-bit texels, the movie planes (one and two 8-bit channels), RGBA8
// and the block formats.
const FormatRow kFormats[] = {
    {0x800004, 1}, {0x800005, 1},  {0x1000005, 13}, {0x2000001, 37}, {0x400002, 66},
    {0x800002, 67}, {0x800003, 68}, {0x800006, 80},  {0x800007, 77},
};

// A format without a row gives 0.
uint32_t nvn_format_of(int32_t engine) {
    for (const FormatRow& r : kFormats)
        if (r.engine == (uint32_t)engine) return r.nvn;
    return 0;
}

// NVN format 1 stands in two rows and the first one wins, so it comes back as 0x800004. A format
// without a row gives -1.
int32_t engine_format_of(uint32_t nvn) {
    for (const FormatRow& r : kFormats)
        if (r.nvn == nvn) return (int32_t)r.engine;
    return -1;
}

// The format code carries its bits per pixel in bits 20 to 27: 0x2000001 gives 32, 0x1000005 gives
// 16 and 0x400002 gives 4. The code -1 gives 255.
uint32_t bits_of(int32_t format) { return ((uint32_t)format >> 20) & 0xFF; }

bool block_compressed(int32_t format) {
    // The low 20 bits are the kind: 0x400002 is 4 bits with kind 2 and passes, while 0x800004 is 8
    // bits with kind 4 and does not.
    const uint32_t bits = bits_of(format), kind = (uint32_t)format & 0xFFFFF;
    return (bits == 4 && kind == 2) || (bits == 8 && (kind == 2 || kind == 3));
}

// Bytes of a mip chain, each level counted at 16 pixels or more (floor 16) or as it is (floor 0).
uint64_t chain_bytes(uint32_t bits, uint32_t width, uint32_t height, uint32_t levels, uint32_t layers, uint64_t floor) {
    uint64_t sum = 0;
    // Zero levels count as one, and the limit of 32 keeps the shifts below within the width of the
    // type.
    for (uint32_t i = 0; i < (levels ? levels : 1) && i < 32; i++) {
        const uint64_t px = (uint64_t)(width >> i) * (height >> i);
        // A 4-bit 8 x 8 texture with four levels has 64, 16, 4 and 1 pixels. Floor 16 gives 32 + 8
        // + 8 + 8 = 56 bytes; floor 0 gives 32 + 8 + 2 + 0 = 42.
        sum += bits * (px > floor ? px : floor) / 8;
    }
    return sum * (layers ? layers : 1);
}

// The texel copy into graphics memory; the source belongs to the texture and goes once copied,
// unless it lies inside a loaded file.
void upload(void* storage, void* pixels, uint64_t size, bool free_source) {
    plt_memcpy(storage, pixels, size);
    if (gdev_memory && gdev_range_holds(&gdev_memory->range_a, (uint64_t)(uintptr_t)storage))
        gdev_written_range_add((uint64_t)(uintptr_t)storage, size);
    if (free_source) gmem_free(pixels);
}

// Names a texture object being made: a name the glyph trace kept for its last texture goes.
void copy_name(EngineTexture* t, const char* name) {
    if (glyph_trace_on()) glyph_trace_texture_made(t);
    // As strncpy: up to 64 bytes, the rest zero; a 64-byte name stays unterminated.
    size_t i = 0;
    for (; name && i < sizeof t->name && name[i]; i++) t->name[i] = name[i];
    for (; i < sizeof t->name; i++) t->name[i] = 0;
    // A label needs an initialised NVN texture, which is why both initialisations name the object
    // after making it.
    if (name && t->nvn_ready) gdev_nvn(NvnSlot::TextureSetDebugLabel, &t->texture, name);
}

// The NVN texture over storage at address (none outside both pools), registered in the texture
// pool and, as an image, in the image pool.
void make_nvn_texture(EngineTexture* t, NvnTextureBuilder* b, const void* storage, bool as_image) {
    uint64_t offset = 0;
    GfxPoolObject* pool = nullptr;
    gdev_assign(&pool, gdev_pool_of((uint64_t)(uintptr_t)storage, &offset));
    gdev_nvn(NvnSlot::TextureBuilderSetStorage, b, pool ? &pool->pool : nullptr, offset);
    gdev_nvn(NvnSlot::TextureInitialize, &t->texture, b);
    // Tells release_storage that there is an NVN texture to finalise.
    t->nvn_ready = 1;
    gdev_nvn(NvnSlot::TextureViewSetDefaults, &t->view);
    TextureSystem* s = gdev_textures;
    gdev_nvn(NvnSlot::TexturePoolRegisterTexture, &s->texture_pool, t->texture_id, &t->texture, &t->view);
    if (as_image) gdev_nvn(NvnSlot::TexturePoolRegisterImage, &s->texture_pool, t->image_id, &t->texture, &t->view);
    gdev_release(pool);
}

void palette_init(EngineTexture* t, const TextureDesc* d, uint32_t kind) {
    // Kind 0 makes private copies of both buffers. Otherwise the description's pointers are taken
    // over: bit 0 passes ownership of the pixels and bit 1 that of the palette. Kind 3 with pixels
    // inside a file therefore owns the palette but not the texels.
    if (kind) {
        t->texels = d->pixels;
        t->palette = (uint32_t*)d->palette;
        // Texels decoded in place belong to the file that holds them.
        t->owns_storage = (kind & 1) && !d->pixels_in_file;
        t->owns_palette = (kind >> 1) & 1;
    } else {
        const uint64_t texel_bytes = (uint64_t)d->height * t->row_pitch,
                       palette_bytes = (uint64_t)d->palette_entries * 4;
        // Asking for at least one byte, and four for the palette, means that a null result stands
        // for a lack of room and not for an empty texture.
        t->texels = gmem_alloc(texel_bytes ? texel_bytes : 1);
        t->palette = (uint32_t*)gmem_alloc(palette_bytes ? palette_bytes : 4);
        if (!t->texels || !t->palette) plt_fatal("gtex: the game heaps have no room for a paletted texture's copy");
        // Cleared first, so a description without pixels or without a palette gives zeros instead
        // of old heap contents.
        plt_memset(t->texels, 0, texel_bytes);
        plt_memset(t->palette, 0, palette_bytes);
        if (d->pixels) plt_memcpy(t->texels, d->pixels, texel_bytes);
        if (d->palette) plt_memcpy(t->palette, d->palette, palette_bytes);
        t->owns_storage = t->owns_palette = 1;
    }
    t->palette_entries = d->palette_entries;
    // release_storage frees through storage and not through texels, so borrowed texels are not
    // entered there.
    if (t->owns_storage) t->storage = t->texels;
}

void texture_init(EngineTexture* t, const TextureDesc* d, uint32_t kind, bool in_gpu_memory) {
    // What an earlier use of the object may have left.
    t->storage_in_b = 0;
    t->palette_index = 0;
    t->format = d->format;
    t->bits_per_pixel = (uint8_t)bits_of(d->format);
    // Other bit counts get format 0 without a lookup; a format of -1, with its 255 bits, ends up
    // here.
    t->nvn_format =
        t->bits_per_pixel <= 32 || t->bits_per_pixel == 64 || t->bits_per_pixel == 128 ? nvn_format_of(d->format) : 0;
    t->mode = d->header_flag;
    // Mode 1 is kept as the header gave it. A block format in another mode becomes mode 2, which
    // gets a stride below but neither of the two mode flags.
    if (t->mode != 1 && block_compressed(d->format)) t->mode = 2;
    // Bytes in one row of pixels: 100 pixels at 4 bits give 50. The field has 16 bits, so at 32
    // bits per pixel the width must stay below 16384.
    t->row_pitch = (uint16_t)((uint64_t)d->width * t->bits_per_pixel / 8);
    t->mip_levels = (uint16_t)d->mip_levels;
    const uint32_t bits = t->bits_per_pixel;
    const uint64_t floor_bytes = chain_bytes(bits, d->width, d->height, d->mip_levels, d->layers, 16);
    // The larger of the stated and the computed size is used, so a description that gives no size
    // still gets enough storage.
    uint64_t data_size = d->data_size > floor_bytes ? d->data_size : floor_bytes;

    // Either a palette or a count of entries marks a paletted texture. Its NVN texture comes
    // later, when the last line of this function selects palette 0.
    if (d->palette || d->palette_entries) {
        palette_init(t, d, kind);
    } else {
        NvnTextureBuilder b;
        // Comes before the other builder calls, since setting the defaults would undo them.
        gdev_nvn(NvnSlot::TextureBuilderSetDefaults, &b);
        gdev_nvn(NvnSlot::TextureBuilderSetSize3D, &b, d->width, d->height, 1);
        gdev_nvn(NvnSlot::TextureBuilderSetFormat, &b, t->nvn_format);
        gdev_nvn(NvnSlot::TextureBuilderSetDevice, &b, gdev_nvn_device);
        // Mode 1 gets no stride. For the others a pitch given by the description wins over the
        // computed row pitch.
        if (t->mode != 1) gdev_nvn(NvnSlot::TextureBuilderSetStride, &b, d->pitch ? d->pitch : t->row_pitch);
        gdev_nvn(NvnSlot::TextureBuilderSetDepthStencilMode, &b, 0);
        gdev_nvn(NvnSlot::TextureBuilderSetTarget, &b, d->layers < 2 ? 1 : 8);
        gdev_nvn(NvnSlot::TextureBuilderSetLevels, &b, d->mip_levels ? d->mip_levels : 1);
        const uint32_t flags = (t->mode == 1 ? 32 : t->mode == 0 ? 16 : 0) | (d->image_flag ? 4 : 0);
        gdev_nvn(NvnSlot::TextureBuilderSetFlags, &b, flags);
        const uint32_t f = (uint32_t)d->format;
        if (f == 0x800004)
            gdev_nvn(NvnSlot::TextureBuilderSetSwizzle, &b, 1, 1, 1, 2);
        else if (f == 0x1000001 || f == 0x1000005 || f == 0x1000006 || f == 0x2000006 || f == 0x2000008 ||
                 f == 0x200000A || f == 0x4000001)
            gdev_nvn(NvnSlot::TextureBuilderSetSwizzle, &b, 2, 3, 4, 1);
        if (d->parameter_block) gdev_nvn(NvnSlot::TextureBuilderSetPackagedTextureLayout, &b, d->parameter_block);

        if (t->mode == 1 && d->pixels) {
            uint32_t granularity[8] = {};
            gdev_nvn(NvnSlot::TextureBuilderGetSparseTileLayout, &b, granularity);
            // A tile height of 0 is raised to 1 to keep the rounding meaningful; a tile width of 0
            // leaves the size worked out earlier.
            const uint32_t gx = granularity[0], gy = granularity[1] ? granularity[1] : 1;
            if (gx) {
                uint64_t sum = 0;
                for (uint32_t i = 0; i < (d->mip_levels ? d->mip_levels : 1) && i < 32; i++)
                    sum += (uint64_t)bits * gdev_round_up(d->width >> i, gx) * gdev_round_up(d->height >> i, gy) / 8;
                data_size = sum * (d->layers ? d->layers : 1);
            }
        }
        // Never less than the NVN layer lays the texture out in.
        const uint64_t laid_out = gdev_nvn(NvnSlot::TextureBuilderGetStorageSize, &b);
        if (laid_out > data_size) data_size = laid_out;

        void* storage = nullptr;
        if (in_gpu_memory) {
            // The pixels already lie in graphics memory and become the storage without a copy. The
            // texture owns them only if bit 0 of kind says so and they are not part of a file.
            storage = d->pixels;
            t->owns_storage = (kind & 1) && !d->pixels_in_file;
            t->storage_in_b = !(gdev_memory && gdev_range_holds(&gdev_memory->range_a, (uint64_t)(uintptr_t)storage));
        } else {
            // At least one unit, and whole units after that: 0 bytes become 512 and 513 become
            // 1024.
            const uint64_t bytes = gdev_round_up(data_size > kStorageUnit ? data_size : kStorageUnit, kStorageUnit);
            GfxMemoryManager* m = gdev_memory;
            storage = m ? gmem_range_alloc(&m->range_a.heap, bytes, kStorageUnit) : nullptr;
            // The second range is tried only after the first has no room, and storage_in_b records
            // the choice.
            if (!storage && m) {
                storage = gmem_range_alloc(&m->range_b.heap, bytes, kStorageUnit);
                t->storage_in_b = 1;
            }
            if (storage && d->pixels) {
                // The pixels hold the description's data size; without one, the chain as it is.
                const uint64_t n =
                    d->data_size ? d->data_size : chain_bytes(bits, d->width, d->height, d->mip_levels, d->layers, 0);
                // The copy is capped at the allocated size. Kind 0 leaves the source pixels with
                // the caller.
                upload(storage, d->pixels, n < bytes ? n : bytes, kind != 0 && !d->pixels_in_file);
            }
            t->owns_storage = 1;
        }
        if (storage)
            make_nvn_texture(t, &b, storage, d->image_flag != 0);
        else
            plt_log("gtex: no graphics memory for the %llu bytes of texture \"%.64s\"; it stays empty",
                    (unsigned long long)data_size, d->name ? d->name : "");
        if (t->owns_storage) t->storage = storage;
        t->texels = storage;
    }
    // Drops the render target texture that an earlier use of the object may have held.
    gdev_clear(&t->holder);
    t->width = (uint16_t)d->width;
    t->height = (uint16_t)d->height;
    t->source_target = nullptr;
    copy_name(t, d->name);
    // Must come last: making the variant reads the size, format, texels and name set above.
    if (t->palette) gtex_texture_select_palette(t, 0);
}

void texture_init_target(EngineTexture* t, RenderTarget* const* source, uint32_t width, uint32_t height, uint32_t,
                         const char* name, bool as_image) {
    const RenderTarget* src = *source;
    const GfxGameData& g = gfx_data();
    if (src->kind == kTargetColor) {
        // The target's format is an index into a table; one past its end gives NVN format 0, and
        // with it engine format -1.
        t->nvn_format = src->format < g.color_format_count ? g.color_formats[src->format] : 0;
        t->format = engine_format_of(t->nvn_format);
    } else {
        t->format = src->kind == kTargetDepth ? 0x2000003 : -1;
        t->nvn_format =
            src->kind == kTargetDepth && src->format < g.depth_format_count ? g.depth_formats[src->format] : 0;
    }
    t->bits_per_pixel = (uint8_t)bits_of(t->format);
    GfxTexture* holder = src->kind == kTargetColor ? src->color : src->depth;
    gdev_assign(&t->holder, holder);
    if (holder) {
        // A copy of the target's builder, so the image flag added below does not reach the target
        // itself.
        NvnTextureBuilder b = holder->builder;
        if (as_image) {
            const uint32_t flags = (uint32_t)gdev_nvn(NvnSlot::TextureBuilderGetFlags, &b);
            // Adds to the flags already set; it is the same bit that image_flag gives an ordinary
            // texture.
            gdev_nvn(NvnSlot::TextureBuilderSetFlags, &b, flags | 4);
        }
        gdev_nvn(NvnSlot::TextureInitialize, &t->texture, &b);
        t->nvn_ready = 1;
        gdev_nvn(NvnSlot::TextureViewSetDefaults, &t->view);
        TextureSystem* s = gdev_textures;
        gdev_nvn(NvnSlot::TexturePoolRegisterTexture, &s->texture_pool, t->texture_id, &t->texture, &t->view);
        if (as_image) gdev_nvn(NvnSlot::TexturePoolRegisterImage, &s->texture_pool, t->image_id, &t->texture, &t->view);
        t->storage = (void*)(uintptr_t)holder->storage;
    } else {
        plt_log("gtex: render target \"%s\" has no storage yet; its texture stays empty",
                src->name.text ? src->name.text : "");
        t->storage = nullptr;
    }
    // The storage remains the target's. The reference in holder is what this texture keeps on it,
    // and release_storage must not free the memory.
    t->owns_storage = 0;
    t->width = (uint16_t)width;
    t->height = (uint16_t)height;
    t->source_target = src;
    copy_name(t, name);
}

void release_storage(EngineTexture* t) {
    if (t->nvn_ready) {
        // The NVN texture is finalised before the memory beneath it is given back further down.
        gdev_nvn(NvnSlot::TextureFinalize, &t->texture);
        t->nvn_ready = 0;
    }
    gdev_clear(&t->holder);
    TextureSystem* s = gdev_textures;
    if (s) plt_mutex_lock(&s->lock);
    while (RbNode* n = t->retained.first) {
        // This cast relies on the tree node standing at the start of RetainedEntry.
        RetainedEntry* e = (RetainedEntry*)n;
        // Taken out of the tree before it is freed, because the tree's links are stored inside the
        // entry.
        rb_erase(&t->retained, n);
        if (e->resource) rdr_resource_release(e->resource);
        gmem_free(e);
    }
    if (s) plt_mutex_unlock(&s->lock);
    // Blocks go back where they came from: a range allocator of graphics memory or the game heaps.
    if (t->owns_storage && t->storage) gdev_graphics_free(t->storage);
    if (t->owns_palette && t->palette) gdev_graphics_free(t->palette);
    t->source_target = nullptr;
    // With the flags and pointers cleared, a second release finds nothing left to free.
    t->owns_storage = t->owns_palette = 0;
    t->palette = nullptr;
    t->storage = t->texels = nullptr;
    t->palette_entries = 0;
}

void texture_destroy(EngineTexture* t) { release_storage(t); }

[[noreturn]] void texture_unused(EngineTexture*) { plt_fatal("gtex: a texture operation that nothing calls"); }

// Keys are stored unsigned but compared as signed, so index -1 sorts before 0. find_variant walks
// the tree by the same order; if the two differed, it would miss entries.
bool key_less(const RbNode* a, const RbNode* b) {
    return (int64_t)((const RetainedEntry*)a)->key < (int64_t)((const RetainedEntry*)b)->key;
}

// Both callers take the texture system's lock before the search. Returns null when the index has
// no variant.
RetainedEntry* find_variant(const EngineTexture* t, int32_t index) {
    for (RbNode* n = t->retained.root; n;) {
        RetainedEntry* e = (RetainedEntry*)n;
        const int64_t k = (int64_t)e->key;
        if (k == index) return e;
        n = index < k ? n->left : n->right;
    }
    return nullptr;
}

// Palette block n's colour of an index; an index past the palette is transparent black.
uint32_t colour_of(const EngineTexture* t, uint64_t index) {
    return index < t->palette_entries ? t->palette[index] : 0;
}

}  // namespace

// Slot 4 must stay texture_init with the parameters of TextureInitFn, because gtex_texture_create
// fetches it by kTextureInitSlot and casts it. Slots with no operation stop the program with a
// message.
extern const void* const gdev_texture_ops[8] = {
    (const void*)texture_destroy, (const void*)texture_destroy, (const void*)texture_unused,
    (const void*)texture_unused,  (const void*)texture_init,    (const void*)texture_init_target,
    (const void*)release_storage, (const void*)texture_unused,
};

void gtex_texture_release_storage(EngineTexture* t) { release_storage(t); }

void gtex_texture_select_palette(EngineTexture* t, int32_t index) {
    // Without a palette there is nothing to expand, so the index is merely remembered.
    if (!t->palette) {
        t->palette_index = index;
        return;
    }
    TextureSystem* s = gdev_textures;
    if (s) plt_mutex_lock(&s->lock);
    RetainedEntry* found = find_variant(t, index);
    // Each selection starts the countdown again, so a palette that is selected regularly keeps its
    // variant.
    if (found) found->countdown = kPaletteVariantFrames;
    if (s) plt_mutex_unlock(&s->lock);
    if (found) {
        t->palette_index = index;
        return;
    }

    const uint64_t pixels = (uint64_t)t->width * t->height;
    uint32_t* out = (uint32_t*)gmem_alloc(pixels ? pixels * 4 : 4);
    // palette_index is not touched on failure, so the earlier palette stays current.
    if (!out) {
        plt_log("gtex: the game heaps have no room for palette %d of texture \"%.64s\"", index, t->name);
        return;
    }
    const uint8_t* in = (const uint8_t*)t->texels;
    const uint64_t have = (uint64_t)t->height * t->row_pitch;
    // Each palette block has 16 colours, so index 2 starts at colour 32.
    const uint64_t block = 16 * (uint64_t)(int64_t)index;
    // Formats with 8 bits per pixel have codes from 0x800000 to 0x8FFFFF; everything else is read
    // as 4-bit indices.
    const bool eight_bit = (uint32_t)t->format >= 0x800000 && (uint32_t)t->format <= 0x8FFFFF;
    for (uint64_t i = 0; i < pixels; i++) {
        const uint64_t at = eight_bit ? i : i / 2;
        // Pixels past the end of the stored texels, or of a texture without texels, count as index
        // 0 of the block.
        const uint8_t byte = in && at < have ? in[at] : 0;
        // Two 4-bit pixels share a byte, low half first: 0xA3 gives 3 for the even pixel and 10
        // for the odd one. With palette 2 they take colours 35 and 42.
        const uint8_t value = eight_bit ? byte : (i & 1) ? byte >> 4 : byte & 15;
        out[i] = colour_of(t, block + value);
    }

    // One byte longer than the name field, because a 64-byte name has no terminator and the format
    // call needs one.
    char base[sizeof t->name + 1];
    plt_memcpy(base, t->name, sizeof t->name);
    base[sizeof t->name] = 0;
    char name[64];
    plt_snprintf(name, sizeof name, gfx_data().palette_variant_format, base, index);
    // Palette and entry count stay zero, which sends the variant down the graphics-memory branch
    // of texture_init. A data size of 0 makes it work out the copy as width x height x 4, exactly
    // what the buffer holds.
    TextureDesc d = {};
    d.pixels = out;
    d.name = name;
    d.width = t->width;
    d.height = t->height;
    d.format = 0x2000001;
    d.header_flag = (uint8_t)t->mode;
    RefHandle variant = {nullptr};
    // Kind 3 hands the buffer over, to be freed once it is copied; it is freed here only when
    // there was no texture object to take it.
    gtex_texture_create(&variant, s, &d, 3, false);
    if (!variant.obj) {
        gmem_free(out);
        plt_log("gtex: no free texture object for palette %d of texture \"%.64s\"", index, t->name);
        return;
    }
    RetainedEntry* e = (RetainedEntry*)gmem_alloc(sizeof(RetainedEntry));
    if (!e) plt_fatal("gtex: the game heaps have no room for a palette variant's entry");
    plt_memset(e, 0, sizeof *e);
    e->key = (uint64_t)(int64_t)index;
    e->resource = variant.obj;   // the creation's reference
    e->countdown = kPaletteVariantFrames;
    if (s) plt_mutex_lock(&s->lock);
    rb_insert(&t->retained, &e->node, key_less);
    if (s) plt_mutex_unlock(&s->lock);
    // Set once the variant is in the tree, so a lookup for the new index finds it.
    t->palette_index = index;
}

EngineTexture* gtex_texture_variant(const EngineTexture* t) {
    if (!t->palette) return (EngineTexture*)t;
    TextureSystem* s = gdev_textures;
    if (s) plt_mutex_lock(&s->lock);
    RetainedEntry* e = find_variant(t, t->palette_index);
    if (s) plt_mutex_unlock(&s->lock);
    // The pointer comes without a reference of its own; the tree entry holds the variant, so a
    // caller that keeps it longer must add one.
    return e ? (EngineTexture*)e->resource : nullptr;
}

uint32_t gtex_texture_palette_index(const EngineTexture* t) { return (uint32_t)t->palette_index; }
