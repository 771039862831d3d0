// The game's task tree: pointer lists on a block heap, task nodes with their operation table,
// the per-frame step that runs children and drains the message queue, start, stop and removal,
// the messages tasks post (the finished message 101, the fallback message 200 posted when the
// task heap is full), the spawn and send helpers that copy a prototype built on the caller's stack
// into the task heap, the basic and resource tasks, the second interface some classes carry and
// the texture request by key. Frame thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/app/texture_registry.h"
#include "game/foundation/handles.h"
#include "game/tasks/ncls_heap.h"

// ---------------------------------------------------------------------------------------------
// Lists

struct NclsListNode {
    NclsListNode* prev;
    NclsListNode* next;
    void* value;
};
struct NclsList;
struct NclsListOps {
    void (*destroy)(NclsList* self);
    void (*destroy_and_delete)(NclsList* self);
};
struct NclsList {
    const NclsListOps* ops;
    NclsHeap* heap;   // where the nodes come from
    uint8_t constructed;
    NclsListNode head, tail;   // sentinels
    uint64_t count;
};
static_assert(sizeof(NclsList) == 80);
struct NclsListIter {
    NclsListNode* node;
};

void ncls_list_ctor(NclsList* l, NclsHeap* heap);
void ncls_list_dtor(NclsList* l);
void ncls_list_deleting_dtor(NclsList* l);
bool ncls_list_insert(NclsList* l, void* value, NclsListNode* position);   // false when no node
bool ncls_list_push_back(NclsList* l, void* value);
// The tail sentinel for an index at or past the count, or negative.
NclsListNode* ncls_list_node_at(const NclsList* l, int32_t index);
void* ncls_list_element_at(const NclsList* l, int32_t index);
// Removal past the end stops the program.
bool ncls_list_remove_at(NclsList* l, int32_t index);
void ncls_list_clear(NclsList* l);
// Appends the other list's elements; false at the first node that cannot be had.
bool ncls_list_copy_from(NclsList* l, const NclsList* other);
bool ncls_list_empty(const NclsList* l);
uint64_t ncls_list_count(const NclsList* l);
NclsListIter ncls_list_begin(const NclsList* l);
NclsListIter ncls_list_end(const NclsList* l);
void* ncls_list_iter_get(NclsListIter it);
// Moves by n nodes, stopping at the sentinels.
void ncls_list_iter_advance(NclsListIter* it, int32_t n);
void ncls_list_iter_next(NclsListIter* it);
void ncls_list_iter_prev(NclsListIter* it, int32_t n);
// The node before the current one is an element node (false on the head sentinel too).
bool ncls_list_iter_has_prev(NclsListIter it);
bool ncls_list_iter_ne(NclsListIter a, NclsListIter b);

// ---------------------------------------------------------------------------------------------
// Nodes and tasks

struct NclsTask;
struct NclsMessage;

// Operations of a task, in table order.
struct NclsTaskOps {
    void (*destroy)(NclsTask* self);
    void (*destroy_and_delete)(NclsTask* self);
    void (*step)(NclsTask* self);
    NclsTask* (*find_active)(NclsTask* self);
    void (*active_step)(NclsTask* self);
    void (*start)(NclsTask* self);
    void (*terminate)(NclsTask* self);
    void (*on_start)(NclsTask* self);
    void (*on_stop)(NclsTask* self);
    bool (*handle_message)(NclsTask* self, NclsMessage* message);
    bool (*add_child)(NclsTask* self, NclsTask* child);
    bool (*insert_child)(NclsTask* self, int32_t index, NclsTask* child);
    void (*close)(NclsTask* self);
};

struct NclsNode {
    const NclsTaskOps* ops;
    NclsTask* parent;
    uint8_t running;
    const char* name;   // for the start and stop traces
    int32_t type_id;    // 1 node, 2 task, 3 basic task, the class's own number above
    uint8_t activatable;
};

struct NclsTask : NclsNode {
    NclsList children;   // of NclsTask*
    NclsList messages;   // of NclsMessage*, first in first out
    uint8_t finish_when_childless;
    uint8_t dispatch_active;
};
static_assert(sizeof(NclsNode) == 40 && sizeof(NclsTask) == 208);

constexpr int32_t kNclsTypeNode = 1, kNclsTypeTask = 2, kNclsTypeBasic = 3;

// All-children table: ncls_task_step, ncls_task_find_active, the attach operations. The
// sequential table runs only the first child and attaches any child that is not running.
extern const NclsTaskOps ncls_task_ops;
extern const NclsTaskOps ncls_task_seq_ops;

void ncls_node_ctor(NclsNode* n, const char* name);
void ncls_task_base_ctor(NclsTask* t, const char* name, bool dispatch_active, bool finish_when_childless);
// Shares the source's children (re-parented to the copy) and queued messages; parent none,
// not running.
void ncls_task_copy_ctor(NclsTask* t, const NclsTask* source);
// Releases the list nodes only: children and queued messages stay as they are.
void ncls_task_dtor(NclsTask* t);
void ncls_task_dtor_a(NclsTask* t);
void ncls_task_deleting_dtor(NclsTask* t);

uint64_t ncls_task_child_count(const NclsTask* t);
NclsTask* ncls_task_child_at(const NclsTask* t, int32_t index);
int32_t ncls_task_find_child_index(const NclsTask* t, int32_t type_id, int32_t start);
NclsTask* ncls_task_find_child(const NclsTask* t, int32_t type_id, int32_t start);
int32_t ncls_task_find_last_child_index(const NclsTask* t, int32_t type_id);
int32_t ncls_task_find_prev_child_index(const NclsTask* t, int32_t type_id, int32_t start);
int32_t ncls_node_get_type(const NclsNode* n);
bool ncls_node_is_activatable(const NclsNode* n);
bool ncls_node_is_running(const NclsNode* n);

// Attaching: the plain forms refuse a child with a parent, the idle forms a running child; when
// no list node can be had, the fallback message goes to the task itself.
bool ncls_task_attach_child(NclsTask* t, NclsTask* child);
bool ncls_task_attach_child_at(NclsTask* t, int32_t index, NclsTask* child);
bool ncls_task_attach_idle_child(NclsTask* t, NclsTask* child);
bool ncls_task_attach_idle_child_at(NclsTask* t, int32_t index, NclsTask* child);
// The task's own add_child.
bool ncls_task_add_child(NclsTask* t, NclsTask* child);

// The step: active node, children (started first when not running), the queue drained with
// unhandled messages passed up, then the finished message when childless.
void ncls_task_step(NclsTask* t);
void ncls_task_step_alt(NclsTask* t);
NclsTask* ncls_task_find_active(NclsTask* t);
NclsTask* ncls_task_find_active_alt(NclsTask* t);
bool ncls_task_handoff_message(NclsTask* t, NclsMessage* m);

void ncls_node_start(NclsNode* n);
void ncls_node_stop(NclsNode* n);
void ncls_task_start(NclsTask* t);
// Children removed depth first, queued messages destroyed, then stopped.
void ncls_task_terminate(NclsTask* t);
bool ncls_task_remove_child_at(NclsTask* t, int32_t index);
void ncls_task_remove_all_children(NclsTask* t);
bool ncls_task_remove_descendant(NclsTask* t, const NclsTask* target);
bool ncls_task_has_no_children(const NclsTask* t);

// Do-nothing defaults of the table's hooks.
void ncls_task_nop(NclsTask* t);
bool ncls_task_no_message(NclsTask* t, NclsMessage* m);

// Small shared operations.
int32_t ncls_return_zero();
int32_t ncls_int_identity(int32_t v);
void* ncls_identity_c(void* object);

// Where the start and stop traces go; tests set their own (null: the platform's log).
void ncls_trace_set(void (*trace)(const NclsNode* n, bool started));

// ---------------------------------------------------------------------------------------------
// The second interface: a destructor only, reaching the whole object it is part of.

struct NclsRootInterface;
struct NclsRootInterfaceOps {
    void (*destroy)(NclsRootInterface* self);
    void (*destroy_and_delete)(NclsRootInterface* self);
};
struct NclsRootInterface {
    const NclsRootInterfaceOps* ops;
};
NclsRootInterface* ncls_root_init(NclsRootInterface* iface, const NclsRootInterfaceOps* ops);
NclsRootInterface* ncls_root_ctor_small(NclsRootInterface* iface, const NclsRootInterface* source);
NclsRootInterface* ncls_identity_b(NclsRootInterface* iface);

// ---------------------------------------------------------------------------------------------
// Messages

struct NclsMessageOps {
    void (*destroy)(NclsMessage* self);
    void (*destroy_and_delete)(NclsMessage* self);
};
struct NclsMessage {
    const NclsMessageOps* ops;
    NclsTask* sender;
    int32_t id;
};
static_assert(sizeof(NclsMessage) == 24);
struct NclsFallbackMessage : NclsMessage {};

constexpr int32_t kNclsMsgBase = 100, kNclsMsgFinished = 101, kNclsMsgFallback = 200, kNclsMsg1201 = 1201;

void ncls_msg_ctor(NclsMessage* m, NclsTask* sender);
void ncls_msg_copy_ctor(NclsMessage* m, const NclsMessage* source);
NclsMessage* ncls_msg_dtor(NclsMessage* m);
int32_t ncls_msg_get_id(const NclsMessage* m);
NclsTask* ncls_msg_get_sender(const NclsMessage* m);
// The first field after the message base.
void* ncls_msg_payload(NclsMessage* m);
void ncls_fallback_msg_ctor(NclsFallbackMessage* m, NclsTask* sender);
void ncls_fallback_msg_dtor(NclsFallbackMessage* m);
// A fallback message without sender, for the function-local statics of the helpers.
NclsFallbackMessage ncls_fallback_msg();

// Appends the message to the target's queue; false when there is no target or no node.
bool ncls_post_message(NclsTask* sender, NclsTask* target, NclsMessage* message);
bool ncls_queue_lock(NclsList* queue);
bool ncls_queue_unlock(NclsList* queue);

// The send pattern: nothing without a parent; a copy of `size` bytes from the task heap made by
// `copy` and posted to the parent (destroyed and freed when the queue refuses it); the fallback
// message, built on first use, posted instead when the heap is full.
void ncls_send_copy(NclsTask* task, const NclsMessage* prototype, uint64_t size,
                    void (*copy)(NclsMessage* dst, const NclsMessage* src), NclsFallbackMessage* (*fallback)());
// The spawn pattern: a copy of `size` bytes from the task heap made by `copy` and offered to the
// parent's add_child; the fallback message to the parent when the heap is full. A refused copy
// is destroyed whole (its children removed, its messages discarded) and its block released.
NclsTask* ncls_spawn_copy(NclsTask* parent, const NclsTask* prototype, uint64_t size,
                          void (*copy)(NclsTask* dst, const NclsTask* src), NclsFallbackMessage* (*fallback)());

// One spawn helper per class, each with its own fallback message.
template <typename T, void (*Copy)(T*, const T*)>
NclsTask* ncls_spawn(NclsTask* parent, const T* prototype) {
    return ncls_spawn_copy(
        parent, prototype, sizeof(T), [](NclsTask* dst, const NclsTask* src) { Copy((T*)dst, (const T*)src); },
        [] {
            static NclsFallbackMessage f = ncls_fallback_msg();
            return &f;
        });
}

void ncls_msg101_ctor(NclsMessage* m, NclsTask* sender);
void ncls_msg101_copy_ctor(NclsMessage* m, const NclsMessage* source);
void ncls_msg101_dtor(NclsMessage* m);
void ncls_msg101_deleting_dtor(NclsMessage* m);
void ncls_send_msg101(NclsTask* task, const NclsMessage* m);
// Builds a finished message from the task and sends it to the task's parent.
void ncls_finish(NclsTask* task);
void ncls_msg1201_ctor(NclsMessage* m, NclsTask* sender);
void ncls_msg1201_copy_ctor(NclsMessage* m, const NclsMessage* source);
void ncls_msg1201_dtor(NclsMessage* m);
void ncls_send_msg1201(NclsTask* task, const NclsMessage* m);

// ---------------------------------------------------------------------------------------------
// Basic task (type 3) and resource task (type 1108)

using NclsBasicTask = NclsTask;
void ncls_basic_task_ctor(NclsBasicTask* t, const char* name, bool dispatch_active, bool finish_when_childless);
void ncls_basic_task_copy_ctor(NclsBasicTask* t, const NclsBasicTask* source);
void ncls_basic_task_dtor(NclsBasicTask* t);
NclsTask* ncls_spawn_basic_task(NclsTask* parent, const NclsBasicTask* prototype);
// A group of type 2 whose copy takes over the children spawned into it.
void ncls_plain_task_ctor(NclsTask* t, const char* name);
NclsTask* ncls_spawn_plain_task(NclsTask* parent, const NclsTask* prototype);

// A resource descriptor: its first word names the resource's file; entries match on that word.
struct NclsKeyRecord {
    const char* name;
};

constexpr int32_t kNclsType1108 = 1108;
struct NclsTask1108 : NclsTask {
    const NclsKeyRecord* descriptor;
    uint8_t no_wait;   // finish at the first step without asking the registry
};
void ncls_task1108_ctor(NclsTask1108* t, const NclsKeyRecord* descriptor, bool no_wait);
void ncls_task1108_copy_ctor(NclsTask1108* t, const NclsTask1108* source);
void ncls_task1108_dtor(NclsTask1108* t);
void ncls_task1108_request(NclsTask* t);
void ncls_task1108_step(NclsTask* t);
NclsTask* ncls_spawn_task1108(NclsTask* parent, const NclsTask1108* prototype);

// ---------------------------------------------------------------------------------------------
// Texture requests

// The game's one texture registry (null until the task tree's set-up makes one).
extern TexRegistry* gutil_registry;
// Sets the key's keep flag, polls the registry and registers an unknown key (reading its file);
// the answer holds a new reference to the texture once it is ready, and is empty otherwise.
RefHandle ncls_request_by_key(TexRegistry* registry, const NclsKeyRecord* key, bool mark);
