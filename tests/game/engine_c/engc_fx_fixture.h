// A small effect file for Engine C's effect slots, built by the fixture writer and registered under
// resource id 0, where the slots bind their effects: group 7 (clip 1 pauses at frame 20, clip 2
// loops) and group 1130 (the partner pair 20 and 21), by the embedded game data's name pattern.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "game/effects/fx.h"
#include "tools/fixture_data/effect_build.h"

namespace engc_fx_test {

inline const char* const kEffects = R"(
effect fxnone
effect fx0007
clip 1
key 0 0
key 20 8
clip 2
key 0 1
key 30 2
effect fx1130
clip 20
key 0 0
key 10 8
clip 21
key 0 0
key 10 8
)";

// Registered for the object's life; the manager's default slot count stays as it was.
struct Effects {
    EffectManager* m;
    effect_build::Built built = effect_build::build(kEffects, {});
    explicit Effects(EffectManager* manager) : m(manager) {
        char why[192];
        EXPECT_TRUE(fx_file_check((const uint8_t*)built.bytes.data(), built.bytes.size(), why, sizeof why)) << why;
        FxResource* r = (FxResource*)plt_operator_new(sizeof(FxResource));
        memset(r, 0, sizeof *r);
        plt_mutex_init(&r->instances_lock, true, 0);
        r->data = (uint8_t*)built.bytes.data();
        r->data_size = (uint32_t)built.bytes.size();
        fx_resource_build(r);
        fx_map_find_or_insert(&m->resources, 0, r)->value = r;
    }
    ~Effects() { fx_resource_unload(m, 0); }
    const FxEffectDef* def(const char* name) const {
        return (const FxEffectDef*)fx_asset_lookup(m, 0, built.objects.at(name));
    }
};

}  // namespace engc_fx_test
