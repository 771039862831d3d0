// The chart's labels as a player reads them: on every frame of the Engine C runs that reach the
// chart, each word drawn on a label's panel (the inside of a frame of style 1 or 2, the picture
// engc/fill1.tga or engc/fill2.tga) stands centred on it: its ink's middle at most a unit (4
// pixels of the 1920-wide frame) from the panel's middle. quil plays each script on the null back
// end with the glyph trace on; the rule is shown first on hand-made frames.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/trace.h"
#include "tests/common/test_util.h"

namespace {

using glyph_trace::Frame;
using glyph_trace::TraceReader;

bool label_panel(const std::string& name) { return name == "engc/fill1.tga" || name == "engc/fill2.tga"; }

// The first word off its panel's middle in the trace, "" when every one is centred; frames counts
// the frames with a word on a panel.
std::string first_off_middle(const std::string& trace, int* frames, std::string* why) {
    TraceReader reader;
    std::string found;
    *frames = 0;
    const bool ok = reader.read(trace, why, [&](const Frame& f) {
        bool any = false;
        for (const glyph_trace::Quad& q : f.quads) {
            if (!label_panel(q.name)) continue;
            std::map<uint32_t, std::pair<double, double>> ink;   // by text: its ink's columns on the panel
            for (const glyph_trace::Glyph& g : f.glyphs) {
                if (!g.inked()) continue;
                const double cy = (g.y0 + g.y1) / 2;
                if (cy < q.y0 || cy > q.y1 || g.ix1 <= q.x0 || g.ix0 >= q.x1) continue;
                auto it = ink.find(g.text);
                if (it == ink.end()) ink[g.text] = {g.ix0, g.ix1};
                else it->second = {std::min(it->second.first, g.ix0), std::max(it->second.second, g.ix1)};
            }
            for (const auto& [text, cols] : ink) {
                any = true;
                const double off = (cols.first + cols.second) / 2 - (q.x0 + q.x1) / 2;
                if (std::abs(off) > 4 && found.empty()) {
                    char b[200];
                    snprintf(b, sizeof b, "frame %llu: \"%s\" stands %.1f px right of its panel's middle (panel %.0f-%.0f, ink %.1f-%.1f)",
                             (unsigned long long)f.frame, reader.text_name(text).c_str(), off, q.x0, q.x1, cols.first,
                             cols.second);
                    found = b;
                }
            }
        }
        if (any) ++*frames;
    });
    if (!ok) return "unread: " + *why;
    return found;
}

// Hand-made frames: a panel from 200 to 352 px, a word of two letters, centred or not.
struct Case {
    const char* name;
    double ink0, ink1;
    bool centred;
};
TEST(engc_label_centre, the_rule_on_hand_made_frames) {
    const std::vector<Case> cases = {
        {"centred", 256, 296, true},
        {"three pixels right", 259, 299, true},
        {"fifteen pixels right (the page-2 label as it was)", 271, 311, false},
        {"eight pixels left", 248, 288, false},
    };
    for (const Case& c : cases) {
        char g[400];
        snprintf(g, sizeof g,
                 "S 1920 1080\nT 5 string \"Ab\"\nQ 0 0 \"engc/fill1.tga\" 0 0 148 92 200.00 555.00 352.00 647.00 255\n"
                 "G 1 5 5 0 %.2f 567.00 %.2f 638.00 %.2f %.2f %.2f 567.00 36.00 71.00 65 255\n"
                 "G 2 5 5 0 %.2f 567.00 %.2f 638.00 %.2f %.2f %.2f 567.00 36.00 71.00 98 255\nF 0 0\n",
                 c.ink0 - 4, c.ink0 + 32, c.ink0, c.ink0 + 16, c.ink0 - 4, c.ink1 - 20, c.ink1 + 4, c.ink1 - 16, c.ink1,
                 c.ink1 - 20);
        int frames = 0;
        std::string why;
        const std::string off = first_off_middle(g, &frames, &why);
        EXPECT_EQ(frames, 1) << c.name;
        EXPECT_EQ(off.empty(), c.centred) << c.name << ": " << off;
    }
}

// Plays the script (after the one whose save it loads, when it has one) with the trace on.
std::string play(const TempDir& t, const char* script, bool trace) {
    const std::string text = read_file(std::string(QUIL_SOURCE_DIR) + "/tests/fixtures/input/" + script);
    uint64_t last = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!line.empty() && line[0] >= '0' && line[0] <= '9') last = std::max<uint64_t>(last, strtoull(line.c_str(), nullptr, 10));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    const std::string press = t.at(std::string(script) + ".press");
    write_file(press, text + "\n" + std::to_string(last + 300) + " END\n");
    mkdir(t.at("mods").c_str(), 0700);
    std::vector<std::string> env = {"QUIL_INPUT_SCRIPT=" + press, "QUIL_GPU=null", "QUIL_MODS_DIR=" + t.at("mods"),
                                    "QUIL_PIPE_SYNC=1", "QUIL_PIPELINE_CACHE=" + t.at("pipeline-cache.bin")};
    if (trace) env.push_back("QUIL_GLYPH_TRACE=" + t.at("glyphs.trace"));
    const ProgramRun r = run_program(QUIL_EXE, {"--profile", t.at("profile"), "--seconds", "100000"}, {env, false, true});
    skip_if_not_run(r.code, script);
    EXPECT_EQ(r.code, 0) << script << "\n" << r.out;
    return trace ? read_file(t.at("glyphs.trace")) : "";
}

void judge(const char* script, bool reaches_a_word, const char* before = nullptr) {
    const TempDir t;
    if (before) play(t, before, false);
    const std::string trace = play(t, script, true);
    int frames = 0;
    std::string why;
    const std::string off = first_off_middle(trace, &frames, &why);
    EXPECT_TRUE(off.empty()) << script << ": " << off;
    if (reaches_a_word) {
        EXPECT_GT(frames, 0) << script << " shows no word on a label";
    }
    printf("%s: %d frames with a word on a label's panel\n", script, frames);
}

}   // namespace

// The tour reaches page 2's label and its word; the other runs that pass the chart show what they reach.
TEST(engc_label_centre, engc_tour) { judge("engc_tour.txt", true); }
TEST(engc_label_centre, engc_story) { judge("engc_story.txt", false); }
TEST(engc_label_centre, engc_menu) { judge("engc_menu.txt", false); }
