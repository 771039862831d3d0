// Engine B's screen bench driven through the frame hook by pad scripts of (buttons, frames) steps,
// with the part manager's heap copies of the files the screens take.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "game/foundation/heaps.h"
#include "tests/game/engine_b/engb_screens_env.h"

namespace engb_screens_pad {

using engb_screens_test::g_sounds;

// A copy of a file in a block of the game heaps, as the part manager's loader hands it over.
inline void* heap_copy(const std::string& file) {
    void* b = gmem_alloc((uint32_t)file.size());
    memcpy(b, file.data(), file.size());
    return b;
}

// One step of a pad script: these buttons pressed on each of so many frames.
struct PadStep {
    std::vector<int> buttons;
    int frames;
};
inline std::vector<PadStep> joined(std::vector<PadStep> a, const std::vector<PadStep>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class ScreenTest : public engb_screens_test::Bench {
  protected:
    void TearDown() override {
        Bench::TearDown();
        engb_screen = 0;
    }
    // What the last frame queued or drew.
    static int32_t draws() {
        return engb_sprite_list.count + engb_draw_state.text_count + engb_box_set.count +
               engb_screens_test::g_direct_draws;
    }
    // One frame of Engine B's frame hook with these buttons.
    static void frame(const std::vector<int>& buttons = {}) {
        press(std::vector<int32_t>(buttons.begin(), buttons.end()));
        engb_screens_test::g_direct_draws = 0;
        b_frame();
        press({});
    }
    static void run(const std::vector<PadStep>& script) {
        for (const PadStep& s : script)
            for (int f = 0; f < s.frames; f++) frame(s.buttons);
    }
};

}  // namespace engb_screens_pad
