// The match's message classes, their post and send helpers, and the relay tasks.
#include <cstring>

#include "game/tasks/ncls_classes.h"
#include "game/tasks/ncls_match.h"
#include "platform_modules/plt.h"

using namespace ncls_detail;

// Copies size raw bytes first, so derived fields come along without knowing the concrete type,
// then runs the base copy constructor over the header. The order matters: the other way round,
// memcpy would overwrite what the constructor set up. size must be that of the whole derived
// message, and m is treated as raw storage, with no destructor run on its old contents.
void ncls_msg_copy_any(NclsMessage* m, const NclsMessage* source, uint64_t size) {
    memcpy((void*)m, (const void*)source, size);
    ncls_msg_copy_ctor(m, source);
}

namespace {

// The base constructor runs first, so the ops and id of the concrete class are the values that
// remain. Id must pair with M as in the post and send helpers, which name the same NclsMsgClass.
template <typename M, int32_t Id>
void init(M* m, NclsTask* sender) {
    ncls_msg_ctor(m, sender);
    m->ops = &NclsMsgClass<M, Id>::ops;
    m->id = Id;
}

}  // namespace

void ncls_msg1932_ctor(NclsMessage1932* m, bool flag, NclsTask* sender) {
    init<NclsMessage1932, 1932>(m, sender);
    m->flag = flag & 1;
}
void ncls_msg1933_ctor(NclsMessage1933* m, bool flag, NclsTask* sender) {
    init<NclsMessage1933, 1933>(m, sender);
    m->flag = flag & 1;
}
void ncls_msg1963_ctor(NclsMessage1963* m, int32_t seat, int32_t cell, bool flag, NclsTask* sender) {
    init<NclsMessage1963, 1963>(m, sender);
    m->seat = seat;
    m->cell = cell;
    m->flag = flag & 1;
}
void ncls_msg1965_ctor(NclsMessage1965* m, int32_t from, int32_t to, bool hit, NclsTask* sender) {
    init<NclsMessage1965, 1965>(m, sender);
    m->from = from;
    m->to = to;
    m->hit = hit & 1;
}

void ncls_post_msg1968_to_self(NclsTask* task, const NclsMessage1968* m) {
    NclsMsgClass<NclsMessage1968, 1968>::post(task, m);
}
void ncls_post_msg1932(NclsTask* target, const NclsMessage1932* m) { NclsMsgClass<NclsMessage1932, 1932>::post(target, m); }
void ncls_post_msg1944(NclsTask* target, const NclsMessage1944* m) { NclsMsgClass<NclsMessage1944, 1944>::post(target, m); }
// The number is pasted into both the struct name and the class id, which keeps the two in step:
// 1942 yields ncls_post_msg1942, calling NclsMsgClass<NclsMessage1942, 1942>::post.
#define NCLS_POST(N) \
    void ncls_post_msg##N(NclsTask* target, const NclsMessage##N* m) { NclsMsgClass<NclsMessage##N, N>::post(target, m); }
NCLS_POST(1942)
NCLS_POST(1943)
NCLS_POST(1945)
NCLS_POST(1947)
NCLS_POST(1948)
NCLS_POST(1950)
NCLS_POST(1956)
NCLS_POST(1965)
#undef NCLS_POST
void ncls_notify_msg1942(NclsTask* target, int32_t seat, int32_t value) { ncls_post_self<1942>(target, seat, value); }
void ncls_send_msg1929(NclsTask* task, const NclsMessage1929* m) { NclsMsgClass<NclsMessage1929, 1929>::send(task, m); }
void ncls_send_msg1933(NclsTask* task, const NclsMessage1933* m) { NclsMsgClass<NclsMessage1933, 1933>::send(task, m); }

void ncls_notify_parent_1929(NclsTask* task) {
    // The message lives on this stack frame and is destroyed right after the send, so a receiver
    // must not keep a pointer to it.
    NclsMessage1929 m;
    ncls_msg_ctor_n(&m, task);
    ncls_send_msg1929(task, &m);
    ncls_msg_dtor(&m);
}
void ncls_report_cursor_flag_1933(NclsTask* task) {
    NclsMessage1933 m;
    // With no cursor map the short circuit skips the lookup and the flag is reported as false.
    ncls_msg1933_ctor(&m, ncls_g_cursor_map && ncls_cursor_map_get_forward(ncls_g_cursor_map), task);
    ncls_send_msg1933(task, &m);
    ncls_msg_dtor(&m);
    // Finishing comes last because the task is still needed as sender and send argument above.
    ncls_finish(task);
}

// Reads the four bytes just past the base header, so it fits only messages whose first own field
// is an int32_t at that offset.
int32_t ncls_msg_value(const NclsMessage* m) { return *(const int32_t*)((const char*)m + sizeof(NclsMessage)); }
int32_t ncls_msg_value_b(const NclsMessage* m) { return ncls_msg_value(m); }
int32_t ncls_msg1957_result_id(const NclsMessage1957*) { return 1010; }
int32_t ncls_msg1958_result_id(const NclsMessage1958* m) {
    const int32_t outcome = m->v[1];
    // Outcomes count from 1 and the table from 0: outcome 1 reads entry 0, 16 reads entry 15,
    // while 0 or 17 gives 0.
    return outcome >= 1 && outcome <= 16 ? ncls_data().outcome_results[outcome - 1] : 0;
}

// ---------------------------------------------------------------------------------------------
// Relays: the message goes when the relay starts; the relay has no step of its own, so it
// reports once.

namespace {

template <typename M>
const NclsTaskOps kRelayOps = [] {
    NclsTaskOps o = task_ops<NclsRelayTask<M>, ncls_relay_dtor<M>>(
        [](NclsTask* t) {
            auto* r = (NclsRelayTask<M>*)t;
            // The message is stored inside the relay, so it is posted before the relay finishes.
            NclsMsgClass<M, M::kId>::post(r->target, &r->message);
            ncls_finish(t);
        },
        ncls_task_no_message, ncls_task_nop);
    return o;
}();

}  // namespace

template <typename M>
void ncls_relay_ctor(NclsRelayTask<M>* t, NclsTask* target, const M* message) {
    ncls_task_base_ctor(t, "RelayTask", false, true);
    t->ops = &kRelayOps<M>;
    t->target = target;
    // The relay holds its own message, destroyed in ncls_relay_dtor; the target is just a pointer
    // and must still be valid when the relay starts.
    NclsMsgClass<M, M::kId>::copy(&t->message, message);
    t->type_id = kNclsType1112;
}
template <typename M>
void ncls_relay_copy_ctor(NclsRelayTask<M>* t, const NclsRelayTask<M>* source) {
    ncls_task_copy_ctor(t, source);
    t->ops = &kRelayOps<M>;
    t->target = source->target;
    NclsMsgClass<M, M::kId>::copy(&t->message, &source->message);
}
template <typename M>
void ncls_relay_dtor(NclsRelayTask<M>* t) {
    // Tears down in reverse order of construction, message before task base.
    ncls_msg_dtor(&t->message);
    ncls_task_dtor(t);
}
template <typename M>
NclsTask* ncls_spawn_relay(NclsTask* parent, const NclsRelayTask<M>* prototype) {
    return ncls_spawn<NclsRelayTask<M>, ncls_relay_copy_ctor<M>>(parent, prototype);
}

// Explicit instantiation lets other source files link against templates defined only here. N omits
// the leading 1, so 934 produces ncls_relay1934_ctor.
#define NCLS_RELAY(N)                                                                                      \
    template void ncls_relay_ctor(NclsRelayTask1##N* t, NclsTask* target, const NclsMessage1##N* message); \
    template void ncls_relay_copy_ctor(NclsRelayTask1##N* t, const NclsRelayTask1##N* source);             \
    template void ncls_relay_dtor(NclsRelayTask1##N* t);                                                   \
    template NclsTask* ncls_spawn_relay(NclsTask* parent, const NclsRelayTask1##N* prototype);             \
    void ncls_relay1##N##_ctor(NclsRelayTask1##N* t, NclsTask* target, const NclsMessage1##N* m) {        \
        ncls_relay_ctor(t, target, m);                                                                     \
    }
NCLS_RELAY(934)
NCLS_RELAY(957)
NCLS_RELAY(958)
NCLS_RELAY(959)
#undef NCLS_RELAY
