// The game's sound reaches the audio output in default runs: quil on the null back end with the
// audio trace, which logs the mixed output's level every 5 s ("audio: level rms R peak P over
// 5.0 s"), on the fixture's sounds. A fixture tune is a chord of three partials at 9000 x 0.5 x
// (1, 0.7, 0.6) of full scale in both channels (tools/fixture_data/fixture_content.h); played alone
// at full level its rms is 4500 / 32768 x sqrt((1 + 0.49 + 0.36) / 2) = 0.1321. Without the game's
// sound system, or with lists that do not find their ids, every window is silent.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/common/test_util.h"

namespace {

constexpr double kTuneRms = 0.1321;

// The rms of every 5-s window of the run, in order.
std::vector<double> windows(const std::string& presses, const char* seconds) {
    const TempDir t;
    t.write("press.txt", presses);
    mkdir(t.at("mods").c_str(), 0700);
    const ProgramRun r = run_program(QUIL_EXE, {"--profile", t.at("profile"), "--seconds", seconds},
                                     {{"QUIL_INPUT_SCRIPT=" + t.at("press.txt"), "QUIL_GPU=null", "QUIL_TRACE=audio",
                                       "QUIL_MODS_DIR=" + t.at("mods")},
                                      false, true});
    skip_if_not_run(r.code, "the run");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("audio: first nonzero output after "), std::string::npos) << r.out;
    std::vector<double> v;
    const std::string head = "audio: level rms ";
    for (size_t at = r.out.find(head); at != std::string::npos; at = r.out.find(head, at + 1)) {
        double rms = 0, peak = 0;
        if (sscanf(r.out.c_str() + at + head.size(), "%lf peak %lf", &rms, &peak) == 2) v.push_back(rms);
    }
    return v;
}

// The game's run from the start-up menu (its title, then the selection's presses and confirm).
std::string to_game(const char* moves, int end_ms) {
    return std::string("@4000 A 2000\n") + moves + "@11000 A 300\n@" + std::to_string(end_ms) + " END\n";
}

}  // namespace

// The start-up menu's tune, alone from the first window on: at its full level in the second.
TEST(sound_run, the_start_up_menu_plays_its_tune) {
    const std::vector<double> v = windows("@10500 END\n", "30");
    ASSERT_GE(v.size(), 2u);
    EXPECT_GT(v[0], 0.5 * kTuneRms);
    EXPECT_NEAR(v[1], kTuneRms, 0.004);
}

// Engine B's title plays its tune alone and on: the last two windows, 20 to 30 s.
TEST(sound_run, engine_b_s_title_plays_its_tune) {
    const std::vector<double> v = windows(to_game("@9000 DOWN 150\n", 31000), "60");
    ASSERT_GE(v.size(), 6u);
    EXPECT_NEAR(v[v.size() - 2], kTuneRms, 0.004);
    EXPECT_NEAR(v.back(), kTuneRms, 0.004);
}

// The main game's and Engine C's titles play their music (with interface sounds over it) once
// they stand: some window from 15 to 35 s carries a tune's level.
void plays_music_after_the_start(const char* moves) {
    const std::vector<double> v = windows(to_game(moves, 36000), "60");
    ASSERT_GE(v.size(), 7u);
    double loudest = 0;
    for (size_t k = 3; k < v.size(); k++) loudest = std::max(loudest, v[k]);
    EXPECT_GT(loudest, 0.5 * kTuneRms);
}

TEST(sound_run, the_main_game_plays_its_music) { plays_music_after_the_start(""); }
TEST(sound_run, engine_c_plays_its_music) { plays_music_after_the_start("@9000 UP 150\n"); }
