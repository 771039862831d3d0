// What the suites of Engine B's extras menu, music room and replay gallery share: a scripted pad
// (per frame, the logical buttons down and whether freshly), a sound log, test-owned textures for
// the files the screens load, and a frame runner over the screen machine that counts what the
// last frame queued.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/app/texture_registry.h"
#include "game/engine_b/banks.h"
#include "game/engine_b/draw.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/extras.h"
#include "game/engine_b/parts/part_files.h"
#include "game/engine_b/parts/records.h"
#include "game/engine_b/text.h"
#include "game/foundation/heaps.h"
#include "game/gfx/gfx_textures.h"
#include "tests/game/app/app_env.h"

namespace engb_extras_bench {

// A button held on a frame: pressed freshly (2) or as a repeat pulse (1).
struct Press {
    int32_t frame, button, state = 2;
};

struct Sound {
    std::vector<std::string> log;
    int32_t playing = -1;    // music id, -1 none
    bool ended = false;      // the playing track has come to its end
};

inline std::vector<Press> g_script;
inline int32_t g_frame;
inline Sound g_sound;

inline int32_t button(int32_t n) {
    int32_t s = 0;
    for (const Press& p : g_script)
        if (p.frame == g_frame && p.button == n) s = p.state;
    return s;
}

inline const EngbExtrasIo kIo = {
    button,
    [](int32_t n) { g_sound.log.push_back("se " + std::to_string(n)); },
    [](int32_t, int16_t id, int16_t volume, int32_t) {
        g_sound.log.push_back("play " + std::to_string(id) + " " + std::to_string(volume));
        g_sound.playing = id;
        g_sound.ended = false;
    },
    [](int32_t, int16_t id, int32_t start) {
        g_sound.log.push_back("prepare " + std::to_string(id) + " " + std::to_string(start));
    },
    [](int32_t) {
        g_sound.log.push_back("stop");
        g_sound.playing = -1;
    },
    [](int32_t) { return g_sound.playing >= 0 && !g_sound.ended; },
    []() { return g_sound.playing >= 0 && !g_sound.ended; },
    []() { return 1; },
    [](int32_t g) {
        g_sound.log.push_back("group stop " + std::to_string(g));
        g_sound.playing = -1;
    },
};

// Every file the screens load is a 16-byte block made into a 64 x 32 texture the test owns, but
// for the widget pictures, which are missing (the widget is free at once).
inline std::map<std::string, EngineTexture> g_textures;
inline const EngbPartFileOps kFiles = {
    [](const char* name) -> uint32_t { return strncmp(name, "engb/gallery", 12) == 0 ? 16u : 0u; },
    [](const char*, uint32_t size) -> void* { return gmem_alloc(size); },
    [](RefHandle* out, uint32_t, const char* name, const void*, uint32_t) {
        EngineTexture& t = g_textures[name];
        strncpy(t.name, name, sizeof t.name - 1);
        t.width = 64, t.height = 32, t.refs = 1000, t.destroy_now = 1;
        handle_init_from_ptr(out, (EngineResource*)&t, 1, 0);
    },
};

// A test texture for a handle the screen keeps.
inline void give_texture(RefHandle* h, const char* name) {
    void* block = gmem_alloc(16);
    RefHandle made;
    handle_init_null(&made);
    kFiles.texture(&made, 2, name, block, 16);
    gutil_handle_copy_assign(h, &made);
    handle_release(&made);
    gmem_free(block);
}

// What the last frame queued: textured sprites, texts and boxes.
struct Queued {
    int32_t sprites, texts, boxes;
};

inline Queued run_frames(int32_t frames) {
    Queued q{};
    for (int32_t f = 0; f < frames; f++) {
        engb_sprite_list_clear();
        engb_text_frame_begin();
        engb_box_set.count = 0;
        b_parts_update();
        q = {engb_sprite_list.count, engb_draw_state.text_count, engb_box_set.count};
        g_frame++;
    }
    return q;
}

// The banks cleared, the pad and sound replaced and the screens' records fresh.
class Screens : public ::testing::Test {
  protected:
    void SetUp() override {
        g_script.clear();
        g_frame = 0;
        g_sound = {};
        memset(engb_game_bank, 0, sizeof *engb_game_bank);
        memset(engb_system_bank, 0, sizeof *engb_system_bank);
        engb_extras_io_set(&kIo);
        engb_part_file_ops_set(&kFiles);
        engb_draw_ops_set(&engb_draw_ops_none);
        engb_screen_scale_x = 4.0f;
        engb_screen_scale_y = 1080.0f / 272.0f;
        engb_part_widgets_reset();
    }
    void TearDown() override {
        engb_extras_io_set(nullptr);
        engb_part_file_ops_set(nullptr);
        engb_draw_ops_set(nullptr);
    }
    // The script's frames count from the next frame run.
    void script(std::vector<Press> presses) {
        for (Press& p : presses) p.frame += g_frame;
        g_script = std::move(presses);
    }
};

}  // namespace engb_extras_bench
