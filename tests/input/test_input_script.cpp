// Input scripts and recordings: the line format and its bad lines, playback on game ticks and on
// the world clock, and recordings that play back as the input they recorded.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/run_hooks.h"
#include "runtime/input/input_script.h"
#include "tests/common/test_util.h"
#include "tests/input/input_test_util.h"

namespace {

// Checks the script reader in three stages that share the settings, TestClock and TestKeys. Text
// goes through parse() and comes back as events or as "input:" lines on stderr; then a script file
// named in a setting is played by poll() while a test moves the tick or world clock by hand; last,
// held keys and pad axes are polled into a recording whose lines are compared. The settings have
// to be in place before the first poll of a test, because that poll is what opens the script. A
// recording is read only after the input state has been reset, and the last test feeds one back as
// a script.
std::vector<ScriptEv> parse(const std::string& text) {
    // The length is passed explicitly, so a NUL byte inside the text reaches script_parse instead
    // of ending the input there. The cast drops const only for the signature; the stream is opened
    // for reading.
    FILE* f = fmemopen((void*)text.data(), text.size(), "r");
    ScriptEv* ev = nullptr;
    int n = 0;
    EXPECT_EQ(script_parse(f, &ev, &n), 1);
    fclose(f);
    // The array is released with free() just below, so the events are copied out first.
    std::vector<ScriptEv> out(ev, ev + n);
    free(ev);
    return out;
}

// Every form of a line the script takes, comments, blank lines and white space around.
TEST(input_script_format, lines_of_every_form) {
    const std::string text =
        "# a comment\n"                                          // 1
        "120 A 30\n"                                             // 2
        "@1500.5 B\n"                                            // 3
        "60 LSTICK 0 32767 120 # up\n"                           // 4
        "\n"                                                     // 5
        "7 ZL 0\n"                                               // 6: a hold of 0 is the default
        "  8 ZR -3  \r\n"                                        // 7: and so is a negative one
        "0 RSTICK -7 8\n"                                        // 8
        "@ 250 X 12.5\n"                                         // 9: white space after the at sign
        "#" + std::string(400, 'x') + " 9 A\n"                   // 10: a long comment
        "100 END 50\n"                                           // 11: a hold on END means nothing
        "5 Y" + std::string(200, ' ') + "# " + std::string(100, 'y') + "\n"   // 12
        "9 DOWN";                                                // 13: no line end
    std::vector<ScriptEv> ev;
    // A refused line would log "input:", so a count of 0 shows that the whole text was accepted.
    std::string log = capture_stderr([&] { ev = parse(text); });
    EXPECT_EQ(count_of(log, "input:"), 0) << log;
    // at and hold are ticks when timed is 0 and microseconds when it is 1, so "@1500.5" becomes
    // 1500500. The default hold is 4 ticks, or the same span in world time: 4/60 s, rounded to
    // 66667 us. bit is -1 for sticks and END; stick is 1 for LSTICK and 2 for RSTICK. text leaves
    // out the time and the hold.
    struct Want {
        uint64_t at, hold;
        int bit, stick, timed, end;
        int32_t x, y;
        const char* text;
    } want[] = {
        {120, 30, B_A, 0, 0, 0, 0, 0, "A"},
        {1500500, 66667, B_B, 0, 1, 0, 0, 0, "B"},
        {60, 120, -1, 1, 0, 0, 0, 32767, "LSTICK 0 32767"},
        {7, 4, B_ZL, 0, 0, 0, 0, 0, "ZL"},
        {8, 4, B_ZR, 0, 0, 0, 0, 0, "ZR"},
        {0, 4, -1, 2, 0, 0, -7, 8, "RSTICK -7 8"},
        {250000, 12500, B_X, 0, 1, 0, 0, 0, "X"},
        {100, 50, -1, 0, 0, 1, 0, 0, "END"},
        {5, 4, B_Y, 0, 0, 0, 0, 0, "Y"},
        {9, 4, B_DOWN, 0, 0, 0, 0, 0, "DOWN"},
    };
    // This has to stop the test on a mismatch, since the loop indexes want by the number of events
    // parsed.
    ASSERT_EQ(ev.size(), std::size(want));
    for (size_t i = 0; i < ev.size(); i++) {
        EXPECT_EQ(ev[i].at, want[i].at) << i;
        EXPECT_EQ(ev[i].hold, want[i].hold) << i;
        EXPECT_EQ(ev[i].bit, want[i].bit) << i;
        EXPECT_EQ(ev[i].stick, want[i].stick) << i;
        EXPECT_EQ(ev[i].timed, want[i].timed) << i;
        EXPECT_EQ(ev[i].end, want[i].end) << i;
        EXPECT_EQ(ev[i].x, want[i].x) << i;
        EXPECT_EQ(ev[i].y, want[i].y) << i;
        EXPECT_STREQ(ev[i].text, want[i].text) << i;
        EXPECT_EQ(ev[i].logged, 0);
    }
}

// A line the script does not take gets one line naming it and why, and the lines around it are
// taken as without it: a time or hold no run reaches is refused, not held for ever.
TEST(input_script_format, every_line_not_taken_is_logged_with_its_reason) {
    const std::string before = "120 A 30\n", after = "@1500 B 100\n300 END\n";
    const std::vector<ScriptEv> good = parse(before + after);
    ASSERT_EQ(good.size(), 3u);
    // The limit is 100 * 86400 * 60 = 518400000 ticks, or 8640000000 ms. A time on the limit is
    // already refused, while a hold may end on it: 518399990 + 11 = 518400001 is one tick too far.
    struct Case {
        // A std::string, because the last case carries a NUL: its explicit length of 6 keeps the "
        // 7" behind the NUL, which a plain literal conversion would cut off.
        std::string line;
        const char* why;
    } cases[] = {
        {"A 30", "'A' is not a time"},
        {"120abc A", "'120abc' is not a time"},
        {"nan A", "'nan' is not a time"},
        {"@", "'' is not a time"},
        {"120", "a time without a name"},
        {"-5 A", "time -5 is negative"},
        {"1e300 A", "time 1e300 is past 100 days, which no run reaches"},
        {"@4e15 A", "time 4e15 is past 100 days, which no run reaches"},
        {"518400000 A", "time 518400000 is past 100 days, which no run reaches"},   // 100 days of ticks
        {"@8640000000 B", "time 8640000000 is past 100 days, which no run reaches"},
        {"200 A 99999999999999999999", "hold 99999999999999999999 ends past 100 days, which no run reaches"},
        {"100000 A 1000000000000000", "hold 1000000000000000 ends past 100 days, which no run reaches"},
        {"518399990 A 11", "hold 11 ends past 100 days, which no run reaches"},
        {"@8639999999 B 1.5", "hold 1.5 ends past 100 days, which no run reaches"},
        {"@2 ZR 1e300", "hold 1e300 ends past 100 days, which no run reaches"},
        {"200 A inf", "hold inf ends past 100 days, which no run reaches"},
        {"200 A -inf", "hold -inf is not a whole number of ticks"},
        {"200 A 2.5", "hold 2.5 is not a whole number of ticks"},
        {"@200 A -inf", "hold -inf is not a finite number of milliseconds"},
        {"200 A 3O", "hold '3O' is not a number"},
        {"200 A nan", "hold 'nan' is not a number"},
        {"100 END soon", "hold 'soon' is not a number"},
        {"200 A 30 40", "unexpected '40' after the hold"},
        {"10 LSTICK 0 0 5 x", "unexpected 'x' after the hold"},
        {"30 FOO 2", "unknown button FOO"},
        {"3 a", "unknown button a"},
        {"10 RSTICK 5", "RSTICK needs x y [hold]"},
        {"10 LSTICK 1.5 2", "LSTICK needs x y [hold]"},
        {"10 LSTICK 3000000000 0", "LSTICK position 3000000000 is out of range"},
        {"10 RSTICK 0 -2147483649", "RSTICK position -2147483649 is out of range"},
        {"5 B" + std::string(300, ' ') + "9", "longer than 255 characters"},
        {std::string("5 B\0 7", 6), "holds a NUL byte"},
    };
    for (const Case& c : cases) {
        // Cut to 40 characters because one of the cases is over 300 long.
        SCOPED_TRACE(c.line.substr(0, 40));
        std::vector<ScriptEv> ev;
        const std::string log = capture_stderr([&] { ev = parse(before + c.line + "\n" + after); });
        // Equal positions mean that the first "input:" in the log is the expected message. Both
        // searches also agree when nothing was logged at all; the count of 1 below rules that out.
        EXPECT_EQ(log.find(std::string("input: script line 2: ") + c.why + "\n"), log.find("input:")) << log;
        EXPECT_EQ(count_of(log, "input:"), 1) << log;
        EXPECT_EQ(ev.size(), good.size()) << "the line is not taken";
        // The sizes are compared again in the condition because the check above does not stop the
        // test, and good must not be indexed past its end.
        for (size_t i = 0; i < ev.size() && ev.size() == good.size(); i++) {
            const ScriptEv &a = ev[i], &b = good[i];
            EXPECT_TRUE(a.at == b.at && a.hold == b.hold && a.bit == b.bit && a.stick == b.stick && a.end == b.end &&
                        a.timed == b.timed && a.x == b.x && a.y == b.y && !strcmp(a.text, b.text))
                << "event " << i << " as without the line";
        }
    }
}

// A press that ends by the 100th day is taken: 518400000 ticks, 8640000000 ms.
TEST(input_script_format, a_press_that_ends_by_the_100th_day_is_taken) {
    // Each end lands exactly on the limit. The first and third use the default hold: 518399996 + 4
    // ticks, and 8639999933333 + 66667 = 8640000000000 us.
    std::vector<ScriptEv> ev;
    const std::string log =
        capture_stderr([&] { ev = parse("518399996 A\n518399990 B 10\n@8639999933.333 X\n@8639999998 Y 2\n"); });
    EXPECT_EQ(count_of(log, "input:"), 0) << log;
    ASSERT_EQ(ev.size(), 4u);
    EXPECT_EQ(ev[0].at + ev[0].hold, 518400000u);
    EXPECT_EQ(ev[1].at + ev[1].hold, 518400000u);
    EXPECT_EQ(ev[2].at + ev[2].hold, 8640000000000u);
    EXPECT_EQ(ev[3].at + ev[3].hold, 8640000000000u);
}

TEST(input_script_format, a_long_line_is_refused_whole_and_the_lines_keep_their_numbers) {
    const std::string text = "5 B" + std::string(300, ' ') + "9\n2 BAD\n# " + std::string(300, 'x') + "\n7 A 2\n";
    std::vector<ScriptEv> ev;
    std::string log = capture_stderr([&] { ev = parse(text); });
    ASSERT_EQ(ev.size(), 1u) << log;
    EXPECT_EQ(ev[0].at, 7u);
    EXPECT_EQ(ev[0].hold, 2u);
    EXPECT_NE(log.find("input: script line 1: longer than 255 characters\n"), std::string::npos) << log;
    EXPECT_NE(log.find("input: script line 2: unknown button BAD\n"), std::string::npos) << log;
    EXPECT_EQ(count_of(log, "input:"), 2) << log;
}

// Each test starts from a fresh input state and has its own directory for script files.
class input_script : public ::testing::Test {
  protected:
    InputFresh fresh;
    TempDir dir;
    // This only writes the file and names it in the setting; the file is opened by a later poll.
    void script(const std::string& text) { cfg_set("QUIL_INPUT_SCRIPT", dir.write("script.txt", text).c_str()); }
    // Moves game ticks alone. The world clock stays as it was, so a test that uses only this
    // helper never starts it.
    static Poll at_tick(uint64_t t) {
        TestClock::ticks = t;
        return poll();
    }
    // Moves the world clock alone, leaving the ticks. TestClock::world counts microseconds, so
    // 1999.999 ms is still short of an event at 2000.
    static Poll at_ms(double ms) {
        TestClock::world = (int64_t)(ms * 1000);
        return poll();
    }
};

// The hold covers ticks 120 to 149; at 120 + 30 = 150 the button is up again. The frame number in
// the log comes from TestClock::frames.
TEST_F(input_script, a_tick_event_holds_for_its_ticks_and_logs_once) {
    script("120 A 30\n");
    TestClock::frames = 7;
    EXPECT_EQ(at_tick(119).buttons, 0u);
    std::string log = capture_stderr([] {
        EXPECT_EQ(at_tick(120).buttons, bit(B_A));
        EXPECT_EQ(at_tick(149).buttons, bit(B_A));
    });
    EXPECT_EQ(at_tick(150).buttons, 0u);
    EXPECT_NE(log.find("input: script frame 7 tick 120: A"), std::string::npos) << log;
    // Two polls fall inside the hold, but only the first one logs the event.
    EXPECT_EQ(count_of(log, "input: script frame"), 1) << log;
}

// Even tick 100000 does not trigger the event, since ticks are not converted to world time.
TEST_F(input_script, a_world_time_event_waits_for_the_world_clock) {
    script("@2000 ZL 500\n");
    EXPECT_EQ(at_tick(100000).buttons, 0u) << "the world clock has not started";
    EXPECT_EQ(at_ms(1999.999).buttons, 0u);
    std::string log = capture_stderr([] { EXPECT_EQ(at_ms(2000).buttons, bit(B_ZL)); });
    EXPECT_NE(log.find("at 2000.0 ms: ZL"), std::string::npos) << log;
    EXPECT_EQ(at_ms(2499.999).buttons, bit(B_ZL));
    EXPECT_EQ(at_ms(2500).buttons, 0u);
}

// The press spans 100 to 110 ms and neither poll falls inside it. The poll at 123 must still
// report it, logged with that poll's time, and the next one must see it released.
TEST_F(input_script, a_short_tap_between_polls_still_counts_once) {
    script("@100 X 10\n");
    EXPECT_EQ(at_ms(90).buttons, 0u);
    std::string log = capture_stderr([] { EXPECT_EQ(at_ms(123).buttons, bit(B_X)); });
    EXPECT_NE(log.find("at 123.0 ms: X"), std::string::npos) << log;
    EXPECT_EQ(at_ms(156).buttons, 0u);
}

TEST_F(input_script, tick_events_of_a_mixed_script_act_before_the_world_clock_only) {
    // Y would be held to tick 100000, so its release below can only come from the world clock
    // starting. The stick values lie beyond the 16-bit range, which the parser accepts because its
    // own limit is 32 bits.
    script("0 Y 100000\n@0 RSTICK 40000 -40000 100000\n");
    EXPECT_EQ(at_tick(5).buttons, bit(B_Y));
    Poll p = at_ms(0);
    // Only the low 16 bits are checked here.
    EXPECT_EQ(p.buttons & 0xffff, 0u);
    EXPECT_EQ(p.rx, 40000) << "script sticks pass unchanged";
    EXPECT_EQ(p.ry, -40000);
}

// END ends the run at its tick, or once the last event on its clock has passed when that is later;
// it presses nothing.
TEST_F(input_script, end_asks_for_the_run_s_end_once_its_tick_and_every_event_have_passed) {
    struct Case {
        const char* text;
        // The tick at which END acts: its own tick or the end of the last tick event, whichever is
        // later. In the second case 120 + 30 = 150 beats 100; in the third 20 + 4 = 24 does not
        // beat 300.
        uint64_t end;
    } cases[] = {
        {"10 A 5\n400 END\n", 400},
        {"100 END 50\n120 B 30\n", 150},   // a hold on END means nothing
        {"300 END\n20 B\n@5000 X 99999\n", 300},   // world-time events do not move a tick END
    };
    for (const Case& c : cases) {
        // Each case needs its own input state so that its script is loaded anew. The end request
        // is cleared separately, or one left by the previous case would be seen here.
        InputFresh again;
        rt_run_end_test_reset();
        script(c.text);
        TestClock::frames = 9;
        // The first poll of the script already announces the end tick, one tick before the request
        // may be made.
        std::string log = capture_stderr([&] { at_tick(c.end - 1); });
        EXPECT_NE(log.find("input: the script ends the run at tick " + std::to_string(c.end) + "\n"), std::string::npos)
            << c.text << log;
        EXPECT_EQ(rt_run_end_requested(), 0) << c.text;
        // Polling two ticks late shows that END acts at the first poll at or after its tick and
        // logs the tick of that poll.
        log = capture_stderr([&] { EXPECT_EQ(at_tick(c.end + 2).buttons, 0u) << c.text; });
        EXPECT_NE(log.find("input: script frame 9 tick " + std::to_string(c.end + 2) + ": END\n"), std::string::npos)
            << c.text << log;
        EXPECT_EQ(rt_run_end_requested(), 1) << c.text;
        EXPECT_EQ(count_of(capture_stderr([] { at_tick(100000); }), "END"), 0) << "asked once";
        // Stops at the first failing case instead of going on to the next script.
        ASSERT_FALSE(HasFailure()) << c.text;
    }
}

TEST_F(input_script, a_world_time_end_waits_for_the_world_clock) {
    rt_run_end_test_reset();
    script("@1500 END\n@1000 A 800\n");
    // The end time is announced although the world clock has not started: A ends at 1000 + 800 =
    // 1800 ms, later than END's own 1500.
    std::string log = capture_stderr([] { at_tick(100000); });
    EXPECT_NE(log.find("input: the script ends the run at 1800.0 ms"), std::string::npos) << log;
    // Past END's own time but with A still held, so no end may be requested yet.
    at_ms(1799);
    EXPECT_EQ(rt_run_end_requested(), 0);
    log = capture_stderr([] { at_ms(1800); });
    EXPECT_NE(log.find("at 1800.0 ms: END"), std::string::npos) << log;
    EXPECT_EQ(rt_run_end_requested(), 1);
}

TEST_F(input_script, a_missing_script_is_logged) {
    cfg_set("QUIL_INPUT_SCRIPT", dir.at("none.txt").c_str());
    std::string log = capture_stderr([] { poll(); });
    EXPECT_NE(log.find("input: cannot open QUIL_INPUT_SCRIPT " + dir.at("none.txt")), std::string::npos) << log;
}

// ---------------------------------------------------------------------------------------------
// Recordings

class input_record : public input_script {
  protected:
    std::string path;
    // The base fixture's members already exist here, so dir can supply the path and the setting
    // lands on the fresh input state.
    void SetUp() override {
        path = dir.at("rec.txt");
        cfg_set("QUIL_INPUT_RECORD", path.c_str());
    }
    // Ends the recording, so call it once all input has been polled. The reset also clears the way
    // for a later playback in the same test.
    std::vector<std::string> recorded() {
        input_test_reset();   // closes the file
        return lines(read_file(path));
    }
};

TEST_F(input_record, presses_in_ticks_then_on_the_world_clock) {
    TestKeys::hold({KEY_SPACE});
    at_tick(300);
    TestKeys::hold({});
    at_tick(330);
    // The world clock starts while B is held: its tick line ends and it goes on in world time.
    TestKeys::hold({KEY_LSHIFT});
    at_tick(340);
    // Set without a poll, so that the next poll sees tick 350 and the started world clock
    // together. B's tick line therefore ends there: 350 - 340 = 10.
    TestClock::ticks = 350;
    at_ms(0);
    TestKeys::hold({KEY_LSHIFT, KEY_SPACE});
    at_ms(1000);
    TestKeys::hold({KEY_LSHIFT});
    at_ms(1250);
    TestKeys::hold({});
    at_ms(1300);
    // Lines come in the order in which the presses end: A, let go at 1250 ms, stands before B,
    // which started earlier but ended at 1300.
    EXPECT_EQ(recorded(), (std::vector<std::string>{
                              "# Recorded input (QUIL_INPUT_RECORD); frame = 60 Hz ticks of game time, @ms = world clock.",
                              "300 A 30",
                              "340 B 10",
                              "@1000.0 A 250.0",
                              "@0.0 B 1300.0",
                          }));
}

TEST_F(input_record, a_stick_position_is_one_line_and_drift_is_none) {
    VirtualPad pad;
    pad.axis(0, 2000);   // drift inside the dead zone
    TestKeys::hold({KEY_W});
    at_tick(10);
    TestKeys::hold({});
    at_tick(25);
    pad.axis(0, -32768);
    at_tick(30);
    // The shift of 1500 does not start a new line, so the position recorded at tick 30 runs on to
    // tick 40, a hold of 10.
    pad.axis(0, -32768 + 1500);   // a change smaller than the step
    at_tick(31);
    pad.axis(0, 0);
    at_tick(40);
    // Returning to the centre only ends a line and writes none of its own. The full left value of
    // -32768 is recorded as -32767.
    EXPECT_EQ(recorded(), (std::vector<std::string>{
                              "# Recorded input (QUIL_INPUT_RECORD); frame = 60 Hz ticks of game time, @ms = world clock.",
                              "10 LSTICK 0 32767 15",
                              "30 LSTICK -32767 0 10",
                          }));
}

TEST_F(input_record, what_is_held_at_the_end_counts_the_current_tick) {
    TestKeys::hold({KEY_R});
    at_tick(10);
    // No poll sees tick 20, so the flush itself must read the clock. R counts ticks 10 to 20
    // inclusive, 11 in all, whereas a release seen at a poll leaves out the tick of that poll.
    TestClock::ticks = 20;
    rec_flush_all();
    EXPECT_EQ(recorded().back(), "10 R 11");
}

TEST_F(input_record, a_recording_plays_back_as_the_input_it_recorded) {
    // Gives the right stick a key, so that the recording covers both sticks as well as buttons.
    cfg_set("QUIL_BIND_RSTICK_LEFT", "key:j");
    struct Hold {
        std::initializer_list<int> keys;
        // Held from tick from up to, but not including, to.
        uint64_t from, to;
    };
    // The holds overlap on purpose: buttons together, W joined by D halfway through, both sticks
    // at once, and a pair held for a single tick.
    const Hold holds[] = {{{KEY_SPACE}, 10, 20}, {{KEY_LSHIFT}, 15, 41}, {{KEY_W}, 30, 60},
                          {{KEY_J, KEY_D}, 50, 70}, {{KEY_Q, KEY_R}, 75, 76}};
    std::vector<Poll> played;
    // One poll for each tick from 0, so the index into played is the tick number.
    for (uint64_t t = 0; t < 100; t++) {
        std::vector<int> held;
        for (const Hold& h : holds)
            if (t >= h.from && t < h.to) held.insert(held.end(), h.keys);
        TestKeys::clear();
        for (int k : held) TestKeys::keys[key_scancode(k)] = 1;
        played.push_back(at_tick(t));
    }
    std::vector<std::string> rec = recorded();
    // The header and eight lines: A, B, Q's and R's buttons, one RSTICK line, and three LSTICK
    // lines, as W and D give one position for ticks 30 to 50, another for 50 to 60 and a third for
    // 60 to 70.
    EXPECT_EQ(rec.size(), 9u) << read_file(path);
    // With the keys let go, what the polls below report comes from the script.
    TestKeys::clear();
    cfg_set("QUIL_INPUT_RECORD", "");
    // The recording is copied to script.txt unchanged; its header starts with # and is skipped as
    // a comment.
    script(read_file(path));
    // The last hold ends at tick 76, so the remaining ticks also check that playback lets
    // everything go.
    for (uint64_t t = 0; t < 100; t++) {
        Poll p = at_tick(t);
        EXPECT_EQ(p.buttons, played[t].buttons) << "tick " << t;
        EXPECT_EQ(p.lx, played[t].lx) << "tick " << t;
        EXPECT_EQ(p.ly, played[t].ly) << "tick " << t;
        EXPECT_EQ(p.rx, played[t].rx) << "tick " << t;
        EXPECT_EQ(p.ry, played[t].ry) << "tick " << t;
    }
}

}  // namespace
