// The table of data-format constants every game source file builds first of its globals. Nothing
// reads it; one shared copy stands for all of them.
#pragma once

#include <cstdint>

typedef uint32_t DataFormatWord;

struct DataFormat {
    uint16_t kind;
    uint16_t count;
};
static_assert(sizeof(DataFormat) == 4);

constexpr int kDataFormatEntries = 57;

// Entry 0 is a DataFormatWord 0; the rest are DataFormat records.
union DataFormatEntry {
    DataFormatWord word;
    DataFormat format;
};
static_assert(sizeof(DataFormatEntry) == 4);

DataFormatWord* app_format_word_init(DataFormatWord* target, uint32_t value);
DataFormat* app_format_desc_init(DataFormat* target, uint16_t kind, uint16_t count);
// Builds the table in its order: word 0; kind 0 with counts 1, 2, 4, 8, 12, 16, 24, 32; kinds 2
// to 13 with counts 1 to 4.
void app_format_table_build(DataFormatEntry* table);

extern DataFormatEntry app_format_table[kDataFormatEntries];
// The first game source file's own 16-byte global: two zero words.
extern uint64_t app_first_file_words[2];
