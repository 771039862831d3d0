// The renderer's slab pools: the resource-set pool and the small-node pool with their per-thread
// caches (refills of 32, the newest 64 back at 128, the cache handed back when a thread ends,
// direct frees once the thread's exit routine ran, several threads at once), the GPU buffer pool
// without a cache, and the registry of shared objects purged every 122nd call. Each case runs on
// fresh threads (fresh caches) over pools emptied first.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <random>
#include <set>
#include <thread>
#include <vector>

#include "game/foundation/game_data.h"
#include "game/foundation/heaps.h"
#include "game/gfx/gfx_slab.h"
#include "game/render/gfx_draw.h"

namespace {

constexpr uint64_t MiB = 1ull << 20;
const GameData kData = {64 * MiB, 8 * MiB, 4096, {}, nullptr};

uint64_t A(const void* p) { return (uint64_t)(uintptr_t)p; }

class PoolEnv : public ::testing::Environment {
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        game_data_install(&kData);
        void* b = mmap(nullptr, 72 * MiB, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(b, MAP_FAILED);
        gmem_heaps_init(A(b), A(b) + 64 * MiB, kData.heap_threshold);
    }
};
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new PoolEnv);

template <class F>
void on_thread(F f) {
    std::thread t(f);
    t.join();
}

// The two pools with per-thread caches, with the chunk sizes worked out by hand (slots, then the
// free-list head and the next-chunk pointer).
struct CachedPool {
    const char* name;
    SlabPool* (*pool)();
    uint64_t chunk_bytes;
};
const CachedPool kCachedPools[] = {
    {"resource sets", rdr_slab_pool_instance, 256 * 4832 + 16},
    {"small nodes", gtex_node_pool, 28688},
};

class gfx_pools : public ::testing::Test {
  protected:
    // Every case starts from pools without chunks (earlier chunks are simply left behind).
    void SetUp() override {
        for (const CachedPool& c : kCachedPools) {
            SlabPool* p = c.pool();
            p->first = nullptr;
            p->chunks = 0;
            p->in_use = 0;
        }
    }
};

uint64_t cache_count(SlabPool* p) { return p->cache()->count; }

TEST_F(gfx_pools, TheFirstRefillMakesAChunkAndFillsTheCache) {
    for (const CachedPool& c : kCachedPools) {
        SCOPED_TRACE(c.name);
        on_thread([&] {
            SlabPool* p = c.pool();
            EXPECT_EQ(rdr_slab_chunk_bytes(p), c.chunk_bytes);
            rdr_slab_cache_refill_of(p);
            ASSERT_EQ(p->chunks, 1u);
            EXPECT_EQ(p->in_use, 32);
            EXPECT_EQ(rdr_slab_chunk_free(p, 0), 224u);
            EXPECT_EQ(cache_count(p), 32u);
            // The highest slots go first; the last one taken heads the cache.
            EXPECT_EQ(rdr_slab_trailer(p, p->first)->free, p->first + 223ull * p->slot_size);
            EXPECT_EQ(p->cache()->head, p->first + 224ull * p->slot_size);
            std::set<void*> taken;
            for (int i = 0; i < 33; i++) taken.insert(rdr_slab_cache_take(p));
            EXPECT_EQ(taken.size(), 33u);
            EXPECT_EQ(p->in_use, 64);   // one more refill for the 33rd
            EXPECT_EQ(cache_count(p), 31u);
        });
    }
}

TEST_F(gfx_pools, ReleasesDrainTheNewest64At128) {
    for (const CachedPool& c : kCachedPools) {
        SCOPED_TRACE(c.name);
        SlabPool* p = c.pool();
        std::vector<void*> slots;
        on_thread([&] {
            for (int i = 0; i < 128; i++) slots.push_back(rdr_slab_cache_take(p));
        });
        // The taking thread's empty cache went back when it ended.
        EXPECT_EQ(p->in_use, 128);
        const uint32_t free_before = rdr_slab_chunk_free(p, 0);
        on_thread([&] {
            for (int i = 0; i < 127; i++) rdr_slab_cache_give(p, slots[i]);
            EXPECT_EQ(cache_count(p), 127u);
            EXPECT_EQ(p->in_use, 128);
            rdr_slab_cache_give(p, slots[127]);
            EXPECT_EQ(cache_count(p), 64u);
            EXPECT_EQ(p->in_use, 64);
            EXPECT_EQ(rdr_slab_chunk_free(p, 0), free_before + 64);
            // The oldest 64 stay: the cache's head is the 64th release.
            EXPECT_EQ(p->cache()->head, slots[63]);
        });
        EXPECT_EQ(p->in_use, 0);   // the rest came back at the thread's end
        EXPECT_EQ(rdr_slab_chunk_free(p, 0), free_before + 128);
    }
}

TEST_F(gfx_pools, AfterTheExitRoutineFreesGoStraightToTheFirstChunk) {
    for (const CachedPool& c : kCachedPools) {
        SCOPED_TRACE(c.name);
        SlabPool* p = c.pool();
        on_thread([&] {
            void* a = rdr_slab_cache_take(p);
            void* b = rdr_slab_cache_take(p);
            EXPECT_EQ(p->in_use, 32);
            app_thread_exit_hook(&app_thread_locals().caches_in_use);
            EXPECT_EQ(cache_count(p), 0u);
            EXPECT_EQ(p->in_use, 2);
            const uint32_t free_before = rdr_slab_chunk_free(p, 0);
            rdr_slab_cache_give(p, a);
            EXPECT_EQ(cache_count(p), 0u);
            EXPECT_EQ(p->in_use, 1);
            EXPECT_EQ(rdr_slab_chunk_free(p, 0), free_before + 1);
            EXPECT_EQ(rdr_slab_trailer(p, p->first)->free, a);
            rdr_slab_cache_give(p, b);
            EXPECT_EQ(p->in_use, 0);
        });
    }
}

TEST_F(gfx_pools, PooledResourceSetsGoBackToTheCache) {
    on_thread([] {
        SlabPool* p = rdr_slab_pool_instance();
        ShaderProgram* none = nullptr;
        ResourceSet* s = nullptr;
        rdr_resource_set_alloc(&s, &none);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->refs, 1u);
        EXPECT_EQ(s->in_frame_arena, 1u);
        EXPECT_EQ(cache_count(p), 31u);
        EXPECT_EQ((uint64_t)((uint8_t*)s - p->first) % kResourceSetSlot, 0u);
        gdev_set_release(s);
        EXPECT_EQ(cache_count(p), 32u);
        EXPECT_EQ(p->cache()->head, (void*)s);
        EXPECT_EQ(p->in_use, 32);
    });
    EXPECT_EQ(rdr_slab_pool_instance()->in_use, 0);
}

TEST_F(gfx_pools, ThreadsTakeAndGiveAtOnce) {
    for (const CachedPool& c : kCachedPools) {
        SCOPED_TRACE(c.name);
        SlabPool* p = c.pool();
        std::vector<std::thread> ts;
        std::vector<std::vector<void*>> held(3);
        for (int t = 0; t < 3; t++)
            ts.emplace_back([&, t] {
                std::mt19937 rng(t + 1);
                std::vector<void*>& mine = held[t];
                for (int i = 0; i < 3000; i++) {
                    if (mine.empty() || rng() % 3) {
                        void* s = rdr_slab_cache_take(p);
                        *(uint64_t*)((uint8_t*)s + 8) = (uint64_t)t;   // mark it as this thread's
                        mine.push_back(s);
                    } else {
                        void* s = mine.back();
                        mine.pop_back();
                        EXPECT_EQ(*(uint64_t*)((uint8_t*)s + 8), (uint64_t)t);
                        rdr_slab_cache_give(p, s);
                    }
                }
                for (void* s : mine) EXPECT_EQ(*(uint64_t*)((uint8_t*)s + 8), (uint64_t)t);
            });
        for (std::thread& t : ts) t.join();
        std::set<void*> all;
        size_t n = 0;
        for (const auto& h : held) {
            all.insert(h.begin(), h.end());
            n += h.size();
        }
        EXPECT_EQ(all.size(), n);             // no slot was handed to two holders
        EXPECT_EQ(p->in_use, (int32_t)n);   // every cache came back when its thread ended
        on_thread([&] {
            for (const auto& h : held)
                for (void* s : h) rdr_slab_cache_give(p, s);
        });
        EXPECT_EQ(p->in_use, 0);
    }
}

TEST(gfx_pools_uncached, GpuBufferPoolFillsChunksOf32768Bytes) {
    SlabPool* p = rdr_gpu_buffer_pool(48);
    EXPECT_EQ(p->slots, 682u);   // 32,768 / 48
    EXPECT_EQ(rdr_slab_chunk_bytes(p), 682u * 48 + 16);
    std::vector<void*> slots;
    for (int i = 0; i < 683; i++) slots.push_back(rdr_slab_take(p));
    EXPECT_EQ(p->chunks, 2u);
    EXPECT_EQ(p->in_use, 683);
    EXPECT_EQ(rdr_slab_chunk_free(p, 0), 0u);
    EXPECT_EQ(rdr_slab_chunk_free(p, 1), 681u);
    for (void* s : slots) rdr_slab_free(p, s);
    EXPECT_EQ(p->in_use, 0);
    EXPECT_EQ(rdr_slab_chunk_free(p, 0), 683u);   // frees go to the first chunk, wherever they came from
    EXPECT_DEATH(rdr_gpu_buffer_pool(64), "asked for 64-byte slots of a pool of 48-byte slots");
}

// ---------------------------------------------------------------------------------------------
// Shared objects

namespace {

struct Shared {
    const GfxCountedOps* ops;
    uint32_t refs;
    int id;
};
int g_deleted;
void shared_nothing(void*) {}
void shared_delete(void*) { g_deleted++; }
const GfxCountedOps kSharedOps = {shared_nothing, shared_delete};

}  // namespace

TEST(gfx_pools_shared, PurgeEvery122ndCallDropsWhatOnlyTheRegistryHolds) {
    Shared objects[5];
    for (int i = 0; i < 5; i++) objects[i] = {&kSharedOps, i % 2 ? 2u : 1u, i};   // 0, 2, 4 held by the registry alone
    void* entries[5];
    SharedObjectRegistry r = {};
    auto reset = [&] {
        for (int i = 0; i < 5; i++) entries[i] = &objects[i];
        r.begin = entries;
        r.end = entries + 5;
    };
    // Bring the call counter to a purge first (it may have run before in this process).
    Shared sentinel = {&kSharedOps, 1, -1};
    void* one[1] = {&sentinel};
    SharedObjectRegistry s = {0, 0, one, one + 1};
    int calls = 0;
    while (s.end != s.begin && calls++ < 200) rdr_shared_cache_purge(&s);
    ASSERT_EQ(s.end, s.begin);

    g_deleted = 0;
    reset();
    for (int i = 0; i < 121; i++) rdr_shared_cache_purge(&r);
    EXPECT_EQ(r.end - r.begin, 5);
    EXPECT_EQ(g_deleted, 0);
    rdr_shared_cache_purge(&r);
    ASSERT_EQ(r.end - r.begin, 2);
    EXPECT_EQ(((Shared*)r.begin[0])->id, 1);
    EXPECT_EQ(((Shared*)r.begin[1])->id, 3);
    EXPECT_EQ(g_deleted, 3);
    EXPECT_EQ(objects[0].refs, 0u);
    EXPECT_EQ(objects[1].refs, 2u);
}

}  // namespace
