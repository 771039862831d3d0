// A key row waits in one tone: where a disc of a row stands grey (its key waits, or does nothing
// now), the word of its key is no brighter than it. The word of a disc is the text of the nearest
// letter after it on its line in the row's box (a disc with no word of its own shares the next
// key's). A disc in a colour of its own (not grey) is not judged, and a word one of whose discs
// stands lit (a key of two discs, one of which acts now) is lit for it, or brighter than this one
// (a waiting key's grey beside a refused key's fainter grey). Told once a frame, the first dozen.
//
// And a refused key stays told from the keys that act while a popup stands over its screen
// (refused_shared): of two key icons of the screen (quads drawn from a key icon of their
// picture, outside a popup's box) standing at one place on the last frame before a popup and on a
// frame it stands, one that stood fainter than the other (below kRefused of its light) stands
// fainter still under the popup (below kApart of its light). Told once a popup, the first dozen.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/trace.h"

namespace key_tone {

constexpr size_t kTold = 12;
constexpr double kBrighter = 32;   // a word this much lighter than its disc (of 255) is brighter
constexpr int kGreyMost = 0xE0;     // a disc's channels below it, within 8 of each other: grey

inline double light(uint32_t tint) {
    return 0.299 * (tint & 0xFF) + 0.587 * (tint >> 8 & 0xFF) + 0.114 * (tint >> 16 & 0xFF);
}
inline bool grey(uint32_t tint) {
    const int r = tint & 0xFF, g = tint >> 8 & 0xFF, b = tint >> 16 & 0xFF;
    return std::max({r, g, b}) - std::min({r, g, b}) <= 8 && std::max({r, g, b}) < kGreyMost;
}

// The frames on which a key row's word stands brighter than its grey disc; judged counts the grey
// discs read with a word.
inline std::vector<std::string> brighter(const std::string& trace, int* judged, std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    *judged = 0;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        bool told = false;
        // The first letter after a disc of a key row on its line, or none.
        const auto first_after = [&](const glyph_trace::Quad& q) -> const glyph_trace::Glyph* {
            const auto b = reader.boxes.find(q.box);
            if (b == reader.boxes.end() || b->second.kind != "key_row" || q.alpha < glyph_trace::kSeen) return nullptr;
            const double x1 = std::max(q.x0, q.x1), mid = (q.y0 + q.y1) / 2;
            const glyph_trace::Glyph* first = nullptr;
            for (const glyph_trace::Glyph& g : f.glyphs) {
                if (!g.inked() || g.box != q.box || g.alpha < glyph_trace::kSeen || g.ix0 < x1 - 1 || g.y0 > mid ||
                    g.y1 < mid)
                    continue;
                if (!first || g.ix0 < first->ix0) first = &g;
            }
            return first;
        };
        for (const glyph_trace::Quad& q : f.quads) {
            if (!grey(q.tint)) continue;
            const glyph_trace::Glyph* first = first_after(q);
            if (!first) continue;
            ++*judged;
            // A lit disc of the same word: the word is its.
            const bool lit = std::any_of(f.quads.begin(), f.quads.end(), [&](const glyph_trace::Quad& o) {
                return &o != &q && !grey(o.tint) && first_after(o) == first;
            });
            if (lit) continue;
            // A grey disc of the same word lighter than this one: the word is its.
            double disc = light(q.tint);
            for (const glyph_trace::Quad& o : f.quads)
                if (&o != &q && grey(o.tint) && first_after(o) == first) disc = std::max(disc, light(o.tint));
            const double x0 = std::min(q.x0, q.x1), x1 = std::max(q.x0, q.x1), y0 = std::min(q.y0, q.y1),
                         y1 = std::max(q.y0, q.y1);
            double word = 0;
            for (const glyph_trace::Glyph& g : f.glyphs)
                if (g.inked() && g.box == q.box && g.text == first->text && g.line == first->line)
                    word = std::max(word, light(g.tint));
            if (told || word - disc < kBrighter || found.size() >= kTold) continue;
            const auto t = reader.texts.find(first->text);
            char line[360];
            snprintf(line, sizeof line,
                     "frame %llu (tick %llu): the word \"%s\" of a key row stands brighter (%.0f) than its grey disc %s (%.0f) at (%.0f, %.0f)-(%.0f, %.0f)",
                     (unsigned long long)f.frame, (unsigned long long)f.tick,
                     t != reader.texts.end() ? t->second.text.c_str() : "?", word, q.name.c_str(), light(q.tint), x0,
                     y0, x1, y1);
            found.push_back(line);
            told = true;
        }
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

constexpr double kRefused = 0.8;
constexpr double kApart = 0.9;

// A piece's light: its alpha times its tint's brightest channel.
inline double lit(const glyph_trace::Quad& q) {
    return q.alpha * (double)std::max({q.tint & 0xFF, q.tint >> 8 & 0xFF, q.tint >> 16 & 0xFF}) / 255.0;
}

// Whether a quad draws a key icon of its picture: nine tenths of what it reads inside an icon mark.
inline bool key_icon(const glyph_trace::Cells& cells, const glyph_trace::Quad& q) {
    const glyph_trace::Picture* p = cells.find(q.name);
    if (!p) return false;
    const double l = std::min(q.tx0, q.tx1), r = std::max(q.tx0, q.tx1), t = std::min(q.ty0, q.ty1),
                 b = std::max(q.ty0, q.ty1), area = (r - l) * (b - t);
    for (const glyph_trace::CellMark& m : p->marks) {
        if (m.kind != "icon") continue;
        const double w = std::min(r, m.r) - std::max(l, m.l), h = std::min(b, m.b) - std::max(t, m.t);
        if (w > 0 && h > 0 && w * h >= 0.9 * area) return true;
    }
    return false;
}

// The frames on which a key refused before a popup stands as lit as one that acted then; judged
// counts the frames of a popup over two key icons told apart before it.
inline std::vector<std::string> refused_shared(const std::string& trace, const glyph_trace::Cells& cells, int* judged,
                                               std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    *judged = 0;
    struct Icon {
        double light;
        const glyph_trace::Quad* q;
    };
    std::map<std::string, double> before;   // the screen's key icons' light, by picture, piece and place
    bool told = false;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        const auto popup = [&](uint32_t id) {
            const auto b = id ? reader.boxes.find(id) : reader.boxes.end();
            return b != reader.boxes.end() && b->second.kind == "popup";
        };
        bool asked = false;
        for (const glyph_trace::Quad& q : f.quads) asked = asked || (popup(q.box) && q.alpha >= glyph_trace::kSeen);
        for (const glyph_trace::Fill& r : f.fills) asked = asked || (popup(r.box) && (r.colour >> 24) >= glyph_trace::kSeen);
        std::map<std::string, Icon> now;
        for (const glyph_trace::Quad& q : f.quads) {
            if (q.alpha < glyph_trace::kSeen || popup(q.box) || !key_icon(cells, q)) continue;
            char k[300];
            snprintf(k, sizeof k, "%s %.0f %.0f %.0f %.0f at %.0f %.0f", q.name.c_str(), q.tx0, q.ty0, q.tx1, q.ty1,
                     std::min(q.x0, q.x1), std::min(q.y0, q.y1));
            now[k] = {lit(q), &q};
        }
        if (!asked) {
            before.clear();
            for (const auto& [k, i] : now) before[k] = i.light;
            told = false;
            return;
        }
        bool counted = false;
        for (const auto& [kr, refused] : now)
            for (const auto& [ka, acted] : now) {
                const auto br = before.find(kr), ba = before.find(ka);
                if (br == before.end() || ba == before.end() || br->second >= kRefused * ba->second) continue;
                if (!counted) ++*judged, counted = true;
                if (refused.light < kApart * acted.light || told || found.size() >= kTold) continue;
                char line[480];
                snprintf(line, sizeof line,
                         "frame %llu (tick %llu): under a popup the key icon %s (%.0f, %.0f)-(%.0f, %.0f), refused before "
                         "it (lit %.0f beside %.0f), stands lit %.0f beside %s (%.0f, %.0f)-(%.0f, %.0f) lit %.0f: a "
                         "refused key and a key that acts share one light",
                         (unsigned long long)f.frame, (unsigned long long)f.tick, refused.q->name.c_str(), refused.q->x0,
                         refused.q->y0, refused.q->x1, refused.q->y1, br->second, ba->second, refused.light,
                         acted.q->name.c_str(), acted.q->x0, acted.q->y0, acted.q->x1, acted.q->y1, acted.light);
                found.push_back(line);
                told = true;
            }
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

}  // namespace key_tone
