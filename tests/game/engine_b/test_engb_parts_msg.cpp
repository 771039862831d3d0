// Engine B's message commands through assembled scripts: each script runs in one frame, and the
// cells, rubies, pen and style it leaves in the message buffer are compared with values worked out
// by hand (upper-case letters are one-byte characters, kept as they stand).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/engine_b/banks.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/parts/message.h"
#include "game/engine_b/script/script.h"
#include "game/foundation/heaps.h"
#include "tests/game/app/app_env.h"
#include "tests/game/engine_b/bscr_program.h"

namespace {

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

// A text table: {count; 28-byte entries {u16 id, 2, text, 8, ruby A, ruby B, split, value B, 2}; texts}.
struct Term {
    uint16_t id;
    std::string text, ruby_a, ruby_b;
    uint8_t split;
};
void install_terms(const std::vector<Term>& terms) {
    std::string t(4 + 28 * terms.size(), '\0');
    auto put32 = [&t](size_t at, uint32_t v) { memcpy(&t[at], &v, 4); };
    put32(0, (uint32_t)terms.size());
    for (size_t i = 0; i < terms.size(); i++) {
        const size_t e = 4 + 28 * i;
        memcpy(&t[e], &terms[i].id, 2);
        const std::string* texts[3] = {&terms[i].text, &terms[i].ruby_a, &terms[i].ruby_b};
        const size_t at[3] = {4, 16, 20};
        for (int k = 0; k < 3; k++) {
            put32(e + at[k], (uint32_t)t.size());
            t += *texts[k] + '\0';
        }
        t[e + 24] = (char)terms[i].split;
    }
    void* block = gmem_alloc(t.size());
    memcpy(block, t.data(), t.size());
    ASSERT_TRUE(engb_part_text_table_set(block, (uint32_t)t.size()));
}

// Cell codes: a character is (second << 8 | first), 2 spacing, 3 ruby mark, 4 icon.
constexpr uint16_t ch(uint8_t first, uint8_t second = 0) { return (uint16_t)(second << 8 | first); }
constexpr uint16_t kOpen = ch(0x81, 0x6B), kClose = ch(0x81, 0x6C), kMinus = ch(0x81, 0x5B);
constexpr uint16_t digit(int d) { return ch(0x82, (uint8_t)(0x4F + d)); }
constexpr uint16_t ruby_mark(int n) { return (uint16_t)(n << 8 | 3); }

struct engb_parts_msg : ::testing::Test {
    void SetUp() override {
        memset(engb_game_bank, 0, sizeof *engb_game_bank);
        engb_system_bank_reset();
        bscr_system_setup();
        bscr_msg_reset();
        install_terms({{1, "LAMP", "la", "mp", 2}, {2, "TEA", "", "", 0}, {3, "\x82\xA0Z", "r", "", 5}});
    }
    void TearDown() override {
        bscr_programs_release();
        engb_part_text_table_free();
    }
    // Runs the lines as entry 1 of program 0 for one frame; the context must reach its end.
    void run(const std::string& lines) {
        bscr_test_program(lines);
        bscr_context_start(0, 1, 0);
        bscr_system.ctx[0].args[1] = r1;
        b_script_step(&bscr_system.ctx[0]);
        ASSERT_EQ(bscr_system.ctx[0].mode, 0) << "every command goes on in the same frame";
    }
    int32_t r1 = 0;   // register 1 of the running context
    static std::vector<uint16_t> codes() {
        std::vector<uint16_t> out;
        for (int i = 0; i < engb_text_window.cell_count; i++) out.push_back(engb_text_window.cells[i].code);
        return out;
    }
    static std::vector<int> styles() {
        std::vector<int> out;
        for (int i = 0; i < engb_text_window.cell_count; i++) out.push_back(engb_text_window.cells[i].style);
        return out;
    }
};

TEST_F(engb_parts_msg, names_numbers_spaces_and_icons_are_printed_into_the_message) {
    engb_set_var(5, -57);
    engb_set_var(6, 45);
    engb_set_var(7, 5);
    engb_set_var(8, 1234);
    engb_set_var(30, -2147483647 - 1);
    char name[32] = "KAI";
    engb_set_name(2, name);
    memcpy(name, "\x82\xA0Z\x83", 5);   // a lone lead byte at the end is dropped
    engb_set_name(3, name);
    memset(name, 'Q', sizeof name);       // a full slot without its end
    engb_set_name(4, name);
    r1 = 6;
    struct Case {
        const char* script;
        std::vector<uint16_t> cells;
    } cases[] = {
        {"number 5", {kMinus, digit(5)}},
        {"number r1", {digit(4)}},
        {"number 7", {digit(0)}},
        {"number 8", {digit(1), digit(2), digit(3)}},
        {"number 30", {kMinus, digit(2), digit(1), digit(4), digit(7), digit(4), digit(8), digit(3), digit(6), digit(4)}},
        {"number 9", {digit(0)}},
        {"name 2", {'K', 'A', 'I'}},
        {"name 3", {ch(0x82, 0xA0), 'Z'}},
        {"name 4", std::vector<uint16_t>(32, 'Q')},
        {"name 40", {}},
        {"space 12\nicon 3 -1", {12 << 8 | 2, 3 << 8 | 4}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.script);
        bscr_msg_clear();
        run(k.script);
        EXPECT_EQ(codes(), k.cells);
    }
    EXPECT_EQ(engb_text_window.cells[1].step, -1) << "the icon's size step";
}

TEST_F(engb_parts_msg, terms_print_in_brackets_with_their_rubies_split_and_the_style_restored) {
    struct Case {
        const char* script;
        int flag;
        std::vector<uint16_t> cells;
        int style;   // of every cell of the term
        std::vector<std::string> rubies;
    } cases[] = {
        {"term 1", 0, {kOpen, ruby_mark(0), 'L', 'A', ruby_mark(1), 'M', 'P', kClose}, 2, {"la", "mp"}},
        {"term 1", 1, {kOpen, ruby_mark(0), 'L', 'A', ruby_mark(1), 'M', 'P', kClose}, 7, {"la", "mp"}},
        {"term 2", 0, {kOpen, 'T', 'E', 'A', kClose}, 2, {}},
        // The split past the text's characters: the first ruby stays open to the end.
        {"term 3", 0, {kOpen, ruby_mark(0), ch(0x82, 0xA0), 'Z', kClose}, 2, {"r"}},
        {"term 99", 0, {kOpen, kClose}, 2, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.script) + (k.flag ? " with its flag" : ""));
        bscr_msg_clear();
        engb_set_flag(1, k.flag);
        run("size -2 5\n" + std::string(k.script));
        EXPECT_EQ(codes(), k.cells);
        EXPECT_EQ(styles(), std::vector<int>(k.cells.size(), k.style));
        ASSERT_EQ(engb_text_window.ruby_count, k.rubies.size());
        for (size_t r = 0; r < k.rubies.size(); r++) EXPECT_EQ(engb_text_window.rubies[r].text, k.rubies[r]);
        EXPECT_EQ(bscr_text_style, 5) << "the style before the term";
        EXPECT_EQ(bscr_text_size, -2);
        for (int i = 0; i < engb_text_window.cell_count; i++) EXPECT_EQ(engb_text_window.cells[i].step, -2);
    }
}

TEST_F(engb_parts_msg, rubies_margins_and_styles_set_the_message_and_the_contexts_copies) {
    char name[32] = "XY";
    engb_set_name(1, name);
    run("ruby \"ab\"\nname 1\nruby_end\nruby \"\"");
    EXPECT_EQ(codes(), (std::vector<uint16_t>{ruby_mark(0), 'X', 'Y', ruby_mark(1)}));
    ASSERT_EQ(engb_text_window.ruby_count, 2);
    EXPECT_STREQ(engb_text_window.rubies[0].text, "ab");
    EXPECT_STREQ(engb_text_window.rubies[1].text, "") << "an empty ruby opens too";

    // A ruby text of 64 bytes or more is not opened.
    bscr_msg_clear();
    run("ruby \"" + std::string(64, 'r') + "\"\nruby \"" + std::string(63, 's') + "\"");
    ASSERT_EQ(engb_text_window.ruby_count, 1);
    EXPECT_EQ(std::string(engb_text_window.rubies[0].text), std::string(63, 's'));

    struct Case {
        const char* script;
        int pen_x, pen_y, left, top, aux;
    } cases[] = {
        {"msg_top 32", 16, 36, 0, 36, 0},
        {"msg_top 0", 16, 16, 0, 16, 0},
        {"msg_left 20", 36, 0, 20, 0, 0},
        {"msg_aux 7", 16, 0, 0, 0, 7},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.script);
        bscr_msg_clear();
        run(k.script);
        const BMessageBuffer& m = engb_text_window;
        EXPECT_EQ(m.pen_x, k.pen_x);
        EXPECT_EQ(m.pen_y, k.pen_y);
        EXPECT_EQ(m.left_margin, k.left);
        EXPECT_EQ(m.top_y, k.top);
        EXPECT_EQ(m.aux, k.aux);
    }
    const BScriptContext& c = bscr_system.ctx[0];
    run("msg_left 20\nmsg_aux 7\nmsg_top 32");
    EXPECT_EQ(c.msg_left, 20);
    EXPECT_EQ(c.msg_aux, 7);
    EXPECT_EQ(c.msg_top, 32);

    // Size step -1 and style 3 are taken; 0x0B and 0x10 are out of range and keep both.
    run("size -1 3");
    EXPECT_EQ(bscr_text_size, -1);
    EXPECT_EQ(bscr_text_style, 3);
    run("size -1 3\nsize 11 16");
    EXPECT_EQ(bscr_text_size, -1);
    EXPECT_EQ(bscr_text_style, 3);
}

// A ruby command whose text runs past its length stops the context, like any short command.
TEST_F(engb_parts_msg, a_ruby_longer_than_its_command_stops_the_context) {
    bscr_test_program("cmd 207 05 1\n\"A\"");
    bscr_context_start(0, 1, 0);
    b_script_step(&bscr_system.ctx[0]);
    EXPECT_EQ(bscr_system.ctx[0].mode, 0);
    EXPECT_EQ(engb_text_window.ruby_count, 0);
    EXPECT_EQ(engb_text_window.cell_count, 0) << "stopped before the text";
}

}  // namespace
