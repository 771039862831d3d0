// What a screen's pictures show of themselves: no quad cut wholly from where its picture draws
// nothing (a gauge's frame that shows no bar), and no picture standing under a panel drawn after
// it (a seat's picture under a name plate). A backdrop (half the screen or more) lies under
// everything: it is not judged.
#pragma once

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/covers.h"

namespace board_panels {

using glyph_trace::Area;
using glyph_trace::CellMark;
using glyph_trace::Picture;
using glyph_trace::Quad;
using glyph_trace::Scene;

// The parts of a quad's texels in the regions, where they lie on the frame.
inline std::vector<Area> on_frame(const Quad& q, const std::vector<CellMark>& regions) {
    const Area t = glyph_trace::shown(q), at = glyph_trace::placed(q);
    std::vector<Area> out;
    if (t.w() <= 0 || t.h() <= 0) return out;
    const double sx = at.w() / t.w(), sy = at.h() / t.h();
    for (const CellMark& m : regions) {
        const Area in = glyph_trace::meet(t, {m.l, m.t, m.r, m.b});
        if (in.w() <= 0 || in.h() <= 0) continue;
        out.push_back({at.x0 + (in.x0 - t.x0) * sx, at.y0 + (in.y0 - t.y0) * sy, at.x0 + (in.x1 - t.x0) * sx,
                       at.y0 + (in.y1 - t.y0) * sy});
    }
    return out;
}
// What a quad hides: all of it for an opaque picture, else its opaque regions.
inline std::vector<Area> solid_of(const Picture& p, const Quad& q) {
    if (p.opaque) return {glyph_trace::placed(q)};
    return on_frame(q, p.solid);
}
inline double area_of(const std::vector<Area>& v) {
    double a = 0;
    for (const Area& x : v) a += x.area();
    return a;
}

// Quads cut wholly from where their picture draws nothing: every point of a 5 x 5 grid over the
// texels it shows, its edges' rows and columns half a texel in, in a clear region (a frame's
// overlay drawn over the screen shows its rims at its edges). A piece the list names blank is
// clear by design.
inline bool in_blank_piece(const Picture& p, const Area& t) {
    for (const CellMark& m : p.marks)
        if (m.kind == "blank" && t.x0 >= m.l && t.x1 <= m.r && t.y0 >= m.t && t.y1 <= m.b) return true;
    return false;
}
inline void judge_blank(Scene& s, const std::string& prefix, int* judged, std::vector<std::string>* out,
                        std::set<std::string>* seen) {
    for (size_t qi = 0; qi < s.f.quads.size(); qi++) {
        const Quad& q = s.f.quads[qi];
        const Picture* p = s.picture(q);
        if (!p || q.name.rfind(prefix, 0) != 0 || q.alpha < glyph_trace::kSeen || !s.quad_seen(qi)) continue;
        const Area t = glyph_trace::meet(glyph_trace::shown(q), {0, 0, (double)p->w, (double)p->h});
        if (t.w() <= 0 || t.h() <= 0 || in_blank_piece(*p, t)) continue;
        ++*judged;
        int blank = 0;
        for (int i = 0; i < 5; i++)
            for (int j = 0; j < 5; j++) {
                const double x = t.x0 + std::min(0.5, t.w() / 2) + i * std::max(0.0, t.w() - 1) / 4;
                const double y = t.y0 + std::min(0.5, t.h() / 2) + j * std::max(0.0, t.h() - 1) / 4;
                for (const CellMark& m : p->clear)
                    if (x >= m.l && x <= m.r && y >= m.t && y <= m.b) {
                        blank++;
                        break;
                    }
            }
        const std::string key = q.name + " " + glyph_trace::whole(t);
        if (blank < 25 || seen->size() >= 12 || !seen->insert(key).second) continue;
        const Area at = glyph_trace::placed(q);
        out->push_back("frame " + std::to_string(s.f.frame) + ": the quad of " + q.name + " texels " + glyph_trace::whole(t) +
                       " at " + glyph_trace::rect(at.x0, at.y0, at.x1, at.y1) +
                       " is cut from where its picture draws nothing: it shows nothing");
    }
}

// The panel a quad is a tile of: the quads of its picture drawn next to it, one after another,
// each meeting what they make so far; tiles counts them.
inline Area panel_of(const std::vector<Quad>& quads, size_t i, int* tiles) {
    Area at = glyph_trace::placed(quads[i]);
    *tiles = 1;
    const auto grow = [&](size_t k) {
        const Area q = glyph_trace::placed(quads[k]);
        if (quads[k].name != quads[i].name ||
            glyph_trace::meet({at.x0 - 2, at.y0 - 2, at.x1 + 2, at.y1 + 2}, q).area() <= 0)
            return false;
        at = {std::min(at.x0, q.x0), std::min(at.y0, q.y0), std::max(at.x1, q.x1), std::max(at.y1, q.y1)};
        ++*tiles;
        return true;
    };
    for (size_t k = i; k-- > 0 && grow(k);) {
    }
    for (size_t k = i + 1; k < quads.size() && grow(k); k++) {
    }
    return at;
}
// A quad showing all its picture, within 2 %: a source read 1080 / 272 texels a unit down ends a
// few rows short.
inline bool whole(const Picture& p, const Quad& q) {
    const Area src = glyph_trace::shown(q);
    return src.x0 <= 0.02 * p.w && src.y0 <= 0.02 * p.h && src.x1 >= 0.98 * p.w && src.y1 >= 0.98 * p.h;
}
inline bool inside(const Area& a, const Area& b) { return glyph_trace::meet(a, b).area() >= 0.9 * a.area(); }
// Whether a quad draws one of its picture's indicators (a state's or a busy ring), a mark and no panel.
inline bool draws_indicator(const Picture& p, const Quad& q) {
    const Area src = glyph_trace::shown(q);
    for (const glyph_trace::CellMark& m : p.marks) {
        const Area cell{m.l, m.t, m.r, m.b};
        if (m.kind == "indicator" && glyph_trace::meet(cell, src).area() >= 0.8 * cell.area() &&
            cell.area() >= 0.1 * src.area())
            return true;
    }
    return false;
}

// A picture drawn whole (a seat's picture, a piece, an icon) under a panel drawn after it: one
// opaque quad of another picture, neither's panel inside the other's (a piece on its ground, a
// gauge on its plate), over a twentieth of what the picture shows or more. A window's skin, drawn
// in tiles, or its fill tile stretched over its box, stands over the screen it opens on; a
// picture drawn whole over another (a figure before its backdrop) is staged, as is a layer across
// the screen's width (hills before the sky).
inline void judge_under(Scene& s, const std::string& prefix, int* judged, std::vector<std::string>* out,
                        std::set<std::string>* seen) {
    const std::vector<Quad>& quads = s.f.quads;
    for (size_t a = 0; a < quads.size(); a++) {
        const Quad& pa = quads[a];
        const Picture* p = s.picture(pa);
        if (!p || pa.name.rfind(prefix, 0) != 0 || pa.alpha < glyph_trace::kSeen || !s.quad_seen(a) || !whole(*p, pa) ||
            glyph_trace::placed(pa).area() >= 0.5 * s.screen_area())
            continue;
        const std::vector<Area> shows = solid_of(*p, pa);
        const double shown = area_of(shows);
        if (shown <= 0) continue;
        ++*judged;
        int tiles = 0;
        const Area ground = panel_of(quads, a, &tiles);
        for (size_t b = a + 1; b < quads.size(); b++) {
            const Quad& pb = quads[b];
            const Picture* over = s.picture(pb);
            if (!over || over->repeats || pb.name == pa.name || pb.alpha < glyph_trace::kOpaque || !s.quad_seen(b) ||
                glyph_trace::placed(pb).area() >= 0.5 * s.screen_area() || whole(*over, pb) || draws_indicator(*over, pb))
                continue;
            const Area panel = panel_of(quads, b, &tiles), by = glyph_trace::placed(pb);
            if (by.x0 <= 0 && by.x1 >= s.f.w) continue;
            if (tiles > 1 || inside(ground, panel) || inside(panel, ground)) continue;
            double hid = 0;
            for (const Area& x : solid_of(*over, pb))
                for (const Area& y : shows) hid += glyph_trace::meet(x, y).area();
            if (hid < shown / 20) continue;
            const std::string key = pa.name + " " + pb.name;
            if (seen->size() >= 12 || !seen->insert(key).second) break;
            const Area at = glyph_trace::placed(pa);
            char d[48];
            snprintf(d, sizeof d, " (%.0f %% of what it shows)", 100 * hid / shown);
            out->push_back("frame " + std::to_string(s.f.frame) + ": the picture of " + pa.name + " at " +
                           glyph_trace::rect(at.x0, at.y0, at.x1, at.y1) + " stands under " + pb.name + " at " +
                           glyph_trace::rect(by.x0, by.y0, by.x1, by.y1) + ", drawn after it" + d);
            break;
        }
    }
}

// The quads of the pictures whose names start with prefix that show nothing, and those pictures
// under panels, each once (the first dozen of each); judged counts the quads judged.
inline std::vector<std::string> faults(const std::string& trace, const glyph_trace::Cells& cells,
                                       const std::string& prefix, int* judged, std::string* why) {
    glyph_trace::Book book;
    book.cells = &cells;
    std::vector<std::string> out;
    std::set<std::string> blank, under;
    *judged = 0;
    if (!glyph_trace::judge_frames(&book, trace, why, [&](Scene& s) {
            judge_blank(s, prefix, judged, &out, &blank);
            judge_under(s, prefix, judged, &out, &under);
        }))
        out.push_back("unread: " + *why);
    return out;
}

}   // namespace board_panels
