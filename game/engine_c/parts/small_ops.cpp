// Engine C's small operations: the text overlay's level as its tween shows it, merging flag
// words, the scripted item block's clears, the two switch words the chart's switches set, and the
// keeper of a scenario's fourth block, which keeps nothing.
#include <cstring>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/lerp.h"

CScriptItemBlock engc_script_items;
int32_t engc_switch_b;
int16_t engc_switch_c;

int32_t engc_part_screen_level() {
    const CTextOverlay& o = cscr_overlay;
    return o.total <= 0 ? o.level : cscene_int_lerp(o.start, o.target, o.step, o.total);
}

// The words are read and written whole bytes at a time: the banks they merge need not hold them
// aligned.
void engc_or_words(void* dst, const void* src, int32_t n) {
    uint8_t* d = (uint8_t*)dst;
    const uint8_t* s = (const uint8_t*)src;
    for (int32_t i = 0; i < n / 4; i++) {
        uint32_t a, b;
        memcpy(&a, d + 4 * i, 4);
        memcpy(&b, s + 4 * i, 4);
        a |= b;
        memcpy(d + 4 * i, &a, 4);
    }
}

void engc_part_items_init() { memset(&engc_script_items, 0, sizeof engc_script_items); }
void engc_part_items_clear() { engc_part_items_init(); }
void engc_part_empty_hook() {}

void engc_set_switch_b(int32_t v) { engc_switch_b = v; }
void engc_set_switch_c(int32_t v) { engc_switch_c = (int16_t)v; }
void engc_part_keep_data_d(int32_t, void*) {}
