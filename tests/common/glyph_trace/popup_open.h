// A popup opens over a lit screen that stands by growing or fading in, not whole in one frame: a
// box that no box of its kind overlapped on the frame before, as large as a twentieth of the
// screen or more, whose pieces show at full alpha (90 % or more) on its first frame, while both
// frames stand at their full light with no fade over the whole screen moving, opened whole. Key
// rows and message windows are no popups; one that comes as another popup goes (one turned to the
// next) is a change of the screen, not a popup opened over it, and a box is judged by its part on
// the screen. Told once a frame, the first dozen.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/fade_cut.h"
#include "tests/common/glyph_trace/fade_swap.h"
#include "tests/common/glyph_trace/trace.h"

namespace popup_open {

constexpr double kShare = 0.05;   // the least share of the screen a popup's box covers
constexpr double kFull = 0.9;     // a piece at this share of full alpha or more stands at full alpha
constexpr size_t kTold = 12;

struct Shown {
    glyph_trace::Box box;   // its part on the screen
    int alpha = 0;          // the highest alpha of the pieces it holds
    uint32_t id = 0;
};

// Nor are a page's end marker (in the message page's box), nor Engine B's list window and key help
// panel, drawn whole from the frame the choice or the key asks for them.
inline bool popup(const std::string& kind) {
    return kind != "key_row" && kind != "message_window" && kind != "message_page" && kind != "list_window" &&
           kind != "help_panel";
}

// The boxes a frame's pieces stand in, each with the highest alpha its pieces show.
inline std::vector<Shown> shown(const glyph_trace::Frame& f, const glyph_trace::TraceReader& reader) {
    std::vector<std::pair<uint32_t, int>> by_id;
    const auto add = [&](uint32_t id, int alpha) {
        if (!id) return;
        for (auto& b : by_id)
            if (b.first == id) return void(b.second = std::max(b.second, alpha));
        by_id.push_back({id, alpha});
    };
    for (const glyph_trace::Quad& q : f.quads) add(q.box, q.alpha);
    for (const glyph_trace::Fill& r : f.fills) add(r.box, (int)(r.colour >> 24));
    for (const glyph_trace::Glyph& g : f.glyphs)
        if (g.inked()) add(g.box, g.alpha);
    // A box is seen where it stands on the screen: one that slides in from past its edge opens as
    // it comes on.
    std::vector<Shown> out;
    for (const auto& [id, alpha] : by_id) {
        const auto b = reader.boxes.find(id);
        if (b == reader.boxes.end()) continue;
        glyph_trace::Box on = b->second;
        on.x0 = std::max(on.x0, 0.0), on.y0 = std::max(on.y0, 0.0);
        on.x1 = std::min(on.x1, (double)f.w), on.y1 = std::min(on.y1, (double)f.h);
        if (on.x1 > on.x0 && on.y1 > on.y0) out.push_back({on, alpha, id});
    }
    return out;
}

inline bool overlaps(const glyph_trace::Box& a, const glyph_trace::Box& b) {
    return std::min(a.x1, b.x1) > std::max(a.x0, b.x0) && std::min(a.y1, b.y1) > std::max(a.y0, b.y0);
}

inline double area(const glyph_trace::Box& b) { return (b.x1 - b.x0) * (b.y1 - b.y0); }

// A box within another popup's (a px of rounding aside) and over half of it, that popup standing
// on the frame before too, holds that popup's contents (a row's words come once its box has
// grown round them).
inline bool inside(const Shown& s, const Shown& of) {
    return of.id != s.id && popup(of.box.kind) && s.box.x0 >= of.box.x0 - 1 && s.box.y0 >= of.box.y0 - 1 &&
           s.box.x1 <= of.box.x1 + 1 && s.box.y1 <= of.box.y1 + 1 && 2 * area(s.box) >= area(of.box);
}

// The frames on which a popup opens whole; judged counts the boxes that open over a standing screen.
inline std::vector<std::string> opened_whole(const std::string& trace, int* judged, std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::vector<Shown> last;
    bool have = false, last_full = false;
    double last_veil = 1;
    *judged = 0;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        std::vector<Shown> now = shown(f, reader);
        const bool full = fade_cut::light_of(f).full();
        const double veil = fade_swap::veil_of(f);
        // A popup of the frame before that no box of its kind stands on now: it went.
        const bool went = std::any_of(last.begin(), last.end(), [&](const Shown& l) {
            return popup(l.box.kind) && std::none_of(now.begin(), now.end(), [&](const Shown& n) {
                       return n.box.kind == l.box.kind && overlaps(n.box, l.box);
                   });
        });
        const bool still = have && last_full && full && std::fabs(veil - last_veil) <= fade_swap::kStep && veil < 0.5 && !went;
        const auto stood = [&](const Shown& s) {
            return std::any_of(last.begin(), last.end(), [&](const Shown& l) {
                return l.box.kind == s.box.kind && overlaps(l.box, s.box);
            });
        };
        for (const Shown& s : now) {
            if (!still || !popup(s.box.kind)) continue;
            if (area(s.box) < kShare * f.w * f.h) continue;
            if (stood(s)) continue;
            if (std::any_of(now.begin(), now.end(), [&](const Shown& of) { return inside(s, of) && stood(of); })) continue;
            ++*judged;
            if (s.alpha >= kFull * 255 && found.size() < kTold) {
                char line[320];
                snprintf(line, sizeof line, "frame %llu (tick %llu): the %s at (%.0f, %.0f)-(%.0f, %.0f) opens whole in one frame",
                         (unsigned long long)f.frame, (unsigned long long)f.tick, s.box.kind.c_str(), s.box.x0, s.box.y0,
                         s.box.x1, s.box.y1);
                if (found.empty() || found.back().rfind("frame " + std::to_string(f.frame) + " ", 0) != 0)
                    found.push_back(line);
            }
        }
        last = std::move(now), last_full = full, last_veil = veil, have = true;
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

}  // namespace popup_open
