// What the chart scene's suites share: a fixture that installs a chart data block (built from
// records by the fixture set's builder) and loads a page with no object pictures on file,
// recording doubles of the chart's drawing and sounds, and pad 0's buttons and sticks set for one
// frame.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/scenes/chart.h"
#include "game/foundation/heaps.h"
#include "game/pad/gutil_pad.h"
#include "tests/game/app/app_env.h"
#include "tests/game/engine_c/pad_env.h"
#include "tools/fixture_data/chart_build.h"

namespace chart_test {

using namespace chart_build;
using namespace engc_pad_test;

inline void* heap_copy(const Bytes& b) {
    void* p = gmem_alloc(b.size() ? b.size() : 1);
    if (!b.empty()) memcpy(p, b.data(), b.size());
    return p;
}

inline std::string logged(const std::function<void()>& f) {
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

// The recorded calls, one line each.
inline std::vector<std::string> g_calls;
inline void record(const std::string& s) { g_calls.push_back(s); }
inline const CChartOps kRecordOps = {
    [](int32_t v) { record("screen " + std::to_string(v)); },
    [](const int32_t* f, int32_t n, int32_t index, int32_t row) {
        std::string s = "list";
        for (int32_t k = 0; k < n; k++) s += " " + std::to_string(f[k]);
        record(s + " @" + std::to_string(index) + "," + std::to_string(row) +
               (cscene_chart_panel_share() < 1.0f ? " fading" : ""));
    },
    [](const CChartMenu* m, int32_t item) {
        record("item " + std::to_string(m ? m->items[0].header[0] : -1) + ":" + std::to_string(item));
    },
    [](const CChartCaption* c) { record("caption " + std::to_string(c ? c->key : -1)); },
    [](int32_t kind, int32_t x, int32_t y, int32_t depth, int32_t, const uint8_t*, int32_t) {
        record("window " + std::to_string(kind) + " " + std::to_string(x) + "," + std::to_string(y) + " " +
               std::to_string(depth));
    },
    [](int32_t x, int32_t y, int32_t, const char* text, int32_t, int32_t, const uint8_t*, int32_t) {
        record("text " + std::to_string(x) + "," + std::to_string(y) + " " + text);
    },
    [](int32_t n) { record("sound " + std::to_string(n)); },
};
inline bool called(const std::string& prefix) {
    for (const std::string& c : g_calls)
        if (c.rfind(prefix, 0) == 0) return true;
    return false;
}


inline int32_t scene_requested = -1;
inline void note_scene(int32_t) {}

// Installs a block as chart number 0, loads the page, records the drawing; the scene registry knows
// scenes 3 and 12, so that a request is seen in its pending id.
class ChartTest : public ::testing::Test {
protected:
    void SetUp() override {
        memset(engc_state_bank, 0, sizeof *engc_state_bank);
        memset(engc_system_record, 0, sizeof *engc_system_record);
        ops = *engc_load_default_ops();
        ops.file_size = [](const char*) { return 0; };
        engc_load_ops_set(&ops);
        cscene_chart_ops_set(&kRecordOps);
        engc_handlers_init();
        engc_register_handler(3, note_scene);
        engc_register_handler(12, note_scene);
        set_pad({});
        g_calls.clear();
        testing::internal::CaptureStderr();
        cscene_chart_reset();
        testing::internal::GetCapturedStderr();
    }
    void TearDown() override {
        cscene_chart_reset();
        cscene_chart_ops_set(nullptr);
        engc_load_ops_set(nullptr);
        set_pad({});
    }
    void load(const std::vector<Page>& pages, int32_t page_id = 0) {
        const Bytes b = chart(pages);
        cscene_chart_load_data(0, heap_copy(b), b.size());
        cscene_chart_use_directory();
        testing::internal::CaptureStderr();
        cscene_chart_load_page(page_id);
        testing::internal::GetCapturedStderr();
    }
    // Runs frames with the pad as given (neutral after the script's last entry).
    void run(const std::vector<Pad>& script, int frames, bool first = false) {
        for (int f = 0; f < frames; f++) {
            set_pad(f < (int)script.size() ? script[f] : Pad{});
            cscene_chart_step(first && f == 0 ? 0 : 1);
        }
        set_pad({});
    }
    CChartState& S = cscene_chart;
    EngcLoadOps ops{};
};

}  // namespace chart_test
