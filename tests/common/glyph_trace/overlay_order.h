// A picture laid over the whole screen (an overlay, a veil) stands over all of a layer or under
// all of it: when the tiles of a layer (quads of one other picture in one box that show the same
// texels: a key row's icon under a veil is not a layer with the same icon in a ring over it) are
// drawn both before it and after it, where its texels draw something over the ones before and under the ones after, the
// screen shows it cut off at the later quads' edges (a band that stops short of the screen's edge).
// Its texels draw nothing where the list names a clear region of its picture.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/scene.h"

namespace overlay_order {

using glyph_trace::Area;
using glyph_trace::Quad;
using glyph_trace::Scene;

// Whether the overlay quad draws something over the part `over` of the screen: of a 5 x 5 grid of
// points there, one that maps into its picture outside every clear region.
inline bool draws_over(const Scene& s, const Quad& o, const Area& over) {
    const glyph_trace::Picture* p = s.picture(o);
    if (!p) return true;
    const Area at = glyph_trace::placed(o), src = glyph_trace::shown(o);
    if (at.w() <= 0 || at.h() <= 0) return false;
    for (int i = 0; i < 5; i++)
        for (int j = 0; j < 5; j++) {
            const double x = over.x0 + (i + 0.5) * over.w() / 5, y = over.y0 + (j + 0.5) * over.h() / 5;
            const double tx = src.x0 + (x - at.x0) / at.w() * src.w(), ty = src.y0 + (y - at.y0) / at.h() * src.h();
            bool clear = false;
            for (const glyph_trace::CellMark& m : p->clear)
                clear = clear || (tx >= m.l && tx <= m.r && ty >= m.t && ty <= m.b);
            if (!clear) return true;
        }
    return false;
}

inline void judge(Scene& s, int* overlays, std::vector<std::string>* out, std::set<std::string>* seen) {
    const glyph_trace::Frame& f = s.f;
    for (size_t oi = 0; oi < f.quads.size(); oi++) {
        const Quad& o = f.quads[oi];
        const Area at = glyph_trace::placed(o);
        if (o.alpha < glyph_trace::kSeen || at.x0 > 1 || at.y0 > 1 || at.x1 < f.w - 1 || at.y1 < f.h - 1) continue;
        ++*overlays;
        // The tiles under it (drawn before) and over it (after), where it draws: by picture and
        // the texels they show.
        const auto tile = [](const Quad& q) {
            return q.name + " " + glyph_trace::whole(glyph_trace::shown(q)) + " " + std::to_string(q.box);
        };
        std::set<std::string> under;
        for (size_t qi = 0; qi < oi; qi++) {
            const Quad& q = f.quads[qi];
            const Area in = meet(glyph_trace::placed(q), at);
            if (q.name != o.name && q.alpha >= glyph_trace::kSeen && in.w() > 0 && in.h() > 0 && draws_over(s, o, in))
                under.insert(tile(q));
        }
        for (size_t qi = oi + 1; qi < f.quads.size(); qi++) {
            const Quad& q = f.quads[qi];
            const Area in = meet(glyph_trace::placed(q), meet(at, {0, 0, (double)f.w, (double)f.h}));
            if (!under.count(tile(q)) || q.alpha < glyph_trace::kSeen || in.w() <= 0 || in.h() <= 0 ||
                !draws_over(s, o, in))
                continue;
            if (seen->insert(o.name + " " + q.name).second && seen->size() <= 12)
                out->push_back("frame " + std::to_string(f.frame) + " (tick " + std::to_string(f.tick) + "): " + o.name +
                               ", laid over the whole screen, stands over some of " + q.name +
                               "'s quads and under the one at " + glyph_trace::whole(glyph_trace::placed(q)) +
                               ", which cuts off what it draws there");
            break;
        }
    }
}

// The overlays cut off by a layer they stand amid, each pair once (the first dozen); overlays
// counts the screen-wide quads judged.
inline std::vector<std::string> cut_off(const std::string& trace, const glyph_trace::Cells& cells, int* overlays,
                                        std::string* why) {
    glyph_trace::Book book;
    book.cells = &cells;
    std::vector<std::string> out;
    std::set<std::string> seen;
    *overlays = 0;
    if (!glyph_trace::judge_frames(&book, trace, why, [&](Scene& s) { judge(s, overlays, &out, &seen); }))
        out.push_back("unread: " + *why);
    return out;
}

}   // namespace overlay_order
