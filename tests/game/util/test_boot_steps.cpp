// The main game's boot load steps through the flow's boot load and the pending-load list: what each
// step calls at which poll, the loading indicator's recorded sprites while the steps run, each task's
// answers poll by poll, a missing effect file, the stream references of the fonts and the effect
// file, and a busy splash holding every step back. Expected call lists are written out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/app/app.h"
#include "game/app/flow.h"
#include "game/app/load_tasks.h"
#include "game/app/program_files.h"
#include "game/packages/pkg_fs.h"
#include "game/packages/pkg_loader.h"
#include "game/util/boot_steps.h"
#include "game/util/frame_timer.h"
#include "game/util/loading_indicator.h"
#include "game/util/scaled_draw.h"
#include "game/util/splash.h"
#include "game/util/task_slots.h"
#include "tests/game/foundation/test_engine_env.h"

ENGINE_TEST_ENV();

namespace {

struct World {
    std::vector<std::string> calls;
    int poll = 0;
    bool effect_file = true;
    int id_adds_failing = 0;
    int bank_loads_failing = 1;
    int setup_steps = 2;
    std::vector<uint32_t> sprites;   // colours, one per indicator frame
    std::vector<std::vector<float>> rects;
} *w;

StreamObject g_stream;
EffectManager* const kManager = (EffectManager*)&g_stream;   // a token; never dereferenced

void note(const std::string& s) { w->calls.push_back(std::to_string(w->poll) + " " + s); }

const BootStepOps kOps = {
    [] { note("loader start"); },
    [] { note("effects reset"); },
    [] { note("effects setup"); },
    [](PkgLoader* l, const char* name) -> uint32_t {
        EXPECT_EQ(l, current_loader[2]);
        note(std::string("size ") + name);
        return w->effect_file ? 100u : 0u;
    },
    [](PkgLoader* l, const char* name) {
        EXPECT_EQ(l, current_loader[2]);
        note(std::string("read ") + name);
        g_stream.refs += 1;
        return StreamHandle{&g_stream};
    },
    [] { return kManager; },
    [](EffectManager* m, int32_t unused, const StreamHandle* file, int32_t flags) {
        EXPECT_EQ(m, kManager);
        EXPECT_EQ(unused, 0);
        EXPECT_EQ(flags, 0);
        EXPECT_EQ(file->obj, &g_stream);
        note("resource load");
    },
    [](EffectManager* m, int32_t id) {
        EXPECT_EQ(m, kManager);
        note("id add " + std::to_string(id));
        return w->id_adds_failing-- <= 0;
    },
    [] {
        note("recreate");
        return true;
    },
    [](GameApp* app, const StreamHandle* file, int32_t index) {
        EXPECT_EQ(app, app_instance());
        EXPECT_EQ(file->obj, &g_stream);
        // Each font file holds its reference until all three are built, and the copy handed over one.
        EXPECT_EQ(g_stream.refs, 12u + (uint32_t)index);
        note("font " + std::to_string(index));
    },
    [] { note("bank reset"); },
    [] {
        note("bank load");
        return w->bank_loads_failing-- <= 0;
    },
    [] { note("bind"); },
    [] {
        note("setup done?");
        return w->setup_steps <= 0;
    },
    [](int32_t v) {
        note("setup step " + std::to_string(v));
        w->setup_steps--;
    },
    [](int32_t g) { note("activate " + std::to_string(g)); },
    [](int32_t g, int16_t v) { note("bgm volume " + std::to_string(g) + " " + std::to_string(v)); },
    [](int32_t g, int32_t c, int16_t v, int32_t t) {
        note("chan b volume " + std::to_string(g) + " " + std::to_string(c) + " " + std::to_string(v) + " " +
             std::to_string(t));
    },
    [](int32_t l) { note("bgm setting " + std::to_string(l)); },
    [](int32_t l) { note("se setting " + std::to_string(l)); },
    [](int32_t l) { note("store se setting " + std::to_string(l)); },
};

const GutilSpriteOps kRecord = {
    [](const RefHandle* t, uint32_t colour, uint32_t, uint32_t, float x, float y, float z, float sw, float sh, float sx,
       float sy, float ssw, float ssh) {
        EXPECT_EQ(t, &loading_texture);
        w->sprites.push_back(colour);
        w->rects.push_back({x, y, z, sw, sh, sx, sy, ssw, ssh});
    },
    [](int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t) { ADD_FAILURE() << "no flat draw"; },
    nullptr,
    nullptr,
};

class menu_program_load_steps : public ::testing::Test {
  protected:
    void SetUp() override {
        w = &world_;
        g_stream = {};
        g_stream.refs = 10;
        gutil_boot_ops_set(&kOps);
        gutil_sprite_ops_set(&kRecord);
        gutil_task_free_group(-1);
        gutil_splash_sequence = nullptr;
        saved_[0] = screen_scale_x;
        saved_[1] = screen_scale_y;
        screen_scale_x = screen_scale_y = 1.0f;
        flow_boot_load_state = 0;
    }
    void TearDown() override {
        app_load_tasks_clear();
        gutil_loading_indicator_stop();
        gutil_boot_ops_set(nullptr);
        gutil_sprite_ops_set(nullptr);
        gutil_splash_sequence = &gutil_splash_object;
        screen_scale_x = saved_[0];
        screen_scale_y = saved_[1];
        flow_boot_load_state = 0;
    }
    // A frame of the boot: the boot load's step, then the task table's run; the step's answer.
    bool frame() {
        const bool done = flow_boot_load_step();
        gutil_task_run(0, 80);
        w->poll++;
        return done;
    }
    World world_;
    float saved_[2];
};

TEST_F(menu_program_load_steps, the_boot_load_runs_the_thirteen_steps_in_order) {
    // Frame 0 registers the tasks; every later frame polls once.
    int frames = 0;
    while (!frame() && frames < 100) frames++;
    EXPECT_EQ(frames, 33) << "1 + 3 + 5 + 1 + 4 x 3 + 1 + 4 + 3 + 1 + 2 polls";
    const std::vector<std::string> want = {
        "1 loader start", "1 effects reset",
        "2 size effect/boot.fxr", "2 read effect/boot.fxr", "2 resource load",
        "3 id add 0",
        "4 effects setup",
        "5 recreate",   // 6, 7: counting; 8: the indicator starts; 9: done
        "10 read font/fixture.fnt", "10 font 0", "10 read font/fixture.fnt", "10 font 1",
        "10 read font/fixture.fnt", "10 font 2",
        // 11..22: the four waits; 23: nothing
        "24 bank reset", "25 bank load", "26 bank load", "27 bind",
        "28 setup done?", "28 setup step 0", "29 setup done?", "29 setup step 0", "30 setup done?",
        "31 activate 0", "31 bgm volume 0 128", "31 chan b volume 0 0 128 0", "31 chan b volume 0 1 128 0",
        "31 bgm setting 7", "31 se setting 7", "31 store se setting 7",
        // 32: the indicator stops; 33: done
    };
    EXPECT_EQ(w->calls, want);
    EXPECT_EQ(g_stream.refs, 10u) << "every reference the steps took is given back";
    // The indicator drew after the polls 8 to 31: frame counter 0..23.
    ASSERT_EQ(w->sprites.size(), 24u);
    for (size_t f = 0; f < 22; f++) EXPECT_EQ(w->sprites[f], 0xFFFFFFFFu) << f;
    EXPECT_EQ(w->sprites[22], 0xF6FFFFFFu) << "d = 8: 12 x 8 + 150";
    EXPECT_EQ(w->sprites[23], 0xEAFFFFFFu) << "d = 7";
    EXPECT_EQ(w->rects[0], (std::vector<float>{280, 232, 1, 192, 32, 0, 96, 192, 32}));
    EXPECT_EQ(loading_task, nullptr);
    EXPECT_EQ(app_load_task_head(), nullptr);
}

TEST_F(menu_program_load_steps, each_task_answers_poll_by_poll) {
    struct Case {
        const char* what;
        BootStepFn fn;
        std::vector<bool> answers;
    };
    w->effect_file = true;
    w->id_adds_failing = 0;
    w->bank_loads_failing = 1;
    w->setup_steps = 2;
    const std::vector<bool> F1 = {true}, F3 = {false, false, true};
    const Case cases[] = {
        {"loader system", gutil_boot_loader_system, F1},
        {"effects", gutil_boot_effects, F3},
        {"indicator", gutil_boot_indicator, {false, false, false, false, true}},
        {"fonts", gutil_boot_fonts, F1},
        {"wait a", gutil_boot_wait_a, F3},
        {"wait b", gutil_boot_wait_b, F3},
        {"wait c", gutil_boot_wait_c, F3},
        {"wait d", gutil_boot_wait_d, F3},
        {"nothing", gutil_boot_nothing, F1},
        {"sound bank (one load not ready)", gutil_boot_sound_bank, {false, false, false, true}},
        {"system set-up (two steps)", gutil_boot_system_setup, F3},
        {"sound levels", gutil_boot_sound_levels, F1},
        {"indicator end", gutil_boot_indicator_end, {false, true}},
    };
    for (const Case& c : cases) {
        LoadTask t;
        app_load_task_init(&t);
        std::vector<bool> got;
        for (size_t k = 0; k < c.answers.size(); k++) {
            got.push_back(c.fn(&t));
            if (c.fn == gutil_boot_indicator) {
                EXPECT_EQ(loading_task != nullptr, k >= 3) << "poll " << k;
            }
        }
        EXPECT_EQ(got, c.answers) << c.what;
    }
    // The steps in their registration order.
    for (int i = 0; i < kBootSteps; i++) EXPECT_EQ(gutil_boot_steps[i], cases[i].fn) << cases[i].what;
    // A step value the table names no action for does nothing and answers false.
    w->calls.clear();
    for (BootStepFn fn : {gutil_boot_loader_system, gutil_boot_effects, gutil_boot_indicator, gutil_boot_fonts,
                          gutil_boot_wait_a, gutil_boot_sound_bank, gutil_boot_indicator_end}) {
        LoadTask t;
        app_load_task_init(&t)->state = 7;
        EXPECT_FALSE(fn(&t));
        EXPECT_EQ(t.state, 7);
    }
    EXPECT_TRUE(w->calls.empty());
}

TEST_F(menu_program_load_steps, a_missing_effect_file_ends_the_effects_step_at_once) {
    w->effect_file = false;
    LoadTask t;
    app_load_task_init(&t);
    EXPECT_TRUE(gutil_boot_effects(&t));
    EXPECT_EQ(w->calls, (std::vector<std::string>{"0 size effect/boot.fxr"}));
    // A registration that fails once holds the step at 1.
    w->effect_file = true;
    w->id_adds_failing = 1;
    w->calls.clear();
    app_load_task_init(&t);
    std::vector<bool> got;
    for (int k = 0; k < 4; k++) got.push_back(gutil_boot_effects(&t));
    EXPECT_EQ(got, (std::vector<bool>{false, false, false, true}));
    EXPECT_EQ(g_stream.refs, 10u);
}

TEST_F(menu_program_load_steps, a_busy_splash_holds_every_step_back) {
    SplashSequence busy = {3, {}, {}, 0.0f, 0};
    gutil_splash_sequence = &busy;
    gutil_frame_timer_instance()->delta = 0.0f;
    for (int k = 0; k < 5; k++) EXPECT_FALSE(frame());
    EXPECT_TRUE(w->calls.empty());
    EXPECT_NE(app_load_task_head(), nullptr);
    busy.state = 4;   // the hold: loading goes on
    EXPECT_FALSE(frame());
    EXPECT_EQ(w->calls, (std::vector<std::string>{"5 loader start", "5 effects reset"}));
}

TEST(menu_program_load_steps_tests, loader_ready_and_null_word) {
    PkgLoader l = {};
    for (uint32_t s : {0u, 1u, 2u, 3u}) {
        l.state = s;
        EXPECT_EQ(gutil_state_is_two(&l), s == 2) << s;
    }
    void* word = nullptr;
    EXPECT_TRUE(gutil_ptr_is_null(&word));
    word = &l;
    EXPECT_FALSE(gutil_ptr_is_null(&word));
}

}  // namespace
