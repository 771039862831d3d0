// A plate says what it holds: every trace box of a plate's kind that a frame draws wholly on the
// screen holds a letter (a word, or a mark for an empty place), once it has stood a frame. A plate
// the screen's edge cuts (a map's label passing out of view) is not judged.
#pragma once

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/scene.h"
#include "tests/common/glyph_trace/trace.h"

namespace empty_plates {

// The faults, the first per place of a plate; plates counts the frames with a plate drawn.
inline std::vector<std::string> empty(const std::string& trace, const std::set<std::string>& kinds, int* plates,
                                      std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::map<std::string, int> before;
    std::set<std::string> told;
    uint32_t known = 0;   // the boxes named before this frame
    *plates = 0;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        std::set<uint32_t> held;
        for (const glyph_trace::Glyph& g : f.glyphs)
            if (g.box && g.inked() && g.alpha >= glyph_trace::kSeen) held.insert(g.box);
        std::map<std::string, int> here;
        bool any = false;
        uint32_t last = known;
        for (auto b = reader.boxes.upper_bound(known); b != reader.boxes.end(); ++b) {
            last = b->first;
            const glyph_trace::Box& a = b->second;
            if (!kinds.count(a.kind) || a.x0 < -1 || a.y0 < -1 || a.x1 > f.w + 1 || a.y1 > f.h + 1) continue;
            char at[120];
            snprintf(at, sizeof at, "%s at (%.0f, %.0f)-(%.0f, %.0f)", a.kind.c_str(), a.x0, a.y0, a.x1, a.y1);
            const int stood = here[at] = before.count(at) ? before[at] + 1 : 1;
            if (stood < 2) continue;
            any = true;
            if (held.count(b->first) || !told.insert(at).second) continue;
            found.push_back("frame " + std::to_string(f.frame) + ": the " + at + " holds no letter");
        }
        known = last;
        if (any) ++*plates;
        before = std::move(here);
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

}  // namespace empty_plates
