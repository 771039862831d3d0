// Button-prompt sets: the set chosen for the pad and settings, the manifest's entries and what
// they serve, and manifest paths that would leave their folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/input/prompts.h"
#include "tests/common/test_util.h"
#include "tests/input/input_test_util.h"

namespace {

// Writes a prompt manifest and image files into a temporary folder, points the prompt code at it
// and checks which file is served for a path the game asks for. A test prepares the files,
// settings and pad first and then looks a path up, because the first lookup after a reset is where
// the choice of set is logged. An empty result stands for the game's own prompt. The last test
// calls the manifest parser directly, without files.
class input_prompts : public ::testing::Test {
  protected:
    InputFresh fresh;
    TempDir dir;
    // Built from dir.path, so it must stay declared after dir: members are initialised in
    // declaration order.
    std::string base = dir.path + "/";
    void SetUp() override { prompts_test_reset(base.c_str()); }
    // Runs before the members are destroyed, so the prompt code lets go of the base path while the
    // folder and string still exist.
    void TearDown() override { prompts_test_reset(nullptr); }
    // The manifest and an image file for each of its paths in each set folder.
    void sets(const std::string& manifest, std::initializer_list<const char*> files) {
        dir.write("prompts/manifest.tsv", manifest);
        // Each file goes into all six folders, so a wrongly chosen set shows up as a wrong path
        // and not as a missing file.
        for (const char* set : {"keyboard", "xbox", "xbox_nintendo", "playstation", "playstation_nintendo", "text"})
            for (const char* f : files) dir.write(std::string("prompts/") + set + "/" + f, std::string("img"));
    }
    std::string served(const char* rel) {
        char out[1300];
        // Cuts the base off the front, which relies on a served path starting with it.
        return prompts_file(rel, out, sizeof out) ? std::string(out).substr(base.size()) : "";
    }
};

// A line is a set name, a tab and a path. The lines end in LF, CRLF or a lone CR on purpose, one
// has a further column, and the one without a tab gives no entry.
const char kManifest[] =
    "keyboard\tui/a.png\n"
    "xbox\tui/a.png\textra columns\n"
    "xbox_nintendo\tui/a.png\r\n"
    "playstation\tui/a.png\r"
    "playstation_nintendo\tui/a.png\n"
    "text\tui/font.png\n"
    "no tab on this line\n";

TEST_F(input_prompts, the_set_follows_the_pad_and_the_settings) {
    // The logs say 2 files because a set's own entry is joined by the shared text entry. The
    // layout setting changes pad sets only: the keyboard set stays the same under "nintendo". A
    // Nintendo pad asked for playstation prompts gets the _nintendo variant even with layout
    // "auto".
    struct Case {
        const char* what;
        uint16_t vendor, product;   // 0: no pad
        const char* prompts;
        const char* layout;
        const char* set;   // "" the game's own
        const char* log;
    } cases[] = {
        {"no pad", 0, 0, "auto", "nintendo", "keyboard", "prompts: keyboard (no gamepad), 2 files in "},
        {"xbox pad", 0x045e, 0x028e, "auto", "auto", "xbox", "prompts: xbox (an Xbox or other gamepad), 2 files"},
        {"xbox pad in the nintendo layout", 0x045e, 0x028e, "auto", "nintendo", "xbox_nintendo", "(an Xbox"},
        {"playstation pad", 0x054c, 0x05c4, "auto", "auto", "playstation", "(a PlayStation gamepad)"},
        {"nintendo pad", 0x057e, 0x2009, "auto", "auto", "", "prompts: the game's own (a Nintendo gamepad)"},
        {"nintendo pad asked for playstation", 0x057e, 0x2009, "playstation", "auto", "playstation_nintendo",
         "prompts: playstation_nintendo (prompts = playstation), 2 files"},
        {"keyboard asked for", 0x045e, 0x028e, "keyboard", "nintendo", "keyboard", "(prompts = keyboard)"},
        {"switch asked for", 0x045e, 0x028e, "switch", "auto", "", "prompts: the game's own (prompts = switch)"},
    };
    sets(kManifest, {"ui/a.png", "ui/font.png"});
    for (const Case& c : cases) {
        // Drops the set chosen for the previous case, so the choice is made and logged again.
        prompts_test_reset(base.c_str());
        cfg_set("QUIL_PROMPTS", c.prompts);
        cfg_set("QUIL_PAD_LAYOUT", c.layout);
        std::unique_ptr<VirtualPad> pad;
        if (c.vendor) pad = std::make_unique<VirtualPad>(c.vendor, c.product);
        TestClock::advance_ms(1000);
        poll();
        std::string got;
        std::string log = capture_stderr([&] { got = served("ui/a.png"); });
        EXPECT_EQ(got, *c.set ? std::string("prompts/") + c.set + "/ui/a.png" : "") << c.what;
        EXPECT_NE(log.find(c.log), std::string::npos) << c.what << ": " << log;
        // Only "switch" rules prompts out in advance. A Nintendo pad under "auto" still reports
        // them as possible, although its set turns out empty.
        EXPECT_EQ(prompts_possible(), strcmp(c.prompts, "switch") != 0) << c.what;
        if (*c.set) {
            EXPECT_EQ(served("ui/font.png"), "prompts/text/ui/font.png") << "the shared entries, " << c.what;
        }
        // The pad goes away and a poll follows, so the next case does not start with two pads.
        pad.reset();
        TestClock::advance_ms(1000);
        poll();
    }
}

TEST_F(input_prompts, what_the_entries_serve) {
    // Of the three lines, one names a file that is not on disk and one repeats an earlier path;
    // neither disturbs the lookup of b.png.
    sets("keyboard\tb.png\nkeyboard\tgone.png\nkeyboard\tb.png\n", {"b.png"});
    dir.write("prompts/text/b.png", std::string(""));
    EXPECT_EQ(served("b.png"), "prompts/keyboard/b.png");
    EXPECT_EQ(served("//b.png"), "prompts/keyboard/b.png") << "leading slashes skipped";
    EXPECT_EQ(served("gone.png"), "") << "listed but missing: the game's own";
    EXPECT_EQ(served("other.png"), "");
    EXPECT_EQ(served(nullptr), "");
    // Even without the base, "prompts/keyboard/b.png" needs 22 characters and a terminator. The
    // call reports failure instead of a shortened path.
    char tiny[8];
    EXPECT_EQ(prompts_file("b.png", tiny, sizeof tiny), 0) << "does not fit";
}

TEST_F(input_prompts, at_most_32_entries) {
    std::string manifest;
    for (int i = 0; i < 40; i++) manifest += "keyboard\tp" + std::to_string(i) + ".png\n";
    std::vector<std::string> names;
    for (int i = 0; i < 40; i++) names.push_back("p" + std::to_string(i) + ".png");
    dir.write("prompts/manifest.tsv", manifest);
    // All 40 files exist, so the empty answer for p32.png comes from the limit: p0 to p31 are the
    // 32 entries kept.
    for (const std::string& n : names) dir.write("prompts/keyboard/" + n, std::string("x"));
    EXPECT_EQ(served("p31.png"), "prompts/keyboard/p31.png");
    EXPECT_EQ(served("p32.png"), "");
}

TEST_F(input_prompts, paths_never_leave_their_folder) {
    // Backslashes count as separators here, and an absolute, bare ".." or empty path is refused as
    // well.
    const char* bad[] = {"../secret.png", "ui/../../secret.png", "/etc/passwd", "ui\\..\\x.png", "..", ""};
    std::string manifest;
    for (const char* b : bad) manifest += std::string("keyboard\t") + b + "\n";
    manifest += "keyboard\tui/..a.png\n";   // a name that starts with two dots stays inside
    dir.write("prompts/manifest.tsv", manifest);
    dir.write("prompts/keyboard/ui/..a.png", std::string("x"));
    dir.write("secret.png", std::string("x"));
    std::string log = capture_stderr([&] { EXPECT_EQ(served("ui/..a.png"), "prompts/keyboard/ui/..a.png"); });
    for (int line = 1; line <= 6; line++)
        EXPECT_NE(log.find("prompts: manifest line " + std::to_string(line) + ": the path"), std::string::npos)
            << line << ": " << log;
    EXPECT_EQ(served("../secret.png"), "");
    EXPECT_NE(log.find(", 1 files in"), std::string::npos) << log;
}

TEST_F(input_prompts, without_a_manifest_the_games_own) {
    // No manifest was written, and this is already known before any lookup.
    EXPECT_EQ(prompts_possible(), 0);
    std::string log = capture_stderr([&] { EXPECT_EQ(served("ui/a.png"), ""); });
    EXPECT_NE(log.find("prompts: no " + base + "prompts/manifest.tsv (the setup writes it with tools/tr9_prompts.py); "
                       "the game's own prompts"),
              std::string::npos)
        << log;
}

TEST(input_prompts_parse, line_breaks_tabs_and_sets) {
    const std::string text = std::string(kManifest) + "text\tfinal.png";
    PromptEntry e[8];
    int n = prompts_parse(text.data(), text.size(), "playstation", e, 8);
    // The set name must match whole: the playstation_nintendo line is not taken for "playstation".
    // That leaves its own line plus the two text lines, in manifest order.
    ASSERT_EQ(n, 3);
    EXPECT_STREQ(e[0].path, "ui/a.png");
    EXPECT_EQ(e[0].text, 0);
    EXPECT_STREQ(e[1].path, "ui/font.png");
    EXPECT_EQ(e[1].text, 1);
    EXPECT_STREQ(e[2].path, "final.png") << "a last line without its break";
    // The paths are heap strings owned by the caller, and only the first n entries are filled.
    for (int i = 0; i < n; i++) free(e[i].path);
    // Three lines would match xbox, but the array limit passed is 1, so only e[0] has to be freed.
    n = prompts_parse(text.data(), text.size(), "xbox", e, 1);
    ASSERT_EQ(n, 1) << "at most max";
    EXPECT_STREQ(e[0].path, "ui/a.png") << "the extra columns are not part of the path";
    free(e[0].path);
}

}  // namespace
