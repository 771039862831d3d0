// A timed run of quil on the Vulkan back end that presses through an input script and shoots a
// series of frames (QUIL_SHOTS), and the shots it left, in frame order.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/test_util.h"

struct ShotSeries {
    ProgramRun run;
    std::vector<std::string> shots;   // paths; the names are zero-padded frame numbers
};

// The shots a run left in dir, in frame order (none when it left no folder).
inline std::vector<std::string> shot_files(const std::string& dir) {
    std::vector<std::string> shots;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) shots.push_back(e.path().string());
    std::sort(shots.begin(), shots.end());
    return shots;
}

// presses: the input script; series: the QUIL_SHOTS value (e.g. "w14-36:1", seconds of world time);
// env: more settings (e.g. QUIL_SHOTS_FULL=1 for shots of the whole size).
inline ShotSeries run_shot_series(const TempDir& t, const std::string& presses, const std::string& series,
                                  const std::string& seconds, const std::vector<std::string>& env = {}) {
    t.write("press.txt", presses);
    mkdir(t.at("mods").c_str(), 0700);
    ShotSeries s;
    RunOptions o = {{"QUIL_INPUT_SCRIPT=" + t.at("press.txt"), "QUIL_SHOTS=" + series, "QUIL_SHOTS_DIR=" + t.at("shots"),
                     "QUIL_MODS_DIR=" + t.at("mods"), "QUIL_PIPE_SYNC=1",
                     "QUIL_PIPELINE_CACHE=" + t.at("pipeline-cache.bin")},
                    false, true};
    o.env.insert(o.env.end(), env.begin(), env.end());
    s.run = run_program(QUIL_EXE, {"--profile", t.at("profile"), "--seconds", seconds}, o);
    s.shots = shot_files(t.at("shots"));
    return s;
}
