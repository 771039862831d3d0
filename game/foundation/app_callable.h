// The engine's stored callable: a 32-byte inline buffer and the pointer to the active callable
// object, which lives in the buffer when it fits and on the heap otherwise. A callable object
// begins with its table of seven operations; its captured values follow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform_modules/plt.h"

struct AppCallableObj;

struct AppCallableOps {
    void (*dtor)(AppCallableObj* self);                                 // 0 destroy in place
    void (*destroy)(AppCallableObj* self);                              // 1 destroy and free
    AppCallableObj* (*clone)(const AppCallableObj* self);               // 2 into a new heap object
    void (*clone_into)(const AppCallableObj* self, void* buffer);       // 3 into a given buffer
    void (*dtor_inline)(AppCallableObj* self);                          // 4 destroy in place (inline)
    void (*destroy_heap)(AppCallableObj* self);                         // 5 destroy and free (heap)
    uint64_t (*invoke)(AppCallableObj* self, void* arg);                // 6 arg: the argument's address
};

struct AppCallableObj {
    const AppCallableOps* ops;
};

struct alignas(16) AppCallable {
    uint8_t buffer[32];
    AppCallableObj* active;   // buffer, a heap object, or null when empty
};
static_assert(sizeof(AppCallable) == 48 && offsetof(AppCallable, active) == 32);

inline bool app_callable_inline(const AppCallable* c) { return c->active == (const AppCallableObj*)c->buffer; }

void app_callable_clear(AppCallable* c);
// Copy construction: dst is treated as uninitialised; an inline object is cloned into dst's
// buffer, a heap object into a new heap object.
void app_callable_copy(AppCallable* dst, const AppCallable* src);
// Destroys the object (slot 4 inline, slot 5 heap) and leaves c empty.
void app_callable_destroy(AppCallable* c);
// Destroys what dst holds, then copies src into it.
void app_callable_assign(AppCallable* dst, const AppCallable* src);
void app_callable_swap(AppCallable* a, AppCallable* b);
// Calls the object with the address of the argument (null for none); empty stops the program.
uint64_t app_callable_invoke(AppCallable* c, void* arg);
[[noreturn]] void app_callable_fail();

// A kind of callable object: Obj begins with the table pointer and is trivially copyable;
// Run(self, arg) is the invoke. Copies take plain copies of the table pointer and captures.
template <class Obj, uint64_t (*Run)(Obj* self, void* arg)>
struct AppCallableKind {
    static void nothing(AppCallableObj*) {}
    static void free_obj(AppCallableObj* o) { plt_operator_delete(o); }
    static AppCallableObj* clone(const AppCallableObj* o) {
        void* p = plt_operator_new(sizeof(Obj));
        memcpy(p, o, sizeof(Obj));
        return (AppCallableObj*)p;
    }
    static void clone_into(const AppCallableObj* o, void* buffer) { memcpy(buffer, o, sizeof(Obj)); }
    static uint64_t invoke(AppCallableObj* o, void* arg) { return Run((Obj*)o, arg); }
    static constexpr AppCallableOps ops = {nothing, free_obj, clone, clone_into, nothing, free_obj, invoke};

    // Replaces what c holds by a copy of o, inline when it fits.
    static void store(AppCallable* c, Obj o) {
        static_assert(offsetof(Obj, ops) == 0 && sizeof(Obj) % 8 == 0);
        app_callable_destroy(c);
        o.ops = &ops;
        if (sizeof(Obj) <= sizeof c->buffer) {
            memcpy(c->buffer, &o, sizeof(Obj));
            c->active = (AppCallableObj*)c->buffer;
        } else {
            c->active = clone((const AppCallableObj*)&o);
        }
    }
};

// Callable kinds of the engine core.
// Does nothing (16 bytes).
void app_callable_nothing(AppCallable* c);
// fn(arg) (24 bytes).
void app_callable_fn_arg(AppCallable* c, void (*fn)(void*), void* arg);
// fn(the pointer argument) (16 bytes): a release callable of one pointer.
void app_callable_fn_ptr(AppCallable* c, void (*fn)(void*));

// A reference-counted record that owns one memory block and the callable that releases it.
struct OwnedBlock;
struct OwnedBlockOps {
    void (*dtor)(OwnedBlock* self);
    void (*destroy)(OwnedBlock* self);
};
struct OwnedBlock {
    const OwnedBlockOps* ops;
    int32_t refs;
    void* block;
    uint64_t size;
    uint8_t armed;
    AppCallable release;   // called with the block pointer while armed
};
static_assert(offsetof(OwnedBlock, armed) == 32 && offsetof(OwnedBlock, release) == 48 && sizeof(OwnedBlock) == 96);

extern const OwnedBlockOps owned_block_ops;
void owned_block_dtor(OwnedBlock* b);
void owned_block_delete(OwnedBlock* b);
