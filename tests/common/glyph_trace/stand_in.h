// A figure's stand-in where a reader looks for the figure: a sign drawn from a picture after a
// number (a per cent) that stands with dashes of a font before it on its rows in place of the
// number (no figure to show) stands as close to them as to a figure, its ink within a quarter of
// its height of theirs. Judged once the sign stands, on the runs that ask for it (apart below).
#pragma once

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/scene.h"

namespace stand_in {

using glyph_trace::Letter;
using glyph_trace::Scene;

inline bool dash(uint32_t cp) {
    return cp == '-' || cp == 0x2010 || cp == 0x2012 || cp == 0x2013 || cp == 0x2014 || cp == 0x2015 || cp == 0x2212 ||
           cp == 0x30FC || cp == 0xFF0D;
}
inline bool digit(uint32_t cp) { return (cp >= '0' && cp <= '9') || (cp >= 0xFF10 && cp <= 0xFF19); }

inline void judge(Scene& s, int* judged, std::vector<std::string>* out, std::set<std::string>* seen) {
    for (const Letter& sign : s.letters) {
        if (sign.cp || sign.word != "%" || !s.standing(sign.place)) continue;
        const double h = sign.ink.h();
        // The nearest letter before it whose ink meets its rows, within three times its height.
        const Letter* before = nullptr;
        for (const Letter& l : s.letters) {
            if (&l == &sign || l.ink.x1 > sign.ink.x0 + 0.25 * sign.ink.w() ||
                l.ink.y1 < sign.ink.y0 || l.ink.y0 > sign.ink.y1 || l.ink.x1 < sign.ink.x0 - 3 * h)
                continue;
            if (!before || l.ink.x1 > before->ink.x1) before = &l;
        }
        if (!before || !before->glyph || !dash(before->cp) || digit(before->cp)) continue;
        ++*judged;
        const double gap = sign.ink.x0 - before->ink.x1;
        if (gap <= 0.25 * h) continue;
        if (seen->size() >= 12 || !seen->insert(sign.key + " " + before->key).second) continue;
        char b[160];
        snprintf(b, sizeof b, " stands %.1f px after the dash standing in for its figure (at most %.1f px: a quarter of its height)",
                 gap, 0.25 * h);
        out->push_back("frame " + std::to_string(s.f.frame) + ": " + sign.what + b);
    }
}

// The signs standing apart from their figures' stand-ins, each once (the first dozen); judged
// counts the signs judged.
inline std::vector<std::string> apart(const std::string& trace, const glyph_trace::Cells& cells, int* judged,
                                      std::string* why) {
    *judged = 0;
    return glyph_trace::findings(trace, cells, why, [&](Scene& s, std::vector<std::string>* out, std::set<std::string>* seen) {
        judge(s, judged, out, seen);
    });
}

}   // namespace stand_in
