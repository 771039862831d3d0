// A fade takes the whole screen: while the screen steps in light (the dark fills over the whole
// screen drawn over all that is seen change their alpha), no piece seen on the frame before the
// step is gone on the next while the next's light would still show it, and none comes that the
// frame before's light would have shown (but for a letter typed on after its line's last, on the
// frame before or after a fade). The frame after a fade ends counts as a step of it (a
// piece put up a frame late pops in), and so does the frame before it starts. A piece is a picture (its file with its source rectangle or
// its place), a letter (its code and size) or a fill smaller than the screen (its colour with its
// size or its place); told once a frame and way (with the first piece, once per its place and
// way), the first dozen. A popup that comes or goes over a veil that stands under it (a dark fill
// over the whole screen drawn after every piece but the popup's) steps no fade. A step on which the most of
// the area seen goes is a cut, not a step of a fade; a tint (a fill whose colour stands above its
// alpha) is no fade. A fill that grows or shrinks by a little (a pulsing highlight) stays, and a
// piece at kEnding of its alpha or less that stood brighter goes at the end of its own fade out. Near a
// fade the screen is not taken down nor put up in pieces: within kDown frames before a fade starts,
// a step that only takes pieces down (none of a popup's, a command ring's or a page's box, nor the
// last of a box shrinking shut on its middle, nor a mark whose alpha pulses, nor a stick's hub) while the screen then
// stands until the fade is told; so are key rows, or a text's letters put up at once (kText or more, none typed
// on), that come whole within kNear frames after a fade in ends while the screen has stood since, and key
// rows (not a popup's) put up alone within kNear frames before a fade starts, the screen standing between.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/scene.h"
#include "tests/common/glyph_trace/trace.h"

namespace fade_whole {

constexpr double kStep = 1.5 / 255;   // a change of the fade's alpha this small is no step
constexpr uint64_t kNear = 16;        // frames after a fade ends
constexpr uint64_t kDown = 40;        // frames before a fade starts
constexpr int kText = 4;              // letters that come at once: a text put up whole, not typed on
constexpr double kEnding = 0.25;      // the alpha at or below which a piece fading out may go
#ifndef FADE_WHOLE_TOLD
constexpr size_t kTold = 12;
#else
constexpr size_t kTold = FADE_WHOLE_TOLD;
#endif

// A frame as the rule sees it: how dark its fade stands, and its pieces seen.
struct Look {
    uint64_t frame = 0, tick = 0;
    double fade = 0;
    double veil = 0;         // the dark fills over every piece but a popup's (a veil under it)
    bool backdrop = false;   // a fill over the whole screen, not dark, under the pieces
    std::set<std::string> by_look, by_place;   // each piece by what it shows, and by where
    struct Piece {
        std::string look, place, what, kind;   // kind: its picture's file, or its fill's colour
        double alpha, area;
        bool letter = false;
        bool popup = false, key = false;   // in a popup's box (a ring's, a page's), in a key row's
        bool fill = false;              // a fill, with its colour and rectangle
        uint32_t colour = 0;
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        uint32_t line = 0;    // a letter's line
        std::string holder;   // the box it stands in, by its kind and place (none when empty)
    };
    std::vector<Piece> pieces;
};

inline Look look_at(const glyph_trace::Frame& f, const std::map<uint32_t, glyph_trace::Box>* boxes = nullptr) {
    Look l;
    l.frame = f.frame, l.tick = f.tick;
    const auto whole = [&](const glyph_trace::Fill& r) {
        return r.x0 <= 0.5 && r.y0 <= 0.5 && r.x1 >= f.w - 0.5 && r.y1 >= f.h - 0.5;
    };
    const auto on_screen = [&](double x0, double y0, double x1, double y1) {
        return x1 > x0 && y1 > y0 && x1 > 0 && y1 > 0 && x0 < f.w && y0 < f.h;
    };
    const auto clipped = [&](double x0, double y0, double x1, double y1) {
        return std::max(0.0, std::min<double>(x1, f.w) - std::max(0.0, x0)) *
               std::max(0.0, std::min<double>(y1, f.h) - std::max(0.0, y0));
    };
    char b[200];
    int top = -1;     // the layer of the last piece seen
    int under = -1;   // and of the last but a popup's
    const auto over = [&](uint32_t box) {
        if (!boxes || !box) return false;
        const auto k = boxes->find(box);
        return k != boxes->end() && glyph_trace::over_screen(k->second.kind);
    };
    const auto kind_of = [&](Look::Piece& p, uint32_t box) {
        if (!boxes || !box) return;
        const auto k = boxes->find(box);
        if (k == boxes->end()) return;
        // A command ring stands over the screen as a popup does, closed by the slot it takes, and
        // so does a stick's hub of actions, closed as the stick is let go; a page's box (its wait
        // mark) goes with the page its key ends.
        p.popup = glyph_trace::over_screen(k->second.kind) || k->second.kind == "ring" ||
                  k->second.kind == "stick_hub" || k->second.kind == "message_page";
        p.key = k->second.kind.find("key_row") != std::string::npos;
        snprintf(b, sizeof b, "%s at %.0f %.0f %.0f %.0f", k->second.kind.c_str(), k->second.x0, k->second.y0,
                 k->second.x1, k->second.y1);
        p.holder = b;
    };
    for (const glyph_trace::Quad& q : f.quads) {
        const double x0 = std::min(q.x0, q.x1), y0 = std::min(q.y0, q.y1), x1 = std::max(q.x0, q.x1),
                     y1 = std::max(q.y0, q.y1);
        if (q.alpha < glyph_trace::kSeen || !on_screen(x0, y0, x1, y1)) continue;
        top = std::max(top, q.layer);
        Look::Piece p;
        snprintf(b, sizeof b, "%s %.0f %.0f %.0f %.0f", q.name.c_str(), q.tx0, q.ty0, q.tx1, q.ty1);
        p.look = b;
        snprintf(b, sizeof b, "%s at %.0f %.0f %.0f %.0f", q.name.c_str(), x0, y0, x1, y1);
        p.place = b;
        snprintf(b, sizeof b, "the picture %s (%.0f, %.0f)-(%.0f, %.0f) at %s", q.name.c_str(), q.tx0, q.ty0, q.tx1, q.ty1,
                 glyph_trace::rect(x0, y0, x1, y1).c_str());
        p.what = b;
        p.alpha = q.alpha / 255.0;
        p.area = clipped(x0, y0, x1, y1);
        p.kind = q.name, p.x0 = x0, p.y0 = y0, p.x1 = x1, p.y1 = y1;
        kind_of(p, q.box);
        if (!over(q.box)) under = std::max(under, q.layer);
        l.pieces.push_back(p);
    }
    for (const glyph_trace::Glyph& g : f.glyphs) {
        if (!g.inked() || g.alpha < glyph_trace::kSeen || !on_screen(g.x0, g.y0, g.x1, g.y1)) continue;
        top = std::max(top, g.layer);
        Look::Piece p;
        snprintf(b, sizeof b, "letter %u %.0f", g.cp, g.y1 - g.y0);
        p.look = b;
        snprintf(b, sizeof b, "letter at %.0f %.0f", g.x0, g.y0);
        p.place = b;
        snprintf(b, sizeof b, "the letter U+%04X at %s", g.cp, glyph_trace::rect(g.x0, g.y0, g.x1, g.y1).c_str());
        p.what = b;
        p.alpha = g.alpha / 255.0;
        p.area = clipped(g.x0, g.y0, g.x1, g.y1);
        p.letter = true, p.x0 = g.x0, p.y0 = g.y0, p.x1 = g.x1, p.line = g.line;
        kind_of(p, g.box);
        if (!over(g.box)) under = std::max(under, g.layer);
        l.pieces.push_back(p);
    }
    for (const glyph_trace::Fill& r : f.fills) {
        if ((int)(r.colour >> 24) < glyph_trace::kSeen || whole(r) || !on_screen(r.x0, r.y0, r.x1, r.y1)) continue;
        top = std::max(top, r.layer);
        Look::Piece p;
        snprintf(b, sizeof b, "fill %06X %.0f %.0f", r.colour & 0xFFFFFF, r.x1 - r.x0, r.y1 - r.y0);
        p.look = b;
        snprintf(b, sizeof b, "fill %06X at %.0f %.0f", r.colour & 0xFFFFFF, r.x0, r.y0);
        p.place = b;
        snprintf(b, sizeof b, "the fill 0x%08X at %s", r.colour, glyph_trace::rect(r.x0, r.y0, r.x1, r.y1).c_str());
        p.what = b;
        p.alpha = (r.colour >> 24) / 255.0;
        p.area = clipped(r.x0, r.y0, r.x1, r.y1);
        p.fill = true, p.colour = r.colour, p.x0 = r.x0, p.y0 = r.y0, p.x1 = r.x1, p.y1 = r.y1;
        snprintf(b, sizeof b, "fill %08X", r.colour);
        p.kind = b;
        kind_of(p, r.box);
        if (!over(r.box)) under = std::max(under, r.layer);
        l.pieces.push_back(p);
    }
    // The fade: the dark fills over the whole screen drawn after every piece seen. A fill with a
    // colour above its alpha is a tint coming in from nothing toward a bright colour, not a fade.
    double through = 1, below = 1;
    for (const glyph_trace::Fill& r : f.fills) {
        const uint32_t c = r.colour, a = c >> 24;
        const bool dark = (c & 0xff) <= std::min(0x20u, a) && (c >> 8 & 0xff) <= std::min(0x20u, a) &&
                          (c >> 16 & 0xff) <= std::min(0x20u, a);
        if (dark && whole(r) && r.layer > top) through *= 1 - (c >> 24) / 255.0;
        if (dark && whole(r) && r.layer > under) below *= 1 - (c >> 24) / 255.0;
        if (!dark && whole(r) && (int)a >= glyph_trace::kSeen && (r.layer <= top || top < 0)) l.backdrop = true;
    }
    l.fade = 1 - through;
    l.veil = 1 - below;
    for (const Look::Piece& p : l.pieces) l.by_look.insert(p.look), l.by_place.insert(p.place);
    return l;
}

// A letter that comes beside one the frame before showed on its row, within two cells after it (a
// letter of a narrow face may overlap its cell by up to half of it):
// a line that goes on typing itself out across the fade's end, not a piece put up late.
inline bool typed_on(const Look::Piece& p, const Look& before) {
    if (!p.letter) return false;
    const double cell = p.x1 - p.x0;
    for (const Look::Piece& o : before.pieces)
        if (o.letter && std::fabs(o.y0 - p.y0) < 1 && o.x0 < p.x0 && o.x1 <= p.x0 + cell / 2 && o.x1 >= p.x0 - 2 * cell)
            return true;
    return false;
}

// A fill that grows or shrinks a little (a pulsing highlight) is kept: one of its colour on the
// other frame shares most of the larger's area with it.
inline bool pulses(const Look::Piece& p, const Look& other) {
    if (!p.fill) return false;
    const double own = (p.x1 - p.x0) * (p.y1 - p.y0);
    for (const Look::Piece& q : other.pieces) {
        if (!q.fill || q.colour != p.colour) continue;
        const double w = std::min(p.x1, q.x1) - std::max(p.x0, q.x0), h = std::min(p.y1, q.y1) - std::max(p.y0, q.y0);
        if (w > 0 && h > 0 && w * h >= 0.8 * std::max(own, (q.x1 - q.x0) * (q.y1 - q.y0))) return true;
    }
    return false;
}

inline std::vector<std::string> not_whole(const std::string& trace, int* judged, std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::set<std::string> told;
    const double seen = glyph_trace::kSeen / 255.0;
    // The three frames last read: the step from the first to the second is judged once the third
    // is read, as is the one before a step (a piece taken down as the fade starts).
    std::vector<Look> frames;
    bool stepped = false;   // the fade stepped into the first
    // (A popup that comes or goes over its veil, which stands, steps no fade.)
    const auto steps = [](const Look& a, const Look& b) {
        return std::fabs(a.fade - b.fade) > kStep && std::fabs(a.veil - b.veil) > kStep;
    };
    // The lowest and highest alpha of each piece not at full while it stood: a mark whose alpha
    // pulses goes when its wait ends, no take-down.
    std::map<std::string, std::pair<double, double>> faint, was_faint;
    // (A piece that goes at a quarter of its alpha or less, fainter than it stood before, ends a
    // fade out of its own.)
    const auto own_fade_ends = [&](const Look::Piece& p) {
        const auto f = was_faint.find(p.place);
        return p.alpha <= kEnding && f != was_faint.end() && f->second.second > p.alpha + kStep;
    };
    const auto judge = [&](const Look& last, const Look& now, bool step) {
        // A step of a fade keeps the screen: the most of what was seen is there (else it cuts).
        double kept = 0, shown = 0;
        for (const Look::Piece& p : last.pieces) {
            if (p.alpha * (1 - last.fade) < seen) continue;
            shown += p.area;
            if (now.by_look.count(p.look) || now.by_place.count(p.place)) kept += p.area;
        }
        // (But on the frame before a fade starts or after one ends, the screen's pieces that go or
        // come whole over its backdrop, which stays, are no cut.)
        if (2 * kept < shown && (step || !last.backdrop || !now.backdrop)) return;
        ++*judged;
        // Gone: seen before, and would still be seen now; new: seen now, and would have been before.
        const auto tell = [&](const std::vector<Look::Piece>& of, double own, const Look& other, double light,
                              const char* way) {
            int count = 0;
            const Look::Piece* first = nullptr;
            for (const Look::Piece& p : of) {
                if (p.alpha * own < seen || p.alpha * light < seen) continue;
                if (other.by_look.count(p.look) || other.by_place.count(p.place) || pulses(p, other)) continue;
                if (!step && &of == &now.pieces && typed_on(p, other)) continue;
                if (&of == &last.pieces && own_fade_ends(p)) continue;
                if (!count++) first = &p;
            }
            if (!count || found.size() >= kTold || !told.insert(std::string(way) + " " + first->place).second) return;
            char s[480];
            snprintf(s, sizeof s, "frame %llu (tick %llu): %s %.0f %% to %.0f %% dark, %d pieces %s, the first %s",
                     (unsigned long long)now.frame, (unsigned long long)now.tick,
                     step ? "the fade steps from" : "by a step of the fade, from", 100 * last.fade, 100 * now.fade, count,
                     way, first->what.c_str());
            found.push_back(s);
        };
        tell(last.pieces, 1 - last.fade, now, 1 - now.fade, "are gone at once");
        tell(now.pieces, 1 - now.fade, last, 1 - last.fade, "come at once");
    };
    // Near a fade: a take-down waiting for a fade to start, and the frame the last fade in ended.
    struct TakeDown {
        uint64_t frame = 0, tick = 0;
        int count = 0;
        std::string first;
    } down, up;   // up: key rows put up, the screen standing since
    uint64_t faded_in = 0;
    // The pieces that came as a smaller copy of one gone, on its middle: a box shrinking shut,
    // whose last step is no take-down.
    std::set<std::string> shrinking, shrunk;
    const auto shrinks = [](const Look::Piece& p, const Look::Piece& o) {
        return !p.letter && p.kind == o.kind && p.x0 >= o.x0 - 0.5 && p.x1 <= o.x1 + 0.5 && p.y0 >= o.y0 - 0.5 &&
               p.y1 <= o.y1 + 0.5 && (p.x1 - p.x0) * (p.y1 - p.y0) < (o.x1 - o.x0) * (o.y1 - o.y0) &&
               std::fabs(p.x0 + p.x1 - o.x0 - o.x1) < 2 && std::fabs(p.y0 + p.y1 - o.y0 - o.y1) < 2;
    };
    bool watching = false;   // since the fade in ended the screen has stood
    bool lighter = false;    // the last step of a fade lightened the screen
    const auto seen_in = [&](const Look::Piece& p, const Look& l) { return p.alpha * (1 - l.fade) >= seen; };
    const auto near_fade = [&](const Look& a, const Look& b, bool starts) {
        // What went and came from a to b, as seen.
        int gone = 0, came = 0, keys = 0, popups = 0, letters = 0;
        double shown = 0, lost = 0;
        const Look::Piece* first = nullptr;
        for (const Look::Piece& p : a.pieces) {
            if (!seen_in(p, a)) continue;
            shown += p.area;
            const auto f = was_faint.find(p.place);
            if (f != was_faint.end() && f->second.second - f->second.first > kStep) continue;
            if (!b.by_look.count(p.look) && !b.by_place.count(p.place) && !pulses(p, b)) {
                popups += p.popup || shrunk.count(p.place), lost += p.area;
                if (!gone++) first = &p;
            }
        }
        const Look::Piece* first_key = nullptr;
        const Look::Piece* first_letter = nullptr;
        shrinking.clear();
        for (const Look::Piece& p : b.pieces)
            if (seen_in(p, b) && !a.by_look.count(p.look) && !a.by_place.count(p.place) && !pulses(p, a)) {
                bool shut = false;
                for (const Look::Piece& o : a.pieces)
                    if (!shut && shrinks(p, o) && !b.by_place.count(o.place)) shut = true;
                if (shut) shrinking.insert(p.place);
                else ++came;
                popups += p.popup || shut;
                if (p.key && !keys++) first_key = &p;
                else if (!p.key && p.letter && !p.popup && !typed_on(p, a) && !letters++) first_letter = &p;
            }
        shrunk.swap(shrinking);
        faint.clear();
        for (const Look::Piece& p : a.pieces) {
            if (p.alpha >= 1 - kStep) continue;
            const auto f = was_faint.find(p.place);
            faint[p.place] = f == was_faint.end() ? std::make_pair(p.alpha, p.alpha)
                                                  : std::make_pair(std::min(f->second.first, p.alpha),
                                                                   std::max(f->second.second, p.alpha));
        }
        was_faint.swap(faint);
        if (watching && (gone || came)) {
            watching = false;
            if (!gone && keys && keys == came && b.frame <= faded_in + kNear && found.size() < kTold &&
                told.insert("keys after " + first_key->place).second) {
                char s[480];
                snprintf(s, sizeof s, "frame %llu (tick %llu): %d pieces of key rows come whole %llu frames after a fade in, the first %s",
                         (unsigned long long)b.frame, (unsigned long long)b.tick, keys,
                         (unsigned long long)(b.frame - faded_in), first_key->what.c_str());
                found.push_back(s);
            }
            if (!gone && letters >= kText && letters + keys == came && b.frame <= faded_in + kNear &&
                found.size() < kTold && told.insert("text after " + first_letter->place).second) {
                char s[480];
                snprintf(s, sizeof s, "frame %llu (tick %llu): %d letters of a text come whole %llu frames after a fade in, the first %s",
                         (unsigned long long)b.frame, (unsigned long long)b.tick, letters,
                         (unsigned long long)(b.frame - faded_in), first_letter->what.c_str());
                found.push_back(s);
            }
        }
        if (gone || came) down = {}, up = {};
        if (gone && !came && !popups && 2 * lost < shown) down = {b.frame, b.tick, gone, first->what};
        // Key rows put up alone, the rest standing (not a menu that opens with its keys).
        if (keys && keys == came && first_key && !first_key->popup) up = {b.frame, b.tick, keys, first_key->what};
        // A change waiting within `within` frames for the fade that starts now is told once.
        const auto before_fade = [&](TakeDown& t, uint64_t within, const char* key, const char* what) {
            if (starts && t.count && t.frame < b.frame && b.frame <= t.frame + within && found.size() < kTold &&
                told.insert(key + t.first).second) {
                char s[480];
                snprintf(s, sizeof s, "frame %llu (tick %llu): %d pieces %s %llu frames before a fade starts, the first %s",
                         (unsigned long long)t.frame, (unsigned long long)t.tick, t.count, what,
                         (unsigned long long)(b.frame - t.frame), t.first.c_str());
                found.push_back(s);
            }
            if (starts) t = {};
        };
        before_fade(up, kNear, "up ", "of key rows come");
        before_fade(down, kDown, "down ", "are taken down");
    };
    const auto advance = [&](bool final) {
        const Look &a = frames[0], &b = frames[1];
        const bool step = steps(a, b);
        // (A jump to black in one frame is a cut, not a fade that starts.)
        const bool starts = !final && !step && steps(b, frames[2]) && frames[2].fade - b.fade < 0.9;
        const bool ended = stepped && !step && b.fade <= kStep;
        if (step || starts || ended) judge(a, b, step);
        if (step) down = {}, up = {}, shrunk.clear(), was_faint.clear(), watching = false, lighter = a.fade > b.fade;
        else near_fade(a, b, starts);
        if (ended && lighter) faded_in = b.frame, watching = true;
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

}  // namespace fade_whole
