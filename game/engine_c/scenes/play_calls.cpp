// Least forms of what the play scene calls of the interpreter, the parts and other scenes that do
// not offer it yet: weak, so that their own files replace them. Keepers free the block they held
// and keep the new one.
#include "game/engine_c/engine_c.h"
#include "game/engine_c/scenes/play.h"
#include "game/foundation/heaps.h"

#define ENGC_WEAK __attribute__((weak))

namespace {
void* text_block;
void* anim_block;
int32_t level = 15;

void keep(void*& slot, void* block) {
    if (slot && slot != block) gmem_free(slot);
    slot = block;
}
}  // namespace

ENGC_WEAK void cscene_anim_clear() { cscene_anim_reset(); }
ENGC_WEAK void cscene_anim_set_data(int32_t, void* block, uint64_t) { keep(anim_block, block); }
ENGC_WEAK void cscene_anim_index_data() {}
ENGC_WEAK void cscene_anim_set_mode(int32_t) {}
ENGC_WEAK void engc_set_text_block(int32_t, void* block, uint64_t) { keep(text_block, block); }
ENGC_WEAK void engc_part_keep_data_d(int32_t, void*) {}
ENGC_WEAK void engc_part_screen_layers_on(int32_t) {}
ENGC_WEAK void engc_part_fx_set_shown_flag(int32_t) {}
ENGC_WEAK void engc_part_overlay_b_clear() {}
ENGC_WEAK int32_t engc_part_level_get() { return level; }
ENGC_WEAK void cscr_set_level(int32_t l, int32_t frames) {
    level = l;
    cscr_overlay_set_level(l, frames);
}
ENGC_WEAK void cscr_show_sub_slots_0_4(int32_t) {}
ENGC_WEAK void cscr_set_overlay_colour(int32_t, int32_t, int32_t, int32_t, int32_t) {}
ENGC_WEAK bool cscr_rewind_jump(int32_t i) { return cscr_history_rewind_checkpoint(i); }
ENGC_WEAK bool cscr_log_jump(int32_t i) { return cscr_history_rewind_page(i); }
ENGC_WEAK void cscr_log_open_view() { cscr_event_pump_quiet(0); }
ENGC_WEAK void cscr_log_restore_position() { cscr_history_restore(); }
