// The effect system's frame passes: the update pass on worker pools of 1 and 8 workers giving the
// same frames, the instances it holds back, suspends or leaves to split mode, the draw pass's
// counts and its reclaim of emitters, the phase barrier under reuse, and the particles of spread
// layers inside their ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "game/effects/fx.h"
#include "game/foundation/thread_exit.h"
#include "game/foundation/worker_pool.h"
#include "game/render/gfx_recording.h"
#include "tests/game/effects/fx_fixture.h"
#include "tests/game/foundation/test_engine_env.h"

ENGINE_TEST_ENV();

namespace {

using engine_test::on_guest;
using fx_test::kBank;
using fx_test::Loaded;
using fx_test::Windows;

constexpr float kFrame = 1.0f / 60.0f;

// A pool of n workers used as the manager's shared pool while it lives.
struct Pool {
    AppWorkerPool pool = {};
    EffectManager* m;
    AppWorkerPool* saved;
    Pool(EffectManager* manager, uint32_t n) : m(manager), saved(manager->shared_pool) {
        AppCallable none;
        app_callable_clear(&none);
        app_worker_pool_create(&pool, n, "fx test", &none, &none);
        m->shared_pool = &pool;
    }
    ~Pool() {
        m->shared_pool = saved;
        app_worker_pool_destroy(&pool);
    }
};

// The passes' split for the length of a test: {1, 1} splits every pass as wide as it can run,
// kNever never splits it.
struct SplitAt {
    FxPassSplit saved = fx_pass_split;
    explicit SplitAt(FxPassSplit s) { fx_pass_split = s; }
    ~SplitAt() { fx_pass_split = saved; }
};
constexpr FxPassSplit kNever = {~0u, ~0u};

// Instances of the looping effect at different frames and speeds.
std::vector<FxInstance*> instances(int n) {
    std::vector<FxInstance*> out;
    for (int k = 0; k < n; k++) {
        FxInstance* i = fx_instance_create(fx_test::manager(), kBank, fx_name_key("spin")).obj;
        fx_instance_select(i, 1, false, false);
        i->timeline.frame = (float)(3 * k);
        i->timeline.step = k % 3 == 0 ? 1.0f : k % 3 == 1 ? 0.5f : 2.25f;
        out.push_back(i);
    }
    return out;
}

void release(const std::vector<FxInstance*>& v) {
    for (FxInstance* i : v) fx_instance_release(i);
}

template <class T>
void put(std::vector<uint8_t>& out, const T& v) {
    out.insert(out.end(), (const uint8_t*)&v, (const uint8_t*)&v + sizeof v);
}

// 120 frames of twelve instances through the update pass on a pool of n workers with the split:
// every frame's playheads, draw records (up to their parent links), items, draw lists and
// particles.
std::vector<uint8_t> stepped(uint32_t workers, FxPassSplit split, size_t* particle_count, size_t* entry_count) {
    std::vector<uint8_t> bytes;
    SplitAt at(split);
    on_guest([&] {
        Windows w(8u << 20);
        Loaded f(fx_test::kLoop, fx_test::loop_layer);
        const int32_t emitters = f.m->emitter_count, active = f.m->active_count;
        {
        Pool p(f.m, workers);
        const std::vector<FxInstance*> all = instances(12);
        for (int frame = 0; frame < 120; frame++) {
            w.ring.cpu_fill = w.ring.gpu_fill = 0;
            fx_update_pass(f.m, ~0u, 0, kFrame);
            for (FxInstance* i : all) {
                put(bytes, i->timeline.frame);
                put(bytes, i->items.count);
                put(bytes, i->frame_prepared);
                for (uint32_t n = 0; n < i->transform_count; n++) {
                    const uint8_t* r = (const uint8_t*)i->transforms[n];
                    bytes.insert(bytes.end(), r, r + offsetof(FxDrawRecord, parent));
                }
                for (int32_t n = 0; n < i->items.count; n++) {
                    const FxEvalItem* d = i->items.items[n];
                    put(bytes, d->layer);
                    put(bytes, d->vertex_count);
                    put(bytes, d->depth);
                }
                // The draw lists, with the vertices each entry draws.
                for (const FxVector<FxDrawItem>* list : {&i->draw_items, &i->draw_items_b}) {
                    put(bytes, fx_vector_size(list));
                    if (frame == 119) *entry_count += fx_vector_size(list);
                    for (const FxDrawItem* e = list->begin; e != list->end; e++) {
                        put(bytes, e->emitter != nullptr);
                        bytes.insert(bytes.end(), (const uint8_t*)&e->state_bits, (const uint8_t*)&e->state_bits + 8);
                        put(bytes, e->vertex_count);
                        put(bytes, e->index_count);
                        put(bytes, e->sort_y);
                        put(bytes, e->depth);
                        put(bytes, e->group);
                        const uint8_t* v = (const uint8_t*)(uintptr_t)e->vertices;
                        if (v) bytes.insert(bytes.end(), v, v + sizeof(FxVertex) * e->vertex_count);
                    }
                }
                // The particles: their order comes from random keys, their values do not.
                std::vector<std::vector<uint8_t>> particles;
                fx_map_each(&i->emitters, [&](FxMapNode<uint64_t, FxEmitterSlot>* e) {
                    for (FxEmitterLayer* l = e->value.emitter->layers.begin; l != e->value.emitter->layers.end; l++)
                        for (FxParticle** q = l->particles.begin; q != l->particles.end; q++)
                            particles.emplace_back((const uint8_t*)*q, (const uint8_t*)*q + sizeof(FxParticle));
                });
                std::sort(particles.begin(), particles.end());
                put(bytes, particles.size());
                for (const auto& q : particles) bytes.insert(bytes.end(), q.begin(), q.end());
                if (frame == 119) *particle_count += particles.size();
            }
        }
        release(all);
        // The released instances' emitters finish their particles and go back to the pool.
        for (int frame = 0; frame < 60 && f.m->emitter_count != emitters; frame++) {
            w.ring.cpu_fill = w.ring.gpu_fill = 0;
            fx_update_pass(f.m, ~0u, 0, kFrame);
            fx_system_frame(f.m, ~0u);
        }
        EXPECT_EQ(f.m->emitter_count, emitters);
        EXPECT_EQ(f.m->active_count, active);
        }
        // The workers' caches went back when they ended: every particle is back in the pool.
        const FxParticlePoolCounts c = fx_particle_pool_counts();
        EXPECT_EQ((uint64_t)c.blocks_out, c.cached);
    });
    return bytes;
}

// ---------------------------------------------------------------------------------------------

// On the calling thread alone, and split as wide as it runs on a pool of eight workers.
TEST(fx_frame, EightWorkersStepTheSameFramesAsOne) {
    size_t particles = 0, entries = 0;
    const std::vector<uint8_t> one = stepped(1, kNever, &particles, &entries),
                               eight = stepped(8, {1, 1}, &particles, &entries);
    ASSERT_GT(one.size(), 12u * 120 * 9) << "items and records were made";
    EXPECT_GT(particles, 12u * 2 * 10) << "each instance's emitter holds about 15 particles";
    EXPECT_GE(entries, 12u * 2) << "every instance has draw entries in both runs";
    EXPECT_TRUE(one == eight) << "the frames differ between 1 and 8 workers";
}

// Two spread layers for the looping effect's emitter, 120 particles a second each: a turned
// rectangle's area, and an arc's border whose particles move along the arc's angle and turn with
// their velocity.
void spread_layers(std::string& bytes, const fx_test::eb::Built& b) {
    fx_test::point_layer(bytes, b, 0, 120.0f);
    const size_t record = b.records[0];
    const size_t items = record + 32 + fx_rd32((const uint8_t*)bytes.data() + record + 48);
    auto f32 = [&](size_t at, float v) { fx_test::eb::put_f32(bytes, at, v); };
    const float ranges[4][2][4] = {
        {{0.5f, 2.0f, 0, 0}, {0.2f, 1.0f, 0, 0}},                // lifetime, L1
        {{1.0f, -1.0f, 4.0f, 0.3f}, {0.5f, 0.25f, 1.0f, 0.2f}},  // rotation, M1, speed, direction
        {{1, 2, 3, 4}, {0.5f, 0.5f, 0.5f, 0.5f}},                // P0..P3
        {{10, 20, 30, 0}, {1, 2, 3, 0}},                         // target x, y, G2
    };
    const uint32_t at[4] = {96, 128, 192, 224};
    const float c1[4] = {1.0f, 0.2f, 0.6f, 0.9f}, c2[4] = {0.0f, 0.8f, 0.2f, 0.1f};
    for (int k = 0; k < 2; k++) {
        const size_t item = items + (size_t)kFxItemBytes * k;
        f32(item + 56, 100.0f);
        f32(item + 60, 120.0f);
        bytes[item + 17] = (char)k;   // rectangle, arc
        f32(item + 28, 3.0f);         // arc radius and width
        f32(item + 32, 1.0f);
        f32(item + 36, 4.0f);         // rectangle 4 x 2
        f32(item + 40, 2.0f);
        f32(item + 44, 1.5f);         // centre offset
        f32(item + 48, -2.5f);
        f32(item + 52, k == 0 ? 0.4f : 0.5f);
        for (int flag : {68, 69, 70, 72, 73}) bytes[item + flag] = (char)k;
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++) f32(item + at[r] + 4 * c, ranges[r][0][c]), f32(item + at[r] + 16 + 4 * c, ranges[r][1][c]);
        for (int c = 0; c < 4; c++) f32(item + 160 + 4 * c, c1[c]), f32(item + 176 + 4 * c, c2[c]);
    }
}

// The values seen of one particle field, against the range they must keep to.
struct Span {
    const char* name;
    float lo, hi;
    float min = INFINITY, max = -INFINITY;
    int outside = 0;
    void see(float v, int layer) {
        min = std::min(min, v), max = std::max(max, v);
        if (v >= lo - 1e-4f && v <= hi + 1e-4f) return;
        if (outside++ < 3) ADD_FAILURE() << "layer " << layer << ": " << name << " " << v << " outside [" << lo << ", " << hi << "]";
    }
};

TEST(fx_frame, WithSpreadsEveryParticleStaysInsideItsItemsRanges) {
    std::string text = fx_test::kLoop;
    text.replace(text.find("puff 1"), 6, "puff 2");
    std::vector<Span> spans[2];
    for (auto& s : spans)
        s = {{"lifetime", 0.3f, 0.7f},     {"L1", 1, 3},           {"M1", -1.25f, -0.75f},  {"P0", 0.5f, 1.5f},
             {"P1", 1.5f, 2.5f},           {"P2", 2.5f, 3.5f},     {"P3", 3.5f, 4.5f},      {"target x", 9, 11},
             {"target y", 18, 22},         {"G2", 27, 33},         {"colour mix", 0, 1},    {"alpha", 0.1f, 0.9f},
             {"speed", 3, 5},              {"age", 0, 0.7f}};
    // Rectangle: the shape point turned back by the emission angle lies in the 4 x 2 area; the
    // direction is the direction range alone.
    spans[0].insert(spans[0].end(), {{"shape x", -2, 2}, {"shape y", -1, 1}, {"direction", 0.1f, 0.5f}, {"rotation", 0.5f, 1.5f}});
    // Arc border: at the radius, at an angle within the arc; the direction adds the range to it.
    spans[1].insert(spans[1].end(), {{"radius", 3, 3}, {"arc angle", 0, 1}, {"direction - arc angle", 0.1f, 0.5f}});
    size_t seen[2] = {};
    on_guest([&] {
        Windows w(8u << 20);
        Loaded f(text, spread_layers);
        Pool p(f.m, 4);
        const std::vector<FxInstance*> one = instances(1);
        for (int frame = 0; frame < 120; frame++) {
            w.ring.cpu_fill = w.ring.gpu_fill = 0;
            fx_update_pass(f.m, ~0u, 0, kFrame);
            fx_map_each(&one[0]->emitters, [&](FxMapNode<uint64_t, FxEmitterSlot>* n) {
                FxEmitter* e = n->value.emitter;
                ASSERT_EQ(fx_vector_size(&e->layers), 2u);
                for (int k = 0; k < 2; k++)
                    for (FxParticle** it = e->layers.begin[k].particles.begin; it != e->layers.begin[k].particles.end; it++) {
                        const FxParticle& q = **it;
                        std::vector<Span>& s = spans[k];
                        const float px = q.offset[0] - 1.5f, py = q.offset[1] + 2.5f;   // before the centre offset
                        const float mix = q.colour[0];
                        const float values[] = {q.lifetime, q.life1, q.motion1, q.shader0, q.shader1, q.shader2, q.shader3,
                                                q.target_x + px, q.target_y + py, q.target2, mix, q.colour[3],
                                                std::hypot(q.velocity[0], q.velocity[1]), q.age};
                        for (size_t v = 0; v < std::size(values); v++) s[v].see(values[v], k);
                        const size_t x = std::size(values);
                        // Velocity = speed x (0, -1) turned by the direction angle.
                        const float direction = std::atan2(q.velocity[0], -q.velocity[1]);
                        if (k == 0) {
                            const float c = std::cos(-0.4f), sn = std::sin(-0.4f);
                            s[x].see(px * c - py * sn, k);
                            s[x + 1].see(px * sn + py * c, k);
                            s[x + 2].see(direction, k);
                            s[x + 3].see(q.rotation, k);
                            EXPECT_EQ(q.life1_or_zero, q.life1);
                        } else {
                            const float theta = std::atan2(px, -py);
                            s[x].see(std::hypot(px, py), k);
                            s[x + 1].see(theta, k);
                            s[x + 2].see(direction - theta, k);
                            EXPECT_NEAR(q.rotation, -std::atan2(q.velocity[0], q.velocity[1]), 1e-5f);
                            EXPECT_EQ(q.life1_or_zero, 0.0f);
                        }
                        // One draw mixes red, green and blue; age counts up to the lifetime.
                        EXPECT_NEAR(q.colour[1], 0.2f * mix + 0.8f * (1 - mix), 1e-5f);
                        EXPECT_NEAR(q.colour[2], 0.6f * mix + 0.2f * (1 - mix), 1e-5f);
                        EXPECT_LT(q.age, q.lifetime);
                        EXPECT_EQ(q.z, 0.5f);
                        EXPECT_EQ(q.w, 0.0f);
                        EXPECT_TRUE(q.switch1 == 0.0f || q.switch1 == 1.0f);
                        EXPECT_TRUE(q.switch2 == 0.0f || q.switch2 == 1.0f);
                        seen[k]++;
                    }
            });
            if (HasFatalFailure()) break;
        }
        release(one);
    });
    // About 60 particles live in each layer; over 120 frames the draws must cover most of each range.
    for (int k = 0; k < 2; k++) {
        EXPECT_GT(seen[k], 120u * 40) << "layer " << k;
        for (const Span& s : spans[k]) {
            if (s.hi > s.lo) {
                EXPECT_GE(s.max - s.min, 0.7f * (s.hi - s.lo)) << "layer " << k << ": " << s.name << " barely spreads";
            }
        }
    }
}

namespace {

// Four instances of the looping effect at frame 0 and step 1, on a pool of three workers.
struct FourOnThree {
    Windows w;
    Loaded f{fx_test::kLoop, fx_test::loop_layer};
    EffectManager* m = f.m;
    Pool p{m, 3};
    std::vector<FxInstance*> all = instances(4);
    FourOnThree() {
        for (FxInstance* i : all) i->timeline.frame = 0, i->timeline.step = 1.0f;
    }
    ~FourOnThree() { release(all); }
    // The workers that prepared themselves in the last pass.
    uint32_t prepared() const {
        uint32_t n = 0;
        for (uint32_t* c = m->worker_counters.begin; c != m->worker_counters.end; c++) n += *c;
        return n;
    }
};

}  // namespace

TEST(fx_frame, HeldSuspendedMaskedAndSplitInstances) {
    on_guest([] {
        FourOnThree t;
        EffectManager* m = t.m;
        const std::vector<FxInstance*>& all = t.all;
        SplitAt split({1, 1});
        FxInstance *plain = all[0], *held = all[1], *hidden = all[2], *other = all[3];
        held->hold_nodes = 1;
        hidden->suspended = 1;
        other->group_mask = 2;
        for (size_t k = 0; k < all.size(); k++) all[k]->world[3] = 100.0f + (float)k;

        fx_update_pass(m, ~0u, 0, kFrame);
        EXPECT_NEAR(plain->timeline.frame, 1.0f, 1e-5);
        EXPECT_EQ(plain->frame_prepared, 0) << "rebuilt in phase 2";
        EXPECT_EQ(held->timeline.frame, 0.0f) << "its owner drives it";
        EXPECT_EQ(held->frame_prepared, 0);
        EXPECT_NEAR(hidden->timeline.frame, 1.0f, 1e-5) << "a suspended instance is still prepared";
        EXPECT_EQ(hidden->frame_prepared, 0) << "and rebuilt";
        // The calling thread runs one share; each worker that ran another prepared itself once.
        ASSERT_GE(m->worker_counters.end - m->worker_counters.begin, 3);
        for (int k = 0; k < 3; k++) EXPECT_LE(m->worker_counters.begin[k], 1u) << "worker " << k;
        EXPECT_EQ(t.prepared(), app_pool_fork_width(&t.p.pool) - 1);

        // Drawn with mask 1: neither the suspended instance nor the one of group 2.
        RendererContext ctx = {};
        m->renderer = &ctx;
        for (FxInstance* i : all) i->draw_context = nullptr;
        fx_system_frame(m, 1);
        EXPECT_EQ(plain->draw_context, &ctx);
        EXPECT_EQ(held->draw_context, &ctx);
        EXPECT_EQ(hidden->draw_context, nullptr);
        EXPECT_EQ(other->draw_context, nullptr);
        EXPECT_EQ(ctx.extra[3], 100.0f) << "the last drawn is the oldest: the list is walked newest first";
        EXPECT_EQ(ctx.matrices_changed, 1);
        EXPECT_EQ(fx_draw_first_clear, 1);

        // Split mode: neither rebuild nor update in the update pass; the draw pass's jobs update
        // (the node's emitter runs there).
        ASSERT_EQ(plain->emitters.size, 1u);
        const FxEmitter* e = ((FxMapNode<uint64_t, FxEmitterSlot>*)plain->emitters.head.next)->value.emitter;
        m->split_mode = 1;
        const float clock = e->clock;
        fx_update_pass(m, ~0u, 0, kFrame);
        EXPECT_NEAR(plain->timeline.frame, 2.0f, 1e-5);
        EXPECT_EQ(plain->frame_prepared, 1);
        EXPECT_EQ(e->clock, clock);
        fx_system_frame(m, ~0u);
        EXPECT_EQ(e->clock, clock + kFrame);
        m->split_mode = 0;

        // Without waiting: the pass returns; its jobs still finish and let the context go.
        fx_update_pass(m, ~0u, kFxPassNoWait, kFrame);
        app_pool_wait_idle(&t.p.pool);
        EXPECT_NEAR(plain->timeline.frame, 3.0f, 1e-5);
        m->renderer = nullptr;
    });
}

// A pass of the game's size (below the measured floor) runs on the calling thread: it advances
// every instance and no worker takes part; split as wide as it runs, the workers do.
TEST(fx_frame, APassBelowTheFloorRunsOnTheCallingThread) {
    on_guest([] {
        FourOnThree t;
        ASSERT_LT((uint32_t)(t.m->active_count + t.m->emitter_count), fx_pass_split.floor);
        fx_update_pass(t.m, ~0u, 0, kFrame);
        for (FxInstance* i : t.all) EXPECT_NEAR(i->timeline.frame, 1.0f, 1e-5);
        EXPECT_EQ(t.prepared(), 0u);
        SplitAt split({1, 1});
        fx_update_pass(t.m, ~0u, 0, kFrame);
        for (FxInstance* i : t.all) EXPECT_NEAR(i->timeline.frame, 2.0f, 1e-5);
        EXPECT_EQ(t.prepared(), app_pool_fork_width(&t.p.pool) - 1);
    });
}

// The particles of an emitter's first layer end.
void particles_end(FxEmitter* e) {
    FxVector<FxParticle*>& v = e->layers.begin[0].particles;
    for (FxParticle** p = v.begin; p != v.end; p++) fx_particle_free(*p);
    v.end = v.begin;
}

TEST(fx_frame, TheDrawPassCountsEmittersAndReclaimsTheFinishedOnes) {
    const char* text = R"(
itemset sparks 2
itemset ring 1
)";
    Windows w;
    Loaded f(text);
    static EffectManager* const m = fx_manager_new(4);
    EffectManager* saved = fx_manager;
    fx_manager = m;
    fx_map_find_or_insert(&m->resources, kBank, fx_map_find(&f.m->resources, kBank)->value);
    struct Case {
        const char* set;
        uint32_t particles;   // in its first layer
        bool referenced, enabled, kept;
    };
    const Case cases[] = {
        {"sparks", 3, true, true, true},     // referenced
        {"sparks", 2, false, true, true},    // unreferenced, still has particles to finish
        {"ring", 4, false, false, false},    // disabled: its particles do not hold it
        {"ring", 0, false, true, false},     // nothing left
    };
    std::vector<FxEmitter*> made;
    for (const Case& c : cases) {
        FxEmitter* e = nullptr;
        fx_emitter_create(&e, m, kBank, fx_name_key(c.set));
        ASSERT_NE(e, nullptr);
        for (uint32_t k = 0; k < c.particles; k++) fx_vector_push(&e->layers.begin[0].particles, fx_particle_alloc());
        e->enabled = c.enabled;
        if (!c.referenced) fx_emitter_release(e);
        made.push_back(e);
    }
    fx_system_frame(m, 0);   // mask 0 draws nothing, and counts and reclaims all the same
    EXPECT_EQ(m->layer_count, 2u + 2 + 1 + 1);
    EXPECT_EQ(m->particle_count, 3u + 2 + 4);
    EXPECT_EQ(m->emitter_count, 2);
    for (size_t k = 0; k < made.size(); k++) {
        bool active = false;
        for (FxEmitter* e = m->emitter_active_anchor.prev; e; e = e->prev) active |= e == made[k];
        EXPECT_EQ(active, cases[k].kept) << k;
    }
    EXPECT_EQ(m->emitter_free_anchor.prev, made[2]) << "reclaimed newest first, so the oldest is the free list's tail";

    // The second emitter's particles end: it goes too; the peaks stay.
    particles_end(made[1]);
    fx_system_frame(m, ~0u);
    EXPECT_EQ(m->layer_count, 4u) << "counted before it goes";
    EXPECT_EQ(m->particle_count, 3u);
    EXPECT_EQ(m->layer_peak, 6u);
    EXPECT_EQ(m->particle_peak, 9u);
    EXPECT_EQ(m->emitter_count, 1);

    fx_emitter_release(made[0]);
    fx_system_frame(m, ~0u);
    EXPECT_EQ(m->emitter_count, 1) << "its particles keep it";
    particles_end(made[0]);
    fx_system_frame(m, ~0u);
    EXPECT_EQ(m->emitter_count, 0);
    fx_system_frame(m, ~0u);
    EXPECT_EQ(m->layer_count, 0u);
    EXPECT_EQ(m->particle_count, 0u);
    EXPECT_EQ(m->layer_peak, 6u) << "an empty list leaves the peaks";
    for (FxEmitter* e : made) fx_emitter_bind(e, 0, nullptr);
    fx_map_clear(&m->resources);
    fx_manager = saved;
}

// Four threads through one barrier 500 times: none passes a use before all four arrived, and a
// thread that comes back while others still leave waits for them.
FxPhaseBarrier g_barrier;
uint32_t g_arrived, g_wrong;

struct BarrierBody {
    const AppCallableOps* ops;
    static uint64_t run(BarrierBody*, void*) {
        for (uint32_t use = 1; use <= 500; use++) {
            __atomic_add_fetch(&g_arrived, 1u, __ATOMIC_SEQ_CST);
            fx_phase_barrier_wait(&g_barrier);
            if (__atomic_load_n(&g_arrived, __ATOMIC_SEQ_CST) != 4 * use) __atomic_add_fetch(&g_wrong, 1u, __ATOMIC_SEQ_CST);
            fx_phase_barrier_wait(&g_barrier);
        }
        return 0;
    }
    using Kind = AppCallableKind<BarrierBody, run>;
};

TEST(fx_frame, TheBarrierHoldsEveryUseUntilAllArrive) {
    on_guest([] {
        fx_phase_barrier_init(&g_barrier, 4);
        g_arrived = g_wrong = 0;
        AppWorkerPool pool = {};
        AppCallable none;
        app_callable_clear(&none);
        app_worker_pool_create(&pool, 4, "fx barrier", &none, &none);
        for (int t = 0; t < 4; t++) {
            AppCallable c;
            app_callable_clear(&c);
            BarrierBody::Kind::store(&c, {nullptr});
            AppFunctionJob* j = app_function_job_new(kNodeDetached, &c);
            app_callable_destroy(&c);
            app_job_submit(&pool, &j->job, kAppSubmitDefer);
        }
        app_job_queue_flush(&pool);
        app_pool_wait_idle(&pool);
        app_worker_pool_destroy(&pool);
        EXPECT_EQ(g_arrived, 2000u);
        EXPECT_EQ(g_wrong, 0u);
        EXPECT_EQ(g_barrier.arrivals, 0u);
        fx_phase_barrier_finalize(&g_barrier);
    });
}

}  // namespace
