// Particles: the block pool's chunks and thread caches, the emitter clock's passes at the duration,
// ageing and spawning on the layer's shape, with every random draw taken in its order from the
// thread's generator (std::mt19937 of the same seed is the reference).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "game/effects/fx.h"
#include "tests/game/effects/fx_fixture.h"
#include "tests/game/foundation/test_engine_env.h"

ENGINE_TEST_ENV();

namespace {

using engine_test::on_guest;
using fx_test::kBank;
using fx_test::Loaded;
using fx_test::Windows;

// ---------------------------------------------------------------------------------------------
// The block pool (each test runs in a process of its own: the pool starts empty)

TEST(fx_frame_pool, ThreadCachesMoveBlocksInBatches) {
    on_guest([] {
        FxParticle* first = fx_particle_alloc();
        FxParticlePoolCounts c = fx_particle_pool_counts();
        EXPECT_EQ(c.chunks, 1);
        EXPECT_EQ(c.blocks_out, 32);
        EXPECT_EQ(c.cached, 31u);
        // The chunk hands out its highest 32 blocks; the last taken, block 224, heads the cache.
        FxParticle* second = fx_particle_alloc();
        EXPECT_EQ(second - first, 1);

        std::vector<FxParticle*> held = {first, second};
        while (held.size() < 160) held.push_back(fx_particle_alloc());
        c = fx_particle_pool_counts();
        EXPECT_EQ(c.blocks_out, 160);
        EXPECT_EQ(c.cached, 0u);
        for (int k = 0; k < 127; k++) fx_particle_free(held[k]);
        EXPECT_EQ(fx_particle_pool_counts().cached, 127u);
        fx_particle_free(held[127]);   // the 128th sends the 64 freed last back
        c = fx_particle_pool_counts();
        EXPECT_EQ(c.cached, 64u);
        EXPECT_EQ(c.blocks_out, 96);
        EXPECT_EQ(fx_particle_alloc(), held[63]) << "the cache keeps the ones freed first";

        // A block freed on another thread is that thread's to reuse; its exit gives its cache back.
        FxParticle* moved = held[159];
        on_guest([moved] {
            fx_particle_free(moved);
            EXPECT_EQ(fx_particle_alloc(), moved);
            fx_particle_free(moved);
        });
        EXPECT_EQ(fx_particle_pool_counts().blocks_out, 95) << "the other thread's cache went back at its end";
        fx_particle_pool_flush_thread();
        c = fx_particle_pool_counts();
        EXPECT_EQ(c.cached, 0u);
        EXPECT_EQ(c.blocks_out, 32) << "held[63] and held[128] to held[158]";
        EXPECT_EQ(c.chunks, 1);
    });
}

// ---------------------------------------------------------------------------------------------
// Emitters

// One item set "puff" of one layer; tests write the layer's fields.
const char* const kPuff = "itemset puff 1\n";

struct Layer {
    uint8_t* item;
    void f32(uint32_t at, float v) { memcpy(item + at, &v, 4); }
    void quad(uint32_t at, float a, float b, float c, float d) {
        f32(at, a), f32(at + 4, b), f32(at + 8, c), f32(at + 12, d);
    }
};

// An emitter of its own manager bound to the loaded item set, playing.
struct Emitter {
    Windows w;
    Loaded f{kPuff};
    EffectManager* m = fx_manager_new(2);
    EffectManager* saved = fx_manager;
    FxEmitter* e = nullptr;
    FxItemSet* set;
    explicit Emitter(float duration, int32_t play_mode) {
        fx_manager = m;
        fx_map_find_or_insert(&m->resources, kBank, fx_map_find(&f.m->resources, kBank)->value);
        set = (FxItemSet*)f.object("puff");
        memcpy((uint8_t*)set->body + 24, &duration, 4);
        fx_emitter_create(&e, m, kBank, fx_name_key("puff"));
        e->play_mode = play_mode;
        e->state = 1;
    }
    ~Emitter() {
        fx_emitter_bind(e, 0, nullptr);
        fx_map_clear(&m->resources);
        fx_manager = saved;
    }
    Layer layer() { return {(uint8_t*)e->layers.begin[0].definition}; }
    std::vector<FxParticle*> particles() const {
        const FxVector<FxParticle*>& v = e->layers.begin[0].particles;
        return {v.begin, v.end};
    }
};

std::vector<float> ages(const std::vector<FxParticle*>& v) {
    std::vector<float> out;
    for (const FxParticle* p : v) out.push_back(p->age);
    return out;
}

// Duration 1, clock 0.75, a frame of 0.5: a pass of 0.25 up to the duration, then the rest. Rate 4
// from 0 spawns at 0.75, and (looping) at 0 after the wrap. Lifetimes of 10.
TEST(fx_frame_emitter, AFrameIsSplitAtTheDuration) {
    struct Case {
        int32_t play_mode;
        float clock;
        uint32_t state;
        std::vector<float> ages;   // sorted
    };
    const Case cases[] = {{1, 1.25f, 2, {0.5f}}, {2, 0.25f, 1, {0.25f, 0.5f}}};
    for (const Case& c : cases) {
        Emitter em(1.0f, c.play_mode);
        Layer l = em.layer();
        l.f32(56, 100);   // window length
        l.f32(60, 4);     // rate
        l.quad(96, 10, 0, 0, 0);
        em.e->clock = 0.75f;
        fx_emitter_evaluate(em.e, false, 0.5f);
        EXPECT_EQ(em.e->clock, c.clock) << c.play_mode;
        EXPECT_EQ(em.e->state, c.state);
        std::vector<float> a = ages(em.particles());
        std::sort(a.begin(), a.end());
        EXPECT_EQ(a, c.ages) << c.play_mode;
    }
}

TEST(fx_frame_emitter, CadenceAgesAndRemovals) {
    Emitter em(100.0f, 2);
    Layer l = em.layer();
    l.f32(56, 100);
    l.f32(60, 8);   // every 0.125 s
    l.quad(96, 0.5f, 0, 0, 0);   // lifetime 0.5
    fx_thread_random_seed(7);
    fx_emitter_evaluate(em.e, false, 0.25f);   // at 0 and 0.125
    std::vector<float> a = ages(em.particles());
    std::sort(a.begin(), a.end());
    EXPECT_EQ(a, (std::vector<float>{0.125f, 0.25f}));
    EXPECT_EQ(em.e->layers.begin[0].spawn_phase, 0.0f);
    fx_emitter_evaluate(em.e, false, 0.25f);   // 0.25 and 0.375; the first reaches its lifetime
    a = ages(em.particles());
    std::sort(a.begin(), a.end());
    EXPECT_EQ(a, (std::vector<float>{0.125f, 0.25f, 0.375f})) << "an age equal to the lifetime is removed";

    // Paused: the transform is taken, nothing ages; disabled: nothing at all unless forced.
    em.e->state = 3;
    em.e->target.x = 9;
    fx_emitter_evaluate(em.e, false, 0.25f);
    EXPECT_EQ(em.e->current.x, 9.0f);
    EXPECT_EQ(em.particles().size(), 3u);
    EXPECT_EQ(em.e->clock, 0.5f);
    em.e->state = 1;
    em.e->enabled = 0;
    em.e->target.x = 4;
    fx_emitter_evaluate(em.e, false, 0.25f);
    EXPECT_EQ(em.e->current.x, 9.0f);
    fx_emitter_evaluate(em.e, true, 0.25f);
    EXPECT_EQ(em.e->current.x, 4.0f);
    EXPECT_EQ(em.e->clock, 0.75f);
}

// A window that opens at 1.0 for 0.25 s: nothing before it, both ends spawn.
TEST(fx_frame_emitter, TheSpawnWindowIsClosedAtBothEnds) {
    Emitter late(100.0f, 2);
    Layer m = late.layer();
    m.f32(64, 1.0f);   // window start
    m.f32(56, 0.25f);  // length: spawns at 1.0 and 1.25
    m.f32(60, 4);
    m.quad(96, 10, 0, 0, 0);
    fx_emitter_evaluate(late.e, false, 0.5f);
    EXPECT_EQ(late.particles().size(), 0u);
    EXPECT_EQ(late.e->layers.begin[0].spawn_phase, 0.0f) << "unchanged before the window";
    fx_emitter_evaluate(late.e, false, 1.0f);
    EXPECT_EQ(late.particles().size(), 2u);
}

float unit(std::mt19937& g) { return (float)(g() & 0xFFFFFF) * 0x1.000002p-24f; }

// One particle (rate 0: one when the window opens) on a rectangle: its fields from the reference
// generator's outputs in their order: the shape's two, four quads of ranges, two for the colour,
// one for the key.
TEST(fx_frame_emitter, AParticleTakesItsDrawsInTheirOrder) {
    Emitter em(100.0f, 2);
    Layer l = em.layer();
    l.item[17] = 0;          // rectangle area
    l.f32(36, 8);            // width
    l.f32(40, 4);            // height
    l.f32(44, 1);            // centre offset
    l.f32(48, 2);
    l.f32(56, 100);
    l.quad(96, 2, 3, 0, 0);         // life
    l.quad(112, 1, 1, 0, 0);
    l.quad(128, 0.5f, 7, 2, 0);     // rotation, M1, speed, direction offset
    l.quad(144, 0, 1, 0, 0);
    l.quad(160, 1, 0, 0, 1);        // colour 1
    l.quad(176, 0, 0, 1, 0);        // colour 2
    l.quad(192, 0, 0, 0, 4);        // shader
    l.quad(208, 1, 0, 0, 0);
    l.quad(224, 5, 6, 0, 0);        // target
    l.quad(240, 0, 0, 1, 0);
    em.e->target.x = 5;
    em.e->target.y = 6;
    em.e->reset_request = 1;
    em.e->switch_b = 1;
    fx_thread_random_seed(2024);
    fx_emitter_evaluate(em.e, false, 0.25f);
    ASSERT_EQ(em.particles().size(), 1u);
    const FxParticle* p = em.particles()[0];

    std::mt19937 g(2024);
    const float u1 = unit(g), u2 = unit(g);
    float q[16];
    for (float& v : q) v = unit(g);
    const float v = unit(g), w = unit(g);
    const float px = 8 * (u1 - 0.5f), py = 4 * (u2 - 0.5f);
    EXPECT_FLOAT_EQ(p->offset[0], px + 1);
    EXPECT_FLOAT_EQ(p->offset[1], py + 2);
    EXPECT_EQ(p->z, 0.5f);
    EXPECT_FLOAT_EQ(p->lifetime, 2 + (2 * q[0] - 1));
    EXPECT_FLOAT_EQ(p->life1, 3 + (2 * q[1] - 1));
    EXPECT_EQ(p->life1_or_zero, p->life1);
    EXPECT_FLOAT_EQ(p->motion1, 7 + (2 * q[5] - 1));
    EXPECT_EQ(p->rotation, 0.5f);
    EXPECT_FLOAT_EQ(p->velocity[1], -2.0f) << "straight up at speed 2";
    EXPECT_NEAR(p->velocity[0], 0.0f, 1e-6);
    EXPECT_FLOAT_EQ(p->shader0, 2 * q[8] - 1);
    EXPECT_EQ(p->shader3, 4.0f);
    EXPECT_FLOAT_EQ(p->target2, 2 * q[14] - 1);
    EXPECT_FLOAT_EQ(p->target_x, 5 - px);
    EXPECT_FLOAT_EQ(p->target_y, 6 - py);
    EXPECT_FLOAT_EQ(p->colour[0], w);
    EXPECT_FLOAT_EQ(p->colour[2], 1 - w);
    EXPECT_FLOAT_EQ(p->colour[3], v);
    EXPECT_EQ(p->age, 0.25f);
    EXPECT_EQ(p->spawn_x, 5.0f) << "a reset request takes the target without movement";
    EXPECT_EQ(p->spawn_y, 6.0f);
    EXPECT_EQ(p->switch1, 0.0f);
    EXPECT_EQ(p->switch2, 1.0f);
    EXPECT_EQ(fx_thread_random()->operator()(), (g(), g())) << "the key took one more draw";
    EXPECT_TRUE(std::isinf(em.e->layers.begin[0].spawn_phase)) << "rate 0: none after the first";
}

// An arc's border: every offset lies at the radius; the rotation follows the velocity.
TEST(fx_frame_emitter, ArcBordersAndFollowingRotations) {
    Emitter em(100.0f, 2);
    Layer l = em.layer();
    l.item[17] = 1;
    l.item[68] = 1;      // border only
    l.item[69] = l.item[70] = l.item[72] = 1;
    l.f32(28, 3);        // radius
    l.f32(32, 3.14159265f);
    l.f32(56, 100);
    l.f32(60, 32);
    l.quad(96, 10, 0, 0, 0);
    l.quad(128, 0, 0, 1, 0);   // speed 1
    fx_thread_random_seed(99);
    fx_emitter_evaluate(em.e, false, 0.5f);
    const std::vector<FxParticle*> v = em.particles();
    ASSERT_EQ(v.size(), 16u);
    for (const FxParticle* p : v) {
        EXPECT_NEAR(std::hypot(p->offset[0], p->offset[1]), 3.0f, 1e-5);
        // Outward from the centre, and the rotation is the velocity's angle.
        EXPECT_NEAR(p->velocity[0], p->offset[0] / 3.0f, 1e-5);
        EXPECT_NEAR(p->velocity[1], p->offset[1] / 3.0f, 1e-5);
        EXPECT_FLOAT_EQ(p->rotation, -std::atan2(p->velocity[0], p->velocity[1]));
        EXPECT_LE(std::fabs(std::atan2(p->offset[0], -p->offset[1])), 3.14159265f / 2 + 1e-5) << "within the arc's width";
    }
}

}  // namespace
