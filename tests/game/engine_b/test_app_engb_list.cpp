// Engine B's record list on doubles of the pad and the sounds: the display order, the bank's
// records, scrolling and the cursor, the insert and delete animations frame by frame, the
// confirmation through the script system's popup and full-width numbers (bytes worked out by hand).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/engine_b/engb_list.h"
#include "game/engine_b/script/script.h"
#include "game/util/task_slots.h"
#include "tests/game/app/app_env.h"

namespace {

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

int32_t g_up, g_down;
std::vector<int32_t> g_sounds;
const EngbListInput kInput = {
    [](int32_t b) { return b == 12 ? g_up : b == 14 ? g_down : 0; },
    [](int32_t id) { g_sounds.push_back(id); },
};

constexpr int32_t kRowColour[4] = {255, 255, 255, 255};

BPopupData* popup() { return bscr_popup ? (BPopupData*)bscr_popup->data : nullptr; }


class app_engb_list : public ::testing::Test {
  protected:
    void SetUp() override {
        g_up = g_down = 0;
        g_sounds.clear();
        engb_list_input_set(&kInput);
        l_ = new BRecordList{};
        b_ = new BSlotDirectory{};
        engb_add_step = engb_add_frames = engb_delete_step = engb_delete_frames = engb_popup_step = 0;
    }
    void TearDown() override {
        engb_list_input_set(nullptr);
        delete l_;
        delete b_;
    }
    // Records 0..n-1 used, shown in their own order, rows laid out from the top.
    void fill(int n, int selected = 0, int cursor = 0) {
        for (int r = 0; r < n; r++) {
            b_->used[r] = 1;
            b_->order[r] = (uint8_t)r;
        }
        const uint8_t start = (uint8_t)selected;
        engb_list_open(l_, b_, &start);
        l_->cursor_row = cursor;
        for (int i = 0; i < n; i++) l_->rows[i].y = 12 + 36 * (i - (selected - cursor));
    }
    BRecordList* l_ = nullptr;
    BSlotDirectory* b_ = nullptr;
};

}  // namespace

TEST_F(app_engb_list, DisplayOrderAndRecords) {
    // Records 3, 7 and 10 at positions 1, 0 and 2; 20 and 21 both claim position 4 (the later
    // wins, both count); 30's position lies past the list (counted, not placed).
    const int used[][2] = {{3, 1}, {7, 0}, {10, 2}, {20, 4}, {21, 4}, {30, 200}};
    for (auto [r, o] : used) {
        b_->used[r] = 1;
        b_->order[r] = (uint8_t)o;
    }
    b_->order[50] = 3;   // not used: ignored
    const uint8_t start = 2;
    engb_list_open(l_, b_, &start);
    EXPECT_EQ(l_->entry_count, 6);
    EXPECT_EQ(l_->count, 6);
    EXPECT_EQ(l_->selected, 2);
    EXPECT_EQ(l_->cursor_row, 0);
    const uint8_t want[] = {7, 3, 10, 0, 21};
    EXPECT_EQ(memcmp(l_->entries, want, sizeof want), 0);
    const uint8_t past = 6;   // a damaged start position past the entries
    engb_list_open(l_, b_, &past);
    EXPECT_EQ(l_->selected, 0);

    EXPECT_TRUE(engb_list_entry_used(l_, b_, 1));
    EXPECT_FALSE(engb_list_entry_used(l_, b_, 3)) << "no record has position 3: it shows unused record 0";
    EXPECT_FALSE(engb_list_entry_used(l_, b_, 6)) << "past the entries";
    EXPECT_EQ(engb_bank_first_free(b_), 0);
    b_->used[0] = 1;
    EXPECT_EQ(engb_bank_first_free(b_), 1);

    strcpy(b_->title[3], "three");
    strcpy(b_->text_b[3], "b3");
    strcpy(b_->text_c[3], "c3");
    EXPECT_STREQ(engb_bank_title(l_, b_, 1), "three");
    EXPECT_STREQ(engb_bank_text_b(l_, b_, 1), "b3");
    EXPECT_STREQ(engb_bank_text_c(l_, b_, 1), "c3");
    EXPECT_EQ(engb_bank_text_c_size(), 46);

    BListPick p = {};
    l_->selected = 0;
    engb_list_pick(l_, b_, &p);
    EXPECT_EQ(p.position, 0);
    EXPECT_EQ(p.record, 7);
    EXPECT_EQ(p.flag, 1);
    b_->used[7] = 0;
    engb_list_pick(l_, b_, &p);
    EXPECT_EQ(p.record, 1) << "an unused entry picks the first free record";

    for (uint8_t& u : b_->used) u = 1;
    EXPECT_EQ(engb_bank_first_free(b_), 0) << "a full bank";
}

TEST_F(app_engb_list, RemoveLowersTheLaterPositions) {
    fill(5);
    engb_bank_remove(l_, b_, 2);
    EXPECT_EQ(b_->used[2], 0);
    const uint8_t want[] = {0, 1, 2, 2, 3};
    EXPECT_EQ(memcmp(b_->order, want, sizeof want), 0);
}

TEST_F(app_engb_list, ScrollAndTick) {
    fill(8);
    engb_list_set_scroll(l_, -9);
    engb_list_set_scroll(l_, 9);   // one runs already
    const bool want[] = {true, true, true, false};
    for (bool w : want) EXPECT_EQ(engb_list_scroll_step(l_), w);
    for (int i = 0; i < 8; i++) EXPECT_EQ(l_->rows[i].y, 12 + 36 * i - 36) << i;
    EXPECT_EQ(l_->scroll_step, 0);
    EXPECT_FALSE(engb_list_scroll_step(l_));

    const bool ticks[] = {false, false, true, false, false, true};
    for (bool w : ticks) EXPECT_EQ(engb_list_tick(l_, 3), w);
}

TEST_F(app_engb_list, CursorInput) {
    struct Case {
        const char* what;
        int count, selected, cursor, up, down;
        int want_selected, want_cursor, want_scroll, sounds;
        int placed_row = -1, placed_y = 0;
    } cases[] = {
        {"five rows: down on the last row only sounds", 5, 4, 4, 0, 2, 4, 4, 0, 1},
        {"five rows: up at the top does nothing", 5, 0, 0, 2, 0, 0, 0, 0, 0},
        {"up inside the window", 8, 3, 2, 2, 0, 2, 1, 0, 1},
        {"down inside the window", 8, 3, 2, 0, 1, 4, 3, 0, 1},
        {"down on the last entry shown", 3, 2, 2, 0, 2, 2, 2, 0, 0},
        {"held up at the first entry stays", 8, 0, 0, 1, 0, 0, 0, 0, 0},
        {"pressed up at the first entry wraps and scrolls", 8, 0, 0, 2, 0, 7, 0, 9, 1, 7, 12 - 36},
        {"held down at the last entry stays", 8, 7, 4, 0, 1, 7, 4, 0, 0},
        {"pressed down at the last entry wraps and scrolls", 8, 7, 4, 0, 2, 0, 4, -9, 1, 0, 12 + 36 * 4 + 36},
        {"down at the bottom row scrolls", 8, 5, 4, 0, 1, 6, 4, -9, 1, 6, 12 + 36 * 4 + 36},
        {"up wins over down", 8, 3, 2, 2, 2, 2, 1, 0, 1},
        {"an empty list", 0, 0, 0, 2, 2, 0, 0, 0, 0},
    };
    for (const Case& k : cases) {
        TearDown();
        SetUp();
        fill(k.count, k.selected, k.cursor);
        g_up = k.up;
        g_down = k.down;
        engb_list_cursor_input(l_);
        EXPECT_EQ(l_->selected, k.want_selected) << k.what;
        EXPECT_EQ(l_->cursor_row, k.want_cursor) << k.what;
        EXPECT_EQ(l_->scroll_step, k.want_scroll) << k.what;
        EXPECT_EQ(g_sounds, std::vector<int32_t>(k.sounds, 10)) << k.what;
        if (k.placed_row >= 0) {
            EXPECT_EQ(l_->rows[k.placed_row].y, k.placed_y) << k.what;
        }
    }
}

// The insert: one call sets the row up, four slide the rows below the cursor, fifteen wait. The
// save's yes has grown the count by the new last row (7 rows, row 6 the new one).
TEST_F(app_engb_list, InsertAnimation) {
    fill(6, 1, 1);
    l_->count++;
    int calls = 0;
    while (!engb_list_add_step(l_) && calls < 40) {
        calls++;
        if (calls == 1) {
            EXPECT_EQ(l_->rows[6].y, l_->rows[5].y) << "the new row starts on the last one";
            EXPECT_EQ(l_->rows[6].x, 158);
            EXPECT_EQ(l_->rows[6].state, 1) << "opening";
        }
        // While the rows slide (the draw updating each row every frame), the new row is drawn
        // nowhere: closed, it neither hides the row just saved nor slides out from under it.
        if (engb_add_step == 1 || calls == 1) {
            engb_part_row_update(&l_->rows[6]);
            EXPECT_FALSE(engb_part_row_draw(&l_->rows[6], kRowColour, 0) || l_->rows[6].w > 16)
                << "the new row drawn " << l_->rows[6].w << " wide at frame " << calls;
        }
    }
    EXPECT_EQ(calls + 1, 20);
    EXPECT_EQ(engb_add_step, 0);
    for (int i = 0; i < 2; i++) EXPECT_EQ(l_->rows[i].y, 12 + 36 * i) << "above and at the cursor: still";
    for (int i = 2; i < 5; i++) EXPECT_EQ(l_->rows[i].y, 12 + 36 * i + 36) << "below the cursor: one row down";
    EXPECT_EQ(l_->rows[6].frames_left, 15) << "reopening over 15 frames";

    l_->entry_count = 99;
    EXPECT_TRUE(engb_list_add_step(l_)) << "a full list";
}

TEST_F(app_engb_list, DeleteAnimation) {
    struct Case {
        int count, selected, cursor;
        int calls;   // to the finishing one
        int want_count, want_selected, want_cursor;
    } cases[] = {
        {8, 3, 2, 21, 7, 3, 2},   // fade 1, wait 15, slide 4, remove
        {1, 0, 0, 21, 0, 0, 0},   // the list becomes empty
        {6, 5, 4, 51, 5, 2, 2},   // five left off the cursor: fade in, wait, back to the start, wait
        {6, 5, 4, 51, 5, 0, 0},   // ... with the start position at 0
    };
    for (size_t c = 0; c < sizeof cases / sizeof cases[0]; c++) {
        const Case& k = cases[c];
        TearDown();
        SetUp();
        fill(k.count, k.selected, k.cursor);
        b_->start_position = c == 3 ? 0 : 2;
        const int record = l_->entries[k.selected];
        int calls = 1;
        while (!engb_list_delete_step(l_, b_) && calls < 80) calls++;
        EXPECT_EQ(calls, k.calls) << c;
        EXPECT_EQ(l_->count, k.want_count) << c;
        EXPECT_EQ(b_->used[record], 0) << c;
        EXPECT_EQ(l_->selected, k.want_selected) << c;
        EXPECT_EQ(l_->cursor_row, k.want_cursor) << c;
        EXPECT_EQ(engb_delete_step, 0) << c;
    }
}

TEST_F(app_engb_list, ConfirmPopup) {
    gutil_task_clear_all();
    // Another popup is open: the confirmation is asked again next time.
    ASSERT_TRUE(bscr_popup_open(0, 0, 0, "Other", nullptr));
    EXPECT_EQ(engb_list_confirm_popup(10, 20, "Save?", "Yes/No"), 0);
    EXPECT_EQ(engb_popup_step, 0) << "not opened: asked again";
    bscr_popup_close();

    EXPECT_EQ(engb_list_confirm_popup(10, 20, "Save?", "Yes/No"), 0);
    ASSERT_NE(popup(), nullptr);
    EXPECT_EQ(popup()->x, 10);
    EXPECT_EQ(popup()->y, 20);
    EXPECT_EQ(popup()->z, 29000);
    EXPECT_STREQ(popup()->text_a, "Save?");
    EXPECT_STREQ(popup()->text_b, "Yes/No");
    EXPECT_EQ(engb_list_confirm_popup(10, 20, "Save?", "Yes/No"), 0) << "not answered yet";
    // The answer comes once the question has faded out.
    const auto answer = [] {
        int32_t a = 0;
        for (int fading = 0; !a && fading < 30; fading++) a = engb_list_confirm_popup(10, 20, "Save?", "Yes/No");
        return a;
    };
    popup()->state = 1;
    popup()->result = 1;
    EXPECT_EQ(answer(), 1);
    EXPECT_EQ(bscr_popup, nullptr) << "closed once answered";
    EXPECT_EQ(engb_list_confirm_popup(10, 20, "Save?", "Yes/No"), 0) << "opens again";
    popup()->state = 1;
    popup()->result = 0;
    EXPECT_EQ(answer(), 2);
    EXPECT_EQ(bscr_popup, nullptr);
}

TEST(app_engb_text, FullWidthNumbers) {
    struct Case {
        uint32_t value;
        int min;
        std::string want;
    } cases[] = {
        {7, 3, "\x82\x4F\x82\x4F\x82\x56"},
        {0, 0, "\x82\x4F"},
        {0, 2, "\x82\x4F\x82\x4F"},
        {1234, 2, "\x82\x50\x82\x51\x82\x52\x82\x53"},
        {4294967295u, 1, "\x82\x53\x82\x51\x82\x58\x82\x53\x82\x58\x82\x55\x82\x56\x82\x51\x82\x58\x82\x54"},
    };
    for (const Case& k : cases) {
        char out[64];
        memset(out, 0x7F, sizeof out);
        engb_text_fullwidth_number(out, k.value, k.min);
        EXPECT_EQ(std::string(out), k.want) << k.value;
        EXPECT_EQ(out[k.want.size()], 0) << k.value;
    }
}
