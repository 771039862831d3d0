// Covers: what a player sees of a frame. What an opaque picture drawn later hides wholly (one
// picture, or pieces side by side) is not seen; a popup, notice or window whose fill hides what it
// is drawn over cuts the letters and marks behind it at its edge. The rules: no letter under a box
// (a popup, notice, window, panel ...) or an opaque fill drawn over it that shows it through, nor
// in part under an opaque picture drawn over it in no such box (a word cut at its edge); over
// a popup, notice or window nothing that belongs to no box inside it, over a list's panel no
// picture that belongs to none, and no picture (other than a frame) over a popup's frame's line;
// no key row of the screen left standing under a popup that takes the keys (one left grey or
// faint shows its keys do not act).
#pragma once

#include <algorithm>
#include <climits>

#include "tests/common/glyph_trace/scene.h"

namespace glyph_trace {

// A quad that shows only texels of one of its picture's opaque regions.
inline bool solid_texels(const Picture& p, const Quad& q) {
    const Area t = shown(q);
    for (const CellMark& m : p.solid)
        if (t.x0 >= m.l - 0.5 && t.y0 >= m.t - 0.5 && t.x1 <= m.r + 0.5 && t.y1 <= m.b + 0.5) return true;
    return false;
}

class Sight {
public:
    explicit Sight(Scene& scene) : s_(scene) {
        const Frame& f = s_.f;
        // Not what an opaque picture drawn later lies over whole (a screen drawn over the one
        // before it).
        for (const Quad& q : f.quads) {
            const Picture* p = s_.picture(q);
            if (p && q.alpha >= 250 && (p->opaque || solid_texels(*p, q))) opaque_.push_back({placed(q), q.layer, q.box});
        }
        // A fade at its darkest: a flat fill at full alpha over (nearly) the whole screen; and the
        // fill of a popup, notice or window at full alpha.
        for (const Fill& r : f.fills) {
            const Area at{r.x0, r.y0, r.x1, r.y1};
            const Box* b = s_.box(r.box);
            if ((r.colour >> 24) >= 250 &&
                (meet(at, {0, 0, (double)f.w, (double)f.h}).area() >= 0.9 * s_.screen_area() || (b && covering(b->kind))))
                opaque_.push_back({at, r.layer, r.box});
        }
        // The frame line round such a fill, drawn at full alpha.
        for (const Line& line : s_.rules) {
            const Box* b = s_.box(line.box);
            if (line.alpha >= 250 && b && covering(b->kind)) opaque_.push_back({line.at, line.layer, line.box});
        }
        // A popup, notice or window drawn over the screen behind it, whose fill hides what it lies
        // over: a letter or mark behind it is seen only outside it (a list's row cut by the
        // question over it), and not at all wholly under it.
        std::map<uint32_t, int> first;   // each box's first layer drawn
        const auto drawn_in = [&](uint32_t box, int layer) {
            const auto at = first.try_emplace(box, layer).first;
            at->second = std::min(at->second, layer);
        };
        for (const Quad& q : f.quads)
            if (q.box && q.alpha >= kSeen) drawn_in(q.box, q.layer);
        for (const Fill& r : f.fills)
            if (r.box && (r.colour >> 24) >= kSeen) drawn_in(r.box, r.layer);
        for (const auto& [box, layer] : first) {
            const Box* b = s_.box(box);
            if (!b || !covering(b->kind)) continue;
            const Area at{b->x0, b->y0, b->x1, b->y1};
            if (at.area() < 0.9 * s_.screen_area()) cuts_.push_back({at, layer, box});
        }
    }

    // Under one opaque picture drawn after layer (and before `before`), or under several side by
    // side (a fill tile drawn in pieces): every point of a 5 x 5 grid over it covered. What box
    // `own` draws does not hide it (a cover's own fill).
    bool hidden(const Area& a, int layer, uint32_t own = 0, int before = INT_MAX) const {
        std::vector<const Area*> over;
        for (const Opaque& o : opaque_) {
            const Area& at = o.at;
            if (o.layer <= layer || o.layer >= before || (own && o.box == own) || meet(a, at).area() <= 0) continue;
            if (meet(a, at).area() >= a.area() - 0.5) return true;
            over.push_back(&at);
        }
        if (over.size() < 2) return false;
        for (int i = 0; i < 5; i++)
            for (int j = 0; j < 5; j++) {
                const double x = a.x0 + 0.25 + (a.w() - 0.5) * i / 4, y = a.y0 + 0.25 + (a.h() - 0.5) * j / 4;
                if (std::none_of(over.begin(), over.end(),
                                 [&](const Area* o) { return x >= o->x0 && x <= o->x1 && y >= o->y0 && y <= o->y1; }))
                    return false;
            }
        return true;
    }

    // Whether the cover of box hides the part of a (drawn at layer) under it.
    bool cut_by(uint32_t box, const Area& a, int layer) const {
        for (const Cut& c : cuts_)
            if (c.box == box) return hides(c, a, layer);
        return false;
    }

    // Drops the letters and marks not seen, and cuts the rest at the covers' edges.
    void see() {
        std::vector<Letter>& letters = s_.letters;
        std::vector<Letter> seen_letters;
        std::vector<size_t> moved(letters.size(), SIZE_MAX);
        for (size_t i = 0; i < letters.size(); i++)
            if (!hidden(letters[i].ink, letters[i].layer) &&
                clip(letters[i].ink, letters[i].layer, letters[i].box, &letters[i].cut_by))
                moved[i] = seen_letters.size(), seen_letters.push_back(letters[i]);
        letters = std::move(seen_letters);
        for (std::vector<size_t>& run : s_.digit_runs) {
            std::vector<size_t> kept;
            for (size_t i : run)
                if (moved[i] != SIZE_MAX) kept.push_back(moved[i]);
            run = kept;
        }
        s_.marks.erase(std::remove_if(s_.marks.begin(), s_.marks.end(),
                                      [&](Drawn& m) { return hidden(m.at, m.layer) || !clip(m.at, m.layer, m.box); }),
                       s_.marks.end());
    }

    // Covers: a box drawn with a picture or a fill (its layer the first drawn in it), and an
    // opaque fill; a letter of an earlier layer under it. A veil over (nearly) the whole screen
    // is a fade, not a cover.
    void judge_covered() {
        struct Cover {
            Area at;
            int layer;
            std::string what;
            uint32_t box;   // the box it is the fill of, whose own letters it does not cover
        };
        const Frame& f = s_.f;
        std::vector<Cover> covers;
        // A box's fill: the first picture drawn in it that is no mark and shows no words, or a flat fill.
        std::set<size_t> not_fills;
        for (const Drawn& m : s_.marks) not_fills.insert(m.quad - 1);
        for (const Letter& l : s_.letters)
            if (l.quad) not_fills.insert(l.quad - 1);
        std::map<uint32_t, int> box_layer;
        for (size_t qi = 0; qi < f.quads.size(); qi++) {
            const Quad& q = f.quads[qi];
            if (q.box && q.alpha >= kSeen && !not_fills.count(qi) && (!box_layer.count(q.box) || q.layer < box_layer[q.box]))
                box_layer[q.box] = q.layer;
        }
        for (const Fill& r : f.fills)
            if (r.box && (r.colour >> 24) >= kSeen && (!box_layer.count(r.box) || r.layer < box_layer[r.box]))
                box_layer[r.box] = r.layer;
        for (const auto& [box, layer] : box_layer) {
            const Box* b = s_.box(box);
            if (!b || !covering(b->kind)) continue;
            const Area at{b->x0, b->y0, b->x1, b->y1};
            if (at.area() >= 0.9 * s_.screen_area()) continue;
            covers.push_back({at, layer, s_.box_of(box), box});
        }
        for (const Fill& r : f.fills) {
            const Area at{r.x0, r.y0, r.x1, r.y1};
            if ((r.colour >> 24) < kOpaque || at.area() >= 0.9 * s_.screen_area()) continue;
            // A mask beyond the screen's edge hides nothing a player sees.
            if (meet(at, {0, 0, (double)f.w, (double)f.h}).area() <= 0) continue;
            char c[32];
            snprintf(c, sizeof c, "0x%08X", r.colour);
            // The fill of a popup, notice or window is that box's cover.
            const Box* b = s_.box(r.box);
            covers.push_back(
                {at, r.layer, "the fill " + rect(at.x0, at.y0, at.x1, at.y1) + " of colour " + c, b && covering(b->kind) ? r.box : 0});
        }
        // An opaque picture drawn over letters, in no box that covers (such a box's fill is its
        // cover above): a letter it lies over in part is cut at its edge (a hub's box over the
        // page's line under a menu). What it hides whole is not seen.
        std::set<size_t> marks;
        for (const Drawn& m : s_.marks) marks.insert(m.quad - 1);
        for (size_t qi = 0; qi < f.quads.size(); qi++) {
            const Quad& q = f.quads[qi];
            const Picture* p = s_.picture(q);
            const Box* b = s_.box(q.box);
            if (!p || q.alpha < 250 || !(p->opaque || solid_texels(*p, q)) || marks.count(qi) || (b && covering(b->kind)))
                continue;
            const Area at = placed(q);
            if (at.area() >= 0.9 * s_.screen_area()) continue;
            covers.push_back({at, q.layer,
                              "the quad of " + q.name + " texels " + rect(q.tx0, q.ty0, q.tx1, q.ty1) + " at " +
                                  rect(at.x0, at.y0, at.x1, at.y1) + ", " + s_.box_of(q.box),
                              0});
        }
        // A popup, notice or window is judged over the letters once it stands where it is: its
        // edge, growing or shrinking, sweeps over the page under it.
        std::vector<bool> stands(covers.size());
        for (size_t i = 0; i < covers.size(); i++) stands[i] = !covers[i].box || s_.standing("cover " + whole(covers[i].at));
        for (const Letter& l : s_.letters)
            for (size_t i = 0; i < covers.size(); i++)
                if (const Cover& c = covers[i]; s_.on_screen(l) && l.layer < c.layer && (!c.box || l.box != c.box) &&
                    meet(l.ink, c.at).area() > 0.2 * l.ink.area() && s_.standing(l.place) && stands[i] &&
                    !(c.box && cut_by(c.box, l.ink, l.layer))) {   // not where its fill hides the letter
                    s_.found(kCovered, l.key, l.what + " lies under " + c.what + ", drawn over it");
                    break;
                }
    }

    // What is drawn over a popup, notice or window and belongs to no box inside it (nor to a cover
    // drawn over it in turn), and a picture so drawn over a list's panel; a picture over the
    // frame's line of a popup, notice or window.
    void judge_strays() {
        const Frame& f = s_.f;
        struct Item {
            Area at;
            int layer;
            uint32_t box;
            std::string key, what, place;
        };
        std::vector<Item> items;   // the letters first, then the pictures and the fills
        for (const Letter& l : s_.letters)
            if (l.cp) items.push_back({l.ink, l.layer, l.box, l.key, l.what, l.place});
        const size_t first_quad = items.size();
        for (size_t qi = 0; qi < f.quads.size(); qi++) {
            const Quad& q = f.quads[qi];
            if (q.alpha < kSeen || !s_.quad_seen(qi)) continue;
            const Area at = placed(q);
            items.push_back({at, q.layer, q.box, "quad " + q.name + " " + whole(shown(q)),
                             "the quad of " + q.name + " texels " + rect(q.tx0, q.ty0, q.tx1, q.ty1) + " at " +
                                 rect(at.x0, at.y0, at.x1, at.y1) + ", " + s_.box_of(q.box),
                             "q " + q.name + " " + whole(at)});
        }
        const size_t first_fill = items.size();
        for (const Fill& r : f.fills) {
            const Area at{r.x0, r.y0, r.x1, r.y1};
            if ((r.colour >> 24) < kSeen) continue;
            char c[32];
            snprintf(c, sizeof c, "0x%08X", r.colour);
            items.push_back({at, r.layer, r.box, "fill " + whole(at) + " " + c,
                             "the fill " + rect(at.x0, at.y0, at.x1, at.y1) + " of colour " + c + ", " + s_.box_of(r.box),
                             "r " + whole(at) + " " + c});
        }
        const auto first_layer = [&](uint32_t box) {
            for (const Cut& c : cuts_)
                if (c.box == box) return c.layer;
            return -1;
        };
        // A cover that an opaque picture drawn over it hides whole (the next screen) has nothing
        // over it any more.
        const auto gone = [&](uint32_t box) {
            for (const Cut& c : cuts_)
                if (c.box == box) return hidden(c.at, c.layer, box);
            return false;
        };
        for (const Cut& c : cuts_) {
            const Box* b = s_.box(c.box);
            // Over a list's panel, the pictures drawn (a guide's or a prompt's panel holds pictures
            // of its page that its box does not name).
            const bool panel = !popup(b->kind);
            if ((panel && b->kind.find("list") == std::string::npos) || gone(c.box)) continue;
            const auto inside = [&](uint32_t box) {
                const Box* in = s_.box(box);
                return box == c.box || (in && in->x0 >= c.at.x0 - 2 && in->y0 >= c.at.y0 - 2 && in->x1 <= c.at.x1 + 2 &&
                                        in->y1 <= c.at.y1 + 2);
            };
            for (size_t k = panel ? first_quad : 0; k < (panel ? first_fill : items.size()); k++) {
                const Item& i = items[k];
                if (i.layer <= c.layer || inside(i.box) || first_layer(i.box) > c.layer) continue;
                if (i.at.area() >= 0.9 * s_.screen_area() || meet(i.at, c.at).area() < 0.5 * i.at.area()) continue;
                if (!s_.standing(i.place)) continue;
                s_.found(kStray, i.key + " over " + s_.box_of(c.box),
                         i.what + " is drawn over " + s_.box_of(c.box) + " and belongs to no box inside it");
            }
        }
        // A picture over a frame's line of a popup, notice or window: the named pieces it shows
        // (words, marks other than frames, pictures) where they meet the line, where the line
        // shows (not under an opaque picture drawn between them, a popup's fill over a window's
        // rim).
        for (const Line& line : s_.rules) {
            const Box* b = s_.box(line.box);
            if (!b || !popup(b->kind) || gone(line.box)) continue;
            for (size_t qi = 0; qi < f.quads.size(); qi++) {
                const Quad& q = f.quads[qi];
                const Picture* p = s_.picture(q);
                if (!p || q.layer <= line.layer || q.alpha < kSeen || q.tx0 == q.tx1 || q.ty0 == q.ty1 ||
                    placed(q).area() >= 0.9 * s_.screen_area())
                    continue;
                const Area src = shown(q);
                std::vector<std::pair<Area, std::string>> parts;
                for (const CellWord& w : p->words) parts.push_back({{w.l, w.t, w.r, w.b}, "the word \"" + w.text + "\""});
                for (const CellMark& m : p->marks)
                    if (m.kind != "frame" && m.kind != "line" && m.kind != "fill")
                        parts.push_back({{m.l, m.t, m.r, m.b}, "the " + m.kind});
                for (const auto& [cell, name] : parts) {
                    const Area part = meet(cell, src);
                    if (part.w() <= 0 || part.h() <= 0) continue;
                    const Area at = mapped(q, part.x0, part.y0, part.x1, part.y1), o = meet(at, line.at);
                    if (!(o.w() > 1 && o.h() > 1) || hidden(o, line.layer, 0, q.layer)) continue;
                    const std::string place = "q " + q.name + " " + whole(at);
                    if (!s_.standing(place)) continue;
                    s_.found(kStray, "line " + q.name + " " + name + " " + s_.box_of(line.box),
                             name + " of " + q.name + " at " + rect(at.x0, at.y0, at.x1, at.y1) + ", " + s_.box_of(q.box) +
                                 " lies on " + line.what + " " + rect(line.at.x0, line.at.y0, line.at.x1, line.at.y1) +
                                 ", of " + s_.box_of(line.box));
                    break;
                }
            }
        }
    }

    // While a popup, notice or question that takes the keys is up (it holds a key icon, a cursor,
    // pointer, bracket or band of its own) and has stood three frames, a key icon outside it, of
    // the screen under it, that stood there before it opened: the screen's key row left standing,
    // naming keys the popup now takes. An icon left grey (at half light or less) or faint (below
    // half its alpha) shows its key does not act.
    void judge_keys_under() {
        const auto dim = [&](const Drawn& m) {
            if (!m.quad || m.quad > s_.f.quads.size()) return false;   // its quad + 1
            const glyph_trace::Quad& q = s_.f.quads[m.quad - 1];
            const uint32_t t = q.tint;
            const uint32_t light = std::max({t & 0xFF, (t >> 8) & 0xFF, (t >> 16) & 0xFF});
            return light <= 0x80 || q.alpha < 128;
        };
        for (const Cut& c : cuts_) {
            const Box* b = s_.box(c.box);
            if (!b || !popup(b->kind) || b->kind.find("window") != std::string::npos) continue;
            const int up = s_.stood("cover " + b->kind + " " + whole(c.at));   // a box's id is new each frame
            const auto inside = [&](const Drawn& m) {
                const Box* in = s_.box(m.box);
                const double cx = (m.at.x0 + m.at.x1) / 2, cy = (m.at.y0 + m.at.y1) / 2;
                return m.box == c.box ||
                       (in && in->x0 >= c.at.x0 - 2 && in->y0 >= c.at.y0 - 2 && in->x1 <= c.at.x1 + 2 &&
                        in->y1 <= c.at.y1 + 2) ||
                       (m.layer > c.layer && cx > c.at.x0 && cx < c.at.x1 && cy > c.at.y0 && cy < c.at.y1);
            };
            bool takes = false;
            for (const Drawn& m : s_.marks)
                if (m.kind != "frame" && m.kind != "marker" && m.kind != "indicator" && inside(m)) takes = true;
            if (!takes || up < 3 || hidden(c.at, c.layer, c.box)) continue;
            for (const Drawn& m : s_.marks) {
                if (m.kind != "icon" || m.layer >= c.layer || inside(m) || s_.stood(m.place) <= up || dim(m)) continue;
                s_.found(kKeysUnder, m.what + " under " + s_.box_of(c.box),
                         m.what + " stands outside " + s_.box_of(c.box) + " while it takes the keys (there since before it opened)");
                break;
            }
        }
    }

private:
    static bool popup(const std::string& kind) { return over_screen(kind); }
    struct Cut {
        Area at;
        int layer;
        uint32_t box;
    };
    struct Opaque {
        Area at;
        int layer;
        uint32_t box;
    };
    Scene& s_;
    std::vector<Opaque> opaque_;
    std::vector<Cut> cuts_;

    // Whether the cover's fill hides the part of a (drawn at layer) under it, a rim's width in
    // from its edges.
    bool hides(const Cut& c, const Area& a, int layer) const {
        if (c.layer <= layer) return false;
        const Area under = meet(a, c.at);
        if (under.w() > 0 && under.h() > 0 && hidden(under, layer)) return true;
        const double in = std::min(16.0, 0.1 * std::min(c.at.w(), c.at.h()));
        const Area part = meet(a, {c.at.x0 + in, c.at.y0 + in, c.at.x1 - in, c.at.y1 - in});
        return part.w() > 0 && part.h() > 0 && hidden(part, layer);
    }
    // False when it is seen nowhere; each cover that cuts it goes to cut (when given).
    bool clip(Area& a, int layer, uint32_t own, std::vector<uint32_t>* cut = nullptr) const {
        for (const Cut& c : cuts_) {
            const Area o = meet(a, c.at);
            if (c.box == own || o.w() <= 0 || o.h() <= 0 || !hides(c, a, layer)) continue;
            if (o.area() >= a.area() - 0.5) return false;
            if (cut) cut->push_back(c.box);
            if (c.at.x0 <= a.x0 && c.at.x1 >= a.x1)
                (c.at.y0 > a.y0 ? a.y1 : a.y0) = c.at.y0 > a.y0 ? c.at.y0 : c.at.y1;
            else if (c.at.y0 <= a.y0 && c.at.y1 >= a.y1)
                (c.at.x0 > a.x0 ? a.x1 : a.x0) = c.at.x0 > a.x0 ? c.at.x0 : c.at.x1;
        }
        return true;
    }
};

}   // namespace glyph_trace
