// Reference-counted handles: construction flags, copies, assignment by copy and swap, the last
// release, release order of handle vectors, counted references whose count is already 0, and
// counts changed from several threads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "game/foundation/handles.h"
#include "platform_modules/plt.h"

namespace {

std::vector<int> g_destroyed;   // ids of destroyed objects, in order

// A render resource: operation table at +0 (destroy at byte +48), count at +160, destroy-now
// byte at +201, and an id of the test's own at +300.
struct alignas(8) Resource {
    uint8_t bytes[360] = {};
    explicit Resource(int id, uint8_t now = 1) {
        // Static, so the table outlives the constructor that stores its address. Slot 6 of 8-byte
        // pointers lies at byte 48.
        static void (*const ops[8])(EngineResource*) = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, destroy};
        const void* t = ops;
        memcpy(bytes, &t, 8);
        bytes[201] = now;
        memcpy(bytes + 300, &id, 4);
    }
    // r is the address of bytes, so the offsets match the constructor's. It only records the id:
    // resources live on the test's stack, and their counts can still be read after a destroy.
    static void destroy(EngineResource* r) {
        int id;
        memcpy(&id, (uint8_t*)r + 300, 4);
        g_destroyed.push_back(id);
    }
    EngineResource* get() { return (EngineResource*)bytes; }
    int32_t refs() const {
        int32_t n;
        memcpy(&n, bytes + 160, 4);
        return n;
    }
};

// base has to remain the first member, because destroy casts the CountedObject pointer straight
// back to Counted.
struct Counted {
    CountedObject base;
    int id;
    static void dtor(CountedObject*) {}
    static void destroy(CountedObject* o) { g_destroyed.push_back(((Counted*)o)->id); }
    static constexpr CountedObjectOps kOps = {dtor, destroy};
    explicit Counted(int i, int32_t refs = 0) : base{&kOps, refs}, id(i) {}
};

// aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up: 100
// bytes at alignment 64 become 128.
void* host_alloc(uint64_t size, uint64_t align) { return aligned_alloc(align, (size + align - 1) / align * align); }
void host_free(void* p) { free(p); }

class game_handles : public ::testing::Test {
  protected:
    void SetUp() override {
        g_destroyed.clear();
        plt_set_allocator_callbacks(host_alloc, host_free);
    }
};

TEST_F(game_handles, null_handles_do_nothing) {
    RefHandle h, c;
    handle_init_null(&h);
    EXPECT_EQ(h.obj, nullptr);
    handle_copy(&c, &h);
    EXPECT_EQ(c.obj, nullptr);
    handle_release(&h);
    handle_assign(&h, &c);
    handle_init_from_ptr(&h, nullptr, 1, 1);
    CountedRef r;
    counted_ref_init(&r, nullptr, 1, 1);
    counted_ref_release(&r);
    SysHandleA a;
    handle_sys_a_init_null(&a);
    handle_sys_a_release(&a);
    SysHandleB b;
    handle_sys_b_init_null(&b);
    handle_sys_b_release(&b);
    StreamHandle s;
    handle_stream_init_null(&s);
    handle_stream_release(&s);
    EXPECT_TRUE(g_destroyed.empty());
}

TEST_F(game_handles, construction_flags_add_zero_one_or_two_references) {
    // Only bit 0 of each flag counts, and extra matters only when add has its bit set: {2, 1} adds
    // nothing, {3, 2} adds one and {3, 3} adds two.
    struct Case {
        uint32_t add, extra;
        int32_t refs;
    } cases[] = {{1, 0, 1}, {1, 1, 2}, {0, 1, 0}, {2, 1, 0}, {3, 2, 1}, {3, 3, 2}};
    for (const Case& c : cases) {
        // A fresh object for each case, so the count equals what the construction added. The
        // handles are never released, and nothing is destroyed here.
        Resource res(1);
        RefHandle h;
        handle_init_from_ptr(&h, res.get(), c.add, c.extra);
        EXPECT_EQ(h.obj, res.get());
        EXPECT_EQ(res.refs(), c.refs) << c.add << "," << c.extra;
        Counted obj(1);
        CountedRef r;
        counted_ref_init(&r, &obj.base, c.add, c.extra);
        EXPECT_EQ(obj.base.refs, c.refs) << c.add << "," << c.extra;
    }
}

TEST_F(game_handles, copies_and_assignments_move_references) {
    Resource a(1), b(2);
    RefHandle ha, hb, copy;
    handle_init_from_ptr(&ha, a.get(), 1, 0);
    handle_init_from_ptr(&hb, b.get(), 1, 0);
    // A stale pointer is planted in the target to show that copying treats it as raw memory: b
    // keeps its count of 1.
    copy.obj = b.get();
    handle_copy(&copy, &ha);   // copy construction: the old value is not released
    EXPECT_EQ(a.refs(), 2);
    EXPECT_EQ(b.refs(), 1);
    // The count passes through a temporary extra reference and comes back to 2; releasing the old
    // value before taking the new one could destroy an object held only by this handle.
    handle_assign(&copy, &copy);
    EXPECT_EQ(a.refs(), 2) << "assigning a handle to itself";
    handle_assign(&copy, &hb);
    EXPECT_EQ(a.refs(), 1);
    EXPECT_EQ(b.refs(), 2);
    // The raw form takes a reference of its own, so a goes back to 2 while b loses the one that
    // copy held.
    handle_assign_raw(&copy, a.get());
    EXPECT_EQ(a.refs(), 2);
    EXPECT_EQ(b.refs(), 1);
    handle_assign_raw(&copy, nullptr);
    EXPECT_EQ(copy.obj, nullptr);
    EXPECT_EQ(a.refs(), 1);
    EXPECT_TRUE(g_destroyed.empty());
    // copy was set to null above, so ha holds the last reference to a.
    handle_release(&ha);
    EXPECT_EQ(ha.obj, a.get()) << "a release leaves the field as it was";
    EXPECT_EQ(g_destroyed, std::vector<int>{1}) << "the last reference destroys at once";
}

TEST_F(game_handles, a_vector_releases_from_the_last_element_to_the_first) {
    Resource r1(1), r2(2), r3(3);
    RefHandleVector v;
    v.begin = (RefHandle*)plt_operator_new(4 * sizeof(RefHandle));
    v.end = v.begin;
    v.cap = v.begin + 4;
    // The storage is raw, so each element is constructed in place and end moves past it.
    for (Resource* r : {&r1, &r2, &r3}) handle_init_from_ptr(v.end++, r->get(), 1, 0);
    ref_vector_clear(&v);
    EXPECT_EQ(g_destroyed, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(v.end, v.begin);
    EXPECT_EQ(v.cap, v.begin + 4) << "the storage stays";
    // r1 can be used again although its count fell to 0, because the test's destroy leaves the
    // object intact.
    handle_init_from_ptr(v.end++, r1.get(), 1, 0);
    ref_vector_destroy(&v);
    EXPECT_EQ(g_destroyed, (std::vector<int>{3, 2, 1, 1}));
    // Null begin, end and cap: there is nothing to release and no storage to give back.
    RefHandleVector empty = {};
    ref_vector_destroy(&empty);
}

TEST_F(game_handles, counted_references_delete_at_zero_only_once) {
    Counted obj(7);
    CountedRef a, b;
    counted_ref_init(&a, &obj.base, 1, 0);
    counted_ref_copy(&b, &a);
    EXPECT_EQ(obj.base.refs, 2);
    // The naive order, release and then add, would be harmless with two references but fatal with
    // one; the count has to end where it began.
    counted_ref_reset(&b, &obj.base);
    EXPECT_EQ(obj.base.refs, 2) << "reset to the same object";
    counted_ref_reset(&b, nullptr);
    EXPECT_EQ(obj.base.refs, 1);
    EXPECT_EQ(b.obj, nullptr);
    counted_ref_release(&a);
    EXPECT_EQ(g_destroyed, std::vector<int>{7});
    // a still points at the object after the first release, so this call reaches an object whose
    // count is already 0.
    counted_ref_release(&a);
    EXPECT_EQ(obj.base.refs, 0) << "an object already at 0 is neither decremented nor deleted";
    EXPECT_EQ(g_destroyed, std::vector<int>{7});
}

TEST_F(game_handles, system_and_stream_handles_drop_their_own_counts) {
    // The three counts lie at different offsets: +32, +0 and +52. Starting from 2 keeps the
    // release away from the last-reference path, which these zero-filled objects could not serve.
    alignas(8) uint8_t sound[64] = {}, data[16] = {}, stream[96] = {};
    int32_t two = 2;
    memcpy(sound + 32, &two, 4);
    memcpy(data, &two, 4);
    memcpy(stream + 52, &two, 4);
    SysHandleA a = {(SoundPlayer*)sound};
    SysHandleB b = {(SoundData*)data};
    StreamHandle s = {(StreamObject*)stream};
    handle_sys_a_release(&a);
    handle_sys_b_release(&b);
    handle_stream_release(&s);
    int32_t n;
    memcpy(&n, sound + 32, 4);
    EXPECT_EQ(n, 1);
    memcpy(&n, data, 4);
    EXPECT_EQ(n, 1);
    memcpy(&n, stream + 52, 4);
    EXPECT_EQ(n, 1);
}

TEST_F(game_handles, counts_survive_many_threads) {
    Counted obj(9);
    CountedRef root;
    // root and rh hold one reference each for the whole run, so neither count can touch 0 while
    // the threads copy and release.
    counted_ref_init(&root, &obj.base, 1, 0);
    Resource res(5);
    RefHandle rh;
    handle_init_from_ptr(&rh, res.get(), 1, 0);
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; t++)
        ts.emplace_back([&] {
            for (int i = 0; i < 50000; i++) {
                // Each round adds and drops one reference on both objects, 200,000 pairs for each
                // across the four threads. A lost update would leave a final count other than 1 or
                // destroy an object early.
                CountedRef c;
                counted_ref_copy(&c, &root);
                RefHandle h;
                handle_copy(&h, &rh);
                counted_ref_release(&c);
                handle_release(&h);
            }
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(obj.base.refs, 1);
    EXPECT_EQ(res.refs(), 1);
    EXPECT_TRUE(g_destroyed.empty());
}

}  // namespace
