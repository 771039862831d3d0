// A panel that opens with a fade closes with one: a piece of a picture that faded in at its place
// (seen below kHalf of full alpha, then at kFull or more, on the frames running between) does
// not go from kFull or more to nothing in one frame while the screen under it stands (a picture
// over nearly the whole screen drawn on both frames) and no dark fill over the whole screen
// hides it. A piece drawn the same (picture, texels, size) at a place new on the frame moved there
// (a pointer stepping to the next row), and one drawn the same (picture, texels) over part of its
// place at another size (a gauge's bar that shortens) changed: it is not gone. Told once a frame,
// the first dozen.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/common/glyph_trace/trace.h"

namespace panel_close {

constexpr int kHalf = 128, kFull = 250;
constexpr size_t kTold = 12;

// The frames on which a piece that faded in is gone whole; judged counts the pieces that faded in.
inline std::vector<std::string> gone_whole(const std::string& trace, int* judged, std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    using Key = std::tuple<std::string, int, int, int, int, int, int>;   // name, texels, place
    struct Seen {
        int alpha = 0;
        bool faint = false, faded_in = false;
    };
    std::map<Key, Seen> was;
    // The look of a piece apart from its place: name, texels, size.
    using Look = std::tuple<std::string, int, int, int, int>;
    const auto look = [](const Key& k) {
        return Look{std::get<0>(k), std::get<1>(k), std::get<2>(k), std::get<5>(k) - std::get<3>(k),
                    std::get<6>(k) - std::get<4>(k)};
    };
    std::set<std::string> grounds_was;
    *judged = 0;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        std::map<Key, Seen> now;
        std::set<std::string> grounds;
        for (const glyph_trace::Quad& q : f.quads) {
            if (q.alpha < glyph_trace::kSeen) continue;
            if (std::abs(q.x1 - q.x0) * std::abs(q.y1 - q.y0) >= 0.9 * f.w * f.h) grounds.insert(q.name);
            const Key k{q.name, (int)q.tx0, (int)q.ty0, (int)q.x0, (int)q.y0, (int)q.x1, (int)q.y1};
            Seen s = was.count(k) ? was[k] : Seen{};
            s.alpha = std::max(now.count(k) ? now[k].alpha : 0, q.alpha);
            s.faint = s.faint || q.alpha < kHalf;
            if (s.faint && s.alpha >= kFull && !s.faded_in) s.faded_in = true, ++*judged;
            now[k] = s;
        }
        std::set<Look> moved;   // drawn at a place new on the frame
        for (const auto& [k, s] : now)
            if (!was.count(k)) moved.insert(look(k));
        const auto resized = [&](const Key& k) {
            for (const auto& [n, s] : now)
                if (!was.count(n) && std::get<0>(n) == std::get<0>(k) && std::get<1>(n) == std::get<1>(k) &&
                    std::get<2>(n) == std::get<2>(k) && std::get<3>(n) < std::get<5>(k) && std::get<3>(k) < std::get<5>(n) &&
                    std::get<4>(n) < std::get<6>(k) && std::get<4>(k) < std::get<6>(n))
                    return true;
            return false;
        };
        bool standing = false;
        for (const std::string& g : grounds) standing = standing || grounds_was.count(g);
        const bool veiled = !glyph_trace::veil_layers(f).empty();
        int gone = 0;
        const Key* first = nullptr;
        for (const auto& [k, s] : was)
            if (s.faded_in && s.alpha >= kFull && !now.count(k) && standing && !veiled && !grounds.count(std::get<0>(k)) &&
                !moved.count(look(k)) && !resized(k))
                if (++gone == 1) first = &k;
        if (gone && found.size() < kTold) {
            char line[400];
            snprintf(line, sizeof line,
                     "frame %llu (tick %llu): %d pieces that faded in are gone whole from full, the first the picture %s at "
                     "(%d, %d)-(%d, %d)",
                     (unsigned long long)f.frame, (unsigned long long)f.tick, gone, std::get<0>(*first).c_str(),
                     std::get<3>(*first), std::get<4>(*first), std::get<5>(*first), std::get<6>(*first));
            found.push_back(line);
        }
        was = std::move(now);
        grounds_was = std::move(grounds);
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

}  // namespace panel_close
