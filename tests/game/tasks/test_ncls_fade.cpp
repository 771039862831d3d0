// The fading tasks and the sound tasks on a recording table of draws, pad and sound: the window
// transition's phases and progress, the message window's layout, text and hold, the fade, icon
// and caption overlays, and the sound and resource-wait tasks reporting 101. Expected places,
// alphas and frame counts are worked out by hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "game/foundation/heaps.h"
#include "game/gfx/gfx_textures.h"
#include "game/tasks/ncls_task.h"
#include "tests/game/app/app_env.h"
#include "tests/game/tasks/ncls_regions.h"

namespace {

// The registration runs while statics are initialised, before main, so the heap environment is set
// up ahead of the first test. GoogleTest takes ownership of the object; the pointer itself is not
// read again.
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

using Log = std::vector<std::string>;
// The kIo entries are plain function pointers and their lambdas can capture nothing, so what they
// record and what they answer has to live at namespace scope. SetUp resets all of it, since it
// outlives each test.
Log g_log;
std::set<int32_t> g_buttons;
// Answers for the sound queries, which a test flips between frames to stand for music ending or a
// channel becoming busy.
bool g_bgm_ready, g_bgm_playing, g_chan_busy, g_chan_idle;

// Declared apart from its definition because GCC accepts no attribute after the parameter list of
// a definition. The attribute has the compiler check each call's arguments against its format
// string.
std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* f, ...) {
    // A longer entry is cut at 255 characters and still terminated, so it would show up as a
    // mismatch in a comparison, not as an overrun.
    char b[256];
    va_list ap;
    va_start(ap, f);
    vsnprintf(b, sizeof b, f, ap);
    va_end(ap);
    return b;
}

// The entries are matched to NclsIo's members by position. Several share one signature, such as
// the calls taking a single id, so two swapped entries would still compile and only the logged
// names would tell. Text is measured at 6 units a character, which the expected widths rest on:
// "hello" is 30 wide. The entries with empty bodies leave no trace in the log.
const NclsIo kIo = {
    [](int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const RefHandle*, const uint8_t* c, bool, int32_t,
       float sx, float sy, float sw, float sh) {
        // The texture handle is not logged; a picture is recognised by its source rectangle, 64 x
        // 32 for the fade picture.
        g_log.push_back(fmt("sprite %d %d %d %dx%d rgba %d %d %d %d src %g %g %g %g", x, y, z, w, h, c[0], c[1], c[2],
                            c[3], sx, sy, sw, sh));
    },
    [](int32_t, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const uint8_t* c, int32_t) {
        g_log.push_back(fmt("box %d %d %d %dx%d rgba %d %d %d %d", x, y, z, w, h, c[0], c[1], c[2], c[3]));
        return (int32_t)0;
    },
    [](int32_t x, int32_t y, int32_t z, const char* s, int32_t, int32_t, int32_t, const uint8_t* c) {
        // Colour and alpha are part of the entry, so a comparison of logs also checks how far a
        // fade has come.
        g_log.push_back(fmt("text %d %d %d '%s' rgba %d %d %d %d", x, y, z, s, c[0], c[1], c[2], c[3]));
    },
    [](const char* s, int32_t, int32_t, int32_t) { return (int32_t)(6 * strlen(s)); },
    [](int32_t b, int32_t pad) { return pad == 0 && g_buttons.count(b) ? 2 : 0; },
    [](int32_t id) { g_log.push_back(fmt("bgm prepare %d", id)); },
    [] { return g_bgm_ready; },
    [](int32_t id, int32_t v) { g_log.push_back(fmt("bgm play %d %d", id, v)); },
    [](int32_t v, int32_t f) { g_log.push_back(fmt("bgm volume %d over %d", v, f)); },
    [] { g_log.push_back("bgm stop"); },
    [] { return g_bgm_playing; },
    [](int32_t id) { g_log.push_back(fmt("chan prepare %d", id)); },
    [] { return g_chan_busy; },
    [](int32_t id, int32_t v) { g_log.push_back(fmt("chan play %d %d", id, v)); },
    [](int32_t v, int32_t f) { g_log.push_back(fmt("chan volume %d over %d", v, f)); },
    [] { g_log.push_back("chan stop"); },
    [] { return g_chan_idle; },
    [](int32_t id, int32_t v) { g_log.push_back(fmt("se play %d %d", id, v)); },
    [](int32_t, int32_t, int32_t, int32_t, const uint8_t*, int32_t) {},
    [](int32_t, int32_t) { return false; },
    [](int32_t, int32_t, int32_t, int32_t, const uint8_t*, int32_t) {},
    [](int32_t, int32_t, int32_t, int32_t, const uint8_t*, int32_t) {},
    [](int32_t, int32_t, int32_t, int32_t, int32_t, const RefHandle*, const uint8_t*, int32_t, int32_t, float, float,
       float, float, float) {},
    [] { return (int32_t)0; },
};

// Textures the registry double makes: a 256 x 256 sheet and a 64 x 32 fade picture.
EngineTexture g_sheet, g_fade;
// The first letter matters: the registry double picks the texture by it, and 's' means g_sheet.
const NclsKeyRecord kSheet = {"sheet"};

// The name travels through the file's contents: the read entry fills the block with the name's
// first letter, and the last entry, which sees just the data, reads that letter back to choose
// between the two textures.
const TexRegFiles kFiles = {
    [](const char*) { return (int32_t)16; },
    [](const char* name, void** block, int32_t size) {
        *block = gmem_alloc_aligned(16, (uint64_t)size);
        memset(*block, name[0], (size_t)size);
        return (int32_t)1;
    },
    [](int32_t) { return true; },
    [](RefHandle* out, const void* data, uint32_t) {
        // The handles point at the two static textures, so their refs fields count the handles
        // still held, which the overlay fixture checks at the end.
        handle_init_from_ptr(out, (EngineResource*)(((const char*)data)[0] == 's' ? &g_sheet : &g_fade), 1, 0);
    },
};

// Holds a parent task that no other task steps: a test spawns children under it, calls frame() for
// each frame and compares the calls that frame made. A child that reports 101 is removed by the
// parent within the same step, so the child count tells when a task has finished.
class ncls_base_fade : public ::testing::Test {
  protected:
    void SetUp() override {
        g_log.clear();
        g_buttons.clear();
        g_bgm_ready = g_bgm_playing = g_chan_busy = g_chan_idle = false;
        ncls_io_set(&kIo);
        ncls_trace_set([](const NclsNode*, bool) {});
        ncls_task_base_ctor(&parent_, "parent", false, false);
    }
    void TearDown() override {
        // The children have to go before the heap is checked, and the recording table has to
        // outlast them, because a task may still call it on its way out, as attached music does
        // with its stop.
        ncls_task_terminate(&parent_);
        ncls_task_dtor(&parent_);
        EXPECT_EQ(ncls_task_heap.used, 0u) << "every task, text and message given back";
        ncls_trace_set(nullptr);
        ncls_io_set(nullptr);
    }
    // One frame of the parent; the log of it.
    Log frame() {
        // Cleared first, so the returned copy holds the calls of this one step, and whatever a
        // test caused between frames is dropped.
        g_log.clear();
        ncls_task_step(&parent_);
        return g_log;
    }
    // Counts the 101 messages waiting in the parent's queue and leaves them there, so the number
    // grows from call to call until something drains the queue. A step of the parent drains it, so
    // tests that count call the child's functions directly.
    int32_t finished() {
        int32_t n = 0;
        for (NclsListIter it = ncls_list_begin(&parent_.messages); ncls_list_iter_ne(it, ncls_list_end(&parent_.messages));
             ncls_list_iter_next(&it))
            n += ((NclsMessage*)ncls_list_iter_get(it))->id == 101;
        return n;
    }
    // Destroys and releases the parent's queued messages.
    void drop_messages() {
        while (!ncls_list_empty(&parent_.messages)) {
            // The message is unlinked before it is destroyed, so the list does not hold a dead
            // element. destroy ends the object and ncls_free gives back its memory; without the
            // second the heap check in TearDown would fail.
            auto* m = (NclsMessage*)ncls_list_element_at(&parent_.messages, 0);
            ncls_list_remove_at(&parent_.messages, 0);
            m->ops->destroy(m);
            ncls_free(nullptr, m);
        }
    }
    // Declared ahead of parent_, so it is constructed first and destroyed last.
    ncls_test::TaskHeapRegion task_heap_;
    NclsTask parent_;
};

// A fading task whose hooks log their progress.
struct Probe : NclsTask1100 {};
void probe_log(NclsTask* t, const char* hook, float p) {
    // Turns a progress back into a frame number. The added half rounds to the nearest: a third
    // times 3 may come out just under 1, which the cast alone would cut to 0.
    g_log.push_back(fmt("%s %d/%d", hook, (int)(p * ((NclsTask1100*)t)->duration + 0.5f), ((NclsTask1100*)t)->duration));
}
// Starts from the base table and replaces just the five hooks, so stepping, closing and destroying
// stay the base task's own. The table is static because spawned tasks keep pointing at it.
const NclsTask1100Ops kProbeOps = [] {
    NclsTask1100Ops o = ncls_task1100_ops_base;
    o.on_open = [](NclsTask*) { g_log.push_back("on_open"); };
    o.on_close = [](NclsTask*) { g_log.push_back("on_close"); };
    o.opening = [](NclsTask* t) { probe_log(t, "opening", ncls_task1100_opening_progress((NclsTask1100*)t)); };
    o.open = [](NclsTask* t) { probe_log(t, "open", 1.0f); };
    o.closing = [](NclsTask* t) { probe_log(t, "closing", ncls_task1100_closing_progress((NclsTask1100*)t)); };
    return o;
}();
void probe_copy(Probe* t, const Probe* s) { ncls_task1100_copy_ctor(t, s); }

// Spawning follows the pattern used throughout: a prototype on the stack is set up, the parent
// gets a copy of it, and the prototype is destroyed. The returned pointer is the copy's and
// dangles once the parent has removed the task. This copy keeps the prototype's hooks and
// duration.
Probe* spawn_probe(NclsTask* parent, int32_t duration) {
    Probe p;
    ncls_task1100_ctor(&p, "probe");
    p.ops = &kProbeOps.task;
    ncls_task1100_set_duration(&p, duration);
    auto* t = (Probe*)ncls_spawn<Probe, probe_copy>(parent, &p);
    ncls_task1100_dtor(&p);
    return t;
}

TEST_F(ncls_base_fade, PhasesOpenStayAndCloseThenReport) {
    NclsTask1100 fresh;
    ncls_task1100_ctor(&fresh, "fresh");
    EXPECT_EQ(fresh.type_id, 1100);
    EXPECT_EQ(fresh.duration, 15);
    EXPECT_EQ(fresh.close_requested, 0);
    EXPECT_EQ(ncls_task1100_get_phase(&fresh), 0);
    ncls_task1100_dtor(&fresh);

    Probe* p = spawn_probe(&parent_, 3);
    ASSERT_NE(p, nullptr);
    // The first step both starts the task and shows progress 0, so a duration of 3 gives the
    // opening frames 0, 1 and 2, and full progress is first reached by the open hook.
    EXPECT_EQ(frame(), (Log{"on_open", "opening 0/3"}));
    EXPECT_EQ(frame(), (Log{"opening 1/3"}));
    EXPECT_EQ(frame(), (Log{"opening 2/3", "open 3/3"})) << "the first open frame is the last opening one";
    EXPECT_EQ(frame(), (Log{"open 3/3"}));
    // close only files a request. The next frame still runs the open hook, then moves to phase 3,
    // and closing counts down from 3/3 in the frame after that.
    p->ops->close(p);
    EXPECT_EQ(frame(), (Log{"open 3/3"})) << "the close is seen after the open hook";
    EXPECT_EQ(ncls_task1100_get_phase(p), 3);
    EXPECT_EQ(frame(), (Log{"closing 3/3"}));
    EXPECT_EQ(frame(), (Log{"closing 2/3"}));
    EXPECT_EQ(frame(), (Log{"closing 1/3", "on_close"})) << "101 at 0; the parent removes it the same frame";
    EXPECT_EQ(ncls_task_child_count(&parent_), 0u);

    // A close requested before the start: 101 at once, and the task still opens first.
    Probe proto;
    ncls_task1100_ctor(&proto, "early");
    proto.ops = &kProbeOps.task;
    ncls_task1100_set_duration(&proto, 2);
    proto.close_requested = 1;
    ASSERT_NE((ncls_spawn<Probe, probe_copy>(&parent_, &proto)), nullptr);
    ncls_task1100_dtor(&proto);
    auto* early = (Probe*)ncls_task_child_at(&parent_, 0);
    g_log.clear();
    // Started by hand instead of through frame(), so that the 101 stays in the queue to be counted
    // and the phase can be read before the parent removes the task.
    early->ops->start(early);
    EXPECT_EQ(finished(), 1);
    EXPECT_EQ(ncls_task1100_get_phase(early), 1);
    frame();
    EXPECT_EQ(ncls_task_child_count(&parent_), 0u) << "the parent's drain removed it";
}

TEST_F(ncls_base_fade, ReopenTurnsAClosingBack) {
    struct Case {
        int32_t state, counter;
        int32_t want_state, want_counter;
    } cases[] = {
        {3, 15, 2, 0},   // the close has begun, no closing frame shown
        {3, 5, 1, 10},   // 5 of 15 closing frames left: opening resumes at 5/15
        {2, 0, 2, 0},    // only the flag changes
        {1, 7, 1, 7},
    };
    // The counter holds the frames left in both directions. With 5 closing frames left of 15 the
    // task is 5/15 visible, and opening from there has 15 - 5 = 10 frames to go, so the picture
    // does not jump. With all 15 left nothing has faded yet, and the task is simply open again.
    for (const Case& c : cases) {
        NclsTask1100 t;
        ncls_task1100_ctor(&t, "t");
        t.state = c.state;
        t.counter = c.counter;
        t.close_requested = 1;
        ncls_task1100_reopen(&t);
        EXPECT_EQ(t.state, c.want_state) << c.state << " " << c.counter;
        // The counter is compared for an opening task alone; the value wanted for an open one is
        // not checked.
        if (c.want_state == 1) {
            EXPECT_EQ(t.counter, c.want_counter);
        }
        EXPECT_EQ(t.close_requested, 0);
        ncls_task1100_dtor(&t);
    }
}

TEST_F(ncls_base_fade, ButtonsCloseOnlyWhileOpenAndCountdownNotifies) {
    for (int32_t state : {0, 1, 2, 3}) {
        for (int32_t button : {16, 17}) {
            NclsTask1100 t;
            ncls_task1100_ctor(&t, "t");
            t.state = state;
            g_buttons = {button};
            ncls_close_on_buttons(&t);
            EXPECT_EQ(t.close_requested, state == 2) << state << " " << button;
            ncls_task1100_dtor(&t);
        }
    }
    NclsTask delay;
    ncls_task_base_ctor(&delay, "delay", false, true);
    ASSERT_TRUE(ncls_task_attach_child(&parent_, &delay));
    int32_t count = 3;
    std::vector<int32_t> seen;
    for (int call = 0; call < 6; call++) {
        // The first three calls take the count from 3 to 0 without a message. Each later call
        // posts another 101, and as nothing drains the queue here, finished() climbs 1, 2, 3.
        ncls_countdown_notify(&delay, &count);
        seen.push_back(finished());
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 0, 0, 1, 2, 3})) << "101 from the fourth call on";
    // The delay task lives on the stack, so it leaves the parent's list before it is destroyed;
    // otherwise TearDown's terminate would reach a dead object.
    ncls_list_clear(&parent_.children);
    ncls_task_dtor(&delay);
}

// ---------------------------------------------------------------------------------------------
// Message window

NclsTask1102* spawn_window(NclsTask* parent, int32_t hold, const char* a, const char* b, const char* c,
                           bool compact = false, uint32_t anchor = 0) {
    NclsTask1102 w;
    ncls_task1102_ctor(&w, hold, a, b, c, 240, 136, 900, compact, anchor, false);
    auto* t = (NclsTask1102*)ncls_spawn_task1102(parent, &w);
    ncls_task1102_dtor(&w);
    return t;
}

TEST_F(ncls_base_fade, MessageWindowLayout) {
    struct Case {
        const char *a, *b, *c;
        bool compact;
        float width, height;
        int32_t inset_y;
    } cases[] = {
        {nullptr, nullptr, nullptr, false, 12, 74, 22},
        {nullptr, nullptr, nullptr, true, 12, 30, 0},
        {"abc", nullptr, nullptr, false, 30, 74, 22},
        {"abc", "abcdef", nullptr, true, 48, 52, 0},
        {nullptr, nullptr, "ab", false, 24, 74, 0},   // only the third: three lines
        {"a", "b", "c", true, 18, 74, 0},
    };
    // The width is the longest text plus 12: "abcdef" gives 36 + 12 = 48. The height is 22 a line
    // plus 8, so 30, 52 or 74, with at least one line counted. A window that is not compact is 74
    // high whatever it holds, and a single first line is moved down by 22 to the middle.
    for (const Case& c : cases) {
        NclsTask1102 w;
        ncls_task1102_ctor(&w, 0, c.a, c.b, c.c, 240, 136, 900, c.compact, 0, false);
        ncls_task1102_layout(&w);
        EXPECT_EQ(w.width, c.width) << (c.a ? c.a : "-") << (c.c ? c.c : "-");
        EXPECT_EQ(w.height, c.height);
        EXPECT_EQ(w.inset_y, c.inset_y);
        EXPECT_EQ(w.inset_x, 6);
        ncls_task1102_dtor(&w);
    }
    EXPECT_EQ(ncls_task_heap.used, 0u) << "each text buffer freed once";
}

TEST_F(ncls_base_fade, MessageWindowGrowsThenFadesItsTextInAndClosesAfterItsFrames) {
    // "hello" is 30 wide: a centred 42 x 74 box at (240, 136) when open. Opening frame k of 15 is
    // at t = k / 15: the box grows from its middle line at full alpha, whole from t = 2/5 on, and
    // its text comes only after it has stood grown, from t = 1/2, fading in at its place.
    NclsTask1102* w = spawn_window(&parent_, 3, "hello", nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->type_id, 1102);
    std::vector<Log> opening;
    // Stops one short of the 15 opening frames, because the 15th also draws the first open frame
    // and so logs twice as much.
    for (int k = 0; k < 14; k++) opening.push_back(frame());
    const struct {
        int k;
        Log log;
    } cases[] = {
        {0, {"box 219 136 900 42x0 rgba 255 255 255 0"}},     // t = 0: height 0, nothing seen
        {3, {"box 219 117 900 42x37 rgba 255 255 255 255"}},  // t = 1/5: half its height, 117.5 cut
        {6, {"box 219 99 900 42x74 rgba 255 255 255 255"}},   // t = 2/5: whole, still empty
        {7, {"box 219 99 900 42x74 rgba 255 255 255 255"}},
    };
    for (const auto& c : cases) EXPECT_EQ(opening[c.k], c.log) << "opening frame " << c.k;
    // From t = 8/15 the text stands at its open place in the whole box, its alpha rising.
    int last = 0;
    // The alpha is a straight ramp from 0 at t = 1/2 to 255 at t = 1. Frame 14 checks its value
    // below: (14/15 - 1/2) x 2 x 255 = 238 x 13/14 = 221.
    for (int k = 8; k < 14; k++) {
        ASSERT_EQ(opening[k].size(), 2u) << k;
        EXPECT_EQ(opening[k][0], "box 219 99 900 42x74 rgba 255 255 255 255") << k;
        const std::string& text = opening[k][1];
        // rfind with position 0 is a starts-with test; what follows the last space is the alpha.
        ASSERT_EQ(text.rfind("text 225 121 900 'hello' rgba 255 255 255 ", 0), 0u) << text;
        const int alpha = std::stoi(text.substr(text.rfind(' ') + 1));
        EXPECT_GT(alpha, last) << k;
        EXPECT_LT(alpha, 255) << k;
        last = alpha;
    }
    // The 15th opening frame (t = 14/15: the text at 13/15 of 255) and the first open one.
    EXPECT_EQ(frame(), (Log{"box 219 99 900 42x74 rgba 255 255 255 255", "text 225 121 900 'hello' rgba 255 255 255 221",
                            "box 219 99 900 42x74 rgba 255 255 255 255",
                            "text 225 121 900 'hello' rgba 255 255 255 255"}));
    // The second open frame, as the first was drawn together with the last opening one. A hold of
    // 3 therefore ends two calls after that shared frame.
    frame();
    EXPECT_EQ(w->close_requested, 0);
    frame();
    EXPECT_EQ(w->close_requested, 1) << "the third open frame";
    EXPECT_EQ(frame(), (Log{"box 219 99 900 42x74 rgba 255 255 255 255", "text 225 121 900 'hello' rgba 255 255 255 255"}))
        << "closing starts at t = 1";
    // Starts at 1 for the closing frame just compared; progress runs from 15/15 down to 1/15, 15
    // frames in all. The limit of 40 turns a window that does not close into a failure instead of
    // an endless loop.
    int frames = 1;
    while (ncls_task_child_count(&parent_) && frames < 40) {
        frame();
        frames++;
    }
    EXPECT_EQ(frames, 15);

    // A copy starts a fresh transition and owns its texts.
    NclsTask1102 proto;
    ncls_task1102_ctor(&proto, 0, "x", "yy", nullptr, 10, 20, 1, false, 5, true);
    // Set to something other than the default to show that this copy resets the duration, unlike
    // the plain fading task's copy. A spawned window therefore opens over 15 frames whatever its
    // prototype says.
    proto.duration = 40;
    NclsTask1102 copy;
    ncls_task1102_copy_ctor(&copy, &proto);
    EXPECT_EQ(copy.duration, 15);
    EXPECT_NE(copy.text[0], proto.text[0]);
    EXPECT_STREQ(copy.text[1], "yy");
    EXPECT_EQ(copy.anchor, 5u);
    EXPECT_EQ(copy.activatable, 1);
    ncls_task1102_dtor(&copy);
    ncls_task1102_dtor(&proto);
}

TEST_F(ncls_base_fade, MessageWindowAnchors) {
    struct Case {
        uint32_t anchor;
        int32_t x, y;   // the open box's corner
    } cases[] = {{0, 219, 99}, {1, 240, 99}, {2, 198, 99}, {4, 240 - 21, 136}, {8, 219, 62}, {3, 240, 99}, {12, 219, 136}};
    // The anchor is a set of bits. Without any, the box is centred on (240, 136). Bit 1 puts its
    // left edge at x and bit 2 its right: 240 - 42 = 198. Bit 4 puts its top at y and bit 8 its
    // bottom: 136 - 74 = 62. Of a pair set together the lower bit wins, so 3 acts as 1 across and
    // 12 as 4 down.
    for (const Case& c : cases) {
        NclsTask1102 w;
        ncls_task1102_ctor(&w, 0, "hello", nullptr, nullptr, 240, 136, 900, false, c.anchor, false);
        // The layout has to come before the draw, which places the box by the width and height
        // worked out here.
        ncls_task1102_layout(&w);
        g_log.clear();
        ncls_task1102_draw(&w, 1.0f);
        ASSERT_FALSE(g_log.empty());
        EXPECT_EQ(g_log[0], fmt("box %d %d 900 42x74 rgba 255 255 255 255", c.x, c.y)) << c.anchor;
        ncls_task1102_dtor(&w);
    }
}

// ---------------------------------------------------------------------------------------------
// Overlays

class ncls_base_overlay : public ncls_base_fade {
  protected:
    void SetUp() override {
        ncls_base_fade::SetUp();
        for (EngineTexture* t : {&g_sheet, &g_fade}) *t = {};
        // The one reference is the test's own, so a count back at 1 after TearDown means that
        // handles taken and released balance.
        g_sheet.refs = g_fade.refs = 1;
        g_sheet.width = g_sheet.height = 256;
        g_fade.width = 64, g_fade.height = 32;
        gutil_texreg_files_set(&kFiles);
        gutil_texreg_construct(&reg_, &book_.heap, &data_.heap);
        gutil_registry = &reg_;
        // Both pictures registered and read before the tasks ask.
        for (const char* n : {kSheet.name, ncls_embedded_data.fade_image->name}) {
            // Lookup b registers the name and lookup a then finds it. Done ahead of time so that a
            // task has its picture in its first frame; the tests count draws from there on.
            gutil_lookup_b(&reg_, n, 0);
            gutil_lookup_a(&reg_, n);
        }
    }
    void TearDown() override {
        // The order matters: the tasks give up their handles while the registry still stands, the
        // registry then gives up its own, and only after that can the reference counts be
        // compared.
        ncls_base_fade::TearDown();
        gutil_registry = nullptr;
        gutil_texreg_destruct(&reg_);
        gutil_texreg_files_set(nullptr);
        EXPECT_EQ(g_sheet.refs, 1) << "every handle released";
        EXPECT_EQ(g_fade.refs, 1);
    }
    // The registry builds on these two heaps, so they are declared before it and outlive it.
    ncls_test::Region book_{1 << 16}, data_{1 << 20};
    TexRegistry reg_ = {};
};

TEST_F(ncls_base_overlay, FadeLayerAlphaOverItsPhases) {
    // The sheet's name starts with 's', so the double gives the fade key the 64 x 32 picture.
    struct Case {
        bool fade_in;
        float strength;
        std::vector<int> alphas;   // at opening frames 1 and 16, while open, closing frames 1 and 30
    } cases[] = {
        {true, 1.0f, {0, 127, 255, 255, 8}},
        {false, 1.0f, {255, 127, 0, 0, 246}},
        {true, 0.5f, {0, 63, 127, 127, 4}},
    };
    // The alpha is 255 x strength x progress, cut to a whole number. Opening frame 16 is at 15/30,
    // giving 127 at full strength and 63 at half; the last closing frame is at 1/30, giving 8 and
    // 4. Without fade_in the progress is turned round: 29/30 of 255 is 246.
    for (const Case& c : cases) {
        const uint8_t black[3] = {0, 0, 0};
        NclsTask1101 proto;
        ncls_task1101_ctor(&proto, black, 7000, c.fade_in, c.strength, 2);
        EXPECT_EQ(proto.duration, 30);
        EXPECT_EQ(proto.type_id, 1101);
        ASSERT_NE(ncls_spawn_task1101(&parent_, &proto), nullptr);
        ncls_task1101_dtor(&proto);
        std::vector<std::string> draws;
        for (int f = 0; f < 100 && ncls_task_child_count(&parent_); f++)
            for (const std::string& s : frame()) draws.push_back(s);
        // 30 opening, 2 open (the first in the last opening frame), 30 closing.
        ASSERT_EQ(draws.size(), 30u + 2 + 30) << c.fade_in << c.strength;
        // Indexes into the draws, not the frames, as one frame draws twice: 0 and 15 are opening,
        // 31 is the second open draw, 32 and 61 are the first and last closing ones.
        const size_t at[5] = {0, 15, 31, 32, 61};
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(draws[at[i]], fmt("sprite 0 0 7000 480x272 rgba 0 0 0 %d src 0 0 64 32", c.alphas[i]))
                << c.fade_in << " " << c.strength << " draw " << at[i];
    }
}

TEST_F(ncls_base_overlay, IconOpensOverItsOpenDurationAndClosesOverItsClose) {
    NclsTask1107 proto;
    // The 15 and the 60 are the opening and closing lengths; duration starts out as the first. The
    // 64 x 64 cell is centred on (240, 136), so its corner is at (240 - 32, 136 - 32) = (208,
    // 104).
    ncls_task1107_ctor(&proto, &kSheet, 0, 240, 136, 800, 15, 60, 9);
    EXPECT_EQ(proto.duration, 15);
    NclsTask* icon = ncls_spawn_task1107(&parent_, &proto);
    ncls_task1107_dtor(&proto);
    ASSERT_NE(icon, nullptr);
    int opening = 0;
    while (ncls_task1100_get_phase((NclsTask1100*)icon) != 2 || opening == 0) {
        frame();
        opening++;
    }
    EXPECT_EQ(opening, 15);
    EXPECT_EQ(frame(), Log{"sprite 208 104 800 64x64 rgba 255 255 255 255 src 0 0 64 64"});
    icon->ops->close(icon);
    int closing = 0;
    while (ncls_task_child_count(&parent_) && closing < 100) {
        frame();
        closing++;
    }
    EXPECT_EQ(closing, 61) << "one open frame sees the request, then 60 closing";
}

TEST_F(ncls_base_overlay, CaptionClosesWithItsThirtiethDraw) {
    NclsCaptionTask proto;
    ncls_caption_ctor(&proto, "caption", 1234, "hi", 100.0f, 50.0f, 30, 600);
    NclsTask* cap = ncls_spawn_caption(&parent_, &proto);
    ncls_caption_dtor(&proto);
    ASSERT_NE(cap, nullptr);
    EXPECT_EQ(cap->type_id, 1234);
    EXPECT_EQ(frame(), Log{"text 94 50 600 'hi' rgba 255 255 255 0"}) << "centred: 100 - 12 / 2";
    int frames = 1;
    // Reading the task after its request is possible because it still has to fade out before the
    // parent removes it. Fifteen opening draws and fifteen open ones make 30, and the shared frame
    // brings that to 29 frames.
    while (!((NclsTask1100*)cap)->close_requested) {
        frame();
        frames++;
    }
    EXPECT_EQ(frames, 29) << "the 15th frame draws twice";
}

// ---------------------------------------------------------------------------------------------
// Sound and resource-wait tasks

using ncls_base_sound = ncls_base_fade;

TEST_F(ncls_base_sound, WaitTasksWaitOnMusicAndChannels) {
    struct Case {
        int32_t kind;
        bool wait;
        int frames;   // frames until it has gone
    } cases[] = {{0, true, 3}, {1, true, 3}, {0, false, 1}, {2, true, 100}};
    for (const Case& c : cases) {
        NclsTask1109 proto;
        ncls_task1109_ctor(&proto, c.kind, 0, c.wait);
        EXPECT_EQ(proto.type_id, 1109);
        ASSERT_NE(ncls_spawn_task1109(&parent_, &proto), nullptr);
        ncls_task1109_dtor(&proto);
        // Set again for each case, because the case before has ended the music and freed the
        // channel.
        g_bgm_playing = true;
        g_chan_idle = false;
        int f = 0;
        while (ncls_task_child_count(&parent_) && f < 100) {
            // Changed after two frames, so kinds 0 and 1 finish in the third. Kind 2 answers to
            // neither flag and runs into the limit of 100.
            if (f == 2) g_bgm_playing = false, g_chan_idle = true;
            frame();
            f++;
        }
        EXPECT_EQ(f, c.frames) << c.kind << " " << c.wait;
        // Takes away the kind 2 task, which is still waiting.
        ncls_task_remove_all_children(&parent_);
    }
}

TEST_F(ncls_base_sound, PlayTaskPlaysOnceAndReportsWhenAsked) {
    NclsTask1110 proto;
    ncls_task1110_ctor(&proto, 2, 22, 128, 0, 0, true);
    proto.played = 0;
    NclsTask1110 copy;
    ncls_task1110_copy_ctor(&copy, &proto);
    EXPECT_EQ((std::vector<int32_t>{copy.kind, copy.sound_id, copy.volume, copy.fourth, copy.fifth, copy.finish,
                                    copy.played}),
              (std::vector<int32_t>{2, 22, 128, 0, 0, 1, 0}));
    ncls_task1110_dtor(&copy);
    ASSERT_NE(ncls_spawn_task1110(&parent_, &proto), nullptr);
    ncls_task1110_dtor(&proto);
    EXPECT_EQ(frame(), Log{"se play 22 128"});
    EXPECT_EQ(ncls_task_child_count(&parent_), 0u);

    NclsTask1110 stay;
    // With the last argument false the task does not report. It stays a child after playing, and
    // its played flag keeps the second frame silent.
    ncls_task1110_ctor(&stay, 0, 5, 100, 0, 0, false);
    ASSERT_NE(ncls_spawn_task1110(&parent_, &stay), nullptr);
    ncls_task1110_dtor(&stay);
    EXPECT_EQ(frame(), Log{"bgm play 5 100"});
    EXPECT_EQ(frame(), Log{}) << "once";
    EXPECT_EQ(ncls_task_child_count(&parent_), 1u);
}

NclsTask* spawn_command(NclsTask* parent, NclsSoundCommand command, int32_t kind, int32_t id, int32_t volume,
                        int32_t fade, bool detached) {
    // For a prepare command the volume argument serves as the wait flag, so the callers below pass
    // 0 or 1 there.
    NclsSoundTask proto;
    ncls_sound_task_ctor(&proto, command, kind, id, volume, fade, detached);
    NclsTask* t = ncls_spawn_sound_task(parent, &proto);
    ncls_task_dtor(&proto);
    return t;
}

TEST_F(ncls_base_sound, CommandsPrepareWaitPlayAndFade) {
    // Prepare without the wait flag: 101 in the first step.
    spawn_command(&parent_, kNclsSoundPrepare, 0, 7, 0, 0, false);
    EXPECT_EQ(frame(), Log{"bgm prepare 7"});
    EXPECT_EQ(ncls_task_child_count(&parent_), 0u);
    // With it: until the channel is busy.
    spawn_command(&parent_, kNclsSoundPrepare, 1, 8, 1, 0, false);
    EXPECT_EQ(frame(), Log{"chan prepare 8"});
    // The channel is not busy yet, so the task goes on waiting; the flag set next lets the
    // following frame finish it.
    frame();
    g_chan_busy = true;
    frame();
    EXPECT_EQ(ncls_task_child_count(&parent_), 0u);

    // An attached effect is never stopped; attached music is when the task goes.
    NclsTask* se = spawn_command(&parent_, kNclsSoundPlay, 2, 3, 90, 0, false);
    NclsTask* bgm = spawn_command(&parent_, kNclsSoundPlay, 0, 4, 80, 0, false);
    EXPECT_EQ(frame(), (Log{"se play 3 90", "bgm play 4 80"}));
    EXPECT_EQ(((NclsSoundTask*)se)->started, 1);
    // Cleared so that the log holds just what the two removals cause.
    g_log.clear();
    ncls_task_remove_descendant(&parent_, se);
    ncls_task_remove_descendant(&parent_, bgm);
    EXPECT_EQ(g_log, Log{"bgm stop"});
    // Detached: reports at once and leaves its music playing.
    spawn_command(&parent_, kNclsSoundPlay, 0, 6, 70, 0, true);
    EXPECT_EQ(frame(), Log{"bgm play 6 70"});
    EXPECT_EQ(ncls_task_child_count(&parent_), 0u);

    // Fade over 30: the volume request first, 101 at the 30th step and again once the music
    // has ended.
    g_bgm_playing = true;
    NclsTask* fade = spawn_command(&parent_, kNclsSoundFade, 0, 0, 0, 30, false);
    ASSERT_NE(fade, nullptr);
    // Stepped by the test, so that its reports stay in the parent's queue to be counted.
    std::vector<int> reports;
    g_log.clear();
    // Step 30 reports because the fade's time is up, and step 31 is silent because the music still
    // plays. From step 32 on the music has ended and each step reports again. The log is not
    // cleared inside the loop, so the single entry shows that the volume is requested once in 33
    // steps.
    for (int s = 1; s <= 33; s++) {
        if (s == 32) g_bgm_playing = false;
        ncls_snd_fade_step(fade);
        if (finished()) reports.push_back(s);
        // Emptied each time round, so finished() answers for this step alone.
        drop_messages();
    }
    EXPECT_EQ(g_log, Log{"bgm volume 0 over 30"});
    EXPECT_EQ(reports, (std::vector<int>{30, 32, 33}));
    EXPECT_EQ(((NclsSoundTask*)fade)->started, 0);
}

TEST_F(ncls_base_sound, ResourceWaitWithSkipAsksNothingInItsStep) {
    static const NclsKeyRecord key = {"never"};
    NclsResourceWaitTask proto;
    // The last argument is the skip. This fixture sets up no registry, so the key could not be
    // found by waiting, yet the task finishes in one frame.
    ncls_res_wait_ctor(&proto, &key, true);
    ASSERT_NE(ncls_spawn_res_wait(&parent_, &proto), nullptr);
    ncls_task_dtor(&proto);
    frame();
    EXPECT_EQ(ncls_task_child_count(&parent_), 0u) << "101 in its first step";
}

}  // namespace
