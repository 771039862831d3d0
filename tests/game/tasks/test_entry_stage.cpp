// The board game's entry stage under a root: the controller that 1301 builds, its seat list
// editor, its handler's answers to the stage's messages, the name entry that hands over to Engine
// C's name-entry scene, the announcement, the entry menu's window and input, the back prompt, and
// the seats that travel up to the root in message 2022.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/scenes/name_entry.h"
#include "game/foundation/game_data.h"
#include "game/tasks/ncls_entry.h"
#include "tests/game/app/app_env.h"
#include "tests/game/tasks/ncls_io_log.h"
#include "tests/game/tasks/ncls_regions.h"
#include "tests/game/tasks/ncls_registry_double.h"

using namespace ncls_test;

namespace {

// Registered while the globals are initialised, before any test runs; GoogleTest owns the object.
// The pointer is kept just to give the call a place at namespace scope.
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

// The types come out in child order, and the expectations compare whole vectors, so a test fails
// on a wrong order or an extra child as well as on a missing one.
std::vector<int32_t> types_of(const NclsTask* t) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < (int32_t)ncls_task_child_count(t); i++) out.push_back(ncls_task_child_at(t, i)->type_id);
    return out;
}

// What reached the parent: ids, and the seats of every 2022.
struct Seen {
    int32_t id;
    std::vector<std::pair<int32_t, int32_t>> seats;
    // Separates the two ways a 2022 arises in these tests: true when it follows the editor's
    // confirm, false when it answers a 2020. For other ids it stays false.
    bool from_report;
};
std::vector<Seen> g_seen;

// Copies the pairs of seat and ident out in list order and leaves the list as it was. The list
// holds pointers, so the entries must still be alive when this runs.
std::vector<std::pair<int32_t, int32_t>> seats_of(const NclsSeatEntryList* l) {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (NclsListIter it = ncls_list_begin(l); ncls_list_iter_ne(it, ncls_list_end(l)); ncls_list_iter_next(&it)) {
        const auto* e = (const NclsSeatEntry*)ncls_list_iter_get(it);
        out.push_back({e->seat, e->ident});
    }
    return out;
}

// The taker of a 2022 owns its seat entries, as the root's match controller does.
bool record_parent(NclsTask*, NclsMessage* m) {
    Seen s = {m->id, {}, false};
    if (m->id == kNclsMsgMatch) {
        const NclsSeatEntryList* l = &((NclsMessage2022*)m)->seats;
        // The seats are copied before the loop below frees the entries, since g_seen is read long
        // after the message has gone. Only the entries are freed here; the list itself stays part
        // of the message.
        s.seats = seats_of(l);
        s.from_report = ((NclsMessage2022*)m)->from_report;
        for (NclsListIter it = ncls_list_begin(l); ncls_list_iter_ne(it, ncls_list_end(l)); ncls_list_iter_next(&it))
            ncls_heap_free(ncls_g_heap, ncls_list_iter_get(it));
    }
    g_seen.push_back(s);
    return true;
}
std::vector<int32_t> seen_ids() {
    std::vector<int32_t> out;
    for (const Seen& s : g_seen) out.push_back(s.id);
    return out;
}

std::vector<int32_t> g_rolls;
size_t g_roll;
// Answers 0 once the script has run out. A test that sets no rolls therefore draws ident 0 from a
// fresh stock, which is why its controller starts with the seat {0, 0}.
int32_t next_roll() { return g_roll < g_rolls.size() ? g_rolls[g_roll++] : 0; }
NclsIo g_io = kLogIo;

// A parent that records what reaches it, over the task heap and an object heap of their own.
struct entry_stage : ::testing::Test {
    // The task heap already has its region when this body runs, because task_heap_ is a member and
    // is built first. The object heap is swapped in before the parent is built, so what the tasks
    // take from it is counted in objects_ and can be checked at the end.
    entry_stage() {
        g_io.rand = next_roll;
        ncls_io_set(&g_io);
        g_rolls.clear();
        g_roll = 0;
        g_log.clear();
        g_buttons.clear();
        g_seen.clear();
        saved_ = ncls_object_heap;
        ncls_object_heap = &objects_.heap;
        ops_ = ncls_task_ops;
        // Everything but the message handler stays the base task's, so the parent steps and closes
        // its children as an ordinary task does, while a message that its children do not keep
        // ends in g_seen.
        ops_.handle_message = record_parent;
        ncls_task_base_ctor(&parent_, "parent", true, false);
        parent_.ops = &ops_;
        ncls_task_start(&parent_);
    }
    // Every test of the fixture ends with this leak check. The parent must be terminated and
    // destroyed first, as its subtree still holds blocks until then, and the saved heap goes back
    // only after the counting. The regions themselves are freed later, with the members.
    ~entry_stage() override {
        ncls_task_terminate(&parent_);
        ncls_task_dtor(&parent_);
        EXPECT_EQ(ncls_task_heap.used, 0u) << "every task and message went back to the task heap";
        EXPECT_EQ(block_count(objects_.heap), 0u) << "every entry, list and stock went back";
        ncls_object_heap = saved_;
        ncls_io_set(nullptr);
    }
    void frame() { parent_.ops->step(&parent_); }
    void frames(int n) {
        for (int i = 0; i < n; i++) frame();
    }
    // The frames until the predicate holds, at most `limit`; the count, or -1.
    template <typename F>
    int until(F&& done, int limit = 600) {
        // A frame is run before the first look at the predicate, so a condition that already holds
        // still costs one frame and answers 1. Callers can thus compare the count with an exact
        // number of frames, and a timeout of -1 fails their check for more than 0.
        for (int i = 1; i <= limit; i++) {
            frame();
            if (done()) return i;
        }
        return -1;
    }
    // The button is down for exactly one frame. That frame counts: a test that presses and then
    // calls frames(2) has stepped the tree three times.
    void press(int32_t b) {
        g_buttons = {b};
        frame();
        g_buttons.clear();
    }
    NclsTask2021* spawn_controller() {
        // The local task is a pattern for the spawn call and is destroyed before this returns.
        // Tests must work with the returned task, which is the one in the tree.
        NclsTask2021 c;
        ncls_task2021_ctor(&c);
        auto* t = (NclsTask2021*)ncls_spawn_task2021(&parent_, &c);
        ncls_task2021_dtor(&c);
        return t;
    }
    NclsTask2006* editor(NclsTask* c) { return (NclsTask2006*)ncls_task_find_child(c, kNclsType2006, 0); }
    // The size must be that of the concrete message type, because the larger messages carry fields
    // behind the common head that a copy of sizeof(NclsMessage) would lose. The copy comes from
    // the heap since it is handled in a later step, when the caller's local may be gone. The
    // ASSERT leaves just this helper, not the test.
    void post(NclsTask* target, NclsMessage* m, uint64_t size) {
        auto* copy = (NclsMessage*)ncls_alloc(nullptr, size);
        ncls_msg_copy_any(copy, m, size);
        ASSERT_TRUE(ncls_post_message(nullptr, target, copy));
    }
    TaskHeapRegion task_heap_;
    Region objects_{16384};
    NclsHeap* saved_;
    NclsTaskOps ops_;
    NclsTask parent_;
};

// ---------------------------------------------------------------------------------------------
// The controller and its seat list editor

TEST_F(entry_stage, RootBuildsTheControllerOn1301WhichOpensTheEditorWithOneSeat) {
    NclsTask1001* root = (NclsTask1001*)ncls_heap_alloc(ncls_object_heap, sizeof(NclsTask1001), 8);
    ncls_task1001_ctor(root);
    // The root's constructor makes the holder but does not link it, so the test adds it as a child
    // itself; the controller is later looked for beneath the holder.
    ncls_task_add_child(root, root->holder);
    NclsMessage m;
    ncls_msg_ctor(&m, nullptr);
    m.id = kNclsMsgEntry;
    post(root, &m, sizeof m);
    g_rolls = {0};   // the draw after the new stock takes ident 0
    // One step handles the posted 1301 and builds the controller, whose ok flag and name can be
    // read at once. Its seats, stock and editor exist only after the next step, the activation, so
    // the two groups of checks cannot change places.
    ncls_task_step(root);
    ASSERT_EQ(types_of(root->holder), std::vector<int32_t>{2021});
    auto* c = (NclsTask2021*)ncls_task_child_at(root->holder, 0);
    EXPECT_EQ(c->ok, 1);
    // Eight bytes of the game data, then three two-byte characters, then zeros.
    char want[32] = {};
    memcpy(want, ncls_entry_data().name_prefix, 8);
    memcpy(want + 8, "\x82\xcc\x8c\x88\x92\xe8", 6);
    EXPECT_EQ(memcmp(c->name, want, 32), 0);

    ncls_task_step(root);   // activation
    EXPECT_EQ(seats_of(c->seat_entries), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}}));
    ASSERT_NE(c->ident_stock, nullptr);
    // The index is the ident and the value the number left. A new stock is {1, 1, 1, 1, 1, 1, 1,
    // 0}; the roll of 0 takes ident 0, so slot 0 drops to 0 and the seat list starts with {0, 0}.
    EXPECT_EQ(std::vector<int32_t>(c->ident_stock, c->ident_stock + 8), (std::vector<int32_t>{0, 1, 1, 1, 1, 1, 1, 0}))
        << "seven idents, the drawn one gone, never ident 7";
    EXPECT_TRUE(c->stock_ready);
    NclsTask2006* e = editor(c);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(types_of(c), std::vector<int32_t>{2006});
    EXPECT_EQ(e->min_count, 1);
    EXPECT_EQ(e->max_count, 6);
    EXPECT_TRUE(e->editable);
    // This compares pointers, as the check of the seat list below does. The editor works on the
    // controller's own name and list, so its edits show in the controller without any message, and
    // the controller must outlive it.
    EXPECT_EQ(e->title, c->name);
    EXPECT_EQ(e->seat_entries, c->seat_entries);

    ncls_task_terminate(root);
    ncls_task1001_dtor(root);
    // The root was allocated on the fixture's object heap by hand, so it has to be given back by
    // hand, or the block count in the fixture's destructor would not be 0.
    ncls_heap_free(ncls_object_heap, root);
}

TEST_F(entry_stage, EditorAddsAndRemovesSeatsWithinOneToSixThenConfirmsWith2018AndTheSeatsGoUpIn2022) {
    NclsTask2021* c = spawn_controller();
    frames(2);   // activation, then the editor opens
    NclsTask2006* e = editor(c);
    ASSERT_NE(e, nullptr);
    // An editor that is still opening takes no key, so a press made too early would be lost and
    // the counts below would be off by one.
    frames(20);   // fully open
    struct Case {
        int32_t button;
        size_t want_seats;
        const char* sound;   // null: none
    } cases[] = {
        {16, 1, nullptr},   // one seat: no confirm
        {4, 1, nullptr},
        {2, 1, nullptr},    // at the minimum: no removal
        {3, 2, "se 2 128"}, {3, 3, "se 2 128"}, {3, 4, "se 2 128"}, {3, 5, "se 2 128"}, {3, 6, "se 2 128"},
        {3, 6, nullptr},    // at the maximum
        {2, 5, "se 2 128"}, {2, 4, "se 2 128"}, {2, 3, "se 2 128"},
    };
    // The cases build on each other: each press meets the list the one before it left, from one
    // seat up to six and back to three. Button 3 adds a seat and 2 removes the last one. The log
    // is cleared per case so that a sound can be pinned to its press.
    for (const Case& k : cases) {
        g_log.clear();
        press(k.button);
        EXPECT_EQ(ncls_list_count(c->seat_entries), k.want_seats) << k.button;
        bool played = false;
        for (const std::string& l : g_log) played |= l.rfind("se ", 0) == 0;
        EXPECT_EQ(played, k.sound != nullptr) << k.button;
        if (k.sound) {
            EXPECT_NE(std::find(g_log.begin(), g_log.end(), k.sound), g_log.end());
        }
        EXPECT_EQ(e->result, 0);
    }
    // Three seats {0, 0}, {1, 1}, {2, 2}: the third name is drawn in the left column of row 2, in
    // front of the panel.
    EXPECT_EQ(seats_of(c->seat_entries), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {1, 1}, {2, 2}}));
    g_log.clear();
    frame();
    const char* name2 = ncls_data().ident_texts[2];
    const int32_t w = 6 * (int32_t)strlen(name2);   // the log's width: 6 per byte
    // The cell of seat 2 is in the left column, and its row is 2 / 2 = 1 counted from 0, so y is
    // 70 + 42 = 112. The name is centred in a width of 180 that starts at x 60: a text of ten
    // bytes is 60 wide and starts at (180 - 60) / 2 + 60 = 120.
    const std::string want = fmt("text %d 112 6490 '%s' a 255", (180 - w) / 2 + 60, name2);
    EXPECT_NE(std::find(g_log.begin(), g_log.end(), want), g_log.end()) << want;
    // Adding takes no ident from the stock; removing seats 5, 4 and 3 gave their idents back.
    EXPECT_EQ(std::vector<int32_t>(c->ident_stock, c->ident_stock + 8), (std::vector<int32_t>{0, 1, 1, 2, 2, 2, 1, 0}));

    g_log.clear();
    press(16);
    EXPECT_EQ(e->result, 1);
    // The plain confirm leaves the one-shot flag alone; button 4 in the quick start test confirms
    // with the same result 1 but sets it. The flag is what tells the two apart.
    EXPECT_EQ(ncls_skip_1500_once, 0);
    EXPECT_NE(std::find(g_log.begin(), g_log.end(), "se 14 128"), g_log.end());
    // The result is set on the press, but the 2022 comes up only some frames later, so the test
    // waits for it instead of counting a fixed number of frames.
    const int n = until([&] { return !g_seen.empty(); });
    ASSERT_GT(n, 0);
    ASSERT_EQ(seen_ids(), std::vector<int32_t>{2022}) << "2018 stays with the controller; its report's 2022 goes up";
    EXPECT_EQ(g_seen[0].seats, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {1, 1}, {2, 2}}));
    EXPECT_TRUE(g_seen[0].from_report);
    EXPECT_EQ(until([&] { return ncls_task_child_count(&parent_) == 0; }), 1)
        << "with its last child gone the controller ends";
}

// A seat added while the editor stands: its name fades in over 12 frames (255 k / 12 on the
// k-th), the seats before it standing at full alpha; a removal fades nothing in.
TEST_F(entry_stage, EditorFadesInTheCellOfAnAddedSeat) {
    struct Case {
        const char* what;
        std::vector<int32_t> before;   // buttons pressed first, the editor open
        int settle;                    // frames after each of them
        int32_t button;
        size_t cell;                  // the cell read on each frame from the press on
        std::vector<int> alphas;
    } cases[] = {
        {"an added seat", {}, 0, 3, 1, {21, 42, 63, 85, 106, 127, 148, 170, 191, 212, 233, 255, 255}},
        {"the seat before it", {}, 0, 3, 0, {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
        {"a seat left by a removal", {3, 3}, 20, 2, 1, {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
        {"a seat left by a removal as the one after it fades in", {3, 3, 3}, 2, 2, 2,
         {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
    };
    // In the last case the removed seat is itself still fading: seat 3 was added three frames
    // earlier. The seat before it must not take over that fade when it becomes the last one, so it
    // reads 255 from the press on. The settle of 20 frames in the case above it outlasts the fade
    // of 12.
    for (const Case& k : cases) {
        NclsTask2021* c = spawn_controller();
        frames(2);
        ASSERT_NE(editor(c), nullptr);
        frames(20);   // fully open
        for (int32_t b : k.before) {
            press(b);
            frames(k.settle);
        }
        const auto cell = [&](const std::string& l) {
            // Finds the cell from the place of its text: two cells to a row, rows 42 apart from y
            // 70, and the right column from x 240 on. Cell 1 is thus y 70 with x at 240 or more,
            // and cell 2 is y 112 with x below 240.
            int x = 0, y = 0;
            return sscanf(l.c_str(), "text %d %d 6490", &x, &y) == 2 && y == (int)(k.cell / 2) * 42 + 70 &&
                   (x >= 240) == (k.cell % 2 == 1);
        };
        std::vector<int> seen;
        for (size_t f = 0; f < k.alphas.size(); f++) {
            g_log.clear();
            // The press is a frame of its own and already draws the first step of the fade, 255 x
            // 1 / 12 = 21 after truncation, so the reading starts with it. A frame that draws the
            // cell twice or not at all changes the length of the list and fails the comparison
            // too.
            if (f == 0) press(k.button);
            else frame();
            for (const std::string& l : g_log)
                if (cell(l)) seen.push_back(atoi(l.substr(l.rfind(" a ") + 3).c_str()));
        }
        EXPECT_EQ(seen, k.alphas) << k.what;
        // Takes the controller with its editor out of the tree, so that the next case starts from
        // a parent without children and from a list of one seat.
        ASSERT_TRUE(ncls_task_remove_descendant(&parent_, c));
    }
}

TEST_F(entry_stage, EditorCancelSends1934WhichReachesTheParentThroughTheController) {
    NclsTask2021* c = spawn_controller();
    frames(20);
    g_log.clear();
    press(17);
    EXPECT_EQ(editor(c)->result, 2);
    EXPECT_NE(std::find(g_log.begin(), g_log.end(), "se 8 128"), g_log.end());
    ASSERT_GT(until([&] { return !g_seen.empty(); }), 0);
    // 1934 is the whole record: no 2022 goes up on a cancel, so the seats chosen so far do not
    // reach the parent.
    EXPECT_EQ(seen_ids(), std::vector<int32_t>{1934});
}

TEST_F(entry_stage, QuickStartSetsTheOneShotAndAReadOnlyEditorOnlyCancels) {
    NclsTask2021* c = spawn_controller();
    frames(20);
    // With one seat button 4 does nothing, as the test of the limits shows, so a second seat is
    // added before it is pressed.
    press(3);
    press(4);
    EXPECT_EQ(editor(c)->result, 1);
    EXPECT_EQ(ncls_skip_1500_once, 1);
    // The flag is a global that the fixture does not reset. Left at 1, it would fail the check for
    // 0 in the confirm test if that ran afterwards.
    ncls_skip_1500_once = 0;

    // A read-only editor: 3, 2, 16 and 4 do nothing; its prompt bar names only what acts, row 5's
    // back key.
    NclsTask2006 ro;
    NclsSeatEntryList seats;
    ncls_list_ctor_c(&seats, ncls_g_heap);
    NclsSeatEntry a = {0, 4}, b = {1, 5};
    ncls_list_push_back_c(&seats, &a);
    ncls_list_push_back_c(&seats, &b);
    ncls_task2006_ctor(&ro, false, "T", &seats, c);
    ro.state = kNclsOpen;   // standing open: its opening fade takes no key
    const NclsKeyRecord* sheet_a = ncls_entry_icon_sheet_a();
    // With both icon sheets registered, a prompt that is left out of the bar is missing because
    // the editor does not ask for it and not for want of its picture. The double also checks, at
    // the end of the scope, that the drawing released its handles.
    RegistryDouble reg({{sheet_a, {64, 64}}, {ncls_entry_data().icon_sheet_b, {256, 128}}});
    for (int32_t button : {3, 2, 16, 4}) {
        g_buttons = {button};
        ncls_task2006_input(&ro);
        EXPECT_EQ(ro.result, 0) << button;
    }
    g_log.clear();
    ncls_task2006_draw(&ro, 1.0f);
    std::vector<std::string> icons;
    for (const std::string& l : g_log)
        if (l.rfind("sprite", 0) == 0) icons.push_back(l);
    EXPECT_EQ(icons, (std::vector<std::string>{"sprite 350 228 6500 19x16 a 255 u 0 last 1 src 4 57 24 20"}));
    g_buttons = {17};
    ncls_task2006_input(&ro);
    EXPECT_EQ(ro.result, 2);
    g_buttons.clear();
    ncls_task2006_dtor(&ro);
    ncls_list_dtor_c(&seats);
}

// ---------------------------------------------------------------------------------------------
// The handler

TEST_F(entry_stage, NameEntryHandsOverToEngineCAndTheStageReadsTheNameFromTheSlot) {
    engc_handlers_init();
    // The two ids get empty handlers so that they can be requested without running a scene. 13 is
    // made the current one, and it is what the name entry must later store as the scene to return
    // to.
    engc_register_handler(10, [](int32_t) {});
    engc_register_handler(13, [](int32_t) {});
    ASSERT_EQ(engc_set_initial_handler(13), 0);
    NclsTask2021* c = spawn_controller();
    frames(2);
    // Removes the editor that the activation opened, so that the child lists below hold nothing
    // but what the messages build.
    ASSERT_TRUE(ncls_task_remove_descendant(c, editor(c)));
    const int32_t slot = ncls_entry_data().name_slot;

    // 2010 starts the name entry: rand 3 << 28 picks default name 3.
    g_rolls = {3 << 28};
    g_roll = 0;
    NclsMessage2010 go;
    ncls_msg_ctor_n(&go, nullptr);
    post(c, &go, sizeof go);
    frame();   // handled: 2003 spawned
    frame();   // 2003 activated
    ASSERT_EQ(types_of(c), std::vector<int32_t>{2003});
    EXPECT_EQ(engc_handlers.pending_id, 10) << "Engine C's name-entry scene is requested";
    char slot_name[33] = {};
    engc_get_name(slot, slot_name);
    EXPECT_STREQ(slot_name, ncls_entry_data().default_names[3]);
    EXPECT_EQ(cscene_name_entry.name_slot, slot);
    EXPECT_EQ(cscene_name_entry.max_length, 5);
    EXPECT_EQ(cscene_name_entry.return_scene, 13);
    EXPECT_STREQ(cscene_name_entry.preset_name, ncls_entry_data().default_names[3]);

    // The scene confirmed a name of its own: the task ends in its 31st step and reports 2011.
    engc_set_name(slot, "\x82\x60\x82\x61");
    cscene_name_entry.result = 0;
    g_rolls = {0, 0};
    g_roll = 0;
    // Its 31st step, counting the activation's, ends it; 2011 is handled in the same drain.
    const int n = until([&] { return ncls_task_find_child(c, kNclsType2003, 0) == nullptr; });
    // The frame that activated 2003 above was its first step, so 30 more make the 31 after which
    // it ends.
    EXPECT_EQ(n, 30);
    EXPECT_STREQ(c->name, "\x82\x60\x82\x61");
    // A confirmed name brings the announcement and a new editor in one go, and the seat list
    // starts afresh with the ident drawn from a new stock.
    EXPECT_EQ(types_of(c), (std::vector<int32_t>{2004, 2006}));
    EXPECT_EQ(seats_of(c->seat_entries), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}})) << "the draw took 0";
    EXPECT_EQ(((NclsTask2004*)ncls_task_child_at(c, 0))->show_prompts, 1);
    // Drops the handlers registered above, since the handler table is global and outlives the
    // fixture.
    engc_handlers_init();
}

// Runs the answer to 2011 without the scene: the name is put into the slot directly and the
// message says whether it was confirmed. A blank name leads back to the name entry, with a 1103 in
// front of it. The bytes 81 41 share their lead byte with the full-width space 81 40, so a check
// of the lead byte alone would fail that case.
TEST_F(entry_stage, ConfirmedNamesBlankOrNotAndAnUnconfirmedOne) {
    struct Case {
        bool confirmed;
        const char* name;
        std::vector<int32_t> children;
    } cases[] = {
        {true, "\x81\x40\x81\x40", {1103, 2003}},   // two full-width spaces: blank
        {true, "", {1103, 2003}},
        {true, " ", {2004, 2006}},                  // an ASCII space is a name
        {true, "\x81\x41", {2004, 2006}},
        {false, "\x82\x60", {2000}},                // the menu again, nothing else changed
    };
    engc_handlers_init();
    engc_register_handler(10, [](int32_t) {});
    for (const Case& k : cases) {
        NclsTask2021* c = spawn_controller();
        frames(2);
        ASSERT_TRUE(ncls_task_remove_descendant(c, editor(c)));
        // Five bytes take the terminator along. The text is a marker: an unconfirmed entry must
        // not read the slot, which holds a different name by then.
        memcpy(c->name, "kept", 5);
        engc_set_name(ncls_entry_data().name_slot, k.name);
        NclsMessage2011 m;
        ncls_msg2011_ctor(&m, k.confirmed, nullptr);
        post(c, &m, sizeof m);
        frame();
        EXPECT_EQ(types_of(c), k.children) << k.name;
        if (!k.confirmed) {
            EXPECT_STREQ(c->name, "kept");
        }
        ncls_task_terminate(c);
        ncls_task_remove_descendant(&parent_, c);
    }
    EXPECT_NE(ncls_name_is_blank("\x81\x40\x81"), true) << "a lone lead byte is not a space";
}

TEST_F(entry_stage, StartRequest2020RelaysAnEmpty2022ThroughTheControllerAndPlaysEffect14) {
    NclsTask2021* c = spawn_controller();
    frames(2);
    NclsMessage2020 m;
    ncls_msg_ctor_n(&m, nullptr, 7, 9);
    post(c, &m, sizeof m);
    frame();
    ASSERT_EQ(types_of(c), (std::vector<int32_t>{2006, 2})) << "the container waits behind the closing editor";
    ASSERT_GT(until([&] { return !g_seen.empty(); }), 0);
    EXPECT_EQ(seen_ids(), std::vector<int32_t>{2022});
    // No seats and from_report false: this 2022 did not pass through the editor's confirm,
    // although the controller had the seat {0, 0} in its list.
    EXPECT_TRUE(g_seen[0].seats.empty());
    EXPECT_FALSE(g_seen[0].from_report);
    EXPECT_NE(std::find(g_log.begin(), g_log.end(), "se 14 128"), g_log.end());
}

TEST_F(entry_stage, UnhandledMessagesAndExpiredEntriesReachTheParent) {
    NclsTask2021* c = spawn_controller();
    frames(2);
    // Countdowns: 1 expires at the next step, 0 and -3 never, 2 one step later; entry 5 twice.
    ASSERT_TRUE(ncls_task2021_add_entry(c, 4, "four", 1));
    ASSERT_TRUE(ncls_task2021_add_entry(c, 6, "six", 0));
    ASSERT_TRUE(ncls_task2021_add_entry(c, 7, "seven", -3));
    ASSERT_TRUE(ncls_task2021_add_entry(c, 5, "five", 5));
    ASSERT_TRUE(ncls_task2021_add_entry(c, 5, "again", 2));
    NclsMessage m;
    ncls_msg_ctor(&m, nullptr);
    m.id = 2016;
    post(c, &m, sizeof m);
    frame();   // 2016 handed on; entry 4 expires and posts 2009
    frame();   // 2009 handed on; entry "again" expires and goes, not the first entry 5
    // An expiry posts its message in one step and the message is handed on in the next, so the
    // 2009 of "again", which expired in the second frame, needs this third one to arrive.
    frame();
    EXPECT_EQ(seen_ids(), (std::vector<int32_t>{2016, 2009, 2009}));
    const auto left = [&] {
        std::vector<std::string> v;
        for (NclsListIter it = ncls_list_begin(c->entries); ncls_list_iter_ne(it, ncls_list_end(c->entries));
             ncls_list_iter_next(&it))
            v.push_back(((NclsEntry*)ncls_list_iter_get(it))->text);
        return v;
    };
    EXPECT_EQ(left(), (std::vector<std::string>{"six", "seven", "five"}));
    // The first entry 5 keeps its own countdown and expires in its turn: countdown 5 runs out at
    // the fifth step after it was added, and its 2009 is handed on one step later, 3 steps on.
    ASSERT_EQ(until([&] { return seen_ids().size() == 4; }), 3);
    EXPECT_EQ(seen_ids().back(), 2009);
    EXPECT_EQ(left(), (std::vector<std::string>{"six", "seven"}));

    // 2012 for an entry: its text, at most 31 bytes, becomes the name.
    ASSERT_TRUE(ncls_task2021_add_entry(c, 8, "abcdefghijklmnopqrstuvwxyz0123456789", 100));
    NclsMessage2012 pick;
    ncls_msg_ctor_n(&pick, nullptr, 8);
    post(c, &pick, sizeof pick);
    frame();
    EXPECT_EQ(c->current_seat, 8);
    EXPECT_STREQ(c->name, "abcdefghijklmnopqrstuvwxyz01234");
    EXPECT_NE(ncls_task_find_child(c, kNclsType2005, 0), nullptr);
    // 2012 for a missing entry still stores the id and falls back to the menu.
    ncls_msg_ctor_n(&pick, nullptr, 99);
    post(c, &pick, sizeof pick);
    frame();
    EXPECT_EQ(c->current_seat, 99);
    // Falling back to the menu clears what belonged to the game being set up: the stock is
    // released, its ready flag goes down and the remaining entries are dropped. Code that runs
    // after this must not expect ident_stock to be there.
    EXPECT_FALSE(c->stock_ready);
    EXPECT_EQ(c->ident_stock, nullptr);
    EXPECT_TRUE(ncls_list_empty(c->entries));
    EXPECT_NE(ncls_task_find_child(c, kNclsType2000, 0), nullptr);
}

TEST_F(entry_stage, ReturnIdentRemovesTheFirstEntryOfTheSeatOnly) {
    NclsTask2021* c = spawn_controller();
    frames(2);
    // The ident comes before the seat in this call, while return_ident takes a seat. The list
    // becomes {0, 0}, {1, 3}, {1, 4}; returning seat 1 removes {1, 3}, and ident 3 gains one in
    // the stock. Seat 5 does not exist, so the second return changes nothing.
    ncls_task2021_add_seat_entry(c, 3, 1);
    ncls_task2021_add_seat_entry(c, 4, 1);
    const int32_t before3 = c->ident_stock[3];
    ncls_task2021_return_ident(c, 1);
    EXPECT_EQ(seats_of(c->seat_entries), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {1, 4}}));
    EXPECT_EQ(c->ident_stock[3], before3 + 1);
    ncls_task2021_return_ident(c, 5);
    EXPECT_EQ(ncls_list_count(c->seat_entries), 2u);
}

// A stock the heap cannot give is answered as not had, and the next one that fits holds one each
// of the idents 0 to 6 and none of ident 7.
TEST_F(entry_stage, NewStockAnswersWhetherTheHeapGaveIt) {
    NclsTask2021* c = spawn_controller();
    frames(2);
    // The activation has already made a stock. It is released first, so that a null pointer after
    // the failed call means that nothing was allocated.
    ncls_task2021_release_all(c);
    ASSERT_EQ(c->ident_stock, nullptr);
    // Eight counts of four bytes need 32 bytes, so a region of 16 cannot hold them.
    Region tiny(16);   // less than eight counts
    ncls_object_heap = &tiny.heap;
    c->stock_ready = 0;
    EXPECT_FALSE(ncls_task2021_new_stock(c));
    // The real heap is put back before the checks, as the controller's other blocks live there and
    // the next stock has to come from it.
    ncls_object_heap = &objects_.heap;
    EXPECT_EQ(c->ident_stock, nullptr);
    // The flag goes up even when the allocation failed, so stock_ready does not promise a stock.
    // Callers have to go by the return value or test the pointer.
    EXPECT_TRUE(c->stock_ready);
    ASSERT_TRUE(ncls_task2021_new_stock(c));
    ASSERT_NE(c->ident_stock, nullptr);
    EXPECT_EQ(std::vector<int32_t>(c->ident_stock, c->ident_stock + 8), (std::vector<int32_t>{1, 1, 1, 1, 1, 1, 1, 0}));
}

// ---------------------------------------------------------------------------------------------
// The announcement

TEST_F(entry_stage, AnnouncementShowsThePictureAndTwoOrFiveSteps) {
    const NclsData& g = ncls_data();
    for (bool prompts : {false, true}) {
        NclsTask2004 a;
        ncls_task2004_ctor(&a, 2, prompts);
        auto* t = (NclsTask2004*)ncls_spawn_task2004(&parent_, &a);
        ncls_task2004_dtor(&a);
        frame();
        ASSERT_EQ(types_of(t), (std::vector<int32_t>{1107, 3}));
        auto* pic = (NclsTask1107*)ncls_task_child_at(t, 0);
        EXPECT_EQ(pic->image, g.ident_pictures[2]);
        EXPECT_EQ(pic->hold, 180);
        EXPECT_EQ(pic->open_duration, 15);
        EXPECT_EQ(pic->close_duration, 60);
        const NclsTask* seq = ncls_task_child_at(t, 1);
        // With prompts the sequence starts with the same two steps and gets three more behind
        // them. The order is part of the check, because the steps run as a sequence.
        EXPECT_EQ(types_of(seq), prompts ? (std::vector<int32_t>{1106, 1102, 1106, 1103, 1103})
                                         : (std::vector<int32_t>{1106, 1102}));
        std::string want = ncls_entry_data().announce_format;
        // The expected text is put together by plain replacement of the two characters of the
        // conversion, so it does not depend on the formatting code under test.
        want.replace(want.find("%s"), 2, g.ident_texts[2]);
        EXPECT_EQ(std::string(ncls_announce_text), want);
        ncls_task_terminate(t);
        ncls_task_remove_descendant(&parent_, t);
    }
}

TEST_F(entry_stage, AnnouncementFormatOfTheGameDataIsCheckedAndBounded) {
    struct Case {
        const char* format;
        std::string want;
    } cases[] = {
        {"%s %s", "H e r o n "},                    // two conversions: the name alone
        {"%d", "H e r o n "},
        {"%s is here", "H e r o n  is here"},
        {"%s 50%% more", "H e r o n  50% more"},
        {"%s and a text much longer than the sixty-four bytes of the announcement buffer",
         std::string("H e r o n  and a text much longer than the sixty-four bytes of the an")},
    };
    // Entry data, task data and game data are copied and linked to each other, so the format can
    // be changed per case without touching the shared data. The three copies are locals, which is
    // why the saved data is installed again before the test returns.
    NclsEntryData d = ncls_embedded_entry_data;
    NclsData g = ncls_data();
    g.entry = &d;
    const GameData* saved = &game_data();
    GameData gd = *saved;
    gd.ncls = &g;
    game_data_install(&gd);
    for (const Case& k : cases) {
        d.announce_format = k.format;
        NclsTask2004 a;
        ncls_task2004_ctor(&a, 2, false);
        auto* t = (NclsTask2004*)ncls_spawn_task2004(&parent_, &a);
        ncls_task2004_dtor(&a);
        frame();
        // The buffer of 64 bytes keeps 63 characters and the terminator. Cutting the expected text
        // the same way leaves the short cases as they are and shortens just the last one.
        EXPECT_EQ(std::string(ncls_announce_text), k.want.substr(0, 63)) << k.format;
        ncls_task_terminate(t);
        ncls_task_remove_descendant(&parent_, t);
    }
    game_data_install(saved);
}

// ---------------------------------------------------------------------------------------------
// The entry menu

struct entry_stage_menu : entry_stage {
    // A menu over entries 10, 11, ... with current id 1.
    NclsTask2000* open(int n) {
        // The list is constructed here and not in the fixture's constructor, so a test must call
        // open before it ends, and must destroy the list before it calls open again. The list
        // points into entries_, which has room for eight. The null text and the countdown of 100
        // play no part in the menu's order.
        ncls_entry_list_ctor(&list_, ncls_g_heap);
        for (int i = 0; i < n; i++) {
            entries_[i] = {10 + i, nullptr, 100};
            ncls_entry_list_push_back(&list_, &entries_[i]);
        }
        NclsTask2000 m;
        ncls_task2000_ctor(&m, &list_);
        m.current_id = 1;
        auto* t = (NclsTask2000*)ncls_spawn_task2000(&parent_, &m);
        ncls_task2000_dtor(&m);
        frames(3);
        return t;
    }
    // Runs before the base fixture's destructor. The menu reads list_, so its tasks have to go
    // before the list does; the base destructor then finds a parent without children and can count
    // the blocks.
    ~entry_stage_menu() override {
        ncls_task_terminate(&parent_);
        ncls_task_remove_all_children(&parent_);
        ncls_entry_list_dtor(&list_);
    }
    // The ids of visible slots 0 to 2 (-1: empty).
    std::vector<int32_t> window(NclsTask2000* t) {
        std::vector<int32_t> out;
        for (int k = 0; k < 3; k++) {
            const NclsTask2001* e = ncls_task2000_find_entry(t, k);
            out.push_back(e ? e->entry_id : -1);
        }
        return out;
    }
    bool logged(const std::string& line) { return std::find(g_log.begin(), g_log.end(), line) != g_log.end(); }
    NclsEntryList list_;
    NclsEntry entries_[8];
};

TEST_F(entry_stage_menu, EmptyListShowsTheCurrentIdAloneAndDownDoesNothing) {
    NclsTask2000* t = open(0);
    EXPECT_EQ(types_of(t), (std::vector<int32_t>{2, 1102, 2002}));
    EXPECT_EQ(window(t), (std::vector<int32_t>{1, -1, -1}));
    g_log.clear();
    press(14);
    press(12);
    EXPECT_EQ(t->cursor, 0);
    // The lines for boxes and texts may well be there. What must be missing is a sound, as nothing
    // moved, and both arrows, as there is no entry before or after the window.
    for (const std::string& l : g_log) {
        EXPECT_NE(l.rfind("se ", 0), 0u) << l;
        EXPECT_NE(l.rfind("up ", 0), 0u) << l;
        EXPECT_NE(l.rfind("down ", 0), 0u) << l;
    }
}

TEST_F(entry_stage_menu, HighlightMovesThenTheWindowScrollsAndRefills) {
    NclsTask2000* t = open(5);   // sequence 1, 10, 11, 12, 13, 14
    EXPECT_EQ(window(t), (std::vector<int32_t>{1, 10, 11}));
    g_log.clear();
    frame();
    EXPECT_TRUE(logged("down 240 230 4800 100 a 255 mode 3")) << "entries after the window";
    EXPECT_FALSE(logged("up 240 58 4800 100 a 255 mode 3"));
    press(14);
    press(14);
    EXPECT_EQ(t->cursor, 2);
    EXPECT_EQ(window(t), (std::vector<int32_t>{1, 10, 11})) << "moving the cursor moves no entry";
    g_log.clear();
    press(14);   // scrolls: every entry one slot down, 1 leaves, 12 comes from the back
    EXPECT_EQ(t->cursor, 2);
    EXPECT_NE(std::find(g_log.begin(), g_log.end(), "se 1 128"), g_log.end());
    // The press shifts the entries, but the entry that leaves and the one that comes in are
    // settled a step later, so the window is read after one more frame.
    frame();
    EXPECT_EQ(window(t), (std::vector<int32_t>{10, 11, 12}));
    const NclsTask2001* incoming = ncls_task2000_find_entry(t, 2);
    ASSERT_NE(incoming, nullptr);
    // The incoming entry started at slot 4's place and glides; it is there 14 frames after.
    frames(14);
    // The table is one row ahead of the visible slots: slot 0 stands at row 1, so slot 2 stands at
    // row 3.
    const int32_t* p = ncls_entry_data().slot_positions[3];
    EXPECT_FLOAT_EQ(incoming->x, (float)p[0]);
    EXPECT_FLOAT_EQ(incoming->y, (float)p[1]);
    g_log.clear();
    frame();
    EXPECT_TRUE(logged("up 240 58 4800 100 a 255 mode 3")) << "entries before the window";

    // Up at cursor 0 scrolls back towards the start.
    press(12);
    press(12);
    EXPECT_EQ(t->cursor, 0);
    press(12);
    frame();
    EXPECT_EQ(window(t), (std::vector<int32_t>{1, 10, 11}));
    g_log.clear();
    press(12);
    for (const std::string& l : g_log) EXPECT_NE(l, "se 1 128") << "the current id is first: no scroll";
}

// What is confirmed decides the message: the current id at the top gives 2010, an entry of the
// list gives 2012, and a cancel gives 100. After one press down, confirming also moves current_id
// from 1 to 10.
TEST_F(entry_stage_menu, ConfirmAndCancelReportTheirResult) {
    struct Case {
        int downs;
        int32_t button;
        int32_t result;
        int32_t id;   // what reaches the parent
        int32_t entry;
    } cases[] = {
        {0, 16, 1, 2010, 1},
        {1, 16, 2, 2012, 10},
        {0, 17, 3, 100, 1},
    };
    for (const Case& k : cases) {
        g_seen.clear();
        NclsTask2000* t = open(3);
        for (int i = 0; i < k.downs; i++) press(14);
        g_log.clear();
        press(k.button);
        EXPECT_EQ(t->result, k.result);
        EXPECT_EQ(t->current_id, k.entry);
        EXPECT_NE(std::find(g_log.begin(), g_log.end(), k.button == 16 ? "se 2 128" : "se 8 128"), g_log.end());
        EXPECT_GT(until([&] { return ncls_task_child_count(&parent_) == 0; }), 0) << "everything closed";
        EXPECT_EQ(seen_ids(), std::vector<int32_t>{k.id}) << k.result;
        // The next case's open constructs the list anew, so the old one is destroyed here, after
        // the menu has closed and no longer reads it.
        ncls_entry_list_dtor(&list_);
    }
    // Leaves a constructed list behind for the fixture's destructor, which destroys it once more.
    ncls_entry_list_ctor(&list_, ncls_g_heap);
}

TEST_F(entry_stage_menu, RemovedEntryClosesAndTheGapFills) {
    NclsTask2000* t = open(4);   // 1, 10, 11, 12, 13
    ASSERT_EQ(window(t), (std::vector<int32_t>{1, 10, 11}));
    // Index 0 of the list is entry 10, because the current id 1 is shown by the menu in front of
    // the list and is not part of it.
    ASSERT_TRUE(ncls_entry_list_erase_at(&list_, 0));   // 10 leaves
    frame();
    EXPECT_EQ(window(t), (std::vector<int32_t>{1, 10, 11})) << "closing, it keeps its slot while it fades";
    EXPECT_GT(until([&] { return window(t) == std::vector<int32_t>{1, 11, 12}; }, 40), 0)
        << "once it has gone, 11 moves down to slot 1 and 12 comes from the back";
}

TEST_F(entry_stage_menu, EntryAndBackPromptDrawing) {
    NclsTask2001 e;
    NclsTask2000* t = open(2);
    ncls_task2001_ctor(&e, 10, t);
    ncls_task2001_place(&e, 0);
    // Placing at index k gives slot k + 1 and the table row of the same number, here row 1.
    const int32_t* p = ncls_entry_data().slot_positions[1];
    EXPECT_EQ(e.slot, 1);
    EXPECT_EQ(e.x, (float)p[0]) << "row 1 of the table, not row 0";
    g_log.clear();
    ncls_task2001_draw(&e, 1.0f);
    EXPECT_EQ(g_log[0], fmt("box 0 %d %d 6300 352x44 a 255 mode 3", p[0], p[1])) << "highlighted";
    // The highlight follows the menu's cursor: with the cursor at 1 this entry at index 0 is no
    // longer chosen, and its alpha falls from 255 to half of it, truncated to 127.
    t->cursor = 1;
    g_log.clear();
    ncls_task2001_draw(&e, 1.0f);
    EXPECT_EQ(g_log[0], fmt("box 0 %d %d 6300 352x44 a 127 mode 3", p[0], p[1]));
    struct Slot {
        int32_t k, slot;
        bool closes;
    } slots[] = {{-1, 0, true}, {3, 4, true}, {4, 4, false}};
    // Each entry starts at index 1, which is slot 2. Index -1 becomes slot 0 and index 3 becomes
    // slot 4, the places just outside the three visible ones, and both make the entry close. Index
    // 4 is out of range and leaves slot 2 and the state alone.
    for (const Slot& s : slots) {
        NclsTask2001 f;
        ncls_task2001_ctor(&f, 10, t);
        ncls_task2001_place(&f, 1);
        f.state = kNclsOpen;
        ncls_task2001_set_slot(&f, s.k);
        EXPECT_EQ(f.slot, s.k == 4 ? 2 : s.slot) << s.k;
        EXPECT_EQ(f.close_requested != 0 || f.state == kNclsClosing, s.closes) << s.k;
        ncls_task2001_dtor(&f);
    }
    ncls_task2001_dtor(&e);

    // The back prompt: the panel alone without its icon sheet, all three with it.
    NclsTask2002 b;
    ncls_task2002_ctor(&b);
    g_log.clear();
    ncls_task2002_draw(&b, 0.0f);
    EXPECT_EQ(g_log, std::vector<std::string>{"box 0 346 238 6400 60x20 a 0 mode 3"});
    {
        // The registry lives for this block only, so the draw above it ran without an icon sheet.
        // At the closing brace it checks that the prompt has released the handle it drew with.
        RegistryDouble reg({{ncls_entry_icon_sheet_a(), {64, 64}}});
        g_log.clear();
        ncls_task2002_draw(&b, 0.5f);
        EXPECT_EQ(g_log, (std::vector<std::string>{"box 0 346 238 6400 60x20 a 127 mode 3",
                                                    "sprite 350 240 6400 19x16 a 127 u 0 last 1 src 4 57 24 20",
                                                    "text 374 230 6400 'B a c k ' a 127"}));
    }
    ncls_task2002_dtor(&b);
}

TEST_F(entry_stage, DefaultNameIndexAtTheTopOfRandsRange) {
    // 0x7fffffff is the case that matters: a plain shift by 28 would give 7, but the expected
    // answer is 0, while 0x7fffff00 still gives 7. The value 64 below 1 << 28 pins the lower edge
    // of name 1.
    struct Case {
        int32_t r, index;
    } cases[] = {{0, 0}, {(1 << 28) - 64, 0}, {1 << 28, 1}, {7 << 28, 7}, {0x7fffff00, 7}, {0x7fffffff, 0}};
    for (const Case& k : cases) EXPECT_EQ(ncls_default_name_index(k.r), k.index) << k.r;
}

}  // namespace
