// A word drawn twice in one frame a little apart: the same letters of a line of one draw (two or
// more inked letters of one text and line, in the order drawn, from where the pen starts to where it
// steps back; blanks between them do not part them) standing again in the same frame with every letter moved by one offset, more than a
// tenth of a pixel and less than half the letters' height, so that the two copies overlap and the
// words read bold or doubled. Told once per text and offset.
#pragma once

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/trace.h"

namespace near_copies {

inline std::vector<std::string> doubled(const std::string& trace, int* words, std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::set<std::string> told;
    *words = 0;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        // The frame's lines of letters: the inked letters of one draw's text and line, in order.
        std::map<std::u32string, std::vector<std::vector<const glyph_trace::Glyph*>>> by_letters;
        std::vector<const glyph_trace::Glyph*> run;
        const auto end_run = [&] {
            if (run.size() >= 2) {
                std::u32string key;
                for (const glyph_trace::Glyph* g : run) key += (char32_t)g->cp;
                by_letters[key].push_back(run);
                ++*words;
            }
            run.clear();
        };
        for (const glyph_trace::Glyph& g : f.glyphs) {
            if (g.blank || !g.inked() || g.alpha <= 0) continue;
            if (!run.empty() && (g.text != run.back()->text || g.line != run.back()->line || g.x0 < run.back()->x0))
                end_run();
            run.push_back(&g);
        }
        end_run();
        for (const auto& [letters, copies] : by_letters)
            for (size_t i = 0; i < copies.size(); i++)
                for (size_t j = i + 1; j < copies.size(); j++) {
                    const auto& a = copies[i];
                    const auto& b = copies[j];
                    const double dx = b[0]->x0 - a[0]->x0, dy = b[0]->y0 - a[0]->y0;
                    const double h = a[0]->y1 - a[0]->y0;
                    if (std::max(std::fabs(dx), std::fabs(dy)) <= 0.1 || std::fabs(dx) >= 0.5 * h || std::fabs(dy) >= 0.5 * h)
                        continue;
                    bool same = true;
                    for (size_t k = 1; k < a.size() && same; k++)
                        same = std::fabs(b[k]->x0 - a[k]->x0 - dx) < 0.05 && std::fabs(b[k]->y0 - a[k]->y0 - dy) < 0.05;
                    if (!same) continue;
                    std::string word;
                    for (const glyph_trace::Glyph* g : a) word += g->cp < 0x80 ? (char)g->cp : '?';
                    char s[300];
                    snprintf(s, sizeof s, "frame %llu: the word \"%s\" at (%.1f, %.1f) is drawn again %.1f, %.1f from itself",
                             (unsigned long long)f.frame, word.c_str(), a[0]->x0, a[0]->y0, dx, dy);
                    char key[120];
                    snprintf(key, sizeof key, "%.1f %.1f", dx, dy);
                    if (told.insert(word + " " + key).second) found.push_back(s);
                }
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

}  // namespace near_copies
