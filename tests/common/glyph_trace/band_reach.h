// A band of words at the screen's top or foot (a key row's plate over a picture) reaches across:
// on its rows, between it and each side of the screen, nothing of a picture drawn under it shows,
// unless a piece drawn over that picture hides it there (a scroll bar's ink, another plate). A
// sliver of the picture left beside the band, or under a bar's foot next to it, reads as a gap in
// the plate. Judged once the band has stood a frame. A tall narrow piece drawn over the band's
// columns (a scroll bar's track) that runs from the screen's picture into the band's rows crosses
// its words' plate: the bar stops at the band.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/scene.h"
#include "tests/common/glyph_trace/trace.h"

namespace band_reach {

struct Hider {
    glyph_trace::Area at;
    int layer;
};

// What each quad and fill hides: an opaque picture's quad all it covers, another's its solid
// regions, a fill its rectangle at an alpha that hides.
inline std::vector<Hider> hiders(const glyph_trace::Frame& f, const glyph_trace::Cells& cells) {
    using glyph_trace::Area;
    std::vector<Hider> out;
    for (const glyph_trace::Quad& q : f.quads) {
        const glyph_trace::Picture* p = cells.find(q.name);
        if (!p || q.alpha < glyph_trace::kOpaque || q.tx1 == q.tx0 || q.ty1 == q.ty0) continue;
        if (p->opaque) {
            out.push_back({glyph_trace::placed(q), q.layer});
            continue;
        }
        const Area t = glyph_trace::shown(q);
        for (const glyph_trace::CellMark& m : p->solid) {
            const Area in = glyph_trace::meet(t, {m.l, m.t, m.r, m.b});
            if (in.w() > 0 && in.h() > 0) out.push_back({glyph_trace::mapped(q, in.x0, in.y0, in.x1, in.y1), q.layer});
        }
    }
    for (const glyph_trace::Fill& r : f.fills)
        if ((int)(r.colour >> 24) >= glyph_trace::kOpaque) out.push_back({{r.x0, r.y0, r.x1, r.y1}, r.layer});
    return out;
}

inline bool inside(const glyph_trace::Area& a, double x, double y) { return x > a.x0 && x < a.x1 && y > a.y0 && y < a.y1; }

// The faults, the first per band; bands counts the frames with a band judged. With crossings
// given, the narrow pieces crossing a band's inner edge go there, the first per band.
inline std::vector<std::string> gaps(const std::string& trace, const glyph_trace::Cells& cells, int* bands,
                                     std::string* why, std::vector<std::string>* crossings = nullptr) {
    using glyph_trace::Area;
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::map<std::string, bool> before, told, crossed;
    *bands = 0;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        const double W = f.w, H = f.h;
        const std::vector<Hider> hide = hiders(f, cells);
        // The pictures drawn: what may show beside a band.
        std::vector<Hider> pictures;
        for (const glyph_trace::Quad& q : f.quads) {
            const glyph_trace::Picture* p = cells.find(q.name);
            if (p && p->opaque && q.alpha >= glyph_trace::kOpaque) pictures.push_back({glyph_trace::placed(q), q.layer});
        }
        std::map<std::string, bool> here;
        bool any = false;
        for (const Hider& band : hide) {
            const Area& b = band.at;
            if (b.w() < 0.5 * W || b.h() > 0.25 * H || (b.y1 < H - 1 && b.y0 > 1)) continue;
            bool words = false;
            for (const glyph_trace::Glyph& g : f.glyphs)
                if (g.inked() && g.alpha >= glyph_trace::kSeen && g.layer > band.layer &&
                    inside(b, (g.ix0 + g.ix1) / 2, (g.top() + g.bottom()) / 2))
                    words = true;
            if (!words) continue;
            const std::string place = glyph_trace::whole(b);
            here[place] = true;
            if (!before.count(place)) continue;
            any = true;
            // The band's edge toward the screen's middle.
            const double edge = b.y1 >= H - 1 ? b.y0 : b.y1;
            for (const glyph_trace::Quad& q : f.quads) {
                if (!crossings || crossed[place] || q.layer <= band.layer || q.alpha < glyph_trace::kSeen) continue;
                const Area a = glyph_trace::placed(q);
                // A bar: tall and narrow, its middle over the band's columns (a frame's corner piece
                // or an icon on the band's edge is not).
                const double mid = (a.x0 + a.x1) / 2;
                if (a.w() >= 0.1 * W || a.h() < 2 * a.w() || mid <= b.x0 + 1 || mid >= b.x1 - 1 || a.y0 >= edge - 1 ||
                    a.y1 <= edge + 1)
                    continue;
                crossed[place] = true;
                char s[300];
                snprintf(s, sizeof s, "frame %llu: %s at %s runs across the edge (y %.0f) of the band of words at %s",
                         (unsigned long long)f.frame, q.name.c_str(), glyph_trace::rect(a.x0, a.y0, a.x1, a.y1).c_str(),
                         edge, glyph_trace::rect(b.x0, b.y0, b.x1, b.y1).c_str());
                crossings->push_back(s);
            }
            // Every 2 px of the band's rows, on either side of it inside the screen.
            const double y0 = std::max(0.0, b.y0), y1 = std::min(H, b.y1);
            const Area sides[2] = {{0, y0, std::max(0.0, b.x0), y1}, {std::min(W, b.x1), y0, W, y1}};
            for (const Area& side : sides) {
                bool shown = false;
                double sx = 0, sy = 0;
                for (double y = side.y0 + 1; y < side.y1 && !shown; y += 2)
                    for (double x = side.x0 + 1; x < side.x1 && !shown; x += 2) {
                        int under = -1;   // the top picture drawn under the band here
                        for (const Hider& p : pictures)
                            if (p.layer < band.layer && inside(p.at, x, y)) under = std::max(under, p.layer);
                        if (under < 0) continue;
                        bool hidden = false;
                        for (const Hider& h : hide)
                            if (h.layer > under && inside(h.at, x, y)) hidden = true;
                        if (!hidden) shown = true, sx = x, sy = y;
                    }
                if (!shown || told[place]) continue;
                told[place] = true;
                char s[300];
                snprintf(s, sizeof s,
                         "frame %llu: beside the band of words at %s a picture under it shows at (%.0f, %.0f), "
                         "between the band and the screen's %s edge",
                         (unsigned long long)f.frame, glyph_trace::rect(b.x0, b.y0, b.x1, b.y1).c_str(), sx, sy,
                         side.x0 < b.x0 ? "left" : "right");
                found.push_back(s);
            }
        }
        if (any) ++*bands;
        before = std::move(here);
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

}  // namespace band_reach
