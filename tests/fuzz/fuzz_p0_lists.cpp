// Program 0's collection list, scenario list and scene chart readers given arbitrary files: the
// input's first byte picks the reader (the rest is the file); a list that is taken is then used the
// way its screens use it (every entry chosen and drawn with its text scrolled, the scenario screen
// run through its states, the chart's nodes evaluated, pulsed, drawn and scrolled).
#include <cstdint>
#include <cstring>

#include "game/app/app.h"
#include "game/app/flow.h"
#include "game/foundation/heaps.h"
#include "game/program0/chart.h"
#include "game/program0/collection.h"
#include "game/program0/scenario.h"
#include "game/pad/gutil_pad.h"
#include "game/program0/screens/text_queue.h"
#include "game/util/banks.h"
#include "game/util/mode_frame.h"
#include "game/util/task_slots.h"
#include "tests/fuzz/fuzz_util.h"
#include "tests/fuzz/p0_fuzz.h"

namespace {

constexpr uint64_t kHeap = 16ull << 20;
SystemFlagBank g_system;
GameFlagBank g_game;
GameSettingsBlock g_settings;
// Borrowed view of the current input, read by the file loader that setup() installs; chart() must
// set both before it requests a chart.
const uint8_t* g_file;
uint32_t g_file_size;

bool setup() {
    p0_fuzz::screens(kHeap);
    app_banks.system = &g_system;
    app_banks.game = &g_game;
    app_settings_block = &g_settings;
    mode_boot_done = 1;
    // The requested name is ignored: any boot file asked for is answered with a heap copy of the
    // current input.
    boot_files_set([](const char*, uint32_t* size) -> void* {
        *size = g_file_size;
        return p0_fuzz::heap_copy(g_file, g_file_size);
    });
    return true;
}

// Runs one frame with the same buttons as pressed, repeated and held, so passing a mask on
// consecutive frames gives a new press each time.
void frame(uint64_t buttons) {
    gsys_pad_records[0].pressed = gsys_pad_records[0].repeat = gsys_pad_records[0].held = buttons;
    flow_frame_hook();
    gutil_task_run(0, 128);
    flow_late_hook();
    FUZZ_CHECK(mode_sprite_queue.count <= kSpriteQueueMax);
    FUZZ_CHECK(scr_text_queue.count <= kTextQueueMax);
}

uint64_t mask(int b) { return gutil_pad_data().logical_masks[b]; }

void collection(const uint8_t* data, uint32_t n) {
    mode_500_boot_reset();
    mode_collection_list_load(p0_fuzz::heap_copy(data, n), n);
    CollectionState& c = mode_500_state;
    FUZZ_CHECK(c.count >= 0 && c.count <= kCollectionEntries);
    // Set after the per-input clearing of g_system, so the entries are visited with these flags
    // on.
    memset(g_system.flags_2000, 0xff, sizeof g_system.flags_2000);
    for (int32_t i = 0; i < c.count; i++) {
        mode_collection_select(i);
        mode_word = 501;
        // The state is forced again for each entry, because the frames run for the previous one
        // may have moved it.
        c.state = 2, c.step = 2, c.chosen = i, c.scroll = 0;
        for (int k = 0; k < 3; k++) frame(mask(14));
        // Spreads the entries over 20 columns and 10 rows, wrapping: i = 437 gives x = 17 and y =
        // 21 % 10 = 1.
        c.cursor_x = (int16_t)(i % 20), c.cursor_y = (int16_t)(i / 20 % 10);
        mode_collection_draw_info();
    }
    // chart() runs frames without setting mode_word, so the mode must not stay at 501 for a later
    // input.
    mode_word = 900;
    mode_500_boot_reset();
}

void scenarios(const uint8_t* data, uint32_t n, uint8_t pick) {
    mode_scenario_reset();
    mode_scenario_list_load(p0_fuzz::heap_copy(data, n), n);
    FUZZ_CHECK(mode_scenario_state.count >= 0 && mode_scenario_state.count <= kScenarioMax);
    char b[64];
    // Sixteen keys from 0 to 255, looked up whether or not the list holds them.
    for (int32_t key = 0; key < 256; key += 17) {
        mode_scenario_name_by_key(key, b, sizeof b);
        FUZZ_CHECK(strlen(b) < sizeof b);
        mode_scenario_subtitle_by_key(key, b, sizeof b);
        mode_scenario_percent_by_key(key);
    }
    g_system.merged_max = pick & 1 ? 0 : 255;
    mode_word = 800;
    // The button goes down on frames 2, 5, 8 and so on, with two empty frames between; 200 bounds
    // a screen that never leaves its modes.
    for (int f = 0; f < 200 && (mode_word == 800 || mode_word == 801); f++)
        frame(f % 3 == 2 ? mask(pick & 2 ? 13 : 15) : 0);
    mode_word = 900;
    mode_scenario_reset();
}

void chart(const uint8_t* data, uint32_t n, uint8_t pick) {
    g_file = data;
    g_file_size = n;
    mode_chart_reset();
    // The first byte picks the number: 11 gives 1 + 11 % 9 = 3.
    mode_chart_request(1 + pick % 9);
    for (int k = 0; k < 3; k++) mode_chart_load_step();
    FUZZ_CHECK(mode_chart.node_count >= 0 && mode_chart.node_count <= kChartNodes);
    mode_chart_evaluate();
    mode_chart_set_display(1);
    for (int f = 0; f < 4; f++) {
        mode_chart_pulse_update();
        // Must precede frame(0), which overwrites the held buttons with none.
        gsys_pad_records[0].held = mask(f & 1 ? 13 : 14);
        mode_chart_pointer_step();
        frame(0);
    }
    mode_chart_set_display(0);
    mode_chart_reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = setup();
    (void)ready;
    if (size < 1 || size > (1u << 18)) return 0;
    // Cleared in place, so the pointers setup() stored in app_banks stay valid.
    g_system = {}, g_game = {};
    const uint8_t* file = data + 1;
    const uint32_t n = (uint32_t)(size - 1);
    switch (data[0] % 3) {
    case 0: collection(file, n); break;
    case 1: scenarios(file, n, data[0]); break;
    default: chart(file, n, data[0]); break;
    }
    memset(gsys_pad_records, 0, sizeof gsys_pad_records);
    return 0;
}
