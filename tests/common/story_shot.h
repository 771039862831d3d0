// What the story shots share: a timed Vulkan run of quil on the build's fixture game data with the
// validation layer, an input script and a shot, draws waiting for their pipelines; and the shot's
// pixels read by rectangles of the 480 x 272 screen (4 and 1080 / 272 pixels a unit).
#pragma once

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/common/test_util.h"

namespace story_shot {

struct Box {
    int x, y, w, h;
};

constexpr double kScaleX = 1920.0 / 480.0, kScaleY = 1080.0 / 272.0;

// A rectangle of the 480 x 272 screen on the shot.
inline Box on_shot(double x, double y, double w, double h) {
    return {(int)std::lround(x * kScaleX), (int)std::lround(y * kScaleY), (int)std::lround(w * kScaleX),
            (int)std::lround(h * kScaleY)};
}

struct Rgb {
    double r, g, b;
};

// Pixels of the 1920-wide RGBA shot within tol of c in every channel, inside b.
inline int count_near(const std::vector<uint8_t>& px, const Box& b, Rgb c, int tol) {
    int n = 0;
    for (int y = b.y; y < b.y + b.h; y++)
        for (int x = b.x; x < b.x + b.w; x++) {
            const uint8_t* p = &px[((size_t)y * 1920 + x) * 4];
            n += std::abs(p[0] - c.r) <= tol && std::abs(p[1] - c.g) <= tol && std::abs(p[2] - c.b) <= tol;
        }
    return n;
}

// quil for the seconds with the presses as its input script, writing the shot.
inline ProgramRun run(const TempDir& t, const std::string& presses, const char* seconds, const std::string& shot) {
    t.write("press.txt", presses);
    mkdir(t.at("mods").c_str(), 0700);
    return run_program(QUIL_EXE, {"--profile", t.at("profile"), "--seconds", seconds, "--shot", shot},
                       {{"QUIL_INPUT_SCRIPT=" + t.at("press.txt"), "QUIL_VK_VALIDATION=1",
                         "QUIL_MODS_DIR=" + t.at("mods"), "QUIL_PIPE_SKIP=strict",
                         "QUIL_PIPELINE_CACHE=" + t.at("pipeline-cache.bin")},
                        false, true});
}

}  // namespace story_shot
