// Story runs of quil on the Vulkan back end that shoot a series of small frames (480 x 270 pixels,
// about a layout unit a pixel), and the frames read by rectangles of layout units: the share of a
// rectangle's pixels that pass a test, and whether any frame of a window of ticks passes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/common/shot_series.h"
#include "tests/common/story_shot.h"
#include "tests/common/test_util.h"
#include "tests/game/app/app_run_env.h"

namespace frame_series {

// One frame of the series: its number and its 480 x 270 RGBA pixels.
struct Frame {
    int number = 0;
    std::vector<uint8_t> px;
    const uint8_t* at(double ux, double uy) const {
        const int x = std::clamp((int)ux, 0, 479), y = std::clamp((int)(uy * 270.0 / 272.0), 0, 269);
        return &px[((size_t)y * 480 + x) * 4];
    }
    // The share of the pixels of the unit rectangle [x0, x1) x [y0, y1) that pass.
    double share(double x0, double y0, double x1, double y1, const std::function<bool(const uint8_t*)>& pass) const {
        int n = 0, in = 0;
        for (double y = y0; y < y1; y += 1)
            for (double x = x0; x < x1; x += 1, n++) in += pass(at(x, y));
        return n ? (double)in / n : 0;
    }
};

// A pixel of light grey to white, and a pixel's luminance.
inline bool light(const uint8_t* p) { return std::min({p[0], p[1], p[2]}) >= 200; }
inline int luminance(const uint8_t* p) { return (p[0] * 3 + p[1] * 6 + p[2]) / 10; }

// The presses of an input story of tests/fixtures/input before tick `until`.
inline std::string story_presses(const char* story, int until) {
    const std::string script = read_file(std::string(QUIL_SOURCE_DIR) + "/tests/fixtures/input/" + story);
    std::string out;
    for (size_t at = 0; at < script.size();) {
        const size_t end = std::min(script.find('\n', at), script.size());
        const std::string line = script.substr(at, end - at);
        if (!line.empty() && line[0] != '#' && atoi(line.c_str()) < until) out += line + "\n";
        at = end + 1;
    }
    return out;
}

// Runs the presses to their END at tick `end` with a series of frames, in t's profile (which an
// earlier run may have left); the frames in order.
inline std::vector<Frame> series_run_in(const TempDir& t, const std::string& presses, int end,
                                        const std::string& series) {
    const std::string shot = t.at("end.png");
    const ProgramRun r = app_run::shot_run(t, presses + std::to_string(end) + " END\n", shot,
                                           {"QUIL_SHOTS=" + series, "QUIL_SHOTS_DIR=" + t.at("shots")});
    EXPECT_EQ(r.code, 0) << r.out;
    story_shot::expect_the_script_s_end(r, end);
    story_shot::expect_a_whole_shot(r, shot);
    std::vector<Frame> out;
    for (const std::string& f : shot_files(t.at("shots"))) {
        Frame k;
        k.number = std::stoi(f.substr(f.rfind('/') + 2));
        uint32_t w = 0, h = 0;
        k.px = png_pixels(read_file(f), &w, &h);
        EXPECT_EQ(w, 480u);
        EXPECT_EQ(h, 270u);
        if (w == 480 && h == 270) out.push_back(std::move(k));
    }
    return out;
}

// Runs the presses to their END at tick `end` on the null back end in t's profile, for a series run
// after it in the same profile (one that loads what they saved, say); whether the run ended well.
inline bool null_run_in(const TempDir& t, const std::string& presses, int end) {
    t.write("before.txt", presses + std::to_string(end) + " END\n");
    mkdir(t.at("mods").c_str(), 0700);
    const ProgramRun r = run_program(QUIL_EXE, {"--profile", t.at("profile"), "--seconds", "100000"},
                                     {{"QUIL_INPUT_SCRIPT=" + t.at("before.txt"), "QUIL_GPU=null",
                                       "QUIL_MODS_DIR=" + t.at("mods"), "QUIL_PIPE_SYNC=1"},
                                      false,
                                      true});
    EXPECT_EQ(r.code, 0) << "the run before:\n" << r.out;
    return r.code == 0;
}

// The same run in a profile of its own.
inline std::vector<Frame> series_run(const std::string& presses, int end, const std::string& series) {
    const TempDir t;
    return series_run_in(t, presses, end, series);
}

// The frames of the series from tick `from` to tick `to`.
inline std::vector<const Frame*> between(const std::vector<Frame>& v, int from, int to) {
    std::vector<const Frame*> out;
    for (const Frame& f : v)
        if (f.number >= from && f.number <= to) out.push_back(&f);
    return out;
}

// Does any frame of the window pass? Each frame's reason when none does.
inline bool any_frame(const std::vector<const Frame*>& window,
                      const std::function<std::string(const Frame&)>& fault, std::string* why) {
    why->clear();
    for (const Frame* f : window) {
        const std::string w = fault(*f);
        if (w.empty()) return true;
        *why += "frame " + std::to_string(f->number) + ": " + w + "\n";
    }
    if (window.empty()) *why = "no frame in the window";
    return false;
}

// A share as a whole percent.
inline std::string percent(double v) {
    char b[16];
    snprintf(b, sizeof b, "%.0f %%", v * 100);
    return b;
}

}  // namespace frame_series
