// The board game's match: the slot table, the controller that message 2022 builds, its start,
// flags and value transfers, the value gain displays, relays, the agent's turn list, the seat
// entry lists and the copies of the match's classes.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/tasks/ncls_match.h"
#include "tests/game/app/app_env.h"
#include "tests/game/tasks/ncls_io_log.h"
#include "tests/game/tasks/ncls_regions.h"

using namespace ncls_test;

namespace {

// Runs during static initialisation, before any test starts. googletest takes ownership of the
// environment and deletes it, so there is no matching delete here. The variable exists just to
// make the call happen, hence maybe_unused.
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

// ---------------------------------------------------------------------------------------------
// Slot table

struct match_core_slots : ::testing::Test {
    // The table's blocks come from the region's heap, so the table has to be built first and then
    // reset. The reset takes the current seat before the seat count: here seat 0 of 4.
    match_core_slots() {
        ncls_slot_table_ctor(&t, &region.heap);
        ncls_slot_table_reset(&t, 0, 4);
    }
    // The destructor body runs before the members are destroyed, so the region's heap still exists
    // when the table gives its blocks back.
    ~match_core_slots() override { ncls_slot_table_release(&t); }
    // Writes bank 0 directly, without the table's own functions. All six positions are set:
    // missing ones become 0, which stands for an empty position, and anything past the sixth is
    // dropped. {5, 7, 9} is stored as {5, 7, 9, 0, 0, 0}.
    void values(int32_t seat, std::vector<int32_t> v) {
        for (int32_t p = 0; p < 6; p++) t.banks[0][seat]->values[p] = p < (int32_t)v.size() ? v[p] : 0;
    }
    // Reads all six positions, empty ones included, so a comparison also catches a value left
    // behind after the held ones. Pass true to read bank 1, the view that the copy calls fill.
    std::vector<int32_t> values(int32_t seat, bool bank = false) {
        return {t.banks[bank][seat]->values, t.banks[bank][seat]->values + 6};
    }
    Region region{4096};
    NclsSlotTable t = {};
};

TEST_F(match_core_slots, ValueListOperations) {
    values(0, {1, 2, 3, 4, 5, 6});
    // The result matches the number of values held after the call. The full record answers 6 and
    // drops the 9; the empty record of seat 1 takes it and answers 1.
    EXPECT_EQ(ncls_slot_table_append_value(&t, 0, 9), 6);
    EXPECT_EQ(values(0), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(ncls_slot_table_append_value(&t, 1, 9), 1);
    EXPECT_EQ(values(1), (std::vector<int32_t>{9, 0, 0, 0, 0, 0}));

    values(2, {5, 7, 9});
    // Removal returns the value taken out and closes the gap: position 1 of {5, 7, 9} gives 7, and
    // the 9 moves down to position 1. The two calls on seat 0 cover the ends, where either nothing
    // or everything has to move.
    EXPECT_EQ(ncls_slot_table_remove_at(&t, 2, 1), 7);
    EXPECT_EQ(values(2), (std::vector<int32_t>{5, 9, 0, 0, 0, 0}));
    EXPECT_EQ(ncls_slot_table_remove_at(&t, 0, 5), 6);
    EXPECT_EQ(values(0), (std::vector<int32_t>{1, 2, 3, 4, 5, 0}));
    EXPECT_EQ(ncls_slot_table_remove_at(&t, 0, 0), 1);
    EXPECT_EQ(values(0), (std::vector<int32_t>{2, 3, 4, 5, 0, 0}));

    values(3, {3, 1, 3});
    // The arguments are seat, value and the number of copies wanted. {3, 1, 3} holds two 3s, so 2
    // is met and 3 is not. Asking for zero copies holds even for seat 5, which has no 8.
    EXPECT_TRUE(ncls_slot_table_has_value(&t, 3, 3, 2));
    EXPECT_FALSE(ncls_slot_table_has_value(&t, 3, 3, 3));
    EXPECT_TRUE(ncls_slot_table_has_value(&t, 5, 8, 0));
    // The last argument is the position where the search starts. Starting at 1 skips the 3 at
    // position 0 and finds the one at 2; starting at 6, past the last position, finds nothing and
    // gives -1.
    EXPECT_EQ(ncls_slot_table_find_value(&t, 3, 3, 1), 2);
    EXPECT_EQ(ncls_slot_table_find_value(&t, 3, 3, 6), -1);
    values(4, {4, 4, 4});
    // Takes out two copies of value 4 and leaves the third, which ends up at position 0. The last
    // argument limits the number removed.
    ncls_slot_table_remove_value(&t, 4, 4, 2);
    EXPECT_EQ(values(4), (std::vector<int32_t>{4, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ncls_slot_table_count_set(&t, 3), 3);

    // Record 6's view values are not the banks' copy.
    t.banks[0][6]->values[0] = 8;
    // The two banks get different numbers, 8 and 2, so a copy that wrongly included record 6 would
    // turn this 2 into 8. Seat 3 is compared as well, to show that the copy did run for an
    // ordinary record.
    t.banks[1][6]->values[0] = 2;
    ncls_slot_table_copy_banks(&t);
    EXPECT_EQ(values(3, true), values(3));
    EXPECT_EQ(t.banks[1][6]->values[0], 2);
}

// The search goes upward from the current index and passes over seats in state 3 or 4. The index
// equal to the seat count is a stop of its own: with 4 seats, 3 leads to 4, and 4 leads back to 0.
// With 2 seats and seat 1 in state 3, the step from 0 therefore lands on 2.
TEST_F(match_core_slots, NextInPlayAndCounts) {
    struct Case {
        int32_t seats, current;
        std::vector<int32_t> states;
        int32_t next;
    } cases[] = {
        {4, 3, {1, 1, 1, 1}, 4}, {4, 4, {1, 1, 1, 1}, 0}, {4, 4, {3, 2, 1, 1}, 1}, {2, 0, {1, 3}, 2},
        {3, 0, {1, 4, 2}, 2},    {0, 5, {}, 6},
    };
    for (const Case& c : cases) {
        // The reset comes first because it zeroes the states; setting the states before it would
        // lose them.
        ncls_slot_table_reset(&t, c.current, c.seats);
        for (size_t i = 0; i < c.states.size(); i++) ncls_slot_table_set_state(&t, (int32_t)i, c.states[i]);
        EXPECT_EQ(ncls_slot_table_next_in_play(&t), c.next) << c.seats << " " << c.current;
        // The call also stores its result in the table, so asking twice moves on twice.
        EXPECT_EQ(t.current, c.next);
    }
    ncls_slot_table_reset(&t, 0, 6);
    const int32_t states[7] = {1, 2, 4, 3, 4, 0, 1};
    // States 1 and 2 count as in play, which gives seats 0 and 1. Record 6 also has state 1 but is
    // left out. State 4 is held by seats 2 and 4.
    for (int32_t i = 0; i < 7; i++) ncls_slot_table_set_state(&t, i, states[i]);
    EXPECT_EQ(ncls_slot_table_count_in_play(&t), 2) << "record 6 is not a seat";
    EXPECT_EQ(ncls_slot_table_count_state4(&t), 2);
}

TEST_F(match_core_slots, ResetCopiesAndRefusals) {
    // Every record gets nonzero fields in both banks, so that a field the reset clears can be told
    // from one it leaves. The initialiser follows the record's field order: state, ident, cell,
    // counter, six values, flag.
    for (int32_t i = 0; i < 7; i++) {
        *t.banks[0][i] = {i + 1, i + 2, (uint32_t)i + 3, i + 4, {1, 2, 3, 4, 5, 6}, 0};
        t.banks[1][i]->flag = 1;
        t.banks[1][i]->values[0] = 9;
    }
    ncls_slot_table_reset(&t, 2, 3);
    EXPECT_EQ(t.current, 2);
    EXPECT_EQ(t.seat_count, 3);
    for (int32_t i = 0; i < 7; i++) {
        const NclsSlotRecord& w = *t.banks[0][i];
        const NclsSlotRecord& v = *t.banks[1][i];
        // The vectors hold int64_t because the cell is unsigned 32-bit and the other fields are
        // signed; braces would reject the narrowing in a vector of either type.
        EXPECT_EQ((std::vector<int64_t>{w.state, w.ident, w.cell, w.counter, w.values[0], w.values[5]}),
                  (std::vector<int64_t>{0, 0, 0, 0, 0, 0}));
        EXPECT_EQ((std::vector<int64_t>{v.state, v.ident, v.cell, v.counter, v.flag}),
                  (std::vector<int64_t>{0, 0, 0, 0, 1}));
        // The reset clears the view's values for the six seats but not for record 6, whose 9
        // survives. Its other fields in the view are cleared like those of the seats.
        EXPECT_EQ(v.values[0], i == 6 ? 9 : 0);
    }
    // Index 6 is valid here although it is not a seat. Two copy calls bring the record's fields
    // up, and the true in the getters then reads them from bank 1.
    ncls_slot_table_set_cell(&t, 6, 0x105);
    ncls_slot_record_word_set(&t, 6, 2);
    ncls_slot_table_copy_up(&t, 6);
    ncls_slot_copy_counter(&t, 6);
    EXPECT_EQ(ncls_slot_table_get_cell(&t, 6, true), 0x105u);
    EXPECT_EQ(ncls_slot_record_word_get(&t, 6, true), 2);

    // Indexes outside the table and positions outside a record are refused, not followed.
    for (int32_t i : {-1, 7, 40}) {
        // The three indexes are one below the first record, one past the last record (6) and one
        // far outside. The setters must ignore them, and each query answers with its empty result:
        // 0, or -1 for the search.
        ncls_slot_table_set_state(&t, i, 5);
        ncls_slot_table_set_flag(&t, i, true);
        EXPECT_EQ(ncls_slot_table_get_state(&t, i, false), 0) << i;
        EXPECT_EQ(ncls_slot_table_append_value(&t, i, 3), 0) << i;
        EXPECT_EQ(ncls_slot_table_find_value(&t, i, 0, 0), -1) << i;
        EXPECT_EQ(ncls_slot_table_count_set(&t, i), 0) << i;
    }
    values(1, {4, 5});
    for (int32_t p : {-1, 6, 100}) {
        EXPECT_EQ(ncls_slot_table_get_value(&t, 1, p, false), 0) << p;
        EXPECT_EQ(ncls_slot_table_remove_at(&t, 1, p), 0) << p;
    }
    // Compared after the loop to show that the refused removals neither shifted nor cleared
    // anything.
    EXPECT_EQ(values(1), (std::vector<int32_t>{4, 5, 0, 0, 0, 0}));
}

// ---------------------------------------------------------------------------------------------
// The match under a root

// A fixed random source.
std::vector<int32_t> g_rolls;
size_t g_roll;
// Hands out the prepared rolls in order and then 0 for every further draw. A test that leaves
// g_rolls empty therefore still gets the same numbers on each run.
int32_t next_roll() { return g_roll < g_rolls.size() ? g_rolls[g_roll++] : 0; }

// Sender and target are kept as type ids, not pointers. A sender of 0 means the message had none,
// and -1 means the sender was not recorded.
struct Entry {
    int32_t frame, id, sender, target;
    bool operator==(const Entry&) const = default;
};
std::vector<Entry> g_messages;
// Advanced by match_core::frame(), or by the test itself where it steps its own tasks. It stamps
// each logged message with the frame in which it was handled.
int32_t g_frame;
// Each recorded task's own table, with the handler it wraps.
struct Recorded {
    // A full copy of the task's table in which just the message handler is replaced. The table
    // shared by the other tasks of the class stays as it is.
    NclsTaskOps ops;
    bool (*handle)(NclsTask*, NclsMessage*);
    bool forward_only_match;   // the root: only 2022 goes on to the real handler
};
// Held through pointers because each recorded task's ops points into its element. Growing a vector
// of plain elements would move them and leave those pointers dangling.
std::vector<std::unique_ptr<Recorded>> g_recorded;
std::map<const NclsTask*, int32_t> g_types;   // recorded tasks; a sender may be gone when read

// Logs the message first and then finds the saved handler by comparing the task's ops with each
// recorded table. Logging first keeps a message ahead of those its handler causes. The sender is
// looked up by address without reading through it.
bool record_and_handle(NclsTask* t, NclsMessage* m) {
    g_messages.push_back({g_frame, m->id, m->sender ? (g_types.count(m->sender) ? g_types[m->sender] : -1) : 0,
                          t->type_id});
    for (auto& r : g_recorded)
        if (&r->ops == t->ops) {
            if (r->forward_only_match && m->id != kNclsMsgMatch) return true;
            return r->handle(t, m);
        }
    return false;
}
// Record a task once at most. A second call would save record_and_handle as the wrapped handler,
// which would find the newest table again and call itself without end.
void record(NclsTask* t, bool forward_only_match = false) {
    auto r = std::make_unique<Recorded>();
    r->ops = *t->ops;
    r->handle = r->ops.handle_message;
    r->ops.handle_message = record_and_handle;
    r->forward_only_match = forward_only_match;
    t->ops = &r->ops;
    g_types[t] = t->type_id;
    g_recorded.push_back(std::move(r));
}

// A changeable copy of the logging interface, so that the fixture can put in its own random source
// and leave kLogIo alone.
NclsIo g_io = kLogIo;

// Lists direct children only, in tree order, so one comparison checks both which tasks are
// attached and where they stand.
std::vector<int32_t> types_of(const NclsTask* t) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < (int32_t)ncls_task_child_count(t); i++) out.push_back(ncls_task_child_at(t, i)->type_id);
    return out;
}

struct match_core : ::testing::Test {
    // The globals outlive a test, so each one is emptied here. The object heap has to be switched
    // before the root is allocated, because the root and what its constructor takes must come from
    // the region whose blocks the tests count.
    match_core() {
        g_io.rand = next_roll;
        ncls_io_set(&g_io);
        g_rolls.clear();
        g_roll = 0;
        g_messages.clear();
        g_recorded.clear();
        g_types.clear();
        g_frame = 0;
        saved_ = ncls_object_heap;
        ncls_object_heap = &objects_.heap;
        root_ = (NclsTask1001*)ncls_heap_alloc(ncls_object_heap, sizeof(NclsTask1001), 8);
        ncls_task1001_ctor(root_);
        // The holder goes under the root by hand; it is where controller() looks for the match.
        // The root is recorded in forwarding mode, so messages that climb up to it are logged
        // without its real handler acting on them.
        ncls_task_add_child(root_, root_->holder);
        record(root_, true);
    }
    // The root is ended, destroyed and freed while ncls_object_heap still points at this fixture's
    // region; restoring the saved heap earlier would hand the block to the wrong heap. The regions
    // themselves are members and go after this body.
    ~match_core() override {
        ncls_task_terminate(root_);
        ncls_task1001_dtor(root_);
        ncls_heap_free(ncls_object_heap, root_);
        ncls_object_heap = saved_;
        ncls_io_set(nullptr);
    }
    void frame() {
        // Counted before the step, so the first call handles messages as frame 1 and g_frame still
        // names that frame once the call returns.
        g_frame++;
        root_->ops->step(root_);
    }
    // Posts 2022 with the seats {seat, ident} to the root.
    void start(std::vector<NclsSeatEntry> seats) {
        NclsMessage2022 m;
        ncls_msg2022_ctor(&m, 0, 0, nullptr);
        // The message's list stores pointers to the entries, so they are kept in a member that
        // outlives this call. The vector is filled before any address is taken, since growing it
        // later would move the entries.
        entries_ = seats;
        for (NclsSeatEntry& e : entries_) ncls_list_push_back_c(&m.seats, &e);
        // The queue gets a heap copy because handling waits for the next frame, long after the
        // local message is destroyed.
        auto* copy = (NclsMessage2022*)ncls_alloc(nullptr, sizeof m);
        ncls_msg2022_copy_ctor(copy, &m);
        ncls_post_message(nullptr, root_, copy);
        ncls_msg2022_dtor(&m);
    }
    // Finds the first child of the holder with the controller's type id. After start() one frame
    // is needed before there is a controller, and after 1934 there is none again.
    NclsController* controller() {
        return (NclsController*)ncls_task_find_child(root_->holder, kNclsTypeTask, 0);
    }
    // For messages that are told apart by id alone. The controller is both sender and target,
    // which is why these show up as 2, 2 in the log.
    void send_id(int32_t id) {
        NclsMessage m;
        ncls_msg_ctor(&m, controller());
        m.id = id;
        post(controller(), &m, sizeof m);
    }
    // The size must be that of the real message class. With the size of the base, the fields a
    // derived message adds, such as the seats and value of 1409, would not be copied.
    static void post(NclsTask* target, NclsMessage* m, uint64_t size) {
        auto* copy = (NclsMessage*)ncls_alloc(nullptr, size);
        ncls_msg_copy_any(copy, m, size);
        ncls_post_message(nullptr, target, copy);
    }
    static std::vector<int32_t> types(const NclsTask* t) { return types_of(t); }
    TaskHeapRegion task_heap_;
    Region objects_{32768};
    NclsHeap* saved_;
    NclsTask1001* root_;
    std::vector<NclsSeatEntry> entries_;
};

TEST_F(match_core, TwoSeatsStartAMatchThatEndsAndGivesEverythingBack) {
    // Taken after the fixture has built the root, so the root's own blocks are part of both
    // numbers. The counts must be the same again once the controller has gone.
    const uint32_t tasks_before = block_count(ncls_task_heap), objects_before = block_count(objects_.heap);
    // Seat 0 draws start cell 0 (r 0) from the counts {2, 2, 2}; seat 1 from {1, 2, 2} with
    // r = trunc(2^30 * 5 / 2^31) = 2: cell 1; seat 2 from {1, 1, 2} with r 0: cell 0. The direction
    // bit is 6 & 1 = 0 (the map starts with 1).
    g_rolls = {0, 1 << 30, 0, 6};
    start({{0, 3}, {1, 5}, {9, 7}});
    frame();
    NclsController* c = controller();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(types(root_->holder), std::vector<int32_t>{2});
    ASSERT_TRUE(c->ok);
    ASSERT_TRUE(c->agent && c->task1908 && c->task1800 && c->task1802 && c->task1809);
    EXPECT_EQ(c->task1802->time_source, c->task1908);
    ASSERT_EQ(ncls_list_count(c->seat_entries), 3u);
    EXPECT_NE(ncls_list_element_at(c->seat_entries, 0), &entries_[0]) << "the spawned copy has its own entries";
    EXPECT_EQ(ncls_slot_table, nullptr) << "not activated yet";
    // Recorded between the frame that builds the controller and the one that activates it, so the
    // log catches the 1968 and 1932 that it sends itself on activation.
    record(c);

    frame();
    ASSERT_NE(ncls_slot_table, nullptr);
    ASSERT_NE(ncls_g_cursor_map, nullptr);
    EXPECT_TRUE(ncls_cursor_map_ready(ncls_g_cursor_map));
    EXPECT_EQ(types(c), (std::vector<int32_t>{1908, 1800, 1802})) << "the opening attaches the 1800 and 1802 tasks";
    EXPECT_EQ(types(c->task1908), std::vector<int32_t>{1903});
    EXPECT_EQ(g_messages, (std::vector<Entry>{{1, 2022, 0, 1001}, {2, 1968, 2, 2}, {2, 1932, 2, 2}}));

    // Three entries: two in the table, one with seat 9 skipped, so three seats in play.
    const NclsSlotTable& t = *ncls_slot_table;
    EXPECT_EQ(t.seat_count, 3);
    EXPECT_EQ(t.current, 0);
    struct Seat {
        int32_t state, ident;
        uint32_t cell;
        int32_t counter;
        uint8_t flag;
        bool operator==(const Seat&) const = default;
    };
    // Bank 0's flag is replaced by 0, because the test makes a statement about the flag in bank 1
    // only.
    auto seat = [&](int32_t i, bool bank) {
        const NclsSlotRecord& r = *t.banks[bank][i];
        return Seat{r.state, r.ident, r.cell, r.counter, bank ? r.flag : (uint8_t)0};
    };
    EXPECT_EQ(seat(0, false), (Seat{1, 3, 0x100, 3, 0}));
    EXPECT_EQ(seat(0, true), (Seat{1, 3, 0x100, 3, 1}));
    EXPECT_EQ(seat(1, true), (Seat{1, 5, 0x105, 3, 1}));
    EXPECT_EQ(seat(2, true), (Seat{1, 0, 0x100, 3, 1})) << "seat 9's ident went nowhere";
    // Three entries came in, so seats 0 to 2 are filled and seat 3 keeps the zeros of the reset.
    EXPECT_EQ(seat(3, false), (Seat{0, 0, 0, 0, 0}));
    EXPECT_EQ(seat(6, true), (Seat{0, 0, 17, 0, 1})) << "the marker on track cell 17";
    ASSERT_NE(ncls_value_stock, nullptr);
    EXPECT_EQ(std::vector<int32_t>(ncls_value_stock, ncls_value_stock + 8),
              (std::vector<int32_t>{0, 7, 3, 5, 4, 2, 6, 1}));
    EXPECT_FALSE(ncls_cursor_map_get_forward(ncls_g_cursor_map));

    // Flags of the 1809 task, by message.
    struct FlagCase {
        int32_t id, flag;
        bool set;
    } flags[] = {{1201, 0, true}, {1202, 0, false}, {1807, 1, true}, {1808, 1, false}, {1410, 2, true},
                 {1411, 2, false}, {1935, 3, true}, {1936, 3, false}, {1412, 4, true}, {1413, 4, false}};
    std::vector<Entry> expected = {{1, 2022, 0, 1001}, {2, 1968, 2, 2}, {2, 1932, 2, 2}};
    // Each message gets a frame of its own. The pairs set and then clear the same flag, so sending
    // them together would leave nothing of the set to check.
    for (const FlagCase& f : flags) {
        send_id(f.id);
        frame();
        expected.push_back({g_frame, f.id, 2, 2});
        EXPECT_EQ(c->task1809->guide_flags[f.flag], f.set ? 1 : 0) << f.id;
    }

    // 1929 attaches the agent and the 1809 task and sets flags 3 and 5.
    send_id(1929);
    frame();
    expected.push_back({g_frame, 1929, 2, 2});
    // Message 1936 cleared flag 3 in the loop above, so the 1 read here comes from 1929.
    EXPECT_EQ(c->task1809->guide_flags[3], 1);
    EXPECT_EQ(c->task1809->guide_flags[5], 1);
    EXPECT_EQ(c->task1809->parent, c);
    EXPECT_EQ(c->agent->parent, c);

    // 1409: value 4 passes from seat 0 to seat 1 with the move and the arrival (another seat:
    // the small panel); an id without a case (1930) goes on to the parent.
    t.banks[0][0]->values[0] = 4, t.banks[0][0]->values[1] = 7;
    // The arguments are the receiving seat 1, the giving seat 0, the value 4 and the sender.
    NclsMessage1409 give;
    ncls_msg1409_ctor(&give, 1, 0, 4, c);
    post(c, &give, sizeof give);
    send_id(1930);
    frame();
    // 1944 is sent while 1409 is being handled, so it queues behind the 1930 already waiting, yet
    // it is still handled in this frame. The root logs 1930 last, after the controller has passed
    // it up.
    expected.insert(expected.end(), {{g_frame, 1409, 2, 2}, {g_frame, 1930, 2, 2}, {g_frame, 1944, 2, 2},
                                     {g_frame, 1930, 2, 1001}});
    // Seat 0 held {4, 7}; taking out the 4 moves the 7 to position 0. Seat 1 was empty, so the 4
    // lands at its position 0.
    EXPECT_EQ(std::vector<int32_t>(t.banks[0][0]->values, t.banks[0][0]->values + 2), (std::vector<int32_t>{7, 0}));
    EXPECT_EQ(std::vector<int32_t>(t.banks[0][1]->values, t.banks[0][1]->values + 2), (std::vector<int32_t>{4, 0}));
    EXPECT_EQ(t.banks[1][1]->values[0], 4) << "1944 copied the values up";
    ASSERT_EQ(types(c->task1908), (std::vector<int32_t>{1903, 1605, 1927}));
    const auto* move = (const NclsTask1605*)ncls_task_child_at(c->task1908, 1);
    EXPECT_EQ((std::vector<int32_t>{move->record_a, move->record_b, move->picture}), (std::vector<int32_t>{0, 1, 4}));
    const auto* panel = (const NclsTask1927*)ncls_task_child_at(c->task1908, 2);
    EXPECT_EQ((std::vector<float>{(float)panel->seat, (float)panel->value, panel->scale, (float)panel->flag}),
              (std::vector<float>{1, 4, 0.5f, 0}));

    // 1934 ends the controller and climbs on to the root; the removal releases the match state.
    send_id(1934);
    frame();
    // The agent, attached by 1929 two frames earlier, announces its first turn in this frame.
    expected.insert(expected.end(), {{g_frame, 1934, 2, 2}, {g_frame, 1963, -1, 2}, {g_frame, 1934, 2, 1001}});
    // The agent was never recorded, so its 1963 appears with sender -1. The controller is gone by
    // now, and c must not be used from here on.
    EXPECT_EQ(g_messages, expected);
    EXPECT_TRUE(types(root_->holder).empty());
    EXPECT_EQ(ncls_slot_table, nullptr);
    EXPECT_EQ(ncls_g_cursor_map, nullptr);
    EXPECT_EQ(ncls_value_stock, nullptr);
    EXPECT_EQ(ncls_current_seat, 0);
    EXPECT_EQ(block_count(ncls_task_heap), tasks_before);
    EXPECT_EQ(block_count(objects_.heap), objects_before);
}

// A value arriving: one small panel for another seat, the sound group for the current seat, and
// the full-hand chooser when the current seat now holds six.
TEST_F(match_core, ValueGainDisplays) {
    start({{0, 1}, {1, 2}});
    // The first frame builds the controller and the second activates it; the slot table does not
    // exist until then.
    frame();
    frame();
    NclsController* c = controller();
    ASSERT_NE(ncls_slot_table, nullptr);
    struct Case {
        int32_t seat, values_held;
        std::vector<int32_t> children;
    } cases[] = {{1, 6, {1927}}, {0, 5, {3}}, {0, 6, {3, 1405}}};
    // Seat 0 is the current one. Seat 1 holds six and still gets no chooser, seat 0 with five gets
    // the sound group alone, and seat 0 with six gets both. The trace number is seat times ten
    // plus the values held, so 16 is the first case.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.seat * 10 + k.values_held);
        for (int32_t p = 0; p < 6; p++) ncls_slot_table->banks[0][k.seat]->values[p] = p < k.values_held ? 1 : 0;
        // Displays from the previous case, and whatever the opening attached, would otherwise be
        // counted in this one.
        ncls_task_remove_all_children(c->task1908);
        ncls_value_gain(c, k.seat, 3);
        ASSERT_EQ(types(c->task1908), k.children);
    }
    // The current seat's group: the sound, then the panel at 1.5 beside its sound.
    NclsTask* group = ncls_task_child_at(c->task1908, 0);
    ASSERT_EQ(types(group), (std::vector<int32_t>{1109, 2}));
    NclsTask* line = ncls_task_child_at(group, 1);
    ASSERT_EQ(types(line), (std::vector<int32_t>{1927, 1110}));
    const auto* panel = (const NclsTask1927*)ncls_task_child_at(line, 0);
    EXPECT_EQ((std::vector<float>{(float)panel->seat, (float)panel->value, panel->scale, (float)panel->flag,
                                  (float)panel->duration}),
              (std::vector<float>{0, 3, 1.5f, 1, 30}));
    const auto* sound = (const NclsTask1110*)ncls_task_child_at(line, 1);
    EXPECT_EQ((std::vector<int32_t>{sound->kind, sound->sound_id, sound->volume}), (std::vector<int32_t>{1, 110, 128}));
    const auto* full = (const NclsTask1405*)ncls_task_child_at(c->task1908, 1);
    EXPECT_EQ(full->table, ncls_slot_table);
    EXPECT_EQ(full->watched, c->task1908);

    // With an actor (1915) in the play task, displays go under the first one.
    ncls_task_remove_all_children(c->task1908);
    // The first actor belongs to seat 4 and the second to seat 0, while the value goes to seat 2.
    // The panel under the first one therefore shows that position decides, not the actor's seat.
    for (int32_t seat : {4, 0}) {
        NclsTask1915 actor;
        ncls_task1915_ctor(&actor, seat, 0, c->task1908);
        ncls_spawn_task1915(c->task1908, &actor);
        ncls_task1915_dtor(&actor);
    }
    ncls_value_gain(c, 2, 5);
    EXPECT_EQ(types(ncls_task_child_at(c->task1908, 0)), std::vector<int32_t>{1927});
    EXPECT_TRUE(types(ncls_task_child_at(c->task1908, 1)).empty());
    // Marking ends only the seat's first actor when it is childless; ending ends them all.
    ncls_mark_seat_actor_done(c->task1908, 0);
    // The actor of seat 4 stands first but is left alone, since the mark goes by seat here. No
    // step has run, so the marked actor is still attached and can be read.
    EXPECT_FALSE(ncls_task_child_at(c->task1908, 0)->finish_when_childless);
    EXPECT_TRUE(ncls_task_child_at(c->task1908, 1)->finish_when_childless);
}

// Relays placed in a sequence deliver their messages in turn, once each, and end.
TEST_F(match_core, RelaysDeliverInOrderAndEnd) {
    const uint32_t before = block_count(ncls_task_heap);
    // The target has no parent and is stepped by hand. It is recorded so that the log shows when
    // each relay's message reaches it.
    NclsTask target;
    ncls_task_base_ctor(&target, "Target", false, false);
    record(&target);
    NclsTask parent;
    ncls_task_base_ctor(&parent, "Parent", false, false);
    NclsBasicTask seq;
    ncls_basic_task_ctor(&seq, "Sequence", false, true);
    NclsMessage1957 a;
    ncls_msg_ctor_n(&a, &target, 4);
    NclsRelayTask1957 ra;
    ncls_relay1957_ctor(&ra, &target, &a);
    ncls_spawn_relay(&seq, &ra);
    NclsTask1106 wait;
    ncls_task1106_ctor(&wait, 1);
    ncls_spawn_task1106(&seq, &wait);
    NclsMessage1959 b;
    ncls_msg_ctor_n(&b, &target, 5);
    NclsRelayTask1959 rb;
    ncls_relay1959_ctor(&rb, &target, &b);
    ncls_spawn_relay(&seq, &rb);
    // A relay without a target must end without sending. It stands last in the sequence, so if it
    // failed to end, the parent would still have a child after the loop.
    NclsRelayTask1959 lost;
    ncls_relay1959_ctor(&lost, nullptr, &b);
    ncls_spawn_relay(&seq, &lost);
    ncls_spawn_basic_task(&parent, &seq);
    // The locals are destroyed before any frame runs, so the sequence has to work from its own
    // copies of the relays and their messages.
    for (NclsRelayTask1959* r : {&rb, &lost}) ncls_relay_dtor(r);
    ncls_relay_dtor(&ra);
    ncls_task1106_dtor(&wait);
    ncls_basic_task_dtor(&seq);

    std::vector<int32_t> seen;
    // The loop sets g_frame itself, because frame() would step the root instead of these tasks.
    // The parent is stepped before the target, so a message posted by a relay is handled and
    // logged in the same frame.
    for (g_frame = 1; g_frame <= 8; g_frame++) {
        parent.ops->step(&parent);
        target.ops->step(&target);
    }
    // Relay a starts in frame 1; the wait holds two frames; relay b in frame 4, the null
    // target's in frame 5, and the sequence is gone.
    EXPECT_EQ(g_messages, (std::vector<Entry>{{1, 1957, 2, 2}, {4, 1959, 2, 2}}));
    EXPECT_EQ(ncls_msg_value(&b), 5);
    EXPECT_TRUE(types(&parent).empty());
    EXPECT_EQ(block_count(ncls_task_heap), before);
    ncls_task_dtor(&parent);
    ncls_task_dtor(&target);
}

// The agent's turn list and the seat entry lists: build, erase, empty, destroy; indexes past the
// end are refused.
TEST_F(match_core, TurnAndSeatListsEraseClearAndRefuse) {
    const uint32_t before = block_count(objects_.heap);
    NclsAgentTask agent;
    ncls_agent_task_ctor(&agent);
    ASSERT_TRUE(ncls_agent_task_ok(&agent));
    int a = 1, b = 2, c = 3;
    // Clearing a list that is already empty must be harmless, and the list must still take new
    // entries afterwards.
    ncls_agent_task_clear_list(&agent);
    EXPECT_TRUE(ncls_turn_list_empty(agent.entries));
    for (int* v : {&a, &b, &c}) ncls_list_push_back(agent.entries, v);
    EXPECT_FALSE(ncls_turn_list_erase_at(agent.entries, 3));
    EXPECT_FALSE(ncls_turn_list_erase_at(agent.entries, -1));
    // Erasing the last entry has to relink the tail as well as the node before it. The check of
    // tail.prev below covers the backward link, which the reads by index need not touch.
    EXPECT_TRUE(ncls_turn_list_erase_at(agent.entries, 2));
    EXPECT_EQ(ncls_list_element_at(agent.entries, 0), &a);
    EXPECT_EQ(ncls_list_element_at(agent.entries, 1), &b);
    EXPECT_EQ(agent.entries->tail.prev->value, &b);
    ncls_agent_task_clear_list(&agent);
    EXPECT_TRUE(ncls_turn_list_empty(agent.entries));
    EXPECT_EQ(agent.entries->count, 0u);
    // One entry is left in on purpose, so the destructor has both a node and the list to free. The
    // entries are pointers to locals, so only the node belongs to the heap.
    ncls_list_push_back(agent.entries, &a);
    ncls_agent_task_dtor(&agent);
    EXPECT_EQ(block_count(objects_.heap), before) << "the list and its node went back";

    NclsSeatEntryList l;
    ncls_list_ctor_c(&l, ncls_g_heap);
    // Head and tail are nodes inside the list object itself. In an empty list index 0 is already
    // past the end, so the lookup gives the tail and not null.
    EXPECT_EQ(ncls_list_node_at_c(&l, 0), &l.tail);
    NclsSeatEntry e[3] = {{0, 1}, {1, 2}, {2, 3}};
    for (NclsSeatEntry& x : e) ncls_list_push_back_c(&l, &x);
    NclsListIter it = ncls_list_begin(&l);
    // Moving an iterator stops at the ends: 5 steps through three entries halt at the tail, and 9
    // steps back halt at the head, in front of the first entry.
    ncls_list_advance_c(&it, 5);
    EXPECT_EQ(it.node, &l.tail);
    ncls_list_advance_c(&it, -9);
    EXPECT_EQ(it.node, &l.head);
    EXPECT_FALSE(ncls_list_erase_at_c(&l, 3));
    EXPECT_TRUE(ncls_list_erase_at_c(&l, 0));
    EXPECT_EQ(ncls_list_element_at(&l, 0), &e[1]);
    // The setter takes the address of the value, and the value is itself a pointer, so a named
    // pointer variable is needed. Node 1 held e[2] after the erase and now holds e[0].
    NclsSeatEntry* other = &e[0];
    ncls_list_node_set_value_c(ncls_list_node_at_c(&l, 1), &other);
    EXPECT_EQ(ncls_list_element_at(&l, 1), &e[0]);
    ncls_list_dtor_c(&l);
    EXPECT_EQ(block_count(objects_.heap), before);
}

// Every class of the match copied into the task tree and destroyed with it: each copy keeps the
// fields it was built with, and the heaps get every block back.
TEST_F(match_core, EveryClassCopiesAndDestroys) {
    ncls_g_cursor_map = nullptr;
    NclsTask parent;
    ncls_task_base_ctor(&parent, "Parent", false, false);
    // Counted after the parent is built, so the number must be reached again once its children are
    // removed.
    const uint32_t tasks = block_count(ncls_task_heap);
    struct Case {
        int32_t type;
        std::function<NclsTask*()> spawn;
        std::function<bool(const NclsTask*)> fields;
    };
    std::vector<Case> cases;
// Builds a local object, spawns a copy under the parent and destroys the local before the fields
// are checked, so a copy that still leaned on the original would show. ARGS brings its own
// parentheses, which keep its commas from splitting the macro's arguments. The cast to void covers
// a CHECK that does not read x.
#define CASE(N, ARGS, CHECK)                                                                            \
    cases.push_back({N,                                                                                 \
                     [&]() -> NclsTask* {                                                               \
                         NclsTask##N p;                                                                 \
                         ncls_task##N##_ctor ARGS;                                                      \
                         NclsTask* copy = ncls_spawn_task##N(&parent, &p);                              \
                         ncls_task##N##_dtor(&p);                                                       \
                         return copy;                                                                   \
                     },                                                                                 \
                     [&](const NclsTask* t) {                                                           \
                         const auto& x = *(const NclsTask##N*)t;                                        \
                         (void)x;                                                                       \
                         return CHECK;                                                                  \
                     }})
    CASE(1200, (&p), x.value_a == 0 && x.value_b == 0 && x.value_c == 0 && x.flag == 1 && x.iface.ops != nullptr);
    CASE(1500, (&p), x.iface.ops != nullptr && x.activatable == 1);
    CASE(1902, (&p, &parent), x.owner == &parent);
    CASE(1917, (&p, 2, 7, 0x100, 17), x.seat == 2 && x.ident == 7 && x.from_cell == 0x100 && x.to_cell == 17);
    CASE(1920, (&p, 3), x.seat == 3 && x.flag == 1);
    CASE(1919, (&p, 4, 9), x.from_cell == 4 && x.to_cell == 9 && x.flag == 1);
    // The duration of 15 is not an argument; the constructor sets it. The same goes for the 30 of
    // 1927 below.
    CASE(1924, (&p, 5), x.seat == 5 && x.duration == 15);
    CASE(1925, (&p, 1), x.seat == 1);
    CASE(1504, (&p, 16), x.page == 16 && x.spare == 0);
    CASE(1506, (&p), x.done == 0);
    CASE(1503, (&p, 2), x.count == 2 && x.activatable == 1);
    CASE(1927, (&p, 1, 6, 0.5f, false), x.seat == 1 && x.value == 6 && x.scale == 0.5f && x.duration == 30);
    CASE(1909, (&p, 1, nullptr), x.mode == 1 && x.flag == 1 && x.iface.ops != nullptr);
    CASE(1915, (&p, 3, 4, &parent), x.value == 3 && x.value_b == 4 && x.owner == &parent && !x.finish_when_childless);
    CASE(1918, (&p, 5), x.value == 5);
#undef CASE
    for (const Case& k : cases) {
        SCOPED_TRACE(k.type);
        NclsTask* copy = k.spawn();
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->type_id, k.type);
        EXPECT_TRUE(k.fields(copy));
    }
    // The relays, each with the message it carries.
    NclsMessage1958 m;
    // The numbers after the sender go to v[0] and v[1], so v[1], the outcome, is 7.
    ncls_msg_ctor_n(&m, &parent, 2, 7);
    NclsRelayTask1958 r;
    ncls_relay1958_ctor(&r, &parent, &m);
    auto* rc = (NclsRelayTask1958*)ncls_spawn_relay(&parent, &r);
    ncls_relay_dtor(&r);
    ASSERT_NE(rc, nullptr);
    // Relays share type id 1112 whatever they carry; the id of the message inside tells them
    // apart.
    EXPECT_EQ((std::vector<int64_t>{rc->type_id, rc->message.id, rc->message.v[0], rc->message.v[1]}),
              (std::vector<int64_t>{1112, 1958, 2, 7}));
    EXPECT_EQ(rc->message.sender, &parent);
    EXPECT_EQ(rc->target, &parent);
    // Outcome 7 is entry 7 of the data's table; outcomes outside 1..16 have no result.
    EXPECT_EQ(ncls_msg1958_result_id(&rc->message), 1238);
    // 0 and 17 are the nearest outcomes on either side of the valid range. They are written into
    // the copy's own message, which the local relay no longer shares.
    for (int32_t outcome : {0, 17}) {
        rc->message.v[1] = outcome;
        EXPECT_EQ(ncls_msg1958_result_id(&rc->message), 0) << outcome;
    }

    // A message copy keeps its fields and bool.
    NclsMessage1963 turn, turn_copy;
    ncls_msg1963_ctor(&turn, 2, 0x105, true, &parent);
    NclsMsgClass<NclsMessage1963, 1963>::copy(&turn_copy, &turn);
    EXPECT_EQ((std::vector<int64_t>{turn_copy.id, turn_copy.seat, turn_copy.cell, turn_copy.flag}),
              (std::vector<int64_t>{1963, 2, 0x105, 1}));
    EXPECT_EQ(turn_copy.sender, &parent);

    ncls_task_remove_all_children(&parent);
    EXPECT_EQ(block_count(ncls_task_heap), tasks);
    ncls_task_dtor(&parent);
}

// The handler's other messages: the records screen, the closing sequence, the spinner's
// replacement and the current seat's actor.
TEST_F(match_core, RecordsClosingSequenceSpinnerAndActor) {
    start({{0, 1}});
    frame();
    frame();
    NclsController* c = controller();
    ncls_current_seat = 0;
    NclsTask1915 actor;
    ncls_task1915_ctor(&actor, 0, 0, c->task1908);
    ncls_spawn_task1915(c->task1908, &actor);
    ncls_task1915_dtor(&actor);
    // All four are posted before a single frame, which handles them in posting order. The new
    // children therefore follow the three the opening attached: the 1200 task first, then the type
    // 3 sequence.
    for (int32_t id : {1805, 1806, 1933, 1408}) send_id(id);
    frame();
    ASSERT_EQ(types(c), (std::vector<int32_t>{1908, 1800, 1802, 1200, 3}));
    NclsTask* seq = ncls_task_child_at(c, 4);
    // The box and the 1928 task come before the relay. The relay carries 1934 back to the
    // controller, the message that ends a match, so the match ends after the closing text has been
    // shown.
    ASSERT_EQ(types(seq), (std::vector<int32_t>{1102, 1928, 1112}));
    const auto* box = (const NclsTask1102*)ncls_task_child_at(seq, 0);
    EXPECT_EQ((std::vector<int32_t>{box->hold, box->px, box->py, box->depth, box->activatable}),
              (std::vector<int32_t>{120, 240, 136, 6290, 1}));
    EXPECT_STREQ(box->text[0], ncls_data().match_closing_text);
    const auto* relay = (const NclsRelayTask1934*)ncls_task_child_at(seq, 2);
    EXPECT_EQ(relay->target, c);
    EXPECT_EQ(relay->message.id, 1934);
    // There is one child and not two: the new spinner takes the place of the earlier one.
    EXPECT_EQ(types(c->task1800), std::vector<int32_t>{1801});
    // The spinner 1933 brings turns in its corner, clear of the opening's text box in the middle.
    const auto* spinner = (const NclsTask1801*)ncls_task_child_at(c->task1800, 0);
    EXPECT_EQ((std::vector<float>{(float)spinner->moving, spinner->x, spinner->y, spinner->target[0], spinner->target[1]}),
              (std::vector<float>{0, 4, 4, 0, 0}));
    EXPECT_TRUE(ncls_task_child_at(c->task1908, 0)->finish_when_childless) << "1408 ends the actor once it is empty";
}

// A controller whose blocks cannot all be had holds nothing, copies harmlessly and ends itself when
// started, giving back what its activation made.
TEST(match_core_failures, ConstructionWithoutRoomEndsTheMatch) {
    TaskHeapRegion task_heap;
    // Leaves room for the small seat list but not for everything the controller allocates. A much
    // larger region would let the construction succeed and the test would lose its case.
    Region objects(700);
    NclsHeap* saved = ncls_object_heap;
    ncls_object_heap = &objects.heap;
    const uint32_t before = block_count(objects.heap);
    NclsSeatEntryList seats;
    ncls_list_ctor_c(&seats, &objects.heap);
    NclsController c;
    ncls_controller_ctor_a(&c, &seats, 0);
    EXPECT_FALSE(c.ok);
    // The pointers must all be null, including those of parts that may have been made before the
    // room ran out. The copy and both destructions rely on that to tell that there is nothing to
    // release.
    EXPECT_FALSE(c.seat_entries || c.agent || c.task1908 || c.task1800 || c.task1802 || c.task1809);
    NclsTask parent;
    ncls_task_base_ctor(&parent, "Parent", false, false);
    NclsTask* copy = ncls_spawn_controller19(&parent, &c);
    ncls_controller_dtor(&c);
    ncls_controller_dtor(&c);   // a second destruction releases nothing twice
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(((NclsController*)copy)->ok);
    parent.ops->step(&parent);   // started: the match state cannot be made, 101 goes up
    // A second step gives the parent the chance to act on the message from the first one and take
    // the failed controller out.
    parent.ops->step(&parent);
    EXPECT_TRUE(types_of(&parent).empty());
    EXPECT_EQ(ncls_slot_table, nullptr);
    EXPECT_EQ(ncls_g_cursor_map, nullptr);
    ncls_list_dtor_c(&seats);
    EXPECT_EQ(block_count(objects.heap), before);
    ncls_task_dtor(&parent);
    // The region is a local of this test, so the global must stop pointing at its heap before the
    // scope ends.
    ncls_object_heap = saved;
}

// A full task heap: the post helper queues its fallback message, the same object each time; a
// task without a parent sends nothing and takes nothing from the heap.
TEST(match_core_failures, FullHeapPostsTheFallbackAndParentlessSendsNothing) {
    TaskHeapRegion task_heap(2048);
    NclsTask t;
    ncls_task_base_ctor(&t, "Target", false, false);
    const uint32_t before = block_count(ncls_task_heap);
    NclsMessage m;
    ncls_msg_ctor(&m, &t);
    // The helper addresses the task's parent, and this task has none. An unchanged block count
    // shows that no copy was allocated and then lost.
    ncls_send_msg1966(&t, &m);
    EXPECT_EQ(block_count(ncls_task_heap), before);
    std::vector<void*> hog;
    while (void* b = ncls_alloc(nullptr, 8)) hog.push_back(b);
    // The queue's nodes from a heap of their own, so that only the copies find no room.
    Region nodes(1024);
    // The heap is full at this point, and a queue node would fail just as the message copy does.
    // With nodes from elsewhere the fallback can still be queued and looked at.
    t.messages.heap = &nodes.heap;
    ncls_post_self<1944>(&t);
    ncls_post_self<1944>(&t);
    ASSERT_EQ(ncls_list_count(&t.messages), 2u);
    auto* first = (NclsMessage*)ncls_list_element_at(&t.messages, 0);
    // The queued id is 200 and not the requested 1944. Both entries are the same address, so the
    // fallback is one shared object that cannot carry anything about the message it replaces.
    EXPECT_EQ(first->id, 200);
    EXPECT_EQ(ncls_list_element_at(&t.messages, 1), first);
    // The queue is emptied while the heap of its nodes still exists, and before the task's
    // destructor could meet the shared fallback in it.
    ncls_list_clear(&t.messages);
    for (void* b : hog) ncls_free(nullptr, b);
    ncls_task_dtor(&t);
}

// The 1400 list's rows close and leave for (16, 272) over 30 frames, then one 1411 goes up; focus
// toggles back; an actor stays without children until it is told to end.
TEST(match_core_failures, RowsCloseAndActorsWaitUntilTold) {
    TaskHeapRegion task_heap;
    NclsTask parent;
    ncls_task_base_ctor(&parent, "Parent", false, false);
    NclsTask1400 list;
    ncls_task1400_ctor(&list, 0, nullptr);
    auto* l = (NclsTask1400*)ncls_spawn_task1400(&parent, &list);
    ncls_task1400_dtor(&list);
    ASSERT_NE(l, nullptr);
    // Removes whatever the list was built with, so that its children are exactly the three rows
    // added next and the indexes 0 to 2 are known.
    ncls_task_remove_all_children(l);
    for (int i = 0; i < 3; i++) {
        NclsTask1401 row;
        ncls_task1401_ctor_empty(&row, l);
        ncls_spawn_task1401(l, &row);
        ncls_task1401_dtor(&row);
    }
    ncls_task1400_close_1401s(l);
    // Each leaves 16 units below its place (0: these rows were never moved).
    for (int i = 0; i < 3; i++) {
        const auto* row = (const NclsTask1401*)ncls_task_child_at(l, i);
        EXPECT_EQ((std::vector<int32_t>{row->close_requested, row->target_x, row->target_y, row->frames_left}),
                  (std::vector<int32_t>{1, 16, 16, 30}));
    }
    // Three rows close but one message goes up. It is still waiting in the queue because the
    // parent has not been stepped since.
    ASSERT_EQ(ncls_list_count(&parent.messages), 1u);
    EXPECT_EQ(((NclsMessage*)ncls_list_element_at(&parent.messages, 0))->id, 1411);
    // Clears the list and its rows away so the same parent can serve the second half, where the
    // child count must be the actor alone.
    ncls_task_terminate(&parent);

    NclsTask1915 actor;
    ncls_task1915_ctor(&actor, 2, 0, &parent);
    NclsTask* a = ncls_spawn_task1915(&parent, &actor);
    ncls_task1915_dtor(&actor);
    // Two toggles must cancel out and leave the actor not activatable, as it was built.
    ncls_task_toggle_focus(a);
    ncls_task_toggle_focus(a);
    EXPECT_EQ(a->activatable, 0);
    EXPECT_EQ(ncls_task1915_value((NclsTask1915*)a), 2);
    // The actor has no children from the start, yet two steps leave it in place. Once the flag is
    // set, the next step removes it.
    parent.ops->step(&parent);
    parent.ops->step(&parent);
    EXPECT_EQ(ncls_task_child_count(&parent), 1u);
    ncls_task1915_set_end_when_childless((NclsTask1915*)a, true);
    parent.ops->step(&parent);
    EXPECT_EQ(ncls_task_child_count(&parent), 0u);
    ncls_task_dtor(&parent);
}

}  // namespace
