// Engine C's script commands on the embedded command tables: conditional blocks and flow, message
// begin with its read marks and checkpoints, the line scan, line and message end, the waits, and
// the output of names, numbers, terms and control items; the glossary term, list menu and popup
// question; and the menus driven by pad scripts. Scripts are assembled in Engine C's
// dialect; glyphs measure without bearing tables (24 units at size step 0); expected values are
// worked out by hand.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/p2_data.h"
#include "game/foundation/heaps.h"
#include "tests/game/engine_c/engc_parts_env.h"
#include "tests/game/engine_c/pad_env.h"
#include "tools/script_asm/script_asm.h"

namespace {

// Runs script commands through the interpreter and checks what they leave in the shared global
// state: context 0 of cscr_system, the text layout, the selection grid, the event ring, and the
// flags and variables. A test assembles a small script, installs it, starts a context on it and
// steps it frame by frame; some tests call one command handler directly instead. Stepping lays
// text out but does not show it, so a script that waits for its page needs either cscr_window_draw
// between steps or all_shown set by hand. That state outlives a single run, so loops over cases
// clear the layout, the ring or the shared flags themselves.
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

using namespace engc_parts_test;

// The layout is one global that the runs share: stepping a script again appends to what is already
// laid out until cscr_text_clear is called.
CTextLayout& L() { return engc_text_layout; }

// The layout's items as text: characters as themselves (two-byte ones as <lead,trail> in hex),
// spaces as _N, icons as #N, newlines as /, ruby marks as ^.
std::string laid() {
    // An item's low byte holds its kind or its first character byte, the high byte a parameter or
    // trail byte. 0x0B02 is therefore written _11, and 0xA082 is written <82A0>.
    std::string s;
    for (int i = 0; i < L().count; i++) {
        const uint16_t c = L().items[i].code;
        const uint8_t lo = c & 0xFF, hi = c >> 8;
        // The newline is matched on the whole code, before the low byte is looked at. The kinds 2,
        // 3 and 4 must be tested before the one-byte case, or a _0 or #0 item, whose high byte is
        // zero, would come out as a raw control character.
        if (c == 10) s += "/";
        else if (lo == 2) s += "_" + std::to_string(hi);
        else if (lo == 3) s += "^";
        else if (lo == 4) s += "#" + std::to_string(hi);
        else if (hi == 0) s += (char)lo;
        else {
            char b[8];
            snprintf(b, sizeof b, "<%02X%02X>", lo, hi);
            s += b;
        }
    }
    return s;
}

// Returns what f writes to stderr. The capture is global to the process and cannot be nested, so f
// must not start one of its own.
std::string logged(const std::function<void()>& f) {
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

// Base fixture of the command tests. It resets the interpreter around each test and supplies the
// helpers that install a script, run a context for one frame and build a glossary table.
class cscr_interp_commands : public PartsTest {
  protected:
    void SetUp() override {
        PartsTest::SetUp();
        // Both records are zeroed in place, so no flag, variable, name or read mark set by an
        // earlier test can decide a condition in this one.
        memset(engc_state_bank, 0, sizeof *engc_state_bank);
        memset(engc_system_record, 0, sizeof *engc_system_record);
        cscr_system_start();
        cscr_system_init();
    }
    void TearDown() override {
        // The program and keyed tables that a test installed are released here, before the base
        // fixture takes its own setup down; tests that loop over scripts also free the program
        // themselves between cases.
        cscr_program_free();
        engc_keyed_tables_free();
        PartsTest::TearDown();
    }
    // Assembles the text and hands the interpreter its own heap copy, because the image string
    // dies when this returns. A failed ASSERT leaves only this helper, not the calling test, so
    // the first failure reported is the one to read.
    void install(const std::string& text) {
        std::string image, error;
        ASSERT_TRUE(script_assemble(script_dialect_p2(), text, &image, &error)) << error;
        void* b = gmem_alloc(image.size());
        memcpy(b, image.data(), image.size());
        cscr_program_set(b, image.size());
        ASSERT_NE(cscr_system.program_a, nullptr);
    }
    // Starts context i on the script with text output on, no character wait.
    CScriptContext* run(int i, int32_t id, uint64_t flags = 0) {
        cscr_context_start_at(i, id, 0);
        CScriptContext* c = &cscr_system.contexts[i];
        // Set between the start and the first step, so that the very first frame already prints
        // and does not pause between characters. Exactly one step is made: a script that has text
        // pending or reaches a wait is returned in that mode, and the caller steps it on.
        c->flags |= kCscrFlagTextOn | flags;
        c->char_wait = 0;
        c_script_step(c);
        return c;
    }
    // A text table of one entry: {count; {u16 id, 2, i32 text A, 8, i32 text B, i32 text C, u8
    // value A, ...}} with the term's text, its two readings and how many characters reading A covers.
    static void set_term(uint16_t id, const std::string& text, const std::string& a, const std::string& b,
                         uint8_t covers) {
        // The header takes 4 bytes and the single entry 28, so the strings begin at offset 32.
        // With the text "ABC" and a two-byte reading A, the text lies at 32, reading A at 32 + 3 +
        // 1 = 36 and reading B at 32 + 5 + 2 = 39, each after the previous string's terminating
        // zero.
        std::string table(4 + 28, '\0');
        table[0] = 1;
        memcpy(&table[4], &id, 2);
        auto put32 = [&](size_t at, uint32_t v) { memcpy(&table[at], &v, 4); };
        const uint32_t base = (uint32_t)table.size();
        // The explicit zeros matter: appending a std::string does not append its terminator, and
        // the offsets below count one for each string before them.
        table += text + '\0' + a + '\0' + b + '\0';
        put32(4 + 4, base);
        put32(4 + 16, base + (uint32_t)text.size() + 1);
        put32(4 + 20, base + (uint32_t)(text.size() + a.size()) + 2);
        table[4 + 24] = (char)covers;
        // The table of the previous case is dropped before the new one is set and bound, so this
        // can be called repeatedly within one test.
        engc_text_table_free();
        void* block = gmem_alloc(table.size());
        memcpy(block, table.data(), table.size());
        ASSERT_TRUE(engc_text_table_set_block(1, block, table.size()));
        engc_text_table_bind();
    }
};

}  // namespace

// The fields are operator, value, comparand and range. Operators 5 and 6 are the two sides of one
// range test: with comparand 5 and range 2, the value 3 is inside and 8 outside, while 7, exactly
// 2 away, still does not count as outside. Operator 8 asks for a common bit (6 & 3 is 2, 4 & 3 is
// 0), operator 2 ignores the range, and 11 and 255 hold for nothing.
TEST(cscr_interp_compare, the_eleven_comparisons) {
    const struct {
        uint8_t op;
        int32_t v, k, r;
        bool holds;
    } cases[] = {
        {0, 4, 5, 0, true},  {0, 5, 5, 0, false}, {1, 5, 5, 0, true},  {2, 5, 5, 9, true},  {2, 4, 5, 0, false},
        {3, 5, 5, 0, true},  {3, 4, 5, 0, false}, {4, 6, 5, 0, true},  {4, 5, 5, 0, false},
        {5, 5, 5, 0, true},  {5, 6, 5, 0, false}, {5, 3, 5, 2, true},  {5, 8, 5, 2, false},
        {6, 6, 5, 0, true},  {6, 5, 5, 0, false}, {6, 2, 5, 2, true},  {6, 7, 5, 2, false},
        {7, 4, 5, 0, true},  {10, 5, 5, 0, false}, {10, 4, 5, 0, true},
        {8, 6, 3, 0, true},  {8, 4, 3, 0, false}, {9, 0, 0, 0, false}, {9, 0, 2, 0, true},
        {11, 5, 5, 0, false}, {255, 0, 0, 0, false},
        {5, INT32_MAX, 32767, 65535, false},   // k + r in a wider type than the value
    };
    for (const auto& c : cases) EXPECT_EQ(cscr_compare(c.op, c.v, c.k, c.r), c.holds) << (int)c.op << " " << c.v;
}

// Covers both a false outer block with blocks inside it and false blocks within a true one. With
// variable 0 at 0 the outer block is false although the inner test for 0 would hold. If the skip
// stopped at the first end_if_var, the text would be "cdeh" instead of "eh".
TEST_F(cscr_interp_commands, nested_blocks_are_skipped_whole) {
    install(R"(entry 1
if_var 0 2 5 0
"a"
if_var 0 2 0 0
"b"
end_if_var
if_flags 0 0
"c"
end_if_flags
"d"
end_if_var
"e"
if_flags 1 1 0a 00 0b 00
"f"
end_if_flags
if_var r1 3 7 0
"g"
end_if_var
if_name 2 ""
"h"
end_if_name
if_result 3 0 2
"i"
end_if_result
end
"never"
)");
    // The condition if_flags 0 0 names no flags and so holds, giving the "c" of the second case.
    // The later if_flags 1 1 wants flag 10 raised and flag 11 lowered: "f" appears with 10 alone
    // and is gone again once both are raised.
    const struct {
        int32_t var0;
        bool flag10, flag11;
        int32_t var6, answer;
        const char* name2;
        const char* text;
    } cases[] = {
        {0, false, false, 0, 0, "", "eh"},
        {5, false, false, 0, 0, "", "acdeh"},
        {0, true, false, 0, 0, "x", "ef"},
        {0, true, true, 0, 0, "", "eh"},
        {0, false, false, 7, 3, "", "eghi"},
    };
    for (const auto& k : cases) {
        cscr_text_clear();
        engc_set_var(0, k.var0);
        engc_set_var(6, k.var6);
        engc_write_flag(10, k.flag10);
        engc_write_flag(11, k.flag11);
        engc_set_name(2, k.name2);
        // The context is started by hand instead of through run(), because the register and the
        // answer have to be in place before the first step, and run() steps at once.
        cscr_context_start_at(0, 1, 0);
        CScriptContext* c = &cscr_system.contexts[0];
        c->flags |= kCscrFlagTextOn;
        c->char_wait = 0;
        c->regs[1] = 6;   // if_var r1 tests variable 6
        c->answer = (int16_t)k.answer;
        c_script_step(c);
        EXPECT_EQ(laid(), k.text) << k.var0 << k.flag10 << k.flag11 << k.var6;
        EXPECT_EQ(c->mode, 0) << "the end command stops the context";
    }
}

// First a go-to with no text pending, which is carried out in the same step, then one behind a
// printed character, which has to wait for the page.
TEST_F(cscr_interp_commands, script_id_goto_and_end) {
    install("entry 1\nscript_id 1\ngoto 77\nentry 2\n\"z\"\nend\n");
    engc_state_bank->shared_flags = 0;
    cscr_context_start_at(0, 1, 0);
    CScriptContext* c = &cscr_system.contexts[0];
    // The message number and bit 32 are given values beforehand, so that the zeros expected below
    // show that script_id cleared them and not that they were never set.
    c->last_message = 9;
    c->flags |= 1ull << 32;
    c_script_step(c);
    EXPECT_EQ(c->last_message, 0);
    EXPECT_FALSE(c->flags >> 32 & 1);
    EXPECT_EQ(c->mode, 0) << "a script neither program holds leaves the context idle";
    EXPECT_EQ(c->script_id, 77);
    EXPECT_EQ(c->position, 0);

    install("entry 1\n\"a\"\ngoto 2\nentry 2\n\"z\"\nend\n");
    c = run(0, 1);
    EXPECT_EQ(c->mode, 12) << "text is pending: the page is seen through first";
    // Stands in for drawing the page. The go-to was not carried out on the first step; it runs on
    // the next one, now that the page counts as shown.
    L().all_shown = 1;
    c_script_step(c);
    EXPECT_EQ(c->script_id, 2);
    EXPECT_EQ(laid(), "a") << "the go-to yields";
    c_script_step(c);
    // The go-to does not clear the layout, so the second script's text follows the first's.
    EXPECT_EQ(laid(), "az");
}

// Follows two keyed messages through three runs of frames, then restarts the same script with
// skipping on. The second part depends on the read marks the first one left.
TEST_F(cscr_interp_commands, message_begin_marks_reads_logs_checkpoints_and_stops_skips_at_unread_text) {
    // Script 10001 lies in key group 1; messages 1 and 2 are keyed.
    const uint8_t keys[] = {2, 0, 0, 0, 0x11, 0x27, 0, 0, 0, 0, 1, 1, 0x11, 0x27, 0, 0, 0, 0, 1, 2};
    void* block = gmem_alloc(sizeof keys);
    // The table is given as a heap block because it is handed over and released in TearDown; the
    // array on the stack could not be.
    memcpy(block, keys, sizeof keys);
    engc_keyed_table_set(1, block, sizeof keys);
    install("entry 10001\nmessage 40 142 1\n\"a\"\nmessage_end\nmessage 0 0 2\n\"b\"\nmessage_end\nend\n");
    cscr_event_ring_clear();

    cscr_context_start_at(0, 10001, 0);
    CScriptContext* c = &cscr_system.contexts[0];
    c->char_wait = 0;
    // A frame is a step followed by a draw. The draw gets the page shown, and without it
    // message_end would hold the context in its page wait.
    auto frames = [&](int n) {
        for (int f = 0; f < n; f++) {
            c_script_step(c);
            cscr_window_draw(1);
        }
    };
    frames(1);
    EXPECT_TRUE(engc_keyed_flag_test(10001, 1)) << "the first message is marked read at its beginning";
    EXPECT_FALSE(c->flags >> 16 & 1) << "it was not read before";
    // The message command's own 40 is the margin, and the pen starts 16 right of it, at 56.
    EXPECT_EQ(L().left_margin, 40);
    EXPECT_EQ(L().pen_x, 56);
    EXPECT_EQ(L().line_y, 99);
    EXPECT_EQ(engc_state_bank->checkpoint_message, 1);
    EXPECT_EQ(c->flags >> 56, 1u);
    EXPECT_EQ(c->last_message, 1);
    frames(2);
    // These two frames finish message 1 and begin message 2, so the ring holds the first
    // checkpoint, the page and the second checkpoint, in that order. For both kinds ring_b carries
    // the message number.
    ASSERT_EQ(cscr_event_count(), 3);
    EXPECT_EQ(engc_state_bank->ring_kind[0], 3) << "the checkpoint";
    EXPECT_EQ(engc_state_bank->ring_kind[1], 4) << "the page";
    EXPECT_EQ(engc_state_bank->ring_b[1], 1);
    EXPECT_EQ(engc_state_bank->ring_b[2], 2) << "the second checkpoint";
    EXPECT_FALSE(engc_keyed_flag_test(10001, 2)) << "a second message is not marked at its beginning";
    frames(2);
    EXPECT_TRUE(engc_keyed_flag_test(10001, 2)) << "but at its end";
    EXPECT_EQ(c->mode, 0);

    // While skipping, a read message ends the frame at its beginning; an unread one stops the skip.
    engc_keyed_flag_write(10001, 2, 0);
    engc_state_bank->shared_flags = kCscrSharedSkip;
    cscr_context_start_at(0, 10001, 0);
    c->last_message = 0;
    frames(1);
    EXPECT_EQ(c->mode, 34);
    EXPECT_TRUE(engc_state_bank->shared_flags & kCscrSharedSkip);
    frames(3);
    EXPECT_FALSE(engc_state_bank->shared_flags & kCscrSharedSkip) << "message 2 is unread";
    EXPECT_EQ(c->last_message, 2);
}

// Each flag setting is tried in a secondary context and in the main one. Bits 19 and 32 both keep
// the page out of the ring; a page that was not logged is cleared in the main context too, so kept
// matches pages in each case.
TEST_F(cscr_interp_commands, message_end_waits_for_the_page_and_logs_by_its_bits) {
    install("entry 1\n\"a\"\nmessage_end\nend\n");
    struct Case {
        uint64_t flags;
        int pages;
        int kept;   // the page's items left in the main context
    } cases[] = {{0, 1, 1}, {1ull << 19, 0, 0}, {1ull << 32, 0, 0}};
    // In a context of its own the end clears the page; in the main one, whose script then ends, a
    // logged page stays up for the scene's fade out (the scene's reset clears it).
    for (const int context : {1, 0})
        for (const Case& k : cases) {
            SCOPED_TRACE(context);
            cscr_event_ring_clear();
            // A page kept by the preceding case in the main context would otherwise add to the
            // item count checked below.
            cscr_text_clear();
            CScriptContext* c = run(context, 1, k.flags);
            EXPECT_EQ(c->mode, 12) << "the text is pending";
            EXPECT_EQ(cscr_event_count(), 0);
            L().all_shown = 1;
            c_script_step(c);
            EXPECT_EQ(c->mode, 0) << "message end and the script ran on";
            EXPECT_EQ(L().count, context == 0 ? k.kept : 0);
            EXPECT_EQ(cscr_event_count(), k.pages) << k.flags;
            EXPECT_FALSE(c->flags >> 14 & 1) << "text output off";
        }
}

// The text_at command looks ahead over its line for pushed sizes and lowers the pen to make room
// for the largest. Size 7 measures 57 against 24 at step 0, so the pen goes to 99 + 57 - 24 = 132.
// The scan evaluates conditions as it goes: with variable 0 at 1, a push inside a block testing
// for 0 does not count, and neither does one after line_end.
TEST_F(cscr_interp_commands, the_line_scan_measures_the_largest_pushed_size) {
    const struct {
        const char* line;
        int16_t pen_y;   // 99 + width(reference, max) - 24
    } cases[] = {
        {"size_push 3 0\n\"a\"\nsize_push 7 0\n\"b\"", 99 + 57 - 24},
        {"size_push 12 0\nsize_push -11 0", 99},
        {"size_push 2 0\nsize_pop\n", 99 + 33 - 24},   // a pop does not lower the measure
        {"if_var 0 2 0 0\nsize_push 7 0\nend_if_var", 99},
        {"if_var 0 2 1 0\nsize_push 7 0\nend_if_var", 99 + 57 - 24},
        {"if_var 0 8 1 0\nsize_push 7 0\nend_if_var", 99},   // a common-bit test counts as false
        {"line_end 0 0\nsize_push 7 0", 99},
    };
    for (const auto& k : cases) {
        install(std::string("entry 1\ntext_at 0 142\n") + k.line + "\nend\n");
        engc_set_var(0, 1);
        CScriptContext* c = &cscr_system.contexts[0];
        cscr_context_start_at(0, 1, 0);
        // An assignment and not an or: text output is the one flag left, so nothing set by the
        // start can influence the scan.
        c->flags = kCscrFlagTextOn;
        // Only text_at: step once over it by hand.
        const uint8_t* p = cscr_cmd_ptr(c);
        // Makes sure the context stands on the expected command before its handler is called
        // directly. As nothing after text_at is executed, a changed pen_y can only come from the
        // scan and not from the size_push commands themselves.
        ASSERT_EQ(cscr_u16(p + 2), 200);
        cscr_cmd_text_at(c);
        EXPECT_EQ(L().pen_y, k.pen_y) << k.line;
        cscr_program_free();
    }
}

// The first number of line_end decides whether the script waits (mode 7) or runs on; the second
// chooses the mark, the hold state and whether a new line starts. Styles 2 and 3 leave the pen at
// 99, the others in the table move it to 130. Style 9 gives mark 9 & 7 = 1 but otherwise behaves
// as 4.
TEST_F(cscr_interp_commands, line_end_styles_marks_and_waits) {
    const struct {
        uint8_t kind, style;
        uint32_t shared;
        uint8_t mode;      // after the command
        uint64_t mark;     // flag bits 20..22
        uint8_t hold;
        int16_t pen_y;     // 99, or 130 after a newline
    } cases[] = {
        {0, 0, 0, 0, 2, 1, 130},                // no wait: the script runs to its end
        {1, 1, 0, 7, 1, 2, 130},
        {1, 2, 0, 7, 2, 3, 99},
        {1, 3, 0, 7, 3, 0, 99},
        {0, 4, 0, 0, 4, 2, 130},
        {0, 9, 0, 0, 1, 2, 130},                // 9 acts as 4; its mark kind is 9 & 7
        {1, 0, kCscrSharedSkip, 1, 2, 1, 130},  // skipping: one line a frame, no wait
    };
    for (const auto& k : cases) {
        // text_at puts the pen back at the same place for each case; the layout is not cleared
        // between them, so the pen would otherwise keep moving down.
        const std::string text = "entry 1\ntext_at 0 142\n\"a\"\nline_end " + std::to_string(k.kind) + " " +
                                 std::to_string(k.style) + "\nend\n";
        install(text);
        engc_state_bank->shared_flags = k.shared;
        // 9 is a value that no case expects, so the 0 expected for style 3 proves that the command
        // wrote the state.
        L().state = 9;
        CScriptContext* c = run(0, 1);
        EXPECT_EQ(c->mode, k.mode) << (int)k.style;
        EXPECT_EQ((c->flags >> 20) & 7, k.mark) << (int)k.style;
        EXPECT_EQ(L().state, k.hold) << (int)k.style;
        EXPECT_EQ(L().pen_y, k.pen_y) << (int)k.style;
        EXPECT_EQ((c->flags >> 23) & 0xFF, 1u) << "the line counter";
        if (k.style == 0) { EXPECT_EQ(c->mark_y, 99 + 4) << "the mark sits at the pen before the newline"; }
        engc_state_bank->shared_flags = 0;
        cscr_program_free();
    }
    install("entry 1\nline_end 1 0\n\"b\"\nend\n");
    // Bit 5 selects output mode 1, in which text goes to the selection grid. The line_end asks for
    // a wait here, yet the script runs through to its end in a single step: in this mode the
    // command only moves to the next row.
    CScriptContext* c = run(0, 1, 1u << 5);
    EXPECT_EQ(cscr_selection.row, 1) << "output mode 1: the next row only";
    EXPECT_EQ(cscr_selection.grid[1][0], 'b');
    EXPECT_EQ(c->mode, 0);
}

// Skipping cuts a frame wait of 300 to 1 unless bit 17 is set, which keeps the full length. With
// bit 36 the limit is still written, but the context does not stay in the wait, so the mode has to
// be checked as well as the limit.
TEST_F(cscr_interp_commands, waits_shrink_while_skipping_and_pass_while_rebuilding) {
    const struct {
        const char* cmd;
        uint32_t shared;
        uint64_t flags;
        uint8_t mode;
        uint16_t limit;
    } cases[] = {
        {"wait 0", 0, 0, 2, 0},
        {"wait 300", 0, 0, 2, 300},
        {"wait 300", kCscrSharedSkip, 0, 2, 1},
        {"wait 300", kCscrSharedSkip, 1ull << 17, 2, 300},
        {"wait 300", 0, 1ull << 36, 0, 300},   // passed over: the script ran to its end
        {"wait_key 50 0", 0, 0, 3, 50},
        {"page_wait", 0, 0, 12, 0},
    };
    for (const auto& k : cases) {
        install(std::string("entry 1\n") + k.cmd + "\nend\n");
        engc_state_bank->shared_flags = k.shared;
        CScriptContext* c = run(0, 1, k.flags);
        EXPECT_EQ(c->mode, k.mode) << k.cmd << " " << k.shared << " " << k.flags;
        EXPECT_EQ(c->wait_limit, k.limit) << k.cmd << " " << k.shared << " " << k.flags;
        // The skip flag lives in the shared state bank and not in the context, so starting a
        // context for the next case is no substitute for resetting it.
        engc_state_bank->shared_flags = 0;
        cscr_program_free();
    }
    install("entry 1\noverlay_show 30\ntext_colour 10 20 30 40 8\nend\n");
    engc_state_bank->shared_flags = kCscrSharedSkip;
    run(0, 1);
    EXPECT_EQ(cscr_overlay.level, 128) << "the overlay is shown at once while skipping";
    EXPECT_EQ(L().colour.total, 1) << "the text colour fades over one frame";
    // The fourth component is given as 40 and stored as 80, twice the script's value.
    EXPECT_EQ(L().colour.to[3], 80);
    engc_state_bank->shared_flags = 0;
}

// Covers output made of more than plain script text: names that may end in the middle of a
// character, numbers, and control items whose destination depends on the output mode.
TEST_F(cscr_interp_commands, names_numbers_terms_and_control_items) {
    const struct {
        const char* name;
        const char* text;
    } names[] = {
        {"", ""}, {"A", "A"}, {"\x82\xA0", "<82A0>"}, {"AB\x82", "AB"}, {"\x82\xA0\x41", "<82A0>A"},
    };
    install("entry 1\nput_name 3\nend\n");
    for (const auto& n : names) {
        cscr_text_clear();
        engc_set_name(3, n.name);
        run(0, 1);
        EXPECT_EQ(laid(), n.text) << n.text;
    }

    const struct {
        int32_t v;
        const char* text;
    } numbers[] = {
        {0, "<824F>"},  {9, "<824F>"}, {10, "<8250>"}, {100000, "<8250><824F><824F><824F><824F>"},
        {-5, "<815B><824F>"}, {1234, "<8250><8251><8252>"}, {-45, "<815B><8253>"},
    };
    install("entry 1\nput_number r0\nend\n");
    for (const auto& n : numbers) {
        cscr_text_clear();
        engc_set_var(7, n.v);
        cscr_context_start_at(0, 1, 0);
        CScriptContext* c = &cscr_system.contexts[0];
        c->flags |= kCscrFlagTextOn;
        // The operand r0 is indirect: register 0 names the variable, here number 7, whose value is
        // printed.
        c->regs[0] = 7;
        c_script_step(c);
        EXPECT_EQ(laid(), n.text) << n.v;
    }

    install("entry 1\nput_control 11\nput_icon 13 2\n\"x\"\nline_end 0 3\nend\n");
    cscr_text_clear();
    CScriptContext* c = run(0, 1, 1u << 5);
    // 11 << 8 | 2 is the same encoding the layout uses for a control item, the one laid() writes
    // as _11.
    EXPECT_EQ(cscr_selection.grid[0][0], 11 << 8 | 2) << "mode 1: the control goes to the grid";
    EXPECT_EQ(laid(), "#13") << "the icon still goes to the layout";
    EXPECT_EQ(L().items[0].size_step, 2);
    cscr_text_clear();
    c = run(0, 1, 2u << 5);
    EXPECT_EQ(laid(), "_11#13x") << "mode 2: the layout, without the line break";
    // Style 3 in the script starts no new line in any mode, so the newline is requested directly
    // here to show that output mode 2 ignores it.
    cscr_text_newline(c);
    EXPECT_EQ(laid(), "_11#13x");
}

// Reading A covers the first characters and reading B opens after them. With 2 covered characters,
// "ABC" gets one mark before A and a second before C. With 0 or 5 the switch point is not met and
// one mark remains.
TEST_F(cscr_interp_commands, a_term_prints_in_brackets_with_its_readings) {
    const struct {
        uint8_t covers;
        bool raised;
        const char* text;
        int rubies;
    } cases[] = {
        {2, false, "<816B>^AB^C<816C>", 2},
        {0, false, "<816B>^ABC<816C>", 1},   // never reached: reading B is never opened
        {5, true, "<816B>^ABC<816C>", 1},
    };
    for (const auto& k : cases) {
        set_term(50, "ABC", "\x82\xA0", "\x82\xA1", k.covers);
        // The flag with the term's own number decides the colour: 7 when raised, 2 when not.
        engc_write_flag(50, k.raised);
        install("entry 1\nterm 50\nend\n");
        cscr_text_clear();
        CScriptContext* c = run(0, 1);
        EXPECT_EQ(laid(), k.text) << (int)k.covers;
        EXPECT_EQ(L().ruby_next, k.rubies) << (int)k.covers;
        EXPECT_EQ(L().items[1].colour_index, k.raised ? 7 : 2) << "the term's colour";
        EXPECT_EQ(c->depth, 0) << "the attributes are popped";
        engc_text_table_free();
    }
}

// The whole line is laid out at once and then revealed by drawing. Counting the glyphs of each
// frame therefore shows the timing separately from the layout.
TEST_F(cscr_interp_commands, a_message_is_typed_out_frame_by_frame_with_its_ruby) {
    install("entry 1\nmessage 0 142 1\nchar_wait 2\n\"ab\"\nruby \"\\x82\\xA0\\x82\\xA1\"\n\"cd\"\nruby_end\n"
            "line_end 1 0\nmessage_end\nend\n");
    cscr_context_start_at(0, 1, 0);
    CScriptContext* c = &cscr_system.contexts[0];
    std::vector<size_t> glyphs;
    for (int f = 0; f < 12; f++) {
        c_script_run_all();
        // By the second frame all the items are in the layout, although that frame draws a single
        // glyph.
        if (f == 1) { EXPECT_EQ(laid(), "ab^cd/"); }
        // Emptied before each draw, so the count is what this frame shows and not a running total.
        // The step from 2 to 5 is "c" together with the two ruby characters; "d" then makes 6.
        g_glyphs.clear();
        cscr_window_draw(1);
        glyphs.push_back(g_glyphs.size());
        // Plays the part of the player once the line's wait is ready. Without it the context would
        // stay in mode 7 and never reach message_end.
        if (c->mode == 7 && c->sub_state == 1) cscr_context_advance_page(0);
    }
    // Frame 1 begins the message; then each character holds the next for two frames, and the
    // ruby's two characters show from the frame its mark is passed. The player's advance ends the
    // message; the script ends there, so its page stays up for the scene's fade out.
    const std::vector<size_t> want = {0, 1, 1, 2, 2, 5, 5, 6, 6, 6, 6, 6};
    EXPECT_EQ(glyphs, want);
    EXPECT_EQ(c->mode, 0);
}

// Opens the history from a key wait in the middle of a message, lets it replay the message to its
// end, then closes it and checks that the text is rebuilt only as far as the player had got.
TEST_F(cscr_interp_commands, the_history_view_replays_a_page_and_returns_to_where_the_player_left) {
    install("entry 1\nmessage 0 142 1\n\"ab\"\nwait_key 0 0\n\"cd\"\nwait 3\nmessage_end\nend\n");
    cscr_event_ring_clear();
    cscr_context_start_at(0, 1, 0);
    CScriptContext* c = &cscr_system.contexts[0];
    c->char_wait = 0;
    for (int f = 0; f < 4 && c->mode != 3; f++) {
        c_script_step(c);
        cscr_window_draw(1);
    }
    ASSERT_EQ(c->mode, 3) << "the key wait after \"ab\"";
    // The ring already holds the checkpoint from the beginning of the message. Adding a page and a
    // later checkpoint makes three entries, and since the search counts back from the newest, the
    // page is found at 2.
    cscr_event_push(4, 1, 1, 0);
    cscr_event_push(3, 1, 2, 0);
    EXPECT_EQ(cscr_history_find_page(), 2) << "a checkpoint at 1, the page at 2";
    ASSERT_TRUE(cscr_event_pump(0));
    c->input[5] = 1;
    c_script_step(c);
    EXPECT_EQ(c->sub_state, 2);
    EXPECT_EQ(engc_state_bank->ring_scan, 2);
    EXPECT_EQ(c->input[5], 1) << "the view keeps the input words";
    c_script_step(c);
    EXPECT_EQ(laid(), "ab");
    EXPECT_EQ(c->sub_state, 2) << "one key wait in the page: a second frame";
    c_script_step(c);
    EXPECT_EQ(laid(), "abcd") << "the frame wait of the page is stepped over";
    EXPECT_EQ(c->sub_state, 1);
    // Context 8 is idle again after the replay, while context 0 still holds the view.
    EXPECT_EQ(cscr_system.contexts[8].mode, 0);
    EXPECT_EQ(cscr_event_count(), 3) << "the replay logs nothing";

    ASSERT_TRUE(cscr_context_close_27_31(0));
    EXPECT_EQ(c->mode, 31);
    // Two steps are needed after closing: the rebuild is not complete in the step that starts it.
    c_script_step(c);
    c_script_step(c);
    EXPECT_EQ(laid(), "ab") << "rebuilt up to where the player left";
    EXPECT_EQ(c->mode, 3) << "the key wait again";
    EXPECT_EQ(engc_state_bank->ring_scan, 0);
}

// The price is the required value of the entry under the cursor and is taken from variable 13. It
// stops at zero, so 2 less 3 leaves 0. The state lasts 31 frames, yet 10 less 3 ends at 7, which
// shows the price is not taken again on each frame. A price of 0 takes one frame and logs nothing.
TEST_F(cscr_interp_commands, the_choice_payment_takes_its_price_once) {
    install("entry 1\nend\n");
    CScriptContext* c = &cscr_system.contexts[0];
    cscr_context_start_at(0, 1, 0);
    const struct {
        int32_t before;
        uint8_t price;
        int32_t after;
        int frames;   // until mode 1
    } cases[] = {{10, 3, 7, 31}, {2, 3, 0, 31}, {5, 0, 5, 1}};
    for (const auto& k : cases) {
        cscr_event_ring_clear();
        engc_set_var(13, k.before);
        c->choices[1].required = k.price;
        c->choice_cursor = 1;
        c->mode = 11;
        c->sub_state = 0;
        int n = 0;
        // The limit of 40 ends the loop if the state is never left; the frame count below then
        // fails instead of the test hanging.
        while (c->mode == 11 && n < 40) {
            c_script_step(c);
            n++;
        }
        EXPECT_EQ(n, k.frames) << (int)k.price;
        EXPECT_EQ(engc_get_var(13), k.after) << (int)k.price;
        EXPECT_EQ(cscr_event_count(), k.price ? 1 : 0);
        if (k.price) { EXPECT_EQ(engc_state_bank->ring_b[0], k.before) << "the old value is logged"; }
    }
}

// Feeds the input words directly, without a pad. It covers the cursor of the list menu, then the
// point screen, then the fill-in screen, all on one context.
TEST_F(cscr_interp_commands, the_list_menu_offers_raised_entries_and_the_selection_screens_end) {
    install("entry 1\nend\n");
    CScriptContext* c = &cscr_system.contexts[0];
    cscr_context_start_at(0, 1, 0);
    uint8_t ids[20];
    // The ids are 60 to 69, low byte first, and the flag of the same number is raised so that the
    // menu offers the entry. The context keeps a pointer to this array, so it must outlive the
    // steps below.
    for (int k = 0; k < 10; k++) ids[2 * k] = (uint8_t)(60 + k), ids[2 * k + 1] = 0, engc_write_flag(60 + k, 1);
    c->list = ids;
    const struct {
        uint8_t count;
        int32_t cursor, top;
        int word;
        int32_t cursor_after, top_after;
    } moves[] = {{3, 0, 0, 12, 0, 0}, {10, 0, 0, 12, 9, 0}, {10, 9, 6, 14, 0, 6}, {3, 2, 2, 14, 2, 2}};
    for (const auto& m : moves) {
        c->list_count = m.count;
        c->list_cursor = (int8_t)m.cursor;
        c->list_top = (int8_t)m.top;
        c->mode = 28;
        // The words are set here and never cleared by the test, so each case relies on the step
        // before having used its word up.
        c->input[m.word] = 1;
        c_script_step(c);
        EXPECT_EQ(c->list_cursor, m.cursor_after) << (int)m.count << "/" << m.word;
        EXPECT_EQ(c->list_top, m.top_after) << (int)m.count << "/" << m.word;
    }
    c->list_param1 = 4;
    c->list_cursor = c->list_top = 0;
    c->mode = 28;
    c->input[5] = 1;
    c_script_step(c);
    // list_param1 names the variable that receives the id of the chosen entry, not its position.
    EXPECT_EQ(engc_get_var(4), 60);
    EXPECT_EQ(c->mode, 1);

    // Points: left from the first goes to the last; the decision ends the screen a frame later.
    cscr_selection_clear();
    cscr_selection.state = 3;
    cscr_selection.point_count = 3;
    // The third number of a point is its result: 1, 8 and 15 for the three points. Deciding on
    // point 0 therefore stores 1 in variable 0.
    for (int k = 0; k < 3; k++) cscr_selection.points[k] = {(int16_t)(100 * k), 50, (int16_t)(7 * k + 1)};
    c->mode = 23;
    auto frame = [&](int word) {
        if (word >= 0) c->input[word] = 1;
        c_script_step(c);
    };
    frame(-1);   // the first frame only starts the screen
    frame(15);
    EXPECT_EQ(cscr_selection.point_cursor, 2);
    frame(13);
    EXPECT_EQ(cscr_selection.point_cursor, 0);
    frame(5);
    EXPECT_EQ(engc_get_var(0), 1);
    EXPECT_EQ(c->mode, 23);
    frame(-1);
    EXPECT_EQ(c->mode, 0) << "the screen ended and the script ran on to its end";

    // Fill-in: two blanks; confirming with one still empty does nothing.
    cscr_selection_clear();
    cscr_selection.state = 1;
    // Starts the screen with its step already at 1, so the first frame below acts on its button;
    // the point screen above had to spend a frame on starting.
    cscr_selection.step = 1;
    cscr_selection.blank_count = 2;
    uint8_t words[4] = {61, 0, 62, 0};
    cscr_selection.blanks[0] = {words, 2};
    cscr_selection.blanks[1] = {words, 2};
    // The script ran to its end after the point screen, so the context has to be started again
    // before it can be put into mode 23.
    cscr_context_start_at(0, 1, 0);
    c->mode = 23;
    frame(5);   // open blank 0's list
    frame(14);
    frame(5);   // its second word
    EXPECT_EQ(cscr_selection.chosen[0], 62);
    frame(3);
    EXPECT_EQ(c->mode, 23) << "blank 1 is empty";
    // Moves on to blank 1, opens its list and takes the word it opens at. That is again the second
    // word, so both variables end at 62: blank k is stored in variable k.
    frame(13);
    frame(5);
    frame(5);
    frame(3);
    EXPECT_EQ(engc_get_var(0), 62);
    EXPECT_EQ(engc_get_var(1), 62);
    EXPECT_EQ(c->mode, 0);
}

// Uses context 2 to show that the margin and limit are kept in the context that ran the commands
// as well as in the shared layout. The second half writes to the selection grid directly.
TEST_F(cscr_interp_commands, margin_and_limit_keep_their_copies_and_the_line_buffer_takes_codes) {
    install("entry 1\nmargin 40\nlimit -3\n\"a\"\nend\n");
    CScriptContext* c = run(2, 1);
    EXPECT_EQ(c->text_margin, 40);
    EXPECT_EQ(c->text_limit, -3);
    EXPECT_EQ(L().left_margin, 40);
    EXPECT_EQ(L().limit, -3);
    ASSERT_EQ(L().count, 1);
    EXPECT_EQ(L().items[0].x, 56) << "placed at the margin + 16";

    cscr_selection_clear();
    engc_part_text_line_add_char(0x82, 0xA0);
    engc_part_text_line_add_code(7);
    // A grid cell keeps the first byte low and the second high, so the bytes 82 A0 become 0xA082,
    // and code 7 becomes 0x0702, with the kind 2 in the low byte.
    EXPECT_EQ(cscr_selection.grid[0][0], 0xA082);
    EXPECT_EQ(cscr_selection.grid[0][1], 0x0702);
    for (int k = 0; k < 70; k++) engc_part_text_line_add_code(1);   // past the row's 64 cells
    EXPECT_EQ(cscr_selection.grid[0][63], 0x0102);
    EXPECT_EQ(cscr_selection.grid[1][0], 0) << "nothing spills into the next row";
}

// Inside the list, "x" stands between entries and is not printed. The second number of an entry
// puts icon 13 where the others have control 32, and a raised flag, here 6, adds icon 14 after the
// text. The same entry before list_begin prints just its "a".
TEST_F(cscr_interp_commands, a_display_list_decorates_its_entries_and_shows_only_their_text) {
    install(R"(entry 1
list_item 5 1
"a"
list_item_end
list_begin
list_item 5 1
"a"
list_item_end
"x"
list_item 6 0
"b"
list_item_end
list_item 7 0
"c"
list_item_end
list_end
"d"
end
)");
    engc_raise_flag(6);
    CScriptContext* c = run(0, 1);
    EXPECT_EQ(laid(), "a_11#13_16a/_11_32_16b#14/_11_32_16c/") << "items outside a list only step past";
    EXPECT_EQ(c->choice_count, 0) << "every entry of a display list is entry 0";
    EXPECT_EQ(c->choice_cursor, -100);
    EXPECT_EQ(c->mode, 1) << "the end only ends the frame";
    c_script_step(c);
    EXPECT_EQ(laid().back(), 'd');
}

// The numbers of choice_item are its flag, the required amount and whether it is disabled. The
// disabled entry shows icon 13 and the entry whose flag is raised shows icon 14 after its text.
TEST_F(cscr_interp_commands, a_choice_list_records_its_entries_and_enters_the_choice_state) {
    install(R"(entry 1
choice_begin
choice_item 5 0 0
"a"
choice_item_end
choice_item 6 2 1
"bb"
choice_item_end
choice_item 7 0 0
"c"
choice_item_end
choice_end
end
)");
    engc_raise_flag(7);
    CScriptContext* c = run(0, 1);
    EXPECT_EQ(c->mode, 12) << "the page is shown before the choice";
    EXPECT_EQ(laid(), "_11_32_16a/_11#13_16bb/_11_32_16c#14/");
    for (int f = 0; f < 10 && c->mode != 8; f++) {
        // Drawn before stepping, because run() has already made the first step and the context is
        // waiting for its page to be shown.
        cscr_window_draw(1);
        c_script_step(c);
    }
    ASSERT_EQ(c->mode, 8);
    EXPECT_EQ(c->choice_count, 3);
    const CChoiceEntry& e0 = c->choices[0];
    const CChoiceEntry& e1 = c->choices[1];
    // The recorded start is that of the first item laid out, so the decoration before the text
    // belongs to the entry's area.
    EXPECT_EQ(e0.start_x, L().items[0].x);
    EXPECT_EQ(e0.start_y, L().items[0].y);
    EXPECT_EQ(e0.end_y, e0.start_y);
    EXPECT_GT(e0.end_x, e0.start_x);
    EXPECT_GT(e1.start_y, e0.start_y) << "each entry on its own line";
    EXPECT_EQ(e1.flag, 6);
    EXPECT_EQ(e1.required, 2);
    EXPECT_EQ(e1.disabled, 1);
    EXPECT_EQ(c->choices[2].flag, 7);
}

// The table holds eight entries. The nine here carry the flags 1 to 9, so finding 8 in the last
// place shows that the ninth did not overwrite it.
TEST_F(cscr_interp_commands, a_choice_entry_past_the_eighth_is_skipped_with_a_log_line) {
    std::string text = "entry 1\nchoice_begin\n";
    for (int k = 0; k < 9; k++) text += "choice_item " + std::to_string(k + 1) + " 0 0\n\"a\"\nchoice_item_end\n";
    install(text + "end\n");
    const std::string log = logged([&] { run(0, 1); });
    EXPECT_NE(log.find("past the table"), std::string::npos);
    EXPECT_EQ(cscr_system.contexts[0].choice_cursor, 8);
    EXPECT_EQ(cscr_system.contexts[0].choices[7].flag, 8);
}

// ---------------------------------------------------------------------------------------------
// The glossary term, the list menu and the popup question, each handler run on its assembled
// command in context 0

class cscr_cmds_terms : public cscr_interp_commands {
  protected:
    // Context 0 at the script's first command, with text output on and the flag bits.
    CScriptContext* at_first(const std::string& lines, uint64_t flags = 0) {
        // Leaves the context standing on the command without stepping it, so the test can call the
        // handler itself and see its return value and the mode it sets. The ring and the layout
        // are cleared last, so whatever they hold afterwards came from the handler.
        install("entry 1\n" + lines + "\nend\n");
        cscr_context_start_at(0, 1, 0);
        CScriptContext* c = &cscr_system.contexts[0];
        c->flags |= kCscrFlagTextOn | flags;
        c->char_wait = 0;
        cscr_event_ring_clear();
        cscr_text_clear();
        return c;
    }
};

// A term met for the first time ends in mode 29 and logs an event; one already met leaves the mode
// at 1 and logs nothing. The flag is raised in each case, even while rebuilding, when no text is
// laid out.
TEST_F(cscr_cmds_terms, a_term_is_coloured_by_whether_it_was_met_and_marks_itself_met) {
    constexpr uint64_t kReplay = 1ull << 19, kRebuild = 1ull << 36;
    const struct {
        const char* what;
        const char* text;
        uint8_t covers;
        bool met;
        uint64_t flags;
        const char* laid;
        int rubies, mode, logged;
    } cases[] = {
        {"new: ruby A over two, B over the rest", "ABCD", 2, false, 0, "<816B>^AB^CD<816C>", 2, 29, 1},
        {"met before", "ABCD", 2, true, 0, "<816B>^AB^CD<816C>", 2, 1, 0},
        {"the last one-byte character is not counted", "ABC", 3, false, 0, "<816B>^ABC<816C>", 1, 29, 1},
        {"a two-byte last character is", "AB\x82\xA0", 3, false, 0, "<816B>^AB<82A0>^<816C>", 2, 29, 1},
        {"rebuilding prints nothing", "ABCD", 2, false, kRebuild, "", 0, 1, 1},
        {"replaying logs nothing", "ABCD", 2, false, kReplay, "<816B>^AB^CD<816C>", 2, 29, 0},
    };
    for (const auto& k : cases) {
        set_term(50, k.text, "\x82\xA0", "\x82\xA1", k.covers);
        // Written on each pass because the handler raises the flag, which would turn the next case
        // into a term already met.
        engc_write_flag(50, k.met);
        CScriptContext* c = at_first("glossary_term 50", k.flags);
        // Taken before the handler moves the pen: the mark's x is the mean of the pen positions
        // before and after the term.
        const int32_t x0 = engc_part_text_pen_x(), y0 = engc_part_text_pen_y();
        EXPECT_EQ(cscr_cmd_term(c), 0) << k.what;
        EXPECT_EQ(laid(), k.laid) << k.what;
        EXPECT_EQ(L().ruby_next, k.rubies) << k.what;
        EXPECT_EQ(c->mode, k.mode) << k.what;
        EXPECT_TRUE(engc_test_flag(50)) << k.what;
        ASSERT_EQ(cscr_event_count(), k.logged) << k.what;
        if (k.logged) { EXPECT_EQ(engc_state_bank->ring_kind[0], 801) << k.what; }
        if (k.logged) { EXPECT_EQ(engc_state_bank->ring_a[0], 50) << k.what; }
        EXPECT_EQ(c->depth, 0) << k.what;
        // The rebuilding case laid nothing out, so there is no first item to look at and no mark
        // to check.
        if (!k.laid[0]) continue;
        EXPECT_EQ(L().items[0].colour_index, k.met ? 7 : 2) << k.what;
        // The mark: halfway along the term, half a reference character (24 at step 0) below the pen.
        EXPECT_EQ(c->term_mark_x, (x0 + engc_part_text_pen_x()) / 2) << k.what;
        EXPECT_EQ(c->term_mark_y, y0 + 12) << k.what;
    }
    CScriptContext* c = at_first("glossary_term 50", kCscrFlagText);
    const int32_t before = c->position;
    cscr_cmd_term(c);
    EXPECT_EQ(c->mode, 12) << "the page wait comes first";
    // The position is left on the command, so the term is handled again after the page has been
    // seen.
    EXPECT_EQ(c->position, before);
    engc_text_table_free();
}

// The numbers after the first are param2, param1 and the count, followed by the ids, low byte
// first: 3C 00 is 60. The popup differs from the menu in that it is not asked at all when the
// rebuild-end flag is set, whereas the menu opens and clears the flag.
TEST_F(cscr_cmds_terms, the_list_menu_points_at_its_ids_and_the_popup_asks_its_question) {
    CScriptContext* c = at_first("list_menu 0 7 4 2 3C 00 3D 00", kCscrFlagRebuildEnd);
    const uint8_t* cmd = cscr_cmd_ptr(c);
    EXPECT_EQ(cscr_cmd_list_menu(c), 0);
    EXPECT_EQ(c->mode, 28);
    // The list points into the installed script and is not a copy, so it is valid only as long as
    // that program stays loaded.
    EXPECT_EQ(c->list, cmd + 12);
    EXPECT_EQ(c->list_count, 2);
    EXPECT_EQ(c->list_param1, 4);
    EXPECT_EQ(c->list_param2, 7);
    EXPECT_EQ(c->flags & kCscrFlagRebuildEnd, 0u) << "the rebuild ends";

    c = at_first("list_menu 0 7 4 2 3C 00 3D 00", 1ull << 36);
    cscr_cmd_list_menu(c);
    EXPECT_EQ(c->mode, 1) << "nothing while rebuilding";
    EXPECT_EQ(c->list, nullptr);
    // Five ids are announced and one is present. The handler must notice this from the command's
    // length, or the menu would read whatever follows as ids.
    c = at_first("list_menu 0 7 4 5 3C 00");
    EXPECT_NE(logged([&] { cscr_cmd_list_menu(c); }).find("past its command"), std::string::npos);
    EXPECT_EQ(c->mode, 1) << "a count past the command's ids";

    c = at_first("popup_query 0 \"SAVE?\"");
    EXPECT_EQ(cscr_cmd_popup_query(c), 1) << "the frame ends";
    EXPECT_EQ(c->mode, 33);
    EXPECT_STREQ(c->popup, "SAVE?");
    c = at_first("popup_query 0 \"SAVE?\"", kCscrFlagRebuildEnd);
    EXPECT_EQ(cscr_cmd_popup_query(c), 0);
    EXPECT_EQ(c->mode, 1);
    c = at_first("popup_query 0 \"" + std::string(200, 'Q') + "\"");
    cscr_cmd_popup_query(c);
    EXPECT_EQ(strlen(c->popup), 126u) << "cut to 126 bytes";
}

// ---------------------------------------------------------------------------------------------
// The menus driven by pad scripts: each frame the pad is set, a stand-in for the scene part moves
// the choice menu through the context services and copies the logical buttons into context 0's
// input words, and the scripts run.

class cscr_interp_pad : public cscr_interp_commands {
  protected:
    static constexpr int kUp = 12, kDown = 14, kRight = 13, kLeft = 15, kDecide = 5, kConfirm = 3;
    void TearDown() override {
        // The pad state is global and would otherwise carry a held button into the next test.
        engc_pad_test::set_pad({});
        cscr_interp_commands::TearDown();
    }
    // The order within a frame matters: the words are written first, then the choice menu is
    // moved, then the scripts run and see both. Only mode 9 needs the service calls; the list menu
    // and the selection screens read the input words themselves.
    static void frame(const engc_pad_test::Pad& p) {
        engc_pad_test::set_pad(p);
        CScriptContext& c = cscr_system.contexts[0];
        // All 16 words are written, zeros included, so a press lasts exactly the frame it was made
        // in.
        for (int k = 0; k < 16; k++) c.input[k] = gutil_pad_pressed_or_repeat(k) ? 1 : 0;
        if (c.mode == 9) {
            if (c.input[kUp]) cscr_choice_cursor_up(0);
            if (c.input[kDown]) cscr_choice_cursor_down(0);
            if (c.input[kDecide]) cscr_choice_select(0);
        }
        c_script_run_all();
        cscr_window_draw(1);
    }
    // Plays the presses, each for one frame with a frame of nothing after it.
    static void play(std::initializer_list<int> presses) {
        for (int b : presses) {
            frame({.pressed = {b}});
            // The empty frame releases the button, so that two equal presses in a row count as
            // two. It also gives a screen the extra frame it needs to end after a decision.
            frame({});
        }
    }
    // Frames of nothing pressed until context 0 is in the mode (at most 60).
    static bool until_mode(int mode) {
        // The mode is tested before a frame is run, so a context already there is not moved on;
        // the test after the loop covers the sixtieth frame.
        for (int f = 0; f < 60; f++) {
            if (cscr_system.contexts[0].mode == mode) return true;
            frame({});
        }
        return cscr_system.contexts[0].mode == mode;
    }
};

TEST_F(cscr_interp_pad, a_choice_then_a_list_menu_are_decided_by_the_pad) {
    install(R"(entry 1
choice_begin
choice_item 5 0 0
"a"
choice_item_end
choice_item 6 0 0
"b"
choice_item_end
choice_end
list_menu 0 0 4 3 3C 00 3D 00 3E 00
end
)");
    engc_raise_flag(60);
    engc_raise_flag(62);   // 61 is not offered
    cscr_context_start_at(0, 1, 0);
    CScriptContext* c = &cscr_system.contexts[0];
    c->flags |= kCscrFlagTextOn;
    c->char_wait = 0;
    ASSERT_TRUE(until_mode(9));
    // The cursor is on no entry to begin with, so the first press down only brings it to entry 0;
    // the decision on entry 1 becomes the answer.
    play({kDown, kDown, kUp, kDown, kDecide});   // entries 0, 1, 0, 1; then the choice
    EXPECT_EQ(c->answer, 1);
    ASSERT_TRUE(until_mode(28)) << "the choice was paid for and the script ran on";
    play({kDown, kDown});   // the cursor stops at the last offered entry
    // Two of the three ids are offered, and the cursor counts offered entries. Position 1 is
    // therefore id 62 and not 61, which is what variable 4 receives below.
    EXPECT_EQ(c->list_cursor, 1);
    play({kDecide});
    EXPECT_EQ(engc_get_var(4), 62);
    EXPECT_EQ(c->mode, 0) << "the script ran to its end";
}

// Repeats the point and fill-in screens through the pad helper, so each press is followed by a
// released frame.
TEST_F(cscr_interp_pad, the_selection_screens_take_points_and_blanks_from_the_pad) {
    install("entry 1\nend\n");
    cscr_context_start_at(0, 1, 0);
    CScriptContext* c = &cscr_system.contexts[0];
    cscr_selection_clear();
    cscr_selection.state = 3;
    cscr_selection.point_count = 3;
    for (int k = 0; k < 3; k++) cscr_selection.points[k] = {(int16_t)(100 * k), 50, (int16_t)(7 * k + 1)};
    c->mode = 23;
    frame({});   // the screen starts
    play({kLeft, kLeft, kRight});   // 0 -> 2 (wraps) -> 1 -> 2
    EXPECT_EQ(cscr_selection.point_cursor, 2);
    play({kDecide});
    // Point 2 carries the result 7 * 2 + 1 = 15.
    EXPECT_EQ(engc_get_var(0), 15);
    EXPECT_EQ(c->mode, 0) << "the screen ended and the script ran to its end";

    cscr_selection_clear();
    cscr_selection.state = 1;
    cscr_selection.step = 1;
    cscr_selection.blank_count = 2;
    uint8_t words[4] = {61, 0, 62, 0};   // both offered: their flags are raised
    engc_raise_flag(61);
    engc_raise_flag(62);
    cscr_selection.blanks[0] = {words, 2};
    cscr_selection.blanks[1] = {words, 2};
    cscr_context_start_at(0, 1, 0);
    c->mode = 23;
    // Deciding opens the list of blank 0, down moves to its second word, and deciding again takes
    // it.
    play({kDecide, kDown, kDecide});   // blank 0 takes its second word
    play({kConfirm});
    EXPECT_EQ(c->mode, 23) << "blank 1 is still empty";
    play({kRight, kDecide, kDecide, kConfirm});   // blank 1: its list opens at the word last pointed at
    EXPECT_EQ(engc_get_var(0), 62);
    EXPECT_EQ(engc_get_var(1), 62);
    EXPECT_EQ(c->mode, 0);
}
