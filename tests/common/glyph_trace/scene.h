// One frame as a player reads it: the letters (the glyphs drawn, and the words of the pictures
// drawn), the marks of the pictures drawn and their frames' lines, each with where it lies and
// whether it stands (it was there the frame before); and what the rules keep across frames.
#pragma once

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/common/glyph_trace/trace.h"

namespace glyph_trace {

// What the rules keep across frames.
struct Book {
    const Cells* cells = nullptr;
    TraceReader trace;
    Report report;
    std::map<std::string, int> before;           // the letters' and marks' places in the frame before, with their frames
    std::set<std::string> overlapping_before;   // the pairs of texts on each other in the frame before
    // The indicators' boxes in the frame before, by piece, and the pieces (with their middles)
    // seen to turn or swell: drawn about one middle at another size from one frame to the next.
    std::map<std::string, std::vector<Area>> indicators_before;
    std::set<std::string> turning;
    // The run of frames in which nothing drawn changes (waits.h): its first frame and tick, what
    // its frames draw, whether it has been reported.
    struct Still {
        uint64_t frame = 0, tick = 0;
        size_t drawn = 0;
        bool started = false, reported = false;
    } still;
    uint64_t bare_since = 0;   // the tick + 1 since which a prompt stands alone (waits.h), or 0
    // A key row left over nothing (waits.h): the tick + 1 since which it stands so (0: it does
    // not), whether the screen showed more than its keys the frame before that run, and the
    // frame before.
    uint64_t bare_keys_since = 0;
    bool bare_keys_after_more = false, more_before = false;
    // What blinks.h follows: the texts and rows drawn in the frame before, with the tick they came
    // and their alpha; the groups gone since, awaiting their return; the last tick each came back.
    struct Shown {
        uint64_t since = 0;
        int alpha = 0, alpha_before = -1;
        Area at;
        std::string kind, words, what;   // kind: "text", or a row's box kind; words: a row's texts
    };
    struct Gone {
        uint64_t frame = 0, tick = 0;
        std::map<std::string, Shown> pieces;   // the pieces gone that stood steady
        std::set<std::string> others;          // the texts that stood beside them, which must stay
        std::set<std::string> before;          // the words drawn the frame before they went
    };
    struct Blinks {
        std::map<std::string, Shown> texts, rows;
        std::vector<Gone> gone;
        std::map<std::string, uint64_t> back;
    } blinks;
};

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
// The number the letters r spell, left to right, and its digits' gaps ink to ink, smallest first.
inline std::vector<double> digit_gaps(const std::vector<Letter>& letters, const std::vector<size_t>& r, std::string* number) {
    std::vector<double> gaps;
    for (size_t k = 0; k < r.size(); k++) {
        *number += letters[r[k]].word;
        if (k + 1 < r.size()) gaps.push_back(letters[r[k + 1]].ink.x0 - letters[r[k]].ink.x1);
    }
    std::sort(gaps.begin(), gaps.end());
    return gaps;
}

// A mark drawn: its picture cell's kind and where it lies.
struct Drawn {
    std::string kind;
    bool mirrored = false;
    Area at;
    int layer = 0;
    uint32_t box = 0;
    size_t quad = 0;
    std::string what, place;
    std::string piece;         // its picture and cell
    std::vector<Area> solid;   // its opaque parts, which hide what lies under them
    std::vector<Area> drawn_solid;   // the opaque texels its quad draws, in the mark and round it
};
// A frame's line drawn.
struct Line {
    Area at;
    int layer;
    std::string what;
    uint32_t box;
    int alpha;
    size_t quad;   // its quad + 1
};
// A key icon drawn from part of its piece only (its edge trimmed off).
struct Trimmed {
    std::string key, what, place;
};
// A picture's word drawn only in part, the part's edge through it.
struct CutWord {
    std::string key, what, place;
};

// The kinds of box that are one item a mark may stand by: a row, a tab, a cell ...
inline bool item_box(const std::string& kind) {
    const std::string last = kind.substr(kind.rfind('_') + 1);
    for (const char* k : {"row", "tab", "item", "cell", "entry", "option", "slot", "answer", "choice"})
        if (last == k) return true;
    return false;
}
// The kinds of box that stand over a screen: a popup, notice, question, window or dialog.
inline bool over_screen(const std::string& kind) {
    for (const char* k : {"popup", "notice", "question", "window", "dialog"})
        if (kind.find(k) != std::string::npos) return true;
    return false;
}
// The kinds of box that cover what lies under them.
inline bool covering(const std::string& kind) {
    for (const char* k : {"popup", "notice", "question", "window", "dialog", "panel"})
        if (kind.find(k) != std::string::npos) return true;
    return false;
}

// The screen rectangle of texels of a quad's picture (mirrored where the quad is).
inline Area mapped(const Quad& q, double l, double t, double r, double b) {
    const double sx = (q.x1 - q.x0) / (q.tx1 - q.tx0), sy = (q.y1 - q.y0) / (q.ty1 - q.ty0);
    const double x0 = q.x0 + (l - q.tx0) * sx, x1 = q.x0 + (r - q.tx0) * sx;
    const double y0 = q.y0 + (t - q.ty0) * sy, y1 = q.y0 + (b - q.ty0) * sy;
    return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}
// The texels a quad shows.
inline Area shown(const Quad& q) {
    return {std::min(q.tx0, q.tx1), std::min(q.ty0, q.ty1), std::max(q.tx0, q.tx1), std::max(q.ty0, q.ty1)};
}
// Where a quad lies on the frame.
inline Area placed(const Quad& q) {
    return {std::min(q.x0, q.x1), std::min(q.y0, q.y1), std::max(q.x0, q.x1), std::max(q.y0, q.y1)};
}
inline std::string whole(const Area& a) {
    return std::to_string(std::lround(a.x0)) + "," + std::to_string(std::lround(a.y0)) + "," +
           std::to_string(std::lround(a.x1)) + "," + std::to_string(std::lround(a.y1));
}

class Scene {
public:
    Scene(const Frame& frame, Book& book) : f(frame), b(book) {}

    const Frame& f;
    Book& b;
    std::vector<Letter> letters;
    std::vector<Drawn> marks;
    std::vector<Line> rules;                      // the frames' lines drawn
    std::vector<std::vector<size_t>> lines;       // the lines of glyphs (lines_of)
    std::map<size_t, std::string> line_key;       // a glyph outside any text: where its line starts
    std::vector<std::vector<size_t>> digit_runs;  // runs of one number's digit pictures, letters' indexes
    std::vector<CutWord> cut_words;
    std::vector<Trimmed> trimmed;

    // A fault of the kind in the text named by key: the frame counts once, the text's first fault
    // is kept.
    void found(Kind k, const std::string& key, const std::string& what) {
        Report& r = b.report;
        if (!seen_[k]) r.frames_with[k]++;
        seen_[k] = true;
        if (!r.texts[k].insert(key).second) return;
        if (r.texts[k].size() == 1)
            r.first[k] = {f.frame, f.tick, what};
        else if (r.others[k].size() < Report::kOthers)
            r.others[k].push_back({f.frame, f.tick, what});
    }

    // For how many frames running a place has been seen (this one included); a place asked after
    // is kept for the next frame.
    int stood(const std::string& place) {
        if (const auto h = here_.find(place); h != here_.end()) return h->second;
        const auto p = b.before.find(place);
        return here_[place] = p == b.before.end() ? 1 : p->second + 1;
    }
    bool standing(const std::string& place) { return stood(place) >= 2; }
    // The frame's end: its places become the frame before.
    void keep() { b.before = std::move(here_); }

    bool on_screen(const Letter& l) const {
        return l.ink.x1 > 0 && l.ink.y1 > 0 && l.ink.x0 < f.w && l.ink.y0 < f.h;
    }
    bool quad_seen(size_t qi) const {
        const Quad& q = f.quads[qi];
        return std::max(q.x0, q.x1) > 0 && std::max(q.y0, q.y1) > 0 && std::min(q.x0, q.x1) < f.w &&
               std::min(q.y0, q.y1) < f.h;
    }
    double screen_area() const { return (double)f.w * f.h; }

    std::string box_of(uint32_t box) const { return b.trace.box_of(box); }
    const Box* box(uint32_t id) const {
        const auto at = id ? b.trace.boxes.find(id) : b.trace.boxes.end();
        return at == b.trace.boxes.end() ? nullptr : &at->second;
    }
    const Picture* picture(const Quad& q) const { return b.cells ? b.cells->find(q.name) : nullptr; }

    std::string line_text(const std::vector<size_t>& line) const {
        std::string s;
        for (size_t i : line) s += utf8(f.glyphs[i].cp);
        return s;
    }

    // Reads the frame's glyphs and pictures into letters, marks and lines.
    void read() {
        lines = lines_of();
        read_glyphs();
        read_quads();
        read_lines();
    }

private:
    bool seen_[kKinds] = {};
    std::map<std::string, int> here_;   // the places asked after in this frame, and for how many frames

    // The lines of a frame: its glyphs and blanks by layout, baseline and size, each in its pens'
    // order (a shadow, the same glyph a few pixels off, left out).
    std::vector<std::vector<size_t>> lines_of() const {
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

    // The glyphs drawn, as letters.
    void read_glyphs() {
        for (const std::vector<size_t>& line : lines) {
            const Glyph& s = f.glyphs[line[0]];
            const std::string key = "line " + std::to_string(std::lround(s.pen)) + " " +
                                    std::to_string(std::lround(s.y0)) + " " + box_of(s.box);
            for (size_t i : line) line_key[i] = key;
        }
        for (size_t i = 0; i < f.glyphs.size(); i++) {
            const Glyph& g = f.glyphs[i];
            if (!g.inked() || g.alpha < kSeen) continue;
            b.report.glyphs++;
            if (g.measured) b.report.measured++;
            Letter l;
            l.ink = {g.ix0, g.top(), g.ix1, g.bottom()};
            l.layer = g.layer, l.box = g.box, l.cp = g.cp, l.glyph = i + 1;
            const std::string text = b.trace.text_name(g.text);
            l.key = g.text && b.trace.texts.count(g.text) ? "text " + text + " " + box_of(g.box)
                    : line_key.count(i)                    ? line_key[i]
                                                           : "glyph " + whole(l.ink);
            l.what = char_name(g.cp) + " " + rect(g.ix0, g.measured ? g.iy0 : g.y0, g.ix1, g.measured ? g.iy1 : g.y1) +
                     (g.measured ? " (its ink; cell " : " (cell ") + rect(g.x0, g.y0, g.x1, g.y1) +
                     ")" + (g.text ? " of \"" + text + "\"" : "") + ", " + box_of(g.box);
            l.place = "g " + std::to_string(g.cp) + " " + whole({g.x0, g.y0, g.x1, g.y1});
            letters.push_back(l);
        }
    }

    // The pictures drawn: their words (whole in the part drawn; a number's digits in runs), their
    // marks and their frames' lines.
    void read_quads() {
        std::string run_of;   // the picture and row of the digit run being read
        for (size_t qi = 0; qi < f.quads.size(); qi++) {
            const Quad& q = f.quads[qi];
            const Picture* p = picture(q);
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
                    if (inside > 0.1 * word.area())
                        cut_words.push_back({"picture " + q.name + " " + w.text,
                                             "the word \"" + w.text + "\" of " + q.name +
                                                 " is cut by the edge of the part drawn " + rect(q.x0, q.y0, q.x1, q.y1) +
                                                 " (texels " + rect(src.x0, src.y0, src.x1, src.y1) + ", the word's " +
                                                 rect(w.l, w.t, w.r, w.b) + ")",
                                             place});
                    continue;
                }
                b.report.words++;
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
                                         "a frame's line of " + q.name, q.box, q.alpha, qi + 1});
                    continue;
                }
                if (!mark_kind(m.kind)) continue;
                // The quad draws the mark: the mark whole, and most of what it draws (not a sheet
                // shown whole). A key icon read from half of its piece or more, and from nothing
                // else, but short of a twentieth of it on a side is that icon trimmed: drawn, and
                // judged for what it lost (a piece named a texel or two wider than its ink is whole).
                const Area got = meet(cell, src);
                const double dx = 0.05 * cell.w(), dy = 0.05 * cell.h();
                const bool trim = m.kind == "icon" && got.area() >= 0.5 * cell.area() && got.area() >= 0.9 * src.area() &&
                                  (got.x0 > cell.x0 + dx || got.x1 < cell.x1 - dx || got.y0 > cell.y0 + dy ||
                                   got.y1 < cell.y1 - dy);
                if ((got.area() < 0.8 * cell.area() && !trim) || cell.area() < 0.1 * src.area()) continue;
                b.report.marks++;
                Drawn d;
                d.kind = m.kind;
                d.mirrored = (q.tx1 < q.tx0) != (q.x1 < q.x0);
                d.at = trim ? mapped(q, got.x0, got.y0, got.x1, got.y1) : mapped(q, m.l, m.t, m.r, m.b);
                d.layer = q.layer, d.box = q.box, d.quad = qi + 1;
                d.what = "the " + m.kind + (d.mirrored ? " (mirrored)" : "") + " of " + q.name + " at " +
                         rect(d.at.x0, d.at.y0, d.at.x1, d.at.y1) + ", " + box_of(q.box);
                d.place = "m " + q.name + " " + m.kind + " " + whole(d.at);
                d.piece = q.name + " " + whole(cell);
                if (p->opaque) d.solid.push_back(d.at);
                for (const CellMark& r : p->solid) {
                    const Area part = meet(meet(cell, {r.l, r.t, r.r, r.b}), src);
                    if (part.w() > 0 && part.h() > 0) d.solid.push_back(mapped(q, part.x0, part.y0, part.x1, part.y1));
                }
                if (p->opaque) d.drawn_solid.push_back(placed(q));
                for (const CellMark& r : p->solid) {
                    const Area part = meet({r.l, r.t, r.r, r.b}, src);
                    if (part.w() > 0 && part.h() > 0) d.drawn_solid.push_back(mapped(q, part.x0, part.y0, part.x1, part.y1));
                }
                if (trim)
                    trimmed.push_back({"trimmed " + q.name + " " + whole(cell),
                                       d.what + " is drawn from texels " + rect(got.x0, got.y0, got.x1, got.y1) +
                                           " of its piece " + rect(m.l, m.t, m.r, m.b) + ", its edge trimmed off",
                                       d.place});
                marks.push_back(d);
            }
        }
    }

    // The lines drawn level or upright (a box's frame drawn a pixel's line at a time): lines side
    // by side over one run are one line as thick as they lie, at least two pixels.
    void read_lines() {
        std::vector<Line> drawn;
        for (const Fill& l : f.lines) {
            const int alpha = (int)(l.colour >> 24);
            const bool level = std::abs(l.y1 - l.y0) < 0.5, upright = std::abs(l.x1 - l.x0) < 0.5;
            if (alpha < kSeen || level == upright) continue;
            const Area a = level ? Area{std::min(l.x0, l.x1), l.y0, std::max(l.x0, l.x1), l.y0 + 1}
                                 : Area{l.x0, std::min(l.y0, l.y1), l.x0 + 1, std::max(l.y0, l.y1)};
            bool joined = false;
            for (Line& d : drawn) {
                const bool d_level = d.at.w() > d.at.h();
                if (d.box != l.box || d_level != level) continue;
                const bool same_run = level ? std::abs(d.at.x0 - a.x0) < 0.5 && std::abs(d.at.x1 - a.x1) < 0.5
                                            : std::abs(d.at.y0 - a.y0) < 0.5 && std::abs(d.at.y1 - a.y1) < 0.5;
                const bool beside = level ? a.y0 <= d.at.y1 + 0.5 && a.y1 >= d.at.y0 - 0.5
                                          : a.x0 <= d.at.x1 + 0.5 && a.x1 >= d.at.x0 - 0.5;
                if (!same_run || !beside) continue;
                d.at = {std::min(d.at.x0, a.x0), std::min(d.at.y0, a.y0), std::max(d.at.x1, a.x1), std::max(d.at.y1, a.y1)};
                d.layer = std::max(d.layer, l.layer), d.alpha = std::max(d.alpha, alpha);
                joined = true;
                break;
            }
            if (!joined) drawn.push_back({a, l.layer, "a line drawn", l.box, alpha, 0});
        }
        for (Line& d : drawn) {
            const bool level = d.at.w() >= d.at.h();
            if (level && d.at.h() < 2) d.at.y1 = d.at.y0 + 2;
            if (!level && d.at.w() < 2) d.at.x1 = d.at.x0 + 2;
            rules.push_back(d);
        }
    }
};

// Every frame of the trace, its glyphs' ink measured where the book has the fixture's list, read
// into a scene that the rules judge, then kept for the next frame; false (with why) when a line
// does not parse.
template <class Rules>
bool judge_frames(Book* book, const std::string& trace, std::string* why, Rules rules) {
    return book->trace.read(trace, why, [&](const Frame& drawn) {
        book->report.frames++;
        Frame f = drawn;
        if (book->cells)
            for (Glyph& g : f.glyphs) measure_ink(&g, *book->cells);
        Scene s(f, *book);
        s.read();
        rules(s);
        s.keep();
    });
}

// A rule's findings over every frame of the trace, each told once (judge(scene, &found, &told)
// keeps its own count); an unread trace is one finding.
template <class Judge>
std::vector<std::string> findings(const std::string& trace, const Cells& cells, std::string* why, Judge judge) {
    Book book;
    book.cells = &cells;
    std::vector<std::string> out;
    std::set<std::string> seen;
    if (!judge_frames(&book, trace, why, [&](Scene& s) { judge(s, &out, &seen); })) out.push_back("unread: " + *why);
    return out;
}

}   // namespace glyph_trace
