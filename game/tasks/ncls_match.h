// The board game's match: the controller that the root builds from a seat list (message 2022),
// its five member tasks, the match state it creates while it runs (the slot table, the cursor map,
// the stock of values, the current seat), the messages it posts to itself and receives, the relays
// that deliver a message when their turn in a sequence comes, and the task classes its handler
// and value routines spawn. Frame thread only; one match at a time.
#pragma once

#include <cstdint>

#include "game/tasks/ncls_task.h"

// The heap the match's own blocks come from (the controller's members, lists, slot table, stock);
// spawned tasks and message copies come from the task heap.
inline NclsHeap*& ncls_g_heap = ncls_object_heap;

extern NclsSlotTable* ncls_slot_table;
extern NclsCursorMap* ncls_g_cursor_map;
extern int32_t* ncls_value_stock;   // eight counts, by value
extern int32_t ncls_current_seat;

// ---------------------------------------------------------------------------------------------
// Seat entry lists: pointer lists whose values point at {seat, ident} entries of ncls_g_heap.

struct NclsSeatEntry {
    int32_t seat;
    int32_t ident;
};
using NclsSeatEntryList = NclsList;

void ncls_list_ctor_c(NclsSeatEntryList* l, NclsHeap* heap);
// Shallow: the same entry pointers.
void ncls_list_copy_ctor_c(NclsSeatEntryList* l, const NclsSeatEntryList* source);
bool ncls_list_append_all_c(NclsSeatEntryList* l, const NclsSeatEntryList* source);
bool ncls_list_push_back_c(NclsSeatEntryList* l, NclsSeatEntry* entry);
void ncls_list_dtor_c(NclsSeatEntryList* l);
void ncls_list_clear_c(NclsSeatEntryList* l);
bool ncls_list_empty_c(const NclsSeatEntryList* l);
NclsListNode* ncls_list_node_at_c(const NclsSeatEntryList* l, int32_t index);
// An index at or past the count, or negative, is refused with a log line.
bool ncls_list_erase_at_c(NclsSeatEntryList* l, int32_t index);
void ncls_list_advance_c(NclsListIter* it, int32_t n);
void ncls_list_node_set_value_c(NclsListNode* node, NclsSeatEntry* const* value);

// The agent's turn list: the same list form with a table of its own.
using NclsTurnList = NclsList;
void ncls_turn_list_ctor(NclsTurnList* l, NclsHeap* heap);
void ncls_turn_list_dtor(NclsTurnList* l);
bool ncls_turn_list_empty(const NclsTurnList* l);
bool ncls_turn_list_erase_at(NclsTurnList* l, int32_t index);
void ncls_turn_list_clear(NclsTurnList* l);

// ---------------------------------------------------------------------------------------------
// The controller and its members

constexpr int32_t kNclsType1915 = 1915, kNclsType1917 = 1917, kNclsType1928 = 1928, kNclsType1112 = 1112;

struct NclsAgentTask : NclsTask {
    int32_t phase;
    int32_t cycle_die;      // the cycle-end entry's die, 1 to 6
    int32_t request_sent;   // the entry was announced
    NclsTurnList* entries;
    uint8_t ok;
};
void ncls_agent_task_ctor(NclsAgentTask* t);
void ncls_agent_task_dtor(NclsAgentTask* t);
void ncls_agent_task_clear_list(NclsAgentTask* t);
bool ncls_agent_task_ok(const NclsAgentTask* t);
bool ncls_agent_task_is_invalid(const NclsAgentTask* t);
void ncls_agent_task_set_phase4(NclsAgentTask* t);
void ncls_task1908_ctor(NclsTask1908* t);
void ncls_task1908_dtor(NclsTask1908* t);
bool ncls_task1908_ok(const NclsTask1908* t);
bool ncls_task1908_is_invalid(const NclsTask1908* t);
void ncls_task1908_set_timer_1800(NclsTask1908* t);
void ncls_task1908_set_timer(NclsTask1908* t, int32_t v);
bool ncls_cursor_map_ready(const NclsCursorMap* m);
bool ncls_cursor_map_is_invalid(const NclsCursorMap* m);

struct NclsController : NclsTask {
    uint8_t marker;
    NclsSeatEntryList* seat_entries;
    int32_t start_seat;
    NclsTask1800* task1800;
    NclsTask1802* task1802;
    NclsTask1809* task1809;
    NclsAgentTask* agent;
    NclsTask1908* task1908;
    uint8_t ok;
    uint8_t closing;   // the match is being ended: its key row and plate are gone
};
void ncls_controller_ctor_a(NclsController* t, const NclsSeatEntryList* seat_entries, int32_t start_seat);
void ncls_controller_ctor_b(NclsController* t, const NclsController* source);
void ncls_controller_dtor(NclsController* t);
void ncls_controller_on_activate(NclsTask* t);
void ncls_controller_on_deactivate(NclsTask* t);
void ncls_controller_step(NclsTask* t);
bool ncls_controller_on_message(NclsTask* t, NclsMessage* m);
NclsTask* ncls_spawn_controller19(NclsTask* parent, const NclsController* prototype);
bool ncls_task_insert_child_at(NclsTask* t, int32_t index, NclsTask* child);

// Message 2022: the confirmed seats, embedded, for the root to start a match from; the root reads
// the seats alone.
struct NclsMessage2022 : NclsMessage {
    int32_t draw;
    NclsSeatEntryList seats;   // nodes on ncls_g_heap
    int32_t extra;
    uint8_t from_report;
};
// An empty seat list.
void ncls_msg2022_ctor(NclsMessage2022* m, int32_t extra, int32_t draw, NclsTask* sender);
void ncls_msg2022_copy_ctor(NclsMessage2022* m, const NclsMessage2022* source);
void ncls_msg2022_dtor(NclsMessage2022* m);

// ---------------------------------------------------------------------------------------------
// The controller's messages. A post helper puts a copy into the given task's own queue; a send
// helper into the task's parent's. Both post their own fallback message when the heap is full.

// A message whose fields are N signed 32-bit values.
template <int32_t Id, int32_t N>
struct NclsIntMessage : NclsMessage {
    static constexpr int32_t kId = Id;
    int32_t v[N];
};
template <int32_t Id>
struct NclsIntMessage<Id, 0> : NclsMessage {
    static constexpr int32_t kId = Id;
};

struct NclsMessage1932 : NclsMessage {
    uint8_t flag;
};
struct NclsMessage1933 : NclsMessage {
    uint8_t flag;
};
struct NclsMessage1963 : NclsMessage {
    int32_t seat, cell;
    uint8_t flag;
};
struct NclsMessage1965 : NclsMessage {
    int32_t from, to;
    uint8_t hit;
};
using NclsMessage1929 = NclsIntMessage<1929, 0>;
using NclsMessage1934 = NclsIntMessage<1934, 0>;
using NclsMessage1944 = NclsIntMessage<1944, 0>;
using NclsMessage1968 = NclsIntMessage<1968, 0>;
using NclsMessage1938 = NclsIntMessage<1938, 1>;
using NclsMessage1947 = NclsIntMessage<1947, 1>;
using NclsMessage1948 = NclsIntMessage<1948, 1>;
using NclsMessage1949 = NclsIntMessage<1949, 1>;
using NclsMessage1951 = NclsIntMessage<1951, 1>;
using NclsMessage1957 = NclsIntMessage<1957, 1>;
using NclsMessage1959 = NclsIntMessage<1959, 1>;
using NclsMessage1964 = NclsIntMessage<1964, 1>;
using NclsMessage1940 = NclsIntMessage<1940, 2>;   // value, index
using NclsMessage1941 = NclsIntMessage<1941, 2>;   // seat, value
using NclsMessage1942 = NclsIntMessage<1942, 2>;   // seat, value
using NclsMessage1943 = NclsIntMessage<1943, 2>;   // seat, amount
using NclsMessage1945 = NclsIntMessage<1945, 2>;   // seat, value
using NclsMessage1950 = NclsIntMessage<1950, 2>;   // seat, outcome
using NclsMessage1956 = NclsIntMessage<1956, 2>;   // seat, outcome
using NclsMessage1958 = NclsIntMessage<1958, 2>;   // seat, outcome
using NclsMessage1939 = NclsIntMessage<1939, 3>;   // seat, from cell, to cell
using NclsMessage1911 = NclsIntMessage<1911, 0>;
using NclsMessage1935 = NclsIntMessage<1935, 0>;
using NclsMessage1936 = NclsIntMessage<1936, 0>;
using NclsMessage1954 = NclsIntMessage<1954, 1>;   // die value
using NclsMessage1955 = NclsIntMessage<1955, 1>;   // value played
using NclsMessage1960 = NclsIntMessage<1960, 3>;   // seat, from cell, to cell
using NclsMessage1962 = NclsIntMessage<1962, 1>;   // cell

// Constructors take the fields in order, then the sender.
void ncls_msg1932_ctor(NclsMessage1932* m, bool flag, NclsTask* sender);
void ncls_msg1933_ctor(NclsMessage1933* m, bool flag, NclsTask* sender);
void ncls_msg1963_ctor(NclsMessage1963* m, int32_t seat, int32_t cell, bool flag, NclsTask* sender);
void ncls_msg1965_ctor(NclsMessage1965* m, int32_t from, int32_t to, bool hit, NclsTask* sender);
template <int32_t Id, int32_t N, typename... V>
void ncls_msg_ctor_n(NclsIntMessage<Id, N>* m, NclsTask* sender, V... v);
void ncls_msg_copy_any(NclsMessage* m, const NclsMessage* source, uint64_t size);

// One class's table, copy and helpers.
template <typename M, int32_t Id>
struct NclsMsgClass {
    static const NclsMessageOps ops;
    static void copy(NclsMessage* m, const NclsMessage* source) {
        ncls_msg_copy_any(m, source, sizeof(M));
        m->ops = &ops;
    }
    static NclsFallbackMessage* fallback() {
        static NclsFallbackMessage f = ncls_fallback_msg();
        return &f;
    }
    // Into the target's own queue.
    static void post(NclsTask* target, const M* m) { ncls_post_copy(target, m, sizeof(M), copy, fallback); }
    // To the task's parent.
    static void send(NclsTask* task, const M* m) { ncls_send_copy(task, m, sizeof(M), copy, fallback); }
};
template <typename M, int32_t Id>
const NclsMessageOps NclsMsgClass<M, Id>::ops = {[](NclsMessage* m) { ncls_msg_dtor(m); }, ncls_msg_plain_delete};

template <int32_t Id, int32_t N, typename... V>
void ncls_msg_ctor_n(NclsIntMessage<Id, N>* m, NclsTask* sender, V... v) {
    static_assert(sizeof...(V) == N);
    ncls_msg_ctor(m, sender);
    m->ops = &NclsMsgClass<NclsIntMessage<Id, N>, Id>::ops;
    m->id = Id;
    if constexpr (N > 0) {
        int32_t values[] = {(int32_t)v...};
        for (int32_t i = 0; i < N; i++) m->v[i] = values[i];
    }
}

// Builds the message on the stack and posts a copy into the target's own queue.
template <int32_t Id, typename... V>
void ncls_post_self(NclsTask* target, V... v) {
    using M = NclsIntMessage<Id, (int32_t)sizeof...(V)>;
    M m;
    ncls_msg_ctor_n(&m, target, v...);
    NclsMsgClass<M, Id>::post(target, &m);
    ncls_msg_dtor(&m);
}

void ncls_post_msg1968_to_self(NclsTask* task, const NclsMessage1968* m);
void ncls_post_msg1932(NclsTask* target, const NclsMessage1932* m);
void ncls_post_msg1944(NclsTask* target, const NclsMessage1944* m);
void ncls_post_msg1942(NclsTask* target, const NclsMessage1942* m);
void ncls_post_msg1943(NclsTask* target, const NclsMessage1943* m);
void ncls_post_msg1945(NclsTask* target, const NclsMessage1945* m);
void ncls_post_msg1947(NclsTask* target, const NclsMessage1947* m);
void ncls_post_msg1948(NclsTask* target, const NclsMessage1948* m);
void ncls_post_msg1950(NclsTask* target, const NclsMessage1950* m);
void ncls_post_msg1956(NclsTask* target, const NclsMessage1956* m);
void ncls_post_msg1965(NclsTask* target, const NclsMessage1965* m);
void ncls_notify_msg1942(NclsTask* target, int32_t seat, int32_t value);
void ncls_send_msg1929(NclsTask* task, const NclsMessage1929* m);
void ncls_send_msg1933(NclsTask* task, const NclsMessage1933* m);
inline void ncls_send_msg1966(NclsTask* task, const NclsMessage* m) { NclsMsg1966::send(task, m); }
inline void ncls_send_msg1967(NclsTask* task, const NclsMessage* m) { NclsMsg1967::send(task, m); }
void ncls_notify_parent_1929(NclsTask* task);
void ncls_report_cursor_flag_1933(NclsTask* task);
int32_t ncls_msg_value(const NclsMessage* m);
int32_t ncls_msg_value_b(const NclsMessage* m);
int32_t ncls_msg1957_result_id(const NclsMessage1957* m);
int32_t ncls_msg1958_result_id(const NclsMessage1958* m);

// ---------------------------------------------------------------------------------------------
// Relays (type 1112): a task carrying one message and its target; when started it posts a copy
// into the target's own queue and ends.

template <typename M>
struct NclsRelayTask : NclsTask {
    NclsTask* target;
    M message;
};
using NclsRelayTask1934 = NclsRelayTask<NclsMessage1934>;
using NclsRelayTask1957 = NclsRelayTask<NclsMessage1957>;
using NclsRelayTask1958 = NclsRelayTask<NclsMessage1958>;
using NclsRelayTask1959 = NclsRelayTask<NclsMessage1959>;
template <typename M>
void ncls_relay_ctor(NclsRelayTask<M>* t, NclsTask* target, const M* message);
template <typename M>
void ncls_relay_copy_ctor(NclsRelayTask<M>* t, const NclsRelayTask<M>* source);
template <typename M>
void ncls_relay_dtor(NclsRelayTask<M>* t);
template <typename M>
NclsTask* ncls_spawn_relay(NclsTask* parent, const NclsRelayTask<M>* prototype);
void ncls_relay1957_ctor(NclsRelayTask1957* t, NclsTask* target, const NclsMessage1957* m);
void ncls_relay1958_ctor(NclsRelayTask1958* t, NclsTask* target, const NclsMessage1958* m);
void ncls_relay1959_ctor(NclsRelayTask1959* t, NclsTask* target, const NclsMessage1959* m);
void ncls_relay1934_ctor(NclsRelayTask1934* t, NclsTask* target, const NclsMessage1934* m);

// ---------------------------------------------------------------------------------------------
// Task classes of the match's steps

struct NclsTask1500 : NclsBasicTask {
    NclsRootInterface iface;
};
struct NclsTask1902 : NclsTask {
    NclsTask* owner;
};
using NclsTask1903 = NclsBasicTask;
using NclsTask1904 = NclsTask;
struct NclsTask1917 : NclsTask {
    int32_t seat, ident;
    int32_t hop_frame;   // frames of the hop drawn so far, 0 to 15
    int16_t from_x, from_y, to_x, to_y;
    int32_t from_cell, to_cell;
};
struct NclsTask1920 : NclsBasicTask {
    int32_t seat;
    uint8_t flag;
};
struct NclsTask1919 : NclsTask {
    int32_t timer;   // frames left, from 120 or 60 down to -1
    int32_t from_cell, to_cell;
    int32_t pos_x, pos_y;
    int32_t flag;
};
struct NclsTask1924 : NclsTask1100 {
    int32_t seat;
    int32_t hold;
};
struct NclsTask1925 : NclsBasicTask {
    int32_t seat;
};
struct NclsTask1504 : NclsTask {
    int32_t page;    // 1 to 16; any other page shows nothing
    int32_t spare;   // 0
};
struct NclsTask1506 : NclsTask {
    uint8_t done;
};
struct NclsTask1503 : NclsBasicTask {
    NclsRootInterface iface;
    int32_t count;
};
using NclsTask1928 = NclsTask;
struct NclsTask1927 : NclsTask1100 {
    int32_t seat, value, hold;
    float scale;
    uint8_t flag;
};
struct NclsTask1909 : NclsTask {
    NclsRootInterface iface;
    NclsTask1908* sequence;
    int32_t selection, choice_count, die_value, card_value;
    uint16_t frame_counter;
    int32_t mode, turn_state;   // mode 0 chooses, 1 acknowledges; state 0 waiting, 1 choosing, 2 die, 3 value
    uint8_t input_enabled, flag;
};
struct NclsTask1915 : NclsBasicTask {
    NclsTask* owner;
    int32_t value, value_b;   // the seat, and a second value
};
struct NclsTask1918 : NclsTask {
    int32_t value;
};

void ncls_task1500_ctor(NclsTask1500* t);
void ncls_task1902_ctor(NclsTask1902* t, NclsTask* owner);
void ncls_task1903_ctor(NclsTask1903* t);
void ncls_task1904_ctor(NclsTask1904* t);
void ncls_task1917_ctor(NclsTask1917* t, int32_t seat, int32_t ident, int32_t from_cell, int32_t to_cell);
void ncls_task1920_ctor(NclsTask1920* t, int32_t seat);
void ncls_task1919_ctor(NclsTask1919* t, int32_t from_cell, int32_t to_cell);
void ncls_task1924_ctor(NclsTask1924* t, int32_t seat);
void ncls_task1925_ctor(NclsTask1925* t, int32_t seat);
void ncls_task1504_ctor(NclsTask1504* t, int32_t page);
void ncls_task1506_ctor(NclsTask1506* t);
void ncls_task1503_ctor(NclsTask1503* t, int32_t count);
void ncls_task1928_ctor(NclsTask1928* t);
void ncls_task1927_ctor(NclsTask1927* t, int32_t seat, int32_t value, float scale, bool flag);
void ncls_task1909_ctor(NclsTask1909* t, int32_t mode, NclsTask1908* sequence);
void ncls_task1915_ctor(NclsTask1915* t, int32_t value, int32_t value_b, NclsTask* owner);
void ncls_task1918_ctor(NclsTask1918* t, int32_t value);

// Copies and destructors, and the spawn helpers.
#define NCLS_MATCH_CLASS(N)                                                      \
    void ncls_task##N##_copy_ctor(NclsTask##N* t, const NclsTask##N* source);    \
    void ncls_task##N##_dtor(NclsTask##N* t);                                    \
    NclsTask* ncls_spawn_task##N(NclsTask* parent, const NclsTask##N* prototype);
NCLS_MATCH_CLASS(1500)
NCLS_MATCH_CLASS(1902)
NCLS_MATCH_CLASS(1917)
NCLS_MATCH_CLASS(1920)
NCLS_MATCH_CLASS(1919)
NCLS_MATCH_CLASS(1924)
NCLS_MATCH_CLASS(1925)
NCLS_MATCH_CLASS(1504)
NCLS_MATCH_CLASS(1506)
NCLS_MATCH_CLASS(1503)
NCLS_MATCH_CLASS(1927)
NCLS_MATCH_CLASS(1909)
NCLS_MATCH_CLASS(1915)
NCLS_MATCH_CLASS(1918)
NclsTask* ncls_spawn_task1903(NclsTask* parent, const NclsTask1903* prototype);
NclsTask* ncls_spawn_task1904(NclsTask* parent, const NclsTask1904* prototype);
NclsTask* ncls_spawn_task1928(NclsTask* parent, const NclsTask1928* prototype);

void ncls_task1400_close_1401s(NclsTask1400* t);
void ncls_insert_task1700_and_end(NclsTask* t);
void ncls_task_toggle_focus(NclsTask* t);
void ncls_task1915_set_end_when_childless(NclsTask1915* t, bool b);
int32_t ncls_task1915_value(const NclsTask1915* t);

// ---------------------------------------------------------------------------------------------
// The play area: the first 1915 child of the controller's 1908 task, else the 1908 task. Result
// displays go under the controller's 1928 child, made on the first.

NclsTask* ncls_play_area(NclsController* c);
// Spawns a copy of the prototype into the play area.
template <typename T, NclsTask* (*Spawn)(NclsTask*, const T*)>
void ncls_spawn_in_play(NclsController* c, const T* prototype) {
    if (NclsTask* area = ncls_play_area(c)) Spawn(area, prototype);
}
void ncls_spawn_basic_task_in_results(NclsController* c, const NclsBasicTask* prototype);
void ncls_spawn_task1101_in_results(NclsController* c, const NclsTask1101* prototype);
int32_t ncls_mark_seat_actor_done(NclsTask1908* play, int32_t seat);
int32_t ncls_end_seat_actors(NclsTask1908* play, int32_t seat);
NclsTask1908* ncls_start_turn_action(NclsTask1908* play, bool both);
int32_t ncls_start_move(NclsTask1908* play);
void ncls_cursor_map_set_direction(NclsCursorMap* m, bool b);

// A value arriving at a seat: a larger display with a sound for the current seat (and the
// full-hand chooser at six values), a smaller one for any other.
void ncls_value_gain(NclsController* c, int32_t seat, int32_t value);

// ---------------------------------------------------------------------------------------------
// Turns: the agent's step, the play-sequence task's step and messages, the turn action with its
// panels, notice and blink marker, the move steps, the closing task of a series of steps.

// Builds the message on the stack and sends a copy to the task's parent.
template <int32_t Id, typename... V>
void ncls_send_up(NclsTask* task, V... v) {
    using M = NclsIntMessage<Id, (int32_t)sizeof...(V)>;
    M m;
    ncls_msg_ctor_n(&m, task, v...);
    NclsMsgClass<M, Id>::send(task, &m);
    ncls_msg_dtor(&m);
}

constexpr int32_t kNclsType1910 = 1910, kNclsType1912 = 1912, kNclsType1913 = 1913, kNclsType1914 = 1914;
constexpr int32_t kNclsType1916 = 1916, kNclsType1918 = 1918, kNclsType1909 = 1909;

struct NclsTurnEntry {
    int32_t kind;   // 0 the seat current when the queue was filled, 1 another seat, 2 the cycle end
    int32_t seat;
};
struct NclsTask1912 : NclsTask1100 {
    NclsTask1909* owner;
};
struct NclsTask1914 : NclsTask1100 {
    NclsTask1909* owner;
    int32_t x_from, x_to;
};
using NclsTask1910 = NclsBasicTask;
struct NclsTask1913 : NclsTask {
    int32_t blink_counter;
};
struct NclsTask1916 : NclsTask {
    NclsRootInterface iface;
    NclsTask1908* sequence;
    int32_t seat, step_number, done;
    uint8_t byte;
    int32_t veil;   // frames left of the arrows' fade in after the seats' list has gone
    int32_t shown;  // frames the arrows have stood with the focus, to 8: they fade in as it comes
};

void ncls_agent_task_step(NclsTask* t);
bool ncls_agent_task_check_end(NclsAgentTask* t);
void ncls_agent_task_next_entry(NclsAgentTask* t);
bool ncls_turn_list_push_back(NclsTurnList* l, NclsTurnEntry entry);
NclsTurnEntry* ncls_turn_list_at(NclsTurnList* l, int32_t i);
// A die throw from the random source: 1 to 6.
int32_t ncls_throw_die();

void ncls_task1908_step(NclsTask* t);
bool ncls_task1908_on_message(NclsTask* t, NclsMessage* m);

extern const NclsTaskOps ncls_task1909_ops;
void ncls_task1909_on_activate(NclsTask* t);
void ncls_task1909_on_deactivate(NclsTask* t);
void ncls_task1909_step(NclsTask* t);
void ncls_task1909_focus_frame(NclsTask* t);
bool ncls_task1909_on_message(NclsTask* t, NclsMessage* m);
bool ncls_task1909_confirm(NclsTask1909* t);
void ncls_close_children_1914(NclsTask* t);
void ncls_close_children_1102(NclsTask* t);
void ncls_task1102_set_visible(NclsTask1102* popup, bool visible);

void ncls_task1912_ctor(NclsTask1912* t, NclsTask1909* owner);
void ncls_task1914_ctor(NclsTask1914* t, NclsTask1909* owner);
void ncls_task1910_ctor(NclsTask1910* t);
void ncls_task1913_ctor(NclsTask1913* t);
void ncls_task1916_ctor(NclsTask1916* t, int32_t seat, int32_t step_number, NclsTask1908* sequence);
NCLS_MATCH_CLASS(1912)
NCLS_MATCH_CLASS(1914)
NCLS_MATCH_CLASS(1913)
NCLS_MATCH_CLASS(1916)
NCLS_MATCH_CLASS(1910)
void ncls_task1912_draw(NclsTask1912* t, int32_t die_frame, int32_t opacity);
void ncls_task1914_draw(NclsTask1914* t, float r);
void ncls_task1913_step(NclsTask* t);
void ncls_task1916_step(NclsTask* t);
void ncls_task1916_focus_frame(NclsTask* t);
void ncls_task1916_report(NclsTask1916* t, int32_t from, int32_t to);

// Tables the classes of ncls_match_tasks.cpp take their operations from.
extern const NclsTaskOps ncls_task1902_ops, ncls_task1904_ops, ncls_task1917_ops, ncls_task1918_ops,
    ncls_task1919_ops;
void ncls_task1917_step(NclsTask* t);
void ncls_task1917_close(NclsTask* t);
void ncls_task1919_step(NclsTask* t);
void ncls_task1919_place(NclsTask1919* t, float param);

// ---------------------------------------------------------------------------------------------
// The rules: a hit on a cell, a played value's effect.

// True when a seat in play sits on the cell.
bool ncls_seat_hit(NclsTask* controller, int32_t cell, int32_t amount);
void ncls_value_effect(NclsController* c, int32_t seat, int32_t value);
// The handler's cases of the opening, landings, seats, eliminations, token walk and results;
// false for an id it has no case for.
bool ncls_controller_play_case(NclsController* c, NclsMessage* m);
// Formats a game-data text with one string conversion into a 64-byte buffer; a format with any
// other conversion is refused and the name shown as it is.
void ncls_format_name(char* buffer, const char* format, const char* name);
extern char ncls_text_buffers[4][64];
extern uint8_t ncls_skip_1500_once;

// ---------------------------------------------------------------------------------------------
// Notices: a counter lost (1920: the announcement 1921 with the banner 1922 and the caption 1111,
// then the seat label 1923), a counter gained (1924), a value's icon (1927), a seat leaving play
// (1925 with its piece panel 1926).

constexpr int32_t kNclsType1111 = 1111, kNclsType1921 = 1921, kNclsType1922 = 1922, kNclsType1923 = 1923;
constexpr int32_t kNclsType1926 = 1926;
using NclsTask1921 = NclsTask;
using NclsTask1111 = NclsCaptionTask;
struct NclsTask1922 : NclsTask1100 {
    int32_t hold;
};
struct NclsTask1923 : NclsTask1100 {
    int32_t seat, hold;
};
struct NclsTask1926 : NclsTask1100 {
    int32_t seat;
};
extern const NclsTaskOps ncls_task1920_ops, ncls_task1925_ops;
const NclsTask1100Ops& ncls_task1924_class_ops();
const NclsTask1100Ops& ncls_task1927_class_ops();
void ncls_task1100_set_position(NclsTask1100* t, int32_t x, int32_t y);
void ncls_task1921_ctor(NclsTask1921* t);
NCLS_MATCH_CLASS(1921)
void ncls_task1921_step(NclsTask* t);
void ncls_task1111_ctor(NclsTask1111* t, const char* text, int32_t frames, int32_t depth);
void ncls_task1111_dtor(NclsTask1111* t);
NclsTask* ncls_spawn_task1111(NclsTask* parent, const NclsTask1111* prototype);
void ncls_task1922_ctor(NclsTask1922* t);
void ncls_task1923_ctor(NclsTask1923* t, int32_t seat);
void ncls_task1926_ctor(NclsTask1926* t, int32_t seat);
NCLS_MATCH_CLASS(1922)
NCLS_MATCH_CLASS(1923)
NCLS_MATCH_CLASS(1926)
#undef NCLS_MATCH_CLASS
void ncls_task1923_draw(NclsTask1923* t, int32_t drop, float opacity);
void ncls_task1924_draw(NclsTask1924* t, int32_t drop, float opacity);
void ncls_task1927_draw(NclsTask1927* t, int32_t drop, float opacity, float width_factor);
void ncls_task1926_draw(NclsTask1926* t, float opacity);

// ---------------------------------------------------------------------------------------------
// The roll screens: scrolling lines (1508) and pictures started at fixed frames of a timeline,
// the opening roll (1500 with its timeline 1501), a seat's result roll (1506, 1507), the closing
// roll (1503 with its timeline) and the sixteen roll pages (1504, 1505). A timeline torn down
// sends 1510 upwards, and the outer task closes its fade layer.

constexpr int32_t kNclsType1501 = 1501, kNclsType1503 = 1503, kNclsType1504 = 1504, kNclsType1505 = 1505;
constexpr int32_t kNclsType1507 = 1507, kNclsType1508 = 1508, kNclsMsg1510 = 1510;

// A line of text entering at y 240, scrolling up by `speed` a drawn frame and fading out once it
// has reached y 15.
struct NclsTask1508 : NclsTask1100 {
    const char* text;   // not owned
    int32_t frames;     // draws since the line opened
    float speed;
};
void ncls_task1508_ctor(NclsTask1508* t, const char* text, float speed);
void ncls_task1508_copy_ctor(NclsTask1508* t, const NclsTask1508* source);
void ncls_task1508_dtor(NclsTask1508* t);
NclsTask* ncls_spawn_task1508(NclsTask* parent, const NclsTask1508* prototype);
void ncls_task1508_draw(NclsTask1508* t, float alpha);

// A line, or a picture shown `duration` frames, starting `delay` frames after the parent starts.
void ncls_roll_add_line(NclsTask* parent, const char* text, int32_t delay);
void ncls_roll_add_picture(NclsTask* parent, int32_t x, int32_t y, const NclsKeyRecord* picture, int32_t delay,
                           int32_t duration);

using NclsMessage1510 = NclsMessage;
void ncls_msg1510_ctor(NclsMessage1510* m, NclsTask* sender);
void ncls_msg1510_copy_ctor(NclsMessage1510* m, const NclsMessage1510* source);
void ncls_msg1510_dtor(NclsMessage1510* m);
void ncls_send_msg1510(NclsTask* task, const NclsMessage1510* m);

using NclsTask1501 = NclsTask;
using NclsTask1507 = NclsTask;
struct NclsTask1503Timeline : NclsTask {
    int32_t count;   // seat records in state 4 when the roll began
};
struct NclsTask1505 : NclsTask {
    int32_t page;
};
void ncls_task1501_ctor(NclsTask1501* t);
void ncls_task1507_ctor(NclsTask1507* t);
void ncls_task1503t_ctor(NclsTask1503Timeline* t, int32_t count);
void ncls_task1505_ctor(NclsTask1505* t, int32_t page);
void ncls_task1501_copy_ctor(NclsTask1501* t, const NclsTask1501* source);
void ncls_task1507_copy_ctor(NclsTask1507* t, const NclsTask1507* source);
void ncls_task1503t_copy_ctor(NclsTask1503Timeline* t, const NclsTask1503Timeline* source);
void ncls_task1505_copy_ctor(NclsTask1505* t, const NclsTask1505* source);
void ncls_task1501_dtor(NclsTask1501* t);
void ncls_task1507_dtor(NclsTask1507* t);
void ncls_task1503t_dtor(NclsTask1503Timeline* t);
void ncls_task1505_dtor(NclsTask1505* t);
NclsTask* ncls_spawn_task1501(NclsTask* parent, const NclsTask1501* prototype);
NclsTask* ncls_spawn_task1507(NclsTask* parent, const NclsTask1507* prototype);
NclsTask* ncls_spawn_task1503t(NclsTask* parent, const NclsTask1503Timeline* prototype);
NclsTask* ncls_spawn_task1505(NclsTask* parent, const NclsTask1505* prototype);

// The outer tasks' tables (their constructors are with the match's other classes).
extern const NclsTaskOps ncls_task1500_ops, ncls_task1503_ops, ncls_task1504_ops, ncls_task1506_ops;
