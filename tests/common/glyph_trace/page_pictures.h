// Pictures a page does not ask for: a picture that stands behind a page only when the page's words
// name it (the board's map behind a page that says "board"), and nothing of the scene's own
// (its layers, the message band) drawn over such a picture, which would hide or cut it.
// A page's words are the letters that stand in no box (a key row's and a panel's are in theirs),
// taken whole: a page that types its letters one by one is judged by its fullest frame. Words
// judged are a page's unless a frame of theirs draws a board slot's plate with its entry's word
// and none the page's wait mark: the board's own screen is not a page, so need not name its
// board, but nothing of the scene's stands over its board either; nor over one behind a screen
// with no words.
#pragma once

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/pictures_shown.h"
#include "tests/common/glyph_trace/trace.h"

namespace page_pictures {

// A picture a page names before it stands behind the page, and the word that names it; the
// pictures that must not be drawn over it, by the start of their names, and what they are.
struct Named {
    std::string picture, word;
};
struct Cover {
    std::string picture, what;
};

inline bool shows(const glyph_trace::Quad& q, const std::string& prefix) {
    return q.name.rfind(prefix, 0) == 0 && q.alpha >= glyph_trace::kSeen && q.x1 > q.x0 && q.y1 > q.y0;
}

// The faults, the first of each kind per page; pages counts the pages judged with a named picture
// behind them.
inline std::vector<std::string> unasked(const std::string& trace, const std::vector<Named>& named,
                                        const std::vector<Cover>& covers, int* pages, std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    *pages = 0;
    // The page standing: its fullest words, and per named picture the first frame it stood behind.
    std::string words;
    std::vector<uint64_t> behind(named.size(), 0);
    std::set<std::string> told;   // the covers told of on the page standing
    std::vector<std::string> covered;   // the page's pictures under the scene's, told once it is a page
    // Whether a frame of it draws in the page's box (its wait mark), or in a plate (a board slot's,
    // which the board's own screen draws, not a page).
    bool marked = false, plated = false;
    const auto close = [&]() {
        if (plated && !marked) behind.assign(named.size(), 0);
        found.insert(found.end(), covered.begin(), covered.end());
        covered.clear();
        marked = plated = false;
        bool any = false;
        for (size_t i = 0; i < named.size(); i++) {
            if (!behind[i]) continue;
            any = true;
            if (pictures_shown::says(pictures_shown::lower(words), named[i].word)) continue;
            char s[400];
            snprintf(s, sizeof s, "frame %llu: %s stands behind the page \"%s\", which does not name its %s",
                     (unsigned long long)behind[i], named[i].picture.c_str(), words.c_str(), named[i].word.c_str());
            found.push_back(s);
        }
        if (any) ++*pages;
        words.clear();
        told.clear();
        behind.assign(named.size(), 0);
    };
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        // The letters in reading order: by their rows, then along them.
        std::vector<const glyph_trace::Glyph*> free;
        for (const glyph_trace::Glyph& g : f.glyphs)
            if (!g.box && (g.blank || g.alpha >= glyph_trace::kSeen)) free.push_back(&g);
        std::stable_sort(free.begin(), free.end(), [](const glyph_trace::Glyph* a, const glyph_trace::Glyph* b) {
            const long ya = std::lround(a->peny), yb = std::lround(b->peny);
            return ya != yb ? ya < yb : a->pen < b->pen;
        });
        std::string now;
        long row = 0;
        for (const glyph_trace::Glyph* g : free) {
            const long y = std::lround(g->peny);
            if (!now.empty() && y != row) now += ' ';
            row = y;
            now += g->blank || g->cp >= 128 ? ' ' : (char)g->cp;
        }
        while (!now.empty() && now.back() == ' ') now.pop_back();
        // A run of frames with no words is one screen, told of once.
        if (now.empty()) {
            if (!words.empty()) close();
        } else if (words.empty()) {
            close(), words = now;
        } else if (now.rfind(words, 0) == 0) {
            words = now;
        } else if (words.rfind(now, 0) != 0) {
            close(), words = now;
        }
        for (size_t i = 0; i < named.size(); i++) {
            size_t at = f.quads.size();
            for (size_t k = 0; k < f.quads.size() && at == f.quads.size(); k++)
                if (shows(f.quads[k], named[i].picture)) at = k;
            if (at == f.quads.size()) continue;
            if (!behind[i] && !now.empty()) behind[i] = f.frame ? f.frame : 1;
            for (size_t k = at + 1; k < f.quads.size(); k++)
                for (const Cover& c : covers) {
                    const glyph_trace::Quad& q = f.quads[k];
                    if (!shows(q, c.picture) || q.box) continue;
                    const std::string key = named[i].picture + " " + c.picture;
                    if (!told.insert(key).second) continue;
                    char s[400];
                    snprintf(s, sizeof s, "frame %llu: %s (%s) is drawn at %s over %s behind %s%s%s",
                             (unsigned long long)f.frame, q.name.c_str(), c.what.c_str(),
                             glyph_trace::rect(q.x0, q.y0, q.x1, q.y1).c_str(), named[i].picture.c_str(),
                             now.empty() ? "a screen with no words" : "the page \"", now.c_str(), now.empty() ? "" : "\"");
                    covered.push_back(s);
                }
        }
        const auto kind = [&](uint32_t box) {
            const auto b = box ? reader.boxes.find(box) : reader.boxes.end();
            return b == reader.boxes.end() ? std::string() : b->second.kind;
        };
        for (const glyph_trace::Quad& q : f.quads) marked = marked || kind(q.box) == "message_page";
        // A plate's word (an entry's name; an empty slot's mark is none).
        for (const glyph_trace::Glyph& g : f.glyphs)
            plated = plated || (kind(g.box) == "plate" && glyph_trace::wordy(g.cp));
        if (now.empty()) found.insert(found.end(), covered.begin(), covered.end()), covered.clear();
    });
    close();
    if (!ok) return {"unread: " + *why};
    return found;
}

}  // namespace page_pictures
