// Engine B's flag, variable and name banks, the pair flags with their completion figures, the
// play-time clock and the stored settings.
#include "game/engine_b/banks.h"

#include <cstring>

#include "game/engine_b/engine_b.h"
#include "game/engine_b/p1_data.h"
#include "game/foundation/heaps.h"
#include "game/util/sound_table.h"
#include "platform_modules/plt.h"

namespace {

// Holds the live game, shared, slot-directory and settings records and gives bounded access to
// them by id. Flag ids are split between the shared record and the game record, and a pair flag
// goes through engb_pair_index, which turns (group, item) into one bit of the shared record. Those
// bit numbers depend on the installed pair table, so the matching table must be in place before
// pair bits are read or written. The plain accessors work on the live records, the _in variants on
// whatever the caller passes.
BGameBank g_game;
BSystemBank g_system;
BSlotDirectory g_directory;
BSettings g_settings;

// The unsigned subtraction turns ids below 2000 into huge values, so one comparison tests both
// ends: 2000 and 3999 pass, 1999 and 4000 do not.
bool global_flag(int32_t id) { return (uint32_t)(id - 2000) <= 1999u; }
bool system_counter(int32_t id) { return id >= 11 && id <= 26; }
bool var_id(int32_t id) { return id >= 0 && id < kEngbVars; }
bool name_slot(int32_t s) { return s >= 0 && s < kEngbNameSlots; }

int32_t pair_count() { return engb_pair_table ? engb_pair_table->count : 0; }

// Bits N .. N + (items of the counted groups 101..116) - 1, kept inside the pair area.
int32_t counted_block_end() {
    const int64_t end = (int64_t)pair_count() + engb_pair_group_base(117);
    return end < kEngbPairBits ? (int32_t)end : kEngbPairBits;
}

// Integer division drops the fraction before the conversion, so 2 of 3 gives 66.0. An empty total
// gives 0 instead of dividing by zero.
float percent(int32_t set, int32_t total) { return total >= 1 ? (float)(set * 100 / total) : 0.0f; }

bool pair_before(const BPairEntry& a, const BPairEntry& b) {
    return a.group < b.group || (a.group == b.group && a.item < b.item);
}

}  // namespace

BGameBank* engb_game_bank = &g_game;
BSystemBank* engb_system_bank = &g_system;
BSlotDirectory* engb_slot_directory = &g_directory;
BSettings* engb_settings = &g_settings;
BPairTable* engb_pair_table;
int32_t engb_playtime_running;

// Bits count from the lowest of each byte, so i = 13 is bit 5 of byte 1. A negative index reads
// bit 0; the upper bound is the caller's to check.
int32_t engb_bit_test(const uint8_t* bytes, int32_t i) {
    if (i <= 0) return bytes[0] & 1;
    return (bytes[i / 8] >> (i % 8)) & 1;
}

void engb_bit_write(uint8_t* bytes, int32_t i, int32_t value) {
    const int32_t byte = i > 0 ? i / 8 : 0, bit = i > 0 ? i % 8 : 0;
    bytes[byte] = (uint8_t)(bytes[byte] & ~(1u << bit));
    if (value) bytes[byte] = (uint8_t)(bytes[byte] | (1u << bit));
}

int32_t engb_test_flag_in(const BSystemBank* sys, const BGameBank* game, int32_t id) {
    // The shared range must be tested first, because ids 2000..3999 also lie below
    // kEngbLocalFlagBits and would otherwise land in the game record. A null record reads as
    // clear.
    if (global_flag(id)) return sys ? engb_bit_test(sys->global_flags, id - 2000) : 0;
    // Ids past the local area read as clear.
    return game && id < kEngbLocalFlagBits ? engb_bit_test(game->flags, id) : 0;
}

void engb_set_flag_in(BSystemBank* sys, BGameBank* game, int32_t id, int32_t value) {
    if (global_flag(id)) {
        if (sys) engb_bit_write(sys->global_flags, id - 2000, value);
    } else if (game && id < kEngbLocalFlagBits) {
        engb_bit_write(game->flags, id, value);
    }
}

int32_t engb_test_flag(int32_t id) { return engb_test_flag_in(engb_system_bank, engb_game_bank, id); }
void engb_set_flag(int32_t id, int32_t value) { engb_set_flag_in(engb_system_bank, engb_game_bank, id, value); }
void engb_raise_flag(int32_t id) { engb_set_flag(id, 1); }
void engb_clear_flag(int32_t id) { engb_set_flag(id, 0); }

int32_t engb_get_var(int32_t id) {
    if (system_counter(id)) return engb_system_bank->counters[id - 11];
    return var_id(id) ? engb_game_bank->vars[id] : 0;
}

void engb_set_var(int32_t id, int32_t value) {
    // Ids 11..26 go on to vars as well, but engb_get_var reads the counter, which keeps 8 signed
    // bits: 200 comes back as -56.
    if (system_counter(id)) engb_system_bank->counters[id - 11] = (int8_t)value;
    if (var_id(id)) engb_game_bank->vars[id] = value;
}

void engb_get_name(int32_t slot, char* buffer) {
    if (!name_slot(slot)) return;
    // Copies the whole slot, so the buffer needs 32 bytes, and a name that fills the slot arrives
    // without a terminator.
    for (int i = 0; i < kEngbNameBytes; i++) buffer[i] = engb_game_bank->names[slot][i];
}

// Up to the name's terminator, at most the slot; the rest of the slot is cleared.
void engb_set_name(int32_t slot, const char* buffer) {
    if (!name_slot(slot)) return;
    char* to = engb_game_bank->names[slot];
    const size_t n = strnlen(buffer, kEngbNameBytes);
    memcpy(to, buffer, n);
    memset(to + n, 0, kEngbNameBytes - n);
}

int32_t engb_name_op(int32_t slot, const char* text) {
    // A slot out of range compares like an empty name: equal to empty text, before any other.
    if (!name_slot(slot)) return text[0] ? -1 : 0;
    return strncmp(engb_game_bank->names[slot], text, kEngbNameBytes);
}

// Sums the sizes of the groups before this one, counts[0] being group 101: with sizes 10 and 20,
// group 103 starts at 30. The cap makes engb_pair_index refuse whatever starts past the pair area.
int32_t engb_pair_group_base(int32_t group) {
    const P1Data& d = p1_data();
    int64_t sum = 0;
    for (int32_t k = 0; k <= group - 102 && k < d.pair_group_count_n; k++) sum += d.pair_group_counts[k];
    return sum < kEngbPairBits ? (int32_t)sum : kEngbPairBits;
}

// Table entries take bits 0..n-1 by their position, and groups 100..199 follow after them. With n
// = 500 and a group base of 30, item 4 is bit 534, so a table of another length moves these bits
// too. Returns -1 when the pair has no bit.
int32_t engb_pair_index(int32_t group, uint8_t item) {
    const int32_t n = pair_count();
    if (group >= 100 && group <= 199) {
        const int64_t bit = (int64_t)n + engb_pair_group_base(group) + item;
        return bit < kEngbPairBits ? (int32_t)bit : -1;
    }
    int32_t lo = 0, hi = n - 1;
    const BPairEntry* e = engb_pair_table ? engb_pair_table->entries : nullptr;
    // Needs the order that engb_pair_table_check enforces. Without a table hi starts at -1, so the
    // null entries are not touched.
    while (lo <= hi) {
        const int32_t mid = (lo + hi) / 2;
        if (e[mid].group == (uint32_t)group && e[mid].item == item) return mid;
        if (e[mid].group < (uint32_t)group) lo = mid + 1;
        else if (e[mid].group > (uint32_t)group) hi = mid - 1;
        else if (e[mid].item < item) lo = mid + 1;
        else hi = mid - 1;
    }
    return -1;
}

int32_t engb_test_pair_flag_in(const uint8_t* bits, int32_t group, uint8_t item) {
    const int32_t i = engb_pair_index(group, item);
    return i < 0 ? 0 : engb_bit_test(bits, i);
}

void engb_set_pair_flag_in(uint8_t* bits, int32_t group, uint8_t item, int32_t value) {
    const int32_t i = engb_pair_index(group, item);
    if (i >= 0) engb_bit_write(bits, i, value);
}

int32_t engb_test_pair_flag(int32_t group, uint8_t item) {
    return engb_test_pair_flag_in(engb_system_bank->pair_bits, group, item);
}
void engb_set_pair_flag(int32_t group, uint8_t item, int32_t value) {
    engb_set_pair_flag_in(engb_system_bank->pair_bits, group, item, value);
}

float engb_pair_flag_percent(int32_t low, int32_t high) {
    const uint8_t* bits = engb_system_bank->pair_bits;
    int32_t set = 0, total = 0;
    // Exactly 101..199 measures the counted block behind the table; any other range looks at table
    // entries alone.
    if (low == 101 && high == 199) {
        for (int32_t b = pair_count(); b < counted_block_end(); b++) total++, set += engb_bit_test(bits, b);
    } else {
        for (int32_t i = 0; i < pair_count(); i++) {
            const BPairEntry& e = engb_pair_table->entries[i];
            if (e.group < (uint32_t)low || e.group > (uint32_t)high || e.counted != 1) continue;
            total++, set += engb_bit_test(bits, i);
        }
    }
    return percent(set, total);
}

float engb_pair_flag_percent_ranges(const uint8_t* bits, const int32_t* ranges, int32_t count) {
    int32_t set = 0, total = 0;
    for (int32_t i = 0; i < pair_count(); i++) {
        const BPairEntry& e = engb_pair_table->entries[i];
        const int32_t g = (int32_t)e.group;
        for (int32_t r = 0; r < count; r++) {
            if (g < ranges[2 * r] || g > ranges[2 * r + 1]) continue;
            if (e.counted == 1) total++, set += engb_bit_test(bits, i);
            // Stops at the first matching range, so overlapping ranges count an entry once.
            break;
        }
    }
    for (int32_t b = pair_count(); b < counted_block_end(); b++) total++, set += engb_bit_test(bits, b);
    return percent(set, total);
}

void engb_pair_table_release() {
    if (engb_pair_table) gmem_free(engb_pair_table);
    engb_pair_table = nullptr;
}

bool engb_pair_table_check(const void* block, uint32_t size) {
    const char* why = nullptr;
    int32_t n = 0;
    if (!block || size < 4) {
        why = "is shorter than its count";
    } else {
        memcpy(&n, block, 4);
        // The 64-bit size test cannot overflow. Two entries need 4 + 16 = 20 bytes, and bytes
        // beyond that are accepted.
        if (n < 0 || n > kEngbPairBits) why = "has a count outside 0..32768";
        else if (4 + 8 * (uint64_t)n > size) why = "holds fewer entries than its count";
    }
    const auto* e = (const BPairEntry*)((const uint8_t*)block + 4);
    for (int32_t i = 1; !why && i < n; i++)
        if (!pair_before(e[i - 1], e[i])) why = "is not sorted by group and item";
    if (why) plt_log("engb: the pair table %s (%u bytes); it is refused\n", why, size);
    return !why;
}

// Takes ownership of the block, which must come from the game heaps: a refused one is freed here
// and the current table stays.
void engb_pair_table_install(void* block, uint32_t size) {
    if (!engb_pair_table_check(block, size)) {
        if (block) gmem_free(block);
        return;
    }
    engb_pair_table_release();
    engb_pair_table = (BPairTable*)block;
}

void engb_system_bank_reset() {
    memset(engb_system_bank, 0, sizeof *engb_system_bank);
    // Until a new table is installed, pairs outside groups 100..199 read as clear and writes to
    // them are dropped.
    engb_pair_table_release();
}

int32_t engb_count_marked() {
    int32_t n = 0;
    for (int s = 0; s < kEngbSlots; s++) n += engb_slot_directory->used[s] & 1;
    return n;
}

void engb_apply_config() {
    engb_part_apply_setting_pair(engb_settings->setting_a, engb_settings->setting_b);
    gutil_snd_set_bgm_setting(engb_settings->music_volume);
    gutil_snd_set_se_setting(engb_settings->effects_volume);
}

void engb_playtime_tick() {
    BSettings& s = *engb_settings;
    if (!engb_playtime_running || s.play_hours > 9998) return;
    // Expects 60 calls a second. The carries run from frames up to hours, so a single call can
    // turn 0:59:59 into 1:00:00. The clock stops once it reaches 9999 hours.
    if (++s.play_frames >= 60) s.play_seconds++, s.play_frames = 0;
    if (s.play_seconds >= 60) s.play_minutes++, s.play_seconds = 0;
    if (s.play_minutes >= 60) s.play_hours++, s.play_minutes = 0;
}

void engb_set_word_a(int32_t v) { engb_playtime_running = v; }
