// A frame's lines faded like what they frame: while a screen fades (a dark fill over the whole
// screen, or its pieces' own alpha), a frame drawn with lines (three or more lines that meet) stands
// no brighter than the brightest letter or picture inside it. A piece's light is its alpha times
// what each dark fill over the whole screen drawn after it lets through; a frame whose lines stand
// more than a quarter brighter than all it frames is told once per place.
#pragma once

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/trace.h"

namespace line_fade {

inline std::vector<std::string> brighter_lines(const std::string& trace, int* judged, std::string* why) {
    using glyph_trace::Area;
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::set<std::string> told;
    *judged = 0;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        if (f.lines.size() < 3) return;
        // The dark fills over the whole screen, and what a piece drawn on a layer keeps of its light.
        std::vector<std::pair<int, double>> veils;
        for (const glyph_trace::Fill& r : f.fills) {
            const uint32_t c = r.colour;
            const bool dark = (c & 0xff) <= 0x20 && (c >> 8 & 0xff) <= 0x20 && (c >> 16 & 0xff) <= 0x20;
            if (dark && r.x0 <= 0.5 && r.y0 <= 0.5 && r.x1 >= f.w - 0.5 && r.y1 >= f.h - 0.5)
                veils.push_back({r.layer, (double)(c >> 24) / 255});
        }
        const auto light = [&](int layer, int alpha) {
            double l = alpha / 255.0;
            for (const auto& [at, a] : veils)
                if (at > layer) l *= 1 - a;
            return l;
        };
        // The lines that meet (within two pixels), each set a frame round their bounds.
        const size_t n = f.lines.size();
        std::vector<size_t> set(n);
        for (size_t i = 0; i < n; i++) set[i] = i;
        const auto root = [&](size_t i) {
            while (set[i] != i) i = set[i] = set[set[i]];
            return i;
        };
        const auto bounds = [](const glyph_trace::Fill& l) {
            return Area{std::min(l.x0, l.x1), std::min(l.y0, l.y1), std::max(l.x0, l.x1), std::max(l.y0, l.y1)};
        };
        for (size_t i = 0; i < n; i++)
            for (size_t j = i + 1; j < n; j++) {
                const Area a = bounds(f.lines[i]), b = bounds(f.lines[j]);
                if (a.x0 <= b.x1 + 2 && b.x0 <= a.x1 + 2 && a.y0 <= b.y1 + 2 && b.y0 <= a.y1 + 2) set[root(i)] = root(j);
            }
        for (size_t r = 0; r < n; r++) {
            if (root(r) != r) continue;
            Area frame{1e9, 1e9, -1e9, -1e9};
            int count = 0;
            double lines = 0;
            for (size_t i = 0; i < n; i++) {
                if (root(i) != r) continue;
                const Area a = bounds(f.lines[i]);
                frame = {std::min(frame.x0, a.x0), std::min(frame.y0, a.y0), std::max(frame.x1, a.x1), std::max(frame.y1, a.y1)};
                lines = std::max(lines, light(f.lines[i].layer, (int)(f.lines[i].colour >> 24)));
                count++;
            }
            if (count < 3 || frame.w() < 4 || frame.h() < 4) continue;
            // What it frames: letters and pictures whose middle lies inside it, the pictures smaller
            // than it (not a backdrop under it).
            const auto inside = [&](double x0, double y0, double x1, double y1) {
                const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
                return cx > frame.x0 && cx < frame.x1 && cy > frame.y0 && cy < frame.y1;
            };
            double held = -1;
            for (const glyph_trace::Glyph& g : f.glyphs)
                if (!g.blank && g.alpha > 0 && inside(g.ix0, g.y0, g.ix1, g.y1)) held = std::max(held, light(g.layer, g.alpha));
            for (const glyph_trace::Quad& q : f.quads) {
                const Area at = glyph_trace::Area{std::min(q.x0, q.x1), std::min(q.y0, q.y1), std::max(q.x0, q.x1), std::max(q.y0, q.y1)};
                if (q.alpha > 0 && at.area() < 0.5 * frame.area() && inside(at.x0, at.y0, at.x1, at.y1))
                    held = std::max(held, light(q.layer, q.alpha));
            }
            if (held < 0) continue;
            ++*judged;
            if (lines <= held + 0.25) continue;
            const std::string place = glyph_trace::rect(frame.x0, frame.y0, frame.x1, frame.y1);
            if (!told.insert(place).second) continue;
            char s[300];
            snprintf(s, sizeof s, "frame %llu: the frame's lines at %s stand at %.0f %% light, what they frame at most %.0f %%",
                     (unsigned long long)f.frame, place.c_str(), 100 * lines, 100 * held);
            found.push_back(s);
        }
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

}  // namespace line_fade
