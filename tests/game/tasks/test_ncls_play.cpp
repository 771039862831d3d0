// Whole matches of the board game under a root: turns driven by the time-outs (and a few pad
// presses), a fixed random source, the controller's messages logged as (frame, id, sender type);
// and the rules' routines (hits, value effects, landings) on a prepared table.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <random>
#include <memory>
#include <string>
#include <vector>

#include "game/tasks/ncls_match.h"
#include "tests/game/app/app_env.h"
#include "tests/game/tasks/ncls_io_log.h"
#include "tests/game/tasks/ncls_regions.h"

using namespace ncls_test;

namespace {

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

// The random source: scripted answers first, then 0.
std::deque<int32_t> g_rolls;
std::mt19937* g_gen;
int32_t next_roll() {
    if (g_rolls.empty()) return g_gen ? (int32_t)((*g_gen)() >> 1) : 0;
    const int32_t r = g_rolls.front();
    g_rolls.pop_front();
    return r;
}
// An answer that throws face f (1 to 6): trunc(r * 6 / 2^31) is f - 1.
int32_t face(int32_t f) { return (f - 1) * 357913942 + 4096; }

struct Entry {
    int32_t frame, id, sender;
    bool operator==(const Entry&) const = default;
};
std::vector<int32_t> types_of(const NclsTask* t) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < (int32_t)ncls_task_child_count(t); i++) out.push_back(ncls_task_child_at(t, i)->type_id);
    return out;
}
std::string show(const std::vector<Entry>& log) {
    std::string s;
    for (const Entry& e : log) s += fmt("%d %d %d\n", e.frame, e.id, e.sender);
    return s;
}

std::vector<Entry> g_log_c;
int32_t g_frame;
NclsTaskOps g_controller_ops;
bool (*g_controller_handle)(NclsTask*, NclsMessage*);
// The type of every task that started, by address: a message's sender may be gone when it is read.
std::map<const void*, int32_t> g_types;
int32_t type_of(const NclsTask* t) {
    if (!t) return 0;
    auto it = g_types.find(t);
    return it == g_types.end() ? -1 : it->second;
}

bool record_controller(NclsTask* t, NclsMessage* m) {
    g_log_c.push_back({g_frame, m->id, type_of(m->sender)});
    return g_controller_handle(t, m);
}

NclsIo g_io = kLogIo;

struct match_play : ::testing::Test {
    match_play() {
        g_io.rand = next_roll;
        g_io.chan_idle = [] { return true; };
        ncls_trace_set([](const NclsNode* n, bool started) {
            if (started) g_types[n] = n->type_id;
        });
        ncls_io_set(&g_io);
        g_rolls.clear();
        g_log_c.clear();
        g_log.clear();
        g_buttons.clear();
        g_held.clear();
        g_frame = 0;
        saved_ = ncls_object_heap;
        ncls_object_heap = &objects_.heap;
        root_ = (NclsTask1001*)ncls_heap_alloc(ncls_object_heap, sizeof(NclsTask1001), 8);
        ncls_task1001_ctor(root_);
        ncls_task_add_child(root_, root_->holder);
        root_handle_ = root_->ops->handle_message;
        root_ops_ = *root_->ops;
        root_ops_.handle_message = [](NclsTask* t, NclsMessage* m) {
            // The root acts on 2022 only; anything else that climbs this far is recorded.
            if (m->id == kNclsMsgMatch) return ncls_task1001_handle_message(t, m);
            g_log_c.push_back({g_frame, m->id, -type_of(m->sender)});
            return true;
        };
        root_->ops = &root_ops_;
        tasks_before_ = block_count(ncls_task_heap);
        objects_before_ = block_count(objects_.heap);
    }
    ~match_play() override {
        ncls_task_terminate(root_);
        ncls_task1001_dtor(root_);
        ncls_heap_free(ncls_object_heap, root_);
        ncls_object_heap = saved_;
        ncls_io_set(nullptr);
        ncls_skip_1500_once = 0;
        ncls_trace_set(nullptr);
        g_types.clear();
    }
    void frame() {
        g_frame++;
        root_->ops->step(root_);
        if (!controller_) {
            controller_ = (NclsController*)ncls_task_find_child(root_->holder, kNclsTypeTask, 0);
            if (controller_) {
                g_controller_ops = *controller_->ops;
                g_controller_handle = g_controller_ops.handle_message;
                g_controller_ops.handle_message = record_controller;
                controller_->ops = &g_controller_ops;
            }
        }
    }
    bool running() const { return ncls_task_child_count(root_->holder) != 0; }
    void start(std::vector<NclsSeatEntry> seats) {
        NclsMessage2022 m;
        ncls_msg2022_ctor(&m, nullptr);
        entries_ = seats;
        for (NclsSeatEntry& e : entries_) ncls_list_push_back_c(&m.seats, &e);
        auto* copy = (NclsMessage2022*)ncls_alloc(nullptr, sizeof m);
        ncls_msg2022_copy_ctor(copy, &m);
        ncls_post_message(nullptr, root_, copy);
        ncls_msg2022_dtor(&m);
    }
    // Runs frames until the predicate holds or the match ends; false at the frame limit.
    template <typename F>
    bool run_until(F&& done, int32_t limit) {
        for (int32_t i = 0; i < limit; i++) {
            frame();
            if (done()) return true;
        }
        return false;
    }
    // The frames of the controller's log with the given id.
    std::vector<int32_t> frames_of(int32_t id) const {
        std::vector<int32_t> out;
        for (const Entry& e : g_log_c)
            if (e.id == id) out.push_back(e.frame);
        return out;
    }
    // The ids waiting in the controller's own queue, taken out of it.
    std::vector<int32_t> take_queue() {
        std::vector<int32_t> ids;
        NclsList* q = &controller_->messages;
        while (!ncls_list_empty(q)) {
            auto* m = (NclsMessage*)ncls_list_element_at(q, 0);
            ids.push_back(m->id);
            if (m->id == 1942 || m->id == 1943 || m->id == 1945 || m->id == 1950 || m->id == 1956)
                ids.push_back(((NclsIntMessage<0, 2>*)m)->v[1]);
            ncls_list_remove_at(q, 0);
            m->ops->destroy(m);
            ncls_free(controller_, m);
        }
        return ids;
    }
    // A started match of two seats, its opening built.
    void opened() {
        g_rolls = {0, 1 << 30, 6};
        start({{0, 1}, {1, 2}});
        frame();
        frame();
        ASSERT_NE(controller_, nullptr);
        ASSERT_NE(ncls_slot_table, nullptr);
        g_log_c.clear();
    }
    NclsSlotRecord& work(int32_t seat) { return *ncls_slot_table->banks[0][seat]; }
    void values(int32_t seat, std::vector<int32_t> v) {
        for (int32_t p = 0; p < 6; p++) work(seat).values[p] = p < (int32_t)v.size() ? v[p] : 0;
    }
    std::vector<int32_t> values(int32_t seat) { return {work(seat).values, work(seat).values + 6}; }
    std::vector<int32_t> stock() { return {ncls_value_stock, ncls_value_stock + 8}; }
    TaskHeapRegion task_heap_;
    Region objects_{65536};
    NclsHeap* saved_;
    NclsTask1001* root_;
    NclsTaskOps root_ops_;
    bool (*root_handle_)(NclsTask*, NclsMessage*);
    NclsController* controller_ = nullptr;
    std::vector<NclsSeatEntry> entries_;
    uint32_t tasks_before_, objects_before_;
};


// Both seats throw 1 on the time-out, then the token walks one cell: the controller's messages of
// the opening and the first cycle. Frames, worked from the tasks' timing:
// - 1: the root builds the controller from 2022; 2: it starts, 1968 seats the players and posts
//   1932, whose opening sequence goes under the 1908 task (both in the same drain).
// - 3 to 8: the six resource tasks, one per frame (no registry); 9: the roll 1500; 10: 1902 puts
//   the board view first and ends; 11 to 191: the 180-frame wait (181 steps); 192: 1904 reports
//   1929 and 1933 through 1903 and 1908.
// - 193: the agent fills its queue (seat 0 current, seat 1, the cycle end) and goes to phase 1;
//   194: 1963 for seat 0. The turn action waits behind the opening: the 240-frame wait (193 to
//   433), two text boxes of 149 frames each (434 to 582, 583 to 731); 732: the turn action starts
//   (1935, 1938) with the timer at 1800.
// - 2532 = 732 + 1800: the time-out throws the die (1936); the choice panel's 60-frame fade ends
//   61 frames later (2593), the turn action's removal reports 1954, the 1908 task spawns one step
//   and sends 1940 {0, 1}; 2594: the step moves on the time-out (1960 through 1908, which first
//   sends 1939 and 1940 {0, 0}); the landing posts 1948; 2595 to 2609: the hop's 15 frames;
//   2610: the closing task reports 1949.
// - 2611: the agent drops the entry (seat 1 current); 2612: phase 0 to 1; 2613: 1963; 2614: the
//   turn action; 4414, 4475, 4476, 4492 as for seat 0.
// - 4493: next entry; 4494: the cycle die (1); 4495: 1964 walks the token one cell, 1965 and
//   1948 follow; 4496: the sound wait, 4497: the sound; 4498 to 4558: the token's 61 frames, its
//   removal sends 1962 (no case: it climbs to the root); 4559: 1949.
// - 4560: next entry, the queue empty; 4561: refilled; 4562: 1963 for seat 0 again.
TEST_F(match_play, OpeningAndFirstCycleOnTimeOuts) {
    g_rolls = {0, 1 << 30, 6};
    start({{0, 1}, {1, 2}});
    ASSERT_TRUE(run_until([] { return g_frame == 4562; }, 5000));
    const int32_t C = 2, A = 2;   // the controller's own posts, the agent's
    const std::vector<Entry> expected = {
        {2, 1968, C},      {2, 1932, C},      {192, 1929, 1904}, {192, 1933, 1904}, {194, 1963, A},
        {732, 1935, 1909}, {732, 1938, 1909}, {2532, 1936, 1909}, {2593, 1940, 1908}, {2594, 1939, 1908},
        {2594, 1940, 1908}, {2594, 1960, 1916}, {2594, 1948, C},   {2610, 1949, 1918}, {2613, 1963, A},
        {2614, 1935, 1909}, {2614, 1938, 1909}, {4414, 1936, 1909}, {4475, 1940, 1908}, {4476, 1939, 1908},
        {4476, 1940, 1908}, {4476, 1960, 1916}, {4476, 1948, C},   {4492, 1949, 1918}, {4495, 1964, A},
        {4495, 1965, C},   {4495, 1948, C},   {4558, 1962, 1919}, {4558, 1962, -1919}, {4559, 1949, 1918},
        {4562, 1963, A},
    };
    EXPECT_EQ(show(g_log_c), show(expected));
    // Seat 0 left side cell 0 downwards to track cell 0, seat 1 side cell 5 rightwards to track
    // cell 25 (the backward route); the token from track cell 17 to 16. Counters are untouched.
    EXPECT_EQ(work(0).cell, 0u);
    EXPECT_EQ(work(1).cell, 25u);
    EXPECT_EQ(work(6).cell, 16u);
    EXPECT_EQ(ncls_slot_table->banks[1][6]->cell, 16u) << "the token's view cell after its move";
    EXPECT_EQ((std::vector<int32_t>{work(0).counter, work(1).counter}), (std::vector<int32_t>{3, 3}));
}

// A whole match on a fixed generator, every choice left to the time-outs: it ends with the result
// sequence, 1934 ends the controller, and every block of both heaps is back.
TEST_F(match_play, WholeMatchEndsAndGivesEverythingBack) {
    std::mt19937 gen(4);
    g_gen = &gen;
    g_rolls = {0, 1 << 30, 6};
    start({{0, 1}, {1, 2}});
    const bool ended = run_until([&] { return g_frame > 3 && !running(); }, 400000);
    g_gen = nullptr;
    ASSERT_TRUE(ended);
    // The last turn: 1951 from the agent, the relayed 1959, and the final relay's 1934, which
    // ends the controller and climbs on to the root.
    const std::vector<int32_t> f1951 = frames_of(1951), f1959 = frames_of(1959), f1934 = frames_of(1934);
    ASSERT_EQ(f1951.size(), 1u);
    ASSERT_EQ(f1959.size(), 1u);
    ASSERT_EQ(f1934.size(), 2u);
    EXPECT_LE(f1951[0], f1959[0]);
    EXPECT_LT(f1959[0], f1934[0]);
    EXPECT_EQ(g_log_c.back().id, 1934);
    EXPECT_EQ(g_log_c.back().sender, -2) << "the relayed 1934, built by the controller, reached the root";
    EXPECT_EQ(ncls_slot_table, nullptr);
    EXPECT_EQ(block_count(ncls_task_heap), tasks_before_);
    EXPECT_EQ(block_count(objects_.heap), objects_before_);
}

// A hit on a cell, table by table.
TEST_F(match_play, SeatHitOutcomes) {
    opened();
    struct Seat {
        int32_t state, cell, counter;
        std::vector<int32_t> values;
    };
    struct Case {
        const char* what;
        std::vector<Seat> before, after;
        bool hit;
        std::vector<int32_t> posted;   // ids, with the second field of 1942, 1943 and 1956
        std::vector<int32_t> stock_delta;
    } cases[] = {
        {"an empty cell", {{1, 3, 3, {}}, {1, 4, 3, {}}}, {{1, 3, 3, {}}, {1, 4, 3, {}}}, false, {}, {}},
        {"the last counter", {{1, 9, 1, {4, 7}}, {1, 4, 3, {}}}, {{3, 9, 0, {}}, {1, 4, 3, {}}}, true,
         {1943, 1, 1956, 0}, {0, 0, 0, 0, 1, 0, 0, 1}},
        {"value 2 answers", {{1, 9, 2, {5, 2}}, {1, 4, 3, {}}}, {{2, 9, 2, {5, 2}}, {1, 4, 3, {}}}, true, {1942, 2},
         {}},
        {"out of play", {{0, 9, 1, {}}, {3, 9, 1, {}}}, {{0, 9, 1, {}}, {3, 9, 1, {}}}, false, {}, {}},
        {"two seats", {{1, 9, 3, {}}, {2, 9, 2, {}}}, {{2, 9, 2, {}}, {2, 9, 1, {}}}, true, {1943, 1, 1943, 1}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        for (int32_t s = 0; s < 2; s++) {
            work(s).state = k.before[s].state, work(s).cell = (uint32_t)k.before[s].cell;
            work(s).counter = k.before[s].counter;
            values(s, k.before[s].values);
        }
        const std::vector<int32_t> stock_before = stock();
        EXPECT_EQ(ncls_seat_hit(controller_, 9, 1), k.hit);
        for (int32_t s = 0; s < 2; s++) {
            EXPECT_EQ(work(s).state, k.after[s].state) << s;
            EXPECT_EQ(work(s).counter, k.after[s].counter) << s;
            std::vector<int32_t> v = k.after[s].values;
            v.resize(6);
            EXPECT_EQ(values(s), v) << s;
        }
        EXPECT_EQ(take_queue(), k.posted);
        std::vector<int32_t> delta(8);
        for (int32_t i = 0; i < 8; i++) delta[i] = stock()[i] - stock_before[i];
        std::vector<int32_t> want = k.stock_delta;
        want.resize(8);
        EXPECT_EQ(delta, want);
    }
}

// A landing on each kind of cell, on the token, and by a seat that is not the current one.
TEST_F(match_play, LandingKinds) {
    opened();
    struct Case {
        const char* what;
        int32_t seat, to, counter, state_other;
        std::vector<int32_t> values_before;
        std::vector<int32_t> rolls;
        int32_t state, counter_after;
        std::vector<int32_t> values_after;
        std::vector<int32_t> posted;
        std::vector<int32_t> play_types;   // spawned into the 1908 task
        int32_t stock_change;              // values drawn (-) and given back (+)
    } cases[] = {
        // Stock {0, 6, 3, 5, 4, 2, 6, 1}: a draw of 0 takes value 1; just under 2^31 the last, 7.
        {"kind 1 gives a value", 0, 0x100, 3, 1, {}, {0}, 1, 3, {1}, {1945, 1, 1948}, {}, -1},
        {"kind 1 draws 7", 0, 0x100, 3, 1, {}, {2147483000}, 1, 3, {}, {1942, 7, 1948}, {}, -1},
        {"kind 2 adds a counter", 0, 0x10a, 2, 1, {}, {}, 1, 3, {}, {1947, 1948}, {}, 0},
        {"kind 2 at three counters", 0, 0x10a, 3, 1, {}, {}, 1, 3, {}, {1948}, {}, 0},
        {"kind 3, nobody out", 0, 0x10b, 3, 1, {4, 6}, {}, 4, 3, {}, {1950, 1, 1948}, {}, 2},
        {"kind 3, one out, two in play", 0, 0x10f, 3, 4, {}, {}, 4, 3, {}, {1950, 8, 1948}, {}, 0},
        {"the token, last counter", 0, 16, 1, 1, {4, 5}, {}, 3, 0, {}, {1943, 0, 1956, 0, 1948}, {}, 2},
        {"the token, value 2", 0, 16, 1, 1, {2}, {}, 2, 1, {2}, {1942, 2, 1948}, {}, 0},
        {"another seat hops", 1, 3, 3, 1, {}, {}, 1, 3, {}, {1948}, {1917}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ncls_store_eight_ints(ncls_value_stock, 0, 6, 3, 5, 4, 2, 6, 1);
        ncls_task_remove_all_children(controller_->task1908);
        work(6).cell = 16;
        work(k.seat).state = 1, work(k.seat).counter = k.counter;
        values(k.seat, k.values_before);
        const int32_t other = 1 - k.seat;
        work(other).state = k.state_other;
        // Seat 2 in play so that the third kind-3 case has two seats in play beside the one out.
        work(2).state = k.state_other == 4 ? 1 : 0;
        g_rolls.assign(k.rolls.begin(), k.rolls.end());
        const std::vector<int32_t> stock_before = stock();
        NclsMessage1939 m;
        ncls_msg_ctor_n(&m, controller_, k.seat, 0, k.to);
        EXPECT_TRUE(ncls_controller_play_case(controller_, &m));
        EXPECT_EQ((int32_t)work(k.seat).cell, k.to);
        EXPECT_EQ(work(k.seat).state, k.state);
        EXPECT_EQ(work(k.seat).counter, k.counter_after);
        std::vector<int32_t> v = k.values_after;
        v.resize(6);
        EXPECT_EQ(values(k.seat), v);
        EXPECT_EQ(take_queue(), k.posted);
        std::vector<int32_t> types;
        for (int32_t i = 0; i < (int32_t)ncls_task_child_count(controller_->task1908); i++)
            types.push_back(ncls_task_child_at(controller_->task1908, i)->type_id);
        EXPECT_EQ(types, k.play_types);
        int32_t back = 0;
        for (int32_t i = 0; i < 8; i++) back += stock()[i] - stock_before[i];
        EXPECT_EQ(back, k.stock_change);
        work(2).state = 0;
    }
}

// The effects of played values: the announcement, the apply flag, the step back both ways, and
// the redistribution keeping every seat's count and every value's total.
TEST_F(match_play, ValueEffects) {
    opened();
    auto play_types = [&] {
        std::vector<int32_t> types;
        for (int32_t i = 0; i < (int32_t)ncls_task_child_count(controller_->task1908); i++)
            types.push_back(ncls_task_child_at(controller_->task1908, i)->type_id);
        return types;
    };
    // Value 1 takes up to four 1s and gives four back; the group, then the cursor effect (1600).
    ncls_store_eight_ints(ncls_value_stock, 0, 0, 0, 0, 0, 0, 0, 0);
    values(0, {1, 3, 1});
    ncls_task_remove_all_children(controller_->task1908);
    ncls_value_effect(controller_, 0, 1);
    EXPECT_EQ(values(0), (std::vector<int32_t>{3, 0, 0, 0, 0, 0}));
    EXPECT_EQ(stock()[1], 4);
    ASSERT_EQ(play_types(), (std::vector<int32_t>{3, 1600}));
    NclsTask* group = ncls_task_child_at(controller_->task1908, 0);
    ASSERT_EQ(types_of(group), (std::vector<int32_t>{1109, 2, 1102}));
    EXPECT_EQ(((const NclsTask1109*)ncls_task_child_at(group, 0))->value, 629);
    EXPECT_EQ(types_of(ncls_task_child_at(group, 1)), (std::vector<int32_t>{1110, 1927}));
    const auto* box = (const NclsTask1102*)ncls_task_child_at(group, 2);
    EXPECT_EQ(box->hold, 60);

    // The step back: six cells against the direction of play from track cell 17.
    for (bool forward : {true, false}) {
        ncls_cursor_map_set_forward(ncls_g_cursor_map, forward);
        work(6).cell = 17;
        ncls_value_effect(controller_, 0, 3);
        EXPECT_EQ(work(6).cell, forward ? 11u : 23u) << forward;
    }

    // With the apply flag clear nothing but the redistribution and the direction changes.
    controller_->marker = 0;
    for (int32_t value = 1; value <= 7; value++) {
        SCOPED_TRACE(value);
        values(0, {1, 1, 1, 1, 2, 7});
        values(1, {3});
        work(6).cell = 17;
        ncls_store_eight_ints(ncls_value_stock, 0, 1, 1, 1, 1, 1, 1, 1);
        ncls_cursor_map_set_forward(ncls_g_cursor_map, true);
        g_rolls.clear();
        ncls_value_effect(controller_, 0, value);
        EXPECT_EQ(stock(), (std::vector<int32_t>{0, 1, 1, 1, 1, 1, 1, 1}));
        EXPECT_EQ(work(6).cell, 17u);
        EXPECT_EQ(ncls_cursor_map_get_forward(ncls_g_cursor_map), value != 6);
        if (value != 5) {
            EXPECT_EQ(values(0), (std::vector<int32_t>{1, 1, 1, 1, 2, 7}));
            EXPECT_EQ(values(1), (std::vector<int32_t>{3, 0, 0, 0, 0, 0}));
        }
    }
    controller_->marker = 1;

    // Redistribution: seat 0 {3, 3}, seat 1 {5}, seat 2 none. The pool is {3: 2, 5: 1}; a roll of
    // 0x60000000 draws trunc(0.75 * 3) = 2, past the two 3s: a 5 for seat 0; then only 3s are left.
    values(0, {3, 3});
    values(1, {5});
    values(2, {});
    g_rolls = {0x60000000, 0, 0};
    ncls_value_effect(controller_, 0, 5);
    EXPECT_EQ(values(0), (std::vector<int32_t>{5, 3, 0, 0, 0, 0}));
    EXPECT_EQ(values(1), (std::vector<int32_t>{3, 0, 0, 0, 0, 0}));
    EXPECT_EQ(values(2), (std::vector<int32_t>{0, 0, 0, 0, 0, 0}));
}

}  // namespace
