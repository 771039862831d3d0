// Under a notice the keys of the page behind are all faint: while a notice, question, popup or
// dialog stands (its letters at full alpha, 90 % or more), a key row clear of its box (a box of the
// key_row kind) shows its discs and letters in one light (no two more than kSpread apart), and no
// more than kFaint of the notice's brightest letters' light, a piece's light being its alpha times
// its tint's brightest channel. A row whose grey keys come out brighter than its lit ones, or a lit
// row, reads as keys that act under the notice. A notice takes the keys when it shows keys of its
// own (a key icon its picture marks, drawn in its box): one with none (an item's name passing by)
// leaves the page its keys. Told once a row's place and notice, the first dozen.
#pragma once

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/key_light.h"
#include "tests/common/glyph_trace/scene.h"
#include "tests/common/glyph_trace/trace.h"

namespace notice_rows {

constexpr double kFull = 0.9;
constexpr double kFaint = 0.6;
constexpr double kSpread = 24;   // of 255
constexpr size_t kTold = 12;

using key_light::light;

// The frames on which a key row behind a standing notice stands in two lights or lit; judged
// counts the frames with a notice standing and a key row clear of it.
inline std::vector<std::string> lit_behind(const std::string& trace, const glyph_trace::Cells& cells, int* judged,
                                           std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::set<std::string> told;
    *judged = 0;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        struct Lights {
            double lo = 1e9, hi = -1;
            void add(double l) { lo = std::min(lo, l), hi = std::max(hi, l); }
        };
        std::map<uint32_t, Lights> notices, rows;
        const auto kind_of = [&](uint32_t id) {
            const auto b = id ? reader.boxes.find(id) : reader.boxes.end();
            return b == reader.boxes.end() ? std::string() : b->second.kind;
        };
        const auto notice = [](const std::string& k) {
            return glyph_trace::over_screen(k) && k.find("window") == std::string::npos;
        };
        std::map<uint32_t, int> letters;   // a notice's letters' highest alpha
        for (const glyph_trace::Glyph& g : f.glyphs) {
            if (!g.inked() || g.alpha < glyph_trace::kSeen) continue;
            const std::string k = kind_of(g.box);
            if (notice(k)) notices[g.box].add(light(g.alpha, g.tint)), letters[g.box] = std::max(letters[g.box], g.alpha);
            else if (k == "key_row") rows[g.box].add(light(g.alpha, g.tint));
        }
        std::set<uint32_t> keyed;   // notices showing a key icon
        for (const glyph_trace::Quad& q : f.quads) {
            if (q.alpha < glyph_trace::kSeen) continue;
            const std::string k = kind_of(q.box);
            if (k == "key_row") rows[q.box].add(light(q.alpha, q.tint));
            if (!notice(k) || keyed.count(q.box)) continue;
            const glyph_trace::Picture* p = cells.find(q.name);
            if (!p) continue;
            const glyph_trace::Area src = glyph_trace::shown(q);
            for (const glyph_trace::CellMark& m : p->marks)
                if (m.kind == "icon" && glyph_trace::meet(src, {m.l, m.t, m.r, m.b}).area() >= 0.5 * (m.r - m.l) * (m.b - m.t))
                    keyed.insert(q.box);
        }
        bool counted = false;
        for (const auto& [nid, n] : notices) {
            if (letters[nid] < kFull * 255 || !keyed.count(nid)) continue;
            const glyph_trace::Box& nb = reader.boxes[nid];
            for (const auto& [rid, r] : rows) {
                const glyph_trace::Box& rb = reader.boxes[rid];
                const glyph_trace::Area in = glyph_trace::meet({nb.x0, nb.y0, nb.x1, nb.y1}, {rb.x0, rb.y0, rb.x1, rb.y1});
                if (in.w() > 0 && in.h() > 0) continue;
                if (!counted) ++*judged, counted = true;
                const bool two = r.hi - r.lo > kSpread, lit = r.hi > kFaint * n.hi;
                if (!two && !lit) continue;
                const std::string place = glyph_trace::rect(rb.x0, rb.y0, rb.x1, rb.y1);
                if (found.size() >= kTold || !told.insert(place + nb.kind).second) continue;
                char s[400];
                snprintf(s, sizeof s,
                         "frame %llu (tick %llu): the key row %s behind the %s %s stands %s (its pieces lit %.0f to %.0f, "
                         "the notice's letters %.0f)",
                         (unsigned long long)f.frame, (unsigned long long)f.tick, place.c_str(), nb.kind.c_str(),
                         glyph_trace::rect(nb.x0, nb.y0, nb.x1, nb.y1).c_str(), two ? "in two lights" : "lit", r.lo,
                         r.hi, n.hi);
                found.push_back(s);
            }
        }
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

}  // namespace notice_rows
