// Every glyph of every frame the suite's input scripts play: quil runs each script of
// tests/fixtures/input on the null back end with the glyph trace on (glyph_trace = FILE), and every
// frame of the trace is judged (tests/common/glyph_trace_check.h): each glyph's ink inside the
// screen and inside its box, no two glyphs of different characters on each other, neighbouring
// letters no further apart than their font's advance at their size allows, and no placeholder text
// on the screen. The frames follow the script's ticks, so the same frames are judged however
// loaded the machine is. A failure names the first frame and glyph of each kind of fault.
//
// The checker is shown first on hand-made traces, one fault each.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace_check.h"
#include "tests/common/test_util.h"

namespace {

using glyph_trace::Checker;
using glyph_trace::Kind;

// A 480 x 272 frame, a box from (10, 10) to (200, 60), a text in it and a line of cell-font
// glyphs at size 20 (a one-byte letter's advance is 10, a full-width one's 20): "Ab" then "c".
const std::string kHead =
    "S 480 272\n"
    "B 1 panel 10 10 200 60\n"
    "T 2 literal \"Ab c\"\n";
std::string glyph(double pen, double adv, uint32_t cp, double y = 20, uint32_t text = 2, uint32_t box = 1,
                  uint32_t call = 1) {
    char b[200];
    snprintf(b, sizeof b, "G %u %u %u %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f 20.00 %u\n", call, text, box, pen, y,
             pen + adv, y + 20, pen + 1, pen + adv - 1, pen, adv, cp);
    return b;
}
std::string blank(double pen, double adv, uint32_t text = 2, uint32_t call = 1) {
    char b[160];
    snprintf(b, sizeof b, "K %u %u 1 %.2f 20.00 20.00 %.2f 32\n", call, text, pen, adv);
    return b;
}

struct Case {
    const char* what;
    std::string frame;   // the frame's glyph lines
    int kind;            // the one kind of fault it shows, or kKinds for none
};

}   // namespace

// Each fault kind on a frame of its own, and a sound frame that shows none.
TEST(glyph_trace, checker_finds_each_kind_of_fault) {
    const std::vector<Case> cases = {
        {"a sound line: letters at their advance, a space at its own",
         glyph(20, 10, 'A') + glyph(30, 10, 'b') + blank(40, 10) + glyph(50, 10, 'c'), glyph_trace::kKinds},
        {"two-byte units of a one-byte letter and a filler space, the next unit over the filler",
         glyph(20, 10, 'A') + blank(30, 10) + glyph(28, 10, 'b') + blank(38, 10) + glyph(36, 10, 'c'),
         glyph_trace::kKinds},
        {"full-width letters at a full-width pitch", glyph(20, 20, 0xFF21) + glyph(40, 20, 0xFF22),
         glyph_trace::kKinds},
        {"a shadow: the same glyph twice, a pixel apart", glyph(20, 10, 'A') + glyph(21, 10, 'A', 21, 2, 1, 2),
         glyph_trace::kKinds},
        {"a glyph past the screen's right edge", glyph(470, 20, 0xFF21, 20, 0, 0), glyph_trace::kOffScreen},
        {"a glyph past its box's right edge", glyph(20, 10, 'A') + glyph(195, 10, 'b', 35), glyph_trace::kOutOfBox},
        {"two different glyphs on each other", glyph(20, 10, 'A') + glyph(22, 10, 'b', 20, 0, 0, 2),
         glyph_trace::kOverlap},
        {"half-width letters at a full-width pitch", glyph(20, 10, 'A') + glyph(40, 10, 'b'), glyph_trace::kSpread},
        {"a one-byte space a whole cell wide",
         glyph(20, 10, 'A') + glyph(30, 10, 'b') + blank(40, 10) + glyph(60, 10, 'c'), glyph_trace::kSpread},
        {"one-glyph draws outside any text, a cell apart",
         glyph(20, 10, 'S', 20, 0, 1, 1) + glyph(40, 10, 'a', 20, 0, 1, 2), glyph_trace::kSpread},
        {"the pieces of one guide strip side by side",
         "P 3 guide_icon 300 250 340 270\nP 3 guide_words 332 250 440 270\n", glyph_trace::kKinds},
        {"two guide strips on each other", "P 3 guide_words 300 250 400 270\nP 4 guide_words 300 250 400 270\n",
         glyph_trace::kOverlap},
        {"a guide strip sliding out over the one sliding in",
         "P 3 guide_words 300 240 400 260\nP 4 guide_words 300 250 400 270\n", glyph_trace::kOverlap},
        {"a guide strip's piece past the screen's right edge", "P 3 guide_words 401 250 512 270\n",
         glyph_trace::kOffScreen},
        {"a placeholder in its text", "T 3 table \"Message 34\"\n" + glyph(20, 10, 'M', 20, 3),
         glyph_trace::kPlaceholder},
        {"a placeholder in two-byte units with filler spaces",
         glyph(20, 10, 'M', 20, 0, 1, 1) + blank(30, 10, 0, 1) + glyph(28, 10, 'e', 20, 0, 1, 2) + blank(38, 10, 0, 2) +
             glyph(36, 10, 's', 20, 0, 1, 3) + blank(46, 10, 0, 3) + glyph(44, 10, 's', 20, 0, 1, 4) +
             blank(54, 10, 0, 4) + glyph(52, 10, 'a', 20, 0, 1, 5) + blank(62, 10, 0, 5) +
             glyph(60, 10, 'g', 20, 0, 1, 6) + blank(70, 10, 0, 6) + glyph(68, 10, 'e', 20, 0, 1, 7) +
             blank(78, 10, 0, 7) + blank(84, 10, 0, 8) + blank(94, 10, 0, 8) + glyph(92, 10, '3', 20, 0, 1, 9) +
             blank(102, 10, 0, 9) + glyph(100, 10, '4', 20, 0, 1, 10) + blank(110, 10, 0, 10),
         glyph_trace::kPlaceholder},
        {"a placeholder in the letters of a line",
         glyph(20, 10, 'M', 20, 0, 1, 1) + glyph(30, 10, 'e', 20, 0, 1, 2) + glyph(40, 10, 's', 20, 0, 1, 3) +
             glyph(50, 10, 's', 20, 0, 1, 4) + glyph(60, 10, 'a', 20, 0, 1, 5) + glyph(70, 10, 'g', 20, 0, 1, 6) +
             glyph(80, 10, 'e', 20, 0, 1, 7) + blank(90, 10, 0, 10) + glyph(100, 10, '3', 20, 0, 1, 8) +
             glyph(110, 10, '4', 20, 0, 1, 9),
         glyph_trace::kPlaceholder},
    };
    for (const Case& c : cases) {
        // The frame twice over: a glyph is judged for its place once it stands, on the second.
        Checker k;
        std::string why;
        ASSERT_TRUE(k.read(kHead + c.frame + "F 6 8\n" + c.frame + "F 7 9\n", &why)) << c.what << ": " << why;
        const glyph_trace::Report& r = k.report();
        EXPECT_EQ(r.frames, 2u) << c.what;
        const bool placed =
            c.kind == glyph_trace::kOffScreen || c.kind == glyph_trace::kOutOfBox || c.kind == glyph_trace::kOverlap;
        for (int kind = 0; kind < glyph_trace::kKinds; kind++)
            EXPECT_EQ(r.frames_with[kind], kind != c.kind ? 0u
                                           : placed       ? 1u
                                                          : 2u)
                << c.what << ": " << glyph_trace::kind_name(kind) << "\n"
                << r.summary("the frame");
        if (c.kind < glyph_trace::kKinds) {
            EXPECT_EQ(r.first[c.kind].frame, placed ? 7u : 6u) << c.what;
            EXPECT_EQ(r.first[c.kind].tick, placed ? 9u : 8u) << c.what;
        }
        printf("%s", r.summary(c.what).c_str());
    }
}

// A text that slides in from past the screen's edge, or past its box's, is judged once it stands.
TEST(glyph_trace, checker_judges_a_moving_text_once_it_stands) {
    Checker k;
    std::string why;
    ASSERT_TRUE(k.read(kHead + glyph(490, 20, 0xFF21, 20, 0, 0) + "F 1 1\n" + glyph(475, 20, 0xFF21, 20, 0, 0) +
                           "F 2 2\n" + glyph(470, 20, 0xFF21, 20, 0, 0) + "F 3 3\n" + glyph(470, 20, 0xFF21, 20, 0, 0) +
                           "F 4 4\n",
                       &why))
        << why;
    EXPECT_EQ(k.report().frames_with[glyph_trace::kOffScreen], 1u) << k.report().summary("the slide");
    EXPECT_EQ(k.report().first[glyph_trace::kOffScreen].frame, 4u) << k.report().summary("the slide");
}

// A row that starts its slide from behind another for one frame is motion; a text that slides over
// a standing one for two frames, or stands on it, is seen.
TEST(glyph_trace, checker_judges_texts_on_each_other_once_they_stay_so) {
    const std::string head = kHead + "T 3 literal \"New\"\n";
    const std::string saved = glyph(20, 10, 'A', 20) + glyph(30, 10, 'b', 20);
    const auto row = [](double y) { return glyph(20, 10, 'N', y, 3, 1, 2) + glyph(30, 10, 'e', y, 3, 1, 2); };
    struct Slide {
        const char* what;
        std::vector<double> ys;   // the new row's y, frame by frame
        uint64_t frames_with;
        uint64_t first;
    };
    const std::vector<Slide> slides = {
        {"a row that slides down from behind the saved one", {20, 29, 38, 47, 56, 56}, 0, 0},
        {"a row that slides slowly over the saved one", {20, 22, 24, 26, 28, 56}, 3, 2},
        {"a row that stays on the saved one", {20, 20, 20}, 2, 2},
    };
    for (const Slide& sl : slides) {
        std::string trace = head;
        for (size_t i = 0; i < sl.ys.size(); i++) trace += saved + row(sl.ys[i]) + "F " + std::to_string(i + 1) + " 0\n";
        Checker k;
        std::string why;
        ASSERT_TRUE(k.read(trace, &why)) << sl.what << ": " << why;
        EXPECT_EQ(k.report().frames_with[glyph_trace::kOverlap], sl.frames_with) << sl.what << "\n" << k.report().summary(sl.what);
        if (sl.frames_with) {
            EXPECT_EQ(k.report().first[glyph_trace::kOverlap].frame, sl.first) << sl.what;
        }
    }
}

// Two guide strips that slide over each other, the old one down and out, the new one up and in:
// seen from their second frame on each other, though neither stands.
TEST(glyph_trace, checker_sees_two_sliding_guide_strips_on_each_other) {
    std::string trace = kHead;
    const int ys[4][2] = {{240, 270}, {243, 254}, {246, 250}, {249, 246}};   // old strip's y, new strip's
    for (int i = 0; i < 4; i++) {
        char b[200];
        snprintf(b, sizeof b, "P 3 guide_words 300 %d 400 %d\nP 4 guide_words 330 %d 480 %d\nF %d %d\n", ys[i][0],
                 ys[i][0] + 20, ys[i][1], ys[i][1] + 20, i + 1, i + 1);
        trace += b;
    }
    Checker k;
    std::string why;
    ASSERT_TRUE(k.read(trace, &why)) << why;
    // Their rows (a tenth of the 20 below the top to a sixth above the bottom) meet in frames 2 to 4:
    // seen in frames 3 and 4.
    EXPECT_EQ(k.report().frames_with[glyph_trace::kOverlap], 2u) << k.report().summary("the slide");
    EXPECT_EQ(k.report().first[glyph_trace::kOverlap].frame, 3u) << k.report().summary("the slide");
}

// A line that does not read is refused with its number.
TEST(glyph_trace, checker_refuses_a_broken_line) {
    Checker k;
    std::string why;
    EXPECT_FALSE(k.read(kHead + "G 1 2 three\n", &why));
    EXPECT_NE(why.find("line 4"), std::string::npos) << why;
}

namespace {

// The tick of a script's last press.
int last_tick(const std::string& script) {
    int last = 0;
    for (const std::string& line : lines(script))
        if (!line.empty() && line[0] != '#' && line[0] != '@') last = std::max(last, atoi(line.c_str()));
    return last;
}

// One run of the script (under tests/fixtures/input/) on the profile in t, to 300 ticks past its
// last press, with the glyph trace into trace (none when empty).
ProgramRun play(const TempDir& t, const char* script, const std::string& trace) {
    const std::string text = read_file(std::string(QUIL_SOURCE_DIR) + "/tests/fixtures/input/" + script);
    const std::string press = t.at(std::string(script) + ".press");
    write_file(press, text + "\n" + std::to_string(last_tick(text) + 300) + " END\n");
    mkdir(t.at("mods").c_str(), 0700);
    std::vector<std::string> env = {"QUIL_INPUT_SCRIPT=" + press, "QUIL_GPU=null", "QUIL_MODS_DIR=" + t.at("mods"),
                                    "QUIL_PIPE_SYNC=1", "QUIL_PIPELINE_CACHE=" + t.at("pipeline-cache.bin")};
    if (!trace.empty()) env.push_back("QUIL_GLYPH_TRACE=" + trace);
    return run_program(QUIL_EXE, {"--profile", t.at("profile"), "--seconds", "100000"}, {env, false, true});
}

// Plays the script (after the one whose save it loads, when it has one) and judges its trace.
void judge(const char* script, const char* before = nullptr) {
    const TempDir t;
    if (before) {
        const ProgramRun r = play(t, before, "");
        skip_if_not_run(r.code, before);
        ASSERT_EQ(r.code, 0) << before << "\n" << r.out;
    }
    const std::string trace = t.at("glyphs.trace");
    const ProgramRun r = play(t, script, trace);
    skip_if_not_run(r.code, script);
    ASSERT_EQ(r.code, 0) << r.out;
    Checker k;
    std::string why;
    ASSERT_TRUE(k.read(read_file(trace), &why)) << why;
    const glyph_trace::Report& rep = k.report();
    const std::string name = std::string(script).substr(0, std::string(script).rfind('.'));
    printf("%s", rep.summary(name).c_str());
    EXPECT_GT(rep.frames,
              (uint64_t)last_tick(read_file(std::string(QUIL_SOURCE_DIR) + "/tests/fixtures/input/" + script)))
        << "the trace ends before the script";
    EXPECT_GT(rep.glyphs, 0u) << "no glyph was drawn";
    EXPECT_TRUE(rep.ok()) << rep.summary(name);
}

}   // namespace

// The scripts each have their run below (a script (and its run) added to the folder is not
// forgotten here).
TEST(glyph_trace, every_input_script_has_its_run) {
    const std::set<std::string> runs = {"p0_story.txt",    "p0_tour.txt",         "p0_load.txt",    "engb_story.txt",
                                        "engb_tour.txt",   "engb_story_load.txt", "engc_story.txt", "engc_tour.txt",
                                        "engc_side.txt",   "engc_replay.txt",     "engc_load.txt",  "engc_menu.txt",
                                        "board_story.txt", "board_records.txt",   "board_turns.txt"};
    std::set<std::string> scripts;
    for (const auto& e : std::filesystem::directory_iterator(std::string(QUIL_SOURCE_DIR) + "/tests/fixtures/input"))
        if (e.path().extension() == ".txt") scripts.insert(e.path().filename().string());
    EXPECT_EQ(scripts, runs);
}

TEST(glyph_trace, p0_story) { judge("p0_story.txt"); }
TEST(glyph_trace, p0_tour) { judge("p0_tour.txt"); }
TEST(glyph_trace, p0_load) { judge("p0_load.txt", "p0_story.txt"); }
TEST(glyph_trace, engb_story) { judge("engb_story.txt"); }
TEST(glyph_trace, engb_tour) { judge("engb_tour.txt"); }
TEST(glyph_trace, engb_story_load) { judge("engb_story_load.txt", "engb_story.txt"); }
TEST(glyph_trace, engc_story) { judge("engc_story.txt"); }
TEST(glyph_trace, engc_tour) { judge("engc_tour.txt"); }
TEST(glyph_trace, engc_side) { judge("engc_side.txt"); }
TEST(glyph_trace, engc_replay) { judge("engc_replay.txt"); }
TEST(glyph_trace, engc_load) { judge("engc_load.txt", "engc_story.txt"); }
TEST(glyph_trace, engc_menu) { judge("engc_menu.txt"); }
TEST(glyph_trace, board_story) { judge("board_story.txt"); }
TEST(glyph_trace, board_records) { judge("board_records.txt"); }
TEST(glyph_trace, board_turns) { judge("board_turns.txt"); }
