// A message clear of the edges of the pictures under it (and a scrolling line of any text, a
// roll's, that crosses one for half a second on its way): a line of a message's letters (a text
// the game's script prints) drawn over a picture (where its art shows: a piece the fixture's list
// names a picture, the whole quad of an opaque picture or the opaque part of one that is clear in
// parts; not a frame's line or a fill, not a part of the line's own window, not the whole screen)
// lies wholly on it or wholly off it: its ink does not run across one of the picture's edges that
// shows on the screen, more than a unit (the frame's width over 480) on each side. Judged once the
// line and the picture stand (the same crossing the frame before).
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/common/glyph_trace/scene.h"

namespace edges {

using glyph_trace::Frame;

struct Ink {
    uint32_t text, box;
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    int layer = 1 << 30;
};

// The lines of a frame's message letters: each line's ink, measured by the font's pixels.
inline std::vector<Ink> message_lines(const Frame& f, const glyph_trace::Cells& cells,
                                      const glyph_trace::TraceReader& reader, bool any_text = false) {
    std::map<std::tuple<uint32_t, uint32_t, long>, Ink> lines;
    for (glyph_trace::Glyph g : f.glyphs) {
        const auto t = reader.texts.find(g.text);
        if (!g.inked() || g.alpha < glyph_trace::kSeen || t == reader.texts.end() ||
            (!any_text && t->second.source != "script"))
            continue;
        glyph_trace::measure_ink(&g, cells);
        auto it = lines.find({g.text, g.line, std::lround(g.peny)});
        if (it == lines.end()) it = lines.insert({{g.text, g.line, std::lround(g.peny)}, Ink{g.text, g.box}}).first;
        Ink& l = it->second;
        l.x0 = std::min(l.x0, g.ix0), l.x1 = std::max(l.x1, g.ix1);
        l.y0 = std::min(l.y0, g.top()), l.y1 = std::max(l.y1, g.bottom());
        l.layer = std::min(l.layer, g.layer);
    }
    std::vector<Ink> out;
    for (const auto& [key, l] : lines) out.push_back(l);
    return out;
}

// Where a quad draws a picture's art on the frame, whose edges show: for an opaque picture the whole
// quad when its texels' middle lies in a piece of kind picture; for one opaque only in parts, in
// each piece of kind picture it reads, the bounds of the opaque regions it reads there (its clear
// rest draws nothing, so the quad's own edge does not show).
inline std::vector<glyph_trace::Area> drawn_parts(const glyph_trace::Quad& q, const glyph_trace::Cells& cells) {
    const glyph_trace::Picture* p = cells.find(q.name);
    if (!p) return {};
    const glyph_trace::Area src = glyph_trace::shown(q);
    const double u = (q.tx0 + q.tx1) / 2, v = (q.ty0 + q.ty1) / 2;
    std::vector<glyph_trace::Area> out;
    for (const glyph_trace::CellMark& m : p->marks) {
        if (m.kind != "picture") continue;
        if (p->opaque) {
            if (u > m.l && u < m.r && v > m.t && v < m.b) return {glyph_trace::placed(q)};
            continue;
        }
        glyph_trace::Area bounds{1e18, 1e18, -1e18, -1e18};
        for (const glyph_trace::CellMark& r : p->solid) {
            const glyph_trace::Area part = glyph_trace::meet(glyph_trace::meet({m.l, m.t, m.r, m.b}, {r.l, r.t, r.r, r.b}), src);
            if (part.w() <= 0 || part.h() <= 0) continue;
            bounds = {std::min(bounds.x0, part.x0), std::min(bounds.y0, part.y0), std::max(bounds.x1, part.x1),
                      std::max(bounds.y1, part.y1)};
        }
        if (bounds.w() > 0 && bounds.h() > 0) out.push_back(glyph_trace::mapped(q, bounds.x0, bounds.y0, bounds.x1, bounds.y1));
    }
    return out;
}

// A line of any text that scrolls (a roll's line) across a picture's edge: across the same edge
// of the same picture for half a second running while it moves by 2 units or more.
constexpr int kScrollFrames = 30;
struct Scroll {
    int frames = 0;
    double x0 = 0, y0 = 0;
    bool told = false;
};

// The message lines across an edge of a picture under them in the trace, the first frame of each
// line and edge, and the scrolling lines of any text across one; frames counts the frames with a
// message line over a picture.
inline std::vector<std::string> crossings(const std::string& trace, const glyph_trace::Cells& cells, int* frames,
                                          std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::set<std::string> told, before;
    std::map<std::string, Scroll> scrolls;
    *frames = 0;
    const bool ok = reader.read(trace, why, [&](const Frame& f) {
        const double unit = f.w / 480.0;
        std::set<std::string> now, scrolled;
        bool any = false;
        for (const Ink& l : message_lines(f, cells, reader, true)) {
            const bool message = reader.texts.count(l.text) && reader.texts.find(l.text)->second.source == "script";
            for (const glyph_trace::Quad& q : f.quads) {
                if (q.layer >= l.layer || q.alpha < glyph_trace::kSeen || (q.box && q.box == l.box)) continue;
                for (const glyph_trace::Area& a : drawn_parts(q, cells)) {
                    const double x0 = a.x0, x1 = a.x1, y0 = a.y0, y1 = a.y1;
                    if (x0 <= 0 && x1 >= f.w && y0 <= 0 && y1 >= f.h) continue;
                    // The line's ink meets the picture's rows and columns.
                    const double cols = std::min(l.x1, x1) - std::max(l.x0, x0), rows = std::min(l.y1, y1) - std::max(l.y0, y0);
                    if (cols <= 0 || rows <= 0) continue;
                    any = any || message;
                    const auto across = [&](double a0, double a1, double e, double lo, double hi) {
                        return e > lo && e < hi && a0 < e - unit && a1 > e + unit;
                    };
                    const char* edge = across(l.y0, l.y1, y0, 0, f.h) && cols > unit   ? "upper"
                                       : across(l.y0, l.y1, y1, 0, f.h) && cols > unit ? "lower"
                                       : across(l.x0, l.x1, x0, 0, f.w) && rows > unit ? "left"
                                       : across(l.x0, l.x1, x1, 0, f.w) && rows > unit ? "right"
                                                                                        : nullptr;
                    if (!edge) continue;
                    // A line scrolling across the edge.
                    const std::string along = reader.text_name(l.text) + " " + q.name + " " + edge;
                    if (scrolled.insert(along).second) {
                        Scroll& r = scrolls[along];
                        if (r.frames == 0) r.x0 = l.x0, r.y0 = l.y0;
                        r.frames++;
                        if (!r.told && r.frames >= kScrollFrames &&
                            std::max(std::abs(l.x0 - r.x0), std::abs(l.y0 - r.y0)) >= 2 * unit) {
                            r.told = true;
                            char s[400];
                            snprintf(s, sizeof s, "frame %llu: a line of \"%s\" (ink %.0f, %.0f to %.0f, %.0f) scrolls across the %s edge of %s at (%.0f, %.0f)-(%.0f, %.0f) under it for %d frames",
                                     (unsigned long long)f.frame, reader.text_name(l.text).c_str(), l.x0, l.y0, l.x1, l.y1,
                                     edge, q.name.c_str(), x0, y0, x1, y1, r.frames);
                            found.push_back(s);
                        }
                    }
                    if (!message) continue;
                    char at[120];
                    snprintf(at, sizeof at, " %.0f %.0f %.0f %.0f %.0f %.0f", x0, y0, x1, y1, l.y0, l.x0);
                    const std::string place = reader.text_name(l.text) + " " + q.name + at;
                    now.insert(place);
                    const std::string key = q.name + " " + edge + " " + std::to_string(std::lround(l.y0));
                    if (!before.count(place) || told.count(key)) continue;
                    told.insert(key);
                    char s[400];
                    snprintf(s, sizeof s, "frame %llu: a line of \"%s\" (ink %.0f, %.0f to %.0f, %.0f) runs across the %s edge of %s at (%.0f, %.0f)-(%.0f, %.0f) under it",
                             (unsigned long long)f.frame, reader.text_name(l.text).c_str(), l.x0, l.y0, l.x1, l.y1, edge,
                             q.name.c_str(), x0, y0, x1, y1);
                    found.push_back(s);
                }
            }
        }
        for (auto it = scrolls.begin(); it != scrolls.end();)
            it = scrolled.count(it->first) ? std::next(it) : scrolls.erase(it);
        before = now;
        if (any) ++*frames;
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

}  // namespace edges
