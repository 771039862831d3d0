// A picture's art drawn as its art: no quad of a piece that shows art (a piece the fixture's list
// names a picture or an icon, which is not of one colour itself) reads only one region of one
// colour of it, which puts a flat tile on the screen where the piece's art should be. A read of
// fewer than 4 x 4 texels (a sliver, a line's end) is not judged.
#pragma once
#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/common/glyph_trace/scene.h"

namespace flat_pieces {

// The region of one colour of p that holds the area a, or null.
inline const glyph_trace::CellMark* flat_holding(const glyph_trace::Picture& p, const glyph_trace::Area& a) {
    for (const glyph_trace::CellMark& f : p.flat)
        if (a.x0 >= f.l && a.y0 >= f.t && a.x1 <= f.r && a.y1 <= f.b) return &f;
    return nullptr;
}

// The quads that draw a piece of art flat, the first frame of each picture and read; judged
// counts the quads of art pieces judged.
inline std::vector<std::string> flat_reads(const std::string& trace, const glyph_trace::Cells& cells, uint64_t* judged,
                                           std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::set<std::tuple<std::string, long, long, long, long>> told;
    *judged = 0;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        for (const glyph_trace::Quad& q : f.quads) {
            if (q.alpha < glyph_trace::kSeen) continue;
            const glyph_trace::Picture* p = cells.find(q.name);
            if (!p || p->flat.empty() || p->repeats) continue;
            const glyph_trace::Area src = glyph_trace::shown(q);
            for (const glyph_trace::CellMark& m : p->marks) {
                if (m.kind != "picture" && m.kind != "icon") continue;
                const glyph_trace::Area piece{m.l, m.t, m.r, m.b};
                const glyph_trace::Area read = glyph_trace::meet(piece, src);
                if (read.w() < 4 || read.h() < 4 || flat_holding(*p, piece)) continue;
                ++*judged;
                const glyph_trace::CellMark* flat = flat_holding(*p, read);
                if (!flat) continue;
                if (!told.insert({q.name, std::lround(read.x0), std::lround(read.y0), std::lround(read.x1), std::lround(read.y1)})
                         .second)
                    continue;
                char s[400];
                snprintf(s, sizeof s, "frame %llu: %s's %s at (%.0f, %.0f)-(%.0f, %.0f) drawn at (%.0f, %.0f)-(%.0f, %.0f) from (%.0f, %.0f)-(%.0f, %.0f), all of it #%s",
                         (unsigned long long)f.frame, q.name.c_str(), m.kind.c_str(), m.l, m.t, m.r, m.b,
                         std::min(q.x0, q.x1), std::min(q.y0, q.y1), std::max(q.x0, q.x1), std::max(q.y0, q.y1), read.x0,
                         read.y0, read.x1, read.y1, flat->kind.c_str());
                found.push_back(s);
            }
        }
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

}  // namespace flat_pieces
