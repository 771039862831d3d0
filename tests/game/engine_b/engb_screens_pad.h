// What Engine B's screen suites share: the sound calls recorded, pad 0 pressed by frame, pad
// scripts of (buttons, frames) steps run through Engine B's frame hook, and the draws a frame
// queued (sprites, texts and rectangles).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/engine_b/engine_b.h"
#include "game/engine_b/parts/records.h"
#include "game/engine_b/text.h"
#include "game/foundation/heaps.h"
#include "game/pad/gutil_pad.h"
#include "game/util/sound_table.h"

namespace engb_screens_pad {

// The interface sounds as "se04 0", the music calls as "bgm_play 0 37 128".
inline std::vector<std::string> g_sounds;
inline void watch(const char* call, int32_t g, int32_t a, int32_t b) {
    std::string s = std::string(call) + " " + std::to_string(g);
    if (strncmp(call, "se", 2) != 0) s += " " + std::to_string(a) + " " + std::to_string(b);
    g_sounds.push_back(s);
}

// A copy of a file in a block of the game heaps, as the part manager's loader hands it over.
inline void* heap_copy(const std::string& file) {
    void* b = gmem_alloc((uint32_t)file.size());
    memcpy(b, file.data(), file.size());
    return b;
}

// Pad 0 on this frame: the buttons pressed afresh (and held).
inline void pad(const std::vector<int>& buttons) {
    PadRecord& r = gsys_pad_records[0];
    r.pressed = r.repeat = r.held = 0;
    for (int b : buttons) {
        const uint64_t m = gutil_pad_data().logical_masks[b];
        r.pressed |= m, r.repeat |= m, r.held |= m;
    }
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

class ScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        memset(gsys_pad_records, 0, sizeof gsys_pad_records);
        gutil_snd_watch = watch;
        g_sounds.clear();
    }
    void TearDown() override {
        gutil_snd_watch = nullptr;
        memset(gsys_pad_records, 0, sizeof gsys_pad_records);
        engb_screen = 0;
    }
    // What the last frame queued: sprites, texts and rectangles.
    static int32_t draws() { return engb_sprite_list.count + engb_draw_state.text_count + engb_box_set.count; }
    // One frame of Engine B's frame hook with these buttons.
    static void frame(const std::vector<int>& buttons = {}) {
        pad(buttons);
        b_frame();
        pad({});
    }
    static void run(const std::vector<PadStep>& script) {
        for (const PadStep& s : script)
            for (int f = 0; f < s.frames; f++) frame(s.buttons);
    }
};

}  // namespace engb_screens_pad
