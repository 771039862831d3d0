// A label read as one (its pieces on one row, no gap between neighbours wider than a blank) is set
// in one face and size: a glyph's face is its font at its cell's size, a picture's word its
// picture at its scale (pixels a texel). Two neighbours of one row whose inks stand within a blank
// of each other in two faces read as a word or number changing face within it ("SCENE" in the font,
// its "1" a digit picture; digits with a per-cent sign of another atlas or scale). Two letters of
// one line that a blank of its text parts are two words (a line may set a word larger on purpose);
// a picture's word inside a key icon of its picture names the key, not part of the label beside
// it; letters of two boxes of the layout are two items (a hint passing over a message); a word of
// a picture's art (its quad shows more than the word: a backdrop's "Tracks" with the
// figures the game sets beside it) is no letter the game sets. A per-cent sign of its figure's own
// picture set smaller than the figure is that face set small. Judged once both stand.
#pragma once

#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/scene.h"

namespace label_faces {

using glyph_trace::Letter;
using glyph_trace::Scene;

// A letter's face: its font or picture and its size or scale; blank the width of a blank beside
// it (0 for a picture's word).
struct Face {
    std::string of;
    double size = 0;
    double blank = 0;
    std::string name() const {
        char d[200];
        if (of.empty()) snprintf(d, sizeof d, "the font at size %.0f", size);
        else snprintf(d, sizeof d, "%s at %.2f px a texel", of.c_str(), size);
        return d;
    }
    // One face: sizes within a twentieth (a picture's cell sized in whole units rounds its scale).
    bool same(const Face& o) const { return of == o.of && std::abs(size - o.size) <= 0.05 * std::max(size, o.size); }
};
inline Face face_of(const Scene& s, const Letter& l) {
    if (l.glyph) {
        const glyph_trace::Glyph& g = s.f.glyphs[l.glyph - 1];
        return {"", g.size, g.cp < 0x80 ? 0.5 * g.size : g.size};
    }
    const glyph_trace::Quad& q = s.f.quads[l.quad - 1];
    return {q.name, std::abs((q.y1 - q.y0) / (q.ty1 - q.ty0)), 0};
}

// A picture's word of its art (a quad that shows more than the word) or inside a key icon its
// picture marks.
inline bool art_or_icon(const Scene& s, const Letter& l) {
    if (!l.quad) return false;
    const glyph_trace::Quad& q = s.f.quads[l.quad - 1];
    if (glyph_trace::placed(q).w() >= 2.5 * l.ink.w()) return true;
    const glyph_trace::Picture* p = s.picture(q);
    if (!p) return false;
    for (const glyph_trace::CellMark& m : p->marks) {
        if (m.kind != "icon") continue;
        const glyph_trace::Area at = glyph_trace::mapped(q, m.l, m.t, m.r, m.b);
        if (glyph_trace::meet(at, l.ink).area() >= 0.9 * l.ink.area()) return true;
    }
    return false;
}

// Whether a blank of the line of the glyphs a (left) and b stands between them.
inline bool parted_by_blank(const Scene& s, const Letter& a, const Letter& b) {
    if (!a.glyph || !b.glyph) return false;
    const glyph_trace::Glyph &ga = s.f.glyphs[a.glyph - 1], &gb = s.f.glyphs[b.glyph - 1];
    if (ga.line != gb.line) return false;
    for (const glyph_trace::Glyph& k : s.f.glyphs)
        if (k.blank && k.line == ga.line && k.pen >= ga.pen + 0.5 && k.pen < gb.pen - 0.5) return true;
    return false;
}

// b a per-cent sign of the picture of the digit a before it, drawn smaller.
inline bool small_sign(const Scene& s, const Letter& a, const Letter& b) {
    if (!a.quad || !b.quad || b.word != "%" || a.word.size() != 1 || !isdigit((unsigned char)a.word[0])) return false;
    const glyph_trace::Quad &qa = s.f.quads[a.quad - 1], &qb = s.f.quads[b.quad - 1];
    const auto scale = [](const glyph_trace::Quad& q) { return std::abs((q.y1 - q.y0) / (q.ty1 - q.ty0)); };
    return qa.name == qb.name && scale(qb) < 0.95 * scale(qa);
}

inline void judge(Scene& s, std::vector<std::string>* out, std::set<std::string>* told, int* pairs) {
    std::vector<const Letter*> shown;
    for (const Letter& l : s.letters)
        if (s.on_screen(l) && l.ink.w() > 0 && l.ink.h() > 0 && s.standing(l.place) && !art_or_icon(s, l))
            shown.push_back(&l);
    for (const Letter* a : shown) {
        // Its right neighbour on its row: the nearest letter starting past a's middle whose ink
        // rows meet a's by half the lower.
        const Letter* b = nullptr;
        for (const Letter* o : shown) {
            if (o == a || o->ink.x0 <= 0.5 * (a->ink.x0 + a->ink.x1) || o->ink.x1 <= a->ink.x1) continue;
            const double rows = std::min(a->ink.y1, o->ink.y1) - std::max(a->ink.y0, o->ink.y0);
            if (rows < 0.5 * std::min(a->ink.h(), o->ink.h())) continue;
            if (!b || o->ink.x0 < b->ink.x0) b = o;
        }
        if (!b) continue;
        const Face fa = face_of(s, *a), fb = face_of(s, *b);
        // A blank: a glyph's space, else half the taller ink.
        double blank = std::max(fa.blank, fb.blank);
        if (blank <= 0) blank = 0.5 * std::max(a->ink.h(), b->ink.h());
        const double gap = b->ink.x0 - a->ink.x1;
        if (gap > blank || a->box != b->box || parted_by_blank(s, *a, *b)) continue;
        ++*pairs;
        if (fa.same(fb) || small_sign(s, *a, *b)) continue;
        const std::string aw = a->cp ? glyph_trace::utf8(a->cp) : a->word, bw = b->cp ? glyph_trace::utf8(b->cp) : b->word;
        if (!told->insert(a->key + " | " + b->key + " | " + fa.name() + " | " + fb.name()).second) continue;
        char d[160];
        snprintf(d, sizeof d, "frame %llu: \"%s\" and \"%s\" stand %.1f px apart ink to ink (a blank is %.1f) in two faces, ",
                 (unsigned long long)s.f.frame, aw.c_str(), bw.c_str(), gap, blank);
        out->push_back(d + fa.name() + " and " + fb.name() + ": one label in two faces; " + a->what + ", then " + b->what);
    }
}

// The faults of the trace; pairs counts the neighbours judged.
inline std::vector<std::string> mixed(const std::string& trace, const glyph_trace::Cells& cells, int* pairs,
                                      std::string* why) {
    *pairs = 0;
    return glyph_trace::findings(trace, cells, why, [&](Scene& s, std::vector<std::string>* out, std::set<std::string>* told) {
        judge(s, out, told, pairs);
    });
}

// A box's figures (its digits, in the font or a picture's) stand in one size: a panel's values set
// in two faces of two heights (its per-cent figures in a picture's digits, its play time in the
// font set larger) read as values of two kinds. Its digits' ink heights stand within kTaller of
// each other. Told once a box's kind; judged counts the boxes (by frame) with two digits or more.
constexpr double kTaller = 1.15;
inline bool digit(const Letter& l) {
    if (l.cp) return (l.cp >= '0' && l.cp <= '9') || (l.cp >= 0xFF10 && l.cp <= 0xFF19);
    return l.word.size() == 1 && isdigit((unsigned char)l.word[0]);
}
inline std::vector<std::string> figure_sizes(const std::string& trace, const glyph_trace::Cells& cells, int* boxes,
                                             std::string* why) {
    *boxes = 0;
    return glyph_trace::findings(trace, cells, why, [&](Scene& s, std::vector<std::string>* out, std::set<std::string>* told) {
        std::map<uint32_t, std::pair<const Letter*, const Letter*>> by_box;   // its shortest digit and tallest
        std::map<uint32_t, int> count;
        for (const Letter& l : s.letters) {
            if (!l.box || !digit(l) || !s.on_screen(l) || l.ink.h() <= 0 || !s.standing(l.place)) continue;
            auto& [low, high] = by_box[l.box];
            if (!low || l.ink.h() < low->ink.h()) low = &l;
            if (!high || l.ink.h() > high->ink.h()) high = &l;
            count[l.box]++;
        }
        for (const auto& [id, pair] : by_box) {
            if (count[id] < 2) continue;
            ++*boxes;
            const Letter &low = *pair.first, &high = *pair.second;
            if (high.ink.h() <= kTaller * low.ink.h()) continue;
            const glyph_trace::Box* b = s.box(id);
            const std::string kind = b ? b->kind : "box";
            if (!told->insert(kind).second) continue;
            const std::string lw = low.cp ? glyph_trace::utf8(low.cp) : low.word, hw = high.cp ? glyph_trace::utf8(high.cp) : high.word;
            char d[200];
            snprintf(d, sizeof d, "frame %llu: the figures of the %s stand in two sizes: \"%s\" %.1f px tall, \"%s\" %.1f px tall; ",
                     (unsigned long long)s.f.frame, kind.c_str(), lw.c_str(), low.ink.h(), hw.c_str(), high.ink.h());
            out->push_back(d + low.what + ", then " + high.what);
        }
    });
}

}   // namespace label_faces
