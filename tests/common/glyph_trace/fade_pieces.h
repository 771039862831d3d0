// A fade by the pieces: while the most of a screen's pieces step their alpha together (or a light
// fill over the whole screen rises or falls), no piece of it goes or comes at full alpha alone.
// Pieces that step together over less than a twentieth of the screen (a label fading in by itself)
// are no fade of the screen. A
// step of such a fade, the frame before it starts and the two after it ends are judged; a step on
// which the most of the area seen goes is a cut. A piece at full alpha is one at 90 % or more.
// Beside nothing fading, a part of the screen come whole in one frame is told apart (a menu put up
// at once over the screen it opens on): kWholeCome or more pieces new at full alpha, none a
// popup's nor a key row's, over a twentieth of the screen or more, the most of the screen kept and
// it neither dark nor white (not the rest of a line some of whose letters stood, nor the pieces of
// a box whose own pieces turned to others that frame: a page or tab turned).
// Key rows that come whole within kNear frames after such a fade in (or a white fill going) ends,
// the screen standing since, came late too.
#pragma once

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/fade_whole.h"
#include "tests/common/glyph_trace/popup_ground.h"
#include "tests/common/glyph_trace/trace.h"

namespace fade_pieces {

constexpr double kStep = 1.5 / 255;
constexpr double kFull = 0.9;
constexpr double kShare = 0.05;   // the share of the screen the pieces of a fade cover at the least
constexpr size_t kTold = 12;
constexpr int kWholeCome = 3;
constexpr double kDim = 0.1;   // a dark or white fill over the screen of this much or more: no part is judged

struct Look {
    fade_whole::Look look;
    double light = 0;                     // the light fills over the whole screen
    std::map<std::string, double> alpha;  // each piece by what it shows, its highest alpha
    std::map<std::string, double> area;   // and the area of all its pieces
    double screen = 1;
};

inline Look look_at(const glyph_trace::Frame& f, const std::map<uint32_t, glyph_trace::Box>* boxes = nullptr) {
    Look l;
    l.look = fade_whole::look_at(f, boxes);
    int top = -1;
    for (const auto& q : f.quads) if (q.alpha >= glyph_trace::kSeen) top = std::max(top, q.layer);
    for (const auto& g : f.glyphs) if (g.inked() && g.alpha >= glyph_trace::kSeen) top = std::max(top, g.layer);
    double through = 1;
    for (const glyph_trace::Fill& r : f.fills) {
        const uint32_t c = r.colour;
        const bool whole = r.x0 <= 0.5 && r.y0 <= 0.5 && r.x1 >= f.w - 0.5 && r.y1 >= f.h - 0.5;
        const bool light = (c & 0xff) >= 0xE0 && (c >> 8 & 0xff) >= 0xE0 && (c >> 16 & 0xff) >= 0xE0;
        if (whole && light && r.layer >= top) through *= 1 - (c >> 24) / 255.0;
    }
    l.light = 1 - through;
    l.screen = std::max(1.0, (double)f.w * f.h);
    for (const auto& p : l.look.pieces) {
        double& a = l.alpha[p.look];
        a = std::max(a, p.alpha);
        l.area[p.look] += p.area;
    }
    return l;
}

// The most of the pieces both frames show step their alpha the same way over a twentieth of the
// screen or more, or the light steps.
inline bool steps(const Look& a, const Look& b) {
    if (std::fabs(a.light - b.light) > kStep) return true;
    int both = 0, up = 0, down = 0;
    double rose = 0, fell = 0;
    for (const auto& [k, v] : a.alpha) {
        const auto it = b.alpha.find(k);
        if (it == b.alpha.end()) continue;
        ++both;
        if (it->second > v + kStep) ++up, rose += a.area.at(k);
        else if (it->second < v - kStep) ++down, fell += a.area.at(k);
    }
    const int most = std::max(up, down);
    return most >= 3 && 2 * most > both && (up > down ? rose : fell) >= kShare * a.screen;
}

// The step lightens the screen: its white fill falls, or the most of its pieces rise.
inline bool lightens(const Look& a, const Look& b) {
    if (std::fabs(a.light - b.light) > kStep) return a.light > b.light;
    int up = 0, down = 0;
    for (const auto& [k, v] : a.alpha) {
        const auto it = b.alpha.find(k);
        if (it == b.alpha.end()) continue;
        up += it->second > v + kStep, down += it->second < v - kStep;
    }
    return up > down;
}

inline bool reshaped(const fade_whole::Look::Piece& p, const fade_whole::Look& before);

// Pieces come whole that make a cursor: pictures alone, the largest lying over a letter that
// stood from the frame before (the entry it lights).
inline bool cursor(const std::vector<const fade_whole::Look::Piece*>& come, const fade_whole::Look& before,
                   const fade_whole::Look& now) {
    const fade_whole::Look::Piece* big = nullptr;
    for (const auto* p : come) {
        if (p->letter) return false;
        if (!big || p->area > big->area) big = p;
    }
    if (!big) return false;
    for (const auto& l : now.pieces)
        if (l.letter && before.by_look.count(l.look) && before.by_place.count(l.place) && l.x0 >= big->x0 &&
            l.x1 <= big->x1 && l.y0 >= big->y0 && l.y1 <= big->y1)
            return true;
    return false;
}

// The part come whole beside nothing fading goes into *whole (when given). A cursor put up by a
// press (presses: the ticks of the script's presses, when given) is none: pictures alone, on the
// press's tick or the next, the largest over a letter that stood.
inline std::vector<std::string> alone(const std::string& trace, int* judged, std::string* why,
                                      std::vector<std::string>* whole = nullptr,
                                      const std::set<uint64_t>* presses = nullptr) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::set<std::string> told;
    const double seen = glyph_trace::kSeen / 255.0;
    std::vector<Look> frames;
    int after = 0;   // frames judged yet after a fade's last step
    const auto judge = [&](const Look& last, const Look& now, bool step) {
        const fade_whole::Look &a = last.look, &b = now.look;
        double kept = 0, shown = 0;
        for (const auto& p : a.pieces) {
            if (p.alpha * (1 - last.light) < seen) continue;
            shown += p.area;
            if (b.by_look.count(p.look) || b.by_place.count(p.place)) kept += p.area;
        }
        if (2 * kept < shown) return;
        ++*judged;
        const auto tell = [&](const fade_whole::Look& of, double own, const fade_whole::Look& other, double light,
                              const char* way) {
            int count = 0;
            const fade_whole::Look::Piece* first = nullptr;
            for (const auto& p : of.pieces) {
                if (p.alpha < kFull || p.alpha * (1 - own) < seen || p.alpha * (1 - light) < seen) continue;
                if (other.by_look.count(p.look) || other.by_place.count(p.place) || fade_whole::pulses(p, other)) continue;
                if (&of == &b && fade_whole::typed_on(p, other)) continue;
                if (reshaped(p, other)) continue;   // a box growing or shrinking round its fading texts
                if (!count++) first = &p;
            }
            if (!count || found.size() >= kTold || !told.insert(std::string(way) + " " + first->place).second) return;
            char s[480];
            snprintf(s, sizeof s, "frame %llu (tick %llu): %s, %d pieces at full alpha %s, the first %s",
                     (unsigned long long)b.frame, (unsigned long long)b.tick,
                     step ? "as the screen's pieces fade" : "beside a fade of the screen's pieces", count, way,
                     first->what.c_str());
            found.push_back(s);
        };
        tell(a, last.light, b, now.light, "are gone alone");
        tell(b, now.light, a, last.light, "come alone");
    };
    const auto judge_whole = [&](const Look& last, const Look& now) {
        const fade_whole::Look &a = last.look, &b = now.look;
        if (!whole || a.fade >= kDim || b.fade >= kDim || last.light >= kDim || now.light >= kDim) return;
        double kept = 0, shown = 0;
        for (const auto& p : a.pieces) {
            if (p.alpha < seen) continue;
            shown += p.area;
            if (b.by_look.count(p.look) || b.by_place.count(p.place)) kept += p.area;
        }
        if (shown <= 0 || 2 * kept < shown) return;
        // The lines with letters that stood, and the boxes still standing whose pieces went: the
        // rest of a line written out at once and a box's page or tab turned are no part come whole.
        std::set<uint32_t> lines;
        std::set<std::string> turned, held, standing;
        for (const auto& p : b.pieces)
            if (!p.holder.empty()) standing.insert(p.look + " " + p.place);
        for (const auto& p : a.pieces)
            if (!p.holder.empty() && !standing.count(p.look + " " + p.place)) turned.insert(p.holder);
        for (const auto& p : b.pieces) {
            if (p.letter && p.line && a.by_look.count(p.look) && a.by_place.count(p.place)) lines.insert(p.line);
            if (turned.count(p.holder)) held.insert(p.holder);
        }
        int count = 0;
        double area = 0;
        const fade_whole::Look::Piece* first = nullptr;
        std::vector<const fade_whole::Look::Piece*> come;
        for (const auto& p : b.pieces) {
            if (p.alpha < kFull || p.popup || p.key) continue;
            if (a.by_look.count(p.look) || a.by_place.count(p.place) || fade_whole::pulses(p, a) ||
                fade_whole::typed_on(p, a) || reshaped(p, a) || (p.letter && lines.count(p.line)) ||
                held.count(p.holder))
                continue;
            if (!count++) first = &p;
            area += p.area;
            come.push_back(&p);
        }
        if (count && presses && (presses->count(b.tick) || (b.tick && presses->count(b.tick - 1))) && cursor(come, a, b)) return;
        if (count < kWholeCome || area < kShare * now.screen || whole->size() >= kTold ||
            !told.insert("whole " + first->place).second)
            return;
        char s[480];
        snprintf(s, sizeof s, "frame %llu (tick %llu): %d pieces at full alpha (%.0f %% of the screen) come whole beside nothing fading, the first %s",
                 (unsigned long long)b.frame, (unsigned long long)b.tick, count, 100 * area / now.screen, first->what.c_str());
        whole->push_back(s);
    };
    // After a fade in: while the screen stands, what comes next is judged.
    bool stepped = false, lighter = false, watching = false;
    uint64_t faded_in = 0;
    const auto watch = [&](const Look& last, const Look& now) {
        const fade_whole::Look &a = last.look, &b = now.look;
        int gone = 0, came = 0, keys = 0;
        const fade_whole::Look::Piece* first = nullptr;
        for (const auto& p : a.pieces)
            if (p.alpha * (1 - last.light) >= seen && !b.by_look.count(p.look) && !b.by_place.count(p.place) &&
                !fade_whole::pulses(p, b))
                ++gone;
        for (const auto& p : b.pieces)
            if (p.alpha * (1 - now.light) >= seen && !a.by_look.count(p.look) && !a.by_place.count(p.place) &&
                !fade_whole::pulses(p, a)) {
                ++came;
                if (p.key && p.alpha >= kFull && !keys++) first = &p;
            }
        if (!gone && !came) return;
        watching = false;
        if (gone || !keys || keys != came || b.frame > faded_in + fade_whole::kNear || found.size() >= kTold ||
            !told.insert("keys after " + first->place).second)
            return;
        char s[480];
        snprintf(s, sizeof s, "frame %llu (tick %llu): %d pieces of key rows come whole %llu frames after a fade in of the pieces, the first %s",
                 (unsigned long long)b.frame, (unsigned long long)b.tick, keys, (unsigned long long)(b.frame - faded_in),
                 first->what.c_str());
        found.push_back(s);
    };
    const auto advance = [&](bool final) {
        const bool step = steps(frames[0], frames[1]);
        const bool starts = !final && !step && steps(frames[1], frames[2]);
        if (step) after = 3;
        else if (after > 0) --after;
        if (step || starts || after > 0) judge(frames[0], frames[1], step);
        else judge_whole(frames[0], frames[1]);
        if (step) watching = false, lighter = lightens(frames[0], frames[1]);
        else {
            if (stepped && lighter) faded_in = frames[0].look.frame, watching = true;
            if (watching) watch(frames[0], frames[1]);
        }
        stepped = step;
        frames.erase(frames.begin());
    };
    *judged = 0;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        frames.push_back(look_at(f, &reader.boxes));
        if (frames.size() == 3) advance(false);
    });
    if (!ok) return {"unread: " + *why};
    if (frames.size() == 2) advance(true);
    return found;
}

// A piece that joins a fade in of the pieces partway: on a step where two or more pieces of both
// frames rise together, one new that comes at their alpha (a quarter of its full alpha or more,
// below kFull) came late to the fade, where it should have come with the others from its start.
// (A letter typed on after its line's last is none, nor a box that grows as it fades in.)
// Pieces that come back (shown at full alpha before where they come, gone a while, under a list
// or a page) come back together: one that starts its fade in kBackLate frames or more after
// another piece that came back (within kBackWithin frames) and still rises came late too, at
// whatever alpha it starts.
constexpr double kJoined = 0.25;
constexpr uint64_t kBackLate = 3, kBackWithin = 30;
constexpr size_t kPlacesKept = 16;   // the places a look was last shown at full alpha
inline bool covers_half(const fade_whole::Look::Piece& p, const std::array<double, 4>& r) {
    const double w = std::min(p.x1, r[2]) - std::max(p.x0, r[0]), h = std::min(p.y1, r[3]) - std::max(p.y0, r[1]);
    const double smaller = std::min((p.x1 - p.x0) * (p.y1 - p.y0), (r[2] - r[0]) * (r[3] - r[1]));
    return w > 0 && h > 0 && w * h >= 0.5 * smaller;
}
// A picture or fill that grows or shrinks as it fades in (a box opening): one of its picture or
// colour on the frame before covers half the smaller of the two, or more.
inline bool reshaped(const fade_whole::Look::Piece& p, const fade_whole::Look& before) {
    if (p.letter) return false;
    for (const auto& o : before.pieces) {
        if (o.letter || o.fill != p.fill || (p.fill ? (o.colour ^ p.colour) & 0xFFFFFF : o.kind != p.kind)) continue;
        const double w = std::min(p.x1, o.x1) - std::max(p.x0, o.x0), h = std::min(p.y1, o.y1) - std::max(p.y0, o.y0);
        const double smaller = std::min((p.x1 - p.x0) * (p.y1 - p.y0), (o.x1 - o.x0) * (o.y1 - o.y0));
        if (w > 0 && h > 0 && w * h >= 0.5 * smaller) return true;
    }
    return false;
}
inline std::vector<std::string> joined(const std::string& trace, int* judged, std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::set<std::string> told;
    const double seen = glyph_trace::kSeen / 255.0;
    bool have = false;
    Look last;
    *judged = 0;
    std::map<std::string, std::vector<std::array<double, 4>>> full;   // the looks shown at full alpha, where
    std::map<std::string, uint64_t> back_from;  // the looks that came back: the frame they came
    std::set<std::string> faint, faint_last;    // the pictures drawn too faint to be seen
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        Look now = look_at(f);
        faint_last = std::move(faint);
        faint.clear();
        for (const glyph_trace::Quad& q : f.quads)
            if (q.alpha > 0 && q.alpha < glyph_trace::kSeen) {
                char b[200];
                snprintf(b, sizeof b, "%s %.0f %.0f %.0f %.0f", q.name.c_str(), q.tx0, q.ty0, q.tx1, q.ty1);
                faint.insert(b);
            }
        if (have) {
            // Pieces that come back, new on this frame at a fade's alpha (not yet full).
            std::map<std::string, uint64_t> back;
            const fade_whole::Look::Piece* late = nullptr;
            int late_count = 0;
            uint64_t after = 0;
            uint64_t earliest = now.look.frame;   // the start of the oldest rising return
            for (const auto& p : now.look.pieces) {
                const auto b = back_from.find(p.look);
                if (b == back_from.end() || !last.look.by_look.count(p.look) || p.alpha >= kFull) continue;
                const auto it = last.alpha.find(p.look);
                if (it != last.alpha.end() && p.alpha > it->second + kStep && b->second + kBackWithin >= now.look.frame)
                    earliest = std::min(earliest, b->second);
            }
            for (const auto& p : now.look.pieces) {
                if (p.alpha < seen || p.alpha >= kFull) continue;
                const auto at = full.find(p.look);
                if (at == full.end()) continue;
                if (last.look.by_look.count(p.look) || last.look.by_place.count(p.place) || faint_last.count(p.look)) {
                    if (back_from.count(p.look)) back[p.look] = back_from[p.look];
                    continue;
                }
                back[p.look] = now.look.frame;   // shown before, come anew: late ones come back with it
                bool was = false;                // and shown where it comes
                for (const auto& r : at->second) was = was || covers_half(p, r);
                if (!was) continue;
                if (fade_whole::pulses(p, last.look) || fade_whole::typed_on(p, last.look) || reshaped(p, last.look)) continue;
                if (now.look.frame >= earliest + kBackLate && !late_count++) late = &p, after = now.look.frame - earliest;
            }
            back_from = std::move(back);
            if (late_count && found.size() < kTold && told.insert(late->place).second) {
                char s[480];
                snprintf(s, sizeof s, "frame %llu (tick %llu): %d pieces come back into a fade in %llu frames after the pieces they come back with, the first %s",
                         (unsigned long long)now.look.frame, (unsigned long long)now.look.tick, late_count,
                         (unsigned long long)after, late->what.c_str());
                found.push_back(s);
            }
            std::vector<double> rising;   // the alphas now of the pieces that rise
            for (const auto& [k, v] : now.alpha) {
                const auto it = last.alpha.find(k);
                if (it != last.alpha.end() && it->second >= seen && v > it->second + kStep) rising.push_back(v);
            }
            if (rising.size() >= 2) {
                ++*judged;
                int count = 0;
                const fade_whole::Look::Piece* first = nullptr;
                for (const auto& p : now.look.pieces) {
                    if (p.alpha < kJoined || p.alpha >= kFull) continue;
                    if (last.look.by_look.count(p.look) || last.look.by_place.count(p.place) ||
                        fade_whole::pulses(p, last.look) || fade_whole::typed_on(p, last.look) || reshaped(p, last.look))
                        continue;
                    bool with = false;
                    for (const double v : rising) with = with || std::fabs(v - p.alpha) <= 2.0 / 255;
                    if (with && !count++) first = &p;
                }
                if (count && found.size() < kTold && told.insert(first->place).second) {
                    char s[480];
                    snprintf(s, sizeof s, "frame %llu (tick %llu): %d pieces join a fade in partway, at %.0f %% of their alpha with the pieces beside them, the first %s",
                             (unsigned long long)now.look.frame, (unsigned long long)now.look.tick, count, 100 * first->alpha,
                             first->what.c_str());
                    found.push_back(s);
                }
            }
        }
        for (const auto& p : now.look.pieces) {
            if (p.alpha < kFull) continue;
            auto& places = full[p.look];
            bool kept = false;
            for (const auto& r : places) kept = kept || (r[0] == p.x0 && r[1] == p.y0 && r[2] == p.x1 && r[3] == p.y1);
            if (kept) continue;
            if (places.size() >= kPlacesKept) places.erase(places.begin());
            places.push_back({p.x0, p.y0, p.x1, p.y1});
        }
        last = std::move(now), have = true;
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

// Key rows go with their screens: a key row (kRowPieces or more of its pieces at full alpha) that
// comes or goes whole in one frame while other pieces over a twentieth of the screen or more fade
// (kWholeCome or more new, gone or stepping below full alpha: a box fading in or out, not a screen
// effect's pictures pulsing), or that
// goes whole, nothing fading, within kRowBefore frames before a popup opens, went apart from its
// screen. Told once per row's place and way.
constexpr int kRowPieces = 2;
constexpr uint64_t kRowBefore = 4;
inline std::vector<std::string> key_rows(const std::string& trace, int* judged, std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::set<std::string> told;
    bool have = false;
    Look last;
    std::set<std::string> popups_before;
    struct Gone {
        uint64_t frame, tick;
        int count;
        std::string first;
    };
    std::vector<Gone> gone_rows;   // key rows gone whole beside nothing fading, lately
    struct Whole {
        uint64_t frame, tick;
        int count;
        std::string way, place, first;
    };
    std::vector<Whole> unfaded;   // the rows come or gone whole on the last step, nothing fading
    int faded = 0;                // the pieces that faded on the last step
    *judged = 0;
    // A row's piece stays where one of its look stands at its place (the next row may show the same keys elsewhere).
    // (outside: none inside a popup standing on it, a popup's own row)
    std::vector<std::array<double, 4>> boxes_before, boxes_now;   // the popups' boxes on the last frame, and now
    const auto whole_keys = [&](const fade_whole::Look& of, const fade_whole::Look& other, const fade_whole::Look::Piece** first,
                                bool outside = false) {
        std::set<std::string> there;
        for (const auto& p : other.pieces) there.insert(p.look + " " + p.place);
        int n = 0;
        for (const auto& p : of.pieces) {
            if (!p.key || p.alpha < kFull || there.count(p.look + " " + p.place) || fade_whole::pulses(p, other)) continue;
            bool in = false;
            for (const auto& r : boxes_before) in = in || (p.x0 >= r[0] - 2 && p.y0 >= r[1] - 2 && p.x1 <= r[2] + 2 && p.y1 <= r[3] + 2);
            if (outside && in) continue;
            if (!n++) *first = &p;
        }
        return n;
    };
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        Look now = look_at(f, &reader.boxes);
        std::set<std::string> popups;
        boxes_now.clear();
        const auto popup = [&](uint32_t box, int alpha) {
            const auto b = reader.boxes.find(box);
            if (!box || b == reader.boxes.end() || !popup_ground::opens(b->second.kind) || alpha < glyph_trace::kSeen) return;
            const glyph_trace::Box& o = b->second;
            if ((o.x1 - o.x0) * (o.y1 - o.y0) >= 0.9 * f.w * f.h) return;
            popups.insert(o.kind + " " + glyph_trace::rect(o.x0, o.y0, o.x1, o.y1));
            boxes_now.push_back({o.x0, o.y0, o.x1, o.y1});
        };
        for (const glyph_trace::Fill& r : f.fills) popup(r.box, (int)(r.colour >> 24));
        for (const glyph_trace::Quad& q : f.quads) popup(q.box, q.alpha);
        if (have && last.look.fade < kDim && now.look.fade < kDim) {
            const fade_whole::Look &a = last.look, &b = now.look;
            // The pieces beside the rows that fade: new or gone below full alpha, or stepping (not
            // a screen effect's pictures, which pulse as it plays).
            int fading = 0;
            double area = 0;
            const auto effect = [](const fade_whole::Look::Piece& p) { return p.kind.rfind("fx ", 0) == 0; };
            for (const auto& p : b.pieces) {
                if (p.key || effect(p)) continue;
                const auto it = last.alpha.find(p.look);
                const bool fresh = !a.by_look.count(p.look) && !a.by_place.count(p.place);
                if ((fresh && p.alpha < kFull) || (it != last.alpha.end() && std::fabs(it->second - p.alpha) > kStep))
                    ++fading, area += p.area;
            }
            for (const auto& p : a.pieces)
                if (!p.key && !effect(p) && p.alpha < kFull && !b.by_look.count(p.look) && !b.by_place.count(p.place))
                    ++fading, area += p.area;
            const bool fades = fading >= kWholeCome && area >= kShare * now.screen;
            const fade_whole::Look::Piece *came = nullptr, *went = nullptr;
            const int come = whole_keys(b, a, &came), go = whole_keys(a, b, &went);
            if (come >= kRowPieces || go >= kRowPieces) ++*judged;
            // (A box's first step may be too faint to be seen: a row that comes or goes on the frame
            // before a fade, or after it, goes apart from it too.)
            const auto tell = [&](const Whole& w, int beside) {
                if (found.size() >= kTold || !told.insert(w.way + " " + w.place).second) return;
                char s[480];
                snprintf(s, sizeof s, "frame %llu (tick %llu): %d pieces of key rows %s whole as %d pieces beside them fade, the first %s",
                         (unsigned long long)w.frame, (unsigned long long)w.tick, w.count, w.way.c_str(), beside, w.first.c_str());
                found.push_back(s);
            };
            std::vector<Whole> rows;
            if (come >= kRowPieces) rows.push_back({b.frame, b.tick, come, "come", came->place, came->what});
            if (go >= kRowPieces) rows.push_back({b.frame, b.tick, go, "go", went->place, went->what});
            if (fades)
                for (const Whole& w : unfaded) tell(w, fading);
            for (const Whole& w : rows)
                if (fades || faded) tell(w, fades ? fading : faded);
            const fade_whole::Look::Piece* out = nullptr;
            const int outside = fades || faded ? 0 : whole_keys(a, b, &out, true);
            if (outside >= kRowPieces) gone_rows.push_back({b.frame, b.tick, outside, out->what});
            unfaded = fades ? std::vector<Whole>{} : rows;
            faded = fades ? fading : 0;
            for (const std::string& p : popups) {
                if (popups_before.count(p)) continue;
                for (const Gone& g : gone_rows) {
                    if (g.frame >= b.frame || b.frame - g.frame > kRowBefore || found.size() >= kTold ||
                        !told.insert("before " + g.first).second)
                        continue;
                    char s[480];
                    snprintf(s, sizeof s, "frame %llu (tick %llu): %d pieces of key rows go whole %llu frames before the %s opens, nothing fading, the first %s",
                             (unsigned long long)g.frame, (unsigned long long)g.tick, g.count,
                             (unsigned long long)(b.frame - g.frame), p.c_str(), g.first.c_str());
                    found.push_back(s);
                }
            }
            while (!gone_rows.empty() && gone_rows.front().frame + kRowBefore < b.frame) gone_rows.erase(gone_rows.begin());
        }
        popups_before.swap(popups);
        boxes_before.swap(boxes_now);
        last = std::move(now), have = true;
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

// A fade in cut short: a piece whose alpha rose on each of its last kRising steps goes at once
// from a quarter of its full alpha or more (below kFull), the screen standing (the most of what it
// shows kept, no dark or white fill over it): it should have faded in whole, or out from where it
// stood. A piece whose alpha fell since it came, standing, pulses (a wait mark going as its
// wait is passed): no fade in.
constexpr int kRising = 2;
inline std::vector<std::string> cut_short(const std::string& trace, int* judged, std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::set<std::string> told;
    const double seen = glyph_trace::kSeen / 255.0;
    bool have = false;
    Look last;
    std::map<std::string, int> rises, rises_now;   // each look by the frames its alpha has risen on end
    std::set<std::string> fell, fell_now;          // the looks whose alpha fell since they came
    *judged = 0;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        Look now = look_at(f);
        rises_now.clear();
        fell_now.clear();
        for (const auto& [k, v] : now.alpha) {
            const auto it = last.alpha.find(k);
            if (!have || it == last.alpha.end()) continue;
            if (fell.count(k) || v < it->second - kStep) fell_now.insert(k);
            if (v > it->second + kStep) {
                const auto r = rises.find(k);
                rises_now[k] = (r == rises.end() ? 0 : r->second) + 1;
            }
        }
        if (have && !rises.empty()) {
            const fade_whole::Look &a = last.look, &b = now.look;
            double kept = 0, shown = 0;
            for (const auto& p : a.pieces) {
                if (p.alpha < seen) continue;
                shown += p.area;
                if (b.by_look.count(p.look) || b.by_place.count(p.place)) kept += p.area;
            }
            const bool stands = shown > 0 && 2 * kept >= shown && a.fade < kDim && b.fade < kDim && last.light < kDim &&
                                now.light < kDim;
            if (stands) {
                ++*judged;
                int count = 0;
                const fade_whole::Look::Piece* first = nullptr;
                for (const auto& p : a.pieces) {
                    const auto r = rises.find(p.look);
                    if (r == rises.end() || r->second < kRising || p.alpha < kJoined || p.alpha >= kFull ||
                        fell.count(p.look))
                        continue;
                    if (b.by_look.count(p.look) || b.by_place.count(p.place)) continue;
                    if (!count++) first = &p;
                }
                if (count && found.size() < kTold && told.insert(first->place).second) {
                    char s[480];
                    snprintf(s, sizeof s,
                             "frame %llu (tick %llu): %d pieces fading in are gone at once at %.0f %% of their alpha, the first %s",
                             (unsigned long long)b.frame, (unsigned long long)b.tick, count, 100 * first->alpha,
                             first->what.c_str());
                    found.push_back(s);
                }
            }
        }
        rises.swap(rises_now);
        fell.swap(fell_now);
        last = std::move(now), have = true;
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

}  // namespace fade_pieces
