// Titles a player reads as a name: no picture a screen shows calls itself by its own file's name
// ("scenario 2" on engc/scenario02.tex), a stand-in where its name belongs.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/trace.h"

namespace number_titles {

// Whether a word spells a file's name, its stem's letters and a blank before its number
// ("scenario 2" for engc/scenario02.tex): the name a build gave the file, not one a player reads.
inline bool spells_file(const std::string& word, const std::string& file) {
    const size_t slash = file.rfind('/'), from = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = file.find('.', from);
    const std::string stem = file.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
    size_t digits = stem.size();
    while (digits > 0 && isdigit((unsigned char)stem[digits - 1])) digits--;
    if (digits == 0 || digits == stem.size()) return false;
    const std::string letters = stem.substr(0, digits);
    if (word.size() < letters.size() + 2 || word.compare(0, letters.size(), letters) != 0 || word[letters.size()] != ' ')
        return false;
    const std::string number = word.substr(letters.size() + 1);
    for (char ch : number)
        if (!isdigit((unsigned char)ch)) return false;
    return strtol(number.c_str(), nullptr, 10) == strtol(stem.c_str() + digits, nullptr, 10);
}

// One line per picture shown with such a word (the first frame it is seen on).
inline std::vector<std::string> found(const std::string& trace, const glyph_trace::Cells& cells, int* seen,
                                      std::string* why) {
    std::vector<std::string> out;
    std::set<std::string> told;
    *seen = 0;
    glyph_trace::TraceReader reader;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        for (const glyph_trace::Quad& q : f.quads) {
            const glyph_trace::Picture* p = cells.find(q.name);
            if (!p || q.alpha < glyph_trace::kSeen || told.count(q.name)) continue;
            for (const glyph_trace::CellWord& w : p->words) {
                const double cx = (w.l + w.r) / 2, cy = (w.t + w.b) / 2;
                if (cx < std::min(q.tx0, q.tx1) || cx > std::max(q.tx0, q.tx1) || cy < std::min(q.ty0, q.ty1) ||
                    cy > std::max(q.ty0, q.ty1))
                    continue;
                ++*seen;
                if (!spells_file(w.text, q.name)) continue;
                told.insert(q.name);
                char b[320];
                snprintf(b, sizeof b, "frame %llu: %s shows \"%s\", its own file's name for a name",
                         (unsigned long long)f.frame, q.name.c_str(), w.text.c_str());
                out.push_back(b);
                break;
            }
        }
    });
    if (!ok) return {"unread: " + *why};
    return out;
}

}  // namespace number_titles
