// The 19xx screen's widgets on a recording table: the spinner turning, unfolding and gliding into
// its corner, the label box with its text and time gauge, the two-option dialog's outcomes and the
// messages its parent receives, and the button guides keeping one strip for the lowest wanted
// guide. Places, sizes and alphas are worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "game/tasks/ncls_match.h"
#include "game/tasks/ncls_task.h"
#include "tests/game/app/app_env.h"
#include "tests/game/tasks/ncls_io_log.h"
#include "tests/game/tasks/ncls_regions.h"
#include "tests/game/tasks/ncls_registry_double.h"

namespace {

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

using namespace ncls_test;
using Ids = std::vector<int32_t>;

const NclsData& D = ncls_embedded_data;
// Text one unit wide per character, so that odd widths can be had.
const NclsIo kIo = [] {
    NclsIo o = kLogIo;
    o.text_width = [](const char* s, int32_t, int32_t, int32_t) { return (int32_t)strlen(s); };
    return o;
}();

Log g_received;
const NclsTaskOps kParentOps = [] {
    NclsTaskOps o = ncls_task_ops;
    o.handle_message = [](NclsTask*, NclsMessage* m) {
        g_received.push_back(std::to_string(m->id));
        return true;
    };
    return o;
}();

class ncls_widgets : public ::testing::Test {
  protected:
    void SetUp() override {
        g_log.clear();
        g_received.clear();
        g_buttons.clear();
        g_held.clear();
        ncls_io_set(&kIo);
        ncls_trace_set([](const NclsNode*, bool) {});
        ncls_task_base_ctor(&parent_, "parent", true, false);
        parent_.ops = &kParentOps;
    }
    void TearDown() override {
        ncls_task_terminate(&parent_);
        ncls_task_dtor(&parent_);
        EXPECT_EQ(ncls_task_heap.used, 0u) << "every task and message given back";
        ncls_trace_set(nullptr);
        ncls_io_set(nullptr);
    }
    Log frame(std::set<int32_t> pressed = {}) {
        g_buttons = std::move(pressed);
        g_log.clear();
        ncls_task_step(&parent_);
        return g_log;
    }
    static Ids types(const NclsTask* t) {
        Ids out;
        for (int32_t i = 0; i < (int32_t)ncls_task_child_count(t); i++) out.push_back(ncls_task_child_at(t, i)->type_id);
        return out;
    }
    template <typename T, void (*Ctor)(T*), void (*Dtor)(T*)>
    T* holder() {
        auto* t = (T*)ncls_alloc(nullptr, sizeof(T));
        Ctor(t);
        ncls_task_attach_child(&parent_, t);
        return t;
    }

    TaskHeapRegion task_heap_;
    RegistryDouble registry_{{D.board_sheet, {2080, 1920}},
                             {D.board_second, {32, 8}},
                             {D.ui_sheet, {512, 512}},
                             {D.guide_picture, {512, 128}}};
    NclsTask parent_;
};

// ---------------------------------------------------------------------------------------------
// Spinner

std::string spin(int x, int y, int w, int h, float angle, bool mirrored = false) {
    return fmt("turned %d %d 6360 %dx%d a 255 len 0 last 0 src 405 %d 52 %d angle %.6f", x, y, w, h,
               mirrored ? 473 : 421, mirrored ? -52 : 52, angle);
}

TEST_F(ncls_widgets, SpinnerUnfoldsThenTurnsOneDegreeAFrame) {
    auto* h = holder<NclsTask1800, ncls_task1800_ctor, ncls_task1800_dtor>();
    ncls_play_and_replace_1801(h, false, false);
    EXPECT_EQ(g_log, Log{"se 30 128"});
    ASSERT_EQ(types(h), Ids{kNclsType1801});
    std::vector<std::string> draws;
    for (int f = 0; f < 45 + 3; f++)
        for (const std::string& s : frame()) draws.push_back(s);
    // Widths trunc(52 k / 45) while opening, then 52 and one degree (0.017453 rad) more each frame.
    const int widths[] = {0, 1, 2, 3};
    for (int k = 0; k < 4; k++) EXPECT_EQ(draws[k], spin(4, 4, widths[k], 52, 0.0f)) << k;
    EXPECT_EQ(draws[44], spin(4, 4, 50, 52, 0.0f));
    EXPECT_EQ(draws[45], spin(4, 4, 52, 52, 0.0f)) << "shown from the opening's last frame";
    EXPECT_EQ(draws[46], spin(4, 4, 52, 52, -0.017453f));
    EXPECT_EQ(draws[47], spin(4, 4, 52, 52, -2 * 0.017453f));
    auto* s = (NclsTask1801*)ncls_task_child_at(h, 0);
    s->angle = 360;
    g_log.clear();
    ncls_task1801_shown(s);
    EXPECT_EQ(s->angle, 1) << "360 becomes 1, never 0";
    EXPECT_EQ(s->x, 4.0f);
    // Replacing closes the old one, which stays while it closes.
    ncls_play_and_replace_1801(h, true, false);
    EXPECT_EQ(types(h), (Ids{kNclsType1801, kNclsType1801}));
    EXPECT_TRUE(s->close_requested);
    auto* mirrored = (NclsTask1801*)ncls_task_child_at(h, 1);
    EXPECT_TRUE(mirrored->mirrored);
    mirrored->angle = 10;
    g_log.clear();
    ncls_task1801_draw(mirrored, 10, 1.0f);
    EXPECT_EQ(g_log, Log{spin(4, 4, 52, 52, 10 * 0.017453f, true)});
}

TEST_F(ncls_widgets, MovingSpinnerWaitsThenGlidesIntoTheCorner) {
    NclsTask1801 s;
    ncls_task1801_ctor(&s, false, true);
    EXPECT_EQ(s.move_timer, 180);
    std::vector<int> sound_at;
    for (int frame = 1; frame <= 200; frame++) {
        const int32_t timer = s.move_timer;
        const float x_before = s.x;
        g_log.clear();
        ncls_task1801_shown(&s);
        for (const std::string& l : g_log)
            if (l.rfind("se ", 0) == 0) sound_at.push_back(timer);
        if (timer > 89) {
            EXPECT_EQ(s.x, x_before) << "waits at the start, timer " << timer;
        }
        if (timer == 89) {
            EXPECT_LT(s.x, x_before);
        }
        // After the step at timer t the distance left is 225 ((t - 1) / 89)^2 on x, 140 on y.
        if (timer >= 1 && timer <= 89) {
            const double k = (timer - 1) / 89.0;
            EXPECT_NEAR(s.x, 4 + 225 * k * k, 0.01) << timer;
            EXPECT_NEAR(s.y, 4 + 140 * k * k, 0.01) << timer;
        }
    }
    EXPECT_EQ(sound_at, std::vector<int>{90}) << "effect 29 once, at timer 90";
    EXPECT_EQ(s.x, 4.0f);
    EXPECT_EQ(s.y, 4.0f);
    EXPECT_EQ(s.width, 52.0f);
    EXPECT_EQ(s.move_timer, 0);
    ncls_task1801_dtor(&s);
}

// ---------------------------------------------------------------------------------------------
// Label box

TEST_F(ncls_widgets, LabelFadesInWithItsTextAndGauge) {
    NclsTask1908 source;
    ncls_basic_task_ctor(&source, "source", false, false);
    source.count = 0;
    auto* h = (NclsTask1802*)ncls_alloc(nullptr, sizeof(NclsTask1802));
    ncls_task1802_ctor(h, &source);
    ncls_task_attach_child(&parent_, h);
    const std::string text(100, 'x');
    ncls_label_holder_replace(h, text.c_str());
    ASSERT_EQ(types(h), Ids{kNclsType1100}) << "a label reports the base's type";
    EXPECT_NE(ncls_task_find_child(h, kNclsType1100, 0), nullptr);
    // It opens over 8 frames at k / 8: the whole box at alpha trunc(255 k / 8), its word with it.
    const int alphas[] = {0, 31, 63, 95, 127, 159, 191, 223};
    for (int k = 0; k < 8; k++) {
        const Log l = frame();
        ASSERT_GE(l.size(), 2u) << k;
        if (k < 7) {
            EXPECT_EQ(l.size(), 2u) << k << ": the box and its word fade in together";
        }
        EXPECT_EQ(l[0], fmt("sprite 340 4 6360 136x38 a %d u 1 last 1 src 4 363 136 38", alphas[k])) << k;
        EXPECT_EQ(l[1].rfind("text 358 6 6360 ", 0), 0u) << l[1];
        EXPECT_NE(l[1].find(fmt(" a %d", alphas[k])), std::string::npos) << l[1];
    }
    auto* label = (NclsLabelBox*)ncls_task_child_at(h, 0);
    const std::string box = "sprite 340 4 6360 136x38 a 255 u 1 last 1 src 4 363 136 38";
    const std::string gauge = "sprite 354 30 6360 108x6 a 255 u 0 last 1 src 0 208 169 16";
    const auto cover = [](int x, int w) { return fmt("sprite %d 30 6360 %dx6 a 255 u 0 last 1 src 0 0 32 8", x, w); };
    struct Case {
        int32_t count;
        int width;
        Log want;
    } const cases[] = {
        {0, 100, {box, "text 358 6 6360 '@' a 255"}},
        {1, 137, {box, "text 340 2 6360 '@' a 255", gauge, cover(461, 1)}},
        {900, 140, {box, "text 338 2 6360 '@' a 255", gauge, cover(408, 54)}},
        {1800, 100, {box, "text 358 2 6360 '@' a 255", gauge, cover(354, 108)}},
        {2700, 100, {box, "text 358 2 6360 '@' a 255", gauge, cover(300, 162)}},
    };
    for (const Case& c : cases) {
        source.count = c.count;
        const std::string t(c.width, 'x');
        ncls_label_set_text(label, t.c_str());
        g_log.clear();
        ncls_label_draw(label, 1.0f);
        Log want = c.want;
        want[1].replace(want[1].find('@'), 1, t);
        EXPECT_EQ(g_log, want) << c.count;
    }
    // Replacing closes the old label; setting the text reaches the first child even while closing.
    ncls_label_holder_replace(h, "next");
    EXPECT_EQ(types(h), (Ids{kNclsType1100, kNclsType1100}));
    EXPECT_TRUE(label->close_requested);
    EXPECT_EQ(ncls_label_holder_set_text(h, "again"), label);
    EXPECT_STREQ(label->text, "again");
    EXPECT_EQ(ncls_label_gauge_fraction(&source), 2700.0f / 1800.0f);
    ncls_task_remove_all_children(h);
    EXPECT_EQ(ncls_label_holder_set_text(h, "none"), nullptr);
    ncls_basic_task_dtor(&source);
}

// ---------------------------------------------------------------------------------------------
// Dialog

class ncls_widgets_dialog : public ncls_widgets {
  protected:
    void SetUp() override {
        ncls_widgets::SetUp();
        NclsTask1804 p;
        ncls_task1804_ctor(&p);
        dialog_ = (NclsTask1804*)ncls_spawn_task1804(&parent_, &p);
        ncls_task1804_dtor(&p);
    }
    // The first frame starts it; 15 opening frames, shown from the last of them.
    void open() {
        const Log first = frame();
        EXPECT_EQ(first[0], "se 6 128");
        EXPECT_EQ(first[1], "box 0 128 136 6390 224x0 a 0 mode 3");
        for (int i = 1; i < 15; i++) frame();
        EXPECT_EQ(ncls_task1100_get_phase(dialog_), kNclsOpen);
        EXPECT_EQ(g_received, Log{"1807"});
        g_received.clear();
    }
    int closing_frames() {
        int n = 0;
        while (!ncls_task_has_no_children(&parent_) && n < 40) frame(), n++;
        return n;
    }
    NclsTask1804* dialog_ = nullptr;
};

TEST_F(ncls_widgets_dialog, PanelGrowsFromItsCentreLineThenShowsTheOptionsAndCursor) {
    frame();
    for (int i = 1; i < 14; i++) frame();
    // Factor 14/15: height trunc(82.13), y trunc(92 + 2.93), alpha 238.
    EXPECT_EQ(frame()[0], "box 0 128 94 6390 224x82 a 238 mode 3");
    // "End the match" in its two-byte units 26 wide: x = trunc(128 + 99) for both lines; the cursor
    // beside the first. The options say what they do: the records, or the match's end.
    EXPECT_EQ(frame(), (Log{"box 0 128 92 6390 224x88 a 255 mode 3",
                            "text 227 104 6390 'V i e w   t h e   r e c o r d s ' a 255",
                            "text 227 136 6390 'E n d   t h e   m a t c h ' a 255", "icon 227 104 6390 100 a 255 mode 3"}));
}

TEST_F(ncls_widgets_dialog, Outcomes) {
    struct Case {
        std::vector<std::set<int32_t>> presses;
        Log at_once;        // reaching the parent in the deciding frame
        Log sounds;         // of that frame
        Log after_removal;  // reaching the parent afterwards
    } const cases[] = {
        {{{16}}, {"1808", "1201", "1805"}, {"se 2 128"}, {}},
        {{{12, 16}, {16}}, {"1808"}, {"se 2 128"}, {"1806"}},
        {{{14}, {17}}, {"1808"}, {"se 6 128"}, {}},
        {{{12}, {12}, {17}}, {"1808"}, {"se 6 128"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at_once.size() * 10 + c.after_removal.size());
        TearDown();
        SetUp();
        open();
        Log sounds;
        for (const auto& p : c.presses) {
            g_received.clear();
            sounds.clear();
            for (const std::string& l : frame(p))
                if (l.rfind("se ", 0) == 0) sounds.push_back(l);
        }
        EXPECT_EQ(g_received, c.at_once);
        EXPECT_EQ(sounds, c.sounds);
        EXPECT_TRUE(dialog_->close_requested);
        g_received.clear();
        frame({16});   // held on: ignored while closing
        EXPECT_EQ(closing_frames(), 14);
        frame();   // what the removal posted
        EXPECT_EQ(g_received, c.after_removal);
    }
}

// ---------------------------------------------------------------------------------------------
// Button guides

class ncls_widgets_guides : public ncls_widgets {
  protected:
    void SetUp() override {
        ncls_widgets::SetUp();
        guides_ = holder<NclsTask1809, ncls_task1809_ctor, ncls_task1809_dtor>();
    }
    NclsTask1810* strip(int32_t i) { return (NclsTask1810*)ncls_task_child_at(guides_, i); }
    Ids indices() {
        Ids out;
        for (int32_t i = 0; i < (int32_t)ncls_task_child_count(guides_); i++) out.push_back(strip(i)->guide_index);
        return out;
    }
    NclsTask1809* guides_ = nullptr;
};

TEST_F(ncls_widgets_guides, LowestWantedGuideGetsTheStrip) {
    frame();
    EXPECT_TRUE(guides_->was_hidden);
    EXPECT_EQ(indices(), Ids{});
    ncls_set_bool_a(guides_, true);
    ncls_flag_byte_set(guides_, 4);
    ncls_flag_byte_set(guides_, 2);
    frame();
    EXPECT_EQ(indices(), Ids{2});
    ncls_flag_byte_clear(guides_, 2);
    frame();
    EXPECT_EQ(indices(), Ids{2}) << "the strip of 2 closes; 4's waits for it";
    EXPECT_TRUE(strip(0)->close_requested);
    // Never two strips at once: 4's opens in the step after 2's has faded out and gone.
    int frames = 1;
    for (; frames < 40 && indices() != Ids{4}; frames++) {
        frame();
        EXPECT_LE(indices().size(), 1u) << "frame " << frames << " after the change";
    }
    EXPECT_EQ(indices(), Ids{4});
    EXPECT_GE(frames, 15) << "the old strip closes over its 15 frames first";
    EXPECT_FALSE(strip(0)->close_requested);
    ncls_flag_byte_clear(guides_, 4);
    for (int i = 0; i < 40; i++) frame();
    EXPECT_EQ(indices(), Ids{6}) << "nothing wanted: one strip of index 6";
    EXPECT_FALSE(strip(0)->close_requested);
    g_log.clear();
    ncls_task1810_draw(strip(0), 1.0f);
    EXPECT_TRUE(g_log.empty());
    // Out-of-range flags are refused.
    ncls_flag_byte_set(guides_, 6);
    ncls_flag_byte_set(guides_, -1);
    EXPECT_TRUE(guides_->shown);
}

TEST_F(ncls_widgets_guides, HidingClosesAndShowingAgainTurnsTheStripBack) {
    ncls_set_bool_a(guides_, true);
    ncls_flag_byte_set(guides_, 1);
    for (int i = 0; i < 20; i++) frame();
    ASSERT_EQ(indices(), Ids{1});
    NclsTask1810* s = strip(0);
    ASSERT_EQ(s->state, kNclsOpen);
    ncls_set_bool_a(guides_, false);
    frame();   // close requested
    EXPECT_TRUE(guides_->was_hidden);
    for (int i = 0; i < 10; i++) frame();
    ASSERT_EQ(s->state, kNclsClosing);
    ASSERT_EQ(s->counter, 6);
    ncls_set_bool_a(guides_, true);
    frame();   // the strip's own step first: 5 closing frames left, then turned back
    EXPECT_EQ(indices(), Ids{1}) << "not replaced";
    EXPECT_FALSE(s->close_requested);
    EXPECT_EQ(s->state, kNclsOpening);
    EXPECT_EQ(s->counter, 10);
}

TEST_F(ncls_widgets_guides, StripsRiseWhileOpeningAndDrawTheirForm) {
    const auto el = [](int x, int y, int w, int a, int sx, int sy) {
        return fmt("sprite %d %d 6500 %dx20 a %d u 0 last 1 src %d %d %d 20", x, y, w, a, sx, sy, w);
    };
    NclsTask1810 s;
    ncls_task1810_ctor(&s, 2);   // the seats' list: back and the menu
    const int ys[] = {270, 268, 267};
    for (int k = 0; k < 3; k++) {
        g_log.clear();
        ncls_task1810_draw(&s, (float)k / 15.0f);
        ASSERT_EQ(g_log.size(), 2u);
        const std::string head = fmt("sprite 346 %d ", ys[k]);
        EXPECT_EQ(g_log[0].substr(0, head.size()), head) << k;
    }
    g_log.clear();
    ncls_task1810_draw(&s, 1.0f);
    // The guide picture's cells: back at (0, 48), the menu at (80, 24); the row ends at 476.
    EXPECT_EQ(g_log, (Log{el(346, 250, 62, 255, 0, 48), el(412, 250, 64, 255, 80, 24)}));
    // A turn's row is hidden while button 17 is held; the list's is not.
    g_held = {17};
    g_log.clear();
    ncls_task1810_draw(&s, 1.0f);
    EXPECT_EQ(g_log.size(), 2u);
    s.guide_index = 3;
    g_log.clear();
    ncls_task1810_draw(&s, 1.0f);
    EXPECT_TRUE(g_log.empty());
    g_held.clear();
    // OK (A takes the die or the value chosen), hide, seats and the menu; left and right choose
    // only while the seat in play holds a value.
    const Log turn = {el(230, 250, 46, 255, 0, 24), el(278, 250, 60, 255, 0, 72), el(342, 250, 66, 255, 80, 0),
                      el(412, 250, 64, 255, 80, 24)};
    g_log.clear();
    ncls_task1810_draw(&s, 1.0f);
    EXPECT_EQ(g_log, turn) << "no match: no seat holds a value";
    Region slots{4096};
    NclsSlotTable table = {};
    ncls_slot_table_ctor(&table, &slots.heap);
    ncls_slot_table_reset(&table, 1, 2);
    ncls_slot_table = &table;
    ncls_current_seat = 1;
    g_log.clear();
    ncls_task1810_draw(&s, 1.0f);
    EXPECT_EQ(g_log, turn) << "the seat holds none";
    ncls_slot_table_append_value(&table, 0, 3);
    g_log.clear();
    ncls_task1810_draw(&s, 1.0f);
    EXPECT_EQ(g_log, turn) << "another seat's value is not this seat's choice";
    ncls_slot_table_append_value(&table, 1, 3);
    g_log.clear();
    ncls_task1810_draw(&s, 1.0f);
    Log with_choice = {el(150, 250, 76, 255, 80, 48)};
    with_choice.insert(with_choice.end(), turn.begin(), turn.end());
    EXPECT_EQ(g_log, with_choice);
    ncls_slot_table = nullptr;
    ncls_current_seat = 0;
    ncls_slot_table_release(&table);
    // An index past the six draws nothing.
    s.guide_index = 6;
    g_log.clear();
    ncls_task1810_draw(&s, 1.0f);
    EXPECT_TRUE(g_log.empty());
    ncls_task1810_dtor(&s);
}

}  // namespace
