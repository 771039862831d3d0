// Letters set one by one in a row of cells (each glyph a layout of its own: a name's characters,
// a grid's keys) read as one word where they stand closer than a letter's size and no blank lies
// between them; a reader sees such a word spread where one gap between its letters' ink is more
// than half as wide again as the word's others (their lower median) and wider than them by a
// quarter of the letters' size: a letter set left in its cell leaves its narrow neighbour's gap
// open, where a letter centred in its cell leaves the gaps even. Judged on the runs that ask for
// it (letter_gaps below).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "tests/common/glyph_trace/scene.h"

namespace glyph_trace {

inline void judge_letter_gaps(Scene& s) {
    const Frame& f = s.f;
    std::map<uint32_t, int> per_line;
    for (const Glyph& g : f.glyphs)
        if (g.inked()) per_line[g.line]++;
    // The lone letters by their row: cell rows, size and box.
    std::map<std::tuple<long, long, long, uint32_t>, std::vector<const Glyph*>> rows;
    for (const Glyph& g : f.glyphs)
        if (g.inked() && g.alpha >= kSeen && per_line[g.line] == 1)
            rows[{std::lround(g.y0), std::lround(g.y1), std::lround(g.size), g.box}].push_back(&g);
    const auto blank_between = [&](const Glyph& a, const Glyph& b) {
        for (const Glyph& k : f.glyphs)
            if (k.blank && k.pen >= a.ix1 - 1 && k.pen <= b.ix0 + 1 && std::abs(k.peny - a.peny) < 0.6 * a.size)
                return true;
        return false;
    };
    for (auto& [row, letters] : rows) {
        std::sort(letters.begin(), letters.end(), [](const Glyph* a, const Glyph* b) { return a->ix0 < b->ix0; });
        for (size_t from = 0; from < letters.size();) {
            size_t to = from + 1;
            while (to < letters.size() && letters[to]->ix0 - letters[to - 1]->ix1 < 1.25 * letters[to]->size &&
                   !blank_between(*letters[to - 1], *letters[to]))
                to++;
            std::vector<double> gaps;
            for (size_t i = from + 1; i < to; i++) gaps.push_back(letters[i]->ix0 - letters[i - 1]->ix1);
            for (size_t i = 0; gaps.size() >= 3 && i < gaps.size(); i++) {
                std::vector<double> others = gaps;
                others.erase(others.begin() + (long)i);
                std::sort(others.begin(), others.end());
                const double usual = std::max(others[(others.size() - 1) / 2], 0.02 * letters[from]->size);
                if (gaps[i] <= 1.5 * usual || gaps[i] - usual < 0.25 * letters[from]->size) continue;
                std::string word;
                for (size_t k = from; k < to; k++) word += utf8(letters[k]->cp);
                char d[200];
                snprintf(d, sizeof d, " stand %.1f px apart ink to ink, their word's other letters %.1f (size %.1f)",
                         gaps[i], usual, letters[from]->size);
                s.found(kSpread, "cells " + word + " " + s.box_of(letters[from]->box),
                        char_name(letters[from + i]->cp) + " and " + char_name(letters[from + i + 1]->cp) + d +
                            ": a letter set aside in its cell; word \"" + word + "\", " + s.box_of(letters[from]->box));
                break;
            }
            from = to;
        }
    }
}

// The letters of one line read as words between its blanks: a reader sees a word spread where one
// gap between two of its letters' ink is more than twice the word's others (their lower median)
// and wider than them by a quarter of the letters' size (a letter whose advance runs on past its
// ink). Letters further apart than a letter and a quarter, and letters in different sizes, part.
// At a size whose layout holds the font page's texels exactly (exact: the size and its texel's
// width in pixels), a word of one-byte letters stands all its letters' ink equally apart: a gap
// wider than the others by half a texel is spread there too.
inline void judge_word_gaps(Scene& s, const std::map<long, double>& exact = {}) {
    const Frame& f = s.f;
    // A blank of the layout parts two letters where its pen lies between their inks; a letter's
    // filler (its two-byte unit's second half, drawn with it at its pen and advance) does not.
    const auto blank_between = [&](const Glyph& a, const Glyph& b) {
        for (const Glyph& k : f.glyphs)
            if (k.blank && k.line == a.line && !(k.layer == a.layer && std::abs(k.pen - (a.pen + a.adv)) < 0.5) &&
                k.pen >= a.ix1 - 1 && k.pen <= b.ix0 + 1 && std::abs(k.peny - a.peny) < 0.6 * a.size)
                return true;
        return false;
    };
    for (const std::vector<size_t>& line : s.lines) {
        // The line's words: runs of letters with no blank between.
        std::vector<std::vector<const Glyph*>> words(1);
        const Glyph* a = nullptr;
        for (size_t i : line) {
            const Glyph& g = f.glyphs[i];
            if (!g.inked() || g.alpha < kSeen) continue;
            if (a && (blank_between(*a, g) || g.ix0 - a->ix1 >= 1.25 * g.size ||
                      std::abs(g.size - a->size) > 0.01 * g.size))
                words.emplace_back();
            words.back().push_back(&g);
            a = &g;
        }
        for (const std::vector<const Glyph*>& w : words) {
            std::vector<double> gaps;
            bool one_byte = true;
            for (const Glyph* g : w) one_byte = one_byte && g->cp < 0x80;
            for (size_t i = 1; i < w.size(); i++) gaps.push_back(w[i]->ix0 - w[i - 1]->ix1);
            for (size_t i = 0; gaps.size() >= 2 && i < gaps.size(); i++) {
                std::vector<double> others = gaps;
                others.erase(others.begin() + (long)i);
                std::sort(others.begin(), others.end());
                const double size = w[0]->size, usual = std::max(others[(others.size() - 1) / 2], 0.02 * size);
                const auto texel = exact.find(std::lround(size));
                const bool held = texel != exact.end() && one_byte;
                if (held ? gaps[i] - usual < 0.5 * texel->second : gaps[i] <= 2 * usual || gaps[i] - usual < 0.25 * size)
                    continue;
                std::string word;
                for (const Glyph* g : w) word += utf8(g->cp);
                char d[240];
                snprintf(d, sizeof d, " stand %.1f px apart ink to ink, their word's other letters %.1f (size %.1f%s)",
                         gaps[i], usual, size, held ? ", its texels laid whole" : "");
                s.found(kSpread, s.line_key[line.front()] + " " + word,
                        char_name(w[i]->cp) + " and " + char_name(w[i + 1]->cp) + d + ": word \"" + word +
                            "\" of the line \"" + s.line_text(line) + "\", " + s.box_of(w[0]->box));
                break;
            }
        }
    }
}

// Every frame of the trace judged by the rules above alone, with the fixture's list (and the sizes
// laid exactly); false (with why) when the trace does not read.
inline bool letter_gaps(const std::string& trace, const Cells& cells, Report* report, std::string* why,
                        const std::map<long, double>& exact = {}) {
    Book book;
    book.cells = &cells;
    const bool ok = judge_frames(&book, trace, why, [&](Scene& s) {
        judge_letter_gaps(s);
        judge_word_gaps(s, exact);
    });
    *report = book.report;
    return ok;
}

}   // namespace glyph_trace
