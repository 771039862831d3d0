// The save-slot dialog on the null back end: the panels of the list view (title bar, the four
// rows from the first visible one, the highlight over the selected row) and of the confirmation
// view (two buttons, the highlight over the choice), both panel styles, the highlight's pulse, and
// the texts through a loaded fixture font (recorded by a text-drawing double), with every position
// worked out by hand for a 1920x1080 screen.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "game/foundation/game_data.h"
#include "game/foundation/heaps.h"
#include "game/gfx/gfx_2d.h"
#include "game/render/gfx_draw.h"
#include "game/save/save_dialog.h"
#include "game/services/gsys_data.h"
#include "game/textures/gtex_font.h"
#include "tests/game/render/recording_env.h"
#include "tests/game/textures/font_fixture.h"

GFX_TEST_ENV();

using namespace recording_test;

namespace {

struct TextDraw {
    std::string text;
    float x, y, depth, size_x, size_y;
    uint32_t colour;
    bool on_heaps;   // the text lives on the game heaps (a formatted line)
    float base_x, base_y, clip_right, clip_bottom;
    int16_t line_height;
};
std::vector<TextDraw> g_texts;

}  // namespace

// Records what the dialog draws in place of the glyph layout.
void gtex_text_draw(GlyphRenderer* r, uint32_t colour, const char* text, float x, float y, float depth) {
    g_texts.push_back({text, x, y, depth, r->size_x, r->size_y, colour, gmem_owner(text) != nullptr, r->base_size_x,
                       r->base_size_y, r->wrap_right, r->wrap_bottom, r->line_height});
}

namespace {

void two_d() {
    static std::once_flag once;
    std::call_once(once, [] {
        on_guest([] {
            gtex_keyed_object_get(gdev_device, 7);
            gtex_2d_setup();
        });
    });
}

// A frame with one pass open on the device's framebuffer, on a 1920x1080 screen.
struct Frame {
    RendererContext* ctx;
    uint32_t saved_w, saved_h;
    uint64_t first;
    explicit Frame(RendererContext* c) : ctx(c) {
        saved_w = gdev_device->output_width;
        saved_h = gdev_device->output_height;
        gdev_device->output_width = 1920;
        gdev_device->output_height = 1080;
        rdr_context_instance = ctx;
        ctx->background_release = 0;
        gdev_frame_begin(ctx);
        RenderTargetSet* fb = (RenderTargetSet*)gdev_device->objects[kGfxFramebuffer0];
        rdr_context_set_render_target(ctx, &fb);
        gdev_commit_bindings(ctx);
        first = ctx->list->items.count;
    }
    ~Frame() {
        gdev_device->output_width = saved_w;
        gdev_device->output_height = saved_h;
        rdr_context_instance = nullptr;
    }
    // The colour quads and lines recorded since the frame opened.
    std::vector<const DrawItem*> quads() const {
        std::vector<const DrawItem*> v;
        for (uint64_t i = first; i < ctx->list->items.count; i++)
            if (ctx->list->items.items[i].kind == kItemQuad) v.push_back(&ctx->list->items.items[i]);
        return v;
    }
};

const ColourVertex* vertices(const DrawItem* d) { return (const ColourVertex*)(uintptr_t)d->params.quad.vertices; }

// A one-colour rectangle (x0, y0)-(x1, y1) of colour c.
void expect_rect(const DrawItem* d, float x0, float y0, float x1, float y1, uint32_t c) {
    ASSERT_EQ(d->params.quad.vertex_count, 4u);
    const ColourVertex* v = vertices(d);
    const float want[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(v[i].x, want[i][0]) << i;
        EXPECT_EQ(v[i].y, want[i][1]) << i;
        EXPECT_EQ(v[i].z, 1.0f);
        EXPECT_EQ(v[i].colour, c) << i;
    }
}

void expect_line(const DrawItem* d, float x0, float y0, float x1, float y1, uint32_t c) {
    ASSERT_EQ(d->params.quad.vertex_count, 2u);
    EXPECT_EQ(d->params.quad.primitive, 1) << "lines";
    const ColourVertex* v = vertices(d);
    EXPECT_EQ(v[0].x, x0);
    EXPECT_EQ(v[0].y, y0);
    EXPECT_EQ(v[1].x, x1);
    EXPECT_EQ(v[1].y, y1);
    EXPECT_EQ(v[0].colour, c);
}

// A plain panel: the fill, then its outline from (x + 1, y + 1) to (x + w, y + h).
void expect_panel(const std::vector<const DrawItem*>& q, size_t at, float x, float y, float w, float h, uint32_t fill) {
    SCOPED_TRACE(at);
    ASSERT_GE(q.size(), at + 5);
    expect_rect(q[at], x, y, x + w, y + h, fill);
    expect_line(q[at + 1], x + 1, y + 1, x + w, y + 1, 0xffffffffu);
    expect_line(q[at + 2], x + w, y + 1, x + w, y + h, 0xffffffffu);
    expect_line(q[at + 3], x + 1, y + 1, x + 1, y + h, 0xffffffffu);
    expect_line(q[at + 4], x + 1, y + h, x + w, y + h, 0xffffffffu);
}

struct Dialog {
    SaveJob job = {};
    std::vector<SaveSlotEntry> entries;
    SaveSlotTable table = {};
    Dialog(RendererContext* ctx, size_t n) : entries(n) {
        job.frame_colour = 0xffffffffu;
        job.fill_colour = 0xff000000u;
        job.renderer = ctx;
        for (size_t i = 0; i < n; i++) entries[i].slot_id = (uint32_t)i + 1;
        table.slot_count = (uint32_t)n;
        table.entries = {entries.data(), entries.data() + n, entries.data() + n};
    }
};

// |sin(0.05)| x 0.5 x 255 = 6.37: alpha 6.
constexpr uint32_t kFirstHighlight = 0x06ffffffu;

TEST(save_dialog, list_view_rows_from_the_first_visible_one) {
    Context ctx;
    two_d();
    on_guest([&] {
        Frame f(ctx);
        Dialog d(ctx, 6);
        d.job.first_visible_row = 1;
        d.table.selected = 2;
        gsys_select_cursor_phase = 0;
        g_texts.clear();
        gsys_slot_select_record(&d.job, &d.table);
        EXPECT_TRUE(g_texts.empty()) << "no font: panels only";
        const std::vector<const DrawItem*> q = f.quads();
        // u = trunc(1080 / 20) = 54; the title bar is u + 10 = 64 high; rows R = (1080 - 64) / 4 =
        // 254 apart by R + 2 from 64: 64, 320, 576, 832, each panel 1916 by 250.
        ASSERT_EQ(q.size(), 6u * 5);
        expect_panel(q, 0, 0, 0, 1920, 64, 0xff000000u);
        expect_panel(q, 5, 2, 66, 1916, 250, 0xff000000u);
        expect_panel(q, 10, 2, 322, 1916, 250, 0xff000000u);
        expect_panel(q, 15, 2, 322, 1916, 250, kFirstHighlight);   // entry 2 is the second row
        expect_panel(q, 20, 2, 578, 1916, 250, 0xff000000u);
        expect_panel(q, 25, 2, 834, 1916, 250, 0xff000000u);
        EXPECT_FLOAT_EQ(gsys_select_cursor_phase, 0.05f);
        // The view matrix is the engine's start-up matrix.
        EXPECT_EQ(memcmp(ctx->view, gsys_layer_matrix, sizeof ctx->view), 0);
    });
}

TEST(save_dialog, rows_stop_at_the_last_entry_and_an_empty_table_draws_no_panel) {
    Context ctx;
    two_d();
    on_guest([&] {
        {
            Frame f(ctx);
            Dialog d(ctx, 3);
            d.job.first_visible_row = 1;
            d.table.selected = 0;   // above the visible rows: no highlight
            gsys_slot_select_record(&d.job, &d.table);
            const std::vector<const DrawItem*> q = f.quads();
            ASSERT_EQ(q.size(), 3u * 5);
            expect_panel(q, 10, 2, 322, 1916, 250, 0xff000000u);
        }
        {
            Frame f(ctx);
            Dialog d(ctx, 0);
            d.job.dialog_open = 1;
            gsys_select_cursor_phase = 1.0f;
            gsys_slot_select_record(&d.job, &d.table);
            EXPECT_TRUE(f.quads().empty());
            EXPECT_EQ(gsys_select_cursor_phase, 1.0f) << "no highlight, no pulse";
        }
    });
}

TEST(save_dialog, confirmation_buttons_and_the_chosen_one) {
    Context ctx;
    two_d();
    // u = 54: buttons 378 by 108 at y = 1080 - 162 = 918, x = 960 - 432 = 528 and 960 + 54 = 1014.
    for (uint32_t choice : {0u, 1u, 7u}) {
        SCOPED_TRACE(choice);
        on_guest([&] {
            Frame f(ctx);
            Dialog d(ctx, 2);
            d.job.dialog_open = 1;
            d.job.dialog_choice = choice;
            gsys_select_cursor_phase = 0;
            gsys_slot_select_record(&d.job, &d.table);
            const std::vector<const DrawItem*> q = f.quads();
            ASSERT_EQ(q.size(), 3u * 5);
            expect_panel(q, 0, 528, 918, 378, 108, 0xff000000u);
            expect_panel(q, 5, 1014, 918, 378, 108, 0xff000000u);
            expect_panel(q, 10, choice == 0 ? 528 : 1014, 918, 378, 108, kFirstHighlight);
        });
    }
}

TEST(save_dialog, the_banded_panel) {
    Context ctx;
    two_d();
    on_guest([&] {
        Frame f(ctx);
        gsys_dialog_panel_draw(1, 0x12345678u, 0xff8040c0u, 10, 20, 400, 100);
        const std::vector<const DrawItem*> q = f.quads();
        ASSERT_EQ(q.size(), 7u);
        // F: alpha (255 x 20) >> 8 = 19; Q: alpha 255 >> 2 = 63; the fill colour is not used.
        const uint32_t full = 0xff8040c0u, F = 0x138040c0u, Q = 0x3f8040c0u;
        struct Want {
            float x0, y0, x1, y1;
            uint32_t c[4];
        } want[7] = {
            {10, 20, 110, 28, {Q, full, F, F}},       {410, 20, 310, 28, {Q, full, F, F}},
            {110, 20, 310, 28, {full, full, F, F}},   {10, 28, 410, 112, {F, F, F, F}},
            {10, 112, 110, 120, {F, F, Q, full}},     {410, 112, 310, 120, {F, F, Q, full}},
            {110, 112, 310, 120, {F, F, full, full}},
        };
        for (int k = 0; k < 7; k++) {
            SCOPED_TRACE(k);
            const ColourVertex* v = vertices(q[k]);
            const float xy[4][2] = {{want[k].x0, want[k].y0},
                                    {want[k].x1, want[k].y0},
                                    {want[k].x0, want[k].y1},
                                    {want[k].x1, want[k].y1}};
            for (int i = 0; i < 4; i++) {
                EXPECT_EQ(v[i].x, xy[i][0]) << i;
                EXPECT_EQ(v[i].y, xy[i][1]) << i;
                EXPECT_EQ(v[i].colour, want[k].c[i]) << i;
            }
        }
    });
}

TEST(save_dialog, the_highlight_pulses_between_0_and_half_the_frame_alpha) {
    gsys_select_cursor_phase = 6.25f;
    // 6.30 - 6.2831855 = 0.0168: |sin| x 127.5 = 2.14.
    EXPECT_EQ(gsys_select_highlight(0xff102030u), 0x02102030u);
    EXPECT_NEAR(gsys_select_cursor_phase, 0.0168145f, 1e-6);
    gsys_select_cursor_phase = 0;
    uint32_t most = 0, least = 255;
    for (int i = 0; i < 126; i++) {   // two periods of |sin| at 0.05 a frame
        const uint32_t a = gsys_select_highlight(0xffffffffu) >> 24;
        most = std::max(most, a);
        least = std::min(least, a);
    }
    EXPECT_EQ(most, 127u);   // trunc(127.5 x sin near pi / 2)
    EXPECT_EQ(least, 1u);    // nearest pi: |sin(3.15)| x 127.5 = 1.07
    // Half of a frame colour's own alpha: 0x80 at phase 1 gives trunc(sin(1) x 64) = trunc(53.85).
    gsys_select_cursor_phase = 0.95f;
    EXPECT_EQ(gsys_select_highlight(0x80ffffffu), 0x35ffffffu);
}

// The dialog's texts of the game data, and a loaded fixture font with 16 x 24 cells.
struct Texts {
    GsysData gsys = gsys_embedded_data;
    GameData data;
    const GameData* saved;
    GameFont font;
    Texts() : data(game_data()), saved(&game_data()) {
        gsys.save_dialog_first_button = "Yes";
        gsys.save_dialog_second_button = "No";
        gsys.save_dialog_prompt = "Sure?";
        gsys.save_dialog_empty = "Empty";
        gsys.save_dialog_messages[0] = "Save?";
        gsys.save_dialog_messages[1] = "Load?";
        gsys.save_dialog_messages[2] = "Drop?";
        gsys.save_dialog_titles[0] = "Save";
        gsys.save_dialog_titles[1] = "Load";
        gsys.save_dialog_titles[2] = "Delete";
        gsys.save_entry_format = "%u:%s";
        gsys.save_date_format = "%04u/%02u/%02u %02u:%02u:%02u";
        data.gsys = &gsys;
        game_data_install(&data);
        const std::string file = font_fixture::font_file(64, 48, 16, 24, {{'A', 1, 9}});
        gtex_font_construct(&font);
        gtex_font_load_memory(&font, file.data(), file.size());
        if (font.pages.count && font.pages.items[0]) font.pages.items[0]->destroy_now = 1;
        g_texts.clear();
    }
    ~Texts() {
        gtex_font_destruct(&font);
        game_data_install(saved);
    }
};

OwnedString borrowed(const char* t) { return {(char*)t, strlen(t), kStringBorrowed}; }

// Six entries: slot 2 dated, 3 never written, 4 with a date but no time, 5 dated.
void fill(Dialog& d) {
    static const char* const names[6] = {"A", "B", "C", "D", "E", "F"};
    static const char* const descs[6] = {"da", "db", "dc", "dd", "de", "df"};
    for (int i = 0; i < 6 && i < (int)d.entries.size(); i++) {
        d.entries[i].title = borrowed(names[i]);
        d.entries[i].description = borrowed(descs[i]);
    }
    const struct {
        size_t at;
        uint32_t date, time;
    } dated[] = {{1, 20261219, 203005}, {3, 20250101, 0}, {4, 19990101, 235959}};
    for (const auto& e : dated)
        if (e.at < d.entries.size()) d.entries[e.at].date = e.date, d.entries[e.at].time = e.time;
}

uint64_t heap_in_use() { return gmem_heaps.small->in_use + gmem_heaps.large->in_use; }

// What one record leaves taken on the game heaps beyond a record without a font (the frame's
// own growth): the texts' share, 0 when every formatted line is freed.
int64_t texts_heap_growth(Dialog& d, GameFont* font) {
    d.job.dialog_font = nullptr;
    uint64_t before = heap_in_use();
    gsys_slot_select_record(&d.job, &d.table);
    const int64_t frame = (int64_t)(heap_in_use() - before);
    d.job.dialog_font = font;
    g_texts.clear();
    before = heap_in_use();
    gsys_slot_select_record(&d.job, &d.table);
    return (int64_t)(heap_in_use() - before) - frame;
}

struct Want {
    const char* text;
    float x, y, size;
};

void expect_texts(const std::vector<Want>& want, uint32_t colour) {
    ASSERT_EQ(g_texts.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        SCOPED_TRACE(want[i].text);
        EXPECT_EQ(g_texts[i].text, want[i].text);
        EXPECT_EQ(g_texts[i].x, want[i].x);
        EXPECT_EQ(g_texts[i].y, want[i].y);
        EXPECT_EQ(g_texts[i].size_x, want[i].size);
        EXPECT_EQ(g_texts[i].size_y, want[i].size);
        EXPECT_EQ(g_texts[i].colour, colour);
    }
}

TEST(save_dialog, the_empty_table_message_centred) {
    Context ctx;
    two_d();
    on_guest([&] {
        Texts t;
        ASSERT_EQ(t.font.loaded, 1);
        Frame f(ctx);
        Dialog d(ctx, 0);
        d.job.dialog_open = 1;   // the empty table wins over the confirmation view
        d.job.frame_colour = 0xff20a0c0u;
        d.job.dialog_font = &t.font;
        gsys_slot_select_record(&d.job, &d.table);
        // s = 54: "Empty" is 5 half cells of 27 = 135 wide: x = 960 - 67.5, y = 540 - 54 / 2.
        expect_texts({{"Empty", 892.5f, 513, 54}}, 0xff20a0c0u);
        ASSERT_EQ(g_texts.size(), 1u);
        // The writer's metrics are the font's cell width and height, its clip the screen.
        EXPECT_EQ(g_texts[0].base_x, 16);
        EXPECT_EQ(g_texts[0].base_y, 24);
        EXPECT_EQ(g_texts[0].line_height, 25);
        EXPECT_EQ(g_texts[0].clip_right, 1919);
        EXPECT_EQ(g_texts[0].clip_bottom, 1079);
        EXPECT_TRUE(f.quads().empty());

        // A font that is not loaded draws no text.
        g_texts.clear();
        GameFont unloaded;
        gtex_font_construct(&unloaded);
        d.job.dialog_font = &unloaded;
        gsys_slot_select_record(&d.job, &d.table);
        EXPECT_TRUE(g_texts.empty());
        gtex_font_destruct(&unloaded);
    });
}

TEST(save_dialog, list_view_texts_and_their_sizes) {
    Context ctx;
    two_d();
    on_guest([&] {
        Texts t;
        Frame f(ctx);
        Dialog d(ctx, 6);
        fill(d);
        d.job.request.kind = 1;
        d.job.first_visible_row = 1;
        d.table.selected = 2;
        EXPECT_EQ(texts_heap_growth(d, &t.font), 0) << "every formatted line freed";
        // Title: 4 half cells of 27 = 108: x = (1920 - 108) / 2, y = (64 - 54) / 2. Rows from
        // T = 64, 320, 576, 832 (R = 254): entry lines at (6, T + 6) of size (254 - 8) / 2 = 123,
        // date and description at T + 6 + 123 and T + 6 + 184.5 of size 61.5, only with both a
        // date and a time.
        expect_texts({{"Load", 906, 5, 54},
                      {"2:B", 6, 70, 123},
                      {"2026/12/19 20:30:05", 6, 193, 61.5f},
                      {"db", 6, 254.5f, 61.5f},
                      {"3:C", 6, 326, 123},
                      {"4:D", 6, 582, 123},
                      {"5:E", 6, 838, 123},
                      {"1999/01/01 23:59:59", 6, 961, 61.5f},
                      {"de", 6, 1022.5f, 61.5f}},
                     0xffffffffu);
        ASSERT_EQ(g_texts.size(), 9u);
        EXPECT_EQ(g_texts[0].depth, 1.0f);
        EXPECT_TRUE(g_texts[1].on_heaps && g_texts[2].on_heaps) << "formatted on the game heaps";
        EXPECT_FALSE(g_texts[3].on_heaps);
        // The panels of both records are those of the dialog without a font.
        EXPECT_EQ(f.quads().size(), 2u * 6 * 5);

        // An operation kind without a title draws none.
        g_texts.clear();
        d.job.request.kind = 3;
        gsys_slot_select_record(&d.job, &d.table);
        ASSERT_EQ(g_texts.size(), 8u);
        EXPECT_EQ(g_texts[0].text, "2:B");
    });
}

TEST(save_dialog, confirmation_captions_and_centred_lines) {
    Context ctx;
    two_d();
    on_guest([&] {
        Texts t;
        Frame f(ctx);
        Dialog d(ctx, 2);
        fill(d);
        d.job.dialog_open = 1;
        d.job.request.kind = 0;
        d.table.selected = 1;
        EXPECT_EQ(texts_heap_growth(d, &t.font), 0) << "the formatted lines freed";
        // u = 54, half cells of 27. Captions centred on y = 1080 - 108 - 27 and x = 960 -+ 243:
        // "Yes" 81 wide, "No" 54. Lines at k x 54 - 27 centred on 960: k = 3, 4, 6, 7, 8.
        expect_texts({{"Yes", 676.5f, 945, 54},
                      {"No", 1176, 945, 54},
                      {"Save?", 892.5f, 135, 54},
                      {"Sure?", 892.5f, 189, 54},
                      {"2:B", 919.5f, 297, 54},
                      {"db", 933, 351, 54},
                      {"2026/12/19 20:30:05", 703.5f, 405, 54}},
                     0xffffffffu);

        // A selection past the last entry shows no entry lines.
        g_texts.clear();
        d.table.selected = 2;
        gsys_slot_select_record(&d.job, &d.table);
        ASSERT_EQ(g_texts.size(), 4u);
        EXPECT_EQ(g_texts[3].text, "Sure?");
    });
}

}  // namespace
