// Least forms of what Engine C calls of the parts, the text window, the interpreter and the
// scenes that later work builds: weak, so that their own files replace them. Each keeps to what
// its callers rely on: the texture loaders free the file block they are handed, the scene
// handlers draw nothing and hand over or stay current.
#include "game/engine_c/engine_c.h"
#include "game/foundation/heaps.h"
#include "platform_modules/plt.h"

#define ENGC_WEAK __attribute__((weak))

namespace {

void free_block(void* block, uint64_t) {
    if (block) gmem_free(block);
}

}  // namespace

// The parts.
ENGC_WEAK void engc_part_fx_texture_load(const char*, void* block, uint64_t size) { free_block(block, size); }
// The system request: its id is kept; no request runs, so a start starts nothing.
namespace {
int32_t request_id = -1;
}
ENGC_WEAK void gutil_request_set_id(int32_t, int32_t id, int32_t) { request_id = id; }
ENGC_WEAK bool gutil_request_start() { return false; }
ENGC_WEAK int32_t gutil_request_state() { return 5; }
ENGC_WEAK void gutil_request_cancel() { request_id = -1; }
ENGC_WEAK void engc_part_draw_panel(int32_t, int32_t, int32_t, const void*, int32_t) {}

// The scene parts and renderers.
ENGC_WEAK void cscene_anim_reset() {}
// The scene block's words.
namespace {
struct {
    int32_t mode_word;
    int16_t scene_word;
    uint16_t sub_word;
} scene_block;
}  // namespace
ENGC_WEAK void cscene_set_scene_word(int32_t v) { scene_block.scene_word = (int16_t)v; }
ENGC_WEAK int32_t cscene_get_scene_word() { return scene_block.scene_word; }
ENGC_WEAK void cscene_set_mode_word(int32_t v) { scene_block.mode_word = v; }
ENGC_WEAK void cscene_set_sub_word(int32_t v) { scene_block.sub_word = (uint16_t)v; }
ENGC_WEAK void cscene_panel_draw(const uint8_t*, int32_t, int32_t) {}

// The scene handlers.
ENGC_WEAK void cscene_anim_step(int32_t) {}
