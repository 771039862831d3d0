// Scrolled lines beside what they tell of: a roll's lines that scroll up the screen show a picture
// beside them (the board, a title), not a screen of nothing. A frame shows lines alone when a
// glyph seen on it, or on one of the few frames before it (a line that rises a pixel every other
// frame), rose from its place in the frame before (by up to 6 pixels, in its column) while no
// picture is seen on it: none but a layer of one colour (a fill piece, a flat region)
// drawn over the screen. Reported once such frames have run for a second.
#pragma once

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/scene.h"
#include "tests/common/glyph_trace/trace.h"

namespace lone_lines {

constexpr uint64_t kAloneTicks = 60;

// Whether a quad draws a picture a player looks at: seen, and not a ground of one colour (a
// piece its picture marks a fill, or one of its flat regions).
inline bool shows_picture(const glyph_trace::Quad& q, const glyph_trace::Cells& cells) {
    if (q.alpha < glyph_trace::kSeen || q.tx1 == q.tx0 || q.ty1 == q.ty0 || q.x1 == q.x0 || q.y1 == q.y0) return false;
    const glyph_trace::Picture* p = cells.find(q.name);
    if (!p) return true;
    const glyph_trace::Area src = glyph_trace::shown(q);
    const auto within = [&](const glyph_trace::CellMark& m) {
        // A tiled picture reads past its edge: one of one colour whole is a ground.
        if (p->repeats) return m.l <= 0.5 && m.t <= 0.5 && m.r >= p->w - 0.5 && m.b >= p->h - 0.5;
        return src.x0 >= m.l - 0.5 && src.x1 <= m.r + 0.5 && src.y0 >= m.t - 0.5 && src.y1 <= m.b + 0.5;
    };
    for (const glyph_trace::CellMark& m : p->marks)
        if (m.kind == "fill" && within(m)) return false;
    for (const glyph_trace::CellMark& m : p->flat)
        if (within(m)) return false;
    return true;
}

// The runs of frames with lines alone, the first frame of each; scrolled counts the frames with
// a line scrolling.
inline std::vector<std::string> alone(const std::string& trace, const glyph_trace::Cells& cells, int* scrolled,
                                      std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::multimap<std::pair<uint32_t, long>, double> before;   // (code point, column) to its top, last frame
    uint64_t since = 0, from_frame = 0;   // the tick + 1 the run began on, 0 for none
    uint64_t rose = 0;                    // the tick + 1 a glyph last rose on, 0 for none
    bool told = false;
    std::string text;
    *scrolled = 0;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        std::multimap<std::pair<uint32_t, long>, double> here;
        bool rising = false;
        uint32_t line_text = 0;
        for (const glyph_trace::Glyph& g : f.glyphs) {
            if (g.blank || g.alpha < glyph_trace::kSeen) continue;
            const std::pair<uint32_t, long> key{g.cp, std::lround(g.x0)};
            here.insert({key, g.y0});
            const auto [b, e] = before.equal_range(key);
            for (auto it = b; it != e && !rising; ++it)
                if (it->second - g.y0 > 0.01 && it->second - g.y0 <= 6) {
                    rising = true;
                    line_text = g.text;
                }
        }
        before = std::move(here);
        if (rising) rose = f.tick + 1;
        rising = rose && f.tick + 1 - rose <= 8;
        if (rising) ++*scrolled;
        bool picture = false;
        for (const glyph_trace::Quad& q : f.quads) picture = picture || shows_picture(q, cells);
        if (!rising || picture) {
            since = 0, told = false;
            return;
        }
        if (!since) {
            since = f.tick + 1, from_frame = f.frame, text.clear();
            const glyph_trace::Glyph* prev = nullptr;   // its letters, a blank where the ink leaves a gap
            for (const glyph_trace::Glyph& g : f.glyphs) {
                if (!line_text || g.text != line_text || g.blank || g.cp >= 128) continue;
                if (prev && g.ix0 - prev->ix1 > 0.6 * (prev->x1 - prev->x0)) text += ' ';
                text += (char)g.cp;
                prev = &g;
            }
        }
        if (told || f.tick + 1 - since < kAloneTicks) return;
        told = true;
        char s[400];
        snprintf(s, sizeof s, "frames %llu to %llu (ticks %llu to %llu): lines scroll alone on a screen of no picture (\"%s\" among them)",
                 (unsigned long long)from_frame, (unsigned long long)f.frame, (unsigned long long)(since - 1),
                 (unsigned long long)f.tick, text.c_str());
        found.push_back(s);
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

}  // namespace lone_lines
