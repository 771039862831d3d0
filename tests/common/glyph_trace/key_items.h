// A key row that offers a choice stands over what it chooses: a row whose words say "Choose" or
// "Select" (a key row's glyphs, or a picture's word) stands only on frames that show at least two
// things to choose, words of the screen (lines of glyphs, or pictures' words) outside the key rows,
// off the key icons and off the pictures of the row's own sheet, and a mark of an item on them (a
// cursor, pointer, bracket, frame or highlight): the keys it names are taken. A row that comes
// before its menu's entries (over a title alone), or over them before their cursor, is reported
// with the frame it stands in; so is one over them with no cursor, unless it is a text row that
// names the keys that start choosing over entries of the text (a list's rows, entries in boxes of
// a row's kind, show their cursor whatever the row names).
#pragma once

#include <map>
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

// The marks that stand on a menu's item.
inline bool item_mark(const std::string& kind) {
    for (const char* k : {"cursor", "pointer", "pointer_left", "bracket_left", "bracket_right", "frame", "highlight"})
        if (kind == k) return true;
    return false;
}

inline void judge(Scene& s, int* rows, std::vector<std::string>* out, std::set<std::string>* seen) {
    std::string offer;   // the first row's words that offer a choice
    std::string sheet;   // the picture that draws them, when a picture's word offers it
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
    for (const Letter& l : s.letters)
        if (offer.empty() && !l.cp && l.quad && s.on_screen(l) && (l.word == "Choose" || l.word == "Select")) {
            offer = l.word;
            sheet = s.f.quads[l.quad - 1].name;
        }
    if (offer.empty()) return;
    const auto of_sheet = [&](size_t quad) { return !sheet.empty() && quad && s.f.quads[quad - 1].name == sheet; };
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
    // Each line of a text is a thing of its own: a choice may lay its question and its entries
    // in one text, a line each.
    std::map<size_t, size_t> line_of;
    for (size_t n = 0; n < s.lines.size(); n++)
        for (size_t g : s.lines[n]) line_of[g] = n;
    std::set<std::string> things;
    bool listed = false;   // an entry stands in a list's row
    for (const Letter& l : s.letters) {
        if (!s.on_screen(l) || key_row_box(s, l.box) || on_icon(l.ink) || (!l.cp && of_sheet(l.quad))) continue;
        const auto line = l.glyph ? line_of.find(l.glyph - 1) : line_of.end();
        things.insert(l.cp ? l.key + (line == line_of.end() ? "" : " line " + std::to_string(line->second))
                           : "word " + l.word + " " + glyph_trace::whole(l.ink));
        const glyph_trace::Box* b = s.box(l.box);
        listed = listed || (b && b->kind.find("row") != std::string::npos);
    }
    if (things.size() >= 2) {
        // A choice in the text may start with nothing chosen when its row names the keys that
        // start choosing ("Choose"); a row that offers Select alone, and a picture's key row (the
        // board's guide), stand with a cursor on an entry.
        if (sheet.empty() && offer.find("Choose") != std::string::npos && !listed) return;
        for (const Drawn& m : s.marks)
            if (item_mark(m.kind) && !key_row_box(s, m.box) && !of_sheet(m.quad)) return;
        // Each menu once: by its first entry.
        if (!seen->insert("cursor " + offer + " " + *things.begin()).second || seen->size() > 12) return;
        out->push_back("frame " + std::to_string(s.f.frame) + " (tick " + std::to_string(s.f.tick) + "): the key row \"" +
                       offer + "\" stands over its menu's entries with no cursor on them");
        return;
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
