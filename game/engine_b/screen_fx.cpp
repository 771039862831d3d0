// Engine B's two screen overlays with their colour fades, the black bands around the shaken
// screen, and the shake task that moves the parts.
#include <cstring>

#include "game/engine_b/draw.h"
#include "game/engine_b/parts/records.h"
#include "game/util/task_slots.h"

// Keeps two colour fades, the screen border offset and the single shake task in one shared record.
// Each engb_screen_fx_draw call advances both fades by a step before filling, so fade speed
// follows the number of draws. The shake runs apart from it as a task that hands offsets to the
// parts and moves the border the bands are drawn around. Shakes begin and end through
// engb_shake_start, which removes a running task before it creates another.
BScreenFx engb_screen_fx;

namespace {

constexpr int32_t kOverlayADepth = 19000, kOverlayBDepth = 29000, kBand = 30;

void fade_step(BColourFade& f) {
    if (f.frames <= 0) return;
    engb_colour_lerp(f.current, f.from, f.to, f.step, f.frames);
    f.step++;
    // Steps run from 0 up to and including frames, so a fade of 4 takes 5 draws. Then both
    // counters return to 0 and the current colour stays as it is.
    if (f.frames < f.step) f.frames = f.step = 0;
}

void fill(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const uint8_t c[4]) {
    const int32_t colour[4] = {c[0], c[1], c[2], c[3]};
    engb_fill_rect(x, y, z, w, h, colour);
}

// Every part's shake offset, in the order the shake's end resets them.
void set_offsets(int32_t x, int32_t y, uint8_t targets) {
    // The bits combine: 5 moves the widgets and the text. A part whose bit is clear keeps its
    // present offset.
    if (targets & 1) engb_part_widgets_set_pair(x, y);
    if (targets & 2) {
        engb_shake_objects_set(x, y);
        engb_part_layers_set_pair(x, y);
    }
    if (targets & 4) bscr_text_shake_set(x, y);
    if (targets & 16) engb_part_labels_set_offset(x, y);
}

// Ignores the targets and zeroes every offset, the border included, so it fits whatever the shake
// had moved.
void reset_offsets() {
    engb_part_widgets_set_pair(0, 0);
    engb_shake_objects_set(0, 0);
    engb_part_layers_set_pair(0, 0);
    bscr_text_shake_set(0, 0);
    engb_part_panels_set_pair(0, 0);
    engb_part_labels_set_offset(0, 0);
    engb_shake_border_set(0, 0);
}

}  // namespace

void engb_screen_fx_clear() { memset(&engb_screen_fx, 0, sizeof engb_screen_fx); }

void engb_screen_fx_reset() {
    // The task must go first, because the clear wipes the only pointer to it kept here.
    if (engb_screen_fx.shake_task) gutil_task_free(engb_screen_fx.shake_task);
    engb_screen_fx_clear();
}

void engb_screen_fx_draw() {
    BScreenFx& fx = engb_screen_fx;
    fade_step(fx.overlay_a);
    // Overlay A needs its switch on as well as a visible alpha. Its fade has already advanced
    // above, so it keeps running while switched off.
    if (fx.overlay_a.current[3] > 0 && fx.overlay_a_enabled) fill(0, 0, kOverlayADepth, 480, 272, fx.overlay_a.current);
    fade_step(fx.overlay_b);
    if (fx.overlay_b.current[3] > 0) fill(0, 0, kOverlayBDepth, 480, 272, fx.overlay_b.current);
    static const uint8_t kBlack[4] = {0, 0, 0, 255};
    // With border_x 5 and spread_x 8, bx is 38: the left band covers x from -33 to 5 and the right
    // one starts at 485, so the strip opened by the shift is black.
    const int32_t bx = fx.spread_x + kBand, by = fx.spread_y + kBand, ox = fx.border_x, oy = fx.border_y;
    fill(ox - bx, oy - by, kOverlayBDepth, 2 * bx + 480, by, kBlack);
    fill(ox - bx, oy, kOverlayBDepth, bx, 272, kBlack);
    fill(ox + 480, oy, kOverlayBDepth, bx, 272, kBlack);
    fill(ox - bx, oy + 272, kOverlayBDepth, 2 * bx + 480, by, kBlack);
}

void engb_overlay_a_enable(int32_t value) { engb_screen_fx.overlay_a_enabled = value; }

void engb_shake_border_set(int32_t x, int32_t y) {
    engb_screen_fx.border_x = x;
    engb_screen_fx.border_y = y;
}

void engb_shake_objects_set(int32_t x, int32_t y) { engb_part_objects_set_offset(x, y); }

void engb_shake_task(TaskSlot* slot) {
    BScreenFx& fx = engb_screen_fx;
    auto& s = *(BShake*)slot->data;
    int32_t d = (int32_t)engb_part_random_lcg(s.spread);
    // The sign alternates with the counter: runs 0, 2, 4 push negative and the odd ones positive.
    if (s.counter % 2 == 0) d = -d;
    fx.spread_x = fx.spread_y = 0;
    const bool across = s.direction == 0;
    const int32_t x = across ? d : 0, y = across ? 0 : d;
    if (s.targets & 1) (across ? fx.spread_x : fx.spread_y) = s.spread;
    set_offsets(x, y, s.targets);
    engb_shake_border_set(x, y);
    // With frames 3 the third run ends the shake, and its offsets are zeroed again at once. With
    // frames 0 the first run ends it.
    if (s.frames > ++s.counter) return;
    reset_offsets();
    gutil_task_free(slot);
    fx.shake_task = nullptr;
}

void engb_shake_stop() { engb_shake_start(0, 0, 0, 0); }

// A running shake stops with its offsets reset; a positive amplitude starts a new one.
void engb_shake_start(int32_t direction, int32_t amplitude, int32_t frames, int32_t targets) {
    BScreenFx& fx = engb_screen_fx;
    if (fx.shake_task) {
        gutil_task_free(fx.shake_task);
        fx.shake_task = nullptr;
        reset_offsets();
    }
    // engb_shake_stop relies on this: amplitude 0 leaves here after the running shake has been
    // removed.
    if (amplitude <= 0) return;
    fx.shake_task = gutil_task_create(1, 1, sizeof(BShake), engb_shake_task);
    // The spread is the amplitude plus 3 held in one byte, so 5 gives 8 and 252 is the largest
    // that fits.
    if (!fx.shake_task || !fx.shake_task->data) return;
    *(BShake*)fx.shake_task->data = {(int16_t)frames, 0, (uint8_t)(amplitude + 3), (uint8_t)direction, (uint8_t)targets};
}
