// A bracket pair's letters inside its rows: each glyph whose cell stands between the pair (its
// ink's middle between the brackets, its cell's middle within their rows) has its ink, measured,
// within the rows the pair spans. A key's sign hung below or above its brackets (an underscore
// low in its cell) leaves the reader empty brackets. Judged by the left one of each pair, once it
// stands; the letters in boxes of the kinds named (or in all).
#pragma once

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

#include "tests/common/glyph_trace/marks.h"

namespace glyph_trace {

inline void judge_key_ink(Scene& s, int* pairs, const std::set<std::string>& kinds) {
    bool any = false;
    for (const Drawn& m : s.marks) {
        if (m.kind != "bracket_left" || !s.standing(m.place)) continue;
        const Drawn* pair = partner(s, m);
        if (!pair) continue;
        const double x0 = m.at.x0, x1 = pair->at.x1, y0 = std::min(m.at.y0, pair->at.y0),
                     y1 = std::max(m.at.y1, pair->at.y1);
        for (const Letter& l : s.letters) {
            if (!l.glyph || !s.on_screen(l)) continue;
            const Box* in = s.box(l.box);
            if (!kinds.empty() && (!in || !kinds.count(in->kind))) continue;
            const Glyph& g = s.f.glyphs[l.glyph - 1];
            const double cx = (l.ink.x0 + l.ink.x1) / 2, cy = (g.y0 + g.y1) / 2;
            if (!g.measured || cx <= x0 || cx >= x1 || cy <= y0 || cy >= y1) continue;
            any = true;
            const double over = y0 - l.ink.y0, under = l.ink.y1 - y1;
            if (over <= 0.01 && under <= 0.01) continue;
            char b[200];
            snprintf(b, sizeof b, " and its pair span rows %.1f to %.1f; the ink of the letter between them, rows %.1f to %.1f, stands %.1f px %s them: ",
                     y0, y1, l.ink.y0, l.ink.y1, std::max(over, under), under > over ? "below" : "above");
            s.found(kMark, "ink " + m.what + " " + l.key, m.what + b + l.what);
        }
    }
    if (any) ++*pairs;
}

// Every frame of the trace judged by that rule alone, with the fixture's list; pairs counts the
// frames with a measured letter between a pair. False (with why) when the trace does not read.
inline bool key_ink(const std::string& trace, const Cells& cells, Report* report, int* pairs, std::string* why,
                    const std::set<std::string>& kinds = {}) {
    Book book;
    book.cells = &cells;
    *pairs = 0;
    const bool ok = judge_frames(&book, trace, why, [&](Scene& s) { judge_key_ink(s, pairs, kinds); });
    *report = book.report;
    return ok;
}

}   // namespace glyph_trace
