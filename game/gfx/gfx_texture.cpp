// GPU textures: an NVN texture built from a kind, a size, a row length and a format, on a donor's
// storage, a pool of its own or a range of pool A.
#include "game/gfx/gfx_textures.h"
#include "platform_modules/plt.h"

namespace {

// Creates and destroys GPU textures and decides where their memory comes from. The init first
// describes the texture completely in an NVN builder, because the storage size asked of the
// builder determines whether a donor's storage is large enough. Without a fitting donor, the flags
// choose between a pool of the texture's own and a page-rounded range from allocator A. The
// texture and its view are then set up on that storage, and destruction undoes whichever of the
// three was used.
constexpr uint64_t kPage = 4096;

struct KindRow {
    int32_t depth_stencil;   // -1: no call
    uint32_t flags;
};
// Indexed by kind. Kinds 8 to 10 set a depth-stencil mode; the others leave the builder's default.
const KindRow kKinds[11] = {{-1, 9},  {-1, 2},  {-1, 32}, {-1, 16}, {-1, 36}, {-1, 20},
                            {-1, 40}, {-1, 72}, {0, 8},   {0, 40},  {1, 8}};

// Texel sizes in bits of the NVN formats 10 to 63.
const uint8_t kFormatBits[54] = {
    32,  32,  32,            // 10-12
    16,  16,  16,  16,       // 13-16
    32,  32,  32,  32, 32,   // 17-21
    64,  64,  64,            // 22-24
    24,  24,  24,  24,       // 25-28
    48,  48,  48,  48, 48,   // 29-33
    96,  96,  96,            // 34-36
    32,  32,  32,  32,       // 37-40
    64,  64,  64,  64, 64,   // 41-45
    128, 128, 128,           // 46-48
    8,                       // 49
    16,                      // 50
    32,  32,  32,            // 51-53
    64,                      // 54
    32,  32,                 // 55-56
    16,  16,  16,  16,       // 57-60
    32,  32,  32,            // 61-63
};

void texture_dtor(GfxTexture* t) { gdev_texture_destroy(t); }

uint64_t builder_storage_size(NvnTextureBuilder* b) { return gdev_nvn(NvnSlot::TextureBuilderGetStorageSize, b); }

// The pool and offset of a storage address: range allocator A's span (offset from pool A's CPU
// address), else range allocator B's (from pool B's storage), else none.
GfxPoolObject* storage_pool(uint64_t address, uint64_t* offset) {
    GfxMemoryManager* m = gdev_memory;
    *offset = 0;
    if (gdev_range_holds(&m->range_a, address)) {
        *offset = address - m->cpu_a;
        return m->pool_a;
    }
    if (gdev_range_holds(&m->range_b, address)) {
        *offset = address - m->storage_b;
        return m->pool_b;
    }
    return nullptr;
}

}  // namespace

const GfxTextureOps gdev_texture_class = {texture_dtor, gdev_texture_delete};

// An unknown kind yields mode -1 and flags 0, so the init skips the depth-stencil call and sets no
// flags.
uint32_t gdev_texture_kind_flags(uint32_t kind, int32_t* depth_stencil_mode) {
    if (kind > 10) {
        *depth_stencil_mode = -1;
        return 0;
    }
    *depth_stencil_mode = kKinds[kind].depth_stencil;
    return kKinds[kind].flags;
}

// The table starts at format 10, so format 49 reads entry 39. A format outside 10 to 63 counts as
// 8 bits.
uint32_t gdev_format_bits(uint32_t format) { return format >= 10 && format <= 63 ? kFormatBits[format - 10] : 8; }

void gdev_texture_init(GfxTexture* t, GfxTexture* const* donor, uint32_t kind, uint32_t width, uint32_t height,
                       uint32_t row_length, const uint32_t* format) {
    t->ops = &gdev_texture_class;
    // The count starts at 0, so the creator must take the first reference.
    t->refs = 0;
    t->donor = nullptr;
    t->pool = nullptr;
    t->storage = 0;
    NvnTextureBuilder* b = &t->builder;
    gdev_nvn(NvnSlot::TextureBuilderSetDevice, b, gdev_nvn_device);
    gdev_nvn(NvnSlot::TextureBuilderSetDefaults, b);
    gdev_nvn(NvnSlot::TextureBuilderSetTarget, b, 1);
    gdev_nvn(NvnSlot::TextureBuilderSetSize2D, b, width, height);
    gdev_nvn(NvnSlot::TextureBuilderSetFormat, b, *format);
    int32_t ds;
    uint32_t flags = gdev_texture_kind_flags(kind, &ds);
    if (ds >= 0) gdev_nvn(NvnSlot::TextureBuilderSetDepthStencilMode, b, ds);
    gdev_nvn(NvnSlot::TextureBuilderSetFlags, b, flags);
    const uint32_t bits = gdev_format_bits(*format);
    const int32_t row_bytes = (int32_t)(row_length * bits) / 8;
    // The stride is rounded up to 32 bytes: a row of 1250 texels at 32 bits is 5,000 bytes and
    // becomes 5,024.
    gdev_nvn(NvnSlot::TextureBuilderSetStride, b, (int32_t)((row_bytes + 31) & ~31));
    t->bits_per_pixel = bits;

    GfxTexture* d = *donor;
    // The donor is measured by its own need, not by the storage it may itself have borrowed. The
    // comparison needs the size, format, flags and stride set above.
    if (d && builder_storage_size(b) <= builder_storage_size(&d->builder)) {
        __atomic_add_fetch(&d->refs, 1, __ATOMIC_SEQ_CST);
        t->donor = d;
    }
    uint64_t offset = 0;
    if (t->donor) {
        gdev_assign(&t->pool, t->donor->pool);
        t->storage = t->donor->storage;
        // The offset is worked out again from the shared address; it stays 0 when the address lies
        // in neither range.
        storage_pool(t->storage, &offset);
    } else {
        const uint64_t need = builder_storage_size(b);
        const uint64_t f = gdev_nvn(NvnSlot::TextureBuilderGetFlags, b);
        // Of the flags in the kind table, those of kinds 0 and 6 to 10 meet this mask and those of
        // kinds 1 to 5 do not. On this path t->storage stays 0, so destruction has no range to
        // free.
        if (f & 9) {
            GfxPoolObject* own = gdev_pool_object_new();
            gdev_pool_object_init(own, 0, need, kGfxPoolTexture);
            gdev_assign(&t->pool, own);
        } else {
            // At least one page is taken, in whole pages: a need of 4,097 bytes takes 8,192.
            const uint64_t size = gdev_round_up(need > kPage ? need : kPage, kPage);
            t->storage = gdev_range_take(&gdev_memory->range_a, size, (uint32_t)kPage, "texture storage");
            gdev_assign(&t->pool, storage_pool(t->storage, &offset));
        }
    }
    // This is the texture's own need, even on a larger donor's storage; gdev_target_resize
    // compares it to pick the backing texture.
    t->storage_size = builder_storage_size(b);
    gdev_nvn(NvnSlot::TextureBuilderSetStorage, b, t->pool ? &t->pool->pool : nullptr, offset);
    gdev_nvn(NvnSlot::TextureInitialize, &t->texture, b);
    NvnTextureView* v = &t->view;
    gdev_nvn(NvnSlot::TextureViewSetDefaults, v);
    gdev_nvn(NvnSlot::TextureViewSetFormat, v, *format);
    gdev_nvn(NvnSlot::TextureViewSetDepthStencilMode, v, kind == 10 ? 1 : 0);
    gdev_nvn(NvnSlot::TextureViewSetLevels, v, 0, 1);
    gdev_nvn(NvnSlot::TextureViewSetLayers, v, 0, 0);
    gdev_nvn(NvnSlot::TextureViewSetTarget, v, 1);
}

void gdev_texture_destroy(GfxTexture* t) {
    t->ops = &gdev_texture_class;
    // The texture is finalized before the pool and storage it lies on are let go.
    gdev_nvn(NvnSlot::TextureFinalize, &t->texture);
    gdev_clear(&t->pool);
    // A borrowed range belongs to the donor, so it is freed just by a texture without one. The
    // test must come before the donor field is cleared, or borrowed storage would be freed here.
    if (!t->donor && t->storage) gmem_range_free(&gdev_memory->range_a.heap, (void*)(uintptr_t)t->storage);
    gdev_clear(&t->donor);
}

void gdev_texture_delete(GfxTexture* t) {
    gdev_texture_destroy(t);
    plt_operator_delete(t);
}
