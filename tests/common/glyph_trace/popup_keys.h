// A popup's row of keys stands inside its box, its ink, discs and words, so that the box holds
// what the row names: a row laid under or over the box, or across its edge or a side, is reported.
#pragma once

#include <algorithm>
#include <map>

#include "tests/common/glyph_trace/scene.h"

namespace glyph_trace {

inline void judge_popup_key_rows(Scene& s) {
    // Each box drawn, by the layer it is first drawn on.
    std::map<uint32_t, int> drawn;
    const auto at_layer = [&](uint32_t box, int layer) {
        auto [it, fresh] = drawn.emplace(box, layer);
        if (!fresh) it->second = std::min(it->second, layer);
    };
    for (const Quad& q : s.f.quads) at_layer(q.box, q.layer);
    for (const Fill& f : s.f.fills) at_layer(f.box, f.layer);
    const auto mid = [](const Area& a) { return (a.y0 + a.y1) / 2; };
    for (const auto& [id, layer] : drawn) {
        const Box* p = s.box(id);
        if (!p || !over_screen(p->kind) || p->kind.find("window") != std::string::npos) continue;
        // A box inside this one holds its own icons and words.
        const auto inner = [&](uint32_t box) {
            const Box* in = s.box(box);
            return box != id && in && in->x0 >= p->x0 - 2 && in->x1 <= p->x1 + 2 && in->y0 >= p->y0 - 2 &&
                   in->y1 <= p->y1 + 2;
        };
        const auto inside = [&](const Area& a) {
            return a.x0 >= p->x0 - 0.5 && a.x1 <= p->x1 + 0.5 && a.y0 >= p->y0 - 0.5 && a.y1 <= p->y1 + 0.5;
        };
        // The icons over the box (the screen's drawn under it are not its), across its span from
        // three of their heights over its top to three under its bottom, of no box inside it; a row
        // is judged by an icon not wholly in the box.
        std::vector<const Drawn*> row;
        const Drawn* out = nullptr;
        for (const Drawn& m : s.marks) {
            if (m.kind != "icon" || m.layer < layer || inner(m.box) || !s.standing(m.place)) continue;
            const double h = m.at.h();
            if (m.at.y0 >= p->y1 + 3 * h || m.at.y1 <= p->y0 - 3 * h || m.at.x1 <= p->x0 || m.at.x0 >= p->x1) continue;
            row.push_back(&m);
            if (!out && !inside(m.at)) out = &m;
        }
        if (!out) {
            // Its icons in the box: the words drawn in it on their lines stand in it too.
            for (const Drawn* m : row) {
                const double line = mid(m->at), h = m->at.h();
                if (m->box != id) continue;
                for (const Letter& l : s.letters)
                    if (s.on_screen(l) && l.box == id && std::abs(mid(l.ink) - line) <= 0.5 * h &&
                        l.ink.x0 <= m->at.x1 + 3 * h && l.ink.x1 >= m->at.x0 - 3 * h && !inside(l.ink)) {
                        out = m;
                        break;
                    }
                if (out) break;
            }
            if (!out) continue;
        }
        // The row: the icons on that one's line, then its words, letters on that line within three
        // heights of what the row holds so far (drawn in the box, for a row drawn in it).
        const double line = mid(out->at), h = out->at.h();
        Area at = out->at;
        for (const Drawn* m : row)
            if (std::abs(mid(m->at) - line) < 0.5 * h)
                at = {std::min(at.x0, m->at.x0), std::min(at.y0, m->at.y0), std::max(at.x1, m->at.x1), std::max(at.y1, m->at.y1)};
        for (bool grew = true; grew;) {
            grew = false;
            for (const Letter& l : s.letters) {
                if (!s.on_screen(l) || inner(l.box) || (out->box == id && l.box != id) ||
                    std::abs(mid(l.ink) - line) > 0.5 * h)
                    continue;
                if (l.ink.x0 >= at.x0 && l.ink.x1 <= at.x1 && l.ink.y0 >= at.y0 && l.ink.y1 <= at.y1) continue;
                if (l.ink.x0 > at.x1 + 3 * h || l.ink.x1 < at.x0 - 3 * h) continue;
                at = {std::min(at.x0, l.ink.x0), std::min(at.y0, l.ink.y0), std::max(at.x1, l.ink.x1), std::max(at.y1, l.ink.y1)};
                grew = true;
            }
        }
        if (inside(at)) continue;
        char d[200];
        snprintf(d, sizeof d, "'s key row (%.1f, %.1f)-(%.1f, %.1f) stands outside it (%.1f, %.1f)-(%.1f, %.1f)", at.x0,
                 at.y0, at.x1, at.y1, p->x0, p->y0, p->x1, p->y1);
        s.found(kKeysPast, "keys outside " + p->kind, s.box_of(id) + d);
    }
}

}   // namespace glyph_trace
