// Pointers as a player sees them: each pointer drawn (a pointer mark of the fixture's pictures,
// read through the texels its quad shows) is about a letter's size beside the entry it points at:
// its ink's height from half to one and a half times the capitals of the nearest text on its rows
// on the side it faces. A pointer with no text beside it is left to the marks' rules.
#pragma once
#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/trace.h"

namespace pointer_size {

using glyph_trace::Cells;
using glyph_trace::Frame;
using glyph_trace::TraceReader;

// A pointer's ink on the screen: the part of a quad that shows a pointer mark of its picture.
struct Ink {
    double x0, y0, x1, y1;
    bool toward_right;
    int layer;
};
inline std::vector<Ink> pointers(const Frame& f, const Cells& cells) {
    std::vector<Ink> out;
    for (const glyph_trace::Quad& q : f.quads) {
        const glyph_trace::Picture* p = cells.find(q.name);
        if (!p || q.tx1 == q.tx0 || q.ty1 == q.ty0 || q.alpha < glyph_trace::kSeen) continue;
        const double u0 = std::min(q.tx0, q.tx1), u1 = std::max(q.tx0, q.tx1), v0 = std::min(q.ty0, q.ty1),
                     v1 = std::max(q.ty0, q.ty1);
        for (const glyph_trace::CellMark& m : p->marks) {
            if (m.kind != "pointer" && m.kind != "pointer_left") continue;
            const double l = std::max(m.l, u0), r = std::min(m.r, u1), t = std::max(m.t, v0), b = std::min(m.b, v1);
            if (r <= l || b <= t) continue;
            const double sx = (q.x1 - q.x0) / (q.tx1 - q.tx0), sy = (q.y1 - q.y0) / (q.ty1 - q.ty0);
            const double xa = q.x0 + (l - q.tx0) * sx, xb = q.x0 + (r - q.tx0) * sx;
            const double ya = q.y0 + (t - q.ty0) * sy, yb = q.y0 + (b - q.ty0) * sy;
            const bool mirrored = (q.tx1 < q.tx0) != (q.x1 < q.x0);
            out.push_back({std::min(xa, xb), std::min(ya, yb), std::max(xa, xb), std::max(ya, yb),
                           (m.kind == "pointer") != mirrored, q.layer});
        }
    }
    return out;
}

// Every pointer off a letter's size in the trace, once for each text it points at (empty when
// none); counted: the pointers judged beside a text.
inline std::vector<std::string> misfits(const std::string& trace, const Cells& cells, int* counted, std::string* why) {
    TraceReader reader;
    std::vector<std::string> found;
    std::set<std::string> seen;
    *counted = 0;
    const bool ok = reader.read(trace, why, [&](const Frame& frame) {
        Frame f = frame;
        for (glyph_trace::Glyph& g : f.glyphs) glyph_trace::measure_ink(&g, cells);
        for (const Ink& p : pointers(f, cells)) {
            const double h = p.y1 - p.y0;
            const glyph_trace::Glyph* best = nullptr;
            double nearest = 0;
            for (const glyph_trace::Glyph& g : f.glyphs) {
                if (!g.inked() || !g.measured || g.alpha < glyph_trace::kSeen || g.cap1 <= g.cap0) continue;
                // On its rows: the letter's capitals meet the pointer's rows widened by its height.
                if (g.cap1 <= p.y0 - h || g.cap0 >= p.y1 + h) continue;
                const double gap = p.toward_right ? g.ix0 - p.x1 : p.x0 - g.ix1;
                if (gap < -2) continue;
                if (!best || gap < nearest) best = &g, nearest = gap;
            }
            if (!best) continue;
            ++*counted;
            const double caps = best->cap1 - best->cap0;
            if (h >= 0.5 * caps && h <= 1.5 * caps) continue;
            const std::string text = reader.text_name(best->text);
            char b[320];
            snprintf(b, sizeof b, "%.1f capitals tall beside \"%s\"", h / caps, text.c_str());
            if (!seen.insert(b).second) continue;
            char line[480];
            snprintf(line, sizeof line, "frame %llu: the pointer at (%.0f, %.0f)-(%.0f, %.0f) is %s (capitals %.0f px)",
                     (unsigned long long)f.frame, p.x0, p.y0, p.x1, p.y1, b, caps);
            found.push_back(line);
        }
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

}  // namespace pointer_size
