// The game's mspace allocator: chunk sizes and the state layout, bins and best fit, aligned and
// re-sized blocks, exhaustion, corruption stops, and random allocation patterns (one thread and
// several) checked against a shadow model.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "game/foundation/mspace.h"
#include "platform_modules/plt.h"

namespace {

// The mapping size and the capacity given to the space. It is also one of the request sizes that
// must fail, since the state chunk and the foot already take part of it.
constexpr uint64_t kCap = 64ull << 20;

uint64_t A(const void* p) { return (uint64_t)(uintptr_t)p; }
// The head word sits in the 8 bytes below the payload. Its low three bits are flags, which is why
// chunk_of masks them off: bit 0 says the chunk before is in use, bit 1 that this chunk is.
uint64_t head_of(const void* p) { return *(const uint64_t*)(A(p) - 8); }
uint64_t chunk_of(const void* p) { return head_of(p) & ~7ull; }

// The statement runs in a child process, so the damage it does to the heap never reaches the
// parent. One test can therefore hold several stops, each starting from the same intact blocks.
#define EXPECT_STOP(stmt) EXPECT_EXIT(stmt, ::testing::ExitedWithCode(70), "heap corruption")

// Every test gets its own mapping and space, so a test may damage or leave blocks behind without
// touching the next one. fresh_top is the baseline that expect_pristine compares with.
class game_mspace : public ::testing::Test {
  protected:
    uint8_t* block = nullptr;
    Mspace* m = nullptr;
    uint64_t fresh_top = 0;

    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        block = (uint8_t*)mmap(nullptr, kCap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(block, MAP_FAILED);
        m = gmem_create_mspace(block, kCap);
        ASSERT_NE(m, nullptr);
        fresh_top = m->topsize;
    }
    void TearDown() override { munmap(block, kCap); }

    // Nothing handed out: one top chunk over everything between the state chunk and the foot.
    void expect_pristine() {
        // The top regains its full size only when all freed chunks have merged back into it. A
        // non-zero dvsize or a set bin bit would mean that a free piece is still kept apart.
        EXPECT_EQ(m->topsize, fresh_top);
        EXPECT_EQ(m->in_use, 0u);
        EXPECT_EQ(m->dvsize, 0u);
        EXPECT_EQ(m->smallmap, 0u);
        EXPECT_EQ(m->treemap, 0u);
    }
};

TEST_F(game_mspace, creation_lays_out_the_state_chunk_and_the_top) {
    // A page-aligned block: the state chunk starts 16 bytes in so that its payload is 32-aligned.
    EXPECT_EQ(A(m), A(block) + 32);
    // Both use bits are set although no caller asked for this chunk: the state lives inside the
    // space as an allocated chunk, so merging of free chunks stops at it.
    EXPECT_EQ(head_of(m), kMspaceStateChunk | 3);
    EXPECT_EQ(A(m->top), A(block) + 16 + kMspaceStateChunk);
    // The top ends kMspaceTopFoot bytes before the end of the block. The head word just past it
    // holds that same size with no flag bits, as the check two lines down shows.
    EXPECT_EQ(m->topsize, A(block) + kCap - A(m->top) - kMspaceTopFoot);
    EXPECT_EQ(m->top->head, m->topsize | 1);
    EXPECT_EQ(*(uint64_t*)(A(m->top) + m->topsize + 8), kMspaceTopFoot);
    EXPECT_EQ(m->least_addr, A(block));
    EXPECT_EQ(m->seg.size, kCap);
    EXPECT_EQ(m->seg.flags, 8u);
    EXPECT_EQ(m->flags & 6u, 6u);
    EXPECT_EQ(m->trim_check, 2ull << 20);
    EXPECT_EQ(m->magic, gmem_mparams().magic);
    EXPECT_NE(m->magic, 0u);
    EXPECT_EQ(m->magic & 7, 0u);
    // An empty bin is a ring of one: both links point at the bin itself. Linking a first chunk in
    // or the last one out then needs no null case.
    for (int i = 0; i < 32; i++) {
        MChunk* bin = (MChunk*)&m->smallbins[2 * i];
        EXPECT_EQ(bin->fd, bin);
        EXPECT_EQ(bin->bk, bin);
    }
    // A capacity of exactly the minimum is still refused, so the bound is exclusive. The address
    // lies inside the running space, but a refused creation hands nothing out there.
    EXPECT_EQ(gmem_create_mspace(block + 4096, kMspaceMinCapacity), nullptr);
    EXPECT_EQ(gmem_create_mspace(block + 4096, 0), nullptr);
}

TEST_F(game_mspace, requests_take_chunks_of_their_padded_size) {
    struct Case {
        // The chunk is the request plus 16 bytes, rounded up to 32. For example 48 + 16 = 64 fits
        // exactly, while 49 + 16 = 65 goes up to 96; zero bytes still take the smallest chunk of
        // 32.
        uint64_t bytes, chunk;
    } cases[] = {{0, 32}, {1, 32}, {14, 32}, {15, 32}, {16, 32}, {17, 64}, {48, 64}, {49, 96}, {208, 224}, {209, 256}, {1000, 1024}};
    for (const Case& c : cases) {
        void* p = gmem_mspace_malloc(m, c.bytes);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(A(p) % 32, 0u);
        EXPECT_EQ(chunk_of(p), c.chunk) << c.bytes;
        EXPECT_EQ(gmem_usable_size(p), c.chunk - 16) << c.bytes;
        // Each block is freed before the next request, so in_use holds one chunk at a time. After
        // the free its head no longer counts as in use, and the usable size reads as 0.
        EXPECT_EQ(m->in_use, c.chunk);
        gmem_mspace_free(m, p);
        EXPECT_EQ(gmem_usable_size(p), 0u);
    }
    expect_pristine();
}

TEST_F(game_mspace, too_large_and_exhausting_requests_fail_with_errno_12) {
    void* keep = gmem_mspace_malloc(m, 100);
    uint64_t top = m->topsize, used = m->in_use;
    // Adding the 16 bytes of padding to ~0 wraps to 15, which would pass for a 32-byte chunk, so
    // the size has to be refused before it is padded. kCap does not wrap; it is simply more than
    // the top holds.
    for (uint64_t bytes : {~0ull - 127, ~0ull, (unsigned long long)kCap}) {
        *plt_errno_location() = 0;
        EXPECT_EQ(gmem_mspace_malloc(m, bytes), nullptr) << bytes;
        EXPECT_EQ(*plt_errno_location(), 12);
        EXPECT_EQ(m->topsize, top);
        EXPECT_EQ(m->in_use, used);
    }
    *plt_errno_location() = 0;
    // Size plus alignment comes to 2^64 - 128, the first size of the loop above. The alignment has
    // to be counted in when the limit is checked.
    EXPECT_EQ(gmem_mspace_memalign(m, 4096, ~0ull - 4096 - 127), nullptr);
    EXPECT_EQ(*plt_errno_location(), 12);
    // A failed realloc leaves the old block alone: 100 + 16 rounds up to 128, and that is still
    // its chunk.
    EXPECT_EQ(gmem_mspace_realloc(m, keep, ~0ull - 127), nullptr);
    EXPECT_EQ(chunk_of(keep), 128u);
    // The space never grows: once the top is gone, requests fail.
    std::vector<void*> all;
    while (void* p = gmem_mspace_malloc(m, 60000)) all.push_back(p);
    // One request takes 60032 bytes, so at most 1117 fit in the 64 MiB. The bound of 200 is loose
    // on purpose and does not depend on the size of the state chunk.
    EXPECT_GT(all.size(), 200u);
    EXPECT_EQ(gmem_mspace_malloc(m, 60000), nullptr);
    for (void* p : all) gmem_mspace_free(m, p);
    gmem_mspace_free(m, keep);
    expect_pristine();
}

TEST_F(game_mspace, freed_chunks_are_reused_by_exact_and_best_fit) {
    // Guards keep the freed chunks apart and away from the top.
    void* a = gmem_mspace_malloc(m, 1024);
    void* g1 = gmem_mspace_malloc(m, 16);
    void* b = gmem_mspace_malloc(m, 512);
    void* g2 = gmem_mspace_malloc(m, 16);
    void* c = gmem_mspace_malloc(m, 768);
    void* g3 = gmem_mspace_malloc(m, 16);
    void* s = gmem_mspace_malloc(m, 40);
    void* g4 = gmem_mspace_malloc(m, 16);
    // The three larger chunks go to the trees and s to a small bin. Without the guards they would
    // merge with each other and the top, and no separate sizes would be left to choose from.
    for (void* p : {a, b, c, s}) gmem_mspace_free(m, p);
    EXPECT_NE(m->treemap, 0u);
    EXPECT_EQ(gmem_mspace_malloc(m, 40), s);    // the 64-byte small bin
    EXPECT_EQ(gmem_mspace_malloc(m, 400), b);   // best fit among 1056, 544 and 800 bytes
    // 700 bytes need a 736-byte chunk. What is left of b is only 128 bytes, so the 800-byte chunk
    // is the smallest that fits, and the one of 1056 stays whole for the last request.
    EXPECT_EQ(gmem_mspace_malloc(m, 700), c);
    EXPECT_EQ(gmem_mspace_malloc(m, 1000), a);
    for (void* p : {a, b, c, s, g1, g2, g3, g4}) gmem_mspace_free(m, p);
    expect_pristine();
}

TEST_F(game_mspace, memalign_rounds_the_alignment_up_to_a_power_of_two) {
    struct Case {
        uint64_t align, want;
    } cases[] = {{8, 32}, {32, 32}, {48, 64}, {64, 64}, {100, 128}, {4096, 4096}, {65536, 65536}};
    // This block is never freed, so in_use is measured from base_use and the test does not end
    // pristine; the unmapping in TearDown takes care of it.
    gmem_mspace_malloc(m, 24);   // moves the top off any large alignment
    uint64_t base_use = m->in_use;
    for (const Case& c : cases) {
        void* p = gmem_mspace_memalign(m, c.align, 300);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(A(p) % c.want, 0u) << c.align;
        EXPECT_GE(gmem_usable_size(p), 300u);
        // An aligned block is cut out of a larger piece. The parts before and after it must go
        // back to the space, or in_use would exceed the one chunk.
        EXPECT_EQ(m->in_use - base_use, chunk_of(p)) << "only the final chunk counts";
        memset(p, 0x5a, 300);
        gmem_mspace_free(m, p);
        EXPECT_EQ(m->in_use, base_use);
    }
}

TEST_F(game_mspace, realloc_grows_and_shrinks_in_place_or_moves) {
    char* p = (char*)gmem_mspace_malloc(m, 100);
    memset(p, 7, 100);
    EXPECT_EQ(gmem_mspace_realloc(m, p, 5000), p) << "the next chunk is the top";
    // 5000 + 16 rounds up to 5024. The block takes the missing bytes from the top, so its address
    // and contents stay.
    EXPECT_EQ(chunk_of(p), 5024u);
    EXPECT_EQ(m->in_use, 5024u);
    EXPECT_EQ(gmem_mspace_realloc(m, p, 0), p) << "zero bytes shrinks, it does not free";
    EXPECT_EQ(chunk_of(p), 32u);
    EXPECT_EQ(m->in_use, 32u);
    EXPECT_EQ(m->topsize, fresh_top - 32) << "the cut-off rest went back to the top";
    void* guard = gmem_mspace_malloc(m, 16);
    // 16 bytes are all that the 32-byte chunk can hold, so this fills it to the end.
    memset(p, 9, 16);
    char* q = (char*)gmem_mspace_realloc(m, p, 3000);
    ASSERT_NE(q, p) << "boxed in by the guard: it moves";
    for (int i = 0; i < 16; i++) EXPECT_EQ(q[i], 9);
    // The sum also shows that the move freed the old chunk; otherwise its 32 bytes would still be
    // counted.
    EXPECT_EQ(m->in_use, chunk_of(q) + chunk_of(guard));
    // A free next chunk lets a block grow in place; the rest of it is split off.
    char* x = (char*)gmem_mspace_malloc(m, 200);
    void* y = gmem_mspace_malloc(m, 500);
    void* z = gmem_mspace_malloc(m, 16);
    gmem_mspace_free(m, y);
    uint64_t before = m->in_use;
    EXPECT_EQ(gmem_mspace_realloc(m, x, 600), x);
    EXPECT_EQ(chunk_of(x), 640u);
    // x has 224 bytes and y's free chunk 544, together 768. Growing to 640 leaves 128 to split
    // off, and in_use rises by 416 only.
    EXPECT_EQ(m->in_use, before + 640 - 224);
    for (void* b : {(void*)q, guard, (void*)x, z}) gmem_mspace_free(m, b);
    expect_pristine();
}

TEST_F(game_mspace, corruption_stops_the_program) {
    void* p = gmem_mspace_malloc(m, 100);
    void* q = gmem_mspace_malloc(m, 100);
    void* r = gmem_mspace_malloc(m, 100);
    // Keeps r away from the top, so that freeing r leaves it in a bin rather than merging it.
    gmem_mspace_malloc(m, 16);
    EXPECT_STOP({
        gmem_mspace_free(m, p);
        gmem_mspace_free(m, p);
    }) << "double free";
    // The address is under least_addr, so it can be refused without reading a head there.
    EXPECT_STOP(gmem_mspace_free(m, block - 4096)) << "below the space";
    // With bit 0 of q's head cleared, q claims that p is already free. Freeing p compares the two
    // and must stop before it merges anything.
    EXPECT_STOP({
        *(uint64_t*)(A(q) - 8) &= ~1ull;
        gmem_mspace_free(m, p);
    }) << "the next chunk forgot its neighbour";
    // p and r both have 128-byte chunks and share a bin; q, still in use between them, keeps them
    // from merging. r was freed last and is therefore the first one taken.
    EXPECT_STOP({
        gmem_mspace_free(m, p);
        gmem_mspace_free(m, r);
        *(void**)r = q;   // the bin's first chunk now links to a chunk that does not link back
        gmem_mspace_malloc(m, 100);
    }) << "broken bin link";
    EXPECT_STOP({
        *(uint64_t*)(A(q) - 8) &= ~3ull;
        gmem_mspace_realloc(m, q, 1000);
    }) << "realloc of a chunk not in use";
}

using Live = std::map<uint64_t, std::pair<uint64_t, uint8_t>>;   // address -> size, fill byte

// Random allocations, frees, re-sizes and aligned allocations, each block filled with its own
// byte and checked against the others; the blocks still live stay in *live. With heads, the head
// words are read as well (they belong to the allocator: one thread only).
void churn(Mspace* m, uint32_t seed, int steps, Live* live, bool heads = true) {
    std::mt19937 rng(seed);
    // Six in ten sizes are below 220 bytes, three below 4000 and one below 70000, so small bins,
    // trees and large splits all get work. Zero is a possible size.
    auto size = [&]() -> uint64_t {
        uint32_t k = rng() % 10;
        return k < 6 ? rng() % 220 : k < 9 ? rng() % 4000 : rng() % 70000;
    };
    // Probes at most 16 bytes spread over the block, plus the last one, which a neighbour growing
    // downwards would hit first. A block of zero bytes counts as intact.
    auto intact = [&](uint64_t a) {
        auto [n, fill] = (*live)[a];
        const uint8_t* b = (const uint8_t*)a;
        for (uint64_t i = 0; i < n; i += 1 + n / 16)
            if (b[i] != fill) return false;
        return n == 0 || b[n - 1] == fill;
    };
    // An ASSERT in here leaves only the lambda, not churn; that is why the main loop polls
    // HasFatalFailure.
    auto add = [&](void* p, uint64_t n, uint64_t align) {
        ASSERT_NE(p, nullptr);
        uint64_t a = A(p);
        ASSERT_EQ(a % align, 0u);
        if (heads) {
            ASSERT_GE(gmem_usable_size(p), n);
        }
        // The live blocks do not overlap each other, so comparing the new one with its nearest
        // neighbour on either side is enough. The map's address order gives both.
        auto next = live->lower_bound(a);
        if (next != live->end()) {
            ASSERT_LE(a + (heads ? gmem_usable_size(p) : n), next->first);
        }
        if (next != live->begin()) {
            auto prev = std::prev(next);
            ASSERT_LE(prev->first + (heads ? gmem_usable_size((void*)prev->first) : prev->second.first), a);
        }
        uint8_t fill = (uint8_t)rng();
        memset(p, fill, n);
        (*live)[a] = {n, fill};
    };
    for (int i = 0; i < steps && !::testing::Test::HasFatalFailure(); i++) {
        // Ten of the 20 values add a block and eight remove one, so the live set grows by about a
        // tenth of the steps. Far more steps would in time fill the space and fail the null check
        // in add.
        uint32_t op = rng() % 20;
        if (op < 8 || live->empty()) {
            uint64_t n = size();
            add(gmem_mspace_malloc(m, n), n, 32);
        } else if (op < 16) {
            auto it = std::next(live->begin(), rng() % live->size());
            ASSERT_TRUE(intact(it->first));
            gmem_mspace_free(m, (void*)it->first);
            live->erase(it);
        } else if (op < 18) {
            auto it = std::next(live->begin(), rng() % live->size());
            uint64_t old = it->first, keep = it->second.first;
            uint8_t fill = it->second.second;
            ASSERT_TRUE(intact(old));
            uint64_t n = size();
            // The entry goes before the call because the old address may be given out again; add
            // would then measure the new block against a stale one.
            live->erase(it);
            uint8_t* p = (uint8_t*)gmem_mspace_realloc(m, (void*)old, n);
            ASSERT_NE(p, nullptr);
            for (uint64_t j = 0; j < std::min(n, keep); j += 1 + n / 8) ASSERT_EQ(p[j], fill);
            add(p, n, 32);
        } else {
            // Alignments run from 64 to 8192 bytes.
            uint64_t align = 64ull << (rng() % 8), n = size();
            add(gmem_mspace_memalign(m, align, n), n, align);
        }
    }
}

TEST_F(game_mspace, random_patterns_keep_blocks_apart_and_intact) {
    Live live;
    churn(m, 1234, 30000, &live);
    uint64_t used = 0;
    for (auto& [a, e] : live) used += chunk_of((void*)a);
    // in_use must equal the sum of the live chunks' full sizes, padding included.
    EXPECT_EQ(m->in_use, used);
    for (auto& [a, e] : live) gmem_mspace_free(m, (void*)a);
    expect_pristine();
}

TEST_F(game_mspace, threads_share_a_space_under_its_lock) {
    std::vector<std::thread> ts;
    for (uint32_t t = 0; t < 4; t++)
        ts.emplace_back([this, t] {
            // Each thread knows only its own blocks, so a clash with another thread's block shows
            // up as a wrong fill byte. Heads stay unread because a neighbour's free may change
            // their flags at the same moment.
            Live live;
            churn(m, 99 + t, 6000, &live, false);
            for (auto& [a, e] : live) gmem_mspace_free(m, (void*)a);
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(m->lock, 0u);
    expect_pristine();
}

}  // namespace
