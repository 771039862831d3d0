/*
 * Counts references to effect instances through handles, and plays named effects in a static bank
 * of slots. Handles are managed by hand: each copy taken here is paired with a release. A slot
 * keeps its own position, colour, scale and rotation and writes them into its instance when it
 * starts an effect, while moves and colours given zero frames reach the instance at once.
 * gutil_fx_slots_init has to run first, since a slot without an instance plays nothing.
 */
#include "game/util/fx_handles.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "game/util/gutil_data.h"
#include "platform_modules/plt.h"

FxSlotBank gutil_fx_bank;

namespace {

// Any pair not equal (a NaN on either side counts as not equal; +0 and -0 as equal).
bool differs(float a, float b) { return !(a == b); }

// Only ever sets the mark, so a setter that changes nothing cannot hide an earlier change. The
// setters must compare before they store, or the old value is gone.
void track(FxInstance* e, bool changed) { e->dirty |= changed ? 1 : 0; }

// Holds a reference of its own during the stop, so the instance cannot lose its last one midway.
void stop_copy(const FxHandle* h) {
    FxHandle copy;
    gutil_fx_handle_copy(&copy, h);
    gutil_fx_stop(&copy);
    gutil_fx_handle_release(&copy);
}

// Truncated toward zero; NaN gives 0, values past the range its nearest end.
int32_t to_int(float v) {
    // The tests come before the cast because converting a NaN or an out-of-range float to an
    // integer is undefined in C++. The upper bound is 2^31, as a float cannot hold INT32_MAX
    // exactly.
    if (v != v) return 0;
    if (v >= 2147483648.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return (int32_t)v;
}

FxBankSlot* slot_at(int32_t index) {
    return index >= 0 && index < kFxBankSlots ? &gutil_fx_bank.slots[index] : nullptr;
}

FxHandle new_default_instance() {
    return fx_instance_create(gutil_fx_manager(), 0, gutil_fx_name(gutil_data().default_effect).value);
}

}  // namespace

EffectName gutil_fx_name(const char* text) {
    char b[8] = {};
    // Copies at most eight characters with no terminator, so names that share their first eight
    // are the same effect. The zero fill makes short names compare equal as whole words; null text
    // gives the value 0.
    strncpy(b, text ? text : "", 8);
    EffectName n;
    memcpy(&n.value, b, 8);
    return n;
}

// ---------------------------------------------------------------------------------------------
// Handles

void gutil_fx_handle_init_null(FxHandle* h) { h->obj = nullptr; }

// Overwrites the handle without releasing what it held, so it is for fresh handles. Without add,
// the handle takes over a reference the caller already has; add_again counts a second one.
void gutil_fx_handle_from_ptr(FxHandle* h, FxInstance* e, bool add, bool add_again) {
    h->obj = e;
    if (!e || !add) return;
    fx_instance_add_ref(e);
    if (add_again) fx_instance_add_ref(e);
}

// Also for a fresh destination, whose old pointer is not released; gutil_fx_handle_assign is the
// one for a handle in use.
void gutil_fx_handle_copy(FxHandle* dst, const FxHandle* src) {
    dst->obj = src->obj;
    if (dst->obj) fx_instance_add_ref(dst->obj);
}

void gutil_fx_handle_swap(FxHandle* a, FxHandle* b) {
    FxInstance* t = a->obj;
    a->obj = b->obj;
    b->obj = t;
}

// The new reference is taken before the old one is dropped, so assigning a handle to itself is
// harmless: a count of 1 goes to 2 and back to 1.
FxHandle* gutil_fx_handle_assign(FxHandle* dst, const FxHandle* src) {
    FxHandle tmp;
    gutil_fx_handle_copy(&tmp, src);
    gutil_fx_handle_swap(&tmp, dst);
    gutil_fx_handle_release(&tmp);
    return dst;
}

// The handle adds its own reference, so the caller still owns the one it came with. A null pointer
// just empties the handle.
FxHandle* gutil_fx_handle_reset(FxHandle* h, FxInstance* e) {
    FxHandle tmp;
    gutil_fx_handle_from_ptr(&tmp, e, true, false);
    gutil_fx_handle_swap(&tmp, h);
    gutil_fx_handle_release(&tmp);
    return h;
}

void gutil_fx_handle_take_parked(FxHandle* dst, FxHandle made) {
    // The assignment adds a reference and the release drops the one made came with, leaving the
    // net count unchanged. The caller must therefore not release the handle it passed in.
    gutil_fx_handle_assign(dst, &made);
    gutil_fx_handle_release(&made);
    if (!dst->obj) return;
    fx_instance_set_playing(dst->obj, 0);
    gutil_fx_set_word(dst->obj, 0);
}

void gutil_fx_handle_release(FxHandle* h) {
    // As the pointer stays, a second release through the same handle would drop another reference.
    if (h->obj) fx_instance_release(h->obj);
}

FxInstance* gutil_fx_handle_get(const FxHandle* h) { return h->obj; }
FxInstance* gutil_fx_handle_deref(const FxHandle* h) { return h->obj; }
void gutil_fx_add_ref(FxInstance* e) { fx_instance_add_ref(e); }
void gutil_fx_release_ptr(FxInstance* e) { fx_instance_release(e); }

// ---------------------------------------------------------------------------------------------
// Control and parameters

EffectManager* gutil_fx_manager() { return fx_manager; }

// Undoes the suspension that gutil_fx_stop leaves behind and returns the timeline to normal step
// 1. Without restart the effect goes on from its current frame.
void gutil_fx_start(const FxHandle* h, bool restart) {
    FxInstance* e = h->obj;
    if (!e) return;
    e->suspended = 0;
    e->timeline.step = 1.0f;
    fx_instance_set_playing(e, 1);
    if (restart) fx_instance_set_frame(e, 0);
}

void gutil_fx_stop(const FxHandle* h) {
    FxInstance* e = h->obj;
    if (!e) return;
    fx_instance_set_playing(e, 0);
    e->suspended = 1;
    fx_instance_set_frame(e, 0);
    fx_instance_clear(e);
}

void gutil_fx_set_pos3(FxInstance* e, float x, float y, float z) {
    const bool changed = differs(e->position[0], x) || differs(e->position[1], y) || differs(e->position[2], z);
    track(e, changed);
    e->position[0] = x;
    e->position[1] = y;
    e->position[2] = z;
}

void gutil_fx_set_pos2(FxInstance* e, float x, float y) {
    track(e, differs(e->position[0], x) || differs(e->position[1], y));
    e->position[0] = x;
    e->position[1] = y;
}

void gutil_fx_set_pos_z(FxInstance* e, float z) {
    track(e, differs(e->position[2], z));
    e->position[2] = z;
}

void gutil_fx_set_depth(FxInstance* e, float z) {
    gutil_fx_set_pos_z(e, z);
    e->draw_depth_offset = z;
}

void gutil_fx_place(FxInstance* e, float x, float y, float z) {
    gutil_fx_set_pos2(e, x, y);
    gutil_fx_set_depth(e, z);
}

void gutil_fx_set_scale2(FxInstance* e, float x, float y) {
    track(e, differs(e->scale[0], x) || differs(e->scale[1], y));
    e->scale[0] = x;
    e->scale[1] = y;
}

void gutil_fx_set_rot(FxInstance* e, float angle) {
    track(e, differs(e->rotation, angle));
    e->rotation = angle;
}

// Unlike position, scale and rotation, a new colour does not mark the instance as changed.
void gutil_fx_set_colour(FxInstance* e, uint32_t colour) {
    const Vec4 v = gutil_fx_colour_to_floats(colour);
    e->colour[0] = v.x;
    e->colour[1] = v.y;
    e->colour[2] = v.z;
    e->colour[3] = v.w;
}

void gutil_fx_set_word(FxInstance* e, int32_t value) { e->user_word = value; }
void gutil_fx_set_flag_b(FxInstance* e, bool value) { e->suspended = value & 1; }
bool gutil_fx_get_flag_a(const FxInstance* e) { return e->timeline.paused != 0; }
void gutil_obj_set_float_a(FxInstance* e, float value) { e->timeline.step = value; }
void gutil_obj_set_flag_c(FxInstance* e) { e->game_flag = 1; }
float gutil_obj_get_float_b(const FxInstance* e) { return e->timeline.frame; }

Vec4 gutil_fx_colour_to_floats(uint32_t c) {
    const float r = 1.0f / 255.0f;
    return {(float)(c & 0xff) * r, (float)((c >> 8) & 0xff) * r, (float)((c >> 16) & 0xff) * r, (float)(c >> 24) * r};
}

void gutil_fx_set_local_matrix(FxInstance* e, const float m[16]) { memcpy(e->world, m, sizeof e->world); }

void gutil_mat4_scale(float out[16], float sx, float sy, float sz) {
    memset(out, 0, 16 * sizeof(float));
    out[0] = sx;
    out[5] = sy;
    out[10] = sz;
    out[15] = 1.0f;
}

Vec4 gutil_vec4_make(float x, float y, float z, float w) { return {x, y, z, w}; }

Vec4 gutil_vec4_div(Vec4 v, float s) {
    // Multiplies by the reciprocal, so a result can differ in its last bit from a direct division.
    const float r = 1.0f / s;
    return {v.x * r, v.y * r, v.z * r, v.w * r};
}

// ---------------------------------------------------------------------------------------------
// The slot bank

FxSlotBank::~FxSlotBank() {
    // Releases in the reverse of the members' order; slots never initialised hold null and are
    // passed over.
    for (int i = kFxBankSlots - 1; i >= 0; i--) gutil_fx_handle_release(&slots[i].handle);
    for (int i = kFxSpareHandles - 1; i >= 0; i--) gutil_fx_handle_release(&spare[i]);
    for (int i = kFxReserveSlots - 1; i >= 0; i--) gutil_fx_handle_release(&reserve[i].handle);
}

// The instance must be in place before the reset, which stops it and gives the slot its starting
// values. On a repeated call the new instance is created before the old one is released.
void gutil_fx_slot_init(FxBankSlot* s) {
    gutil_fx_handle_take_parked(&s->handle, new_default_instance());
    gutil_fx_slot_reset(s);
}

void gutil_fx_slots_init() {
    FxSlotBank& b = gutil_fx_bank;
    for (FxBankSlot& s : b.reserve) gutil_fx_slot_init(&s);
    for (FxBankSlot& s : b.slots) gutil_fx_slot_init(&s);
    for (FxHandle& h : b.spare) gutil_fx_handle_take_parked(&h, new_default_instance());
}

// base_depth and flag_default survive the reset, and the depth and flag start again from them. The
// instance is stopped but stays with the slot for the next play.
void gutil_fx_slot_reset(FxBankSlot* s) {
    stop_copy(&s->handle);
    s->id = -1;
    s->name.value = 0;
    s->selection = -1;
    const float z = (float)s->base_depth;
    for (float* p : {s->pos, s->pos_from, s->pos_to}) {
        p[0] = p[1] = 0;
        p[2] = z;
    }
    s->pos_frames = s->pos_step = 0;
    memset(s->colour, 0, 4);
    memset(s->colour_from, 0, 4);
    memset(s->colour_to, 0, 4);
    s->colour_frames = s->colour_step = 0;
    for (float* p : {s->scale, s->scale_from, s->scale_to}) p[0] = p[1] = p[2] = 1.0f;
    s->scale_frames = s->scale_step = 0;
    s->rot = s->rot_from = s->rot_to = 0;
    s->rot_frames = s->rot_step = 0;
    s->flag = s->flag_default;
    s->bound = 0;
    s->status = 0;
}

int32_t gutil_fx_slot_play(FxBankSlot* s, EffectName name, int32_t selection, int32_t group) {
    // Asking again for what the slot already plays must not restart it, so callers may repeat the
    // request each frame. A fresh start answers 1.
    if (s->bound && name.value == s->name.value && selection == s->selection) return s->status;
    FxInstance* e = s->handle.obj;
    // Before the first initialisation a slot has no instance: it stays unbound.
    if (!e) return 0;
    const float x = s->pos[0], y = s->pos[1], z = s->pos[2];
    // Another selection of the same effect keeps the binding; only a new name stops the instance
    // and binds it again.
    if (name.value != s->name.value) {
        stop_copy(&s->handle);
        fx_instance_bind(e, (uint32_t)group, name.value);
    }
    gutil_fx_set_word(e, 0);
    // Slot depths are ten times the instance's, so a stored z of 250 is placed at 25.
    // gutil_fx_slot_move divides in the same way.
    gutil_fx_place(e, x, y, z / 10);
    uint32_t c;
    memcpy(&c, s->colour, 4);   // the byte stored first becomes bits 0-7
    gutil_fx_set_colour(e, c);
    gutil_fx_set_scale2(e, s->scale[0], s->scale[1]);
    gutil_fx_set_rot(e, s->rot);
    fx_instance_select(e, (uint16_t)selection, false, true);
    FxHandle copy;
    gutil_fx_handle_copy(&copy, &s->handle);
    gutil_fx_start(&copy, true);
    gutil_fx_handle_release(&copy);
    s->name = name;
    s->selection = selection;
    s->bound = 1;
    s->status = 0;
    return 1;
}

// The current position becomes the start of the move. With a frame count only the target is
// recorded and the instance stays where it is; with 0 the slot and its instance jump to the
// target.
void gutil_fx_slot_move(FxBankSlot* s, int32_t x, int32_t y, int32_t z, int32_t frames) {
    memcpy(s->pos_from, s->pos, sizeof s->pos);
    s->pos_to[0] = (float)x;
    s->pos_to[1] = (float)y;
    s->pos_to[2] = (float)z;
    s->pos_frames = frames;
    s->pos_step = 0;
    if (frames != 0) return;
    memcpy(s->pos, s->pos_to, sizeof s->pos);
    if (FxInstance* e = s->handle.obj) {
        gutil_fx_set_pos2(e, s->pos[0], s->pos[1]);
        gutil_fx_set_depth(e, s->pos[2] / 10);
    }
}

void gutil_fx_slot_colour(FxBankSlot* s, uint32_t colour, int32_t frames) {
    memcpy(s->colour_from, s->colour, 4);
    // Splits the colour highest byte first: 0x11223344 is stored as 11, 22, 33, 44.
    for (int i = 0; i < 4; i++) s->colour_to[i] = (uint8_t)(colour >> (24 - 8 * i));
    s->colour_frames = (uint8_t)frames;
    s->colour_step = 0;
    if (frames != 0) return;
    memcpy(s->colour, s->colour_to, 4);
    if (FxInstance* e = s->handle.obj) gutil_fx_set_colour(e, colour);
}

int32_t gutil_fx_bank_play(int32_t index, EffectName name, int32_t selection) {
    return gutil_fx_bank_play_group(index, name, selection, 0);
}

int32_t gutil_fx_bank_play_group(int32_t index, EffectName name, int32_t selection, int32_t group) {
    FxBankSlot* s = slot_at(index);
    return s ? gutil_fx_slot_play(s, name, selection, group) : 0;
}

void gutil_fx_bank_reset(int32_t index) {
    if (FxBankSlot* s = slot_at(index)) gutil_fx_slot_reset(s);
}

void gutil_fx_bank_move(int32_t index, int32_t x, int32_t y, int32_t z, int32_t frames) {
    if (FxBankSlot* s = slot_at(index)) gutil_fx_slot_move(s, x, y, z, frames);
}

void gutil_fx_bank_colour(int32_t index, uint32_t colour, int32_t frames) {
    if (FxBankSlot* s = slot_at(index)) gutil_fx_slot_colour(s, colour, frames);
}

void gutil_fx_bank_refresh(int32_t index) {
    FxBankSlot* s = slot_at(index);
    if (!s || !s->handle.obj) return;
    float m[16];
    gutil_mat4_scale(m, 1, 1, 1);
    gutil_fx_set_local_matrix(s->handle.obj, m);
    // A move of zero frames writes the position back to the instance and replaces any pending
    // target with it. The coordinates pass through integers, so a stored 10.7 becomes 10.
    gutil_fx_bank_move(index, to_int(s->pos[0]), to_int(s->pos[1]), to_int(s->pos[2]), 0);
}

// Wraps the raw 64-bit name, which must be packed as gutil_fx_name does it, and plays it in group
// 0.
void gutil_fx_slot_start(int32_t slot, uint64_t name, int32_t sequence) {
    gutil_fx_bank_play(slot, EffectName{name}, sequence);
}
void gutil_fx_slot_stop(int32_t slot) { gutil_fx_bank_reset(slot); }
void gutil_fx_slot_position(int32_t slot, int32_t x, int32_t y, int32_t z, int32_t frames) {
    gutil_fx_bank_move(slot, x, y, z, frames);
}
void gutil_fx_slot_colour(int32_t slot, uint32_t colour, int32_t time) { gutil_fx_bank_colour(slot, colour, time); }
void gutil_fx_slot_refresh(int32_t slot) { gutil_fx_bank_refresh(slot); }
