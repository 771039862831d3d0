// The teardown of the device set-up's buffer classes: a multi-buffer gives its range records'
// pool references and its blocks back by memory kind, a triple-banked buffer its heap blocks and
// shader-heap ranges before its resource base, a reference-list owner drops its references last
// first, and a resource map owner releases its values depth-first.
#include <vector>

#include "game/foundation/heaps.h"
#include "game/gfx/gfx_buffer_classes.h"
#include "game/gfx/gfx_textures.h"
#include "tests/game/gfx/gfx_test_env.h"

// Each test fills one buffer class or owner by hand with objects that write their id to g_gone
// when destroyed, calls its teardown, and compares the recorded order with the expected one.
// Memory is followed separately through the totals of the range allocators and heaps. The last
// test differs: it calls the set-up of two static objects twice to show that the second call
// changes nothing.
GFX_TEST_ENV(false);

using gfx_test::brought_up;
using gfx_test::on_guest;

namespace {

// Counted objects that note their destruction by id.
std::vector<int> g_gone;
// The counted part has to come first, since a pointer to it is cast back to Noted on deletion.
struct Noted {
    GfxCounted base;
    int id;
};
void noted_nothing(void*) {}
void noted_delete(void* p) {
    g_gone.push_back(((Noted*)p)->id);
    plt_operator_delete(p);
}
const GfxCountedOps kNotedOps = {noted_nothing, noted_delete};
// Starts with one reference, which passes to the owner the object is stored in. The owner's single
// release therefore destroys it and records the id.
Noted* noted(int id) {
    Noted* n = (Noted*)plt_operator_new(sizeof(Noted));
    n->base = {&kNotedOps, 1};
    n->id = id;
    return n;
}

// Engine resources that note their destruction by their texture id.
void resource_destroy(void* p) { g_gone.push_back((int)((EngineTexture*)p)->texture_id); }
const void* const kResourceOps[8] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, (const void*)resource_destroy,
                                     nullptr};
// The texture id carries the test's own number, which the destroy entry in slot 6 records.
EngineResource* resource(int id) {
    EngineTexture* t = gdev_new<EngineTexture>();
    t->ops = kResourceOps;
    t->refs = 1;
    t->destroy_now = 1;
    t->texture_id = (uint32_t)id;
    return (EngineResource*)t;
}

// Children are passed in ready-made, so a tree is written from the inside out. The third link
// stays null, which means the teardown has to manage with the left and right links.
ResourceMapNode* node(int key, ResourceMapNode* left, ResourceMapNode* right) {
    ResourceMapNode* n = (ResourceMapNode*)plt_operator_new(sizeof(ResourceMapNode));
    *n = {left, right, nullptr, 0, (uint64_t)key, resource(key)};
    return n;
}

}  // namespace

TEST(gfx_buffer_classes, MultiBufferGivesRecordsAndBlocksBackByKind) {
    brought_up();
    on_guest([] {
        GfxMemoryManager* m = gdev_memory;
        struct Case {
            const char* name;
            int32_t kind;
            uint32_t count;
            bool a_back, b_back;
        } cases[] = {
            {"no buffers", 0, 0, false, false},
            {"kind 0: range allocator A", 0, 2, true, false},
            {"kind 1: range allocator B", 1, 2, false, true},
            {"kind 2 keeps its blocks", 2, 2, false, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            GpuMultiBuffer b = {};
            b.memory_kind = c.kind;
            b.buffer_count = c.count;
            // Kind 2 has no allocator of its own in this test. Its blocks come from allocator A,
            // so that the check can show they are not given back.
            GfxRangeAllocator* owner = c.kind == 1 ? &m->range_b : &m->range_a;
            g_gone.clear();
            for (int i = 0; i < 2; i++) {
                b.blocks[i] = gdev_range_take(owner, 256, 256, "a test block");
                // Builds the layout of an array made by new[]: an eight-byte element count, then
                // the records. The buffer points past the count, and the teardown finds the 2 just
                // in front of the first record.
                uint64_t* array = (uint64_t*)plt_operator_new(8 + 2 * sizeof(GpuRangeAddress));
                array[0] = 2;
                b.ranges[i] = (GpuRangeAddress*)(array + 1);
                for (int k = 0; k < 2; k++)
                    b.ranges[i][k] = {0, 0, 0, 0, (GfxPoolObject*)noted(10 * i + k)};
            }
            // Taken after the blocks were allocated, so a lower total later means the teardown
            // gave some back.
            const uint64_t a0 = m->range_a.heap.total, b0 = m->range_b.heap.total;
            rdr_gpu_multibuffer_destroy(&b);
            // Records from the last to the first, buffer by buffer.
            const std::vector<int> want = c.count ? std::vector<int>{1, 0, 11, 10} : std::vector<int>{};
            EXPECT_EQ(g_gone, want);
            EXPECT_EQ(m->range_a.heap.total < a0, c.a_back);
            EXPECT_EQ(m->range_b.heap.total < b0, c.b_back);
            // What the teardown left is released here. With no buffers that is everything, while
            // kind 2 lost its records but kept its blocks, so only the blocks remain to be freed.
            if (!c.count || (!c.a_back && !c.b_back))
                for (int i = 0; i < 2; i++) {
                    if (b.blocks[i]) gmem_range_free(&owner->heap, (void*)(uintptr_t)b.blocks[i]);
                    if (!c.count) {
                        for (int k = 0; k < 2; k++) gdev_release(b.ranges[i][k].pool);
                        // Steps back over the count, because the allocation begins there and not
                        // at the first record.
                        plt_operator_delete_array((uint64_t*)b.ranges[i] - 1);
                    }
                }
        }
    });
}

TEST(gfx_buffer_classes, BankedBufferGivesBlocksAndRangesBackThenItsBase) {
    brought_up();
    on_guest([] {
        RangeHeap* shader_heap = &gdev_shader_memory->range.heap;
        BankedBuffer3* b = (BankedBuffer3*)plt_operator_new(sizeof(BankedBuffer3));
        plt_memset(b, 0, sizeof *b);
        gdev_resource_base_init(&b->base);
        // Gives the base a heap copy of a name, so its teardown has something to release.
        gdev_resource_set_name(&b->base, "banked");
        const uint64_t before = shader_heap->total;
        Mspace* space = gmem_space_for(4096);
        // Read after the name was set, so the later figure may fall below this one if the name
        // came from the same space. The check at the end therefore allows less and not just equal.
        const uint64_t in_use = space->in_use;
        for (int i = 0; i < 2; i++) {   // the third bank stays empty
            b->banks[i].block = gmem_alloc(4096);
            b->banks[i].range = gdev_range_take(&gdev_shader_memory->range, 512, 256, "a test bank");
        }
        ASSERT_GT(shader_heap->total, before);
        ASSERT_GE(space->in_use, in_use + 2 * 4096);
        // Cleared on purpose: finding the base class here afterwards can then only come from the
        // teardown having reached the base.
        b->base.ops = nullptr;
        rdr_banked_buffer3_destroy(b);
        EXPECT_EQ(shader_heap->total, before);
        EXPECT_LE(space->in_use, in_use) << "both heap blocks were freed";
        EXPECT_EQ(b->base.ops, &gdev_resource_base_class) << "the resource base's destructor ran";
        // The teardown ends the contents but leaves the object's own memory to the caller.
        plt_operator_delete(b);
    });
}

TEST(gfx_buffer_classes, OwnersReleaseInTheirOrder) {
    brought_up();
    on_guest([] {
        g_gone.clear();
        RefListOwner* o = (RefListOwner*)plt_operator_new(sizeof(RefListOwner));
        *o = {};
        o->object = &noted(1)->base;
        o->data.begin = (uint8_t*)gmem_alloc(16);
        o->data.end = o->data.cap = o->data.begin + 16;
        o->list.begin = (void**)gmem_alloc(3 * sizeof(void*));
        // Ids 10, 11 and 12 go in from first to last. The expected order 1, 12, 11, 10 shows the
        // single object going first and then the list from its end.
        for (int i = 0; i < 3; i++) o->list.begin[i] = noted(10 + i);
        o->list.end = o->list.cap = o->list.begin + 3;
        rdr_ref_list_owner_delete(o);
        EXPECT_EQ(g_gone, (std::vector<int>{1, 12, 11, 10}));

        //        4
        //      2   6
        //     1 3   7
        g_gone.clear();
        ResourceMapOwner* r = (ResourceMapOwner*)plt_operator_new(sizeof(ResourceMapOwner));
        *r = {};
        r->object = &noted(100)->base;
        // Both children go before their parent, left before right: 1 and 3, then 2; 7, then 6; and
        // 4 last. Object 100 goes before the whole tree.
        r->root = node(4, node(2, node(1, nullptr, nullptr), node(3, nullptr, nullptr)),
                       node(6, nullptr, node(7, nullptr, nullptr)));
        r->size = 6;
        rdr_resource_map_owner_delete(r);
        EXPECT_EQ(g_gone, (std::vector<int>{100, 1, 3, 2, 7, 6, 4}));
    });
}

TEST(gfx_buffer_classes, StaticInstancesAreSetUpOnce) {
    struct Case {
        const char* name;
        StaticInstance* object;
        void (*init)();
    } cases[] = {{"a", &rdr_static_instance_a, rdr_static_instance_a_init},
                 {"b", &rdr_static_instance_b, rdr_static_instance_b_init}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled with 7 so that the zeros below must come from the set-up. This requires that
        // neither object was set up earlier in the process, as a repeated call leaves the fields
        // untouched.
        c.object->fields[0] = c.object->fields[1] = 7;
        c.init();
        ASSERT_NE(c.object->ops, nullptr);
        EXPECT_EQ(c.object->fields[0], 0u);
        EXPECT_EQ(c.object->fields[1], 0u);
        c.object->fields[0] = 5;
        c.init();   // already set up: left as it is
        EXPECT_EQ(c.object->fields[0], 5u);
    }
    EXPECT_NE(rdr_static_instance_a.ops, rdr_static_instance_b.ops);
}
