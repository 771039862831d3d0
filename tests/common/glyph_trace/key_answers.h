// A popup's keys come and go with the answers they act on, and its answers come after its
// question. A key row that names choosing (an arrow key, or the words pick, choose or select),
// drawn in a popup's box or in a key row's box over a popup (the screen's own row stands under
// it), stands on a frame only when the popup shows its answers, two or more words on one of its
// rows set apart by more than their letters' height (a question's words stand a blank apart).
// A row of keys in the popup's box names keys: texts that read a key (up to three letters) and a
// colon. Told once a frame, the first dozen.
#pragma once

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/trace.h"

namespace key_answers {

constexpr size_t kTold = 12;

inline bool popup(const glyph_trace::Box* b) { return b && b->kind == "popup"; }

inline std::string utf8(uint32_t c) {
    if (c < 0x80) return std::string(1, (char)c);
    if (c < 0x800) return {(char)(0xC0 | c >> 6), (char)(0x80 | (c & 0x3F))};
    return {(char)(0xE0 | (c >> 12 & 0xF)), (char)(0x80 | (c >> 6 & 0x3F)), (char)(0x80 | (c & 0x3F))};
}

inline bool arrow(uint32_t cp) { return cp >= 0x2190 && cp <= 0x2195; }

// A text's letters as they read, blanks left out (a text may stand a blank after each letter).
inline std::vector<uint32_t> letters_of(const std::vector<const glyph_trace::Glyph*>& glyphs) {
    std::vector<uint32_t> out;
    for (const glyph_trace::Glyph* g : glyphs)
        if (!g->blank && g->cp != ' ' && g->cp != 0x3000) out.push_back(g->cp);
    return out;
}

// A text that reads a key and a colon.
inline bool names_key(const std::vector<uint32_t>& t) {
    for (size_t i = 1; i < t.size() && i <= 3; i++)
        if (t[i] == ':' || t[i] == 0xFF1A) return true;
    return false;
}

inline bool names_choosing(const std::vector<uint32_t>& t) {
    if (std::any_of(t.begin(), t.end(), arrow)) return true;
    std::string ascii;
    for (uint32_t c : t) ascii += c < 0x80 ? (char)std::tolower((int)c) : '?';
    for (const char* w : {"pick", "choose", "select"})
        if (ascii.find(w) != std::string::npos) return true;
    return false;
}

// Of a popup's letters seen, the first of two words on one row set apart by more than their
// letters' height (its answers; a question's words stand a blank apart), or null. Sorts them.
inline const glyph_trace::Glyph* answer_pair(std::vector<const glyph_trace::Glyph*>& answers) {
    std::sort(answers.begin(), answers.end(), [](const glyph_trace::Glyph* a, const glyph_trace::Glyph* b) {
        return a->ix0 < b->ix0;
    });
    for (size_t i = 0; i < answers.size(); i++)
        for (size_t j = i + 1; j < answers.size(); j++) {
            const glyph_trace::Glyph& a = *answers[i];
            const glyph_trace::Glyph& b = *answers[j];
            const double h = std::max(a.y1 - a.y0, b.y1 - b.y0);
            const bool level = std::abs((a.y0 + a.y1) - (b.y0 + b.y1)) / 2 <= 0.5 * h;
            // The letters between them on their row: none may bridge the gap.
            if (!level || b.ix0 - a.ix1 <= h) continue;
            bool bridged = false;
            for (size_t k = i + 1; k < j && !bridged; k++) {
                const glyph_trace::Glyph& m = *answers[k];
                bridged = std::abs((m.y0 + m.y1) - (a.y0 + a.y1)) / 2 <= 0.5 * h && m.ix0 < b.ix0 && m.ix1 > a.ix1;
            }
            if (!bridged) return &a;
        }
    return nullptr;
}

// The frames on which a popup's choosing key row stands without its answers; judged counts the
// frames on which one stands.
inline std::vector<std::string> without_answers(const std::string& trace, int* judged, std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    *judged = 0;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        const auto box_of = [&](uint32_t id) -> const glyph_trace::Box* {
            const auto b = id ? reader.boxes.find(id) : reader.boxes.end();
            return b == reader.boxes.end() ? nullptr : &b->second;
        };
        // The lowest layer of a popup's pieces on this frame, seen or not (blanks carry no layer).
        int under = INT_MAX;
        for (const glyph_trace::Quad& q : f.quads)
            if (popup(box_of(q.box))) under = std::min(under, q.layer);
        for (const glyph_trace::Fill& r : f.fills)
            if (popup(box_of(r.box))) under = std::min(under, r.layer);
        for (const glyph_trace::Glyph& g : f.glyphs)
            if (!g.blank && popup(box_of(g.box))) under = std::min(under, g.layer);
        if (under == INT_MAX) return;
        // The texts seen in popups and in key rows drawn over them, by text.
        std::map<uint32_t, std::vector<const glyph_trace::Glyph*>> texts;
        for (const glyph_trace::Glyph& g : f.glyphs) {
            const glyph_trace::Box* b = box_of(g.box);
            if (b && (popup(b) || (b->kind == "key_row" && g.layer > under))) texts[g.text].push_back(&g);
        }
        const auto seen = [](const std::vector<const glyph_trace::Glyph*>& gs) {
            return std::any_of(gs.begin(), gs.end(), [](const glyph_trace::Glyph* g) {
                return g->inked() && g->alpha >= glyph_trace::kSeen;
            });
        };
        std::string row;   // the choosing key row seen, as it reads
        std::vector<const glyph_trace::Glyph*> answers;   // the popups' letters seen outside their key rows
        bool choosing = false;
        for (const auto& [id, gs] : texts) {
            const std::vector<uint32_t> t = letters_of(gs);
            const bool in_popup = popup(box_of(gs[0]->box));
            const bool keys = !in_popup || names_key(t);
            if (!keys) {
                for (const glyph_trace::Glyph* g : gs)
                    if (g->inked() && g->alpha >= glyph_trace::kSeen) answers.push_back(g);
                continue;
            }
            if (!seen(gs)) continue;
            choosing = choosing || names_choosing(t);
            if (in_popup || names_choosing(t)) {
                for (uint32_t c : t) row += utf8(c);
                row += ' ';
            }
        }
        if (!choosing) return;
        ++*judged;
        const bool shown = answer_pair(answers) != nullptr;
        if (shown || found.size() >= kTold) return;
        if (!row.empty() && row.back() == ' ') row.pop_back();
        char line[400];
        snprintf(line, sizeof line, "frame %llu (tick %llu): the popup's key row \"%s\" stands without the answers it acts on",
                 (unsigned long long)f.frame, (unsigned long long)f.tick, row.c_str());
        found.push_back(line);
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

// A popup's answers come after the question they answer: on no frame do a popup's answers (two
// words on one row set apart by more than their letters' height, outside its key rows) stand
// without a letter of its question seen on a row above them. Judged counts the frames on which a
// popup's answers stand. Told once a frame, the first dozen.
inline std::vector<std::string> answers_first(const std::string& trace, int* judged, std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    *judged = 0;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        // The letters seen in each popup's box, by box and text.
        std::map<uint32_t, std::map<uint32_t, std::vector<const glyph_trace::Glyph*>>> boxes;
        for (const glyph_trace::Glyph& g : f.glyphs) {
            const auto b = g.box ? reader.boxes.find(g.box) : reader.boxes.end();
            if (b != reader.boxes.end() && b->second.kind == "popup" && g.inked() && g.alpha >= glyph_trace::kSeen)
                boxes[g.box][g.text].push_back(&g);
        }
        for (auto& [box, texts] : boxes) {
            std::vector<const glyph_trace::Glyph*> letters;
            for (const auto& [id, gs] : texts)
                if (!names_key(letters_of(gs))) letters.insert(letters.end(), gs.begin(), gs.end());
            const glyph_trace::Glyph* a = answer_pair(letters);
            if (!a) continue;
            ++*judged;
            const double mid = (a->y0 + a->y1) / 2, h = a->y1 - a->y0;
            std::string row;   // the answers' row as it reads
            bool asked = false;
            double end = 0;
            for (const glyph_trace::Glyph* g : letters) {
                const double m = (g->y0 + g->y1) / 2;
                if (std::abs(m - mid) > 0.5 * h) {
                    asked = asked || m < mid - 0.5 * h;
                    continue;
                }
                if (!row.empty() && g->ix0 - end > h) row += ' ';
                row += utf8(g->cp);
                end = g->ix1;
            }
            if (asked || found.size() >= kTold) continue;
            char line[400];
            snprintf(line, sizeof line, "frame %llu (tick %llu): the popup's answers \"%s\" stand without its question above them",
                     (unsigned long long)f.frame, (unsigned long long)f.tick, row.c_str());
            found.push_back(line);
        }
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

}  // namespace key_answers
