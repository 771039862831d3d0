// Engine B in the default run: a timed run of quil on the build's fixture game data whose input
// script takes the start-up menu to its selection screen, moves down to the second game and
// confirms. The program switch starts Engine B, its start-up loads run and its parts are set up,
// with nothing lost on the way. Event times are world time, which advances at most 1/15 s a frame,
// so every step has its frames however loaded the machine is. No picture is checked: the run draws
// on the null back end.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "tests/common/test_util.h"

TEST(engb_run, choosing_the_second_game_starts_engine_b_and_sets_its_parts_up) {
    const TempDir t;
    t.write("press.txt", std::string("# title, selection, down to the second game, confirm\n"
                                     "@4000 A 2000\n@9000 DOWN 150\n@11000 A 300\n"));
    mkdir(t.at("mods").c_str(), 0700);
    const ProgramRun r = run_program(QUIL_EXE, {"--profile", t.at("profile"), "--seconds", "19"},
                                     {{"QUIL_INPUT_SCRIPT=" + t.at("press.txt"), "QUIL_GPU=null",
                                       "QUIL_MODS_DIR=" + t.at("mods"), "QUIL_PIPE_SYNC=1",
                                       "QUIL_PIPELINE_CACHE=" + t.at("pipeline-cache.bin")},
                                      false, true});
    ASSERT_EQ(r.code, 0) << r.out;
    const size_t start = r.out.find("engb: Engine B starts\n");
    ASSERT_NE(start, std::string::npos) << r.out;
    const size_t ready = r.out.find("engb: the parts are set up\n", start);
    EXPECT_NE(ready, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("is not built in"), std::string::npos) << r.out;
    // The part manager finds the pictures, fonts and pair table of this engine's core, the board's
    // data file and pictures and the extras and music room files in the fixture set, and its checks
    // accept them.
    for (const char* f : {"engb/ui0.tex", "engb/ui3.tex", "engb/fill0.tex", "engb/frame2.tex", "engb/font0.gb0",
                          "engb/font1.spc", "engb/pairs.tbl", "engb/board.bin", "engb/board_tiles.tex",
                          "engb/board_overlay.tex", "engb/extras.bin", "engb/extra0.tex", "engb/extra9.tex",
                          "engb/extras_sheet.tex", "engb/music.tex"})
        EXPECT_EQ(r.out.find(std::string("the file ") + f + " is missing"), std::string::npos) << f;
    // Nothing was refused; the kernel's periodic preemption figures have a "refused:" count of their own.
    for (const std::string& line : lines(r.out)) {
        if (line.find("kernel: frame ") == std::string::npos) {
            EXPECT_EQ(line.find("refused"), std::string::npos) << line;
        }
    }
    EXPECT_NE(r.out.find("unimplemented 0, validation errors 0, shader failures 0, draws skipped 0"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("boot: game draws dropped 0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("boot: passed"), std::string::npos) << r.out;
}
