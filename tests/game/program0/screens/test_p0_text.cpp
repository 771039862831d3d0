// Program 0's text: the queue and its drawing through the font table (the two-byte encoding, the
// '>' skip, the 64-byte field, the layers), the size steps and the builders' packed commands, the
// measuring, the text table with its bounded copies, broken text-table and font files, the
// identifier map, the virtual screen and the depth sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "game/app/flow.h"
#include "game/foundation/game_data.h"
#include "game/foundation/heaps.h"
#include "game/program0/p0_data.h"
#include "game/program0/program0.h"
#include "game/program0/screens/id_map.h"
#include "game/program0/screens/text_queue.h"
#include "game/program0/screens/text_table.h"
#include "game/util/font_table.h"
#include "game/util/scaled_draw.h"
#include "tests/game/app/app_env.h"

namespace {

// GoogleTest takes ownership of the environment, so nothing here deletes it. The variable exists
// only so that its initialiser registers the environment before the tests run.
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

// The order and the odd entries matter to IdentifierMap. Id 5 appears twice to show that the first
// entry wins, -3 is a negative id, and 8 carries the value -1, which a plain lookup also gives for
// a missing id. The count in kP0 has to follow the length of this array.
const IdMapEntry kMap[] = {{5, 1}, {7, 5}, {5, 9}, {-3, 2}, {8, -1}};
// Fonts 0, 1, 2 at 100, 150 and 80 percent.
const P0Data kP0 = [] {
    P0Data d = p0_embedded_data;
    // The expected sizes below rest on these percentages: step -1 gives 90, and font 1 turns that
    // into 90 * 150 / 100 = 135. The four colours are all different, so a default colour with its
    // bytes swapped would be noticed.
    const int32_t pct[4] = {100, 150, 80, 100}, colour[4] = {10, 20, 30, 40};
    memcpy(d.font_size_percent, pct, sizeof pct);
    memcpy(d.colour_default, colour, sizeof colour);
    d.id_map = kMap;
    d.id_map_count = 5;
    d.text_table_file = "t.tbl";
    return d;
}();
GameData g_data;

// Writes in place, low byte first, and drops whatever lies above bit 15. The vector must already
// reach at + 1, because it is never grown here.
void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = (uint8_t)v;
    b[at + 1] = (uint8_t)(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    // Passes the whole value on and relies on put16 to cut it to the low half.
    put16(b, at, v);
    put16(b, at + 2, v >> 16);
}
// Copies a file image into the game's heap, since the registering functions are given a pointer
// and a size rather than a vector. An empty image still gets a one-byte block, so the empty-file
// case hands over a real allocation with size 0. The tests do not free these blocks themselves.
void* block(const std::vector<uint8_t>& bytes) {
    void* p = gmem_alloc(bytes.size() ? bytes.size() : 1);
    if (!bytes.empty())
        memcpy(p, bytes.data(), bytes.size());
    return p;
}

// A font whose glyph for map index i is i (the 95 ASCII characters and the fallback at 187, as
// 95), every glyph with left bearing 1 and right bearing 2.
constexpr uint32_t kCells[3] = {10, 12, 8};
// Builds a two-byte count followed by 200 two-byte glyph numbers. Entries that are not set stay
// 0xFFFF from the fill. Index 187 lies at byte 2 + 2 * 187 = 376 and names glyph 95, the last one
// that font_bearings covers.
std::vector<uint8_t> font_map() {
    std::vector<uint8_t> m(2 + 2 * 200, 0xFF);
    put16(m, 0, 200);
    for (int i = 0; i < 95; i++) put16(m, 2 + 2 * i, (uint16_t)i);
    put16(m, 2 + 2 * 187, 95);
    return m;
}
std::vector<uint8_t> font_face(int f) {
    // The first four bytes hold the cell size. Only font 0 needs the longer file: the case "font 0
    // without its ramps" gives it the four-byte face of font 1 and expects a refusal.
    std::vector<uint8_t> d(f == 0 ? 16 + 1024 : 4, 0);
    put32(d, 0, kCells[f]);
    return d;
}
std::vector<uint8_t> font_bearings() {
    std::vector<uint8_t> b(2 + 2 * 96);
    put16(b, 0, 96);
    // Two bytes per glyph after the count, left bearing first. With cell 10, a proportional glyph
    // therefore advances 10 - 1 - 2 = 7, the number behind most expected positions and widths
    // below.
    for (int g = 0; g < 96; g++) b[2 + 2 * g] = 1, b[3 + 2 * g] = 2;
    return b;
}
// Makes new heap blocks on each call, so no two registrations share a file. The font number goes
// through unchecked, which lets a test offer font 3 and see it refused.
bool register_font(int f, const std::vector<uint8_t>& map, const std::vector<uint8_t>& face,
                   const std::vector<uint8_t>& brg) {
    return scr_font_register(f, block(map), (uint32_t)map.size(), block(face), (uint32_t)face.size(), block(brg),
                             (uint32_t)brg.size());
}

struct Drawn {
    int32_t x, y;
    float size;
    int32_t font;
};
// The drawing hook is a lambda without captures, so it needs a variable at namespace scope to
// leave its calls in. Tests that draw several times clear it between cases.
std::vector<Drawn> g_drawn;

// Each test starts from its own copy of the game data pointing at kP0, a reset text system, three
// registered fonts and an empty queue. The state behind this is global, so TearDown has to put
// back whatever SetUp replaced.
class p0_text : public ::testing::Test {
  protected:
    float saved_scale_[2];
    void SetUp() override {
        g_data = app_test::kData;
        g_data.p0 = &kP0;
        game_data_install(&g_data);
        saved_scale_[0] = screen_scale_x, saved_scale_[1] = screen_scale_y;
        // With both factors at 1, the positions that reach the hook can be compared directly with
        // the units the text was queued in.
        screen_scale_x = screen_scale_y = 1.0f;
        g_drawn.clear();
        gutil_text_draw_set([](int32_t x, int32_t y, int32_t, uint32_t, const char*, int32_t font, float size) {
            g_drawn.push_back({x, y, size, font});
        });
        scr_text_system_reset();
        // Fonts are registered after the reset. A fatal failure in SetUp keeps the test body from
        // running, so no test measures or draws with a font that did not load.
        for (int f = 0; f < 3; f++) ASSERT_TRUE(register_font(f, font_map(), font_face(f), font_bearings()));
        flow_text_queue_clear();
    }
    void TearDown() override {
        scr_font_table_release();
        scr_text_table_release();
        gutil_text_draw_set(nullptr);
        screen_scale_x = saved_scale_[0], screen_scale_y = saved_scale_[1];
        game_data_install(&app_test::kData);
    }
    static const TextDrawCommand& cmd(int i) { return scr_text_queue.commands[i]; }
    static std::vector<int32_t> drawn_x() {
        std::vector<int32_t> xs;
        for (const Drawn& d : g_drawn) xs.push_back(d.x);
        return xs;
    }
};

// ---------------------------------------------------------------------------------------------
// The queue and its drawing.

TEST_F(p0_text, QueueTakes300CommandsAndDropsThe301st) {
    // Each command carries its index as x, so finding 299 in the last slot shows that the commands
    // were stored in order and none was overwritten.
    for (int i = 0; i < kTextQueueMax; i++) mode_text_draw_plain(i, 0, 0, "A ", 0, 0);
    EXPECT_EQ(scr_text_queue.count, 300);
    EXPECT_EQ(cmd(299).x, 299);
    const TextDrawArgs a = {1, 2, 3, {4, 5, 6, 7}, text_control(100, 0, 0, 0, 1)};
    EXPECT_FALSE(scr_text_queue_push("B ", &a));
    EXPECT_EQ(scr_text_queue.count, 300);
    // Clearing makes room again: the push that was just refused now succeeds with the same
    // arguments and lands in slot 0.
    flow_text_queue_clear();
    EXPECT_TRUE(scr_text_queue_push("B ", &a));
    EXPECT_EQ(scr_text_queue.count, 1);
    EXPECT_EQ(cmd(0).x, 1);
}

// The size is stored scaled by its font's percentage; bits 25-31 of the entry stay as they were;
// a font outside the font table is refused.
TEST_F(p0_text, PushScalesTheSizeByTheFontAndKeepsTheHighBits) {
    // The high bits are planted in slot 0 because the queue is empty and the next push writes
    // there.
    scr_text_queue.commands[0].control = 0xFE000000u;
    // 90 percent in font 1, which stands at 150, is stored as 90 * 150 / 100 = 135. The style,
    // pitch, font and layer fields must come through unchanged.
    const TextDrawArgs a = {0, 0, 0, {}, text_control(90, 3, 1, 1, 2) | 0xFE000000u};
    ASSERT_TRUE(scr_text_queue_push("A ", &a));
    EXPECT_EQ(cmd(0).control, text_control(135, 3, 1, 1, 2) | 0xFE000000u);
    testing::internal::CaptureStderr();
    // Font number 3 fits the control word and has a percentage in kP0, yet only fonts 0 to 2 can
    // be registered. The refusal leaves a log line and the count stays at 1.
    const TextDrawArgs b = {0, 0, 0, {}, text_control(100, 0, 0, 3, 1)};
    EXPECT_FALSE(scr_text_queue_push("A ", &b));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("font 3 refused"), std::string::npos);
    EXPECT_EQ(scr_text_queue.count, 1);
}

// Pen positions in font 0 (cell 10, bearings 1 and 2) worked out by hand: a proportional glyph
// starts one unit left of the pen and advances 7; '>' moves the pen by its second byte and the
// unit after it is drawn whatever it is; the three bytes 'A', 'B', 0 are one character.
TEST_F(p0_text, DrawLaysTheTwoByteUnitsOut) {
    const uint32_t neutral = 0x80808080u;
    // With the pen at 10, "A B " draws at 10 - 1 = 9, advances 7 to 17 and draws at 16. At fixed
    // pitch the bearings are ignored, which gives 10 and 20. The skip byte 0x14 moves the pen from
    // 10 to 30, so the next glyph starts at 29.
    struct Case {
        const char* text;
        int32_t fixed;
        std::vector<int32_t> xs;
    } cases[] = {
        {"A B ", 0, {9, 16}},
        {"A B ", 1, {10, 20}},
        {">\x14" "A ", 0, {29}},
        {">\x14", 0, {29}},   // the unit after the skip is drawn without an end test
        {"AB", 0, {9}},
        {"", 0, {}},
    };
    for (const Case& c : cases) {
        g_drawn.clear();
        flow_text_queue_clear();
        mode_text_draw_font(10, 50, 28000, c.text, 0, 0, c.fixed, &neutral, 0);
        // mode_text_draw_font has no layer argument and queues into layer 1, so that is the layer
        // to draw.
        flow_text_layer_draw(1);
        EXPECT_EQ(drawn_x(), c.xs) << c.text << " fixed " << c.fixed;
        // The skip moves the pen sideways only, so every glyph stays on the line's y.
        for (const Drawn& d : g_drawn) EXPECT_EQ(d.y, 50);
    }
}

// A 64-byte text is queued without a terminator and ends at the guard bytes; a longer one is cut
// to 64 bytes; layer 3 is queued and never drawn; size 0 draws glyphs of size 0.
TEST_F(p0_text, DrawEndsAtTheFieldAndSkipsLayerThree) {
    const std::string s64(64, 'A'), s70(70, 'A');
    // The four lines are queued at y 0, 100, 200 and 300, so y / 100 tells later which line a
    // glyph belongs to. The last argument is the layer.
    mode_text_draw_percent(0, 0, 0, s64.c_str(), 0, 100, 0);
    mode_text_draw_percent(0, 100, 0, s70.c_str(), 0, 100, 0);
    mode_text_draw_percent(0, 200, 0, "A ", 0, 100, 3);
    mode_text_draw_percent(0, 300, 0, "A ", 0, 0, 0);
    EXPECT_EQ(scr_text_queue.count, 4);
    // Compared as 64 raw bytes, because a full field has no terminator and reading it as a string
    // would run on past it.
    EXPECT_EQ(memcmp(cmd(1).text, s64.data(), 64), 0);
    for (int layer = 0; layer < 3; layer++) flow_text_layer_draw(layer);
    int per_line[4] = {};
    for (const Drawn& d : g_drawn) per_line[d.y / 100]++;
    // 64 bytes make 32 two-byte units. The 70-byte line gives the same count, since its last six
    // bytes never reached the queue.
    EXPECT_EQ(per_line[0], 32);
    EXPECT_EQ(per_line[1], 32);
    EXPECT_EQ(per_line[2], 0) << "layer 3";
    ASSERT_EQ(per_line[3], 1);
    EXPECT_EQ(g_drawn.back().size, 0.0f);
}

// ---------------------------------------------------------------------------------------------
// Size steps and the builders.

TEST(p0_text_steps, StepsToPercent) {
    // A step down takes off 10 percent and a step up adds 20, so -5 gives 50 and 3 gives 160. The
    // result stops at 0, which is why -11 and -10 agree.
    const std::pair<int32_t, uint16_t> cases[] = {{-11, 0}, {-10, 0}, {-5, 50}, {-1, 90}, {0, 100},
                                                  {1, 120}, {3, 160}, {5, 200}};
    for (const auto& [step, pct] : cases) EXPECT_EQ(mode_size_step_percent(step), pct) << step;
}

// Every builder's command: position, colour bytes, the control word (size after the font's
// percentage, style, fixed pitch, font, layer) and the text, worked out by hand.
TEST_F(p0_text, BuildersPackTheirCommands) {
    // The last component exceeds a byte on purpose: 0x104 must be packed as 4, its low byte.
    const int32_t four[4] = {1, 2, 3, 0x104};
    // The colour bytes are taken from the low end of the word upwards, so 0x06070809 becomes 9, 8,
    // 7, 6.
    const uint32_t word = 0x06070809u;
    struct Row {
        const char* name;
        // A plain function pointer, so the lambdas cannot capture; the colours they need come in
        // as parameters.
        void (*build)(const int32_t* four, const uint32_t* word);
        uint8_t colour[4];
        // The size here has passed through two scalings. In the text_draw_ex row, step 2 gives 140
        // percent and font 1 makes it 140 * 150 / 100 = 210. In the char_draw row, step 5 gives
        // 200 and font 0 leaves it alone.
        uint32_t control;
        // A character code is stored low byte first, so 0x8281 is expected as the bytes 0x81, 0x82
        // and 0x4241 reads as "AB".
        std::string text;
    } rows[] = {
        {"text_draw", [](const int32_t* c, const uint32_t*) { mode_text_draw(1, 2, 3, "AB", 0x13, -1, c, 3); },
         {1, 2, 3, 4}, text_control(135, 3, 1, 1, 1), "AB"},
        {"text_draw_ex default colour",
         [](const int32_t*, const uint32_t*) { mode_text_draw_ex(1, 2, 3, "AB", 4, 0, nullptr, 2, 2, 0); },
         {10, 20, 30, 40}, text_control(80, 4, 0, 2, 2), "AB"},
        {"text_draw_ex", [](const int32_t* c, const uint32_t*) { mode_text_draw_ex(1, 2, 3, "AB", 4, 2, c, 0, 1, 1); },
         {1, 2, 3, 4}, text_control(210, 4, 1, 1, 0), "AB"},
        {"text_draw_font", [](const int32_t*, const uint32_t* w) { mode_text_draw_font(1, 2, 3, "AB", 5, 1, 1, w, 0); },
         {9, 8, 7, 6}, text_control(120, 5, 1, 0, 1), "AB"},
        {"text_draw_neutral", [](const int32_t*, const uint32_t*) { mode_text_draw_neutral(1, 2, 3, "AB", 2, 3, 1); },
         {128, 128, 128, 128}, text_control(160, 2, 1, 0, 1), "AB"},
        {"text_draw_plain", [](const int32_t*, const uint32_t*) { mode_text_draw_plain(1, 2, 3, "AB", 1, -10); },
         {128, 128, 128, 128}, text_control(0, 1, 0, 0, 1), "AB"},
        {"text_draw_percent", [](const int32_t*, const uint32_t*) { mode_text_draw_percent(1, 2, 3, "AB", 4, 77, 2); },
         {128, 128, 128, 128}, text_control(77, 4, 0, 0, 2), "AB"},
        {"char_draw_font",
         [](const int32_t*, const uint32_t* w) { mode_char_draw_font(1, 2, 3, 0x8281, 6, 2, 0, w, 1); },
         {9, 8, 7, 6}, text_control(210, 6, 0, 1, 1), "\x81\x82"},
        {"char_draw_neutral", [](const int32_t*, const uint32_t*) { mode_char_draw_neutral(1, 2, 3, 0x4241, 0, -5, 0); },
         {128, 128, 128, 128}, text_control(50, 0, 0, 0, 1), "AB"},
        {"char_draw", [](const int32_t*, const uint32_t*) { mode_char_draw(1, 2, 3, 0x9F88, 7, 5); },
         {128, 128, 128, 128}, text_control(200, 7, 1, 0, 1), "\x88\x9F"},
    };
    for (const Row& r : rows) {
        flow_text_queue_clear();
        r.build(four, &word);
        ASSERT_EQ(scr_text_queue.count, 1) << r.name;
        const TextDrawCommand& c = cmd(0);
        EXPECT_EQ(c.x, 1) << r.name;
        EXPECT_EQ(c.y, 2) << r.name;
        EXPECT_EQ(c.z, 3) << r.name;
        EXPECT_EQ(memcmp(c.colour, r.colour, 4), 0) << r.name;
        // Bits 25 to 31 are masked off because a push keeps what the slot held before, so they are
        // not the builder's doing.
        EXPECT_EQ(c.control & 0x01FFFFFFu, r.control) << r.name;
        EXPECT_EQ(std::string(c.text), r.text) << r.name;
    }
}

// Each line becomes a command of its own, 24 units below the one before. A run of control bytes
// counts as one break, as the case with 0x01, 0x02 and 0x1f shows. A break at the start leaves an
// empty first line, while one at the end adds nothing.
TEST_F(p0_text, LinesSplitAtControlBytes) {
    struct Case {
        const char* text;
        std::vector<std::pair<int32_t, std::string>> lines;   // y, text
    } cases[] = {
        {"AB\nCD", {{100, "AB"}, {124, "CD"}}},
        {"\nAB", {{100, ""}, {124, "AB"}}},
        {"AB\n", {{100, "AB"}}},
        {"AB\x01\x02\x1f" "CD", {{100, "AB"}, {124, "CD"}}},
        {"\x82\x0a\nX", {{100, "\x82\x0a"}, {124, "X"}}},   // a lead byte takes its trail byte along
    };
    for (const Case& c : cases) {
        flow_text_queue_clear();
        mode_text_draw_lines(5, 100, 28000, c.text, 0, 0, 2);
        // Stops the test on a wrong count, so the loop below compares only commands that were
        // queued for this case.
        ASSERT_EQ(scr_text_queue.count, (int32_t)c.lines.size()) << c.text;
        for (size_t i = 0; i < c.lines.size(); i++) {
            EXPECT_EQ(cmd((int)i).y, c.lines[i].first);
            EXPECT_EQ(std::string(cmd((int)i).text), c.lines[i].second);
            EXPECT_EQ(cmd((int)i).control & 0x01FFFFFFu, text_control(80, 0, 0, 2, 1)) << "default colour, font 2";
            EXPECT_EQ(memcmp(cmd((int)i).colour, "\x0a\x14\x1e\x28", 4), 0);
        }
    }
    // Twenty lines go in and sixteen are queued; the remaining four are dropped. The last one kept
    // stands at 15 * 24 = 360.
    std::string twenty;
    for (int i = 0; i < 20; i++) twenty += "L\n";
    flow_text_queue_clear();
    mode_text_draw_lines(0, 0, 0, twenty.c_str(), 0, 0, 0);
    ASSERT_EQ(scr_text_queue.count, 16);
    EXPECT_EQ(cmd(15).y, 360);
}

// ---------------------------------------------------------------------------------------------
// Measuring: cell 10 at 100 % in font 0, 12 at 150 % in font 1 (18), bearings 1 and 2 scaled.

TEST_F(p0_text, Measuring) {
    // Two units of 7. The width is the sum of the advances, so the left shift that drawing applies
    // to the first glyph does not show up in it.
    EXPECT_EQ(scr_text_width("A B ", 100, 0), 14);
    EXPECT_EQ(scr_text_width("AB", 100, 0), 7) << "'A', 'B', 0 is one character";
    // 80 bytes would be 40 units, but measuring stops at 32, as many as a queued 64-byte field can
    // hold.
    EXPECT_EQ(scr_text_width(std::string(80, 'A').c_str(), 100, 0), 32 * 7) << "at most 32 characters";
    EXPECT_EQ(scr_text_width(">\x14", 100, 0), 7) << "measured as the character '>'";
    EXPECT_EQ(scr_text_width("A ", 0, 0), 0);
    EXPECT_EQ(scr_text_width("", 100, 0), 0);
    // The scales multiply: cell 12 becomes 12 * 2 * 1.5 = 36, and the bearings 1 and 2 become 3
    // and 6.
    EXPECT_EQ(scr_text_width("A ", 200, 1), 36 - 3 - 6) << "200 % of 150 %";
    EXPECT_EQ(mode_text_width("A B ", 0, 0), scr_text_width("A B ", 100, 0));
    EXPECT_EQ(mode_text_width_font1("A ", -5), scr_text_width("A ", 50, 1));
    EXPECT_EQ(mode_text_width_percent("A ", 77, 2), scr_text_width("A ", 77, 2));
    // 0x2041 is the text "A " read as one number, low byte first; the other two codes have a high
    // byte above the ASCII range. The step wrappers must agree with the percent functions for each
    // of them, steps 0 and 1 standing for 100 and 120 percent.
    for (uint16_t code : {(uint16_t)0x2041, (uint16_t)0x8140, (uint16_t)0x9C81}) {
        EXPECT_EQ(mode_char_width(code, 0, 1), scr_char_cell_width(code, 100, 1));
        EXPECT_EQ(mode_char_width_alt(code, 1, 2), scr_char_width(code, 120, 2));
    }
    EXPECT_EQ(scr_char_cell_width(0x2041, 100, 1), 18);
    // The division is in whole numbers: 7 * 80 / 100 is 5.6 and becomes 5.
    EXPECT_EQ(scr_char_cell_width(0x2041, 100, 2), (8 - 1) * 80 / 100) << "font 2's cell is one less";
    EXPECT_EQ(scr_char_cell_width(0x8140, 100, 1), 16) << "the code 0x8140 is not scaled";
    // Step 5 means 200 percent, and font 1 raises that to 300, so the bearings 1 and 2 come out as
    // 3 and 6.
    EXPECT_EQ(mode_char_left_bearing(0x2041, 5, 1), 3);
    EXPECT_EQ(mode_char_right_bearing(0x2041, 5, 1), 6);
    // This width is the scaled cell alone, 10 * 50 / 100 = 5, with no bearings taken off.
    EXPECT_EQ(mode_char_width_percent(0x2041, 50, 0), 5);
}

// ---------------------------------------------------------------------------------------------
// The text table.

struct TableEntry {
    uint16_t id;
    std::string s1, s2, s3;
    uint8_t a, b;
};
// Builds a four-byte count, then 28-byte records, then the strings they point to. String offsets
// count from the start of the file, so with a single entry the first string begins at byte 32.
// Record bytes that are not written stay zero.
std::vector<uint8_t> text_table(const std::vector<TableEntry>& es) {
    std::vector<uint8_t> t(4 + 28 * es.size());
    put32(t, 0, (uint32_t)es.size());
    for (size_t i = 0; i < es.size(); i++) {
        const size_t e = 4 + 28 * i;
        put16(t, e, es[i].id);
        const std::string* ss[3] = {&es[i].s1, &es[i].s2, &es[i].s3};
        const size_t at[3] = {4, 16, 20};
        for (int k = 0; k < 3; k++) {
            // The offset has to be stored before the string is appended, because the current end
            // of the file is where the string will begin.
            put32(t, e + at[k], (uint32_t)t.size());
            t.insert(t.end(), ss[k]->begin(), ss[k]->end());
            t.push_back(0);
        }
        t[e + 24] = es[i].a;
        t[e + 25] = es[i].b;
    }
    return t;
}
bool install(const std::vector<uint8_t>& t) { return scr_text_table_set(block(t), (uint32_t)t.size()); }

// Fills the buffer with '#' so that a lookup which writes nothing can be told from one that writes
// an empty string. The last byte is set to zero to keep the result readable in that case, which is
// why a miss shows up as 63 marks. The size must not exceed 64.
std::string copy1(int32_t id, size_t size = 64) {
    char b[64];
    memset(b, '#', sizeof b);
    b[63] = 0;
    scr_text_copy_by_id(id, b, size);
    return b;
}

TEST_F(p0_text, TableLookUps) {
    const std::string long_text(70, 'x');
    // The ids 5, 0 and 65535 are also what 65541, 65536 and -1 become when cut to 16 bits. A
    // lookup that truncated its argument would find an entry for these, and the misses checked
    // below would fail.
    ASSERT_TRUE(install(text_table({{5, "Apple", "a-read", "a fruit", 3, 9},
                                    {5, "Second", "", "", 1, 1},
                                    {0, "Zero", "z2", "z3", 0, 7},
                                    {65535, long_text, "", "", 2, 2}})));
    EXPECT_EQ(copy1(5), "Apple") << "the first of two entries wins";
    char b[64];
    scr_text_copy2_by_id(5, b, sizeof b);
    EXPECT_STREQ(b, "a-read");
    scr_text_copy3_by_id(0, b, sizeof b);
    EXPECT_STREQ(b, "z3");
    EXPECT_EQ(scr_text_entry_byte24(5), 3);
    EXPECT_EQ(scr_text_entry_byte25(5), 9);
    EXPECT_EQ(scr_text_entry_byte25(0), 7);
    // Missing ids leave the buffer and give 0; ids outside 0..65535 never match.
    for (int32_t id : {6, -1, 65536 + 5, 65536}) {
        EXPECT_EQ(copy1(id), std::string(63, '#')) << id;
        EXPECT_EQ(scr_text_entry_byte24(id), 0) << id;
    }
    // Copies are cut to the buffer in whole two-byte characters.
    EXPECT_EQ(copy1(65535), std::string(62, 'x'));
    // Five bytes leave room for two pairs and the terminator, so the 'e' is dropped. With six, 'e'
    // and the zero after it fit as the third pair.
    EXPECT_EQ(copy1(5, 5), "Appl");
    EXPECT_EQ(copy1(5, 6), "Apple");

    scr_text_table_release();
    // Releasing twice is deliberate: the second call finds no table and must do nothing, since
    // TearDown releases once more after every test.
    scr_text_table_release();
    EXPECT_EQ(copy1(5), std::string(63, '#')) << "no table: nothing found";
    ASSERT_TRUE(install(text_table({{5, "New", "", "", 0, 0}})));
    EXPECT_EQ(copy1(5), "New");
    scr_text_table_release();
    // A file holding only a zero count is valid. It is accepted, and then every lookup misses.
    ASSERT_TRUE(install(text_table({})));
    EXPECT_EQ(copy1(0), std::string(63, '#'));
    EXPECT_EQ(scr_text_entry_byte24(0), 0);
}

// ---------------------------------------------------------------------------------------------
// Broken files: each refused with a log line, and what was installed stays.

TEST_F(p0_text, BrokenTextTablesAreRefused) {
    // This file is 40 bytes long: the strings start at 32, 36 and 37, and the terminator of "xy"
    // is the final byte. Dropping that byte is therefore enough to make the "unterminated" case.
    const std::vector<uint8_t> good = text_table({{1, "One", "", "xy", 4, 0}});
    ASSERT_TRUE(install(good));
    // Works on a copy with one 32-bit field replaced, so each case differs from the good file in a
    // single place. Position 0 is the count, 4 + 4 and 4 + 16 are the first entry's first and
    // second string offsets.
    auto with = [&](size_t at, uint32_t v) {
        std::vector<uint8_t> t = good;
        put32(t, at, v);
        return t;
    };
    // A count of 2 needs 4 + 2 * 28 = 60 bytes where the file has 40. The huge count covers the
    // multiplication by 28, whose product no longer fits in 32 bits.
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        const char* log;
    } cases[] = {
        {"three bytes", {1, 0, 0}, "shorter than its count"},
        {"negative count", with(0, 0xFFFFFFFFu), "negative entry count"},
        {"count past the end", with(0, 2), "entries run past the end"},
        {"huge count", with(0, 0x7FFFFFFFu), "entries run past the end"},
        {"negative offset", with(4 + 4, 0x80000000u), "offset outside the file"},
        {"offset at the end", with(4 + 16, (uint32_t)good.size()), "offset outside the file"},
        {"unterminated", std::vector<uint8_t>(good.begin(), good.end() - 1), "does not end inside the file"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(install(c.file)) << c.name;
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("p0: the text table"), std::string::npos) << c.name << ": " << log;
        EXPECT_NE(log.find(c.log), std::string::npos) << c.name << ": " << log;
        EXPECT_EQ(copy1(1), "One") << c.name;
    }
}

TEST_F(p0_text, BrokenFontFilesAreRefused) {
    // Half the file size also counts the two bytes of the count itself, so it claims exactly one
    // entry too many: 201 in a glyph map of 402 bytes that holds 200, or 97 in a bearing table
    // that holds 96.
    auto count_past = [](std::vector<uint8_t> f) {
        put16(f, 0, (uint32_t)f.size() / 2);
        return f;
    };
    auto cell = [](int f, uint32_t v) {
        std::vector<uint8_t> d = font_face(f);
        put32(d, 0, v);
        return d;
    };
    struct Case {
        const char* name;
        int font;
        std::vector<uint8_t> map, face, brg;
        const char* log;
    } cases[] = {
        {"empty map", 1, {}, font_face(1), font_bearings(), "glyph map is refused: shorter than its count"},
        {"map past the end", 1, count_past(font_map()), font_face(1), font_bearings(), "glyphs run past the end"},
        {"short face", 1, font_map(), {12, 0}, font_bearings(), "face data is refused: shorter than its cell size"},
        {"cell 0", 1, font_map(), cell(1, 0), font_bearings(), "cell size outside 1..1024"},
        {"cell 2000", 2, font_map(), cell(2, 2000), font_bearings(), "cell size outside 1..1024"},
        {"font 0 without its ramps", 0, font_map(), font_face(1), font_bearings(), "colour ramps"},
        {"one bearing byte", 2, font_map(), font_face(2), {7}, "bearing table is refused: shorter than its count"},
        {"bearings past the end", 0, font_map(), font_face(0), count_past(font_bearings()), "run past the end"},
        {"font 3", 3, font_map(), font_face(1), font_bearings(), "font 3 refused"},
    };
    for (const Case& c : cases) {
        // Font 3 has no slot to measure, so that case checks that font 0 is undisturbed instead.
        const int f = c.font < 3 ? c.font : 0;
        const int32_t width = scr_char_cell_width(0x2041, 100, f), bearing = scr_char_right_bearing(0x2041, 200, f);
        // A bearing of 0 before and after would prove nothing, so the value must be positive
        // before the comparison below counts.
        ASSERT_GT(bearing, 0);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(register_font(c.font, c.map, c.face, c.brg)) << c.name;
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(c.log), std::string::npos) << c.name << ": " << log;
        EXPECT_EQ(scr_char_cell_width(0x2041, 100, f), width) << c.name << ": the font keeps its files";
        EXPECT_EQ(scr_char_right_bearing(0x2041, 200, f), bearing) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------
// The identifier map.

TEST_F(p0_text, IdentifierMap) {
    // The last id is -3 seen as an unsigned 16-bit number; it must miss rather than yield the 2
    // stored for -3. Ids 8 and 6 both give -1, one from its entry and one for want of an entry,
    // and only scr_id_map_find tells them apart.
    const std::pair<int32_t, int32_t> cases[] = {{5, 1}, {7, 5}, {-3, 2}, {8, -1}, {6, -1}, {70000, -1}, {65533, -1}};
    for (const auto& [id, value] : cases) EXPECT_EQ(scr_id_map_lookup(id), value) << id;
    EXPECT_EQ(scr_id_map_find(5), &kMap[0]) << "the first of two";
    EXPECT_EQ(scr_id_map_find(8), &kMap[4]) << "a value of -1 is an entry";
    EXPECT_EQ(scr_id_map_find(70000), nullptr);
    // The embedded map: 387 pairs; the second channel set's sounds are the ones the sound
    // commands substitute, the first set's are not.
    game_data_install(&app_test::kData);
    EXPECT_EQ(p0_data().id_map_count, 387u);
    for (int32_t id : {916, 901, 902}) EXPECT_EQ(scr_id_map_lookup(id), 5) << id;
    for (int32_t id : {409, 407, 406, 401, 433, 435}) EXPECT_EQ(scr_id_map_lookup(id), -1) << id;
}

// ---------------------------------------------------------------------------------------------
// The virtual screen and the depth sort.

TEST(p0_text_screen, VirtualScreen) {
    // Mode 1 sets a 480 x 272 screen, whose factors for a 1920 x 1080 display are 1920 / 480 = 4
    // and 1080 / 272 = 3.9705882.
    scr_virtual_screen_set(1);
    EXPECT_EQ(scr_screen_mode, 1);
    EXPECT_EQ(scr_virtual_width, 480);
    EXPECT_EQ(scr_virtual_height, 272);
    EXPECT_EQ(scr_scale_x, 4.0f);
    EXPECT_EQ(scr_scale_y, 3.9705882f);
    scr_screen_word_a_set(5);
    scr_screen_word_b_set(6);
    // A width that mode 1 would never set, planted to show that switching to mode 0 clears the two
    // words but does not touch the screen's size.
    scr_virtual_width = 7;
    scr_virtual_screen_set(0);
    EXPECT_EQ(scr_screen_mode, 0);
    EXPECT_EQ(scr_screen_word_a, 0);
    EXPECT_EQ(scr_screen_word_b, 0);
    EXPECT_EQ(scr_virtual_width, 7) << "mode 0 leaves the screen as it was";
    EXPECT_EQ(scr_scale_x, 4.0f);
    EXPECT_EQ(scr_stub_return_first(7, 8, 9), 7);
}

std::vector<ScrSortRecord> records(const std::vector<int32_t>& keys) {
    std::vector<ScrSortRecord> r(keys.size());
    for (size_t i = 0; i < keys.size(); i++) {
        r[i].key = keys[i];
        // The payload is the record's starting position counted from 1. It is a byte, so it
        // repeats after 256 records in the largest random case.
        memset(r[i].rest, (int)i + 1, sizeof r[i].rest);   // the payload travels with its key
    }
    return r;
}
std::vector<std::pair<int32_t, uint8_t>> pairs(const std::vector<ScrSortRecord>& r) {
    std::vector<std::pair<int32_t, uint8_t>> out;
    for (const ScrSortRecord& x : r) {
        // All payload bytes must still agree after a sort; a record that was only partly moved
        // would show mixed values.
        for (uint8_t b : x.rest) EXPECT_EQ(b, x.rest[0]);
        out.push_back({x.key, x.rest[0]});
    }
    return out;
}

TEST(p0_text_sort, SortsByKeyWithTheRecords) {
    std::vector<ScrSortRecord> r = records({5, 1, 5, 3});
    // Both bounds are inclusive, so four records are sorted with 0 and 3.
    scr_sort_by_key(r.data(), 0, 3);
    std::vector<int32_t> keys;
    for (const ScrSortRecord& x : r) keys.push_back(x.key);
    EXPECT_EQ(keys, (std::vector<int32_t>{1, 3, 5, 5}));
    // Only the payloads of the keys 1 and 3 are checked, which came from positions 2 and 4. The
    // two records with key 5 may end up in either order.
    EXPECT_EQ(r[0].rest[0], 2);
    EXPECT_EQ(r[1].rest[0], 4);

    // A range of one and an empty range change nothing; only the range given is sorted.
    for (auto [lo, hi] : {std::pair{2, 2}, std::pair{3, 1}}) {
        std::vector<ScrSortRecord> s = records({9, 8, 7, 6});
        scr_sort_by_key(s.data(), lo, hi);
        EXPECT_EQ(pairs(s), pairs(records({9, 8, 7, 6})));
    }
    std::vector<ScrSortRecord> s = records({9, 8, 7, 6, 5});
    scr_sort_by_key(s.data(), 1, 3);
    // Positions 1 to 3 are reversed together with their payloads 4, 3, 2, while the records on
    // either side keep their places.
    EXPECT_EQ(pairs(s), (std::vector<std::pair<int32_t, uint8_t>>{{9, 1}, {6, 4}, {7, 3}, {8, 2}, {5, 5}}));

    // Against the standard library on random keys with many ties, signed.
    std::mt19937 rng(52);
    for (int n : {2, 3, 17, 100, 1000}) {
        std::vector<int32_t> k(n);
        // Only 21 different keys, from -10 to 10, which forces ties in the larger cases. The cast
        // comes before the subtraction because the generator's result is unsigned and would wrap
        // below zero.
        for (int32_t& v : k) v = (int32_t)(rng() % 21) - 10;
        // The two extremes start at opposite ends. A comparison made by subtracting keys would
        // overflow on them.
        k[0] = INT32_MIN;
        k[n - 1] = INT32_MAX;
        std::vector<ScrSortRecord> x = records(k);
        auto want = pairs(x);
        scr_sort_by_key(x.data(), 0, n - 1);
        auto got = pairs(x);
        // The keys are copied out in the order the sort left them. This must happen before got is
        // itself sorted below, or the order check could no longer fail.
        std::vector<int32_t> got_keys, want_keys = k;
        for (auto& p : got) got_keys.push_back(p.first);
        std::sort(want_keys.begin(), want_keys.end());
        EXPECT_EQ(got_keys, want_keys) << n;
        // Ties may come out in any order, so both lists are sorted as pairs and compared as
        // collections: a lost, doubled or mismatched record would still differ.
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << n << ": every record kept its payload";
    }
}

}  // namespace
