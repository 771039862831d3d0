// A per-cent sign stands right after the figure it qualifies, as "80%": a sign with no digit just
// before it on its line ("Story seen %" over its figure, "% 80") qualifies nothing a reader sees
// there. A sign that is its text's only character (a key of a name entry's grid) names itself and
// is not judged; one after a dash follows the dashes standing in for a figure ("--------%", no
// figure to show). Judged on every run.
#pragma once

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/scene.h"

namespace percent_sign {

inline bool percent(uint32_t cp) { return cp == '%' || cp == 0xFF05; }
inline bool digit(uint32_t cp) { return (cp >= '0' && cp <= '9') || (cp >= 0xFF10 && cp <= 0xFF19); }

// The first sign of each text with no digit just before it on its line; *signs counts the signs
// seen.
inline std::vector<std::string> strays(const std::string& trace, int* signs, std::string* why) {
    glyph_trace::Book book;
    std::vector<std::string> out;
    std::set<std::string> named;
    *signs = 0;
    const bool read = glyph_trace::judge_frames(&book, trace, why, [&](glyph_trace::Scene& s) {
        const std::vector<glyph_trace::Glyph>& gs = s.f.glyphs;
        for (const glyph_trace::Glyph& g : gs) {
            if (!g.inked() || g.alpha < glyph_trace::kSeen || !percent(g.cp)) continue;
            const auto t = s.b.trace.texts.find(g.text);
            const std::string text = t == s.b.trace.texts.end() ? "" : t->second.text;
            if (text.find_first_not_of(" %") == std::string::npos) continue;
            ++*signs;
            // The glyph before it: of its text and line, the nearest inked one left of its pen.
            // A stand-in's dashes may each be a draw of their own: any layer.
            const glyph_trace::Glyph *before = nullptr, *dash = nullptr;
            for (const glyph_trace::Glyph& o : gs)
                if (&o != &g && o.inked() && o.text == g.text && o.line == g.line && o.pen < g.pen) {
                    if (o.layer == g.layer && (!before || o.pen > before->pen)) before = &o;
                    if (!dash || o.pen > dash->pen) dash = &o;
                }
            if ((before && digit(before->cp)) || (dash && dash->cp == '-')) continue;
            if (!named.insert(text).second) continue;
            char d[96];
            snprintf(d, sizeof d, " at pen %.1f, frame %llu: ", g.pen, (unsigned long long)s.f.frame);
            out.push_back("the per-cent sign of \"" + text + "\" has no figure just before it" + d + s.box_of(g.box));
        }
    });
    if (!read) out.push_back("unread: " + *why);
    return out;
}

}   // namespace percent_sign
