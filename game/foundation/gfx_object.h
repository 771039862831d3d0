// The base of the graphics device layer's render objects: state, size, name and two triples of
// counted references; and small operations the rest of the game shares.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/handles.h"

// A name: the buffer is freed with the string only when owned is 1.
struct OwnedString {
    char* text;
    uint64_t length;   // without the terminating zero
    uint8_t owned;
};
static_assert(sizeof(OwnedString) == 24);

struct GfxObject;

// Slots 3 and 4 build the object again at a new size (4 for an object in state 1), 6 runs right
// before that, 7 after a rename; the others belong to the derived classes.
struct GfxObjectOps {
    void (*dtor)(GfxObject* self);
    void (*destroy)(GfxObject* self);
    void (*slot2)(GfxObject* self);
    void (*rebuild)(GfxObject* self, int32_t p12, int32_t width, int32_t height, int32_t p44, CountedRef* keep);
    void (*rebuild_live)(GfxObject* self, int32_t p12, int32_t width, int32_t height, int32_t p44, CountedRef* keep);
    void (*slot5)(GfxObject* self);
    void (*before_rebuild)(GfxObject* self);
    uint64_t (*renamed)(GfxObject* self, OwnedString* name);
};

struct GfxObject {
    const GfxObjectOps* ops;
    uint32_t pad8;
    int32_t param12;   // passed back to the rebuild
    int32_t field16;
    int32_t state;     // -1 released, else 0 or 1
    int32_t width;
    int32_t height;
    uint8_t pad32[12];
    int32_t param44;   // passed back to the rebuild
    OwnedString name;
    CountedRef first[3];
    CountedRef second[3];
};
static_assert(offsetof(GfxObject, state) == 20 && offsetof(GfxObject, param44) == 44 && offsetof(GfxObject, name) == 48);
static_assert(offsetof(GfxObject, first) == 72 && offsetof(GfxObject, second) == 96 && sizeof(GfxObject) == 120);

extern const GfxObjectOps gfx_object_base_ops;

void app_handle_triples_clear(GfxObject* o);
// The base destructor.
void app_handle_triples_destroy(GfxObject* o);
void gfx_object_resize(GfxObject* o, int32_t width, int32_t height);
void gfx_object_set_name(GfxObject* o, const char* text);

void owned_string_assign(OwnedString* s, const char* text);
void owned_string_free(OwnedString* s);

uint64_t app_usec_to_nsec(uint64_t us);
bool app_bool_normalise(uint64_t value);
// (b * step + a * (steps - step)) / steps in wrapping 32-bit arithmetic; 0 when steps is 0.
int32_t gutil_lerp_int(int32_t a, int32_t b, int32_t step, int32_t steps);

// Entries of operation tables shared across the game.
struct AppZero16 {
    uint64_t a, b;
};
void* app_self_a(void* o);
void* app_self_b(void* o);
AppZero16 app_zero16_a();
AppZero16 app_zero16_b();
[[noreturn]] void app_trap();
