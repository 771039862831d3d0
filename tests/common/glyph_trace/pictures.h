// Pictures: what the pictures drawn show a reader. A picture's word whole in the part of it drawn
// (not cut by the part's edge); a number drawn a digit picture at a time with its digits as close
// as their pictures allow.
#pragma once

#include "tests/common/glyph_trace/covers.h"
#include "tests/common/glyph_trace/text.h"

namespace glyph_trace {

// A picture's word that the edge of the part drawn cuts, once it stands.
inline void judge_cut_words(Scene& s) {
    for (const CutWord& w : s.cut_words)
        if (s.standing(w.place)) s.found(kOutOfBox, w.key, w.what);
}

// A number's digit pictures: each next digit no further than the digit's own width.
inline void judge_numbers(Scene& s) {
    const std::vector<Letter>& letters = s.letters;
    for (const std::vector<size_t>& run : s.digit_runs) {
        std::vector<size_t> r = run;
        std::sort(r.begin(), r.end(), [&](size_t a, size_t b) { return letters[a].ink.x0 < letters[b].ink.x0; });
        std::string number;
        for (size_t i : r) number += letters[i].word;
        for (size_t k = 0; k + 1 < r.size(); k++) {
            const Area &a = letters[r[k]].ink, &b = letters[r[k + 1]].ink;
            const double gap = b.x0 - a.x0, allowed = a.w() + slack(a.h());
            // Two numbers with a sign of another text between them ("2/16").
            const bool parted = std::any_of(letters.begin(), letters.end(), [&](const Letter& l) {
                return std::find(r.begin(), r.end(), (size_t)(&l - letters.data())) == r.end() &&
                       (l.ink.x0 + l.ink.x1) / 2 > a.x1 && (l.ink.x0 + l.ink.x1) / 2 < b.x0 &&
                       std::min(l.ink.y1, a.y1) - std::max(l.ink.y0, a.y0) > 0.4 * std::min(l.ink.h(), a.h());
            });
            if (gap > allowed && !parted) {
                char d[160];
                snprintf(d, sizeof d, " stands %.1f px after the digit before it, whose picture is %.1f wide (%.1f allowed)",
                         gap, a.w(), allowed);
                s.found(kSpread, letters[r[0]].key, letters[r[k + 1]].what + d + "; the number \"" + number + "\"");
            }
        }
    }
}

}   // namespace glyph_trace
