// Engine C's node-chart file reader: the image is checked, and an image the check accepts is
// attached and run the way the screen runs it: node states, the opening layout, and frames of the
// handler through its modes with pad bits and sticks taken from the input (the jump never opens a
// popup: the event ring is empty). The image is an exact-size C heap copy, which the game heaps'
// free ignores, so that any read past it is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/engine_b/draw.h"
#include "game/engine_c/engine_c.h"
#include "game/engine_c/scenes/node_chart.h"
#include "game/engine_c/scenes/scene_ops.h"
#include "game/pad/gsys_input.h"
#include "tests/fuzz/engc_fuzz.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

using engc_fuzz::rd32;

bool setup() {
    engc_fuzz::setup();
    cscene_ops_set(&engc_fuzz::kQuietSceneOps);
    engb_draw_ops_set(&engb_draw_ops_none);
    engc_handlers_init();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = setup();
    (void)ready;
    if (size > (1u << 20)) return 0;
    uint8_t* block = fuzz_copy(data, size);
    const bool good = cchart_file_problem(block, size) == nullptr;
    if (!good) {
        free(block);
        return 0;
    }
    CChartScreen& S = cchart_screen;
    cchart_screen_reset();
    cchart_open_reset();
    cchart_file_attach(0, block);
    cchart_nodes_build();
    cchart_set_return_handler(size & 1 ? 2 : 3);
    // Flags and marks from the input's first bytes raise some nodes.
    memset(engc_state_bank->flags, 0, sizeof engc_state_bank->flags);
    memcpy(engc_state_bank->flags, data, size < 64 ? size : 64);
    PadRecord& pad = gsys_pad_records[0];
    for (int f = 0; f < 48; f++) {
        const size_t at = (size_t)f * 4 % (size >= 4 ? size - 3 : 1);
        const uint32_t bits = size >= 4 ? rd32(data + at) : 0;
        pad.pressed = pad.held = pad.repeat = bits;
        pad.sticks[0].x = (int16_t)(bits >> 8), pad.sticks[0].y = (int16_t)(bits >> 16);
        pad.sticks[1].x = (int16_t)(bits << 3), pad.sticks[1].y = (int16_t)(bits >> 20);
        cchart_screen_run(f == 0 ? 0 : 1);
        FUZZ_CHECK(S.zoom >= 49 && S.zoom <= 100);
        FUZZ_CHECK(S.mode <= kChartLeaving);
        if (S.mode == kChartConfirm) engc_part_popup_close(), S.mode = kChartFree;
    }
    pad = {};
    // The file goes with the reset; the game heaps' free ignores the C heap copy, so free it here.
    S.file_data = nullptr;
    cchart_screen_reset();
    free(block);
    return 0;
}
