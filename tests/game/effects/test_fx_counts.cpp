// The effect pass's draw counters in the default run of each program: a timed run of quil on the
// null back end takes the start-up menu to one game and lets it run; the pass logs the running
// program's counts at its 60th frame with effect draws. Program 0's boot script starts a screen
// effect whose fixture definition holds a picture, a grid and a text; Engine B's title
// effect shows its name band and menu strips; Engine C's intro plays its logo effect (picture, text
// and emitter). Without node trees in the fixture's effects no counter moves and no line comes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "tests/common/test_util.h"

namespace {

struct Case {
    int program;
    const char* moves;   // the selection's presses to the game
    bool grids, texts, particles;
};

const Case kCases[] = {
    {0, "", true, true, false},
    {1, "@9000 DOWN 150\n", false, false, false},
    {2, "@9000 UP 150\n", false, true, true},
};

}  // namespace

TEST(fx_counts, each_programs_default_run_draws_effects) {
    for (const Case& c : kCases) {
        SCOPED_TRACE("program " + std::to_string(c.program));
        const TempDir t;
        t.write("press.txt", std::string("@4000 A 2000\n") + c.moves + "@11000 A 300\n@21000 END\n");
        mkdir(t.at("mods").c_str(), 0700);
        const ProgramRun r = run_program(QUIL_EXE, {"--profile", t.at("profile"), "--seconds", "40"},
                                         {{"QUIL_INPUT_SCRIPT=" + t.at("press.txt"), "QUIL_GPU=null",
                                           "QUIL_MODS_DIR=" + t.at("mods"), "QUIL_PIPE_SYNC=1"},
                                          false, true});
        skip_if_not_run(r.code, "the run into the game");
        ASSERT_EQ(r.code, 0) << r.out;
        const std::string head = "fx: program " + std::to_string(c.program) + " drew effects in 60 frames: ";
        const size_t at = r.out.find(head);
        ASSERT_NE(at, std::string::npos) << r.out;
        unsigned long long images = 0, grids = 0, texts = 0, layers = 0, particles = 0;
        ASSERT_EQ(sscanf(r.out.c_str() + at + head.size(),
                         "%llu image quads, %llu grids, %llu texts, %llu particle layers with %llu particles", &images,
                         &grids, &texts, &layers, &particles),
                  5)
            << r.out.substr(at, 200);
        // At least one picture in each of the 60 frames, and the other kinds where the effect has them.
        EXPECT_GE(images, 60u);
        EXPECT_EQ(grids >= 60, c.grids) << grids;
        EXPECT_EQ(texts >= 60, c.texts) << texts;
        EXPECT_EQ(layers >= 60 && particles > layers, c.particles) << layers << " layers, " << particles;
    }
}
