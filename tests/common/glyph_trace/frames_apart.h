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
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/covers.h"
#include "tests/common/glyph_trace/frame_lines.h"
#include "tests/common/glyph_trace/popup_ground.h"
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

// A popup or notice over a framed box (a panel, a window) stands clear of the box's frame, inside
// its lines, or over the whole of it: each of the box's lines (where its frame's pieces draw
// them) lies wholly clear of the popup's frame or wholly under it, one partly under it crossed.
// Lines hidden under an opaque picture drawn before the popup are not seen; both boxes are
// judged once they stand where they stood the frame before. Told once a pair of boxes' kinds,
// the first dozen.
inline std::vector<std::string> crossed(const std::string& trace, const glyph_trace::Cells& cells, int* judged,
                                        std::string* why) {
    using glyph_trace::Area;
    std::vector<std::string> found;
    std::set<std::string> told, before;
    *judged = 0;
    glyph_trace::Book book;
    book.cells = &cells;
    const bool ok = glyph_trace::judge_frames(&book, trace, why, [&](glyph_trace::Scene& s) {
        std::map<uint32_t, std::vector<const glyph_trace::Line*>> lines;   // each box's lines drawn
        for (const glyph_trace::Line& l : s.rules)
            if (l.box && l.alpha >= glyph_trace::kSeen) lines[l.box].push_back(&l);
        std::map<uint32_t, int> first;   // the layer each box starts at
        const auto drawn_in = [&](uint32_t box, int layer) {
            const auto at = first.try_emplace(box, layer).first;
            at->second = std::min(at->second, layer);
        };
        for (const glyph_trace::Quad& q : s.f.quads)
            if (q.box && q.alpha >= glyph_trace::kSeen) drawn_in(q.box, q.layer);
        for (const glyph_trace::Fill& r : s.f.fills)
            if (r.box && (r.colour >> 24) >= glyph_trace::kSeen) drawn_in(r.box, r.layer);
        const auto kind = [&](uint32_t box) {
            const glyph_trace::Box* b = s.box(box);
            return b ? b->kind : std::string("box");
        };
        std::optional<glyph_trace::Sight> sight;
        const auto seen = [&]() -> const glyph_trace::Sight& {
            if (!sight) sight.emplace(s);
            return *sight;
        };
        // The outer edges of a box's lines, and its thinnest line.
        const auto lined = [&](uint32_t box, Lined* out) {
            *out = Lined{};
            for (const glyph_trace::Line* l : lines[box]) {
                out->at = {std::min(out->at.x0, l->at.x0), std::min(out->at.y0, l->at.y0), std::max(out->at.x1, l->at.x1),
                           std::max(out->at.y1, l->at.y1)};
                out->thick = std::min(out->thick, std::min(l->at.w(), l->at.h()));
            }
            return out->at.x1 > out->at.x0;
        };
        std::set<std::string> here;
        for (const auto& [id, ls] : lines) {
            Lined l;
            if (lined(id, &l)) here.insert(kind(id) + " " + glyph_trace::whole(l.at));
        }
        for (const auto& [top, tl] : lines) {
            Lined n;
            if (!popup_ground::opens(kind(top)) || !lined(top, &n) || !before.count(kind(top) + " " + glyph_trace::whole(n.at)))
                continue;
            for (const auto& [under, ul] : lines) {
                Lined stood;
                if (under == top || first[under] >= first[top] || !lined(under, &stood) ||
                    !before.count(kind(under) + " " + glyph_trace::whole(stood.at)) ||
                    glyph_trace::meet(n.at, stood.at).area() <= 0)
                    continue;
                ++*judged;
                // Each of the box's lines seen under the popup lies wholly clear of it or wholly under it.
                for (const glyph_trace::Line* l : ul) {
                    const Area in = glyph_trace::meet(n.at, l->at);
                    if (in.w() <= kShared || in.h() <= kShared || in.area() >= l->at.area() - kShared * std::max(l->at.w(), l->at.h()) ||
                        seen().hidden(l->at, l->layer, under, first[top]))
                        continue;
                    if (found.size() >= kTold || !told.insert(kind(top) + " " + kind(under)).second) break;
                    char b[400];
                    snprintf(b, sizeof b, "frame %llu (tick %llu): the %s's frame %s crosses the %s's line %s under it",
                             (unsigned long long)s.f.frame, (unsigned long long)s.f.tick, kind(top).c_str(),
                             glyph_trace::rect(n.at.x0, n.at.y0, n.at.x1, n.at.y1).c_str(), kind(under).c_str(),
                             glyph_trace::rect(l->at.x0, l->at.y0, l->at.x1, l->at.y1).c_str());
                    found.push_back(b);
                    break;
                }
            }
        }
        before.swap(here);
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

}  // namespace frames_apart
