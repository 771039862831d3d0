// Engine C's save killed at every instant (tests/game/save/save_play_kill.h): its save and load
// scene (7) through the handler registry saves into slot 3, picked by a list the child scripts;
// the slot's summary line is the bank's caption of the two names.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/save/save_data.h"
#include "game/engine_c/scenes/save.h"
#include "game/save/shared_record.h"
#include "tests/game/save/save_play_kill.h"

using namespace save_play_kill;

namespace {

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new PlayEnv);

// The child's scripted answers. The list's second operation in this table's order never touches
// them; the first takes one from the front per call and leaves the result as it was when none
// remain.
std::deque<CListResult> g_picks;
const CSaveListOps kList = {
    [](CList*, int32_t, const CSlotDirectory*, CListResult* p) {
        if (g_picks.empty()) return;
        *p = g_picks.front();
        g_picks.pop_front();
    },
    [](CList*, const CSlotDirectory*, const uint8_t*) {},
    [](CList*, const CSlotDirectory*) {},
    [](const CList*, const CSlotDirectory*, CListResult* p) { *p = {0, 3, 1, 0}; },
};

// Clears the registry's current handler and started flag before asking for scene 7, so a second
// run in the same process enters the scene afresh. The loop ends when another handler becomes
// current, or after 30,000 frames.
void run(int32_t return_scene, int32_t mode) {
    engc_set_word_a(return_scene);
    engc_set_word_b(mode);
    engc_handlers.current = nullptr;
    engc_handlers.started = 0;
    engc_set_initial_handler(7);
    for (int f = 0; f < 30000 && engc_handlers.current_id == 7; f++) {
        engc_handlers_frame();
        frame_watch();
    }
}

// The records are zeroed before the scene reads them, and resume_code is set after its memset,
// which would otherwise leave 0. Handlers 1 to 4 do nothing: they give the scene somewhere to go,
// which ends run().
void boot() {
    memset(engc_state_bank, 0, sizeof *engc_state_bank);
    memset(engc_system_record, 0, sizeof *engc_system_record);
    memset(&gutil_save_record, 0, sizeof gutil_save_record);
    gutil_save_record.resume_code = -1;
    cscene_save_file_init();
    cscene_save_list_ops_set(&kList);
    engc_handlers_init();
    for (int32_t id : {1, 2, 3, 4}) engc_register_handler(id, [](int32_t) {});
    engc_register_handler(7, cscene_save_step);
    engc_work_block_free();
    cscene_continue_flag = 0;
    run(1, 3);
}

void save(int gen) {
    char name[32];
    snprintf(name, sizeof name, "gen %d", gen);
    engc_set_name(0, name);
    engc_set_name(1, "x");
    engc_state_bank->start_word = 2;
    // Two answers in order: the first names slot 3, the second has just its fourth value set.
    // Assigning the queue also drops answers left from an earlier run.
    g_picks = {{0, 3, 1, 0}, {0, 0, 0, 1}};
    run(4, 1);
}

Slots files() {
    Slots m;
    for (int s = 0; s < kEngcSlots; s++) {
        char name[64];
        engc_slot_file_name(s, name);
        const std::string f = on_disk(name);
        // Only a file of exactly the bank's size is copied, so a missing or cut-off file counts as
        // no save and the memcpy stays within the bank.
        if (f.size() != sizeof(CGameBank)) continue;
        auto bank = std::make_unique<CGameBank>();
        memcpy((void*)bank.get(), f.data(), f.size());
        if (int g = gen_of_text(bank->caption_a)) m[s] = g;
    }
    return m;
}

Slots listed() {
    Slots m;
    const CSlotDirectory& d = engc_system_record->directory;
    for (int s = 0; s < kEngcSlots; s++)
        if (d.used[s] & 1) m[s] = gen_of_text(d.line1[s]);
    return m;
}

}  // namespace

const SaveGame save_play_kill::kGame = {
    "engc", "play_faults.save_engc_killed_at_any_instant_leaves_a_consistent_profile", boot, save, files, listed,
};

TEST(play_faults, save_engc_killed_at_any_instant_leaves_a_consistent_profile) { kill_sweep(); }
