// A panel over a page cuts no word: a letter drawn before a panel of the kinds below (the story's
// key help panel), under its opaque ground, stands wholly under it or clear of it, so that no
// word shows its start and hides its end (as the help panel over the end of a choice did). The
// panel is what its opaque pieces cover within 8 units of its box (its frame reaches out of it);
// its own letters are not judged.
#pragma once

#include <algorithm>
#include <map>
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

// A popup or notice over a screen cuts no word either: once it stands (its ground where it stood
// the frame before), a word drawn before it and not its own (a run of letters of one text's
// line, no wider apart ink to ink than a quarter of their size) lies wholly under its opaque
// ground or wholly clear of it, never showing some of its letters beside it nor a letter the
// ground's edge runs through. Told once a box's kind and text, the first dozen; judged counts the
// standing popups' frames.
inline bool popup_kind(const std::string& kind) {
    const auto ends = [&](const char* e) {
        const std::string x(e);
        return kind.size() >= x.size() && kind.compare(kind.size() - x.size(), x.size(), x) == 0;
    };
    return ends("popup") || ends("notice");
}

inline std::vector<std::string> words_cut(const std::string& trace, const glyph_trace::Cells& cells, int* judged,
                                          std::string* why) {
    using glyph_trace::Area;
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::set<std::string> told, before;
    *judged = 0;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        struct Ground {
            int layer = 1 << 30;
            Area at{1e9, 1e9, -1e9, -1e9};
        };
        std::map<uint32_t, Ground> grounds;
        const auto add = [&](uint32_t box, int layer, const Area& a) {
            const auto b = reader.boxes.find(box);
            if (b == reader.boxes.end() || !popup_kind(b->second.kind)) return;
            Ground& g = grounds[box];
            g.layer = std::min(g.layer, layer);
            g.at = {std::min(g.at.x0, a.x0), std::min(g.at.y0, a.y0), std::max(g.at.x1, a.x1), std::max(g.at.y1, a.y1)};
        };
        for (const glyph_trace::Quad& q : f.quads) {
            const glyph_trace::Picture* p = q.box ? cells.find(q.name) : nullptr;
            if (p && p->opaque && q.alpha >= glyph_trace::kOpaque) add(q.box, q.layer, glyph_trace::placed(q));
        }
        for (const glyph_trace::Fill& r : f.fills)
            if (r.box && (int)(r.colour >> 24) >= glyph_trace::kOpaque) add(r.box, r.layer, {r.x0, r.y0, r.x1, r.y1});
        std::set<std::string> here;
        for (const auto& [box, g] : grounds) {
            const std::string kind = reader.boxes[box].kind, place = kind + " " + glyph_trace::whole(g.at);
            here.insert(place);
            if (!before.count(place)) continue;
            ++*judged;
            // The words drawn before it, letter by letter in the order drawn.
            std::vector<const glyph_trace::Glyph*> word;
            const auto judge = [&]() {
                int under = 0, clear = 0;
                std::string spelled, shown, through;
                Area cut{};   // the first letter it runs through
                for (const glyph_trace::Glyph* l : word) {
                    const Area ink{l->ix0, l->top(), l->ix1, l->bottom()};
                    const Area both = glyph_trace::meet(ink, g.at);
                    const bool none = both.w() <= 0.5 || both.h() <= 0.5;
                    spelled += glyph_trace::utf8(l->cp);
                    if (none) ++clear, shown += glyph_trace::utf8(l->cp);
                    else ++under;
                    // The ground's edge runs through the letter: part of it shows.
                    if (!none && (both.w() < ink.w() - 0.5 || both.h() < ink.h() - 0.5)) {
                        if (through.empty()) cut = ink;
                        through += glyph_trace::utf8(l->cp);
                    }
                }
                const std::string at = word.empty() ? "" : glyph_trace::whole({word[0]->ix0, word[0]->y0, word[0]->ix0, word[0]->y0});
                word.clear();
                if ((!under || !clear) && through.empty()) return;
                if (found.size() >= 12 || !told.insert(kind + " " + at + " " + spelled).second) return;
                found.push_back("frame " + std::to_string(f.frame) + ": the " + kind + " " +
                                glyph_trace::rect(g.at.x0, g.at.y0, g.at.x1, g.at.y1) + " cuts the word \"" + spelled +
                                "\" drawn under it: " +
                                (under && clear ? "\"" + shown + "\" shows beside it"
                                                : "its edge runs through \"" + through + "\", the first's ink at " +
                                                      glyph_trace::rect(cut.x0, cut.y0, cut.x1, cut.y1)));
            };
            for (const glyph_trace::Glyph& l : f.glyphs) {
                if (!l.inked()) continue;
                const glyph_trace::Glyph* last = word.empty() ? nullptr : word.back();
                if (last && (l.text != last->text || l.line != last->line || l.ix0 - last->ix1 > l.size / 4 ||
                             l.ix0 < last->ix0))
                    judge();
                if (l.box == box || l.layer >= g.layer) {
                    if (!word.empty()) judge();
                    continue;
                }
                word.push_back(&l);
            }
            if (!word.empty()) judge();
        }
        before.swap(here);
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

}   // namespace panel_cut
