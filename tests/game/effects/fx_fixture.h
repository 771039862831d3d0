// Effect files from the fixture writer, loaded in place under one bank id, and the frame's scratch
// streams on host memory, for the suites that evaluate and step effect instances.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/effects/fx.h"
#include "game/gfx/gfx_device.h"
#include "game/gfx/gfx_memory.h"
#include "tests/game/effects/fx_manager_env.h"
#include "tools/fixture_data/effect_build.h"

namespace fx_test {

namespace eb = effect_build;

constexpr int32_t kBank = 77;

// The frame's scratch streams on host memory, with the thread's windows emptied.
struct Windows {
    std::vector<uint8_t> cpu, gpu;
    FrameScratchRing ring = {};
    FrameScratchRing* saved;
    explicit Windows(uint32_t bytes = 1u << 20) : cpu(bytes), gpu(bytes) {
        for (int f = 0; f < 3; f++) ring.cpu[f] = (uint64_t)(uintptr_t)cpu.data(), ring.gpu[f] = (uint64_t)(uintptr_t)gpu.data();
        ring.cpu_size = ring.gpu_size = bytes;
        saved = gdev_scratch;
        gdev_scratch = &ring;
        clear();
    }
    ~Windows() {
        gdev_scratch = saved;
        clear();
    }
    static void clear() { memset(gdev_thread_draw_state()->fx_scratch, 0, sizeof gdev_thread_draw_state()->fx_scratch); }
};

// A built effect file, checked, built in place (b must outlive it) and registered in m under bank.
inline FxResource* register_built(EffectManager* m, int32_t bank, eb::Built& b) {
    char why[192];
    EXPECT_TRUE(fx_file_check((const uint8_t*)b.bytes.data(), b.bytes.size(), why, sizeof why)) << why;
    FxResource* r = (FxResource*)plt_operator_new(sizeof(FxResource));
    memset(r, 0, sizeof *r);
    plt_mutex_init(&r->instances_lock, true, 0);
    r->data = (uint8_t*)b.bytes.data();
    r->data_size = (uint32_t)b.bytes.size();
    fx_resource_build(r);
    fx_map_find_or_insert(&m->resources, bank, r)->value = r;
    return r;
}

// An effect file built from the writer's text, checked, built in place and registered under kBank.
struct Loaded {
    eb::Built b;
    EffectManager* m = manager();
    explicit Loaded(const std::string& text, void (*patch)(std::string&, const eb::Built&) = nullptr) {
        const std::string pic(8 * 4 * 4, '\x40');
        b = eb::build(text, {{"pic", pic}});
        if (patch) patch(b.bytes, b);
        register_built(m, kBank, b);
        m->default_slot_count = 32;
    }
    ~Loaded() { fx_resource_unload(m, kBank); }
    const FxObject* object(const char* name) { return fx_asset_lookup(m, kBank, b.objects.at(name)); }
};

// A clip that loops from 40 back to 0, with three nodes whose keys blend over it and a fourth that
// runs a looping emitter (its layer written by loop_layer).
const char* const kLoop = R"(
itemset puff 1
effect spin
clip 1 0 8
key 0 1
key 40 2
node - 1 -1
nkey 0 - 2 1 0 10 11 1
nkey 20 - 2 3 5 30 31 1
node - -1 2
nkey 0 - 5 0 0 4 4 1
nkey 15 - 1 8 8 2 2 1
node - -1 3
nkey 5 - 9 2 2 6 6 1
node - -1 -1
nkey 0 puff 0 0 0 1 1 0 0 -1 1
)";

// The emitter of item set record r plays 2 s; its layer spawns rate particles a second at its
// point for 0.5 s each, white, with no speed or spreads, so that no random draw changes a
// particle's values.
inline void point_layer(std::string& bytes, const eb::Built& b, size_t r, float rate) {
    auto f32 = [&](size_t at, float v) { eb::put_f32(bytes, at, v); };
    const size_t record = b.records[r];
    f32(record + 56, 2.0f);
    const size_t item = record + 32 + fx_rd32((const uint8_t*)bytes.data() + record + 48);
    bytes[item + 17] = 2;
    f32(item + 56, 100.0f);
    f32(item + 60, rate);
    f32(item + 96, 0.5f);
    for (int k = 0; k < 4; k++) f32(item + 160 + 4 * k, 1.0f), f32(item + 176 + 4 * k, 1.0f);
}

// kLoop's emitter layer: 30 particles a second.
inline void loop_layer(std::string& bytes, const eb::Built& b) { point_layer(bytes, b, 0, 30.0f); }

}  // namespace fx_test
