// A popup's row of keys laid just under or over its box (not in it): its ink, discs and words,
// stands between the box's sides, so that the box holds what the row names.
#pragma once

#include <algorithm>
#include <set>

#include "tests/common/glyph_trace/scene.h"

namespace glyph_trace {

inline void judge_popup_key_rows(Scene& s) {
    std::set<uint32_t> drawn;
    for (const Quad& q : s.f.quads) drawn.insert(q.box);
    for (const Fill& f : s.f.fills) drawn.insert(f.box);
    const auto mid = [](const Area& a) { return (a.y0 + a.y1) / 2; };
    for (uint32_t id : drawn) {
        const Box* p = s.box(id);
        if (!p || !over_screen(p->kind) || p->kind.find("window") != std::string::npos) continue;
        const auto within = [&](uint32_t box) {
            const Box* in = s.box(box);
            return box == id || (in && in->x0 >= p->x0 - 2 && in->x1 <= p->x1 + 2 && in->y0 >= p->y0 - 2 && in->y1 <= p->y1 + 2);
        };
        // The icons in a band of three of their heights along the box's top or bottom edge,
        // across its span, of no box inside it.
        std::vector<const Drawn*> row;
        for (const Drawn& m : s.marks) {
            if (m.kind != "icon" || within(m.box) || !s.standing(m.place)) continue;
            const double h = m.at.h();
            const bool under = m.at.y0 >= p->y1 - 0.5 && m.at.y0 < p->y1 + 3 * h;
            const bool over = m.at.y1 <= p->y0 + 0.5 && m.at.y1 > p->y0 - 3 * h;
            if ((under || over) && m.at.x1 > p->x0 && m.at.x0 < p->x1) row.push_back(&m);
        }
        if (row.empty()) continue;
        // One row: the icons on the first one's line; then its words, letters on that line within
        // three heights of what the row holds so far.
        const double line = mid(row[0]->at), h = row[0]->at.h();
        Area at = row[0]->at;
        for (const Drawn* m : row)
            if (std::abs(mid(m->at) - line) < 0.5 * h)
                at = {std::min(at.x0, m->at.x0), std::min(at.y0, m->at.y0), std::max(at.x1, m->at.x1), std::max(at.y1, m->at.y1)};
        for (bool grew = true; grew;) {
            grew = false;
            for (const Letter& l : s.letters) {
                if (!s.on_screen(l) || within(l.box) || std::abs(mid(l.ink) - line) > 0.5 * h) continue;
                if (l.ink.x0 >= at.x0 && l.ink.x1 <= at.x1) continue;
                if (l.ink.x0 > at.x1 + 3 * h || l.ink.x1 < at.x0 - 3 * h) continue;
                at = {std::min(at.x0, l.ink.x0), at.y0, std::max(at.x1, l.ink.x1), at.y1};
                grew = true;
            }
        }
        if (at.x0 >= p->x0 - 0.5 && at.x1 <= p->x1 + 0.5) continue;
        char d[160];
        snprintf(d, sizeof d, "'s key row %.1f..%.1f hangs past its sides %.1f..%.1f", at.x0, at.x1, p->x0, p->x1);
        s.found(kKeysPast, "keys past " + p->kind, s.box_of(id) + d);
    }
}

}   // namespace glyph_trace
