// What the runs of quil inside a test's process share: the files the build puts beside the quil
// executable, and the boot of the embedded module set with the run's caches, mods folder and
// profile inside its temporary folder, the build's translator and the validation layer on. Draws
// wait for their pipelines (none is skipped while one builds), so that what a run draws does not
// depend on the machine's load. A run that has not ended by the test's deadline ends there and
// says how far it got.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "game/app/app.h"
#include "runtime/core/cfg.h"
#include "runtime/core/entry.h"
#include "runtime/core/memory.h"
#include "runtime/core/rt.h"
#include "runtime/loader/build_config.h"
#include "runtime/nvn/gfx.h"
#include "runtime/present/present.h"
#include "platform_modules/embedded_set.h"
#include "tests/common/test_util.h"

namespace app_run {

inline std::string beside_quil(const char* name) {
    const std::string exe = QUIL_EXE;
    return exe.substr(0, exe.rfind('/') + 1) + name;
}

// A run in this process ends itself at the test's deadline (exit code 1), saying on standard
// error where it stood.
inline void end_at_the_test_deadline() {
    const auto deadline = test_deadline();
    if (deadline == std::chrono::steady_clock::time_point::max()) return;
    std::thread([deadline] {
        std::this_thread::sleep_until(deadline);
        fprintf(stderr, "deadline: the run did not end before this test's deadline: it stood at frame %llu, tick %llu, "
                "world time %.1f s\n",
                (unsigned long long)gfx_stats().frames, (unsigned long long)frame_step_ticks(),
                (double)frame_step_world_us() / 1e6);
        fflush(stderr);
        _exit(1);
    }).detach();
}

// Boots on the RomFS image in romfs with its index; gpu null picks the Vulkan back end. A timed run
// of seconds with its shot (or none); ends the process.
[[noreturn]] inline void boot(const TempDir& t, const std::string& index, const std::string& romfs, const char* gpu,
                              double seconds, const char* shot) {
    end_at_the_test_deadline();
    static std::string dir, profile;
    dir = romfs;
    profile = t.at("profile");
    setenv("QUIL_ROMFS_INDEX", index.c_str(), 1);
    setenv("QUIL_ROMFS_PROOF_DIR", t.at("proof").c_str(), 1);
    setenv("QUIL_MODS_DIR", t.at("no-mods").c_str(), 1);
    setenv("QUIL_PIPELINE_CACHE", t.at("pipeline-cache.bin").c_str(), 1);
    setenv("QUIL_SHADER_CACHE", t.at("shader-cache").c_str(), 1);
    setenv("QUIL_XLATE", beside_quil("quil_xlate").c_str(), 1);
    setenv("QUIL_VK_VALIDATION", "1", 1);
    setenv("QUIL_PIPE_SKIP", "strict", 1);
    RtConfig* c = rt_config();
    c->gpu = gpu;
    c->romfs = dir.c_str();
    c->exefs = nullptr;
    c->profile = profile.c_str();
    c->seconds = seconds;
    c->shot = shot;
    c->boot = 1;
    mem_init();
    rt_boot();
}

// What an end-to-end run notes after its presents: one line each, flushed, so that the notes
// survive the run's end of the process.
inline FILE*& notes_file() {
    static FILE* f = nullptr;
    return f;
}
inline void note(const std::string& s) {
    fputs(s.c_str(), notes_file());
    fflush(notes_file());
}
// The lines of text that begin with head, without it.
inline std::vector<std::string> lines_with(const std::string& text, const std::string& head) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (l.rfind(head, 0) == 0) v.push_back(l.substr(head.size()));
    return v;
}
// A golden file's lines, without its comments and empty lines.
inline std::vector<std::string> golden_lines(const std::string& path) {
    std::vector<std::string> g;
    std::istringstream in(read_file(path));
    for (std::string l; std::getline(in, l);)
        if (!l.empty() && l[0] != '#') g.push_back(l);
    return g;
}
// The default operations, whose present a scripted run's own present calls first.
inline const AppOps*& game_ops() {
    static const AppOps* ops = nullptr;
    return ops;
}

// A run in this process on the null back end with the input script tests/fixtures/input/SCRIPT,
// its notes in the file notes, every present through present and the programs' hooks from
// programs; ends the process.
[[noreturn]] inline void scripted_run(const TempDir& t, const char* notes, void (*present)(RendererContext*),
                                      const AppProgram* programs, const std::string& script, double seconds) {
    static AppOps ops;
    notes_file() = fopen(t.at(notes).c_str(), "w");
    game_ops() = app_default_ops();
    ops = *game_ops();
    ops.display_present = present;
    app_ops_set(&ops);
    app_programs_set(programs);
    setenv("QUIL_INPUT_SCRIPT", (std::string(QUIL_SOURCE_DIR) + "/tests/fixtures/input/" + script).c_str(), 1);
    boot(t, beside_quil("romfs-index.bin"), beside_quil("romfs"), "null", seconds, nullptr);
}

inline bool built_for_the_embedded_set() { return rt_boot_build.nvn == emb::kMainNvnBootstrapReturn; }

// A timed run of quil with its shot, on the build's fixture data with the validation layer, the
// input script of presses, a fresh profile and mods folder and the smallest window; draws wait for
// their pipelines. World time advances at most 1/15 s a frame: a run of S seconds steps at least
// 15 S frames however loaded the machine, so S must leave room for the frames the script needs.
// env: more settings (a QUIL_SHOTS series, say).
inline ProgramRun timed_shot_run(const TempDir& t, const std::string& presses, const std::string& shot,
                                 const char* seconds, const std::vector<std::string>& env = {}) {
    t.write("press.txt", presses);
    mkdir(t.at("mods").c_str(), 0700);
    RunOptions o = {{"QUIL_INPUT_SCRIPT=" + t.at("press.txt"), "QUIL_VK_VALIDATION=1", "QUIL_MODS_DIR=" + t.at("mods"),
                     "QUIL_PIPE_SKIP=strict", "QUIL_PIPELINE_CACHE=" + t.at("pipeline-cache.bin"),
                     "QUIL_WINDOW_SIZE=640x360"},
                    false, true};
    o.env.insert(o.env.end(), env.begin(), env.end());
    return run_program(QUIL_EXE, {"--profile", t.at("profile"), "--seconds", seconds, "--shot", shot}, o);
}

// The same run to its script's end: the script's END line ends it at its tick, once its last press
// has passed. Ticks follow the game's frames, so the shot shows the same moment of the story
// however loaded the machine is; the world-time bound only backs the test's deadline up.
inline ProgramRun shot_run(const TempDir& t, const std::string& presses, const std::string& shot,
                           const std::vector<std::string>& env = {}) {
    return timed_shot_run(t, presses, shot, "100000", env);
}

// The same run shooting the frames of a QUIL_SHOTS series (e.g. "1000-1750:375") at their whole
// size into t's folder "shots" (shot_files lists them).
inline ProgramRun series_shot_run(const TempDir& t, const std::string& presses, const std::string& shot,
                                  const std::string& series) {
    return shot_run(t, presses, shot, {"QUIL_SHOTS=" + series, "QUIL_SHOTS_FULL=1", "QUIL_SHOTS_DIR=" + t.at("shots")});
}

}  // namespace app_run
