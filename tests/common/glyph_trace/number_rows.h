// A number and the words on its row: a number (a run of digit pictures, or of a font's digits in
// one line of a text) and the nearest word on either side of it on its row (a glyph of another
// text, or a picture's word, in the number's box, whose ink shares two fifths of the shorter one's
// rows, its ink no further than three of the digits' heights from theirs) stand on one baseline:
// the digits' ink bottom within 2 px or a twelfth of their height of the word's baseline (a
// glyph's: the rows its font's capitals fill end on it; a picture's word's: its box ends on it). A
// picture's word of letters beside a number drawn of digit pictures stands in a size of theirs
// (its box, the ascent of its face, from once to 16/9 of their height: its capitals, some three
// quarters of it, from three quarters to four thirds of them) and no further from them than twice
// their height; digit pictures beside a font's capital stand from three quarters to seven sixths
// of its capitals' height. Judged once both stand.
#pragma once

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/scene.h"

namespace number_rows {

using glyph_trace::Area;
using glyph_trace::Letter;
using glyph_trace::Scene;

inline bool digit_cp(uint32_t cp) { return (cp >= '0' && cp <= '9') || (cp >= 0xFF10 && cp <= 0xFF19); }
inline bool digit_word(const Letter& l) { return !l.cp && l.word.size() == 1 && isdigit((unsigned char)l.word[0]); }

struct Number {
    std::vector<size_t> digits;   // letters' indexes, left to right
    bool pictured = false;
    Area ink;
    double tall = 0;
    std::string text;
};

inline Number number_of(const std::vector<Letter>& letters, std::vector<size_t> r, bool pictured) {
    std::sort(r.begin(), r.end(), [&](size_t a, size_t b) { return letters[a].ink.x0 < letters[b].ink.x0; });
    Number n;
    n.digits = r, n.pictured = pictured, n.ink = letters[r[0]].ink;
    for (size_t i : r) {
        const Area& a = letters[i].ink;
        n.ink = {std::min(n.ink.x0, a.x0), std::min(n.ink.y0, a.y0), std::max(n.ink.x1, a.x1), std::max(n.ink.y1, a.y1)};
        n.tall = std::max(n.tall, a.h());
        const uint32_t cp = letters[i].cp;
        n.text += pictured ? letters[i].word : std::string(1, (char)('0' + (cp >= 0xFF10 ? cp - 0xFF10 : cp - '0')));
    }
    return n;
}

// The frame's numbers: its digit pictures' runs (their digits), and its glyphs' digits in runs of one
// line of one text, no other glyph of it between them.
inline std::vector<Number> numbers(Scene& s) {
    const std::vector<Letter>& letters = s.letters;
    std::vector<Number> out;
    for (const std::vector<size_t>& run : s.digit_runs) {
        std::vector<size_t> r;
        for (size_t i : run)
            if (digit_word(letters[i])) r.push_back(i);
        if (!r.empty()) out.push_back(number_of(letters, r, true));
    }
    std::map<std::string, std::vector<size_t>> lines;   // a text's line's glyphs, by pen
    for (size_t i = 0; i < letters.size(); i++) {
        if (!letters[i].glyph) continue;
        const glyph_trace::Glyph& g = s.f.glyphs[letters[i].glyph - 1];
        lines[std::to_string(g.text) + " " + std::to_string(g.line) + " " + std::to_string(g.layer) + " " +
              std::to_string(g.box)]
            .push_back(i);
    }
    for (auto& [key, line] : lines) {
        std::sort(line.begin(), line.end(), [&](size_t a, size_t b) {
            return s.f.glyphs[letters[a].glyph - 1].pen < s.f.glyphs[letters[b].glyph - 1].pen;
        });
        std::vector<size_t> r;
        for (size_t k = 0; k <= line.size(); k++) {
            if (k < line.size() && digit_cp(letters[line[k]].cp)) {
                r.push_back(line[k]);
                continue;
            }
            if (!r.empty()) out.push_back(number_of(letters, r, false));
            r.clear();
        }
    }
    return out;
}

// The baseline a letter stands on; false when it is not known (a glyph its font's pixels do not
// measure).
inline bool baseline(const Scene& s, const Letter& l, double* y) {
    if (l.glyph) {
        const glyph_trace::Glyph& g = s.f.glyphs[l.glyph - 1];
        if (!g.measured || g.cap1 <= g.cap0) return false;
        *y = digit_cp(g.cp) ? l.ink.y1 : g.cap1;
        return true;
    }
    *y = l.ink.y1;
    return true;
}

inline void judge(Scene& s, int* judged, std::vector<std::string>* out, std::vector<std::string>* seen,
                  std::vector<std::string>* mixed) {
    const std::vector<Letter>& letters = s.letters;
    const auto report = [&](const std::string& key, const std::string& what, bool of_mixed = false) {
        if (std::find(seen->begin(), seen->end(), key) != seen->end() || seen->size() >= 40) return;
        seen->push_back(key);
        (of_mixed && mixed ? mixed : out)->push_back(what);
    };
    bool any = false;
    // The letters' places, asked after in every frame so that they stand in the next.
    std::vector<bool> stands(letters.size());
    for (size_t i = 0; i < letters.size(); i++) stands[i] = s.standing(letters[i].place);
    for (const Number& n : numbers(s)) {
        if (!std::all_of(n.digits.begin(), n.digits.end(), [&](size_t i) { return stands[i]; })) continue;
        const Letter& first = letters[n.digits.front()];
        const auto same_text = [&](const Letter& l) {
            if (!l.glyph || !first.glyph) return false;
            return s.f.glyphs[l.glyph - 1].text == s.f.glyphs[first.glyph - 1].text &&
                   s.f.glyphs[l.glyph - 1].layer == s.f.glyphs[first.glyph - 1].layer;
        };
        for (const bool after : {false, true}) {
            const Letter* near = nullptr;
            double gap_near = 3 * n.tall;
            for (size_t i = 0; i < letters.size(); i++) {
                const Letter& l = letters[i];
                if (std::find(n.digits.begin(), n.digits.end(), i) != n.digits.end() || same_text(l) || l.box != first.box)
                    continue;
                if (l.cp == ' ' || l.cp == 0x3000 || l.word == "%" || l.cp == '%' || l.cp == 0xFF05) continue;
                if (n.pictured && digit_word(l) && l.quad && letters[n.digits[0]].quad &&
                    s.f.quads[l.quad - 1].name == s.f.quads[letters[n.digits[0]].quad - 1].name &&
                    std::abs(l.ink.y1 - n.ink.y1) < 1)
                    continue;   // another digit of its picture on its line: a number beside it, not a word
                if (std::min(l.ink.y1, n.ink.y1) - std::max(l.ink.y0, n.ink.y0) < 0.4 * std::min(l.ink.h(), n.tall))
                    continue;
                const double gap = after ? l.ink.x0 - n.ink.x1 : n.ink.x0 - l.ink.x1;
                if (gap < -0.25 * n.tall || gap > gap_near) continue;
                near = &l, gap_near = gap;
            }
            if (!near) continue;
            double base = 0;
            if (!baseline(s, *near, &base) || !stands[(size_t)(near - letters.data())]) continue;
            any = true;
            const double off = n.ink.y1 - base;
            const std::string name = "the number \"" + n.text + "\" " + glyph_trace::rect(n.ink.x0, n.ink.y0, n.ink.x1, n.ink.y1) +
                                     (n.pictured ? " (digit pictures)" : " (a font's digits)");
            char b[200];
            if (std::abs(off) > std::max(2.0, n.tall / 12)) {
                snprintf(b, sizeof b, ", frame %llu: its digits' baseline %.1f px %s that of ", (unsigned long long)s.f.frame,
                         std::abs(off), off > 0 ? "below" : "above");
                // Digit pictures beside a font's glyph (or a font's digits beside a digit picture).
                const bool of_mixed = n.pictured ? near->glyph != 0 : digit_word(*near);
                report(n.text + " " + first.key + " " + near->key + " baseline", name + b + near->what, of_mixed);
            }
            // Digit pictures beside a font's letter or digit stand as tall as its capitals: from three quarters
            // to seven sixths of the rows they fill.
            if (n.pictured && near->glyph && near->cp < 0x80 && isalnum((int)near->cp)) {
                const glyph_trace::Glyph& g = s.f.glyphs[near->glyph - 1];
                const double caps = g.cap1 - g.cap0;
                if (g.measured && caps > 0 && (n.tall > caps * 7 / 6 || n.tall < caps * 3 / 4)) {
                    snprintf(b, sizeof b, ", frame %llu: its digits %.1f px tall beside capitals %.1f px tall: ",
                             (unsigned long long)s.f.frame, n.tall, caps);
                    report(n.text + " " + first.key + " " + near->key + " height", name + b + near->what);
                }
            }
            if (!n.pictured || near->cp || near->word.empty() || !isalpha((unsigned char)near->word[0])) continue;
            const double ratio = near->ink.h() / n.tall;
            if (ratio < 1 || ratio > 16.0 / 9) {
                snprintf(b, sizeof b, ", frame %llu: its digits %.1f px tall beside a word whose face stands %.1f px tall: ",
                         (unsigned long long)s.f.frame, n.tall, near->ink.h());
                report(n.text + " " + first.key + " " + near->key + " size", name + b + near->what);
            }
            if (gap_near > 2 * n.tall) {
                snprintf(b, sizeof b, ", frame %llu: %.1f px %s ", (unsigned long long)s.f.frame, gap_near,
                         after ? "before" : "after");
                report(n.text + " " + first.key + " " + near->key + " gap", name + b + near->what);
            }
        }
    }
    if (any) ++*judged;
}

// The numbers off the baseline of the words on their rows (and a picture's word beside a pictured
// number in another size or apart from it), each once (the first forty); judged counts the
// frames with a number beside a word. Given mixed, the baselines of digit pictures beside a
// font's glyphs go there.
inline std::vector<std::string> misfits(const std::string& trace, const glyph_trace::Cells& cells, int* judged,
                                        std::string* why, std::vector<std::string>* mixed = nullptr) {
    glyph_trace::Book book;
    book.cells = &cells;
    std::vector<std::string> out, seen;
    *judged = 0;
    if (!glyph_trace::judge_frames(&book, trace, why, [&](Scene& s) { judge(s, judged, &out, &seen, mixed); }))
        out.push_back("unread: " + *why);
    return out;
}

}   // namespace number_rows
