#include "game/util/table_file.h"

#include <cstring>

#include "game/foundation/heaps.h"
#include "game/packages/pkg_bytes.h"
#include "game/packages/pkg_loader.h"
#include "game/util/resource.h"
#include "platform_modules/plt.h"

namespace {

// The reason an image is refused, or null when every count, offset and reference lies inside it.
const char* refusal(const uint8_t* b, uint64_t size) {
    if (size < 16) return "shorter than its header";
    const uint64_t count = pkg_rd32(b), m = pkg_rd32(b + 4), pool = pkg_rd32(b + 8), table = pkg_rd32(b + 12);
    if (16 + m > size) return "relocation map reaches past the end";
    if (table > size || count * kTableRecordSize > size - table) return "record table reaches past the end";
    if (pool > size) return "pool starts past the end";
    const uint64_t pool_size = size - pool;
    uint64_t free_from = 0;   // the first position no earlier reference covers
    for (uint64_t p = 0; p < m; p++) {
        if (!b[16 + p]) continue;
        if (p + 8 > kTableRecordSize) return "relocation outside the record";
        if (p < free_from) return "overlapping relocations";
        free_from = p + 8;
        for (uint64_t r = 0; r < count; r++)
            if (pkg_rd64(b + table + r * kTableRecordSize + p) >= pool_size) return "pool reference past the pool";
    }
    return nullptr;
}

}  // namespace

void gutil_table_construct(TableFile* t, PkgLoader* loader, const char* name) {
    t->data = nullptr;
    t->map_length = 0;
    t->record_count = 0;
    gutil_table_load(t, loader, name);
}

bool gutil_table_load(TableFile* t, PkgLoader* loader, const char* name) {
    const uint32_t size = pkg_file_size_of(loader, name);
    if ((int32_t)size <= 0) return false;
    void* image = pkg_load_file_alloc(loader, name);
    if (!image) return false;
    const bool ok = gutil_table_parse(t, image, size);
    gmem_free(image);
    if (!ok) plt_log("table: %s not loaded", name);
    return ok;
}

bool gutil_table_parse(TableFile* t, const void* image, uint64_t size) {
    const uint8_t* b = (const uint8_t*)image;
    if (const char* why = refusal(b, size)) {
        plt_log("table: file of %llu bytes refused: %s", (unsigned long long)size, why);
        return false;
    }
    gutil_table_free_data(t);
    t->data = (uint8_t*)gmem_alloc_aligned(16, size);
    if (!t->data) return false;
    memcpy(t->data, b, size);
    t->record_count = pkg_rd32(b);
    t->map_length = pkg_rd32(b + 4);
    t->records = t->data + pkg_rd32(b + 12);
    const uint64_t pool = (uint64_t)(uintptr_t)(t->data + pkg_rd32(b + 8));
    for (uint32_t p = 0; p < t->map_length; p++) {
        if (!b[16 + p]) continue;
        for (uint32_t r = 0; r < t->record_count; r++) {
            uint8_t* w = t->records + (uint64_t)r * kTableRecordSize + p;
            const uint64_t v = pkg_rd64(w) + pool;
            memcpy(w, &v, 8);
        }
    }
    return true;
}

void gutil_table_destruct(TableFile* t) { gutil_table_free_data(t); }

void gutil_table_free_data(TableFile* t) {
    if (!t->data) return;
    gmem_free(t->data);
    t->data = nullptr;
}
