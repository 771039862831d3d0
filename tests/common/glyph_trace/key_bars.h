// A key bar stands clear of what the screen draws with it. A key bar is a fill in no box across the
// frame's whole width and lower than a fifth of its height, with a key's word in it. A piece of the
// play field (a picture whose name starts with one of the given, in no box) lays none of its ink
// (its texels outside the regions its picture leaves clear) in a bar's rows; and a picture laid
// across the frame's width in no box (an overlay) lays no band of ink rows that meets a bar's rows
// without matching them: it shows the bar a second strip of another tone. A band over the frame's
// whole height is a veil, not a strip. A piece cut at a bar (an edge of its laid on the bar's
// edge) keeps the texel rows it shows in step with the rows it lays: its texels a pixel down are
// those of the same picture (texel columns and width) drawn whole on the run, or else those of its
// columns across, as the board draws its pictures whole. Told once a piece and place, the first
// dozen.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/scene.h"
#include "tests/common/glyph_trace/trace.h"

namespace key_bars {

using glyph_trace::Area;

constexpr double kSlack = 1;       // pixels an edge may miss by
constexpr double kScaleSlack = 0.02;   // share a cut piece's scale may miss by
constexpr size_t kTold = 12;

inline bool clear_at(const glyph_trace::Picture& p, double x, double y) {
    for (const glyph_trace::CellMark& c : p.clear)
        if (x >= c.l && x < c.r && y >= c.t && y < c.b) return true;
    return false;
}

// The rows of a picture's region holding ink, as runs of texel rows [top, bottom).
inline std::vector<std::pair<double, double>> ink_rows(const glyph_trace::Picture& p, const Area& src) {
    std::vector<std::pair<double, double>> runs;
    const int x0 = std::max(0, (int)src.x0), x1 = std::min(p.w, (int)std::ceil(src.x1));
    const int y0 = std::max(0, (int)src.y0), y1 = std::min(p.h, (int)std::ceil(src.y1));
    for (int y = y0; y < y1; y++) {
        bool ink = false;
        for (int x = x0; x < x1 && !ink; x++) ink = !clear_at(p, x + 0.5, y + 0.5);
        if (!ink) continue;
        if (!runs.empty() && runs.back().second == y) runs.back().second = y + 1;
        else runs.push_back({(double)y, y + 1.0});
    }
    for (auto& r : runs) r = {std::max(r.first, src.y0), std::min(r.second, src.y1)};
    return runs;
}

// The bounds of a picture's region holding ink, in texels; empty when all is clear.
inline Area ink_bounds(const glyph_trace::Picture& p, const Area& src) {
    Area ink{1e9, 1e9, -1e9, -1e9};
    const int x0 = std::max(0, (int)src.x0), x1 = std::min(p.w, (int)std::ceil(src.x1));
    for (const auto& [top, bottom] : ink_rows(p, src))
        for (int y = (int)top; y < bottom; y++)
            for (int x = x0; x < x1; x++)
                if (!clear_at(p, x + 0.5, y + 0.5)) {
                    ink.x0 = std::min(ink.x0, (double)x), ink.y0 = std::min(ink.y0, (double)y);
                    ink.x1 = std::max(ink.x1, x + 1.0), ink.y1 = std::max(ink.y1, y + 1.0);
                }
    return glyph_trace::meet(ink, src);
}

// Where a quad lays a region of its texels on the frame (its source's flips followed).
inline Area laid(const glyph_trace::Quad& q, const Area& t) {
    const double fx = (q.x1 - q.x0) / (q.tx1 - q.tx0), fy = (q.y1 - q.y0) / (q.ty1 - q.ty0);
    const double ax = q.x0 + (t.x0 - q.tx0) * fx, bx = q.x0 + (t.x1 - q.tx0) * fx;
    const double ay = q.y0 + (t.y0 - q.ty0) * fy, by = q.y0 + (t.y1 - q.ty0) * fy;
    return {std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
}

// The key bars of a frame.
inline std::vector<Area> bars(const glyph_trace::Frame& f) {
    std::vector<Area> out;
    for (const glyph_trace::Fill& r : f.fills) {
        if (r.box || (int)(r.colour >> 24) < glyph_trace::kSeen || r.x0 > 0.5 || r.x1 < f.w - 0.5 ||
            r.y1 - r.y0 >= f.h / 5.0)
            continue;
        for (const glyph_trace::Glyph& g : f.glyphs) {
            const double cx = (g.x0 + g.x1) / 2, cy = (g.top() + g.bottom()) / 2;
            if (g.inked() && g.alpha >= glyph_trace::kSeen && cy > r.y0 && cy < r.y1 && cx > r.x0 && cx < r.x1) {
                out.push_back({r.x0, r.y0, r.x1, r.y1});
                break;
            }
        }
    }
    return out;
}

// The frames on which a piece reaches into a key bar or an overlay shows a bar a second strip;
// judged counts the frames with a bar and a piece or an overlay.
inline std::vector<std::string> crossed(const std::string& trace, const glyph_trace::Cells& cells,
                                        const std::vector<std::string>& pieces, int* judged, std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::set<std::string> told;
    std::map<std::string, Area> inks;
    std::map<std::string, std::vector<std::pair<double, double>>> rows;
    std::map<std::string, double> whole_scale;   // texels a pixel down of a piece drawn whole
    const auto columns_of = [](const glyph_trace::Quad& q) {
        char c[200];
        snprintf(c, sizeof c, "%s %.1f %.1f %.1f", q.name.c_str(), std::min(q.tx0, q.tx1), std::max(q.tx0, q.tx1),
                 std::abs(q.x1 - q.x0));
        return std::string(c);
    };
    *judged = 0;
    const auto tell = [&](const glyph_trace::Frame& f, const std::string& key, const std::string& what) {
        if (found.size() >= kTold || !told.insert(key).second) return;
        char s[400];
        snprintf(s, sizeof s, "frame %llu (tick %llu): %s", (unsigned long long)f.frame, (unsigned long long)f.tick,
                 what.c_str());
        found.push_back(s);
    };
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        const std::vector<Area> at = bars(f);
        if (at.empty()) {
            for (const glyph_trace::Quad& q : f.quads)
                if (!q.box && q.alpha >= glyph_trace::kSeen && q.ty0 != q.ty1 && q.y0 != q.y1 && cells.find(q.name))
                    whole_scale[columns_of(q)] = std::abs((q.ty1 - q.ty0) / (q.y1 - q.y0));
            return;
        }
        bool any = false;
        for (const glyph_trace::Quad& q : f.quads) {
            const glyph_trace::Picture* p =
                q.box || q.alpha < glyph_trace::kSeen || q.tx0 == q.tx1 || q.ty0 == q.ty1 ? nullptr : cells.find(q.name);
            if (!p) continue;
            const Area src = glyph_trace::shown(q);
            const std::string key = q.name + " " + glyph_trace::whole(src);
            const Area place = glyph_trace::placed(q);
            const bool piece = std::any_of(pieces.begin(), pieces.end(),
                                           [&](const std::string& n) { return q.name.rfind(n, 0) == 0; });
            if (piece) {
                any = true;
                const double down = std::abs((q.ty1 - q.ty0) / (q.y1 - q.y0)), across = std::abs((q.tx1 - q.tx0) / (q.x1 - q.x0));
                const std::string columns = columns_of(q);
                const Area* edge = nullptr;
                for (const Area& b : at)
                    if (std::abs(place.y0 - b.y1) <= kSlack || std::abs(place.y1 - b.y0) <= kSlack) edge = &b;
                if (!edge) {
                    whole_scale[columns] = down;
                } else {
                    const auto w = whole_scale.find(columns);
                    const double want = w != whole_scale.end() ? w->second : across;
                    if (std::abs(down - want) > kScaleSlack * want) {
                        char d[300];
                        snprintf(d, sizeof d, " cut at the key bar %s shows texel rows %.1f to %.1f in %.1f px: %.2f texels a "
                                 "pixel down, its picture's %.2f",
                                 glyph_trace::rect(edge->x0, edge->y0, edge->x1, edge->y1).c_str(), src.y0, src.y1,
                                 place.h(), down, want);
                        tell(f, q.name + " " + glyph_trace::whole(place) + " scale", q.name + d);
                    }
                }
                const auto it = inks.find(key);
                const Area ink = laid(q, it != inks.end() ? it->second : (inks[key] = ink_bounds(*p, src)));
                if (ink.w() <= 0 || ink.h() <= 0) continue;
                for (const Area& b : at) {
                    const Area in = glyph_trace::meet(ink, b);
                    if (in.w() > kSlack && in.h() > kSlack)
                        tell(f, q.name + " " + glyph_trace::whole(b),
                             q.name + "'s ink " + glyph_trace::rect(ink.x0, ink.y0, ink.x1, ink.y1) +
                                 " reaches into the key bar " + glyph_trace::rect(b.x0, b.y0, b.x1, b.y1));
                }
            } else if (place.x0 <= 0.5 && place.x1 >= f.w - 0.5) {
                any = true;
                const auto it = rows.find(key);
                for (const auto& [top, bottom] : it != rows.end() ? it->second : (rows[key] = ink_rows(*p, src))) {
                    const Area band = laid(q, {src.x0, top, src.x1, bottom});
                    if (band.y0 <= 0.5 && band.y1 >= f.h - 0.5) continue;
                    for (const Area& b : at) {
                        const bool meets = std::min(band.y1, b.y1) - std::max(band.y0, b.y0) > kSlack;
                        const bool matches = std::abs(band.y0 - b.y0) <= kSlack && std::abs(band.y1 - b.y1) <= kSlack;
                        if (meets && !matches)
                            tell(f, q.name + " " + glyph_trace::whole(band),
                                 q.name + "'s band of ink rows " + glyph_trace::rect(band.x0, band.y0, band.x1, band.y1) +
                                     " shows the key bar " + glyph_trace::rect(b.x0, b.y0, b.x1, b.y1) +
                                     " a second strip");
                    }
                }
            }
        }
        if (any) ++*judged;
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

// One key row stands at a time: a key row is the letters of a box of the kind key_row (its light
// its brightest letter's alpha), or the hint words a picture lays along the screen's foot (a word
// with a colon in it, its middle in the last kFoot of the height; its light the picture's alpha,
// each picture's place one row: a hint on an item or a badge is the item's, not a row). Two rows at different places, each at
// kLit or more on one frame (a row left faint under a popup, as keys that do not act, is not
// standing), are told once per pair of places; judged counts the frames with a key row.
constexpr int kLit = 128;
constexpr double kFoot = 0.1;
inline std::vector<std::string> two_rows(const std::string& trace, const glyph_trace::Cells& cells, int* judged,
                                         std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::set<std::string> told;
    *judged = 0;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        std::map<std::string, int> rows;   // each row's place and what it is: its light
        for (const glyph_trace::Glyph& g : f.glyphs) {
            const auto b = reader.boxes.find(g.box);
            if (!g.inked() || !g.box || b == reader.boxes.end() || b->second.kind != "key_row") continue;
            int& a = rows["the key row " + glyph_trace::rect(b->second.x0, b->second.y0, b->second.x1, b->second.y1)];
            a = std::max(a, g.alpha);
        }
        for (const glyph_trace::Quad& q : f.quads) {
            const glyph_trace::Picture* p = q.tx0 == q.tx1 || q.ty0 == q.ty1 ? nullptr : cells.find(q.name);
            if (!p) continue;
            const Area src = glyph_trace::shown(q);
            for (const glyph_trace::CellWord& w : p->words) {
                if (w.text.find(':') == std::string::npos) continue;
                const Area in = glyph_trace::meet({w.l, w.t, w.r, w.b}, src);
                if (in.w() <= 0 || in.h() <= 0) continue;
                const Area word = glyph_trace::mapped(q, in.x0, in.y0, in.x1, in.y1);
                if ((word.y0 + word.y1) / 2 < (1 - kFoot) * f.h) continue;
                const Area at = glyph_trace::placed(q);
                int& a = rows[q.name + "'s hint at " + glyph_trace::rect(at.x0, at.y0, at.x1, at.y1)];
                a = std::max(a, q.alpha);
                break;
            }
        }
        if (rows.empty()) return;
        ++*judged;
        std::vector<std::pair<std::string, int>> lit;
        for (const auto& [row, alpha] : rows)
            if (alpha >= kLit) lit.push_back({row, alpha});
        for (size_t i = 0; i < lit.size(); i++)
            for (size_t j = i + 1; j < lit.size(); j++) {
                if (!told.insert(lit[i].first + " | " + lit[j].first).second || found.size() >= kTold) continue;
                char s[480];
                snprintf(s, sizeof s, "frame %llu (tick %llu): two key rows stand at once: %s at alpha %d and %s at alpha %d",
                         (unsigned long long)f.frame, (unsigned long long)f.tick, lit[i].first.c_str(), lit[i].second,
                         lit[j].first.c_str(), lit[j].second);
                found.push_back(s);
            }
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

}  // namespace key_bars
