// The main game's flag and variable banks: story flags by id, pair flags (a group and an item
// mapped to a bit through a table from the game files), variables, names, and completion counts.
// Used on the main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// Progress shared by every playthrough.
struct SystemFlagBank {
    uint8_t pair_bits[2048];
    uint8_t flags_2000[128];   // flag ids 2000..2999
    int8_t vars[16];           // variables 11..26
    uint8_t flags_4300[128];   // flag ids 4300 and up
    int32_t merged_max;
    uint8_t unused[44];
};
static_assert(offsetof(SystemFlagBank, flags_2000) == 2048 && offsetof(SystemFlagBank, vars) == 2176);
static_assert(offsetof(SystemFlagBank, flags_4300) == 2192 && offsetof(SystemFlagBank, merged_max) == 2320);
static_assert(sizeof(SystemFlagBank) == 2368);

// The state of the current playthrough.
struct GameFlagBank {
    uint16_t word;
    uint8_t flags[2048];   // every other flag id
    char names[32][32];
    uint8_t unused[2];
    int32_t vars[46];
};
static_assert(offsetof(GameFlagBank, flags) == 2 && offsetof(GameFlagBank, names) == 2050);
static_assert(offsetof(GameFlagBank, vars) == 3076 && sizeof(GameFlagBank) == 3260);

struct GameDataBank {
    uint8_t bytes[12278];   // bytes 101..199: marks, bit 0 counts
};
static_assert(sizeof(GameDataBank) == 12278);

struct PairFlagEntry {
    int32_t group;
    uint8_t unused[2];
    uint8_t counted;   // 1: counts toward completion
    uint8_t item;
};
static_assert(sizeof(PairFlagEntry) == 8);

// A block from the game heaps: count N at +0, then N entries sorted by group and item.
struct PairFlagTable {
    uint32_t count;
    PairFlagEntry entries[1];
};
static_assert(offsetof(PairFlagTable, entries) == 4);

// The module pointers the save code and the boot registration fill.
struct AppBanks {
    SystemFlagBank* system;
    GameFlagBank* game;
    GameDataBank* data;
    PairFlagTable* pair_table;         // owned once installed
    const uint32_t* pair_group_sizes;  // item counts of groups 201, 202, ...
};
extern AppBanks app_banks;

constexpr int kPairBits = 2048 * 8;
constexpr int kFlagBits4300 = 128 * 8;
constexpr int kNameSlots = 32;
constexpr int kNameBytes = 32;
constexpr int kGameVars = 46;

int app_bit_test(const uint8_t* bytes, int32_t i);
void app_bit_write(uint8_t* bytes, int32_t i, int32_t value);

int app_test_flag(int32_t id);
int app_flag_test_in(const SystemFlagBank* sys, const GameFlagBank* game, int32_t id);
void app_set_flag(int32_t id, int32_t value);
void app_flag_write_in(SystemFlagBank* sys, GameFlagBank* game, int32_t id, int32_t value);
void app_clear_flag(int32_t id);
void app_raise_flag(int32_t id);

int32_t app_pair_flag_index(int32_t group, uint8_t item);
uint32_t app_pair_group_offset(int32_t group);
int app_test_pair_flag(int32_t group, uint8_t item);
int app_pair_flag_test_in(const SystemFlagBank* bank, int32_t group, uint8_t item);
void app_set_pair_flag(int32_t group, uint8_t item, int32_t value);
void app_pair_flag_write_in(SystemFlagBank* bank, int32_t group, uint8_t item, int32_t value);

int32_t app_get_var(int32_t id);
void app_set_var(int32_t id, int32_t value);
void app_get_name(int32_t slot, char* buffer);
void app_set_name(int32_t slot, const char* buffer);
int app_name_op(int32_t slot, const char* text);

float app_completion_percent(uint32_t lo, uint32_t hi);
float app_completion_percent_ranges(const SystemFlagBank* bank, const int32_t* ranges, int32_t n);
int32_t app_count_marked();

void app_set_pair_table(PairFlagTable* table);
// A table file is taken when its count fits the file and its bit range and its entries are sorted;
// a refused one is freed with a log line and the installed table stays.
bool app_pair_table_check(const void* block, uint32_t size);
void app_pair_table_install(void* block, uint32_t size);
void app_free_pair_table();
void app_reset_system_bank();
void app_reset_game_bank_word();
