// A panel hides what it opens over as it comes: while a picture drawn over the middle of a box of
// the given kind (a list's panel over the mini-map) stands faint (kSeen to kFaded of its alpha),
// the box's own pieces stand at no more than the light it leaves them, their alpha when last
// uncovered times one less the cover's share of full alpha (kSlack of full for rounding). A box
// that stays at full under a panel half come shows through it as if drawn over it. Told once a
// cover, the first dozen.
#pragma once

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/trace.h"

namespace panel_through {

constexpr int kFaded = 230;
constexpr double kSlack = 0.1;
constexpr size_t kTold = 12;

// The frames on which a box of the kind stands brighter under a faint cover than the cover
// leaves it; judged counts the frames with such a box under a faint cover.
inline std::vector<std::string> shown_through(const std::string& trace, const std::string& kind, int* judged,
                                              std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::map<std::string, int> last;   // a box's place: its pieces' alpha when last uncovered
    std::map<std::string, bool> told;  // a box's place: told under its cover
    *judged = 0;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        struct Own {
            int alpha = 0, layer = -1;
        };
        std::map<uint32_t, Own> boxes;
        const auto own = [&](uint32_t box, int alpha, int layer) {
            const auto b = box ? reader.boxes.find(box) : reader.boxes.end();
            if (b == reader.boxes.end() || b->second.kind != kind || alpha < glyph_trace::kSeen) return;
            Own& o = boxes[box];
            o.alpha = std::max(o.alpha, alpha), o.layer = std::max(o.layer, layer);
        };
        for (const glyph_trace::Fill& r : f.fills) own(r.box, (int)(r.colour >> 24), r.layer);
        for (const glyph_trace::Quad& q : f.quads) own(q.box, q.alpha, q.layer);
        for (const auto& [id, o] : boxes) {
            const glyph_trace::Box& b = reader.boxes[id];
            const std::string place = glyph_trace::rect(b.x0, b.y0, b.x1, b.y1);
            const double cx = (b.x0 + b.x1) / 2, cy = (b.y0 + b.y1) / 2;
            const glyph_trace::Quad* cover = nullptr;
            for (const glyph_trace::Quad& q : f.quads) {
                if (q.layer <= o.layer || q.box == id || q.alpha < glyph_trace::kSeen) continue;
                if (cx < std::min(q.x0, q.x1) || cx > std::max(q.x0, q.x1) || cy < std::min(q.y0, q.y1) ||
                    cy > std::max(q.y0, q.y1))
                    continue;
                if (!cover || q.alpha > cover->alpha) cover = &q;
            }
            if (!cover) {
                last[place] = o.alpha, told[place] = false;
                continue;
            }
            const auto was = last.find(place);
            if (cover->alpha > kFaded || was == last.end()) continue;
            ++*judged;
            const double leaves = was->second * (1.0 - cover->alpha / 255.0);
            if (o.alpha <= leaves + kSlack * 255 || told[place] || found.size() >= kTold) continue;
            told[place] = true;
            char s[400];
            snprintf(s, sizeof s,
                     "frame %llu (tick %llu): the %s %s stands at %d of 255 (%d uncovered) under %s at (%.0f, %.0f)-(%.0f, "
                     "%.0f) at %d, which leaves it %.0f",
                     (unsigned long long)f.frame, (unsigned long long)f.tick, kind.c_str(), place.c_str(), o.alpha,
                     was->second, cover->name.c_str(), cover->x0, cover->y0, cover->x1, cover->y1, cover->alpha, leaves);
            found.push_back(s);
        }
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

}  // namespace panel_through
