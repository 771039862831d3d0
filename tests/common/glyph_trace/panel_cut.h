// A panel over a page cuts no word: a letter drawn before a panel of the kinds below (the story's
// key help panel), under its opaque ground, stands wholly under it or clear of it, so that no
// word shows its start and hides its end (as the help panel over the end of a choice did). The
// panel is what its opaque pieces cover within 8 units of its box (its frame reaches out of it);
// its own letters are not judged.
#pragma once

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/scene.h"

namespace panel_cut {

using glyph_trace::Scene;

inline bool over_page(const std::string& kind) { return kind == "help_panel"; }

inline void judge(Scene& s, int* judged, std::vector<std::string>* out, std::set<std::string>* seen) {
    struct Panel {
        uint32_t box;
        int layer;
        glyph_trace::Area at;
    };
    std::vector<Panel> panels;
    // A piece of the panel's picture within 8 units of its box (its frame's lines), no further.
    const double reach = 8 * s.f.w / 480.0;
    const auto ground = [&](uint32_t box, int layer, int alpha, glyph_trace::Area at) {
        const glyph_trace::Box* b = s.box(box);
        if (!b || !over_page(b->kind) || alpha < glyph_trace::kOpaque) return;
        at = glyph_trace::meet({std::min(at.x0, at.x1), std::min(at.y0, at.y1), std::max(at.x0, at.x1), std::max(at.y0, at.y1)},
                               {b->x0 - reach, b->y0 - reach, b->x1 + reach, b->y1 + reach});
        if (at.w() <= 0 || at.h() <= 0) return;
        for (Panel& p : panels) {
            if (p.box != box) continue;
            p.layer = std::min(p.layer, layer);
            p.at = {std::min(p.at.x0, at.x0), std::min(p.at.y0, at.y0), std::max(p.at.x1, at.x1), std::max(p.at.y1, at.y1)};
            return;
        }
        panels.push_back({box, layer, at});
    };
    for (const glyph_trace::Quad& q : s.f.quads) ground(q.box, q.layer, q.alpha, {q.x0, q.y0, q.x1, q.y1});
    for (const glyph_trace::Fill& r : s.f.fills) ground(r.box, r.layer, (int)(r.colour >> 24), {r.x0, r.y0, r.x1, r.y1});
    for (const Panel& p : panels) {
        const glyph_trace::Area& at = p.at;
        ++*judged;
        for (const glyph_trace::Letter& l : s.letters) {
            if (l.box == p.box || l.layer >= p.layer) continue;
            const glyph_trace::Area both = glyph_trace::meet(l.ink, at);
            if (both.w() <= 0.5 || both.h() <= 0.5) continue;
            if (both.w() >= l.ink.w() - 0.5 && both.h() >= l.ink.h() - 0.5) continue;   // wholly under it
            if (seen->size() >= 12 || !seen->insert(s.box_of(p.box) + " " + l.key).second) continue;
            out->push_back("frame " + std::to_string(s.f.frame) + ": the " + s.box_of(p.box) + " cuts the letter " +
                           l.what + " drawn under it at its edge");
        }
    }
}

// The letters cut by a panel's edge, each text once per panel (the first dozen); judged counts the
// frames' panels judged.
inline std::vector<std::string> cut(const std::string& trace, const glyph_trace::Cells& cells, int* judged,
                                    std::string* why) {
    *judged = 0;
    return glyph_trace::findings(trace, cells, why, [&](Scene& s, std::vector<std::string>* out, std::set<std::string>* seen) {
        judge(s, judged, out, seen);
    });
}

}   // namespace panel_cut
