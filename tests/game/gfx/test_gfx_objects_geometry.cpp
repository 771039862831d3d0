// Vertex layouts and their NVN states, the vertex input a thread binds, the layout registry, the
// keyed state table, meshes and their vertex memory, and materials.
#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "game/gfx/gfx_data.h"
#include "game/gfx/gfx_geometry.h"
#include "game/render/gfx_recording.h"
#include "tests/game/gfx/gfx_objects_env.h"

using namespace gfx_test;
using namespace gfx_objects;

namespace {

// The NVN calls of the vertex-input binding, recorded with what they point at.
struct Bound {
    // One of 388, 389 or 392, written by the recorders below so that a test can tell the three
    // calls apart and check their order.
    int slot;
    uint64_t cmd;
    // The call's second and third arguments as they came. For the two state calls they are the
    // count and the array's address; for the buffer call they are the first index and the count.
    uint64_t a, b;
    // The bytes the call pointed at, copied during the call, so a later comparison does not depend
    // on the caller's array still being there.
    std::vector<uint8_t> data;
};
std::mutex g_bound_lock;
std::vector<Bound> g_bound;
uint64_t g_recorders[3];   // attribute states, stream states, vertex buffers

// Shared by the two state recorders, whose count is in x1 and whose array is in x2. The caller
// passes the size of one element, since that is the only thing in which the two arrays differ
// here.
void record(int slot, Cpu* c, uint64_t count, uint64_t pointer, size_t element) {
    Bound b{slot, c->x[0], c->x[1], c->x[2], {}};
    const uint8_t* p = (const uint8_t*)pointer;
    // A null array leaves data empty, and the call is still recorded with its count.
    if (p) b.data.assign(p, p + count * element);
    std::lock_guard<std::mutex> g(g_bound_lock);
    g_bound.push_back(std::move(b));
}

// The registered handles are kept in g_recorders, in the order Recording reads them when it swaps
// the binding slots, so registration has to come before the first Recording.
GFX_TEST_ENV(true, [] {
    g_recorders[0] = hostfn_register("test bind attribute states",
                                     [](Cpu* c) { record(388, c, c->x[1], c->x[2], kNvnVertexAttribStateSize); });
    g_recorders[1] = hostfn_register("test bind stream states",
                                     [](Cpu* c) { record(389, c, c->x[1], c->x[2], kNvnVertexStreamStateSize); });
    g_recorders[2] = hostfn_register("test bind vertex buffers", [](Cpu* c) {
        // This call has one argument more: x1 is the first buffer index, x2 the count and x3 the
        // array. That is why it fills its own record instead of going through record().
        Bound b{392, c->x[0], c->x[1], c->x[2], {}};
        const uint8_t* p = (const uint8_t*)c->x[3];
        b.data.assign(p, p + c->x[2] * sizeof(VertexBufferEntry));
        std::lock_guard<std::mutex> g(g_bound_lock);
        g_bound.push_back(std::move(b));
    });
});

// NVN's vertex formats (the platform's numbering): the single-component formats of each type,
// and the 2-, 3- and 4-component formats at steps of 12.
constexpr uint32_t kR8 = 1, kR16F = 5, kR32F = 10, kRGB32F = 34, kRGBA8 = 37, kRG32F = 22;

// An attribute state as NVN reads it back: format, offset, stream.
struct AttribState {
    uint32_t format;
    uint64_t offset;
    uint32_t stream;
};
// Reads a state through NVN's own getters, so the tests depend on what NVN would see and not on
// how a state is packed. Format and offset come back through pointers, the stream index as the
// return value.
AttribState attrib(const void* state) {
    int32_t format = 0;
    uint64_t offset = 0;
    nvn(nvnp_nvnVertexAttribStateGetFormat, {A(state), A(&format), A(&offset)});
    const uint32_t stream = (uint32_t)nvn(nvnp_nvnVertexAttribStateGetStreamIndex, {A(state)});
    return {(uint32_t)format, offset, stream};
}
uint32_t stride_of(const void* state) { return (uint32_t)nvn(nvnp_nvnVertexStreamStateGetStride, {A(state)}); }
uint32_t divisor_of(const void* state) { return (uint32_t)nvn(nvnp_nvnVertexStreamStateGetDivisor, {A(state)}); }

// Makes a layout from a format list, where an entry is a component format and a component count,
// or format 0 and a number of bytes for a gap. Nothing here frees the layout, so meshes and draw
// states may go on pointing at it.
VertexLayout* layout_of(std::vector<DataFormat> formats) {
    VertexLayout* l = gdev_new<VertexLayout>();
    rdr_vertex_layout_from_formats(l, formats.data(), (uint32_t)formats.size());
    return l;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Layouts

TEST(gfx_objects_layouts, OffsetsSizesStrideAndStates) {
    brought_up();
    on_guest([] {
        // 32-bit floats x 3, 16-bit floats x 2 (component sizes 4 and 2).
        const VertexLayout* l = layout_of({{2, 3}, {3, 2}});
        EXPECT_EQ(l->attribute_count, 2u);
        EXPECT_EQ(l->gap_count, 0u);
        EXPECT_EQ(l->offsets[0], 0);
        // Three 4-byte components put the second attribute at 12. Its two 2-byte components add 4,
        // which gives the stride of 16.
        EXPECT_EQ(l->offsets[1], 12);
        EXPECT_EQ(l->sizes[0], 12);
        EXPECT_EQ(l->sizes[1], 4);
        EXPECT_EQ(l->stride, 16u);
        const AttribState s0 = attrib(&l->separate_attributes[0]), s1 = attrib(&l->separate_attributes[1]);
        EXPECT_EQ(s0.format, kRGB32F);
        // Two components are one step of 12 above the single-component format: 5 + 12 = 17.
        EXPECT_EQ(s1.format, kR16F + 12);
        EXPECT_EQ(s0.stream, 0u);
        EXPECT_EQ(s1.stream, 1u);
        // In the separate arrangement an attribute has a stream to itself, so it starts at offset
        // 0 there and the stream's stride is the attribute's own size.
        EXPECT_EQ(s1.offset, 0u);
        EXPECT_EQ(stride_of(&l->separate_streams[0]), 12u);
        EXPECT_EQ(stride_of(&l->separate_streams[1]), 4u);
        const AttribState i1 = attrib(&l->interleaved_attributes[1]);
        EXPECT_EQ(i1.format, kR16F + 12);
        EXPECT_EQ(i1.offset, 12u);
        EXPECT_EQ(i1.stream, 0u);
        EXPECT_EQ(stride_of(&l->interleaved_streams[0]), 16u);
        // The interleaved attributes read stream 0, yet the stream state at index 1 carries the
        // full stride of 16 as well.
        EXPECT_EQ(stride_of(&l->interleaved_streams[1]), 16u);
        EXPECT_EQ(divisor_of(&l->interleaved_streams[1]), 0u);
    });
}

TEST(gfx_objects_layouts, GapsCountInTheStrideButGetNoState) {
    brought_up();
    on_guest([] {
        // 4 bytes of colour, an 8-byte gap, two floats.
        const VertexLayout* l = layout_of({{12, 4}, {0, 8}, {2, 2}});
        EXPECT_EQ(l->gap_count, 1u);
        // 4 bytes of colour, 8 of gap and 8 for the two floats make 20. Offsets are indexed by
        // place in the list with gaps counted, so the floats are entry 2, at 4 + 8 = 12.
        EXPECT_EQ(l->stride, 20u);
        EXPECT_EQ(l->offsets[2], 12);
        // The attribute after the gap uses state 1.
        const AttribState a = attrib(&l->interleaved_attributes[1]);
        EXPECT_EQ(a.format, kRG32F);
        EXPECT_EQ(a.offset, 12u);
        EXPECT_EQ(attrib(&l->interleaved_attributes[0]).format, kRGBA8);
        // Streams are numbered like the states, without the gap: list entry 2 reads stream 1.
        EXPECT_EQ(attrib(&l->separate_attributes[1]).stream, 1u);
        EXPECT_EQ(stride_of(&l->separate_streams[1]), 8u);
        const NvnVertexAttribState none = {};
        // Three entries with one gap fill two states, and the third stays zeroed.
        EXPECT_EQ(memcmp(&l->interleaved_attributes[2], &none, sizeof none), 0);
        // Without a list: index -1 and the game data's name.
        const VertexLayout* e = gdev_empty_layout();
        EXPECT_EQ(e->index, -1);
        EXPECT_STREQ(e->name, gfx_embedded_data.empty_layout_name);
        EXPECT_EQ(e->attribute_count, 0u);
    });
}

TEST(gfx_objects_layouts, VertexFormatsToNvn) {
    brought_up();
    const struct {
        uint32_t format, count, nvn;
    } cases[] = {
        {0, 1, 0}, {1, 1, 0}, {14, 1, 0}, {2, 0, 0}, {2, 5, 0},  // outside 2..13 or 1..4
        {2, 1, kR32F}, {2, 3, kRGB32F}, {2, 4, kR32F + 36}, {12, 1, kR8}, {12, 4, kRGBA8}, {13, 2, 4 + 12},
    };
    for (const auto& c : cases) {
        // Starts at a value that no case expects, so a conversion that left the output alone for a
        // bad format or count would fail instead of passing as 0.
        uint32_t out = 99;
        // A valid pair gives the single-component number plus 12 for each further component:
        // format 2 with 4 components is 10 + 36 = 46, and format 12 with 4 is 1 + 36 = 37, which
        // is kRGBA8.
        rdr_vertex_format_to_nvn(&out, c.format, c.count);
        EXPECT_EQ(out, c.nvn) << c.format << " x " << c.count;
    }
}

// ---------------------------------------------------------------------------------------------
// Vertex input

namespace {

// The three binding procedures recorded, and the calling thread's draw state restored afterwards.
struct Recording {
    SlotSwap attributes{NvnSlot::CommandBufferBindVertexAttribState, g_recorders[0]};
    SlotSwap streams{NvnSlot::CommandBufferBindVertexStreamState, g_recorders[1]};
    SlotSwap buffers{NvnSlot::CommandBufferBindVertexBuffers, g_recorders[2]};
    // This is the calling thread's state, so a Recording has to be made on the guest thread that
    // will bind, inside on_guest.
    ThreadDrawState* state = gdev_thread_draw_state();
    // Copied before the test changes anything. The destructor writes it back, so the layouts and
    // streams set by one test do not reach the next user of this thread's state.
    ThreadDrawState saved = *state;
    Recording() { g_bound.clear(); }
    ~Recording() { *state = saved; }
};

}  // namespace

TEST(gfx_objects_vertex_input, LayoutStatesAndBuffers) {
    brought_up();
    on_guest([] {
        Recording rec;
        ThreadDrawState* t = rec.state;
        NvnCommandBuffer* cmd = &gdev_device->current->cmd;
        // Five attributes of which two are gaps: three states of each kind.
        t->layout = layout_of({{2, 3}, {0, 4}, {12, 4}, {0, 4}, {2, 2}});
        // With no extra stream the helper binds only the layout's own states and the buffers
        // passed in.
        t->extra_stream = 0;
        // 1 selects the separate arrangement, with one stream for each attribute.
        t->stream_arrangement = 1;
        const VertexBufferEntry buffers[3] = {{0x1000, 64}, {0x2000, 32}, {0x3000, 16}};
        // Clears anything recorded since the Recording was made, so that the indices 0 to 2 below
        // belong to this one call.
        g_bound.clear();
        rdr_command_callback_helper(cmd, buffers, 3);
        // The order is part of the check: attribute states, then stream states, then vertex
        // buffers.
        ASSERT_EQ(g_bound.size(), 3u);
        EXPECT_EQ(g_bound[0].slot, 388);
        // Five entries less two gaps. The count has to leave gaps out, because the state arrays
        // have no entry for them.
        EXPECT_EQ(g_bound[0].a, 3u);
        EXPECT_EQ(g_bound[0].cmd, A(cmd));
        EXPECT_EQ(memcmp(g_bound[0].data.data(), t->layout->separate_attributes, 3 * kNvnVertexAttribStateSize), 0);
        EXPECT_EQ(g_bound[1].slot, 389);
        EXPECT_EQ(g_bound[1].a, 3u);
        EXPECT_EQ(memcmp(g_bound[1].data.data(), t->layout->separate_streams, 3 * kNvnVertexStreamStateSize), 0);
        EXPECT_EQ(g_bound[2].slot, 392);
        EXPECT_EQ(g_bound[2].a, 0u);
        EXPECT_EQ(g_bound[2].b, 3u);
        EXPECT_EQ(memcmp(g_bound[2].data.data(), buffers, sizeof buffers), 0);
        // Any other arrangement binds the interleaved states.
        t->stream_arrangement = 0;
        g_bound.clear();
        // One buffer is enough here, as the interleaved attributes read stream 0, but three states
        // of each kind are still bound.
        rdr_command_callback_helper(cmd, buffers, 1);
        ASSERT_EQ(g_bound.size(), 3u);
        EXPECT_EQ(memcmp(g_bound[0].data.data(), t->layout->interleaved_attributes, 3 * kNvnVertexAttribStateSize), 0);
    });
}

TEST(gfx_objects_vertex_input, AnExtraStreamReadsFromStreamK) {
    brought_up();
    on_guest([] {
        Recording rec;
        ThreadDrawState* t = rec.state;
        NvnCommandBuffer* cmd = &gdev_device->current->cmd;
        t->layout = layout_of({{2, 3}, {2, 2}});
        t->stream_arrangement = 1;
        const VertexLayout* x = layout_of({{2, 4}});
        // A real mesh's vertex address is used because the binding needs a GPU address for it,
        // which the test compares with gdev_gpu_address further down.
        const uint64_t extra = gdev_mesh_vertices(gdev_device->material->mesh);
        t->extra_stream = extra;
        // Ten elements of the extra layout, four floats or 16 bytes each, so the third buffer
        // entry must cover 160 bytes.
        t->extra_count = 10;
        t->extra_layout = x;
        const VertexBufferEntry buffers[2] = {{0x1000, 64}, {0x2000, 32}};
        g_bound.clear();
        rdr_command_callback_helper(cmd, buffers, 2);
        ASSERT_EQ(g_bound.size(), 3u);
        // The layout's two attributes plus one from the extra layout.
        ASSERT_EQ(g_bound[0].a, 3u);
        ASSERT_EQ(g_bound[1].a, 3u);
        const uint8_t* attrs = g_bound[0].data.data();
        const uint8_t* streams = g_bound[1].data.data();
        EXPECT_EQ(memcmp(attrs, t->layout->separate_attributes, 2 * kNvnVertexAttribStateSize), 0);
        // The extra attribute follows the layout's two. In its own layout it reads stream 0; here
        // it must read stream 2, the first one after the mesh's streams.
        const AttribState e = attrib(attrs + 2 * kNvnVertexAttribStateSize);
        EXPECT_EQ(e.stream, 2u);
        EXPECT_EQ(e.format, kR32F + 36);
        // A divisor of 1 advances the stream once per instance instead of once per vertex.
        EXPECT_EQ(divisor_of(streams + 2 * kNvnVertexStreamStateSize), 1u);
        EXPECT_EQ(stride_of(streams + 2 * kNvnVertexStreamStateSize), 16u);
        // The layout's own states are left as they were.
        EXPECT_EQ(divisor_of(&x->interleaved_streams[0]), 0u);
        ASSERT_EQ(g_bound[2].b, 3u);
        VertexBufferEntry third;
        memcpy(&third, g_bound[2].data.data() + 2 * sizeof third, sizeof third);
        EXPECT_EQ(third.gpu, gdev_gpu_address(extra));
        EXPECT_EQ(third.size, 10u * 16);
    });
}

// ---------------------------------------------------------------------------------------------
// The layout registry

TEST(gfx_objects_registry, EqualLayoutsShareAnEntry) {
    brought_up();
    on_guest([] {
        FreshRegistry fresh(2);
        // Entry 0 is the layout without attributes, so the first one added gets index 1.
        VertexLayoutRegistry* r = fresh.get();
        const DataFormat a[2] = {{2, 3}, {2, 2}}, b[2] = {{2, 3}, {2, 3}};
        EXPECT_EQ(gdev_find_or_create_named(r, a, 2, "first", 0), 1u);
        // The same list under a second name returns the same index. The entry keeps its first
        // name, while its flags show the 1 that came with this call.
        EXPECT_EQ(gdev_find_or_create_named(r, a, 2, "second", 1), 1u);
        // A different component count: a different stride, another entry (the registry grows).
        EXPECT_EQ(gdev_find_or_create_named(r, b, 2, "third", 0), 2u);
        ASSERT_EQ(r->end - r->begin, 3);
        EXPECT_STREQ(r->begin[1].name, "first");
        EXPECT_EQ(r->begin[1].flags, 1);
        EXPECT_EQ(r->begin[1].index, 1);
        EXPECT_EQ(r->begin[2].stride, 24u);
        EXPECT_EQ(gdev_vertex_layout_find(r, "second"), &r->begin[1]);
        EXPECT_EQ(gdev_vertex_layout_find(r, "third"), &r->begin[2]);
        EXPECT_EQ(gdev_vertex_layout_find(r, "fourth"), nullptr);
        // A lookup needs the whole name: a prefix of "first" finds nothing.
        EXPECT_EQ(gdev_vertex_layout_find(r, "firs"), nullptr);
        // A name registered again, also with another list; no name.
        EXPECT_EQ(gdev_find_or_create_named(r, b, 2, "first", 0), kLayoutNameTaken);
        EXPECT_EQ(gdev_find_or_create_named(r, a, 2, "", 0), kLayoutNoName);
        EXPECT_EQ(gdev_find_or_create_named(r, a, 2, nullptr, 0), kLayoutNoName);
        // The refused calls left nothing behind. There are three entries, including the one
        // without attributes, and three names, since "first" and "second" share an entry.
        EXPECT_EQ(r->end - r->begin, 3);
        EXPECT_EQ(r->names.count, 3);
        // A name of 64 characters or more is kept without its end.
        const std::string longname(70, 'n');
        const DataFormat c[1] = {{12, 4}};
        const uint32_t i = gdev_find_or_create_named(r, c, 1, longname.c_str(), 0);
        // Compares just the 64 characters that are kept, without counting on a terminator. The
        // lookup below still finds the entry by the full 70-character name.
        EXPECT_EQ(memcmp(r->begin[i].name, longname.data(), 64), 0);
        EXPECT_EQ(gdev_vertex_layout_find(r, longname.c_str()), &r->begin[i]);
        // A list without attributes matches the layout without attributes, at its place 0.
        EXPECT_EQ(gdev_find_or_create_named(r, a, 0, "none", 0), 0u);
        EXPECT_EQ(gdev_vertex_layout_find(r, "none"), &r->begin[0]);
    });
}

// ---------------------------------------------------------------------------------------------
// The keyed state table

TEST(gfx_objects_keyed, ObjectsByKeyInKeyOrder) {
    brought_up();
    on_guest([] {
        // A device of the test's own, so the table starts empty and the counts and capacities
        // below are exact.
        GfxDevice* d = gdev_new<GfxDevice>();
        KeyedStateObject* o5 = gtex_keyed_object_get(d, 5);
        KeyedStateObject* o1 = gtex_keyed_object_get(d, 1);
        KeyedStateObject* o3 = gtex_keyed_object_get(d, 3);
        const KeyedStateTable& t = d->keyed;
        ASSERT_EQ(t.key_count, 3u);
        // Objects are appended as they are made (5, 1, 3 at positions 0, 1, 2), and only the key
        // index is sorted. Reading the keys as 1, 3, 5 therefore gives the positions 1, 2, 0.
        const uint32_t keys[3] = {1, 3, 5}, positions[3] = {1, 2, 0};
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(t.keys[i].key, keys[i]) << i;
            EXPECT_EQ(t.keys[i].position, positions[i]) << i;
        }
        EXPECT_EQ(t.objects[0], o5);
        EXPECT_EQ(t.objects[1], o1);
        EXPECT_EQ(t.objects[2], o3);
        EXPECT_EQ(o3->key, 3u);
        EXPECT_EQ(o3->refs, 1u);   // the table's
        EXPECT_EQ(o3->ops, &gtex_keyed_state_class);
        // The same key again: the same object, nothing new.
        EXPECT_EQ(gtex_keyed_object_get(d, 3), o3);
        EXPECT_EQ(t.object_count, 3u);
        // A lookup adds no reference for the caller; the object stays alive through the table's
        // single one.
        EXPECT_EQ(o3->refs, 1u);
        EXPECT_EQ(t.key_capacity, 16u);
        // Keys as unsigned values; the 17th distinct key doubles the index.
        EXPECT_NE(gtex_keyed_object_get(d, 0x80000000u), nullptr);
        // Four keys are in by now, so this adds 13, from 100 to 112. The 17th no longer fits the
        // 16 places and both arrays double to 32.
        for (uint32_t k = 100; t.key_count < 17; k++) gtex_keyed_object_get(d, k);
        EXPECT_EQ(t.key_capacity, 32u);
        EXPECT_EQ(t.object_capacity, 32u);
        for (uint64_t i = 1; i < t.key_count; i++) EXPECT_LT(t.keys[i - 1].key, t.keys[i].key) << i;
        EXPECT_EQ(t.keys[t.key_count - 1].key, 0x80000000u);
        for (uint64_t i = 0; i < t.object_count; i++) EXPECT_EQ(t.objects[i]->refs, 1u) << i;
        // The table holds pointers to the objects, so doubling its arrays leaves the object for
        // key 1 at the same address.
        EXPECT_EQ(gtex_keyed_object_get(d, 1), o1);
    });
}

// ---------------------------------------------------------------------------------------------
// Meshes

namespace {

// Three, four and two floats: 12 + 16 + 8 = 36 bytes a vertex, so a quad takes 144. The layout is
// made on the first call, which has to run on a guest thread, and then shared by the mesh tests.
const VertexLayout* quad_layout() {
    static const VertexLayout* l = layout_of({{2, 3}, {2, 4}, {2, 2}});
    return l;
}

// The caller owns the single reference the new mesh starts with and gives it back through
// gdev_mesh_release. Kind comes before topology here, the other way round from gdev_mesh_create,
// so that topology can have a default.
Mesh* mesh(const VertexLayout* l, uint32_t vertices, uint32_t kind, uint8_t topology = 3) {
    Mesh* m = nullptr;
    gdev_mesh_create(&m, l, vertices, topology, kind);
    return m;
}

// A buffer object whose class's slot 4 gives a fixed range.
struct FakeBuffer {
    // The class pointer and the count come first because the tests pass a FakeBuffer as a
    // GfxCounted.
    const void* const* ops;
    uint32_t refs;
    GpuRangeAddress range;
};
const GpuRangeAddress* fake_record(FakeBuffer* b) { return &b->range; }
void fake_nothing(void*) {}
// Slot 4 is the one that returns the range. Slots 0 and 1 do nothing, so a call through them
// leaves the test's stack object alone.
const void* const kFakeBufferClass[5] = {(const void*)fake_nothing, (const void*)fake_nothing, nullptr, nullptr,
                                         (const void*)fake_record};

}  // namespace

TEST(gfx_objects_meshes, AQuadTakes144BytesRoundedTo160) {
    brought_up();
    for (uint32_t kind : {kVertexPoolA, kVertexPoolB})
        on_guest([&] {
            GfxRangeAllocator* r = kind == kVertexPoolA ? &gdev_memory->range_a : &gdev_memory->range_b;
            auto span = [&](uint32_t end_mod) {
                return span_in_fresh_range(r, end_mod, [&] {
                    Mesh* m = mesh(quad_layout(), 4, kind);
                    const uint64_t v = gdev_mesh_vertices(m);
                    EXPECT_EQ(m->data->buffer_size, 144u);
                    EXPECT_EQ(v % 32, 0u);
                    return v;
                });
            };
            // A request of R bytes at 32: span R + ((end_mod - R) mod 32). 160 is the one in (152, 160].
            EXPECT_EQ(span(152), 160u + 24) << kind;
            // The span is the first value from R upwards that matches end_mod modulo 32. The 184
            // above allows R from 153 to 184, and 160 here allows 129 to 160. Only both together
            // rule out an unrounded 144 and a padded 176.
            EXPECT_EQ(span(160), 160u) << kind;
        });
}

TEST(gfx_objects_meshes, CreationSetsUpTheMeshAndItsBindings) {
    brought_up();
    on_guest([] {
        Mesh* m = mesh(quad_layout(), 4, kVertexPoolA, 3);
        EXPECT_EQ(m->refs, 1u);
        EXPECT_EQ(m->vertex_count[0], 4u);
        EXPECT_EQ(m->vertex_count[1], 4u);
        EXPECT_EQ(m->topology, 3);
        const VertexData* d = m->data;
        EXPECT_EQ(d->refs, 1u);
        EXPECT_EQ(d->buffer_count, 1u);
        EXPECT_EQ(d->current, 0u);
        EXPECT_EQ(d->vertex_count, 4u);
        EXPECT_EQ(d->layout, quad_layout());
        EXPECT_EQ(d->interleaved, 1);
        EXPECT_EQ(d->memory_kind, kVertexPoolA);
        const GpuRangeAddress* b = d->bindings[0];
        // One binding for each attribute, although the data is interleaved in a single buffer.
        // They start at 0, 12 and 12 + 16 = 28.
        ASSERT_EQ(gdev_stream_bindings_count(b), 3u);
        const uint64_t v = d->buffers[0];
        const uint64_t offsets[3] = {0, 12, 28};
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(b[i].cpu, v + offsets[i]) << i;
            EXPECT_EQ(b[i].gpu, gdev_gpu_address(v + offsets[i])) << i;
            // The size is that of the whole buffer, 4 x 36, and is not reduced by the attribute's
            // offset.
            EXPECT_EQ(b[i].size, 144u) << i;
            EXPECT_EQ(b[i].pool, gdev_memory->pool_a) << i;
        }
        EXPECT_EQ(m->index, gdev_index_buffer);
        gdev_mesh_release(m);
    });
}

TEST(gfx_objects_meshes, TheDefaultIndexBufferBelow65536Vertices) {
    brought_up();
    const VertexLayout* small = nullptr;
    // Layouts are made on a guest thread, and this one is shared by the three separate on_guest
    // calls below.
    on_guest([&] { small = layout_of({{12, 4}}); });
    const struct {
        uint32_t vertices;
        bool indexed;
    } cases[] = {{1, true}, {65535, true}, {65536, false}};
    for (const auto& c : cases)
        on_guest([&] {
            // Read again for each case, because a mesh with the default index buffer takes one
            // reference and its last release returns it. At 65536 vertices the count must not move
            // at all.
            const uint32_t refs = gdev_index_buffer->refs;
            Mesh* m = mesh(small, c.vertices, kVertexPoolB);
            EXPECT_EQ(m->index, c.indexed ? gdev_index_buffer : nullptr) << c.vertices;
            EXPECT_EQ(gdev_index_buffer->refs, refs + (c.indexed ? 1 : 0)) << c.vertices;
            gdev_mesh_release(m);
            EXPECT_EQ(gdev_index_buffer->refs, refs) << c.vertices;
        });
}

TEST(gfx_objects_meshes, ScratchMeshesFollowEachOtherInTheFrame) {
    brought_up();
    on_guest([] {
        FrameScratchRing* ring = gdev_scratch;
        const uint32_t fill = ring->gpu_fill;
        const uint64_t base = ring->gpu[ring->frame];
        Mesh* a = mesh(quad_layout(), 4, kVertexScratch);
        Mesh* b = mesh(quad_layout(), 4, kVertexScratch);
        const uint64_t round32 = 31;
        EXPECT_EQ(gdev_mesh_vertices(a), (base + fill + round32) & ~round32);
        // A scratch request takes its size plus the alignment, 144 + 32 = 176, and the address is
        // rounded up inside that room. If the fill ends at 8 modulo 32, the data starts 24 bytes
        // in and ends at 168, still within 176.
        EXPECT_EQ(gdev_mesh_vertices(b), (base + fill + 176 + round32) & ~round32);
        EXPECT_EQ(ring->gpu_fill, fill + 2 * 176);
        // A request that does not fit gets no memory, its bindings all the same.
        const uint32_t saved = ring->gpu_fill;
        // Leaves 100 bytes, less than the 176 a quad needs. The real fill is put back afterwards
        // so that later requests in this frame continue from there.
        ring->gpu_fill = ring->gpu_size - 100;
        Mesh* c = mesh(quad_layout(), 4, kVertexScratch);
        EXPECT_EQ(gdev_mesh_vertices(c), 0u);
        EXPECT_EQ(gdev_stream_bindings_count(c->data->bindings[0]), 3u);
        EXPECT_EQ(c->data->bindings[0][0].pool, nullptr);
        ring->gpu_fill = saved;
        // Any other kind: no memory.
        Mesh* d = mesh(quad_layout(), 4, 7);
        EXPECT_EQ(gdev_mesh_vertices(d), 0u);
        // Meshes without vertex memory still own records and bindings, so they are released like
        // the others.
        for (Mesh* m : {a, b, c, d}) gdev_mesh_release(m);
    });
}

TEST(gfx_objects_meshes, OverridesAndGapsInTheBindings) {
    brought_up();
    on_guest([] {
        const VertexLayout* l = layout_of({{2, 3}, {0, 8}, {2, 2}});
        Mesh* m = mesh(l, 10, kVertexPoolA);
        VertexData* d = m->data;
        const GpuRangeAddress* own = d->bindings[0];
        ASSERT_EQ(gdev_stream_bindings_count(own), 2u);
        // The gap's 8 bytes count in the offset: 12 + 8 = 20. With the last 8 the stride is 28,
        // hence the size of 10 x 28 below.
        EXPECT_EQ(own[1].cpu, d->buffers[0] + 20);
        // Attribute 2 (the one after the gap) from another buffer.
        FakeBuffer fake = {kFakeBufferClass, 1, {}};
        GfxPoolObject* pool = gdev_memory->pool_b;
        const uint32_t pool_refs = pool->refs;
        fake.range = {0xABC000, 4096, gdev_memory->storage_b + 64, 64, pool};
        // An override names an attribute by its place in the list, gaps included. Attribute 2 is
        // therefore binding 1, and 7, which this layout does not have, changes nothing.
        const StreamOverride overrides[2] = {{7, (GfxCounted*)&fake}, {2, (GfxCounted*)&fake}};
        GpuRangeAddress* b = gtex_build_vertex_stream_bindings(d, nullptr, overrides, 2);
        ASSERT_EQ(gdev_stream_bindings_count(b), 2u);
        EXPECT_EQ(b[0].cpu, d->buffers[0]);
        EXPECT_EQ(b[0].size, 10u * 28);
        EXPECT_EQ(b[1].gpu, 0xABC000u);
        EXPECT_EQ(b[1].size, 4096u);
        EXPECT_EQ(b[1].cpu, gdev_memory->storage_b + 64);
        EXPECT_EQ(b[1].pool, pool);
        // A binding holds a reference to its pool for as long as it exists, and
        // gdev_stream_bindings_free gives it back.
        EXPECT_EQ(pool->refs, pool_refs + 1);
        gdev_stream_bindings_free(b);
        EXPECT_EQ(pool->refs, pool_refs);
        // The separate arrangement: each attribute's array after the ones before it, rounded to 4.
        const VertexLayout* s = layout_of({{12, 3}, {2, 1}});
        Mesh* n = mesh(s, 5, kVertexPoolA);
        // Creation sets the interleaved arrangement, so it is switched off by hand and a second
        // set of bindings is built. The mesh's own bindings stay as they were.
        n->data->interleaved = 0;
        GpuRangeAddress* sb = gtex_build_vertex_stream_bindings(n->data, nullptr, nullptr, 0);
        // Five vertices of 3 bytes are 15, which is the size reported, while the next array starts
        // at the rounded 16. That one is 5 x 4 = 20 bytes.
        EXPECT_EQ(sb[0].size, 15u);
        EXPECT_EQ(sb[1].cpu, n->data->buffers[0] + 16);
        EXPECT_EQ(sb[1].size, 20u);
        gdev_stream_bindings_free(sb);
        gdev_mesh_release(n);
        gdev_mesh_release(m);
    });
}

TEST(gfx_objects_meshes, TheLastReleaseGivesEverythingBack) {
    brought_up();
    on_guest([] {
        Mesh* m = mesh(quad_layout(), 4, kVertexPoolA);
        VertexData* d = m->data;
        const uint64_t v = gdev_mesh_vertices(m);
        GfxPoolObject* pool = gdev_memory->pool_a;
        // Taken after creation, so it already includes the references of the mesh's three
        // bindings.
        const uint32_t pool_refs = pool->refs;
        DeferredFreeQueue* q = gdev_free_queue;
        // The queue's place is noted beforehand: the freed memory must land at index queued of the
        // current bank.
        const uint32_t bank = q->current, queued = q->counts[bank];
        gdev_mesh_ref(m);
        gdev_mesh_release(m);
        // With a second reference out, the first release only lowers the count and queues nothing.
        EXPECT_EQ(q->counts[bank], queued);
        gdev_mesh_release(m);
        // The vertex memory once the GPU is done with it; the bindings' pool references now.
        ASSERT_EQ(q->counts[bank], queued + 1);
        EXPECT_EQ(q->banks[bank][queued].address, v);
        EXPECT_EQ(q->banks[bank][queued].kind, kGfxFreeRangeA);
        EXPECT_EQ(pool->refs, pool_refs - 3);
        // Both records go back to their pools and come out first again.
        Mesh* again = mesh(quad_layout(), 4, kVertexScratch);
        // m and d are compared only as addresses, since their records were released. The last
        // record given back is the first handed out again.
        EXPECT_EQ(again, m);
        EXPECT_EQ(again->data, d);
        gdev_mesh_release(again);
        EXPECT_GE(gdev_mesh_pool.pages, 1u);
        EXPECT_GE(gdev_vertex_data_pool.pages, 1u);
    });
}

TEST(gfx_objects_meshes, PoolsGrowByWholePages) {
    brought_up();
    on_guest([] {
        const VertexLayout* l = quad_layout();
        std::vector<Mesh*> meshes;
        const uint32_t mesh_pages = gdev_mesh_pool.pages, data_pages = gdev_vertex_data_pool.pages;
        // Kind 7 gets no vertex memory, so 300 meshes exercise the two record pools without using
        // up a vertex range.
        for (int i = 0; i < 300; i++) meshes.push_back(mesh(l, 1, 7));
        // 300 more records than were free: at least one more page of 256 meshes, two of 128 data.
        EXPECT_GE(gdev_mesh_pool.pages, mesh_pages + 1);
        // With no free records at the start, 300 meshes take two pages of 256 and 300 data records
        // take three of 128. A partly free page can save one page in either pool, which gives the
        // two bounds.
        EXPECT_LE(gdev_mesh_pool.pages, mesh_pages + 2);
        EXPECT_GE(gdev_vertex_data_pool.pages, data_pages + 2);
        EXPECT_LE(gdev_vertex_data_pool.pages, data_pages + 3);
        std::set<Mesh*> distinct(meshes.begin(), meshes.end());
        EXPECT_EQ(distinct.size(), 300u);
        for (Mesh* m : meshes) gdev_mesh_release(m);
    });
}

// ---------------------------------------------------------------------------------------------
// Materials

namespace {

// A texture resource that counts its destruction.
int g_textures_destroyed;
void texture_destroy(void*) { g_textures_destroyed++; }
// Slot 6 is the destroy entry. The count lets a test show that a slot dropped its reference
// without destroying the texture.
const void* const kTextureOps[8] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, (const void*)texture_destroy,
                                    nullptr};
EngineTexture* fake_texture() {
    EngineTexture* t = gdev_new<EngineTexture>();
    t->ops = kTextureOps;
    // This reference is the test's own, so a texture in one slot counts 2 and falls back to 1 when
    // the slot lets go.
    t->refs = 1;
    t->destroy_now = 1;
    return t;
}

ShaderProgram* program_with(Refl r, const GfxStageBlob* middle = nullptr) {
    static std::vector<Stage> keep;
    keep.push_back(stage(r));
    keep.push_back(plain_stage());
    // Both blobs are taken after the second push_back, since growing the vector may move the
    // stages. The vector is static, so the stages outlive this call.
    const GfxStageBlob a = keep[keep.size() - 2].blob(), b = keep.back().blob();
    ShaderProgram* p = nullptr;
    if (middle)
        gdev_program_create3(&p, gdev_shader_memory, &a, &b);
    else
        gdev_program_create(&p, gdev_shader_memory, &a, &b);
    // Completes the program before anyone uses it. Creation may leave p null, and then null is
    // returned.
    if (p) gdev_program_ops(p)->complete(p);
    return p;
}

// A counted material with p's parameter object.
Material* material_for(ShaderProgram* p) {
    Material* m = gtex_material_take();
    m->refs = 1;
    gdev_material_set_program(m, &p);
    return m;
}

// The source of the numbers the material tests expect of stage 0: one 128-byte uniform block and
// two texture names, which become slots 0 and 1.
Refl textured_with_block() {
    Refl r;
    r.block(0, 300, gfx_embedded_data.matrix_block_name, 128, 0, {{"WorldMtx", 0, 16, 4}});
    r.word(30 + 0, r.name("Albedo"));
    r.word(30 + 1, r.name("Detail"));
    return r;
}

}  // namespace

TEST(gfx_objects_materials, EveryProgramGivesANewParameterObject) {
    brought_up();
    on_guest([] {
        ShaderProgram* p = program_with(textured_with_block());
        Material* m = material_for(p);
        ResourceSet* first = m->params;
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->refs, 1u);
        EXPECT_EQ(first->program, p);
        EXPECT_EQ(m->program, p);
        EXPECT_EQ(first->stages[0].texture_count, 2u);
        EXPECT_EQ(first->stages[0].matrix_size, 128u);
        // A second reference keeps the old object alive across the change. Without it the record
        // could be reused, and comparing the addresses would prove nothing.
        gdev_set_ref(first);
        gdev_material_set_program(m, &p);
        EXPECT_NE(m->params, first);
        EXPECT_EQ(first->refs, 1u);   // ours alone: the material let go of it
        gdev_set_release(first);
        // No program: a compact object without one.
        ShaderProgram* none = nullptr;
        gdev_material_set_program(m, &none);
        EXPECT_EQ(m->program, nullptr);
        ASSERT_NE(m->params, nullptr);
        EXPECT_EQ(m->params->program, nullptr);
        gdev_release(m);
        gdev_release(p);
    });
}

TEST(gfx_objects_materials, ThreeStageProgramsGetZeroedUniformData) {
    brought_up();
    on_guest([] {
        ShaderProgram* p = program_with(textured_with_block(), &gfx_embedded_data.middle_stage);
        // Bits 0, 1 and 2: one for each of three stages.
        ASSERT_EQ(p->stage_mask, 7u);
        Material* m = material_for(p);
        const ResourceSet* s = m->params;
        EXPECT_EQ(s->stages[0].matrix_size, 128u);
        ASSERT_NE(s->stages[0].matrix_data, nullptr);
        for (uint32_t i = 0; i < 128; i++) ASSERT_EQ(s->stages[0].matrix_data[i], 0) << i;
        EXPECT_EQ(s->stages[1].matrix_data, nullptr);   // a stage without uniform data
        EXPECT_EQ(s->stages[2].matrix_data, nullptr);
        gdev_release(m);
        gdev_release(p);
    });
}

TEST(gfx_objects_materials, TextureSlotsTakeTheirResources) {
    brought_up();
    on_guest([] {
        ShaderProgram* p = program_with(textured_with_block());
        Material* m = material_for(p);
        EngineTexture* t1 = fake_texture();
        EngineTexture* t2 = fake_texture();
        g_textures_destroyed = 0;
        EngineResource* r1 = (EngineResource*)t1;
        // Slot 1 of stage 0. The slot takes its own reference, so the count goes from 1 to 2.
        gdev_params_set_resource(&m->params, 1, &r1, 0);
        EXPECT_EQ(m->params->stages[0].textures[1].texture, t1);
        EXPECT_EQ(t1->refs, 2);
        // Past the stage's two slots, or in a stage without textures: nothing.
        gdev_params_set_resource(&m->params, 2, &r1, 0);
        gdev_params_set_resource(&m->params, 0, &r1, 2);
        EXPECT_EQ(t1->refs, 2);
        // Another resource in the slot releases the first.
        EngineResource* r2 = (EngineResource*)t2;
        gdev_params_set_resource(&m->params, 1, &r2, 0);
        EXPECT_EQ(t1->refs, 1);
        EXPECT_EQ(m->params->stages[0].textures[1].texture, t2);
        EngineResource* none = nullptr;
        // Null empties the slot: the texture's reference is returned and the slot's word goes back
        // to 0.
        gdev_params_set_resource(&m->params, 1, &none, 0);
        EXPECT_EQ(t2->refs, 1);
        EXPECT_EQ(m->params->stages[0].textures[1].word, 0u);
        // The test's own references were still held at every step, so no count reached zero.
        EXPECT_EQ(g_textures_destroyed, 0);
        gdev_release(m);
        gdev_release(p);
    });
}

// ---------------------------------------------------------------------------------------------
// Several threads at once

TEST(gfx_objects_concurrency, KeyedObjectsAndScratchMeshesFromFourThreads) {
    brought_up();
    constexpr int kThreads = 4, kRounds = 150, kKeys = 37;
    // Each worker writes only its own Work, and the main thread reads them after the joins, so
    // they need no lock.
    struct Work {
        GfxDevice* device;
        KeyedStateObject* objects[kKeys];
        std::vector<Mesh*> meshes;
    };
    GfxDevice* d = nullptr;
    on_guest([&] {
        d = gdev_new<GfxDevice>();
        // Makes the shared layout before any worker asks for it, so the workers only read it.
        quad_layout();
    });
    Work work[kThreads];
    AppThread threads[kThreads];
    for (int i = 0; i < kThreads; i++) {
        work[i].device = d;
        app_callable_clear(&threads[i].callable);
        app_thread_start_fn(
            &threads[i],
            [](void* p) {
                Work* w = (Work*)p;
                for (int r = 0; r < kRounds; r++) {
                    // 7 and 37 have no common factor, so 37 rounds in a row visit every key once
                    // (0, 7, 14, 21, 28, 35, 5 and so on). The 150 rounds cover them four times,
                    // and the threads follow the same order, so they compete for the same new
                    // keys.
                    const uint32_t key = (uint32_t)(r * 7 % kKeys);
                    w->objects[key] = gtex_keyed_object_get(w->device, key);
                    w->meshes.push_back(mesh(quad_layout(), 4, kVertexScratch));
                }
            },
            &work[i], 0x10000, kAppThreadStartNow, "test worker");
    }
    // Nothing the workers wrote is read until every one of them has been joined.
    for (AppThread& t : threads) {
        app_thread_join(&t);
        app_thread_destroy(&t);
    }
    // One object per key, the same for every thread, the keys in order.
    ASSERT_EQ(d->keyed.key_count, (uint64_t)kKeys);
    ASSERT_EQ(d->keyed.object_count, (uint64_t)kKeys);
    for (int k = 0; k < kKeys; k++) {
        // The keys are exactly 0 to 36 and sorted, so key k has to be at index k.
        EXPECT_EQ(d->keyed.keys[k].key, (uint32_t)k);
        for (int i = 1; i < kThreads; i++) EXPECT_EQ(work[i].objects[k], work[0].objects[k]) << k;
        EXPECT_EQ(work[0].objects[k]->key, (uint32_t)k);
        EXPECT_EQ(work[0].objects[k]->refs, 1u);
    }
    // Distinct records, and vertex memory that does not overlap.
    std::set<Mesh*> records;
    std::vector<uint64_t> vertices;
    for (const Work& w : work)
        for (Mesh* m : w.meshes) {
            records.insert(m);
            vertices.push_back(gdev_mesh_vertices(m));
        }
    // 4 x 150 = 600. No mesh has been released yet, so a repeated address would mean that two
    // threads were given the same record.
    EXPECT_EQ(records.size(), (size_t)kThreads * kRounds);
    // Once sorted, comparing neighbours is enough to find an overlap, and a mesh that got no
    // memory would show up as a 0 at the front.
    std::sort(vertices.begin(), vertices.end());
    EXPECT_NE(vertices[0], 0u);
    // The gap is checked against the 144 bytes a quad uses, not the 176 it reserves, because
    // rounding moves each start within its reservation.
    for (size_t i = 1; i < vertices.size(); i++) ASSERT_GE(vertices[i] - vertices[i - 1], 144u) << i;
    on_guest([&] {
        for (const Work& w : work)
            for (Mesh* m : w.meshes) gdev_mesh_release(m);
    });
}
