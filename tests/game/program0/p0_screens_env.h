// What the later screens' suites share: the screen layer emptied with recorded drawing, boot files
// served from memory (pictures come out as the layer suite's named fake textures), the sound calls
// recorded, pad 0 pressed by frame, the live banks and settings block, and frame runners.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "game/foundation/app_flags.h"
#include "game/foundation/heaps.h"
#include "game/pad/gutil_pad.h"
#include "game/util/banks.h"
#include "game/util/mode_frame.h"
#include "game/util/sound_table.h"
#include "tests/game/program0/screens/p0_layers_env.h"

namespace p0_screens_test {

using namespace p0_layers_test;

inline std::map<std::string, std::string> g_files;   // boot files by name
// Makes a boot file the table does not hold yet, when it can (a test's pictures by their names).
inline std::function<bool(const std::string&)> g_file_maker;
// Take the block before passing *size on: a call's arguments are evaluated in no fixed order.
inline void* read_file(const char* name, uint32_t* size) {
    auto it = g_files.find(name);
    if (it == g_files.end() && g_file_maker && g_file_maker(name)) it = g_files.find(name);
    if (it == g_files.end()) return nullptr;
    void* b = gmem_alloc(it->second.size() + 1);
    memcpy(b, it->second.data(), it->second.size());
    *size = (uint32_t)it->second.size();
    return b;
}
// A boot file that makes the named fake texture of w x h.
inline void picture_file(const std::string& name, uint16_t w, uint16_t h) {
    static std::vector<std::unique_ptr<FakeTexture>> kept;
    kept.push_back(std::make_unique<FakeTexture>(name.c_str(), w, h));
    g_textures[name] = kept.back().get();
    g_files[name] = "tex";
}
inline const void* texture_of(const std::string& name) { return g_textures.at(name)->obj(); }

inline std::vector<std::string> g_sounds;
inline void watch(const char* call, int32_t g, int32_t a, int32_t b) {
    std::string s = call;
    if (!strncmp(call, "se", 2) || !strcmp(call, "group_stop")) s += " " + std::to_string(g);
    else s += " " + std::to_string(g) + " " + std::to_string(a) + " " + std::to_string(b);
    g_sounds.push_back(s);
}

// Pad 0 this frame: fresh presses (held too) or auto-repeats.
inline void press(const std::vector<int>& buttons, bool repeat_only = false) {
    PadRecord& r = gsys_pad_records[0];
    r.pressed = r.repeat = r.held = 0;
    for (int b : buttons) {
        const uint64_t m = gutil_pad_data().logical_masks[b];
        r.repeat |= m;
        r.held |= m;
        if (!repeat_only) r.pressed |= m;
    }
}

inline std::string logged(const std::function<void()>& f) {
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

class ScreensTest : public LayerTest {
  protected:
    GameSettingsBlock settings_{};
    SystemFlagBank system_{};
    GameFlagBank game_{};
    AppBanks saved_banks_ = app_banks;
    int32_t saved_running_ = app_game_selector.running;

    void SetUp() override {
        LayerTest::SetUp();
        app_game_selector.running = 0;   // program 0's sound settings
        app_settings_block = &settings_;
        app_banks.system = &system_;
        app_banks.game = &game_;
        settings_.music_level = settings_.effect_level = 10;
        gutil_snd_bind_program();
        memset(gsys_pad_records, 0, sizeof gsys_pad_records);
        boot_files_set(read_file);
        gutil_snd_watch = watch;
        g_sounds.clear();
        mode_menu_word_exchange(0);
    }
    void TearDown() override {
        mode_popup_close();
        gutil_snd_watch = nullptr;
        boot_files_set(nullptr);
        memset(gsys_pad_records, 0, sizeof gsys_pad_records);
        app_banks = saved_banks_;
        app_settings_block = nullptr;
        gutil_snd_state = {};
        gutil_snd_bgm_level = gutil_snd_se_level = nullptr;
        app_game_selector.running = saved_running_;
        LayerTest::TearDown();
    }
    // Frames with these buttons (fresh presses every frame) until done() holds; the frames it took,
    // -1 when it never did.
    static int run(const std::function<bool()>& done, std::initializer_list<int> buttons = {}, int most = 400) {
        for (int f = 0; f < most; f++) {
            if (done()) return f;
            press(buttons);
            frame();
        }
        press({});
        return done() ? most : -1;
    }
    static void tap(std::initializer_list<int> buttons, bool repeat_only = false) {
        press(buttons, repeat_only);
        frame();
        press({});
    }
    static void frames(int n) {
        press({});
        for (int i = 0; i < n; i++) frame();
    }
    // One frame with these buttons whose recorded drawing and sounds start empty.
    static void fresh_frame(std::initializer_list<int> buttons = {}) {
        g_drawn.clear();
        g_sounds.clear();
        tap(buttons);
    }
    static std::vector<Drawn> sprites_of(const void* texture) {
        std::vector<Drawn> out;
        for (const Drawn& d : g_drawn)
            if (d.kind == 's' && d.texture == texture) out.push_back(d);
        return out;
    }
    static std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (const Drawn& d : g_drawn)
            if (d.kind == 't') out.push_back(d.text);
        return out;
    }
};

}  // namespace p0_screens_test
