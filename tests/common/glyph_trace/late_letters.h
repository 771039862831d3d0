// A box's letters come with it: a popup, notice, question or window (no message window) whose
// ground has stood kFew frames or more without a letter seen in it, and into which kLetters letters
// or more then come at full alpha (90 % or more) in one frame, while the screen stands at its full
// light with no fade over it moving, stood empty and then filled at once. Its letters growing or
// fading in with it, or coming on its first frames, go; so do letters typed in one or two at a
// time. A box that grows (wider, taller or both, kGrowth frames or more running: a widening and the
// growth taller that follows it are one opening) with its letters first seen only after kLateShare
// of those frames came late too: they come in its growth's last frames, not with it. Told once a
// frame, the first dozen.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/fade_cut.h"
#include "tests/common/glyph_trace/fade_swap.h"
#include "tests/common/glyph_trace/trace.h"

namespace late_letters {

constexpr uint64_t kFew = 4;     // frames a box may stand before its letters come whole
constexpr size_t kLetters = 3;   // fewer coming at once are typed in
constexpr double kFull = 0.9;
constexpr size_t kTold = 12;
constexpr int kGrowth = 6;            // frames of growth before a box's letters may be judged late in it
constexpr double kLateShare = 0.4;    // of its growth's frames without a letter seen

inline bool boxed(const std::string& kind) {
    if (kind == "message_window") return false;
    for (const char* k : {"popup", "notice", "question", "dialog", "window"})
        if (kind.find(k) != std::string::npos) return true;
    return false;
}

// The box of a piece when it is one of those, under nine tenths of the screen; else null.
inline const glyph_trace::Box* box_of(const glyph_trace::TraceReader& reader, uint32_t id, const glyph_trace::Frame& f) {
    const auto b = id ? reader.boxes.find(id) : reader.boxes.end();
    if (b == reader.boxes.end() || !boxed(b->second.kind)) return nullptr;
    const glyph_trace::Box& o = b->second;
    return (o.x1 - o.x0) * (o.y1 - o.y0) < 0.9 * f.w * f.h ? &o : nullptr;
}

// The frames on which a box that stood empty fills whole; judged counts the boxes whose letters came.
// The boxes whose letters came late in their growth go to late when it is given.
inline std::vector<std::string> filled_whole(const std::string& trace, int* judged, std::string* why,
                                             std::vector<std::string>* late = nullptr) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    struct Standing {
        uint64_t since = 0;    // the frame it first showed, or was last emptied
        bool lettered = false; // a letter of it was seen on the frame before
        bool judged = false;   // its letters came since it first showed
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;   // its box on the frame before
        int way = 0;     // how it grew on the frame before: 1 wider, 2 taller, 3 both; 0 not
        int grown = 0;   // the frames it has grown running, any way
        int bare = -1;   // of those, the ones before its letters came (once they came in that growth)
        uint64_t came_frame = 0, came_tick = 0;
    };
    // Its growth ends (or it goes): letters that came after kLateShare of it came late.
    const auto growth_ends = [&](Standing& s, const std::string& kind) {
        std::vector<std::string>& to = late ? *late : found;
        if (s.bare >= 0 && s.grown >= kGrowth && s.bare >= kLateShare * s.grown && to.size() < kTold) {
            char line[360];
            snprintf(line, sizeof line,
                     "frame %llu (tick %llu): the letters of the %s come only in the last %d of the %d frames it grows",
                     (unsigned long long)s.came_frame, (unsigned long long)s.came_tick, kind.c_str(), s.grown - s.bare,
                     s.grown);
            to.push_back(line);
        }
        s.bare = -1;
    };
    std::map<std::string, Standing> standing;   // by kind, the boxes whose ground shows
    bool have = false, last_full = false;
    double last_veil = 0;
    *judged = 0;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        const auto kind_of = [&](uint32_t id) { return box_of(reader, id, f); };
        // By kind, the box its ground shows in (the bounds of its boxes this frame).
        std::map<std::string, glyph_trace::Box> ground;
        const auto grounds = [&](const glyph_trace::Box* b) {
            const auto [it, fresh] = ground.emplace(b->kind, *b);
            glyph_trace::Box& g = it->second;
            if (!fresh) g.x0 = std::min(g.x0, b->x0), g.y0 = std::min(g.y0, b->y0), g.x1 = std::max(g.x1, b->x1), g.y1 = std::max(g.y1, b->y1);
        };
        for (const glyph_trace::Fill& r : f.fills)
            if (const glyph_trace::Box* b = kind_of(r.box); b && (int)(r.colour >> 24) >= glyph_trace::kSeen) grounds(b);
        for (const glyph_trace::Quad& q : f.quads)
            if (const glyph_trace::Box* b = kind_of(q.box); b && q.alpha >= glyph_trace::kSeen) grounds(b);
        struct Come {
            size_t seen = 0, whole = 0;
            const glyph_trace::Glyph* first = nullptr;
        };
        std::map<std::string, Come> come;
        for (const glyph_trace::Glyph& g : f.glyphs) {
            const glyph_trace::Box* b = g.inked() && g.alpha >= glyph_trace::kSeen ? kind_of(g.box) : nullptr;
            if (!b) continue;
            Come& c = come[b->kind];
            c.seen++;
            if (g.alpha >= kFull * 255) {
                if (!c.first) c.first = &g;
                c.whole++;
            }
        }
        const bool full = fade_cut::light_of(f).full();
        const double veil = fade_swap::veil_of(f);
        const bool still = have && last_full && full && std::fabs(veil - last_veil) <= fade_swap::kStep;
        std::map<std::string, Standing> next;
        bool told = false;
        for (const auto& [kind, at] : ground) {
            const auto was = standing.find(kind);
            Standing s = was != standing.end() ? was->second : Standing{f.frame, false, false, at.x0, at.y0, at.x1, at.y1};
            const Come& c = come[kind];
            // How it grows this frame; a growth that stops ends (one that turns from wider to taller
            // goes on).
            const int way = (at.x1 - at.x0 > s.x1 - s.x0 + 0.5 ? 1 : 0) | (at.y1 - at.y0 > s.y1 - s.y0 + 0.5 ? 2 : 0);
            if ((way != 0) != (s.way != 0)) {
                growth_ends(s, kind);
                s.grown = 0;
            }
            if (way) s.grown++;
            s.way = way;
            s.x0 = at.x0, s.y0 = at.y0, s.x1 = at.x1, s.y1 = at.y1;
            if (still && way && c.seen > 0 && s.bare < 0 && !s.lettered && !s.judged)
                s.bare = s.grown - 1, s.came_frame = f.frame, s.came_tick = f.tick;
            if (was != standing.end() && !s.lettered && c.seen > 0) {
                if (!s.judged) ++*judged;
                s.judged = true;
                if (still && f.frame - s.since >= kFew && c.whole >= kLetters && !told && found.size() < kTold) {
                    char line[360];
                    snprintf(line, sizeof line,
                             "frame %llu (tick %llu): %zu letters at full alpha come whole in one frame into the %s that "
                             "stood empty %llu frames, the first U+%04X at (%.1f, %.1f)",
                             (unsigned long long)f.frame, (unsigned long long)f.tick, c.whole, kind.c_str(),
                             (unsigned long long)(f.frame - s.since), c.first->cp, c.first->x0, c.first->y0);
                    found.push_back(line);
                    told = true;
                }
            }
            if (c.seen == 0 && s.lettered) s.since = f.frame;   // emptied: it stands empty from now
            s.lettered = c.seen > 0;
            next[kind] = s;
        }
        for (auto& [kind, s] : standing)
            if (!next.count(kind)) growth_ends(s, kind);   // gone as it grew
        standing = std::move(next);
        have = true, last_full = full, last_veil = veil;
    });
    if (!ok) return {"unread: " + *why};
    for (auto& [kind, s] : standing) growth_ends(s, kind);
    return found;
}

}  // namespace late_letters
