// Key rows' words on their keys' middles: the word after a key icon on its line (the nearest
// letter right of the icon, or left of it when none is right, within three icons' height and on
// the icon's rows, not a label drawn within an icon nor a word left of another key) stands with
// its line's middle (the rows its font's capitals fill, or a picture's word's ink) within a unit
// of the icon's middle (a unit: the frame's width over 480), no letter of another word nearer to it
// than a blank (a quarter of the letter's size); and the words after keys on each
// other's rows, with no other letter between them (one row of hints), stand level with each
// other within a unit; and in a key row's box, its keys evenly apart from their words and from the
// words before them. Judged once the icon stands, on the runs that ask for it, in the boxes of the
// kinds they name or in all (key_words_level below).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/covers.h"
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
    // A letter under an opaque picture drawn after it (the grid under a question) is no key's word.
    std::optional<Sight> sight;
    const auto unseen = [&](const Letter& l) {
        if (!sight) sight.emplace(s);
        return sight->hidden(l.ink, l.layer, l.box);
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
            const bool near_right = after > -0.25 * h && after < gr, near_left = !past_key && before > -0.25 * h && before < gl;
            if ((near_right || near_left) && unseen(l)) continue;
            if (near_right) right = &l, gr = after;
            if (near_left) left = &l, gl = before;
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
            if (gap < -0.25 * h || gap >= 0.25 * letter_size(s, l) || unseen(l)) continue;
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

// The keys of a row drawn in a box of a kind named stand evenly along it: from each key's icon to
// its word, and from a word to the next key's icon, the gaps between their inks are even across
// the row within a unit and a half (keys of a group that share a word stand icon by icon, and
// have no gaps of their own). Judged once the row's icons stand.
inline void judge_key_row_gaps(Scene& s, const std::set<std::string>& kinds) {
    const double unit = s.f.w / 480.0;
    std::set<uint32_t> rows;
    for (const Drawn& m : s.marks)
        if (m.kind == "icon" && m.box && s.box(m.box) && kinds.count(s.box(m.box)->kind)) rows.insert(m.box);
    struct Gap {
        double px;
        std::string what;
    };
    for (const uint32_t row : rows) {
        std::vector<const Drawn*> icons;
        bool stands = true;
        for (const Drawn& m : s.marks)
            if (m.kind == "icon" && m.box == row) icons.push_back(&m), stands = stands && s.standing(m.place);
        if (!stands) continue;
        std::sort(icons.begin(), icons.end(), [](const Drawn* a, const Drawn* b) { return a->at.x0 < b->at.x0; });
        std::vector<Gap> to_word, to_key;
        for (size_t i = 0; i < icons.size(); i++) {
            const Drawn& k = *icons[i];
            const double end = i + 1 < icons.size() ? icons[i + 1]->at.x0 : 1e9;
            const Letter *first = nullptr, *last = nullptr;
            for (const Letter& l : s.letters) {
                const double cx = (l.ink.x0 + l.ink.x1) / 2;
                if (l.box != row || !s.on_screen(l) || cx <= k.at.x1 || cx >= end || !on_rows(l.ink, k.at)) continue;
                if (!first || l.ink.x0 < first->ink.x0) first = &l;
                if (!last || l.ink.x1 > last->ink.x1) last = &l;
            }
            if (!first) continue;   // a key of a group: the next key's word is its
            to_word.push_back({first->ink.x0 - k.at.x1, "from " + k.what + " to " + first->what});
            if (i + 1 < icons.size())
                to_key.push_back({icons[i + 1]->at.x0 - last->ink.x1, "from " + last->what + " to " + icons[i + 1]->what});
        }
        for (const auto* gaps : {&to_word, &to_key}) {
            if (gaps->size() < 2) continue;
            const auto [lo, hi] = std::minmax_element(gaps->begin(), gaps->end(),
                                                      [](const Gap& a, const Gap& b) { return a.px < b.px; });
            if (hi->px - lo->px <= 1.5 * unit) continue;
            char g[64];
            snprintf(g, sizeof g, " is %.1f px, ", hi->px);
            char h[64];
            snprintf(h, sizeof h, " %.1f px", lo->px);
            s.found(kKeyRow, std::string(gaps == &to_word ? "key to word " : "word to key ") + hi->what,
                    "in a key row the gap " + hi->what + g + lo->what + h);
        }
    }
}

// Every frame of the trace judged by the rules above alone, with the fixture's list (the icons in
// boxes of the kinds named, or all; the rows of even keys in boxes of the kinds even_rows names);
// false (with why) when the trace does not read.
inline bool key_words_level(const std::string& trace, const Cells& cells, Report* report, std::string* why,
                            const std::set<std::string>& kinds = {}, const std::set<std::string>& even_rows = {}) {
    Book book;
    book.cells = &cells;
    const bool ok = judge_frames(&book, trace, why, [&](Scene& s) {
        judge_key_words_level(s, kinds);
        judge_key_row_gaps(s, even_rows);
    });
    *report = book.report;
    return ok;
}

}   // namespace glyph_trace
