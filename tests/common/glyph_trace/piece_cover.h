// The board's pieces keep off one another: on a frame where two pieces stand (quads of pictures whose
// names start with one of the given, in no box, at full alpha, that show a region the list names a
// picture and lie in no region it names a mark: a dial or a marker points over what it marks), the ink of one drawn later (its texels
// outside the regions its picture leaves clear) meets the ink of one drawn before it only where
// the earlier one is its ground: the earlier piece's ink holds the later one's wholly (on the
// frame). A picture over the whole frame (the board, a fade) is everyone's ground, and a picture
// drawn again over itself (the same texels) is its own echo. A piece that covers part of another
// cuts it at its edge, unless what it covers is hidden already by what is drawn between them (a
// panel the later piece stands on). Told once a pair and place, the first dozen.
#pragma once

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/key_bars.h"
#include "tests/common/glyph_trace/scene.h"
#include "tests/common/glyph_trace/trace.h"

namespace piece_cover {

using glyph_trace::Area;

// Whether a quad showing src of p shows a piece's picture.
inline bool shows_picture(const glyph_trace::Picture& p, const Area& src) {
    bool picture = false;
    for (const glyph_trace::CellMark& m : p.marks) {
        const Area in = glyph_trace::meet(src, {m.l, m.t, m.r, m.b});
        if (in.w() <= 0 || in.h() <= 0) continue;
        if (glyph_trace::mark_kind(m.kind) && src.x0 >= m.l && src.x1 <= m.r && src.y0 >= m.t && src.y1 <= m.b)
            return false;
        picture = picture || m.kind == "picture";
    }
    return picture;
}

constexpr double kSlack = 1;   // pixels two inks may meet by
constexpr size_t kTold = 12;

// The frames on which a piece covers part of another's ink; judged counts the frames with two
// pieces standing.
inline std::vector<std::string> cut(const std::string& trace, const glyph_trace::Cells& cells,
                                    const std::vector<std::string>& pieces, int* judged, std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::set<std::string> told;
    std::map<std::string, Area> inks;
    *judged = 0;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        struct Standing {
            const glyph_trace::Quad* q;
            Area ink;
        };
        std::vector<Standing> standing;
        // Whether the quads drawn after under and before over hide all of a region.
        const auto hidden = [&](const glyph_trace::Quad* under, const glyph_trace::Quad* over, const Area& a) {
            std::vector<Area> between;
            for (const glyph_trace::Quad* q = under + 1; q < over; q++)
                if (!q->box && q->alpha >= 255) between.push_back(glyph_trace::placed(*q));
            for (double y = a.y0 + 0.5; y < a.y1; y += 1)
                for (double x = a.x0 + 0.5; x < a.x1; x += 1)
                    if (std::none_of(between.begin(), between.end(), [&](const Area& h) {
                            return x >= h.x0 && x < h.x1 && y >= h.y0 && y < h.y1;
                        }))
                        return false;
            return true;
        };
        for (const glyph_trace::Quad& q : f.quads) {
            const bool piece = !q.box && q.alpha >= 255 && q.tx0 != q.tx1 && q.ty0 != q.ty1 &&
                               std::any_of(pieces.begin(), pieces.end(),
                                           [&](const std::string& n) { return q.name.rfind(n, 0) == 0; });
            const glyph_trace::Picture* p = piece ? cells.find(q.name) : nullptr;
            if (!p) continue;
            const Area src = glyph_trace::shown(q);
            if (!shows_picture(*p, src)) continue;
            const std::string key = q.name + " " + glyph_trace::whole(src);
            const auto it = inks.find(key);
            const Area ink = glyph_trace::meet(
                key_bars::laid(q, it != inks.end() ? it->second : (inks[key] = p->repeats ? src : key_bars::ink_bounds(*p, src))),
                {0, 0, (double)f.w, (double)f.h});
            const bool whole = ink.x0 <= 0.5 && ink.y0 <= 0.5 && ink.x1 >= f.w - 0.5 && ink.y1 >= f.h - 0.5;
            if (ink.w() > 0 && ink.h() > 0 && !whole) standing.push_back({&q, ink});
        }
        if (standing.size() >= 2) ++*judged;
        for (size_t b = 1; b < standing.size(); b++)
            for (size_t a = 0; a < b; a++) {
                const Area &over = standing[b].ink, &under = standing[a].ink;
                const Area in = glyph_trace::meet(over, under);
                if (in.w() <= kSlack || in.h() <= kSlack) continue;
                if (over.x0 >= under.x0 - kSlack && over.x1 <= under.x1 + kSlack && over.y0 >= under.y0 - kSlack &&
                    over.y1 <= under.y1 + kSlack)
                    continue;
                const glyph_trace::Quad &qo = *standing[b].q, &qu = *standing[a].q;
                if (qo.name == qu.name && glyph_trace::whole(glyph_trace::shown(qo)) == glyph_trace::whole(glyph_trace::shown(qu)))
                    continue;
                if (hidden(&qu, &qo, in)) continue;
                if (found.size() >= kTold ||
                    !told.insert(qo.name + " " + glyph_trace::whole(over) + " " + qu.name + " " + glyph_trace::whole(under))
                         .second)
                    continue;
                char s[500];
                snprintf(s, sizeof s, "frame %llu (tick %llu): %s's ink %s covers %s of %s's ink %s",
                         (unsigned long long)f.frame, (unsigned long long)f.tick, qo.name.c_str(),
                         glyph_trace::rect(over.x0, over.y0, over.x1, over.y1).c_str(),
                         glyph_trace::rect(in.x0, in.y0, in.x1, in.y1).c_str(), qu.name.c_str(),
                         glyph_trace::rect(under.x0, under.y0, under.x1, under.y1).c_str());
                found.push_back(s);
            }
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

}  // namespace piece_cover
