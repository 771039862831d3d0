// A panel's pieces inside it: every fill and picture drawn in a box of the kind named (a mini-map:
// its frame, its view rectangle, its markers) stands within the box, half a pixel of rounding
// aside, on every frame it is seen. Told once a piece and side, the first dozen.
#pragma once

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/trace.h"

namespace panel_within {

constexpr double kSlack = 0.5;
constexpr size_t kTold = 12;

// The pieces of boxes of the kind that stand past their box; judged counts the pieces judged.
inline std::vector<std::string> outside(const std::string& trace, const std::string& kind, int* judged,
                                        std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::set<std::string> told;
    *judged = 0;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        const auto judge = [&](uint32_t id, double x0, double y0, double x1, double y1, int alpha, const std::string& what) {
            if (!id || alpha < glyph_trace::kSeen || x1 <= x0 || y1 <= y0) return;
            const auto b = reader.boxes.find(id);
            if (b == reader.boxes.end() || b->second.kind != kind) return;
            ++*judged;
            const glyph_trace::Box& box = b->second;
            const double past[4] = {box.x0 - x0, box.y0 - y0, x1 - box.x1, y1 - box.y1};
            static const char* const kSide[4] = {"left of", "above", "right of", "below"};
            std::string sides;
            for (int k = 0; k < 4; k++) {
                if (past[k] <= kSlack) continue;
                char s[64];
                snprintf(s, sizeof s, "%s%.1f px %s", sides.empty() ? "" : ", ", past[k], kSide[k]);
                sides += s;
            }
            if (sides.empty() || found.size() >= kTold || !told.insert(what + " " + sides).second) return;
            char line[400];
            snprintf(line, sizeof line, "frame %llu (tick %llu): %s %s in the %s %s stands %s it",
                     (unsigned long long)f.frame, (unsigned long long)f.tick, what.c_str(),
                     glyph_trace::rect(x0, y0, x1, y1).c_str(), kind.c_str(),
                     glyph_trace::rect(box.x0, box.y0, box.x1, box.y1).c_str(), sides.c_str());
            found.push_back(line);
        };
        for (const glyph_trace::Fill& r : f.fills) {
            char what[40];
            snprintf(what, sizeof what, "the fill 0x%08X", r.colour);
            judge(r.box, r.x0, r.y0, r.x1, r.y1, (int)(r.colour >> 24), what);
        }
        for (const glyph_trace::Quad& q : f.quads)
            judge(q.box, std::min(q.x0, q.x1), std::min(q.y0, q.y1), std::max(q.x0, q.x1), std::max(q.y0, q.y1), q.alpha,
                  "the picture " + q.name);
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

}  // namespace panel_within
