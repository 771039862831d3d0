// Turns of a match: the agent's turn sequencer, the play-sequence task, the turn action with its
// choice panel, seat picture, notice and blink marker, the move steps and the task that closes a
// series of steps.
#include <algorithm>
#include <cstring>

#include "game/tasks/ncls_classes.h"
#include "game/tasks/ncls_match.h"
#include "game/util/scaled_draw.h"
#include "platform_modules/plt.h"

using namespace ncls_detail;

namespace {


bool pressed(int32_t button) { return ncls_io().button(button, 0) != 0; }

// The opacity of a ratio a / b.
int32_t opacity(int32_t a, int32_t b) { return gutil_trunc_int((float)a / (float)b * 255.0f); }

// States 1 and 2 both count as still in the match. A seat in state 2 goes back to 1 when its next
// turn is announced, and state 3 is given to the last seat left, which takes it out of this test.
bool in_play(int32_t seat) {
    const int32_t s = ncls_slot_table_get_state(ncls_slot_table, seat, false);
    return s == 1 || s == 2;
}

template <typename T, void (*Copy)(T*, const T*)>
NclsTask* spawn_of(NclsTask* parent, const T* prototype) {
    return ncls_spawn<T, Copy>(parent, prototype);
}

// Copies the whole object bytewise so that plain fields such as owner pointers come along, then
// lets the base copy constructor redo the base part. The ops pointer is set last, so the copy
// dispatches as its source does whatever the base left there.
template <typename T>
void copy_with(T* t, const T* source, void (*base)(NclsTask*, const NclsTask*)) {
    memcpy((void*)t, (const void*)source, sizeof(T));
    base(t, source);
    t->ops = source->ops;
}
void fading_base(NclsTask* t, const NclsTask* s) { ncls_task1100_copy_ctor((NclsTask1100*)t, (const NclsTask1100*)s); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// The agent

int32_t ncls_throw_die() {
    // Scales a 31-bit random number to 0..5, so 1073741824 gives 3 and a die of 4. The remainder
    // on the next line is needed because 2147483647 rounds up to 2147483648 as a float and gives
    // 6, which wraps to a die of 1 instead of 7.
    const int32_t d = gutil_trunc_int((float)ncls_io().rand() * 6.0f / 2147483648.0f);
    return d % 6 + 1;
}

// Entries are stored in the nodes' value words.
static_assert(sizeof(NclsTurnEntry) == sizeof(void*));
// The entry's bytes are packed into the node's pointer-sized value, so nothing is allocated for
// it. This works only while the entry is exactly as large as a pointer, which the assertion above
// enforces.
bool ncls_turn_list_push_back(NclsTurnList* l, NclsTurnEntry entry) {
    void* value;
    memcpy(&value, &entry, sizeof value);
    return ncls_list_push_back(l, value);
}
// The result points into the node itself, so writing through it changes the queued entry, and it
// is good only until that entry is erased. An index past the end yields the tail node, which is
// turned into null.
NclsTurnEntry* ncls_turn_list_at(NclsTurnList* l, int32_t i) {
    NclsListNode* n = ncls_list_node_at(l, i);
    return n == &l->tail ? nullptr : (NclsTurnEntry*)&n->value;
}

// Ends the match when fewer than two seats are in play. With one left, 1951 carries that seat, and
// its state becomes 3 only after the message is sent. With none left the current seat is reported
// and no state changes.
bool ncls_agent_task_check_end(NclsAgentTask* t) {
    int32_t count = 0, last = -1;
    for (int32_t s = 0; s < kNclsSeats; s++)
        if (in_play(s)) count++, last = s;
    if (count >= 2) return false;
    ncls_send_up<1951>(t, count == 0 ? ncls_current_seat : last);
    if (count == 1) ncls_slot_table_set_state(ncls_slot_table, last, 3);
    return true;
}

// Drops the finished entry. Going back to phase 0 makes the end check run again before the next
// entry is announced.
void ncls_agent_task_next_entry(NclsAgentTask* t) {
    ncls_turn_list_erase_at(t->entries, 0);
    t->phase = 0;
    ncls_current_seat = ncls_slot_table_next_in_play(ncls_slot_table);
}

// Works on the front entry one phase per step: 0 checks for the end, 1 sends the request, 2 passes
// on to 3, and 4 drops the entry. Phase 3 is a wait: no case here leaves it, so the phase has to
// be set to 4 from outside this method once the entry's work is done.
void ncls_agent_task_step(NclsTask* task) {
    auto* t = (NclsAgentTask*)task;
    if (!t->entries || !ncls_slot_table) return;
    // An empty queue is refilled with one entry per seat in play, in seat order, and a closing
    // entry of kind 2. With seats 0, 2 and 3 in play and seat 2 current, the entries are {1,0},
    // {0,2}, {1,3}, {2,0}.
    if (ncls_turn_list_empty(t->entries)) {
        for (int32_t s = 0; s < kNclsSeats; s++)
            if (in_play(s)) ncls_turn_list_push_back(t->entries, {s != ncls_current_seat ? 1 : 0, s});
        ncls_turn_list_push_back(t->entries, {2, 0});
        t->phase = 0;
    }
    NclsTurnEntry* e = ncls_turn_list_at(t->entries, 0);
    if (!e) return;
    switch (t->phase) {
    case 0:
        if (ncls_agent_task_check_end(t)) {
            ncls_finish(t);
            return;
        }
        // The closing entry's die is thrown here and kept in the task, since it is sent only in
        // the next step, at phase 1.
        if (e->kind == 2) t->cycle_die = ncls_throw_die();
        t->phase = 1;
        break;
    case 1:
        if (e->kind == 2) {
            t->request_sent = 1;
            ncls_send_up<1964>(t, t->cycle_die);
        } else {
            const int32_t s = e->seat;
            // The old state is read before it is reset, because the message has to tell whether
            // the seat came out of state 2. State 2 thus lasts until the seat's own entry comes
            // up.
            const bool was2 = ncls_slot_table_get_state(ncls_slot_table, s, false) == 2;
            if (was2) ncls_slot_table_set_state(ncls_slot_table, s, 1);
            t->request_sent = 1;
            NclsMessage1963 m;
            ncls_msg1963_ctor(&m, s, (int32_t)ncls_slot_table_get_cell(ncls_slot_table, s, false), was2, t);
            NclsMsgClass<NclsMessage1963, 1963>::send(t, &m);
            ncls_msg_dtor(&m);
        }
        if (t->request_sent >= 1) t->phase = 2;
        break;
    case 2:
        t->phase = 3;
        break;
    case 4:
        ncls_agent_task_next_entry(t);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// The play-sequence task

void ncls_task1908_step(NclsTask* task) {
    auto* t = (NclsTask1908*)task;
    // The count stops at 0 and stays there until it is set again. The turn action and the move
    // step both take 0 as time run out and then act for the seat.
    if (t->count > 0) t->count--;
    ncls_task_step_alt(t);
}

namespace {

// Builds the holder as a local prototype. The move is attached before the holder is spawned, so
// that it is part of what gets spawned. Both locals are then destroyed here, the move before the
// holder.
void spawn_holder(NclsTask1908* t, int32_t seat, int32_t step, bool with_move) {
    NclsTask1915 holder;
    ncls_task1915_ctor(&holder, seat, step, t);
    if (with_move) {
        NclsTask1916 move;
        ncls_task1916_ctor(&move, seat, step, t);
        ncls_spawn_task1916(&holder, &move);
        ncls_task1916_dtor(&move);
    }
    ncls_spawn_task1915(t, &holder);
    ncls_task1915_dtor(&holder);
}
void spawn_closer(NclsTask* parent, int32_t seat) {
    NclsTask1918 closer;
    ncls_task1918_ctor(&closer, seat);
    ncls_spawn_task1918(parent, &closer);
    ncls_task1918_dtor(&closer);
}

}  // namespace

// Turns the result of a turn into tasks. A die of 3 (1954) spawns three holders with steps 1, 2
// and 3, each with a move, then the closer, and reports 3 moves left through 1940. A card (1955)
// spawns a single holder with step 0 and no move, then the closer. Only 1954 returns true.
bool ncls_task1908_on_message(NclsTask* task, NclsMessage* m) {
    auto* t = (NclsTask1908*)task;
    const int32_t s = ncls_current_seat;
    // The cast holds only for the ids handled below. The cases read no more than their own message
    // carries: 1954 and 1955 use the first value, 1960 the second and third.
    const auto* v = ((const NclsIntMessage<0, 3>*)m)->v;
    switch (m->id) {
    case 1954:
        t->moves_left = v[0];
        for (int32_t i = 0; i < t->moves_left; i++) spawn_holder(t, s, i + 1, true);
        spawn_closer(t, s);
        ncls_send_up<1940>(t, s, t->moves_left);
        return true;
    case 1955:
        spawn_holder(t, s, 0, false);
        spawn_closer(t, s);
        ncls_send_up<1941>(t, s, v[0]);
        return false;
    case 1960:
        // A finished move arrives as seat, from, to. The cells are passed on first, and only then
        // is the number of moves left lowered and reported, so after the first of three moves 1940
        // carries 2.
        ncls_send_up<1939>(t, s, v[1], v[2]);
        t->moves_left--;
        ncls_send_up<1940>(t, s, t->moves_left);
        return false;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// The turn action

namespace {

const NclsTaskOps kOps1909 = [] {
    NclsTaskOps o = task_ops<NclsTask1909, ncls_task1909_dtor>(ncls_task1909_on_activate, ncls_task1909_on_message,
                                                               ncls_task1909_step, ncls_task1909_focus_frame);
    // The stop callback is what hands the turn's result on, so it has to be set in addition to the
    // callbacks given to task_ops.
    o.on_stop = ncls_task1909_on_deactivate;
    return o;
}();

void spawn_picture(NclsTask1909* t) {
    spawn_built<NclsTask1914, ncls_spawn_task1914, ncls_task1914_dtor>(
        t, [t](NclsTask1914* p) { ncls_task1914_ctor(p, t); });
}
void spawn_popup(NclsTask* t, const char* text) {
    spawn_built<NclsTask1102, ncls_spawn_task1102, ncls_task1102_dtor>(t, [text](NclsTask1102* p) {
        ncls_task1102_ctor(p, 0, text, nullptr, nullptr, 240, 220, 6399, true, 0, false);
    });
}
// Gives null for a value that has no record, so the caller's popup may be built with a null text.
const char* value_caption(int32_t v) {
    const NclsRecord32* r = ncls_global_record32_at(v);
    return r ? r->text : nullptr;
}
// A value of 0 marks an empty position: the count of choices stops there and the panel skips it.
int32_t seat_value(int32_t position) {
    return ncls_slot_table_get_value(ncls_slot_table, ncls_current_seat, position, false);
}
// Closes the children of one type. The search resumes just after the child it found, so closing
// must leave the child in its place in the list; confirm relies on the same thing when it sets a
// panel's duration after closing it.
template <int32_t Type>
void close_children_of_type(NclsTask* t) {
    for (int32_t i = -1; (i = ncls_task_find_child_index(t, Type, i + 1)) >= 0;)
        if (NclsTask* c = ncls_task_child_at(t, i)) c->ops->close(c);
}

}  // namespace

// This is a copy of kOps1909, so it has to stay below it: within a file such objects are
// initialised in the order of their definitions.
const NclsTaskOps ncls_task1909_ops = kOps1909;

void ncls_close_children_1914(NclsTask* t) { close_children_of_type<kNclsType1914>(t); }
void ncls_close_children_1102(NclsTask* t) { close_children_of_type<kNclsType1102>(t); }
void ncls_task1102_set_visible(NclsTask1102* popup, bool visible) { popup->visible = visible & 1; }

// Mode 0 starts a turn with a choice, in state 1. Other modes start in state 0, where the notice
// is shown and only the two extra buttons work, so that no die or card can result.
void ncls_task1909_on_activate(NclsTask* task) {
    auto* t = (NclsTask1909*)task;
    if (t->mode == 0) {
        t->turn_state = 1;
        // Selection 0 is the die and 1 to choice_count are the seat's values. The count takes the
        // leading positions that are not 0, at most five: values 3, 1, 0 give a count of 2.
        t->selection = t->choice_count = t->die_value = 0;
        while (t->choice_count <= 4 && seat_value(t->choice_count) != 0) t->choice_count++;
        t->frame_counter = 0;
        spawn_built<NclsTask1912, ncls_spawn_task1912, ncls_task1912_dtor>(
            t, [t](NclsTask1912* p) { ncls_task1912_ctor(p, t); });
        spawn_picture(t);
        spawn_popup(t, ncls_data().die_caption);
        play_effect(14);
        ncls_send_up<1935>(t);
    } else {
        t->turn_state = 0;
        spawn_child<NclsTask1910, ncls_task1910_ctor, ncls_spawn_task1910, ncls_task1910_dtor>(t);
        spawn_picture(t);
        play_effect(14);
    }
    t->input_enabled = 1;
    // The die's flash is asked for now, so that it is ready when the die is thrown.
    if (ncls_data().die_flash) {
        RefHandle flash = ncls_request_by_key(gutil_registry, ncls_data().die_flash, true);
        handle_release(&flash);
    }
    // The timer has to be set before the first step of the turn: a count still at 0 from earlier
    // would make that step throw the die at once.
    if (t->sequence) ncls_task1908_set_timer_1800(t->sequence);
    ncls_send_up<1938>(t, ncls_current_seat);
}

// The choice made in confirm is sent only when the task stops. A die goes out as 1954, which the
// play sequence turns into moves, and a card as 1955. States 0 and 1 send nothing, so a turn
// stopped before a choice has no result.
void ncls_task1909_on_deactivate(NclsTask* task) {
    auto* t = (NclsTask1909*)task;
    if (t->turn_state == 2) ncls_send_up<1954>(t, t->die_value);
    else if (t->turn_state == 3) ncls_send_up<1955>(t, t->card_value);
}

void ncls_task1909_step(NclsTask* task) {
    auto* t = (NclsTask1909*)task;
    // The caption names the turn's keys and the panel is the turn's choice: they stand only while
    // the turn takes its keys, not under the question, the seats' list or the match's end (a turn
    // whose time ran out behind them opens hidden). The focus frame, which runs first, shows them
    // again.
    if (!ncls_has_focus(task)) {
        t->input_enabled = 0;
        for (int32_t i = -1; (i = ncls_task_find_child_index(t, kNclsType1102, i + 1)) >= 0;)
            ncls_task1102_set_visible((NclsTask1102*)ncls_task_child_at(t, i), false);
    }
    ncls_task_step(t);
    // When time runs out the selection is forced to 0, because the die cannot be refused while a
    // card can. Confirm then moves the state to 2, so this happens once.
    if (t->turn_state == 1 && t->sequence && t->sequence->count == 0) {
        t->selection = 0;
        ncls_task1909_confirm(t);
    }
}

// Settles the turn on the die (state 2) or on a value (state 3). It returns false only for a
// refused value; the turn then stays in state 1 and the seat can choose again.
bool ncls_task1909_confirm(NclsTask1909* t) {
    if (t->selection == 0) {
        t->die_value = ncls_throw_die();
        t->turn_state = 2;
        if (NclsTask* panel = ncls_task_find_child(t, kNclsType1912, 0)) {
            // The panel is closed first and then given 60 frames, which its closing picture counts
            // on to hold the thrown face before fading. The card path keeps the panel's own
            // duration.
            panel->ops->close(panel);
            ncls_task1100_set_duration((NclsTask1100*)panel, 60);
        }
        ncls_close_children_1914(t);
        ncls_close_children_1102(t);
        play_effect(2);
        spawn_child<NclsTask1913, ncls_task1913_ctor, ncls_spawn_task1913, ncls_task1913_dtor>(t);
    } else {
        const int32_t v = seat_value(t->selection - 1);
        // Selection 1 means position 0, hence the minus one. Values 3 to 6 are accepted as they
        // are, value 1 only if has_value agrees for 1 and 4, and the rest, 2 among them, are
        // refused.
        const bool ok = v == 1 ? ncls_slot_table_has_value(ncls_slot_table, ncls_current_seat, 1, 4) : v >= 3 && v <= 6;
        if (!ok) {
            play_effect(5);
            return false;
        }
        t->card_value = v;
        t->turn_state = 3;
        if (NclsTask* panel = ncls_task_find_child(t, kNclsType1912, 0)) panel->ops->close(panel);
        ncls_close_children_1914(t);
        ncls_close_children_1102(t);
        play_effect(2);
    }
    ncls_send_up<1936>(t);
    return true;
}

void ncls_task1909_focus_frame(NclsTask* task) {
    auto* t = (NclsTask1909*)task;
    // While button 17 is held, the popup, the panel and the seat picture are hidden and the turn
    // takes no keys.
    t->input_enabled = !ncls_io().held(17, 0);
    // Once a choice is made the flag is forced on, since the panel draws nothing without it and
    // its closing would not be seen.
    if (t->turn_state == 2 || t->turn_state == 3) t->input_enabled = 1;
    for (int32_t i = -1; (i = ncls_task_find_child_index(t, kNclsType1102, i + 1)) >= 0;)
        ncls_task1102_set_visible((NclsTask1102*)ncls_task_child_at(t, i), t->input_enabled);
    auto extra_buttons = [t] {
        if (pressed(4)) {
            ncls_send_up<1966>(t);
            return true;
        }
        if (pressed(11)) {
            ncls_post_self<1967>(t);
            return true;
        }
        return false;
    };
    if (t->turn_state == 0 && t->input_enabled) {
        extra_buttons();
    } else if (t->turn_state == 1 && t->input_enabled) {
        const int32_t before = t->selection;
        bool moved = false;
        if (pressed(16)) {
            ncls_task1909_confirm(t);
        } else if (pressed(15)) {
            // The selection wraps at both ends. With three choices, button 15 goes from 0 to 3 and
            // button 13 from 3 to 0.
            t->selection = t->selection <= 0 ? t->choice_count : t->selection - 1;
            moved = true;
        } else if (pressed(13)) {
            t->selection = t->selection >= t->choice_count ? 0 : t->selection + 1;
            moved = true;
        } else {
            extra_buttons();
        }
        // With no choices the wrap leads from 0 back to 0. Comparing with the old selection keeps
        // the popup from being rebuilt and the sound from playing for nothing.
        if (moved && t->selection != before) {
            // The seat picture belongs to the die only: it is spawned on coming back to selection
            // 0 and closed on moving to a value. The caption is replaced on both paths.
            if (t->selection <= 0) spawn_picture(t);
            else ncls_close_children_1914(t);
            ncls_close_children_1102(t);
            spawn_popup(t, t->selection <= 0 ? ncls_data().die_caption : value_caption(seat_value(t->selection - 1)));
            play_effect(1);
        }
    }
    // Keeping the counter to 16 bits means it wraps to 0 after 65535 and does not turn negative,
    // so the die face taken from it stays within 0 to 5.
    t->frame_counter = (uint16_t)(t->frame_counter + 1);
}

// The notice sends 1911 when it stops, and the seat picture that was shown along with it is then
// closed too.
bool ncls_task1909_on_message(NclsTask* task, NclsMessage* m) {
    if (m->id != 1911) return false;
    ncls_close_children_1914(task);
    return true;
}

// ---------------------------------------------------------------------------------------------
// The choice panel and the seat picture

namespace {

void draw_1912_opening(NclsTask* task) {
    auto* t = (NclsTask1912*)task;
    // The die face changes every second frame, so frames 0 to 11 run through all six. The opacity
    // rises as the counter runs down: with a duration of 30, a counter of 15 gives 127.
    ncls_task1912_draw(t, t->owner->frame_counter / 2 % 6, opacity(t->duration - t->counter, t->duration));
}
void draw_1912_open(NclsTask* task) {
    auto* t = (NclsTask1912*)task;
    ncls_task1912_draw(t, t->owner->frame_counter / 2 % 6, 255);
}
void draw_1912_closing(NclsTask* task) {
    auto* t = (NclsTask1912*)task;
    // After a throw the face that came up is held at full opacity and fades at the end. With the
    // duration of 60 set by confirm the divisor is 15, so a counter of 15 still gives 255 and 5
    // gives 85. The duration must be above 45 for this. After a card no die is drawn, and in other
    // states nothing is.
    if (t->owner->turn_state == 2)
        ncls_task1912_draw(t, t->owner->die_value - 1, t->counter >= 16 ? 255 : opacity(t->counter, t->duration - 45));
    else if (t->owner->turn_state == 3)
        ncls_task1912_draw(t, -1, opacity(t->counter, t->duration));
}
const NclsTask1100Ops kOps1912 = class_ops<NclsTask1912, ncls_task1912_dtor>(draw_1912_opening, draw_1912_open,
                                                                             draw_1912_closing);

// An ident outside the table gives null instead of reading past its ends.
const NclsKeyRecord* seat_picture() {
    const int32_t ident = ncls_slot_table_get_ident(ncls_slot_table, ncls_current_seat, true);
    return ident >= 0 && ident < kNclsKinds ? ncls_data().ident_pictures[ident] : nullptr;
}
const NclsTask1100Ops kOps1914 = [] {
    NclsTask1100Ops o = class_ops<NclsTask1914, ncls_task1914_dtor>(
        [](NclsTask* t) { ncls_task1914_draw((NclsTask1914*)t, ncls_task1100_opening_progress(fading(t))); },
        [](NclsTask* t) { ncls_task1914_draw((NclsTask1914*)t, 1.0f); },
        [](NclsTask* t) { ncls_task1914_draw((NclsTask1914*)t, ncls_task1100_closing_progress(fading(t))); });
    // The slide depends on the picture's width, so it is worked out on opening and not in the
    // constructor. Drawn at a quarter of its texels, the picture moves its centre from 448 to 352:
    // a texture 512 wide goes from x 384 to 288.
    o.on_open = [](NclsTask* task) {
        auto* t = (NclsTask1914*)task;
        int32_t w = 0;
        with_picture(seat_picture(), false, [&](const EngineResource* tex, const RefHandle*) {
            w = (int32_t)ncls_tex_width(tex) / 2;
        });
        t->x_from = 448 - w / 4;
        t->x_to = 352 - w / 4;
    };
    return o;
}();

}  // namespace

// The owner is kept as a plain pointer and read at each draw for its state, selection and frame
// counter, so it has to outlive the panel.
void ncls_task1912_ctor(NclsTask1912* t, NclsTask1909* owner) {
    ncls_task1100_ctor(t, "Task1912");
    t->ops = &kOps1912.task;
    t->owner = owner;
    t->type_id = kNclsType1912;
}
void ncls_task1914_ctor(NclsTask1914* t, NclsTask1909* owner) {
    ncls_task1100_ctor(t, "Task1914");
    t->ops = &kOps1914.task;
    t->owner = owner;
    t->x_from = t->x_to = 0;
    t->type_id = kNclsType1914;
}
void ncls_task1912_copy_ctor(NclsTask1912* t, const NclsTask1912* s) { copy_with(t, s, fading_base); }
void ncls_task1914_copy_ctor(NclsTask1914* t, const NclsTask1914* s) { copy_with(t, s, fading_base); }
void ncls_task1912_dtor(NclsTask1912* t) { ncls_task1100_dtor(t); }
void ncls_task1914_dtor(NclsTask1914* t) { ncls_task1100_dtor(t); }
NclsTask* ncls_spawn_task1912(NclsTask* p, const NclsTask1912* s) { return spawn_of<NclsTask1912, ncls_task1912_copy_ctor>(p, s); }
NclsTask* ncls_spawn_task1914(NclsTask* p, const NclsTask1914* s) { return spawn_of<NclsTask1914, ncls_task1914_copy_ctor>(p, s); }

// A negative die_frame leaves the die out. The selected item is drawn at opacity a and the others
// at half of it, with selection 0 standing for the die.
void ncls_task1912_draw(NclsTask1912* t, int32_t die_frame, int32_t a) {
    const NclsTask1909* o = t->owner;
    if (!o->input_enabled) return;
    const uint8_t panel[4] = {255, 255, 255, (uint8_t)a};
    ncls_io().box(0, 42, 112, 6400, 396, 80, panel, 3);
    with_picture(ncls_data().board_sheet, false, [&](const EngineResource*, const RefHandle* copy) {
        if (die_frame >= 0) {
            const uint8_t c[4] = {255, 255, 255, (uint8_t)(o->selection != 0 ? a / 2 : a)};
            ncls_io().sprite(48, 120, 6400, 64, 64, copy, c, false, 0, (float)(die_frame * 64), 418.0f, 64.0f, 64.0f);
        }
        for (int32_t i = 0; i < 6; i++) {
            // The screen place follows the position and the source column follows the value: a 3
            // in position 2 is drawn at x 242 from source column 128.
            const int32_t v = seat_value(i);
            if (v == 0) continue;
            const uint8_t c[4] = {255, 255, 255, (uint8_t)(i != o->selection - 1 ? a / 2 : a)};
            ncls_io().sprite(114 + 64 * i, 120, 6400, 64, 70, copy, c, false, 0, (float)((v - 1) * 64), 283.0f, 64.0f,
                             70.0f);
        }
    });
}

void ncls_task1914_draw(NclsTask1914* t, float r) {
    if (!t->owner->input_enabled) return;
    with_picture(seat_picture(), false, [&](const EngineResource* tex, const RefHandle* copy) {
        int32_t a = gutil_trunc_int(r * 255.0f);
        a = a < 0 ? 0 : a > 255 ? 255 : a;
        const int32_t x = gutil_trunc_int((float)t->x_from + (float)(t->x_to - t->x_from) * r);
        const int32_t tw = (int32_t)ncls_tex_width(tex), th = (int32_t)ncls_tex_height(tex);
        const uint8_t c[4] = {255, 255, 255, (uint8_t)a};
        ncls_io().sprite(x, 0, 6400, tw / 4, th / 4 + 4, copy, c, false, 0, 0.0f, 0.0f, (float)(tw / 4),
                         (float)(th / 4));
    });
}

// ---------------------------------------------------------------------------------------------
// The notice and the blink marker

namespace {

const NclsTaskOps kOps1910 = [] {
    // Starts from the sequence table and replaces only the entries that differ. Both destroy
    // entries are replaced so that this type's own destructor runs.
    NclsTaskOps o = ncls_task_seq_ops;
    o.destroy = kDestroy<NclsTask1910, ncls_task1910_dtor>;
    o.destroy_and_delete = kDelete<NclsTask1910, ncls_task1910_dtor>;
    o.on_start = [](NclsTask* t) {
        spawn_built<NclsTask1106, ncls_spawn_task1106, ncls_task1106_dtor>(
            t, [](NclsTask1106* p) { ncls_task1106_ctor(p, 30); });
        spawn_built<NclsTask1110, ncls_spawn_task1110, ncls_task1110_dtor>(
            t, [](NclsTask1110* p) { ncls_task1110_ctor(p, 2, 8, 128, 0, 0, true); });
        spawn_built<NclsTask1102, ncls_spawn_task1102, ncls_task1102_dtor>(t, [](NclsTask1102* p) {
            ncls_task1102_ctor(p, 60, ncls_data().turn_notice, nullptr, nullptr, 240, 136, 6399, true, 0, false);
        });
    };
    // Sent on stopping, this is what makes the turn action close its seat picture.
    o.on_stop = [](NclsTask* t) { ncls_send_up<1911>(t); };
    return o;
}();

const NclsTaskOps kOps1913 = [] {
    NclsTaskOps o = task_ops<NclsTask1913, ncls_task1913_dtor>(
        [](NclsTask* t) { ((NclsTask1913*)t)->blink_counter = 0; }, ncls_task_no_message, ncls_task1913_step);
    return o;
}();

}  // namespace

void ncls_task1910_ctor(NclsTask1910* t) {
    ncls_basic_task_ctor(t, "Task1910", false, true);
    t->ops = &kOps1910;
    t->type_id = kNclsType1910;
}
void ncls_task1910_copy_ctor(NclsTask1910* t, const NclsTask1910* s) {
    ncls_basic_task_copy_ctor(t, s);
    t->ops = &kOps1910;
}
void ncls_task1910_dtor(NclsTask1910* t) { ncls_basic_task_dtor(t); }
NclsTask* ncls_spawn_task1910(NclsTask* p, const NclsTask1910* s) { return spawn_of<NclsTask1910, ncls_task1910_copy_ctor>(p, s); }

void ncls_task1913_ctor(NclsTask1913* t) {
    ncls_task_base_ctor(t, "Task1913", false, true);
    t->ops = &kOps1913;
    t->type_id = kNclsType1913;
}
void ncls_task1913_copy_ctor(NclsTask1913* t, const NclsTask1913* s) {
    ncls_task_copy_ctor(t, s);
    t->ops = &kOps1913;
}
void ncls_task1913_dtor(NclsTask1913* t) { ncls_task_dtor(t); }
NclsTask* ncls_spawn_task1913(NclsTask* p, const NclsTask1913* s) { return spawn_of<NclsTask1913, ncls_task1913_copy_ctor>(p, s); }

void ncls_task1913_step(NclsTask* task) {
    auto* t = (NclsTask1913*)task;
    const int32_t k = t->blink_counter;
    // Two flashes of four frames each, on frames 0 to 3 and 8 to 11. The remaining frames draw
    // nothing but still count towards the task's length.
    if ((k >= 0 && k <= 3) || (k >= 8 && k <= 11))
        // The flash picture (the board's marker pin where the data has none): over the die's face, its
        // number stays readable.
        with_picture(ncls_data().die_flash ? ncls_data().die_flash : ncls_data().marker, ncls_data().die_flash != nullptr,
                     [](const EngineResource* tex, const RefHandle* copy) {
            // The whole picture: the draw takes its source in units, which it scales to texels at
            // four a unit, as the pictures are made.
            const uint8_t c[4] = {255, 255, 255, 127};
            ncls_io().sprite(51, 125, 6400, 58, 58, copy, c, false, 0, 0.0f, 0.0f, (float)(ncls_tex_width(tex) / 4),
                             (float)(ncls_tex_height(tex) / 4));
        });
    t->blink_counter = k + 1;
    // k is the value from before the increment, so the task finishes in its thirtieth step.
    if (k == 29) ncls_finish(t);
}

// ---------------------------------------------------------------------------------------------
// The move step

namespace {

const NclsTaskOps kOps1916 = task_ops<NclsTask1916, ncls_task1916_dtor>(
    [](NclsTask* t) { ((NclsTask1916*)t)->done = 0; }, ncls_task_no_message, ncls_task1916_step,
    ncls_task1916_focus_frame);

// dx and dy are offsets from the cell's position, w and h the drawn size, and the s fields the
// rectangle in the board sheet.
struct Arrow {
    int32_t dx, dy, w, h;
    float sx, sy, sw, sh;
};
// The index is the direction given to ncls_cursor_map_step: towards smaller x, larger x, smaller
// y, larger y. The button list in the focus frame uses the same order, so the two must be changed
// together.
constexpr Arrow kArrows[4] = {
    {-34, -16, 17, 30, 488, 1, 17, 30},
    {18, -16, 17, 30, 487, 74, 17, 30},
    {-16, -34, 30, 17, 481, 33, 30, 17},
    {-16, 18, 30, 17, 481, 55, 30, 17},
};

}  // namespace

void ncls_task1916_ctor(NclsTask1916* t, int32_t seat, int32_t step_number, NclsTask1908* sequence) {
    ncls_task_base_ctor(t, "Task1916", false, true);
    // The embedded iface has an operations table of its own, built with the member's address so
    // that a call through it can find the whole task.
    ncls_root_init(&t->iface, &iface_ops<NclsTask1916, ncls_task1916_dtor, &NclsTask1916::iface>);
    t->ops = &kOps1916;
    t->sequence = sequence;
    t->seat = seat;
    t->step_number = step_number;
    t->done = 0;
    t->byte = 0;
    t->veil = t->shown = 0;
    t->activatable = 1;
    t->type_id = kNclsType1916;
}
void ncls_task1916_copy_ctor(NclsTask1916* t, const NclsTask1916* s) {
    copy_with(t, s, ncls_task_copy_ctor);
    // The iface is set up again after the bytewise copy, as the base copy constructor is given
    // only the task part.
    ncls_root_ctor_small(&t->iface, &s->iface);
}
void ncls_task1916_dtor(NclsTask1916* t) { ncls_task_dtor(t); }
NclsTask* ncls_spawn_task1916(NclsTask* p, const NclsTask1916* s) { return spawn_of<NclsTask1916, ncls_task1916_copy_ctor>(p, s); }

// The one way a move is completed, by key or by timeout. A negative or unconfirmed target changes
// nothing, so the step goes on waiting. Otherwise the cell's link is selected, 1960 is sent and
// the task finishes; done then keeps a second report from being made for the same move.
void ncls_task1916_report(NclsTask1916* t, int32_t from, int32_t to) {
    if (to < 0 || !ncls_cursor_map_confirm(ncls_g_cursor_map, to)) return;
    if (const NclsCursorCell* c = ncls_cursor_map_cell(ncls_g_cursor_map, to))
        ncls_cursor_map_select(ncls_g_cursor_map, c->ops->link(c));
    ncls_send_up<1960>(t, ncls_current_seat, from, to);
    ncls_finish(t);
    t->done = 1;
}

void ncls_task1916_focus_frame(NclsTask* task) {
    auto* t = (NclsTask1916*)task;
    if (t->done || !ncls_g_cursor_map || !ncls_slot_table) return;
    const int32_t from = (int32_t)ncls_slot_table_get_cell(ncls_slot_table, t->seat, false);
    int32_t to = -1;
    static constexpr int32_t kButtons[4] = {15, 13, 12, 14};
    // The first pressed button in the list's order wins. If there is no step in its direction the
    // target stays at -1, and the other buttons are not tried in that frame.
    for (int32_t dir = 0; dir < 4; dir++)
        if (pressed(kButtons[dir])) {
            int32_t target;
            if (ncls_cursor_map_step(ncls_g_cursor_map, from, dir, &target)) to = target;
            break;
        }
    if (!ncls_io().held(17, 0)) {
        if (pressed(4)) ncls_send_up<1966>(t);
        else if (pressed(11)) ncls_send_up<1967>(t);
    }
    if (to >= 0) ncls_task1916_report(t, from, to);
}

// Draws the arrows and, when time has run out, makes the move itself. The sheet handle is
// requested before the tests and released at the very end, so a return added in between would have
// to release it.
void ncls_task1916_step(NclsTask* task) {
    auto* t = (NclsTask1916*)task;
    if (!ncls_g_cursor_map || !ncls_slot_table) return;
    const NclsData& d = ncls_data();
    const int32_t from = (int32_t)ncls_slot_table_get_cell(ncls_slot_table, ncls_current_seat, false);
    const NclsCursorCell* cell = ncls_cursor_map_cell(ncls_g_cursor_map, from);
    RefHandle sheet = ncls_request_by_key(gutil_registry, d.board_sheet, true);
    // The arrows name the keys the step takes: only while it has the focus, fading in over 8
    // frames as it comes. Back from under the seats' list they fade in with the turn's box.
    constexpr int32_t kArrowsFade = 8;
    const bool focus = !t->done && cell && ncls_has_focus(task) && ncls_ptr_get(&sheet);
    // Counts focused frames up to 8 and falls back to 0 as soon as the focus is lost, so the fade
    // starts afresh.
    t->shown = focus ? std::min(kArrowsFade, t->shown + 1) : 0;
    uint8_t colour[4];
    memcpy(colour, d.arrow_colour, 4);
    // The multiplication comes before the division to keep the fraction: a veiled opacity of 200
    // on the third focused frame gives 200 * 3 / 8 = 75.
    colour[3] = (uint8_t)(ncls_list_veil(&t->veil, colour[3]) * t->shown / kArrowsFade);
    if (focus && colour[3] > 0)
        for (int32_t dir = 0; dir < 4; dir++) {
            int32_t target;
            // Only directions that can be taken from this cell get an arrow, by the same test the
            // keys use.
            if (!ncls_cursor_map_step(ncls_g_cursor_map, from, dir, &target)) continue;
            const Arrow& a = kArrows[dir];
            RefHandle copy;
            handle_copy(&copy, &sheet);
            ncls_io().sprite((int16_t)cell->ops->x(cell) + a.dx, (int16_t)cell->ops->y(cell) + a.dy, 6490, a.w, a.h,
                             &copy, colour, false, 0, a.sx, a.sy, a.sw, a.sh);
            handle_release(&copy);
        }
    // On timeout the piece follows the route in the map's current direction. A negative result
    // means there is no next cell; the task then stays and asks again in its next step. While the
    // count remains at 0, further move steps go the same way without waiting for a key.
    if (!t->done && t->sequence && t->sequence->count == 0 && cell) {
        const int32_t to = cell->ops->next_on_route(cell, ncls_cursor_map_get_forward(ncls_g_cursor_map));
        if (to >= 0) ncls_task1916_report(t, from, to);
    }
    handle_release(&sheet);
}

// ---------------------------------------------------------------------------------------------
// The closing task of a series of steps: it reports the seat (1949), which moves the agent on.

namespace {

const NclsTaskOps kOps1918 = task_ops<NclsTask1918, ncls_task1918_dtor>(
    [](NclsTask* t) { ncls_send_up<1949>(t, ((NclsTask1918*)t)->value); }, ncls_task_no_message);

}  // namespace

const NclsTaskOps ncls_task1918_ops = kOps1918;
