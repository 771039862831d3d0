// Pointers as a player sees them: each pointer drawn (a pointer mark of the fixture's pictures,
// read through the texels its quad shows) is about a letter's size beside the entry it points at:
// its ink's height from half to one and a half times the capitals of the nearest text on its rows
// on the side it faces. Once it stands (where it was the frame before) and shows (no opaque picture
// drawn over it wholly), it stands level with that text where the text's capitals meet its rows,
// its middle within kLevel pixels (at 1080 rows) of the middle of the capitals; the entry may be a
// picture's word, laid in the font's cells (its box their rows). A pointer with no text beside it
// is left to the marks' rules; one under opaque pictures drawn over it (pieces side by side, a
// popup's tiled fill) is not seen. A text with a veil (a fill over the whole screen) between it and
// the pointer stands on another screen: it is passed over.
#pragma once
#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/trace.h"

namespace pointer_size {

using glyph_trace::Cells;
using glyph_trace::Frame;
using glyph_trace::TraceReader;

// A pointer's ink on the screen: the part of a quad that shows a pointer mark of its picture.
struct Ink {
    double x0, y0, x1, y1;
    bool toward_right;
    int layer;
    uint32_t box = 0;
};
inline std::vector<Ink> pointers(const Frame& f, const Cells& cells) {
    std::vector<Ink> out;
    for (const glyph_trace::Quad& q : f.quads) {
        const glyph_trace::Picture* p = cells.find(q.name);
        if (!p || q.tx1 == q.tx0 || q.ty1 == q.ty0 || q.alpha < glyph_trace::kSeen) continue;
        const double u0 = std::min(q.tx0, q.tx1), u1 = std::max(q.tx0, q.tx1), v0 = std::min(q.ty0, q.ty1),
                     v1 = std::max(q.ty0, q.ty1);
        for (const glyph_trace::CellMark& m : p->marks) {
            if (m.kind != "pointer" && m.kind != "pointer_left") continue;
            const double l = std::max(m.l, u0), r = std::min(m.r, u1), t = std::max(m.t, v0), b = std::min(m.b, v1);
            if (r <= l || b <= t) continue;
            const double sx = (q.x1 - q.x0) / (q.tx1 - q.tx0), sy = (q.y1 - q.y0) / (q.ty1 - q.ty0);
            const double xa = q.x0 + (l - q.tx0) * sx, xb = q.x0 + (r - q.tx0) * sx;
            const double ya = q.y0 + (t - q.ty0) * sy, yb = q.y0 + (b - q.ty0) * sy;
            const bool mirrored = (q.tx1 < q.tx0) != (q.x1 < q.x0);
            out.push_back({std::min(xa, xb), std::min(ya, yb), std::max(xa, xb), std::max(ya, yb),
                           (m.kind == "pointer") != mirrored, q.layer, q.box});
        }
    }
    return out;
}

// Two of the 480 x 272 screen's units at 1080 rows.
constexpr double kLevel = 8;

// A picture's words on the screen, with their capitals' rows by the font's 'H' in its cells, or
// (baseline, a word's box from its face's ascent to its baseline) the four fifths of the box over
// its baseline.
struct Word {
    std::string text;
    double x0, x1, cap0, cap1;
    int layer = 0;
};
inline std::vector<Word> words(const Frame& f, const Cells& cells, bool baseline = false) {
    std::vector<Word> out;
    if (cells.fonts().empty()) return out;
    const glyph_trace::FontPage& page = cells.fonts()[0];
    const auto h = page.glyphs.find('H');
    if (h == page.glyphs.end()) return out;
    for (const glyph_trace::Quad& q : f.quads) {
        const glyph_trace::Picture* p = cells.find(q.name);
        if (!p || q.tx1 == q.tx0 || q.ty1 == q.ty0 || q.alpha < glyph_trace::kSeen) continue;
        const double u0 = std::min(q.tx0, q.tx1), u1 = std::max(q.tx0, q.tx1), v0 = std::min(q.ty0, q.ty1),
                     v1 = std::max(q.ty0, q.ty1);
        const double sx = (q.x1 - q.x0) / (q.tx1 - q.tx0), sy = (q.y1 - q.y0) / (q.ty1 - q.ty0);
        for (const glyph_trace::CellWord& w : p->words) {
            if (w.l < u0 || w.r > u1 || w.t < v0 || w.b > v1) continue;
            const double xa = q.x0 + (w.l - q.tx0) * sx, xb = q.x0 + (w.r - q.tx0) * sx;
            const double ya = q.y0 + (w.t - q.ty0) * sy, yb = q.y0 + (w.b - q.ty0) * sy;
            const double top = std::min(ya, yb), rows = std::abs(yb - ya) / page.h, foot = std::max(ya, yb);
            if (baseline)
                out.push_back({w.text, std::min(xa, xb), std::max(xa, xb), foot - 0.8 * (foot - top), foot, q.layer});
            else
                out.push_back({w.text, std::min(xa, xb), std::max(xa, xb), top + rows * h->second.t, top + rows * h->second.b,
                               q.layer});
        }
    }
    return out;
}

// Every pointer off a letter's size in the trace, once for each text it points at (empty when
// none); counted: the pointers judged beside a text. With kinds, only the pointers drawn in boxes
// of those kinds ("" for those in no box), level within `level` pixels at 1080 rows; the pictures'
// words boxed to their baseline when asked.
inline std::vector<std::string> misfits(const std::string& trace, const Cells& cells, int* counted, std::string* why,
                                        const std::set<std::string>& kinds = {}, double level = kLevel,
                                        bool baseline_words = false) {
    TraceReader reader;
    std::vector<std::string> found;
    std::set<std::string> seen;
    *counted = 0;
    std::vector<Ink> before;   // the frame before's pointers
    const bool ok = reader.read(trace, why, [&](const Frame& frame) {
        Frame f = frame;
        std::vector<Ink> now = pointers(f, cells);
        const auto standing = [&](const Ink& p) {
            for (const Ink& b : before)
                if (std::abs(b.x0 - p.x0) < 0.5 && std::abs(b.y0 - p.y0) < 0.5 && std::abs(b.x1 - p.x1) < 0.5 &&
                    std::abs(b.y1 - p.y1) < 0.5)
                    return true;
            return false;
        };
        for (glyph_trace::Glyph& g : f.glyphs) glyph_trace::measure_ink(&g, cells);
        const std::vector<Word> pictured = words(f, cells, baseline_words);
        const std::vector<int> veils = glyph_trace::veil_layers(f);
        // Hidden: wholly under opaque pictures drawn over it, one or pieces side by side (a cursor
        // gliding behind a label, a marker under a popup's tiled fill).
        const auto hidden = [&](const Ink& p) {
            std::vector<std::pair<double, double>> spans;   // the columns of those over all its rows
            for (const glyph_trace::Quad& q : f.quads) {
                const glyph_trace::Picture* c = cells.find(q.name);
                if (q.layer <= p.layer || !c || !c->opaque || q.alpha < 255) continue;
                if (std::min(q.y0, q.y1) <= p.y0 && std::max(q.y0, q.y1) >= p.y1)
                    spans.push_back({std::min(q.x0, q.x1), std::max(q.x0, q.x1)});
            }
            std::sort(spans.begin(), spans.end());
            double reached = p.x0;
            for (const auto& [a, b] : spans)
                if (a <= reached + 0.5) reached = std::max(reached, b);
            return reached >= p.x1;
        };
        for (const Ink& p : now) {
            if (!kinds.empty() && !(p.box == 0 && kinds.count(""))) {
                const auto b = reader.boxes.find(p.box);
                if (b == reader.boxes.end() || !kinds.count(b->second.kind)) continue;
            }
            const double h = p.y1 - p.y0;
            const glyph_trace::Glyph* best = nullptr;
            double nearest = 0;
            for (const glyph_trace::Glyph& g : f.glyphs) {
                if (!g.inked() || !g.measured || g.alpha < glyph_trace::kSeen || g.cap1 <= g.cap0) continue;
                if (glyph_trace::veiled_between(veils, g.layer, p.layer)) continue;   // another screen's, under a veil
                // On its rows: the letter's capitals meet the pointer's rows widened by its height.
                if (g.cap1 <= p.y0 - h || g.cap0 >= p.y1 + h) continue;
                const double gap = p.toward_right ? g.ix0 - p.x1 : p.x0 - g.ix1;
                if (gap < -2) continue;
                if (!best || gap < nearest) best = &g, nearest = gap;
            }
            const Word* word = nullptr;
            for (const Word& w : pictured) {
                if (w.cap1 <= p.y0 - h || w.cap0 >= p.y1 + h || glyph_trace::veiled_between(veils, w.layer, p.layer)) continue;
                const double gap = p.toward_right ? w.x0 - p.x1 : p.x0 - w.x1;
                if (gap < -2 || ((best || word) && gap >= nearest)) continue;
                word = &w, nearest = gap;
            }
            if (!best && !word) continue;
            ++*counted;
            const double cap0 = word ? word->cap0 : best->cap0, cap1 = word ? word->cap1 : best->cap1, caps = cap1 - cap0;
            const std::string text = word ? word->text : reader.text_name(best->text);
            const double off = (p.y0 + p.y1) / 2 - (cap0 + cap1) / 2;
            char b[320];
            std::string once;
            const double glyph_caps = best ? best->cap1 - best->cap0 : 0;
            if (best && (h < 0.5 * glyph_caps || h > 1.5 * glyph_caps)) {
                const std::string named = reader.text_name(best->text);
                snprintf(b, sizeof b, "%.1f capitals tall beside \"%s\"", h / glyph_caps, named.c_str());
                once = b;
            } else if (std::abs(off) > level * f.h / 1080 && cap1 > p.y0 && cap0 < p.y1 && standing(p) &&
                       !hidden(p)) {
                snprintf(b, sizeof b, "%.0f px %s the middle of \"%s\"", std::abs(off), off < 0 ? "over" : "under",
                         text.c_str());
                once = "level " + text;
            } else {
                continue;
            }
            if (!seen.insert(once).second) continue;
            char line[480];
            snprintf(line, sizeof line, "frame %llu: the pointer at (%.0f, %.0f)-(%.0f, %.0f) is %s (capitals %.0f px)",
                     (unsigned long long)f.frame, p.x0, p.y0, p.x1, p.y1, b, once == b ? glyph_caps : caps);
            found.push_back(line);
        }
        before = std::move(now);
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

}  // namespace pointer_size
