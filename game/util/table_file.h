// Data table files: an array of 64-byte records with a pool that some record fields point into.
// The file: u32 record count, u32 map length m, u32 pool offset, u32 record table offset, then
// the m-byte relocation map (a non-zero byte marks the 64-bit field at that record position as a
// pool reference, stored as an offset from the pool's start), the records and the pool.
#pragma once

#include <cstdint>

struct PkgLoader;

struct TableFile {
    uint8_t* data;       // owned copy of the file, from the game heaps; null when nothing is loaded
    uint8_t* records;    // first record inside data
    uint32_t map_length;
    uint32_t record_count;
};
static_assert(sizeof(TableFile) == 24);

constexpr uint32_t kTableRecordSize = 64;

void gutil_table_construct(TableFile* t, PkgLoader* loader, const char* name);
// The whole file through the loader; false when it is missing, empty, unreadable or refused.
bool gutil_table_load(TableFile* t, PkgLoader* loader, const char* name);
// Checks the image (counts, offsets and every pool reference inside the file) before anything
// changes; a refused image keeps the table as it was. True when a copy was made.
bool gutil_table_parse(TableFile* t, const void* image, uint64_t size);
void gutil_table_destruct(TableFile* t);
void gutil_table_free_data(TableFile* t);
