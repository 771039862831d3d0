// Program 0's save killed at every instant (tests/game/save/save_play_kill.h): its save data screen
// through the mode machine, on pad 0, saves into the list's first row.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "game/app/sprite_draw.h"
#include "game/gfx/gfx_device.h"
#include "game/pad/gsys_input.h"
#include "game/pad/gutil_pad.h"
#include "game/program0/program0.h"
#include "game/program0/save_screen.h"
#include "game/program0/screens/entry_list.h"
#include "game/save/shared_record.h"
#include "game/util/banks.h"
#include "game/util/mode_frame.h"
#include "game/util/task_slots.h"
#include "tests/game/program0/no_pictures.h"
#include "tests/game/save/save_play_kill.h"

using namespace save_play_kill;

namespace {

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new PlayEnv);

GameSettingsBlock g_settings;
SystemFlagBank g_system;
GameFlagBank g_game;
GameDataBank g_bank;

void press(std::initializer_list<int> buttons) {
    gsys_pad_records[0].pressed = 0;
    for (int b : buttons) gsys_pad_records[0].pressed |= gutil_pad_data().logical_masks[b];
}

void run(const std::function<void()>& pads) {
    mode_word = 10;
    for (int f = 0; f < 30000 && (mode_word == 10 || mode_word == 11); f++) {
        gsys_pad_records[0].pressed = 0;
        if (pads) pads();
        mode_machine_step();
        gutil_task_run(0, 128);   // the list's question
        frame_watch();
    }
}

// The screen's draws (its notices' veils) go nowhere: the child has no GPU device, only a
// table of its keyed states for the draws to name.
const RdrSpriteSink kNoDraws = {
    [](RendererContext*, GameSprite*, uint32_t, float, float) {},
    [](uint32_t, KeyedStateObject* const*, uint32_t, float, float, float, float, float) {},
    [](const RefHandle*, const uint32_t*, KeyedStateObject* const*, uint32_t, float, float, float, float, float, float,
       float, float, float, float, float, float) {},
};

void no_device() {
    static KeyedStateObject* objects[16];
    static GfxDevice device;
    device.keyed.objects = objects;
    device.keyed.object_capacity = 16;
    gdev_device = &device;
    rdr_sprite_sink_set(&kNoDraws);
}

void boot() {
    no_device();
    app_banks.system = &g_system;
    app_banks.game = &g_game;
    app_banks.data = &g_bank;
    app_settings_block = &g_settings;
    gutil_picture_ops_set(&p0_test::kNoPictures);   // the screen's picture is ready at once
    scr_virtual_screen_set(1);
    mode_save_reset();
    mode_save_state = {};
    memset(&gutil_save_record, 0, sizeof gutil_save_record);
    gutil_save_record.resume_code = -1;
    scr_save_clear();
    mode_save_prepare_boot();
    run(nullptr);
}

// The slot's title is made of names 8 and 9.
void save(int gen) {
    g_game.vars[3] = (int32_t)kMagic;
    g_game.vars[4] = gen;
    g_game.word = 201;
    char name[32] = {};
    snprintf(name, sizeof name, "gen %d", gen);
    app_set_name(8, name);
    app_set_name(9, (const char[32]){});
    mode_save_set_kind(2, 201);
    mode_set_word_a(201);
    bool chosen = false;
    run([&] {
        ScrEntryList* L = mode_save_slot_list();
        const int s = scr_list_state(L);
        // The list takes its keys once its page has faded in (step 1).
        if (s == 1 && mode_save_state.step == 1 && L->rows[0].settled) {
            if (system_written()) press({6});
            else if (!chosen) press({5}), chosen = true;
        } else if (s == 2) {
            press({15, 5});
        } else if (s == 3) {
            press({5});
        }
    });
}

Slots files() {
    Slots m;
    for (int s = 0; s < kListEntries; s++) {
        char name[64];
        mode_save_slot_name(name, sizeof name, s);
        if (int g = gen_of_marked(on_disk(name))) m[s] = g;
    }
    return m;
}

Slots listed() {
    Slots m;
    for (int s = 0; s < kListEntries; s++)
        if (g_bank.bytes[kBankFlags + s]) m[s] = gen_of_text((const char*)g_bank.bytes + kBankTitles + kBankTitleSize * s);
    return m;
}

}  // namespace

const SaveGame save_play_kill::kGame = {
    "p0", "play_faults.save_p0_killed_at_any_instant_leaves_a_consistent_profile", boot, save, files, listed,
};

TEST(play_faults, save_p0_killed_at_any_instant_leaves_a_consistent_profile) { kill_sweep(); }
