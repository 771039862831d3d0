// Engine C's layer, selection-screen, caption and value-record, and scene commands through
// assembled scripts: what each sets, the rebuild's filing of the layer commands, the undo entries
// of the scene commands, skips, rebuilds, the page guard, register operands and bad operands.
// Expected values are worked out by hand (layer colours are doubled and clamped to 255).
#include <cstring>
#include <functional>
#include <string>

#include "game/engine_c/engine_c.h"
#include "tests/game/engine_c/chart_env.h"
#include "tests/game/engine_c/cscr_script_env.h"
#include "tests/game/engine_c/engc_parts_env.h"

namespace {

// Initialised before main runs, which registers the heap environment in time for the first test.
// GoogleTest takes ownership of the object, so nothing here deletes it, and the pointer itself is
// never read.
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

// Context flag bits: the first two mark the two kinds of rebuild, which the label commands treat
// differently, and bit 17 makes a context refuse the shared skip.
constexpr uint64_t kRebuild = 1ull << 36, kRebuildEnd = 1ull << 37, kUnskippable = 1ull << 17;

CScriptContext& start(const std::string& lines, uint64_t flags = 0) { return cscr_script_test::start(lines, flags); }
CScriptContext& run(const std::string& lines, uint64_t flags = 0) { return cscr_script_test::run(lines, flags); }
const uint8_t* command(int n) { return cscr_script_test::command(n); }

// Runs f and returns what it wrote to stderr meanwhile. GoogleTest allows one stderr capture at a
// time, so f must not start another.
std::string logged(const std::function<void()>& f) {
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

// Shared by the fixtures below. Zeroing the bank clears the skip flag that several tests leave set
// at their end.
void reset_scripts() {
    memset(engc_state_bank, 0, sizeof *engc_state_bank);
    cscr_system_start();
    cscr_replay_clear();
}
// The replay record points into the program's bytes, so it is emptied before the program is freed.
void drop_scripts() {
    cscr_replay_clear();
    cscr_program_free();
}

// ---------------------------------------------------------------------------------------------
// Layers

class cscr_cmds_layers : public engc_parts_test::PartsTest {
  protected:
    // The parts environment comes up first and goes down last; the layer set is initialised inside
    // it both before and after the test, so no layer state carries over to the next one.
    void SetUp() override {
        PartsTest::SetUp();
        reset_scripts();
        engc_part_layer_set_init();
        engc_part_layers_reset();
    }
    void TearDown() override {
        drop_scripts();
        engc_part_layer_set_init();
        PartsTest::TearDown();
    }
    static CLayerRecord& L(int i) { return engc_layer_set.layers[i]; }
    // True when every command pointer of every layer entry is null. The shared pan has no entry
    // here, so layer_pair has to be checked through engc_layer_set.pan.
    static bool nothing_filed() {
        for (const auto& entry : cscr_replay.layers)
            for (const uint8_t* p : entry)
                if (p) return false;
        return true;
    }
};

TEST_F(cscr_cmds_layers, each_command_sets_its_layer_at_once_and_files_nothing) {
    // The captured text is dropped here; only the layers are checked. Most commands end in a frame
    // count and the layer, but layer_byte_a and layer_byte_b name the layer first, and layer_pair
    // names none because it sets the pan shared by the whole set.
    logged([] {
        run("layer_load 12 5\nlayer_move 10 20 30 0 3\nlayer_colour 10 20 30 200 0 3\n"
            "layer_params 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 0 4\nlayer_vec4 1 2 3 4 0 4\n"
            "layer_byte_a 3 2\nlayer_byte_b 3 1\nlayer_pair 5 -6 0");
    });
    EXPECT_EQ(L(5).image_id, 12);
    EXPECT_EQ(L(3).x, 10);
    EXPECT_EQ(L(3).y, 20);
    EXPECT_EQ(L(3).z, 30);
    // The operands 10 20 30 200 double to 20 40 60 400, and the last is held to 255. layer_colour
    // repeats its four values over all sixteen, while layer_params gives each its own, so its
    // operand 16 ends as 32.
    const int32_t colours[4] = {20, 40, 60, 255};
    for (int k = 0; k < 16; k++) EXPECT_EQ(L(3).colours[k], colours[k % 4]) << k;
    for (int k = 0; k < 16; k++) EXPECT_EQ(L(4).colours[k], 2 * (k + 1)) << k;
    EXPECT_EQ(L(4).src[2], 3);
    EXPECT_EQ(L(3).pass, 2);
    EXPECT_EQ(L(3).follow_pan, 1);
    EXPECT_EQ(engc_layer_set.pan.x, 5);
    EXPECT_EQ(engc_layer_set.pan.y, -6);
    EXPECT_TRUE(nothing_filed());

    // A frame count shrinks to one while skipping, unless the context refuses the skip.
    engc_state_bank->shared_flags = kCscrSharedSkip;
    // Only the count changes, from 60 and 20 to 1; the target stays as written, which to_x shows
    // for the pan.
    run("layer_move 1 1 1 60 3\nlayer_pair 7 8 20");
    EXPECT_EQ(L(3).pos_total, 1);
    EXPECT_EQ(engc_layer_set.pan.total, 1);
    EXPECT_EQ(engc_layer_set.pan.to_x, 7);
    // The skip flag is still set, so the full counts come from the context's refusal alone.
    run("layer_move 1 1 1 60 3\nlayer_pair 7 8 20", kUnskippable);
    EXPECT_EQ(L(3).pos_total, 60);
    EXPECT_EQ(engc_layer_set.pan.total, 20);
}

TEST_F(cscr_cmds_layers, a_rebuild_files_the_last_of_each_kind_since_the_layers_load) {
    // Counted from 0, the load of layer 2 is command 2 and drops the two moves filed before it.
    // Layer 6 is never loaded and collects commands 3 to 8.
    CScriptContext& c = run("layer_move 1 2 3 0 2\nlayer_move 4 5 6 0 2\nlayer_load 30 2\n"
                            "layer_vec2 1 1 0 6\nlayer_vec4 1 2 3 4 0 6\nlayer_params 1 2 3 4 5 6 7 8 9 10 11 12 13 "
                            "14 15 16 0 6\nlayer_byte_a 6 1\nlayer_vec1 0 9 6\nlayer_byte_b 6 1\nlayer_pair 3 4 0",
                            kRebuildEnd);
    EXPECT_EQ(c.mode, 0);
    const uint8_t* const* two = cscr_replay.layers[2];
    EXPECT_EQ(two[0], command(2));
    for (int k = 1; k < 9; k++) EXPECT_EQ(two[k], nullptr) << "the load starts the entry afresh: " << k;
    const uint8_t* const* six = cscr_replay.layers[6];
    // Index 0 is the load, and 3 to 8 are vec2, vec4, params, byte_a, vec1 and byte_b. The script
    // gives them in that order, so index and command number happen to agree.
    const uint8_t* expect[9] = {nullptr, nullptr, nullptr, command(3), command(4), command(5), command(6),
                                command(7), command(8)};
    for (int k = 0; k < 9; k++) EXPECT_EQ(six[k], expect[k]) << k;
    EXPECT_EQ(L(2).x, 0) << "nothing acts while rebuilding";
    // An image id of -1 means that no image is loaded; the load was filed but not carried out.
    EXPECT_EQ(L(2).image_id, -1);
    EXPECT_EQ(L(6).pass, 0);
    // The pair belongs to no layer and has no entry to be filed in, so it takes effect during the
    // rebuild itself.
    EXPECT_EQ(engc_layer_set.pan.x, 3) << "but the shared pair";

    // A colour block filed before a load is applied at once, without its frames.
    run("layer_colour 10 20 30 40 30 1\nlayer_move 1 1 1 0 1\nlayer_load 31 1", kRebuild);
    EXPECT_EQ(cscr_replay.layers[1][0], command(2));
    EXPECT_EQ(cscr_replay.layers[1][2], nullptr);
    EXPECT_EQ(cscr_replay.layers[1][1], nullptr);
    const int32_t colours[4] = {20, 40, 60, 80};
    for (int k = 0; k < 16; k++) EXPECT_EQ(L(1).colours[k], colours[k % 4]) << k;
    EXPECT_EQ(L(1).col_total, 0);
    EXPECT_EQ(L(1).x, 0);

    // A colour block filed from a program since replaced is passed over.
    run("layer_colour 50 50 50 50 0 8", kRebuild);
    run("layer_load 31 8", kRebuild);
    EXPECT_EQ(L(8).colours[0], 0);
    EXPECT_EQ(cscr_replay.layers[8][0], command(0));
}

TEST_F(cscr_cmds_layers, commands_wait_for_a_shown_page_and_bad_layers_are_skipped) {
    const struct {
        const char* line;
        int32_t (*handler)(CScriptContext*);
    } guarded[] = {
        {"layer_load 1 0", cscr_cmd_layer_load},
        {"layer_move 1 2 3 0 0", cscr_cmd_layer_move},
        {"layer_colour 1 2 3 4 0 0", cscr_cmd_layer_colour},
        {"layer_vec2 1 2 0 0", cscr_cmd_layer_vec2},
        {"layer_vec4 1 2 3 4 0 0", cscr_cmd_layer_vec4},
        {"layer_params 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 0 0", cscr_cmd_layer_params},
        {"layer_byte_a 0 1", cscr_cmd_layer_byte_a},
        {"layer_vec1 0 1 0", cscr_cmd_layer_vec1},
        {"layer_byte_b 0 1", cscr_cmd_layer_byte_b},
        {"layer_pair 1 2 0", cscr_cmd_layer_pair},
    };
    for (const auto& g : guarded) {
        // kRebuild is added so that a layer command slipping past the guard would show up as a
        // filed entry.
        CScriptContext& c = start(g.line, kCscrFlagText | kRebuild);
        const int32_t at = c.position;
        EXPECT_EQ(g.handler(&c), 0) << g.line;
        EXPECT_EQ(c.mode, 12) << g.line;
        EXPECT_EQ(c.position, at) << g.line;
        EXPECT_TRUE(nothing_filed()) << g.line;
    }
    // Covers layer_pair, which is never filed: had the guard let it through, the pan would now be
    // 1.
    EXPECT_EQ(engc_layer_set.pan.x, 0);

    // Layers run from 0 to 9, so 10 is the first bad index. The command for layer 9, the last
    // valid one, is number 2 because the two skipped commands still count, and it lands at index
    // 6, the place of byte_a.
    const std::string log = logged([] { run("layer_load 3 10\nlayer_move 1 1 1 0 65535\nlayer_byte_a 9 4", kRebuild); });
    EXPECT_NE(log.find("names layer 10; it is skipped"), std::string::npos) << log;
    EXPECT_NE(log.find("names layer 65535; it is skipped"), std::string::npos) << log;
    EXPECT_EQ(cscr_replay.layers[9][6], command(2));
}

// ---------------------------------------------------------------------------------------------
// The selection screen

class cscr_cmds_select : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_scripts();
        cscr_selection_clear();
    }
    void TearDown() override {
        drop_scripts();
        cscr_selection_clear();
    }
    static CSelectionBlock& S() { return cscr_selection; }
    // Bits 5 and 6 of the flags as a number; the shift binds tighter than the mask. It reads 1
    // once a selection has begun and 0 after select_end.
    static uint64_t target(const CScriptContext& c) { return c.flags >> 5 & 3; }
    // Runs frames until the context leaves the run mode (characters take frames of their own).
    static void frames(CScriptContext& c) {
        for (int n = 0; n < 200 && c.mode == 1; n++) c_script_step(&c);
    }
};

TEST_F(cscr_cmds_select, a_fill_in_text_with_its_blank_lands_in_the_grid_and_opens_the_screen) {
    // The blank's six bytes are three 16-bit words, low byte first: 1, 2 and 3. The blank takes a
    // single grid cell between B and C, however many words it carries.
    CScriptContext& c = start("select_begin\n\"AB\"\nselect_blank 3 01 00 02 00 03 00\n\"C\"\nselect_end");
    frames(c);
    EXPECT_EQ(c.mode, 23);
    EXPECT_EQ(S().grid[0][0], 'A');
    EXPECT_EQ(S().grid[0][1], 'B');
    // A marker has 1 in its low byte and the blank's number in its high byte, so the first blank
    // is 0x0001.
    EXPECT_EQ(S().grid[0][2], 0x0001);
    EXPECT_EQ(S().grid[0][3], 'C');
    EXPECT_EQ(S().blank_count, 1);
    // The offset is 8 bytes for select_begin, 2 for the text AB and 10 for the part of
    // select_blank in front of its words. The pointer leads into the program, so the words last
    // only as long as the program stays loaded.
    EXPECT_EQ(S().blanks[0].words, command(0) + 8 + 2 + 10) << "the words stay in the script, after begin and AB";
    EXPECT_EQ(S().blanks[0].count, 3);
    EXPECT_EQ(S().state, 1);
    EXPECT_EQ(target(c), 0u) << "text goes to the window again";
    EXPECT_FALSE(c.flags >> 14 & 1);
}

TEST_F(cscr_cmds_select, blanks_are_numbered_a_fifth_is_dropped_and_counts_are_held_to_the_words) {
    const std::string log = logged([] {
        // Five blanks in a row, the second of which claims 5 words but carries 2. A blank with no
        // words still takes a number and a cell.
        run("select_begin\nselect_blank 1 05 00\nselect_blank 5 06 00 07 00\nselect_blank 0\nselect_blank 0\n"
            "select_blank 1 08 00");
    });
    EXPECT_EQ(S().grid[0][0], 0x0001);
    EXPECT_EQ(S().grid[0][1], 0x0101);
    // The fourth blank has number 3, hence 3 in the high byte and 0x0301.
    EXPECT_EQ(S().grid[0][3], 0x0301);
    EXPECT_EQ(S().grid[0][4], 0) << "no marker for the fifth";
    EXPECT_EQ(S().blank_count, 4);
    EXPECT_EQ(S().blanks[1].count, 2) << "five counted, two carried";
    EXPECT_NE(log.find("counts 5 words but holds 2"), std::string::npos) << log;
    EXPECT_NE(log.find("adds a fifth blank"), std::string::npos) << log;
}

TEST_F(cscr_cmds_select, points_clear_and_no_page_guard) {
    std::string script = "select_begin\n";
    // Point k has x = k, y = -k and the value 7, so a kept point shows which command made it. With
    // k from 0 to 64 there is one more than the 64 that fit, and the last kept is k = 63.
    for (int k = 0; k < 65; k++) script += "select_point " + std::to_string(k) + " " + std::to_string(-k) + " 7\n";
    CScriptContext& c = start(script + "select_clear\nselect_nop\n");
    frames(c);
    // select_clear empties the points but does not end the selection: the target is still 1 and
    // bit 14 is still set, both of which select_end would have cleared.
    EXPECT_EQ(S().point_count, 0) << "cleared";
    EXPECT_EQ(target(c), 1u) << "the clear leaves the text target";
    EXPECT_TRUE(c.flags >> 14 & 1);

    CScriptContext& d = run(script + "select_points_end");
    EXPECT_EQ(S().point_count, 64) << "a 65th point is dropped";
    EXPECT_EQ(S().points[63].x, 63);
    EXPECT_EQ(S().points[63].y, -63);
    EXPECT_EQ(S().points[63].value, 7);
    // select_points_end opens the screen in state 3, where select_end gives state 1; the context
    // goes to mode 23 either way.
    EXPECT_EQ(S().state, 3);
    EXPECT_EQ(d.mode, 23);
    EXPECT_EQ(target(d), 1u) << "ending the points leaves the flags";

    // With both text flags up a guarded command would switch to mode 12 and stay in place. This
    // one moves past its own 8 bytes and stays in mode 1.
    CScriptContext& e = start("select_nop", kCscrFlagText | kCscrFlagTextOn);
    const int32_t at = e.position;
    EXPECT_EQ(cscr_cmd_select_nop(&e), 0);
    EXPECT_EQ(e.position, at + 8);
    EXPECT_EQ(e.mode, 1);
}

// ---------------------------------------------------------------------------------------------
// Captions and value records

class cscr_cmds_values : public ::testing::Test {
  protected:
    // Captions and value records are globals, so they are cleared on both sides of each test.
    void SetUp() override {
        reset_scripts();
        cscr_clear_block_a();
        engc_part_values_clear();
    }
    void TearDown() override {
        drop_scripts();
        cscr_clear_block_a();
        engc_part_values_clear();
    }
    static CValueRecord& V(int i) { return engc_values.records[i]; }
};

TEST_F(cscr_cmds_values, captions_take_their_text_colour_and_position) {
    // The first operand of caption_text is the caption, while the colour and position commands end
    // in a frame count and the caption. r0 makes the last operand come from register word 0. The
    // second text is 36 characters long, six more than a caption keeps.
    CScriptContext& c = start("caption_text 2 1 3 4 \"HELLO\"\ncaption_colour 10 20 30 40 0 2\n"
                              "caption_position 5 6 7 0 r0\ncaption_text 3 0 0 0 \"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\"");
    // The registers are filled between loading and the first step, since the script reads them
    // only when the command runs.
    c.regs[0] = 2;
    c_script_step(&c);
    const CCaptionRecord& r = cscr_captions[2];
    EXPECT_STREQ(r.text, "HELLO");
    EXPECT_EQ(r.options[0], 3);
    EXPECT_EQ(r.options[1], 4);
    // Caption colours are stored as given, without the doubling that layer colours get.
    const uint8_t colour[4] = {10, 20, 30, 40};
    EXPECT_EQ(memcmp(r.colour, colour, 4), 0);
    EXPECT_EQ(r.pos[0], 5) << "register word 0 names caption 2";
    EXPECT_EQ(r.pos[2], 7);
    EXPECT_EQ(r.pos_total, 0);
    EXPECT_EQ(strlen(cscr_captions[3].text), 30u) << "a caption keeps 30 bytes of a long text";

    engc_state_bank->shared_flags = kCscrSharedSkip;
    // The skip shortens the tween to one frame but does not apply it: no frame has been stepped,
    // so the colour bytes are still the old ones.
    run("caption_colour 1 2 3 4 30 2\ncaption_position 1 2 3 30 2");
    EXPECT_EQ(r.colour_total, 1) << "30 frames while skipping";
    EXPECT_EQ(r.pos_total, 1);
    EXPECT_EQ(memcmp(r.colour, colour, 4), 0) << "the tween starts from the colour it had";
    run("caption_colour 1 2 3 4 30 2", kUnskippable);
    EXPECT_EQ(r.colour_total, 30);
}

TEST_F(cscr_cmds_values, each_setter_writes_its_own_group_at_once_or_as_a_tween) {
    engc_set_var(20, 1234);
    // Four different values, so that a from field filled from the wrong member, or a write into a
    // neighbouring group, would show.
    V(4).a = 1, V(4).b = 2, V(4).c = 3, V(4).d = 8, V(4).word = 9;
    // value_set ends with the record, here taken from register word 1, whereas value_from_var
    // names the record first and then the variable. The group and word commands end in a frame
    // count and the record.
    CScriptContext& c = start("value_set -300 r1\nvalue_from_var 5 20\nvalue_group3 10 20 30 10 4\n"
                              "value_word 100000 0 6\nvalue_word 5 8 6\nvalue_group2 7 -8 0 2");
    c.regs[1] = 7;
    c_script_step(&c);
    EXPECT_EQ(V(7).value, -300);
    EXPECT_EQ(V(5).value, 1234);
    // Record 4's group tweens from its current values; its value and other groups stay.
    EXPECT_EQ(V(4).a, 1);
    EXPECT_EQ(V(4).a_from, 1);
    EXPECT_EQ(V(4).b_from, 2);
    EXPECT_EQ(V(4).c_from, 3);
    EXPECT_EQ(V(4).a_to, 10);
    EXPECT_EQ(V(4).b_to, 20);
    EXPECT_EQ(V(4).c_to, 30);
    EXPECT_EQ(V(4).group_total, 10);
    EXPECT_EQ(V(4).group_step, 0);
    EXPECT_EQ(V(4).value, 0);
    EXPECT_EQ(V(4).d, 8);
    EXPECT_EQ(V(4).word, 9);
    EXPECT_EQ(V(6).word, 100000);
    // The first value_word has 0 frames and lands at once, so the second, in the same step, starts
    // its 8-frame tween from 100000. The word keeps that value until a frame is stepped.
    EXPECT_EQ(V(6).word_from, 100000);
    EXPECT_EQ(V(6).word_to, 5);
    EXPECT_EQ(V(6).word_total, 8);
    EXPECT_EQ(V(2).d, 7);
    EXPECT_EQ(V(2).e, -8);
    EXPECT_EQ(V(2).pair_total, 0);

    engc_state_bank->shared_flags = kCscrSharedSkip;
    // A record has three separate frame counts, one for each setter, and the skip cuts each from
    // 40 to 1.
    run("value_group2 1 1 40 2\nvalue_word 1 40 2\nvalue_group3 1 1 1 40 2");
    EXPECT_EQ(V(2).pair_total, 1);
    EXPECT_EQ(V(2).word_total, 1);
    EXPECT_EQ(V(2).group_total, 1);
}

TEST_F(cscr_cmds_values, commands_wait_for_a_shown_page_and_bad_indexes_are_skipped) {
    const struct {
        const char* line;
        int32_t (*handler)(CScriptContext*);
    } guarded[] = {
        {"caption_text 0 0 0 0 \"A\"", cscr_cmd_caption_text},
        {"caption_colour 1 1 1 1 0 0", cscr_cmd_caption_colour},
        {"value_set 1 0", cscr_cmd_value_set},
        {"value_group2 1 1 0 0", cscr_cmd_value_group2},
    };
    for (const auto& g : guarded) {
        // The handler is called directly, so the held command shows as mode 12 with the position
        // unmoved.
        CScriptContext& c = start(g.line, kCscrFlagText);
        const int32_t at = c.position;
        EXPECT_EQ(g.handler(&c), 0) << g.line;
        EXPECT_EQ(c.mode, 12) << g.line;
        EXPECT_EQ(c.position, at) << g.line;
    }
    EXPECT_EQ(cscr_captions[0].text[0], 0);

    // Captions end at 31 and value records at 15, so 32 and 16 are the first bad indexes. The
    // caption held in a register goes through the same check as a written one. The last command is
    // valid and shows that the script went on.
    const std::string log = logged([] {
        CScriptContext& c = start("caption_text 32 0 0 0 \"A\"\ncaption_position 1 1 1 0 r3\nvalue_set 1 16\n"
                                  "value_from_var 1 40\nvalue_set 9 1");
        c.regs[3] = 40;
        c_script_step(&c);
    });
    EXPECT_NE(log.find("names caption 32; it is skipped"), std::string::npos) << log;
    EXPECT_NE(log.find("names caption 40"), std::string::npos) << "register word 3 holds 40" << log;
    EXPECT_NE(log.find("names value record 16"), std::string::npos) << log;
    EXPECT_NE(log.find("names variable 40"), std::string::npos) << log;
    EXPECT_EQ(V(1).value, 9) << "the script goes on past them";
}

// ---------------------------------------------------------------------------------------------
// The scene

class cscr_cmds_scene : public chart_test::ChartTest {
  protected:
    // The chart is loaded last, after the state bank has been zeroed. Its first page has labels
    // with keys 4 and 9, which own label_choice 0 and 1, and two objects; the second page has id
    // 7, the one scene_entry asks for.
    void SetUp() override {
        ChartTest::SetUp();
        reset_scripts();
        chart_build::Page a, b;
        a.labels = {{.key = 4}, {.key = 9}};
        a.objects = {{.part = 301}, {.part = 302}};
        b.id = 7;
        load({a, b});
    }
    void TearDown() override {
        drop_scripts();
        ChartTest::TearDown();
    }
    // A script, not the chart's frames.
    static CScriptContext& run(const std::string& lines, uint64_t flags = 0) {
        return cscr_script_test::run(lines, flags);
    }
};

TEST_F(cscr_cmds_scene, the_scene_bit_logs_its_undo_prunes_choices_and_a_clear_resets_the_objects) {
    // A choice holds a flag number and survives the scene bit only if that flag is raised: 120 is
    // pruned to 0 and 121 stays.
    S.v.label_choice[0] = 120;   // flag 120 is not raised
    S.v.label_choice[1] = 121;
    engc_raise_flag(121);
    S.d.object_shown[0] = S.d.object_shown[1] = 1;
    // The text flags are set to show that the command runs while text is waiting; a guarded one
    // would have left bit 15 alone.
    CScriptContext& c = run("scene_bit 1", kCscrFlagText | kCscrFlagTextOn);
    EXPECT_TRUE(c.flags >> 15 & 1) << "no page guard";
    EXPECT_EQ(S.v.label_choice[0], 0);
    EXPECT_EQ(S.v.label_choice[1], 121);
    EXPECT_EQ(S.d.object_shown[0], 1) << "raising the bit leaves the objects";
    // Only bit 0 of the operand counts, so 3 raises the scene bit just as 1 does.
    CScriptContext& d = run("scene_bit 3\nscene_bit 0");
    EXPECT_FALSE(d.flags >> 15 & 1);
    EXPECT_EQ(S.d.object_shown[0], 0) << "clearing the bit resets the objects";
    EXPECT_EQ(S.d.object_shown[1], 0);
    // Events come back newest first, and the declarators are initialised from left to right, so
    // the first pop is the entry of scene_bit 0. The third entry dates from the earlier run, as
    // starting a script does not empty the ring.
    const CscrEvent second = cscr_event_pop(), first = cscr_event_pop(), before = cscr_event_pop();
    EXPECT_EQ(first.kind, 2004);
    EXPECT_EQ(first.a, 0) << "bit 15 before the first";
    EXPECT_EQ(second.kind, 2004);
    EXPECT_EQ(second.a, 1) << "bit 0 of 3 was set";
    EXPECT_EQ(before.kind, 2004) << "the first script's entry";

    // Emptied so that the count below covers the rebuild alone.
    cscr_event_ring_clear();
    CScriptContext& r = run("scene_bit 1", kRebuild);
    EXPECT_TRUE(r.flags >> 15 & 1) << "the bit is set while rebuilding";
    EXPECT_EQ(cscr_event_count(), 0) << "with no undo entry";
}

TEST_F(cscr_cmds_scene, label_values_move_between_variables_and_labels_with_an_undo_entry) {
    engc_set_var(5, 77);
    engc_set_var(6, 3);
    // The set copies variable 5 into the label whose key is in register word 2. The first get
    // copies that label into variable 6, and the second reads the label of key 4, which has no
    // choice, so variable 7 gets 0.
    CScriptContext& c = start("scene_item_set r2 5\nscene_item_get 9 6\nscene_item_get 4 7");
    c.regs[2] = 9;
    c_script_step(&c);
    EXPECT_EQ(S.v.label_choice[1], 77) << "register word 2 names key 9";
    EXPECT_EQ(engc_get_var(6), 77);
    EXPECT_EQ(engc_get_var(7), 0);
    const CscrEvent last = cscr_event_pop(), undo = cscr_event_pop();
    // The undo entry holds the variable's number and the value it had before the get: variable 6
    // held 3 until 77 replaced it.
    EXPECT_EQ(undo.kind, 802);
    EXPECT_EQ(undo.a, 6);
    EXPECT_EQ(undo.b, 3);
    EXPECT_EQ(last.a, 7);
    cscr_event_ring_clear();

    // Variable 5 holds 77 and the label of key 4 holds 0, so a get that really ran would be
    // visible. Under kRebuild nothing is read or logged; under kRebuildEnd the variable becomes 0
    // and one undo entry is written.
    run("scene_item_get 4 5", kRebuild);
    EXPECT_EQ(engc_get_var(5), 77) << "a rebuild keeps the variable";
    EXPECT_EQ(cscr_event_count(), 0);
    run("scene_item_get 4 5", kRebuildEnd);
    EXPECT_EQ(engc_get_var(5), 0) << "rebuilding up to a stop reads the label";
    EXPECT_EQ(cscr_event_count(), 1);

    run("scene_items_clear");
    EXPECT_EQ(S.v.label_choice[1], 0);
    // Variables run from 0 to 31, so 32 is the first bad number; the set and the get both check
    // it.
    const std::string log = logged([] { run("scene_item_set 4 32\nscene_item_get 4 200"); });
    EXPECT_NE(log.find("names variable 32"), std::string::npos) << log;
    EXPECT_NE(log.find("names variable 200"), std::string::npos) << log;
}

TEST_F(cscr_cmds_scene, pages_snapshots_views_and_zooms) {
    engc_set_var(10, 0x1234);
    run("scene_entry 7\nscene_store_view 2");
    EXPECT_EQ(S.d.page_id_loaded, 7);
    // The snapshot keeps the low byte of variable 10: 0x1234 is stored as 0x34.
    EXPECT_EQ(engc_system_record->snapshot_vars[2], 0x34);

    // The same script runs under five combinations of flags and skip. Plain and unskippable runs
    // keep 40 and 20 frames, a skip makes both 1, and either kind of rebuild makes both 0; the
    // last row shows that a rebuild outranks the skip.
    const struct {
        const char* line;
        uint64_t flags;
        bool skip;
        int scroll, zoom;
    } rows[] = {
        {"scene_view 100 50 40\nscene_zoom 20 30", 0, false, 40, 20},
        {"scene_view 100 50 40\nscene_zoom 20 30", 0, true, 1, 1},
        {"scene_view 100 50 40\nscene_zoom 20 30", kUnskippable, true, 40, 20},
        {"scene_view 100 50 40\nscene_zoom 20 30", kRebuild, false, 0, 0},
        {"scene_view 100 50 40\nscene_zoom 20 30", kRebuildEnd, true, 0, 0},
    };
    for (const auto& r : rows) {
        // Zoom and scroll are set anew before each row, so that a row cannot pass on what the
        // previous one left behind.
        cscene_chart_zoom_to(1, 0);
        cscene_chart_scroll_to(0, 0, 0);
        engc_state_bank->shared_flags = r.skip ? kCscrSharedSkip : 0;
        run(r.line, r.flags);
        EXPECT_EQ(S.v.scroll_total, r.scroll) << r.flags << r.skip;
        EXPECT_EQ(S.v.zoom_total, r.zoom) << r.flags << r.skip;
        // While a zoom still has frames to run, only its target has reached 30; with a total of 0
        // the zoom itself is already there.
        EXPECT_EQ(r.zoom ? S.v.zoom_to : S.v.zoom, 30.0f) << r.flags << r.skip;
    }
    engc_state_bank->shared_flags = 0;
    // scene_zoom takes the frame count first and then the zoom, so this asks for 70 at once and
    // gets the upper limit of 60.
    run("scene_zoom 0 70");
    EXPECT_EQ(S.v.zoom, 60.0f) << "the scene clamps the zoom";

    CScriptContext& c = start("scene_zoom 0 5", kCscrFlagText);
    const int32_t at = c.position;
    EXPECT_EQ(cscr_cmd_scene_zoom(&c), 0);
    EXPECT_EQ(c.mode, 12);
    EXPECT_EQ(c.position, at);
    // Still the value from the clamped zoom above, so the held command has not touched the scene.
    EXPECT_EQ(S.v.zoom, 60.0f);
}

}  // namespace
