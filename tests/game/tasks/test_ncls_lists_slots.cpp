// The slot choosers on a recording table of draws, pad and sound, over small slot tables: the
// selection list's build, scrolling, confirm and cancel with the messages its parent receives, the
// rows' glide and drawing, the two record choosers switching records and values and reporting the
// choice, their strips and portraits, and the fallback message on an exhausted task heap. Places,
// alphas and records are worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "game/foundation/heaps.h"
#include "game/gfx/gfx_textures.h"
#include "game/engine_c/parts/text_units.h"
#include "game/tasks/ncls_task.h"
#include "tests/game/app/app_env.h"
#include "tests/game/tasks/ncls_io_log.h"
#include "tests/game/tasks/ncls_regions.h"
#include "tests/game/tasks/ncls_registry_double.h"

namespace {

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

using namespace ncls_test;
using Ids = std::vector<int32_t>;

Log g_received;   // what reaches the parent, with the choice's fields

bool parent_handler(NclsTask*, NclsMessage* m) {
    if (m->id == kNclsMsgChoice) {
        auto* c = (NclsMessage1409*)m;
        g_received.push_back(fmt("1409 %d %d %d", c->table_record, c->record, c->value));
    } else if (m->id == kNclsMsgValueChosen) {
        auto* c = (NclsMessage1946*)m;
        g_received.push_back(fmt("1946 %d %d", c->record, c->value));
    } else {
        g_received.push_back(std::to_string(m->id));
    }
    return true;
}
const NclsTaskOps kParentOps = [] {
    NclsTaskOps o = ncls_task_ops;
    o.handle_message = parent_handler;
    return o;
}();

// A watched task: its first word after the task part.
struct Watched {
    NclsTask task;
    uint64_t word;
};

class ncls_lists_slots : public ::testing::Test {
  protected:
    void SetUp() override {
        g_log.clear();
        g_received.clear();
        g_buttons.clear();
        g_held.clear();
        ncls_io_set(&kLogIo);
        ncls_trace_set([](const NclsNode*, bool) {});
        ncls_task_base_ctor(&parent_, "parent", true, false);
        parent_.ops = &kParentOps;
        for (int b = 0; b < 2; b++) {
            for (int r = 0; r < 6; r++) table_.banks[b][r] = &records_[b][r];
            table_.banks[b][6] = nullptr;
        }
        table_.current = 3;
    }
    void TearDown() override {
        ncls_task_terminate(&parent_);
        ncls_task_dtor(&parent_);
        EXPECT_EQ(ncls_task_heap.used, 0u) << "every task and message given back";
        ncls_trace_set(nullptr);
        ncls_io_set(nullptr);
    }
    void reset() {
        TearDown();
        SetUp();
        for (auto& bank : records_)
            for (NclsSlotRecord& r : bank) r = {};
    }
    // One frame of the parent with the buttons pressed and held; its draws and sounds.
    Log frame(std::set<int32_t> pressed = {}, std::set<int32_t> held = {}) {
        g_buttons = std::move(pressed);
        g_held = std::move(held);
        g_log.clear();
        ncls_task_step(&parent_);
        return g_log;
    }
    static Log sounds(const Log& l) {
        Log out;
        for (const std::string& s : l)
            if (s.rfind("se ", 0) == 0) out.push_back(s);
        return out;
    }
    // Bank 1 records 0..n-1 in use.
    void use_records(int n) {
        for (int r = 0; r < 6; r++) records_[1][r].state = r < n ? 1 : 0;
    }
    NclsTask1400* spawn_list(int32_t cancel_allowed) {
        NclsTask1400 p;
        ncls_task1400_ctor(&p, cancel_allowed, &table_);
        auto* t = (NclsTask1400*)ncls_spawn_task1400(&parent_, &p);
        ncls_task1400_dtor(&p);
        return t;
    }
    template <typename F>
    static void each_row(NclsTask* list, F&& f) {
        for (int32_t i = 0; i < (int32_t)ncls_task_child_count(list); i++) {
            NclsTask* c = ncls_task_child_at(list, i);
            if (c->type_id == kNclsType1401) f((NclsTask1401*)c);
        }
    }
    static Ids types(const NclsTask* t) {
        Ids out;
        for (int32_t i = 0; i < (int32_t)ncls_task_child_count(t); i++) out.push_back(ncls_task_child_at(t, i)->type_id);
        return out;
    }
    static const char* text_of(NclsTask* t, int32_t index) { return ((NclsTask1102*)ncls_task_child_at(t, index))->text[0]; }

    ncls_test::TaskHeapRegion task_heap_;
    NclsTask parent_;
    NclsSlotRecord records_[2][6] = {};
    NclsSlotTable table_ = {};
};

// ---------------------------------------------------------------------------------------------
// Selection list

TEST_F(ncls_lists_slots, ListBuildsRowsOverTheLeadingUsedRecordsAndBrowsesOnceTheyArrive) {
    records_[1][0].state = 1, records_[1][1].state = 2, records_[1][3].state = 1;   // a gap at 2
    NclsTask1400* list = spawn_list(1);
    EXPECT_EQ(sounds(frame()), Log{"se 6 128"});
    EXPECT_EQ(g_received, Log{"1410"});
    EXPECT_EQ(list->count, 2);
    // Rows for records 0 and 1 and one empty row, each one eased step from 16 units below its
    // place 22 + 74 e toward it: y = target + 16 (28 / 29)^2 = target + 14.9.
    Ids records;
    std::vector<int32_t> ys;
    each_row(list, [&](NclsTask1401* r) {
        records.push_back(r->record);
        ys.push_back((int32_t)r->y);
        EXPECT_EQ(r->x, 16.0f);
        EXPECT_EQ(r->width, 448.0f);
        EXPECT_EQ(r->duration, 30);
    });
    EXPECT_EQ(records, (Ids{0, 1, -1}));
    EXPECT_EQ(ys, (std::vector<int32_t>{36, 110, 184}));
    for (int f = 2; f <= 29; f++) frame();
    // The 29th draw lands on the target; the list browses once no row has frames left.
    each_row(list, [&, e = 0](NclsTask1401* r) mutable { EXPECT_NEAR(r->y, 22 + 74 * e++, 1e-3); });
    EXPECT_EQ(list->state, 0);
    frame();
    EXPECT_EQ(list->state, 1);
    // The opening's last frame draws twice as it turns open: frames left 0, then -1, in place.
    each_row(list, [&, e = 0](NclsTask1401* r) mutable {
        EXPECT_NEAR(r->y, 22 + 74 * e++, 1e-3);
        EXPECT_EQ(r->frames_left, -1);
    });
}

TEST_F(ncls_lists_slots, ListScrollsConfirmsAndCancels) {
    struct Case {
        const char* name;
        int used;
        int32_t cancel_allowed;
        std::vector<std::set<int32_t>> presses;
        int32_t first;
        Ids records;                   // of the rows in child order
        std::vector<int32_t> targets;  // their target y
        std::vector<bool> closing;
        Log sounds;
        Log received;                  // after the build's 1410
        int32_t state;
    } const cases[] = {
        {"5 records, down", 5, 1, {{14}}, 1, {0, 1, 2, 3}, {-50, 22, 94, 166}, {1, 0, 0, 0}, {"se 1 128"}, {}, 1},
        {"5 records, up", 5, 1, {{12}}, 4, {4, 0, 1, 2}, {22, 94, 166, 238}, {0, 0, 0, 1}, {"se 1 128"}, {}, 1},
        {"3 records shown", 3, 1, {{12}, {14}}, 0, {0, 1, 2}, {22, 96, 170}, {0, 0, 0}, {}, {}, 1},
        {"no records: up finds -1 shown", 0, 1, {{12}}, 0, {-1, -1, -1}, {22, 96, 170}, {0, 0, 0}, {}, {}, 1},
        {"no records: down brings record 3", 0, 1, {{14}}, 1, {-1, -1, -1, 3}, {-50, 22, 94, 166}, {1, 0, 0, 0},
         {"se 1 128"}, {}, 1},
        {"the leaving row still counts", 4, 1, {{12}, {12}}, 3, {3, 0, 1, 2}, {22, 94, 166, 238}, {0, 0, 0, 1},
         {"se 1 128"}, {}, 1},
        {"cancel refused, confirm not tried", 3, 0, {{16, 17}}, 0, {0, 1, 2}, {22, 96, 170}, {0, 0, 0}, {}, {}, 1},
        // Leaving, each row goes 16 units below its place.
        {"cancel", 3, 1, {{16}}, 0, {0, 1, 2}, {38, 112, 186}, {1, 1, 1}, {}, {}, 3},
        {"confirm", 2, 1, {{17}}, 0, {0, 1, -1}, {38, 112, 186}, {1, 1, 1}, {"se 6 128"}, {"1411"}, 2},
        {"button 11", 3, 1, {{11}}, 0, {0, 1, 2}, {22, 96, 170}, {0, 0, 0}, {}, {"1967"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != cases) reset();
        use_records(c.used);
        NclsTask1400* list = spawn_list(c.cancel_allowed);
        for (int f = 0; f < 30; f++) frame();
        ASSERT_EQ(list->state, 1);
        g_received.clear();
        Log heard;
        for (const auto& p : c.presses)
            for (const std::string& s : sounds(frame(p))) heard.push_back(s);
        Ids records;
        std::vector<int32_t> targets;
        std::vector<bool> closing;
        each_row(list, [&](NclsTask1401* r) {
            records.push_back(r->record);
            targets.push_back(r->target_y);
            closing.push_back(r->close_requested);
        });
        EXPECT_EQ(list->first, c.first);
        EXPECT_EQ(records, c.records);
        EXPECT_EQ(targets, c.targets);
        EXPECT_EQ(closing, c.closing);
        EXPECT_EQ(heard, c.sounds);
        EXPECT_EQ(g_received, c.received);
        EXPECT_EQ(list->state, c.state);
    }
}

// Confirmed on frame 31: the rows turn to closing in that frame's draw, close over 30 frames and
// report; the childless list then reports and its parent removes it, all on frame 61.
TEST_F(ncls_lists_slots, ConfirmedListLeavesOnceItsRowsHaveClosed) {
    use_records(4);
    spawn_list(1);
    for (int f = 1; f <= 30; f++) frame();
    frame({17});
    for (int f = 32; f <= 60; f++) frame();
    ASSERT_EQ(ncls_task_child_count(&parent_), 1u);
    EXPECT_EQ(ncls_task_child_count(ncls_task_child_at(&parent_, 0)), 3u);
    frame();
    EXPECT_EQ(ncls_task_child_count(&parent_), 0u);
    EXPECT_EQ(g_received, (Log{"1410", "1411"}));
}

// ---------------------------------------------------------------------------------------------
// Record choosers

class ncls_lists_slots_chooser : public ncls_lists_slots {
  protected:
    void SetUp() override {
        ncls_lists_slots::SetUp();
        // Usable: 0, 2 and 5; 1 has no first value, 3 is the current record, 4 is missing.
        set_values(0, {7, 0, 6, 0, 0, 0});
        set_values(2, {3, 0, 5, 0, 0, 0});
        set_values(3, {1, 2, 3, 4, 5, 6});
        set_values(5, {1, 2, 3, 4, 5, 0});
        table_.banks[0][4] = nullptr;
        for (int r = 0; r < 6; r++) records_[1][r].ident = r;
    }
    void set_values(int r, std::vector<int32_t> v) {
        for (int i = 0; i < 6; i++) records_[0][r].values[i] = v[i];
    }
    NclsTask1402* spawn_1402(NclsTask* watched = nullptr) {
        NclsTask1402 p;
        ncls_task1402_ctor(&p, 99, &table_, watched);
        auto* t = (NclsTask1402*)ncls_spawn_task1402(&parent_, &p);
        ncls_task1402_dtor(&p);
        return t;
    }
    NclsTask1405* spawn_1405(NclsTask* watched = nullptr) {
        NclsTask1405 p;
        ncls_task1405_ctor(&p, &table_, watched);
        auto* t = (NclsTask1405*)ncls_spawn_task1405(&parent_, &p);
        ncls_task1405_dtor(&p);
        return t;
    }
    // The text of the newest value box.
    static const char* value_text(NclsTask* chooser) {
        const int32_t i = ncls_task_find_last_child_index(chooser, kNclsType1102);
        return i > 0 ? ((NclsTask1102*)ncls_task_child_at(chooser, i))->text[0] : "(no box)";
    }
    // Frames until the parent has removed its children, at most `limit`.
    void run_out(int limit = 200) {
        for (int f = 0; f < limit && ncls_task_child_count(&parent_) != 0; f++) frame();
        EXPECT_EQ(ncls_task_child_count(&parent_), 0u);
    }
};

TEST_F(ncls_lists_slots_chooser, SwitchesRecordsAndValuesAndReportsTheChoice) {
    NclsTask1402* c = spawn_1402();
    const Log first = frame();
    EXPECT_EQ(types(c), (Ids{1102, 1403, 1404, 1102}));
    EXPECT_STREQ(text_of(c, 0), "Choose a record"_units);
    EXPECT_EQ(c->record, 0);
    EXPECT_STREQ(value_text(c), "Bloom"_units);   // value 7
    EXPECT_EQ(sounds(first), Log{"se 6 128"});
    EXPECT_EQ(g_received, Log{"1412"});
    const Log arrows = {"up 270 106 6200 100 a 255 mode 3", "down 270 198 6200 100 a 255 mode 3"};
    EXPECT_EQ(Log(first.end() - 2, first.end()), arrows);
    struct Step {
        std::set<int32_t> press;
        int32_t record, value_pos;
        const char* text;
        Log sounds;
    } const script[] = {
        {{14}, 2, 0, "Gale"_units, {"se 6 128"}},     // past 1, which has no first value
        {{14}, 5, 0, "Ember"_units, {"se 6 128"}},    // past the current 3 and the missing 4
        {{14}, 0, 0, "Bloom"_units, {"se 6 128"}},    // wraps
        {{12}, 5, 0, "Ember"_units, {"se 6 128"}},    // back wraps
        {{12}, 2, 0, "Gale"_units, {"se 6 128"}},
        {{13}, 2, 0, "Gale"_units, {}},               // value 1 is 0: stays at 0, no sound
        {{15}, 2, 2, "Spark"_units, {"se 1 128"}},    // wraps to the last non-zero of 4..1
        {{13}, 2, 0, "Gale"_units, {"se 1 128"}},     // value 3 is 0: back to 0
        {{15}, 2, 2, "Spark"_units, {"se 1 128"}},
        {{4}, 2, 2, "Spark"_units, {}},
        {{11}, 2, 2, "Spark"_units, {}},
    };
    for (const Step& s : script) {
        SCOPED_TRACE(*s.press.begin());
        EXPECT_EQ(sounds(frame(s.press)), s.sounds);
        EXPECT_EQ(c->record, s.record);
        EXPECT_EQ(c->value_pos, s.value_pos);
        EXPECT_STREQ(value_text(c), s.text);
    }
    // The strip and portrait shown are the record's, the earlier ones closing.
    auto* strip = (NclsTask1403*)ncls_task_child_at(c, ncls_task_find_last_child_index(c, kNclsType1403));
    auto* portrait = (NclsTask1404*)ncls_task_child_at(c, ncls_task_find_last_child_index(c, kNclsType1404));
    EXPECT_EQ(strip->record, 2);
    EXPECT_EQ(portrait->kind, 2);
    EXPECT_FALSE(strip->close_requested);
    EXPECT_EQ(sounds(frame({16})), Log{"se 2 128"});
    EXPECT_EQ(c->state, 1);
    frame({14});   // no input once closed
    EXPECT_EQ(c->record, 2);
    run_out();
    EXPECT_EQ(g_received, (Log{"1412", "1966", "1967", "1413", "1409 3 2 5"}));
}

TEST_F(ncls_lists_slots_chooser, OneUsableRecordNothingUsableAndTheHeldButton) {
    // Only record 2 usable: no arrows, and switching changes nothing and plays nothing.
    set_values(0, {0, 0, 0, 0, 0, 0});
    set_values(5, {0, 0, 0, 0, 0, 0});
    NclsTask1402* c = spawn_1402();
    for (const std::string& s : frame()) EXPECT_EQ(s.find("up "), std::string::npos) << s;
    EXPECT_EQ(c->record, 2);
    for (int32_t b : {12, 14}) {
        EXPECT_EQ(sounds(frame({b})), Log{}) << b;
        EXPECT_EQ(c->record, 2);
    }

    // Button 17 held: every text box hidden, the header too; strips and portraits draw nothing and
    // no other button acts.
    frame({}, {17});
    for (int32_t i = 0; i < (int32_t)ncls_task_child_count(c); i++) {
        if (ncls_task_child_at(c, i)->type_id == kNclsType1102) {
            EXPECT_FALSE(((NclsTask1102*)ncls_task_child_at(c, i))->visible) << i;
        }
    }
    EXPECT_EQ(c->shown, 0);
    for (const std::string& s : frame({15}, {17})) EXPECT_EQ(s.find("box 0 136"), std::string::npos) << s;
    EXPECT_EQ(c->value_pos, 0);
    frame();
    EXPECT_EQ(c->shown, 1);
    EXPECT_TRUE(((NclsTask1102*)ncls_task_child_at(c, 0))->visible);

    // Nothing usable: the self-closing box alone, no header and no 1412; 1408 once it has gone.
    reset();
    table_.current = 0;
    set_values(0, {1, 0, 0, 0, 0, 0});
    c = spawn_1402();
    frame();
    EXPECT_EQ(types(c), (Ids{1102}));
    EXPECT_STREQ(text_of(c, 0), "Nothing to choose."_units);
    EXPECT_EQ(((NclsTask1102*)ncls_task_child_at(c, 0))->hold, 90);
    EXPECT_EQ(c->state, 2);
    EXPECT_EQ(sounds(frame({16})), Log{});
    EXPECT_EQ(c->state, 2);
    run_out();
    EXPECT_EQ(g_received, Log{"1408"});
}

TEST_F(ncls_lists_slots_chooser, WatchedTaskClosesTheChoosersOnce) {
    Watched w;
    ncls_task_base_ctor(&w.task, "watched", false, false);
    for (bool player_first : {false, true}) {
        SCOPED_TRACE(player_first);
        w.word = 1;
        NclsTask1402* c = spawn_1402(&w.task);
        frame();
        frame();
        EXPECT_EQ(c->state, 0);
        if (player_first) frame({16});
        w.word = 0;
        frame();
        EXPECT_EQ(c->state, 1);
        run_out();
        EXPECT_EQ(g_received, (Log{"1412", "1413", "1409 3 0 7"}));
        g_received.clear();
    }
    // The second chooser: the watched task closes it, which reports at once.
    w.word = 0;
    spawn_1405(&w.task);
    frame();
    frame();
    EXPECT_EQ(ncls_task_child_count(&parent_), 0u);
    EXPECT_EQ(g_received, (Log{"1412", "1413", "1946 3 1"}));
    ncls_task_dtor(&w.task);
}

TEST_F(ncls_lists_slots_chooser, SecondChooserShowsTheCurrentRecordAndReportsItsValue) {
    table_.current = 1;   // not usable by the first chooser, shown by the second all the same
    set_values(1, {4, 0, 0, 0, 0, 8});
    NclsTask1405* c = spawn_1405();
    EXPECT_EQ(sounds(frame()), Log{"se 6 128"});
    EXPECT_EQ(types(c), (Ids{1102, 1406, 1407, 1102}));
    EXPECT_STREQ(text_of(c, 0), "Choose a value"_units);
    EXPECT_EQ(((NclsTask1407*)ncls_task_child_at(c, 2))->kind, 1);
    EXPECT_STREQ(value_text(c), "Stone"_units);
    struct Step {
        int32_t press, value_pos;
        const char* text;
        Log sounds;
    } const script[] = {
        {15, 5, "Shade"_units, {"se 1 128"}},   // wraps to 5, which is non-zero
        {13, 0, "Stone"_units, {"se 1 128"}},   // past the last position
        {13, 0, "Stone"_units, {}},             // value 1 is 0
        {12, 0, "Stone"_units, {}},             // no record switching
        {15, 5, "Shade"_units, {"se 1 128"}},
    };
    for (const Step& s : script) {
        SCOPED_TRACE(s.press);
        EXPECT_EQ(sounds(frame({s.press})), s.sounds);
        EXPECT_EQ(c->value_pos, s.value_pos);
        EXPECT_STREQ(value_text(c), s.text);
    }
    EXPECT_EQ(sounds(frame({16})), Log{"se 2 128"});
    EXPECT_EQ(ncls_task_child_count(&parent_), 0u) << "the close reports 101 at once";
    EXPECT_EQ(g_received, (Log{"1412", "1413", "1946 1 8"}));
}

// Every spawn and send of the family falls back to message 200 when the task heap is full.
TEST_F(ncls_lists_slots_chooser, ExhaustedHeapDeliversTheFallbackMessage) {
    NclsTask1400 list;
    ncls_task1400_ctor(&list, 1, &table_);
    list.parent = &parent_;
    NclsTask1402 chooser;
    ncls_task1402_ctor(&chooser, 0, &table_, nullptr);
    chooser.parent = &parent_;
    ncls_test::Region queues(8192);
    NclsHeap* task_heap = parent_.messages.heap;
    parent_.messages.heap = list.messages.heap = chooser.messages.heap = &queues.heap;
    std::vector<void*> filler;
    for (uint64_t size = kNclsTaskHeapSize; size >= 8; size /= 2)
        while (void* p = ncls_alloc(nullptr, size)) filler.push_back(p);
    const auto queued = [](const NclsTask* t) {
        Ids out;
        for (int32_t i = 0; i < (int32_t)ncls_list_count(&t->messages); i++)
            out.push_back(((NclsMessage*)ncls_list_element_at(&t->messages, i))->id);
        return out;
    };
    use_records(2);
    ncls_task1400_build(&list);   // three rows, then 1410
    EXPECT_EQ(queued(&list), (Ids{200, 200, 200}));
    EXPECT_EQ(queued(&parent_), (Ids{200}));
    NclsTask1401 row;
    ncls_task1401_ctor_empty(&row, &list);
    EXPECT_EQ(ncls_spawn_task1401_at(&list, 0, &row), nullptr);
    ncls_task1401_dtor(&row);
    ncls_task1402_build(&chooser);   // header, strip, portrait and value box, then 1412
    EXPECT_EQ(queued(&chooser), (Ids{200, 200, 200, 200}));
    NclsMessage1946 m;
    ncls_msg1946_ctor(&m, 1, 2, &chooser);
    ncls_send_msg1946(&chooser, &m);
    NclsMsg1966::notify(&chooser);
    EXPECT_EQ(queued(&list), (Ids{200, 200, 200, 200}));
    EXPECT_EQ(queued(&parent_), (Ids{200, 200, 200, 200}));
    EXPECT_EQ(ncls_task_child_count(&list) + ncls_task_child_count(&chooser), 0u);
    // The fallback messages are statics: unlink them without destroying.
    for (NclsTask* t : {(NclsTask*)&list, (NclsTask*)&chooser, &parent_}) ncls_list_clear(&t->messages);
    parent_.messages.heap = list.messages.heap = chooser.messages.heap = task_heap;
    for (void* p : filler) ncls_free(nullptr, p);
    ncls_task1400_dtor(&list);
    ncls_task1402_dtor(&chooser);
}

// ---------------------------------------------------------------------------------------------
// Drawing, with the pictures in a registry double

class ncls_lists_slots_draw : public ncls_lists_slots {
  protected:
    ncls_test::RegistryDouble registry_{{ncls_embedded_data.ui_sheet, {512, 512}},
                                        {ncls_embedded_data.kind_icons[2], {64, 128}},
                                        {ncls_embedded_data.kind_portraits[1], {256, 512}}};
};

// A row at (16, 22) of kind 2 ("Heron" in its two-byte units, 60 wide) with values (3, 0, 5, 0, 0, 9): the icon at
// cx = 32, the name ending at cx - 12 + 115 = 135, the status line at y 60, the value cells from
// x 140 (position 5 is never drawn).
TEST_F(ncls_lists_slots_draw, RowDrawsIconNameStatusLineAndValues) {
    const std::string head[] = {"box 0 16 22 6300 448x64 a 255 mode 3",
                                "sprite 32 22 6300 32x64 a 255 u 0 last 1 src 0 0 64 128",
                                "text 75 32 6300 'H e r o n ' a 255"};
    const std::string cells[] = {"sprite 140 22 6300 64x70 a 255 u 0 last 1 src 128 283 64 70",
                                 "sprite 268 22 6300 64x70 a 255 u 0 last 1 src 256 283 64 70"};
    const std::string status = "sprite 20 60 6300 115x24 a 255 u 0 last 1 src 148 362 115 24";
    const auto mark = [](int x, int y) { return fmt("sprite %d %d 6300 40x16 a 255 u 0 last 1 src 152 390 40 16", x, y); };
    struct Case {
        int32_t status, marks;
        Log middle;
    } const cases[] = {
        {1, 2, {status, mark(56, 68), mark(23, 62)}},
        {2, 3, {status, mark(90, 62), mark(56, 68), mark(23, 62)}},
        {2, 0, {status}},
        {1, 4, {status}},
        {3, 0, {"text 51 56 6300 'R e s t i n g ' a 255"}},
        {4, 0, {"text 87 56 6300 'A w a y ' a 255"}},
        {5, 1, {}},
    };
    records_[1][0].ident = 2;
    for (int i = 0; i < 6; i++) records_[1][0].values[i] = std::vector<int32_t>{3, 0, 5, 0, 0, 9}[i];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status * 10 + c.marks);
        records_[1][0].state = c.status;
        records_[1][0].counter = c.marks;
        NclsTask1401 row;
        ncls_task1401_ctor(&row, 0, &table_, nullptr);
        ncls_elem_set_pos(&row, 16, 22);
        ncls_task_set_size(&row, 448, 64);
        g_log.clear();
        ncls_task1401_draw(&row, 255);
        Log expected(std::begin(head), std::end(head));
        expected.insert(expected.end(), c.middle.begin(), c.middle.end());
        expected.insert(expected.end(), std::begin(cells), std::end(cells));
        EXPECT_EQ(g_log, expected);
        ncls_task1401_dtor(&row);
    }
    // An empty row holds its place and draws nothing.
    NclsTask1401 empty;
    ncls_task1401_ctor_empty(&empty, nullptr);
    ncls_elem_set_pos(&empty, 16, 96);
    ncls_task_set_size(&empty, 448, 64);
    g_log.clear();
    ncls_task1401_draw(&empty, 8);
    EXPECT_EQ(g_log, Log{});
    ncls_task1401_dtor(&empty);
}

// Alphas by hand: trunc(255 f), the unselected icons at half; the panel top at
// trunc(112 + 40 (1 - f)) and its height trunc(80 f).
TEST_F(ncls_lists_slots_draw, StripsAndPortraitsFollowTheirFraction) {
    NclsTask1402 owner;
    ncls_task1402_ctor(&owner, 0, &table_, nullptr);
    owner.value_pos = 2;
    for (int i = 0; i < 6; i++) records_[0][4].values[i] = std::vector<int32_t>{3, 0, 5, 0, 0, 0}[i];
    NclsTask1403 strip;
    ncls_task1403_ctor(&strip, 4, &table_, &owner);
    NclsTask1404 portrait;
    ncls_task1404_ctor(&portrait, 1, &owner);
    struct Case {
        float f;
        Log expected;
    } const cases[] = {
        {1.0f,
         {"box 0 136 112 6200 332x80 a 255 mode 3", "sprite 144 120 6200 64x64 a 127 u 0 last 1 src 128 283 64 64",
          "sprite 272 120 6200 64x64 a 255 u 0 last 1 src 256 283 64 64",
          "sprite 64 0 6201 64x132 a 255 u 0 last 1 src 0 0 64 128"}},
        {0.5f,
         {"box 0 136 132 6200 332x40 a 127 mode 3", "sprite 144 120 6200 64x64 a 63 u 0 last 1 src 128 283 64 64",
          "sprite 272 120 6200 64x64 a 127 u 0 last 1 src 256 283 64 64",
          "sprite 16 0 6201 64x132 a 127 u 0 last 1 src 0 0 64 128"}},
        {0.0f,
         {"box 0 136 152 6200 332x0 a 0 mode 3", "sprite 144 120 6200 64x64 a 0 u 0 last 1 src 128 283 64 64",
          "sprite 272 120 6200 64x64 a 0 u 0 last 1 src 256 283 64 64",
          "sprite -32 0 6201 64x132 a 0 u 0 last 1 src 0 0 64 128"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f);
        g_log.clear();
        ncls_task1403_draw(&strip, c.f);
        ncls_task1404_draw(&portrait, c.f);
        EXPECT_EQ(g_log, c.expected);
    }
    // Hidden while the owner's shown flag is clear; a portrait whose picture is missing is skipped.
    owner.shown = 0;
    g_log.clear();
    ncls_task1403_draw(&strip, 1.0f);
    ncls_task1404_draw(&portrait, 1.0f);
    EXPECT_EQ(g_log, Log{});
    owner.shown = 1;
    portrait.kind = 3;
    g_log.clear();
    ncls_task1404_draw(&portrait, 1.0f);
    EXPECT_EQ(g_log, Log{});

    // The second chooser's strip: six icons from x 72 in a 396-wide panel.
    NclsTask1405 second;
    ncls_task1405_ctor(&second, &table_, nullptr);
    second.value_pos = 5;
    for (int i = 0; i < 6; i++) records_[0][4].values[i] = std::vector<int32_t>{1, 0, 0, 0, 0, 8}[i];
    NclsTask1406 strip6;
    ncls_task1406_ctor(&strip6, 4, &table_, &second);
    g_log.clear();
    ncls_task1406_draw(&strip6, 1.0f);
    EXPECT_EQ(g_log, (Log{"box 0 72 112 6200 396x80 a 255 mode 3",
                          "sprite 80 120 6200 64x64 a 127 u 0 last 1 src 0 283 64 64",
                          "sprite 400 120 6200 64x64 a 255 u 0 last 1 src 448 283 64 64"}));
    for (NclsTask1100* t : {(NclsTask1100*)&strip, (NclsTask1100*)&portrait, (NclsTask1100*)&strip6}) ncls_task1100_dtor(t);
    ncls_task1402_dtor(&owner);
    ncls_task1405_dtor(&second);
}

// The list's rows open with alpha trunc((30 - k) 255 / 30): 0, 8, 17, ..., 246, then 255.
TEST_F(ncls_lists_slots_draw, RowsOpenWithTheirIntegerAlpha) {
    use_records(1);
    spawn_list(1);
    std::vector<int32_t> alphas;
    for (int f = 0; f < 31; f++) {
        int a = -1;
        for (const std::string& line : frame())
            if (sscanf(line.c_str(), "box 0 %*d %*d %*d %*dx%*d a %d", &a) == 1) break;
        alphas.push_back(a);
    }
    EXPECT_EQ(std::vector<int32_t>(alphas.begin(), alphas.begin() + 3), (std::vector<int32_t>{0, 8, 17}));
    EXPECT_EQ(alphas[29], 246);
    EXPECT_EQ(alphas[30], 255);
}

}  // namespace
