// Effect handles and the effect slot bank, on the effect system's instances: counts, start and
// stop, change tracking, the colour conversion, names, and the slot bank's play, move, colour,
// reset and refresh. Expected values are worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "game/util/fx_handles.h"
#include "tests/game/effects/fx_manager_env.h"
#include "tests/game/foundation/test_engine_env.h"

// Runs effect handles and the slot bank against the live effect manager and checks the fields they
// leave behind. The manager is shared by the tests, so its active_count is compared with a value
// read just before, not with a fixed number. Handle tests make their own instance and release it
// at the end. Slot tests run gutil_fx_slots_init first, then work by slot index and read results
// from both the slot record and the instance it holds.
ENGINE_TEST_ENV();

namespace {

class gutil_fx : public ::testing::Test {
  protected:
    void SetUp() override { m = fx_test::manager(); }
    EffectManager* m = nullptr;
};

// The instance arrives with a count of 1 that belongs to the caller. Putting the pointer into a
// handle with braces adds nothing, so that one handle has to be released exactly once.
FxInstance* make() { return fx_instance_create(fx_manager, 0, gutil_fx_name("test").value).obj; }

TEST_F(gutil_fx, handles_count_their_references) {
    FxHandle empty, copy, assigned = {nullptr};
    gutil_fx_handle_init_null(&empty);
    gutil_fx_handle_copy(&copy, &empty);
    gutil_fx_handle_assign(&assigned, &empty);
    gutil_fx_handle_release(&empty);
    EXPECT_EQ(copy.obj, nullptr);
    EXPECT_EQ(assigned.obj, nullptr);

    FxInstance* e = make();
    FxHandle h = {e};
    gutil_fx_handle_assign(&h, &h);
    EXPECT_EQ(e->ref_count, 1u) << "assigning a handle to itself keeps the count";
    FxHandle two;
    gutil_fx_handle_from_ptr(&two, e, true, false);
    EXPECT_EQ(e->ref_count, 2u);
    gutil_fx_handle_reset(&two, e);
    EXPECT_EQ(e->ref_count, 2u) << "reset to the same instance: one added, one dropped";
    // copy was null, so afterwards two is null and copy carries the second reference. Releasing
    // copy therefore drops the count from 2 to 1 and leaves h's reference.
    gutil_fx_handle_swap(&two, &copy);
    EXPECT_EQ(copy.obj, e);
    EXPECT_EQ(e->ref_count, 2u) << "a swap moves no count";
    gutil_fx_handle_release(&copy);
    EXPECT_EQ(copy.obj, e) << "the released handle keeps its pointer";
    const int32_t live = m->active_count;
    gutil_fx_handle_release(&h);
    EXPECT_EQ(m->active_count, live - 1) << "the last reference gives the instance back";
    EXPECT_EQ(m->free_anchor.prev, e);
}

TEST_F(gutil_fx, start_stop_and_change_tracking) {
    FxHandle empty = {nullptr};
    gutil_fx_stop(&empty);
    FxHandle h = {make()};
    FxInstance* e = h.obj;
    // Neither value is what a start writes, so the checks can tell the two effects apart: the step
    // goes back to 1 on either start, the frame goes to 0 only when a restart is asked for.
    e->timeline.frame = 12;
    e->timeline.step = 0.5f;
    gutil_fx_start(&h, false);
    EXPECT_EQ(e->enabled, 1);
    EXPECT_EQ(e->timeline.step, 1.0f);
    EXPECT_EQ(e->timeline.frame, 12.0f) << "no restart";
    gutil_fx_start(&h, true);
    EXPECT_EQ(e->timeline.frame, 0.0f);
    gutil_fx_stop(&h);
    EXPECT_EQ(e->suspended, 1);
    EXPECT_EQ(e->timeline.frame, 0.0f);
    EXPECT_EQ(e->enabled, 1) << "the stop's reset plays it again, hidden";

    gutil_fx_set_pos3(e, 1, 2, 3);
    EXPECT_EQ(e->dirty, 1);
    e->dirty = 0;
    // These four calls repeat what the instance already holds: position 1, 2, 3 from the call
    // above and a rotation still at 0. One check after them covers all four.
    gutil_fx_set_pos3(e, 1, 2, 3);
    gutil_fx_set_pos2(e, 1, 2);
    gutil_fx_set_pos_z(e, 3);
    gutil_fx_set_rot(e, 0);
    EXPECT_EQ(e->dirty, 0) << "the stored values again";
    gutil_fx_set_pos3(e, 0.0f, 2, 3);
    EXPECT_EQ(e->dirty, 1);
    e->dirty = 0;
    // The setters compare as floats, not as bytes; the two zeros differ in their sign bit.
    gutil_fx_set_pos3(e, -0.0f, 2, 3);
    EXPECT_EQ(e->dirty, 0) << "+0 and -0 count as equal";
    gutil_fx_set_scale2(e, 1, 1);
    EXPECT_EQ(e->dirty, 0) << "scales start at 1";
    gutil_fx_set_pos3(e, 0, 2, NAN);
    EXPECT_EQ(e->dirty, 1);
    e->dirty = 0;
    // z already holds NaN from the call before, yet the same argument marks the instance again, so
    // a NaN position is never filtered out as unchanged.
    gutil_fx_set_pos_z(e, NAN);
    EXPECT_EQ(e->dirty, 1) << "a NaN never equals the stored value";
    gutil_fx_handle_release(&h);
}

TEST_F(gutil_fx, colours_and_names) {
    // The ff in bits 16 to 23 comes out in z, and the top byte 0x80 in w as 128 / 255.
    const Vec4 c = gutil_fx_colour_to_floats(0x80ff0000u);
    EXPECT_EQ(c.x, 0.0f);
    EXPECT_EQ(c.y, 0.0f);
    EXPECT_EQ(c.z, 1.0f) << "255 times the reciprocal of 255 comes out as 1";
    EXPECT_FLOAT_EQ(c.w, 0.50196081f);
    const Vec4 black = gutil_fx_colour_to_floats(0xff000000u);
    EXPECT_EQ(black.w, 1.0f);

    const EffectName a = gutil_fx_name("abcdefghij"), b = gutil_fx_name("abcdefgh"), s = gutil_fx_name("ab");
    char bytes[8];
    memcpy(bytes, &a.value, 8);
    EXPECT_EQ(std::string(bytes, 8), "abcdefgh") << "eight characters, no terminating zero";
    EXPECT_EQ(a.value, b.value);
    memcpy(bytes, &s.value, 8);
    // The length 8 is passed because a string built from the literal alone would end at the first
    // zero and lose the padding.
    EXPECT_EQ(std::string(bytes, 8), std::string("ab\0\0\0\0\0\0", 8));
}

// ---------------------------------------------------------------------------------------------
// The slot bank

std::vector<float> colour_of(uint32_t c) {
    const Vec4 v = gutil_fx_colour_to_floats(c);
    return {v.x, v.y, v.z, v.w};
}
std::vector<float> colour_of(const FxInstance* e) { return {e->colour[0], e->colour[1], e->colour[2], e->colour[3]}; }

TEST_F(gutil_fx, slots_init_creates_every_instance) {
    const int32_t before = m->active_count;
    gutil_fx_slots_init();
    // A rerun leaves the count unchanged, so the rise of 76 needs a bank that holds no instances
    // yet when before is read.
    EXPECT_EQ(m->active_count, before + 76);
    gutil_fx_slots_init();
    EXPECT_EQ(m->active_count, before + 76) << "the second run's instances replace the first run's";
    for (const FxBankSlot& s : gutil_fx_bank.slots) {
        ASSERT_TRUE(s.handle.obj);
        EXPECT_EQ(s.handle.obj->suspended, 1) << "made stopped";
        EXPECT_EQ(s.handle.obj->definition, nullptr) << "no resource is loaded";
        EXPECT_EQ(s.id, -1);
        EXPECT_EQ(s.scale[2], 1.0f);
        EXPECT_EQ(s.pos[2], 0.0f) << "the base depth";
    }
}

TEST_F(gutil_fx, slot_play_move_colour_reset_refresh) {
    gutil_fx_slots_init();
    const EffectName star = gutil_fx_name("star"), ring = gutil_fx_name("ring");
    for (int32_t bad : {-1, 56}) {
        EXPECT_EQ(gutil_fx_bank_play(bad, star, 1), 0);
        gutil_fx_bank_move(bad, 1, 1, 1, 0);
        gutil_fx_bank_colour(bad, 1, 0);
        gutil_fx_bank_reset(bad);
        gutil_fx_bank_refresh(bad);
    }
    FxBankSlot& s = gutil_fx_bank.slots[3];
    FxInstance* e = s.handle.obj;
    // With 0 frames the instance is written at once. Only the depth is scaled: 300 becomes 30,
    // while x and y pass unchanged.
    gutil_fx_bank_move(3, 100, 50, 300, 0);
    EXPECT_EQ(e->position[0], 100.0f);
    EXPECT_EQ(e->position[1], 50.0f);
    EXPECT_EQ(e->position[2], 30.0f) << "depth in tenths";
    gutil_fx_bank_move(3, 7, 8, 9, 10);
    EXPECT_EQ(s.pos[0], 100.0f) << "a timed move only records its target";
    EXPECT_EQ(s.pos_to[0], 7.0f);
    EXPECT_EQ(s.pos_frames, 10);
    EXPECT_EQ(e->position[0], 100.0f);

    gutil_fx_bank_colour(3, 0x11223344u, 0);
    EXPECT_EQ(colour_of(e), colour_of(0x11223344u)) << "the argument as given";
    EXPECT_EQ(gutil_fx_bank_play(3, star, 2), 1);
    EXPECT_EQ(s.name.value, star.value);
    EXPECT_EQ(e->clip_id, 0u) << "no effect file: no clip of that id";
    // The slot keeps the colour as the bytes 11, 22, 33, 44. Play reads them back as one word,
    // which reverses their order compared with the direct colour call above.
    EXPECT_EQ(colour_of(e), colour_of(0x44332211u)) << "the stored bytes read little-endian";
    EXPECT_EQ(e->position[2], 30.0f) << "the slot's depth 300, in tenths";
    EXPECT_EQ(e->enabled, 1);

    e->timeline.frame = 5;
    EXPECT_EQ(gutil_fx_bank_play(3, star, 2), 0) << "the same name and selection: the slot's status";
    EXPECT_EQ(e->timeline.frame, 5.0f) << "nothing pushed";
    EXPECT_EQ(gutil_fx_bank_play(3, star, 4), 1);
    EXPECT_EQ(e->timeline.frame, 0.0f) << "restarted";
    EXPECT_EQ(s.name.value, star.value);
    // A planted value: it only goes back to 0 if play really binds the resource again for the new
    // name.
    e->resource_id = 7;
    EXPECT_EQ(gutil_fx_bank_play(3, ring, 4), 1);
    EXPECT_EQ(s.name.value, ring.value);
    EXPECT_EQ(e->resource_id, 0u) << "a new name binds again";

    gutil_fx_bank_refresh(3);
    EXPECT_EQ(e->world[0], 1.0f);
    EXPECT_EQ(e->world[15], 1.0f);
    EXPECT_EQ(e->world[1], 0.0f);
    gutil_fx_bank_reset(3);
    EXPECT_EQ(s.bound, 0);
    EXPECT_EQ(s.name.value, 0u);
    EXPECT_EQ(s.scale_to[1], 1.0f);
    EXPECT_EQ(s.pos[2], 0.0f);
    EXPECT_EQ(e->suspended, 1) << "stopped";
    EXPECT_EQ(s.handle.obj, e) << "the slot keeps its instance";
}

}  // namespace
