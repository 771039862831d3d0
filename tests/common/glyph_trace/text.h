// Text: what a player reads of the letters. Each letter inside the screen, inside its box and not
// on a frame's line; no two letters of different texts on each other; the letters of a line (the
// glyphs one layout placed on one baseline) no further apart than their font's advance allows
// (full-width forms laid at a proportional pitch, by their ink; a ruby of them by the pitch of the
// word it stands over), no gap inside a word more than
// twice its others, a blank no wider than one space and every blank of a text shown, and no word
// spelt out a letter at a time; no placeholder text ("Message N", an unformatted "%s").
#pragma once

#include <regex>

#include "tests/common/glyph_trace/covers.h"

namespace glyph_trace {

// The allowance past a font's advance between neighbouring pens: the layouts round to whole
// units of a smaller screen.
inline double slack(double size) { return 0.2 * size + 2; }

// A page the screen scrolls: a picture drawn across the screen's whole width and taller than it by
// a tenth or more, which reaches past its top or its foot. Its words past the edge are not in view
// yet, not cut off.
inline bool scrolled_page(const Frame& f, const Quad& q) {
    const Area a = placed(q);
    return a.x0 <= 1 && a.x1 >= f.w - 1 && a.h() >= 1.1 * f.h;
}

// Places: inside the screen, inside the box, off the frames' lines. A letter wholly off the
// screen is cut off its text when its text shows on the screen, or its picture does; a text or
// picture wholly off the screen is not seen (an animation may park it there), nor a scrolled
// page's words past the screen's edge.
inline void judge_places(Scene& s, const Sight& v) {
    std::set<std::string> shown_texts;
    for (const Letter& l : s.letters)
        if (s.on_screen(l)) shown_texts.insert(l.key);
    const Frame& f = s.f;
    // A cover's frame is judged over the page under it once it stands where it is.
    std::set<const Line*> moving;
    for (const Line& line : s.rules)
        if (const Box* cover = s.box(line.box); cover && covering(cover->kind) && !s.standing("cover line " + whole(line.at)))
            moving.insert(&line);
    for (const Letter& l : s.letters) {
        if (!s.standing(l.place)) continue;
        const Area& a = l.ink;
        const bool seen_with = (s.on_screen(l) || shown_texts.count(l.key) || (l.quad && s.quad_seen(l.quad - 1))) &&
                               !(l.quad && scrolled_page(f, f.quads[l.quad - 1]));
        if ((a.x0 < -1 || a.y0 < -1 || a.x1 > f.w + 1 || a.y1 > f.h + 1) && seen_with)
            s.found(kOffScreen, l.key,
                    l.what + " lies outside the screen (0, 0)-(" + std::to_string(f.w) + ", " + std::to_string(f.h) + ")");
        if (const Box* b = s.box(l.box))
            if (a.x0 < b->x0 - 1 || a.y0 < b->y0 - 1 || a.x1 > b->x1 + 1 || a.y1 > b->y1 + 1)
                s.found(kOutOfBox, l.key, l.what + " lies outside its box");
        for (const Line& line : s.rules) {
            // The edge of a cover drawn over it, whose fill hides the letter's part under it
            // (the frame round the fill too, that cuts what it was cut to, and the rim a popup's
            // frame lays round its box over the page under it).
            const Box* cover = s.box(line.box);
            if (line.layer > l.layer && line.box && line.box != l.box && moving.count(&line)) continue;
            if (line.layer > l.layer && line.box && line.box != l.box &&
                (v.cut_by(line.box, a, l.layer) || (cover && covering(cover->kind) && !l.box) ||
                 std::find(l.cut_by.begin(), l.cut_by.end(), line.box) != l.cut_by.end()))
                continue;
            const Area o = meet(a, line.at);
            // The part of the line under the letter is seen unless an opaque picture drawn
            // after the line lies over it (a panel's fill over a window's edge).
            if (o.w() > 1 && o.h() > 1 && o.area() > 0.05 * a.area() && !v.hidden(o, line.layer)) {
                s.found(kOutOfBox, l.key,
                        l.what + " lies on " + line.what + " " + rect(line.at.x0, line.at.y0, line.at.x1, line.at.y1));
                break;
            }
        }
    }
}

// Whether the part o of a letter lies under a cover drawn over it that hides it there (a notice
// over a word whose ends stand out on either side of it).
inline bool under_cover(const Scene& s, const Letter& l, const Area& o) {
    for (uint32_t id : l.cut_by)
        if (const Box* b = s.box(id); b && meet(o, {b->x0, b->y0, b->x1, b->y1}).area() >= 0.9 * o.area()) return true;
    return false;
}

// Overlaps: letters by their ink's left edge, each against those that start before it ends. Two
// texts on each other are judged once both stand, or once they have been so for two frames
// running: a row that starts its slide from behind another is motion, the same two texts on each
// other in the next frame too are not.
inline void judge_overlaps(Scene& s) {
    const std::vector<Letter>& letters = s.letters;
    std::set<std::string> overlapping;
    std::vector<size_t> order(letters.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return letters[a].ink.x0 < letters[b].ink.x0; });
    for (size_t a = 0; a < order.size(); a++) {
        const Letter& p = letters[order[a]];
        for (size_t b = a + 1; b < order.size() && letters[order[b]].ink.x0 < p.ink.x1; b++) {
            const Letter& q = letters[order[b]];
            if (p.key == q.key || !s.on_screen(p) || !s.on_screen(q)) continue;   // one text, or unseen
            if (p.cp && p.cp == q.cp) continue;                 // a shadow or an outline of the same glyph
            if (!p.cp && !q.cp && p.word == q.word) continue;   // a picture drawn twice over
            const Area o = meet(p.ink, q.ink);
            const double wx = std::min(p.ink.w(), q.ink.w()), hy = std::min(p.ink.h(), q.ink.h());
            // Rows that meet by a fifth of a row once both stand, by half while one moves (a row
            // sliding out from behind another clears it); a picture's words, any row.
            const bool still = s.b.before.count(p.place) && s.b.before.count(q.place);
            const double rows = !p.cp && !q.cp ? 1.0 : std::max(1.0, (still ? 0.2 : 0.5) * hy);
            if (!(o.w() > std::max(1.0, 0.2 * wx) && o.h() > rows)) continue;
            if (under_cover(s, p, o) || under_cover(s, q, o)) continue;   // one is hidden there
            const std::string pair = std::min(p.key, q.key) + " and " + std::max(p.key, q.key);
            overlapping.insert(pair);
            if (!still && !s.b.overlapping_before.count(pair)) continue;
            s.found(kOverlap, pair, p.what + " and " + q.what + " overlap");
            break;
        }
    }
    s.b.overlapping_before = std::move(overlapping);
}

// A letter drawn twice over itself: the same glyph of one text and line at the same place in one
// draw (a stale quad drawn again), once it stands.
inline void judge_doubled(Scene& s) {
    std::set<std::string> drawn;
    for (const Letter& l : s.letters) {
        if (!l.glyph) continue;
        const Glyph& g = s.f.glyphs[l.glyph - 1];
        char k[200];
        snprintf(k, sizeof k, "%d %u %u %u %.1f %.1f %.1f %.1f", g.layer, g.line, g.text, g.cp, g.x0, g.y0, g.x1, g.y1);
        if (drawn.insert(k).second || !s.standing(l.place)) continue;
        s.found(kOverlap, l.key, l.what + " is drawn twice over itself");
    }
}

// The pitch of the word a line stands over as its ruby (full-width letters with no blank between,
// at most 0.7 of the word's size, their cells ending above the word's by at most three quarters of
// their size, in its box): the pen steps of the word's letters under the ruby with no blank
// between (their median), else their advance; 0 when the line is no ruby.
inline double ruby_pitch(const Scene& s, const std::vector<size_t>& line) {
    const Frame& f = s.f;
    const Glyph* r = nullptr;
    double x0 = 1e18, x1 = -1e18;
    for (size_t i : line) {
        const Glyph& g = f.glyphs[i];
        if (g.blank && r) return 0;
        if (!g.inked()) continue;
        if (g.adv < 0.75 * g.size) return 0;
        r = r ? r : &g, x0 = std::min(x0, g.x0), x1 = std::max(x1, g.x1);
    }
    if (!r) return 0;
    for (const std::vector<size_t>& base : s.lines) {
        std::vector<const Glyph*> under, blanks;
        for (size_t i : base) {
            const Glyph& g = f.glyphs[i];
            if (g.blank) blanks.push_back(&g);
            if (!g.inked() || g.box != r->box || r->size > 0.7 * g.size || g.x1 <= x0 || g.x0 >= x1) continue;
            if (g.y0 < r->y1 - 0.25 * r->size || g.y0 > r->y1 + 0.75 * r->size) continue;
            under.push_back(&g);
        }
        if (under.empty()) continue;
        std::vector<double> steps, advs;
        for (size_t k = 0; k < under.size(); k++) {
            advs.push_back(under[k]->adv);
            bool parted = false;
            for (const Glyph* b : blanks)
                parted = parted || (k && b->pen > under[k - 1]->pen + 0.5 && b->pen < under[k]->pen);
            if (k && !parted) steps.push_back(under[k]->pen - under[k - 1]->pen);
        }
        std::vector<double>& v = steps.empty() ? advs : steps;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
    return 0;
}

// Spread letters and wide blanks: on each line, the next letter no further than the advance,
// and a blank between them no wider than one space; no two letters in a row that stand alone
// between blanks (a word spelt out a letter at a time).
inline void judge_spread(Scene& s) {
    const Frame& f = s.f;
    for (const std::vector<size_t>& line : s.lines) {
        // Full-width forms laid at a proportional pitch: their font's advance is a whole cell,
        // but the letters of a word step by less. There a letter's ink is judged against its
        // neighbour's, and a blank is a half-width space, whatever its code's width.
        bool narrow = false;
        {
            std::vector<double> steps;
            const Glyph* p = nullptr;
            bool parted = false;
            for (size_t i : line) {
                const Glyph& g = f.glyphs[i];
                if (g.blank) parted = parted || (p && g.pen > p->pen + 0.5);
                if (!g.inked()) continue;
                if (p && !parted && p->adv >= 0.75 * p->size) steps.push_back((g.pen - p->pen) / p->size);
                p = &g, parted = false;
            }
            std::sort(steps.begin(), steps.end());
            narrow = !steps.empty() && steps[steps.size() / 2] < 0.75;
        }
        // A ruby of them is spread over its word at the word's pitch: its pens are judged by that.
        const double pitch = narrow ? ruby_pitch(s, line) : 0;
        // The line's letters, each with whether a word ends before it.
        std::vector<std::pair<const Glyph*, bool>> seq;
        bool trailing = false;   // a blank after the line's last letter
        const Glyph* a = nullptr;
        std::vector<const Glyph*> blanks;   // the blanks since a
        for (size_t i : line) {
            const Glyph& g = f.glyphs[i];
            if (g.blank) {
                if (a && g.pen > a->pen + 0.5) blanks.push_back(&g), trailing = true;
                continue;
            }
            trailing = false;
            if (!g.inked()) continue;
            // A blank stands between a and g when it ends before g or before g's ink (a
            // full-width bracket pulled back over it): a filler that g's letter lies over (a
            // two-byte unit's second half, stepped back over) is no space.
            bool blank = false;
            for (const Glyph* k : blanks)
                blank = blank || k->pen + k->adv <= std::max(g.pen + 0.1 * g.size, g.ix0);
            blanks.clear();
            if (a && pitch > 0 && a->adv >= 0.75 * a->size) {
                const double gap = g.pen - a->pen, allowed = pitch + (blank ? 0.5 * a->size : 0) + slack(a->size);
                if (gap > allowed) {
                    char d[240];
                    snprintf(d, sizeof d,
                             " stands %.1f px after %s at pen %.1f, in a ruby of size %.1f over a word at a pitch "
                             "of %.1f (%.1f allowed%s)",
                             gap, char_name(a->cp).c_str(), a->pen, a->size, pitch, allowed,
                             blank ? " with one half-width space between" : "");
                    s.found(kSpread, s.line_key[i],
                            char_name(g.cp) + d + "; line \"" + s.line_text(line) + "\", " + s.box_of(g.box));
                }
            } else if (a && narrow && a->adv >= 0.75 * a->size) {
                // Ink to ink: both letters' bearings, and across a blank one half-width space
                // and the bearings of the letters either side of it; past four spaces a column.
                const double gap = g.ix0 - a->ix1, space = 0.5 * a->size;
                const double allowed = (blank ? space + 0.35 * a->size : 0.25 * a->size);
                if (gap > allowed && !(blank && gap > 4 * space + 0.35 * a->size)) {
                    char d[320];
                    snprintf(d, sizeof d,
                             "'s ink stands %.1f px after the ink of %s at pen %.1f, in a line of full-width "
                             "letters at a proportional pitch, size %.1f (%.1f allowed%s)",
                             gap, char_name(a->cp).c_str(), a->pen, a->size, allowed,
                             blank ? " with one half-width space between" : "");
                    s.found(kSpread, s.line_key[i],
                          char_name(g.cp) + d + "; line \"" + s.line_text(line) + "\", " + s.box_of(g.box));
                }
            } else if (a) {
                const double gap = g.pen - a->pen;
                const double space = a->adv >= 0.75 * a->size ? a->size : 0.5 * a->size;
                const double allowed = a->adv + (blank ? space : 0) + slack(a->size);
                // Past four spaces a gap parts two items of a row (a column), which is no spread.
                if (gap > allowed && !(blank && gap > a->adv + 4 * space)) {
                    char d[200];
                    snprintf(d, sizeof d,
                             " stands %.1f px after %s at pen %.1f, whose font's advance at size %.1f is %.1f "
                             "(%.1f allowed%s)",
                             gap, char_name(a->cp).c_str(), a->pen, a->size, a->adv, allowed,
                             blank ? " with one space between" : "");
                    s.found(kSpread, s.line_key[i],
                          char_name(g.cp) + d + "; line \"" + s.line_text(line) + "\", " + s.box_of(g.box));
                }
            }
            seq.push_back({&g, a && (blank || g.pen - a->pen > a->adv + slack(a->size))});
            a = &g;
        }
        // Inside a word (no blank between its letters, nor a gap of a third of their size), a gap
        // between two letters' ink more than twice the word's other gaps (their median) and more
        // than a tenth of the letters' size past them: "M enu".
        const auto parted = [&](size_t k) {
            return seq[k].second || seq[k].first->ix0 - seq[k - 1].first->ix1 >= seq[k].first->size / 3;
        };
        for (size_t w = 0; w < seq.size();) {
            size_t e = w + 1;
            while (e < seq.size() && !parted(e)) e++;
            if (e - w >= 3) {
                std::vector<double> gaps;
                for (size_t k = w; k + 1 < e; k++) gaps.push_back(seq[k + 1].first->ix0 - seq[k].first->ix1);
                for (size_t k = 0; k < gaps.size(); k++) {
                    std::vector<double> others = gaps;
                    others.erase(others.begin() + (long)k);
                    std::sort(others.begin(), others.end());
                    const double usual = others[others.size() / 2], size = seq[w + k].first->size;
                    if (gaps[k] <= 2 * std::max(usual, 0.02 * size) || gaps[k] - usual <= 0.1 * size) continue;
                    std::string word;
                    for (size_t i = w; i < e; i++) word += utf8(seq[i].first->cp);
                    char d[200];
                    snprintf(d, sizeof d,
                             "'s ink stands %.1f px after the ink of %s inside the word \"%s\", whose other gaps are %.1f px",
                             gaps[k], char_name(seq[w + k].first->cp).c_str(), word.c_str(), usual);
                    s.found(kSpread, s.line_key[line[0]],
                            char_name(seq[w + k + 1].first->cp) + d + "; line \"" + s.line_text(line) + "\", " +
                                s.box_of(seq[w + k + 1].first->box));
                    break;
                }
            }
            w = e;
        }
        // Words of one letter each, two in a row: a word spelt out a letter at a time. The
        // line's end ends a word only after a blank (a line that a layout reveals letter by
        // letter ends in its newest letter).
        for (size_t k = 0; k + 1 < seq.size(); k++) {
            const bool alone = (k == 0 || seq[k].second) && seq[k + 1].second;
            const bool next_alone = k + 2 >= seq.size() ? trailing : seq[k + 2].second;
            if (!alone || !next_alone || !wordy(seq[k].first->cp) || !wordy(seq[k + 1].first->cp)) continue;
            const Glyph &p = *seq[k].first, &q = *seq[k + 1].first;
            s.found(kSpread, s.line_key[line[0]],
                  char_name(p.cp) + " at pen " + std::to_string((int)p.pen) + " and " + char_name(q.cp) +
                      " at pen " + std::to_string((int)q.pen) +
                      " each stand alone between blanks: a word spelt out a letter at a time; line \"" +
                      s.line_text(line) + "\", " + s.box_of(q.box));
            break;
        }
    }
}

inline std::vector<uint32_t> code_points(const std::string& s) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = (unsigned char)s[i];
        const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        uint32_t cp = n == 1 ? c : c & (0x3F >> (n - 1));
        for (int k = 1; k < n && i + k < s.size(); k++) cp = cp << 6 | ((unsigned char)s[i + k] & 0x3F);
        out.push_back(cp);
        i += n;
    }
    return out;
}

// A blank of a text that the screen does not show: between two of its letters laid on one row, a
// run of blanks in the text, and their ink less than twice the text's other gaps apart (their
// lower median; a tenth of the letters' size at least). In a text written in two-byte units (each of its
// one-byte letters, two at least, followed by a filler blank) a lone blank after a one-byte letter
// is that letter's filler.
inline void judge_blanks(Scene& s) {
    const Frame& f = s.f;
    std::map<uint32_t, std::vector<const Glyph*>> drawn;   // each text's letters, by its lines
    for (const std::vector<size_t>& line : s.lines)
        for (size_t i : line)
            if (f.glyphs[i].inked() && f.glyphs[i].text) drawn[f.glyphs[i].text].push_back(&f.glyphs[i]);
    const auto blank = [](uint32_t cp) { return cp == ' ' || cp == 0x3000; };
    for (const auto& [id, glyphs] : drawn) {
        const auto t = s.b.trace.texts.find(id);
        if (t == s.b.trace.texts.end() || glyphs.size() < 2) continue;
        const std::vector<uint32_t> cps = code_points(t->second.text);
        size_t one_byte = 0, filled = 0;
        for (size_t i = 0; i < cps.size(); i++)
            if (cps[i] < 0x80 && !blank(cps[i])) one_byte++, filled += i + 1 < cps.size() && cps[i + 1] == ' ';
        const bool units = one_byte >= 2 && filled == one_byte;
        // The text's letters matched to the letters drawn, in order, to the first that differs;
        // each pair of neighbours with whether a blank of the text stands between them.
        struct Pair {
            const Glyph *a, *b;
            bool blank;
        };
        std::vector<Pair> pairs;
        std::vector<double> gaps;   // between the neighbours on one row with no blank between
        size_t at = 0, prev = SIZE_MAX;
        for (size_t g = 0; g < glyphs.size(); g++) {
            while (at < cps.size() && blank(cps[at])) at++;
            if (at >= cps.size() || cps[at] != glyphs[g]->cp) break;
            if (g > 0) {
                const Glyph &a = *glyphs[g - 1], &b = *glyphs[g];
                const bool filler = units && at == prev + 2 && cps[prev] < 0x80 && cps[prev + 1] == ' ';
                const bool row = std::abs(a.peny - b.peny) < 0.5 * a.size && b.pen > a.pen;
                if (row && at > prev + 1 && !filler) pairs.push_back({&a, &b, true});
                else if (row) gaps.push_back(b.ix0 - a.ix1);
            }
            prev = at++;
        }
        std::sort(gaps.begin(), gaps.end());
        for (const Pair& p : pairs) {
            const double usual =
                gaps.empty() ? 0.05 * p.a->size : std::max(gaps[(gaps.size() - 1) / 2], 0.02 * p.a->size);
            const double gap = p.b->ix0 - p.a->ix1, least = std::max(2 * usual, 0.1 * p.a->size);
            if (gap >= least) continue;
            char d[200];
            snprintf(d, sizeof d,
                     " stand %.1f px apart ink to ink (the text's other letters %.1f, size %.1f): the blank of the text "
                     "between them does not show",
                     gap, usual, p.a->size);
            s.found(kSpread, "text " + t->second.text + " " + s.box_of(p.b->box),
                    char_name(p.a->cp) + " and " + char_name(p.b->cp) + d + "; text \"" + t->second.text + "\", " +
                        s.box_of(p.b->box));
        }
    }
}

// Placeholders in a text on the screen, in the letters of a line, in a picture's words.
inline void judge_placeholders(Scene& s) {
    const Frame& f = s.f;
    static const std::regex kPattern(R"(Message[0-9]+|%[sd])");
    const auto squeeze = [](const std::string& text) {
        std::string out;   // without its spaces (the tables' one-byte letters come with a filler space each)
        for (char c : text)
            if (c != ' ') out += c;
        return out;
    };
    const std::map<uint32_t, Text>& texts = s.b.trace.texts;
    std::set<uint32_t> texts_seen;
    for (const Glyph& g : f.glyphs) {
        if (!g.inked() || g.alpha < kSeen || !g.text || !texts_seen.insert(g.text).second) continue;
        const auto t = texts.find(g.text);
        if (t != texts.end() && std::regex_search(squeeze(t->second.text), kPattern))
            s.found(kPlaceholder, "text " + t->second.text,
                    "text \"" + t->second.text + "\" is a placeholder, at " + char_name(g.cp) + " " +
                        rect(g.ix0, g.y0, g.ix1, g.y1) + ", " + s.box_of(g.box));
    }
    for (const std::vector<size_t>& line : s.lines) {
        std::string letters_of;
        for (size_t i : line) letters_of += folded(f.glyphs[i].cp);
        if (std::regex_search(squeeze(letters_of), kPattern))
            s.found(kPlaceholder, s.line_key[line[0]], "line \"" + s.line_text(line) + "\" is a placeholder");
    }
    for (const Letter& l : s.letters)
        if (!l.cp && std::regex_search(squeeze(l.word), kPattern))
            s.found(kPlaceholder, l.key, l.what + " is a placeholder");
}

}   // namespace glyph_trace
