// Key easing, the blend of two node keys with their colour grids, and the resolution of a node's
// transform against its parent's.
//
// Easing kinds 2 to 6 are, in order: linear, power slowing, power speeding, exponential slowing and
// exponential speeding; the exponential curves with a strength of 0 are linear. Sine and cosine
// are one polynomial pass after reducing the angle by whole turns and reflecting it into the
// quarter turns around 0 (Taylor coefficients to x^11 and x^10).
#include <cmath>
#include <cstring>

#include "game/effects/fx.h"

const float fx_tint_colour[4] = {1, 1, 1, 1};

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTurn = 2 * kPi;
constexpr float kPerTurn = 1 / (2 * kPi);
constexpr float kHalfPi = kPi / 2;
// Cosine coefficients 1/10!, 1/8!, 1/6!, 1/4!, 1/2! and sine coefficients 1/11!, 1/9!, 1/7!, 1/5!, 1/3!.
constexpr float kCos[5] = {1.0f / 3628800, 1.0f / 40320, 1.0f / 720, 1.0f / 24, 1.0f / 2};
constexpr float kSin[5] = {1.0f / 39916800, 1.0f / 362880, 1.0f / 5040, 1.0f / 120, 1.0f / 6};
// Row 1's sign pair, row 2's depth entry and the row added to row 3.
constexpr float kRow1Sign[2] = {-1, 1};
constexpr float kDepthAxis = 1;
constexpr float kRow3[4] = {0, 0, 0, 1};

float rdf(const uint8_t* p) {
    float f;
    memcpy(&f, p, 4);
    return f;
}
void wrf(uint8_t* p, float f) { memcpy(p, &f, 4); }
int32_t rds32(const uint8_t* p) { return (int32_t)fx_rd32(p); }

float lerp(float a, float b, float w) { return a * (1 - w) + b * w; }

// Blends n floats of a and b into out.
void blend(uint8_t* out, const uint8_t* a, const uint8_t* b, int n, float w) {
    for (int k = 0; k < n; k++) wrf(out + 4 * k, lerp(rdf(a + 4 * k), rdf(b + 4 * k), w));
}

// The points a grid of these counts uses, at most the block's 41; 0 for counts at 0 or below.
int64_t grid_points(int32_t nc, int32_t nr) {
    const int64_t cells = (int64_t)nc * nr;
    const int64_t n = cells ? cells + ((int64_t)nc + 1) * ((int64_t)nr + 1) : 1;
    return n <= 0 ? 0 : n > kFxMeshPoints ? kFxMeshPoints : n;
}

void copy_mesh(uint8_t* out, const uint8_t* src) {
    if (!src) return;
    const int32_t nc = rds32(src + kFxMeshColumns), nr = rds32(src + kFxMeshRows);
    memcpy(out + kFxMeshColumns, src + kFxMeshColumns, 8);
    memcpy(out, src, (size_t)grid_points(nc, nr) * kFxMeshPointBytes);
}

}  // namespace

float fx_ease_curve(int8_t kind, uint32_t k, float u) {
    const float e = (float)k / 10.0f + 1;
    switch (kind) {
    case 2: return u;
    case 3: return 1 - std::pow(1 - u, e);
    case 4: return std::pow(u, e);
    case 5: return k ? 1 - (std::pow((float)(k + 1), 1 - u) - 1) / (float)k : u;
    case 6: return k ? (std::pow((float)(k + 1), u) - 1) / (float)k : u;
    default: return 0;
    }
}

bool fx_ease_weight(int8_t kind, uint32_t k, float t0, float t1, float t, float* w) {
    if (kind == 0 || kind == 1 || t0 == t1) return false;
    *w = (uint8_t)(kind - 2) > 4 ? 0.0f : fx_ease_curve(kind, k, (t - t0) / (t1 - t0));
    return true;
}

void fx_key_blend(uint8_t* out_key, uint8_t* out_mesh, const uint8_t* a, const uint8_t* b, const uint8_t* mesh_a,
                  const uint8_t* mesh_b, int8_t curve, float time) {
    memset(out_key, 0, kFxNodeKeyBytes);
    memset(out_mesh + kFxMeshColumns, 0, 8);
    const float ta = (float)fx_rd32(a + 4);
    const bool at_b = b && ta < time && time >= (float)fx_rd32(b + 4);
    // Without easing a key holds until the next key's frame, then that key applies.
    if (!at_b && (!b || ta >= time || curve == 0 || curve == 1)) {
        memcpy(out_key + 16, a + 16, 48);
        copy_mesh(out_mesh, mesh_a);
        return;
    }
    if (at_b) {
        memcpy(out_key + 16, b + 16, 48);
        copy_mesh(out_mesh, mesh_b);
        return;
    }
    const float u = (time - ta) / (float)(int32_t)(fx_rd32(b + 4) - fx_rd32(a + 4));
    const float w = (uint8_t)(curve - 2) > 4 ? 0.0f : fx_ease_curve(curve, fx_rd16(a + 130), u);
    blend(out_key + 32, a + 32, b + 32, 8, w);
    if (a[136]) {
        memcpy(out_key + 16, a + 16, 24);
    } else {
        blend(out_key + 16, a + 16, b + 16, 4, w);
    }
    if (!mesh_a || rds32(mesh_a + kFxMeshColumns) < 1) return;
    const int32_t nc = rds32(mesh_a + kFxMeshColumns), nr = rds32(mesh_a + kFxMeshRows);
    const int64_t n = grid_points(nc, nr);
    const bool same = mesh_b && rds32(mesh_b + kFxMeshColumns) == nc && rds32(mesh_b + kFxMeshRows) == nr;
    for (int64_t p = 0; p < n; p++) {
        uint8_t* o = out_mesh + kFxMeshPointBytes * p;
        const uint8_t* pa = mesh_a + kFxMeshPointBytes * p;
        if (same) {
            blend(o, pa, mesh_b + kFxMeshPointBytes * p, 8, w);
        } else {
            for (int k = 0; k < 4; k++) wrf(o + 4 * k, rdf(pa + 4 * k) * (1 - w));
            blend(o + 16, pa + 16, b + 64, 4, w);
        }
    }
    memcpy(out_mesh + kFxMeshColumns, mesh_a + kFxMeshColumns, 8);
}

void fx_sincos(float theta, float* s, float* c) {
    const float turns = theta * kPerTurn;
    const float q = std::trunc(turns >= 0 ? turns + 0.5f : turns - 0.5f);
    float x = std::fma(-q, kTurn, theta);
    float sign = 1;
    if (x > kHalfPi) {
        x = kPi - x;
        sign = -1;
    } else if (x < -kHalfPi) {
        x = -kPi - x;
        sign = -1;
    }
    const float y = x * x;
    float tc = std::fma(-kCos[0], y, kCos[1]);
    tc = std::fma(tc, y, -kCos[2]);
    tc = std::fma(tc, y, kCos[3]);
    tc = std::fma(tc, y, -kCos[4]);
    *c = sign * std::fma(tc, y, 1.0f);
    float ts = std::fma(-kSin[0], y, kSin[1]);
    ts = std::fma(ts, y, -kSin[2]);
    ts = std::fma(ts, y, kSin[3]);
    ts = std::fma(ts, y, -kSin[4]);
    *s = x * std::fma(ts, y, 1.0f);
}

void fx_transform_resolve(FxResolvedNode* out, const FxBlendedNode* n, const FxResolvedNode* parent,
                          uint8_t colour_cut, uint8_t tint_on, const float* root_depth) {
    float sn, cs;
    fx_sincos(n->rotation, &sn, &cs);
    const float m00 = cs * n->sx, m01 = sn * n->sx;
    const float m10 = kRow1Sign[0] * sn * n->sy, m11 = kRow1Sign[1] * cs * n->sy;
    const float m22 = kDepthAxis;
    const float m3[4] = {n->px + kRow3[0], n->py + kRow3[1], kRow3[2], kRow3[3]};
    float* w = out->world;
    if (parent) {
        const float* q = parent->world;
        for (int k = 0; k < 4; k++) {
            w[k] = m00 * q[k] + m01 * q[4 + k];
            w[4 + k] = m10 * q[k] + m11 * q[4 + k];
            w[8 + k] = m22 * q[8 + k];
            w[12 + k] = m3[0] * q[k] + m3[1] * q[4 + k] + m3[2] * q[8 + k] + m3[3] * q[12 + k];
        }
    } else {
        const float local[16] = {m00, m01, 0, 0, m10, m11, 0, 0, 0, 0, m22, 0, m3[0], m3[1], m3[2], m3[3]};
        memcpy(w, local, sizeof local);
        if (root_depth) w[14] = *root_depth;
    }
    memcpy(out->colours, n->colours, sizeof out->colours);
    out->parent_colours = parent ? &parent->colours : nullptr;
    if (parent && !colour_cut)
        for (int corner = 0; corner < 4; corner++)
            for (int k = 0; k < 4; k++) {
                out->colours[corner][k] *= parent->colours[corner][k];
                if (tint_on) out->colours[corner][k] *= fx_tint_colour[k];
            }
    out->angle = n->rotation + (parent ? parent->angle : 0.0f);
    out->size[0] = n->sx * (parent ? parent->size[0] : 1.0f);
    out->size[1] = n->sy * (parent ? parent->size[1] : 1.0f);
}
