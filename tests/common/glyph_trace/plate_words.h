// A picture's word on its plate: a word a picture shows (as the fixture's list gives its ink)
// standing alone on a plate of the same picture (the smallest piece named a fill, a word's plate
// or an indicator that holds it, no other word on it) and filling a quarter of its height or more
// (a badge's or a banner's word, not a caption under a sign) stands in the middle of the part of the
// plate that is drawn, across and down, within a unit (the frame's width over 480). Read for the
// pictures whose names start with `of` (those whose list gives each word's ink). Told once per
// picture's word, with the frame it was first seen off its plate's middle.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/scene.h"

namespace plate_words {

using glyph_trace::Area;

inline bool plate_kind(const std::string& k) { return k == "fill" || k == "word" || k == "indicator"; }

inline std::vector<std::string> off_middle(const std::string& trace, const glyph_trace::Cells& cells,
                                           const std::string& of, int* judged, std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::set<std::string> told;
    *judged = 0;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        const double unit = f.w / 480.0;
        for (const glyph_trace::Quad& q : f.quads) {
            const glyph_trace::Picture* p = cells.find(q.name);
            if (q.name.rfind(of, 0) != 0) continue;
            if (!p || p->words.empty() || q.alpha < glyph_trace::kSeen || q.tx0 == q.tx1 || q.ty0 == q.ty1) continue;
            const Area shown{std::min(q.tx0, q.tx1), std::min(q.ty0, q.ty1), std::max(q.tx0, q.tx1), std::max(q.ty0, q.ty1)};
            const auto within = [](const Area& in, double l, double t, double r, double b) {
                return l >= in.x0 - 0.5 && t >= in.y0 - 0.5 && r <= in.x1 + 0.5 && b <= in.y1 + 0.5;
            };
            for (const glyph_trace::CellWord& w : p->words) {
                if (!within(shown, w.l, w.t, w.r, w.b)) continue;
                const glyph_trace::CellMark* plate = nullptr;
                for (const glyph_trace::CellMark& m : p->marks)
                    if (plate_kind(m.kind) && w.l >= m.l && w.t >= m.t && w.r <= m.r && w.b <= m.b &&
                        (!plate || (m.r - m.l) * (m.b - m.t) < (plate->r - plate->l) * (plate->b - plate->t)))
                        plate = &m;
                if (!plate) continue;
                bool alone = true;
                for (const glyph_trace::CellWord& o : p->words)
                    alone = alone && (&o == &w || o.r <= plate->l || o.l >= plate->r || o.b <= plate->t || o.t >= plate->b);
                if (!alone || w.b - w.t < 0.25 * (plate->b - plate->t)) continue;
                // The plate's part drawn, and the word, on the frame.
                const Area part = glyph_trace::meet({plate->l, plate->t, plate->r, plate->b}, shown);
                if (part.w() <= 0 || part.h() <= 0) continue;
                const Area on = glyph_trace::mapped(q, part.x0, part.y0, part.x1, part.y1);
                const Area ink = glyph_trace::mapped(q, w.l, w.t, w.r, w.b);
                ++*judged;
                const double dx = (ink.x0 + ink.x1) / 2 - (on.x0 + on.x1) / 2, dy = (ink.y0 + ink.y1) / 2 - (on.y0 + on.y1) / 2;
                if ((std::abs(dx) <= unit && std::abs(dy) <= unit) || !told.insert(q.name + " " + w.text).second) continue;
                char s[400];
                snprintf(s, sizeof s,
                         "frame %llu (tick %llu): \"%s\" of %s stands %.1f px %s and %.1f px %s of the middle of its plate "
                         "%s (ink %s)",
                         (unsigned long long)f.frame, (unsigned long long)f.tick, w.text.c_str(), q.name.c_str(), std::abs(dx),
                         dx > 0 ? "right" : "left", std::abs(dy), dy > 0 ? "below" : "above",
                         glyph_trace::rect(on.x0, on.y0, on.x1, on.y1).c_str(),
                         glyph_trace::rect(ink.x0, ink.y0, ink.x1, ink.y1).c_str());
                found.push_back(s);
            }
        }
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

}  // namespace plate_words
