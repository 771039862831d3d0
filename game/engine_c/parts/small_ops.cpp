// Engine C's small operations: the text overlay's level as its tween shows it, merging flag
// words, and the scripted item block's clears.
#include <cstring>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/lerp.h"

CScriptItemBlock engc_script_items;

int32_t engc_part_screen_level() {
    const CTextOverlay& o = cscr_overlay;
    return o.total <= 0 ? o.level : cscene_int_lerp(o.start, o.target, o.step, o.total);
}

void engc_or_words(uint32_t* dst, const uint32_t* src, int32_t n) {
    for (int32_t i = 0; i < n / 4; i++) dst[i] |= src[i];
}

void engc_part_items_init() { memset(&engc_script_items, 0, sizeof engc_script_items); }
void engc_part_items_clear() { engc_part_items_init(); }
void engc_part_empty_hook() {}
