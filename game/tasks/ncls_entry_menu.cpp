// The entry menu (2000): a window of three slots over the current id and the ids of the entry
// list, its entries (2001) gliding between slot positions, its back prompt (2002), the repair of
// the window every step and the pad input that moves the highlight, scrolls, confirms or cancels.
#include <cstddef>

#include "game/tasks/ncls_classes.h"
#include "game/tasks/ncls_entry.h"
#include "game/util/scaled_draw.h"
#include "platform_modules/plt.h"

using namespace ncls_detail;

namespace {

// Finds the plain group task that on_activate_2000 spawns to hold the entries. It is null before
// that and once the group has gone, so callers have to cope with null.
NclsTask* group_of(const NclsTask2000* t) { return ncls_task_find_child(t, kNclsTypeTask, 0); }

// Every entry task of the group, in child order.
template <typename F>
void for_each_entry(NclsTask* group, F&& f) {
    if (!group) return;
    // The search resumes at i + 1 after each call, so f may close or retarget an entry but must
    // not remove or insert children of the group: the indexes would shift, and an entry would be
    // skipped or visited twice.
    for (int32_t i = ncls_task_find_child_index(group, kNclsType2001, 0); i >= 0;
         i = ncls_task_find_child_index(group, kNclsType2001, i + 1))
        f((NclsTask2001*)ncls_task_child_at(group, i));
}

int32_t id_at(const NclsListNode* n) { return ((const NclsEntry*)n->value)->id; }

// The last entry's id differs from the entry's: there are entries after the window.
bool more_after(const NclsTask2000* t, const NclsTask2001* e) {
    // The empty test comes first because an empty list's tail.prev is no entry, and id_at would
    // read an id through it. A null e, meaning an empty slot, gives false.
    return e && !ncls_list_empty(t->entries) && id_at(t->entries->tail.prev) != e->entry_id;
}

// Installed as on_stop, so the choice made in ncls_task2000_update is reported only when the menu
// stops. A menu that stops with result 0 sends nothing.
void report(NclsTask* task) {
    auto* t = (NclsTask2000*)task;
    switch (t->result) {
    case 1: {
        NclsMessage2010 m;
        ncls_msg_ctor_n(&m, t);
        NclsMsgClass<NclsMessage2010, kNclsMsg2010>::send(t, &m);
        ncls_msg_dtor(&m);
        break;
    }
    case 2: {
        NclsMessage2012 m;
        // ncls_task2000_update has already overwritten current_id with the picked id, so the
        // message carries the new one.
        ncls_msg_ctor_n(&m, t, t->current_id);
        NclsMsgClass<NclsMessage2012, kNclsMsg2012>::send(t, &m);
        ncls_msg_dtor(&m);
        break;
    }
    case 3: {
        NclsMessage2000Cancel m;
        ncls_msg_ctor_n(&m, t);
        NclsMsgClass<NclsMessage2000Cancel, kNclsMsgBase>::send(t, &m);
        ncls_msg_dtor(&m);
        break;
    }
    default:
        break;
    }
}

void on_activate_2000(NclsTask* task) {
    auto* t = (NclsTask2000*)task;
    const NclsEntryData& d = ncls_entry_data();
    // The group here is a prototype on the stack: the spawn gives the tree its own copy and this
    // one is destroyed at once. It has to be spawned before the first entry, which finds it
    // through group_of.
    NclsTask group;
    ncls_task_base_ctor(&group, "EntryGroup", false, false);
    ncls_spawn_plain_task(t, &group);
    ncls_task_dtor(&group);
    spawn_built<NclsTask1102, ncls_spawn_task1102, ncls_task1102_dtor>(t, [&](NclsTask1102* p) {
        ncls_task1102_ctor(p, 0, d.menu_title, nullptr, nullptr, 240, 32, (int32_t)d.popup_depth, true, 0, false);
    });
    spawn_built<NclsTask2002, ncls_spawn_task2002, ncls_task2002_dtor>(t, ncls_task2002_ctor);
    // Only the current id gets an entry here, put straight into the top visible slot without a
    // glide. The ids of the list are filled in later by ncls_task2000_step.
    if (NclsTask* g = group_of(t))
        spawn_built<NclsTask2001, ncls_spawn_task2001, ncls_task2001_dtor>(g, [t](NclsTask2001* p) {
            ncls_task2001_ctor(p, t->current_id, t);
            ncls_task2001_place(p, 0);
        });
    t->cursor = 0;
    t->result = 0;
}

const NclsTaskOps kOps2000 = [] {
    NclsTaskOps o = task_ops<NclsTask2000, ncls_task2000_dtor>(on_activate_2000, ncls_task_no_message,
                                                               ncls_task2000_step, ncls_task2000_update);
    o.on_stop = report;
    return o;
}();

void move_and_draw(NclsTask2001* t, float opacity) {
    // Moving first lets the frame draw at the new position. The opening, open and closing states
    // share this hook, so an entry sent to slot 0 or 4 goes on gliding while it closes.
    ncls_task2001_move(t);
    ncls_task2001_draw(t, opacity);
}
using Hooks2001 = Hooks<NclsTask2001, move_and_draw>;
const NclsTask1100Ops kOps2001 =
    class_ops<NclsTask2001, ncls_task2001_dtor>(Hooks2001::opening, Hooks2001::open, Hooks2001::closing);

using Hooks2002 = Hooks<NclsTask2002, ncls_task2002_draw>;
const NclsTask1100Ops kOps2002 =
    class_ops<NclsTask2002, ncls_task2002_dtor>(Hooks2002::opening, Hooks2002::open, Hooks2002::closing);

// Spawns an entry at position place and lets it glide to slot. The sequence shown is current_id
// followed by the list. With front set, it is the node after the wanted id, so the id comes from
// the previous node, or is current_id when it is the list's first node. Without front, the id is
// the node's own.
void entry_at_slot(NclsTask2000* t, NclsTask* group, NclsListNode* it, int32_t place, int32_t slot, bool front) {
    const NclsListNode* first = t->entries->head.next;
    NclsTask2001 e;
    ncls_task2001_ctor(&e, front ? (it == first ? t->current_id : id_at(it->prev)) : id_at(it), t);
    ncls_task2001_place(&e, place);
    ncls_task2001_set_slot(&e, slot);
    if (front)
        ncls_spawn_task2001_at(group, 0, &e);
    else
        ncls_spawn_task2001(group, &e);
    ncls_task2001_dtor(&e);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// 2000

void ncls_task2000_ctor(NclsTask2000* t, NclsEntryList* entries) {
    ncls_task_base_ctor(t, "Task2000", false, true);
    ncls_root_init(&t->iface, &iface_ops<NclsTask2000, ncls_task2000_dtor, &NclsTask2000::iface>);
    t->ops = &kOps2000;
    t->cursor = 0;
    t->result = 0;
    // The list is borrowed: the step reads it through this pointer and the destructor leaves it
    // alone, so it has to outlive the menu.
    t->entries = entries;
    t->current_id = 0;
    t->marker = 1;
    t->type_id = kNclsType2000;
    t->activatable = 1;
}
void ncls_task2000_copy_ctor(NclsTask2000* t, const NclsTask2000* source) {
    copy_like<NclsTask2000, NclsTask, ncls_task_copy_ctor>(t, source);
    ncls_root_ctor_small(&t->iface, &source->iface);
}
void ncls_task2000_dtor(NclsTask2000* t) {
    ncls_identity_b(&t->iface);
    ncls_task_dtor(t);
}
NclsTask* ncls_spawn_task2000(NclsTask* parent, const NclsTask2000* prototype) {
    return ncls_spawn<NclsTask2000, ncls_task2000_copy_ctor>(parent, prototype);
}

// k counts visible slots from 0 while slot counts from 1, so k = 0 looks for slot 1. An entry
// closed because its id left the list keeps its slot and is still found here until it leaves the
// group, which holds back its replacement.
NclsTask2001* ncls_task2000_find_entry(NclsTask2000* t, int32_t k) {
    NclsTask2001* found = nullptr;
    for_each_entry(group_of(t), [&](NclsTask2001* e) {
        if (!found && e->slot == k + 1) found = e;
    });
    return found;
}

void ncls_task2000_close_all(NclsTask2000* t) {
    NclsTask* group = group_of(t);
    // Lets the group finish once the last of the entries closed below has left it.
    if (group) group->finish_when_childless = 1;
    if (NclsTask* c = ncls_task_find_child(t, kNclsType1102, 0)) c->ops->close(c);
    if (NclsTask* c = ncls_task_find_child(t, kNclsType2002, 0)) c->ops->close(c);
    for_each_entry(group, [](NclsTask2001* e) { e->ops->close(e); });
}

// Repairs the window in a fixed order, since each pass relies on the slots the earlier ones have
// set: the back fill, for instance, continues from the last occupied slot, which the front fill or
// the closed gap may just have changed.
void ncls_task2000_step(NclsTask* task) {
    auto* t = (NclsTask2000*)task;
    ncls_task_step(t);
    // After a decision the repair has to stop, or it would spawn new entries in place of those
    // ncls_task2000_close_all is closing.
    if (t->result != 0) return;
    NclsTask* group = group_of(t);
    if (!group || !t->entries) return;
    NclsEntryList* list = t->entries;
    NclsListNode* const first = list->head.next;
    NclsListNode* const tail = &list->tail;

    // Entries whose id has left the sequence.
    for_each_entry(group, [&](NclsTask2001* e) {
        // The current id heads the sequence without being looked up in the list, so its entry
        // stays even when the list lacks it.
        if (e->entry_id == t->current_id) return;
        for (NclsListNode* n = first; n != tail; n = n->next)
            if (id_at(n) == e->entry_id) return;
        // This is called again on each step for as long as the entry remains in the group, so
        // close has to bear repeated calls.
        e->ops->close(e);
    });

    // Filling from the front, up to the first occupied slot.
    int32_t top = 0;
    while (top < 3 && !ncls_task2000_find_entry(t, top)) top++;
    NclsListNode* it = first;
    if (top != 3) {
        // With current_id 0, list ids 5, 7, 9 and only the bottom slot holding 7, top is 2. The
        // search stops at node 7 and one step back gives node 5. The loop then spawns the id
        // before 5, which is 0, and next the id before 7, which is 5, so the window reads 0, 5, 7.
        const int32_t id = ncls_task2000_find_entry(t, top)->entry_id;
        while (it != tail && id_at(it) != id) it = it->next;
        for (int32_t i = 0; i < top - 1; i++)
            if (it != first) it = it->prev;
    }
    for (int32_t e = 0; e < top; e++) {
        entry_at_slot(t, group, it, -1, e, true);
        // At the tail the list's last id has just been spawned and the sequence is used up. With
        // an empty list this ends after current_id alone.
        if (it == tail) break;
        it = it->next;
    }

    // A gap in the middle closes from below.
    if (ncls_task2000_find_entry(t, 0) && ncls_task2000_find_entry(t, 2) && !ncls_task2000_find_entry(t, 1))
        ncls_task2001_slot_down(ncls_task2000_find_entry(t, 2));

    // Filling from the back, after the last occupied slot.
    int32_t last = 2;
    while (last >= 0 && !ncls_task2000_find_entry(t, last)) last--;
    it = first;
    // When the last occupied slot shows current_id, the next id is the list's first, where it
    // already points. Otherwise it moves to the node behind the entry's own.
    if (const NclsTask2001* e = ncls_task2000_find_entry(t, last); e && e->entry_id != t->current_id) {
        while (it != tail && id_at(it) != e->entry_id) it = it->next;
        if (it != tail) it = it->next;
    }
    for (int32_t m = last + 1; m <= 2; m++) {
        // The new entry starts at the fifth position, past the window, and glides into its slot.
        if (it != tail) entry_at_slot(t, group, it, 3, m, false);
        if (it != tail) it = it->next;
    }

    while (t->cursor > 0 && !ncls_task2000_find_entry(t, t->cursor)) t->cursor--;

    const uint8_t* colour = ncls_entry_data().marker_colour;
    // The sequence begins with current_id, so another id in the top slot means that entries
    // precede the window.
    if (const NclsTask2001* e = ncls_task2000_find_entry(t, 0); e && e->entry_id != t->current_id)
        for_each_entry(group, [&](NclsTask2001*) { ncls_io().mark_a(240, 58, 4800, 100, colour, 3); });
    if (more_after(t, ncls_task2000_find_entry(t, 2))) ncls_io().mark_b(240, 230, 4800, 100, colour, 3);
}

// At most one button acts per call, tested in the order written. A press that can do nothing
// returns before its sound.
void ncls_task2000_update(NclsTask* task) {
    auto* t = (NclsTask2000*)task;
    if (t->result != 0) return;
    const NclsIo& io = ncls_io();
    NclsTask* group = group_of(t);
    if (io.button(12, 0)) {
        if (t->cursor > 0) {
            if (!ncls_task2000_find_entry(t, t->cursor - 1)) return;
            t->cursor--;
        } else {
            const NclsTask2001* e = ncls_task2000_find_entry(t, 0);
            if (!e || e->entry_id == t->current_id) return;
            // This raises every slot number by one: the entry in slot 3 goes to 4 and closes, slot
            // 1 falls free, and the front fill of the step brings in the preceding id there. The
            // cursor stays at 0 and so highlights the newcomer.
            for_each_entry(group, ncls_task2001_slot_up);
        }
        play_effect(1);
    } else if (io.button(14, 0)) {
        if (t->cursor <= 1) {
            if (!ncls_task2000_find_entry(t, t->cursor + 1)) return;
            t->cursor++;
        } else {
            if (!t->entries || !more_after(t, ncls_task2000_find_entry(t, 2))) return;
            for_each_entry(group, ncls_task2001_slot_down);
        }
        play_effect(1);
    } else if (io.button(16, 0)) {
        const NclsTask2001* e = ncls_task2000_find_entry(t, t->cursor);
        if (!e) return;
        if (e->entry_id == t->current_id) {
            t->result = 1;
        } else {
            // The id must be stored before the menu stops, because report sends current_id.
            t->current_id = e->entry_id;
            t->result = 2;
        }
        ncls_task2000_close_all(t);
        play_effect(2);
    } else if (io.button(17, 0)) {
        t->result = 3;
        ncls_task2000_close_all(t);
        play_effect(8);
    }
}

// ---------------------------------------------------------------------------------------------
// 2001

void ncls_task2001_ctor(NclsTask2001* t, int32_t entry_id, NclsTask2000* menu) {
    ncls_task1100_ctor(t, "Task2001");
    t->ops = &kOps2001.task;
    t->menu = menu;
    t->entry_id = entry_id;
    t->slot = 0;
    t->move_frames = 0;
    t->type_id = kNclsType2001;
}
void ncls_task2001_copy_ctor(NclsTask2001* t, const NclsTask2001* source) {
    copy_like<NclsTask2001, NclsTask1100, ncls_task1100_copy_ctor>(t, source);
}
void ncls_task2001_dtor(NclsTask2001* t) { ncls_task1100_dtor(t); }
NclsTask* ncls_spawn_task2001(NclsTask* parent, const NclsTask2001* prototype) {
    return ncls_spawn<NclsTask2001, ncls_task2001_copy_ctor>(parent, prototype);
}
NclsTask* ncls_spawn_task2001_at(NclsTask* parent, int32_t index, const NclsTask2001* prototype) {
    return ncls_spawn_at<NclsTask2001, ncls_task2001_copy_ctor, true>(parent, index, prototype);
}

// Jumps to a position without a glide. k runs from -1 to 3 and is not checked here; it indexes the
// five slot positions as k + 1.
void ncls_task2001_place(NclsTask2001* t, int32_t k) {
    t->slot = k + 1;
    const int32_t* p = ncls_entry_data().slot_positions[k + 1];
    t->x = (float)p[0];
    t->y = (float)p[1];
}

// Sets only the target and leaves x and y for ncls_task2001_move to change. A k outside -1 to 3 is
// ignored, and the two outer places close the entry.
void ncls_task2001_set_slot(NclsTask2001* t, int32_t k) {
    if (k < -1 || k > 3) return;
    t->slot = k + 1;
    t->move_frames = 15;
    if (k == -1 || t->slot == 4) t->ops->close(t);
}

void ncls_task2001_slot_down(NclsTask2001* t) {
    if (t->slot <= 0) return;
    t->slot--;
    t->move_frames = 15;
    if (t->slot == 0) t->ops->close(t);
}

void ncls_task2001_slot_up(NclsTask2001* t) {
    if (t->slot > 3) return;
    t->slot++;
    t->move_frames = 15;
    if (t->slot == 4) t->ops->close(t);
}

// The counter drops before use, so 15 gives the divisors 14 down to 1. Covering 1/d of the
// remaining way each time makes equal steps: from y 20 to 70 each is 50/14, about 3.57, and the
// last, with d = 1, lands on the target. A new target in mid-glide starts from wherever the entry
// is.
void ncls_task2001_move(NclsTask2001* t) {
    t->move_frames--;
    if (t->move_frames <= 0 || t->slot < 0 || t->slot > 4) return;
    const int32_t* p = ncls_entry_data().slot_positions[t->slot];
    const float d = (float)t->move_frames;
    t->x = t->x + ((float)p[0] - t->x) / d;
    t->y = t->y + ((float)p[1] - t->y) / d;
}

void ncls_task2001_draw(NclsTask2001* t, float opacity) {
    const NclsIo& io = ncls_io();
    const NclsEntryData& d = ncls_entry_data();
    uint8_t a = alpha_of(opacity);
    // The cursor counts from 0 and the slot from 1. Every entry but the highlighted one is drawn
    // at half alpha, 255 becoming 127, and so are those in the outer places 0 and 4.
    if (!t->menu || t->menu->cursor != t->slot - 1) a = (uint8_t)(a >> 1);
    const uint8_t colour[4] = {255, 255, 255, a};
    const int32_t depth = (int32_t)d.menu_depth;
    io.box(0, gutil_trunc_int(t->x), gutil_trunc_int(t->y), depth, 352, 44, colour, 3);
    const char* label = d.entry_label ? d.entry_label : "";
    const int32_t w = io.text_width(label, 0, 0, 0);
    const ScaledTraceBox box("notice", (float)gutil_trunc_int(t->x), (float)gutil_trunc_int(t->y), 352, 44);
    // Centres the label in the 352 wide box: a width of 100 starts it 126 to the right of the
    // box's left edge.
    io.text(gutil_trunc_int(t->x + (float)((352 - w) / 2)), gutil_trunc_int(t->y + 8.0f), depth, label, 0, 0, 0,
            colour);
}

// ---------------------------------------------------------------------------------------------
// 2002

void ncls_task2002_ctor(NclsTask2002* t) {
    ncls_task1100_ctor(t, "Task2002");
    t->ops = &kOps2002.task;
    t->type_id = kNclsType2002;
}
void ncls_task2002_copy_ctor(NclsTask2002* t, const NclsTask2002* source) {
    ncls_task1100_copy_ctor(t, source);
    // The type has no fields of its own, so after the base copy only the table and the type id
    // need setting; ncls_task2000_close_all finds the prompt by that id.
    t->ops = &kOps2002.task;
    t->type_id = kNclsType2002;
}
void ncls_task2002_dtor(NclsTask2002* t) { ncls_task1100_dtor(t); }
NclsTask* ncls_spawn_task2002(NclsTask* parent, const NclsTask2002* prototype) {
    return ncls_spawn<NclsTask2002, ncls_task2002_copy_ctor>(parent, prototype);
}

void ncls_task2002_draw(NclsTask2002*, float opacity) {
    const NclsIo& io = ncls_io();
    const NclsEntryData& d = ncls_entry_data();
    const uint8_t colour[4] = {255, 255, 255, alpha_of(opacity)};
    const int32_t depth = (int32_t)d.popup_depth;
    io.box(0, 346, 238, depth, 60, 20, colour, 3);
    const ScaledTraceBox box("prompt_panel", 346, 238, 60, 20);
    // The label is drawn inside the callback as well, so it appears only together with its icon.
    with_picture(ncls_entry_icon_sheet_a(), true, [&](const EngineResource*, const RefHandle* copy) {
        io.sprite(350, 240, depth, 19, 16, copy, colour, false, 1, 4.0f, 57.0f, 24.0f, 20.0f);
        io.text(374, 230, depth, d.back_label ? d.back_label : "", 0, -2, 0, colour);
    });
}
