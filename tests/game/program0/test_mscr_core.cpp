// Program 0's script system: the script tools' text form and images; the byte code's operations,
// the context step and its waits, the message page's reveal, the text log and its view, broken
// scripts, the snapshot, and the mode machine.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "game/app/flow.h"
#include "game/foundation/heaps.h"
#include "game/program0/message_page.h"
#include "game/program0/script.h"
#include "game/program0/screens/frames.h"
#include "game/program0/screens/text_queue.h"
#include "game/util/banks.h"
#include "game/util/mode_frame.h"
#include "tests/common/test_util.h"
#include "tests/game/app/app_env.h"
#include "tests/game/program0/screens/p0_layers_env.h"
#include "tools/script_asm/script_asm.h"

[[maybe_unused]] static const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

namespace {

using namespace p0_layers_test;

// Screens of the mode machine that record the order they ran in.
std::vector<std::string> g_ran;
uint8_t g_save_enter_result;

class mscr_core : public LayerTest {
  protected:
    GameSettingsBlock settings_{};
    SystemFlagBank system_{};
    GameFlagBank game_{};
    AppBanks saved_banks_ = app_banks;
    void SetUp() override {
        LayerTest::SetUp();
        app_settings_block = &settings_;
        app_banks.system = &system_;
        app_banks.game = &game_;
        mscr_system_boot_reset();
        mscr_set_skip_flag(0);
        mscr_set_skip_flag2(0);
        scr_text_queue.count = 0;
        g_ran.clear();
    }
    void TearDown() override {
        mscr_system_boot_reset();
        app_settings_block = nullptr;
        app_banks = saved_banks_;
        LayerTest::TearDown();
    }
    // One frame of the play screen: buttons to context 0, the contexts, context 0's page.
    static void frame(std::initializer_list<std::pair<int, int>> pressed = {}) {
        int32_t buttons[16] = {};
        for (auto [b, v] : pressed) buttons[b] = v;
        mscr_set_buttons(0, buttons);
        scr_text_queue.count = 0;
        mscr_step_all();
        mscr_draw_context0();
    }
    static ModeScriptContext* c0() { return mscr_context(0); }
    // Frames until context 0 waits for the player on a complete page.
    static void until_confirm_wait() {
        for (int f = 0; f < 20 && !(c0()->state == 3 && c0()->phase == 1); f++) frame();
        ASSERT_EQ(c0()->state, 3);
        ASSERT_EQ(c0()->phase, 1);
    }
};


std::string bytes(std::initializer_list<int> v) {
    std::string s;
    for (int b : v) s += (char)b;
    return s;
}

// A dialect of one command per operand kind and one with every kind, numbers of the test's own.
ScriptDialect every_kind() {
    ScriptDialect d = script_dialect_p0();
    d.name = "test";
    d.commands = {{10, "all", "bcwhdiqrRsnx"}, {11, "two", "rb"}, {12, "tail", "x"}};
    return d;
}

TEST_F(mscr_core, AssemblesEveryOperandKindAndRoundTrips) {
    const ScriptDialect d = every_kind();
    const std::string src =
        "header 7\n"
        "entry 8999\n"
        "  all 255 -2 65535 -3 0x12345678 -5 r0 r3 r1 \"AB\" \"C\" 01 02   # every kind\n"
        "  \"Hi\\n\\x82\\x4f\"\n"
        "  fill 2\n"
        "  cmd 999 aa\n"
        "  two r1 200\n"
        "entry 5\n"
        "  tail\n";
    std::string img, err;
    ASSERT_TRUE(script_assemble(d, src, &img, &err)) << err;
    // Worked by hand: the table of two entries ends at 24; entry 8999's code is 32 + 5 + 2 + 5 + 7 bytes.
    std::string want = bytes({7, 0, 0, 0, 2, 0, 0, 0, 0x27, 0x23, 0, 0, 24, 0, 0, 0, 5, 0, 0, 0, 75, 0, 0, 0});
    want += bytes({0xFF, 32, 10, 0, 0xFF, 0xFE, 0xFF, 0xFF, 0xFD, 0xFF, 0x78, 0x56, 0x34, 0x12, 0xFB, 0xFF, 0xFF,
                   0xFF, 201, 204, 0, 202, 0, 0, 0, 0xBE, 0xBD, 0, 1, 0xBC, 1, 2});
    want += bytes({0xB7, 0x96, 0xF5, 0x7D, 0xB0});   // "Hi\n" and the pair 82 4f, each byte inverted
    want += bytes({0, 0, 0xFF, 5, 0xE7, 3, 0xAA, 0xFF, 7, 11, 0, 202, 0, 200, 0xFF, 4, 12, 0});
    EXPECT_EQ(img, want);

    std::string text, again;
    ASSERT_TRUE(script_disassemble(d, img, &text, &err)) << err;
    EXPECT_NE(text.find("all 255 -2 65535 -3 305419896 -5 r0 r3 r1 \"AB\" \"C\" 01 02"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Hi\\n\\x82O\""), std::string::npos) << text;
    EXPECT_NE(text.find("cmd 999 aa"), std::string::npos) << text;
    EXPECT_NE(text.find("two r1 200"), std::string::npos) << text;
    ASSERT_TRUE(script_assemble(d, text, &again, &err)) << err << "\n" << text;
    EXPECT_EQ(again, img);
}

TEST_F(mscr_core, ProgramZerosCommandsAssembleByTheirNames) {
    std::string img, err;
    ASSERT_TRUE(script_assemble(script_dialect_p0(), "entry 1\n message 16 -1000 9 1\n page 1 2\n end\n", &img, &err))
        << err;
    EXPECT_EQ(img.substr(16), bytes({0xFF, 10, 3, 0, 16, 0, 0x18, 0xFC, 9, 1, 0xFF, 6, 204, 0, 1, 2, 0xFF, 4, 2, 0}));
}

TEST_F(mscr_core, BrokenSourcesNameTheirLine) {
    const ScriptDialect d = every_kind();
    const struct {
        const char* src;
        const char* says;
    } cases[] = {
        {"entry 1\n nosuch 1\n", "line 2: unknown command nosuch"},
        {"entry 1\n two 1 256\n", "line 2: 256 is out of range"},
        {"entry 1\n two 1\n", "line 2: two takes 2 operands"},
        {"entry 1\n two 1 2 3\n", "line 2: two has too many operands"},
        {"entry 1\n two r4 2\n", "line 2: 4 is out of range"},
        {"entry 1\n \"a\\x00b\"\n", "line 2: the text holds a byte"},
        {"entry 1\n \"open\n", "line 2: a string has no closing quote"},
        {"entry x\n", "line 1: expected a number, not x"},
        {"entry 1\n bytes 1ff\n", "line 2: expected a hex byte, not 1ff"},
    };
    for (const auto& c : cases) {
        std::string img, err;
        EXPECT_FALSE(script_assemble(d, c.src, &img, &err)) << c.src;
        EXPECT_EQ(err.rfind(c.says, 0), 0u) << c.src << " said: " << err;
    }
}

TEST_F(mscr_core, DisassemblesBrokenImagesOrRefusesTheirTable) {
    const ScriptDialect d = every_kind();
    const std::string head = bytes({0, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0, 16, 0, 0, 0});
    // Commands whose length is 0, 1 or past the image stay bytes and come back unchanged; so does a
    // named command whose operands do not fill it.
    for (const std::string& code : {bytes({0xFF, 0, 2, 0}), bytes({0xFF, 1, 0xFF, 9, 2, 0}), bytes({0xFF, 40, 2, 0}),
                                     bytes({0xFF, 5, 11, 0, 1, 0xFF, 4, 2, 0}), bytes({0xFF})}) {
        std::string text, img, err;
        ASSERT_TRUE(script_disassemble(d, head + code, &text, &err)) << err;
        ASSERT_TRUE(script_assemble(d, text, &img, &err)) << err << "\n" << text;
        EXPECT_EQ(img, head + code) << text;
    }
    const std::string refused[] = {
        bytes({0, 0}),                                             // no header
        bytes({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}),               // a negative count
        bytes({0, 0, 0, 0, 2, 0, 0, 0, 9, 0, 0, 0, 16, 0, 0, 0}),  // the table runs past the image
        bytes({0, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0, 99, 0, 0, 0}),  // code past the image
        bytes({0, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0, 4, 0, 0, 0}),   // code inside the table
    };
    for (const std::string& img : refused) {
        std::string text, err;
        EXPECT_FALSE(script_disassemble(d, img, &text, &err));
        EXPECT_FALSE(err.empty());
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The script system on programs assembled from the text form.

namespace {

TEST_F(mscr_core, OperandsScansAndBlocks) {
    install_script("entry 1\n fill 2\n wait 7\n style 1 0\n style 1 0\n hold\n hold\n end\n");
    ModeScriptContext* c = c0();
    mscr_context_start(c, 1, 0);
    c->regs[0] = -5, c->regs[3] = 44;
    EXPECT_EQ(mscr_operand(c, 200), 200);
    EXPECT_EQ(mscr_operand(c, 201), -5);
    EXPECT_EQ(mscr_operand(c, 204), 44);
    EXPECT_EQ(mscr_operand(c, 205), 205);
    ASSERT_NE(mscr_scan_command(c), nullptr);
    EXPECT_EQ(c->pos, 2u) << "two filler bytes";
    mscr_scan_command(c);
    EXPECT_EQ(c->pos, 2u) << "already on a command";
    // Started after the first opening command: A A B B stops on the second B.
    mscr_advance(c, 6 + 6);
    const uint8_t* close = mscr_skip_block(c, 205, 101);
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(c->pos, 2u + 6 + 6 + 6 + 4);
    EXPECT_EQ(mscr_find_entry(2), 0u);
    mscr_start(1, 2, 0);
    EXPECT_TRUE(mscr_context_idle(1)) << "an absent entry leaves the context idle";
}

TEST_F(mscr_core, StartAtLineFindsTheLineOrTheFirstMessage) {
    install_script("entry 1\n wait 1\n message 0 0 7 0\n message_end\n message 0 0 9 0\n message_end\n end\n"
            "entry 2\n wait 1\n end\n");
    mscr_start_at_line(0, 1, 9);
    EXPECT_EQ(c0()->pos, 6u + 10 + 4);
    mscr_start_at_line(0, 1, 3);
    EXPECT_EQ(c0()->pos, 6u) << "an absent line starts at the first numbered message";
    mscr_start_at_line(0, 2, 3);
    EXPECT_EQ(c0()->pos, 0u);
    EXPECT_EQ(c0()->state, 1);
}

TEST_F(mscr_core, ContextsIdleBusyAndFirstIdle) {
    install_script("entry 1\n wait 100\n end\n");
    EXPECT_EQ(mscr_first_idle(), 0);
    for (int i = 0; i < 10; i++) mscr_start(i, 1, 0);
    EXPECT_EQ(mscr_first_idle(), -1);
    EXPECT_TRUE(mscr_any_busy());
    mscr_context_reset_at(3);
    EXPECT_EQ(mscr_first_idle(), 3);
}

// A message of n characters at character wait w is revealed over n x w frames; the wait for the
// player then ends on a fresh press of button 5 only, and the message end logs it once.
TEST_F(mscr_core, MessageRevealsOverItsCharacterWaitsAndEndsInOneLogEntry) {
    for (int w : {1, 2, 3}) {
        install_script("entry 200\n message 16 0 5 0\n \"Hello\"\n click 0 1\n message_end\n end\n");
        mscr_start(0, 200, 0);
        c0()->char_wait = (uint16_t)w;
        frame();   // the message begins and yields
        EXPECT_EQ(c0()->state, 34);
        frame();   // the save point of the message
        int incomplete = 0;
        for (int f = 0; f < 100; f++) {
            frame();
            if (mscr_page_is_complete()) break;
            incomplete++;
        }
        EXPECT_EQ(incomplete, 5 * w) << "wait " << w;
        EXPECT_EQ(mscr_page.glyph_count, 5);
        frame({{5, 1}});   // the wait for the player begins; a held button does nothing
        frame({{5, 1}});
        EXPECT_EQ(c0()->state, 3);
        EXPECT_EQ(mscr_log_count(), 0);
        frame({{5, 2}});
        EXPECT_EQ(c0()->state, 0) << "confirmed, the message ends and so does the entry";
        ASSERT_EQ(mscr_log_count(), 1);
        EXPECT_EQ(mscr_log.log_entries[0], 200);
        EXPECT_EQ(mscr_log.log_lines[0], 5);
        EXPECT_TRUE(app_test_pair_flag(200, 5)) << "the line is marked read";
        app_set_pair_flag(200, 5, 0);
        mscr_system_boot_reset();
    }
}

TEST_F(mscr_core, ConfirmWaitEndsOnlyOnceThePageIsComplete) {
    install_script("entry 1\n message 16 0 1 0\n \"abcdef\"\n click 0 1\n message_end\n end\n");
    mscr_start(0, 1, 0);
    c0()->char_wait = 10;
    for (int f = 0; f < 3; f++) frame();   // the message begins, its save point, its text
    ASSERT_FALSE(mscr_page_is_complete());
    // No hurry: button 5 neither reveals the page nor ends the wait while the page is incomplete.
    mscr_bit_set(c0(), kFlagNoHurry, true);
    for (int f = 0; f < 5; f++) frame({{5, 2}});
    EXPECT_FALSE(mscr_page_is_complete());
    EXPECT_NE(c0()->state, 0);
    // Without it the press reveals the page at once; the wait needs a press after that.
    mscr_bit_set(c0(), kFlagNoHurry, false);
    frame({{5, 2}});
    EXPECT_NE(c0()->state, 0);
    EXPECT_TRUE(mscr_page_is_complete());
    until_confirm_wait();
    frame({{5, 2}});
    EXPECT_EQ(c0()->state, 0);
}

// The player's skip and the fast run start at a confirm wait: with either skip flag set the wait
// ends without a press, a page wait with its page still being written too, and the script runs on.
TEST_F(mscr_core, SkippingRunsOnPastTheConfirmWaitItStartedAt) {
    for (const char* wait : {" click 0 1\n", " page 1 1\n"}) {
        for (int flag = 0; flag < 2; flag++) {
            install_script(std::string("entry 1\n message 16 0 1 0\n \"abcdef\"\n") + wait + " message_end\n wait 500\n end\n");
            mscr_start(0, 1, 0);
            c0()->char_wait = 0;
            const int waiting = std::string(wait).find("page") != std::string::npos ? 7 : 3;
            for (int f = 0; f < 25; f++) frame();
            ASSERT_EQ(c0()->state, waiting) << wait << "no press, no skip: it waits";
            ASSERT_EQ(c0()->phase, 1);
            flag ? mscr_set_skip_flag2(1) : mscr_set_skip_flag(1);
            frame();
            EXPECT_NE(c0()->state, waiting) << wait << flag << ": the wait ends in the frame";
            for (int f = 0; f < 3; f++) frame();
            EXPECT_EQ(c0()->state, 0) << wait << flag << ": past the message's end and the timed wait";
            mscr_set_skip_flag(0);
            mscr_set_skip_flag2(0);
        }
    }
}

TEST_F(mscr_core, PauseBoxOpensOnSevenAndClosesOnSix) {
    install_script("entry 1\n message 16 0 1 0\n \"ab\"\n click 0 1\n message_end\n end\n");
    mscr_start(0, 1, 0);
    c0()->char_wait = 0;
    until_confirm_wait();
    mscr_set_flag62(0, 1);
    frame({{7, 1}});
    EXPECT_EQ(c0()->state, 3) << "not while the map is shown";
    mscr_set_flag62(0, 0);
    frame({{7, 1}});
    EXPECT_EQ(c0()->state, 30);
    EXPECT_EQ(c0()->saved_state, 3);
    mode_frame_list_clear();
    frame();
    EXPECT_EQ(mode_queued_rects.count, 1) << "the box's background";
    frame({{5, 2}});
    EXPECT_EQ(c0()->state, 30) << "confirming does not close it";
    frame({{6, 1}});
    EXPECT_EQ(c0()->state, 3);
    EXPECT_EQ(c0()->phase, 1);
    frame({{5, 2}});
    EXPECT_EQ(c0()->state, 0);
}

TEST_F(mscr_core, LogViewReplaysTheLoggedMessagesAndGivesTheStateBack) {
    install_script("entry 1\n message 16 0 1 0\n \"first\"\n click 0 1\n message_end\n"
            " message 16 0 2 0\n \"second\"\n click 0 1\n message_end\n"
            " message 16 0 3 0\n \"third\"\n click 0 1\n message_end\n end\n");
    mscr_start(0, 1, 0);
    c0()->char_wait = 0;
    const auto page_text = [] {
        std::string s;
        for (int i = 0; i < mscr_page.glyph_count; i++)
            if (mscr_page.glyphs[i].code > 32 && mscr_page.glyphs[i].code < 128) s += (char)mscr_page.glyphs[i].code;
        return s;
    };
    for (int m = 0; m < 2; m++) {
        until_confirm_wait();
        frame({{5, 2}});
    }
    until_confirm_wait();
    ASSERT_EQ(mscr_log_count(), 2);
    ASSERT_EQ(page_text(), "third");
    mscr_open_log_view();
    EXPECT_EQ(c0()->state, 27);
    frame();
    frame();
    EXPECT_EQ(page_text(), "second") << "the newest logged message";
    frame({{12, 1}});
    frame();
    EXPECT_EQ(page_text(), "first");
    frame({{12, 1}});
    frame();
    EXPECT_EQ(page_text(), "first") << "the view stays on the oldest";
    frame({{6, 1}});
    EXPECT_EQ(c0()->state, 31);
    frame();
    EXPECT_EQ(c0()->state, 3) << "the wait it interrupted";
    EXPECT_EQ(page_text(), "third");
    frame({{5, 2}});
    EXPECT_EQ(c0()->state, 0);
    EXPECT_EQ(mscr_log_count(), 3);
}

TEST_F(mscr_core, OpeningTheViewOnAnEmptyLogChangesNothing) {
    install_script("entry 1\n wait 100\n end\n");
    mscr_start(0, 1, 0);
    mscr_open_log_view();
    EXPECT_EQ(c0()->state, 1);
}

TEST_F(mscr_core, UnknownCommandsAreSkippedByTheirLength) {
    install_script("entry 1\n cmd 999 01 02 03\n cmd 150 01\n cmd 1799\n wait 30\n end\n");
    mscr_start(0, 1, 0);
    frame();
    EXPECT_EQ(c0()->state, 2) << "on the wait after the three unknown commands";
    EXPECT_EQ(c0()->pos, 7u + 5 + 4 + 6);
}

TEST_F(mscr_core, TimedWaitEndsInItsFrameAndSkippingEndsItAtOnce) {
    install_script("entry 1\n wait 3\n wait 3\n end\n");
    mscr_start(0, 1, 0);
    frame();
    EXPECT_EQ(c0()->state, 2);
    frame();
    frame();
    EXPECT_EQ(c0()->state, 2);
    frame();
    EXPECT_EQ(c0()->pos, 12u) << "its third frame of waiting ends it, and the next wait starts in that frame";
    mscr_set_skip_flag(1);
    frame();
    EXPECT_EQ(c0()->state, 0);
}

TEST_F(mscr_core, PausedAndFreeContextsAreLeftAlone) {
    install_script("entry 1\n wait 3\n end\n");
    mscr_start(0, 1, 0);
    mscr_bit_set(c0(), kFlagPaused, true);
    frame({{5, 2}});
    EXPECT_EQ(c0()->pos, 0u);
    EXPECT_EQ(c0()->buttons[5], 0) << "a paused context yields";
    c0()->entry = 0;
    int32_t b[16] = {};
    b[5] = 2;
    mscr_set_buttons(0, b);
    mscr_step_all();
    EXPECT_EQ(c0()->buttons[5], 2) << "a free context is not touched";
}

// Each broken script stops its own context with a line naming its entry and offset; the others run on.
TEST_F(mscr_core, BrokenScriptsStopOnlyTheirContext) {
    const struct {
        const char* code;
        const char* says;
    } cases[] = {
        {" bytes ff 00 02 00\n", "a command's length is below 4"},
        {" bytes ff 01 64 00\n", "a command's length is below 4"},
        {" bytes ff 09 02 00\n", "a command runs past the end of the image"},
        {" \"no end\"\n", "the code runs past the end of the image"},
        {" cmd 100\n", "a command's operands run past its length"},
        {" cmd 3 10 00 00 00\n", "a command's operands run past its length"},
        {" cmd 204 01\n", "a command's operands run past its length"},
        {" fill 3\n", "the code runs past the end of the image"},
    };
    for (const auto& c : cases) {
        install_script(std::string("entry 1\n wait 50\n end\nentry 7\n") + c.code);
        mscr_start(2, 1, 0);
        mscr_start(5, 7, 0);
        ::testing::internal::CaptureStderr();
        frame();
        frame();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(mscr_context(5)->state, 0) << c.code;
        EXPECT_EQ(mscr_context(2)->state, 2) << c.code;
        EXPECT_NE(err.find("p0: script entry 7 stopped at offset"), std::string::npos) << c.code << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << c.code << err;
        mscr_system_boot_reset();
    }
}

TEST_F(mscr_core, SnapshotDropsAPendingSkipRequestAndResumesAtTheLine) {
    install_script("entry 1\n message 0 0 4 0\n \"a\"\n message_end\n message 0 0 6 0\n \"b\"\n click 0 1\n end\n");
    mscr_start(0, 1, 0);
    for (int f = 0; f < 6; f++) frame();
    ASSERT_EQ(mscr_line_label(c0()), 6u);
    c0()->regs[2] = 77;
    mscr_request_pause();
    std::vector<uint8_t> image(mscr_snapshot_size());
    mscr_snapshot(image.data());
    mscr_context_reset_at(0);
    mscr_restore(image.data());
    EXPECT_FALSE(mscr_skip_requested(0));
    EXPECT_EQ(c0()->pos, 10u + 1 + 4) << "at the message of line 6";
    EXPECT_EQ(c0()->regs[2], 77);
}

// Choice menu of three: from no choice, down selects 0; up from 0 wraps to 2, down from 2 to 0;
// up and down together keep the cursor; a locked choice sounds the buzzer and the menu stays.
TEST_F(mscr_core, ChoiceMenuCursorWrapsAndLockedChoicesStay) {
    install_script("entry 1\n hold\n end\nentry 2\n wait 9\n end\n");
    mscr_start(0, 1, 0);
    ModeScriptContext* c = c0();
    c->state = 9;
    c->phase = 1;
    c->choice_count = 3;
    c->choice_cursor = -100;
    mscr_bit_set(c, kFlagChoiceOpen, true);
    c->choices[1].locked = 1;
    c->choices[2].target_entry = 2;
    const struct {
        std::initializer_list<std::pair<int, int>> press;
        int8_t cursor;
    } steps[] = {{{{14, 1}}, 0}, {{{12, 1}}, 2}, {{{14, 1}}, 0}, {{{12, 1}, {14, 1}}, 0}, {{{14, 1}}, 1},
                 {{{5, 2}}, 1}};
    for (const auto& st : steps) {
        frame(st.press);
        EXPECT_EQ(c->state, 9);
        EXPECT_EQ(c->choice_cursor, st.cursor);
    }
    frame({{14, 1}});
    frame({{5, 2}});
    EXPECT_EQ(c->result, 2);
    EXPECT_EQ(c->entry, 2u) << "the choice's entry runs";
    EXPECT_EQ(c->state, 2);
    EXPECT_FALSE(mscr_any_choice_open());
}

// Eight offered flags: the row never passes 5, and down from the last flag goes to the first;
// presses wait for the list to have faded in.
TEST_F(mscr_core, FlagListMenuScrollsAndWraps) {
    install_script("entry 1\n hold\n end\n");
    static const uint16_t kFlags[9] = {10, 11, 12, 13, 99, 14, 15, 16, 17};
    for (uint16_t f : kFlags) app_set_flag(f, f != 99);
    mscr_start(0, 1, 0);
    ModeScriptContext* c = c0();
    c->state = 28;
    c->flag_list = (const uint8_t*)kFlags;   // little-endian 16-bit numbers, as in a program image
    c->flag_list_count = 9;
    c->flag_list_var = 40;
    // As the command opens it: the list takes its keys once it has faded in (15 frames).
    mscr_flag_list_open();
    for (int f = 0; f < 15; f++) frame();
    for (int k = 1; k <= 7; k++) {
        frame({{14, 1}});
        EXPECT_EQ(c->flag_list_cursor, k);
        EXPECT_EQ(c->flag_list_row, k < 6 ? k : 5);
    }
    frame({{14, 1}});
    EXPECT_EQ(c->flag_list_cursor, 0) << "wrapped to the first";
    frame({{12, 1}});
    EXPECT_EQ(c->flag_list_cursor, 7) << "and back to the last";
    frame({{5, 2}});
    EXPECT_EQ(app_get_var(40), 17);
    EXPECT_EQ(c->state, 1);
    // None offered: nothing drawn, and confirming does not end it.
    for (uint16_t f : kFlags) app_set_flag(f, 0);
    c->state = 28;
    mode_frame_list_clear();
    frame({{5, 2}});
    EXPECT_EQ(c->state, 28);
    EXPECT_EQ(mode_queued_rects.count, 0);
}

TEST_F(mscr_core, InvalidStatesYieldAndWriteEverySixtyFourthLine) {
    install_script("entry 1\n end\n");
    mscr_start(0, 1, 0);
    c0()->state = 40;
    mscr_invalid_state_count = 0;
    ::testing::internal::CaptureStdout();
    for (int f = 0; f < 130; f++) frame();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(mscr_invalid_state_count, 130);
    EXPECT_EQ(c0()->state, 40);
    std::string want;
    for (int n : {0, 64, 128}) want += "p0: script context in an invalid state (" + std::to_string(n) + " times)\n";
    EXPECT_EQ(out, want);
}

// An entry count that does not fit the image, negative or too large, gets its line at each look-up,
// and the entries the image holds are found as with the right count: the story runs as before.
TEST_F(mscr_core, AnEntryCountThatDoesNotFitIsLoggedAndTheEntriesAreStillFound) {
    std::string right, err;
    ASSERT_TRUE(script_assemble(script_dialect_p0(), "entry 1\n wait 2\n end\nentry 9\n end\n", &right, &err)) << err;
    uint32_t at1, at9;   // the code offsets the assembler wrote
    memcpy(&at1, right.data() + 12, 4);
    memcpy(&at9, right.data() + 20, 4);
    for (const int64_t count : {2ll, -1ll, -6ll, (long long)INT32_MIN, 1000ll, (long long)INT32_MAX}) {
        SCOPED_TRACE(count);
        std::string img = right;
        const int32_t c = (int32_t)count;
        memcpy(img.data() + 4, &c, 4);
        void* block = gmem_alloc(img.size());
        memcpy(block, img.data(), img.size());
        mscr_set_program_slot(0, block, (uint32_t)img.size());
        mode_select_entry_ptr(0);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(mscr_find_entry(1), at1);
        EXPECT_EQ(mscr_find_entry(9), at9);
        EXPECT_EQ(mscr_find_entry(5), 0u) << "an id the image does not hold";
        mscr_start(0, 1, 0);
        for (int f = 0; f < 3; f++) frame();
        const std::string log = ::testing::internal::GetCapturedStderr();
        const std::string line = "p0: the script program's " + std::to_string(count) + " entries do not fit in its " +
                                 std::to_string(img.size()) + " bytes\n";
        EXPECT_EQ(count_of(log, line), count == 2 ? 0 : 4) << log;
        EXPECT_EQ(count_of(log, "p0:"), count == 2 ? 0 : 4) << "no other line\n" << log;
        EXPECT_EQ(c0()->state, 0) << "entry 1 waited its two frames and ended";
        EXPECT_EQ(c0()->entry, 1u);
        EXPECT_FALSE(mscr_system.stopped[0]);
    }
}

// A handler that neither moves on nor yields is stopped after its frame's bound.
TEST_F(mscr_core, AContextThatNeverYieldsIsStopped) {
    static const ModeCommandRecord kStuck[] = {{5, [](ModeScriptContext*) { return 0; }}, {0, nullptr}};
    static ModeCommandGroup groups[kMscrCommandGroups];
    for (int g = 0; g < kMscrCommandGroups; g++) groups[g] = p0_embedded_data.command_groups[g];
    groups[0] = {0, kStuck};
    P0Data d = p0_embedded_data;
    d.command_groups = groups;
    data_.p0 = &d;
    game_data_install(&data_);
    install_script("entry 1\n cmd 5\n end\nentry 2\n wait 9\n end\n");
    mscr_start(0, 1, 0);
    mscr_start(1, 2, 0);
    ::testing::internal::CaptureStderr();
    frame();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(c0()->state, 0);
    EXPECT_NE(err.find("p0: script entry 1 stopped at offset 0: the context runs on without yielding"),
              std::string::npos)
        << err;
    EXPECT_EQ(mscr_context(1)->state, 2);
    data_.p0 = nullptr;
    game_data_install(&data_);
}

// A script that runs on without yielding stops once, with one line: the contexts it spread to go
// with it, and no start or jump of the scripts runs its entry again, while a context on another
// entry goes on. The program's own start runs the entry anew.
TEST_F(mscr_core, ARunawayScriptStopsOnceWithOneLineUntilTheProgramStartsItAnew) {
    const std::string bystander = "entry 9\n wait 1\n jump 9\n";
    struct Case {
        const char* name;
        std::string script;
        uint32_t runaway;   // the entry the line names
        bool spawner;       // entry 1 goes on spawning
    } cases[] = {
        {"a jump to itself", "entry 1\n jump 1\n", 1, false},
        {"started every frame", "entry 1\n wait 1\n start 2 0 0 0 0\n jump 1\nentry 2\n jump 2\n", 2, true},
        {"spread to every idle context",
         "entry 1\n start 2 0 0 0 0\n wait 1\n jump 1\nentry 2\n start 2 0 0 0 0\n jump 2\n", 2, true},
        {"through two entries", "entry 1\n wait 1\n start 2 0 0 0 0\n jump 1\nentry 2\n jump 3\nentry 3\n jump 2\n", 0,
         true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        mscr_system_boot_reset();
        install_script(k.script + bystander);
        mscr_start(0, 1, 0);
        mscr_start(9, 9, 0);
        ::testing::internal::CaptureStderr();
        for (int f = 0; f < 12; f++) frame();
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(count_of(log, "runs on without yielding"), 1) << log;
        EXPECT_EQ(count_of(log, "p0:"), 1) << log;
        if (k.runaway) {
            EXPECT_NE(log.find("p0: script entry " + std::to_string(k.runaway) + " stopped"), std::string::npos) << log;
        }
        EXPECT_EQ(c0()->state != 0, k.spawner) << "the spawner goes on, the runaway itself stops";
        for (int i = 1; i < 9; i++) EXPECT_EQ(mscr_context(i)->state, 0) << "context " << i;
        EXPECT_NE(mscr_context(9)->state, 0) << "the context on another entry goes on";
        EXPECT_EQ(mscr_context(9)->entry, 9u);
        // The program's own start runs the entry again.
        const uint32_t again = k.runaway ? k.runaway : 2;
        mscr_start(5, again, 0);
        EXPECT_EQ(mscr_context(5)->state, 1) << "started anew";
    }
}

TEST_F(mscr_core, PageLayoutAndDrawingEdges) {
    mscr_page_reset();
    mscr_page.cur_style = 3;
    mscr_page.colour = 0x11223344;
    mscr_page_new();
    EXPECT_EQ(mscr_page.cur_style, 3) << "a new page keeps its style and colour";
    EXPECT_EQ(mscr_page.colour, 0x11223344u);
    const int16_t x = mscr_page.cursor_x;
    ASSERT_TRUE(mscr_page_put_space(300));
    EXPECT_EQ(mscr_page.glyphs[0].code, (300 & 0xFF) * 256 + 2);
    EXPECT_EQ(mscr_page.cursor_x, x + 300);
    ASSERT_TRUE(mscr_page_put_icon(13, 5, 0));
    EXPECT_EQ(mscr_page.cursor_x, x + 332) << "icon 13 advances 32 whatever its size";
    EXPECT_EQ(mscr_page_ruby_close(), -1) << "no ruby opened";
    mscr_page_ruby_open("");
    EXPECT_EQ(mscr_page_ruby_close(), 0);
    EXPECT_EQ(mscr_page.rubies[0].spacing, 0) << "an empty ruby has no spacing";
    for (int i = mscr_page.glyph_count; i < kPageGlyphs; i++) mscr_page_put_char('a', 0, 0);
    EXPECT_FALSE(mscr_page_put_char('a', 0, 0)) << "the list is full at 680";
    EXPECT_EQ(mscr_page.glyph_count, kPageGlyphs);
    // Hidden: nothing drawn, and the page reads complete.
    mscr_page_new();
    mscr_page_put_char('a', 0, 5);
    mscr_page.page_hidden = 1;
    scr_text_queue.count = 0;
    mscr_page_draw(1);
    EXPECT_TRUE(mscr_page_is_complete());
    EXPECT_EQ(scr_text_queue.count, 0);
    EXPECT_EQ(mscr_page.glyphs[0].wait, 5);
    // Mode 2 stops at a waiting glyph every frame without counting its wait down.
    mscr_page.page_hidden = 0;
    mscr_page_put_char('b', 0, 0);
    for (int f = 0; f < 3; f++) mscr_page_draw(2);
    EXPECT_EQ(mscr_page.glyphs[0].wait, 5);
    EXPECT_FALSE(mscr_page_is_complete());
    mscr_page_reveal_all();
    mscr_page_draw(1);
    EXPECT_TRUE(mscr_page_is_complete());
}

// A ruby of 0.2 frames a character shows five characters a frame.
TEST_F(mscr_core, RubyRevealsAtItsBaseTextsPace) {
    mscr_page_reset();
    mscr_page_ruby_open("\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8\x82\xa9\x82\xab\x82\xad\x82\xaf\x82\xb1");
    mscr_page_put_char('a', 0, 0);
    mscr_page_ruby_close();
    EXPECT_FLOAT_EQ(mscr_page.rubies[0].frames_per_char, 0.2f) << "no waits under it";
    mscr_page_draw(1);
    EXPECT_EQ(mscr_page.rubies[0].shown_bytes, 12) << "2 x (1 / 0.2) + 2";
    mscr_page_draw(1);
    EXPECT_EQ(mscr_page.rubies[0].shown_bytes, 22);
}

TEST_F(mscr_core, LogRingDropsItsOldestWhenFull) {
    for (int i = 0; i < kMscrLogSlots + 5; i++) mscr_log_push(i, (uint8_t)i);
    EXPECT_EQ(mscr_log_count(), kMscrLogSlots - 1);
    EXPECT_EQ(mscr_log.log_entries[(mscr_log.log_tail + kMscrLogSlots - 1) % kMscrLogSlots], kMscrLogSlots + 4);
    mscr_log_clear();
    EXPECT_EQ(mscr_log_count(), 0);
}

}  // namespace

// The mode machine's screens as recording doubles.
void mode_music_select_enter() {
    g_ran.push_back("300 enter");
    mode_word = 301;
}
void mode_music_select_update() { g_ran.push_back("300 update"); }
bool mode_save_enter() {
    g_ran.push_back("10 enter");
    mode_word = 11;
    return g_save_enter_result;
}
void mode_save_update() { g_ran.push_back("10 update"); }

namespace {

TEST_F(mscr_core, ModeMachineEntersThenUpdatesAndTurnsUnknownModesInto100) {
    AppModeFrame saved = app_mode_frame;
    app_mode_frame.play_time_on = 1;
    const struct {
        int32_t mode;
        uint8_t save_result;
        std::vector<std::string> ran;
        int32_t after;
    } cases[] = {
        {300, 0, {"300 enter", "300 update"}, 301},
        {301, 0, {"300 update"}, 301},
        {10, 0, {"10 enter"}, 11},
        {10, 1, {"10 enter", "10 update"}, 11},
        {11, 0, {"10 update"}, 11},
        {12345, 0, {}, 100},
        {102, 0, {}, 100},
        {902, 0, {}, 100},
        {900, 0, {}, 900},
    };
    for (const auto& c : cases) {
        g_ran.clear();
        g_save_enter_result = c.save_result;
        mode_word = c.mode;
        const uint8_t frames = settings_.frames;
        mode_machine_step();
        EXPECT_EQ(g_ran, c.ran) << c.mode;
        EXPECT_EQ(mode_word, c.after) << c.mode;
        EXPECT_EQ(settings_.frames, (uint8_t)(frames + 1)) << "the frame's bookkeeping ran in mode " << c.mode;
    }
    app_mode_frame = saved;
}

TEST_F(mscr_core, BootModeStepsTheScriptsWhileContextZeroIsBusy) {
    install_script("entry 1\n wait 100\n end\n");
    mscr_start(0, 1, 0);
    mscr_start(4, 1, 0);
    flow_boot_load_state = 0;
    mode_word = kModeBoot;
    mode_machine_step();
    EXPECT_EQ(flow_boot_load_state, 0) << "the boot load does not advance";
    EXPECT_EQ(mscr_context(4)->wait_limit, 100) << "all the contexts were stepped";
    EXPECT_EQ(mode_word, kModeBoot);
}

}  // namespace
