// What the chart scene's suites share: a builder of chart data blocks from records, a fixture that
// installs a block and loads a page with no object pictures on file, recording doubles of the
// chart's drawing and sounds, and pad 0's buttons and sticks set for one frame.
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

namespace chart_test {

using Bytes = std::vector<uint8_t>;

inline void put(Bytes& b, size_t at, uint64_t v, int n) {
    if (b.size() < at + n) b.resize(at + n);
    for (int k = 0; k < n; k++) b[at + k] = (uint8_t)(v >> (8 * k));
}
inline void append(Bytes& b, uint64_t v, int n) { put(b, b.size(), v, n); }
inline void append_inverted(Bytes& b, const std::string& s) {
    for (char c : s) b.push_back((uint8_t)~(uint8_t)c);
    b.push_back(0);
}

struct Obj {
    int16_t part = 300, image = 1, x = 0, y = 0, depth = 0, w = 10, h = 10;
    uint8_t on_map = 1, caption = 0;
    std::vector<uint16_t> require{}, forbid{};
};
struct Label {
    int16_t x = 0, y = 0, depth = 0;
    uint8_t key = 0, style = 0, menu = 0, on_map = 1;
    std::vector<uint16_t> require{}, forbid{};
};
struct Text {
    uint16_t key = 0;
    std::vector<std::string> lines;
};
struct Item {
    uint16_t flag = 0;
    std::string text = "item";
};
struct Menu {
    uint8_t key = 0;
    std::vector<Item> items;
};
struct Caption {
    uint16_t key = 0;
    std::vector<std::pair<uint16_t, uint16_t>> pairs;
};
struct Page {
    int32_t id = 0;
    uint16_t w = 960, h = 544, flag_first = 1, flag_last = 0;
    std::vector<Obj> objects;
    std::vector<Label> labels;
    std::vector<Text> texts;
    std::vector<Menu> menus;
    std::vector<Caption> captions;
};

inline void flags(Bytes& r, const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
    for (uint16_t f : a) append(r, f, 2);
    for (uint16_t f : b) append(r, f, 2);
}

// The block: the directory, then each page's head and offset table followed by its records.
inline Bytes chart(const std::vector<Page>& pages) {
    Bytes b;
    append(b, pages.size(), 4);
    for (size_t k = 0; k < pages.size(); k++) append(b, (uint32_t)pages[k].id, 4), append(b, 0, 4);
    for (size_t k = 0; k < pages.size(); k++) {
        const Page& p = pages[k];
        put(b, 8 + 8 * k, b.size(), 4);
        const size_t head = b.size();
        append(b, p.w, 2), append(b, p.h, 2), append(b, p.flag_first, 2), append(b, p.flag_last, 2);
        const size_t n[5] = {p.objects.size(), p.labels.size(), p.texts.size(), p.menus.size(), p.captions.size()};
        for (size_t c : n) b.push_back((uint8_t)c);
        append(b, 0, 3);
        const size_t table = b.size();
        b.resize(table + 4 * (n[0] + n[1] + n[2] + n[3] + n[4]));
        size_t e = 0;
        auto record = [&](const Bytes& r) {
            put(b, table + 4 * e++, b.size(), 4);
            b.insert(b.end(), r.begin(), r.end());
        };
        (void)head;
        for (const Obj& o : p.objects) {
            Bytes r;
            for (int16_t v : {o.part, o.image, o.x, o.y, o.depth, o.w, o.h}) append(r, (uint16_t)v, 2);
            append(r, 0, 8), append(r, 0, 2), append(r, 0, 2);
            r.push_back(o.on_map), r.push_back(o.caption);
            r.push_back((uint8_t)o.require.size()), r.push_back((uint8_t)o.forbid.size());
            flags(r, o.require, o.forbid);
            record(r);
        }
        for (const Label& l : p.labels) {
            Bytes r;
            append(r, 0, 2);
            for (int16_t v : {l.x, l.y, l.depth}) append(r, (uint16_t)v, 2);
            r.push_back(l.key), r.push_back(l.style);
            r.push_back((uint8_t)l.require.size()), r.push_back((uint8_t)l.forbid.size());
            r.push_back(l.menu), r.push_back(l.on_map);
            flags(r, l.require, l.forbid);
            record(r);
        }
        for (const Text& t : p.texts) {
            Bytes r;
            append(r, t.key, 2), append(r, t.lines.size(), 2);
            for (const std::string& s : t.lines) append_inverted(r, s);
            record(r);
        }
        for (const Menu& m : p.menus) {
            Bytes r(50 * std::max<size_t>(1, m.items.size()), 0);
            r[0] = m.key, r[1] = (uint8_t)m.items.size();
            for (size_t i = 0; i < m.items.size(); i++) {
                put(r, 50 * i + 4, m.items[i].flag, 2);
                for (size_t c = 0; c < m.items[i].text.size() && c < 41; c++)
                    r[50 * i + 8 + c] = (uint8_t)~(uint8_t)m.items[i].text[c];
            }
            record(r);
        }
        for (const Caption& c : p.captions) {
            Bytes r;
            append(r, c.key, 2), append(r, c.pairs.size(), 2);
            for (auto [f, t] : c.pairs) append(r, f, 2), append(r, t, 2);
            record(r);
        }
    }
    return b;
}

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
        record(s + " @" + std::to_string(index) + "," + std::to_string(row));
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

// Pad 0 for one frame: buttons pressed (and held), buttons only held, and both sticks.
struct Pad {
    std::vector<int> pressed{}, held{};
    int16_t sx = 0, sy = 0, s1x = 0, s1y = 0;
};
inline void set_pad(const Pad& p) {
    PadRecord& r = gsys_pad_records[0];
    r.pressed = r.held = r.repeat = 0;
    for (int b : p.pressed) {
        r.pressed |= gutil_pad_data().logical_masks[b];
        r.repeat |= gutil_pad_data().logical_masks[b];
    }
    r.held = r.pressed;
    for (int b : p.held) r.held |= gutil_pad_data().logical_masks[b];
    r.sticks[0].x = p.sx, r.sticks[0].y = p.sy, r.sticks[1].x = p.s1x, r.sticks[1].y = p.s1y;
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
