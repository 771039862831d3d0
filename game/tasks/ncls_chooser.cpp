// The record choosers (1402, 1405) and their value strips (1403, 1406) and portraits (1404, 1407).
#include <initializer_list>

#include "game/tasks/ncls_classes.h"
#include "game/tasks/ncls_task.h"
#include "game/util/scaled_draw.h"

using namespace ncls_detail;

namespace {

// A text box of the choosers at the panel depth, its right edge at 468 or centred on the screen.
void spawn_box(NclsTask* t, int32_t hold, const char* text, int32_t x, int32_t y, uint32_t anchor) {
    // The box is a prototype: the spawn call takes it by const pointer and the local is destroyed
    // straight after, so nothing may keep a pointer to it.
    NclsTask1102 box;
    ncls_task1102_ctor(&box, hold, text, nullptr, nullptr, x, y, ncls_data().depth_panel, true, anchor, false);
    ncls_spawn_task1102(t, &box);
    ncls_task1102_dtor(&box);
}

// The value text of value `position` of the record in bank 0.
void spawn_value_box(NclsTask* t, NclsSlotTable* table, int32_t record, int32_t position) {
    // The number stored in the table is itself the key of a global record. When no record is
    // found, the box is still spawned, with a null text.
    const NclsRecord32* e = ncls_global_record32_at(ncls_slot_table_get_value(table, record, position, false));
    spawn_box(t, 0, e ? e->text : nullptr, 468, 220, 2);
}

// `start` is an index into the whole child list, not a count of children of that type. The search
// resumes at i + 1, so `f` must not remove the child during the call, or the one that moves into
// its place would be skipped.
template <typename F>
void for_each_child(NclsTask* t, int32_t type, int32_t start, F&& f) {
    for (int32_t i = ncls_task_find_child_index(t, type, start); i >= 0; i = ncls_task_find_child_index(t, type, i + 1))
        f(ncls_task_child_at(t, i));
}

// Text boxes are searched from index 1, which spares the header at index 0. This holds because
// both build methods spawn the header before any other child. The strip and portrait are searched
// from index 0.
void close_children_of(NclsTask* t, int32_t strip, int32_t portrait) {
    for (int32_t type : {strip, portrait}) for_each_child(t, type, 0, [](NclsTask* c) { c->ops->close(c); });
    for_each_child(t, kNclsType1102, 1, [](NclsTask* c) { c->ops->close(c); });
}

// The header is the first text box.
void close_header(NclsTask* t) {
    if (NclsTask* h = ncls_task_find_child(t, kNclsType1102, 0)) h->ops->close(h);
}

// Text boxes follow the shown flag; false when nothing else may act this frame.
bool read_shown(NclsTask* t, uint8_t* shown) {
    *shown = !ncls_io().held(17, 0);
    // Text boxes carry their own visibility flag and have to be told. Strips and portraits need no
    // call here, because their draw code reads `shown` through the owner pointer on each draw.
    for_each_child(t, kNclsType1102, 0, [&](NclsTask* c) { ((NclsTask1102*)c)->visible = *shown; });
    return *shown;
}

// Moves the value position left (15) or right (13) over `last` + 1 positions; true when it moved,
// with the value box replaced.
bool step_value(NclsTask* t, NclsSlotTable* table, int32_t record, int32_t* pos, int32_t last, bool left) {
    // Filled values are taken to be packed from position 0, with 0 meaning empty. With `last` 4
    // and values in positions 0 to 2, left from 0 goes to 4 and walks back to 2, while right from
    // 2 finds position 3 empty and returns to 0.
    const int32_t before = *pos;
    if (left) {
        if (--*pos < 0) {
            *pos = last;
            while (*pos > 0 && ncls_slot_table_get_value(table, record, *pos, false) == 0) --*pos;
        }
    } else if (++*pos > last || ncls_slot_table_get_value(table, record, *pos, false) == 0) {
        *pos = 0;
    }
    // A record with a single value comes back to position 0 in either direction, so its box is not
    // rebuilt and no sound plays.
    if (*pos == before) return false;
    // Starting at index 1 again keeps the header and closes just the value box.
    for_each_child(t, kNclsType1102, 1, [](NclsTask* c) { c->ops->close(c); });
    spawn_value_box(t, table, record, *pos);
    play_effect(1);
    return true;
}

// The owner's type is taken from the strip class, so one helper serves both choosers. Parent and
// owner are the same task in practice, but the owner is passed with its full type so that drawing
// can read `shown` and `value_pos`.
template <typename T, void (*Ctor)(T*, int32_t, NclsSlotTable*, decltype(T::owner)), NclsTask* (*Spawn)(NclsTask*, const T*),
          void (*Dtor)(T*)>
void spawn_strip(NclsTask* parent, int32_t record, NclsSlotTable* table, decltype(T::owner) owner) {
    T p;
    Ctor(&p, record, table, owner);
    Spawn(parent, &p);
    Dtor(&p);
}
template <typename T, void (*Ctor)(T*, int32_t, decltype(T::owner)), NclsTask* (*Spawn)(NclsTask*, const T*),
          void (*Dtor)(T*)>
void spawn_portrait(NclsTask* parent, int32_t kind, decltype(T::owner) owner) {
    T p;
    Ctor(&p, kind, owner);
    Spawn(parent, &p);
    Dtor(&p);
}

// Buttons 4 and 11 report to the parent.
bool report_buttons(NclsTask* t) {
    // Button 4 is tested first, so if both are pressed in the same frame only message 1966 goes
    // out.
    const NclsIo& io = ncls_io();
    if (io.button(4, 0)) {
        NclsMsg1966::notify(t);
        return true;
    }
    if (io.button(11, 0)) {
        NclsMsg1967::notify(t);
        return true;
    }
    return false;
}

// A null `watched` counts as not ended, so a chooser made without one closes only through button
// 16.
bool watched_ended(const NclsTask* watched) { return watched && ncls_get_ptr_a(watched) == 0; }

// task_ops has no parameter for `on_stop`, so the lambda fills that slot before the table becomes
// const. The input method goes into the `active_step` slot, separate from `step`.
const NclsTaskOps kOps1402 = [] {
    NclsTaskOps o = task_ops<NclsTask1402, ncls_task1402_dtor>(ncls_task1402_build, ncls_task_no_message,
                                                               ncls_task1402_step, ncls_task1402_input);
    o.on_stop = ncls_task1402_finish;
    return o;
}();
const NclsTaskOps kOps1405 = [] {
    NclsTaskOps o = task_ops<NclsTask1405, ncls_task1405_dtor>(ncls_task1405_build, ncls_task_no_message,
                                                               ncls_task1405_step, ncls_task1405_input);
    o.on_stop = ncls_task1405_finish;
    return o;
}();

}  // namespace

// ---------------------------------------------------------------------------------------------
// 1402

void ncls_task1402_ctor(NclsTask1402* t, int32_t, NclsSlotTable* table, NclsTask* watched) {
    // The unnamed number is ignored; the first record is picked in ncls_task1402_build. `table`
    // and `watched` are borrowed pointers that the destructor does not free, so both must outlive
    // the task.
    ncls_task_base_ctor(t, "Task1402", false, true);
    t->ops = &kOps1402;
    ncls_root_init(&t->iface, &iface_ops<NclsTask1402, ncls_task1402_dtor, &NclsTask1402::iface>);
    t->table = table;
    t->watched = watched;
    t->record = 0;
    t->value_pos = 0;
    // State 0 means choosing, 1 means closed with a choice, and 2 means build found no usable
    // record. Buttons and the watched task act in state 0 only, and ncls_task1402_finish picks its
    // message by testing for 1.
    t->state = 0;
    t->shown = 1;
    t->activatable = 1;
    t->type_id = kNclsType1402;
}
void ncls_task1402_copy_ctor(NclsTask1402* t, const NclsTask1402* source) {
    // Spawning passes through this copy, so a field added to the class needs a line here as well,
    // or the spawned task will not receive the prototype's value.
    ncls_task_copy_ctor(t, source);
    t->ops = &kOps1402;
    ncls_root_ctor_small(&t->iface, &source->iface);
    t->table = source->table;
    t->watched = source->watched;
    t->record = source->record;
    t->value_pos = source->value_pos;
    t->state = source->state;
    t->shown = source->shown;
}
void ncls_task1402_dtor(NclsTask1402* t) {
    ncls_identity_b(&t->iface);
    ncls_task_dtor(t);
}
NclsTask* ncls_spawn_task1402(NclsTask* parent, const NclsTask1402* prototype) {
    return ncls_spawn<NclsTask1402, ncls_task1402_copy_ctor>(parent, prototype);
}

namespace {

// The current record can't be chosen, nor can one without any set value.
bool usable(const NclsTask1402* t, int32_t r) {
    return r != ncls_slot_table_current(t->table) && ncls_slot_table_count_set(t->table, r) > 0;
}

}  // namespace

// Tests `start` itself first, then goes upward and wraps over the six records; `start` may
// therefore be 6, which is read as 0. Returns -1 when no record is usable.
int32_t ncls_task1402_next_record(const NclsTask1402* t, int32_t start) {
    for (int32_t k = 0; k <= 5; k++)
        if (usable(t, (start + k) % 6)) return (start + k) % 6;
    return -1;
}
// Counting k down from 6 tests `start` first and then goes downward, while the added 6 keeps the
// remainder from being negative. From record 0 the caller passes -1, which gives 5, 4, 3, 2, 1 and
// finally 0.
int32_t ncls_task1402_prev_record(const NclsTask1402* t, int32_t start) {
    for (int32_t k = 6; k >= 1; k--)
        if (usable(t, (start + k) % 6)) return (start + k) % 6;
    return -1;
}

void ncls_task1402_build(NclsTask* task) {
    auto* t = (NclsTask1402*)task;
    const int32_t r = ncls_task1402_next_record(t, 0);
    // With no usable record there is just the notice box. Message 1412 is not sent, and state 2
    // makes finish report 1408 instead of a choice.
    if (r < 0) {
        spawn_box(t, 90, ncls_data().nothing_to_choose, 240, 136, 0);
        t->state = 2;
        return;
    }
    // The header has to be spawned before everything else, because close_children_of spares the
    // text box at index 0.
    spawn_box(t, 0, ncls_data().chooser_headers[0], 468, 84, 2);
    t->record = r;
    ncls_task1402_show_record(t, r);
    t->state = 0;
    NclsMsg1412::notify(t);
}

// The caller must close the children of the previous record first, as nothing is replaced here.
// The position returns to 0 because the new record may have fewer values than the old one.
void ncls_task1402_show_record(NclsTask1402* t, int32_t record) {
    const int32_t kind = ncls_slot_table_get_ident(t->table, record, true);
    spawn_strip<NclsTask1403, ncls_task1403_ctor, ncls_spawn_task1403, ncls_task1403_dtor>(t, record, t->table, t);
    spawn_portrait<NclsTask1404, ncls_task1404_ctor, ncls_spawn_task1404, ncls_task1404_dtor>(t, kind, t);
    t->value_pos = 0;
    spawn_value_box(t, t->table, record, 0);
    play_effect(6);
}

void ncls_task1402_step(NclsTask* task) {
    auto* t = (NclsTask1402*)task;
    ncls_task_step(t);
    // The search starts behind the current record and reaches that record last, so getting it back
    // means there is no other to switch to and the arrows are left out.
    if (t->state == 0 && ncls_task1402_next_record(t, (t->record + 1) % 6) != t->record) {
        const NclsIo& io = ncls_io();
        const int32_t z = ncls_data().depth_panel;
        io.mark_a(270, 106, z, 100, ncls_data().arrow_colour, 3);
        io.mark_b(270, 198, z, 100, ncls_data().arrow_colour, 3);
    }
    // The state test keeps the close from running again on later frames, when the watched task is
    // still ended.
    if (t->state == 0 && watched_ended(t->watched)) ncls_task1402_close(t);
}

void ncls_task1402_input(NclsTask* task) {
    auto* t = (NclsTask1402*)task;
    // read_shown comes first so that the text boxes follow the flag even after closing. While they
    // are hidden no button has an effect.
    if (!read_shown(t, &t->shown) || t->state != 0) return;
    const NclsIo& io = ncls_io();
    // Each branch returns, so at most one action happens per frame, in the order close, change
    // record, change value, report.
    if (io.button(16, 0)) {
        ncls_task1402_close(t);
        return;
    }
    const bool back = io.button(12, 0) != 0;
    if (back || io.button(14, 0)) {
        // A search that finds nothing keeps the record.
        const int32_t r = back ? ncls_task1402_prev_record(t, t->record - 1)
                               : ncls_task1402_next_record(t, t->record + 1);
        // When the current record is the only usable one, the search returns it and the display is
        // left alone, without closing and respawning its children.
        if (r >= 0 && r != t->record) {
            t->record = r;
            ncls_task1402_close_children(t);
            ncls_task1402_show_record(t, r);
        }
        return;
    }
    const bool left = io.button(15, 0) != 0;
    if (left || io.button(13, 0)) {
        // The last position, 4, must match the five icons drawn by ncls_task1403_draw.
        step_value(t, t->table, t->record, &t->value_pos, 4, left);
        return;
    }
    report_buttons(t);
}

// State 1 has to be set before the task stops, or finish would report 1408 rather than the choice.
// The end of the watched task also leads here, so it confirms whatever is selected at that moment.
void ncls_task1402_close(NclsTask1402* t) {
    t->state = 1;
    ncls_task1402_close_children(t);
    close_header(t);
    play_effect(2);
    NclsMsg1413::notify(t);
}

void ncls_task1402_close_children(NclsTask1402* t) { close_children_of(t, kNclsType1403, kNclsType1404); }

void ncls_task1402_finish(NclsTask* task) {
    auto* t = (NclsTask1402*)task;
    if (t->state != 1) {
        NclsMsg1408::notify(t);
        return;
    }
    // The message carries the current record, the chosen record and the chosen value. The value is
    // read from the table only now, so the table must still be valid and unchanged when the task
    // stops.
    NclsMessage1409 m;
    ncls_msg1409_ctor(&m, ncls_slot_table_current(t->table), t->record,
                      ncls_slot_table_get_value(t->table, t->record, t->value_pos, false), t);
    ncls_send_msg1409(t, &m);
    ncls_msg_dtor(&m);
}

// ---------------------------------------------------------------------------------------------
// 1405

void ncls_task1405_ctor(NclsTask1405* t, NclsSlotTable* table, NclsTask* watched) {
    // This chooser has no record field: it works on the table's current record and asks the table
    // for it each time.
    ncls_task_base_ctor(t, "Task1405", false, true);
    t->ops = &kOps1405;
    ncls_root_init(&t->iface, &iface_ops<NclsTask1405, ncls_task1405_dtor, &NclsTask1405::iface>);
    t->table = table;
    t->watched = watched;
    t->value_pos = 0;
    t->closing = 0;
    t->shown = 1;
    t->activatable = 1;
    t->type_id = kNclsType1405;
}
void ncls_task1405_copy_ctor(NclsTask1405* t, const NclsTask1405* source) {
    ncls_task_copy_ctor(t, source);
    t->ops = &kOps1405;
    ncls_root_ctor_small(&t->iface, &source->iface);
    t->table = source->table;
    t->watched = source->watched;
    t->value_pos = source->value_pos;
    t->closing = source->closing;
    t->shown = source->shown;
}
void ncls_task1405_dtor(NclsTask1405* t) {
    ncls_identity_b(&t->iface);
    ncls_task_dtor(t);
}
NclsTask* ncls_spawn_task1405(NclsTask* parent, const NclsTask1405* prototype) {
    return ncls_spawn<NclsTask1405, ncls_task1405_copy_ctor>(parent, prototype);
}

void ncls_task1405_build(NclsTask* task) {
    auto* t = (NclsTask1405*)task;
    const int32_t record = ncls_slot_table_current(t->table);
    // Spawned first for the same reason as in 1402: index 0 is what protects the header.
    spawn_box(t, 0, ncls_data().chooser_headers[1], 468, 84, 2);
    spawn_strip<NclsTask1406, ncls_task1406_ctor, ncls_spawn_task1406, ncls_task1406_dtor>(t, record, t->table, t);
    spawn_portrait<NclsTask1407, ncls_task1407_ctor, ncls_spawn_task1407, ncls_task1407_dtor>(
        t, ncls_slot_table_get_ident(t->table, record, true), t);
    t->value_pos = 0;
    spawn_value_box(t, t->table, record, 0);
    play_effect(6);
    t->closing = 0;
    NclsMsg1412::notify(t);
}

void ncls_task1405_step(NclsTask* task) {
    auto* t = (NclsTask1405*)task;
    ncls_task_step(t);
    // `closing` lets the close run once, although the watched task stays ended on later frames.
    if (t->closing == 0 && watched_ended(t->watched)) ncls_task1405_close(t);
}

void ncls_task1405_input(NclsTask* task) {
    auto* t = (NclsTask1405*)task;
    if (!read_shown(t, &t->shown) || t->closing != 0) return;
    const NclsIo& io = ncls_io();
    if (io.button(16, 0)) {
        ncls_task1405_close(t);
        return;
    }
    const bool left = io.button(15, 0) != 0;
    if (left || io.button(13, 0)) {
        // Six positions, 0 to 5, matching the six icons drawn by ncls_task1406_draw.
        step_value(t, t->table, ncls_slot_table_current(t->table), &t->value_pos, 5, left);
        return;
    }
    report_buttons(t);
}

// Unlike the close of 1402, this one calls ncls_finish itself. `closing` is already set by then,
// so neither step nor input can start a second close.
void ncls_task1405_close(NclsTask1405* t) {
    ncls_task1405_close_children(t);
    close_header(t);
    play_effect(2);
    t->closing = 1;
    NclsMsg1413::notify(t);
    ncls_finish(t);
}

void ncls_task1405_close_children(NclsTask1405* t) { close_children_of(t, kNclsType1406, kNclsType1407); }

// There is no state to test here: the 1946 message goes out whenever the task stops, with the
// value at the last selected position.
void ncls_task1405_finish(NclsTask* task) {
    auto* t = (NclsTask1405*)task;
    const int32_t record = ncls_slot_table_current(t->table);
    NclsMessage1946 m;
    ncls_msg1946_ctor(&m, record, ncls_slot_table_get_value(t->table, record, t->value_pos, false), t);
    ncls_send_msg1946(t, &m);
    ncls_msg_dtor(&m);
}

// ---------------------------------------------------------------------------------------------
// Strips and portraits

namespace {

// Expects `f` from 0 to 1, where 0.5 gives 127. A larger value would wrap in the cast to a byte
// instead of stopping at 255.
uint8_t alpha_byte(float f) { return (uint8_t)gutil_trunc_int(f * 255.0f); }

// The panel grows from its middle line; the icons stay in place and follow only the alpha, the
// selected one at full alpha, the others at half.
template <typename Owner>
void draw_strip(const NclsStripTask<Owner>* t, float f, int32_t x, int32_t w, int32_t icons) {
    // The owner is read on every draw, so it must stay alive as long as its strip does.
    if (!t->owner || !t->owner->shown) return;
    const NclsData& d = ncls_data();
    const NclsIo& io = ncls_io();
    const uint8_t a = alpha_byte(f);
    const uint8_t colour[4] = {255, 255, 255, a};
    // The middle line stays at y = 152: at f = 0 the top is 152 with height 0, at 0.5 it is 132
    // with height 40, and at 1 it is 112 with height 80.
    io.box(0, x, gutil_trunc_int(112.0f + ((1.0f - f) * 80.0f) / 2.0f), d.depth_panel, w, gutil_trunc_int(f * 80.0f),
           colour, 3);
    // The panel is drawn even if the sheet is not ready this frame; just the icons are missing
    // then.
    with_picture(d.ui_sheet, true, [&](const EngineResource*, const RefHandle* sheet) {
        for (int32_t i = 0; i < icons; i++) {
            const int32_t v = ncls_slot_table_get_value(t->table, t->record, i, false);
            // An empty value leaves its place blank, since the x position depends on `i` and not
            // on how many icons were drawn.
            if (v == 0) continue;
            const uint8_t c[4] = {255, 255, 255, i == t->owner->value_pos ? a : (uint8_t)(a >> 1)};
            // Places are 64 apart, starting 8 inside the panel. Values count from 1, so value 1
            // takes the cell at 0 in the sheet and value 3 the one at 128.
            io.sprite(x + 8 + 64 * i, 120, d.depth_panel, 64, 64, sheet, c, false, 1, (float)(64 * (v - 1)), 283, 64,
                      64);
        }
    });
}

// Slides in from the left edge: its centre goes from x = 0 to 96, drawn 4 taller than its quarter.
template <typename Owner>
void draw_portrait(const NclsPortraitTask<Owner>* t, float f) {
    // The range test guards the index into `kind_portraits`; a kind outside it draws nothing.
    if (!t->owner || !t->owner->shown || t->kind < 0 || t->kind >= kNclsKinds) return;
    const NclsData& d = ncls_data();
    const uint8_t colour[4] = {255, 255, 255, alpha_byte(f)};
    with_picture(d.kind_portraits[t->kind], false, [&](const EngineResource* tex, const RefHandle* h) {
        const int32_t tw = (int32_t)ncls_tex_width(tex), th = (int32_t)ncls_tex_height(tex);
        // For a texture 512 wide the drawn width is 128 and half of that is 64, so the left edge
        // runs from -64 at f = 0 to 32 at f = 1.
        ncls_io().sprite(gutil_trunc_int(f * 96.0f - (float)((tw / 2) / 4)), 0, d.depth_panel + 1, tw / 4, th / 4 + 4,
                         h, colour, false, 1, 0, 0, (float)(tw / 4), (float)(th / 4));
    });
}

// Each element class gets one static table of its own. Its opening and closing hooks draw at the
// current progress and its open hook at 1, so a single draw function covers all three phases.
template <typename T, void (*Draw)(T*, float), void (*Dtor)(T*)>
const NclsTask1100Ops kElementOps = class_ops<T, Dtor>(Hooks<T, Draw>::opening, Hooks<T, Draw>::open,
                                                       Hooks<T, Draw>::closing);

template <typename T, void (*Draw)(T*, float), void (*Dtor)(T*)>
void strip_ctor(T* t, const char* name, int32_t type, int32_t record, NclsSlotTable* table,
                decltype(T::owner) owner) {
    ncls_task1100_ctor(t, name);
    t->ops = &kElementOps<T, Draw, Dtor>.task;
    t->owner = owner;
    // The strip keeps its own record number, so while it closes it goes on drawing the old record
    // even though the owner has moved to another.
    t->record = record;
    t->table = table;
    // close_children_of finds strips and portraits by this id, so it must be the one the owning
    // chooser passes there.
    t->type_id = type;
}
template <typename T, void (*Draw)(T*, float), void (*Dtor)(T*)>
void portrait_ctor(T* t, int32_t type, int32_t kind, decltype(T::owner) owner) {
    // Both portrait classes share this name, so only `type_id` tells them apart.
    ncls_task1100_ctor(t, "TaskPortrait");
    t->ops = &kElementOps<T, Draw, Dtor>.task;
    t->owner = owner;
    t->kind = kind;
    t->type_id = type;
}

}  // namespace

// Both panels end at x = 468, the right edge of the text boxes: 136 + 332 here and 72 + 396 for
// the six-icon strip. Each width is 64 per icon plus 12, so the icon count, x and width must
// change together.
void ncls_task1403_draw(NclsTask1403* t, float f) { draw_strip(t, f, 136, 332, 5); }
void ncls_task1406_draw(NclsTask1406* t, float f) { draw_strip(t, f, 72, 396, 6); }
void ncls_task1404_draw(NclsTask1404* t, float f) { draw_portrait(t, f); }
void ncls_task1407_draw(NclsTask1407* t, float f) { draw_portrait(t, f); }

void ncls_task1403_ctor(NclsTask1403* t, int32_t record, NclsSlotTable* table, NclsTask1402* owner) {
    strip_ctor<NclsTask1403, ncls_task1403_draw, ncls_task1403_dtor>(t, "Task1403", kNclsType1403, record, table,
                                                                       owner);
}
void ncls_task1406_ctor(NclsTask1406* t, int32_t record, NclsSlotTable* table, NclsTask1405* owner) {
    strip_ctor<NclsTask1406, ncls_task1406_draw, ncls_task1406_dtor>(t, "Task1406", kNclsType1406, record, table,
                                                                       owner);
}
void ncls_task1404_ctor(NclsTask1404* t, int32_t kind, NclsTask1402* owner) {
    portrait_ctor<NclsTask1404, ncls_task1404_draw, ncls_task1404_dtor>(t, kNclsType1404, kind, owner);
}
void ncls_task1407_ctor(NclsTask1407* t, int32_t kind, NclsTask1405* owner) {
    portrait_ctor<NclsTask1407, ncls_task1407_draw, ncls_task1407_dtor>(t, kNclsType1407, kind, owner);
}

namespace {

// Copying the owner pointer is right because the prototype already points at the real chooser.
// `ops` and `type_id` are not set here, so they depend on the base copy.
template <typename T>
void strip_copy(T* t, const T* source) {
    ncls_task1100_copy_ctor(t, source);
    t->owner = source->owner;
    t->record = source->record;
    t->table = source->table;
}
template <typename T>
void portrait_copy(T* t, const T* source) {
    ncls_task1100_copy_ctor(t, source);
    t->owner = source->owner;
    t->kind = source->kind;
}

}  // namespace

void ncls_task1403_copy_ctor(NclsTask1403* t, const NclsTask1403* source) { strip_copy(t, source); }
void ncls_task1406_copy_ctor(NclsTask1406* t, const NclsTask1406* source) { strip_copy(t, source); }
void ncls_task1404_copy_ctor(NclsTask1404* t, const NclsTask1404* source) { portrait_copy(t, source); }
void ncls_task1407_copy_ctor(NclsTask1407* t, const NclsTask1407* source) { portrait_copy(t, source); }
// Owner and table are borrowed, so the element destructors have nothing to release beyond the
// base.
void ncls_task1403_dtor(NclsTask1403* t) { ncls_task1100_dtor(t); }
void ncls_task1406_dtor(NclsTask1406* t) { ncls_task1100_dtor(t); }
void ncls_task1404_dtor(NclsTask1404* t) { ncls_task1100_dtor(t); }
void ncls_task1407_dtor(NclsTask1407* t) { ncls_task1100_dtor(t); }
NclsTask* ncls_spawn_task1403(NclsTask* parent, const NclsTask1403* prototype) {
    return ncls_spawn<NclsTask1403, ncls_task1403_copy_ctor>(parent, prototype);
}
NclsTask* ncls_spawn_task1406(NclsTask* parent, const NclsTask1406* prototype) {
    return ncls_spawn<NclsTask1406, ncls_task1406_copy_ctor>(parent, prototype);
}
NclsTask* ncls_spawn_task1404(NclsTask* parent, const NclsTask1404* prototype) {
    return ncls_spawn<NclsTask1404, ncls_task1404_copy_ctor>(parent, prototype);
}
NclsTask* ncls_spawn_task1407(NclsTask* parent, const NclsTask1407* prototype) {
    return ncls_spawn<NclsTask1407, ncls_task1407_copy_ctor>(parent, prototype);
}
