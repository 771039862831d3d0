// Bracket pairs as a reader sees the word they hold, once they stand: the word's ink as far from
// the left bracket's ink as from its pair's, within half a unit (a unit: the frame's width over
// 480), and the middle of its line (the rows its font's capitals fill) on the pair's middle,
// within half a unit of the 272-high screen. Judged by the left one of each pair round letters,
// in boxes of the kinds named (or in all).
#pragma once

#include <cmath>
#include <cstdio>
#include <set>
#include <string>

#include "tests/common/glyph_trace/marks.h"

namespace glyph_trace {

inline void judge_pair_middle(Scene& s, int* pairs, const std::set<std::string>& kinds) {
    const double across = 0.5 * s.f.w / 480, down = 0.5 * s.f.h / 272;
    bool any = false;
    for (const Drawn& m : s.marks) {
        if (m.kind != "bracket_left" || !s.standing(m.place)) continue;
        const Box* b = s.box(m.box);
        if (!kinds.empty() && (!b || !kinds.count(b->kind))) continue;
        const Held h = held_by(s, m);
        if (!h.pair || h.letters.empty()) continue;
        any = true;
        const double left = h.x0 - m.at.x1, right = h.pair->at.x0 - h.x1;
        if (std::abs(left - right) > across) {
            char b[160];
            snprintf(b, sizeof b, " stands %.1f px from the ink of the letters it holds and its pair %.1f px: ", left, right);
            s.found(kMark, "across " + m.what + " " + h.letters[0]->key, m.what + b + h.letters[0]->what);
        }
        double y0 = 1e9, y1 = -1e9;
        for (const Letter* l : h.letters) {
            const Area a = line_rows(s, *l);
            y0 = std::min(y0, a.y0), y1 = std::max(y1, a.y1);
        }
        const double pair0 = std::min(m.at.y0, h.pair->at.y0), pair1 = std::max(m.at.y1, h.pair->at.y1);
        const double d = (y0 + y1) / 2 - (pair0 + pair1) / 2;
        if (std::abs(d) > down) {
            char b[200];
            snprintf(b, sizeof b, " and its pair (%.1f to %.1f) hold the line of the letters they mark (%.1f to %.1f) %.1f px %s their middle: ",
                     pair0, pair1, y0, y1, std::abs(d), d > 0 ? "below" : "above");
            s.found(kMark, "down " + m.what + " " + h.letters[0]->key, m.what + b + h.letters[0]->what);
        }
    }
    if (any) ++*pairs;
}

// Every frame of the trace judged by that rule alone, with the fixture's list; pairs counts the
// frames with a pair round letters. False (with why) when the trace does not read.
inline bool pair_middle(const std::string& trace, const Cells& cells, Report* report, int* pairs, std::string* why,
                        const std::set<std::string>& kinds = {}) {
    Book book;
    book.cells = &cells;
    *pairs = 0;
    const bool ok = judge_frames(&book, trace, why, [&](Scene& s) { judge_pair_middle(s, pairs, kinds); });
    *report = book.report;
    return ok;
}

// And a pair round a word holds it close: neither bracket's ink further from the ink of the
// letters it holds than their largest cell, however evenly it stands round them (caps set wide
// apart round a short word stand as near the words beside them as the one they hold). Judged by
// the left one of each pair round letters, once it stands.
inline void judge_pair_close(Scene& s, int* pairs) {
    bool any = false;
    for (const Drawn& m : s.marks) {
        if (m.kind != "bracket_left" || !s.standing(m.place)) continue;
        const Held h = held_by(s, m);
        if (!h.pair || h.letters.empty()) continue;
        any = true;
        const double left = h.x0 - m.at.x1, right = h.pair->at.x0 - h.x1;
        if (std::max(left, right) > h.size) {
            char b[200];
            snprintf(b, sizeof b, " and its pair stand %.1f and %.1f px from the ink of the letters they hold, cells of %.1f px: ",
                     left, right, h.size);
            s.found(kMark, "far " + m.what + " " + h.letters[0]->key, m.what + b + h.letters[0]->what);
        }
    }
    if (any) ++*pairs;
}

inline bool pair_close(const std::string& trace, const Cells& cells, Report* report, int* pairs, std::string* why) {
    Book book;
    book.cells = &cells;
    *pairs = 0;
    const bool ok = judge_frames(&book, trace, why, [&](Scene& s) { judge_pair_close(s, pairs); });
    *report = book.report;
    return ok;
}

}   // namespace glyph_trace
