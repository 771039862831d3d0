// The board's step tasks (1600 to 1611) with their sounds, timers and the copies of the slot table
// they commit, and the drawing of their animations: the twin bars, the marker's hop, the moving
// piece and the marker's move.
#include <initializer_list>

#include "game/tasks/ncls_classes.h"
#include "game/tasks/ncls_task.h"
#include "game/util/scaled_draw.h"

using namespace ncls_detail;

namespace {

// An owner: runs its children one after another, with its own start and stop.
template <typename T, void (*Dtor)(T*)>
NclsTaskOps owner_ops(void (*on_start)(NclsTask*), void (*on_stop)(NclsTask*) = ncls_task_nop) {
    return seq_task_ops<T, Dtor>(on_start, ncls_task_no_message, on_stop);
}
// A task of the all-children table with its own step, start and stop.
template <typename T, void (*Dtor)(T*)>
NclsTaskOps step_ops(void (*on_start)(NclsTask*), void (*step)(NclsTask*), void (*on_stop)(NclsTask*) = ncls_task_nop) {
    // Starts from a copy, so the shared table stays unchanged and slots not set below keep the
    // common behaviour.
    NclsTaskOps o = ncls_task_ops;
    o.destroy = kDestroy<T, Dtor>;
    o.destroy_and_delete = kDelete<T, Dtor>;
    o.on_start = on_start;
    o.step = step;
    o.on_stop = on_stop;
    return o;
}

const NclsTaskOps kOps1600 = owner_ops<NclsTask1600, ncls_task16_dtor_a>(ncls_task1600_start);
const NclsTaskOps kOps1601 = step_ops<NclsTask1601, ncls_task1601_dtor>(ncls_task1601_start, ncls_task1601_step);
// This task does nothing at its start and has no step of its own. Its whole effect is the table
// copy made when it stops.
const NclsTaskOps kOps1602 = step_ops<NclsTask1602, ncls_task16_dtor_b>(ncls_task_nop, ncls_task_step, ncls_task1602_stop);
const NclsTaskOps kOps1603 = owner_ops<NclsTask1603, ncls_task16_dtor_c>(ncls_task1603_start);
const NclsTaskOps kOps1604 =
    step_ops<NclsTask1604, ncls_task1604_dtor>(ncls_task1604_start, ncls_task1604_step, ncls_task1604_stop);
const NclsTaskOps kOps1605 = owner_ops<NclsTask1605, ncls_task16_dtor_d>(ncls_task1605_start, ncls_task1605_stop);
const NclsTaskOps kOps1607 = owner_ops<NclsTask1607, ncls_task16_dtor_e>(ncls_task1607_start, ncls_task1607_stop);
const NclsTaskOps kOps1608 = step_ops<NclsTask1608, ncls_task1608_dtor>(ncls_task1608_start, ncls_task1608_step);
const NclsTaskOps kOps1609 = step_ops<NclsTask1609, ncls_task16_dtor_f>(ncls_task1609_start, ncls_task1609_step);
const NclsTaskOps kOps1610 = owner_ops<NclsTask1610, ncls_task16_dtor_g>(ncls_task1610_start);

using Hooks1606 = Hooks<NclsTask1606, ncls_task1606_draw>;
const NclsTask1100Ops kOps1606 = [] {
    // The three phase hooks wrap the class's draw function. The start is placed in on_open rather
    // than on_start, so the end points are read when the fading base opens the task.
    NclsTask1100Ops o =
        class_ops<NclsTask1606, ncls_task1606_dtor>(Hooks1606::opening, Hooks1606::open, Hooks1606::closing);
    o.on_open = ncls_task1606_start;
    return o;
}();
using Hooks1611 = Hooks<NclsTask1611, ncls_task1611_draw>;
const NclsTask1100Ops kOps1611 = [] {
    // The open phase gets the wait instead of the draw hook. The marker is therefore drawn while
    // opening and closing, and not during the pause between them.
    NclsTask1100Ops o =
        class_ops<NclsTask1611, ncls_task1611_dtor>(Hooks1611::opening, ncls_task1611_shown_wait, Hooks1611::closing);
    o.on_open = ncls_task1611_start;
    o.on_close = ncls_task1611_stop;
    return o;
}();

// The base constructor writes its own table and type id, so both are overwritten after it. Calling
// it last would turn the owner back into a basic task.
void owner_ctor(NclsTask* t, const char* name, const NclsTaskOps* ops, int32_t type) {
    ncls_basic_task_ctor(t, name, false, true);
    t->ops = ops;
    t->type_id = type;
}
void task_ctor(NclsTask* t, const char* name, const NclsTaskOps* ops, int32_t type) {
    ncls_task_base_ctor(t, name, false, true);
    t->ops = ops;
    t->type_id = type;
}

// The starts below pass the same kind and id here as to the sound that follows. As an owner runs
// its children in order, the wait has to end before the sound's group begins.
void spawn_wait(NclsTask* parent, int32_t kind, int32_t value, bool wait) {
    spawn_built<NclsTask1109, ncls_spawn_task1109, ncls_task1109_dtor>(
        parent, [&](NclsTask1109* p) { ncls_task1109_ctor(p, kind, value, wait); });
}
void spawn_sound(NclsTask* parent, int32_t kind, int32_t id, int32_t volume, int32_t fourth, int32_t fifth,
                 bool finish) {
    spawn_built<NclsTask1110, ncls_spawn_task1110, ncls_task1110_dtor>(
        parent, [&](NclsTask1110* p) { ncls_task1110_ctor(p, kind, id, volume, fourth, fifth, finish); });
}
// A plain group holding what `fill` spawns into it, spawned as the parent's last child.
template <typename Fill>
void spawn_group(NclsTask* parent, const char* name, Fill&& fill) {
    // The group is a local prototype. It is filled first, then the spawn builds the parent's child
    // from it through the copy constructor, and then it is destroyed. `fill` must therefore not
    // keep the pointer it is given.
    NclsTask group;
    ncls_plain_task_ctor(&group, name);
    fill(&group);
    ncls_spawn_plain_task(parent, &group);
    ncls_task_dtor(&group);
}

// A point of the arc from (x0, y0) to (x1, y1) at t, 22 units above the line at the middle.
struct Point {
    int16_t x, y;
};
// The term with t * (1 - t) is zero at both ends, so the arc starts and lands exactly on the two
// points. From (100, 100) to (140, 120) at t = 0.5, x is 120 and y is 110 - 22 = 88. Smaller y is
// higher on the screen.
Point arc(int32_t x0, int32_t y0, int32_t x1, int32_t y1, float t) {
    const float x = (float)x0 + (float)(x1 - x0) * t;
    const float y = ((float)y0 + (float)(y1 - y0) * t) + (t * -88.0f) * (1.0f - t);
    return {(int16_t)gutil_trunc_int(x), (int16_t)gutil_trunc_int(y)};
}
// Expects a factor from 0 to 1, giving 0 to 255. Above 1 the cast to eight bits wraps: 257 would
// become 1, which is almost invisible.
uint8_t alpha_from(float factor) { return (uint8_t)gutil_trunc_int(factor * 255.0f); }

// The marker at a cell, 20 x 40 from the whole 64 x 128 picture.
void draw_marker_at(const NclsCursorCell* c, uint8_t alpha) {
    const NclsData& d = ncls_data();
    with_picture(d.marker, true, [&](const EngineResource*, const RefHandle* copy) {
        // Tested inside the callback, so the picture is still asked for when there is no cell to
        // draw at.
        if (!c) return;
        const uint8_t colour[4] = {255, 255, 255, alpha};
        // The cell's point is centred across the sprite and lies 10 above its lower edge: a cell
        // at (100, 100) gives x from 90 to 110 and y from 70 to 110.
        ncls_io().sprite((int16_t)c->ops->x(c) - 10, (int16_t)c->ops->y(c) - 30, (int32_t)d.piece_depth, 20, 40,
                         copy, colour, false, 1, 0.0f, 0.0f, 64.0f, 128.0f);
    });
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction

void ncls_task1600_ctor(NclsTask1600* t, NclsCursorMap* map) {
    owner_ctor(t, "Task1600", &kOps1600, kNclsType1600);
    t->map = map;
}
void ncls_task1601_ctor(NclsTask1601* t) { task_ctor(t, "Task1601", &kOps1601, kNclsType1601); }
void ncls_task1602_ctor(NclsTask1602* t, int32_t record, NclsSlotTable* table) {
    task_ctor(t, "Task1602", &kOps1602, kNclsType1602);
    t->table = table;
    t->record = record;
}
// Takes `to` before `from`, while ncls_task1604_ctor takes `from` first. Both are plain integers,
// so the compiler does not catch a swap.
void ncls_task1603_ctor(NclsTask1603* t, int32_t to, int32_t from, NclsSlotTable* table, NclsCursorMap* map) {
    owner_ctor(t, "Task1603", &kOps1603, kNclsType1603);
    t->to = to;
    t->from = from;
    t->table = table;
    t->map = map;
}
// The end points and the frame count are not set here but in ncls_task1604_start, which looks the
// cells up when the hop begins.
void ncls_task1604_ctor(NclsTask1604* t, int32_t from, int32_t to, NclsSlotTable* table, NclsCursorMap* map) {
    task_ctor(t, "Task1604", &kOps1604, kNclsType1604);
    t->from = from;
    t->to = to;
    t->table = table;
    t->map = map;
}
void ncls_task1605_ctor(NclsTask1605* t, int32_t record_a, int32_t record_b, int32_t picture, NclsCursorMap* map,
                        NclsSlotTable* table) {
    owner_ctor(t, "Task1605", &kOps1605, kNclsType1605);
    t->table = table;
    t->map = map;
    t->record_a = record_a;
    t->record_b = record_b;
    t->picture = picture;
}
void ncls_task1606_ctor(NclsTask1606* t, int32_t record_a, int32_t record_b, int32_t picture, NclsCursorMap* map,
                        NclsSlotTable* table) {
    ncls_task1100_ctor(t, "Task1606");
    // Points at the plain table embedded in the larger fading table, since `ops` is typed for the
    // plain one.
    t->ops = &kOps1606.task;
    t->table = table;
    t->map = map;
    t->record_a = record_a;
    t->record_b = record_b;
    t->picture = picture;
    t->type_id = kNclsType1606;
}
void ncls_task1607_ctor(NclsTask1607* t, NclsSlotTable* table) {
    owner_ctor(t, "Task1607", &kOps1607, kNclsType1607);
    t->table = table;
}
void ncls_task1608_ctor(NclsTask1608* t) { task_ctor(t, "Task1608", &kOps1608, kNclsType1608); }
void ncls_task1609_ctor(NclsTask1609* t) { task_ctor(t, "Task1609", &kOps1609, kNclsType1609); }
void ncls_task1610_ctor(NclsTask1610* t, int32_t record, NclsSlotTable* table, NclsCursorMap* map) {
    owner_ctor(t, "Task1610", &kOps1610, kNclsType1610);
    t->record = record;
    t->table = table;
    t->map = map;
}
void ncls_task1611_ctor(NclsTask1611* t, int32_t record, NclsSlotTable* table, NclsCursorMap* map) {
    ncls_task1100_ctor(t, "Task1611");
    t->ops = &kOps1611.task;
    t->record = record;
    t->table = table;
    t->map = map;
    t->type_id = kNclsType1611;
    // The copy constructor of this class does not set the duration, so it reaches the spawned task
    // through ncls_task1100_copy_ctor.
    ncls_task1100_set_duration(t, 60);
}

// Copies: the base's copy, the class's table, every own field.
void ncls_task1600_copy_ctor(NclsTask1600* t, const NclsTask1600* s) {
    // The base copy has to come first because it installs the base's table; the line after it
    // restores this class's behaviour. The type id is not set in these copies and is left to the
    // base's copy. A field added to a class must be added to its copy too, since the running task
    // is built from a prototype by this route.
    ncls_basic_task_copy_ctor(t, s);
    t->ops = &kOps1600;
    t->map = s->map;
}
void ncls_task1601_copy_ctor(NclsTask1601* t, const NclsTask1601* s) {
    ncls_task_copy_ctor(t, s);
    t->ops = &kOps1601;
    t->countdown = s->countdown;
}
void ncls_task1602_copy_ctor(NclsTask1602* t, const NclsTask1602* s) {
    ncls_task_copy_ctor(t, s);
    t->ops = &kOps1602;
    t->table = s->table;
    t->record = s->record;
}
void ncls_task1603_copy_ctor(NclsTask1603* t, const NclsTask1603* s) {
    ncls_basic_task_copy_ctor(t, s);
    t->ops = &kOps1603;
    t->to = s->to, t->from = s->from, t->table = s->table, t->map = s->map;
}
void ncls_task1604_copy_ctor(NclsTask1604* t, const NclsTask1604* s) {
    ncls_task_copy_ctor(t, s);
    t->ops = &kOps1604;
    t->from = s->from, t->to = s->to, t->table = s->table, t->map = s->map;
    t->from_x = s->from_x, t->from_y = s->from_y, t->to_x = s->to_x, t->to_y = s->to_y;
    t->frames = s->frames;
}
void ncls_task1605_copy_ctor(NclsTask1605* t, const NclsTask1605* s) {
    ncls_basic_task_copy_ctor(t, s);
    t->ops = &kOps1605;
    t->table = s->table, t->map = s->map;
    t->record_a = s->record_a, t->record_b = s->record_b, t->picture = s->picture;
}
void ncls_task1606_copy_ctor(NclsTask1606* t, const NclsTask1606* s) {
    ncls_task1100_copy_ctor(t, s);
    t->ops = &kOps1606.task;
    t->table = s->table, t->map = s->map;
    t->record_a = s->record_a, t->record_b = s->record_b;
    t->from_x = s->from_x, t->from_y = s->from_y, t->to_x = s->to_x, t->to_y = s->to_y;
    t->picture = s->picture, t->frames = s->frames;
}
void ncls_task1607_copy_ctor(NclsTask1607* t, const NclsTask1607* s) {
    ncls_basic_task_copy_ctor(t, s);
    t->ops = &kOps1607;
    t->table = s->table;
}
void ncls_task1608_copy_ctor(NclsTask1608* t, const NclsTask1608* s) {
    ncls_task_copy_ctor(t, s);
    t->ops = &kOps1608;
    t->countdown = s->countdown;
}
void ncls_task1609_copy_ctor(NclsTask1609* t, const NclsTask1609* s) {
    ncls_task_copy_ctor(t, s);
    t->ops = &kOps1609;
    t->countdown = s->countdown;
}
void ncls_task1610_copy_ctor(NclsTask1610* t, const NclsTask1610* s) {
    ncls_basic_task_copy_ctor(t, s);
    t->ops = &kOps1610;
    t->record = s->record, t->table = s->table, t->map = s->map;
}
void ncls_task1611_copy_ctor(NclsTask1611* t, const NclsTask1611* s) {
    ncls_task1100_copy_ctor(t, s);
    t->ops = &kOps1611.task;
    t->record = s->record, t->table = s->table, t->map = s->map;
    t->from = s->from, t->to = s->to, t->countdown = s->countdown;
}

// None of the destructors touches the table or the map. The tasks borrow both, so these must
// outlive every task that points at them.
void ncls_task16_dtor_a(NclsTask1600* t) { ncls_basic_task_dtor(t); }
void ncls_task1601_dtor(NclsTask1601* t) { ncls_task_dtor(t); }
void ncls_task16_dtor_b(NclsTask1602* t) { ncls_task_dtor(t); }
void ncls_task16_dtor_c(NclsTask1603* t) { ncls_basic_task_dtor(t); }
void ncls_task1604_dtor(NclsTask1604* t) { ncls_task_dtor(t); }
void ncls_task16_dtor_d(NclsTask1605* t) { ncls_basic_task_dtor(t); }
void ncls_task1606_dtor(NclsTask1606* t) { ncls_task1100_dtor(t); }
void ncls_task16_dtor_e(NclsTask1607* t) { ncls_basic_task_dtor(t); }
void ncls_task1608_dtor(NclsTask1608* t) { ncls_task_dtor(t); }
void ncls_task16_dtor_f(NclsTask1609* t) { ncls_task_dtor(t); }
void ncls_task16_dtor_g(NclsTask1610* t) { ncls_basic_task_dtor(t); }
void ncls_task1611_dtor(NclsTask1611* t) { ncls_task1100_dtor(t); }

// Pastes the number into the class and copy constructor names, so both must follow that pattern.
// The destructors do not all follow it and are passed by name where a prototype is built.
#define NCLS_SPAWN(N)                                                                  \
    NclsTask* ncls_spawn_task##N(NclsTask* parent, const NclsTask##N* prototype) {     \
        return ncls_spawn<NclsTask##N, ncls_task##N##_copy_ctor>(parent, prototype);   \
    }
NCLS_SPAWN(1600)
NCLS_SPAWN(1601)
NCLS_SPAWN(1602)
NCLS_SPAWN(1603)
NCLS_SPAWN(1604)
NCLS_SPAWN(1605)
NCLS_SPAWN(1606)
NCLS_SPAWN(1607)
NCLS_SPAWN(1608)
NCLS_SPAWN(1609)
NCLS_SPAWN(1610)
NCLS_SPAWN(1611)
#undef NCLS_SPAWN

// ---------------------------------------------------------------------------------------------
// Starts and stops

void ncls_task1600_start(NclsTask* task) {
    auto* t = (NclsTask1600*)task;
    const NclsData& d = ncls_data();
    // With the exits already open, the task shows just a text: no mask is changed and no sound or
    // bar animation is spawned.
    if (ncls_cursor_map_get_exits_open(t->map)) {
        spawn_built<NclsTask1102, ncls_spawn_task1102, ncls_task1102_dtor>(task, [&](NclsTask1102* p) {
            ncls_task1102_ctor(p, 120, d.exits_text, nullptr, nullptr, 240, 136, (int32_t)d.exits_text_depth, false,
                               0, false);
        });
        return;
    }
    // The map changes at once, while the bars start to fade only after the wait below has ended.
    ncls_cursor_map_unmask_pair(t->map);
    spawn_wait(task, 1, 300, true);
    // The sound and the fading bars sit in one group so that they run side by side. Spawned
    // straight into the owner, the bars would start only after the sound task had finished.
    spawn_group(task, "Task1600Group", [](NclsTask* g) {
        spawn_sound(g, 1, 300, 128, 0, 0, true);
        spawn_built<NclsTask1601, ncls_spawn_task1601, ncls_task1601_dtor>(g, ncls_task1601_ctor);
    });
}

// Must match the divisor in ncls_task1601_step, so that the fade begins at full alpha.
void ncls_task1601_start(NclsTask* t) { ((NclsTask1601*)t)->countdown = 90; }

void ncls_task1602_stop(NclsTask* task) {
    auto* t = (NclsTask1602*)task;
    // Done at the stop, so in a sequence the record is copied only after the steps before this one
    // have ended.
    ncls_slot_copy_word(t->table, t->record);
}
void ncls_task1602_finish(NclsTask* t) { ncls_finish(t); }

void ncls_task1603_start(NclsTask* task) {
    auto* t = (NclsTask1603*)task;
    // The hop and its sound run together in the group. The second sound is a later child of the
    // owner, so it is heard after the landing.
    spawn_group(task, "Task1603Group", [t](NclsTask* g) {
        spawn_sound(g, 2, 22, 128, 0, 0, true);
        spawn_built<NclsTask1604, ncls_spawn_task1604, ncls_task1604_dtor>(
            g, [t](NclsTask1604* p) { ncls_task1604_ctor(p, t->from, t->to, t->table, t->map); });
    });
    spawn_sound(task, 2, 28, 128, 0, 0, true);
}

void ncls_task1604_start(NclsTask* task) {
    auto* t = (NclsTask1604*)task;
    const NclsCursorCell* from = ncls_cursor_map_cell(t->map, t->from);
    const NclsCursorCell* to = ncls_cursor_map_cell(t->map, t->to);
    // A missing start cell counts as (0, 0). A missing target falls back to the start position, so
    // the marker then hops on the spot instead of flying to the corner.
    t->from_x = from ? (int16_t)from->ops->x(from) : 0;
    t->from_y = from ? (int16_t)from->ops->y(from) : 0;
    t->to_x = to ? (int16_t)to->ops->x(to) : t->from_x;
    t->to_y = to ? (int16_t)to->ops->y(to) : t->from_y;
    // Record 6 is the marker, and Task1704 draws it only while this flag is set. Clearing it hides
    // the resting marker, which would otherwise be seen together with the hopping one.
    ncls_slot_table_set_flag(t->table, 6, false);
    t->frames = 0;
}
void ncls_task1604_stop(NclsTask* task) {
    auto* t = (NclsTask1604*)task;
    // The record is copied before the flag is raised, so the resting marker comes back only after
    // the copy has been made.
    ncls_slot_table_copy_up(t->table, 6);
    ncls_slot_table_set_flag(t->table, 6, true);
}

void ncls_task1605_start(NclsTask* task) {
    auto* t = (NclsTask1605*)task;
    // Three children in a row: the wait for the sound, the group with that sound and the moving
    // piece, then a closing sound.
    spawn_wait(task, 1, 268, true);
    spawn_group(task, "Task1605Group", [t](NclsTask* g) {
        spawn_sound(g, 1, 268, 128, 0, 0, true);
        spawn_built<NclsTask1606, ncls_spawn_task1606, ncls_task1606_dtor>(g, [t](NclsTask1606* p) {
            ncls_task1606_ctor(p, t->record_a, t->record_b, t->picture, t->map, t->table);
        });
    });
    spawn_sound(task, 2, 15, 128, 0, 0, true);
}
// Runs when the owner stops, so the banks are copied after the piece has moved and not while
// Task1606 still reads its cells.
void ncls_task1605_stop(NclsTask* t) { ncls_slot_table_copy_banks(((NclsTask1605*)t)->table); }

void ncls_task1606_start(NclsTask* task) {
    auto* t = (NclsTask1606*)task;
    auto place = [t](int32_t record, int32_t* x, int32_t* y) {
        // Both places are looked up through the records as the opening begins, ahead of the bank
        // copy in ncls_task1605_stop. A record without a cell gives (0, 0); unlike Task1604, the
        // target does not fall back to the start.
        const NclsCursorCell* c = ncls_cursor_map_cell(t->map, (int32_t)ncls_slot_table_get_cell(t->table, record, true));
        *x = c ? (int16_t)c->ops->x(c) : 0;
        *y = c ? (int16_t)c->ops->y(c) : 0;
    };
    place(t->record_a, &t->from_x, &t->from_y);
    place(t->record_b, &t->to_x, &t->to_y);
    t->frames = 0;
}
// Sets the state straight to open, which skips the rest of the opening.
void ncls_task1606_show_now(NclsTask* t) { fading(t)->state = kNclsOpen; }

void ncls_task1607_start(NclsTask* task) {
    const NclsData& d = ncls_data();
    spawn_wait(task, 1, 102, true);
    // The group is a Task1608 instead of a plain one because it has to close the fade layer after
    // a fixed number of steps. It is filled before it is spawned, and the local prototype is
    // destroyed afterwards.
    NclsTask1608 group;
    ncls_task1608_ctor(&group);
    spawn_sound(&group, 1, 102, 128, 0, 0, true);
    spawn_built<NclsTask1101, ncls_spawn_task1101, ncls_task1101_dtor>(&group, [&](NclsTask1101* p) {
        ncls_task1101_ctor(p, d.fade_colour, (int32_t)d.fade_layer, true, 1.0f, 0);
        // Set on the prototype, before spawn_built makes the child from it.
        ncls_task1100_set_duration(p, 15);
    });
    ncls_spawn_task1608(task, &group);
    ncls_task1608_dtor(&group);
}
void ncls_task1607_stop(NclsTask* t) { ncls_slot_table_copy_banks(((NclsTask1607*)t)->table); }

void ncls_task1608_start(NclsTask* t) { ((NclsTask1608*)t)->countdown = 150; }
void ncls_task1608_step(NclsTask* task) {
    auto* t = (NclsTask1608*)task;
    // The children are stepped first, so on the step that closes the fade it has already had its
    // turn.
    ncls_task_step(task);
    // The value is tested before it is lowered: starting from 150, the test holds on the 150th
    // step. The counter then goes on to 0 and below, so the close is not repeated. The fade may
    // have ended by then, hence the null check.
    if (t->countdown-- == 1)
        if (NclsTask* fade = ncls_task_find_child(task, kNclsType1101, 0)) fade->ops->close(fade);
}

void ncls_task1609_start(NclsTask* t) { ((NclsTask1609*)t)->countdown = 30; }
void ncls_task1609_step(NclsTask* task) {
    auto* t = (NclsTask1609*)task;
    // Tests the old value, so a start of 30 finishes on the 31st step: 30 down to 1 pass, and 0
    // ends it. The subtraction is unsigned, which keeps it defined for any value.
    const uint32_t before = (uint32_t)t->countdown;
    t->countdown = (int32_t)(before - 1);
    if (before == 0) ncls_task1602_finish(task);
}

void ncls_task1610_start(NclsTask* task) {
    auto* t = (NclsTask1610*)task;
    spawn_wait(task, 1, 414, true);
    // The owner supplies the sound and the record; the marker's move itself, with its table
    // changes, belongs to Task1611.
    spawn_group(task, "Task1610Group", [t](NclsTask* g) {
        spawn_sound(g, 1, 414, 128, 150, 0, true);
        spawn_built<NclsTask1611, ncls_spawn_task1611, ncls_task1611_dtor>(
            g, [t](NclsTask1611* p) { ncls_task1611_ctor(p, t->record, t->table, t->map); });
    });
}

void ncls_task1611_start(NclsTask* task) {
    auto* t = (NclsTask1611*)task;
    t->countdown = 30;
    // Hides the resting marker of Task1704 while this task draws its own.
    ncls_slot_table_set_flag(t->table, 6, false);
    // The marker goes from the cell of its own record, 6, to the cell of the given record. Both
    // codes are kept now because ncls_task1611_stop copies record 6 later.
    t->from = (int32_t)ncls_slot_table_get_cell(t->table, 6, true);
    t->to = (int32_t)ncls_slot_table_get_cell(t->table, t->record, true);
}
void ncls_task1611_stop(NclsTask* task) {
    auto* t = (NclsTask1611*)task;
    // The same order as in ncls_task1604_stop: first the copy, then the marker is shown again.
    ncls_slot_table_copy_up(t->table, 6);
    ncls_slot_table_set_flag(t->table, 6, true);
}
void ncls_task1611_shown_wait(NclsTask* task) {
    auto* t = (NclsTask1611*)task;
    // Closes on the 30th step of the open phase. Closing then draws the marker at the target cell.
    if (t->countdown-- == 1) close_self(task);
}

// ---------------------------------------------------------------------------------------------
// Animations

void ncls_task1601_step(NclsTask* task) {
    auto* t = (NclsTask1601*)task;
    const NclsData& d = ncls_data();
    // Taken before the countdown is lowered, so the alpha runs from 90/90 = 255 on the first step
    // down to 1/90, about 2, on the last.
    const uint8_t colour[4] = {255, 255, 255, alpha_from((float)t->countdown / 90.0f)};
    RefHandle h = ncls_request_by_key(gutil_registry, d.board_sheet, true);
    if (ncls_ptr_get(&h))
        for (int32_t x : {205, 241}) {
            RefHandle copy;
            // The sprite call gets its own copy of the handle, released after the call, so that
            // `h` still holds the texture for the second bar.
            handle_copy(&copy, &h);
            ncls_io().sprite(x, 259, (int32_t)d.board_depth - 1, 30, 9, &copy, colour, false, 1, 481.0f, 123.0f,
                             30.0f, 9.0f);
            handle_release(&copy);
        }
    // Counts even when the sheet is not loaded yet, so a late picture shortens the visible fade
    // but does not hold up the sequence.
    if (--t->countdown == 0) ncls_finish(task);
    handle_release(&h);
}

void ncls_task1604_step(NclsTask* task) {
    auto* t = (NclsTask1604*)task;
    const NclsData& d = ncls_data();
    // Draws frames 0 to 29, so the last position is 29/30 of the way. The landing point itself is
    // left to the resting marker, shown again by the stop.
    const Point p = arc(t->from_x, t->from_y, t->to_x, t->to_y, (float)t->frames / 30.0f);
    RefHandle h = ncls_request_by_key(gutil_registry, d.marker, true);
    if (ncls_ptr_get(&h)) {
        // Turns 24 degrees a frame, converted to radians. Over 30 frames that is 720 degrees, two
        // full turns, so the marker lands upright.
        float angle = (float)(t->frames * 24) * 0.017453f;
        // Mirrors the spin when the map does not run forward.
        if (!ncls_cursor_map_get_forward(t->map)) angle = -angle;
        RefHandle copy;
        handle_copy(&copy, &h);
        ncls_io().sprite_turned(p.x - 10, p.y - 30, (int32_t)d.piece_depth, 20, 40, &copy, d.hop_colour, 0, 0, 0.0f,
                                0.0f, 64.0f, 128.0f, angle);
        handle_release(&copy);
    }
    // The limit holds the count at 30, so a further step cannot carry the arc beyond its end.
    if (t->frames <= 29) t->frames++;
    if (t->frames == 30) ncls_finish(task);
    handle_release(&h);
}

void ncls_task1606_draw(NclsTask1606* t, float factor) {
    const NclsData& d = ncls_data();
    bool placed = true;
    Point p = {};
    switch (ncls_task1100_get_phase(t)) {
    case kNclsOpening: p = {(int16_t)t->from_x, (int16_t)t->from_y}; break;
    case kNclsOpen:
        // The count advances in the drawing itself, so the move takes 60 draws in the open phase.
        // The last of them is at 59/60, and the closing phase then holds the piece exactly at the
        // target.
        p = arc((int16_t)t->from_x, (int16_t)t->from_y, (int16_t)t->to_x, (int16_t)t->to_y, (float)t->frames / 60.0f);
        if (t->frames <= 59) t->frames++;
        if (t->frames == 60) close_self(t);
        break;
    case kNclsClosing: p = {(int16_t)t->to_x, (int16_t)t->to_y}; break;
    // In any other phase nothing is drawn, but with_picture below is still called for the sheet.
    default: placed = false;
    }
    with_picture(d.board_sheet, true, [&](const EngineResource*, const RefHandle* copy) {
        if (!placed) return;
        const uint8_t colour[4] = {255, 255, 255, alpha_from(factor)};
        // The side is 32 times the factor: 16 at 0.5 and 32 at 1. The offset from the cell's point
        // is fixed, so the piece grows from its upper left corner and not from its middle.
        const int32_t s = gutil_trunc_int(factor * 16.0f + factor * 16.0f);
        // Pictures count from 1 and lie side by side, 64 wide: picture 1 starts at 0 and picture 3
        // at 128. A value of 0 would give -64.
        ncls_io().sprite(p.x - 10, p.y - 30, (int32_t)d.moving_depth, s, s, copy, colour, false, 1,
                         (float)(64 * (t->picture - 1)), 283.0f, 64.0f, 64.0f);
    });
}

void ncls_task1611_draw(NclsTask1611* t, float factor) {
    const int32_t phase = ncls_task1100_get_phase(t);
    // Stays null outside the opening and closing phases, and draw_marker_at then draws nothing.
    const NclsCursorCell* c = nullptr;
    if (phase == kNclsOpening) c = ncls_cursor_map_cell(t->map, t->from);
    if (phase == kNclsClosing) c = ncls_cursor_map_cell(t->map, t->to);
    draw_marker_at(c, alpha_from(factor));
}
