// Engine C's state commands through assembled scripts: the switches and utilities, and the flag,
// variable and name commands with their undo entries. Each row runs one script in context 0 for
// one frame; expected fields and ring entries are worked out by hand.
#include <cstring>
#include <string>
#include <vector>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/p2_data.h"
#include "game/foundation/heaps.h"
#include "tests/game/app/app_env.h"
#include "tests/game/engine_c/cscr_script_env.h"

namespace {

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

using cscr_script_test::Entry;

class cscr_cmds : public ::testing::Test {
  protected:
    void SetUp() override {
        // Flags, variables, names and shared bits persist in the bank from one run() to the next
        // within a test; they start from zero for each test.
        memset(engc_state_bank, 0, sizeof *engc_state_bank);
        memset(engc_system_record, 0, sizeof *engc_system_record);
        cscr_system_start();
        cscr_event_ring_clear();
    }
    void TearDown() override { cscr_program_free(); }
    // Starts the script afresh with an empty event ring.
    static CScriptContext& start(const std::string& lines, uint64_t flags = 0) {
        CScriptContext& c = cscr_script_test::start(lines, flags);
        cscr_event_ring_clear();
        return c;
    }
    // A script whose last command is passed in this one frame leaves the context in mode 0, which
    // several tests use as proof that nothing stopped it on the way.
    static CScriptContext& run(const std::string& lines, uint64_t flags = 0) {
        CScriptContext& c = start(lines, flags);
        c_script_step(&c);
        return c;
    }
    static std::vector<Entry> ring() { return cscr_script_test::ring(); }
    // Returned by reference so that tests can set the bits before a run as well as read them
    // afterwards.
    static uint32_t& shared() { return engc_state_bank->shared_flags; }
};

// The 64-bit literal is needed because the context flags go past bit 31; bits 36 and 37 are used
// below.
constexpr uint64_t kBit(int n) { return 1ull << n; }

}  // namespace

TEST_F(cscr_cmds, switches_log_their_old_bit_once_and_wait_for_the_page_by_their_guard) {
    // An entry holds the command's undo kind and then the bit's old value, so the first switch
    // from 0 to 1 gives {1308, 0, 0}.
    run("setting_10 1\nsetting_10 1");
    EXPECT_TRUE(shared() >> 10 & 1);
    EXPECT_EQ(ring(), (std::vector<Entry>{{1308, 0, 0}})) << "the second switch changes nothing";

    // The old bit 1 differs from the byte 2, so an entry is logged, but only the byte's bit 0 is
    // stored. Bit 0 of 2 is 0, and the switch ends up off.
    run("setting_10 2");
    EXPECT_EQ(ring(), (std::vector<Entry>{{1308, 1, 0}})) << "the whole byte is compared";
    EXPECT_FALSE(shared() >> 10 & 1);

    // A kind of 0 marks a switch that logs nothing, which is setting_14 here. The shared flags are
    // zeroed for each row, so the comparison also shows that no other bit moves.
    const struct {
        const char* line;
        int bit, kind;
    } rows[] = {{"setting_7 1", 7, 1309}, {"setting_12 1", 12, 1314}, {"setting_13 1", 13, 1315},
                {"setting_8 1", 8, 2007}, {"setting_14 1", 14, 0}};
    for (const auto& r : rows) {
        shared() = 0;
        run(r.line);
        EXPECT_EQ(shared(), 1u << r.bit) << r.line;
        EXPECT_EQ(ring(), (r.kind ? std::vector<Entry>{{r.kind, 0, 0}} : std::vector<Entry>{})) << r.line;
    }

    shared() = 0;
    // Both handlers run by hand on one context: setting_8 has to step past itself for setting_7 to
    // find its own command, and the position is taken between the two.
    CScriptContext& c = start("setting_8 1\nsetting_7 1", kBit(12));
    EXPECT_EQ(cscr_cmd_setting_8(&c), 0);
    const int32_t at = c.position;
    EXPECT_EQ(cscr_cmd_setting_7(&c), 0);
    EXPECT_EQ(shared(), 1u << 8) << "setting 8 runs with text shown, setting 7 waits";
    EXPECT_EQ(c.mode, 12);
    EXPECT_EQ(c.position, at) << "and stays on its command";

    shared() = kCscrSharedAuto;
    run("skip_refuse 1\nskip_refuse 1", kBit(19));
    EXPECT_TRUE(cscr_system.contexts[0].flags & kBit(17));
    EXPECT_EQ(shared(), 0u) << "the automatic advance goes";
    EXPECT_TRUE(ring().empty()) << "bit 19 logs nothing";
    // A new start gives the context fresh flags, so the old value logged is 0 although the
    // previous run had set bit 17.
    run("skip_refuse 1");
    EXPECT_EQ(ring(), (std::vector<Entry>{{1306, 0, 0}}));
}

TEST_F(cscr_cmds, utilities_stop_reset_count_and_wait) {
    shared() = kCscrSharedAuto | kCscrSharedSkip;
    CScriptContext& c = run("stop\n\"a\"");
    EXPECT_EQ(shared(), 0u);
    EXPECT_EQ(c.mode, 0) << "without bit 37 the script goes on to its end";
    // Bit 37 makes stop behave differently: the bit is cleared and the context stays in mode 1
    // before the end command, where the plain run above reached mode 0.
    CScriptContext& d = start("stop\nend", kBit(37));
    c_script_step(&d);
    EXPECT_FALSE(d.flags & kBit(37));
    EXPECT_EQ(d.mode, 1) << "the rebuild's stop ends the frame";

    engc_state_bank->counter = 100;
    // The counter wraps at 8 bits: 100 + 200 = 300, and 300 - 256 = 44.
    run("counter_add 200");
    EXPECT_EQ(engc_state_bank->counter, 44);

    // Contexts 4 and 10 are made busy by hand. The running context is spared by reset_others,
    // since it goes on to the wait after it.
    cscr_system.contexts[4].mode = 9;
    cscr_system.contexts[10].mode = 2;
    CScriptContext& e = run("reset_others\nwait_mode_35 4");
    EXPECT_EQ(cscr_system.contexts[4].mode, 0);
    EXPECT_EQ(cscr_system.contexts[10].mode, 0);
    EXPECT_EQ(e.mode, 35);
    EXPECT_EQ(e.wait_target, 4);

    CScriptContext& f = start("overlay_word -5\nevent_ring_clear\nyield\nsetting_8 1");
    // The entry is pushed after start(), which empties the ring itself; pushed earlier, it would
    // be gone before the script's own clear could be tested.
    cscr_event_push(3, 1, 1, 0);
    c_script_step(&f);
    EXPECT_EQ(cscr_overlay.word, -5);
    EXPECT_EQ(cscr_event_count(), 0);
    EXPECT_FALSE(shared() >> 8 & 1) << "the yield ended the frame";
}

TEST(cscr_cmds_random, values_come_from_the_table_and_the_index_wraps) {
    const int32_t* t = p2_data().random_table;
    ASSERT_NE(t, nullptr);
    cscr_random_index = 998;
    // The argument is the highest value wanted, so 5 takes the remainder by 6. It is also the step
    // of the index: 998 + 5 = 1003, which wraps at 1000 to 3.
    const int32_t v = cscr_random(5);
    EXPECT_EQ(v, t[998] % 6);
    EXPECT_GE(v, 0);
    EXPECT_LE(v, 5);
    EXPECT_EQ(cscr_random_index, 3);
    EXPECT_EQ(cscr_random(0), t[3]) << "n = 0: the raw value, the index stays";
    EXPECT_EQ(cscr_random_index, 3);
    // 3 - 5 = -2, which wraps to 998.
    cscr_random(-5);
    EXPECT_EQ(cscr_random_index, 998) << "a negative n moves back within the table";
}

TEST_F(cscr_cmds, flags_raise_then_lower_logging_what_changed) {
    engc_raise_flag(7);
    // The first two numbers count the ids to raise and the ids to lower; the ids follow as 16-bit
    // values, low byte first. So 5 and 6 are raised and 7 is lowered, and a lowered flag is logged
    // with a minus sign.
    run("flags 2 1 05 00 06 00 07 00");
    EXPECT_TRUE(engc_test_flag(5));
    EXPECT_TRUE(engc_test_flag(6));
    EXPECT_FALSE(engc_test_flag(7));
    EXPECT_EQ(ring(), (std::vector<Entry>{{801, 5, 0}, {801, 6, 0}, {801, -7, 0}}));

    // The low byte first gives 0x1964 = 6500 and 0x2e7c = 11900. Both flags are raised, yet flag
    // 6500 leaves no undo entry.
    run("flags 2 0 64 19 7c 2e");   // 6500, 11900
    EXPECT_TRUE(engc_test_flag(6500));
    EXPECT_TRUE(engc_test_flag(11900));
    EXPECT_EQ(ring(), (std::vector<Entry>{{801, 11900, 0}}));

    run("flags 1 0 08 00", kBit(36));
    EXPECT_FALSE(engc_test_flag(8)) << "a rebuild to the resume message changes nothing";
    run("flags 1 0 08 00", kBit(37));
    EXPECT_TRUE(engc_test_flag(8));
    EXPECT_EQ(ring(), (std::vector<Entry>{{801, 8, 0}}));

    testing::internal::CaptureStderr();
    // The command announces three ids but carries one. It is refused as a whole, so flag 9, whose
    // id is present, is not raised either.
    CScriptContext& c = run("flags 3 0 09 00\n\"a\"");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("past its end"), std::string::npos);
    EXPECT_FALSE(engc_test_flag(9)) << "ids past the command skip it";
    EXPECT_EQ(c.mode, 0);
}

TEST_F(cscr_cmds, variables_clamp_log_and_compare) {
    // The operations include 0 store, 1 add, 2 subtract, 3 multiply, 4 divide and 5 bitwise and.
    // 30000 + 10000 is held at 32767, -7 / 2 is cut towards zero to -3, and 12 and 10 share the
    // bit worth 8. Dividing by 0 keeps the value, and an unchanged value logs nothing.
    const struct {
        int32_t before, operand, op, after;
        bool logged;
    } rows[] = {
        {30000, 10000, 1, 32767, true}, {5, 0, 4, 5, false},   {-7, 2, 4, -3, true},  {5, 3, 0, 3, true},
        {5, 3, 2, 2, true},             {300, 300, 3, 32767, true}, {12, 10, 5, 8, true}, {12, 3, 6, 15, true},
        {12, 12, 7, 0, true},           {5, 1, 9, 5, false},
    };
    for (const auto& r : rows) {
        engc_set_var(3, r.before);
        run("var_op " + std::to_string(r.operand) + " 3 " + std::to_string(r.op));
        EXPECT_EQ(engc_get_var(3), r.after) << r.before << " op " << r.op << " " << r.operand;
        EXPECT_EQ(ring(), (r.logged ? std::vector<Entry>{{802, 3, r.before}} : std::vector<Entry>{})) << r.op;
    }
    // engc_set_var stores the value unclamped, so the limit of 32767 seen afterwards comes from
    // var_op.
    engc_set_var(3, 100000);
    run("var_op 1 3 9");
    EXPECT_EQ(engc_get_var(3), 32767) << "an unknown operation still stores the clamped value";

    CScriptContext& c = start("var_op 4 r1 0");
    // The register is set between the start and the step, because the operand r1 is looked up when
    // the command runs.
    c.regs[1] = 20;
    c_script_step(&c);
    EXPECT_EQ(engc_get_var(20), 4) << "register word 1 names the variable";

    engc_set_var(3, 5);
    engc_set_var(4, 9);
    // The answer is 1 when the second variable is the larger (5 against 9). name_compare has the
    // opposite sense: it is negative when the first name sorts lower.
    EXPECT_EQ(run("var_compare 3 4").answer, 1);
    EXPECT_EQ(run("var_compare 4 3").answer, -1);
    EXPECT_EQ(run("var_compare 4 4").answer, 0);
    run("var_copy 4 4");
    EXPECT_TRUE(ring().empty()) << "a copy onto itself";
    // The target comes first: variable 5 receives variable 3's value, and its old 0 is logged.
    // name_copy takes the source first.
    run("var_copy 5 3");
    EXPECT_EQ(engc_get_var(5), 5);
    EXPECT_EQ(ring(), (std::vector<Entry>{{802, 5, 0}}));

    testing::internal::CaptureStderr();
    run("var_op 1 40 0\nvar_copy 3 250");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("names variable 40"), std::string::npos);
    EXPECT_TRUE(ring().empty());
}

TEST_F(cscr_cmds, the_random_command_logs_always_and_waits_for_shown_text) {
    const int32_t* t = p2_data().random_table;
    cscr_random_index = 10;
    // The variable already holds the value about to be drawn, so the entry shows that this command
    // logs without comparing, unlike var_op. The draw passes 6 - 1 = 5 on, which moves the index
    // from 10 to 15.
    engc_set_var(2, t[10] % 6);
    run("var_random 6 2");
    EXPECT_EQ(engc_get_var(2), t[10] % 6);
    EXPECT_EQ(cscr_random_index, 15);
    EXPECT_EQ(ring(), (std::vector<Entry>{{802, 2, t[10] % 6}})) << "logged though the value stays";

    run("var_random 0 2");
    EXPECT_EQ(engc_get_var(2), t[15]) << "a range of 0 counts as 1: the table's value";
    EXPECT_EQ(cscr_random_index, 15);

    CScriptContext& c = start("var_random 6 2", kBit(12));
    EXPECT_EQ(cscr_cmd_var_random(&c), 0);
    EXPECT_EQ(c.mode, 12);
    EXPECT_EQ(cscr_random_index, 15);
}

TEST_F(cscr_cmds, names_set_copy_and_compare_and_the_two_bits) {
    const std::string forty = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    run("name_set 2 \"" + forty + "\"\nname_copy 2 3\nname_set 4 \"abd\"");
    // The 40 characters are cut to 32, which leaves no terminator to rely on, so the names are
    // read with an explicit length.
    EXPECT_EQ(std::string(engc_state_bank->names[2], 32), forty.substr(0, 32));
    EXPECT_EQ(std::string(engc_state_bank->names[3], 32), forty.substr(0, 32));
    EXPECT_LT((int16_t)run("name_compare 2 4").answer, 0);
    EXPECT_EQ(run("name_compare 2 3").answer, 0);

    // shared_bit1 2 finds 0, logs it and stores bit 0 of 2, which is 0 again; shared_bit1 1 then
    // also finds 0 and logs a second entry.
    CScriptContext& c = run("context_bit13 5\ncontext_bit13 1\nshared_bit1 2\nshared_bit1 1");
    EXPECT_TRUE(c.flags & kBit(13));
    EXPECT_EQ(shared() & 2u, 2u);
    EXPECT_EQ(ring(), (std::vector<Entry>{{1101, 0, 0}, {1303, 0, 0}, {1303, 0, 0}}))
        << "bit 1 compares the whole byte: 2 logs and leaves it clear";

    CScriptContext& d = start("shared_bit1 0", kBit(12));
    EXPECT_EQ(cscr_cmd_shared_bit1(&d), 0);
    EXPECT_EQ(d.mode, 12);
    EXPECT_EQ(shared() & 2u, 2u);
}

TEST_F(cscr_cmds, inert_commands_consume_themselves_and_spare_ones_file_while_rebuilding) {
    using cscr_script_test::command;
    // The entry number is the last 16-bit value of each command, low byte first: 03 00 is entry 3,
    // and c9 00 is 201, which stands for register word 0.
    const std::string spares =
        "spare_load 00 00 03 00\nspare_move 00 00 00 00 00 00 1e 00 03 00\nspare_load 00 00 03 00\n"
        "spare_byte_a c9 00\nspare_params 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 03 00";
    cscr_replay_clear();
    CScriptContext& c = run(spares + "\ninert_duration 00 00 00 00 1e 00\ninert_index_b 00 00 00 00 00 00 00 00 05\n"
                                     "inert_a\ninert_i\nsetting_8 1");
    EXPECT_EQ(c.mode, 0);
    EXPECT_TRUE(shared() >> 8 & 1) << "every inert command stepped past exactly itself";
    for (const auto& row : cscr_replay.spare)
        for (const uint8_t* slot : row) EXPECT_EQ(slot, nullptr) << "nothing filed outside a rebuild";

    // The same commands now file themselves. Counted from 0, the second load is command 2; it
    // takes slot 0 and empties slot 1, where spare_move was filed. The parameters that follow it
    // go to slot 5.
    CScriptContext& d = start(spares, kBit(36));
    d.regs[0] = 5;
    c_script_step(&d);
    EXPECT_EQ(cscr_replay.spare[3][0], command(2));
    EXPECT_EQ(cscr_replay.spare[3][1], nullptr) << "a second load empties the entry's other slots";
    EXPECT_EQ(cscr_replay.spare[3][5], command(4));
    EXPECT_EQ(cscr_replay.spare[5][6], command(3)) << "entry 201 is register word 0";

    testing::internal::CaptureStderr();
    // The bytes 10 00 are hexadecimal, giving entry 16, which is refused.
    run("spare_vec1 00 00 00 00 10 00", kBit(37));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("names entry 16"), std::string::npos);

    CScriptContext& e = start("inert_a", kCscrFlagText | kCscrFlagTextOn);
    const int32_t at = e.position;
    EXPECT_EQ(cscr_cmd_inert(&e), 0);
    EXPECT_EQ(e.mode, 12);
    EXPECT_EQ(e.position, at);
    // This fixture's TearDown does not empty the replay record, so the test does it before the
    // program is freed.
    cscr_replay_clear();
}
