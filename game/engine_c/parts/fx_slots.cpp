// Engine C's effect slots and one-shot effects, over the effect system's instances. Every slot
// and one-shot handle gets its instance at post-load and keeps it until the parts are initialised
// again; play rebinds an instance only when the group changes, and every frame the slots push
// their position (with the display offset), colour and scale into their instances.
#include <cstdio>
#include <cstring>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/p2_data.h"
#include "game/engine_c/lerp.h"
#include "game/util/fx_handles.h"
#include "game/util/scaled_draw.h"

// Runs two banks of effect slots and a ring of one-shot handles, each driving an effect instance
// by group and effect id. engc_part_fx_slots_init empties the block, and engc_part_fx_create_all
// has to follow before anything can play, since playing, stepping and spawning return early
// without an instance. Moves, fades and scale changes are recorded in the slot;
// engc_part_fx_update advances them by one step per call and pushes the results into the instance.
// Calls by index look their slot up through main_slot or sub_slot, which give null outside the
// bank.
CFxSlotBlock engc_fx_slots;
RefHandle engc_fx_picture;
namespace {
uint8_t g_freeze;
}
// The code below reads and writes the flag through this pointer, so it must not be null.
uint8_t* engc_fx_freeze = &g_freeze;

namespace {

CFxSlotBlock& B() { return engc_fx_slots; }

FxSlot* main_slot(int32_t i) { return i >= 0 && i < kEngcFxMain ? &B().main_slots[i] : nullptr; }
FxSlot* sub_slot(int32_t i) { return i >= 0 && i < kEngcFxSub ? &B().sub_slots[i] : nullptr; }

// Positions land on whole pixels: x = 100.5 at a scale of 1.5 is 150.75, which becomes 150.
float px_x(float x) { return (float)gutil_trunc_int(x * screen_scale_x); }
float px_y(float y) { return (float)gutil_trunc_int(y * screen_scale_y); }
// A layout depth to the effect's, in the sprites' key units, so that the effect sorts among them.
float depth(float z) { return (z + 1.0f) / 10.0f; }

void push_pos(FxSlot* s) {
    // The offset is added in layout units before scaling and never stored in pos, so setting it
    // back to 0 returns the slots to their own places.
    gutil_fx_place(s->instance.obj, px_x(s->pos[0] + (float)B().offset_x), px_y(s->pos[1] + (float)B().offset_y),
                   depth(s->pos[2]));
}

uint32_t pack(int32_t r, int32_t g, int32_t b, int32_t a) {
    // Red is the lowest byte and alpha the highest: (255, 128, 0, 255) packs to 0xff0080ff.
    return (uint32_t)(r & 0xff) | (uint32_t)(g & 0xff) << 8 | (uint32_t)(b & 0xff) << 16 | (uint32_t)a << 24;
}

void push_colour(FxSlot* s) {
    // Slot alpha counts 128 as opaque and is doubled for the instance: 64 becomes 128 and 127
    // becomes 254. From 128 on it is held at 255, where doubling would wrap round to 0.
    const int32_t a = s->colour[3] >= 128 ? 255 : (2 * s->colour[3]) & 0xff;
    gutil_fx_set_colour(s->instance.obj, pack(s->colour[0], s->colour[1], s->colour[2], a));
}

void push_scale(FxSlot* s) { gutil_fx_set_scale2(s->instance.obj, s->scale[0], s->scale[1]); }

// The instance of the group's effect resource name.
void bind_group(FxInstance* e, int32_t group) {
    // Holds nine characters and the terminator; snprintf cuts anything longer.
    char name[10];
    snprintf(name, sizeof name, p2_data().parts.fx_group_pattern, (int)group);
    fx_instance_bind(e, 0, engc_part_fx_make_key(name));
}

// Without the effect system (or with its pool exhausted) the handle stays empty and the slot
// plays nothing.
void make_instance(FxHandle* h) {
    if (!gutil_fx_manager()) return;
    FxHandle made = fx_instance_create(gutil_fx_manager(), 0, engc_part_fx_make_key(p2_data().parts.fx_default));
    gutil_fx_handle_assign(h, &made);
    // The local handle gives up its hold after the assignment, which leaves the slot's handle as
    // the holder.
    gutil_fx_handle_release(&made);
    if (FxInstance* e = h->obj) {
        fx_instance_set_playing(e, 0);
        gutil_fx_set_word(e, 0);
        gutil_fx_place(e, 0, 0, 0);
    }
}

void set_null(FxHandle* h) {
    gutil_fx_handle_release(h);
    // Cleared explicitly, because the tests of obj throughout the slots take null to mean that
    // there is no instance.
    h->obj = nullptr;
}

// Effect 20 of group 1130 runs as a pair with effect 21 in the last slot of the same bank.
// bank_play starts the pair, and bank_stop asks here whether it has to end both.
bool partner_of(const FxSlot* s) { return s->group == 1130 && s->effect_id == 20; }

}  // namespace

uint64_t engc_part_fx_make_key(const char* name) { return gutil_fx_name(name).value; }

// ---------------------------------------------------------------------------------------------
// Instance operations

void engc_part_fx_effect_stop(const FxHandle* h) {
    FxHandle copy;
    // A handle of its own keeps the instance held while the calls below work on it.
    gutil_fx_handle_copy(&copy, h);
    if (FxInstance* e = copy.obj) {
        fx_instance_set_playing(e, 0);
        gutil_fx_set_flag_b(e, true);
        fx_instance_set_frame(e, 0);
        fx_instance_clear(e);
    }
    gutil_fx_handle_release(&copy);
}

void engc_part_fx_effect_start(const FxHandle* h, bool rewind) {
    FxHandle copy;
    gutil_fx_handle_copy(&copy, h);
    if (FxInstance* e = copy.obj) {
        // Takes back what engc_part_fx_effect_stop did to flag b and the playing state. An effect
        // that has been stopped has to come through here to run again.
        gutil_fx_set_flag_b(e, false);
        gutil_obj_set_float_a(e, 1.0f);
        fx_instance_set_playing(e, 1);
        if (rewind) fx_instance_set_frame(e, 0);
    }
    gutil_fx_handle_release(&copy);
}

int32_t engc_part_fx_instance_state(const FxInstance* e) { return e->timeline.key_kind; }

// ---------------------------------------------------------------------------------------------
// One slot

void engc_part_fx_slot_play(FxSlot* s, int32_t group, int32_t id) {
    // A repeated request for the effect that is already playing leaves it alone instead of
    // restarting it. If a fade-out is due to stop the slot, the request cancels that stop and goes
    // on to start the effect afresh.
    if (s->playing && s->group == group && s->effect_id == id) {
        if (!s->stop_after_fade) return;
        s->stop_after_fade = 0;
    }
    FxInstance* e = s->instance.obj;
    if (!e) return;   // the instance pool was exhausted at post-load
    // Within one group the bound resource stays, and only the effect selected below changes.
    if (s->group != group) {
        engc_part_fx_effect_stop(&s->instance);
        bind_group(e, group);
    }
    gutil_fx_set_word(e, 0);
    gutil_fx_place(e, px_x(s->pos[0]), px_y(s->pos[1]), depth(s->pos[2]));
    push_colour(s);
    gutil_fx_set_rot(e, 0.0f);
    push_scale(s);
    fx_instance_select(e, (uint16_t)id, false, true);
    engc_part_fx_effect_start(&s->instance, true);
    // Recorded last, because the comparison above needs the old group, and a call that returned
    // early must not look as if it were playing.
    s->group = (int16_t)group;
    s->effect_id = (int16_t)id;
    s->playing = 1;
    s->stop_after_fade = 0;
}

void engc_part_fx_slot_step(FxSlot* s) {
    // Without an instance the slot's tweens stand still as well.
    if (!s->instance.obj) return;
    if (s->move_total > 0) {
        // The step is used before it is counted: a move of 4 frames takes five updates, with steps
        // 0 to 4, and ends when the count reaches 5. Fades and scale changes count the same way.
        for (int k = 0; k < 3; k++) s->pos[k] = cscene_float_lerp(s->move_from[k], s->move_to[k], s->move_step, s->move_total);
        if (s->move_total < ++s->move_step) s->move_total = 0;
    }
    push_pos(s);
    if (s->fade_total > 0) {
        for (int k = 0; k < 4; k++)
            s->colour[k] = cscene_int_lerp(s->colour_from[k], s->colour_to[k], s->fade_step, s->fade_total);
        push_colour(s);
        if (s->fade_total < ++s->fade_step) {
            s->fade_total = 0;
            if (s->stop_after_fade) {
                engc_part_fx_slot_reset(s);
                // The reset has just stopped the effect and wiped the slot, so there is no scale
                // tween left to advance.
                return;
            }
        }
    }
    // Colour and scale go out on every step, with or without a tween. This is also how the values
    // of a reset reach the instance, since engc_part_fx_slot_reset pushes none of them itself.
    push_colour(s);
    if (s->scale_total > 0) {
        for (int k = 0; k < 3; k++)
            s->scale[k] = cscene_float_lerp(s->scale_from[k], s->scale_to[k], s->scale_step, s->scale_total);
        push_scale(s);
        if (s->scale_total < ++s->scale_step) s->scale_total = 0;
    }
    push_scale(s);
}

void engc_part_fx_slot_move(FxSlot* s, int32_t x, int32_t y, int32_t z, int32_t frames) {
    // The path starts at the current position, even in the middle of an earlier move, so a new
    // target does not make the slot jump.
    memcpy(s->move_from, s->pos, sizeof s->pos);
    s->move_to[0] = (float)x;
    s->move_to[1] = (float)y;
    s->move_to[2] = (float)z;
    s->move_total = frames;
    s->move_step = 0;
    // A total of 0 never runs in engc_part_fx_slot_step, so the target has to be taken here.
    if (frames != 0) return;
    memcpy(s->pos, s->move_to, sizeof s->pos);
    if (!s->instance.obj) return;
    gutil_fx_set_pos2(s->instance.obj, px_x((float)x), px_y((float)y));
    gutil_fx_set_depth(s->instance.obj, depth((float)z));
}

void engc_part_fx_slot_set_colour(FxSlot* s, const uint8_t* rgba, int32_t frames) {
    // The colour may be set before the effect plays: it stays in the slot, and
    // engc_part_fx_slot_play pushes it. A reset leaves alpha 0, so a colour meant for the next
    // effect has to be set after the reset.
    memcpy(s->colour_from, s->colour, sizeof s->colour);
    for (int k = 0; k < 4; k++) s->colour_to[k] = rgba[k];
    s->fade_total = frames;
    s->fade_step = 0;
    if (frames != 0) return;
    for (int k = 0; k < 4; k++) s->colour[k] = rgba[k];
    if (s->instance.obj) push_colour(s);
}

void engc_part_fx_slot_set_scale(FxSlot* s, int32_t sx, int32_t sy, int32_t frames) {
    memcpy(s->scale_from, s->scale, sizeof s->scale);
    // The horizontal per cent counts half as much as the vertical one.
    s->scale_to[0] = sx == 100 ? 0.5f : (float)sx * 0.005f;
    // 50 and 50 per cent give 0.25 across and 0.5 down. The third component is not set here; it
    // keeps the 1.0 of the reset, and push_scale does not send it.
    s->scale_to[1] = sy == 100 ? 1.0f : (float)sy * 0.01f;
    s->scale_total = frames;
    s->scale_step = 0;
    if (frames != 0) return;
    memcpy(s->scale, s->scale_to, sizeof s->scale);
    if (s->instance.obj) push_scale(s);
}

void engc_part_fx_slot_reset(FxSlot* s) {
    engc_part_fx_effect_stop(&s->instance);
    // No longer matching the old group, the slot binds its resource again at the next play, even
    // if that asks for the same group as before.
    s->group = s->effect_id = -1;
    for (float* p : {s->pos, s->move_from, s->move_to}) {
        p[0] = p[1] = 0.0f;
        // The resting depth is the slot's own base_z, which engc_part_fx_slots_init makes 20000
        // for the main slots and 0 for the sub slots.
        p[2] = (float)s->base_z;
    }
    s->move_total = s->move_step = 0;
    memset(s->colour, 0, sizeof s->colour);
    memset(s->colour_from, 0, sizeof s->colour_from);
    memset(s->colour_to, 0, sizeof s->colour_to);
    s->fade_total = s->fade_step = 0;
    // 1.0 across is what engc_part_fx_slot_set_scale makes of 200 per cent, so a reset slot is
    // twice as wide as one set to 100 and 100.
    for (float* p : {s->scale, s->scale_from, s->scale_to}) p[0] = p[1] = p[2] = 1.0f;
    s->scale_total = s->scale_step = 0;
    s->mark = s->mark_default;
    s->playing = 0;
    s->stop_after_fade = 0;
}

// ---------------------------------------------------------------------------------------------
// The block

void engc_part_fx_slots_construct() {
    // Only the handles need a value this early: engc_part_fx_slots_init releases whatever they
    // hold, and it must not find leftover memory there.
    for (FxSlot& s : B().main_slots) s.instance.obj = nullptr;
    for (FxHandle& h : B().oneshot) h.obj = nullptr;
    for (FxSlot& s : B().sub_slots) s.instance.obj = nullptr;
}

void engc_part_fx_slots_destroy() {
    for (int i = kEngcFxSub - 1; i >= 0; i--) gutil_fx_handle_release(&B().sub_slots[i].instance);
    for (int i = kEngcFxOneShots - 1; i >= 0; i--) gutil_fx_handle_release(&B().oneshot[i]);
    for (int i = kEngcFxMain - 1; i >= 0; i--) gutil_fx_handle_release(&B().main_slots[i].instance);
}

void engc_part_fx_slots_init() {
    engc_slot_drop(&engc_fx_picture);
    for (FxSlot& s : B().main_slots) set_null(&s.instance);
    for (FxSlot& s : B().sub_slots) set_null(&s.instance);
    for (FxHandle& h : B().oneshot) set_null(&h);
    // The handles have to be released before this wipe, or their instances would stay held with
    // nothing left to release them through.
    memset(&B(), 0, sizeof B());
    for (FxSlot& s : B().main_slots) {
        s.move_to[2] = 20000.0f;
        s.base_z = 20000;
    }
}

void engc_part_fx_texture_load(const char* name, void* block, uint64_t size) {
    engc_slot_load(&engc_fx_picture, name, block, size);
}

void engc_part_fx_create_all() {
    for (FxSlot* bank : {B().main_slots, B().sub_slots}) {
        // The bank is a plain pointer in this loop and has lost its length, so the length is
        // chosen by comparing addresses.
        const int n = bank == B().main_slots ? kEngcFxMain : kEngcFxSub;
        for (int i = 0; i < n; i++) {
            // The instance comes first, so that the stop inside the reset reaches it and the slot
            // starts out idle.
            make_instance(&bank[i].instance);
            engc_part_fx_slot_reset(&bank[i]);
        }
    }
    // One-shots have no fields to reset, as each spawn sets position, colour and scale anew.
    for (FxHandle& h : B().oneshot) make_instance(&h);
}

void engc_part_fx_set_flag_b_all(bool v) {
    for (FxSlot& s : B().main_slots)
        if (s.instance.obj) gutil_fx_set_flag_b(s.instance.obj, v);
    for (FxSlot& s : B().sub_slots)
        if (s.instance.obj) gutil_fx_set_flag_b(s.instance.obj, v);
    for (FxHandle& h : B().oneshot)
        if (h.obj) gutil_fx_set_flag_b(h.obj, v);
}

void engc_part_fx_stop_all() {
    engc_part_fx_set_flag_b_all(false);
    *engc_fx_freeze = 0;
    for (FxSlot& s : B().main_slots) engc_part_fx_slot_reset(&s);
    for (FxSlot& s : B().sub_slots) engc_part_fx_slot_reset(&s);
    for (FxHandle& h : B().oneshot)
        if (h.obj) engc_part_fx_effect_stop(&h);
}

void engc_part_fx_update() {
    for (FxSlot& s : B().main_slots) engc_part_fx_slot_step(&s);
    for (FxSlot& s : B().sub_slots) engc_part_fx_slot_step(&s);
    // One-shots have no tweens to advance; an instance whose flag a is set is stopped here. Its
    // handle stays in the ring for a later spawn.
    for (FxHandle& h : B().oneshot)
        if (h.obj && gutil_fx_get_flag_a(h.obj)) engc_part_fx_effect_stop(&h);
}

// ---------------------------------------------------------------------------------------------
// By bank and index

namespace {

void bank_play(FxSlot* s, FxSlot* last, int32_t group, int32_t id) {
    if (!s) return;
    engc_part_fx_slot_play(s, group, id);
    // The partner plays with the last slot's own position, colour and scale and replaces whatever
    // ran there, so that slot cannot be used for something else while effect 20 is in use.
    if (group == 1130 && id == 20) engc_part_fx_slot_play(last, 1130, 21);
}

void bank_stop(FxSlot* s, FxSlot* last) {
    if (!s) return;
    // The partner test has to come before the slot's own reset, which sets the group and id it
    // reads to -1.
    if (partner_of(s)) engc_part_fx_slot_reset(last);
    engc_part_fx_slot_reset(s);
}

}  // namespace

void engc_part_fx_main_play(int32_t i, int32_t group, int32_t id) {
    bank_play(main_slot(i), &B().main_slots[kEngcFxMain - 1], group, id);
}
void engc_part_fx_sub_play(int32_t i, int32_t group, int32_t id) {
    bank_play(sub_slot(i), &B().sub_slots[kEngcFxSub - 1], group, id);
}
void engc_part_fx_main_stop(int32_t i) { bank_stop(main_slot(i), &B().main_slots[kEngcFxMain - 1]); }
void engc_part_fx_sub_stop(int32_t i) { bank_stop(sub_slot(i), &B().sub_slots[kEngcFxSub - 1]); }

void engc_part_fx_main_move(int32_t i, int32_t x, int32_t y, int32_t z, int32_t frames) {
    if (FxSlot* s = main_slot(i)) engc_part_fx_slot_move(s, x, y, z, frames);
}
void engc_part_fx_sub_move(int32_t i, int32_t x, int32_t y, int32_t z, int32_t frames) {
    if (FxSlot* s = sub_slot(i)) engc_part_fx_slot_move(s, x, y, z, frames);
}
void engc_part_fx_main_set_colour(int32_t i, const uint8_t* colour, int32_t frames) {
    if (FxSlot* s = main_slot(i)) engc_part_fx_slot_set_colour(s, colour, frames);
}
void engc_part_fx_sub_set_colour(int32_t i, const uint8_t* colour, int32_t frames) {
    if (FxSlot* s = sub_slot(i)) engc_part_fx_slot_set_colour(s, colour, frames);
}
void engc_part_fx_main_set_scale(int32_t i, int32_t sx, int32_t sy, int32_t frames) {
    if (FxSlot* s = main_slot(i)) engc_part_fx_slot_set_scale(s, sx, sy, frames);
}

void engc_part_fx_sub_fade_out(int32_t i, int32_t frames) {
    FxSlot* s = sub_slot(i);
    if (!s) return;
    static const uint8_t clear[4] = {0, 0, 0, 0};
    engc_part_fx_slot_set_colour(s, clear, frames);
    // engc_part_fx_slot_step reads this when the fade has taken its last step and then resets the
    // slot. A new play on the slot before that clears it, and the effect goes on.
    s->stop_after_fade = 1;
}

// The instance moves to the frame and prepares it with no time going by, so that the frame shows
// at once.
void engc_part_fx_main_set_frame(int32_t i, int32_t frame) {
    FxSlot* s = main_slot(i);
    FxInstance* e = s ? s->instance.obj : nullptr;
    if (!e) return;
    fx_instance_set_frame(e, (uint32_t)frame);
    fx_instance_prepare_frame(e, 0.0f);
}

// Preloading does nothing and engc_part_fx_ready is always true, so a caller that waits between
// the two goes on at once.
void engc_part_fx_preload(int32_t, int32_t) {}
bool engc_part_fx_ready(int32_t) { return true; }

// The effect advances by one frame at once: a seek and the frame preparation with no time.
void engc_part_fx_main_step_frame(int32_t i) {
    FxSlot* s = main_slot(i);
    FxInstance* e = s ? s->instance.obj : nullptr;
    if (!e) return;
    fx_instance_set_time(e, gutil_obj_get_float_b(e) + 1.0f);
    fx_instance_prepare_frame(e, 0.0f);
}

void engc_part_fx_main_set_flag_c(int32_t i) {
    FxSlot* s = main_slot(i);
    if (s && s->instance.obj) gutil_obj_set_flag_c(s->instance.obj);
}
void engc_part_fx_main_set_flag_c_b(int32_t i) { engc_part_fx_main_set_flag_c(i); }

// The slot comes from script data: a slot outside the bank, or one without an instance, plays
// nothing and reads as finished.
int32_t engc_part_fx_main_state(int32_t i) {
    const FxSlot* s = main_slot(i);
    return s && s->instance.obj ? engc_part_fx_instance_state(s->instance.obj) : (int32_t)kFxKeyLoopBack;
}

void engc_part_fx_main_set_flag_b(int32_t i, bool v) {
    // The index only decides whether the call counts: any valid one sets the flag on the instances
    // of the whole main bank.
    if (!main_slot(i)) return;
    for (FxSlot& s : B().main_slots)
        if (s.instance.obj) gutil_fx_set_flag_b(s.instance.obj, v);
}

void engc_part_fx_main_clear_a(int32_t i, int32_t v) {
    FxSlot* s = main_slot(i);
    // The value selects nothing further: 0, 1 and 2 all clear the same mark, and other values
    // leave it as it is.
    if (s && v >= 0 && v <= 2) s->mark = 0;
}
void engc_part_fx_sub_clear_a(int32_t i, int32_t v) {
    FxSlot* s = sub_slot(i);
    if (s && v >= 0 && v <= 2) s->mark = 0;
}
void engc_part_fx_sub_clear_b(int32_t i) {
    if (FxSlot* s = sub_slot(i)) s->mark = 0;
}

void engc_part_fx_set_offset(int32_t x, int32_t y) {
    // Stored in layout units and applied by push_pos at the next update, which moves both banks
    // together. One-shots are placed without it.
    B().offset_x = x;
    B().offset_y = y;
}
void engc_part_fx_set_freeze(bool v) { *engc_fx_freeze = v & 1; }
// Returns the freeze flag itself: true after engc_part_fx_set_freeze(true), false again after
// engc_part_fx_stop_all.
bool c_is_ready() { return *engc_fx_freeze & 1; }

// A wait on this ends at its first test whatever the slot is doing, and the two setters below
// ignore their values.
int32_t engc_part_fx_main_is_done(int32_t) { return 1; }
void engc_part_fx_main_set_value(int32_t, int32_t) {}
void engc_part_fx_main_set_pair(int32_t, int32_t, int32_t) {}

// ---------------------------------------------------------------------------------------------
// One-shot effects

void engc_part_fx_spawn(int32_t group, int32_t id, int32_t x, int32_t y, int32_t z, const uint8_t* colour, int32_t sx,
                        int32_t sy, int32_t a, int32_t b) {
    // Widens the bytes, because engc_part_fx_spawn_at takes its colour as four int32_t values.
    const int32_t c[4] = {colour[0], colour[1], colour[2], colour[3]};
    engc_part_fx_spawn_at(group, id, x, y, z, c, sx, sy, a, b);
}

void engc_part_fx_spawn_at(int32_t group, int32_t id, int32_t x, int32_t y, int32_t z, const int32_t* colour,
                           int32_t sx, int32_t sy, int32_t, int32_t) {
    // Together with the division by 10 below this gives the same depth as for the slots: z = 99
    // becomes 10.
    const float fx = (float)x, fy = (float)y, fz = (float)(z + 1);
    // Here both axes count alike, unlike in the slots: 50 per cent is 0.5 across and down.
    const float scale_x = (float)sx * 0.01f, scale_y = (float)sy * 0.01f;
    const int32_t alpha = colour[3] > 127 ? 255 : (2 * colour[3]) & 0xff;
    const uint32_t packed = pack(colour[0], colour[1], colour[2], alpha);
    // The handles are taken in turn without asking whether the next one is still busy, so once the
    // ring has gone round, a new spawn cuts off the oldest effect.
    const FxHandle* h = &B().oneshot[B().next_oneshot];
    FxInstance* e = h->obj;
    if (!e) return;
    engc_part_fx_effect_stop(h);
    // Bound on every spawn, since a one-shot handle keeps no record of its last group.
    bind_group(e, group);
    fx_instance_select(e, (uint16_t)id, false, true);
    gutil_fx_set_word(e, 0);
    gutil_fx_place(e, px_x(fx), px_y(fy), fz / 10.0f);
    gutil_fx_set_colour(e, packed);
    gutil_fx_set_scale2(e, scale_x, scale_y);
    // Started without a rewind; the stop above has already set the instance to frame 0.
    engc_part_fx_effect_start(h, false);
    if (++B().next_oneshot >= kEngcFxOneShots) B().next_oneshot = 0;
}

// ---------------------------------------------------------------------------------------------
// What the script side asks of the sub slots

void cscr_fade_sub_slots_0_4(int32_t frames) {
    static const uint8_t clear[4] = {0, 0, 0, 0};
    // Unlike engc_part_fx_sub_fade_out, this does not ask for a stop at the end, so the effects
    // can run on unseen and a later colour can bring them back.
    engc_part_fx_sub_set_colour(0, clear, frames);
    engc_part_fx_sub_set_colour(4, clear, frames);
}

void cscr_fade_sub_slots_0_4_const(int32_t frames) {
    // The target comes from the game data, and its alpha is on the slots' scale, where 128 is
    // already opaque.
    const uint8_t* c = p2_data().parts.fx_fade_colour;
    engc_part_fx_sub_set_colour(0, c, frames);
    engc_part_fx_sub_set_colour(4, c, frames);
}
