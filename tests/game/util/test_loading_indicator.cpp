// The loading indicator: its pulse over 60 frames, where and from which part of its texture it is
// drawn, and its task across start, a second start and stop.
#include <gtest/gtest.h>

#include <vector>

#include "game/util/loading_indicator.h"
#include "game/util/scaled_draw.h"
#include "game/util/task_slots.h"
#include "tests/game/foundation/test_engine_env.h"

namespace {

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new engine_test::EngineEnv);

struct Drawn {
    const RefHandle* texture;
    uint32_t colour;
    float v[9];   // x, y, z, w, h, source x, y, w, h
};
std::vector<Drawn> g_drawn;

// Stands in for the sprite drawing functions during a test. The lambdas capture nothing, so they
// can serve as plain function pointers, and that is why the draws collect in a global. The two
// null entries must not be reached by the indicator.
const GutilSpriteOps kRecord = {
    [](const RefHandle* t, uint32_t colour, uint32_t stage, uint32_t slot, float x, float y, float z, float w, float h,
       float sx, float sy, float sw, float sh) {
        EXPECT_EQ(stage, 1u);
        EXPECT_EQ(slot, 1u);
        g_drawn.push_back({t, colour, {x, y, z, w, h, sx, sy, sw, sh}});
    },
    [](int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t) { ADD_FAILURE() << "no flat draw"; },
    nullptr,
    nullptr,
};

int taken() {
    int n = 0;
    for (const TaskSlot& s : gutil_task_slots) n += s.function != 0;
    return n;
}

class loading_indicator : public ::testing::Test {
  protected:
    void SetUp() override {
        g_drawn.clear();
        gutil_sprite_ops_set(&kRecord);
        // Tasks left over from earlier would draw too and upset the counts below.
        gutil_task_free_group(-1);
        saved_[0] = screen_scale_x;
        saved_[1] = screen_scale_y;
    }
    void TearDown() override {
        // The task is stopped while the recording functions are still installed, and only then are
        // they taken away.
        gutil_loading_indicator_stop();
        gutil_sprite_ops_set(nullptr);
        screen_scale_x = saved_[0];
        screen_scale_y = saved_[1];
    }
    float saved_[2];
};

TEST_F(loading_indicator, pulses_over_60_frames) {
    screen_scale_x = screen_scale_y = 1.0f;
    gutil_loading_indicator_start();
    ASSERT_NE(loading_task, nullptr);
    EXPECT_EQ(loading_task->group, 1);
    EXPECT_EQ(loading_task->priority, 1);
    EXPECT_EQ(loading_texture.obj, nullptr) << "no loader of file group 2 in this build";
    // One frame more than the period, so that frame 60 shows the pulse starting over.
    for (int i = 0; i < 61; i++) gutil_task_run(0, 80);
    ASSERT_EQ(g_drawn.size(), 61u);
    struct Case {
        int frame;
        uint32_t alpha;
    };
    // The alpha is 150 + 12 x d, where d is the distance from frame 30, held at 255. Frames 22 and
    // 38 have d = 8 and give 246; frame 21 has d = 9 and would give 258. Without the limit, the
    // shift by 24 would cut 258 down to an alpha of 2.
    const Case cases[] = {{0, 255}, {30, 150}, {22, 246}, {21, 255}, {38, 246}, {59, 255}, {60, 255}};
    for (const Case& c : cases) {
        EXPECT_EQ(g_drawn[c.frame].colour, c.alpha << 24 | 0xFFFFFFu) << c.frame;
    }
    EXPECT_EQ(g_drawn[31].colour >> 24, 162u) << "d = 1";
    EXPECT_EQ(*(int32_t*)loading_task->data, 1) << "0, 1, ..., 59, 0, then 1";
    const float want[9] = {280, 232, 1, 192, 32, 0, 96, 192, 32};
    for (int k = 0; k < 9; k++) EXPECT_EQ(g_drawn[0].v[k], want[k]) << k;
    EXPECT_EQ(g_drawn[0].texture, &loading_texture);
}

TEST_F(loading_indicator, scales_to_the_display) {
    screen_scale_x = 4.0f;
    // A scale that is not whole leaves fractions, so the test shows that position, size and source
    // rectangle all end up in whole pixels. The depth stays 1, as it is not scaled.
    screen_scale_y = 3.97f;
    gutil_loading_indicator_start();
    gutil_task_run(0, 80);
    ASSERT_EQ(g_drawn.size(), 1u);
    // 232 x 3.97 = 921.04, 32 x 3.97 = 127.04, 96 x 3.97 = 381.12.
    const float want[9] = {1120, 921, 1, 768, 127, 0, 381, 768, 127};
    for (int k = 0; k < 9; k++) EXPECT_EQ(g_drawn[0].v[k], want[k]) << k;
}

TEST_F(loading_indicator, start_stop_and_a_second_start) {
    const int before = taken();
    gutil_loading_indicator_start();
    TaskSlot* first = loading_task;
    // Were the running task kept beside a new one, loading_task would point to the new one only
    // and the stop could not free the first. The single draw below confirms that one task is left.
    gutil_loading_indicator_start();
    EXPECT_EQ(taken(), before + 1) << "the first task does not run on unreachable";
    EXPECT_NE(loading_task, nullptr);
    (void)first;
    gutil_task_run(0, 80);
    EXPECT_EQ(g_drawn.size(), 1u);
    gutil_loading_indicator_stop();
    EXPECT_EQ(loading_task, nullptr);
    EXPECT_EQ(taken(), before);
    gutil_loading_indicator_stop();   // nothing running: frees nothing
    EXPECT_EQ(taken(), before);
    // The count stays at 1 because the freed task no longer draws.
    gutil_task_run(0, 80);
    EXPECT_EQ(g_drawn.size(), 1u);
}

}  // namespace
