// Figures beside letters: a number drawn a digit picture at a time (a run of digit pictures) that
// stands by letters of a font (the nearest letter whose ink lies within one and a half of its
// capitals' height of the number's, on the number's line or over or under it) stands as tall as
// those capitals (its digits' ink from three quarters to four thirds of their height) and in a face
// of their font: its digits' advance over their height within a third of the font's own
// full-width digit's. Judged once the number stands, on the runs that ask for it (misfits below).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/scene.h"

namespace figures {

using glyph_trace::Area;
using glyph_trace::Cells;
using glyph_trace::FontPage;
using glyph_trace::Glyph;
using glyph_trace::Letter;
using glyph_trace::Scene;

// The font page a measured glyph was drawn from (measure_ink's match); null when none.
inline const FontPage* page_of(const Glyph& g, const Cells& cells) {
    const FontPage* best = nullptr;
    double off = 1.0 / 3;
    for (const FontPage& page : cells.fonts()) {
        const auto k = page.glyphs.find(g.cp);
        if (k == page.glyphs.end()) continue;
        const double texels = g.cp < 0x80 ? page.w / 2 : page.w, per = texels / (g.x1 - g.x0);
        const double d = std::max(std::abs(g.x0 + (k->second.l * (g.x1 - g.x0) / texels) - g.ix0) * per,
                                  std::abs(g.x0 + (k->second.r * (g.x1 - g.x0) / texels) - g.ix1) * per);
        if (d <= off) best = &page, off = d;
    }
    return best;
}

inline void judge(Scene& s, const Cells& cells, int* numbers, std::vector<std::string>* out,
                  std::vector<std::string>* seen) {
    const std::vector<Letter>& letters = s.letters;
    for (const std::vector<size_t>& run : s.digit_runs) {
        Area at = letters[run[0]].ink;
        std::string number;
        bool digits = true;
        for (size_t i : run) {
            const Area& a = letters[i].ink;
            at = {std::min(at.x0, a.x0), std::min(at.y0, a.y0), std::max(at.x1, a.x1), std::max(at.y1, a.y1)};
            number += letters[i].word;
            digits = digits && isdigit((unsigned char)letters[i].word[0]);
        }
        if (!digits || !s.standing(letters[run[0]].place)) continue;
        // The nearest measured letter of a font.
        const Glyph* near = nullptr;
        double best = 1e18;
        for (const Glyph& g : s.f.glyphs) {
            if (!g.measured || !g.inked() || g.alpha < glyph_trace::kSeen || g.cp == ' ' || g.cp == 0x3000) continue;
            const double cap = g.cap1 - g.cap0;
            const double dx = std::max({g.ix0 - at.x1, at.x0 - g.ix1, 0.0}),
                         dy = std::max({g.iy0 - at.y1, at.y0 - g.iy1, 0.0});
            const double d = std::hypot(dx, dy);
            if (d <= 1.5 * cap && d < best) best = d, near = &g;
        }
        if (!near) continue;
        ++*numbers;
        const FontPage* page = page_of(*near, cells);
        const double cap = near->cap1 - near->cap0;
        double tall = 0, wide = 0;
        for (size_t i : run) tall = std::max(tall, letters[i].ink.h()), wide = std::max(wide, letters[i].ink.w());
        std::string why;
        char b[200];
        if (tall < 0.75 * cap || tall > 4 * cap / 3) {
            snprintf(b, sizeof b, "its digits %.1f px tall beside capitals %.1f px tall", tall, cap);
            why = b;
        } else if (page) {
            const uint32_t full = 0xFF10 + (uint32_t)(number[0] - '0');
            const auto k = page->glyphs.find(full);
            if (k != page->glyphs.end()) {
                const double sx = (near->x1 - near->x0) / (near->cp < 0x80 ? page->w / 2 : page->w),
                             sy = (near->y1 - near->y0) / page->h;
                const double own = (k->second.box_r - k->second.box_l) * sx / ((k->second.b - k->second.t) * sy);
                const double drawn = wide / tall;
                if (drawn > 4 * own / 3 || drawn < 0.75 * own) {
                    snprintf(b, sizeof b, "its digits %.2f as wide as tall, the font's own %.2f", drawn, own);
                    why = b;
                }
            }
        }
        if (why.empty()) continue;
        const std::string key = number + " " + letters[run[0]].key;
        if (std::find(seen->begin(), seen->end(), key) != seen->end() || seen->size() >= 12) continue;
        seen->push_back(key);
        char w[120];
        snprintf(w, sizeof w, "frame %llu: the number \"%s\" at (%.0f, %.0f)-(%.0f, %.0f) beside ",
                 (unsigned long long)s.f.frame, number.c_str(), at.x0, at.y0, at.x1, at.y1);
        out->push_back(w + glyph_trace::char_name(near->cp) + " stands in another face: " + why);
    }
}

// The numbers beside letters that stand in another face or height than theirs, each once (the
// first dozen);
// numbers counts the frames' numbers judged.
inline std::vector<std::string> misfits(const std::string& trace, const Cells& cells, int* numbers, std::string* why) {
    glyph_trace::Book book;
    book.cells = &cells;
    std::vector<std::string> out, seen;
    *numbers = 0;
    if (!glyph_trace::judge_frames(&book, trace, why,
                                   [&](Scene& s) { judge(s, cells, numbers, &out, &seen); }))
        out.push_back("unread: " + *why);
    return out;
}

}   // namespace figures
