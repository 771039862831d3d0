// Program 0 end to end: quil's default run in this process on the null back end, a fresh profile
// and the input script tests/fixtures/input/p0_story.txt, which takes the start-up menu to the
// first game, through its title, and plays its story: its first message, a visit to the map, the
// name entry, its second message, the save point (slot 0), the choice and the first choice's entry.
// After every present the run notes the mode word when it changed, the numbered message the play
// screen began when it changed and every message the text log gained; once the story has ended
// and the scenario select screen is back, it leaves program 0 for the start-up menu. The modes
// match tests/fixtures/p0_e2e_modes.txt, worked out from the screens' code (that file says how).
// A second run on the same profile (tests/fixtures/input/p0_load.txt) takes the title's continue,
// loads slot 0 and leaves once the resumed story has logged its message. In both runs the blocks
// that the frame of the boot's registration took in the game heaps are the boot's; the heaps are
// walked after every present, and once program 0 has been left each of them must have been given
// back.
#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/app/app.h"
#include "game/app/flow.h"
#include "game/engine_b/engine_b.h"
#include "game/foundation/heaps.h"
#include "game/gfx/gfx_memory.h"
#include "game/menu/menu_program.h"
#include "game/program0/map_data.h"
#include "game/program0/program0.h"
#include "game/program0/script.h"
#include "runtime/core/cfg.h"
#include "runtime/loader/build_config.h"
#include "platform_modules/embedded_set.h"
#include "tests/common/test_util.h"
#include "tests/game/app/app_run_env.h"

namespace {

using app_run::built_for_the_embedded_set;
using app_run::lines_with;
using app_run::note;

// Holds a space's lock word, as the allocator's own calls do, while the space is walked.
struct HeldSpace {
    Mspace* m;
    explicit HeldSpace(Mspace* space) : m(space) {
        while (__atomic_exchange_n(&m->lock, 1u, __ATOMIC_ACQUIRE)) sched_yield();
    }
    ~HeldSpace() { __atomic_store_n(&m->lock, 0u, __ATOMIC_RELEASE); }
};

// The chunks in use in the game heaps' two spaces, (payload address, chunk size) each, walked from
// the chunk after a space's state record to its top chunk by the chunks' size words.
using Blocks = std::set<std::pair<uint64_t, uint64_t>>;
Blocks live_blocks() {
    Blocks in_use;
    for (Mspace* m : {gmem_heaps.large, gmem_heaps.small}) {
        if (!m) continue;
        const HeldSpace held(m);
        uint64_t c = (uint64_t)(uintptr_t)m - 16 + kMspaceStateChunk;
        c += (32 - ((c + 16) & 31)) & 31;
        const uint64_t top = (uint64_t)(uintptr_t)m->top;
        while (c < top) {
            const uint64_t head = ((const MChunk*)(uintptr_t)c)->head, size = head & ~7ull;
            if (size == 0) {
                note("heap walk stopped\n");
                break;
            }
            if (head & 2) in_use.insert({c + 16, size});
            c += size;
        }
    }
    return in_use;
}

Blocks g_boot_blocks;   // taken by the boot and not given back since
int32_t g_last_mode = -1;
int32_t g_logged, g_entry, g_line;
bool g_story_ran, g_leaving, g_load_run, g_map_noted, g_resumed;

void leave() {
    g_leaving = true;
    app_game_selector.requested = 3;
}

// Drops the boot's blocks that are no longer in use; a block given back stays dropped, even when
// a later request gets the same place.
void boot_blocks_given_back(const Blocks& live) {
    for (auto b = g_boot_blocks.begin(); b != g_boot_blocks.end();) b = live.count(*b) ? std::next(b) : g_boot_blocks.erase(b);
}

void present(RendererContext* ctx) {
    app_run::game_ops()->display_present(ctx);
    if (app_game_selector.running != 0 || g_leaving) return;
    boot_blocks_given_back(live_blocks());
    if (mode_word != g_last_mode) {
        note("mode " + std::to_string(mode_word) + "\n");
        g_last_mode = mode_word;
        // The resumed message has ended and the save point has faded the page out to its list.
        if (g_resumed && mode_word == 10) return leave();
    }
    if (mode_word == 201 && (mscr_last_message_entry != g_entry || mscr_last_message_line != g_line)) {
        g_entry = mscr_last_message_entry;
        g_line = mscr_last_message_line;
        note("message " + std::to_string(g_entry) + " " + std::to_string(g_line) + "\n");
    }
    for (; g_logged < mscr_log_count(); g_logged++) {
        const int32_t i = (mscr_log.log_head + g_logged) % kMscrLogSlots;
        note("log " + std::to_string(mscr_log.log_entries[i]) + " " + std::to_string(mscr_log.log_lines[i]) + "\n");
        // The loaded game has logged the message it resumed at.
        if (g_load_run && g_story_ran && mscr_log.log_entries[i] == 1 && mscr_log.log_lines[i] == 2) g_resumed = true;
    }
    // The map's own sprites (its buildings) are drawn while the map screen shows (the sprite
    // pass draws the map's records while context 0's map bit is set, the story's sprites else).
    if (mode_word == 701 && mode_map_state.state == 1 && !g_map_noted) {
        g_map_noted = true;
        note(std::string("map ") + (mode_window_flag62(0) ? "shows its sprites" : "hides its sprites") + "\n");
    }
    if (mode_word == 201) g_story_ran = true;
    if (g_story_ran && mode_word == 801) leave();
}

void p0_init(int32_t) {
    flow_init_hook();
}

// The frame whose boot hook registers the boot's files: the blocks it took are the boot's.
void p0_frame() {
    const bool booting = !mode_boot_done;
    const Blocks before = booting ? live_blocks() : Blocks();
    flow_frame_hook();
    if (!booting || !mode_boot_done) return;
    // The device's list of CPU-written ranges grows with any texture: it is the device's.
    const uint64_t ranges = gdev_memory ? (uint64_t)(uintptr_t)gdev_memory->written.begin : 0;
    for (const auto& b : live_blocks())
        if (!before.count(b) && b.first != ranges) g_boot_blocks.insert(b);
    note("boot took " + std::to_string(g_boot_blocks.size()) + "\n");
}

// Leaving program 0 notes every block of its boot still in use and ends the run at the next present.
void p0_fini() {
    flow_fini_hook();
    boot_blocks_given_back(live_blocks());
    for (const auto& b : g_boot_blocks) {
        note("kept " + std::to_string(b.second) + " bytes\n");
    }
    note("left\n");
    rt_config()->seconds = 1e-6;
}

const AppProgram kPrograms[kAppPrograms] = {
    {p0_init, p0_frame, flow_late_hook, p0_fini, scr_effects_active},
    {[](int32_t) { b_init(); }, b_frame, b_late, b_fini, b_fx_paused},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {gutil_menu_program_init, gutil_menu_program_frame, nullptr, gutil_menu_program_fini, nullptr},
};

// The run's bound is world time, which follows the wall clock but counts at most 1/15 s a frame:
// 200 s cannot end a run before its script's last press (tick 2540, 170 s at that rate) however
// loaded the machine is. A run ends itself once program 0 is left.
[[noreturn]] void story_run(const TempDir& t, const char* script, const char* notes, bool load_run) {
    g_load_run = load_run;
    if (!freopen(t.at(std::string(notes) + ".log").c_str(), "w", stderr)) _exit(3);
    setvbuf(stderr, nullptr, _IONBF, 0);
    app_run::scripted_run(t, notes, present, kPrograms, script, 200);
}

// Program 0 was left once, and every block its boot took had been given back by then.
void expect_every_block_back(const std::string& notes) {
    EXPECT_EQ(lines_with(notes, "left").size(), 1u) << "program 0 was left for the start-up menu";
    EXPECT_TRUE(lines_with(notes, "heap walk").empty()) << notes;
    const std::vector<std::string> took = lines_with(notes, "boot took ");
    ASSERT_EQ(took.size(), 1u) << notes;
    // At least the two script program images, the text table, the bank table and the map data,
    // which their keepers hold until the release.
    EXPECT_GE(std::stoi(took[0]), 5) << "the boot's files and their keepers' blocks";
    EXPECT_TRUE(lines_with(notes, "kept ").empty()) << notes;
}

}  // namespace

TEST(p0_e2e, the_story_runs_through_its_screens_saves_and_a_second_run_resumes_at_the_saved_message) {
    if (!built_for_the_embedded_set()) GTEST_SKIP() << "built for other ExeFS files";
    const TempDir t;
    EXPECT_EXIT(story_run(t, "p0_story.txt", "story", false), ::testing::ExitedWithCode(0), "");
    const std::string notes = read_file(t.at("story"));
    const std::string log = read_file(t.at("story.log"));
    EXPECT_NE(log.find("p0: the story's entry has ended (3 messages"), std::string::npos) << log;
    // A new game runs the boot script to its end inside one frame.
    EXPECT_EQ(log.find("did not end within"), std::string::npos) << log;

    const std::vector<std::string> golden =
        app_run::golden_lines(std::string(QUIL_SOURCE_DIR) + "/tests/fixtures/p0_e2e_modes.txt");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(lines_with(notes, "mode "), golden) << notes;

    // The story's three messages in its script's order, then the first choice's entry; the third,
    // which asks the choice, has no end and is not logged.
    const std::vector<std::string> messages = {"1 1", "1 2", "1 3", "2 1"};
    EXPECT_EQ(lines_with(notes, "message "), messages) << notes;
    const std::vector<std::string> logged = {"1 1", "1 2", "2 1"};
    EXPECT_EQ(lines_with(notes, "log "), logged) << notes;
    EXPECT_EQ(lines_with(notes, "map "), (std::vector<std::string>{"shows its sprites"})) << notes;
    expect_every_block_back(notes);

    // The second run on that profile: the title (its clip first), the save data screen's load of
    // slot 0 (10, 11) and straight into the running play screen (201: the load stores the saved
    // game's resume mode, no scenario select or play screen enter between). The save was made
    // after the second message had ended, and a restored context starts again at the numbered
    // message it last began: the second, with the first already in the restored text log. Once it
    // ends, the save point opens the save data screen again (10).
    EXPECT_EXIT(story_run(t, "p0_load.txt", "load", true), ::testing::ExitedWithCode(0), "");
    const std::string load = read_file(t.at("load"));
    const std::vector<std::string> load_modes = {"9000", "10", "11",   "100", "101", "1150",
                                                 "1151", "101", "10", "11",  "201", "10"};
    EXPECT_EQ(lines_with(load, "mode "), load_modes) << load;
    EXPECT_EQ(lines_with(load, "message "), (std::vector<std::string>{"1 2"})) << load;
    EXPECT_EQ(lines_with(load, "log "), (std::vector<std::string>{"1 1", "1 2"})) << load;
    expect_every_block_back(load);
}
