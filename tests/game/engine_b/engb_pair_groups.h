// Game data for Engine B's tests of the pair flags: the embedded record with counted groups
// 101..116 of 4 items each (the fixture's own record gives its story's scenes their pages and the
// other groups none), installed while the object lives.
#pragma once

#include "game/engine_b/p1_data.h"
#include "game/foundation/game_data.h"
#include "tests/game/app/app_env.h"

namespace engb_test {

struct FourItemGroups {
    const int32_t counts[16] = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4};
    P1Data p1 = p1_embedded_data;
    GameData gd = app_test::kData;
    FourItemGroups() {
        p1.pair_group_counts = counts;
        p1.pair_group_count_n = 16;
        gd.p1 = &p1;
        game_data_install(&gd);
    }
    ~FourItemGroups() { game_data_install(&app_test::kData); }
    FourItemGroups(const FourItemGroups&) = delete;
    FourItemGroups& operator=(const FourItemGroups&) = delete;
};

}  // namespace engb_test
