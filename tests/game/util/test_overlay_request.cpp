// Overlay requests: opening with the selected entry, refused and repeated opens, closing while shown
// or not, the two-frame cover task and the reset, against a recording overlay object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/util/gutil_data.h"
#include "game/util/overlay_request.h"
#include "game/util/task_slots.h"
#include "tests/game/foundation/test_engine_env.h"

namespace {

// Runs during static initialisation, before the tests start. The pointer is kept only to give the
// call a place at namespace scope; gtest owns and deletes the environment.
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new engine_test::EngineEnv);

struct Fake : OverlayObject {
    bool shown = false;
    bool refuse = false;
    std::vector<std::string> calls;
};

// Lambdas in this table capture nothing, so they convert to plain function pointers and must reach
// their state by casting the object back to Fake.
const OverlayObjectOps kFakeOps = {
    [](OverlayObject* o) { return ((Fake*)o)->shown; },
    [](OverlayObject* o, const void* entry, uint32_t flag) {
        Fake* f = (Fake*)o;
        f->calls.push_back(std::string("open ") + (const char*)entry + " " + std::to_string(flag));
        // The open operation returns nothing, so a refusal travels back through this field: 1 here
        // goes with gutil_get_flag40 being true and the request staying closed.
        f->result_flag = f->refuse ? 1 : 0;
        if (!f->refuse) f->shown = true;
    },
    [](OverlayObject* o) {
        Fake* f = (Fake*)o;
        f->calls.push_back("close");
        f->shown = false;
    },
    nullptr,
};

struct Cover {
    int32_t x, y, z, w, h;
    uint32_t colour;
};
// Global because the cover callback cannot capture the fixture; SetUp empties it so that counts
// start at zero in each test.
std::vector<Cover> g_covers;

class overlay_request : public ::testing::Test {
  protected:
    Fake fake;
    void SetUp() override {
        fake.ops = &kFakeOps;
        fake.result_flag = 0;
        gutil_overlay_object_set(&fake);
        gutil_overlay_cover_draw_set([](int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const uint32_t* c) {
            g_covers.push_back({x, y, z, w, h, *c});
        });
        g_covers.clear();
        gutil_task_free_group(-1);
        gutil_overlay_reset();
    }
    void TearDown() override {
        gutil_overlay_reset();
        // The fake is a member of the fixture and dies with it, so the global registration must be
        // dropped here, after the reset.
        gutil_overlay_object_set(nullptr);
        gutil_overlay_cover_draw_set(nullptr);
    }
    static void frame() { gutil_task_run(0, 128); }
    // Counts slots with a non-zero function. Tests compare two counts, so tasks that were already
    // there do not matter.
    static int taken() {
        int n = 0;
        for (const TaskSlot& s : gutil_task_slots) n += s.function != 0;
        return n;
    }
};

TEST_F(overlay_request, open_uses_the_selected_entry_once) {
    gutil_overlay_select(0, 1);
    EXPECT_EQ(gutil_overlay_selected(), 1);
    EXPECT_TRUE(gutil_overlay_open());
    EXPECT_FALSE(gutil_overlay_open()) << "already open";
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"open stream/movie/m01_intro.webm 1"})) << "entry 1 loops";
    EXPECT_TRUE(gutil_get_flag40(&fake) == false);
}

TEST_F(overlay_request, refused_and_impossible_opens) {
    fake.refuse = true;
    gutil_overlay_select(0, 0);
    EXPECT_FALSE(gutil_overlay_open());
    EXPECT_TRUE(gutil_get_flag40(&fake));
    EXPECT_EQ(gutil_overlay_request.open, 0);
    fake.refuse = false;
    // Set directly, so the request's own open field is still 0 and only the shown state can cause
    // the refusal.
    fake.shown = true;   // shown by someone else
    EXPECT_FALSE(gutil_overlay_open());
    fake.shown = false;
    // Entries 0 to 2 open in these tests, so -1 and 3 are the nearest indices outside the table on
    // either side.
    for (int32_t bad : {-1, 3, 1000}) {
        gutil_overlay_select(0, bad);
        EXPECT_FALSE(gutil_overlay_open()) << bad;
    }
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"open stream/movie/m02_short.webm 0"}))
        << "no entry outside the table is read";
}

TEST_F(overlay_request, closing_covers_two_frames_then_frees_the_task) {
    gutil_overlay_select(0, 2);
    ASSERT_TRUE(gutil_overlay_open());
    // Taken after the open and before the close, so the later difference of one is the cover task
    // alone.
    const int before = taken();
    gutil_overlay_close(0);
    EXPECT_EQ(gutil_overlay_selected(), -1);
    EXPECT_EQ(fake.calls.back(), "close");
    ASSERT_NE(gutil_overlay_request.task, nullptr);
    EXPECT_EQ(gutil_overlay_request.task->group, 1);
    EXPECT_EQ(gutil_overlay_request.task->priority, 1);
    EXPECT_EQ(taken(), before + 1);
    // Two frames more than the cover needs, so a task that kept drawing would push the count past
    // 2.
    for (int i = 0; i < 4; i++) frame();
    ASSERT_EQ(g_covers.size(), 2u);
    EXPECT_EQ(g_covers[0].z, 32767);
    EXPECT_EQ(g_covers[0].w, 480);
    EXPECT_EQ(g_covers[0].h, 272);
    EXPECT_EQ(g_covers[0].colour, gutil_data().overlay_cover_colour);
    EXPECT_EQ(gutil_overlay_request.task, nullptr);
    EXPECT_EQ(taken(), before);
    // A reset later does not touch the slot, which another task now holds.
    TaskSlot* other = gutil_task_create(2, 5, 0, [](TaskSlot*) {});
    gutil_reset_global_record();
    EXPECT_NE(other->function, 0u);
    gutil_task_free(other);
    EXPECT_TRUE(gutil_overlay_open() == false) << "nothing selected after the reset";
}

TEST_F(overlay_request, closing_while_not_shown_keeps_it_open) {
    gutil_overlay_select(0, 0);
    ASSERT_TRUE(gutil_overlay_open());
    fake.shown = false;   // hidden by the overlay itself
    gutil_overlay_close(0);
    EXPECT_EQ(gutil_overlay_selected(), -1);
    EXPECT_EQ(gutil_overlay_request.open, 1);
    EXPECT_EQ(gutil_overlay_request.task, nullptr);
    // The close set the selection to -1. Without selecting again, the next open would fail for
    // want of an entry and prove nothing about the open state.
    gutil_overlay_select(0, 0);
    EXPECT_FALSE(gutil_overlay_open()) << "open until a close while shown";
    fake.shown = true;
    gutil_overlay_close(0);
    EXPECT_EQ(gutil_overlay_request.open, 0);
    // No frame has run since the close, so the cover task is still pending and the reset itself
    // has to drop it.
    gutil_reset_global_record();
    EXPECT_EQ(gutil_overlay_request.task, nullptr) << "the reset drops the cover task";
    EXPECT_EQ(gutil_overlay_selected(), -1);
    EXPECT_EQ(gutil_answer_zero(7), 0);
}

}  // namespace
