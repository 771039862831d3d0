// A frame or a bracket pair round nothing: what a cursor's frame (a frame piece drawn whole, under
// a quarter of the screen) holds, or what lies between a bracket pair facing each other on one
// row: a letter's ink, a picture drawn under a quarter of the screen, or a piece (a word, a
// picture) of a larger one, meeting a quarter of its inside; judged once it has stood 30 frames
// in its place, told once it has held nothing for two of them.
#pragma once
#include <cstdio>
#include <map>
#include <string>
#include <vector>
#include "tests/common/glyph_trace/scene.h"
#include "tests/common/glyph_trace/trace.h"
namespace held_marks {
inline std::vector<std::string> round_nothing(const std::string& trace, const glyph_trace::Cells& cells, int* judged,
                                              std::string* why) {
    using glyph_trace::Area;
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::map<std::string, int> before;
    std::map<std::string, bool> told;
    std::map<std::string, int> bare, bare_before;   // the places held nothing, for how many frames
    *judged = 0;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        const double screen = (double)f.w * f.h;
        struct M { std::string kind; Area at; size_t quad; };
        std::vector<M> marks;
        std::vector<std::pair<Area, size_t>> things;   // what may be held, with its quad + 1 (0: a letter)
        for (size_t qi = 0; qi < f.quads.size(); qi++) {
            const glyph_trace::Quad& q = f.quads[qi];
            const glyph_trace::Picture* p = cells.find(q.name);
            if (!p || q.alpha < glyph_trace::kSeen || q.tx1 == q.tx0 || q.ty1 == q.ty0) continue;
            const Area src = glyph_trace::shown(q), at = glyph_trace::placed(q);
            bool mark = false;
            for (const glyph_trace::CellMark& m : p->marks) {
                if (m.l < src.x0 - 0.5 || m.r > src.x1 + 0.5 || m.t < src.y0 - 0.5 || m.b > src.y1 + 0.5) {
                    if (glyph_trace::meet(glyph_trace::Area{m.l, m.t, m.r, m.b}, src).area() > 0 && (m.kind == "picture" || m.kind == "word"))
                        things.push_back({glyph_trace::meet(glyph_trace::mapped(q, m.l, m.t, m.r, m.b), at), qi + 1});
                    continue;
                }
                const Area ma = glyph_trace::mapped(q, m.l, m.t, m.r, m.b);
                if (m.kind == "frame" || m.kind == "bracket_left" || m.kind == "bracket_right") {
                    if (ma.area() < 0.25 * screen) marks.push_back({m.kind, ma, qi + 1}), mark = true;
                } else if ((m.kind == "picture" || m.kind == "icon") && ma.area() < 0.25 * screen) {
                    things.push_back({ma, qi + 1});
                }
            }
            for (const glyph_trace::CellWord& w : p->words) things.push_back({glyph_trace::mapped(q, w.l, w.t, w.r, w.b), qi + 1});
            if (!mark && at.area() < 0.25 * screen) things.push_back({at, qi + 1});
        }
        for (const glyph_trace::Glyph& g : f.glyphs)
            if (!g.blank && g.alpha >= glyph_trace::kSeen && g.ix1 > g.ix0) things.push_back({{g.ix0, g.top(), g.ix1, g.bottom()}, 0});
        std::map<std::string, int> here;
        std::vector<std::pair<Area, std::string>> insides;
        for (const M& m : marks) {
            if (m.kind == "frame") insides.push_back({m.at, "the frame at " + glyph_trace::rect(m.at.x0, m.at.y0, m.at.x1, m.at.y1)});
            if (m.kind != "bracket_left") continue;
            const M* pair = nullptr;
            for (const M& o : marks)
                if (o.kind == "bracket_right" && o.at.x0 >= m.at.x1 && std::min(o.at.y1, m.at.y1) - std::max(o.at.y0, m.at.y0) > 0.5 * m.at.h() &&
                    (!pair || o.at.x0 < pair->at.x0))
                    pair = &o;
            if (pair)
                insides.push_back({{m.at.x1, std::max(m.at.y0, pair->at.y0), pair->at.x0, std::min(m.at.y1, pair->at.y1)},
                                   "the bracket pair at " + glyph_trace::rect(m.at.x0, m.at.y0, pair->at.x1, pair->at.y1)});
        }
        for (const auto& [in, what] : insides) {
            if (in.area() <= 0) continue;
            const std::string place = what;
            const int stood = here[place] = before.count(place) ? before[place] + 1 : 1;
            if (stood < 30) continue;
            ++*judged;
            bool held = false;
            for (const auto& [t, q] : things) {
                const double met = glyph_trace::meet(t, in).area();
                held = held || (met > 0 && met >= 0.25 * std::min(t.area(), in.area()));
            }
            if (held) continue;
            const int empty = bare[place] = bare_before.count(place) ? bare_before[place] + 1 : 1;
            if (empty < 2 || told[place]) continue;
            told[place] = true;
            found.push_back("frame " + std::to_string(f.frame) + ": " + what + " holds nothing");
        }
        before = std::move(here);
        bare_before = std::move(bare);
        bare.clear();
    });
    if (!ok) return {"unread: " + *why};
    return found;
}
}  // namespace held_marks
