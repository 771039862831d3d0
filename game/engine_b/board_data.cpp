// The board data file: its check before the board takes it, the lookups into the open map, the
// flag conditions, opening a map and the evaluation that derives the active slots, the shown and
// listed objects and the collected list entries from the flag bank.
#include <cstring>

#include "game/engine_b/board.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/p1_data.h"

namespace {

// The offsets in the data file are bounds-checked once, in engb_board_problem; the lookups here
// then follow them without checking again. Opening a map sets M.header and clears M.object_states,
// and the evaluation compares the flag bank with those states to fill D. So the order is check,
// open, evaluate, and a lookup before the open returns null.
BBoardMap& M = engb_board_map;
BBoardDerived& D = engb_board_lists;

// Assembles the value low byte first from single bytes, so p needs no alignment: the bytes 16, 1,
// 0, 0 give 272.
uint32_t rd32(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

// These are 64-bit so that an offset near the 32-bit limit plus a record's length cannot wrap
// round and pass a bounds check.
constexpr uint64_t kObjectSize = 30, kSlotSize = 14, kEntrySize = 48, kLineBytes = 254;

// Walks the page's lines as the drawing reads them; false when one leaves the file.
bool page_fits(const uint8_t* file, uint64_t size, uint64_t o) {
    if (o + 4 > size) return false;
    const uint32_t lines = engb_board_u16(file + o + 2);
    uint64_t at = o + 4;
    for (uint32_t k = 0; k < lines; k++) {
        uint64_t n = 0;
        while (n < kLineBytes && at + n < size && file[at + n]) n++;
        // A line of 254 bytes needs no closing zero, so running into the end of the file is an
        // error just for a shorter one. A three-byte line advances by 4 with its zero, a full one
        // by exactly 254.
        if (n < kLineBytes && at + n >= size) return false;
        at += n < kLineBytes ? n + 1 : kLineBytes;
    }
    return true;
}

// Why a record of the kind at offset o does not fit, or null.
const char* record_problem(const uint8_t* file, uint64_t size, int kind, uint64_t o) {
    // The kinds are numbered in the order of the header's counts: objects, slots, pages, lists,
    // selectors.
    switch (kind) {
    case 0:
        if (o + kObjectSize > size) return "an object record leaves the file";
        // The fixed part had to fit first, because the two flag counts are read from its bytes 28
        // and 29. With 2 required and 1 forbidden flag the record takes 30 + 2 * 3 = 36 bytes.
        if (o + kObjectSize + 2 * (uint64_t)(file[o + 28] + file[o + 29]) > size) return "an object's flags leave the file";
        return nullptr;
    case 1:
        if (o + kSlotSize > size) return "a slot record leaves the file";
        if (o + kSlotSize + 2 * (uint64_t)(file[o + 10] + file[o + 11]) > size) return "a slot's flags leave the file";
        return nullptr;
    case 2:
        return page_fits(file, size, o) ? nullptr : "a page line leaves the file";
    case 3:
        if (o + 4 > size || o + 4 + kEntrySize * file[o + 1] > size) return "a list's entries leave the file";
        return nullptr;
    default:
        if (o + 4 > size || o + 4 + 4 * (uint64_t)engb_board_u16(file + o + 2) > size)
            return "a selector's entries leave the file";
        return nullptr;
    }
}

const uint8_t* nth(int32_t kind, int32_t i) {
    if (!M.header) return nullptr;
    const BBoardCounts c = engb_board_counts(M.header);
    const int32_t counts[5] = {c.objects, c.slots, c.pages, c.lists, c.selectors};
    if (counts[kind] <= 0) return nullptr;
    // An index out of range gives null for objects and slots, but falls back to the first record
    // for pages, lists and selectors.
    if (i < 0 || i >= counts[kind]) {
        if (kind < 2) return nullptr;
        i = 0;
    }
    // One offset table holds the five kinds back to back. With 3 objects and 2 slots, page 1 is
    // entry 3 + 2 + 1 = 6, read at header byte 16 + 24 = 40. The offset found there counts from
    // the start of the file, not from the header.
    int32_t before = 0;
    for (int32_t k = 0; k < kind; k++) before += counts[k];
    return M.data + rd32(M.header + 16 + 4 * (before + i));
}

// The ids lie in one run, the required ones before the forbidden ones. With both counts zero the
// condition holds.
bool flags_hold(const uint8_t* ids, int32_t required, int32_t forbidden) {
    for (int32_t k = 0; k < required; k++)
        if (!engb_test_flag(engb_board_u16(ids + 2 * k))) return false;
    for (int32_t k = 0; k < forbidden; k++)
        if (engb_test_flag(engb_board_u16(ids + 2 * (required + k)))) return false;
    return true;
}

// The first record with the key wins; without a match the kind's first record is returned, and
// null if there is none. A list's key is a single byte, the others' keys are 16-bit.
const uint8_t* find_by_key(int32_t kind, int32_t key, int32_t count) {
    for (int32_t i = 0; i < count; i++) {
        const uint8_t* r = nth(kind, i);
        if (r && (kind == 3 ? r[0] : engb_board_u16(r)) == key) return r;
    }
    return nth(kind, 0);
}

}  // namespace

const char* engb_board_problem(const void* data, uint32_t size) {
    const uint8_t* file = (const uint8_t*)data;
    if (!file || size < 4) return "the file is shorter than its map count";
    const int32_t maps = (int32_t)rd32(file);
    // A count with its top bit set turns negative in the cast and is refused here. Each table
    // entry takes 8 bytes, the map's id and then its header's offset.
    if (maps < 0 || 4 + 8 * (uint64_t)maps > size) return "the map table leaves the file";
    for (int32_t m = 0; m < maps; m++) {
        const uint64_t h = rd32(file + 8 + 8 * (uint64_t)m);
        if (h + 16 > size) return "a map header leaves the file";
        const BBoardCounts c = engb_board_counts(file + h);
        // The board keeps per-object, per-slot and per-list state in fixed arrays indexed by these
        // numbers, so larger counts would write past them.
        if (c.objects > kBoardObjects || c.slots > kBoardSlots || c.lists > kBoardLists)
            return "a map holds more objects, slots or lists than the board";
        const int32_t counts[5] = {c.objects, c.slots, c.pages, c.lists, c.selectors};
        const uint64_t total = (uint64_t)(c.objects + c.slots + c.pages + c.lists + c.selectors);
        if (h + 16 + 4 * total > size) return "a map's record offsets leave the file";
        uint64_t at = h + 16;
        for (int kind = 0; kind < 5; kind++)
            for (int32_t i = 0; i < counts[kind]; i++, at += 4)
                if (const char* why = record_problem(file, size, kind, rd32(file + at))) return why;
    }
    return nullptr;
}

BBoardCounts engb_board_counts(const uint8_t* h) {
    // With no map open the counts are zero, so loops over them do nothing.
    if (!h) return {};
    return {h[8], h[9], h[10], h[11], h[12]};
}

uint16_t engb_board_width() { return M.header ? engb_board_u16(M.header) : 0; }
uint16_t engb_board_height() { return M.header ? engb_board_u16(M.header + 2) : 0; }

const uint8_t* engb_board_find_map(int32_t id) {
    if (!M.table) return nullptr;
    const int32_t maps = (int32_t)rd32(M.table);
    for (int32_t m = 0; m < maps; m++)
        if ((int32_t)rd32(M.table + 4 + 8 * m) == id) return M.data + rd32(M.table + 8 + 8 * m);
    return nullptr;
}

const uint8_t* engb_board_object(int32_t i) { return nth(0, i); }
const uint8_t* engb_board_slot(int32_t i) { return nth(1, i); }
const uint8_t* engb_board_page(int32_t i) { return nth(2, i); }
const uint8_t* engb_board_list(int32_t i) { return nth(3, i); }
const uint8_t* engb_board_selector(int32_t i) { return nth(4, i); }

const uint8_t* engb_board_find_list(int32_t id) { return find_by_key(3, id, engb_board_counts(M.header).lists); }
const uint8_t* engb_board_find_page(int32_t key) { return find_by_key(2, key, engb_board_counts(M.header).pages); }
const uint8_t* engb_board_find_selector(int32_t key) {
    return find_by_key(4, key, engb_board_counts(M.header).selectors);
}

const uint8_t* engb_board_selector_page(const uint8_t* s) {
    if (!s) return nullptr;
    const int32_t n = engb_board_u16(s + 2);
    // The first entry whose flag is 0 or not set decides the page. With the entries (5, 10) and
    // (0, 11), page key 10 is used until flag 5 is set, then 11. If every flag is set there is no
    // page.
    for (int32_t k = 0; k < n; k++) {
        const uint16_t flag = engb_board_u16(s + 4 + 4 * k);
        if (flag == 0 || !engb_test_flag(flag)) return engb_board_find_page(engb_board_u16(s + 6 + 4 * k));
    }
    return nullptr;
}

bool engb_board_object_condition(const uint8_t* o) { return flags_hold(o + 30, o[28], o[29]); }
bool engb_board_slot_condition(const uint8_t* s) { return flags_hold(s + 14, s[10], s[11]); }

void engb_board_open_map(int32_t id) {
    BBoardScreen& S = engb_board_screen;
    S.map_id = (int16_t)id;
    S.slot_cursor = S.list_row = S.list_index = S.object_cursor = 0;
    const uint8_t* h = engb_board_find_map(id);
    // An unknown id leaves the previously opened map in place, though the screen's id and cursors
    // have already changed.
    if (!h) return;
    M.map_id = id;
    M.header = h;
    // The zeroed states must agree with the hidden parameters set below, since the evaluation
    // updates an object just when its state changes.
    memset(M.object_states, 0, sizeof M.object_states);
    const int32_t* hidden = p1_data().board_hidden_block;
    // Covers the whole range of board object ids, not just this map's count, so that nothing from
    // a larger earlier map stays shown.
    for (int32_t i = 0; i < kBoardObjects; i++) bscr_object_set_params(kBoardObjectBase + i, hidden, 0);
    const int32_t n = engb_board_counts(h).objects;
    for (int32_t i = 0; i < n; i++) {
        const uint8_t* o = engb_board_object(i);
        const int32_t oid = engb_board_i16(o);
        auto w = [o](int at) { return (int32_t)engb_board_i16(o + at); };
        engb_part_object_set_attr(oid, w(2), 1);
        engb_part_object_move(oid, w(4), w(6), w(8), 0);
        engb_part_object_set_size(oid, w(10), w(12), 0);
        engb_part_object_set_rect(oid, w(14), w(16), w(18), w(20), 0);
        engb_part_object_set_link(oid, 0);
    }
}

void engb_board_evaluate() {
    memset(D.slot_on_screen, 0, sizeof D.slot_on_screen);
    memset(D.object_on_screen, 0, sizeof D.object_on_screen);
    const BBoardCounts c = engb_board_counts(M.header);
    D.slot_count = 0;
    for (int32_t i = 0; i < c.slots; i++)
        if (engb_board_slot_condition(engb_board_slot(i))) D.slots[D.slot_count++] = i;
    const P1Data& d = p1_data();
    for (int32_t i = 0; i < c.objects; i++) {
        const uint8_t* o = engb_board_object(i);
        const uint8_t now = engb_board_object_condition(o) ? 1 : 0;
        if (now == M.object_states[i]) continue;
        bscr_object_set_params(engb_board_i16(o), now ? d.board_shown_block : d.board_hidden_block, 0);
        M.object_states[i] = now;
    }
    // This pass needs the states updated above. A shown object with category 0 or above 99 is
    // drawn on the board but not listed.
    D.object_count = 0;
    for (int32_t i = 0; i < c.objects; i++) {
        const uint8_t category = engb_board_object(i)[27];
        if (category >= 1 && category <= 99 && M.object_states[i] == 1) D.objects[D.object_count++] = i;
    }
    memset(D.counts, 0, sizeof D.counts);   // only the first counts[id] entries of a list are read
    for (int32_t id = 0; id < c.lists; id++) {
        const uint8_t* l = engb_board_find_list(id);
        if (!l) continue;
        for (int32_t e = 0; e < l[1] && D.counts[id] < kBoardListEntries; e++) {
            const uint16_t entry = engb_board_u16(l + 4 + kEntrySize * e);
            // An entry's id is also the flag that marks it collected; id 0 is kept
            // unconditionally. For entries 7, 0, 9 with just flag 9 set, positions becomes 1, 2
            // and ids 0, 9.
            if (entry != 0 && !engb_test_flag(entry)) continue;
            D.positions[id][D.counts[id]] = e;
            D.ids[id][D.counts[id]++] = entry;
        }
    }
    D.list0_width = engb_board_list_width(D.ids[0], D.counts[0]);
}

void engb_board_hide_objects() {
    if (!M.header) return;
    const int32_t n = engb_board_counts(M.header).objects;
    for (int32_t i = 0; i < n; i++) {
        bscr_object_set_params(engb_board_i16(engb_board_object(i)), p1_data().board_hidden_block, 0);
        // Resetting the state lets the next evaluation see a change and show the object again.
        M.object_states[i] = 0;
    }
}

int32_t engb_board_list_width(const int32_t* ids, int32_t count) {
    // 120 is the least width, also for an empty list; texts 90 and 150 wide give 150.
    int32_t w = 120;
    for (int32_t k = 0; k < count; k++) {
        char text[128] = {};
        engb_part_copy_text_by_id(ids[k], text, sizeof text);
        const int32_t t = engb_part_text_width(text, 0, 0);
        if (t > w) w = t;
    }
    return w;
}
