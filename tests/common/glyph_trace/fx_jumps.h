// An effect's pieces stand or move smoothly: a piece of an effect (a picture the effects draw, a
// letter of an effect's text) that stood on the step before and moves more than kJump pixels in
// one frame jumps, and so does one that moved and now moves more than kJump pixels and kSnap
// times its step before (snapped to where its move ends). A piece is told by its look (its picture and source rectangle, or its text,
// letter and size) where that look is drawn once on both frames; told once a frame with the
// first, the first dozen.
#pragma once

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/trace.h"

namespace fx_jumps {

constexpr double kJump = 24;    // pixels in one frame
constexpr double kStood = 1;    // a move this small is none
constexpr double kSnap = 8;     // a step this many times the one before it is no move
constexpr size_t kTold = 12;

struct Place {
    double x = 0, y = 0;
    int count = 0;
    std::string what;
};
using Places = std::map<std::string, Place>;

inline Places places_of(const glyph_trace::Frame& f, const std::map<uint32_t, glyph_trace::Text>& texts) {
    Places out;
    char b[400];
    for (const glyph_trace::Quad& q : f.quads) {
        if (q.alpha < glyph_trace::kSeen || q.name.rfind("fx ", 0) != 0) continue;
        snprintf(b, sizeof b, "%s %.0f %.0f %.0f %.0f %.0f %.0f", q.name.c_str(), q.tx0, q.ty0, q.tx1, q.ty1,
                 std::fabs(q.x1 - q.x0), std::fabs(q.y1 - q.y0));
        Place& p = out[b];
        p.x = std::min(q.x0, q.x1), p.y = std::min(q.y0, q.y1), ++p.count;
        snprintf(b, sizeof b, "the picture %s (%.0f, %.0f)-(%.0f, %.0f)", q.name.c_str(), q.tx0, q.ty0, q.tx1, q.ty1);
        p.what = b;
    }
    for (const glyph_trace::Glyph& g : f.glyphs) {
        if (!g.inked() || g.alpha < glyph_trace::kSeen) continue;
        const auto t = texts.find(g.text);
        if (t == texts.end() || t->second.source != "fx") continue;
        snprintf(b, sizeof b, "\"%s\" %u %.0f", t->second.text.c_str(), g.cp, g.y1 - g.y0);
        Place& p = out[b];
        p.x = g.x0, p.y = g.y0, ++p.count;
        snprintf(b, sizeof b, "the letter U+%04X of \"%s\"", g.cp, t->second.text.c_str());
        p.what = b;
    }
    return out;
}

inline std::vector<std::string> jumps(const std::string& trace, int* judged, std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::set<std::string> told;
    Places last, before;   // the frame before, and the one before it
    bool have = false;
    *judged = 0;
    const auto moved = [](const Place& a, const Place& b) { return std::hypot(b.x - a.x, b.y - a.y); };
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        Places now = places_of(f, reader.texts);
        int count = 0;
        std::string first;
        if (have)
            for (const auto& [look, p] : now) {
                const auto a = last.find(look);
                if (p.count != 1 || a == last.end() || a->second.count != 1) continue;
                ++*judged;
                const double d = moved(a->second, p);
                if (d <= kJump) continue;
                const auto b = before.find(look);
                if (b == before.end() || b->second.count != 1) continue;
                const double pace = moved(b->second, a->second);
                if (pace > kStood && d <= kSnap * pace) continue;
                if (count++ || !told.insert(look).second) continue;
                char s[600];
                snprintf(s, sizeof s, "%.0f px in one frame from (%.0f, %.0f) to (%.0f, %.0f), the first %s", d, a->second.x,
                         a->second.y, p.x, p.y, p.what.c_str());
                first = s;
            }
        if (!first.empty() && found.size() < kTold) {
            char s[800];
            snprintf(s, sizeof s, "frame %llu (tick %llu): %d pieces of an effect jump %s", (unsigned long long)f.frame,
                     (unsigned long long)f.tick, count, first.c_str());
            found.push_back(s);
        }
        before = std::move(last);
        last = std::move(now);
        have = true;
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

}  // namespace fx_jumps
