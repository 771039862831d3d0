// Whole matches of the board game under a root: turns driven by the time-outs (and a few pad
// presses), a fixed random source, the controller's messages logged as (frame, id, sender type);
// and the rules' routines (hits, value effects, landings) on a prepared table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "game/tasks/ncls_classes.h"
#include "game/tasks/ncls_match.h"
#include "tests/game/app/app_env.h"
#include "tests/game/tasks/ncls_io_log.h"
#include "tests/game/tasks/ncls_regions.h"
#include "tests/game/tasks/ncls_registry_double.h"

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
// The roll screens' starts and stops: (frame, type, started).
std::vector<std::tuple<int32_t, int32_t, bool>> g_rolls_run;
int32_t type_of(const NclsTask* t) {
    if (!t) return 0;
    auto it = g_types.find(t);
    return it == g_types.end() ? -1 : it->second;
}

// The same messages and the roll screens' starts and stops as text lines, in the order they came.
std::vector<std::string> g_events;
// The landings: the kind of every cell a seat landed on, 0 for the token's cell.
std::vector<int32_t> g_landings;

bool record_controller(NclsTask* t, NclsMessage* m) {
    g_log_c.push_back({g_frame, m->id, type_of(m->sender)});
    g_events.push_back(fmt("%d %d %d", g_frame, m->id, type_of(m->sender)));
    if (m->id == 1939 && ncls_slot_table) {
        const int32_t to = ((const NclsIntMessage<0, 3>*)m)->v[2];
        const NclsCursorCell* cell = ncls_cursor_map_cell(ncls_g_cursor_map, to);
        g_landings.push_back(to == (int32_t)ncls_slot_table_get_cell(ncls_slot_table, 6, false) ? 0
                             : cell                                                            ? cell->ops->kind(cell)
                                                                                               : -1);
    }
    return g_controller_handle(t, m);
}

NclsIo g_io = kLogIo;
const NclsData& D = ncls_embedded_data;

struct match_play : ::testing::Test {
    match_play() {
        g_io.rand = next_roll;
        g_io.chan_idle = [] { return true; };
        ncls_trace_set([](const NclsNode* n, bool started) {
            if (started) g_types[n] = n->type_id;
            if (n->type_id >= 1500 && n->type_id < 1510) {
                g_rolls_run.emplace_back(g_frame, n->type_id, started);
                g_events.push_back(fmt("%d %s %d", g_frame, started ? "start" : "stop", n->type_id));
            }
        });
        ncls_io_set(&g_io);
        g_rolls.clear();
        g_log_c.clear();
        g_events.clear();
        g_landings.clear();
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
            g_events.push_back(fmt("%d %d %d", g_frame, m->id, -type_of(m->sender)));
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
        g_rolls_run.clear();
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
        ncls_msg2022_ctor(&m, 0, 0, nullptr);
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
// - 3 to 8: the six resource tasks, one per frame (no registry); 9 to 2210: the roll 1500 (2202
//   steps, worked out in match_play_roll.OpeningRollTimeline). Every later frame below is written
//   as its frame without the roll plus R = 2201. 10: 1902 puts the board view first and ends; 11
//   to 131: the 120-frame wait (121 steps); 132: 1904 reports 1929 and 1933 through 1903 and 1908.
// - 133: the agent fills its queue (seat 0 current, seat 1, the cycle end) and goes to phase 1;
//   134: 1963 for seat 0. The turn action waits behind the opening: two text boxes of 149 frames
//   each, each followed by a wait (150 and 149 frames: 151 and 150 steps): 133 to 281, 282 to 432,
//   433 to 581, 582 to 731; 732: the turn action starts (1935, 1938) with the timer at 1800.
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
    const int32_t R = 2201;   // the roll's steps after frame 9
    ASSERT_TRUE(run_until([] { return g_frame == 4562 + R; }, 8000));
    const int32_t C = 2, A = 2;   // the controller's own posts, the agent's
    const std::vector<Entry> expected = {
        {2, 1968, C}, {2, 1932, C}, {132 + R, 1929, 1904}, {132 + R, 1933, 1904}, {134 + R, 1963, A},
        {732 + R, 1935, 1909}, {732 + R, 1938, 1909}, {2532 + R, 1936, 1909}, {2593 + R, 1940, 1908},
        {2594 + R, 1939, 1908}, {2594 + R, 1940, 1908}, {2594 + R, 1960, 1916}, {2594 + R, 1948, C},
        {2610 + R, 1949, 1918}, {2613 + R, 1963, A}, {2614 + R, 1935, 1909}, {2614 + R, 1938, 1909},
        {4414 + R, 1936, 1909}, {4475 + R, 1940, 1908}, {4476 + R, 1939, 1908}, {4476 + R, 1940, 1908},
        {4476 + R, 1960, 1916}, {4476 + R, 1948, C}, {4492 + R, 1949, 1918}, {4495 + R, 1964, A}, {4495 + R, 1965, C},
        {4495 + R, 1948, C}, {4558 + R, 1962, 1919}, {4558 + R, 1962, -1919}, {4559 + R, 1949, 1918},
        {4562 + R, 1963, A},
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
    // The opening roll ran first; the match closed with the closing roll (outer task and timeline,
    // both 1503), whose removal lets the relay behind it deliver 1934 in the next frame.
    ASSERT_FALSE(g_rolls_run.empty());
    EXPECT_EQ(g_rolls_run.front(), std::make_tuple(9, 1500, true));
    std::set<int32_t> types;
    int32_t last_1503_stop = -1;
    for (const auto& [frame, type, started] : g_rolls_run) {
        types.insert(type);
        if (type == 1503 && !started) last_1503_stop = frame;
    }
    for (int32_t type : {1500, 1501, 1503, 1508}) EXPECT_TRUE(types.count(type)) << type;
    EXPECT_EQ(f1934[0], last_1503_stop + 1);
    EXPECT_EQ(ncls_slot_table, nullptr);
    EXPECT_EQ(block_count(ncls_task_heap), tasks_before_);
    EXPECT_EQ(block_count(objects_.heap), objects_before_);
}

// Plays a whole match on generator `seed`, every choice left to the time-outs, and compares its
// log (the controller's messages and those that climbed to the root as "frame id sender type",
// the roll screens' starts and stops as "frame start|stop type") with tests/fixtures/`file`;
// QUIL_MATCH_PLAY_WRITE=1 writes the file instead (the test then counts as skipped). Every landing
// is on a cell of kind 0: a time-out's move follows the track, and only the side cells have kinds 1
// to 3. Answers the log's lines.
// A draw of the frame's log: its depth and, for a text, its text.
struct Drawn {
    int32_t z;
    std::string text;
};
bool parse_draw(const std::string& l, Drawn* d) {
    int32_t x, y, style;
    if (sscanf(l.c_str(), "box %d %d %d %d", &style, &x, &y, &d->z) == 4) return d->text.clear(), true;
    char kind[16];
    if (sscanf(l.c_str(), "%15s %d %d %d", kind, &x, &y, &d->z) != 4) return false;
    d->text.clear();
    if (strcmp(kind, "text") == 0) {
        const size_t a = l.find('\''), b = l.rfind('\'');
        if (a != std::string::npos && b > a) d->text = l.substr(a + 1, b - a - 1);
    }
    return true;
}

// What the end of a match draws, frame by frame: on every frame that draws a line of the closing
// roll or of the last seat's roll, or the winner's first text, no draw lies in front of it (a
// smaller depth). The result's fade layers and text boxes are drawn over the board, so the board's
// own widgets (the last turn's plate and gauge) and the fade layers must lie behind these texts.
struct EndWatch {
    std::set<std::string> texts;
    int32_t frames = 0;   // frames with such a text
    std::vector<std::string> faults;
    EndWatch() {
        for (const auto& set : D.roll_closing_lines)
            for (const char* t : set) texts.insert(t);
        texts.insert(D.roll_closing_shared);
        for (const char* t : D.roll_result_lines) texts.insert(t);
        texts.insert(D.winner_texts[0]);
    }
    void frame() {
        std::vector<Drawn> draws;
        int32_t deepest = INT32_MIN;
        std::string which;
        for (const std::string& l : g_log) {
            Drawn d;
            if (!parse_draw(l, &d)) continue;
            draws.push_back(d);
            if (texts.count(d.text) && d.z > deepest) deepest = d.z, which = d.text;
        }
        g_log.clear();
        if (which.empty()) return;
        frames++;
        for (const Drawn& d : draws)
            if (d.z < deepest && faults.size() < 8)
                faults.push_back(fmt("frame %d: '%s' at depth %d behind a draw at %d ('%s')", g_frame, which.c_str(),
                                     deepest, d.z, d.text.c_str()));
    }
};

std::vector<std::string> whole_match(match_play& f, uint32_t seed, const char* file, EndWatch* end = nullptr) {
    std::mt19937 gen(seed);
    g_gen = &gen;
    g_rolls = {0, 1 << 30, 6};
    f.start({{0, 1}, {1, 2}});
    const bool ended = f.run_until(
        [&] {
            if (end) end->frame();
            else g_log.clear();
            return g_frame > 3 && !f.running();
        },
        400000);
    g_gen = nullptr;
    EXPECT_TRUE(ended);
    std::string got;
    for (const std::string& l : g_events) got += l + "\n";
    const std::string path = std::string(QUIL_SOURCE_DIR) + "/tests/fixtures/" + file;
    if (getenv("QUIL_MATCH_PLAY_WRITE")) {
        std::ofstream(path) << got;
        [&] { GTEST_SKIP() << "wrote " << path; }();
    } else {
        std::ifstream in(path);
        EXPECT_TRUE(in.good()) << path;
        std::stringstream want;
        want << in.rdbuf();
        EXPECT_EQ(got, want.str()) << file;
    }
    EXPECT_FALSE(g_landings.empty());
    EXPECT_EQ(g_landings, std::vector<int32_t>(g_landings.size(), 0));
    EXPECT_EQ(block_count(ncls_task_heap), f.tasks_before_);
    return g_events;
}
// The lines of `want` that do not come, in this order, in `log`.
std::vector<std::string> missing(const std::vector<std::string>& log, const std::vector<std::string>& want) {
    std::vector<std::string> out;
    size_t i = 0;
    for (const std::string& w : want) {
        size_t j = i;
        while (j < log.size() && log[j] != w) j++;
        if (j == log.size()) out.push_back(w);
        else i = j + 1;
    }
    return out;
}

// Generator 12: the seats only ever land on track cells (the time-out's move follows the track, and
// only the side cells have kinds 1 to 3), the current seat lands on the token five times (hits at
// 18766, 21196, 25902, 28249 and the elimination at 33048) and a seat wins. Checked by hand, with
// R = 2201 (the opening roll) as in OpeningAndFirstCycleOnTimeOuts:
// - the opening: 2022 at 1, 1968 and 1932 at 2; the roll 1500 from 9 (its timeline 1501 from its
//   step 64, frame 72; its first line, delay 80, from step 64 + 81 = 145, frame 153, for 465 steps
//   to 617) to 2210 (2202 steps); 1904's 1929 and 1933 at 132 + R = 2333.
// - a turn: 1963 three frames after the last 1949 (the agent's next entry, phase 0, phase 1; the
//   refill of an empty queue shares phase 0's frame); the turn action the frame after (1935, 1938), its
//   time-out 1800 frames later (1936); the choice panel's 60-frame fade: the first step 61 frames
//   later (1940 from 1954, then 1939, 1940, 1960 and 1948 the frame after), each further step 16
//   later (the hop's 15 frames, then the next holder), 1949 16 after the last: 2335 / 2933 / 4733 /
//   4794 / 4795 / 4811, then 4814 / 4815 / 6615 / 6676 / 6677, 6693, 6709 / 6725.
// - the cycle's walk: 1964 three frames after 1949 (6728), five steps; the first token move starts
//   after the sound task and the sound (2 frames) and takes 61 frames, each further one 61 more:
//   1962 at 6728 + 63 = 6791, 6852, 6913, 6974, 7035; 1949 the frame after (7036); 7039 the next 1963.
// - a hit of the current seat (18766): 1943 with 1939's batch, before 1948; the hit ends the move's
//   holder (removed at 18767), so 1918 reports 1949 at 18768; the counter-loss notice, placed after
//   the 1918, runs 450 frames (18769 to 19218), and the walk announced at 18771 waits for it: its
//   one token move from 19219 + 2 to 19281 (1962), 1949 at 19282.
// - the acknowledge turn of a seat that met the token (21196 hit, 21198 1949, 21201 1963): its turn
//   action waits for the notice (21199 to 21648) and starts at 21649 with 1938 alone; the notice
//   task's 121 frames, then the seat picture's 15 closing ones after 1911, then 1918: 21786 1949.
// - a turn behind a notice: hit 25902, 1963 at 25907, the turn action at 25905 + 450 = 26355, its
//   time-out 1800 later (28155).
// - the end: the last counter at 33048 (1943, 1956, 1948); 1949 at 33050; at 33052 the agent's end
//   test sends 1951, whose 1959 relay goes after the notice (33051 to 33500) and 1957's relay: 1957
//   at 33501, 1959 at 33502. 1957's result container starts at 33502 with the seat-out notice (1925:
//   the sound, 60 + 60 frames of its piece: 121 frames), then the roll 1506 (1010 steps) from 33623
//   to 34632; its lines from step 1 + d + 1 for delays 240, 400, 480: 33864, 34024, 34104. 1959's
//   winner group follows in that container: the text box held 150 (179 frames, 34633 to 34811), the
//   wait of 60 (61 frames), the roll 1503 from 34873 (1535 steps) to 36407, its timeline's last step
//   (2 + 1502) at 36376, its lines from 2 + d + 1 (delays 160 ... 720: 35035 ... 35595); 1934 at 36408.
TEST_F(match_play, WholeMatchWithAWinnerMatchesItsGoldenLog) {
    EndWatch end;
    const std::vector<std::string> log = whole_match(*this, 12, "match_play.txt", &end);
    // The winner's box (179 frames), the last seat's roll lines (delays 240, 400, 480, each shown
    // 465 frames) and the closing roll's seven lines are all seen.
    EXPECT_GT(end.frames, 1000);
    EXPECT_EQ(end.faults, std::vector<std::string>{});
    const std::vector<std::string> by_hand = {
        "2 1968 2", "2 1932 2", "9 start 1500", "72 start 1501", "153 start 1508", "617 stop 1508",
        "2210 stop 1500", "2333 1929 1904", "2333 1933 1904",
        "2335 1963 2", "2933 1935 1909", "2933 1938 1909", "4733 1936 1909", "4794 1940 1908",
        "4795 1939 1908", "4795 1940 1908", "4795 1960 1916", "4795 1948 2", "4811 1949 1918",
        "4814 1963 2", "4815 1935 1909", "6615 1936 1909", "6676 1940 1908", "6677 1939 1908",
        "6693 1939 1908", "6709 1939 1908", "6725 1949 1918",
        "6728 1964 2", "6728 1965 2", "6791 1962 1919", "6852 1962 1919", "6913 1962 1919", "6974 1962 1919",
        "7035 1962 1919", "7036 1949 1918", "7039 1963 2",
        "18766 1939 1908", "18766 1943 2", "18766 1948 2", "18768 1949 1918", "18771 1964 2", "19281 1962 1919",
        "19282 1949 1918",
        "21196 1943 2", "21198 1949 1918", "21201 1963 2", "21649 1938 1909", "21786 1949 1918",
        "25902 1943 2", "25907 1963 2", "26355 1935 1909", "28155 1936 1909",
        "33048 1943 2", "33048 1956 2", "33048 1948 2", "33050 1949 1918", "33052 1951 2", "33501 1957 2",
        "33502 1959 2", "33623 start 1506", "33864 start 1508", "34024 start 1508", "34104 start 1508",
        "34632 stop 1506", "34873 start 1503", "35035 start 1508", "35595 start 1508", "36376 stop 1503",
        "36407 stop 1503", "36408 1934 2", "36408 1934 -2",
    };
    EXPECT_EQ(missing(log, by_hand), std::vector<std::string>{});
    EXPECT_EQ(std::count(log.begin(), log.end(), "21649 1935 1909"), 0) << "an acknowledge turn sends no 1935";
}

// Generator 25: the last cycle's walk (1964 at 135517, six cells) hits both seats on their last
// counter, after its third and its fifth cell, so nobody wins: the 1956s find no seat in play and
// show the seat-out notices, and 1959 takes the no-winner sequence with page 16. Checked by hand:
// - the walk: the first move from 135517 + 2 (1962 at + 63 = 135580), then 135641, 135702; the first
//   seat's counter-loss notice (450 frames, 135703 to 136152), its seat-out notice (121) and text
//   box (held 120: 149 frames, to 136422) go in the walk's holder before the fourth cell, whose hit
//   flag adds the sound's 2 frames: 1962 at 136422 + 2 + 61 = 136485, 136546; the second seat's
//   three displays (450 + 121 + 149) and the sound: 137329; 1949 at 137330; the holder is the
//   cycle's (seat position 2), so neither hit ends it.
// - the end: 1951 at 137332 (next entry, the end test), 1959 from its relay at 137333; the result
//   group from 137334: sound 622 and its timer (137334, 137335), the wait of 60 (61 frames), the
//   text box (149 frames, to 137545), page 16 (layout 6: 1208 steps) from 137546 to 138753, the
//   roll 1503 (1535 steps) from 138754 to 140288 with its timeline's last step at 140257 and the
//   first line of its no-seat set (delay 160) at 138754 + 162 = 138916; 1934 at 140289.
TEST_F(match_play, WholeMatchWithoutAWinnerMatchesItsGoldenLog) {
    EndWatch end;
    const std::vector<std::string> log = whole_match(*this, 25, "match_play_no_winner.txt", &end);
    EXPECT_GT(end.frames, 500) << "the closing roll's lines";
    EXPECT_EQ(end.faults, std::vector<std::string>{});
    const std::vector<std::string> by_hand = {
        "135514 1949 1918", "135517 1964 2", "135517 1965 2", "135517 1943 2", "135517 1956 2",
        "135517 1943 2", "135517 1956 2", "135517 1948 2", "135580 1962 1919", "135641 1962 1919",
        "135702 1962 1919", "136485 1962 1919", "136546 1962 1919", "137329 1962 1919", "137330 1949 1918",
        "137332 1951 2", "137333 1959 2", "137546 start 1504", "138753 stop 1504", "138754 start 1503",
        "138916 start 1508", "140257 stop 1503", "140288 stop 1503", "140289 1934 2", "140289 1934 -2",
    };
    EXPECT_EQ(missing(log, by_hand), std::vector<std::string>{});
    for (const std::string& l : log) {
        EXPECT_EQ(l.find(" 1957 "), std::string::npos) << l;
        EXPECT_EQ(l.find(" 1506"), std::string::npos) << l;
    }
}

// The direction bit of the opening, the text the opening shows for it and the token's first step:
// bit 1 walks forwards (to the next higher track cell), bit 0 backwards. The bit is the third
// random answer's lowest bit (the seating takes the first two); the token starts on track cell 17.
struct Direction {
    int32_t bit;
    int32_t text, not_shown;   // of the opening's texts
    uint32_t first_step;
};
struct match_direction : match_play, ::testing::WithParamInterface<Direction> {};
TEST_P(match_direction, TheOpeningTellsTheDirectionTheTokenWalks) {
    const Direction& k = GetParam();
    g_rolls = {0, 1 << 30, 6 | k.bit};
    start({{0, 1}, {1, 2}});
    std::set<std::string> shown;
    const bool walked = run_until(
        [&] {
            for (const std::string& l : g_log) {
                Drawn d;
                if (parse_draw(l, &d) && !d.text.empty()) shown.insert(d.text);
            }
            g_log.clear();
            return !frames_of(1949).empty() && frames_of(1964).size() == 1 &&
                   frames_of(1949).back() > frames_of(1964)[0];
        },
        8000);
    ASSERT_TRUE(walked);
    EXPECT_TRUE(shown.count(D.opening_texts[k.text])) << "the opening's text";
    EXPECT_FALSE(shown.count(D.opening_texts[k.not_shown]));
    EXPECT_EQ(ncls_g_cursor_map->forward, k.bit);
    EXPECT_EQ(work(6).cell, k.first_step) << "the token's cell after its one-cell walk";
}
INSTANTIATE_TEST_SUITE_P(
    bits, match_direction,
    // Texts 0 and 1 of the fixture: "The token walks forwards." and "... backwards.".
    ::testing::Values(Direction{1, 0, 1, 18}, Direction{0, 1, 0, 16}),
    [](const ::testing::TestParamInfo<Direction>& i) { return i.param.bit ? "forwards" : "backwards"; });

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

// The current seat landing on the token: the hit ends the actors of its move at once, and the
// counter-loss notice (and at its last counter the relay of its result) goes after them straight
// into the play task, where it plays and then commits the counter to the view bank.
TEST_F(match_play, HitOfTheCurrentSeatOutlivesItsEndedMove) {
    opened();
    NclsTask* play = controller_->task1908;
    for (int32_t counter : {2, 1}) {
        SCOPED_TRACE(counter);
        ncls_task_remove_all_children(play);
        take_queue();
        ncls_current_seat = 0;
        work(6).cell = 16;
        work(0).state = work(1).state = 1;
        work(0).counter = counter;
        ncls_slot_table->banks[1][0]->counter = 3;
        values(0, {});
        for (int32_t step : {1, 2}) {   // this step's actor and the next one's
            NclsTask1915 a;
            ncls_task1915_ctor(&a, 0, step, play);
            ncls_spawn_task1915(play, &a);
            ncls_task1915_dtor(&a);
        }
        NclsMessage1939 m;
        ncls_msg_ctor_n(&m, controller_, 0, 15, 16);
        EXPECT_TRUE(ncls_controller_play_case(controller_, &m));
        NclsList* q = &controller_->messages;
        while (!ncls_list_empty(q)) {
            auto* posted = (NclsMessage*)ncls_list_element_at(q, 0);
            ncls_list_remove_at(q, 0);
            EXPECT_TRUE(controller_->ops->handle_message(controller_, posted)) << posted->id;
            posted->ops->destroy(posted);
            ncls_free(controller_, posted);
        }
        std::vector<int32_t> after = {1920};
        if (counter == 1) after.push_back(1112);
        std::vector<int32_t> before = {1915, 1915};
        before.insert(before.end(), after.begin(), after.end());
        EXPECT_EQ(types_of(play), before);
        play->ops->step(play);
        EXPECT_EQ(types_of(play), after) << "the ended actors are gone, the notice stays";
        for (int32_t n = 0; n < 1000 && ncls_task_find_child(play, 1920, 0); n++) play->ops->step(play);
        EXPECT_EQ(ncls_task_find_child(play, 1920, 0), nullptr);
        EXPECT_EQ(ncls_slot_table->banks[1][0]->counter, counter - 1) << "committed by the notice";
    }
    ncls_task_remove_all_children(play);
    take_queue();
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

// Runs a display task under a plain parent until the parent has no child left; the frames it took.
int32_t run_alone(NclsTask* parent, int32_t limit = 1000) {
    for (int32_t n = 1; n <= limit; n++) {
        parent->ops->step(parent);
        if (ncls_task_child_count(parent) == 0) return n;
    }
    return -1;
}

// A piece's hop: fifteen drawn frames on the arc, the landing sound in the fifteenth, the resting
// piece back at the destination on removal; closed early it reports 1949 and makes no sound.
TEST_F(match_play, PieceHopFrames) {
    opened();
    RegistryDouble reg{{D.piece_pictures[1], {64, 128}}};
    NclsTask parent;
    ncls_task_base_ctor(&parent, "Parent", false, false);
    NclsTask1917 hop;
    ncls_task1917_ctor(&hop, 1, 1, 0x105, 25);
    hop.from_x = hop.to_x = 200, hop.from_y = hop.to_y = 100;   // one place: only the arc
    ncls_spawn_task1917(&parent, &hop);
    ncls_task1917_dtor(&hop);
    g_log.clear();
    EXPECT_EQ(run_alone(&parent), 15);
    ASSERT_EQ(g_log.size(), 16u);
    // f = 7/15: 100 + (7/15 * -56) * (8/15) = 86.06, drawn 33 higher.
    EXPECT_EQ(g_log[7], "sprite 190 53 6480 20x40 a 255 u 0 last 1 src 0 0 64 128");
    EXPECT_EQ(g_log[0], "sprite 190 67 6480 20x40 a 255 u 0 last 1 src 0 0 64 128");
    EXPECT_EQ(g_log[15], "se 12 128");
    EXPECT_EQ(ncls_slot_table->banks[1][1]->cell, 25u);
    EXPECT_TRUE(ncls_slot_table->banks[1][1]->flag);

    // Closed: 1949 {seat} and 101 to the parent, no sound.
    ncls_task1917_ctor(&hop, 1, 1, 25, 24);
    NclsTask* copy = ncls_spawn_task1917(&parent, &hop);
    ncls_task1917_dtor(&hop);
    parent.ops->step(&parent);
    g_log.clear();
    copy->ops->close(copy);
    ASSERT_EQ(ncls_list_count(&parent.messages), 2u);
    const auto* m = (const NclsMessage1949*)ncls_list_element_at(&parent.messages, 0);
    EXPECT_EQ((std::vector<int32_t>{m->id, m->v[0]}), (std::vector<int32_t>{1949, 1}));
    EXPECT_EQ(((const NclsMessage*)ncls_list_element_at(&parent.messages, 1))->id, 101);
    parent.ops->step(&parent);
    EXPECT_EQ(ncls_task_child_count(&parent), 0u);
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "se 12 128"), 0);
    EXPECT_EQ(ncls_slot_table->banks[1][1]->cell, 24u);
    ncls_task_dtor(&parent);
}

// The token's move: straight moves take 61 frames, the bent ones from 258, 263 and 264 121; the
// corner comes halfway; the last frame is at the destination.
TEST_F(match_play, TokenMovePlacement) {
    opened();
    struct Case {
        int32_t from, to;
        float t;
        int32_t x, y;
    } cases[] = {
        // Side cell 2 (255, 31) to track cell 4 (220, 69): across first, then down.
        {258, 4, 1.5f, 237, 31}, {258, 4, 1.0f, 220, 31}, {258, 4, 0.5f, 220, 50}, {258, 4, 0.0f, 220, 69},
        // Side cell 7 (32, 176) to track cell 22 (75, 212): down first, then across.
        {263, 22, 1.5f, 32, 194}, {263, 22, 0.5f, 53, 212},
        // Track cell 17 (255, 212) to 16 (292, 212): one line.
        {17, 16, 0.5f, 273, 212}, {17, 16, 0.0f, 292, 212},
    };
    for (const Case& k : cases) {
        NclsTask1919 t;
        ncls_task1919_ctor(&t, k.from, k.to);
        ncls_task1919_place(&t, k.t);
        EXPECT_EQ((std::vector<int32_t>{t.pos_x, t.pos_y}), (std::vector<int32_t>{k.x, k.y})) << k.from << " " << k.t;
        ncls_task1919_dtor(&t);
    }
    NclsTask parent;
    ncls_task_base_ctor(&parent, "Parent", false, false);
    for (auto [from, frames] : {std::pair{264, 121}, std::pair{265, 61}}) {
        NclsTask1919 t;
        ncls_task1919_ctor(&t, from, 17);
        ncls_spawn_task1919(&parent, &t);
        ncls_task1919_dtor(&t);
        EXPECT_EQ(run_alone(&parent), frames) << from;
        EXPECT_EQ(ncls_slot_table->banks[1][6]->cell, 17u);
        EXPECT_TRUE(ncls_slot_table->banks[1][6]->flag);
        // The destination reported to the parent.
        ASSERT_EQ(ncls_list_count(&parent.messages), 0u) << "drained and passed on";
    }
    ncls_task_dtor(&parent);
}

// The notices commit exactly their word of the view bank when they are removed: the counter
// (1920, 1924), the values (1927, except the current seat's plain panel of value 5), the state
// (1925); the counter-loss label waits for the announcement to be gone.
TEST_F(match_play, NoticesCommitTheirWordOnRemoval) {
    opened();
    NclsTask parent;
    ncls_task_base_ctor(&parent, "Parent", false, false);
    auto reset_view = [&] {
        for (int32_t s = 0; s < 2; s++) {
            work(s).counter = 2, work(s).state = 3;
            values(s, {4});
            NclsSlotRecord& v = *ncls_slot_table->banks[1][s];
            v.counter = 9, v.state = 9;
            std::fill(v.values, v.values + 6, 0);
        }
    };
    auto view = [&](int32_t s) {
        const NclsSlotRecord& v = *ncls_slot_table->banks[1][s];
        return std::vector<int32_t>{v.counter, v.state, v.values[0]};
    };

    reset_view();
    NclsTask1920 loss;
    ncls_task1920_ctor(&loss, 1);
    NclsTask* notice = ncls_spawn_task1920(&parent, &loss);
    ncls_task1920_dtor(&loss);
    int32_t frames = 0;
    bool label_early = false;
    while (ncls_task_child_count(&parent) && frames < 2000) {
        parent.ops->step(&parent);
        frames++;
        if (ncls_task_child_count(&parent) && ncls_task_find_child(notice, 1921, 0)) {
            NclsTask* group = ncls_task_find_child(notice, kNclsTypeTask, 0);
            if (group && ncls_task_find_child(group, 1923, 0) && ncls_task_find_child(group, 1923, 0)->running)
                label_early = true;
        }
    }
    EXPECT_FALSE(label_early);
    EXPECT_EQ(view(1), (std::vector<int32_t>{2, 9, 0}));
    EXPECT_EQ(view(0), (std::vector<int32_t>{9, 9, 0}));

    reset_view();
    NclsTask1924 gain;
    ncls_task1924_ctor(&gain, 0);
    ncls_spawn_task1924(&parent, &gain);
    ncls_task1924_dtor(&gain);
    // The last opening step runs the first shown frame too.
    EXPECT_EQ(run_alone(&parent), 15 + 30 + 15 - 1);
    EXPECT_EQ(view(0), (std::vector<int32_t>{2, 9, 0}));

    reset_view();
    NclsTask1925 out;
    ncls_task1925_ctor(&out, 1);
    ncls_spawn_task1925(&parent, &out);
    ncls_task1925_dtor(&out);
    EXPECT_GT(run_alone(&parent), 0);
    EXPECT_EQ(view(1), (std::vector<int32_t>{9, 3, 0}));

    struct Case {
        int32_t seat, value;
        bool flag, copies;
    } cases[] = {{0, 5, false, false}, {0, 5, true, true}, {1, 5, false, true}, {0, 4, false, true}};
    ncls_current_seat = 0;
    for (const Case& k : cases) {
        reset_view();
        NclsTask1927 panel;
        ncls_task1927_ctor(&panel, k.seat, k.value, 1.5f, k.flag);
        ncls_spawn_task1927(&parent, &panel);
        ncls_task1927_dtor(&panel);
        EXPECT_EQ(run_alone(&parent), 30 + 45 + 30 - 1);
        EXPECT_EQ(view(0)[2], k.copies ? 4 : 0) << k.seat << " " << k.value << " " << k.flag;
    }
    ncls_task_dtor(&parent);
}

// ---------------------------------------------------------------------------------------------
// The roll screens, each run alone under a plain parent: what they draw and play, step by step.

using ncls_detail::spawn_built;

// The first and last step of every drawn text, picture size and sound cue while a task runs alone;
// the steps it took are in `steps`.
struct Timeline {
    std::map<std::string, std::pair<int32_t, int32_t>> seen;
    int32_t steps = -1;
    std::pair<int32_t, int32_t> at(const std::string& k) const {
        auto it = seen.find(k);
        return it == seen.end() ? std::pair{-1, -1} : it->second;
    }
};
// The key of a log line: a text's string, a sprite's size, a sound line as it is.
std::string key_of(const std::string& line) {
    if (line.rfind("text ", 0) == 0) {
        const size_t a = line.find('\''), b = line.rfind('\'');
        return line.substr(a, b - a + 1);
    }
    if (line.rfind("sprite ", 0) == 0) {
        char size[32] = {};
        int x, y, z;
        sscanf(line.c_str(), "sprite %d %d %d %31s", &x, &y, &z, size);
        return std::string("sprite ") + size;
    }
    return line;
}
// Notes step `n`'s lines in `seen`: the first step a key appears and the last.
void note_lines(std::map<std::string, std::pair<int32_t, int32_t>>& seen, int32_t n,
                const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        auto [it, fresh] = seen.try_emplace(key_of(line), n, n);
        if (!fresh) it->second.second = n;
    }
}
Timeline run_timeline(NclsTask* parent, int32_t limit) {
    Timeline t;
    for (int32_t n = 1; n <= limit; n++) {
        g_log.clear();
        parent->ops->step(parent);
        note_lines(t.seen, n, g_log);
        if (ncls_task_child_count(parent) == 0) {
            t.steps = n;
            break;
        }
    }
    return t;
}

// The roll tests: sounds logged, the roll pictures and the fade picture ready at their own sizes
// (drawn at a quarter: 64 x 32, 32 x 64, 128 x 16; the fade full screen).
struct match_play_roll : match_play {
    match_play_roll() {
        g_io.bgm_play = [](int32_t id, int32_t) { g_log.push_back(fmt("bgm %d", id)); };
        g_io.bgm_set_volume = [](int32_t v, int32_t f) { g_log.push_back(fmt("bgm volume %d over %d", v, f)); };
        g_io.chan_play = [](int32_t id, int32_t) { g_log.push_back(fmt("chan %d", id)); };
        ncls_task_base_ctor(&parent_, "Parent", false, false);
    }
    ~match_play_roll() override {
        ncls_task_remove_all_children(&parent_);
        ncls_task_dtor(&parent_);
        g_io = kLogIo;
    }
    template <typename T, NclsTask* (*Spawn)(NclsTask*, const T*), void (*Dtor)(T*), typename Build>
    Timeline run(Build&& build, int32_t limit = 5000) {
        spawn_built<T, Spawn, Dtor>(&parent_, build);
        return run_timeline(&parent_, limit);
    }
    RegistryDouble reg_{{D.roll_pictures[0], {256, 128}}, {D.roll_pictures[1], {128, 256}},
                        {D.roll_pictures[2], {512, 64}},  {D.fade_image, {16, 16}}};
    NclsTask parent_;
};
std::string q(const char* text) { return std::string("'") + text + "'"; }

// A line waits for its delay, enters at (32, 240) with alpha 0, scrolls half a pixel a draw (one
// draw a step: the step its fade-in ends draws it once, shown), asks to close on its 450th draw at
// y 15.5 and fades out over 15 steps: d + 466 steps in all.
TEST_F(match_play_roll, LineScrollsAndFadesOut) {
    for (int32_t d : {0, 3}) {
        SCOPED_TRACE(d);
        ncls_roll_add_line(&parent_, "Line", d);
        std::vector<std::string> draws;
        int32_t first = -1, n = 0;
        for (n = 1; n < 1000 && ncls_task_child_count(&parent_); n++) {
            g_log.clear();
            parent_.ops->step(&parent_);
            if (!g_log.empty() && first < 0) first = n;
            draws.insert(draws.end(), g_log.begin(), g_log.end());
        }
        EXPECT_EQ(n - 1, d + 466);
        EXPECT_EQ(first, d + 2) << "the wait runs d + 1 steps";
        ASSERT_EQ(draws.size(), 465u);
        EXPECT_EQ(draws[0], "text 32 240 6300 'Line' a 0");
        EXPECT_EQ(draws[13], "text 32 233 6300 'Line' a 221") << "13/15 of the fade-in";
        EXPECT_EQ(draws[14], "text 32 233 6300 'Line' a 255") << "the fade-in's last step, drawn once and shown";
        EXPECT_EQ(draws[15], "text 32 232 6300 'Line' a 255");
        EXPECT_EQ(draws[448], "text 32 16 6300 'Line' a 255");
        EXPECT_EQ(draws[449], "text 32 15 6300 'Line' a 255") << "y 15.5: the close request";
        EXPECT_EQ(draws[450], "text 32 15 6300 'Line' a 255") << "the first fade-out draw, 15/15";
        EXPECT_EQ(draws[464], "text 32 8 6300 'Line' a 17") << "the last, 1/15";
    }
}

// 1510 goes to the parent only; without one nothing is taken from the heap.
TEST_F(match_play_roll, TeardownMessageGoesUp) {
    NclsTask child;
    ncls_task_base_ctor(&child, "Child", false, false);
    NclsMessage1510 m;
    ncls_msg1510_ctor(&m, &child);
    const uint32_t before = block_count(ncls_task_heap);
    ncls_send_msg1510(&child, &m);
    EXPECT_EQ(block_count(ncls_task_heap), before);
    child.parent = &parent_;
    ncls_send_msg1510(&child, &m);
    ASSERT_EQ(ncls_list_count(&parent_.messages), 1u);
    auto* sent = (NclsMessage*)ncls_list_element_at(&parent_.messages, 0);
    EXPECT_EQ((std::vector<int64_t>{sent->id, (int64_t)(sent->sender == &child)}), (std::vector<int64_t>{1510, 1}));
    ncls_list_remove_at(&parent_.messages, 0);
    sent->ops->destroy(sent);
    ncls_free(&parent_, sent);
    ncls_msg1510_dtor(&m);
    child.parent = nullptr;
    ncls_task_dtor(&child);
}

// The opening roll: a 60-step wait and two loads (steps 1 to 63), then the timeline from step
// A = 64. An item of delay d starts at A + d + 1; a line lasts 465 steps, a picture of duration h
// 60 + h + 59, the caption (a line, from 1600) 465; music plays at A + 1 and is lowered from
// A + 1901; the fade layer (30 + 2080 + 30 steps, its last open step its first closing) ends the
// roll at A + 2138.
TEST_F(match_play_roll, OpeningRollTimeline) {
    const Timeline t = run<NclsTask1500, ncls_spawn_task1500, ncls_task1500_dtor>(ncls_task1500_ctor);
    const int32_t A = 64;
    EXPECT_EQ(t.steps, A + 2138);
    const int32_t delays[11] = {80, 240, 320, 400, 480, 560, 640, 880, 960, 1040, 1120};
    for (int32_t i = 0; i < 11; i++)
        EXPECT_EQ(t.at(q(D.roll_opening_lines[i])), (std::pair{A + delays[i] + 1, A + delays[i] + 465})) << i;
    EXPECT_EQ(t.at(q(D.roll_opening_caption)), (std::pair{A + 1601, A + 2065})) << "the caption scrolls as a line";
    EXPECT_EQ(t.at("sprite 128x16"), (std::pair{A + 1, A + 1599})) << "picture c, 1480 steps shown";
    EXPECT_EQ(t.at("sprite 64x32"), (std::pair{A + 1601, A + 2079})) << "picture a, 360 steps shown";
    EXPECT_EQ(t.at("sprite 480x272"), (std::pair{A, A + 2138})) << "the fade layer";
    EXPECT_EQ(t.at("bgm 14"), (std::pair{A + 1, A + 1}));
    EXPECT_EQ(t.at("bgm volume 0 over 120"), (std::pair{A + 1901, A + 1901}));
    EXPECT_EQ(t.at("chan 622"), (std::pair{A + 1001, A + 1001}));
    EXPECT_EQ(t.at("chan 414"), (std::pair{A + 1601, A + 1601}));
    EXPECT_EQ(t.seen.size(), 11u + 1 + 3 + 4) << "nothing else drawn or played";
}

// A seat's result roll: picture b from step 92 (delay 90 after the timeline's step 1) for 919
// steps, three lines, and sound 280 at 802.
TEST_F(match_play_roll, ResultRollTimeline) {
    const Timeline t = run<NclsTask1506, ncls_spawn_task1506, ncls_task1506_dtor>(ncls_task1506_ctor);
    const int32_t A = 1;
    EXPECT_EQ(t.steps, A + 1009);
    const int32_t delays[3] = {240, 400, 480};
    for (int32_t i = 0; i < 3; i++)
        EXPECT_EQ(t.at(q(D.roll_result_lines[i])), (std::pair{A + delays[i] + 1, A + delays[i] + 465})) << i;
    EXPECT_EQ(t.at("sprite 32x64"), (std::pair{A + 91, A + 1009}));
    EXPECT_EQ(t.at("chan 280"), (std::pair{A + 802, A + 802}));
    EXPECT_EQ(t.seen.size(), 3u + 1 + 1);
}

// The closing roll for 0, 1 and 2 seats gone (and a negative count): the load at step 1, the
// timeline from A = 2 with six lines of the set the count picks and the shared one at 640; the
// tail waits from 1320 (sound 622, then 180 steps) to A + 1502, whose 1510 closes the fade layer,
// which shows one more step and fades out over 30.
TEST_F(match_play_roll, ClosingRollLinesByCount) {
    const int32_t A = 2;
    const int32_t delays[7] = {160, 240, 320, 400, 560, 640, 720};
    for (int32_t count : {-1, 0, 1, 2}) {
        SCOPED_TRACE(count);
        const Timeline t = run<NclsTask1503, ncls_spawn_task1503, ncls_task1503_dtor>(
            [count](NclsTask1503* p) { ncls_task1503_ctor(p, count); });
        EXPECT_EQ(t.steps, A + 1533);
        const int32_t set = count > 0 ? 1 : 0;
        for (int32_t i = 0, k = 0; i < 7; i++) {
            const char* text = i == 5 ? D.roll_closing_shared : D.roll_closing_lines[set][k++];
            EXPECT_EQ(t.at(q(text)), (std::pair{A + delays[i] + 1, A + delays[i] + 465})) << i;
        }
        for (const char* other : D.roll_closing_lines[1 - set]) EXPECT_EQ(t.at(q(other)).first, -1) << other;
        EXPECT_EQ(t.at("sprite 128x16"), (std::pair{A + 1, A + 1319}));
        EXPECT_EQ(t.at("sprite 480x272"), (std::pair{A, A + 1533}));
        EXPECT_EQ(t.at("bgm 14"), (std::pair{A + 1, A + 1}));
        EXPECT_EQ(t.at("bgm volume 0 over 120"), (std::pair{A + 1081, A + 1081}));
        EXPECT_EQ(t.at("chan 622"), (std::pair{A + 1321, A + 1321}));
        EXPECT_EQ(t.seen.size(), 7u + 2 + 3);
    }
}

// The sixteen pages by the data's page table. Layouts 1 to 5: music 12 at step 2, lowered from
// A + 781, under their lines (each from A + d + 1, A = 1); the page ends with the later of the music
// (A + 900) and its last line. Layout 6 is one sequence: sound 414 at A + 122, caption 1 from
// A + 123 to A + 301 (hold 120), caption 2 from A + 363 (60 steps later) to A + 601, sound 106 at
// A + 664, the picture (fades of 1 and 180, hold 120) from A + 665 to A + 964, sound 280 at
// A + 966 and 240 steps more. A page without a layout ends at its first step.
TEST_F(match_play_roll, SixteenRollPages) {
    const std::vector<std::vector<int32_t>> delays = {
        {160, 240, 320, 480, 560, 640}, {160, 240, 320, 400, 480}, {160, 240, 320, 400, 480, 560},
        {160, 240, 320, 400, 480},      {160, 240, 320, 400, 480, 560, 720, 800, 880},
    };
    const int32_t A = 1;
    std::set<int32_t> layouts_seen;
    for (int32_t page = 1; page <= 16; page++) {
        SCOPED_TRACE(page);
        const int32_t layout = D.roll_page_layouts[page - 1];
        layouts_seen.insert(layout);
        const Timeline t = run<NclsTask1504, ncls_spawn_task1504, ncls_task1504_dtor>(
            [page](NclsTask1504* p) { ncls_task1504_ctor(p, page); });
        if (layout == 0) {
            EXPECT_EQ(t.steps, 1);
            EXPECT_TRUE(t.seen.empty());
        } else if (layout <= 5) {
            const std::vector<int32_t>& d = delays[layout - 1];
            EXPECT_EQ(t.steps, A + std::max(900, d.back() + 465));
            for (size_t i = 0; i < d.size(); i++)
                EXPECT_EQ(t.at(q(D.roll_layout_lines[layout - 1][i])), (std::pair{A + d[i] + 1, A + d[i] + 465})) << i;
            EXPECT_EQ(t.at("bgm 12"), (std::pair{A + 1, A + 1}));
            EXPECT_EQ(t.at("bgm volume 0 over 120"), (std::pair{A + 781, A + 781}));
            EXPECT_EQ(t.seen.size(), d.size() + 2);
        } else {
            EXPECT_EQ(t.steps, A + 1207);
            EXPECT_EQ(t.at("chan 414"), (std::pair{A + 122, A + 122}));
            EXPECT_EQ(t.at(q(D.roll_layout_captions[0])), (std::pair{A + 123, A + 301}));
            EXPECT_EQ(t.at(q(D.roll_layout_captions[1])), (std::pair{A + 363, A + 601}));
            EXPECT_EQ(t.at("chan 106"), (std::pair{A + 664, A + 664}));
            EXPECT_EQ(t.at("sprite 64x32"), (std::pair{A + 665, A + 964}));
            EXPECT_EQ(t.at("chan 280"), (std::pair{A + 966, A + 966}));
            EXPECT_EQ(t.seen.size(), 6u);
        }
    }
    EXPECT_EQ(layouts_seen, (std::set<int32_t>{0, 1, 2, 3, 4, 5, 6})) << "the table reaches every layout";
}

// Page 16's scene (layout 6), which no run of the game reaches: each caption stands whole on the
// 480 x 272 screen, centred on (240, 120) by the log's width of 6 a byte (two bytes a letter): "The
// board is quiet" 216 wide at x 132, "Until the next match" 240 wide at x 120; its whole text on
// every step it shows (179 and 239 steps, as in SixteenRollPages), alone there: no other draw
// on those steps, the other caption and the picture only after it has gone.
TEST_F(match_play_roll, SceneCaptionsStandWholeOnTheScreen) {
    ASSERT_EQ(D.roll_page_layouts[15], 6);
    spawn_built<NclsTask1504, ncls_spawn_task1504, ncls_task1504_dtor>(&parent_,
                                                                       [](NclsTask1504* p) { ncls_task1504_ctor(p, 16); });
    const struct {
        const char* text;
        int32_t x, w;
    } captions[] = {{D.roll_layout_captions[0], 132, 216}, {D.roll_layout_captions[1], 120, 240}};
    int32_t shown[2] = {0, 0}, last[2] = {0, 0};
    std::vector<std::string> faults;
    for (int32_t n = 1; n <= 3000 && ncls_task_child_count(&parent_); n++) {
        g_log.clear();
        parent_.ops->step(&parent_);
        std::vector<std::string> draws;
        int32_t on = -1;
        for (const std::string& l : g_log) {
            if (l.rfind("text ", 0) != 0 && l.rfind("sprite ", 0) != 0 && l.rfind("box ", 0) != 0) continue;
            draws.push_back(l);
            int32_t x, y, z;
            if (sscanf(l.c_str(), "text %d %d %d", &x, &y, &z) != 3) continue;
            const std::string text = l.substr(l.find('\'') + 1, l.rfind('\'') - l.find('\'') - 1);
            for (int32_t c = 0; c < 2; c++) {
                if (text != captions[c].text) continue;
                if (last[c] != n) shown[c]++;
                on = c, last[c] = n;
                if (x != captions[c].x || y != 120 || x < 0 || x + captions[c].w > 480 || z != (int32_t)D.roll_priority)
                    faults.push_back(fmt("step %d: caption %d drawn at (%d, %d) depth %d", n, c + 1, x, y, z));
            }
        }
        // (The step its fade-in ends draws it twice.)
        for (const std::string& d : draws)
            if (on >= 0 && d.find(std::string("'") + captions[on].text + "'") == std::string::npos)
                faults.push_back(fmt("step %d: caption %d beside %s", n, on + 1, d.c_str()));
    }
    EXPECT_EQ(ncls_task_child_count(&parent_), 0u);
    EXPECT_EQ(shown[0], 179);
    EXPECT_EQ(shown[1], 239);
    EXPECT_EQ(last[1] - shown[1] - last[0], 61) << "caption 2 comes 61 steps after caption 1's last";
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults, the first: " << (faults.empty() ? "" : faults[0]);
}

// Pages outside 1 to 16 build nothing, and their 1510 still closes a fade layer the 1504 holds
// (30 steps in, the last also the first closing one, 30 out); without a page's end it would stay.
TEST_F(match_play_roll, PageOutsideTheTableClosesTheFadeLayer) {
    for (int32_t page : {0, 17, -3}) {
        SCOPED_TRACE(page);
        const Timeline t = run<NclsTask1504, ncls_spawn_task1504, ncls_task1504_dtor>([page](NclsTask1504* p) {
            ncls_task1504_ctor(p, page);
            spawn_built<NclsTask1101, ncls_spawn_task1101, ncls_task1101_dtor>(
                p, [](NclsTask1101* f) { ncls_task1101_ctor_b(f, 6600, true, 0, 1.0f); });
        });
        EXPECT_EQ(t.steps, 60);
        EXPECT_EQ(t.at("sprite 480x272"), (std::pair{1, 60}));
    }
}

// ---------------------------------------------------------------------------------------------
// The match's notices, banner, labels and panels as recorded draws, each run alone under a plain
// parent in an opened match: seat 0 (ident 1) on track cell 17 at (255, 212), seat 1 (ident 2)
// with its view cell on track cell 16 at (292, 212); seat 0 is current.
struct match_play_draws : match_play {
    match_play_draws() {
        opened();
        work(0).cell = 17;
        ncls_slot_table->banks[1][1]->cell = 16;
        ncls_current_seat = 0;
        ncls_task_base_ctor(&parent_, "Parent", false, false);
    }
    ~match_play_draws() override {
        ncls_task_remove_all_children(&parent_);
        ncls_task_dtor(&parent_);
    }
    // The log lines of every step until the parent has no child; empty at the limit.
    template <typename T, NclsTask* (*Spawn)(NclsTask*, const T*), void (*Dtor)(T*), typename Build>
    std::vector<std::vector<std::string>> steps(Build&& build, int32_t limit = 2000) {
        spawn_built<T, Spawn, Dtor>(&parent_, build);
        std::vector<std::vector<std::string>> out;
        while ((int32_t)out.size() < limit) {
            g_log.clear();
            parent_.ops->step(&parent_);
            out.push_back(g_log);
            if (!ncls_task_child_count(&parent_)) return out;
        }
        return {};
    }
    RegistryDouble reg_{{D.banner, {64, 64}},      {D.board_sheet, {64, 64}}, {D.piece_pictures[1], {64, 64}},
                        {D.fade_image, {16, 16}},  {D.marker, {32, 32}},      {D.ident_pictures[1], {256, 128}},
                        {D.label_atlas, {64, 64}}, {D.token_picture, {64, 64}}, {D.die_flash, {32, 32}}};
    NclsTask parent_;
};

using Steps = std::vector<std::vector<std::string>>;
using Lines = std::vector<std::string>;

// The banner: full opacity through its 15 opening steps and 90 shown calls (the first in step 15),
// then 15 fading steps from 15/15 to 1/15.
TEST_F(match_play_draws, Banner) {
    const Steps s = steps<NclsTask1922, ncls_spawn_task1922, ncls_task1922_dtor>(ncls_task1922_ctor);
    const std::string full = "sprite 0 72 6380 480x128 a 255 u 0 last 1 src 0 0 480 128";
    ASSERT_EQ(s.size(), 119u);
    EXPECT_EQ(s[0], Lines{full});
    EXPECT_EQ(s[14], (Lines{full, full}));
    EXPECT_EQ(s[103], Lines{full}) << "the 90th shown call";
    EXPECT_EQ(s[104], Lines{full}) << "the first closing step";
    EXPECT_EQ(s[118], Lines{"sprite 0 72 6380 480x128 a 17 u 0 last 1 src 0 0 480 128"});
}

// The seat label drops 16 pixels into place over seat 0's cell while it fades in, holds 30 and
// fades out; the counter-gain label rises 16 into place with sound 9 at its start.
TEST_F(match_play_draws, SeatAndGainLabels) {
    const Steps a = steps<NclsTask1923, ncls_spawn_task1923, ncls_task1923_dtor>(
        [](NclsTask1923* p) { ncls_task1923_ctor(p, 0); });
    ASSERT_EQ(a.size(), 59u);
    EXPECT_EQ(a[0], Lines{"sprite 231 166 6400 72x25 a 0 u 0 last 1 src 430 385 72 25"});
    EXPECT_EQ(a[14], (Lines{"sprite 231 181 6400 72x25 a 238 u 0 last 1 src 430 385 72 25",
                            "sprite 231 182 6400 72x25 a 255 u 0 last 1 src 430 385 72 25"}));
    EXPECT_EQ(a[44], Lines{"sprite 231 182 6400 72x25 a 255 u 0 last 1 src 430 385 72 25"});
    EXPECT_EQ(a[58], Lines{"sprite 231 182 6400 72x25 a 17 u 0 last 1 src 430 385 72 25"});

    const Steps b = steps<NclsTask1924, ncls_spawn_task1924, ncls_task1924_dtor>(
        [](NclsTask1924* p) { ncls_task1924_ctor(p, 0); });
    ASSERT_EQ(b.size(), 59u);
    EXPECT_EQ(b[0], (Lines{"se 9 128", "sprite 231 198 6400 72x25 a 0 u 0 last 1 src 430 358 72 25"}));
    EXPECT_EQ(b[14][0], "sprite 231 183 6400 72x25 a 238 u 0 last 1 src 430 358 72 25");
    EXPECT_EQ(b[58], Lines{"sprite 231 182 6400 72x25 a 17 u 0 last 1 src 430 358 72 25"});
}

// A value's icon: above another seat's view cell at half scale (32 x 32, opening from width 0), or
// for the current seat centred at 1.5 (96 x 96 at (192, 88)) with the second label under it.
TEST_F(match_play_draws, ValueIconPanels) {
    const Steps a = steps<NclsTask1927, ncls_spawn_task1927, ncls_task1927_dtor>(
        [](NclsTask1927* p) { ncls_task1927_ctor(p, 1, 4, 0.5f, false); });
    ASSERT_EQ(a.size(), 30u + 45 + 30 - 1);
    EXPECT_EQ(a[0], Lines{"sprite 282 184 6400 0x32 a 0 u 0 last 1 src 192 283 64 64"});
    EXPECT_EQ(a[29][1], "sprite 282 182 6400 32x32 a 255 u 0 last 1 src 192 283 64 64");
    EXPECT_EQ(a[103], Lines{"sprite 282 182 6400 32x32 a 8 u 0 last 1 src 192 283 64 64"});

    const Steps b = steps<NclsTask1927, ncls_spawn_task1927, ncls_task1927_dtor>(
        [](NclsTask1927* p) { ncls_task1927_ctor(p, 0, 1, 1.5f, true); });
    ASSERT_EQ(b.size(), 104u);
    EXPECT_EQ(b[0], (Lines{"sprite 192 94 6400 0x96 a 0 u 0 last 1 src 0 283 64 64",
                           "sprite 192 175 6400 108x39 a 0 u 0 last 1 src 349 358 72 26"}));
    EXPECT_EQ(b[29].size(), 4u) << "the last opening draw and the first shown one";
    EXPECT_EQ(b[29][2], "sprite 192 88 6400 96x96 a 255 u 0 last 1 src 0 283 64 64");
    EXPECT_EQ(b[29][3], "sprite 192 169 6400 108x39 a 255 u 0 last 1 src 349 358 72 26");
}

// The piece panel of a seat leaving play: the piece of its view ident on its work cell at full
// opacity for 60 opening steps and one shown step, then 60 fading steps down to 1/60.
TEST_F(match_play_draws, SeatOutNotice) {
    const Steps s = steps<NclsTask1925, ncls_spawn_task1925, ncls_task1925_dtor>(
        [](NclsTask1925* p) { ncls_task1925_ctor(p, 0); });
    const std::string full = "sprite 245 180 6480 20x40 a 255 u 0 last 1 src 0 0 64 128";
    ASSERT_EQ(s.size(), 1u + 120);
    EXPECT_TRUE(s[0].empty()) << "the sound wait";
    EXPECT_EQ(s[1], Lines{full});
    EXPECT_EQ(s[60], (Lines{full, full})) << "the last opening step runs the one shown step";
    EXPECT_EQ(s[61], Lines{full}) << "the first closing step, 60/60";
    EXPECT_EQ(s[120], Lines{"sprite 245 180 6480 20x40 a 4 u 0 last 1 src 0 0 64 128"});
}

// The counter-loss notice: the fade layer at 0.7 (alpha 178 when shown) from step 1; after the
// sound wait and 60 steps (1 to 62) the banner (63 to 181) and the caption (hold 120, fades of 60:
// 182 to 360) centred at (240, 120); the announcement's end closes the fade layer (one more shown
// step, 30 fading: 391); then the seat label with sound 25 (392 to 450).
TEST_F(match_play_draws, CounterLossNotice) {
    const Steps s = steps<NclsTask1920, ncls_spawn_task1920, ncls_task1920_dtor>(
        [](NclsTask1920* p) { ncls_task1920_ctor(p, 0); });
    ASSERT_EQ(s.size(), 450u);
    std::map<std::string, std::pair<int32_t, int32_t>> seen;
    for (int32_t n = 1; n <= (int32_t)s.size(); n++) note_lines(seen, n, s[n - 1]);
    EXPECT_EQ(seen["sprite 480x272"], (std::pair{1, 391}));
    EXPECT_EQ(seen["sprite 480x128"], (std::pair{63, 181}));
    EXPECT_EQ(seen[q(D.counter_loss_caption)], (std::pair{182, 360}));
    EXPECT_EQ(seen["sprite 72x25"], (std::pair{392, 450}));
    EXPECT_EQ(seen["se 25 128"], (std::pair{392, 392}));
    EXPECT_EQ(seen.size(), 5u);
    EXPECT_EQ(s[0][0], "sprite 0 0 6380 480x272 a 0 u 0 last 1 src 0 0 16 16");
    EXPECT_EQ(s[40][0], "sprite 0 0 6380 480x272 a 178 u 0 last 1 src 0 0 16 16");
    const int32_t w = 6 * (int32_t)strlen(D.counter_loss_caption);
    EXPECT_EQ(s[181].back(), fmt("text %d 120 6380 '%s' a 0", 240 - w / 2, D.counter_loss_caption));
}

// The turn-action panels and marker drawn for a turn action that is not run itself: its fields are
// set by hand (seat 0 current, ident 1, values 3 and 5).
struct match_play_turn_draws : match_play_draws {
    match_play_turn_draws() {
        ncls_task1909_ctor(&owner_, 0, nullptr);
        owner_.input_enabled = 1;
        owner_.turn_state = 1;
        owner_.frame_counter = 5;   // die frame 5 / 2 % 6 = 2
        values(0, {3, 5});
    }
    ~match_play_turn_draws() override {
        ncls_task_remove_all_children(&parent_);
        ncls_task1909_dtor(&owner_);
    }
    // The log lines of `n` steps of the parent.
    Steps run(int32_t n) {
        Steps out;
        for (int32_t i = 0; i < n; i++) {
            g_log.clear();
            parent_.ops->step(&parent_);
            out.push_back(g_log);
        }
        return out;
    }
    NclsTask* child() { return ncls_task_child_at(&parent_, 0); }
    NclsTask1909 owner_;
};

// The choice panel: the frame (0, 42) 396 x 80, the die face (f / 2) % 6 at (48, 120), the values
// at 114 + 64 i. Opacities by hand: k / 15 of 255 truncated, 1/15 -> 17, 14/15 -> 238; the chosen
// item at a, the others at a / 2 (255 -> 127). After a throw with fade length 60 the thrown face
// stays at 255 while the counter is 16 or more, then k / (60 - 45): 15 -> 255, 14 -> 238, 1 -> 17.
TEST_F(match_play_turn_draws, ChoicePanel) {
    auto panel = [](int32_t a, int32_t die, int32_t die_a, int32_t a0, int32_t a1) {
        Lines l{fmt("box 0 42 112 6400 396x80 a %d mode 3", a)};
        if (die >= 0) l.push_back(fmt("sprite 48 120 6400 64x64 a %d u 0 last 0 src %d 418 64 64", die_a, die * 64));
        l.push_back(fmt("sprite 114 120 6400 64x70 a %d u 0 last 0 src 128 283 64 70", a0));   // value 3
        l.push_back(fmt("sprite 178 120 6400 64x70 a %d u 0 last 0 src 256 283 64 70", a1));   // value 5
        return l;
    };
    spawn_built<NclsTask1912, ncls_spawn_task1912, ncls_task1912_dtor>(
        &parent_, [this](NclsTask1912* p) { ncls_task1912_ctor(p, &owner_); });
    Steps s = run(16);
    EXPECT_EQ(s[0], panel(0, 2, 0, 0, 0));
    EXPECT_EQ(s[1], panel(17, 2, 17, 8, 8));
    Lines last = panel(238, 2, 238, 119, 119), shown = panel(255, 2, 255, 127, 127);
    last.insert(last.end(), shown.begin(), shown.end());
    EXPECT_EQ(s[14], last) << "the last opening step runs the first shown one";
    EXPECT_EQ(s[15], shown);

    // The second choice (value 5) at full opacity, the die halved; nothing while input is off.
    owner_.selection = 2;
    EXPECT_EQ(run(1)[0], panel(255, 2, 127, 127, 255));
    owner_.input_enabled = 0;
    EXPECT_EQ(run(1)[0], Lines{});
    owner_.input_enabled = 1;

    // The die thrown (face 4): closed with fade length 60, one more shown step, then 60 closing.
    owner_.selection = 0, owner_.turn_state = 2, owner_.die_value = 4;
    child()->ops->close(child());
    ncls_task1100_set_duration((NclsTask1100*)child(), 60);
    s = run(61);
    EXPECT_EQ(s[0], panel(255, 2, 255, 127, 127));
    EXPECT_EQ(s[1], panel(255, 3, 255, 127, 127)) << "counter 60";
    EXPECT_EQ(s[45], panel(255, 3, 255, 127, 127)) << "counter 16";
    EXPECT_EQ(s[46], panel(255, 3, 255, 127, 127)) << "counter 15: 15 / 15";
    EXPECT_EQ(s[47], panel(238, 3, 238, 119, 119)) << "counter 14";
    EXPECT_EQ(s[60], panel(17, 3, 17, 8, 8)) << "counter 1";
    EXPECT_EQ(ncls_task_child_count(&parent_), 0u);

    // A value chosen: no die, the panel fades with k / 15.
    owner_.turn_state = 3, owner_.selection = 1;
    spawn_built<NclsTask1912, ncls_spawn_task1912, ncls_task1912_dtor>(
        &parent_, [this](NclsTask1912* p) { ncls_task1912_ctor(p, &owner_); });
    run(15);
    child()->ops->close(child());
    s = run(16);
    EXPECT_EQ(s[1], panel(255, -1, 0, 255, 127));
    EXPECT_EQ(s[2], panel(238, -1, 0, 238, 119));
    EXPECT_EQ(s[15], panel(17, -1, 0, 17, 8));
    EXPECT_EQ(ncls_task_child_count(&parent_), 0u);
}

// The seat picture, 256 x 128: a quarter, 64 x 36 from (0, 0, 64, 32), sliding from its left edge
// 448 - 128 / 4 = 416 to 352 - 32 = 320: x = trunc(416 - 96 r), 1/15 -> 409.6, 14/15 -> 326.4.
TEST_F(match_play_turn_draws, SeatPicture) {
    auto at = [](int32_t x, int32_t a) { return fmt("sprite %d 0 6400 64x36 a %d u 0 last 0 src 0 0 64 32", x, a); };
    spawn_built<NclsTask1914, ncls_spawn_task1914, ncls_task1914_dtor>(
        &parent_, [this](NclsTask1914* p) { ncls_task1914_ctor(p, &owner_); });
    Steps s = run(16);
    EXPECT_EQ(s[0], Lines{at(416, 0)});
    EXPECT_EQ(s[1], Lines{at(409, 17)});
    EXPECT_EQ(s[14], (Lines{at(326, 238), at(320, 255)}));
    EXPECT_EQ(s[15], Lines{at(320, 255)});
    owner_.input_enabled = 0;
    EXPECT_EQ(run(1)[0], Lines{});
    owner_.input_enabled = 1;
    child()->ops->close(child());
    s = run(16);
    EXPECT_EQ(s[0], Lines{at(320, 255)}) << "the shown step that takes the close";
    EXPECT_EQ(s[1], Lines{at(320, 255)}) << "15 / 15";
    EXPECT_EQ(s[2], Lines{at(326, 238)});
    EXPECT_EQ(s[15], Lines{at(409, 17)});
    EXPECT_EQ(ncls_task_child_count(&parent_), 0u);
}

// The blink marker: 58 x 58 at (51, 125) at half opacity (127) from the whole 32 x 32 flash picture (its
// 8 x 8 units, which the draw reads at four texels a unit) in steps 1 to 4 and 9 to 12 of its 30.
TEST_F(match_play_turn_draws, BlinkMarker) {
    const Steps s = steps<NclsTask1913, ncls_spawn_task1913, ncls_task1913_dtor>(ncls_task1913_ctor);
    ASSERT_EQ(s.size(), 30u);
    const Lines mark{"sprite 51 125 6400 58x58 a 127 u 0 last 0 src 0 0 8 8"};
    for (int32_t n = 1; n <= 30; n++)
        EXPECT_EQ(s[n - 1], (n <= 4 || (n >= 9 && n <= 12)) ? mark : Lines{}) << n;
}

// The acknowledge notice: the 30-frame wait (steps 1 to 31), sound 8 (32), then the popup of the
// notice text, held 60 frames: its box from step 33 (15 opening steps, the last also its first
// shown one), the text once the box has grown (fading in from opening step 8, 41, and out over
// the first 8 closing steps, to 114), centred on (240, 136), until its box has closed (121); its
// removal tells the parent with 1911.
TEST_F(match_play_turn_draws, AcknowledgeNotice) {
    static std::vector<int32_t> taken;
    static NclsTaskOps ops;
    taken.clear();
    const NclsTaskOps* plain = parent_.ops;
    ops = *plain;
    ops.handle_message = [](NclsTask*, NclsMessage* m) {
        taken.push_back(m->id);
        return true;
    };
    parent_.ops = &ops;
    const Steps s = steps<NclsTask1910, ncls_spawn_task1910, ncls_task1910_dtor>(ncls_task1910_ctor);
    parent_.ops = plain;
    ASSERT_EQ(s.size(), 121u);
    std::map<std::string, std::pair<int32_t, int32_t>> seen;
    int32_t first_box = -1, last_box = -1;
    for (int32_t n = 1; n <= (int32_t)s.size(); n++) {
        note_lines(seen, n, s[n - 1]);
        for (const std::string& l : s[n - 1])
            if (l.rfind("box ", 0) == 0) last_box = n, first_box = first_box < 0 ? n : first_box;
    }
    EXPECT_EQ(seen["se 8 128"], (std::pair{32, 32}));
    EXPECT_EQ(seen[q(D.turn_notice)], (std::pair{41, 114}));
    EXPECT_EQ((std::pair{first_box, last_box}), (std::pair{33, 121}));
    int x, y, w, h, a;
    ASSERT_EQ(sscanf(s[47][0].c_str(), "box 0 %d %d 6399 %dx%d a %d", &x, &y, &w, &h, &a), 5) << s[47][0];
    // Whole units: a box of an odd width stands half a unit off its middle.
    EXPECT_NEAR(x + w / 2.0, 240, 0.5);
    EXPECT_NEAR(y + h / 2.0, 136, 0.5);
    EXPECT_EQ(a, 255);
    for (const Lines& step : s)
        for (const std::string& l : step)
            EXPECT_TRUE(l.rfind("box ", 0) == 0 || l == "se 8 128" || l.rfind("text ", 0) == 0) << l;
    EXPECT_EQ(taken, std::vector<int32_t>{1911});
}

}  // namespace
