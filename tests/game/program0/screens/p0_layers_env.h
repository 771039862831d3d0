// What the screen layer suites share: textures of given sizes that the texture makers hand out by
// name, the sprite table's file calls over them, a recording of the game-side sprite routines and
// of the texts the late hook lays out, and a fixture that empties the whole screen layer.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/app/app.h"
#include "game/app/flow.h"
#include "game/foundation/game_data.h"
#include "game/foundation/handle_table.h"
#include "game/foundation/heaps.h"
#include "game/gfx/gfx_textures.h"
#include "game/program0/message_page.h"
#include "game/program0/p0_data.h"
#include "game/program0/program0.h"
#include "game/program0/screens/effects.h"
#include "game/program0/screens/frames.h"
#include "game/program0/screens/refused.h"
#include "game/program0/screens/sprites.h"
#include "game/util/picture_slots.h"
#include "game/util/scaled_draw.h"
#include "game/util/task_slots.h"
#include "tools/script_asm/script_asm.h"

namespace p0_layers_test {

// A texture the test owns: its count starts high, so that nothing the layer does destroys it.
struct FakeTexture {
    EngineTexture t{};
    FakeTexture(const char* name, uint16_t w, uint16_t h) {
        snprintf(t.name, sizeof t.name, "%s", name);
        t.width = w;
        t.height = h;
        t.refs = 1000;
        t.destroy_now = 1;
    }
    EngineResource* obj() { return (EngineResource*)&t; }
};

inline std::map<std::string, FakeTexture*> g_textures;   // by file name

inline void make_texture(RefHandle* out, const char* name, const void*, uint64_t) {
    auto it = g_textures.find(name);
    handle_init_from_ptr(out, it == g_textures.end() ? nullptr : it->second->obj(), 1, 0);
}

// Sprite image files exist for the named textures; their blocks are 16 bytes of the game heaps.
inline std::vector<std::string> g_sprite_files;   // the names the table asked for
inline const SpriteFileOps kSpriteFiles = {
    [](const char* name) {
        g_sprite_files.push_back(name);
        return g_textures.count(name) ? 16 : 0;
    },
    [](const char* name, int32_t size) -> void* {
        void* b = gmem_alloc((uint64_t)size);
        memset(b, 0, (size_t)size);
        return g_textures.count(name) ? b : (gmem_free(b), nullptr);
    },
    make_texture,
};

// What reached the sprite routines, in order: textured sprites ('s'), flat rectangles ('r'),
// corner-coloured sprites ('g'), and texts laid out by the late hook ('t').
struct Drawn {
    char kind;
    const void* texture;
    float x, y, z, w, h;
    float sx, sy, sw, sh;
    uint32_t colour;     // first corner for 'g'
    uint32_t colours[4];
    std::string text;
};
inline std::vector<Drawn> g_drawn;

inline const GutilSpriteOps kRecorder = {
    [](const RefHandle* t, uint32_t colour, uint32_t, uint32_t, float x, float y, float z, float w, float h, float sx,
       float sy, float sw, float sh) {
        g_drawn.push_back({'s', t->obj, x, y, z, w, h, sx, sy, sw, sh, colour, {}, {}});
    },
    [](int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, uint32_t colour, uint32_t) {
        g_drawn.push_back(
            {'r', nullptr, (float)x, (float)y, (float)z, (float)w, (float)h, 0, 0, 0, 0, colour, {}, {}});
    },
    [](int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const RefHandle* t, int32_t sx, int32_t sy, int32_t sw,
       int32_t sh, const uint32_t* c, uint32_t) {
        g_drawn.push_back({'g', t->obj, (float)x, (float)y, (float)z, (float)w, (float)h, (float)sx, (float)sy,
                           (float)sw, (float)sh, c[0], {c[0], c[1], c[2], c[3]}, {}});
    },
    [](const EngineResource* t) -> const char* { return ((const EngineTexture*)t)->name; },
};

inline std::vector<Drawn> drawn(char kind) {
    std::vector<Drawn> out;
    for (const Drawn& d : g_drawn)
        if (d.kind == kind) out.push_back(d);
    return out;
}

// Everything of the screen layer empty, recorded drawing at one display pixel per unit, the
// embedded game data (or the test's record).
class LayerTest : public ::testing::Test {
  protected:
    GameData data_ = {8ull << 20, 8ull << 20, 1024, {}, nullptr};
    float saved_scale_[2] = {screen_scale_x, screen_scale_y};

    void SetUp() override {
        game_data_install(&data_);
        screen_scale_x = screen_scale_y = 1.0f;
        scr_virtual_screen_set(1);
        gutil_sprite_ops_set(&kRecorder);
        mode_sprite_file_ops_set(&kSpriteFiles);
        mode_ui_texture_maker_set(make_texture);
        p0_refused_reset();
        empty_layer();
        g_drawn.clear();
        g_sprite_files.clear();
    }
    void TearDown() override {
        empty_layer();
        scr_effects_reset();
        gutil_sprite_ops_set(nullptr);
        mode_sprite_file_ops_set(nullptr);
        mode_ui_texture_maker_set(nullptr);
        screen_scale_x = saved_scale_[0], screen_scale_y = saved_scale_[1];
        game_data_install(&app_test_data());
    }
    static const GameData& app_test_data() {
        static const GameData d = {8ull << 20, 8ull << 20, 1024, {}, nullptr};
        return d;
    }
    void use(const P0Data* p0) {
        data_.p0 = p0;
        game_data_install(&data_);
    }
    static void empty_layer() {
        scr_reset_all();
        mode_sprite_images_release();
        mode_sprite_table_reset();
        mode_box_textures_release();
        mode_ui_resources_release();
        mode_sprite_queue_clear();
        mode_frame_list_clear();
        scr_text_queue.count = 0;
        memset(&scr_tween56_table, 0, sizeof scr_tween56_table);
        mode_boot_done = 1;
        mode_word = 900;   // the mode machine rests: only its bookkeeping runs
    }
    // One frame of program 0 as the application runs it: frame hook, tasks, late hook.
    static void frame() {
        flow_frame_hook();
        gutil_task_run(0, 128);
        flow_late_hook();
    }
};

// A program image assembled from src into the game heaps, installed as slot 0 and made current.
inline void install_script(const std::string& src) {
    std::string img, err;
    ASSERT_TRUE(script_assemble(script_dialect_p0(), src, &img, &err)) << err;
    void* block = gmem_alloc(img.size());
    memcpy(block, img.data(), img.size());
    mscr_set_program_slot(0, block, (uint32_t)img.size());
    mode_select_entry_ptr(0);
}

}  // namespace p0_layers_test
