// Shared pieces of the fading task classes: progress hooks, class tables, alpha and pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "game/app/sprite_draw.h"
#include "game/tasks/ncls_task.h"
#include "platform_modules/plt.h"

namespace ncls_detail {

inline NclsTask1100* fading(NclsTask* t) { return (NclsTask1100*)t; }

inline uint8_t alpha_of(float t) { return (uint8_t)(int32_t)(t * 255.0f); }

// Counts the hold down; true on the frame it goes from 1 to 0.
inline bool hold_runs_out(int32_t* hold) {
    if (*hold <= 0) return false;
    return --*hold == 0;
}

inline void close_self(NclsTask* t) { t->ops->close(t); }

// A handled message as its class, once its id has told which.
template <typename M>
const M& as(const NclsMessage* m) {
    return *(const M*)m;
}

inline void task1100_step(NclsTask* t) { ncls_task1100_ops(t)->update(t); }

// The three hooks of a class that draws the same picture at its progress.
template <typename T, void (*Draw)(T*, float)>
struct Hooks {
    static void opening(NclsTask* t) { Draw((T*)t, ncls_task1100_opening_progress(fading(t))); }
    static void open(NclsTask* t) { Draw((T*)t, 1.0f); }
    static void closing(NclsTask* t) { Draw((T*)t, ncls_task1100_closing_progress(fading(t))); }
};

template <typename T, void (*Dtor)(T*)>
NclsTask1100Ops class_ops(void (*opening)(NclsTask*), void (*open)(NclsTask*), void (*closing)(NclsTask*)) {
    NclsTask1100Ops o = ncls_task1100_ops_base;
    o.task.destroy = [](NclsTask* t) { Dtor((T*)t); };
    o.task.destroy_and_delete = [](NclsTask* t) {
        Dtor((T*)t);
        plt_operator_delete(t);
    };
    o.opening = opening;
    o.open = open;
    o.closing = closing;
    return o;
}

template <typename T, void (*Dtor)(T*)>
constexpr void (*kDestroy)(NclsTask*) = [](NclsTask* t) { Dtor((T*)t); };
template <typename T, void (*Dtor)(T*)>
constexpr void (*kDelete)(NclsTask*) = [](NclsTask* t) {
    Dtor((T*)t);
    plt_operator_delete(t);
};

// The all-children table with the class's own destructor and hooks.
template <typename T, void (*Dtor)(T*)>
NclsTaskOps task_ops(void (*on_start)(NclsTask*), bool (*handle)(NclsTask*, NclsMessage*),
                               void (*step)(NclsTask*) = ncls_task_step,
                               void (*active_step)(NclsTask*) = ncls_task_nop) {
    NclsTaskOps o = ncls_task_ops;
    o.destroy = kDestroy<T, Dtor>;
    o.destroy_and_delete = kDelete<T, Dtor>;
    o.step = step;
    o.active_step = active_step;
    o.on_start = on_start;
    o.handle_message = handle;
    return o;
}

// The one-child-at-a-time table with the class's own destructor and hooks.
template <typename T, void (*Dtor)(T*)>
NclsTaskOps seq_task_ops(void (*on_start)(NclsTask*), bool (*handle)(NclsTask*, NclsMessage*) = ncls_task_no_message,
                         void (*on_stop)(NclsTask*) = ncls_task_nop) {
    NclsTaskOps o = ncls_task_seq_ops;
    o.destroy = kDestroy<T, Dtor>;
    o.destroy_and_delete = kDelete<T, Dtor>;
    o.on_start = on_start;
    o.on_stop = on_stop;
    o.handle_message = handle;
    return o;
}

// A class copy: every own field as stored, the base copied by its own constructor (children taken
// over, lists fresh), the class's table.
template <typename T, typename B, void (*BaseCopy)(B*, const B*)>
void copy_like(T* t, const T* source) {
    memcpy((void*)t, (const void*)source, sizeof(T));
    BaseCopy(t, source);
    t->ops = source->ops;
}
template <typename T>
void task_copy(T* t, const T* s) {
    copy_like<T, NclsTask, ncls_task_copy_ctor>(t, s);
}

// The prototype idiom: build on the stack, spawn a copy as the last child, destroy.
template <typename T, NclsTask* (*Spawn)(NclsTask*, const T*), void (*Dtor)(T*), typename Build>
void spawn_built(NclsTask* parent, Build&& build) {
    T prototype;
    build(&prototype);
    Spawn(parent, &prototype);
    Dtor(&prototype);
}

template <typename T, void (*Ctor)(T*), NclsTask* (*Spawn)(NclsTask*, const T*), void (*Dtor)(T*)>
void spawn_child(NclsTask* parent) {
    spawn_built<T, Spawn, Dtor>(parent, Ctor);
}

// A wait of `frames` frames, spawned as the parent's last child.
inline void spawn_wait(NclsTask* parent, int32_t frames) {
    spawn_built<NclsTask1106, ncls_spawn_task1106, ncls_task1106_dtor>(
        parent, [frames](NclsTask1106* p) { ncls_task1106_ctor(p, frames); });
}

// A one-shot sound effect at volume 128.
inline void play_effect(int32_t id) { ncls_io().se_play(id, 128); }

// A channel sound and the wait for its end.
inline void spawn_sounds(NclsTask* parent, int32_t id) {
    spawn_built<NclsTask1109, ncls_spawn_task1109, ncls_task1109_dtor>(
        parent, [id](NclsTask1109* p) { ncls_task1109_ctor(p, 1, id, true); });
    spawn_built<NclsTask1110, ncls_spawn_task1110, ncls_task1110_dtor>(
        parent, [id](NclsTask1110* p) { ncls_task1110_ctor(p, 1, id, 128, 0, 0, true); });
}

// A resource task for the embedded data's descriptor, spawned as the parent's last child.
inline void spawn_resource(NclsTask* parent, const NclsKeyRecord* key) {
    spawn_built<NclsTask1108, ncls_spawn_task1108, ncls_task1108_dtor>(
        parent, [key](NclsTask1108* p) { ncls_task1108_ctor(p, key, false); });
}

// The second interface's table of a class whose interface part is its member Iface.
template <typename T, void (*Dtor)(T*), NclsRootInterface T::*Iface>
constexpr NclsRootInterfaceOps iface_ops = {
    [](NclsRootInterface* i) { Dtor(ncls_iface_owner<T, Iface>(i)); },
    [](NclsRootInterface* i) {
        T* t = ncls_iface_owner<T, Iface>(i);
        Dtor(t);
        plt_operator_delete(t);
    },
};

// Calls `use` with a registry picture and a reference of its own when it is ready this frame;
// false when it is not.
template <typename F>
bool with_picture(const NclsKeyRecord* key, bool keep, F&& use) {
    RefHandle h = ncls_request_by_key(gutil_registry, key, keep);
    const EngineResource* tex = ncls_ptr_get(&h);
    if (tex) {
        RefHandle copy;
        handle_copy(&copy, &h);
        use(tex, &copy);
        handle_release(&copy);
    }
    handle_release(&h);
    return tex != nullptr;
}

// A registry picture for this frame: placed once it is ready, with a reference of its own.
inline void draw_picture(const NclsKeyRecord* key, int32_t x, int32_t y, int32_t z, const uint8_t colour[4],
                  void (*place)(const EngineResource* tex, int32_t x, int32_t y, int32_t z, const RefHandle* copy,
                                const uint8_t* colour)) {
    RefHandle h = ncls_request_by_key(gutil_registry, key, false);
    if (const EngineResource* tex = ncls_ptr_get(&h)) {
        RefHandle copy;
        handle_copy(&copy, &h);
        place(tex, x, y, z, &copy, colour);
        handle_release(&copy);
    }
    handle_release(&h);
}

}  // namespace ncls_detail
