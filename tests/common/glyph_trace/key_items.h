// A key row that offers a choice stands over what it chooses: a row whose words say "Choose" or
// "Select" stands only on frames that show at least two things to choose, words of the screen
// (lines of glyphs, or pictures' words) outside the key rows and off the key icons. A row that
// comes before its menu's entries (over a title alone) is reported with the frame it stands in.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/scene.h"

namespace key_items {

using glyph_trace::Area;
using glyph_trace::Drawn;
using glyph_trace::Letter;
using glyph_trace::Scene;

inline bool key_row_box(const Scene& s, uint32_t box) {
    const glyph_trace::Box* b = s.box(box);
    return b && b->kind == "key_row";
}

inline void judge(Scene& s, int* rows, std::vector<std::string>* out, std::set<std::string>* seen) {
    std::string offer;   // the first row's words that offer a choice
    for (const std::vector<size_t>& line : s.lines) {
        const glyph_trace::Glyph& g = s.f.glyphs[line[0]];
        if (!key_row_box(s, g.box)) continue;
        // Engine B's texts stand a blank after each letter: the words are read without blanks.
        std::string text;
        for (const char ch : s.line_text(line))
            if (ch != ' ') text += ch;
        if (offer.empty() && (text.find("Choose") != std::string::npos || text.find("Select") != std::string::npos))
            offer = text;
    }
    if (offer.empty()) return;
    ++*rows;
    std::vector<Area> icons;
    for (const Drawn& m : s.marks)
        if (m.kind == "icon") icons.push_back(m.at);
    const auto on_icon = [&](const Area& a) {
        const double cx = (a.x0 + a.x1) / 2, cy = (a.y0 + a.y1) / 2;
        for (const Area& i : icons)
            if (cx >= i.x0 && cx <= i.x1 && cy >= i.y0 && cy <= i.y1) return true;
        return false;
    };
    std::set<std::string> things;
    for (const Letter& l : s.letters) {
        if (!s.on_screen(l) || key_row_box(s, l.box) || on_icon(l.ink)) continue;
        things.insert(l.cp ? l.key : "word " + l.word + " " + glyph_trace::whole(l.ink));
        if (things.size() >= 2) return;
    }
    if (!seen->insert(offer).second || seen->size() > 12) return;
    out->push_back("frame " + std::to_string(s.f.frame) + " (tick " + std::to_string(s.f.tick) + "): the key row \"" +
                   offer + "\" stands over " + std::to_string(things.size()) +
                   " thing(s) to choose: its menu's entries are not drawn");
}

// The rows that offer a choice where nothing stands to choose, each once (the first dozen); rows
// counts the frames with such a row.
inline std::vector<std::string> offered_over_nothing(const std::string& trace, const glyph_trace::Cells& cells,
                                                     int* rows, std::string* why) {
    glyph_trace::Book book;
    book.cells = &cells;
    std::vector<std::string> out;
    std::set<std::string> seen;
    *rows = 0;
    if (!glyph_trace::judge_frames(&book, trace, why, [&](Scene& s) { judge(s, rows, &out, &seen); }))
        out.push_back("unread: " + *why);
    return out;
}

}   // namespace key_items
