// What a screen's pictures show of themselves: no quad cut wholly from where its picture draws
// nothing (a gauge's frame that shows no bar), no picture standing under a panel drawn after it (a
// seat's picture under a name plate), no box of words cut by the edge of a panel drawn after its
// words (a box lies wholly inside a panel over it, or clear of it), and no window's fill standing
// empty (an empty box tells of nothing). A backdrop (half the screen or more) lies under
// everything: it is not judged.
#pragma once

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/covers.h"

namespace board_panels {

using glyph_trace::Area;
using glyph_trace::CellMark;
using glyph_trace::Picture;
using glyph_trace::Quad;
using glyph_trace::Scene;

// The parts of a quad's texels in the regions, where they lie on the frame.
inline std::vector<Area> on_frame(const Quad& q, const std::vector<CellMark>& regions) {
    const Area t = glyph_trace::shown(q), at = glyph_trace::placed(q);
    std::vector<Area> out;
    if (t.w() <= 0 || t.h() <= 0) return out;
    const double sx = at.w() / t.w(), sy = at.h() / t.h();
    for (const CellMark& m : regions) {
        const Area in = glyph_trace::meet(t, {m.l, m.t, m.r, m.b});
        if (in.w() <= 0 || in.h() <= 0) continue;
        out.push_back({at.x0 + (in.x0 - t.x0) * sx, at.y0 + (in.y0 - t.y0) * sy, at.x0 + (in.x1 - t.x0) * sx,
                       at.y0 + (in.y1 - t.y0) * sy});
    }
    return out;
}
// What a quad hides: all of it for an opaque picture, else its opaque regions.
inline std::vector<Area> solid_of(const Picture& p, const Quad& q) {
    if (p.opaque) return {glyph_trace::placed(q)};
    return on_frame(q, p.solid);
}
inline double area_of(const std::vector<Area>& v) {
    double a = 0;
    for (const Area& x : v) a += x.area();
    return a;
}

// Quads cut wholly from where their picture draws nothing: every point of a 5 x 5 grid over the
// texels it shows, its edges' rows and columns half a texel in, in a clear region (a frame's
// overlay drawn over the screen shows its rims at its edges). A piece the list names blank is
// clear by design.
inline bool in_blank_piece(const Picture& p, const Area& t) {
    for (const CellMark& m : p.marks)
        if (m.kind == "blank" && t.x0 >= m.l && t.x1 <= m.r && t.y0 >= m.t && t.y1 <= m.b) return true;
    return false;
}
inline void judge_blank(Scene& s, const std::string& prefix, int* judged, std::vector<std::string>* out,
                        std::set<std::string>* seen) {
    for (size_t qi = 0; qi < s.f.quads.size(); qi++) {
        const Quad& q = s.f.quads[qi];
        const Picture* p = s.picture(q);
        if (!p || q.name.rfind(prefix, 0) != 0 || q.alpha < glyph_trace::kSeen || !s.quad_seen(qi)) continue;
        const Area t = glyph_trace::meet(glyph_trace::shown(q), {0, 0, (double)p->w, (double)p->h});
        if (t.w() <= 0 || t.h() <= 0 || in_blank_piece(*p, t)) continue;
        ++*judged;
        int blank = 0;
        for (int i = 0; i < 5; i++)
            for (int j = 0; j < 5; j++) {
                const double x = t.x0 + std::min(0.5, t.w() / 2) + i * std::max(0.0, t.w() - 1) / 4;
                const double y = t.y0 + std::min(0.5, t.h() / 2) + j * std::max(0.0, t.h() - 1) / 4;
                for (const CellMark& m : p->clear)
                    if (x >= m.l && x <= m.r && y >= m.t && y <= m.b) {
                        blank++;
                        break;
                    }
            }
        const std::string key = q.name + " " + glyph_trace::whole(t);
        if (blank < 25 || seen->size() >= 12 || !seen->insert(key).second) continue;
        const Area at = glyph_trace::placed(q);
        out->push_back("frame " + std::to_string(s.f.frame) + ": the quad of " + q.name + " texels " + glyph_trace::whole(t) +
                       " at " + glyph_trace::rect(at.x0, at.y0, at.x1, at.y1) +
                       " is cut from where its picture draws nothing: it shows nothing");
    }
}

// The panel a quad is a tile of: the quads of its picture drawn next to it, one after another,
// each meeting what they make so far; tiles counts them.
inline Area panel_of(const std::vector<Quad>& quads, size_t i, int* tiles) {
    Area at = glyph_trace::placed(quads[i]);
    *tiles = 1;
    const auto grow = [&](size_t k) {
        const Area q = glyph_trace::placed(quads[k]);
        if (quads[k].name != quads[i].name ||
            glyph_trace::meet({at.x0 - 2, at.y0 - 2, at.x1 + 2, at.y1 + 2}, q).area() <= 0)
            return false;
        at = {std::min(at.x0, q.x0), std::min(at.y0, q.y0), std::max(at.x1, q.x1), std::max(at.y1, q.y1)};
        ++*tiles;
        return true;
    };
    for (size_t k = i; k-- > 0 && grow(k);) {
    }
    for (size_t k = i + 1; k < quads.size() && grow(k); k++) {
    }
    return at;
}
// A quad showing all its picture, within 2 %: a source read 1080 / 272 texels a unit down ends a
// few rows short.
inline bool whole(const Picture& p, const Quad& q) {
    const Area src = glyph_trace::shown(q);
    return src.x0 <= 0.02 * p.w && src.y0 <= 0.02 * p.h && src.x1 >= 0.98 * p.w && src.y1 >= 0.98 * p.h;
}
inline bool inside(const Area& a, const Area& b) { return glyph_trace::meet(a, b).area() >= 0.9 * a.area(); }
// Whether a quad draws one of its picture's indicators (a state's or a busy ring), a mark and no panel.
inline bool draws_indicator(const Picture& p, const Quad& q) {
    const Area src = glyph_trace::shown(q);
    for (const glyph_trace::CellMark& m : p.marks) {
        const Area cell{m.l, m.t, m.r, m.b};
        if (m.kind == "indicator" && glyph_trace::meet(cell, src).area() >= 0.8 * cell.area() &&
            cell.area() >= 0.1 * src.area())
            return true;
    }
    return false;
}

// A picture drawn whole (a seat's picture, a piece, an icon) under a panel drawn after it: one
// opaque quad of another picture, neither's panel inside the other's (a piece on its ground, a
// gauge on its plate), over a twentieth of what the picture shows or more. A window's skin, drawn
// in tiles, or its fill tile stretched over its box, stands over the screen it opens on; a
// picture drawn whole over another (a figure before its backdrop) is staged, as is a layer across
// the screen's width (hills before the sky).
inline void judge_under(Scene& s, const std::string& prefix, int* judged, std::vector<std::string>* out,
                        std::set<std::string>* seen) {
    const std::vector<Quad>& quads = s.f.quads;
    for (size_t a = 0; a < quads.size(); a++) {
        const Quad& pa = quads[a];
        const Picture* p = s.picture(pa);
        if (!p || pa.name.rfind(prefix, 0) != 0 || pa.alpha < glyph_trace::kSeen || !s.quad_seen(a) || !whole(*p, pa) ||
            glyph_trace::placed(pa).area() >= 0.5 * s.screen_area())
            continue;
        const std::vector<Area> shows = solid_of(*p, pa);
        const double shown = area_of(shows);
        if (shown <= 0) continue;
        ++*judged;
        int tiles = 0;
        const Area ground = panel_of(quads, a, &tiles);
        for (size_t b = a + 1; b < quads.size(); b++) {
            const Quad& pb = quads[b];
            const Picture* over = s.picture(pb);
            if (!over || over->repeats || pb.name == pa.name || pb.alpha < glyph_trace::kOpaque || !s.quad_seen(b) ||
                glyph_trace::placed(pb).area() >= 0.5 * s.screen_area() || whole(*over, pb) || draws_indicator(*over, pb))
                continue;
            const Area panel = panel_of(quads, b, &tiles), by = glyph_trace::placed(pb);
            if (by.x0 <= 0 && by.x1 >= s.f.w) continue;
            if (tiles > 1 || inside(ground, panel) || inside(panel, ground)) continue;
            double hid = 0;
            for (const Area& x : solid_of(*over, pb))
                for (const Area& y : shows) hid += glyph_trace::meet(x, y).area();
            if (hid < shown / 20) continue;
            const std::string key = pa.name + " " + pb.name;
            if (seen->size() >= 12 || !seen->insert(key).second) break;
            const Area at = glyph_trace::placed(pa);
            char d[48];
            snprintf(d, sizeof d, " (%.0f %% of what it shows)", 100 * hid / shown);
            out->push_back("frame " + std::to_string(s.f.frame) + ": the picture of " + pa.name + " at " +
                           glyph_trace::rect(at.x0, at.y0, at.x1, at.y1) + " stands under " + pb.name + " at " +
                           glyph_trace::rect(by.x0, by.y0, by.x1, by.y1) + ", drawn after it" + d);
            break;
        }
    }
}

// A box of words seen, cut by opaque pictures drawn after its words and not in it (a gauge on
// the box's plate is the box's own): between a twentieth and nineteen twentieths of the box under
// them (all of it is the next screen's).
inline void judge_cut_boxes(Scene& s, int* judged, std::vector<std::string>* out, std::set<std::string>* seen) {
    std::map<uint32_t, int> last;   // each box's last layer of its words seen
    for (const glyph_trace::Glyph& g : s.f.glyphs) {
        if (!g.box || !g.inked() || g.alpha < glyph_trace::kSeen) continue;
        int& l = last.emplace(g.box, g.layer).first->second;
        l = std::max(l, g.layer);
    }
    for (const auto& [id, layer] : last) {
        const glyph_trace::Box* b = s.box(id);
        if (!b) continue;
        const Area box{b->x0, b->y0, b->x1, b->y1};
        if (box.area() <= 0 || box.area() >= 0.5 * s.screen_area()) continue;
        ++*judged;
        double hid = 0;
        const Quad* by = nullptr;
        for (size_t qi = 0; qi < s.f.quads.size(); qi++) {
            const Quad& q = s.f.quads[qi];
            const Picture* p = s.picture(q);
            if (!p || q.layer <= layer || q.box == id || q.alpha < glyph_trace::kOpaque || !s.quad_seen(qi) ||
                inside(glyph_trace::placed(q), box))
                continue;
            double here = 0;
            for (const Area& x : solid_of(*p, q)) here += glyph_trace::meet(x, box).area();
            if (here > 0 && !by) by = &q;
            hid += here;
        }
        hid = std::min(hid, box.area());
        if (hid < box.area() / 20 || hid > 0.95 * box.area()) continue;
        const std::string key = b->kind + " " + glyph_trace::whole(box) + " " + by->name;
        if (seen->size() >= 12 || !seen->insert(key).second) continue;
        const Area at = glyph_trace::placed(*by);
        char d[48];
        snprintf(d, sizeof d, " (%.0f %% of it)", 100 * hid / box.area());
        out->push_back("frame " + std::to_string(s.f.frame) + ": the box " + b->kind + " at " +
                       glyph_trace::rect(box.x0, box.y0, box.x1, box.y1) + " is cut by " + by->name + " at " +
                       glyph_trace::rect(at.x0, at.y0, at.x1, at.y1) + ", drawn after its words" + d);
    }
}

// A window's fill (tiles of a picture its list names fill, under half the screen and over a
// 400th of it) with nothing drawn in it after it, no letter and no other picture, and not hidden
// under what is drawn after it (an opaque picture, a fade half dark or more), standing kEmptyFor
// frames (seen): an empty box. Its picture's own words (half of one shown or more) are in it.
// The slot list's detail box (its side panel's words shown) tells of a written slot only: it
// waits empty on a row to be written.
constexpr int kEmptyFor = 30;
inline bool on_slot_list(Scene& s) {
    for (const glyph_trace::Glyph& g : s.f.glyphs) {
        const glyph_trace::Box* b = g.box && g.inked() && g.alpha >= glyph_trace::kSeen ? s.box(g.box) : nullptr;
        if (b && b->kind == "list_side_panel") return true;
    }
    return false;
}
inline bool fills(const Picture& p) {
    for (const CellMark& m : p.marks)
        if (m.kind == "fill" && m.l <= 0.5 && m.t <= 0.5 && m.r >= p.w - 0.5 && m.b >= p.h - 0.5) return true;
    return false;
}
inline void judge_empty(Scene& s, int* judged, std::vector<std::string>* out, std::set<std::string>* seen,
                        std::map<std::string, int>* standing) {
    const std::vector<Quad>& quads = s.f.quads;
    std::map<std::string, int> now;
    std::set<size_t> done;
    if (on_slot_list(s)) {
        *standing = std::move(now);
        return;
    }
    for (size_t a = 0; a < quads.size(); a++) {
        const Picture* p = s.picture(quads[a]);
        if (!p || done.count(a) || !fills(*p) || quads[a].alpha < glyph_trace::kSeen || !s.quad_seen(a)) continue;
        int tiles = 0;
        const Area panel = panel_of(quads, a, &tiles);
        int last = quads[a].layer;
        for (size_t k = 0; k < quads.size(); k++)
            if (quads[k].name == quads[a].name && inside(glyph_trace::placed(quads[k]), panel))
                done.insert(k), last = std::max(last, quads[k].layer);
        // A plate too small to hold a line of words (a map's mark of a place) is no window.
        if (panel.area() >= 0.5 * s.screen_area() || panel.area() < s.screen_area() / 400) continue;
        ++*judged;
        const auto in = [&](double x0, double y0, double x1, double y1) {
            const double x = (x0 + x1) / 2, y = (y0 + y1) / 2;
            return x > panel.x0 && x < panel.x1 && y > panel.y0 && y < panel.y1;
        };
        // A window drawn whole with its words in its picture (a menu's own lines) holds them.
        bool held = false;
        for (size_t k : done) {
            const Area t = glyph_trace::shown(quads[k]);
            for (const glyph_trace::CellWord& w : p->words)
                held = held || glyph_trace::meet(t, {w.l, w.t, w.r, w.b}).area() >= 0.5 * (w.r - w.l) * (w.b - w.t);
        }
        for (const glyph_trace::Glyph& g : s.f.glyphs)
            held = held || (g.inked() && g.alpha >= glyph_trace::kSeen && g.layer > last && in(g.x0, g.y0, g.x1, g.y1));
        for (const Quad& q : quads) {
            const Area at = glyph_trace::placed(q);
            held = held || (q.name != quads[a].name && q.alpha >= glyph_trace::kSeen && q.layer > last &&
                            in(at.x0, at.y0, at.x1, at.y1));
        }
        // Hidden under a screen drawn over it (the slot list's backdrop over the message window) or
        // under half a fade's black or more, it is not seen.
        double hid = 0;
        for (const glyph_trace::Fill& r : s.f.fills)
            if (r.layer > last && (int)(r.colour >> 24) >= 128 && r.x0 <= 0.5 && r.y0 <= 0.5 && r.x1 >= s.f.w - 0.5 &&
                r.y1 >= s.f.h - 0.5)
                hid = panel.area();
        for (const Quad& q : quads) {
            const Picture* o = q.layer > last && q.alpha >= glyph_trace::kSeen ? s.picture(q) : nullptr;
            if (o)
                for (const Area& x : solid_of(*o, q)) hid += glyph_trace::meet(x, panel).area();
        }
        if (held || hid >= 0.95 * panel.area()) continue;
        const std::string key = quads[a].name + " " + glyph_trace::whole(panel);
        const auto before = standing->find(key);
        const int stood = now[key] = before == standing->end() ? 1 : before->second + 1;
        if (stood < kEmptyFor || seen->size() >= 12 || !seen->insert(key).second) continue;
        out->push_back("frame " + std::to_string(s.f.frame) + ": the box of " + quads[a].name + " at " +
                       glyph_trace::rect(panel.x0, panel.y0, panel.x1, panel.y1) + " has stood empty " +
                       std::to_string(stood) + " frames: it says nothing");
    }
    *standing = std::move(now);
}

// The quads of the pictures whose names start with prefix that show nothing, and those pictures
// under panels, and with empties the empty windows, each once (the first dozen of each); with
// boxes, the boxes of words cut by a panel's edge, each once (the first dozen); judged counts the
// quads and boxes judged.
inline std::vector<std::string> faults(const std::string& trace, const glyph_trace::Cells& cells,
                                       const std::string& prefix, int* judged, std::string* why, bool boxes = false,
                                       bool empties = true) {
    glyph_trace::Book book;
    book.cells = &cells;
    std::vector<std::string> out;
    std::set<std::string> blank, under, cut, empty;
    std::map<std::string, int> standing;
    *judged = 0;
    if (!glyph_trace::judge_frames(&book, trace, why, [&](Scene& s) {
            judge_blank(s, prefix, judged, &out, &blank);
            judge_under(s, prefix, judged, &out, &under);
            if (empties) judge_empty(s, judged, &out, &empty, &standing);
            if (boxes) judge_cut_boxes(s, judged, &out, &cut);
        }))
        out.push_back("unread: " + *why);
    return out;
}

}   // namespace board_panels
