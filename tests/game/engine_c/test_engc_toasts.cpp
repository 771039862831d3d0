// Engine C's unlock command and notification toasts: the item flags, the ring of six records, the
// name's ellipsis, the slide timeline and the inverted-string copy. Glyphs measure 24 units per
// two-byte character at size step 0; positions come from the embedded data's points and the
// interpolation (step * to + (total - step) * from) / total, worked out by hand.
#include <cstring>
#include <string>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/p2_data.h"
#include "game/engine_c/parts/parts.h"
#include "game/foundation/heaps.h"
#include "game/util/task_slots.h"
#include "tests/game/engine_c/engc_parts_env.h"
#include "tools/script_asm/script_asm.h"

namespace {

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

using namespace engc_parts_test;

// n two-byte characters 0x82 0xA0 + k, stored inverted.
std::string inverted_name(int n) {
    std::string s;
    for (int k = 0; k < n; k++) s += (char)~0x82, s += (char)~(0xA0 + k);
    return s;
}

class cscr_cmds_toasts : public PartsTest {
  protected:
    void SetUp() override {
        PartsTest::SetUp();
        memset(engc_state_bank, 0, sizeof *engc_state_bank);
        memset(engc_system_record, 0, sizeof *engc_system_record);
        gutil_task_free_group(-1);
        cscr_system_start();
    }
    void TearDown() override {
        cscr_program_free();
        gutil_task_free_group(-1);
        PartsTest::TearDown();
    }
    void push(const std::string& name) { cscr_toast_push((const uint8_t*)name.c_str()); }
};

}  // namespace

TEST_F(cscr_cmds_toasts, seven_toasts_wrap_the_ring_and_cut_off_the_oldest) {
    for (int k = 0; k < 6; k++) push(inverted_name(2));
    EXPECT_EQ(cscr_toast_next, 0);
    TaskSlot* first = cscr_toasts[0].task;
    ASSERT_NE(first, nullptr);
    cscr_toasts[0].frame = 100;
    push(inverted_name(3));
    EXPECT_EQ(cscr_toast_next, 1) << "the seventh took record 0";
    EXPECT_EQ(cscr_toasts[0].frame, 0) << "and restarted it";
    EXPECT_EQ(strlen(cscr_toasts[0].name), 6u);
    int live = 0;
    for (const TaskSlot& t : gutil_task_slots) live += t.function == (uint64_t)cscr_toast_task;
    EXPECT_EQ(live, 6) << "the cut-off toast's task was freed";
    cscr_program_free();
    for (const CToastRecord& r : cscr_toasts) EXPECT_EQ(r.task, nullptr);
    live = 0;
    for (const TaskSlot& t : gutil_task_slots) live += t.function != 0;
    EXPECT_EQ(live, 0) << "freeing the programs ends every toast's task";
}

TEST_F(cscr_cmds_toasts, a_wide_name_ends_with_an_ellipsis_within_200) {
    push(inverted_name(20));   // 30 bytes survive the copy: 15 characters, 360 wide
    const std::string name = cscr_toasts[0].name;
    ASSERT_EQ(name.size(), 16u) << "seven characters and the ellipsis: 192 wide";
    EXPECT_EQ((uint8_t)name[12], 0x82);
    EXPECT_EQ((uint8_t)name[13], 0xA6);
    EXPECT_EQ((uint8_t)name[14], 0x81);
    EXPECT_EQ((uint8_t)name[15], 0x63);
    EXPECT_LE(engc_part_text_metric(name.c_str(), 0, 0), 200);
}

TEST_F(cscr_cmds_toasts, a_toast_slides_in_holds_slides_out_and_ends_after_240_frames) {
    for (int k = 0; k < 4; k++) push(inverted_name(1));   // toast 3 shares row 0 with toast 0
    TaskSlot* task = cscr_toasts[3].task;
    // The glyph draw places a character a fixed distance below the point; rows lie 28 apart.
    auto drawn = [&](int k, int32_t frame) {
        cscr_toasts[k].frame = frame;
        g_glyphs.clear();
        g_sprites.clear();
        cscr_toast_task(cscr_toasts[k].task);
        EXPECT_EQ(g_glyphs.size(), 1u) << frame;
        EXPECT_EQ(g_sprites.size(), 1u) << "the panel under the name, " << frame;
        return g_glyphs.empty() ? Glyph{} : g_glyphs[0];
    };
    const int32_t row0 = drawn(0, 100).y;
    EXPECT_EQ(drawn(1, 100).y, row0 + 28);
    const struct {
        int32_t frame, x;
    } cases[] = {{0, 488}, {15, 380}, {29, 279}, {30, 272}, {209, 272}, {225, 380}};
    for (const auto& k : cases) {
        const Glyph g = drawn(3, k.frame);
        EXPECT_EQ(g.x, k.x) << k.frame;
        EXPECT_EQ(g.y, row0) << k.frame;
        EXPECT_EQ(g.z, 7499);
        EXPECT_EQ(cscr_toasts[3].frame, k.frame + 1);
        // The panel: the embedded data's 208 x 28 cell of interface texture 0 at (0, 136), 8 units
        // left of the name, behind it.
        ASSERT_EQ(g_sprites.size(), 1u);
        const Sprite& p = g_sprites[0];
        EXPECT_EQ(p.texture, engc_ui.tex[0].obj);
        EXPECT_EQ(p.x, (float)(k.x - 8)) << k.frame;
        EXPECT_EQ(p.y, 8.0f);
        EXPECT_EQ(p.z, 7500.0f);
        EXPECT_EQ(p.w, 208.0f);
        EXPECT_EQ(p.h, 28.0f);
        EXPECT_EQ(p.u, 0.0f);
        EXPECT_EQ(p.v, 136.0f);
        EXPECT_EQ(p.uw, 208.0f);
        EXPECT_EQ(p.vh, 28.0f);
    }
    cscr_toasts[3].frame = 240;
    g_glyphs.clear();
    g_sprites.clear();
    cscr_toast_task(task);
    EXPECT_TRUE(g_glyphs.empty());
    EXPECT_TRUE(g_sprites.empty());
    EXPECT_EQ(cscr_toasts[3].task, nullptr);
    EXPECT_EQ(task->function, 0u) << "the task is freed";
}

// At rest every row's panel stands whole on the screen with a margin round it: at least as far in
// from the right edge as the first row stands from the top (8 units), not flush with the edge,
// where its frame reads as cut.
TEST_F(cscr_cmds_toasts, a_toast_at_rest_stands_clear_of_the_screen_s_edges) {
    for (int k = 0; k < 3; k++) push(inverted_name(1));
    for (int k = 0; k < 3; k++) {
        cscr_toasts[k].frame = 100;
        g_sprites.clear();
        cscr_toast_task(cscr_toasts[k].task);
        ASSERT_EQ(g_sprites.size(), 1u) << k;
        const Sprite& p = g_sprites[0];
        EXPECT_GE(p.y, 8.0f) << "row " << k;
        EXPECT_LE(p.y + p.h, 272.0f - 8.0f) << "row " << k;
        EXPECT_LE(p.x + p.w, 480.0f - 8.0f) << "row " << k << ": the panel ends at " << p.x + p.w;
    }
}

TEST_F(cscr_cmds_toasts, the_unlock_command_raises_items_1_to_200_once) {
    std::string image, error;
    ASSERT_TRUE(script_assemble(script_dialect_p2(), "entry 1\nunlock_item 5\nunlock_item 200\nunlock_item 201\nend\n",
                                &image, &error))
        << error;
    void* b = gmem_alloc(image.size());
    memcpy(b, image.data(), image.size());
    cscr_program_set(b, image.size());
    cscr_context_start_at(0, 1, 0);
    c_script_step(&cscr_system.contexts[0]);
    EXPECT_EQ(cscr_system.contexts[0].mode, 0) << "ran to its end";
    EXPECT_TRUE(engc_item_unlocked(5));
    EXPECT_TRUE(engc_test_flag(6004));
    EXPECT_TRUE(engc_test_flag(6199));
    EXPECT_FALSE(engc_item_unlocked(201));
    EXPECT_FALSE(engc_test_flag(6200));
    engc_item_set_unlocked(0, 1);
    EXPECT_FALSE(engc_test_flag(5999));

    // Message begin resets the ring.
    cscr_toast_next = 4;
    ASSERT_TRUE(script_assemble(script_dialect_p2(), "entry 2\nmessage 0 0 1\nend\n", &image, &error)) << error;
    b = gmem_alloc(image.size());
    memcpy(b, image.data(), image.size());
    cscr_program_set(b, image.size());
    cscr_context_start_at(0, 2, 0);
    cscr_system.contexts[0].flags |= kCscrFlagTextOn;
    c_script_step(&cscr_system.contexts[0]);
    EXPECT_EQ(cscr_toast_next, 0);
}

TEST(cscr_cmds_strings, the_inverted_copy_keeps_size_minus_two_bytes_and_two_zeros) {
    std::string src(200, (char)~'a');
    char dst[130];
    memset(dst, 'x', sizeof dst);
    cscr_copy_inverted((const uint8_t*)src.c_str(), dst, 128);
    EXPECT_EQ(std::string(dst), std::string(126, 'a'));
    EXPECT_EQ(dst[127], 0);
    EXPECT_EQ(dst[128], 'x') << "nothing past the size";
    const uint8_t shorter[] = {(uint8_t)~'h', (uint8_t)~'i', 0, 0x55};
    memset(dst, 'x', sizeof dst);
    cscr_copy_inverted(shorter, dst, 128);
    EXPECT_EQ(std::string(dst), "hi");
    EXPECT_EQ(dst[3], 0);
    EXPECT_EQ(dst[4], 'x');
}
