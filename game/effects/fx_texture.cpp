// Effect image textures: an image's texture is made on its first acquisition from its 32-byte
// description and data (in place, or a block read from the effect file), decompressed when stored
// compressed, split into palette and pixels or placed in graphics memory, and kept alive by a
// countdown that every acquisition sets again.
#include "game/effects/fx.h"
#include "game/foundation/copy_queue.h"
#include "game/foundation/heaps.h"
#include "game/packages/zrcmp.h"
#include "game/services/startup.h"
#include "game/textures/gtex_texture.h"

namespace {

constexpr int32_t kKeepAliveFrames = 60;
// Smallest size, step and alignment of a graphics block: 100 bytes take 512, 513 take 1024.
constexpr uint64_t kGraphicsUnit = 512;

// Plain copy of the description's fields. width and height are only tested for zero; tex_width and
// tex_height size the texture, and palette counts entries of 4 bytes.
struct Desc {
    uint32_t stored;
    int32_t decoded;
    uint16_t width, height, palette;
    uint8_t bits, mips, format;
    int16_t tex_width, tex_height;
    uint32_t ref_high;
};

Desc read_desc(const uint8_t* d) {
    // The initialisers follow the order of Desc's fields, so a field moved there must move here
    // too.
    return {fx_rd32(d),      (int32_t)fx_rd32(d + 4),  fx_rd16(d + 8),          fx_rd16(d + 10),
            fx_rd16(d + 12), d[14],                    d[15],                   d[16],
            (int16_t)fx_rd16(d + 20), (int16_t)fx_rd16(d + 22), fx_rd32(d + 28)};
}

// Format 0x80 is a whole image file that brings its own depth, so its bits may be 0.
bool valid(const Desc& d) { return (d.bits != 0 || d.format == 0x80) && d.width && d.height && d.ref_high != 0xFFFFFFFFu; }

// The engine format of a description; 0 for none.
uint32_t engine_format(const Desc& d) {
    // Bits 20 to 27 of each code hold the bits per texel, which fx_image_plan reads back:
    // 0x2000002 gives 32, 0x800001 gives 8. A new code must keep this layout.
    if (d.format == 0) {
        if (d.bits == 32) return 0x2000002;
        if (d.bits == 8) return d.palette ? 0x800001 : 0x800004;
        if (d.bits == 4) return 0x400001;
        return 0;
    }
    // Indexed by format. A 0 entry makes fx_image_plan refuse the image.
    static const uint32_t kBlock[8] = {0, 0x400002, 0x400002, 0x800002, 0x800003, 0x800006, 0, 0};
    return d.format < 8 ? kBlock[d.format] : 0;
}

// The bytes of a chain of levels of a format whose texels take bits each (4 x 4 blocks for the
// block formats).
uint64_t chain_bytes(const Desc& d, uint32_t bits, bool blocks) {
    uint64_t sum = 0;
    const uint32_t levels = d.mips ? d.mips : 1;
    for (uint32_t l = 0; l < levels && l < 16; l++) {
        // A side stops shrinking at 1, so an 8 x 2 image has levels 8 x 2, 4 x 1, 2 x 1 and 1 x 1.
        const uint64_t w = (uint64_t)d.tex_width >> l ? (uint64_t)d.tex_width >> l : 1;
        const uint64_t h = (uint64_t)d.tex_height >> l ? (uint64_t)d.tex_height >> l : 1;
        // Blocks round each side up to 4 texels: 6 x 6 at 4 bits is 2 x 2 blocks of 8 bytes, 32 in
        // all. Other formats round the level up to a whole byte: 3 x 3 at 4 bits is 36 bits, 5
        // bytes.
        sum += blocks ? ((w + 3) / 4) * ((h + 3) / 4) * 16 * bits / 8 : (w * h * bits + 7) / 8;
    }
    return sum;
}

// An empty request still asks for one byte, so callers can read null as a failed allocation.
void* heap_block(uint64_t size, uint64_t alignment) { return gmem_alloc_aligned(alignment, size ? size : 1); }

void say_refused(FxImage* i, const char* why) {
    // The flag limits the log to one line per image and also stops fx_texture_acquire from calling
    // create again.
    if (i->refused) return;
    i->refused = 1;
    char key[9] = {};
    plt_memcpy(key, i->base.header_copy, 8);
    plt_log("fx: effect image \"%s\" makes no texture: %s", key, why);
}

// The texture of a valid description whose data (avail bytes after the description) begins at
// data. Null when the data cannot make one.
EngineResource* create(FxImage* img, const uint8_t* desc, uint64_t avail, bool second_pool) {
    const Desc d = read_desc(desc);
    const uint8_t* data = desc + kFxImageDescBytes;
    char key[9] = {}, name[256];
    plt_memcpy(key, img->base.header_copy, 8);
    plt_snprintf(name, sizeof name, "fx %s %llx", key, (unsigned long long)fx_rd64(img->base.header_copy + 16));
    FxImagePlan plan;
    const char* why = nullptr;
    if (!fx_image_plan(desc, avail, &plan, &why)) return say_refused(img, why), nullptr;
    RefHandle h = {nullptr};
    // An image file goes to the texture system as stored; the plan has no pixel or palette sizes
    // for it.
    if (plan.file) {
        gtex_texture_from_memory(&h, gdev_textures, data, plan.stored, name, false);
        if (!h.obj) say_refused(img, "its image file does not decode");
        return h.obj;
    }
    // Tells whether decoded is a heap block of this call or the caller's data itself; each exit
    // below frees it only in the first case.
    bool owned = false;
    uint8_t* decoded = fx_image_decode(data, &plan, &owned, &why);
    if (!decoded) return say_refused(img, why), nullptr;

    TextureDesc t = {};
    t.name = name;
    t.width = (uint32_t)d.tex_width;
    t.height = (uint32_t)d.tex_height;
    t.palette_entries = d.palette;
    t.data_size = (uint32_t)plan.pixel_bytes;
    t.format = (int32_t)plan.code;
    t.mip_levels = d.mips ? d.mips : 1;
    t.layers = 1;
    void* graphics = nullptr;
    if (!plan.split) {
        GfxMemoryManager* m = gdev_memory;
        const uint64_t bytes =
            gdev_round_up(plan.pixel_bytes > kGraphicsUnit ? plan.pixel_bytes : kGraphicsUnit, kGraphicsUnit);
        graphics = m ? gmem_range_alloc(second_pool ? &m->range_b.heap : &m->range_a.heap, bytes, kGraphicsUnit) : nullptr;
        if (!graphics) {
            if (owned) gmem_free(decoded);
            return say_refused(img, "no graphics memory holds its pixels"), nullptr;
        }
        // With a queue the copy is posted and owned goes along with it, so decoded must not be
        // freed here. Without one the copy happens at once and the block is freed at once.
        if (AppCopyQueue* q = gsys_copy_queue) {
            app_copy_queue_post(q, graphics, decoded, (uint32_t)plan.pixel_bytes, owned, 1);
        } else {
            plt_memcpy(graphics, decoded, plan.pixel_bytes);
            if (owned) gmem_free(decoded);
        }
        if (gdev_range_holds(&m->range_a, (uint64_t)(uintptr_t)graphics))
            gdev_written_range_add((uint64_t)(uintptr_t)graphics, plan.pixel_bytes);
        t.pixels = graphics;
        // Points into the description itself, bytes 24 to 31, not at a copy.
        t.parameter_block = desc + 24;
    } else {
        t.pixels = heap_block(plan.pixel_bytes, 32);
        t.palette = heap_block(plan.palette_bytes, 32);
        // The decoded data holds the palette first: with 256 entries the pixels begin at byte
        // 1024.
        if (t.pixels) plt_memcpy(t.pixels, decoded + plan.palette_bytes, plan.pixel_bytes);
        if (t.palette) plt_memcpy(t.palette, decoded, plan.palette_bytes);
        if (owned) gmem_free(decoded);
        if (!t.pixels || !t.palette) {
            gmem_free(t.pixels);
            gmem_free(t.palette);
            return say_refused(img, "the game heaps have no room for its palette and pixels"), nullptr;
        }
    }
    gtex_texture_create(&h, gdev_textures, &t, 3, true);
    if (!h.obj) {
        // Nothing took the memory over: it goes back where it came from.
        if (graphics) gdev_graphics_free(graphics);
        gmem_free(t.palette);
        if (!graphics) gmem_free(t.pixels);
        say_refused(img, "the texture system has no free texture");
    }
    return h.obj;
}

}  // namespace

// Checks a description and works out sizes without allocating, so create can refuse before it
// takes memory. avail counts the bytes after the description; why is written only on refusal.
bool fx_image_plan(const uint8_t* desc, uint64_t avail, FxImagePlan* p, const char** why) {
    const Desc d = read_desc(desc);
    *p = {};
    p->stored = d.stored;
    p->decoded = d.decoded > 0 ? (uint32_t)d.decoded : 0;
    auto refuse = [why](const char* reason) {
        *why = reason;
        return false;
    };
    if (d.stored > avail) return refuse("its stored data overruns its block");
    if (d.format == 0x80) {
        p->file = 1;
        return true;
    }
    p->code = engine_format(d);
    if (!p->code) return refuse("its format has no texture kind");
    p->palette_bytes = 4ull * d.palette;
    // Keeps the subtraction below from wrapping. A decoded size of 5120 with 256 entries leaves
    // 4096 bytes, one 64 x 64 level at 8 bits.
    if (d.decoded <= 0 || (uint64_t)d.decoded < p->palette_bytes)
        return refuse("its decoded size does not hold its palette");
    p->pixel_bytes = (uint64_t)d.decoded - p->palette_bytes;
    if (d.tex_width <= 0 || d.tex_height <= 0) return refuse("its texture size is not positive");
    if (p->pixel_bytes < chain_bytes(d, (p->code >> 20) & 0xFF, d.format != 0))
        return refuse("its pixels are fewer than its size and format need");
    // Only unpacked images of at most 8 bits with a palette are split into two heap blocks; the
    // rest go to graphics memory whole.
    p->split = !(d.palette == 0 || d.bits > 8 || d.format != 0);
    return true;
}

uint8_t* fx_image_decode(const uint8_t* data, const FxImagePlan* p, bool* owned, const char** why) {
    *owned = false;
    // Equal sizes mean the data is not compressed. The result is then the caller's own memory,
    // with owned left false.
    if (p->stored == p->decoded) return (uint8_t*)data;
    // Rounded up to 32 bytes, 100 becoming 128; the sum is made in 64 bits so that adding 31
    // cannot wrap.
    const uint32_t room = (uint32_t)(((uint64_t)p->decoded + 31) / 32 * 32);
    void* out = heap_block(room, 128);
    if (!out) {
        *why = "the game heaps have no room to decode it";
        return nullptr;
    }
    ZrcmpHeader z;
    uint32_t got = 0;
    // The data's own header must agree with the description before anything is decoded into a
    // block of that size.
    const bool fits = zrcmp_header(data, p->stored, &z) && z.decoded_size == p->decoded;
    // A decode into the caller's block reports its size by some methods only.
    if (!fits || zrcmp_decode_memory(data, p->stored, &out, &got, room) != 0 || (got && got != z.decoded_size)) {
        gmem_free(out);
        *why = "its compressed data does not decode to its size";
        return nullptr;
    }
    *owned = true;
    return (uint8_t*)out;
}

void fx_texture_acquire(RefHandle* out, FxImage* img, bool second_pool) {
    out->obj = nullptr;
    if (!img) return;
    // Held through creation, so two threads acquiring the same image cannot both make its texture.
    AppSpinGuard g(&img->lock);
    if (!img->desc_address) {
        // The acquire load makes the block's bytes visible once ready is seen set.
        if (!img->read_block) return;
        // The block's completion needs no lock of the image's, so waiting here holds it safely.
        while (!__atomic_load_n(&img->ready, __ATOMIC_ACQUIRE)) {
            plt_yield_thread();
            plt_sleep_thread(1000);
        }
        img->desc_address = img->read_block;
        plt_memcpy(img->desc, img->desc_address, sizeof img->desc);
    }
    const Desc d = read_desc(img->desc);
    if (!valid(d)) {
        // Read again (the file's own bytes, when resident, are what they are).
        img->desc_address = nullptr;
        return fx_image_read(img);
    }
    if (!img->texture && !img->refused) {
        FxResource* r = img->base.owner;
        // A read block's size comes from the header copy, a resident image's from what its
        // resource holds past the offset. A missing or too short resource gives 0, which refuses
        // any stored data.
        const uint64_t avail =
            img->desc_address == img->read_block
                ? fx_rd32(img->base.header_copy + 8) - kFxImageSkipBytes - kFxImageDescBytes
                : (r && r->data_size > img->base.offset + 64ull ? r->data_size - img->base.offset - 64ull : 0);
        img->texture = create(img, img->desc_address, avail, second_pool);
    }
    img->keep_alive = kKeepAliveFrames;
    if (EngineResource* t = img->texture) {
        // This reference is the caller's, apart from the one kept in img->texture.
        gtex_resource_add_ref(t);
        out->obj = t;
    }
}
