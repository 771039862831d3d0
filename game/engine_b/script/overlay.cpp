// The script overlay, drawn once a frame by the story screen: the text window with its colour
// fades, the message band at the band tween's alpha, and the skip, auto and notice indicators in
// the bottom-right corner, pulsing in transparency. The indicators follow context 0's flags or
// the request words of other parts.
#include "game/engine_b/engine_b.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/parts/message.h"
#include "game/engine_b/script/script.h"

// Each frame bscr_overlay_draw picks the window style, draws the text window and then the band,
// calls the stage hook if context 0 asks for it, and draws the indicators last. One shared pulse
// is stepped before the indicators read its alpha. Skip is tried before auto at the same place, so
// auto shows only while skip is not due.
BIndicatorBlink bscr_indicator_blink;

namespace {

int32_t g_requests[3];

// While this bit is set, the mode cannot replace the caller's window style.
constexpr uint64_t kOverlayWindowKept = bflag::bit(7);
constexpr int32_t kIndicatorX = 472, kIndicatorY = 264, kIndicatorZ = 18000, kIndicatorSize = 90;

BScriptContext& main_context() { return bscr_system.ctx[0]; }

void indicator_draw(int32_t which, int32_t x, int32_t y, int32_t z, int32_t size, const int32_t* colours,
                    int32_t layer) {
    // x and y are the sprite's bottom-right corner: at size 90 the inset is 43, so from (472, 264)
    // it covers 429 to 472 across and 221 to 264 down.
    const int32_t inset = size * 48 / 100;
    const EngbRect& s = p1_data().indicator_sources[which];
    engb_sprite_draw(&engb_ui_textures[1], colours, x - inset, y - inset, z, inset, inset, s.left, s.top, s.right,
                     s.bottom, 0, layer);
}

// Draws one indicator when it is due, in white at the pulse's alpha.
bool indicator(const BIndicatorBlink* b, bool due, int32_t z,
               void (*draw)(int32_t, int32_t, int32_t, int32_t, const int32_t*, int32_t)) {
    if (!due) return false;
    int32_t colours[16];
    for (int k = 0; k < 16; k++) colours[k] = k % 4 == 3 ? b->alpha : 255;
    draw(kIndicatorX, kIndicatorY, z, kIndicatorSize, colours, 2);
    return true;
}

}  // namespace

int32_t* bscr_skip_request = &g_requests[0];
int32_t* bscr_auto_request = &g_requests[1];
int32_t* bscr_notice_request = &g_requests[2];

void bscr_overlay_draw(bool style) {
    BScriptContext& c = main_context();
    int32_t s = style ? 1 : 0;
    // The range test must come before the lookup, as a mode under 3 would give a negative index.
    if (!(c.flags & kOverlayWindowKept) && c.mode >= 3 && c.mode <= 31 && p1_data().window_styles[c.mode - 3] == 2)
        s = 2;
    bscr_text_window_draw(s);
    bscr_message_band_draw();
    if (c.flags & bflag::kStage) engb_overlay_hook(1);
    BIndicatorBlink& b = bscr_indicator_blink;
    bscr_indicator_blink_step(&b);
    // With neither due the pulse is parked at 0 and falling; the next step reaches -2, which is
    // under 32, and so restarts it at 32 and rising.
    if (!bscr_skip_indicator(&b) && !bscr_auto_indicator(&b)) b.direction = 1, b.alpha = 0;
    bscr_notice_indicator(&b);
}

void bscr_text_window_draw(int32_t style) { bscr_msg_frame(style); }

void bscr_message_band_draw() {
    EngbBandTween& t = engb_band_tween;
    // The value is read before the step advances, so a new tween's first frame is drawn at step 0.
    // The step stops at frames, and that last value is then drawn every frame.
    const int32_t value = engb_int_lerp(t.from, t.to, t.step, t.frames);
    if (t.step < t.frames) t.step++;
    const int32_t* band = p1_data().band_colour;
    const int32_t colour[4] = {band[0], band[1], band[2], value};
    engb_message_band_draw(colour);
}

// Alpha runs between 32 and 128. Each end lasts one frame more: after 128 the next rise gives 130,
// which is set back to 128 and turns the pulse round.
void bscr_indicator_blink_step(BIndicatorBlink* b) {
    if (b->direction == 0) {
        b->alpha += 2;
        if (b->alpha > 128) b->alpha = 128, b->direction = 1;
    } else if (b->direction == 1) {
        b->alpha -= 2;
        if (b->alpha < 32) b->alpha = 32, b->direction = 0;
    }
}

bool bscr_skip_indicator(BIndicatorBlink* b) {
    return indicator(b, *bscr_skip_request || (main_context().flags & bflag::kSkip), kIndicatorZ,
                     bscr_indicator_draw_skip);
}

bool bscr_auto_indicator(BIndicatorBlink* b) {
    return indicator(b, *bscr_auto_request || (main_context().flags & bflag::kAuto), kIndicatorZ,
                     bscr_indicator_draw_auto);
}

bool bscr_notice_indicator(BIndicatorBlink* b) {
    const bool drawn = indicator(b, *bscr_notice_request || (main_context().flags & bflag::kNotice),
                                 kIndicatorZ + 10, bscr_indicator_draw_notice);
    // Cleared even when nothing was drawn, so the flag counts for one draw and must be set again;
    // the request word is left alone.
    main_context().flags &= ~bflag::kNotice;
    return drawn;
}

void bscr_indicator_draw_skip(int32_t x, int32_t y, int32_t z, int32_t size, const int32_t* colours, int32_t layer) {
    indicator_draw(0, x, y, z, size, colours, layer);
}
void bscr_indicator_draw_auto(int32_t x, int32_t y, int32_t z, int32_t size, const int32_t* colours, int32_t layer) {
    indicator_draw(1, x, y, z, size, colours, layer);
}
void bscr_indicator_draw_notice(int32_t x, int32_t y, int32_t z, int32_t size, const int32_t* colours,
                                int32_t layer) {
    indicator_draw(2, x, y, z, size, colours, layer);
}
