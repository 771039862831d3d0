// A lit screen goes to another through a fade, not in one frame: between two frames that both
// light a twentieth of the screen or more, with the fade over the whole screen standing still, the
// pieces that go and come (each weighed by its alpha as seen) are not the most of what the two
// frames show. A piece is kept when the other frame shows it (by what it shows, or where), so a
// page that scrolls or slides keeps its pieces; a popup that grows, a cursor that moves or a line
// that types itself out changes too few; a letter is kept in its column or its row. A piece is a picture, an inked letter or a fill smaller
// than the screen. Told once a frame, the first dozen. A screen cut in (from another or from black)
// comes whole and in place on its first frame: on the next, a quarter or more of what it shows does
// not change again (pieces put up a frame late, or moved to their places); a screen cleared to
// fewer pieces than a cut changes is none.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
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
constexpr size_t kTold = 12;

struct Frame {
    fade_whole::Look look;
    fade_cut::Light light;
    std::set<std::string> letters;   // each letter by what it shows with its column, and with its row
};

inline std::string column(const fade_whole::Look::Piece& p) { return p.look + " x " + std::to_string(std::lround(p.x0)); }
inline std::string row(const fade_whole::Look::Piece& p) { return p.look + " y " + std::to_string(std::lround(p.y0)); }

// The weight of the pieces of a that b does not show, and of those it does: a letter b shows in
// its column or row (a page scrolled or slid), another piece b shows by what or where.
inline void weigh(const Frame& fa, const Frame& fb, double* changed, double* kept, const fade_whole::Look::Piece** first) {
    const fade_whole::Look &a = fa.look, &b = fb.look;
    for (const fade_whole::Look::Piece& p : a.pieces) {
        const double w = p.alpha * (1 - a.fade);
        if (w * 255 < glyph_trace::kSeen) continue;
        if (p.letter ? fb.letters.count(column(p)) || fb.letters.count(row(p))
                     : b.by_look.count(p.look) || b.by_place.count(p.place) || fade_whole::pulses(p, b)) {
            *kept += w;
        } else {
            *changed += w;
            if (first && !*first) *first = &p;
        }
    }
}

// The frames on which a lit screen is cut to another; judged counts the steps between two lit
// frames under a fade standing still. The frames that change a screen cut in on the frame before
// go into torn.
inline std::vector<std::string> cuts_torn(const std::string& trace, int* judged, std::string* why,
                                          std::vector<std::string>* torn) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    bool have = false, cut = false;   // cut: the last step cut the screen in
    Frame last;
    *judged = 0;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        Frame now{fade_whole::look_at(f), fade_cut::light_of(f), {}};
        for (const fade_whole::Look::Piece& p : now.look.pieces)
            if (p.letter) now.letters.insert(column(p)), now.letters.insert(row(p));
        const bool still = std::fabs(last.look.fade - now.look.fade) <= kStep && now.look.fade < 0.5;
        bool cuts_in = have && last.light.black() && now.light.full() && still;
        if (have && last.light.full() && now.light.full() && still) {
            ++*judged;
            double gone = 0, came = 0, kept = 0, also = 0;
            const fade_whole::Look::Piece *first = nullptr, *went = nullptr;
            weigh(now, last, &came, &kept, &first);
            weigh(last, now, &gone, &also, &went);
            const double changed = gone + came, share = changed / std::max(1e-9, changed + kept);
            const fade_whole::Look::Piece* piece = first ? first : went;
            if (cut && torn && changed >= kFew && share >= kAgain && torn->size() < kTold) {
                char s[480];
                snprintf(s, sizeof s,
                         "frame %llu (tick %llu): the screen cut in on the frame before is not whole (%.0f %% of what "
                         "it shows changes on its second frame), the first piece %s %s",
                         (unsigned long long)now.look.frame, (unsigned long long)now.look.tick, 100 * share,
                         first ? "come" : "gone", piece->what.c_str());
                torn->push_back(s);
            }
            if (changed >= kFew && share > kMost) {
                // (A screen cleared to a few pieces is no screen cut in.)
                cuts_in = (double)now.look.pieces.size() >= kFew;
                if (found.size() < kTold) {
                    char s[480];
                    snprintf(s, sizeof s,
                             "frame %llu (tick %llu): the screen cuts to another in one frame (%.0f %% of what it shows "
                             "changes), the first piece %s %s",
                             (unsigned long long)now.look.frame, (unsigned long long)now.look.tick, 100 * share,
                             first ? "come" : "gone", piece->what.c_str());
                    found.push_back(s);
                }
            }
        }
        cut = cuts_in;
        last = std::move(now), have = true;
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

inline std::vector<std::string> cuts(const std::string& trace, int* judged, std::string* why) {
    return cuts_torn(trace, judged, why, nullptr);
}

// The frames that change a screen cut in on the frame before, alone.
inline std::vector<std::string> torn(const std::string& trace, int* judged, std::string* why) {
    std::vector<std::string> out;
    const std::vector<std::string> found = cuts_torn(trace, judged, why, &out);
    if (!found.empty() && found[0].rfind("unread: ", 0) == 0) return found;
    return out;
}

}  // namespace fade_swap
