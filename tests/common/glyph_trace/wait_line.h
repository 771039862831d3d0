// A page's wait mark where a reader looks for it: at the end of the page's text. A wait marker (a
// picture's cell the fixture's list marks "marker") drawn in the message window (a trace box of
// kind "message_window") stands on the last line of that window that holds letters: its ink's
// middle within that line's cells. A mark on a line below the text (the page broken before it)
// points at nothing.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/trace.h"

namespace wait_line {

using glyph_trace::Frame;

// The first wait marker off the window's last line of letters in the trace, "" when none; frames
// counts the frames with a wait marker over letters in the window.
inline std::string first_mark_off_last_line(const std::string& trace, const glyph_trace::Cells& cells, int* frames,
                                            std::string* why) {
    glyph_trace::TraceReader reader;
    std::string found;
    *frames = 0;
    const auto in_window = [&](uint32_t box) {
        const auto b = reader.boxes.find(box);
        return b != reader.boxes.end() && b->second.kind == "message_window";
    };
    const bool ok = reader.read(trace, why, [&](const Frame& f) {
        // The window's last line of letters: the glyphs whose cells start lowest (a ruby stands
        // above its line), within half a cell.
        double top = -1e9;
        for (const glyph_trace::Glyph& g : f.glyphs)
            if (g.inked() && g.alpha >= glyph_trace::kSeen && in_window(g.box)) top = std::max(top, g.y0);
        if (top < -1e8) return;
        double y0 = 1e9, y1 = -1e9;
        for (const glyph_trace::Glyph& g : f.glyphs)
            if (g.inked() && g.alpha >= glyph_trace::kSeen && in_window(g.box) && g.y0 > top - 0.5 * (g.y1 - g.y0))
                y0 = std::min(y0, g.y0), y1 = std::max(y1, g.y1);
        bool any = false;
        for (const glyph_trace::Quad& q : f.quads) {
            if (q.alpha < glyph_trace::kSeen || !in_window(q.box) || q.tx1 <= q.tx0 || q.ty1 <= q.ty0) continue;
            const glyph_trace::Picture* p = cells.find(q.name);
            if (!p) continue;
            for (const glyph_trace::CellMark& m : p->marks) {
                if (m.kind != "marker" || m.l < q.tx0 || m.r > q.tx1 || m.t < q.ty0 || m.b > q.ty1) continue;
                any = true;
                const double ky = (q.y1 - q.y0) / (q.ty1 - q.ty0);
                const double mid = q.y0 + ((m.t + m.b) / 2 - q.ty0) * ky;
                if ((mid < y0 || mid > y1) && found.empty()) {
                    char b[240];
                    snprintf(b, sizeof b,
                             "frame %llu: the wait mark (%s) stands with its middle at y %.1f, off the window's last "
                             "line of letters (y %.1f to %.1f)",
                             (unsigned long long)f.frame, q.name.c_str(), mid, y0, y1);
                    found = b;
                }
            }
        }
        if (any) ++*frames;
    });
    if (!ok) return "unread: " + *why;
    return found;
}

}  // namespace wait_line
