// A recording controller stand-in for the pad suites: style sets and states per controller id,
// vibration handles per id, touch states, and a log of every call the game makes.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform_modules/plt.h"

namespace pad_test {

struct Controllers {
    std::map<uint32_t, uint32_t> styles;   // id -> style set (absent: 0)
    std::map<uint32_t, PltNpadState> states;
    std::map<uint32_t, int32_t> handle_counts;   // id -> vibration handles offered (up to 2)
    std::vector<uint32_t> supported_ids;
    std::vector<std::pair<uint32_t, PltVibrationValue>> sent;
    std::vector<std::vector<uint8_t>> connect_screens;   // the records shown
    std::vector<std::string> calls;
    uint8_t touch[kPltTouchStateBytes] = {};

    void set_touches(std::initializer_list<int32_t> fingers) {
        memset(touch, 0, sizeof touch);
        const int32_t n = (int32_t)fingers.size();
        memcpy(touch + 8, &n, 4);
        int i = 0;
        for (int32_t f : fingers) memcpy(touch + 16 + 40 * i++ + 12, &f, 4);
    }
    void set_state(uint32_t id, uint64_t buttons, int32_t lx = 0, int32_t ly = 0, int32_t rx = 0, int32_t ry = 0) {
        states[id] = {0, buttons, lx, ly, rx, ry, 1, 0};
    }
};

inline Controllers* current = nullptr;

inline const PltHidDouble kDouble = {
    [] { current->calls.push_back("initialize_npad"); },
    [](uint32_t s) { current->calls.push_back("styles " + std::to_string(s)); },
    [](const uint32_t* ids, uint64_t n) { current->supported_ids.assign(ids, ids + n); },
    [](uint32_t id) {
        auto it = current->styles.find(id);
        return it == current->styles.end() ? 0u : it->second;
    },
    [](uint32_t style, PltNpadState* out, uint32_t id) {
        current->calls.push_back("state " + std::to_string(style) + " " + std::to_string(id));
        auto it = current->states.find(id);
        *out = it == current->states.end() ? PltNpadState{} : it->second;
    },
    [](uint32_t* out, int32_t max, uint32_t id, uint32_t) {
        auto it = current->handle_counts.find(id);
        int32_t n = it == current->handle_counts.end() ? 0 : it->second;
        if (n > max) n = max;
        for (int32_t k = 0; k < n; k++) out[k] = 0x100 * id + (uint32_t)k + 1;
        return n;
    },
    [](uint32_t h) { current->calls.push_back("initialize_vibration " + std::to_string(h)); },
    [](uint32_t h, const PltVibrationValue* v) {
        current->sent.push_back({h, *v});
    },
    [] { current->calls.push_back("initialize_touch"); },
    [](void* out) { memcpy(out, current->touch, kPltTouchStateBytes); },
    [](int32_t m) { current->calls.push_back("pad_mode " + std::to_string(m)); },
    [](const void* record) {
        const uint8_t* r = (const uint8_t*)record;
        current->connect_screens.emplace_back(r, r + kPltConnectArgBytes);
        return 0u;
    },
};

// Installs c as the platform's controllers for the lifetime of the object.
struct Installed {
    explicit Installed(Controllers& c) {
        current = &c;
        plt_hid_test_install(&kDouble);
    }
    ~Installed() {
        plt_hid_test_install(nullptr);
        current = nullptr;
    }
};

}  // namespace pad_test
