// The effect system's live effect instances, in the least form the game's effect handles and slot
// bank need: instances taken from a pool's free list and given back at their last reference, bound to a named effect and a selection, with the parameters the game
// sets. The effects themselves (resources, emitters, drawing) are not built yet.
#pragma once

#include <cstddef>
#include <cstdint>

// An effect's name: at most 8 characters, zero-filled, compared as one 64-bit value.
struct EffectName {
    uint64_t value;
};

struct EffectInstancePool;

struct EffectInstance {
    int32_t refs;            // atomic
    int32_t group;
    EffectName name;         // the bound effect
    int32_t selection;       // the entry selected in the effect's resource table
    int32_t keyframe;        // where the keyframe track was sought
    EffectInstancePool* pool;
    EffectInstance* next_free;
    float frame;
    float rate;
    uint8_t flag_c;
    uint8_t flag_a;
    uint8_t transform_changed;
    uint8_t hidden;
    uint8_t active;
    int32_t user_word;
    float position[3];
    float scale[2];
    float rotation;
    float colour[4];
    float local_matrix[16];
};

struct EffectInstancePool {
    uint32_t lock;             // guards the free list
    EffectInstance* free;
    uint32_t live;             // instances handed out
};

struct FxHandle {
    EffectInstance* obj;
};

// The pool the game's effect handles take their instances from; null until it is set up.
extern EffectInstancePool* fx_instance_pool;

// A new instance of the named effect with one reference held by the handle.
FxHandle fx_instance_create(EffectInstancePool* m, int32_t group, EffectName name);
void fx_instance_bind(EffectInstance* e, int32_t group, EffectName name);
void fx_instance_select(EffectInstance* e, int32_t selection, int32_t unused, int32_t reset);
void fx_instance_set_active(EffectInstance* e, uint8_t value);
void fx_instance_set_frame(EffectInstance* e, int32_t frame);
void fx_instance_clear(EffectInstance* e);
void fx_instance_add_ref(EffectInstance* e);
// At zero: cleared and back on its pool's free list.
void fx_instance_release(EffectInstance* e);
