// Edge margin: a text or a key icon stands clear of the screen's edge, once it stands. Its ink
// wholly on the screen (a letter cut by the edge is off the screen) but nearer to an edge than two
// units of the 272-line screen (a hundred and thirty-sixth of its height, on every side): a
// reader sees it pressed against the edge. What stands on a bar drawn along that edge (its middle
// in a band the screen's width, from the edge in) is the bar's, and the bar stands clear for it.
// A backdrop's own words are the picture's. A cell a screen sets at the edge on purpose is the
// screen's (AtEdge).
#pragma once

#include "tests/common/glyph_trace/scene.h"

namespace glyph_trace {

// The bars along the screen's top and bottom edges: a fill or a seen picture as wide as the
// screen, from the edge in, under a sixth of its height.
inline std::vector<Area> edge_bars(const Scene& s) {
    const Frame& f = s.f;
    std::vector<Area> bars;
    const auto bar = [&](const Area& a) {
        if (a.w() >= f.w - 1 && a.h() < f.h / 6.0 && (a.y0 <= 1 || a.y1 >= f.h - 1)) bars.push_back(a);
    };
    for (const Fill& r : f.fills) bar({r.x0, r.y0, r.x1, r.y1});
    for (const Quad& q : f.quads)
        if (q.alpha >= kSeen) bar(placed(q));
    return bars;
}

// Why ink stands inside the screen's margin, or "".
inline std::string in_margin(const Frame& f, const Area& a, const std::vector<Area>& bars) {
    if (a.x0 < 0 || a.y0 < 0 || a.x1 > f.w || a.y1 > f.h) return "";
    for (const Area& b : bars)
        if ((a.y0 + a.y1) / 2 > b.y0 && (a.y0 + a.y1) / 2 < b.y1) return "";
    const double m = 2 * f.h / 272.0;
    const struct {
        double d;
        const char* edge;
    } sides[] = {{a.y0, "top"}, {f.h - a.y1, "bottom"}, {a.x0, "left"}, {f.w - a.x1, "right"}};
    for (const auto& e : sides)
        if (e.d < m) {
            char d[96];
            snprintf(d, sizeof d, " stands %.1f px from the screen's %s edge (a margin of %.1f)", e.d, e.edge, m);
            return d;
        }
    return "";
}

// A cell a screen sets against the screen's edge on purpose: its picture's, its top left corner at
// (x, y) in units of the 480 x 272 screen (within half a unit).
struct AtEdge {
    std::string picture;
    double x, y;
};

// Whether the quad (1-based; 0 for none) draws such a cell, its words with it.
inline bool set_at_edge(const Frame& f, size_t quad, const std::vector<AtEdge>& at_edge) {
    if (!quad || quad > f.quads.size()) return false;
    const Quad& q = f.quads[quad - 1];
    const Area a = placed(q);
    const double ux = f.w / 480.0, uy = f.h / 272.0;
    for (const AtEdge& e : at_edge)
        if (q.name == e.picture && std::abs(a.x0 / ux - e.x) < 0.5 && std::abs(a.y0 / uy - e.y) < 0.5) return true;
    return false;
}

inline void judge_edge_margin(Scene& s, const std::vector<AtEdge>& at_edge = {}) {
    const Frame& f = s.f;
    const std::vector<Area> bars = edge_bars(s);
    for (const Letter& l : s.letters) {
        if (!s.standing(l.place)) continue;
        if (l.quad && placed(f.quads[l.quad - 1]).area() >= 0.5 * s.screen_area()) continue;
        if (set_at_edge(f, l.quad, at_edge)) continue;
        const std::string why = in_margin(f, l.ink, bars);
        if (!why.empty()) s.found(kOffScreen, "margin " + l.key, l.what + why);
    }
    for (const Drawn& m : s.marks) {
        if (m.kind != "icon" || !s.standing(m.place) || m.at.area() >= 0.5 * s.screen_area()) continue;
        if (set_at_edge(f, m.quad, at_edge)) continue;
        // Its ink: its opaque part (its cell's margin is blank).
        Area ink = m.at;
        if (!m.solid.empty()) {
            ink = m.solid[0];
            for (const Area& a : m.solid)
                ink = {std::min(ink.x0, a.x0), std::min(ink.y0, a.y0), std::max(ink.x1, a.x1), std::max(ink.y1, a.y1)};
        }
        const std::string why = in_margin(f, ink, bars);
        if (!why.empty()) s.found(kOffScreen, "margin " + m.what, m.what + why);
    }
}

// Every frame of the trace judged by the rule above alone, with the fixture's list; false (with
// why) when the trace does not read.
inline bool edge_margin(const std::string& trace, const Cells& cells, Report* report, std::string* why,
                        const std::vector<AtEdge>& at_edge = {}) {
    Book book;
    book.cells = &cells;
    const bool ok = judge_frames(&book, trace, why, [&](Scene& s) { judge_edge_margin(s, at_edge); });
    *report = book.report;
    return ok;
}

}   // namespace glyph_trace
