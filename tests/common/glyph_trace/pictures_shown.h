// What a text says is back stands on the screen: once the whole of a text that says its things
// are back ("The picture and the lighthouse are back.") is drawn, each thing it names has a
// picture drawn that shows (a quad of the picture the thing's name stands for, seen, not empty).
#pragma once
#include <cctype>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/trace.h"

namespace pictures_shown {

// A thing a text may name, and the start of the names of the pictures that draw it.
struct Thing {
    std::string word, picture;
};

inline std::string lower(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = (char)std::tolower((unsigned char)c);
    return out;
}

// Whether the text holds the word whole (not inside a longer word).
inline bool says(const std::string& text, const std::string& word) {
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const bool left = at == 0 || !std::isalpha((unsigned char)text[at - 1]);
        const size_t end = at + word.size();
        const bool right = end >= text.size() || !std::isalpha((unsigned char)text[end]);
        if (left && right) return true;
    }
    return false;
}

// The texts drawn whole whose words say a thing of the table is back with no picture of it shown,
// the first frame of each; frames counts the frames with such a text drawn whole.
inline std::vector<std::string> unmet(const std::string& trace, const std::vector<Thing>& things, int* frames,
                                      std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::map<std::string, bool> told;
    *frames = 0;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        std::map<uint32_t, size_t> drawn;   // the letters drawn of each text
        for (const glyph_trace::Glyph& g : f.glyphs)
            if (!g.blank && g.alpha >= glyph_trace::kSeen && g.cp < 128 && std::isalnum((int)g.cp)) drawn[g.text]++;
        bool any = false;
        for (const auto& [id, n] : drawn) {
            const std::string text = lower(reader.text_name(id));
            size_t letters = 0;
            for (char c : text)
                if (std::isalnum((unsigned char)c)) letters++;
            if (!letters || n < letters || !says(text, "back")) continue;
            for (const Thing& t : things) {
                if (!says(text, t.word)) continue;
                any = true;
                bool shown = false;
                for (const glyph_trace::Quad& q : f.quads)
                    if (q.name.rfind(t.picture, 0) == 0 && q.alpha >= glyph_trace::kSeen && q.x1 > q.x0 &&
                        q.y1 > q.y0 && q.tx1 != q.tx0 && q.ty1 != q.ty0)
                        shown = true;
                if (shown || told[text + t.word]) continue;
                told[text + t.word] = true;
                char s[400];
                snprintf(s, sizeof s, "frame %llu: \"%s\" says the %s is back, and no %s* is drawn",
                         (unsigned long long)f.frame, reader.text_name(id).c_str(), t.word.c_str(),
                         t.picture.c_str());
                found.push_back(s);
            }
        }
        if (any) ++*frames;
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

}  // namespace pictures_shown
