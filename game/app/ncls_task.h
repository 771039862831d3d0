// The game's task tree in its least form: the task heap, pointer lists, task nodes with their
// operation table and the second interface some classes carry, the messages tasks post to their
// parents (the base message, the fallback message sent when the heap is full, the finished message
// 101 and message 1201), and the game's texture registry pointer with the request by name.
// Frame thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/app/texture_registry.h"
#include "game/foundation/handles.h"

// The task heap behind ncls_alloc: every task and message copy and every list node.
constexpr uint64_t kNclsTaskHeapSize = 0xffff;
extern NclsHeap ncls_task_heap;
void* ncls_alloc(uint64_t size);   // 8-byte aligned; null when the heap is full
void ncls_free(void* block);

struct NclsListNode {
    NclsListNode* prev;
    NclsListNode* next;
    void* value;
};
struct NclsList {
    NclsHeap* heap;   // where the nodes come from
    uint8_t constructed;
    NclsListNode head, tail;
    uint64_t count;
};
void ncls_list_ctor(NclsList* l, NclsHeap* heap);
void ncls_list_clear(NclsList* l);
bool ncls_list_push_back(NclsList* l, void* value);   // false when no node could be taken
void* ncls_list_element_at(const NclsList* l, uint64_t index);   // index below the count
void ncls_list_remove_at(NclsList* l, uint64_t index);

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

struct NclsTask {
    const NclsTaskOps* ops;
    NclsTask* parent;
    uint8_t running;
    const char* name;
    int32_t type_id;
    uint8_t activatable;
    NclsList children;   // of NclsTask*
    NclsList messages;   // of NclsMessage*, first in first out
    uint8_t finish_when_childless;
    uint8_t dispatch_active;
};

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
NclsRootInterface* ncls_identity_b(NclsRootInterface* iface);

// The base table: start sets running and calls on_start, terminate calls on_stop and clears it.
extern const NclsTaskOps ncls_task_ops;
void ncls_task_base_ctor(NclsTask* t, const char* name, bool dispatch_active, bool finish_when_childless);
// Releases the list nodes only: children and queued messages stay as they are.
void ncls_task_dtor(NclsTask* t);
void ncls_task_dtor_a(NclsTask* t);
void ncls_task_deleting_dtor(NclsTask* t);
// Attaches a child without a parent at the end; the fallback message goes to the task itself
// when no list node can be taken.
bool ncls_task_attach_child(NclsTask* t, NclsTask* child);
bool ncls_task_add_child(NclsTask* t, NclsTask* child);

// Do-nothing defaults of the table's hooks.
void ncls_task_nop(NclsTask* t);
bool ncls_task_no_message(NclsTask* t, NclsMessage* m);

// The pad index passed to the button queries.
int32_t ncls_return_zero();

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
void ncls_fallback_msg_ctor(NclsFallbackMessage* m, NclsTask* sender);
// A fallback message without sender, for the function-local statics of the send helpers.
NclsFallbackMessage ncls_fallback_msg();

// Appends the message to the target's queue; false when there is no target or no node.
bool ncls_post_message(NclsTask* sender, NclsTask* target, NclsMessage* message);

// The send pattern: nothing without a parent; a copy of `size` bytes from the task heap made by
// `copy` and posted to the parent (destroyed and freed when the queue refuses it); the fallback
// message, built on first use, posted instead when the heap is full.
void ncls_send_copy(NclsTask* task, const NclsMessage* prototype, uint64_t size,
                    void (*copy)(NclsMessage* dst, const NclsMessage* src), NclsFallbackMessage* (*fallback)());

void ncls_msg101_ctor(NclsMessage* m, NclsTask* sender);
void ncls_msg101_copy_ctor(NclsMessage* m, const NclsMessage* source);
void ncls_msg101_dtor(NclsMessage* m);
void ncls_send_msg101(NclsTask* task, const NclsMessage* m);
void ncls_msg1201_ctor(NclsMessage* m, NclsTask* sender);
void ncls_msg1201_copy_ctor(NclsMessage* m, const NclsMessage* source);
void ncls_msg1201_dtor(NclsMessage* m);
void ncls_send_msg1201(NclsTask* task, const NclsMessage* m);

// The game's one texture registry (null until the task tree's set-up makes one).
extern TexRegistry* gutil_registry;
// Sets the name's keep flag, polls the registry and requests the load of an unknown name; *out
// receives a new reference to the texture when the poll answers ready, and is empty otherwise.
// The poll's status.
uint32_t ncls_request_by_key(RefHandle* out, TexRegistry* registry, const char* name, uint32_t flag);
