// Effect clips: the playhead's advance over labels, loop-backs, stops and pauses; instance
// control (select, seeks, playing state, references) and the instance pool running dry; the clip
// tables of the effect file. Expected frames are worked out by hand from the markers.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "game/effects/fx.h"
#include "game/util/fx_handles.h"
#include "tests/game/effects/fx_manager_env.h"
#include "tests/game/foundation/test_engine_env.h"
#include "tools/fixture_data/effect_build.h"

// Steps playheads over small hand-built clips and compares the resulting frame, flags and reported
// jumps with values worked out from the keys. The timeline tests call the advance directly on a
// clip and a local timeline, with no instance. The control tests take a pooled instance, hang a
// local definition on it and drive it through select, seeks and releases. Those instances come
// from one manager shared by the whole program, so each test has to hand back what it takes. The
// last test builds a file image, looks up its clips, then breaks one field at a time to see the
// file check refuse it.
ENGINE_TEST_ENV();

namespace {

// On a loop-back, a repeat of 0 loops without end and a repeat of n passes at the nth arrival. The
// label names the marker to return to, so a plain loop works with both defaults.
struct K {
    int32_t frame;
    uint32_t kind;
    uint16_t repeat = 0, label = 0;
};

// One definition holding one clip (id 1) of the given keys and an empty clip 5.
struct Def {
    // The tables point into this object and into the buffer of keys. It must therefore outlive
    // each timeline or instance that uses it, and a copy would still point at the original's clip
    // table.
    FxEffectDef def = {};
    // A 16-byte header, then two 16-byte clip records.
    alignas(16) uint8_t clip_table[16 + 2 * 16] = {};
    std::vector<FxCurveKey> keys;
    explicit Def(std::initializer_list<K> ks) {
        for (const K& k : ks) keys.push_back({k.frame, k.kind, k.repeat, k.label, 0});
        clip_table[0] = 2;
        FxClip* c = (FxClip*)(clip_table + 16);
        // Clip 1 covers the whole key array from index 0, while clip 5 has a key count of 0. The
        // ids ascend, as the file check demands of real tables.
        c[0] = {1, (uint16_t)keys.size(), 0, 0, 0, 0, 0};
        c[1] = {5, 0, 0, 0, 0, 0, 0};
        def.tables[0] = clip_table;
        def.tables[2] = (const uint8_t*)keys.data();
    }
    const FxClip* clip(uint16_t id = 1) const { return fx_effect_def_clip(&def, id); }
};

// Records each loop-back in the order it is reported. The callback carries a pointer to this
// object, so it has to stay in place while an advance runs.
struct Jumps {
    std::vector<std::pair<int32_t, int32_t>> seen;
    FxTimelineCallback cb() {
        // Stored as target first, then departure: {0, 10} is a jump from 10 back to 0.
        return {[](void* ctx, int32_t* to, int32_t* from) { ((Jumps*)ctx)->seen.push_back({*to, *from}); }, this};
    }
};

// The step is the number of frames still to play, negative to run backwards. A last jump frame of
// -1 is also what a select leaves, meaning no jump yet.
FxTimeline at(float frame, float step) {
    FxTimeline t = {};
    t.frame = frame;
    t.step = step;
    t.last_jump_frame = -1;
    return t;
}

// ---------------------------------------------------------------------------------------------
// The timeline

TEST(fx_eval_timeline, SeeksRunThroughLabelsAndLoopBacks) {
    struct Case {
        const char* what;
        std::initializer_list<K> keys;
        float from, step;
        // In "no label marker", 19 to 20 uses one of the three frames, the jump lands on 4 and the
        // two left end at 6. In "endless loop", three rounds of 10 use 30 of the 35 frames, and
        // the last 5 lead from 10 to 15.
        float frame;   // where the playhead ends
        int32_t jumps;
        std::vector<std::pair<int32_t, int32_t>> seen;
    };
    const Case cases[] = {
        // 0 -> 10 back to 0 (first arrival of 2), 0 -> 10 passes, on to 15.
        {"repeat 2 sought by 25", {{0, kFxKeyLabel}, {10, kFxKeyLoopBack, 2}, {20, 0}}, 0, 25, 15, 1, {{0, 10}}},
        // 18 -> 20 back to 10 with 3 frames left.
        {"repeat 3 from 18 by 5", {{0, 0}, {10, kFxKeyLabel}, {20, kFxKeyLoopBack, 3}}, 18, 5, 13, 1, {{10, 20}}},
        // Label 1 has no marker: back to the clip's first key at 4.
        {"no label marker", {{4, 0}, {10, kFxKeyLabel}, {20, kFxKeyLoopBack, 0, 1}}, 19, 3, 6, 1, {{4, 20}}},
        // An endless loop of 10 frames taken three times.
        {"endless loop", {{10, kFxKeyLabel}, {20, kFxKeyLoopBack}, {30, 0}}, 10, 35, 15, 3, {{10, 20}, {10, 20}, {10, 20}}},
        // Repeat 1 never loops.
        {"repeat 1", {{0, kFxKeyLabel}, {5, kFxKeyLoopBack, 1}, {20, 0}}, 0, 8, 8, 0, {}},
        {"backwards", {{0, 0}, {10, 0}}, 5, -2.5f, 2.5f, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Def d(c.keys);
        FxTimeline t = at(c.from, c.step);
        Jumps j;
        fx_timeline_advance(&t, &d.def, d.clip(), j.cb());
        EXPECT_NEAR(t.frame, c.frame, 1e-3);
        EXPECT_EQ(t.step, 0.0f) << "the step is used up exactly";
        // The start frame keeps the playhead from before the call, whatever loops were taken
        // since.
        EXPECT_EQ(t.start_frame, c.from);
        EXPECT_EQ(t.jump_count, c.jumps);
        EXPECT_EQ(j.seen, c.seen);
    }
}

TEST(fx_eval_timeline, ALoopBackCountsItsArrivalsAndResetsWhenItPasses) {
    // A key after the loop-back: past a clip's last key that key applies again.
    Def d({{0, 0}, {10, kFxKeyLabel}, {20, kFxKeyLoopBack, 3, 0}, {30, 0}});
    // 18 to 20 uses two of the five frames, and the jump to 10 leaves three, so this call ends at
    // 13 with one arrival counted.
    FxTimeline t = at(18, 5);
    Jumps j;
    fx_timeline_advance(&t, &d.def, d.clip(), j.cb());
    EXPECT_EQ(t.loop_counters[0], 1);
    EXPECT_EQ(t.last_jump_frame, 20);
    t.step = 10;   // 13 -> 20, back to 10 with 3 left
    fx_timeline_advance(&t, &d.def, d.clip(), j.cb());
    EXPECT_EQ(t.loop_counters[0], 2);
    EXPECT_NEAR(t.frame, 13, 1e-3);
    t.step = 10;   // the third arrival passes
    fx_timeline_advance(&t, &d.def, d.clip(), j.cb());
    // Passing clears the arrival counter, so a later visit would loop afresh. 13 to 20 uses seven
    // of the ten frames and the other three lead on to 23. The jump count is not cleared: it still
    // holds the two jumps of the earlier calls.
    EXPECT_EQ(t.loop_counters[0], 0);
    EXPECT_NEAR(t.frame, 23, 1e-3);
    EXPECT_EQ(t.jump_count, 2);
    EXPECT_EQ(j.seen.size(), 2u);
}

TEST(fx_eval_timeline, StopsAndPausesHoldThePlayhead) {
    Def d({{0, 0}, {5, kFxKeyStop}, {8, kFxKeyPause}, {12, 0}});
    Jumps j;
    // Unhindered, this step would end at 8.5. The stop at 5 holds the playhead and the 3.5 frames
    // left over are dropped, not saved for the next call.
    FxTimeline t = at(3.5f, 5);
    fx_timeline_advance(&t, &d.def, d.clip(), j.cb());
    EXPECT_EQ(t.frame, 5.0f);
    EXPECT_EQ(t.stopped, 1);
    EXPECT_EQ(t.step, 0.0f);
    EXPECT_EQ(t.key_kind, (int32_t)kFxKeyStop);

    // skip_once: the first call marks the stop handled and stays, the next plays on.
    t.skip_once = 1;
    t.step = 1;
    fx_timeline_advance(&t, &d.def, d.clip(), j.cb());
    EXPECT_EQ(t.frame, 5.0f);
    EXPECT_EQ(t.skip_once, 0);
    // The handled key is remembered by its address, so the key array must not move between calls.
    EXPECT_EQ(t.handled_key, &d.keys[1]);
    EXPECT_EQ(t.stopped, 1);
    // No new step is set here: the one frame left unplayed by the call before is what carries the
    // playhead from 5 to 6.
    fx_timeline_advance(&t, &d.def, d.clip(), j.cb());
    EXPECT_NEAR(t.frame, 6, 1e-3);
    EXPECT_EQ(t.stopped, 0);

    // The pause at 8 is not released by skip_once.
    t.step = 4;
    // From 6, four frames would reach 10, but the pause at 8 holds them. A pause raises both
    // flags, whereas the stop at 5 raised only the stopped one.
    fx_timeline_advance(&t, &d.def, d.clip(), j.cb());
    EXPECT_EQ(t.frame, 8.0f);
    EXPECT_EQ(t.paused, 1);
    EXPECT_EQ(t.stopped, 1);
    t.skip_once = 1;
    t.step = 2;
    fx_timeline_advance(&t, &d.def, d.clip(), j.cb());
    EXPECT_EQ(t.frame, 8.0f);
    EXPECT_EQ(t.paused, 1);

    // A clip without keys: nothing moves.
    FxTimeline none = at(3, 2);
    // A value that no key here has, so that the reset to 0 shows.
    none.key_kind = 9;
    fx_timeline_advance(&none, &d.def, d.clip(5), j.cb());
    EXPECT_EQ(none.key_kind, 0);
    EXPECT_EQ(none.frame, 3.0f);
    fx_timeline_advance(&none, &d.def, nullptr, j.cb());
    EXPECT_EQ(none.frame, 3.0f);
    EXPECT_TRUE(j.seen.empty());
}

TEST(fx_eval_timeline, AWalkThatGetsNowhereStops) {
    // An endless loop-back whose target is itself spans no time; a NaN step never runs out.
    Def d({{10, kFxKeyLoopBack}, {20, 0}});
    Jumps j;
    // Half a frame leads to the loop-back at 10. The other half can never be played, since each
    // jump lands on 10 again.
    FxTimeline t = at(9.5f, 1);
    fx_timeline_advance(&t, &d.def, d.clip(), j.cb());
    EXPECT_EQ(t.frame, 10.0f);
    EXPECT_EQ(t.step, 0.0f);
    EXPECT_EQ(j.seen.size(), 257u) << "the first jump and 256 more that got nowhere";
    // A repeat count past what the 8-bit counter reaches never passes either.
    Def far({{5, kFxKeyLoopBack, 65280}, {9, 0}});
    FxTimeline f = at(4.5f, 1);
    fx_timeline_advance(&f, &far.def, far.clip(), j.cb());
    EXPECT_EQ(f.frame, 5.0f);
    EXPECT_EQ(f.step, 0.0f);
    // Three arrivals over no time pass all the same.
    Def three({{5, kFxKeyLoopBack, 3}, {9, 0}});
    // Half a frame leads to 5, two arrivals jump back to 5 and the third passes, leaving half a
    // frame to play: 5.5.
    FxTimeline p = at(4.5f, 1);
    j.seen.clear();
    fx_timeline_advance(&p, &three.def, three.clip(), j.cb());
    EXPECT_EQ(j.seen.size(), 2u);
    EXPECT_NEAR(p.frame, 5.5f, 1e-3);
    // A last key behind the playhead loops back and gives back the frames played past it: the
    // step never shrinks (a loop-back passes after 44 arrivals and the loop starts again).
    Def behind({{0, kFxKeyLoopBackSkippable, 44}});
    FxTimeline b = at(0, 40);
    j.seen.clear();
    fx_timeline_advance(&b, &behind.def, behind.clip(), j.cb());
    EXPECT_EQ(b.step, 0.0f);
    EXPECT_LT(j.seen.size(), 400u) << "cut off after 256 loop-backs that got nowhere";
    // A loop-back to a marker two billion frames back makes the step that large; there a slice
    // moves the playhead by nothing.
    Def distant({{-1912602634, kFxKeyLoopBackSkippable}});
    // Near two billion, neighbouring floats lie 128 apart, so a move of less than 64 frames rounds
    // away and the playhead stays where it was.
    FxTimeline far_back = at(0, 40);
    fx_timeline_advance(&far_back, &distant.def, distant.clip(), j.cb());
    EXPECT_EQ(far_back.step, 0.0f);
    FxTimeline n = at(12, NAN);
    fx_timeline_advance(&n, &d.def, d.clip(), j.cb());
    EXPECT_EQ(n.step, 0.0f);
    // Adding the NaN to the playhead even once would spoil the frame for good, so it must still be
    // exactly 12.
    EXPECT_EQ(n.frame, 12.0f);
}

// ---------------------------------------------------------------------------------------------
// Instance control

class fx_eval_control : public ::testing::Test {
  protected:
    void SetUp() override {
        m = fx_test::manager();
        h = fx_instance_create(m, 0, 0);
        ASSERT_NE(h.obj, nullptr);
        // Set only after the assertion, so that TearDown finds null and skips the release when the
        // pool gave nothing.
        i = h.obj;
    }
    void TearDown() override {
        if (i) {
            // The definition is a local of the test body and is already gone here, so the pointer
            // is cleared before the release can follow it.
            i->definition = nullptr;
            fx_instance_release(i);
        }
    }
    EffectManager* m = nullptr;
    FxHandle h = {};
    FxInstance* i = nullptr;
};

TEST_F(fx_eval_control, SeeksApplyTheKeyAtTheirFrame) {
    Def d({{0, 0}, {2, kFxKeyStop}, {5, 0}, {8, kFxKeyPause}});
    i->definition = &d.def;
    ASSERT_TRUE(fx_instance_select(i, 1, false, false));
    struct Case {
        bool whole;
        // A double holds 4294967295 exactly, which a float cannot: as the stored playhead it
        // rounds up to 4294967296.
        double frame;
        float stored;
        uint8_t paused, stopped;
    };
    const Case cases[] = {
        {false, 2.9, 2.9f, 0, 1},       // floor 2: the stop
        {false, -0.5, -0.5f, 0, 0},     // floor -1: before the first key
        {false, 3.5, 3.5f, 0, 0},       // between keys
        {false, 100, 100, 1, 1},        // past the end: the last key, a pause
        {true, 4294967295.0, 4294967296.0f, 1, 1},
        {true, 2, 2, 0, 1},
        {true, 5, 5, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        // Selecting again clears the stopped and paused flags of the previous case, which a seek
        // that lands between keys would leave standing.
        fx_instance_select(i, 1, false, false);
        if (c.whole)
            fx_instance_set_frame(i, (uint32_t)c.frame);
        else
            fx_instance_set_time(i, (float)c.frame);
        EXPECT_EQ(i->timeline.frame, c.stored);
        EXPECT_EQ(i->timeline.paused, c.paused);
        EXPECT_EQ(i->timeline.stopped, c.stopped);
    }
    fx_instance_set_time(i, 2.9f);
    fx_instance_set_time(i, 3.5f);
    EXPECT_EQ(i->timeline.stopped, 1) << "a seek between keys clears nothing";
    EXPECT_EQ(i->timeline.key_kind, 0) << "seeks do not write the marker kind";
}

TEST_F(fx_eval_control, SelectFindsItsClipAndRestartsTheTimeline) {
    Def d({{0, 0}, {50, kFxKeyStop}, {100, 0}});
    i->definition = &d.def;
    // Leftovers of an earlier run, planted so that each reset, and the one value that is kept, can
    // be told apart from fields that were zero all along.
    i->timeline.frame = 250;
    i->timeline.step = 2;
    i->timeline.loop_counters[3] = 4;
    i->timeline.jump_count = 7;
    EXPECT_TRUE(fx_instance_select(i, 1, true, false));
    EXPECT_EQ(i->clip, d.clip());
    EXPECT_EQ(i->clip_id, 1u);
    EXPECT_EQ(i->timeline.frame, 50.0f) << "250 modulo the last key's 100";
    EXPECT_EQ(i->timeline.stopped, 1) << "the stop at 50";
    EXPECT_EQ(i->timeline.step, 2.0f) << "the step is kept";
    EXPECT_EQ(i->timeline.loop_counters[3], 0);
    EXPECT_EQ(i->timeline.jump_count, 0);
    EXPECT_EQ(i->timeline.last_jump_frame, -1);
    EXPECT_EQ(i->dirty, 1);

    i->timeline.frame = 50;
    EXPECT_TRUE(fx_instance_select(i, 1, false, false));
    EXPECT_EQ(i->timeline.frame, 0.0f);
    EXPECT_EQ(i->timeline.stopped, 0) << "no key applied without keep_phase";

    EXPECT_TRUE(fx_instance_select(i, 3, true, false)) << "an id the table lacks";
    EXPECT_EQ(i->clip, nullptr);
    EXPECT_EQ(i->clip_id, 0u);
    EXPECT_TRUE(fx_instance_select(i, 5, true, false));
    EXPECT_EQ(i->clip_id, 5u) << "a clip without keys";
    EXPECT_EQ(i->timeline.frame, 0.0f);
}

TEST_F(fx_eval_control, SelectRetiresTheEmittersAndPlayingReachesThem) {
    FxEmitter a = {}, b = {};
    for (FxEmitter* e : {&a, &b}) {
        e->ref_count = 1;
        e->state = 1;
        e->hidden = e->frozen = 1;
        // Both emitters go in under the same key 7, so the select has to retire every entry of a
        // key and not just the first.
        fx_map_insert_multi(&i->emitters, (uint64_t)7, FxEmitterSlot{7, 0, 0, nullptr, e, nullptr, 1, 1});
    }
    i->group_mask = 0x30;
    // One entry in each of three maps, to show which of them a select empties: the key records and
    // nested clips go each time, the overrides only when the last argument is true.
    fx_map_find_or_insert(&i->node_overrides, (uint64_t)9, fx_node_override_new());
    fx_map_find_or_insert(&i->key_records, (uint64_t)9, FxKeyRecord{});
    fx_map_find_or_insert(&i->nested_clips, (uint64_t)9, FxNestedClip{});
    fx_instance_select(i, 1, false, false);
    EXPECT_EQ(i->emitters.size, 0u);
    EXPECT_EQ(i->retired_emitters.size, 2u);
    for (FxEmitter* e : {&a, &b}) {
        EXPECT_EQ(e->state, 2u);
        EXPECT_EQ(e->ref_count, 1u) << "the reference moved with it";
        EXPECT_EQ(e->hidden + e->frozen, 0);
        EXPECT_EQ(e->group_mask, 0x30);
    }
    EXPECT_EQ(i->key_records.size, 0u);
    EXPECT_EQ(i->nested_clips.size, 0u);
    EXPECT_EQ(i->node_overrides.size, 1u) << "overrides stay";
    fx_instance_select(i, 1, false, true);
    EXPECT_EQ(i->node_overrides.size, 0u);

    // By now both emitters are only in the retired map, so this shows that the playing state
    // reaches retired emitters too.
    fx_instance_set_playing(i, 0);
    EXPECT_EQ(a.enabled + b.enabled, 0);
    fx_instance_set_playing(i, 1);
    EXPECT_EQ(a.enabled + b.enabled, 2);
    // The retired slots point at the two local emitters, which are gone by the time TearDown
    // releases the instance, so the map is emptied here.
    fx_map_clear(&i->retired_emitters, [](FxEmitterSlot& e) { fx_emitter_release(e.emitter); });
}

TEST_F(fx_eval_control, TheLastReleaseGivesTheInstanceBackFirst) {
    // Counted after SetUp, so it includes the fixture's own instance.
    const int32_t live = m->active_count;
    EXPECT_EQ(fx_instance_add_ref(i), 2u);
    fx_instance_release(i);
    EXPECT_EQ(m->active_count, live);
    fx_instance_release(i);
    EXPECT_EQ(m->active_count, live - 1);
    EXPECT_EQ(i->ref_count, 0u);
    // This puts the same record back in use with a new reference, which is the one that TearDown
    // releases.
    FxHandle again = fx_instance_create(m, 0, 0);
    EXPECT_EQ(again.obj, i) << "the free list's head is taken next";
    fx_instance_add_ref(nullptr);
    fx_instance_release(nullptr);
}

TEST_F(fx_eval_control, AnExhaustedPoolGivesEmptyHandles) {
    std::vector<FxHandle> taken;
    for (;;) {
        FxHandle n = fx_instance_create(m, 0, 0);
        if (!n.obj) break;
        taken.push_back(n);
        // Ends the loop if the pool never runs dry.
        ASSERT_LE(taken.size(), (size_t)kFxDefaultPool);
    }
    // The count includes the fixture's instance, which is not in the list.
    EXPECT_EQ(m->active_count, kFxDefaultPool);
    EXPECT_EQ(fx_instance_create(m, 0, 0).obj, nullptr) << "still empty";
    FxHandle parked = {nullptr};
    gutil_fx_handle_take_parked(&parked, fx_instance_create(m, 0, 0));
    EXPECT_EQ(parked.obj, nullptr) << "the handles cope with an empty one";
    fx_instance_release(taken.back().obj);
    taken.pop_back();
    FxHandle n = fx_instance_create(m, 0, 0);
    EXPECT_NE(n.obj, nullptr) << "a released instance is handed out again";
    taken.push_back(n);
    // The manager outlives this test, so without these releases later tests would find the pool
    // dry. The fixture's instance is left to TearDown.
    for (FxHandle& t : taken) fx_instance_release(t.obj);
}

// ---------------------------------------------------------------------------------------------
// Clip tables of the effect file

TEST(fx_eval_file, ClipsOfAFileAreFoundAndBrokenOnesRefused) {
    // The ids 2 and 7 leave a gap, so looking up 3 must find nothing rather than the nearest clip.
    const char* text =
        "effect glow\n"
        "clip 2 0 4\nkey 0 1\nkey 10 2 3\n"
        "clip 7\nkey 5 4\n";
    effect_build::Built b = effect_build::build(text, {});
    char why[160];
    ASSERT_TRUE(fx_file_check((const uint8_t*)b.bytes.data(), b.bytes.size(), why, sizeof why)) << why;

    // The definition's tables as the loader rebases them: record + offset.
    const uint8_t* rec = (const uint8_t*)b.bytes.data() + b.records[0];
    FxEffectDef def = {};
    def.tables[0] = rec + fx_rd32(rec + 56);
    def.tables[2] = rec + fx_rd32(rec + 60);
    const FxClip* c = fx_effect_def_clip(&def, 7);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->key_count, 1);
    EXPECT_EQ(fx_clip_keys(&def, c)->kind, kFxKeyStop);
    ASSERT_NE(fx_effect_def_clip(&def, 2), nullptr);
    EXPECT_EQ(fx_effect_def_clip(&def, 2)->slot_count, 4);
    EXPECT_EQ(fx_clip_keys(&def, fx_effect_def_clip(&def, 2))[1].repeat, 3);
    EXPECT_EQ(fx_effect_def_clip(&def, 3), nullptr);

    // Offset of the clip table in the image: a 16-byte header, clip 0 at +16, clip 1 at +32, then
    // 16-byte keys from +48. The label of key 1 is thus at 48 + 16 + 10, after its frame, kind and
    // repeat.
    const size_t clips = b.records[0] + fx_rd32(rec + 56);
    struct Broken {
        const char* what;
        size_t at;
        uint32_t value;
        int bytes;
        const char* why;
    };
    // The "key run" case changes the index of the clip's first key, not its count, so the message
    // still speaks of 2 keys. In "clip order", clip 1 gets clip 0's id: equal ids are refused as
    // well as falling ones.
    const Broken broken[] = {
        {"clip count", clips, 60000, 2, "effect 0's 60000 clips lie past the image"},
        {"key run", clips + 16 + 4, 9000, 2, "clip 0 of effect 0 has 2 keys past the image"},
        {"label", clips + 48 + 16 + 10, 8, 2, "key 1 of clip 0 of effect 0 has label 8, past 7"},
        {"clip order", clips + 32, 2, 2, "clip 1 of effect 0 has id 2, not above the one before it"},
        {"key order", clips + 48 + 16, (uint32_t)-1, 4, "key 1 of clip 0 of effect 0 lies before the key before it"},
        {"alignment", b.records[0] + 56, fx_rd32(rec + 56) + 2, 4, "effect 0's clip or key table is not 4-byte aligned"},
    };
    for (const Broken& x : broken) {
        SCOPED_TRACE(x.what);
        // Each case damages a fresh copy in one field, so the exact message shows which check
        // refused it.
        std::string bad = b.bytes;
        effect_build::put(bad, x.at, x.value, x.bytes);
        EXPECT_FALSE(fx_file_check((const uint8_t*)bad.data(), bad.size(), why, sizeof why));
        EXPECT_STREQ(why, x.why);
    }
}

}  // namespace
