// Engine C's slot list (row boxes, the row map, cursor and scrolling, the screen's states with
// its confirmation popup, the add and delete animations and the drawing) and the popup itself,
// driven by pad 0's logical buttons and recorded at the sprite draw's end and the glyph draws on
// the scale pair (1, 1). Expected values are worked out by hand.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "game/engine_c/p2_data.h"
#include "game/pad/gsys_input.h"
#include "game/pad/gutil_pad.h"
#include "game/util/task_slots.h"
#include "tests/game/engine_c/engc_parts_env.h"

namespace {

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

using namespace engc_parts_test;

enum { kConfirm = 5, kCancel = 6, kUp = 12, kRight = 13, kDown = 14, kLeft = 15 };

// Pad 0: a button pressed this frame, only repeating, or none.
void pad(int32_t button, bool fresh = true) {
    PadRecord& r = gsys_pad_records[0];
    const uint64_t m = button < 0 ? 0 : gutil_pad_data().logical_masks[button];
    r.pressed = fresh ? m : 0;
    r.repeat = m;
}

struct Box {
    int32_t x, y, w, h, z;
    bool operator==(const Box& o) const { return x == o.x && y == o.y && w == o.w && h == o.h && z == o.z; }
};
std::ostream& operator<<(std::ostream& o, const Box& b) {
    return o << "(" << b.x << ", " << b.y << ", " << b.w << " x " << b.h << ", z " << b.z << ")";
}

// The framed boxes of style 0 among the recorded sprites: each starts with its top-left corner
// cell, then the top-right and the top edge (the width), then the left edge (the height).
std::vector<Box> boxes() {
    std::vector<Box> out;
    const void* border = engc_frame_textures[0].obj;
    for (size_t i = 0; i + 3 < g_sprites.size(); i++) {
        const Sprite& s = g_sprites[i];
        if (s.texture != border || s.u != 0 || s.v != 0 || s.w != 32 || s.h != 32) continue;
        out.push_back({(int32_t)s.x + 32, (int32_t)s.y + 32, (int32_t)g_sprites[i + 2].w, (int32_t)g_sprites[i + 3].h,
                       (int32_t)s.z});
    }
    return out;
}

std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const Glyph& g : g_glyphs) out.push_back(g.text);
    return out;
}

class SlotListTest : public PartsTest {
  protected:
    void SetUp() override {
        PartsTest::SetUp();
        engc_part_frame_textures_construct();
        for (int k = 0; k < 6; k++) engc_part_frame_texture_load("frame", k, heap_copy({1}), 1);
        gutil_task_free_group(-1);
        engc_ui.popup_task = nullptr;
        memset(gsys_pad_records, 0, sizeof(PadRecord));
        engc_list_add_phase = engc_list_add_wait = engc_list_delete_phase = engc_list_delete_wait = 0;
        engc_list_confirm_phase = 0;
    }
    void TearDown() override {
        gutil_task_free_group(-1);
        engc_ui.popup_task = nullptr;
        memset(gsys_pad_records, 0, sizeof(PadRecord));
        engc_part_frame_textures_release();
        PartsTest::TearDown();
    }
    static void clear_draws() {
        g_sprites.clear();
        g_glyphs.clear();
    }
};

// ---------------------------------------------------------------------------------------------
// Row boxes

class engc_slotlist : public SlotListTest {};

TEST_F(engc_slotlist, a_row_box_grows_and_shrinks_over_its_frames) {
    const uint8_t c[4] = {1, 2, 3, 255};
    struct Case {
        bool fade;
        double frames;
        int steps;
        int32_t w, h, arrived;
        std::vector<Box> drawn;
    };
    // Opening over 15 frames grows by 300/15 x 21/15 a step around the centre (308, 48), and is
    // seen once the height reaches 11; closing from 300 x 21 vanishes when it drops to 9.
    const Case cases[] = {
        {false, 1.0, 1, 300, 21, 1, {{158, 48, 300, 21, 5000}}},
        {false, 15.0, 7, 140, 9, 0, {}},
        {false, 15.0, 8, 160, 11, 0, {{228, 43, 160, 11, 5000}}},
        {false, 15.0, 14, 280, 19, 0, {{168, 39, 280, 19, 5000}}},
        {false, 15.0, 15, 300, 21, 1, {{158, 48, 300, 21, 5000}}},
        {false, 0.5, 3, 0, 0, 1, {}},
        {true, 15.0, 7, 159, 11, 0, {{229, 43, 159, 11, 5000}}},
        {true, 15.0, 8, 139, 9, 0, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << (k.fade ? "fade " : "place ") << k.frames << " x" << k.steps);
        CListEntry r;
        engc_part_list_entry_construct(&r);
        engc_part_list_entry_place(&r, 158, 48, k.fade ? 1.0 : k.frames);
        if (k.fade) {
            engc_part_list_entry_step(&r);
            engc_part_list_entry_fade(&r, k.frames);
        }
        for (int s = 0; s < k.steps; s++) engc_part_list_entry_step(&r);
        EXPECT_EQ(r.width, k.w);
        EXPECT_EQ(r.height, k.h);
        EXPECT_EQ(r.arrived, k.arrived);
        clear_draws();
        EXPECT_EQ(engc_part_list_entry_draw(&r, c, 0), k.drawn.empty() ? 0 : k.arrived);
        EXPECT_EQ(boxes(), k.drawn);
    }
    clear_draws();
    engc_part_list_cursor_draw(164, 8, 4800, 11, c);
    EXPECT_TRUE(g_sprites.empty()) << "kind 11 draws nothing";
    engc_part_list_cursor_draw(164, 8, 4800, 10, c);
    ASSERT_EQ(g_sprites.size(), 1u);
    EXPECT_EQ(g_sprites[0].x + g_sprites[0].w, 164.0f) << "the icon's right edge";
}

// ---------------------------------------------------------------------------------------------
// The model

CSlotDirectory* directory(std::initializer_list<int> used) {
    static CSlotDirectory d;
    memset(&d, 0, sizeof d);
    int row = 0;
    for (int s : used) {
        d.used[s] = 1;
        d.position[s] = (uint8_t)row++;
        snprintf(d.line1[s], sizeof d.line1[s], "T %c ", 'a' + s % 26);
    }
    return &d;
}

TEST_F(engc_slotlist, rows_map_to_used_slots_in_display_order) {
    auto l = std::make_unique<CList>();
    engc_part_list_construct(l.get());
    CSlotDirectory* d = directory({});
    engc_part_list_build_map(l.get(), d);
    EXPECT_EQ(l->slot_count, 0);
    d->used[7] = d->used[3] = 1;
    d->position[7] = 0, d->position[3] = 1;
    d->used[9] = 1, d->position[9] = 200;   // a broken order from a save is left out
    engc_part_list_build_map(l.get(), d);
    EXPECT_EQ(l->slot_count, 2);
    EXPECT_EQ(l->slot_map[0], 7);
    EXPECT_EQ(l->slot_map[1], 3);
    EXPECT_TRUE(engc_part_list_slot_used(l.get(), d, 1));
    EXPECT_FALSE(engc_part_list_slot_used(l.get(), d, 2));
    EXPECT_EQ(engc_part_list_slot_title(l.get(), d, 1), d->line1[3]);

    d = directory({0, 1, 2, 3, 4});
    EXPECT_EQ(engc_part_list_first_free_slot(nullptr, d), 5);
    memset(d->used, 1, sizeof d->used);
    EXPECT_EQ(engc_part_list_first_free_slot(nullptr, d), 0);

    int trues = 0;
    for (int k = 1; k <= 45; k++)
        if (engc_part_list_tick(l.get(), 15)) {
            EXPECT_EQ(k % 15, 0);
            trues++;
        }
    EXPECT_EQ(trues, 3);

    char buf[16];
    engc_part_fullwidth_digits(0, buf, 7, 2);
    EXPECT_STREQ(buf, "\x82\x4f\x82\x56");
    engc_part_fullwidth_digits(0, buf, 0, -1);
    EXPECT_STREQ(buf, "\x82\x4f");
}

// The screen over a directory: one step, the popup's task and one draw per frame.
struct Screen {
    std::unique_ptr<CList> l = std::make_unique<CList>();
    CSlotDirectory* d;
    CListResult result = {};
    uint8_t info[8] = {};
    int32_t mode;
    Screen(CSlotDirectory* dir, int32_t m) : d(dir), mode(m) { engc_part_list_construct(l.get()); }
    void frame(int32_t button = -1, bool fresh = true) {
        pad(button, fresh);
        g_sprites.clear();
        g_glyphs.clear();
        engc_part_list_step(l.get(), mode, d, &result);
        gutil_task_run(0, 80);
        engc_part_list_draw(l.get(), d, info);
    }
    std::vector<int32_t> ys() const {
        std::vector<int32_t> y;
        for (int32_t i = 0; i < l->count; i++) y.push_back(l->rows[i].y);
        return y;
    }
};

TEST_F(engc_slotlist, the_cursor_moves_over_the_rows_with_scrolling_and_wrap) {
    // Five rows never scroll: down on the last visible row does nothing.
    Screen five(directory({0, 1, 2, 3, 4}), 0);
    five.frame();
    five.frame();
    EXPECT_EQ(five.l->state, 1);
    for (int k = 0; k < 4; k++) five.frame(kDown), five.frame();
    EXPECT_EQ(five.l->row, 4);
    five.frame(kDown);
    EXPECT_EQ(five.l->row, 4);
    EXPECT_EQ(five.l->selected, 4);
    EXPECT_EQ(five.l->scroll_delta, 0);

    // 99 rows: the last visible row scrolls, 9 units a frame for 4 frames.
    std::vector<int> all(99);
    for (int s = 0; s < 99; s++) all[s] = s;
    CSlotDirectory* d = directory({});
    for (int s : all) d->used[s] = 1, d->position[s] = (uint8_t)s;
    Screen big(d, 0);
    big.frame();
    big.frame();
    for (int k = 0; k < 4; k++) big.frame(kDown), big.frame();
    ASSERT_EQ(big.l->row, 4);
    EXPECT_EQ(big.ys()[4], 156);
    big.frame(kDown);
    EXPECT_EQ(big.l->selected, 5);
    EXPECT_EQ(big.l->row, 4);
    EXPECT_EQ(big.ys()[5], 192) << "placed 36 below the last visible row";
    const int32_t y0 = big.ys()[0];
    for (int f = 1; f <= 4; f++) {
        big.frame();
        EXPECT_EQ(big.ys()[0], y0 - 9 * f);
    }
    EXPECT_EQ(big.ys()[5], 156);
    EXPECT_EQ(big.l->scroll_delta, 0) << "a row's worth ends the scroll";

    // Back to the top: holding up on row 0 with selection 0 stops; a fresh press wraps to 98.
    for (int k = 0; k < 4; k++) big.frame(kUp), big.frame();
    big.frame(kUp);
    for (int f = 0; f < 4; f++) big.frame();
    ASSERT_EQ(big.l->selected, 0);
    ASSERT_EQ(big.l->row, 0);
    big.frame(kUp, false);
    EXPECT_EQ(big.l->selected, 0);
    big.frame(kUp);
    EXPECT_EQ(big.l->selected, 98);
    EXPECT_EQ(big.l->row, 0);
    EXPECT_EQ(big.l->scroll_delta, 9);
}

TEST_F(engc_slotlist, the_screen_picks_confirms_adds_and_reports) {
    // Deleting (or loading) with nothing stored: the notice that there is nothing, which takes
    // its key once it has stood 16 frames; then the screen reports empty until it is closed.
    for (int32_t mode : {2, 0}) {
        Screen none(directory({}), mode);
        none.frame();
        EXPECT_EQ(none.l->state, 7) << "mode " << mode;
        none.frame(kConfirm);
        EXPECT_EQ(none.l->state, 7) << "mode " << mode << ": the notice waits before its key acts";
        // Its one line stands in the middle of its box: the letters' ink runs 5 to 15 units below
        // the text's y (a glyph's cell starts 2 above it). The row of its keys comes under it once
        // they act.
        const std::vector<Box> b = boxes();
        ASSERT_EQ(b.size(), 1u) << "mode " << mode;
        ASSERT_FALSE(g_glyphs.empty()) << "mode " << mode;
        const int32_t ink_top = g_glyphs[0].y + 7, ink_bottom = g_glyphs[0].y + 17;
        const int32_t above = ink_top - b[0].y, below = b[0].y + b[0].h - 20 - ink_bottom;
        EXPECT_LE(std::abs(above - below), 4) << "mode " << mode << ": the notice's line stands " << above
                                              << " units below its box's top and " << below << " above its bottom";
        for (int f = 0; f < 16; f++) none.frame();
        EXPECT_EQ(none.result.empty, 0) << "mode " << mode << ": nothing reported while the notice stands";
        none.frame(kConfirm);
        EXPECT_EQ(none.l->state, 9) << "mode " << mode;
        none.frame();
        EXPECT_EQ(none.result.empty, 1) << "mode " << mode;
    }

    // Storing with three used slots: four rows, the last one free.
    Screen s(directory({0, 1, 2}), 1);
    s.frame();
    ASSERT_EQ(s.l->count, 4);
    s.frame();
    bool free_row = false;   // the free last row's text at (158 + 17, 120)
    for (const Glyph& g : g_glyphs) free_row |= g.z == 4900 && g.x >= 175 && g.x < 200 && g.y > 100;
    EXPECT_TRUE(free_row);
    for (int k = 0; k < 3; k++) s.frame(kDown), s.frame();
    ASSERT_EQ(s.l->selected, 3);
    s.frame(kConfirm);
    EXPECT_EQ(s.l->state, 2);
    EXPECT_STREQ(s.l->questions[0], engc_part_message_text(15)) << "storing into a free row";
    s.frame();
    ASSERT_NE(engc_ui.popup_task, nullptr);
    while (engc_ui.popup_task && ((uint8_t*)engc_ui.popup_task->data)[0] < 2) s.frame();
    s.frame(kLeft);   // to the left label, then confirm it
    s.frame(kConfirm);
    for (int f = 0; f < 40 && s.l->state == 2; f++) s.frame();
    EXPECT_EQ(engc_ui.popup_task, nullptr) << "closed by the list";
    EXPECT_EQ(s.l->state, 3);
    EXPECT_EQ(s.result.done, 1);
    EXPECT_EQ(s.result.index, 3);
    EXPECT_EQ(s.result.slot, 3) << "the first free slot";
    EXPECT_EQ(s.l->count, 5);
    // The scene writes the slot while the notice stands: row 3 now holds it.
    s.d->used[3] = 1, s.d->position[3] = 3;
    snprintf(s.d->line1[3], sizeof s.d->line1[3], "T d ");
    // The notice grows over 10 frames and takes no key till it is whole; then A takes it and it
    // shrinks over 10 more before the row slides in.
    s.frame(kConfirm);
    EXPECT_EQ(s.l->state, 3) << "A while the notice grows";
    EXPECT_EQ(s.l->message_closing, 0) << "A while the notice grows";
    for (int f = 0; f < 10; f++) s.frame();
    s.frame(kConfirm);
    EXPECT_EQ(s.l->message_closing, 1) << "A once the notice stands whole";
    int shrinking = 0;
    while (s.l->state == 3 && shrinking < 20) s.frame(), shrinking++;
    EXPECT_EQ(shrinking, 10);
    EXPECT_EQ(s.l->state, 6);
    int frames = 0, sliding = 0;
    while (s.l->state == 6 && frames < 40) {
        s.frame(), frames++;
        // The new row slides out from under row 3: drawn behind it while it passes.
        const int32_t above = s.l->rows[3].y;
        for (const Box& b : boxes())
            if (b.x == 158 && b.y > above && b.y < above + 36) {
                sliding++;
                EXPECT_GT(b.z, 5000) << "the sliding row at y " << b.y << " under the row at " << above;
            }
        // Its word is not drawn where the row above's 21-unit box would cut it.
        for (const Glyph& g : g_glyphs)
            EXPECT_FALSE(g.x >= 175 && g.x < 200 && g.y > above && g.y < above + 21)
                << "frame " << frames << " of the add: the sliding row's word at y " << g.y << " under the row at "
                << above;
        // What was just written stands: its row whole at (158, 120) with its title, every frame.
        const std::vector<Box> b = boxes();
        EXPECT_TRUE(std::find(b.begin(), b.end(), Box{158, 120, 300, 21, 5000}) != b.end())
            << "frame " << frames << " of the add: the written row is not drawn whole";
        int title = 0;
        for (const Glyph& g : g_glyphs) title += g.z == 4800 && g.y >= 110 && g.y < 130 && g.x >= 158 && g.x < 300;
        EXPECT_GT(title, 0) << "frame " << frames << " of the add: the written row's title is not drawn";
        // The cursor's wedge (28 x 32, at depth 4800) stays beside the written row, ending before its frame.
        int wedges = 0;
        for (const Sprite& w : g_sprites)
            wedges += w.z == 4800 && w.w == 28 && w.h == 32 && w.x + w.w <= 158 && w.y + w.h / 2 >= 120 &&
                      w.y + w.h / 2 < 141;
        EXPECT_EQ(wedges, 1) << "frame " << frames << " of the add: no cursor beside the written row";
    }
    EXPECT_GT(sliding, 0);
    EXPECT_EQ(s.l->state, 1);
    EXPECT_EQ(frames, 1 + 4 + 15) << "placed, moved down 4 frames, then 15 frames before the cursor";
    EXPECT_EQ(s.l->rows[4].y, s.l->rows[3].y + 36);

    // Cancel leaves for good and says so.
    s.result = {};
    s.frame(kCancel);
    EXPECT_EQ(s.l->state, 9);
    EXPECT_EQ(s.result.empty, 0);
    s.frame(kConfirm);
    EXPECT_EQ(s.l->state, 9);
    EXPECT_EQ(s.result.empty, 1) << "the scene leaves on it";
    EXPECT_EQ(s.result.done, 0);
}

TEST_F(engc_slotlist, rows_are_drawn_with_their_texts_and_the_side_panel) {
    CSlotDirectory* d = directory({0, 1});
    memcpy(d->line2[1], "C 1 ", 5);
    Screen s(d, 0);
    s.info[0] = 1000 & 0xff, s.info[1] = 1000 >> 8;   // 1000 hours show as 999:59:59
    s.frame();
    s.frame();
    s.frame(kDown);
    // Two rows at (158, 12) and (158, 48), the side panel, the detail box.
    const std::vector<Box> b = boxes();
    const std::vector<Box> want = {
        {158, 12, 300, 21, 5000}, {158, 48, 300, 21, 5000}, {12, 16, 111, 162, 5000}, {6, 206, 468, 46, 4750}};
    EXPECT_EQ(b, want);
    // The time 999:59:59 in nine characters on its line, its glyphs' tops below the stored
    // notice's bottom edge (its box ends at 96 + 60, its frame under 158), and the detail line.
    auto time_chars = [] {
        int n = 0;
        for (const Glyph& g : g_glyphs) n += g.z == 4800 && g.y >= 158 && g.y < 170;
        return n;
    };
    EXPECT_EQ(time_chars(), 9);
    bool caption = false;
    for (const Glyph& g : g_glyphs) caption |= g.z == 4700 && g.x >= 108;
    EXPECT_TRUE(caption) << "the selected row's detail line";
    s.info[0] = 5, s.info[1] = 0, s.info[2] = 7, s.info[3] = 9;   // 05:07:09
    s.frame();
    EXPECT_EQ(time_chars(), 8);

    // While the popup asks, the other rows are dimmed.
    s.frame(kConfirm);
    const uint32_t dimmed = 0x80606060u;
    int dim = 0;
    for (const Sprite& sp : g_sprites) dim += sp.colour == dimmed;
    EXPECT_GT(dim, 0);

    // Nothing at all without rows.
    Screen empty(directory({}), 5);
    empty.frame();
    empty.frame();
    EXPECT_EQ(empty.l->count, 0);
    EXPECT_TRUE(g_sprites.empty());
}

// The side panel's two counters (digits and percent sign) or their placeholders stand on their
// labels' lines: a label at step 0 fills the 24 units below its glyphs' y (2 above the text's).
class engc_slotlist_panel : public SlotListTest {
  protected:
    void SetUp() override {
        SlotListTest::SetUp();
        engc_ui_construct();
        engc_ui_tex_load_once("ui0", heap_copy({1}), 1);
        engc_ui_tex_load(1, "ui1", heap_copy({1}), 1);
    }
    void TearDown() override {
        engc_ui_release();
        SlotListTest::TearDown();
    }
};

TEST_F(engc_slotlist_panel, the_counters_stand_level_with_their_labels) {
    for (const bool used : {true, false}) {
        SCOPED_TRACE(used ? "a saved slot's counters" : "the placeholders");
        Screen s(used ? directory({0}) : directory({}), used ? 0 : 1);
        s.info[6] = 42, s.info[7] = 7;
        s.frame();
        s.frame();
        std::vector<int32_t> labels;
        for (const Glyph& g : g_glyphs)
            if (g.x == 14 && g.z == 4900) labels.push_back(g.y);
        ASSERT_EQ(labels, (std::vector<int32_t>{14, 58, 96, 134}));
        // The "A" and "B" lines: every value piece (the digits and signs right of the labels, the
        // placeholders' dashes) lies inside one of them, and each of them holds some.
        struct Piece {
            float top, bottom;
        };
        std::vector<Piece> pieces;
        for (const Sprite& sp : g_sprites)
            if ((sp.texture == engc_ui.tex[0].obj || sp.texture == engc_ui.tex[1].obj) && sp.x >= 40 && sp.x < 123) {
                pieces.push_back({sp.y, sp.y + sp.h});
                // A digit or percent sign stands centred on its line, as the label's letters do.
                bool centred = false;
                for (int k = 0; k < 2; k++)
                    centred |= std::abs(sp.y + sp.h / 2 - (labels[1 + k] + 12.0f)) <= 1.5f;
                EXPECT_TRUE(centred) << "a piece at y " << sp.y << " to " << sp.y + sp.h
                                     << " is centred on neither label's line (middles " << labels[1] + 12 << ", "
                                     << labels[2] + 12 << ")";
            }
        for (const Glyph& g : g_glyphs)
            if (g.z == 4900 && g.text[0] == '-') pieces.push_back({(float)g.y, g.y + 24.0f});
        EXPECT_EQ(pieces.size(), used ? 5u : 14u)
            << "3 digits and 2 percent signs, or 14 placeholder dashes (their signs are their text's own)";
        int on_line[2] = {};
        for (const Piece& p : pieces) {
            bool on = false;
            for (int k = 0; k < 2; k++) {
                const float y = (float)labels[1 + k];
                if (p.top >= y && p.bottom <= y + 24) on_line[k]++, on = true;
            }
            EXPECT_TRUE(on) << "a piece at y " << p.top << " to " << p.bottom << " lies on neither label's line";
        }
        EXPECT_GT(on_line[0], 0);
        EXPECT_GT(on_line[1], 0);
    }
}

// The side panel follows the pointer over every row of the list: on a saved slot's row its
// counters' digits, on the free row a save adds (and on nothing saved) their placeholders.
TEST_F(engc_slotlist_panel, the_panel_follows_the_pointer_onto_every_row) {
    const struct {
        const char* what;
        int saves;
        int32_t mode;
    } lists[] = {{"saving over two saves and a free row", 2, 1},
                 {"saving over one save and a free row", 1, 1},
                 {"loading one of three saves", 3, 0}};
    for (const auto& c : lists) {
        SCOPED_TRACE(c.what);
        CSlotDirectory* d = directory({});
        for (int k = 0; k < c.saves; k++) d->used[k] = 1, d->position[k] = (uint8_t)k;
        Screen s(d, c.mode);
        s.info[6] = 42, s.info[7] = 7;
        s.frame();
        s.frame();
        ASSERT_EQ(s.l->state, 1);
        for (int32_t row = 0; row < s.l->count; row++) {
            while (s.l->selected != row) s.frame(kDown), s.frame();
            int digits = 0, dashes = 0;
            for (const Sprite& sp : g_sprites)
                if ((sp.texture == engc_ui.tex[0].obj || sp.texture == engc_ui.tex[1].obj) && sp.x >= 40 && sp.x < 123 &&
                    sp.y < 150)
                    digits++;
            for (const Glyph& g : g_glyphs)
                if (g.z == 4900 && g.text[0] == '-') dashes++;
            const bool saved = row < c.saves;
            EXPECT_EQ(digits > 0, saved) << "row " << row << (saved ? ", a saved slot: no counters" : ", no save: counters");
            EXPECT_EQ(dashes > 0, !saved) << "row " << row
                                          << (saved ? ", a saved slot: placeholders" : ", no save: no placeholders");
        }
    }
}

// A slot written under the pointer (the free row a save fills): its row's texts, the side
// panel's figures and the detail box's texts come in one fade, each at k tenths of the alpha it
// then stands at on the fade's kth frame.
TEST_F(engc_slotlist_panel, a_slot_written_under_the_pointer_comes_in_one_fade) {
    CSlotDirectory* d = directory({});
    Screen s(d, 1);
    s.info[6] = 42, s.info[7] = 7;
    s.frame();
    s.frame();
    ASSERT_EQ(s.l->state, 1);
    ASSERT_EQ(s.l->selected, 0);
    d->used[0] = 1, d->position[0] = 0;
    memcpy(d->line1[0], "AB", 3);
    // The pieces of the slot: its title and number (on its row, above y 40), the figures (right
    // of the panel's labels) and the details (z 4700); each by its kind and place, with its alpha.
    const auto pieces = [] {
        std::map<std::string, int> out;
        const auto add = [&](const char* kind, float x, float y, uint32_t colour) {
            out[std::string(kind) + " " + std::to_string((int)x) + "," + std::to_string((int)y)] = (int)(colour >> 24);
        };
        for (const Glyph& g : g_glyphs)
            if ((g.z == 4800 && g.x >= 158 && g.y < 40) || g.z == 4700) add("glyph", g.x, g.y, g.colour);
        for (const Sprite& sp : g_sprites)
            if ((sp.texture == engc_ui.tex[0].obj || sp.texture == engc_ui.tex[1].obj) &&
                ((sp.x >= 40 && sp.x < 123) || (sp.x >= 158 && sp.y < 40)))
                add("sprite", sp.x, sp.y, sp.colour);
        return out;
    };
    std::vector<std::map<std::string, int>> seen;
    for (int k = 0; k < 12; k++) {
        s.frame();
        seen.push_back(pieces());
    }
    const std::map<std::string, int>& stood = seen.back();
    ASSERT_GE(stood.size(), 8u) << "the title, number, figures and details";
    EXPECT_EQ(seen[10], stood) << "the fade is over in 10 frames";
    for (int k = 1; k <= 10; k++)
        for (const auto& [piece, alpha] : stood) {
            const auto it = seen[k - 1].find(piece);
            ASSERT_NE(it, seen[k - 1].end()) << piece << " missing on the fade's frame " << k;
            EXPECT_NEAR(it->second, alpha * k / 10, 1) << piece << " on the fade's frame " << k;
        }
}

// The stored notice grows about its middle: its line and its keys stand still as it opens.
TEST_F(engc_slotlist_panel, the_stored_notice_keeps_its_rows_in_place_as_it_grows) {
    Screen s(directory({0}), 1);
    s.frame();
    s.frame();
    std::map<int, std::set<int>> ys;   // each piece's x (a disc's past 10000), and the ys it stood at
    for (int32_t t = 0; t <= 10; t++) {
        g_sprites.clear();
        g_glyphs.clear();
        s.l->message_timer = t;
        engc_part_list_draw_message(s.l.get(), 24, 1);
        for (const Glyph& g : g_glyphs)
            if (g.colour >> 24) ys[g.x].insert(g.y);
        for (const Sprite& sp : g_sprites)
            if ((sp.texture == engc_ui.tex[0].obj || sp.texture == engc_ui.tex[1].obj) && sp.colour >> 24)
                ys[10000 + (int)sp.x].insert((int)sp.y);
    }
    ASSERT_GE(ys.size(), 3u) << "the line and the keys' discs";
    for (const auto& [x, at] : ys) EXPECT_EQ(at.size(), 1u) << "the piece at x " << x % 10000 << " moves as the box grows";
}

// ---------------------------------------------------------------------------------------------
// The popup

class engc_slotlist_popup : public SlotListTest {};

TEST_F(engc_slotlist_popup, opens_answers_and_closes_in_its_frames) {
    // Texts of 3 and 5 full-width characters under an 8-character least width: 192, and 6 either
    // side of the texts, 204 wide.
    ASSERT_TRUE(engc_part_popup_open(240, 136, 500, "\x82\x81\x82\x82\x82\x83",
                                     "\x82\x81\x82\x82\x82\x83\x82\x84\x82\x85", 7));
    EXPECT_FALSE(engc_part_popup_open(0, 0, 0, nullptr, nullptr, 0)) << "one at a time";
    auto run = [] {
        g_sprites.clear();
        g_glyphs.clear();
        gutil_task_run(0, 80);
        return boxes();
    };
    EXPECT_EQ(run(), (std::vector<Box>{{216, 112, 48, 48, 500}}));
    for (int f = 2; f < 15; f++) run();
    EXPECT_EQ(run(), (std::vector<Box>{{138, 112, 204, 48, 500}})) << "204 - 156 x 1 x 1 / 225, truncated, on its last frame";
    EXPECT_EQ(run(), (std::vector<Box>{{138, 112, 204, 48, 500}})) << "full width, then taller";
    for (int f = 2; f <= 10; f++) run();
    // Asking: two lines, both labels and the brackets in 70 units, and under them the row of keys
    // (its discs 24 units at 80 %: 19) 4 units clear of the labels and of the box's bottom: 97 high.
    EXPECT_EQ(run(), (std::vector<Box>{{138, 101, 204, 97, 500}}));
    ASSERT_GE(texts().size(), 3u);
    EXPECT_EQ(g_glyphs[0].z, 499);
    EXPECT_EQ(engc_part_popup_state(), 0);

    // Left and right flip the choice on every repeat; confirm keeps it.
    pad(kLeft);
    run();
    EXPECT_EQ(engc_part_popup_result(), 1);
    pad(kLeft, false);
    run();
    EXPECT_EQ(engc_part_popup_result(), 0);
    pad(kRight, false);
    run();
    EXPECT_EQ(engc_part_popup_result(), 1);
    pad(kConfirm);
    run();
    pad(-1);
    for (int f = 0; f < 24; f++) {
        run();
        EXPECT_EQ(engc_part_popup_state(), 0) << f;
    }
    run();
    EXPECT_EQ(engc_part_popup_state(), 1) << "finished after 10 + 15 closing frames";
    EXPECT_EQ(engc_part_popup_result(), 1);
    EXPECT_TRUE(run().empty()) << "nothing drawn until it is closed";
    engc_part_popup_close();
    EXPECT_EQ(engc_ui.popup_task, nullptr);

    // Cancel answers 0 whatever was highlighted.
    ASSERT_TRUE(engc_part_popup_open(240, 136, 500, nullptr, nullptr, 0));
    engc_part_popup_set_result(5);
    for (int f = 0; f < 25; f++) run();
    pad(kCancel);
    run();
    pad(-1);
    EXPECT_EQ(engc_part_popup_result(), 0);

    // A module reset frees every task: the popup goes with it, reads as finished, and the next
    // one opens even when another task took its slot.
    gutil_task_free_group(-1);
    TaskSlot* other = gutil_task_create(1, 1, 0, [](TaskSlot*) {});
    EXPECT_EQ(engc_part_popup_state(), 1);
    EXPECT_TRUE(engc_part_popup_open(240, 136, 500, nullptr, nullptr, 0));
    EXPECT_NE(engc_ui.popup_task, other);
    engc_part_popup_close();
    EXPECT_NE(other->function, 0u) << "the other task keeps its slot";
    gutil_task_free(other);
}

// The question's lines stand clear of the box's sides: a full-width character is 24 units a cell
// without bearings, and each line's cells lie at least 6 units inside the box on either side.
TEST_F(engc_slotlist_popup, its_lines_stand_clear_of_its_sides) {
    ASSERT_TRUE(engc_part_popup_open(240, 136, 500, "\x82\x81\x82\x82\x82\x83\x82\x84\x82\x85\x82\x86",
                                     "\x82\x81\x82\x82\x82\x83", 0));
    for (int f = 0; f < 26; f++) {
        g_sprites.clear();
        g_glyphs.clear();
        gutil_task_run(0, 80);
    }
    const std::vector<Box> b = boxes();
    ASSERT_EQ(b.size(), 1u);
    int lines = 0;
    for (const Glyph& g : g_glyphs) {
        if (g.y >= b[0].y + 24) continue;   // the lines of the question, above the labels
        lines++;
        EXPECT_GE(g.x, b[0].x + 6) << "a cell at " << g.x << " in the box " << b[0];
        EXPECT_LE(g.x + 24, b[0].x + b[0].w - 6) << "a cell at " << g.x << " in the box " << b[0];
    }
    EXPECT_EQ(lines, 9) << "both lines drawn";
    engc_part_popup_close();
}

TEST_F(engc_slotlist_popup, an_over_long_text_is_cut_not_copied_past_its_field) {
    std::string text;
    for (int k = 0; k < 300; k++) text += "\x82\x98";   // full-width 'x'
    ASSERT_TRUE(engc_part_popup_open(240, 136, 500, text.c_str(), nullptr, 0));
    for (int f = 0; f < 26; f++) gutil_task_run(0, 80);
    // 127 characters of 24 and the margins: the field keeps 254 bytes and its last unit ends the
    // text.
    g_sprites.clear();
    g_glyphs.clear();
    gutil_task_run(0, 80);
    const std::vector<Box> b = boxes();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].w, 127 * 24 + 2 * 6);
    engc_part_popup_close();
}

}  // namespace
