// The reader of a glyph trace (game/textures/glyph_trace.h) and of the fixture's list of what its
// pictures show (fixture-cells.txt), the records both hold, and the report the rules fill.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace glyph_trace {

struct Glyph {
    bool blank = false;
    int layer = 0;
    uint32_t line = 0, text = 0, box = 0;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0, ix0 = 0, ix1 = 0, pen = 0, peny = 0, adv = 0, size = 0;
    uint32_t cp = 0;
    int alpha = 255;
    uint32_t tint = 0xFFFFFF;   // 0xBBGGRR
    // Its ink measured by its font's pixels (measure_ink): ix0..ix1 then are the columns, iy0..iy1
    // the rows of its texels that show.
    bool measured = false;
    double iy0 = 0, iy1 = 0;
    // Measured, the rows a capital of its font fills in its cell: where a reader sees its line.
    double cap0 = 0, cap1 = 0;
    // The rows its ink fills: as measured, else the cell less its blank top and bottom (a tenth
    // of its height above, a sixth below), for the overlap, the screen and the box.
    double top() const { return measured ? iy0 : y0 + 0.1 * (y1 - y0); }
    double bottom() const { return measured ? iy1 : y1 - (y1 - y0) / 6; }
    bool inked() const { return !blank && ix1 > ix0; }
};
struct Quad {
    int layer = 0;
    uint32_t box = 0;
    std::string name;
    double tx0 = 0, ty0 = 0, tx1 = 0, ty1 = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int alpha = 255;
    uint32_t tint = 0xFFFFFF;   // its corners' highest tint, 0xBBGGRR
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
    std::vector<Fill> lines;   // lines one pixel wide, from (x0, y0) to (x1, y1)
};

constexpr int kSeen = 16;     // an alpha below it is not seen
constexpr int kOpaque = 192;  // a fill of this alpha hides what lies under it

// The layers of the fills over the whole screen that dim or hide what lies under them (a veil, a
// fade, a ground): what is drawn under one and what over it stand on two screens.
inline std::vector<int> veil_layers(const Frame& f) {
    std::vector<int> out;
    for (const Fill& r : f.fills)
        if ((int)(r.colour >> 24) >= 64 && r.x0 <= 0.5 && r.y0 <= 0.5 && r.x1 >= f.w - 0.5 && r.y1 >= f.h - 0.5)
            out.push_back(r.layer);
    return out;
}
// A veil of those between the layers a and b.
inline bool veiled_between(const std::vector<int>& veils, int a, int b) {
    for (const int v : veils)
        if (v > std::min(a, b) && v < std::max(a, b)) return true;
    return false;
}

// A line of a text a reader refuses: false, with why (when given) naming the line.
inline bool refused(int n, const std::string& line, std::string* why) {
    if (why) *why = "line " + std::to_string(n) + " does not read: " + line;
    return false;
}

// What the fixture's pictures show (fixture-cells.txt): per picture, its words and marks in texels.
struct CellWord {
    std::string text;
    double l, t, r, b;
};
struct CellMark {
    // A mark: pointer (toward its right), pointer_left, bracket_left, bracket_right, frame,
    // highlight, cursor, icon (a key icon), marker (a wait marker), indicator, ornament (a flourish
    // that decorates the item beside it, with no word of its own). A piece that marks
    // nothing: line (a frame's line, of which a quad may draw any part: a panel's edge piece),
    // picture, fill, word (a word's plate), blank (a piece its art leaves clear by design: it
    // shows nothing of its own), band (a framed band of a sheet the play field's pieces keep off).
    std::string kind;
    double l, t, r, b;
};
// The kinds of piece the list names, and of those the marks.
inline bool piece_kind(const std::string& k) {
    for (const char* n : {"pointer", "pointer_left", "bracket_left", "bracket_right", "frame", "highlight", "cursor", "icon",
                          "marker", "indicator", "ornament", "line", "picture", "fill", "word", "blank", "band"})
        if (k == n) return true;
    return false;
}
inline bool mark_kind(const std::string& k) {
    return piece_kind(k) && k != "line" && k != "picture" && k != "fill" && k != "word" && k != "blank" && k != "band";
}
// A font page of the fixture's: its cells' size, and each glyph's box (the columns a layout lays
// it by) and its ink (the texels that show: a coverage of 16, the
// alpha seen, or more), in texels of its cell (a one-byte glyph's
// half cell).
struct FontInk {
    int box_l, box_r, l, t, r, b;
};
struct FontPage {
    std::string name;
    int w = 0, h = 0;
    std::map<uint32_t, FontInk> glyphs;   // by code point
};
struct Picture {
    int w = 0, h = 0;
    bool opaque = false;    // hides what lies under it
    bool repeats = false;   // drawn tiled: a quad may read past its edge
    bool test = false;      // a test piece (a movie of the test pattern), which no screen shows
    std::vector<CellMark> solid;   // opaque regions of a picture not opaque whole
    std::vector<CellMark> clear;   // clear regions, where it draws nothing
    std::vector<CellMark> flat;    // regions of one opaque colour (kind: the colour, RRGGBBAA)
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
                    else if (flag == "test") pic.test = true;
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
            } else if ((line[0] == 'S' || line[0] == 'C') && p) {
                CellMark m{line[0] == 'S' ? "solid" : "clear", 0, 0, 0, 0};
                ok = (bool)(l >> m.l >> m.t >> m.r >> m.b);
                (line[0] == 'S' ? p->solid : p->clear).push_back(m);
            } else if (line[0] == 'F' && p) {
                CellMark m;
                ok = (bool)(l >> m.l >> m.t >> m.r >> m.b >> m.kind) && m.kind.size() == 8 && m.r > m.l && m.b > m.t;
                p->flat.push_back(m);
            } else if (line[0] == 'N') {
                FontPage page;
                ok = (bool)(l >> page.name >> page.w >> page.h) && page.w > 1 && page.h > 0;
                fonts_.push_back(page);
                p = nullptr;
            } else if (line[0] == 'J' && !fonts_.empty()) {
                uint32_t cp;
                FontInk k;
                ok = (bool)(l >> cp >> k.box_l >> k.box_r >> k.l >> k.t >> k.r >> k.b) && k.box_r > k.box_l && k.r > k.l &&
                     k.b > k.t;
                fonts_.back().glyphs[cp] = k;
            } else if (line[0] == 'M' && p) {
                CellMark m;
                ok = (bool)(l >> m.kind >> m.l >> m.t >> m.r >> m.b) && piece_kind(m.kind);
                p->marks.push_back(m);
            } else {
                ok = false;
            }
            if (!ok) return refused(n, line, why);
        }
        return true;
    }
    void add(const std::string& name, const Picture& p) { pictures_[name] = p; }
    void add(const FontPage& page) { fonts_.push_back(page); }
    const std::vector<FontPage>& fonts() const { return fonts_; }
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
    std::vector<FontPage> fonts_;
};

// A glyph's ink by its font's pixels: the page whose glyph of its code the glyph's ink columns
// match (within a third of a texel), its quad laid over the glyph's cell (a one-byte glyph's half),
// gives the columns and rows of the glyph's ink. False, the glyph as it was, where no page matches
// (a layout that lays out its glyphs by other boxes).
inline bool measure_ink(Glyph* g, const Cells& cells) {
    if (g->blank || g->x1 <= g->x0 || g->y1 <= g->y0 || g->ix1 <= g->ix0) return false;
    const FontPage* best = nullptr;
    const FontInk* ink = nullptr;
    double off = 1.0 / 3;
    for (const FontPage& page : cells.fonts()) {
        const auto k = page.glyphs.find(g->cp);
        if (k == page.glyphs.end()) continue;
        const double texels = g->cp < 0x80 ? page.w / 2 : page.w, per = texels / (g->x1 - g->x0);
        const double d = std::max(std::abs((g->ix0 - g->x0) * per - k->second.box_l),
                                  std::abs((g->ix1 - g->x0) * per - k->second.box_r));
        if (d <= off) best = &page, ink = &k->second, off = d;
    }
    if (!best) return false;
    const double sx = (g->x1 - g->x0) / (g->cp < 0x80 ? best->w / 2 : best->w), sy = (g->y1 - g->y0) / best->h;
    g->ix0 = g->x0 + sx * ink->l, g->ix1 = g->x0 + sx * ink->r;
    g->iy0 = g->y0 + sy * ink->t, g->iy1 = g->y0 + sy * ink->b;
    const auto cap = best->glyphs.find(g->cp < 0x80 || !best->glyphs.count(0xFF28) ? 'H' : 0xFF28);
    const FontInk& c = cap != best->glyphs.end() ? cap->second : *ink;
    g->cap0 = g->y0 + sy * c.t, g->cap1 = g->y0 + sy * c.b;
    g->measured = true;
    return true;
}

// The kinds of fault, in the order the report lists them.
enum Kind {
    kOffScreen,
    kOutOfBox,
    kOverlap,
    kSpread,
    kPlaceholder,
    kCovered,
    kMark,
    kUnnamed,
    kPastEdge,
    kStray,
    kStill,
    kAcross,
    kMarkCut,
    kOnLetter,
    kKeyRow,
    kKeysUnder,
    kTrimmed,
    kOnLine,
    kLegend,
    kNoItem,
    kBlink,
    kOffMiddle,
    kKeysPast,
    kKinds
};
inline const char* kind_name(int k) {
    static const char* const names[] = {"off the screen",     "out of its box",          "overlap",
                                        "spread",             "placeholder",             "under a cover",
                                        "mark misplaced",     "in no named piece",       "past its picture's edge",
                                        "astray over a cover", "a still screen",   "mark across a frame's line",
                                        "mark cut by the screen's edge", "mark over a letter", "key row",
                                        "key row under a popup", "key icon trimmed",
                                        "mark on a frame's line", "key icon off its row's line", "no item where a mark points",
                                        "a blink", "mark off its item's middle",
                                        "key row past its popup's sides"};
    return names[k];
}

struct Finding {
    uint64_t frame = 0, tick = 0;
    std::string what;
};
struct Report {
    uint64_t frames = 0, glyphs = 0, words = 0, marks = 0;   // frames read, glyphs, pictures' words and marks drawn
    uint64_t measured = 0;   // of the glyphs, those measured by their font's pixels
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
        std::string s = name + ": " + std::to_string(frames) + " frames, " + std::to_string(glyphs) + " glyphs (" + std::to_string(measured) +
                        " of them measured by their font's pixels, the others by their boxes), " +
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

// The boxes and texts a trace has named so far (they stand for the frames after), and its frames:
// each frame's records are handed to on_frame at its F line. False (with why) when a line does
// not parse.
struct TraceReader {
    std::map<uint32_t, Box> boxes;
    std::map<uint32_t, Text> texts;

    template <class OnFrame>
    bool read(const std::string& trace, std::string* why, OnFrame on_frame) {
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
                boxes[id] = b;
            } else if (kind == 'T') {
                uint32_t id;
                Text t;
                ok = (bool)(l >> id >> t.source) && read_quoted(l, &t.text);
                texts[id] = t;
            } else if (kind == 'G') {
                Glyph g;
                ok = (bool)(l >> g.layer >> g.line >> g.text >> g.box >> g.x0 >> g.y0 >> g.x1 >> g.y1 >> g.ix0 >> g.ix1 >>
                            g.pen >> g.peny >> g.adv >> g.size >> g.cp >> g.alpha);
                std::string tint;
                if (ok && l >> tint) g.tint = (uint32_t)strtoul(tint.c_str(), nullptr, 16) & 0xFFFFFF;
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
                std::string tint;
                if (ok && l >> tint) q.tint = (uint32_t)strtoul(tint.c_str(), nullptr, 16) & 0xFFFFFF;
                f.quads.push_back(q);
            } else if (kind == 'R' || kind == 'L') {
                Fill r;
                std::string colour;
                ok = (bool)(l >> r.layer >> r.box >> r.x0 >> r.y0 >> r.x1 >> r.y1 >> colour);
                r.colour = (uint32_t)strtoul(colour.c_str(), nullptr, 16);
                (kind == 'R' ? f.fills : f.lines).push_back(r);
            } else if (kind == 'F') {
                ok = (bool)(l >> f.frame >> f.tick);
                f.w = w, f.h = h;
                on_frame(f);
                f = Frame{};
            } else {
                ok = false;
            }
            if (!ok) return refused(n, line, why);
        }
        return true;
    }

    std::string box_of(uint32_t box) const {
        if (!box) return "no box";
        const auto b = boxes.find(box);
        if (b == boxes.end()) return "box " + std::to_string(box);
        return "box " + b->second.kind + " " + rect(b->second.x0, b->second.y0, b->second.x1, b->second.y1);
    }
    std::string text_name(uint32_t text) const {
        const auto t = texts.find(text);
        return t == texts.end() ? "" : t->second.text;
    }
};

}   // namespace glyph_trace
