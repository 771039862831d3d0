// A page to read: a picture the screen scrolls (taller than the screen, across its whole width)
// shows lines of words in every frame it stands, three rows of them or more wholly on
// the screen, not bands with a title alone.
#pragma once

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/text.h"

namespace page_lines {

constexpr int kRows = 3;

// The faults, the first per picture; pages counts the frames with a scrolled page.
inline std::vector<std::string> unread(const std::string& trace, const glyph_trace::Cells& cells, int* pages,
                                       std::string* why) {
    using glyph_trace::Area;
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::set<std::string> told;
    *pages = 0;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        bool any = false;
        for (const glyph_trace::Quad& q : f.quads) {
            const glyph_trace::Picture* p = cells.find(q.name);
            const Area at = glyph_trace::placed(q);
            if (!p || q.alpha < glyph_trace::kSeen || !glyph_trace::scrolled_page(f, q)) continue;
            any = true;
            // The rows of its words on the screen: words whose rows meet are one row.
            std::vector<Area> rows;
            for (const glyph_trace::CellWord& w : p->words) {
                const Area a = glyph_trace::mapped(q, w.l, w.t, w.r, w.b);
                if (a.x0 < 0 || a.y0 < 0 || a.x1 > f.w || a.y1 > f.h) continue;
                bool joined = false;
                for (Area& r : rows)
                    if (std::min(r.y1, a.y1) > std::max(r.y0, a.y0)) {
                        r.y0 = std::min(r.y0, a.y0), r.y1 = std::max(r.y1, a.y1), joined = true;
                        break;
                    }
                if (!joined) rows.push_back(a);
            }
            if ((int)rows.size() >= kRows || !told.insert(q.name).second) continue;
            char s[300];
            snprintf(s, sizeof s, "frame %llu: the scrolled page %s at %s shows %d row%s of words on the screen",
                     (unsigned long long)f.frame, q.name.c_str(), glyph_trace::rect(at.x0, at.y0, at.x1, at.y1).c_str(),
                     (int)rows.size(), rows.size() == 1 ? "" : "s");
            found.push_back(s);
        }
        if (any) ++*pages;
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

}  // namespace page_lines
