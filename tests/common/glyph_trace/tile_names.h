// A menu's highlight tile under (or over) its entry's name: a highlight drawn in no item's box,
// holding no word of its own, whose columns meet a word standing just above or below it (apart
// from it by no more than half its height) marks the word it meets most; the tile's middle stands under that word's middle,
// within two units of the 480-wide screen, once both have stood a frame.
#pragma once

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "tests/common/glyph_trace/scene.h"
#include "tests/common/glyph_trace/trace.h"

namespace tile_names {

struct Word {
    glyph_trace::Area at;
    std::string text;
};

// A piece of a picture that a quad draws: four fifths of it or more in the texels the quad shows (a
// cell's rows may be listed a few texels off the rows a sprite cuts it by).
inline bool mostly_in(const glyph_trace::Area& piece, const glyph_trace::Area& src) {
    return glyph_trace::meet(piece, src).area() >= 0.8 * piece.area() && piece.area() > 0;
}

// The words a frame shows: its pictures' words and its texts' lines of glyphs (their ink).
inline std::vector<Word> words_of(const glyph_trace::Frame& f, const glyph_trace::Cells& cells) {
    using glyph_trace::Area;
    std::vector<Word> out;
    for (const glyph_trace::Quad& q : f.quads) {
        const glyph_trace::Picture* p = cells.find(q.name);
        if (!p || q.alpha < glyph_trace::kSeen || q.tx1 == q.tx0 || q.ty1 == q.ty0) continue;
        const Area src = glyph_trace::shown(q);
        for (const glyph_trace::CellWord& w : p->words)
            if (mostly_in({w.l, w.t, w.r, w.b}, src)) out.push_back({glyph_trace::mapped(q, w.l, w.t, w.r, w.b), w.text});
    }
    std::map<std::tuple<uint32_t, uint32_t, long>, Word> lines;
    for (const glyph_trace::Glyph& g : f.glyphs) {
        if (!g.inked() || g.alpha < glyph_trace::kSeen) continue;
        const auto key = std::make_tuple(g.text, g.line, std::lround(g.peny));
        const auto at = lines.find(key);
        const Area ink{g.ix0, g.top(), g.ix1, g.bottom()};
        if (at == lines.end()) {
            lines[key] = {ink, glyph_trace::utf8(g.cp)};
            continue;
        }
        Area& a = at->second.at;
        a = {std::min(a.x0, ink.x0), std::min(a.y0, ink.y0), std::max(a.x1, ink.x1), std::max(a.y1, ink.y1)};
        at->second.text += glyph_trace::utf8(g.cp);
    }
    for (const auto& [key, w] : lines) out.push_back(w);
    return out;
}

// The faults, the first per place of a tile and its word; tiles counts the frames with a tile
// standing by a name.
inline std::vector<std::string> off_name(const std::string& trace, const glyph_trace::Cells& cells, int* tiles,
                                         std::string* why) {
    using glyph_trace::Area;
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::map<std::string, int> before;
    std::map<std::string, bool> told;
    *tiles = 0;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        std::vector<Area> marks;
        for (const glyph_trace::Quad& q : f.quads) {
            const glyph_trace::Picture* p = cells.find(q.name);
            if (!p || q.alpha < glyph_trace::kSeen || q.tx1 == q.tx0 || q.ty1 == q.ty0) continue;
            const auto box = reader.boxes.find(q.box);
            if (q.box && box != reader.boxes.end() && glyph_trace::item_box(box->second.kind)) continue;
            const Area src = glyph_trace::shown(q);
            for (const glyph_trace::CellMark& m : p->marks)
                if (m.kind == "highlight" && mostly_in({m.l, m.t, m.r, m.b}, src))
                    marks.push_back(glyph_trace::meet(glyph_trace::mapped(q, m.l, m.t, m.r, m.b), glyph_trace::placed(q)));
        }
        if (marks.empty()) {
            before.clear();
            return;
        }
        const std::vector<Word> words = words_of(f, cells);
        std::map<std::string, int> here;
        bool any = false;
        const double tolerance = 2.0 * f.w / 480;
        for (const Area& m : marks) {
            // A band round its row's words (a list's highlight) marks what it holds.
            bool holds = false;
            for (const Word& w : words) {
                const double cx = (w.at.x0 + w.at.x1) / 2, cy = (w.at.y0 + w.at.y1) / 2;
                holds = holds || (cx > m.x0 && cx < m.x1 && cy > m.y0 && cy < m.y1);
            }
            if (holds) continue;
            const Word* best = nullptr;
            double most = 0;
            for (const Word& w : words) {
                const double columns = std::min(m.x1, w.at.x1) - std::max(m.x0, w.at.x0);
                const double gap = std::max(m.y0 - w.at.y1, w.at.y0 - m.y1);
                if (columns <= 0 || gap < -0.1 * m.h() || gap > 0.5 * m.h()) continue;
                if (!best || columns > most) best = &w, most = columns;
            }
            if (!best) continue;
            const std::string place = glyph_trace::whole(m) + " " + glyph_trace::whole(best->at);
            const int stood = here[place] = before.count(place) ? before[place] + 1 : 1;
            if (stood < 2) continue;
            any = true;
            const double off = (m.x0 + m.x1) / 2 - (best->at.x0 + best->at.x1) / 2;
            if (std::fabs(off) <= tolerance || told[place]) continue;
            told[place] = true;
            char s[400];
            snprintf(s, sizeof s, "frame %llu: the highlight at %s stands off its name \"%s\" at %s: its middle %.0f px %s",
                     (unsigned long long)f.frame, glyph_trace::rect(m.x0, m.y0, m.x1, m.y1).c_str(), best->text.c_str(),
                     glyph_trace::rect(best->at.x0, best->at.y0, best->at.x1, best->at.y1).c_str(), std::fabs(off),
                     off < 0 ? "left of the name's" : "right of the name's");
            found.push_back(s);
        }
        if (any) ++*tiles;
        before = std::move(here);
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

}  // namespace tile_names
