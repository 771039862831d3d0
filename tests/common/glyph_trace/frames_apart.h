// Framed boxes side by side keep a gap: where two boxes' frame lines (the lines their pictures
// name, as their pieces draw them) face each other along a side, they stand at least a unit (a
// 480th of the screen's width) apart, or one lies over the other by more than a
// line's width (a popup over the screen it came over), or they share one line (lying on each
// other within a px and a half, as between a table's rows). Boxes are judged once they stand:
// their lines where they were on the frame before. Lines that touch or meet read as one frame round two
// boxes. Told once a pair of boxes' kinds and side, the first dozen.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/frame_lines.h"
#include "tests/common/glyph_trace/scene.h"

namespace frames_apart {

constexpr size_t kTold = 12;
constexpr double kShared = 1.5;

struct Lined {
    glyph_trace::Area at{1e9, 1e9, -1e9, -1e9};   // the lines' outer edges
    double thick = 1e9;                           // the thinnest line
};

inline std::vector<std::string> touching(const std::string& trace, const glyph_trace::Cells& cells, int* judged,
                                         std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::set<std::string> told, before;
    *judged = 0;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        std::map<uint32_t, Lined> boxes;
        frame_lines::lines_drawn(f, cells, [&](const glyph_trace::Quad& q, const glyph_trace::CellMark&,
                                               const glyph_trace::Area& a) {
            Lined& l = boxes[q.box];
            l.at = {std::min(l.at.x0, a.x0), std::min(l.at.y0, a.y0), std::max(l.at.x1, a.x1), std::max(l.at.y1, a.y1)};
            l.thick = std::min(l.thick, std::min(a.w(), a.h()));
        });
        // Where each box's lines stand, by kind, to tell boxes that stand from ones that move.
        std::set<std::string> here;
        const auto place = [&](uint32_t id, const glyph_trace::Area& a) {
            const auto k = reader.boxes.find(id);
            return (k == reader.boxes.end() ? std::string("box") : k->second.kind) + " " + glyph_trace::whole(a);
        };
        for (const auto& [id, l] : boxes) here.insert(place(id, l.at));
        const double unit = f.w / 480.0;
        for (auto a = boxes.begin(); a != boxes.end(); ++a) {
            for (auto b = std::next(a); b != boxes.end(); ++b) {
                const glyph_trace::Area &p = a->second.at, &q = b->second.at;
                const double thick = std::max(a->second.thick, b->second.thick);
                // Apart along each axis (less than nought where they overlap on it).
                const double apart_x = std::max(p.x0, q.x0) - std::min(p.x1, q.x1),
                             apart_y = std::max(p.y0, q.y0) - std::min(p.y1, q.y1);
                if (!before.count(place(a->first, p)) || !before.count(place(b->first, q))) continue;
                ++*judged;
                // Touching: nearer than a unit, not one over the other (overlapping by more than a
                // line), nor sharing one line (one lying on the other, as between a table's rows).
                const auto touch = [&](double apart) {
                    return apart < unit && apart >= -thick - kShared && std::fabs(apart + thick) > kShared;
                };
                const bool side_x = touch(apart_x) && apart_y < -thick;
                const bool side_y = touch(apart_y) && apart_x < -thick;
                if (!side_x && !side_y) continue;
                const auto ka = reader.boxes.find(a->first), kb = reader.boxes.find(b->first);
                const std::string na = ka == reader.boxes.end() ? "box" : ka->second.kind,
                                  nb = kb == reader.boxes.end() ? "box" : kb->second.kind;
                const std::string pair = std::min(na, nb) + " " + std::max(na, nb) + (side_x ? " x" : " y");
                if (found.size() >= kTold || !told.insert(pair).second) continue;
                char s[400];
                snprintf(s, sizeof s,
                         "frame %llu (tick %llu): the %s's frame %s and the %s's %s stand %.1f px apart side by side "
                         "(%.1f needed)",
                         (unsigned long long)f.frame, (unsigned long long)f.tick, na.c_str(),
                         glyph_trace::rect(p.x0, p.y0, p.x1, p.y1).c_str(), nb.c_str(),
                         glyph_trace::rect(q.x0, q.y0, q.x1, q.y1).c_str(), side_x ? apart_x : apart_y, unit);
                found.push_back(s);
            }
        }
        before.swap(here);
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

}  // namespace frames_apart
