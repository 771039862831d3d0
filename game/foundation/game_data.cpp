/*
 * Publishes one record pointer: the release store pairs with the acquire load, so readers see the
 * record's contents filled in.
 */
#include "game/foundation/game_data.h"

#include "platform_modules/plt.h"

namespace {
const GameData* g_data;
}

const GameData& game_data() {
    const GameData* d = __atomic_load_n(&g_data, __ATOMIC_ACQUIRE);
    if (!d) plt_fatal("game: the game module's data record is not installed");
    return *d;
}

void game_data_install(const GameData* d) { __atomic_store_n(&g_data, d, __ATOMIC_RELEASE); }
