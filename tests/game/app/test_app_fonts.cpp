// The application's fonts on doubles of the font layer: which slot a load fills, the glyph
// renderer it gets, what a release lets go of and keeps, the slot a draw picks, and a draw's
// temporary size and the scene engines' smaller texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/app/app.h"
#include "game/foundation/app_flags.h"
#include "game/foundation/handle_table.h"
#include "game/packages/pkg_fs.h"
#include "platform_modules/plt.h"
#include "tests/game/app/app_env.h"

namespace {

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

// A render resource as the counting routines see it: the count at +160.
struct alignas(8) Resource {
    uint8_t bytes[208] = {};
    Resource() { set_refs(1); }
    int32_t refs() const {
        int32_t r;
        memcpy(&r, bytes + 160, 4);
        return r;
    }
    void set_refs(int32_t r) { memcpy(bytes + 160, &r, 4); }
    EngineTexture* tex() { return (EngineTexture*)bytes; }
};

// Each test's own pages: the handle table keeps released first pages for the rest of the process.
Resource* g_pages;
struct Loaded {
    GameFont* font;
    StreamObject* stream;
    uint32_t refs_during;   // the stream's count while the font layer reads it
};
std::vector<Loaded> g_loads;

struct Drawn {
    GlyphRenderer* r;
    uint32_t colour;
    std::string text;
    float x, y, depth, size_x, size_y;
};
std::vector<Drawn> g_draws;

}  // namespace

// The font layer's loader: a loaded font with 16 x 24 cells and one page.
void gtex_font_load(GameFont* font, const StreamHandle* stream) {
    g_loads.push_back({font, stream->obj, stream->obj ? stream->obj->refs : 0});
    font->loaded = 1;
    font->cell_width_px = 16;
    font->cell_height_px = 24;
    const size_t n = g_loads.size() - 1;
    font->pages.items = (EngineTexture**)plt_operator_new(sizeof(EngineTexture*));
    font->pages.items[0] = g_pages[n % 4].tex();
    font->pages.count = font->pages.capacity = 1;
    g_pages[n % 4].set_refs(g_pages[n % 4].refs() + 1);   // the font's own reference
}

void gtex_text_draw(GlyphRenderer* r, uint32_t colour, const char* text, float x, float y, float depth) {
    g_draws.push_back({r, colour, text, x, y, depth, r->size_x, r->size_y});
}

namespace {

class app_fonts : public ::testing::Test {
  protected:
    void SetUp() override {
        g_loads.clear();
        g_draws.clear();
        app_ = app_instance();
        app_fonts_release(app_);
        g_pages = new Resource[4];
        memset(streams_, 0, sizeof streams_);
        for (StreamObject& s : streams_) s.refs = 1;   // the test's own reference
        app_game_selector = {3, 3};
    }
    void TearDown() override { app_fonts_release(app_); }
    StreamHandle handle(int i) { return {&streams_[i]}; }
    GameApp* app_ = nullptr;
    StreamObject streams_[3];
};

}  // namespace

TEST_F(app_fonts, LoadFillsTheSlotAfterTheIndex) {
    for (int32_t bad : {3, -1, 7}) {
        const StreamHandle h = handle(0);
        app_font_load(app_, &h, bad);
    }
    EXPECT_TRUE(g_loads.empty());
    for (const FontSlot& s : app_->fonts) {
        EXPECT_EQ(s.stream.obj, nullptr);
        EXPECT_EQ(s.font.renderer, nullptr);
    }
    EXPECT_EQ(streams_[0].refs, 1u);

    const StreamHandle h = handle(1);
    app_font_load(app_, &h, 0);
    FontSlot& s = app_->fonts[1];
    ASSERT_EQ(g_loads.size(), 1u);
    EXPECT_EQ(g_loads[0].font, &s.font);
    EXPECT_EQ(g_loads[0].stream, &streams_[1]);
    EXPECT_EQ(g_loads[0].refs_during, 3u) << "the test's, the slot's and the loader's copy";
    EXPECT_EQ(streams_[1].refs, 2u) << "the copy is released, the slot keeps one";
    EXPECT_EQ(s.stream.obj, &streams_[1]);
    ASSERT_NE(s.font.renderer, nullptr);
    EXPECT_EQ(s.font.renderer->font, &s.font);
    EXPECT_EQ(s.font.renderer->size_x, 16.0f) << "the glyph renderer starts at the cell size";
    EXPECT_EQ(s.font.renderer->size_y, 24.0f);

    // Index 0 reaches slot 1; 3 and negative indices slot 0, which is empty.
    struct Case {
        int32_t index;
        GlyphRenderer* want;
    } cases[] = {{0, s.font.renderer}, {1, nullptr}, {2, nullptr}, {3, nullptr}, {-1, nullptr}};
    for (const Case& k : cases) EXPECT_EQ(app_font_renderer(app_, k.index), k.want) << k.index;
    app_->fonts[0].font.renderer = (GlyphRenderer*)&g_draws;   // marks slot 0 for the look-up only
    EXPECT_EQ(app_font_renderer(app_, 3), (GlyphRenderer*)&g_draws);
    EXPECT_EQ(app_font_renderer(app_, -1), (GlyphRenderer*)&g_draws);
    app_->fonts[0].font.renderer = nullptr;
}

// A release hands each stream back, drops the slots' references and renderers, keeps each font's
// first page in the handle table and empties the font's pages.
TEST_F(app_fonts, ReleaseLetsTheSlotsGoAndKeepsTheFirstPages) {
    app_fonts_release(app_);   // all empty: nothing happens
    const int kept = handle_table_instance()->count;
    for (int i = 0; i < 3; i++) {
        const StreamHandle h = handle(i);
        app_font_load(app_, &h, i);
    }
    for (int i = 0; i < 3; i++) EXPECT_EQ(g_pages[i].refs(), 2) << "the test's and the font's";
    app_fonts_release(app_);
    for (int i = 0; i < 3; i++) {
        const FontSlot& s = app_->fonts[i + 1];
        EXPECT_EQ(streams_[i].refs, 1u) << i;
        EXPECT_EQ(s.stream.obj, nullptr);
        EXPECT_EQ(s.font.renderer, nullptr);
        EXPECT_EQ(s.font.pages.count, 0u);
        EXPECT_EQ(g_pages[i].refs(), 2) << "the font's reference went to the handle table";
    }
    EXPECT_EQ(handle_table_instance()->count, kept + 3);

    // The same page released again is kept once.
    const StreamHandle h = handle(0);
    g_loads.resize(0);   // the next load takes page 0 again
    app_font_load(app_, &h, 0);
    EXPECT_EQ(g_pages[0].refs(), 3);
    app_fonts_release(app_);
    EXPECT_EQ(g_pages[0].refs(), 2);
    EXPECT_EQ(handle_table_instance()->count, kept + 3);
}

// Where a drawn text's baseline falls: a cell hangs from its top, which its glyph record puts that
// far above the baseline, at the drawn size over the cell height; the scene engines draw it at three
// quarters of the size, 8 pixels lower.
TEST_F(app_fonts, BaselineOfATextAtASize) {
    const StreamHandle h = handle(0);
    app_font_load(app_, &h, 0);
    GameFont& f = app_->fonts[1].font;
    uint8_t table[48] = {};
    table[8] = 1;                                // one glyph
    table[24 + 8] = 'A';                         // its code
    table[24 + 22] = 18;                         // its top: 18 of the 24 rows above the baseline
    f.glyph_table = table;
    f.glyph_count = 1;
    struct Case {
        int32_t program;
        float size, baseline;
    } cases[] = {{3, 40.0f, 30.0f}, {0, 32.0f, 24.0f}, {1, 40.0f, 8.0f + 30.0f * 18 / 24}, {2, 64.0f, 8.0f + 36.0f}};
    for (const Case& k : cases) {
        app_game_selector = {k.program, k.program};
        float b = -1;
        ASSERT_TRUE(app_text_baseline("A", 0, k.size, &b)) << k.program;
        EXPECT_FLOAT_EQ(b, k.baseline) << "program " << k.program << " at " << k.size;
    }
    float b = -1;
    EXPECT_FALSE(app_text_baseline("A", 2, 40.0f, &b)) << "a slot with no font";
    f.glyph_table = nullptr;
    f.glyph_count = 0;
}

TEST_F(app_fonts, DrawAtATemporarySize) {
    const StreamHandle h = handle(0);
    app_font_load(app_, &h, 1);
    GlyphRenderer* r = app_->fonts[2].font.renderer;
    ASSERT_NE(r, nullptr);
    const char* mark = "\xE3\x8A\xA5 marked";   // U+32A5
    struct Case {
        int32_t program;
        const char* text;
        float base;
        float size, x, y;   // as drawn
        float after;
    } cases[] = {
        {3, "plain", 18.0f, 20.0f, 100, 50, 18.0f},
        {0, "plain", 18.6f, 20.0f, 100, 50, 18.0f},   // the saved size is truncated
        {1, "plain", 18.0f, 15.0f, 108, 58, 18.0f},
        {2, "plain", 18.0f, 15.0f, 108, 58, 18.0f},
        {1, mark, 18.0f, 20.0f, 100, 50, 18.0f},
        {2, "\xE3\x8A\xA4", 18.0f, 20.0f, 100, 50, 18.0f},
        {2, "\xE3\x8A\xA6", 18.0f, 20.0f, 100, 50, 18.0f},
        {2, "\xE3\x8A\xA7", 18.0f, 15.0f, 108, 58, 18.0f},   // U+32A7 is no mark
    };
    for (const Case& k : cases) {
        g_draws.clear();
        app_game_selector = {k.program, k.program};
        app_font_set_size(r, k.base);
        app_draw_text(100, 50, 15, 0x11223344u, k.text, 1, 20.0f);
        ASSERT_EQ(g_draws.size(), 1u);
        const Drawn& d = g_draws[0];
        EXPECT_EQ(d.r, r);
        EXPECT_EQ(d.colour, 0x11223344u);
        EXPECT_EQ(d.text, k.text);
        EXPECT_EQ(d.size_x, k.size) << k.program << " " << k.text;
        EXPECT_EQ(d.size_y, k.size);
        EXPECT_EQ(d.x, k.x);
        EXPECT_EQ(d.y, k.y);
        EXPECT_EQ(d.depth, 1.5f) << "the scale in tenths";
        EXPECT_EQ(r->size_x, k.after);
        EXPECT_EQ(r->size_y, k.after);
    }
    // No font in the slot: nothing is drawn.
    g_draws.clear();
    app_draw_text(0, 0, 10, 0, "x", 3, 12.0f);
    EXPECT_TRUE(g_draws.empty());
}
