/*
 * Stores a callable of varying type in an AppCallable and calls, copies, swaps or destroys it
 * through the object's ops table. active is null when the holder is empty, points into the
 * holder's own buffer for an inline object, and to the heap otherwise. Copying, swapping and
 * destroying pick their path by that place, because an inline object cannot change holders by
 * handing over a pointer and has to be cloned into the other buffer.
 */
#include "game/foundation/app_callable.h"

namespace {

void destroy_obj(AppCallableObj* o, bool in_buffer) { (in_buffer ? o->ops->dtor_inline : o->ops->destroy_heap)(o); }

// Moves an inline object from one buffer into another (clone, then destroy the source).
void move_inline(AppCallableObj* from, void* to) {
    from->ops->clone_into(from, to);
    // Leaves the source buffer as raw memory and sets no active pointer; app_callable_swap does
    // that itself.
    from->ops->dtor_inline(from);
}

struct Nothing {
    const AppCallableOps* ops;
    uint64_t unused;
};
uint64_t run_nothing(Nothing*, void*) { return 0; }
using NothingKind = AppCallableKind<Nothing, run_nothing>;

struct FnArg {
    const AppCallableOps* ops;
    void (*fn)(void*);
    void* arg;
};
uint64_t run_fn_arg(FnArg* o, void*) {
    o->fn(o->arg);
    return 0;
}
using FnArgKind = AppCallableKind<FnArg, run_fn_arg>;

struct FnPtr {
    const AppCallableOps* ops;
    void (*fn)(void*);
};
uint64_t run_fn_ptr(FnPtr* o, void* arg) {
    // arg points to the pointer to pass on, not to the value itself; a null arg passes null.
    o->fn(arg ? *(void**)arg : nullptr);
    return 0;
}
using FnPtrKind = AppCallableKind<FnPtr, run_fn_ptr>;

static_assert(sizeof(Nothing) == 16 && sizeof(FnArg) == 24 && sizeof(FnPtr) == 16);

}  // namespace

void app_callable_clear(AppCallable* c) { c->active = nullptr; }

// dst is overwritten without destroying what it holds, so it must be empty or new;
// app_callable_assign destroys it first.
void app_callable_copy(AppCallable* dst, const AppCallable* src) {
    AppCallableObj* o = src->active;
    if (!o) {
        dst->active = nullptr;
    } else if (app_callable_inline(src)) {
        o->ops->clone_into(o, dst->buffer);
        dst->active = (AppCallableObj*)dst->buffer;
    } else {
        dst->active = o->ops->clone(o);
    }
}

void app_callable_destroy(AppCallable* c) {
    if (!c->active) return;
    destroy_obj(c->active, app_callable_inline(c));
    c->active = nullptr;
}

void app_callable_assign(AppCallable* dst, const AppCallable* src) {
    // Otherwise self-assignment would destroy the object before copying it.
    if (dst == src) return;
    app_callable_destroy(dst);
    app_callable_copy(dst, src);
}

void app_callable_swap(AppCallable* a, AppCallable* b) {
    if (a == b) return;
    bool ai = app_callable_inline(a), bi = app_callable_inline(b);
    AppCallableObj* a_buf = (AppCallableObj*)a->buffer;
    AppCallableObj* b_buf = (AppCallableObj*)b->buffer;
    if (ai && bi) {
        // Both buffers are occupied, so one object waits in tmp.
        alignas(16) uint8_t tmp[sizeof a->buffer];
        move_inline(a_buf, tmp);
        move_inline(b_buf, a->buffer);
        move_inline((AppCallableObj*)tmp, b->buffer);
        a->active = a_buf;
        b->active = b_buf;
    } else if (ai) {
        // b has no inline object, so its buffer is free to take a's, and b's own object changes
        // hands by pointer alone.
        AppCallableObj* b_heap = b->active;
        move_inline(a_buf, b->buffer);
        a->active = b_heap;
        b->active = b_buf;
    } else if (bi) {
        AppCallableObj* a_heap = a->active;
        move_inline(b_buf, a->buffer);
        b->active = a_heap;
        a->active = a_buf;
    } else {
        AppCallableObj* t = a->active;
        a->active = b->active;
        b->active = t;
    }
}

uint64_t app_callable_invoke(AppCallable* c, void* arg) {
    if (!c->active) app_callable_fail();
    return c->active->ops->invoke(c->active, arg);
}

void app_callable_fail() { plt_throw_bad_function_call(); }

void app_callable_nothing(AppCallable* c) { NothingKind::store(c, {nullptr, 0}); }
void app_callable_fn_arg(AppCallable* c, void (*fn)(void*), void* arg) { FnArgKind::store(c, {nullptr, fn, arg}); }
void app_callable_fn_ptr(AppCallable* c, void (*fn)(void*)) { FnPtrKind::store(c, {nullptr, fn}); }
