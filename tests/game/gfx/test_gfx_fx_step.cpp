// The effect resources' per-frame step: the thread's two scratch windows in the frame's streams,
// the aging of every registered resource's objects, and the purge of expired instance-cache
// entries with the hash map's buckets kept consistent.
#include <map>
#include <vector>

#include "game/effects/fx.h"
#include "game/gfx/gfx_fx_step.h"
#include "game/render/gfx_recording.h"
#include "tests/game/gfx/gfx_test_env.h"

GFX_TEST_ENV(false);

using gfx_test::brought_up;
using gfx_test::on_guest;

namespace {

// A manager of the test's own in place of the effect system's (the step reads only its registry).
struct OwnManager {
    EffectManager m = {};
    EffectManager* saved = fx_manager;
    OwnManager() { fx_manager = &m; }
    ~OwnManager() { fx_manager = saved; }
};

// Objects that note their agings; the first aging of a "grower" adds one object.
std::vector<int> g_updates;
struct Counted {
    FxObject base;
    int id;
    FxResource* grows;   // non-null: raise this resource's object count by one, once
};
void counted_age(FxObject* self) {
    Counted* c = (Counted*)self;
    g_updates.push_back(c->id);
    if (c->grows) {
        c->grows->object_count++;
        c->grows = nullptr;
    }
}
const FxObjectOps kCountedOps = {nullptr, nullptr, nullptr, nullptr, counted_age, nullptr, nullptr};

using Cache = FxMap<FxObject*, FxWeakRef>;
FxObject* key(uint64_t k) { return (FxObject*)(uintptr_t)k; }
void put(Cache* c, uint64_t k, PltSharedCount* block) { fx_map_find_or_insert(c, key(k), FxWeakRef{nullptr, block}); }
void enroll(EffectManager* m, int32_t id, FxResource* r) { fx_map_find_or_insert(&m->resources, id, r)->value = r; }

// Control blocks whose weak count going away is noted.
int g_blocks_released;
void block_zero_weak(PltSharedCount*) { g_blocks_released++; }
const PltSharedCountOps kBlockOps = {nullptr, nullptr, nullptr, block_zero_weak};

struct Block {
    PltSharedCount c;
    explicit Block(bool live) : c{&kBlockOps, live ? 0 : -1, 0} {}
};

std::vector<uint64_t> keys(const Cache& m) {
    std::vector<uint64_t> out;
    for (FxMapLink* l = m.head.next; l; l = l->next)
        out.push_back((uint64_t)(uintptr_t)((FxMapNode<FxObject*, FxWeakRef>*)l)->key);
    return out;
}

// Every bucket points at the link before its first node, and only buckets with nodes are set.
template <class K, class V>
bool buckets_consistent(const FxMap<K, V>& m) {
    std::map<uint64_t, const FxMapLink*> before;
    const FxMapLink* prev = &m.head;
    for (const FxMapLink* l = m.head.next; l; prev = l, l = l->next) {
        const uint64_t b = fx_map_bucket(((const FxMapNode<K, V>*)l)->hash, m.bucket_count);
        if (!before.count(b)) before[b] = prev;
        else if (before[b] != prev && fx_map_bucket(((const FxMapNode<K, V>*)prev)->hash, m.bucket_count) != b)
            return false;   // a bucket's nodes are not together
    }
    for (uint64_t b = 0; b < m.bucket_count; b++) {
        const FxMapLink* want = before.count(b) ? before[b] : nullptr;
        if (m.buckets[b] != want) return false;
    }
    return true;
}

}  // namespace

TEST(gfx_fx_step, BucketsFollowTheHashByCount) {
    struct Case {
        uint64_t hash, count, bucket;
    } cases[] = {{13, 8, 5}, {13, 5, 3}, {16, 16, 0}, {17, 3, 2}, {0xFFFFFFFFull, 1, 0}};
    for (const Case& c : cases) EXPECT_EQ(fx_map_bucket(c.hash, c.count), c.bucket) << c.hash << " " << c.count;
}

TEST(gfx_fx_step, AnEmptyMapOnlyReservesTheWindows) {
    brought_up();
    OwnManager own;
    on_guest([&] {
        FrameScratchRing* r = gdev_scratch;
        const uint32_t gpu = r->gpu_fill, cpu = r->cpu_fill;
        fx_resource_frame_step();
        const uint64_t(&w)[2][2] = gdev_thread_draw_state()->fx_scratch;
        // 64 KiB and the alignment's 128 bytes from each stream, the window at the old fill raised to 128.
        EXPECT_EQ(r->gpu_fill, gpu + 65664u);
        EXPECT_EQ(r->cpu_fill, cpu + 65664u);
        EXPECT_EQ(w[0][0], (r->gpu[r->frame] + gpu + 127) / 128 * 128);
        EXPECT_EQ(w[1][0], (r->cpu[r->frame] + cpu + 127) / 128 * 128);
        for (int i = 0; i < 2; i++) EXPECT_EQ(w[i][1], w[i][0] + 65536) << i;
        EXPECT_EQ(own.m.resource_lock, 0u);

        // A stream without room gives no window.
        const uint32_t saved = r->cpu_fill;
        r->cpu_fill = r->cpu_size - 65663;
        fx_alloc_frame_scratch_cpu();
        EXPECT_EQ(w[1][0], 0u);
        EXPECT_EQ(w[1][1], 0u);
        r->cpu_fill = saved;
    });
}

TEST(gfx_fx_step, UpdatesEntriesAndPurgesExpiredCacheNodes) {
    brought_up();
    OwnManager own;
    on_guest([&] {
        Block live_a(true), dead(false), live_b(true), dead_kept(false), dead_late(false);
        // A: no objects at all, so its expired node stays.
        FxResource a = {};
        put(&a.instances, 1, &dead_kept.c);
        // B: an object table but a count of 0; of its three nodes the middle one has expired, and
        // one node has no control block at all.
        FxObject* none[1] = {nullptr};
        FxResource b = {};
        b.objects = none;
        put(&b.instances, 7, &live_a.c);
        put(&b.instances, 4, &dead.c);
        put(&b.instances, 2, &live_b.c);
        put(&b.instances, 5, nullptr);
        fx_map_rehash(&b.instances, 5);   // 7 and 2 share a bucket
        // C: agings in order, a null object skipped, and a count raised by the first aging.
        Counted first = {}, second = {};
        first.base.ops = second.base.ops = &kCountedOps;
        first.id = 1;
        second.id = 2;
        FxResource c = {};
        FxObject* objects[3] = {&first.base, nullptr, &second.base};
        c.objects = objects;
        c.object_count = 2;
        first.grows = &c;
        put(&c.instances, 9, &dead_late.c);
        fx_map_rehash(&c.instances, 8);
        for (FxResource* r : {&a, &b, &c}) plt_mutex_init(&r->instances_lock, false, 0);
        enroll(&own.m, 10, &a);
        enroll(&own.m, 11, &b);
        enroll(&own.m, 12, &c);
        enroll(&own.m, 13, nullptr);

        const std::vector<uint64_t> b_before = keys(b.instances);
        ASSERT_EQ(b_before.size(), 4u);
        g_updates.clear();
        g_blocks_released = 0;
        fx_resource_frame_step();

        EXPECT_EQ(g_updates, (std::vector<int>{1, 2}));
        EXPECT_EQ(c.object_count, 3);
        EXPECT_EQ(keys(a.instances), (std::vector<uint64_t>{1}));
        EXPECT_TRUE(keys(c.instances).empty());
        EXPECT_EQ(c.instances.size, 0u);
        std::vector<uint64_t> want;
        for (uint64_t k : b_before)
            if (k == 7 || k == 2) want.push_back(k);
        EXPECT_EQ(keys(b.instances), want);
        EXPECT_EQ(b.instances.size, 2u);
        EXPECT_EQ(g_blocks_released, 2) << "the weak references of the two expired nodes with a block";
        for (Cache* m : {&a.instances, &b.instances, &c.instances}) EXPECT_TRUE(buckets_consistent(*m));
        EXPECT_EQ(own.m.resource_lock, 0u);

        // The purged map takes new keys into consistent buckets.
        put(&b.instances, 4, &live_a.c);
        put(&b.instances, 10, &live_a.c);
        EXPECT_EQ(b.instances.size, 4u);
        EXPECT_TRUE(buckets_consistent(b.instances));
    });
}
