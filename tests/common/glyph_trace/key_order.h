// A key's word after its icon: on a key row, read left to right, each key is its icon then the word
// that names what it does. A word standing just before an icon (within the icon's height), where
// nothing stands after that icon before the row's next icon, reads as the word of the key before it
// ("Back (B) (A) Select" reads as a word with no key, then two keys): reported, once for each word.
// Icons side by side (a pad's pair) share the word after the last; a word between two icons is the
// first's (a name between the arrows that move through it); a row of one icon is a line's own (an
// icon in a story's text). An icon's own letter (ink on the icon) is no word of the row; a
// message's prose and a ring's slots, which place their words round their icons, are not key rows.
#pragma once

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/scene.h"

namespace key_order {

using glyph_trace::Area;
using glyph_trace::Drawn;
using glyph_trace::Letter;
using glyph_trace::Scene;

inline void judge(Scene& s, int* judged, std::vector<std::string>* out, std::set<std::string>* seen) {
    const auto prose = [&](uint32_t box) {
        const glyph_trace::Box* b = s.box(box);
        return b && (b->kind == "message_window" || b->kind == "ring");
    };
    std::vector<const Drawn*> icons;
    for (const Drawn& m : s.marks)
        if (m.kind == "icon" && !prose(m.box) && m.at.x1 > 0 && m.at.x0 < s.f.w && m.at.y1 > 0 && m.at.y0 < s.f.h) icons.push_back(&m);
    const auto on_icon = [&](const Area& a) {
        const double cx = (a.x0 + a.x1) / 2, cy = (a.y0 + a.y1) / 2;
        for (const Drawn* i : icons)
            if (cx >= i->at.x0 && cx <= i->at.x1 && cy >= i->at.y0 && cy <= i->at.y1) return true;
        return false;
    };
    // The row's letters beside an icon: their ink's middle within its rows, no taller than half
    // again its height.
    std::vector<const Letter*> words;
    for (const Letter& l : s.letters)
        if (s.on_screen(l) && !on_icon(l.ink) && !prose(l.box)) words.push_back(&l);
    for (const Drawn* icon : icons) {
        const Area& a = icon->at;
        const double h = a.h();
        if (h <= 0) continue;
        const auto on_row = [&](const Area& b) {
            const double cy = (b.y0 + b.y1) / 2;
            return cy >= a.y0 && cy <= a.y1 && b.h() <= 1.5 * h;
        };
        // The icons standing next to it on its right (a pad's pair: within half its height) share
        // the word after the last of them, before the row's next icon.
        const auto next_icon = [&](const Area& from) -> const Drawn* {
            const Drawn* n = nullptr;
            for (const Drawn* o : icons)
                if (o != icon && on_row(o->at) && o->at.x0 >= from.x1 - 1 && (!n || o->at.x0 < n->at.x0)) n = o;
            return n;
        };
        Area last = a;
        const Drawn* n = next_icon(last);
        for (int k = 0; n && n->at.x0 - last.x1 < 0.5 * h && k < 8; k++) {
            last = n->at;
            n = next_icon(last);
        }
        const double next = n ? std::min(n->at.x0, last.x1 + h) : last.x1 + h;
        const Letter* before = nullptr;
        bool after = false;
        for (const Letter* l : words) {
            if (!on_row(l->ink)) continue;
            if (l->ink.x1 <= a.x0 + 1 && l->ink.x1 > a.x0 - h && (!before || l->ink.x1 > before->ink.x1)) before = l;
            if (l->ink.x0 >= last.x1 - 1 && l->ink.x0 < next) after = true;
        }
        if (!before) continue;
        // A key row holds more than this icon; a word after an icon before it is that key's (a
        // name between the two arrows that move through it): the word's letters run back to its
        // line's first on the row, or while their cells stand closer than half the icon's height.
        bool row = false;
        for (const Drawn* o : icons) row |= o != icon && on_row(o->at);
        if (!row) continue;
        // A glyph's cell, a picture word's ink.
        const auto cell = [&](const Letter* l) {
            if (!l->glyph) return l->ink;
            const glyph_trace::Glyph& g = s.f.glyphs[l->glyph - 1];
            return Area{g.x0, l->ink.y0, g.x1, l->ink.y1};
        };
        const Letter* first = before;
        for (bool grew = true; grew;) {
            grew = false;
            for (const Letter* l : words)
                if (l != first && on_row(l->ink) && l->ink.x1 <= first->ink.x0 + 1 &&
                    ((l->glyph && first->glyph && l->key == first->key) || cell(first).x0 - cell(l).x1 < 0.5 * h)) {
                    first = l;
                    grew = true;
                    break;
                }
        }
        bool keyed = false;
        for (const Drawn* o : icons)
            keyed |= o != icon && on_row(o->at) && o->at.x1 <= cell(first).x0 + 1 && o->at.x1 > cell(first).x0 - h;
        if (keyed) continue;
        ++*judged;
        if (after) continue;
        if (seen->size() >= 12 || !seen->insert(before->key).second) continue;
        char b[200];
        snprintf(b, sizeof b, " stands %.1f px before the icon at (%.1f, %.1f)-(%.1f, %.1f), which has no word after it",
                 a.x0 - before->ink.x1, a.x0, a.y0, a.x1, a.y1);
        out->push_back("frame " + std::to_string(s.f.frame) + ": " + before->what + b + " (" + icon->what +
                       "): the word reads as its key's, the key's name stands before it");
    }
}

// The words that stand before their keys' icons, each once (the first dozen); judged counts the
// icons of key rows judged that have a word of no key before them.
inline std::vector<std::string> before_icons(const std::string& trace, const glyph_trace::Cells& cells, int* judged,
                                             std::string* why) {
    *judged = 0;
    return glyph_trace::findings(trace, cells, why, [&](Scene& s, std::vector<std::string>* out, std::set<std::string>* seen) {
        judge(s, judged, out, seen);
    });
}

}   // namespace key_order
