// A chosen item's lit piece (a cursor cell of a sheet) not veiled by its own sheet: no piece of the
// same picture drawn after it (an overlay its row lays on an entry) covers half of it or more with
// what it marks, so that the chosen entry stays the one that is lit.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/scene.h"
#include "tests/common/glyph_trace/trace.h"

namespace veiled_cursor {

// The faults, the first per place of a cursor; cursors counts the frames with a cursor cell drawn.
inline std::vector<std::string> veiled(const std::string& trace, const glyph_trace::Cells& cells, int* cursors,
                                       std::string* why) {
    using glyph_trace::Area;
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::map<std::string, bool> told;
    *cursors = 0;
    const auto inside = [](const glyph_trace::CellMark& m, const Area& src) {
        return m.r > src.x0 + 0.5 && m.l < src.x1 - 0.5 && m.b > src.y0 + 0.5 && m.t < src.y1 - 0.5;
    };
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        bool any = false;
        for (const glyph_trace::Quad& c : f.quads) {
            const glyph_trace::Picture* p = cells.find(c.name);
            if (!p || c.alpha < glyph_trace::kSeen || c.tx1 == c.tx0 || c.ty1 == c.ty0) continue;
            const Area src = glyph_trace::shown(c);
            for (const glyph_trace::CellMark& m : p->marks) {
                if (m.kind != "cursor" || !inside(m, src)) continue;
                const Area at = glyph_trace::meet(glyph_trace::mapped(c, m.l, m.t, m.r, m.b), glyph_trace::placed(c));
                if (at.area() <= 0) continue;
                any = true;
                for (const glyph_trace::Quad& o : f.quads) {
                    if (&o == &c || o.name != c.name || o.layer <= c.layer || o.alpha < glyph_trace::kSeen) continue;
                    const Area osrc = glyph_trace::shown(o);
                    for (const glyph_trace::CellMark& k : p->marks) {
                        if (k.kind == "cursor" || !inside(k, osrc)) continue;
                        const Area over = glyph_trace::meet(
                            glyph_trace::meet(glyph_trace::mapped(o, k.l, k.t, k.r, k.b), glyph_trace::placed(o)), at);
                        if (over.area() < 0.5 * at.area()) continue;
                        const std::string place = glyph_trace::whole(at);
                        if (told[place]) continue;
                        told[place] = true;
                        char s[400];
                        snprintf(s, sizeof s,
                                 "frame %llu: the cursor of %s at %s lies under its sheet's %s drawn over it, which covers "
                                 "%.0f%% of it",
                                 (unsigned long long)f.frame, c.name.c_str(),
                                 glyph_trace::rect(at.x0, at.y0, at.x1, at.y1).c_str(), k.kind.c_str(),
                                 100.0 * over.area() / at.area());
                        found.push_back(s);
                    }
                }
            }
        }
        if (any) ++*cursors;
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

}  // namespace veiled_cursor
