// The board's step tasks run under a parent until they leave: their children, sounds and draws,
// and what they commit from the slot table's first bank into the second. Places, alphas and
// angles are worked out by hand from the cells of the layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/tasks/ncls_task.h"
#include "tests/game/app/app_env.h"
#include "tests/game/tasks/ncls_io_log.h"
#include "tests/game/tasks/ncls_regions.h"
#include "tests/game/tasks/ncls_registry_double.h"

namespace {

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

using namespace ncls_test;
using Ids = std::vector<int32_t>;

const NclsData& D = ncls_embedded_data;
// The channel is idle: the sound waits end at once.
const NclsIo kIo = [] {
    NclsIo o = kLogIo;
    o.chan_idle = [] { return true; };
    return o;
}();

class ncls_board_steps : public ::testing::Test {
  protected:
    void SetUp() override {
        g_log.clear();
        ncls_io_set(&kIo);
        ncls_trace_set([](const NclsNode*, bool) {});
        saved_heap_ = ncls_object_heap;
        ncls_object_heap = &objects_.heap;
        ncls_cursor_map_init(&map_);
        ncls_task_base_ctor(&parent_, "parent", true, false);
        for (int b = 0; b < 2; b++)
            for (int r = 0; r < 7; r++) table_.banks[b][r] = &records_[b][r];
    }
    void TearDown() override {
        ncls_task_terminate(&parent_);
        ncls_task_dtor(&parent_);
        EXPECT_EQ(ncls_task_heap.used, 0u) << "every task and message given back";
        ncls_cursor_map_free(&map_);
        ncls_object_heap = saved_heap_;
        ncls_trace_set(nullptr);
        ncls_io_set(nullptr);
    }
    // Steps the parent until it has no children; the log of every frame.
    std::vector<Log> run(int limit = 1000) {
        std::vector<Log> frames;
        while (!ncls_task_has_no_children(&parent_) && (int)frames.size() < limit) {
            g_log.clear();
            ncls_task_step(&parent_);
            frames.push_back(g_log);
        }
        EXPECT_TRUE(ncls_task_has_no_children(&parent_)) << "left within " << limit << " frames";
        return frames;
    }
    static Log all(const std::vector<Log>& frames, const char* prefix) {
        Log out;
        for (const Log& f : frames)
            for (const std::string& s : f)
                if (s.rfind(prefix, 0) == 0) out.push_back(s);
        return out;
    }
    static Ids types(const NclsTask* t) {
        Ids out;
        for (int32_t i = 0; i < (int32_t)ncls_task_child_count(t); i++) out.push_back(ncls_task_child_at(t, i)->type_id);
        return out;
    }
    template <typename T, NclsTask* (*Spawn)(NclsTask*, const T*), void (*Dtor)(T*), typename Build>
    T* spawn(Build&& build) {
        T p;
        build(&p);
        T* t = (T*)Spawn(&parent_, &p);
        Dtor(&p);
        return t;
    }

    TaskHeapRegion task_heap_;
    Region objects_{4096};
    NclsHeap* saved_heap_ = nullptr;
    RegistryDouble registry_{{D.board_sheet, {2080, 1920}},
                             {D.marker, {256, 512}},
                             {D.piece_pictures[3], {256, 512}}};
    NclsCursorMap map_ = {};
    NclsTask parent_;
    NclsSlotRecord records_[2][7] = {};
    NclsSlotTable table_ = {};
};

TEST_F(ncls_board_steps, LowerExitsOpenWithTheTwinBarsFadingOut) {
    auto* t = spawn<NclsTask1600, ncls_spawn_task1600, ncls_task16_dtor_a>(
        [&](NclsTask1600* p) { ncls_task1600_ctor(p, &map_); });
    t->ops->start(t);
    EXPECT_TRUE(ncls_cursor_map_get_exits_open(&map_));
    int32_t target;
    EXPECT_TRUE(ncls_cursor_map_step(&map_, 17, 3, &target));
    ASSERT_EQ(types(t), (Ids{kNclsType1109, kNclsTypeTask}));
    EXPECT_EQ(types(ncls_task_child_at(t, 1)), (Ids{kNclsType1110, kNclsType1601}));
    const Log bars = all(run(), "sprite");
    ASSERT_EQ(bars.size(), 180u) << "two bars in each of 90 frames";
    // alpha trunc(255 k / 90) for k = 90 down to 1, the board depth less one.
    const int alphas[] = {255, 252, 249, 246};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(bars[2 * i], fmt("sprite 205 259 6999 30x9 a %d u 0 last 1 src 481 123 30 9", alphas[i]));
        EXPECT_EQ(bars[2 * i + 1], fmt("sprite 241 259 6999 30x9 a %d u 0 last 1 src 481 123 30 9", alphas[i]));
    }
    EXPECT_EQ(bars[178], "sprite 205 259 6999 30x9 a 2 u 0 last 1 src 481 123 30 9");
}

TEST_F(ncls_board_steps, OpenExitsShowTheNoticeOnly) {
    ncls_cursor_map_unmask_pair(&map_);
    const uint8_t before = map_.track[17].move_back;
    auto* t = spawn<NclsTask1600, ncls_spawn_task1600, ncls_task16_dtor_a>(
        [&](NclsTask1600* p) { ncls_task1600_ctor(p, &map_); });
    t->ops->start(t);
    EXPECT_EQ(types(t), Ids{kNclsType1102});
    EXPECT_STREQ(((NclsTask1102*)ncls_task_child_at(t, 0))->text[0], D.exits_text);
    EXPECT_EQ(map_.track[17].move_back, before);
}

// The hop from T4 (220, 69) to S2 (255, 31): two sounds around it, the marker hidden while it
// runs and shown at its new cell after.
TEST_F(ncls_board_steps, MarkerHopsAlongTheArcAndCommitsItsCell) {
    records_[0][6].cell = 0x102;
    records_[1][6].cell = 4;
    records_[1][6].flag = 1;
    auto* t = spawn<NclsTask1603, ncls_spawn_task1603, ncls_task16_dtor_c>(
        [&](NclsTask1603* p) { ncls_task1603_ctor(p, 0x102, 4, &table_, &map_); });
    t->ops->start(t);
    ASSERT_EQ(types(t), (Ids{kNclsTypeTask, kNclsType1110}));
    NclsTask* group = ncls_task_child_at(t, 0);
    auto* hop = (NclsTask1604*)ncls_task_child_at(group, 1);
    EXPECT_EQ(hop->from, 4) << "the 1603's second field";
    EXPECT_EQ(hop->to, 0x102);
    std::vector<Log> frames;
    g_log.clear();
    ncls_task_step(&parent_);
    frames.push_back(g_log);
    EXPECT_FALSE(ncls_slot_table_get_flag(&table_, 6)) << "hidden while it hops";
    for (const Log& f : run()) frames.push_back(f);
    EXPECT_EQ(all(frames, "se"), (Log{"se 22 128", "se 28 128"}));
    const Log hops = all(frames, "turned");
    ASSERT_GE(hops.size(), 30u);
    EXPECT_EQ(hops[0], "turned 210 39 6900 20x40 a 255 len 0 last 0 src 0 0 64 128 angle 0.000000");
    // t = 0.5: x 220 + 17.5, y 69 - 19 - 22; 360 degrees of the 0.017453 radian step.
    EXPECT_EQ(hops[15], "turned 227 -2 6900 20x40 a 255 len 0 last 0 src 0 0 64 128 angle 6.283080");
    EXPECT_TRUE(ncls_slot_table_get_flag(&table_, 6));
    EXPECT_EQ(records_[1][6].cell, 0x102u);
}

// A hop drawn from its own fields: from (100, 50) to (200, 50), backwards on the map.
TEST_F(ncls_board_steps, HopKeepsReportingAtItsEndUntilRemoved) {
    NclsTask box;
    ncls_task_base_ctor(&box, "box", false, false);
    NclsTask1604 hop;
    ncls_task1604_ctor(&hop, 0, 1, &table_, &map_);
    hop.parent = &box;
    hop.from_x = 100, hop.from_y = 50, hop.to_x = 200, hop.to_y = 50, hop.frames = 15;
    ncls_cursor_map_set_forward(&map_, false);
    g_log.clear();
    ncls_task1604_step(&hop);
    EXPECT_EQ(g_log, Log{"turned 140 -2 6900 20x40 a 255 len 0 last 0 src 0 0 64 128 angle -6.283080"});
    for (int i = 0; i < 20; i++) ncls_task1604_step(&hop);
    EXPECT_EQ(hop.frames, 30);
    EXPECT_EQ(ncls_list_count(&box.messages), 7u) << "frames 30 to 36 reached and every later step reports";
    ncls_task_terminate(&box);
    ncls_task_dtor(&box);
    ncls_task1604_dtor(&hop);
}

// Piece picture 3 carried from record 0's cell T2 (148, 69) to record 1's cell T7 (327, 69); the
// values of records 0 to 5 follow into the second bank when it ends.
TEST_F(ncls_board_steps, PieceTravelsBetweenTwoCellsAndTheValuesFollow) {
    records_[1][0].cell = 2;
    records_[1][1].cell = 7;
    for (int r = 0; r < 6; r++) records_[0][r].values[5] = 10 + r;
    auto* t = spawn<NclsTask1605, ncls_spawn_task1605, ncls_task16_dtor_d>(
        [&](NclsTask1605* p) { ncls_task1605_ctor(p, 0, 1, 3, &map_, &table_); });
    const std::vector<Log> frames = run();
    (void)t;
    EXPECT_EQ(all(frames, "se"), Log{"se 15 128"});
    const Log moves = all(frames, "sprite");
    ASSERT_EQ(moves.size(), 15u + 60u + 15u) << "opening, shown until the count reaches 60, closing";
    EXPECT_EQ(moves[0], "sprite 138 39 6800 0x0 a 0 u 0 last 1 src 128 283 64 64");
    // Opening factor 14/15: size trunc(29.87), alpha 238.
    EXPECT_EQ(moves[14], "sprite 138 39 6800 29x29 a 238 u 0 last 1 src 128 283 64 64");
    // Shown from the opening's last frame on; t = 30/60: x 148 + 89.5, y 69 - 22.
    EXPECT_EQ(moves[15], "sprite 138 39 6800 32x32 a 255 u 0 last 1 src 128 283 64 64");
    EXPECT_EQ(moves[15 + 30], "sprite 227 17 6800 32x32 a 255 u 0 last 1 src 128 283 64 64");
    EXPECT_EQ(moves[75], "sprite 317 39 6800 32x32 a 255 u 0 last 1 src 128 283 64 64");
    EXPECT_EQ(moves[82], "sprite 317 39 6800 17x17 a 136 u 0 last 1 src 128 283 64 64") << "factor 8/15";
    for (int r = 0; r < 6; r++) EXPECT_EQ(records_[1][r].values[5], 10 + r);
}

TEST_F(ncls_board_steps, MovingPieceByPhase) {
    NclsTask1606 m;
    ncls_task1606_ctor(&m, 0, 1, 2, &map_, &table_);
    m.to_x = 200, m.to_y = 100;
    g_log.clear();
    ncls_task1606_draw(&m, 1.0f);
    EXPECT_TRUE(g_log.empty()) << "idle: no position";
    m.state = kNclsClosing;
    ncls_task1606_draw(&m, 0.5f);
    EXPECT_EQ(g_log, Log{"sprite 190 70 6800 16x16 a 127 u 0 last 1 src 64 283 64 64"});
    ncls_task1606_dtor(&m);
}

// The fade layer under 1608 is asked to close in the 1608's 150th step, and only if it is there.
TEST_F(ncls_board_steps, HeldFadeClosesInTheHundredAndFiftiethStep) {
    auto* g = spawn<NclsTask1608, ncls_spawn_task1608, ncls_task1608_dtor>(ncls_task1608_ctor);
    NclsTask1101 f;
    ncls_task1101_ctor(&f, D.fade_colour, 6000, true, 1.0f, 0);
    auto* fade = (NclsTask1101*)ncls_spawn_task1101(g, &f);
    ncls_task1101_dtor(&f);
    for (int i = 0; i < 149; i++) ncls_task_step(&parent_);
    EXPECT_FALSE(fade->close_requested);
    ncls_task_step(&parent_);
    EXPECT_TRUE(fade->close_requested);
    // Without a fade layer the 150th step closes nothing.
    NclsTask1608 alone;
    ncls_task1608_ctor(&alone);
    ncls_task1608_start(&alone);
    for (int i = 0; i < 151; i++) ncls_task1608_step(&alone);
    EXPECT_EQ(alone.countdown, -1);
    ncls_task1608_dtor(&alone);
}

TEST_F(ncls_board_steps, FadeStepCommitsTheValuesOnceTheLayerHasClosed) {
    for (int r = 0; r < 6; r++) records_[0][r].values[0] = 20 + r;
    spawn<NclsTask1607, ncls_spawn_task1607, ncls_task16_dtor_e>(
        [&](NclsTask1607* p) { ncls_task1607_ctor(p, &table_); });
    const std::vector<Log> frames = run();
    // The 1101's fade over its picture is not in the registry: no draw. The layer opens over 15,
    // is held to the 150th step and closes over 15.
    EXPECT_GE(frames.size(), 150u + 15u);
    EXPECT_LE(frames.size(), 150u + 15u + 5u);
    for (int r = 0; r < 6; r++) EXPECT_EQ(records_[1][r].values[0], 20 + r);
}

TEST_F(ncls_board_steps, WaitFinishesInItsThirtyFirstStepOnly) {
    spawn<NclsTask1609, ncls_spawn_task1609, ncls_task16_dtor_f>(ncls_task1609_ctor);
    EXPECT_EQ(run().size(), 31u);
    NclsTask box;
    ncls_task_base_ctor(&box, "box", false, false);
    NclsTask1609 w;
    ncls_task1609_ctor(&w);
    w.parent = &box;
    ncls_task1609_start(&w);
    for (int i = 0; i < 100; i++) ncls_task1609_step(&w);
    EXPECT_EQ(ncls_list_count(&box.messages), 1u);
    ncls_task_terminate(&box);
    ncls_task_dtor(&box);
    ncls_task16_dtor_f(&w);
}

// The marker fades in at its shown cell T4 (220, 69), waits 30 frames unseen and fades out at
// record 2's cell T10 (399, 104); record 6 then stands there, shown.
TEST_F(ncls_board_steps, MarkerMovesToARecordsCellAndCommitsIt) {
    records_[1][6].cell = 4;
    records_[1][6].flag = 1;
    records_[1][2].cell = 10;
    records_[0][6].cell = 10;
    spawn<NclsTask1610, ncls_spawn_task1610, ncls_task16_dtor_g>(
        [&](NclsTask1610* p) { ncls_task1610_ctor(p, 2, &table_, &map_); });
    const std::vector<Log> frames = run();
    const Log draws = all(frames, "sprite");
    ASSERT_EQ(draws.size(), 120u) << "60 opening and 60 closing frames";
    EXPECT_EQ(draws[0], "sprite 210 39 6900 20x40 a 0 u 0 last 1 src 0 0 64 128");
    EXPECT_EQ(draws[30], "sprite 210 39 6900 20x40 a 127 u 0 last 1 src 0 0 64 128");
    EXPECT_EQ(draws[60], "sprite 389 74 6900 20x40 a 255 u 0 last 1 src 0 0 64 128");
    EXPECT_EQ(draws[119], "sprite 389 74 6900 20x40 a 4 u 0 last 1 src 0 0 64 128");
    // Between them, 30 frames without a marker draw.
    size_t first_close = 0, last_open = 0;
    for (size_t i = 0; i < frames.size(); i++)
        for (const std::string& s : frames[i]) {
            if (s.find("sprite 210") == 0) last_open = i;
            if (s.find("sprite 389") == 0 && !first_close) first_close = i;
        }
    EXPECT_EQ(first_close - last_open, 30u) << "the shown frames begin in the last opening frame";
    EXPECT_TRUE(ncls_slot_table_get_flag(&table_, 6));
    EXPECT_EQ(records_[1][6].cell, 10u);
}

TEST_F(ncls_board_steps, RecordStateFollowsWhenTheCopyTaskLeaves) {
    records_[0][3].state = 2;
    spawn<NclsTask1602, ncls_spawn_task1602, ncls_task16_dtor_b>(
        [&](NclsTask1602* p) { ncls_task1602_ctor(p, 3, &table_); });
    EXPECT_EQ(run().size(), 1u);
    EXPECT_EQ(records_[1][3].state, 2);
}

}  // namespace
