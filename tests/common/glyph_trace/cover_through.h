// What a fading cover shows through: while a picture drawn over the screen in no box that covers
// (a panel over a list) fades in or out, its opaque part takes what lies under it as it comes.
// A letter of a text under it (drawn before it, half its ink or more under the opaque part) shows
// through at its alpha less the share the cover takes; that is to be no more than the light the
// cover has yet to take less what it has taken (kSlack for rounding): gone by the time the cover
// is half in, so that the cover's own words are never read through the letters under them. A
// picture's word under it, which fades only with its picture, is not seen through it while any of
// the cover's own words are (it drawn not dark): one key row, one set of words at a time. Its own
// picture's words under it are a twin's (an item lit over its plain form). A cover whose opaque
// part fills (nearly) the whole screen is a fade, not a cover. Told once a cover and text.
#pragma once

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/scene.h"

namespace cover_through {

constexpr int kSlack = 24;   // alpha the light seen may pass its share by (rounding of both)

// The opaque parts a quad of a picture draws, on the frame.
inline std::vector<glyph_trace::Area> opaque_parts(const glyph_trace::Quad& q, const glyph_trace::Picture& p) {
    std::vector<glyph_trace::Area> out;
    if (p.opaque) return {glyph_trace::placed(q)};
    const glyph_trace::Area src = glyph_trace::shown(q);
    for (const glyph_trace::CellMark& m : p.solid) {
        const glyph_trace::Area t = glyph_trace::meet({m.l, m.t, m.r, m.b}, src);
        if (t.w() > 0 && t.h() > 0) out.push_back(glyph_trace::mapped(q, t.x0, t.y0, t.x1, t.y1));
    }
    return out;
}

// The share of a under the parts.
inline double under(const glyph_trace::Area& a, const std::vector<glyph_trace::Area>& parts) {
    double in = 0;
    for (const glyph_trace::Area& o : parts) {
        const glyph_trace::Area m = glyph_trace::meet(a, o);
        if (m.w() > 0 && m.h() > 0) in += m.area();
    }
    return a.area() > 0 ? in / a.area() : 0;
}

// One frame's findings; judged counts the frames with a fading cover over something seen.
inline void judge(const glyph_trace::Frame& f, const glyph_trace::TraceReader& r, const glyph_trace::Cells& cells,
                  int* judged, std::vector<std::string>* out, std::set<std::string>* told) {
    const double screen = (double)f.w * f.h;
    struct Word {
        glyph_trace::Area at;
        int layer, alpha;
        std::string text, picture;
    };
    std::vector<Word> words;
    bool seen = false;
    for (const glyph_trace::Quad& q : f.quads) {
        const glyph_trace::Picture* p = cells.find(q.name);
        if (!p || q.alpha < glyph_trace::kSeen) continue;
        const glyph_trace::Area src = glyph_trace::shown(q);
        for (const glyph_trace::CellWord& w : p->words) {
            const glyph_trace::Area word{w.l, w.t, w.r, w.b};
            if (glyph_trace::meet(word, src).area() >= 0.9 * word.area())
                words.push_back({glyph_trace::mapped(q, w.l, w.t, w.r, w.b), q.layer, q.alpha, w.text, q.name});
        }
    }
    for (const glyph_trace::Quad& c : f.quads) {
        const glyph_trace::Picture* p = cells.find(c.name);
        const auto b = r.boxes.find(c.box);
        if (!p || c.alpha < glyph_trace::kSeen || c.alpha >= 250 ||
            (c.box && b != r.boxes.end() && glyph_trace::covering(b->second.kind)))
            continue;
        const std::vector<glyph_trace::Area> parts = opaque_parts(c, *p);
        double area = 0;
        for (const glyph_trace::Area& a : parts) area += glyph_trace::meet(a, {0, 0, (double)f.w, (double)f.h}).area();
        if (parts.empty() || area >= 0.9 * screen) continue;
        const int through = 255 - c.alpha;   // the light the cover lets through
        const auto tell = [&](const std::string& text, const std::string& what) {
            if (told->insert(c.name + " " + text).second) out->push_back("frame " + std::to_string(f.frame) + ": " + what);
        };
        for (const glyph_trace::Glyph& g : f.glyphs) {
            if (!g.inked() || g.alpha < glyph_trace::kSeen || g.layer >= c.layer) continue;
            if (under({g.ix0, g.top(), g.ix1, g.bottom()}, parts) < 0.5) continue;
            seen = true;
            const int shows = g.alpha * through / 255;
            if (shows <= through - c.alpha + kSlack) continue;
            const auto t = r.texts.find(g.text);
            const std::string text = t == r.texts.end() ? "?" : t->second.text;
            tell(text, "the letters of \"" + text + "\" at alpha " + std::to_string(g.alpha) + " show through " + c.name +
                           " fading at alpha " + std::to_string(c.alpha) + " (seen at " + std::to_string(shows) +
                           ", above the " + std::to_string(std::max(0, through - c.alpha)) + " it leaves them)");
        }
        std::string own;
        int own_alpha = 0;
        for (const Word& w : words)
            if (w.picture == c.name && w.layer == c.layer && w.alpha > own_alpha) own = w.text, own_alpha = w.alpha;
        // Its words are not seen while it is drawn dark.
        const int light = (int)std::max({c.tint & 0xFF, (c.tint >> 8) & 0xFF, (c.tint >> 16) & 0xFF});
        if (own_alpha * light / 255 < glyph_trace::kSeen) own.clear();
        for (const Word& w : words) {
            // (The picture's own words under it are its twin's: an item lit over its plain form.)
            if (w.layer >= c.layer || w.picture == c.name || under(w.at, parts) < 0.5) continue;
            const int shows = w.alpha * through / 255;
            if (shows < glyph_trace::kSeen) continue;
            seen = true;
            if (own.empty()) continue;
            tell(w.text, "the word \"" + w.text + "\" of " + w.picture + " shows through " + c.name + " fading at alpha " +
                             std::to_string(c.alpha) + " (seen at " + std::to_string(shows) + ") with its own word \"" +
                             own + "\" at alpha " + std::to_string(own_alpha));
        }
    }
    if (seen) ++*judged;
}

// What fading covers show through in a trace, with the fixture's pictures.
inline std::vector<std::string> shown_through(const std::string& trace, const glyph_trace::Cells& cells, int* judged,
                                              std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> out;
    std::set<std::string> told;
    *judged = 0;
    if (!reader.read(trace, why, [&](const glyph_trace::Frame& f) { judge(f, reader, cells, judged, &out, &told); }))
        out.push_back("unread: " + *why);
    return out;
}

}   // namespace cover_through
