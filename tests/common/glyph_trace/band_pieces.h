// The board's top band stands clear of the play field's pieces: a piece drawn after the band (a
// picture whose name starts with one of the given, in no box) lies with its ink (its texels outside the regions its
// picture leaves clear) wholly inside the band's frame or wholly off the band, and over none of
// the letters standing in the band. The band is the region of its sheet the list marks "band", its
// frame's line kLine texels of the sheet wide. Told once a piece and place, the first dozen.
#pragma once

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/scene.h"
#include "tests/common/glyph_trace/trace.h"

namespace band_pieces {

using glyph_trace::Area;

constexpr double kLine = 8;
constexpr size_t kTold = 12;

// The bounds of a picture's texels outside its clear regions, in texels; empty when all is clear.
inline Area ink_of(const glyph_trace::Picture& p) {
    const auto clear_at = [&](double x, double y) {
        for (const glyph_trace::CellMark& c : p.clear)
            if (x >= c.l && x < c.r && y >= c.t && y < c.b) return true;
        return false;
    };
    Area ink{1e9, 1e9, -1e9, -1e9};
    for (int y = 0; y < p.h; y++)
        for (int x = 0; x < p.w; x++)
            if (!clear_at(x + 0.5, y + 0.5)) {
                ink.x0 = std::min(ink.x0, (double)x), ink.y0 = std::min(ink.y0, (double)y);
                ink.x1 = std::max(ink.x1, x + 1.0), ink.y1 = std::max(ink.y1, y + 1.0);
            }
    return ink;
}

// A region of a quad's texels where the quad lays it on the frame.
inline Area laid(const glyph_trace::Quad& q, const Area& texels) {
    const Area src = glyph_trace::shown(q), at = glyph_trace::placed(q);
    const double sx = src.w() > 0 ? at.w() / src.w() : 0, sy = src.h() > 0 ? at.h() / src.h() : 0;
    const Area in = glyph_trace::meet(texels, src);
    return {at.x0 + (in.x0 - src.x0) * sx, at.y0 + (in.y0 - src.y0) * sy, at.x0 + (in.x1 - src.x0) * sx,
            at.y0 + (in.y1 - src.y0) * sy};
}

inline bool overlaps(const Area& a, const Area& b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }
inline bool inside(const Area& a, const Area& b) { return a.x0 >= b.x0 && a.x1 <= b.x1 && a.y0 >= b.y0 && a.y1 <= b.y1; }

// The frames on which a piece stands over the band's frame or its words; judged counts the frames
// with the band and a piece drawn after it.
inline std::vector<std::string> over(const std::string& trace, const glyph_trace::Cells& cells,
                                     const std::vector<std::string>& pieces, int* judged, std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::set<std::string> told;
    std::map<std::string, Area> inks;
    *judged = 0;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        for (size_t bi = 0; bi < f.quads.size(); bi++) {
            const glyph_trace::Quad& b = f.quads[bi];
            const glyph_trace::Picture* sheet = b.alpha >= glyph_trace::kSeen ? cells.find(b.name) : nullptr;
            if (!sheet) continue;
            for (const glyph_trace::CellMark& m : sheet->marks) {
                if (m.kind != "band") continue;
                const Area band = laid(b, {m.l, m.t, m.r, m.b});
                if (band.w() <= 0 || band.h() <= 0) continue;
                const Area within = laid(b, {m.l + kLine, m.t + kLine, m.r - kLine, m.b - kLine});
                std::vector<const glyph_trace::Glyph*> letters;
                for (const glyph_trace::Glyph& g : f.glyphs)
                    if (g.inked() && g.alpha >= glyph_trace::kSeen &&
                        inside({(g.x0 + g.x1) / 2, (g.y0 + g.y1) / 2, (g.x0 + g.x1) / 2, (g.y0 + g.y1) / 2}, band))
                        letters.push_back(&g);
                bool any = false;
                for (size_t qi = bi + 1; qi < f.quads.size(); qi++) {
                    const glyph_trace::Quad& q = f.quads[qi];
                    const bool piece = !q.box && q.alpha >= glyph_trace::kSeen &&
                                       std::any_of(pieces.begin(), pieces.end(),
                                                   [&](const std::string& n) { return q.name.rfind(n, 0) == 0; });
                    const glyph_trace::Picture* p = piece ? cells.find(q.name) : nullptr;
                    if (!p) continue;
                    const auto at = inks.find(q.name);
                    const Area ink = laid(q, at != inks.end() ? at->second : (inks[q.name] = ink_of(*p)));
                    if (ink.w() <= 0 || ink.h() <= 0) continue;
                    any = true;
                    const char* what = nullptr;
                    if (overlaps(ink, band) && !inside(ink, within)) what = "the band's frame";
                    for (const glyph_trace::Glyph* g : letters)
                        if (!what && overlaps(ink, {g->x0, g->y0, g->x1, g->y1})) what = "a letter in the band";
                    if (!what || found.size() >= kTold || !told.insert(q.name + " " + glyph_trace::whole(ink)).second) continue;
                    char s[400];
                    snprintf(s, sizeof s, "frame %llu (tick %llu): %s's ink %s stands over %s %s",
                             (unsigned long long)f.frame, (unsigned long long)f.tick, q.name.c_str(),
                             glyph_trace::rect(ink.x0, ink.y0, ink.x1, ink.y1).c_str(), what,
                             glyph_trace::rect(band.x0, band.y0, band.x1, band.y1).c_str());
                    found.push_back(s);
                }
                if (any) ++*judged;
            }
        }
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

}  // namespace band_pieces
