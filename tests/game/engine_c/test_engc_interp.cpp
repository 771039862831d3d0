// Engine C's interpreter: the run mode's fillers, commands and stored-inverted text; the character
// output with its ellipsis and waits into the text layout or the selection block; the frame wait,
// page and line waits, page finish, message end, interrupt check and sub-context wait; and broken
// scripts that stop only their own context. Scripts are assembled in Engine C's dialect.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/p2_data.h"
#include "game/foundation/game_data.h"
#include "game/foundation/heaps.h"
#include "tests/game/app/app_env.h"
#include "tests/game/engine_c/cscr_script_env.h"
#include "tools/script_asm/script_asm.h"

namespace {

// Steps Engine C's script interpreter over small assembled programs and checks the context's mode,
// position, flags and text after each step. The fixture assembles a program with four extra
// commands whose handlers count, yield, wait or set a mode, then starts contexts on its entries. A
// test usually forces a mode or flag by hand, calls c_script_step once per frame and compares the
// result. Contexts share the state bank, text layout and selection grid, so loops over cases must
// reset whatever the previous case left there.
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

// One output character in comparable form. The low byte of the stored code is the lead and the
// high byte the trail, so a one-byte character has trail 0; selection cells are recorded with wait
// 0.
struct Put {
    int32_t target;
    uint8_t lead, trail;
    int32_t wait;
    bool operator==(const Put&) const = default;
};
int g_guarded_runs = 0, g_counted = 0;

// What text output produced: the layout's items (target 0) and the selection grid's cells (1).
std::vector<Put> puts() {
    std::vector<Put> v;
    for (int i = 0; i < engc_text_layout.count; i++) {
        const CTextItem& it = engc_text_layout.items[i];
        v.push_back({0, (uint8_t)(it.code & 0xFF), (uint8_t)(it.code >> 8), it.delay});
    }
    // Reads the grid's first row only, and stops at its width even if the column counter has gone
    // beyond it. Grid cells follow the layout's items whatever order they were output in.
    for (int i = 0; i < cscr_selection.column && i < kCscrGridColumns; i++)
        v.push_back({1, (uint8_t)(cscr_selection.grid[0][i] & 0xFF), (uint8_t)(cscr_selection.grid[0][i] >> 8), 0});
    return v;
}

// Command 901 counts its runs and steps over itself; 902 yields; 903 is a waiting command behind
// the page-wait guard; 904 sets the mode from its byte operand and yields.
int32_t count_cmd(CScriptContext* c) {
    // Passing on the skip's result lets the interpreter go on to the next command in the same
    // step.
    g_counted++;
    return cscr_skip_command(c);
}
int32_t yield_cmd(CScriptContext* c) {
    // Steps over itself before yielding, or the next frame would land on the same yield again. The
    // 1 returned ends this frame's run.
    cscr_skip_command(c);
    return 1;
}
int32_t guarded_cmd(CScriptContext* c) {
    // Returns without skipping while the guard holds, so the position stays on this command and it
    // runs again once the page has been shown.
    if (cscr_page_wait_guard(c)) return 0;
    g_guarded_runs++;
    return cscr_skip_command(c);
}
int32_t mode_cmd(CScriptContext* c) {
    const uint8_t* p = cscr_cmd_ptr(c);
    // Byte 1 holds the command's length and operands start at byte 8, so a length of 8 or less
    // means there is no operand and the mode falls back to 0. The operand has to be fetched before
    // the skip moves the position.
    const uint8_t m = p[1] > 8 ? p[8] : 0;
    cscr_skip_command(c);
    c->mode = m;
    return 1;
}
const CScriptCommand kGroup9[] = {{901, count_cmd}, {902, yield_cmd}, {903, guarded_cmd}, {904, mode_cmd}, {0, nullptr}};

// Built on first use: the library's dialect records are static objects of their own.
const ScriptDialect& dialect() {
    static const ScriptDialect d = [] {
        ScriptDialect d = script_dialect_p2();
        // The ids here must match kGroup9, so a new test command needs an entry in both. The \"b\"
        // of mode adds one operand byte, which makes that command 9 bytes long against 8 for the
        // others.
        d.commands.push_back({901, "count", ""});
        d.commands.push_back({902, "yield", ""});
        d.commands.push_back({903, "guarded", ""});
        d.commands.push_back({904, "mode", "b"});
        return d;
    }();
    return d;
}

class cscr_interp : public cscr_script_test::Group9Test {
protected:
    cscr_interp() : Group9Test(kGroup9) {}
    void SetUp() override {
        Group9Test::SetUp();
        g_guarded_runs = g_counted = 0;
    }
    void install(const std::string& text) { Group9Test::install(dialect(), text); }
    // Starts context i on the script entry with the given id.
    CScriptContext* start(int i, int32_t id) { return start_text(i, id); }
};

// Returns what f writes to stderr. Calls must not be nested, because GoogleTest allows only one
// stderr capture at a time.
std::string logged(const std::function<void()>& f) {
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

}  // namespace

TEST_F(cscr_interp, text_bytes_decode_to_one_and_two_byte_characters) {
    // Stored bytes are inverted: \x7e is 0x81 (a lead byte), \x7f is 0x80 (one byte).
    struct Case {
        const char* bytes;
        uint64_t flags;
        std::vector<Put> puts;
    } cases[] = {
        {"7e 9c", 0, {{0, 0x81, 0x45, 6}, {0, 0x81, 0x45, 6}, {0, 0x81, 0x45, 6}}},   // ellipsis: three dots
        {"7e 9c", 1u << 3 | 1ull << 34, {{0, 0x81, 0x63, 2}}},                     // bit 3: one ellipsis
        {"7e 9c", 1u << 3, {}},                       // bit 3 without bit 34: consumed, no output
        {"7f", 0, {{0, 0x80, 0, 2}}},                 // 0x80 one byte
        {"5f", 0, {{0, 0xA0, 0, 2}}},                 // 0xA0 one byte
        {"02", 0, {{0, 0xFD, 0, 2}}},                 // 0xFD one byte
        {"60 be", 0, {{0, 0x9F, 0x41, 2}}},           // 0x9F lead
        {"1f be", 0, {{0, 0xE0, 0x41, 2}}},           // 0xE0 lead
        {"03 be", 1u << 5 | 1u << 6, {{0, 0xFC, 0x41, 2}}},   // 0xFC lead, target 3: the layout
        {"03 be", 1u << 5, {{1, 0xFC, 0x41, 0}}},             // target 1: the selection grid
        {"be", 1ull << 18, {{0, 0x41, 0, 0}}},        // bit 18: no wait
        {"be", 1ull << 37, {{0, 0x41, 0, 0}}},        // rebuilding: no wait
    };
    for (const Case& k : cases) {
        // Rebuilds the fixture for each case, as text and context flags would otherwise carry
        // over. The calls still pair up: the framework's own SetUp precedes the first and its
        // TearDown follows the last.
        TearDown();
        SetUp();
        install(std::string("entry 1\nbytes ") + k.bytes + "\nfill 1\n");
        CScriptContext* c = start(0, 1);
        c->flags |= k.flags;
        c_script_step(c);
        EXPECT_EQ(puts(), k.puts) << k.bytes;
        // Counts the bytes from the hex text, two digits and a space each, plus the filler: \"7e
        // 9c\" has length 5, so 6 / 3 + 1 = 3.
        EXPECT_EQ(c->position, (int32_t)(strlen(k.bytes) + 1) / 3 + 1) << k.bytes << ": every byte consumed";
        // Bit 12 records that text was output; the page-wait guard relies on it, so consumed but
        // silent text must leave it clear.
        EXPECT_EQ((c->flags >> 12) & 1, k.puts.empty() ? 0u : 1u) << k.bytes;
    }
}

TEST_F(cscr_interp, text_output_off_consumes_the_text_and_skipping_drops_the_wait) {
    install("entry 1\n\"ab\"\nbytes 7e 9c\nyield\n\"c\"\n");
    CScriptContext* c = start(0, 1);
    c->flags &= ~kCscrFlagTextOn;
    c_script_step(c);
    EXPECT_TRUE(puts().empty());
    EXPECT_EQ(c->position, 4 + 8) << "two one-byte and one two-byte character, then the command";
    c->flags |= kCscrFlagTextOn;
    engc_state_bank->shared_flags |= kCscrSharedSkip;
    c_script_step(c);
    EXPECT_EQ(puts(), (std::vector<Put>{{0, 'c', 0, 0}}));
    c->flags |= 1ull << 17;   // bit 17 keeps the wait while skipping
    c->mode = 1;
    // Goes back onto the one-byte 'c' so that the same character is output a second time, now with
    // its normal wait of 2.
    c->position -= 1;
    c_script_step(c);
    EXPECT_EQ(puts().back(), (Put{0, 'c', 0, 2}));
}

TEST_F(cscr_interp, an_idle_or_paused_context_is_not_run) {
    install("entry 1\ncount\n");
    CScriptContext* c = start(0, 1);
    // The script id alone decides here: an idle context keeps even its input words, whereas a
    // paused one loses them.
    c->script_id = 0;
    c->input[5] = 1;
    c_script_step(c);
    EXPECT_EQ(g_counted, 0);
    EXPECT_EQ(c->input[5], 1) << "id 0: nothing happens";
    c->script_id = 1;
    c->flags |= kCscrFlagPaused;
    c_script_step(c);
    EXPECT_EQ(g_counted, 0);
    EXPECT_EQ(c->input[5], 0) << "paused: only the input words are cleared";
}

TEST_F(cscr_interp, fillers_are_skipped_and_commands_run_until_one_yields) {
    install("entry 1\nfill 2\ncount\nfill 1\ncount\nyield\ncount\n");
    CScriptContext* c = start(0, 1);
    c->input[3] = 7;
    c_script_step(c);
    EXPECT_EQ(g_counted, 2) << "both commands before the yield in one frame";
    EXPECT_EQ(c->mode, 1);
    EXPECT_EQ(c->input[3], 0) << "a yield clears the input words";
    c_script_step(c);
    // The second step resumes behind the yield and runs the last count only.
    EXPECT_EQ(g_counted, 3);
}

TEST_F(cscr_interp, frame_wait_ends_on_the_limits_step_or_at_once_while_rebuilding) {
    install("entry 1\nyield\n");
    CScriptContext* c = start(0, 1);
    struct Case {
        uint16_t limit;
        uint64_t flags;
        int steps;   // the step that returns to mode 1
    } cases[] = {{60, 0, 60}, {0, 0, 1}, {1, 0, 1}, {2, 0, 2}, {60, 1ull << 36, 1}, {60, 1ull << 37, 1}};
    // The wait takes as many steps as its limit but never less than one, so 0 and 1 behave alike,
    // and bit 36 or 37 ends a wait of 60 on the first step. Flags are assigned whole to drop the
    // previous case's bits, and the cap of 100 keeps a wait that never ends from hanging the test.
    for (const Case& k : cases) {
        c->mode = 2;
        c->position = 0;
        c->wait_count = 0;
        c->wait_limit = k.limit;
        c->flags = kCscrFlagTextOn | k.flags;
        int n = 0;
        while (c->mode == 2 && n < 100) {
            c_script_step(c);
            n++;
        }
        EXPECT_EQ(n, k.steps) << k.limit;
        // Position 8 is just past the yield, whose eight bytes start at 0.
        EXPECT_EQ(c->position, 8) << "the script ran on in the step that ended the wait";
    }
}

TEST_F(cscr_interp, page_finish_reruns_the_waiting_command_once_the_page_is_shown) {
    install("entry 1\n\"a\"\nguarded\nyield\n");
    CScriptContext* c = start(0, 1);
    c_script_step(c);
    EXPECT_EQ(c->mode, 12) << "text shown: the guard holds the command";
    EXPECT_EQ(g_guarded_runs, 0);
    // With no input and nothing drawing the page, mode 12 has no reason to end, however often it
    // is stepped.
    c_script_step(c);
    EXPECT_EQ(c->mode, 12) << "nothing has shown the page yet";
    c->flags |= 1ull << 16;
    c->input[5] = 2;
    c_script_step(c);
    EXPECT_EQ(engc_text_layout.items[0].delay, 0) << "bit 16 and a decide of 2 reveal the page";
    EXPECT_TRUE(engc_text_layout.all_shown);
    EXPECT_TRUE(c->flags >> 18 & 1);
    // Revealing the page and running the held command take separate steps: this one only completes
    // the page, the next returns to mode 1 and runs it.
    EXPECT_EQ(g_guarded_runs, 0);
    c_script_step(c);
    EXPECT_EQ(g_guarded_runs, 1) << "the command runs again in the same frame";
    EXPECT_EQ(c->mode, 1);
    EXPECT_FALSE(c->flags >> 12 & 1);
}

TEST_F(cscr_interp, message_end_clears_the_text_by_bits_8_and_9) {
    install("entry 1\nyield\n");
    CScriptContext* c = start(0, 1);
    struct Case {
        uint64_t flags;
        int clears;
        uint8_t mode;
        int32_t position;   // 8: the script ran on in this frame
    } cases[] = {{0, 1, 1, 8}, {1u << 8 | 1u << 9, 1, 1, 0}, {1u << 8, 0, 19, 0}};
    // With neither bit the text is cleared and the script runs on at once; with both it is cleared
    // but the script resumes a frame later, so the position is still 0. Bit 8 alone holds mode 19
    // and keeps the text, until bit 9 arrives.
    for (const Case& k : cases) {
        engc_part_text_add_char('x', 0, 0);
        c->mode = 19;
        c->position = 0;
        c->flags = kCscrFlagTextOn | k.flags;
        c_script_step(c);
        EXPECT_EQ(engc_text_layout.count, 1 - k.clears) << k.flags;
        // The bit 8 case leaves its character in the layout, so the count is emptied by hand
        // before another case adds one.
        engc_text_layout.count = 0;
        EXPECT_EQ(c->mode, k.mode) << k.flags;
        EXPECT_EQ(c->position, k.position) << k.flags;
        EXPECT_FALSE(c->flags >> 9 & 1);
    }
}

TEST_F(cscr_interp, the_interrupt_check_ends_a_skip_or_the_automatic_advance) {
    install("entry 1\nyield\n");
    CScriptContext* c = start(0, 1);
    struct Case {
        uint32_t shared;
        int word;
        uint32_t shared_after;
        uint8_t mode_after;
    } cases[] = {
        {kCscrSharedSkip, 5, 0, 15},
        {kCscrSharedSkip, 6, 0, 15},
        {kCscrSharedAuto, 6, 0, 15},
        {kCscrSharedAuto, 5, kCscrSharedAuto, 1},   // decide does not end the automatic advance
        {0, 5, 0, 1},
    };
    // An input that ends a skip or the automatic advance clears that shared flag and leaves the
    // context in mode 15 for this frame. Otherwise the check falls through to mode 1 and the
    // script runs. The input word is used up either way.
    for (const Case& k : cases) {
        c->mode = 15;
        c->position = 0;
        engc_state_bank->shared_flags = k.shared;
        c->input[k.word] = 1;
        c_script_step(c);
        EXPECT_EQ(engc_state_bank->shared_flags, k.shared_after) << k.shared << "/" << k.word;
        EXPECT_EQ(c->mode, k.mode_after) << k.shared << "/" << k.word;
        EXPECT_EQ(c->input[k.word], 0);
    }
}

TEST_F(cscr_interp, sub_context_wait_ends_when_contexts_1_to_10_are_idle) {
    install("entry 1\nmode 21\nyield\nentry 2\nyield\n");
    CScriptContext* c = start(0, 1);
    // Context 10 is the upper end of the range the wait looks at, so an off-by-one there would
    // show.
    CScriptContext* sub = start(10, 2);
    c_script_step(c);
    EXPECT_EQ(c->mode, 21);
    c_script_step(c);
    EXPECT_EQ(c->mode, 21) << "context 10 runs";
    sub->mode = 0;
    c_script_step(c);
    // Context 0 is itself in mode 21 here; if it counted as running, the wait could never end.
    EXPECT_EQ(c->mode, 1) << "context 0's own mode is not looked at";
    // The mode command is 9 bytes long, so position 9 means that the yield after it has not run
    // yet.
    EXPECT_EQ(c->position, 9) << "the wait ends with a yield";
}

TEST_F(cscr_interp, the_page_wait_advances_after_the_speeds_threshold_a_limit_or_a_skip) {
    install("entry 1\nmode 3\ncount\nyield\n");
    // Option value 2 picks the third threshold, which is set to 3 frames.
    data_.text.auto_thresholds[2] = 3;
    engc_system_record->options[23 - 9] = 2;
    struct Case {
        const char* what;
        uint32_t shared;
        uint16_t limit;
        int steps;   // the step on which the script runs on
    } cases[] = {
        {"automatic advance at speed 2", kCscrSharedAuto, 0, 1 + 5},   // counts 1..4, then 4 > 3
        {"a limit of 3 frames", 0, 3, 1 + 4},
        {"skipping", kCscrSharedSkip, 0, 1 + 1},
        {"neither: the player's press", 0, 0, 0},
    };
    // The leading 1 in each sum is the step that moves the wait to sub_state 1. After it the
    // automatic advance must exceed its threshold of 3, while a limit of 3 need only be reached,
    // which makes the limit one step shorter.
    for (const Case& k : cases) {
        CScriptContext* c = start(0, 1);
        c_script_step(c);
        ASSERT_EQ(c->mode, 3);
        engc_state_bank->shared_flags = k.shared;
        c->wait_limit = k.limit;
        // No text is drawn in this test, so the page is marked as shown by hand.
        engc_text_layout.all_shown = 1;
        g_counted = 0;
        int n = 0;
        while (c->mode == 3 && n < 20) {
            c_script_step(c);
            n++;
        }
        // A count of 0 marks the case that never advances alone: the loop stops at its cap with
        // the context still in mode 3, and the player's press is then made through
        // cscr_context_advance_page.
        if (k.steps == 0) {
            EXPECT_EQ(c->mode, 3) << k.what;
            EXPECT_EQ(c->sub_state, 1) << k.what;
            cscr_context_advance_page(0);
            EXPECT_EQ(c->mode, 1) << k.what;
            continue;
        }
        EXPECT_EQ(n, k.steps) << k.what;
        EXPECT_EQ(g_counted, k.shared == kCscrSharedSkip ? 0 : 1) << k.what << ": a skip yields first";
    }
    // The shared flags and the option live outside the context, so they are put back for whatever
    // runs next.
    engc_state_bank->shared_flags = 0;
    engc_system_record->options[23 - 9] = 0;
}

TEST_F(cscr_interp, the_line_wait_counts_its_line_once_the_page_is_shown) {
    // The second yield is for the last part of the test, which forces mode 7 again after the first
    // one has been passed; without it the script would run off its end and be stopped.
    install("entry 1\nmode 7\ncount\nyield\nyield\n");
    CScriptContext* c = start(0, 1);
    // Fills the eight-bit line counter in bits 23 to 30, so that counting one more line must wrap
    // it to 0.
    c->flags |= 0xFFull << 23;
    c_script_step(c);
    engc_text_layout.all_shown = 0;
    c_script_step(c);
    EXPECT_EQ((c->flags >> 23) & 0xFF, 0xFFu) << "not shown: no line counted";
    engc_text_layout.all_shown = 1;
    c_script_step(c);
    EXPECT_EQ((c->flags >> 23) & 0xFF, 0u) << "the counter wraps";
    EXPECT_EQ(c->sub_state, 1);
    cscr_context_advance_page(0);
    c_script_step(c);
    EXPECT_EQ(g_counted, 1);
    c->mode = 7;
    c->flags |= kCscrFlagRebuildEnd;
    c_script_step(c);
    EXPECT_EQ(c->mode, 1) << "bit 37 leaves the wait at once";
}

TEST_F(cscr_interp, broken_scripts_stop_only_their_own_context) {
    struct Case {
        const char* name;
        // The body of entry 2. In \"ff 20 85 03\" the length byte claims 32 bytes for command
        // 0x0385 = 901, though only four are there; \"ff 08 c8 00\" is command 200 with room for
        // its header alone.
        const char* code;
        const char* log;
    } cases[] = {
        {"text to the end", "\"abc\"", "the script runs past the program's end"},
        {"half a character", "bytes 7e", "a two-byte character runs past"},
        {"a command past the end", "bytes ff 20 85 03", "lies outside its program"},
        {"a length of 0", "bytes ff 00 85 03 00 00 00 00", "lies outside its program"},
        {"a mode above 50", "mode 200\n\"abc\"", "the text runs past the program's end"},
        {"a mode without a behaviour", "mode 49\n\"abc\"", "the text runs past the program's end"},
        {"a block without its end", "if_var 0 2 5 0\n\"abc\"", "has no end command 109"},
        {"a command shorter than its operands", "bytes ff 08 c8 00 00 00 00 00", "too short for its operands"},
        {"a line scan to the program's end", "text_at 0 0\nsize_push 3 0\n\"abc\"", "runs past the program's end"},
    };
    for (const Case& k : cases) {
        TearDown();
        SetUp();
        // The good script waits in message end for ever; the bad one is last in the image.
        install(std::string("entry 1\ncount\nmode 19\nentry 2\n") + k.code + "\n");
        CScriptContext* bad = start(0, 2);
        CScriptContext* good = start(1, 1);
        // Bit 8 without bit 9 keeps message end waiting, so the good script stays in mode 19
        // through all three frames and counts just once.
        good->flags |= 1u << 8;
        const std::string log = logged([&] {
            for (int f = 0; f < 3; f++) c_script_run_all();
        });
        // Mode 0 is the stopped state; the log must also name context 0, the one that ran the
        // broken entry.
        EXPECT_EQ(bad->mode, 0) << k.name;
        EXPECT_NE(log.find(k.log), std::string::npos) << k.name << ": " << log;
        EXPECT_NE(log.find("context 0"), std::string::npos) << k.name;
        EXPECT_EQ(g_counted, 1) << k.name << ": the other context ran";
        EXPECT_EQ(good->mode, 19) << k.name;
    }
}

TEST(cscr_interp_dialect, message_begin_puts_its_operands_after_the_four_header_bytes) {
    std::string img, text, again, err;
    ASSERT_TRUE(script_assemble(script_dialect_p2(), "entry 1\nmessage 10 -2 7\n\"a\"\n", &img, &err)) << err;
    // The message command starts at byte 16 with length 0x10 and id 3; behind its four zero bytes
    // come 10, -2 (FE FF) and 7 in little-endian order, and the inverted 'a' (0x61) is 0x9E. The
    // explicit size of 33 is needed because the literal contains zero bytes.
    const std::string want("\0\0\0\0\1\0\0\0\1\0\0\0\x10\0\0\0"
                           "\xFF\x10\x03\0\0\0\0\0\x0A\0\xFE\xFF\x07\0\0\0\x9E",
                           33);
    EXPECT_EQ(img, want);
    // The round trip compares assembled bytes, not text, so the disassembler may lay its output
    // out differently from the source.
    ASSERT_TRUE(script_disassemble(script_dialect_p2(), img, &text, &err)) << err;
    ASSERT_TRUE(script_assemble(script_dialect_p2(), text, &again, &err)) << err << "\n" << text;
    EXPECT_EQ(again, img) << text;
    EXPECT_EQ(script_dialect_find("p2"), &script_dialect_p2());
}
