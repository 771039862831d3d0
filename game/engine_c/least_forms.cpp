// Least forms of what Engine C calls of the parts, the text window, the interpreter and the
// scenes that later work builds: weak, so that their own files replace them. Each keeps to what
// its callers rely on: the texture loaders free the file block they are handed, the scene
// handlers draw nothing and stay current, a pack exists when its file does.
#include <cstdio>
#include <cstring>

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
ENGC_WEAK void gutil_request_cancel() { request_id = -1; }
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
// The name-entry screen's set-up, kept in its parameter block at the kNameEntry* offsets.
namespace {
uint8_t* name_entry() { return cscene_name_entry_params; }
}  // namespace
ENGC_WEAK void cscene_name_entry_set_name(int32_t slot) {
    uint8_t* b = name_entry();
    char name[kEngcNameBytes + 1] = {};
    engc_get_name(slot, name);
    auto* codes = (uint16_t*)(b + kNameEntryCodesAt);
    int32_t n = 0;
    for (const auto* s = (const uint8_t*)name; *s && n < kNameEntryCodes;) {
        const bool lead = (*s >= 0x81 && *s <= 0x9F) || *s >= 0xE0;
        codes[n++] = lead && s[1] ? (uint16_t)(s[0] << 8 | s[1]) : *s;
        s += lead && s[1] ? 2 : 1;
    }
    memcpy(b + kNameEntrySlotAt, &slot, 4);
    memcpy(b + kNameEntryCountAt, &n, 4);
}
ENGC_WEAK int32_t cscene_name_entry_set_title(const char* text) {
    char* title = (char*)name_entry() + kNameEntryTitleAt;
    const size_t n = strnlen(text, 256);
    memset(title, 0, 256);
    if (n >= 256) return 0;
    memcpy(title, text, n);
    return 1;
}
ENGC_WEAK int32_t cscene_name_entry_set_max_len(int32_t n) {
    const int16_t v = (int16_t)(n >= 1 && n <= 15 ? n : 15);
    memcpy(name_entry() + 1180, &v, 2);
    return n >= 1 && n <= 15;
}
ENGC_WEAK void cscene_name_entry_set_option_a(int32_t v) { name_entry()[1736] = v == 1; }
ENGC_WEAK void cscene_name_entry_set_option_b(int32_t v) { name_entry()[1737] = v == 1; }
ENGC_WEAK void cscene_name_entry_set_option_c(int32_t v) { name_entry()[1738] = v == 1; }
ENGC_WEAK void cscene_name_entry_set_option_d(int32_t v) { name_entry()[1739] = v == 1; }
ENGC_WEAK void cscene_name_entry_set_guide(const char* text) {
    char* g = (char*)name_entry() + kNameEntryGuideAt;
    memset(g, 0, kNameEntryGuide);
    memcpy(g, text, strnlen(text, kNameEntryGuide - 1));
}
ENGC_WEAK void cscene_name_entry_set_word(int32_t v) { memcpy(name_entry() + kNameEntryWordAt, &v, 4); }
ENGC_WEAK void cscene_panel_draw(const uint8_t*, int32_t, int32_t) {}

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
