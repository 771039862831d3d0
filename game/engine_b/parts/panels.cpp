// Engine B's effect panels: two panels of the scripts and five of the engine, each owning one
// effect instance whose place, colour and scale it tweens and hands on every frame; a ring of six
// one-shot effects; and the pause flag the frame step reads before the effect passes.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "game/engine_b/engine_b.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/parts/records.h"
#include "game/util/fx_handles.h"
#include "game/util/scaled_draw.h"

namespace {

BPanelTable& T() { return engb_panel_table; }

// Null for an index outside the table; the indexed functions at the end of the file rely on this
// to ignore bad indexes.
BPanel* panel_a(int32_t i) { return i >= 0 && i < kEngbPanelsA ? &T().a[i] : nullptr; }
BPanel* panel_b(int32_t i) { return i >= 0 && i < kEngbPanelsB ? &T().b[i] : nullptr; }

// Builds the name from the effect's number through the format in p1_data, cut at 31 characters,
// and returns its 64-bit value.
uint64_t effect_name(int32_t n) {
    char text[32];
    snprintf(text, sizeof text, p1_data().panel_effect_format, n);
    return engb_part_fx_name(text);
}

// Layout units to the effect's place: pixels truncated, depth in tenths, as the sprites' keys
// take it, so that the effect sorts among them.
void place(FxInstance* e, float x, float y, float z) {
    // Scaling comes before truncation: with a screen scale of 1.5, x 101 gives 151.5 and lands on
    // 151. A depth of 150 becomes 15.0.
    gutil_fx_place(e, (float)gutil_trunc_int(x * engb_screen_scale_x), (float)gutil_trunc_int(y * engb_screen_scale_y),
                   z / 10.0f);
}

// Most effect numbers get the two extra factors, so a panel scale of 1.0 arrives as 0.75 by about
// 0.607; the numbers listed in engb_part_fx_is_scaled get the scale unchanged. Only two elements
// are read, so a two-element array is enough.
void hand_scale(FxInstance* e, int32_t effect, const float* scale) {
    if (engb_part_fx_is_scaled(effect)) gutil_fx_set_scale2(e, scale[0] * 0.75f, scale[1] * 0.60714287f);
    else gutil_fx_set_scale2(e, scale[0], scale[1]);
}

// Packs the first channel into the lowest byte: 255, 128, 64, 32 gives 0x204080FF. The mask keeps
// the low eight bits, so a negative channel can't spill into the others.
uint32_t colour_word(const int32_t* c) {
    return (uint32_t)(c[0] & 0xFF) | (uint32_t)(c[1] & 0xFF) << 8 | (uint32_t)(c[2] & 0xFF) << 16 |
           (uint32_t)(c[3] & 0xFF) << 24;
}

// Stop and play on a copy of the handle, so the instance outlives the call.
template <typename F>
void on_copy(const FxHandle* h, F f) {
    FxHandle copy;
    gutil_fx_handle_copy(&copy, h);
    f(&copy);
    gutil_fx_handle_release(&copy);
}

// Before the effect system has started there is nothing to make: the handle stays empty.
void make_instance(FxHandle* h) {
    gutil_fx_handle_reset(h, nullptr);
    if (!gutil_fx_manager()) return;
    // The instance is made from the default effect; engb_part_panel_play and engb_part_fx_spawn
    // later bind the wanted one to it. The local handle is released once h has been assigned.
    FxHandle made = fx_instance_create(gutil_fx_manager(), 0, engb_part_fx_name(p1_data().panel_default_effect));
    gutil_fx_handle_assign(h, &made);
    gutil_fx_handle_release(&made);
    if (FxInstance* e = h->obj) {
        // A new instance is kept from playing until something asks for it.
        fx_instance_set_playing(e, 0);
        gutil_fx_set_word(e, 0);
        gutil_fx_place(e, 0, 0, 0);
    }
}

}  // namespace

uint64_t engb_part_fx_name(const char* text) { return gutil_fx_name(text).value; }

bool engb_part_fx_is_scaled(int32_t effect) {
    // The listed effects are the exceptions that take the panel's scale as it is; any other
    // number, including -1, counts as scaled.
    for (int32_t n : {500, 5600, 6000, 6100, 6200, 6300, 6400})
        if (effect == n) return false;
    return true;
}

void engb_part_fx_stop(FxHandle* h) { gutil_fx_stop(h); }
void engb_part_fx_play(FxHandle* h, int32_t restart) { gutil_fx_start(h, restart & 1); }

// Stops the effect but keeps the instance in its handle for the next play. The depth and mode come
// from base_z and default_mode, which reset reads and does not change. Colours go to 0 and scales
// to 1.
void engb_part_panel_reset(BPanel* p) {
    on_copy(&p->fx, engb_part_fx_stop);
    // With -1 stored, the next play of a real effect number sees a change and binds it anew.
    p->effect = p->entry = -1;
    p->x = p->y = p->from_x = p->from_y = p->to_x = p->to_y = 0.0f;
    p->z = p->from_z = p->to_z = (float)p->base_z;
    memset(p->colour, 0, sizeof p->colour);
    memset(p->from_colour, 0, sizeof p->from_colour);
    memset(p->to_colour, 0, sizeof p->to_colour);
    for (int k = 0; k < 3; k++) p->scale[k] = p->from_scale[k] = p->to_scale[k] = 1.0f;
    p->move_total = p->move_step = p->colour_total = p->colour_step = p->scale_total = p->scale_step = 0;
    p->mode = p->default_mode;
    p->active = 0;
    p->release_after_fade = 0;
}

void engb_part_panel_play(BPanel* p, int32_t n, int32_t entry) {
    // Asking again for what is already playing does nothing, so a script may repeat the call
    // without restarting the effect. If the panel was fading out to be released, the release is
    // called off and the effect starts again.
    if (p->active && p->effect == n && p->entry == entry) {
        if (!p->release_after_fade) return;
        p->release_after_fade = 0;
    }
    // Without an instance (before the effect system starts) only the panel's own fields change.
    if (FxInstance* e = p->fx.obj) {
        // Binding is needed only for another effect number; the old one is stopped first. A new
        // entry of the same effect skips this and is just selected below.
        if (p->effect != n) {
            on_copy(&p->fx, engb_part_fx_stop);
            fx_instance_bind(e, 0, effect_name(n));
        }
        gutil_fx_set_word(e, 0);
        // Place, scale and entry are handed over before the start, so the effect doesn't begin
        // with the values of its last use. The table's shared offset is not included here; the
        // next engb_part_panel_update adds it.
        place(e, p->x, p->y, p->z);
        const uint32_t c = (uint32_t)(p->colour[0] & 0xFF) << 24 | (uint32_t)(p->colour[1] & 0xFF) |
                           (uint32_t)(p->colour[2] & 0xFF) << 8 | (uint32_t)(p->colour[3] & 0xFF) << 16;
        gutil_fx_set_colour(e, c);
        gutil_fx_set_rot(e, 0.0f);
        hand_scale(e, n, p->scale);
        fx_instance_select(e, (uint16_t)entry, false, true);
        on_copy(&p->fx, [](FxHandle* h) { engb_part_fx_play(h, 1); });
    }
    p->effect = (int16_t)n;
    p->entry = (int16_t)entry;
    p->active = 1;
    p->release_after_fade = 0;
}

// The tween starts from the present place. With 0 frames the panel jumps there at once; otherwise
// engb_part_panel_update does the moving. Here -1 is an ordinary coordinate, not "keep".
void engb_part_panel_move(BPanel* p, int32_t x, int32_t y, int32_t z, int32_t frames) {
    p->from_x = p->x, p->from_y = p->y, p->from_z = p->z;
    p->to_x = (float)x, p->to_y = (float)y, p->to_z = (float)z;
    p->move_total = frames;
    p->move_step = 0;
    if (frames != 0) return;
    p->x = p->to_x, p->y = p->to_y, p->z = p->to_z;
    if (FxInstance* e = p->fx.obj) place(e, p->x, p->y, p->z);
}

void engb_part_panel_colour(BPanel* p, const uint8_t* c, int32_t frames) {
    memcpy(p->from_colour, p->colour, sizeof p->colour);
    for (int k = 0; k < 4; k++) p->to_colour[k] = c[k];
    p->colour_total = frames;
    p->colour_step = 0;
    // With 0 frames the colour is applied now, as the update only handles totals of 1 or more.
    if (frames != 0) return;
    for (int k = 0; k < 4; k++) p->colour[k] = c[k];
    if (FxInstance* e = p->fx.obj) gutil_fx_set_colour(e, colour_word(p->colour));
}

void engb_part_panel_scale(BPanel* p, int32_t px, int32_t py, int32_t frames) {
    memcpy(p->from_scale, p->scale, sizeof p->scale);
    // Scales come in percent, so 50 gives 0.5. 100 takes the constant 1.0 instead of a product
    // with 0.01f, which has no exact binary form. The third scale element is left alone.
    p->to_scale[0] = px == 100 ? 1.0f : (float)px * 0.01f;
    p->to_scale[1] = py == 100 ? 1.0f : (float)py * 0.01f;
    p->scale_total = frames;
    p->scale_step = 0;
    if (frames != 0) return;
    memcpy(p->scale, p->to_scale, sizeof p->scale);
    if (FxInstance* e = p->fx.obj) hand_scale(e, p->effect, p->scale);
}

// Hands the panel's tweened values to its effect once per call. An inactive panel returns at once,
// so tweens set on it wait at their first step until it is played.
void engb_part_panel_update(BPanel* p) {
    if (!p->active) return;
    FxInstance* e = p->fx.obj;
    if (p->move_total >= 1) {
        p->x = engb_float_lerp(p->move_step, p->move_total, p->from_x, p->to_x);
        p->y = engb_float_lerp(p->move_step, p->move_total, p->from_y, p->to_y);
        p->z = engb_float_lerp(p->move_step, p->move_total, p->from_z, p->to_z);
        // The step is compared after it is raised, so a total of 30 is interpolated at steps 0 to
        // 30, in 31 updates. The last one has step equal to total and reaches the target before
        // the total is cleared.
        if (p->move_total < ++p->move_step) p->move_total = 0;
    }
    // Done even without a running move, because the shared offset can change at any time. It is
    // added only here and not stored in x and y, so it doesn't build up from frame to frame.
    if (e) place(e, p->x + (float)T().offset_x, p->y + (float)T().offset_y, p->z);
    if (p->colour_total >= 1) {
        for (int k = 0; k < 4; k++)
            p->colour[k] = engb_int_lerp(p->from_colour[k], p->to_colour[k], p->colour_step, p->colour_total);
        if (p->colour_total < ++p->colour_step) p->colour_total = 0;
        if (e) gutil_fx_set_colour(e, colour_word(p->colour));
        // Reached only on the update that ends the colour tween. The reset clears the scale tween
        // as well, so the function leaves instead of going on with it.
        if (p->colour_total == 0 && p->release_after_fade) {
            engb_part_panel_reset(p);
            return;
        }
    }
    if (p->scale_total >= 1) {
        for (int k = 0; k < 3; k++)
            p->scale[k] = engb_float_lerp(p->scale_step, p->scale_total, p->from_scale[k], p->to_scale[k]);
        if (p->scale_total < ++p->scale_step) p->scale_total = 0;
        if (e) hand_scale(e, p->effect, p->scale);
    }
}

void engb_part_panels_init() {
    BPanelTable& t = T();
    // The instance must come first: the reset stops the effect through the handle that
    // make_instance has just filled.
    for (BPanel& p : t.a) make_instance(&p.fx), engb_part_panel_reset(&p);
    for (BPanel& p : t.b) make_instance(&p.fx), engb_part_panel_reset(&p);
    for (FxHandle& h : t.one_shots) make_instance(&h);
}

void engb_part_panels_reset() {
    BPanelTable& t = T();
    // The flag is switched off on every instance, panels and one-shots alike, before anything is
    // stopped.
    for (BPanel& p : t.a)
        if (p.fx.obj) gutil_fx_set_flag_b(p.fx.obj, false);
    for (BPanel& p : t.b)
        if (p.fx.obj) gutil_fx_set_flag_b(p.fx.obj, false);
    for (FxHandle& h : t.one_shots)
        if (h.obj) gutil_fx_set_flag_b(h.obj, false);
    // Lifts the pause, which would otherwise outlast the reset.
    engb_fx_pause_flag = 0;
    for (BPanel& p : t.a) engb_part_panel_reset(&p);
    for (BPanel& p : t.b) engb_part_panel_reset(&p);
    // The one-shots have no panel fields to clear, so stopping them is enough. The ring goes on
    // from its present slot.
    for (FxHandle& h : t.one_shots)
        if (h.obj) on_copy(&h, engb_part_fx_stop);
}

void engb_part_panels_set_pair(int32_t x, int32_t y) {
    T().offset_x = x;
    T().offset_y = y;
}

// Plays an effect once in the next slot of the ring and keeps no record of it, so it can't be
// moved or recoloured through this table afterwards. When all slots have been used, the oldest
// effect is cut off for the new one. The last two parameters are ignored.
void engb_part_fx_spawn(int32_t n, int32_t entry, int32_t x, int32_t y, int32_t z, const int32_t* colour,
                        int32_t sx, int32_t sy, int32_t, int32_t) {
    BPanelTable& t = T();
    // The two scales have different units: sx 200 and sy 100 both give 1.0.
    const float scale[2] = {(float)sx * 0.005f, (float)sy * 0.01f};
    FxHandle& h = t.one_shots[t.one_shot_index];
    on_copy(&h, engb_part_fx_stop);
    if (FxInstance* e = h.obj) {
        // Bound on every spawn, since the ring does not remember which effect a slot held.
        fx_instance_bind(e, 0, effect_name(n));
        fx_instance_select(e, (uint16_t)entry, false, true);
        gutil_fx_set_word(e, 0);
        place(e, (float)x, (float)y, (float)z);
        gutil_fx_set_colour(e, colour_word(colour));
        hand_scale(e, n, scale);
        on_copy(&h, [](FxHandle* c) { engb_part_fx_play(c, 0); });
    }
    // Runs from 0 to kEngbOneShots - 1 and back to 0. It advances even when the slot has no
    // instance.
    t.one_shot_index = t.one_shot_index >= kEngbOneShots - 1 ? 0 : t.one_shot_index + 1;
}

// Only the lowest bit counts, so 3 pauses and 2 does not. The result is the value just stored.
int32_t engb_part_set_flag_a(int32_t value) { return engb_fx_pause_flag = (uint8_t)(value & 1); }
bool b_fx_paused() { return engb_fx_pause_flag & 1; }
int32_t engb_part_stub_return_first(int32_t a, int32_t) { return a; }
int32_t engb_part_stub_true(int32_t) { return 1; }
int32_t engb_part_stub_true_b(int32_t) { return 1; }
int32_t engb_part_query_a(int32_t) { return 1; }

// A new term's notice: the effect and entry the text-notice wait names, spawned once at the
// term's place; the size and width are the spawn's scales.
void engb_part_notice_show(int32_t effect, int32_t entry, int32_t x, int32_t y, int32_t z, const int32_t* colour,
                           int32_t size, int32_t width) {
    engb_part_fx_spawn(effect, entry, x, y, z, colour, size, width, 0, 0);
}

// The indexed entries of the scripts (A) and of the engine (B).
void engb_part_panel_a_set2(int32_t i, int32_t n, int32_t e) {
    // Like the other indexed functions below, this one ignores an index outside the table.
    if (BPanel* p = panel_a(i)) engb_part_panel_play(p, n, e);
}
void engb_part_panel_b_set2(int32_t i, int32_t n, int32_t e) {
    if (BPanel* p = panel_b(i)) engb_part_panel_play(p, n, e);
}
void engb_part_panel_a_set4(int32_t i, int32_t x, int32_t y, int32_t z, int32_t frames) {
    if (BPanel* p = panel_a(i)) engb_part_panel_move(p, x, y, z, frames);
}
void engb_part_panel_b_set4(int32_t i, int32_t x, int32_t y, int32_t z, int32_t frames) {
    if (BPanel* p = panel_b(i)) engb_part_panel_move(p, x, y, z, frames);
}
void engb_part_panel_a_colour(int32_t i, const int32_t* c, int32_t frames) {
    // Each channel is cut to its low byte, so 300 becomes 44. The four values are read before the
    // index is checked, so c must be valid even for a bad index.
    const uint8_t b[4] = {(uint8_t)c[0], (uint8_t)c[1], (uint8_t)c[2], (uint8_t)c[3]};
    if (BPanel* p = panel_a(i)) engb_part_panel_colour(p, b, frames);
}
void engb_part_panel_b_colour(int32_t i, const int32_t* c, int32_t frames) {
    const uint8_t b[4] = {(uint8_t)c[0], (uint8_t)c[1], (uint8_t)c[2], (uint8_t)c[3]};
    if (BPanel* p = panel_b(i)) engb_part_panel_colour(p, b, frames);
}
void engb_part_panel_a_colour_bytes(int32_t i, const uint8_t* c, int32_t frames) {
    if (BPanel* p = panel_a(i)) engb_part_panel_colour(p, c, frames);
}
void engb_part_panel_b_colour_bytes(int32_t i, const uint32_t* c, int32_t frames) {
    // The word is read as four bytes in memory order: on a little-endian machine 0x80FF4020 gives
    // the channels 0x20, 0x40, 0xFF, 0x80. Only the first word is used.
    if (BPanel* p = panel_b(i)) engb_part_panel_colour(p, (const uint8_t*)c, frames);
}
void engb_part_panel_a_scale(int32_t i, int32_t x, int32_t y, int32_t frames) {
    if (BPanel* p = panel_a(i)) engb_part_panel_scale(p, x, y, frames);
}
void engb_part_panel_a_set_frame(int32_t i, int32_t frame) {
    // The instance is tested too, as a panel has none before the effect system has started.
    if (BPanel* p = panel_a(i); p && p->fx.obj) fx_instance_set_frame(p->fx.obj, (uint32_t)frame);
}
void engb_part_panel_a_finish(int32_t i) {
    if (BPanel* p = panel_a(i); p && p->fx.obj) gutil_obj_set_flag_c(p->fx.obj);
}
void engb_part_panel_a_reset(int32_t i) {
    if (BPanel* p = panel_a(i)) engb_part_panel_reset(p);
}
void engb_part_panel_b_reset(int32_t i) {
    if (BPanel* p = panel_b(i)) engb_part_panel_reset(p);
}
void engb_part_panel_a_set_mode(int32_t i, int32_t mode) {
    // A mode outside 0 to 2 is ignored and the present one stays. engb_part_panel_reset brings
    // back the default.
    if (BPanel* p = panel_a(i); p && mode >= 0 && mode <= 2) p->mode = (uint8_t)mode;
}
void engb_part_panel_b_set_mode(int32_t i, int32_t mode) {
    if (BPanel* p = panel_b(i); p && mode >= 0 && mode <= 2) p->mode = (uint8_t)mode;
}
void engb_part_panel_b_set_mode2(int32_t i) {
    if (BPanel* p = panel_b(i)) p->mode = 2;
}
void engb_part_panel_b_fade_out(int32_t i, int32_t frames) {
    BPanel* p = panel_b(i);
    if (!p) return;
    engb_part_panel_b_colour(i, p1_data().panel_fade_out, frames);
    // Tells the update to reset the panel once the colour tween ends. A play in the meantime
    // clears the mark, so the panel then stays.
    p->release_after_fade = 1;
}
void engb_part_panel_a_nop(int32_t, int32_t, int32_t) {}
// Goes through the mode setter, so the same range of 0 to 2 applies.
void engb_part_panel_b_set_state(int32_t i, int32_t state) { engb_part_panel_b_set_mode(i, state); }
void engb_part_panel_b_show(int32_t i) { engb_part_panel_b_set_mode2(i); }
