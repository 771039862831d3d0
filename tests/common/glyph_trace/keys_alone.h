// A row of keys stands with its screen: no frame, nor a few running (up to kFew), shows a key row
// (a piece in a box whose kind names keys) seen alone on a screen otherwise black, between two
// screens lit, or beside one such screen with black on its other side (a row left standing as its
// screen goes, or put up before its screen comes). A piece is seen when its alpha through the dark
// fills over the whole screen drawn after it is kSeen or more; a piece tinted dark (a window's
// ground) is not seen on black. Runs at the trace's ends are not judged. Told once a run, the first
// dozen.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/common/glyph_trace/trace.h"

namespace keys_alone {

constexpr int kFew = 8;
constexpr size_t kTold = 12;

struct Seen {
    uint64_t frame = 0, tick = 0;
    bool keys = false, others = false;
    std::string first;   // the first key piece seen
    bool alone() const { return keys && !others; }
    bool black() const { return !keys && !others; }
};

inline Seen seen_of(const glyph_trace::Frame& f, const std::map<uint32_t, glyph_trace::Box>& boxes) {
    Seen s;
    s.frame = f.frame, s.tick = f.tick;
    const auto whole = [&](const auto& r) { return r.x0 <= 0.5 && r.y0 <= 0.5 && r.x1 >= f.w - 0.5 && r.y1 >= f.h - 0.5; };
    const auto dark = [](uint32_t c) { return (c & 0xff) <= 0x20 && (c >> 8 & 0xff) <= 0x20 && (c >> 16 & 0xff) <= 0x20; };
    const auto on_screen = [&](double x0, double y0, double x1, double y1) {
        return std::max(x0, x1) > 0 && std::max(y0, y1) > 0 && std::min(x0, x1) < f.w && std::min(y0, y1) < f.h;
    };
    std::vector<std::pair<int, double>> fades;   // the dark whole fills' (and pictures') layers and alphas
    for (const glyph_trace::Fill& r : f.fills)
        if (whole(r) && dark(r.colour)) fades.push_back({r.layer, (r.colour >> 24) / 255.0});
    for (const glyph_trace::Quad& q : f.quads)
        if (whole(q) && dark(q.tint)) fades.push_back({q.layer, q.alpha / 255.0});
    const auto key = [&](uint32_t box) {
        const auto b = box ? boxes.find(box) : boxes.end();
        return b != boxes.end() && b->second.kind.find("key") != std::string::npos;
    };
    const auto piece = [&](int layer, int alpha, uint32_t box, const std::string& what) {
        double through = alpha / 255.0;
        for (const auto& [at, dim] : fades)
            if (at > layer) through *= 1 - dim;
        if (through * 255 < glyph_trace::kSeen) return;
        if (!key(box)) {
            s.others = true;
        } else if (!s.keys) {
            s.keys = true;
            s.first = what;
        }
    };
    char b[240];
    for (const glyph_trace::Quad& q : f.quads) {
        if (dark(q.tint) || !on_screen(q.x0, q.y0, q.x1, q.y1)) continue;
        snprintf(b, sizeof b, "the picture %s at %s", q.name.c_str(), glyph_trace::rect(q.x0, q.y0, q.x1, q.y1).c_str());
        piece(q.layer, q.alpha, q.box, b);
    }
    for (const glyph_trace::Glyph& g : f.glyphs) {
        if (!g.inked() || !on_screen(g.x0, g.y0, g.x1, g.y1)) continue;
        snprintf(b, sizeof b, "the letter U+%04X at %s", g.cp, glyph_trace::rect(g.x0, g.y0, g.x1, g.y1).c_str());
        piece(g.layer, g.alpha, g.box, b);
    }
    for (const glyph_trace::Fill& r : f.fills) {
        if (dark(r.colour) || !on_screen(r.x0, r.y0, r.x1, r.y1)) continue;
        snprintf(b, sizeof b, "the fill 0x%08X at %s", r.colour, glyph_trace::rect(r.x0, r.y0, r.x1, r.y1).c_str());
        piece(r.layer, (int)(r.colour >> 24), r.box, b);
    }
    return s;
}

// The runs of frames with a key row alone; judged counts the frames that show a key row.
inline std::vector<std::string> alone(const std::string& trace, int* judged, std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    bool have = false;
    Seen before;           // the frame before the run
    std::vector<Seen> run; // the frames of keys alone since
    *judged = 0;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        const Seen now = seen_of(f, reader.boxes);
        *judged += now.keys;
        if (now.alone()) {
            if (have) run.push_back(now);
            return;
        }
        // Lit on both sides, or on one with black on the other.
        if (!run.empty() && (int)run.size() <= kFew && (before.others || now.others) && found.size() < kTold) {
            const char* where = before.others && now.others ? "between two lit screens"
                                : before.others            ? "after the screen it stood on"
                                                           : "before the screen it comes with";
            char s[480];
            snprintf(s, sizeof s, "frame %llu (tick %llu): a key row stands alone on black for %zu frame%s, %s, the first %s",
                     (unsigned long long)run[0].frame, (unsigned long long)run[0].tick, run.size(), run.size() > 1 ? "s" : "",
                     where, run[0].first.c_str());
            found.push_back(s);
        }
        run.clear();
        before = now, have = true;
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

}  // namespace keys_alone
