// The test helpers' deadline for the programs a test starts: a program still running when it
// passes is killed with the programs it started, and the test reads how far it got.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>

#include "tests/common/test_util.h"

namespace {

// The process has ended: gone, or a zombie that nobody has reaped yet.
bool ended(const std::string& pid) {
    const std::string stat = read_file("/proc/" + pid + "/stat");
    const size_t paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] == 'Z' || stat[paren + 2] == 'X';
}

}  // namespace

TEST(run_deadline, a_program_still_running_at_the_deadline_is_killed_with_its_group_and_says_how_far_it_got) {
    const TempDir t;
    const std::string pid_file = t.at("sleeper.pid");
    // The shell starts a second program of its own, which must end with it.
    Program c = start_program("/bin/sh",
                              {"-c", "sleep 600 & echo $! > " + pid_file +
                                         "; echo 'input: script frame 5 tick 10: A'; echo 'input: script frame 9 tick "
                                         "18: B'; echo the last line; wait"},
                              t.at("run"), {{}, false, true});
    ASSERT_GT(c.pid, 0);
    const auto start = std::chrono::steady_clock::now();
    ProgramRun r;
    const std::string said = capture_stderr([&] { r = wait_with_deadline(c, start + std::chrono::seconds(2)); });
    EXPECT_EQ(r.code, 124);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_NE(said.find("deadline: the program did not end before this test's deadline and was killed"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("its last input-script event: input: script frame 9 tick 18: B\n"), std::string::npos) << said;
    EXPECT_NE(said.find("  the last line\n"), std::string::npos) << said;
    std::string pid = read_file(pid_file);
    ASSERT_FALSE(pid.empty());
    pid.erase(pid.find_last_not_of('\n') + 1);
    // A killed process ends as soon as the kernel has delivered the signal.
    for (int i = 0; i < 200 && !ended(pid); i++) usleep(10000);
    EXPECT_TRUE(ended(pid)) << "the program the shell started is still running";
}

TEST(run_deadline, a_program_that_ends_first_is_waited_for_as_before) {
    const ProgramRun r = run_program("/bin/sh", {"-c", "echo done; exit 3"}, {{}, false, true});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, "done\n");
}
