// The engine's node pools: slabs on demand, refills of 32, the half sent back at 128, the cache
// handed back when a thread ends, the exiting thread's direct releases, several threads at once,
// and the stop when no slab can be had. Each case runs on a fresh thread (fresh caches).
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <random>
#include <set>
#include <thread>
#include <vector>

#include "game/foundation/game_data.h"
#include "game/foundation/heaps.h"
#include "game/foundation/node_pool.h"

namespace {

constexpr uint64_t MiB = 1ull << 20;
const GameData kData = {32 * MiB, 4 * MiB, 4096, {}, nullptr};

uint64_t A(const void* p) { return (uint64_t)(uintptr_t)p; }

// Installs the game data first, then gives the heaps one 36 MiB mapping: 32 MiB, with the second
// area starting right behind it. The mapping stays until the process ends, since slabs from
// earlier cases still lie in it.
class PoolEnv : public ::testing::Environment {
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        game_data_install(&kData);
        void* b = mmap(nullptr, 36 * MiB, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(b, MAP_FAILED);
        gmem_heaps_init(A(b), A(b) + 32 * MiB, kData.heap_threshold);
    }
};
// The variable exists so that the registration runs before main; the test framework owns the
// environment and deletes it.
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new PoolEnv);

// A new thread starts with empty caches and cleared flags. The join also waits for the thread's
// exit work, so the caller then sees its cached nodes back in the shared part.
template <class F>
void on_thread(F f) {
    std::thread t(f);
    t.join();
}

// A free node's first word links to the next one. The walk takes no lock, so it is meant for
// moments when no other thread uses the pool.
int free_nodes(const AppNodeSlab* s) {
    int n = 0;
    for (void* p = s->free; p; p = *(void**)p) n++;
    return n;
}

// Reads the calling thread's own cache, so it has to be called inside the on_thread body that is
// being checked.
const AppNodeCache& cache(AppNodeKind k) { return app_thread_locals().caches[k]; }

class game_pool : public ::testing::Test {
  protected:
    // Every case starts from an empty shared part (earlier slabs are simply left behind).
    void SetUp() override {
        for (auto& s : gmem_node_shared) s = {};
    }
};

TEST_F(game_pool, the_first_refill_creates_a_slab_and_fills_the_cache) {
    on_thread([] {
        gmem_node_pool_alloc_call();
        const AppNodePoolShared& s = gmem_node_shared[kNodeCall];
        ASSERT_EQ(s.slabs, 1);
        // A slab has 256 nodes; 32 move to the cache and 224 stay. They are taken from nodes[255]
        // down to nodes[224] and each is pushed on the cache, so the last one taken is on top.
        EXPECT_EQ(s.handed_out, 32);
        EXPECT_EQ(free_nodes(s.first), 224);
        EXPECT_EQ(s.first->free, s.first->nodes[223]) << "the highest nodes are taken first";
        EXPECT_EQ(cache(kNodeCall).count, 32u);
        EXPECT_EQ(cache(kNodeCall).head, s.first->nodes[224]) << "the last node taken heads the cache";
        EXPECT_EQ(app_thread_locals().caches_in_use, 1);
        EXPECT_EQ(app_thread_locals().exit_hook_registered, 1);
        std::set<void*> taken;
        for (int i = 0; i < 32; i++) taken.insert(gmem_node_take(kNodeCall));
        EXPECT_EQ(taken.size(), 32u);
        EXPECT_EQ(cache(kNodeCall).count, 0u);
        EXPECT_EQ(gmem_node_shared[kNodeCall].handed_out, 32) << "taking from the cache needs no refill";
        // The 33rd take finds the cache empty and refills it: 32 nodes come in and one goes
        // straight out, leaving 31.
        void* more = gmem_node_take(kNodeCall);
        EXPECT_EQ(taken.count(more), 0u);
        EXPECT_EQ(cache(kNodeCall).count, 31u);
    });
}

TEST_F(game_pool, a_refill_after_the_first_slab_ran_dry_appends_a_second) {
    on_thread([] {
        // Eight refills of 32 use up all 256 nodes. The cache then holds far more than 128, which
        // shows that only a release sends nodes back, not a refill.
        for (int i = 0; i < 8; i++) gmem_node_pool_alloc_poll();
        const AppNodePoolShared& s = gmem_node_shared[kNodePoll];
        ASSERT_EQ(s.slabs, 1);
        AppNodeSlab* first = s.first;
        EXPECT_EQ(first->free, nullptr);
        gmem_node_pool_alloc_poll();
        EXPECT_EQ(s.slabs, 2);
        EXPECT_EQ(s.first, first);
        ASSERT_NE(first->next, nullptr);
        // The ninth refill takes all its 32 nodes from the new slab. The empty one stays first in
        // the list, so nodes returned to it later can still be found.
        EXPECT_EQ(free_nodes(first->next), 224);
        EXPECT_EQ(cache(kNodePoll).count, 9u * 32);
        EXPECT_EQ(s.handed_out, 9 * 32);
    });
}

TEST_F(game_pool, the_128th_node_sends_half_the_cache_back) {
    on_thread([] {
        // Four refills put 128 nodes in the cache and the take leaves 127, so the release below is
        // the one that reaches the limit.
        for (int i = 0; i < 4; i++) gmem_node_pool_alloc();
        void* x = gmem_node_take(kNodeDetached);
        ASSERT_EQ(cache(kNodeDetached).count, 127u);
        const AppNodePoolShared& s = gmem_node_shared[kNodeDetached];
        // handed_out counts nodes outside the shared part, whether cached or held by a caller:
        // here 127 and 1.
        ASSERT_EQ(s.handed_out, 128);
        gmem_node_release(kNodeDetached, x);
        EXPECT_EQ(cache(kNodeDetached).count, 64u);
        EXPECT_EQ(s.handed_out, 64);
        // The node given back went to the shared part, 63 deep under the other 63.
        void* p = s.first->free;
        // x was on top of the cache and so moved first; the 63 nodes moved after it were pushed on
        // top of it.
        for (int i = 0; i < 63; i++) p = *(void**)p;
        EXPECT_EQ(p, x);
        int in_cache = 0;
        for (void* n = cache(kNodeDetached).head; n; n = *(void**)n) in_cache++;
        EXPECT_EQ(in_cache, 64);
    });
}

TEST_F(game_pool, a_thread_hands_its_cache_back_when_it_ends) {
    void* kept = nullptr;
    on_thread([&] {
        kept = gmem_node_take(kNodePollDetached);
        void* gone = gmem_node_take(kNodePollDetached);
        EXPECT_EQ(cache(kNodePollDetached).count, 30u);
        // The thread's end as the platform runs it: the hook, then a late release.
        app_thread_exit_hook(&app_thread_locals().caches_in_use);
        EXPECT_EQ(app_thread_locals().exiting, 1);
        EXPECT_EQ(cache(kNodePollDetached).count, 0u);
        // The 30 cached nodes went back; kept and gone are still out.
        EXPECT_EQ(gmem_node_shared[kNodePollDetached].handed_out, 2);
        // A second flush finds an empty cache and changes nothing; the count falls to 1 only
        // through the release that follows.
        gmem_node_pool_flush_poll_detached();
        // Once exiting is set, a release goes past the cache. A node cached after the flush could
        // be left behind with the ended thread.
        gmem_node_release(kNodePollDetached, gone);
        EXPECT_EQ(cache(kNodePollDetached).count, 0u) << "straight to the shared part";
        EXPECT_EQ(gmem_node_shared[kNodePollDetached].handed_out, 1);
        EXPECT_EQ(gmem_node_shared[kNodePollDetached].first->free, gone);
    });
    // A thread that ends on its own flushes too.
    on_thread([] {
        gmem_node_take(kNodePollDetached);
        // This refill brought 32 nodes of another kind; all are in the cache when the thread ends,
        // so that pool's count returns to 0.
        gmem_node_pool_release_poll(gmem_node_take(kNodePoll));
    });
    // One is kept from the first thread, the other was taken by the second and never released.
    EXPECT_EQ(gmem_node_shared[kNodePollDetached].handed_out, 2);
    EXPECT_EQ(gmem_node_shared[kNodePoll].handed_out, 0);
    EXPECT_NE(kept, nullptr);
}

TEST_F(game_pool, an_exit_hook_without_cache_use_does_nothing) {
    on_thread([] {
        // The hook looks at the byte it is given. A zero means that no cache was used, so it
        // returns before setting exiting, and the release below still goes to the cache.
        uint8_t unused = 0;
        app_thread_exit_hook(&unused);
        EXPECT_EQ(app_thread_locals().exiting, 0);
        gmem_node_release(kNodeCall, gmem_node_take(kNodeCall));
        EXPECT_EQ(cache(kNodeCall).count, 32u) << "the cache is still in use";
    });
}

TEST_F(game_pool, the_pools_are_registered_exit_listeners) {
    std::set<uint32_t> slots;
    for (AppNodePool& p : gmem_node_pools) {
        ASSERT_LT(p.listener.slot, app_exit_listener_count);
        // The slot has to lead back to the same listener. The set then shows that no two pools
        // ended up in one slot.
        EXPECT_EQ(app_exit_listeners[p.listener.slot], &p.listener);
        EXPECT_NE(p.listener.ops, &app_exit_listener_base_ops);
        slots.insert(p.listener.slot);
    }
    EXPECT_EQ(slots.size(), 4u);
}

TEST_F(game_pool, threads_take_and_give_back_concurrently) {
    std::vector<std::thread> ts;
    for (uint32_t t = 0; t < 4; t++)
        ts.emplace_back([t] {
            std::mt19937 rng(t);
            std::vector<void*> held;
            for (int i = 0; i < 20000; i++) {
                AppNodeKind k = (AppNodeKind)(rng() % kNodeKinds);
                if (rng() % 2 || held.empty()) {
                    void* n = gmem_node_take(k);
                    // The pattern starts at byte 8 because the first word serves as the link while
                    // a node is free. If two threads ever got the same node, one would find the
                    // other's number in it.
                    memset((uint8_t*)n + 8, (int)t, kAppNodeSize - 8);
                    held.push_back(n);
                    // Node and kind go on the stack as a pair and come off in reverse order. The
                    // kind is needed to return the node to the pool it came from.
                    held.push_back((void*)(uintptr_t)k);
                } else {
                    AppNodeKind hk = (AppNodeKind)(uintptr_t)held.back();
                    held.pop_back();
                    void* n = held.back();
                    held.pop_back();
                    for (size_t b = 8; b < kAppNodeSize; b++) ASSERT_EQ(((uint8_t*)n)[b], (uint8_t)t);
                    gmem_node_release(hk, n);
                }
            }
            while (!held.empty()) {
                AppNodeKind hk = (AppNodeKind)(uintptr_t)held.back();
                held.pop_back();
                gmem_node_release(hk, held.back());
                held.pop_back();
            }
        });
    for (auto& t : ts) t.join();
    for (int k = 0; k < kNodeKinds; k++) {
        const AppNodePoolShared& s = gmem_node_shared[k];
        // The joins are over, so every thread's cache has been flushed. All nodes must be back,
        // and the free lists together must hold each slab's full 256.
        EXPECT_EQ(s.handed_out, 0) << k;
        int free = 0;
        for (const AppNodeSlab* slab = s.first; slab; slab = slab->next) free += free_nodes(slab);
        EXPECT_EQ(free, s.slabs * kAppSlabNodes) << k;
        EXPECT_EQ(gmem_node_pools[k].lock, 0u);
    }
}

TEST_F(game_pool, no_slab_from_the_heaps_stops_the_program) {
    // The heap pointers are cleared in the child process only. SetUp left the shared part empty
    // there too, so the refill has to ask for a slab.
    EXPECT_EXIT(
        {
            gmem_heaps.large = gmem_heaps.small = nullptr;
            gmem_node_pool_alloc();
        },
        ::testing::ExitedWithCode(70), "no 24592 bytes for a slab");
}

}  // namespace
