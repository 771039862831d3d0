// Program 0's map readers given arbitrary files: the input's first byte picks the map data blob
// (the rest of the input) or a layout file applied to a small built map; every map of a blob that
// is registered is opened, drawn and run through a few frames of the map screen with buttons
// pressed by the input's bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/app/app.h"
#include "game/app/flow.h"
#include "game/foundation/heaps.h"
#include "game/program0/map_data.h"
#include "game/pad/gutil_pad.h"
#include "game/program0/screens/frames.h"
#include "game/program0/screens/text_queue.h"
#include "game/util/banks.h"
#include "game/util/mode_frame.h"
#include "game/util/task_slots.h"
#include "tests/fuzz/fuzz_util.h"
#include "tests/fuzz/p0_fuzz.h"
#include "tools/fixture_data/map_build.h"

namespace {

constexpr uint64_t kHeap = 16ull << 20;
SystemFlagBank g_system;
GameFlagBank g_game;
GameSettingsBlock g_settings;

bool setup() {
    p0_fuzz::screens(kHeap);
    app_banks.system = &g_system;
    app_banks.game = &g_game;
    app_settings_block = &g_settings;
    mode_boot_done = 1;
    return true;
}

void run_screen(const uint8_t* data, size_t size) {
    mode_map_set_return_mode(900);
    mode_map_set_open_kind(data[0] & 1);
    mode_map_set_use_fade(0);
    mode_word = 700;
    for (int f = 0; f < 12 && (mode_word == 700 || mode_word == 701); f++) {
        gsys_pad_records[0].pressed = gsys_pad_records[0].repeat = size > (size_t)f ? data[f] * 0x1111ull : 0;
        gsys_pad_records[0].held = gsys_pad_records[0].pressed << 2;
        flow_frame_hook();
        gutil_task_run(0, 128);
        flow_late_hook();
    }
    memset(gsys_pad_records, 0, sizeof gsys_pad_records);
    FUZZ_CHECK(mode_sprite_queue.count <= kSpriteQueueMax);
    FUZZ_CHECK(scr_text_queue.count <= kTextQueueMax);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = setup();
    (void)ready;
    if (size < 1 || size > (1u << 18)) return 0;
    g_system = {}, g_game = {};
    mode_map_boot_reset();
    mode_sprite_table_reset();
    const uint8_t* file = data + 1;
    const uint32_t n = (uint32_t)(size - 1);
    if (data[0] & 0x80) {
        // A layout file over a built map 1.
        map_build::Map m{1, 960, 544, 0, 0, {}, {}, {}, {}, {}};
        m.sprites = {{300, 1001, 0, 0, 9000, 64, 64, 0, 0, 64, 64, 0, 0, {}, {}},
                     {303, 1002, 300, 200, 9100, 128, 128, 0, 0, 64, 64, 1, 1, {}, {}}};
        m.points = {{360, 180, 1, 10, 0, 1, {}, {}}};
        const std::string blob = map_build::blob({m});
        mode_map_register(p0_fuzz::heap_copy((const uint8_t*)blob.data(), blob.size()), (uint32_t)blob.size());
        if (!mode_map_layout_problem(file, n))
            for (int k = 0; k < 7; k++) {
                mode_map_select(1);
                mode_map_apply_layout(file, n, map_u32(file, 8 * k + 4));
            }
        if (mode_map_open(1)) run_screen(data, size);
    } else {
        mode_map_register(p0_fuzz::heap_copy(file, n), n);
        if (mode_map_directory) {
            const int32_t count = (int32_t)map_u32(mode_map_directory, 0);
            for (int32_t i = 0; i < count && i < 4; i++)
                if (mode_map_open((int32_t)map_u32(mode_map_directory, 4 + 8 * i))) {
                    for (int k = 0; k < 64; k++) mode_map_set_label(k, data[0] & 0x40 ? k : 0);
                    run_screen(data, size);
                }
        }
    }
    mode_map_release();
    return 0;
}
