// A label where a reader looks for it: on the middle of the row it names. A line of letters (or a
// word of a picture) drawn on a band (a piece of a picture wider than tall, the strip of screen
// between two parts of one picture stacked one over the other, or the part of the lower one that
// shows) that holds it stands with its letters' middle on the band's middle; a word with a bar
// beside it on its row (a gauge or band to its right, the next thing drawn there) stands with its
// letters' middle on the bar's; a check mark (an indicator) on a row or before the words that say
// what it marks stands with its ink's middle on theirs. Within a unit of the 480-wide screen (4
// pixels of the 1920 x 1080 frame). A label on a box drawn over the band (a popup over a list's
// rows) belongs to that box, not to the band. And a panel of words hides what lies under it
// (see_through_panels).
#pragma once
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "tests/common/glyph_trace/scene.h"

namespace row_middle {

using glyph_trace::Frame;

constexpr double kOff = 4;

struct Label {
    std::string text;
    double x0, x1, mid, h;   // its ink's columns, its letters' middle and height
    int layer;
    bool pictured = false;   // a word of a picture
};
struct Band {
    std::string what;
    double x0, y0, x1, y1;
    int layer;
    bool gauge = false;   // a piece of kind indicator: a gauge's fill
    bool panel = false;   // a whole piece of kind fill drawn in no box: a panel of its own
};
// What off_row reads: labels on their bands (only panels of their own, when asked), words beside
// their bars (only gauges, when asked; the word as far left of the bar as a share of the screen's
// width), marks before their words.
// The words beside a gauge may be a page's labels in whole cells of the font's (their capitals'
// rows read by its 'H'), and stand as far off its middle as gauge_off pixels. A page's row names
// may be the only labels read beside bars (pictured_only), and be read beside their values too:
// the nearest word of the same picture right of a row's name (words of two letters or more, not
// a key's or a number's cell) whose letters' middle is in the name's rows stands on its middle
// (values).
struct Reads {
    bool on_band = true, beside = true, marks = true, gauges_only = false, panels_only = false;
    double reach = 0.25;
    bool cell_words = false;
    double gauge_off = kOff;
    bool pictured_only = false, values = false;
};

// The pieces a band may be: what marks nothing, or a gauge or row strip (an indicator).
inline bool band_kind(const std::string& k) {
    return k == "fill" || k == "highlight" || k == "picture" || k == "indicator" || k == "word";
}

// The labels of a frame: each line of a text drawn (its letters' middle the middle of their
// capitals, measured by the font's pixels), and each word of a picture drawn whole (its box runs
// from the font's ascent to the baseline; a capital fills some four fifths of it above the
// baseline).
inline std::vector<Label> labels(const Frame& f, const glyph_trace::Cells& cells, const glyph_trace::TraceReader& reader,
                                 bool cell_words = false) {
    std::vector<Label> out;
    const glyph_trace::FontPage* page = cells.fonts().empty() ? nullptr : &cells.fonts()[0];
    const auto capital = page ? page->glyphs.find('H') : std::map<uint32_t, glyph_trace::FontInk>::const_iterator{};
    const bool by_cell = cell_words && page && capital != page->glyphs.end() && page->h > 0;
    std::map<std::tuple<uint32_t, uint32_t, long>, std::vector<const glyph_trace::Glyph*>> lines;
    for (const glyph_trace::Glyph& g : f.glyphs)
        if (g.inked() && g.alpha >= glyph_trace::kSeen && glyph_trace::wordy(g.cp))
            lines[{g.text, g.line, std::lround(g.y0)}].push_back(&g);
    for (const auto& [key, gs] : lines) {
        Label l{reader.text_name(std::get<0>(key)), 1e9, -1e9, 0, 0, gs[0]->layer};
        for (const glyph_trace::Glyph* g : gs) {
            l.layer = std::min(l.layer, g->layer);
            l.x0 = std::min(l.x0, g->ix0), l.x1 = std::max(l.x1, g->ix1);
            const double a = g->measured ? g->cap0 : g->top(), b = g->measured ? g->cap1 : g->bottom();
            l.mid += (a + b) / 2 / gs.size(), l.h += (b - a) / gs.size();
        }
        out.push_back(l);
    }
    for (const glyph_trace::Quad& q : f.quads) {
        const glyph_trace::Picture* p = cells.find(q.name);
        if (!p || q.alpha < glyph_trace::kSeen || q.tx1 <= q.tx0 || q.ty1 <= q.ty0) continue;
        for (const glyph_trace::CellWord& w : p->words) {
            if (w.l < q.tx0 || w.r > q.tx1 || w.t < q.ty0 || w.b > q.ty1) continue;
            const glyph_trace::Area a = glyph_trace::mapped(q, w.l, w.t, w.r, w.b);
            const double t = a.y0, b = a.y1;
            // A word that is the whole cell drawn, or a number's digit cut whole across its cell
            // (its box the rows its ink fills), stands on its box's middle.
            const bool digit = !w.text.empty() && w.text.find_first_not_of("0123456789-") == std::string::npos;
            const bool cell = (w.t <= q.ty0 + 1 && w.b >= q.ty1 - 1) || (digit && w.l <= q.tx0 + 1 && w.r >= q.tx1 - 1);
            if (by_cell && !cell) {
                const double rows = (b - t) / page->h, c0 = t + rows * capital->second.t, c1 = t + rows * capital->second.b;
                out.push_back({w.text, a.x0, a.x1, (c0 + c1) / 2, c1 - c0, q.layer, true});
                continue;
            }
            out.push_back({w.text, a.x0, a.x1, cell ? (t + b) / 2 : b - 0.4 * (b - t), cell ? b - t : 0.8 * (b - t),
                           q.layer, true});
        }
    }
    return out;
}

// The indicators of a frame (a check mark in a row, or before the words that say what it marks):
// each mark of kind indicator wholly in a quad drawn.
inline std::vector<Label> indicators(const Frame& f, const glyph_trace::Cells& cells) {
    std::vector<Label> out;
    for (const glyph_trace::Quad& q : f.quads) {
        const glyph_trace::Picture* p = cells.find(q.name);
        if (!p || q.alpha < glyph_trace::kSeen || q.tx1 <= q.tx0 || q.ty1 <= q.ty0) continue;
        for (const glyph_trace::CellMark& m : p->marks) {
            if (m.kind != "indicator" || m.l < q.tx0 || m.r > q.tx1 || m.t < q.ty0 || m.b > q.ty1) continue;
            const glyph_trace::Area a = glyph_trace::mapped(q, m.l, m.t, m.r, m.b);
            out.push_back({"the mark of " + q.name, a.x0, a.x1, (a.y0 + a.y1) / 2, a.y1 - a.y0, q.layer});
        }
    }
    return out;
}

inline bool mark(const Label& l) { return l.text.rfind("the mark of ", 0) == 0; }

// The bands of a frame: the pieces of its quads wider than tall and not the whole screen's, and
// the strips between two parts of one opaque picture drawn one over the other across the screen
// (or the part of the lower one that shows below the upper one drawn over it).
inline std::vector<Band> bands(const Frame& f, const glyph_trace::Cells& cells) {
    std::vector<Band> out;
    for (const glyph_trace::Quad& q : f.quads) {
        const glyph_trace::Picture* p = cells.find(q.name);
        if (!p || q.alpha < glyph_trace::kSeen || q.tx1 <= q.tx0 || q.ty1 <= q.ty0) continue;
        const double w = q.x1 - q.x0, h = q.y1 - q.y0;
        if (w < 2 * h || (w >= f.w && h >= f.h)) continue;
        bool named = false, gauge = false, panel = false;
        for (const glyph_trace::CellMark& m : p->marks)
            if (band_kind(m.kind) && m.l <= q.tx0 + 1 && m.r >= q.tx1 - 1 && m.t <= q.ty0 + 1 && m.b >= q.ty1 - 1) {
                named = true, gauge = gauge || m.kind == "indicator";
                panel = panel || (m.kind == "fill" && !q.box && m.l >= q.tx0 - 1 && m.r <= q.tx1 + 1 && m.t >= q.ty0 - 1 &&
                                  m.b <= q.ty1 + 1);
            }
        if (named) out.push_back({q.name, q.x0, q.y0, q.x1, q.y1, q.layer, gauge, panel});
    }
    for (const glyph_trace::Quad& a : f.quads)
        for (const glyph_trace::Quad& b : f.quads) {
            const glyph_trace::Picture* p = cells.find(a.name);
            if (!p || !p->opaque || p->repeats || a.name != b.name || &a == &b || a.alpha < glyph_trace::kSeen ||
                b.alpha < glyph_trace::kSeen)
                continue;
            const double x0 = std::max(a.x0, b.x0), x1 = std::min(a.x1, b.x1);
            if (x1 - x0 < 0.5 * f.w) continue;
            if (b.y0 > a.y1 && b.y0 - a.y1 <= 0.15 * f.h)
                out.push_back({"the strip between two parts of " + a.name, x0, a.y1, x1, b.y0, std::min(a.layer, b.layer)});
            else if (a.layer > b.layer && b.y0 < a.y1 && a.y0 <= b.y0 && b.y1 > a.y1 && b.y1 - a.y1 <= 0.15 * f.h)
                out.push_back({"the part of " + b.name + " below its other part", x0, a.y1, x1, b.y1, b.layer});
        }
    return out;
}

// The labels off their band's or bar's middle in the trace, the first frame of each text; frames
// counts the frames with a label on a band or beside a bar.
inline std::vector<std::string> off_row(const std::string& trace, const glyph_trace::Cells& cells, int* frames,
                                        std::string* why, const Reads& reads = {}) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::map<std::string, bool> told;
    *frames = 0;
    const bool ok = reader.read(trace, why, [&](const Frame& drawn) {
        Frame f = drawn;
        for (glyph_trace::Glyph& g : f.glyphs) glyph_trace::measure_ink(&g, cells);
        const std::vector<Label> words = labels(f, cells, reader), marks = indicators(f, cells);
        std::vector<Label> ls = words, by = reads.cell_words ? labels(f, cells, reader, true) : words;
        ls.insert(ls.end(), marks.begin(), marks.end());
        by.insert(by.end(), marks.begin(), marks.end());
        // Something drawn between the band and the label under the label's middle.
        const auto over = [&](const Band& b, const Label& l) {
            const double cx = (l.x0 + l.x1) / 2;
            for (const glyph_trace::Quad& q : f.quads)
                if (q.layer > b.layer && q.layer < l.layer && q.alpha >= glyph_trace::kSeen && cx > q.x0 && cx < q.x1 &&
                    l.mid > q.y0 && l.mid < q.y1)
                    return true;
            for (const glyph_trace::Fill& r : f.fills)
                if (r.layer > b.layer && r.layer < l.layer && (r.colour >> 24) >= (uint32_t)glyph_trace::kSeen &&
                    cx > r.x0 && cx < r.x1 && l.mid > r.y0 && l.mid < r.y1)
                    return true;
            return false;
        };
        bool any = false;
        for (const Band& b : bands(f, cells)) {
            const double mid = (b.y0 + b.y1) / 2;
            // On it: the label's letters inside the band, which holds no more than a line or two
            // (a mark, no more than twice its height).
            for (const Label& l : ls) {
                const double cx = (l.x0 + l.x1) / 2;
                if (!reads.on_band || (reads.panels_only && !b.panel) || cx < b.x0 || cx > b.x1 || l.mid - l.h / 2 < b.y0 || l.mid + l.h / 2 > b.y1 || b.y1 - b.y0 > (mark(l) ? 2 : 4) * l.h ||
                    over(b, l))
                    continue;
                any = true;
                if (std::abs(l.mid - mid) > kOff && !told[l.text]) {
                    told[l.text] = true;
                    char s[320];
                    snprintf(s, sizeof s, "frame %llu: \"%s\" stands with its %s middle at y %.1f, %.1f px off the middle of its band (%s, y %.1f to %.1f)",
                             (unsigned long long)f.frame, l.text.c_str(), mark(l) ? "ink's" : "letters'", l.mid, l.mid - mid,
                             b.what.c_str(), b.y0, b.y1);
                    found.push_back(s);
                }
            }
            // Beside it: the nearest label left of the bar whose letters' middle is in the bar's rows.
            if (!reads.beside || (reads.gauges_only && !b.gauge)) continue;
            const Label* near = nullptr;
            for (const Label& l : by)
                if ((l.pictured || !reads.pictured_only) && l.x1 <= b.x0 && b.x0 - l.x1 < reads.reach * f.w && l.mid > b.y0 && l.mid < b.y1 && b.y1 - b.y0 < 3 * l.h &&
                    !over(b, l) && (!near || l.x1 > near->x1))
                    near = &l;
            if (!near) continue;
            any = true;
            if (std::abs(near->mid - mid) > (b.gauge ? reads.gauge_off : kOff) && !told[near->text]) {
                told[near->text] = true;
                char s[320];
                snprintf(s, sizeof s, "frame %llu: \"%s\" stands with its %s middle at y %.1f, %.1f px off the middle of the bar beside it (%s, y %.1f to %.1f)",
                         (unsigned long long)f.frame, near->text.c_str(), mark(*near) ? "ink's" : "letters'", near->mid,
                         near->mid - mid, b.what.c_str(), b.y0, b.y1);
                found.push_back(s);
            }
        }
        // A row's name beside its value: the nearest word of its picture right of it on its
        // letters' rows.
        const auto worded = [](const Label& l) {
            return l.pictured && l.text.size() >= 2 &&
                   std::any_of(l.text.begin(), l.text.end(), [](char c) { return std::isalpha((unsigned char)c); });
        };
        for (const Label& l : words) {
            if (!reads.values || !worded(l)) continue;
            const Label* near = nullptr;
            for (const Label& r : words)
                if (&r != &l && worded(r) && r.layer == l.layer && r.x0 >= l.x1 && r.x0 - l.x1 < reads.reach * f.w && std::abs(r.mid - l.mid) < l.h / 2 &&
                    (!near || r.x0 < near->x0))
                    near = &r;
            if (!near) continue;
            any = true;
            if (std::abs(l.mid - near->mid) > kOff && !told[l.text + near->text]) {
                told[l.text + near->text] = true;
                char s[320];
                snprintf(s, sizeof s, "frame %llu: \"%s\" stands with its letters' middle at y %.1f, %.1f px off the middle of \"%s\" beside it (y %.1f)",
                         (unsigned long long)f.frame, l.text.c_str(), l.mid, l.mid - near->mid, near->text.c_str(),
                         near->mid);
                found.push_back(s);
            }
        }
        // An indicator before the words that say what it marks: the nearest word right of it
        // whose letters meet its rows, within twice its width.
        for (const Label& m : marks) {
            if (!reads.marks) break;
            const Label* near = nullptr;
            for (const Label& l : words)
                if (l.x0 >= m.x1 && l.x0 - m.x1 < 2 * (m.x1 - m.x0) && l.mid + l.h / 2 > m.mid - m.h / 2 &&
                    l.mid - l.h / 2 < m.mid + m.h / 2 &&
                    (!near || l.x0 < near->x0))
                    near = &l;
            if (!near) continue;
            any = true;
            if (std::abs(near->mid - m.mid) > kOff && !told[m.text + near->text]) {
                told[m.text + near->text] = true;
                char s[320];
                snprintf(s, sizeof s, "frame %llu: %s at y %.1f to %.1f stands %.1f px off the letters' middle of \"%s\" beside it (y %.1f)",
                         (unsigned long long)f.frame, m.text.c_str(), m.mid - m.h / 2, m.mid + m.h / 2, m.mid - near->mid,
                         near->text.c_str(), near->mid);
                found.push_back(s);
            }
        }
        if (any) ++*frames;
    });
    if (!ok) return {"unread: " + *why};
    return found;
}


// The panels in the trace whose words show what lies under them: a part of a picture, a tenth of
// the screen or more both ways and drawn whole (not fading), over another, that holds a whole
// word of the picture's and is painted all over (no clear region of its picture in it), yet lets
// through what lies under it (its picture neither opaque nor solid there); the first frame of
// each word, and panels counts the frames with such a panel drawn.
inline std::vector<std::string> see_through_panels(const std::string& trace, const glyph_trace::Cells& cells,
                                                   int* panels, std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::map<std::string, bool> told;
    *panels = 0;
    const bool ok = reader.read(trace, why, [&](const Frame& f) {
        bool any = false;
        for (const glyph_trace::Quad& q : f.quads) {
            const glyph_trace::Picture* p = cells.find(q.name);
            if (!p || q.alpha < 255 || q.tx1 <= q.tx0 || q.ty1 <= q.ty0 || q.x1 - q.x0 < 0.1 * f.w ||
                q.y1 - q.y0 < 0.1 * f.h)
                continue;
            const glyph_trace::Area part{q.tx0, q.ty0, q.tx1, q.ty1};
            bool clear = false;
            for (const glyph_trace::CellMark& c : p->clear)
                if (glyph_trace::meet({c.l, c.t, c.r, c.b}, part).area() > 0) clear = true;
            if (clear) continue;
            const glyph_trace::CellWord* word = nullptr;
            for (const glyph_trace::CellWord& w : p->words)
                if (w.l >= q.tx0 && w.r <= q.tx1 && w.t >= q.ty0 && w.b <= q.ty1) word = &w;
            bool over = false;
            for (const glyph_trace::Quad& u : f.quads)
                if (u.layer < q.layer && u.alpha >= glyph_trace::kSeen && u.x0 < q.x1 && u.x1 > q.x0 && u.y0 < q.y1 &&
                    u.y1 > q.y0)
                    over = true;
            if (!word || !over) continue;
            any = true;
            // Its part's area the solid regions cover (they do not overlap).
            double solid = p->opaque ? part.area() : 0;
            for (const glyph_trace::CellMark& s : p->solid) solid += glyph_trace::meet({s.l, s.t, s.r, s.b}, part).area();
            if (solid >= part.area() - 1 || told[word->text]) continue;
            told[word->text] = true;
            char b[320];
            snprintf(b, sizeof b, "frame %llu: the panel of \"%s\" (%s at (%.0f, %.0f)-(%.0f, %.0f)) shows what lies under it",
                     (unsigned long long)f.frame, word->text.c_str(), q.name.c_str(), q.x0, q.y0, q.x1, q.y1);
            found.push_back(b);
        }
        if (any) ++*panels;
    });
    if (!ok) return {"unread: " + *why};
    return found;
}


// The scroll bars in the trace whose knob or arrows stand off their track: a track is a part of
// a picture mostly in a piece of its that marks an indicator (not a frame's line), drawn at least
// three times as tall as wide and a tenth of the screen tall or more, and not standing on a taller
// part of the picture (a long knob on its track). What a part paints is read
// from its picture: its opaque regions in the part, else the marks in it (a piece's cell may hold
// a clear margin round its mark), else the whole part. A knob is a shorter painted part of the
// same picture drawn over the track with its middle in the track's columns, which stands wholly on
// the track's paint; an arrow is a painted part of the same picture no taller than wide with its
// middle in those columns, above or below the track's paint, which stands within 2 units of the
// 272-high screen of its painted end and with its middle within a unit of the 480-wide screen of
// the track's. The first frame of each picture's fault; bars counts the frames with a track drawn.
inline std::vector<std::string> off_track(const std::string& trace, const glyph_trace::Cells& cells, int* bars,
                                          std::string* why) {
    using glyph_trace::Area;
    const auto part_of = [](const glyph_trace::Quad& q) {
        return Area{std::min(q.tx0, q.tx1), std::min(q.ty0, q.ty1), std::max(q.tx0, q.tx1), std::max(q.ty0, q.ty1)};
    };
    // Whether a mark of the quad's picture (of the kind, when one is given) covers most of the
    // part it draws, or lies mostly in it.
    const auto marked = [&](const glyph_trace::Quad& q, const char* kind) {
        const glyph_trace::Picture* p = cells.find(q.name);
        if (!p) return false;
        const Area part = part_of(q);
        for (const glyph_trace::CellMark& m : p->marks) {
            const Area mark{m.l, m.t, m.r, m.b}, o = glyph_trace::meet(mark, part);
            if ((!kind || m.kind == kind) && (o.area() >= 0.5 * part.area() || (!kind && o.area() >= 0.5 * mark.area())))
                return true;
        }
        return false;
    };
    // The screen's rectangle of what the quad paints.
    const auto painted = [&](const glyph_trace::Quad& q) {
        const glyph_trace::Picture* p = cells.find(q.name);
        const Area part = part_of(q);
        const auto bound = [&](const std::vector<glyph_trace::CellMark>& ms, Area* into) {
            bool any = false;
            for (const glyph_trace::CellMark& m : ms) {
                const Area o = glyph_trace::meet({m.l, m.t, m.r, m.b}, part);
                if (o.w() <= 0 || o.h() <= 0) continue;
                *into = any ? Area{std::min(into->x0, o.x0), std::min(into->y0, o.y0), std::max(into->x1, o.x1),
                                   std::max(into->y1, o.y1)}
                            : o;
                any = true;
            }
            return any;
        };
        Area ink = part;
        if (p && !p->opaque && !bound(p->solid, &ink)) bound(p->marks, &ink);
        // The texels as the quad draws them (a part cut mirrored maps its own corners).
        const double sx = (q.x1 - q.x0) / (q.tx1 - q.tx0), sy = (q.y1 - q.y0) / (q.ty1 - q.ty0);
        const double x0 = q.x0 + (ink.x0 - q.tx0) * sx, x1 = q.x0 + (ink.x1 - q.tx0) * sx;
        const double y0 = q.y0 + (ink.y0 - q.ty0) * sy, y1 = q.y0 + (ink.y1 - q.ty0) * sy;
        return Area{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
    };
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::map<std::string, bool> told;
    *bars = 0;
    const bool ok = reader.read(trace, why, [&](const Frame& f) {
        bool any = false;
        const double few = 2.0 * f.h / 272, unit = f.w / 480.0;
        for (const glyph_trace::Quad& t : f.quads) {
            const double w = t.x1 - t.x0, h = t.y1 - t.y0;
            if (t.alpha < glyph_trace::kSeen || w <= 0 || h < 3 * w || h < 0.1 * f.h || h >= 0.95 * f.h ||
                t.tx1 == t.tx0 || t.ty1 == t.ty0 || !marked(t, "indicator"))
                continue;
            const Area track = painted(t);
            bool knob = false;
            for (const glyph_trace::Quad& u : f.quads) {
                if (&u == &t || u.name != t.name || u.alpha < glyph_trace::kSeen || u.tx1 == u.tx0 || u.ty1 == u.ty0)
                    continue;
                const Area under = painted(u);
                if (under.h() > track.h() && track.x0 >= under.x0 - 0.5 && track.x1 <= under.x1 + 0.5 &&
                    track.y0 >= under.y0 - 0.5 && track.y1 <= under.y1 + 0.5)
                    knob = true;
            }
            if (knob) continue;
            any = true;
            for (const glyph_trace::Quad& q : f.quads) {
                if (&q == &t || q.name != t.name || q.alpha < glyph_trace::kSeen || q.x1 <= q.x0 || q.y1 <= q.y0 ||
                    q.tx1 == q.tx0 || q.ty1 == q.ty0 || !marked(q, nullptr))
                    continue;
                const Area ink = painted(q);
                const double qw = ink.w(), qh = ink.h(), cx = (ink.x0 + ink.x1) / 2;
                if (qw <= 0 || qh <= 0 || cx < track.x0 || cx > track.x1) continue;
                const char* fault = nullptr;
                double gap = 0, aside = 0;
                if (q.layer > t.layer && qh < track.h() && qh > qw) {
                    if (ink.y0 < track.y0 - 0.5 || ink.y1 > track.y1 + 0.5 || ink.x0 < track.x0 - 0.5 ||
                        ink.x1 > track.x1 + 0.5)
                        fault = "its knob";
                } else if (qh <= qw && (ink.y1 <= track.y0 + 0.5 || ink.y0 >= track.y1 - 0.5)) {
                    const bool above = ink.y1 <= track.y0 + 0.5;
                    gap = above ? track.y0 - ink.y1 : ink.y0 - track.y1;
                    aside = cx - (track.x0 + track.x1) / 2;
                    if (gap > few || std::abs(aside) > unit) fault = above ? "its upper arrow" : "its lower arrow";
                    if (gap <= few) gap = 0;
                    if (std::abs(aside) <= unit) aside = 0;
                }
                if (!fault || told[t.name + fault]) continue;
                told[t.name + fault] = true;
                std::string how;
                if (gap > 0) how += ", " + std::to_string((int)gap) + " px from its end";
                if (aside != 0)
                    how += ", its middle " + std::to_string((int)std::lround(std::abs(aside))) + " px " +
                           (aside < 0 ? "left" : "right") + " of the track's";
                char s[480];
                snprintf(s, sizeof s,
                         "frame %llu: %s of the scroll track of %s painted at (%.0f, %.0f)-(%.0f, %.0f) stands off it, painted at (%.0f, %.0f)-(%.0f, %.0f)%s",
                         (unsigned long long)f.frame, fault, t.name.c_str(), track.x0, track.y0, track.x1, track.y1,
                         ink.x0, ink.y0, ink.x1, ink.y1, how.c_str());
                found.push_back(s);
            }
        }
        if (any) ++*bars;
    });
    if (!ok) return {"unread: " + *why};
    return found;
}


// A page's content under its lines: on a picture drawn over the whole screen whose words (one or
// more) stand centred across it, what the screen draws over it below them in no box (its letters
// and key icons: a grid of values) stands centred under them, its ink's middle within a twentieth
// of the screen's width of theirs (the values' words change its width); what a fill drawn after it
// hides wholly is not seen. The first frame of each picture's fault; pages counts the frames with
// such content.
inline std::vector<std::string> off_centre_content(const std::string& trace, const glyph_trace::Cells& cells, int* pages,
                                                   std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::map<std::string, bool> told;
    *pages = 0;
    const bool ok = reader.read(trace, why, [&](const Frame& f) {
        // Under a fill drawn after it that lets nothing through (a fade at its darkest).
        const auto veiled = [&](int layer, double x, double y) {
            for (const glyph_trace::Fill& r : f.fills)
                if (r.layer > layer && (int)(r.colour >> 24) > 255 - glyph_trace::kSeen && x > r.x0 && x < r.x1 &&
                    y > r.y0 && y < r.y1)
                    return true;
            return false;
        };
        bool any = false;
        for (const glyph_trace::Quad& q : f.quads) {
            const glyph_trace::Picture* p = cells.find(q.name);
            if (!p || q.alpha < 255 || q.x0 > 0 || q.y0 > 0 || q.x1 < f.w || q.y1 < f.h || veiled(q.layer, f.w / 2, f.h / 2))
                continue;
            double l0 = 1e9, l1 = -1e9, foot = -1e9;
            for (const glyph_trace::CellWord& w : p->words) {
                if (w.l < q.tx0 || w.r > q.tx1 || w.t < q.ty0 || w.b > q.ty1) continue;
                const glyph_trace::Area a = glyph_trace::mapped(q, w.l, w.t, w.r, w.b);
                if (std::abs((a.x0 + a.x1) / 2 - f.w / 2) > kOff) continue;
                l0 = std::min(l0, a.x0), l1 = std::max(l1, a.x1), foot = std::max(foot, a.y1);
            }
            if (l1 < l0) continue;
            double c0 = 1e9, c1 = -1e9;
            for (const glyph_trace::Glyph& g : f.glyphs)
                if (g.inked() && g.box == 0 && g.layer > q.layer && g.alpha >= glyph_trace::kSeen && g.y0 >= foot &&
                    !veiled(g.layer, (g.ix0 + g.ix1) / 2, (g.y0 + g.y1) / 2))
                    c0 = std::min(c0, g.ix0), c1 = std::max(c1, g.ix1);
            for (const glyph_trace::Quad& k : f.quads) {
                const glyph_trace::Picture* kp = cells.find(k.name);
                if (!kp || k.box != 0 || k.layer <= q.layer || k.alpha < glyph_trace::kSeen || std::min(k.y0, k.y1) < foot ||
                    veiled(k.layer, (k.x0 + k.x1) / 2, (k.y0 + k.y1) / 2))
                    continue;
                const double u = (k.tx0 + k.tx1) / 2, v = (k.ty0 + k.ty1) / 2;
                for (const glyph_trace::CellMark& m : kp->marks)
                    if (m.kind == "icon" && u > m.l && u < m.r && v > m.t && v < m.b)
                        c0 = std::min({c0, k.x0, k.x1}), c1 = std::max({c1, k.x0, k.x1});
            }
            if (c1 < c0) continue;
            any = true;
            const double off = (c0 + c1) / 2 - (l0 + l1) / 2;
            if (std::abs(off) <= f.w / 20 || told[q.name]) continue;
            told[q.name] = true;
            char s[320];
            snprintf(s, sizeof s, "frame %llu: what stands under the lines of %s (x %.0f to %.0f) stands %.0f px %s of their middle (x %.0f to %.0f)",
                     (unsigned long long)f.frame, q.name.c_str(), l0, l1, std::abs(off), off > 0 ? "right" : "left", c0, c1);
            found.push_back(s);
        }
        if (any) ++*pages;
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

}  // namespace row_middle
