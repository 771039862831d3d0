// A key row's words and discs share one light: while a word of a row (its letters in a box of the
// key_row kind) stands at full alpha (90 % or more), its discs (the row's pictures) do not all show
// at less than kFaint of its light, a piece's light being its alpha times its tint's brightest
// channel. Grey discs beside white words read as keys that faded while their words stayed (one
// key greyed among lit ones is a key that does not act now). Told once per row's place, the first
// dozen.
#pragma once

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/trace.h"

namespace key_light {

constexpr double kFull = 0.9;
constexpr double kFaint = 0.6;
constexpr size_t kTold = 12;

inline double light(int alpha, uint32_t tint) {
    const uint32_t top = std::max({tint & 0xFF, (tint >> 8) & 0xFF, (tint >> 16) & 0xFF});
    return alpha * (double)top / 255.0;
}
inline double light(const glyph_trace::Quad& q) { return light(q.alpha, q.tint); }

// The frames on which a key row's word stands at full beside a faint disc of it; judged counts
// the frames with a key row's word at full and a disc beside it.
inline std::vector<std::string> faint_discs(const std::string& trace, int* judged, std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::set<std::string> told;
    *judged = 0;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        struct Row {
            int word = 0;                             // its letters' highest alpha
            double lit = 0;                           // and their highest light
            const glyph_trace::Quad* brightest = nullptr;
        };
        std::map<uint32_t, Row> rows;
        const auto row_of = [&](uint32_t id) {
            const auto b = id ? reader.boxes.find(id) : reader.boxes.end();
            return b != reader.boxes.end() && b->second.kind == "key_row";
        };
        for (const glyph_trace::Glyph& g : f.glyphs)
            if (g.inked() && row_of(g.box)) {
                Row& r = rows[g.box];
                r.word = std::max(r.word, g.alpha);
                r.lit = std::max(r.lit, light(g.alpha, g.tint));
            }
        for (const glyph_trace::Quad& q : f.quads) {
            if (!row_of(q.box) || q.alpha < glyph_trace::kSeen) continue;
            Row& r = rows[q.box];
            if (!r.brightest || light(q) > light(*r.brightest)) r.brightest = &q;
        }
        bool counted = false;
        for (const auto& [id, r] : rows) {
            if (r.word < kFull * 255 || !r.brightest) continue;
            if (!counted) ++*judged, counted = true;
            if (light(*r.brightest) >= kFaint * r.lit) continue;
            const glyph_trace::Box& b = reader.boxes[id];
            const std::string place = glyph_trace::rect(b.x0, b.y0, b.x1, b.y1);
            if (found.size() >= kTold || !told.insert(place).second) continue;
            char s[400];
            snprintf(s, sizeof s,
                     "frame %llu (tick %llu): a word of the key row %s stands at %.0f of 255 beside its discs, the brightest "
                     "%s at (%.0f, %.0f)-(%.0f, %.0f) lit %.0f",
                     (unsigned long long)f.frame, (unsigned long long)f.tick, place.c_str(), r.lit,
                     r.brightest->name.c_str(), r.brightest->x0, r.brightest->y0, r.brightest->x1, r.brightest->y1,
                     light(*r.brightest));
            found.push_back(s);
        }
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

}  // namespace key_light
