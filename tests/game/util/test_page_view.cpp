// The paged entry viewer on a recording pad, sound and draw table and a texture registry over a
// double of the file layer: the built pages, the list and entry input, both views' draw places
// (worked out from the layout tables by hand), the messages to the parent and the fallback
// message, and destruction through either base.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/util/gutil_data.h"
#include "game/util/page_view.h"
#include "tests/game/app/app_env.h"
#include "tests/game/tasks/ncls_regions.h"

namespace {

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

// A render resource as the counting routines see it: the count at +160.
struct alignas(8) Resource {
    uint8_t bytes[208] = {};
    Resource() {
        const int32_t one = 1;
        memcpy(bytes + 160, &one, 4);
    }
    EngineResource* obj() { return (EngineResource*)bytes; }
};
Resource g_textures[8];
int g_made, g_loads;

const TexRegFiles kFiles = {
    [](const char*) { return 64; },
    [](const char*, void** block, int32_t size) {
        g_loads++;
        *block = gmem_alloc_aligned(16, (uint64_t)size);
        return 3;
    },
    [](int32_t) { return true; },
    [](RefHandle* out, const void*, uint32_t) { handle_init_from_ptr(out, g_textures[g_made++].obj(), 1, 0); },
};

std::set<int32_t> g_buttons;
std::vector<int32_t> g_sounds;
std::vector<std::string> g_draws;

std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* f, ...) {
    char b[256];
    va_list a;
    va_start(a, f);
    vsnprintf(b, sizeof b, f, a);
    va_end(a);
    return b;
}

// Colours by name, so that the expected lines read as the layout tables do.
std::string colour(const uint8_t* c) {
    const PageViewData& d = *gutil_data().pageview;
    return c == (const uint8_t*)&d.screen_colour  ? "screen"
           : c == (const uint8_t*)&d.mark_colour ? "marks"
                                                  : fmt("%02x%02x%02x%02x", c[3], c[2], c[1], c[0]);
}

const PageViewIo kIo = {
    [](int32_t b) { return g_buttons.count(b) ? 2 : 0; },
    [](int32_t e) { g_sounds.push_back(e); },
    [](int32_t s, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const uint8_t* c, int32_t m) {
        g_draws.push_back(fmt("frame %d %d %d %d %d %d %s %d", s, x, y, z, w, h, colour(c).c_str(), m));
        return 0;
    },
    [](int32_t x, int32_t y, int32_t z, const char* t, int32_t a, int32_t b) {
        g_draws.push_back(fmt("text %d %d %d %p %d %d", x, y, z, (const void*)t, a, b));
    },
    [](int32_t x, int32_t y, int32_t z, const char* t, int32_t a, int32_t o, int32_t b, const uint8_t* c) {
        g_draws.push_back(fmt("text3 %d %d %d %p %d %d %d %s", x, y, z, (const void*)t, a, o, b, colour(c).c_str()));
    },
    [](int32_t x, int32_t y, int32_t z, int32_t s, const uint8_t* c, int32_t m) {
        g_draws.push_back(fmt("markA %d %d %d %d %s %d", x, y, z, s, colour(c).c_str(), m));
    },
    [](int32_t x, int32_t y, int32_t z, int32_t s, const uint8_t* c, int32_t m) {
        g_draws.push_back(fmt("markB %d %d %d %d %s %d", x, y, z, s, colour(c).c_str(), m));
    },
    [](int32_t x, int32_t y, int32_t z, int32_t s, const uint8_t* c, int32_t m) {
        g_draws.push_back(fmt("icon %d %d %d %d %s %d", x, y, z, s, colour(c).c_str(), m));
    },
    [](int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const RefHandle* t, const uint8_t* c, bool uniform,
       int32_t mode, float sx, float sy, float sw, float sh) {
        int tex = -1;
        for (int i = 0; i < 8; i++)
            if (t->obj == g_textures[i].obj()) tex = i;
        g_draws.push_back(fmt("sprite %d %d %d %d %d tex%d %s %d %g %g %g %g %d", x, y, z, w, h, tex,
                              colour(c).c_str(), uniform ? 1 : 0, sx, sy, sw, sh, mode));
    },
    [](int32_t x, int32_t y, int32_t z, const char* t, int32_t a, int32_t b, int32_t fixed, const uint8_t* c) {
        g_draws.push_back(fmt("text4 %d %d %d %p %d %d %d %s", x, y, z, (const void*)t, a, b, fixed, colour(c).c_str()));
    },
};

std::string ptr(const void* p) { return fmt("%p", p); }

class page_view : public ::testing::Test {
  protected:
    void SetUp() override {
        g_buttons.clear();
        g_sounds.clear();
        g_draws.clear();
        g_made = g_loads = 0;
        gutil_pageview_io_set(&kIo);
        gutil_texreg_files_set(&kFiles);
        gutil_texreg_construct(&reg_, &book_.heap, &data_.heap);
        gutil_registry = &reg_;
        heap_used_ = ncls_task_heap.used;
        ncls_task_base_ctor(&parent_, "parent", false, true);
        gutil_pageview_ctor(&v_);
        ASSERT_TRUE(ncls_task_attach_child(&parent_, &v_.base));
        v_.base.ops->start(&v_.base);
        opened();
    }
    void TearDown() override {
        drain();
        ncls_list_clear(&parent_.children);
        v_.base.ops->destroy(&v_.base);
        ncls_task_dtor(&parent_);
        EXPECT_EQ(ncls_task_heap.used, heap_used_) << "every node and message given back";
        gutil_registry = nullptr;
        gutil_texreg_destruct(&reg_);
        gutil_texreg_files_set(nullptr);
        gutil_pageview_io_set(nullptr);
    }
    // The parent's queue as (id, sender) pairs, emptied; heap copies destroyed and freed.
    std::vector<std::pair<int32_t, NclsTask*>> drain() {
        std::vector<std::pair<int32_t, NclsTask*>> out;
        while (parent_.messages.count) {
            auto* m = (NclsMessage*)ncls_list_element_at(&parent_.messages, 0);
            ncls_list_remove_at(&parent_.messages, 0);
            out.push_back({m->id, m->sender});
            if (m->id != kNclsMsgFallback) {
                m->ops->destroy(m);
                ncls_free(nullptr, m);
            }
        }
        return out;
    }
    void press(std::set<int32_t> buttons) {
        g_buttons = std::move(buttons);
        g_sounds.clear();
        gutil_pageview_update(&v_.base);
    }
    void draw() {
        g_draws.clear();
        gutil_pageview_draw(&v_.base);
    }
    // The 8 frames of the list's fade in as the viewer opens, run out with no key.
    void opened() {
        for (int f = 0; f < 8; f++) press({});
    }
    // The 16 frames of a turn between the list and a page, run out with no key.
    void settle() {
        for (int f = 0; f < 16; f++) press({});
    }

    ncls_test::TaskHeapRegion task_heap_;
    ncls_test::Region book_{1 << 16}, data_{1 << 20};
    TexRegistry reg_ = {};
    uint64_t heap_used_ = 0;
    NclsTask parent_;
    PageViewTask v_;
};

using Msgs = std::vector<std::pair<int32_t, NclsTask*>>;

}  // namespace

TEST_F(page_view, StartUpTablesAndInit) {
    const int32_t counts[10] = {5, 4, 6, 5, 6, 14, 3, 3, 2, 2};
    const PageViewData& d = *gutil_embedded_data.pageview;
    int block = 0;
    for (int p = 0; p < 10; p++) {
        const PageViewPage& page = gutil_pageview_pages[p];
        EXPECT_EQ(page.count, counts[p]) << p;
        EXPECT_EQ(page.title, d.titles[p]) << p;
        for (int e = 0; p < 8 && e < counts[p]; e++, block++)
            EXPECT_EQ(memcmp(page.entries[e].lines, d.text[block], 250), 0) << "page " << p << " entry " << e;
    }
    EXPECT_EQ(block, 46) << "the blocks are used in page and entry order";
    EXPECT_EQ(gutil_pageview_pages[8].entries, d.page8);
    EXPECT_EQ(gutil_pageview_pages[9].entries, d.page9);

    struct Row {
        int page, entry;
        int16_t dst[4];
        uint16_t src[4];
    } rows[] = {
        {0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {0, 1, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {0, 2, {253, 120, 160, 91}, {0, 266, 160, 91}},
        {0, 3, {288, 138, 122, 72}, {160, 268, 122, 72}},
        {0, 4, {312, 140, 102, 70}, {160, 340, 102, 70}},
        {5, 1, {350, 140, 64, 70}, {0, 280, 64, 70}},
    };
    for (const Row& r : rows) {
        const PageViewEntry& e = gutil_pageview_pages[r.page].entries[r.entry];
        const int16_t dst[4] = {e.dst_x, e.dst_y, e.dst_w, e.dst_h};
        const uint16_t src[4] = {e.src_x, e.src_y, e.src_w, e.src_h};
        EXPECT_EQ(memcmp(dst, r.dst, sizeof dst), 0) << r.page << "/" << r.entry;
        EXPECT_EQ(memcmp(src, r.src, sizeof src), 0) << r.page << "/" << r.entry;
        EXPECT_EQ(e.picture[0] != 0, r.dst[2] != 0) << r.page << "/" << r.entry;
    }
    const PageViewPage& p0 = gutil_pageview_pages[0];
    EXPECT_EQ(p0.entries[2].picture, p0.entries[3].picture);
    EXPECT_EQ(p0.entries[2].picture, p0.entries[4].picture);
    for (int e = 2; e < 14; e++) {
        const PageViewEntry& x = gutil_pageview_pages[5].entries[e];
        EXPECT_EQ(x.picture, gutil_pageview_pages[5].entries[1].picture) << e;
        EXPECT_EQ(x.src_w * 1000 + x.src_h, 64070) << e << ": a further 64 x 70 cell";
    }

    EXPECT_EQ(drain(), (Msgs{{1201, &v_.base}})) << "init sends 1201 with the viewer as sender";
}

TEST_F(page_view, ListInput) {
    struct Case {
        int32_t page;
        std::set<int32_t> buttons;
        int32_t want_page, want_detail, sound;
    } cases[] = {
        {0, {12}, 9, 0, 1},
        {9, {14}, 0, 0, 1},
        {4, {12}, 3, 0, 1},
        {4, {14}, 5, 0, 1},
        {4, {16}, 4, 1, 2},
        {4, {16, 12, 14}, 4, 1, 2},   // the first matching button only
        {4, {}, 4, 0, -1},
    };
    drain();
    for (const Case& c : cases) {
        v_.page = c.page, v_.detail = 0, v_.entry = 3;
        press(c.buttons);
        EXPECT_EQ(v_.page, c.want_page) << c.page;
        EXPECT_EQ(v_.detail, c.want_detail) << c.page;
        if (c.want_detail) {
            EXPECT_EQ(v_.entry, 0) << "opens at entry 0 whatever was shown before";
        }
        EXPECT_EQ(g_sounds, c.sound < 0 ? std::vector<int32_t>{} : std::vector<int32_t>{c.sound});
        settle();
    }
    EXPECT_TRUE(drain().empty());

    // Back leaves: the viewer fades out over 15 frames, taking no key, and then ends.
    v_.page = 6, v_.detail = 0;
    press({17, 16});
    EXPECT_EQ(v_.detail, 0);
    EXPECT_EQ(g_sounds, std::vector<int32_t>{8});
    EXPECT_TRUE(drain().empty());
    EXPECT_FLOAT_EQ(gutil_pageview_shown(), 1.0f);
    for (int f = 1; f < 15; f++) {
        press({16, 12});
        EXPECT_TRUE(drain().empty()) << f;
        EXPECT_FLOAT_EQ(gutil_pageview_shown(), (15 - f) / 15.0f) << f;
        EXPECT_EQ(v_.page, 6);
        EXPECT_EQ(v_.detail, 0);
    }
    press({});
    EXPECT_EQ(drain(), (Msgs{{101, &v_.base}}));
    // Gone: it draws nothing more and takes no key until it opens again.
    EXPECT_FLOAT_EQ(gutil_pageview_shown(), 0.0f);
    draw();
    EXPECT_TRUE(g_draws.empty());
    press({17});
    EXPECT_TRUE(drain().empty());
    // Opened again, the list fades in over 8 frames, taking no key, as the page turns do.
    gutil_pageview_init(&v_.base);
    drain();
    for (int f = 0; f < 8; f++) {
        EXPECT_FLOAT_EQ(gutil_pageview_shown(), f / 8.0f) << f;
        press({16, 17, 14});
        EXPECT_TRUE(g_sounds.empty()) << f;
        EXPECT_EQ(v_.detail, 0) << f;
    }
    EXPECT_FLOAT_EQ(gutil_pageview_shown(), 1.0f);
    press({14});
    EXPECT_EQ(g_sounds, std::vector<int32_t>{1}) << "keys act once the list stands";
}

TEST_F(page_view, EntryInput) {
    struct Case {
        int32_t page, entry;
        std::set<int32_t> buttons;
        int32_t want_entry, want_detail, sound;
    } cases[] = {
        {8, 1, {14}, 1, 1, -1},   // the last entry of page 8
        {8, 0, {12}, 0, 1, -1},   // its first
        {8, 0, {14}, 1, 1, 1},
        {8, 1, {12}, 0, 1, 1},
        {5, 12, {14}, 13, 1, 1},
        {5, 13, {14}, 13, 1, -1},
        {5, 13, {17, 12}, 13, 0, 8},
    };
    for (const Case& c : cases) {
        v_.page = c.page, v_.detail = 1, v_.entry = c.entry;
        press(c.buttons);
        EXPECT_EQ(v_.entry, c.want_entry) << c.page << "/" << c.entry;
        EXPECT_EQ(v_.detail, c.want_detail) << c.page << "/" << c.entry;
        EXPECT_EQ(v_.page, c.page) << "the page stays selected";
        EXPECT_EQ(g_sounds, c.sound < 0 ? std::vector<int32_t>{} : std::vector<int32_t>{c.sound});
        settle();
    }
    drain();
    v_.page = 2, v_.detail = 1, v_.entry = 4;
    press({17});
    EXPECT_EQ(drain(), Msgs{}) << "back in the entry view sends nothing";
    settle();
    press({16});
    EXPECT_EQ(v_.page, 2);
    EXPECT_EQ(v_.entry, 0);
}

// Opening a page and going back turn the view: the view left fades out over 8 frames, then the view
// opened fades in over 8; no key acts meanwhile, and the first frame after the turn takes keys again.
TEST_F(page_view, TurnFadesOneViewOutAndTheOtherIn) {
    drain();
    const PageViewData& d = *gutil_data().pageview;
    const int alpha = (int)(d.screen_colour >> 24);
    // The list frame's or the page frame's line, its colour's alpha k eighths of the screen colour's.
    const auto frame_line = [&](bool list, int k) {
        const uint32_t word = (d.screen_colour & 0xffffffu) | ((uint32_t)((alpha * k + 4) / 8) << 24);
        const std::string c = k == 8 ? "screen" : fmt("%02x%02x%02x%02x", word >> 24, (word >> 16) & 255,
                                                       (word >> 8) & 255, word & 255);
        return list ? fmt("frame 0 134 10 4800 216 252 %s 3", c.c_str()) : fmt("frame 0 50 50 4800 380 172 %s 3", c.c_str());
    };
    struct Case {
        int32_t detail, key;   // the view turned from and the key that turns it
        int32_t sound;
    } cases[] = {{0, 16, 2}, {1, 17, 8}};
    for (const Case& c : cases) {
        v_.page = 3, v_.detail = c.detail, v_.entry = 2;
        press({c.key});
        const int32_t after = !c.detail;
        EXPECT_EQ(v_.detail, after);
        EXPECT_EQ(g_sounds, std::vector<int32_t>{c.sound});
        // Frame by frame: the view left at 8/8 .. 1/8, then the view opened at 0/8 .. 7/8.
        for (int f = 0; f < 16; f++) {
            draw();
            ASSERT_FALSE(g_draws.empty()) << f;
            const bool left = f < 8;
            const int k = left ? 8 - f : f - 8;
            const bool list = left ? c.detail == 0 : after == 0;
            EXPECT_EQ(g_draws[0], frame_line(list, k)) << c.key << " frame " << f;
            // A page's lines fade with its frame: white, at the same eighths.
            if (!list && k < 8) {
                EXPECT_EQ(g_draws[1], fmt("text4 60 64 4800 %s 0 0 0 %02xffffff",
                                          ptr(gutil_pageview_pages[3].entries[v_.entry].lines[0]).c_str(), (255 * k + 4) / 8))
                    << c.key << " frame " << f;
            }
            press({12, 14, 16, 17});
            EXPECT_TRUE(g_sounds.empty()) << "no key acts while the view turns, frame " << f;
            EXPECT_EQ(v_.detail, after) << f;
            EXPECT_EQ(v_.page, 3) << f;
        }
        draw();
        EXPECT_EQ(g_draws[0], frame_line(after == 0, 8)) << "whole after the turn";
        press({14});
        EXPECT_FALSE(g_sounds.empty()) << "keys act once the view stands";
        settle();
    }
    EXPECT_TRUE(drain().empty());
}

TEST_F(page_view, ListViewDraw) {
    const PageViewData& d = *gutil_data().pageview;
    v_.page = 3;
    std::vector<std::string> want = {"frame 0 134 10 4800 216 252 screen 3"};
    for (int g = 0; g < 10; g++)
        want.push_back(fmt("text3 165 %d 4800 %s 0 0 0 screen", 14 + 24 * g, ptr(d.titles[g]).c_str()));
    want.push_back("icon 165 85 4800 100 marks 3");
    want.push_back("frame 0 360 242 4800 116 20 screen 3");
    const std::string label_a = fmt("text3 384 236 4800 %s 0 -2 0 screen", ptr(d.label_a).c_str());
    const std::string label_b = fmt("text3 444 236 4800 %s 0 -2 0 screen", ptr(d.label_b).c_str());

    draw();   // the prompt texture is requested, not ready yet
    std::vector<std::string> first = want;
    first.push_back(label_a);
    first.push_back(label_b);
    EXPECT_EQ(g_draws, first);
    EXPECT_EQ(reg_.keys[0], d.prompt_textures[1]) << "the second prompt texture";

    draw();
    want.push_back("sprite 360 244 4800 19 16 tex0 screen 0 4 7 24 20 1");
    want.push_back(label_a);
    want.push_back("sprite 420 244 4800 19 16 tex0 screen 0 4 57 24 20 1");
    want.push_back(label_b);
    EXPECT_EQ(g_draws, want);
    EXPECT_EQ(g_loads, 1);
}

TEST_F(page_view, EntryViewDraw) {
    const PageViewData& d = *gutil_data().pageview;
    // Textures are made in the order of their first ready poll: the prompt (tex0) from the second
    // draw on, each picture from its second request on.
    struct Case {
        int32_t page, entry;
        const char* picture;   // the sprite line
        int tex[2];            // the picture's texture in the two passes, -1 for none drawn
        bool up, down;
    } cases[] = {
        {0, 0, nullptr, {-1, -1}, false, true},
        {0, 2, "sprite 253 120 4800 160 91 tex%d screen 1 0 266 160 91 1", {-1, 1}, true, true},
        {0, 4, "sprite 312 140 4800 102 70 tex%d screen 1 160 340 102 70 1", {1, 1}, true, false},
        {5, 1, "sprite 350 140 4800 64 70 tex%d screen 1 0 280 64 70 1", {-1, 2}, true, true},
        {9, 1, nullptr, {-1, -1}, true, false},
    };
    int draws = 0;
    for (const Case& c : cases) {
        v_.page = c.page, v_.detail = 1, v_.entry = c.entry;
        const PageViewEntry& e = gutil_pageview_pages[c.page].entries[c.entry];
        for (int pass = 0; pass < 2; pass++, draws++) {
            std::vector<std::string> want = {"frame 0 50 50 4800 380 172 screen 3"};
            for (int l = 0; l < 5; l++)
                want.push_back(fmt("text 60 %d 4800 %s 0 0", 64 + 25 * l, ptr(e.lines[l]).c_str()));
            if (c.tex[pass] >= 0) want.push_back(fmt(c.picture, c.tex[pass]));
            if (c.up) want.push_back("markA 240 50 4800 100 marks 3");
            // The two scroll marks are one kind of mark: one colour, the marks' (the cursor's).
            if (c.down) want.push_back("markB 240 222 4800 100 marks 3");
            want.push_back("frame 0 374 234 4800 56 20 screen 3");
            if (draws > 0) want.push_back("sprite 374 236 4800 19 16 tex0 screen 0 4 57 24 20 1");
            want.push_back(fmt("text3 398 228 4800 %s 0 -2 0 screen", ptr(d.label_b).c_str()));
            draw();
            EXPECT_EQ(g_draws, want) << c.page << "/" << c.entry << " pass " << pass;
        }
    }
    EXPECT_EQ(g_loads, 3) << "the prompt and two pictures, each read once";
}

TEST_F(page_view, Messages) {
    EXPECT_EQ(drain(), (Msgs{{1201, &v_.base}}));
    const uint64_t before = ncls_task_heap.used;
    gutil_pageview_post_1202(&v_.base);
    auto* m = (NclsMessage*)ncls_list_element_at(&parent_.messages, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(ncls_task_heap.used - before, 24u + 24u) << "a 24-byte copy and its queue node";
    EXPECT_EQ(drain(), (Msgs{{1202, &v_.base}}));
    v_.base.ops->terminate(&v_.base);
    EXPECT_EQ(v_.base.running, 0);
    EXPECT_EQ(drain(), (Msgs{{1202, &v_.base}})) << "stopping the viewer posts 1202";

    // Without a parent nothing is taken from the heap and nothing is posted.
    PageViewTask alone;
    gutil_pageview_ctor(&alone);
    const uint64_t used = ncls_task_heap.used;
    gutil_pageview_init(&alone.base);
    gutil_pageview_post_1202(&alone.base);
    EXPECT_EQ(ncls_task_heap.used, used);
    gutil_pageview_dtor(&alone);
}

TEST_F(page_view, FallbackWhenTheHeapIsFull) {
    drain();
    const uint64_t before = ncls_task_heap.used;
    // The parent's queue takes its nodes from a heap of its own, so that a full task heap refuses
    // only the copies.
    ncls_test::Region queue_heap(1 << 16);
    parent_.messages.heap = &queue_heap.heap;
    std::vector<void*> filler;
    while (void* p = ncls_alloc(nullptr, 8)) filler.push_back(p);
    const auto send_all = [&] {
        gutil_pageview_post_1202(&v_.base);
        gutil_pageview_post_1202(&v_.base);
        gutil_pageview_init(&v_.base);
        opened();
        v_.detail = 0;
        press({17});
        for (int f = 0; f < 15; f++) press({});   // its fade out, then 101
    };
    send_all();
    ASSERT_EQ(parent_.messages.count, 4u);
    std::vector<NclsMessage*> got;
    for (uint64_t i = 0; i < 4; i++) got.push_back((NclsMessage*)ncls_list_element_at(&parent_.messages, i));
    for (NclsMessage* m : got) {
        EXPECT_EQ(m->id, 200);
        EXPECT_EQ(m->sender, nullptr);
    }
    EXPECT_EQ(got[0], got[1]) << "one fallback message serves every exhaustion of a sender";
    EXPECT_NE(got[0], got[2]) << "each send operation keeps its own";
    EXPECT_NE(got[2], got[3]);
    drain();

    // A queue that refuses the copy: it is destroyed and its block freed.
    for (void* p : filler) ncls_free(nullptr, p);
    ncls_heap_set_region(&queue_heap.heap, queue_heap.base(), 0);
    send_all();
    EXPECT_EQ(parent_.messages.count, 0u);
    EXPECT_EQ(ncls_task_heap.used, before);
    parent_.messages.heap = &ncls_task_heap;
}

TEST_F(page_view, DestroyThroughEitherBaseFreesTheObject) {
    const uint64_t before = ncls_task_heap.used;
    for (int through_interface = 0; through_interface < 2; through_interface++) {
        auto* t = (PageViewTask*)plt_operator_new(sizeof(PageViewTask));
        gutil_pageview_ctor(t);
        NclsMessage m;
        ncls_msg_ctor(&m, nullptr);
        ASSERT_TRUE(ncls_post_message(nullptr, &t->base, &m));
        ASSERT_GT(ncls_task_heap.used, before);
        if (through_interface)
            t->iface.ops->destroy_and_delete(&t->iface);
        else
            t->base.ops->destroy_and_delete(&t->base);
        EXPECT_EQ(ncls_task_heap.used, before) << through_interface << ": the queue's node released";
    }
}

// Title records 1200 run on the viewer's tables: their interface and their three values lie where
// the viewer's interface, page, view and entry do, and the interface finds its record.
TEST(page_view_records, Task1200LaysOutAsTheViewer) {
    static NclsTask1200 t;
    static PageViewTask v;
    const auto at = [](const void* object, const void* field) { return (const char*)field - (const char*)object; };
    EXPECT_EQ(at(&t, &t.iface), at(&v, &v.iface));
    EXPECT_EQ(at(&t, &t.value_a), at(&v, &v.page));
    EXPECT_EQ(at(&t, &t.value_b), at(&v, &v.detail));
    EXPECT_EQ(at(&t, &t.value_c), at(&v, &v.entry));
    PageViewTask* owner = ncls_iface_owner<PageViewTask, &PageViewTask::iface>(&v.iface);
    EXPECT_EQ(owner, &v);
}
