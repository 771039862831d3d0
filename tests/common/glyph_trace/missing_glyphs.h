// Letters a text asks for that its font does not draw: a layout steps over a character it finds no
// glyph for (a blank of a code that is no space), and a reader sees a hole in the word ("Game" and
// blanks where "の" stands); or the main game's layout draws its fallback circle for it, in a text
// that holds no circle. Judged on every run. And a glyph drawn that no font of the fixture holds.
#pragma once

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/scene.h"

namespace missing_glyphs {

// The codes a layout steps over as spaces: the spaces, the controls, nothing.
inline bool spacing(uint32_t cp) { return cp <= 0x20 || cp == 0x7F || cp == 0xA0 || cp == 0x3000; }
// What the main game's layout draws for a character its glyph map lacks.
constexpr uint32_t kFallback = 0x25CF;

// The first character of each text that a layout stepped over without a glyph; *laid counts the
// glyphs and blanks read.
inline std::vector<std::string> holes(const std::string& trace, int* laid, std::string* why) {
    glyph_trace::Book book;
    std::vector<std::string> out;
    std::set<std::string> named;
    *laid = 0;
    const bool read = glyph_trace::judge_frames(&book, trace, why, [&](glyph_trace::Scene& s) {
        for (const glyph_trace::Glyph& g : s.f.glyphs) {
            ++*laid;
            const auto t = s.b.trace.texts.find(g.text);
            const std::string text = t == s.b.trace.texts.end() ? "" : t->second.text;
            const bool hole = g.blank && !spacing(g.cp),
                       fallback = !g.blank && g.cp == kFallback && !text.empty() &&
                                  text.find(glyph_trace::utf8(kFallback)) == std::string::npos;
            if ((!hole && !fallback) || !named.insert(text + "|" + std::to_string(g.cp)).second) continue;
            char d[120];
            snprintf(d, sizeof d, " at pen %.1f, size %.1f, frame %llu: its font draws no glyph for it", g.pen, g.size,
                     (unsigned long long)s.f.frame);
            out.push_back((hole ? glyph_trace::char_name(g.cp) + " of the text \"" + text + "\" is a blank"
                                : "the fallback circle stands in the text \"" + text + "\"") +
                          d + ", " + s.box_of(g.box));
        }
    });
    if (!read) out.push_back("unread: " + *why);
    return out;
}

// The first character of each text drawn with a glyph that no font of the fixture's list holds: a
// face without it (a system face without kana) draws a box or nothing there. *drawn counts the
// glyphs drawn with ink; none judged when the list names no font.
inline std::vector<std::string> unheld(const std::string& trace, const glyph_trace::Cells& cells, int* drawn,
                                       std::string* why) {
    glyph_trace::Book book;
    std::vector<std::string> out;
    std::set<std::string> named;
    *drawn = 0;
    if (cells.fonts().empty()) return out;
    const auto held = [&](uint32_t cp) {
        for (const glyph_trace::FontPage& f : cells.fonts())
            if (f.glyphs.count(cp)) return true;
        return false;
    };
    const bool read = glyph_trace::judge_frames(&book, trace, why, [&](glyph_trace::Scene& s) {
        for (const glyph_trace::Glyph& g : s.f.glyphs) {
            if (!g.inked() || g.alpha < glyph_trace::kSeen) continue;
            ++*drawn;
            if (held(g.cp)) continue;
            const auto t = s.b.trace.texts.find(g.text);
            const std::string text = t == s.b.trace.texts.end() ? "" : t->second.text;
            if (!named.insert(text + "|" + std::to_string(g.cp)).second) continue;
            char d[120];
            snprintf(d, sizeof d, " at pen %.1f, size %.1f, frame %llu: no font of the fixture holds it", g.pen, g.size,
                     (unsigned long long)s.f.frame);
            out.push_back(glyph_trace::char_name(g.cp) + " of the text \"" + text + "\" is drawn" + d + ", " +
                          s.box_of(g.box));
        }
    });
    if (!read) out.push_back("unread: " + *why);
    return out;
}

}   // namespace missing_glyphs
