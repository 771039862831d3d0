// The texture file factory and the DDS, TGA and QWPLTEX1 readers.
#include "game/textures/gtex_image.h"

#include "game/foundation/heaps.h"
#include "game/gfx/gfx_memory.h"
#include "game/packages/zrcmp.h"
#include "platform_modules/plt.h"

namespace {

// Turns a texture file in memory into an image object and then into pixel and palette buffers. The
// factory matches the leading bytes to one of three operation tables and zero-fills the object; a
// later decode call through that table checks sizes against file_size, fills the descriptive
// fields and hands back the buffers. Output is either the file's own memory, with data_offset
// pointing past its header, or a buffer from gtex_image_buffer. The image owns neither the file
// nor the buffers, so the file must outlive the image and any pixels kept in place.
constexpr uint32_t kDdsMagic = 0x20534444;   // "DDS "
constexpr uint32_t kDdsHeader = 128;
constexpr uint32_t kDdsDx10Header = 148;
constexpr uint32_t kTgaHeader = 18;

uint16_t le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return (uint32_t)p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// Comparing count with the remainder, not offset + count with the size, keeps huge values from
// wrapping. With a 100-byte file and offset 128 the first test fails, so the subtraction never
// goes below zero.
bool holds(const GtexImage* img, uint64_t offset, uint64_t count) {
    return offset <= img->file_size && count <= img->file_size - offset;
}

// The result is always false, so a reader can log and fail in one return statement.
bool too_short(const GtexImage* img, const char* what, uint64_t have, uint64_t need) {
    plt_log("texture %s: the %s file holds %llu bytes, %llu needed; not loaded",
            img->texture_name ? img->texture_name : "(unnamed)", what, (unsigned long long)have,
            (unsigned long long)need);
    return false;
}

// Frees nothing: the file data is not owned and output buffers belong to the decode caller. Only
// the allocation callback is cleared.
void image_dtor(GtexImage* img) { img->alloc_fn = {}; }
// Goes through the table's own dtor first, then releases memory that must have come from
// plt_operator_new, as in the factory. An image initialised in caller-provided storage must not be
// passed here.
void image_destroy(GtexImage* img) {
    img->ops->dtor(img);
    plt_operator_delete(img);
}
const void* no_parameters(const GtexImage*) { return nullptr; }

// ---- DDS

uint32_t dds_tag(const GtexImage*) { return 0x1112DD; }

// What a pixel format means for sizing: bits per pixel for the row pitch and block bytes for the
// chain size. A BC1 block of 4x4 texels takes 8 bytes, so 64 bits / 16 texels = 4 bpp. A block of
// 0 selects the per-texel arithmetic.
struct DdsOutcome {
    uint32_t format, bpp, block;
};
constexpr DdsOutcome kBc1 = {GTEX_FORMAT_BC1, 4, 8};
constexpr DdsOutcome kBc2 = {GTEX_FORMAT_BC2, 8, 16};
constexpr DdsOutcome kBc3 = {GTEX_FORMAT_BC3, 8, 16};
constexpr DdsOutcome kB6 = {GTEX_FORMAT_BLOCK16_6, 8, 16};
constexpr DdsOutcome kB7 = {GTEX_FORMAT_BLOCK16_7, 8, 16};
constexpr DdsOutcome kNo = {GTEX_FORMAT_NONE, 8, 0};

// DXGI formats 71 to 98: BC1 and BC2/BC3 (unorm and sRGB), BC6H and BC7; the rest unsupported.
const DdsOutcome kDxgi[28] = {
    kBc1, kBc1,                                       // 71, 72
    kBc2, kBc2, kBc2,                                 // 73-75
    kBc3, kBc3, kBc3,                                 // 76-78
    kNo,  kNo,  kNo,  kNo, kNo, kNo,                  // 79-84: BC4, BC5
    kNo,  kNo,  kNo,  kNo, kNo, kNo, kNo, kNo, kNo,   // 85-93: 16- and 32-bit colour
    kB6,  kB6,  kB6,                                  // 94-96: BC6H
    kB7,  kB7,                                        // 97, 98: BC7
};

uint32_t pow2_at_least(uint32_t v) {
    uint32_t p = 1;
    while (p < v) p <<= 1;
    return p;
}

// Reads the fixed header fields, picks a format, computes the whole chain's size and only then
// exposes or copies the texels. The palette pointer is not written, so it keeps whatever value the
// caller gave it.
bool dds_decode(GtexImage* img, void** pixels, void**, bool in_place) {
    const uint8_t* f = img->file_data;
    if (!holds(img, 0, kDdsHeader)) return too_short(img, "DDS", img->file_size, kDdsHeader);
    img->height = (uint16_t)le32(f + 12);
    img->width = (uint16_t)le32(f + 16);
    img->bits_per_pixel = 8;
    img->mip_count = (uint8_t)le32(f + 28);
    const uint32_t caps2 = le32(f + 112);
    // Bit 0x200 marks a cube map and the six bits of 0xFC00 its faces, so a full cube map gives 6
    // layers. With no face bit set the count is 0, which the size computation below treats as one
    // layer.
    img->layer_count = (caps2 & 0x200) ? (uint8_t)__builtin_popcount(caps2 & 0xFC00) : 1;

    DdsOutcome o = kNo;
    uint32_t start = kDdsHeader;
    const uint32_t fourcc = le32(f + 84);
    // Flag 4 says that the four-character code is valid; without it, the bit count at offset 88
    // describes plain colour texels.
    if (le32(f + 80) & 4) {
        if (fourcc == 0x31545844) {   // "DXT1"
            o = kBc1;
        } else if (fourcc == 0x33545844) {   // "DXT3"
            o = kBc2;
        } else if (fourcc == 0x35545844) {   // "DXT5"
            o = kBc3;
        } else if (fourcc == 0x30315844) {   // "DX10"
            // A DX10 file carries 20 more header bytes, so texels start at 148 instead of 128. The
            // second length check must come before the format at offset 128 is read.
            start = kDdsDx10Header;
            if (!holds(img, 0, kDdsDx10Header)) return too_short(img, "DDS", img->file_size, kDdsDx10Header);
            const uint32_t d = le32(f + 128);
            // The range test guards the 28-entry table: 71 maps to index 0 and 98 to index 27.
            // Values outside it keep kNo.
            if (d >= 71 && d <= 98) o = kDxgi[d - 71];
        } else {
            return false;
        }
    } else if (le32(f + 88) == 32) {
        o = {GTEX_FORMAT_RGBA8, 32, 0};
    }
    img->bits_per_pixel = (uint8_t)o.bpp;
    img->format = o.format;
    // For block formats this is the bytes of one texel row, not of a row of blocks: a BC1 width of
    // 256 gives 256 * 4 / 8 = 128.
    img->row_pitch = (uint16_t)(img->width * o.bpp / 8);

    const uint64_t layers = img->layer_count > 1 ? img->layer_count : 1;
    const uint64_t total = gtex_dds_chain_size(img->width, img->height, img->mip_count, o.block, o.bpp) * layers;
    // The 32-bit limit is tested here because data_size is narrowed just below; a larger total is
    // refused through the same log line.
    if (!holds(img, start, total) || total > 0xFFFFFFFFu) return too_short(img, "DDS", img->file_size, start + total);
    img->data_size = (uint32_t)total;
    if (in_place) {
        *pixels = (void*)f;
        img->data_offset = start;
    } else {
        void* out = gtex_image_buffer(img, img->data_size);
        if (!out) return false;
        plt_memcpy(out, f + start, img->data_size);
        *pixels = out;
        img->data_offset = 0;
        img->flags = 0;
    }
    img->palette_count = 0;
    return true;
}

// ---- TGA

uint32_t tga_tag(const GtexImage*) { return 256; }

// Copies rows bottom-up: row t of out is stored row height-1-t.
void flip_rows(uint8_t* out, const uint8_t* in, uint32_t row_bytes, uint32_t height) {
    // The copy is made row by row between two buffers, which must not overlap. With height 3,
    // output row 0 takes stored row 2.
    for (uint32_t t = 0; t < height; t++)
        plt_memcpy(out + (uint64_t)t * row_bytes, in + (uint64_t)(height - 1 - t) * row_bytes, row_bytes);
}

// Turns stored BGRA into RGBA, leaving green and alpha alone. The swap is its own inverse, so
// running it twice over the same texels restores the stored order.
void swap_red_blue(uint8_t* p, uint64_t texels) {
    for (uint64_t i = 0; i < texels; i++, p += 4) {
        const uint8_t b = p[0];
        p[0] = p[2];
        p[2] = b;
    }
}

// Handles three layouts: 8-bit grey expanded to RGBA, 8-bit indices with a colour map, and 32-bit
// colour. Only the last honours in_place; the other two need new buffers because their data
// changes size or order.
bool tga_decode(GtexImage* img, void** pixels, void** palette, bool in_place) {
    const uint8_t* f = img->file_data;
    *palette = nullptr;
    img->data_offset = 0;
    if (!holds(img, 0, kTgaHeader)) return too_short(img, "TGA", img->file_size, kTgaHeader);
    const uint8_t type = f[2], depth = f[16], map_bits = f[7];
    const uint16_t map_length = le16(f + 5);
    img->width = le16(f + 12);
    img->height = le16(f + 14);
    img->flags = 0;
    // Widened before multiplying, since 65535 x 65535 x 4 does not fit 32 bits. gtex_image_buffer
    // then returns null for such a size.
    const uint64_t n = (uint64_t)img->width * img->height;
    if (depth == 8 && type == 3) {
        img->format = GTEX_FORMAT_RGBA8;
        img->bits_per_pixel = 32;
        img->palette_count = 0;
        if (!holds(img, kTgaHeader, n)) return too_short(img, "TGA", img->file_size, kTgaHeader + n);
        uint8_t* out = (uint8_t*)gtex_image_buffer(img, n * 4);
        if (!out) return false;
        // Grey g becomes (g, g, g, 0); rows come out top row first.
        for (uint32_t t = 0; t < img->height; t++) {
            const uint8_t* row = f + kTgaHeader + (uint64_t)(img->height - 1 - t) * img->width;
            uint8_t* o = out + (uint64_t)t * img->width * 4;
            for (uint32_t x = 0; x < img->width; x++, o += 4) o[0] = o[1] = o[2] = row[x], o[3] = 0;
        }
        *pixels = out;
        return true;
    }
    if (depth == 8) {
        img->format = GTEX_FORMAT_I8;
        img->bits_per_pixel = 8;
        img->palette_count = map_length;
        if (map_bits != 24 && map_bits != 32) return false;
        // Colour map entries take 3 or 4 bytes, and the indices follow the map. With 256 entries
        // of 24 bits the map is 768 bytes, so the indices begin at 18 + 768 = 786.
        const uint32_t entry = map_bits / 8;
        const uint64_t map_bytes = (uint64_t)map_length * entry;
        if (!holds(img, kTgaHeader, map_bytes + n))
            return too_short(img, "TGA", img->file_size, kTgaHeader + map_bytes + n);
        uint8_t* pal = (uint8_t*)gtex_image_buffer(img, map_length * 4u);
        if (!pal) return false;
        *palette = pal;
        const uint8_t* m = f + kTgaHeader;
        for (uint32_t k = 0; k < map_length; k++, m += entry) {
            pal[4 * k] = m[2];
            pal[4 * k + 1] = m[1];
            pal[4 * k + 2] = m[0];
            // 24-bit entries have no alpha byte and become opaque.
            pal[4 * k + 3] = entry == 4 ? m[3] : 255;
        }
        uint8_t* idx = (uint8_t*)gtex_image_buffer(img, n);
        // The palette has already been handed to the caller at this point, so a failed decode can
        // still leave a buffer there to free.
        if (!idx) return false;
        flip_rows(idx, f + kTgaHeader + map_bytes, img->width, img->height);
        *pixels = idx;
        return true;
    }
    if (depth == 32) {
        img->format = GTEX_FORMAT_RGBA8;
        img->bits_per_pixel = 32;
        img->palette_count = 0;
        if (!holds(img, kTgaHeader, n * 4)) return too_short(img, "TGA", img->file_size, kTgaHeader + n * 4);
        if (in_place) {
            // This writes into the caller's file memory through a cast, so the data must be
            // writable. Decoding the same bytes in place again would swap the channels back.
            swap_red_blue((uint8_t*)f + kTgaHeader, n);
            *pixels = (void*)f;
            img->data_offset = kTgaHeader;
            return true;
        }
        uint8_t* out = (uint8_t*)gtex_image_buffer(img, n * 4);
        if (!out) return false;
        flip_rows(out, f + kTgaHeader, img->width * 4u, img->height);
        swap_red_blue(out, n);
        *pixels = out;
        return true;
    }
    return false;
}

// ---- QWPLTEX1

uint32_t qwpl_tag(const GtexImage*) { return 1; }
// The cast holds because base is the first member of GtexQwplImage. The pointer leads into the
// image object, so it dies with it, and the block is all zero until a decode has copied the
// header.
const void* qwpl_parameters(const GtexImage* img) { return ((const GtexQwplImage*)img)->header.parameters; }

// Copies the header, decompresses the body if it is marked so, splits off the palette, then keeps
// or copies the texels. In both the stored and the decompressed form the palette comes directly
// before the texels.
bool qwpl_decode(GtexImage* img, void** pixels, void** palette, bool in_place) {
    GtexQwplImage* q = (GtexQwplImage*)img;
    QwplTexHeader* h = &q->header;
    const uint8_t* f = img->file_data;
    *palette = nullptr;
    if (!holds(img, 0, kQwplHeaderSize)) return too_short(img, "QWPLTEX1", img->file_size, kQwplHeaderSize);
    plt_memcpy(h, f, kQwplHeaderSize);
    const bool in_pool = gtex_in_cpu_pool(f);
    // Version 100 headers keep their parameter block 8 bytes lower.
    if (h->version == 100) __builtin_memmove((uint8_t*)h + 56, (const uint8_t*)h + 48, kQwplParameterBlock);
    img->width = h->width;
    img->height = h->height;
    img->row_pitch = h->row_pitch;
    img->format = h->format;
    // The format code carries its bit count from bit 20 up: 0x2000001 >> 20 = 32 for RGBA8.
    img->bits_per_pixel = (uint8_t)(h->format >> 20);
    const uint32_t entries = h->palette_entries == 255 ? 256 : h->palette_entries;
    img->palette_count = (h->format == GTEX_FORMAT_I4 || h->format == GTEX_FORMAT_I8) ? (uint16_t)entries : 0;
    img->flags = h->flags;
    img->layer_count = h->layer_count < 2 ? 0 : h->layer_count;
    img->mip_count = h->mip_count < 2 ? 0 : h->mip_count;
    img->aux = h->aux;
    img->stored_size = h->data_size;
    // Read from the file and not from the header copy; version 101 has no offset field and its
    // data follows the 128-byte header.
    const uint32_t head = h->version == 101 ? kQwplHeaderSize : le32(f + 52);

    // Rounds up to a multiple of 128: 1000 becomes 1024, and 0 stays 0.
    img->data_size = (uint32_t)(((uint64_t)h->data_size + 127) & ~127ull);
    // A data size of 0 leaves the texture system to read width x height x bits per pixel / 8.
    const uint64_t implied = (uint64_t)img->width * img->height * img->bits_per_pixel / 8;
    // Two sizes are kept apart: stored is what the source must really contain, texels is the
    // rounded amount the output buffer must provide. For 1000 stored bytes they are 1000 and 1024.
    const uint64_t stored = h->data_size ? h->data_size : implied;
    const uint64_t texels = h->data_size ? img->data_size : implied;
    const uint64_t pal_bytes = img->palette_count * 4ull;
    const uint8_t* source = f;
    uint64_t source_size = img->file_size;
    bool decoded = false;
    if (!h->compressed) {
        img->data_offset = head;
    } else {
        if (!holds(img, head, kZrcmpHeaderSize))
            return too_short(img, "QWPLTEX1", img->file_size, (uint64_t)head + kZrcmpHeaderSize);
        const uint8_t* container = f + head;
        const uint64_t avail64 = img->file_size - head;
        // The container functions take a 32-bit length, so a larger remainder is clamped instead
        // of truncated.
        const uint32_t avail = avail64 > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)avail64;
        if (!zrcmp_header(container, avail, nullptr)) {
            plt_log("texture %s: the QWPLTEX1 file's compressed data is no whole container; not loaded",
                    img->texture_name ? img->texture_name : "(unnamed)");
            return false;
        }
        const uint32_t size = le32(container + 16);
        // Room for the rounded data size too, so that the texels handed on hold what data_size says.
        const uint64_t padded = pal_bytes + texels;
        // Takes the larger of the container's declared size and the padded need, so neither the
        // decompressor nor a reader of data_size runs past the buffer.
        const uint64_t room = size > padded ? size : padded;
        void* body = gtex_image_buffer(img, room);
        if (!body) return false;
        // A bad container leaves the buffer as it was: cleared, nothing stale becomes texels.
        plt_memset(body, 0, room);
        void* out = body;
        uint32_t out_size = 0;
        zrcmp_decode_memory(container, avail, &out, &out_size, size);
        source = (const uint8_t*)body;
        source_size = size;
        // The decompressed body has no file header, so offsets restart at its first byte.
        img->data_offset = 0;
        decoded = true;
    }
    // Checked against the source actually in use: the whole file, or the container's declared size
    // after decompression. The subtraction of pal_bytes further down relies on this check.
    const uint64_t need = (uint64_t)img->data_offset + pal_bytes + stored;
    // After a failure the decoded buffer is the caller's to free, like every other buffer.
    if (need > source_size) {
        if (decoded) *pixels = (void*)source;
        return too_short(img, decoded ? "decoded QWPLTEX1" : "QWPLTEX1", source_size, need);
    }
    if (pal_bytes) {
        void* pal = gtex_image_buffer(img, pal_bytes);
        if (!pal) {
            if (decoded) *pixels = (void*)source;
            return false;
        }
        plt_memcpy(pal, source + img->data_offset, pal_bytes);
        *palette = pal;
    }
    // A file kept in place must hold the rounded size; one that ends short of it is copied.
    const bool keep = decoded || (in_place && in_pool && holds(img, head, texels));
    if (keep && !pal_bytes) {
        *pixels = (void*)source;
        return true;
    }
    // Copying from pal_bytes onward closes the palette's gap while data_offset stays valid. With a
    // 128-byte header and a 1024-byte palette, the texel at source offset 1152 lands at 128 in the
    // output.
    const uint64_t room = (uint64_t)img->data_offset + texels;
    uint8_t* out = (uint8_t*)gtex_image_buffer(img, room);
    if (!out) {
        if (decoded) *pixels = (void*)source;
        return false;
    }
    const uint64_t left = source_size - pal_bytes;
    const uint64_t n = left < room ? left : room;
    plt_memcpy(out, source + pal_bytes, n);
    // Clears the rounding tail when the source ends before the padded size.
    if (n < room) plt_memset(out + n, 0, room - n);
    *pixels = out;
    if (decoded) gmem_free((void*)source);
    return true;
}

}  // namespace

// The initialisers are positional and must follow the field order of GtexImageOps. The tables'
// addresses also serve as class identity in gtex_image_init and the factory.
const GtexImageOps gtex_tga_class = {image_dtor, image_destroy, tga_tag, tga_decode, no_parameters};
const GtexImageOps gtex_dds_class = {image_dtor, image_destroy, dds_tag, dds_decode, no_parameters};
const GtexImageOps gtex_qwpl_class = {image_dtor, image_destroy, qwpl_tag, qwpl_decode, qwpl_parameters};

// Without a memory manager the answer is false. Each range is tested by subtracting its base, so a
// pool ending at the top of the address space cannot wrap.
bool gtex_in_cpu_pool(const void* p) {
    const GfxMemoryManager* m = gdev_memory;
    const uint64_t a = (uint64_t)(uintptr_t)p;
    return m && ((a >= m->cpu_a && a - m->cpu_a < m->size_a) || (a >= m->storage_b && a - m->storage_b < m->size_b));
}

void* gtex_image_buffer(GtexImage* img, uint64_t size) {
    if (size > 0xFFFFFFFFu) return nullptr;
    // A named variable is needed because the callback takes the size by reference.
    uint32_t n = (uint32_t)size;
    if (img->alloc_fn.call) return img->alloc_fn.call(img->alloc_fn.context, n);
    return gmem_alloc_aligned(128, n);
}

// Without mips only the given dimensions count: BC1 at 256x128 gives 64 * 32 * 8 = 16384. With
// mips, both sides are first rounded up to powers of two and each level halves them: BC1 at
// 256x256 with 3 levels gives 32768 + 8192 + 2048 = 43008.
uint64_t gtex_dds_chain_size(uint32_t width, uint32_t height, uint32_t mips, uint32_t block, uint32_t bpp) {
    if (mips == 0) {
        if (block) return (uint64_t)(width / 4 ? width / 4 : 1) * (height / 4 ? height / 4 : 1) * block;
        return (uint64_t)width * bpp * height / 8;
    }
    const uint64_t w2 = pow2_at_least(width), h2 = pow2_at_least(height);
    uint64_t sum = 0;
    for (uint32_t i = 0; i < mips; i++) {
        // Shifting a 64-bit value by 64 or more is undefined, and a header's mip count can reach
        // 255.
        const uint64_t w = i < 64 ? w2 >> i : 0, h = i < 64 ? h2 >> i : 0;
        if (block)
            sum += (w / 4 ? w / 4 : 1) * (h / 4 ? h / 4 : 1) * block;
        else
            sum += h * bpp * w / 8;
    }
    return sum;
}

void gtex_image_init(GtexImage* img, const GtexImageOps* ops, const void* data, uint64_t size, const char* name) {
    // The class decides how much is cleared, so the storage behind img must be a full
    // GtexQwplImage for the QWPLTEX1 class. Clearing also leaves the allocation callback unset; a
    // caller that wants one sets it after this call and before decoding.
    plt_memset(img, 0, ops == &gtex_qwpl_class ? sizeof(GtexQwplImage) : sizeof(GtexImage));
    img->ops = ops;
    img->class_name = ops == &gtex_dds_class ? "dds image" : ops == &gtex_tga_class ? "tga image" : "qwpl image";
    img->texture_name = name;
    img->file_data = (const uint8_t*)data;
    img->file_size = size;
    img->format = GTEX_FORMAT_NONE;
}

GtexImage* texture_create_from_file(const void* data, uint64_t size, const char* name) {
    const uint8_t* f = (const uint8_t*)data;
    if (!f) return nullptr;
    const GtexImageOps* ops = nullptr;
    if (size >= 4 && le32(f) == kDdsMagic) {
        ops = &gtex_dds_class;
    } else if (size >= 8 && __builtin_memcmp(f, "QWPLTEX1", 8) == 0) {
        ops = &gtex_qwpl_class;
    } else if (size >= kTgaHeader) {
        // TGA has no leading signature, so it is tried last and accepted only when depth, type and
        // colour map fields agree: grey without a map, 8-bit indices with one, or 32-bit without a
        // complete map description.
        const uint8_t depth = f[16], type = f[2], map_bits = f[7];
        const uint16_t map_length = le16(f + 5);
        bool ok = false;
        if (depth == 8 && type == 3)
            ok = map_bits == 0 && map_length == 0;
        else if (depth == 8)
            ok = map_bits != 0 && map_length != 0;
        else if (depth == 32)
            ok = !(map_bits != 0 && map_length != 0);
        if (ok) ops = &gtex_tga_class;
    }
    if (!ops) return nullptr;
    const uint64_t bytes = ops == &gtex_qwpl_class ? sizeof(GtexQwplImage) : sizeof(GtexImage);
    GtexImage* img = (GtexImage*)plt_operator_new(bytes);
    if (!img) return nullptr;
    gtex_image_init(img, ops, data, size, name);
    return img;
}
