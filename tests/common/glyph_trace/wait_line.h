// A page's wait mark where a reader looks for it: at the end of the page's text. A wait marker (a
// picture's cell the fixture's list marks "marker") drawn for a page stands on the last line of the
// page that holds letters: its ink's middle level with that line's letters, between the top and
// the foot of a capital of their font (their cells where their font is not known). A page is the
// letters of a message window (a trace box of kind "message_window") with its marks, or, for a
// mark of a box of kind "message_page" (a page whose text stands on the screen itself, in no box),
// the letters in no box of the layout whose letter lies nearest the mark's left side. A mark on a
// line below the text (the page broken before it) points at nothing; one whose middle lies under
// the letters' foot hangs below its line. And the mark stands clear of the letter it follows, a
// fifth of a capital's height or more between their inks, and no taller than a capital and a
// tenth: a mark that crowds the full stop or towers over the line reads as a letter of it.
#pragma once
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/scene.h"

namespace wait_line {

using glyph_trace::Frame;
using glyph_trace::Glyph;

// The rows of the last line of the letters (those whose cells start lowest, a ruby standing above
// its line, within half a cell): a capital's where the font is measured; false when none.
inline bool last_line(const std::vector<const Glyph*>& letters, double* y0, double* y1) {
    double top = -1e9;
    for (const Glyph* g : letters) top = std::max(top, g->y0);
    if (letters.empty()) return false;
    *y0 = 1e9, *y1 = -1e9;
    for (const Glyph* g : letters)
        if (g->y0 > top - 0.5 * (g->y1 - g->y0))
            *y0 = std::min(*y0, g->measured ? g->cap0 : g->y0), *y1 = std::max(*y1, g->measured ? g->cap1 : g->y1);
    return true;
}

// The first wait marker off its page's last line of letters in the trace, "" when none; frames
// counts the frames with a wait marker by letters of its page.
// crowded, when given, takes the first mark too near its line's last letter or too tall for it.
inline std::string first_mark_off_last_line(const std::string& trace, const glyph_trace::Cells& cells, int* frames,
                                            std::string* why, std::string* crowded = nullptr) {
    glyph_trace::TraceReader reader;
    std::string found;
    *frames = 0;
    const auto kind_of = [&](uint32_t box) {
        const auto b = reader.boxes.find(box);
        return b != reader.boxes.end() ? b->second.kind : std::string();
    };
    const bool ok = reader.read(trace, why, [&](const Frame& f) {
        std::vector<Glyph> seen;
        for (const Glyph& g : f.glyphs)
            if (g.inked() && g.alpha >= glyph_trace::kSeen && (g.box == 0 || kind_of(g.box) == "message_window")) {
                seen.push_back(g);
                glyph_trace::measure_ink(&seen.back(), cells);
            }
        bool any = false;
        for (const glyph_trace::Quad& q : f.quads) {
            const std::string kind = kind_of(q.box);
            if (q.alpha < glyph_trace::kSeen || (kind != "message_window" && kind != "message_page") ||
                q.tx1 <= q.tx0 || q.ty1 <= q.ty0)
                continue;
            const glyph_trace::Picture* p = cells.find(q.name);
            if (!p) continue;
            for (const glyph_trace::CellMark& m : p->marks) {
                if (m.kind != "marker" || m.l < q.tx0 || m.r > q.tx1 || m.t < q.ty0 || m.b > q.ty1) continue;
                const glyph_trace::Area at = glyph_trace::mapped(q, m.l, m.t, m.r, m.b);
                const double mx = at.x0, mid = (at.y0 + at.y1) / 2;
                // Its page's letters: the window's, or the layout of the letter in no box nearest
                // the mark's left side, where the text it ends stops.
                std::vector<const Glyph*> page;
                if (kind == "message_window") {
                    for (const Glyph& g : seen)
                        if (g.box) page.push_back(&g);
                } else {
                    const Glyph* near = nullptr;
                    double best = 1e18;
                    for (const Glyph& g : seen) {
                        if (g.box) continue;
                        const double dx = std::max({g.ix0 - mx, mx - g.ix1, 0.0}),
                                     dy = std::max({g.y0 - mid, mid - g.y1, 0.0}), d = dx * dx + dy * dy;
                        if (d < best) best = d, near = &g;
                    }
                    for (const Glyph& g : seen)
                        if (near && !g.box && g.line == near->line) page.push_back(&g);
                }
                double y0, y1;
                if (!last_line(page, &y0, &y1)) continue;
                any = true;
                if (crowded && crowded->empty()) {
                    // The letter it follows: the last line's letter whose ink ends nearest left of it.
                    const Glyph* before = nullptr;
                    double top = -1e9;
                    for (const Glyph* g : page) top = std::max(top, g->y0);
                    for (const Glyph* g : page)
                        if (g->y0 > top - 0.5 * (g->y1 - g->y0) && g->ix0 < mx && (!before || g->ix1 > before->ix1))
                            before = g;
                    const double cap = y1 - y0, gap = before ? mx - before->ix1 : 1e9;
                    if (cap > 0 && (gap < 0.2 * cap || at.h() > 1.1 * cap)) {
                        char b[300];
                        snprintf(b, sizeof b,
                                 "frame %llu: the wait mark (%s) at %s stands %.1f px right of its line's last letter "
                                 "and %.1f px high, by capitals %.1f px high",
                                 (unsigned long long)f.frame, q.name.c_str(),
                                 glyph_trace::rect(at.x0, at.y0, at.x1, at.y1).c_str(), gap, at.h(), cap);
                        *crowded = b;
                    }
                }
                if ((mid < y0 || mid > y1) && found.empty()) {
                    char b[240];
                    snprintf(b, sizeof b,
                             "frame %llu: the wait mark (%s) stands with its middle at y %.1f, off the page's last "
                             "line of letters (y %.1f to %.1f)",
                             (unsigned long long)f.frame, q.name.c_str(), mid, y0, y1);
                    found = b;
                }
            }
        }
        if (any) ++*frames;
    });
    if (!ok) return "unread: " + *why;
    return found;
}

}  // namespace wait_line
