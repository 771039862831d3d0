// A letter stored in a full-width character (a name the name entry wrote, a term) is drawn in the
// face of its one-byte form: its ink as wide as that form's drawn at the same size anywhere in the
// run, within a pixel and a half or a tenth. A name drawn wider than the words of its line reads
// as set in another face.
#pragma once

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/common/glyph_trace/trace.h"

namespace face_width {

// The one-byte form of a full-width form of a letter or digit (U+FF10..U+FF5A), else 0.
inline uint32_t one_byte_form(uint32_t cp) {
    if (cp < 0xFF10 || cp > 0xFF5A) return 0;
    const uint32_t c = cp - 0xFF00 + 0x20;
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? c : 0;
}

// The faults, the first per letter and size; judged counts the full-width letters compared.
inline std::vector<std::string> wider(const std::string& trace, int* judged, std::string* why) {
    glyph_trace::TraceReader reader;
    // Each one-byte letter's narrowest and widest ink by its cell's size, and the full-width
    // letters drawn, with the first frame of each.
    std::map<std::pair<long, uint32_t>, std::pair<double, double>> one_byte;
    std::map<std::pair<long, uint32_t>, std::pair<double, uint64_t>> full;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        for (const glyph_trace::Glyph& g : f.glyphs) {
            if (!g.inked() || g.alpha < glyph_trace::kSeen) continue;
            const double w = g.ix1 - g.ix0;
            const long size = std::lround(g.size);
            if (g.cp < 0x80 && one_byte_form(g.cp + 0xFF00 - 0x20)) {
                auto [it, fresh] = one_byte.insert({{size, g.cp}, {w, w}});
                if (!fresh) it->second = {std::min(it->second.first, w), std::max(it->second.second, w)};
            } else if (const uint32_t c = one_byte_form(g.cp)) {
                full.insert({{size, c}, {w, f.frame}});
            }
        }
    });
    if (!ok) return {"unread: " + *why};
    std::vector<std::string> found;
    *judged = 0;
    for (const auto& [key, drawn] : full) {
        const auto o = one_byte.find(key);
        if (o == one_byte.end()) continue;
        ++*judged;
        const double w = drawn.first, lo = o->second.first, hi = o->second.second;
        const double slack = std::max(1.5, 0.1 * hi);
        if (w <= hi + slack && w >= lo - slack) continue;
        char s[300];
        snprintf(s, sizeof s,
                 "frame %llu: the full-width '%c' in cells of %ld px has ink %.1f px wide, its one-byte form's %.1f to %.1f px: "
                 "another face than the letters beside it",
                 (unsigned long long)drawn.second, (char)key.second, key.first, w, lo, hi);
        found.push_back(s);
    }
    return found;
}

}  // namespace face_width
