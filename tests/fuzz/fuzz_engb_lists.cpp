// Engine B's list files: the first byte picks the reader (0 the extras entry table), the rest is
// the file. A table is taken only when its check accepts it, and then used: the entries listed
// under a few flag sets, their completion figures, the overall completion and the look-ups by
// group. The files are exact-size C heap copies, which the game heaps' free ignores, so that any
// read past them is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/engine_b/banks.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/extras.h"
#include "tests/fuzz/fuzz_game.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

bool setup() {
    fuzz_game::setup();
    fuzz_game::game_heaps(1 << 20);
    return true;
}

void use_extras(const uint8_t* file, size_t n) {
    const bool good = engb_part_extras_problem(file, (uint32_t)n) == nullptr;
    engb_part_extras_load_table((void*)file, (uint32_t)n);
    const BExtrasMenu& m = engb_extras_menu;
    FUZZ_CHECK((m.table_data == file) == good);
    FUZZ_CHECK(m.entries != nullptr);
    static const int32_t kFlags[][3] = {{0, 0, 0}, {2000, 2001, 2410}, {2400, 2401, 2300}};
    for (const auto& flags : kFlags) {
        memset(engb_system_bank, 0, sizeof *engb_system_bank);
        for (int32_t f : flags)
            if (f) engb_set_flag(f, 1);
        for (uint8_t offered = 0; offered < 2; offered++) {
            engb_extras_menu.extra_offered = offered;
            int32_t list[kExtrasListRoom], count = 0;
            engb_part_extras_build_list(list, &count);
            FUZZ_CHECK(count >= 0 && count <= kExtrasListRoom);
            for (int32_t i = 0; i < count; i++) FUZZ_CHECK(list[i] >= 0 && (uint32_t)list[i] <= m.count);
        }
    }
    for (uint32_t i = 0; i <= m.count; i++) {
        const int32_t p = engb_part_extras_entry_percent((int32_t)i);
        FUZZ_CHECK(p >= 0 && p <= 100);
    }
    const int32_t overall = engb_part_pack_flags(engb_system_bank->pair_bits);
    FUZZ_CHECK(overall >= 0 && overall <= 100);
    char text[40];
    for (int32_t group = 0; group < 256; group += 3) {
        (void)engb_part_group_percent(group);
        engb_part_extras_entry_name(group, text);
        FUZZ_CHECK(strlen(text) < 32);
        engb_part_extras_entry_caption(group, text);
        FUZZ_CHECK(strlen(text) < 16);
    }
    engb_part_extras_release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = setup();
    (void)ready;
    if (size < 1 || size > (1u << 20)) return 0;
    const size_t n = size - 1;
    uint8_t* file = fuzz_copy(data + 1, n);
    switch (data[0] % 2) {
    case 0: use_extras(file, n); break;
    default: break;
    }
    free(file);
    return 0;
}
