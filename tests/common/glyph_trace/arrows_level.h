// A pair of arrows level: a left-pointing and a right-pointing pointer of about one size that
// face away from each other on one band of rows (a panel's arrows either side of it) stand with
// their ink's middles on one row, within a pixel and a half, once both have stood a frame; two with
// a veil (a fill over the whole screen) drawn between them stand on two screens and are no pair.
#pragma once

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/scene.h"
#include "tests/common/glyph_trace/trace.h"

namespace arrows_level {

// The faults, the first per pair of places; pairs counts the frames with such a pair.
inline std::vector<std::string> not_level(const std::string& trace, const glyph_trace::Cells& cells, int* pairs,
                                          std::string* why) {
    using glyph_trace::Area;
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::map<std::string, int> before;   // the pairs' places in the frame before
    std::map<std::string, bool> told;
    *pairs = 0;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        std::vector<Area> left, right;
        std::vector<int> left_layer, right_layer;
        const std::vector<int> veils = glyph_trace::veil_layers(f);
        for (const glyph_trace::Quad& q : f.quads) {
            const glyph_trace::Picture* p = cells.find(q.name);
            if (!p || q.alpha < glyph_trace::kSeen || q.tx1 == q.tx0 || q.ty1 == q.ty0) continue;
            const Area src = glyph_trace::shown(q);
            for (const glyph_trace::CellMark& m : p->marks) {
                if (m.kind != "pointer" && m.kind != "pointer_left") continue;
                if (m.l < src.x0 - 0.5 || m.r > src.x1 + 0.5 || m.t < src.y0 - 0.5 || m.b > src.y1 + 0.5) continue;
                const Area at = glyph_trace::mapped(q, m.l, m.t, m.r, m.b);
                // A quad mirrored on the screen or in its cut turns the pointer round (both: it
                // points as drawn in its cell).
                const bool mirrored = (q.x1 < q.x0) != (q.tx1 < q.tx0);
                const bool points_left = (m.kind == "pointer_left") != mirrored;
                (points_left ? left : right).push_back(at);
                (points_left ? left_layer : right_layer).push_back(q.layer);
            }
        }
        std::map<std::string, int> here;
        bool any = false;
        for (size_t li = 0; li < left.size(); li++)
            for (size_t ri = 0; ri < right.size(); ri++) {
                const Area &l = left[li], &r = right[ri];
                // A veil between them: the two stand on two screens (a menu's cursor over a panel's arrows).
                if (glyph_trace::veiled_between(veils, left_layer[li], right_layer[ri])) continue;
                const double hl = l.h(), hr = r.h(), lo = std::min(hl, hr);
                const double rows = std::min(l.y1, r.y1) - std::max(l.y0, r.y0);
                if (l.x1 > r.x0 || lo <= 0 || std::max(hl, hr) > 1.25 * lo || rows < 0.5 * lo) continue;
                const std::string place = glyph_trace::whole(l) + " " + glyph_trace::whole(r);
                const int stood = here[place] = before.count(place) ? before[place] + 1 : 1;
                if (stood < 2) continue;
                any = true;
                const double off = (r.y0 + r.y1) / 2 - (l.y0 + l.y1) / 2;
                if (std::fabs(off) <= 1.5 || told[place]) continue;
                told[place] = true;
                char s[300];
                snprintf(s, sizeof s, "frame %llu: the arrows at %s and %s are not level: the right one's middle %.1f px %s",
                         (unsigned long long)f.frame, glyph_trace::rect(l.x0, l.y0, l.x1, l.y1).c_str(),
                         glyph_trace::rect(r.x0, r.y0, r.x1, r.y1).c_str(), std::fabs(off), off > 0 ? "lower" : "higher");
                found.push_back(s);
            }
        if (any) ++*pairs;
        before = std::move(here);
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

}  // namespace arrows_level
