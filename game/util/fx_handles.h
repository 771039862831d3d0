// The game's effect handles (counted references to effect instances), the start and stop of an
// instance's effect and its small setters, with change tracking for position, scale and rotation;
// and the static effect slot bank of 56 slots that play named effects and keep their own copy of
// an instance's position, colour, scale and rotation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/effects/fx.h"

// An effect's name: at most 8 characters, zero-filled, compared as one 64-bit value.
struct EffectName {
    uint64_t value;
};

struct Vec4 {
    float x, y, z, w;
};

EffectName gutil_fx_name(const char* text);

void gutil_fx_handle_init_null(FxHandle* h);
void gutil_fx_handle_from_ptr(FxHandle* h, FxInstance* e, bool add, bool add_again);
void gutil_fx_handle_copy(FxHandle* dst, const FxHandle* src);
FxHandle* gutil_fx_handle_assign(FxHandle* dst, const FxHandle* src);
// Moves a new instance's handle into *dst (its old instance released) and parks the instance:
// not playing, user word 0. An empty handle (the pool was exhausted) leaves *dst empty.
void gutil_fx_handle_take_parked(FxHandle* dst, FxHandle made);
FxHandle* gutil_fx_handle_reset(FxHandle* h, FxInstance* e);
void gutil_fx_handle_swap(FxHandle* a, FxHandle* b);
// Drops the reference; the pointer stays, as a destructor leaves it.
void gutil_fx_handle_release(FxHandle* h);
FxInstance* gutil_fx_handle_get(const FxHandle* h);
FxInstance* gutil_fx_handle_deref(const FxHandle* h);
void gutil_fx_add_ref(FxInstance* e);
void gutil_fx_release_ptr(FxInstance* e);

// The effect system's manager; null until its start-up has run.
EffectManager* gutil_fx_manager();
void gutil_fx_start(const FxHandle* h, bool restart);
void gutil_fx_stop(const FxHandle* h);
void gutil_fx_set_pos3(FxInstance* e, float x, float y, float z);
void gutil_fx_set_pos2(FxInstance* e, float x, float y);
void gutil_fx_set_pos_z(FxInstance* e, float z);
// The depth a program gives an effect, in the units of its sprites' sort keys: the position's z
// and the depth offset every draw item of the instance adds to its sort key, so that the effect
// sorts among the program's sprites. gutil_fx_place sets x and y with it.
void gutil_fx_set_depth(FxInstance* e, float z);
void gutil_fx_place(FxInstance* e, float x, float y, float z);
void gutil_fx_set_scale2(FxInstance* e, float x, float y);
void gutil_fx_set_rot(FxInstance* e, float angle);
void gutil_fx_set_colour(FxInstance* e, uint32_t colour);
void gutil_fx_set_word(FxInstance* e, int32_t value);
void gutil_fx_set_flag_b(FxInstance* e, bool value);
bool gutil_fx_get_flag_a(const FxInstance* e);
void gutil_obj_set_float_a(FxInstance* e, float value);
void gutil_obj_set_flag_c(FxInstance* e);
float gutil_obj_get_float_b(const FxInstance* e);
// The bytes lowest first as r, g, b, a, each times the single-precision reciprocal of 255.
Vec4 gutil_fx_colour_to_floats(uint32_t colour);
void gutil_fx_set_local_matrix(FxInstance* e, const float m[16]);
void gutil_mat4_scale(float out[16], float sx, float sy, float sz);

Vec4 gutil_vec4_make(float x, float y, float z, float w);
Vec4 gutil_vec4_div(Vec4 v, float s);

// ---------------------------------------------------------------------------------------------
// The effect slot bank

struct FxBankSlot {
    int32_t id;
    EffectName name;
    int32_t selection;
    int32_t bound;
    FxHandle handle;
    float pos[3], pos_from[3], pos_to[3];
    int32_t pos_frames, pos_step;
    int32_t base_depth;
    uint8_t colour[4], colour_from[4], colour_to[4];   // most significant byte first
    uint8_t colour_frames, colour_step;
    float scale[3], scale_from[3], scale_to[3];
    int32_t scale_frames, scale_step;
    float rot, rot_from, rot_to;
    int32_t rot_frames, rot_step;
    uint8_t flag;
    uint8_t flag_default;
    uint8_t status;
};

constexpr int kFxReserveSlots = 8, kFxSpareHandles = 12, kFxBankSlots = 56;

struct FxSlotBank {
    FxBankSlot reserve[kFxReserveSlots];
    FxHandle spare[kFxSpareHandles];
    FxBankSlot slots[kFxBankSlots];
    ~FxSlotBank();
};

extern FxSlotBank gutil_fx_bank;

void gutil_fx_slot_init(FxBankSlot* s);
void gutil_fx_slot_reset(FxBankSlot* s);
int32_t gutil_fx_slot_play(FxBankSlot* s, EffectName name, int32_t selection, int32_t group);
void gutil_fx_slot_move(FxBankSlot* s, int32_t x, int32_t y, int32_t z, int32_t frames);
void gutil_fx_slot_colour(FxBankSlot* s, uint32_t colour, int32_t frames);

void gutil_fx_slots_init();
int32_t gutil_fx_bank_play(int32_t index, EffectName name, int32_t selection);
int32_t gutil_fx_bank_play_group(int32_t index, EffectName name, int32_t selection, int32_t group);
void gutil_fx_bank_reset(int32_t index);
void gutil_fx_bank_move(int32_t index, int32_t x, int32_t y, int32_t z, int32_t frames);
void gutil_fx_bank_colour(int32_t index, uint32_t colour, int32_t frames);
void gutil_fx_bank_refresh(int32_t index);

// The bank's slots by number under the names the game's shared files call them by (slots outside
// 0..55 are ignored): play a sequence of a named effect (nothing changes when the slot already
// plays that name and sequence), stop and reset, place, colour (time 0: at once), and scale 1 with
// the stored position applied again.
void gutil_fx_slot_start(int32_t slot, uint64_t name, int32_t sequence);
void gutil_fx_slot_stop(int32_t slot);
void gutil_fx_slot_position(int32_t slot, int32_t x, int32_t y, int32_t z, int32_t frames);
void gutil_fx_slot_colour(int32_t slot, uint32_t colour, int32_t time);
void gutil_fx_slot_refresh(int32_t slot);
