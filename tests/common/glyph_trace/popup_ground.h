// A popup stands over the screen it came over: while a popup, notice, question, dialog or window
// (a box of such a kind, smaller than the screen, with something drawn in it) stands, what lies
// outside it is still drawn (pictures, fills, frames' lines and letters that belong to no box
// inside it; a dark fill over the whole screen, a veil, dims what is drawn and is not itself a
// screen). A popup with less than a hundredth of the screen drawn outside it, on black, has lost
// what it stood over. Judged once the popup has stood for
// kSettled frames, told once per popup's place.
#pragma once

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/scene.h"
#include "tests/common/glyph_trace/veil.h"

namespace popup_ground {

using glyph_trace::Area;

constexpr int kSettled = 6;           // frames a popup stands before it is judged
constexpr double kGround = 0.01;      // the share of the screen outside it that must be drawn

inline std::vector<std::string> on_nothing(const std::string& trace, int* judged, std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::set<std::string> told;
    std::map<std::string, int> stood, stood_before;   // each popup's place, and for how many frames
    *judged = 0;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        stood_before.swap(stood);
        stood.clear();
        const double screen = (double)f.w * f.h;
        if (screen <= 0) return;
        // The boxes of popups with something seen in them.
        std::set<uint32_t> popups;
        const auto popup = [&](uint32_t id) {
            const auto b = reader.boxes.find(id);
            if (b == reader.boxes.end() || !glyph_trace::over_screen(b->second.kind)) return false;
            const Area a{b->second.x0, b->second.y0, b->second.x1, b->second.y1};
            return a.area() < 0.9 * screen;
        };
        for (const glyph_trace::Quad& q : f.quads)
            if (q.box && q.alpha >= glyph_trace::kSeen && popup(q.box)) popups.insert(q.box);
        for (const glyph_trace::Fill& r : f.fills)
            if (r.box && (int)(r.colour >> 24) >= glyph_trace::kSeen && popup(r.box)) popups.insert(r.box);
        for (const glyph_trace::Glyph& g : f.glyphs)
            if (g.box && g.inked() && g.alpha >= glyph_trace::kSeen && popup(g.box)) popups.insert(g.box);
        for (const uint32_t id : popups) {
            const glyph_trace::Box& b = reader.boxes[id];
            const Area box{b.x0, b.y0, b.x1, b.y1};
            const std::string place = b.kind + " " + glyph_trace::rect(box.x0, box.y0, box.x1, box.y1);
            const auto before = stood_before.find(place);
            const int frames = stood[place] = before == stood_before.end() ? 1 : before->second + 1;
            if (frames < kSettled) continue;
            ++*judged;
            // What is drawn outside it, of what belongs to no box inside it.
            const auto inside = [&](uint32_t other) {
                if (other == id) return true;
                const auto o = reader.boxes.find(other);
                return o != reader.boxes.end() && o->second.x0 >= box.x0 - 2 && o->second.y0 >= box.y0 - 2 &&
                       o->second.x1 <= box.x1 + 2 && o->second.y1 <= box.y1 + 2;
            };
            const auto outside = [&](const Area& a) {
                const Area on = {std::max(0.0, a.x0), std::max(0.0, a.y0), std::min((double)f.w, a.x1),
                                 std::min((double)f.h, a.y1)};
                return on.area() - glyph_trace::meet(on, box).area();
            };
            double ground = 0;
            for (const glyph_trace::Quad& q : f.quads)
                if (q.alpha >= glyph_trace::kSeen && !inside(q.box)) ground += outside(glyph_trace::placed(q));
            for (const glyph_trace::Fill& r : f.fills)
                if ((int)(r.colour >> 24) >= glyph_trace::kSeen && !inside(r.box) && !glyph_trace::veil_fill(r, f, 0))
                    ground += outside({r.x0, r.y0, r.x1, r.y1});
            for (const glyph_trace::Fill& l : f.lines)   // a line as a stroke 2 pixels wide
                if ((int)(l.colour >> 24) >= glyph_trace::kSeen && !inside(l.box))
                    ground += outside({std::min(l.x0, l.x1) - 1, std::min(l.y0, l.y1) - 1, std::max(l.x0, l.x1) + 1,
                                       std::max(l.y0, l.y1) + 1});
            for (const glyph_trace::Glyph& g : f.glyphs)
                if (g.inked() && g.alpha >= glyph_trace::kSeen && !inside(g.box)) ground += outside({g.x0, g.y0, g.x1, g.y1});
            if (ground >= kGround * screen || !told.insert(place).second) continue;
            char s[300];
            snprintf(s, sizeof s, "frame %llu (tick %llu): the %s stands on nothing: %.1f %% of the screen outside it is drawn",
                     (unsigned long long)f.frame, (unsigned long long)f.tick, place.c_str(), 100 * ground / screen);
            found.push_back(s);
        }
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

}  // namespace popup_ground
