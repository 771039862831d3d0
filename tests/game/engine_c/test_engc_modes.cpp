// Engine C's interpreter, mode by mode: the modes 1..50 but the effect wait (44), and two above 50,
// each stepped once from the start of a small script in a state where it must hold and, where one
// is easily made here, a state where it ends. The script is "a" and a command that counts and
// yields, so a mode that continues into the run mode prints "a" and counts once in the same frame;
// one that yields counts nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/p2_data.h"
#include "game/engine_c/parts/parts.h"
#include "game/foundation/game_data.h"
#include "game/foundation/heaps.h"
#include "game/util/sound_table.h"
#include "tests/game/app/app_env.h"
#include "tests/game/engine_c/cscr_script_env.h"
#include "tools/script_asm/script_asm.h"

namespace {

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

int g_counted = 0;
int32_t g_request_state = 5;

}  // namespace

// The pending system request's state, set by the rows.
int32_t gutil_request_state() { return g_request_state; }

namespace {

// Counts its runs, steps over itself and yields.
int32_t count_cmd(CScriptContext* c) {
    g_counted++;
    cscr_skip_command(c);
    return 1;
}
const CScriptCommand kGroup9[] = {{901, count_cmd}, {0, nullptr}};

const ScriptDialect& dialect() {
    static const ScriptDialect d = [] {
        ScriptDialect d = script_dialect_p2();
        d.commands.push_back({901, "count", ""});
        return d;
    }();
    return d;
}

class cscr_interp : public cscr_script_test::Group9Test {
protected:
    cscr_interp() : Group9Test(kGroup9) {}
    void SetUp() override {
        Group9Test::SetUp();
        gutil_snd_reset();
        g_counted = 0;
        g_request_state = 5;
    }
    CScriptContext* start(const std::string& text) {
        install(dialect(), text);
        return start_text(0, 1);
    }
};

using Fn = std::function<void(CScriptContext*)>;

bool bit(const CScriptContext* c, int b) { return c->flags >> b & 1; }

// A skip in progress with decide pressed: a mode with the interrupt check ends the skip and holds.
void skip_pressed(CScriptContext* c) {
    engc_state_bank->shared_flags |= kCscrSharedSkip;
    c->input[5] = 1;
}
void skip_ended(CScriptContext*) { EXPECT_FALSE(engc_state_bank->shared_flags & kCscrSharedSkip); }
void shown(CScriptContext*) { engc_text_layout.all_shown = 1; }
void not_shown(CScriptContext*) { engc_text_layout.all_shown = 0; }

}  // namespace

TEST_F(cscr_interp, each_mode_holds_or_ends_as_its_behaviour_says) {
    // kYield: nothing consumed; kRunOn: "a" and the command; kOneChar: only
    // "a" taken; kText: the bytes taken as text to the script's end, which stops the context.
    enum Outcome { kYield, kRunOn, kOneChar, kText };
    struct Row {
        int mode;
        const char* state;
        Fn set;
        int mode_after;
        Outcome out;
        Fn check;
    };
    const Fn none;
    const Row rows[] = {
        {1, "runs", none, 1, kRunOn, none},

        {2, "limit 60, first step", [](CScriptContext* c) { c->wait_limit = 60; }, 2, kYield,
         [](CScriptContext* c) { EXPECT_EQ(c->wait_count, 1); }},
        {2, "limit 1", [](CScriptContext* c) { c->wait_limit = 1; }, 1, kRunOn,
         [](CScriptContext* c) { EXPECT_EQ(c->wait_count + c->wait_limit, 0); }},

        {3, "page not shown", not_shown, 3, kYield, [](CScriptContext* c) { EXPECT_EQ(c->sub_state, 0); }},
        {3, "page shown", shown, 3, kYield, [](CScriptContext* c) { EXPECT_EQ(c->sub_state, 1); }},
        {3, "complete, limit reached",
         [](CScriptContext* c) {
             c->sub_state = 1;
             c->wait_limit = c->wait_count = 3;
         },
         1, kRunOn, [](CScriptContext* c) { EXPECT_EQ(c->sub_state, 0); }},
        {3, "complete, limit not reached",
         [](CScriptContext* c) {
             c->sub_state = 1;
             c->wait_limit = 3;
         },
         3, kYield, [](CScriptContext* c) { EXPECT_EQ(c->wait_count, 1); }},

        // Delayed fade: returns without clearing the input words.
        {4, "counting", none, 4, kYield,
         [](CScriptContext* c) {
             EXPECT_EQ(c->mode_counter, 1);
             EXPECT_EQ(c->input[3], 7);
         }},
        {4, "counted", [](CScriptContext* c) { c->sub_state = 1; }, 2, kYield,
         [](CScriptContext* c) {
             EXPECT_EQ(c->wait_limit, 60);
             EXPECT_EQ(c->wait_count, 0);
             EXPECT_EQ(c->sub_state, 0);
             EXPECT_EQ(c->input[3], 7);
         }},

        // Fade then frame wait: the text step, then the frame wait's first step in the same frame.
        {5, "skip interrupted", skip_pressed, 5, kYield, skip_ended},
        {5, "fades", none, 2, kOneChar,
         [](CScriptContext* c) {
             EXPECT_EQ(c->wait_limit, 60);
             EXPECT_EQ(c->wait_count, 1);
         }},

        // Fade-out and rebuild by sub-state.
        {6, "sub-state 1 while skipping",
         [](CScriptContext* c) {
             skip_pressed(c);
             c->sub_state = 1;
         },
         6, kYield,
         [](CScriptContext* c) {
             skip_ended(c);
             EXPECT_EQ(c->sub_state, 2);
             EXPECT_EQ(c->wait_limit, 60);
         }},
        {6, "sub-state 2 counting",
         [](CScriptContext* c) {
             c->sub_state = 2;
             c->wait_limit = 60;
         },
         6, kYield, [](CScriptContext* c) { EXPECT_EQ(c->wait_count, 1); }},
        {6, "sub-state 2 done",
         [](CScriptContext* c) {
             c->sub_state = 2;
             c->wait_limit = 60;
             c->wait_count = 59;
         },
         6, kYield,
         [](CScriptContext* c) {
             EXPECT_EQ(c->sub_state, 3);
             EXPECT_EQ(c->wait_count + c->wait_limit, 0);
         }},
        {6, "sub-state 3", [](CScriptContext* c) { c->sub_state = 3; }, 1, kYield,
         [](CScriptContext* c) { EXPECT_EQ(c->sub_state, 0); }},
        {6, "sub-state 5 done",
         [](CScriptContext* c) {
             c->sub_state = 5;
             c->wait_limit = 60;
             c->wait_count = 59;
         },
         1, kYield,
         [](CScriptContext* c) {
             EXPECT_EQ(c->sub_state, 0);
             EXPECT_EQ(c->wait_count + c->wait_limit, 0);
         }},
        {6, "sub-state 0", none, 6, kYield, none},

        {7, "page shown: a line counted", shown, 7, kYield,
         [](CScriptContext* c) {
             EXPECT_EQ(c->sub_state, 1);
             EXPECT_EQ((c->flags >> 23) & 0xFF, 1u);
         }},
        {7, "rebuild end", [](CScriptContext* c) { c->flags |= kCscrFlagRebuildEnd; }, 1, kRunOn,
         [](CScriptContext* c) { EXPECT_EQ(c->sub_state, 0); }},

        // The choice menu's modes, with no entry asking for a value.
        {8, "skip interrupted", skip_pressed, 8, kYield, skip_ended},
        {8, "page not shown", not_shown, 8, kYield, none},
        {8, "page shown", shown, 9, kYield,
         [](CScriptContext* c) { EXPECT_EQ(c->wait_count + c->wait_limit, 0); }},
        {9, "waits for the scene's decision", none, 9, kYield, none},
        {11, "nothing to pay", none, 1, kYield, [](CScriptContext* c) { EXPECT_EQ(c->sub_state, 0); }},
        {11, "paying, frame 5", [](CScriptContext* c) { c->sub_state = 5; }, 11, kYield,
         [](CScriptContext* c) { EXPECT_EQ(c->sub_state, 6); }},
        {11, "paid, frame 30", [](CScriptContext* c) { c->sub_state = 30; }, 1, kYield,
         [](CScriptContext* c) { EXPECT_EQ(c->sub_state, 0); }},

        {23, "nothing to select", [](CScriptContext*) { cscr_selection.state = 0; }, 23, kYield, none},
        {23, "finished", [](CScriptContext*) { cscr_selection.state = 2; }, 1, kRunOn, none},

        {28, "an empty list", none, 28, kYield, none},

        // The history view returns without clearing the input words.
        {27, "sub-state 1: waits for the player", [](CScriptContext* c) { c->sub_state = 1; }, 27, kYield,
         [](CScriptContext* c) { EXPECT_EQ(c->sub_state, 1); }},
        {31, "sub-state 5", [](CScriptContext* c) { c->sub_state = 5; }, 31, kYield,
         [](CScriptContext* c) { EXPECT_EQ(c->sub_state, 5); }},

        {10, "skip interrupted", skip_pressed, 10, kYield, skip_ended},
        {10, "plane 9 is ready", [](CScriptContext* c) { c->wait_target = 9; }, 1, kRunOn, none},

        {12, "page not shown", not_shown, 12, kYield, none},
        {12, "page shown", shown, 1, kRunOn, none},

        {13, "skip interrupted", skip_pressed, 13, kYield, skip_ended},

        // History context wait: context 8 idle on a shown page, so it is reset and the run goes on.
        {14, "context 8 idle",
         [](CScriptContext*) {
             shown(nullptr);
             cscr_system.contexts[8].script_id = 5;
         },
         1, kRunOn, [](CScriptContext*) { EXPECT_EQ(cscr_system.contexts[8].script_id, 0); }},

        {15, "skip interrupted", skip_pressed, 15, kYield, skip_ended},
        {15, "no interrupt", none, 1, kRunOn, none},
        {39, "skip interrupted", skip_pressed, 39, kYield, skip_ended},
        {39, "no interrupt", none, 1, kRunOn, none},
        {46, "skip interrupted", skip_pressed, 46, kYield, skip_ended},
        {46, "no interrupt", none, 1, kRunOn, none},

        {19, "bit 8 kept", [](CScriptContext* c) { c->flags |= 1u << 8; }, 19, kYield, none},
        {19, "bit 8 clear", none, 1, kRunOn, none},

        {21, "context 3 runs", [](CScriptContext*) { cscr_system.contexts[3].mode = 1; }, 21, kYield, none},
        {21, "contexts 1..10 idle", none, 1, kYield, none},

        {24, "skip interrupted", skip_pressed, 24, kYield, skip_ended},
        {24, "channel 2 silent", [](CScriptContext* c) { c->wait_target = 2; }, 1, kRunOn, none},
        {37, "skip interrupted", skip_pressed, 37, kYield, skip_ended},
        {37, "B channel 0 silent", none, 1, kRunOn, none},
        {38, "skip interrupted", skip_pressed, 38, kYield, skip_ended},
        {38, "channel 1 silent", none, 1, kRunOn, none},

        // Back from the name entry and from another scene: colour resets.
        {25, "returns",
         [](CScriptContext* c) {
             c->answer = 5;
             c->sub_state = 2;
         },
         1, kRunOn,
         [](CScriptContext* c) {
             EXPECT_EQ(c->answer, 0);
             EXPECT_EQ(c->sub_state, 0);
         }},
        {32, "returns", none, 1, kRunOn, none},

        {29, "page not shown", not_shown, 29, kYield, none},
        {29, "page shown", shown, 1, kRunOn, none},
        {29, "rebuilding", [](CScriptContext* c) { c->flags |= 1ull << 36; }, 1, kRunOn, none},

        {33, "opening", none, 33, kYield, none},
        {33, "sub-state 2", [](CScriptContext* c) { c->sub_state = 2; }, 33, kYield, none},

        // Message begin: runs on next frame.
        {34, "yields once", none, 1, kYield, none},

        {35, "layer 0 not shown", [](CScriptContext*) { engc_layer_set.layers[0].state = 0; }, 35, kYield,
         [](CScriptContext* c) { EXPECT_TRUE(bit(c, 33)); }},
        {35, "layer 0 shown", [](CScriptContext*) { engc_layer_set.layers[0].state = 5; }, 1, kRunOn, none},
        {35, "layer 12 is ready", [](CScriptContext* c) { c->wait_target = 12; }, 1, kRunOn, none},

        // Channel end and channel-1 end: both yield when they end.
        {40, "channel 0 silent", none, 1, kYield, none},
        {41, "no music", none, 1, kYield, none},

        {50, "not skipping", none, 1, kRunOn, none},
        {50, "skipping, request state 5",
         [](CScriptContext*) { engc_state_bank->shared_flags |= kCscrSharedSkip; }, 1, kRunOn, none},
        {50, "skipping, request state 0",
         [](CScriptContext*) {
             engc_state_bank->shared_flags |= kCscrSharedSkip;
             g_request_state = 0;
         },
         2, kYield,
         [](CScriptContext* c) {
             EXPECT_EQ(c->wait_limit, 20);
             EXPECT_EQ(c->wait_count, 0);
         }},
        {50, "skipping with bit 17",
         [](CScriptContext* c) {
             engc_state_bank->shared_flags |= kCscrSharedSkip;
             g_request_state = 0;
             c->flags |= 1u << 17;
         },
         1, kRunOn, none},

        // Entries without a behaviour and modes above 50: the text step.
        {16, "empty", none, 0, kText, none},  {17, "empty", none, 0, kText, none},
        {18, "empty", none, 0, kText, none},  {20, "empty", none, 0, kText, none},
        {22, "empty", none, 0, kText, none},  {26, "empty", none, 0, kText, none},
        {30, "empty", none, 0, kText, none},  {36, "empty", none, 0, kText, none},
        {42, "empty", none, 0, kText, none},  {43, "empty", none, 0, kText, none},
        {45, "empty", none, 0, kText, none},  {47, "empty", none, 0, kText, none},
        {48, "empty", none, 0, kText, none},  {49, "empty", none, 0, kText, none},
        {51, "above 50", none, 0, kText, none}, {255, "above 50", none, 0, kText, none},
    };
    for (const Row& r : rows) {
        const std::string what = std::to_string(r.mode) + " " + r.state;
        TearDown();
        SetUp();
        CScriptContext* c = start("entry 1\n\"a\"\ncount\n");
        c->mode = (uint8_t)r.mode;
        c->input[3] = 7;
        if (r.set) r.set(c);
        testing::internal::CaptureStderr();
        c_script_step(c);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c->mode, r.mode_after) << what;
        EXPECT_EQ(g_counted, r.out == kRunOn ? 1 : 0) << what;
        if (r.out == kRunOn) { EXPECT_EQ(c->position, 1 + 8) << what << ": ran through the command"; }
        if (r.out == kYield) { EXPECT_EQ(c->position, 0) << what; }
        if (r.out == kOneChar) { EXPECT_EQ(c->position, 1) << what; }
        if (r.out == kYield) {
            EXPECT_EQ(engc_text_layout.count, 0) << what;
        } else {
            ASSERT_GE(engc_text_layout.count, 1) << what;
            EXPECT_EQ(engc_text_layout.items[0].code, 'a') << what;
        }
        if (r.out == kText) { EXPECT_NE(log.find("runs past the program's end"), std::string::npos) << what << log; }
        // A yield clears the input words; a stop (mode 0) and the returns of the delayed fade and
        // the history view keep them.
        const bool keeps = r.out == kText || r.mode == 4 || r.mode == 27 || r.mode == 31;
        EXPECT_EQ(c->input[3], keeps ? 7 : 0) << what;
        if (r.check) {
            SCOPED_TRACE(what);
            r.check(c);
        }
    }
}
