// A veil: a dark fill over the whole screen drawn over what the screen shows (the veil under a
// notice or popup, a fade to black). What lies under it is dimmed; a letter of the page drawn after
// it at full light stands bright over it. The page's letters are those that stood at their place
// before the veil came; what comes with the veil or after it stands on it (a notice's words and
// keys, a menu on its backdrop). A letter of the page on a picture or fill drawn after the veil, or
// in the box of one, stands on what is on top.
#pragma once

#include <algorithm>

#include "tests/common/glyph_trace/scene.h"

namespace glyph_trace {

constexpr int kVeilAlpha = 64;   // a veil this dark dims the screen for a player
constexpr int kFullLight = 192;  // a letter this opaque stands at (about) its full light

// A dark fill over the whole screen of at least that alpha.
inline bool veil_fill(const Fill& r, const Frame& f, int alpha = kVeilAlpha) {
    const uint32_t c = r.colour;
    const bool dark = (c & 0xff) <= 0x20 && (c >> 8 & 0xff) <= 0x20 && (c >> 16 & 0xff) <= 0x20;
    return dark && (int)(c >> 24) >= alpha && r.x0 <= 0.5 && r.y0 <= 0.5 && r.x1 >= f.w - 0.5 && r.y1 >= f.h - 0.5;
}

// The veil's frames and each letter's are counted apart from the other rules' places.
inline void judge_veiled(Scene& s) {
    const Frame& f = s.f;
    std::vector<int> stood(s.letters.size());
    for (size_t i = 0; i < s.letters.size(); i++) stood[i] = s.stood("veil: " + s.letters[i].place);
    int first_drawn = -1;   // the layer of the first picture or letter seen
    for (const Quad& q : f.quads)
        if (q.alpha >= kSeen && (first_drawn < 0 || q.layer < first_drawn)) first_drawn = q.layer;
    for (const Letter& l : s.letters)
        if (first_drawn < 0 || l.layer < first_drawn) first_drawn = l.layer;
    // Since when a dark fill lies over the screen (one fading in counts from its first frame seen).
    bool veiled = false;
    for (const Fill& v : f.fills) veiled = veiled || (veil_fill(v, f, kSeen) && first_drawn >= 0 && v.layer > first_drawn);
    const int veil_frames = veiled ? s.stood("veil: the screen") : 0;
    for (const Fill& v : f.fills) {
        if (!veil_fill(v, f) || first_drawn < 0 || v.layer <= first_drawn) continue;
        // What stands over it: the pieces drawn after it, and their boxes.
        std::vector<Area> over;
        std::vector<uint32_t> boxes;
        for (const Quad& q : f.quads)
            if (q.layer > v.layer && q.alpha >= kSeen) over.push_back(placed(q)), boxes.push_back(q.box);
        for (const Fill& r : f.fills)
            if (r.layer > v.layer && (int)(r.colour >> 24) >= kSeen && !veil_fill(r, f))
                over.push_back({r.x0, r.y0, r.x1, r.y1}), boxes.push_back(r.box);
        const auto in_box_over = [&](uint32_t id) {
            const Box* in = s.box(id);
            for (uint32_t b : boxes) {
                if (!b) continue;
                const Box* o = s.box(b);
                if (b == id || (in && o && in->x0 >= o->x0 - 2 && in->y0 >= o->y0 - 2 && in->x1 <= o->x1 + 2 &&
                                in->y1 <= o->y1 + 2))
                    return true;
            }
            return false;
        };
        for (size_t li = 0; li < s.letters.size(); li++) {
            const Letter& l = s.letters[li];
            if (l.layer <= v.layer || !s.on_screen(l) || stood[li] <= veil_frames) continue;
            const int alpha = l.glyph ? f.glyphs[l.glyph - 1].alpha : f.quads[l.quad - 1].alpha;
            if (alpha < kFullLight) continue;
            // A later veil over it dims it.
            bool dimmed = false;
            for (const Fill& w : f.fills) dimmed = dimmed || (w.layer > l.layer && veil_fill(w, f));
            if (dimmed || (l.box && in_box_over(l.box))) continue;
            bool on = false;
            for (const Area& a : over) on = on || meet(a, l.ink).area() >= 0.5 * l.ink.area();
            if (on) continue;
            char d[96];
            snprintf(d, sizeof d, ": it stands at alpha %d over the veil ", alpha);
            char c[16];
            snprintf(c, sizeof c, "0x%08X", v.colour);
            s.found(kStray, l.key + " over a veil",
                    l.what + d + c + " drawn before it, on nothing drawn over the veil");
        }
    }
}

}   // namespace glyph_trace
