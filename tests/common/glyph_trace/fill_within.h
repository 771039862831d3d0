// A box's fill within its frame: a quad of a fill piece (one colour, under a box) drawn just
// before the quads of its frame's lines (level and upright ones, in the same box) reaches no further
// than the lines' outer edges on any side, so that no band of fill shows outside the frame. A box
// drawn frame first keeps its fill within the lines drawn just before its run of fill quads: the
// frame after its last fill quad is the next box's. A frame's lines meet its fill or stand near
// it (a quarter of its smaller side): the lines of other boxes drawn among them (plates of one
// screen, their pieces drawn in turns with no box) are not its frame.
// Cheap: quads and the pictures' marks only, no glyph measured.
#pragma once

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/scene.h"

namespace fill_within {

constexpr double kSlack = 0.5;   // pixels a fill may stand past its lines (rounding)
constexpr size_t kFrameQuads = 8;   // a frame's quads at most: four edges, four corners

// Whether the quad draws a fill piece of its picture.
inline bool fill_quad(const glyph_trace::Quad& q, const glyph_trace::Picture& p) {
    const glyph_trace::Area src = glyph_trace::shown(q);
    for (const glyph_trace::CellMark& m : p.marks) {
        if (m.kind != "fill") continue;
        if (p.repeats && m.l <= 0.5 && m.t <= 0.5 && m.r >= p.w - 0.5 && m.b >= p.h - 0.5) return true;
        if (src.x0 >= m.l - 0.5 && src.x1 <= m.r + 0.5 && src.y0 >= m.t - 0.5 && src.y1 <= m.b + 0.5) return true;
    }
    return false;
}

// The frame's lines a quad draws, where they lie on the frame.
inline std::vector<glyph_trace::Area> lines_of(const glyph_trace::Quad& q, const glyph_trace::Picture& p) {
    std::vector<glyph_trace::Area> out;
    const glyph_trace::Area src = glyph_trace::shown(q);
    for (const glyph_trace::CellMark& m : p.marks) {
        if (m.kind != "line") continue;
        const glyph_trace::Area part = glyph_trace::meet({m.l, m.t, m.r, m.b}, src);
        if (part.w() > 0 && part.h() > 0) out.push_back(glyph_trace::mapped(q, part.x0, part.y0, part.x1, part.y1));
    }
    return out;
}

// Whether a line stands on or near the fill: within a quarter of the fill's smaller side.
inline bool near_fill(const glyph_trace::Area& line, const glyph_trace::Area& fill) {
    const double g = std::max(2.0, 0.25 * std::min(fill.w(), fill.h())) + kSlack;
    return line.x1 >= fill.x0 - g && line.x0 <= fill.x1 + g && line.y1 >= fill.y0 - g && line.y0 <= fill.y1 + g;
}
// The lines a quad draws that stand on or near the fill.
inline std::vector<glyph_trace::Area> lines_near(const glyph_trace::Quad& q, const glyph_trace::Picture& p,
                                                 const glyph_trace::Area& fill, bool* any) {
    std::vector<glyph_trace::Area> out;
    const std::vector<glyph_trace::Area> all = lines_of(q, p);
    *any = !all.empty();
    for (const glyph_trace::Area& a : all)
        if (near_fill(a, fill)) out.push_back(a);
    return out;
}

// One frame's findings: each fill past its frame, once a place (the first dozen).
inline void judge(const glyph_trace::Frame& f, const glyph_trace::Cells& cells, const glyph_trace::TraceReader& r,
                  int* judged, std::vector<std::string>* out, std::set<std::string>* seen) {
    for (size_t qi = 0; qi < f.quads.size(); qi++) {
        const glyph_trace::Quad& q = f.quads[qi];
        const glyph_trace::Picture* p = cells.find(q.name);
        if (!p || q.alpha < glyph_trace::kSeen || q.x0 == q.x1 || q.y0 == q.y1 || !fill_quad(q, *p)) continue;
        const glyph_trace::Area fill = glyph_trace::placed(q);
        std::vector<glyph_trace::Area> lines, all;   // the lines after it near it, and all of them
        for (size_t j = qi + 1; j < f.quads.size() && j <= qi + kFrameQuads; j++) {
            const glyph_trace::Quad& l = f.quads[j];
            const glyph_trace::Picture* lp = cells.find(l.name);
            if (!lp || l.box != q.box) break;
            bool any = false;
            const std::vector<glyph_trace::Area> here = lines_near(l, *lp, fill, &any);
            if (!any) break;
            lines.insert(lines.end(), here.begin(), here.end());
            const std::vector<glyph_trace::Area> every = lines_of(l, *lp);
            all.insert(all.end(), every.begin(), every.end());
        }
        // The outer edges of a frame's lines, when it has level and upright ones.
        const auto edges_of = [](const std::vector<glyph_trace::Area>& of, glyph_trace::Area* edge) {
            bool level = false, upright = false;
            *edge = {1e9, 1e9, -1e9, -1e9};
            for (const glyph_trace::Area& a : of) {
                (a.w() >= a.h() ? level : upright) = true;
                *edge = {std::min(edge->x0, a.x0), std::min(edge->y0, a.y0), std::max(edge->x1, a.x1), std::max(edge->y1, a.y1)};
            }
            return level && upright;
        };
        // The lines drawn just before the run of fill quads it ends.
        size_t first = qi;
        while (first > 0 && f.quads[first - 1].box == q.box && cells.find(f.quads[first - 1].name) &&
               fill_quad(f.quads[first - 1], *cells.find(f.quads[first - 1].name)))
            --first;
        std::vector<glyph_trace::Area> before;
        for (size_t j = first; j > 0 && first - j < kFrameQuads; j--) {
            const glyph_trace::Quad& l = f.quads[j - 1];
            const glyph_trace::Picture* lp = cells.find(l.name);
            if (!lp || l.box != q.box) break;
            bool any = false;
            const std::vector<glyph_trace::Area> here = lines_near(l, *lp, fill, &any);
            if (!any) break;
            before.insert(before.end(), here.begin(), here.end());
        }
        // A fill with a frame's lines after it is judged by the lines near it, before and after it
        // (a box drawn frame first, or its frame drawn round it in pieces).
        glyph_trace::Area edge;
        if (!edges_of(all, &edge)) continue;
        lines.insert(lines.end(), before.begin(), before.end());
        if (!edges_of(lines, &edge)) continue;   // its own frame not found among the lines of others
        ++*judged;
        const double past[4] = {edge.x0 - fill.x0, edge.y0 - fill.y0, fill.x1 - edge.x1, fill.y1 - edge.y1};
        static const char* kSide[4] = {"left of", "above", "right of", "below"};
        std::string sides;
        for (int k = 0; k < 4; k++) {
            if (past[k] <= kSlack) continue;
            char b[64];
            snprintf(b, sizeof b, "%s%.1f px %s", sides.empty() ? "" : ", ", past[k], kSide[k]);
            sides += b;
        }
        if (sides.empty()) continue;
        const std::string key = q.name + " " + r.box_of(q.box) + " " + sides;
        if (seen->size() >= 12 || !seen->insert(key).second) continue;
        out->push_back("frame " + std::to_string(f.frame) + ": the fill " + q.name + " " +
                       glyph_trace::rect(fill.x0, fill.y0, fill.x1, fill.y1) + ", " + r.box_of(q.box) +
                       ", stands past its frame's lines " + glyph_trace::rect(edge.x0, edge.y0, edge.x1, edge.y1) +
                       ": " + sides);
    }
}

// The fills that stand past their frames' lines in a trace; judged counts the fills with a frame.
inline std::vector<std::string> past(const std::string& trace, const glyph_trace::Cells& cells, int* judged,
                                     std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> out;
    std::set<std::string> seen;
    *judged = 0;
    if (!reader.read(trace, why, [&](const glyph_trace::Frame& f) { judge(f, cells, reader, judged, &out, &seen); }))
        out.push_back("unread: " + *why);
    return out;
}

}   // namespace fill_within
