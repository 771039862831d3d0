// The task tree's least form: heap, lists, task base, messages and the texture request.
#include "game/app/ncls_task.h"

#include <new>

#include "platform_modules/plt.h"

NclsHeap ncls_task_heap = {kNclsTaskHeapSize, 0, 0};
TexRegistry* gutil_registry;

void* ncls_alloc(uint64_t size) { return ncls_heap_alloc(&ncls_task_heap, size, 8); }
void ncls_free(void* block) { ncls_heap_free(&ncls_task_heap, block); }

void ncls_list_ctor(NclsList* l, NclsHeap* heap) {
    l->heap = heap;
    l->constructed = 1;
    // The two end nodes live inside the list and link to each other, so insertion and removal
    // never meet a missing neighbour. The tail is the node whose next is null, which is how a walk
    // recognises the end. Because nodes point back into the list object, a constructed list must
    // not be moved or copied byte by byte.
    l->head = {nullptr, &l->tail, nullptr};
    l->tail = {&l->head, nullptr, nullptr};
    l->count = 0;
}

// Taking index 0 each time finds the node without a walk. Only the nodes are freed; what the
// values point at stays with its owner.
void ncls_list_clear(NclsList* l) {
    while (l->count) ncls_list_remove_at(l, 0);
}

bool ncls_list_push_back(NclsList* l, void* value) {
    // Taken before any link changes, so a failed allocation leaves the list as it was.
    auto* n = (NclsListNode*)ncls_heap_alloc(l->heap, sizeof(NclsListNode), 8);
    if (!n) return false;
    *n = {l->tail.prev, &l->tail, value};
    l->tail.prev->next = n;
    l->tail.prev = n;
    l->count++;
    return true;
}

namespace {

// Walks from the first node and stops at the tail node when the index is too large, so callers
// test next to tell a real node from the end. With two nodes, index 1 gives the second one, while
// index 2 or 5 gives the tail; an empty list gives the tail for index 0.
NclsListNode* node_at(const NclsList* l, uint64_t index) {
    NclsListNode* n = l->head.next;
    for (uint64_t i = 0; i < index && n->next; i++) n = n->next;
    return n;
}

}  // namespace

// Null means either an index past the end or a stored null value; the result alone does not tell
// them apart.
void* ncls_list_element_at(const NclsList* l, uint64_t index) {
    NclsListNode* n = node_at(l, index);
    return n->next ? n->value : nullptr;
}

void ncls_list_remove_at(NclsList* l, uint64_t index) {
    NclsListNode* n = node_at(l, index);
    // Only the tail node has a null next, and unlinking it would write through that null pointer
    // and break the list for good.
    if (!n->next) plt_fatal("task list: removal at %llu past the end", (unsigned long long)index);
    n->prev->next = n->next;
    n->next->prev = n->prev;
    ncls_heap_free(l->heap, n);
    l->count--;
}

NclsRootInterface* ncls_root_init(NclsRootInterface* iface, const NclsRootInterfaceOps* ops) {
    iface->ops = ops;
    return iface;
}
NclsRootInterface* ncls_identity_b(NclsRootInterface* iface) { return iface; }

void ncls_task_nop(NclsTask*) {}
bool ncls_task_no_message(NclsTask*, NclsMessage*) { return false; }
int32_t ncls_return_zero() { return 0; }

// The entries are positional and must follow the member order of NclsTaskOps. The base
// insert_child ignores its index and appends like add_child.
const NclsTaskOps ncls_task_ops = {
    ncls_task_dtor,
    ncls_task_deleting_dtor,
    ncls_task_nop,
    [](NclsTask* t) -> NclsTask* { return t->activatable ? t : nullptr; },
    ncls_task_nop,
    [](NclsTask* t) {
        t->running = 1;
        // Called through the task's own table, so a class that replaces only on_start still works
        // with this start entry. Since running is set before on_start and cleared after on_stop,
        // both hooks see it as 1.
        t->ops->on_start(t);
    },
    [](NclsTask* t) {
        t->ops->on_stop(t);
        t->running = 0;
    },
    ncls_task_nop,
    ncls_task_nop,
    ncls_task_no_message,
    ncls_task_attach_child,
    [](NclsTask* t, int32_t, NclsTask* child) { return ncls_task_attach_child(t, child); },
    ncls_task_nop,
};

// Writes every field, so the memory may be uninitialised. The name is kept as a pointer and must
// outlive the task. The parent stays null until an attach succeeds.
void ncls_task_base_ctor(NclsTask* t, const char* name, bool dispatch_active, bool finish_when_childless) {
    t->ops = &ncls_task_ops;
    t->parent = nullptr;
    t->running = 0;
    t->name = name;
    t->type_id = 2;
    t->activatable = 0;
    ncls_list_ctor(&t->children, &ncls_task_heap);
    ncls_list_ctor(&t->messages, &ncls_task_heap);
    t->finish_when_childless = finish_when_childless;
    t->dispatch_active = dispatch_active;
}

void ncls_task_dtor(NclsTask* t) {
    // Puts the base table back, as a C++ base destructor does, so that a call through ops from
    // here on reaches the base entries and not those of a class already torn down.
    t->ops = &ncls_task_ops;
    ncls_list_clear(&t->children);
    ncls_list_clear(&t->messages);
}
void ncls_task_dtor_a(NclsTask* t) { ncls_task_dtor(t); }
// Returns the memory through plt_operator_delete, so it suits only a task that came from the
// matching operator new. A task placed in an ncls_alloc block needs ncls_task_dtor followed by
// ncls_free.
void ncls_task_deleting_dtor(NclsTask* t) {
    ncls_task_dtor(t);
    plt_operator_delete(t);
}

namespace {

// A queue stores the message's address, so the message has to outlive the call. The static does,
// and it needs no block from the task heap. Every failed attach posts this same object, so a
// receiver must not free it.
NclsFallbackMessage* attach_fallback() {
    static NclsFallbackMessage m = ncls_fallback_msg();
    return &m;
}

}  // namespace

bool ncls_task_attach_child(NclsTask* t, NclsTask* child) {
    // A task has at most one parent: a child that is already attached is refused, not moved.
    if (child->parent) return false;
    if (!ncls_list_push_back(&t->children, child)) {
        ncls_post_message(t, t, attach_fallback());
        return false;
    }
    // Set only once the node is in place, so that a child whose attach failed can be offered
    // again.
    child->parent = t;
    return true;
}
// Goes through the table and so respects a class's own add_child; ncls_task_attach_child is the
// base behaviour itself.
bool ncls_task_add_child(NclsTask* t, NclsTask* child) { return t->ops->add_child(t, child); }

namespace {

// The table of a message class without fields of its own.
template <int32_t Id>
constexpr NclsMessageOps kPlainOps = {
    [](NclsMessage* m) { ncls_msg_dtor(m); },
    [](NclsMessage* m) {
        ncls_msg_dtor(m);
        plt_operator_delete(m);
    },
};

}  // namespace

void ncls_msg_ctor(NclsMessage* m, NclsTask* sender) {
    m->ops = &kPlainOps<kNclsMsgBase>;
    m->sender = sender;
    m->id = kNclsMsgBase;
}
void ncls_msg_copy_ctor(NclsMessage* m, const NclsMessage* source) {
    // Sender and id come from the source, but the table does not. The copy function of a more
    // specific message must set its own table after this call, as PlainMessage::copy does.
    m->ops = &kPlainOps<kNclsMsgBase>;
    m->sender = source->sender;
    m->id = source->id;
}
NclsMessage* ncls_msg_dtor(NclsMessage* m) { return m; }
void ncls_fallback_msg_ctor(NclsFallbackMessage* m, NclsTask* sender) {
    ncls_msg_ctor(m, sender);
    m->ops = &kPlainOps<kNclsMsgFallback>;
    m->id = kNclsMsgFallback;
}

NclsFallbackMessage ncls_fallback_msg() {
    NclsFallbackMessage m;
    ncls_fallback_msg_ctor(&m, nullptr);
    return m;
}

// The queue keeps the pointer and not a copy, so the message must stay alive until it has been
// taken out. The sender argument is not used; a receiver reads the sender from the message.
bool ncls_post_message(NclsTask*, NclsTask* target, NclsMessage* message) {
    if (!target) return false;
    return ncls_list_push_back(&target->messages, message);
}

// Only the copy is queued, so the prototype may be a local of the caller. The size must cover
// everything that copy writes, or it would run past the block. After a successful post the block
// belongs to the parent's queue.
void ncls_send_copy(NclsTask* task, const NclsMessage* prototype, uint64_t size,
                    void (*copy)(NclsMessage* dst, const NclsMessage* src), NclsFallbackMessage* (*fallback)()) {
    if (!task->parent) return;
    void* block = ncls_alloc(size);
    if (!block) {
        ncls_post_message(task, task->parent, fallback());
        return;
    }
    auto* m = (NclsMessage*)block;
    copy(m, prototype);
    if (!ncls_post_message(task, task->parent, m)) {
        // Uses destroy because the block came from the task heap; destroy_and_delete would hand it
        // to plt_operator_delete.
        m->ops->destroy(m);
        ncls_free(block);
    }
}

namespace {

// A numbered message class without fields of its own: its table, constructor and copy.
template <int32_t Id>
struct PlainMessage {
    static constexpr const NclsMessageOps& kOps = kPlainOps<Id>;
    static void ctor(NclsMessage* m, NclsTask* sender) {
        ncls_msg_ctor(m, sender);
        // The base constructor has just stored the base table and id, so these two lines must come
        // after it.
        m->ops = &kOps;
        m->id = Id;
    }
    static void copy(NclsMessage* m, const NclsMessage* source) {
        ncls_msg_copy_ctor(m, source);
        // The id needs no line here, since the base copy took it from the source.
        m->ops = &kOps;
    }
    // Each send helper keeps its own fallback message.
    static NclsFallbackMessage* fallback() {
        static NclsFallbackMessage f = ncls_fallback_msg();
        return &f;
    }
};
using Msg101 = PlainMessage<kNclsMsgFinished>;
using Msg1201 = PlainMessage<kNclsMsg1201>;

}  // namespace

void ncls_msg101_ctor(NclsMessage* m, NclsTask* sender) { Msg101::ctor(m, sender); }
void ncls_msg101_copy_ctor(NclsMessage* m, const NclsMessage* source) { Msg101::copy(m, source); }
void ncls_msg101_dtor(NclsMessage* m) { ncls_msg_dtor(m); }
void ncls_send_msg101(NclsTask* task, const NclsMessage* m) {
    ncls_send_copy(task, m, sizeof(NclsMessage), Msg101::copy, Msg101::fallback);
}

void ncls_msg1201_ctor(NclsMessage* m, NclsTask* sender) { Msg1201::ctor(m, sender); }
void ncls_msg1201_copy_ctor(NclsMessage* m, const NclsMessage* source) { Msg1201::copy(m, source); }
void ncls_msg1201_dtor(NclsMessage* m) { ncls_msg_dtor(m); }
void ncls_send_msg1201(NclsTask* task, const NclsMessage* m) {
    ncls_send_copy(task, m, sizeof(NclsMessage), Msg1201::copy, Msg1201::fallback);
}

uint32_t ncls_request_by_key(RefHandle* out, TexRegistry* registry, const char* name, uint32_t flag) {
    // Comes first so that every early return leaves an empty handle.
    handle_init_null(out);
    if (!registry) return kTexRegUnknown;
    gutil_texreg_set_flag(registry, name, flag);
    const uint32_t status = gutil_lookup_a(registry, name);
    // The status was read before the load is requested, so the call that starts a load still
    // answers unknown; the caller has to ask again later to see progress.
    if (status == kTexRegUnknown) {
        gutil_lookup_b(registry, name, flag);
        return status;
    }
    if (status != kTexRegReady) return status;
    // The keys are compared with the name directly and not by their characters, so the caller
    // should pass the same pointer it used for the request. Without a match *out stays empty even
    // though the status is ready.
    for (int i = 0; i < kTexRegSlots; i++)
        if (registry->keys[i] == name) {
            handle_copy(out, &registry->entries[i].texture);
            break;
        }
    return status;
}
