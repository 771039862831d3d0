// The script play scene: a scenario loaded from files and run to its end, the play actions, the
// play input, the quick menu, log view and pause overlay, and restore and fast-forward.
#include <map>

#include "game/engine_c/scenes/play.h"
#include "game/foundation/mspace.h"
#include "game/util/sound_table.h"
#include "tests/game/engine_c/chart_env.h"
#include "tools/fixture_data/engc_content.h"
#include "tools/script_asm/script_asm.h"

namespace {

using namespace chart_test;

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

std::map<std::string, Bytes> g_files;
std::vector<int32_t> g_entered;   // scenes that became current, in order
std::vector<std::string> g_draws;

void draw(const std::string& s) { g_draws.push_back(s); }
const CPlayOps kRecord = {
    [](int32_t kind, int32_t x, int32_t y, int32_t depth, int32_t, const uint8_t*, int32_t) {
        draw("window " + std::to_string(kind) + " " + std::to_string(x) + "," + std::to_string(y) + " " +
             std::to_string(depth));
    },
    [](int32_t x, int32_t y, int32_t, const char* t, int32_t row, int32_t, const uint8_t*, int32_t) {
        draw("text " + std::to_string(x) + "," + std::to_string(y) + " " + t + " " + std::to_string(row));
    },
    [](int32_t x, int32_t y, int32_t depth, int32_t w, int32_t h, const uint8_t*) {
        draw("sprite " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(depth) + " " +
             std::to_string(w) + "x" + std::to_string(h));
    },
    [](int32_t, int32_t, int32_t depth, int32_t w, int32_t h, const uint8_t*) {
        draw("cover " + std::to_string(depth) + " " + std::to_string(w) + "x" + std::to_string(h));
    },
    [](int32_t, int32_t, int32_t, int32_t) { draw("loading"); },
    [](int32_t n) { draw("sound " + std::to_string(n)); },
};
int count(const std::string& prefix) {
    int n = 0;
    for (const std::string& d : g_draws) n += d.rfind(prefix, 0) == 0;
    return n;
}

Bytes script(const std::string& body) {
    std::string image, error;
    EXPECT_TRUE(script_assemble(script_dialect_p2(), "entry 1\n" + body + "\nend\n", &image, &error)) << error;
    return Bytes(image.begin(), image.end());
}
// One message that waits for the player, then the end.
const char* const kOneMessage = "message 16 142 1\n\"HELLO\"\nwait_key 0 1\nmessage_end";

template <int Id>
void scene(int32_t) {
    if (g_entered.empty() || g_entered.back() != Id) g_entered.push_back(Id);
}

class engc_play : public ::testing::Test {
protected:
    void SetUp() override {
        memset(engc_state_bank, 0, sizeof *engc_state_bank);
        memset(engc_system_record, 0, sizeof *engc_system_record);
        g_files.clear();
        g_entered.clear();
        g_draws.clear();
        ops = *engc_load_default_ops();
        ops.file_size = [](const char* n) {
            auto it = g_files.find(n);
            return it == g_files.end() ? 0 : (int32_t)it->second.size();
        };
        ops.file_load = [](const char* n, uint32_t) {
            auto it = g_files.find(n);
            return it == g_files.end() ? nullptr : heap_copy(it->second);
        };
        engc_load_ops_set(&ops);
        cscene_play_ops_set(&kRecord);
        cscene_chart_ops_set(&kRecordOps);
        engc_handlers_init();
        engc_register_handler(3, cscene_play_step);
        engc_register_handler(2, scene<2>);
        engc_register_handler(4, scene<4>);
        engc_register_handler(6, scene<6>);
        engc_register_handler(7, scene<7>);
        engc_register_handler(11, scene<11>);
        engc_register_handler(12, scene<12>);
        engc_register_handler(14, scene<14>);
        set_pad({});
        cscene_chart_reset();
        engc_part_layers_reset();   // idle layers, as a load's module reset leaves them
    }
    void TearDown() override {
        cscene_chart_reset();
        cscr_program_set(nullptr, 0);
        cscene_play_ops_set(nullptr);
        cscene_chart_ops_set(nullptr);
        engc_load_ops_set(nullptr);
        set_pad({});
    }
    // The five files of scenario n.
    void files(int n, const std::string& body = kOneMessage, const Bytes& texts = Bytes(16, 1)) {
        char name[64];
        const CPlayData& d = cscene_play_data();
        const Bytes parts[5] = {script(body), texts, Bytes(16, 2), Bytes(64, 3), chart({Page{}})};
        for (int i = 0; i < 5; i++) {
            snprintf(name, sizeof name, d.file_formats[i], n);
            g_files[name] = parts[i];
        }
    }
    // Starts scenario n at script 1, as a caller does, and makes the play scene current.
    void start(int n) {
        cscene_reset_common();
        cscene_play_set_scenario(n);
        cscene_play_set_script(1);
        engc_handlers.current = nullptr;
        ASSERT_EQ(engc_set_initial_handler(3), 0);
    }
    void frames(int n, const Pad& pad = {}) {
        for (int f = 0; f < n; f++) {
            set_pad(f == 0 ? pad : Pad{});
            engc_handlers_frame();
        }
        set_pad({});
    }
    // Loads and runs until the message waits for the player.
    void to_play(int n = 2) {
        files(n);
        start(n);
        frames(4);
        ASSERT_EQ(P.state, kPlay);
        // The text reveals, then the message waits for the player.
        for (int k = 0; k < 100 && cscr_context_busy(0); k++) frames(1);
        ASSERT_EQ(cscr_context_busy(0), 0);
        ASSERT_EQ(P.state, kPlay);
    }
    CPlayState& P = cscene_play;
    EngcLoadOps ops{};
};

TEST_F(engc_play, ScenarioLoadsInFourFramesRunsAndEndsInItsEndScene) {
    files(2);
    start(2);
    EXPECT_EQ(P.state, kPlayLoad);
    frames(2);
    EXPECT_EQ(P.sub, 2);
    frames(1);
    EXPECT_EQ(P.sub, 13);
    EXPECT_NE(cscene_chart.d.data, nullptr);   // the chart file was handed to the chart
    frames(1);
    EXPECT_EQ(P.state, kPlay);
    EXPECT_EQ(P.end_scene, 2);
    EXPECT_EQ(P.started_script, 1);
    EXPECT_EQ(count("loading"), 4);
    for (int k = 0; k < 100 && cscr_context_busy(0); k++) frames(1);
    EXPECT_EQ(P.state, kPlay);   // waiting on the message
    frames(1, Pad{{5}});         // advance: the script runs to its end
    frames(2);
    ASSERT_EQ(P.state, kPlayLeave);
    EXPECT_EQ(P.next_scene, -1);
    // The fade-out takes 30 frames after the one that started it, then the end scene is current.
    frames(30);
    EXPECT_TRUE(g_entered.empty());
    frames(2);
    EXPECT_EQ(P.state, kPlayResume);
    EXPECT_EQ(g_entered, std::vector<int32_t>{2});
}

// The scenario's text table is the one the engine looks texts up in while its script runs; a
// table that does not hold together is refused with a log line and none is installed.
TEST_F(engc_play, TheScenariosTextTableServesItsTexts) {
    const std::string table = fixture_content::engc::text_table();
    files(2, kOneMessage, Bytes(table.begin(), table.end()));
    start(2);
    frames(4);
    ASSERT_EQ(P.state, kPlay);
    char text[64] = "unchanged";
    engc_copy_text_by_id(2, text, sizeof text);
    EXPECT_EQ(std::string(text), fixture_content::full_width("Harbour"));
    engc_copy_text_by_id(40, text, sizeof text);
    EXPECT_EQ(std::string(text), fixture_content::full_width("Archive"));
    files(2);   // 16 bytes that are no table
    start(2);
    const std::string log = logged([&] { frames(4); });
    EXPECT_NE(log.find("engc: the text table (16 bytes) is refused"), std::string::npos) << log;
    strcpy(text, "unchanged");
    engc_copy_text_by_id(2, text, sizeof text);
    EXPECT_STREQ(text, "unchanged") << "the earlier table went with the new load";
}

// The play scene has the full-screen colour layers on in every frame: overlays A (the system
// command's shade) and B (the script's tint) are drawn while it runs.
TEST_F(engc_play, ThePlaySceneTurnsTheScreenOverlaysOn) {
    engc_part_overlays_init();
    files(2);
    start(2);
    frames(1);
    EXPECT_EQ(engc_screen_overlays.enable, 1);
    engc_part_overlays_reset();
    EXPECT_EQ(engc_screen_overlays.enable, 0);
    frames(1);
    EXPECT_EQ(engc_screen_overlays.enable, 1) << "again in the next frame";
}

TEST_F(engc_play, ScenariosAboveElevenOrWithoutFilesGoBackToTheSelect) {
    start(12);
    frames(4);
    EXPECT_EQ(P.next_scene, 14);
    start(3);   // no files on record
    const std::string log = logged([&] { frames(4); });
    EXPECT_NE(log.find("engc: scenario 3 did not load; back to the scenario select"), std::string::npos) << log;
    EXPECT_EQ(P.state, kPlayLeave);
    EXPECT_EQ(P.next_scene, 2) << "the select is registered; 14 is not";
}

TEST_F(engc_play, TenLoadsLeaveTheHeapAsItWas) {
    files(2);
    auto in_use = [] { return gmem_heaps.large->in_use + gmem_heaps.small->in_use; };
    start(2);
    frames(4);
    const uint64_t before = in_use();
    for (int k = 0; k < 10; k++) {
        start(2);
        frames(4);
        ASSERT_EQ(P.state, kPlay);
    }
    EXPECT_EQ(in_use(), before);
}

TEST_F(engc_play, ActionsLeaveForTheirScenesOrAreRefused) {
    struct Case {
        int32_t action;
        uint32_t shared;
        bool taken;
        uint8_t state;
        int32_t next, word_a, word_b;
        int sounds5;
    };
    const Case cases[] = {
        {0, 0, true, kPlayLeave, 7, 3, 1, 0},       {1, 0, true, kPlayLeave, 7, 3, 0, 0},
        {2, 0, true, kPlayLeave, 7, 3, 2, 0},       {3, 0, true, kPlayLeave, 6, -9, -9, 0},
        {3, 0x40, false, kPlay, -9, -9, -9, 1},     {4, 0, true, kPlayLeave, 12, -9, -9, 0},
        {4, 0x100, false, kPlay, -9, -9, -9, 1},    {8, 0, true, kPlayPause, -9, -9, -9, 0},
        {8, 0x4000, false, kPlay, -9, -9, -9, 0},   {9, 0, true, kPlayLeave, 11, -9, -9, 0},
        {9, 0x200, false, kPlay, -9, -9, -9, 1},    {10, 0, true, kPlayFastForward, -9, -9, -9, 0},
        {11, 0, false, kPlay, -9, -9, -9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        P = {};
        P.next_scene = -9;
        engc_set_word_a(-9);
        engc_set_word_b(-9);
        engc_state_bank->start_word = 0;
        engc_state_bank->shared_flags = c.shared;
        g_draws.clear();
        EXPECT_EQ(cscene_play_do_action(c.action), c.taken);
        EXPECT_EQ(P.state, c.state);
        EXPECT_EQ(P.next_scene, c.next);
        EXPECT_EQ(cscene_word_a, c.word_a);
        EXPECT_EQ(cscene_word_b, c.word_b);
        EXPECT_EQ(count("sound 5"), c.sounds5);
        EXPECT_EQ(engc_state_bank->start_word, c.action == 0 ? 3 : 0);
    }
}

TEST_F(engc_play, PlayInputOpensMenusAndRunsSlotActions) {
    uint8_t* sys = (uint8_t*)engc_system_record;
    struct Case {
        const char* what;
        Pad pad;
        uint8_t alt;
        uint32_t shared;
        uint8_t state;
        int32_t next;
        uint8_t stick = kPlayMenuFadeFrames;   // the stick menu's fade as the frame starts: whole
    };
    const Case cases[] = {
        {"button 7 opens the quick menu", Pad{{7}}, 0, 0, kPlayQuickMenu, -9},
        {"button 15 does so only in the other layout", Pad{{15}}, 0, 0, kPlay, -9},
        {"button 15 in the other layout", Pad{{15}}, 2, 0, kPlayQuickMenu, -9},
        {"button 4 opens the menu", Pad{{4}}, 0, 0, kPlayLeave, 4},
        {"not while bit 0x2 is set", Pad{{4}}, 0, 0x2, kPlay, -9},
        {"button 6 pauses", Pad{{6}}, 0, 0, kPlayPause, -9},
        {"not while bit 0x4000 is set", Pad{{6}}, 0, 0x4000, kPlay, -9},
        {"button 8 runs slot 15 (load)", Pad{{8}}, 0, 0, kPlayLeave, 7},
        {"locked by bit 0x1000", Pad{{8}}, 0, 0x1000, kPlay, -9},
        {"stick right with button 5 runs slot 18 (chart)", Pad{{5}, {}, 100, 0}, 0, 0, kPlayLeave, 12},
        {"stick up with button 5 runs slot 17 (collection)", Pad{{5}, {}, 0, -100}, 0, 0, kPlayLeave, 6},
        {"stick X wins over stick Y", Pad{{5}, {}, -100, -100}, 0, 0, kPlayLeave, 11},
        {"a stick without button 5 skips the action buttons", Pad{{7}, {}, 100, 0}, 0, 0, kPlay, -9},
        {"button 5 takes nothing while the stick menu fades in", Pad{{5}, {}, 100, 0}, 0, 0, kPlay, -9, 7},
        {"nor as it opens", Pad{{5}, {}, 0, -100}, 0, 0, kPlay, -9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        to_play();
        sys[8] = c.alt;
        sys[15] = 1, sys[16] = 0, sys[17] = 3, sys[18] = 4, sys[19] = 5, sys[20] = 9;
        engc_state_bank->shared_flags = c.shared;
        P.next_scene = -9;
        P.stick_level = c.stick;
        g_draws.clear();
        frames(1, c.pad);
        EXPECT_EQ(P.state, c.state);
        EXPECT_EQ(P.next_scene, c.next);
    }
}

TEST_F(engc_play, StickMenuDrawsTheFourSlotNames) {
    to_play();
    uint8_t* sys = (uint8_t*)engc_system_record;
    sys[17] = 0, sys[18] = 1, sys[19] = 2, sys[20] = 12;   // 12: no action, no name
    engc_state_bank->shared_flags = 0x4000;                // the pause held: A alone in the hub
    P.stick_level = kPlayMenuFadeFrames;   // standing whole
    g_draws.clear();
    frames(1, Pad{{}, {}, 0, 100});   // stick down: direction 2
    EXPECT_EQ(P.state, kPlay);
    EXPECT_EQ(count("cover 4900 480x272"), 1);
    const CPlayData& d = cscene_play_data();
    int highlighted = 0;
    for (const std::string& s : g_draws)
        if (s.find(std::string(" ") + d.action_names[2] + " 4") != std::string::npos) highlighted++;
    EXPECT_EQ(highlighted, 1);
    // The prompt (A and its word) stands in the hub the actions are laid round (160..320 x
    // 104..128), in front of it: not alone in the screen's corner.
    int prompts = 0;
    for (const std::string& s : g_draws) {
        int x, y, z;
        const bool disc = sscanf(s.c_str(), "window 0 %d,%d %d", &x, &y, &z) == 3;
        const bool word = !disc && s.find(std::string(" ") + d.prompt + " ") != std::string::npos &&
                          sscanf(s.c_str(), "text %d,%d", &x, &y) == 2;
        if (!disc && !word) continue;
        prompts++;
        EXPECT_TRUE(x >= 160 && x < 300 && y >= 104 && y < 118) << s;
    }
    EXPECT_EQ(prompts, 2) << "the prompt's disc and word";
}

// The quick menu's panel, its window's rows and texts as drawn: the panel at depth 4801, each
// text's place and its width (its two-byte units measured as the scene's text drawing lays them).
struct QuickPanel {
    int x = 0, y = 0, w = 0, h = 0, top = 1000, bottom = -1000, right = 0, left_disc = 1000, texts = 0, windows = 0;
    bool names_the_log = false;
};
QuickPanel quick_panel(const CPlayData& d) {
    QuickPanel q;
    for (const std::string& s : g_draws) {
        int x, y, z, w, h, n = 0;
        if (sscanf(s.c_str(), "sprite %d,%d %d %dx%d", &x, &y, &z, &w, &h) == 5 && z == 4801) q.x = x, q.y = y, q.w = w, q.h = h;
        if (sscanf(s.c_str(), "window %d %d,%d %d", &w, &x, &y, &z) == 4) q.windows++, q.left_disc = std::min(q.left_disc, x);
        if (sscanf(s.c_str(), "text %d,%d %n", &x, &y, &n) == 2 && n > 0) {
            const std::string t = s.substr((size_t)n, s.rfind(' ') - (size_t)n);
            q.texts++;
            q.top = std::min(q.top, y), q.bottom = std::max(q.bottom, y);
            q.right = std::max(q.right, x + engc_part_text_metric(t.c_str(), 0, 0));
            q.names_the_log |= t == std::string(d.quick[0]);
        }
    }
    return q;
}

TEST_F(engc_play, QuickMenuRowsAndKeys) {
    files(2, "message 16 142 1\n\"FIRST\"\nwait_key 0 1\nmessage_end\nmessage 16 142 2\n\"SECOND\"\nwait_key 0 2\n"
             "message_end");
    start(2);
    frames(4);
    for (int k = 0; k < 100 && cscr_context_busy(0); k++) frames(1);
    ASSERT_EQ(P.state, kPlay);
    const CPlayData& d = cscene_play_data();
    // At the first message nothing is logged yet: the log refuses to open, and its key is not named.
    P.state = kPlayQuickMenu;
    P.quick_level = kPlayMenuFadeFrames;   // standing whole
    g_draws.clear();
    frames(1);
    QuickPanel q = quick_panel(d);
    EXPECT_FALSE(q.names_the_log) << "the log's key named where the log does not open";
    EXPECT_EQ(q.windows, 4);
    EXPECT_EQ(q.texts, 4);
    frames(1, Pad{{12}});
    EXPECT_EQ(P.state, kPlayQuickMenu) << "up opens no log yet";
    frames(1, Pad{{6}});
    ASSERT_EQ(P.state, kPlay);
    // On at the second message: the first is logged, and the log's key stands with the others.
    frames(1, Pad{{5}});
    for (int k = 0; k < 100 && cscr_context_busy(0); k++) frames(1);
    ASSERT_EQ(cscr_context_last_message(0), 2);
    P.state = kPlayQuickMenu;
    P.quick_level = kPlayMenuFadeFrames;   // standing whole
    g_draws.clear();
    frames(1);
    q = quick_panel(d);
    EXPECT_TRUE(q.names_the_log);
    EXPECT_EQ(q.windows, 5);   // title and four entries, one icon each, normal layout
    EXPECT_EQ(q.texts, 5);
    frames(1, Pad{{5}});
    EXPECT_EQ(P.state, kPlay);
    EXPECT_TRUE(engc_state_bank->shared_flags & kCscrSharedAuto);   // wait mode on

    ((uint8_t*)engc_system_record)[8] = 2;
    engc_state_bank->shared_flags = 0;
    P.state = kPlayQuickMenu;
    P.quick_level = kPlayMenuFadeFrames;   // standing whole
    g_draws.clear();
    frames(1, Pad{{14, 12}});   // the first matching key wins: only closes
    EXPECT_EQ(P.state, kPlay);
    EXPECT_EQ(engc_state_bank->shared_flags & kCscrSharedAuto, 0u);
    EXPECT_EQ(count("window "), 8);

    // In both layouts the panel holds its rows with like room above the first and below the last
    // (a text's letters stand 5 to 15 units below its y), and as much room right of the widest
    // text as left of the discs.
    for (uint8_t layout : {0, 2}) {
        ((uint8_t*)engc_system_record)[8] = layout;
        P.state = kPlayQuickMenu;
        P.quick_level = kPlayMenuFadeFrames;
    P.quick_level = kPlayMenuFadeFrames;   // standing whole
        g_draws.clear();
        frames(1);
        q = quick_panel(d);
        ASSERT_GT(q.h, 0) << "layout " << (int)layout << ": no panel";
        const int above = q.top + 5 - q.y, below = q.y + q.h - (q.bottom + 15);
        const std::string panel = std::to_string(q.x) + "," + std::to_string(q.y) + " " + std::to_string(q.w) + "x" +
                                  std::to_string(q.h);
        EXPECT_LE(std::abs(below - above), 4) << "layout " << (int)layout << ": the panel " << panel << " has " << above
                                              << " units above its first row's letters and " << below << " below its last's";
        EXPECT_GE(below, 4) << "layout " << (int)layout;
        const int left = q.left_disc - q.x, right = q.x + q.w - q.right;
        EXPECT_TRUE(right >= 4 && std::abs(right - left) <= 2)
            << "layout " << (int)layout << ": the panel " << panel << " has " << left << " units left of its discs and "
            << right << " right of its widest text";
    }
}

TEST_F(engc_play, PauseOpensForSixteenFramesAndClosesOnItsInput) {
    to_play();
    frames(1, Pad{{6}});
    ASSERT_EQ(P.state, kPlayPause);
    frames(1);   // set-up
    EXPECT_EQ(P.sub, 1);
    frames(16);
    EXPECT_EQ(P.sub, 2);
    frames(1, Pad{{17}});
    EXPECT_EQ(P.sub, 3);
    frames(15);
    EXPECT_EQ(P.state, kPlayPause);
    frames(1);
    EXPECT_EQ(P.state, kPlay);
}

// Two messages that wait for the player.
const char* const kTwoMessages = "message 16 142 1\n\"FIRST\"\nwait_key 0 1\nmessage_end\n"
                                 "message 16 142 2\n\"SECOND\"\nwait_key 0 2\nmessage_end";

// Started while the first message waits, the fast-forward passes that wait and runs to the next
// message that was never read, which ends the run; the display is rebuilt and play goes on there.
// A run that ends the script instead leaves play with the group byte still raised.
TEST_F(engc_play, FastForwardRunsToTheNextUnreadMessageOrTheScriptsEnd) {
    files(2, kTwoMessages);
    start(2);
    frames(4);
    for (int k = 0; k < 100 && cscr_context_busy(0); k++) frames(1);
    ASSERT_EQ(cscr_context_last_message(0), 1);
    P.state = kPlayFastForward;
    P.sub = 0;
    frames(1);
    EXPECT_EQ(gutil_snd_state.groups[1].tag, 1);
    frames(15);   // the fade-out, then the run starts
    EXPECT_EQ(P.sub, 2);
    for (int k = 0; k < 100 && P.state == kPlayFastForward; k++) frames(1);
    EXPECT_EQ(P.state, kPlay);
    EXPECT_EQ(gutil_snd_state.groups[1].tag, 0);
    EXPECT_EQ(cscr_context_last_message(0), 2);
    EXPECT_FALSE(cscr_rebuild_end_pending());
    EXPECT_GT(count("loading"), 0);

    to_play();   // one message, then the end
    P.state = kPlayFastForward;
    P.sub = 0;
    for (int k = 0; k < 100 && P.state == kPlayFastForward; k++) frames(1);
    EXPECT_EQ(P.state, kPlayLeave);
    EXPECT_EQ(P.next_scene, -1);
    EXPECT_EQ(gutil_snd_state.groups[1].tag, 1);
}

// The story's checkpoints in the event ring, as "script message".
std::vector<std::string> checkpoints() {
    std::vector<std::string> v;
    const EngcStateBank* b = engc_state_bank;
    for (uint16_t k = b->ring_read; k != b->ring_write; k = (uint16_t)((k + 1) % 16384))
        if (b->ring_kind[k] == 3) v.push_back(std::to_string(b->ring_a[k]) + " " + std::to_string(b->ring_b[k]));
    return v;
}

// A reload runs the script again with nothing shown or logged up to the saved message, which the
// context then shows and waits on. The replay of the display takes 36 frames (stages 0 to 3 two
// each, stage 9 twenty-one, the other seven one each); the page is put up under the black, and
// once it stands the fade-in takes 31.
TEST_F(engc_play, ReloadRunsToTheSavedMessageAndRebuildsTheDisplay) {
    files(2, kTwoMessages);
    engc_state_bank->resume_script = 1;
    engc_state_bank->resume_message = 2;
    start(2);
    cscene_play_request_reload();
    frames(4);
    EXPECT_EQ(P.state, kPlayRestore);
    frames(1);
    EXPECT_EQ(count("cover 100 480x272"), 1);
    frames(3);   // the page, a spare frame and the start of the run
    ASSERT_EQ(P.sub, 4);
    EXPECT_TRUE(cscr_rebuild_active());
    for (int k = 0; k < 50 && P.sub == 4; k++) frames(1);
    ASSERT_EQ(P.sub, 5);
    EXPECT_FALSE(cscr_rebuild_active());
    EXPECT_EQ(cscr_context_last_message(0), 2);
    EXPECT_EQ(checkpoints(), std::vector<std::string>{"1 2"}) << "message 1 ran without logging";
    frames(35);
    EXPECT_EQ(P.sub, 5);
    frames(1);
    EXPECT_EQ(P.sub, 6);
    frames(1);
    EXPECT_EQ(P.sub, 7);
    for (int k = 0; k < 60 && P.sub == 7; k++) {
        EXPECT_EQ(engc_fade.colour[3], 255.0f) << "the black stands while the page is put up";
        frames(1);
    }
    ASSERT_EQ(P.sub, 8);
    EXPECT_EQ(engc_fade.target[3], 0.0f) << "the fade-in has started";
    EXPECT_FALSE(cscr_context_busy(0)) << "the saved message stands as the fade starts";
    EXPECT_EQ(cscr_context_last_message(0), 2);
    frames(30);
    EXPECT_EQ(P.state, kPlayRestore);
    frames(1);
    EXPECT_EQ(P.state, kPlay);
    for (int k = 0; k < 100 && cscr_context_busy(0); k++) frames(1);
    EXPECT_EQ(cscr_context_last_message(0), 2) << "the context waits on the saved message";
    EXPECT_EQ(P.state, kPlay);

    // A saved message the script does not reach, and the saved message's number in another script
    // than the one that runs: either way the script ends during the run and play ends.
    for (const int32_t saved_script : {1, 2}) {
        SCOPED_TRACE("saved script " + std::to_string(saved_script));
        engc_state_bank->resume_script = saved_script;
        engc_state_bank->resume_message = saved_script == 1 ? 7 : 2;
        start(2);
        cscene_play_request_reload();
        for (int k = 0; k < 50 && P.state != kPlayLeave; k++) frames(1);
        EXPECT_EQ(checkpoints(), std::vector<std::string>{"1 2"}) << "the run logged nothing";
        EXPECT_EQ(P.state, kPlayLeave);
        EXPECT_EQ(P.next_scene, -1);
    }

    files(2, "");   // a script that ends at once
    start(2);
    cscene_play_request_reload();
    frames(4 + 5);
    EXPECT_EQ(P.state, kPlayLeave);
    EXPECT_EQ(P.next_scene, -1);
}

// A choice in message 2, then a branch for each answer and a message both branches lead to.
const char* const kChoiceStory =
    "message 16 142 1\n\"FIRST\"\nwait_key 0 1\nmessage_end\n"
    "message 16 142 2\n\"WHICH?\"\nline_end 0 0\nchoice_begin\n"
    "choice_item 0 0 0\n\"LEFT\"\nchoice_item_end\nchoice_item 0 0 0\n\"RIGHT\"\nchoice_item_end\n"
    "choice_end\nmessage_end\n"
    "if_result 0 0 2\nmessage 16 142 3\n\"WEST\"\nwait_key 0 3\nmessage_end\nend_if_result\n"
    "if_result 1 0 2\nmessage 16 142 4\n\"EAST\"\nwait_key 0 4\nmessage_end\nend_if_result\n"
    "message 16 142 5\n\"ON\"\nwait_key 0 5\nmessage_end";

// A save made after a choice of the same script: the rebuild replays the script from its top and
// nobody is there to choose, so the choice takes the answer whose branch begins the message the
// player reached after it (the saved one). Each case plays the story, answers, runs to the saved
// message, takes the ring back to that message's checkpoint as a load does, and reloads.
TEST_F(engc_play, ReloadAfterAChoiceTakesTheAnswerGivenBeforeTheSave) {
    struct Case {
        int down;        // cursor moves before the decision (0: LEFT, 1: RIGHT)
        int saved;       // the message the save is made on
        bool wipe;       // the save's ring holds no entries of the story
        int answer;      // the answer the rebuild must take
        bool log_line;   // nothing tells the answer: the first item, and one log line
    };
    // By hand from kChoiceStory: LEFT (0) begins message 3, RIGHT (1) message 4; message 5 follows
    // both branches. Saved on 5 after RIGHT, the ring's checkpoint after message 2's is message 4's.
    // With the ring wiped only the saved message is known, and no branch begins message 5.
    const Case cases[] = {
        {0, 3, false, 0, false}, {1, 4, false, 1, false}, {1, 5, false, 1, false}, {1, 5, true, 0, true}};
    for (const Case& t : cases) {
        SCOPED_TRACE("saved message " + std::to_string(t.saved));
        files(2, kChoiceStory);
        start(2);
        frames(4);
        for (int k = 0; k < 200 && cscr_context_last_message(0) != t.saved; k++) {
            if (cscr_context_in_state9(0)) {
                for (int d = 0; d <= t.down; d++) cscr_choice_cursor_down(0);   // from none: 0, then 1
                ASSERT_TRUE(cscr_choice_select(0));
            } else if (!cscr_context_busy(0)) {
                cscr_context_advance_page(0);
            }
            frames(1);
        }
        ASSERT_EQ(cscr_context_last_message(0), t.saved);
        engc_state_bank->resume_script = 1;
        engc_state_bank->resume_message = t.saved;
        cscr_apply_state_commands(0, 1, t.saved);
        if (t.wipe) {
            memset(engc_state_bank->ring_kind, 0, sizeof engc_state_bank->ring_kind);
            engc_state_bank->ring_read = engc_state_bank->ring_write;
        }

        start(2);
        cscene_play_request_reload();
        const std::string log = logged([&] {
            for (int k = 0; k < 60 && !(P.state == kPlayRestore && P.sub >= 5); k++) frames(1);
        });
        ASSERT_EQ(P.state, kPlayRestore);
        ASSERT_EQ(P.sub, 5) << "the rebuild reached the saved message";
        EXPECT_FALSE(cscr_rebuild_active());
        EXPECT_EQ(cscr_context_last_message(0), t.saved);
        EXPECT_EQ(cscr_system.contexts[0].answer, t.answer);
        EXPECT_EQ(log.find("engc: no recorded answer for the choice of script 1 message 2; the first item is taken") !=
                      std::string::npos,
                  t.log_line)
            << log;
    }

    // Saved on message 4 of another script, with no checkpoint of this one: RIGHT's branch begins
    // this script's message 4, which is not the saved one, so nothing tells the answer; the first
    // item is taken with the log line, and the run goes on to the script's end.
    files(2, kChoiceStory);
    engc_state_bank->resume_script = 2;
    engc_state_bank->resume_message = 4;
    memset(engc_state_bank->ring_kind, 0, sizeof engc_state_bank->ring_kind);
    engc_state_bank->ring_read = engc_state_bank->ring_write;
    start(2);
    cscene_play_request_reload();
    const std::string log = logged([&] {
        for (int k = 0; k < 100 && P.state != kPlayLeave; k++) frames(1);
    });
    EXPECT_EQ(P.state, kPlayLeave);
    EXPECT_NE(log.find("engc: no recorded answer for the choice of script 1 message 2; the first item is taken"),
              std::string::npos)
        << log;
}

}  // namespace
