// Engine C's message text: the layout list's appends, attribute stack and rubies, its typewriter
// drawing and ruby reveal; the message window's colours, overlay, captions, indicator pulse and
// wait marks; the services the scene parts call on the contexts; and the event ring with its undo
// and rewind. Glyphs measure without bearing tables (24 units at size step 0, 14 at step -4);
// expected values are worked out by hand.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "game/engine_c/p2_data.h"
#include "game/foundation/game_data.h"
#include "tests/game/engine_c/engc_parts_env.h"

namespace {

// The initializer registers the heap environment before main runs, and googletest owns and deletes
// the object; the pointer itself is not read, hence maybe_unused.
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

using namespace engc_parts_test;

// Returns a reference, so what a test writes through L() lands in the one layout that the append
// and draw functions work on.
CTextLayout& L() { return engc_text_layout; }
const uint8_t kWhite[4] = {255, 255, 255, 255};

// These tests drive global state directly: the layout, the contexts, the state bank and the
// recorded glyphs and sprites. SetUp puts the bank and the script system back to a start state, so
// a test may count on pen (16, 99), lowered shared flags and an empty item list.
class cscr_interp_window : public PartsTest {
  protected:
    void SetUp() override {
        PartsTest::SetUp();
        // The size is that of the record pointed to, not of the pointer. The bank holds the shared
        // flags and the event ring, so both begin at zero, and it is cleared before the system
        // starts on it.
        memset(engc_state_bank, 0, sizeof *engc_state_bank);
        cscr_system_start();
        cscr_system_init();
    }
    // Draws the page n times in a reveal mode and answers what the last draw showed.
    std::vector<Glyph> draw(int n, int mode) {
        // Each pass empties the glyph record first, so only the last draw's glyphs are returned,
        // while the layout keeps its delay counts from pass to pass. all_shown is raised before
        // each draw because the draw lowers it when it stops at a held item and leaves it alone on
        // an empty list.
        for (int k = 0; k < n; k++) {
            g_glyphs.clear();
            L().all_shown = 1;
            engc_part_text_draw_items(L().items, L().ruby, 10000, mode, kWhite, 0, 0, &L().all_shown);
        }
        return g_glyphs;
    }
};

}  // namespace

// The rows run in order on one layout, each starting from the pen the row above left. 'A' moves it
// from 16 to 16 + 24 = 40; the next character is drawn at 40 + 10 = 50, yet the pen goes to 40 +
// 24 = 64, so an item's offset does not add to the advance.
TEST_F(cscr_interp_window, appends_place_items_and_move_the_pen) {
    struct Step {
        const char* what;
        std::function<int32_t()> append;
        int16_t x, y;   // the item
        // The code packs two bytes, the first in the low half: 0x81 0x67 becomes 0x6781. Spaces
        // and icons use the low byte as a mark and the high byte as their value, so a space of 7
        // is 0x0702 and icon 13 is 0x0D04.
        uint16_t code;
        int16_t pen_x, pen_y;   // after it
    };
    const Step steps[] = {
        {"a character", [] { return engc_part_text_add_char('A', 0, 3); }, 16, 99, 'A', 40, 99},
        {"0x81 0x67 sits 10 to the right", [] { return engc_part_text_add_char(0x81, 0x67, 0); }, 50, 99, 0x6781, 64, 99},
        {"a space", [] { return engc_part_text_add_space(7); }, 64, 99, 0x0702, 71, 99},
        {"icon 13", [] { return engc_part_text_add_icon(13, 0, 0); }, 87, 115, 0x0D04, 103, 99},
        {"icon 14", [] { return engc_part_text_add_icon(14, 0, 0); }, 103, 102, 0x0E04, 127, 99},
        {"the full-width space at step 3", [] {
             // Set inside the row's function so that it takes effect only when this row runs; the
             // rows above are measured at step 0, and the rows below inherit step 3.
             L().size_step = 3;
             return engc_part_text_add_char(0x81, 0x40, 0);
         }, 127, 99, 0x4081, 152, 99},
        {"a character at step 3", [] { return engc_part_text_add_char('B', 0, 0); }, 152, 99, 'B', 190, 99},
        {"0x87 0x6B at step 3", [] { return engc_part_text_add_char(0x87, 0x6B, 0); }, 190, 99, 0x6B87, 202, 99},
        {"a script's one-byte space at step 3", [] { return engc_part_text_add_char(' ', 0, 0); }, 202, 99, 0x0020, 214, 99},
        {"a newline after margin 40", [] {
             // The margin counts from the text's left edge: the newline puts the pen at 16 + 40 =
             // 56 and moves the line from 99 to 130. The item itself is stored at (0, 0).
             L().left_margin = 40;
             return engc_part_text_add_newline();
         }, 0, 0, 10, 56, 130},
    };
    for (const Step& s : steps) {
        // Read before the append, since the old count is the index of the item about to be added.
        const int32_t i = L().count;
        // Raised by hand so that the check at the end of the loop shows the append lowering it:
        // new text means the page is no longer fully shown.
        L().all_shown = 1;
        ASSERT_EQ(s.append(), 1) << s.what;
        const CTextItem& it = L().items[i];
        EXPECT_EQ(it.code, s.code) << s.what;
        EXPECT_EQ(it.x, s.x) << s.what;
        EXPECT_EQ(it.y, s.y) << s.what;
        EXPECT_EQ(L().pen_x, s.pen_x) << s.what;
        EXPECT_EQ(L().pen_y, s.pen_y) << s.what;
        EXPECT_EQ(L().all_shown, 0) << s.what;
    }
    // The append's third argument is kept as the item's delay, and the size step is copied into
    // the item at the append, as the 'B' in slot 6 shows.
    EXPECT_EQ(L().items[0].delay, 3);
    EXPECT_EQ(L().items[6].size_step, 3);

    // Leaves room for one item. The space takes it, and the pen is sampled after that, so the two
    // refused appends are seen to change neither the pen nor the count.
    L().count = kEngcTextItems - 1;
    EXPECT_EQ(engc_part_text_add_space(5), 1);
    const int16_t pen = L().pen_x;
    EXPECT_EQ(engc_part_text_add_char('C', 0, 0), 0) << "the 681st item";
    EXPECT_EQ(engc_part_text_add_newline(), 0);
    EXPECT_EQ(L().pen_x, pen);
    EXPECT_EQ(L().count, kEngcTextItems);
}

// The depth is kept in the context, while the values in force are written to the layout. Colour
// and size are judged separately: pushing (-1, 5) over (3, -2) keeps colour 3 and takes size 5. A
// push with bad values still adds a level, so pushes and pops stay paired.
TEST_F(cscr_interp_window, the_attribute_stack_takes_valid_values_and_repeats_the_one_below) {
    CScriptContext* c = &cscr_system.contexts[0];
    struct Op {
        bool push;
        // Read only by pushes; the pops carry zeros here.
        int32_t colour, size;
        uint8_t colour_after;
        int8_t size_after;
        int16_t depth_after;
    } ops[] = {
        {true, 3, -2, 3, -2, 1},    {true, 16, 11, 3, -2, 2},  // out of range: the entry below
        {true, -1, 5, 3, 5, 3},     {true, 15, -10, 15, -10, 4},
        {false, 0, 0, 3, 5, 3},     {false, 0, 0, 3, -2, 2},   {false, 0, 0, 3, -2, 1},
        {false, 0, 0, 0, 0, 0},     {false, 0, 0, 0, 0, 0},    // a pop at depth 0 does nothing
    };
    for (const Op& o : ops) {
        if (o.push) engc_part_text_attr_push(c, o.colour, o.size);
        else engc_part_text_attr_pop(c);
        EXPECT_EQ(L().colour_index, o.colour_after) << o.colour << "/" << o.size;
        EXPECT_EQ(L().size_step, o.size_after) << o.colour << "/" << o.size;
        EXPECT_EQ(c->depth, o.depth_after);
    }
    // Sets the depth straight to the limit instead of pushing 255 times.
    c->depth = 255;
    engc_part_text_attr_push(c, 1, 1);
    EXPECT_EQ(c->depth, 255) << "a full stack takes no push";
}

TEST_F(cscr_interp_window, rubies_spread_over_their_base_or_overhang_it) {
    const char two[] = "\x82\xA0\x82\xA2";   // two characters of ruby text, 28 wide at step -4
    // The start adds a mark item to the list and the end measures what was appended since. Three
    // base characters are 72 wide, so two ruby characters get cells of 72 / 2 = 36, and the delays
    // 2 + 2 + 2 give 6 / 2 = 3 frames for each.
    engc_part_text_ruby_start(two);
    for (int k = 0; k < 3; k++) engc_part_text_add_char(0x82, 0xA0 + k, 2);
    engc_part_text_ruby_end();
    const CRubyRecord& wide = L().ruby[0];
    EXPECT_EQ(L().items[0].code, 0x0003);
    EXPECT_EQ(wide.width, 72);
    EXPECT_EQ(wide.spacing, 36);
    EXPECT_FLOAT_EQ(wide.speed, 3.0f) << "6 frames of delay over 2 ruby characters";
    EXPECT_EQ(wide.x, 16);
    EXPECT_EQ(wide.y, 99 - 24 + 3);

    engc_part_text_ruby_start(two);
    engc_part_text_add_char(0x82, 0xA0, 0);
    engc_part_text_ruby_end();
    EXPECT_EQ(L().ruby[1].spacing, 0) << "24 < 28: the ruby overhangs";
    // The base has no delay at all, so the division would give 0; the record holds 0.1 instead.
    EXPECT_FLOAT_EQ(L().ruby[1].speed, 0.1f);

    // With the records used up, the start must not add its mark item either, or the list would
    // hold a mark without a record.
    L().ruby_next = kEngcRubies;
    const int32_t n = L().count;
    engc_part_text_ruby_start(two);
    EXPECT_EQ(L().count, n) << "a 33rd ruby is ignored";
}

// Only the third of the five characters carries a delay. Mode 0 draws up to it without counting
// the delay down; mode 1 counts one a call, so calls 1 to 5 show three characters and call 6 shows
// the rest at once, as the last two have no delay.
TEST_F(cscr_interp_window, the_typewriter_reveal_holds_at_each_delay) {
    for (int k = 0; k < 5; k++) engc_part_text_add_char('a' + k, 0, k == 2 ? 5 : 0);
    for (int f = 0; f < 8; f++) {
        const std::vector<Glyph> g = draw(1, 0);
        ASSERT_EQ(g.size(), 3u) << "mode 0 never gets past the third item";
        EXPECT_EQ(L().all_shown, 0);
    }
    for (int call = 1; call <= 6; call++) {
        const std::vector<Glyph> g = draw(1, 1);
        EXPECT_EQ(g.size(), call < 6 ? 3u : 5u) << "call " << call;
        EXPECT_EQ(L().all_shown, call < 6 ? 0 : 1) << "call " << call;
    }
    // Once a delay has run out it stays so: further draws show the whole text, with 'd' at 16 + 3
    // * 24 = 88.
    EXPECT_EQ(draw(1, 1)[3].text, "d");
    EXPECT_EQ(draw(1, 1)[3].x, 16 + 3 * 24);

    L() = {};
    // A flag of the test's own, not the layout's, since the draw reports through whichever pointer
    // it is given.
    uint8_t done = 1;
    engc_part_text_draw_items(L().items, L().ruby, 10000, 1, kWhite, 0, 0, &done);
    EXPECT_EQ(done, 1) << "an empty list keeps the flag as the caller set it";
}

TEST_F(cscr_interp_window, mode_2_draws_every_character_in_palette_5) {
    // Palette k turns a white channel into 240 + k.
    std::vector<uint8_t> ramps(16 + 64 * 6, 0);
    // The table is a 16-byte header and then 64 bytes for each palette, 16 entries of 4 bytes.
    // White reads entry 15, so palette 2 has its three channels at 16 + 128 + 60 = 204 to 206,
    // holding 242.
    for (int k = 0; k < 6; k++)
        for (int c = 0; c < 3; c++) ramps[16 + 64 * k + 4 * 15 + c] = (uint8_t)(240 + k);
    engc_set_glyph_colours0(heap_copy(ramps), ramps.size());
    L().colour_index = 2;
    engc_part_text_add_char('a', 0, 0);
    EXPECT_EQ(draw(1, 0)[0].colour & 0xFF, 242u);
    // The same item, laid with colour 2, gives 240 + 5 here: mode 2 overrides the colour only for
    // the draw.
    EXPECT_EQ(draw(1, 2)[0].colour & 0xFF, 245u);
    engc_glyph_tables_free();
}

TEST_F(cscr_interp_window, a_ruby_reveals_two_bytes_a_frame_once_its_mark_is_reached) {
    engc_part_text_ruby_start("\x82\xA0\x82\xA1\x82\xA2\x82\xA3");
    engc_part_text_add_char(0x82, 0xA0, 0);
    // Replaces the values the ruby's end worked out, so that each frame reveals one two-byte
    // character and the text is drawn as one string.
    L().ruby[0].speed = 1.0f;
    L().ruby[0].spacing = 0;
    // No item draw has reached the ruby's mark yet, so the count stays at its first two bytes. In
    // the loop the item draw comes first for this reason: it is what lets the ruby advance.
    engc_part_text_draw_ruby(L().items, L().ruby, 10000, 1, kWhite, 0, 0, nullptr);
    EXPECT_EQ(L().ruby[0].shown, 2) << "not reached yet";
    const int16_t want[] = {4, 6, 8, 10, 128};
    for (int f = 0; f < 5; f++) {
        // Forces a counter far past the text to show that the count stops at 128.
        if (f == 4) L().ruby[0].counter = 200;
        draw(1, 0);
        // Drops the base character that the item draw recorded, so the count below covers ruby
        // characters alone. The expected number is bounded by the text's 8 bytes: a count of 10
        // still draws four.
        g_glyphs.clear();
        engc_part_text_draw_ruby(L().items, L().ruby, 10000, 0, kWhite, 0, 0, nullptr);
        EXPECT_EQ(L().ruby[0].shown, want[f]) << "frame " << f;
        EXPECT_EQ(g_glyphs.size(), (size_t)std::min(want[f], (int16_t)8) / 2) << "frame " << f;
    }
    ASSERT_FALSE(g_glyphs.empty());
    EXPECT_EQ(g_glyphs[0].x, 16) << "spacing 0: one string from the record's x";
    EXPECT_EQ(g_glyphs[0].size, 14.0f) << "at size step -4";

    g_glyphs.clear();
    // A character 14 wide starts at half the cell less half its own width, 100 + 18 - 7 = 111, and
    // the next one a full cell later at 147.
    engc_part_text_draw_spaced(100, 50, 10000, "\x82\xA0\x82\xA1", 0, 36, kWhite);
    ASSERT_EQ(g_glyphs.size(), 2u);
    EXPECT_EQ(g_glyphs[0].x, 100 + 18 - 7) << "centred in a 36-unit cell";
    EXPECT_EQ(g_glyphs[1].x, 100 + 36 + 18 - 7);
}

// Five of the ten codes are not characters, and the newline ends the string, so 'd' is not drawn.
// The positions are 0, then 24 + 96 = 120, then 144.
TEST_F(cscr_interp_window, code_strings_advance_32_per_icon_and_drop_a_fourth_icon_13) {
    const uint16_t codes[] = {'a', 0x0D04, 0x0D04, 0x0D04, 0x0D04, 'b', 0x0302, 'c', 10, 'd'};
    engc_part_text_draw_codes(codes, 10, 0, 0, 10000, 0);
    ASSERT_EQ(g_glyphs.size(), 3u);
    EXPECT_EQ(g_glyphs[0].x, 0);
    EXPECT_EQ(g_glyphs[1].x, 24 + 3 * 32) << "three icons 13 advance, the fourth does not";
    EXPECT_EQ(g_glyphs[2].x, 24 + 3 * 32 + 24) << "a space item adds nothing";
    L().count = 0;
    engc_part_text_add_char('x', 0, 0);
    engc_part_text_add_space(4);
    engc_part_text_add_char('y', 0, 0);
    engc_part_text_add_newline();
    engc_part_text_add_char('z', 0, 0);
    // Filled with 9 so that an untouched slot can be told from a written one. The space between
    // 'x' and 'y' is skipped, and no terminator is written after 'y'.
    uint16_t out[4] = {9, 9, 9, 9};
    engc_part_text_copy_codes(out, 4);
    EXPECT_EQ(out[0], 'x');
    EXPECT_EQ(out[1], 'y');
    EXPECT_EQ(out[2], 9) << "the copy stops at the newline";
}

TEST_F(cscr_interp_window, colours_tints_and_fades) {
    // Channels are doubled and held to 255: 127 gives 254, while 128 would give 256 and becomes
    // 255. The tint does the same and also lifts negatives to 0, but the draw colour below is
    // stored as given.
    const uint8_t c[4] = {127, 128, 0, 255};
    cscr_text_set_colour(c, 0);
    EXPECT_EQ(0, memcmp(L().colour.now, "\xFE\xFF\x00\xFF", 4));
    cscr_set_tint(-5, 100, 127, 300, 0);
    EXPECT_EQ(0, memcmp(cscr_screen_tint.now, "\x00\xC8\xFE\xFF", 4));
    cscr_set_draw_colour(1, 2, 3, 4, 0);
    EXPECT_EQ(engc_fade.colour[3], 4.0f);

    const uint8_t to[4] = {40, 40, 40, 40};   // 80 each
    // A fade of 4 frames shows its start first. Draw 2 gives (1 * 80 + 3 * 254) / 4 = 210, rounded
    // down, and the target 80 arrives at draw 5. A total of 0 afterwards means that no fade is
    // running.
    cscr_text_set_colour(to, 4);
    const uint8_t want_r[] = {254, 210, 167, 123, 80, 80};
    for (int f = 0; f < 6; f++) {
        cscr_text_window_draw(1);
        EXPECT_EQ(L().colour.now[0], want_r[f]) << "draw " << f + 1;
    }
    EXPECT_EQ(L().colour.total, 0);

    // Unlike the text colour, the overlay steps before its first draw: 128 * 1 / 4 = 32 at once,
    // so it reaches its level at draw 4.
    cscr_overlay_set_level(128, 4);
    const int16_t levels[] = {32, 64, 96, 128, 128};
    for (int16_t l : levels) {
        cscr_overlay_draw();
        EXPECT_EQ(cscr_overlay.level, l);
    }
    EXPECT_EQ(cscr_overlay.total, 0);
}

TEST_F(cscr_interp_window, captions_page_top_and_clear) {
    // The two lengths stand on either side of the limit: 31 bytes are kept whole, while 32 are cut
    // to 30.
    const std::string t31(31, 'x'), t32(32, 'y');
    cscr_caption_set_text(3, t31.c_str(), 1, 2, 3);
    EXPECT_EQ(std::string(cscr_captions[3].text, 31), t31);
    EXPECT_EQ(cscr_captions[3].options[0], 2) << "the palette";
    EXPECT_EQ(cscr_captions[3].options[1], 3) << "the size step";
    cscr_caption_set_text(4, t32.c_str(), 0, 0, 0);
    EXPECT_EQ(strnlen(cscr_captions[4].text, 32), 30u);
    cscr_caption_set_position(4, 10, 20, 30, 5);
    EXPECT_EQ(cscr_captions[4].pos_total, 5);
    EXPECT_EQ(cscr_captions[4].pos_to[2], 30);
    cscr_clear_block_a();
    EXPECT_EQ(cscr_captions[3].text[0], 0);

    // The expected lines fit y * 5 / 8 + 11 with the fraction dropped: 142 gives 88 + 11 = 99, and
    // -16 gives -10 + 11 = 1.
    const struct {
        int32_t y;
        int16_t line;
    } tops[] = {{0, 11}, {142, 99}, {160, 111}, {-16, 1}};
    for (const auto& t : tops) {
        cscr_text_set_top(t.y);
        EXPECT_EQ(L().line_y, t.line) << t.y;
    }
    engc_part_text_add_char('a', 0, 0);
    L().left_margin = 30;
    // Clearing keeps the line set by the last top, so the pen returns to y 1 and not to the 99 of
    // a fresh layout. The margin is dropped too, which brings x back to 16.
    cscr_text_clear();
    EXPECT_EQ(L().line_y, 1);
    EXPECT_EQ(L().pen_x, 16);
    EXPECT_EQ(L().pen_y, 1);
    EXPECT_EQ(L().count, 0);
    EXPECT_EQ(L().left_margin, 0);
}

// The level moves 3 a frame and turns at the bounds. After 64 frames 64 + 192 = 256 is held to
// 255; after 64 more 255 - 192 = 63 is lifted to 64. Turning the skip off drops the level to 0 at
// once.
TEST_F(cscr_interp_window, the_skip_indicator_pulses_between_64_and_255) {
    cscr_window_draw(1);   // neither skip nor automatic advance: level 0, step 3
    engc_state_bank->shared_flags = kCscrSharedSkip;
    std::vector<int16_t> seen;
    for (int f = 0; f < 130; f++) {
        cscr_window_draw(1);
        seen.push_back(cscr_indicator_level);
    }
    EXPECT_EQ(seen[0], 64) << "0 + 3 is lifted to 64";
    EXPECT_EQ(seen[1], 67);
    EXPECT_EQ(seen[64], 255);
    EXPECT_EQ(seen[65], 252);
    EXPECT_EQ(seen[64 + 64], 64);
    engc_state_bank->shared_flags = 0;
    cscr_window_draw(1);
    EXPECT_EQ(cscr_indicator_level, 0);
    // The bit lies above 32, so the constant must be 64 bits wide. Drawing uses the mark up: a
    // wait that goes on has to raise it again before the next draw.
    cscr_system.contexts[0].flags |= 1ull << 33;
    cscr_window_draw(1);
    EXPECT_FALSE(cscr_system.contexts[0].flags >> 33 & 1) << "the busy mark clears the bit";
}

// The indicators share one place, the 64-unit cells of interface texture 1 at (440, 232): skip
// (0, 128), automatic advance (0, 192), busy (64, 192). Whatever a frame's states, one stands
// there: a mode's mark, else the busy mark of a resource wait.
TEST_F(cscr_interp_window, one_indicator_stands_in_the_window_s_corner) {
    struct Case {
        const char* what;
        uint32_t shared;
        bool busy;
        float u, v;   // the indicator drawn; u < 0: none
    };
    const Case cases[] = {
        {"nothing", 0, false, -1, 0},
        {"a resource wait", 0, true, 64, 192},
        {"skipping", kCscrSharedSkip, false, 0, 128},
        {"the automatic advance", kCscrSharedAuto, false, 0, 192},
        {"a resource wait as skipping starts", kCscrSharedSkip, true, 0, 128},
        {"a resource wait as the automatic advance starts", kCscrSharedAuto, true, 0, 192},
    };
    for (const Case& k : cases) {
        engc_state_bank->shared_flags = k.shared;
        CScriptContext& c = cscr_system.contexts[0];
        // Set or cleared outright for each case, so nothing depends on whether the previous draw
        // consumed the bit.
        c.flags = k.busy ? c.flags | 1ull << 33 : c.flags & ~(1ull << 33);
        g_sprites.clear();
        cscr_window_draw(1);
        std::vector<std::pair<float, float>> at;
        // Picks the indicators by place and cell size, so that anything else the window draws does
        // not count.
        for (const Sprite& s : g_sprites)
            if (s.x == 440 && s.y == 232 && s.uw == 64 && s.vh == 64) at.push_back({s.u, s.v});
        if (k.u < 0) {
            EXPECT_TRUE(at.empty()) << k.what;
        } else {
            EXPECT_EQ(at.size(), 1u) << k.what << ": indicators drawn over each other";
            if (!at.empty()) {
                EXPECT_EQ(at[0], std::make_pair(k.u, k.v)) << k.what;
            }
        }
    }
}

TEST_F(cscr_interp_window, wait_mark_kinds_pick_mark_a_mark_b_or_nothing) {
    engc_ui_tex_load_once("ui", heap_copy({'u', 'i'}), 2);
    // Runs past the embedded kinds on purpose: 4 to 7 must draw nothing. The marks that are drawn
    // stand 5 above the y passed in, 50 - 5 = 45.
    for (int kind = 0; kind < 8; kind++) {
        g_sprites.clear();
        cscr_draw_wait_mark(kind, 100, 50);
        // The embedded marks: kinds 0..3 draw nothing, mark A, mark B, mark A.
        const bool drawn = kind == 1 || kind == 2 || kind == 3;
        EXPECT_EQ(!g_sprites.empty(), drawn) << kind;
        if (drawn) { EXPECT_EQ(g_sprites[0].y, 45.0f) << kind; }
    }
    engc_ui_release();
}

// The mark at the end of a page stands past the page's last letter as the screen shows it. The
// scene engines' texts are drawn 8 pixels right of where they are laid (3 quarters of their size),
// so a line ending in "D." with the fixture font's bearings ('D' -1 and 17, '.' -1 and 22: the
// full stop one unit of ink at its cell's start, 24 x 3 / 4 = 18 units a cell) shows its stop's
// ink from 8 pixels past its cell to 4 pixels further on, 1920 x 1080 pixels on 480 x 272 units.
TEST_F(cscr_interp_window, the_wait_mark_stands_past_the_last_letter_drawn) {
    scale(4.0f, 1080.0f / 272.0f);
    // One row for each character from 32 to 126, two signed bytes a row, left bearing then right.
    // 'D' is 68, so its row is 36; rows not set stay at zero.
    const size_t rows = 95;
    auto* t = (uint8_t*)gmem_alloc(kEngcBearingHeader + 2 * rows);
    memset(t, 0, kEngcBearingHeader + 2 * rows);
    const auto set = [&](char c, int8_t l, int8_t r) {
        t[kEngcBearingHeader + 2 * (size_t)(c - 32)] = (uint8_t)l;
        t[kEngcBearingHeader + 2 * (size_t)(c - 32) + 1] = (uint8_t)r;
    };
    set('D', -1, 17);
    set('.', -1, 22);
    engc_set_glyph_bearings0(t, kEngcBearingHeader + 2 * rows);
    engc_ui_tex_load_once("ui", heap_copy({'u', 'i'}), 2);
    for (int kind : {1, 2}) {
        cscr_text_reset();
        L().pen_x = 180, L().pen_y = 99;
        engc_part_text_add_char('D', 0, 0);
        engc_part_text_add_char('.', 0, 0);
        const std::vector<Glyph> shown = draw(1, 0);
        ASSERT_EQ(shown.size(), 2u);
        // The recorded x is where the text was laid, so the 8-pixel shift of the drawn text and
        // the 4 pixels of ink are added here. The mark must leave at least 4 pixels more.
        const int32_t stop_ink_right = shown[1].x + 8 + 4;
        g_sprites.clear();
        cscr_draw_wait_mark(kind, L().pen_x, L().pen_y + 4);
        ASSERT_EQ(g_sprites.size(), 1u) << kind;
        EXPECT_GE(g_sprites[0].x, (float)stop_ink_right + 4) << "mark " << kind << " at " << g_sprites[0].x
                                                            << " px, the full stop's ink ends at " << stop_ink_right;
    }
    engc_ui_release();
    engc_glyph_tables_free();
}

TEST_F(cscr_interp_window, the_scene_parts_move_the_menus_and_ask_the_contexts) {
    for (CScriptContext& c : cscr_system.contexts) c.mode = 1;
    EXPECT_EQ(cscr_find_idle_context(), -1);
    cscr_system.contexts[4].mode = 0;
    EXPECT_EQ(cscr_find_idle_context(), 4);

    CScriptContext* c = &cscr_system.contexts[0];
    c->choice_count = 3;
    // A cursor outside the entries goes to the first one on the first press; after that, up from 0
    // wraps to 2 and down from 2 wraps to 0.
    c->choice_cursor = -100;
    EXPECT_EQ(cscr_choice_cursor_up(0), 0);
    EXPECT_EQ(cscr_choice_cursor_up(0), 2);
    EXPECT_EQ(cscr_choice_cursor_down(0), 0);
    EXPECT_EQ(c->previous_choice, 2);
    c->choices[0].required = 5;
    engc_set_var(13, 4);
    EXPECT_FALSE(cscr_choice_select(0)) << "variable 13 below the entry's price";
    EXPECT_EQ(c->mode, 1);
    // A value equal to the price is enough. Selecting stores the cursor as the answer.
    engc_set_var(13, 5);
    engc_part_text_add_char('a', 0, 0);
    EXPECT_TRUE(cscr_choice_select(0));
    EXPECT_EQ(c->mode, 11);
    EXPECT_EQ(c->answer, 0);
    EXPECT_EQ(L().count, 0) << "the decision clears the text";

    // Ten entries, flags 100..109; 103 stays lowered.
    uint8_t ids[22];
    // Eleven ids, 100 to 110, low byte first. With 103 lowered ten are offered, so the cursor
    // wraps from 0 to 9, and it counts offered entries: three steps down from 0 stand on 104, not
    // 103.
    for (int k = 0; k < 11; k++) ids[2 * k] = (uint8_t)(100 + k), ids[2 * k + 1] = 0;
    for (int k = 0; k < 11; k++) engc_write_flag(100 + k, k != 3);
    c->list = ids;
    c->list_count = 11;
    c->list_cursor = c->list_top = 0;
    c->list_param1 = 7;
    c->mode = 28;
    EXPECT_EQ(cscr_list_cursor_up(0), 0);
    EXPECT_EQ(c->list_cursor, 9) << "more than seven: the cursor wraps, the row stays";
    EXPECT_EQ(cscr_list_cursor_down(0), 1);
    EXPECT_EQ(c->list_cursor, 0);
    cscr_list_cursor_down(0);
    cscr_list_cursor_down(0);
    cscr_list_cursor_down(0);
    // Gives the target variable a known old value, since the selection logs that value for undo
    // before it writes the chosen id over it.
    engc_set_var(7, 55);
    EXPECT_TRUE(cscr_list_select(0));
    EXPECT_EQ(engc_get_var(7), 104) << "the lowered 103 is not offered";
    EXPECT_EQ(c->mode, 1);
    const CscrEvent undo = cscr_event_pop();
    EXPECT_EQ(undo.kind, 802);
    EXPECT_EQ(undo.a, 7);
    EXPECT_EQ(undo.b, 55);
    // With 103 lowered four of these five ids are offered, few enough to fit without scrolling.
    c->list_count = 5;
    c->list_cursor = c->list_top = 0;
    EXPECT_EQ(cscr_list_cursor_up(0), 0);
    EXPECT_EQ(c->list_cursor, 0) << "seven or fewer: the cursor stops";

    c->mode = 3;
    L().all_shown = 0;
    cscr_context_advance_page(0);
    EXPECT_EQ(c->mode, 3) << "the page is still being typed";
    L().all_shown = 1;
    L().state = 2;
    cscr_context_advance_page(0);
    EXPECT_EQ(c->mode, 1);
    EXPECT_EQ(L().state, 0);

    // Bit 16 marks the message as read. Without it a skip is refused unless bit 0 of option word 3
    // allows unread text; bit 17 below refuses the automatic advance.
    c->flags &= ~(1ull << 16);
    cscr_context_request_skip(0);
    EXPECT_FALSE(cscr_skip_active()) << "an unread message is not skipped";
    engc_system_record->option_word[3] |= 1;
    cscr_context_request_skip(0);
    EXPECT_TRUE(cscr_skip_active());
    engc_system_record->option_word[3] &= ~1;
    engc_state_bank->shared_flags = 0;
    c->flags |= 1ull << 17;
    cscr_context_request_wait(0);
    EXPECT_FALSE(cscr_auto_active()) << "an unskippable context refuses the automatic advance";
}

// A script list's cursor stands on its own row: the rows' lines stand 20 units apart from y 40 (a
// line's middle 10 below its text's y), so the wedge keeps to the 20 units round its row's middle.
TEST_F(cscr_interp_window, the_script_list_s_cursor_stands_on_its_own_row) {
    engc_ui_tex_load_once("ui", heap_copy({'u', 'i'}), 2);
    const int32_t ids[3] = {1, 2, 3};
    for (int32_t row = 0; row < 3; row++) {
        g_sprites.clear();
        cscr_list_draw(ids, 3, row, row);
        const Sprite* wedge = nullptr;
        // The wedge is picked out by its depth, as the list's other sprites are recorded too. Row
        // 0 has its middle at 50, so the wedge must lie within 40 to 60 and be centred to within
        // 2.
        for (const Sprite& s : g_sprites)
            if (s.z == 4800.0f) wedge = &s;
        ASSERT_NE(wedge, nullptr) << row;
        const float mid = 40 + 20 * row + 10, top = wedge->y, bottom = wedge->y + wedge->h;
        EXPECT_TRUE(top >= mid - 10 && bottom <= mid + 10 && std::abs((top + bottom) / 2 - mid) <= 2)
            << "row " << row << ": the wedge spans y " << top << " to " << bottom << ", its row " << mid - 10 << " to "
            << mid + 10;
    }
    engc_ui_release();
}

TEST_F(cscr_interp_window, the_event_ring_keeps_16383_entries_and_pops_to_a_count_of_one) {
    cscr_event_ring_clear();
    // One cell of the 16384 stays unused, so the last push drops the oldest entry: 1 to 16383
    // remain, and the pop returns the newest.
    for (int k = 0; k < kCscrRingSize; k++) cscr_event_push(4, k, 0, 0);
    EXPECT_EQ(cscr_event_count(), 16383);
    EXPECT_EQ(engc_state_bank->ring_a[engc_state_bank->ring_read], 1) << "the first entry is gone";
    EXPECT_EQ(cscr_event_pop().a, 16383);

    cscr_event_ring_clear();
    cscr_event_push(3, 7, 2, 0);
    EXPECT_EQ(cscr_event_count(), 1);
    const CscrEvent e = cscr_event_pop();
    EXPECT_EQ(e.kind, 3);
    EXPECT_EQ(e.a, 7);
    // Popping the only entry leaves a count of 1, not 0, so a loop that pops until the count is 0
    // would not end. Only a clear empties the ring.
    EXPECT_EQ(cscr_event_count(), 1) << "the cell before the former oldest";

    cscr_event_ring_clear();
    cscr_event_push(3, 9, 1, 0);
    // The clear resets the ring's positions but not its cells, so the search still meets the old
    // checkpoint there and answers the ring's full size.
    cscr_event_ring_clear();
    EXPECT_EQ(cscr_event_find_checkpoint(9, 1), 16384) << "a stale checkpoint is found";
    EXPECT_FALSE(cscr_event_pump_quiet(0)) << "an empty ring has nothing to show";
}

TEST_F(cscr_interp_window, undo_and_rewind_restore_changes_newest_first) {
    cscr_event_ring_clear();
    // The flags and the variable are written with their values after the changes, and the log
    // below holds the values from before. For 801 the sign carries the old state: 20 means the
    // flag was clear, -21 that it was raised.
    engc_write_flag(20, 1);
    engc_write_flag(21, 0);
    engc_set_var(3, 10);
    cscr_event_push(3, 1, 0, 0);   // the checkpoint: script 1, message 0
    cscr_event_push(801, 20, 0, 0);   // flag 20 was clear, then raised
    engc_write_flag(20, 1);
    cscr_event_push(801, -21, 0, 0);   // flag 21 was raised, then cleared
    engc_write_flag(21, 0);
    cscr_event_push(802, 3, 4, 0);
    engc_set_var(3, 10);
    cscr_event_push(99, 2, 1, 0);   // shared bit 9 was set
    engc_state_bank->shared_flags = 0;
    cscr_event_push(4, 1, 0, 0);

    EXPECT_EQ(cscr_apply_state_commands(0, 5, 5), 1);
    EXPECT_EQ(cscr_event_count(), 6) << "no such checkpoint: nothing changes";
    // A copy of the whole bank, log included, because the undo below pops the entries that the
    // second half of the test needs again.
    const EngcStateBank saved = *engc_state_bank;
    EXPECT_EQ(cscr_apply_state_commands(0, 1, 0), 1);
    EXPECT_EQ(cscr_event_count(), 1) << "the checkpoint was the oldest entry: its pop leaves one";
    EXPECT_FALSE(engc_test_flag(20));
    EXPECT_TRUE(engc_test_flag(21));
    EXPECT_EQ(engc_get_var(3), 4);
    EXPECT_EQ(engc_state_bank->shared_flags, 0u) << "a setting is not undone here";

    // The same log rewound from the history view: the setting comes back too.
    *engc_state_bank = saved;
    engc_write_flag(20, 1);
    engc_write_flag(21, 0);
    engc_set_var(3, 10);
    CScriptContext* c = &cscr_system.contexts[0];
    c->mode = 1;
    ASSERT_TRUE(cscr_event_pump(0));
    EXPECT_EQ(c->mode, 27);
    // -1 means the history view has just opened and no page has been picked. Seeking the
    // checkpoint then moves back over all six entries.
    EXPECT_EQ(engc_state_bank->ring_scan, -1);
    // The view takes a request only in sub-state 1, so the test sets it by hand instead of running
    // the frames that lead there.
    c->sub_state = 1;
    ASSERT_TRUE(cscr_history_seek_checkpoint(0, 1));
    EXPECT_EQ(engc_state_bank->ring_scan, 6);
    // Marks a context other than the main one as running, so that its reset by the rewind can be
    // seen.
    cscr_system.contexts[5].mode = 1;
    ASSERT_TRUE(cscr_history_rewind_checkpoint(0));
    EXPECT_FALSE(engc_test_flag(20));
    EXPECT_TRUE(engc_test_flag(21));
    EXPECT_EQ(engc_get_var(3), 4);
    EXPECT_EQ(engc_state_bank->shared_flags, 1u << 9);
    EXPECT_EQ(cscr_event_count(), 1);
    EXPECT_EQ(engc_state_bank->resume_script, 1);
    EXPECT_EQ(cscr_system.contexts[5].mode, 0) << "contexts 1..10 are reset";
    EXPECT_TRUE(cscr_system.contexts[8].flags >> 19 & 1) << "context 8 replays the history";
}

TEST_F(cscr_interp_window, paging_forward_from_the_newest_page_returns_to_the_present) {
    cscr_event_ring_clear();
    cscr_event_push(3, 1, 0, 0);
    cscr_event_push(4, 1, 0, 0);
    CScriptContext* c = &cscr_system.contexts[0];
    ASSERT_TRUE(cscr_event_pump(0));
    c->sub_state = 1;
    ASSERT_TRUE(cscr_history_page_back(0));
    EXPECT_EQ(engc_state_bank->ring_scan, 1);
    EXPECT_EQ(c->sub_state, 2);
    EXPECT_FALSE(cscr_history_page_back(0)) << "sub-state 2 takes no request";
    // Back to the state that takes requests, so the refusal below comes from the missing older
    // page and not from the sub-state. The scan position must not move on a refusal.
    c->sub_state = 1;
    EXPECT_FALSE(cscr_history_page_back(0)) << "no older page";
    EXPECT_EQ(engc_state_bank->ring_scan, 1);
    ASSERT_TRUE(cscr_history_page_forward(0));
    EXPECT_EQ(c->sub_state, 3);
    EXPECT_EQ(c->mode, 31);
}
