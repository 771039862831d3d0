// The music room: its track file checked before it replaces the table, the unlock rules, the
// full-width numbers and the alpha pulse, the choice of the next, previous and a random track, and
// the scene: its fades, cursor over the pages, play, pause, resume, skip and stop, the end of a
// track in each play mode, and what it draws.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "game/engine_c/p2_data.h"
#include "game/engine_c/scenes/music_room.h"
#include "game/engine_c/scenes/scenario.h"
#include "game/util/sound_table.h"
#include "tests/game/engine_c/scene_ops_env.h"
#include "tools/fixture_data/engc_content.h"

namespace {

using namespace scene_test;

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

std::vector<std::string> g_music;

// Full-width digits: 0x82, 0x4F + d.
std::string fw(const std::string& digits) {
    std::string s;
    for (char c : digits) s += std::string{'\x82', (char)(0x4F + (c - '0'))};
    return s;
}

const MusicRoomData kData = {{255, 255, 255, 255}, {255, 0, 0, 255}, {0, 0, 255, 255}, "??", "--", "%s:%s", {}};

class engc_scenes_music : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        g_music.clear();
        gutil_snd_watch = [](const char* call, int32_t g, int32_t a, int32_t b) {
            g_music.push_back(std::string(call) + " " + n(g) + " " + n(a) + " " + n(b));
        };
        memset(&gutil_snd_state, 0, sizeof gutil_snd_state);
        cscene_music_reset_table();
        cscene_music_data_set(&kData);
        for (CScenarioEntry& e : cscene_scenario_select.entries) e.progress_var = 31;
        M.row = M.page = 0;
        M.all_cleared = 0;
        M.play_mode = 0;
        M.playing = -1;
        cscr_random_index = 0;
        engc_register_handler(8, cscene_music_step);   // beside the noted scenes 1..12
    }
    void TearDown() override {
        cscene_music_data_set(nullptr);
        cscene_music_reset_table();
        gutil_snd_watch = nullptr;
        SceneTest::TearDown();
    }
    // Every rule met: all twenty tracks unlocked.
    void unlock_all() {
        for (int id = 6440; id <= 6449; id++) engc_raise_flag(id);
        for (int i = 0; i < 160; i++) engc_raise_flag(6000 + i);
        for (int k = 2; k <= 5; k++) cscene_scenario_select.entries[k].progress_var = (uint8_t)(20 + k);
        for (int k = 2; k <= 5; k++) engc_set_var(20 + k, 100);
    }
    // Only these tracks in the rotation.
    void rotation(const std::vector<int>& tracks) {
        for (MusicTrackEntry& e : cscene_music_tracks) e.in_rotation = 0;
        for (int t : tracks) cscene_music_tracks[t].in_rotation = 1;
    }
    std::vector<int> unlocked() {
        std::vector<int> v;
        for (int t = 0; t < kMusicTracks; t++)
            if (cscene_music_tracks[t].unlocked & 1) v.push_back(t);
        return v;
    }
    // Opened from scene 1 and faded in: stopped.
    void enter() {
        cscene_music_set_return_scene(1);
        engc_handlers.current = nullptr;
        engc_handlers.started = 0;
        ASSERT_EQ(engc_set_initial_handler(8), 0);
        frames(31);
        ASSERT_EQ(M.mode, 1);
        g_sounds.clear();
        g_music.clear();
    }
    MusicRoomState& M = cscene_music;
};

// ---------------------------------------------------------------------------------------------
// The track file

TEST_F(engc_scenes_music, TheFixtureTableIsInstalled) {
    const std::string file = fixture_content::engc::music_table();
    ASSERT_TRUE(cscene_music_install_table(file.data(), file.size()));
    EXPECT_EQ(std::string(cscene_music_tracks[0].name), fixture_content::p0_text("Song 1"));
    EXPECT_EQ(std::string(cscene_music_tracks[19].name), fixture_content::p0_text("Song 20"));
    EXPECT_EQ(std::string(cscene_music_tracks[0].note), fixture_content::p0_text("Piano and bells"));
    EXPECT_EQ(cscene_music_tracks[2].length, 2400);
    EXPECT_EQ(cscene_music_tracks[3].in_rotation, 0);
    EXPECT_EQ(cscene_music_tracks[5].in_rotation, 1);
}

TEST_F(engc_scenes_music, BrokenTablesAreRefusedAndTheOldOneStays) {
    const std::string good = fixture_content::engc::music_table();
    struct Case {
        const char* what;
        size_t at;        // byte changed, or the size cut to when cut is set
        uint8_t value;
        bool cut;
    };
    const size_t e5 = 16 + 5 * 56;   // entry 5
    const Case cases[] = {
        {"magic", 0, 'X', false},
        {"count", 4, 19, false},
        {"entry size", 8, 57, false},
        {"offset past the file", 13, 0x10, false},
        {"offset inside the head", 12, 8, false},
        {"name without its end", 0, 0, false},   // filled below
        {"note without its end", 0, 0, false},
        {"length 0", e5 + 48, 0, false},
        {"negative length", e5 + 51, 0x80, false},
        {"number out of order", e5 + 54, 9, false},
        {"one byte short", good.size() - 1, 0, true},
        {"head only", 16, 0, true},
        {"empty", 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string f = good;
        const std::string what = c.what;
        if (what == "name without its end") memset(&f[e5], 0x41, 16);
        else if (what == "note without its end") memset(&f[e5 + 16], 0x41, 32);
        else if (what == "length 0") memset(&f[e5 + 48], 0, 4);
        else if (c.cut) f.resize(c.at);
        else f[c.at] = (char)c.value;
        EXPECT_NE(cscene_music_check_table(f.data(), f.size()), nullptr);
        EXPECT_FALSE(cscene_music_install_table(f.data(), f.size()));
        EXPECT_STREQ(cscene_music_tracks[5].name, "Track 6") << "the built-in table stays";
    }
    EXPECT_EQ(cscene_music_check_table(nullptr, 100), std::string("too short for its head"));
    // Trailing bytes and entries further on are fine.
    std::string later = good.substr(0, 12) + std::string("\x20\0\0\0", 4) + std::string(16, '\0') + good.substr(16);
    EXPECT_TRUE(cscene_music_install_table(later.data(), later.size()));
    EXPECT_EQ(std::string(cscene_music_tracks[5].name), fixture_content::p0_text("Song 6"));
}

// ---------------------------------------------------------------------------------------------
// Unlocks, numbers, pulse

TEST_F(engc_scenes_music, UnlockRules) {
    struct Case {
        const char* what;
        std::vector<int> flags;
        int obtained;            // collection entries obtained, of 200
        int progressed;          // scenario index whose progress is 100, or 0
        std::vector<int> want;
    };
    const Case cases[] = {
        {"nothing", {}, 0, 0, {0}},
        {"6440", {6440}, 0, 0, {0, 1}},
        {"6441", {6441}, 0, 0, {0, 5}},
        {"6442", {6442}, 0, 0, {0, 17}},
        {"6443", {6443}, 0, 0, {0, 10}},
        {"6444", {6444}, 0, 0, {0, 6}},
        {"6445", {6445}, 0, 0, {0, 13}},
        {"6446", {6446}, 0, 0, {0, 16}},
        {"6447", {6447}, 0, 0, {0, 7}},
        {"6448 alone", {6448}, 0, 0, {0, 2}},
        {"6449 alone", {6449}, 0, 0, {0, 12}},
        {"6448 and 6449", {6448, 6449}, 0, 0, {0, 2, 12, 19}},
        {"19 percent", {}, 39, 0, {0}},
        {"20 percent", {}, 40, 0, {0, 14}},
        {"40 percent", {}, 80, 0, {0, 14, 18}},
        {"60 percent", {}, 120, 0, {0, 3, 14, 18}},
        {"80 percent", {}, 160, 0, {0, 3, 11, 14, 18}},
        {"scenario 2 done", {}, 0, 2, {0, 4}},
        {"scenario 3 done", {}, 0, 3, {0, 8}},
        {"scenario 4 done", {}, 0, 4, {0, 15}},
        {"scenario 5 done", {}, 0, 5, {0, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        memset(engc_state_bank, 0, sizeof *engc_state_bank);
        memset(engc_system_record, 0, sizeof *engc_system_record);
        for (int id : c.flags) engc_raise_flag(id);
        for (int i = 0; i < c.obtained; i++) engc_raise_flag(6000 + i);
        for (CScenarioEntry& e : cscene_scenario_select.entries) e.progress_var = 31;
        if (c.progressed) {
            cscene_scenario_select.entries[c.progressed].progress_var = 20;
            engc_set_var(20, 100);
        }
        EXPECT_EQ(cscene_music_refresh_unlocks(), (int32_t)c.want.size());
        EXPECT_EQ(unlocked(), c.want);
        EXPECT_EQ(M.unlocked_count, (int32_t)c.want.size());
    }
    engc_set_var(20, 99);
    cscene_music_refresh_unlocks();
    EXPECT_EQ(unlocked(), (std::vector<int>{0})) << "progress 99 is not done";
}

TEST_F(engc_scenes_music, FullWidthNumbers) {
    const std::pair<int, std::string> numbers[] = {{7, "7"}, {20, "20"}, {105, "105"}, {0, "0"}, {999, "999"}};
    for (const auto& [v, digits] : numbers) {
        char b[8];
        cscene_music_format_number(b, v);
        EXPECT_EQ(std::string(b), fw(digits)) << v;
    }
    const std::pair<int, std::string> two[] = {{5, "05"}, {0, "00"}, {59, "59"}, {105, "105"}};
    for (const auto& [v, digits] : two) {
        char b[8];
        cscene_music_format_two_digits(b, v);
        EXPECT_EQ(std::string(b), fw(digits)) << v;
    }
}

TEST_F(engc_scenes_music, AlphaPulseTurnsAtItsEnds) {
    cscene_music_pulse_step = 2;
    M.pulse_colour[3] = 100;
    cscene_music_pulse_alpha(&M);
    EXPECT_EQ(M.pulse_colour[3], 102);
    M.pulse_colour[3] = 253;
    cscene_music_pulse_alpha(&M);
    EXPECT_EQ(M.pulse_colour[3], 255);
    EXPECT_EQ(cscene_music_pulse_step, -2);
    cscene_music_pulse_alpha(&M);
    EXPECT_EQ(M.pulse_colour[3], 253);
    M.pulse_colour[3] = 1;
    cscene_music_pulse_alpha(&M);
    EXPECT_EQ(M.pulse_colour[3], 0);
    EXPECT_EQ(cscene_music_pulse_step, 2);
}

// ---------------------------------------------------------------------------------------------
// Track choice

TEST_F(engc_scenes_music, NextAndPreviousTrack) {
    unlock_all();
    struct Case {
        std::vector<int> playable;
        int16_t playing;
        bool next, wrap;
        int32_t want;
    };
    const Case cases[] = {
        {{3, 7, 12}, 7, true, false, 12},
        {{3, 7, 12}, 7, false, false, 3},
        {{3, 7, 12}, 12, true, false, -1},   // nothing above 12
        {{3, 7, 12}, 12, true, true, 3},
        {{3, 7, 12}, 19, true, false, -1},
        {{3, 7, 12}, 19, true, true, 3},     // the lowest playable track
        {{3, 7, 12}, -1, true, false, 3},    // from track 0
        {{3, 7, 12}, 3, false, false, -1},
        {{3, 7, 12}, 3, false, true, 12},
        {{3, 7, 12}, -1, false, true, 12},   // down from 19
        {{3, 7, 12}, -1, false, false, -1},
        {{7}, 7, true, true, 7},             // alone: itself again
        {{7}, 7, false, true, 7},
        {{7}, 9, true, true, 7},             // the playing track out of the rotation
        {{}, 7, true, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("playing " + n(c.playing) + (c.next ? " next" : " previous") + (c.wrap ? " wrap" : ""));
        rotation(c.playable);
        M.playing = c.playing;
        EXPECT_EQ(c.next ? cscene_music_next_track(c.wrap) : cscene_music_prev_track(c.wrap), c.want);
    }
    // A locked track in the rotation does not play.
    memset(engc_system_record, 0, sizeof *engc_system_record);
    memset(engc_state_bank, 0, sizeof *engc_state_bank);
    rotation({0, 5});
    M.playing = 0;
    EXPECT_EQ(cscene_music_next_track(true), 0) << "track 5 is locked";
    EXPECT_EQ(cscene_music_count_playable(), 1);
}

TEST_F(engc_scenes_music, RandomTrackAmongTheOthers) {
    unlock_all();
    const int32_t* table = p2_data().random_table;
    ASSERT_NE(table, nullptr);
    // Three playable tracks with one playing: engc_random(1) picks one of the other two.
    rotation({2, 9, 15});
    M.playing = 9;
    int even = -1, odd = -1;
    for (int i = 0; i < 1000; i++) {
        if (table[i] % 2 == 0 && even < 0) even = i;
        if (table[i] % 2 == 1 && odd < 0) odd = i;
    }
    ASSERT_GE(even, 0);
    ASSERT_GE(odd, 0);
    cscr_random_index = even;
    EXPECT_EQ(cscene_music_random_track(), 2);
    EXPECT_EQ(cscr_random_index, even + 1) << "the table moves by n";
    cscr_random_index = odd;
    EXPECT_EQ(cscene_music_random_track(), 15);
    // Nothing playing: engc_random(2) over all three.
    M.playing = -1;
    for (int i = 0; i < 1000; i++) {
        if (table[i] % 3 != 1) continue;
        cscr_random_index = i;
        EXPECT_EQ(cscene_music_random_track(), 9);
        break;
    }
    // Two playable with one playing: the other, without a draw.
    rotation({4, 11});
    M.playing = 11;
    cscr_random_index = 17;
    EXPECT_EQ(cscene_music_random_track(), 4);
    EXPECT_EQ(cscr_random_index, 17);
    rotation({11});
    EXPECT_EQ(cscene_music_random_track(), 11) << "alone it plays again";
    rotation({});
    EXPECT_EQ(cscene_music_random_track(), -1);
}

// ---------------------------------------------------------------------------------------------
// The scene

TEST_F(engc_scenes_music, FadesInAndLeavesToTheReturnScene) {
    cscene_music_set_return_scene(1);
    engc_handlers.current = nullptr;
    engc_handlers.started = 0;
    ASSERT_EQ(engc_set_initial_handler(8), 0);
    frames(1);
    EXPECT_EQ(M.mode, 0);
    EXPECT_EQ(M.playing, -1);
    EXPECT_EQ(cscene_music_tracks[0].unlocked, 1);
    EXPECT_EQ(M.unlocked_count, 1);
    frames(29);
    EXPECT_EQ(M.mode, 0);
    frames(1);
    EXPECT_EQ(M.mode, 1);
    frames(1, Pad{{6}});
    EXPECT_EQ(M.mode, 4);
    EXPECT_EQ(g_sounds, (std::vector<int32_t>{4}));
    frames(31);
    EXPECT_TRUE(g_entered.empty());
    frames(1);
    EXPECT_EQ(g_entered, (std::vector<int32_t>{1}));
    EXPECT_FLOAT_EQ(engc_fade.target[3], 255.0f);
}

TEST_F(engc_scenes_music, CursorOverThePages) {
    enter();
    struct Case {
        int16_t row, page;
        int button;
        int16_t want_row, want_page;
    };
    // up 12, down 14, previous page 15, next page 13
    const Case cases[] = {
        {5, 2, 14, 0, 0},   // down from track 19 lands on track 0
        {0, 0, 12, 5, 2},   // up from track 0 lands on track 19
        {6, 1, 13, 5, 2},   // right from row 6 of page 1: track 20 is empty, so track 19
        {6, 0, 14, 0, 1},
        {3, 0, 15, 3, 2},
        {3, 2, 13, 3, 0},
        {4, 2, 14, 5, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("row " + n(c.row) + " page " + n(c.page) + " button " + n(c.button));
        M.row = c.row;
        M.page = c.page;
        g_sounds.clear();
        frames(1, Pad{{c.button}});
        EXPECT_EQ(M.row, c.want_row);
        EXPECT_EQ(M.page, c.want_page);
        EXPECT_EQ(g_sounds, (std::vector<int32_t>{10}));
    }
    M.row = M.page = 0;
    g_sounds.clear();
    frames(1, Pad{{12, 14}});
    EXPECT_TRUE(g_sounds.empty()) << "no move, no sound";
}

TEST_F(engc_scenes_music, PlayModeAndRotationButtons) {
    unlock_all();
    enter();
    for (int want : {1, 2, 3, 0}) {
        frames(1, Pad{{7}});
        EXPECT_EQ(M.play_mode, want);
    }
    frames(1, Pad{{11}});
    EXPECT_EQ(M.all_cleared, 1);
    for (const MusicTrackEntry& e : cscene_music_tracks) EXPECT_EQ(e.in_rotation & 1, 0);
    frames(1, Pad{{11}});
    EXPECT_EQ(M.all_cleared, 0);
    for (const MusicTrackEntry& e : cscene_music_tracks) EXPECT_EQ(e.in_rotation & 1, 1);
    M.row = 2;
    frames(1, Pad{{4}});
    EXPECT_EQ(cscene_music_tracks[2].in_rotation, 0);
    frames(1, Pad{{4}});
    EXPECT_EQ(cscene_music_tracks[2].in_rotation, 1);
    EXPECT_TRUE(g_sounds.empty()) << "none of them sounds";
    // Locked tracks are not touched.
    memset(engc_system_record, 0, sizeof *engc_system_record);
    memset(engc_state_bank, 0, sizeof *engc_state_bank);
    enter();
    M.row = 2;
    frames(1, Pad{{4}});
    frames(1, Pad{{11}});
    EXPECT_EQ(cscene_music_tracks[2].in_rotation, 1);
    EXPECT_EQ(cscene_music_tracks[0].in_rotation, 0);
}

TEST_F(engc_scenes_music, PlayPauseResumeSkipAndStop) {
    unlock_all();
    enter();
    M.row = 5;   // a locked track refuses
    memset(engc_system_record, 0, sizeof *engc_system_record);
    memset(engc_state_bank, 0, sizeof *engc_state_bank);
    cscene_music_refresh_unlocks();
    frames(1, Pad{{5}});
    EXPECT_EQ(M.mode, 1);
    EXPECT_EQ(g_sounds, (std::vector<int32_t>{5}));
    unlock_all();
    cscene_music_refresh_unlocks();
    g_music.clear();
    frames(1, Pad{{5}});
    EXPECT_EQ(M.mode, 3);
    EXPECT_EQ(M.playing, 5);
    EXPECT_EQ(g_music, (std::vector<std::string>{"bgm_stop 0 0 0", "bgm_play 0 6 255"}));
    EXPECT_EQ(M.remaining, cscene_music_tracks[5].length);
    frames(600);
    EXPECT_EQ(M.remaining, cscene_music_tracks[5].length - 600);
    g_music.clear();
    frames(1, Pad{{5}});
    EXPECT_EQ(M.mode, 2) << "paused";
    EXPECT_EQ(g_music, (std::vector<std::string>{"bgm_stop 0 0 0"}));
    frames(100);
    EXPECT_EQ(M.remaining, cscene_music_tracks[5].length - 601) << "no count down while paused";
    g_music.clear();
    frames(1, Pad{{5}});
    EXPECT_EQ(M.mode, 3);
    // 601 frames played: 10,016 ms.
    EXPECT_EQ(g_music, (std::vector<std::string>{"bgm_prepare 0 6 10016", "bgm_play 0 6 255"}));
    EXPECT_EQ(M.remaining, cscene_music_tracks[5].length) << "the count starts again with the track";
    // Paused, button 3 plays the next track and the mode stays 2.
    frames(1, Pad{{5}});
    ASSERT_EQ(M.mode, 2);
    g_music.clear();
    frame(Pad{{3}});
    EXPECT_EQ(M.playing, 6);
    EXPECT_EQ(M.mode, 2);
    EXPECT_EQ(g_music, (std::vector<std::string>{"bgm_stop 0 0 0", "bgm_play 0 7 255"}));
    const int32_t left = M.remaining;
    frame();
    EXPECT_EQ(M.remaining, left);
    EXPECT_EQ(drawn_from("sprite 352,156").front(), "sprite 352,156 6500 14x14 1 src 14,64 14x14")
        << "the paused icon";
    // Resumed on track 6; playing, button 2 in the looping mode goes back; button 6 stops.
    M.row = 6;
    frames(1, Pad{{5}});
    ASSERT_EQ(M.mode, 3);
    M.play_mode = 1;
    frames(1, Pad{{2}});
    EXPECT_EQ(M.playing, 5);
    EXPECT_EQ(M.mode, 3);
    frames(1, Pad{{6}});
    EXPECT_EQ(M.mode, 1);
    EXPECT_EQ(M.playing, -1);
    EXPECT_EQ(M.remaining, 0);
    // Playing, button 5 on another track plays it.
    M.row = 1;
    frames(1, Pad{{5}});
    M.row = 3;
    frames(1, Pad{{5}});
    EXPECT_EQ(M.playing, 3);
    EXPECT_EQ(M.mode, 3);
}

TEST_F(engc_scenes_music, EndOfTrackByPlayMode) {
    unlock_all();
    struct Case {
        int16_t play_mode;
        std::vector<int> rotation;
        int16_t want;     // the track that plays after track 18, -1 stopped
    };
    const Case cases[] = {
        {0, {18, 19}, 19}, {0, {3, 18}, -1}, {1, {3, 18}, 3}, {2, {3, 18}, 18}, {3, {3, 18}, 3}, {0, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + n(c.play_mode));
        enter();
        rotation(c.rotation);
        cscene_music_tracks[18].length = 125;
        M.page = 2;
        M.row = 4;
        frames(1, Pad{{5}});
        ASSERT_EQ(M.playing, 18);
        M.play_mode = c.play_mode;
        g_music.clear();
        frames(5);
        EXPECT_EQ(M.remaining, 120);
        EXPECT_TRUE(g_music.empty());
        frames(1);
        EXPECT_EQ(M.sub, 1);
        EXPECT_EQ(g_music, (std::vector<std::string>{"bgm_volume 0 0 120"})) << "at 119 frames left";
        frames(119);
        EXPECT_EQ(M.remaining, 0);
        frames(1);
        EXPECT_EQ(M.sub, 2);
        EXPECT_EQ(g_music.back(), "bgm_stop 0 0 0");
        g_music.clear();
        frames(1);
        EXPECT_EQ(M.playing, c.want);
        EXPECT_EQ(M.mode, c.want < 0 ? 1 : 3);
        if (c.want >= 0) {
            EXPECT_EQ(g_music.back(), "bgm_play 0 " + n(c.want + 1) + " 255");
            EXPECT_EQ(M.remaining, cscene_music_tracks[c.want].length);
            EXPECT_EQ(M.sub, 0);
        }
        M.mode = 1;
        M.playing = -1;
    }
}

TEST_F(engc_scenes_music, PausingAfterTheMusicStoppedDoesNothing) {
    unlock_all();
    enter();
    cscene_music_tracks[0].length = 121;
    frames(1, Pad{{5}});
    frames(1);   // 120 left: the fade starts next frame
    frames(120);
    ASSERT_EQ(M.sub, 1);
    ASSERT_EQ(M.remaining, 0);
    g_music.clear();
    frames(1, Pad{{5}});   // the music stops on this frame; the press finds nothing playing
    EXPECT_EQ(M.mode, 3);
    EXPECT_EQ(M.sub, 2);
    EXPECT_EQ(g_music, (std::vector<std::string>{"bgm_stop 0 0 0"}));
}

TEST_F(engc_scenes_music, Drawing) {
    enter();
    frame();
    // Only track 0 is open: the count of 1 stands 10 further right.
    EXPECT_EQ(g_drawn[0], "sprite 0,0 6500 480x272 0 src 0,0 480x272");
    EXPECT_EQ(g_drawn[1], "text 404,17 4800 " + fw("1") + " row 0 step 0");
    EXPECT_EQ(g_drawn[2], "text 436,17 4800 " + fw("20") + " row 0 step 0");
    EXPECT_EQ(g_drawn[3], "text 133,218 4800 " + fw("1") + " row 0 step 0");
    EXPECT_EQ(g_drawn[4], "text 167,218 4800 " + fw("3") + " row 0 step 0");
    EXPECT_EQ(g_drawn[5], "sprite 26,63 6500 280x21 1 src 17,80 8x21");
    // Row 0, open: number, name centred ("Track 1", 56 wide: (77 - 56) / 2 = 10), note, check mark.
    EXPECT_EQ(g_drawn[6], "number 54,62 4800 1 80");
    EXPECT_EQ(g_drawn[7], "text 64,64 4800 Track 1 row 0 step -1");
    EXPECT_EQ(g_drawn[8], "text 135,67 4800 Theme 1 row 0 step -3");
    EXPECT_EQ(g_drawn[9], "sprite 9,66 6500 14x14 1 src 42,64 14x14");
    // Row 1, locked: the shading bar, the number, the placeholder ("??": (77 - 16) / 2 = 30), the note.
    EXPECT_EQ(g_drawn[10], "sprite 5,84 6500 301x22 1 src 31,81 8x19");
    EXPECT_EQ(g_drawn[11], "number 54,84 4800 2 80");
    EXPECT_EQ(g_drawn[12], "text 84,86 4800 ?? row 0 step -1");
    EXPECT_EQ(g_drawn[13], "text 135,89 4800 Town 1 row 0 step -3");
    // The panel for the cursor's track 0 (length 3600: 1 minute, 00 seconds), the stopped status.
    const std::string number = fw("1");
    EXPECT_FALSE(drawn_from("text 384,64 4800 " + number + " row 0 step -2").empty());   // 377 + (30 - 16) / 2
    EXPECT_FALSE(drawn_from("text 367,94 4800 Track 1 row 0 step 0").empty());   // 380 + (30 - 56) / 2
    EXPECT_FALSE(drawn_from("text 374,126 4800 " + fw("1") + ":" + fw("00") + " row 0 step -3").empty());
    EXPECT_FALSE(drawn_from("sprite 352,156 6500 14x14 1 src 0,64 14x14").empty());
    EXPECT_FALSE(drawn_from("text 373,153 4800 -- row 0 step 0").empty());
    EXPECT_FALSE(drawn_from("sprite 393,200 6500 32x22 1 src 36,42 32x22").empty());
    EXPECT_FALSE(drawn_from("sprite 340,248 6500 36x20 1 src 0,0 36x20").empty());
    EXPECT_FALSE(drawn_from("sprite 440,248 6500 36x20 1 src 0,40 36x20").empty());
    // Page 2 has six rows; ten open tracks move the count left; a locked cursor track shows
    // the placeholders; an out-of-range play mode draws no icon and is reset.
    unlock_all();
    cscene_music_refresh_unlocks();
    M.page = 2;
    M.row = 5;
    M.play_mode = 7;
    cscene_music_tracks[19].in_rotation = 0;
    frame();
    EXPECT_EQ(g_drawn[1], "text 394,17 4800 " + fw("20") + " row 0 step 0");
    EXPECT_EQ(drawn_from("number").size(), 6u);
    EXPECT_TRUE(drawn_from("sprite 393,200").empty());
    EXPECT_EQ(M.play_mode, 0);
    // The cursor's track is out of the rotation: the check mark after its key, X (its icon and
    // word), and the only one on the key row.
    {
        int32_t x_key = -1, mark_x = -1, marks = 0;
        for (const std::string& d : g_drawn) {
            int32_t x = 0, y = 0;
            if (sscanf(d.c_str(), "window 3 %d,%d", &x, &y) == 2) x_key = x;
            if (sscanf(d.c_str(), "sprite %d,%d 6500 14x14", &x, &y) == 2 && y == 251 &&
                d.find("src 42,64 14x14") != std::string::npos)
                mark_x = x, marks++;
        }
        EXPECT_GE(x_key, 0) << "X's icon";
        EXPECT_EQ(marks, 1);
        EXPECT_GT(mark_x, x_key + 16) << "the check mark after X's icon and word";
    }
    memset(engc_system_record, 0, sizeof *engc_system_record);
    memset(engc_state_bank, 0, sizeof *engc_state_bank);
    cscene_music_refresh_unlocks();
    frame();
    EXPECT_FALSE(drawn_from("text 375,127 4800 -- row 0 step -3").empty());
    EXPECT_FALSE(drawn_from("text 387,94 4800 ?? row 0 step 0").empty());   // 380 + (30 - 16) / 2
}

// Every row of every page, chosen, reads on the cursor bar: each text and number drawn on the
// bar's rows (the name, the note, a locked track's placeholder) stands in a colour of the room's
// own data whose contrast with the bar, as the fixture's parts sheet draws it over the backdrop
// (and under a locked row's shading bar), is 4.5 to 1 or more.
TEST_F(engc_scenes_music, EveryChosenRowReadsOnTheCursorBar) {
    struct Drawn {
        int32_t x, y;
        std::string what;
        uint8_t colour[4];
    };
    static std::vector<Drawn> g_coloured;
    CSceneOps ops = kRecord;
    ops.text = [](int32_t x, int32_t y, int32_t, const char* t, int32_t, int32_t, const uint8_t* c, int32_t) {
        g_coloured.push_back({x, y, t, {c[0], c[1], c[2], c[3]}});
    };
    ops.number = [](int32_t x, int32_t y, int32_t, int32_t value, const uint8_t* c, int32_t) {
        g_coloured.push_back({x, y, "number " + n(value), {c[0], c[1], c[2], c[3]}});
    };
    cscene_ops_set(&ops);
    cscene_music_data_set(nullptr);   // the room's own colours
    const fixture_draw::Canvas back = fixture_content::engc::music_backdrop(QUIL_FIXTURE_FONT);
    const fixture_draw::Canvas parts = fixture_content::engc::music_parts(QUIL_FIXTURE_FONT);
    const auto linear = [](double v) {
        v /= 255;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    const auto luminance = [&](const double* c) { return 0.2126 * linear(c[0]) + 0.7152 * linear(c[1]) + 0.0722 * linear(c[2]); };
    const auto over = [](double* under, const fixture_draw::Rgba& p) {
        const double a = p.a / 255.0;
        under[0] = p.r * a + under[0] * (1 - a), under[1] = p.g * a + under[1] * (1 - a), under[2] = p.b * a + under[2] * (1 - a);
    };
    for (int t = 6440; t <= 6444; t++) engc_raise_flag(t);   // some tracks open, the others locked
    cscene_music_refresh_unlocks();
    enter();
    int judged = 0;
    for (int page = 0; page < 3; page++)
        for (int row = 0; row < 7 && 7 * page + row < kMusicTracks; row++) {
            M.page = (int16_t)page, M.row = (int16_t)row;
            g_coloured.clear();
            frame();
            const int track = 7 * page + row, top = 63 + 22 * row;
            // The bar's middle texel over the backdrop's, and a locked row's shading bar over both.
            const fixture_draw::Rgba under = back.px[(size_t)((top + 10) * 1080 / 272) * back.w + 4 * 160];
            double bar[3] = {(double)under.r, (double)under.g, (double)under.b};
            over(bar, parts.px[(size_t)(4 * 90) * parts.w + 4 * 21]);
            if (!(cscene_music_tracks[track].unlocked & 1)) over(bar, parts.px[(size_t)(4 * 90) * parts.w + 4 * 35]);
            const double lb = luminance(bar);
            for (const Drawn& d : g_coloured) {
                if (d.x < 26 || d.x >= 306 || d.y < top - 2 || d.y >= top + 21) continue;
                const double c[3] = {(double)d.colour[0], (double)d.colour[1], (double)d.colour[2]};
                const double lc = luminance(c), ratio = (std::max(lc, lb) + 0.05) / (std::min(lc, lb) + 0.05);
                ++judged;
                EXPECT_GE(ratio, 4.5) << "page " << page + 1 << ", row " << row + 1 << " (track " << track + 1
                                      << (cscene_music_tracks[track].unlocked & 1 ? ", open" : ", locked") << "): \""
                                      << d.what << "\" at (" << d.x << ", " << d.y << ") in (" << (int)d.colour[0] << ", "
                                      << (int)d.colour[1] << ", " << (int)d.colour[2] << ") on the bar's (" << (int)bar[0]
                                      << ", " << (int)bar[1] << ", " << (int)bar[2] << "): " << ratio << " to 1";
            }
        }
    EXPECT_GE(judged, 3 * kMusicTracks) << "every row's number, name and note on its bar";
    cscene_ops_set(&kRecord);
}

TEST_F(engc_scenes_music, PlayingTimeAndHints) {
    unlock_all();
    enter();
    cscene_music_tracks[0].length = 3700;
    frames(1, Pad{{5}});
    frames(60 * 61);   // 3,660 frames counted down; a frame draws before it counts
    frame();
    EXPECT_FALSE(drawn_from("text 371,153 4800 " + fw("1") + ":" + fw("01") + " row 0 step 0").empty());
    EXPECT_FALSE(drawn_from("text 374,126 4800 " + fw("1") + ":" + fw("01") + " row 0 step -3").empty())
        << "a track of 3,700 frames";
    EXPECT_FALSE(drawn_from("sprite 340,248 6500 69x20 1 src 36,0 69x20").empty()) << "the cursor on the playing track";
    EXPECT_FALSE(drawn_from("sprite 440,248 6500 36x20 1 src 0,20 36x20").empty());
    EXPECT_FALSE(drawn_from("sprite 352,156 6500 14x14 1 src 28,64 14x14").empty());
    // The row of the other keys (at the size step of A's and B's pictures, -4) stands level with
    // those pictures (20 units high from y 248): the middle of its Plus disc (a disc of the first
    // interface picture, drawn from its y) on theirs.
    {
        int y = -1000;
        for (const std::string& t : drawn_from("window 1 ")) {
            int tx, ty;
            if (sscanf(t.c_str(), "window 1 %d,%d", &tx, &ty) == 2 && ty > 230) y = ty;
        }
        const double middle = y + engc_part_style_height(1, -4) / 2.0;
        EXPECT_NEAR(middle, 248 + 20 / 2.0, 1.0) << "the key row's discs stand " << middle << " down, A and B's pictures 258";
    }
}

}  // namespace
