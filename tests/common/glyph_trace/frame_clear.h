// Letters clear of the frames' lines: a letter of a box whose ink lies over or under a frame's
// level line (one whose columns hold the letter's middle), within its capitals' height of it,
// stands at least a quarter of that height from it; asked for, so does one beside a frame's upright
// line (one whose rows hold the letter's middle), within that height of it. Judged once the letter
// stands, on the runs that ask for it (crowded below).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/covers.h"
#include "tests/common/glyph_trace/scene.h"

namespace frame_clear {

using glyph_trace::Area;
using glyph_trace::Glyph;
using glyph_trace::Letter;
using glyph_trace::Line;
using glyph_trace::Scene;

inline void judge(Scene& s, const std::string& kinds, int* judged, std::vector<std::string>* out,
                  std::set<std::string>* seen, bool sides = false) {
    std::vector<const Line*> level, upright;
    for (const Line& l : s.rules)
        if (l.alpha >= 128 && l.at.w() >= 4 * l.at.h()) level.push_back(&l);
        else if (sides && l.alpha >= 128 && l.at.h() >= 4 * l.at.w()) upright.push_back(&l);
    if (level.empty() && upright.empty()) return;
    const auto report = [&](const std::string& key, const std::string& what) {
        if (seen->size() >= 12 || !seen->insert(key).second) return;
        out->push_back("frame " + std::to_string(s.f.frame) + ": " + what);
    };
    // A letter under an opaque picture drawn after it (a popup over the page) is not seen by a line.
    std::optional<glyph_trace::Sight> sight;
    const auto unseen = [&](const Letter& l) {
        if (!sight) sight.emplace(s);
        return sight->hidden(l.ink, l.layer, l.box);
    };
    // A popup's (or notice's, window's) line drawn after the letter, of another box: the cover's
    // edge over the screen behind it, not a frame the letter is laid out in.
    const auto over_it = [&](const Line* line, const Letter& l) {
        const glyph_trace::Box* b = s.box(line->box);
        return b && line->box != l.box && line->layer > l.layer && glyph_trace::covering(b->kind);
    };
    for (const Letter& l : s.letters) {
        if (!l.glyph || !s.standing(l.place)) continue;
        const Glyph& g = s.f.glyphs[l.glyph - 1];
        const glyph_trace::Box* box = s.box(g.box);
        if (!g.measured || g.alpha < glyph_trace::kSeen || !box || box->kind.rfind(kinds, 0) != 0) continue;
        const double cap = g.cap1 - g.cap0, cx = (g.ix0 + g.ix1) / 2;
        for (const Line* line : level) {
            if (cx < line->at.x0 || cx > line->at.x1) continue;
            const double over = line->at.y0 - g.iy1, under = g.iy0 - line->at.y1;
            const double gap = over >= 0 ? over : under >= 0 ? under : -1;
            if (gap < 0 || gap > cap || over_it(line, l) || unseen(l)) continue;
            ++*judged;
            if (gap >= 0.25 * cap) continue;
            char b[200];
            snprintf(b, sizeof b, " stands %.1f px %s %s (its capitals %.1f px tall)", gap,
                     over >= 0 ? "over" : "under", line->what.c_str(), cap);
            report(s.box_of(g.box) + " " + std::to_string(std::lround(g.iy1)) + " " + line->what, l.what + b);
        }
        const double cy = (g.iy0 + g.iy1) / 2;
        for (const Line* line : upright) {
            if (cy < line->at.y0 || cy > line->at.y1) continue;
            const double left = line->at.x0 - g.ix1, right = g.ix0 - line->at.x1;
            const double gap = left >= 0 ? left : right >= 0 ? right : -1;
            if (gap < 0 || gap > cap || over_it(line, l) || unseen(l)) continue;
            ++*judged;
            if (gap >= 0.25 * cap) continue;
            char b[200];
            snprintf(b, sizeof b, " stands %.1f px %s %s (its capitals %.1f px tall)", gap,
                     left >= 0 ? "left of" : "right of", line->what.c_str(), cap);
            report(s.box_of(g.box) + " side " + std::to_string(std::lround(line->at.x0)) + " " + line->what, l.what + b);
        }
    }
}

// The lines of letters in boxes of the kinds (those whose kind starts so) that crowd a frame's
// line (with sides, its upright lines too), each once (the first dozen); judged counts the letters
// judged by a line.
inline std::vector<std::string> crowded(const std::string& trace, const glyph_trace::Cells& cells,
                                        const std::string& kinds, int* judged, std::string* why, bool sides = false) {
    glyph_trace::Book book;
    book.cells = &cells;
    std::vector<std::string> out;
    std::set<std::string> seen;
    *judged = 0;
    if (!glyph_trace::judge_frames(&book, trace, why, [&](Scene& s) { judge(s, kinds, judged, &out, &seen, sides); }))
        out.push_back("unread: " + *why);
    return out;
}

}   // namespace frame_clear
