// A screen comes and goes through a fade: no frame goes from black (no piece seen) to its full
// light (a twentieth of the screen or more lit by pieces under no dark fill, weighed by their
// alpha, or a text of kLetters inked letters or more so lit) in one step, nor back. A piece is a
// picture, an inked letter or a fill; a fill over the whole screen that is not dark lights all of
// it. A picture over the whole screen tinted dark darkens what lies under it as a dark fill does,
// a smaller one lights nothing (and is not seen on black), and a piece fainter than a fade's last
// steps (kFaint) lights nothing. A window
// (its ground tinted dark) whose lit contents go and others come within kTurn frames turns its
// page, no cut. Told once a
// way and frame, the first dozen.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/trace.h"

namespace fade_cut {

constexpr double kFull = 1.5 / 255;   // dark fills this dark or less leave a piece its full light
constexpr double kShare = 0.05;       // the share of the screen a frame at its full light lights at the least
constexpr double kFaint = 40.0 / 255; // a piece seen this faint or less is a fade's step, not its light
constexpr int kLetters = 8;           // a text's letters at full light light its screen, however small
constexpr int kTurn = 2;              // black frames between two lit screens that turn one to the other
constexpr size_t kTold = 12;

struct Light {
    uint64_t frame = 0, tick = 0;
    bool seen = false;   // a piece not tinted dark is seen through the dark fills over it
    double lit = 0;      // the share of the screen the pieces under no dark fill light, by their alpha
    int letters = 0;     // the inked letters among them
    bool ground = false; // a piece tinted dark is drawn (a window's ground)
    bool black() const { return !seen; }
    bool full() const { return lit >= kShare || letters >= kLetters; }
};

// Each piece seen through the dark fills over the whole screen drawn after it (a fade, or a veil
// under a popup); lit when none of them darkens it.
inline Light light_of(const glyph_trace::Frame& f) {
    Light l;
    l.frame = f.frame, l.tick = f.tick;
    const double screen = std::max(1.0, (double)f.w * f.h);
    const auto area = [&](double x0, double y0, double x1, double y1) {
        if (x0 > x1) std::swap(x0, x1);
        if (y0 > y1) std::swap(y0, y1);
        return std::max(0.0, std::min<double>(x1, f.w) - std::max(0.0, x0)) *
               std::max(0.0, std::min<double>(y1, f.h) - std::max(0.0, y0));
    };
    const auto dark = [](uint32_t c) {
        const uint32_t a = c >> 24;
        return (c & 0xff) <= std::min(0x20u, a) && (c >> 8 & 0xff) <= std::min(0x20u, a) &&
               (c >> 16 & 0xff) <= std::min(0x20u, a);
    };
    const auto whole = [&](const auto& r) {
        return r.x0 <= 0.5 && r.y0 <= 0.5 && r.x1 >= f.w - 0.5 && r.y1 >= f.h - 0.5;
    };
    const auto dark_quad = [&](const glyph_trace::Quad& q) {
        return whole(q) && dark(0xFF000000u | q.tint);
    };
    std::vector<std::pair<int, double>> fades;   // each dark whole fill's (or picture's) layer and alpha
    for (const glyph_trace::Fill& r : f.fills)
        if (whole(r) && dark(r.colour) && (r.colour >> 24)) fades.push_back({r.layer, (r.colour >> 24) / 255.0});
    for (const glyph_trace::Quad& q : f.quads)
        if (dark_quad(q) && q.alpha > 0) fades.push_back({q.layer, q.alpha / 255.0});
    double lit = 0;
    const auto piece = [&](int layer, double alpha, double a, bool lights = true, bool letter = false) {
        if (a <= 0 || alpha * 255 < glyph_trace::kSeen) return;
        double through = 1;
        for (const auto& [at, dim] : fades)
            if (at > layer) through *= 1 - dim;
        if (alpha * through * 255 >= glyph_trace::kSeen) (lights ? l.seen : l.ground) = true;
        if (lights && through >= 1 - kFull && alpha > kFaint) lit += a * alpha, l.letters += letter;
    };
    // A picture tinted dark is drawn, but lights nothing and is not seen on black (a window's
    // ground drawn black).
    for (const glyph_trace::Quad& q : f.quads)
        if (!dark_quad(q)) piece(q.layer, q.alpha / 255.0, area(q.x0, q.y0, q.x1, q.y1), !dark(0xFF000000u | q.tint));
    for (const glyph_trace::Glyph& g : f.glyphs)
        if (g.inked()) piece(g.layer, g.alpha / 255.0, area(g.x0, g.y0, g.x1, g.y1), true, true);
    for (const glyph_trace::Fill& r : f.fills)
        if (!(whole(r) && dark(r.colour))) piece(r.layer, (r.colour >> 24) / 255.0, area(r.x0, r.y0, r.x1, r.y1));
    l.lit = std::min(1.0, lit / screen);
    return l;
}

// The frames stepping from black to the full light, or back, in one step; judged counts the
// steps into or out of black. With own, the cuts before the first frame that shows a picture
// whose file's name starts with it (the program's own screens) go into before, and with after,
// those from a frame after the last such frame (the program left) go there; with texts, the
// program's cuts lit by a text alone go there.
inline std::vector<std::string> cuts(const std::string& trace, int* judged, std::string* why, const std::string& own = "",
                                     std::vector<std::string>* before = nullptr, std::vector<std::string>* after = nullptr,
                                     std::vector<std::string>* texts = nullptr) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::vector<uint64_t> from;   // the frame each found cut steps from
    bool have = false, started = own.empty();
    uint64_t last_own = 0;
    Light last;
    // The cut out told last, while its window's ground stands black short enough for a page turn:
    // its list, and the black frames since (0 when none).
    std::vector<std::string>* out_into = nullptr;
    int dark = 0;
    *judged = 0;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        const Light now = light_of(f);
        bool shows = false;
        for (size_t i = 0; after && !shows && i < f.quads.size(); i++) shows = f.quads[i].name.rfind(own, 0) == 0;
        for (size_t i = 0; !started && i < f.quads.size(); i++) started = f.quads[i].name.rfind(own, 0) == 0;
        std::vector<std::string>& own_into = started || !before ? found : *before;
        if (dark && (now.black() ? !now.ground || ++dark > kTurn : !now.full())) dark = 0;
        if (have && last.black() != now.black()) {
            ++*judged;
            const bool in = last.black() && now.full(), out = last.full() && now.black();
            if (in && dark) {
                // A lit screen turned to another through a black frame or two: no cut from black.
                if (out_into == &found) from.pop_back();
                out_into->pop_back();
                dark = 0;
            } else if (std::vector<std::string>& into =
                           &own_into == &found && texts && (in ? now : last).lit < kShare ? *texts : own_into;
                       (in || out) && into.size() < kTold) {
                const Light& lit = in ? now : last;
                char text[40] = "";
                if (lit.lit < kShare) snprintf(text, sizeof text, ", a text of %d letters", lit.letters);
                char s[280];
                snprintf(s, sizeof s, "frame %llu (tick %llu): the screen cuts from %s in one frame (%.0f %% of it lit%s)",
                         (unsigned long long)now.frame, (unsigned long long)now.tick,
                         in ? "black to its full light" : "its full light to black", 100 * lit.lit, text);
                into.push_back(s);
                if (&into == &found) from.push_back(last.frame);
                if (out && now.ground) out_into = &into, dark = 1;
            }
        }
        if (shows) last_own = f.frame;
        last = now, have = true;
    });
    if (!ok) return {"unread: " + *why};
    if (!after) return found;
    std::vector<std::string> kept;
    for (size_t i = 0; i < found.size(); i++) (from[i] > last_own ? *after : kept).push_back(found[i]);
    return kept;
}

}  // namespace fade_cut
