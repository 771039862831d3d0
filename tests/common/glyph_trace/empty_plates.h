// A plate says what it holds: every trace box of a plate's kind that a frame draws wholly on the
// screen holds a letter (a word, or a mark for an empty place), once it has stood a frame. A plate
// the screen's edge cuts (a map's label passing out of view) is not judged. The plates of a kind
// that a frame shows hold their letters in one face: an empty place's mark in the full-width
// forms of the names beside it, not in the one-byte forms' narrower, lighter face.
#pragma once

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/scene.h"
#include "tests/common/glyph_trace/trace.h"

namespace empty_plates {

// The faults, the first per place of a plate; plates counts the frames with a plate drawn.
inline std::vector<std::string> empty(const std::string& trace, const std::set<std::string>& kinds, int* plates,
                                      std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::map<std::string, int> before;
    std::set<std::string> told;
    uint32_t known = 0;   // the boxes named before this frame
    *plates = 0;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        std::set<uint32_t> held;
        // Each box's letters by their forms: full-width (true) or one-byte, and one of each.
        std::map<uint32_t, std::map<bool, uint32_t>> forms;
        for (const glyph_trace::Glyph& g : f.glyphs)
            if (g.box && g.inked() && g.alpha >= glyph_trace::kSeen) {
                held.insert(g.box);
                if ((g.cp > 0x20 && g.cp < 0x7F) || (g.cp >= 0xFF01 && g.cp <= 0xFF5E))
                    forms[g.box].emplace(g.cp >= 0xFF01, g.cp);
            }
        std::map<std::string, std::map<bool, std::string>> kind_forms;   // a kind's plates by their letters' forms
        std::map<std::string, int> here;
        bool any = false;
        uint32_t last = known;
        for (auto b = reader.boxes.upper_bound(known); b != reader.boxes.end(); ++b) {
            last = b->first;
            const glyph_trace::Box& a = b->second;
            if (!kinds.count(a.kind) || a.x0 < -1 || a.y0 < -1 || a.x1 > f.w + 1 || a.y1 > f.h + 1) continue;
            char at[120];
            snprintf(at, sizeof at, "%s at (%.0f, %.0f)-(%.0f, %.0f)", a.kind.c_str(), a.x0, a.y0, a.x1, a.y1);
            const int stood = here[at] = before.count(at) ? before[at] + 1 : 1;
            if (stood < 2) continue;
            any = true;
            if (const auto fm = forms.find(b->first); fm != forms.end())
                for (const auto& [wide, cp] : fm->second) {
                    char one[160];
                    snprintf(one, sizeof one, "%s (U+%04X)", at, cp);
                    kind_forms[a.kind].emplace(wide, one);
                }
            if (held.count(b->first) || !told.insert(at).second) continue;
            found.push_back("frame " + std::to_string(f.frame) + ": the " + at + " holds no letter");
        }
        for (const auto& [kind, by] : kind_forms)
            if (by.size() == 2 && told.insert("faces of " + kind).second)
                found.push_back("frame " + std::to_string(f.frame) + ": the " + by.at(false) +
                                " holds a one-byte form, lighter than the full-width letters of the " + by.at(true));
        known = last;
        if (any) ++*plates;
        before = std::move(here);
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

}  // namespace empty_plates
