// Letters over a fading notice: while a notice, question, popup or dialog fades in or out (some of
// its pieces below full light), the letters drawn over it outside its pieces that fade the other
// way (the screen's key row coming back over its veil as it goes) take the light it has lost, no
// more: their highest alpha and its pieces' highest add up to full light at most (kSlack for
// rounding). Letters fading with it (its own keys) are its own. A letter at half its text
// colour's alpha already shows whole, so a row faded by its colour alone comes whole while the
// notice's letters still stand. Told once a box and text.
#pragma once

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/scene.h"

namespace notice_keys {

constexpr int kSlack = 24;   // alpha two lights may pass full light by (rounding of both)

// The kinds of box that fade over a screen with its keys: a window (a page's message) is not one.
inline bool notice_kind(const std::string& kind) {
    return glyph_trace::over_screen(kind) && kind.find("window") == std::string::npos;
}

struct Lit {
    int lo = 256, hi = -1, first = 1 << 30;   // its pieces' lowest and highest alpha, its first layer
    glyph_trace::Area at{1e9, 1e9, -1e9, -1e9};
    void add(int alpha, int layer, const glyph_trace::Area& a) {
        lo = std::min(lo, alpha), hi = std::max(hi, alpha), first = std::min(first, layer);
        at = {std::min(at.x0, a.x0), std::min(at.y0, a.y0), std::max(at.x1, a.x1), std::max(at.y1, a.y1)};
    }
};

// What the frame before showed: each box's lowest and highest alpha added, each text's highest.
struct Before {
    std::map<std::string, int> boxes, texts;   // by the box's kind and place, by the text's words
};

// One frame's findings; judged counts the frames of a fading box.
inline void judge(const glyph_trace::Frame& f, const glyph_trace::TraceReader& r, int* judged,
                  std::vector<std::string>* out, std::set<std::string>* told, Before* before) {
    std::map<uint32_t, Lit> boxes;
    // A box's and a text's ids are new on each frame: they are known again by what they are.
    const auto box_key = [&](uint32_t id) {
        const auto b = r.boxes.find(id);
        return b == r.boxes.end() ? std::string()
                                  : b->second.kind + " " + glyph_trace::whole({b->second.x0, b->second.y0, b->second.x1, b->second.y1});
    };
    const auto text_key = [&](uint32_t id) {
        const auto t = r.texts.find(id);
        return t == r.texts.end() ? std::string() : t->second.text;
    };
    std::map<std::string, int> texts;
    for (const glyph_trace::Glyph& g : f.glyphs)
        if (g.text && g.inked()) texts[text_key(g.text)] = std::max(texts[text_key(g.text)], g.alpha);
    const auto alpha_before = [](const std::map<std::string, int>& m, const std::string& key) {
        const auto i = m.find(key);
        return i == m.end() ? 0 : i->second;
    };
    const auto kind_of = [&](uint32_t id) {
        const auto b = r.boxes.find(id);
        return b == r.boxes.end() ? std::string() : b->second.kind;
    };
    for (const glyph_trace::Glyph& g : f.glyphs)
        if (g.box && g.inked() && notice_kind(kind_of(g.box))) boxes[g.box].add(g.alpha, g.layer, {g.x0, g.y0, g.x1, g.y1});
    for (const glyph_trace::Quad& q : f.quads)
        if (q.box && notice_kind(kind_of(q.box))) boxes[q.box].add(q.alpha, q.layer, glyph_trace::placed(q));
    for (const glyph_trace::Fill& r : f.fills)
        if (r.box && notice_kind(kind_of(r.box))) boxes[r.box].add((int)(r.colour >> 24), r.layer, {r.x0, r.y0, r.x1, r.y1});
    for (const auto& [id, lit] : boxes) {
        if (lit.hi < glyph_trace::kSeen || lit.lo >= 255 - kSlack) continue;   // gone, or standing whole
        ++*judged;
        const int way = lit.lo + lit.hi - alpha_before(before->boxes, box_key(id));   // below 0: going
        int keys = 0;
        const glyph_trace::Glyph* brightest = nullptr;
        for (const glyph_trace::Glyph& g : f.glyphs) {
            if (g.box == id || !g.inked() || g.layer <= lit.first || g.alpha < glyph_trace::kSeen) continue;
            const int own = texts[text_key(g.text)] - alpha_before(before->texts, text_key(g.text));
            if (!((way < 0 && own > 0) || (way > 0 && own < 0))) continue;   // fading with it, or standing
            const glyph_trace::Area a = glyph_trace::meet({g.x0, g.y0, g.x1, g.y1}, lit.at);
            if (a.w() > 0 && a.h() > 0) continue;   // drawn on it: its own
            if (g.alpha > keys) keys = g.alpha, brightest = &g;
        }
        if (!brightest || keys + lit.hi <= 255 + kSlack) continue;
        const auto t = r.texts.find(brightest->text);
        const std::string text = t == r.texts.end() ? "?" : t->second.text;
        if (!told->insert(kind_of(id) + " " + text).second) continue;
        out->push_back("frame " + std::to_string(f.frame) + ": the letters \"" + text + "\" at alpha " +
                       std::to_string(keys) + " over the " + kind_of(id) + " fading (its pieces at alpha " +
                       std::to_string(lit.lo) + " to " + std::to_string(lit.hi) + "): lit before it has gone");
    }
    before->boxes.clear();
    for (const auto& [id, lit] : boxes) before->boxes[box_key(id)] = lit.lo + lit.hi;
    before->texts = std::move(texts);
}

// The letters lit over a fading notice in a trace.
inline std::vector<std::string> lit_over(const std::string& trace, int* judged, std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> out;
    std::set<std::string> told;
    Before before;
    *judged = 0;
    if (!reader.read(trace, why, [&](const glyph_trace::Frame& f) { judge(f, reader, judged, &out, &told, &before); }))
        out.push_back("unread: " + *why);
    return out;
}

}   // namespace notice_keys
