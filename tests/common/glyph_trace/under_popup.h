// What lies under a popup goes as its box comes or dims as one: from a popup's first frame to its
// last (a box of a popup's kind, as popup_ground::opens names them), the letters of the screen it
// came over (seen on the frame before it came, outside any popup and key row) each
// stand at their alpha, or dim (under 90 % of it, or go) with the popup's box within kMargin of the
// screen's height of them on a frame within kNear of this one (the box coming to them or leaving
// them), or give their line to other letters (written anew). One dimmed while the box is far from
// it, beside another that stands at its alpha outside the box, dims the screen in part: told once
// a popup, the first dozen.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "tests/common/glyph_trace/popup_ground.h"
#include "tests/common/glyph_trace/trace.h"

namespace under_popup {

constexpr double kMargin = 0.04;
constexpr size_t kNear = 6;
constexpr double kDim = 0.9;
constexpr double kWritten = 6;
constexpr size_t kTold = 12;

struct Rect {
    double x0, y0, x1, y1;
};
struct Letter {
    uint32_t cp;
    Rect ink;
    int alpha;
};
struct Seen {
    uint64_t frame, tick;
    std::vector<Rect> boxes;                                 // the popups' boxes drawn
    std::map<std::tuple<uint32_t, long, long>, int> alpha;   // the letters under them, by letter and place
    std::vector<Letter> letters;
};

inline std::tuple<uint32_t, long, long> key_of_letter(const Letter& l) {
    return {l.cp, std::lround(l.ink.x0), std::lround(l.ink.y0)};
}

// The frames on which letters under a popup dim apart from its box beside others that stand;
// judged counts the popups' frames read.
inline std::vector<std::string> dimmed_apart(const std::string& trace, int* judged, std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    *judged = 0;
    std::vector<Letter> before, last;   // the letters outside popups on the frame before one came
    std::vector<Seen> run;              // the frames of the popup standing now
    int h = 0;
    const auto judge = [&]() {
        const double m = kMargin * h;
        std::map<std::tuple<uint32_t, long, long>, int> was;
        for (const Letter& l : before) was[key_of_letter(l)] = l.alpha;
        // A letter gone where others come on its line (within kWritten of its height): its line
        // written anew.
        const auto written = [&](const Seen& s, const Letter& l) {
            const double reach = kWritten * (l.ink.y1 - l.ink.y0);
            for (const Letter& n : s.letters)
                if (!was.count(key_of_letter(n)) && n.ink.x1 > l.ink.x0 - reach && n.ink.x0 < l.ink.x1 + reach &&
                    n.ink.y1 > l.ink.y0 && n.ink.y0 < l.ink.y1)
                    return true;
            return false;
        };
        for (size_t i = 0; i < run.size() && found.size() < kTold; i++) {
            const Letter* dim = nullptr;
            const Letter* stands = nullptr;
            for (const Letter& l : before) {
                const auto at = run[i].alpha.find(key_of_letter(l));
                const int now = at == run[i].alpha.end() ? 0 : at->second;
                bool reached = false;
                for (size_t j = i >= kNear ? i - kNear : 0; j < std::min(run.size(), i + kNear + 1) && !reached; j++)
                    for (const Rect& b : run[j].boxes)
                        reached = reached || (l.ink.x1 > b.x0 - m && l.ink.x0 < b.x1 + m && l.ink.y1 > b.y0 - m &&
                                              l.ink.y0 < b.y1 + m);
                if (reached || (at == run[i].alpha.end() && written(run[i], l))) continue;
                if (now < kDim * l.alpha) dim = dim ? dim : &l;
                else stands = stands ? stands : &l;
            }
            if (!dim || !stands) continue;
            char line[400];
            snprintf(line, sizeof line,
                     "frame %llu (tick %llu): under a popup the letter '%s' at (%.0f, %.0f) dims with its box far from it, while "
                     "'%s' at (%.0f, %.0f) stands at its alpha",
                     (unsigned long long)run[i].frame, (unsigned long long)run[i].tick, glyph_trace::utf8(dim->cp).c_str(), dim->ink.x0,
                     dim->ink.y0, glyph_trace::utf8(stands->cp).c_str(), stands->ink.x0, stands->ink.y0);
            found.push_back(line);
            break;
        }
        run.clear();
    };
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        h = f.h;
        const auto popup = [&](uint32_t id) {
            const auto b = id ? reader.boxes.find(id) : reader.boxes.end();
            return b != reader.boxes.end() && popup_ground::opens(b->second.kind) &&
                   (b->second.x1 - b->second.x0) * (b->second.y1 - b->second.y0) < 0.9 * f.w * f.h;
        };
        const auto kind = [&](uint32_t id) {
            const auto b = id ? reader.boxes.find(id) : reader.boxes.end();
            return b == reader.boxes.end() ? std::string() : b->second.kind;
        };
        // The popups drawn.
        std::map<uint32_t, Rect> boxes;
        const auto note = [&](uint32_t id) {
            if (!popup(id)) return;
            const glyph_trace::Box& b = reader.boxes[id];
            boxes[id] = {b.x0, b.y0, b.x1, b.y1};
        };
        for (const glyph_trace::Quad& q : f.quads) note(q.box);
        for (const glyph_trace::Fill& r : f.fills) note(r.box);
        for (const glyph_trace::Glyph& g : f.glyphs)
            if (!g.blank) note(g.box);
        std::vector<Letter> letters;
        for (const glyph_trace::Glyph& g : f.glyphs)
            if (g.inked() && g.alpha >= glyph_trace::kSeen && !popup(g.box) && kind(g.box) != "key_row")
                letters.push_back({g.cp, {g.ix0, g.top(), g.ix1, g.bottom()}, g.alpha});
        if (boxes.empty()) {
            if (!run.empty()) judge();
            last = std::move(letters);
            return;
        }
        if (run.empty()) before = last;
        ++*judged;
        Seen s{f.frame, f.tick, {}, {}, {}};
        for (const auto& [id, r] : boxes) s.boxes.push_back(r);
        for (const Letter& l : letters) {
            int& a = s.alpha[key_of_letter(l)];
            a = std::max(a, l.alpha);
        }
        s.letters = letters;
        run.push_back(std::move(s));
    });
    if (!ok) return {"unread: " + *why};
    if (!run.empty()) judge();
    return found;
}

}  // namespace under_popup
