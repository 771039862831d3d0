// The scene's label and number display in Engine B's fixture story (its script text): on every page
// where the label stands on the screen, it names what it stands with. "SCENE n" writes the scene's
// own number in its text (scene 101 is the first, 103 the third), with no number display beside
// it; "VARIABLE n" stands with the number display showing variable n. The story's second scene
// and the tour both follow the first scene's pages, under its label; each entry is walked from
// there, in its own order.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Shown {
    std::string label;        // the label's letters, its filler spaces taken out
    bool label_on = false;    // drawn with some alpha
    bool number_on = false;
    bool from_var = false;    // the number shows a variable, not a value
    int value = 0;            // the value or the variable
};

// "S C E N E " -> "SCENE": each character of a label is followed by a filler space.
std::string letters(const std::string& units) {
    std::string s;
    for (size_t i = 0; i < units.size(); i += 2) s += units[i];
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string text_of(const std::string& line) {
    const size_t a = line.find('"'), b = line.rfind('"');
    return a == std::string::npos || b <= a ? "" : line.substr(a + 1, b - a - 1);
}

std::vector<int> numbers(const std::string& line) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    std::vector<int> v;
    while (in >> word && word[0] != '"' && word[0] != '#') {
        char* end = nullptr;
        const long x = std::strtol(word.c_str(), &end, 10);
        if (*end) break;   // a hex byte or a name: no operand read here
        v.push_back((int)x);
    }
    return v;
}

}  // namespace

TEST(engb_fixture_labels, the_number_under_the_scene_label_is_what_the_label_names) {
    std::ifstream in(std::string(QUIL_SOURCE_DIR) + "/tools/fixture_data/scripts/engb_story.txt");
    ASSERT_TRUE(in) << "the fixture story's script";
    const Shown after_first = {"SCENE 1", true, false, false, 0};
    Shown s;
    int entry = 0, scene = 0, pages = 0, checked = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string op;
        words >> op;
        if (op.empty() || op[0] == '#') continue;
        const std::vector<int> n = numbers(line);
        if (op == "entry") {
            entry = n.at(0);
            s = entry == 101 ? Shown{} : after_first;
        } else if (op == "scene") {
            scene = n.at(0);
        } else if (op == "label_text") {
            s.label = letters(text_of(line));
        } else if (op == "label_colour") {
            s.label_on = n.at(3) > 0;
        } else if (op == "number_colour") {
            s.number_on = n.at(3) > 0;
        } else if (op == "number_value") {
            s.from_var = false, s.value = n.at(0);
        } else if (op == "number_var") {
            s.from_var = true, s.value = n.at(1);
        } else if (op == "page") {
            pages++;
            if (!s.label_on) continue;
            checked++;
            SCOPED_TRACE("entry " + std::to_string(entry) + ", page " + std::to_string(pages) + ": " + line);
            if (s.label.rfind("SCENE ", 0) == 0) {
                EXPECT_FALSE(s.number_on) << "\"" << s.label << "\" with a number display beside it";
                EXPECT_EQ(s.label.substr(6), std::to_string(scene - 100)) << "\"" << s.label << "\" in another scene";
            } else if (s.label.rfind("VARIABLE ", 0) == 0) {
                EXPECT_TRUE(s.number_on) << "\"" << s.label << "\" with no number display";
                EXPECT_TRUE(s.from_var) << "\"" << s.label << "\" over the value " << s.value;
                EXPECT_EQ(std::to_string(s.value), s.label.substr(9)) << "\"" << s.label << "\" over another variable";
            } else {
                ADD_FAILURE() << "a label that names no number: \"" << s.label << "\"";
            }
        }
    }
    EXPECT_GE(checked, 10) << "pages under the label";
}

// A number a page prints in its text (the number command: its variable's digits but the last, a
// tenth of it) reads as the variable the text names before it ("VARIABLE n IS "), whole: the
// digits printed and any letters or digits the text sets right after them are that variable's
// value. The variables are followed through the scripts' bank commands in their order (their
// operation bytes: 0 set, 1 add, 2 subtract, 3 multiply, 4 divide).
TEST(engb_fixture_labels, a_number_printed_in_a_page_s_text_is_the_variable_it_names) {
    int printed = 0;
    for (const char* name : {"engb_story.txt", "engb_side.txt"}) {
        std::ifstream in(std::string(QUIL_SOURCE_DIR) + "/tools/fixture_data/scripts/" + name);
        ASSERT_TRUE(in) << name;
        std::map<int, long> vars;   // the variables whose values the script fixes
        std::string before;          // the page's text before the number
        long pending = 0;            // the printed number waiting for the text after it
        int pending_var = -1, named = -1, line_no = 0, number_line = 0;
        bool waiting = false;
        const auto judge = [&](const std::string& after) {
            std::string tail;
            for (char ch : after) {
                if (!std::isalnum((unsigned char)ch)) break;
                tail += ch;
            }
            const std::string shown = std::to_string(pending) + tail;
            SCOPED_TRACE(std::string(name) + ":" + std::to_string(number_line));
            ASSERT_GE(named, 0) << "a number whose text names no variable: " << shown;
            ASSERT_TRUE(vars.count(named)) << "variable " << named << " is not fixed by then";
            EXPECT_EQ(shown, std::to_string(vars[named])) << "the text says variable " << named << " is " << shown;
            printed++, waiting = false;
        };
        for (std::string line; std::getline(in, line);) {
            line_no++;
            std::istringstream words(line);
            std::string op;
            words >> op;
            if (op.empty() || op[0] == '#') continue;
            const std::vector<int> n = numbers(line);
            if (op[0] == '"') {
                const std::string t = text_of(line);
                if (waiting) judge(t);
                before += t;
            } else if (op == "var_op" && n.size() == 3) {
                long& x = vars[n[1]];
                switch (n[2]) {
                case 0: x = n[0]; break;
                case 1: x += n[0]; break;
                case 2: x -= n[0]; break;
                case 3: x *= n[0]; break;
                case 4: x = n[0] ? x / n[0] : x; break;
                default: vars.erase(n[1]);
                }
            } else if (op == "var_copy" && n.size() == 2) {
                if (vars.count(n[0])) vars[n[1]] = vars[n[0]];
                else vars.erase(n[1]);
            } else if (op == "random" && n.size() == 2) {
                vars.erase(n[1]);
            } else if (op == "number") {
                if (waiting) judge("");
                pending_var = n.at(0);
                ASSERT_TRUE(vars.count(pending_var)) << name << ":" << line_no << ": variable " << pending_var << " is not fixed";
                pending = vars[pending_var] / 10;
                named = -1;
                const size_t at = before.rfind("VARIABLE ");
                if (at != std::string::npos && before.size() > at + 9) {
                    const std::string rest = before.substr(at + 9);
                    if (rest.size() > 4 && rest.compare(rest.size() - 4, 4, " IS ") == 0)
                        named = std::atoi(rest.c_str());
                }
                number_line = line_no, waiting = true;
            } else if (op == "page" || op == "page_end" || op == "line" || op == "locate") {
                if (waiting) judge("");
                if (op != "line") before.clear();
            }
        }
        if (waiting) judge("");
    }
    EXPECT_GE(printed, 1) << "the numbers printed in the pages' texts";
}
