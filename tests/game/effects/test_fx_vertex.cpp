// The vertex build: image quads (texture flips, outlines, zero sizes), grids under a parent's
// colours and text quads with their colour gradient, against vertices worked out by hand for a node
// at (10, 20) scaled (2, 1) under an unrotated root.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/effects/fx.h"
#include "tests/game/effects/fx_manager_env.h"
#include "tests/game/foundation/test_engine_env.h"

ENGINE_TEST_ENV();

namespace {

const float kRed[4] = {1, 0, 0, 1}, kGreen[4] = {0, 1, 0, 1}, kBlue[4] = {0, 0, 1, 1}, kYellow[4] = {1, 1, 0, 1};

void set_quad(FxDrawRecord* r, float x, float y, float sx, float sy) {
    const float q[4] = {x, y, sx, sy};
    memcpy(r->quad, q, sizeof q);
    memcpy(r->next_quad, q, sizeof q);
}

// An instance with a root record (colours root_colour) and one node record under it; items are
// added by the tests.
struct Frame {
    FxHandle h = fx_instance_create(fx_test::manager(), 0, 0);
    FxInstance* i = h.obj;
    FxDrawRecord root = {}, node = {};
    FxDrawRecord* records[2] = {&root, &node};
    std::vector<FxEvalItem*> list;
    explicit Frame(const float* root_colour = nullptr) {
        const float white[4] = {1, 1, 1, 1};
        set_quad(&root, 0, 0, 1, 1);
        set_quad(&node, 10, 20, 2, 1);
        for (int c = 0; c < 4; c++) {
            memcpy(root.colours[c], root_colour ? root_colour : white, 16);
            memcpy(root.next_colours[c], root.colours[c], 16);
        }
        const float* corners[4] = {kRed, kGreen, kBlue, kYellow};
        for (int c = 0; c < 4; c++) memcpy(node.colours[c], corners[c], 16), memcpy(node.next_colours[c], corners[c], 16);
        node.parent = &root;
        i->transforms = records;
        i->transform_count = 2;
    }
    ~Frame() {
        i->transforms = nullptr;
        i->transform_count = 0;
        i->items = {};
        fx_instance_release(i);
    }
    void build(std::initializer_list<FxEvalItem*> items) {
        list.assign(items.begin(), items.end());
        i->items = {(int32_t)list.size(), (int32_t)list.size(), list.data()};
        fx_build_vertices(i);
    }
};

// An image key: texels (8, 4) to (24, 12), anchor (4, 2).
struct Key {
    uint8_t bytes[kFxNodeKeyBytes] = {};
    Key(float w = 16, float h = 8) {
        const float f[6] = {8, 4, w, h, 4, 2};
        memcpy(bytes + 16, f, sizeof f);
    }
    const FxNodeKey* key() const { return (const FxNodeKey*)bytes; }
};

FxEvalItem image_item(const Frame& f, const Key& k, FxVertex* v) {
    FxEvalItem d = {};
    d.record = const_cast<FxDrawRecord*>(&f.node);
    d.image = (const FxObject*)&f;   // any non-null image
    d.key = k.key();
    d.vertices = v;
    d.depth = 0.5f;
    d.tex_width = 64;
    d.tex_height = 32;
    d.colour_override_mode = 255;
    return d;
}

struct Expect {
    float x, y, u, v;
    const float* colour;
};

void expect_vertices(const FxVertex* v, const std::vector<Expect>& e, float z = 0.5f) {
    for (size_t k = 0; k < e.size(); k++) {
        EXPECT_FLOAT_EQ(v[k].x, e[k].x) << "vertex " << k;
        EXPECT_FLOAT_EQ(v[k].y, e[k].y) << "vertex " << k;
        EXPECT_FLOAT_EQ(v[k].z, z) << "vertex " << k;
        EXPECT_FLOAT_EQ(v[k].u, e[k].u) << "vertex " << k;
        EXPECT_FLOAT_EQ(v[k].v, e[k].v) << "vertex " << k;
        EXPECT_EQ(memcmp(&v[k].r, e[k].colour, 16), 0) << "vertex " << k << " colour";
    }
}

TEST(fx_frame_vertex, ImageQuadsTheirFlipsOutlinesAndSizes) {
    Frame f;
    Key plain, flipped, rect, circle, empty(0, 8);
    flipped.bytes[12] = 1;
    rect.bytes[133] = 1;
    circle.bytes[133] = 2;
    FxVertex v[5][4] = {};
    FxEvalItem a = image_item(f, plain, v[0]), b = image_item(f, flipped, v[1]), c = image_item(f, rect, v[2]),
               d = image_item(f, circle, v[3]), e = image_item(f, empty, v[4]);
    a.name = 1;
    f.build({&a, &b, &c, &d, &e});

    // (-4, -2) to (12, 6) in node space; x 2x + 10, y y + 20; texels over 64 x 32.
    expect_vertices(v[0], {{2, 18, 0.125f, 0.125f, kRed}, {34, 18, 0.375f, 0.125f, kGreen},
                           {2, 26, 0.125f, 0.375f, kBlue}, {34, 26, 0.375f, 0.375f, kYellow}});
    expect_vertices(v[1], {{2, 18, 0.375f, 0.125f, kRed}, {34, 18, 0.125f, 0.125f, kGreen}});
    EXPECT_EQ(memcmp(a.corner_colours[1], kGreen, 16), 0);
    const float origin[3] = {10, 20, 0.5f};
    EXPECT_EQ(memcmp(a.origin, origin, sizeof origin), 0);
    EXPECT_FLOAT_EQ(a.axis_scale[0], 2.0f);
    EXPECT_FLOAT_EQ(a.axis_scale[1], 1.0f);
    EXPECT_EQ(a.mirror, 0);
    const float rect_bounds[8] = {2, 18, 34, 18, 2, 26, 34, 26};
    for (int k = 0; k < 8; k++) EXPECT_FLOAT_EQ(c.bounds[k], rect_bounds[k]) << k;
    EXPECT_FLOAT_EQ(d.bounds[0], 10.0f) << "the circle's centre is the node's origin";
    EXPECT_FLOAT_EQ(d.bounds[1], 20.0f);
    EXPECT_FLOAT_EQ(d.bounds[2], 32.0f) << "radius 16 x the row's length 2";
    EXPECT_FLOAT_EQ(d.bounds[3], 32.0f);
    EXPECT_FLOAT_EQ(d.bounds[4], 0.0f) << "the rest is left alone";
    EXPECT_NE(a.image, nullptr);
    EXPECT_EQ(e.image, nullptr) << "a zero width hides the item";
    EXPECT_FLOAT_EQ(v[4][1].x, 2 * (0 - 4) + 10.0f) << "its vertices are written all the same";
}

// A 1 x 1 grid of points at rest under a red root: four corners and the centre, every colour the
// point's own times red; a mirrored node sets its mirror bit.
TEST(fx_frame_vertex, GridPointsTakeTheParentsColours) {
    Frame f(kRed);
    std::vector<uint8_t> mesh(kFxMeshBytes, 0);
    const int32_t one = 1;
    memcpy(mesh.data() + kFxMeshColumns, &one, 4);
    memcpy(mesh.data() + kFxMeshRows, &one, 4);
    const float grey[4] = {0.5f, 0.25f, 1, 1};
    for (int p = 0; p < 5; p++) memcpy(mesh.data() + kFxMeshPointBytes * p + 16, grey, 16);
    const float moved[4] = {1, -1, 16, 0};   // point 4 moves by (1, -1) and 16 texels in u
    memcpy(mesh.data() + kFxMeshPointBytes * 4, moved, 16);
    Key k;
    FxVertex v[5] = {};
    FxEvalItem d = image_item(f, k, v);
    d.mesh = mesh.data();
    k.bytes[133] = 1;   // an outline: none for grids
    f.build({&d});
    const float shaded[4] = {0.5f, 0, 0, 1};
    expect_vertices(v, {{2, 18, 0.125f, 0.125f, shaded}, {34, 18, 0.375f, 0.125f, shaded},
                        {2, 26, 0.125f, 0.375f, shaded}, {34, 26, 0.375f, 0.375f, shaded},
                        {2 * (4 + 1) + 10.0f, 2 - 1 + 20.0f, 0.25f + 0.25f, 0.25f, shaded}});
    for (float b : d.bounds) EXPECT_EQ(b, 0.0f);

    f.node.quad[2] = f.node.next_quad[2] = -2;
    f.build({&d});
    EXPECT_EQ(d.mirror, 1);
    EXPECT_FLOAT_EQ(v[0].x, 18.0f) << "x -2x + 10";
}

// A vertex hook that records its calls and answers a fixed result.
struct HookCall {
    const FxInstance* instance;
    const FxVertex* vertices;
    int32_t count;
    float first_x;
};
std::vector<HookCall> g_hook_calls;
struct Hook {
    const AppCallableOps* ops;
    int32_t result;
    int32_t pad;
};
uint64_t run_hook(Hook* h, void* arg) {
    const FxVertexHookArgs* a = (const FxVertexHookArgs*)arg;
    g_hook_calls.push_back({a->instance, a->vertices, a->count, a->vertices ? a->vertices[0].x : 0.0f});
    return (uint64_t)(int64_t)h->result;
}


// A font of 8 x 16 cells whose glyphs advance 8; the page is 256 x 128 and glyph n sits at u = 8n.
const FxGlyphMetrics kCell = {0, 7, 0};
const FxFontOps kOps = {
    [](const FxFont*, uint32_t code) -> int32_t { return code == 10 ? 0 : (int32_t)code; },
    [](const FxFont*, int32_t) -> const FxGlyphMetrics* { return &kCell; },
    [](const FxFont*, int32_t g, uint32_t* u, uint32_t* v, uint32_t* page) {
        *u = (uint32_t)(g - 'A') * 8;
        *v = 16;
        *page = 0;
    },
    nullptr,   // no page textures
};

// Text 3 of a table on a font of those ops (its page 256 x 128), and its key: anchor (8, 8), no
// spacing.
struct Text {
    FxFont font;
    std::string text;
    FxTextRecord record = {};
    FxTextTable table = {};
    Key key;
    Text(const FxFontOps* ops, const char* t) : font{ops, 256, 128, 8, 16, 0}, text(t) {
        record.value = 3;
        record.strings[0] = {text.data(), (uint32_t)text.size()};
        table.loaded = 1;
        table.records = {&record, &record + 1, &record + 1};
        table.line_height = 16;
        table.font = &font;
        const float anchor[2] = {8, 8}, spacing = 0;
        memcpy(key.bytes + 32, anchor, 8);
        memcpy(key.bytes + 20, &spacing, 4);
    }
    Text(const Text&) = delete;
    FxEvalItem item(const Frame& f, FxVertex* v) {
        FxEvalItem d = image_item(f, key, v);
        d.text = &table;
        d.text_id = 3;
        d.tex_width = 256;
        d.tex_height = 128;
        return d;
    }
};

TEST(fx_frame_vertex, TextQuadsSpreadTheCornerColoursOverTheBlock) {
    Text t(&kOps, "AB");
    t.key.bytes[133] = 2;   // a text's outline is its rectangle
    Frame f;
    FxVertex v[12] = {};
    FxEvalItem d = t.item(f, v);
    d.name = 1;
    f.build({&d});

    // Glyph A covers (0, 0) to (8, 16) of the 16 x 16 block, B (8, 0) to (16, 16); minus the anchor,
    // then x 2x + 10, y y + 20.
    const float top_mid[4] = {0.5f, 0.5f, 0, 1}, bottom_mid[4] = {0.5f, 0.5f, 0.5f, 1};
    const float u8 = 8.0f / 256, u16 = 16.0f / 256, vt = 16.0f / 128, vb = 32.0f / 128;
    expect_vertices(v, {{-6, 12, 0, vt, kRed}, {10, 12, u8, vt, top_mid}, {-6, 28, 0, vb, kBlue},
                        {10, 28, u8, vb, bottom_mid}, {10, 12, u8, vt, top_mid}, {-6, 28, 0, vb, kBlue}});
    expect_vertices(v + 6, {{10, 12, u8, vt, top_mid}, {26, 12, u16, vt, kGreen}, {10, 28, u8, vb, bottom_mid},
                            {26, 28, u16, vb, kYellow}});
    EXPECT_EQ(memcmp(d.corner_colours[3], kYellow, 16), 0) << "the last glyph's corners";
    const float bounds[8] = {-6, 12, 26, 12, -6, 28, 26, 28};
    for (int n = 0; n < 8; n++) EXPECT_FLOAT_EQ(d.bounds[n], bounds[n]) << n;

    // A vertex hook sees each glyph's six vertices once they are written; 1 hides the text.
    g_hook_calls.clear();
    AppCallableKind<Hook, run_hook>::store(&f.i->vertex_hook, {nullptr, 1, 0});
    f.build({&d});
    ASSERT_EQ(g_hook_calls.size(), 2u);
    EXPECT_EQ(g_hook_calls[0].vertices, v);
    EXPECT_EQ(g_hook_calls[1].vertices, v + 6);
    EXPECT_EQ(g_hook_calls[1].count, 6);
    EXPECT_FLOAT_EQ(g_hook_calls[1].first_x, 10.0f);
    EXPECT_EQ(d.hidden, 1);
    app_callable_destroy(&f.i->vertex_hook);
}

// A character without a glyph draws an empty quad where the letter before it ends, not that
// letter again; a line feed takes no quad, so the text's last letter gets its own: "A?B\nA" on a
// font without '?' draws A, nothing, B and A on the second line.
TEST(fx_frame_vertex, NoLetterIsDrawnTwice) {
    static const FxFontOps ops = {
        [](const FxFont*, uint32_t code) -> int32_t { return code == 10 || code == '?' ? 0 : (int32_t)code; },
        kOps.glyph_metrics, kOps.glyph_atlas, nullptr};
    Text t(&ops, "A?B\nA");
    Frame f;
    FxVertex v[24] = {};
    FxEvalItem d = t.item(f, v);
    f.build({&d});

    // Cells of 8 x 16 from the pen, less the anchor, then x 2x + 10, y y + 20: A (0, 0) to (8, 16),
    // the empty quad at x 8, B (16, 0) to (24, 16), A (0, 16) to (8, 32).
    const float u8 = 8.0f / 256, vt = 16.0f / 128, vb = 32.0f / 128;
    const struct {
        float x0, x1, y0, u0, u1;
    } quads[4] = {{-6, 10, 12, 0, u8}, {10, 10, 12, 0, 0}, {26, 42, 12, u8, 2 * u8}, {-6, 10, 28, 0, u8}};
    for (int q = 0; q < 4; q++) {
        SCOPED_TRACE(q);
        const FxVertex* g = v + 6 * q;
        EXPECT_FLOAT_EQ(g[0].x, quads[q].x0);
        EXPECT_FLOAT_EQ(g[3].x, quads[q].x1);
        EXPECT_FLOAT_EQ(g[0].y, quads[q].y0);
        EXPECT_FLOAT_EQ(g[3].y, quads[q].y0 + 16);
        EXPECT_FLOAT_EQ(g[0].u, quads[q].u0);
        EXPECT_FLOAT_EQ(g[3].u, quads[q].u1);
        if (q != 1) {
            EXPECT_FLOAT_EQ(g[0].v, vt);
            EXPECT_FLOAT_EQ(g[3].v, vb);
        }
    }
}

}  // namespace

// The hook sees an image's vertices once they are written, with the quad's 4 or the grid's point
// count; a result of 1 hides the item, any other leaves it; an empty hook is not called.
TEST(fx_frame_vertex, TheVertexHookSeesEachImagesVerticesAndCanHideIt) {
    Frame f;
    Key k;
    std::vector<uint8_t> mesh(kFxMeshBytes, 0);
    const int32_t columns = 2, rows = 1;
    memcpy(mesh.data() + kFxMeshColumns, &columns, 4);
    memcpy(mesh.data() + kFxMeshRows, &rows, 4);
    FxVertex quad[4] = {}, grid[8] = {};
    FxEvalItem a = image_item(f, k, quad), b = image_item(f, k, grid);
    b.mesh = mesh.data();

    g_hook_calls.clear();   // what the suites before saw
    f.build({&a, &b});
    EXPECT_TRUE(g_hook_calls.empty()) << "no hook set";

    struct Case {
        int32_t result;
        bool hidden;
    };
    for (const Case c : {Case{0, false}, Case{2, false}, Case{1, true}}) {
        g_hook_calls.clear();
        AppCallableKind<Hook, run_hook>::store(&f.i->vertex_hook, {nullptr, c.result, 0});
        a.hidden = b.hidden = 0;
        a.image = b.image = (const FxObject*)&f;
        f.build({&a, &b});
        ASSERT_EQ(g_hook_calls.size(), 2u) << c.result;
        EXPECT_EQ(g_hook_calls[0].instance, f.i);
        EXPECT_EQ(g_hook_calls[0].vertices, quad);
        EXPECT_EQ(g_hook_calls[0].count, 4);
        EXPECT_FLOAT_EQ(g_hook_calls[0].first_x, 2.0f) << "called after the vertices are written";
        EXPECT_EQ(g_hook_calls[1].vertices, grid);
        EXPECT_EQ(g_hook_calls[1].count, 2 * 1 + 3 * 2) << "cells plus corners of a 2 x 1 grid";
        EXPECT_EQ(a.hidden, c.hidden) << c.result;
        EXPECT_EQ(b.hidden, c.hidden) << c.result;
        EXPECT_EQ(a.image == nullptr, c.hidden) << c.result;
    }
    app_callable_destroy(&f.i->vertex_hook);
}
