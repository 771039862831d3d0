// Faults found in play, one case each: a failed load of scenario 0 or 1 goes back to the scenario
// select as the other scenarios' do; a main effect slot's frame change prepares the frame; a
// framed box's border stays around its box whatever size it is handed; a context stopped for
// running on without yielding stays stopped until its program starts it again, and so does its
// script, whatever spawns it.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/engine_b/draw.h"
#include "game/engine_c/engine_c.h"
#include "game/engine_c/p2_data.h"
#include "game/engine_c/parts/parts.h"
#include "game/engine_c/scenes/chart.h"
#include "game/engine_c/scenes/play.h"
#include "game/util/scaled_draw.h"
#include "tests/game/effects/fx_fixture.h"
#include "tests/game/engine_c/engc_fx_fixture.h"
#include "tests/game/engine_c/engc_parts_env.h"
#include "tests/game/foundation/test_engine_env.h"
#include "tools/script_asm/script_asm.h"

ENGINE_TEST_ENV();

namespace {


std::string captured(const std::function<void()>& f) {
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

void* heap_copy(const std::string& s) {
    void* b = gmem_alloc(s.size());
    memcpy(b, s.data(), s.size());
    return b;
}

std::string assembled(const std::string& text) {
    std::string image, error;
    EXPECT_TRUE(script_assemble(script_dialect_p2(), text, &image, &error)) << error;
    return image;
}

// ---------------------------------------------------------------------------------------------
// Scenario loading

std::vector<int32_t> g_entered;   // the scenes that became current, in order

template <int Id>
void scene(int32_t) {
    if (g_entered.empty() || g_entered.back() != Id) g_entered.push_back(Id);
}

void draw_nothing(int32_t, int32_t, int32_t, int32_t, int32_t, const uint8_t*) {}
const CPlayOps kQuiet = {
    [](int32_t, int32_t, int32_t, int32_t, int32_t, const uint8_t*, int32_t) {},
    [](int32_t, int32_t, int32_t, const char*, int32_t, int32_t, const uint8_t*, int32_t) {},
    draw_nothing,
    draw_nothing,
    [](int32_t, int32_t, int32_t, int32_t) {},
    [](int32_t) {},
};

struct LoadSetUp {
    LoadSetUp() {
        memset(engc_state_bank, 0, sizeof *engc_state_bank);
        memset(engc_system_record, 0, sizeof *engc_system_record);
        engc_parts_test::files().clear();   // no scenario has its files
        g_entered.clear();
        ops = engc_parts_test::file_ops();
        engc_load_ops_set(&ops);
        cscene_play_ops_set(&kQuiet);
        engc_handlers_init();
        engc_register_handler(3, cscene_play_step);
        engc_register_handler(2, scene<2>);
        cscene_chart_reset();
    }
    ~LoadSetUp() {
        cscene_chart_reset();
        cscr_program_set(nullptr, 0);
        cscene_play_ops_set(nullptr);
        engc_load_ops_set(nullptr);
    }
    // Starts scenario n at script 1 as a caller does and makes the play scene current.
    void start(int32_t n) {
        cscene_reset_common();
        cscene_play_set_scenario(n);
        cscene_play_set_script(1);
        engc_handlers.current = nullptr;
        ASSERT_EQ(engc_set_initial_handler(3), 0);
    }
    EngcLoadOps ops{};
};

// A program of an earlier scenario stays installed; a scenario whose files are missing must not
// start it. Every failed load logs, fades out and requests the scenario select (2).
TEST(play_faults, engc_a_failed_scenario_load_goes_back_to_the_select_for_every_scenario) {
    LoadSetUp load;
    for (int32_t n : {0, 1, 2, 5}) {
        SCOPED_TRACE(n);
        g_entered.clear();
        const std::string image = assembled("entry 1\nmessage 16 142 1\n\"OLD\"\nwait_key 0 1\nmessage_end\nend\n");
        cscr_program_set(heap_copy(image), image.size());
        load.start(n);
        const std::string log = captured([] {
            for (int f = 0; f < 40; f++) engc_handlers_frame();
        });
        EXPECT_NE(log.find("engc: scenario " + std::to_string(n) + " did not load; back to the scenario select"),
                  std::string::npos)
            << log;
        EXPECT_EQ(cscene_play.started_script, 0) << "no script was started";
        EXPECT_EQ(cscr_system.contexts[0].mode, 0) << "context 0 runs nothing";
        EXPECT_EQ(cscene_play.next_scene, 2);
        EXPECT_EQ(g_entered, std::vector<int32_t>{2}) << "the scenario select took over";
    }
}

// ---------------------------------------------------------------------------------------------
// The main effect slots' frame

struct FxSetUp {
    FxSetUp() {
        m = fx_test::manager();
        effects = std::make_unique<engc_fx_test::Effects>(m);
        saved[0] = screen_scale_x, saved[1] = screen_scale_y;
        screen_scale_x = 4.0f, screen_scale_y = 1080.0f / 272.0f;
        engc_part_fx_slots_init();
        engc_part_fx_create_all();
    }
    ~FxSetUp() {
        engc_part_fx_slots_init();
        effects.reset();
        screen_scale_x = saved[0], screen_scale_y = saved[1];
    }
    EffectManager* m = nullptr;
    std::unique_ptr<engc_fx_test::Effects> effects;
    fx_test::Windows windows;
    float saved[2];
};

// The title's skip sets the title effect to frame 1380 and shows it at once: the frame is
// prepared (with no time going by) right after it is set.
TEST(play_faults, engc_setting_a_main_slots_frame_prepares_that_frame) {
    FxSetUp fx;
    engc_part_fx_main_play(0, 7, 2);
    FxInstance* e = engc_fx_slots.main_slots[0].instance.obj;
    ASSERT_NE(e, nullptr);
    e->frame_prepared = 0;
    engc_part_fx_main_set_frame(0, 12);
    EXPECT_EQ(e->timeline.frame, 12.0f) << "no time went by";
    EXPECT_EQ(e->frame_prepared, 1) << "the frame was prepared";
    e->frame_prepared = 0;
    engc_part_fx_main_set_frame(3, 5);   // outside the bank: nothing
    EXPECT_EQ(e->frame_prepared, 0);
    EXPECT_EQ(e->timeline.frame, 12.0f);
}

// ---------------------------------------------------------------------------------------------
// Framed boxes

struct Rect {
    float l, t, r, b;
};
std::vector<Rect> g_rects;

const EngbDrawOps kRecordRects = {
    [](const RefHandle*, uint32_t, int32_t, int32_t, float x, float y, float, float w, float h, float, float, float,
       float) { g_rects.push_back({std::min(x, x + w), std::min(y, y + h), std::max(x, x + w), std::max(y, y + h)}); },
    [](int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t) {},
    nullptr,
    nullptr,
};

struct BoxSetUp {
    BoxSetUp() {
        saved[0] = screen_scale_x, saved[1] = screen_scale_y;
        screen_scale_x = screen_scale_y = 1.0f;   // screen units are pixels
        engb_draw_ops_set(&kRecordRects);
        g_rects.clear();
    }
    ~BoxSetUp() {
        engb_draw_ops_set(nullptr);
        screen_scale_x = saved[0], screen_scale_y = saved[1];
    }
    float saved[2];
};

// The border's 32-unit elements lie around the content rectangle and the fill inside it; a box
// handed a negative width or height (a closing window's height times a progress that ran past its
// end) has an empty content rectangle, so nothing reaches past its corners.
TEST(play_faults, engc_a_framed_boxs_border_stays_around_its_box_for_any_size) {
    BoxSetUp box_set_up;
    const uint8_t colour[4] = {255, 255, 255, 255};
    const struct {
        int32_t w, h;
    } sizes[] = {{100, 70}, {0, 0}, {60, -40}, {-50, 30}, {-1, -1}, {120, INT_MIN}, {INT_MIN, 20}};
    const int32_t x = 200, y = 100;
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s.w) + " x " + std::to_string(s.h));
        g_rects.clear();
        engc_part_draw_frame_box(0, x, y, 500, s.w, s.h, colour, 0);
        const float w = (float)std::max(s.w, 0), h = (float)std::max(s.h, 0);
        const Rect box = {(float)x - 32, (float)y - 32, (float)x + w + 32, (float)y + h + 32};
        EXPECT_GE(g_rects.size(), 8u) << "the eight border elements at least";
        for (const Rect& r : g_rects) {
            EXPECT_GE(r.l, box.l);
            EXPECT_GE(r.t, box.t);
            EXPECT_LE(r.r, box.r);
            EXPECT_LE(r.b, box.b);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The interpreter

uint64_t g_passes;

// A mode (the run mode unless named) replaced by one that neither yields nor moves: in the run
// mode, a script that jumps to itself.
struct InterpSetUp {
    explicit InterpSetUp(int stuck_mode = 1) {
        saved = game_data();
        p2 = p2_embedded_data;
        memcpy(modes, p2.modes, sizeof modes);
        modes[stuck_mode - 1] = [](CScriptContext*) -> int32_t {
            g_passes++;
            return kCscrStepContinue;
        };
        p2.modes = modes;
        GameData d = saved;
        d.p2 = &p2;
        installed = d;
        game_data_install(&installed);
        memset(engc_state_bank, 0, sizeof *engc_state_bank);
        cscr_system_init();
        const std::string image = assembled("entry 1\n\"a\"\nend\n");
        cscr_program_set(heap_copy(image), image.size());
        g_passes = 0;
    }
    ~InterpSetUp() {
        cscr_program_set(nullptr, 0);
        cscr_system_init();
        game_data_install(&saved);
    }
    GameData saved, installed;
    P2Data p2;
    CScriptHandler modes[kP2Modes];
};

// The first frame runs into the step limit once and stops the context; later frames cost nothing
// and log nothing until the program starts the context again.
TEST(play_faults, engc_a_context_stopped_for_running_on_stays_stopped_until_it_is_started_again) {
    InterpSetUp interp;
    cscr_context_start_at(0, 1, 0);
    std::string log = captured([] { c_script_run_all(); });
    const uint64_t first = g_passes;
    EXPECT_GT(first, 1000u);
    EXPECT_EQ(occurrences(log, "engc: context 0: the script does not yield"), 1) << log;
    EXPECT_EQ(cscr_system.contexts[0].mode, 0);
    log = captured([] {
        for (int f = 0; f < 60; f++) c_script_run_all();
    });
    EXPECT_EQ(g_passes, first) << "the stopped context is not run again";
    EXPECT_EQ(log.find("does not yield"), std::string::npos) << log;
    // Its program starts it again: it runs into the limit once more.
    cscr_context_start_at(0, 1, 0);
    log = captured([] {
        for (int f = 0; f < 3; f++) c_script_run_all();
    });
    EXPECT_EQ(g_passes, 2 * first);
    EXPECT_EQ(occurrences(log, "does not yield"), 1) << log;
}

// A script that runs on without yielding stops once, with one line: the contexts it spread to go
// with it, neither a spawn nor a jump of the scripts runs it again, and no spawn takes its context,
// while the spawning context goes on. Script 1 spawns script 2 every frame; the key wait's mode
// never ends, so that a script that reaches it runs on.
TEST(play_faults, engc_a_script_that_runs_on_stops_once_whatever_spawns_it) {
    InterpSetUp interp(3);
    struct Case {
        const char* spawner;
        const char* runaway;
        int32_t script;   // the one the line names
    } cases[] = {
        {"context_start 2 0 0 0 0\nwait 1\ngoto 1", "wait_key 0 0", 2},
        {"reset_others\ncontext_start 2 0 0 0 0\nwait 1\ngoto 1", "wait_key 0 0", 2},
        {"context_start 2 0 0 0 0\nwait 1\ngoto 1", "context_start 2 0 0 0 0\nwait_key 0 0", 2},   // spread first
        {"context_start 2 0 0 0 0\nwait 1\ngoto 1", "goto 3\nend\nentry 3\nwait_key 0 0", 3},    // through two scripts
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.spawner) + " / " + k.runaway);
        cscr_system_init();
        const std::string image =
            assembled("entry 1\n" + std::string(k.spawner) + "\nend\nentry 2\n" + k.runaway + "\nend\n");
        cscr_program_set(heap_copy(image), image.size());
        cscr_context_start_at(0, 1, 0);
        std::string all;
        for (int f = 0; f < 30; f++) all += captured([] { c_script_run_all(); });
        EXPECT_EQ(occurrences(all, "engc: context 1: the script does not yield at"), 1) << all.substr(0, 2000);
        EXPECT_EQ(occurrences(all, "of script " + std::to_string(k.script) + ";"), 1) << all.substr(0, 2000);
        EXPECT_EQ(occurrences(all, "engc:"), 1) << all.substr(0, 2000);
        EXPECT_NE(cscr_system.contexts[0].mode, 0) << "the spawning context goes on";
        for (int i = 1; i < kCscrContexts; i++) EXPECT_EQ(cscr_system.contexts[i].mode, 0) << i;
        EXPECT_EQ(cscr_find_idle_context(), 2) << "the stopped context is not taken for idle";
        // Started again by the engine, the stopped script runs again.
        cscr_context_start_at(5, k.script, 0);
        EXPECT_EQ(cscr_system.contexts[5].mode, 1);
    }
    cscr_system_init();
    EXPECT_EQ(cscr_find_idle_context(), 0) << "the system's reset frees every context";
}

}  // namespace
