// Program 0's settings screen, music room, music selection screen and scene chart, run frame by frame on the recording
// doubles: pad script and frames in; mode word, state, settings block, draw list and sound calls
// out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/foundation/random.h"
#include "game/program0/chart.h"
#include "game/program0/music_room.h"
#include "game/program0/music_select.h"
#include "game/program0/p0_data.h"
#include "game/program0/p0_screens_data.h"
#include "game/program0/scenario.h"
#include "game/program0/settings_screen.h"
#include "game/program0/title.h"
#include "game/util/font_table.h"
#include "tests/game/app/app_env.h"
#include "tests/game/program0/p0_screens_env.h"
#include "tools/fixture_data/p0_lists_build.h"

[[maybe_unused]] static const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

FontTable* gutil_font_table() { return nullptr; }
void gutil_font_draw_text(FontTable*, const FontTextRecord* r) {
    using p0_layers_test::g_drawn;
    g_drawn.push_back({'t', nullptr, (float)r->x, (float)r->y, (float)r->z, 0, 0, 0, 0, 0, 0, r->colour, {}, r->text});
}
void gutil_font_flush(FontTable*) {}

// The music player's end: a track ends when the suite says so.
static bool g_track_playing = true;
bool gutil_snd_aux_ready() { return g_track_playing; }
// And its length in 60 Hz frames, as its header gives it (0: not known).
static int64_t g_track_frames = 0;
int64_t gutil_snd_music_frames() { return g_track_frames; }

namespace {

using namespace p0_screens_test;
namespace lb = p0_lists_build;

const P0ScreensData& D() { return p0_screens_embedded; }

// ---------------------------------------------------------------------------------------------
// The settings screen

class p0_screens_settings : public ScreensTest {
  protected:
    void SetUp() override {
        ScreensTest::SetUp();
        mode_settings_reset();
        mode_settings_state.music_kept = 0;
        mode_ui_atlas_load(1, "atlas", nullptr, 0);
        settings_.music_level = 6;
        settings_.effect_level = 4;
        for (int i = 0; i < 8; i++) buttons()[i] = (uint8_t)i;
    }
    static SettingsScreenState& S() { return mode_settings_state; }
    uint8_t* buttons() { return (uint8_t*)&settings_ + 184; }
    bool option() { return ((uint8_t*)&settings_)[183] & 1; }
    void open(int32_t return_mode) {
        mode_settings_set_return_mode(return_mode);
        mode_word = 600;
        ASSERT_GE(run([] { return S().page == 0 && S().step == 1; }), 0);
    }
};

TEST_F(p0_screens_settings, TheSoundPageStepsTheLevelsAndTheOptionAndCancelRestoresThem) {
    mode_settings_set_return_mode(101);
    mode_word = 600;
    fresh_frame();
    EXPECT_EQ(mode_word, 601);
    EXPECT_TRUE(g_sounds.empty());
    fresh_frame();
    EXPECT_EQ(g_sounds, (std::vector<std::string>{"bgm_play 0 1 128"}));
    EXPECT_EQ(run([] { return S().step == 1; }), 31);
    // Row 0: the music level, no sound; the gauge is 17 units a level.
    fresh_frame({13});
    EXPECT_EQ(settings_.music_level, 7);
    EXPECT_TRUE(g_sounds.empty());
    fresh_frame();
    bool gauge = false;
    for (const Drawn& d : g_drawn) gauge |= d.kind == 's' && d.w == 119 && d.h == 16;
    EXPECT_TRUE(gauge) << "17 x 7";
    // Row 1: the effects level with its step sound, also at a limit.
    tap({14});
    for (int i = 0; i < 5; i++) tap({15});
    EXPECT_EQ(settings_.effect_level, 0);
    fresh_frame({15});
    EXPECT_EQ(settings_.effect_level, 0);
    EXPECT_EQ(g_sounds, (std::vector<std::string>{"se01 0"}));
    // Row 2: the option; button 4 sets both levels to 10 and clears it, and the row still runs.
    tap({14});
    tap({13});
    EXPECT_TRUE(option());
    fresh_frame({4});
    EXPECT_EQ(settings_.music_level, 10);
    EXPECT_EQ(settings_.effect_level, 10);
    EXPECT_FALSE(option());
    tap({4, 13});
    EXPECT_TRUE(option()) << "the defaults, then the row's own step";
    fresh_frame();
    bool gauge10 = false;
    for (const Drawn& d : g_drawn) gauge10 |= d.kind == 's' && d.w == 169 && d.h == 16;
    EXPECT_TRUE(gauge10) << "169, not 170, at level 10";
    // Cancel: after the fade the levels and option of the entry are back, and the caller's mode.
    fresh_frame({6});
    EXPECT_EQ(g_sounds, (std::vector<std::string>{"bgm_stop 0 0 0", "se04 0"}));
    EXPECT_EQ(settings_.music_level, 10) << "restored only once the fade is done";
    EXPECT_EQ(run([] { return mode_word != 601; }), 32);
    EXPECT_EQ(mode_word, 101);
    EXPECT_EQ(settings_.music_level, 6);
    EXPECT_EQ(settings_.effect_level, 4);
    EXPECT_FALSE(option());
}

TEST_F(p0_screens_settings, TheButtonPageStepsItsValuesAndItsCancelPutsThemBack) {
    open(0);
    const uint8_t* table = D().settings_buttons;
    // Row 3 leads to the button page; the sound page's changes stay.
    tap({13});
    EXPECT_EQ(settings_.music_level, 7);
    for (int i = 0; i < 3; i++) tap({14});
    tap({5});
    ASSERT_GE(run([] { return S().page == 1 && S().step == 1; }), 0);
    EXPECT_EQ(settings_.music_level, 7);
    // Value 0 steps by its button (wrapping at 11), value 3 too; keep returns with the music kept.
    buttons()[0] = 10;
    fresh_frame({table[3]});
    EXPECT_EQ(buttons()[3], 4);
    fresh_frame({table[7]});
    EXPECT_EQ(buttons()[7], 8);
    // Cancel puts back the values the page opened with.
    tap({6});
    ASSERT_GE(run([] { return S().page == 0 && S().step == 1; }), 0);
    EXPECT_EQ(buttons()[3], 3);
    EXPECT_EQ(buttons()[7], 7);
    EXPECT_EQ(buttons()[0], 0) << "the backup holds the value modulo 11";
    // Back on the sound page no music started; cancelling with no return mode opens the page again.
    for (const std::string& s : g_sounds) EXPECT_EQ(s.find("bgm_play"), std::string::npos) << s;
    tap({6});
    ASSERT_GE(run([] { return S().page == 1 && S().step == 1; }), 0);
    EXPECT_EQ(mode_word, 601);
    // Defaults and keep (the keys that end the page step no value).
    tap({4});
    EXPECT_EQ(memcmp(buttons(), D().settings_defaults, 8), 0);
    tap({5});
    ASSERT_GE(run([] { return S().page == 0 && S().step == 1; }), 0);
    EXPECT_EQ(memcmp(buttons(), D().settings_defaults, 8), 0) << "kept in the settings block";
}

// The button page's values are the play screen's inputs: each value is stepped by the button that
// input is (Y, minus, L and R; the stick's directions by the pad's arrows), no value by a key that
// ends or resets the page (A, B, X), and the defaults are the actions the boot gives them; the
// value texts name the actions the play screen's key row names.
TEST_F(p0_screens_settings, TheButtonPageStepsThePlayScreensInputs) {
    const P0Data& d = p0_data();
    // The play screen's inputs 0..7, as it polls them: Y, minus, the stick up, right, down and
    // left, L, R.
    const uint8_t inputs[8] = {8, 11, 12, 13, 14, 15, 2, 3};
    EXPECT_EQ(memcmp(D().settings_buttons, inputs, 8), 0);
    for (int i = 0; i < 8; i++)
        for (const uint8_t key : {5, 6, 4}) EXPECT_NE(D().settings_buttons[i], key) << i;
    EXPECT_EQ(memcmp(D().settings_defaults, d.input_actions, 8), 0);
    for (int v = 0; v < 11; v++) EXPECT_STREQ(D().settings_value_texts[v], d.action_names[v]) << v;
}

TEST_F(p0_screens_settings, TheNoticeWaitsForAFreshPressAndLeadsToTheSavedGames) {
    open(101);
    tap({11});
    EXPECT_EQ(S().page, 2);
    tap({5}, true);
    EXPECT_EQ(S().page, 2) << "a held button does not dismiss it";
    fresh_frame({5});
    EXPECT_EQ(g_sounds, (std::vector<std::string>{"bgm_stop 0 0 0", "se01 0"}));
    EXPECT_EQ(mode_save_get_kind(), 6);
    EXPECT_EQ(run([] { return mode_word != 601; }), 32);
    EXPECT_EQ(mode_word, 10);
}

// ---------------------------------------------------------------------------------------------
// The music room

class p0_screens_music : public ScreensTest {
  protected:
    void SetUp() override {
        ScreensTest::SetUp();
        picture_file(D().music_atlas, 128, 128);
        uint32_t size = 0;
        mode_release_resource_a();
        void* data = read_file(D().music_atlas, &size);
        mode_music_load_picture(D().music_atlas, data, size);
        mode_scenario_reset();
        g_track_playing = true;
        app_random_seed(app_random_global, 5);
    }
    void TearDown() override {
        mode_release_resource_a();
        mode_scenario_reset();
        ScreensTest::TearDown();
    }
    static MusicRoomState& M() { return mode_music_state; }
    void open() {
        mode_music_set_return_mode(100);
        mode_word = 1250;
        ASSERT_GE(run([] { return M().phase == 1; }), 0);
    }
    // A fresh press or an auto-repeat of one button on one frame.
    void step(int button, bool repeat = false) { tap({button}, repeat); }
};

TEST_F(p0_screens_music, TheUnlockTableFollowsItsFlagsVariablesAndPercents) {
    mode_music_enter();
    EXPECT_EQ(M().unlocked_count, 1) << "track 0 alone";
    EXPECT_EQ(M().playlist[0], 1);
    EXPECT_NE(std::find(g_sounds.begin(), g_sounds.end(), "group_stop 0"), g_sounds.end());
    app_set_flag(2311, 1);   // group 1 without its inner flag: 1..3 stay locked whatever var 11 holds
    app_set_var(11, 100);
    mode_music_enter();
    EXPECT_EQ(M().unlocked_count, 1);
    app_set_flag(2302, 1);
    const struct {
        int var;
        const char* want;   // tracks 0..4
    } rows[] = {{85, "10000"}, {86, "11000"}, {96, "11100"}, {100, "11110"}};
    for (const auto& r : rows) {
        app_set_var(11, r.var);
        mode_music_enter();
        std::string got;
        for (int k = 0; k < 5; k++) got += (char)('0' + M().unlocked[k]);
        EXPECT_EQ(got, r.want) << r.var;
    }
    // The overall status from the list: 70 opens 17 and 18 together (here: no entry, status 0).
    app_set_flag(2314, 1);
    mode_music_enter();
    EXPECT_EQ(M().unlocked[17], 0);
    EXPECT_EQ(M().unlocked[18], 0);
}

TEST_F(p0_screens_music, ItOpensPlaysPausesResumesAndLeavesThroughTheQuestion) {
    app_set_flag(2311, 1);
    app_set_flag(2302, 1);
    app_set_var(11, 96);   // tracks 0, 1, 2
    mode_music_set_return_mode(100);
    mode_word = 1250;
    frame();
    EXPECT_EQ(mode_word, 1251);
    EXPECT_EQ(run([] { return M().phase == 1; }), 32) << "the slot, then 31 counted frames";
    // Track 0: start, then the list's drawing: three unlocked rows, four locked bars.
    fresh_frame({5});
    EXPECT_EQ(g_sounds, (std::vector<std::string>{"bgm_prepare 0 1 0", "bgm_play 0 1 128"}));
    EXPECT_EQ(M().player, 1);
    EXPECT_EQ(M().current, 0);
    int bars = 0;
    // The cursor's bar spans its row as wide, on the cursor's row.
    for (const Drawn& d : sprites_of(texture_of(D().music_atlas)))
        bars += d.h == 20 && d.w == 299 && d.y != 63 + 22 * M().cursor_row;
    EXPECT_EQ(bars, 4);
    frames(59);
    EXPECT_EQ(M().play_time, 983) << "59 frames";
    // Pause and resume at the recorded time.
    fresh_frame({5});
    EXPECT_EQ(M().play_time, 1000);
    EXPECT_EQ(M().player, 2);
    EXPECT_EQ(g_sounds, (std::vector<std::string>{"bgm_stop 0 0 0"}));
    fresh_frame({5});
    EXPECT_EQ(g_sounds, (std::vector<std::string>{"bgm_prepare 0 1 1000", "bgm_play 0 1 128"}));
    EXPECT_EQ(M().player, 1);
    // The track ends: Play once moves on to track 1.
    g_track_playing = false;
    fresh_frame();
    g_track_playing = true;
    EXPECT_EQ(M().current, 1);
    EXPECT_EQ(g_sounds, (std::vector<std::string>{"bgm_play 0 2 128"}));
    // Button 6 stops; a second 6 asks the question, answered no: back in the player.
    tap({6});
    EXPECT_EQ(M().player, 0);
    tap({6});
    EXPECT_EQ(M().phase, 2);
    ASSERT_GE(run([] { return mode_popup_slot != nullptr && M().step == 2; }), 0);
    ASSERT_GE(run([] { return M().phase != 2; }, {6}), 0);
    EXPECT_EQ(M().phase, 1);
    // Yes: the screen closes over 61 frames and goes back to the title.
    tap({6});
    ASSERT_GE(run([] { return mode_popup_slot != nullptr && M().step == 2; }), 0);
    ASSERT_GE(run([] { return M().phase != 2; }, {15, 5}), 0);
    EXPECT_EQ(M().phase, 3);
    EXPECT_EQ(run([] { return mode_word != 1251; }), 62);
    EXPECT_EQ(mode_word, 100);
}

// Up, Down, Right and Left from every page's first and last rows, fresh and held: a fresh press
// wraps from one end of the list to the other, a held one stops there, and the cursor never
// rests on the last page's three empty rows (that page holds tunes 22-25 only).
TEST_F(p0_screens_music, TheCursorWrapsOnFreshPressesAndStopsOnRepeats) {
    open();
    const int up = 12, right = 13, down = 14, left = 15;
    const struct {
        int row, page, button;
        bool repeat;
        int want_row, want_page;
    } moves[] = {
        {0, 0, up, false, 3, 21},   {6, 0, up, false, 5, 0},     {0, 7, up, false, 6, 0},     {6, 7, up, false, 5, 7},
        {0, 14, up, false, 6, 7},   {6, 14, up, false, 5, 14},   {0, 21, up, false, 6, 14},   {3, 21, up, false, 2, 21},
        {0, 0, up, true, 0, 0},     {0, 7, up, true, 6, 0},      {0, 0, down, false, 1, 0},   {6, 0, down, false, 0, 7},
        {6, 7, down, false, 0, 14}, {6, 14, down, false, 0, 21}, {0, 21, down, false, 1, 21}, {3, 21, down, false, 0, 0},
        {3, 21, down, true, 3, 21}, {6, 14, down, true, 0, 21},  {3, 0, right, false, 3, 7},  {6, 14, right, false, 3, 21},
        {3, 21, right, false, 3, 0}, {0, 21, right, false, 0, 0}, {3, 21, right, true, 3, 21}, {5, 14, right, true, 3, 21},
        {3, 0, left, false, 3, 21}, {5, 0, left, false, 3, 21},  {3, 7, left, false, 3, 0},   {3, 0, left, true, 0, 0},
    };
    for (const auto& m : moves) {
        M().cursor_row = (int8_t)m.row;
        M().page_start = (int8_t)m.page;
        step(m.button, m.repeat);
        const std::string at = "from tune " + std::to_string(m.page + m.row + 1) + " key " + std::to_string(m.button) +
                               (m.repeat ? " held" : "");
        EXPECT_EQ(M().cursor_row, m.want_row) << at;
        EXPECT_EQ(M().page_start, m.want_page) << at;
        EXPECT_LT(M().page_start + M().cursor_row, kMusicTracks) << at << ": the cursor on an empty row";
    }
    // An empty position after track 24: start and playlist do nothing.
    M().cursor_row = 5;
    M().page_start = 21;
    step(5);
    step(4);
    EXPECT_EQ(M().player, 0);
}

TEST_F(p0_screens_music, PlayModesLoopRepeatAndShuffle) {
    for (int id = 2311; id <= 2313; id++) app_set_flag(id, 1);
    for (int id = 2302; id <= 2304; id++) app_set_flag(id, 1);
    app_set_var(11, 96);   // tracks 0, 1, 2 and 5, 6
    app_set_var(12, 96);
    open();
    // Loop all: the skip forward on the last playable track wraps to the first.
    M().play_mode = 1;
    M().cursor_row = 6;
    step(5);
    EXPECT_EQ(M().current, 6);
    step(3);
    EXPECT_EQ(M().current, 0);
    // Play once: the skip forward on the last keeps it playing.
    M().play_mode = 0;
    M().cursor_row = 6;
    step(5);
    step(3);
    EXPECT_EQ(M().current, 6);
    EXPECT_EQ(M().player, 1);
    // Repeat one: a track taken out of the playlist plays to its end, then the player stops.
    M().play_mode = 2;
    step(4);
    EXPECT_EQ(M().playlist[6], 0);
    g_track_playing = false;
    frame();
    EXPECT_EQ(M().player, 0);
    g_track_playing = true;
    // Shuffle plays each playable track once before a new pass.
    M().play_mode = 3;
    M().cursor_row = 0;
    step(5);
    std::string order = std::to_string(M().current);
    for (int k = 0; k < 3; k++) {
        g_track_playing = false;
        frame();
        g_track_playing = true;
        order += std::to_string(M().current);
    }
    std::string sorted = order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, "0125") << order;
    // Button 7 cycles the play mode, 11 toggles the whole playlist.
    step(7);
    EXPECT_EQ(M().play_mode, 0);
    step(11);
    EXPECT_EQ(M().playlist[6], 1);
    EXPECT_EQ(M().select_all, 0);
    step(11);
    for (int k = 0; k < kMusicTracks; k++) EXPECT_EQ(M().playlist[k], 0) << k;
}

// The foot's two marks: "unmarked" (51, 251) lights when the tune under the cursor is out of the
// playlist, "all marked" (132, 251) when every found tune is in it, whatever X and - did to get there.
TEST_F(p0_screens_music, TheFootMarksTellThePlaylistAsItStands) {
    app_set_flag(2311, 1);
    app_set_flag(2302, 1);
    app_set_var(11, 96);   // tracks 0, 1, 2 found
    open();
    const auto lit = [](int x) {
        for (const Drawn& d : sprites_of(texture_of(D().music_atlas)))
            if ((int)d.x == x && (int)d.y == 251) return true;
        return false;
    };
    const struct {
        const char* what;
        int row, button;
        bool unmarked, all;   // worked out from the playlist the presses leave
    } steps[] = {
        {"as the room opens", 0, 0, false, true},
        {"X unticks tune 1", 0, 4, true, false},
        {"X ticks it again", 0, 4, false, true},
        {"- (fills: no change)", 0, 11, false, true},
        {"- clears", 0, 11, true, false},
        {"X on tune 2", 1, 4, false, false},
        {"X on tune 1", 0, 4, false, false},
        {"X on tune 3: all three", 2, 4, false, true},
        {"- fills (nothing new)", 2, 11, false, true},
        {"X unticks tune 3", 2, 4, true, false},
        {"a locked row under the cursor", 3, 0, false, false},
        {"- clears", 3, 11, false, false},
        {"- fills", 3, 11, false, true},
    };
    for (const auto& s : steps) {
        M().cursor_row = (int8_t)s.row;
        if (s.button != 0) step(s.button);
        fresh_frame();
        EXPECT_EQ(lit(51), s.unmarked) << s.what;
        EXPECT_EQ(lit(132), s.all) << s.what;
    }
}

// The foot's two marks on every row of every page, the playlist full, cleared and with one found
// tune out: "unmarked" lights on a found tune out of the playlist alone (a locked tune can be in
// none), "all marked" when every found tune is in it; the two never light together.
TEST_F(p0_screens_music, TheFootMarksSayOneThingOnEveryRow) {
    app_set_flag(2311, 1);
    app_set_flag(2302, 1);
    app_set_var(11, 96);   // tracks 0, 1, 2 found
    open();
    const auto lit = [](int x) {
        for (const Drawn& d : sprites_of(texture_of(D().music_atlas)))
            if ((int)d.x == x && (int)d.y == 251) return true;
        return false;
    };
    const struct {
        const char* what;
        uint8_t marked[3];   // the playlist bits of tunes 1..3
    } lists[] = {{"all found marked", {1, 1, 1}}, {"none marked", {0, 0, 0}}, {"tune 2 out", {1, 0, 1}}};
    int judged = 0;
    for (const auto& l : lists)
        for (int page = 0; page < 22; page += 7)
            for (int row = 0; row < (page == 21 ? 4 : 7); row++) {
                memset(M().playlist, 0, sizeof M().playlist);
                memcpy(M().playlist, l.marked, 3);
                M().page_start = (int8_t)page;
                M().cursor_row = (int8_t)row;
                fresh_frame();
                const int t = page + row;
                const bool found = t < 3, all = l.marked[0] && l.marked[1] && l.marked[2];
                const std::string at = std::string(l.what) + ", tune " + std::to_string(t + 1);
                EXPECT_EQ(lit(51), found && !l.marked[t < 3 ? t : 0]) << at << ": \"unmarked\"";
                EXPECT_EQ(lit(132), all) << at << ": \"all marked\"";
                EXPECT_FALSE(lit(51) && lit(132)) << at << ": both boxes ticked";
                judged++;
            }
    EXPECT_EQ(judged, 75);
}

// ---------------------------------------------------------------------------------------------
// The music selection screen

class p0_screens_tunes : public ScreensTest {
  protected:
    void SetUp() override {
        ScreensTest::SetUp();
        picture_file(D().music_select_pictures_a[0], 160, 120);
        picture_file(D().music_select_picture_b, 272, 384);   // six rows of 64
        mode_music_steps = {};
        g_track_playing = true;
        gutil_snd_group_activate(0);
    }
    static MusicSelectSteps& M() { return mode_music_steps; }
    void open() {
        mode_word = 300;
        ASSERT_GE(run([] { return M().step == 2; }), 0);
    }
};

TEST_F(p0_screens_tunes, ItLoadsBothPicturesFadesInAndDrawsTheSelectedEntry) {
    mode_word = 300;
    frame();
    EXPECT_EQ(mode_word, 301);
    for (int f = 0; f < 3; f++) frame();
    EXPECT_EQ(M().step, 1) << "one frame each: load A, make A, load B, make B";
    EXPECT_EQ(mode_music_picture_a.obj, texture_of(D().music_select_pictures_a[0]));
    EXPECT_EQ(mode_music_picture_b.obj, texture_of(D().music_select_picture_b));
    EXPECT_EQ(mode_music_file, nullptr) << "the blocks went back";
    // Picture 5564 asked for in slot 5, the fade started a frame later, 30 frames counted.
    EXPECT_EQ(run([] { return M().step == 2; }), 33);
    mode_music_selection = 2;
    fresh_frame();
    const auto rows = sprites_of(texture_of(D().music_select_picture_b));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].x, 208);
    EXPECT_EQ(rows[0].h, 64);
    EXPECT_EQ(rows[0].sy, 128) << "row 2 of the six";
    EXPECT_EQ(rows[0].sh, 64);
    const auto t = texts();
    ASSERT_GE(t.size(), 6u);
    EXPECT_TRUE(g_sounds.empty());
}

TEST_F(p0_screens_tunes, TheListWrapsAndTheChosenTunePlaysUntilBackOrItsEnd) {
    open();
    const struct {
        int from;
        std::initializer_list<int> buttons;
        int to;
        std::vector<std::string> sounds;
    } moves[] = {{0, {12}, 5, {"se10 0"}}, {5, {14}, 0, {"se10 0"}}, {3, {12, 14}, 3, {"se10 0"}}, {1, {}, 1, {}}};
    for (const auto& m : moves) {
        mode_music_selection = m.from;
        fresh_frame(m.buttons);
        EXPECT_EQ(mode_music_selection, m.to) << m.from;
        EXPECT_EQ(g_sounds, m.sounds) << m.from;
    }
    // Confirm and back together: the tune is chosen; it plays once the stream is ready.
    mode_music_selection = 4;
    fresh_frame({5, 6});
    EXPECT_EQ(g_sounds, (std::vector<std::string>{"se01 0", "bgm_prepare 0 36 0"}));
    EXPECT_EQ(M().substep, 1);
    EXPECT_EQ(M().step, 2);
    fresh_frame();
    EXPECT_EQ(g_sounds, (std::vector<std::string>{"bgm_play 0 36 128"}));
    EXPECT_EQ(M().substep, 2);
    // The chosen tune's lines go over the panel's first 4 frames, then the panel comes: it covers
    // the list, which is still drawn; back stops the tune.
    for (int f = 0; f < 3; f++) frame();
    g_drawn.clear();
    frame();
    bool panel_picture = false, list = false;
    for (const Drawn& d : g_drawn) {
        panel_picture |= d.texture == texture_of(D().music_select_pictures_a[0]) && d.y == (272 - 120) / 2;
        list |= d.texture == texture_of(D().music_select_picture_b);
    }
    EXPECT_TRUE(panel_picture);
    EXPECT_TRUE(list);
    fresh_frame({6});
    EXPECT_EQ(g_sounds, (std::vector<std::string>{"se04 0", "bgm_stop 0 0 0"}));
    // The panel fades out over 12 frames, then the list stands again.
    EXPECT_EQ(M().substep, 3);
    for (int f = 0; f < 12; f++) frame();
    EXPECT_EQ(M().substep, 0);
    // A tune that ends by itself gives the list back too.
    tap({5});
    frame();
    EXPECT_EQ(M().substep, 2);
    g_track_playing = false;
    frame();
    g_track_playing = true;
    EXPECT_EQ(M().substep, 3);
    for (int f = 0; f < 12; f++) frame();
    EXPECT_EQ(M().substep, 0);
}

// The panel over the list stands for the tune's length counted in the game's frames: a renderer
// whose clock runs ahead of a slow or loaded game's frames (the tune's sound over early) does
// not cut it, nor does one behind them keep it; a tune of no known length stands until its sound
// ends.
TEST_F(p0_screens_tunes, TheTunePanelStandsForTheTunesLengthInFrames) {
    const struct {
        const char* what;
        int64_t length;   // the tune's frames, 0 for none known
        int ends;         // the frame its sound ends on (from the first it plays), -1 for none
        int closes;       // the frame the panel starts to go on (it fades out over 12 more)
    } cases[] = {
        {"a 120-frame tune whose sound ends on frame 10", 120, 10, 120},
        {"a 40-frame tune whose sound plays on", 40, -1, 40},
        {"a tune of no known length whose sound ends on frame 10", 0, 10, 10},
    };
    for (const auto& k : cases) {
        open();
        g_track_frames = k.length;
        mode_music_selection = 2;
        fresh_frame({5});
        fresh_frame();
        ASSERT_EQ(M().substep, 2) << k.what << ": it plays";
        int closed = -1;
        for (int f = 1; f <= 200 && closed < 0; f++) {
            g_track_playing = k.ends < 0 || f < k.ends;
            frame();
            if (M().substep != 2) closed = f;
        }
        for (int f = 0; f < 12; f++) frame();
        EXPECT_EQ(M().substep, 0) << k.what << ": gone 12 frames after";
        g_track_playing = true;
        g_track_frames = 0;
        EXPECT_EQ(closed, k.closes) << k.what;
    }
}

// Leaving, the list fades out with the screen: each frame of the fade draws the chosen tune's
// picture row and the six names, its pictures held; they go back on the frame the fade ends, as
// the screen leaves.
TEST_F(p0_screens_tunes, BackOnTheListFadesTheListOutThenGivesThePicturesUpAndGoesToTheTitle) {
    open();
    mode_music_selection = 3;
    fresh_frame({6});
    EXPECT_EQ(g_sounds, (std::vector<std::string>{"se04 0"}));
    EXPECT_EQ(M().step, 3);
    const void* rows = texture_of(D().music_select_picture_b);
    // The frame that starts the leave, then 30 frames of fade counted after the frame that starts
    // it: 32 frames, the last of which leaves.
    int frames = 0;
    for (; mode_word == 301 && frames < 100; frames++) {
        fresh_frame();
        const auto row = sprites_of(rows);
        EXPECT_EQ(row.size(), 1u) << "frame " << frames << " of the leave: the tune's picture row";
        if (!row.empty()) {
            EXPECT_EQ(row[0].sy, 3 * 64) << "frame " << frames;
        }
        EXPECT_GE(texts().size(), 6u) << "frame " << frames << ": the six names";
        if (mode_word == 301) {
            EXPECT_EQ(mode_music_picture_b.obj, rows) << "frame " << frames << ": held while it fades";
        }
    }
    EXPECT_EQ(frames, 33);
    EXPECT_EQ(mode_music_picture_a.obj, nullptr);
    EXPECT_EQ(mode_music_picture_b.obj, nullptr);
    EXPECT_EQ(mode_word, 100);
    EXPECT_EQ(M().step, 0);
    EXPECT_EQ(mode_title_state.restart, 1);
    EXPECT_EQ(gutil_picture_layer.slots[5].colour[0][3], 0) << "slot 5 hidden";
}

// ---------------------------------------------------------------------------------------------
// The scene chart

class p0_screens_chart : public ScreensTest {
  protected:
    void SetUp() override {
        ScreensTest::SetUp();
        picture_file(D().chart_texture, 512, 512);
        uint32_t size = 0;
        void* data = read_file(D().chart_texture, &size);
        mode_chart_load_texture(D().chart_texture, data, size);
        mode_chart_reset();
        scr_virtual_screen_set(1);
    }
    void TearDown() override {
        mode_chart_release();
        mode_chart_reset();
        ScreensTest::TearDown();
    }
    static SceneChart& K() { return mode_chart; }
    void load(int chapter, const std::string& file) {
        g_files[D().chart_files[chapter - 1]] = file;
        mode_chart_request(chapter);
        for (int k = 0; k < 2; k++) {
            mode_chart_load_step();
            EXPECT_FALSE(mode_chart_ready());
        }
        mode_chart_load_step();
        EXPECT_TRUE(mode_chart_ready());
    }
};

TEST_F(p0_screens_chart, TheLoadScalesItsNodesAndReplacesFlagsByTheirIds) {
    load(8, lb::chart("CHRT", 300,
                      {{338, -8, 10, 3, 0xFFFF, 12, {10, 20, 30, 40}, 7, 0, {}, {}},
                       {344, 0, 0, 3, 16, 16, {0, 0, 0, 0}, 7, 0, {51000, 51703}, {53203}},
                       {5, 10, 10, 3, 16, 16, {0, 0, 0, 0}, 7, 1, {}, {53302, 70146}}}));
    ASSERT_EQ(K().node_count, 3);
    EXPECT_EQ(K().nodes[0].x, -15 + 1) << "trunc(-8 x 1.875) = -15, and node 338 of chapter 8 moves 1";
    EXPECT_EQ(K().nodes[0].y, 14) << "trunc(10 x 17/12)";
    EXPECT_EQ(K().nodes[0].width, 122878);
    EXPECT_EQ(K().nodes[0].src[2], 60);
    EXPECT_EQ(K().nodes[0].src[3], 80);
    EXPECT_EQ(K().nodes[1].x, 3);
    EXPECT_EQ(K().nodes[1].flag, 2260);
    EXPECT_EQ(K().nodes[2].flag, 2265) << "the last matching id wins";
    EXPECT_EQ(K().extent_x, -15 + 122878);
    EXPECT_EQ(K().extent_y, 272);
    EXPECT_EQ(K().scroll_x, 0) << "the node tag does not start the view at the focus";
    // The second tag: no nodes, the view at the focus.
    load(3, lb::chart("CHRF", 300, {}));
    EXPECT_EQ(K().scroll_x, 60);
    EXPECT_EQ(K().extent_x, 122863);
}

TEST_F(p0_screens_chart, NodesShowByFlagAndListsAndTheCurrentScenePulses) {
    // Running id 900 satisfies; pair flags are off.
    mode_windows_reset_open(900);
    load(2, lb::chart("CHRT", 0,
                      {{1, 0, 0, 3, 16, 16, {0, 0, 8, 8}, 2500, 0, {}, {}},        // flag
                       {2, 0, 0, 3, 16, 16, {0, 0, 8, 8}, 0, 0, {900}, {}},       // list A, running id
                       {3, 0, 0, 3, 16, 16, {0, 0, 8, 8}, 0, 1, {}, {0, 900}},   // all: zeros skipped
                       {4, 0, 0, 3, 16, 16, {0, 0, 8, 8}, 0, 1, {}, {900, 77}}, // all: 77 fails
                       {5, 0, 0, 3, 16, 16, {0, 0, 8, 8}, 0, 0, {}, {}},        // empty list B
                       {6, 0, 600, 3, 16, 16, {0, 0, 8, 8}, 2500, 0, {}, {}}}));
    app_set_flag(2500, 1);
    mode_chart_evaluate();
    std::string shown;
    for (int i = 0; i < 6; i++) shown += (char)('0' + K().nodes[i].shown);
    EXPECT_EQ(shown, "111001");
    // Drawn at zoom 75 from (0, 0): at (60, 60); node 6 at layout y 849 lands at 696, past 512.
    mode_chart_pulse_update();
    mode_chart_set_display(1);
    g_drawn.clear();
    frame();
    EXPECT_EQ(K().nodes[0].on_screen, 1);
    EXPECT_EQ(K().nodes[5].on_screen, 0);
    const auto drawn = sprites_of(texture_of(D().chart_texture));
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[0].x, 60);
    EXPECT_EQ(drawn[0].y, 60);
    EXPECT_EQ(drawn[0].w, 30 * 75 / 100 + 2);
    // Node 2 lists the running id: it pulses 128 -> 255 -> 128 in fades of 31 frames.
    std::vector<int> pulse;
    for (int f = 0; f < 64; f++) {
        mode_chart_pulse_update();
        pulse.push_back(K().nodes[1].pulse);
    }
    EXPECT_EQ(pulse[0], 128);
    EXPECT_EQ(pulse[30], 255);
    EXPECT_EQ(pulse[31], 255);
    EXPECT_EQ(pulse[61], 128);
    EXPECT_EQ(K().nodes[0].pulse, 128) << "not current";
    mode_chart_set_display(0);
}

TEST_F(p0_screens_chart, ThePointerScrollsAtTheEdgesAndZoomTakes31Frames) {
    load(1, lb::chart("CHRT", 0, {{1, 0, 0, 3, 600, 16, {0, 0, 8, 8}, 0, 0, {}, {}}}));
    EXPECT_EQ(K().extent_x, 1125);
    // Holding left from x 18: the view scrolls until scroll x reaches 0 (it starts there).
    K().pointer_x = 18;
    press({15});
    mode_chart_pointer_step();
    EXPECT_EQ(K().pointer_x, 18);
    EXPECT_EQ(K().scroll_x, 0);
    // Right at 462 scrolls the other way, by the step, down to 480 - extent.
    K().pointer_x = 462;
    press({13});
    mode_chart_pointer_step();
    EXPECT_EQ(K().scroll_x, -4);
    for (int f = 0; f < 400; f++) mode_chart_pointer_step();
    EXPECT_EQ(K().scroll_x, 480 - 1125);
    press({15, 13});
    const int16_t x = K().pointer_x;
    mode_chart_pointer_step();
    EXPECT_EQ(K().pointer_x, x) << "left and right together";
    // Zoom: 75 -> 25 over 31 draws; a press during the tween does nothing.
    press({11});
    mode_chart_pointer_step();
    mode_chart_set_display(1);
    int draws = 0;
    while (K().zoom_frames && draws < 50) {
        if (draws == 5) {
            mode_chart_pointer_step();
            EXPECT_EQ(K().zoom_to, 25);
        }
        mode_chart_draw();
        draws++;
    }
    EXPECT_EQ(draws, 31);
    EXPECT_EQ(K().zoom, 25);
    press({});
    mode_chart_set_display(0);
}

}  // namespace
