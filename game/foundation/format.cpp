/*
 * Fills the shared format table during static initialisation, through the constructor of g_built.
 */
#include "game/foundation/format.h"

DataFormatWord* app_format_word_init(DataFormatWord* target, uint32_t value) {
    *target = value;
    return target;
}

DataFormat* app_format_desc_init(DataFormat* target, uint16_t kind, uint16_t count) {
    target->kind = kind;
    target->count = count;
    return target;
}

void app_format_table_build(DataFormatEntry* t) {
    static const uint16_t kKind0Counts[] = {1, 2, 4, 8, 12, 16, 24, 32};
    int i = 0;
    app_format_word_init(&t[i++].word, 0);
    for (uint16_t c : kKind0Counts) app_format_desc_init(&t[i++].format, 0, c);
    // Twelve kinds with four counts add 48 entries to the 9 before them, which makes exactly
    // kDataFormatEntries, 57; changing a range means changing that constant.
    for (uint16_t kind = 2; kind <= 13; kind++)
        for (uint16_t c = 1; c <= 4; c++) app_format_desc_init(&t[i++].format, kind, c);
}

namespace {
struct Built {
    Built() { app_format_table_build(app_format_table); }
};
}  // namespace

DataFormatEntry app_format_table[kDataFormatEntries];
uint64_t app_first_file_words[2];
static Built g_built;
