// Engine C's slot list over a slot directory as saved: the first byte picks the list's mode, the
// next 32 are pad 0's logical buttons for 32 frames (a button number, or none past 15), then come
// the directory's bytes and the side panel's info record. The list is opened, stepped and drawn
// (the popup's task run each frame) with every draw landing nowhere.
#include <cstring>

#include "game/engine_b/draw.h"
#include "game/engine_c/engine_c.h"
#include "game/pad/gsys_input.h"
#include "game/pad/gutil_pad.h"
#include "game/util/task_slots.h"
#include "tests/fuzz/engc_fuzz.h"

namespace {

const EngbDrawOps kNowhere = {
    [](const RefHandle*, uint32_t, int32_t, int32_t, float, float, float, float, float, float, float, float,
       float) {},
    [](int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t) {},
    nullptr,
    nullptr,
};

bool setup() {
    engc_fuzz::setup();
    engb_draw_ops_set(&kNowhere);
    engc_draw_text_set([](int32_t, int32_t, int32_t, uint32_t, const char*, int32_t, float) {});
    return true;
}

constexpr size_t kFrames = 32;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = setup();
    (void)ready;
    if (size < 1 + kFrames) return 0;
    static CSlotDirectory dir;
    static CList list;
    memset(&dir, 0, sizeof dir);
    const uint8_t* rest = data + 1 + kFrames;
    const size_t n = size - 1 - kFrames;
    memcpy(&dir, rest, n < sizeof dir ? n : sizeof dir);
    uint8_t info[8] = {};
    if (n > sizeof dir) memcpy(info, rest + sizeof dir, n - sizeof dir < sizeof info ? n - sizeof dir : sizeof info);
    engc_part_list_construct(&list);
    engc_list_add_phase = engc_list_add_wait = engc_list_delete_phase = engc_list_delete_wait = 0;
    engc_list_confirm_phase = 0;
    engc_part_list_open(&list, &dir);
    CListResult result = {};
    const int32_t mode = data[0] % 9;
    for (size_t f = 0; f < 4 * kFrames; f++) {
        const uint8_t b = data[1 + f % kFrames];
        PadRecord& r = gsys_pad_records[0];
        r.pressed = r.repeat = b < 16 ? gutil_pad_data().logical_masks[b] : 0;
        engc_part_list_step(&list, mode, &dir, &result);
        gutil_task_run(0, 80);
        engc_part_list_draw(&list, &dir, info);
    }
    if (engc_ui.popup_task) engc_part_popup_close();
    return 0;
}
