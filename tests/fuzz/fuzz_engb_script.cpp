// Engine B's script interpreter over an arbitrary program image: the first four bytes choose the
// contexts' flags and the buttons pressed, the rest is the image (an exact-size C heap copy, which
// the game heaps' free ignores, so that any read past it is caught). Three contexts start on the
// image's first entries and one on a checkpoint; forty frames run them with the parts' services
// pressing keys, moving and deciding choices and paging the history, and the message buffer is
// drawn each frame; then the scene restore replays what the contexts remembered while fast-forwarding.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/engine_b/engine_b.h"
#include "game/engine_b/parts/message.h"
#include "game/engine_b/script/script.h"
#include "game/engine_b/text.h"
#include "game/util/task_slots.h"
#include "tests/fuzz/fuzz_game.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

bool setup() {
    fuzz_game::setup();
    fuzz_game::game_heaps(1 << 20);
    engb_draw_text_set([](int32_t, int32_t, int32_t, uint32_t, const char*, int32_t, float) {});
    return true;
}

uint32_t entry_id(const uint8_t* image, size_t n, uint32_t i) {
    const size_t at = 8 + 8 * (size_t)i;
    return at + 4 <= n ? fuzz_game::le32(image + at) : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = setup();
    (void)ready;
    if (size < 4 || size > (1u << 16)) return 0;
    const uint8_t flags = data[0], buttons = data[1], checkpoint = data[2], actions = data[3];
    const size_t n = size - 4;
    uint8_t* image = fuzz_game::copy(data + 4, n);

    gutil_task_clear_all();
    bscr_system_setup();
    bscr_system_clear_tables();
    bscr_install_program(0, image, (uint32_t)n);
    bscr_select_program(0);
    for (int32_t i = 0; i < 3; i++) {
        bscr_context_start(i, entry_id(image, n, (uint32_t)i), 0);
        BScriptContext& c = bscr_system.ctx[i];
        if (flags & 1) c.flags |= bflag::kTextOn;
        if (flags & 2) c.flags |= bflag::kSkip;
        if (flags & 4) c.flags |= bflag::kInstant;
        if (flags & 8) c.flags |= bflag::kFastForward;
        if (flags & 16) c.flags |= bflag::kLoadForward;
        if (flags & 32) c.flags |= bflag::kAuto;
        if (flags & 64) c.flags |= bflag::kSkipAllowed;
        if (flags & 128) bscr_set_bits(&c, bflag::kWindowShift, 3, (uint64_t)(i + 1));
    }
    bscr_context_start_at_checkpoint(3, entry_id(image, n, 0), checkpoint);

    for (int32_t f = 0; f < 40; f++) {
        for (BScriptContext& c : bscr_system.ctx) {
            c.scratch[5] = (buttons >> (f % 8) & 1) ? 2 : 0;
            c.scratch[6] = (buttons >> ((f + 3) % 8) & 1) ? 2 : 0;
            c.scratch[12] = (f & 3) == 1, c.scratch[14] = (f & 3) == 2;
        }
        engb_script_run_all();
        switch ((actions >> (f % 4 * 2)) & 3) {
        case 0: bscr_context_confirm(0); break;
        case 1: bscr_choice_next(0), bscr_choice_decide(0); break;
        case 2: bscr_history_open(0) || bscr_history_older(0); break;
        case 3: bscr_history_newer(0); bscr_history_close(0); break;
        }
        engb_text_frame_begin();
        bscr_msg_frame(f & 1 ? 1 : 2);
        engb_glyph_queue_clear();
        bscr_page_finish();
        FUZZ_CHECK(engb_text_window.cell_count >= 0 && engb_text_window.cell_count <= kMessageCells);
        FUZZ_CHECK(bscr_history_count() >= 0 && bscr_history_count() < kHistoryRecords);
        for (const BScriptContext& c : bscr_system.ctx) FUZZ_CHECK(c.item_count <= kChoiceItems);
    }
    // What fast-forwarding remembered is replayed from the image.
    for (int32_t k = 0; k < 12 && !bscr_system_phase_done(); k++) bscr_scene_restore_step();
    bscr_system_clear_tables();
    bscr_popup_close();
    bscr_programs_release();
    free(image);
    return 0;
}
