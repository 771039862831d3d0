// What the suites of Engine C's scenes share: a recording table of the scenes' drawing and sounds
// (one line per call, every text byte 8 pixels wide), files served from a map through Engine C's
// load table, and a registry whose other scenes only note that they became current.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/parts/parts.h"
#include "game/engine_c/scenes/scene_ops.h"
#include "game/util/task_slots.h"
#include "tests/game/engine_c/chart_env.h"

namespace scene_test {

using namespace chart_test;

inline std::vector<std::string> g_drawn;
inline std::vector<int32_t> g_sounds;
inline std::map<std::string, Bytes> g_files;
inline std::vector<int32_t> g_entered;

inline std::string n(int32_t v) { return std::to_string(v); }
inline std::string f(float v) { return std::to_string((int)v); }
inline const CSceneOps kRecord = {
    [](int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const RefHandle*, const uint8_t*, int32_t flag, float sx,
       float sy, float sw, float sh) {
        g_drawn.push_back("sprite " + n(x) + "," + n(y) + " " + n(z) + " " + n(w) + "x" + n(h) + " " + n(flag) + " src " +
                          f(sx) + "," + f(sy) + " " + f(sw) + "x" + f(sh));
    },
    [](int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const uint8_t*) {
        g_drawn.push_back("rect " + n(x) + "," + n(y) + " " + n(z) + " " + n(w) + "x" + n(h));
    },
    [](int32_t x, int32_t y, int32_t z, const char* t, int32_t row, int32_t step, const uint8_t*, int32_t) {
        g_drawn.push_back("text " + n(x) + "," + n(y) + " " + n(z) + " " + t + " row " + n(row) + " step " + n(step));
    },
    [](int32_t x, int32_t y, int32_t z, uint16_t code, int32_t, int32_t) {
        g_drawn.push_back("code " + n(x) + "," + n(y) + " " + n(z) + " " + n(code));
    },
    [](int32_t kind, int32_t x, int32_t y, int32_t z, int32_t p, const uint8_t*) {
        g_drawn.push_back("mark " + n(kind) + " " + n(x) + "," + n(y) + " " + n(z) + " " + n(p));
    },
    [](int32_t x, int32_t y, int32_t z, int32_t value, const uint8_t*, int32_t p) {
        g_drawn.push_back("number " + n(x) + "," + n(y) + " " + n(z) + " " + n(value) + " " + n(p));
    },
    [](int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const uint8_t*) {
        g_drawn.push_back("brackets " + n(x) + "," + n(y) + " " + n(z) + " " + n(w) + "x" + n(h));
    },
    [](int32_t style, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const uint8_t*, int32_t) {
        g_drawn.push_back("panel " + n(style) + " " + n(x) + "," + n(y) + " " + n(z) + " " + n(w) + "x" + n(h));
    },
    [](int32_t kind, int32_t x, int32_t y, int32_t z, int32_t step, const uint8_t*) {
        g_drawn.push_back("window " + n(kind) + " " + n(x) + "," + n(y) + " " + n(z) + " " + n(step));
    },
    [](const uint8_t*, int32_t x1, int32_t y1, int32_t z, int32_t x2, int32_t y2) {
        g_drawn.push_back("line " + n(x1) + "," + n(y1) + " " + n(x2) + "," + n(y2) + " " + n(z));
    },
    [](int32_t, int32_t s) { g_sounds.push_back(s); },
    [](int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, int32_t p, const uint8_t*) {
        g_drawn.push_back("gauge " + n(x) + "," + n(y) + " " + n(z) + " " + n(w) + "x" + n(h) + " " + n(p));
    },
    // Every byte of a text is 8 pixels wide.
    [](const char* t, int32_t, int32_t) { return (int32_t)(8 * strlen(t)); },
};
inline int drawn(const std::string& prefix) {
    int k = 0;
    for (const std::string& d : g_drawn) k += d.rfind(prefix, 0) == 0;
    return k;
}

template <int Id>
void noted(int32_t) {
    if (g_entered.empty() || g_entered.back() != Id) g_entered.push_back(Id);
}

// Clean banks, the recording table, files from g_files, and scenes 1..12 noted unless a test
// registers its own.
class SceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        memset(engc_state_bank, 0, sizeof *engc_state_bank);
        memset(engc_system_record, 0, sizeof *engc_system_record);
        g_drawn.clear();
        g_sounds.clear();
        g_files.clear();
        g_entered.clear();
        ops = *engc_load_default_ops();
        ops.file_size = [](const char* name) {
            auto it = g_files.find(name);
            return it == g_files.end() ? 0 : (int32_t)it->second.size();
        };
        ops.file_load = [](const char* name, uint32_t) {
            auto it = g_files.find(name);
            return it == g_files.end() ? nullptr : heap_copy(it->second);
        };
        engc_load_ops_set(&ops);
        cscene_ops_set(&kRecord);
        registry({});
        set_pad({});
    }
    // Scenes 1..12 registered: the given handlers, the others only noted.
    void registry(const std::map<int32_t, CSceneHandler>& own) {
        static const std::map<int32_t, CSceneHandler> kNoted = {
            {1, noted<1>}, {2, noted<2>}, {3, noted<3>},   {4, noted<4>},   {5, noted<5>},
            {6, noted<6>}, {7, noted<7>}, {10, noted<10>}, {11, noted<11>}, {12, noted<12>}};
        engc_handlers_init();
        for (const auto& [id, h] : kNoted) engc_register_handler(id, own.count(id) ? own.at(id) : h);
    }
    void TearDown() override {
        cscene_ops_set(nullptr);
        engc_load_ops_set(nullptr);
        set_pad({});
    }
    // Frames of the registry, the pad given for the first one.
    void frames(int k, const Pad& pad = {}) {
        for (int i = 0; i < k; i++) {
            set_pad(i == 0 ? pad : Pad{});
            engc_handlers_frame();
        }
        set_pad({});
    }
    // One frame with the pad, the drawing of that frame kept.
    void frame(const Pad& pad = {}) {
        g_drawn.clear();
        frames(1, pad);
    }
    // What the kept drawing holds that begins with the prefix.
    static std::vector<std::string> drawn_from(const std::string& prefix) {
        std::vector<std::string> v;
        for (const std::string& d : g_drawn)
            if (d.rfind(prefix, 0) == 0) v.push_back(d);
        return v;
    }
    // Frames until the handler is current, at most 40.
    bool until(CSceneHandler h) {
        for (int i = 0; i < 40 && engc_handlers.current != h; i++) frames(1);
        return engc_handlers.current == h;
    }
    EngcLoadOps ops{};
};

}  // namespace scene_test

namespace scene_test {

// Answers the open popup with v: its choice set, then confirmed every other frame until it has
// finished, its task run as the frame runs it.
inline void answer_popup(int32_t v) {
    engc_part_popup_set_result(v);
    for (int f = 0; f < 200 && !engc_part_popup_state(); f++) {
        set_pad(f % 2 ? Pad{{5}} : Pad{});
        gutil_task_run(0, 80);
    }
    set_pad({});
}

}  // namespace scene_test
