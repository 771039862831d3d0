// Reading a glyph trace (game/textures/glyph_trace.h) and judging each of its frames as a player
// would: every glyph's ink inside the screen and inside its box, no two glyphs of different
// characters on each other, letters no further apart than their font's advance allows, and no
// placeholder text ("Message N", an unformatted "%s") on the screen.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>
#include <string>
#include <vector>

namespace glyph_trace {

struct Glyph {
    bool blank = false;
    std::string picture;   // a piece of a picture with words: its name (cp is then its group)
    uint32_t call = 0, text = 0, box = 0;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0, ix0 = 0, ix1 = 0, pen = 0, adv = 0, size = 0;
    uint32_t cp = 0;
    // The rows its ink may fill: the cell less its blank top and bottom (a tenth of its height
    // above, a sixth below), for the overlap, the screen and the box.
    double top() const { return y0 + 0.1 * (y1 - y0); }
    double bottom() const { return y1 - (y1 - y0) / 6; }
    bool inked() const { return !blank && ix1 > ix0; }
};
struct Box {
    std::string kind;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
struct Text {
    std::string source, text;
};
struct Frame {
    uint64_t frame = 0, tick = 0;
    int w = 0, h = 0;
    std::vector<Glyph> glyphs;   // in the order they were drawn (and blanks stepped over)
};

// The kinds of fault, in the order the report lists them.
enum Kind { kOffScreen, kOutOfBox, kOverlap, kSpread, kPlaceholder, kKinds };
inline const char* kind_name(int k) {
    static const char* const names[] = {"off the screen", "out of its box", "overlap", "spread", "placeholder"};
    return names[k];
}

struct Finding {
    uint64_t frame = 0, tick = 0;
    std::string what;
};
struct Report {
    uint64_t frames = 0, glyphs = 0;   // frames and glyphs read
    Finding first[kKinds];
    uint64_t frames_with[kKinds] = {};   // frames with a fault of the kind
    // The first fault of each kind in each text (after the first of all), at most kOthers a kind.
    static constexpr size_t kOthers = 12;
    std::vector<Finding> others[kKinds];
    std::set<std::string> texts[kKinds];
    bool ok() const {
        for (uint64_t n : frames_with)
            if (n) return false;
        return true;
    }
    std::string summary(const std::string& name) const {
        std::string s = name + ": " + std::to_string(frames) + " frames, " + std::to_string(glyphs) + " glyphs read\n";
        for (int k = 0; k < kKinds; k++)
            if (frames_with[k]) {
                s += "  " + std::string(kind_name(k)) + ": " + std::to_string(frames_with[k]) +
                     " frames, the first frame " + std::to_string(first[k].frame) + " (tick " +
                     std::to_string(first[k].tick) + "): " + first[k].what + "\n";
                for (const Finding& o : others[k])
                    s += "    and in another text, first at frame " + std::to_string(o.frame) + " (tick " +
                         std::to_string(o.tick) + "): " + o.what + "\n";
            }
        return s;
    }
};

inline std::string utf8(uint32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += (char)cp;
    } else if (cp < 0x800) {
        s += (char)(0xC0 | cp >> 6), s += (char)(0x80 | (cp & 0x3F));
    } else {
        s += (char)(0xE0 | cp >> 12), s += (char)(0x80 | (cp >> 6 & 0x3F)), s += (char)(0x80 | (cp & 0x3F));
    }
    return s;
}
// A character as a reader would name it; full-width forms as their ASCII letter.
inline std::string char_name(uint32_t cp) {
    char b[32];
    if (cp == ' ' || cp == 0x3000) return cp == ' ' ? "' '" : "U+3000 (full-width space)";
    if (cp >= 0xFF01 && cp <= 0xFF5E) {
        snprintf(b, sizeof b, "U+%04X ('%c' full-width)", cp, (char)(cp - 0xFEE0));
        return b;
    }
    if (cp < 0x80) {
        snprintf(b, sizeof b, "'%c'", (char)cp);
        return b;
    }
    snprintf(b, sizeof b, "U+%04X", cp);
    return b + std::string(" '") + utf8(cp) + "'";
}
// The letters of a line as ASCII where they are (full-width forms folded), for placeholders.
inline char folded(uint32_t cp) {
    if (cp == 0x3000) return ' ';
    if (cp >= 0xFF01 && cp <= 0xFF5E) return (char)(cp - 0xFEE0);
    return cp < 0x80 ? (char)cp : '?';
}

inline std::string unquote(const std::string& q) {
    std::string out;
    for (size_t i = 1; i + 1 < q.size(); i++) {
        if (q[i] != '\\' || i + 2 >= q.size()) {
            out += q[i];
            continue;
        }
        i++;
        if (q[i] == 'x' && i + 2 < q.size()) {
            out += (char)strtol(q.substr(i + 1, 2).c_str(), nullptr, 16);
            i += 2;
        } else {
            out += q[i];
        }
    }
    return out;
}

inline std::string rect(double x0, double y0, double x1, double y1) {
    char b[96];
    snprintf(b, sizeof b, "(%.1f, %.1f)-(%.1f, %.1f)", x0, y0, x1, y1);
    return b;
}

class Checker {
public:
    // A glyph's line of characters: the text it was laid out in, else the glyphs of its line.
    std::string text_of(const Frame& f, size_t i) const {
        const Glyph& g = f.glyphs[i];
        if (!g.picture.empty()) return "(the words of a picture)";
        if (g.text) {
            const auto t = texts_.find(g.text);
            if (t != texts_.end()) return "\"" + t->second.text + "\" (" + t->second.source + ")";
        }
        return "\"" + line_text(f, i) + "\" (the glyphs of its line, in no text)";
    }
    std::string box_of(const Glyph& g) const {
        if (!g.box) return "no box";
        const auto b = boxes_.find(g.box);
        if (b == boxes_.end()) return "box " + std::to_string(g.box);
        return "box " + b->second.kind + " " + rect(b->second.x0, b->second.y0, b->second.x1, b->second.y1);
    }
    std::string glyph_of(const Glyph& g) const {
        if (!g.picture.empty())
            return "the picture piece " + g.picture + " of group " + std::to_string(g.cp) + " " +
                   rect(g.x0, g.y0, g.x1, g.y1);
        return char_name(g.cp) + " " + rect(g.ix0, g.y0, g.ix1, g.y1) + " (cell " + rect(g.x0, g.y0, g.x1, g.y1) + ")";
    }

    // Reads the trace's text; false (with why) when a line does not parse.
    bool read(const std::string& trace, std::string* why) {
        std::istringstream in(trace);
        std::string line;
        Frame f;
        int w = 0, h = 0;
        for (int n = 1; std::getline(in, line); n++) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream l(line.substr(1));
            const char kind = line[0];
            bool ok = true;
            if (kind == 'S') {
                ok = (bool)(l >> w >> h);
            } else if (kind == 'B') {
                uint32_t id;
                Box b;
                ok = (bool)(l >> id >> b.kind >> b.x0 >> b.y0 >> b.x1 >> b.y1);
                boxes_[id] = b;
            } else if (kind == 'T') {
                uint32_t id;
                Text t;
                ok = (bool)(l >> id >> t.source);
                std::string rest;
                std::getline(l, rest);
                const size_t q = rest.find('"');
                ok = ok && q != std::string::npos;
                if (ok) t.text = unquote(rest.substr(q));
                texts_[id] = t;
            } else if (kind == 'G') {
                Glyph g;
                ok = (bool)(l >> g.call >> g.text >> g.box >> g.x0 >> g.y0 >> g.x1 >> g.y1 >> g.ix0 >> g.ix1 >> g.pen >>
                            g.adv >> g.size >> g.cp);
                if (g.cp == ' ' || g.cp == 0x3000) g.blank = true;
                f.glyphs.push_back(g);
            } else if (kind == 'K') {
                Glyph g;
                g.blank = true;
                ok = (bool)(l >> g.call >> g.text >> g.box >> g.pen >> g.y0 >> g.size >> g.adv >> g.cp);
                g.x0 = g.ix0 = g.pen, g.x1 = g.ix1 = g.pen + g.adv, g.y1 = g.y0 + g.size;
                f.glyphs.push_back(g);
            } else if (kind == 'P') {
                Glyph g;
                ok = (bool)(l >> g.cp >> g.picture >> g.x0 >> g.y0 >> g.x1 >> g.y1);
                g.ix0 = g.x0, g.ix1 = g.x1;
                f.glyphs.push_back(g);
            } else if (kind == 'F') {
                ok = (bool)(l >> f.frame >> f.tick);
                f.w = w, f.h = h;
                check(f);
                f = Frame{};
            } else {
                ok = false;
            }
            if (!ok) {
                if (why) *why = "line " + std::to_string(n) + " does not read: " + line;
                return false;
            }
        }
        return true;
    }

    const Report& report() const { return report_; }

    // The allowance past a font's advance between neighbouring pens: the layouts round to whole
    // units of a smaller screen.
    static double slack(const Glyph& g) { return 0.2 * g.size + 2; }

private:
    // A fault of the kind in the text named by key: the frame counts once, the text's first fault
    // is kept.
    void found(Kind k, const Frame& f, bool* seen, const std::string& key, const std::string& what) {
        if (!seen[k]) report_.frames_with[k]++;
        seen[k] = true;
        if (!report_.texts[k].insert(key).second) return;
        if (report_.texts[k].size() == 1)
            report_.first[k] = {f.frame, f.tick, what};
        else if (report_.others[k].size() < Report::kOthers)
            report_.others[k].push_back({f.frame, f.tick, what});
    }

    // Two glyphs follow on one line of one text: the same text (or both in none), the same box, the
    // same cell top and size, the second's pen further right (or, after a blank, past the blank's
    // start: the tables' two-byte units hold a one-byte letter and a filler space, which the next
    // unit may overlap). A blank's top is the layout's guess for a cell without ink: within three
    // quarters of a cell.
    static bool same_line(const Glyph& a, const Glyph& b) {
        const double dy = a.blank || b.blank ? 0.75 * a.size : 0.5;
        return a.picture.empty() && b.picture.empty() && a.text == b.text && a.box == b.box &&
               std::abs(a.y0 - b.y0) < dy && std::abs(a.size - b.size) < 0.5 &&
               (b.pen > a.pen || (a.blank && b.pen > a.pen - a.adv));
    }
    // Outside any text, glyphs further apart than a cell past their advance stand in another text.
    static bool next_text(const Glyph& a, const Glyph& b) { return !a.text && b.pen - a.pen > a.adv + 1.2 * a.size; }

    size_t line_start(const Frame& f, size_t i) const {
        while (i > 0 && same_line(f.glyphs[i - 1], f.glyphs[i]) && !next_text(f.glyphs[i - 1], f.glyphs[i])) i--;
        return i;
    }
    // What names a glyph's text across frames: the text's characters, else where its line starts
    // (a line that a layout reveals letter by letter stays one); a picture piece, its group, name
    // and left edge (a guide strip that slides up or down stays one).
    std::string key_of(const Frame& f, size_t i) const {
        const Glyph& g = f.glyphs[i];
        if (!g.picture.empty())
            return "picture " + g.picture + " of group " + std::to_string(g.cp) + " at " + std::to_string(std::lround(g.x0));
        if (g.text && texts_.count(g.text)) return "text " + texts_.at(g.text).text + " " + box_of(g);
        const Glyph& s = f.glyphs[line_start(f, i)];
        return "line " + std::to_string(std::lround(s.pen)) + " " + std::to_string(std::lround(s.y0)) + " " + box_of(g);
    }

    std::string line_text(const Frame& f, size_t i) const {
        size_t lo = line_start(f, i), hi = i;
        while (hi + 1 < f.glyphs.size() && same_line(f.glyphs[hi], f.glyphs[hi + 1]) &&
               !next_text(f.glyphs[hi], f.glyphs[hi + 1]))
            hi++;
        std::string s;
        for (size_t k = lo; k <= hi; k++) s += utf8(f.glyphs[k].cp);
        return s;
    }

    // A glyph at a whole pixel: standing when the frame before had it there too.
    using Place = std::tuple<uint32_t, long, long, long, long>;
    static Place place_of(const Glyph& g) {
        return {g.cp, std::lround(g.x0), std::lround(g.y0), std::lround(g.x1), std::lround(g.y1)};
    }

    void check(const Frame& f) {
        report_.frames++;
        bool seen[kKinds] = {};
        const std::vector<Glyph>& gs = f.glyphs;
        std::set<Place> here;
        for (const Glyph& g : gs)
            if (g.inked()) here.insert(place_of(g));
        for (size_t i = 0; i < gs.size(); i++) {
            const Glyph& g = gs[i];
            if (!g.blank) report_.glyphs++;
            // A text is judged for its place once it stands: one that slides or grows in is not.
            if (!g.inked() || !before_.count(place_of(g))) continue;
            if (g.ix0 < -1 || g.top() < -1 || g.ix1 > f.w + 1 || g.bottom() > f.h + 1)
                found(kOffScreen, f, seen, key_of(f, i),
                      glyph_of(g) + " lies outside the screen (0, 0)-(" + std::to_string(f.w) + ", " +
                          std::to_string(f.h) + "); text " + text_of(f, i) + ", " + box_of(g));
            if (g.box) {
                const auto b = boxes_.find(g.box);
                if (b != boxes_.end() && (g.ix0 < b->second.x0 - 1 || g.top() < b->second.y0 - 1 ||
                                          g.ix1 > b->second.x1 + 1 || g.bottom() > b->second.y1 + 1))
                    found(kOutOfBox, f, seen, key_of(f, i),
                          glyph_of(g) + " lies outside its " + box_of(g) + "; text " + text_of(f, i));
            }
        }
        // Overlaps: glyphs by their ink's left edge, each against those that start before it ends.
        // Two texts on each other are judged once they have been so for two frames running: a row
        // that starts its slide from behind another is motion, the same two texts on each other in
        // the next frame too are not.
        std::set<std::string> overlapping;
        std::vector<size_t> order;
        for (size_t i = 0; i < gs.size(); i++)
            if (gs[i].inked()) order.push_back(i);
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return gs[a].ix0 < gs[b].ix0; });
        for (size_t a = 0; a < order.size(); a++) {
            const Glyph& p = gs[order[a]];
            for (size_t b = a + 1; b < order.size() && gs[order[b]].ix0 < p.ix1; b++) {
                const Glyph& q = gs[order[b]];
                if (p.cp == q.cp) continue;   // a shadow or an outline of the same glyph
                const double ox = std::min(p.ix1, q.ix1) - q.ix0,
                             oy = std::min(p.bottom(), q.bottom()) - std::max(p.top(), q.top());
                const double wx = std::min(p.ix1 - p.ix0, q.ix1 - q.ix0),
                             hy = std::min(p.bottom() - p.top(), q.bottom() - q.top());
                // Two guide strips' pieces: any overlap (a strip is one line of words across).
                const bool pictures = !p.picture.empty() && !q.picture.empty();
                if (pictures ? ox > 1 && oy > 1 : ox > std::max(1.0, 0.2 * wx) && oy > 0.5 * hy) {
                    const std::string kp = key_of(f, order[a]), kq = key_of(f, order[b]);
                    const std::string pair = std::min(kp, kq) + " and " + std::max(kp, kq);
                    overlapping.insert(pair);
                    if (!overlapping_before_.count(pair)) continue;
                    found(kOverlap, f, seen, kp + " and " + kq,
                          glyph_of(p) + " of text " + text_of(f, order[a]) + " (" + box_of(p) + ") and " + glyph_of(q) +
                              " of text " + text_of(f, order[b]) + " (" + box_of(q) + ") overlap");
                    break;
                }
            }
        }
        // Spread letters and wide spaces: neighbours on one line no further apart than the first's
        // advance allows.
        for (size_t i = 0; i + 1 < gs.size(); i++) {
            const Glyph &a = gs[i], &b = gs[i + 1];
            if (!same_line(a, b) || next_text(a, b)) continue;
            const double gap = b.pen - a.pen, allowed = a.adv + slack(a);
            if (gap > allowed) {
                char d[160];
                snprintf(
                    d, sizeof d,
                    " stands %.1f px after %s at pen %.1f, whose font's advance at size %.1f is %.1f (%.1f allowed)",
                    gap, char_name(a.cp).c_str(), a.pen, a.size, a.adv, allowed);
                found(kSpread, f, seen, key_of(f, i), glyph_of(b) + d + "; text " + text_of(f, i) + ", " + box_of(b));
            }
        }
        // Placeholders in a text on the screen or in the letters of a line.
        static const std::regex kPattern(R"(Message[0-9]+|%[sd])");
        for (size_t i = 0; i < gs.size(); i++) {
            if (!gs[i].inked() || !gs[i].picture.empty()) continue;
            std::string letters;
            if (gs[i].text && texts_.count(gs[i].text)) {
                letters = texts_.at(gs[i].text).text;
            } else {
                // The letters of its line, folded to ASCII, once per line.
                if (i > 0 && same_line(gs[i - 1], gs[i]) && !next_text(gs[i - 1], gs[i])) continue;
                for (size_t k = i; k < gs.size(); k++) {
                    if (k > i && (!same_line(gs[k - 1], gs[k]) || next_text(gs[k - 1], gs[k]))) break;
                    letters += folded(gs[k].cp);
                }
            }
            std::string squeezed;   // without its spaces (the tables' one-byte letters come with a filler space each)
            for (char c : letters)
                if (c != ' ') squeezed += c;
            if (std::regex_search(squeezed, kPattern))
                found(kPlaceholder, f, seen, key_of(f, i),
                      "text " + text_of(f, i) + " is a placeholder, at " + glyph_of(gs[i]) + ", " + box_of(gs[i]));
        }
        before_ = std::move(here);
        overlapping_before_ = std::move(overlapping);
    }

    std::set<Place> before_;
    std::set<std::string> overlapping_before_;   // the pairs of texts on each other in the frame before
    std::map<uint32_t, Box> boxes_;
    std::map<uint32_t, Text> texts_;
    Report report_;
};

}   // namespace glyph_trace
