// A heading on its plate: the letters drawn on a plate a picture shows (a piece the fixture's list
// names a word's plate, in the part of the picture drawn, under the letters) stand centred on it,
// all its lines together: their ink's middle across and their capitals' middle down (measured by
// the font's pixels) each within a unit (the frame's width over 480) of the plate's middle. A
// plate with no letters on it is headed by the letters on no plate that stand over its columns
// just above it (their foot less than twice their height above its top): those stand centred
// across it; and so is a panel (a piece named a fill that a picture shows inside the part drawn,
// not the whole of it), on which no letters are judged.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/scene.h"

namespace plates {

using glyph_trace::Frame;

// The plates off the middle of their letters in the trace, the first frame of each plate; frames
// counts the frames with letters on a plate.
inline std::vector<std::string> off_plate(const std::string& trace, const glyph_trace::Cells& cells, int* frames,
                                          std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::set<std::string> told;
    *frames = 0;
    const bool ok = reader.read(trace, why, [&](const Frame& f) {
        const double unit = f.w / 480.0;
        bool any = false;
        struct Plate {
            glyph_trace::Area at;
            int layer;
            std::string name;
            bool word;   // a word's plate, else a panel
        };
        std::vector<Plate> plates;
        for (const glyph_trace::Quad& q : f.quads) {
            const glyph_trace::Picture* p = cells.find(q.name);
            if (!p || q.alpha < glyph_trace::kSeen || q.tx1 <= q.tx0 || q.ty1 <= q.ty0) continue;
            for (const glyph_trace::CellMark& m : p->marks) {
                const bool inside = m.l >= q.tx0 && m.r <= q.tx1 && m.t >= q.ty0 && m.b <= q.ty1;
                const bool part = m.l > q.tx0 + 1 || m.r < q.tx1 - 1 || m.t > q.ty0 + 1 || m.b < q.ty1 - 1;
                if (inside && (m.kind == "word" || (m.kind == "fill" && part)))
                    plates.push_back({glyph_trace::mapped(q, m.l, m.t, m.r, m.b), q.layer, q.name, m.kind == "word"});
            }
        }
        struct Ink {
            double x0 = 1e9, x1 = -1e9, c0 = 1e9, c1 = -1e9;
            std::string text;
            void add(const glyph_trace::Glyph& g, const std::string& name) {
                x0 = std::min(x0, g.ix0), x1 = std::max(x1, g.ix1);
                c0 = std::min(c0, g.measured ? g.cap0 : g.top()), c1 = std::max(c1, g.measured ? g.cap1 : g.bottom());
                if (text.empty()) text = name;
            }
        };
        std::vector<Ink> on(plates.size()), over(plates.size());
        for (glyph_trace::Glyph g : f.glyphs) {
            if (!g.inked() || g.alpha < glyph_trace::kSeen || !glyph_trace::wordy(g.cp)) continue;
            glyph_trace::measure_ink(&g, cells);
            const double cx = (g.ix0 + g.ix1) / 2, cy = (g.top() + g.bottom()) / 2, h = g.bottom() - g.top();
            int on_one = -1, heads = -1;
            for (size_t i = 0; i < plates.size(); i++) {
                const glyph_trace::Area& a = plates[i].at;
                if (g.layer <= plates[i].layer || cx < a.x0 || cx > a.x1) continue;
                if (cy > a.y0 && cy < a.y1) {
                    if (plates[i].word) on_one = (int)i;
                }
                else if (g.bottom() <= a.y0 && a.y0 - g.bottom() < 2 * h && (heads < 0 || a.y0 < plates[heads].at.y0))
                    heads = (int)i;
            }
            bool on_panel = false;
            for (const Plate& pl : plates)
                on_panel = on_panel || (!pl.word && g.layer > pl.layer && cx > pl.at.x0 && cx < pl.at.x1 && cy > pl.at.y0 &&
                                        cy < pl.at.y1);
            if (on_panel && on_one < 0) continue;
            if (on_one >= 0) on[on_one].add(g, reader.text_name(g.text));
            else if (heads >= 0) over[heads].add(g, reader.text_name(g.text));
        }
        for (size_t i = 0; i < plates.size(); i++) {
            const bool headed = on[i].x1 < on[i].x0;
            const Ink& l = headed ? over[i] : on[i];
            if (l.x1 < l.x0) continue;
            any = true;
            const glyph_trace::Area& a = plates[i].at;
            const double across = (l.x0 + l.x1) / 2 - (a.x0 + a.x1) / 2, down = headed ? 0 : (l.c0 + l.c1) / 2 - (a.y0 + a.y1) / 2;
            char at[96];
            snprintf(at, sizeof at, " at (%.0f, %.0f)-(%.0f, %.0f)", a.x0, a.y0, a.x1, a.y1);
            const std::string key = plates[i].name + at;
            if ((std::abs(across) <= unit && std::abs(down) <= unit) || told.count(key)) continue;
            told.insert(key);
            char s[400];
            snprintf(s, sizeof s, "frame %llu: \"%s\" stands %.1f px right of and %.1f px below the middle of the plate it %s (%s%s; its ink %.1f to %.1f across, its capitals %.1f to %.1f down)",
                     (unsigned long long)f.frame, l.text.c_str(), across, std::abs(down) < 0.05 ? 0.0 : down,
                     headed ? "heads" : "stands on",
                     plates[i].name.c_str(), at, l.x0, l.x1, l.c0, l.c1);
            found.push_back(s);
        }
        if (any) ++*frames;
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

// A word drawn in a trace box of the kinds named (a word's plate the picture does not name, the
// middle of a ring of words) stands centred across it: its ink's middle within a unit of the
// box's middle. The boxes off the middle of their letters, the first frame of each; frames counts
// the frames with letters in such a box.
inline std::vector<std::string> off_box_middle(const std::string& trace, const glyph_trace::Cells& cells,
                                               const std::set<std::string>& kinds, int* frames, std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::set<std::string> told;
    *frames = 0;
    const bool ok = reader.read(trace, why, [&](const Frame& f) {
        const double unit = f.w / 480.0;
        struct Ink {
            double x0 = 1e9, x1 = -1e9;
            std::string text;
        };
        std::map<uint32_t, Ink> in;
        for (glyph_trace::Glyph g : f.glyphs) {
            const auto b = reader.boxes.find(g.box);
            if (b == reader.boxes.end() || !kinds.count(b->second.kind)) continue;
            if (!g.inked() || g.alpha < glyph_trace::kSeen || !glyph_trace::wordy(g.cp)) continue;
            glyph_trace::measure_ink(&g, cells);
            Ink& l = in[g.box];
            l.x0 = std::min(l.x0, g.ix0), l.x1 = std::max(l.x1, g.ix1);
            if (l.text.empty()) l.text = reader.text_name(g.text);
        }
        if (!in.empty()) ++*frames;
        for (const auto& [id, l] : in) {
            const glyph_trace::Box& a = reader.boxes.at(id);
            const double across = (l.x0 + l.x1) / 2 - (a.x0 + a.x1) / 2;
            char at[96];
            snprintf(at, sizeof at, " at (%.0f, %.0f)-(%.0f, %.0f)", a.x0, a.y0, a.x1, a.y1);
            const std::string key = a.kind + at;
            if (std::abs(across) <= unit || told.count(key)) continue;
            told.insert(key);
            char s[320];
            snprintf(s, sizeof s, "frame %llu: \"%s\" stands %.1f px %s of the middle of its %s%s (its ink %.1f to %.1f across)",
                     (unsigned long long)f.frame, l.text.c_str(), std::abs(across), across > 0 ? "right" : "left",
                     a.kind.c_str(), at, l.x0, l.x1);
            found.push_back(s);
        }
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

}  // namespace plates
