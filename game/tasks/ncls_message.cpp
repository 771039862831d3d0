// Messages, posting, and the send and spawn helpers.
#include "game/tasks/ncls_task.h"

#include "platform_modules/plt.h"

namespace {

// The first entry leaves the memory alone, which suits messages on the stack or from a task heap;
// the second also hands it to plt_operator_delete and must not be used on what ncls_alloc gave.
constexpr NclsMessageOps kBaseOps = {[](NclsMessage* m) { ncls_msg_dtor(m); }, ncls_msg_plain_delete};
using Msg101 = NclsPlainMessage<kNclsMsgFinished>;
using Msg1201 = NclsPlainMessage<kNclsMsg1201>;

}  // namespace

void ncls_msg_plain_delete(NclsMessage* m) {
    ncls_msg_dtor(m);
    plt_operator_delete(m);
}

void ncls_msg_ctor(NclsMessage* m, NclsTask* sender) {
    m->ops = &kBaseOps;
    m->sender = sender;
    m->id = kNclsMsgBase;
}
// The id is copied but the ops are the base ones, whatever the source had, so a typed message has
// to set its own ops afterwards.
void ncls_msg_copy_ctor(NclsMessage* m, const NclsMessage* source) {
    m->ops = &kBaseOps;
    m->sender = source->sender;
    m->id = source->id;
}
NclsMessage* ncls_msg_dtor(NclsMessage* m) { return m; }
int32_t ncls_msg_get_id(const NclsMessage* m) { return m->id; }
NclsTask* ncls_msg_get_sender(const NclsMessage* m) { return m->sender; }
void* ncls_msg_payload(NclsMessage* m) { return (char*)m + sizeof(NclsMessage); }

void ncls_fallback_msg_ctor(NclsFallbackMessage* m, NclsTask* sender) {
    ncls_msg_ctor(m, sender);
    m->ops = &NclsPlainMessage<kNclsMsgFallback>::ops;
    m->id = kNclsMsgFallback;
}
void ncls_fallback_msg_dtor(NclsFallbackMessage* m) { ncls_msg_dtor(m); }

NclsFallbackMessage ncls_fallback_msg() {
    NclsFallbackMessage m;
    ncls_fallback_msg_ctor(&m, nullptr);
    return m;
}

bool ncls_queue_lock(NclsList*) { return true; }
bool ncls_queue_unlock(NclsList*) { return true; }

// True means the queue now holds the pointer itself, so the message must outlive the call. On
// false, for a null target or a refused push, it is still the caller's to release.
bool ncls_post_message(NclsTask*, NclsTask* target, NclsMessage* message) {
    if (!target) return false;
    ncls_queue_lock(&target->messages);
    const bool ok = ncls_list_push_back(&target->messages, message);
    ncls_queue_unlock(&target->messages);
    return ok;
}

namespace {

// A copy from the sender's task heap posted to the target; the fallback when the heap is full.
void post_copy(NclsTask* sender, NclsTask* target, const NclsMessage* prototype, uint64_t size,
               void (*copy)(NclsMessage* dst, const NclsMessage* src), NclsFallbackMessage* (*fallback)()) {
    // The memory comes from the sender's heap even though the target's queue will hold it. size
    // has to cover the whole class that copy writes, not just the NclsMessage part.
    auto* m = (NclsMessage*)ncls_alloc(sender, size);
    if (!m) {
        // The fallback's own object is queued, not a copy, so it cannot be a local of the function
        // that returns it.
        ncls_post_message(sender, target, fallback());
        return;
    }
    copy(m, prototype);
    if (!ncls_post_message(sender, target, m)) {
        m->ops->destroy(m);
        ncls_free(sender, m);
    }
}

}  // namespace

// Without a parent the message is dropped silently.
void ncls_send_copy(NclsTask* task, const NclsMessage* prototype, uint64_t size,
                    void (*copy)(NclsMessage* dst, const NclsMessage* src), NclsFallbackMessage* (*fallback)()) {
    if (task->parent) post_copy(task, task->parent, prototype, size, copy, fallback);
}
// The target doubles as sender: the copy comes from its own heap and lands in its own queue,
// parent or not.
void ncls_post_copy(NclsTask* target, const NclsMessage* prototype, uint64_t size,
                    void (*copy)(NclsMessage* dst, const NclsMessage* src), NclsFallbackMessage* (*fallback)()) {
    post_copy(target, target, prototype, size, copy, fallback);
}

NclsTask* ncls_spawn_copy(NclsTask* parent, const NclsTask* prototype, uint64_t size,
                          void (*copy)(NclsTask* dst, const NclsTask* src), NclsFallbackMessage* (*fallback)()) {
    return ncls_spawn_copy_at(parent, -1, prototype, size, copy, fallback);
}

// A negative index appends, while 0 puts the child in through the parent's insert_child. On a full
// heap the parent gets the fallback in its own queue and the caller gets null.
NclsTask* ncls_spawn_copy_at(NclsTask* parent, int32_t index, const NclsTask* prototype, uint64_t size,
                             void (*copy)(NclsTask* dst, const NclsTask* src), NclsFallbackMessage* (*fallback)()) {
    auto* t = (NclsTask*)ncls_alloc(parent, size);
    if (!t) {
        ncls_post_message(parent, parent, fallback());
        return nullptr;
    }
    copy(t, prototype);
    if (index < 0 ? ncls_task_add_child(parent, t) : parent->ops->insert_child(parent, index, t)) return t;
    // The copy holds list nodes and has taken the prototype's children over: take them down with
    // it rather than leave them naming freed memory.
    t->ops->terminate(t);
    // destroy and not destroy_and_delete, because the memory belongs to the parent's heap and goes
    // back through ncls_free.
    t->ops->destroy(t);
    ncls_free(parent, t);
    return nullptr;
}

void ncls_msg101_ctor(NclsMessage* m, NclsTask* sender) { Msg101::ctor(m, sender); }
void ncls_msg101_copy_ctor(NclsMessage* m, const NclsMessage* source) { Msg101::copy(m, source); }
void ncls_msg101_dtor(NclsMessage* m) { ncls_msg_dtor(m); }
void ncls_msg101_deleting_dtor(NclsMessage* m) { ncls_msg_plain_delete(m); }
void ncls_send_msg101(NclsTask* task, const NclsMessage* m) { Msg101::send(task, m); }

// Asks for the end by message, so the task stays a child until its parent handles the 101. The
// task is named as sender, which is what the play-area search compares to tell an ending actor
// from the others.
void ncls_finish(NclsTask* task) {
    NclsMessage m;
    ncls_msg101_ctor(&m, task);
    ncls_send_msg101(task, &m);
    ncls_msg101_dtor(&m);
}

void ncls_msg1201_ctor(NclsMessage* m, NclsTask* sender) { Msg1201::ctor(m, sender); }
void ncls_msg1201_copy_ctor(NclsMessage* m, const NclsMessage* source) { Msg1201::copy(m, source); }
void ncls_msg1201_dtor(NclsMessage* m) { ncls_msg_dtor(m); }
void ncls_send_msg1201(NclsTask* task, const NclsMessage* m) { Msg1201::send(task, m); }
