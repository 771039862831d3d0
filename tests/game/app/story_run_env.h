// What the end-to-end story runs share: quil's default run in the test's process on the null back
// end with an input script of tests/fixtures/input/, the program table and a present hook of the
// test's own, a notes file the hooks write, and the notes and golden files read back by line.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "game/app/app.h"
#include "runtime/loader/build_config.h"
#include "platform_modules/embedded_set.h"
#include "tests/common/test_util.h"
#include "tests/game/app/app_run_env.h"

namespace story_run {

inline FILE* g_notes;
inline const AppOps* g_game;
inline AppOps g_ops;

inline void note(const std::string& s) {
    fputs(s.c_str(), g_notes);
    fflush(g_notes);
}

// Boots with the programs and the present hook (which calls g_game's own first); ends the process.
[[noreturn]] inline void boot(const TempDir& t, const AppProgram* programs, void (*present)(RendererContext*),
                              const char* script, double seconds) {
    g_notes = fopen(t.at("notes.txt").c_str(), "w");
    g_game = app_default_ops();
    g_ops = *g_game;
    g_ops.display_present = present;
    app_ops_set(&g_ops);
    app_programs_set(programs);
    setenv("QUIL_INPUT_SCRIPT", (std::string(QUIL_SOURCE_DIR) + "/tests/fixtures/input/" + script).c_str(), 1);
    app_run::boot(t, app_run::beside_quil("romfs-index.bin"), app_run::beside_quil("romfs"), "null", seconds,
                  nullptr);
}

// The text of the lines that begin with head, without it.
inline std::vector<std::string> lines_with(const std::string& text, const std::string& head) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (l.rfind(head, 0) == 0) v.push_back(l.substr(head.size()));
    return v;
}

// A golden file of tests/fixtures/: its lines, without the empty ones and the comments.
inline std::vector<std::string> golden(const char* name) {
    std::vector<std::string> v;
    std::istringstream in(read_file(std::string(QUIL_SOURCE_DIR) + "/tests/fixtures/" + name));
    for (std::string l; std::getline(in, l);)
        if (!l.empty() && l[0] != '#') v.push_back(l);
    return v;
}

inline bool built_for_the_embedded_set() { return rt_boot_build.nvn == emb::kMainNvnBootstrapReturn; }

}  // namespace story_run
