// The draw lists: appending with its growth and references, the batching of runs into the frame's
// GPU window (a table of what splits a run), the draw update's entries from an instance's items
// and emitter slots, the mask walk's passes and the emitters' draw-object preparation.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/effects/fx.h"
#include "tests/game/effects/fx_fixture.h"
#include "tests/game/foundation/test_engine_env.h"

// Drives the draw lists from filling to drawing: entries are appended, built from an instance's
// items and emitters, merged into the frame's GPU window and walked in mask passes. Most cases are
// built by hand from local arrays, so vertex counts, indices and flags can be predicted exactly.
// Reference counts are checked throughout, because an entry keeps its emitter, variant and texture
// alive until its list is emptied. Objects on the stack must therefore be taken out of lists and
// maps before the test body ends.
ENGINE_TEST_ENV();

namespace {

// A counted object that tells when it is destroyed.
int g_destroyed;
// Destruction is merely counted and nothing is freed, so objects on the stack can be used and
// their counts read afterwards.
const CountedObjectOps kCountedOps = {[](CountedObject*) {}, [](CountedObject*) { g_destroyed++; }};

// Geometry of an entry: its vertices carry their own index in x, its indices count up from 0.
struct Geometry {
    std::vector<FxVertex> v;
    std::vector<uint16_t> i;
    // The tag shifts x so that a vertex can be traced to its source after merging. Indices wrap at
    // the vertex count: 4 vertices and 6 indices give 0, 1, 2, 3, 0, 1.
    Geometry(uint32_t vertices, uint32_t indices, float tag) : v(vertices), i(indices) {
        for (uint32_t k = 0; k < vertices; k++) v[k] = {tag + (float)k, 0, 0, 1, 1, 1, 1, 0, 0};
        for (uint32_t k = 0; k < indices; k++) i[k] = (uint16_t)(k % vertices);
    }
};

// The entry stores plain addresses into g's vectors, so g must outlive it and must not be resized.
FxDrawItem geometry_entry(Geometry& g) {
    FxDrawItem e = {};
    e.vertices = (uint64_t)(uintptr_t)g.v.data();
    e.vertex_count = (uint32_t)g.v.size();
    e.indices = (uint64_t)(uintptr_t)g.i.data();
    e.index_count = (uint32_t)g.i.size();
    e.depth = 1.0f;
    return e;
}

// Tests the half-open range, so the address just past the region counts as outside.
bool in_window(const fx_test::Windows& w, uint64_t a) {
    const uint64_t lo = (uint64_t)(uintptr_t)w.gpu.data();
    return a >= lo && a < lo + w.gpu.size();
}

}  // namespace

TEST(fx_frame_lists, AppendGrowsAndEveryCopyHoldsItsReferences) {
    CountedObject variant = {&kCountedOps, 1};
    FxEmitter emitter = {};
    emitter.ref_count = 1;
    FxVector<FxDrawItem> list = {};
    FxDrawItem e = {};
    e.emitter = &emitter;
    // Borrows the caller's reference without raising the count; the appended copies each take one
    // of their own.
    e.variant.obj = &variant;
    e.depth = 3.0f;

    fx_draw_list_append(&list, &e);
    // The storage grows from 1 to 4 to 8 slots across these checks: four entries exactly fill four
    // slots, and the fifth forces the next growth.
    EXPECT_EQ(list.cap - list.begin, 1);
    for (int k = 0; k < 3; k++) fx_draw_list_append(&list, &e);
    EXPECT_EQ(list.cap - list.begin, 4);
    fx_draw_list_append(&list, &e);
    EXPECT_EQ(list.cap - list.begin, 8);
    ASSERT_EQ(fx_vector_size(&list), 5u);
    EXPECT_EQ(variant.refs, 6);   // the caller's and one per entry
    EXPECT_EQ(emitter.ref_count, 6u);
    EXPECT_EQ(list.begin[4].depth, 3.0f);

    // Emptying gives back the five references the entries held, 6 down to 1, and keeps the storage
    // for the next frame.
    fx_draw_list_empty(&list);
    EXPECT_EQ(fx_vector_size(&list), 0u);
    EXPECT_EQ(list.cap - list.begin, 8);   // the storage stays
    EXPECT_EQ(variant.refs, 1);
    EXPECT_EQ(emitter.ref_count, 1u);
    // The caller still holds one reference to the variant, so emptying the list must not destroy
    // it.
    EXPECT_EQ(g_destroyed, 0);
    fx_vector_free(&list);
}

TEST(fx_frame_lists, BatchingMergesCompatibleRunsAndTheTableSplitsThem) {
    EffectManager* m = fx_test::manager();
    // Made-up addresses are enough because batching compares the texture pointers without
    // following them.
    EngineResource* const tex_a = (EngineResource*)0x1000;   // compared, never counted
    EngineResource* const tex_b = (EngineResource*)0x2000;
    FxEmitter emitter = {};
    // Each case: the entries' differences from a plain entry, and the vertex counts after batching.
    enum Change { kSame, kTexture, kState, kDepth, kNaNDepth, kNeverBatch, kEmitter };
    struct Case {
        const char* what;
        std::vector<Change> entries;
        bool off;
        // The first entry of a run takes the sum and the entries merged into it drop to 0. With
        // sizes 4, 4 and 6, a total of 14 means all three merged, 8 the first two and 10 the last
        // two.
        std::vector<uint32_t> counts;
    } cases[] = {
        {"three compatible entries", {kSame, kSame, kSame}, false, {14, 0, 0}},
        {"a second texture splits the run", {kSame, kTexture, kTexture}, false, {4, 10, 0}},
        {"a state change splits the run", {kSame, kState, kState}, false, {4, 10, 0}},
        {"a depth change splits the run", {kSame, kSame, kDepth}, false, {8, 0, 6}},
        {"NaN depths never equal", {kNaNDepth, kNaNDepth, kSame}, false, {4, 4, 6}},
        {"a never-batch entry starts no run", {kNeverBatch, kSame, kSame}, false, {4, 10, 0}},
        {"an emitter entry ends the run and is left alone", {kSame, kEmitter, kSame}, false, {4, 0, 6}},
        {"batching off", {kSame, kSame, kSame}, true, {4, 4, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new window set per case, so no case continues in space that an earlier one used.
        fx_test::Windows w;
        std::vector<Geometry> g = {{4, 6, 0}, {4, 6, 100}, {6, 9, 200}};
        std::vector<FxDrawItem> entries;
        for (size_t k = 0; k < c.entries.size(); k++) {
            FxDrawItem e = geometry_entry(g[k]);
            e.texture0.obj = tex_a;
            switch (c.entries[k]) {
                case kTexture: e.texture0.obj = tex_b; break;
                case kState: e.state_bits = 0x30; break;
                case kDepth: e.depth = 2.0f; break;
                // NaN is unequal even to itself, so the two NaN entries cannot merge with each
                // other although they were set up alike.
                case kNaNDepth: e.depth = std::nanf(""); break;
                case kNeverBatch: e.pass_bits = 0x10000; break;
                // Clears the geometry and the texture too, leaving an entry that is nothing but
                // its emitter.
                case kEmitter: e = {}, e.emitter = &emitter; break;
                case kSame: break;
            }
            entries.push_back(e);
        }
        // The list is a view of the vector's storage, so batching edits the entries in place and
        // they can be inspected directly.
        FxVector<FxDrawItem> list = {entries.data(), entries.data() + entries.size(), entries.data() + entries.size()};
        m->batching_off = c.off;
        fx_draw_list_batch(&list);
        // The manager is shared with the other tests, so the switch is turned back off straight
        // after the call.
        m->batching_off = 0;
        for (size_t k = 0; k < entries.size(); k++) {
            const FxDrawItem& e = entries[k];
            EXPECT_EQ(e.vertex_count, c.counts[k]) << k;
            // Three outcomes are possible: an emitter entry still has no vertices, an entry with
            // vertices points into the GPU window even if it merged with nothing, and a merged one
            // is cleared completely.
            if (e.emitter) EXPECT_EQ(e.vertices, 0u) << k;
            else if (e.vertex_count) EXPECT_TRUE(in_window(w, e.vertices) && in_window(w, e.indices)) << k;
            else EXPECT_TRUE(e.vertices == 0 && e.indices == 0 && e.index_count == 0) << k;
        }
    }
}

TEST(fx_frame_lists, AMergedRunCopiesTheVerticesAndRaisesTheIndices) {
    fx_test::manager();
    fx_test::Windows w;
    std::vector<Geometry> g = {{4, 6, 0}, {4, 6, 100}, {6, 9, 200}};
    std::vector<FxDrawItem> entries = {geometry_entry(g[0]), geometry_entry(g[1]), geometry_entry(g[2])};
    FxVector<FxDrawItem> list = {entries.data(), entries.data() + 3, entries.data() + 3};
    fx_draw_list_batch(&list);
    const FxDrawItem& r = entries[0];
    ASSERT_EQ(r.vertex_count, 14u);
    ASSERT_EQ(r.index_count, 21u);
    // Both blocks of the merged run must start on a 128-byte boundary.
    EXPECT_EQ(r.vertices % 128, 0u);
    EXPECT_EQ(r.indices % 128, 0u);
    const FxVertex* v = (const FxVertex*)(uintptr_t)r.vertices;
    // The tags 0, 100 and 200 show that the vertices are laid end to end in list order.
    const float xs[14] = {0, 1, 2, 3, 100, 101, 102, 103, 200, 201, 202, 203, 204, 205};
    for (int k = 0; k < 14; k++) EXPECT_EQ(v[k].x, xs[k]) << k;
    const uint16_t* ix = (const uint16_t*)(uintptr_t)r.indices;
    // Each source's indices are raised by the number of vertices before it: 0, 4 and 8. The third
    // source's 0 to 5, 0, 1, 2 thus become 8 to 13, 8, 9, 10.
    const uint16_t want[21] = {0, 1, 2, 3, 0, 1, 4, 5, 6, 7, 4, 5, 8, 9, 10, 11, 12, 13, 8, 9, 10};
    for (int k = 0; k < 21; k++) EXPECT_EQ(ix[k], want[k]) << k;
}

TEST(fx_frame_lists, ARunEndsBeforeItOutgrowsAWindowAndAnEmptyFrameDropsIt) {
    fx_test::manager();
    {
        // 1,000 vertices (36,000 bytes) each: two never fit one 65,536-byte window together.
        fx_test::Windows w(1u << 22);
        std::vector<Geometry> g = {{1000, 0, 0}, {1000, 0, 0}};
        std::vector<FxDrawItem> entries = {geometry_entry(g[0]), geometry_entry(g[1])};
        FxVector<FxDrawItem> list = {entries.data(), entries.data() + 2, entries.data() + 2};
        fx_draw_list_batch(&list);
        EXPECT_EQ(entries[0].vertex_count, 1000u);
        EXPECT_EQ(entries[1].vertex_count, 1000u);
        EXPECT_TRUE(in_window(w, entries[1].vertices));
    }
    {
        // A frame whose GPU region cannot give one window.
        fx_test::Windows w(1024);
        std::vector<Geometry> g = {{4, 6, 0}};
        std::vector<FxDrawItem> entries = {geometry_entry(g[0])};
        FxVector<FxDrawItem> list = {entries.data(), entries.data() + 1, entries.data() + 1};
        fx_draw_list_batch(&list);
        // An entry that got no GPU space is cleared, so nothing is drawn from it and it does not
        // keep its old CPU addresses.
        EXPECT_EQ(entries[0].vertex_count, 0u);
        EXPECT_EQ(entries[0].vertices, 0u);
        EXPECT_EQ(entries[0].indices, 0u);
    }
}

// The draw update of one instance over items made by hand.
struct fx_frame_update : ::testing::Test {
    // Every test gets its own instance; i is a shortcut to the handle's object, and TearDown
    // releases it.
    FxHandle h = fx_instance_create(fx_test::manager(), 0, 0);
    FxInstance* i = h.obj;
    FxDrawRecord record = {};
    // The keys are raw bytes because the tests set their fields by offset.
    std::vector<uint8_t> keys = std::vector<uint8_t>(4 * kFxNodeKeyBytes);
    FxEvalItem items[4] = {};
    // The instance takes an array of item pointers, so this list and the items must stay in place
    // during a run.
    FxEvalItem* list[4] = {&items[0], &items[1], &items[2], &items[3]};
    FxVertex vertices[4] = {};
    // Two nodes shared by four items: items 0 and 2 use the first, items 1 and 3 the second. The
    // emitter keys below are built from their addresses.
    const FxNodeRecord nodes[2] = {};

    // Item k: a quad without image that asks to be drawn, of node kind 3, additive, extra blend 9.
    void SetUp() override {
        for (int k = 0; k < 4; k++) {
            uint8_t* key = keys.data() + k * kFxNodeKeyBytes;
            const int32_t none = -1;
            memcpy(key, &none, 4);
            key[12] = 0x08;
            key[137] = 3;
            key[138] = 1;
            key[139] = 9;
            key[141] = 2;
            FxEvalItem& d = items[k];
            d.key = (const FxNodeKey*)key;
            d.record = &record;
            d.node = &nodes[k % 2];
            d.vertices = vertices;
            d.vertex_count = 4;
            // The depths are 0, 0.25, 0.5 and 0.75; the instance's offset of 1.0, set below, is
            // added when an entry is made.
            d.depth = 0.25f * (float)k;
            d.mode = 1;
        }
        i->draw_depth_offset = 1.0f;
        // This id forms the upper part of the emitter keys, which is why the tests build them with
        // 5.
        i->instance_id = 5;
    }
    void TearDown() override {
        // Detaches the fixture's arrays before the release, since the instance does not own them.
        i->items = {};
        fx_instance_release(i);
    }
    uint8_t* key(int k) { return keys.data() + k * kFxNodeKeyBytes; }
    // Updates the first n items, in pass mask 1 unless told otherwise.
    void run(int n, uint32_t pass = 1) {
        i->items = {n, n, list};
        fx_instance_update_draws(i, pass);
    }
};

TEST_F(fx_frame_update, OwnGeometryTakesTheBlendStateTheDepthAndItsList) {
    items[1].hidden = 1;
    items[2].group_id = 3;    // inside a group: no blend state
    key(3)[142] = 1;          // depth mode 1, list mode 2: the second list
    key(3)[143] = 2;
    // Item 0 and the grouped item 2 go to the first list and item 3 to the second; hidden item 1
    // gives no entry.
    run(4);
    EXPECT_EQ(i->updated, 1);
    ASSERT_EQ(fx_vector_size(&i->draw_items), 2u);
    ASSERT_EQ(fx_vector_size(&i->draw_items_b), 1u);
    const FxDrawItem& a = i->draw_items.begin[0];
    EXPECT_EQ(a.state_bits, 0x30 | 1 | 2 << 2);
    EXPECT_EQ(a.state_flags, 0x22);
    EXPECT_EQ(a.state_extra, 9);
    EXPECT_EQ(a.pass_bits, 0x1000u);
    EXPECT_EQ(a.variant_key, 0x40u);
    EXPECT_EQ(a.depth, 1.0f);
    EXPECT_EQ(a.vertices, (uint64_t)(uintptr_t)vertices);
    EXPECT_EQ(a.vertex_count, 4u);
    const FxDrawItem& g = i->draw_items.begin[1];
    EXPECT_EQ(g.group, 3);
    // Compared with item 0, the grouped entry lacks 0x30, and its extra blend and pass bits are 0
    // as well.
    EXPECT_EQ(g.state_bits, 1 | 2 << 2);
    EXPECT_EQ(g.state_flags, 0x20);
    EXPECT_EQ(g.state_extra, 0);
    EXPECT_EQ(g.pass_bits, 0u);
    // The item's own 0.5 plus the instance's offset of 1.0.
    EXPECT_EQ(g.depth, 1.5f);
    const FxDrawItem& b = i->draw_items_b.begin[0];
    // The two changed key bytes add 0x04 to the variant key and 0x4000 to the pass bits, on top of
    // what item 0 has.
    EXPECT_EQ(b.variant_key, 0x44u);
    EXPECT_EQ(b.pass_bits, 0x1000u | 0x4000u);

    // A pass the instance is not in, or a transparent instance: both lists empty.
    i->group_mask = 2;
    run(4, 1);
    EXPECT_EQ(fx_vector_size(&i->draw_items) + fx_vector_size(&i->draw_items_b), 0u);
    // All bits set puts the instance back in every pass, leaving the alpha of 0 as the sole reason
    // for empty lists.
    i->group_mask = -1;
    i->colour[3] = 0.0f;
    run(4, 1);
    EXPECT_EQ(fx_vector_size(&i->draw_items) + fx_vector_size(&i->draw_items_b), 0u);
    // A NaN alpha is not 0.0: the entries are made.
    i->colour[3] = std::nanf("");
    // All three entries return, so the transparency check must be a comparison with 0.0 that NaN
    // fails.
    run(4, 1);
    EXPECT_EQ(fx_vector_size(&i->draw_items) + fx_vector_size(&i->draw_items_b), 3u);
}

TEST_F(fx_frame_update, NamedEmittersGiveEntriesAndTheUnnamedOnesRetire) {
    FxEmitter named = {}, dropped = {};
    named.ref_count = dropped.ref_count = 1;
    named.enabled = dropped.enabled = 1;
    named.state = dropped.state = 1;
    // A slot is keyed by the instance id shifted up 32 bits and combined with the node's address.
    // Another id or node would make the update miss it.
    const uint64_t k0 = 5ull << 32 | (uint64_t)(uintptr_t)&nodes[0];
    const uint64_t k1 = 5ull << 32 | (uint64_t)(uintptr_t)&nodes[1];
    fx_map_insert_multi(&i->emitters, k0, FxEmitterSlot{k0, 0, 5, &nodes[0], &named, nullptr, 1, 1});
    // No item of node 1 takes part in the run below, so this emitter goes unnamed and must be
    // retired.
    fx_map_insert_multi(&i->emitters, k1, FxEmitterSlot{k1, 0, 5, &nodes[1], &dropped, nullptr, 1, 0});
    // One item, of node 0, hidden: no own geometry, but its emitter is stepped and drawn.
    items[0].hidden = 1;
    // Elements 0 and 5 supply the scale, 3 and 4, and elements 12 and 13 the position, 7 and 8.
    record.world[0] = 3, record.world[5] = 4, record.world[12] = 7, record.world[13] = 8;
    // Mirror value 2 flips the vertical scale alone: 4 becomes -4 while 3 keeps its sign.
    items[0].mirror = 2;
    run(1);
    ASSERT_EQ(fx_vector_size(&i->draw_items), 1u);
    EXPECT_EQ(i->draw_items.begin[0].emitter, &named);
    EXPECT_EQ(named.target.x, 7.0f);
    EXPECT_EQ(named.target.y, 8.0f);
    EXPECT_EQ(named.target.scale[0], 3.0f);
    EXPECT_EQ(named.target.scale[1], -4.0f);
    EXPECT_EQ(named.reset_request, 1);   // a fresh slot starts without movement
    // The mark is used up by the first step, so later frames do not ask for another reset.
    EXPECT_EQ(fx_map_find(&i->emitters, k0)->value.fresh, 0);
    EXPECT_EQ(fx_map_find(&i->emitters, k1), nullptr);
    // Retiring changes the state, removes the slot from the map and gives up the map's reference,
    // 1 to 0.
    EXPECT_EQ(dropped.state, 2u);
    EXPECT_EQ(dropped.ref_count, 0u);
    // Drops the entry's reference to the emitter, which leaves the one held by the map.
    fx_draw_list_empty(&i->draw_items);
    EXPECT_EQ(named.ref_count, 1u);
    // The emitter is a local, gone by the time TearDown releases the instance, so the map must let
    // go of it here.
    fx_map_clear(&i->emitters, [](FxEmitterSlot& s) { fx_emitter_release(s.emitter); });
}

// An engine resource the test holds: its count (at +160) never reaches 0 here.
struct HeldResource {
    // Large enough to reach the count at byte 160, and aligned so that the bytes can be used as an
    // object with pointers.
    alignas(8) uint8_t bytes[256] = {};
    HeldResource() { bytes[160] = 1; }
    EngineResource* obj() { return (EngineResource*)bytes; }
    // Reads one byte of the count, enough for the small numbers used here.
    uint32_t refs() const { return bytes[160]; }
};

TEST_F(fx_frame_update, TextsTakeTheirFontsPageOptionsReachKeysAndEmittersAndTheWorld) {
    // Item 0: a text whose font's first page is the texture; item 1 runs an emitter.
    static HeldResource page;
    static const FxGlyphMetrics metrics = {};
    static const FxFontOps ops = {[](const FxFont*, uint32_t) { return 1; },
                                  [](const FxFont*, int32_t) { return &metrics; },
                                  [](const FxFont*, int32_t, uint32_t* u, uint32_t* v, uint32_t* p) { *u = *v = *p = 0; },
                                  [](const FxFont*, uint32_t n) { return n == 0 ? page.obj() : nullptr; }};
    const FxFont font = {&ops, 64, 64, 8, 8, 0};
    FxTextTable table = {};
    table.font = &font;
    items[0].text = &table;
    FxEmitter runs = {};
    runs.ref_count = 1;
    runs.enabled = runs.state = 1;
    const uint64_t k1 = 5ull << 32 | (uint64_t)(uintptr_t)&nodes[1];
    // Keyed to node 1, which item 1 uses, so the emitter is drawn in addition to that item's own
    // quad.
    fx_map_insert_multi(&i->emitters, k1, FxEmitterSlot{k1, 0, 5, &nodes[1], &runs, nullptr, 1, 0});
    i->option_a = 1, i->option_a_value = 7;
    i->option_b = 2, i->option_b_value = 9;
    i->world[12] = 11.0f, i->world[13] = 12.0f;
    run(2);
    // Both items' own geometry and then item 1's emitter, which comes after the quad of the item
    // that names it.
    ASSERT_EQ(fx_vector_size(&i->draw_items), 3u);
    const FxDrawItem& text = i->draw_items.begin[0];
    EXPECT_EQ(text.texture0.obj, page.obj());
    EXPECT_EQ(page.refs(), 2u) << "the entry holds a reference of its own";
    // own (0), text 0x08, option B 0x10, option A 0x20, blend state 0x40.
    EXPECT_EQ(text.variant_key, 0x78u);
    // The same options and blend state without the text bit: 0x78 less 0x08.
    EXPECT_EQ(i->draw_items.begin[1].variant_key, 0x70u);
    EXPECT_EQ(i->draw_items.begin[2].emitter, &runs);
    EXPECT_EQ(runs.option_a, 1);
    EXPECT_EQ(runs.option_a_value, 7u);
    EXPECT_EQ(runs.option_b, 2);
    EXPECT_EQ(runs.option_b_value, 9u);
    EXPECT_EQ(memcmp(runs.world, i->world, sizeof runs.world), 0);
    // Emptying the list returns the text entry's page reference, 2 back to 1.
    fx_draw_list_empty(&i->draw_items);
    EXPECT_EQ(page.refs(), 1u);
    // The map must drop the local emitter before the test body ends, as TearDown still releases
    // the instance afterwards.
    fx_map_clear(&i->emitters, [](FxEmitterSlot& s) { fx_emitter_release(s.emitter); });
}

TEST(fx_frame_bank, TheBankListsItsImagesAndNoOthers) {
    // Loads one bank that describes two images under different names.
    fx_test::Loaded a("image pic rgba pic 8 4\nimage other rgba pic 8 4\n");
    EffectManager* m = a.m;
    EXPECT_TRUE(fx_bank_lists_image(m, fx_test::kBank, a.object("pic")));
    EXPECT_TRUE(fx_bank_lists_image(m, fx_test::kBank, a.object("other")));
    EXPECT_FALSE(fx_bank_lists_image(m, fx_test::kBank + 1, a.object("pic"))) << "another bank";
    // A null object is answered with false.
    EXPECT_FALSE(fx_bank_lists_image(m, fx_test::kBank, nullptr));
    // An image of the same key from a file under another bank is listed by its own bank only.
    FxResource* r = fx_map_find(&m->resources, fx_test::kBank)->value;
    ASSERT_EQ(fx_vector_size(&r->image_ids), 2u);
    // The ids are stored in rising order although the listing does not depend on the order of the
    // names.
    EXPECT_LT(r->image_ids.begin[0], r->image_ids.begin[1]);
}

TEST(fx_frame_lists, AnEntryWithoutIndicesDrawsAllItsVerticesAndRunsAlone) {
    fx_test::manager();
    fx_test::Windows w(1u << 22);
    // Two texts of two glyphs (12 vertices, no index list, index count 6) and a quad.
    std::vector<Geometry> g = {{12, 0, 0}, {12, 0, 100}, {4, 6, 200}};
    std::vector<FxDrawItem> entries = {geometry_entry(g[0]), geometry_entry(g[1]), geometry_entry(g[2])};
    // Removes the index address but keeps a count of 6, so a batch that trusted the index count
    // would carry just half of the 12 vertices.
    for (int k = 0; k < 2; k++) entries[k].indices = 0, entries[k].index_count = 6;
    FxVector<FxDrawItem> list = {entries.data(), entries.data() + 3, entries.data() + 3};
    fx_draw_list_batch(&list);
    for (int k = 0; k < 2; k++) {
        EXPECT_EQ(entries[k].vertex_count, 12u) << k;
        EXPECT_EQ(entries[k].indices, 0u) << k;
        ASSERT_TRUE(in_window(w, entries[k].vertices)) << k;
        // The last vertex of each text must have been copied: x is 11 for the first and 111 for
        // the second.
        EXPECT_EQ(((const FxVertex*)(uintptr_t)entries[k].vertices)[11].x, 100.0f * k + 11) << k;
    }
    // The quad has indices and must not join the texts before it, so it keeps its own 4 vertices.
    EXPECT_EQ(entries[2].vertex_count, 4u);
    EXPECT_NE(entries[2].indices, 0u);
}

TEST(fx_frame_mask, TheWalkDrawsEachMaskGroupInThreePasses) {
    // A step as (item, pass, cover word; 'b' when it begins a group's first pass).
    struct Step {
        uint32_t item;
        int pass;
        uint32_t cover;
        bool begins;
        bool operator==(const Step& o) const {
            return item == o.item && pass == o.pass && cover == o.cover && begins == o.begins;
        }
    };
    // The cover words come with the first item of passes 2 and 3; every other step carries 0.
    constexpr uint32_t kC2 = 0xFFFF5002, kC3 = 0xFFFF2007;
    struct Case {
        const char* what;
        std::vector<uint8_t> groups;
        std::vector<Step> steps;
    } cases[] = {
        {"an empty list", {}, {}},
        {"no groups", {0, 0}, {{0, 0, 0, false}, {1, 0, 0, false}}},
        {"a group that ends the list still gets passes 2 and 3",
         {0, 5, 5},
         {{0, 0, 0, false}, {1, 1, 0, true}, {2, 1, 0, false}, {1, 2, kC2, false}, {2, 2, 0, false},
          {1, 3, kC3, false}, {2, 3, 0, false}}},
        {"two groups in a row: the second begins from pass 3",
         {3, 4},
         {{0, 1, 0, true}, {0, 2, kC2, false}, {0, 3, kC3, false}, {1, 1, 0, true}, {1, 2, kC2, false},
          {1, 3, kC3, false}}},
        {"a group, then plain items", {7, 0, 0},
         {{0, 1, 0, true}, {0, 2, kC2, false}, {0, 3, kC3, false}, {1, 0, 0, false}, {2, 0, 0, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<FxDrawItem> items(c.groups.size());
        // The group number is the one field set, and 0 means the item belongs to no group.
        for (size_t k = 0; k < items.size(); k++) items[k] = {}, items[k].group = c.groups[k];
        std::vector<Step> got;
        // The walk hands its last argument back to the callback as a plain pointer, through which
        // each step is recorded. For groups 0, 5, 5 that makes 1 + 2 x 3 = 7 steps, since the
        // whole group is repeated for each pass.
        fx_mask_walk(items.data(), (uint32_t)items.size(),
                     [](void* p, uint32_t index, int pass, uint32_t cover, bool begins) {
                         ((std::vector<Step>*)p)->push_back({index, pass, cover, begins});
                     },
                     &got);
        // The sizes must agree before the loop, which indexes the expected steps by the recorded
        // ones.
        ASSERT_EQ(got.size(), c.steps.size());
        for (size_t k = 0; k < got.size(); k++)
            EXPECT_TRUE(got[k] == c.steps[k]) << k << ": item " << got[k].item << " pass " << got[k].pass << " cover "
                                              << std::hex << got[k].cover << " begins " << got[k].begins;
    }
}

TEST(fx_frame_emitter_draw, PreparationKeepsOrDropsTheLayersDrawObjects) {
    // An emitter of two layers without definitions, each with a draw object from last frame; layer 1
    // has a particle.
    struct Case {
        const char* what;
        // The first case fails because mask 2 and pass mask 1 have no bit in common; -1 matches
        // any non-zero pass mask.
        int32_t emitter_mask;
        uint32_t pass_mask;
        uint8_t enabled;
        uint32_t force;
        // Whether each layer still has last frame's draw object. Disabling keeps both, whereas
        // being outside the pass drops both.
        bool kept[2];
        uint8_t flag;
    } cases[] = {
        {"outside the pass's group mask: both dropped, still flagged", 2, 1, 1, 0, {false, false}, 1},
        {"disabled: last frame's kept, nothing changes", -1, 1, 0, 0, {true, true}, 0},
        {"disabled but forced: prepared again, no layer has a definition to draw", -1, 1, 0, 1, {false, false}, 1},
        {"enabled: prepared again, no layer has a definition to draw", -1, 1, 1, 0, {false, false}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each object starts with the layer's single reference, so letting go of it destroys the
        // object.
        CountedObject objects[2] = {{&kCountedOps, 1}, {&kCountedOps, 1}};
        FxParticle particle = {};
        FxEmitter e = {};
        FxEmitterLayer layers[2] = {};
        layers[0].draw_object.obj = &objects[0];
        layers[1].draw_object.obj = &objects[1];
        FxParticle* list[1] = {&particle};
        // The layer's list points at the local array, so a particle is present and the missing
        // definition is what prevents a new draw object.
        layers[1].particles = {list, list + 1, list + 1};
        e.layers = {layers, layers + 2, layers + 2};
        e.group_mask = c.emitter_mask;
        e.enabled = c.enabled;
        // The counter is shared with the other tests in this file, so it starts again for each
        // case.
        g_destroyed = 0;
        fx_emitter_prepare_draw(&e, c.pass_mask, c.force);
        for (int k = 0; k < 2; k++) {
            EXPECT_EQ(layers[k].draw_object.obj != nullptr, c.kept[k]) << k;
            EXPECT_EQ(objects[k].refs, c.kept[k] ? 1 : 0) << k;
        }
        // Adds one for each layer expected to lose its object: 2 when both are dropped and 0 when
        // both are kept.
        EXPECT_EQ(g_destroyed, (int)!c.kept[0] + (int)!c.kept[1]);
        // The flag is also set when both objects were dropped, so it tells that preparation ran
        // and not that there is something to draw.
        EXPECT_EQ(e.has_draw_objects, c.flag);
    }
}
