// A picture's key words ("B: back", a key, a colon, what it does) stand still while they are
// shown: drawn at one size in two frames running, the same words of the same picture lie at the
// same place within a pixel. Words that ride on a picture the screen scrolls or slides move with
// it, and a player's eye loses the row it reads the keys from.
#pragma once

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/scene.h"
#include "tests/common/glyph_trace/trace.h"

namespace key_band {

// Whether a picture's word names a key: a short key before ": " and a word after it.
inline bool key_words(const std::string& w) {
    const size_t colon = w.find(": ");
    return colon != std::string::npos && colon > 0 && colon <= 12 && colon + 2 < w.size();
}

// The faults, the first per word; shown counts the frames with a picture's key words drawn.
inline std::vector<std::string> moved(const std::string& trace, const glyph_trace::Cells& cells, int* shown,
                                      std::string* why) {
    using glyph_trace::Area;
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::map<std::string, Area> before;
    std::set<std::string> told;
    *shown = 0;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        std::map<std::string, Area> here;
        std::map<std::string, int> drawn;   // each picture's quads this frame, which name its words apart
        for (const glyph_trace::Quad& q : f.quads) {
            const glyph_trace::Picture* p = cells.find(q.name);
            if (!p || q.alpha < glyph_trace::kSeen || q.tx1 == q.tx0 || q.ty1 == q.ty0) continue;
            const Area src = glyph_trace::shown(q);
            const int n = drawn[q.name]++;
            for (size_t k = 0; k < p->words.size(); k++) {
                const glyph_trace::CellWord& w = p->words[k];
                if (!key_words(w.text) || w.l < src.x0 - 0.5 || w.r > src.x1 + 0.5 || w.t < src.y0 - 0.5 ||
                    w.b > src.y1 + 0.5)
                    continue;
                const Area at = glyph_trace::mapped(q, w.l, w.t, w.r, w.b);
                if (at.x1 <= 0 || at.y1 <= 0 || at.x0 >= f.w || at.y0 >= f.h) continue;
                const std::string key = q.name + "#" + std::to_string(n) + "#" + std::to_string(k);
                here[key] = at;
                const auto b = before.find(key);
                if (b == before.end() || told.count(key)) continue;
                const Area& a = b->second;
                if (std::fabs(a.w() - at.w()) > 1 || std::fabs(a.h() - at.h()) > 1) continue;
                if (std::fabs(a.x0 - at.x0) <= 1 && std::fabs(a.y0 - at.y0) <= 1) continue;
                told.insert(key);
                char s[400];
                snprintf(s, sizeof s, "frame %llu: the key words '%s' of %s moved from %s to %s", (unsigned long long)f.frame,
                         w.text.c_str(), q.name.c_str(), glyph_trace::rect(a.x0, a.y0, a.x1, a.y1).c_str(),
                         glyph_trace::rect(at.x0, at.y0, at.x1, at.y1).c_str());
                found.push_back(s);
            }
        }
        if (!here.empty()) ++*shown;
        before = std::move(here);
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

}  // namespace key_band
