// The pending-load list (one callback per poll, in order; the pause flag and a busy splash
// sequence hold it back; removal by callback), the task slots (slot order, priority order, frees and creates
// during a run, pauses, groups) and the frame timer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/app/load_tasks.h"
#include "game/foundation/app_flags.h"
#include "game/foundation/random.h"
#include "game/util/frame_timer.h"
#include "game/util/splash.h"
#include "game/util/task_slots.h"
#include "tests/game/app/app_env.h"

namespace {

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

// Shared log of the callbacks in call order. Only the list fixture's TearDown clears it, so calls
// made anywhere within one test add up.
std::vector<std::string> g_calls;

// Callback n answers done on its (n+1)-th call.
template <int N>
bool group(LoadTask* t) {
    g_calls.push_back("g" + std::to_string(N));
    // The count is compared before it is raised, so group<1> answers false at state 0 and true at
    // state 1. This relies on a new task starting at state 0.
    return t->state++ >= N;
}
template <int N>
uint64_t cb() {
    // A task holds its callback as a 64-bit integer, so the expected values are converted the same
    // way before they are compared.
    return (uint64_t)(uintptr_t)&group<N>;
}

// The callbacks of the list from the head, checking the back links on the way.
std::vector<uint64_t> walk() {
    std::vector<uint64_t> out;
    // Starting from null also checks that the head has no predecessor; a removal that mends only
    // the forward links fails here.
    LoadTask* prev = nullptr;
    for (LoadTask* t = app_load_task_head(); t; t = t->next) {
        EXPECT_EQ(t->prev, prev);
        out.push_back(t->callback);
        prev = t;
    }
    return out;
}

class app_load_list : public ::testing::Test {
protected:
    void SetUp() override {
        // With no splash sequence and a frame time of 0, nothing but the pause flag can hold a
        // poll back unless a test sets up its own sequence.
        gutil_splash_sequence = nullptr;
        gutil_frame_timer_instance()->delta = 0.0f;
    }
    void TearDown() override {
        app_load_tasks_clear();
        app_flag_byte_a = 0;
        // Tests point this at sequences on their own stack, so it has to go back to the global
        // object before a later poll reads it.
        gutil_splash_sequence = &gutil_splash_object;
        g_calls.clear();
    }
};

}  // namespace

TEST_F(app_load_list, OneCallbackPerPollInOrder) {
    EXPECT_TRUE(app_load_tasks_poll());   // empty
    app_load_task_add(group<1>, "first");
    // A null callback adds no node, which is why the walk below finds three tasks and not four.
    app_load_task_add(nullptr, "none");
    app_load_task_add(group<0>, "second");
    app_load_task_add(group<2>, "third");
    EXPECT_EQ(walk(), (std::vector<uint64_t>{cb<1>(), cb<0>(), cb<2>()}));
    std::vector<bool> answers;
    // Six polls are exactly enough: group<1> takes two, group<0> one and group<2> three. A
    // finished task gives way to the next one only at the following poll.
    for (int i = 0; i < 6; i++) answers.push_back(app_load_tasks_poll());
    EXPECT_EQ(g_calls, (std::vector<std::string>{"g1", "g1", "g0", "g2", "g2", "g2"}));
    // True exactly at the poll that completed the last group.
    EXPECT_EQ(answers, (std::vector<bool>{false, false, false, false, false, true}));
    EXPECT_EQ(app_load_task_head(), nullptr);
}

TEST_F(app_load_list, PauseFlagAndBusySplashHoldTheListBack) {
    app_load_task_add(group<0>, "only");
    app_flag_byte_a = 1;
    EXPECT_FALSE(app_load_tasks_poll());
    app_flag_byte_a = 0;
    // States 3 and 5 both count as busy, while 7, used further down, lets the list run.
    for (int32_t state : {3, 5}) {
        SplashSequence busy = {state, {}, {}, 0.0f, 0};
        gutil_splash_sequence = &busy;
        EXPECT_FALSE(app_load_tasks_poll()) << state;
        EXPECT_EQ(busy.state, state) << "no time passed";
    }
    EXPECT_TRUE(g_calls.empty());
    SplashSequence idle = {7, {}, {}, 0.0f, 0};
    gutil_splash_sequence = &idle;
    EXPECT_TRUE(app_load_tasks_poll());
    EXPECT_EQ(g_calls, std::vector<std::string>{"g0"});
    // An empty list is done even with the splash busy, but not while paused.
    idle.state = 3;
    EXPECT_TRUE(app_load_tasks_poll());
    // Together with the poll before it, this fixes the order of the checks: the pause flag comes
    // first, then the empty list, then the splash.
    app_flag_byte_a = 1;
    EXPECT_FALSE(app_load_tasks_poll());
}

TEST_F(app_load_list, RemoveByCallback) {
    const struct {
        const char* what;
        std::vector<int> list;   // callbacks by number; -1 is a node with a null callback
        int remove;
        bool removed;
        std::vector<int> after;
    } cases[] = {
        {"the only node", {0}, 0, true, {}},
        {"the last of several", {0, 1, 2}, 2, true, {0, 1}},
        {"the middle", {0, 1, 2}, 1, true, {0, 2}},
        {"the first of two equal", {1, 0, 1}, 1, true, {0, 1}},
        {"absent", {0, 1}, 2, false, {0, 1}},
        {"empty list", {}, 0, false, {}},
        {"hidden behind a null callback", {0, -1, 1}, 1, false, {0, -1, 1}},
    };
    const uint64_t fns[] = {cb<0>(), cb<1>(), cb<2>()};
    // Maps -1 to the null callback and other numbers to the function's integer form, for building
    // the list as well as for the expected result.
    auto number = [&](int i) { return i < 0 ? 0 : fns[i]; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i : c.list) {
            app_load_task_add(group<0>, "");
            // Adding a null callback would make no node, so each node is added with a real one and
            // then overwritten in place.
            app_load_task_last()->callback = number(i);
        }
        EXPECT_EQ(app_load_task_remove(number(c.remove)), c.removed);
        std::vector<uint64_t> after;
        for (int i : c.after) after.push_back(number(i));
        EXPECT_EQ(walk(), after);
        // The cases share one list, so it is emptied after each; this also shows that clearing
        // gets past a node with a null callback.
        app_load_tasks_clear();
        EXPECT_EQ(app_load_task_head(), nullptr);
    }
}

TEST_F(app_load_list, InitAndReset) {
    LoadTask t;
    // Filling the task with 0xFF first means that a field the init leaves untouched cannot pass
    // for zero or null.
    memset(&t, 0xFF, sizeof t);
    EXPECT_EQ(app_load_task_init(&t), &t);
    EXPECT_EQ(t.callback, 0u);
    EXPECT_EQ(t.state, 0);
    EXPECT_EQ(t.reserved, 0);
    EXPECT_EQ(t.prev, nullptr);
    EXPECT_EQ(t.next, nullptr);
    app_load_task_add(group<0>, "");
    app_load_tasks_reset();
    EXPECT_EQ(app_load_task_head(), nullptr);
    app_load_tasks_reset();   // on an empty list
    EXPECT_EQ(app_load_task_head(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Task slots

namespace {

std::vector<int> g_ran;
// The slot's position in the global array; the pointer must point into that array for the
// subtraction to have a meaning.
int index_of(const TaskSlot* s) { return (int)(s - gutil_task_slots); }
void record(TaskSlot* s) { g_ran.push_back(index_of(s)); }
// Frees the slot whose callback is still running, so the run must be able to go on to the next
// task afterwards.
void free_self(TaskSlot* s) {
    record(s);
    gutil_task_free(s);
}
TaskSlot* g_victim;
void free_victim(TaskSlot* s) {
    record(s);
    gutil_task_free(g_victim);
}
TaskSlot* g_made;
int32_t g_made_priority;
void create_one(TaskSlot* s) {
    record(s);
    // g_made also serves as the guard: once a task has been made, later frames make no more, until
    // a test sets it back to null.
    if (!g_made) g_made = gutil_task_create(1, g_made_priority, 0, record);
}
void free_all(TaskSlot* s) {
    record(s);
    // Group -1 stands for all groups, so this frees the calling task too.
    gutil_task_free_group(-1);
}

class app_task_slots : public ::testing::Test {
protected:
    void SetUp() override {
        gutil_task_free_group(-1);
        gutil_task_clear_all();
        g_ran.clear();
        g_made = nullptr;
    }
    void TearDown() override { gutil_task_free_group(-1); }
    // One frame is two runs over half-open priority ranges, 0 to 79 and 80 to 127. A task of
    // priority 80 therefore runs once, in the second.
    static std::vector<int> frame() {
        g_ran.clear();
        gutil_task_run(0, 80);
        gutil_task_run(80, 128);
        return g_ran;
    }
};

}  // namespace

TEST_F(app_task_slots, SlotsFromTheTopAndFull) {
    EXPECT_EQ(index_of(gutil_task_create(1, 1, 0, record)), 1023);
    EXPECT_EQ(index_of(gutil_task_create(1, 1, 0, record)), 1022);
    gutil_task_free(&gutil_task_slots[1023]);
    // The search starts from the top each time, so the freed slot 1023 is taken again before the
    // untouched 1021.
    EXPECT_EQ(index_of(gutil_task_create(1, 1, 0, record)), 1023);
    // Two slots are in use here, so 1022 more fill all 1024 and the next create has to answer
    // null.
    for (int i = 0; i < 1022; i++) ASSERT_NE(gutil_task_create(1, 1, 0, record), nullptr) << i;
    EXPECT_EQ(gutil_task_create(1, 1, 0, record), nullptr);
}

TEST_F(app_task_slots, CreateChecksPriorityAndKeepsData) {
    // Valid priorities are 0 to 127; -1 and 128 lie just outside either end.
    for (int32_t p : {-1, 128, 4000}) EXPECT_EQ(gutil_task_create(1, p, 16, record), nullptr) << p;
    TaskSlot* none = gutil_task_create(1, 0, 0, record);
    EXPECT_EQ(none->data, nullptr);
    TaskSlot* with = gutil_task_create(0, 127, 40, record);
    ASSERT_NE(with->data, nullptr);
    EXPECT_EQ((uintptr_t)with->data % 16, 0u);
    EXPECT_EQ(with->priority, 127);
    EXPECT_EQ(with->group, 0);
    EXPECT_EQ(with->paused, 0);
    gutil_task_free(with);
    EXPECT_EQ(with->data, nullptr);
    EXPECT_EQ(with->function, 0u);
    EXPECT_EQ(with->priority, 127);   // left as it was
    // Pointers that are no slot are ignored.
    TaskSlot outside = {(uint64_t)(uintptr_t)record, nullptr, nullptr, 1, 0, 1, 0};
    gutil_task_free(&outside);
    // This address lies inside the slot array but 8 bytes into a slot, so a check of the array's
    // bounds alone would not turn it away.
    gutil_task_free((TaskSlot*)((uint8_t*)none + 8));
    gutil_task_free(nullptr);
    EXPECT_NE(outside.function, 0u);
    EXPECT_NE(none->function, 0u);
}

TEST_F(app_task_slots, RunOrder) {
    // Three of one priority run from the highest slot down; priority 0 before 1 whatever the slot.
    gutil_task_create(1, 1, 0, record);   // 1023
    gutil_task_create(1, 1, 0, record);   // 1022
    gutil_task_create(1, 1, 0, record);   // 1021
    gutil_task_create(1, 0, 0, record);   // 1020
    gutil_task_create(0, 127, 0, record); // 1019
    gutil_task_create(1, 80, 0, record);  // 1018
    TaskSlot* paused = gutil_task_create(1, 0, 0, record);   // 1017
    paused->paused = 1;
    // Priority 0 gives 1020, with 1017 paused; priority 1 gives 1023, 1022, 1021; then come 1018
    // at 80 and 1019 at 127. The group plays no part in the order.
    EXPECT_EQ(frame(), (std::vector<int>{1020, 1023, 1022, 1021, 1018, 1019}));
    paused->paused = 0;
    EXPECT_EQ(frame(), (std::vector<int>{1020, 1017, 1023, 1022, 1021, 1018, 1019}));
}

TEST_F(app_task_slots, FreesDuringARun) {
    gutil_task_create(1, 1, 0, free_self);              // 1023
    TaskSlot* a = gutil_task_create(1, 1, 0, free_victim);   // 1022
    g_victim = gutil_task_create(1, 1, 0, record);      // 1021
    gutil_task_create(1, 1, 0, record);                 // 1020
    (void)a;
    // 1023 frees itself and the walk still reaches 1022, which frees 1021 before its turn; 1020
    // runs all the same. In the second frame 1022 frees the already empty 1021 again, without
    // effect on the others.
    EXPECT_EQ(frame(), (std::vector<int>{1023, 1022, 1020}));
    EXPECT_EQ(frame(), (std::vector<int>{1022, 1020}));
}

TEST_F(app_task_slots, FreeGroupInsideARunStopsLaterPriorities) {
    gutil_task_create(1, 0, 0, free_all);   // 1023
    gutil_task_create(0, 0, 0, record);     // 1022, same list: walked but freed
    gutil_task_create(1, 5, 0, record);     // 1021, a later priority
    // Frees take effect at once: neither 1022 in the same priority nor 1021 in a later one runs
    // after the first callback.
    EXPECT_EQ(frame(), (std::vector<int>{1023}));
    EXPECT_EQ(frame(), (std::vector<int>{}));
}

TEST_F(app_task_slots, FreeGroupByGroup) {
    TaskSlot* engine = gutil_task_create(0, 127, 0, record);
    TaskSlot* screen = gutil_task_create(1, 1, 8, record);
    gutil_task_free_group(1);
    EXPECT_NE(engine->function, 0u);
    EXPECT_EQ(screen->function, 0u);
    EXPECT_EQ(screen->data, nullptr);
    gutil_task_free_group(-1);
    EXPECT_EQ(engine->function, 0u);
}

TEST_F(app_task_slots, CreatedDuringARun) {
    const struct {
        int32_t priority;
        std::vector<int> first, second;
    } cases[] = {
        // Priority 80 or more: in the same frame's second run.
        {90, {1023, 1022}, {1023, 1022}},
        // Lower: in the next frame.
        {3, {1023}, {1023, 1022}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.priority);
        // Emptying the slots puts the creator back in 1023 and the task it makes in 1022, as both
        // cases expect.
        gutil_task_free_group(-1);
        g_made = nullptr;
        g_made_priority = c.priority;
        gutil_task_create(1, 1, 0, create_one);
        // Priority 3 comes after the creator's 1 within the same range, yet the new task waits a
        // frame: a run does not pick up tasks created while it is under way. Priority 90 belongs
        // to the second run, which has not begun yet.
        EXPECT_EQ(frame(), c.first);
        EXPECT_EQ(frame(), c.second);
    }
}

// ---------------------------------------------------------------------------------------------
// Frame timer

TEST(app_frame_timer, MeasuresBetweenUpdates) {
    FrameTimer* t = gutil_frame_timer_instance();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t, gutil_frame_timer_instance());
    // The timer is one shared object, so it is reset here to make the next update count as the
    // first.
    gutil_frame_timer_init(t);
    EXPECT_EQ(t->delta, 0.0f);
    EXPECT_EQ(t->last_us, 0u);
    EXPECT_FALSE(gutil_frame_timer_query(t));
    // The first update measures from time 0.
    const int64_t before = app_now_us();
    gutil_frame_timer_update(t);
    const int64_t after = app_now_us();
    EXPECT_GE(t->last_us, (uint64_t)before);
    EXPECT_LE(t->last_us, (uint64_t)after);
    // Exact equality holds because the test repeats the same conversion: signed integer to float,
    // then the division. For example, 2500000 microseconds give 2.5 seconds.
    EXPECT_EQ(t->delta, (float)(int64_t)t->last_us / 1000000.0f);
    EXPECT_EQ(gutil_frame_timer_delta(), t->delta);
    // From then on, the time between two updates.
    const uint64_t first = t->last_us;
    gutil_frame_timer_update(t);
    EXPECT_EQ(t->delta, (float)(int64_t)(t->last_us - first) / 1000000.0f);
    EXPECT_LT(t->delta, 1.0f);
    EXPECT_FALSE(gutil_frame_timer_query(t));
}
