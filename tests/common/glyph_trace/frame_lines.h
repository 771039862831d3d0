// A frame's lines run on without a step: where two pieces of one box's frame meet end to end
// along a line (the lines their pictures name, as each piece draws them: a corner's stroke and
// the side it turns into), the two stand flush, their edges across the line within a tenth of a
// px of each other, on every frame, a growing box's among them (a corner stretched over a whole
// side stood past the lines beside it). Told once a box's kind and piece, the first dozen;
// judged counts the meetings.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/scene.h"

namespace frame_lines {

constexpr double kFlush = 0.1, kMeet = 1.0;

struct Stroke {
    uint32_t box;
    bool across;   // runs across (wider than tall in its picture)
    glyph_trace::Area at;
    std::string piece;
};

// Each line a frame's piece draws (the part of its picture's "line" mark it shows), where it
// stands: the pieces of boxes seen.
template <typename Fn>
void lines_drawn(const glyph_trace::Frame& f, const glyph_trace::Cells& cells, Fn fn) {
    for (const glyph_trace::Quad& q : f.quads) {
        if (!q.box || q.alpha < glyph_trace::kSeen) continue;
        const glyph_trace::Picture* p = cells.find(q.name);
        if (!p) continue;
        const glyph_trace::Area src = glyph_trace::shown(q);
        for (const glyph_trace::CellMark& m : p->marks) {
            if (m.kind != "line") continue;
            const glyph_trace::Area in = glyph_trace::meet(src, {m.l, m.t, m.r, m.b});
            if (in.w() <= 0 || in.h() <= 0) continue;
            fn(q, m, glyph_trace::mapped(q, in.x0, in.y0, in.x1, in.y1));
        }
    }
}

inline std::vector<std::string> steps(const std::string& trace, const glyph_trace::Cells& cells, int* judged,
                                      std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::set<std::string> told;
    *judged = 0;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        std::vector<Stroke> strokes;
        lines_drawn(f, cells, [&](const glyph_trace::Quad& q, const glyph_trace::CellMark& m, const glyph_trace::Area& at) {
            const glyph_trace::Area src = glyph_trace::shown(q);
            char piece[96];
            snprintf(piece, sizeof piece, "%s (%g, %g)-(%g, %g)", q.name.c_str(), src.x0, src.y0, src.x1, src.y1);
            strokes.push_back({q.box, m.r - m.l > m.b - m.t, at, piece});
        });
        for (size_t i = 0; i < strokes.size(); i++) {
            for (size_t j = 0; j < strokes.size(); j++) {
                const Stroke &a = strokes[i], &b = strokes[j];
                if (i == j || a.box != b.box || a.across != b.across || a.piece == b.piece) continue;
                // b goes on where a ends, along the line a runs.
                const double end = a.across ? a.at.x1 : a.at.y1, start = a.across ? b.at.x0 : b.at.y0;
                const double lo = a.across ? std::max(a.at.y0, b.at.y0) : std::max(a.at.x0, b.at.x0),
                             hi = a.across ? std::min(a.at.y1, b.at.y1) : std::min(a.at.x1, b.at.x1);
                if (std::fabs(start - end) > kMeet || hi <= lo) continue;
                ++*judged;
                const double d0 = a.across ? b.at.y0 - a.at.y0 : b.at.x0 - a.at.x0,
                             d1 = a.across ? b.at.y1 - a.at.y1 : b.at.x1 - a.at.x1;
                if (std::fabs(d0) <= kFlush && std::fabs(d1) <= kFlush) continue;
                // The shorter of the two is the one told: a corner beside its side's line.
                const Stroke& off = (a.across ? a.at.w() < b.at.w() : a.at.h() < b.at.h()) ? a : b;
                const Stroke& line = &off == &a ? b : a;
                const auto k = reader.boxes.find(a.box);
                const std::string kind = k == reader.boxes.end() ? "box" : k->second.kind;
                if (found.size() >= 12 || !told.insert(kind + " " + off.piece).second) continue;
                char at[160];
                snprintf(at, sizeof at, " %s stands %.1f px past the line it meets at %s", glyph_trace::rect(off.at.x0, off.at.y0, off.at.x1, off.at.y1).c_str(),
                         std::max(std::fabs(d0), std::fabs(d1)), glyph_trace::rect(line.at.x0, line.at.y0, line.at.x1, line.at.y1).c_str());
                found.push_back("frame " + std::to_string(f.frame) + ": the " + kind + "'s frame piece " + off.piece + at);
            }
        }
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

}   // namespace frame_lines
