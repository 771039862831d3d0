// A manager of the effect system for suites that drive effect instances without the graphics
// start-up: the default pools and the node pool, made once per program on the game heaps and
// published as the effect system's.
#pragma once

#include "game/effects/fx.h"

namespace fx_test {

inline EffectManager* manager() {
    static EffectManager* m = [] {
        EffectManager* made = fx_manager_new(kFxDefaultPool);
        fx_node_pool_init();
        return made;
    }();
    fx_manager = m;
    return m;
}

}  // namespace fx_test
