// The chart's labels as a player reads them: each word drawn on a label's panel (the inside of a
// frame of style 1 or 2, the picture engc/fill1.tga or engc/fill2.tga) stands centred on it, its
// ink's middle at most a unit (4 pixels of the 1920-wide frame) from the panel's middle. And a
// notice's or a popup's words as a block: their ink, all lines together, centred on its box.
#pragma once
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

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

// The first notice or popup (a trace box of kind "notice" or "popup") whose words' ink, all its
// lines together, stands more than a unit off its box's middle, "" when none; frames counts the
// frames with words in such a box.
inline std::string first_notice_off_middle(const std::string& trace, int* frames, std::string* why) {
    TraceReader reader;
    std::string found;
    *frames = 0;
    const bool ok = reader.read(trace, why, [&](const Frame& f) {
        std::map<uint32_t, std::pair<double, double>> ink;   // by box: its words' ink columns
        for (const glyph_trace::Glyph& g : f.glyphs) {
            if (!g.inked()) continue;
            const auto b = reader.boxes.find(g.box);
            if (b == reader.boxes.end() || (b->second.kind != "notice" && b->second.kind != "popup")) continue;
            auto it = ink.find(g.box);
            if (it == ink.end()) ink[g.box] = {g.ix0, g.ix1};
            else it->second = {std::min(it->second.first, g.ix0), std::max(it->second.second, g.ix1)};
        }
        if (!ink.empty()) ++*frames;
        for (const auto& [id, cols] : ink) {
            const glyph_trace::Box& b = reader.boxes[id];
            const double off = (cols.first + cols.second) / 2 - (b.x0 + b.x1) / 2;
            if (std::abs(off) > 4 && found.empty()) {
                char s[200];
                snprintf(s, sizeof s, "frame %llu: the words of a %s stand %.1f px right of its box's middle (box %.0f-%.0f, ink %.1f-%.1f)",
                         (unsigned long long)f.frame, b.kind.c_str(), off, b.x0, b.x1, cols.first, cols.second);
                found = s;
            }
        }
    });
    if (!ok) return "unread: " + *why;
    return found;
}

}  // namespace label_centre
