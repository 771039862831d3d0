/*
 * Turns stored bytes into what a screen can use: textures, whole files in memory, unpacked data
 * and UTF-8 text. File loading asks for the size, allocates, reads and waits, and gives the block
 * up again when a step fails. Text goes through two passes, Shift-JIS to 16-bit units and those to
 * UTF-8, with a zero unit marking the end between them. The routines keep no state of their own;
 * the two-byte characters come from the game data's table.
 */
#include "game/util/resource.h"

#include <cstring>

#include "game/foundation/game_data.h"
#include "game/foundation/heaps.h"
#include "game/packages/pkg_loader.h"
#include "game/textures/gtex_texture.h"
#include "platform_modules/plt.h"

namespace {

constexpr char kZrcmpMagic[8] = {'Z', 'R', 'C', 'M', 'P', '_', 'V', '1'};

// Bytes 0xa0..0xdf lie between the two lead ranges and stand alone as single characters;
// single_unit maps them.
bool lead_byte(uint8_t b) { return (b >= 0x81 && b <= 0x9f) || (b >= 0xe0 && b <= 0xfc); }
bool trail_byte(uint8_t b) { return (b >= 0x40 && b <= 0x7e) || (b >= 0x80 && b <= 0xfc); }

// Without a table in the game data every table character is unmapped.
uint16_t table_unit(int row, int column) {
    const uint16_t* t = game_data().sjis_table;
    return t ? t[row * kSjisColumns + column] : 0;
}

// Sees only bytes that are no lead byte. Half-width katakana shift by a constant, 0xa1 to 0xff61,
// and the last return is reached by 0xfd..0xff alone.
uint16_t single_unit(uint8_t b) {
    if (b <= 0x80) return b;
    if (b == 0xa0) return 0xf8f0;
    if (b <= 0xdf) return (uint16_t)(b + 0xfec0);
    return (uint16_t)(0xf8f1 + (b - 0xfd));
}

}  // namespace

void handle_texture_from_memory(RefHandle* out, void*, uint32_t, const void* label, const void* data, uint64_t size,
                                uint32_t) {
    handle_init_null(out);
    gtex_texture_from_memory(out, gdev_textures, data, size, (const char*)label, false);
}

// The caller owns the block and gives it back with gmem_free. The size is tested as a signed
// number, so a negative answer counts as missing too.
void* pkg_load_file_alloc(PkgLoader* fs, const char* path) {
    int32_t size = (int32_t)pkg_file_size(fs, path);
    if (size <= 0) return nullptr;
    void* block = gmem_alloc_aligned(16, (uint32_t)size & 0x7fffffffu);
    if (!block) return nullptr;
    int32_t slot = pkg_loader_read_start(fs, path, (uint32_t)size, block);
    if (slot == kPkgReadNotStarted) {
        gmem_free(block);
        return nullptr;
    }
    if (!pkg_loader_read_wait(fs, slot)) {
        gmem_free(block);
        return nullptr;
    }
    return block;
}

uint32_t zrcmp_pack(const void* source, void** container, uint32_t size, uint32_t) {
    uint32_t n = size;
    zrcmp_encode(source, size, container, &n, 1);
    return n;
}

bool zrcmp_is_container(const void* p) { return memcmp(p, kZrcmpMagic, sizeof kZrcmpMagic) == 0; }

uint32_t zrcmp_decoded_size(const ZrcmpContext* context) { return context->size; }

// *output must already point at capacity bytes, since the decoder gets the pointer by value. The
// size is read from the context before its release.
uint32_t zrcmp_unpack(const void* source, void** output, uint32_t capacity, uint32_t packed_size) {
    if (!zrcmp_is_container(source)) return kZrcmpNotContainer;
    ZrcmpContext ctx;
    zrcmp_init(&ctx, source, packed_size);
    zrcmp_decode(&ctx, *output, capacity);
    uint32_t r = zrcmp_decoded_size(&ctx);
    zrcmp_release(&ctx);
    return r;
}

uint32_t pkg_text_sjis_to_u16(uint16_t* out, uint32_t capacity, const char* text) {
    const uint8_t* p = (const uint8_t*)text;
    for (uint32_t count = 0;; count++) {
        uint8_t b = *p;
        // The end is tested before the capacity, so "ab" with room for exactly 2 units answers
        // kSjisEnded.
        if (b == 0) return kSjisEnded;
        if (count >= capacity) return kSjisFull;
        uint16_t unit;
        if (lead_byte(b)) {
            uint8_t t = p[1];
            if (t == 0 || !trail_byte(t)) return kSjisInvalid;
            // Trail byte 0x7f does not exist, so the columns close up over it: 0x7e gives 62 and
            // 0x80 gives 63.
            int column = t <= 0x7e ? t - 0x40 : t - 0x41;
            // Table rows run on without gaps: 0x81..0x9f are 0..30, 0xe0..0xef are 31..46 and
            // 0xfa..0xfc are 47..49. Leads 0xf0..0xf9 need no table and count up from 0xe000.
            if (b < 0xf0)
                unit = table_unit(b <= 0x9f ? b - 0x81 : b - 0xc1, column);
            else if (b <= 0xf9)
                unit = (uint16_t)(0xe000 + (b - 0xf0) * kSjisColumns + column);
            else
                unit = table_unit(b - 0xfa + 47, column);
            p += 2;
        } else {
            unit = single_unit(b);
            p++;
        }
        if (unit == 0) return kSjisInvalid;
        out[count] = unit;
    }
}

void pkg_text_convert_u16(const char* text, uint32_t capacity, char* out) {
    if (!capacity) return;
    out[0] = 0;
    auto* units = (uint16_t*)gmem_alloc(2 * (uint64_t)capacity);
    if (!units) return;
    // The decoder writes no terminator, so the loop below relies on these zeros to find the end of
    // a short or broken text.
    memset(units, 0, 2 * (size_t)capacity);
    pkg_text_sjis_to_u16(units, capacity, text);
    uint32_t at = 0;
    for (uint32_t i = 0; i < capacity && units[i]; i++) {
        const uint16_t u = units[i];
        uint8_t b[3];
        uint32_t len;
        if (u < 0x80) {
            b[0] = (uint8_t)u, len = 1;
        } else if (u < 0x800) {
            b[0] = (uint8_t)(0xc0 | u >> 6), b[1] = (uint8_t)(0x80 | (u & 0x3f)), len = 2;
        } else {
            b[0] = (uint8_t)(0xe0 | u >> 12), b[1] = (uint8_t)(0x80 | (u >> 6 & 0x3f));
            b[2] = (uint8_t)(0x80 | (u & 0x3f)), len = 3;
        }
        // The 1 keeps room for the terminator. With capacity 4 a three-byte character fits alone,
        // but after one ASCII letter it needs 1 + 3 + 1 = 5 and is dropped.
        if (at + len + 1 > capacity) break;
        for (uint32_t k = 0; k < len; k++) out[at++] = (char)b[k];
    }
    out[at] = 0;
    gmem_free(units);
}

AppZero16 gutil_query_false(void*) { return {0, 0}; }

