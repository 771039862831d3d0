// Marks: what marks an item (cursors, pointers, brackets, frames, highlights, key icons, wait
// markers, indicators). No mark on the letters of another item or on a key icon, no indicator on
// another's nor a wait marker on another's, nor a mark standing off its own: the box it was drawn in, or the item
// beside it; a bracket beside the ink it holds, on its row alone; no mark that hides letters (a
// cursor lets its item show), nor whose opaque texels lie on any letter; no mark across a frame's
// line nor on it (a cursor or a bracket not near it), nor cut by the screen's edge; no menu's cursor where no entry is drawn. Key
// rows: each key icon with its word beside it on its line, nearer its own key than the next, the
// keys of one row level. And, judged apart (even_brackets): a bracket pair evenly round its word.
#pragma once

#include "tests/common/glyph_trace/covers.h"

namespace glyph_trace {

// The letters on a mark's rows: their ink's rows and the mark's meet by two fifths of the lower.
inline bool on_rows(const Area& a, const Area& m) {
    return std::min(a.y1, m.y1) - std::max(a.y0, m.y0) >= 0.4 * std::min(a.h(), m.h());
}
// A letter's cell size: a glyph's, a picture's word's from its ink (the ink fills the cell less a
// tenth above and a sixth below).
inline double letter_size(const Scene& s, const Letter& l) {
    return l.glyph ? s.f.glyphs[l.glyph - 1].size : l.ink.h() / (1 - 0.1 - 1.0 / 6);
}

// The rows of a letter's line, where a reader sees the line: the rows its letters' capitals fill
// (measured letters: a line of small letters stands where its capitals would, a tail below it is
// not the line), else the ink of its line's letters and digits (a sign's, a dash's or an
// underscore's, lies high or low in its cell); a line of signs alone by its cells less their blank
// top and bottom. A picture's word: its own.
inline Area line_rows(const Scene& s, const Letter& l) {
    if (!l.glyph) return l.ink;
    const auto key = s.line_key.find(l.glyph - 1);
    double y0 = 1e9, y1 = -1e9;
    if (key != s.line_key.end())
        for (const Letter& o : s.letters) {
            if (!o.glyph || !wordy(o.cp)) continue;
            const auto k = s.line_key.find(o.glyph - 1);
            if (k == s.line_key.end() || k->second != key->second) continue;
            const Glyph& g = s.f.glyphs[o.glyph - 1];
            y0 = std::min(y0, g.measured ? g.cap0 : o.ink.y0), y1 = std::max(y1, g.measured ? g.cap1 : o.ink.y1);
        }
    if (y1 < y0) {
        const Glyph& g = s.f.glyphs[l.glyph - 1];
        y0 = g.y0 + 0.1 * (g.y1 - g.y0), y1 = g.y1 - (g.y1 - g.y0) / 6;
    }
    return {l.ink.x0, y0, l.ink.x1, y1};
}

// The bracket facing a bracket on its row, the nearest: its pair.
inline const Drawn* partner(const Scene& s, const Drawn& m) {
    const bool left = m.kind == "bracket_left";
    const Drawn* best = nullptr;
    double nearest = 0;
    for (const Drawn& o : s.marks) {
        if (&o == &m || o.kind != (left ? "bracket_right" : "bracket_left")) continue;
        const Area& l = left ? m.at : o.at;
        const Area& r = left ? o.at : m.at;
        const double rows = std::min(l.y1, r.y1) - std::max(l.y0, r.y0);
        if (l.x1 > r.x0 + 0.5 * r.w() || rows < 0.5 * std::min(l.h(), r.h())) continue;
        if (!best || r.x0 - l.x1 < nearest) best = &o, nearest = r.x0 - l.x1;
    }
    return best;
}

// Why a mark stands off its item, or "" when it marks it. Its item is the box it was drawn in
// where that box is an item's (a row, a tab, a cell ...); else, for a pointer or a bracket,
// the letters beside it on its row, on the side it faces.
inline std::string off_item(const Scene& s, const Drawn& m) {
    const Frame& f = s.f;
    const bool pointer = m.kind == "pointer" || m.kind == "pointer_left";
    const bool left = m.kind == "bracket_left", right = m.kind == "bracket_right";
    const bool toward_right = pointer ? (m.kind == "pointer") != m.mirrored : left;
    const Box* b = s.box(m.box);
    if (b && item_box(b->kind)) {
        const Area item{b->x0, b->y0, b->x1, b->y1};
        const std::string named = "its item, " + s.box_of(m.box);
        const double mid = (m.at.y0 + m.at.y1) / 2, reach = std::max(3 * m.at.w(), 0.5 * item.h());
        if (pointer || left || right) {
            if (mid < item.y0 - 1 || mid > item.y1 + 1) return "stands above or below " + named;
            const double gap = toward_right ? item.x0 - m.at.x1 : m.at.x0 - item.x1;
            if (gap < -0.5 * m.at.w() || gap > reach)
                return std::string(toward_right ? "does not stand left of " : "does not stand right of ") + named +
                       " (" + std::to_string((int)gap) + " px away)";
            return "";
        }
        if ((m.kind == "frame" || m.kind == "highlight" || m.kind == "cursor") && meet(m.at, item).area() < 0.5 * item.area())
            return "does not hold " + named;
        return "";
    }
    const bool ornament = m.kind == "ornament";
    if (!pointer && !left && !right && !ornament) return "";
    // What it may stand by: letters, and pictures that are no mark (a tile, a node, a cell's
    // picture) and no backdrop.
    std::vector<Area> items;
    for (const Letter& l : s.letters) items.push_back(l.ink);
    std::set<size_t> mark_quads;
    for (const Drawn& d : s.marks) mark_quads.insert(d.quad);
    for (size_t qi = 0; qi < f.quads.size(); qi++) {
        const Quad& q = f.quads[qi];
        const Area at{std::min(q.x0, q.x1), std::min(q.y0, q.y1), std::max(q.x0, q.x1), std::max(q.y0, q.y1)};
        if (!mark_quads.count(qi + 1) && q.alpha >= kSeen && at.area() < 0.25 * f.w * f.h) items.push_back(at);
    }
    double nearest = 1e9;
    // An ornament beside an item on its rows, or over or under it in its columns, within its
    // height. A picture's words are its items, not the picture that holds them (a strip of a
    // menu's names).
    if (ornament) {
        std::set<size_t> worded;
        for (const Letter& l : s.letters)
            if (l.quad) worded.insert(l.quad);
        std::vector<Area> near;
        for (const Letter& l : s.letters) near.push_back(l.ink);
        for (size_t qi = 0; qi < f.quads.size(); qi++) {
            const Quad& q = f.quads[qi];
            const Area at{std::min(q.x0, q.x1), std::min(q.y0, q.y1), std::max(q.x0, q.x1), std::max(q.y0, q.y1)};
            if (!mark_quads.count(qi + 1) && !worded.count(qi + 1) && q.alpha >= kSeen && at.area() < 0.25 * f.w * f.h)
                near.push_back(at);
        }
        for (const Area& a : near) {
            const double rows = std::min(a.y1, m.at.y1) - std::max(a.y0, m.at.y0),
                         cols = std::min(a.x1, m.at.x1) - std::max(a.x0, m.at.x0);
            const double gap = rows >= 0.4 * std::min(a.h(), m.at.h())   ? std::max(a.x0 - m.at.x1, m.at.x0 - a.x1)
                               : cols >= 0.4 * std::min(a.w(), m.at.w()) ? std::max(a.y0 - m.at.y1, m.at.y0 - a.y1)
                                                                          : 1e9;
            if (gap < m.at.h()) return "";
            nearest = std::min(nearest, std::max(0.0, gap));
        }
        return "stands beside no item" +
               (nearest < 1e9 ? " (the nearest item on its rows or columns " + std::to_string((int)nearest) + " px away)"
                              : std::string(" on its rows or columns"));
    }
    for (const Area& a : items) {
        const double rows = std::min(a.y1, m.at.y1) - std::max(a.y0, m.at.y0);
        if (rows < 0.4 * std::min(a.h(), m.at.h())) continue;
        const double gap = toward_right ? a.x0 - m.at.x1 : m.at.x0 - a.x1;
        if (gap > -0.5 * m.at.w() && gap < std::max(3 * m.at.w(), 1.5 * std::min(a.h(), 2 * m.at.h()))) return "";
        if (gap > -0.5 * m.at.w()) nearest = std::min(nearest, gap);
    }
    // Paging arrows: two pointers on one row facing away from each other, each beside the
    // item between them.
    const auto beside = [&](const Area& p, const Area& a) {
        const double rows = std::min(a.y1, p.y1) - std::max(a.y0, p.y0);
        const double gap = std::max(a.x0 - p.x1, p.x0 - a.x1);
        return rows >= 0.4 * std::min(a.h(), p.h()) && gap > -0.5 * p.w() &&
               gap < std::max(3 * p.w(), 1.5 * std::min(a.h(), 2 * p.h()));
    };
    if (pointer)
        for (const Drawn& o : s.marks) {
            if (&o == &m || (o.kind != "pointer" && o.kind != "pointer_left")) continue;
            if (((o.kind == "pointer") != o.mirrored) == toward_right) continue;
            const Area& l = toward_right ? o.at : m.at;   // the one facing left
            const Area& r = toward_right ? m.at : o.at;
            for (const Area& a : items)
                if (a.x0 >= l.x1 - 0.5 * l.w() && a.x1 <= r.x0 + 0.5 * r.w() && beside(l, a) && beside(r, a))
                    return "";
        }
    // A bracket pair on one row facing each other round what lies between them (a value inside
    // caps wider than it, a grid's cell that holds a blank).
    if (const Drawn* o = left || right ? partner(s, m) : nullptr) {
        std::vector<Area> held;
        for (const Letter& l : s.letters) held.push_back(l.ink);
        for (const Glyph& g : f.glyphs)
            if (g.blank && g.size > 0) held.push_back({g.pen, g.peny, g.pen + g.adv, g.peny + g.size});
        const Area& l = left ? m.at : o->at;
        const Area& r = left ? o->at : m.at;
        for (const Area& a : held) {
            const double cx = (a.x0 + a.x1) / 2, cy = (a.y0 + a.y1) / 2;
            if (cx > l.x0 && cx < r.x1 && cy > std::max(l.y0, r.y0) && cy < std::min(l.y1, r.y1)) return "";
        }
    }
    return std::string(pointer ? "points " : "faces ") + (toward_right ? "right" : "left") + " at no item beside it" +
           (nearest < 1e9 ? " (the nearest item on its row " + std::to_string((int)nearest) + " px away)" : "");
}

// What a bracket holds: the letters on its row between it and its pair (a lone bracket: the
// nearest letter it faces), their ink's span and their largest cell.
struct Held {
    std::vector<const Letter*> letters;
    double x0 = 1e9, x1 = -1e9, size = 0;
    const Drawn* pair = nullptr;
};
inline Held held_by(const Scene& s, const Drawn& m) {
    Held h;
    const bool left = m.kind == "bracket_left";
    h.pair = partner(s, m);
    const Letter* facing = nullptr;
    double nearest = 1e9;
    for (const Letter& l : s.letters) {
        if (!s.on_screen(l)) continue;
        const double cx = (l.ink.x0 + l.ink.x1) / 2, cy = (l.ink.y0 + l.ink.y1) / 2;
        if (h.pair) {
            const Area& a = left ? m.at : h.pair->at;
            const Area& b = left ? h.pair->at : m.at;
            if (cx > a.x0 && cx < b.x1 && cy > std::max(a.y0, b.y0) && cy < std::min(a.y1, b.y1)) h.letters.push_back(&l);
            continue;
        }
        const double gap = left ? l.ink.x0 - m.at.x1 : m.at.x0 - l.ink.x1;
        if (on_rows(l.ink, m.at) && gap > -0.5 * m.at.w() && gap < nearest) facing = &l, nearest = gap;
    }
    if (facing) h.letters.push_back(facing);
    for (const Letter* l : h.letters)
        h.x0 = std::min(h.x0, l->ink.x0), h.x1 = std::max(h.x1, l->ink.x1), h.size = std::max(h.size, letter_size(s, *l));
    return h;
}

// Why a bracket stands off the letters it holds, or "": further from their ink than the widest
// letter of their font (a full-width cell, the size of their cells) and nearer to the ink of a
// letter beside it on the side it turns its back to. A pair that holds its value in the middle
// (each cap as far from it as the other, within half) holds it however wide.
inline std::string far_from_held(const Scene& s, const Drawn& m, const Held& h) {
    if (h.letters.empty()) return "";
    const bool left = m.kind == "bracket_left";
    const double gap = left ? h.x0 - m.at.x1 : m.at.x0 - h.x1;
    if (gap <= h.size) return "";
    if (h.pair) {
        const double other = left ? h.pair->at.x0 - h.x1 : h.x0 - h.pair->at.x1;
        if (std::min(gap, other) >= 0.5 * std::max(gap, other)) return "";
    }
    const Letter* back = nullptr;
    double nearest = gap;
    for (const Letter& l : s.letters) {
        if (!s.on_screen(l) || !on_rows(l.ink, m.at) ||
            std::find(h.letters.begin(), h.letters.end(), &l) != h.letters.end())
            continue;
        const double d = left ? m.at.x0 - l.ink.x1 : l.ink.x0 - m.at.x1;
        if (d > -0.5 * m.at.w() && d < nearest) back = &l, nearest = d;
    }
    if (!back) return "";
    char d[160];
    snprintf(d, sizeof d, " stands %.1f px from the ink of the letters it holds (cells of %.1f) and %.1f px from ", gap,
             h.size, nearest);
    return d + back->what + " beside it";
}

// Why a bracket pair stands unevenly round the letters it holds, or "": its left one further from
// their ink than its pair, or nearer, by more than 2 units of the 480-wide screen. Judged by the
// left one.
inline std::string uneven_round_held(const Scene& s, const Drawn& m, const Held& h) {
    if (m.kind != "bracket_left" || !h.pair || h.letters.empty()) return "";
    const double left = h.x0 - m.at.x1, right = h.pair->at.x0 - h.x1;
    if (std::abs(left - right) <= 2.0 * s.f.w / 480) return "";
    char d[200];
    snprintf(d, sizeof d, " stands %.1f px from the ink of the letters it holds and its pair %.1f px: not evenly round them",
             left, right);
    return d;
}

// Why a bracket stands on the letters it holds, or "": its ink (its opaque part) nearer to
// theirs on the side it faces than a unit (the frame's width over 480: two letters of a word
// stand so far apart), or reaching past their edge: a reader sees the letter touch its bracket.
inline std::string touches_held(const Scene& s, const Drawn& m, const Held& h) {
    if (h.letters.empty()) return "";
    const bool left = m.kind == "bracket_left";
    Area ink = m.at;
    if (!m.solid.empty()) {
        ink = m.solid[0];
        for (const Area& a : m.solid)
            ink = {std::min(ink.x0, a.x0), std::min(ink.y0, a.y0), std::max(ink.x1, a.x1), std::max(ink.y1, a.y1)};
    }
    const double gap = left ? h.x0 - ink.x1 : ink.x0 - h.x1;
    const double unit = s.f.w / 480.0;
    if (gap >= unit - 0.01) return "";
    char d[160];
    snprintf(d, sizeof d, " stands %.1f px from the ink of the letters it holds (a clearance of %.1f): ", gap, unit);
    const Letter* near = h.letters[0];
    for (const Letter* l : h.letters)
        if (left ? l->ink.x0 < near->ink.x0 : l->ink.x1 > near->ink.x1) near = l;
    return d + near->what;
}

// Why a bracket reaches onto the letters of another row, or "": between it and its pair (or
// beside it, for a lone one), a letter of another row than what it holds whose ink's rows it
// meets by a quarter of their height.
inline std::string reaches_other_row(const Scene& s, const Drawn& m, const Held& h) {
    if (h.letters.empty()) return "";
    const bool left = m.kind == "bracket_left";
    // The row it holds: the held letter whose rows it meets most.
    const Letter* own = nullptr;
    double most = 0;
    for (const Letter* l : h.letters) {
        const double rows = std::min(l->ink.y1, m.at.y1) - std::max(l->ink.y0, m.at.y0);
        if (!own || rows > most) own = l, most = rows;
    }
    const double x0 = h.pair && !left ? h.pair->at.x0 : left ? m.at.x0 : m.at.x0 - h.size;
    const double x1 = h.pair && left ? h.pair->at.x1 : left ? m.at.x1 + h.size : m.at.x1;
    for (const Letter& l : s.letters) {
        const double cx = (l.ink.x0 + l.ink.x1) / 2, cy = (l.ink.y0 + l.ink.y1) / 2;
        if (&l == own || l.key == own->key || cx <= x0 || cx >= x1 || (cy >= own->ink.y0 && cy <= own->ink.y1) ||
            !s.on_screen(l))
            continue;
        const double rows = std::min(l.ink.y1, m.at.y1) - std::max(l.ink.y0, m.at.y0);
        if (rows <= 0.25 * l.ink.h()) continue;
        char d[96];
        snprintf(d, sizeof d, " reaches %.1f px into the rows of ", rows);
        return d + l.what + (cy > own->ink.y1 ? ", the row below" : ", the row above") + " the one it holds";
    }
    return "";
}

// Why a cursor or a bracket pair drawn in an item's box reaches into the box of another item of
// its kind (the next row of its list), or "": what it spans (a cursor's rectangle, a pair from
// one bracket to the other) meets the other box's rows by a quarter of their height and half of
// its columns, the two boxes themselves apart.
inline std::string reaches_other_box(const Scene& s, const Drawn& m, const Drawn* pair) {
    const Box* own = s.box(m.box);
    if (!own || !item_box(own->kind)) return "";
    Area span = m.at;
    if (pair) span = {std::min(m.at.x0, pair->at.x0), m.at.y0, std::max(m.at.x1, pair->at.x1), m.at.y1};
    std::set<uint32_t> drawn;   // the boxes this frame draws in
    for (const Glyph& g : s.f.glyphs) drawn.insert(g.box);
    for (const Quad& q : s.f.quads) drawn.insert(q.box);
    for (const Fill& r : s.f.fills) drawn.insert(r.box);
    const Area mine{own->x0, own->y0, own->x1, own->y1};
    for (uint32_t id : drawn) {
        const Box* b = s.box(id);
        if (!b || id == m.box || b->kind != own->kind) continue;
        const Area other{b->x0, b->y0, b->x1, b->y1};
        const Area apart = meet(mine, other), o = meet(span, other);
        if ((apart.w() > 0 && apart.h() > 0.25 * other.h()) || o.h() <= 0.25 * other.h() ||
            o.w() <= 0.5 * std::min(span.w(), other.w()))
            continue;
        char d[64];
        snprintf(d, sizeof d, " reaches %.1f px into ", o.h());
        return d + s.box_of(id) + ", another item's box";
    }
    return "";
}

// The picture a mark stands over as its item (a die a blinking marker marks, a plate under the
// map's cursor): a picture drawn before it that is no mark and no backdrop, holding the mark's
// middle and four fifths of it; the smallest such. Its index + 1, or 0.
inline size_t item_picture(const Scene& s, const Drawn& m) {
    const Frame& f = s.f;
    std::set<size_t> mark_quads;
    for (const Drawn& d : s.marks) mark_quads.insert(d.quad);
    const double cx = (m.at.x0 + m.at.x1) / 2, cy = (m.at.y0 + m.at.y1) / 2;
    size_t best = 0;
    for (size_t qi = 0; qi < f.quads.size(); qi++) {
        const Quad& q = f.quads[qi];
        const Area at = placed(q);
        if (q.layer >= m.layer || q.alpha < kSeen || mark_quads.count(qi + 1) || !s.picture(q) ||
            at.area() >= 0.25 * s.screen_area() || cx < at.x0 || cx > at.x1 || cy < at.y0 || cy > at.y1 ||
            meet(at, m.at).area() < 0.8 * m.at.area())
            continue;
        if (!best || at.area() < placed(f.quads[best - 1]).area()) best = qi + 1;
    }
    return best;
}

// Whether the mark's own picture shows the letter's text where the letter lies (a highlighted
// tile drawn over its plain one, its word with it).
inline bool shown_again(const Scene& s, const Drawn& m, const Letter& l) {
    for (const Letter& o : s.letters)
        if (o.quad == m.quad && &o != &l && (l.cp ? o.cp == l.cp : o.word == l.word) &&
            meet(o.ink, l.ink).area() >= 0.5 * l.ink.area())
            return true;
    return false;
}

// A mark drawn over letters that hides them (its opaque part over half a letter or more), once it
// stands, judged on what it hides, whatever is drawn after it. Run on the letters before what
// the covers hide is taken away.
inline void judge_hiding_marks(Scene& s) {
    for (const Drawn& m : s.marks) {
        // A mark stretched over the whole screen is a backdrop, which marks no item.
        if (m.solid.empty() || meet(m.at, {0, 0, (double)s.f.w, (double)s.f.h}).area() >= 0.9 * s.screen_area() ||
            !s.standing(m.place))
            continue;
        for (const Letter& l : s.letters) {
            if (l.layer >= m.layer || !s.on_screen(l) || (l.quad && l.quad == m.quad) || shown_again(s, m, l)) continue;
            double under = 0;
            for (const Area& a : m.solid) under += meet(a, l.ink).area();
            if (under < 0.5 * l.ink.area()) continue;
            const double cx = (l.ink.x0 + l.ink.x1) / 2, cy = (l.ink.y0 + l.ink.y1) / 2;
            const bool own = (m.box && l.box == m.box) || (cx >= m.at.x0 && cx <= m.at.x1 && cy >= m.at.y0 && cy <= m.at.y1);
            s.found(kMark, m.what + " " + l.key, m.what + " hides " + l.what + (own ? ", a letter of its own item" : ""));
            break;
        }
    }
}

// A mark drawn over the picture of its item that hides it, once it stands, whatever is drawn after
// it: where the mark lies over pictures drawn before it (no marks, no backdrop, no cover's own
// fill or skin), its opaque part hides half of them or more. An indicator shows a state in its
// place (a gauge over its track) and a key icon is a picture itself; a mark whose picture
// brings its item's words again (a highlighted tile over its plain one) stands for the item.
inline void judge_hiding_pictures(Scene& s) {
    const Frame& f = s.f;
    std::set<size_t> mark_quads, word_quads;
    for (const Drawn& d : s.marks) mark_quads.insert(d.quad);
    for (const Letter& l : s.letters)
        if (l.quad) word_quads.insert(l.quad);
    for (const Drawn& m : s.marks) {
        if (m.solid.empty() || m.kind == "indicator" || m.kind == "icon" || f.quads[m.quad - 1].alpha < kOpaque ||
            word_quads.count(m.quad) || meet(m.at, {0, 0, (double)f.w, (double)f.h}).area() >= 0.9 * s.screen_area() ||
            !s.standing(m.place))
            continue;
        std::vector<size_t> under;
        for (size_t qi = 0; qi < f.quads.size(); qi++) {
            const Quad& q = f.quads[qi];
            const Box* b = s.box(q.box);
            if (q.layer >= m.layer || q.alpha < kSeen || mark_quads.count(qi + 1) || !s.picture(q) ||
                (b && covering(b->kind)) || placed(q).area() >= 0.25 * s.screen_area() ||
                meet(placed(q), m.at).area() <= 0)
                continue;
            under.push_back(qi);
        }
        if (under.empty()) continue;
        // An 8 x 8 grid of points over the mark: those over a picture, and of those the hidden.
        int over = 0, hid = 0;
        std::map<size_t, int> by;   // the points over each picture
        for (int i = 0; i < 8; i++)
            for (int j = 0; j < 8; j++) {
                const double x = m.at.x0 + (i + 0.5) * m.at.w() / 8, y = m.at.y0 + (j + 0.5) * m.at.h() / 8;
                const auto in = [&](const Area& a) { return x >= a.x0 && x <= a.x1 && y >= a.y0 && y <= a.y1; };
                bool on = false;
                for (size_t qi : under)
                    if (in(placed(f.quads[qi]))) on = true, by[qi]++;
                if (!on) continue;
                over++;
                hid += std::any_of(m.solid.begin(), m.solid.end(), in);
            }
        if (over < 16 || hid < 0.5 * over) continue;
        size_t most = under[0];
        for (const auto& [qi, n] : by)
            if (n > by[most]) most = qi;
        const Quad& q = f.quads[most];
        const Area at = placed(q);
        char d[64];
        snprintf(d, sizeof d, " (%d %% of what it lies over)", 100 * hid / over);
        s.found(kMark, m.what + " hides picture " + q.name,
                m.what + " hides the picture of " + q.name + " at " + rect(at.x0, at.y0, at.x1, at.y1) + " under it" + d);
    }
}

// A number drawn a digit picture at a time reads with its sign (a percent after it, a minus or a
// plus before it) drawn from the same sheet on its row as one word: the sign's ink no further from
// its figure than twice the number's gaps between its digits (their median, the digits of another
// sheet before them counted; none for a lone digit) and a tenth of the digits' size past them, as
// a word's letters stand on a line.
inline void judge_figure_signs(Scene& s) {
    const std::vector<Letter>& letters = s.letters;
    const auto sign_of = [](const Letter& l) -> char {
        return l.word.size() == 1 && strchr("%+-", l.word[0]) ? l.word[0] : 0;
    };
    for (const std::vector<size_t>& run : s.digit_runs) {
        std::vector<size_t> r;
        for (size_t i : run)
            if (letters[i].word.size() == 1 && isdigit((unsigned char)letters[i].word[0])) r.push_back(i);
        if (r.empty()) continue;
        std::sort(r.begin(), r.end(), [&](size_t a, size_t b) { return letters[a].ink.x0 < letters[b].ink.x0; });
        if (!s.standing(letters[r.back()].place)) continue;
        // The number's digits drawn before these from another sheet on their row: each within a
        // digit's width of the next.
        for (bool grew = true; grew;) {
            grew = false;
            const Letter& head = letters[r.front()];
            for (size_t i = 0; i < letters.size() && !grew; i++) {
                const Letter& l = letters[i];
                const double gap = head.ink.x0 - l.ink.x1;
                if (l.word.size() == 1 && isdigit((unsigned char)l.word[0]) && on_rows(l.ink, head.ink) && gap > -0.25 * head.ink.w() &&
                    gap < head.ink.w() && std::find(r.begin(), r.end(), i) == r.end())
                    r.insert(r.begin(), i), grew = true;
            }
        }
        const Letter &first = letters[r.front()], &last = letters[r.back()];
        std::string number;
        const std::vector<double> gaps = digit_gaps(letters, r, &number);
        const double usual = gaps.empty() ? 0 : gaps[gaps.size() / 2], size = letter_size(s, last);
        for (const bool after : {true, false}) {
            const Letter& d = after ? last : first;
            const Letter* sign = nullptr;
            double nearest = size;
            for (size_t i : run) {
                const Letter& l = letters[i];
                const char c = sign_of(l);
                if (!c || (c == '%') != after || !on_rows(l.ink, d.ink)) continue;
                const double gap = after ? l.ink.x0 - d.ink.x1 : d.ink.x0 - l.ink.x1;
                if (gap > -0.25 * d.ink.w() && gap < nearest) sign = &l, nearest = gap;
            }
            if (!sign || nearest <= 2 * std::max(usual, 0.02 * size) || nearest - usual <= 0.1 * size) continue;
            char b[200];
            snprintf(b, sizeof b, " stands %.1f px %s the number \"%s\", whose digits stand %.1f px apart (size %.1f)",
                     nearest, after ? "after" : "before", number.c_str(), usual, size);
            s.found(kSpread, last.key + " sign", sign->what + b + ": " + d.what);
        }
    }
}

// A box's middle, to two pixels: where a ring turning about it stays.
inline std::string middle_of(const Area& a) {
    return std::to_string(std::lround((a.x0 + a.x1) / 4)) + "," + std::to_string(std::lround((a.y0 + a.y1) / 4));
}
// Whether an indicator has been seen turning or swelling about its middle (its box changing size
// from one frame to the next there; judge_marks_cut_by_screen keeps them).
inline bool turns_in_place(const Scene& s, const Drawn& m) {
    return m.kind == "indicator" && s.b.turning.count(m.piece + " " + middle_of(m.at));
}

// Marks: not on the letters of another item, nor beside nothing; a number's sign with its figure.
inline void judge_marks(Scene& s, const Sight& v) {
    const Frame& f = s.f;
    for (const Drawn& m : s.marks) {
        if (!s.standing(m.place)) continue;
        const bool frame = m.kind == "frame", band = m.kind == "highlight", cursor = m.kind == "cursor";
        // A frame stretched over the whole screen (a backdrop, a dim) frames no item.
        if (frame && meet(m.at, {0, 0, (double)f.w, (double)f.h}).area() >= 0.9 * f.w * f.h) continue;
        // A frame's ink is its four sides.
        std::vector<Area> ink;
        if (frame) {
            const double t = std::max(2.0, 0.12 * std::min(m.at.w(), m.at.h()));
            ink = {{m.at.x0, m.at.y0, m.at.x1, m.at.y0 + t},
                   {m.at.x0, m.at.y1 - t, m.at.x1, m.at.y1},
                   {m.at.x0, m.at.y0, m.at.x0 + t, m.at.y1},
                   {m.at.x1 - t, m.at.y0, m.at.x1, m.at.y1}};
        } else {
            ink = {m.at};
        }
        // A mark that stands over its item (not beside it, as a pointer or a bracket does): the
        // words of the picture it marks are its own item's, which it may lie on (what it hides
        // of them is judged by judge_hiding_marks).
        const bool over = frame || band || cursor || m.kind == "indicator" || m.kind == "marker";
        const size_t item = over ? item_picture(s, m) : 0;
        bool reported = false;
        for (const Letter& l : s.letters) {
            if (l.quad && l.quad == m.quad) continue;   // the icon's own label
            if (item && l.quad == item) continue;
            for (const Area& a : ink) {
                const Area o = meet(a, l.ink);
                if (!(o.w() > 1 && o.h() > 1) || v.hidden(o, m.layer)) continue;   // not where it is hidden
                // A band or a cursor under its item's letters marks them; one over them, or whose
                // edge cuts through a letter's rows, covers them. A cursor over the letters of
                // its item lets them show (what it hides is judged by judge_hiding_marks).
                if ((band || cursor) && l.layer > m.layer && o.h() > 0.9 * l.ink.h()) continue;
                if (cursor && o.area() >= l.ink.area() - 0.5) continue;
                if (shown_again(s, m, l)) continue;
                if (o.area() < 0.08 * l.ink.area() && !frame) continue;
                s.found(kMark, m.what + " " + l.key, m.what + " lies on " + l.what);
                reported = true;
                break;
            }
            if (reported) break;
        }
        for (const Drawn& other : s.marks) {
            if (reported || &other == &m || other.kind != "icon" || other.quad == m.quad) continue;
            const Area o = meet(m.at, other.at);
            if (o.w() > 1 && o.h() > 1 && o.area() > 0.08 * other.at.area() && !frame && !band && !cursor) {
                s.found(kMark, m.what + " " + other.what, m.what + " lies on " + other.what);
                reported = true;
            }
        }
        // An indicator drawn over another piece's indicator, or a wait marker over another's, both
        // standing: two states shown in one place (a marker over an indicator marks it, a grid's
        // cursor over its cell, a scroll bar's knob lies on its track). One that turns in its place
        // is a busy ring passing over, not a state, however its box repeats.
        for (const Drawn& other : s.marks) {
            if (reported || (m.kind != "indicator" && m.kind != "marker") || &other == &m || other.kind != m.kind ||
                other.piece == m.piece ||
                other.layer > m.layer || (other.layer == m.layer && other.quad >= m.quad) || !s.standing(other.place) ||
                turns_in_place(s, m) || turns_in_place(s, other))
                continue;
            const Area o = meet(m.at, other.at);
            // A knob on its track: one wholly inside the other, less than half its size, or inside
            // a long track and narrower across it (a knob as long as the share of a page in view).
            const bool along = other.at.h() > 2 * other.at.w() && m.at.w() < other.at.w() - 1;
            if (m.kind == "indicator" && o.area() >= m.at.area() - 1 && (m.at.area() < 0.5 * other.at.area() || along))
                continue;
            if (o.w() > 1 && o.h() > 1 && o.area() > 0.25 * std::min(m.at.area(), other.at.area())) {
                s.found(kMark, m.what + " " + other.what,
                        m.what + " is drawn over " + other.what + " (the cells " + m.piece + " and " + other.piece + ")");
                reported = true;
            }
        }
        if (reported) continue;
        // A bracket beside the letters it holds, on their row alone; a cursor in its item's box.
        if (m.kind == "bracket_left" || m.kind == "bracket_right") {
            const Held h = held_by(s, m);
            std::string why = far_from_held(s, m, h);
            if (why.empty()) why = touches_held(s, m, h);
            if (why.empty()) why = reaches_other_row(s, m, h);
            if (why.empty()) why = reaches_other_box(s, m, h.pair);
            if (!why.empty()) {
                s.found(kMark, m.what + " " + (h.letters.empty() ? "" : h.letters[0]->key), m.what + why);
                continue;
            }
        }
        if (cursor) {
            const std::string why = reaches_other_box(s, m, nullptr);
            if (!why.empty()) {
                s.found(kMark, m.what, m.what + why);
                continue;
            }
        }
        // Its item: the box it was drawn in, else for a pointer the letters beside it.
        const std::string off = off_item(s, m);
        if (!off.empty()) s.found(kMark, m.what, m.what + " " + off);
    }
    judge_figure_signs(s);
}

// A mark (not a frame round its item) that lies across a frame's line or a frame mark's side, once
// it stands: it reaches past the line on both sides across it while the line runs on past it (a
// cursor round a whole slot holds its lines and crosses none), where the line shows. One that
// lies on the line without crossing it (a wedge's flat side along it, a wedge's corner on it)
// covers the line along its run: its cell (a key icon's less its margin) meets the line by two
// fifths of its thickness (two pixels at least) over more than a touch, the line running on past
// it. The lines of a popup, notice or window are judged for every piece on them (judge_strays); a
// band drawn from the line's own quad is its panel's. A cursor or a bracket stands clear of the
// lines beside it, a pointer of its box's.
inline void judge_marks_across_lines(Scene& s, const Sight& v) {
    // The lines: the frames' line pieces, and the four sides of each frame mark (a box's or an
    // item's outline), as thick as judge_marks takes them.
    std::vector<Line> lines = s.rules;
    for (const Drawn& m : s.marks) {
        if (m.kind != "frame" || meet(m.at, {0, 0, (double)s.f.w, (double)s.f.h}).area() >= 0.9 * s.screen_area()) continue;
        const double t = std::max(2.0, 0.12 * std::min(m.at.w(), m.at.h()));
        const Area& a = m.at;
        for (const Area& side : {Area{a.x0, a.y0, a.x1, a.y0 + t}, Area{a.x0, a.y1 - t, a.x1, a.y1},
                                 Area{a.x0, a.y0, a.x0 + t, a.y1}, Area{a.x1 - t, a.y0, a.x1, a.y1}})
            lines.push_back({side, m.layer, "a side of " + m.what, m.box, s.f.quads[m.quad - 1].alpha, m.quad});
    }
    for (const Drawn& m : s.marks) {
        // A highlight squarer than a band is a glow over its item, not a row's band.
        if (m.kind == "frame" || (m.kind == "highlight" && m.at.w() < 2 * m.at.h()) ||
            meet(m.at, {0, 0, (double)s.f.w, (double)s.f.h}).area() >= 0.9 * s.screen_area() || !s.standing(m.place))
            continue;
        for (const Line& line : lines) {
            const Box* b = s.box(line.box);
            // A line faded below half (a window fading out under the next screen) is not crossed.
            // A popup's, notice's or window's lines are judged for the pieces on them elsewhere;
            // here only for the clearance of a pointer standing in its box (any box with a frame:
            // a window, popup, notice, panel ...).
            const bool pointer = m.kind == "pointer" || m.kind == "pointer_left";
            const double mx = (m.at.x0 + m.at.x1) / 2, my = (m.at.y0 + m.at.y1) / 2;
            const bool windowed = b && over_screen(b->kind);
            const bool own_box = pointer && b && mx > b->x0 && mx < b->x1 && my > b->y0 && my < b->y1;
            if (line.quad == m.quad || line.alpha < 128 || (windowed && !own_box)) continue;
            // A picture's line drawn over a mark of another box (or of none) is a later window's
            // rim over the screen it covers, not a mark laid across a line; a line drawn as a line
            // is so only in a box of its own (a screen draws its frame's lines after its marks).
            const bool after = line.layer > m.layer || (line.layer == m.layer && line.quad > m.quad);
            if (after && (line.quad ? !line.box || line.box != m.box : line.box && line.box != m.box)) continue;
            const Area& l = line.at;
            const bool level = l.w() >= l.h();
            // A cursor or a bracket beside a line it runs along (half its side at least), nearer to
            // it than two units of a 272-row screen: it reads as standing on the panel's frame; so
            // does a pointer beside a line of the box it stands in.
            if (own_box || m.kind == "cursor" || m.kind == "bracket_left" || m.kind == "bracket_right") {
                const double along = level ? std::min(l.x1, m.at.x1) - std::max(l.x0, m.at.x0)
                                           : std::min(l.y1, m.at.y1) - std::max(l.y0, m.at.y0);
                const double gap = level ? std::max(m.at.y0 - l.y1, l.y0 - m.at.y1) : std::max(m.at.x0 - l.x1, l.x0 - m.at.x1);
                const double clear = 2 * s.f.h / 272.0, thick = level ? l.h() : l.w();
                const Area beside = level ? Area{std::max(l.x0, m.at.x0), l.y0, std::min(l.x1, m.at.x1), l.y1}
                                          : Area{l.x0, std::max(l.y0, m.at.y0), l.x1, std::min(l.y1, m.at.y1)};
                if (along >= 0.5 * (level ? m.at.w() : m.at.h()) && gap < clear && gap > -thick &&
                    !v.hidden(beside, line.layer)) {
                    char d[96];
                    snprintf(d, sizeof d, " stands %.1f px from ", gap);
                    s.found(kOnLine, m.what + " near " + line.what + " " + s.box_of(line.box),
                            m.what + d + line.what + " " + rect(l.x0, l.y0, l.x1, l.y1) + ", of " + s.box_of(line.box) +
                                " (" + std::to_string((int)std::ceil(clear)) + " px clear at least)");
                    break;
                }
            }
            if (windowed) continue;
            const Area o = meet(m.at, l);
            // Met along the line by more than a touch (a pointer's tip on a corner piece).
            if (o.w() <= 1 || o.h() <= 1 || (level ? o.w() : o.h()) <= 3) continue;
            const bool across = level ? m.at.y0 < l.y0 - 1 && m.at.y1 > l.y1 + 1 && (l.x0 < m.at.x0 - 1 || l.x1 > m.at.x1 + 1)
                                      : m.at.x0 < l.x0 - 1 && m.at.x1 > l.x1 + 1 && (l.y0 < m.at.y0 - 1 || l.y1 > m.at.y1 + 1);
            // A key icon's disc stands in its cell with a margin (its piece a texel or two wider
            // than its ink, a twentieth of it on a side): only its cell less that covers a line.
            Area ink = m.at;
            if (m.kind == "icon") {
                const double dx = 0.05 * ink.w(), dy = 0.05 * ink.h();
                ink = {ink.x0 + dx, ink.y0 + dy, ink.x1 - dx, ink.y1 - dy};
            }
            const Area on_ink = meet(ink, l);
            const double thick = level ? l.h() : l.w(), met = level ? on_ink.h() : on_ink.w();
            const double run = level ? on_ink.w() : on_ink.h();
            const bool runs_on = level ? l.x0 < m.at.x0 - 1 || l.x1 > m.at.x1 + 1 : l.y0 < m.at.y0 - 1 || l.y1 > m.at.y1 + 1;
            const bool on = !across && runs_on && run > 3 && met >= std::max(2.0, 0.4 * thick);
            if ((!across && !on) || (after ? v.hidden(o, line.layer) : v.hidden(o, line.layer, 0, m.layer))) continue;
            if (across)
                s.found(kAcross, m.what + " " + line.what + " " + s.box_of(line.box),
                        m.what + " lies across " + line.what + " " + rect(l.x0, l.y0, l.x1, l.y1) + ", of " +
                            s.box_of(line.box));
            else
                s.found(kOnLine, m.what + " " + line.what + " " + s.box_of(line.box),
                        m.what + " lies on " + line.what + " " + rect(l.x0, l.y0, l.x1, l.y1) + ", of " +
                            s.box_of(line.box) + ", covering " + rect(o.x0, o.y0, o.x1, o.y1) + " of it");
            break;
        }
    }
}

// A mark cut by the screen's edge, once it stands: part of it outside the screen, part inside (a
// backdrop's mark stretched past the screen excepted). An indicator that turns or swells about its
// middle (a timer's ring) is drawn within its box in any frame only as far as the box's middle
// part that a square of its size holds however turned: its box shrunk by the square root of 2.
inline void judge_marks_cut_by_screen(Scene& s) {
    const Frame& f = s.f;
    std::map<std::string, std::vector<Area>> indicators;
    const auto middle = middle_of;
    for (const Drawn& m : s.marks) {
        if (m.kind != "indicator") continue;
        indicators[m.piece].push_back(m.at);
        const auto was = s.b.indicators_before.find(m.piece);
        if (was == s.b.indicators_before.end()) continue;
        for (const Area& a : was->second)
            if (std::abs((a.x0 + a.x1) - (m.at.x0 + m.at.x1)) <= 2 && std::abs((a.y0 + a.y1) - (m.at.y0 + m.at.y1)) <= 2 &&
                (std::abs(a.w() - m.at.w()) > 1 || std::abs(a.h() - m.at.h()) > 1))
                s.b.turning.insert(m.piece + " " + middle(m.at));
    }
    s.b.indicators_before = std::move(indicators);
    for (const Drawn& m : s.marks) {
        Area at = m.at;
        if (m.kind == "indicator" && s.b.turning.count(m.piece + " " + middle(m.at))) {
            const double cx = (at.x0 + at.x1) / 2, cy = (at.y0 + at.y1) / 2, k = 0.5 / std::sqrt(2.0);
            at = {cx - k * at.w(), cy - k * at.h(), cx + k * at.w(), cy + k * at.h()};
        }
        const Area in = meet(at, {0, 0, (double)f.w, (double)f.h});
        if (in.w() <= 0 || in.h() <= 0 || in.area() >= 0.9 * s.screen_area() || !s.standing(m.place)) continue;
        const bool sides = at.x0 < -1 || at.x1 > f.w + 1, ends = at.y0 < -1 || at.y1 > f.h + 1;
        // A band wider than it is tall that runs on past the left or right edge is laid from it.
        if ((!sides && !ends) || (m.kind == "highlight" && !ends && at.w() > at.h())) continue;
        s.found(kMarkCut, m.what, m.what + " is cut by the screen's edge (0, 0)-(" + std::to_string(f.w) + ", " +
                                      std::to_string(f.h) + ")");
    }
}

// A bracket or a pointer not centred on the letters it marks, once it stands: its middle more
// than a third of their lines' height (line_rows) above or below theirs, or a pair's middle left
// or right of theirs (letters of one font centred on their
// cell or their capitals stand within about a quarter: a word of small letters with a tail). A
// bracket marks what it holds (a pair, judged by its left one, what lies between them); a pointer
// the letter it faces nearest on its rows and the letters of its text on its row on that side (an
// entry of two lines is pointed at by its first).
inline void judge_marks_centred(Scene& s) {
    const auto mid = [](const Area& a) { return (a.y0 + a.y1) / 2; };
    for (const Drawn& m : s.marks) {
        const bool left = m.kind == "bracket_left", right = m.kind == "bracket_right";
        const bool pointer = m.kind == "pointer" || m.kind == "pointer_left";
        if ((!left && !right && !pointer) || !s.standing(m.place)) continue;
        std::vector<const Letter*> marked;
        Area at = m.at;
        if (!pointer) {
            const Held h = held_by(s, m);
            // A pair is judged by its left one; one that reaches into another row is reported so.
            if ((right && h.pair) || !reaches_other_row(s, m, h).empty()) continue;
            marked = h.letters;
            if (h.pair) at = {m.at.x0, std::min(m.at.y0, h.pair->at.y0), h.pair->at.x1, std::max(m.at.y1, h.pair->at.y1)};
            // A pair round its letters holds them in its middle: the caps as far from their ink on
            // either side within half (as far_from_held takes it) or within two units.
            if (h.pair && !h.letters.empty() && far_from_held(s, m, h).empty() && far_from_held(s, *h.pair, held_by(s, *h.pair)).empty()) {
                const double gl = h.x0 - m.at.x1, gr = h.pair->at.x0 - h.x1, off = (gr - gl) / 2;
                if (std::min(gl, gr) < 0.5 * std::max(gl, gr) && std::abs(off) > 2 * s.f.w / 480.0) {
                    char b[200];
                    snprintf(b, sizeof b, " and its pair hold the letters they mark %.1f px %s their middle (%.1f px from the left cap, %.1f from the right): ",
                             std::abs(off), off > 0 ? "left of" : "right of", gl, gr);
                    s.found(kOffMiddle, m.what + " across " + h.letters[0]->key, m.what + b + h.letters[0]->what);
                }
            }
        } else {
            const bool toward_right = (m.kind == "pointer") != m.mirrored;
            const Letter* facing = nullptr;
            double nearest = 1e9;
            for (const Letter& l : s.letters) {
                if (!s.on_screen(l) || !on_rows(l.ink, m.at)) continue;
                const double gap = toward_right ? l.ink.x0 - m.at.x1 : m.at.x0 - l.ink.x1;
                if (gap > -0.5 * m.at.w() && gap < std::max(3 * m.at.w(), 1.5 * std::min(l.ink.h(), 2 * m.at.h())) &&
                    gap < nearest)
                    facing = &l, nearest = gap;
            }
            if (!facing) continue;
            for (const Letter& l : s.letters) {
                if (!s.on_screen(l)) continue;
                const bool side = toward_right ? l.ink.x0 >= m.at.x1 - 0.5 * m.at.w() : l.ink.x1 <= m.at.x0 + 0.5 * m.at.w();
                const double cy = mid(l.ink);
                if (side && l.key == facing->key && cy > facing->ink.y0 && cy < facing->ink.y1) marked.push_back(&l);
            }
        }
        if (marked.empty()) continue;
        Area span = line_rows(s, *marked[0]);
        for (const Letter* l : marked) {
            const Area a = line_rows(s, *l);
            span = {std::min(span.x0, a.x0), std::min(span.y0, a.y0), std::max(span.x1, a.x1), std::max(span.y1, a.y1)};
        }
        const double d = mid(at) - mid(span);
        if (std::abs(d) <= span.h() / 3) continue;
        char b[200];
        snprintf(b, sizeof b, " stands with its middle %.1f px %s the middle of the letters it marks (their line's ink from %.1f to %.1f, ",
                 std::abs(d), d > 0 ? "below" : "above", span.y0, span.y1);
        s.found(kOffMiddle, m.what + " " + marked[0]->key,
                m.what + (pointer || !left ? "" : " and its pair") + b + "the mark " + std::to_string((int)std::lround(at.y0)) +
                    " to " + std::to_string((int)std::lround(at.y1)) + "): " + marked[0]->what);
    }
}

// A mark drawn over a letter of any item, once it stands: the opaque texels its quad draws (the
// mark's, and those round it in the part drawn) over a tenth of the letter's ink or more, drawn
// after it (or before it, for a wait marker or pointer). A mark whose own opaque part lies over
// half of it hides it (judge_hiding_marks); the icon's own label and a highlighted tile that
// brings the letter again are the mark's own.
inline void judge_marks_over_letters(Scene& s) {
    for (const Drawn& m : s.marks) {
        if (m.drawn_solid.empty() || meet(m.at, {0, 0, (double)s.f.w, (double)s.f.h}).area() >= 0.9 * s.screen_area() ||
            !s.standing(m.place))
            continue;
        // A wait marker or a pointer is no plate for letters: one drawn under a letter's ink
        // hides it as well (its colour may be the letter's).
        const bool plate = m.kind != "marker" && m.kind != "pointer" && m.kind != "pointer_left";
        for (const Letter& l : s.letters) {
            if ((plate && l.layer >= m.layer) || l.layer == m.layer || !s.on_screen(l) || (l.quad && l.quad == m.quad) ||
                shown_again(s, m, l))
                continue;
            double under = 0, hid = 0;
            for (const Area& a : m.drawn_solid) under += meet(a, l.ink).area();
            for (const Area& a : m.solid) hid += meet(a, l.ink).area();
            if (under < 0.1 * l.ink.area() || hid >= 0.5 * l.ink.area()) continue;
            char d[48];
            snprintf(d, sizeof d, " (%.0f %% of its ink)", 100 * under / l.ink.area());
            s.found(kOnLetter, m.what + " " + l.key,
                    m.what + (l.layer > m.layer ? " is drawn under " : " is drawn over ") + l.what + d);
            break;
        }
    }
}

// A cursor, highlight or frame that marks nothing, once it has stood half a second: within its own
// height above or below it (half its width, for a bar), no letter (nor a blank of a text: a grid's
// empty cell) meets its columns, and no picture that is no mark meets it (a menu's cursor on a
// screen whose entries were never drawn), on a screen whose key row names a choice ("Choose"). A mark over half the
// screen is a backdrop, one at the screen's edge an ornament, one shorter than the screen's
// tallest letter a button's light; an effect's glow marks no item.
inline void judge_marks_at_nothing(Scene& s) {
    const Frame& f = s.f;
    // Only where the screen's key row names a choice.
    bool choice = false;
    for (const std::vector<size_t>& line : s.lines) {
        std::string t;   // its letters without its blanks (a two-byte text's fillers)
        for (size_t i : line)
            if (!f.glyphs[i].blank) t += folded(f.glyphs[i].cp);
        choice = choice || t.find("hoose") != std::string::npos;
    }
    for (const Letter& l : s.letters) choice = choice || (!l.cp && l.word.find("hoose") != std::string::npos);
    if (!choice) return;
    double tallest = 0;   // the screen's tallest letter
    for (const Letter& l : s.letters) tallest = std::max(tallest, l.ink.h());
    std::set<size_t> mark_quads;
    for (const Drawn& d : s.marks) mark_quads.insert(d.quad);
    for (const Drawn& m : s.marks) {
        if ((m.kind != "cursor" && m.kind != "highlight" && m.kind != "frame") ||
            f.quads[m.quad - 1].name.rfind("fx ", 0) == 0 || meet(m.at, {0, 0, (double)f.w, (double)f.h}).area() >= 0.5 * s.screen_area() || s.stood(m.place) < 30 ||
            m.at.h() < tallest || m.at.x0 < 0.5 || m.at.y0 < 0.5 || m.at.x1 > f.w - 0.5 || m.at.y1 > f.h - 0.5)
            continue;
        const double by = std::max(m.at.h(), 0.5 * m.at.w());   // a thin bar reaches half its width
        const Area reach{m.at.x0, m.at.y0 - by, m.at.x1, m.at.y1 + by};
        const auto marks = [&](const Area& a) {
            const double cols = std::min(a.x1, reach.x1) - std::max(a.x0, reach.x0);
            return cols > 0.25 * std::min(a.w(), reach.w()) && a.y1 > reach.y0 && a.y0 < reach.y1;
        };
        bool item = std::any_of(s.letters.begin(), s.letters.end(), [&](const Letter& l) { return marks(l.ink); });
        for (const Glyph& g : f.glyphs)
            if (!item && g.blank && g.size > 0) item = marks({g.pen, g.peny, g.pen + g.adv, g.peny + g.size});
        for (size_t qi = 0; qi < f.quads.size() && !item; qi++) {
            const Quad& q = f.quads[qi];
            item = qi + 1 != m.quad && !mark_quads.count(qi + 1) && q.alpha >= kSeen && s.picture(q) &&
                   placed(q).area() < 0.25 * s.screen_area() && meet(placed(q), reach).area() > 0;
        }
        if (item) continue;
        s.found(kNoItem, "at nothing " + m.what,
                m.what + " marks nothing: no letter lies in its columns within its height of it, no picture meets it");
    }
}

// Key rows: every key icon with the word it names beside it on its line. Icons side by side (a
// gap under an icon's height: a pad's arrows in pairs) are one group that one word names. A group
// with no word within three icons' height of it on either side is bare; a word between two groups
// stands nearer its own (the group before it where the row starts with an icon, after it where
// the row starts with a word); an icon's middle on its word's line, within a third of its height;
// the keys of one row level with each other (a legend's key drawn apart from its row's keys).
inline void judge_key_rows(Scene& s) {
    // The icons of a picture that brings its own words round them (a page of controls laid out
    // by its maker) are its own diagram, not a key row.
    std::set<size_t> labelled;
    for (const Letter& l : s.letters)
        if (l.quad)
            for (const Drawn& m : s.marks)
                if (m.quad == l.quad && m.kind == "icon" && meet(m.at, l.ink).area() < 0.5 * l.ink.area())
                    labelled.insert(m.quad);
    std::vector<const Drawn*> icons;
    for (const Drawn& m : s.marks)
        if (m.kind == "icon" && !labelled.count(m.quad) && m.at.x1 > 0 && m.at.y1 > 0 && m.at.x0 < s.f.w && m.at.y0 < s.f.h)
            icons.push_back(&m);
    if (icons.empty()) return;
    std::sort(icons.begin(), icons.end(), [](const Drawn* a, const Drawn* b) { return a->at.x0 < b->at.x0; });
    const auto mid = [](const Area& a) { return (a.y0 + a.y1) / 2; };
    // The words: letters that are no icon's label (its picture's word, or a glyph on it). A
    // backdrop's words count: a screen may bring its key row's words in its picture.
    std::vector<const Letter*> words;
    for (const Letter& l : s.letters) {
        if (!s.on_screen(l)) continue;
        const double cx = (l.ink.x0 + l.ink.x1) / 2, cy = mid(l.ink);
        if (std::none_of(icons.begin(), icons.end(), [&](const Drawn* i) {
                return cx > i->at.x0 && cx < i->at.x1 && cy > i->at.y0 && cy < i->at.y1;
            }))
            words.push_back(&l);
    }
    struct Group {
        Area at;
        double h;
        std::vector<const Drawn*> icons;
    };
    std::vector<Group> groups;
    for (const Drawn* i : icons) {
        Group* g = nullptr;
        for (Group& o : groups)
            if (std::abs(mid(o.at) - mid(i->at)) < 0.5 * o.h && i->at.x0 - o.at.x1 < o.h && i->at.x0 >= o.at.x0) g = &o;
        if (!g) {
            groups.push_back({i->at, i->at.h(), {i}});
            continue;
        }
        g->at = {g->at.x0, std::min(g->at.y0, i->at.y0), std::max(g->at.x1, i->at.x1), std::max(g->at.y1, i->at.y1)};
        g->h = std::max(g->h, i->at.h());
        g->icons.push_back(i);
    }
    const auto names = [&](const Group& g) {
        std::string n;
        for (const Drawn* i : g.icons) n += (n.empty() ? "" : ", ") + i->what;
        return n;
    };
    // A glyph alone on its layout's line (a letter set in a cell of its own).
    std::map<uint32_t, int> per_line;
    for (const Glyph& k : s.f.glyphs)
        if (k.inked()) per_line[k.line]++;
    const auto lone = [&](size_t i) { return per_line[s.f.glyphs[i].line] == 1; };
    // A group is judged once its icons stand (a row being drawn anew is judged when it stands).
    const auto stands = [&](const Group& g) {
        return std::all_of(g.icons.begin(), g.icons.end(), [&](const Drawn* i) { return s.standing(i->place); });
    };
    for (const Group& g : groups) {
        if (!stands(g)) continue;
        const double reach = 3 * g.h;
        // The nearest word on either side whose rows meet the group's (a label under a picture's
        // button is its diagram's); a word on the group's rows before one off them.
        const Letter *left = nullptr, *right = nullptr;
        for (int pass = 0; pass < 2 && !left && !right; pass++) {
            double gl = reach, gr = reach;
            for (const Letter* l : words) {
                const double rows = std::min(l->ink.y1, g.at.y1) - std::max(l->ink.y0, g.at.y0);
                if (rows <= 0 || (pass == 0 && !on_rows(l->ink, g.at))) continue;
                const double before = g.at.x0 - l->ink.x1, after = l->ink.x0 - g.at.x1;
                if (before > -0.25 * g.h && before < gl && l->ink.x1 <= g.at.x0 + 0.25 * g.h) left = l, gl = before;
                if (after > -0.25 * g.h && after < gr && l->ink.x0 >= g.at.x1 - 0.25 * g.h) right = l, gr = after;
            }
        }
        const double gl = left ? g.at.x0 - left->ink.x1 : 1e9, gr = right ? right->ink.x0 - g.at.x1 : 1e9;
        if (!left && !right) {
            s.found(kKeyRow, "bare " + names(g), names(g) + (g.icons.size() > 1 ? " stand" : " stands") +
                                                     " with no word beside it on its line");
            continue;
        }
        const Letter* own = !left || (right && gr <= gl) ? right : left;
        for (const Drawn* i : g.icons)
            if (const Area line = line_rows(s, *own); std::abs(mid(i->at) - mid(line)) > i->at.h() / 3) {
                char d[96];
                snprintf(d, sizeof d, "'s middle stands %.1f px off the line of ", mid(i->at) - mid(line));
                s.found(kKeyRow, "off line " + i->what, i->what + d + own->what + " beside it");
                break;
            }
    }
    // Between two groups on one line: which of them the word names.
    for (size_t a = 0; a < groups.size(); a++) {
        const Group& g = groups[a];
        // The next group on its line, and whether its line starts with an icon.
        const Group* next = nullptr;
        for (const Group& o : groups)
            if (&o != &g && o.at.x0 >= g.at.x1 && std::abs(mid(o.at) - mid(g.at)) < 0.5 * g.h &&
                (!next || o.at.x0 < next->at.x0))
                next = &o;
        if (!next || !stands(g) || !stands(*next)) continue;
        // The keys of one row stand level: the icons of the next group of its height (within a
        // tenth) have their middle within a sixth of that height of this group's.
        if (next->at.x0 - g.at.x1 < 12 * g.h) {
            const Drawn* a = g.icons.back();
            for (const Drawn* i : next->icons) {
                const double h = std::max(a->at.h(), i->at.h()), d = mid(i->at) - mid(a->at);
                if (std::abs(a->at.h() - i->at.h()) > 0.1 * h || std::abs(d) <= h / 6) continue;
                char b[96];
                snprintf(b, sizeof b, " stands %.1f px %s than ", std::abs(d), d > 0 ? "lower" : "higher");
                s.found(kLegend, "level " + i->what, i->what + b + a->what + ", the key before it on its row");
                break;
            }
        }
        double x0 = 1e9, x1 = -1e9;
        const Letter* first = nullptr;
        int between = 0, set = 0;   // the letters between the groups; of them, those set a layout each
        for (const Letter* l : words)
            if (std::abs(mid(l->ink) - mid(g.at)) < 0.5 * g.h && l->ink.x0 >= g.at.x1 - 0.25 * g.h &&
                l->ink.x1 <= next->at.x0 + 0.25 * g.h) {
                if (l->ink.x0 < x0) first = l;
                x0 = std::min(x0, l->ink.x0), x1 = std::max(x1, l->ink.x1);
                between++;
                set += l->glyph && lone(l->glyph - 1);
            }
        if (!first) continue;
        // A field of cells (a name being entered, a letter a layout each) between the two keys
        // that move its cursor is no key's word.
        if (between >= 2 && set == between) continue;
        // The line's start: the first group of the run of groups on its line, each within a
        // dozen icons of the one before, and a word of its box just before it or none.
        const Group* start = &g;
        for (bool moved = true; moved;) {
            moved = false;
            for (const Group& o : groups)
                if (&o != start && o.at.x1 <= start->at.x0 && start->at.x0 - o.at.x1 < 12 * g.h &&
                    std::abs(mid(o.at) - mid(start->at)) < 0.5 * g.h)
                    start = &o, moved = true;
        }
        // (A word of the screen under a notice is no word of the notice's row.)
        bool word_first = false;
        for (const Letter* l : words)
            if (l->box == start->icons[0]->box && std::abs(mid(l->ink) - mid(start->at)) < 0.5 * g.h &&
                l->ink.x1 <= start->at.x0 + 0.25 * g.h &&
                start->at.x0 - l->ink.x1 < 3 * g.h)
                word_first = true;
        const double own_gap = word_first ? next->at.x0 - x1 : x0 - g.at.x1;
        const double other_gap = word_first ? x0 - g.at.x1 : next->at.x0 - x1;
        // Nearer by a quarter: a few pixels either way read as evenly spaced.
        if (other_gap >= 0.75 * own_gap) continue;
        char d[160];
        snprintf(d, sizeof d, " stands %.1f px from its own key and %.1f px from the key ", own_gap, other_gap);
        s.found(kKeyRow, "nearer " + first->key, "the word of " + first->what + d +
                                                      (word_first ? "before it, " : "after it, ") +
                                                      names(word_first ? g : *next));
    }
}

// Bracket pairs evenly round the words they hold (uneven_round_held), once they stand: every frame
// of the trace judged by that rule alone, with the fixture's list; pairs counts the frames with a
// pair round letters. False (with why) when the trace does not read.
inline bool even_brackets(const std::string& trace, const Cells& cells, Report* report, int* pairs, std::string* why) {
    Book book;
    book.cells = &cells;
    *pairs = 0;
    const bool ok = judge_frames(&book, trace, why, [&](Scene& s) {
        bool any = false;
        for (const Drawn& m : s.marks) {
            if (m.kind != "bracket_left" || !s.standing(m.place)) continue;
            const Held h = held_by(s, m);
            if (!h.pair || h.letters.empty()) continue;
            any = true;
            const std::string why = uneven_round_held(s, m, h);
            if (!why.empty()) s.found(kMark, m.what + " " + h.letters[0]->key, m.what + why);
        }
        if (any) ++*pairs;
    });
    *report = book.report;
    return ok;
}

}   // namespace glyph_trace
