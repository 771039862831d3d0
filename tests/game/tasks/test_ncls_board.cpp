// The board: the whole layout read back through the cells' operations against the layout's own
// table (its rows as written, parsed here), moves, routes, shortcuts and lower exits as a table,
// selection and confirmation, the map's set-up and its failure, refused codes and records, and
// the weighted draw from eight counts under fixed random sources.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "game/tasks/ncls_task.h"
#include "tests/game/app/app_env.h"
#include "tests/game/tasks/ncls_io_log.h"
#include "tests/game/tasks/ncls_regions.h"

namespace {

// Checks a cursor map of 16 side cells and 26 track cells by parsing two text tables into strings
// and comparing them with the answers of the built map, then drives steps, routes, selection, slot
// records and draws through the library's functions. The fixture puts its own small heap behind
// ncls_object_heap, builds the map there, and at the end frees it and expects no block left. The
// two plain tests at the end swap the same kind of globals themselves and put them back by hand.
// The environment object is registered during static initialisation, before the tests run, and
// googletest owns and deletes it.
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

using namespace ncls_test;

// The layout's rows: cell, code, left, right, up, down, link, x, y, route fwd, route back, kind,
// label for the side cells; cell, left, right, up, down, link, x, y, move fwd, move back, route
// fwd, route back for the track cells. A mask is written as its value and the directions.
const char kSideRows[] = R"(| S0 | 0x100 | – | – | – | T0 | S0 | 75 | 31 | 8 (D) | 8 (D) | 1 | own |
| S1 | 0x101 | – | – | – | T2 | S1 | 148 | 31 | 8 (D) | 8 (D) | 1 | own |
| S2 | 0x102 | T4 | T6 | – | – | S2 | 255 | 31 | 2 (R) | 1 (L) | 1 | own |
| S3 | 0x103 | – | – | – | T7 | S3 | 327 | 31 | 8 (D) | 8 (D) | 1 | own |
| S4 | 0x104 | T9 | – | – | – | S4 | 442 | 69 | 1 (L) | 1 (L) | 1 | own |
| S5 | 0x105 | – | T25 | – | – | S5 | 32 | 104 | 2 (R) | 2 (R) | 1 | own |
| S6 | 0x106 | T10 | – | – | – | S6 | 442 | 104 | 1 (L) | 1 (L) | 1 | own |
| S7 | 0x107 | – | – | T24 | T22 | S7 | 32 | 176 | 4 (U) | 8 (D) | 1 | own |
| S8 | 0x108 | – | – | T11 | T13 | S8 | 442 | 176 | 8 (D) | 4 (U) | 1 | own |
| S9 | 0x109 | – | – | T21 | – | S9 | 111 | 249 | 4 (U) | 4 (U) | 1 | own |
| S10 | 0x10a | – | – | T20 | – | S10 | 148 | 249 | 4 (U) | 4 (U) | 2 | own |
| S11 | 0x10b | – | – | – | – | S11 | 220 | 249 | 4 (U) | 4 (U) | 3 | own |
| S12 | 0x10c | – | – | T16 | – | S12 | 292 | 249 | 4 (U) | 4 (U) | 1 | own |
| S13 | 0x10d | – | – | T15 | – | S13 | 327 | 249 | 4 (U) | 4 (U) | 1 | own |
| S14 | 0x10e | – | – | T14 | – | S14 | 364 | 249 | 4 (U) | 4 (U) | 1 | own |
| S15 | 0x10f | – | – | T11 | – | S15 | 255 | 249 | 4 (U) | 4 (U) | 3 | S11's |)";
// These rows have no code column, so the neighbours start at column 1 here and at column 2 in the
// side table. The move masks are the state of a fresh map, with shortcuts and lower exits closed:
// T5 has T11 below it, yet neither 6 (RU) nor 5 (LU) contains D. A mask may also name a direction
// without a neighbour, as T1's 14 (RUD) does for up and down.
const char kTrackRows[] = R"(| T0 | – | T1 | S0 | T25 | S0 | 75 | 69 | 7 (LRU) | 13 (LUD) | 2 (R) | 8 (D) |
| T1 | T0 | T2 | – | – | – | 111 | 69 | 14 (RUD) | 13 (LUD) | 2 (R) | 1 (L) |
| T2 | T1 | T3 | S1 | – | S1 | 148 | 69 | 14 (RUD) | 13 (LUD) | 2 (R) | 1 (L) |
| T3 | T2 | T4 | – | – | – | 183 | 69 | 14 (RUD) | 13 (LUD) | 2 (R) | 1 (L) |
| T4 | T3 | T5 | S2 | – | S2 | 220 | 69 | 14 (RUD) | 13 (LUD) | 2 (R) | 1 (L) |
| T5 | T4 | T6 | – | T11 | S2 | 255 | 69 | 6 (RU) | 5 (LU) | 2 (R) | 1 (L) |
| T6 | T5 | T7 | S2 | – | S2 | 292 | 69 | 14 (RUD) | 13 (LUD) | 2 (R) | 1 (L) |
| T7 | T6 | T8 | S3 | – | S3 | 327 | 69 | 14 (RUD) | 13 (LUD) | 2 (R) | 1 (L) |
| T8 | T7 | T9 | – | – | – | 364 | 69 | 14 (RUD) | 13 (LUD) | 2 (R) | 1 (L) |
| T9 | T8 | S4 | – | T10 | S4 | 399 | 69 | 14 (RUD) | 7 (LRU) | 8 (D) | 1 (L) |
| T10 | – | S6 | T9 | T11 | S6 | 399 | 104 | 11 (LRD) | 7 (LRU) | 8 (D) | 4 (U) |
| T11 | T5 | S8 | T10 | T12 | S8 | 399 | 142 | 10 (RD) | 6 (RU) | 8 (D) | 4 (U) |
| T12 | – | – | T11 | T13 | S8 | 399 | 176 | 11 (LRD) | 7 (LRU) | 8 (D) | 4 (U) |
| T13 | T14 | S8 | T12 | – | S8 | 399 | 212 | 11 (LRD) | 14 (RUD) | 1 (L) | 4 (U) |
| T14 | T15 | T13 | – | S14 | S14 | 364 | 212 | 13 (LUD) | 14 (RUD) | 1 (L) | 2 (R) |
| T15 | T16 | T14 | – | S13 | S13 | 327 | 212 | 13 (LUD) | 14 (RUD) | 1 (L) | 2 (R) |
| T16 | T17 | T15 | – | S12 | S12 | 292 | 212 | 13 (LUD) | 14 (RUD) | 1 (L) | 2 (R) |
| T17 | T18 | T16 | – | S15 | S11 | 255 | 212 | 5 (LU) | 6 (RU) | 1 (L) | 2 (R) |
| T18 | T19 | T17 | T24 | S11 | S11 | 220 | 212 | 1 (L) | 2 (R) | 1 (L) | 2 (R) |
| T19 | T20 | T18 | – | – | – | 183 | 212 | 13 (LUD) | 14 (RUD) | 1 (L) | 2 (R) |
| T20 | T21 | T19 | – | S10 | S10 | 148 | 212 | 13 (LUD) | 14 (RUD) | 1 (L) | 2 (R) |
| T21 | T22 | T20 | – | S9 | S9 | 111 | 212 | 13 (LUD) | 14 (RUD) | 1 (L) | 2 (R) |
| T22 | S7 | T21 | T23 | – | S7 | 75 | 212 | 13 (LUD) | 11 (LRD) | 4 (U) | 2 (R) |
| T23 | – | – | T24 | T22 | S7 | 74 | 176 | 7 (LRU) | 11 (LRD) | 4 (U) | 8 (D) |
| T24 | S7 | T18 | T25 | T23 | S7 | 75 | 142 | 5 (LU) | 9 (LD) | 4 (U) | 8 (D) |
| T25 | S5 | – | T0 | T24 | S5 | 75 | 104 | 7 (LRU) | 11 (LRD) | 4 (U) | 8 (D) |)";

// Splits each line at the bars and trims spaces. Pieces that are empty or all spaces are dropped,
// so the nothing before the first bar takes no column and r[0] is the cell's name. For the same
// reason an absent neighbour has to be written as a dash: a blank column would vanish and shift
// the ones after it.
std::vector<std::vector<std::string>> rows(const char* text) {
    std::vector<std::vector<std::string>> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> cols;
        std::istringstream l(line);
        for (std::string c; std::getline(l, c, '|');) {
            const size_t a = c.find_first_not_of(' '), b = c.find_last_not_of(' ');
            if (a != std::string::npos) cols.push_back(c.substr(a, b - a + 1));
        }
        // A blank line would still add an empty row here, so the row counts checked by the caller
        // depend on the tables having none.
        out.push_back(cols);
    }
    return out;
}
// "T12" 12, "S3" 0x103, the dash -1.
int32_t code_of(const std::string& s) {
    // The text after the letter is decimal, so "S15" gives 0x100 | 15 = 0x10f.
    if (s[0] == 'T') return std::stoi(s.substr(1));
    if (s[0] == 'S') return 0x100 | std::stoi(s.substr(1));
    // Whatever does not start with T or S ends here. The dash is a multi-byte character, which is
    // why it is not compared itself.
    return -1;
}
// "13 (LUD)": the value, checked against its letters.
uint8_t mask_of(const std::string& s) {
    // stoi stops at the space, so "13 (LUD)" gives 13, while the letters add up to 1 + 4 + 8 = 13.
    // The bits follow the direction numbers 0 left, 1 right, 2 up, 3 down, so direction d is bit 1
    // << d. A text without a bracket makes substr throw.
    const int v = std::stoi(s);
    int letters = 0;
    for (char c : s.substr(s.find('(')))
        letters |= c == 'L' ? 1 : c == 'R' ? 2 : c == 'U' ? 4 : c == 'D' ? 8 : 0;
    // A mismatch marks the test as failed but does not stop it; the written number is still what
    // gets compared with the map.
    EXPECT_EQ(v, letters) << s;
    return (uint8_t)v;
}

// Gives each test a freshly built map on a private 4096-byte heap. The globals it changes are
// shared by the whole program, so they have to be put back before another test runs.
class ncls_board : public ::testing::Test {
  protected:
    // The heap pointer must be swapped before the map is initialised, because the map's tables
    // come from ncls_object_heap. If the map is not ready, the assertion keeps the test body from
    // running, so the tests can use map_.side and map_.track without checking for null.
    void SetUp() override {
        ncls_io_set(&kLogIo);
        saved_ = ncls_object_heap;
        ncls_object_heap = &region_.heap;
        ncls_cursor_map_init(&map_);
        ASSERT_TRUE(ncls_cursor_map_get_ready(&map_));
    }
    // The map is freed while ncls_object_heap still points to the private heap its tables came
    // from, and the block count is read before the old pointer returns. This also runs after a
    // failed SetUp, so freeing has to cope with a map that is not ready. g_rand is cleared here
    // too.
    void TearDown() override {
        ncls_cursor_map_free(&map_);
        EXPECT_EQ(block_count(region_.heap), 0u);
        ncls_object_heap = saved_;
        ncls_io_set(nullptr);
        g_rand = nullptr;
    }
    // Gives null for a code that names no cell; the tests that use the result directly pass valid
    // codes.
    NclsCursorCell* cell(int32_t code) { return ncls_cursor_map_cell(&map_, code); }
    Region region_{4096};
    NclsHeap* saved_ = nullptr;
    NclsCursorMap map_ = {};
};

// Every cell as the layout's table gives it, through the cells' own operations.
TEST_F(ncls_board, EveryCellHasItsNeighboursLinkPositionMasksKindAndLabel) {
    auto side = rows(kSideRows), track = rows(kTrackRows);
    // Both counts are asserted before the loops, which index the parsed rows without a bounds
    // check.
    ASSERT_EQ(side.size(), 16u);
    ASSERT_EQ(track.size(), 26u);
    // The keys are pointers, so labels are told apart by address and not by text.
    std::map<const char*, int> label_users;
    for (int i = 0; i < 16; i++) {
        const auto& r = side[i];
        SCOPED_TRACE(r[0]);
        const int32_t code = std::stoi(r[1], nullptr, 16);
        // The code column and the name must agree, S10 with 0x10a for example, before either is
        // used to look up the cell.
        ASSERT_EQ(code, code_of(r[0]));
        EXPECT_EQ(code, ncls_cursor_code_a(i));
        NclsCursorCell* c = cell(code);
        // The lookup must return the table entry itself, so what is read through the operations
        // and through map_.side[i] below belongs to one object.
        ASSERT_EQ(c, (NclsCursorCell*)&map_.side[i]);
        for (int d = 0; d < 4; d++) EXPECT_EQ(c->ops->neighbour(c, d), code_of(r[2 + d])) << d;
        EXPECT_EQ(c->ops->link(c), code_of(r[6]));
        EXPECT_EQ(c->ops->x(c), std::stoi(r[7]));
        EXPECT_EQ(c->ops->y(c), std::stoi(r[8]));
        EXPECT_EQ(map_.side[i].route_fwd, mask_of(r[9]));
        EXPECT_EQ(map_.side[i].route_back, mask_of(r[10]));
        EXPECT_EQ(c->ops->kind(c), std::stoi(r[11]));
        ASSERT_NE(c->ops->label(c), nullptr);
        label_users[c->ops->label(c)]++;
        // A side cell may leave towards any neighbour it has, in both travel directions.
        for (int d = 0; d < 4; d++)
            for (bool f : {true, false}) EXPECT_EQ(c->ops->can_move(c, d, f), code_of(r[2 + d]) >= 0) << d << f;
        // Directions outside 0 to 3 must be turned down: no move for 4, and -1 as the neighbour
        // for -1.
        EXPECT_FALSE(c->ops->can_move(c, 4, true));
        EXPECT_EQ(c->ops->neighbour(c, -1), -1);
    }
    // 16 side cells with one shared pair make 15 different pointers.
    EXPECT_EQ(label_users.size(), 15u) << "one label each, side cells 11 and 15 sharing one";
    EXPECT_EQ(map_.side[11].label, map_.side[15].label);
    const char* track_label = nullptr;
    for (int i = 0; i < 26; i++) {
        const auto& r = track[i];
        SCOPED_TRACE(r[0]);
        // A track cell's code is its plain index, without the 0x100 that marks a side cell.
        ASSERT_EQ(code_of(r[0]), i);
        NclsCursorCell* c = cell(ncls_cursor_code_b(i));
        ASSERT_EQ(c, (NclsCursorCell*)&map_.track[i]);
        for (int d = 0; d < 4; d++) EXPECT_EQ(c->ops->neighbour(c, d), code_of(r[1 + d])) << d;
        // The link cannot be worked out from the neighbours: T5 links to S2 without touching it,
        // and T17 links to S11 although S15 lies below it. It has to be read from its own column.
        EXPECT_EQ(c->ops->link(c), code_of(r[5]));
        EXPECT_EQ(c->ops->x(c), std::stoi(r[6]));
        EXPECT_EQ(c->ops->y(c), std::stoi(r[7]));
        // Index 0 is the forward mask and index 1 the backward one, which is why the loop below
        // passes f == 0 as the forward argument.
        const uint8_t move[2] = {mask_of(r[8]), mask_of(r[9])};
        EXPECT_EQ(map_.track[i].move_fwd, move[0]);
        EXPECT_EQ(map_.track[i].move_back, move[1]);
        EXPECT_EQ(map_.track[i].route_fwd, mask_of(r[10]));
        EXPECT_EQ(map_.track[i].route_back, mask_of(r[11]));
        EXPECT_EQ(c->ops->kind(c), 0);
        if (!track_label) track_label = c->ops->label(c);
        EXPECT_EQ(c->ops->label(c), track_label);
        // A track move needs both a neighbour and its mask bit. T0 down has T25 below it, but
        // forward 7 >> 3 & 1 is 0 and backward 13 >> 3 & 1 is 1, so it is allowed backwards only.
        // T1 up has the bit in both masks and no neighbour, so it is refused.
        for (int d = 0; d < 4; d++)
            for (int f = 0; f < 2; f++)
                EXPECT_EQ(c->ops->can_move(c, d, f == 0), code_of(r[1 + d]) >= 0 && (move[f] >> d & 1)) << d << f;
    }
    EXPECT_NE(track_label, nullptr);
    // All track cells share one label, and its pointer must not be one of those the side cells
    // use.
    EXPECT_EQ(label_users.count(track_label), 0u);
}

TEST_F(ncls_board, FreshMapStateAndCodes) {
    EXPECT_TRUE(ncls_cursor_map_get_forward(&map_));
    EXPECT_EQ(map_.selected, -1);
    EXPECT_EQ(map_.confirmed, 0);
    EXPECT_FALSE(ncls_cursor_map_get_exits_open(&map_));
    // These four tracks are the ends of the two shortcuts, 5 with 11 and 18 with 24, and start
    // closed.
    for (int32_t j : {5, 11, 18, 24}) EXPECT_FALSE(ncls_cursor_map_state_enabled(&map_, j)) << j;
    EXPECT_EQ(ncls_cursor_code_a(3), 0x103);
    EXPECT_EQ(ncls_cursor_code_b(3), 3);
    // A value that already carries the 0x100 bit comes back unchanged; adding 0x100 to it would
    // give 0x2ff.
    EXPECT_EQ(ncls_cursor_code_a(0x1ff), 0x1ff);
    EXPECT_EQ(ncls_cursor_code_none(), -1);
    // The arguments go left, right, up, down, so this is 1 + 4 + 8 = 13.
    EXPECT_EQ(ncls_cursor_dir_mask(true, false, true, true), 13);
    ncls_cursor_map_flip_forward(&map_);
    EXPECT_FALSE(ncls_cursor_map_get_forward(&map_));
    ncls_cursor_map_set_forward(&map_, true);
    EXPECT_TRUE(ncls_cursor_map_get_forward(&map_));
}

// Steps of one piece: (forward, from, direction) -> allowed and target, after the listed change.
TEST_F(ncls_board, MovesShortcutsAndLowerExits) {
    // Each change is applied to a new map, so a case never inherits the masks of the one before.
    // Opening a junction opens the way out of that track alone, in both travel directions; the far
    // end needs its own call, hence separate entries for 5 and 11.
    enum Change { kNone, kOpen5, kOpen11, kOpen18, kOpen24, kMaskAll, kExitsOpen, kExitsClosed };
    struct Case {
        Change change;
        bool forward;
        int32_t from, direction;
        bool allowed;
        int32_t target;   // checked when allowed
    };
    // Tracks obey the masks of the current travel direction: from 0, down is refused forwards and
    // leads to 25 backwards. Side cells need just a neighbour, so 0x10f leads up to 11, while
    // 0x10b has no neighbour above and is refused. The lower exits take 17 to 0x10f and 18 to
    // 0x10b.
    const Case cases[] = {
        {kNone, true, 0, 1, true, 1},           {kNone, true, 0, 3, false, 0},
        {kNone, false, 0, 3, true, 25},         {kNone, true, 4, 1, true, 5},
        {kNone, true, 4, 2, true, 0x102},       {kNone, true, 4, 0, false, 0},
        {kNone, false, 4, 0, true, 3},          {kNone, false, 4, 2, true, 0x102},
        {kNone, false, 4, 1, false, 0},         {kNone, true, 0x10f, 2, true, 11},
        {kNone, true, 0x10b, 2, false, 0},      {kNone, true, 1, 2, false, 0},   // mask allows, no neighbour
        {kNone, true, 0, 4, false, 0},          {kNone, true, 0, -1, false, 0},
        {kNone, true, 5, 3, false, 0},          {kOpen5, true, 5, 3, true, 11},
        {kOpen5, false, 5, 3, true, 11},        {kOpen11, true, 11, 0, true, 5},
        {kOpen18, false, 18, 2, true, 24},      {kOpen24, true, 24, 1, true, 18},
        {kMaskAll, true, 5, 3, false, 0},       {kMaskAll, false, 11, 0, false, 0},
        {kNone, true, 17, 3, false, 0},         {kExitsOpen, true, 17, 3, true, 0x10f},
        {kExitsOpen, false, 18, 3, true, 0x10b}, {kExitsClosed, true, 17, 3, false, 0},
        {kExitsClosed, false, 18, 3, false, 0},
    };
    for (const Case& c : cases) {
        // Freeing first matters, since init allocates new tables and the old ones would otherwise
        // stay on the heap and fail the count in TearDown. Init also resets the travel direction
        // to forward, so the case's direction is set after it.
        ncls_cursor_map_free(&map_);
        ncls_cursor_map_init(&map_);
        ncls_cursor_map_set_forward(&map_, c.forward);
        SCOPED_TRACE(testing::Message() << "change " << c.change << " fwd " << c.forward << " from " << c.from
                                        << " dir " << c.direction);
        switch (c.change) {
        case kOpen5: ncls_cursor_map_enable_state(&map_, 5); break;
        case kOpen11: ncls_cursor_map_enable_state(&map_, 11); break;
        case kOpen18: ncls_cursor_map_enable_state(&map_, 18); break;
        case kOpen24: ncls_cursor_map_enable_state(&map_, 24); break;
        case kMaskAll:
            // The junctions are opened first, so that a refusal afterwards shows that masking
            // closed them again.
            for (int32_t j : {5, 11, 18, 24}) ncls_cursor_map_enable_state(&map_, j);
            ncls_cursor_map_mask_all(&map_);
            break;
        case kExitsOpen: ncls_cursor_map_unmask_pair(&map_); break;
        case kExitsClosed:
            ncls_cursor_map_unmask_pair(&map_);
            ncls_cursor_map_mask_pair(&map_);
            break;
        default: break;
        }
        // -7 is no cell's code, so an allowed step that failed to write its target would be
        // noticed.
        int32_t target = -7;
        EXPECT_EQ(ncls_cursor_map_step(&map_, c.from, c.direction, &target), c.allowed);
        if (c.allowed) {
            EXPECT_EQ(target, c.target);
        }
    }
}

TEST_F(ncls_board, ShortcutAndExitBitsLeaveTheOthers) {
    // Only the junction's own bit moves; other codes change nothing.
    for (int32_t code : {6, 0x105, 30, -1}) {
        // 6 is a track that is no junction, 30 and -1 name no cell, and 0x105 is a side cell whose
        // low byte equals junction 5, so the whole code has to be compared.
        ncls_cursor_map_enable_state(&map_, code);
        EXPECT_FALSE(ncls_cursor_map_state_enabled(&map_, code)) << code;
    }
    for (int i = 0; i < 26; i++) {
        // No bits above the four directions may have been set by the refused calls.
        EXPECT_EQ(map_.track[i].move_fwd, map_.track[i].move_fwd & 15);
    }
    // Junction 18 gains the up bit in both masks, 1 to 5 and 2 to 6. The two are changed together,
    // so the enabled answer stays true after the travel direction is turned around.
    ncls_cursor_map_enable_state(&map_, 18);
    EXPECT_EQ(map_.track[18].move_fwd, 1 | 4);
    EXPECT_EQ(map_.track[18].move_back, 2 | 4);
    EXPECT_TRUE(ncls_cursor_map_state_enabled(&map_, 18));
    ncls_cursor_map_set_forward(&map_, false);
    EXPECT_TRUE(ncls_cursor_map_state_enabled(&map_, 18));
    EXPECT_FALSE(ncls_cursor_map_state_enabled(&map_, 24));
    // Masking must bring track 18 back to 1 and 2 before the exits are opened; the values expected
    // below start from the closed masks.
    ncls_cursor_map_mask_all(&map_);
    EXPECT_EQ(map_.track[18].move_fwd, 1);
    EXPECT_EQ(map_.track[18].move_back, 2);
    // The exits: bit 3 of the four masks of tracks 17 and 18, and the flag.
    ncls_cursor_map_unmask_pair(&map_);
    EXPECT_TRUE(ncls_cursor_map_get_exits_open(&map_));
    EXPECT_EQ(map_.track[17].move_fwd, 5 | 8);
    EXPECT_EQ(map_.track[17].move_back, 6 | 8);
    EXPECT_EQ(map_.track[18].move_fwd, 1 | 8);
    EXPECT_EQ(map_.track[18].move_back, 2 | 8);
    // Closing takes away just bit 3 and gives the four masks their earlier values back.
    ncls_cursor_map_mask_pair(&map_);
    EXPECT_FALSE(ncls_cursor_map_get_exits_open(&map_));
    EXPECT_EQ(map_.track[17].move_fwd, 5);
    EXPECT_EQ(map_.track[17].move_back, 6);
    EXPECT_EQ(map_.track[18].move_fwd, 1);
    EXPECT_EQ(map_.track[18].move_back, 2);
}

TEST_F(ncls_board, RoutesFollowTheRingAndTheBranches) {
    // Asks the cell itself for its follower, passing the travel direction as an argument, so the
    // map's own forward setting is not changed here.
    auto next = [&](int32_t code, bool fwd) {
        NclsCursorCell* c = cell(code);
        return c->ops->next_on_route(c, fwd);
    };
    // The tracks form a closed ring of 26. Forwards, step 26 gives 26 % 26 = 0, so the second loop
    // starts from 0 again; backwards, step 1 gives 25 and step 26 gives 0.
    int32_t at = 0;
    for (int i = 1; i <= 26; i++) {
        at = next(at, true);
        EXPECT_EQ(at, i % 26) << i;
    }
    for (int i = 1; i <= 26; i++) {
        at = next(at, false);
        EXPECT_EQ(at, (26 - i) % 26) << i;
    }
    // The bypasses lead on in the travel direction; the dead ends back to the ring.
    struct Branch {
        int32_t from, fwd, back;
    };
    // 0x102 joins tracks 4 and 6, so it leads to 6 forwards and 4 backwards. 0x100 hangs on track
    // 0 and returns there both ways. The route of 0x10b points up, where it has no neighbour, so
    // the answer is -1 and a caller must be ready for it.
    const Branch branches[] = {{0x102, 6, 4},   {0x108, 13, 11},  {0x107, 24, 22},  {0x100, 0, 0},
                               {0x101, 2, 2},   {0x103, 7, 7},    {0x104, 9, 9},    {0x105, 25, 25},
                               {0x106, 10, 10}, {0x109, 21, 21},  {0x10a, 20, 20},  {0x10c, 16, 16},
                               {0x10d, 15, 15}, {0x10e, 14, 14},  {0x10b, -1, -1},  {0x10f, 11, 11}};
    for (const Branch& b : branches) {
        EXPECT_EQ(next(b.from, true), b.fwd) << std::hex << b.from;
        EXPECT_EQ(next(b.from, false), b.back) << std::hex << b.from;
    }
    // Opened shortcuts and exits are not on the route.
    for (int32_t j : {5, 11, 18, 24}) ncls_cursor_map_enable_state(&map_, j);
    // The route has its own masks, apart from the move masks that these calls change. With its
    // shortcut open, track 5 still leads to 6 and not to 11.
    ncls_cursor_map_unmask_pair(&map_);
    EXPECT_EQ(next(5, true), 6);
    EXPECT_EQ(next(17, true), 18);
    EXPECT_EQ(next(18, false), 17);
}

TEST_F(ncls_board, SelectionAndConfirmation) {
    int32_t target;
    // Confirmation marks a selected code, and the mark then bars entry to that cell. The step from
    // 0 to 1 is allowed while 1 is merely selected, and the first confirmation answers true;
    // repeating it answers false.
    ncls_cursor_map_select(&map_, 1);
    EXPECT_TRUE(ncls_cursor_map_step(&map_, 0, 1, &target));
    EXPECT_TRUE(ncls_cursor_map_confirm(&map_, 1));
    EXPECT_FALSE(ncls_cursor_map_confirm(&map_, 1));
    EXPECT_TRUE(ncls_cursor_map_confirm(&map_, 2)) << "another code always answers true";
    // Confirming 2 in between has not lifted the mark on 1, so the same step is now refused.
    EXPECT_FALSE(ncls_cursor_map_step(&map_, 0, 1, &target));
    EXPECT_EQ(target, 1);
    EXPECT_FALSE(ncls_cursor_map_can_enter(&map_, 1));
    EXPECT_TRUE(ncls_cursor_map_can_enter(&map_, 2));
    ncls_cursor_map_select(&map_, 1);
    EXPECT_FALSE(ncls_cursor_map_can_enter(&map_, 1)) << "selecting the same code keeps the mark";
    // Moving the selection to another code drops the mark, so 1 can be entered again even after it
    // is selected once more.
    ncls_cursor_map_select(&map_, 2);
    ncls_cursor_map_select(&map_, 1);
    EXPECT_TRUE(ncls_cursor_map_step(&map_, 0, 1, &target));
}

// Codes and records from messages and data that name nothing are refused.
TEST_F(ncls_board, OutOfRangeCodesAndRecordsAreRefused) {
    // 26 follows the last track and 0x110 the last side cell. 0x200 and 0x21a have high bits that
    // belong to neither group, so a lookup that kept just the low part of the code could wrongly
    // find a cell.
    for (int32_t code : {-1, 26, 0x110, 0x1ff, 0x200, 0x21a}) {
        EXPECT_EQ(cell(code), nullptr) << code;
        int32_t target = 5;
        EXPECT_FALSE(ncls_cursor_map_step(&map_, code, 1, &target)) << code;
    }
    NclsSlotRecord a[7] = {}, b[7] = {};
    NclsSlotTable t = {};
    // The table holds pointers to the records in two banks of seven, so the arrays a and b must
    // outlive it.
    for (int i = 0; i < 7; i++) t.banks[0][i] = &a[i], t.banks[1][i] = &b[i];
    a[6] = {1, 2, 0x105, 0, {1, 2, 3, 4, 5, 6}, 0};
    // The 9 differs from the 1 in a[6], so a state that reads 1 later cannot be this value.
    b[6].state = 9;
    ncls_slot_table_copy_up(&t, 6);
    EXPECT_EQ(ncls_slot_table_get_cell(&t, 6, true), 0x105u);
    ncls_slot_copy_word(&t, 6);
    EXPECT_EQ(ncls_slot_table_get_state(&t, 6, true), 1);
    ncls_slot_table_set_flag(&t, 6, true);
    EXPECT_TRUE(ncls_slot_table_get_flag(&t, 6));
    // Valid indexes run from 0 to 6. Outside them the reads give 0 or false, and the writing calls
    // must return without touching a record.
    for (int32_t i : {-1, 7, 100}) {
        EXPECT_EQ(ncls_slot_table_get_state(&t, i, false), 0);
        EXPECT_EQ(ncls_slot_table_get_ident(&t, i, true), 0);
        EXPECT_EQ(ncls_slot_table_get_cell(&t, i, true), 0u);
        EXPECT_FALSE(ncls_slot_table_get_flag(&t, i));
        ncls_slot_table_set_flag(&t, i, true);
        ncls_slot_table_copy_up(&t, i);
        ncls_slot_copy_word(&t, i);
    }
    t.banks[1][3] = nullptr;
    // A missing record reads as 0, the same answer as an index outside the table.
    EXPECT_EQ(ncls_slot_table_get_ident(&t, 3, true), 0);
    ncls_slot_table_copy_banks(&t);   // record 3 has no second bank: skipped
    EXPECT_EQ(b[2].values[5], 0);
}

// Without room for the track table the side table goes back and the map stays not ready.
TEST(ncls_board_setup, MissingTrackTableLeavesTheMapNotReady) {
    // There is room for the 16 side cells, but the 64 bytes left over cannot hold 26 track cells,
    // so the second allocation is the one that fails.
    Region small(sizeof(NclsCursorSideCell) * 16 + 64);
    NclsHeap* saved = ncls_object_heap;
    ncls_object_heap = &small.heap;
    NclsCursorMap m;
    // Filling the map with 0xcd makes sure that the null pointers and the not-ready state checked
    // below were written by init and were not there before.
    memset(&m, 0xcd, sizeof m);
    ncls_cursor_map_init(&m);
    EXPECT_FALSE(ncls_cursor_map_get_ready(&m));
    EXPECT_EQ(m.side, nullptr);
    EXPECT_EQ(m.track, nullptr);
    EXPECT_EQ(block_count(small.heap), 0u);
    // Freeing a map whose set-up failed must be harmless; the fixture's TearDown relies on that as
    // well.
    ncls_cursor_map_free(&m);
    EXPECT_EQ(block_count(small.heap), 0u);
    ncls_object_heap = saved;
}

// Draws with a fixed random number: r is the value the platform's rand would give.
TEST(ncls_board_draw, WeightedDrawFromEightCounts) {
    // drawn is the index of the stack that loses one, or -1 when all counts are zero.
    struct Case {
        int32_t counts[8];
        int32_t r;
        int32_t drawn;
    };
    // total 4: v = trunc(r * 4 / 2^31), so 2^29 per unit of v.
    const Case cases[] = {
        {{2, 0, 1, 0, 0, 0, 0, 1}, 0, 0},
        {{2, 0, 1, 0, 0, 0, 0, 1}, (1 << 29) + 5, 0},
        {{2, 0, 1, 0, 0, 0, 0, 1}, 2 << 29, 2},
        {{2, 0, 1, 0, 0, 0, 0, 1}, (3 << 29) - 128, 2},   // float(r) exact: v 2.99999976
        {{2, 0, 1, 0, 0, 0, 0, 1}, (3 << 29) - 1, 7},     // float(r) rounds up to 3 * 2^29
        {{2, 0, 1, 0, 0, 0, 0, 1}, 3 << 29, 7},
        {{2, 0, 1, 0, 0, 0, 0, 1}, 0x7fffffff, 0},        // float(r) is 2^31: v 4 folds back to 0
        {{0, 0, 0, 0, 0, 0, 0, 5}, 0x7fffffff, 7},
        {{0, 0, 0, 0, 0, 0, 0, 5}, 0, 7},
        {{0, 0, 0, 0, 0, 0, 0, 0}, 12345, -1},
    };
    // A lambda that captures nothing can become a plain function pointer, so the value it returns
    // has to live in static storage.
    static int32_t fixed;
    g_rand = [] { return fixed; };
    ncls_io_set(&kLogIo);
    for (const Case& c : cases) {
        // The draw changes the array it is given, so it works on a copy. With counts 2, 0, 1 and a
        // last 1, v 0 and 1 fall on stack 0, 2 on stack 2 and 3 on stack 7; empty stacks are
        // passed over.
        int32_t counts[8];
        ncls_store_eight_ints(counts, c.counts[0], c.counts[1], c.counts[2], c.counts[3], c.counts[4], c.counts[5],
                              c.counts[6], c.counts[7]);
        fixed = c.r;
        EXPECT_EQ(ncls_weighted_draw(counts), c.drawn) << c.r;
        // Exactly one is taken from the drawn stack. For -1 the comparison never holds, so the
        // counts must stay as they were.
        for (int i = 0; i < 8; i++) EXPECT_EQ(counts[i], c.counts[i] - (i == c.drawn)) << i;
    }
    // Drawing a stack empty with a running generator: every count comes out exactly, then -1.
    static std::mt19937 gen(7);
    g_rand = [] { return (int32_t)(gen() >> 1); };
    int32_t counts[8];
    ncls_store_eight_ints(counts, 0, 0, 3, 0, 0, 2, 0, 0);
    std::map<int32_t, int> got;
    // The order of the draws is left open; after five draws from 3 + 2, index 2 must have come up
    // three times and index 5 twice.
    for (int i = 0; i < 5; i++) got[ncls_weighted_draw(counts)]++;
    EXPECT_EQ(got, (std::map<int32_t, int>{{2, 3}, {5, 2}}));
    EXPECT_EQ(ncls_weighted_draw(counts), -1);
    int32_t a[2] = {0, 0x7fffffff};
    // The add returns the new value and stores it. It does not stop at zero, and the largest value
    // plus 1 wraps round to INT32_MIN.
    EXPECT_EQ(ncls_int_array_add(a, 0, -1), -1);
    EXPECT_EQ(a[0], -1);
    EXPECT_EQ(ncls_int_array_add(a, 1, 1), INT32_MIN);
    // This test has no fixture, so it clears the random source and the io table itself.
    g_rand = nullptr;
    ncls_io_set(nullptr);
}

}  // namespace
