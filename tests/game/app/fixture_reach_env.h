// What the fixture reach tests share: scripted runs side by side, each in a forked child on the
// profile of its folder with its notes in SCRIPT.notes and its log in SCRIPT.log, and the files of
// the fixture set a run's log shows it asked for and did not find.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/common/test_util.h"
#include "tests/game/app/app_run_env.h"

namespace fixture_reach {

// A run: its folder and its story (a record with the input script's name, script).
template <class Story>
struct Run {
    const TempDir* dir;
    Story story;
};

// Forks one child a run, which calls child(dir, story) with its output in SCRIPT.log (child ends
// the process); true when every child ended well.
template <class Story, class Child>
bool side_by_side(std::initializer_list<Run<Story>> runs, Child child) {
    std::vector<pid_t> children;
    for (const auto& [t, s] : runs) {
        fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            const int log = open(t->at(std::string(s.script) + ".log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(log, 1);
            dup2(log, 2);
            child(*t, s);
            _exit(3);
        }
        children.push_back(pid);
    }
    bool ok = true;
    for (pid_t pid : children) {
        int status = -1;
        ok &= pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return ok;
}

inline std::string notes_name(const char* script) { return std::string(script) + ".notes"; }
inline std::string notes_of(const TempDir& t, const char* script) { return read_file(t.at(notes_name(script))); }
inline std::string log_of(const TempDir& t, const char* script) { return read_file(t.at(std::string(script) + ".log")); }

// The files of the fixture set a run asked for and did not find: the file system's failed opens
// and the engine's own lines (program) naming a file in their first group.
inline std::vector<std::string> missing_files(const std::string& log, const std::regex& program) {
    static const std::regex kOpen(R"(fs: open rom:/(\S+) -> 0x202)");
    std::set<std::string> names;
    for (const std::string& line : lines(log)) {
        std::smatch m;
        if (std::regex_search(line, m, kOpen) || std::regex_search(line, m, program)) names.insert(m[1]);
    }
    // The optional module's registration file: the engine goes on without it.
    names.erase("module/plugin.nrr");
    return {names.begin(), names.end()};
}

// Each run got as far as its story's end (its notes say "left" once), its log holds the file
// system's opens and it asked for no file the set lacks.
template <class Story>
void expect_whole_runs_that_found_their_files(std::initializer_list<Run<Story>> runs, const std::regex& program) {
    for (const auto& [t, s] : runs) {
        const std::string log = log_of(*t, s.script), notes = notes_of(*t, s.script);
        EXPECT_EQ(app_run::lines_with(notes, "left").size(), 1u) << s.script << "\n" << notes;
        EXPECT_NE(log.find("fs: open rom:/"), std::string::npos) << s.script << ": the log holds the opens";
        EXPECT_EQ(missing_files(log, program), std::vector<std::string>{}) << s.script;
    }
}

// The command codes a run's notes list ("code N").
inline std::set<int> codes_run(const std::string& notes) {
    std::set<int> run;
    for (const std::string& code : app_run::lines_with(notes, "code ")) run.insert(std::stoi(code));
    return run;
}

}  // namespace fixture_reach
