// What Engine C calls and no part of the system builds: the animation scene (scene 11) with its
// data and its handler, the list menu's companion panel, and the state word of the system request.
// Weak, so that their own files replace them. Each keeps to what its callers rely on: the data
// block handed over is kept until the next one or the reset, the handler draws nothing and hands
// back on its first frame to the scene its mode names, and the request reads as finished.
#include "game/engine_c/engine_c.h"
#include "game/engine_c/scenes/play.h"
#include "game/foundation/heaps.h"
#include "platform_modules/plt.h"

#define ENGC_WEAK __attribute__((weak))

namespace {

void* anim_block;
int32_t anim_mode;   // the scene that opened it: 2 the scenario select, 3 the play scene, 4 the menu

void anim_keep(void* block) {
    if (anim_block && anim_block != block) gmem_free(anim_block);
    anim_block = block;
}

}  // namespace

// The animation scene.
ENGC_WEAK void cscene_anim_reset() {
    anim_keep(nullptr);
    anim_mode = 0;
}
ENGC_WEAK void cscene_anim_clear() {}
ENGC_WEAK void cscene_anim_set_data(int32_t n, void* block, uint64_t) {
    if (n >= 0) anim_keep(block);
}
ENGC_WEAK void cscene_anim_index_data() {}
ENGC_WEAK void cscene_anim_set_mode(int32_t mode) { anim_mode = mode; }
// Nothing to play: on its first frame the scene goes back to the one its mode names, the title
// for a mode no caller sets.
ENGC_WEAK void cscene_anim_step(int32_t started) {
    if (started) return;
    const int32_t back = anim_mode >= 2 && anim_mode <= 4 ? anim_mode : 1;
    plt_log("engc: the animation scene (scene 11) is not built; back to scene %d", (int)back);
    engc_request_handler(back);
}

// The list menu's companion panel.
ENGC_WEAK void cscene_panel_draw(const uint8_t*, int32_t, int32_t) {}

// The system request keeps no state word: a started request reads as finished (5). Tests replace
// it to hold the request start wait.
ENGC_WEAK int32_t gutil_request_state() { return 5; }
