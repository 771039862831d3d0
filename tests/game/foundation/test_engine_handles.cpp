// The handle table: one instance, a reference kept per distinct object in the first free entry,
// duplicates refused with the counts restored, entry 0 replaced once all 64 are taken, null
// handles, and puts with value 0 that keep nothing.
#include "tests/game/foundation/test_engine_env.h"

#include <cstring>
#include <vector>

#include "game/foundation/handle_table.h"

using namespace engine_test;

ENGINE_TEST_ENV();

namespace {

// A render resource as the counting routines see it: the count at +160. The test holds one
// reference itself, so the table never drops the last.
struct Resource {
    uint8_t bytes[208] = {};
    int32_t refs() const {
        int32_t r;
        memcpy(&r, bytes + 160, 4);
        return r;
    }
    EngineResource* obj() { return (EngineResource*)bytes; }
};

std::vector<Resource> resources(size_t n) {
    std::vector<Resource> v(n);
    for (Resource& r : v) {
        int32_t one = 1;
        memcpy(r.bytes + 160, &one, 4);
    }
    return v;
}

class engine_handles : public ::testing::Test {
  protected:
    void SetUp() override { handle_table_construct(&t_); }
    bool put(EngineResource* obj, uint32_t value = 3) {
        RefHandle h = {obj};
        return handle_keeper_put(&t_, &h, value);
    }
    HandleTable t_;
};

}  // namespace

TEST_F(engine_handles, the_instance_is_made_once_and_starts_empty) {
    HandleTable* t = handle_table_instance();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(handle_table_instance(), t);
    EXPECT_TRUE(in_heaps(t));
    EXPECT_EQ(t->count, 0);
    for (const HandleTableEntry& e : t->entries) EXPECT_EQ(e.handle.obj, nullptr);
}

TEST_F(engine_handles, each_object_is_kept_once_in_the_first_free_entry) {
    auto r = resources(3);
    EXPECT_TRUE(put(r[0].obj()));
    EXPECT_EQ(t_.entries[0].handle.obj, r[0].obj());
    EXPECT_EQ(t_.entries[0].value, 3u);
    EXPECT_EQ(r[0].refs(), 2);
    EXPECT_FALSE(put(r[0].obj(), 5)) << "already kept";
    EXPECT_EQ(r[0].refs(), 2);
    EXPECT_EQ(t_.entries[0].value, 3u);
    EXPECT_TRUE(put(r[1].obj()));
    EXPECT_EQ(t_.entries[1].handle.obj, r[1].obj());
    EXPECT_EQ(t_.count, 2);
    // Value 0 keeps nothing and changes no count.
    EXPECT_TRUE(put(r[2].obj(), 0));
    EXPECT_EQ(r[2].refs(), 1);
    EXPECT_EQ(t_.entries[2].handle.obj, nullptr);
    EXPECT_EQ(t_.count, 2);
    // A null handle is the same as a free entry's.
    EXPECT_FALSE(put(nullptr));
    EXPECT_EQ(t_.count, 2);
    handle_table_reset(&t_);
    EXPECT_EQ(r[0].refs(), 1);
    EXPECT_EQ(r[1].refs(), 1);
}

TEST_F(engine_handles, with_every_entry_taken_entry_zero_is_replaced) {
    auto r = resources(kHandleTableEntries + 1);
    for (int i = 0; i < kHandleTableEntries; i++) ASSERT_TRUE(put(r[i].obj()));
    EXPECT_TRUE(put(r[kHandleTableEntries].obj()));
    EXPECT_EQ(t_.entries[0].handle.obj, r[kHandleTableEntries].obj());
    EXPECT_EQ(r[0].refs(), 1) << "the object in entry 0 lost the table's reference";
    EXPECT_EQ(r[kHandleTableEntries].refs(), 2);
    EXPECT_EQ(t_.count, kHandleTableEntries + 1);
    // Now a null handle is new too: it lands in entry 0.
    EXPECT_TRUE(put(nullptr));
    EXPECT_EQ(t_.entries[0].handle.obj, nullptr);
    EXPECT_EQ(r[kHandleTableEntries].refs(), 1);
    EXPECT_EQ(t_.count, kHandleTableEntries + 2);
    handle_table_reset(&t_);
    for (Resource& x : r) EXPECT_EQ(x.refs(), 1);
}
