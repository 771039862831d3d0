// Engine B's context, screen, label, number, choice-menu and option commands through assembled
// scripts: what each writes into the contexts, the tables and the screens' set-up records, the
// page hold, fast-forward and bad indexes. Expected fields are worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <string>
#include <vector>

#include "game/engine_b/banks.h"
#include "game/engine_b/board.h"
#include "game/engine_b/draw.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/key_rows.h"
#include "game/engine_b/options.h"
#include "game/engine_b/scenes.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/parts/records.h"
#include "game/engine_b/parts/scene_setters.h"
#include "game/engine_b/parts/message.h"
#include "game/engine_b/script/script.h"
#include "game/engine_b/text.h"
#include "game/foundation/game_data.h"
#include "game/foundation/heaps.h"
#include "game/util/task_slots.h"
#include "tests/game/app/app_env.h"
#include "tests/game/engine_b/bscr_program.h"
#include "tools/fixture_data/engb_content.h"

namespace {

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

// Both bits are needed to hold most commands back: with the window not yet shown they go to mode
// 12 without being consumed.
constexpr uint64_t kHold = bflag::kPageOutput | bflag::kTextOn;

// Prepares the tables and set-up records that the screen commands write to. The tests mostly check
// those records, since opening a screen here only means changing engb_screen.
struct bscr_cmds_screens : ::testing::Test {
    BScriptContext& c = bscr_system.ctx[0];
    void SetUp() override {
        memset(engb_game_bank, 0, sizeof *engb_game_bank);
        engb_system_bank_reset();
        bscr_system_setup();
        engb_part_labels_init();
        engb_number_table = {};
        engb_name_entry_setup = {};
        engb_board_setup = {};
        engb_movie_scene_setup = {};
        engb_board_release();
        const std::string board = fixture_content::engb::board_file();
        void* block = gmem_alloc((uint32_t)board.size());
        // The board file is copied into a block from the engine's heap, as engb_board_set_data is
        // given the block itself and the string goes away with SetUp.
        memcpy(block, board.data(), board.size());
        engb_board_set_data(block, (uint32_t)board.size());
        // Screen 201 stands for the script's own screen. Commands that leave it record this number
        // as the place to come back to.
        engb_screen = 201;
    }
    void TearDown() override {
        engb_board_release();
        bscr_programs_release();
        game_data_install(&app_test::kData);
    }
    void load(const std::string& lines, uint64_t flags = 0) { bscr_test_load(lines, flags); }
    // Runs one frame of the lines.
    void run(const std::string& lines, uint64_t flags = 0) {
        // Makes no check that the script ended, because many commands tested here wait or end the
        // frame on purpose.
        load(lines, flags);
        b_script_step(&c);
    }
    // The length byte of the context's current command.
    int32_t length() const { return bscr_system.program[c.start + c.pos + 1]; }
    // Makes a string of a literal, so that it can be joined to a char pointer with +.
    static std::string text(const char* s) { return s; }
};

// ---------------------------------------------------------------------------------------------
// Contexts and screens

TEST_F(bscr_cmds_screens, a_spawn_starts_the_lowest_idle_context_with_its_argument_words) {
    bscr_test_program("spawn 2 11 22 7 44\nend\nentry 2\nnumber_value 42 203");
    // Contexts 0, 1 and 3 are taken, which leaves 2 as the lowest idle one although higher ones
    // are idle as well.
    bscr_context_start(0, 1, 0);
    bscr_context_start(1, 2, 0);
    bscr_context_start(3, 2, 0);
    b_script_step(&c);
    EXPECT_EQ(c.mode, 0) << "the spawning script went on to its end";
    const BScriptContext& n = bscr_system.ctx[2];
    EXPECT_EQ(n.mode, 1);
    EXPECT_EQ(std::vector<int32_t>(n.args, n.args + 4), (std::vector<int32_t>{11, 22, 7, 44}));
    // The new context only runs when it is stepped itself. Operand 203 reads args[2], which is 7,
    // so the value 42 lands in number slot 7.
    b_script_step(&bscr_system.ctx[2]);
    EXPECT_EQ(engb_number_table.slots[7].value, 42) << "operand 203 is the third argument word";

    // All ten busy: nothing starts, the spawning script goes on.
    bscr_context_start(0, 1, 0);
    // The -1 is a marker: a spawn that took over a busy context would overwrite it with 11.
    for (int i = 1; i < kScriptContexts; i++) bscr_system.ctx[i].mode = 1, bscr_system.ctx[i].args[0] = -1;
    b_script_step(&c);
    EXPECT_EQ(c.mode, 0);
    for (int i = 1; i < kScriptContexts; i++) EXPECT_EQ(bscr_system.ctx[i].args[0], -1) << i;
}

TEST_F(bscr_cmds_screens, the_wait_commands_set_their_mode_and_argument) {
    struct Case {
        const char* script;
        BScriptHandler handler;
        uint8_t mode;
        int16_t arg;
    } cases[] = {{"wait_query_a 9", bscr_cmd_wait_mode14, 14, 9},
                 {"wait_query_b 203", bscr_cmd_wait_mode15, 15, 203},   // no operand value rule
                 {"wait_layers", bscr_cmd_wait_mode21, 21, -1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.script);
        load(k.script, bflag::kFastForward);
        c.item_arg = -1;
        // If 203 were read as a register operand it would give 5 here. The wait keeps the plain
        // 203, which sets it apart from commands that resolve such numbers.
        c.args[2] = 5;
        EXPECT_EQ(k.handler(&c), 0);
        EXPECT_EQ(c.mode, k.mode) << "set in fast-forward too";
        EXPECT_EQ(c.item_arg, k.arg);
        EXPECT_EQ(c.pos, bscr_system.program[c.start + 1]);
    }
    // The lowest bit of the operand decides, so 3 switches the flag on and 0 switches it off. The
    // skip flag beside it must survive the change.
    load("pad_off 3");
    b_script_step(&c);
    EXPECT_TRUE(c.flags & bflag::kPadOff);
    load("pad_off 0", bflag::kPadOff | bflag::kSkip);
    b_script_step(&c);
    EXPECT_EQ(c.flags & (bflag::kPadOff | bflag::kSkip), bflag::kSkip);
}

TEST_F(bscr_cmds_screens, screen_commands_prepare_their_screen_and_end_the_frame) {
    // A pad_off placed after the command tells whether the frame ended: its flag stays clear only
    // if the script did not get that far. The save screen goes to 10 from both scripts, and its
    // operand decides whether the scene word becomes 800 or 201.
    struct Case {
        const char* script;
        uint64_t flags;
        int32_t screen;
        uint8_t mode;
        int16_t scene_word;
    } cases[] = {
        // Screens 700 and 10 run while the page holds text; the board first holds the context
        // while the screen darkens.
        {"board 7", kHold, 201, 2, 0},
        {"save_screen 1", kHold, 10, 32, 800},
        {"save_screen 0", 0, 10, 32, 201},
        // The restart's part reset reinitialises the script system, the running context with it.
        {"title", 0, 100, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.script);
        engb_screen = 201;
        engb_title.restart_request = 0;
        engb_game_bank->scene_word = 0;
        run(k.script + text("\npad_off 1"), k.flags);
        EXPECT_EQ(engb_screen, k.screen);
        EXPECT_EQ(c.mode, k.mode);
        EXPECT_FALSE(c.flags & bflag::kPadOff) << "the frame ended after the command";
        EXPECT_EQ(engb_game_bank->scene_word, k.scene_word);
    }
    // Title is the last case and the loop clears the request before each one, so this 1 comes from
    // title alone.
    EXPECT_EQ(engb_title.restart_request, 1);

    // The title waits for the page first.
    engb_screen = 201;
    load("title", kHold);
    b_script_step(&c);
    EXPECT_EQ(engb_screen, 201);
    EXPECT_EQ(c.pos, 0) << "not consumed";
}

// The skip ahead to the next choice stops at the board and leaves it to open after the scene has
// faded in again: opened at once, the board would stand unseen under the skip's fade to black.
// The board opens from black and closes to it: the command holds its context while the screen
// darkens, then opens the board with its fade, and once the board has handed the screen back it
// lights the screen and goes on; skipping, it opens the board at once, with no fade.
TEST_F(bscr_cmds_screens, the_board_opens_and_closes_through_black) {
    engb_screen = 201;
    load("board 7\npad_off 1");
    // Read while the position is still at the board command. After the command is consumed, the
    // same expression would give the length of the next one.
    const int32_t first = length();
    // A handler returns 1 to end the frame and 0 to let the script go on. Calling it directly
    // bypasses the waiting in mode 2, so the second call stands for the one made once the screen
    // is dark.
    EXPECT_EQ(bscr_cmd_screen_700(&c), 1);
    EXPECT_EQ(engb_screen, 201) << "the screen darkens first";
    EXPECT_EQ(c.mode, 2) << "the context holds";
    EXPECT_EQ(c.pos, 0);
    EXPECT_EQ(bscr_cmd_screen_700(&c), 1);
    EXPECT_EQ(engb_screen, 700) << "under the black, the board opens";
    // The set-up keeps the screen that was active before, 201, so that the board can hand it back.
    EXPECT_EQ(engb_board_setup.value, 201);
    EXPECT_EQ(engb_board_setup.word_a, 7);
    EXPECT_EQ(engb_board_setup.word_b, 1) << "with its fade";
    EXPECT_EQ(c.pos, 0) << "the command waits for the board";
    engb_screen = 201;   // the board closed
    EXPECT_EQ(bscr_cmd_screen_700(&c), 0);
    EXPECT_EQ(c.pos, first) << "back from the board the script goes on";
    // Skipping: at once.
    engb_screen = 201;
    // Skipping needs no dark phase, so a single call opens the board and the fade word stays 0.
    load("board 3\npad_off 1", bflag::kSkip);
    EXPECT_EQ(bscr_cmd_screen_700(&c), 1);
    EXPECT_EQ(engb_screen, 700);
    EXPECT_EQ(engb_board_setup.word_a, 3);
    EXPECT_EQ(engb_board_setup.word_b, 0);
}

TEST_F(bscr_cmds_screens, the_skip_to_the_next_choice_stops_before_the_board) {
    engb_screen = 201;
    load("board 7", bflag::kFastForward);
    b_script_step(&c);
    EXPECT_EQ(engb_screen, 201) << "the board is not opened during the skip";
    EXPECT_FALSE(bscr_forwarding(&c)) << "the skip ends here";
    EXPECT_EQ(c.pos, 0) << "not consumed";
    // The position was left at the board, so the same command is met again, now in normal play,
    // and starts its fade.
    b_script_step(&c);
    EXPECT_EQ(engb_screen, 201) << "the next frame darkens the screen for it";
    EXPECT_EQ(c.mode, 2);
    // So the skip lands on a choice or on the board: the word of its key and of its command (the
    // help panel's X row, the scene's command labels, the command slots' and the options' value 10)
    // names no choice, and is one word in all four.
    const std::string help = engb_scenes_data().game_help_rows[2];
    for (const char* word : {help.c_str(), engb_scenes_data().game_command_labels[10],
                             engb_key_rows().story_slot_words[10], engb_options_data().button_texts[10]}) {
        // The words are stored with a space after each letter, so the search text has to be
        // spelled the same way to find anything.
        EXPECT_EQ(std::string(word).find("c h o i c e"), std::string::npos) << "\"" << word << "\"";
        EXPECT_EQ(std::string(word), help);
    }
}

// The command slots' key row, the command ring and the options' button values name each command
// from one table of words, so that no two of them can come to call one command two names.
TEST_F(bscr_cmds_screens, the_commands_are_named_from_one_table) {
    const char* const* slots = engb_key_rows().story_slot_words;
    // Compares the addresses of the tables and not their texts: two equal copies would fail, as
    // they could drift apart later.
    EXPECT_EQ(engb_scenes_data().game_command_labels, slots) << "the command ring's labels";
    EXPECT_EQ(engb_options_data().button_texts, slots) << "the options' button values";
    // The lists the first three commands open, by their words.
    const char* const kFirst[3] = {"S a v e ", "L o a d ", "D e l e t e "};
    for (int k = 0; k < 3; k++) EXPECT_EQ(std::string(slots[k]), kFirst[k]) << "command " << k;
}

TEST_F(bscr_cmds_screens, the_name_entry_prepares_its_screen_unless_a_load_fast_forwards) {
    // The literal is filled up with zero bytes so that a whole name slot can be read from it, like
    // the 32-byte array below.
    engb_set_name(3, "O l d \0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0");
    char second[32] = "X y ";
    engb_set_name(5, second);
    const std::string cmd = "name_entry 201 1 -56 1 2 0 1 5 \"Name?\"";

    // With both kinds of fast-forward set, the load wins: the command is passed over and the name
    // in slot 3 stays.
    load(cmd, bflag::kLoadForward | bflag::kFastForward);
    c.args[0] = 3;
    b_script_step(&c);
    EXPECT_EQ(engb_screen, 201) << "consumed without effect";
    EXPECT_EQ(c.mode, 0);

    load(cmd, bflag::kFastForward);
    // Operand 201 of the command reads args[0], so the 3 picks name slot 3. The final number 5
    // picks the slot whose name becomes the second text.
    c.args[0] = 3;
    b_script_step(&c);
    EXPECT_EQ(engb_screen, 400);
    EXPECT_EQ(c.mode, 25);
    EXPECT_FALSE(bscr_forwarding(&c)) << "fast-forward ends here";
    const BNameEntrySetup& e = engb_name_entry_setup;
    EXPECT_EQ(e.slot, 3);
    EXPECT_EQ(e.buffer[0], 'H') << "the slot was reset to the default name";
    // One byte more than the 32 of a slot, so that the text is terminated even if the name fills
    // it.
    char name[33] = {};
    engb_get_name(3, name);
    EXPECT_STREQ(name, "H e r o ");
    EXPECT_STREQ(e.prompt, "Name?");
    // The operand -56 is no usable length, and the set-up falls back to 15.
    EXPECT_EQ(e.max_length, 15) << "a negative length";
    EXPECT_EQ(std::vector<int>({e.option_a, e.option_b, e.option_c, e.option_d}), (std::vector<int>{1, 0, 0, 1}));
    EXPECT_STREQ(e.second_text, "X y ");
    EXPECT_EQ(e.value, 201);

    // A name slot outside the bank skips the command.
    engb_screen = 201;
    load("name_entry 40 0 8 0 0 0 0 0 \"P\"");
    b_script_step(&c);
    EXPECT_EQ(engb_screen, 201);
    EXPECT_EQ(c.mode, 0);
}

TEST_F(bscr_cmds_screens, accepted_only_commands_wait_for_the_page_and_are_then_consumed) {
    const char* scripts[] = {"nop_a 1 2 3", "nop_b 1 2 3 4", "nop_c 1 2 3 4", "nop_d 1 2 3 4", "nop_e 1 2 3",
                             "nop_f 202", "nop_g 9", "nop_h", "nop_frames 30", "nop_1", "nop_2 01 02",
                             "nop_3", "nop_4", "nop_5", "nop_6", "nop_7", "nop_8 ff"};
    for (const char* s : scripts) {
        SCOPED_TRACE(s);
        load(s, kHold);
        b_script_step(&c);
        EXPECT_EQ(c.mode, 12);
        EXPECT_EQ(c.pos, 0);
        const int32_t len = length();
        // Plays the part of the page wait ending: the hold flags go away and mode 1 lets the
        // context run, with the position still at the command.
        c.flags &= ~kHold;
        c.mode = 1;
        const uint64_t flags = c.flags;
        const int32_t args[4] = {c.args[0], c.args[1], c.args[2], c.args[3]};
        BScriptHandler h = nullptr;
        // The handler is looked up by the code found in the program. The table ends at an entry
        // without a handler, which stops the loop when a code is not in the group.
        for (const BScriptCommand* k = p1_data().command_groups[9].commands; k->handler; k++)
            if ((int32_t)k->code == bscr_code(bscr_system.program + c.start)) h = k->handler;
        ASSERT_NE(h, nullptr);
        // Called directly so that only this command runs. A full step would go on to the end of
        // the script and change the mode, hiding what the command itself left.
        EXPECT_EQ(h(&c), 0);
        EXPECT_EQ(c.pos, len);
        EXPECT_EQ(c.mode, 1);
        // Only the position may move; flags, mode and registers are compared with what they were
        // before the call.
        EXPECT_EQ(c.flags, flags);
        EXPECT_EQ(std::vector<int32_t>(c.args, c.args + 4), std::vector<int32_t>(args, args + 4));
    }
}

// ---------------------------------------------------------------------------------------------
// Labels and number displays

TEST_F(bscr_cmds_screens, label_commands_set_or_tween_their_label) {
    BLabelSlot& l = engb_label_table.slots[5];
    run("label_text 5 9 3 -2 \"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234\"");
    // The slot has 32 bytes, so 31 characters and the terminator just fit. A longer text, 36
    // characters below, is cut to 30 and followed by two zero bytes.
    EXPECT_STREQ(l.text, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234") << "31 bytes are kept whole";
    EXPECT_EQ(std::vector<int>({l.spare, l.style, l.size_step}), (std::vector<int>{9, 3, -2}));
    run("label_text 5 0 0 0 \"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\"");
    EXPECT_EQ(std::string(l.text, 32), std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123") + std::string(2, '\0'));

    run("label_colour 0 64 128 200 0 5");
    // Script colours count 128 as full: 64 becomes 128 and 128 becomes 255. A value above that,
    // the 200 here, is kept as it is.
    EXPECT_EQ(std::vector<int>(l.colour, l.colour + 4), (std::vector<int>{0, 128, 255, 200}));
    EXPECT_EQ(l.colour_total, 0);
    run("label_move 10 20 300 0 5");
    EXPECT_EQ(std::vector<int>({l.x, l.y, l.z, l.move_total}), (std::vector<int>{10, 20, 300, 0}));

    // While skipping, 90 frames become 1; the move runs from where the label is.
    run("label_move -4 50 7 90 5", bflag::kSkip);
    EXPECT_EQ(std::vector<int>({l.from_x, l.from_y, l.from_z, l.to_x, l.to_y, l.to_z, l.move_total, l.move_step}),
              (std::vector<int>{10, 20, 300, -4, 50, 7, 1, 0}));
    run("label_colour 128 0 0 128 40 5");
    EXPECT_EQ(std::vector<int>(l.to_colour, l.to_colour + 4), (std::vector<int>{255, 0, 0, 255}));
    // The start is the colour the label shows now, so the tween begins without a jump.
    EXPECT_EQ(std::vector<int>(l.from_colour, l.from_colour + 4), (std::vector<int>{0, 128, 255, 200}));
    EXPECT_EQ(l.colour_total, 40);

    // Operand 202 names the label in args[1]; index 16 is skipped.
    load("label_move 1 2 3 0 202");
    c.args[1] = 11;
    b_script_step(&c);
    EXPECT_EQ(engb_label_table.slots[11].x, 1);
    // A copy of the whole table shows that index 16 wrote nowhere at all, not even into a
    // neighbouring slot.
    const BLabelTable before = engb_label_table;
    run("label_move 1 2 3 0 16\nlabel_text 16 0 0 0 \"A\"");
    EXPECT_EQ(memcmp(&before, &engb_label_table, sizeof before), 0);
    EXPECT_EQ(c.mode, 0) << "the script went on";
}

TEST_F(bscr_cmds_screens, a_label_command_met_while_text_is_on_the_page_waits_and_runs_afterwards) {
    load("label_move 30 40 50 0 2", bflag::kPageOutput);
    b_script_step(&c);
    EXPECT_EQ(c.mode, 12);
    EXPECT_EQ(c.pos, 0);
    EXPECT_EQ(engb_label_table.slots[2].x, 0);
    // Clearing the flag and setting mode 1 stands for the end of the page wait. As the command was
    // not consumed, the same one runs now.
    c.flags &= ~bflag::kPageOutput;
    c.mode = 1;
    b_script_step(&c);
    EXPECT_EQ(engb_label_table.slots[2].x, 30);
}

TEST_F(bscr_cmds_screens, number_commands_set_value_colour_place_and_scale) {
    BNumberSlot& n = engb_number_table.slots[3];
    // Variable 11 is kept in the system bank's counters. It goes through number_var with its sign
    // intact, while a bank variable is cut to 16 bits.
    engb_system_bank->counters[0] = -7;   // variable 11
    run("number_value -1234 3");
    EXPECT_EQ(n.value, -1234);
    engb_game_bank->vars[6] = 0x12345;
    run("number_var 3 6");
    EXPECT_EQ(n.value, 0x2345) << "the low 16 bits";
    run("number_var 3 11");
    EXPECT_EQ(n.value, -7);
    run("number_colour 10 200 255 129 0 3");
    EXPECT_EQ(std::vector<int>(n.colour, n.colour + 4), (std::vector<int>{10, 200, 255, 129})) << "not converted";
    run("number_move 100 -20 14000 0 3\nnumber_scale 150 50 0 3");
    EXPECT_EQ(std::vector<int>({n.x, n.y, n.z, n.w_percent, n.h_percent}), (std::vector<int>{100, -20, 14000, 150, 50}));
    // The blocked skip keeps the full 20 and 8 frames. The tweens take the present scale and place
    // as their start, and their targets wait for the first update.
    run("number_scale 200 100 20 3\nnumber_move 0 0 0 8 3", bflag::kSkip | bflag::kSkipBlocked);
    EXPECT_EQ(std::vector<int>({n.from_w_percent, n.from_h_percent, n.to_w_percent, n.to_h_percent, n.size_total}),
              (std::vector<int>{150, 50, 200, 100, 20}));
    EXPECT_EQ(std::vector<int>({n.from_x, n.from_y, n.from_z, n.move_total}), (std::vector<int>{100, -20, 14000, 8}));
    EXPECT_EQ(n.x, 100) << "the tween has not stepped";
}

// ---------------------------------------------------------------------------------------------
// Choice menus and lists

TEST_F(bscr_cmds_screens, three_item_commands_after_a_begin_fill_the_first_cells_of_row_0) {
    // Leaves old values in the record, so that the checks below can tell whether the menu command
    // really cleared it.
    bscr_choice_menu.state = 9;
    bscr_choice_menu.cells[2][5] = 77;
    run("menu\nmenu_item 10 \"A\"\nmenu_item 20 \"B\"\nmenu_item 30 \"C\"\nmenu_extra 1 2 3");
    const BChoiceMenu& m = bscr_choice_menu;
    EXPECT_EQ(m.item_count, 3);
    // A taken cell holds 1 in its low byte and the item's index in the high byte: item 2 gives 2 x
    // 256 + 1 = 513. A 0 therefore means an empty cell, even for item 0.
    EXPECT_EQ(std::vector<int>({m.cells[0][0], m.cells[0][1], m.cells[0][2], m.cells[0][3]}),
              (std::vector<int>{1, 257, 513, 0}));
    EXPECT_EQ(std::vector<int>({m.items[0].id, m.items[1].id, m.items[2].id}), (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(m.cells[2][5], 0) << "the begin cleared the record";
    EXPECT_EQ(m.state, 0);
    ASSERT_NE(m.items[1].text, nullptr);
    // The bytes of a text are stored inverted, while the zero that ends it is not. The item points
    // into the program, so it is valid only as long as that program stays loaded.
    EXPECT_EQ(m.items[1].text[0], (uint8_t)~'B') << "the text stays in the program, as stored";
    EXPECT_EQ(m.items[1].text[1], 0);
    EXPECT_EQ(std::vector<int>({m.extra_count, m.extras[0][0], m.extras[0][1], m.extras[0][2]}),
              (std::vector<int>{1, 1, 2, 3}));
    EXPECT_EQ(bscr_window(&c), 1);
    EXPECT_TRUE(c.flags & bflag::kTextOn);
}

TEST_F(bscr_cmds_screens, a_full_menu_refuses_items_and_drops_extras) {
    std::string s = "menu";
    // One item and one extra more than the menu holds, to show that the surplus is dropped and the
    // script still reaches its end.
    for (int i = 0; i < 5; i++) s += "\nmenu_item " + std::to_string(i + 1) + " \"x\"";
    for (int i = 0; i < 65; i++) s += "\nmenu_extra " + std::to_string(i) + " 0 0";
    run(s);
    const BChoiceMenu& m = bscr_choice_menu;
    EXPECT_EQ(m.item_count, 4);
    EXPECT_EQ(m.cells[0][4], 0) << "the fifth item takes no cell";
    EXPECT_EQ(m.extra_count, 64);
    // The extras are numbered from 0, so 63 in the last place means the first 64 were kept and the
    // last one did not overwrite them.
    EXPECT_EQ(m.extras[63][0], 63);
    EXPECT_EQ(c.mode, 0);

    // A grid position past the row is refused as well.
    memset(&bscr_choice_menu, 0, sizeof bscr_choice_menu);
    // Column 64 lies past the end of the row. The item must be refused before anything is written,
    // and the item count stays 0.
    bscr_choice_menu.cell_col = 64;
    EXPECT_FALSE(bscr_menu_add_item(5, nullptr));
    EXPECT_EQ(bscr_choice_menu.item_count, 0);
}

TEST_F(bscr_cmds_screens, the_show_commands_start_the_menu_wait) {
    // Starts in window 1 with text on, the state the menu command leaves, so both changes made by
    // the show command are visible.
    load("menu_show", bflag::kTextOn | (1ull << bflag::kWindowShift));
    EXPECT_EQ(bscr_cmd_menu_show(&c), 0);
    EXPECT_EQ(bscr_window(&c), 0);
    EXPECT_FALSE(c.flags & bflag::kTextOn);
    EXPECT_EQ(c.mode, 23);
    EXPECT_EQ(bscr_choice_menu.state, 1);

    run("menu");
    // Loads with the flags left by the menu command, because this variant is expected to keep the
    // window and the text flag.
    load("menu_show_b", c.flags);
    const uint64_t flags = c.flags;
    EXPECT_EQ(bscr_cmd_menu_show_b(&c), 0);
    EXPECT_EQ(c.flags, flags) << "window 1 and output stay";
    EXPECT_EQ(bscr_window(&c), 1);
    EXPECT_EQ(c.mode, 23);
    // The state tells the two ways of showing a menu apart, 1 for the first and 3 for this one,
    // although both wait in mode 23.
    EXPECT_EQ(bscr_choice_menu.state, 3);

    bscr_choice_menu.item_count = 2;
    run("menu_clear\nmenu_nop 01 02 03", bflag::kPageOutput);
    EXPECT_EQ(bscr_choice_menu.item_count, 0) << "menu commands run while the page holds text";
    EXPECT_EQ(c.mode, 0);
}

TEST_F(bscr_cmds_screens, a_choice_list_points_at_its_ids_after_the_page_wait) {
    // The numbers are the variable 5, the count 12 and then twelve ids as 16-bit words, low byte
    // first.
    const std::string ids = "choose 5 12 01 00 02 00 03 00 04 00 05 00 06 00 07 00 08 00 09 00 0a 00 0b 00 0c 00";
    load(ids, bflag::kPageOutput);
    b_script_step(&c);
    EXPECT_EQ(c.mode, 12);
    EXPECT_EQ(c.pos, 0);
    load(ids);
    // Values left from an earlier list, which the command has to set back to 0.
    c.choice_cursor = 3, c.choice_scroll = 2;
    EXPECT_EQ(bscr_cmd_choice_list(&c), 0);
    // The list is not copied: it points 6 bytes into the command, just past its header and
    // operands. The twelfth id lies 22 bytes further on.
    EXPECT_EQ(c.choice_list, bscr_system.program + c.start + 6);
    EXPECT_EQ(bscr_u16(c.choice_list + 22), 12);
    EXPECT_EQ(std::vector<int>({c.choice_count, c.choice_var, c.choice_cursor, c.choice_scroll, c.mode}),
              (std::vector<int>{12, 5, 0, 0, 28}));

    // The count promises 12 ids but the command holds one. The handler checks this against the
    // command's length and stops the context, so that it does not read the following bytes as ids.
    load("choose 5 12 01 00");
    EXPECT_EQ(bscr_cmd_choice_list(&c), 1);
    EXPECT_EQ(c.mode, 0) << "ids past the command stop the context";
}

// ---------------------------------------------------------------------------------------------
// Context, option and bank commands

TEST_F(bscr_cmds_screens, skip_auto_off_ends_the_frame_only_when_it_ends_a_fast_forward) {
    // Ending a fast-forward also ends the frame, so pad_off has not run and the context stays in
    // mode 1. In the second script only skip is on, and the script carries on to its end.
    run("skip_auto_off\npad_off 1", bflag::kSkip | bflag::kAuto | bflag::kFastForward);
    EXPECT_EQ(c.flags & (bflag::kSkip | bflag::kAuto | bflag::kFastForward | bflag::kPadOff), 0u);
    EXPECT_EQ(c.mode, 1);
    run("skip_auto_off\npad_off 1", bflag::kSkip);
    EXPECT_EQ(c.flags & (bflag::kSkip | bflag::kPadOff), bflag::kPadOff);
    EXPECT_EQ(c.mode, 0);
    load("skip_auto_off", bflag::kPageOutput);
    b_script_step(&c);
    EXPECT_EQ(c.mode, 12);

    // The lowest bit of the operand decides, so 3 blocks the skip and 2 allows it again.
    run("block_skip 3", bflag::kPageOutput | bflag::kTextOn);
    EXPECT_TRUE(c.flags & bflag::kSkipBlocked) << "no page hold";
    run("block_skip 2", bflag::kSkipBlocked);
    EXPECT_FALSE(c.flags & bflag::kSkipBlocked);
}

TEST_F(bscr_cmds_screens, stop_others_resets_every_other_context_after_the_page_wait) {
    bscr_test_program("stop_others");
    // Gives all contexts a mode and a register value that a reset would clear, so the ones that
    // were reset can be told from those left alone.
    for (int i = 0; i < kScriptContexts; i++) bscr_system.ctx[i].mode = 2, bscr_system.ctx[i].args[0] = 9;
    bscr_context_start(4, 1, 0);
    BScriptContext& me = bscr_system.ctx[4];
    me.flags = kHold;
    b_script_step(&me);
    EXPECT_EQ(me.mode, 12);
    // While the command waits for the page, the other contexts must still be as they were.
    EXPECT_EQ(bscr_system.ctx[0].mode, 2);

    me.flags = bflag::kPageOutput;   // bit 12 alone does not hold
    me.mode = 1;
    me.args[0] = 9;
    b_script_step(&me);
    for (int i = 0; i < kScriptContexts; i++) {
        if (i == 4) continue;
        EXPECT_EQ(bscr_system.ctx[i].mode, 0) << i;
        EXPECT_EQ(bscr_system.ctx[i].args[0], 0) << i;
        // A reset does not leave this field at 0 like the others; its starting value is 2.
        EXPECT_EQ(bscr_system.ctx[i].char_wait, 2) << i;
    }
    // The context that gave the command keeps its own registers.
    EXPECT_EQ(me.args[0], 9);
}

TEST_F(bscr_cmds_screens, option_bits_counter_history_and_category) {
    // This bit belongs to none of the commands below, so it shows that they change only their own.
    engb_game_bank->vars[35] = 0x1000;
    run("var35_bit0 3\nvar35_bit1 1\nvar35_bit4 1\nvar35_bit6 1\nvar35_bit7 1\nvar35_bit8 1\nvar35_bit7 0");
    // The operand 3 raises bit 0 because it is odd. Bit 7 is raised and then cleared again, which
    // is why 128 is not in the sum.
    EXPECT_EQ(engb_game_bank->vars[35], 0x1000 | 1 | 2 | 16 | 64 | 256);
    load("var35_bit1 0", bflag::kPageOutput);
    b_script_step(&c);
    EXPECT_EQ(c.mode, 12);
    EXPECT_EQ(engb_game_bank->vars[35] & 2, 2);
    run("var35_bit0 0", bflag::kPageOutput);
    EXPECT_EQ(engb_game_bank->vars[35] & 1, 0) << "bit 0 has no page hold";

    engb_game_bank->vars[37] = 0x7A7B7CFA;   // counter byte 250
    run("counter37_add 10");
    // 250 + 10 = 260 wraps to 4 within the lowest byte. The three bytes above it belong to other
    // data and must not receive the carry.
    EXPECT_EQ((uint32_t)engb_game_bank->vars[37], 0x7A7B7C04u);

    bscr_system.history.head = 5, bscr_system.history.tail = 9;
    run("history_clear");
    EXPECT_EQ(bscr_system.history.head, 0);
    EXPECT_EQ(bscr_system.history.tail, 0);

    engb_game_bank->vars[3] = 55;
    run("category_percent 9 3");
    EXPECT_EQ(engb_game_bank->vars[3], 0) << "no category 9";
    c.args[0] = 3;
    engb_game_bank->vars[3] = 55;
    run("category_percent 9 201");
    EXPECT_EQ(engb_game_bank->vars[3], 55) << "201 is no argument here";
}

TEST_F(bscr_cmds_screens, the_special_names_are_replaced_and_flag_2400_follows_its_rule) {
    auto names = [](const char* a, const char* b) {
        char x[32] = {}, y[32] = {};
        strcpy(x, a), strcpy(y, b);
        engb_set_name(0, x);
        engb_set_name(1, y);
    };
    auto name = [](int slot) {
        char n[33] = {};
        engb_get_name(slot, n);
        return std::string(n);
    };
    // With operand 0 the pair "S e n " and "K a " is replaced, and flags 2408 and 2490 are raised
    // while 2400 keeps its value. Another name in slot 0 stays and raises 2400 instead. Operand 1
    // only raises bit 5 of the variable.
    struct Case {
        const char* script;
        const char* name0;
        bool known;
        std::vector<int> flags;   // 2400, 2408, 2490 after
        const char* after0;
    } cases[] = {
        {"var35_bit5 1", "S e n ", false, {0, 0, 0}, "S e n "},
        {"var35_bit5 0", "T o m ", false, {1, 0, 0}, "T o m "},
        {"var35_bit5 0", "S e n ", false, {0, 1, 1}, "A o i "},
        {"var35_bit5 0", "S e n ", true, {1, 1, 1}, "A o i "},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.script + std::string(" ") + k.name0 + (k.known ? " known" : ""));
        engb_system_bank_reset();
        engb_set_flag(2400, k.known);
        names(k.name0, "K a ");
        run(k.script);
        EXPECT_EQ(std::vector<int>({!!engb_test_flag(2400), !!engb_test_flag(2408), !!engb_test_flag(2490)}), k.flags);
        EXPECT_EQ(name(0), k.after0);
        // Character 11 of the script text is the operand, as "var35_bit5 " takes the places 0 to
        // 10.
        EXPECT_EQ(engb_game_bank->vars[35] & 32, k.script[11] == '1' ? 32 : 0);
    }
    EXPECT_EQ(name(1), "R i n ");
    // The replaced names are ordinary: the next run sets flag 2400.
    engb_set_flag(2400, 0);
    // After the replacement slot 0 holds "A o i ", which is not the special name, so the same
    // command now takes the other branch.
    run("var35_bit5 0");
    EXPECT_EQ(engb_test_flag(2400), 1);
}

// ---------------------------------------------------------------------------------------------
// Terms, item pop-ups and questions

// A font whose every character advances 20 units at 100 %, with no trims.
EngbBlock glyphs(uint16_t a, uint16_t b) {
    // Sizes the block for its header and 8 bytes per glyph: 16 by 32 gives 128 glyphs and 1036
    // bytes. An empty font still needs 14 bytes, because the two dimensions are written at offsets
    // 10 and 12.
    std::vector<uint8_t> d(std::max<size_t>(14, 8 + 8 * (4u * a * b / 16u)) + 4, 0);
    const uint32_t advance = 20;
    memcpy(d.data(), &advance, 4);
    memcpy(d.data() + 10, &a, 2);
    memcpy(d.data() + 12, &b, 2);
    void* p = gmem_alloc_aligned(16, d.size());
    memcpy(p, d.data(), d.size());
    return {p, (uint32_t)d.size()};
}

// Adds what the pop-ups draw with: two fonts of known width, a text table with one term and game
// data that a test may change. The data are members, so the pointers installed from them hold for
// the whole test.
struct bscr_cmds_popups : bscr_cmds_screens {
    P1Data data = p1_embedded_data;
    GameData gd = app_test::kData;
    void SetUp() override {
        bscr_cmds_screens::SetUp();
        for (int f = 0; f < 2; f++) {
            const EngbBlock blocks[5] = {{nullptr, 0}, glyphs(16, 32), glyphs(0, 0), glyphs(0, 0), {nullptr, 0}};
            engb_font_install(f, blocks);
        }
        gutil_task_clear_all();
        bscr_msg_reset();
        // A text table of one term: {count; 28-byte entries {id, 2, text, 8, A, B, split, 3}; texts}.
        std::string t(4 + 28, '\0');
        // The count is in the first byte and the entry starts at offset 4, so its id is set to 7
        // there. The small values fit one byte, and the remaining bytes are already zero.
        t[0] = 1, t[4] = 7;
        const char* texts[3] = {"LAMP", "la", "mp"};
        const size_t at[3] = {4, 16, 20};
        for (int k = 0; k < 3; k++) {
            // The offset is the present end of the block, taken before the text is appended. It
            // counts from the start of the block and goes into the entry at the place given by
            // at[k].
            const uint32_t off = (uint32_t)t.size();
            memcpy(&t[4 + at[k]], &off, 4);
            t += std::string(texts[k]) + '\0';
        }
        t[4 + 24] = 2;
        void* block = gmem_alloc(t.size());
        memcpy(block, t.data(), t.size());
        ASSERT_TRUE(engb_part_text_table_set(block, (uint32_t)t.size()));
        install();
    }
    void TearDown() override {
        // The tasks go first, since they draw with the fonts that are released below. The base
        // comes last and puts the shared game data back before the members holding this test's
        // data are destroyed.
        gutil_task_clear_all();
        engb_part_text_table_free();
        engb_font_release_all();
        bscr_cmds_screens::TearDown();
    }
    // A test that changes the data calls this again, so that the pop-ups are reset under the new
    // values and the ring starts at place 0.
    void install() {
        gd.p1 = &data;
        game_data_install(&gd);
        bscr_item_popups_reset();
        bscr_item_popup_next = 0;
    }
    // The last text queued, as {x, y, text}.
    static std::tuple<int32_t, int32_t, std::string> last_text() {
        if (!engb_draw_state.text_count) return {0, 0, ""};
        const BTextCommand& t = engb_draw_state.texts[engb_draw_state.text_count - 1];
        return {t.x, t.y, t.text};
    }
};

// The flag with the term's own number records that the player has met it. A load only raises that
// flag, while the ordinary fast-forward still writes the term and starts the wait.
TEST_F(bscr_cmds_popups, a_new_term_is_written_in_style_2_and_starts_the_notice_wait) {
    struct Case {
        bool known;
        uint64_t flags;
        int cells;     // written into the message
        int style;
        uint8_t mode;  // after the command
    } cases[] = {
        {false, 0, 8, 2, 29},
        {true, 0, 8, 7, 1},
        {false, bflag::kLoadForward, 0, 0, 1},   // only the flag
        {false, bflag::kFastForward, 8, 2, 29},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.known) + " " + std::to_string(k.flags));
        bscr_msg_reset();
        engb_set_flag(7, k.known);
        load("glossary 7", k.flags);
        // The pen is read before the command runs, as writing the term moves it and the notice is
        // placed relative to where the term began.
        const int32_t x0 = engb_part_msg_pen_x(), y0 = engb_part_msg_pen_y();
        EXPECT_EQ(bscr_cmd_term(&c), 0);
        EXPECT_TRUE(engb_test_flag(7));
        EXPECT_EQ(c.mode, k.mode);
        ASSERT_EQ(engb_text_window.cell_count, k.cells);
        if (!k.cells) continue;
        EXPECT_EQ(engb_text_window.cells[0].style, k.style);
        EXPECT_EQ(engb_text_window.cells[2].code, 'L');
        // Six characters of 20: the notice sits above the middle of the term.
        EXPECT_EQ(c.pos_a, x0 + 60);
        EXPECT_EQ(c.pos_b, y0 + 10);
        EXPECT_EQ(c.stack_depth, 0) << "the attributes were popped";
    }
}

TEST_F(bscr_cmds_popups, an_item_new_to_the_player_slides_in_rests_and_slides_out_in_240_frames) {
    // The first item_get raises the flag and shows the pop-up. The second finds the flag already
    // up, and 99 has no record, so the script shows just one.
    run("item_get 2\nitem_get 2\nitem_get 99");
    EXPECT_EQ(c.mode, 0);
    EXPECT_TRUE(engb_test_flag(2001)) << "owned from now on";
    ASSERT_NE(bscr_item_popups[0].task, nullptr);
    EXPECT_EQ(bscr_item_popups[1].task, nullptr) << "an owned item and one without a record show nothing";
    EXPECT_EQ(bscr_item_popup_next, 1);
    TaskSlot* t = bscr_item_popups[0].task;
    // Row 0 slides its text from (490, 32) to (262, 32) over 30 frames, rests, and slides back.
    struct Step {
        int frames;   // run before the look
        // The frames add up to 1, 16, 116, 209 and 224, and the nth frame draws step n - 1. Frame
        // 16 is 15 steps into the slide, 490 - 114 = 376. Frame 224 is 13 steps into the way back,
        // which starts at step 210: 262 + 98 = 360.
        int32_t x;
    } steps[] = {{1, 490}, {15, 490 - 228 * 15 / 30}, {100, 262}, {209 - 116, 262}, {15, 262 + 228 * 13 / 30}};
    for (const Step& s : steps) {
        // The text count is cleared before each frame, so the look afterwards finds only what the
        // last frame drew.
        for (int i = 0; i < s.frames; i++) engb_draw_state.text_count = 0, gutil_task_run(0, 128);
        EXPECT_EQ(last_text(), std::make_tuple(s.x, 32, std::string("K e y ")));
    }
    for (int f = 224; f < 240; f++) gutil_task_run(0, 128);
    EXPECT_TRUE(t->function) << "shown for 240 frames";
    engb_draw_state.text_count = 0;
    // The 241st run draws nothing; it frees the task slot and clears the ring's pointer to it, so
    // the place can be used again.
    gutil_task_run(0, 128);
    EXPECT_FALSE(t->function);
    EXPECT_EQ(bscr_item_popups[0].task, nullptr);
    EXPECT_EQ(engb_draw_state.text_count, 0);
}

TEST_F(bscr_cmds_popups, a_wide_name_ends_in_an_ellipsis_and_a_full_ring_replaces_its_oldest_popup) {
    constexpr auto inv = [](const char* s) {
        std::string o;
        for (; *s; s++) o += (char)~*s;
        return o;
    };
    // Item names are held inverted in the data. The strings must outlive the pop-ups, because the
    // data keep only the pointers.
    const std::string wide = inv("A B C D E F G H I J "), plain = inv("AB");
    const char* names[2] = {wide.c_str(), plain.c_str()};
    data.item_names = names;
    data.item_count = 2;
    data.item_popup_ring = 3;
    install();
    bscr_item_popup_show(names[0]);
    engb_draw_state.text_count = 0;
    gutil_task_run(0, 128);
    EXPECT_EQ(std::get<2>(last_text()), "A B C D E F G H \x81\x63") << "ten units of 20 shortened to 180";

    for (int i = 0; i < 3; i++) bscr_item_popup_show(names[1]);
    // The wide name took place 0, and the three that follow take 1, 2 and 0 again, so the next
    // place is 1.
    EXPECT_EQ(bscr_item_popup_next, 1);
    int taken = 0;
    for (const TaskSlot& t : gutil_task_slots) taken += t.function != 0;
    EXPECT_EQ(taken, 3) << "the fourth ended the first";
    ASSERT_NE(bscr_item_popups[0].task, nullptr);
    // A task's data begin with the row as a 16-bit number, and the readable text follows from byte
    // 2.
    EXPECT_STREQ((const char*)bscr_item_popups[0].task->data + 2, "AB");
    EXPECT_EQ(((const int16_t*)bscr_item_popups[2].task->data)[0], 2) << "its row";

    char out[26];
    // Filled with a visible character, so that the two closing zeros must have been written by the
    // copy. Of the 30 characters 24 fit, as the last two of the 26 bytes are kept for the end.
    memset(out, 'z', sizeof out);
    bscr_copy_inverted(inv("123456789012345678901234567890").c_str(), out, 26);
    EXPECT_EQ(std::string(out, 26), "123456789012345678901234" + std::string(2, '\0'));
}

TEST_F(bscr_cmds_popups, a_question_waits_for_the_page_then_hands_its_text_to_the_popup_wait) {
    load("ask 9 9 \"Sure?\"", bflag::kPageOutput);
    b_script_step(&c);
    EXPECT_EQ(c.mode, 12);
    // The 4 is a leftover that the command has to clear, so that the pop-up wait starts from its
    // first step.
    c.flags = 0, c.mode = 1, c.sub_step = 4;
    // Taken before the step, because afterwards the position has moved past the command.
    const int32_t len = length();
    b_script_step(&c);
    EXPECT_EQ(c.mode, 33);
    EXPECT_EQ(c.sub_step, 0);
    EXPECT_STREQ(c.popup_text, "Sure?");
    EXPECT_EQ(c.pos, len) << "consumed, and the frame ended";
}

// ---------------------------------------------------------------------------------------------
// The board's commands and the hand-over to screen 1150

// On the fixture board file: map 1 with pictures 300 (no flags), 301 (flag 30) and 302 (no flags),
// and slots of keys 1 (no flags), 2 (flag 31) and 1 again.
TEST_F(bscr_cmds_screens, board_commands_select_its_map_show_it_and_move_slot_choices_to_and_from_variables) {
    const BBoardScreen& S = engb_board_screen;
    const BBoardMap& M = engb_board_map;
    ASSERT_NE(M.data, nullptr);
    engb_game_bank->vars[4] = 77;
    engb_board_set_choice(1, 5);
    // Key 99 belongs to no slot, and the 9 put into variable 6 below shows that the command then
    // writes 0 instead of leaving the variable alone.
    load("stage_load 1\nstage 1\nstage_put 204 4\nstage_get 2 5\nstage_get 99 6");
    c.args[3] = 1;
    engb_game_bank->vars[6] = 9;
    // The board comes through a fade: the screen darkens toward black over 30 frames, the
    // command holding its context, and on the 32nd frame (once the fade's last step is drawn) the
    // board is shown under the black, which then clears over 30 frames as the script goes on.
    const BColourFade& screen = engb_screen_fx.overlay_b;
    int frames = 0;
    // The limit of 100 frames ends the loop if the board does not appear, and the count check
    // after it then fails.
    while (frames < 100 && !engb_board_behind_script) {
        b_script_step(&c);
        frames++;
        if (frames == 1) {
            EXPECT_EQ(screen.to[3], 255) << "the screen darkens as the command starts";
            EXPECT_EQ(screen.frames, 30);
        }
    }
    EXPECT_EQ(frames, 32) << "the frames before the board shows";
    EXPECT_EQ(screen.to[3], 0) << "the screen lights as the board shows";
    EXPECT_EQ(screen.frames, 30);
    EXPECT_EQ(S.map_id, 1);
    ASSERT_EQ(M.header, engb_board_find_map(1));
    EXPECT_TRUE(c.flags & bflag::kStage);
    EXPECT_EQ(engb_board_behind_script, 1);
    // Picture 301 depends on flag 30, which is not raised here, so it alone stays out.
    EXPECT_EQ(std::vector<int>(M.object_states, M.object_states + 3), (std::vector<int>{1, 0, 1}))
        << "shown evaluates: the pictures without flags come in";
    EXPECT_EQ(std::vector<int>(S.choices, S.choices + 3), (std::vector<int>{77, 5, 0}))
        << "operand 204 takes key 1 from args[3]; the first slot of the key gets the value";
    EXPECT_EQ(engb_game_bank->vars[5], 5);
    EXPECT_EQ(engb_game_bank->vars[6], 0) << "no slot has key 99";
    // Shown behind the scripts, the board is drawn with the script overlay: picture 300 at (100,
    // 100) of the board lands on the screen at zoom 0 from the top left, slot 0 at (300, 200) too.
    BBoardDerived& L = engb_board_lists;
    // The empty drawing operations let the overlay run without a device. What was on the screen is
    // read from the lists that the drawing fills in.
    engb_draw_ops_set(&engb_draw_ops_none);
    engb_board_screen.zoom = 0, engb_board_screen.scroll_x = engb_board_screen.scroll_y = 0;
    // Cleared first, so that a true value afterwards can only come from this draw.
    L.object_on_screen[0] = L.slot_on_screen[0] = 0;
    bscr_overlay_draw(true);
    EXPECT_TRUE(L.object_on_screen[0]);
    EXPECT_TRUE(L.slot_on_screen[0]);

    // A map the file does not hold: the record names it, the open map stays.
    run("stage_load 7", bflag::kStage);
    EXPECT_EQ(S.map_id, 7);
    EXPECT_EQ(M.map_id, 1);
    EXPECT_EQ(M.header, engb_board_find_map(1));

    run("stage_clear\nstage 0", bflag::kStage);
    EXPECT_EQ(engb_board_behind_script, 1) << "the board stands as the screen darkens";
    // The run above was the first frame, so counting from 1 makes 32 in all, as many as the board
    // took to appear.
    for (int i = 1; i < 32; i++) b_script_step(&c);
    EXPECT_EQ(std::vector<int>(S.choices, S.choices + 3), (std::vector<int>{0, 0, 0}));
    // Hiding with operand 0 also clears the picture states, unlike operand 2 below, which hides
    // the board but evaluates them.
    EXPECT_EQ(std::vector<int>(M.object_states, M.object_states + 3), (std::vector<int>{0, 0, 0}));
    EXPECT_FALSE(c.flags & bflag::kStage);
    EXPECT_EQ(engb_board_behind_script, 0);
    L.object_on_screen[0] = L.slot_on_screen[0] = 0;
    bscr_overlay_draw(true);
    EXPECT_FALSE(L.object_on_screen[0]) << "hidden again, the board is not drawn";
    EXPECT_FALSE(L.slot_on_screen[0]);
    engb_draw_ops_set(nullptr);

    // Operand 2: its bit 0 is clear, so the board is not shown behind the scripts, but it is not
    // zero, so the board is evaluated all the same.
    run("stage 2", bflag::kStage);
    EXPECT_FALSE(c.flags & bflag::kStage);
    EXPECT_EQ(engb_board_behind_script, 0);
    EXPECT_EQ(std::vector<int>(M.object_states, M.object_states + 3), (std::vector<int>{1, 0, 1}));
}

// A context reset while its board command holds the screen dark lets go of the hold: the next
// board command in it darkens the screen again before the board changes.
TEST_F(bscr_cmds_screens, a_reset_in_a_board_fade_leaves_the_next_board_command_its_own_fade) {
    const BColourFade& screen = engb_screen_fx.overlay_b;
    struct Case {
        const char* why;
        void (*reset)();
    };
    // Lambdas without captures convert to plain function pointers, so both ways of resetting fit
    // in one table.
    const Case cases[] = {
        {"the context reset", [] { bscr_context_reset(&bscr_system.ctx[0]); }},
        {"the context reset by its index", [] { bscr_context_reset_index(0); }},
    };
    for (const Case& k : cases) {
        engb_board_show_behind(0);
        load("stage 1");
        b_script_step(&c);
        ASSERT_EQ(screen.to[3], 255) << k.why << ": the screen darkens as the command starts";
        ASSERT_EQ(engb_board_behind_script, 0);
        k.reset();
        // Takes away the darkness of the first fade. Without this the 255 checked below could be
        // left over from it and would not prove a new one.
        bscr_set_draw_colour(0, 0, 0, 0, 0);
        load("stage 1");
        b_script_step(&c);
        EXPECT_EQ(engb_board_behind_script, 0) << k.why << ": the board waits for the screen to darken";
        EXPECT_EQ(screen.to[3], 255) << k.why << ": the screen darkens again";
        EXPECT_EQ(screen.frames, 30) << k.why;
        // One step was made above, so this brings the count to at most 32, the length of an
        // undisturbed fade.
        for (int i = 1; i < 32 && !engb_board_behind_script; i++) b_script_step(&c);
        EXPECT_EQ(engb_board_behind_script, 1) << k.why << ": the board shows under the black";
    }
}

TEST_F(bscr_cmds_screens, board_scroll_and_zoom_take_both_duration_rules) {
    const BBoardScreen& S = engb_board_screen;
    struct Case {
        const char* script;
        uint64_t flags;
        // The operands are added to 80, 88: -10 and 5 lead to 70, 93. Skipping makes the 40 frames
        // 1 unless it is blocked, and either fast-forward makes them 0, even with skip set.
        std::vector<int> scroll;   // where it goes (at once when frames is 0): x, y, frames
    } cases[] = {
        {"stage_scroll 0 0 0", 0, {80, 88, 0}},
        {"stage_scroll -10 5 40", 0, {70, 93, 40}},
        {"stage_scroll -10 5 40", bflag::kSkip, {70, 93, 1}},
        {"stage_scroll -10 5 40", bflag::kSkip | bflag::kSkipBlocked, {70, 93, 40}},
        {"stage_scroll -10 5 40", bflag::kLoadForward, {70, 93, 0}},
        {"stage_scroll -10 5 40", bflag::kFastForward | bflag::kSkip, {70, 93, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.script + std::string(" ") + std::to_string(k.flags));
        // Puts the scroll back to its start, so that a case does not add up with the place left by
        // the one before.
        engb_board_release();
        run(k.script, k.flags);
        // With frames left, the goal is in the target fields; without, the place itself was
        // written and the target says nothing.
        const bool tween = S.scroll_frames > 0;
        EXPECT_EQ(std::vector<int>({tween ? S.scroll_to_x : S.scroll_x, tween ? S.scroll_to_y : S.scroll_y,
                                    S.scroll_frames}),
                  k.scroll);
    }
    run("stage_level 0 3");
    EXPECT_EQ(S.zoom, 3);
    run("stage_level 25 6", bflag::kSkip);
    // The zoom is still 3 and the tween waits for the board's own update; skipping has cut its 25
    // frames to 1.
    EXPECT_EQ(std::vector<int>({S.zoom, S.zoom_to, S.zoom_frames}), (std::vector<int>{3, 6, 1}));
    load("stage_level 25 6", bflag::kPageOutput);
    b_script_step(&c);
    EXPECT_EQ(c.mode, 12);
}

TEST_F(bscr_cmds_screens, the_movie_scene_hand_over_yields_and_the_screen_comes_back_to_the_script) {
    load("movie_scene 1 2", bflag::kPageOutput);
    b_script_step(&c);
    EXPECT_EQ(c.mode, 12);
    EXPECT_EQ(engb_screen, 201);

    load("movie_scene 1 2\npad_off 1");
    b_script_step(&c);
    EXPECT_EQ(engb_screen, 1150);
    EXPECT_EQ(c.mode, 26);
    EXPECT_FALSE(c.flags & bflag::kPadOff) << "the frame ended";
    EXPECT_EQ(std::vector<int>({engb_movie_scene_setup.return_screen, engb_movie_scene_setup.param_a,
                                engb_movie_scene_setup.param_b}),
              (std::vector<int>{201, 1, 2}));
    // No main loop runs in the test, so the other screen's functions are called by hand in the
    // order in which the screens change: enter, then one step per frame.
    engb_part_movie_scene_enter();
    engb_part_movie_scene_step();
    EXPECT_EQ(engb_screen, 1151) << "movie 1 plays nothing";
    engb_part_movie_scene_step();
    EXPECT_EQ(engb_screen, 201) << "the scene hands the screen back on the next frame";
    // The script needs two frames once screen 201 is back: the pad_off behind the command is
    // checked only after the second.
    b_script_step(&c);
    b_script_step(&c);
    EXPECT_TRUE(c.flags & bflag::kPadOff) << "the script goes on";
}

}  // namespace
