// Least forms of what Engine C calls of the parts, the text window, the interpreter and the
// scenes that later work builds: weak, so that their own files replace them. Each keeps to what
// its callers rely on: the texture loaders free the file block they are handed, the scene
// handlers draw nothing and stay current, a pack exists when its file does.
#include <cstdio>

#include "game/app/program_files.h"
#include "game/engine_c/engine_c.h"
#include "game/engine_c/p2_data.h"
#include "game/foundation/heaps.h"
#include "game/util/file_calls.h"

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
// No item table yet: no item has a name to announce.
ENGC_WEAK const uint8_t* engc_item_name(int32_t) { return nullptr; }
ENGC_WEAK void engc_part_draw_panel(int32_t, int32_t, int32_t, const void*, int32_t) {}

// The scene parts and renderers.
ENGC_WEAK void cscene_anim_reset() {}
ENGC_WEAK void cscene_anim_load_pair(const char*, void* a, uint64_t size_a, const char*, void* b, uint64_t size_b) {
    free_block(a, size_a);
    free_block(b, size_b);
}
ENGC_WEAK void cscene_anim_texture_load_a(const char*, void* block, uint64_t size) { free_block(block, size); }
ENGC_WEAK void cscene_anim_texture_load_b(const char*, void* block, uint64_t size) { free_block(block, size); }
ENGC_WEAK void cscene_anim_texture_load_c(const char*, void* block, uint64_t size) { free_block(block, size); }
ENGC_WEAK void cscene_anim_textures_drop() {}
ENGC_WEAK void cscene_menu2_tex_a_load(const char* name, void* block, uint64_t size) {
    engc_slot_load(&cscene_menu2.tex[0], name, block, size);
}
ENGC_WEAK void cscene_menu2_tex_b_load(const char* name, void* block, uint64_t size) {
    engc_slot_load(&cscene_menu2.tex[1], name, block, size);
}
ENGC_WEAK void cscene_set_scene_word(int32_t) {}
ENGC_WEAK void cscene_panel_draw(const uint8_t*, int32_t, int32_t) {}
ENGC_WEAK void cscene_screen_draw(int32_t) {}

ENGC_WEAK bool cscene_pack_exists(int32_t pack) {
    char name[64];
    snprintf(name, sizeof name, p2_data().pack_pattern, (int)pack);
    PkgLoader* l = current_loader[2];
    return l && (int32_t)gutil_file_size(l, name) > 0;
}
ENGC_WEAK bool cscene_pack_ready(int32_t) { return true; }
ENGC_WEAK void cscene_pack_load(int32_t) {}

// The scene handlers.
ENGC_WEAK void ctitle_screen_run(int32_t) {}
ENGC_WEAK void cscene_scenario_select_step(int32_t) {}
ENGC_WEAK void cscene_menu_step(int32_t) {}
ENGC_WEAK void cscene_settings_step(int32_t) {}
ENGC_WEAK void cscene_collection_step(int32_t) {}
ENGC_WEAK void cscene_save_step(int32_t) {}
ENGC_WEAK void cscene_music_step(int32_t) {}
ENGC_WEAK void cscene_name_entry_step(int32_t) {}
ENGC_WEAK void cscene_anim_step(int32_t) {}
ENGC_WEAK void cchart_screen_run(int32_t) {}
ENGC_WEAK void cscene_redirect_step(int32_t) {}
