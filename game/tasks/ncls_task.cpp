// Task nodes and tasks: construction and copying, child queries and attaching, the step with
// its message drain, start and stop, termination and removal.
#include "game/tasks/ncls_task.h"

#include "platform_modules/plt.h"

namespace {

void plat_trace(const NclsNode* n, bool started) {
    plt_log("task: %s %s", n->name ? n->name : "(unnamed)", started ? "started" : "stopped");
}
// Not null at any time: ncls_trace_set puts plat_trace back when given null, so the start and stop
// code calls it unchecked. g_message_trace may be null and is tested before use.
void (*g_trace)(const NclsNode* n, bool started) = plat_trace;
void (*g_message_trace)(const NclsTask* t, const NclsMessage* m);

// Valid only for a node that is the base part of an NclsTask, which the table's hooks expect.
NclsTask* as_task(NclsNode* n) { return static_cast<NclsTask*>(n); }

// Each attach operation keeps its own fallback message.
template <int Which>
NclsFallbackMessage* attach_fallback() {
    static NclsFallbackMessage m = ncls_fallback_msg();
    return &m;
}

// On refusal or a failed insert the child's parent is left as it was and the child stays with the
// caller. The parent is set only once the list holds the child.
template <int Which>
bool attach(NclsTask* t, NclsListNode* position, NclsTask* child, bool refused) {
    if (refused) return false;
    if (!ncls_list_insert(&t->children, child, position)) {
        ncls_post_message(t, t, attach_fallback<Which>());
        return false;
    }
    child->parent = t;
    return true;
}

// Destroys and releases a message taken off a queue (a static one stays as it is).
void discard(NclsTask* t, NclsMessage* m) {
    m->ops->destroy(m);
    ncls_free(t, m);
}

// Each message is unlinked before it is handed over, so it is never in two queues. A handled one
// is discarded here; an unhandled one moves, as the same object, into the parent's queue, which
// then owns it; with no parent or no list node it is discarded. Messages that handlers add to this
// queue are drained in the same loop.
void drain(NclsTask* t) {
    while (!ncls_list_empty(&t->messages)) {
        auto* m = (NclsMessage*)ncls_list_element_at(&t->messages, 0);
        ncls_list_remove_at(&t->messages, 0);
        if (ncls_task_handoff_message(t, m)) {
            if (g_message_trace) g_message_trace(t, m);
            discard(t, m);
        } else if (!t->parent || !ncls_post_message(t, t->parent, m)) {
            discard(t, m);
        }
    }
}

// The two halves frame a step. The childless test must come after the drain, since the drain is
// what removes finished children: when the last child reports 101, this task can report its own in
// the same step.
void active_then_finish(NclsTask* t, bool before) {
    if (before) {
        if (t->dispatch_active)
            if (NclsTask* a = t->ops->find_active(t)) a->ops->active_step(a);
        return;
    }
    if (t->finish_when_childless && ncls_list_empty(&t->children)) ncls_finish(t);
}

// A new child is started and stepped in the same pass. Start comes first so that its on_start hook
// can attach children before the step's childless test looks for them.
void run_child(NclsTask* child) {
    if (!ncls_node_is_running(child)) child->ops->start(child);
    child->ops->step(child);
}

}  // namespace

void ncls_trace_set(void (*trace)(const NclsNode* n, bool started)) { g_trace = trace ? trace : plat_trace; }
void ncls_message_trace_set(void (*trace)(const NclsTask* t, const NclsMessage* m)) { g_message_trace = trace; }

void ncls_task_nop(NclsTask*) {}
bool ncls_task_no_message(NclsTask*, NclsMessage*) { return false; }
int32_t ncls_return_zero() { return 0; }
int32_t ncls_int_identity(int32_t v) { return v; }
void* ncls_identity_c(void* object) { return object; }

// Filled by position, so the order must match NclsTaskOps. The four empty hooks are active_step,
// on_start, on_stop and close.
const NclsTaskOps ncls_task_ops = {
    ncls_task_dtor,       ncls_task_deleting_dtor, ncls_task_step,         ncls_task_find_active,
    ncls_task_nop,        ncls_task_start,         ncls_task_terminate,    ncls_task_nop,
    ncls_task_nop,        ncls_task_no_message,    ncls_task_attach_child, ncls_task_attach_child_at,
    ncls_task_nop,
};
const NclsTaskOps ncls_task_seq_ops = {
    ncls_task_dtor,       ncls_task_deleting_dtor, ncls_task_step_alt,          ncls_task_find_active_alt,
    ncls_task_nop,        ncls_task_start,         ncls_task_terminate,         ncls_task_nop,
    ncls_task_nop,        ncls_task_no_message,    ncls_task_attach_idle_child, ncls_task_attach_idle_child_at,
    ncls_task_nop,
};

// Construction

void ncls_node_ctor(NclsNode* n, const char* name) {
    n->ops = nullptr;
    n->parent = nullptr;
    n->running = 0;
    n->name = name;
    n->type_id = kNclsTypeNode;
    n->activatable = 0;
}

void ncls_task_base_ctor(NclsTask* t, const char* name, bool dispatch_active, bool finish_when_childless) {
    ncls_node_ctor(t, name);
    t->ops = &ncls_task_ops;
    ncls_list_ctor(&t->children, &ncls_task_heap);
    ncls_list_ctor(&t->messages, &ncls_task_heap);
    t->dispatch_active = dispatch_active;
    t->finish_when_childless = finish_when_childless;
    t->type_id = kNclsTypeTask;
}

// The copy gets the base table, not the source's, so a class with its own table must set it
// afterwards. Both lists then point to the same children and messages: the source may be destroyed
// with ncls_task_dtor, but terminating it would remove the children the copy relies on.
void ncls_task_copy_ctor(NclsTask* t, const NclsTask* source) {
    ncls_node_ctor(t, source->name);
    t->ops = &ncls_task_ops;
    ncls_list_ctor(&t->children, &ncls_task_heap);
    ncls_list_ctor(&t->messages, &ncls_task_heap);
    t->finish_when_childless = source->finish_when_childless;
    t->dispatch_active = source->dispatch_active;
    t->type_id = source->type_id;
    t->activatable = source->activatable;
    ncls_list_copy_from(&t->children, &source->children);
    // Without this the children would still pass their unhandled messages to the source.
    for (NclsListIter it = ncls_list_begin(&t->children); ncls_list_iter_ne(it, ncls_list_end(&t->children));
         ncls_list_iter_next(&it))
        ((NclsTask*)ncls_list_iter_get(it))->parent = t;
    ncls_list_copy_from(&t->messages, &source->messages);
}

// Does not stop anything or run on_stop; terminate has to come first if children and messages are
// to be released.
void ncls_task_dtor(NclsTask* t) {
    t->ops = &ncls_task_ops;
    ncls_list_clear(&t->children);
    ncls_list_clear(&t->messages);
    ncls_list_dtor(&t->messages);
    ncls_list_dtor(&t->children);
}
void ncls_task_dtor_a(NclsTask* t) { ncls_task_dtor(t); }
void ncls_task_deleting_dtor(NclsTask* t) {
    ncls_task_dtor(t);
    plt_operator_delete(t);
}

// Queries

uint64_t ncls_task_child_count(const NclsTask* t) { return ncls_list_count(&t->children); }
NclsTask* ncls_task_child_at(const NclsTask* t, int32_t index) {
    return (NclsTask*)ncls_list_element_at(&t->children, index);
}

// The search includes start itself: with child types 2, 1108, 2, looking for 2 from start 1 gives
// 2. A start past the last child gives -1.
int32_t ncls_task_find_child_index(const NclsTask* t, int32_t type_id, int32_t start) {
    NclsListIter it = ncls_list_begin(&t->children);
    ncls_list_iter_advance(&it, start);
    for (int32_t index = start; ncls_list_iter_ne(it, ncls_list_end(&t->children)); ncls_list_iter_next(&it), index++)
        if (((NclsTask*)ncls_list_iter_get(it))->type_id == type_id) return index;
    return -1;
}

NclsTask* ncls_task_find_child(const NclsTask* t, int32_t type_id, int32_t start) {
    const int32_t i = ncls_task_find_child_index(t, type_id, start);
    return i < 0 ? nullptr : ncls_task_child_at(t, i);
}

// With no children the start becomes -1, the backward loop does not run and the answer is -1.
int32_t ncls_task_find_last_child_index(const NclsTask* t, int32_t type_id) {
    return ncls_task_find_prev_child_index(t, type_id, (int32_t)ncls_task_child_count(t) - 1);
}

int32_t ncls_task_find_prev_child_index(const NclsTask* t, int32_t type_id, int32_t start) {
    for (int32_t i = start; i >= 0; i--)
        if (ncls_task_child_at(t, i)->type_id == type_id) return i;
    return -1;
}

int32_t ncls_node_get_type(const NclsNode* n) { return n->type_id; }
bool ncls_node_is_activatable(const NclsNode* n) { return n->activatable; }
bool ncls_node_is_running(const NclsNode* n) { return n->running & 1; }

// Attaching

bool ncls_task_attach_child(NclsTask* t, NclsTask* child) {
    return attach<0>(t, &t->children.tail, child, child->parent != nullptr);
}
bool ncls_task_attach_child_at(NclsTask* t, int32_t index, NclsTask* child) {
    return attach<1>(t, ncls_list_node_at(&t->children, index), child, child->parent != nullptr);
}
// Only the running flag is tested, so a child that already has a parent is accepted and
// re-parented; the former parent's list is not touched here.
bool ncls_task_attach_idle_child(NclsTask* t, NclsTask* child) {
    return attach<2>(t, &t->children.tail, child, ncls_node_is_running(child));
}
bool ncls_task_attach_idle_child_at(NclsTask* t, int32_t index, NclsTask* child) {
    return attach<3>(t, ncls_list_node_at(&t->children, index), child, ncls_node_is_running(child));
}
bool ncls_task_add_child(NclsTask* t, NclsTask* child) { return t->ops->add_child(t, child) & 1; }

// Step

void ncls_task_step(NclsTask* t) {
    // The walk reads n->next after the child has run, so a child must not be unlinked from this
    // list during its own step. It posts 101 instead, and the drain below removes it once the walk
    // is over.
    active_then_finish(t, true);
    // The end is re-read at every pass: children attached during the walk run this frame.
    for (NclsListNode* n = t->children.head.next; n != &t->children.tail; n = n->next) run_child((NclsTask*)n->value);
    ncls_queue_lock(&t->messages);
    drain(t);
    ncls_queue_unlock(&t->messages);
    active_then_finish(t, false);
}

// Children run in sequence because removal shifts the list: if the first child reports 101 in step
// 5, this step's drain removes it, and the second child, now at index 0, starts in step 6.
void ncls_task_step_alt(NclsTask* t) {
    active_then_finish(t, true);
    if (!ncls_list_empty(&t->children)) run_child(ncls_task_child_at(t, 0));
    drain(t);
    active_then_finish(t, false);
}

// Searches from the last attached child back and depth first, so a later child wins over an
// earlier one and a descendant over its ancestor. A child not yet started is skipped with its
// whole subtree.
NclsTask* ncls_task_find_active(NclsTask* t) {
    for (NclsListNode* n = t->children.tail.prev; n != &t->children.head; n = n->prev) {
        auto* child = (NclsTask*)n->value;
        if (!ncls_node_is_running(child)) continue;
        if (NclsTask* a = child->ops->find_active(child)) return a;
    }
    return t->activatable ? t : nullptr;
}

NclsTask* ncls_task_find_active_alt(NclsTask* t) {
    if (!ncls_list_empty(&t->children)) {
        NclsTask* child = ncls_task_child_at(t, 0);
        if (ncls_node_is_running(child))
            if (NclsTask* a = child->ops->find_active(child)) return a;
    }
    return t->activatable ? t : nullptr;
}

// The finished message is consumed here for every class: handle_message does not see it, and it
// counts as handled even when the sender is not found, so it climbs no further.
bool ncls_task_handoff_message(NclsTask* t, NclsMessage* m) {
    if (!m) return false;
    if (m->id == kNclsMsgFinished) {
        ncls_task_remove_descendant(t, m->sender);
        return true;
    }
    return t->ops->handle_message(t, m);
}

// Start, stop, termination and removal

void ncls_node_start(NclsNode* n) {
    if (ncls_node_is_running(n)) return;
    // Set before the hook, so on_start sees a running task and a nested start returns at once.
    n->running = 1;
    g_trace(n, true);
    n->ops->on_start(as_task(n));
}

// The hook still sees the task as running. A task removed before its first start gets neither
// on_stop nor a trace.
void ncls_node_stop(NclsNode* n) {
    if (!ncls_node_is_running(n)) return;
    n->ops->on_stop(as_task(n));
    g_trace(n, false);
    n->running = 0;
}

void ncls_task_start(NclsTask* t) { ncls_node_start(t); }

// Children go first, so anything they post to this queue while stopping is discarded with the
// rest, and on_stop then finds no children. The task's own memory is left to the caller.
void ncls_task_terminate(NclsTask* t) {
    ncls_task_remove_all_children(t);
    for (NclsListIter it = ncls_list_begin(&t->messages); ncls_list_iter_ne(it, ncls_list_end(&t->messages));
         ncls_list_iter_next(&it))
        discard(t, (NclsMessage*)ncls_list_iter_get(it));
    ncls_list_clear(&t->messages);
    ncls_node_stop(t);
}

bool ncls_task_remove_child_at(NclsTask* t, int32_t index) {
    NclsTask* child = ncls_task_child_at(t, index);
    // Goes through the child's own table, and before destroy, which puts the base table back.
    child->ops->terminate(child);
    child->parent = nullptr;
    // Only a child living in the task heap is destroyed and freed; another one is just terminated
    // and unlinked, and its memory stays with its owner.
    if (ncls_heap_contains(&ncls_task_heap, child)) {
        child->ops->destroy(child);
        ncls_free(t, child);
    }
    return ncls_list_remove_at(&t->children, index);
}

void ncls_task_remove_all_children(NclsTask* t) {
    // A removal that failed would leave the list as it was and this loop without an end, hence the
    // fatal stop.
    while (!ncls_list_empty(&t->children))
        if (!ncls_task_remove_child_at(t, 0)) plt_fatal("task: removing a child of %s failed", t->name);
}

// Compares addresses only, depth first. It returns straight after a removal because the node the
// walk stands on is gone by then.
bool ncls_task_remove_descendant(NclsTask* t, const NclsTask* target) {
    int32_t index = 0;
    for (NclsListNode* n = t->children.head.next; n != &t->children.tail; n = n->next, index++) {
        auto* child = (NclsTask*)n->value;
        if (child == target) return ncls_task_remove_child_at(t, index);
        if (child && ncls_task_remove_descendant(child, target)) return true;
    }
    return false;
}

bool ncls_task_has_no_children(const NclsTask* t) { return ncls_list_empty(&t->children); }

// The second interface

NclsRootInterface* ncls_root_init(NclsRootInterface* iface, const NclsRootInterfaceOps* ops) {
    iface->ops = ops;
    return iface;
}
// Takes over the table pointer alone; ncls_iface_owner finds the owner from the interface's own
// address, so a copy belongs to the object that holds it.
NclsRootInterface* ncls_root_ctor_small(NclsRootInterface* iface, const NclsRootInterface* source) {
    iface->ops = source->ops;
    return iface;
}
NclsRootInterface* ncls_identity_b(NclsRootInterface* iface) { return iface; }
