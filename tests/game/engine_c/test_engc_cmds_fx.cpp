// Engine C's effect-slot commands through assembled scripts, on the effect system's own instances
// over the small effect file of engc_fx_fixture.h: each command acting on its slot, the filing of
// a rebuild command by command, stops, waits, skips, the page guard and bad slots. Expected values
// are worked out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/parts/parts.h"
#include "game/util/scaled_draw.h"
#include "tests/game/effects/fx_fixture.h"
#include "tests/game/engine_c/cscr_script_env.h"
#include "tests/game/engine_c/engc_fx_fixture.h"
#include "tests/game/foundation/test_engine_env.h"

ENGINE_TEST_ENV();

namespace {

// Flag bits handed to start and run as the context's flags. With either bit set the effect
// commands file their command words in cscr_replay.fx instead of acting; fx_stop files nothing and
// acts at once.
constexpr uint64_t kRebuild = 1ull << 36, kRebuildEnd = 1ull << 37;

// Each test gets a zeroed state bank, an empty replay record and freshly created slot effects. The
// helpers forward to cscr_script_test: start hands back a context whose commands have not run yet,
// so a test can call one handler or dispatch by hand, while run also carries the script out.
class cscr_cmds_fx : public ::testing::Test {
  protected:
    void SetUp() override {
        m = fx_test::manager();
        effects = std::make_unique<engc_fx_test::Effects>(m);
        // The scales are globals that outlive the test, so the old pair is kept for TearDown and
        // each test begins at 1.0 both ways.
        saved[0] = screen_scale_x, saved[1] = screen_scale_y;
        screen_scale_x = screen_scale_y = 1.0f;
        // Zeroing the bank also drops the shared skip flag, which some tests leave set when they
        // end; without this the next test's frame counts would shrink to 1.
        memset(engc_state_bank, 0, sizeof *engc_state_bank);
        cscr_system_start();
        cscr_replay_clear();
        engc_part_fx_slots_init();
        engc_part_fx_create_all();
    }
    void TearDown() override {
        // Replay entries point at command words inside the loaded program, so they are cleared
        // before the program is freed. The slots are likewise initialised again while the effect
        // file they drew on still exists.
        cscr_replay_clear();
        cscr_program_free();
        engc_part_fx_slots_init();
        effects.reset();
        screen_scale_x = saved[0], screen_scale_y = saved[1];
    }
    static CScriptContext& start(const std::string& lines, uint64_t flags = 0) {
        return cscr_script_test::start(lines, flags);
    }
    static CScriptContext& run(const std::string& lines, uint64_t flags = 0) {
        return cscr_script_test::run(lines, flags);
    }
    // The address of command n of the loaded script, counted from 0. A filed entry holds this same
    // address, so a test can tell which of two like commands was kept.
    static const uint8_t* command(int n) { return cscr_script_test::command(n); }
    // There is no range check here; the tests pass 0 to 2, and slot 3 is the first one the
    // commands refuse.
    static FxSlot& slot(int i) { return engc_fx_slots.main_slots[i]; }
    static FxInstance* effect(int i) { return slot(i).instance.obj; }
    // Compares the whole entry byte by byte with a value-initialised one, so a single filed
    // command word or a count above zero makes it false, and a field added to the entry later is
    // covered without a change here.
    static bool entry_empty(const CSceneReplay::Effect& e) {
        static const CSceneReplay::Effect none{};
        return !memcmp(&e, &none, sizeof e);
    }

    // Borrowed from fx_test::manager and not released here; only the effect file below is owned by
    // the fixture.
    EffectManager* m = nullptr;
    std::unique_ptr<engc_fx_test::Effects> effects;
    fx_test::Windows windows;
    float saved[2];
};

}  // namespace

TEST_F(cscr_cmds_fx, each_command_acts_on_its_slot_and_files_nothing) {
    // fx_play takes group, clip and slot, so 7 1 1 plays clip 1 of group 7 in slot 1. The move,
    // colour and vec2 commands end in a frame count and the slot; their count of 0 makes the new
    // values readable straight after the run. fx_frame and fx_clear name the slot first.
    CScriptContext& c = run("fx_play 7 1 1\nfx_move 10 20 29 0 1\nfx_colour 40 50 60 64 0 1\nfx_vec2 150 50 0 1\n"
                            "fx_frame 1 0 12\nfx_hide 1\nfx_clear 1 0");
    FxInstance* e = effect(1);
    // An assertion rather than an expectation, because the lines below read through the pointer.
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->definition, effects->def("fx0007"));
    EXPECT_EQ(e->clip_id, 1u);
    EXPECT_EQ(slot(1).pos[0], 10.0f);
    EXPECT_EQ(slot(1).pos[1], 20.0f);
    EXPECT_EQ(slot(1).pos[2], 29.0f);
    EXPECT_EQ(slot(1).colour[0], 40);
    EXPECT_EQ(slot(1).colour[3], 64);
    // 150 per cent is 1.5, halved to 0.75; the second operand is not halved, so 50 per cent gives
    // 0.5.
    EXPECT_EQ(slot(1).scale[0], 0.75f) << "the per cent across counts half";
    EXPECT_EQ(slot(1).scale[1], 0.5f);
    EXPECT_EQ(e->timeline.frame, 12.0f);
    EXPECT_EQ(e->suspended, 1);
    EXPECT_EQ(effect(0)->suspended, 1) << "hiding reaches every main slot's effect";
    EXPECT_EQ(c.mode, 0) << "the script ran to its end in one frame";
    // Slot 2 is named, yet the effect of slot 1 resumes: showing, like hiding, is not limited to
    // the slot in its operand.
    run("fx_show 2");
    EXPECT_EQ(e->suspended, 0);
    for (const CSceneReplay::Effect& f : cscr_replay.fx) EXPECT_TRUE(entry_empty(f));

    // The flag stays set for both runs that follow, so the only difference between them is bit 17
    // of the context's flags: 60 frames become 1 without it and stay 60 with it.
    engc_state_bank->shared_flags = kCscrSharedSkip;
    run("fx_move 0 0 0 60 1");
    EXPECT_EQ(slot(1).move_total, 1) << "60 frames while skipping";
    run("fx_move 0 0 0 60 1\n", 1ull << 17);
    EXPECT_EQ(slot(1).move_total, 60) << "unless the context refuses the skip";
    run("fx_stop 1");
    // A group of -1 marks a slot with nothing playing.
    EXPECT_EQ(slot(1).group, -1);
}

TEST_F(cscr_cmds_fx, prepare_answers_the_skip_bit_and_wait_holds_until_the_effect_is_done) {
    CScriptContext& p = start("fx_prepare 4 0");
    // The handlers are called directly because their return value is what is tested: 0 lets the
    // script go on within the frame, 1 ends its frame.
    EXPECT_EQ(cscr_cmd_fx_prepare(&p), 0);
    engc_state_bank->shared_flags = kCscrSharedSkip;
    CScriptContext& q = start("fx_prepare 4 0");
    EXPECT_EQ(cscr_cmd_fx_prepare(&q), 1) << "the frame ends while skipping";
    engc_state_bank->shared_flags = 0;

    // Clip 1 of group 7 pauses (state 8) at frame 20.
    engc_part_fx_main_play(2, 7, 1);
    // The effect has just started, so the wait returns 1, switches the context to mode 44 and
    // stores the slot it waits for in wait_target.
    CScriptContext& w = start("fx_wait 2");
    EXPECT_EQ(cscr_cmd_fx_wait(&w), 1);
    EXPECT_EQ(w.mode, 44);
    EXPECT_EQ(w.wait_target, 2);
    // Twenty steps take the clip from frame 0 to its pause at frame 20. A new wait then finds
    // state 8, returns 0 and leaves the context in mode 1, the run mode.
    for (int k = 0; k < 20; k++) engc_part_fx_main_step_frame(2);
    CScriptContext& done = start("fx_wait 2");
    EXPECT_EQ(cscr_cmd_fx_wait(&done), 0) << "state 8 is done";
    EXPECT_EQ(done.mode, 1);

    engc_part_fx_main_play(2, 7, 2);   // rewinds to frame 0
    engc_part_fx_main_play(2, 7, 1);
    // Makes sure the effect is unfinished again; if it were still in state 8, the wait below would
    // return 0 even without the skip.
    EXPECT_EQ(engc_part_fx_main_state(2), 0);
    engc_state_bank->shared_flags = kCscrSharedSkip;
    CScriptContext& s = start("fx_wait 2");
    // No frame is stepped by the test this time: the one call brings the effect to frame 20 and
    // state 8 itself.
    EXPECT_EQ(cscr_cmd_fx_wait(&s), 0);
    EXPECT_EQ(engc_part_fx_main_state(2), 8) << "a skip runs the effect to its end";
    EXPECT_EQ(effect(2)->timeline.frame, 20.0f);
}

// The entry of slot 1 after each command of one rebuilt script: the command number held by each
// command word (-1 none) and the two counts.
TEST_F(cscr_cmds_fx, a_rebuild_files_command_by_command_and_forgets_what_each_makes_stale) {
    // One row per command, so a row's position is also its command number. The integer columns
    // give the number of the command each field should point at after that row, and the last two
    // give the running counts.
    struct Row {
        const char* line;
        int prepare, play, trigger, move, colour, vec2, value, clear, wait, show, hide, frame;
        uint32_t triggers, waits;
    };
    // A prepare empties the whole entry and then files itself, as row 16 shows. A play (row 7) or
    // a set frame (row 12) drops trigger, wait, show and hide with both counts but keeps prepare
    // and move; row 12 also keeps the play and the colour. Show and hide replace each other, see
    // rows 4 and 5. A repeated trigger moves the pointer on and raises the count: after row 2 the
    // field holds command 2 and the count is 2.
    const Row rows[] = {
        {"fx_prepare 5 1", 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0},
        {"fx_trigger 1", 0, -1, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 0},
        {"fx_trigger 1", 0, -1, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 0},
        {"fx_wait 1", 0, -1, 2, -1, -1, -1, -1, -1, 3, -1, -1, -1, 2, 1},
        {"fx_show 1", 0, -1, 2, -1, -1, -1, -1, -1, 3, 4, -1, -1, 2, 1},
        {"fx_hide 1", 0, -1, 2, -1, -1, -1, -1, -1, 3, -1, 5, -1, 2, 1},
        {"fx_move 1 2 3 60 1", 0, -1, 2, 6, -1, -1, -1, -1, 3, -1, 5, -1, 2, 1},
        {"fx_play 7 1 1", 0, 7, -1, 6, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0},
        {"fx_trigger 1", 0, 7, 8, 6, -1, -1, -1, -1, -1, -1, -1, -1, 1, 0},
        {"fx_wait 1", 0, 7, 8, 6, -1, -1, -1, -1, 9, -1, -1, -1, 1, 1},
        {"fx_show 1", 0, 7, 8, 6, -1, -1, -1, -1, 9, 10, -1, -1, 1, 1},
        {"fx_colour 1 2 3 4 0 1", 0, 7, 8, 6, 11, -1, -1, -1, 9, 10, -1, -1, 1, 1},
        {"fx_frame 1 0 30", 0, 7, -1, 6, 11, -1, -1, -1, -1, -1, -1, 12, 0, 0},
        {"fx_vec2 5 6 0 1", 0, 7, -1, 6, 11, 13, -1, -1, -1, -1, -1, 12, 0, 0},
        {"fx_value 9 0 1", 0, 7, -1, 6, 11, 13, 14, -1, -1, -1, -1, 12, 0, 0},
        {"fx_clear 1 2", 0, 7, -1, 6, 11, 13, 14, 15, -1, -1, -1, 12, 0, 0},
        {"fx_prepare 6 1", 16, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0},
    };
    std::string script;
    for (const Row& r : rows) script += std::string(r.line) + "\n";
    CScriptContext& c = start(script, kRebuildEnd);
    // A reference to the live entry, so each pass of the loop sees what the latest command did to
    // it.
    const CSceneReplay::Effect& e = cscr_replay.fx[1];
    auto at = [](int n) { return n < 0 ? nullptr : command(n); };
    for (int n = 0; n < (int)(sizeof rows / sizeof rows[0]); n++) {
        const Row& r = rows[n];
        // One dispatch carries out one command, which allows the entry to be checked between
        // commands; a full run would show only the last row.
        EXPECT_EQ(c_script_dispatch(&c), 0) << r.line;
        EXPECT_EQ(e.prepare, at(r.prepare)) << n << ": " << r.line;
        EXPECT_EQ(e.play, at(r.play)) << n << ": " << r.line;
        EXPECT_EQ(e.trigger, at(r.trigger)) << n << ": " << r.line;
        EXPECT_EQ(e.trigger_count, r.triggers) << n << ": " << r.line;
        EXPECT_EQ(e.move, at(r.move)) << n << ": " << r.line;
        EXPECT_EQ(e.colour, at(r.colour)) << n << ": " << r.line;
        EXPECT_EQ(e.vec2, at(r.vec2)) << n << ": " << r.line;
        EXPECT_EQ(e.value, at(r.value)) << n << ": " << r.line;
        EXPECT_EQ(e.clear, at(r.clear)) << n << ": " << r.line;
        EXPECT_EQ(e.wait, at(r.wait)) << n << ": " << r.line;
        EXPECT_EQ(e.wait_count, r.waits) << n << ": " << r.line;
        EXPECT_EQ(e.show, at(r.show)) << n << ": " << r.line;
        EXPECT_EQ(e.hide, at(r.hide)) << n << ": " << r.line;
        EXPECT_EQ(e.set_frame, at(r.frame)) << n << ": " << r.line;
    }
    EXPECT_TRUE(entry_empty(cscr_replay.fx[0]));
    EXPECT_TRUE(entry_empty(cscr_replay.fx[2]));
    // The definition is still the one the effect had before any play, and the filed move to 1 2 3
    // has not reached the slot's position.
    EXPECT_EQ(effect(1)->definition, effects->def("fxnone")) << "nothing played while rebuilding";
    EXPECT_EQ(slot(1).pos[0], 0.0f);
}

TEST_F(cscr_cmds_fx, a_stop_while_rebuilding_forgets_the_entry_and_still_stops) {
    // Played through the part itself, not the script, so that a live effect exists; the script's
    // own plays are only filed under kRebuild. The assertion on group 7 gives the later -1 its
    // meaning.
    engc_part_fx_main_play(0, 7, 2);
    ASSERT_EQ(slot(0).group, 7);
    // Counted from 0, the play for slot 1 is command 3 and the stop is command 4. The stop empties
    // entry 0, which by then holds a play, a trigger and a move.
    CScriptContext& c = run("fx_play 7 1 0\nfx_trigger 0\nfx_move 1 1 1 0 0\nfx_play 7 2 1\nfx_stop 0", kRebuild);
    EXPECT_TRUE(entry_empty(cscr_replay.fx[0]));
    EXPECT_EQ(cscr_replay.fx[1].play, command(3)) << "another slot keeps its entry";
    EXPECT_EQ(slot(0).group, -1) << "the effect is stopped at once";
    EXPECT_EQ(c.mode, 0);
}

TEST_F(cscr_cmds_fx, commands_wait_for_a_shown_page_and_bad_slots_are_skipped) {
    // Text shown since the page was cleared is enough; the page finish then runs the command.
    const struct {
        const char* line;
        int32_t (*handler)(CScriptContext*);
    } guarded[] = {
        {"fx_prepare 1 0", cscr_cmd_fx_prepare}, {"fx_play 7 1 0", cscr_cmd_fx_play},
        {"fx_trigger 0", cscr_cmd_fx_trigger},   {"fx_stop 0", cscr_cmd_fx_stop},
        {"fx_move 1 2 3 0 0", cscr_cmd_fx_move}, {"fx_colour 1 2 3 4 0 0", cscr_cmd_fx_colour},
        {"fx_vec2 1 2 0 0", cscr_cmd_fx_vec2},   {"fx_value 1 0 0", cscr_cmd_fx_value},
        {"fx_clear 0 1", cscr_cmd_fx_clear},     {"fx_wait 0", cscr_cmd_fx_wait},
        {"fx_show 0", cscr_cmd_fx_show},         {"fx_hide 0", cscr_cmd_fx_hide},
        {"fx_frame 0 0 5", cscr_cmd_fx_frame},
    };
    for (const auto& g : guarded) {
        // kRebuild is set as well so that a command getting past the guard would leave a filed
        // entry. Without it the entry would be empty either way and the last check would prove
        // nothing.
        CScriptContext& c = start(g.line, kCscrFlagText | kRebuild);
        const int32_t at = c.position;
        EXPECT_EQ(g.handler(&c), 0) << g.line;
        EXPECT_EQ(c.mode, 12) << g.line;
        // The position has not moved, so the same command is read again when the script resumes.
        EXPECT_EQ(c.position, at) << g.line;
        EXPECT_TRUE(entry_empty(cscr_replay.fx[0])) << g.line;
    }
    CScriptContext& c = start("fx_play 7 1 0", kCscrFlagText);
    EXPECT_EQ(c_script_dispatch(&c), 0);
    // The play was held back by the guard, so the slot is still without a group.
    EXPECT_EQ(slot(0).group, -1);
    c.flags &= ~kCscrFlagText;   // what the page finish does once the page is shown
    EXPECT_EQ(c_script_dispatch(&c), 0);
    EXPECT_EQ(slot(0).group, 7) << "the same command runs afterwards";

    testing::internal::CaptureStderr();
    // Slots 0 to 2 are valid, so 3 tests the first bad index and 200 a distant one. Skipped
    // commands still count, which makes the trigger command 3; its entry shows that the script
    // read on correctly past the bad ones.
    CScriptContext& d = run("fx_prepare 1 3\nfx_stop 3\nfx_play 7 1 200\nfx_trigger 1", kRebuild);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("names effect slot 3; it is skipped"), std::string::npos) << log;
    EXPECT_NE(log.find("names effect slot 200; it is skipped"), std::string::npos) << log;
    EXPECT_EQ(d.mode, 0) << "the script goes on past them";
    EXPECT_EQ(cscr_replay.fx[1].trigger, command(3));
    for (int s : {0, 2}) EXPECT_TRUE(entry_empty(cscr_replay.fx[s]));
}
