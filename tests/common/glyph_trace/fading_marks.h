// Marks over fading letters: a mark of one piece (a key icon, a frame, a cursor, a bracket ...,
// by the fixture's list of what its pictures show) drawn over the letters of another (in another
// box) while the mark or the letters fade: one piece coming as the other goes, on the same place,
// reads as both ("M(+)nu"). A letter under a veil, or under a fill or picture drawn between it and
// the mark over its ink (a popup's ground), stands on another screen. The marks rule judges marks
// that stand; this one the frames of a fade, when both show (kSeen) and one is below full light.
// Told once a mark and text.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/scene.h"

namespace fading_marks {

constexpr int kFull = 240;          // an alpha from this up is full light
constexpr double kShare = 0.08;     // the share of a letter's ink a mark covers to lie on it

struct Mark {
    glyph_trace::Area at;
    int layer, alpha;
    uint32_t box;
    std::string what;
};

// One frame's findings; judged counts the marks seen while they or letters fade.
inline void judge(const glyph_trace::Frame& f, const glyph_trace::Cells& cells, const glyph_trace::TraceReader& r,
                  int* judged, std::vector<std::string>* out, std::set<std::string>* told) {
    std::vector<Mark> marks;
    for (const glyph_trace::Quad& q : f.quads) {
        const glyph_trace::Picture* p = cells.find(q.name);
        if (!p || q.alpha < glyph_trace::kSeen) continue;
        const glyph_trace::Area src = glyph_trace::shown(q);
        for (const glyph_trace::CellMark& m : p->marks) {
            if (!glyph_trace::mark_kind(m.kind)) continue;
            const glyph_trace::Area part = glyph_trace::meet({m.l, m.t, m.r, m.b}, src);
            if (part.w() <= 0 || part.h() <= 0) continue;
            marks.push_back({glyph_trace::mapped(q, part.x0, part.y0, part.x1, part.y1), q.layer, q.alpha, q.box,
                             m.kind + " of " + q.name});
        }
    }
    if (marks.empty()) return;
    const std::vector<int> veils = glyph_trace::veil_layers(f);
    const auto text_of = [&](uint32_t id) {
        const auto t = r.texts.find(id);
        return t == r.texts.end() ? std::string("?") : t->second.text;
    };
    for (const Mark& m : marks) {
        bool counted = false;
        for (const glyph_trace::Glyph& g : f.glyphs) {
            if (!g.inked() || g.alpha < glyph_trace::kSeen || g.layer >= m.layer || g.box == m.box) continue;
            if (g.alpha >= kFull && m.alpha >= kFull) continue;   // both standing: the marks rule's
            const glyph_trace::Area ink{g.ix0, g.top(), g.ix1, g.bottom()};
            const glyph_trace::Area o = glyph_trace::meet(ink, m.at);
            if (o.w() <= 1 || o.h() <= 1 || o.area() < kShare * ink.area()) continue;
            if (!counted) ++*judged, counted = true;
            if (glyph_trace::veiled_between(veils, g.layer, m.layer)) continue;
            // A ground drawn between them over the letter.
            bool grounded = false;
            for (const glyph_trace::Fill& x : f.fills)
                grounded = grounded || (x.layer > g.layer && x.layer < m.layer && (int)(x.colour >> 24) >= glyph_trace::kSeen &&
                                        glyph_trace::meet(ink, {x.x0, x.y0, x.x1, x.y1}).area() >= 0.9 * ink.area());
            for (const glyph_trace::Quad& x : f.quads)
                grounded = grounded || (x.layer > g.layer && x.layer < m.layer && x.alpha >= glyph_trace::kSeen &&
                                        cells.find(x.name) && cells.find(x.name)->opaque &&
                                        glyph_trace::meet(ink, glyph_trace::placed(x)).area() >= 0.9 * ink.area());
            if (grounded) continue;
            const std::string text = text_of(g.text);
            if (!told->insert(m.what + " " + text).second) continue;
            out->push_back("frame " + std::to_string(f.frame) + ": the " + m.what + " at alpha " + std::to_string(m.alpha) +
                           " lies on the letter " + glyph_trace::char_name(g.cp) + " of \"" + text + "\" at alpha " +
                           std::to_string(g.alpha) + " while they fade");
        }
    }
}

// The marks over fading letters in a trace.
inline std::vector<std::string> on_letters(const std::string& trace, const glyph_trace::Cells& cells, int* judged,
                                           std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> out;
    std::set<std::string> told;
    *judged = 0;
    if (!reader.read(trace, why, [&](const glyph_trace::Frame& f) { judge(f, cells, reader, judged, &out, &told); }))
        out.push_back("unread: " + *why);
    return out;
}

}   // namespace fading_marks
