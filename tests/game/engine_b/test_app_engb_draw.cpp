// The record list's drawing on recording doubles of Engine B's text, sprites and parts: the title's
// size step, the rows drawn with their numbers and third texts, the scroll marks, the side panel's
// labels and play time, and the message box with its texts from the game data's table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <cstring>
#include <string>
#include <vector>

#include "game/engine_b/engb_list.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/parts/records.h"
#include "game/engine_b/save.h"
#include "game/engine_b/text.h"
#include "game/foundation/game_data.h"
#include "tests/game/app/app_env.h"

namespace {

struct Text {
    int32_t x, y, depth, step;
    std::string text;
};
struct Number {
    int32_t x, y, depth, value;
};
struct Frame {
    int32_t x, y, depth, w, h, pass;
};
struct Cells {
    int32_t x, y, depth, step;
    std::vector<uint16_t> cells;
};
struct Icon {
    int32_t style, x, y, depth;
    int32_t alpha_or_grey;   // the colour's red
};
std::vector<Text> g_texts;
std::vector<Number> g_numbers;
std::vector<Frame> g_frames;
std::vector<Cells> g_cells;
std::vector<Icon> g_icons;
std::vector<int32_t> g_measured_sizes;
float g_fixed_width = -1;   // >= 0: every text measures this wide

// Full-width text as the digits and colons it shows.
std::string plain(const std::string& s) {
    std::string out;
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
        const uint8_t a = (uint8_t)s[i], b = (uint8_t)s[i + 1];
        out += a == 0x82 ? (char)('0' + b - 0x4F) : a == 0x81 && b == 0x46 ? ':' : '?';
    }
    return out;
}

void reset() {
    g_texts.clear();
    g_numbers.clear();
    g_frames.clear();
    g_cells.clear();
    g_icons.clear();
    engb_box_set.count = 0;
    g_measured_sizes.clear();
    g_fixed_width = -1;
}

// The game data with a message table of its own: 3 a short line, 7 an empty one, 24 a longer
// one, 10 none; the rest of the record is the embedded one's.
struct Messages {
    const char* m[kMessageCodes] = {};
    P1Data p1 = p1_embedded_data;
    GameData data = app_test::kData;
    Messages(const char* saved = "Saved.") {
        m[3] = saved, m[7] = "", m[24] = "Overwrite?";
        p1.list_messages = m;
        p1.list_message_count = kMessageCodes;
        data.p1 = &p1;
        game_data_install(&data);
    }
    ~Messages() { game_data_install(&app_test::kData); }
};

}  // namespace

// Ten pixels per byte at size 100.
const EngbListDraw kDraw = {
    [](const char* text, int32_t size, int32_t) {
        g_measured_sizes.push_back(size);
        return g_fixed_width >= 0 ? (int32_t)g_fixed_width : (int32_t)strlen(text) * 10 * size / 100;
    },
    [](int32_t x, int32_t y, int32_t depth, const char* text, int32_t, int32_t step, const int32_t*, int32_t) {
        g_texts.push_back({x, y, depth, step, text});
    },
    [](int32_t x, int32_t y, int32_t depth, const int32_t*, int32_t value) {
        g_numbers.push_back({x, y, depth, value});
    },
    [](int32_t, int32_t x, int32_t y, int32_t depth, int32_t w, int32_t h, const int32_t*, int32_t pass) {
        g_frames.push_back({x, y, depth, w, h, pass});
        return 0;
    },
    [](const uint16_t* cells, int32_t count, int32_t x, int32_t y, int32_t depth, int32_t step, int32_t) {
        g_cells.push_back({x, y, depth, step, std::vector<uint16_t>(cells, cells + count)});
    },
    [](int32_t style, int32_t x, int32_t y, int32_t depth, int32_t, const int32_t* colour) {
        g_icons.push_back({style, x, y, depth, colour[0]});
    },
    [](int32_t x, int32_t y, int32_t depth, const int32_t*, int32_t value) {
        g_numbers.push_back({x, y, depth, value});
    },
};
[[maybe_unused]] const bool g_draw_set = (engb_list_draw_set(&kDraw), true);

namespace {

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

TEST(app_engb_draw, TitleShrinksUntilItFits) {
    const int32_t c[4] = {128, 0, 0, 128};
    struct Case {
        const char* name;
        std::string title;
        float fixed;
        int32_t step, dy;
    } cases[] = {
        {"170 pixels fit at step 0, 2 lower", std::string(17, 'a'), -1, 0, 2},
        {"180 pixels shrink one step", std::string(18, 'a'), -1, -1, 0},
        {"300 pixels: 270, 240, 210, 180, then 150 at half size", std::string(30, 'a'), -1, -5, 0},
        {"a text that never fits stops at size 0", "x", 1000, -10, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        reset();
        g_fixed_width = k.fixed;
        engb_list_draw_title(158, 48, k.title.c_str(), "B", c);
        ASSERT_EQ(g_texts.size(), 2u);
        EXPECT_EQ(g_texts[0].text, k.title);
        EXPECT_EQ(g_texts[0].x, 163);
        EXPECT_EQ(g_texts[0].y, 48 + k.dy);
        EXPECT_EQ(g_texts[0].step, k.step);
        EXPECT_EQ(g_texts[0].depth, 28000);
        EXPECT_EQ(g_texts[1].text, "B");
        EXPECT_EQ(g_texts[1].x, 338);
        EXPECT_EQ(g_texts[1].y, 48);
        EXPECT_EQ(g_texts[1].step, -2);
        EXPECT_EQ(g_measured_sizes.front(), 100);
        EXPECT_EQ(g_measured_sizes.back(), k.step * 10 + 100);
    }
}

struct Fixture {
    BSlotDirectory bank{};
    BRecordList list{};
    uint8_t status[sizeof(BSettings)] = {};   // the settings record the screens pass
    Fixture(int records) {
        for (int r = 0; r < records; r++) {
            bank.used[r] = 1;
            bank.order[r] = (uint8_t)r;
            snprintf(bank.title[r], 44, "T%d", r);
            // The third text as a saved page's line stores it: 16-bit cells, 'L', the record's
            // digit, a full-width 'a' (0x82 0x81), then a zero cell.
            const uint16_t line[4] = {'L', (uint16_t)('0' + r), 0x8182, 0};
            memcpy(bank.text_c[r], line, sizeof line);
        }
        engb_list_open(&list, &bank, &bank.start_position);
    }
};

// The y of every row box requested this frame, in order.
std::vector<int32_t> row_boxes() {
    std::vector<int32_t> ys;
    for (int i = 0; i < engb_box_set.count; i++) {
        const BBoxListEntry& e = engb_box_set.list[i];
        EXPECT_EQ(e.x, 158);
        EXPECT_EQ(e.w, 300);
        EXPECT_EQ(e.h, 34);
        EXPECT_EQ(e.z, 25200);
        EXPECT_EQ(e.pass, 1);
        ys.push_back(e.y);
    }
    return ys;
}

TEST(app_engb_draw, RowsInTheWindowAreDrawnWithTheirNumbersAndMarks) {
    reset();
    Fixture f(7);
    // Rows opening over one frame are open after the draw's update.
    const int32_t ys[7] = {-61, -24, 12, 48, 84, 192, 193};
    for (int k = 0; k < 7; k++) engb_part_list_row_init(&f.list.rows[k], 158, ys[k], 1.0);
    engb_part_list_row_init(&f.list.up_arrow, 158, -24, 1.0);
    engb_part_list_row_init(&f.list.down_arrow, 158, 192, 1.0);
    engb_list_draw_rows(&f.list, &f.bank, f.status);
    for (int k = 0; k < 7; k++) EXPECT_EQ(f.list.rows[k].settled, 1) << "row " << k << " updated";
    EXPECT_EQ(row_boxes(), (std::vector<int32_t>{-24, 12, 48, 84, 192, -24, 192})) << "rows 1..5, then both marks";
    std::vector<int32_t> values, row_ys;
    for (const Number& n : g_numbers)
        if (n.x == 458) {
            values.push_back(n.value);
            row_ys.push_back(n.y);
            EXPECT_EQ(n.x, 458);
            EXPECT_EQ(n.depth, 28000);
        }
    EXPECT_EQ(values, (std::vector<int32_t>{2, 3, 4, 5, 6}));
    EXPECT_EQ(row_ys, (std::vector<int32_t>{-18, 18, 54, 90, 198}));
    EXPECT_EQ(g_texts[0].text, "T1");
    // Each drawn row's third text: its field's 23 cells, under the title inside the bar at size step -3,
    // 4 units under the row's y, clear of the bar's bottom line.
    ASSERT_EQ(g_cells.size(), 5u);
    for (size_t k = 0; k < 5; k++) {
        const Cells& c = g_cells[k];
        EXPECT_EQ(c.x, 163);
        EXPECT_EQ(c.y, row_ys[k] + 4);
        EXPECT_EQ(c.depth, 28000);
        EXPECT_EQ(c.step, -3);
        ASSERT_EQ(c.cells.size(), 23u);
        EXPECT_EQ(std::vector<uint16_t>(c.cells.begin(), c.cells.begin() + 4),
                  (std::vector<uint16_t>{'L', (uint16_t)('1' + k), 0x8182, 0}));
    }

    // Five rows inside the window: no marks at all.
    reset();
    Fixture g(5);
    for (int k = 0; k < 5; k++) engb_part_list_row_init(&g.list.rows[k], 158, 12 + 36 * k, 1.0);
    engb_part_list_row_init(&g.list.up_arrow, 158, -24, 1.0);
    engb_list_draw_rows(&g.list, &g.bank, g.status);
    EXPECT_EQ(row_boxes(), (std::vector<int32_t>{12, 48, 84, 120, 156}));

    reset();
    Fixture empty(0);
    engb_list_draw_rows(&empty.list, &empty.bank, empty.status);
    EXPECT_TRUE(engb_box_set.count == 0 && g_texts.empty() && g_frames.empty());
}

TEST(app_engb_draw, PlayTimeIsFullWidthAndCappedAt999Hours) {
    struct Case {
        uint16_t hours;
        uint8_t minutes, seconds;
        const char* shown;
    } cases[] = {{5, 7, 9, "05:07:09"}, {999, 59, 58, "999:59:58"}, {1000, 0, 0, "999:59:59"}, {0, 0, 0, "00:00:00"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        reset();
        Fixture f(1);
        f.list.rows[0].y = 12;
        f.status[12] = (uint8_t)c.hours, f.status[13] = (uint8_t)(c.hours >> 8);
        f.status[14] = c.minutes, f.status[15] = c.seconds;
        g_fixed_width = 84;   // the fixture font's "00:00:16"
        engb_list_draw_rows(&f.list, &f.bank, f.status);
        const Text& t = g_texts.back();
        EXPECT_EQ(plain(t.text), c.shown);
        EXPECT_EQ(t.depth, 28000);
        ASSERT_FALSE(g_frames.empty());
        const Frame& panel = g_frames.back();
        EXPECT_EQ(panel.depth, 25200);
        int labels = 0;
        const Text* label = nullptr;
        for (const Text& x : g_texts)
            if (x.depth == 25300 && labels++ == 2) label = &x;
        EXPECT_EQ(labels, (int)std::count_if(std::begin(p1_data().list_labels), std::end(p1_data().list_labels),
                                             [](const char* l) { return l != nullptr; }));
        // In the panel, under its label ("Play time"), a line (20 units) above the next label.
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(t.x >= panel.x + 8 && t.x + 84 <= panel.x + panel.w - 8)
            << "x " << t.x << " to " << t.x + 84 << " in the panel from " << panel.x << ", " << panel.w << " wide";
        EXPECT_TRUE(t.y >= label->y + 12 && t.y + 20 <= label->y + 44)
            << "y " << t.y << " under the label at " << label->y;
    }
}

// The side panel: every label the game data gives stands over a value (its two numbers, then the
// play time), and the numbers are the save's two progress figures of the status record (bytes 98
// and 99, which the description fills), not its other bytes. The load list (mode 4) and the save
// lists name each figure with the same words.
TEST(app_engb_draw, SidePanelLabelsEachStandOverATrueValueTheSameInEveryList) {
    const P1Data& d = p1_data();
    std::vector<std::string> given;
    for (const char* l : d.list_labels)
        if (l) given.push_back(l);
    for (int32_t mode : {4, 5, 6}) {
        SCOPED_TRACE(mode);
        reset();
        engb_save_screen.mode = mode;
        Fixture f(1);
        f.status[0] = 5, f.status[1] = 6, f.status[98] = 37, f.status[99] = 12;
        engb_list_draw_rows(&f.list, &f.bank, f.status);
        std::vector<std::string> labels;
        for (const Text& t : g_texts)
            if (t.depth == 25300) labels.push_back(t.text);
        EXPECT_EQ(labels, given);
        std::vector<int32_t> figures;
        for (const Number& n : g_numbers)
            if (n.x < 158) figures.push_back(n.value);
        EXPECT_EQ(figures, (std::vector<int32_t>{37, 12})) << "the panel's numbers";
        EXPECT_EQ(labels.size(), figures.size() + 1) << "labels with no value under them (two figures and the time)";
    }
    engb_save_screen.mode = 0;
}

// The save list's slot with no save in it says so: a word inside its row's box.
TEST(app_engb_draw, AnEmptySlotSaysSo) {
    reset();
    engb_save_screen.mode = 5;
    Fixture f(1);
    f.list.count = 2;   // the save list's free slot after the saves
    for (int k = 0; k < 2; k++) engb_part_list_row_init(&f.list.rows[k], 158, 12 + 36 * k, 1.0);
    engb_list_draw_rows(&f.list, &f.bank, f.status);
    int in_empty_row = 0;
    for (const Text& t : g_texts)
        if (t.x >= 158 && t.x < 458 && t.y >= 48 && t.y < 48 + 34 && !plain(t.text).empty()) in_empty_row++;
    EXPECT_GE(in_empty_row, 1) << "the free slot's box (y 48) holds no word";
    engb_save_screen.mode = 0;
}

// A slot saved into the free row: the list grows a new free row, which slides out from under the
// saved one and then opens. Every frame of it, the free row's word stands in its own row's box and
// in no other row's.
TEST(app_engb_draw, TheNewFreeRowNamesItselfOnlyClearOfTheSavedRow) {
    const char* empty = p1_data().list_empty_word;
    ASSERT_NE(empty, nullptr);
    reset();
    engb_save_screen.mode = 5;
    Fixture f(1);
    f.list.count = 2;   // the saved slot and the free one the list grows by
    engb_part_list_row_init(&f.list.rows[0], 158, 12, 1.0);
    engb_add_step = engb_add_frames = 0;
    int frames = 0, named = 0;
    for (bool done = false; !done && frames < 60; frames++) {
        reset();
        done = engb_list_add_step(&f.list);
        engb_list_draw_rows(&f.list, &f.bank, f.status);
        for (const Text& t : g_texts) {
            if (t.text != empty) continue;
            named++;
            int holding = 0;
            for (int i = 0; i < engb_box_set.count; i++) {
                const BBoxListEntry& e = engb_box_set.list[i];
                holding += t.y >= e.y && t.y < e.y + e.h;
            }
            EXPECT_EQ(holding, 1) << "frame " << frames << ": the free row's word at y " << t.y << " stands in "
                                  << holding << " row boxes (rows at y " << f.list.rows[0].y << " and "
                                  << f.list.rows[1].y << ")";
        }
    }
    for (int k = 0; k < 3; k++) {
        reset();
        engb_list_draw_rows(&f.list, &f.bank, f.status);
        for (const Text& t : g_texts) named += t.text == empty;
    }
    EXPECT_GT(named, 0) << "the free row never names itself once it stands";
    engb_save_screen.mode = 0;
}

// The saved notice (code 24): its line, then a row of the two choice marks, each followed by its
// word, all inside the box, which is as wide as the wider of the line and the row and 32 more; the
// chosen mark and its word bright, the other grey. A text drawn at y has its glyphs' cells from 2
// units above y to 22 under it (the fixture font at size 100, as the glyph trace records them on
// the screen), and its letters from a tenth under a cell's top to a sixth over its bottom: from y
// to 18 under it. The letters and the marks keep 4 units from the box's edges; a mark, 16 units
// high from 2 above its y, is centred on its word's letters (within 2 units) under the line's.
// The marks whose keys act are white, the others grey.
TEST(app_engb_draw, TheSavedNoticeHoldsItsMarksAndTheirWords) {
    constexpr int32_t kAbove = 0, kBelow = 18, kMargin = 4;
    const Messages m;
    const P1Data& d = p1_data();
    for (const uint32_t live : {3u, 1u, 2u}) {
        SCOPED_TRACE(live);
        reset();
        BRecordList l{};
        l.message_code = -2;
        engb_list_message_draw(&l, 24, live);
        ASSERT_EQ(g_frames.size(), 1u);
        const Frame& box = g_frames[0];
        ASSERT_EQ(g_icons.size(), 2u);
        ASSERT_EQ(g_texts.size(), 3u) << "the line and the two words";
        EXPECT_EQ(g_texts[0].text, "Overwrite?");
        const int32_t line_top = g_texts[0].y - kAbove, line_bottom = g_texts[0].y + kBelow;
        EXPECT_GE(line_top, box.y + kMargin) << "the line's letters under the box's top at " << box.y;
        for (int k = 0; k < 2; k++) {
            const Icon& icon = g_icons[(size_t)k];
            const Text& word = g_texts[(size_t)k + 1];
            const int32_t iw = engb_part_icon_width(icon.style, 0), ww = (int32_t)strlen(d.list_choice_words[k]) * 10;
            const int32_t icon_top = icon.y - 2, word_top = word.y - kAbove, word_bottom = word.y + kBelow;
            EXPECT_EQ(icon.style, d.list_choice_icons[k]);
            EXPECT_EQ(word.text, d.list_choice_words[k]);
            EXPECT_TRUE(icon.x >= box.x + kMargin && icon_top >= line_bottom && icon_top + 16 <= box.y + box.h - kMargin)
                << "mark " << k << " at (" << icon.x << ", " << icon_top << ") in the box (" << box.x << ", " << box.y
                << ") " << box.w << " x " << box.h << ", under the line's letters to " << line_bottom;
            EXPECT_LE(std::abs((icon_top + 8) - (word_top + word_bottom) / 2), 2)
                << "mark " << k << "'s middle at " << icon_top + 8 << ", its word's letters from " << word_top << " to "
                << word_bottom;
            EXPECT_TRUE(word.x >= icon.x + iw && word.x <= icon.x + iw + 8 && word.x + ww <= box.x + box.w - kMargin &&
                        word_top >= line_bottom && word_bottom <= box.y + box.h - kMargin)
                << "word " << k << " at (" << word.x << ", " << word.y << ") after its mark, in the box";
            EXPECT_EQ(icon.alpha_or_grey, (live >> k & 1) ? 255 : 128);
        }
        EXPECT_GE(g_icons[1].x, g_texts[1].x + (int32_t)strlen(d.list_choice_words[0]) * 10) << "the marks apart";
    }
}

// The list's saved notice, after a write into a used slot and into a free one: either key closes
// it, so both of its marks stand white (a grey key reads as one that does nothing there).
TEST(app_engb_draw, TheListsSavedNoticeShowsBothItsKeysLive) {
    const Messages m;
    static int32_t s_pressed;
    static const EngbListInput kKeys = {[](int32_t b) { return b == s_pressed ? 2 : 0; }, [](int32_t) {}};
    engb_list_input_set(&kKeys);
    for (const uint8_t state : {uint8_t{3}, uint8_t{4}}) {   // saved into a free slot, into a used one
        for (const int32_t key : {5, 6}) {
            SCOPED_TRACE(testing::Message() << "state " << (int)state << ", key " << key);
            reset();
            BRecordList l{};
            BSlotDirectory dir{};
            BListPick pick{};
            dir.used[0] = 1;
            const uint8_t start = 0;
            engb_list_open(&l, &dir, &start);
            l.state = state;
            s_pressed = -1;
            engb_list_step(&l, 5, &dir, &pick);
            for (int fading = 0; g_icons.empty() && fading < 30; fading++)   // it fades in from nothing
                engb_list_step(&l, 5, &dir, &pick);
            ASSERT_EQ(g_icons.size(), 2u) << "the notice's two marks";
            for (const Icon& icon : g_icons) EXPECT_EQ(icon.alpha_or_grey, 255) << "mark of style " << icon.style;
            s_pressed = key;
            engb_list_step(&l, 5, &dir, &pick);
            s_pressed = -1;
            for (int fading = 0; l.state == state && fading < 30; fading++)   // it fades out first
                engb_list_step(&l, 5, &dir, &pick);
            EXPECT_NE(l.state, state) << "the key closes the notice";
            // After a write into the free row the new empty row opens below it; the list's key
            // row stands all the while (grey: the keys act again once the rows are still).
            s_pressed = -1;
            int frames = 0, keyless = 0;
            for (; l.state != 1 && frames < 60; frames++) {
                engb_text_frame_begin();
                engb_list_step(&l, 5, &dir, &pick);
                bool keys = false;
                for (int32_t i = 0; i < engb_draw_state.text_count; i++)
                    keys |= engb_draw_state.texts[i].z == 28300 && engb_draw_state.texts[i].text[0];
                keyless += !keys;
            }
            EXPECT_EQ(l.state, 1) << "back to choosing";
            EXPECT_EQ(keyless, 0) << "frames without the key row of " << frames;
        }
    }
    engb_list_input_set(nullptr);
}

// A notice too wide to stand centred at x 240 clear of the side panel (16 to 142) stands right of
// it, its frame (whose picture reaches 4 units out of its box, as the panel's does) a unit or more
// clear of the panel's line and of the play time that ends inside it.
TEST(app_engb_draw, AWideNoticeStandsRightOfTheSidePanel) {
    const Messages m;
    for (const int32_t width : {170, 200, 260}) {
        SCOPED_TRACE(width);
        reset();
        g_fixed_width = (float)width;
        BRecordList l{};
        l.message_code = -2;
        engb_list_message_draw(&l, 3, 2);
        ASSERT_EQ(g_frames.size(), 1u);
        EXPECT_EQ(g_frames[0].w, width + 32);
        EXPECT_GE(g_frames[0].x, 142 + 4 + 1 + 4) << "the notice's frame against the side panel's line";
        EXPECT_LE(g_frames[0].x + g_frames[0].w, 480) << "the notice past the screen's right edge";
        if (240 - g_frames[0].w / 2 >= 158) {
            EXPECT_EQ(g_frames[0].x, 240 - g_frames[0].w / 2) << "centred when it fits";
        }
    }
}

TEST(app_engb_draw, MessageBoxIsCentredAndAsWideAsItsLinePlus32) {
    struct Case {
        int32_t code;
        bool choice;
        int lines;
        const char* text;   // drawn at depth 29100, null: none
        int32_t width;      // of the box
    } cases[] = {
        {3, false, 1, "Saved.", 60 + 32},
        {7, false, 1, nullptr, 32},              // an empty line is not drawn
        {10, false, 0, nullptr, 32},             // a code without a text
        {54, false, 0, nullptr, 32},             // past the table: empty
        {-1, false, 0, nullptr, 32},
    };
    const Messages m;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        reset();
        BRecordList l{};
        l.message_code = -2;
        engb_list_message_draw(&l, c.code, c.choice ? 1u : 2u);
        EXPECT_EQ(l.message_code, c.code);
        EXPECT_EQ(l.message_lines, c.lines);
        ASSERT_EQ(g_frames.size(), 1u) << "one framed box";
        EXPECT_EQ(g_frames[0].w, c.width);
        EXPECT_EQ(g_frames[0].h, 32) << "a line of 20 units and 12 round it";
        EXPECT_EQ(g_frames[0].x, 240 - c.width / 2);
        EXPECT_EQ(g_frames[0].y, 96);
        EXPECT_EQ(g_frames[0].depth, 29000);
        EXPECT_EQ(g_frames[0].pass, 1) << "under the texts of layer 1";
        ASSERT_EQ(g_texts.size(), c.text ? 1u : 0u);
        if (c.text) {
            EXPECT_EQ(g_texts[0].text, c.text);
            EXPECT_EQ(g_texts[0].depth, 29100);
            EXPECT_EQ(g_texts[0].x, 240 - c.width / 2 + 16);
        }
        EXPECT_TRUE(g_icons.empty());
    }

    // The same code again is not composed again: a changed table shows with the next code only.
    BRecordList l{};
    engb_list_message_draw(&l, 3, 2);
    const Messages other("Kept.");
    reset();
    engb_list_message_draw(&l, 3, 2);
    ASSERT_EQ(g_texts.size(), 1u);
    EXPECT_EQ(g_texts[0].text, "Saved.");
    reset();
    engb_list_message_draw(&l, 24, 2);
    engb_list_message_draw(&l, 3, 2);
    EXPECT_EQ(g_texts.back().text, "Kept.");
}

TEST(app_engb_draw, TheEmbeddedTableAsksTheSaveScreensQuestionsAndNamesTheSavedNotice) {
    // The codes the save screens use; every other code of the table is empty.
    for (int32_t code = 0; code < kMessageCodes; code++) {
        const bool used = code == 15 || code == 16 || code == 24 || code == 26 || code == 49;
        const char* t = engb_message_text(code);
        EXPECT_EQ(t != nullptr && t[0] != 0, used) << code;
    }
    EXPECT_STREQ(engb_message_text(24), "T h e   g a m e   i s   s a v e d . ");
    EXPECT_EQ(engb_message_text(kMessageCodes), nullptr);
    EXPECT_EQ(engb_message_text(-1), nullptr);
}

}  // namespace
