// Key rows' words on their keys' middles: the word after a key icon on its line (the nearest
// letter right of the icon, or left of it when none is right, within three icons' height and on
// the icon's rows, not a label drawn within an icon nor a word left of another key) stands with
// its line's middle (the rows its font's capitals fill, or a picture's word's ink) within a unit
// of the icon's middle (a unit: the frame's width over 480). Judged once the icon stands, on the
// runs that ask for it, in the boxes of the kinds they name or in all (key_words_level below).
#pragma once

#include <cmath>
#include <cstdio>
#include <set>
#include <string>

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
        const double d = mid(line_rows(s, *word)) - mid(m.at);
        if (std::abs(d) <= unit) continue;
        char b[96];
        snprintf(b, sizeof b, " stands %.1f px %s than the middle of ", std::abs(d), d > 0 ? "lower" : "higher");
        s.found(kKeyRow, "word level " + m.what, "the line of " + word->what + b + m.what + ", its key");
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
