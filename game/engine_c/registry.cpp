// Engine C's scene-handler registry: up to 64 handlers by id, the current one run once per frame
// and a requested one taking over at the end of the frame step.
#include "game/engine_c/engine_c.h"

// Handlers are registered by id, an initial one is set, and the frame step then runs it between
// two optional hooks. Requests are only recorded, and the switch happens once the frame's calls
// are done, so a handler can ask for its successor while it is still running. Init must come
// first, as it marks the slots free with id -1.
CSceneHandlerTable engc_handlers;

namespace {

const CSceneHandlerSlot* find(int32_t id) {
    for (const CSceneHandlerSlot& s : engc_handlers.slots)
        if (s.id == id) return &s;
    return nullptr;
}

}  // namespace

void engc_handlers_init() {
    CSceneHandlerTable& t = engc_handlers;
    t = {};
    t.current_id = -1;
    t.pending_id = -1;
    for (CSceneHandlerSlot& s : t.slots) s = {-1, nullptr};
}

// Takes the first free slot. Duplicate ids are not refused, but lookup returns the earliest match.
int32_t engc_register_handler(int32_t id, CSceneHandler handler) {
    for (CSceneHandlerSlot& s : engc_handlers.slots) {
        if (s.id != -1) continue;
        s = {id, handler};
        return 0;
    }
    return -1;
}

int32_t engc_set_initial_handler(int32_t id) {
    CSceneHandlerTable& t = engc_handlers;
    if (t.current) return -1;
    const CSceneHandlerSlot* s = find(id);
    if (!s) return -1;
    t.current_id = id;
    t.current = s->handler;
    t.pending_id = -1;
    t.pending = nullptr;
    return 0;
}

int32_t engc_request_handler(int32_t id) {
    CSceneHandlerTable& t = engc_handlers;
    if (CSceneHandler hook = t.one_shot) {
        // Cleared before the call, so a hook that itself requests a handler does not run again.
        // The hook runs even when the id turns out to be unknown.
        t.one_shot = nullptr;
        hook(0);
    }
    t.one_shot = nullptr;
    const CSceneHandlerSlot* s = find(id);
    if (!s) return -1;
    t.pending_id = id;
    t.pending = s->handler;
    return 0;
}

void engc_handlers_frame() {
    CSceneHandlerTable& t = engc_handlers;
    if (t.hook_a) {
        t.hook_a(1);
        t.hook_a_started = 1;
    }
    if (t.current) {
        // The argument is 0 on a handler's first frame and 1 afterwards; resetting it at the
        // switch below gives the new handler its own first frame.
        t.current(t.started);
        t.started = 1;
    }
    if (t.hook_b) {
        t.hook_b(1);
        t.hook_b_started = 1;
    }
    if (t.pending) {
        t.current_id = t.pending_id;
        t.current = t.pending;
        t.pending = nullptr;
        t.started = 0;
    }
}
