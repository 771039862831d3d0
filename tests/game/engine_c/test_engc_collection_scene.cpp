// The collection scene: the grid's cells, cursor arrow, percentage and info panel; the cursor's
// moves and wrap; the last entry given at 199; opening an entry into its picture and text and
// scrolling it; leaving for the scene that opened it. Drawing and sounds are recorded through the
// scenes' table; expected places are worked out by hand from the grid's layout.
#include <cstring>

#include "game/engine_c/p2_data.h"
#include "game/engine_c/scenes/collection.h"
#include "tests/game/engine_c/engc_parts_env.h"
#include "tests/game/engine_c/scene_ops_env.h"

namespace {

using namespace scene_test;

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

enum { kUp = 12, kRight = 13, kDown = 14, kLeft = 15, kOpen = 16, kLeave = 17, kPageUp = 2, kPageDown = 3 };

struct Entry {
    uint32_t number;
    const char* title;
    int lines;
};

// {u32 count; per record u32 number, i32 body offset}; bodies {u16 scenario, u16, i16 0 records,
// i16 lines, 64-byte inverted title} and their inverted lines "L0", "L1", ...
Bytes table(const std::vector<Entry>& entries) {
    Bytes t(4 + 8 * entries.size(), 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; k++) t[at + k] = (uint8_t)(v >> 8 * k);
    };
    put32(0, (uint32_t)entries.size());
    for (size_t k = 0; k < entries.size(); k++) {
        put32(4 + 8 * k, entries[k].number);
        put32(8 + 8 * k, (uint32_t)t.size());
        Bytes body(72, 0);
        body[0] = 2;
        body[6] = (uint8_t)entries[k].lines;
        for (size_t c = 0; entries[k].title[c]; c++) body[8 + c] = (uint8_t)~entries[k].title[c];
        for (int l = 0; l < entries[k].lines; l++) {
            const std::string line = "L" + std::to_string(l);
            for (char ch : line) body.push_back((uint8_t)~ch);
            body.push_back(0);
        }
        t.insert(t.end(), body.begin(), body.end());
    }
    return t;
}

uint8_t* flags() { return engc_system_record->system_flags; }
void obtain(uint32_t number) { engc_flag_set_banks(flags(), engc_state_bank, 5999 + (int32_t)number, 1); }
void view(uint32_t number) { engc_flag_set_banks(flags(), engc_state_bank, 6199 + (int32_t)number, 1); }

bool has(const std::string& line) {
    for (const std::string& d : g_drawn)
        if (d == line) return true;
    return false;
}
std::string mark(int kind, int x, int y, int z, int p) {
    return "mark " + n(kind) + " " + n(x) + "," + n(y) + " " + n(z) + " " + n(p);
}

class engc_scenes_collection : public SceneTest {
  protected:
    void SetUp() override {
        SceneTest::SetUp();
        engc_parts_texture_fn_set(engc_parts_test::make);
        saved_scale_[0] = screen_scale_x, saved_scale_[1] = screen_scale_y;
        screen_scale_x = 4.0f, screen_scale_y = 2.0f;
        cscene_collection_release();
        S.return_scene = 4;
        S.cursor = 0;
        registry({{6, cscene_collection_step}});
    }
    void TearDown() override {
        cscene_collection_release();
        engc_parts_texture_fn_set(nullptr);
        screen_scale_x = saved_scale_[0], screen_scale_y = saved_scale_[1];
        SceneTest::TearDown();
    }
    void install(const std::vector<Entry>& entries) {
        const Bytes b = table(entries);
        cscene_collection_install_table(heap_copy(b), b.size());
        ASSERT_NE(S.table, nullptr);
    }
    // The scene's first frame, then straight to browsing.
    void open_browsing() {
        engc_handlers.current = nullptr;
        engc_handlers.started = 0;
        ASSERT_EQ(engc_set_initial_handler(6), 0);
        frames(1);
        S.state = 1;
        S.phase = 1;
        S.counter = 0;
        g_drawn.clear();
        g_sounds.clear();
    }
    CCollectionScene& S = cscene_collection;
    float saved_scale_[2];
};

TEST_F(engc_scenes_collection, the_grid_shows_obtained_cells_the_cursor_the_percentage_and_the_info) {
    install({{1, "Lamp", 2}, {2, "Stone", 1}, {25, "Map", 1}});
    obtain(1);
    obtain(25);
    view(25);
    open_browsing();
    frames(1);
    // Cell 0 (48, 21) is the cursor's, 7 to the left in its even column (from x 43), the arrow
    // ending 1 left of it and on its bottom row (y 28); cell 2 (48, 35) viewed.
    EXPECT_TRUE(has(mark(kMarkArrow, 42, 28, 6000, 80)));
    EXPECT_TRUE(has(mark(kMarkCellNew, 43, 22, 6499, 100)));
    EXPECT_TRUE(has(mark(kMarkCellViewed, 50, 36, 6499, 100)));
    EXPECT_EQ(drawn("mark " + n(kMarkCellNew)) + drawn("mark " + n(kMarkCellViewed)), 2) << "entry 2 is not obtained";
    EXPECT_TRUE(has("number 450,248 6000 1 90")) << "2 of 200 shows as 1";
    EXPECT_TRUE(has(mark(kMarkPercent, 450, 250, 6000, 80)));
    EXPECT_TRUE(has("sprite 0,0 6499 480x272 0 src 0,0 480x272"));
    const P2CollectionLook& l = p2_data().collection;
    EXPECT_TRUE(has(std::string("text 130,208 4800 ") + l.labels[0] + " row 0 step -1"));
    EXPECT_TRUE(has(std::string("text 200,210 4800 ") + l.digits[0] + " row 0 step -2"));
    EXPECT_TRUE(has("text 130,226 4800 Lamp row 0 step 0"));

    // An entry not obtained: the placeholders in row 8; an odd column mirrors the arrow. Entry 22's
    // cell (68, 28) moves right to x 77, 6 wide: the mirrored arrow, drawn from 24 right of its x,
    // starts 1 unit right of it, at 84, and stands on its bottom row (y 35).
    S.cursor = 21;
    g_drawn.clear();
    frames(1);
    EXPECT_TRUE(has(std::string("text 130,226 4800 ") + l.placeholders[1] + " row 8 step 0"));
    EXPECT_TRUE(has(mark(kMarkArrowMirrored, 84 - 24, 35, 6000, 80)));
    EXPECT_TRUE(has(mark(kMarkCellNew, 50, 22, 6499, 100))) << "cell 0 back in place";
}

TEST_F(engc_scenes_collection, percentages_count_the_obtained_flags) {
    const struct {
        int obtained;
        int want;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {198, 99}, {199, 100}, {200, 100}};
    for (const auto& c : cases) {
        memset(engc_system_record, 0, sizeof *engc_system_record);
        for (int k = 1; k <= c.obtained; k++) obtain((uint32_t)k);
        open_browsing();
        frames(1);
        EXPECT_TRUE(has("number 450,248 6000 " + n(c.want) + " 90")) << c.obtained << " obtained";
        EXPECT_EQ(engc_test_flag(6199), c.obtained >= 199) << "199 give the last one";
    }
}

TEST_F(engc_scenes_collection, the_cursor_moves_and_wraps) {
    const struct {
        int16_t from;
        std::vector<int> buttons;
        int16_t want;
    } cases[] = {
        {0, {kUp}, 199},        {0, {kLeft}, 180},     {195, {kPageDown}, 5}, {0, {kRight, kLeft}, 0},
        {10, {kDown}, 11},      {30, {kRight}, 50},    {5, {kPageUp}, 195},   {199, {kDown}, 0},
    };
    for (const auto& c : cases) {
        open_browsing();
        S.cursor = c.from;
        frames(1, Pad{c.buttons});
        EXPECT_EQ(S.cursor, c.want) << c.from;
        EXPECT_EQ(g_sounds, c.want == c.from ? std::vector<int32_t>{} : std::vector<int32_t>{10}) << c.from;
    }
}

TEST_F(engc_scenes_collection, an_obtained_entry_opens_into_its_picture_and_text) {
    install({{1, "Lamp", 20}, {2, "Stone", 1}});
    obtain(1);
    engc_parts_test::pictures()["picture one"] = {960, 540};
    char name[64];
    snprintf(name, sizeof name, p2_data().collection.picture_pattern, 1);
    const std::string bytes = "picture one";
    g_files[name] = Bytes(bytes.begin(), bytes.end());

    open_browsing();
    S.cursor = 1;
    frames(1, Pad{{kOpen}});
    EXPECT_EQ(g_sounds, std::vector<int32_t>{5}) << "not obtained: refused";
    EXPECT_EQ(S.phase, 1);

    S.cursor = 0;
    g_sounds.clear();
    frames(1, Pad{{kOpen}});
    EXPECT_EQ(g_sounds, std::vector<int32_t>{1});
    EXPECT_EQ(S.phase, 2);
    EXPECT_EQ(cscene_collection_is_viewed(0), 1);
    EXPECT_EQ(S.scroll_max, 24 * 20 - 192);
    frames(31);
    ASSERT_EQ(S.state, 2) << "the picture is made once the fade has ended";
    EXPECT_EQ(S.picture_data, nullptr);
    g_drawn.clear();
    frames(1);
    // 960 x 540 texels on the scale pair (4, 2): 240 x 270 units, centred.
    EXPECT_TRUE(has("sprite 120,5 4797 240x270 1 src 0,0 240x270"));
    EXPECT_TRUE(has("sprite 0,0 6498 480x272 0 src 0,0 480x272"));
    EXPECT_TRUE(has(mark(kMarkLower, 240, 260, 4797, 100)));
    EXPECT_FALSE(has(mark(kMarkUpper, 240, 62, 4797, 100))) << "at the top";

    // Holding down: speed 1, then 2; after release it keeps 2 for five frames, then slows to 0.
    ASSERT_EQ(S.phase, 1);
    std::vector<int> scrolls;
    for (int f = 0; f < 11; f++) {
        frames(1, f < 3 ? Pad{{kDown}} : Pad{});
        scrolls.push_back(S.scroll);
    }
    EXPECT_EQ(scrolls, (std::vector<int>{1, 3, 5, 7, 9, 11, 13, 15, 16, 16, 16}));
    for (int want : {136, 256, 288}) {
        frames(1, Pad{{kPageDown}});
        EXPECT_EQ(S.scroll, want) << "120 a press, held at the end";
    }
    g_drawn.clear();
    frames(1);
    EXPECT_TRUE(has(mark(kMarkUpper, 240, 62, 4797, 100)));
    EXPECT_FALSE(has(mark(kMarkLower, 240, 260, 4797, 100)));
}

TEST_F(engc_scenes_collection, leaving_goes_to_the_scene_that_opened_it) {
    open_browsing();
    frames(1, Pad{{kLeave}});
    EXPECT_EQ(g_sounds, std::vector<int32_t>{4});
    EXPECT_EQ(S.state, 3);
    S.return_scene = 9;   // set after the press: the press's value counts
    frames(31);
    EXPECT_TRUE(g_entered.empty()) << "30 frames of fade first";
    frames(2);
    EXPECT_EQ(g_entered, std::vector<int32_t>{4});
}

}  // namespace
