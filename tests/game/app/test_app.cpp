// The application: the start-up order and its configuration records, the frame step's order of
// hooks and services in each program, the program switch, the hold flag, the frame skip, the
// frame-rate sample and the screen-space projection, on recording doubles of every service.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "game/app/app.h"
#include "game/foundation/app_thread.h"
#include "game/gfx/gfx_memory.h"
#include "game/packages/pkg_fs.h"
#include "game/render/gfx_recording.h"
#include "game/services/services.h"
#include "game/services/startup.h"
#include "game/util/task_slots.h"
#include "tests/game/app/app_env.h"

namespace {

// Runs app_init and app_step against a table of hooks that append their names to one shared trace,
// and compares that trace whole with a list built from shared pieces. The fixture installs the
// table and four programs, runs a start-up and clears the trace, so what step() returns belongs to
// that step. Hooks that receive records or frame arguments also copy them to globals for the tests
// to read afterwards, while hooks that answer a question read globals set beforehand. The last two
// tests need no fixture and call the matrix, state word and allocation helpers directly.
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

// The service hooks, the program hooks and the task all write here, so a comparison checks their
// order relative to each other, and a missing, extra or repeated call fails it too.
std::vector<std::string> g_trace;
void note(const std::string& s) { g_trace.push_back(s); }

// What the doubles saw of the start-up's records and the frame's arguments.
PackageFsConfig g_fs;
AppLoaderConfig g_loader;
GfxDeviceConfig g_dev;
AppPadConfig g_pad;
GsysServicesConfig g_service;
AppResourcesConfig g_res;
// These hold the values of the latest call and are not reset between tests, so a test must run a
// step before it reads them.
int32_t g_viewport[4], g_render_mode;
uint16_t g_state_word;
uint8_t g_state_byte;
float g_projection[16];
// Inputs to the doubles: the overlay query returns the first, and program P's hold hook returns
// g_held[P]. SetUp resets both, because a value left by one test would change the next test's
// trace.
bool g_overlay_active, g_held[4];
int32_t g_display_w = 640, g_display_h = 360;

// The entries are positional and must follow the field order of AppOps. Many neighbours share a
// signature, so two swapped entries would still compile and show up only as wrong names in a
// trace. The lambdas capture nothing, which lets them convert to function pointers, and so all
// their state lives in globals.
const AppOps kRecording = {
    [](const SystemStartupOptions*) { note("system_startup"); },
    [](const PackageFsConfig* c) { g_fs = *c, note("fs_startup"); },
    [](const AppLoaderConfig* c) { g_loader = *c, note("loader_startup"); },
    [](const GfxDeviceConfig* c) { g_dev = *c, note("device_init"); },
    [](const AppPadConfig* c) { g_pad = *c, note("pad_startup"); },
    [](const GsysServicesConfig* c) { g_service = *c, note("service_startup"); },
    [](const AppResourcesConfig* c) { g_res = *c, note("resources_startup"); },
    [] { note("frame_object_create"); },
    [] { note("font_system_startup"); },
    [](RendererContext*) { note("context_create"); },
    [] { note("pad_aux_reset"); },
    [] { note("menu_prepare"); },
    [] { note("pad_clear_buttons"); },
    [](GameApp*) { note("fonts_release"); },
    [] { note("fx_reset_id0"); },
    [] { note("snd_reset"); },
    [] { note("snd_bank_free"); },
    [] { note("loader_shutdown"); },
    [](int32_t from, int32_t to) { note("archives_switch " + std::to_string(from) + " " + std::to_string(to)); },
    [] { note("frame_update"); },
    [] { note("deferred_release_step"); },
    [] { note("system_frame"); },
    [](float dt) { note(dt == 1.0f / 60.0f ? "pad_device_update" : "pad_device_update: bad step"); },
    [] { note("sound_frame"); },
    [] { note("fx_pre_frame"); },
    [] { note("service_frame"); },
    [] { note("frame_object_step"); },
    [] { note("pad_aux_update"); },
    [](bool flag) { note(flag ? "pad_update 1" : "pad_update"); },
    [](RendererContext*) { note("frame_begin"); },
    [] { return g_display_w; },
    [] { return g_display_h; },
    [](RendererContext*, int32_t x, int32_t y, int32_t w, int32_t h) {
        g_viewport[0] = x, g_viewport[1] = y, g_viewport[2] = w, g_viewport[3] = h;
        note("set_viewport");
    },
    [](RendererContext*, int32_t mode) { g_render_mode = mode, note("render_mode"); },
    [](RendererContext*) { note("display_begin"); },
    [](RendererContext* c, bool color, bool depth) {
        // The clear values are checked during the call, as they stand in the context at that
        // moment. A mismatch notes a different name, so it surfaces as a failed trace comparison
        // in whichever test ran the step.
        note(c->clear_color == 0xFF000000u && c->clear_depth == 1.0f && c->clear_stencil == 0 && color && depth
                 ? "request_clear"
                 : "request_clear: bad values");
    },
    [](RendererContext*) { note("commit_bindings"); },
    [](RendererContext*, uint8_t byte, uint16_t word, uint8_t e, uint8_t f) {
        g_state_byte = byte, g_state_word = word;
        note(e == 0 && f == 0 ? "output_state" : "output_state: bad bytes");
    },
    [](RendererContext*, const float* m) {
        // The matrix is copied because the test looks at it only after the step has returned.
        memcpy(g_projection, m, sizeof g_projection);
        note("set_view_projection");
    },
    [](RendererContext*) { note("fx_set_renderer"); },
    [] { return g_overlay_active; },
    [](RendererContext*) { note("overlay_set_renderer"); },
    [] { note("overlay_draw"); },
    [](RendererContext*) { note("close_pass"); },
    [](float dt) { note(dt == 1.0f / 60.0f ? "fx_pass_update" : "fx_pass_update: bad step"); },
    [](RendererContext*) { note("flush_queued_draws"); },
    [] { note("fx_system_frame"); },
    [](RendererContext*) { note("view_state_restore"); },
    [](RendererContext*) { note("frame_submit"); },
    [](RendererContext*) { note("display_present"); },
};

// Each P gets its own set of lambdas, with the number baked into the noted names. The init hook
// also notes the program it was told came before: "init1 3" is program 1 started after program 3.
// P indexes g_held, so it must stay within 0..3.
template <int P>
const AppProgram kProgram = {
    [](int32_t previous) { note("init" + std::to_string(P) + " " + std::to_string(previous)); },
    [] { note("frame" + std::to_string(P)); },
    [] { note("late" + std::to_string(P)); },
    [] { note("fini" + std::to_string(P)); },
    [] { return g_held[P]; },
};
// Program 3 has no late hook and no hold flag.
const AppProgram kMenu = {kProgram<3>.init, kProgram<3>.frame, nullptr, kProgram<3>.fini, nullptr};
// The index is the program number, so the menu has to sit at 3, the number that start-up selects.
const AppProgram kPrograms[4] = {kProgram<0>, kProgram<1>, kProgram<2>, kMenu};

// Gives a task a place in the same trace, so a test can see between which hooks the tasks run.
void task_note(TaskSlot*) { note("task"); }

// Leaves every test at the start of program 3, the menu, with nothing held, no overlay, no frame
// skip and an empty trace.
class app_frame : public ::testing::Test {
protected:
    void SetUp() override {
        // Both tables must be in place before app_init below, which already calls the service
        // hooks and the menu's init hook.
        app_ops_set(&kRecording);
        app_programs_set(kPrograms);
        g_trace.clear();
        g_overlay_active = false;
        for (bool& h : g_held) h = false;
        app_frame_skip_byte = 0;
        app_init(app_instance());
        // Drops the start-up's own notes, which would otherwise precede whatever the test does
        // first.
        g_trace.clear();
    }
    void TearDown() override {
        // Removes tasks here as well as in the test that creates one, so that a task cannot run in
        // a later test's step.
        gutil_task_free_group(-1);
        app_frame_skip_byte = 0;
        app_ops_set(nullptr);
        app_programs_set(nullptr);
    }
    // One step's trace.
    std::vector<std::string> step() {
        // Clearing first confines the trace to one step. The result is a copy, so it stays valid
        // when a later step clears g_trace again.
        g_trace.clear();
        EXPECT_EQ(app_step(app_instance()), 0);
        return g_trace;
    }
};

// The calls that open a frame whether or not the program is held. "fx_pre_frame" follows them only
// in a program that is not held, which is why it is in neither this list nor kUpdates.
const std::vector<std::string> kServices = {
    "frame_update", "deferred_release_step", "system_frame", "pad_device_update", "sound_frame"};
// The plain "pad_update" stands for a call with a false flag; a true flag would be noted as
// "pad_update 1" and break the match.
const std::vector<std::string> kUpdates = {"service_frame", "frame_object_step", "pad_aux_update", "pad_update",
                                           "frame_begin", "set_viewport", "render_mode", "display_begin",
                                           "request_clear", "commit_bindings", "output_state",
                                           "set_view_projection", "fx_set_renderer"};
const std::vector<std::string> kEnd = {"close_pass", "frame_submit", "display_present"};

// Keeps the order of the parts and of the names in each, since the result is compared element by
// element.
std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The frame of a program that is not held, with an inactive overlay.
std::vector<std::string> plain_frame(int p, bool late) {
    const std::string n = std::to_string(p);
    std::vector<std::string> mid = {"frame" + n, "fx_pass_update", "flush_queued_draws", "fx_system_frame",
                                    "view_state_restore"};
    // The late hook comes after the view state is restored and before the pass closes. For program
    // 3 the caller passes false, as its table entry is null: 5 + 1 + 13 + 5 + 3 = 27 names,
    // against 28 for a program with a late hook.
    if (late) mid.push_back("late" + n);
    return join({kServices, {"fx_pre_frame"}, kUpdates, mid, kEnd});
}

}  // namespace

TEST_F(app_frame, StartUpRunsTheServicesInOrderAndStartsTheMenu) {
    // Fills each slot with values that are not zero, so that a field which start-up clears can be
    // told from one it leaves alone. The checks further down expect 77 and 5 to survive.
    for (TaskSlot& s : gutil_task_slots) s = {0x1234, nullptr, &s, 77, 0, 5, 0};
    g_trace.clear();
    GameApp* app = app_instance();
    // Two calls must give the same object, because the tests reach the application's state through
    // app_instance() each time.
    EXPECT_EQ(app, app_instance());
    app_init(app);
    // SetUp has already started the menu once, so this is a second start-up. Its init hook is
    // still told 0 as the previous program, not the 3 that was running.
    const std::vector<std::string> expected = {
        "system_startup", "fs_startup", "loader_startup", "device_init", "pad_startup", "service_startup",
        "resources_startup", "frame_object_create", "font_system_startup", "context_create", "pad_aux_reset",
        "menu_prepare", "init3 0"};
    EXPECT_EQ(g_trace, expected);
    EXPECT_EQ(app_game_selector.running, 3);
    EXPECT_EQ(app_game_selector.requested, 3);
    EXPECT_EQ(app_frame_rate, 60);
    EXPECT_NE(app->renderer, nullptr);
    EXPECT_EQ(app->sample_frames, 0);
    // The sample tick is taken during app_init, so it can be at most the present tick.
    EXPECT_LE(app->sample_tick, app_tick_now());
    // The task table: function and link cleared, the other fields left.
    for (const TaskSlot& s : gutil_task_slots) {
        ASSERT_EQ(s.function, 0u);
        ASSERT_EQ(s.next, nullptr);
        ASSERT_EQ(s.priority, 77);
        ASSERT_EQ(s.group, 5);
    }
    // The records as the services receive them.
    EXPECT_EQ(g_fs.stream_count, 768u);
    EXPECT_EQ(g_fs.worker_count, 4);
    EXPECT_EQ(g_fs.archive_kind, 1u);
    EXPECT_EQ(g_fs.blob_cache, 1);
    EXPECT_EQ(g_loader.a, 16u);
    EXPECT_EQ(g_loader.b, 1024u);
    EXPECT_EQ(g_loader.c, 1024u);
    EXPECT_EQ(g_loader.d, 100u);
    // Gathered into an array so that one loop can compare them and name the failing word by its
    // index. The order must match dev_expected: words 5 and 6, for example, are the output size
    // 1920 x 1080.
    const uint32_t dev[] = {g_dev.command_memory_kib, g_dev.pool_a_mib,   g_dev.pool_b_mib,
                            g_dev.gpu_scratch_mib,    g_dev.cpu_scratch_mib, g_dev.output_width,
                            g_dev.output_height,      g_dev.texture_slots, g_dev.shader_pool_mib};
    const uint32_t dev_expected[] = {2048, 512, 128, 16, 32, 1920, 1080, 16384, 32};
    for (int i = 0; i < 9; i++) EXPECT_EQ(dev[i], dev_expected[i]) << "device word " << i;
    EXPECT_EQ(g_pad.index, -1);
    EXPECT_EQ(g_pad.first, 1);
    EXPECT_EQ(g_pad.second, 1);
    EXPECT_EQ(g_service.user_selection_mode, 0u);
    EXPECT_EQ(g_service.command_capacity, 128u);
    EXPECT_EQ(g_res.buffer_bytes, 0x40000u);
    EXPECT_EQ(g_res.items, 10000u);
    EXPECT_EQ(g_res.flag, 1);
}

TEST_F(app_frame, FrameOrderInEachProgram) {
    // The menu: no switch after start-up, no late hook; a task runs between the frame hook and the
    // effect passes.
    gutil_task_create(1, 1, 0, task_note);
    // The expected trace is the plain frame with one name inserted. The + 1 places "task" directly
    // after "frame3", and relies on plain_frame always containing that name.
    std::vector<std::string> menu = plain_frame(3, false);
    menu.insert(std::find(menu.begin(), menu.end(), "frame3") + 1, "task");
    EXPECT_EQ(step(), menu);
    gutil_task_free_group(-1);

    // Program 0 with an active overlay: it takes the renderer before the frame hook and draws
    // after the effect passes, before the late hook.
    app_game_selector.running = app_game_selector.requested = 0;
    g_overlay_active = true;
    std::vector<std::string> main = plain_frame(0, true);
    main.insert(std::find(main.begin(), main.end(), "frame0"), "overlay_set_renderer");
    // The position is searched for afresh because the insertion above may have moved the vector's
    // storage, leaving older iterators invalid.
    main.insert(std::find(main.begin(), main.end(), "late0"), "overlay_draw");
    EXPECT_EQ(step(), main);
    EXPECT_EQ(g_render_mode, 1);

    // Program 2: the overlay draws before the frame hook, then the pass closes and the bindings
    // commit.
    app_game_selector.running = app_game_selector.requested = 2;
    // The list insertion puts all four names before "frame2", in the order written. "close_pass"
    // and "commit_bindings" therefore appear twice in this frame, once here and once at their
    // usual places.
    std::vector<std::string> c = plain_frame(2, true);
    c.insert(std::find(c.begin(), c.end(), "frame2"),
             {"overlay_set_renderer", "overlay_draw", "close_pass", "commit_bindings"});
    EXPECT_EQ(step(), c);
    // The mode depends on the program: 1 in program 0 above, 2 here and also 2 in the menu, as the
    // viewport test checks.
    EXPECT_EQ(g_render_mode, 2);
}

TEST_F(app_frame, FrameSetsTheViewportClearAndProjection) {
    step();
    EXPECT_EQ(g_viewport[0], 0);
    EXPECT_EQ(g_viewport[1], 0);
    // The size comes from the display hooks, which answer 640 x 360, and not from the 1920 x 1080
    // output size of the device record.
    EXPECT_EQ(g_viewport[2], 640);
    EXPECT_EQ(g_viewport[3], 360);
    EXPECT_EQ(g_render_mode, 2);
    EXPECT_EQ(g_state_byte, 7);
    EXPECT_EQ(g_state_word, 7);
    EXPECT_EQ(rdr_context_instance, app_instance()->renderer);
    // x 0..640 onto -1..1, y 0..360 onto 1..-1, z -1000..50000 onto 0..1.
    const float expected[16] = {2.0f / 640, 0, 0, 0, 0, -2.0f / 360, 0, 0, 0, 0, 1.0f / 51000, 0,
                                -1, 1, 1000.0f / 51000, 1};
    // Elements 12 to 14 are the offsets. For x = 640 the result is 640 * 2 / 640 - 1 = 1, and for
    // z = -1000 it is -1000 / 51000 + 1000 / 51000 = 0.
    for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(g_projection[i], expected[i]) << i;
}

TEST_F(app_frame, ProgramSwitchRunsFiniResetsThenInit) {
    // The calls made between the old program's fini hook and the archive switch, the same for each
    // pair of programs.
    const std::vector<std::string> resets = {"pad_clear_buttons", "fonts_release", "fx_reset_id0", "snd_reset",
                                             "snd_bank_free",     "loader_shutdown"};
    // The trace is kept in two parts because the step that switches must give head and then frame,
    // while the step after it must give frame alone.
    const struct {
        int from, to;
        std::vector<std::string> head;   // the switch's part of the trace
        std::vector<std::string> frame;
    } cases[] = {
        {3, 1, join({{"fini3"}, resets, {"archives_switch 3 1", "init1 3"}}), plain_frame(1, true)},
        {0, 3, join({{"fini0"}, resets, {"archives_switch 0 3", "init3 0"}}), plain_frame(3, false)},
        // A number outside 0..3: no hooks, never held.
        {3, 7, join({{"fini3"}, resets, {"archives_switch 3 7"}}),
         join({kServices, {"fx_pre_frame"}, kUpdates,
               {"fx_pass_update", "flush_queued_draws", "fx_system_frame", "view_state_restore"}, kEnd})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        // Setting the two numbers directly makes the next step see a pending switch without the
        // old program having been started through its init hook.
        app_game_selector = {c.from, c.to};
        EXPECT_EQ(step(), join({c.head, c.frame}));
        // Holds for 7 as well: a number without a program is still taken as the running one, so
        // the step after it does not switch again.
        EXPECT_EQ(app_game_selector.running, c.to);
        // The next frame switches nothing.
        EXPECT_EQ(step(), c.frame);
    }
}

TEST_F(app_frame, HoldFlagSkipsTheEffectCallsAndIsAskedAtEachPoint) {
    app_game_selector = {1, 1};
    g_held[1] = true;
    // Compared with plain_frame(1, true), the missing names are "fx_pre_frame", "fx_pass_update"
    // and "fx_system_frame". The queued draws are still flushed, the view state restored and the
    // late hook run.
    const std::vector<std::string> held = join(
        {kServices, kUpdates, {"frame1", "flush_queued_draws", "view_state_restore", "late1"}, kEnd});
    EXPECT_EQ(step(), held);

    // A frame hook that releases the hold changes the rest of the frame.
    static const AppProgram release = {nullptr, [] { g_held[1] = false, note("frame1"); }, nullptr, nullptr,
                                       [] { return g_held[1]; }};
    AppProgram programs[4] = {kProgram<0>, release, kProgram<2>, kMenu};
    app_programs_set(programs);
    g_held[1] = true;
    // "fx_pre_frame" is absent because the program was still held at that point, yet the two later
    // effect calls are present. A step that read the flag once at its start could not give this
    // trace.
    EXPECT_EQ(step(), join({kServices, kUpdates,
                            {"frame1", "fx_pass_update", "flush_queued_draws", "fx_system_frame",
                             "view_state_restore"},
                            kEnd}));
}

TEST_F(app_frame, FrameSkipEndsTheStepAfterTheSample) {
    GameApp* app = app_instance();
    const int32_t frames = app->sample_frames;
    app_frame_skip_byte = 1;
    // Requests a switch in the very step that is to be skipped, to show that the switch comes
    // before the test of the skip byte.
    app_game_selector = {3, 1};
    // The switch still runs; then nothing but the sample.
    EXPECT_EQ(step(), join({{"fini3", "pad_clear_buttons", "fonts_release", "fx_reset_id0", "snd_reset",
                             "snd_bank_free", "loader_shutdown", "archives_switch 3 1", "init1 3"}}));
    // The skipped step still counts as a frame. The sum holds while the step falls within the
    // sample period begun by SetUp, since the end of a period sets the count back to 0.
    EXPECT_EQ(app->sample_frames, frames + 1);
    app_frame_skip_byte = 2;   // bit 0 only
    // The switch is done by now, so this is an ordinary frame of program 1 with no switch names in
    // front.
    EXPECT_EQ(step(), plain_frame(1, true));
}

TEST_F(app_frame, FrameRateSample) {
    GameApp* app = app_instance();
    // Within the period: counted, no rate.
    app->sample_tick = app_tick_now();
    app->sample_frames = 0;
    app->frame_rate = 0.0f;
    step();
    EXPECT_EQ(app->sample_frames, 1);
    EXPECT_EQ(app->frame_rate, 0.0f);
    // Two periods ago with one frame counted before: two frames over the elapsed ticks.
    const uint64_t start = app_tick_now() - 2ull * app_sample_period;
    // Moving the start of the sample back in time ends the period at the next step without the
    // test having to wait.
    app->sample_tick = start;
    app->sample_frames = 1;
    // The step reads the clock somewhere between before and after, so these two readings bound
    // both the new sample tick and the elapsed time.
    const uint64_t before = app_tick_now();
    step();
    const uint64_t after = app_tick_now();
    EXPECT_EQ(app->sample_frames, 0);
    EXPECT_GE(app->sample_tick, before);
    EXPECT_LE(app->sample_tick, after);
    // The rate is counted in frames per sample period: two frames over exactly two periods give
    // 1.0. The longest possible elapsed time gives the lower bound, the shortest the upper one.
    const double lo = (double)app_sample_period * 2 / (double)(after - start);
    const double hi = (double)app_sample_period * 2 / (double)(before - start);
    // The factors 0.999 and 1.001 leave room for rounding, since the bounds are computed in
    // double.
    EXPECT_GE(app->frame_rate, lo * 0.999);
    EXPECT_LE(app->frame_rate, hi * 1.001);
}

TEST(app_matrix, OrthoAndStateWord) {
    float m[16];
    app_ortho_matrix(m, 0, 1920, 0, 1080, -1000, 50000);
    const float expected[16] = {2.0f / 1920, 0, 0, 0, 0, -2.0f / 1080, 0, 0, 0, 0, 1.0f / 51000, 0,
                                -1, 1, 1000.0f / 51000, 1};
    for (int i = 0; i < 16; i++) EXPECT_EQ(m[i], expected[i]) << i;
    // Bounds centred on zero make both offsets vanish. The width 20 gives 2 / 20 = 0.1. The
    // vertical pair runs from 5 down to -5, so its scale is positive here, -2 / (-5 - 5) = 0.2,
    // where the screen projection above has a negative one.
    app_ortho_matrix(m, -10, 10, 5, -5, 0, 100);
    EXPECT_EQ(m[0], 0.1f);
    EXPECT_EQ(m[5], 0.2f);
    EXPECT_EQ(m[12], 0.0f);
    EXPECT_EQ(m[13], 0.0f);
    EXPECT_EQ(m[10], 0.01f);
    EXPECT_EQ(app_state_word(7, 0, 0, 0), 0x0007);
    // Each argument fills one hex digit, the first the lowest. 0x1f contributes f, then come 2 and
    // 3, and 0x14 contributes 4 at the top; the upper bits of 0x1f and 0x14 must not spill into
    // the result.
    EXPECT_EQ(app_state_word(0x1f, 2, 3, 0x14), 0x432f);
}

TEST(app_memory, AllocZeroedFills) {
    // A block that held other bytes before.
    auto* dirty = (uint8_t*)plt_operator_new(300);
    // The block is freed full of 0xAB, so if the allocator hands the same memory out again, a
    // missing zero fill shows up as leftover bytes.
    memset(dirty, 0xAB, 300);
    plt_operator_delete(dirty);
    auto* p = (uint8_t*)app_alloc_zeroed(300);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 300; i++) ASSERT_EQ(p[i], 0) << i;
    plt_operator_delete(p);
}
