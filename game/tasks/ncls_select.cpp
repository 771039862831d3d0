// The value records, the slot choosers' messages and element helpers, and the selection
// list (1400) with its rows (1401).
#include <algorithm>
#include <cstring>

#include "game/tasks/ncls_classes.h"
#include "game/tasks/ncls_task.h"
#include "game/util/scaled_draw.h"

using namespace ncls_detail;

// ---------------------------------------------------------------------------------------------
// Value records

const NclsRecord32* ncls_global_record32_at(int32_t index) {
    const NclsData& d = ncls_data();
    // Gives null without a table and for an index below 0 or at the count: with the 9 embedded
    // records, 8 is the last good index. Record 0 exists but has a null text, so callers must
    // check the text as well as the record.
    if (!d.value_records || index < 0 || index >= d.value_record_count) return nullptr;
    return &d.value_records[index];
}

// ---------------------------------------------------------------------------------------------
// Element helpers

void ncls_elem_set_pos(NclsTask1100* t, int32_t x, int32_t y) {
    t->x = (float)x;
    t->y = (float)y;
}
void ncls_task_set_size(NclsTask1100* t, int32_t w, int32_t h) {
    t->width = (float)w;
    t->height = (float)h;
}
int32_t ncls_task_x_int(const NclsTask1100* t) { return gutil_trunc_int(t->x); }
// Reads the 8 bytes that follow the base task, whatever the derived class keeps there, so it fits
// only classes whose first own field is that word. The memcpy avoids reading the field through a
// pointer of the wrong type. A null task gives 0.
uint64_t ncls_get_ptr_a(const NclsTask* t) {
    if (!t) return 0;
    uint64_t word;
    memcpy(&word, (const char*)t + sizeof(NclsTask), sizeof word);
    return word;
}

// ---------------------------------------------------------------------------------------------
// The two messages with a choice

namespace {

// A message class whose fields copy as they are.
template <typename M>
struct FieldMessage {
    static constexpr NclsMessageOps ops = {[](NclsMessage* m) { ncls_msg_dtor(m); }, ncls_msg_plain_delete};
    // Assigns the whole message, base part included, then sets the class's ops. New plain fields
    // are covered without a change here, but a field that owns memory would end up shared by both
    // messages.
    static void copy(NclsMessage* m, const NclsMessage* source) {
        *(M*)m = *(const M*)source;
        m->ops = &ops;
    }
    // The base constructor runs first, and the ops and id are set over what it leaves. Callers
    // fill in their own fields afterwards.
    static void build(M* m, int32_t id, NclsTask* sender) {
        ncls_msg_ctor(m, sender);
        m->ops = &ops;
        m->id = id;
    }
    static void send(NclsTask* task, const M* m) {
        // Passes the size and the copy function along, so the sending code can make its own copy
        // without knowing M. The fallback is a static built on first use, one for each message
        // class, and the same object is handed out from then on.
        ncls_send_copy(task, m, sizeof(M), copy, [] {
            static NclsFallbackMessage f = ncls_fallback_msg();
            return &f;
        });
    }
};

}  // namespace

void ncls_msg1409_ctor(NclsMessage1409* m, int32_t table_record, int32_t record, int32_t value, NclsTask* sender) {
    FieldMessage<NclsMessage1409>::build(m, kNclsMsgChoice, sender);
    m->table_record = table_record;
    m->record = record;
    m->value = value;
}
void ncls_msg1409_copy_ctor(NclsMessage1409* m, const NclsMessage1409* source) {
    FieldMessage<NclsMessage1409>::copy(m, source);
}
void ncls_send_msg1409(NclsTask* task, const NclsMessage1409* m) { FieldMessage<NclsMessage1409>::send(task, m); }
void ncls_msg1946_ctor(NclsMessage1946* m, int32_t record, int32_t value, NclsTask* sender) {
    FieldMessage<NclsMessage1946>::build(m, kNclsMsgValueChosen, sender);
    m->record = record;
    m->value = value;
}
void ncls_msg1946_copy_ctor(NclsMessage1946* m, const NclsMessage1946* source) {
    FieldMessage<NclsMessage1946>::copy(m, source);
}
void ncls_send_msg1946(NclsTask* task, const NclsMessage1946* m) { FieldMessage<NclsMessage1946>::send(task, m); }

// ---------------------------------------------------------------------------------------------
// 1401

namespace {

// The rows come and go a short way below their places as they fade, all together: none crosses
// another, and the lowest stops short of the key guide's strip (from 250 down).
constexpr int32_t kRowSlide = 16;

// (D - k) * 255 / D opening, k * 255 / D closing.
int32_t opening_alpha(const NclsTask1100* t) {
    // The counter runs down from the duration. With a duration of 30, a counter of 30 gives 0, 15
    // gives 127 (127.5 cut) and 0 gives 255. The duration must not be 0; row_prototype sets 30.
    return gutil_trunc_int((float)(t->duration - t->counter) * 255.0f / (float)t->duration);
}
int32_t closing_alpha(const NclsTask1100* t) {
    // The mirror of the opening: with a duration of 30, a counter of 30 gives 255, 15 gives 127
    // and 0 gives 0.
    return gutil_trunc_int((float)t->counter * 255.0f / (float)t->duration);
}

// Opening, standing and closing share one draw function and differ only in alpha. As that function
// also moves the row, a row glides in all three states.
const NclsTask1100Ops kOps1401 = class_ops<NclsTask1401, ncls_task1401_dtor>(
    [](NclsTask* t) { ncls_task1401_draw((NclsTask1401*)t, opening_alpha(fading(t))); },
    [](NclsTask* t) { ncls_task1401_draw((NclsTask1401*)t, 255); },
    [](NclsTask* t) { ncls_task1401_draw((NclsTask1401*)t, closing_alpha(fading(t))); });

// One eased step toward the target with n frames left: the distance shrinks by ((n - 1) / n)^2.
float glide(float p, int32_t target, int32_t n) {
    // The arithmetic comes to p + d * (1/n - 2) / n. From 38 toward 22 with n = 2, d is 16 and the
    // change is 16 * -1.5 / 2 = -12, which gives 26: a quarter of the distance is left. With n = 1
    // it lands on the target. n must be above 0, which both callers check.
    float d = p - (float)target;
    float r = 1.0f / (float)n;
    r = r - 2.0f;
    d = d * r;
    d = d / (float)n;
    return p + d;
}

}  // namespace

void ncls_task1401_ctor(NclsTask1401* t, int32_t record, NclsSlotTable* table, NclsTask1400* owner) {
    ncls_task1100_ctor(t, "Task1401");
    t->ops = &kOps1401.task;
    // Owner and table are plain pointers that the row does not free; both must outlive it. With
    // frames_left at 0 the row stays where it is until a target is set.
    t->owner = owner;
    t->table = table;
    t->record = record;
    t->target_x = t->target_y = 0;
    t->frames_left = 0;
    t->type_id = kNclsType1401;
}
// Record -1 marks a row without a seat. It has no table, so code must test the record before
// asking the table anything.
void ncls_task1401_ctor_empty(NclsTask1401* t, NclsTask1400* owner) { ncls_task1401_ctor(t, -1, nullptr, owner); }
void ncls_task1401_copy_ctor(NclsTask1401* t, const NclsTask1401* source) {
    ncls_task1100_copy_ctor(t, source);
    t->owner = source->owner;
    t->table = source->table;
    t->record = source->record;
    t->target_x = source->target_x;
    t->target_y = source->target_y;
    t->frames_left = source->frames_left;
}
void ncls_task1401_dtor(NclsTask1401* t) { ncls_task1100_dtor(t); }
NclsTask* ncls_spawn_task1401(NclsTask* parent, const NclsTask1401* prototype) {
    return ncls_spawn<NclsTask1401, ncls_task1401_copy_ctor>(parent, prototype);
}

NclsTask* ncls_spawn_task1401_at(NclsTask* parent, int32_t index, const NclsTask1401* prototype) {
    // A negative index counts as 0, the front.
    return ncls_spawn_at<NclsTask1401, ncls_task1401_copy_ctor, true>(parent, index < 0 ? 0 : index, prototype);
}

// Starts a glide from wherever the row is now, replacing one under way. The draw counts down
// before it moves, so 30 frames give 29 moves, with n from 29 to 1, and the thirtieth draw brings
// frames_left to 0.
void ncls_task1401_set_target(NclsTask1401* t, int32_t x, int32_t y, int32_t frames) {
    t->target_x = x;
    t->target_y = y;
    t->frames_left = frames;
}
void ncls_task1401_leave(NclsTask1401* t) {
    t->ops->close(t);
    // Starts from the target, not from the present place, so a row still gliding leaves relative
    // to where it was bound: a target of 22 becomes 38. The 30 frames match the fade length from
    // row_prototype.
    ncls_task1401_set_target(t, 16, t->target_y + kRowSlide, 30);
}
int32_t ncls_task1401_frames_left(const NclsTask1401* t) { return t->frames_left; }
int32_t ncls_task1401_index(const NclsTask1401* t) { return t->record; }

namespace {

// Searches the tree depth first and stops at the first row that meets the band from y0 to y1. Rows
// without a seat draw nothing and so do not count.
bool row_meets(const NclsTask* t, int32_t y0, int32_t y1) {
    if (t->type_id == kNclsType1401) {
        const auto* r = (const NclsTask1401*)t;
        if (r->record < 0) return false;
        float y = r->y, next = r->y;
        // Looks one draw ahead: frames_left - 1 is the n that the next draw will use. The span
        // covers both places, so the answer holds whether the row is drawn before or after the
        // caller.
        if (r->frames_left - 1 > 0) next = glide(r->y, r->target_y, r->frames_left - 1);
        const float top = std::min(y, next), bottom = std::max(y, next) + r->height;
        // Edges that only touch do not meet: a row 64 high standing at 22 ends at 86 and misses a
        // band that begins at 86.
        return top < (float)y1 && bottom > (float)y0;
    }
    for (int32_t i = 0; i < (int32_t)ncls_task_child_count(t); i++)
        if (row_meets(ncls_task_child_at(t, i), y0, y1)) return true;
    return false;
}

// What the seats' list and the key strips are doing: a row with a seat coming or standing (not
// going), a strip going, a strip coming (the next strip opens once the old one is gone).
struct ListLook {
    bool row_stays = false, strip_going = false, strip_coming = false;
};
// Gathers flags over the whole tree and only ever sets them, so the caller must start with a fresh
// ListLook.
void look_at(const NclsTask* t, ListLook* l) {
    if (t->type_id == kNclsType1401) {
        const auto* r = (const NclsTask1401*)t;
        l->row_stays = l->row_stays || (r->record >= 0 && r->state != kNclsClosing);
        return;
    }
    if (t->type_id == kNclsType1810) {
        const int32_t state = ((const NclsTask1100*)t)->state;
        l->strip_going = l->strip_going || state == kNclsClosing;
        l->strip_coming = l->strip_coming || state == kNclsOpening;
    }
    for (int32_t i = 0; i < (int32_t)ncls_task_child_count(t); i++) look_at(ncls_task_child_at(t, i), l);
}

}  // namespace

// The band is wide enough to take in a row anywhere on or near the screen, so this asks whether a
// row with a seat exists at all.
bool ncls_list_rows_shown() { return ncls_list_rows_meet(INT32_MIN / 2, INT32_MAX / 2); }

// Fades the caller's alpha out while the list is up and back in afterwards. The caller keeps veil
// between calls, from 0 to 8, and it moves by one a call, so a call more than once a frame would
// speed the fade up. At veil 3 an alpha of 255 gives 255 * 5 / 8 = 159, at 8 it gives 0.
uint8_t ncls_list_veil(int32_t* veil, uint8_t alpha) {
    constexpr int32_t kVeil = 8;
    // The pieces come back with the key strip: once no row stays, the list's strip has gone and
    // the next one comes, not once the last row is gone.
    ListLook l;
    const bool shown = ncls_list_rows_shown();
    if (shown) look_at(ncls_scene_root, &l);
    // With rows still in the tree, the way back starts only when three things hold: no row stays,
    // no strip is going and one is coming. With no row shown it starts at once.
    const bool staying = shown && (l.row_stays || l.strip_going || !l.strip_coming);
    *veil = staying ? std::min(kVeil, *veil + 1) : std::max(0, *veil - 1);
    return (uint8_t)(alpha * (kVeil - *veil) / kVeil);
}

bool ncls_list_rows_meet(int32_t y0, int32_t y1) {
    // The tests run from left to right, so the tree is searched only when a root exists and runs.
    return ncls_scene_root && ncls_node_is_running(ncls_scene_root) && row_meets(ncls_scene_root, y0, y1);
}

void ncls_task1401_draw(NclsTask1401* t, int32_t alpha) {
    const NclsData& d = ncls_data();
    const NclsIo& io = ncls_io();
    const uint8_t colour[4] = {255, 255, 255, (uint8_t)alpha};
    // The count goes down on each draw, below 0 too once the row rests, so only values above 0
    // mean motion. The move comes before the test for an empty row, and such rows glide with the
    // others.
    const int32_t n = --t->frames_left;
    if (n > 0) {
        t->x = glide(t->x, t->target_x, n);
        t->y = glide(t->y, t->target_y, n);
    }
    // A row with no seat (fewer seats than rows) holds its place and draws nothing: an empty box
    // would tell of nothing.
    if (t->record < 0) return;
    const int32_t x = gutil_trunc_int(t->x), y = gutil_trunc_int(t->y), z = d.depth_list;
    io.box(0, x, y, z, gutil_trunc_int(t->width), gutil_trunc_int(t->height), colour, 3);
    const ScaledTraceBox box("list_entry", (float)x, (float)y, (float)gutil_trunc_int(t->width),
                             (float)gutil_trunc_int(t->height));
    const int32_t kind = ncls_slot_table_get_ident(t->table, t->record, true);
    const int32_t status = ncls_slot_table_get_state(t->table, t->record, true);
    const int32_t marks = ncls_slot_record_word_get(t->table, t->record, true);
    // A kind outside the table leaves out both picture and name, as it would index past the end of
    // the arrays.
    const bool known = kind >= 0 && kind < kNclsKinds;
    // cx moves across the row. For a row at x 16 the picture stands at 32, the name and status
    // area runs from 20 to 135, and the five values start at 140 and end at 460, inside the row's
    // right edge at 464.
    int32_t cx = gutil_trunc_int(t->x + 16.0f);
    auto sprite = [&](int32_t sx, int32_t sy, int32_t w, int32_t h, const RefHandle* tex, float l, float top,
                      float sw, float sh) { io.sprite(sx, sy, z, w, h, tex, colour, false, 1, l, top, sw, sh); };
    auto right_aligned = [&](const char* text, int32_t ty) {
        // The text's width is taken off the right edge at cx + 115, so names and statuses of
        // different lengths end on one line. A null text is skipped.
        if (text) io.text(cx + 115 - io.text_width(text, 0, 0, 0), ty, z, text, 0, 0, 0, colour);
    };
    if (known)
        with_picture(d.kind_icons[kind], true, [&](const EngineResource*, const RefHandle* tex) {
            // Draws a 64 by 128 picture at half size.
            sprite(cx, y, 32, 64, tex, 0, 0, 64, 128);
        });
    cx -= 12;
    right_aligned(known ? d.kind_names[kind] : nullptr, gutil_trunc_int(t->y + 10.0f));
    const int32_t yy = gutil_trunc_int(t->y + 38.0f);
    with_picture(d.ui_sheet, true, [&](const EngineResource*, const RefHandle* sheet) {
        // States 1 and 2 show the plate with its marks, 3 and 4 a text in its place, and other
        // states show neither.
        if (status == 1 || status == 2) {
            sprite(cx, yy, 115, 24, sheet, 148, 362, 115, 24);
            // The chain of three marks, entered by the count.
            const int32_t at[3][2] = {{cx + 70, yy + 2}, {cx + 36, yy + 8}, {cx + 3, yy + 2}};
            // The places run from right to left, and the table gives the first one to draw. If it
            // holds 3, 2, 1, 0, a count of 1 draws only the leftmost mark, 2 adds the middle one,
            // and 0 draws none. The range test guards the table's index.
            if (marks >= 0 && marks <= 3)
                for (int32_t i = d.marks_entry[marks]; i < 3; i++) sprite(at[i][0], at[i][1], 40, 16, sheet, 152, 390, 40, 16);
        } else if (status == 3 || status == 4) {
            right_aligned(d.status_texts[status - 3], yy - 4);
        }
    });
    cx += 120;
    for (int32_t i = 0; i < 5; i++) {
        const int32_t v = ncls_slot_table_get_value(t->table, t->record, i, true);
        with_picture(d.ui_sheet, true, [&](const EngineResource*, const RefHandle* sheet) {
            // Value 0 is an empty place. The sheet's cells start at value 1, hence the - 1: value
            // 3 is taken from x 128.
            if (v != 0) sprite(cx + 64 * i, y, 64, 70, sheet, (float)(64 * (v - 1)), 283, 64, 70);
        });
    }
}

// ---------------------------------------------------------------------------------------------
// 1400

namespace {

const NclsTaskOps kOps1400 =
    task_ops<NclsTask1400, ncls_task1400_dtor>(ncls_task1400_build, ncls_task_no_message, ncls_task1400_step,
                                               ncls_task1400_input);

// a mod count, with a division by 0 giving 0.
int32_t mod_count(int32_t a, int32_t count) { return a - count * (count == 0 ? 0 : a / count); }

template <typename F>
void for_each_row(NclsTask1400* t, F&& f) {
    // Visits the rows in child order, which input keeps from top to bottom. The search goes on
    // from i + 1, so f may start a row closing but must not add or remove children.
    for (int32_t i = ncls_task_find_child_index(t, kNclsType1401, 0); i >= 0;
         i = ncls_task_find_child_index(t, kNclsType1401, i + 1))
        f((NclsTask1401*)ncls_task_child_at(t, i));
}

// Counts rows that are fading out as well, as long as they are in the tree. Input relies on that
// to keep one record from getting two rows.
bool showing(NclsTask1400* t, int32_t record) {
    bool found = false;
    for_each_row(t, [&](NclsTask1401* r) { found |= ncls_task1401_index(r) == record; });
    return found;
}

// Constructs the row in the caller's memory, so the caller must destroy it after spawning.
void row_prototype(NclsTask1401* row, NclsTask1400* t, int32_t record, int32_t y) {
    if (record < 0)
        ncls_task1401_ctor_empty(row, t);
    else
        ncls_task1401_ctor(row, record, t->table, t);
    ncls_task1100_set_duration(row, 30);
    ncls_elem_set_pos(row, 16, y);
    ncls_task_set_size(row, 448, 64);
}

void leave(NclsTask1401* r) { ncls_task1401_leave(r); }

}  // namespace

void ncls_task1400_ctor(NclsTask1400* t, int32_t cancel_allowed, NclsSlotTable* table) {
    ncls_task_base_ctor(t, "Task1400", false, true);
    t->ops = &kOps1400;
    ncls_root_init(&t->iface, &iface_ops<NclsTask1400, ncls_task1400_dtor, &NclsTask1400::iface>);
    t->cancel_allowed = cancel_allowed;
    t->table = table;
    t->first = 0;
    t->count = 0;
    t->state = 0;
    t->shown = 1;
    t->activatable = 1;
    t->type_id = kNclsType1400;
}
void ncls_task1400_copy_ctor(NclsTask1400* t, const NclsTask1400* source) {
    ncls_task_copy_ctor(t, source);
    t->ops = &kOps1400;
    ncls_root_ctor_small(&t->iface, &source->iface);
    t->cancel_allowed = source->cancel_allowed;
    t->table = source->table;
    t->first = source->first;
    t->count = source->count;
    t->state = source->state;
    t->shown = source->shown;
}
void ncls_task1400_dtor(NclsTask1400* t) {
    ncls_identity_b(&t->iface);
    ncls_task_dtor(t);
}
NclsTask* ncls_spawn_task1400(NclsTask* parent, const NclsTask1400* prototype) {
    return ncls_spawn<NclsTask1400, ncls_task1400_copy_ctor>(parent, prototype);
}

void ncls_task1400_build(NclsTask* task) {
    auto* t = (NclsTask1400*)task;
    // Build counts the seats afresh but leaves first alone, so a value copied from the prototype
    // decides the top row. Counting stops at the first seat with state 0 or at six, so seats
    // behind a gap are not listed.
    t->count = 0;
    t->state = 0;
    while (t->count <= 5 && ncls_slot_table_get_state(t->table, t->count, true) != 0) t->count++;
    for (int32_t e = 0; e < 3; e++) {
        NclsTask1401 row;
        // The targets are 22, 96 and 170, and each row starts 16 lower; the lowest, 64 high, then
        // ends at 250. With two seats and first at 1 the rows show 1, 0 and an empty one.
        row_prototype(&row, t, e < t->count ? mod_count(e + t->first, t->count) : -1, 22 + 74 * e + kRowSlide);
        ncls_task1401_set_target(&row, 16, 22 + 74 * e, 30);
        ncls_spawn_task1401(t, &row);
        ncls_task1401_dtor(&row);
    }
    play_effect(6);
    NclsMsg1410::notify(t);
}

void ncls_task1400_step(NclsTask* task) {
    auto* t = (NclsTask1400*)task;
    ncls_task_step(t);
    // State 0 means that the rows are arriving; once none has frames left, state 1 opens the list
    // to input. Later scrolling does not go back to 0.
    if (t->state != 0) return;
    bool moving = false;
    for_each_row(t, [&](NclsTask1401* r) { moving |= ncls_task1401_frames_left(r) > 0; });
    if (!moving) t->state = 1;
}

void ncls_task1400_input(NclsTask* task) {
    auto* t = (NclsTask1400*)task;
    // Only state 1 takes input. States 2 (confirmed) and 3 (cancelled) are not left again here, so
    // a second press while the rows fade does nothing.
    if (t->state != 1) return;
    const NclsIo& io = ncls_io();
    if (io.button(12, 0)) {
        // The added count keeps the sum from going negative: with 5 seats and first at 0, (0 + 5 -
        // 1) mod 5 is 4.
        const int32_t shown = mod_count(t->first + t->count - 1, t->count);
        // With one to three seats each record already has a row, so nothing scrolls. It also holds
        // back a quick turn: with 6 seats, scrolling from 0 to 5 sends row 2 out, and button 14
        // then asks for (5 + 6 + 3) mod 6 = 2 and must wait until that row is gone.
        if (showing(t, shown)) return;
        NclsTask1401 row;
        row_prototype(&row, t, shown, -56);
        // Put in front, the new row is the first one visited below and gets the top place.
        ncls_spawn_task1401_at(t, 0, &row);
        ncls_task1401_dtor(&row);
        int32_t s = 0;
        for_each_row(t, [&](NclsTask1401* r) {
            // The places are 22, 94 and 166. The fourth row gets 238 and is closed, so it slides
            // on downwards as it fades.
            ncls_task1401_set_target(r, ncls_task_x_int(r), 22 + 72 * s, 30);
            if (s++ >= 3) r->ops->close(r);
        });
        t->first = shown;
        play_effect(1);
    } else if (io.button(14, 0)) {
        // The record just below the three rows: with 5 seats and first at 0 it is 3.
        const int32_t shown = mod_count(t->first + t->count + 3, t->count);
        if (showing(t, shown)) return;
        NclsTask1401 row;
        row_prototype(&row, t, shown, 232);
        ncls_spawn_task1401(t, &row);
        ncls_task1401_dtor(&row);
        int32_t s = 0;
        // Walks from the last child upwards, so the new row at the end gets 166, the next ones 94
        // and 22, and the fourth slides to -50 as it closes.
        for (int32_t i = ncls_task_find_last_child_index(t, kNclsType1401); i >= 0;
             i = ncls_task_find_prev_child_index(t, kNclsType1401, i - 1)) {
            auto* r = (NclsTask1401*)ncls_task_child_at(t, i);
            ncls_task1401_set_target(r, ncls_task_x_int(r), 166 - 72 * s, 30);
            if (s++ >= 3) r->ops->close(r);
        }
        // The top row moves on by one, not to the new record, which stands at the bottom.
        t->first = mod_count(t->first + t->count + 1, t->count);
        play_effect(1);
    } else if (io.button(16, 0)) {
        // A cancel that is not allowed ends the input here, so buttons 17 and 11 are not looked at
        // in that call. An allowed one sends the rows away without a message from this branch.
        if (t->cancel_allowed != 1) return;
        for_each_row(t, leave);
        t->state = 3;
    } else if (io.button(17, 0)) {
        ncls_task1400_confirm(t);
        // Confirming does not change the state itself, so it is set here; otherwise the next press
        // would confirm again.
        t->state = 2;
        play_effect(6);
    } else if (io.button(11, 0)) {
        // Only tells of the button; the list stays open and in state 1.
        NclsMsg1967::notify(t);
    }
}

void ncls_task1400_confirm(NclsTask1400* t) {
    // The rows start to leave before the message goes out, so they are already closing when it is
    // dealt with.
    for_each_row(t, leave);
    NclsMsg1411::notify(t);
}
