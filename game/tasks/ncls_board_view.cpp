// The board view (1700 to 1704) and the wait task (1106): the view's build with its resource
// tasks and fade layer, and the drawing of the board frame with its exits and bridges, the pulsing
// marker, the pieces taking turns on shared cells and the marker of record 6.
#include <initializer_list>

#include "game/tasks/ncls_classes.h"
#include "game/tasks/ncls_task.h"
#include "game/util/scaled_draw.h"

using namespace ncls_detail;

namespace {

// Based on the sequence table: the view runs its children one after another. ncls_task1700_build
// relies on this to have the resource tasks over before the board group starts.
const NclsTaskOps kOps1700 = [] {
    NclsTaskOps o = ncls_task_seq_ops;
    o.destroy = kDestroy<NclsTask1700, ncls_task17_dtor>;
    o.destroy_and_delete = kDelete<NclsTask1700, ncls_task17_dtor>;
    o.on_start = ncls_task1700_build;
    return o;
}();
// The drawing sits in the step slot, so this task draws each time it is stepped.
const NclsTaskOps kOps1701 =
    task_ops<NclsTask1701, ncls_task1701_dtor>(ncls_task_nop, ncls_task_no_message, ncls_task1701_draw);
const NclsTaskOps kOps1702 =
    task_ops<NclsTask1702, ncls_task1702_dtor>(ncls_task1702_reset, ncls_task_no_message, ncls_task1702_draw);
const NclsTaskOps kOps1106 =
    task_ops<NclsTask1106, ncls_task1106_dtor>(ncls_task_nop, ncls_task_no_message, ncls_task1106_step);
using Hooks1703 = Hooks<NclsTask1703, ncls_task1703_draw_pieces>;
// One function draws all three phases; the factor it receives is what differs.
const NclsTask1100Ops kOps1703 =
    class_ops<NclsTask1703, ncls_task1703_dtor>(Hooks1703::opening, Hooks1703::open, Hooks1703::closing);
using Hooks1704 = Hooks<NclsTask1704, ncls_task1704_draw_marker>;
const NclsTask1100Ops kOps1704 =
    class_ops<NclsTask1704, ncls_task1704_dtor>(Hooks1704::opening, Hooks1704::open, Hooks1704::closing);


// One sprite of the board sheet through a copy of the handle.
void sheet_draw(const RefHandle* h, int32_t x, int32_t y, int32_t w, int32_t hh, const uint8_t* colour, bool uniform,
                float sx, float sy, float sw, float sh) {
    // The caller's handle stays valid for further rectangles, since the sprite call is given a
    // copy that is released here.
    RefHandle copy;
    handle_copy(&copy, h);
    ncls_io().sprite(x, y, (int32_t)ncls_data().board_depth, w, hh, &copy, colour, uniform, 1, sx, sy, sw, sh);
    handle_release(&copy);
}

// The place and size on the screen come first, then the place and size on the sheet. The two sizes
// may differ, and the picture is then stretched.
struct Rect {
    int16_t x, y, w, h, sx, sy, sw, sh;
};
// The board's fixed ornaments, after the exits and the bridges.
constexpr Rect kOrnaments[] = {
    {64, 39, 9, 14, 493, 159, 9, 14},   {136, 39, 9, 14, 493, 159, 9, 14},  {208, 39, 9, 14, 493, 159, 9, 14},
    {296, 39, 9, 14, 493, 159, 9, 14},  {316, 39, 9, 14, 493, 159, 9, 14},  {368, 234, 9, 12, 482, 157, 9, 12},
    {331, 234, 9, 12, 482, 157, 9, 12}, {295, 234, 9, 12, 482, 157, 9, 12}, {136, 234, 9, 12, 482, 157, 9, 12},
    {115, 234, 9, 12, 482, 157, 9, 12}, {419, 203, 11, 11, 482, 175, 11, 11}, {419, 131, 11, 11, 482, 175, 11, 11},
    {419, 95, 11, 11, 482, 175, 11, 11},  {419, 58, 11, 11, 482, 175, 11, 11},  {46, 203, 11, 11, 499, 175, 11, 11},
    {46, 131, 11, 11, 499, 175, 11, 11},  {46, 94, 11, 11, 499, 175, 11, 11},
};
// Closed and open forms of the two exits and of each bridge's two parts.
constexpr Rect kExitsClosed[2] = {{205, 259, 30, 9, 481, 123, 30, 9}, {241, 259, 30, 9, 481, 123, 30, 9}};
// The source is 22 wide and the target 30, so the open exits are drawn stretched. Both forms keep
// the same x and y.
constexpr Rect kExitsOpen[2] = {{205, 259, 30, 10, 482, 213, 22, 10}, {241, 259, 30, 10, 482, 213, 22, 10}};
// Indexed by bridge, then by closed (0) or open (1), then by part. ncls_task1701_draw uses its
// bool as the middle index, so the closed form must come first.
constexpr Rect kBridges[2][2][2] = {
    {{{245, 76, 22, 13, 486, 103, 22, 13}, {378, 124, 3, 17, 483, 137, 3, 17}},
     {{245, 89, 22, 12, 488, 137, 22, 12}, {362, 134, 19, 18, 492, 188, 19, 18}}},
    {{{209, 183, 22, 13, 486, 103, 22, 13}, {95, 124, 3, 17, 483, 137, 3, 17}},
     {{209, 185, 22, 12, 482, 213, 22, 12}, {95, 134, 19, 18, 482, 227, 19, 18}}},
};

void draw_rect(const RefHandle* h, const Rect& r, const uint8_t* colour, bool uniform) {
    sheet_draw(h, r.x, r.y, r.w, r.h, colour, uniform, r.sx, r.sy, r.sw, r.sh);
}

// The piece of record k at its cell, at a depth below the piece depth.
void draw_piece(const NclsTask1703* t, int32_t k, int32_t w, const uint8_t* colour) {
    const NclsData& d = ncls_data();
    const NclsCursorCell* c = ncls_cursor_map_cell(t->map, (int32_t)ncls_slot_table_get_cell(t->table, k, true));
    const int32_t p = ncls_slot_table_get_ident(t->table, k, true);
    // The picture number comes from the table and indexes piece_pictures, so it is checked before
    // use. A bad one is logged and that piece is left out, while the others are still drawn.
    if (p < 0 || p > 6) {
        plt_log("tasks: piece picture %d of slot record %d is not in the table; refused", p, k);
        return;
    }
    with_picture(d.piece_pictures[p], true, [&](const EngineResource*, const RefHandle* copy) {
        if (!c) return;
        // `w` is the piece's place within its group, so pieces on a shared cell get different
        // depths. They stand 3 higher than the marker, which uses an offset of 30.
        ncls_io().sprite((int16_t)c->ops->x(c) - 10, (int16_t)c->ops->y(c) - 33, (int32_t)d.piece_depth - w, 20, 40,
                         copy, colour, false, 1, 0.0f, 0.0f, 64.0f, 128.0f);
    });
}

bool on_board(const NclsTask1703* t, int32_t i) {
    // A record counts as on the board when its flag is set and its state is 1 or 2; any other
    // state keeps it from being drawn and from joining a group.
    if (!ncls_slot_table_get_flag(t->table, i)) return false;
    const int32_t s = ncls_slot_table_get_state(t->table, i, true);
    return s == 1 || ncls_slot_table_get_state(t->table, i, true) == 2;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction

void ncls_task1700_ctor(NclsTask1700* t, NclsSlotTable* table, NclsCursorMap* map) {
    ncls_basic_task_ctor(t, "Task1700", false, true);
    t->ops = &kOps1700;
    t->table = table;
    t->map = map;
    t->word = 0;
    t->type_id = kNclsType1700;
}
void ncls_task1700_copy_ctor(NclsTask1700* t, const NclsTask1700* s) {
    ncls_basic_task_copy_ctor(t, s);
    t->ops = &kOps1700;
    t->table = s->table, t->map = s->map, t->word = s->word;
}
void ncls_task17_dtor(NclsTask1700* t) { ncls_basic_task_dtor(t); }
NclsTask* ncls_spawn_task1700_at(NclsTask* parent, int32_t index, const NclsTask1700* prototype) {
    // Goes in at a given position among the parent's children, unlike the other spawns here, which
    // take no index.
    return ncls_spawn_at<NclsTask1700, ncls_task1700_copy_ctor, true>(parent, index, prototype);
}

void ncls_open_board_view(NclsTask* controller, NclsTask* target, NclsSlotTable* table, NclsCursorMap* map) {
    NclsTask1700 view;
    ncls_task1700_ctor(&view, table, map);
    // The view goes in front of the target's children, at index 0. The local prototype can be
    // destroyed right after, as the spawned view is a copy. The controller is finished last, once
    // the view is in place.
    ncls_spawn_task1700_at(target, 0, &view);
    ncls_task17_dtor(&view);
    ncls_finish(controller);
}

void ncls_task1701_ctor(NclsTask1701* t, NclsSlotTable* table, NclsCursorMap* map) {
    ncls_task_base_ctor(t, "Task1701", false, true);
    t->ops = &kOps1701;
    t->table = table, t->map = map;
    t->type_id = kNclsType1701;
}
void ncls_task1702_ctor(NclsTask1702* t) {
    ncls_task_base_ctor(t, "Task1702", false, true);
    t->ops = &kOps1702;
    t->counter = 0;
    t->type_id = kNclsType1702;
}
void ncls_task1703_ctor(NclsTask1703* t, NclsSlotTable* table, NclsCursorMap* map) {
    ncls_task1100_ctor(t, "Task1703");
    t->ops = &kOps1703.task;
    t->table = table, t->map = map;
    t->counter = 0;
    t->type_id = kNclsType1703;
}
void ncls_task1704_ctor(NclsTask1704* t, NclsSlotTable* table, NclsCursorMap* map) {
    ncls_task1100_ctor(t, "Task1704");
    t->ops = &kOps1704.task;
    t->table = table, t->map = map;
    t->type_id = kNclsType1704;
    // Not repeated in the copy constructor, which leaves the duration to the base's copy.
    ncls_task1100_set_duration(t, 60);
}
void ncls_task1106_ctor(NclsTask1106* t, int32_t frames) {
    ncls_task_base_ctor(t, "Task1106", false, true);
    t->ops = &kOps1106;
    t->frames = frames;
    t->type_id = kNclsType1106;
}
void ncls_task1101_ctor_b(NclsTask1101* t, int32_t layer, bool flag, int32_t second, float amount) {
    // Static, so the pointer passed on stays valid whether or not the task copies the colour.
    static const uint8_t kNoColour[3] = {0, 0, 0};
    // The order of arguments changes here: this function takes `second` before `amount`, the
    // constructor it calls takes them the other way round.
    ncls_task1101_ctor(t, kNoColour, layer, flag, amount, second);
    ncls_task1100_set_duration(t, 30);
}

void ncls_task1701_copy_ctor(NclsTask1701* t, const NclsTask1701* s) {
    ncls_task_copy_ctor(t, s);
    t->ops = &kOps1701;
    t->table = s->table, t->map = s->map;
}
void ncls_task1702_copy_ctor(NclsTask1702* t, const NclsTask1702* s) {
    ncls_task_copy_ctor(t, s);
    t->ops = &kOps1702;
    t->counter = s->counter;
}
void ncls_task1703_copy_ctor(NclsTask1703* t, const NclsTask1703* s) {
    ncls_task1100_copy_ctor(t, s);
    t->ops = &kOps1703.task;
    // The counter is copied as well, so a copy goes on with the same turn among stacked pieces.
    t->table = s->table, t->map = s->map, t->counter = s->counter;
}
void ncls_task1704_copy_ctor(NclsTask1704* t, const NclsTask1704* s) {
    ncls_task1100_copy_ctor(t, s);
    t->ops = &kOps1704.task;
    t->table = s->table, t->map = s->map;
}
void ncls_task1106_copy_ctor(NclsTask1106* t, const NclsTask1106* s) {
    ncls_task_copy_ctor(t, s);
    t->ops = &kOps1106;
    t->frames = s->frames;
}
// These release nothing of their own: the table and the map belong to whoever opened the view and
// must outlive it.
void ncls_task1701_dtor(NclsTask1701* t) { ncls_task_dtor(t); }
void ncls_task1702_dtor(NclsTask1702* t) { ncls_task_dtor(t); }
void ncls_task1703_dtor(NclsTask1703* t) { ncls_task1100_dtor(t); }
void ncls_task1704_dtor(NclsTask1704* t) { ncls_task1100_dtor(t); }
void ncls_task1106_dtor(NclsTask1106* t) { ncls_task_dtor(t); }

NclsTask* ncls_spawn_task1701(NclsTask* parent, const NclsTask1701* p) {
    return ncls_spawn<NclsTask1701, ncls_task1701_copy_ctor>(parent, p);
}
NclsTask* ncls_spawn_task1702(NclsTask* parent, const NclsTask1702* p) {
    return ncls_spawn<NclsTask1702, ncls_task1702_copy_ctor>(parent, p);
}
NclsTask* ncls_spawn_task1703(NclsTask* parent, const NclsTask1703* p) {
    return ncls_spawn<NclsTask1703, ncls_task1703_copy_ctor>(parent, p);
}
NclsTask* ncls_spawn_task1704(NclsTask* parent, const NclsTask1704* p) {
    return ncls_spawn<NclsTask1704, ncls_task1704_copy_ctor>(parent, p);
}
NclsTask* ncls_spawn_task1106(NclsTask* parent, const NclsTask1106* p) {
    return ncls_spawn<NclsTask1106, ncls_task1106_copy_ctor>(parent, p);
}

// Counts down in the task's own field, so the prototype's value of 60 is left alone when the
// spawned copy runs.
void ncls_task1106_step(NclsTask* t) { ncls_countdown_notify(t, &((NclsTask1106*)t)->frames); }

// ---------------------------------------------------------------------------------------------
// Build

void ncls_task1700_build(NclsTask* task) {
    auto* t = (NclsTask1700*)task;
    const NclsData& d = ncls_data();
    // The resource tasks are spawned before the board group. As the view runs its children in
    // order, drawing starts only when these have finished.
    spawn_resource(task, d.board_sheet);
    spawn_resource(task, d.board_second);
    // Records 0 to 5 are the pieces; record 6 is the marker, whose picture is added separately
    // below. Two records with the same picture simply spawn two tasks for it.
    for (int32_t i = 0; i < 6; i++) {
        const int32_t p = ncls_slot_table_get_ident(t->table, i, true);
        // The same range check as in draw_piece. A bad record loses its picture, but the rest of
        // the view is still built.
        if (p < 0 || p > 6) {
            plt_log("tasks: piece picture %d of slot record %d is not in the table; refused", p, i);
            continue;
        }
        spawn_resource(task, d.piece_pictures[p]);
    }
    spawn_resource(task, d.marker);
    // The board opens under its fade layer: its picture is held with the board's, so that the
    // board is never drawn before the layer over it.
    spawn_resource(task, d.fade_image);

    // A plain group, so the fade layer, the frame, the pulsing marker and the pieces run at the
    // same time instead of in turn.
    NclsTask board;
    ncls_plain_task_ctor(&board, "Task1700Board");
    spawn_built<NclsTask1101, ncls_spawn_task1101, ncls_task1101_dtor>(
        &board, [&](NclsTask1101* p) { ncls_task1101_ctor_b(p, (int32_t)d.fade_layer, false, 0, 1.0f); });
    spawn_built<NclsTask1701, ncls_spawn_task1701, ncls_task1701_dtor>(
        &board, [t](NclsTask1701* p) { ncls_task1701_ctor(p, t->table, t->map); });
    spawn_built<NclsTask1702, ncls_spawn_task1702, ncls_task1702_dtor>(&board, ncls_task1702_ctor);
    spawn_built<NclsTask1703, ncls_spawn_task1703, ncls_task1703_dtor>(
        &board, [t](NclsTask1703* p) { ncls_task1703_ctor(p, t->table, t->map); });
    // A sequence inside the group: first the wait of 60, then the marker of record 6. The marker
    // thus appears later than the board and the pieces.
    NclsBasicTask marker;
    ncls_basic_task_ctor(&marker, "Task1700Marker", false, true);
    spawn_built<NclsTask1106, ncls_spawn_task1106, ncls_task1106_dtor>(
        &marker, [](NclsTask1106* p) { ncls_task1106_ctor(p, 60); });
    spawn_built<NclsTask1704, ncls_spawn_task1704, ncls_task1704_dtor>(
        &marker, [t](NclsTask1704* p) { ncls_task1704_ctor(p, t->table, t->map); });
    // Built from the inside out: the marker sequence is complete before it goes into the board,
    // and the board before it goes into the view. The prototypes are destroyed only after both
    // spawns.
    ncls_spawn_basic_task(&board, &marker);
    ncls_spawn_plain_task(task, &board);
    ncls_basic_task_dtor(&marker);
    ncls_task_dtor(&board);
}

// ---------------------------------------------------------------------------------------------
// Drawing

void ncls_task1701_draw(NclsTask* task) {
    auto* t = (NclsTask1701*)task;
    const NclsData& d = ncls_data();
    RefHandle h = ncls_request_by_key(gutil_registry, d.board_sheet, true);
    // Until the sheet is ready the handle is empty and the step draws nothing; the release below
    // is needed in both cases.
    if (ncls_ptr_get(&h)) {
        const uint8_t* c = d.frame_colour;
        sheet_draw(&h, 0, 0, 480, 272, c, true, 0.0f, 0.0f, 480.0f, 272.0f);
        for (const Rect& r : ncls_cursor_map_get_exits_open(t->map) ? kExitsOpen : kExitsClosed) draw_rect(&h, r, c, true);
        // Either of two map states opens a bridge. With just state 11 enabled, open[0] is true and
        // the first bridge uses kBridges[0][1], while the second stays closed.
        const bool open[2] = {
            ncls_cursor_map_state_enabled(t->map, 5) || ncls_cursor_map_state_enabled(t->map, 11),
            ncls_cursor_map_state_enabled(t->map, 18) || ncls_cursor_map_state_enabled(t->map, 24),
        };
        for (int b = 0; b < 2; b++)
            for (const Rect& r : kBridges[b][open[b]]) draw_rect(&h, r, c, true);
        for (const Rect& r : kOrnaments) draw_rect(&h, r, c, true);
    }
    handle_release(&h);
}

void ncls_task1702_reset(NclsTask* t) { ((NclsTask1702*)t)->counter = 0; }

void ncls_task1702_draw(NclsTask* task) {
    auto* t = (NclsTask1702*)task;
    const int32_t n = t->counter;
    // One swing lasts 90 steps and its direction changes with each period, so the full cycle is
    // 180 steps.
    const int32_t phase = n % 90, period = n / 90;
    // Runs from -6 up to almost 6 in an even period; the sign flip makes odd ones run back. At n =
    // 0 the offset is -6, at 45 it is 0, and at 90 it is 6, so the turn has no jump.
    int32_t offset = gutil_trunc_int((float)phase * 12.0f / 90.0f + -6.0f);
    if (period & 1) offset = -offset;
    int32_t alpha = gutil_trunc_int((float)phase * 255.0f / 90.0f);
    // Even periods fade out and odd ones fade in: 255 at n = 0, 3 at 89, 0 at 90, and 255 again at
    // 180.
    if (!(period & 1)) alpha = 255 - alpha;
    RefHandle h = ncls_request_by_key(gutil_registry, ncls_data().board_sheet, true);
    if (ncls_ptr_get(&h)) {
        const uint8_t colour[4] = {255, 255, 255, (uint8_t)alpha};
        sheet_draw(&h, 146, 216 + offset, 40, 40, colour, false, 473.0f, 282.0f, 40.0f, 40.0f);
    }
    // Advances even without the sheet, so the pulse keeps its own time while the picture loads.
    t->counter = (n + 1) % 65536;
    handle_release(&h);
}

void ncls_task1703_draw_pieces(NclsTask1703* t, float factor) {
    const uint8_t colour[4] = {255, 255, 255, (uint8_t)gutil_trunc_int(factor * 255.0f)};
    // Marks the records already put into a group, so that a piece is drawn once even though its
    // cell is met again later in the loop.
    bool taken[6] = {};
    for (int32_t i = 0; i < 6; i++) {
        if (taken[i] || !on_board(t, i)) continue;
        const uint32_t code = ncls_slot_table_get_cell(t->table, i, true);
        int32_t group[6] = {i}, m = 1;
        taken[i] = true;
        // Looking at later records is enough: an earlier one on this cell would have taken record
        // i into its own group.
        for (int32_t j = i + 1; j < 6; j++)
            if (on_board(t, j) && ncls_slot_table_get_cell(t->table, j, true) == code) {
                group[m++] = j;
                taken[j] = true;
            }
        // The order within a group shifts by one every 60 draws. With records 1 and 4 on one cell,
        // counts 0 to 59 put 1 at the piece depth and 4 at one less; counts 60 to 119 swap them. A
        // piece alone on its cell is unaffected.
        const int32_t turn = t->counter / 60;
        for (int32_t w = 0; w < m; w++) draw_piece(t, group[(w + turn) % m], w, colour);
    }
    // The wrap keeps the counter from growing without limit and from turning negative, which would
    // break the index into the group.
    t->counter = (t->counter + 1) % 65536;
}

void ncls_task1704_draw_marker(NclsTask1704* t, float factor) {
    const NclsData& d = ncls_data();
    const uint8_t colour[4] = {255, 255, 255, (uint8_t)gutil_trunc_int(factor * 255.0f)};
    with_picture(d.marker, true, [&](const EngineResource*, const RefHandle* copy) {
        // Cleared by the starts of Task1604 and Task1611 and set again by their stops, so this
        // marker gives way while either of them draws it. The flag and the cell are read on each
        // draw, so a change in the table shows at once.
        if (!ncls_slot_table_get_flag(t->table, 6)) return;
        const NclsCursorCell* c = ncls_cursor_map_cell(t->map, (int32_t)ncls_slot_table_get_cell(t->table, 6, true));
        if (!c) return;
        ncls_io().sprite((int16_t)c->ops->x(c) - 10, (int16_t)c->ops->y(c) - 30, (int32_t)d.piece_depth, 20, 40, copy,
                         colour, false, 1, 0.0f, 0.0f, 64.0f, 128.0f);
    });
}
