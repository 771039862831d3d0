// The task classes the match's handler and value routines spawn, the play-area placement, the
// seat actors and the value gain routine.
#include <cstring>

#include "game/tasks/ncls_classes.h"
#include "game/tasks/ncls_match.h"
#include "platform_modules/plt.h"

using namespace ncls_detail;

namespace {

template <typename T>
void basic_copy(T* t, const T* s) {
    copy_like<T, NclsBasicTask, ncls_basic_task_copy_ctor>(t, s);
}
template <typename T>
void fading_copy(T* t, const T* s) {
    copy_like<T, NclsTask1100, ncls_task1100_copy_ctor>(t, s);
}

void task_base(NclsTask* t, const char* name, int32_t type_id, bool finish_when_childless = true) {
    ncls_task_base_ctor(t, name, false, finish_when_childless);
    t->type_id = type_id;
}
void basic_base(NclsBasicTask* t, const char* name, int32_t type_id, bool finish_when_childless = true) {
    ncls_basic_task_ctor(t, name, false, finish_when_childless);
    t->type_id = type_id;
}

}  // namespace

// Gives class N its copy constructor, destructor and spawn function. COPY and DTOR must belong to
// the same base as the constructor of N: 1927 runs ncls_task1100_ctor, so it takes fading_copy and
// ncls_task1100_dtor. Spawning copies the prototype, so callers build one on the stack, spawn it
// and destroy it straight away.
#define NCLS_TASK_HELPERS(N, COPY, DTOR)                                                                     \
    void ncls_task##N##_copy_ctor(NclsTask##N* t, const NclsTask##N* source) { COPY(t, source); }           \
    void ncls_task##N##_dtor(NclsTask##N* t) { DTOR(t); }                                                    \
    NclsTask* ncls_spawn_task##N(NclsTask* parent, const NclsTask##N* prototype) {                          \
        return ncls_spawn<NclsTask##N, ncls_task##N##_copy_ctor>(parent, prototype);                         \
    }
NCLS_TASK_HELPERS(1500, basic_copy, ncls_basic_task_dtor)
NCLS_TASK_HELPERS(1902, task_copy, ncls_task_dtor)
NCLS_TASK_HELPERS(1917, task_copy, ncls_task_dtor)
NCLS_TASK_HELPERS(1920, basic_copy, ncls_basic_task_dtor)
NCLS_TASK_HELPERS(1919, task_copy, ncls_task_dtor)
NCLS_TASK_HELPERS(1924, fading_copy, ncls_task1100_dtor)
NCLS_TASK_HELPERS(1925, basic_copy, ncls_basic_task_dtor)
NCLS_TASK_HELPERS(1504, task_copy, ncls_task_dtor)
NCLS_TASK_HELPERS(1506, task_copy, ncls_task_dtor)
NCLS_TASK_HELPERS(1503, basic_copy, ncls_basic_task_dtor)
NCLS_TASK_HELPERS(1927, fading_copy, ncls_task1100_dtor)
NCLS_TASK_HELPERS(1909, task_copy, ncls_task_dtor)
NCLS_TASK_HELPERS(1915, basic_copy, ncls_basic_task_dtor)
NCLS_TASK_HELPERS(1918, task_copy, ncls_task_dtor)
#undef NCLS_TASK_HELPERS
NclsTask* ncls_spawn_task1903(NclsTask* parent, const NclsTask1903* prototype) { return ncls_spawn_basic_task(parent, prototype); }
// Goes through ncls_spawn as a plain NclsTask, so the copy knows just the base's fields; a field
// added to 1904 would need a spawn on its own type.
NclsTask* ncls_spawn_task1904(NclsTask* parent, const NclsTask1904* prototype) {
    return ncls_spawn<NclsTask, task_copy<NclsTask>>(parent, prototype);
}
NclsTask* ncls_spawn_task1928(NclsTask* parent, const NclsTask1928* prototype) {
    return ncls_spawn<NclsTask, ncls_task_copy_ctor>(parent, prototype);
}

void ncls_task1500_ctor(NclsTask1500* t) {
    basic_base(t, "Task1500", 1500);
    t->ops = &ncls_task1500_ops;
    ncls_root_init(&t->iface, &iface_ops<NclsTask1500, ncls_task1500_dtor, &NclsTask1500::iface>);
    t->activatable = 1;
}
void ncls_task1902_ctor(NclsTask1902* t, NclsTask* owner) {
    task_base(t, "Task1902", 1902);
    t->ops = &ncls_task1902_ops;
    t->owner = owner;
}
void ncls_task1903_ctor(NclsTask1903* t) { basic_base(t, "Task1903", 1903); }
void ncls_task1904_ctor(NclsTask1904* t) {
    task_base(t, "Task1904", 1904);
    t->ops = &ncls_task1904_ops;
}
// Turns both cell numbers into pixel positions once, at construction, and narrows them to 16 bits.
// With no cursor map, or for a cell the map does not return, the position stays at the 0, 0 set
// beforehand.
void ncls_task1917_ctor(NclsTask1917* t, int32_t seat, int32_t ident, int32_t from_cell, int32_t to_cell) {
    task_base(t, "Task1917", kNclsType1917);
    t->ops = &ncls_task1917_ops;
    t->seat = seat;
    t->hop_frame = 0;
    t->ident = ident;
    t->from_cell = from_cell;
    t->to_cell = to_cell;
    t->from_x = t->from_y = t->to_x = t->to_y = 0;
    const NclsCursorCell* from = ncls_g_cursor_map ? ncls_cursor_map_cell(ncls_g_cursor_map, from_cell) : nullptr;
    const NclsCursorCell* to = ncls_g_cursor_map ? ncls_cursor_map_cell(ncls_g_cursor_map, to_cell) : nullptr;
    if (from) t->from_x = (int16_t)from->ops->x(from), t->from_y = (int16_t)from->ops->y(from);
    if (to) t->to_x = (int16_t)to->ops->x(to), t->to_y = (int16_t)to->ops->y(to);
}
void ncls_task1920_ctor(NclsTask1920* t, int32_t seat) {
    basic_base(t, "Task1920", 1920);
    t->ops = &ncls_task1920_ops;
    t->seat = seat;
    t->flag = 1;
}
void ncls_task1919_ctor(NclsTask1919* t, int32_t from_cell, int32_t to_cell) {
    task_base(t, "Task1919", 1919);
    t->ops = &ncls_task1919_ops;
    t->timer = 0;
    t->from_cell = from_cell;
    t->to_cell = to_cell;
    t->pos_x = t->pos_y = 0;
    t->flag = 1;
}
// ops points at the task table inside a larger NclsTask1100Ops, whose on_open and on_close sit
// beside it. It has to point into the lasting table the accessor refers to, not into a local copy.
void ncls_task1924_ctor(NclsTask1924* t, int32_t seat) {
    ncls_task1100_ctor(t, "Task1924");
    t->ops = &ncls_task1924_class_ops().task;
    t->seat = seat;
    t->hold = 0;
    t->type_id = 1924;
}
void ncls_task1925_ctor(NclsTask1925* t, int32_t seat) {
    basic_base(t, "Task1925", 1925);
    t->ops = &ncls_task1925_ops;
    t->seat = seat;
}
void ncls_task1504_ctor(NclsTask1504* t, int32_t page) {
    task_base(t, "Task1504", 1504);
    t->ops = &ncls_task1504_ops;
    t->page = page;
    t->spare = 0;
}
void ncls_task1506_ctor(NclsTask1506* t) {
    task_base(t, "Task1506", 1506);
    t->ops = &ncls_task1506_ops;
    t->done = 0;
}
void ncls_task1503_ctor(NclsTask1503* t, int32_t count) {
    basic_base(t, "Task1503", 1503);
    t->ops = &ncls_task1503_ops;
    ncls_root_init(&t->iface, &iface_ops<NclsTask1503, ncls_task1503_dtor, &NclsTask1503::iface>);
    t->count = count;
    t->activatable = 1;
}
void ncls_task1928_ctor(NclsTask1928* t) { task_base(t, "Task1928", kNclsType1928); }
void ncls_task1927_ctor(NclsTask1927* t, int32_t seat, int32_t value, float scale, bool flag) {
    ncls_task1100_ctor(t, "Task1927");
    t->ops = &ncls_task1927_class_ops().task;
    t->seat = seat;
    t->value = value;
    t->hold = 0;
    t->scale = scale;
    t->flag = flag & 1;
    ncls_task1100_set_duration(t, 30);
    t->type_id = 1927;
}
// sequence is a borrowed pointer: the destructor just runs the base one, and
// ncls_start_turn_action passes the same play task as parent and as sequence.
void ncls_task1909_ctor(NclsTask1909* t, int32_t mode, NclsTask1908* sequence) {
    task_base(t, "Task1909", 1909);
    t->ops = &ncls_task1909_ops;
    ncls_root_init(&t->iface, &iface_ops<NclsTask1909, ncls_task1909_dtor, &NclsTask1909::iface>);
    t->sequence = sequence;
    t->selection = t->choice_count = t->die_value = t->card_value = 0;
    t->frame_counter = 0;
    t->mode = mode;
    t->turn_state = 0;
    t->input_enabled = 0;
    t->flag = 1;
    t->activatable = 1;
}
// The seat travels in value, which each_actor compares. finish_when_childless starts out false so
// that the actor can stand empty; ncls_mark_seat_actor_done turns it on when the actor may go.
void ncls_task1915_ctor(NclsTask1915* t, int32_t value, int32_t value_b, NclsTask* owner) {
    basic_base(t, "Task1915", kNclsType1915, false);
    t->owner = owner;
    t->value = value;
    t->value_b = value_b;
}
void ncls_task1918_ctor(NclsTask1918* t, int32_t value) {
    task_base(t, "Task1918", 1918);
    t->ops = &ncls_task1918_ops;
    t->value = value;
}

void ncls_task_toggle_focus(NclsTask* t) { t->activatable = !t->activatable; }
void ncls_task1915_set_end_when_childless(NclsTask1915* t, bool b) { t->finish_when_childless = b & 1; }
int32_t ncls_task1915_value(const NclsTask1915* t) { return t->value; }

// Reads the task pointer that lies directly behind the NclsTask part, so t must be of a class
// whose first own field is that pointer. With a null pointer the task asks for its own end,
// otherwise t is handed to ncls_open_board_view.
void ncls_insert_task1700_and_end(NclsTask* t) {
    NclsTask* target = *(NclsTask* const*)((const char*)t + sizeof(NclsTask));
    if (target) ncls_open_board_view(t, target, ncls_slot_table, ncls_g_cursor_map);
    else ncls_finish(t);
}

void ncls_task1400_close_1401s(NclsTask1400* t) {
    // Searching on from i + 1 counts on ncls_task1401_leave keeping the row in the child list.
    // Were row 0 taken out at once, row 1 would move to index 0 and the search from 1 would pass
    // it by.
    for (int32_t i = -1; (i = ncls_task_find_child_index(t, kNclsType1401, i + 1)) >= 0;) {
        auto* row = (NclsTask1401*)ncls_task_child_at(t, i);
        ncls_task1401_leave(row);
    }
    NclsMsg1411::notify(t);
}

// ---------------------------------------------------------------------------------------------
// The play area, the result group and the seat actors

namespace {

// An actor whose end was asked for (its 101 waits in the play task's queue) is removed with all it
// holds when the play task drains that queue.
bool ending(const NclsTask* play, const NclsTask* actor) {
    for (const NclsListNode* n = play->messages.head.next; n && n != &play->messages.tail; n = n->next) {
        const auto* m = (const NclsMessage*)n->value;
        // Both must match: a 101 from another child, or another message from this actor, does not
        // mean that this actor is going.
        if (m->id == kNclsMsgFinished && m->sender == actor) return true;
    }
    return false;
}

}  // namespace

// The first actor that is not ending; a display placed in an ending one (the counter-loss notice of
// a seat whose move its hit cut short) would go unseen and never commit its word.
NclsTask* ncls_play_area(NclsController* c) {
    // Null comes back just when the controller has no play task. With no actor, or with all of
    // them ending, displays go straight into the play task.
    NclsTask* play = c->task1908;
    if (!play) return nullptr;
    for (int32_t i = -1; (i = ncls_task_find_child_index(play, kNclsType1915, i + 1)) >= 0;) {
        NclsTask* actor = ncls_task_child_at(play, i);
        if (!ending(play, actor)) return actor;
    }
    return play;
}

namespace {

template <typename T, NclsTask* (*Spawn)(NclsTask*, const T*)>
void spawn_in_results(NclsController* c, const T* prototype) {
    if (NclsTask* group = ncls_task_find_child(c, kNclsType1928, 0)) {
        Spawn(group, prototype);
        return;
    }
    // The child goes into the stack group before the group is copied under the controller: the
    // copy takes the children over, and a 1928 finishes when childless, so it should not arrive
    // empty. Destroying the stack group then leaves the child alone.
    NclsTask1928 group;
    ncls_task1928_ctor(&group);
    Spawn(&group, prototype);
    ncls_spawn_task1928(c, &group);
    ncls_task_dtor(&group);
}

// Calls `f` on every 1915 child of the play task whose seat is `seat`, until it answers false.
template <typename F>
void each_actor(NclsTask1908* play, int32_t seat, F&& f) {
    if (!play) return;
    // f must not take a child out of the list, since the search goes on from i + 1. ncls_finish
    // fits this, as it just queues a request.
    for (int32_t i = -1; (i = ncls_task_find_child_index(play, kNclsType1915, i + 1)) >= 0;) {
        auto* actor = (NclsTask1915*)ncls_task_child_at(play, i);
        if (actor->value == seat && !f(actor)) return;
    }
}

}  // namespace

void ncls_spawn_basic_task_in_results(NclsController* c, const NclsBasicTask* prototype) {
    spawn_in_results<NclsBasicTask, ncls_spawn_basic_task>(c, prototype);
}
void ncls_spawn_task1101_in_results(NclsController* c, const NclsTask1101* prototype) {
    spawn_in_results<NclsTask1101, ncls_spawn_task1101>(c, prototype);
}

// Answering false stops at the first actor of the seat, even one that is already ending. The actor
// is not ended here: it may finish once its remaining children are gone. The result is 0 whether
// or not an actor was found.
int32_t ncls_mark_seat_actor_done(NclsTask1908* play, int32_t seat) {
    each_actor(play, seat, [](NclsTask1915* a) {
        ncls_task1915_set_end_when_childless(a, true);
        return false;
    });
    return 0;
}
// Asks for the end of all the seat's actors at once, whether or not they still hold children.
int32_t ncls_end_seat_actors(NclsTask1908* play, int32_t seat) {
    each_actor(play, seat, [](NclsTask1915* a) {
        ncls_finish(a);
        return true;
    });
    return 0;
}

// both picks mode 1 for the 1909 and adds a 1918 marker for the current seat behind it; otherwise
// the turn gets mode 0 and no marker. The task returned is play itself, not the new child.
NclsTask1908* ncls_start_turn_action(NclsTask1908* play, bool both) {
    NclsTask1909 turn;
    ncls_task1909_ctor(&turn, both ? 1 : 0, play);
    ncls_spawn_task1909(play, &turn);
    ncls_task1909_dtor(&turn);
    if (both) {
        NclsTask1918 marker;
        ncls_task1918_ctor(&marker, ncls_current_seat);
        ncls_spawn_task1918(play, &marker);
        ncls_task1918_dtor(&marker);
    }
    play->moves_left = -1;
    return play;
}

// The actor carries the current seat, so ncls_play_area and the seat functions can find it once it
// is a child of play. play must not be null, as count is reset on it directly.
int32_t ncls_start_move(NclsTask1908* play) {
    NclsTask1915 actor;
    ncls_task1915_ctor(&actor, ncls_current_seat, 0, play);
    ncls_spawn_task1915(play, &actor);
    ncls_task1915_dtor(&actor);
    NclsTask1918 marker;
    ncls_task1918_ctor(&marker, ncls_current_seat);
    ncls_spawn_task1918(play, &marker);
    ncls_task1918_dtor(&marker);
    play->count = 0;
    return 0;
}

void ncls_cursor_map_set_direction(NclsCursorMap* m, bool b) { ncls_cursor_map_set_forward(m, b); }

// ---------------------------------------------------------------------------------------------
// The value gain routine

void ncls_value_gain(NclsController* c, int32_t seat, int32_t value) {
    // The current seat gets a large flagged panel with a sound, placed behind a 1109; other seats
    // get a small panel alone, which ncls_task1927_draw puts at their cell.
    if (seat == ncls_current_seat) {
        // Prototypes are filled from the inside out: panel and sound go into line, line into
        // group, group into play. Copying a task moves its children over, so a child added to line
        // after line was spawned would stay with the stack object and not be shown.
        NclsBasicTask group;
        ncls_basic_task_ctor(&group, "ValueGroup", false, true);
        NclsTask1109 wait;
        ncls_task1109_ctor(&wait, 1, 110, true);
        ncls_spawn_task1109(&group, &wait);
        ncls_task1109_dtor(&wait);
        NclsTask line;
        ncls_plain_task_ctor(&line, "ValueLine");
        NclsTask1927 panel;
        ncls_task1927_ctor(&panel, ncls_current_seat, value, 1.5f, true);
        ncls_spawn_task1927(&line, &panel);
        ncls_task1927_dtor(&panel);
        NclsTask1110 sound;
        ncls_task1110_ctor(&sound, 1, 110, 128, 0, 0, true);
        ncls_spawn_task1110(&line, &sound);
        ncls_task1110_dtor(&sound);
        ncls_spawn_plain_task(&group, &line);
        ncls_task_dtor(&line);
        ncls_spawn_in_play<NclsBasicTask, ncls_spawn_basic_task>(c, &group);
        ncls_basic_task_dtor(&group);
    } else {
        NclsTask1927 panel;
        ncls_task1927_ctor(&panel, seat, value, 0.5f, false);
        ncls_spawn_in_play<NclsTask1927, ncls_spawn_task1927>(c, &panel);
        ncls_task1927_dtor(&panel);
    }
    // The count must be exactly 6 when this runs, which is before the panel spawned above has
    // played. Other seats do not open a 1405 here, and without a slot table the test fails.
    if (seat == ncls_current_seat && ncls_slot_table && ncls_slot_table_count_set(ncls_slot_table, seat) == 6) {
        NclsTask1405 full;
        ncls_task1405_ctor(&full, ncls_slot_table, c->task1908);
        ncls_spawn_in_play<NclsTask1405, ncls_spawn_task1405>(c, &full);
        ncls_task1405_dtor(&full);
    }
}
