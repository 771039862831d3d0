/*
 * Holds the one loaded text table and answers lookups by identifier with copies of its strings or
 * with its attribute bytes. A block is checked once, when it is set; the lookups then follow its
 * count and offsets without further checks. Before a table is set and after it is released,
 * lookups find nothing.
 */
#include "game/program0/screens/text_table.h"

#include <cstring>
#include <initializer_list>

#include "game/foundation/heaps.h"
#include "game/program0/program0.h"
#include "platform_modules/plt.h"

namespace {

// Owned here from a successful set until the release; null means no table.
uint8_t* g_image;

int32_t rd32(const uint8_t* p) { return (int32_t)((uint32_t)p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24); }

const TextTableEntry* find(int32_t id) { return text_table_find(g_image, id); }

}  // namespace

const TextTableEntry* text_table_find(const uint8_t* image, int32_t id) {
    if (!image || id < 0 || id > 0xFFFF) return nullptr;
    const int32_t n = rd32(image);
    const auto* e = (const TextTableEntry*)(image + 4);
    // A linear scan, so the entries need no order, and the first of several equal ids wins.
    for (int32_t i = 0; i < n; i++)
        if (e[i].id == id) return &e[i];
    return nullptr;
}

void text_table_copy(const uint8_t* image, int32_t offset, char* dest, size_t size) {
    if (!size) return;
    const char* s = (const char*)image + offset;
    size_t n = strlen(s);
    // When cutting, the length is rounded down to an even number so that no two-byte character is
    // split: a 32-byte buffer takes 30 bytes and the terminator. A string that fits is copied
    // whole, even at an odd length.
    if (n >= size) n = (size - 1) & ~(size_t)1;
    memcpy(dest, s, n);
    dest[n] = 0;
}

const char* scr_text_table_problem(const uint8_t* image, size_t size) {
    if (!image || size < 4) return "shorter than its count";
    const int32_t n = rd32(image);
    if (n < 0) return "a negative entry count";
    // Computed in 64 bits, since 28 times a large count would overflow 32 bits and could pass the
    // test.
    if (4 + 28 * (uint64_t)n > size) return "its entries run past the end of the file";
    for (int32_t i = 0; i < n; i++) {
        const uint8_t* e = image + 4 + 28 * (size_t)i;
        // The positions of string1, string2 and string3 within the entry.
        for (int at : {4, 16, 20}) {
            const int32_t off = rd32(e + at);
            if (off < 0 || (size_t)off >= size) return "a string offset outside the file";
            if (!memchr(image + off, 0, size - (size_t)off)) return "a string that does not end inside the file";
        }
    }
    return nullptr;
}

// Takes over the block either way: a refused one is freed and the current table stays in use.
bool scr_text_table_set(void* image, uint32_t size) {
    if (const char* why = scr_text_table_problem((const uint8_t*)image, size)) {
        plt_log("p0: the text table (%u bytes) is refused: %s", size, why);
        gmem_free(image);
        return false;
    }
    g_image = (uint8_t*)image;
    return true;
}

void scr_text_table_release() {
    if (g_image) gmem_free(g_image);
    // Makes a second release do nothing and keeps lookups away from the freed block.
    g_image = nullptr;
}

// An unknown id leaves dest untouched, without even a terminator, so the caller must give it a
// valid content first. The two copies below behave the same.
void scr_text_copy_by_id(int32_t id, char* dest, size_t size) {
    if (const TextTableEntry* e = find(id)) text_table_copy(g_image, e->string1, dest, size);
}

void scr_text_copy2_by_id(int32_t id, char* dest, size_t size) {
    if (const TextTableEntry* e = find(id)) text_table_copy(g_image, e->string2, dest, size);
}

void scr_text_copy3_by_id(int32_t id, char* dest, size_t size) {
    if (const TextTableEntry* e = find(id)) text_table_copy(g_image, e->string3, dest, size);
}

// 0 is also the answer for an unknown id.
uint8_t scr_text_entry_byte24(int32_t id) {
    const TextTableEntry* e = find(id);
    return e ? e->byte_a : 0;
}

uint8_t scr_text_entry_byte25(int32_t id) {
    const TextTableEntry* e = find(id);
    return e ? e->byte_b : 0;
}
