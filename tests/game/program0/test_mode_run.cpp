// The main game in the default run: a timed run of quil on the build's fixture game data whose input
// script takes the start-up menu to its selection screen and confirms the first game. Its boot mode
// loads the files and starts the boot script, the save data screen hands over to the title screen,
// every screen it reaches is built and none of the title's pictures is missing; nothing is missing
// or refused. Event times are world time, which advances at most 1/15 s a frame, so every step has its
// frames however loaded the machine is. No picture is checked: the run draws on the null back end.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "tests/common/test_util.h"

TEST(mode_run, choosing_the_first_game_boots_it_into_its_title) {
    const TempDir t;
    const std::string press = "# title, selection, confirm the first game\n@4000 A 2000\n@9000 A 300\n";
    t.write("press.txt", press);
    mkdir(t.at("mods").c_str(), 0700);
    const ProgramRun r = run_program(QUIL_EXE, {"--profile", t.at("profile"), "--seconds", "40"},
                                     {{"QUIL_INPUT_SCRIPT=" + t.at("press.txt"), "QUIL_GPU=null",
                                       "QUIL_MODS_DIR=" + t.at("mods"), "QUIL_PIPE_SYNC=1",
                                       "QUIL_PIPELINE_CACHE=" + t.at("pipeline-cache.bin")},
                                      false, true});
    ASSERT_EQ(r.code, 0) << r.out;
    const size_t boot = r.out.find("p0: the boot script starts\n");
    ASSERT_NE(boot, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("is not built in"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("p0: script entry"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("p0: boot file p0/script"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("pic55"), std::string::npos) << "a title picture is missing\n" << r.out;
    EXPECT_NE(r.out.find("unimplemented 0, validation errors 0, shader failures 0, draws skipped 0"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("boot: passed"), std::string::npos) << r.out;
}
