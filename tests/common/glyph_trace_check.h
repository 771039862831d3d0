// Reading a glyph trace (game/textures/glyph_trace.h) and judging each of its frames as a player
// would. What a player reads are the glyphs' ink and the words of the pictures drawn (the fixture's
// list of what its pictures show, fixture-cells.txt); what marks an item are the pictures' marks
// (cursors, pointers, brackets, frames, highlights, key icons). On each frame:
// - every letter inside the screen, inside its box, not on its frame's line and not cut by the
//   edge of the part of its picture that is drawn;
// - no two letters of different texts on each other;
// - the letters of a line (the glyphs one layout placed on one baseline) no further apart than
//   their font's advance allows (full-width forms laid at a proportional pitch, by their ink), a
//   blank no wider than one space, and no word spelt out a letter at a time; a number's digits as
//   close as their pictures allow;
// - no placeholder text ("Message N", an unformatted "%s");
// - no letter under a box (a popup, notice, window, panel ...) or an opaque fill drawn over it;
// - no mark on the letters of another item, nor standing off its own (the box it was drawn in, or
//   the item beside it).
// A letter or mark is judged for its place once it stands (it was there the frame before).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace glyph_trace {

struct Glyph {
    bool blank = false;
    int layer = 0;
    uint32_t line = 0, text = 0, box = 0;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0, ix0 = 0, ix1 = 0, pen = 0, peny = 0, adv = 0, size = 0;
    uint32_t cp = 0;
    int alpha = 255;
    // The rows its ink may fill: the cell less its blank top and bottom (a tenth of its height
    // above, a sixth below), for the overlap, the screen and the box.
    double top() const { return y0 + 0.1 * (y1 - y0); }
    double bottom() const { return y1 - (y1 - y0) / 6; }
    bool inked() const { return !blank && ix1 > ix0; }
};
struct Quad {
    int layer = 0;
    uint32_t box = 0;
    std::string name;
    double tx0 = 0, ty0 = 0, tx1 = 0, ty1 = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int alpha = 255;
};
struct Fill {
    int layer = 0;
    uint32_t box = 0;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    uint32_t colour = 0;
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
    std::vector<Glyph> glyphs;   // glyphs and blanks, in the order of their layers
    std::vector<Quad> quads;
    std::vector<Fill> fills;
};

// What the fixture's pictures show (fixture-cells.txt): per picture, its words and marks in texels.
struct CellWord {
    std::string text;
    double l, t, r, b;
};
struct CellMark {
    // pointer (toward its right), pointer_left, bracket_left, bracket_right, frame, highlight, icon;
    // line: a frame's line, of which a quad may draw any part (a panel's edge piece)
    std::string kind;
    double l, t, r, b;
};
struct Picture {
    int w = 0, h = 0;
    bool opaque = false;    // hides what lies under it
    bool repeats = false;   // drawn tiled: a quad may read past its edge
    std::vector<CellMark> solid;   // opaque regions of a picture not opaque whole
    std::vector<CellWord> words;
    std::vector<CellMark> marks;
};
class Cells {
public:
    bool read(const std::string& text, std::string* why) {
        std::istringstream in(text);
        std::string line;
        Picture* p = nullptr;
        for (int n = 1; std::getline(in, line); n++) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream l(line.substr(1));
            bool ok = true;
            if (line[0] == 'I') {
                std::string name, flag;
                Picture pic;
                ok = (bool)(l >> name >> pic.w >> pic.h);
                while (ok && (l >> flag)) {
                    if (flag == "opaque") pic.opaque = true;
                    else if (flag == "repeat") pic.repeats = true;
                    else ok = false;
                }
                p = &pictures_[name];
                *p = pic;
            } else if (line[0] == 'W' && p) {
                CellWord w;
                ok = (bool)(l >> w.l >> w.t >> w.r >> w.b);
                l.get();
                std::getline(l, w.text);
                p->words.push_back(w);
            } else if (line[0] == 'S' && p) {
                CellMark m{"solid", 0, 0, 0, 0};
                ok = (bool)(l >> m.l >> m.t >> m.r >> m.b);
                p->solid.push_back(m);
            } else if (line[0] == 'M' && p) {
                CellMark m;
                ok = (bool)(l >> m.kind >> m.l >> m.t >> m.r >> m.b);
                p->marks.push_back(m);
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
    void add(const std::string& name, const Picture& p) { pictures_[name] = p; }
    // By the texture's name; an effect's texture ("fx KEY FILE") by its key ("fx:KEY").
    const Picture* find(const std::string& name) const {
        auto p = pictures_.find(name);
        if (p == pictures_.end() && name.rfind("fx ", 0) == 0)
            p = pictures_.find("fx:" + name.substr(3, name.find(' ', 3) - 3));
        return p == pictures_.end() ? nullptr : &p->second;
    }
    size_t size() const { return pictures_.size(); }

private:
    std::map<std::string, Picture> pictures_;
};

// The kinds of fault, in the order the report lists them.
enum Kind { kOffScreen, kOutOfBox, kOverlap, kSpread, kPlaceholder, kCovered, kMark, kKinds };
inline const char* kind_name(int k) {
    static const char* const names[] = {"off the screen", "out of its box", "overlap",       "spread",
                                        "placeholder",    "under a cover",  "mark misplaced"};
    return names[k];
}

struct Finding {
    uint64_t frame = 0, tick = 0;
    std::string what;
};
struct Report {
    uint64_t frames = 0, glyphs = 0, words = 0, marks = 0;   // frames read, glyphs, pictures' words and marks drawn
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
        std::string s = name + ": " + std::to_string(frames) + " frames, " + std::to_string(glyphs) + " glyphs, " +
                        std::to_string(words) + " words of pictures and " + std::to_string(marks) + " marks read\n";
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
// A letter or digit a word is spelt with (full-width forms and the CJK ranges included).
inline bool wordy(uint32_t cp) {
    const char c = folded(cp);
    if (c != '?') return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    return (cp >= 0x3040 && cp <= 0x30FF) || (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xC0 && cp <= 0x24F);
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
// A quoted field at the stream's position ("..." with \\ and \" inside).
inline bool read_quoted(std::istream& in, std::string* out) {
    in >> std::ws;
    if (in.get() != '"') return false;
    std::string q = "\"";
    for (int c; (c = in.get()) != EOF;) {
        q += (char)c;
        if (c == '\\') {
            const int d = in.get();
            if (d == EOF) return false;
            q += (char)d;
        } else if (c == '"') {
            *out = unquote(q);
            return true;
        }
    }
    return false;
}

inline std::string rect(double x0, double y0, double x1, double y1) {
    char b[96];
    snprintf(b, sizeof b, "(%.1f, %.1f)-(%.1f, %.1f)", x0, y0, x1, y1);
    return b;
}

struct Area {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double w() const { return x1 - x0; }
    double h() const { return y1 - y0; }
    double area() const { return std::max(0.0, w()) * std::max(0.0, h()); }
};
inline Area meet(const Area& a, const Area& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

class Checker {
public:
    explicit Checker(const Cells* cells = nullptr) : cells_(cells) {}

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
                ok = (bool)(l >> id >> t.source) && read_quoted(l, &t.text);
                texts_[id] = t;
            } else if (kind == 'G') {
                Glyph g;
                ok = (bool)(l >> g.layer >> g.line >> g.text >> g.box >> g.x0 >> g.y0 >> g.x1 >> g.y1 >> g.ix0 >> g.ix1 >>
                            g.pen >> g.peny >> g.adv >> g.size >> g.cp >> g.alpha);
                if (g.cp == ' ' || g.cp == 0x3000) g.blank = true;
                f.glyphs.push_back(g);
            } else if (kind == 'K') {
                Glyph g;
                g.blank = true;
                ok = (bool)(l >> g.layer >> g.line >> g.text >> g.box >> g.pen >> g.peny >> g.size >> g.adv >> g.cp);
                g.x0 = g.ix0 = g.pen, g.x1 = g.ix1 = g.pen + g.adv, g.y0 = g.peny, g.y1 = g.y0 + g.size;
                f.glyphs.push_back(g);
            } else if (kind == 'Q') {
                Quad q;
                ok = (bool)(l >> q.layer >> q.box) && read_quoted(l, &q.name) &&
                     (l >> q.tx0 >> q.ty0 >> q.tx1 >> q.ty1 >> q.x0 >> q.y0 >> q.x1 >> q.y1 >> q.alpha);
                f.quads.push_back(q);
            } else if (kind == 'R') {
                Fill r;
                std::string colour;
                ok = (bool)(l >> r.layer >> r.box >> r.x0 >> r.y0 >> r.x1 >> r.y1 >> colour);
                r.colour = (uint32_t)strtoul(colour.c_str(), nullptr, 16);
                f.fills.push_back(r);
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
    static double slack(double size) { return 0.2 * size + 2; }

private:
    // A unit of ink a reader reads: a glyph, or a word of a picture.
    struct Letter {
        Area ink;
        int layer = 0;
        uint32_t box = 0;
        uint32_t cp = 0;        // a glyph's code point; 0 for a picture's word
        std::string word;       // a picture's word
        size_t quad = 0;        // the picture's quad + 1, for a word
        size_t glyph = 0;       // the glyph's index + 1
        std::string key;        // what names its text across frames
        std::string what;       // how a report names it
        std::string place;      // its place at whole pixels, for standing
        std::vector<uint32_t> cut_by;   // the covers drawn over it that cut it at their edge
    };
    // A mark drawn: its picture cell's kind and where it lies.
    struct Drawn {
        std::string kind;
        bool mirrored = false;
        Area at;
        int layer = 0;
        uint32_t box = 0;
        size_t quad = 0;
        std::string what, place;
    };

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

    std::string box_of(uint32_t box) const {
        if (!box) return "no box";
        const auto b = boxes_.find(box);
        if (b == boxes_.end()) return "box " + std::to_string(box);
        return "box " + b->second.kind + " " + rect(b->second.x0, b->second.y0, b->second.x1, b->second.y1);
    }
    std::string text_name(uint32_t text) const {
        const auto t = texts_.find(text);
        return t == texts_.end() ? "" : t->second.text;
    }

    // The lines of a frame: its glyphs and blanks by layout, baseline and size, each in its pens'
    // order (a shadow, the same glyph a few pixels off, left out).
    std::vector<std::vector<size_t>> lines_of(const Frame& f) const {
        std::map<std::tuple<uint32_t, uint32_t, long>, std::vector<size_t>> by;
        std::map<std::pair<uint32_t, uint32_t>, std::vector<size_t>> spaces;   // blanks of size 0
        for (size_t i = 0; i < f.glyphs.size(); i++) {
            const Glyph& g = f.glyphs[i];
            if (!g.line || (!g.blank && g.alpha < kSeen)) continue;
            if (g.blank && g.size <= 0)
                spaces[{g.line, g.box}].push_back(i);
            else
                by[{g.line, g.box, std::lround(g.size)}].push_back(i);
        }
        std::vector<std::vector<size_t>> out;
        std::map<std::pair<uint32_t, uint32_t>, std::vector<size_t>> rows_of;   // the rows' first lines in out
        for (auto& [key, v] : by) {
            // Baselines: the pens' rows (a glyph's cell top varies with its font's boxes).
            std::map<long, std::vector<size_t>> rows;
            for (size_t i : v) rows[std::lround(2 * f.glyphs[i].peny)].push_back(i);
            for (auto& [row, line] : rows) {
                bool inked = false;
                for (size_t i : line) inked = inked || !f.glyphs[i].blank;
                if (!inked) continue;
                std::stable_sort(line.begin(), line.end(),
                                 [&](size_t a, size_t b) { return f.glyphs[a].pen < f.glyphs[b].pen; });
                std::vector<size_t> kept;
                for (size_t i : line) {
                    const Glyph& g = f.glyphs[i];
                    bool shadow = false;
                    for (size_t k = kept.size(); k-- > 0 && g.pen - f.glyphs[kept[k]].pen < 4;)
                        if (f.glyphs[kept[k]].cp == g.cp && f.glyphs[kept[k]].blank == g.blank) shadow = true;
                    if (!shadow) kept.push_back(i);
                }
                rows_of[{std::get<0>(key), std::get<1>(key)}].push_back(out.size());
                out.push_back(kept);
            }
        }
        // A space of its own width joins the nearest baseline of its layout within a cell and a half.
        for (auto& [key, v] : spaces) {
            const auto rows = rows_of.find(key);
            if (rows == rows_of.end()) continue;
            for (size_t b : v) {
                size_t best = out.size();
                double nearest = 0;
                for (size_t r : rows->second) {
                    const Glyph& first = f.glyphs[out[r][0]];
                    const double d = std::abs(f.glyphs[b].peny - first.peny);
                    if (d < 1.5 * first.size && (best == out.size() || d < nearest)) best = r, nearest = d;
                }
                if (best == out.size()) continue;
                std::vector<size_t>& line = out[best];
                line.insert(std::upper_bound(line.begin(), line.end(), b,
                                             [&](size_t a, size_t c) { return f.glyphs[a].pen < f.glyphs[c].pen; }),
                            b);
            }
        }
        return out;
    }

    std::string line_text(const Frame& f, const std::vector<size_t>& line) const {
        std::string s;
        for (size_t i : line) s += utf8(f.glyphs[i].cp);
        return s;
    }

    // The screen rectangle of texels of a quad's picture (mirrored where the quad is).
    static Area mapped(const Quad& q, double l, double t, double r, double b) {
        const double sx = (q.x1 - q.x0) / (q.tx1 - q.tx0), sy = (q.y1 - q.y0) / (q.ty1 - q.ty0);
        const double x0 = q.x0 + (l - q.tx0) * sx, x1 = q.x0 + (r - q.tx0) * sx;
        const double y0 = q.y0 + (t - q.ty0) * sy, y1 = q.y0 + (b - q.ty0) * sy;
        return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
    }
    // The texels a quad shows.
    static Area shown(const Quad& q) {
        return {std::min(q.tx0, q.tx1), std::min(q.ty0, q.ty1), std::max(q.tx0, q.tx1), std::max(q.ty0, q.ty1)};
    }

    // A quad that shows only texels of one of its picture's opaque regions.
    static bool solid_texels(const Picture& p, const Quad& q) {
        const Area t = shown(q);
        for (const CellMark& m : p.solid)
            if (t.x0 >= m.l - 0.5 && t.y0 >= m.t - 0.5 && t.x1 <= m.r + 0.5 && t.y1 <= m.b + 0.5) return true;
        return false;
    }

    static std::string whole(const Area& a) {
        return std::to_string(std::lround(a.x0)) + "," + std::to_string(std::lround(a.y0)) + "," +
               std::to_string(std::lround(a.x1)) + "," + std::to_string(std::lround(a.y1));
    }

    void check(const Frame& f) {
        report_.frames++;
        bool seen[kKinds] = {};
        std::map<std::string, int> here;   // the letters' and marks' places in this frame, and for how many frames
        const auto stood = [&](const std::string& place) {
            if (const auto h = here.find(place); h != here.end()) return h->second;
            const auto b = before_.find(place);
            return here[place] = b == before_.end() ? 1 : b->second + 1;
        };
        const auto standing = [&](const std::string& place) { return stood(place) >= 2; };

        // The letters: the glyphs drawn, then the words of the pictures drawn.
        std::vector<Letter> letters;
        const std::vector<std::vector<size_t>> lines = lines_of(f);
        std::map<size_t, std::string> line_key;   // a glyph outside any text: where its line starts
        for (const std::vector<size_t>& line : lines) {
            const Glyph& s = f.glyphs[line[0]];
            const std::string key = "line " + std::to_string(std::lround(s.pen)) + " " +
                                    std::to_string(std::lround(s.y0)) + " " + box_of(s.box);
            for (size_t i : line) line_key[i] = key;
        }
        for (size_t i = 0; i < f.glyphs.size(); i++) {
            const Glyph& g = f.glyphs[i];
            if (!g.inked() || g.alpha < kSeen) continue;
            report_.glyphs++;
            Letter l;
            l.ink = {g.ix0, g.top(), g.ix1, g.bottom()};
            l.layer = g.layer, l.box = g.box, l.cp = g.cp, l.glyph = i + 1;
            const std::string text = text_name(g.text);
            l.key = g.text && texts_.count(g.text) ? "text " + text + " " + box_of(g.box)
                    : line_key.count(i)           ? line_key[i]
                                                  : "glyph " + whole(l.ink);
            l.what = char_name(g.cp) + " " + rect(g.ix0, g.y0, g.ix1, g.y1) + " (cell " + rect(g.x0, g.y0, g.x1, g.y1) +
                     ")" + (g.text ? " of \"" + text + "\"" : "") + ", " + box_of(g.box);
            l.place = "g " + std::to_string(g.cp) + " " + whole({g.x0, g.y0, g.x1, g.y1});
            letters.push_back(l);
        }
        std::vector<Drawn> marks;
        struct Line {
            Area at;
            int layer;
            std::string what;
            uint32_t box;
            int alpha;
        };
        std::vector<Line> rules;   // the frames' lines drawn
        std::vector<std::vector<size_t>> digit_runs;   // runs of one number's digit pictures, letters' indexes
        std::string run_of;                           // the picture and row of the run being read
        for (size_t qi = 0; qi < f.quads.size(); qi++) {
            const Quad& q = f.quads[qi];
            const Picture* p = cells_ ? cells_->find(q.name) : nullptr;
            if (!p || q.alpha < kSeen || q.tx0 == q.tx1 || q.ty0 == q.ty1) {
                run_of.clear();
                continue;
            }
            const Area src = shown(q);
            bool digit_here = false;
            for (const CellWord& w : p->words) {
                const Area word{w.l, w.t, w.r, w.b};
                const double inside = meet(word, src).area();
                if (inside <= 0) continue;
                const Area at = mapped(q, w.l, w.t, w.r, w.b);
                const std::string place = "w " + q.name + " " + w.text + " " + whole(at);
                if (inside < 0.9 * word.area()) {
                    // Drawn only in part: a word the part's edge cuts.
                    if (inside > 0.1 * word.area() && standing(place))
                        found(kOutOfBox, f, seen, "picture " + q.name + " " + w.text,
                              "the word \"" + w.text + "\" of " + q.name + " is cut by the edge of the part drawn " +
                                  rect(q.x0, q.y0, q.x1, q.y1) + " (texels " + rect(src.x0, src.y0, src.x1, src.y1) +
                                  ", the word's " + rect(w.l, w.t, w.r, w.b) + ")");
                    continue;
                }
                report_.words++;
                Letter l;
                l.ink = at;
                l.layer = q.layer, l.box = q.box, l.word = w.text, l.quad = qi + 1;
                l.key = "picture " + q.name + " " + w.text + " at " + std::to_string(std::lround(at.x0));
                l.what = "the word \"" + w.text + "\" of " + q.name + " " + rect(at.x0, at.y0, at.x1, at.y1) + ", " +
                         box_of(q.box);
                l.place = place;
                letters.push_back(l);
                // A digit's picture: one character of a number drawn a digit at a time.
                if (w.text.size() == 1 && strchr("0123456789%-+", w.text[0]) && src.w() < 2.5 * word.w()) {
                    const std::string row = q.name + " " + std::to_string(std::lround(q.y0)) + " " +
                                            std::to_string(std::lround(q.y1 - q.y0));
                    if (row != run_of || digit_runs.empty()) digit_runs.push_back({});
                    digit_runs.back().push_back(letters.size() - 1);
                    run_of = row;
                    digit_here = true;
                }
            }
            if (!digit_here) run_of.clear();
            for (const CellMark& m : p->marks) {
                const Area cell{m.l, m.t, m.r, m.b};
                if (m.kind == "line") {
                    const Area part = meet(cell, src);
                    if (part.w() > 0 && part.h() > 0)
                        rules.push_back({mapped(q, part.x0, part.y0, part.x1, part.y1), q.layer,
                                         "a frame's line of " + q.name, q.box, q.alpha});
                    continue;
                }
                // The quad draws the mark: the mark whole, and most of what it draws (not a sheet
                // shown whole).
                if (meet(cell, src).area() < 0.8 * cell.area() || cell.area() < 0.1 * src.area()) continue;
                report_.marks++;
                Drawn d;
                d.kind = m.kind;
                d.mirrored = (q.tx1 < q.tx0) != (q.x1 < q.x0);
                d.at = mapped(q, m.l, m.t, m.r, m.b);
                d.layer = q.layer, d.box = q.box, d.quad = qi + 1;
                d.what = "the " + m.kind + (d.mirrored ? " (mirrored)" : "") + " of " + q.name + " at " +
                         rect(d.at.x0, d.at.y0, d.at.x1, d.at.y1) + ", " + box_of(q.box);
                d.place = "m " + q.name + " " + m.kind + " " + whole(d.at);
                marks.push_back(d);
            }
        }

        // What a player sees: not what an opaque picture drawn later lies over whole (a screen
        // drawn over the one before it).
        std::vector<std::pair<Area, int>> opaque;
        for (const Quad& q : f.quads) {
            const Picture* p = cells_ ? cells_->find(q.name) : nullptr;
            if (p && q.alpha >= 250 && (p->opaque || solid_texels(*p, q)))
                opaque.push_back({{std::min(q.x0, q.x1), std::min(q.y0, q.y1), std::max(q.x0, q.x1), std::max(q.y0, q.y1)},
                                  q.layer});
        }
        // A fade at its darkest: a flat fill at full alpha over (nearly) the whole screen; and the
        // fill of a popup, notice or window at full alpha.
        for (const Fill& r : f.fills) {
            const Area at{r.x0, r.y0, r.x1, r.y1};
            const auto b = r.box ? boxes_.find(r.box) : boxes_.end();
            if ((r.colour >> 24) >= 250 && (meet(at, {0, 0, (double)f.w, (double)f.h}).area() >= 0.9 * f.w * f.h ||
                                           (b != boxes_.end() && covering(b->second.kind))))
                opaque.push_back({at, r.layer});
        }
        // The frame line round such a fill, drawn at full alpha.
        for (const Line& line : rules) {
            const auto b = line.box ? boxes_.find(line.box) : boxes_.end();
            if (line.alpha >= 250 && b != boxes_.end() && covering(b->second.kind)) opaque.push_back({line.at, line.layer});
        }
        // Under one such picture, or under several side by side (a fill tile drawn in pieces):
        // every point of a 5 x 5 grid over it covered.
        const auto hidden = [&](const Area& a, int layer) {
            std::vector<const Area*> over;
            for (const auto& [at, l] : opaque) {
                if (l <= layer || meet(a, at).area() <= 0) continue;
                if (meet(a, at).area() >= a.area() - 0.5) return true;
                over.push_back(&at);
            }
            if (over.size() < 2) return false;
            for (int i = 0; i < 5; i++)
                for (int j = 0; j < 5; j++) {
                    const double x = a.x0 + 0.25 + (a.w() - 0.5) * i / 4, y = a.y0 + 0.25 + (a.h() - 0.5) * j / 4;
                    if (std::none_of(over.begin(), over.end(), [&](const Area* o) {
                            return x >= o->x0 && x <= o->x1 && y >= o->y0 && y <= o->y1;
                        }))
                        return false;
                }
            return true;
        };
        // A popup, notice or window drawn over the screen behind it, whose fill hides what it lies
        // over: a letter or mark behind it is seen only outside it (a list's row cut by the
        // question over it), and not at all wholly under it.
        struct Cut {
            Area at;
            int layer;
            uint32_t box;
        };
        std::map<uint32_t, int> first;   // each box's first layer drawn
        const auto drawn_in = [&](uint32_t box, int layer) {
            const auto at = first.try_emplace(box, layer).first;
            at->second = std::min(at->second, layer);
        };
        for (const Quad& q : f.quads)
            if (q.box && q.alpha >= kSeen) drawn_in(q.box, q.layer);
        for (const Fill& r : f.fills)
            if (r.box && (r.colour >> 24) >= kSeen) drawn_in(r.box, r.layer);
        std::vector<Cut> cuts;
        for (const auto& [box, layer] : first) {
            const auto b = boxes_.find(box);
            if (b == boxes_.end() || !covering(b->second.kind)) continue;
            const Area at{b->second.x0, b->second.y0, b->second.x1, b->second.y1};
            if (at.area() < 0.9 * f.w * f.h) cuts.push_back({at, layer, box});
        }
        // Whether the cover's fill hides the part of a (drawn at layer) under it, a rim's width in
        // from its edges.
        const auto hides = [&](const Cut& c, const Area& a, int layer) {
            if (c.layer <= layer) return false;
            const Area under = meet(a, c.at);
            if (under.w() > 0 && under.h() > 0 && hidden(under, layer)) return true;
            const double in = std::min(16.0, 0.1 * std::min(c.at.w(), c.at.h()));
            const Area part = meet(a, {c.at.x0 + in, c.at.y0 + in, c.at.x1 - in, c.at.y1 - in});
            return part.w() > 0 && part.h() > 0 && hidden(part, layer);
        };
        const auto cut_by = [&](uint32_t box, const Area& a, int layer) {
            for (const Cut& c : cuts)
                if (c.box == box) return hides(c, a, layer);
            return false;
        };
        // False when it is seen nowhere; each cover that cuts it goes to cut (when given).
        const auto clip = [&](Area& a, int layer, uint32_t own, std::vector<uint32_t>* cut = nullptr) {
            for (const Cut& c : cuts) {
                const Area o = meet(a, c.at);
                if (c.box == own || o.w() <= 0 || o.h() <= 0 || !hides(c, a, layer)) continue;
                if (o.area() >= a.area() - 0.5) return false;
                if (cut) cut->push_back(c.box);
                if (c.at.x0 <= a.x0 && c.at.x1 >= a.x1)
                    (c.at.y0 > a.y0 ? a.y1 : a.y0) = c.at.y0 > a.y0 ? c.at.y0 : c.at.y1;
                else if (c.at.y0 <= a.y0 && c.at.y1 >= a.y1)
                    (c.at.x0 > a.x0 ? a.x1 : a.x0) = c.at.x0 > a.x0 ? c.at.x0 : c.at.x1;
            }
            return true;
        };
        {
            std::vector<Letter> seen_letters;
            std::vector<size_t> moved(letters.size(), SIZE_MAX);
            for (size_t i = 0; i < letters.size(); i++)
                if (!hidden(letters[i].ink, letters[i].layer) &&
                    clip(letters[i].ink, letters[i].layer, letters[i].box, &letters[i].cut_by))
                    moved[i] = seen_letters.size(), seen_letters.push_back(letters[i]);
            letters = std::move(seen_letters);
            for (std::vector<size_t>& run : digit_runs) {
                std::vector<size_t> kept;
                for (size_t i : run)
                    if (moved[i] != SIZE_MAX) kept.push_back(moved[i]);
                run = kept;
            }
            marks.erase(std::remove_if(marks.begin(), marks.end(),
                                       [&](Drawn& m) { return hidden(m.at, m.layer) || !clip(m.at, m.layer, m.box); }),
                        marks.end());
        }
        const auto on_screen = [&](const Letter& l) {
            return l.ink.x1 > 0 && l.ink.y1 > 0 && l.ink.x0 < f.w && l.ink.y0 < f.h;
        };
        // Places: inside the screen, inside the box. A letter wholly off the screen is cut off its
        // text when its text shows on the screen, or its picture does; a text or picture wholly
        // off the screen is not seen (an animation may park it there).
        std::set<std::string> shown_texts;
        for (const Letter& l : letters)
            if (on_screen(l)) shown_texts.insert(l.key);
        const auto quad_seen = [&](size_t qi) {
            const Quad& q = f.quads[qi];
            return std::max(q.x0, q.x1) > 0 && std::max(q.y0, q.y1) > 0 && std::min(q.x0, q.x1) < f.w &&
                   std::min(q.y0, q.y1) < f.h;
        };
        for (const Letter& l : letters) {
            if (!standing(l.place)) continue;
            const Area& a = l.ink;
            const bool seen_with = on_screen(l) || shown_texts.count(l.key) || (l.quad && quad_seen(l.quad - 1));
            if ((a.x0 < -1 || a.y0 < -1 || a.x1 > f.w + 1 || a.y1 > f.h + 1) && seen_with)
                found(kOffScreen, f, seen, l.key,
                      l.what + " lies outside the screen (0, 0)-(" + std::to_string(f.w) + ", " + std::to_string(f.h) +
                          ")");
            if (l.box) {
                const auto b = boxes_.find(l.box);
                if (b != boxes_.end() && (a.x0 < b->second.x0 - 1 || a.y0 < b->second.y0 - 1 ||
                                          a.x1 > b->second.x1 + 1 || a.y1 > b->second.y1 + 1))
                    found(kOutOfBox, f, seen, l.key, l.what + " lies outside its box");
            }
            for (const Line& line : rules) {
                // The edge of a cover drawn over it, whose fill hides the letter's part under it
                // (the frame round the fill too, that cuts what it was cut to).
                if (line.layer > l.layer && line.box && line.box != l.box &&
                    (cut_by(line.box, a, l.layer) ||
                     std::find(l.cut_by.begin(), l.cut_by.end(), line.box) != l.cut_by.end()))
                    continue;
                const Area o = meet(a, line.at);
                // The part of the line under the letter is seen unless an opaque picture drawn
                // after the line lies over it (a panel's fill over a window's edge).
                if (o.w() > 1 && o.h() > 1 && o.area() > 0.05 * a.area() && !hidden(o, line.layer)) {
                    found(kOutOfBox, f, seen, l.key,
                          l.what + " lies on " + line.what + " " + rect(line.at.x0, line.at.y0, line.at.x1, line.at.y1));
                    break;
                }
            }
        }

        // Overlaps: letters by their ink's left edge, each against those that start before it ends.
        // Two texts on each other are judged once both stand, or once they have been so for two
        // frames running: a row that starts its slide from behind another is motion, the same two
        // texts on each other in the next frame too are not.
        std::set<std::string> overlapping;
        {
            std::vector<size_t> order(letters.size());
            for (size_t i = 0; i < order.size(); i++) order[i] = i;
            std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return letters[a].ink.x0 < letters[b].ink.x0; });
            for (size_t a = 0; a < order.size(); a++) {
                const Letter& p = letters[order[a]];
                for (size_t b = a + 1; b < order.size() && letters[order[b]].ink.x0 < p.ink.x1; b++) {
                    const Letter& q = letters[order[b]];
                    if (p.key == q.key || !on_screen(p) || !on_screen(q)) continue;   // one text, or unseen
                    if (p.cp && p.cp == q.cp) continue;             // a shadow or an outline of the same glyph
                    if (!p.cp && !q.cp && p.word == q.word) continue;   // a picture drawn twice over
                    const Area o = meet(p.ink, q.ink);
                    const double wx = std::min(p.ink.w(), q.ink.w()), hy = std::min(p.ink.h(), q.ink.h());
                    // Rows that meet by a fifth of a row once both stand, by half while one moves
                    // (a row sliding out from behind another clears it); a picture's words, any row.
                    const bool still = before_.count(p.place) && before_.count(q.place);
                    const double rows = !p.cp && !q.cp ? 1.0 : std::max(1.0, (still ? 0.2 : 0.5) * hy);
                    if (!(o.w() > std::max(1.0, 0.2 * wx) && o.h() > rows)) continue;
                    const std::string pair = std::min(p.key, q.key) + " and " + std::max(p.key, q.key);
                    overlapping.insert(pair);
                    if (!still && !overlapping_before_.count(pair)) continue;
                    found(kOverlap, f, seen, pair, p.what + " and " + q.what + " overlap");
                    break;
                }
            }
        }

        // Spread letters and wide blanks: on each line, the next letter no further than the
        // advance, and a blank between them no wider than one space; no two letters in a row
        // that stand alone between blanks (a word spelt out a letter at a time).
        for (const std::vector<size_t>& line : lines) {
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
                if (a && narrow && a->adv >= 0.75 * a->size) {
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
                        found(kSpread, f, seen, line_key[i],
                              char_name(g.cp) + d + "; line \"" + line_text(f, line) + "\", " + box_of(g.box));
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
                        found(kSpread, f, seen, line_key[i],
                              char_name(g.cp) + d + "; line \"" + line_text(f, line) + "\", " + box_of(g.box));
                    }
                }
                seq.push_back({&g, a && (blank || g.pen - a->pen > a->adv + slack(a->size))});
                a = &g;
            }
            // Words of one letter each, two in a row: a word spelt out a letter at a time. The
            // line's end ends a word only after a blank (a line that a layout reveals letter by
            // letter ends in its newest letter).
            for (size_t k = 0; k + 1 < seq.size(); k++) {
                const bool alone = (k == 0 || seq[k].second) && seq[k + 1].second;
                const bool next_alone = k + 2 >= seq.size() ? trailing : seq[k + 2].second;
                if (!alone || !next_alone || !wordy(seq[k].first->cp) || !wordy(seq[k + 1].first->cp)) continue;
                const Glyph &p = *seq[k].first, &q = *seq[k + 1].first;
                found(kSpread, f, seen, line_key[line[0]],
                      char_name(p.cp) + " at pen " + std::to_string((int)p.pen) + " and " + char_name(q.cp) +
                          " at pen " + std::to_string((int)q.pen) +
                          " each stand alone between blanks: a word spelt out a letter at a time; line \"" +
                          line_text(f, line) + "\", " + box_of(q.box));
                break;
            }
        }
        // A number's digit pictures: each next digit no further than the digit's own width.
        for (const std::vector<size_t>& run : digit_runs) {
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
                    found(kSpread, f, seen, letters[r[0]].key, letters[r[k + 1]].what + d + "; the number \"" + number + "\"");
                }
            }
        }

        // Placeholders in a text on the screen, in the letters of a line, in a picture's words.
        static const std::regex kPattern(R"(Message[0-9]+|%[sd])");
        const auto squeeze = [](const std::string& s) {
            std::string out;   // without its spaces (the tables' one-byte letters come with a filler space each)
            for (char c : s)
                if (c != ' ') out += c;
            return out;
        };
        std::set<uint32_t> texts_seen;
        for (const Glyph& g : f.glyphs)
            if (g.inked() && g.alpha >= kSeen && g.text && texts_.count(g.text) && texts_seen.insert(g.text).second &&
                std::regex_search(squeeze(texts_[g.text].text), kPattern))
                found(kPlaceholder, f, seen, "text " + texts_[g.text].text,
                      "text \"" + texts_[g.text].text + "\" is a placeholder, at " + char_name(g.cp) + " " +
                          rect(g.ix0, g.y0, g.ix1, g.y1) + ", " + box_of(g.box));
        for (const std::vector<size_t>& line : lines) {
            std::string letters_of;
            for (size_t i : line) letters_of += folded(f.glyphs[i].cp);
            if (std::regex_search(squeeze(letters_of), kPattern))
                found(kPlaceholder, f, seen, line_key[line[0]], "line \"" + line_text(f, line) + "\" is a placeholder");
        }
        for (const Letter& l : letters)
            if (!l.cp && std::regex_search(squeeze(l.word), kPattern))
                found(kPlaceholder, f, seen, l.key, l.what + " is a placeholder");

        // Covers: a box drawn with a picture or a fill (its layer the first drawn in it), and an
        // opaque fill; a letter of an earlier layer under it. A veil over (nearly) the whole
        // screen is a fade, not a cover.
        struct Cover {
            Area at;
            int layer;
            std::string what;
            uint32_t box;   // the box it is the fill of, whose own letters it does not cover
        };
        std::vector<Cover> covers;
        {
            // A box's fill: the first picture drawn in it that is no mark and shows no words, or a flat fill.
            std::set<size_t> not_fills;
            for (const Drawn& m : marks) not_fills.insert(m.quad - 1);
            for (const Letter& l : letters)
                if (l.quad) not_fills.insert(l.quad - 1);
            std::map<uint32_t, int> box_layer;
            for (size_t qi = 0; qi < f.quads.size(); qi++) {
                const Quad& q = f.quads[qi];
                if (q.box && q.alpha >= kSeen && !not_fills.count(qi) && (!box_layer.count(q.box) || q.layer < box_layer[q.box]))
                    box_layer[q.box] = q.layer;
            }
            for (const Fill& r : f.fills)
                if (r.box && (r.colour >> 24) >= kSeen && (!box_layer.count(r.box) || r.layer < box_layer[r.box]))
                    box_layer[r.box] = r.layer;
            const double screen = (double)f.w * f.h;
            for (const auto& [box, layer] : box_layer) {
                const auto b = boxes_.find(box);
                if (b == boxes_.end() || !covering(b->second.kind)) continue;
                const Area at{b->second.x0, b->second.y0, b->second.x1, b->second.y1};
                if (at.area() >= 0.9 * screen) continue;
                covers.push_back({at, layer, box_of(box), box});
            }
            for (const Fill& r : f.fills) {
                const Area at{r.x0, r.y0, r.x1, r.y1};
                if ((r.colour >> 24) < kOpaque || at.area() >= 0.9 * screen) continue;
                char c[32];
                snprintf(c, sizeof c, "0x%08X", r.colour);
                covers.push_back({at, r.layer, "the fill " + rect(at.x0, at.y0, at.x1, at.y1) + " of colour " + c, 0});
            }
        }
        for (const Letter& l : letters)
            for (const Cover& c : covers)
                if (on_screen(l) && l.layer < c.layer && (!c.box || l.box != c.box) &&
                    meet(l.ink, c.at).area() > 0.2 * l.ink.area() && standing(l.place) &&
                    !(c.box && cut_by(c.box, l.ink, l.layer))) {   // not where its fill hides the letter
                    found(kCovered, f, seen, l.key, l.what + " lies under " + c.what + ", drawn over it");
                    break;
                }

        // Marks: not on the letters of another item, nor beside nothing.
        for (const Drawn& m : marks) {
            if (!standing(m.place)) continue;
            const bool frame = m.kind == "frame", band = m.kind == "highlight";
            // A frame stretched over the whole screen (a backdrop, a dim) frames no item.
            if (frame && meet(m.at, {0, 0, (double)f.w, (double)f.h}).area() >= 0.9 * f.w * f.h) continue;
            // A frame's ink is its four sides.
            std::vector<Area> ink;
            if (frame) {
                const double t = std::max(2.0, 0.12 * std::min(m.at.w(), m.at.h()));
                ink = {{m.at.x0, m.at.y0, m.at.x1, m.at.y0 + t},
                       {m.at.x0, m.at.y1 - t, m.at.x1, m.at.y1},
                       {m.at.x0, m.at.y0, m.at.x0 + t, m.at.y1},
                       {m.at.x1 - t, m.at.y0, m.at.x1, m.at.y1}};
            } else {
                ink = {m.at};
            }
            bool reported = false;
            for (const Letter& l : letters) {
                if (l.quad && l.quad == m.quad) continue;   // the icon's own label
                for (const Area& a : ink) {
                    const Area o = meet(a, l.ink);
                    if (!(o.w() > 1 && o.h() > 1) || hidden(o, m.layer)) continue;   // not where it is hidden
                    // A band under its item's letters marks them; one over them, or whose edge cuts
                    // through a letter's rows, covers them.
                    if (band && l.layer > m.layer && o.h() > 0.9 * l.ink.h()) continue;
                    if (o.area() < 0.08 * l.ink.area() && !frame) continue;
                    found(kMark, f, seen, m.what + " " + l.key, m.what + " lies on " + l.what);
                    reported = true;
                    break;
                }
                if (reported) break;
            }
            for (const Drawn& other : marks) {
                if (reported || &other == &m || other.kind != "icon" || other.quad == m.quad) continue;
                const Area o = meet(m.at, other.at);
                if (o.w() > 1 && o.h() > 1 && o.area() > 0.08 * other.at.area() && !frame && !band) {
                    found(kMark, f, seen, m.what + " " + other.what, m.what + " lies on " + other.what);
                    reported = true;
                }
            }
            if (reported) continue;
            // Its item: the box it was drawn in, else for a pointer the letters beside it.
            const std::string off = off_item(m, letters, marks, f);
            if (!off.empty()) found(kMark, f, seen, m.what, m.what + " " + off);
        }

        before_ = std::move(here);
        overlapping_before_ = std::move(overlapping);
    }

    // Why a mark stands off its item, or "" when it marks it. Its item is the box it was drawn in
    // where that box is an item's (a row, a tab, a cell ...); else, for a pointer or a bracket,
    // the letters beside it on its row, on the side it faces.
    std::string off_item(const Drawn& m, const std::vector<Letter>& letters, const std::vector<Drawn>& marks,
                         const Frame& f) const {
        const bool pointer = m.kind == "pointer" || m.kind == "pointer_left";
        const bool left = m.kind == "bracket_left", right = m.kind == "bracket_right";
        const bool toward_right = pointer ? (m.kind == "pointer") != m.mirrored : left;
        const auto b = boxes_.find(m.box);
        if (m.box && b != boxes_.end() && item_box(b->second.kind)) {
            const Area item{b->second.x0, b->second.y0, b->second.x1, b->second.y1};
            const std::string named = "its item, " + box_of(m.box);
            const double mid = (m.at.y0 + m.at.y1) / 2, reach = std::max(3 * m.at.w(), 0.5 * item.h());
            if (pointer || left || right) {
                if (mid < item.y0 - 1 || mid > item.y1 + 1) return "stands above or below " + named;
                const double gap = toward_right ? item.x0 - m.at.x1 : m.at.x0 - item.x1;
                if (gap < -0.5 * m.at.w() || gap > reach)
                    return std::string(toward_right ? "does not stand left of " : "does not stand right of ") + named +
                           " (" + std::to_string((int)gap) + " px away)";
                return "";
            }
            if ((m.kind == "frame" || m.kind == "highlight") && meet(m.at, item).area() < 0.5 * item.area())
                return "does not hold " + named;
            return "";
        }
        if (!pointer && !left && !right) return "";
        // What it may stand by: letters, and pictures that are no mark (a tile, a node, a cell's
        // picture) and no backdrop.
        std::vector<Area> items;
        for (const Letter& l : letters) items.push_back(l.ink);
        std::set<size_t> mark_quads;
        for (const Drawn& d : marks) mark_quads.insert(d.quad);
        for (size_t qi = 0; qi < f.quads.size(); qi++) {
            const Quad& q = f.quads[qi];
            const Area at{std::min(q.x0, q.x1), std::min(q.y0, q.y1), std::max(q.x0, q.x1), std::max(q.y0, q.y1)};
            if (!mark_quads.count(qi + 1) && q.alpha >= kSeen && at.area() < 0.25 * f.w * f.h) items.push_back(at);
        }
        double nearest = 1e9;
        for (const Area& a : items) {
            const double rows = std::min(a.y1, m.at.y1) - std::max(a.y0, m.at.y0);
            if (rows < 0.4 * std::min(a.h(), m.at.h())) continue;
            const double gap = toward_right ? a.x0 - m.at.x1 : m.at.x0 - a.x1;
            if (gap > -0.5 * m.at.w() && gap < std::max(3 * m.at.w(), 1.5 * std::min(a.h(), 2 * m.at.h()))) return "";
            if (gap > -0.5 * m.at.w()) nearest = std::min(nearest, gap);
        }
        // Paging arrows: two pointers on one row facing away from each other, each beside the
        // item between them.
        const auto beside = [&](const Area& p, const Area& a) {
            const double rows = std::min(a.y1, p.y1) - std::max(a.y0, p.y0);
            const double gap = std::max(a.x0 - p.x1, p.x0 - a.x1);
            return rows >= 0.4 * std::min(a.h(), p.h()) && gap > -0.5 * p.w() &&
                   gap < std::max(3 * p.w(), 1.5 * std::min(a.h(), 2 * p.h()));
        };
        if (pointer)
            for (const Drawn& o : marks) {
                if (&o == &m || (o.kind != "pointer" && o.kind != "pointer_left")) continue;
                if (((o.kind == "pointer") != o.mirrored) == toward_right) continue;
                const Area& l = toward_right ? o.at : m.at;   // the one facing left
                const Area& r = toward_right ? m.at : o.at;
                for (const Area& a : items)
                    if (a.x0 >= l.x1 - 0.5 * l.w() && a.x1 <= r.x0 + 0.5 * r.w() && beside(l, a) && beside(r, a))
                        return "";
            }
        return std::string(pointer ? "points " : "faces ") + (toward_right ? "right" : "left") + " at no item beside it" +
               (nearest < 1e9 ? " (the nearest item on its row " + std::to_string((int)nearest) + " px away)" : "");
    }

    // The kinds of box that are one item a mark may stand by: a row, a tab, a cell ...
    static bool item_box(const std::string& kind) {
        const std::string last = kind.substr(kind.rfind('_') + 1);
        for (const char* k : {"row", "tab", "item", "cell", "entry", "option", "slot", "answer", "choice"})
            if (last == k) return true;
        return false;
    }

    // The kinds of box that cover what lies under them.
    static bool covering(const std::string& kind) {
        for (const char* k : {"popup", "notice", "question", "window", "dialog", "panel"})
            if (kind.find(k) != std::string::npos) return true;
        return false;
    }

    static constexpr int kSeen = 16;     // an alpha below it is not seen
    static constexpr int kOpaque = 192;  // a fill of this alpha hides what lies under it

    const Cells* cells_;
    std::map<std::string, int> before_;           // the letters' and marks' places in the frame before, with their frames
    std::set<std::string> overlapping_before_;   // the pairs of texts on each other in the frame before
    std::map<uint32_t, Box> boxes_;
    std::map<uint32_t, Text> texts_;
    Report report_;
};

}   // namespace glyph_trace
