// Key rows' words on their keys' middles: the word after a key icon on its line (the nearest
// letter right of the icon, or left of it when none is right, within three icons' height and on
// the icon's rows, not a label drawn within an icon nor a word left of another key) stands with
// its line's middle (the rows its font's capitals fill, or a picture's word's ink) within a unit
// of the icon's middle (a unit: the frame's width over 480), no letter of another word nearer to it
// than a blank (a quarter of the letter's size); and the words after keys on each
// other's rows, with no other letter between them (one row of hints), stand level with each
// other within a unit. Judged once the icon stands,
// on the runs that ask for it, in the boxes of the kinds they name or in all (key_words_level below).
#pragma once

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/marks.h"
#include "tests/common/glyph_trace/scene.h"

namespace glyph_trace {

inline void judge_key_words_level(Scene& s, const std::set<std::string>& kinds = {}) {
    const double unit = s.f.w / 480.0;
    const auto mid = [](const Area& a) { return (a.y0 + a.y1) / 2; };
    const auto asked = [&](uint32_t id) {
        const Box* b = s.box(id);
        return kinds.empty() || (b && kinds.count(b->kind));
    };
    // A letter within a standing icon is that icon's label, not a word beside another icon.
    const auto a_label = [&](double cx, double cy) {
        for (const Drawn& k : s.marks)
            if (k.kind == "icon" && s.standing(k.place) && cx > k.at.x0 && cx < k.at.x1 && cy > k.at.y0 && cy < k.at.y1)
                return true;
        return false;
    };
    struct Pair {
        const Drawn* key;
        const Letter* word;
        double middle;   // its word's line's
    };
    std::vector<Pair> pairs;
    for (const Drawn& m : s.marks) {
        if (m.kind != "icon" || !s.standing(m.place) || m.at.x1 <= 0 || m.at.x0 >= s.f.w || !asked(m.box)) continue;
        const double h = m.at.h();
        const Letter *right = nullptr, *left = nullptr;
        double gr = 3 * h, gl = 3 * h;
        for (const Letter& l : s.letters) {
            if (!s.on_screen(l) || !on_rows(l.ink, m.at)) continue;
            const double cx = (l.ink.x0 + l.ink.x1) / 2, cy = mid(l.ink);
            if (a_label(cx, cy)) continue;
            const double after = l.ink.x0 - m.at.x1, before = m.at.x0 - l.ink.x1;
            // A letter left of another key on the icon's rows is that key's word (keys of a group
            // share the word right of the last).
            bool past_key = false;
            for (const Drawn& k : s.marks)
                past_key = past_key || (&k != &m && k.kind == "icon" && s.standing(k.place) && on_rows(k.at, m.at) &&
                                        k.at.x1 <= m.at.x0 && k.at.x0 >= l.ink.x1);
            if (after > -0.25 * h && after < gr) right = &l, gr = after;
            if (!past_key && before > -0.25 * h && before < gl) left = &l, gl = before;
        }
        const Letter* word = right ? right : left;
        if (!word) continue;
        // Another word's letter closer to the key than a blank (a quarter of its size) reads as
        // the key's word.
        for (const Letter& l : s.letters) {
            if (!s.on_screen(l) || !on_rows(l.ink, m.at) || l.key == word->key) continue;
            const double cx = (l.ink.x0 + l.ink.x1) / 2;
            if (a_label(cx, mid(l.ink))) continue;
            const double gap = std::max(l.ink.x0 - m.at.x1, m.at.x0 - l.ink.x1);
            if (gap < -0.25 * h || gap >= 0.25 * letter_size(s, l)) continue;
            char g[96];
            snprintf(g, sizeof g, " stands %.1f px from ", gap);
            s.found(kKeyRow, "key by a word " + m.what, l.what + g + m.what + ", a key whose word it is not");
            break;
        }
        const double d = mid(line_rows(s, *word)) - mid(m.at);
        if (right) pairs.push_back({&m, word, mid(line_rows(s, *word))});
        if (std::abs(d) <= unit) continue;
        char b[96];
        snprintf(b, sizeof b, " stands %.1f px %s than the middle of ", std::abs(d), d > 0 ? "lower" : "higher");
        s.found(kKeyRow, "word level " + m.what, "the line of " + word->what + b + m.what + ", its key");
    }
    // The hints of one row (keys on each other's rows, each with its word after it, and no other
    // letter between them) stand level with each other.
    const auto line_of = [&](const Letter& l) {
        const auto k = l.glyph ? s.line_key.find(l.glyph - 1) : s.line_key.end();
        return k != s.line_key.end() ? k->second : l.key;
    };
    std::set<std::string> hint_lines;
    for (const Pair& p : pairs) hint_lines.insert(line_of(*p.word));
    const auto one_row = [&](const Pair& a, const Pair& b) {
        if (!on_rows(a.key->at, b.key->at)) return false;
        const double x0 = std::min(a.key->at.x1, b.key->at.x1), x1 = std::max(a.key->at.x0, b.key->at.x0);
        for (const Letter& l : s.letters) {
            const double cx = (l.ink.x0 + l.ink.x1) / 2;
            if (s.on_screen(l) && cx > x0 && cx < x1 && (on_rows(l.ink, a.key->at) || on_rows(l.ink, b.key->at)) &&
                !hint_lines.count(line_of(l)))
                return false;
        }
        return true;
    };
    for (size_t i = 0; i < pairs.size(); i++)
        for (size_t j = i + 1; j < pairs.size(); j++) {
            const Pair &a = pairs[i], &b = pairs[j];
            const double d = b.middle - a.middle;
            if (std::abs(d) <= unit || !one_row(a, b)) continue;
            char t[96];
            snprintf(t, sizeof t, " stands %.1f px %s than the line of ", std::abs(d), d > 0 ? "lower" : "higher");
            s.found(kKeyRow, "row level " + a.key->what + " " + b.key->what,
                    "the line of " + b.word->what + ", the word of " + b.key->what + t + a.word->what + ", the word of " +
                        a.key->what + " on its row");
        }
}

// Every frame of the trace judged by the rule above alone, with the fixture's list (the icons in
// boxes of the kinds named, or all); false (with why) when the trace does not read.
inline bool key_words_level(const std::string& trace, const Cells& cells, Report* report, std::string* why,
                            const std::set<std::string>& kinds = {}) {
    Book book;
    book.cells = &cells;
    const bool ok = judge_frames(&book, trace, why, [&](Scene& s) { judge_key_words_level(s, kinds); });
    *report = book.report;
    return ok;
}

}   // namespace glyph_trace
