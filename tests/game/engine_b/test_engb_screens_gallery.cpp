// Engine B's scene replay gallery through the screen machine with a scripted pad: entered from
// the extras menu, its sheets loaded and faded in, the cursor over five of the 16 entries, a
// locked entry refused, leaving with cancel back to the menu or replaying a scene, and what it
// draws, in 1920 x 1080 units over the scale pair.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/engine_b/banks.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/extras.h"
#include "tests/game/engine_b/engb_extras_bench.h"

namespace {

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

using namespace engb_extras_bench;

// G is the gallery's one global state, so a place, a sheet handle or a state left by one step is
// still there for the next. The tests reach the gallery through engb_screen and scripted presses,
// and read the results from G, the sprite list, the text list and the sound log.
class engb_screens_gallery : public Screens {
  protected:
    BReplayGallery& G = engb_replay_gallery;
    void SetUp() override {
        Screens::SetUp();
        // The sheets are released before G is cleared, because clearing G also wipes the sheet
        // handles kept in it.
        engb_part_gallery_release_sheets();
        G = {};
        engb_part_layout_flag = 0;
    }
    void TearDown() override {
        engb_part_gallery_release_sheets();
        // Runs after every test, including those that installed no pair table.
        engb_pair_table_release();
        Screens::TearDown();
    }
    // Entered from the extras menu and run to its input; then at the given place, drawn once.
    void open(int32_t first = 0, int32_t slot = 0) {
        engb_screen = 1200;
        // 34 frames are one to enter, 32 of fading in and one more that reaches state 2, where
        // keys are read.
        run_frames(34);
        ASSERT_EQ(G.state, 2);
        // The entry under the cursor is first_visible + cursor_slot. With 16 entries and five
        // slots, first_visible runs from 0 to 11 and the slot from 0 to 4.
        G.first_visible = (int8_t)first, G.cursor_slot = (int8_t)slot;
        run_frames(1);
        g_sound.log.clear();
    }
    // The sheet images drawn at a depth, by their source corner in the sheet.
    std::set<int32_t> images_at(int32_t z) const {
        std::set<int32_t> out;
        for (int32_t i = 0; i < engb_sprite_list.count; i++) {
            const BSpriteCommand& c = engb_sprite_list.entries[i];
            if (c.z != z) continue;
            for (int32_t n = 0; n <= 10; n++) {
                const int32_t* r = engb_extras_data().gallery_rects[n + 5];
                // The rectangles are in 1920 x 1080 units and the sprites in 480 x 272, so each
                // value is divided and truncated as an integer before comparing. Left, top and
                // width identify an image; its height is not compared. Being a set, the result
                // does not show how often an image was drawn.
                if (c.src[0] == (int32_t)(r[0] / 4.0f) && c.src[1] == (int32_t)(r[1] / (1080.0f / 272.0f)) &&
                    c.w == (int32_t)((r[2] - r[0]) / 4.0f))
                    out.insert(n);
            }
        }
        return out;
    }
};

TEST_F(engb_screens_gallery, entering_loads_both_sheets_and_fades_in_over_32_frames) {
    engb_set_flag(2300, 1);
    engb_set_flag(2305, 1);
    engb_screen = 1200;
    run_frames(1);
    EXPECT_EQ(engb_screen, 1201);
    EXPECT_EQ(engb_part_is_set_a(), 1);
    EXPECT_EQ(G.unlocked_count, 2);
    EXPECT_NE(G.sheet_a.obj, nullptr);
    EXPECT_NE(G.sheet_b.obj, nullptr);
    run_frames(32);
    EXPECT_EQ(G.state, 1);
    run_frames(1);
    EXPECT_EQ(G.state, 2);
}

TEST_F(engb_screens_gallery, moving_a_table_of_pad_scripts) {
    // Unlocks entry 0 alone, since entry n has flag 2300 + n. That makes first 0, slot 1 the
    // locked case in the rows below.
    engb_set_flag(2300, 1);
    struct Row {
        const char* what;
        int32_t first, slot;
        std::vector<Press> script;
        int32_t want_first, want_slot, state;
        std::vector<std::string> sounds;
    };
    const Row rows[] = {
        {"down on the last slot of the last place stays", 11, 4, {{0, 14}}, 11, 4, 2, {}},
        {"down moves the cursor", 0, 0, {{0, 14}}, 0, 1, 2, {"se 10"}},
        {"a page back from 3 clamps to the top", 3, 2, {{0, 15}}, 0, 0, 2, {"se 10"}},
        {"a page forward from 10 clamps to the end", 10, 1, {{0, 13}}, 11, 4, 2, {"se 10"}},
        {"a page forward past 10 does nothing", 11, 1, {{0, 13}}, 11, 1, 2, {}},
        {"up on slot 0 scrolls by one", 4, 0, {{0, 12}}, 3, 0, 2, {"se 10"}},
        {"cancel comes before every other key", 4, 0, {{0, 12}, {0, 6}}, 4, 0, 3, {"se 4"}},
        {"confirm on a locked entry is refused", 0, 1, {{0, 5}}, 0, 1, 2, {"se 5"}},
        {"confirm on an unlocked entry", 0, 0, {{0, 5}}, 0, 0, 3, {"se 2"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Each row enters the gallery anew, so a row that ended in state 3 does not affect the
        // next one.
        open(r.first, r.slot);
        script(r.script);
        run_frames(1);
        EXPECT_EQ(G.first_visible, r.want_first);
        EXPECT_EQ(G.cursor_slot, r.want_slot);
        EXPECT_EQ(G.state, r.state);
        EXPECT_EQ(g_sound.log, r.sounds);
        if (r.sounds == std::vector<std::string>{"se 10"}) {
            // The 12 places spread over 80 units in whole numbers: place 3 gives 240 / 11 = 21,
            // and place 11 gives 80.
            EXPECT_EQ(G.scroll_pos, r.want_first * 80 / 11);
        }
    }
}

TEST_F(engb_screens_gallery, cancel_fades_out_and_returns_to_the_extras_menu) {
    open();
    script({{0, 6}});
    // The key's own frame and 31 of leaving, so the sheets must still be loaded. The next frame
    // releases them, and the one after that changes the screen.
    run_frames(32);
    EXPECT_NE(G.sheet_b.obj, nullptr);
    const Queued q = run_frames(1);
    EXPECT_EQ(G.sheet_b.obj, nullptr) << "the sheets go on the leaving's 32nd frame";
    EXPECT_EQ(q.sprites, 0) << "and nothing is drawn on that frame";
    EXPECT_EQ(q.texts, 0);
    EXPECT_EQ(engb_screen, 1201);
    run_frames(1);
    EXPECT_EQ(engb_screen, 800);
    EXPECT_EQ(engb_part_is_set_a(), 0);
}

TEST_F(engb_screens_gallery, choosing_a_scene_replays_it_and_keeps_the_visit_marked) {
    engb_set_flag(2302, 1);
    // Place 1 and slot 1 select entry 2, the one flag 2302 unlocks.
    open(1, 1);
    script({{0, 5}});
    run_frames(34);
    EXPECT_EQ(engb_screen, 200);
    // Unlike cancel, which resets this to 0, a replay leaves it at 1.
    EXPECT_EQ(engb_part_is_set_a(), 1);
    engb_screen = 1200;
    run_frames(1);
    EXPECT_EQ(G.first_visible, 1) << "the gallery reopens where it was";
    EXPECT_EQ(G.cursor_slot, 1);
}

TEST_F(engb_screens_gallery, the_scan_reports_new_unlocks_once) {
    engb_set_flag(2301, 1);
    EXPECT_EQ(engb_part_gallery_scan(), 1);
    EXPECT_EQ(engb_part_gallery_changed(), 1);
    // The result stays 1 while the flag is set, but the second scan finds nothing new, so the
    // change report drops to 0.
    EXPECT_EQ(engb_part_gallery_scan(), 1);
    EXPECT_EQ(engb_part_gallery_changed(), 0);
    engb_set_flag(2301, 0);
    EXPECT_EQ(engb_part_gallery_scan(), 0);
}

TEST_F(engb_screens_gallery, the_arrows_light_by_the_place_in_the_list) {
    // Image 6 is lit when the cursor can go up, and image 1 when the list can page back. Images 2
    // and 8 go out together at the end of the list.
    const struct {
        int32_t first, slot;
        std::set<int32_t> lit;
    } cases[] = {
        {0, 0, {2, 8}},      // neither up nor back
        {0, 2, {2, 6, 8}},
        {5, 0, {1, 2, 6, 8}},
        {11, 4, {1, 6}},     // neither down nor forward
    };
    for (const auto& k : cases) {
        open(k.first, k.slot);
        run_frames(1);
        EXPECT_EQ(images_at(25100), k.lit) << k.first << " " << k.slot;
        // The images at this depth are the same at every place; only those at 25100 vary.
        EXPECT_EQ(images_at(25000), (std::set<int32_t>{3, 4, 5, 7, 9, 10}));
    }
}

TEST_F(engb_screens_gallery, locked_entries_show_the_placeholder_and_unseen_ones_the_mark) {
    // Scene 2 (entry 1) is seen through its pair flag.
    auto* p = (BPairTable*)gmem_alloc(4 + 8);
    // One item, number 0 of group 2, takes 4 bytes for the count and 8 for the entry, the 12
    // passed to the install.
    p->count = 1;
    p->entries[0] = {2, {0, 0}, 1, 0};
    engb_pair_table_install(p, 12);
    engb_set_pair_flag(2, 0, 1);
    engb_set_flag(2300, 1);
    engb_set_flag(2301, 1);
    open();
    const Queued q = run_frames(1);
    std::vector<std::string> texts;
    for (int32_t i = 0; i < engb_draw_state.text_count; i++) texts.push_back(engb_draw_state.texts[i].text);
    const EngbExtrasData& d = engb_extras_data();
    // Each of the two unlocked entries queues a label and a title, and each of the three locked
    // ones a single placeholder: 2 x 2 + 3 = 7 texts, in list order.
    const std::vector<std::string> want = {d.gallery_labels[0], d.gallery[0].title, d.gallery_labels[1],
                                           d.gallery[1].title,  d.gallery_placeholder, d.gallery_placeholder,
                                           d.gallery_placeholder};
    EXPECT_EQ(texts, want);
    EXPECT_EQ(q.texts, 7);
    EXPECT_TRUE(images_at(25100).count(0)) << "entry 0 is not yet seen";
    int32_t marks = 0;
    // In sprite units y 207 becomes 52 and y 337 becomes 84, the first two entries' rows. A mark
    // on entry 1 would add a sprite at 84 and raise the count to 3.
    for (int32_t i = 0; i < engb_sprite_list.count; i++) marks += engb_sprite_list.entries[i].y == (int32_t)(207 / (1080.0f / 272.0f)) ||
                                                                 engb_sprite_list.entries[i].y == (int32_t)(337 / (1080.0f / 272.0f));
    EXPECT_EQ(marks, 2) << "one mark (entry 0) and the scroll track share y 207; entry 1 is seen";
}

}  // namespace
