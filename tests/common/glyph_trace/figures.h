// Figures beside letters: a number drawn a digit picture at a time (a run of digit pictures) that
// stands by letters of a font (the nearest letter whose ink lies within one and a half of its
// capitals' height of the number's, on the number's line or over or under it) stands as tall as
// those capitals (its digits' ink from three quarters to four thirds of their height) and in a face
// of their font: its digits' advance over their height within a third of the font's own
// full-width digit's. And a number's sign drawn from a picture (its own or another) as a piece of
// its own beside it on its rows (a per cent after it, a minus or a plus before it) reads with it as one word: no
// further from its figure than twice the gaps between its digits (their median; a lone digit's
// those of its picture's other numbers) and a tenth of the digits' size past them, and on its
// rows (a per cent on the digits' baseline, a plus or minus on their middle). A number of a font's
// digits after a picture's word on its row stands on the word's baseline. A percentage (a number
// of digit pictures with its per cent after it) says what it counts: a word (a font's letter, or a
// picture's word) stands within three of its digits' heights of it, or before it on its rows
// within eight. Judged once the number
// stands, on the runs that ask for it (misfits below).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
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
                // The texel's width by the cell the layout laid (its advance) where the quad drawn
                // is that cell rounded to whole pixels.
                const double drawn_w = near->x1 - near->x0,
                             laid = std::abs(near->adv - drawn_w) < 1 ? near->adv : drawn_w;
                const double sx = laid / (near->cp < 0x80 ? page->w / 2 : page->w), sy = (near->y1 - near->y0) / page->h;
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

// A number's sign drawn from a picture as a piece of its own (not in its run of digits) that
// stands apart from it: beside it on its rows, further from it than a word's letters stand. A lone
// digit's gap is the one its picture's numbers of more digits show in the trace (as a part of its
// size), judged at the trace's end; none seen, it is not judged.
struct Signs {
    std::map<std::string, double> gap;   // by picture and digit height: the digits' gap over their size
    struct Lone {
        std::string sheet, key, what;
        double nearest, size;
    };
    std::vector<Lone> lone;
};
inline void sign_found(const std::string& key, const std::string& what, std::vector<std::string>* out,
                       std::vector<std::string>* seen) {
    if (std::find(seen->begin(), seen->end(), key) != seen->end() || seen->size() >= 12) return;
    seen->push_back(key);
    out->push_back(what);
}
inline bool apart(double nearest, double usual, double size) {
    return nearest > 2 * std::max(usual, 0.02 * size) && nearest - usual > 0.1 * size;
}
inline void judge_signs(Scene& s, Signs* signs, std::vector<std::string>* out, std::vector<std::string>* seen) {
    const std::vector<Letter>& letters = s.letters;
    const auto sheet = [&](const Letter& l) {
        return l.quad ? s.f.quads[l.quad - 1].name + " " + std::to_string(std::lround(l.ink.h())) : std::string();
    };
    // The signs' places, asked after in every frame so that they stand in the next.
    std::vector<bool> stands(letters.size());
    for (size_t i = 0; i < letters.size(); i++)
        stands[i] = letters[i].word.size() == 1 && strchr("%+-", letters[i].word[0]) && s.standing(letters[i].place);
    for (const std::vector<size_t>& run : s.digit_runs) {
        std::vector<size_t> r;
        for (size_t i : run)
            if (isdigit((unsigned char)letters[i].word[0])) r.push_back(i);
        if (r.empty() || r.size() != run.size() || !s.standing(letters[r.back()].place)) continue;
        std::sort(r.begin(), r.end(), [&](size_t a, size_t b) { return letters[a].ink.x0 < letters[b].ink.x0; });
        std::string number;
        const std::vector<double> gaps = digit_gaps(letters, r, &number);
        const Letter &first = letters[r.front()], &last = letters[r.back()];
        const double usual = gaps.empty() ? 0 : gaps[gaps.size() / 2], size = last.ink.h() / (1 - 0.1 - 1.0 / 6);
        if (!gaps.empty()) signs->gap.emplace(sheet(last), usual / size);
        for (const bool after : {true, false}) {
            const Letter& d = after ? last : first;
            const Letter* sign = nullptr;
            double nearest = size;
            for (size_t i = 0; i < letters.size(); i++) {
                const Letter& l = letters[i];
                if (!stands[i] || !strchr(after ? "%" : "+-", l.word[0]) || !l.quad ||
                    std::find(run.begin(), run.end(), i) != run.end())
                    continue;
                if (std::min(l.ink.y1, d.ink.y1) - std::max(l.ink.y0, d.ink.y0) < 0.4 * std::min(l.ink.h(), d.ink.h()))
                    continue;
                const double gap = after ? l.ink.x0 - d.ink.x1 : d.ink.x0 - l.ink.x1;
                if (gap > -0.25 * d.ink.w() && gap < nearest) sign = &l, nearest = gap;
            }
            if (!sign) continue;
            const std::string key = number + " " + sign->word + " " + last.key,
                              what = "frame " + std::to_string(s.f.frame) + ": " + sign->what + " stands " +
                                     std::to_string(std::lround(nearest)) + " px " + (after ? "after" : "before") +
                                     " the number \"" + number + "\"";
            // Its rows: a per cent on the digits' baseline (its ink's bottom on theirs), a plus or a
            // minus on their middle, within a pixel or a fiftieth of their size.
            const double off =
                after ? sign->ink.y1 - d.ink.y1 : (sign->ink.y0 + sign->ink.y1 - d.ink.y0 - d.ink.y1) / 2;
            if (std::abs(off) > std::max(1.0, size / 50)) {
                char b[96];
                snprintf(b, sizeof b, ": its ink's %s %.1f px %s the digits'", after ? "bottom" : "middle", std::abs(off),
                         off > 0 ? "below" : "above");
                sign_found(key + " rows", what + b, out, seen);
            }
            if (gaps.empty()) {
                signs->lone.push_back({sheet(last), key, what, nearest, size});
                continue;
            }
            if (!apart(nearest, usual, size)) continue;
            char b[96];
            snprintf(b, sizeof b, ", whose digits stand %.1f px apart (size %.1f)", usual, size);
            sign_found(key, what + b, out, seen);
        }
    }
}
// The lone digits' signs, by the gaps their pictures' numbers show.
inline void judge_lone_signs(const Signs& signs, std::vector<std::string>* out, std::vector<std::string>* seen) {
    for (const Signs::Lone& l : signs.lone) {
        const auto g = signs.gap.find(l.sheet);
        if (g == signs.gap.end() || !apart(l.nearest, g->second * l.size, l.size)) continue;
        char b[120];
        snprintf(b, sizeof b, ", a lone digit, whose picture's digits stand %.1f px apart (size %.1f)", g->second * l.size,
                 l.size);
        sign_found(l.key, l.what + b, out, seen);
    }
}

// A number a text draws in a font's digits (narrow or full-width) after a word of a picture on its row (a label the
// screen's picture writes, its box down to its baseline) stands on the word's baseline: the
// digits' ink bottom within 2 px of it. The word the nearest before the number's first digit,
// no further than its own height from it.
inline void judge_labelled(Scene& s, std::vector<std::string>* out, std::vector<std::string>* seen) {
    const std::vector<Letter>& letters = s.letters;
    const auto digit = [](uint32_t cp) { return (cp >= '0' && cp <= '9') || (cp >= 0xFF10 && cp <= 0xFF19); };
    // The words' places, asked after in every frame so that they stand in the next.
    std::vector<bool> stands(letters.size());
    for (size_t i = 0; i < letters.size(); i++) stands[i] = s.standing(letters[i].place);
    for (size_t i = 0; i < letters.size(); i++) {
        const Letter& d = letters[i];
        if (!digit(d.cp) || !stands[i]) continue;
        bool first = true;   // no digit of its line just before it
        for (const Letter& o : letters)
            if (&o != &d && digit(o.cp) && o.ink.x1 <= d.ink.x0 &&
                d.ink.x0 - o.ink.x1 < d.ink.h() && std::abs(o.ink.y1 - d.ink.y1) < 0.25 * d.ink.h())
                first = false;
        if (!first) continue;
        const Letter* word = nullptr;
        double nearest = 1e18;
        for (size_t k = 0; k < letters.size(); k++) {
            const Letter& w = letters[k];
            if (w.cp || !w.quad || w.word.size() < 2 || !isalpha((unsigned char)w.word[0]) || !stands[k]) continue;
            const double gap = d.ink.x0 - w.ink.x1;
            if (gap < 0 || gap > w.ink.h() || gap >= nearest) continue;
            if (std::min(w.ink.y1, d.ink.y1) - std::max(w.ink.y0, d.ink.y0) < 0.4 * std::min(w.ink.h(), d.ink.h()))
                continue;
            word = &w, nearest = gap;
        }
        if (!word) continue;
        const double off = d.ink.y1 - word->ink.y1;
        if (std::abs(off) <= 2) continue;
        char b[160];
        snprintf(b, sizeof b, "frame %llu: the number drawn from (%.0f, %.0f) after ", (unsigned long long)s.f.frame,
                 d.ink.x0, d.ink.y0);
        char c[96];
        snprintf(c, sizeof c, ": its ink's bottom %.1f px %s the word's baseline", std::abs(off), off > 0 ? "below" : "above");
        sign_found(word->word + " " + d.key + " baseline", b + word->what + c, out, seen);
    }
}

// A percentage of digit pictures with no word near it to say what it counts; percentages counts
// those judged.
// A percentage's word before it keeps clear of its digits: a quarter of their height.
constexpr double kLabelGap = 0.25;
inline void judge_bare(Scene& s, int* percentages, std::vector<std::string>* out, std::vector<std::string>* seen) {
    const std::vector<Letter>& letters = s.letters;
    for (const std::vector<size_t>& run : s.digit_runs) {
        // Its digits (the run may hold its signs too).
        std::string number;
        Area at{1e18, 1e18, -1e18, -1e18};
        bool digits = true;
        for (size_t i : run) {
            if (!isdigit((unsigned char)letters[i].word[0])) {
                digits = digits && strchr("%+-", letters[i].word[0]);
                continue;
            }
            const Area& a = letters[i].ink;
            at = {std::min(at.x0, a.x0), std::min(at.y0, a.y0), std::max(at.x1, a.x1), std::max(at.y1, a.y1)};
            number += letters[i].word;
        }
        if (!digits || number.empty() || !s.standing(letters[run[0]].place)) continue;
        const double tall = at.h();
        // Its per cent: on its rows, just after it.
        const Letter* sign = nullptr;
        for (const Letter& l : letters)
            if (l.quad && l.word == "%" && l.ink.x0 >= at.x1 - 0.25 * tall && l.ink.x0 - at.x1 < tall &&
                std::min(l.ink.y1, at.y1) - std::max(l.ink.y0, at.y0) >= 0.4 * std::min(l.ink.h(), tall))
                sign = &l;
        if (!sign) continue;
        ++*percentages;
        const Area whole{at.x0, std::min(at.y0, sign->ink.y0), sign->ink.x1, std::max(at.y1, sign->ink.y1)};
        // The word before it on its rows ends kLabelGap of its digits' height or more before them.
        {
            double end = -1e18;
            const auto before = [&](const Area& a) {
                const bool row = std::min(a.y1, at.y1) - std::max(a.y0, at.y0) >= 0.4 * std::min(a.h(), tall);
                if (row && a.x0 < at.x0 && a.x1 > at.x0 - kLabelGap * tall) end = std::max(end, a.x1);
            };
            for (const Glyph& g : s.f.glyphs)
                if (g.inked() && g.alpha >= glyph_trace::kSeen && g.cp != ' ' && !(g.cp >= '0' && g.cp <= '9'))
                    before({g.measured ? g.ix0 : g.x0, g.top(), g.measured ? g.ix1 : g.x1, g.bottom()});
            for (const Letter& l : letters)
                if (!l.cp && l.quad && l.word.size() >= 2 && isalpha((unsigned char)l.word[0])) before(l.ink);
            const std::string key = number + "% gap " + letters[run[0]].key;
            if (end > -1e18 && std::find(seen->begin(), seen->end(), key) == seen->end() && seen->size() < 12) {
                seen->push_back(key);
                char b[240];
                snprintf(b, sizeof b, "frame %llu: the word before the percentage \"%s%%\" at (%.0f, %.0f)-(%.0f, %.0f) ends %.1f px from its digits, under %.1f px",
                         (unsigned long long)s.f.frame, number.c_str(), whole.x0, whole.y0, whole.x1, whole.y1, at.x0 - end,
                         kLabelGap * tall);
                out->push_back(b);
            }
        }
        // Near it, or before it on its rows (a label at the start of its line).
        const auto near = [&](const Area& a) {
            const double dx = std::max({a.x0 - whole.x1, whole.x0 - a.x1, 0.0}),
                         dy = std::max({a.y0 - whole.y1, whole.y0 - a.y1, 0.0});
            const bool row = std::min(a.y1, at.y1) - std::max(a.y0, at.y0) >= 0.4 * std::min(a.h(), tall);
            return std::hypot(dx, dy) <= 3 * tall || (row && a.x1 <= whole.x0 && dx <= 8 * tall);
        };
        bool said = false;
        for (const Glyph& g : s.f.glyphs)
            if (!said && g.inked() && g.alpha >= glyph_trace::kSeen && g.cp < 0x80 && isalpha((int)g.cp))
                said = near({g.measured ? g.ix0 : g.x0, g.top(), g.measured ? g.ix1 : g.x1, g.bottom()});
        for (const Letter& l : letters)
            if (!said && !l.cp && l.quad && l.word.size() >= 2 && isalpha((unsigned char)l.word[0])) said = near(l.ink);
        if (said) continue;
        const std::string key = number + "% " + letters[run[0]].key;
        if (std::find(seen->begin(), seen->end(), key) != seen->end() || seen->size() >= 12) continue;
        seen->push_back(key);
        char b[200];
        snprintf(b, sizeof b, "frame %llu: the percentage \"%s%%\" at (%.0f, %.0f)-(%.0f, %.0f) stands bare: no word within %.0f px says what it counts",
                 (unsigned long long)s.f.frame, number.c_str(), whole.x0, whole.y0, whole.x1, whole.y1, 3 * tall);
        out->push_back(b);
    }
}

// The numbers beside letters that stand in another face or height than theirs, and the signs that
// stand apart from their numbers, each once (the first dozen); numbers counts the frames' numbers
// judged beside letters. With bare, the percentages that say not what they count go there, and
// their count into percentages.
inline std::vector<std::string> misfits(const std::string& trace, const Cells& cells, int* numbers, std::string* why,
                                        std::vector<std::string>* bare = nullptr, int* percentages = nullptr) {
    glyph_trace::Book book;
    book.cells = &cells;
    std::vector<std::string> out, seen, bare_seen;
    Signs signs;
    int counted = 0;
    *numbers = 0;
    if (!glyph_trace::judge_frames(&book, trace, why,
                                   [&](Scene& s) {
                                       judge(s, cells, numbers, &out, &seen);
                                       judge_signs(s, &signs, &out, &seen);
                                       judge_labelled(s, &out, &seen);
                                       if (bare) judge_bare(s, &counted, bare, &bare_seen);
                                   }))
        out.push_back("unread: " + *why);
    judge_lone_signs(signs, &out, &seen);
    if (percentages) *percentages = counted;
    return out;
}

// The percentages that say not what they count alone, each once (the first dozen).
inline std::vector<std::string> bare(const std::string& trace, const Cells& cells, int* percentages, std::string* why) {
    glyph_trace::Book book;
    book.cells = &cells;
    std::vector<std::string> out, seen;
    *percentages = 0;
    if (!glyph_trace::judge_frames(&book, trace, why, [&](Scene& s) { judge_bare(s, percentages, &out, &seen); }))
        out.push_back("unread: " + *why);
    return out;
}

}   // namespace figures
