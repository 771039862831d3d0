// A key row waits in one tone: where a disc of a row stands grey (its key waits, or does nothing
// now), the word of its key is no brighter than it. The word of a disc is the text of the nearest
// letter after it on its line in the row's box (a disc with no word of its own shares the next
// key's). A disc in a colour of its own (not grey) is not judged, and a word one of whose discs
// stands lit (a key of two discs, one of which acts now) is lit for it. Told once a frame, the
// first dozen.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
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
            const double x0 = std::min(q.x0, q.x1), x1 = std::max(q.x0, q.x1), y0 = std::min(q.y0, q.y1),
                         y1 = std::max(q.y0, q.y1);
            double word = 0;
            for (const glyph_trace::Glyph& g : f.glyphs)
                if (g.inked() && g.box == q.box && g.text == first->text && g.line == first->line)
                    word = std::max(word, light(g.tint));
            if (told || word - light(q.tint) < kBrighter || found.size() >= kTold) continue;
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

}  // namespace key_tone
