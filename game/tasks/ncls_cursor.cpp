// The board game's board: the cells with their operations, the map's queries and its one layout,
// the weighted draw from eight counts, and the board's reading of the slot table.
#include <cstring>
#include <initializer_list>

#include "game/tasks/ncls_task.h"
#include "game/util/scaled_draw.h"
#include "platform_modules/plt.h"

namespace {

// Marks a missing neighbour or link in the two layout tables; code() turns it into
// ncls_cursor_code_none().
constexpr int32_t N = -1;
// Bit 8 tells a side cell from a track cell: S(6) is 0x106, side cell 6, while a plain 6 in the
// tables is track cell 6.
constexpr int32_t S(int32_t n) { return 0x100 | n; }

// Directions are 0 left, 1 right, 2 up and 3 down, the order shared by the neighbour array and the
// bits of ncls_cursor_dir_mask.
bool direction_ok(int32_t d) { return d >= 0 && d <= 3; }

int32_t neighbour(const NclsCursorCell* c, int32_t d) { return direction_ok(d) ? c->neighbours[d] : -1; }

// The neighbour in the direction of the mask's lowest set bit among bits 0 to 3.
int32_t follow(const NclsCursorCell* c, uint8_t mask) {
    // Mask 10 (right and down) would follow right. The route masks in the tables have one bit
    // each, so this order decides nothing there; an empty mask gives -1.
    for (int32_t d = 0; d < 4; d++)
        if (mask >> d & 1) return c->neighbours[d];
    return -1;
}

void set_neighbours(NclsCursorCell* c, int32_t l, int32_t r, int32_t u, int32_t d) {
    c->neighbours[0] = l, c->neighbours[1] = r, c->neighbours[2] = u, c->neighbours[3] = d;
}
void set_link(NclsCursorCell* c, int32_t code) { c->link = code; }
int32_t link(const NclsCursorCell* c) { return c->link; }
void set_position(NclsCursorCell* c, int32_t x, int32_t y) {
    c->x = (uint16_t)x;
    c->y = (uint16_t)y;
}
uint16_t x_of(const NclsCursorCell* c) { return c->x; }
uint16_t y_of(const NclsCursorCell* c) { return c->y; }
void cell_nop(NclsCursorCell*) {}
void cell_delete(NclsCursorCell* c) { plt_operator_delete(c); }

// The entries are positional, so their order must match the fields of NclsCursorCellOps. A side
// cell can be left wherever it has a neighbour, whatever the forward flag says; the flag matters
// for its route alone.
const NclsCursorCellOps kSideOps = {
    cell_nop,
    cell_delete,
    [](const NclsCursorCell* c, int32_t d, bool) { return direction_ok(d) && c->neighbours[d] >= 0; },
    neighbour,
    [](const NclsCursorCell* c, bool fwd) {
        // The downcast holds because ncls_cursor_side_cell_ctor is what installs this table.
        auto* s = (const NclsCursorSideCell*)c;
        return follow(c, fwd ? s->route_fwd : s->route_back);
    },
    set_neighbours,
    set_link,
    link,
    set_position,
    x_of,
    y_of,
    [](const NclsCursorCell* c) { return ((const NclsCursorSideCell*)c)->kind; },
    [](const NclsCursorCell* c) { return ((const NclsCursorSideCell*)c)->label; },
};

// A track cell needs both a neighbour and the direction's bit in the move mask for the current way
// round. Track cell 0 has move_fwd 7 (left, right, up), so going forward its down neighbour 25 is
// refused; its left bit is set too, but without a left neighbour that step also fails.
const NclsCursorCellOps kTrackOps = {
    cell_nop,
    cell_delete,
    [](const NclsCursorCell* c, int32_t d, bool fwd) {
        auto* t = (const NclsCursorTrackCell*)c;
        return direction_ok(d) && c->neighbours[d] >= 0 && ((fwd ? t->move_fwd : t->move_back) >> d & 1);
    },
    neighbour,
    [](const NclsCursorCell* c, bool fwd) {
        auto* t = (const NclsCursorTrackCell*)c;
        return follow(c, fwd ? t->route_fwd : t->route_back);
    },
    set_neighbours,
    set_link,
    link,
    set_position,
    x_of,
    y_of,
    [](const NclsCursorCell*) { return (int32_t)0; },
    [](const NclsCursorCell*) { return ncls_data().track_label; },
};

// The base is abstract: its table has the empty destructor only.
const NclsCursorCellOps kCellOps = {cell_nop, cell_delete, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// The layout.
struct SideRow {
    // Neighbours as cell codes in direction order; N where there is none.
    int32_t l, r, u, d;
    uint16_t x, y;
    // One direction bit for each way round, read by follow(): 1 left, 2 right, 4 up, 8 down.
    uint8_t route_fwd, route_back;
    int32_t kind;
};
// Row 0 reads: no neighbour but track cell 0 below, position 75, 31, route down both ways, kind 1.
// The row number is the side cell's index, so rows cannot be reordered without changing the S()
// codes in kTrack.
constexpr SideRow kSide[kNclsSideCells] = {
    {N, N, N, 0, 75, 31, 8, 8, 1},      {N, N, N, 2, 148, 31, 8, 8, 1},     {4, 6, N, N, 255, 31, 2, 1, 1},
    {N, N, N, 7, 327, 31, 8, 8, 1},     {9, N, N, N, 442, 69, 1, 1, 1},     {N, 25, N, N, 32, 104, 2, 2, 1},
    {10, N, N, N, 442, 104, 1, 1, 1},   {N, N, 24, 22, 32, 176, 4, 8, 1},   {N, N, 11, 13, 442, 176, 8, 4, 1},
    {N, N, 21, N, 111, 249, 4, 4, 1},   {N, N, 20, N, 148, 249, 4, 4, 2},   {N, N, N, N, 220, 249, 4, 4, 3},
    {N, N, 16, N, 292, 249, 4, 4, 1},   {N, N, 15, N, 327, 249, 4, 4, 1},   {N, N, 14, N, 364, 249, 4, 4, 1},
    {N, N, 11, N, 255, 249, 4, 4, 3},
};
struct TrackRow {
    // The link is a separate code from the neighbours. Track cell 17 has side cell 15 below it but
    // links to side cell 11.
    int32_t l, r, u, d, link;
    uint16_t x, y;
    // Move masks say which steps are allowed and can change during play; route masks name the one
    // direction that a route follows.
    uint8_t move_fwd, move_back, route_fwd, route_back;
};
// Row numbers are the plain codes used as neighbours in both tables and in kJunctions. Cell 5
// starts with move masks 6 and 5, so its way down to cell 11 exists as a neighbour but is closed
// until ncls_cursor_map_enable_state adds bit 8, giving 14 and 13.
constexpr TrackRow kTrack[kNclsTrackCells] = {
    {N, 1, S(0), 25, S(0), 75, 69, 7, 13, 2, 8},      {0, 2, N, N, N, 111, 69, 14, 13, 2, 1},
    {1, 3, S(1), N, S(1), 148, 69, 14, 13, 2, 1},     {2, 4, N, N, N, 183, 69, 14, 13, 2, 1},
    {3, 5, S(2), N, S(2), 220, 69, 14, 13, 2, 1},     {4, 6, N, 11, S(2), 255, 69, 6, 5, 2, 1},
    {5, 7, S(2), N, S(2), 292, 69, 14, 13, 2, 1},     {6, 8, S(3), N, S(3), 327, 69, 14, 13, 2, 1},
    {7, 9, N, N, N, 364, 69, 14, 13, 2, 1},           {8, S(4), N, 10, S(4), 399, 69, 14, 7, 8, 1},
    {N, S(6), 9, 11, S(6), 399, 104, 11, 7, 8, 4},    {5, S(8), 10, 12, S(8), 399, 142, 10, 6, 8, 4},
    {N, N, 11, 13, S(8), 399, 176, 11, 7, 8, 4},      {14, S(8), 12, N, S(8), 399, 212, 11, 14, 1, 4},
    {15, 13, N, S(14), S(14), 364, 212, 13, 14, 1, 2}, {16, 14, N, S(13), S(13), 327, 212, 13, 14, 1, 2},
    {17, 15, N, S(12), S(12), 292, 212, 13, 14, 1, 2}, {18, 16, N, S(15), S(11), 255, 212, 5, 6, 1, 2},
    {19, 17, 24, S(11), S(11), 220, 212, 1, 2, 1, 2},  {20, 18, N, N, N, 183, 212, 13, 14, 1, 2},
    {21, 19, N, S(10), S(10), 148, 212, 13, 14, 1, 2}, {22, 20, N, S(9), S(9), 111, 212, 13, 14, 1, 2},
    {S(7), 21, 23, N, S(7), 75, 212, 13, 11, 4, 2},   {N, N, 24, 22, S(7), 74, 176, 7, 11, 4, 8},
    {S(7), 18, 25, 23, S(7), 75, 142, 5, 9, 4, 8},    {S(5), N, 0, 24, S(5), 75, 104, 7, 11, 4, 8},
};

// Codes in the table are track or side codes already; make them again through the code makers.
int32_t code(int32_t c) {
    // Negatives must go first: -1 has bit 8 set and would otherwise become side code 0x1ff.
    if (c < 0) return ncls_cursor_code_none();
    return c & 0x100 ? ncls_cursor_code_a(c & 0xff) : ncls_cursor_code_b(c);
}
// Takes the four bits apart and joins them again, so 13 (left, up, down) comes back as 13.
uint8_t mask(uint8_t m) { return ncls_cursor_dir_mask(m & 1, m >> 1 & 1, m >> 2 & 1, m >> 3 & 1); }

// The shortcut junctions and their one direction bit.
struct Junction {
    int32_t cell;
    uint8_t bit;
};
// These form two shortcuts, 5 to 11 and 18 to 24. Each end has its own bit, so enabling cell 5
// opens the step from 5 to 11, and the step back needs cell 11 enabled as well. The bits must
// agree with the neighbours in kTrack.
constexpr Junction kJunctions[4] = {{5, 1 << 3}, {11, 1 << 0}, {18, 1 << 2}, {24, 1 << 1}};
const Junction* junction(int32_t code) {
    for (const Junction& j : kJunctions)
        if (j.cell == code) return &j;
    return nullptr;
}

// Gives null before the track is allocated and after it is freed, so the mask functions below can
// be called without a board and skip the cells.
NclsCursorTrackCell* track(const NclsCursorMap* m, int32_t i) { return m->track ? &m->track[i] : nullptr; }

constexpr uint8_t kDownBit = 1 << 3;

}  // namespace

// Keeps eight bits of the index, so a negative index does not survive as a negative code.
int32_t ncls_cursor_code_a(int32_t index) { return (index & 0xff) | 0x100; }
int32_t ncls_cursor_code_b(int32_t index) { return index & 0xff; }
int32_t ncls_cursor_code_none() { return -1; }
uint8_t ncls_cursor_dir_mask(bool left, bool right, bool up, bool down) {
    return (uint8_t)((left & 1) | (right & 1) << 1 | (up & 1) << 2 | (down & 1) << 3);
}

void ncls_cursor_cell_ctor(NclsCursorCell* c) { c->ops = &kCellOps; }
void ncls_cursor_side_cell_ctor(NclsCursorSideCell* c) {
    // The base constructor installs kCellOps, so it has to run before the derived table is set;
    // the other order would leave null operations.
    ncls_cursor_cell_ctor(c);
    c->ops = &kSideOps;
}
void ncls_cursor_track_cell_ctor(NclsCursorTrackCell* c) {
    ncls_cursor_cell_ctor(c);
    c->ops = &kTrackOps;
}
void ncls_cursor_track_set_move_masks(NclsCursorTrackCell* c, uint8_t forward, uint8_t backward) {
    c->move_fwd = forward;
    c->move_back = backward;
}
void ncls_cursor_track_set_route_masks(NclsCursorTrackCell* c, uint8_t forward, uint8_t backward) {
    c->route_fwd = forward;
    c->route_back = backward;
}
void ncls_cursor_side_set_route_masks(NclsCursorSideCell* c, uint8_t forward, uint8_t backward) {
    c->route_fwd = forward;
    c->route_back = backward;
}
void ncls_cursor_side_set_kind(NclsCursorSideCell* c, int32_t kind) { c->kind = kind; }
void ncls_cursor_side_set_label(NclsCursorSideCell* c, const char* label) { c->label = label; }

void ncls_cursor_map_init(NclsCursorMap* m) {
    m->forward = 1;
    m->selected = -1;
    m->confirmed = 0;
    m->exits_open = 0;
    // Both pointers are cleared before the first allocation because the failure path ends in
    // ncls_cursor_map_free, which frees whatever is not null.
    m->side = nullptr;
    m->track = nullptr;
    m->side = (NclsCursorSideCell*)ncls_heap_alloc(ncls_object_heap, sizeof(NclsCursorSideCell) * kNclsSideCells, 8);
    if (m->side) {
        m->track =
            (NclsCursorTrackCell*)ncls_heap_alloc(ncls_object_heap, sizeof(NclsCursorTrackCell) * kNclsTrackCells, 8);
        if (m->track && ncls_cursor_map_build(m)) {
            m->ready = 1;
            return;
        }
    }
    // Reached when either allocation or the build fails; a side array that was already obtained is
    // given back here.
    m->ready = 0;
    ncls_cursor_map_free(m);
}

// Clearing each pointer makes a second call do nothing, and ncls_cursor_map_cell then refuses
// codes. The cells need no destructor calls, as their destructor operation is empty.
void ncls_cursor_map_free(NclsCursorMap* m) {
    if (m->side) {
        ncls_heap_free(ncls_object_heap, m->side);
        m->side = nullptr;
    }
    if (m->track) {
        ncls_heap_free(ncls_object_heap, m->track);
        m->track = nullptr;
    }
}

// Needs both arrays allocated. The neighbours are stored as codes, not pointers, so the cells can
// be filled in any order once they are constructed.
bool ncls_cursor_map_build(NclsCursorMap* m) {
    const NclsData& d = ncls_data();
    for (int32_t i = 0; i < kNclsSideCells; i++) {
        // Zeroing comes before the constructor, which sets just the operation table; done
        // afterwards it would wipe that table.
        memset((void*)&m->side[i], 0, sizeof m->side[i]);
        ncls_cursor_side_cell_ctor(&m->side[i]);
    }
    for (int32_t i = 0; i < kNclsTrackCells; i++) {
        memset((void*)&m->track[i], 0, sizeof m->track[i]);
        ncls_cursor_track_cell_ctor(&m->track[i]);
    }
    for (int32_t i = 0; i < kNclsSideCells; i++) {
        NclsCursorCell* c = &m->side[i];
        const SideRow& r = kSide[i];
        c->ops->set_neighbours(c, code(r.l), code(r.r), code(r.u), code(r.d));
        // A side cell links to itself, unlike a track cell, whose link comes from its row.
        c->ops->set_link(c, ncls_cursor_code_a(i));
    }
    for (int32_t i = 0; i < kNclsTrackCells; i++) {
        NclsCursorCell* c = &m->track[i];
        const TrackRow& r = kTrack[i];
        c->ops->set_neighbours(c, code(r.l), code(r.r), code(r.u), code(r.d));
        c->ops->set_link(c, code(r.link));
    }
    for (int32_t i = 0; i < kNclsTrackCells; i++)
        ncls_cursor_track_set_move_masks(&m->track[i], mask(kTrack[i].move_fwd), mask(kTrack[i].move_back));
    for (int32_t i = 0; i < kNclsTrackCells; i++)
        ncls_cursor_track_set_route_masks(&m->track[i], kTrack[i].route_fwd, kTrack[i].route_back);
    for (int32_t i = 0; i < kNclsSideCells; i++)
        ncls_cursor_side_set_route_masks(&m->side[i], kSide[i].route_fwd, kSide[i].route_back);
    for (int32_t i = 0; i < kNclsSideCells; i++) {
        ncls_cursor_side_set_kind(&m->side[i], kSide[i].kind);
        // Side cell 15 shows the label of side cell 11; the two also share kind 3.
        ncls_cursor_side_set_label(&m->side[i], d.side_labels[i == 15 ? 11 : i]);
    }
    for (int32_t i = 0; i < kNclsSideCells; i++) m->side[i].ops->set_position(&m->side[i], kSide[i].x, kSide[i].y);
    for (int32_t i = 0; i < kNclsTrackCells; i++)
        m->track[i].ops->set_position(&m->track[i], kTrack[i].x, kTrack[i].y);
    return true;
}

// Turns a code into its cell: 0x106 is side cell 6 and 18 is track cell 18. The none code -1 and
// indexes past either array are logged and give null, and so does a board that lacks one of its
// arrays.
NclsCursorCell* ncls_cursor_map_cell(const NclsCursorMap* m, int32_t code) {
    const bool side = code >= 0x100 && code < 0x100 + kNclsSideCells;
    const bool on_track = code >= 0 && code < kNclsTrackCells;
    if ((!side && !on_track) || !m->side || !m->track) {
        plt_log("tasks: cell code %d names no cell of the board; refused", code);
        return nullptr;
    }
    return side ? (NclsCursorCell*)&m->side[code & 0xff] : (NclsCursorCell*)&m->track[code & 0xff];
}

// From track cell 0 going forward, direction 1 gives target 1 and true. A step refused by the cell
// leaves target 0, which is also a valid track code, so callers must go by the result.
bool ncls_cursor_map_step(const NclsCursorMap* m, int32_t code, int32_t direction, int32_t* target) {
    *target = 0;
    const NclsCursorCell* c = ncls_cursor_map_cell(m, code);
    if (!c || !c->ops->can_move(c, direction, m->forward & 1)) return false;
    *target = c->ops->neighbour(c, direction);
    // The target is already written here, so a confirmed cell is reported in it even though the
    // step is refused.
    return ncls_cursor_map_can_enter(m, *target);
}

// Bars one cell at most: the selected one, once it has been confirmed.
bool ncls_cursor_map_can_enter(const NclsCursorMap* m, int32_t code) {
    return code != m->selected || !(m->confirmed & 1);
}

// Selecting the same cell again keeps its confirmation; a different cell starts unconfirmed.
void ncls_cursor_map_select(NclsCursorMap* m, int32_t code) {
    if (code == m->selected) return;
    m->selected = code;
    m->confirmed = 0;
}

// After selecting 4, the first confirm of 4 gives true and sets the flag, and the second gives
// false. Confirming a cell that is not selected gives true and changes nothing.
bool ncls_cursor_map_confirm(NclsCursorMap* m, int32_t code) {
    if (code != m->selected) return true;
    if (m->confirmed & 1) return false;
    m->confirmed = 1;
    return true;
}

// Opens the shortcut bit for both ways round. Codes other than the four junction cells are
// ignored.
void ncls_cursor_map_enable_state(NclsCursorMap* m, int32_t code) {
    const Junction* j = junction(code);
    NclsCursorTrackCell* c = j ? track(m, j->cell) : nullptr;
    if (!c) return;
    c->move_fwd |= j->bit;
    c->move_back |= j->bit;
}

// Closes the four shortcut bits and leaves the other directions: a mask of 14 at cell 5 returns to
// 6.
void ncls_cursor_map_mask_all(NclsCursorMap* m) {
    for (const Junction& j : kJunctions)
        if (NclsCursorTrackCell* c = track(m, j.cell)) {
            c->move_fwd &= (uint8_t)~j.bit;
            c->move_back &= (uint8_t)~j.bit;
        }
}

// Looks at the mask for the current way round; false for a code that is no junction.
bool ncls_cursor_map_state_enabled(const NclsCursorMap* m, int32_t code) {
    const Junction* j = junction(code);
    const NclsCursorTrackCell* c = j ? track(m, j->cell) : nullptr;
    return c && ((m->forward & 1 ? c->move_fwd : c->move_back) & j->bit);
}

// Opens the way down from track cells 17 and 18 to side cells 15 and 11. The tables start with
// both closed, matching exits_open at 0.
void ncls_cursor_map_unmask_pair(NclsCursorMap* m) {
    for (int32_t i : {17, 18})
        if (NclsCursorTrackCell* c = track(m, i)) {
            c->move_fwd |= kDownBit;
            c->move_back |= kDownBit;
        }
    m->exits_open = 1;
}

void ncls_cursor_map_mask_pair(NclsCursorMap* m) {
    for (int32_t i : {17, 18})
        if (NclsCursorTrackCell* c = track(m, i)) {
            c->move_fwd &= (uint8_t)~kDownBit;
            c->move_back &= (uint8_t)~kDownBit;
        }
    m->exits_open = 0;
}

bool ncls_cursor_map_get_forward(const NclsCursorMap* m) { return m->forward & 1; }
bool ncls_cursor_map_get_exits_open(const NclsCursorMap* m) { return m->exits_open & 1; }
bool ncls_cursor_map_get_ready(const NclsCursorMap* m) { return m->ready & 1; }
void ncls_cursor_map_set_forward(NclsCursorMap* m, bool forward) { m->forward = forward & 1; }
void ncls_cursor_map_flip_forward(NclsCursorMap* m) { m->forward = !(m->forward & 1); }

// ---------------------------------------------------------------------------------------------
// Counts

void ncls_store_eight_ints(int32_t* counts, int32_t a0, int32_t a1, int32_t a2, int32_t a3, int32_t a4, int32_t a5,
                           int32_t a6, int32_t a7) {
    // The destination must have room for eight values.
    const int32_t v[8] = {a0, a1, a2, a3, a4, a5, a6, a7};
    memcpy(counts, v, sizeof v);
}

// Draws index i with chance counts[i] over the total and takes one from that count. With
// 1,1,1,1,1,1,1,0 the total is 7; a random value of 2^30 scales to 3.5, cut to 3, and subtracting
// the counts in turn gives 2, 1, 0, -1, so index 3 is returned and its count drops to 0.
int32_t ncls_weighted_draw(int32_t* counts) {
    uint32_t sum = 0;
    // Summed unsigned so that overflow wraps instead of being undefined.
    for (int i = 0; i < 8; i++) sum += (uint32_t)counts[i];
    const int32_t total = (int32_t)sum;
    const float scale = (float)total / 2147483648.0f;
    const int32_t r = ncls_io().rand();
    int32_t v = gutil_trunc_int((float)r * scale);
    int32_t q = 0;
    // The remainder is needed because a random value near 2^31 rounds up as a float: 2147483647
    // scales to the full total 7, which becomes 0. A total of 0 and the overflowing INT32_MIN / -1
    // are kept away from the division.
    if (total != 0) q = (total == -1 && v == INT32_MIN) ? INT32_MIN : v / total;
    v = (int32_t)((uint32_t)v - (uint32_t)total * (uint32_t)q);
    for (int32_t i = 0; i < 8; i++) {
        v = (int32_t)((uint32_t)v - (uint32_t)counts[i]);
        // A zero count cannot turn v negative, so an index that has run out is passed over.
        if (v < 0) {
            counts[i]--;
            return i;
        }
    }
    // Reached when the counts are all zero, for then v stays 0.
    return -1;
}

// Adds with wrapping and returns the new value. The index is not checked here;
// ncls_task2021_return_ident checks its ident first.
int32_t ncls_int_array_add(int32_t* array, int32_t index, int32_t delta) {
    array[index] = (int32_t)((uint32_t)array[index] + (uint32_t)delta);
    return array[index];
}
