// What the suites of Engine C's parts share: game heaps, recording doubles of the scaled sprite
// draw's end and of the glyph draws, pictures of a known size that never die (a high count),
// made by the parts' texture maker from a name, and a small file system of named files behind
// Engine C's file calls.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "game/engine_b/draw.h"
#include "game/engine_c/engine_c.h"
#include "game/engine_c/parts/parts.h"
#include "game/foundation/heaps.h"
#include "game/gfx/gfx_textures.h"
#include "game/util/scaled_draw.h"
#include "tests/game/app/app_env.h"

namespace engc_parts_test {

struct Sprite {
    const void* texture;
    uint32_t colour;
    float x, y, z, w, h, u, v, uw, vh;
};
inline std::vector<Sprite> g_sprites;

struct Glyph {
    int32_t x, y, z;
    uint32_t colour;
    std::string text;
    int32_t font;
    float size;
};
inline std::vector<Glyph> g_glyphs;

inline const EngbDrawOps kRecord = {
    [](const RefHandle* t, uint32_t colour, int32_t, int32_t, float x, float y, float z, float w, float h, float u,
       float v, float uw, float vh) { g_sprites.push_back({t->obj, colour, x, y, z, w, h, u, v, uw, vh}); },
    [](int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t) { ADD_FAILURE() << "no flat rectangle"; },
    nullptr,
    nullptr,
};

inline void record_text(int32_t x, int32_t y, int32_t z, uint32_t colour, const char* text, int32_t font,
                        float size) {
    g_glyphs.push_back({x, y, z, colour, text, font, size});
}

// Pictures by file: the size comes from this table (width x height texels; 64 x 64 for a file it
// does not hold), the object lives as long as the program.
struct Picture {
    uint16_t w, h;
};
inline std::map<std::string, Picture>& pictures() {
    static std::map<std::string, Picture> p;
    return p;
}
inline std::deque<EngineTexture>& made() {
    static std::deque<EngineTexture> t;
    return t;
}
inline std::vector<std::string> g_made_names;

inline EngineResource* picture(uint16_t w, uint16_t h, const char* name = "") {
    EngineTexture& t = made().emplace_back();
    t.width = w, t.height = h, t.refs = 1 << 20;
    strncpy(t.name, name, sizeof t.name - 1);
    return (EngineResource*)&t;
}

// A file's bytes are its own name: the picture's size is looked up by the bytes it is made from,
// the texture is named by the name the caller gives.
inline void make(RefHandle* out, uint32_t, const char* name, const void* data, uint64_t size) {
    g_made_names.push_back(name);
    auto it = pictures().find(std::string((const char*)data, size));
    Picture p = it == pictures().end() ? Picture{64, 64} : it->second;
    handle_init_from_ptr(out, picture(p.w, p.h, name), 1, 0);
}

inline const EngineTexture* tex(const RefHandle& h) { return (const EngineTexture*)h.obj; }

// Files by name: their bytes (a picture's bytes are its name).
inline std::map<std::string, std::string>& files() {
    static std::map<std::string, std::string> f;
    return f;
}
inline std::vector<std::string> g_reads;

inline EngcLoadOps file_ops() {
    EngcLoadOps ops = *engc_load_default_ops();
    ops.file_size = [](const char* name) {
        auto it = files().find(name);
        return it == files().end() ? 0 : (int32_t)it->second.size();
    };
    ops.file_load = [](const char* name, uint32_t) -> void* {
        g_reads.push_back(name);
        auto it = files().find(name);
        if (it == files().end()) return nullptr;
        void* b = gmem_alloc(it->second.size());
        memcpy(b, it->second.data(), it->second.size());
        return b;
    };
    return ops;
}

inline void* heap_copy(const std::vector<uint8_t>& b) {
    void* p = gmem_alloc(b.size());
    memcpy(p, b.data(), b.size());
    return p;
}

// Records the parts' draws on the scale pair given; pictures come from make().
class PartsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_[0] = screen_scale_x, saved_[1] = screen_scale_y;
        scale(1.0f, 1.0f);
        g_sprites.clear();
        g_glyphs.clear();
        g_made_names.clear();
        g_reads.clear();
        engb_draw_ops_set(&kRecord);
        engc_draw_text_set(record_text);
        engc_parts_texture_fn_set(make);
        ops_ = file_ops();
        engc_load_ops_set(&ops_);
    }
    void TearDown() override {
        engb_draw_ops_set(nullptr);
        engc_draw_text_set(nullptr);
        engc_parts_texture_fn_set(nullptr);
        engc_load_ops_set(nullptr);
        screen_scale_x = saved_[0], screen_scale_y = saved_[1];
        files().clear();
        pictures().clear();
    }
    static void scale(float x, float y) { screen_scale_x = x, screen_scale_y = y; }

    float saved_[2];
    EngcLoadOps ops_;
};

}  // namespace engc_parts_test
