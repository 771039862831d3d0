// Pictures: what the pictures drawn show a reader. Every quad lies in pieces the list names with
// their kind (words, marks, pictures, fills, lines), so that no piece escapes the rules of its
// kind; no quad reads texels past its picture's edge unless the picture is drawn tiled; a
// picture's word whole in the part of it drawn (not cut by the part's edge), and a key icon (not
// trimmed); a number drawn a digit picture at a time with its digits as close as their pictures
// allow.
#pragma once

#include "tests/common/glyph_trace/covers.h"
#include "tests/common/glyph_trace/text.h"

namespace glyph_trace {

// The part of a quad's texels that lies in pieces the list names: of a 5 x 5 grid of points over
// the texels it shows inside its picture, the share in a piece (a word with a margin of a quarter
// of its height, for the plate it is drawn on) or in a clear region, where nothing is drawn.
inline double named_share(const Picture& p, const Area& in) {
    std::vector<Area> pieces;
    for (const CellMark& m : p.clear) pieces.push_back({m.l, m.t, m.r, m.b});
    for (const CellWord& w : p.words) {
        const double m = 0.25 * (w.b - w.t);
        pieces.push_back({w.l - m, w.t - m, w.r + m, w.b + m});
    }
    for (const CellMark& m : p.marks) pieces.push_back({m.l, m.t, m.r, m.b});
    int named = 0;
    for (int i = 0; i < 5; i++)
        for (int j = 0; j < 5; j++) {
            const double x = in.x0 + (i + 0.5) * in.w() / 5, y = in.y0 + (j + 0.5) * in.h() / 5;
            named += std::any_of(pieces.begin(), pieces.end(),
                                 [&](const Area& a) { return x >= a.x0 && x <= a.x1 && y >= a.y0 && y <= a.y1; });
        }
    return named / 25.0;
}

// Every quad seen lies in pieces the list names (half of what it shows at least), and reads no
// texel past its picture's edge unless the picture is drawn tiled.
inline void judge_pieces(Scene& s) {
    if (!s.b.cells) return;
    const Frame& f = s.f;
    for (size_t qi = 0; qi < f.quads.size(); qi++) {
        const Quad& q = f.quads[qi];
        if (q.alpha < kSeen || q.tx0 == q.tx1 || q.ty0 == q.ty1 || !s.quad_seen(qi)) continue;
        const Area src = shown(q), at = placed(q);
        const std::string drawn = " texels " + rect(src.x0, src.y0, src.x1, src.y1) + " at " + rect(at.x0, at.y0, at.x1, at.y1) +
                                  ", " + s.box_of(q.box);
        const Picture* p = s.picture(q);
        if (!p) {
            s.found(kUnnamed, "picture " + q.name,
                    "the quad of \"" + q.name + "\"" + drawn + " is of a picture the list does not hold");
            continue;
        }
        if (!p->repeats && (src.x0 < -0.5 || src.y0 < -0.5 || src.x1 > p->w + 0.5 || src.y1 > p->h + 0.5))
            s.found(kPastEdge, "edge " + q.name + " " + whole(src),
                    "the quad of " + q.name + drawn + " reads past the edge of its picture of " + std::to_string(p->w) +
                        " x " + std::to_string(p->h) + ", which is not drawn tiled");
        const Area in = meet(src, {0, 0, (double)p->w, (double)p->h});
        if (in.w() <= 0 || in.h() <= 0) continue;
        const double share = named_share(*p, in);
        if (share < 0.5) {
            char b[64];
            snprintf(b, sizeof b, " lies in no piece the list names (%.0f %% of it in named pieces)", 100 * share);
            s.found(kUnnamed, "piece " + q.name + " " + whole(in), "the quad of " + q.name + drawn + b);
        }
    }
}

// A picture's word that the edge of the part drawn cuts, once it stands.
inline void judge_cut_words(Scene& s) {
    for (const CutWord& w : s.cut_words)
        if (s.standing(w.place)) s.found(kOutOfBox, w.key, w.what);
}

// A key icon drawn from part of its piece only, once it stands: its ring or edge lost.
inline void judge_trimmed(Scene& s) {
    for (const Trimmed& t : s.trimmed)
        if (s.standing(t.place)) s.found(kTrimmed, t.key, t.what);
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
