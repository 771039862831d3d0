// What the fixture reach tests of the games share: stories run side by side in forked children
// (tests/game/app/app_run_env.h runs each), their notes and logs, the files of the fixture set a
// run asked for and did not find, and the families of a command table that the noted codes missed.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <initializer_list>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/common/test_util.h"
#include "tests/game/app/app_run_env.h"

namespace fixture_reach {

struct Story {
    const char* script;   // under tests/fixtures/input/
    double seconds;
};
struct StoryRun {
    const TempDir* dir;
    Story story;
};

// Each story in a forked child on the profile of its folder, its notes in SCRIPT.notes and its log
// in SCRIPT.log; run (folder, notes file, story) makes the child's run and does not return. True
// when every child ended well.
template <typename Run>
bool run_side_by_side(std::initializer_list<StoryRun> runs, Run run) {
    std::vector<pid_t> children;
    for (const auto& [t, s] : runs) {
        fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            const int log = open(t->at(std::string(s.script) + ".log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(log, 1);
            dup2(log, 2);
            run(*t, (std::string(s.script) + ".notes").c_str(), s);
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

inline std::string notes_of(const TempDir& t, const Story& s) { return read_file(t.at(std::string(s.script) + ".notes")); }
inline std::string log_of(const TempDir& t, const Story& s) { return read_file(t.at(std::string(s.script) + ".log")); }

// The files of the fixture set a run asked for and did not find: the file system's failed opens
// and the engines' own "... is missing" lines.
inline std::vector<std::string> missing_files(const std::string& log) {
    static const std::regex kOpen(R"(fs: open rom:/(\S+) -> 0x202)"), kEngine(R"((?:engb|engc|p0): .*?(\S+) is missing)");
    std::set<std::string> names;
    for (const std::string& line : lines(log)) {
        std::smatch m;
        if (std::regex_search(line, m, kOpen) || std::regex_search(line, m, kEngine)) names.insert(m[1]);
    }
    // The optional module's registration file: the engine goes on without it.
    names.erase("module/plugin.nrr");
    return {names.begin(), names.end()};
}

// The codes a run noted ("code N" lines), family by family (a family is code / 100), printed for
// the record.
inline std::map<int, std::set<int>> codes_by_family(const std::string& notes) {
    std::map<int, std::set<int>> by_family;
    for (const std::string& code : app_run::lines_with(notes, "code ")) by_family[std::stoi(code) / 100].insert(std::stoi(code));
    for (const auto& [family, codes] : by_family) {
        std::string list;
        for (int c : codes) list += " " + std::to_string(c);
        printf("family %d ran:%s\n", family, list.c_str());
    }
    return by_family;
}

// The families of a command-group table (the rows that list commands) that ran none of their
// codes; *listed counts the rows that list commands.
template <typename Row>
std::vector<int> families_not_run(const Row* rows, int count, const std::map<int, std::set<int>>& run, int* listed) {
    std::vector<int> missing;
    *listed = 0;
    for (int row = 0; row < count; row++) {
        if (!rows[row].commands || !rows[row].commands[0].handler) continue;
        ++*listed;
        if (!run.count((int)rows[row].group)) missing.push_back((int)rows[row].group);
    }
    return missing;
}

// Notes "code N" for each code of a run counter that has turned non-zero since the last call.
template <size_t N>
void note_new_codes(const uint32_t (&runs)[N], bool (&noted)[N]) {
    for (size_t code = 0; code < N; code++)
        if (runs[code] && !noted[code]) {
            noted[code] = true;
            app_run::note("code " + std::to_string(code) + "\n");
        }
}

// Each run got as far as its end ("left" noted once), asked for files and found every one.
inline void expect_runs_found_their_files(std::initializer_list<StoryRun> runs) {
    for (const auto& [t, s] : runs) {
        const std::string log = log_of(*t, s), notes = notes_of(*t, s);
        EXPECT_EQ(app_run::lines_with(notes, "left").size(), 1u) << s.script << ": the run got as far as its end\n"
                                                                 << notes;
        EXPECT_NE(log.find("fs: open rom:/"), std::string::npos) << s.script << ": the log holds the opens";
        EXPECT_EQ(missing_files(log), std::vector<std::string>{}) << s.script;
    }
}

// The noted codes ran a command of every family of the command-group table that lists commands;
// want_listed is how many rows list them.
template <typename Row>
void expect_every_family(const std::string& notes, const Row* rows, int count, int want_listed) {
    int listed = 0;
    const std::vector<int> missing = families_not_run(rows, count, codes_by_family(notes), &listed);
    EXPECT_EQ(listed, want_listed) << "the command table's families with commands";
    EXPECT_EQ(missing, std::vector<int>{}) << notes;
}

}  // namespace fixture_reach
