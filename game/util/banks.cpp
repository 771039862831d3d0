/*
 * Stores story flags, pair flags, variables and names as bits and arrays in the banks that
 * app_banks points to, and works out completion percentages from the pair bits. Flag and variable
 * ids are routed by range to the system bank or the game bank. Pair flags first become a bit
 * number: the entry's position in the sorted pair table, or a place in the block of groups behind
 * it. The bit number therefore depends on the installed table, which has to be in place before
 * pair flags are read or written. The flag, variable and name accessors tolerate a missing bank,
 * while the completion, mark count and reset functions need theirs installed.
 */
#include "game/util/banks.h"

#include <cstring>

#include "game/foundation/heaps.h"
#include "platform_modules/plt.h"

AppBanks app_banks;

namespace {

// Exclusive bound: app_pair_group_offset sums the groups below its argument, so 219 takes in group
// 218.
constexpr uint32_t kPairBlockLast = 219;   // groups 201..218 form the counted block

bool bank_flag(int32_t id) { return id >= 2000 && id <= 2999; }
bool high_flag(int32_t id) { return id >= 4300; }

// Ids past the bank regions are refused: reads give 0 and writes change nothing.
bool in_bits(int32_t i, int bits) { return i < bits; }

uint32_t pair_count() {
    const PairFlagTable* t = app_banks.pair_table;
    // With no table the count is 0, so the group block then starts at bit 0.
    return t ? t->count : 0;
}

// These ids also pass game_var, which matters in app_set_var: one write can reach both banks.
bool vars_of_system(int32_t id) { return id >= 11 && id <= 26; }
bool game_var(int32_t id) { return id >= 0 && id < kGameVars; }
bool name_slot(int32_t slot) { return slot >= 0 && slot < kNameSlots; }

// Counts the set bits of the block of groups 201..218 that follows the table's entries.
void count_block(const uint8_t* bits, int32_t* count, int32_t* total) {
    int32_t n = (int32_t)pair_count();
    // With 1000 table entries and 90 items across the groups, bits 1000 to 1089 are counted. The
    // loop also stops at kPairBits, so a large table cuts the block short.
    int32_t end = n + (int32_t)app_pair_group_offset(kPairBlockLast);
    for (int32_t b = n; b < end && b < kPairBits; b++) {
        ++*total;
        *count += app_bit_test(bits, b);
    }
}

// Gives 0 rather than dividing by zero when nothing was counted; 3 of 8 gives 300 / 8 = 37.5.
float percent(int32_t count, int32_t total) { return total > 0 ? (float)(count * 100) / (float)total : 0.0f; }

}  // namespace

int app_bit_test(const uint8_t* bytes, int32_t i) {
    // A zero or negative index reads bit 0, and app_bit_write maps it the same way. Bits are
    // numbered from the low end of each byte: index 13 is byte 1, bit 5.
    if (i <= 0) return bytes[0] & 1;
    return (bytes[i / 8] >> (i % 8)) & 1;
}

void app_bit_write(uint8_t* bytes, int32_t i, int32_t value) {
    int byte = i > 0 ? i / 8 : 0, bit = i > 0 ? i % 8 : 0;
    bytes[byte] = (uint8_t)(bytes[byte] & ~(1u << bit));
    if (value) bytes[byte] = (uint8_t)(bytes[byte] | (1u << bit));
}

// Ids 2000 to 2999 and ids from 4300 up live in the system bank, the rest in the game bank. The
// upper region has 1024 bits, so 5323 is its last usable id. A null bank reads as 0. The routing
// must match app_flag_write_in, or a flag would be written in one place and read from another.
int app_flag_test_in(const SystemFlagBank* sys, const GameFlagBank* game, int32_t id) {
    if (bank_flag(id)) return sys ? app_bit_test(sys->flags_2000, id - 2000) : 0;
    if (high_flag(id)) return sys && in_bits(id - 4300, kFlagBits4300) ? app_bit_test(sys->flags_4300, id - 4300) : 0;
    return game ? app_bit_test(game->flags, id) : 0;
}

void app_flag_write_in(SystemFlagBank* sys, GameFlagBank* game, int32_t id, int32_t value) {
    int32_t v = value != 0;
    if (bank_flag(id)) {
        if (sys) app_bit_write(sys->flags_2000, id - 2000, v);
    } else if (high_flag(id)) {
        if (sys && in_bits(id - 4300, kFlagBits4300)) app_bit_write(sys->flags_4300, id - 4300, v);
    } else if (game) {
        app_bit_write(game->flags, id, v);
    }
}

int app_test_flag(int32_t id) { return app_flag_test_in(app_banks.system, app_banks.game, id); }
void app_set_flag(int32_t id, int32_t value) { app_flag_write_in(app_banks.system, app_banks.game, id, value); }
void app_clear_flag(int32_t id) { app_set_flag(id, 0); }
void app_raise_flag(int32_t id) { app_set_flag(id, 1); }

// Without the group sizes (nothing installed them) the groups take no room.
uint32_t app_pair_group_offset(int32_t group) {
    // Sums the sizes of the groups before this one, so group 201 gives 0 and 203 gives the sizes
    // of 201 and 202. Groups above 299 add nothing.
    uint32_t sum = 0;
    if (!app_banks.pair_group_sizes) return 0;
    for (int32_t g = 201; g < group && g <= 299; g++) sum += app_banks.pair_group_sizes[g - 201];
    return sum;
}

// Turns a group and item into a bit number, or -1 when the pair is not in the table or falls past
// the bit range. Groups 200 to 299 are computed, not searched: with 1000 table entries and sizes 5
// and 7 for groups 201 and 202, group 203 item 2 is 1000 + 12 + 2 = 1014.
int32_t app_pair_flag_index(int32_t group, uint8_t item) {
    const PairFlagTable* t = app_banks.pair_table;
    int32_t n = (int32_t)pair_count();
    int32_t index = -1;
    if ((uint32_t)group - 200u <= 99u) {
        index = n + (int32_t)app_pair_group_offset(group) + item;
    } else if (t) {
        int32_t lo = 0, hi = n - 1;
        while (lo <= hi) {
            int32_t mid = (lo + hi) / 2;
            const PairFlagEntry& e = t->entries[mid];
            if (e.group == group && e.item == item) {
                index = mid;
                break;
            }
            // Groups compare as unsigned, the same order app_pair_table_check demands; a different
            // order here would make the search miss entries.
            if ((uint32_t)e.group < (uint32_t)group)
                lo = mid + 1;
            else if ((uint32_t)e.group > (uint32_t)group)
                hi = mid - 1;
            else if (e.item < item)
                lo = mid + 1;
            else
                hi = mid - 1;
        }
    }
    return index >= 0 && index < kPairBits ? index : -1;
}

int app_pair_flag_test_in(const SystemFlagBank* bank, int32_t group, uint8_t item) {
    int32_t i = app_pair_flag_index(group, item);
    return bank && i >= 0 ? app_bit_test(bank->pair_bits, i) : 0;
}

void app_pair_flag_write_in(SystemFlagBank* bank, int32_t group, uint8_t item, int32_t value) {
    int32_t i = app_pair_flag_index(group, item);
    if (bank && i >= 0) app_bit_write(bank->pair_bits, i, value != 0);
}

int app_test_pair_flag(int32_t group, uint8_t item) { return app_pair_flag_test_in(app_banks.system, group, item); }
void app_set_pair_flag(int32_t group, uint8_t item, int32_t value) {
    app_pair_flag_write_in(app_banks.system, group, item, value);
}

// Until the boot or a save installs the banks, variables read 0 and names are empty.
int32_t app_get_var(int32_t id) {
    if (vars_of_system(id)) return app_banks.system ? app_banks.system->vars[id - 11] : 0;
    return game_var(id) && app_banks.game ? app_banks.game->vars[id] : 0;
}

void app_set_var(int32_t id, int32_t value) {
    // The system copy keeps only the low byte as a signed value, so 200 reads back as -56. Ids 11
    // to 26 also store the full value in the game bank below, but app_get_var reads the system
    // copy.
    if (vars_of_system(id) && app_banks.system) app_banks.system->vars[id - 11] = (int8_t)(uint8_t)value;
    if (game_var(id) && app_banks.game) app_banks.game->vars[id] = value;
}

void app_get_name(int32_t slot, char* buffer) {
    // Copies all 32 bytes and adds no terminator, so a name that fills its slot arrives
    // unterminated. With a bad slot or no game bank the buffer is left as it was.
    if (name_slot(slot) && app_banks.game) memcpy(buffer, app_banks.game->names[slot], kNameBytes);
}

void app_set_name(int32_t slot, const char* buffer) {
    if (name_slot(slot) && app_banks.game) memcpy(app_banks.game->names[slot], buffer, kNameBytes);
}

// Compares like strncmp, with 0 for equal; a bad slot or missing bank gives 1, the same as a
// difference.
int app_name_op(int32_t slot, const char* text) {
    if (!name_slot(slot) || !app_banks.game) return 1;
    // A name that fills its slot ends at the slot's end.
    const char* name = app_banks.game->names[slot];
    int r = strncmp(text, name, kNameBytes);
    // The 32 compared bytes match and the slot has no terminator, so the text is equal only if it
    // ends here too; a longer text gives its next byte, which is nonzero.
    if (r == 0 && strnlen(name, kNameBytes) == (size_t)kNameBytes) r = (unsigned char)text[kNameBytes];
    return r;
}

float app_completion_percent(uint32_t lo, uint32_t hi) {
    int32_t count = 0, total = 0;
    const uint8_t* bits = app_banks.system->pair_bits;
    // Only this exact range selects the group block; other ranges look at table entries alone,
    // bounds included.
    if (lo == 201 && hi == 299) {
        count_block(bits, &count, &total);
    } else {
        const PairFlagTable* t = app_banks.pair_table;
        for (uint32_t i = 0; i < pair_count() && i < (uint32_t)kPairBits; i++) {
            const PairFlagEntry& e = t->entries[i];
            if (lo > (uint32_t)e.group || (uint32_t)e.group > hi || e.counted != 1) continue;
            total++;
            count += app_bit_test(bits, (int32_t)i);
        }
    }
    return percent(count, total);
}

// Takes n inclusive low and high pairs laid flat in ranges. Bits come from the given bank, but
// their meaning comes from the installed table.
float app_completion_percent_ranges(const SystemFlagBank* bank, const int32_t* ranges, int32_t n) {
    int32_t count = 0, total = 0;
    const PairFlagTable* t = app_banks.pair_table;
    for (uint32_t i = 0; i < pair_count() && i < (uint32_t)kPairBits; i++) {
        const PairFlagEntry& e = t->entries[i];
        for (int32_t r = 0; r < n; r++) {
            if ((uint32_t)ranges[2 * r] > (uint32_t)e.group || (uint32_t)e.group > (uint32_t)ranges[2 * r + 1]) continue;
            if (e.counted == 1) {
                total++;
                count += app_bit_test(bank->pair_bits, (int32_t)i);
            }
            // Leaves after the first matching range, so an entry covered by two overlapping ranges
            // counts once.
            break;
        }
    }
    // The group block is added whatever the ranges are, even when n is 0.
    count_block(bank->pair_bits, &count, &total);
    return percent(count, total);
}

int32_t app_count_marked() {
    int32_t n = 0;
    for (int i = 101; i <= 199; i++) n += app_banks.data->bytes[i] & 1;
    return n;
}

void app_free_pair_table() {
    if (app_banks.pair_table) gmem_free(app_banks.pair_table);
    // Clearing the pointer makes a second call harmless and sends later look-ups down the no-table
    // path.
    app_banks.pair_table = nullptr;
}

void app_set_pair_table(PairFlagTable* table) {
    // The old table is freed before the new pointer is stored, so the argument must not be the
    // table already installed.
    app_free_pair_table();
    app_banks.pair_table = table;
}

bool app_pair_table_check(const void* block, uint32_t size) {
    const char* why = nullptr;
    uint32_t n = 0;
    if (!block || size < 4) {
        why = "is shorter than its count";
    } else {
        memcpy(&n, block, 4);
        if (n > (uint32_t)kPairBits) why = "has a count above 16384";
        else if (4 + 8 * (uint64_t)n > size) why = "holds fewer entries than its count";
    }
    // The look-up halves the table by unsigned group, then item.
    const auto* e = why ? nullptr : (const PairFlagEntry*)((const uint8_t*)block + 4);
    for (uint32_t i = 1; !why && i < n; i++) {
        const uint32_t a = (uint32_t)e[i - 1].group, b = (uint32_t)e[i].group;
        // Equal neighbours are refused as well, so a pair has one position and thus one bit.
        if (a > b || (a == b && e[i - 1].item >= e[i].item)) why = "is not sorted by group and item";
    }
    if (why) plt_log("p0: the bank table %s (%u bytes); it is refused", why, size);
    return !why;
}

// Takes ownership of the block whether it is accepted or refused, so the caller must not free or
// use it afterwards.
void app_pair_table_install(void* block, uint32_t size) {
    if (!app_pair_table_check(block, size)) {
        if (block) gmem_free(block);
        return;
    }
    app_set_pair_table((PairFlagTable*)block);
}

void app_reset_system_bank() {
    memset(app_banks.system, 0, sizeof(SystemFlagBank));
    // Drops the table along with the bits; a table must be installed again before table pairs
    // resolve.
    app_free_pair_table();
}

void app_reset_game_bank_word() {
    GameFlagBank* g = app_banks.game;
    g->word = 0;
    // Replaces the low seven bits with 32 and keeps the rest: 0x1ff becomes 0x1a0.
    g->vars[34] = (int32_t)(((uint32_t)g->vars[34] & ~0x7fu) | 32u);
}
