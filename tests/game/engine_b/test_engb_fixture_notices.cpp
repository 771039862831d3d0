// The new-term notice of Engine B's fixture: the glint that sweeps under a term the page names
// for the first time is a one-shot effect, which plays its clip to its end whatever the page does.
// On every page of the fixture scripts that writes a term, the page stands (its frame waits after
// the term, which no key cuts short, before its key wait) at least as long as the notice's clip, so that the glint ends
// under its term and not over the next page or pop-up once a key has taken the page away.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/fixture_data/engb_content.h"

namespace {

// The frames of clip 1 of effect bfx0006 (the notice's effect and clip): its last key's frame.
int notice_frames() {
    std::istringstream in(fixture_content::engb::effect_entries(""));
    bool effect = false, clip = false;
    int last = -1;
    for (std::string line; std::getline(in, line);) {
        std::istringstream w(line);
        std::string op, arg;
        w >> op >> arg;
        if (op == "effect") effect = arg == "bfx0006", clip = false;
        else if (op == "clip") clip = effect && arg == "1";
        else if (op == "key" && clip) last = std::stoi(arg);
    }
    return last;
}

}  // namespace

TEST(engb_fixture_notices, a_page_with_a_new_term_stands_until_its_notice_has_played) {
    const int life = notice_frames();
    ASSERT_GT(life, 0) << "the notice's clip";
    int terms = 0;
    for (const char* name : {"engb_story.txt", "engb_side.txt"}) {
        std::ifstream in(std::string(QUIL_SOURCE_DIR) + "/tools/fixture_data/scripts/" + name);
        ASSERT_TRUE(in) << name;
        int line_no = 0, term_line = 0, held = 0;
        bool open = false;   // a term written on this page, its key not yet reached
        for (std::string line; std::getline(in, line);) {
            line_no++;
            std::istringstream w(line);
            std::string op, arg;
            w >> op >> arg;
            if (op == "term" || op == "glossary") {
                open = true, term_line = line_no, held = 0, terms++;
            } else if (open && op == "wait") {
                held += std::stoi(arg);
            } else if (open && (op == "key" || (op == "line" && arg == "1") || op == "page_end")) {
                EXPECT_GE(held, life) << name << ":" << term_line << ": the page's key comes " << held
                                      << " frames after its term, before the notice's " << life << " frames end";
                open = false;
            }
        }
    }
    EXPECT_GE(terms, 2) << "the pages that write terms";
}
