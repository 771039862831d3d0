// A bench for Engine B's screens run frame by frame in process: pad 0's presses scripted by
// frame, the interface sounds and music calls the sound table reports, and a count of what a frame
// queued or drew (sprites, texts, boxes and direct rectangles). Drawing goes nowhere.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/engine_b/draw.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/parts/records.h"
#include "game/engine_b/text.h"
#include "game/foundation/app_flags.h"
#include "game/pad/gsys_input.h"
#include "game/pad/gutil_pad.h"
#include "game/util/sound_table.h"
#include "tests/game/app/app_env.h"

namespace engb_screens_test {

// Logical button names of a pad script.
constexpr int32_t kConfirm = 5, kCancel = 6, kUp = 12, kRight = 13, kDown = 14, kLeft = 15, kMenu = 4, kHelp = 7;

// Presses by frame (1-based): each listed button is pressed on that frame only.
using PadScript = std::map<int32_t, std::vector<int32_t>>;

inline std::vector<std::string> g_sounds;   // "se02", "bgm_play 34" ...
inline int32_t g_direct_draws;

inline const EngbDrawOps kCountingOps = {
    [](const RefHandle*, uint32_t, int32_t, int32_t, float, float, float, float, float, float, float, float, float) {
        g_direct_draws++;
    },
    [](int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t) { g_direct_draws++; },
    [](int32_t, int32_t, int32_t, int32_t, int32_t, const RefHandle*, int32_t, int32_t, int32_t, int32_t, uint32_t,
       int32_t, int32_t, int32_t, float) { g_direct_draws++; },
    [](uint32_t, int32_t, float, float, float, float, float) { g_direct_draws++; },
};

struct FrameResult {
    int32_t draws;            // what the last frame drew or queued
    std::vector<std::string> sounds;   // over all frames
};

class Bench : public ::testing::Test {
  protected:
    void SetUp() override {
        app_game_selector.running = 1;
        app_game_selector.requested = 1;
        engb_draw_ops_set(&kCountingOps);
        gutil_snd_watch = [](const char* call, int32_t, int32_t a, int32_t) {
            std::string s = call;
            if (s.rfind("se", 0) != 0) s += " " + std::to_string(a);
            g_sounds.push_back(s);
        };
        memset(&gsys_pad_records[0], 0, sizeof gsys_pad_records[0]);
        g_sounds.clear();
    }
    void TearDown() override {
        gutil_snd_watch = nullptr;
        engb_draw_ops_set(nullptr);
        memset(&gsys_pad_records[0], 0, sizeof gsys_pad_records[0]);
    }
    static void press(const std::vector<int32_t>& buttons) {
        PadRecord& r = gsys_pad_records[0];
        r.pressed = r.repeat = r.held = 0;
        for (int32_t b : buttons) {
            const uint64_t m = gutil_pad_data().logical_masks[b];
            r.pressed |= m, r.repeat |= m, r.held |= m;
        }
    }
    // Runs the screen machine for the frames; only the screens' own sounds are kept.
    static FrameResult run(const PadScript& script, int32_t frames) {
        FrameResult out{};
        g_sounds.clear();
        for (int32_t f = 1; f <= frames; f++) {
            auto it = script.find(f);
            press(it == script.end() ? std::vector<int32_t>{} : it->second);
            engb_sprite_list_clear();
            engb_box_set.count = 0;
            engb_text_frame_begin();
            g_direct_draws = 0;
            b_parts_update();
            out.draws = engb_sprite_list.count + engb_draw_state.text_count + engb_box_set.count + g_direct_draws;
        }
        press({});
        for (const std::string& s : g_sounds)
            if (s.rfind("se", 0) == 0 || s.rfind("bgm_play", 0) == 0) out.sounds.push_back(s);
        return out;
    }
};

}  // namespace engb_screens_test
