// The range allocator: carving from the high end, best fit, header words, merging on release,
// random patterns (one thread and several) that must give the whole range back, and the stop
// when the game heaps cannot supply a page of nodes.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "game/foundation/game_data.h"
#include "game/foundation/heaps.h"
#include "game/foundation/range.h"

namespace {

// Drives the range allocator over a host mapping and compares its free list, counters and node
// pool with values worked out by hand. The environment sets up the heaps behind the node pages
// once per process; the fixture maps fresh memory for each of its tests, manage hands one span of
// it to the heap, and expect_whole checks that the releases have rebuilt that span. churn supplies
// random traffic for the single-thread and the four-thread test. The node pool outlives a test, so
// its counters are compared with values read at the start.
constexpr uint64_t MiB = 1ull << 20;
const GameData kData = {16 * MiB, 4 * MiB, 4096, {}, nullptr};

uint64_t A(const void* p) { return (uint64_t)(uintptr_t)p; }

// The game heaps over host memory (the node pages come from them).
class RangeEnv : public ::testing::Environment {
    // gtest runs this once, before the first test. The heaps have to stand before a node page is
    // asked for, so they come ahead of the node set-up. The 20 MiB mapping equals the 16 and 4 MiB
    // in kData.
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        game_data_install(&kData);
        void* b = mmap(nullptr, 20 * MiB, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(b, MAP_FAILED);
        gmem_heaps_init(A(b), A(b) + 16 * MiB, kData.heap_threshold);
        gmem_range_nodes_init();
    }
};
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new RangeEnv);

class game_range : public ::testing::Test {
  protected:
    static constexpr uint64_t kSize = 4 * MiB;
    uint8_t* mem = nullptr;
    RangeHeap heap = {};
    int32_t nodes_before = 0;

    void SetUp() override {
        mem = (uint8_t*)mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(mem, MAP_FAILED);
        // The pool's count carries over from earlier tests, so expect_whole compares with this
        // reading and not with zero.
        nodes_before = gmem_range_pool.handed_out;
    }
    void TearDown() override { munmap(mem, kSize); }

    // Clearing the heap drops its list and counters and leaves the embedded head node as the one
    // free range. Offsets are relative to mem, which keeps expected values independent of where
    // the mapping landed.
    void manage(uint64_t offset, uint64_t size) {
        heap = {};
        heap.head.base = A(mem) + offset;
        heap.head.size = size;
    }
    // Starts at the embedded head, so the result has at least one entry even when the head is
    // empty.
    std::vector<std::pair<uint64_t, uint64_t>> free_list() const {
        std::vector<std::pair<uint64_t, uint64_t>> v;
        for (const RangeNode* r = &heap.head; r; r = r->next) v.push_back({r->base - A(mem), r->size});
        return v;
    }
    // The word 8 bytes below a caller's address holds the pointer to the allocation's node.
    const RangeNode* node_of(void* p) const { return *(RangeNode**)(A(p) - 8); }
    void expect_whole(uint64_t offset, uint64_t size) {
        EXPECT_EQ(free_list(), (std::vector<std::pair<uint64_t, uint64_t>>{{offset, size}}));
        EXPECT_EQ(heap.count, 0u);
        EXPECT_EQ(heap.total, 0u);
        EXPECT_EQ(gmem_range_pool.handed_out, nodes_before);
    }
};

TEST_F(game_range, allocations_are_carved_from_the_high_end) {
    // The range ends at 0x2000. Taking 0x100 bytes off gives 0x1f00, already a multiple of 0x100;
    // the header word sits at 0x1ef8, so the node covers 0x108 bytes and 0xef8 stay free.
    manage(0x1000, 0x1000);
    // The pattern shows whether an allocation writes into the owner fields; it must still be there
    // afterwards.
    memset(heap.owner_a, 0xa5, sizeof heap.owner_a);
    memset(heap.owner_b, 0xa5, sizeof heap.owner_b);
    void* p = gmem_range_alloc(&heap, 0x100, 0x100);
    EXPECT_EQ(A(p) - A(mem), 0x1f00u);
    const RangeNode* n = node_of(p);
    EXPECT_EQ(n->base - A(mem), 0x1ef8u);
    EXPECT_EQ(n->size, 0x108u);
    EXPECT_EQ(n->tag, kRangeAllocated);
    EXPECT_EQ(free_list(), (std::vector<std::pair<uint64_t, uint64_t>>{{0x1000, 0xef8}}));
    EXPECT_EQ(heap.count, 1u);
    EXPECT_EQ(heap.total, 0x108u);
    EXPECT_EQ(heap.owner_a[15], 0xa5);
    EXPECT_EQ(heap.owner_b[27], 0xa5);
    gmem_range_free(&heap, p);
    expect_whole(0x1000, 0x1000);

    void* q = gmem_range_alloc(&heap, 0x10, 4);
    EXPECT_EQ(A(q) - A(mem), 0x1ff0u) << "alignments below 8 count as 8";
    EXPECT_EQ(node_of(q)->size, 0x18u);
    gmem_range_free(&heap, q);
    gmem_range_free(&heap, nullptr);
    expect_whole(0x1000, 0x1000);
    // 0x2000 - 0xff9 is 0x1007, aligned down to 0x1000, and the header word would fall below the
    // range. With 0xff8 the address is 0x1008 and the header lands exactly on the base.
    EXPECT_EQ(gmem_range_alloc(&heap, 0xff9, 8), nullptr) << "no room for the header word";
    EXPECT_NE(gmem_range_alloc(&heap, 0xff8, 8), nullptr);
}

TEST_F(game_range, the_smallest_fitting_range_wins_and_an_emptied_one_leaves_the_list) {
    // The sizes are 8 short of round numbers so that block and header word together fill the spans
    // noted. g1 and g2 stay allocated to keep the freed ranges apart.
    manage(0, 0x1000);
    void* x = gmem_range_alloc(&heap, 0x2f8, 8);   // [0xd00, 0x1000)
    void* g1 = gmem_range_alloc(&heap, 0xf8, 8);   // [0xc00, 0xd00)
    void* z = gmem_range_alloc(&heap, 0x1f8, 8);   // [0xa00, 0xc00)
    void* g2 = gmem_range_alloc(&heap, 0xf8, 8);   // [0x900, 0xa00)
    gmem_range_free(&heap, x);
    gmem_range_free(&heap, z);
    EXPECT_EQ(free_list(), (std::vector<std::pair<uint64_t, uint64_t>>{{0, 0x900}, {0xa00, 0x200}, {0xd00, 0x300}}));
    EXPECT_EQ(node_of(x)->tag, kRangeReleased);
    void* a = gmem_range_alloc(&heap, 0x100, 8);
    EXPECT_EQ(A(a) - A(mem), 0xb00u) << "from the 0x200 range, not the 0x300 or the head";
    gmem_range_free(&heap, a);
    int32_t nodes = gmem_range_pool.handed_out;
    // 0x1f8 plus the header word is exactly 0x200, so the middle range is used up and its node
    // leaves the list.
    void* whole = gmem_range_alloc(&heap, 0x1f8, 8);
    EXPECT_EQ(A(whole) - A(mem), 0xa08u);
    EXPECT_EQ(free_list(), (std::vector<std::pair<uint64_t, uint64_t>>{{0, 0x900}, {0xd00, 0x300}}));
    EXPECT_EQ(gmem_range_pool.handed_out, nodes) << "one node out for the allocation, one back from the list";
    // Releases merge with both neighbours.
    gmem_range_free(&heap, g1);
    EXPECT_EQ(free_list(), (std::vector<std::pair<uint64_t, uint64_t>>{{0, 0x900}, {0xc00, 0x400}}));
    // This joins [0xa00, 0xc00) to the range above, giving [0xa00, 0x1000). g2 then closes the gap
    // between that and the head.
    gmem_range_free(&heap, whole);
    gmem_range_free(&heap, g2);
    expect_whole(0, 0x1000);
}

TEST_F(game_range, an_emptied_head_takes_its_space_back) {
    manage(0, 0x1000);
    void* hi = gmem_range_alloc(&heap, 0x7f8, 8);   // [0x800, 0x1000)
    void* lo = gmem_range_alloc(&heap, 0x7f8, 8);   // the whole head: [0, 0x800)
    // The head is part of the heap itself, so unlike other emptied ranges it stays listed with
    // size 0.
    EXPECT_EQ(free_list(), (std::vector<std::pair<uint64_t, uint64_t>>{{0, 0}}));
    gmem_range_free(&heap, hi);
    EXPECT_EQ(free_list(), (std::vector<std::pair<uint64_t, uint64_t>>{{0, 0}, {0x800, 0x800}}));
    gmem_range_free(&heap, lo);
    expect_whole(0, 0x1000);
}

using Live = std::map<uint64_t, uint64_t>;   // caller's address -> size asked

// Random allocations and releases, with each new block checked against its neighbours in live. The
// caller owns live and must release what is left in it. A failed ASSERT ends only this function,
// not the calling test.
void churn(RangeHeap* heap, uint32_t seed, int steps, Live* live) {
    std::mt19937 rng(seed);
    for (int i = 0; i < steps; i++) {
        if (rng() % 2 || live->empty()) {
            uint64_t size = 1 + rng() % 3000;
            uint32_t align = 1u << (rng() % 13);
            void* p = gmem_range_alloc(heap, size, align);
            if (!p) continue;
            uint64_t a = A(p);
            ASSERT_EQ(a % std::max<uint32_t>(align, 8), 0u);
            const RangeNode* n = *(RangeNode**)(a - 8);
            ASSERT_EQ(n->base, a - 8);
            ASSERT_GE(n->base + n->size, a + size);
            auto next = live->lower_bound(a);
            // The next block's node begins at its header word, 8 below its address, so this node
            // may reach that far and no further.
            if (next != live->end()) {
                ASSERT_LE(n->base + n->size, next->first - 8);
            }
            if (next != live->begin()) {
                ASSERT_LE(std::prev(next)->first + std::prev(next)->second, n->base);
            }
            // Writes the full size asked for, so an overlap would spoil another block's header
            // word, which its release depends on.
            memset(p, 0x77, size);
            (*live)[a] = size;
        } else {
            auto it = std::next(live->begin(), rng() % live->size());
            gmem_range_free(heap, (void*)it->first);
            live->erase(it);
        }
    }
}

TEST_F(game_range, random_patterns_give_the_whole_range_back) {
    // Leaving 0x40 bytes out at both ends gives the range a base and an end that are not page
    // aligned.
    manage(0x40, kSize - 0x80);
    Live live;
    churn(&heap, 7, 20000, &live);
    EXPECT_EQ(heap.count, live.size());
    for (const RangeNode* r = &heap.head; r->next; r = r->next) {
        EXPECT_LT(r->base + r->size, r->next->base) << "free neighbours are merged";
    }
    std::vector<uint64_t> order;
    for (auto& [a, n] : live) order.push_back(a);
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    for (uint64_t a : order) gmem_range_free(&heap, (void*)a);
    expect_whole(0x40, kSize - 0x80);
}

TEST_F(game_range, threads_share_a_heap_and_the_node_pool) {
    manage(0, kSize);
    std::vector<std::thread> ts;
    for (uint32_t t = 0; t < 4; t++)
        ts.emplace_back([this, t] {
            // Each thread releases only its own blocks, and the free list is read after the joins,
            // when nothing changes it any more.
            Live live;
            churn(&heap, 50 + t, 4000, &live);
            for (auto& [a, n] : live) gmem_range_free(&heap, (void*)a);
        });
    for (auto& t : ts) t.join();
    expect_whole(0, kSize);
}

TEST_F(game_range, a_missing_node_page_stops_the_program) {
    manage(0, 0x1000);
    // The globals are cleared inside the statement, which gtest runs in a child process, so later
    // tests keep their pool and heaps.
    EXPECT_EXIT(
        {
            gmem_range_pool = {};
            gmem_heaps.large = gmem_heaps.small = nullptr;
            gmem_range_alloc(&heap, 16, 8);
        },
        ::testing::ExitedWithCode(70), "no 8208 bytes for a page of range nodes");
}

TEST(game_range_pool, pages_of_256_nodes_grow_on_demand) {
    RangeHeap heap = {};
    std::vector<uint8_t> mem(1 << 20);
    heap.head.base = A(mem.data());
    heap.head.size = mem.size();
    int32_t pages = gmem_range_pool.pages, out = gmem_range_pool.handed_out;
    // Earlier tests may have left spare nodes. With 1 page and none handed out, 256 are spare and
    // 344 are missing, so (344 + 255) / 256 = 2 more pages are expected.
    int32_t spare = pages * 256 - out, need = std::max(0, 600 - spare);
    std::vector<void*> ps;
    for (int i = 0; i < 600; i++) ps.push_back(gmem_range_alloc(&heap, 8, 8));
    EXPECT_EQ(gmem_range_pool.handed_out, out + 600);
    EXPECT_EQ(gmem_range_pool.pages, pages + (need + 255) / 256);
    for (void* p : ps) gmem_range_free(&heap, p);
    EXPECT_EQ(gmem_range_pool.handed_out, out);
    EXPECT_EQ(gmem_range_pool_object.constructed, 1);
    EXPECT_NE(gmem_range_pool_object.ops, nullptr);
}

}  // namespace
