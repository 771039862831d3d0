// Program 0's title screen (modes 100 and 101) and clip screen (1150 and 1151) on the recording doubles: entered through the mode
// word and run frame by frame with pad 0 scripted; its state, the mode word, the picture slots,
// the queued sprites and the sound calls are read back. Frame counts are worked out from the
// screen's waits: a wait of n takes n + 1 frames, an alpha ramp of 8 takes 17 and of 4 takes 33.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/app/texture_registry.h"
#include "game/menu/menu_program.h"
#include "game/program0/music_room.h"
#include "game/program0/overlay.h"
#include "game/program0/save_screen.h"
#include "game/program0/scenario.h"
#include "game/program0/settings_screen.h"
#include "game/program0/title.h"
#include "game/program0/screens/sprites.h"
#include "game/util/font_table.h"
#include "game/util/overlay_request.h"
#include "runtime/input/input_script.h"
#include "tests/game/app/app_env.h"
#include "tests/game/program0/p0_screens_env.h"
#include "tools/script_asm/script_asm.h"

[[maybe_unused]] static const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

FontTable* gutil_font_table() { return nullptr; }
void gutil_font_draw_text(FontTable*, const FontTextRecord*) {}
void gutil_font_flush(FontTable*) {}

namespace {

using namespace p0_screens_test;

TitleState& T() { return mode_title_state; }

// The title's five pictures as files of file group 4; their textures are the suite's fakes.
FakeTexture g_sheet("pic5569.tex", 192, 720), g_viewer("p0/title_viewer.tex", 480, 404),
    g_badge("p0/title_badge.tex", 52, 15);
std::map<std::string, FakeTexture*> g_pictures;

const PictureOps kPictures = {
    [] { return (PkgLoader*)nullptr; },
    [](PkgLoader*, const char* name) { return g_pictures.count(name) ? 16u : 0u; },
    [](PkgLoader*, const char*, void** out, int32_t size) {
        *out = gmem_alloc((uint64_t)size);
        return int32_t{1};
    },
    [](RefHandle* out, const char* name, const void*, uint64_t) {
        auto it = g_pictures.find(name);
        handle_init_from_ptr(out, it == g_pictures.end() ? nullptr : it->second->obj(), 1, 0);
    },
    [](const RefHandle*) {},
    gutil_handle_set,
    handle_release,
    gmem_free,
    [](const RefHandle*, uint32_t*, uint32_t*) { return false; },
};

class p0_title : public ScreensTest {
  protected:
    void SetUp() override {
        ScreensTest::SetUp();
        static FakeTexture others[4] = {{"pic5567.tex", 8, 8}, {"pic5568.tex", 8, 8}, {"pic5565.tex", 8, 8},
                                        {"pic5555.tex", 8, 8}};
        g_pictures = {{"pic5569.tex", &g_sheet}};
        for (FakeTexture& t : others) g_pictures[t.t.name] = &t;
        gutil_picture_ops_set(&kPictures);
        gutil_slots_init();
        g_textures["p0/title_viewer.tex"] = &g_viewer;
        g_textures["p0/title_badge.tex"] = &g_badge;
        mode_title_load_textures("p0/title_viewer.tex", gmem_alloc(4), 4, "p0/title_badge.tex", gmem_alloc(4), 4);
        T() = {};
        program_resume_flag[0] = 0;
        app_game_selector.requested = 0;
        gutil_snd_group_activate(0);
        mode_scenario_reset();
        mscr_system_boot_reset();
    }
    void TearDown() override {
        mode_title_release_textures();
        gutil_slots_init();
        gutil_picture_ops_set(nullptr);
        mscr_system_boot_reset();
        mode_scenario_reset();
        program_resume_flag[0] = 0;
        ScreensTest::TearDown();
    }
    // The title in its menu, the given cursor and open sub-menu.
    static void at_menu(int32_t cursor, int32_t parent) {
        T().state = 4;
        T().step = 0;
        T().cursor = cursor;
        T().parent = parent;
        T().timer = 0;
        mode_word = 101;
    }
    // The menu sheet in picture slot 0, its texture made.
    static void sheet_in_slot0() {
        gutil_slot_setup(0, 5569);
        gutil_picture_layer_frame();
        ASSERT_TRUE(gutil_slot_is_ready(0));
    }
    static int frames_until(const std::function<bool()>& done, int most = 4000) { return run(done, {}, most); }
    // The requests of this frame's sprite queue that draw the texture.
    static std::vector<SpriteDrawRequest> queued(const void* texture) {
        std::vector<SpriteDrawRequest> out;
        for (int32_t i = 0; i < mode_sprite_queue.count; i++)
            if (mode_sprite_queue.requests[i].texture.obj == texture) out.push_back(mode_sprite_queue.requests[i]);
        return out;
    }
};

TEST_F(p0_title, TheOpeningClipThenTheSetUpAndTheFadeInReachTheMenu) {
    mode_word = 100;
    frame();
    EXPECT_EQ(mode_word, 101);
    EXPECT_EQ(T().state, 0);
    EXPECT_EQ(T().step, 1) << "the update ran after the enter";
    EXPECT_EQ(g_sounds, (std::vector<std::string>{"bgm_volume 0 128 0"}));
    fresh_frame();
    EXPECT_EQ(mode_word, 1150) << "the opening clip";
    EXPECT_EQ(T().state, 1);
    // Back from the clip (mode 101 again), the set-up loads the five pictures in their slots.
    ASSERT_GE(frames_until([] { return mode_word == 101 && T().state == 2 && T().step == 1; }), 0);
    const int pictures[6] = {5569, 5555, 0, 5565, 5568, 5567};
    for (int s = 0; s < 6; s++) EXPECT_EQ(gutil_picture_layer.slots[s].id, pictures[s]) << s;
    EXPECT_EQ(scr_effect_table.records[12].requested, 1) << "effect 12 is asked for behind the title";
    g_sounds.clear();
    ASSERT_GE(frames_until([] { return T().state == 3; }), 0);
    EXPECT_EQ(g_sounds, (std::vector<std::string>{"bgm_prepare 0 24 0"}));
    EXPECT_EQ(gutil_picture_layer.slots[5].x, 80);
    EXPECT_EQ(gutil_picture_layer.slots[4].y, 256);
    EXPECT_EQ(gutil_picture_layer.slots[3].y, 44);
    // 1 + 129 + 65 + 65 frames, five ramps of 17, 65, a ramp of 33 and one more.
    g_sounds.clear();
    const int fade_in = frames_until([] { return T().state == 4; });
    EXPECT_EQ(fade_in, 1 + 129 + 65 + 65 + 5 * 17 + 65 + 33 + 1);
    EXPECT_EQ(g_sounds, (std::vector<std::string>{"bgm_play 0 24 128"}));
    EXPECT_EQ(gutil_picture_layer.slots[3].y, 0) << "slot 3 slid up";
    for (int k = 0; k < 6; k++) EXPECT_EQ(T().alphas[k], 128) << k;
    EXPECT_EQ(T().parent, -1);
    EXPECT_EQ(T().idle, 0);
}

TEST_F(p0_title, ItemsFadeInInTheirOrderAndTheIntroDrawsEveryItem) {
    T().state = 3;
    T().step = 4;
    T().cursor = 1;
    mode_word = 101;
    for (int f = 0; f < 17 + 8; f++) frame();   // item 0's ramp and half of item 3's
    EXPECT_EQ(T().step, 5);
    EXPECT_EQ(T().alphas[0], 128);
    EXPECT_EQ(T().alphas[3], 56) << "the eighth frame of its ramp shows 7 x 8";
    EXPECT_EQ(T().alphas[1], 0);
    // The intro draws every top item (alpha 0 too), the cursor's highlight after it and the badge.
    sheet_in_slot0();
    mode_sprite_queue_clear();
    T().alphas[5] = 32;
    mode_title_draw_intro(1);
    const auto cells = queued(g_sheet.obj());
    ASSERT_EQ(cells.size(), 6u);
    const struct {
        int x, left, top, alpha;
    } want[6] = {{0, 0, 0, 128}, {96, 0, 80, 0}, {96, 96, 80, 32}, {192, 0, 160, 0}, {288, 0, 240, 56}, {384, 0, 320, 0}};
    const int32_t* tmpl = p0_screens().title_colours;
    for (int k = 0; k < 6; k++) {
        const SpriteDrawRequest& q = cells[k];
        EXPECT_EQ(q.x, want[k].x) << k;
        EXPECT_EQ(q.y, 175) << k;
        EXPECT_EQ(q.z, 25000) << k;
        EXPECT_EQ(q.w, 96);
        EXPECT_EQ(q.h, 80);
        EXPECT_EQ(q.left, want[k].left) << k;
        EXPECT_EQ(q.top, want[k].top) << k;
        EXPECT_EQ(q.right, want[k].left + 96) << k;
        EXPECT_EQ(q.bottom, want[k].top + 80) << k;
        EXPECT_EQ(q.group, 2);
        EXPECT_EQ(q.flag, 1);
        for (int c = 0; c < 4; c++) {
            EXPECT_EQ(q.colour[4 * c + 3], want[k].alpha) << k << " corner " << c;
            EXPECT_EQ(q.colour[4 * c], tmpl[4 * c]) << "the template's colour";
        }
    }
    const auto badge = queued(g_badge.obj());
    ASSERT_EQ(badge.size(), 1u);
    // 1640 / 4, 608 / (1080 / 272) = 153.1, 208 / 4, 60 / 3.97 = 15.1
    EXPECT_EQ(badge[0].x, 410);
    EXPECT_EQ(badge[0].y, 153);
    EXPECT_EQ(badge[0].w, 52);
    EXPECT_EQ(badge[0].h, 15);
    EXPECT_EQ(badge[0].right, 52);
    EXPECT_EQ(badge[0].group, 0);
    EXPECT_EQ(badge[0].colour[3], 32);
}

TEST_F(p0_title, TheMenuDrawsTheActiveRowOnly) {
    const struct {
        int cursor;
        std::vector<int> xs, tops;   // the sheet's cells in order
        bool badge;
    } rows[] = {
        {3, {0, 96, 192, 288, 384}, {0, 80, 160, 240, 320}, true},
        {6, {96, 288}, {400, 480}, false},
        {7, {96, 240}, {560, 640}, false},
        {9, {}, {}, false},
    };
    sheet_in_slot0();
    for (const auto& r : rows) {
        mode_sprite_queue_clear();
        mode_title_draw_menu(r.cursor);
        const auto cells = queued(g_sheet.obj());
        ASSERT_EQ(cells.size(), r.xs.size()) << r.cursor;
        for (size_t k = 0; k < cells.size(); k++) {
            EXPECT_EQ(cells[k].x, r.xs[k]) << r.cursor;
            EXPECT_EQ(cells[k].top, r.tops[k]) << r.cursor;
            const int row = r.tops[k] / 80;
            EXPECT_EQ(cells[k].left, row == r.cursor ? 96 : 0) << r.cursor << " row " << row;
            EXPECT_EQ(cells[k].colour[3], 128) << "shown";
        }
        EXPECT_EQ(queued(g_badge.obj()).size(), r.badge ? 1u : 0u) << r.cursor;
    }
}

TEST_F(p0_title, TheCursorWrapsInItsRowAndBackClosesASubMenu) {
    const struct {
        int cursor, parent;
        std::initializer_list<int> buttons;
        int want_cursor, want_parent;
        std::vector<std::string> sounds;
    } moves[] = {
        {4, -1, {13}, 0, -1, {"se10 0"}},   {0, -1, {15}, 4, -1, {"se10 0"}}, {2, -1, {15, 13}, 2, -1, {"se10 0"}},
        {6, 0, {13}, 5, 0, {"se10 0"}},     {5, 0, {15}, 6, 0, {"se10 0"}},   {7, 2, {15}, 8, 2, {"se10 0"}},
        {8, 2, {13}, 7, 2, {"se10 0"}},     {6, 0, {6}, 0, -1, {"se04 0"}},   {8, 2, {6}, 2, -1, {"se04 0"}},
        {3, -1, {6}, 3, -1, {}},            {0, -1, {5}, 5, 0, {"se01 0"}},   {2, -1, {5}, 7, 2, {"se01 0"}},
        {4, -1, {13, 5}, 5, 0, {"se10 0", "se01 0"}},
    };
    for (const auto& m : moves) {
        at_menu(m.cursor, m.parent);
        fresh_frame(m.buttons);
        EXPECT_EQ(T().cursor, m.want_cursor) << m.cursor << "/" << m.parent;
        EXPECT_EQ(T().parent, m.want_parent) << m.cursor << "/" << m.parent;
        EXPECT_EQ(g_sounds, m.sounds) << m.cursor << "/" << m.parent;
        EXPECT_EQ(T().state, 4);
    }
}

// The left stick moves the menu as the D-pad does: one step for the push, whether the D-pad, the
// stick or both are pushed on that frame, and none while they are only held.
TEST_F(p0_title, TheLeftStickMovesTheMenuOneStepPerPush) {
    constexpr uint64_t kDpadRight = 1ull << 14, kStickRight = 1ull << 18;
    for (uint64_t bits : {kDpadRight, kStickRight, kDpadRight | kStickRight}) {
        at_menu(1, -1);
        PadRecord& r = gsys_pad_records[0];
        r.held = r.pressed = r.repeat = bits;
        frame();
        EXPECT_EQ(T().cursor, 2) << bits;
        r.pressed = r.repeat = 0;
        for (int f = 0; f < 10; f++) frame();
        EXPECT_EQ(T().cursor, 2) << bits << ", held";
        press({});
    }
}

void install_boot_entry() {
    std::string img, err;
    ASSERT_TRUE(script_assemble(script_dialect_p0(), "entry 8999\n wait 20\n flags 1 0 c4 09\n end\n", &img, &err))
        << err;
    void* block = gmem_alloc(img.size());
    memcpy(block, img.data(), img.size());
    mscr_set_program_slot(0, block, (uint32_t)img.size());
    mode_select_entry_ptr(0);
}

TEST_F(p0_title, EachMenuActionLeavesThroughTheFadeToItsMode) {
    const struct {
        int cursor, mode;
    } actions[] = {{1, 800}, {3, 800}, {4, 10}, {5, 300}, {6, 1250}, {7, 600}, {8, 4242}};
    for (const auto& a : actions) {
        install_boot_entry();
        app_set_flag(2500, 0);
        mode_scenario_reset();
        mode_music_set_return_mode(0);
        mode_settings_set_return_mode(0);
        app_game_selector.requested = 0;
        T().next_mode = 4242;
        at_menu(a.cursor, a.cursor >= 5 ? (a.cursor <= 6 ? 0 : 2) : -1);
        fresh_frame({5});
        EXPECT_EQ(g_sounds, (std::vector<std::string>{"se02 0"})) << a.cursor;
        EXPECT_EQ(T().state, 5);
        const bool window_run = a.cursor == 1 || a.cursor == 3;
        EXPECT_EQ(app_test_flag(2500), window_run ? 1 : 0) << a.cursor << ": entry 8999 ran to its end in that frame";
        EXPECT_TRUE(mscr_context_idle(0));
        EXPECT_EQ(mode_scenario_state.launch_request, a.cursor == 1 ? 1 : 0) << a.cursor;
        if (window_run) {
            EXPECT_EQ(mode_scenario_state.return_mode, 101);
        }
        if (a.cursor == 4) {
            EXPECT_EQ(mode_save_get_kind(), 1);
        }
        if (a.cursor == 6) {
            EXPECT_EQ(mode_music_state.return_mode, 100);
        }
        if (a.cursor == 7) {
            EXPECT_EQ(mode_settings_state.return_mode, 101);
        }
        EXPECT_EQ(app_game_selector.requested, a.cursor == 8 ? 3 : 0) << a.cursor;
        // 4 + 4 + 126 frames: waits of 3 and 3, then the rest of 128 on the same timer.
        g_sounds.clear();
        const int leave = frames_until([] { return T().state != 5; }, 400);
        EXPECT_EQ(leave, 134) << a.cursor;
        EXPECT_EQ(g_sounds, (std::vector<std::string>{"bgm_volume 0 0 128"})) << a.cursor;
        EXPECT_EQ(mode_word, a.mode) << a.cursor << ": cursor 8 keeps the next mode it had (the program switch comes first)";
        EXPECT_EQ(T().state, 2);
        EXPECT_EQ(T().step, 0);
        EXPECT_EQ(gutil_picture_layer.slots[0].colour[0][3], 0) << "the slots are hidden";
        EXPECT_EQ(scr_effect_table.records[12].requested, 0) << a.cursor;
    }
}

// The load script's presses (tests/fixtures/input/p0_load.txt, read as quil reads an input script;
// its ticks are the title's frames) on the title's menu with a slot in use, the cursor on its
// second item: whichever frame the menu stands at up to the last the story script allows, they
// take the continue and nothing else.
TEST_F(p0_title, TheLoadScriptTakesTheContinueWhenTheMenuStandsLate) {
    FILE* f = fopen(QUIL_SOURCE_DIR "/tests/fixtures/input/p0_load.txt", "r");
    ASSERT_TRUE(f);
    ScriptEv* ev = nullptr;
    int n = 0;
    ASSERT_EQ(script_parse(f, &ev, &n), 1);
    fclose(f);
    const std::vector<ScriptEv> events(ev, ev + n);
    free(ev);
    // The buttons down at a tick and those pressed afresh there (the record's bits are the script's).
    const auto pad_at = [&](uint64_t tick) {
        PadRecord& r = gsys_pad_records[0];
        r.held = r.pressed = r.repeat = 0;
        for (const ScriptEv& e : events) {
            if (e.timed || e.bit < 0 || tick < e.at || tick >= e.at + e.hold) continue;
            r.held |= 1ull << e.bit;
            if (tick == e.at) r.pressed |= 1ull << e.bit, r.repeat |= 1ull << e.bit;
        }
    };
    for (uint64_t up = 880; up <= 1020; up += 5) {
        SCOPED_TRACE("the menu stands at tick " + std::to_string(up));
        at_menu(1, -1);
        for (uint64_t tick = up; tick < 1200 && T().state == 4; tick++) {
            pad_at(tick);
            frame();
        }
        press({});
        EXPECT_EQ(T().state, 5) << "an item was taken";
        EXPECT_EQ(T().cursor, 4) << "the continue";
        EXPECT_EQ(T().parent, -1);
        EXPECT_EQ(T().next_mode, 10) << "the saved games";
    }
}

TEST_F(p0_title, IdleMenuTimesOutAfter1800FramesAndPlaysTheClipAgain) {
    at_menu(0, -1);
    T().idle = 0;
    for (int f = 1; f < 1800; f++) {
        press(f == 900 ? std::initializer_list<int>{13} : std::initializer_list<int>{});
        frame();
    }
    EXPECT_EQ(T().state, 4) << "1,799 frames";
    EXPECT_EQ(T().cursor, 1) << "the cursor moved without resetting the idle count";
    fresh_frame();
    EXPECT_EQ(T().state, 6);
    EXPECT_EQ(T().idle, 0);
    fresh_frame();
    EXPECT_EQ(g_sounds, (std::vector<std::string>{"bgm_volume 0 0 180"}));
    g_sounds.clear();
    EXPECT_EQ(frames_until([] { return T().state != 6; }), 181);
    EXPECT_EQ(T().state, 0);
    EXPECT_EQ(g_sounds, (std::vector<std::string>{"bgm_stop 0 0 0"}));
    frames(2);
    EXPECT_EQ(mode_word, 1150) << "the opening clip again";
}

TEST_F(p0_title, TheViewerScrollsWithinItsRangeAndBackLeavesItAtTheTop) {
    at_menu(2, -1);
    T().idle = 500;
    fresh_frame({4});
    EXPECT_EQ(T().state, 8);
    EXPECT_EQ(T().idle, 0);
    EXPECT_EQ(g_sounds, (std::vector<std::string>{"se01 0"}));
    // The menu fades out over 16 frames (a 17th sees the count done), then the picture fades in.
    tap({14});
    EXPECT_EQ(T().viewer, 0) << "no scroll while the menu fades out";
    EXPECT_EQ(frames_until([] { return T().step == 1; }), 16);
    for (int f = 0; f < 30; f++) tap({14});
    EXPECT_EQ(T().viewer, 8);
    fresh_frame({14});
    EXPECT_TRUE(g_sounds.empty()) << "no move at the end";
    const auto v = queued(g_viewer.obj());
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].y, -156) << "the page's foot at the keys' band's top: 246 - trunc(1600 / (1080 / 272))";
    EXPECT_EQ(v[0].w, 480);
    EXPECT_EQ(v[0].h, 402) << "trunc(1600 / 3.97)";
    EXPECT_EQ(v[0].bottom, 402);
    EXPECT_EQ(v[0].z, 28100);
    T().viewer = 5;
    fresh_frame({12, 14});
    EXPECT_EQ(T().viewer, 6) << "down wins";
    T().viewer = 0;
    fresh_frame({12});
    EXPECT_EQ(T().viewer, 0);
    EXPECT_TRUE(g_sounds.empty());
    T().viewer = 9;
    fresh_frame({6});
    EXPECT_EQ(T().state, 8) << "the picture fades out first";
    EXPECT_EQ(g_sounds, (std::vector<std::string>{"se04 0"}));
    // 17 frames the picture fades out, 17 the menu fades in.
    EXPECT_EQ(frames_until([] { return T().state == 4; }), 34);
    EXPECT_EQ(T().viewer, 0);
    at_menu(6, 0);
    fresh_frame({4});
    EXPECT_EQ(T().state, 4) << "the viewer opens from the top row only";
}

// At every step of the viewer the knob's share of its run is the page's share in view: the 246
// units over the keys' band of its 402 (trunc(1600 / (1080 / 272))), and the knob stands as far
// down its run as the page is scrolled down its reach (156 units, the page's foot then at the
// band's top). A press moves the page a useful step, a line of its text or more (16 units) and at
// most a quarter of the view, and the knob with it. The knob runs from two units below the track's
// top to two above its foot, a unit clear of its frame's line: at the page's top and at its foot
// it stands as far from the track's end.
TEST_F(p0_title, TheViewerKnobIsThePageShareInViewAtEveryStep) {
    at_menu(2, -1);
    fresh_frame({4});
    ASSERT_EQ(T().state, 8);
    ASSERT_GE(frames_until([] { return T().step == 1; }), 0);
    int32_t above = -1, below = -1, last_y = 1, last_knob = -1;
    for (int step = 0; step <= 8; step++) {
        T().viewer = step;
        fresh_frame();
        const auto page = queued(g_viewer.obj());
        ASSERT_EQ(page.size(), 1u) << step;
        int32_t track_y = 0, track_h = 0, knob_top = 1 << 20, knob_foot = -(1 << 20);
        for (int32_t i = 0; i < mode_sprite_queue.count; i++) {
            const SpriteDrawRequest& r = mode_sprite_queue.requests[i];
            if (r.z == 28200) track_y = r.y, track_h = r.h;
            if (r.z == 28210) knob_top = std::min(knob_top, r.y), knob_foot = std::max(knob_foot, r.y + r.h);
        }
        ASSERT_GT(track_h, 0) << step;
        const double run = track_h - 4, shown = 246.0 / 402, down = -page[0].y / 156.0;
        const double len = knob_foot - knob_top;
        EXPECT_NEAR(len / run, shown, 1.0 / run)
            << "step " << step << ": the knob " << len << " units of its " << run << "-unit run, the page "
            << 100 * shown << " % in view";
        EXPECT_NEAR(knob_top - (track_y + 2), (run - len) * down, 1.0) << "step " << step;
        if (step > 0) {
            EXPECT_GE(last_y - page[0].y, 16) << "step " << step << ": a press scrolls the page a line or more";
            EXPECT_LE(last_y - page[0].y, 246 / 4) << "step " << step << ": and a quarter of the view at most";
            EXPECT_GT(knob_top, last_knob) << "step " << step << ": the knob follows the page";
        }
        last_y = page[0].y, last_knob = knob_top;
        if (step == 0) above = knob_top - track_y;
        if (step == 8) {
            below = track_y + track_h - knob_foot;
            EXPECT_EQ(page[0].y + page[0].h, 246) << "the page's foot at the keys' band's top";
        }
    }
    EXPECT_EQ(above, below) << "the knob " << above << " units under the track's top at the page's top, " << below
                            << " over its foot at the page's foot";
    EXPECT_EQ(above, 2) << "the knob a unit clear of the track's frame line at the page's top";
}

TEST_F(p0_title, TheRestartFlagReturnsStraightIntoTheSubMenu) {
    T().state = 4;
    T().cursor = 6;
    T().parent = 0;
    mode_set_byte_a(1);
    mode_word = 101;
    ASSERT_GE(frames_until([] { return T().state == 3; }), 0);
    EXPECT_EQ(T().step, 16) << "the quick path";
    EXPECT_EQ(T().restart, 0);
    EXPECT_EQ(T().parent, 0) << "the set-up keeps the open sub-menu";
    g_sounds.clear();
    EXPECT_EQ(frames_until([] { return T().state == 4; }), 1 + 129);
    EXPECT_EQ(g_sounds, (std::vector<std::string>{"bgm_play 0 24 128"}));
    EXPECT_EQ(gutil_picture_layer.slots[3].y, 0);
    // Coming back with a top-row cursor closes whatever sub-menu was open.
    T().cursor = 3;
    T().parent = 2;
    mode_set_byte_a(1);
    frame();
    EXPECT_EQ(T().parent, -1);
}

TEST_F(p0_title, ADirectStartGoesToTheSavedGamesWithoutTheUpdate) {
    program_resume_flag[0] = 1;
    T().state = 4;
    mode_word = 100;
    frame();
    EXPECT_EQ(mode_word, 10);
    EXPECT_EQ(T().state, 0);
    EXPECT_EQ(T().step, 0) << "the update did not run";
    EXPECT_EQ(mode_save_get_kind(), 1);
    EXPECT_EQ(mode_save_state.return_mode, 101);
}

TEST_F(p0_title, ReloadedTexturesReplaceTheHeldOnesAndReleaseEmptiesThem) {
    EXPECT_EQ(title_viewer_texture.obj, g_viewer.obj());
    EXPECT_EQ(title_badge_texture.obj, g_badge.obj());
    FakeTexture viewer2("p0/viewer2.tex", 8, 8);
    g_textures["p0/viewer2.tex"] = &viewer2;
    mode_title_load_textures("p0/viewer2.tex", gmem_alloc(4), 4, "p0/none.tex", nullptr, 0);
    EXPECT_EQ(title_viewer_texture.obj, viewer2.obj());
    EXPECT_EQ(title_badge_texture.obj, nullptr) << "a missing file leaves the badge empty";
    mode_title_release_textures();
    mode_title_release_textures();
    EXPECT_EQ(title_viewer_texture.obj, nullptr);
    g_textures.erase("p0/viewer2.tex");
}

// ---------------------------------------------------------------------------------------------
// The clip screen

struct FakeOverlay : OverlayObject {
    bool shown = false, refuse = false;
    std::vector<std::string> calls;
};
const OverlayObjectOps kFakeOverlayOps = {
    [](OverlayObject* o) { return ((FakeOverlay*)o)->shown; },
    [](OverlayObject* o, const void* entry, uint32_t flag) {
        auto* f = (FakeOverlay*)o;
        f->calls.push_back(std::string("open ") + (const char*)entry + " " + std::to_string(flag));
        f->shown = !f->refuse;
        f->result_flag = f->refuse ? 1 : 0;
    },
    [](OverlayObject* o) {
        auto* f = (FakeOverlay*)o;
        f->calls.push_back("close");
        f->shown = false;
    },
    nullptr,
};

class p0_clip : public p0_title {
  protected:
    FakeOverlay o_;
    void SetUp() override {
        p0_title::SetUp();
        o_.ops = &kFakeOverlayOps;
        o_.result_flag = 0;
        o_.level = 0.0f;
        gutil_overlay_object_set(&o_);
        gutil_snd_group_activate(1);
        mode_overlay_reset();
    }
    void TearDown() override {
        gutil_overlay_object_set(nullptr);
        p0_title::TearDown();
    }
    void open(int32_t content, int32_t closable) {
        mode_overlay_set_content(content);
        mode_overlay_set_closable(closable);
        mode_overlay_set_return_mode(201);
        mode_word = 1150;
        fresh_frame();
    }
};

TEST_F(p0_clip, AContentWithoutANameOpensNothingAndLeavesOnTheThirdFrame) {
    open(11, 1);
    EXPECT_TRUE(o_.calls.empty());
    EXPECT_EQ(o_.level, 1.0f);
    EXPECT_EQ(gutil_snd_active_group(), 2);
    EXPECT_EQ(g_sounds, (std::vector<std::string>{"group_stop 2", "bgm_stop 2 0 0"}));
    EXPECT_EQ(mode_word, 1151);
    frame();
    EXPECT_EQ(mode_word, 1151);
    frame();
    EXPECT_EQ(mode_word, 201);
    EXPECT_EQ(gutil_snd_active_group(), 1) << "the caller's sound group is back";
}

TEST_F(p0_clip, ButtonSixteenClosesAClosableClipAfterThreeFrames) {
    const struct {
        int32_t content, closable;
        const char* name;
        int press_at;      // frame of state 1 with button 16
        int leaves_after;  // frames after the opening one; -1: still open after 20
    } rows[] = {
        {10, 1, "stream/movie/m05_harbour.webm", 1, -1},   // inside the three frames: ignored
        {10, 1, "stream/movie/m05_harbour.webm", 4, 6},    // three counted frames, the close, state 2, the mode
        {1, 0, "stream/movie/m02_short.webm", 4, -1},    // not closable
        {2, 1, "stream/movie/m03_scene.mp4", 6, 8},
    };
    for (const auto& r : rows) {
        o_.calls.clear();
        o_.shown = false;
        open(r.content, r.closable);
        EXPECT_EQ(o_.calls, (std::vector<std::string>{std::string("open ") + r.name + " 0"})) << r.content;
        int left = -1;
        for (int f = 1; f <= 20 && left < 0; f++) {
            press(f == r.press_at ? std::initializer_list<int>{16} : std::initializer_list<int>{});
            frame();
            if (mode_word == 201) left = f;
        }
        press({});
        EXPECT_EQ(left, r.leaves_after) << r.content << " pressed at " << r.press_at;
        if (left < 0) {
            o_.shown = false;   // the clip ends by itself
            frames(2);
            EXPECT_EQ(mode_word, 201);
        }
    }
}

TEST_F(p0_clip, ARefusedOpenLeavesOnTheNextFrame) {
    o_.refuse = true;
    open(10, 1);
    EXPECT_EQ(mode_overlay_state, 2);
    frame();
    EXPECT_EQ(mode_word, 201);
    EXPECT_EQ(o_.calls.size(), 1u) << "nothing is open to close";
}

}  // namespace
