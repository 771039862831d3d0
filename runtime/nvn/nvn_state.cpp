// The fixed-function state objects in the packed forms that the recording, the replay and the
// pipeline code share: blend, colour, channel mask, multisample, polygon, depth-stencil, vertex
// attribute and vertex stream.
#include "runtime/nvn/nvn.h"
#include "runtime/core/rt.h"

namespace {

// Extracts width bits starting at lo: bits(0x8300, 8, 4) is 0x83 & 15 = 3. The width must stay
// below 64, since a shift by 64 is undefined.
uint64_t bits(uint64_t v, int lo, int width) { return v >> lo & ((1ull << width) - 1); }
// Replaces one field and leaves the rest. x is masked after the shift, so an oversized value loses
// its high bits instead of spilling into the next field: with_bits(0xff, 2, 3, 9) clears bits 2-4
// to give 0xe3, then adds 9 cut to 1, giving 0xe7.
uint64_t with_bits(uint64_t v, int lo, int width, uint64_t x) {
    uint64_t m = ((1ull << width) - 1) << lo;
    return (v & ~m) | (x << lo & m);
}

// Views the address in x0 as the state object. Nothing checks the type, so each caller must name
// the struct that belongs to its function.
template <class T>
T* obj(const Cpu* c) {
    return (T*)c->x[0];
}

// Reduces a boolean argument to 0 or 1. Only the low byte counts, as for a bool in the AArch64
// calling convention: 2 gives 1, 0x100 gives 0.
int flag(const Cpu* c, int i) { return (uint8_t)c->x[i] != 0; }
void out32(const Cpu* c, int i, uint64_t v) { *(int32_t*)c->x[i] = (int32_t)v; }

// Field layouts.
struct Field {
    int lo, width;
};
// The fields follow each other without gaps up to bit 36, so the blend word needs 64 bits.
// Changing a position or width also means recomputing the packed default in SetDefaults.
constexpr Field B_TARGET = {0, 3}, B_SRC_RGB = {3, 7}, B_DST_RGB = {10, 7}, B_SRC_A = {17, 7}, B_DST_A = {24, 7},
                B_EQ_RGB = {31, 3}, B_EQ_A = {34, 3};
// Bits 0-7 hold one blend enable per target. They have no constant here; the accessors build a
// one-bit Field from the target index.
constexpr Field C_LOGIC = {8, 4}, C_ALPHA = {12, 4};
constexpr Field P_CULL = {0, 2}, P_FRONT = {2, 1}, P_MODE = {3, 2}, P_OFFSET = {5, 3};
constexpr Field D_DT = {0, 1}, D_DW = {1, 1}, D_DF = {2, 4}, D_ST = {6, 1}, D_SF_F = {7, 4}, D_SF_B = {11, 4};
// Three 4-bit operations per face, in argument order. The last one ends at bit 38, so this state
// needs a 64-bit word as well.
constexpr Field D_OPS_F[3] = {{15, 4}, {19, 4}, {23, 4}}, D_OPS_B[3] = {{27, 4}, {31, 4}, {35, 4}};
// 8 + 19 + 5 bits fill the 32-bit word exactly, so no field can grow without taking bits from
// another.
constexpr Field V_FMT = {0, 8}, V_OFFSET = {8, 19}, V_STREAM = {27, 5};

template <class W>
uint64_t get(const W& w, Field f) {
    return bits(w, f.lo, f.width);
}
// Works in 64 bits and narrows back to the word's own type, so a field must lie wholly inside W.
template <class W>
void set(W& w, Field f, uint64_t x) {
    w = (W)with_bits(w, f.lo, f.width, x);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Blend state

void nvnp_nvnBlendStateSetDefaults(Cpu* c) {
    NVN_CALLED();
    // Read through the layout above: target 0, both source factors 2, both destination factors 1
    // and both equations 1.
    obj<blend_st>(c)->v = 0x481040410ull;
}

void nvnp_nvnBlendStateSetBlendTarget(Cpu* c) {
    NVN_CALLED();
    set(obj<blend_st>(c)->v, B_TARGET, c->x[1] & 7);
}

void nvnp_nvnBlendStateSetBlendFunc(Cpu* c) {
    NVN_CALLED();
    // A reference into the object, so each set updates the stored word in place. Factors are cut
    // to 7 bits.
    uint64_t& v = obj<blend_st>(c)->v;
    set(v, B_SRC_RGB, c->x[1]);
    set(v, B_DST_RGB, c->x[2]);
    set(v, B_SRC_A, c->x[3]);
    set(v, B_DST_A, c->x[4]);
}

void nvnp_nvnBlendStateSetBlendEquation(Cpu* c) {
    NVN_CALLED();
    uint64_t& v = obj<blend_st>(c)->v;
    set(v, B_EQ_RGB, c->x[1]);
    set(v, B_EQ_A, c->x[2]);
}

void nvnp_nvnBlendStateSetAdvancedMode(Cpu* c) {
    NVN_CALLED();
    uint32_t mode = (uint32_t)c->x[1];
    // Mode 0 is the only one accepted, which leaves the three advanced settings below with nothing
    // to act on; they take their arguments and store nothing.
    if (mode) rt_fatal("nvn: advanced blend mode %u is not implemented", mode);
}

void nvnp_nvnBlendStateSetAdvancedOverlap(Cpu*) { NVN_CALLED(); }
void nvnp_nvnBlendStateSetAdvancedPremultipliedSrc(Cpu*) { NVN_CALLED(); }
void nvnp_nvnBlendStateSetAdvancedNormalizedDst(Cpu*) { NVN_CALLED(); }

void nvnp_nvnBlendStateGetBlendTarget(Cpu* c) {
    NVN_CALLED();
    c->x[0] = get(obj<blend_st>(c)->v, B_TARGET);
}

void nvnp_nvnBlendStateGetBlendFunc(Cpu* c) {
    NVN_CALLED();
    // Works on a copy of the word, so writing through the result pointers cannot change what the
    // later reads see.
    uint64_t v = obj<blend_st>(c)->v;
    out32(c, 1, get(v, B_SRC_RGB));
    out32(c, 2, get(v, B_DST_RGB));
    out32(c, 3, get(v, B_SRC_A));
    out32(c, 4, get(v, B_DST_A));
}

void nvnp_nvnBlendStateGetBlendEquation(Cpu* c) {
    NVN_CALLED();
    uint64_t v = obj<blend_st>(c)->v;
    out32(c, 1, get(v, B_EQ_RGB));
    out32(c, 2, get(v, B_EQ_A));
}

// ---------------------------------------------------------------------------------------------
// Colour state

void nvnp_nvnColorStateSetDefaults(Cpu* c) {
    NVN_CALLED();
    // Unpacks to all eight blend enables off, logic op 3 and alpha function 8.
    obj<color_st>(c)->v = 0x8300;
}

void nvnp_nvnColorStateSetBlendEnable(Cpu* c) {
    NVN_CALLED();
    uint32_t i = (uint32_t)c->x[1];
    // An index of 8 would address the lowest bit of the logic op, so indices past 7 are ignored.
    // The getter answers 0 for them.
    if (i > 7) return;
    set(obj<color_st>(c)->v, Field{(int)i, 1}, flag(c, 2));
}

void nvnp_nvnColorStateSetLogicOp(Cpu* c) {
    NVN_CALLED();
    uint32_t op = (uint32_t)c->x[1];
    // Checked before packing because set would quietly keep the low four bits, turning 16 into 0.
    if (op > 15) rt_fatal("nvn: logic op %u", op);
    set(obj<color_st>(c)->v, C_LOGIC, op);
}

void nvnp_nvnColorStateSetAlphaTest(Cpu* c) {
    NVN_CALLED();
    uint32_t f = (uint32_t)c->x[1];
    if (f > 15) rt_fatal("nvn: alpha func %u", f);
    set(obj<color_st>(c)->v, C_ALPHA, f);
}

void nvnp_nvnColorStateGetBlendEnable(Cpu* c) {
    NVN_CALLED();
    uint32_t i = (uint32_t)c->x[1];
    c->x[0] = i > 7 ? 0 : get(obj<color_st>(c)->v, Field{(int)i, 1});
}

void nvnp_nvnColorStateGetLogicOp(Cpu* c) {
    NVN_CALLED();
    c->x[0] = get(obj<color_st>(c)->v, C_LOGIC);
}

void nvnp_nvnColorStateGetAlphaTest(Cpu* c) {
    NVN_CALLED();
    c->x[0] = get(obj<color_st>(c)->v, C_ALPHA);
}

// ---------------------------------------------------------------------------------------------
// Channel mask state

void nvnp_nvnChannelMaskStateSetDefaults(Cpu* c) {
    NVN_CALLED();
    // Eight targets of four bits each, all channels enabled.
    obj<chmask_st>(c)->mask = 0xffffffffu;
}

void nvnp_nvnChannelMaskStateSetChannelMask(Cpu* c) {
    NVN_CALLED();
    uint32_t i = (uint32_t)c->x[1];
    if (i > 7) return;
    // Arguments 2 to 5 become bits 0 to 3 of the target's nibble. For target 2 with flags 1, 0, 1,
    // 1, m is 1 + 4 + 8 = 13 and lands in bits 8-11, turning 0xffffffff into 0xfffffdff.
    uint32_t m = (uint32_t)(flag(c, 2) | flag(c, 3) << 1 | flag(c, 4) << 2 | flag(c, 5) << 3);
    set(obj<chmask_st>(c)->mask, Field{(int)(4 * i), 4}, m);
}

void nvnp_nvnChannelMaskStateGetChannelMask(Cpu* c) {
    NVN_CALLED();
    uint32_t i = (uint32_t)c->x[1];
    uint64_t m = i > 7 ? 0 : get(obj<chmask_st>(c)->mask, Field{(int)(4 * i), 4});
    // All four bytes are written even when the index is out of range, so the caller gets zeros and
    // not leftover memory.
    for (int k = 0; k < 4; k++) *(uint8_t*)c->x[2 + k] = (uint8_t)(m >> k & 1);
}

// ---------------------------------------------------------------------------------------------
// Multisample state

void nvnp_nvnMultisampleStateSetDefaults(Cpu* c) {
    NVN_CALLED();
    *obj<ms_st>(c) = {};
    // Must follow the clearing above, which would wipe these two flags. Everything else starts at
    // 0.
    obj<ms_st>(c)->enable = 1;
    obj<ms_st>(c)->a2c_dither = 1;
}

void nvnp_nvnMultisampleStateSetMultisampleEnable(Cpu* c) {
    NVN_CALLED();
    obj<ms_st>(c)->enable = (uint8_t)flag(c, 1);
}

void nvnp_nvnMultisampleStateSetAlphaToCoverageEnable(Cpu* c) {
    NVN_CALLED();
    obj<ms_st>(c)->a2c = (uint8_t)flag(c, 1);
}

void nvnp_nvnMultisampleStateSetAlphaToCoverageDither(Cpu* c) {
    NVN_CALLED();
    obj<ms_st>(c)->a2c_dither = (uint8_t)flag(c, 1);
}

void nvnp_nvnMultisampleStateSetSampleLocationsEnable(Cpu* c) {
    NVN_CALLED();
    obj<ms_st>(c)->sl_en = (uint8_t)flag(c, 1);
}

void nvnp_nvnMultisampleStateSetSamples(Cpu* c) {
    NVN_CALLED();
    obj<ms_st>(c)->samples = (uint8_t)c->x[1];
}

void nvnp_nvnMultisampleStateSetRasterSamples(Cpu* c) {
    NVN_CALLED();
    int32_t n = (int32_t)c->x[1];
    // The unsigned comparison rejects negative counts along with those above 16; 0 is accepted.
    // The test precedes the cut to a byte, where 256 would turn into 0.
    if ((uint32_t)n > 16) rt_fatal("nvn: raster samples %d", n);
    obj<ms_st>(c)->raster_samples = (uint8_t)n;
}

void nvnp_nvnMultisampleStateSetSampleLocations(Cpu*) { NVN_CALLED(); }

void nvnp_nvnMultisampleStateGetMultisampleEnable(Cpu* c) {
    NVN_CALLED();
    c->x[0] = obj<ms_st>(c)->enable;
}

void nvnp_nvnMultisampleStateGetSamples(Cpu* c) {
    NVN_CALLED();
    c->x[0] = obj<ms_st>(c)->samples;
}

void nvnp_nvnMultisampleStateGetAlphaToCoverageEnable(Cpu* c) {
    NVN_CALLED();
    c->x[0] = obj<ms_st>(c)->a2c;
}

void nvnp_nvnMultisampleStateGetRasterSamples(Cpu* c) {
    NVN_CALLED();
    c->x[0] = obj<ms_st>(c)->raster_samples;
}

// ---------------------------------------------------------------------------------------------
// Polygon state

void nvnp_nvnPolygonStateSetDefaults(Cpu* c) {
    NVN_CALLED();
    // 20 is binary 10100: cull face 0, front face 1, polygon mode 2, no offset enables.
    obj<poly_st>(c)->v = 20;
}

// Makes a setter and getter pair for one packed field. The setter does no range check; set keeps
// only as many low bits of x1 as the field is wide.
#define NVN_POLY_FIELD(name, field)                     \
    void nvnp_nvnPolygonStateSet##name(Cpu* c) {        \
        NVN_CALLED();                                   \
        set(obj<poly_st>(c)->v, field, c->x[1]);        \
    }                                                   \
    void nvnp_nvnPolygonStateGet##name(Cpu* c) {        \
        NVN_CALLED();                                   \
        c->x[0] = get(obj<poly_st>(c)->v, field);       \
    }
NVN_POLY_FIELD(CullFace, P_CULL)
NVN_POLY_FIELD(FrontFace, P_FRONT)
NVN_POLY_FIELD(PolygonMode, P_MODE)
NVN_POLY_FIELD(PolygonOffsetEnables, P_OFFSET)
#undef NVN_POLY_FIELD

// ---------------------------------------------------------------------------------------------
// Depth-stencil state

void nvnp_nvnDepthStencilStateSetDefaults(Cpu* c) {
    NVN_CALLED();
    // Unpacks to depth test off, depth write on, depth function 2, stencil test off, both stencil
    // functions 8 and all six stencil operations 1.
    obj<ds_st>(c)->v = 0x88888c40aull;
}

// Like the polygon macro, but for one-bit fields. The argument goes through flag first, because
// packing a true value of 2 directly would keep only its low bit and store 0.
#define NVN_DS_FLAG(name, field)                        \
    void nvnp_nvnDepthStencilStateSet##name(Cpu* c) {   \
        NVN_CALLED();                                   \
        set(obj<ds_st>(c)->v, field, flag(c, 1));       \
    }                                                   \
    void nvnp_nvnDepthStencilStateGet##name(Cpu* c) {   \
        NVN_CALLED();                                   \
        c->x[0] = get(obj<ds_st>(c)->v, field);         \
    }
NVN_DS_FLAG(DepthTestEnable, D_DT)
NVN_DS_FLAG(DepthWriteEnable, D_DW)
NVN_DS_FLAG(StencilTestEnable, D_ST)
#undef NVN_DS_FLAG

void nvnp_nvnDepthStencilStateSetDepthFunc(Cpu* c) {
    NVN_CALLED();
    set(obj<ds_st>(c)->v, D_DF, c->x[1] & 15);
}

void nvnp_nvnDepthStencilStateGetDepthFunc(Cpu* c) {
    NVN_CALLED();
    c->x[0] = get(obj<ds_st>(c)->v, D_DF);
}

void nvnp_nvnDepthStencilStateSetStencilFunc(Cpu* c) {
    NVN_CALLED();
    uint64_t& v = obj<ds_st>(c)->v;
    // A bit mask: bit 0 selects the D_SF_F field and bit 1 the D_SF_B field. 3 writes both with
    // the same function, 0 writes neither.
    uint32_t faces = (uint32_t)c->x[1];
    if (faces & 1) set(v, D_SF_F, c->x[2] & 15);
    if (faces & 2) set(v, D_SF_B, c->x[2] & 15);
}

void nvnp_nvnDepthStencilStateGetStencilFunc(Cpu* c) {
    NVN_CALLED();
    // A getter can report one face only: exactly 2 reads D_SF_B, and any other value, 3 included,
    // reads D_SF_F.
    c->x[0] = get(obj<ds_st>(c)->v, (uint32_t)c->x[1] == 2 ? D_SF_B : D_SF_F);
}

void nvnp_nvnDepthStencilStateSetStencilOp(Cpu* c) {
    NVN_CALLED();
    uint64_t& v = obj<ds_st>(c)->v;
    uint32_t faces = (uint32_t)c->x[1];
    // Arguments 2 to 4 are the three operations, matched by position to the entries of D_OPS_F and
    // D_OPS_B. The face mask works as in SetStencilFunc.
    for (int k = 0; k < 3; k++) {
        if (faces & 1) set(v, D_OPS_F[k], c->x[2 + k]);
        if (faces & 2) set(v, D_OPS_B[k], c->x[2 + k]);
    }
}

void nvnp_nvnDepthStencilStateGetStencilOp(Cpu* c) {
    NVN_CALLED();
    uint64_t v = obj<ds_st>(c)->v;
    // Selects the face by the same rule as GetStencilFunc; the results go out through the pointers
    // in x2 to x4.
    const Field* ops = (uint32_t)c->x[1] == 2 ? D_OPS_B : D_OPS_F;
    for (int k = 0; k < 3; k++) out32(c, 2 + k, get(v, ops[k]));
}

// ---------------------------------------------------------------------------------------------
// Vertex attribute and vertex stream states

void nvnp_nvnVertexAttribStateSetDefaults(Cpu* c) {
    NVN_CALLED();
    obj<va_st>(c)->v = 0;
}

void nvnp_nvnVertexAttribStateSetFormat(Cpu* c) {
    NVN_CALLED();
    uint64_t off = c->x[2];
    // Compared as a full unsigned 64-bit value, so a negative offset is caught too. Without the
    // test, 0x80000 would be packed as 0.
    if (off > 0x7ffff) rt_fatal("nvn: vertex attribute offset %lld outside the packed range", (long long)off);
    uint32_t& v = obj<va_st>(c)->v;
    set(v, V_FMT, c->x[1] & 0xff);
    set(v, V_OFFSET, off);
}

// The index is cut to five bits, so 0 to 31 are kept as given and 33 would be stored as 1. Format
// and offset are not touched.
void nvnp_nvnVertexAttribStateSetStreamIndex(Cpu* c) {
    NVN_CALLED();
    set(obj<va_st>(c)->v, V_STREAM, c->x[1]);
}

void nvnp_nvnVertexAttribStateGetFormat(Cpu* c) {
    NVN_CALLED();
    uint32_t v = obj<va_st>(c)->v;
    // The two results differ in size: the format is written as 32 bits, the offset below as 64, so
    // the caller's variables must match.
    out32(c, 1, get(v, V_FMT));
    *(uint64_t*)c->x[2] = get(v, V_OFFSET);
}

void nvnp_nvnVertexAttribStateGetStreamIndex(Cpu* c) {
    NVN_CALLED();
    c->x[0] = get(obj<va_st>(c)->v, V_STREAM);
}

// Unlike the packed states, stride and divisor are separate members, each set from the low 32 bits
// of its argument. Both start at 0.
void nvnp_nvnVertexStreamStateSetDefaults(Cpu* c) {
    NVN_CALLED();
    *obj<vs_st>(c) = {};
}

void nvnp_nvnVertexStreamStateSetStride(Cpu* c) {
    NVN_CALLED();
    obj<vs_st>(c)->stride = (uint32_t)c->x[1];
}

void nvnp_nvnVertexStreamStateSetDivisor(Cpu* c) {
    NVN_CALLED();
    obj<vs_st>(c)->divisor = (uint32_t)c->x[1];
}

void nvnp_nvnVertexStreamStateGetStride(Cpu* c) {
    NVN_CALLED();
    c->x[0] = obj<vs_st>(c)->stride;
}

void nvnp_nvnVertexStreamStateGetDivisor(Cpu* c) {
    NVN_CALLED();
    c->x[0] = obj<vs_st>(c)->divisor;
}
