// A bracket pair's letters inside its rows: each glyph whose cell stands between the pair (its
// ink's middle between the brackets, its cell's middle within their rows) has its ink, measured,
// within the rows the pair spans. A key's sign hung below or above its brackets (an underscore
// low in its cell) leaves the reader empty brackets. Judged by the left one of each pair, once it
// stands; the letters in boxes of the kinds named (or in all).
//
// And every key of a grid (judge_key_grid), not only the one its cursor stands on: the cursor's
// pair carried to each key's row (by the rows their pens stand apart) holds that key's ink, the
// cursor's key and every key of its column (the pair stands where it would round each of them)
// stand with their ink's middle on the middle between the pair within a reach (in units, the
// frame's width over 480; pens of whole units can place a key's ink within half a unit of any
// middle), and the keys of a column with their ink's middles within twice the reach of each
// other. A column's middle is the median of its keys' in the rows that fill every column.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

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

inline double middle_x(const Area& a) { return (a.x0 + a.x1) / 2; }

inline void judge_key_grid(Scene& s, const std::set<std::string>& grids, double reach = 1) {
    const double unit = s.f.w / 480.0;
    for (const Drawn& m : s.marks) {
        if (m.kind != "bracket_left" || !s.standing(m.place)) continue;
        const Drawn* pair = partner(s, m);
        if (!pair) continue;
        const double x0 = m.at.x1, x1 = pair->at.x0, y0 = std::min(m.at.y0, pair->at.y0),
                     y1 = std::max(m.at.y1, pair->at.y1);
        // The cursor's key: the first measured letter of a grid between the pair.
        const Letter* at = nullptr;
        for (const Letter& l : s.letters) {
            const Box* in = l.glyph ? s.box(l.box) : nullptr;
            if (!in || !grids.count(in->kind) || !s.f.glyphs[l.glyph - 1].measured || l.ink.x1 <= l.ink.x0) continue;
            const double cx = middle_x(l.ink), cy = (l.ink.y0 + l.ink.y1) / 2;
            if (cx > x0 && cx < x1 && cy > y0 && cy < y1) {
                at = &l;
                break;
            }
        }
        if (!at) continue;
        const double at_pen = s.f.glyphs[at->glyph - 1].peny, middle = (x0 + x1) / 2;
        const auto centred = [&](const Letter& l, const char* whose) {
            const double off = middle_x(l.ink) - middle;
            if (std::abs(off) <= reach * unit + 0.01) return;
            char b[200];
            snprintf(b, sizeof b, " and its pair hold the ink of %s %.1f px %s of the middle between them: ", whose,
                     std::abs(off), off < 0 ? "left" : "right");
            s.found(kMark, "centre " + m.what + " " + l.key, m.what + b + l.what);
        };
        centred(*at, "a key");
        // The grid's keys by the row their pens stand on.
        std::map<long, std::vector<const Letter*>> rows;
        for (const Letter& l : s.letters) {
            if (!l.glyph || l.box != at->box || !s.on_screen(l) || l.ink.x1 <= l.ink.x0) continue;
            const Glyph& g = s.f.glyphs[l.glyph - 1];
            if (!g.measured || g.alpha < kSeen) continue;
            rows[std::lround(2 * g.peny)].push_back(&l);
            // Carried to its row, the pair's rows hold its ink.
            const double dy = g.peny - at_pen, over = y0 + dy - l.ink.y0, under = l.ink.y1 - (y1 + dy);
            if (over <= 0.01 && under <= 0.01) continue;
            char b[220];
            snprintf(b, sizeof b, " carried to its row spans rows %.1f to %.1f; the ink of a key there, rows %.1f to %.1f, stands %.1f px %s them: ",
                     y0 + dy, y1 + dy, l.ink.y0, l.ink.y1, std::max(over, under), under > over ? "below" : "above");
            s.found(kMark, "row " + m.what + " " + l.key, m.what + b + l.what);
        }
        // The columns' middles from the rows that fill them all.
        size_t columns = 0;
        for (auto& [y, keys] : rows) {
            std::sort(keys.begin(), keys.end(), [](const Letter* a, const Letter* b) { return a->ink.x0 < b->ink.x0; });
            columns = std::max(columns, keys.size());
        }
        if (columns < 2) continue;
        std::vector<double> mids;
        for (size_t c = 0; c < columns; c++) {
            std::vector<double> xs;
            for (const auto& [y, keys] : rows)
                if (keys.size() == columns) xs.push_back(middle_x(keys[c]->ink));
            std::sort(xs.begin(), xs.end());
            mids.push_back(xs[xs.size() / 2]);
        }
        double pitch = 1e9;
        for (size_t c = 1; c < columns; c++) pitch = std::min(pitch, mids[c] - mids[c - 1]);
        // The keys of the cursor's column, each where the pair would stand round it.
        for (const auto& [y, keys] : rows)
            for (const Letter* l : keys)
                if (l != at && std::abs(middle_x(l->ink) - middle_x(at->ink)) < pitch / 4) centred(*l, "a key of its column");
        // Each key to the column whose middle is nearest (a quarter of the pitch from every one: a
        // wider key's); a column whose keys' middles span more than twice the reach, its key
        // farthest from its middle.
        std::vector<std::vector<const Letter*>> in(columns);
        for (const auto& [y, keys] : rows)
            for (const Letter* l : keys) {
                size_t best = 0;
                for (size_t c = 1; c < columns; c++)
                    if (std::abs(middle_x(l->ink) - mids[c]) < std::abs(middle_x(l->ink) - mids[best])) best = c;
                if (std::abs(middle_x(l->ink) - mids[best]) < pitch / 4) in[best].push_back(l);
            }
        for (size_t c = 0; c < columns; c++) {
            double lo = 1e9, hi = -1e9;
            const Letter* far = nullptr;
            for (const Letter* l : in[c]) {
                lo = std::min(lo, middle_x(l->ink)), hi = std::max(hi, middle_x(l->ink));
                if (!far || std::abs(middle_x(l->ink) - mids[c]) > std::abs(middle_x(far->ink) - mids[c])) far = l;
            }
            if (!far || hi - lo <= 2 * reach * unit + 0.01) continue;
            const double d = middle_x(far->ink) - mids[c];
            char b[200];
            snprintf(b, sizeof b, "the ink of a key stands %.1f px %s of its column's keys' middle (theirs span %.1f px): ",
                     std::abs(d), d < 0 ? "left" : "right", hi - lo);
            s.found(kMark, "column " + far->key, b + far->what);
        }
    }
}

// Every frame of the trace judged by that rule alone (and, in boxes of the grids' kinds, by the
// grid's, within the reach given), with the fixture's list; pairs counts the frames with a
// measured letter between a pair. False (with why) when the trace does not read.
inline bool key_ink(const std::string& trace, const Cells& cells, Report* report, int* pairs, std::string* why,
                    const std::set<std::string>& kinds = {}, const std::set<std::string>& grids = {},
                    double reach = 1) {
    Book book;
    book.cells = &cells;
    *pairs = 0;
    const bool ok = judge_frames(&book, trace, why, [&](Scene& s) {
        judge_key_ink(s, pairs, kinds);
        if (!grids.empty()) judge_key_grid(s, grids, reach);
    });
    *report = book.report;
    return ok;
}

}   // namespace glyph_trace
