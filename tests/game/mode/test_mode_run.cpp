// The main game in the default run: a timed run of quil on the build's fixture game data whose input
// script takes the start-up menu to its selection screen and confirms the first game. Its boot mode
// loads the files, the boot script runs under the title screen, and the play screen runs the story
// entry, whose waits for the player end on the later presses; nothing is missing or refused. Event
// times are world time, which advances at most 1/15 s a frame, so every step has its frames however
// loaded the machine is.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "tests/common/test_util.h"

TEST(mode_run, choosing_the_first_game_boots_it_and_runs_its_scripts) {
    const TempDir t;
    std::string press = "# title, selection, confirm the first game; then confirm the story's waits, down\n"
                        "# putting its choice's cursor on the first item\n"
                        "@4000 A 2000\n@9000 A 300\n";
    for (int ms = 12000; ms <= 36000; ms += 700)
        press += "@" + std::to_string(ms) + " DOWN 100\n@" + std::to_string(ms + 300) + " A 150\n";
    t.write("press.txt", press);
    mkdir(t.at("mods").c_str(), 0700);
    const ProgramRun r = run_program(QUIL_EXE, {"--profile", t.at("profile"), "--seconds", "40"},
                                     {{"QUIL_INPUT_SCRIPT=" + t.at("press.txt"), "QUIL_VK_VALIDATION=1",
                                       "QUIL_MODS_DIR=" + t.at("mods"), "QUIL_PIPE_SYNC=1",
                                       "QUIL_PIPELINE_CACHE=" + t.at("pipeline-cache.bin")},
                                      false, true});
    ASSERT_EQ(r.code, 0) << r.out;
    const size_t boot = r.out.find("p0: the boot script starts\n");
    ASSERT_NE(boot, std::string::npos) << r.out;
    const size_t story = r.out.find("p0: the story starts at entry 1\n", boot);
    ASSERT_NE(story, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("p0: the story's entry has ended (3 messages in the text log)\n", story), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("is not built in"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("p0: script entry"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("p0: boot file p0/script"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("unimplemented 0, validation errors 0, shader failures 0, draws skipped 0"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("boot: passed"), std::string::npos) << r.out;
}
