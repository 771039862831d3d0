// A lit screen goes to another through a fade, not in one frame: between two frames that both
// light a twentieth of the screen or more, with the fade over the whole screen standing still, the
// pieces that go and come (each weighed by its alpha as seen, a picture out of a popup also by the
// letters' cells its area holds) are not the most of what the two frames show. A piece is kept
// when the other frame shows it (by what it shows, or where), so a page that scrolls or slides
// keeps its pieces; a popup that grows, a cursor that moves or a line that types itself out
// changes too few; a letter is kept in its column or its row, or right of its row's first letters
// that stand (the line's rest shown at once). A piece is a picture, an inked letter or a fill
// smaller than the screen. A fill of any colour over the whole screen veils what it covers as a fade does
// (a flash to white); a story message's letters (a page the reader turns) are not weighed, nor
// a key row's pieces that go or come, nor those that change in a box standing on both frames (a
// panel's own words, a popup's that come as it opens). Told once a frame, the first dozen. A screen
// cut in (from another or from black) comes whole and in place on its first frame: on the next, a
// quarter or more of what it shows does not change again (pieces put up a frame late, or moved to
// their places); a screen cleared to fewer pieces than a cut changes is none.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/fade_cut.h"
#include "tests/common/glyph_trace/fade_whole.h"
#include "tests/common/glyph_trace/trace.h"

namespace fade_swap {

constexpr double kStep = 1.5 / 255;   // a change of the fade's alpha this small is no step
constexpr double kMost = 0.5;         // the share of what two frames show that a cut changes
constexpr double kFew = 8;            // pieces (at their full alpha) that change too few for a cut
constexpr double kAgain = 0.25;       // the share that changes on a cut screen's second frame
constexpr double kCell = 1.0 / 450;  // the share of the screen a letter's cell covers, about
constexpr size_t kTold = 12;

struct Frame {
    fade_whole::Look look;
    fade_cut::Light light;
    std::set<std::string> letters;   // each letter by what it shows with its column, and with its row
    std::set<std::string> unweighed;   // the places of a message's letters
    std::map<std::string, glyph_trace::Box> boxed;   // a piece's place to the box it stands in
    std::vector<glyph_trace::Box> boxes;             // the boxes the frame's pieces stand in
    double veil = 0;                   // the share the fills over the whole screen above every piece hide
    bool screen = false;               // it draws a picture of the screen asked after
};

// The share of the screen's pieces hidden by the fills of any colour over the whole screen drawn
// above them all.
inline double veil_of(const glyph_trace::Frame& f) {
    int top = -1;
    const auto whole = [&](const glyph_trace::Fill& r) {
        return r.x0 <= 0.5 && r.y0 <= 0.5 && r.x1 >= f.w - 0.5 && r.y1 >= f.h - 0.5;
    };
    for (const glyph_trace::Quad& q : f.quads)
        if (q.alpha >= glyph_trace::kSeen) top = std::max(top, q.layer);
    for (const glyph_trace::Glyph& g : f.glyphs)
        if (g.inked() && g.alpha >= glyph_trace::kSeen) top = std::max(top, g.layer);
    for (const glyph_trace::Fill& r : f.fills)
        if ((int)(r.colour >> 24) >= glyph_trace::kSeen && !whole(r)) top = std::max(top, r.layer);
    double through = 1;
    for (const glyph_trace::Fill& r : f.fills)
        if (whole(r) && r.layer > top) through *= 1 - (r.colour >> 24) / 255.0;
    return 1 - through;
}

inline std::string column(const fade_whole::Look::Piece& p) { return p.look + " x " + std::to_string(std::lround(p.x0)); }
inline std::string row(const fade_whole::Look::Piece& p) { return p.look + " y " + std::to_string(std::lround(p.y0)); }

// A box of its kind on the frame shares most of the larger's area with it: it stands, or grows
// a little as a popup opens.
inline bool stands(const glyph_trace::Box& a, const Frame& f) {
    const auto area = [](const glyph_trace::Box& b) { return (b.x1 - b.x0) * (b.y1 - b.y0); };
    for (const glyph_trace::Box& b : f.boxes) {
        if (b.kind != a.kind) continue;
        const double w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0), h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
        if (w > 0 && h > 0 && w * h >= 0.8 * std::max(area(a), area(b))) return true;
    }
    return false;
}

// The weight of the pieces of a that b does not show, and of those it does (by their areas in
// cells, and by the pieces into count and stood): a letter b shows in its column or row (a page
// scrolled or slid), another piece b shows by what or where.
inline void weigh(const Frame& fa, const Frame& fb, double cell, double* changed, double* kept, double* count,
                  double* stood, const fade_whole::Look::Piece** first) {
    const fade_whole::Look &a = fa.look, &b = fb.look;
    // Each row's leftmost letter that b shows as it stands: a line's rest shown at once (its
    // typing ended by a key) keeps the row its start stands on.
    std::map<long, double> start;
    for (const fade_whole::Look::Piece& p : a.pieces)
        if (p.letter && b.by_place.count(p.place) && b.by_look.count(p.look)) {
            const auto s = start.emplace(std::lround(p.y0), p.x0);
            s.first->second = std::min(s.first->second, p.x0);
        }
    const auto typed = [&](const fade_whole::Look::Piece& p) {
        const auto s = start.find(std::lround(p.y0));
        return s != start.end() && s->second < p.x0;
    };
    for (const fade_whole::Look::Piece& p : a.pieces) {
        if (p.letter && fa.unweighed.count(p.place)) continue;
        const auto box = fa.boxed.find(p.place);
        const bool stays = box != fa.boxed.end() && stands(box->second, fb);
        const double w = p.alpha * (1 - fa.veil);
        if (w * 255 < glyph_trace::kSeen) continue;
        const double area = p.letter || p.fill || p.popup ? w : w * std::max(1.0, p.area / cell);
        if (p.letter ? fb.letters.count(column(p)) || fb.letters.count(row(p)) || typed(p)
                     : b.by_look.count(p.look) || b.by_place.count(p.place) || fade_whole::pulses(p, b)) {
            *kept += area, *stood += w;
        } else if (!p.key && !stays) {
            *changed += area, *count += w;
            if (first && !*first) *first = &p;
        }
    }
}

// The frames on which a lit screen is cut to another; judged counts the steps between two lit
// frames under a fade standing still. Given own, those from the first frame that draws a picture
// whose name starts with it go to after (another program's screens) and are not counted. Given
// screen, the cuts into or out of a frame that draws a picture whose name starts with it go to
// of_screen. The frames that change a screen cut in on the frame before go into torn.
inline std::vector<std::string> cuts_torn(const std::string& trace, int* judged, std::string* why,
                                          std::vector<std::string>* torn, const std::string& own = "",
                                          std::vector<std::string>* after = nullptr, const std::string& screen = "",
                                          std::vector<std::string>* of_screen = nullptr) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found, later, screens;
    bool have = false, past = false, cut = false;   // cut: the last step cut the screen in
    Frame last;
    *judged = 0;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        for (const glyph_trace::Quad& q : f.quads)
            if (!own.empty() && !past && q.name.rfind(own, 0) == 0) past = true;
        Frame now{fade_whole::look_at(f, &reader.boxes), fade_cut::light_of(f), {}, {}, {}, {}, veil_of(f)};
        if (of_screen)
            for (const glyph_trace::Quad& q : f.quads)
                if (q.alpha >= glyph_trace::kSeen && q.name.rfind(screen, 0) == 0) now.screen = true;
        for (const fade_whole::Look::Piece& p : now.look.pieces)
            if (p.letter) now.letters.insert(column(p)), now.letters.insert(row(p));
        char at[240];
        std::set<uint32_t> seen;
        const auto in_box = [&](uint32_t id) -> const glyph_trace::Box* {
            const auto b = reader.boxes.find(id);
            if (!id || b == reader.boxes.end()) return nullptr;
            if (seen.insert(id).second) now.boxes.push_back(b->second);
            return &b->second;
        };
        for (const glyph_trace::Quad& q : f.quads) {
            const glyph_trace::Box* b = in_box(q.box);
            if (!b) continue;
            snprintf(at, sizeof at, "%s at %.0f %.0f %.0f %.0f", q.name.c_str(), std::min(q.x0, q.x1), std::min(q.y0, q.y1),
                     std::max(q.x0, q.x1), std::max(q.y0, q.y1));
            now.boxed[at] = *b;
        }
        for (const glyph_trace::Fill& r : f.fills) {
            const glyph_trace::Box* b = in_box(r.box);
            if (!b) continue;
            snprintf(at, sizeof at, "fill %06X at %.0f %.0f", r.colour & 0xFFFFFF, r.x0, r.y0);
            now.boxed[at] = *b;
        }
        for (const glyph_trace::Glyph& g : f.glyphs) {
            const glyph_trace::Box* b = in_box(g.box);
            if (!b) continue;
            snprintf(at, sizeof at, "letter at %.0f %.0f", g.x0, g.y0);
            now.boxed[at] = *b;
        }
        for (const glyph_trace::Glyph& g : f.glyphs) {
            const auto t = reader.texts.find(g.text);
            if (t == reader.texts.end() || t->second.source != "script") continue;
            snprintf(at, sizeof at, "letter at %.0f %.0f", g.x0, g.y0);
            now.unweighed.insert(at);
        }
        const bool still = std::fabs(last.veil - now.veil) <= kStep && now.veil < 0.5;
        bool cuts_in = have && last.light.black() && now.light.full() && still;
        if (have && last.light.full() && now.light.full() && still) {
            std::vector<std::string>& told = past ? later : of_screen && (now.screen || last.screen) ? screens : found;
            if (!past) ++*judged;
            // The share a cut changes by the pieces' areas; that a cut screen's second frame
            // changes, and the least a cut changes, by the pieces.
            double gone = 0, came = 0, kept = 0, also = 0, pieces = 0, stood = 0, stood_too = 0;
            const fade_whole::Look::Piece *first = nullptr, *went = nullptr;
            const double cell = f.w * f.h * kCell;
            weigh(now, last, cell, &came, &kept, &pieces, &stood, &first);
            weigh(last, now, cell, &gone, &also, &pieces, &stood_too, &went);
            const double changed = gone + came, share = changed / std::max(1e-9, changed + kept);
            const double again = pieces / std::max(1e-9, pieces + stood);
            const fade_whole::Look::Piece* piece = first ? first : went;
            // The finding: the frame, what the screen does (with the share changed) and its first piece.
            const auto finding = [&](const char* does, const char* share_of, double share) {
                char s[480];
                snprintf(s, sizeof s, "frame %llu (tick %llu): the screen %s (%.0f %% of what %s), the first piece %s %s",
                         (unsigned long long)now.look.frame, (unsigned long long)now.look.tick, does, 100 * share,
                         share_of, first ? "come" : "gone", piece->what.c_str());
                return std::string(s);
            };
            if (cut && torn && !past && pieces >= kFew && again >= kAgain && torn->size() < kTold)
                torn->push_back(
                    finding("cut in on the frame before is not whole", "it shows changes on its second frame", again));
            if (pieces >= kFew && share > kMost) {
                // (A screen cleared to a few pieces is no screen cut in.)
                cuts_in = (double)now.look.pieces.size() >= kFew;
                if (told.size() < kTold) told.push_back(finding("cuts to another in one frame", "it shows changes", share));
            }
        }
        cut = cuts_in;
        last = std::move(now), have = true;
    });
    if (!ok) return {"unread: " + *why};
    if (after) *after = later;
    if (of_screen) *of_screen = screens;
    return found;
}

inline std::vector<std::string> cuts(const std::string& trace, int* judged, std::string* why, const std::string& own = "",
                                     std::vector<std::string>* after = nullptr, const std::string& screen = "",
                                     std::vector<std::string>* of_screen = nullptr) {
    return cuts_torn(trace, judged, why, nullptr, own, after, screen, of_screen);
}

// The frames that change a screen cut in on the frame before, alone.
inline std::vector<std::string> torn(const std::string& trace, int* judged, std::string* why) {
    std::vector<std::string> out;
    const std::vector<std::string> found = cuts_torn(trace, judged, why, &out);
    if (!found.empty() && found[0].rfind("unread: ", 0) == 0) return found;
    return out;
}

}  // namespace fade_swap
