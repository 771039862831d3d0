// A label fades in with what it names: pieces under a twentieth of the screen (a label, a caption;
// none a popup's nor a key row's, none gliding) whose alpha rises in place from below a quarter of its full alpha to
// kFull or more over kAlone frames or more, while no other pieces over a twentieth of the screen
// step their alpha and no fill over the whole screen steps (the rest stands, comes typed on or
// whole; a marker may pulse), and that then stand at
// full alpha kStand frames (no pulse), faded in alone: before or after the screen they name came.
// A picture its cells mark a line and nothing more (a rule, a frame's line: no word, no item)
// names nothing: its fade in is not a label's. Told once a place, the first dozen.
#pragma once

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/fade_pieces.h"
#include "tests/common/glyph_trace/fade_whole.h"
#include "tests/common/glyph_trace/trace.h"

namespace lone_fade {

constexpr int kAlone = 8;
constexpr int kStand = 30;
constexpr double kFull = 0.9, kLow = 0.25, kShare = 0.05, kStep = 1.5 / 255;
constexpr size_t kTold = 12;

struct Seen {
    double alpha = 0, area = 0;
    bool own = false;   // a popup's or a key row's
    std::string what, place, kind;
};

// A picture its cells mark a line alone.
inline bool line_alone(const glyph_trace::Cells* cells, const std::string& name) {
    const glyph_trace::Picture* p = cells ? cells->find(name) : nullptr;
    if (!p || !p->words.empty() || p->marks.empty()) return false;
    for (const glyph_trace::CellMark& m : p->marks)
        if (m.kind != "line") return false;
    return true;
}

inline std::map<std::string, Seen> seen_of(const fade_whole::Look& l) {
    std::map<std::string, Seen> out;
    for (const auto& p : l.pieces) {
        Seen& s = out[p.look];
        if (p.alpha >= s.alpha) s.what = p.what, s.place = p.place, s.kind = p.kind;
        s.alpha = std::max(s.alpha, p.alpha), s.area += p.area, s.own |= p.popup || p.key;
    }
    return out;
}

// Frames with a lone fade in; judged counts the fades in of such small pieces read.
inline std::vector<std::string> alone(const std::string& trace, int* judged, std::string* why,
                                      const glyph_trace::Cells* cells = nullptr) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::set<std::string> told;
    *judged = 0;
    bool have = false;
    std::map<std::string, Seen> last;
    double last_fade = 0, last_light = 0;
    // The fade in running: its pieces with the alpha each started from, its frames, and whether
    // anything else stepped beside it.
    std::map<std::string, double> run;
    int frames = 0;
    bool beside = false;
    uint64_t start = 0, rose = 0, rose_tick = 0;   // its first and last frames
    // A fade in that ended alone, standing since `stood` frames.
    std::map<std::string, double> ended;
    int stood = -1;
    std::string first;
    uint64_t ended_frame = 0, ended_tick = 0, ended_start = 0;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        const fade_pieces::Look look = fade_pieces::look_at(f, &reader.boxes);
        std::map<std::string, Seen> now = seen_of(look.look);
        const double screen = look.screen;
        // A lone fade in that ended: it stands, or a piece of it falls (a pulse) or goes.
        if (stood >= 0) {
            bool stands = true;
            for (const auto& [k, a] : ended) {
                const auto it = now.find(k);
                if (it == now.end() || it->second.alpha < kFull) stands = false;
            }
            if (!stands) stood = -1, ended.clear();
            else if (++stood >= kStand) {
                if (found.size() < kTold && told.insert(first).second) {
                    char s[480];
                    snprintf(s, sizeof s, "frame %llu (tick %llu): %zu pieces fade in alone over %d frames from frame %llu, the first %s",
                             (unsigned long long)ended_frame, (unsigned long long)ended_tick, ended.size(),
                             (int)(ended_frame - ended_start + 1), (unsigned long long)ended_start, first.c_str());
                    found.push_back(s);
                }
                stood = -1, ended.clear();
            }
        }
        if (!have) {
            last = std::move(now), last_fade = look.look.fade, last_light = look.light, have = true;
            return;
        }
        const bool screen_steps = std::fabs(look.look.fade - last_fade) > kStep || std::fabs(look.light - last_light) > kStep;
        std::map<std::string, double> rising;   // the small pieces rising now, from their alpha before
        double stepped = 0;   // the area of the other pieces that step
        for (const auto& [k, s] : now) {
            const auto it = last.find(k);
            const double before = it == last.end() ? 0 : it->second.alpha;
            if (it == last.end() && s.alpha >= kFull) continue;   // come whole, or typed on
            if (line_alone(cells, s.kind)) continue;
            if (s.alpha > before + kStep) {
                if (!s.own && (it == last.end() || it->second.place == s.place)) rising[k] = before;   // in place
                else stepped += s.area;
            } else if (it != last.end() && s.alpha < before - kStep) {
                stepped += s.area;
            }
        }
        for (const auto& [k, s] : last)
            if (!now.count(k) && s.alpha < kFull && s.alpha >= glyph_trace::kSeen / 255.0) stepped += s.area;   // faded out
        // Beside a fade of the screen, or of pieces over a twentieth of it (not a marker's pulse).
        double small = 0;
        for (const auto& [k, from] : rising) small += now.at(k).area;
        const bool others = screen_steps || stepped >= kShare * screen || small >= kShare * screen;
        const auto close = [&](bool alone_end) {
            if (frames >= kAlone && !beside && alone_end) {
                double area = 0, low = 1, top = 1;
                for (const auto& [k, from] : run) {
                    const auto it = last.find(k);
                    area += it == last.end() ? 0 : it->second.area;
                    low = std::min(low, from);
                    top = std::min(top, it == last.end() ? 0.0 : it->second.alpha);
                }
                ++*judged;
                if (area < kShare * screen && low < kLow && top >= kFull) {
                    ended = run, stood = 0, ended_frame = rose, ended_tick = rose_tick, ended_start = start;
                    const auto it = last.find(run.begin()->first);
                    first = it == last.end() ? run.begin()->first : it->second.what;
                }
            }
            run.clear(), frames = 0, beside = false;
        };
        if (!rising.empty()) {
            if (run.empty()) start = f.frame;
            rose = f.frame, rose_tick = f.tick;
            for (const auto& [k, from] : rising)
                if (!run.count(k)) run[k] = from;
            ++frames;
            beside |= others;
        } else if (!run.empty()) {
            close(!others);
        }
        last = std::move(now), last_fade = look.look.fade, last_light = look.light;
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

}  // namespace lone_fade
