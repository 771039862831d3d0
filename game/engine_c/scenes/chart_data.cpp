// The chart data block: its check before it is used in place, and the look-ups of pages and records.
#include <cstring>

#include "game/engine_c/scenes/chart.h"

namespace {

// Bounds are tested once, over the whole block, and the look-ups then follow stored offsets
// without testing them again, so cscene_chart_data_problem must have returned null for a block
// before it is read through cscene_chart. A look-up goes from the directory to a page, from the
// page's offset table to a record, and returns a pointer into the block, not a copy. Such pointers
// last no longer than the block's memory. The check and the look-ups each spell out the same
// layout, so a change to one needs the same change in the other.
uint32_t rd32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// Offset table entry e of a page (the page was checked to hold it).
const uint8_t* record(const CChartPage* page, int32_t e) {
    // Record offsets count from the start of the block, not from the page; the table itself
    // follows the page's 16-byte header.
    return cscene_chart.d.data + rd32((const uint8_t*)page + 16 + 4 * e);
}
// The arrays share one offset table, laid end to end in the order of their counts: with counts 3,
// 2, 4, the third array starts at entry 5.
int32_t first_entry(const CChartPage* page, int array) {
    int32_t e = 0;
    for (int a = 0; a < array; a++) e += page->counts[a];
    return e;
}
const uint8_t* at(const CChartPage* page, int array, int32_t i) {
    if (!page || i < 0 || i >= page->counts[array]) return nullptr;
    return record(page, first_entry(page, array) + i);
}
// Position i, or record 0 outside the count (null for an empty array).
const uint8_t* at_or_first(const CChartPage* page, int array, int32_t i) {
    // The count is read before at() is reached, so a null page has to be turned away here too.
    if (!page) return nullptr;
    if (i < 0 || i >= page->counts[array]) i = 0;
    return at(page, array, i);
}

// A string stored inverted ends at its first 0 byte, which must lie in [p, end).
bool terminated(const uint8_t* p, const uint8_t* end) { return p < end && memchr(p, 0, end - p) != nullptr; }

// Returns null when the record fits. r must lie below end, since the room left is held unsigned.
const char* record_problem(int array, const uint8_t* r, const uint8_t* end) {
    const uint64_t room = end - r;
    switch (array) {
    case kChartObjects:
        if (room < 30) return "an object runs past the end of the block";
        // The fixed 30 bytes are tested first because the two flag counts sit in bytes 28 and 29.
        // Counts of 3 and 2 need 30 + 2 * 5 = 40 bytes.
        if (room < 30 + 2 * ((uint64_t)r[28] + r[29])) return "an object's flag list runs past the end of the block";
        return nullptr;
    case kChartLabels:
        if (room < 14) return "a label runs past the end of the block";
        if (room < 14 + 2 * ((uint64_t)r[10] + r[11])) return "a label's flag list runs past the end of the block";
        return nullptr;
    case kChartTexts: {
        if (room < 4) return "a text runs past the end of the block";
        const uint8_t* p = r + 4;
        // After a line that ends on the block's last byte p equals end, which terminated()
        // refuses, so a line count larger than the lines stored is caught.
        for (uint32_t k = 0, n = cscene_read_u16le(r + 2); k < n; k++) {
            if (!terminated(p, end)) return "a text line is not terminated inside the block";
            p += strlen((const char*)p) + 1;
        }
        return nullptr;
    }
    case kChartMenus: {
        if (room < 2) return "a menu runs past the end of the block";
        const uint32_t n = r[1];
        if (n > kChartMaxMenuItems) return "a menu holds more than 64 items";
        if (room < 50 * (uint64_t)n) return "a menu's items run past the end of the block";
        // Items are 50 bytes apart with the text in bytes 8 to 49, so the terminator must fall
        // inside the item's own text and not in the next item.
        for (uint32_t i = 0; i < n; i++)
            if (!memchr(r + 50 * i + 8, 0, 42)) return "a menu item's text is not terminated inside its 42 bytes";
        return nullptr;
    }
    default:
        if (room < 4) return "a caption runs past the end of the block";
        if (room < 4 + 4 * (uint64_t)cscene_read_u16le(r + 2)) return "a caption's pairs run past the end of the block";
        return nullptr;
    }
}

}  // namespace

uint16_t cscene_read_u16le(const uint8_t* p) { return (uint16_t)(p[0] + 256 * p[1]); }

// Returns null for a usable block, else the first problem found. A block with a page count of zero
// passes.
const char* cscene_chart_data_problem(const uint8_t* block, uint64_t size) {
    if (!block || size < 4) return "shorter than its page count";
    const int32_t n = (int32_t)rd32(block);
    if (n < 0) return "a negative page count";
    // Directory entries are 8 bytes, an id and then the page's offset, after the 4-byte count. The
    // sum is 64-bit so that a huge count cannot wrap to a small size.
    if (4 + 8 * (uint64_t)n > size) return "its page directory runs past the end of the block";
    const uint8_t* end = block + size;
    for (int32_t k = 0; k < n; k++) {
        const uint64_t off = rd32(block + 8 + 8 * k);
        if (off + 16 > size) return "a page offset lies outside the block";
        const uint8_t* page = block + off;
        // The mini-map indexes object_shown by object position without a bound of its own and
        // relies on this limit.
        if (page[8] > kChartMaxObjects) return "a page holds more than 128 objects";
        if (page[9] > kChartMaxLabels) return "a page holds more than 64 labels";
        uint32_t total = 0;
        for (int a = 0; a < 5; a++) total += page[8 + a];
        if (off + 16 + 4 * (uint64_t)total > size) return "a page's offset table runs past the end of the block";
        // e runs on across the arrays, matching first_entry: with counts 2, 1, 0, 0, 1 the last
        // array's record is entry 3.
        uint32_t e = 0;
        for (int a = 0; a < 5; a++)
            for (uint32_t j = 0; j < page[8 + a]; j++, e++) {
                const uint64_t r = rd32(page + 16 + 4 * e);
                // This keeps at least one byte of room and makes the subtraction in record_problem
                // non-negative.
                if (r >= size) return "a record offset lies outside the block";
                if (const char* why = record_problem(a, block + r, end)) return why;
            }
    }
    return nullptr;
}

const CChartPage* cscene_chart_page_at(int32_t k) {
    const uint8_t* dir = cscene_chart.d.directory;
    if (!dir || k < 0 || k >= (int32_t)rd32(dir)) return nullptr;
    return (const CChartPage*)(cscene_chart.d.data + rd32(dir + 8 + 8 * k));
}

// Takes the stored id, not the position; of pages with the same id the first in the directory is
// returned.
const CChartPage* cscene_chart_find_page(int32_t id) {
    const uint8_t* dir = cscene_chart.d.directory;
    if (!dir) return nullptr;
    for (int32_t k = 0, n = (int32_t)rd32(dir); k < n; k++)
        if ((int32_t)rd32(dir + 4 + 8 * k) == id) return cscene_chart_page_at(k);
    return nullptr;
}

const CChartObject* cscene_chart_object_at(const CChartPage* p, int32_t i) {
    return (const CChartObject*)at(p, kChartObjects, i);
}
const CChartLabel* cscene_chart_label_at(const CChartPage* p, int32_t i) {
    return (const CChartLabel*)at(p, kChartLabels, i);
}
// Unlike objects and labels, a position out of range gives the first text; null means no page or
// no texts.
const CChartText* cscene_chart_text_at(const CChartPage* p, int32_t i) {
    return (const CChartText*)at_or_first(p, kChartTexts, i);
}
const CChartMenu* cscene_chart_menu_at(const CChartPage* p, int32_t i) {
    return (const CChartMenu*)at_or_first(p, kChartMenus, i);
}
const CChartCaption* cscene_chart_caption_at(const CChartPage* p, int32_t i) {
    return (const CChartCaption*)at_or_first(p, kChartCaptions, i);
}

namespace {

// The first record whose key matches, else record 0.
template <typename Key>
const uint8_t* by_key(const CChartPage* p, int array, Key key_of, int32_t key) {
    if (!p) return nullptr;
    for (int32_t i = 0; i < p->counts[array]; i++) {
        const uint8_t* r = at(p, array, i);
        if ((int32_t)key_of(r) == key) return r;
    }
    return at_or_first(p, array, 0);
}

}  // namespace

// Menu keys are one byte but compared as full integers, so 256 does not match key 0 and gives the
// first menu instead.
const CChartMenu* cscene_find_entry_by_key(const CChartPage* p, int32_t key) {
    return (const CChartMenu*)by_key(p, kChartMenus, [](const uint8_t* r) { return r[0]; }, key);
}
const CChartText* cscene_chart_find_text(const CChartPage* p, int32_t key) {
    return (const CChartText*)by_key(p, kChartTexts, [](const uint8_t* r) { return cscene_read_u16le(r); }, key);
}
const CChartCaption* cscene_chart_find_caption(const CChartPage* p, int32_t key) {
    return (const CChartCaption*)by_key(p, kChartCaptions, [](const uint8_t* r) { return cscene_read_u16le(r); }, key);
}
