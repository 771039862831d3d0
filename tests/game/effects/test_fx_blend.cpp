// Key easing, the blend of two node keys and their colour grids, sine and cosine, and a node's
// transform, colours, angle and size against its parent's. Expected values are worked out by hand
// (curve weights at u = 0.5) or taken from the C library's double-precision sine and cosine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "game/effects/fx.h"

namespace {

float rdf(const uint8_t* p) {
    float f;
    memcpy(&f, p, 4);
    return f;
}
void wrf(uint8_t* p, float f) { memcpy(p, &f, 4); }

struct Key {
    uint8_t b[kFxNodeKeyBytes] = {};
    Key(uint32_t start, float lanes) {
        memset(b, 0x5a, sizeof b);   // bytes that no output may carry
        memcpy(b + 4, &start, 4);
        for (int k = 0; k < 12; k++) wrf(b + 16 + 4 * k, lanes);
        for (int k = 0; k < 4; k++) wrf(b + 64 + 4 * k, 1.0f);   // first corner colour
        b[130] = b[131] = 0;
        b[136] = 0;
    }
    void strength(uint16_t k) { memcpy(b + 130, &k, 2); }
};

struct Mesh {
    uint8_t b[kFxMeshBytes] = {};
    Mesh(int32_t nc, int32_t nr, float data, float colour) {
        memcpy(b + kFxMeshColumns, &nc, 4);
        memcpy(b + kFxMeshRows, &nr, 4);
        for (int p = 0; p < kFxMeshPoints; p++)
            for (int k = 0; k < 8; k++) wrf(b + 32 * p + 4 * k, k < 4 ? data : colour);
    }
    int32_t columns() const { return (int32_t)fx_rd32(b + kFxMeshColumns); }
    int32_t rows() const { return (int32_t)fx_rd32(b + kFxMeshRows); }
};

TEST(fx_eval_blend, KeysBlendAlongTheirEasingCurve) {
    struct Case {
        int8_t curve;
        uint16_t k;
        float time;
        float lane;   // every blended float: 0 at key A, 12 at key B
    };
    const Case cases[] = {
        {2, 0, 15, 6},      // linear: w = 0.5
        {3, 10, 15, 9},     // 1 - 0.5^2 = 0.75
        {4, 10, 15, 3},     // 0.5^2
        {5, 3, 15, 8},      // 1 - (4^0.5 - 1) / 3
        {6, 3, 15, 4},      // (4^0.5 - 1) / 3
        {5, 0, 15, 6},      // no strength: linear
        {(int8_t)200, 0, 15, 0},   // an unknown kind weighs 0
        {0, 0, 15, 0},      // no easing: a step at B's frame
        {0, 0, 20, 12},
        {2, 0, 10, 0},      // at A
        {2, 0, 5, 0},       // before A
        {2, 0, 25, 12},     // past B
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "curve " << (int)c.curve << " k " << c.k << " time " << c.time);
        Key a(10, 0), b(20, 12);
        a.strength(c.k);
        Mesh ma(0, 0, 0, 0), out(0, 0, 0, 0);
        uint8_t key[kFxNodeKeyBytes];
        fx_key_blend(key, out.b, a.b, b.b, ma.b, nullptr, c.curve, c.time);
        for (int k = 0; k < 12; k++) EXPECT_FLOAT_EQ(rdf(key + 16 + 4 * k), c.lane) << "float " << k;
        for (uint32_t k = 0; k < kFxNodeKeyBytes; k++) {
            if (k < 16 || k >= 64) {
                EXPECT_EQ(key[k], 0) << "byte " << k;
            }
        }
    }
    // Without a next key: key A whatever the time.
    Key a(10, 3);
    Mesh ma(0, 0, 0, 0), out(0, 0, 0, 0);
    uint8_t key[kFxNodeKeyBytes];
    fx_key_blend(key, out.b, a.b, nullptr, ma.b, nullptr, 2, 50);
    EXPECT_EQ(rdf(key + 48), 3.0f);
}

TEST(fx_eval_blend, AHeldKeyKeepsItsRectangleAndAnchor) {
    Key a(0, 0), b(10, 10);
    a.b[136] = 1;
    for (int k = 0; k < 6; k++) wrf(a.b + 16 + 4 * k, 1.0f + k);
    Mesh ma(0, 0, 0, 0), out(0, 0, 0, 0);
    uint8_t key[kFxNodeKeyBytes];
    fx_key_blend(key, out.b, a.b, b.b, ma.b, nullptr, 2, 5);
    for (int k = 0; k < 6; k++) EXPECT_EQ(rdf(key + 16 + 4 * k), 1.0f + k) << "held float " << k;
    for (int k = 6; k < 12; k++) EXPECT_FLOAT_EQ(rdf(key + 16 + 4 * k), 5.0f) << "blended float " << k;
}

TEST(fx_eval_blend, GridsBlendPointByPointOrTowardTheNextKeysColour) {
    Key a(0, 0), b(10, 0);
    for (int k = 0; k < 4; k++) wrf(b.b + 64 + 4 * k, 0.0f);   // key B's first corner colour: 0
    uint8_t key[kFxNodeKeyBytes];
    // 1 x 1 cell: 4 corners and a centre, 5 points. Linear at time 2.5: w = 0.25.
    Mesh ma(1, 1, 8, 1), same(1, 1, 4, 0.5f), other(2, 1, 4, 0.5f);
    Mesh out(0, 0, -1, -1);
    fx_key_blend(key, out.b, a.b, b.b, ma.b, same.b, 2, 2.5f);
    EXPECT_EQ(out.columns(), 1);
    EXPECT_EQ(out.rows(), 1);
    for (int p = 0; p < 5; p++) {
        EXPECT_FLOAT_EQ(rdf(out.b + 32 * p), 7.0f) << "8 * 0.75 + 4 * 0.25";
        EXPECT_FLOAT_EQ(rdf(out.b + 32 * p + 16), 0.875f) << "1 * 0.75 + 0.5 * 0.25";
    }
    EXPECT_EQ(rdf(out.b + 32 * 5), -1.0f) << "the sixth point is not written";

    Mesh out2(0, 0, -1, -1);
    fx_key_blend(key, out2.b, a.b, b.b, ma.b, other.b, 2, 2.5f);
    EXPECT_EQ(out2.columns(), 1) << "grid A's counts";
    for (int p = 0; p < 5; p++) {
        EXPECT_FLOAT_EQ(rdf(out2.b + 32 * p), 6.0f) << "8 * 0.75";
        EXPECT_FLOAT_EQ(rdf(out2.b + 32 * p + 16), 0.75f) << "toward key B's colour 0";
    }

    // No columns in grid A: the output keeps zero counts.
    Mesh flat(0, 3, 8, 1), out3(5, 5, 0, 0);
    fx_key_blend(key, out3.b, a.b, b.b, flat.b, same.b, 2, 2.5f);
    EXPECT_EQ(out3.columns(), 0);
    EXPECT_EQ(out3.rows(), 0);

    // Past B: grid B copied; counts past the block copy at most its 41 points.
    Mesh huge(100, 100, 2, 2), out4(0, 0, 0, 0);
    fx_key_blend(key, out4.b, a.b, b.b, ma.b, huge.b, 2, 10);
    EXPECT_EQ(out4.columns(), 100);
    EXPECT_EQ(rdf(out4.b + 32 * 40), 2.0f);
}

TEST(fx_eval_blend, EveryCurveRunsFromZeroToOne) {
    for (int8_t kind = 2; kind <= 6; kind++)
        for (uint32_t k : {1u, 10u, 50u}) {
            SCOPED_TRACE(testing::Message() << "kind " << (int)kind << " k " << k);
            EXPECT_NEAR(fx_ease_curve(kind, k, 0), 0.0f, 1e-6);
            EXPECT_NEAR(fx_ease_curve(kind, k, 1), 1.0f, 1e-6);
        }
    float w = -1;
    EXPECT_FALSE(fx_ease_weight(0, 0, 0, 10, 5, &w));
    EXPECT_FALSE(fx_ease_weight(1, 0, 0, 10, 5, &w));
    EXPECT_FALSE(fx_ease_weight(2, 0, 10, 10, 5, &w)) << "both keys at one frame";
    EXPECT_TRUE(fx_ease_weight(7, 0, 0, 10, 5, &w));
    EXPECT_EQ(w, 0.0f);
    EXPECT_TRUE(fx_ease_weight(2, 0, 0, 10, 15, &w));
    EXPECT_EQ(w, 1.5f) << "not clamped";
}

// ---------------------------------------------------------------------------------------------
// Transforms

TEST(fx_eval_transform, SineAndCosineMatchTheLibrary) {
    const float angles[] = {0, 0.3f, -1, 1.5708963f, -1.5708963f, 3, -3, 21.991148f, 100, -77.7f};
    for (float a : angles) {
        float s, c;
        fx_sincos(a, &s, &c);
        EXPECT_NEAR(s, std::sin((double)a), 5e-6) << a;
        EXPECT_NEAR(c, std::cos((double)a), 5e-6) << a;
    }
}

FxBlendedNode node(float px, float py, float sx, float sy, float rot, float colour = 1) {
    FxBlendedNode n = {};
    for (auto& corner : n.colours)
        for (float& v : corner) v = colour;
    n.px = px;
    n.py = py;
    n.sx = sx;
    n.sy = sy;
    n.rotation = rot;
    return n;
}

TEST(fx_eval_transform, MatricesChainFromParentToChild) {
    FxResolvedNode root;
    const FxBlendedNode rn = node(5, 7, 2, 3, 0, 0.5f);
    fx_transform_resolve(&root, &rn, nullptr, 0, 0, nullptr);
    const float straight[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 5, 7, 0, 1};
    for (int k = 0; k < 16; k++) EXPECT_EQ(root.world[k], straight[k]) << k;
    EXPECT_EQ(root.parent_colours, nullptr);

    // A quarter turn: rows (cos, sin) and (-sin, cos), then through the parent's rows.
    FxResolvedNode child;
    const FxBlendedNode cn = node(1, 0, 1, 1, 1.5707964f, 0.5f);
    fx_transform_resolve(&child, &cn, &root, 0, 0, nullptr);
    const float chained[16] = {0, 3, 0, 0, -2, 0, 0, 0, 0, 0, 1, 0, 7, 7, 0, 1};
    for (int k = 0; k < 16; k++) EXPECT_NEAR(child.world[k], chained[k], 5e-6) << k;   // the polynomial's cosine
    EXPECT_EQ(child.colours[2][1], 0.25f) << "the parent's colour multiplies";
    EXPECT_EQ(child.parent_colours, &root.colours);
    EXPECT_FLOAT_EQ(child.angle, 1.5707964f);
    EXPECT_EQ(child.size[0], 2.0f);
    EXPECT_EQ(child.size[1], 3.0f);

    FxResolvedNode cut;
    const FxBlendedNode mirrored = node(0, 0, -1, 2, 0.25f, 0.5f);
    fx_transform_resolve(&cut, &mirrored, &child, 1, 1, nullptr);
    EXPECT_EQ(cut.colours[0][0], 0.5f) << "a colour cut keeps its own colours";
    EXPECT_EQ(cut.parent_colours, &child.colours);
    EXPECT_FLOAT_EQ(cut.angle, 1.5707964f + 0.25f);
    EXPECT_EQ(cut.size[0], -2.0f);
    EXPECT_EQ(cut.size[1], 6.0f);

    FxResolvedNode tinted;
    fx_transform_resolve(&tinted, &mirrored, &child, 0, 1, nullptr);
    EXPECT_EQ(tinted.colours[3][3], 0.125f) << "a white tint changes nothing";

    // Many turns reduce to one; a root takes the instance's depth when asked.
    FxResolvedNode seven, one;
    const FxBlendedNode a = node(0, 0, 1, 1, 21.991148f), b = node(0, 0, 1, 1, 3.1415927f);
    const float depth = 9;
    fx_transform_resolve(&seven, &a, nullptr, 0, 0, &depth);
    fx_transform_resolve(&one, &b, nullptr, 0, 0, nullptr);
    for (int k = 0; k < 12; k++) EXPECT_NEAR(seven.world[k], one.world[k], 1e-5) << k;
    EXPECT_EQ(seven.world[14], 9.0f);
    EXPECT_EQ(one.world[14], 0.0f);
}

}  // namespace
