// The chart's labels as a player reads them: each word drawn on a label's panel (the inside of a
// frame of style 1 or 2, the picture engc/fill1.tga or engc/fill2.tga) stands centred on it, its
// ink's middle at most a unit (4 pixels of the 1920-wide frame) from the panel's middle; and the
// panel, and the bars of the chart's keys, hide the map under them (a panel's picture one the
// fixture's list names opaque), so that no line of the map runs through the word's box or the keys;
// and no pointer, standing or on its way, is drawn over a label's word. And a notice's or a popup's
// words as a block: their ink, all lines together, centred on its box.
#pragma once
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/pointer_size.h"
#include "tests/common/glyph_trace/trace.h"

namespace label_centre {

using glyph_trace::Frame;
using glyph_trace::TraceReader;

inline bool label_panel(const std::string& name) { return name == "engc/fill1.tga" || name == "engc/fill2.tga"; }

// The first word off its panel's middle in the trace, "" when every one is centred; frames counts
// the frames with a word on a panel.
inline std::string first_off_middle(const std::string& trace, int* frames, std::string* why) {
    TraceReader reader;
    std::string found;
    *frames = 0;
    const bool ok = reader.read(trace, why, [&](const Frame& f) {
        bool any = false;
        for (const glyph_trace::Quad& q : f.quads) {
            if (!label_panel(q.name)) continue;
            std::map<uint32_t, std::pair<double, double>> ink;   // by text: its ink's columns on the panel
            for (const glyph_trace::Glyph& g : f.glyphs) {
                if (!g.inked()) continue;
                const double cy = (g.y0 + g.y1) / 2;
                if (cy < q.y0 || cy > q.y1 || g.ix1 <= q.x0 || g.ix0 >= q.x1) continue;
                auto it = ink.find(g.text);
                if (it == ink.end()) ink[g.text] = {g.ix0, g.ix1};
                else it->second = {std::min(it->second.first, g.ix0), std::max(it->second.second, g.ix1)};
            }
            for (const auto& [text, cols] : ink) {
                any = true;
                const double off = (cols.first + cols.second) / 2 - (q.x0 + q.x1) / 2;
                if (std::abs(off) > 4 && found.empty()) {
                    char b[200];
                    snprintf(b, sizeof b, "frame %llu: \"%s\" stands %.1f px right of its panel's middle (panel %.0f-%.0f, ink %.1f-%.1f)",
                             (unsigned long long)f.frame, reader.text_name(text).c_str(), off, q.x0, q.x1, cols.first,
                             cols.second);
                    found = b;
                }
            }
        }
        if (any) ++*frames;
    });
    if (!ok) return "unread: " + *why;
    return found;
}

// The first notice, popup or title tab (a trace box of kind "notice", "popup" or "title_tab": a
// tab sized to its title) whose words' ink, all its lines together, stands more than a unit off
// its box's middle, "" when none; frames counts the frames with words in such a box. With the
// fixture's list, the key icons drawn in the box (an answer's key before its word) stand in the
// block with the words. Title tabs are read unless title_tabs is false. A box wider than its kind's
// on the frame before holds its letters as it widens, those nearest its middle first: they may
// stand off its middle by its widest letter's cell more (a letter held on one side, its blank and
// the next not yet on the other).
inline std::string first_notice_off_middle(const std::string& trace, int* frames, std::string* why,
                                           const glyph_trace::Cells* cells = nullptr, bool each_line = false,
                                           bool title_tabs = true) {
    TraceReader reader;
    std::string found;
    *frames = 0;
    const auto popup = [&](uint32_t box) {
        const auto b = reader.boxes.find(box);
        return b != reader.boxes.end() &&
               (b->second.kind == "notice" || b->second.kind == "popup" || (title_tabs && b->second.kind == "title_tab"));
    };
    const auto icon = [&](const glyph_trace::Quad& q) {
        const glyph_trace::Picture* p = cells ? cells->find(q.name) : nullptr;
        const double u = (q.tx0 + q.tx1) / 2, v = (q.ty0 + q.ty1) / 2;
        if (p)
            for (const glyph_trace::CellMark& m : p->marks)
                if (m.kind == "icon" && u > m.l && u < m.r && v > m.t && v < m.b) return true;
        return false;
    };
    std::map<std::string, double> wide;   // by kind, its box's width on the frame before
    const bool ok = reader.read(trace, why, [&](const Frame& f) {
        std::map<uint32_t, std::pair<double, double>> ink;   // by box: its words' ink columns
        std::map<uint32_t, double> cell;                     // by box: its widest letter's cell
        const auto add = [&](uint32_t box, double x0, double x1) {
            auto it = ink.find(box);
            if (it == ink.end()) ink[box] = {x0, x1};
            else it->second = {std::min(it->second.first, x0), std::max(it->second.second, x1)};
        };
        for (const glyph_trace::Glyph& g : f.glyphs)
            if (g.inked() && popup(g.box)) add(g.box, g.ix0, g.ix1), cell[g.box] = std::max(cell[g.box], g.x1 - g.x0);
        for (const glyph_trace::Quad& q : f.quads)
            if (q.alpha >= glyph_trace::kSeen && ink.count(q.box) && icon(q))
                add(q.box, std::min(q.x0, q.x1), std::max(q.x0, q.x1));
        if (!ink.empty()) ++*frames;
        // Each line of words on its own (where the box centres every line): a line on the rows of
        // an answer's key is read with its key, as the block.
        if (each_line && found.empty()) {
            struct Line {
                double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
            };
            std::map<std::pair<uint32_t, long>, Line> rows;
            for (const glyph_trace::Glyph& g : f.glyphs)
                if (g.inked() && popup(g.box)) {
                    Line& l = rows[{g.box, std::lround(g.peny)}];
                    l.x0 = std::min(l.x0, g.ix0), l.x1 = std::max(l.x1, g.ix1);
                    l.y0 = std::min(l.y0, g.y0), l.y1 = std::max(l.y1, g.y1);
                }
            for (const auto& [key, l] : rows) {
                bool keyed = false;
                for (const glyph_trace::Quad& q : f.quads)
                    keyed = keyed || (q.box == key.first && q.alpha >= glyph_trace::kSeen && icon(q) &&
                                      std::max(q.y0, q.y1) > l.y0 && std::min(q.y0, q.y1) < l.y1);
                const glyph_trace::Box& b = reader.boxes[key.first];
                const double off = (l.x0 + l.x1) / 2 - (b.x0 + b.x1) / 2;
                if (keyed || std::abs(off) <= 4) continue;
                char s[200];
                snprintf(s, sizeof s, "frame %llu: a line of a %s's words stands %.1f px right of its box's middle (box %.0f-%.0f, ink %.1f-%.1f)",
                         (unsigned long long)f.frame, b.kind.c_str(), off, b.x0, b.x1, l.x0, l.x1);
                found = s;
                break;
            }
        }
        std::map<std::string, double> now;
        const auto stands = [&](uint32_t id) {
            if (!popup(id)) return;
            const glyph_trace::Box& b = reader.boxes[id];
            now[b.kind] = std::max(now[b.kind], b.x1 - b.x0);
        };
        for (const glyph_trace::Glyph& g : f.glyphs) stands(g.box);
        for (const glyph_trace::Quad& q : f.quads) stands(q.box);
        for (const glyph_trace::Fill& r : f.fills) stands(r.box);
        for (const auto& [id, cols] : ink) {
            const glyph_trace::Box& b = reader.boxes[id];
            const double off = (cols.first + cols.second) / 2 - (b.x0 + b.x1) / 2;
            const auto was = wide.find(b.kind);
            const bool widens = was != wide.end() && b.x1 - b.x0 > was->second + 0.5;
            if (std::abs(off) > 4 + (widens ? cell[id] : 0) && found.empty()) {
                char s[200];
                snprintf(s, sizeof s, "frame %llu: the words of a %s stand %.1f px right of its box's middle (box %.0f-%.0f, ink %.1f-%.1f)",
                         (unsigned long long)f.frame, b.kind.c_str(), off, b.x0, b.x1, cols.first, cols.second);
                found = s;
            }
        }
        wide = std::move(now);
    });
    if (!ok) return "unread: " + *why;
    return found;
}

// The board's text boxes as a player sees them: a line of words standing on a box (its middle on
// a quad, drawn before it, of a piece the fixture's list names a fill: the inside of a frame or a
// panel) stands in a box the trace names, so that the rules on boxes read it; and it shows at the
// box's alpha (a box and its words fade together; the words of a notice or a popup do not stand
// without their box; words fading in on a panel that stands, their own box drawing nothing, are an
// item coming onto it; words fainter than their own box's ground fading in or out on it, their
// alpha another on the next frame, are a box's words coming after it grew, or going first).
// The first line that fails either, "" when none does; lines counts the lines on a box.
inline std::string first_box_words_fault(const std::string& trace, const glyph_trace::Cells& cells, int* lines,
                                         std::string* why) {
    TraceReader reader;
    std::string found;
    *lines = 0;
    const auto fill = [&](const glyph_trace::Quad& q) {
        const glyph_trace::Picture* p = cells.find(q.name);
        const double u = (q.tx0 + q.tx1) / 2, v = (q.ty0 + q.ty1) / 2;
        if (p)
            for (const glyph_trace::CellMark& m : p->marks)
                if (m.kind == "fill" && u >= m.l && u <= m.r && v >= m.t && v <= m.b) return true;
        return false;
    };
    // Words fainter than their own box's ground, told unless their alpha moves by the next frame.
    struct Faint {
        std::pair<uint32_t, long> key;
        int alpha = 0;
        std::string said;
        bool moved = false;   // its alpha another on the frame before
    };
    std::vector<Faint> faint, next;
    std::map<std::pair<uint32_t, long>, int> before;   // each line's alpha on the frame before
    const bool ok = reader.read(trace, why, [&](const Frame& f) {
        if (!found.empty()) return;
        struct Line {
            double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
            int layer = 1 << 30, alpha = 0;
            uint32_t box = 0;
        };
        std::map<std::pair<uint32_t, long>, Line> rows;   // by text and pen row
        for (const glyph_trace::Glyph& g : f.glyphs) {
            if (!g.inked() || g.alpha < glyph_trace::kSeen) continue;
            Line& l = rows[{g.text, std::lround(g.peny)}];
            l.x0 = std::min(l.x0, g.ix0), l.x1 = std::max(l.x1, g.ix1), l.y0 = std::min(l.y0, g.y0);
            l.y1 = std::max(l.y1, g.y1), l.layer = std::min(l.layer, g.layer), l.alpha = std::max(l.alpha, g.alpha);
            l.box = g.box;
        }
        for (const Faint& was : faint) {
            const auto now = rows.find(was.key);
            if (now != rows.end() && now->second.alpha == was.alpha) {
                found = was.said;
                return;
            }
        }
        next.clear();
        char s0[320];
        for (const auto& [key, l] : rows) {
            const double cx = (l.x0 + l.x1) / 2, cy = (l.y0 + l.y1) / 2;
            const glyph_trace::Quad* under = nullptr;   // the last fill drawn under the line's middle
            for (const glyph_trace::Quad& q : f.quads)
                if (q.layer < l.layer && q.alpha >= glyph_trace::kSeen && fill(q) && cx > std::min(q.x0, q.x1) &&
                    cx < std::max(q.x0, q.x1) && cy > std::min(q.y0, q.y1) && cy < std::max(q.y0, q.y1) &&
                    std::abs(q.x1 - q.x0) < f.w)
                    under = &q;
            const auto named = reader.boxes.find(l.box);
            const bool text_box = named != reader.boxes.end() &&
                                  (named->second.kind == "notice" || named->second.kind == "popup");
            if (!under && text_box) {
                snprintf(s0, sizeof s0, "frame %llu: \"%s\" stands in its %s with no box drawn under it",
                         (unsigned long long)f.frame, reader.text_name(key.first).c_str(), named->second.kind.c_str());
                found = s0;
                return;
            }
            if (!under) continue;
            ++*lines;
            char s[320];
            if (!l.box) {
                snprintf(s, sizeof s, "frame %llu: \"%s\" stands on a box (%s at %s) the trace names no box for",
                         (unsigned long long)f.frame, reader.text_name(key.first).c_str(), under->name.c_str(),
                         glyph_trace::rect(under->x0, under->y0, under->x1, under->y1).c_str());
                found = s;
                return;
            }
            // Words fading in on a panel that stands, in a box that draws nothing of its own (a name
            // coming into a list's cell), come as an item onto it.
            bool own = false;
            for (const glyph_trace::Quad& q : f.quads) own = own || q.box == l.box;
            for (const glyph_trace::Fill& r : f.fills) own = own || r.box == l.box;
            const bool item = !own && under->box != l.box && l.alpha < under->alpha;
            if (std::abs(l.alpha - under->alpha) > 24 && !item) {
                snprintf(s, sizeof s, "frame %llu: \"%s\" shows at alpha %d on its box drawn at alpha %d (%s at %s)",
                         (unsigned long long)f.frame, reader.text_name(key.first).c_str(), l.alpha, under->alpha,
                         under->name.c_str(), glyph_trace::rect(under->x0, under->y0, under->x1, under->y1).c_str());
                if (l.alpha > under->alpha) {
                    found = s;
                    return;
                }
                const auto was = before.find(key);
                next.push_back({key, l.alpha, s, was != before.end() && was->second != l.alpha});
            }
        }
        faint.swap(next);
        before.clear();
        for (const auto& [key, l] : rows) before[key] = l.alpha;
    });
    if (!ok) return "unread: " + *why;
    for (const Faint& was : faint)   // faint at the trace's end, not on its way
        if (found.empty() && !was.moved) found = was.said;
    return found;
}

// The first label's panel in the trace that lets what lies under it show through (its picture not
// opaque, or drawn faded), or on a frame with a label's panel the first bar (a fill as wide as the
// screen along its top or bottom edge, where the chart's keys stand) that does, "" when none does;
// panels counts the panels drawn.
inline std::string first_see_through(const std::string& trace, const glyph_trace::Cells& cells, int* panels,
                                     std::string* why) {
    TraceReader reader;
    std::string found;
    *panels = 0;
    const bool ok = reader.read(trace, why, [&](const Frame& f) {
        bool chart = false;
        for (const glyph_trace::Quad& q : f.quads) {
            if (!label_panel(q.name) || q.alpha < glyph_trace::kSeen) continue;
            ++*panels;
            chart = true;
            const glyph_trace::Picture* p = cells.find(q.name);
            if ((p && p->opaque && q.alpha == 255) || !found.empty()) continue;
            char b[240];
            snprintf(b, sizeof b, "frame %llu: the label's panel %s at (%.0f, %.0f)-(%.0f, %.0f) shows the map through it (%s)",
                     (unsigned long long)f.frame, q.name.c_str(), q.x0, q.y0, q.x1, q.y1,
                     !p ? "a picture the list lacks" : !p->opaque ? "its picture is not opaque" : "drawn faded");
            found = b;
        }
        if (!chart || !found.empty()) return;
        for (const glyph_trace::Fill& r : f.fills) {
            const bool bar = r.x0 <= 0 && r.x1 >= f.w && r.y1 - r.y0 < 0.15 * f.h && (r.y0 <= 0 || r.y1 >= f.h - 1);
            const uint32_t alpha = r.colour >> 24;
            if (!bar || alpha < (uint32_t)glyph_trace::kSeen || alpha == 255) continue;
            char b[200];
            snprintf(b, sizeof b, "frame %llu: the bar at (%.0f, %.0f)-(%.0f, %.0f) shows the map through it (alpha %u)",
                     (unsigned long long)f.frame, r.x0, r.y0, r.x1, r.y1, alpha);
            found = b;
            break;
        }
    });
    if (!ok) return "unread: " + *why;
    return found;
}

// The first pointer in the trace drawn over a letter of a word on a label's panel (its ink meeting
// the letter's, drawn after it), "" when none is.
inline std::string first_pointer_over_word(const std::string& trace, const glyph_trace::Cells& cells, std::string* why) {
    TraceReader reader;
    std::string found;
    const bool ok = reader.read(trace, why, [&](const Frame& frame) {
        if (!found.empty()) return;
        Frame f = frame;
        for (glyph_trace::Glyph& g : f.glyphs) glyph_trace::measure_ink(&g, cells);
        const std::vector<pointer_size::Ink> inks = pointer_size::pointers(f, cells);
        for (const glyph_trace::Quad& q : f.quads) {
            if (!label_panel(q.name) || q.alpha < glyph_trace::kSeen) continue;
            for (const glyph_trace::Glyph& g : f.glyphs) {
                const double cx = (g.ix0 + g.ix1) / 2, cy = (g.top() + g.bottom()) / 2;
                if (!g.inked() || g.layer <= q.layer || cx < q.x0 || cx > q.x1 || cy < q.y0 || cy > q.y1) continue;
                for (const pointer_size::Ink& p : inks) {
                    if (p.layer <= g.layer || p.x1 <= g.ix0 || p.x0 >= g.ix1 || p.y1 <= g.top() || p.y0 >= g.bottom())
                        continue;
                    char b[240];
                    snprintf(b, sizeof b, "frame %llu: the pointer at (%.0f, %.0f)-(%.0f, %.0f) is drawn over the letter of \"%s\" at (%.0f, %.0f)-(%.0f, %.0f) on a label",
                             (unsigned long long)f.frame, p.x0, p.y0, p.x1, p.y1, reader.text_name(g.text).c_str(), g.ix0,
                             g.top(), g.ix1, g.bottom());
                    found = b;
                    return;
                }
            }
        }
    });
    if (!ok) return "unread: " + *why;
    return found;
}

}  // namespace label_centre
