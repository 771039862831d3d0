// Engine B's extras entry table: the table file (checked whole before it is taken), its entries'
// names and captions decoded in place, the ten entry images and the sprite sheet, the rule that
// lists an entry, the completion figures and the look-ups by group number.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>
#include <utility>
#include <vector>

#include "game/app/texture_registry.h"
#include "game/engine_b/banks.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/extras.h"
#include "game/engine_b/parts/part_files.h"
#include "game/engine_b/scenes.h"
#include "game/foundation/heaps.h"
#include "platform_modules/plt.h"

// Turns the table file into the entry array that the menu reads, and answers questions about it.
// The file is a 32-bit count, that many offsets from the file's start, and at each offset an entry
// head followed by its 16-bit flag ids. Loading keeps the file's buffer and points into it, so the
// buffer and the array must live and go together. The built-in entry sits one past the file's
// entries, at index count, and is all that remains when a file is refused.
BExtrasMenu engb_extras_menu;

namespace {

BExtrasMenu& M() { return engb_extras_menu; }

uint32_t u32(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

// The entry's k-th flag id, in the list after its 72-byte head.
uint16_t flag_id(const BExtrasEntry* e, int32_t k) {
    // The required ids come first and the excluding ones directly after them, so excluding id k is
    // number required + k.
    return engb_read_u16le((const uint8_t*)e + kExtrasEntryHead + 2 * k);
}

bool has_zero(const char* text, size_t room) { return memchr(text, 0, room) != nullptr; }

// The entries point into table_data, so the three buffers go together. Nulling them lets this run
// twice and gives the readers their test for an unloaded table.
void free_buffers() {
    BExtrasMenu& m = M();
    if (m.table_data) gmem_free(m.table_data);
    if (m.entries) gmem_free(m.entries);
    if (m.percents) gmem_free(m.percents);
    m.table_data = nullptr, m.entries = nullptr, m.percents = nullptr;
    m.count = 0;
}

// Room for the file's entries and the built-in one after them.
void make_arrays(uint32_t count) {
    BExtrasMenu& m = M();
    m.entries = (const BExtrasEntry**)gmem_alloc_aligned(16, (uint64_t)(count + 1) * sizeof(void*));
    m.percents = (float*)gmem_alloc_aligned(16, (uint64_t)(count + 1) * sizeof(float));
    // m.count leaves this entry out, so a loop to i < count covers the file's entries and one to i
    // <= count takes in the built-in one as well.
    m.entries[count] = &engb_extras_data().builtin;
    for (uint32_t i = 0; i <= count; i++) m.percents[i] = 0.0f;
    m.count = count;
}

// Inverts each byte, so a stored 0xBE becomes 0x41, the letter A. The closing zero is left as it
// is and still ends the text afterwards.
void decode(char* text, size_t room) {
    for (size_t j = 0; j < room && text[j]; j++) text[j] = (char)~text[j];
}

// Whether the entry is listed now: by its own byte, its required and excluding flags and the
// number of unlock flags set.
bool listed(const BExtrasEntry* e) {
    if (e->never_listed == 1) return false;
    for (int32_t k = 0; k < e->required; k++)
        if (engb_test_flag(flag_id(e, k)) == 0) return false;
    for (int32_t k = 0; k < e->excluding; k++)
        if (engb_test_flag(flag_id(e, e->required + k)) == 1) return false;
    const int32_t set = engb_flag_count_2000(engb_system_bank->global_flags, (const uint8_t*)engb_game_bank);
    return set >= (int32_t)e->threshold;
}

}  // namespace

// Owns data from the call on and frees it once the texture has been made. The old texture goes
// first in either case, so null data simply empties the handle.
void engb_extras_take_texture(RefHandle* h, const char* name, void* data, uint32_t size, int32_t kind) {
    engb_texture_let_go(h);
    if (!data) return;
    RefHandle made;
    handle_init_null(&made);
    engb_part_file_ops().texture(&made, kind, name, data, size);
    gutil_handle_copy_assign(h, &made);
    handle_release(&made);
    gmem_free(data);
}

// Returns null for a good file or the reason for refusing it. The checks run in an order that
// keeps each read inside the file, and they look at the text while it is still coded, which works
// because decoding leaves the closing zero alone.
const char* engb_part_extras_problem(const void* file, uint32_t size) {
    const auto* f = (const uint8_t*)file;
    if (!f || size < 4) return "it is shorter than its count";
    const uint32_t count = u32(f);
    if (count == 0) return "it holds no entries";
    // Dividing the size avoids the overflow that 4 * count could have: 44 bytes have room for at
    // most 10 offsets.
    if (count > (size - 4) / 4) return "its offsets leave the file";
    const BExtrasEntry& builtin = engb_extras_data().builtin;
    uint32_t countable = builtin.never_listed != 1 ? 1 : 0;
    std::vector<std::pair<uint32_t, uint32_t>> spans;   // each entry's first byte and its end
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t at = u32(f + 4 + 4 * i);
        // at is compared with size before the subtraction, which would otherwise wrap round.
        if (at < 4 + 4 * count || at > size || size - at < kExtrasEntryHead) return "an entry leaves the file";
        const auto* e = (const BExtrasEntry*)(f + at);
        // Two bytes for each id: 3 required and 2 excluding ones need 10 bytes after the head.
        const uint32_t flags = (uint32_t)(e->required + e->excluding) * 2;
        if (flags > size - at - kExtrasEntryHead) return "an entry's flags leave the file";
        if (!has_zero(e->name, sizeof e->name) || !has_zero(e->caption, sizeof e->caption))
            return "an entry's name or caption is not ended";
        if (e->never_listed != 1) countable++;
        spans.push_back({at, at + kExtrasEntryHead + flags});
    }
    // Decoding in place must not change another entry: entries share all their bytes or none.
    std::sort(spans.begin(), spans.end());
    // After sorting, comparing neighbours is enough. Spans 40-120 and 40-120 are one shared entry
    // and pass; 40-120 and 100-180 are refused.
    for (size_t k = 1; k < spans.size(); k++)
        if (spans[k].first != spans[k - 1].first && spans[k].first < spans[k - 1].second) return "two entries overlap";
    // The carousel's list has room for 32 entries and the overall completion for 16 ranges.
    if (countable > (uint32_t)kExtrasRanges) return "it lists more entries than the menu has room for";
    return nullptr;
}

// Takes over the file buffer whether or not the table is accepted: a good one is kept, a refused
// one freed.
void engb_part_extras_load_table(void* file, uint32_t size) {
    free_buffers();
    if (const char* why = engb_part_extras_problem(file, size)) {
        plt_log("engb: the extras table is refused: %s\n", why);
        if (file) gmem_free(file);
        make_arrays(0);
        return;
    }
    BExtrasMenu& m = M();
    m.table_data = (uint8_t*)file;
    const uint32_t count = u32(m.table_data);
    make_arrays(count);
    for (uint32_t i = 0; i < count; i++) {
        auto* e = (BExtrasEntry*)(m.table_data + u32(m.table_data + 4 + 4 * i));
        m.entries[i] = e;
    }
    // Two offsets may name one entry: decode each entry once.
    std::unordered_set<const BExtrasEntry*> decoded;
    for (uint32_t i = 0; i < count; i++) {
        // A second inversion would turn the text back into its coded form.
        if (!decoded.insert(m.entries[i]).second) continue;
        auto* e = (BExtrasEntry*)m.entries[i];
        decode(e->name, sizeof e->name);
        decode(e->caption, sizeof e->caption);
    }
}

void engb_part_extras_load_image(int32_t i, const char* name, void* data, uint32_t size) {
    if (i < 0 || i >= kExtrasImages) {
        // The buffer belongs to this function even when the index is out of range.
        if (data) gmem_free(data);
        return;
    }
    engb_extras_take_texture(&M().images[i], name, data, size);
}

void engb_part_extras_load_sheet(const char* name, void* data, uint32_t size) {
    engb_extras_take_texture(&M().sheet, name, data, size);
}

void engb_part_extras_release() {
    BExtrasMenu& m = M();
    engb_texture_let_go(&m.sheet);
    for (RefHandle& h : m.images) engb_texture_let_go(&h);
    gutil_handle_assign_raw(&m.panel[0], nullptr);
    gutil_handle_assign_raw(&m.panel[1], nullptr);
    free_buffers();
    // Must come after the releases above, since it wipes the handles and pointers they need. The
    // selection lies in the game bank, outside this struct, and is reset separately.
    memset(&m, 0, sizeof m);
    engb_extras_selection() = 0;
}

// Appends at *n, so the caller starts it at 0 and gives the list room for kExtrasListRoom indexes.
void engb_part_extras_build_list(int32_t* list, int32_t* n) {
    const BExtrasMenu& m = M();
    for (uint32_t i = 0; m.entries && i < m.count && *n < kExtrasListRoom; i++)
        if (listed(m.entries[i])) list[(*n)++] = (int32_t)i;
    // The built-in entry goes last and skips the test in listed; the gallery scan alone decides
    // it.
    if (m.extra_offered && m.entries && *n < kExtrasListRoom) list[(*n)++] = (int32_t)m.count;
}

// Keeps a small start visible and a near finish unfinished: 0.4 gives 1 and 99.9 gives 99. NaN and
// values too large for an int are caught first because casting them is undefined.
int32_t engb_percent_int(float p) {
    if (p > 0.0f && p < 1.0f) return 1;
    if (std::isnan(p)) return 0;
    if (p >= 2147483647.0f) return INT32_MAX;
    if (p <= -2147483648.0f) return INT32_MIN;
    return (int32_t)p;
}

int32_t engb_part_extras_entry_percent(int32_t i) {
    const BExtrasMenu& m = M();
    if (!m.entries || i < 0 || (uint32_t)i > m.count) return 0;
    const BExtrasEntry* e = m.entries[i];
    return engb_percent_int(engb_pair_flag_percent((int32_t)e->first_item, (int32_t)e->last_item));
}

// The first entry with the group wins. A result of 0 can mean no progress or no such group.
int32_t engb_part_group_percent(int32_t group) {
    const BExtrasMenu& m = M();
    for (uint32_t i = 0; m.entries && i <= m.count; i++)
        if (m.entries[i]->group == group) return engb_part_extras_entry_percent((int32_t)i);
    return 0;
}

namespace {

// Searches the file's entries only, not the built-in one. When nothing matches it writes two zero
// bytes, so dst needs at least that much room.
void copy_by_group(int32_t group, char* dst, bool caption) {
    const BExtrasMenu& m = M();
    for (uint32_t i = 0; m.entries && i < m.count; i++) {
        const BExtrasEntry* e = m.entries[i];
        if (e->group != group) continue;
        const char* text = caption ? e->caption : e->name;
        const size_t room = caption ? sizeof e->caption : sizeof e->name;
        const size_t len = strnlen(text, room);
        memcpy(dst, text, len);
        dst[len] = 0;
        return;
    }
    dst[0] = dst[1] = 0;
}

}  // namespace

void engb_part_extras_entry_name(int32_t group, char* dst) { copy_by_group(group, dst, false); }
void engb_part_extras_entry_caption(int32_t group, char* dst) { copy_by_group(group, dst, true); }

// Ids 2000 to 2199 are bits 0 to 199 of the bank, so id 2005 is bit 5. The second argument is not
// used.
int32_t engb_flag_count_2000(const uint8_t* bank_b, const uint8_t*) {
    int32_t n = 0;
    for (int32_t id = 2000; id < 2200; id++) n += engb_bit_test(bank_b, id - 2000);
    return n;
}

// Measures entries whether or not they are listed at the moment; only those marked never listed
// are left out. The ranges are stored as first and last item in turn, two numbers for each entry.
int32_t engb_part_pack_flags(const uint8_t* bank_b) {
    const BExtrasMenu& m = M();
    int32_t ranges[2 * kExtrasRanges], n = 0;
    for (uint32_t i = 0; m.entries && i <= m.count && n < kExtrasRanges; i++) {
        const BExtrasEntry* e = m.entries[i];
        if (e->never_listed == 1) continue;
        ranges[2 * n] = (int32_t)e->first_item;
        ranges[2 * n + 1] = (int32_t)e->last_item;
        n++;
    }
    if (n == 0) return 0;
    return engb_percent_int(engb_pair_flag_percent_ranges(bank_b, ranges, n));
}

// The launched entry's group shares its bank A byte with the game scene's chart request.
uint8_t& engb_extras_launched_group() { return engb_game_movie_count(); }
int8_t& engb_extras_selection() { return ((int8_t*)engb_game_bank)[3223]; }
