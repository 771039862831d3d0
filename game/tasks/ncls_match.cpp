// The match controller: its seat entry list, its five members, the match state it creates and
// releases, its step and its message handler.
#include "game/tasks/ncls_match.h"

#include <cstring>
#include <new>

#include "game/tasks/ncls_classes.h"
#include "platform_modules/plt.h"

using namespace ncls_detail;

// ncls_controller_on_activate makes the slot table and the cursor map, start_match makes the
// stock, and ncls_controller_on_deactivate releases all three and nulls them. Code that can run
// outside that span has to test for null first.
NclsSlotTable* ncls_slot_table;
NclsCursorMap* ncls_g_cursor_map;
int32_t* ncls_value_stock;
int32_t ncls_current_seat;


// ---------------------------------------------------------------------------------------------
// Seat entry lists and the turn list

namespace {

// The second entry hands the list object to plt_operator_delete. A list placed in g_alloc memory
// must instead use destroy followed by g_free, as the controller and the agent do.
const NclsListOps kSeatListOps = {[](NclsList* l) { ncls_list_dtor_c(l); },
                                  [](NclsList* l) {
                                      ncls_list_dtor_c(l);
                                      plt_operator_delete(l);
                                  }};
const NclsListOps kTurnListOps = {[](NclsList* l) { ncls_turn_list_dtor(l); },
                                  [](NclsList* l) {
                                      ncls_turn_list_dtor(l);
                                      plt_operator_delete(l);
                                  }};

// Checks the index first because ncls_list_remove_at ends in plt_fatal for an index it cannot
// find. A list of 3 accepts 0 to 2, while -1 and 3 are logged and refused.
bool erase_at(NclsList* l, int32_t index, const char* what) {
    if (index < 0 || (uint64_t)index >= l->count) {
        plt_log("tasks: %s has no entry %d (%llu entries); refused", what, index, (unsigned long long)l->count);
        return false;
    }
    return ncls_list_remove_at(l, index);
}

void* g_alloc(uint64_t size) { return ncls_heap_alloc(ncls_g_heap, size, 8); }
void g_free(void* p) { ncls_heap_free(ncls_g_heap, p); }

}  // namespace

void ncls_list_ctor_c(NclsSeatEntryList* l, NclsHeap* heap) {
    ncls_list_ctor(l, heap);
    l->ops = &kSeatListOps;
}
// The new list takes its nodes from the source's heap. If that heap runs out, the copy holds only
// the leading entries, and no result tells the caller.
void ncls_list_copy_ctor_c(NclsSeatEntryList* l, const NclsSeatEntryList* source) {
    ncls_list_ctor_c(l, source->heap);
    ncls_list_append_all_c(l, source);
}
bool ncls_list_append_all_c(NclsSeatEntryList* l, const NclsSeatEntryList* source) {
    return ncls_list_copy_from(l, source);
}
bool ncls_list_push_back_c(NclsSeatEntryList* l, NclsSeatEntry* entry) { return ncls_list_push_back(l, entry); }
void ncls_list_dtor_c(NclsSeatEntryList* l) {
    l->ops = &kSeatListOps;
    ncls_list_clear_c(l);
}
// Drops the nodes alone. Entries that the list owns have to be freed before this, as
// ncls_controller_dtor does, because their pointers go with the nodes.
void ncls_list_clear_c(NclsSeatEntryList* l) {
    while (!ncls_list_empty_c(l)) ncls_list_erase_at_c(l, 0);
}
bool ncls_list_empty_c(const NclsSeatEntryList* l) { return ncls_list_empty(l); }
NclsListNode* ncls_list_node_at_c(const NclsSeatEntryList* l, int32_t index) { return ncls_list_node_at(l, index); }
bool ncls_list_erase_at_c(NclsSeatEntryList* l, int32_t index) { return erase_at(l, index, "a seat entry list"); }
void ncls_list_advance_c(NclsListIter* it, int32_t n) { ncls_list_iter_advance(it, n); }
void ncls_list_node_set_value_c(NclsListNode* node, NclsSeatEntry* const* value) { node->value = *value; }

void ncls_turn_list_ctor(NclsTurnList* l, NclsHeap* heap) {
    ncls_list_ctor(l, heap);
    l->ops = &kTurnListOps;
}
void ncls_turn_list_dtor(NclsTurnList* l) {
    l->ops = &kTurnListOps;
    ncls_turn_list_clear(l);
}
bool ncls_turn_list_empty(const NclsTurnList* l) { return ncls_list_empty(l); }
bool ncls_turn_list_erase_at(NclsTurnList* l, int32_t index) { return erase_at(l, index, "a turn list"); }
void ncls_turn_list_clear(NclsTurnList* l) {
    while (!ncls_turn_list_empty(l)) ncls_turn_list_erase_at(l, 0);
}

// ---------------------------------------------------------------------------------------------
// Members

namespace {

const NclsTaskOps kAgentOps =
    task_ops<NclsAgentTask, ncls_agent_task_dtor>(ncls_task_nop, ncls_task_no_message, ncls_agent_task_step);
// Starts from the shared ncls_task_seq_ops table and replaces four entries, so the remaining
// operations stay those of a sequence task.
const NclsTaskOps kOps1908 = [] {
    NclsTaskOps o = ncls_task_seq_ops;
    o.step = ncls_task1908_step;
    o.handle_message = ncls_task1908_on_message;
    o.destroy = kDestroy<NclsTask1908, ncls_task1908_dtor>;
    o.destroy_and_delete = kDelete<NclsTask1908, ncls_task1908_dtor>;
    return o;
}();

}  // namespace

// ok follows the allocation of the turn list. On failure the destructor runs at once, and
// make_members then finds ok clear and gives up.
void ncls_agent_task_ctor(NclsAgentTask* t) {
    ncls_task_base_ctor(t, "AgentTask", false, true);
    t->ops = &kAgentOps;
    t->phase = 0;
    t->cycle_die = 0;
    t->request_sent = 0;
    t->entries = (NclsTurnList*)g_alloc(sizeof(NclsTurnList));
    t->ok = t->entries != nullptr;
    if (t->entries)
        ncls_turn_list_ctor(t->entries, ncls_g_heap);
    else
        ncls_agent_task_dtor(t);
}
void ncls_agent_task_dtor(NclsAgentTask* t) {
    t->ops = &kAgentOps;
    if (t->entries) {
        t->entries->ops->destroy(t->entries);
        g_free(t->entries);
        // The null is needed: after a failed construction the destructor runs a second time,
        // through the controller's drop_member, and must not free the list again.
        t->entries = nullptr;
    }
    ncls_task_dtor(t);
}
void ncls_agent_task_clear_list(NclsAgentTask* t) {
    if (t->entries) ncls_turn_list_clear(t->entries);
}
bool ncls_agent_task_ok(const NclsAgentTask* t) { return t->ok & 1; }
bool ncls_agent_task_is_invalid(const NclsAgentTask* t) { return !ncls_agent_task_ok(t); }
void ncls_agent_task_set_phase4(NclsAgentTask* t) { t->phase = 4; }

void ncls_task1908_ctor(NclsTask1908* t) {
    ncls_basic_task_ctor(t, "Task1908", false, false);
    t->ops = &kOps1908;
    t->count = 0;
    t->moves_left = 0;
    t->ok = 1;
    t->type_id = kNclsType1908;
}
void ncls_task1908_dtor(NclsTask1908* t) { ncls_basic_task_dtor(t); }
bool ncls_task1908_ok(const NclsTask1908* t) { return t->ok & 1; }
bool ncls_task1908_is_invalid(const NclsTask1908* t) { return !ncls_task1908_ok(t); }
void ncls_task1908_set_timer_1800(NclsTask1908* t) { t->count = 1800; }
void ncls_task1908_set_timer(NclsTask1908* t, int32_t v) { t->count = v; }
bool ncls_cursor_map_ready(const NclsCursorMap* m) { return m->ready & 1; }
bool ncls_cursor_map_is_invalid(const NclsCursorMap* m) { return !ncls_cursor_map_ready(m); }

// ---------------------------------------------------------------------------------------------
// The controller

namespace {

// on_stop is added to the table so that the match state made on activation is released when the
// controller stops.
const NclsTaskOps kControllerOps = [] {
    NclsTaskOps o = task_ops<NclsController, ncls_controller_dtor>(ncls_controller_on_activate,
                                                                   ncls_controller_on_message, ncls_controller_step);
    o.on_stop = ncls_controller_on_deactivate;
    return o;
}();

template <typename T, typename Ctor>
T* make_member(Ctor&& ctor) {
    // Null means there was no room and no constructor has run. Otherwise the constructor gets
    // plain heap memory and has to set every field it relies on.
    auto* m = (T*)g_alloc(sizeof(T));
    if (m) ctor(m);
    return m;
}
// Takes the pointer by reference so that it can be nulled. A member never made, or already
// dropped, is skipped, which lets the controller's destructor run at any stage of construction.
template <typename T, void (*Dtor)(T*)>
void drop_member(T*& m) {
    if (!m) return;
    Dtor(m);
    g_free(m);
    m = nullptr;
}

// The five members, in their order; false when one cannot be had or reports itself invalid.
bool make_members(NclsController* t) {
    // Stops at the first failure and releases nothing itself: the later pointers are still null
    // from controller_base, and finish_construction calls the destructor for what was made.
    t->agent = make_member<NclsAgentTask>(ncls_agent_task_ctor);
    if (!t->agent || ncls_agent_task_is_invalid(t->agent)) return false;
    t->task1908 = make_member<NclsTask1908>(ncls_task1908_ctor);
    if (!t->task1908 || ncls_task1908_is_invalid(t->task1908)) return false;
    if (!(t->task1800 = make_member<NclsTask1800>(ncls_task1800_ctor))) return false;
    // task1802 is given task1908 at construction, so task1908 has to exist before this step.
    if (!(t->task1802 = make_member<NclsTask1802>([t](NclsTask1802* m) { ncls_task1802_ctor(m, t->task1908); })))
        return false;
    return (t->task1809 = make_member<NclsTask1809>(ncls_task1809_ctor)) != nullptr;
}

// Every pointer is nulled before anything is allocated, because a later failure runs
// ncls_controller_dtor over these same fields.
void controller_base(NclsController* t, const char* name) {
    ncls_task_base_ctor(t, name, false, true);
    t->ops = &kControllerOps;
    t->seat_entries = nullptr;
    t->task1800 = nullptr;
    t->task1802 = nullptr;
    t->task1809 = nullptr;
    t->agent = nullptr;
    t->task1908 = nullptr;
    t->ok = 0;
    t->closing = 0;
}

// Construction failed: everything made so far goes, and every pointer stays null so that copies
// and a second destruction are harmless.
void finish_construction(NclsController* t, bool ok) {
    // With ok false the members are not attempted. If the agent can be made but task1908 cannot,
    // make_members returns false, the destructor drops the agent and t->ok ends as 0.
    if (ok && make_members(t)) {
        t->ok = 1;
        return;
    }
    ncls_controller_dtor(t);
    t->ok = 0;
}

}  // namespace

// The copied list holds the caller's own entry pointers, and ncls_controller_dtor frees each
// entry. Ownership therefore passes to the controller: entries must come from ncls_g_heap, and the
// caller must not free them as well. A null list is accepted and gives a match with no seats.
void ncls_controller_ctor_a(NclsController* t, const NclsSeatEntryList* seat_entries, int32_t start_seat) {
    controller_base(t, "Controller");
    t->marker = 1;
    t->start_seat = start_seat;
    bool ok = true;
    if (seat_entries) {
        t->seat_entries = (NclsSeatEntryList*)g_alloc(sizeof(NclsSeatEntryList));
        if (t->seat_entries)
            ncls_list_copy_ctor_c(t->seat_entries, seat_entries);
        else
            ok = false;
    }
    finish_construction(t, ok);
}

// A deep copy, used for spawning from a prototype: each seat entry is allocated anew, so that
// prototype and copy can each free their own. The member tasks are not copied but made fresh by
// finish_construction.
void ncls_controller_ctor_b(NclsController* t, const NclsController* source) {
    controller_base(t, source->name);
    t->marker = source->marker;
    t->start_seat = source->start_seat;
    bool ok = true;
    if (source->seat_entries) {
        t->seat_entries = (NclsSeatEntryList*)g_alloc(sizeof(NclsSeatEntryList));
        if (t->seat_entries) {
            ncls_list_ctor_c(t->seat_entries, ncls_g_heap);
            const NclsSeatEntryList* s = source->seat_entries;
            for (NclsListIter it = ncls_list_begin(s); ncls_list_iter_ne(it, ncls_list_end(s)); ncls_list_iter_next(&it)) {
                auto* e = (NclsSeatEntry*)g_alloc(sizeof(NclsSeatEntry));
                // Running out here is not a construction failure: ok stays true and the match goes
                // on with the seats copied so far.
                if (!e) {
                    plt_log("tasks: no room for a seat entry of the match; the copy keeps %llu",
                            (unsigned long long)t->seat_entries->count);
                    break;
                }
                *e = *(const NclsSeatEntry*)ncls_list_iter_get(it);
                if (!ncls_list_push_back_c(t->seat_entries, e)) {
                    // The list did not take e, so no other owner would free it.
                    g_free(e);
                    break;
                }
            }
        } else {
            ok = false;
        }
    }
    finish_construction(t, ok);
}

void ncls_controller_dtor(NclsController* t) {
    t->ops = &kControllerOps;
    if (t->seat_entries) {
        NclsSeatEntryList* l = t->seat_entries;
        // Entries go before the list, since destroying the list frees its nodes and with them the
        // pointers needed here.
        for (NclsListIter it = ncls_list_begin(l); ncls_list_iter_ne(it, ncls_list_end(l)); ncls_list_iter_next(&it))
            g_free(ncls_list_iter_get(it));
        l->ops->destroy(l);
        g_free(l);
        t->seat_entries = nullptr;
    }
    drop_member<NclsTask1800, ncls_task1800_dtor>(t->task1800);
    // Dropped before task1908, whose address it was given when it was made.
    drop_member<NclsTask1802, ncls_task1802_dtor>(t->task1802);
    drop_member<NclsTask1809, ncls_task1809_dtor>(t->task1809);
    drop_member<NclsAgentTask, ncls_agent_task_dtor>(t->agent);
    drop_member<NclsTask1908, ncls_task1908_dtor>(t->task1908);
    ncls_task_dtor(t);
}

// The running task is built by ncls_controller_ctor_b, so it has seat entries and members apart
// from the prototype's.
NclsTask* ncls_spawn_controller19(NclsTask* parent, const NclsController* prototype) {
    return ncls_spawn<NclsController, ncls_controller_ctor_b>(parent, prototype);
}

bool ncls_task_insert_child_at(NclsTask* t, int32_t index, NclsTask* child) {
    return t->ops->insert_child(t, index, child);
}

void ncls_controller_on_activate(NclsTask* task) {
    auto* t = (NclsController*)task;
    bool ok = false;
    // The cursor map is tried only once the slot table has been allocated. After a failure,
    // whatever was made stays in the globals, and ncls_controller_on_deactivate releases those
    // that are not null.
    if ((ncls_slot_table = (NclsSlotTable*)g_alloc(sizeof(NclsSlotTable)))) {
        ncls_slot_table_ctor(ncls_slot_table, ncls_g_heap);
        if ((ncls_g_cursor_map = (NclsCursorMap*)g_alloc(sizeof(NclsCursorMap)))) {
            ncls_cursor_map_init(ncls_g_cursor_map);
            // t->ok counts as well, because a spawned copy can have failed its own construction;
            // such a controller ends here instead of starting a match.
            ok = !ncls_cursor_map_is_invalid(ncls_g_cursor_map) && t->ok;
        }
    }
    if (!ok) {
        plt_log("tasks: the match state cannot be made; the match ends");
        ncls_finish(t);
        return;
    }
    ncls_current_seat = t->start_seat;
    // task1908 is a child from the start, while the agent and task1809 join only when message 1929
    // is handled.
    ncls_task_insert_child_at(t, 0, t->task1908);
    NclsMessage1968 m;
    ncls_msg_ctor_n(&m, t);
    // The seats are not set up here but when this message reaches ncls_controller_on_message,
    // which calls start_match. The queue gets a copy, so the local one can be destroyed at once.
    ncls_post_msg1968_to_self(t, &m);
    ncls_msg_dtor(&m);
}

// Each global is tested on its own, so this also serves a match that failed halfway through
// activation or stopped before start_match made the stock. The message handler relies on the
// nulls, as it skips table work when ncls_slot_table is null.
void ncls_controller_on_deactivate(NclsTask*) {
    if (ncls_slot_table) {
        ncls_slot_table_release(ncls_slot_table);
        ncls_slot_table_dtor(ncls_slot_table);
        g_free(ncls_slot_table);
        ncls_slot_table = nullptr;
    }
    if (ncls_g_cursor_map) {
        ncls_cursor_map_free(ncls_g_cursor_map);
        g_free(ncls_g_cursor_map);
        ncls_g_cursor_map = nullptr;
    }
    if (ncls_value_stock) {
        g_free(ncls_value_stock);
        ncls_value_stock = nullptr;
    }
    ncls_current_seat = 0;
}

void ncls_controller_step(NclsTask* task) {
    auto* t = (NclsController*)task;
    ncls_task_step(t);
    if (!t->task1809) return;
    // Once the match is being ended no key of the match acts: its key row goes.
    ncls_set_bool_a(t->task1809, !t->closing && t->ops->find_active(t) != nullptr);
    if (t->closing) return;
    if (NclsTask* play = t->task1908 ? ncls_task_find_child(t->task1908, kNclsType1915, 0) : nullptr)
        if (ncls_task_find_child(play, kNclsType1917, 0)) ncls_set_bool_a(t->task1809, true);
}

// ---------------------------------------------------------------------------------------------
// Message 2022

namespace {

const NclsMessageOps kMsg2022Ops = {[](NclsMessage* m) { ncls_msg2022_dtor((NclsMessage2022*)m); },
                                    [](NclsMessage* m) {
                                        ncls_msg2022_dtor((NclsMessage2022*)m);
                                        plt_operator_delete(m);
                                    }};

}  // namespace

// The seat list is embedded and its sentinels point into the message, so a copy must be made with
// ncls_msg2022_copy_ctor and not byte by byte.
void ncls_msg2022_ctor(NclsMessage2022* m, int32_t extra, int32_t draw, NclsTask* sender) {
    ncls_msg_ctor(m, sender);
    m->ops = &kMsg2022Ops;
    m->draw = draw;
    ncls_list_ctor_c(&m->seats, ncls_g_heap);
    m->extra = extra;
    m->from_report = 0;
    m->id = kNclsMsgMatch;
}
void ncls_msg2022_copy_ctor(NclsMessage2022* m, const NclsMessage2022* source) {
    ncls_msg_copy_ctor(m, source);
    m->ops = &kMsg2022Ops;
    m->draw = source->draw;
    ncls_list_copy_ctor_c(&m->seats, &source->seats);
    m->extra = source->extra;
    m->from_report = source->from_report;
}
// Frees the list's nodes but not the entries. Copies of a message share the same entries, so
// freeing them here would leave the others with dangling pointers.
void ncls_msg2022_dtor(NclsMessage2022* m) { ncls_list_dtor_c(&m->seats); }

// ---------------------------------------------------------------------------------------------
// The handler

namespace {

// 1968: the seats, their start cells and counters, the token's cell and the stock.
void start_match(NclsController* t) {
    NclsSlotTable* table = ncls_slot_table;
    // Without a seat list n is 0: both seat loops do nothing, but the token, the stock and message
    // 1932 still follow.
    const int32_t n = t->seat_entries ? (int32_t)ncls_list_count(t->seat_entries) : 0;
    ncls_slot_table_reset(table, t->start_seat, n);
    if (t->seat_entries)
        for (NclsListIter it = ncls_list_begin(t->seat_entries); ncls_list_iter_ne(it, ncls_list_end(t->seat_entries));
             ncls_list_iter_next(&it)) {
            const auto* e = (const NclsSeatEntry*)ncls_list_iter_get(it);
            // Idents go by the entry's own seat number, whereas the loop below goes by position
            // from 0 to n - 1. Three entries should therefore name seats 0, 1 and 2.
            if (e->seat >= 0 && e->seat <= 5) ncls_slot_table_set_ident(table, e->seat, e->ident);
        }
    int32_t starts[8];
    // Entries 0 to 2 stand for the three start cells with 2 each, and the other five are 0. The
    // array is filled once, outside the loop, so that all seats draw from the same one.
    ncls_store_eight_ints(starts, 2, 2, 2, 0, 0, 0, 0, 0);
    for (int32_t i = 0; i < n; i++) {
        ncls_slot_table_set_state(table, i, 1);
        const int32_t k = ncls_weighted_draw(starts);
        if (k >= 0 && k < 3)
            ncls_slot_table_set_cell(table, i, (uint32_t)ncls_cursor_code_a(ncls_data().start_cells[k]));
        else
            plt_log("tasks: seat %d of the match has no start cell left", i);
        ncls_slot_record_word_set(table, i, 3);
        ncls_slot_table_set_flag(table, i, true);
    }
    // Record 6 holds the token; it lies just past the seat numbers 0 to 5 accepted above.
    ncls_slot_table_set_cell(table, 6, (uint32_t)ncls_cursor_code_b(17));
    ncls_slot_table_set_flag(table, 6, true);
    // The index is the value, so value 0 has no stock and value 1 depends on the number of seats:
    // with 4 seats there are 8 of it and 29 in all. If the allocation fails the pointer stays null
    // and the match still starts.
    if ((ncls_value_stock = (int32_t*)g_alloc(8 * sizeof(int32_t))))
        ncls_store_eight_ints(ncls_value_stock, 0, n + 4, 3, 5, 4, 2, 6, 1);
    NclsMessage1932 m;
    // The low bit of a random number decides the flag, an even choice between two openings of the
    // message.
    ncls_msg1932_ctor(&m, (ncls_io().rand() & 1) != 0, t);
    ncls_post_msg1932(t, &m);
    ncls_msg_dtor(&m);
}

// 1409: a value passed from one seat to another.
void transfer_value(NclsController* t, const NclsMessage1409& m) {
    // table_record receives and record gives: with record 2, table_record 4 and value 5, the 5
    // leaves record 2 and is appended to record 4.
    const int32_t to = m.table_record, from = m.record, value = m.value;
    NclsTask1605 move;
    ncls_task1605_ctor(&move, from, to, value, ncls_g_cursor_map, ncls_slot_table);
    ncls_spawn_in_play<NclsTask1605, ncls_spawn_task1605>(t, &move);
    ncls_task16_dtor_d(&move);
    // The display and the gain are started before the table changes, so at this point the
    // receiving record has not yet been given the value by this function.
    ncls_value_gain(t, to, value);
    ncls_slot_table_remove_value(ncls_slot_table, from, value, 1);
    ncls_slot_table_append_value(ncls_slot_table, to, value);
    NclsMessage1944 copy;
    ncls_msg_ctor_n(&copy, t);
    // Handling this message later calls ncls_slot_table_copy_banks, which is how the two table
    // changes above reach the other bank.
    ncls_post_msg1944(t, &copy);
    ncls_msg_dtor(&copy);
    ncls_mark_seat_actor_done(t->task1908, to);
}

// 1806: a text box that takes the focus, the result group and the match's end.
void closing_sequence(NclsController* t) {
    // Each step is built on the stack, spawned as a copy under seq and destroyed again. seq gets
    // its children before it is itself spawned under the controller, and their order is the order
    // of the ending.
    NclsBasicTask seq;
    ncls_basic_task_ctor(&seq, "ClosingSequence", false, true);
    NclsTask1102 box;
    ncls_task1102_ctor(&box, 120, ncls_data().match_closing_text, nullptr, nullptr, 240, 136, 6290, false, 0, true);
    ncls_spawn_task1102(&seq, &box);
    ncls_task1102_dtor(&box);
    NclsTask1928 group;
    ncls_task1928_ctor(&group);
    ncls_spawn_task1928(&seq, &group);
    ncls_task_dtor(&group);
    NclsMessage1934 end;
    ncls_msg_ctor_n(&end, t);
    // The relay comes last because it posts 1934 to the controller, whose handler then calls
    // ncls_finish. Placed earlier, it would end the match before the text box and the result group
    // had their turn.
    NclsRelayTask1934 relay;
    ncls_relay1934_ctor(&relay, t, &end);
    ncls_spawn_relay(&seq, &relay);
    ncls_relay_dtor(&relay);
    ncls_msg_dtor(&end);
    ncls_spawn_basic_task(t, &seq);
    ncls_basic_task_dtor(&seq);
}

// The gate for the handler: an id missing here is reported as not handled, even if a case for it
// exists further on. Message 1968 is absent because the handler takes it before asking.
bool has_case(int32_t id) {
    switch (id) {
    case 1201: case 1202:
    case 1408: case 1409: case 1410: case 1411: case 1412: case 1413:
    case 1805: case 1806: case 1807: case 1808:
    case 1929: case 1932: case 1933: case 1934: case 1935: case 1936:
    case 1938: case 1939: case 1940: case 1941: case 1942: case 1943: case 1944: case 1945: case 1946:
    case 1947: case 1948: case 1949: case 1950: case 1951: case 1953: case 1956: case 1957: case 1958:
    case 1959: case 1960: case 1963: case 1964: case 1965: case 1966: case 1967:
        return true;
    default:
        return false;
    }
}

// Messages that set (true) or clear a flag of the 1809 task.
struct FlagCase {
    int32_t id, flag;
    bool set;
};
// Flags 0 to 4 each have one id that sets and one that clears: 1201 sets flag 0 and 1202 clears
// it. Every id here must also be listed in has_case, or its row is not reached.
constexpr FlagCase kFlagCases[] = {
    {1201, 0, true}, {1202, 0, false}, {1807, 1, true}, {1808, 1, false}, {1410, 2, true},
    {1411, 2, false}, {1935, 3, true}, {1936, 3, false}, {1412, 4, true}, {1413, 4, false},
};

}  // namespace

bool ncls_controller_on_message(NclsTask* task, NclsMessage* m) {
    auto* t = (NclsController*)task;
    // A set ok means that make_members succeeded, so the cases below may use the member pointers.
    // A controller that failed construction handles no message at all.
    if (!t->ok) return false;
    const int32_t id = ncls_msg_get_id(m);
    // Taken apart from the other ids as it needs the slot table; without one the message is
    // consumed and no match is set up.
    if (id == 1968) {
        if (ncls_slot_table) start_match(t);
        return true;
    }
    if (!has_case(id)) return false;
    for (const FlagCase& f : kFlagCases)
        if (f.id == id) {
            // The row picks the function and the flag number. The message counts as handled even
            // when there is no task1809 to change.
            if (t->task1809) (f.set ? ncls_flag_byte_set : ncls_flag_byte_clear)(t->task1809, f.flag);
            return true;
        }
    switch (id) {
    case 1408:
        ncls_mark_seat_actor_done(t->task1908, ncls_current_seat);
        break;
    // The payload is read as a NclsMessage1409, so whatever posts this id must use that layout.
    case kNclsMsgChoice:
        if (ncls_slot_table) transfer_value(t, as<NclsMessage1409>(m));
        break;
    case kNclsMsg1805:
        spawn_child<NclsTask1200, ncls_task1200_ctor, ncls_spawn_task1200, ncls_task1200_dtor>(t);
        break;
    case kNclsMsg1806:
        // The turn's plate and its gauge go with the key row.
        t->closing = 1;
        if (t->task1802)
            for (int32_t i = 0; i < (int32_t)ncls_task_child_count(t->task1802); i++)
                if (NclsTask* c = ncls_task_child_at(t->task1802, i)) c->ops->close(c);
        closing_sequence(t);
        break;
    // From here on the agent and the key row take part as children. Flag 3 can later be cleared by
    // message 1936, while flag 5 has no row in kFlagCases.
    case 1929:
        ncls_task_add_child(t, t->agent);
        ncls_task_add_child(t, t->task1809);
        ncls_flag_byte_set(t->task1809, 3);
        ncls_flag_byte_set(t->task1809, 5);
        break;
    case 1933:
        // The opening's spinner turns in its corner, clear of the text box that names the way.
        ncls_play_and_replace_1801(t->task1800, as<NclsMessage1933>(m).flag & 1, false);
        break;
    case 1934:
        ncls_finish(t);
        // Unlike the other cases this one returns false, although the message has been acted on.
        return false;
    case 1944:
        if (ncls_slot_table) ncls_slot_table_copy_banks(ncls_slot_table);
        break;
    case 1945:
        ncls_value_gain(t, as<NclsMessage1945>(m).v[0], as<NclsMessage1945>(m).v[1]);
        break;
    case 1948:
        // Does the same as 1408, but for the seat named in the message instead of the current one.
        ncls_mark_seat_actor_done(t->task1908, as<NclsMessage1948>(m).v[0]);
        break;
    default:
        // Ids that pass has_case without a case above, such as 1932, end up here. The result is
        // not used, so the message counts as handled even if the routine has no case for it.
        ncls_controller_play_case(t, m);
        break;
    }
    return true;
}
