// Program 0's save data screen given arbitrary files: the input's first byte picks a boot read of
// a system file or a quick load of a slot file (the rest of the input is the file), which the
// screen then checks and applies through the save image's restore, with the job a scripted one;
// a few frames of the program follow.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/app/app.h"
#include "game/app/flow.h"
#include "game/foundation/game_data.h"
#include "game/foundation/heaps.h"
#include "game/gfx/gfx_textures.h"
#include "game/menu/menu_program.h"
#include "game/program0/program0.h"
#include "game/program0/save_screen.h"
#include "game/save/shared_record.h"
#include "game/program0/screens/frames.h"
#include "game/program0/screens/sprites.h"
#include "game/program0/screens/text_queue.h"
#include "game/util/banks.h"
#include "game/util/mode_frame.h"
#include "game/util/task_slots.h"
#include "platform_modules/plt.h"
#include "tests/fuzz/fuzz_game.h"
#include "tests/fuzz/fuzz_util.h"
#include "tests/fuzz/p0_fuzz.h"

namespace {

constexpr uint64_t kHeap = 16ull << 20;
SystemFlagBank g_system;
GameFlagBank g_game;
GameDataBank g_bank;
GameSettingsBlock g_settings;

std::string g_file;
bool g_done;
uint32_t g_result;

const ModeSaveJobOps kJob = {
    [](const SaveRequest*) {
        if (g_done) return false;
        g_done = true;
        return true;
    },
    [] { return g_done; },
    [] { return g_done ? g_result : 0u; },
    [] { return g_done && !g_file.empty() ? (void*)g_file.data() : nullptr; },
    [] { return g_done ? (uint32_t)g_file.size() : 0u; },
    [] { g_done = false; },
};

bool setup() {
    p0_fuzz::screens(kHeap);
    app_banks.system = &g_system;
    app_banks.game = &g_game;
    app_banks.data = &g_bank;
    app_settings_block = &g_settings;
    mode_save_job_ops_set(&kJob);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = setup();
    (void)ready;
    if (size < 1 || size > (1u << 18)) return 0;
    g_file.assign((const char*)data + 1, size - 1);
    g_done = false;
    g_result = 1;
    g_system = {}, g_game = {}, g_bank = {}, g_settings = {};
    scr_save_clear();
    scr_reset_all();
    mode_sprite_images_release();
    mscr_system_boot_reset();
    memset(&gutil_save_record, 0, sizeof gutil_save_record);
    gutil_save_record.resume_code = -1;
    mode_save_reset();
    mode_save_state = {};
    program_resume_flag[0] = 0;
    if (data[0] & 1) {
        // A quick load of the remembered slot.
        program_resume_flag[0] = 1;
        mode_set_word_a(101);
        mode_set_word_c();
    } else {
        mode_save_prepare_boot();
    }
    mode_boot_done = 1;
    mode_word = 10;
    for (int f = 0; f < 200 && (mode_word == 10 || mode_word == 11); f++) {
        flow_frame_hook();
        gutil_task_run(0, 128);
        flow_late_hook();
    }
    FUZZ_CHECK(mode_word != 10 && mode_word != 11);
    // The restored game runs a few frames.
    mode_word = 900;
    for (int f = 0; f < 3; f++) {
        mscr_step_all();
        flow_frame_hook();
        gutil_task_run(0, 128);
        flow_late_hook();
    }
    FUZZ_CHECK(mode_sprite_queue.count <= kSpriteQueueMax);
    FUZZ_CHECK(mode_queued_rects.count <= kQueuedRectsMax);
    FUZZ_CHECK(scr_text_queue.count <= kTextQueueMax);
    if (mode_save_state.file_data) gmem_free(mode_save_state.file_data);
    mode_save_state.file_data = nullptr;
    return 0;
}
