// The collection table and the collection scene's record: the table file checked and installed
// by the post-load set-up, the entries' flags, lookups and grid places.
#include "game/engine_c/scenes/collection.h"

#include <cstring>

#include "game/engine_c/engine_c.h"
#include "game/foundation/heaps.h"
#include "platform_modules/plt.h"

// Keeps the collection scene's shared record and answers questions about its entries from an
// installed table and the flag banks. The table is checked once, on installation, and then read in
// place, so the lookups follow its offsets without checking them again. Per-entry queries go from
// grid index to table record to entry number, and the number picks the flag. Selecting an entry
// leaves pointers into the table block in the record, for the detail view to draw from.
CCollectionScene cscene_collection;

namespace {

CCollectionScene& S = cscene_collection;

// Assembles the value byte by byte because entry bodies, and the fields in them, may lie at any
// offset. The top byte is widened first so that a value of 128 or more does not shift into an
// int's sign bit.
uint32_t rd32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
uint32_t count() { return S.table ? rd32(S.table) : 0; }
const uint8_t* record(int32_t k) { return S.table + 4 + 8 * (size_t)k; }
int32_t number_at(int32_t k) { return (int32_t)rd32(record(k)); }
const CCollectionEntry* body_at(int32_t k) { return (const CCollectionEntry*)(S.table + rd32(record(k) + 4)); }
// The casts turn a negative index into a huge one, so one comparison rejects both ends. With no
// table the count is 0 and every index fails, which keeps number_at off a null table.
bool has_index(int32_t index) { return (uint32_t)index < (uint32_t)kEngcCollectionEntries && (uint32_t)index < count(); }

void free_table() {
    if (S.table) gmem_free(S.table);
    S.table = nullptr;
    // These point into the block just freed, so they must go with it.
    S.entry = nullptr;
    S.records = S.text = nullptr;
}

}  // namespace

const char* cscene_collection_table_problem(const uint8_t* b, uint64_t size) {
    if (!b || size < 4) return "shorter than its count";
    const uint32_t n = rd32(b);
    if (n > 0x10000) return "an entry count past any table";
    if (4 + 8 * (uint64_t)n > size) return "its records run past the end of the file";
    for (uint32_t k = 0; k < n; k++) {
        const uint8_t* r = b + 4 + 8 * (size_t)k;
        const uint32_t number = rd32(r);
        const int32_t at = (int32_t)rd32(r + 4);
        if (number < 1 || number > (uint32_t)kEngcCollectionEntries) return "an entry number outside 1..200";
        if (at < 0 || (uint64_t)at + sizeof(CCollectionEntry) > size) return "an entry body outside the file";
        CCollectionEntry e;
        memcpy(&e, b + at, sizeof e);
        if (!memchr(e.title, 0, sizeof e.title)) return "an entry title without its end";
        // For example, a body at 1604 with 3 records has its text from 1604 + 72 + 60 = 1736. A
        // negative record count adds nothing.
        uint64_t p = (uint64_t)at + sizeof e + 20 * (uint64_t)(e.records > 0 ? e.records : 0);
        if (p > size) return "an entry's records run past the end of the file";
        for (int32_t l = 0; l < e.lines; l++) {
            const void* end = memchr(b + p, 0, size - p);
            if (!end) return "an entry's text runs past the end of the file";
            const uint64_t len = (uint64_t)((const uint8_t*)end - (b + p));
            // The detail view copies a line into a 1,024-byte buffer, terminator included.
            if (len > 1023) return "an entry's text line longer than 1,023 bytes";
            p += len + 1;
        }
    }
    return nullptr;
}

void cscene_collection_release() {
    free_table();
    if (S.picture_data) gmem_free(S.picture_data);
    S.picture_data = nullptr;
    engc_slot_drop(&S.grid_background);
    engc_slot_drop(&S.detail_background);
    engc_slot_drop(&S.picture);
}

// Takes ownership of the block: it is either kept as the table or freed here. The previous table
// goes first, even when the new block is null or refused.
void cscene_collection_install_table(void* block, uint64_t size) {
    free_table();
    if (!block) return;
    if (const char* why = cscene_collection_table_problem((const uint8_t*)block, size)) {
        plt_log("engc: the collection table (%llu bytes) is refused: %s", (unsigned long long)size, why);
        gmem_free(block);
        return;
    }
    S.table = (uint8_t*)block;
}

void cscene_collection_set_grid_background(const char* name, void* block, uint64_t size) {
    engc_slot_load(&S.grid_background, name, block, size);
}
void cscene_collection_set_detail_background(const char* name, void* block, uint64_t size) {
    engc_slot_load(&S.detail_background, name, block, size);
}

int32_t cscene_collection_count_obtained(const uint8_t* bank_a, const void* bank_b) {
    int32_t n = 0;
    // Entry numbers 1 to 200 map to these ids, so the count needs no table.
    for (int32_t id = 6000; id < 6000 + kEngcCollectionEntries; id++)
        n += engc_flag_test_banks(bank_a, (const EngcStateBank*)bank_b, id) > 0;
    return n;
}

int32_t cscene_collection_percent(const uint8_t* bank_a, const void* bank_b) {
    const int32_t n = cscene_collection_count_obtained(bank_a, bank_b);
    const int32_t p = n * 100 / kEngcCollectionEntries;
    // Division rounds down, so a single entry (100 / 200 = 0) is raised to 1; three entries also
    // give 1.
    return p == 0 && n > 0 ? 1 : p;
}

int32_t cscene_collection_number_obtained(int32_t number) { return engc_item_unlocked(number); }
void cscene_collection_set_obtained(int32_t number, int32_t value) { engc_item_set_unlocked(number, value); }

int32_t cscene_collection_is_obtained(int32_t index) {
    return has_index(index) ? cscene_collection_number_obtained(number_at(index)) : 0;
}
int32_t cscene_collection_is_viewed(int32_t index) {
    return has_index(index) ? engc_test_flag(kEngcCollectionViewedFlag + number_at(index)) : 0;
}
void cscene_collection_set_viewed(int32_t index, int32_t value) {
    if (has_index(index)) engc_write_flag(kEngcCollectionViewedFlag + number_at(index), value);
}

const CCollectionEntry* cscene_collection_entry(int32_t index) {
    return index >= 0 && (uint32_t)index < count() ? body_at(index) : nullptr;
}

const CCollectionEntry* cscene_collection_entry_by_number(int32_t number) {
    // A linear scan, since records need not be in number order; the first match wins.
    for (uint32_t k = 0; k < count(); k++)
        if (number_at((int32_t)k) == number) return body_at((int32_t)k);
    return nullptr;
}

const uint8_t* cscene_collection_title_by_number(int32_t number) {
    const CCollectionEntry* e = cscene_collection_entry_by_number(number);
    return e ? e->title : nullptr;
}

// The toasts name an item by its collection title.
const uint8_t* engc_item_name(int32_t id) { return cscene_collection_title_by_number(id); }

void cscene_collection_select_entry(int32_t index) {
    const CCollectionEntry* e = cscene_collection_entry(index);
    S.entry = e;
    if (!e) {
        S.records = S.text = nullptr;
        S.scroll_max = 0;
        return;
    }
    const uint8_t* after = (const uint8_t*)e + sizeof *e;
    S.records = e->records > 0 ? after : nullptr;
    S.text = e->records > 0 ? after + 20 * e->records : after;
    // Lines are 24 units high in a 192-unit window: 10 lines scroll by up to 48, and 8 or fewer do
    // not scroll.
    const int32_t m = 24 * e->lines - 192;
    S.scroll_max = (int16_t)(m > 0 ? m : 0);
}

void cscene_collection_cell_pos(int32_t index, int32_t* x, int32_t* y) {
    // Places run down columns of 20, with a gap of 43 after each pair of columns and of 8 after
    // the tenth row. Index 47 is column 2, row 7: x = 48 + 40 + 43 = 131, y = 21 + 49 = 70.
    const int32_t c = index / 20, r = index % 20;
    *x = 48 + 20 * c + 43 * (c / 2);
    *y = 21 + 7 * r + (r >= 10 ? 8 : 0);
}

void cscene_collection_set_return_scene(int32_t id) { S.return_scene = id; }
