// The node evaluation of an instance: key selection and the draw records, draw items and their
// order (siblings, children, groups), overrides, variant switches, texts and grids; the emitters and
// key records nodes keep, the loop-back's pruning, nested clips and the frame preparation. Effect
// files come from the fixture writer; expected values are worked out by hand from the keys.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "game/effects/fx.h"
#include "game/foundation/app_callable.h"
#include "game/gfx/gfx_device.h"
#include "game/gfx/gfx_memory.h"
#include "game/gfx/gfx_textures.h"
#include "tests/game/effects/fx_fixture.h"
#include "tests/game/effects/fx_manager_env.h"
#include "tests/game/foundation/test_engine_env.h"
#include "tools/fixture_data/effect_build.h"

ENGINE_TEST_ENV();

namespace {

namespace eb = effect_build;

using fx_test::kBank;
using fx_test::Loaded;
using fx_test::Windows;

// One instance of an effect of the loaded file with its clip 1 selected.
struct Inst {
    FxHandle h;
    FxInstance* i;
    explicit Inst(const char* effect = "tree") {
        h = fx_instance_create(fx_test::manager(), kBank, fx_name_key(effect));
        i = h.obj;
        fx_instance_select(i, 1, false, false);
    }
    ~Inst() { fx_instance_release(i); }
    // Evaluates the instance at frame without moving its playhead.
    void at(float frame) {
        i->timeline.frame = frame;
        fx_instance_prepare_frame(i, 0.0f);
    }
    int32_t count() const { return i->items.count; }
    const FxEvalItem* item(int32_t n) const { return i->items.items[n]; }
};

uint32_t rd32(const std::string& s, size_t at) { return fx_rd32((const uint8_t*)s.data() + at); }

const FxNodeKey* keys_of(const FxInstance* i) { return (const FxNodeKey*)i->definition->tables[3]; }

// ---------------------------------------------------------------------------------------------

// Node 0 has keys at 0, 10 and 20 (x 1, 2, 3; sizes 10 x 11, 20 x 21, 30 x 31); node 1 (its
// child) has no keys and a child, node 2, with one key at 0.
const char* const kKeys = R"(
effect tree
clip 1 0 8
key 0 0
key 100 0
node - 1 -1
nkey 0 - 2 1 0 10 11 1
nkey 10 - 2 2 0 20 21 1
nkey 20 - 2 3 0 30 31 1
node - 2 -1
node - -1 -1
nkey 0 - 0 0 0 4 4 1
)";

TEST(fx_eval_nodes, TheKeyReachedLastDecidesWhatANodeShows) {
    Windows w;
    Loaded f(kKeys);
    Inst in;
    struct Case {
        float frame;
        int32_t items;          // node 2's and node 0's
        int32_t key, next;      // node 0's current and next key (-1: none)
        float clamped;
    };
    const Case cases[] = {
        {15.0f, 2, 1, 2, 15.0f},
        {10.0f, 2, 1, 2, 10.0f},
        {25.5f, 2, 2, -1, 20.0f},   // the last key: next block = current, clamped to its start
        {4294967296.0f * 2, 2, 2, -1, 20.0f},
        {-0.5f, 0, -1, -1, 0.0f},    // not started: nothing drawn, no record
    };
    for (const Case& c : cases) {
        in.at(c.frame);
        ASSERT_EQ(in.count(), c.items) << c.frame;
        EXPECT_EQ(in.i->transform_count, c.items ? 3u : 1u) << "the root, node 0's and node 2's records";
        if (!c.items) continue;
        const FxEvalItem* own = in.item(1);
        EXPECT_EQ(own->key, keys_of(in.i) + c.key) << c.frame;
        EXPECT_EQ(own->next_key, c.next < 0 ? nullptr : keys_of(in.i) + c.next) << c.frame;
        const FxDrawRecord* r = own->record;
        EXPECT_EQ(r->clamped, c.clamped) << c.frame;
        EXPECT_EQ(r->quad[0], (float)(c.key + 1));
        EXPECT_EQ(r->quad[2], 10.0f * (c.key + 1)) << "size x times the scale 1";
        EXPECT_EQ(r->quad[3], 10.0f * (c.key + 1) + 1);
        EXPECT_EQ(r->next_quad[0], (float)((c.next < 0 ? c.key : c.next) + 1));
        EXPECT_EQ(r->next_start, 10.0f * (c.next < 0 ? c.key : c.next));
        EXPECT_EQ(r->parent, in.i->transforms[0]) << "node 0 hangs from the root record";
        EXPECT_EQ(r->colours[2][1], 1.0f);
        EXPECT_EQ(own->layer, 2);
        EXPECT_EQ(own->vertex_count, 4u);
        EXPECT_EQ(own->index_count, 6u);
        EXPECT_EQ(own->tex_width, 256);
        EXPECT_EQ(own->colour_override_mode, 255) << "no override";
        // Node 2 is reached through node 1, which has no keys: its parent record is node 0's.
        EXPECT_EQ(in.item(0)->record->parent, r);
        EXPECT_EQ(in.item(0)->node, fx_def_nodes(in.i->definition) + 2);
    }
}

// Under a group key, children whose items are appended with layers 5, 1, 9, 5 (siblings come
// first: node 3, node 2, then node 1's child 4, a group key of its own inside the outer group, and
// node 1).
const char* const kGroups = R"(
effect tree
clip 1 0 8
node - 1 -1
nkey 0 - 0 0 0 1 1 1 7
node - 4 2
nkey 0 - 5 0 0 1 1 1
node - -1 3
nkey 0 - 1 0 0 1 1 1
node - -1 -1
nkey 0 - 5 0 0 1 1 1
node - -1 -1
nkey 0 - 9 0 0 1 1 1 7
)";

TEST(fx_eval_nodes, AGroupReordersItsItemsByLayerAndNumbersThem) {
    Windows w;
    Loaded f(kGroups);
    Inst in;
    for (int frame = 0; frame < 2; frame++) {
        in.at((float)frame);
        ASSERT_EQ(in.count(), 5);
        const FxNodeRecord* nodes = fx_def_nodes(in.i->definition);
        // Appended: node 3 (5), node 2 (1), node 4 (9, nested group, inside node 1), node 1 (5);
        // ascending and stable: 2, 3, 1, 4; reversed: 4, 1, 3, 2.
        const int expect[4] = {4, 1, 3, 2};
        for (int n = 0; n < 4; n++) {
            EXPECT_EQ(in.item(n)->node, nodes + expect[n]) << n;
            EXPECT_EQ(in.item(n)->group_order, n);
            EXPECT_EQ(in.item(n)->layer, 0);
            EXPECT_EQ(in.item(n)->group_id, frame + 1) << "one serial per outermost group and frame";
        }
        EXPECT_EQ(in.item(4)->node, nodes) << "the group's own item comes after its bracket";
        EXPECT_EQ(in.item(4)->group_id, 0);
        EXPECT_EQ(in.i->group_depth, 0u);
    }
}

// A named node over an unnamed child: the override's colour, scale, blend, hide and bases.
const char* const kNamed = R"(
effect tree
clip 1 0 8
node glow 1 -1
nkey 0 - 3 1 2 10 20 1
node - -1 -1
nkey 0 - 4 0 0 1 1 1
)";

TEST(fx_eval_nodes, OverridesColourScaleAndPlaceANamedNodesSubtree) {
    Windows w;
    Loaded f(kNamed);
    Inst in;
    in.at(0);
    ASSERT_EQ(in.count(), 2);
    EXPECT_EQ(in.i->node_overrides.size, 1u) << "made on the first evaluation";
    EXPECT_EQ(in.item(1)->name, fx_name_key("glow"));
    EXPECT_EQ(in.item(0)->layer, 4) << "a fresh override: layer base 0";
    FxNodeOverride& o = fx_map_find(&in.i->node_overrides, fx_name_key("glow"))->value;
    struct Case {
        uint32_t mode;
        float corner;       // one lane of the node's colours
        uint16_t cut;
        uint8_t item_mode;
    };
    const Case cases[] = {{0, 0.5f, 0, 0}, {1, 0.25f, 1, 1}, {2, 1.0f, 0, 2}};
    for (const Case& c : cases) {
        o.colour_on = 1;
        o.colour_mode = c.mode;
        const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
        memcpy(o.colour, colour, sizeof colour);
        in.at(0);
        const FxEvalItem* d = in.item(1);
        // White corners: multiplied by 0.5 in lane 1, replaced by 0.25 in lane 0, left alone.
        EXPECT_EQ(d->record->colours[3][c.mode == 1 ? 0 : 1], c.corner) << c.mode;
        EXPECT_EQ(d->record->next_colours[0][c.mode == 1 ? 0 : 1], c.corner) << c.mode;
        EXPECT_EQ(d->record->colour_cut, c.cut) << c.mode;
        EXPECT_EQ(d->colour_override_mode, c.item_mode);
        EXPECT_EQ(d->override_colour[2], 0.75f);
    }
    o.colour_on = 0;
    o.scale_on = 1;
    o.scale_x = 2.0f;
    o.scale_y = 0.5f;
    o.blend_on = 1;
    o.blend_value = 3;
    o.hide = 1;
    o.layer_base = 100;
    o.depth_base = 0.25f;
    in.i->depth_bias = 1.0f;
    in.at(0);
    ASSERT_EQ(in.count(), 2);
    EXPECT_EQ(in.item(1)->record->quad[2], 20.0f);
    EXPECT_EQ(in.item(1)->record->quad[3], 10.0f);
    EXPECT_EQ(in.item(1)->blend, 3);
    EXPECT_EQ(in.item(1)->layer, 103) << "its own layer on the base it hands on";
    EXPECT_EQ(in.item(1)->depth, 1.25f);
    EXPECT_EQ(in.item(0)->layer, 104);
    EXPECT_EQ(in.item(0)->depth, 1.25f);
    EXPECT_EQ(in.item(0)->hidden, 1);
    EXPECT_EQ(in.item(0)->blend, 3) << "the blend reaches the children";
}

// Assets: an image (8 x 4), a variant switch between the image and a text table, a text, a grid.
const char* const kAssets = R"(
texts words 1 2 3
text 1 hello|b|c|d|e
text 2 a b|b|c|d|e
reflist pick pic,words
effect tree
clip 1 0 8
grid 1 1
grid 0 3
node - 1 -1
nkey 0 pic 0 0 0 1 1
node - 2 -1
nkey 0 pick 0 0 0 1 1
node - 3 -1
nkey 0 words 0 0 0 1 1 0 0 -1 -3
node - 4 -1
nkey 0 - 0 0 0 1 1 1 0 -1 0 0
node - -1 -1
nkey 0 - 0 0 0 1 1 1 0 -1 0 1
image pic rgba pic 8 4
)";

// The switch's entries get the variant keys 5 and 9.
void variant_keys(std::string& bytes, const eb::Built& b) {
    const size_t at = b.records[1] + 40;
    eb::put(bytes, at, 5, 8);
    eb::put(bytes, at + 16, 9, 8);
}

TEST(fx_eval_nodes, AssetsMakeImageTextAndGridItems) {
    Windows w;
    Loaded f(kAssets, variant_keys);
    Inst in;
    const uint64_t pick = fx_name_key("pick");
    in.at(0);
    // Appended children first: node 4 (grid 0 x 3), node 3 (grid 1 x 1), node 2 (text), node 1
    // (switch at selection 0: unnamed without quad, nothing), node 0 (image).
    ASSERT_EQ(in.count(), 4);
    EXPECT_EQ(in.item(0)->vertex_count, 1u) << "no cells: one vertex";
    EXPECT_EQ(in.item(0)->index_count, 0u);
    EXPECT_EQ(in.item(1)->vertex_count, 5u) << "1 x 1: four corners and a centre";
    EXPECT_EQ(in.item(1)->index_count, 12u);
    const uint16_t quad[12] = {0, 1, 4, 1, 3, 4, 3, 2, 4, 2, 0, 4};
    ASSERT_NE(in.item(1)->indices, nullptr);
    EXPECT_EQ(memcmp(in.item(1)->indices, quad, sizeof quad), 0);
    // The 1 x 1 grid's corners are points 0, 1, 2 and 3: red p / 64.
    EXPECT_EQ(in.item(1)->record->colours[3][0], 3 / 64.0f);
    EXPECT_EQ(in.item(1)->record->colours[1][1], 1.0f - 1 / 64.0f);
    EXPECT_EQ(in.item(0)->record->colours[3][0], 0.0f) << "without cells every corner is point 0";
    EXPECT_EQ(in.item(2)->text, (const FxTextTable*)f.object("words"));
    EXPECT_EQ(in.item(2)->text_id, -3) << "a missing variable keeps the negative id";
    EXPECT_EQ(in.item(2)->vertex_count, 0u);
    EXPECT_EQ(in.item(2)->index_count, 6u);
    EXPECT_EQ(in.item(2)->indices, nullptr);
    // The image's 0 x 0 rectangle hides it in the vertex build; its size says which image it is.
    EXPECT_EQ(in.item(3)->image, nullptr);
    EXPECT_EQ(in.item(3)->tex_width, 8);
    EXPECT_EQ(in.item(3)->tex_height, 4);
    ASSERT_NE(fx_map_find(&in.i->variant_selections, pick), nullptr) << "the switch's selection is made";

    // Variable -3 names text 2 ("a b": three characters); selection 5 shows the image, 9 the text,
    // 7 (no entry) nothing.
    fx_map_find_or_insert(&in.i->variables, (int16_t)-3, (uint16_t)0)->value = 2;
    struct Case {
        uint64_t selection;
        int32_t items;
        const char* shown;
    };
    for (const Case& c : {Case{5, 5, "pic"}, Case{9, 5, "words"}, Case{7, 4, nullptr}}) {
        fx_map_find(&in.i->variant_selections, pick)->value = c.selection;
        in.at(0);
        ASSERT_EQ(in.count(), c.items) << c.selection;
        EXPECT_EQ(in.item(2)->text_id, 2);
        EXPECT_EQ(in.item(2)->vertex_count, 18u);
        if (!c.shown) continue;
        const FxEvalItem* d = in.item(3);
        if (std::string(c.shown) == "pic") {
            EXPECT_EQ(d->text, nullptr);
            EXPECT_EQ(d->tex_width, 8);
        } else {
            EXPECT_EQ(d->text, (const FxTextTable*)f.object("words"));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Emitters and key records

// Node 0 shows the item set "sparks" from frame 100 (selector 0, parameter C 30) and then, from 200,
// an image; node 1 (same name) shows "sparks" with trigger 7 from 0 and trigger -1 from 150.
const char* const kEmitters = R"(
itemset sparks 2
itemset ring 1
effect tree
clip 1 0 8
node twin -1 1
nkey 100 sparks 0 0 0 1 1 0 0 -1 0
nkey 200 pic 0 0 0 1 1
node twin -1 -1
nkey 0 ring 0 0 0 1 1 0 0 7 1
nkey 150 sparks 0 0 0 1 1 0 0 -1 1
image pic rgba pic 8 4
)";

void emitter_params(std::string& bytes, const eb::Built& b) {
    // Node 0's first key: parameter C 30, scales 50 % and 300 %; node 1's first key: parameter A NaN.
    const size_t keys = b.records[2] + rd32(bytes, b.records[2] + 68);
    eb::put_f32(bytes, keys + 28, 30.0f);
    eb::put_f32(bytes, keys + 32, 50.0f);
    eb::put_f32(bytes, keys + 36, 300.0f);
    eb::put_f32(bytes, keys + 2 * 160 + 20, NAN);
    eb::put_f32(bytes, b.records[0] + 56, 10.0f);   // the sparks play for 10 s
}

TEST(fx_eval_emitters, NodesStartPrimeDriveAndRetireTheirEmitters) {
    Windows w;
    Loaded f(kEmitters, emitter_params);
    Inst in;
    EffectManager* m = fx_test::manager();
    const int32_t before = m->emitter_count;
    in.at(130);
    // Node 1 (ring, trigger 7) and node 0 (sparks since 100).
    ASSERT_EQ(in.i->emitters.size, 2u) << "two nodes of one name have their own entries";
    const FxNodeRecord* nodes = fx_def_nodes(in.i->definition);
    auto slot = [&](int node) -> FxEmitterSlot* {
        auto* n = fx_map_find(&in.i->emitters, in.i->instance_id << 32 | (uint64_t)(uintptr_t)(nodes + node));
        return n ? &n->value : nullptr;
    };
    FxEmitterSlot* s0 = slot(0);
    ASSERT_NE(s0, nullptr);
    FxEmitter* e0 = s0->emitter;
    EXPECT_EQ(e0->clock, 1.0f) << "(130 - 100 + 30) / 60";
    EXPECT_EQ(e0->play_mode, 1) << "selector 0";
    EXPECT_EQ(e0->ref_count, 1u) << "the slot's reference only";
    EXPECT_EQ(e0->state, 1u);
    EXPECT_EQ(e0->item_set, (const FxItemSet*)f.object("sparks"));
    EXPECT_EQ(fx_vector_size(&e0->layers), 2u);
    EXPECT_EQ(e0->layers.begin[1].definition - e0->layers.begin[0].definition, (ptrdiff_t)kFxItemBytes);
    EXPECT_EQ(e0->scale[0], 1.0f) << "scales follow from the next frame";
    FxEmitter* e1 = slot(1)->emitter;
    EXPECT_EQ(e1->play_mode, 2) << "selector 1";
    EXPECT_EQ(e1->switch_a, 1) << "NaN counts as set";
    EXPECT_EQ(e1->switch_b, 0);
    EXPECT_EQ(in.count(), 4) << "each emitter item, and each named node's quad";
    EXPECT_EQ(m->emitter_count, before + 2);

    in.at(131);
    EXPECT_EQ(e0->scale[0], 0.5f);
    EXPECT_EQ(e0->scale[1], 3.0f);
    EXPECT_EQ(slot(0)->emitter, e0) << "kept from frame to frame";

    // Node 1 switches to sparks: the old emitter finishes among the retired ones, a new one runs.
    in.at(160);
    ASSERT_NE(slot(1), nullptr);
    EXPECT_NE(slot(1)->emitter, e1);
    EXPECT_EQ(slot(1)->asset, f.object("sparks"));
    EXPECT_EQ(in.i->retired_emitters.size, 1u);
    EXPECT_EQ(e1->ref_count, 1u) << "held by the retired entry";
    EXPECT_EQ(slot(1)->emitter->clock, 0.0f) << "a replacement is not primed";

    // Node 0 switches to an image: its entry goes and the emitter finishes.
    in.at(200);
    EXPECT_EQ(slot(0), nullptr);
    EXPECT_EQ(e0->state, 1u) << "the retired copy still holds it";
    EXPECT_EQ(e0->ref_count, 1u);
    EXPECT_EQ(in.i->retired_emitters.size, 2u);
    fx_instance_select(in.i, 1, false, false);
    fx_map_clear(&in.i->retired_emitters, [](FxEmitterSlot& e) { fx_emitter_release(e.emitter); });
    EXPECT_EQ(e0->state, 2u) << "the last reference finishes it";
    EXPECT_EQ(e1->state, 2u);
}

TEST(fx_eval_emitters, KeyRecordsFollowTheTriggersAndLoopBacksPruneThem) {
    Windows w;
    Loaded f(kEmitters, emitter_params);
    Inst in;
    const FxNodeRecord* nodes = fx_def_nodes(in.i->definition);
    const uint64_t k1 = in.i->instance_id << 32 | (uint64_t)(uintptr_t)(nodes + 1);
    in.at(10);
    ASSERT_EQ(in.i->key_records.size, 1u);
    FxKeyRecord* q = &fx_map_find(&in.i->key_records, k1)->value;
    EXPECT_EQ(q->key, keys_of(in.i) + 2);
    EXPECT_EQ(q->frame, 10.0f);
    in.at(12);
    EXPECT_EQ(q->frame, 10.0f) << "the same key: nothing changes";
    in.at(150);
    EXPECT_EQ(in.i->key_records.size, 0u) << "a key without a trigger takes over";

    // Pruning: records whose key starts in [to, from) of this instance go.
    in.at(10);
    ASSERT_EQ(in.i->key_records.size, 1u);
    struct Case {
        int32_t to, from;
        bool kept;
    };
    const Case cases[] = {{0, 5, false}, {5, 0, true}, {-1, 5, true}, {1, 5, true}, {-5, 0, true}};
    for (const Case& c : cases) {
        if (!in.i->key_records.size) in.at(10);
        fx_trigger_prune(in.i, &c.to, &c.from);
        EXPECT_EQ(in.i->key_records.size, c.kept ? 1u : 0u) << c.to << " " << c.from;
    }
    if (!in.i->key_records.size) in.at(10);
    fx_map_find(&in.i->key_records, k1)->value.instance_id = 12345;
    const int32_t to = 0, from = 100;
    fx_trigger_prune(in.i, &to, &from);
    EXPECT_EQ(in.i->key_records.size, 1u) << "another instance's record stays";
}

// ---------------------------------------------------------------------------------------------
// Nested clips

// "inner" clip 2: label 0 / loop-back repeat 2 at 10 / key at 20; clip 3: pause at 8. One node draws
// a quad at every layer 3. "tree" node 0 nests inner's clip by its selector (parameter A from the
// file patch), node 1 nests tree's own clip 1.
const char* const kNested = R"(
effect inner
clip 2 0 4
key 0 1
key 10 2 2
key 20 0
clip 3 0 4
key 0 0
key 8 8
key 30 0
clip 4 0 4
key 0 2
key 10 0
clip 5 0 4
key 0 2 3
key 10 0
clip 6 0 4
key 0 1
key 10 2
key 20 0
node - -1 1
nkey 0 - 6 0 0 1 1 1
node - -1 -1
nkey 0 - 2 0 0 1 1 1
effect tree
clip 1 0 8
node - -1 1
nkey 30 inner 5 0 0 1 1 0 0 -1 2
node - -1 -1
nkey 0 tree 0 0 0 1 1 0 0 -1 1
)";

void nested_params(std::string& bytes, const eb::Built& b) {
    const size_t keys = b.records[1] + rd32(bytes, b.records[1] + 68);
    eb::put_f32(bytes, keys + 20, 5.0f);    // parameter A
    eb::put_f32(bytes, keys + 24, 1.0f);    // no restart
}

TEST(fx_eval_nested, ANestedClipIsSoughtPlayedAndRemoved) {
    Windows w;
    Loaded f(kNested, nested_params);
    Inst in;
    const FxNodeRecord* nodes = fx_def_nodes(in.i->definition);
    const uint64_t k0 = in.i->instance_id << 32 | (uint64_t)(uintptr_t)nodes;
    in.at(20);
    EXPECT_EQ(in.i->nested_clips.size, 1u) << "only the node nesting its own playing clip, state without clip";
    EXPECT_EQ(in.count(), 0);
    in.at(50);
    // 50 + 5 - 30 = 25: to the loop-back at 10, back to 0, to 10 again, passes, 5 more.
    auto* s = fx_map_find(&in.i->nested_clips, k0);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->value.clip, nullptr);
    EXPECT_EQ(s->value.clip->id, 2);
    EXPECT_EQ(s->value.timeline.frame, 15.0f) << "the frame step is 0: the playhead stays";
    ASSERT_EQ(in.count(), 2) << "the nested clip's two items";
    // Flattened: sorted by layer (2 before 6) and all on the key's layer 5.
    EXPECT_EQ(in.item(0)->key->layer, 2);
    EXPECT_EQ(in.item(1)->key->layer, 6);
    EXPECT_EQ(in.item(0)->layer, 5);
    EXPECT_EQ(in.item(1)->layer, 5);
    EXPECT_EQ(in.item(0)->instance_id, (uint64_t)(uintptr_t)&s->key) << "items inside carry the state's id";
    EXPECT_EQ(in.item(0)->record->parent, in.i->transforms[1]) << "under the node's own record";
    // Kept: the playhead is not sought again.
    s->value.timeline.frame = 3;
    in.at(51);
    EXPECT_EQ(fx_map_find(&in.i->nested_clips, k0)->value.timeline.frame, 3.0f);
    // Another clip through a variable: removed, and the new one sought to 55 + 5 - 30 = 30: the
    // pause at 8 holds it there with both flags.
    const_cast<FxNodeKey*>(keys_of(in.i))[0].selector = -4;
    fx_map_find_or_insert(&in.i->variables, (int16_t)-4, (uint16_t)3);
    in.at(55);
    s = fx_map_find(&in.i->nested_clips, k0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->value.clip->id, 3);
    EXPECT_EQ(s->value.timeline.frame, 8.0f);
    EXPECT_EQ(s->value.timeline.paused, 1);
    EXPECT_EQ(s->value.timeline.stopped, 1);
    // A loop-back over no time that never passes: the seek is cut off where it is; one that passes
    // after three arrivals goes on: 65 + 5 - 30 = 40 frames, 10 to the last key and 30 past it.
    for (auto [clip, frame] : {std::pair<float, float>{4, 0}, {5, 40}}) {
        const_cast<FxNodeKey*>(keys_of(in.i))[0].selector = clip;
        in.at(65);
        s = fx_map_find(&in.i->nested_clips, k0);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->value.timeline.frame, frame) << clip;
    }
    // A start offset of a billion frames over an endless loop of 10: the seek is cut short.
    const_cast<FxNodeKey*>(keys_of(in.i))[0].selector = 6;
    const_cast<FxNodeKey*>(keys_of(in.i))[0].param_a = 1e9f;
    in.at(70);
    s = fx_map_find(&in.i->nested_clips, k0);
    ASSERT_NE(s, nullptr);
    EXPECT_LE(s->value.timeline.frame, 20.0f);
    // Selection of the instance's clip empties the states.
    fx_instance_select(in.i, 1, false, false);
    EXPECT_EQ(in.i->nested_clips.size, 0u);
}

// ---------------------------------------------------------------------------------------------
// Frame preparation

const char* const kPrepare = R"(
effect tree
clip 1 0 5
key 0 0
key 10 4
key 30 4
node - -1 -1
nkey 0 - 0 0 0 1 1 1
)";

TEST(fx_eval_prepare, StopKeysSlotsRootAndStep) {
    Windows w;
    Loaded f(kPrepare);
    Inst in;
    FxInstance* i = in.i;
    struct Case {
        float frame;
        const FxCurveKey* held;
        float after;
    };
    const FxCurveKey* any = fx_clip_keys(i->definition, i->clip);
    const Case cases[] = {{10.7f, nullptr, 10.0f}, {35.0f, nullptr, 30.0f}, {5.5f, nullptr, 5.5f}, {10.7f, any, 10.7f}};
    for (const Case& c : cases) {
        i->timeline = {};
        i->timeline.frame = c.frame;
        i->timeline.handled_key = c.held;
        fx_instance_prepare_frame(i, 0.0f);
        EXPECT_EQ(i->timeline.frame, c.after) << c.frame;
    }
    EXPECT_EQ(i->items.capacity, 6) << "slot count 5 gives 6";
    EXPECT_EQ(i->transform_capacity, 6u);

    // Speed 2 over 1/60 s: a step of 2 frames, 1/30 s; the speed reads 2 again.
    i->timeline = {};
    i->timeline.step = 2.0f;
    i->position[0] = 3;
    i->position[1] = 4;
    i->scale[0] = 0.5f;
    i->scale[1] = 2.0f;
    i->mirrored = 1;
    i->rotation = 0.25f;
    fx_instance_prepare_frame(i, 1.0f / 60.0f);
    EXPECT_NEAR(i->timeline.frame, 2.0f, 1e-5) << "played in slices of under a frame";
    EXPECT_EQ(i->timeline.step, 2.0f);
    EXPECT_EQ(i->timeline.timeline_aux, 2.0f / 60.0f);
    const FxDrawRecord* root = i->transforms[0];
    const float place[4] = {3, 4, 0.5f, -2.0f};
    EXPECT_EQ(memcmp(root->quad, place, sizeof place), 0);
    EXPECT_EQ(memcmp(root->next_quad, place, sizeof place), 0);
    EXPECT_EQ(root->rotation, 0.25f);
    EXPECT_NEAR(root->world[0], std::cos(0.25f) * 0.5f, 1e-6) << "the vertex build's matrix: rotation 0.25, scale 0.5";
    EXPECT_EQ(root->parent, nullptr);
    EXPECT_EQ(i->items.count, 1);
    EXPECT_EQ(i->frame_prepared, 1);

    // Disabled: no items.
    i->enabled = 0;
    fx_instance_prepare_frame(i, 1.0f / 60.0f);
    EXPECT_EQ(i->items.count, 0);
    EXPECT_NEAR(i->timeline.frame, 2.0f, 1e-5) << "and no advance";
}

// Keyed slots keep their first word and read zeros until an item of their key refreshes them.
TEST(fx_eval_prepare, KeyedSlotsAreZeroedButTheirFirstWordEveryFrame) {
    Windows w;
    Loaded f(kPrepare);
    Inst in;
    FxInstance* i = in.i;
    const FxSlotOutputs full = {1, 2, 3, 4, 5, 6, 7};
    for (uint64_t key : {21u, 22u}) fx_map_find_or_insert(&i->keyed_slots, key, FxKeyedSlot{0xabc0 + key, full, {}, {}});
    i->enabled = 0;
    fx_instance_prepare_frame(i, 0.0f);
    EXPECT_EQ(fx_map_find(&i->keyed_slots, (uint64_t)21)->value.outputs.out7, 7u) << "a disabled instance prepares nothing";
    i->enabled = 1;
    fx_instance_prepare_frame(i, 0.0f);
    for (uint64_t key : {21u, 22u}) {
        const FxKeyedSlot& s = fx_map_find(&i->keyed_slots, key)->value;
        EXPECT_EQ(s.first, 0xabc0 + key);
        const FxSlotOutputs& o = s.outputs;
        EXPECT_EQ(o.out1 | o.out2 | o.out3 | o.out7, 0u) << key;
        EXPECT_EQ(o.out4 | o.out5 | o.out6, 0u) << key;
    }
}

// The same fixture effect evaluated twice from one start gives the same bytes in every record.
TEST(fx_eval_prepare, TheSameEffectEvaluatesToTheSameRecords) {
    std::vector<std::vector<uint8_t>> runs;
    for (int run = 0; run < 2; run++) {
        Windows w;
        Loaded f(kGroups);
        Inst in;
        std::vector<uint8_t> bytes;
        for (int frame = 0; frame < 3; frame++) {
            in.i->timeline.step = 1.0f;
            fx_instance_prepare_frame(in.i, 1.0f / 60.0f);
            for (uint32_t n = 0; n < in.i->transform_count; n++) {
                const uint8_t* r = (const uint8_t*)in.i->transforms[n];
                bytes.insert(bytes.end(), r, r + offsetof(FxDrawRecord, parent));
            }
            for (int32_t n = 0; n < in.count(); n++) {
                const FxEvalItem* d = in.item(n);
                for (int32_t v : {d->layer, (int32_t)d->group_order, (int32_t)d->vertex_count, (int32_t)d->mode})
                    bytes.insert(bytes.end(), (const uint8_t*)&v, (const uint8_t*)&v + 4);
            }
        }
        runs.push_back(bytes);
    }
    ASSERT_FALSE(runs[0].empty());
    EXPECT_EQ(runs[0], runs[1]);
}

// ---------------------------------------------------------------------------------------------
// Node trees in the effect file

TEST(fx_eval_file, NodeTreesAreCheckedBeforeTheyAreWalked) {
    const char* text = R"(
effect tree
clip 1 0 4
grid 1 1
node - 1 -1
nkey 0 - 0 0 0 1 1 1 0 -1 0 0
node - -1 -1
)";
    const eb::Built b = eb::build(text, {});
    char why[160];
    ASSERT_TRUE(fx_file_check((const uint8_t*)b.bytes.data(), b.bytes.size(), why, sizeof why)) << why;
    const size_t r = b.records[0];
    const size_t clips = r + rd32(b.bytes, r + 56), nodes = r + rd32(b.bytes, r + 64),
                 keys = r + rd32(b.bytes, r + 68), grids = r + rd32(b.bytes, r + 80);
    struct Broken {
        const char* what;
        size_t at;
        uint32_t value;
        int bytes;
        const char* why;
    };
    const Broken broken[] = {
        {"root", clips + 16 + 6, 60000, 2, "node 60000 of clip 0 of effect 0 lies past the image"},
        {"cycle", nodes + 32 + 8, 0, 2, "node 0 of clip 0 of effect 0 is reached twice"},
        {"key run", nodes + 12, 9000, 2, "the 9000 keys of node 0 of effect 0 lie past the image"},
        {"grid rows", grids + 1316, 5, 4, "grid 0 of effect 0 has 1 columns and 5 rows, past its 41 points"},
        {"grid index", keys + 144, 5000, 4, "grid 5000 of effect 0 lies past the image"},
        {"alignment", r + 64, rd32(b.bytes, r + 64) + 4, 4, "effect 0's node or node key table is not aligned"},
    };
    for (const Broken& x : broken) {
        SCOPED_TRACE(x.what);
        std::string bad = b.bytes;
        eb::put(bad, x.at, x.value, x.bytes);
        EXPECT_FALSE(fx_file_check((const uint8_t*)bad.data(), bad.size(), why, sizeof why));
        EXPECT_STREQ(why, x.why);
    }
    // A chain of 1,025 siblings is more than a clip may have.
    std::string chain = "effect tree\nclip 1\n";
    for (int n = 0; n < 1025; n++) chain += "node - -1 " + std::to_string(n < 1024 ? n + 1 : -1) + "\n";
    const eb::Built c = eb::build(chain, {});
    EXPECT_FALSE(fx_file_check((const uint8_t*)c.bytes.data(), c.bytes.size(), why, sizeof why));
    EXPECT_STREQ(why, "clip 0 of effect 0 has more than 1024 nodes");
}

// ---------------------------------------------------------------------------------------------
// The node rebuild

// Callback A: keeps the value of every notice it receives.
struct NoticeSeen {
    const AppCallableOps* ops;
    std::vector<uint64_t>* values;
    static uint64_t run(NoticeSeen* self, void* arg) {
        const uint64_t* record = *(const uint64_t* const*)arg;
        self->values->push_back(record[0]);
        return 0;
    }
    using Kind = AppCallableKind<NoticeSeen, run>;
};

TEST(fx_eval_rebuild, NodesFollowTheItemsOrderAndNoticesGoOnce) {
    fx_test::manager();
    FxHandle h = fx_instance_create(fx_test::manager(), 0, 0);
    FxInstance* i = h.obj;
    const FxDrawDefinition drawn3 = {1, 3}, drawn35 = {2, 35}, drawn20 = {1, 20}, none = {0, 4};
    FxEvalItem items[6] = {};
    const int32_t keys[6] = {5, -3, 0, 0, 7, -9};
    const FxDrawDefinition* defs[6] = {&drawn3, &drawn35, &drawn20, &drawn3, &none, nullptr};
    FxEvalItem* order[6];
    for (int k = 0; k < 6; k++) {
        items[k].order_key = keys[k];
        items[k].definition = defs[k];
        items[k].node_params[7] = 100 + k;
        items[k].slot_key = 10 + k;
        order[k] = &items[k];
    }
    i->items = {6, 6, order};
    i->position[0] = 1.5f;
    i->position[1] = -2;
    // A pending notice and one already delivered.
    static uint64_t base = 0x1000;
    static int32_t offset = -16;
    fx_map_find_or_insert(&i->notice_list, (uint64_t)1, FxNotice{&base, &offset, 1});
    fx_map_find_or_insert(&i->notice_list, (uint64_t)2, FxNotice{&base, &offset, 0});
    std::vector<uint64_t> values;
    NoticeSeen::Kind::store(&i->callback_a, NoticeSeen{nullptr, &values});

    i->frame_prepared = i->dirty = 0;
    fx_instance_rebuild_nodes(i);
    EXPECT_EQ(i->node_anchor.prev, nullptr);
    i->dirty = 1;
    fx_instance_rebuild_nodes(i);
    // Sorted -9 (no definition), -3 (layer 35), 0 (20), 0 (3, after the first 0), 5 (3), 7 (no node flag).
    std::vector<std::pair<uint32_t, uint8_t>> nodes;   // from the tail back
    for (FxNode* n = i->node_anchor.prev; n; n = n->prev) {
        nodes.insert(nodes.begin(), {n->params[7], n->layer});
        EXPECT_EQ(n->x, 1.5f);
        EXPECT_EQ(n->y, -2.0f);
        EXPECT_EQ(n->key, 10u + (n->params[7] - 100));
    }
    const std::vector<std::pair<uint32_t, uint8_t>> expect = {{101, 35}, {102, 20}, {103, 3}, {100, 3}};
    EXPECT_EQ(nodes, expect);
    EXPECT_EQ(i->layer_mask, 1u << 3) << "35 counts modulo 32; 20 leaves no bit";
    EXPECT_EQ(values, std::vector<uint64_t>{0x1000 - 16}) << "the pending notice only";
    EXPECT_EQ(fx_map_find(&i->notice_list, (uint64_t)1)->value.pending, 0);

    // No items: the old nodes go back, the mask is empty.
    i->items.count = 0;
    i->frame_prepared = 1;
    fx_instance_rebuild_nodes(i);
    EXPECT_EQ(i->node_anchor.prev, nullptr);
    EXPECT_EQ(i->layer_mask, 0);
    EXPECT_EQ(values.size(), 1u);
    // no_nodes: items keep no node.
    i->items.count = 6;
    i->no_nodes = 1;
    i->dirty = 1;
    fx_instance_rebuild_nodes(i);
    EXPECT_EQ(i->node_anchor.prev, nullptr);
    i->items = {};
    fx_instance_release(i);
}

// An item with a definition refreshes the keyed slot of its key, node or no node; the first word
// stays; clearing the instance releases both resources of every slot.
TEST(fx_eval_rebuild, ItemsRefreshTheKeyedSlotOfTheirKey) {
    FxHandle h = fx_instance_create(fx_test::manager(), 0, 0);
    FxInstance* i = h.obj;
    const FxDrawDefinition drawn = {1, 2}, none = {0, 2};
    struct Case {
        uint64_t key;
        const FxDrawDefinition* def;
    };
    // Keys 10 and 11 are refreshed; 12 has no definition; the slot map lacks 13; 14 has no item.
    const Case cases[] = {{10, &drawn}, {11, &none}, {12, nullptr}, {13, &drawn}, {0, &drawn}};
    FxEvalItem items[5] = {};
    FxEvalItem* order[5];
    for (int k = 0; k < 5; k++) {
        items[k].slot_key = cases[k].key;
        items[k].definition = cases[k].def;
        items[k].outputs = {100u + k, 2, 3, 0x1'0000'0004ull, 5, 6, 7};
        order[k] = &items[k];
    }
    i->items = {5, 5, order};
    EngineTexture res[2] = {};
    res[0].refs = res[1].refs = 5;
    const FxSlotOutputs old = {9, 9, 9, 9, 9, 9, 9};
    for (uint64_t key : {10u, 11u, 12u, 14u}) {
        FxKeyedSlot s = {0x5000 + key, old, {(EngineResource*)&res[0]}, {(EngineResource*)&res[1]}};
        fx_map_find_or_insert(&i->keyed_slots, key, s);
    }
    i->no_nodes = 1;   // the slot is refreshed all the same
    i->frame_prepared = 1;
    fx_instance_rebuild_nodes(i);
    const uint32_t expect_out1[][2] = {{10, 100}, {11, 101}, {12, 9}, {14, 9}};
    for (const auto& [key, out1] : expect_out1) {
        const FxKeyedSlot& s = fx_map_find(&i->keyed_slots, (uint64_t)key)->value;
        EXPECT_EQ(s.first, 0x5000u + key);
        EXPECT_EQ(s.outputs.out1, out1) << key;
        EXPECT_EQ(s.outputs.out4, out1 == 9 ? 9u : 0x1'0000'0004ull) << key;
        EXPECT_EQ(s.outputs.out7, out1 == 9 ? 9u : 7u) << key;
    }
    EXPECT_EQ(fx_map_find(&i->keyed_slots, (uint64_t)13), nullptr) << "a key the map lacks is not added";
    EXPECT_EQ(i->keyed_slots.size, 4u);
    i->items = {};
    fx_instance_clear(i);
    EXPECT_EQ(i->keyed_slots.size, 0u);
    EXPECT_EQ(res[0].refs, 1);
    EXPECT_EQ(res[1].refs, 1);
    fx_instance_release(i);
}

// ---------------------------------------------------------------------------------------------
// The emitter pool

TEST(fx_eval_pool, EmittersComeFromThePoolAndAnEmptyPoolGivesNone) {
    Windows w;
    Loaded f(kEmitters);
    static EffectManager* const m = fx_manager_new(2);
    FxEmitter *a = nullptr, *b = nullptr, *c = (FxEmitter*)1;
    EffectManager* saved = fx_manager;
    fx_manager = m;
    fx_map_find_or_insert(&m->resources, kBank, fx_map_find(&fx_test::manager()->resources, kBank)->value);
    fx_emitter_create(&a, m, kBank, fx_name_key("sparks"));
    fx_emitter_create(&b, m, kBank, fx_name_key("nothing"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a, &m->emitter_pool[1]) << "the free list's tail first";
    EXPECT_EQ(fx_vector_size(&a->layers), 2u);
    EXPECT_EQ(b->item_set, nullptr) << "a name the resource lacks";
    EXPECT_EQ(fx_vector_size(&b->layers), 0u);
    fx_emitter_bind(a, kBank, (FxItemSet*)f.object("ring"));
    EXPECT_EQ(fx_vector_size(&a->layers), 1u);
    EXPECT_EQ(a->layers.begin[0].definition, ((const FxItemSet*)f.object("ring"))->items);
    fx_emitter_create(&c, m, kBank, fx_name_key("sparks"));
    EXPECT_EQ(c, nullptr) << "an exhausted pool";
    for (FxEmitter* e : {a, b}) fx_emitter_release(e);
    EXPECT_EQ(m->emitter_count, 2) << "they stay active, finishing";
    EXPECT_EQ(m->emitter_peak, 2);
    EXPECT_EQ(a->state, 2u);
    for (FxEmitter* e : {a, b}) fx_emitter_bind(e, 0, nullptr);
    fx_map_clear(&m->resources);
    fx_manager = saved;
}

}  // namespace
