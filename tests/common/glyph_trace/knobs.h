// A scroll bar's knob meets its track's top at the first line: a track is a piece of a picture at
// least three times as tall as it is wide, its knob a piece of the same picture drawn inside it, at
// least a third of its width and shorter than it. Over a run, the knob's highest place on each
// track (where it stands at the first line) is within a twelfth of the track's width of the
// track's top (its frame's line), as many times that as the track's picture is drawn taller for
// its height than for its width where that is kStretched times or more (its top line drawn so much
// thicker); one that stops further short is told once per track. The knob
// stands centred across its track (its gaps to the track's left and right within a twenty-fourth
// of the track's width of each other), and one that comes within the track's width of its foot
// (it stood at the last line) stops as far short of the foot as of the top at its highest. Where
// the track's picture names its frame's lines, the knob stands as far clear of the lines' inside
// at the track's top (and at its foot, where it came within the track's width of it) as at its
// sides, within a twenty-fourth of the track's width. A knob is judged by its ink: where its
// picture names its opaque regions, the part of its pieces they cover (a clear last row stretched
// with the knob leaves it short of the foot).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/scene.h"
#include "tests/common/glyph_trace/trace.h"

namespace knobs {

constexpr double kStretched = 1.5;

// The inside of a track's frame lines where its picture names them: the lines standing on its
// edges (upright ones on its sides, level ones on its ends) mapped onto the screen.
inline bool inside_lines(const glyph_trace::Quad& t, const glyph_trace::Cells* cells, glyph_trace::Area* in) {
    const glyph_trace::Picture* p = cells ? cells->find(t.name) : nullptr;
    if (!p) return false;
    const glyph_trace::Area src = glyph_trace::shown(t);
    glyph_trace::Area a = src;
    int sides = 0;
    for (const glyph_trace::CellMark& m : p->marks) {
        if (m.kind != "line" || m.l < src.x0 - 0.5 || m.r > src.x1 + 0.5 || m.t < src.y0 - 0.5 || m.b > src.y1 + 0.5) continue;
        const bool upright = m.b - m.t > m.r - m.l;
        if (upright && m.l <= src.x0 + 0.5) a.x0 = std::max(a.x0, m.r), sides |= 1;
        else if (upright && m.r >= src.x1 - 0.5) a.x1 = std::min(a.x1, m.l), sides |= 2;
        else if (!upright && m.t <= src.y0 + 0.5) a.y0 = std::max(a.y0, m.b), sides |= 4;
        else if (!upright && m.b >= src.y1 - 0.5) a.y1 = std::min(a.y1, m.t), sides |= 8;
    }
    if (sides != 15) return false;
    *in = glyph_trace::mapped(t, a.x0, a.y0, a.x1, a.y1);
    return true;
}

// Where a knob's piece shows ink on the screen: the part of it its picture's opaque regions cover,
// or all of it where the picture is opaque whole or names none there.
inline glyph_trace::Area ink(const glyph_trace::Quad& k, const glyph_trace::Cells* cells) {
    const glyph_trace::Picture* p = cells ? cells->find(k.name) : nullptr;
    if (!p || p->opaque) return glyph_trace::placed(k);
    const glyph_trace::Area src = glyph_trace::shown(k);
    glyph_trace::Area in{1e9, 1e9, -1e9, -1e9};
    for (const glyph_trace::CellMark& m : p->solid) {
        const glyph_trace::Area a = glyph_trace::meet(src, {m.l, m.t, m.r, m.b});
        if (a.w() <= 0 || a.h() <= 0) continue;
        in = {std::min(in.x0, a.x0), std::min(in.y0, a.y0), std::max(in.x1, a.x1), std::max(in.y1, a.y1)};
    }
    if (in.w() <= 0) return glyph_trace::placed(k);
    return glyph_trace::mapped(k, in.x0, in.y0, in.x1, in.y1);
}

inline std::vector<std::string> short_of_top(const std::string& trace, int* tracks, std::string* why,
                                             const glyph_trace::Cells* cells = nullptr) {
    glyph_trace::TraceReader reader;
    struct Track {
        glyph_trace::Quad at;
        double top = 1e9;    // the knob's highest top seen
        double foot = -1e9;  // its lowest foot seen
        double side = 0;     // its gaps' widest odds across the track
        double clear = 0;    // its gap to the lines' inside at a side, when it stood highest
        uint64_t frame = 0, tick = 0, foot_frame = 0, foot_tick = 0, side_frame = 0, side_tick = 0;
    };
    std::map<std::string, Track> seen;   // by picture and place
    std::vector<std::string> order;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        for (const glyph_trace::Quad& t : f.quads) {
            const double w = t.x1 - t.x0, h = t.y1 - t.y0;
            if (t.alpha < glyph_trace::kSeen || w <= 0 || h < 3 * w) continue;
            for (const glyph_trace::Quad& k : f.quads) {
                if (&k == &t || k.name != t.name || k.alpha < glyph_trace::kSeen) continue;
                const double kw = k.x1 - k.x0, kh = k.y1 - k.y0;
                if (kw < w / 3 || kh >= h || k.x0 < t.x0 - 1 || k.x1 > t.x1 + 1 || k.y0 < t.y0 - 1 || k.y1 > t.y1 + 1)
                    continue;
                char key[200];
                snprintf(key, sizeof key, "%s (%.0f, %.0f)-(%.0f, %.0f)", t.name.c_str(), t.x0, t.y0, t.x1, t.y1);
                auto it = seen.find(key);
                if (it == seen.end()) {
                    it = seen.emplace(key, Track{t}).first;
                    order.push_back(key);
                }
                Track& tr = it->second;
                const glyph_trace::Area at = ink(k, cells);
                if (at.y0 < tr.top) tr.top = at.y0, tr.frame = f.frame, tr.tick = f.tick, tr.clear = at.x0;
                if (at.y1 > tr.foot) tr.foot = at.y1, tr.foot_frame = f.frame, tr.foot_tick = f.tick;
                const double odds = std::fabs((at.x0 - t.x0) - (t.x1 - at.x1));
                if (odds > tr.side) tr.side = odds, tr.side_frame = f.frame, tr.side_tick = f.tick;
            }
        }
    });
    if (!ok) return {"unread: " + *why};
    *tracks = (int)order.size();
    std::vector<std::string> found;
    for (const std::string& key : order) {
        const Track& t = seen[key];
        const double w = t.at.x1 - t.at.x0, gap = t.top - t.at.y0;
        const double across = w / std::max(1e-9, std::fabs(t.at.tx1 - t.at.tx0)),
                     down = (t.at.y1 - t.at.y0) / std::max(1e-9, std::fabs(t.at.ty1 - t.at.ty0));
        const double stretch = down / across;
        const double allowed = w / 12 * (stretch >= kStretched ? stretch : 1.0);
        const double foot_gap = t.at.y1 - t.foot;
        glyph_trace::Area in;
        const bool lined = inside_lines(t.at, cells, &in);
        const double side_clear = t.clear - in.x0, top_clear = t.top - in.y0, foot_clear = in.y1 - t.foot;
        char s[400];
        if (lined && std::fabs(top_clear - side_clear) > w / 24) {
            snprintf(s, sizeof s,
                     "frame %llu (tick %llu): the knob on the track %s stands %.1f px clear of its frame's line at "
                     "its top at its highest, %.1f at its side (%.1f apart allowed)",
                     (unsigned long long)t.frame, (unsigned long long)t.tick, key.c_str(), top_clear, side_clear, w / 24);
            found.push_back(s);
        } else if (lined && foot_gap < w && std::fabs(foot_clear - side_clear) > w / 24) {
            snprintf(s, sizeof s,
                     "frame %llu (tick %llu): the knob on the track %s stands %.1f px clear of its frame's line at "
                     "its foot at its lowest, %.1f at its side (%.1f apart allowed)",
                     (unsigned long long)t.foot_frame, (unsigned long long)t.foot_tick, key.c_str(), foot_clear,
                     side_clear, w / 24);
            found.push_back(s);
        } else if (gap > allowed) {
            snprintf(s, sizeof s,
                     "frame %llu (tick %llu): the knob on the track %s stops %.1f px short of its top at its highest "
                     "(%.1f allowed)",
                     (unsigned long long)t.frame, (unsigned long long)t.tick, key.c_str(), gap, allowed);
            found.push_back(s);
        } else if (t.side > w / 24) {
            snprintf(s, sizeof s,
                     "frame %llu (tick %llu): the knob on the track %s stands %.1f px nearer one side than the other "
                     "(%.1f allowed)",
                     (unsigned long long)t.side_frame, (unsigned long long)t.side_tick, key.c_str(), t.side, w / 24);
            found.push_back(s);
        } else if (foot_gap < w && std::fabs(foot_gap - gap) > w / 24) {
            snprintf(s, sizeof s,
                     "frame %llu (tick %llu): the knob on the track %s stops %.1f px short of its foot at its lowest, "
                     "%.1f of its top (%.1f apart allowed)",
                     (unsigned long long)t.foot_frame, (unsigned long long)t.foot_tick, key.c_str(), foot_gap, gap,
                     w / 24);
            found.push_back(s);
        }
    }
    return found;
}

}  // namespace knobs
