// Engine B's save killed at every instant (tests/game/save/save_play_kill.h): its save data screen
// through the part manager saves into the slot list's first row, every question confirmed.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "game/engine_b/engb_list.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/save.h"
#include "game/engine_b/script/script.h"
#include "game/util/task_slots.h"
#include "tests/game/save/save_play_kill.h"

using namespace save_play_kill;

namespace {

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new PlayEnv);

// The policy's presses for one frame: run() clears the array before each policy call, so a button
// must be set again in every frame that should see it.
int32_t g_buttons[16];
const EngbListInput kInput = {
    [](int32_t b) { return b >= 0 && b < 16 ? g_buttons[b] : 0; },
    [](int32_t) {},
};

// Enters screen 10 and steps frames until the screen is neither 10 nor 11. The policy sets its
// buttons before the update, so the same frame reads them; 30,000 frames bound a screen that never
// leaves. A null policy presses nothing.
void run(const std::function<void()>& policy) {
    engb_screen = 10;
    for (int f = 0; f < 30000 && (engb_screen == 10 || engb_screen == 11); f++) {
        memset(g_buttons, 0, sizeof g_buttons);
        if (policy) policy();
        b_parts_update();
        frame_watch();
    }
}

void boot() {
    engb_list_input_set(&kInput);
    engb_save_mode_boot();
    engb_save_screen_set_return_a(600);
    run(nullptr);
}

// The slot's title is made of names 0 and 1.
void save(int gen) {
    engb_game_bank->vars[5] = (int32_t)kMagic;
    engb_game_bank->vars[6] = gen;
    char name[32];
    snprintf(name, sizeof name, "gen %d", gen);
    engb_set_name(0, name);
    engb_set_name(1, "x");
    engb_save_mode_save(201);
    engb_save_screen_set_return_a(600);
    // An open popup is answered first, whatever state the list is in. Row 0 is pressed only once
    // it has settled: with button 5 until system_written() is true, then with 6, so that the loop
    // does not pick the row again.
    run([] {
        BRecordList* l = engb_save_slot_list();
        if (bscr_popup) {
            auto* d = (BPopupData*)bscr_popup->data;
            d->state = 1;
            d->result = 1;
        } else if (l->state == 1 && l->rows[0].settled) {
            g_buttons[system_written() ? 6 : 5] = 2;
        } else if (l->state == 3 || l->state == 4) {
            g_buttons[5] = 2;
        }
    });
}

Slots files() {
    Slots m;
    for (int s = 0; s < kEngbSlots; s++) {
        char name[64];
        engb_save_slot_name(s, name, sizeof name);
        // A generation of 0 means nothing usable was found and leaves the slot out of the map, so
        // a save's generation must not be 0.
        if (int g = gen_of_marked(on_disk(name))) m[s] = g;
    }
    return m;
}

Slots listed() {
    Slots m;
    // Unlike files(), a slot marked used is entered even when its title yields 0.
    for (int s = 0; s < kEngbSlots; s++)
        if (engb_slot_directory->used[s] & 1) m[s] = gen_of_text(engb_slot_directory->title[s]);
    return m;
}

}  // namespace

const SaveGame save_play_kill::kGame = {
    "engb", "play_faults.save_engb_killed_at_any_instant_leaves_a_consistent_profile", boot, save, files, listed,
};

TEST(play_faults, save_engb_killed_at_any_instant_leaves_a_consistent_profile) { kill_sweep(); }
