// The title screen: its phases driven through the scene registry by pad scripts (the intro with
// and without the logo and its skips, the main, start and side menus, the viewer and the leaving
// fade), what each frame draws and where, and the loading and release of its pictures.
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "game/app/app.h"
#include "game/engine_b/draw.h"
#include "game/engine_c/scenes/play.h"
#include "game/engine_c/scenes/title.h"
#include "game/foundation/handle_table.h"
#include "game/util/scaled_draw.h"
#include "game/util/sound_table.h"
#include "tests/game/engine_c/scene_ops_env.h"

namespace {

using namespace scene_test;

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

// One quad as the title hands it over: layout position, size, uniform flag, source and alpha.
struct Quad {
    int32_t x, y, z, w, h, flag;
    float sx, sy, sw, sh;
    uint8_t alpha;
};
std::vector<Quad> g_quads;
std::vector<std::string> g_music;

CSceneOps record_quads() {
    CSceneOps ops = kRecord;
    ops.sprite = [](int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const RefHandle*, const uint8_t* colour,
                    int32_t flag, float sx, float sy, float sw, float sh) {
        g_quads.push_back({x, y, z, w, h, flag, sx, sy, sw, sh, colour[3]});
    };
    return ops;
}
const CSceneOps kQuads = record_quads();

// A press of buttons on one frame of a script (frames count from 1).
struct Press {
    int frame;
    std::vector<int> buttons;
};

// Where a case begins: entering the title (with or without the logo to play), or in a phase
// with the cursors as given, the title already current.
struct Start {
    bool entry;
    bool logo;
    int16_t phase;
    uint8_t main_cursor, start_cursor, side_cursor;
};
constexpr Start kEntryLogo{true, true, 0, 0, 0, 0};
constexpr Start kEntry{true, false, 0, 0, 0, 0};
constexpr Start menu(int16_t phase, uint8_t main = 0, uint8_t start = 0, uint8_t side = 0) {
    return {false, false, phase, main, start, side};
}

class engc_title : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        cscene_ops_set(&kQuads);
        registry({{1, ctitle_screen_run}});
        engc_register_handler(8, noted<8>);
        engc_register_handler(13, noted<13>);
        g_quads.clear();
        g_music.clear();
        gutil_snd_watch = [](const char* call, int32_t g, int32_t a, int32_t b) {
            if (strncmp(call, "bgm_", 4) == 0) g_music.push_back(std::string(call) + " " + n(g) + " " + n(a) + " " + n(b));
        };
        memset(&gutil_snd_state, 0, sizeof gutil_snd_state);
        ctitle.phase = ctitle.step = ctitle.timer = 0;
        ctitle.main_cursor = ctitle.start_cursor = ctitle.side_cursor = ctitle.next_handler = 0;
        memset(ctitle_fade, 0, sizeof ctitle_fade);
        ctitle_scroll_step = 0;
        ctitle_exit_hidden = 0;
        engc_direct_load_request = 0;
        app_game_selector.requested = -1;
    }
    void TearDown() override {
        gutil_snd_watch = nullptr;
        ctitle_exit_hidden = 0;
        engc_direct_load_request = 0;
        SceneTest::TearDown();
    }
    void begin(const Start& s) {
        ctitle_logo_pending = s.logo ? 1 : 0;
        if (s.entry) {
            ASSERT_EQ(engc_request_handler(1), 0);
            frames(0);
            engc_handlers.current = engc_handlers.pending;
            engc_handlers.current_id = 1;
            engc_handlers.pending = nullptr;
            engc_handlers.started = 0;
            return;
        }
        engc_handlers.current = ctitle_screen_run;
        engc_handlers.current_id = 1;
        engc_handlers.started = 1;
        ctitle.phase = s.phase;
        ctitle.main_cursor = s.main_cursor;
        ctitle.start_cursor = s.start_cursor;
        ctitle.side_cursor = s.side_cursor;
    }
    // Runs the frames with the script's presses; the quads and sounds of the last frame are kept.
    void run(const std::vector<Press>& script, int count) {
        for (int f = 1; f <= count; f++) {
            Pad pad;
            for (const Press& p : script)
                if (p.frame == f) pad.pressed = p.buttons;
            set_pad(pad);
            g_quads.clear();
            g_sounds.clear();
            engc_handlers_frame();
        }
        set_pad({});
    }
};

// The cursor a phase shows.
int cursor_of_phase() {
    switch (ctitle.phase) {
    case kTitleStart: return ctitle.start_cursor;
    case kTitleSide: return ctitle.side_cursor;
    default: return ctitle.main_cursor;
    }
}

struct PhaseCase {
    const char* what;
    Start start;
    std::vector<Press> script;
    int frames;
    int16_t phase, step;
    int cursor;
    int next_handler;
    int draws;               // quads on the last frame
    int sound;               // the last frame's interface sound, or 0
    int current;             // the registry's current handler id afterwards
};

TEST_F(engc_title, phases_follow_the_pad_script) {
    // Frames worked out from the intro's steps: 0, 1, 2 one each; with the logo, 3 one and 4 until
    // its timer reaches 800 (801 frames) and its fade out after (16 more, as after a skip); 5 one; the reveal 1 + 1301 + 65 + 65 + 5 x 17 + 65 + 33 +
    // 1 = 1616; 8 one. The fading menu is 5 tiles, the highlight, the strip and the corner.
    const std::vector<PhaseCase> cases = {
        {"the entry frame runs intro step 0", kEntryLogo, {}, 1, 0, 1, 0, 0, 0, 0, 1},
        {"with the logo, step 2 goes on to the logo set-up", kEntryLogo, {}, 3, 0, 3, 0, 0, 0, 0, 1},
        {"the logo lasts until its timer reaches 800", kEntryLogo, {}, 804, 0, 4, 0, 0, 0, 0, 1},
        {"and fades out for 16 frames", kEntryLogo, {}, 820, 0, 4, 0, 0, 0, 0, 1},
        {"and then the title set-up", kEntryLogo, {}, 821, 0, 5, 0, 0, 0, 0, 1},
        {"confirm fades the logo out", kEntryLogo, {{10, {16}}}, 25, 0, 4, 0, 0, 0, 0, 1},
        {"and skips it", kEntryLogo, {{10, {16}}}, 26, 0, 5, 0, 0, 0, 0, 1},
        {"the skip button skips it too", kEntryLogo, {{10, {17}}}, 27, 0, 6, 0, 0, 0, 0, 1},
        {"without the logo, step 2 goes to 5", kEntry, {}, 3, 0, 5, 0, 0, 0, 0, 1},
        {"the reveal's first frame draws the fading menu", kEntry, {}, 5, 0, 6, 0, 0, 8, 0, 1},
        {"the reveal ends at step 8", kEntry, {}, 4 + 1616, 0, 8, 0, 0, 8, 0, 1},
        {"then the main menu", kEntry, {}, 4 + 1617, 1, 0, 0, 0, 8, 0, 1},
        {"a skip in the reveal flashes to step 7", kEntry, {{6, {17}}}, 6, 0, 7, 0, 0, 8, 0, 1},
        {"step 7 lasts 100 frames", kEntry, {{6, {17}}}, 106, 0, 7, 0, 0, 8, 0, 1},
        {"and reaches step 8 at its timer 100", kEntry, {{6, {17}}}, 107, 0, 8, 0, 0, 8, 0, 1},
        {"the main menu after a skip", kEntry, {{6, {17}}}, 108, 1, 0, 0, 0, 8, 0, 1},
        {"next item", menu(1, 0), {{1, {13}}}, 1, 1, 0, 1, 0, 7, 10, 1},
        {"next from item 3 to the exit", menu(1, 3), {{1, {13}}}, 1, 1, 0, 4, 0, 7, 10, 1},
        {"next from the exit wraps", menu(1, 4), {{1, {13}}}, 1, 1, 0, 0, 0, 7, 10, 1},
        {"previous from item 0 wraps to the exit", menu(1, 0), {{1, {15}}}, 1, 1, 0, 4, 0, 7, 10, 1},
        {"a cursor past the exit is repaired", menu(1, 9), {}, 1, 1, 0, 0, 0, 1, 0, 1},
        {"button 4 opens the side menu", menu(1, 2), {{1, {4}}}, 1, 5, 0, 0, 0, 7, 1, 1},
        {"item 0 opens the start menu", menu(1, 0), {{1, {16}}}, 1, 2, 0, 0, 0, 7, 1, 1},
        {"item 1 leaves for the save scene", menu(1, 1), {{1, {16}}}, 1, 4, 0, 1, 7, 7, 2, 1},
        {"item 2 opens the viewer", menu(1, 2), {{1, {16}}}, 1, 6, 0, 2, 0, 7, 1, 1},
        {"item 3 leaves for the settings", menu(1, 3), {{1, {16}}}, 1, 4, 0, 3, 5, 7, 2, 1},
        {"item 4 leaves through the fade", menu(1, 4), {{1, {16}}}, 1, 4, 0, 4, 0xFF, 7, 10, 1},
        {"whose 31st frame asks for the start-up menu", menu(1, 4), {{1, {16}}}, 32, 4, 30, 4, 0xFF, 7, 0, 1},
        {"start menu back", menu(2, 0), {{1, {6}}}, 1, 1, 0, 0, 0, 2, 4, 1},
        {"start menu without flag 6499 refuses the move", menu(2, 0), {{1, {13}}}, 1, 2, 0, 0, 0, 2, 5, 1},
        {"start menu forces its cursor to 0 without the flag", menu(2, 0, 1), {}, 1, 2, 0, 0, 0, 2, 0, 1},
        {"start item 0 leaves for the play scene", menu(2, 0), {{1, {16}}}, 1, 4, 0, 0, 3, 2, 2, 1},
        {"side menu moves", menu(5, 0, 0, 0), {{1, {15}}}, 1, 5, 0, 1, 0, 2, 10, 1},
        {"side item 0 leaves for the board game", menu(5, 0, 0, 0), {{1, {16}}}, 1, 4, 0, 0, 13, 2, 2, 1},
        {"side item 1 leaves for the music room", menu(5, 0, 0, 1), {{1, {16}}}, 1, 4, 0, 0, 8, 2, 2, 1},
        {"side menu back", menu(5), {{1, {6}}}, 1, 1, 0, 0, 0, 2, 4, 1},
        {"a side cursor out of range takes no item", menu(5, 0, 0, 7), {{1, {16}}}, 1, 5, 0, 7, 0, 2, 0, 1},
        {"the leaving fade runs 30 frames", menu(1, 1), {{1, {16}}}, 31, 4, 30, 1, 7, 7, 0, 1},
        {"and hands over on its 31st", menu(1, 1), {{1, {16}}}, 32, 4, 30, 1, 7, 7, 0, 7},
        {"leaving the side menu draws the side menu", menu(5, 0, 0, 0), {{1, {16}}}, 32, 4, 30, 0, 13, 2, 0, 13},
        {"an unknown phase restarts the intro at step 1", menu(3), {}, 1, 0, 1, 0, 0, 0, 0, 1},
        {"which goes on without the sound reset", menu(3), {}, 2, 0, 2, 0, 0, 0, 0, 1},
    };
    for (const PhaseCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        begin(c.start);
        run(c.script, c.frames);
        EXPECT_EQ(ctitle.phase, c.phase);
        EXPECT_EQ(ctitle.step, c.step);
        EXPECT_EQ(cursor_of_phase(), c.cursor);
        EXPECT_EQ(ctitle.next_handler, c.next_handler);
        EXPECT_EQ((int)g_quads.size(), c.draws);
        EXPECT_EQ(g_sounds.empty() ? 0 : g_sounds.back(), c.sound);
        EXPECT_EQ(engc_handlers.current_id, c.current);
        // The exit asks for the start-up menu once its fade has run.
        EXPECT_EQ(app_game_selector.requested, c.next_handler == 0xFF && c.frames > 31 ? 3 : -1);
        TearDown();
    }
    SetUp();
}

TEST_F(engc_title, the_exit_hidden_menu_has_four_items) {
    ctitle_exit_hidden = 1;
    const std::vector<std::tuple<uint8_t, int, uint8_t>> moves = {{3, 13, 0}, {0, 15, 3}, {2, 13, 3}};
    for (auto [from, button, to] : moves) {
        begin(menu(1, from));
        ctitle_exit_hidden = 1;
        run({{1, {button}}}, 1);
        EXPECT_EQ(ctitle.main_cursor, to) << (int)from << " with " << button;
        ASSERT_EQ(g_quads.size(), 6u) << "four tiles, the corner and the strip";
        EXPECT_EQ(g_quads[0].x, 48);
        EXPECT_EQ(g_quads[3].x, 48 + 3 * 96);
    }
    // The exit is served when the cursor was set from outside, though no tile shows it.
    begin(menu(1, 4));
    ctitle_exit_hidden = 1;
    run({{1, {16}}}, 32);
    EXPECT_EQ(app_game_selector.requested, 3);
    for (const Quad& q : g_quads) EXPECT_NE(q.sx, 97.0f) << "no tile is highlighted";
}

// The left stick moves the main menu as the D-pad does: one step for the push, whether the D-pad, the
// stick or both are pushed on that frame, and none while they are only held.
TEST_F(engc_title, the_left_stick_moves_the_menu_one_step_per_push) {
    constexpr uint64_t kDpadRight = 1ull << 14, kStickRight = 1ull << 18;
    for (uint64_t bits : {kDpadRight, kStickRight, kDpadRight | kStickRight}) {
        begin(menu(1, 0));
        PadRecord& r = gsys_pad_records[0];
        r.held = r.pressed = r.repeat = bits;
        engc_handlers_frame();
        EXPECT_EQ(ctitle.main_cursor, 1) << bits;
        r.pressed = r.repeat = 0;
        for (int f = 0; f < 10; f++) engc_handlers_frame();
        EXPECT_EQ(ctitle.main_cursor, 1) << bits << ", held";
        set_pad({});
    }
}

TEST_F(engc_title, the_entry_with_a_direct_load_goes_to_the_save_scene_at_once) {
    engc_direct_load_request = 1;
    cscene_word_a = cscene_word_b = 5;
    begin(kEntry);
    run({}, 1);
    EXPECT_TRUE(g_quads.empty()) << "nothing is drawn on that frame";
    EXPECT_EQ(cscene_word_a, 1);
    EXPECT_EQ(cscene_word_b, 0);
    EXPECT_EQ(engc_handlers.current_id, 7);
    EXPECT_EQ(cscene_entered_byte, 1);
}

TEST_F(engc_title, the_logo_plays_once_until_the_pictures_are_released) {
    begin(kEntryLogo);
    run({}, 3);
    EXPECT_EQ(ctitle.step, 3) << "the first intro plays the logo";
    EXPECT_EQ(ctitle_logo_pending, 0);
    begin(kEntry);
    ctitle_logo_pending = 0;
    run({}, 3);
    EXPECT_EQ(ctitle.step, 5) << "the next one does not";
    ctitle_pictures_release();
    EXPECT_EQ(ctitle_logo_pending, 1);
}

TEST_F(engc_title, the_music_follows_the_intro_and_the_leaving) {
    begin(kEntry);
    run({}, 4);
    // The entry's sound reset stops every group's music first.
    std::vector<std::string> started;
    for (const std::string& m : g_music)
        if (m.rfind("bgm_stop", 0) != 0) started.push_back(m);
    EXPECT_EQ(started, (std::vector<std::string>{"bgm_prepare 0 11 0", "bgm_play 0 11 255"}));
    begin(menu(1, 1));
    g_music.clear();
    run({{1, {16}}}, 32);
    EXPECT_EQ(g_music, (std::vector<std::string>{"bgm_volume 0 0 30", "bgm_stop 0 0 0"}));
}

TEST_F(engc_title, the_reveal_ramps_its_tiles_in_order) {
    begin(kEntry);
    // Step 6 begins on frame 5; sub-stages 1 to 3 take 1 + 1301 + 65 + 65 frames.
    run({}, 4 + 1 + 1301 + 65 + 65);
    const int order[5] = {0, 3, 1, 4, 2};
    for (int k = 0; k < 5; k++) {
        run({}, 17);
        for (int j = 0; j < 5; j++) EXPECT_EQ(ctitle_fade[order[j]], j <= k ? 128 : 0) << "after ramp " << k;
    }
    EXPECT_EQ(ctitle_fade[5], 0);
    run({}, 65 + 33);
    EXPECT_EQ(ctitle_fade[5], 128);
    // Sub-stage 11 draws every tile at its alpha: 128 gives 255.
    run({}, 1);
    EXPECT_EQ(ctitle.step, 8);
    ASSERT_EQ(g_quads.size(), 8u);
    for (const Quad& q : g_quads) EXPECT_EQ(q.alpha, 255);
}

TEST_F(engc_title, alpha_bytes) {
    const std::vector<std::pair<uint8_t, uint8_t>> table = {{0, 0}, {1, 2}, {64, 128}, {127, 254}, {128, 255}, {200, 255}};
    for (auto [v, b] : table) EXPECT_EQ(ctitle_alpha_byte(v), b) << (int)v;
}

// ---------------------------------------------------------------------------------------------
// Drawing

std::string text(const Quad& q) {
    char s[160];
    snprintf(s, sizeof s, "%d,%d %d %dx%d %d src %g,%g %gx%g a%d", q.x, q.y, q.z, q.w, q.h, q.flag, q.sx, q.sy, q.sw,
             q.sh, q.alpha);
    return s;
}
std::vector<std::string> texts() {
    std::vector<std::string> v;
    for (const Quad& q : g_quads) v.push_back(text(q));
    return v;
}

TEST_F(engc_title, the_fading_menu_draws_the_highlight_right_after_its_tile) {
    memset(ctitle_fade, 0, sizeof ctitle_fade);
    ctitle_fade[2] = 64, ctitle_fade[5] = 127;
    g_quads.clear();
    ctitle_draw_fading_menu(2);
    // Layout y 161 (the tile row) and the corner at display (1640, 608) in units: 1640 / 4 = 410,
    // 608 / (1080 / 272) = 153.1, its size 208 / 4 and 60 / 3.97 = 15.1.
    EXPECT_EQ(texts(), (std::vector<std::string>{
                           "0,161 6000 96x80 1 src 1,1 95x79 a0",
                           "96,161 6000 96x80 1 src 1,81 95x79 a0",
                           "192,161 6000 96x80 1 src 1,161 95x79 a128",
                           "192,161 6000 96x80 1 src 97,161 95x79 a254",
                           "288,161 6000 96x80 1 src 1,241 95x79 a0",
                           "384,161 6000 96x80 1 src 1,321 95x79 a0",
                           "112,252 6000 256x16 1 src 0,0 256x16 a254",
                           "410,153 6000 52x15 0 src 0,0 52x15 a254",
                       }));
    g_quads.clear();
    ctitle_draw_fading_menu(5);
    ctitle_draw_fading_menu(-1);
    EXPECT_TRUE(g_quads.empty()) << "a cursor outside 0..4 draws nothing";
}

TEST_F(engc_title, the_main_and_two_item_menus) {
    g_quads.clear();
    ctitle_draw_main_menu(4);
    EXPECT_EQ(texts(), (std::vector<std::string>{
                           "0,161 6000 96x80 1 src 1,1 95x79 a255",
                           "96,161 6000 96x80 1 src 1,81 95x79 a255",
                           "192,161 6000 96x80 1 src 1,161 95x79 a255",
                           "288,161 6000 96x80 1 src 1,241 95x79 a255",
                           "384,161 6000 96x80 1 src 97,321 95x79 a255",
                           "410,153 6000 52x15 0 src 0,0 52x15 a255",
                           "112,252 6000 256x16 1 src 0,0 256x16 a255",
                       }));
    g_quads.clear();
    ctitle_draw_main_menu(-1);
    EXPECT_EQ(texts(), (std::vector<std::string>{"112,252 6000 256x16 1 src 0,0 256x16 a255"})) << "only the strip";
    g_quads.clear();
    ctitle_draw_start_menu(1, true);
    ctitle_draw_side_menu(0);
    EXPECT_EQ(texts(), (std::vector<std::string>{
                           "96,175 6000 96x80 1 src 1,1 95x79 a255",
                           "288,175 6000 96x80 1 src 97,81 95x79 a255",
                           "96,175 6000 96x80 1 src 97,161 95x79 a255",
                           "288,175 6000 96x80 1 src 1,241 95x79 a255",
                       }));
}

TEST_F(engc_title, the_viewer_scrolls_its_picture_by_twenty_pixels_a_step) {
    // Native y -20 s divided by 1080 / 272 and truncated; the sprite draw's own scaling then
    // truncates again: steps 0, 1, 13, 25, 26 land at 0, -19, -258, -496, -516.
    const std::vector<std::tuple<int, int, int>> steps = {{0, 0, 0}, {1, -5, -19}, {13, -65, -258}, {25, -125, -496},
                                                          {26, -130, -516}};
    for (auto [step, layout, display] : steps) {
        ctitle_scroll_step = step;
        g_quads.clear();
        ctitle_draw_viewer();
        ASSERT_FALSE(g_quads.empty());
        const Quad& q = g_quads.back();
        EXPECT_EQ(q.y, layout) << step;
        EXPECT_EQ((int)((float)q.y * screen_scale_y), display) << step;
        EXPECT_EQ(q.h, 402);
        EXPECT_EQ((int)((float)q.h * screen_scale_y), 1596);
        EXPECT_EQ(q.z, 4790);
        EXPECT_EQ(q.flag, 0);
    }
    // The scroll bar at the layout's right edge, in display pixels: its fixed widths, the bar 24
    // and the knob 16 units (96 and 64 pixels) from x 457 and 462, so that the knob keeps inside
    // the 1920 pixels at every step (scaled by the size 125 they would run to 1932).
    static std::vector<std::array<float, 4>> bar;
    static const EngbDrawOps kBar = {
        [](const RefHandle*, uint32_t, int32_t, int32_t, float x, float y, float, float w, float h, float, float,
           float, float) { bar.push_back({x, y, w, h}); },
        nullptr, nullptr, nullptr};
    engb_draw_ops_set(&kBar);
    for (int step : {0, 26}) {
        ctitle_scroll_step = step;
        bar.clear();
        ctitle_draw_viewer();
        ASSERT_EQ(bar.size(), 2u) << step;
        EXPECT_EQ(bar[0][0], 1828.0f);
        EXPECT_EQ(bar[0][2], 96.0f);
        EXPECT_EQ(bar[1][0], 1848.0f);
        EXPECT_EQ(bar[1][2], 64.0f);
        EXPECT_LE(bar[1][0] + bar[1][2], 1920.0f) << "the knob inside the screen at step " << step;
    }
    engb_draw_ops_set(nullptr);
    ctitle_scroll_step = 0;
    // Held down, the position climbs to 26 and stays; up stops at 0; back resets it.
    begin(menu(6));
    std::vector<Press> down;
    for (int f = 1; f <= 40; f++) down.push_back({f, {14}});
    run(down, 40);
    EXPECT_EQ(ctitle_scroll_step, 26);
    std::vector<Press> up;
    for (int f = 1; f <= 5; f++) up.push_back({f, {12}});
    run(up, 5);
    EXPECT_EQ(ctitle_scroll_step, 21);
    run({{1, {6}}}, 1);
    EXPECT_EQ(ctitle_scroll_step, 0);
    EXPECT_EQ(ctitle.phase, kTitleMain);
}

TEST_F(engc_title, a_new_game_starts_scenario_1_from_a_fresh_bank) {
    engc_raise_flag(100);
    engc_set_var(3, 7);
    engc_state_bank->shared_flags = 0x2;
    engc_state_bank->program_number = 0x500;
    begin(menu(2, 0));
    run({{1, {16}}}, 1);
    EXPECT_EQ(ctitle.next_handler, 3);
    EXPECT_FALSE(engc_test_flag(100));
    EXPECT_EQ(engc_state_bank->vars[3], 0);
    EXPECT_EQ(engc_state_bank->shared_flags, 0x400u) << "bit 1 cleared; bit 10 set while flag 6499 is clear";
    EXPECT_EQ(engc_state_bank->program_number, 0x501);
    EXPECT_STREQ(engc_state_bank->names[0], ctitle_data().default_names[0]);
    EXPECT_STREQ(engc_state_bank->names[1], ctitle_data().default_names[1]);
    EXPECT_EQ(cscene_play.scenario, 1);
    EXPECT_EQ(cscene_play.script, 10001);
    EXPECT_EQ(cscene_play.start_mode, 2);
    // With flag 6499 raised the second item is open, and bit 10 is left alone.
    engc_raise_flag(6499);
    engc_state_bank->shared_flags = 0;
    begin(menu(2, 0));
    run({{1, {13}}}, 1);
    EXPECT_EQ(ctitle.start_cursor, 1);
    begin(menu(2, 0));
    run({{1, {16}}}, 1);
    EXPECT_EQ(engc_state_bank->shared_flags, 0u);
}

// ---------------------------------------------------------------------------------------------
// Pictures

// Without a texture system here no texture is made: the loaders and the release still keep
// their rules on empty pictures (real textures are loaded by the default run's post-load set-up).
TEST_F(engc_title, pictures_on_empty_handles) {
    HandleTable* keep = handle_table_instance();
    const int32_t kept = keep->count;
    ctitle_picture1_load("none", nullptr, 0);
    EXPECT_EQ(ctitle.picture[1].obj, nullptr) << "a null image makes no texture";
    ctitle_pictures_load_pair("a", nullptr, 0, "b", nullptr, 0);
    EXPECT_EQ(ctitle_picture3.obj, nullptr);
    ctitle_logo_pending = 0;
    ctitle_pictures_release();
    EXPECT_EQ(keep->count, kept) << "nothing to keep";
    EXPECT_EQ(ctitle_logo_pending, 1);
}

}  // namespace
