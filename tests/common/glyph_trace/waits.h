// Waits: a screen that stands still says why. Over three seconds (180 ticks of the script) in
// which nothing drawn moves or changes (no glyph, picture or fill moves, comes, goes or changes its
// texels or colour by a pixel; a fade or a pulse in place, by a few steps of alpha a frame, is no
// change: a caption fading in and out, a ring pulsing on a board; nor is what an indicator does,
// an ornament that turns, comes or glides), something on the screen names what to do: a key icon
// or a prompt that names a key, a cursor, pointer, bracket, frame or highlight on an item, a wait
// marker or an indicator (on some frame of the run). A word that blinks (its alpha jumps) moves.
// A title's prompt ("Press any button") does not stand alone for a second: the title is with it.
#pragma once

#include <functional>
#include <map>
#include <regex>
#include <vector>

#include "tests/common/glyph_trace/covers.h"
#include "tests/common/glyph_trace/scene.h"

namespace glyph_trace {

constexpr uint64_t kStillTicks = 180;

// Whether a quad draws an indicator of its picture.
inline bool draws_indicator(const Scene& s, const Quad& q) {
    const Picture* p = s.picture(q);
    if (!p) return false;
    const Area src = shown(q);
    for (const CellMark& m : p->marks) {
        const Area cell{m.l, m.t, m.r, m.b};
        if (m.kind == "indicator" && meet(cell, src).area() >= 0.8 * cell.area() && cell.area() >= 0.1 * src.area())
            return true;
    }
    return false;
}

// The most a thing's alpha may change from one frame to the next and leave the screen still: a
// fade over a quarter of a second or longer, a pulse as slow.
constexpr int kGlideAlpha = 16;

// What a frame draws, to whole pixels, each thing by its place and texels (its alpha beside it),
// but for its indicators: ornaments, which move nothing however they turn, bob, fade or glide.
using Things = std::map<std::string, int>;
inline Things drawn_of(const Scene& s) {
    Things d;
    char b[200];
    // The same thing drawn twice over itself in a frame (a fade's last frame drawn by both its
    // hooks) is one thing, at the brighter alpha.
    const auto add = [&](const std::string& key, int alpha) {
        const auto [it, fresh] = d.emplace(key, alpha);
        if (!fresh) it->second = std::max(it->second, alpha);
    };
    for (const Glyph& g : s.f.glyphs)
        if (!g.blank) {
            snprintf(b, sizeof b, "G%u %ld %ld %ld %ld", g.cp, std::lround(g.x0), std::lround(g.y0), std::lround(g.x1),
                     std::lround(g.y1));
            add(b, g.alpha);
        }
    for (const Quad& q : s.f.quads) {
        snprintf(b, sizeof b, "Q%ld %ld %ld %ld ", std::lround(q.tx0), std::lround(q.ty0), std::lround(q.tx1),
                 std::lround(q.ty1));
        if (draws_indicator(s, q)) continue;
        std::string k = b;
        snprintf(b, sizeof b, "%ld %ld %ld %ld ", std::lround(q.x0), std::lround(q.y0), std::lround(q.x1),
                 std::lround(q.y1));
        add(k + b + q.name, q.alpha);
    }
    for (const Fill& r : s.f.fills) {
        snprintf(b, sizeof b, "R%ld %ld %ld %ld %06X", std::lround(r.x0), std::lround(r.y0), std::lround(r.x1),
                 std::lround(r.y1), r.colour & 0xFFFFFF);
        add(b, (int)(r.colour >> 24));
    }
    return d;
}
// Whether a frame stands as the one before it: the same things in the same places, none of whose
// alpha jumps.
inline bool stands_as(const Things& before, const Things& now) {
    if (before.size() != now.size()) return false;
    for (auto a = before.begin(), b = now.begin(); a != before.end(); ++a, ++b)
        if (a->first != b->first || std::abs(a->second - b->second) > kGlideAlpha) return false;
    return true;
}

// What the last frame of each book's run of still frames drew.
inline Things& still_last(const Book& b) {
    thread_local std::map<const Book*, Things> last;
    return last[&b];
}
// Whether a frame of the book's run of still frames showed a mark that names what to do (a wait
// marker that pulses is seen on some frames of its run, not on all).
inline bool& still_marked(const Book& b) {
    thread_local std::map<const Book*, bool> marked;
    return marked[&b];
}

// Whether a text names a key ("A: confirm", "PRESS ANY BUTTON").
inline bool names_a_key(const std::string& text) {
    static const std::regex kKey(R"((^|[^A-Za-z])([ABXYLR]|ZL|ZR|[+-])\s*:|press|PRESS|Press|button|BUTTON)");
    return std::regex_search(text, kKey);
}
inline std::string folded_line(const Scene& s, const std::vector<size_t>& line) {
    std::string text;
    for (size_t i : line) text += folded(s.f.glyphs[i].cp);
    return text;
}

// The kinds of marks that name what to do.
constexpr const char* kNaming[] = {"icon",          "marker",        "indicator", "cursor", "pointer", "pointer_left",
                                   "bracket_left", "bracket_right", "frame",     "highlight"};
inline bool naming_mark(const Drawn& m, bool wordless) {
    for (const char* k : kNaming)
        if (m.kind == k && !(wordless && (m.kind == "marker" || m.kind == "indicator"))) return true;
    return false;
}

// What on the frame names what to do: its seen marks of those kinds (on a wordless frame no
// indicator or marker), a line or a picture's word that names a key. Empty when nothing does.
inline std::string what_names(const Scene& s, bool wordless = false) {
    for (const Drawn& m : s.marks)
        if (naming_mark(m, wordless)) return m.what;
    for (const std::vector<size_t>& line : s.lines)
        if (names_a_key(folded_line(s, line))) return "the line \"" + s.line_text(line) + "\"";
    for (const Letter& l : s.letters)
        if (!l.cp && names_a_key(l.word)) return l.what;
    return "";
}

// A few of the texts and pictures a frame shows, for a report.
inline std::string what_shows(const Scene& s) {
    std::string out;
    std::set<std::string> named;
    for (const std::vector<size_t>& line : s.lines) {
        if (named.size() >= 3) break;
        const std::string text = s.line_text(line);
        if (named.insert(text).second) out += (out.empty() ? "\"" : ", \"") + text + "\"";
    }
    for (const Quad& q : s.f.quads) {
        if (named.size() >= 6) break;
        if (q.alpha >= kSeen && named.insert(q.name).second) out += (out.empty() ? "" : ", ") + q.name;
    }
    return out.empty() ? "nothing" : out;
}

// A title that lost its title: a screen whose only words, for a second, are a prompt to press a
// key ("Press any button"), with no picture of a word, no title's, and no other text.
constexpr uint64_t kBareTicks = 60;
inline void judge_bare_prompt(Scene& s) {
    static const std::regex kPress(R"(press|PRESS|Press)");
    std::string prompt;
    bool other = false;
    for (const std::vector<size_t>& line : s.lines) {
        std::string text;
        for (size_t i : line)
            if (!s.f.glyphs[i].blank && s.f.glyphs[i].alpha >= kSeen) text += folded(s.f.glyphs[i].cp);
        if (text.empty()) continue;
        if (std::regex_search(text, kPress))
            prompt = s.line_text(line);
        else
            other = true;
    }
    for (const Letter& l : s.letters) other = other || !l.cp;
    uint64_t& since = s.b.bare_since;
    if (prompt.empty() || other) {
        since = 0;
        return;
    }
    if (!since) since = s.f.tick + 1;
    if (s.f.tick - (since - 1) + 1 < kBareTicks) return;   // its frames, this one counted
    s.found(kNoItem, "bare " + prompt,
            "the line \"" + prompt + "\" stands alone on its screen for a second: no title, no other word");
}

// A key row over nothing: a screen whose content goes while its keys stay (its list dropped at
// the start of its fade out, under the key row its backdrop carries). A frame shows only its
// keys when, of what is seen, every glyph stands on a line that names a key or on a key icon's
// row, every mark is a key icon, and every picture seen carries a word that names a key or a
// key icon; reported once such frames have stood a tenth of a second right after frames that
// showed more.
constexpr uint64_t kBareKeysTicks = 6;
inline void judge_bare_keys(Scene& s, const Sight& v) {
    const Frame& f = s.f;
    std::set<size_t> key_quads, key_glyphs;
    std::vector<Area> icon_rows;
    bool keys = false, more = false;
    for (const Drawn& m : s.marks) {
        if (m.kind != "icon") {
            more = true;
            continue;
        }
        keys = true;
        key_quads.insert(m.quad - 1);
        icon_rows.push_back(m.at);
    }
    for (const std::vector<size_t>& line : s.lines)
        if (names_a_key(folded_line(s, line))) key_glyphs.insert(line.begin(), line.end());
    std::string named;
    for (const Drawn& m : s.marks)
        if (m.kind == "icon" && named.empty()) named = m.what;
    for (const Letter& l : s.letters) {
        if (!l.cp) {
            if (names_a_key(l.word)) keys = true, key_quads.insert(l.quad - 1), named = l.what;
            continue;
        }
        const double cy = (l.ink.y0 + l.ink.y1) / 2;
        const bool on_icon_row = std::any_of(icon_rows.begin(), icon_rows.end(),
                                             [&](const Area& a) { return cy > a.y0 && cy < a.y1; });
        if (key_glyphs.count(l.glyph - 1)) {
            keys = true;
            if (named.empty()) named = "the line of " + l.what;
        } else if (!on_icon_row) {
            more = true;
        }
    }
    for (size_t qi = 0; qi < f.quads.size() && !more; qi++) {
        const Quad& q = f.quads[qi];
        if (key_quads.count(qi) || q.alpha < kSeen || !s.quad_seen(qi) || v.hidden(placed(q), q.layer)) continue;
        more = true;
    }
    uint64_t& since = s.b.bare_keys_since;
    const bool before = s.b.more_before;
    s.b.more_before = more;
    if (!keys || more) {
        since = 0;
        return;
    }
    if (!since) since = f.tick + 1, s.b.bare_keys_after_more = before;
    if (!s.b.bare_keys_after_more || f.tick - (since - 1) + 1 < kBareKeysTicks) return;
    s.found(kNoItem, "bare keys " + named,
            "the keys (" + named + ") stand over nothing since tick " + std::to_string(since - 1) +
                ": the screen's other letters, marks and pictures went while they stay");
}

// The frame in the run of still frames: a run that lasts kStillTicks with nothing that names what
// to do is reported once. What fades or pulses in its place and whatever an indicator does leave
// the screen still, and on a screen with no word at all (no glyph, no picture's word) an
// indicator or a marker does not say why it waits: a ring turning alone is no prompt.
inline void judge_still(Scene& s) {
    Book::Still& run = s.b.still;
    Things drawn = drawn_of(s);
    Things& last = still_last(s.b);
    if (!run.started || !stands_as(last, drawn)) {
        run = {s.f.frame, s.f.tick, 0, true, false};
        still_marked(s.b) = false;
    }
    last = std::move(drawn);
    bool& marked = still_marked(s.b);
    const bool wordless = s.letters.empty();
    for (size_t i = 0; i < s.marks.size() && !marked; i++) marked = naming_mark(s.marks[i], wordless);
    // A wait marker drawn with the cell round it (a small mark in a larger piece, which the
    // frame's marks do not take for the piece's) is seen all the same.
    for (size_t i = 0; i < s.f.quads.size() && !marked && !wordless; i++) {
        const Quad& q = s.f.quads[i];
        const Picture* p = q.alpha >= kSeen ? s.picture(q) : nullptr;
        if (!p) continue;
        const Area src = shown(q);
        for (const CellMark& m : p->marks)
            if (m.kind == "marker" && m.l >= src.x0 - 0.5 && m.r <= src.x1 + 0.5 && m.t >= src.y0 - 0.5 && m.b <= src.y1 + 0.5 &&
                (m.r - m.l) * (m.b - m.t) >= 0.01 * src.area()) {
                marked = true;
                break;
            }
    }
    if (run.reported || s.f.tick - run.tick < kStillTicks) return;
    if (marked || !what_names(s, wordless).empty()) return;
    run.reported = true;
    char d[240];
    snprintf(d, sizeof d, "frames %llu to %llu (ticks %llu to %llu): nothing drawn moves or changes (but for what fades or pulses in its place, and indicators) for %.1f s",
             (unsigned long long)run.frame,
             (unsigned long long)s.f.frame, (unsigned long long)run.tick, (unsigned long long)s.f.tick,
             (double)(s.f.tick - run.tick) / 60);
    s.found(kStill, "still " + std::to_string(run.frame),
            d + std::string(" and no prompt, cursor or wait mark names what to do; the screen shows ") + what_shows(s));
}

}   // namespace glyph_trace
