// Program 0's bank table given an arbitrary file: a table that its check takes is installed and
// used the way the scripts and screens use it (pair flags looked up, set and tested across group
// kinds, the completion figures counted); a refused one leaves no table.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/util/banks.h"
#include "tests/fuzz/fuzz_game.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

SystemFlagBank g_system;
GameFlagBank g_game;
GameDataBank g_data;
uint32_t g_group_sizes[99];

bool setup() {
    fuzz_game::setup();
    fuzz_game::game_heaps(1 << 20);
    for (uint32_t& s : g_group_sizes) s = 3;
    app_banks = {&g_system, &g_game, &g_data, nullptr, g_group_sizes};
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = setup();
    (void)ready;
    if (size > (1u << 20)) return 0;
    uint8_t* file = fuzz_copy(data, size);
    const bool good = app_pair_table_check(file, (uint32_t)size);
    app_pair_table_install(file, (uint32_t)size);
    FUZZ_CHECK((app_banks.pair_table == (PairFlagTable*)file) == good);
    for (int32_t group : {-1, 0, 1, 5, 199, 200, 201, 250, 299, 300, 8999, 1 << 30, (int32_t)0x80000000})
        for (int item = 0; item < 256; item += 51) {
            const int32_t bit = app_pair_flag_index(group, (uint8_t)item);
            FUZZ_CHECK(bit >= -1 && bit < kPairBits);
            app_set_pair_flag(group, (uint8_t)item, 1);
            FUZZ_CHECK(app_test_pair_flag(group, (uint8_t)item) == (bit >= 0));
        }
    if (good && app_banks.pair_table->count) {
        const PairFlagEntry& last = app_banks.pair_table->entries[app_banks.pair_table->count - 1];
        if ((uint32_t)last.group - 200u > 99u) FUZZ_CHECK(app_pair_flag_index(last.group, last.item) >= 0);
    }
    for (auto [lo, hi] : {std::pair{0u, 100u}, std::pair{201u, 299u}, std::pair{0u, 0xffffffffu}}) {
        const float p = app_completion_percent(lo, hi);
        FUZZ_CHECK(p >= 0.0f && p <= 100.0f);
    }
    const int32_t ranges[] = {0, 50, 100, 9000};
    const float p = app_completion_percent_ranges(&g_system, ranges, 2);
    FUZZ_CHECK(p >= 0.0f && p <= 100.0f);
    app_reset_system_bank();
    FUZZ_CHECK(app_banks.pair_table == nullptr);
    free(file);
    return 0;
}
