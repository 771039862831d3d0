// The board view: its build with the resource tasks, fade layer and drawing tasks, copies of its
// classes, the opening of the view by the controller, and the draws of the board frame with its
// exits and bridges, the pulsing marker, the pieces taking turns and the marker of record 6.
// Every expected draw is written out by hand from the board sheet's layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/tasks/ncls_task.h"
#include "tests/game/app/app_env.h"
#include "tests/game/tasks/ncls_io_log.h"
#include "tests/game/tasks/ncls_regions.h"
#include "tests/game/tasks/ncls_registry_double.h"

namespace {

// Registered during static initialisation, before any test runs; googletest takes ownership of the
// environment and deletes it, so the pointer is kept only to give the call a place at namespace
// scope.
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

using namespace ncls_test;
using Ids = std::vector<int32_t>;

const NclsData& D = ncls_embedded_data;

// Holds a complete small world for each test: a parent task, a cursor map and a slot table whose
// fourteen entries point at plain records. The tests spawn tasks under the parent or call draw
// functions directly, then compare the logged draws as strings. Global hooks and the object heap
// pointer are swapped in SetUp and put back in TearDown, so a test must not leave tasks of its own
// behind.
class ncls_board_view : public ::testing::Test {
  protected:
    void SetUp() override {
        g_log.clear();
        ncls_io_set(&kLogIo);
        ncls_trace_set([](const NclsNode*, bool) {});
        saved_heap_ = ncls_object_heap;
        ncls_object_heap = &objects_.heap;
        // The map is initialised after the object heap has been switched and freed before it is
        // switched back, so both calls run with the same heap installed.
        ncls_cursor_map_init(&map_);
        ncls_task_base_ctor(&parent_, "parent", true, false);
        // The table holds pointers, not values: a later write to records_[1][r] is seen at once by
        // a task that was given the table.
        for (int b = 0; b < 2; b++)
            for (int r = 0; r < 7; r++) table_.banks[b][r] = &records_[b][r];
    }
    void TearDown() override {
        // Terminating comes before the destructor, and both before the heap check, which counts
        // whatever is still allocated. A test that builds another root, such as a target of its
        // own, has to tear it down itself or this check fails.
        ncls_task_terminate(&parent_);
        ncls_task_dtor(&parent_);
        EXPECT_EQ(ncls_task_heap.used, 0u) << "every task and message given back";
        ncls_cursor_map_free(&map_);
        ncls_object_heap = saved_heap_;
        ncls_trace_set(nullptr);
        ncls_io_set(nullptr);
    }
    // Lists direct children only, in child order; deeper levels need a call of their own.
    static Ids types(const NclsTask* t) {
        Ids out;
        for (int32_t i = 0; i < (int32_t)ncls_task_child_count(t); i++) out.push_back(ncls_task_child_at(t, i)->type_id);
        return out;
    }
    // Writes the second bank only, the one the drawing tasks are checked against. The first bank
    // stays zeroed.
    void place(int r, int32_t state, uint32_t cell, int32_t picture, bool shown = true) {
        records_[1][r].state = state;
        records_[1][r].cell = cell;
        records_[1][r].ident = picture;
        records_[1][r].flag = shown;
    }

    // Members are built in this order and destroyed in reverse, so the task heap region outlives
    // the registry and the parent task declared below it.
    TaskHeapRegion task_heap_;
    Region objects_{4096};
    NclsHeap* saved_heap_ = nullptr;
    // Just these four pictures can be found. A record given another picture number, such as 4,
    // produces no draw, which the piece test uses to tell two records apart.
    RegistryDouble registry_{{D.board_sheet, {2080, 1920}},
                             {D.marker, {256, 512}},
                             {D.piece_pictures[1], {256, 512}},
                             {D.piece_pictures[2], {256, 512}}};
    NclsCursorMap map_ = {};
    NclsTask parent_;
    NclsSlotRecord records_[2][7] = {};
    NclsSlotTable table_ = {};
};

TEST_F(ncls_board_view, BuildMakesTheResourceTasksAndTheDrawingSubtree) {
    const int32_t pictures[6] = {1, 2, 2, 0, 5, 6};   // records 1 and 2 share one
    for (int r = 0; r < 6; r++) records_[1][r].ident = pictures[r];
    // The controller gets its parent by hand and is not among the parent's children. Its message
    // therefore lands in parent_, while its own destruction stays with this test.
    NclsTask controller;
    ncls_task_base_ctor(&controller, "controller", false, false);
    controller.parent = &parent_;
    NclsTask target;
    ncls_task_base_ctor(&target, "target", false, false);
    // A child already under the target makes the insertion point visible: the view has to land in
    // front of it, not at the end.
    NclsTask1106 first;
    ncls_task1106_ctor(&first, 5);
    ncls_spawn_task1106(&target, &first);
    ncls_task1106_dtor(&first);
    ncls_open_board_view(&controller, &target, &table_, &map_);
    EXPECT_EQ(ncls_list_count(&parent_.messages), 1u) << "the controller reports 101 to its parent";
    ASSERT_EQ(types(&target), (Ids{kNclsType1700, kNclsType1106})) << "the view comes first";
    auto* view = (NclsTask1700*)ncls_task_child_at(&target, 0);
    EXPECT_EQ(view->table, &table_);
    EXPECT_EQ(view->map, &map_);
    view->ops->start(view);

    ASSERT_EQ(types(view), (Ids{1108, 1108, 1108, 1108, 1108, 1108, 1108, 1108, 1108, 1108, kNclsTypeTask}));
    // Two board sheets, then one picture per record 0 to 5 in record order, then the marker and
    // the fade image. The shared picture 2 is requested twice, so duplicates are not merged and
    // the count stays at ten whatever the records hold.
    const NclsKeyRecord* want[10] = {D.board_sheet,       D.board_second,      D.piece_pictures[1],
                                     D.piece_pictures[2], D.piece_pictures[2], D.piece_pictures[0],
                                     D.piece_pictures[5], D.piece_pictures[6], D.marker,
                                     D.fade_image};
    for (int i = 0; i < 10; i++) {
        auto* r = (NclsTask1108*)ncls_task_child_at(view, i);
        EXPECT_EQ(r->descriptor, want[i]) << i;
        EXPECT_FALSE(r->no_wait);
    }
    NclsTask* board = ncls_task_child_at(view, 10);
    ASSERT_EQ(types(board), (Ids{kNclsType1101, kNclsType1701, kNclsType1702, kNclsType1703, kNclsTypeBasic}));
    auto* fade = (NclsTask1101*)ncls_task_child_at(board, 0);
    EXPECT_EQ(fade->duration, 30);
    EXPECT_EQ(fade->depth, (int32_t)D.fade_layer);
    EXPECT_FALSE(fade->fade_in);
    EXPECT_EQ(fade->strength, 1.0f);
    EXPECT_EQ(fade->hold, 0);
    // The OR is zero only if all three channels are zero, so one check covers the whole colour.
    EXPECT_EQ(fade->colour[0] | fade->colour[1] | fade->colour[2], 0);
    EXPECT_EQ(((NclsTask1703*)ncls_task_child_at(board, 3))->duration, 15);
    NclsTask* marker = ncls_task_child_at(board, 4);
    ASSERT_EQ(types(marker), (Ids{kNclsType1106, kNclsType1704}));
    EXPECT_EQ(((NclsTask1106*)ncls_task_child_at(marker, 0))->frames, 60);
    auto* m = (NclsTask1704*)ncls_task_child_at(marker, 1);
    EXPECT_EQ(m->duration, 60);
    EXPECT_EQ(m->table, &table_);
    EXPECT_EQ(m->map, &map_);
    EXPECT_EQ(ncls_task_child_at(board, 1)->parent, board);
    EXPECT_EQ(m->parent, marker);

    // The target has no parent, so TearDown would not reach it or the subtree below it.
    ncls_task_terminate(&target);
    ncls_task_dtor(&target);
    ncls_task_dtor(&controller);
}

TEST_F(ncls_board_view, CopiesKeepTheirFields) {
    NclsTask1106 w;
    ncls_task1106_ctor(&w, 800);
    NclsTask1702 p;
    ncls_task1702_ctor(&p);
    // 77 here and 9 below are set after construction, so the copies can only show them if spawning
    // carries the current fields over instead of constructing afresh.
    p.counter = 77;
    NclsTask1703 s;
    ncls_task1703_ctor(&s, &table_, &map_);
    s.counter = 9;
    auto* wc = (NclsTask1106*)ncls_spawn_task1106(&parent_, &w);
    auto* pc = (NclsTask1702*)ncls_spawn_task1702(&parent_, &p);
    auto* sc = (NclsTask1703*)ncls_spawn_task1703(&parent_, &s);
    EXPECT_EQ(wc->frames, 800);
    EXPECT_EQ(pc->counter, 77);
    EXPECT_EQ(sc->table, &table_);
    EXPECT_EQ(sc->map, &map_);
    EXPECT_EQ(sc->counter, 9);
    EXPECT_EQ(sc->type_id, kNclsType1703);
    ncls_task1106_dtor(&w);
    ncls_task1702_dtor(&p);
    ncls_task1703_dtor(&s);
}

TEST_F(ncls_board_view, WaitTaskStaysForItsCountPlusOneSteps) {
    NclsTask1106 w;
    ncls_task1106_ctor(&w, 3);
    ncls_spawn_task1106(&parent_, &w);
    ncls_task1106_dtor(&w);
    // A count of 3 keeps the task through three steps and it leaves in the fourth. The cap of 10
    // turns a task that never leaves into a failed comparison instead of an endless loop.
    int steps = 0;
    while (!ncls_task_has_no_children(&parent_) && steps < 10) ncls_task_step(&parent_), steps++;
    EXPECT_EQ(steps, 4);
}

// Builds the expected log in draw order, since logs are compared element by element. Each switch
// swaps two draws for two others, so the total is 24 in every state: 1 background, 2 for the
// exits, 2 for each bridge and 5 + 5 + 4 + 3 around the edge.
Log frame_draws(bool exits_open, bool first_bridge, bool second_bridge) {
    auto d = [](int x, int y, int w, int h, int sx, int sy, int sw, int sh) {
        return fmt("sprite %d %d 7000 %dx%d a 255 u 1 last 1 src %d %d %d %d", x, y, w, h, sx, sy, sw, sh);
    };
    Log l = {d(0, 0, 480, 272, 0, 0, 480, 272)};
    // Both exits share one source rectangle. The open one is 22 wide and stretched to 30; the
    // closed one is drawn at its own size.
    if (exits_open)
        l.push_back(d(205, 259, 30, 10, 482, 213, 22, 10)), l.push_back(d(241, 259, 30, 10, 482, 213, 22, 10));
    else
        l.push_back(d(205, 259, 30, 9, 481, 123, 30, 9)), l.push_back(d(241, 259, 30, 9, 481, 123, 30, 9));
    if (first_bridge)
        l.push_back(d(245, 89, 22, 12, 488, 137, 22, 12)), l.push_back(d(362, 134, 19, 18, 492, 188, 19, 18));
    else
        l.push_back(d(245, 76, 22, 13, 486, 103, 22, 13)), l.push_back(d(378, 124, 3, 17, 483, 137, 3, 17));
    // Closed, this bridge uses the same two source rectangles as the first one and differs only in
    // where they are placed.
    if (second_bridge)
        l.push_back(d(209, 185, 22, 12, 482, 213, 22, 12)), l.push_back(d(95, 134, 19, 18, 482, 227, 19, 18));
    else
        l.push_back(d(209, 183, 22, 13, 486, 103, 22, 13)), l.push_back(d(95, 124, 3, 17, 483, 137, 3, 17));
    // The edge pieces do not depend on any switch. Their spacing is uneven, so the positions are
    // listed, in draw order: top row left to right, bottom row right to left, then the right and
    // left columns from the bottom up.
    for (int x : {64, 136, 208, 296, 316}) l.push_back(d(x, 39, 9, 14, 493, 159, 9, 14));
    for (int x : {368, 331, 295, 136, 115}) l.push_back(d(x, 234, 9, 12, 482, 157, 9, 12));
    for (int y : {203, 131, 95, 58}) l.push_back(d(419, y, 11, 11, 482, 175, 11, 11));
    for (int y : {203, 131, 94}) l.push_back(d(46, y, 11, 11, 499, 175, 11, 11));
    return l;
}

TEST_F(ncls_board_view, FrameFollowsTheExitsAndTheBridges) {
    NclsTask1701 f;
    ncls_task1701_ctor(&f, &table_, &map_);
    // Clears the log first, so each call returns the draws of one frame alone.
    auto draw = [&] {
        g_log.clear();
        ncls_task1701_draw(&f);
        return g_log;
    };
    EXPECT_EQ(draw(), frame_draws(false, false, false));
    EXPECT_EQ(draw().size(), 24u);
    ncls_cursor_map_enable_state(&map_, 11);
    EXPECT_EQ(draw(), frame_draws(false, true, false)) << "junction 11 alone opens the first bridge";
    // Masking takes back junction 11, so the next frame expects the first bridge closed again;
    // junction 24 and the exits are then opened after it.
    ncls_cursor_map_mask_all(&map_);
    ncls_cursor_map_enable_state(&map_, 24);
    ncls_cursor_map_unmask_pair(&map_);
    EXPECT_EQ(draw(), frame_draws(true, false, true));
    ncls_task1701_dtor(&f);
}

TEST_F(ncls_board_view, PulsingMarkerBobsAndFades) {
    NclsTask1702 p;
    ncls_task1702_ctor(&p);
    struct Case {
        int32_t counter;
        // The values follow a cycle of 180 counts. Going down, k = 89 gives y 210 + trunc(12 * 89
        // / 90) = 221 and alpha 255 - trunc(252.17) = 3. Coming back, 179 is again 89 counts into
        // its half: y 222 - 11 = 211, alpha 252. For 65535 the remainder by 180 is 15, hence y 212
        // and alpha 255 - 42 = 213.
        int y, alpha;
    } const cases[] = {{0, 210, 255}, {89, 221, 3}, {90, 222, 0}, {179, 211, 252}, {65535, 212, 213}};
    for (const Case& c : cases) {
        p.counter = c.counter;
        g_log.clear();
        ncls_task1702_draw(&p);
        EXPECT_EQ(g_log, Log{fmt("sprite 146 %d 7000 40x40 a %d u 0 last 1 src 473 282 40 40", c.y, c.alpha)})
            << c.counter;
        // The counter wraps at 65536, which is not a multiple of 180, so the pulse jumps from
        // phase 15 to phase 0 there.
        EXPECT_EQ(p.counter, (c.counter + 1) % 65536);
    }
    ncls_task1702_reset(&p);
    EXPECT_EQ(p.counter, 0);
    ncls_task1702_dtor(&p);
}

TEST_F(ncls_board_view, MissingSheetDrawsNothingAndTheMarkerStillCounts) {
    NclsTask1702 p;
    ncls_task1702_ctor(&p);
    NclsTask1701 f;
    ncls_task1701_ctor(&f, &table_, &map_);
    {
        // Takes the place of the fixture's registry within this block, so the sheet lookup finds
        // nothing.
        RegistryDouble empty{};   // no pictures at all
        g_log.clear();
        ncls_task1702_draw(&p);
        ncls_task1701_draw(&f);
        EXPECT_TRUE(g_log.empty());
        // Counting does not depend on drawing: the pulse keeps its time while the sheet is absent.
        EXPECT_EQ(p.counter, 1);
    }
    ncls_task1702_dtor(&p);
    ncls_task1701_dtor(&f);
}

// Pieces on T5 (255, 69) drawn at (245, 36); on T10 (399, 104) at (389, 71).
TEST_F(ncls_board_view, PiecesTakeTurnsOnSharedCells) {
    // A piece is 20x40 and placed 10 left of and 33 above its cell's point: (255, 69) gives (245,
    // 36).
    const auto piece = [](int x, int y, int z, int a = 255) {
        return fmt("sprite %d %d %d 20x40 a %d u 0 last 1 src 0 0 64 128", x, y, z, a);
    };
    NclsTask1703 t;
    ncls_task1703_ctor(&t, &table_, &map_);
    // Sets the counter afresh for each call, so the turn is chosen by the argument and not by
    // earlier draws. The factor f scales alpha: 0.5 gives trunc(127.5) = 127.
    auto draw = [&](int32_t counter, float f = 1.0f) {
        t.counter = counter;
        g_log.clear();
        ncls_task1703_draw_pieces(&t, f);
        EXPECT_EQ(t.counter, (counter + 1) % 65536);
        return g_log;
    };
    place(0, 1, 5, 1);
    place(1, 2, 5, 2);
    // Both at the same spot, one below the other. The log does not name the picture, so record 1
    // gets a picture the registry does not hold: only record 0's draws show, at its depth.
    records_[1][1].ident = 4;
    EXPECT_EQ(draw(0), (Log{piece(245, 36, 6900)})) << "turn 0: record 0 first";
    // A turn lasts 60 counts, and the turn number modulo the number of records sharing the cell
    // picks who goes first. The first is drawn at 6900 and the next at 6899; 130 is turn 2, which
    // with two records comes back to record 0.
    EXPECT_EQ(draw(60), (Log{piece(245, 36, 6899)})) << "turn 1: record 1 first, record 0 second";
    EXPECT_EQ(draw(130), (Log{piece(245, 36, 6900)})) << "turn 2: record 0 first again";
    records_[1][1].ident = 2;
    // Other states and hidden records neither draw nor join; other cells form their own group.
    place(2, 0, 5, 1);
    place(3, 3, 5, 1);
    // State and cell would both qualify, so only the cleared flag keeps this record out.
    place(4, 1, 5, 1, false);
    // Alone on its cell, it starts a group of its own and gets depth 6900 again.
    place(5, 1, 10, 2);
    // Record 6 meets every condition a piece has, yet no fourth draw is expected: the pieces come
    // from records 0 to 5 only.
    place(6, 1, 5, 1);
    EXPECT_EQ(draw(0, 0.5f), (Log{piece(245, 36, 6900, 127), piece(245, 36, 6899, 127), piece(389, 71, 6900, 127)}));
    EXPECT_EQ(draw(65535).size(), 3u);
    EXPECT_EQ(t.counter, 0);
    ncls_task1703_dtor(&t);
}

TEST_F(ncls_board_view, SeventhRecordMarkerWhileShown) {
    NclsTask1704 t;
    ncls_task1704_ctor(&t, &table_, &map_);
    // State 0 would keep a piece from being drawn, but the marker appears all the same. It sits 30
    // above its cell's point, not 33 as a piece does: (442, 69) gives (432, 39).
    place(6, 0, 0x104, 0);   // S4 (442, 69), state not read
    g_log.clear();
    ncls_task1704_draw_marker(&t, 1.0f);
    EXPECT_EQ(g_log, Log{"sprite 432 39 6900 20x40 a 255 u 0 last 1 src 0 0 64 128"});
    // Only the flag changes while the cell stays valid, so the empty log is down to the flag
    // alone.
    records_[1][6].flag = 0;
    g_log.clear();
    ncls_task1704_draw_marker(&t, 1.0f);
    EXPECT_TRUE(g_log.empty());
    ncls_task1704_dtor(&t);
}

}  // namespace
