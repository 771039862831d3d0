// Package images: the header, the entry table and the names area of both index kinds taken from
// the input as the image's file, checked, then every entry's own name and a few others looked up.
#include <cstring>

#include "game/packages/pkg_fs.h"
#include "tests/fuzz/fuzz_game.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = fuzz_game::setup();
    (void)ready;
    PackageArchive a = {};
    memcpy(&a.header, data, size < sizeof a.header ? size : sizeof a.header);
    if (a.header.magic != kPkgMagicKd && a.header.magic != kPkgMagicJx) return 0;
    a.format = a.header.magic == kPkgMagicJx ? kPkgFormatJx : kPkgFormatKd;
    a.file_size = size;
    uint64_t at, bytes;
    if (!pkg_image_table_span(a.header, a.format, size, &at, &bytes)) return 0;
    uint8_t* table = fuzz_game::copy(data + at, bytes);
    char* names = a.format == kPkgFormatJx ? (char*)fuzz_game::copy(data + a.header.names_offset, a.header.names_size)
                                           : nullptr;
    a.table = table;
    a.names = names;
    if (pkg_image_tables_valid(a.header, a.format, table, names, size, "fuzz")) {
        for (uint32_t i = 0; i < a.header.count && i < 64; i++) {
            const char* name = a.format == kPkgFormatKd ? ((const PackageEntryKd*)table)[i].name
                                                        : names + ((const PackageEntryJx*)table)[i].name_offset;
            int64_t e = pkg_image_find(a, name, strlen(name));
            if (e >= 0) {
                uint64_t stored, unpacked, offset;
                pkg_image_entry(a, (uint32_t)e, &stored, &unpacked, &offset);
            }
        }
        pkg_image_find(a, "", 0);
        pkg_image_find(a, "a/b/c.bin", 9);
    }
    free(table);
    free(names);
    return 0;
}
