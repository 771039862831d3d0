// A fade takes what is drawn over it too: while a dark fill (or a picture tinted dark) over the
// whole screen, with pieces under it, steps its alpha and the screen goes to black or comes from
// it (the fade stands at kDark or more at one end; it may stand a frame or two between its steps), no piece drawn over the fade stands at full
// light (kFull of its alpha or more) on a frame the fade hides half the screen or more: it would
// stay bright as its screen darkens, or come bright before its screen lights. The frame before a
// fade's first step and the one of its last are judged with its steps; a step back the other way
// starts another fade. A piece is a picture, an inked letter or a fill seen on the screen; a dark
// one (a fill of a dark colour, a picture tinted dark: the host's bars round the picture) lights
// nothing. Told once a place, the first
// dozen.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/trace.h"

namespace fade_over {

constexpr double kStep = 1.5 / 255;   // a change of the fade's alpha this small is no step
constexpr double kDark = 0.9;         // a fade this dark hides its screen
constexpr double kHalf = 0.5;         // from this dark on, a piece over it at full light is told
constexpr double kFull = 0.9;
constexpr size_t kTold = 12;

inline bool dark(uint32_t rgb) { return (rgb & 0xff) <= 0x20 && (rgb >> 8 & 0xff) <= 0x20 && (rgb >> 16 & 0xff) <= 0x20; }

// A frame as the rule sees it: its fade (the highest dark piece over the whole screen with a piece
// seen under it; none: alpha below 0) and the bright pieces over it.
struct Look {
    uint64_t frame = 0, tick = 0;
    double fade = -1;
    struct Piece {
        std::string place, what;
        double alpha;
    };
    std::vector<Piece> over;
};

inline Look look_at(const glyph_trace::Frame& f) {
    Look l;
    l.frame = f.frame, l.tick = f.tick;
    const auto whole = [&](double x0, double y0, double x1, double y1) {
        return x0 <= 0.5 && y0 <= 0.5 && x1 >= f.w - 0.5 && y1 >= f.h - 0.5;
    };
    const auto on_screen = [&](double x0, double y0, double x1, double y1) {
        return x1 > x0 && y1 > y0 && x1 > 0 && y1 > 0 && x0 < f.w && y0 < f.h;
    };
    struct Seen {
        int layer;
        bool dark_whole, bright;
        double alpha;
        std::string place, what;
    };
    std::vector<Seen> seen;
    char b[240];
    for (const glyph_trace::Quad& q : f.quads) {
        const double x0 = std::min(q.x0, q.x1), y0 = std::min(q.y0, q.y1), x1 = std::max(q.x0, q.x1),
                     y1 = std::max(q.y0, q.y1);
        if (!on_screen(x0, y0, x1, y1)) continue;
        const bool d = dark(q.tint);
        snprintf(b, sizeof b, "the picture %s (%.0f, %.0f)-(%.0f, %.0f) at %s", q.name.c_str(), q.tx0, q.ty0, q.tx1, q.ty1,
                 glyph_trace::rect(x0, y0, x1, y1).c_str());
        seen.push_back({q.layer, d && whole(x0, y0, x1, y1), !d && q.alpha >= glyph_trace::kSeen, q.alpha / 255.0,
                        q.name + " at " + glyph_trace::rect(x0, y0, x1, y1), b});
    }
    for (const glyph_trace::Glyph& g : f.glyphs) {
        if (!g.inked() || g.alpha < glyph_trace::kSeen || !on_screen(g.x0, g.y0, g.x1, g.y1)) continue;
        snprintf(b, sizeof b, "the letter U+%04X at %s", g.cp, glyph_trace::rect(g.x0, g.y0, g.x1, g.y1).c_str());
        seen.push_back({g.layer, false, true, g.alpha / 255.0, b, b});
    }
    for (const glyph_trace::Fill& r : f.fills) {
        if (!on_screen(r.x0, r.y0, r.x1, r.y1)) continue;
        const bool d = dark(r.colour & 0xFFFFFF);
        const double a = (r.colour >> 24) / 255.0;
        snprintf(b, sizeof b, "the fill 0x%08X at %s", r.colour, glyph_trace::rect(r.x0, r.y0, r.x1, r.y1).c_str());
        seen.push_back({r.layer, d && whole(r.x0, r.y0, r.x1, r.y1), !d && (int)(r.colour >> 24) >= glyph_trace::kSeen,
                        a, b, b});
    }
    // The fade: the highest dark piece over the whole screen with a piece seen under it.
    int layer = 0;
    for (const Seen& s : seen) {
        if (!s.dark_whole || (l.fade >= 0 && s.layer <= layer)) continue;
        bool under = false;
        for (const Seen& o : seen) under = under || (o.layer < s.layer && o.alpha * 255 >= glyph_trace::kSeen && !o.dark_whole);
        if (under) l.fade = s.alpha, layer = s.layer;
    }
    if (l.fade < 0) return l;
    for (const Seen& s : seen)
        if (s.bright && s.layer > layer) l.over.push_back({s.place, s.what, s.alpha});
    return l;
}

// The pieces over a fade at full light while it hides its screen; judged counts the fades (their
// runs of steps) read.
inline std::vector<std::string> bright(const std::string& trace, int* judged, std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::set<std::string> told;
    std::vector<Look> run;   // the frame before the fade's first step, then each of its steps
    Look last;
    bool have = false;
    int still = 0;   // frames the fade has stood since its last step
    const auto close_run = [&] {
        if (run.size() < 2) return run.clear();
        ++*judged;
        double darkest = 0;
        for (const Look& l : run) darkest = std::max(darkest, l.fade);
        if (darkest < kDark) return run.clear();
        const bool lights = run.front().fade > run.back().fade;
        for (const Look& l : run) {
            if (l.fade < kHalf) continue;
            int count = 0;
            const Look::Piece* first = nullptr;
            for (const Look::Piece& p : l.over)
                if (p.alpha >= kFull && !count++) first = &p;
            if (!count || found.size() >= kTold || !told.insert(first->place).second) continue;
            char s[480];
            snprintf(s, sizeof s,
                     "frame %llu (tick %llu): as the screen %s under its fade (%.0f %% to %.0f %% dark, %.0f %% now), %d pieces drawn over the fade stand at full light, the first %s",
                     (unsigned long long)l.frame, (unsigned long long)l.tick, lights ? "lights" : "darkens",
                     100 * run.front().fade, 100 * run.back().fade, 100 * l.fade, count, first->what.c_str());
            found.push_back(s);
        }
        run.clear();
    };
    *judged = 0;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        Look now = look_at(f);
        const bool step = have && last.fade >= 0 && now.fade >= 0 && std::fabs(now.fade - last.fade) > kStep;
        // (A fade may stand a frame or two between its steps.)
        if (step) {
            // A fade that turns back is another (a fade in that ends on a veil standing under it).
            if (run.size() >= 2 && (now.fade - last.fade) * (run.back().fade - run.front().fade) < 0) close_run();
            if (run.empty()) run.push_back(last);
            run.push_back(now);
            still = 0;
        } else if (!run.empty() && now.fade >= 0 && ++still <= 2) {
            run.push_back(now);
        } else {
            close_run();
        }
        last = std::move(now), have = true;
    });
    if (!ok) return {"unread: " + *why};
    close_run();
    return found;
}

}  // namespace fade_over
