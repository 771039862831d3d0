// The default run into the third game: an input script takes the start-up menu to its selection
// screen, moves up to the third game and confirms; Engine C starts, loads, and its post-load
// set-up installs the fixture set's interface and frame textures, glyph tables, collection table,
// scenario 2's entry file and message table and the music room's tracks, whose checks accept
// them; the save and load scene's start-up check finds no system file on the fresh profile, writes
// one and leaves for the title, which loaded its five pictures; no draw is dropped. No picture is
// checked: the run draws on the null back end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/common/test_util.h"

TEST(engc_run, choosing_the_third_game_loads_engine_c_and_its_parts_files) {
    const TempDir t;
    t.write("press.txt", std::string("# title, selection, up to the third game, confirm\n"
                                     "@4000 A 2000\n@9000 UP 150\n@11000 A 300\n"));
    mkdir(t.at("mods").c_str(), 0700);
    const ProgramRun r = run_program(QUIL_EXE, {"--profile", t.at("profile"), "--seconds", "19"},
                                     {{"QUIL_INPUT_SCRIPT=" + t.at("press.txt"), "QUIL_GPU=null",
                                       "QUIL_MODS_DIR=" + t.at("mods"), "QUIL_PIPE_SYNC=1",
                                       "QUIL_PIPELINE_CACHE=" + t.at("pipeline-cache.bin")},
                                      false, true});
    ASSERT_EQ(r.code, 0) << r.out;
    const size_t start = r.out.find("engc: Engine C starts\n");
    ASSERT_NE(start, std::string::npos) << r.out;
    const size_t loaded = r.out.find("engc: loaded; scene 15 is next\n", start);
    ASSERT_NE(loaded, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("engc: key table group 2: 1 entries\n", start), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("engc: music room tracks from engc/music.bin\n", start), std::string::npos) << r.out;
    const size_t redirect = r.out.find("engc: redirect to scene 7\n", loaded);
    ASSERT_NE(redirect, std::string::npos) << "the system check is next:\n" << r.out;
    const size_t fresh = r.out.find("engc save: no system file yet; a fresh one is written\n", redirect);
    ASSERT_NE(fresh, std::string::npos) << r.out;
    const size_t left = r.out.find("engc save: on to scene 1\n", fresh);
    ASSERT_NE(left, std::string::npos) << r.out;
    // Nothing was refused; the kernel's periodic preemption figures have a "refused:" count of their own.
    for (const std::string& line : lines(r.out)) {
        if (line.find("kernel: frame ") == std::string::npos) {
            EXPECT_EQ(line.find("refused"), std::string::npos) << line;
        }
    }
    EXPECT_EQ(r.out.find("engc: the "), std::string::npos) << "no table refused, no picture missing:\n" << r.out;
    EXPECT_NE(r.out.find("unimplemented 0, validation errors 0, shader failures 0, draws skipped 0"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("boot: game draws dropped 0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("boot: passed"), std::string::npos) << r.out;
}
