// Blinks: what stands on a screen stays. A text (a line's words, a picture's word) that has stood
// half a second, or a list's row with no text in it, that vanishes abruptly and comes back at the
// same place within half a second, while the texts beside it stand all the while and nothing new
// is drawn, is a blink: a list rebuilt from nothing, a row opened anew. What blinks by design is left alone: a
// text that fades (its alpha moving in the frames before it goes), a screen that changes (a text
// beside it goes, words new to the screen come, a text comes where it was: a page turn, a menu
// opened and closed, a fade between screens), a text that moves or shakes, a mark (a wait mark, a
// pulsing cursor), a text alone on its screen, a prompt that blinks (shown less than half a second
// at a time, or back within five seconds of its last return).
#pragma once

#include "tests/common/glyph_trace/scene.h"

namespace glyph_trace {

constexpr uint64_t kBlinkTicks = 30;    // gone no longer than this, and back
constexpr uint64_t kBlinkStood = 30;    // a text stood this long before it went
constexpr uint64_t kBlinkRepeat = 300;  // back this soon after the last return: a designed blink

// The kinds of box that are a list's row: a row or entry of a list or menu, a record's row panel
// (a key row is a strip of keys, not a list's).
inline bool list_row(const std::string& kind) {
    return kind != "key_row" && (kind.find("row") != std::string::npos || kind.find("entry") != std::string::npos);
}

inline void judge_blinks(Scene& s) {
    const Frame& f = s.f;
    Book::Blinks& b = s.b.blinks;
    const uint64_t tick = f.tick;
    // The texts drawn, by their words and place; and each box's words.
    std::map<std::string, Book::Shown> texts;
    std::map<uint32_t, std::set<std::string>> in_box;
    const auto shown = [&](const std::string& words, const Area& at, int alpha, uint32_t box, const std::string& what) {
        const Box* in = s.box(box);
        const std::string key = words + " " + whole(at) + " " + (in ? in->kind : "no box");
        in_box[box].insert(words);
        Book::Shown& t = texts[key];
        if (!t.what.empty()) {
            t.alpha = std::max(t.alpha, alpha);
            return;
        }
        const auto was = b.texts.find(key);
        t = {was == b.texts.end() ? tick : was->second.since, alpha, was == b.texts.end() ? -1 : was->second.alpha, at,
             "text", words, what};
    };
    for (const std::vector<size_t>& line : s.lines) {
        std::string words;
        const Glyph* first = nullptr;
        int alpha = 0;
        Area at{1e9, 1e9, -1e9, -1e9};
        for (size_t i : line) {
            const Glyph& g = f.glyphs[i];
            words += utf8(g.cp);
            if (!g.inked() || g.alpha < kSeen) continue;
            if (!first) first = &g;
            alpha = std::max(alpha, g.alpha);
            at = {std::min(at.x0, g.ix0), std::min(at.y0, g.y0), std::max(at.x1, g.ix1), std::max(at.y1, g.y1)};
        }
        if (!first) continue;
        const size_t a = words.find_first_not_of(' '), e = words.find_last_not_of(' ');
        words = "\"" + words.substr(a, e - a + 1) + "\"";
        shown(words, at, alpha, first->box,
              "the text " + words + " at " + rect(at.x0, at.y0, at.x1, at.y1) + ", " + s.box_of(first->box));
    }
    for (const Letter& l : s.letters)
        if (!l.cp) shown("\"" + l.word + "\" of " + f.quads[l.quad - 1].name, l.ink, f.quads[l.quad - 1].alpha, l.box, l.what);
    // The rows drawn: each box of a list's row something is drawn in, with its words.
    const auto meets = [](const Area& a, const Area& c) {
        const double o = meet(a, c).area();
        return o > 0 && o >= 0.5 * std::min(a.area(), c.area());
    };
    const auto row_at = [&](const std::map<std::string, Book::Shown>& in, const Book::Shown& r, bool same_words) {
        for (const auto& [k, o] : in)
            if (o.kind == r.kind && meets(o.at, r.at) && (!same_words || o.words == r.words)) return &o;
        return (const Book::Shown*)nullptr;
    };
    std::set<uint32_t> drawn;
    for (const Glyph& g : f.glyphs)
        if (!g.blank && g.alpha >= kSeen) drawn.insert(g.box);
    for (const Quad& q : f.quads)
        if (q.alpha >= kSeen) drawn.insert(q.box);
    for (const Fill& r : f.fills)
        if ((r.colour >> 24) >= kSeen) drawn.insert(r.box);
    std::map<std::string, Book::Shown> rows;
    for (uint32_t id : drawn) {
        const Box* box = s.box(id);
        if (!box || !list_row(box->kind)) continue;
        std::string words;
        for (const std::string& w : in_box[id]) words += w + " ";
        Book::Shown r{tick, 255, -1, {box->x0, box->y0, box->x1, box->y1}, box->kind, words, ""};
        if (const Book::Shown* was = row_at(b.rows, r, false)) r.since = was->since;
        r.what = "the " + box->kind + " " + rect(r.at.x0, r.at.y0, r.at.x1, r.at.y1) +
                 (words.empty() ? std::string(" (no text in it)") : " holding " + words);
        rows[box->kind + " " + whole(r.at)] = r;
    }
    std::set<std::string> words_now, words_before;
    for (const auto& [k, t] : texts) words_now.insert(t.words);
    for (const auto& [k, t] : b.texts) words_before.insert(t.words);

    // The groups gone: back, or the screen changed (a text beside them gone, words new to the
    // screen, a text over the place of one gone), or gone too long.
    for (auto g = b.gone.begin(); g != b.gone.end();) {
        bool stands = std::all_of(g->others.begin(), g->others.end(), [&](const std::string& k) { return texts.count(k); });
        for (auto p = g->pieces.begin(); stands && p != g->pieces.end();) {
            const bool row = p->second.kind != "text";
            if (row ? !row_at(rows, p->second, true) : !texts.count(p->first)) {
                ++p;
                continue;
            }
            const auto last = b.back.find(p->first);
            if (last == b.back.end() || tick - last->second > kBlinkRepeat) {
                char d[200];
                snprintf(d, sizeof d, " is gone from frame %llu (tick %llu) and back %s at frame %llu (after %llu ticks)",
                         (unsigned long long)g->frame, (unsigned long long)g->tick, row ? "over its place" : "at its place",
                         (unsigned long long)f.frame, (unsigned long long)(tick - g->tick));
                s.found(kBlink, "blink " + p->first,
                        p->second.what + d + ", while the " + std::to_string(g->others.size()) +
                            " texts beside it stand: it blinks");
            }
            b.back[p->first] = tick;
            p = g->pieces.erase(p);
        }
        bool changed = !stands || tick - g->tick > kBlinkTicks;
        for (const auto& [k, t] : texts) {
            if (changed) break;
            if (g->others.count(k)) continue;
            changed = !g->before.count(t.words) ||
                      std::any_of(g->pieces.begin(), g->pieces.end(),
                                  [&](const auto& p) { return p.second.kind == "text" && meet(p.second.at, t.at).area() > 0; });
        }
        g = changed || g->pieces.empty() ? b.gone.erase(g) : g + 1;
    }
    // What went in this frame: texts that stood steady half a second (not moved: their words drawn
    // elsewhere), empty rows that stood three frames; with the texts that stay beside them, where
    // nothing new to the screen came.
    Book::Gone g{f.frame, tick, {}, {}, words_before};
    bool fresh = false;
    for (const auto& [k, t] : texts) fresh = fresh || !words_before.count(t.words);
    // A text gone where a popup's box now stands over or beside it (within a 96th of the screen's
    // width of its place: its frame would cut it) is hidden by the popup, not blinking.
    const double beside = f.w / 96.0;
    std::vector<Area> popups;
    for (uint32_t id : drawn)
        if (const Box* box = s.box(id); box && over_screen(box->kind))
            popups.push_back({box->x0 - beside, box->y0 - beside, box->x1 + beside, box->y1 + beside});
    const auto hidden = [&](const Area& at) {
        return std::any_of(popups.begin(), popups.end(), [&](const Area& p) { return meet(p, at).area() > 0; });
    };
    for (const auto& [k, t] : b.texts) {
        if (texts.count(k)) {
            g.others.insert(k);
            continue;
        }
        if (!words_now.count(t.words) && !hidden(t.at) && tick - t.since >= kBlinkStood + 1 && t.alpha >= 128 && t.alpha_before >= 0 &&
            std::abs(t.alpha - t.alpha_before) <= 8)
            g.pieces[k] = t;
    }
    // (A row that holds words is judged by its words.)
    for (const auto& [k, r] : b.rows)
        if (r.words.empty() && !row_at(rows, r, false) && tick - r.since >= 3) g.pieces[k] = r;
    if (!fresh && !g.pieces.empty() && !g.others.empty()) b.gone.push_back(g);
    b.texts = std::move(texts);
    b.rows = std::move(rows);
}

}   // namespace glyph_trace
