// The script system's records and least forms of its routines, which later work builds: the
// programs are kept and freed, contexts stay idle, and the two screen colours follow their fades.
#include <cstring>

#include "game/engine_b/draw.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/script/script.h"
#include "game/foundation/heaps.h"

// A weak definition gives way at link time to an ordinary one of the same name and signature, so a
// full routine can be added without removing its least form. The variables below aren't weak and
// must be defined only here.
#define LEAST __attribute__((weak))

BScriptSystem bscr_system;
EngbBandTween engb_band_tween;
uint8_t bscr_text_style;
int8_t bscr_text_size;

namespace {

void set_fade(BColourFade& f, const uint8_t c[4], int32_t frames) {
    // With no frames the colour is set at once, and frames = 0 marks that no fade is set.
    if (frames <= 0) {
        memcpy(f.current, c, 4);
        f.frames = f.step = 0;
        return;
    }
    // Starting from the current colour lets a new fade take over a running one without a jump.
    memcpy(f.from, f.current, 4);
    memcpy(f.to, c, 4);
    f.step = 0;
    f.frames = frames;
}

// Maps 0..128 onto the full byte range and leaves larger values alone: 64 gives 128, 127 gives
// 254, 128 gives 255, 200 stays 200.
uint8_t script_scale(int32_t v) { return (uint8_t)(v < 128 ? 2 * v : v == 128 ? 255 : v); }

}  // namespace

LEAST void bscr_system_init() {
    for (BScriptContext& c : bscr_system.ctx) {
        // Zeroing sets mode to 0, which bscr_mode_wait_contexts counts as idle. char_wait must be
        // set after it.
        memset(&c, 0, sizeof c);
        c.char_wait = 2;
    }
    bscr_system.phase = bscr_system.step = 0;
    memset(&bscr_system.history, 0, sizeof bscr_system.history);
}
LEAST void bscr_system_setup() { bscr_system_init(); }

LEAST void bscr_install_program(int32_t index, void* block, uint32_t) {
    if (index < 0 || index > 1) {
        // The function takes ownership of block, so one that fits neither slot is freed here.
        if (block) gmem_free(block);
        return;
    }
    if (bscr_system.programs[index]) gmem_free(bscr_system.programs[index]);
    bscr_system.programs[index] = (uint8_t*)block;
}

LEAST void bscr_programs_release() {
    // With program null, bscr_mode_list_choice treats its list as empty.
    bscr_system.program = nullptr;
    for (uint8_t*& p : bscr_system.programs) {
        if (p) gmem_free(p);
        p = nullptr;
    }
}

LEAST void b_script_step(BScriptContext*) {}
LEAST void bscr_text_shake_set(int32_t, int32_t) {}

LEAST void bscr_set_draw_colour(int32_t r, int32_t g, int32_t b, int32_t a, int32_t frames) {
    const uint8_t c[4] = {(uint8_t)r, (uint8_t)g, (uint8_t)b, (uint8_t)a};
    set_fade(engb_screen_fx.overlay_b, c, frames);
}

LEAST void bscr_overlay_a_set_colour(int32_t r, int32_t g, int32_t b, int32_t a, int32_t frames) {
    // Overlay A takes colours on the script's scale; overlay B above takes plain bytes.
    const uint8_t c[4] = {script_scale(r), script_scale(g), script_scale(b), script_scale(a)};
    set_fade(engb_screen_fx.overlay_a, c, frames);
}
