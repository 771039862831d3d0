// The game's sprite draws on recording doubles of where the draws end: the sprite object's
// vertices (corners, depth, colours, texture coordinates), its texture, world matrix and stage
// parameter as recorded, the screen projection set for the one draw and put back, and the flat
// and turned draws' arguments. Expected values are worked out by hand.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/app/app.h"
#include "game/app/sprite_draw.h"
#include "game/gfx/gfx_device.h"
#include "game/gfx/gfx_textures.h"
#include "game/render/gfx_recording.h"
#include "tests/game/app/app_env.h"

namespace {

// Follows the game's sprite draws down to the sink, where recording functions store the arguments
// instead of drawing. The fixture installs the sink, a zeroed renderer context and a zeroed device
// whose keyed slots are a local array, and puts the globals back afterwards. A test makes one
// draw, then reads the matching record list and checks that the projection and the reference
// counts are as before. The last two tests need no fixture: they work directly on a sprite's
// material and on texture handles.
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

// A copy of what the sink saw during one textured draw. Vertices and matrices are held by value
// because the sprite is destroyed and the projection put back before the test can look.
struct Recorded {
    RendererContext* ctx;
    std::array<TexturedVertex, 4> v;
    EngineResource* texture;
    uint32_t texture_count;
    uint32_t param;
    std::array<float, 16> world, projection;
    uint32_t flag;
    float key2, key1;
    int32_t slot;
};
struct Flat {
    uint32_t colour;
    // The address of the slot rather than the object in it. The fixture's slots are all null, so
    // only the address tells which index was chosen.
    KeyedStateObject* const* slot;
    uint32_t mode;
    std::array<float, 5> xyzwh;
};
struct QuadEx {
    EngineResource* texture;
    std::array<uint32_t, 4> colours;
    KeyedStateObject* const* slot;
    uint32_t mode;
    std::array<float, 8> xyzwh_angle_e;
    std::array<float, 4> uv;
};
std::vector<Recorded> g_records;
std::vector<Flat> g_flats;
std::vector<QuadEx> g_quads;

const RdrSpriteSink kSink = {
    [](RendererContext* ctx, GameSprite* s, uint32_t flag, float key2, float key1) {
        Recorded r{};
        r.ctx = ctx;
        // The vertex buffer holds several copies, and current selects the one this draw uses.
        memcpy(r.v.data(), s->vertices->copies[s->vertices->current], sizeof r.v);
        // Index 2 is the stage the sprite's texture and parameter are bound to. The material test
        // below binds to the same stage.
        r.texture = s->material.textures[2].slots[0].obj;
        r.texture_count = s->material.textures[2].count;
        r.param = s->material.params[2].entries[0][1];
        memcpy(r.world.data(), s->world, sizeof r.world);
        memcpy(r.projection.data(), ctx->projection, sizeof r.projection);
        r.flag = flag;
        r.key2 = key2;
        r.key1 = key1;
        r.slot = s->slot;
        g_records.push_back(r);
    },
    [](uint32_t colour, KeyedStateObject* const* slot, uint32_t mode, float x, float y, float z, float w, float h) {
        g_flats.push_back({colour, slot, mode, {x, y, z, w, h}});
    },
    [](const RefHandle* t, const uint32_t* c, KeyedStateObject* const* slot, uint32_t mode, float x, float y, float z,
       float w, float h, float angle, float e1, float e2, float tu0, float tv0, float tu1, float tv1) {
        g_quads.push_back({t->obj, {c[0], c[1], c[2], c[3]}, slot, mode, {x, y, z, w, h, angle, e1, e2},
                           {tu0, tv0, tu1, tv1}});
    },
};

// A texture of the given size in texels; the test holds its one reference.
struct Texture {
    EngineTexture t{};
    RefHandle h{};
    Texture(uint16_t w, uint16_t h_) {
        // The count starts at 1 for the test's own reference, so balanced takes and releases bring
        // it back to 1 and never reach zero on an object that was not allocated.
        t.refs = 1;
        t.width = w;
        t.height = h_;
        h.obj = (EngineResource*)&t;
    }
};

// Where x, y, z land under a matrix whose fourth row holds the translation.
std::array<float, 3> apply(const std::array<float, 16>& m, float x, float y, float z) {
    // The vector is multiplied from the left, so m[0], m[4] and m[8] feed the x result and m[12]
    // is its offset. The fourth component is not computed and nothing is divided by it.
    return {x * m[0] + y * m[4] + z * m[8] + m[12], x * m[1] + y * m[5] + z * m[9] + m[13],
            x * m[2] + y * m[6] + z * m[10] + m[14]};
}

class app_sprites : public ::testing::Test {
protected:
    RendererContext* ctx = (RendererContext*)calloc(1, sizeof(RendererContext));
    GfxDevice* device = (GfxDevice*)calloc(1, sizeof(GfxDevice));
    KeyedStateObject* slots[4] = {};
    // Read when the fixture is constructed, before SetUp replaces the global.
    GfxDevice* saved_device = gdev_device;
    float before[16];

    void SetUp() override {
        g_records.clear();
        g_flats.clear();
        g_quads.clear();
        rdr_sprite_sink_set(&kSink);
        // Draws that pass a slot address take it from this array, so an index of 1 must come out
        // as &slots[1].
        device->keyed.objects = slots;
        gdev_device = device;
        app_instance()->renderer = ctx;
        // Sixteen different values, 0.5 to 15.5, so a projection that is only partly restored, or
        // restored in another order, is noticed.
        for (int i = 0; i < 16; i++) before[i] = ctx->projection[i] = 0.5f + (float)i;
    }
    void TearDown() override {
        rdr_sprite_sink_set(nullptr);
        // The globals let go of the device and the context before both are freed.
        gdev_device = saved_device;
        app_instance()->renderer = nullptr;
        free(device);
        free(ctx);
    }
    void expect_projection_back() {
        for (int i = 0; i < 16; i++) EXPECT_EQ(ctx->projection[i], before[i]) << i;
    }
};

TEST_F(app_sprites, TexturedDrawRecordsTheSpriteUnderTheScreenProjection) {
    struct Case {
        const char* name;
        uint16_t tw, th;
        std::array<float, 4> source;
        // Source offset and size in texels divided by the texture size. For the first case: 64 /
        // 256 = 0.25, 32 / 128 = 0.25, (64 + 64) / 256 = 0.5 and (32 + 32) / 128 = 0.5.
        std::array<float, 4> uv;   // tu0, tv0, tu1, tv1
    } cases[] = {
        {"a quarter in the middle", 256, 128, {64, 32, 64, 32}, {0.25f, 0.25f, 0.5f, 0.5f}},
        {"the whole texture", 100, 50, {0, 0, 100, 50}, {0, 0, 1, 1}},
        {"from the far corner", 64, 64, {48, 16, 16, 48}, {0.75f, 0.25f, 1.0f, 1.0f}},
    };
    const uint64_t live = gtex_sprite_manager->live;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_records.clear();
        Texture tex(c.tw, c.th);
        // After the texture and colour come the stage parameter 7, slot 1, position 10, 20, depth
        // 123, size 30 by 40 and the source rectangle. The integer depth is in tenths, so 123
        // becomes 12.3.
        rdr_sprite_draw(&tex.h, 0x80402010u, 7, 1, 10, 20, 123, 30, 40, c.source[0], c.source[1], c.source[2],
                        c.source[3]);
        ASSERT_EQ(g_records.size(), 1u);
        const Recorded& r = g_records[0];
        EXPECT_EQ(r.ctx, ctx);
        // Corner order is top left, top right, bottom left, bottom right. The right edge is 10 +
        // 30 = 40 and the bottom edge 20 + 40 = 60.
        const float xs[4] = {10, 40, 10, 40}, ys[4] = {20, 20, 60, 60};
        const float us[4] = {c.uv[0], c.uv[2], c.uv[0], c.uv[2]}, vs[4] = {c.uv[1], c.uv[1], c.uv[3], c.uv[3]};
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(r.v[i].x, xs[i]) << i;
            EXPECT_EQ(r.v[i].y, ys[i]) << i;
            EXPECT_EQ(r.v[i].z, 12.3f) << i;
            EXPECT_EQ(r.v[i].colour, 0x80402010u) << i;
            EXPECT_EQ(r.v[i].u, us[i]) << i;
            EXPECT_EQ(r.v[i].v, vs[i]) << i;
        }
        EXPECT_EQ(r.key1, 12.3f);
        EXPECT_EQ(r.key2, 0.0f);
        EXPECT_EQ(r.flag, 0u);
        EXPECT_EQ(r.slot, 1);
        EXPECT_EQ(r.texture, tex.h.obj);
        EXPECT_EQ(r.texture_count, 1u);
        EXPECT_EQ(r.param, 7u);
        // Elements 0, 5, 10 and 15 are the diagonal, so the world matrix must be the identity: the
        // vertices already hold screen positions.
        for (int i = 0; i < 16; i++) EXPECT_EQ(r.world[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
        // The display is 1920 x 1080: its corners at the near and far depths land on the unit cube's.
        const auto a = apply(r.projection, 0, 0, -1000), b = apply(r.projection, 1920, 1080, 50000);
        EXPECT_FLOAT_EQ(a[0], -1.0f);
        EXPECT_FLOAT_EQ(a[1], 1.0f);
        // An absolute tolerance, because the near depth comes from two terms that cancel.
        // EXPECT_FLOAT_EQ allows only a few units in the last place, which is next to nothing
        // around zero.
        EXPECT_NEAR(a[2], 0.0f, 1e-6);
        EXPECT_FLOAT_EQ(b[0], 1.0f);
        EXPECT_FLOAT_EQ(b[1], -1.0f);
        EXPECT_FLOAT_EQ(b[2], 1.0f);
        expect_projection_back();
        EXPECT_EQ(tex.t.refs, 1) << "every reference taken for the draw is given back";
        EXPECT_EQ(gtex_sprite_manager->live, live) << "the sprite object is destroyed after the draw";
    }
}

TEST_F(app_sprites, CornerColoursGoToTheirVerticesAndIntegerDepthIsUnsigned) {
    Texture tex(256, 128);
    const uint32_t colours[4] = {0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u};
    struct Case {
        uint32_t z;
        // (uint32_t)-10 is 4294967286, and a tenth of it is about 429496729. Floats of that size
        // are 32 apart, and the nearest is 429496736. Read as signed, the depth would be -1.
        float depth;
    } cases[] = {{123, 12.3f}, {(uint32_t)-10, 429496736.0f}, {0, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.z);
        g_records.clear();
        // The rectangle starts at -5, 7 and is 20 by 10, so its edges are -5 and 15, 7 and 17. The
        // negative x must pass through unclamped.
        rdr_sprite_draw_grad(-5, 7, c.z, 20, 10, &tex.h, 64, 32, 64, 32, colours, 1);
        ASSERT_EQ(g_records.size(), 1u);
        const Recorded& r = g_records[0];
        const float xs[4] = {-5, 15, -5, 15}, ys[4] = {7, 7, 17, 17};
        const float us[4] = {0.25f, 0.5f, 0.25f, 0.5f}, vs[4] = {0.25f, 0.25f, 0.5f, 0.5f};
        for (int i = 0; i < 4; i++) {
            // The four colours differ, so a swap between two corners shows up here.
            EXPECT_EQ(r.v[i].colour, colours[i]) << i;
            EXPECT_EQ(r.v[i].x, xs[i]) << i;
            EXPECT_EQ(r.v[i].y, ys[i]) << i;
            EXPECT_EQ(r.v[i].u, us[i]) << i;
            EXPECT_EQ(r.v[i].v, vs[i]) << i;
            EXPECT_EQ(r.v[i].z, c.depth) << i;
        }
        EXPECT_EQ(r.key1, c.depth);
        EXPECT_EQ(r.param, 1u);
        expect_projection_back();
        EXPECT_EQ(tex.t.refs, 1);
    }
}

TEST_F(app_sprites, FlatRectangleSetsNoProjectionAndMakesNoSprite) {
    // The created count is compared, not the live one: a sprite made and destroyed within the draw
    // would leave live unchanged.
    const uint64_t made = gtex_sprite_manager->created;
    rdr_sprite_draw_int(3, -4, 123, 50, 60, 0xFF00FF00u, 1);
    rdr_sprite_draw_int(0, 0, (uint32_t)-10, 1, 1, 0x01020304u, 2);
    ASSERT_EQ(g_flats.size(), 2u);
    EXPECT_EQ(g_flats[0].colour, 0xFF00FF00u);
    EXPECT_EQ(g_flats[0].slot, &slots[1]);
    EXPECT_EQ(g_flats[0].mode, 0u);
    EXPECT_EQ(g_flats[0].xyzwh, (std::array<float, 5>{3, -4, 12.3f, 50, 60}));
    EXPECT_EQ(g_flats[1].slot, &slots[2]);
    EXPECT_EQ(g_flats[1].xyzwh[2], 429496736.0f);
    EXPECT_TRUE(g_records.empty());
    EXPECT_EQ(gtex_sprite_manager->created, made);
    expect_projection_back();
}

TEST_F(app_sprites, TurnedQuadSumsTheSourceInIntegersAndRepeatsTheColour) {
    Texture tex(256, 128);
    struct Case {
        const char* name;
        std::array<int32_t, 4> source;
        float angle;
        // Start and start plus size are divided by the texture size. In the mirrored case u runs
        // from 128 / 256 = 0.5 to (128 - 128) / 256 = 0, and v from 0 to 64 / 128 = 0.5. The angle
        // does not alter these values.
        std::array<float, 4> uv;
    } cases[] = {
        {"unturned", {64, 32, 64, 32}, 0.0f, {0.25f, 0.25f, 0.5f, 0.5f}},
        {"a quarter turn, whole texture", {0, 0, 256, 128}, 1.5707964f, {0, 0, 1, 1}},
        {"mirrored by a negative width", {128, 0, -128, 64}, 0.0f, {0.5f, 0, 0, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_quads.clear();
        // The angle stands between the source offset and the source size. It reaches the sink
        // unchanged, as do the pair -3, 5 after the colour; the final 1 selects the slot.
        rdr_quad_draw_int(1, 2, 123, 30, 40, &tex.h, c.source[0], c.source[1], c.angle, c.source[2], c.source[3],
                          0xAABBCCDDu, -3, 5, 1);
        ASSERT_EQ(g_quads.size(), 1u);
        const QuadEx& q = g_quads[0];
        EXPECT_EQ(q.texture, tex.h.obj);
        EXPECT_EQ(q.colours, (std::array<uint32_t, 4>{0xAABBCCDDu, 0xAABBCCDDu, 0xAABBCCDDu, 0xAABBCCDDu}));
        EXPECT_EQ(q.slot, &slots[1]);
        EXPECT_EQ(q.mode, 0u);
        EXPECT_EQ(q.xyzwh_angle_e, (std::array<float, 8>{1, 2, 12.3f, 30, 40, c.angle, -3, 5}));
        EXPECT_EQ(q.uv, c.uv);
    }
    EXPECT_TRUE(g_records.empty());
    EXPECT_EQ(tex.t.refs, 1);
    expect_projection_back();
}

TEST(app_sprite_material, IndicesPastTheirTablesChangeNothing) {
    Texture a(8, 8), b(8, 8);
    CountedRef ref{};
    // The sprite is created with texture a bound at stage 2, where the material has a single
    // texture slot.
    gtex_sprite_create(&ref, gtex_sprite_manager, 1, 0xFFFFFFFFu, &a.h, 2, 1, 0, 0, 0, 8, 8);
    GameSprite* s = (GameSprite*)ref.obj;
    EXPECT_EQ(a.t.refs, 2) << "the material's slot holds its own reference";
    struct Case {
        uint32_t index, stage;
        // Index 1 of stage 2 is past its one slot, and stage 0 has no slot 0 to fill, so both
        // calls must be ignored. The valid pair comes last because it replaces the texture the
        // earlier cases compare with.
        bool binds;
    } cases[] = {{1, 2, false}, {0, 0, false}, {0, 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " of stage " << c.stage);
        // The two setters take their arguments in different orders: index before stage here, stage
        // before index in the parameter call.
        gtex_material_bind_texture(s, &s->material, c.index, &b.h, c.stage);
        rdr_material_set_param(&s->material, c.stage, c.index, 99);
        EXPECT_EQ(s->material.textures[2].slots[0].obj, c.binds ? b.h.obj : a.h.obj);
        EXPECT_EQ(s->material.params[2].entries[0][1], c.binds ? 99u : 0u);
        // The entry after the valid one must stay zero, which shows that index 1 was refused
        // rather than written to the neighbouring entry.
        EXPECT_EQ(s->material.params[2].entries[1][1], 0u);
    }
    EXPECT_EQ(a.t.refs, 1) << "rebinding drops the slot's old reference";
    EXPECT_EQ(b.t.refs, 2);
    // The sprite still holds b, which is a local of this test, so it has to be destroyed before
    // the test returns.
    counted_ref_release(&ref);
    EXPECT_EQ(b.t.refs, 1) << "destroying the sprite drops its texture";
}

TEST(app_picture_accessors, EmptyHandleHoldsNoneAndSizesReadUnsigned) {
    RefHandle empty{};
    EXPECT_EQ(ncls_ptr_get(&empty), nullptr);
    EXPECT_EQ(ncls_ptr_get_b(&empty), nullptr);
    // Sizes above 32767 would read negative as 16-bit signed fields.
    Texture wide(40000, 65535);
    EXPECT_EQ(ncls_ptr_get(&wide.h), (EngineResource*)&wide.t);
    EXPECT_EQ(ncls_ptr_get_b(&wide.h), (EngineResource*)&wide.t);
    // As signed 16-bit values, 40000 would read as -25536 and 65535 as -1.
    EXPECT_EQ(ncls_tex_width(ncls_ptr_get_b(&wide.h)), 40000u);
    EXPECT_EQ(ncls_tex_height(ncls_ptr_get(&wide.h)), 65535u);
    EXPECT_EQ(wide.t.refs, 1) << "reading takes no reference";
}

}  // namespace
