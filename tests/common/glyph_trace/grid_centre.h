// A grid of keys in the middle of its panel: the letters of a box whose kind ends in "_grid"
// stand with the middle of their ink on the box's middle, within two units (a unit: the frame's
// width over 480): as far from its left side as from its right, within four. Judged once the letters stand, on the runs that ask for it
// (off_middle below).
#pragma once

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/scene.h"

namespace grid_centre {

using glyph_trace::Glyph;
using glyph_trace::Letter;
using glyph_trace::Scene;

inline void judge(Scene& s, int* judged, std::vector<std::string>* out, std::set<std::string>* seen) {
    std::map<uint32_t, std::pair<double, double>> ink;   // box -> the letters' ink from, to
    for (const Letter& l : s.letters) {
        if (!l.glyph || !s.standing(l.place)) continue;
        const Glyph& g = s.f.glyphs[l.glyph - 1];
        const glyph_trace::Box* box = s.box(g.box);
        if (g.alpha < glyph_trace::kSeen || !box || box->kind.size() < 5 ||
            box->kind.compare(box->kind.size() - 5, 5, "_grid") != 0)
            continue;
        auto it = ink.emplace(g.box, std::make_pair(l.ink.x0, l.ink.x1)).first;
        it->second.first = std::min(it->second.first, l.ink.x0), it->second.second = std::max(it->second.second, l.ink.x1);
    }
    for (const auto& [id, span] : ink) {
        const glyph_trace::Box* box = s.box(id);
        const double left = span.first - box->x0, right = box->x1 - span.second;
        ++*judged;
        if (std::abs(left - right) / 2 <= 2 * s.f.w / 480.0) continue;
        const std::string key = s.box_of(id) + " " + std::to_string(std::lround(left)) + " " + std::to_string(std::lround(right));
        if (seen->size() >= 12 || !seen->insert(key).second) continue;
        char b[160];
        snprintf(b, sizeof b, ": its letters stand %.1f px from its left side and %.1f px from its right", left, right);
        out->push_back("frame " + std::to_string(s.f.frame) + ": " + s.box_of(id) + b);
    }
}

// The grids not in the middle of their boxes, each once (the first dozen); judged counts the
// frames' grids judged.
inline std::vector<std::string> off_middle(const std::string& trace, const glyph_trace::Cells& cells, int* judged,
                                           std::string* why) {
    *judged = 0;
    return glyph_trace::findings(trace, cells, why, [&](Scene& s, std::vector<std::string>* out, std::set<std::string>* seen) {
        judge(s, judged, out, seen);
    });
}

}   // namespace grid_centre
