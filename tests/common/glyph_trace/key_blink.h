// A key row that stays across a change does not blink: a key row (a box of the key_row kind with a
// piece seen in it) that has stood on its line at a steady alpha (its last two frames within
// kSlack) and is gone from there for kGap frames or fewer, then back on that line at no less than
// that alpha, blinked (a frame between a question and its notice that draws no key row). Its line
// is its box's top and bottom, and one of its ends (a row laid from its left or right end may show
// other keys when it comes back). A row that fades out, or stays gone longer (the screen changed),
// is not told, nor one gone while letters new to the screen come (a page's text typing on, which
// the page's keys wait for, or the next page). Told once a row's place, the first dozen; judged counts the frames
// with a key row.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/trace.h"

namespace key_blink {

constexpr uint64_t kGap = 8;
constexpr int kSlack = 24;
constexpr size_t kTold = 12;

inline std::vector<std::string> blinked(const std::string& trace, int* judged, std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::set<std::string> told;
    struct Seen {
        glyph_trace::Area at;
        uint64_t frame = 0;
        int alpha = 0, before = -1;   // its alpha on the last frame it stood, and on the frame before
        std::shared_ptr<const std::set<std::string>> letters;   // the letters of its last frame
        bool changed = false;   // letters new to them came while it was gone
    };
    std::vector<Seen> rows;
    const auto same_line = [](const glyph_trace::Area& a, const glyph_trace::Area& b) {
        const auto near = [](double x, double y) { return std::abs(x - y) <= 1; };
        return near(a.y0, b.y0) && near(a.y1, b.y1) && (near(a.x0, b.x0) || near(a.x1, b.x1));
    };
    *judged = 0;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        std::map<uint32_t, int> now;   // by box: its pieces' highest alpha
        const auto row_of = [&](uint32_t id) {
            const auto b = id ? reader.boxes.find(id) : reader.boxes.end();
            return b != reader.boxes.end() && b->second.kind == "key_row";
        };
        for (const glyph_trace::Glyph& g : f.glyphs)
            if (g.inked() && g.alpha >= glyph_trace::kSeen && row_of(g.box)) now[g.box] = std::max(now[g.box], g.alpha);
        for (const glyph_trace::Quad& q : f.quads)
            if (q.alpha >= glyph_trace::kSeen && row_of(q.box)) now[q.box] = std::max(now[q.box], q.alpha);
        if (!now.empty()) ++*judged;
        auto letters = std::make_shared<std::set<std::string>>();
        for (const glyph_trace::Glyph& g : f.glyphs)
            if (g.inked() && g.alpha >= glyph_trace::kSeen)
                letters->insert(std::to_string(g.cp) + " " + glyph_trace::rect(std::round(g.x0), std::round(g.y0), 0, 0));
        std::set<size_t> matched;
        for (const auto& [id, alpha] : now) {
            const glyph_trace::Box& b = reader.boxes[id];
            const glyph_trace::Area at{b.x0, b.y0, b.x1, b.y1};
            size_t k = 0;
            while (k < rows.size() && (matched.count(k) || !same_line(rows[k].at, at))) k++;
            if (k == rows.size()) rows.push_back({at, 0, 0, -1, nullptr, false});
            matched.insert(k);
            Seen& s = rows[k];
            if (s.frame == f.frame) continue;
            const uint64_t gone = s.frame && f.frame > s.frame + 1 ? f.frame - s.frame - 1 : 0;
            const bool steady = s.before >= 0 && std::abs(s.alpha - s.before) <= kSlack;
            const std::string place = glyph_trace::rect(at.x0, at.y0, at.x1, at.y1);
            if (gone > 0 && gone <= kGap && steady && !s.changed && alpha >= s.alpha - kSlack && found.size() < kTold &&
                told.insert(place).second) {
                char line[300];
                snprintf(line, sizeof line,
                         "frame %llu (tick %llu): the key row %s is back after %llu frames gone (it stood at alpha %d "
                         "on frame %llu): it blinked",
                         (unsigned long long)f.frame, (unsigned long long)f.tick, place.c_str(),
                         (unsigned long long)gone, s.alpha, (unsigned long long)s.frame);
                found.push_back(line);
            }
            s.before = s.frame == 0 || gone ? -1 : s.alpha;
            s.alpha = alpha, s.frame = f.frame, s.at = at, s.letters = letters, s.changed = false;
        }
        // The rows gone on this frame: whether new letters came.
        for (size_t k = 0; k < rows.size(); k++) {
            Seen& s = rows[k];
            if (matched.count(k) || !s.letters || s.changed || f.frame > s.frame + kGap) continue;
            for (const std::string& l : *letters)
                if (!s.letters->count(l)) {
                    s.changed = true;
                    break;
                }
        }
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

}  // namespace key_blink
