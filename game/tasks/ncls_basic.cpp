// The basic task, the plain group, the resource task and the texture request by key.
#include "game/tasks/ncls_task.h"

// Shared by the texture requests in these tasks. Null is tolerated: Task1108 then requests nothing
// and finishes on its next step, and ncls_request_by_key hands back an empty handle.
TexRegistry* gutil_registry;

namespace {

void task1108_destroy(NclsTask* t) { ncls_task1108_dtor((NclsTask1108*)t); }

// The entries are positional, so their order must follow the fields of NclsTaskOps.
const NclsTaskOps kTask1108Ops = {
    task1108_destroy,      ncls_task_deleting_dtor, ncls_task1108_step,        ncls_task_find_active,
    ncls_task_nop,         ncls_task_start,         ncls_task_terminate,       ncls_task1108_request,
    ncls_task_nop,         ncls_task_no_message,    ncls_task_attach_child,    ncls_task_attach_child_at,
    ncls_task_nop,
};

}  // namespace

void ncls_basic_task_ctor(NclsBasicTask* t, const char* name, bool dispatch_active, bool finish_when_childless) {
    ncls_task_base_ctor(t, name, dispatch_active, finish_when_childless);
    t->ops = &ncls_task_seq_ops;
    t->type_id = kNclsTypeBasic;
}
void ncls_basic_task_copy_ctor(NclsBasicTask* t, const NclsBasicTask* source) {
    ncls_task_copy_ctor(t, source);
    // Set after the base copy. Copies of tasks built on this one start from the sequence table
    // until their own copy constructors put in theirs.
    t->ops = &ncls_task_seq_ops;
}
void ncls_basic_task_dtor(NclsBasicTask* t) { ncls_task_dtor(t); }
NclsTask* ncls_spawn_basic_task(NclsTask* parent, const NclsBasicTask* prototype) {
    return ncls_spawn<NclsTask, ncls_basic_task_copy_ctor>(parent, prototype);
}

// Sets no table or type id of its own, so the group keeps what the base constructor gives it.
void ncls_plain_task_ctor(NclsTask* t, const char* name) { ncls_task_base_ctor(t, name, false, true); }
NclsTask* ncls_spawn_plain_task(NclsTask* parent, const NclsTask* prototype) {
    return ncls_spawn<NclsTask, ncls_task_copy_ctor>(parent, prototype);
}

void ncls_task1108_ctor(NclsTask1108* t, const NclsKeyRecord* descriptor, bool no_wait) {
    ncls_task_base_ctor(t, "Task1108", false, true);
    t->ops = &kTask1108Ops;
    t->descriptor = descriptor;
    t->no_wait = no_wait & 1;
    t->type_id = kNclsType1108;
}
void ncls_task1108_copy_ctor(NclsTask1108* t, const NclsTask1108* source) {
    ncls_task_copy_ctor(t, source);
    t->ops = &kTask1108Ops;
    t->descriptor = source->descriptor;
    t->no_wait = source->no_wait;
}
void ncls_task1108_dtor(NclsTask1108* t) { ncls_task_dtor(t); }

void ncls_task1108_request(NclsTask* t) {
    auto* r = (NclsTask1108*)t;
    if (gutil_registry && r->descriptor) gutil_lookup_b(gutil_registry, r->descriptor->name, 0);
}

void ncls_task1108_step(NclsTask* t) {
    auto* r = (NclsTask1108*)t;
    // Waits only while the registry reports kTexRegLoading. Any other status ends the task,
    // kTexRegUnknown included, so a picture that was never registered does not hold up the parent.
    if (!r->no_wait && gutil_registry && r->descriptor &&
        gutil_lookup_a(gutil_registry, r->descriptor->name) == kTexRegLoading)
        return;
    ncls_finish(t);
}

NclsTask* ncls_spawn_task1108(NclsTask* parent, const NclsTask1108* prototype) {
    return ncls_spawn<NclsTask1108, ncls_task1108_copy_ctor>(parent, prototype);
}

// Meant to be called again and again: the first call for an unknown key starts the request and
// returns an empty handle, and later calls return a filled one once the status is kTexRegReady.
// The caller releases the result, empty or not.
RefHandle ncls_request_by_key(TexRegistry* registry, const NclsKeyRecord* key, bool mark) {
    RefHandle out;
    handle_init_from_ptr(&out, nullptr, 1, 0);
    if (!registry || !key) return out;
    // Comes before the status check, so the mark is renewed on each call, also for a texture that
    // is already loaded.
    gutil_texreg_set_flag(registry, key->name, mark);
    const uint32_t status = gutil_lookup_a(registry, key->name);
    if (status == kTexRegUnknown) {
        gutil_lookup_b(registry, key->name, mark);
        return out;
    }
    if (status != kTexRegReady) return out;
    // The handle is copied from the slot with the matching key. If no slot matches, the result
    // stays empty although the status was ready.
    for (int i = 0; i < kTexRegSlots; i++)
        if (registry->keys[i] == key->name) {
            handle_copy(&out, &registry->entries[i].texture);
            break;
        }
    return out;
}
