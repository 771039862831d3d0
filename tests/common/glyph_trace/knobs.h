// A scroll bar's knob meets its track's top at the first line: a track is a piece of a picture at
// least three times as tall as it is wide, its knob a piece of the same picture drawn inside it, at
// least a third of its width and shorter than it. Over a run, the knob's highest place on each
// track (where it stands at the first line) is within a twelfth of the track's width of the
// track's top (its frame's line); one that stops further short is told once per track.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/trace.h"

namespace knobs {

inline std::vector<std::string> short_of_top(const std::string& trace, int* tracks, std::string* why) {
    glyph_trace::TraceReader reader;
    struct Track {
        glyph_trace::Quad at;
        double top = 1e9;   // the knob's highest top seen
        uint64_t frame = 0, tick = 0;
    };
    std::map<std::string, Track> seen;   // by picture and place
    std::vector<std::string> order;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        for (const glyph_trace::Quad& t : f.quads) {
            const double w = t.x1 - t.x0, h = t.y1 - t.y0;
            if (t.alpha < glyph_trace::kSeen || w <= 0 || h < 3 * w) continue;
            for (const glyph_trace::Quad& k : f.quads) {
                if (&k == &t || k.name != t.name || k.alpha < glyph_trace::kSeen) continue;
                const double kw = k.x1 - k.x0, kh = k.y1 - k.y0;
                if (kw < w / 3 || kh >= h || k.x0 < t.x0 - 1 || k.x1 > t.x1 + 1 || k.y0 < t.y0 - 1 || k.y1 > t.y1 + 1)
                    continue;
                char key[200];
                snprintf(key, sizeof key, "%s (%.0f, %.0f)-(%.0f, %.0f)", t.name.c_str(), t.x0, t.y0, t.x1, t.y1);
                auto it = seen.find(key);
                if (it == seen.end()) {
                    it = seen.emplace(key, Track{t}).first;
                    order.push_back(key);
                }
                if (k.y0 < it->second.top) it->second.top = k.y0, it->second.frame = f.frame, it->second.tick = f.tick;
            }
        }
    });
    if (!ok) return {"unread: " + *why};
    *tracks = (int)order.size();
    std::vector<std::string> found;
    for (const std::string& key : order) {
        const Track& t = seen[key];
        const double gap = t.top - t.at.y0, allowed = (t.at.x1 - t.at.x0) / 12;
        if (gap <= allowed) continue;
        char s[400];
        snprintf(s, sizeof s,
                 "frame %llu (tick %llu): the knob on the track %s stops %.1f px short of its top at its highest "
                 "(%.1f allowed)",
                 (unsigned long long)t.frame, (unsigned long long)t.tick, key.c_str(), gap, allowed);
        found.push_back(s);
    }
    return found;
}

}  // namespace knobs
