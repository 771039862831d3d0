// Counted handle assignment and the texture registry on a double of the file layer: the two-step
// request, the statuses, the slot limit, names as addresses, the data heap given back after every
// request, and the teardown releasing every texture once.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/app/texture_registry.h"
#include "game/foundation/heaps.h"
#include "tests/game/app/app_env.h"
#include "tests/game/tasks/ncls_regions.h"

namespace {

// Runs the texture registry against four callbacks in place of the file layer: size, load,
// completion and texture making. A first gutil_lookup_b takes a slot and starts the read; a later
// one, once the read is complete, makes the texture and frees the file's bytes. gutil_lookup_a
// reports the state in between. The callbacks share globals that SetUp resets, and fake resources
// show through their counts who still holds a reference.
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

// A render resource as the counting routines see it: the count at +160.
struct alignas(8) Resource {
    uint8_t bytes[208] = {};
    // The first reference is the test's own, so balanced handle use ends at 1 and never takes a
    // fake resource to zero.
    Resource() { set_refs(1); }
    int32_t refs() const {
        int32_t r;
        memcpy(&r, bytes + 160, 4);
        return r;
    }
    void set_refs(int32_t r) { memcpy(bytes + 160, &r, 4); }
    EngineResource* obj() { return (EngineResource*)bytes; }
};

std::map<const char*, int32_t> g_sizes;   // by name address; absent: no file
bool g_complete = true;
int32_t g_load_id = 7;
int g_loads;
std::vector<std::pair<const void*, uint32_t>> g_made;   // data and size of each texture made
// The maker picks the next one by g_made.size(), so a test may make at most 40 textures; a request
// that only loads uses none.
Resource g_textures[40];

const TexRegFiles kFiles = {
    [](const char* name) { return g_sizes.count(name) ? g_sizes[name] : 0; },
    [](const char* name, void** block, int32_t size) {
        g_loads++;
        *block = gmem_alloc_aligned(16, (uint64_t)size);
        memset(*block, name[0], (size_t)size);
        return g_load_id;
    },
    [](int32_t id) { return g_complete && id == g_load_id; },
    [](RefHandle* out, const void* data, uint32_t size) {
        Resource& r = g_textures[g_made.size()];
        g_made.push_back({data, size});
        handle_init_from_ptr(out, r.obj(), 1, 0);
    },
};

class app_texreg : public ::testing::Test {
  protected:
    // The globals outlive each test, so they are reset first. The callbacks are in place before
    // the registry is constructed, and a failed ASSERT here skips the test body.
    void SetUp() override {
        g_sizes.clear();
        g_complete = true;
        g_load_id = 7;
        g_loads = 0;
        g_made.clear();
        for (Resource& r : g_textures) r.set_refs(1);
        gutil_texreg_files_set(&kFiles);
        gutil_texreg_construct(&reg_, &book_.heap, &data_.heap);
        ASSERT_EQ(reg_.ok, 1);
    }
    void TearDown() override {
        gutil_texreg_destruct(&reg_);
        gutil_texreg_files_set(nullptr);
    }
    // The data heap's region is as large as the game's large heap; cases narrow it.
    void data_room(uint64_t size) { ncls_heap_set_region(&data_.heap, data_.base(), size); }
    // 64 KiB for the map and its nodes, 32 MiB for file blocks. The registry is given pointers to
    // both heaps, so TearDown destructs it while they still exist.
    ncls_test::Region book_{1 << 16}, data_{32 << 20};
    TexRegistry reg_ = {};
};

const char kA[] = "tex/a.dds", kB[] = "tex/b.dds", kMissing[] = "tex/none.dds";

}  // namespace

TEST_F(app_texreg, RequestLoadsThenTheNextRequestMakesTheTexture) {
    g_sizes[kA] = 100;
    EXPECT_EQ(gutil_lookup_a(&reg_, kA), 0x80000004u);
    // Holds the read open so that the loading state, 1, can be seen before a texture is made.
    g_complete = false;
    EXPECT_EQ(gutil_lookup_b(&reg_, kA, 1), 0u);
    EXPECT_EQ(g_loads, 1);
    EXPECT_EQ(gutil_lookup_a(&reg_, kA), 1u);
    EXPECT_EQ(gutil_lookup_b(&reg_, kA, 0), 1u) << "still loading";
    EXPECT_EQ(reg_.entries[0].keep, 0) << "the latest request's flag";
    EXPECT_EQ(ncls_test::block_count(data_.heap), 0u) << "the reserved block went back to the data heap";
    EXPECT_EQ(data_.heap.used, 0u);
    // Noted now because the entry's pointer is cleared later; the maker must be handed this same
    // block.
    const void* bytes = reg_.entries[0].data;
    ASSERT_NE(bytes, nullptr);

    g_complete = true;
    EXPECT_EQ(gutil_lookup_b(&reg_, kA, 1), 0u);
    EXPECT_EQ(g_loads, 1) << "each file is read once";
    ASSERT_EQ(g_made.size(), 1u);
    EXPECT_EQ(g_made[0].first, bytes);
    EXPECT_EQ(g_made[0].second, 100u);
    const TexRegEntry& e = reg_.entries[0];
    EXPECT_EQ(e.state, 0);
    EXPECT_EQ(e.data, nullptr) << "the file's bytes are freed once the texture is made";
    EXPECT_EQ(e.texture.obj, g_textures[0].obj());
    // One reference for the test plus one for the entry; 3 would mean that the maker's handle was
    // never released.
    EXPECT_EQ(g_textures[0].refs(), 2) << "the maker's reference was dropped, the entry keeps one";
    EXPECT_EQ(e.keep, 1);
    EXPECT_EQ(gutil_lookup_a(&reg_, kA), 0u);
    EXPECT_EQ(gutil_lookup_b(&reg_, kA, 0), 0u);
    EXPECT_EQ(g_made.size(), 1u) << "a ready entry never changes";
    EXPECT_EQ(reg_.keys[0], kA);
}

TEST_F(app_texreg, FailuresGiveTheSlotBack) {
    g_sizes[kB] = 64;
    struct Case {
        const char* what;
        uint32_t want;
    } cases[] = {
        {"missing", 0x80000002u},
        {"empty", 0x80000002u},
        {"no data heap room", 0x80000001u},
        {"load refused", 0x80000000u},
        // Block sizes are 24 bits: a file of 16 MiB is refused even where the heap has room.
        {"16 MiB file", 0x80000001u},
    };
    for (const Case& k : cases) {
        const std::string w = k.what;
        // The cases share this one address, so a key left behind by one failure would still be
        // there for the next.
        static const char kName[] = "tex/failing.dds";
        g_sizes.erase(kName);
        if (w == "empty") g_sizes[kName] = 0;
        if (w == "no data heap room" || w == "load refused") g_sizes[kName] = 4096;
        if (w == "16 MiB file") g_sizes[kName] = 16 << 20;
        // 1000 bytes cannot hold the 4096-byte file. 32 MiB could hold the 16 MiB one, but its
        // size, 0x1000000, is one more than 24 bits can express, so the refusal comes from the
        // block limit and not from lack of room.
        data_room(w == "no data heap room" ? 1000 : w == "16 MiB file" ? 32 << 20 : 1 << 20);
        g_load_id = w == "load refused" ? 0 : 7;
        EXPECT_EQ(gutil_lookup_b(&reg_, kName, 0), k.want) << w;
        for (const char* key : reg_.keys) EXPECT_EQ(key, gutil_texreg_empty_key) << w;
        EXPECT_EQ(gutil_lookup_a(&reg_, kName), 0x80000004u) << w;
        EXPECT_EQ(ncls_test::block_count(data_.heap), 0u) << w;
    }
    g_load_id = 7;
    data_room(1 << 20);
    EXPECT_EQ(gutil_lookup_b(&reg_, kB, 0), 0u) << "slot 0 is free again";
    EXPECT_EQ(reg_.keys[0], kB);
}

// 64 names fit, from slot 0 up; the 65th finds no slot, the registered ones go on working. Equal
// texts at two addresses are two names.
TEST_F(app_texreg, SixtyFourSlotsAndNamesByAddress) {
    static char names[65][16];
    for (int i = 0; i < 65; i++) {
        snprintf(names[i], sizeof names[i], "tex/%02d.dds", i);
        g_sizes[names[i]] = 16 + i;
    }
    for (int i = 0; i < 64; i++) {
        // One request per name only starts its load, so filling 64 slots takes nothing from the 40
        // fake textures.
        ASSERT_EQ(gutil_lookup_b(&reg_, names[i], 0), 0u) << i;
        ASSERT_EQ(reg_.keys[i], names[i]);
    }
    EXPECT_EQ(gutil_lookup_b(&reg_, names[64], 0), 0x80000001u);
    EXPECT_EQ(gutil_lookup_b(&reg_, names[5], 0), 0u);
    // This second request makes the first texture of the test, so slot 5 gets resource 0; its file
    // has 16 + 5 = 21 bytes.
    EXPECT_EQ(reg_.entries[5].texture.obj, g_textures[0].obj());
    EXPECT_EQ(g_made[0].second, 21u);

    gutil_texreg_destruct(&reg_);
    gutil_texreg_construct(&reg_, &book_.heap, &data_.heap);
    static char same[2][12] = {"tex/x.dds", "tex/x.dds"};
    for (auto& s : same) g_sizes[s] = 8;
    EXPECT_EQ(gutil_lookup_b(&reg_, same[0], 0), 0u);
    EXPECT_EQ(gutil_lookup_a(&reg_, same[1]), 0x80000004u);
    EXPECT_EQ(gutil_lookup_b(&reg_, same[1], 0), 0u);
    EXPECT_EQ(reg_.keys[0], same[0]);
    EXPECT_EQ(reg_.keys[1], same[1]);
    EXPECT_EQ(reg_.map->count, 2u);
}

TEST_F(app_texreg, DestructReleasesEveryTextureOnce) {
    g_sizes[kA] = 10;
    g_sizes[kB] = 20;
    for (const char* n : {kA, kB}) {
        // The first call loads and, with g_complete true, the second makes the texture.
        gutil_lookup_b(&reg_, n, 0);
        gutil_lookup_b(&reg_, n, 0);
    }
    EXPECT_EQ(g_textures[0].refs(), 2);
    EXPECT_EQ(g_textures[1].refs(), 2);
    EXPECT_GT(ncls_test::block_count(book_.heap), 0u);
    gutil_texreg_destruct(&reg_);
    EXPECT_EQ(g_textures[0].refs(), 1);
    EXPECT_EQ(g_textures[1].refs(), 1);
    EXPECT_EQ(ncls_test::block_count(book_.heap), 0u) << "the map and its nodes went back to the book heap";
    for (const char* key : reg_.keys) EXPECT_EQ(key, gutil_texreg_empty_key);
    // TearDown destructs reg_ again, so it needs a constructed registry.
    gutil_texreg_construct(&reg_, &book_.heap, &data_.heap);
}

TEST_F(app_texreg, ConstructWithoutRoomForTheMap) {
    // 40 bytes are too few for the map, yet the constructor must still set each slot to the empty
    // key.
    ncls_test::Region tiny(40);
    TexRegistry r = {};
    gutil_texreg_construct(&r, &tiny.heap, &data_.heap);
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.map, nullptr);
    for (const char* key : r.keys) EXPECT_EQ(key, gutil_texreg_empty_key);
}

TEST(app_handles, AssignmentKeepsTheCounts) {
    Resource a, b;
    RefHandle h = {}, g = {};
    gutil_handle_assign_raw(&h, a.obj());
    EXPECT_EQ(a.refs(), 2);
    gutil_handle_copy_assign(&g, &h);
    EXPECT_EQ(a.refs(), 3);
    // Releasing the old object before taking the new one could drop the last reference here, so
    // count and pointer must both come through unchanged.
    gutil_handle_copy_assign(&h, &h);
    EXPECT_EQ(a.refs(), 3) << "onto itself";
    EXPECT_EQ(h.obj, a.obj());
    // Takes a reference on b (1 to 2) and gives back the one g held on a (3 to 2).
    gutil_handle_assign_raw(&g, b.obj());
    EXPECT_EQ(a.refs(), 2);
    EXPECT_EQ(b.refs(), 2);
    gutil_handle_assign_raw(&h, nullptr);
    EXPECT_EQ(h.obj, nullptr);
    EXPECT_EQ(a.refs(), 1);
    uint64_t x = 1, y = 2;
    gutil_handle_swap(&x, &y);
    EXPECT_EQ(x, 2u);
    EXPECT_EQ(y, 1u);
    handle_release(&g);
    EXPECT_EQ(b.refs(), 1);
}
