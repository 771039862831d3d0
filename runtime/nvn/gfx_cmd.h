// Host command records: what every NVN recording procedure appends and what the back ends read at
// submission. A stream is a run of records packed back to back, BEGIN first, END last; the address
// of its first record is the NVN command handle.
#pragma once

#include <cstddef>
#include <cstdint>

// Fixes the binary layout that the recording side writes and the back ends read: an op number, a
// byte size and a payload struct selected by the op. A reader starts at a handle, looks at op_hdr,
// casts the bytes behind it with rec_payload and adds size to reach the next header, until it
// meets OP_END. Both sides rely on the same structs, so the static_asserts pin sizes and offsets:
// a moved or widened field stops the build instead of shifting data under a reader.
struct tex_t;

// These values are stored in records and turned into text by nvn_op_name, so a new op needs a name
// there as well as a number here.
enum : uint32_t {
    OP_END = 0,
    OP_JUMP = 1,
    OP_BEGIN = 2,
    OP_CALL = 3,
    OP_SIGNAL_EVENT = 4,
    OP_REPORT_COUNTER = 5,
    OP_COPY_B2B = 6,
    OP_UPDATE_UB = 7,
    OP_SET_RT = 8,
    OP_CLEAR_COLOR = 9,
    OP_CLEAR_DS = 10,
    OP_VIEWPORTS = 11,
    OP_SCISSOR = 12,
    OP_DEPTH_RANGE = 13,
    OP_BIND_PROGRAM = 14,
    OP_BIND_STATE = 15,
    OP_BIND_VATTR = 16,
    OP_BIND_VSTREAM = 17,
    OP_BIND_VBUF = 18,
    OP_BIND_UBO = 19,
    OP_BIND_SSBO = 20,
    OP_BIND_TEX = 21,
    OP_BIND_SAMP = 22,
    OP_STENCIL = 23,
    OP_POLY_OFFSET = 24,
    OP_DRAW = 25,
    OP_DRAW_IDX = 26,
    OP_DISPATCH = 27,
    OP_BARRIER = 28,
    OP_SET_TEX_POOL = 29,
    OP_SET_SAMP_POOL = 30,
    OP_COPY_B2T = 31,
    OP_COPY_STRIDE = 32,
    OP_BLEND_COLOR = 33,
    OP_COPY_T2B = 34,
    OP_BIND_IMG = 35,
    OP_COPY_T2T = 36,
    OP_RESET_COUNTER = 37,
    OP_CLEAR_TEX = 38,
    OP_DEPTH_CLAMP = 39,
    OP_RENDER_ENABLE = 40,
    OP_RASTER_DISCARD = 41,
    OP_RENDER_COND = 42,
    OP_PRIM_RESTART = 43,
    OP_DRAW_IDX_IND = 44,
    OP_DISPATCH_IND = 45,
    OP_CLEAR_BUF = 46,
    OP_XFB_BIND = 47,
    OP_XFB_ACTIVE = 48,
    OP_FENCE_SYNC = 49,
    // One past the last op. null_submit treats a record whose op is 50 or more as corrupt, so an
    // op added without raising this ends the program.
    OP_COUNT_ = 50,
};

// Event signal modes; any mode but ADD writes.
enum : uint32_t { NVN_EVENT_SIGNAL_MODE_WRITE = 0, NVN_EVENT_SIGNAL_MODE_ADD = 1 };

// Name of an op ("END" ... "FENCE_SYNC"), "?" above 49.
const char* nvn_op_name(uint32_t op);

// Being 8 bytes long, the header leaves the payload 8-aligned whenever the record is, so pointers
// and 64-bit fields can be read in place.
struct op_hdr {
    uint32_t op;
    uint32_t size;   // whole record, header included; a multiple of 8, at least 8
};

struct NVNcopyRegion {
    int32_t xoffset, yoffset, zoffset, width, height, depth;
};

struct NVNbufferRange {
    uint64_t address;
    uint64_t size;
};

// The game's NVNtextureView, also embedded in records.
struct view_t {
    uint8_t bits;   // 0 levels, 1 layers, 2 format, 3 target, 4 swizzle, 5 dsmode set; 6-7 the mode
    uint8_t base_level;
    uint8_t nlevels;
    uint8_t target;
    uint16_t min_layer;
    uint16_t nlayers;
    uint16_t format;
    uint8_t swz[4];
    uint8_t pad1[2];
};
static_assert(sizeof(view_t) == 16);

// Masks for view_t::bits; a bits value of 5 sets levels and format. A field whose bit is clear
// does not apply: null_read_texels then uses the texture's own format. Bits 6-7 hold a number, so
// test single masks rather than comparing the whole byte.
enum : uint8_t {
    VIEW_SET_LEVELS = 1,
    VIEW_SET_LAYERS = 2,
    VIEW_SET_FORMAT = 4,
    VIEW_SET_TARGET = 8,
    VIEW_SET_SWIZZLE = 16,
    VIEW_SET_DSMODE = 32,
};

struct vs_st {
    uint32_t stride;
    uint32_t divisor;
};

// Payloads. Texture pointers are pinned host copies of tex_t; other addresses are guest addresses.
struct p_jump { uint64_t target; };
struct p_signal_event { uint64_t val; uint32_t mode; uint32_t value; };
struct p_report_counter { uint64_t type; uint64_t addr; };
struct p_copy_b2b { uint64_t src, dst, size; };
// The data starts right behind these 16 bytes, so the record outgrows
// rec_size(sizeof(p_update_ub)), which is 24. For 20 data bytes the record needs 44, rounded up to
// 48 to keep the next header aligned.
struct p_update_ub { uint64_t dst, size; /* then size data bytes */ };
// has_cview[i] and has_dview tell whether the embedded view beside the texture pointer counts. The
// explicit pads keep the pointers on 8-byte offsets: 8 + 64 + 128 + 8 + 8 + 16 + 8 = 240 bytes of
// payload.
struct p_set_rt {
    int32_t n;
    uint32_t pad;
    const tex_t* color[8];
    view_t cview[8];
    uint8_t has_cview[8];
    const tex_t* depth;
    view_t dview;
    uint8_t has_dview;
    uint8_t pad2[7];
};
struct p_clear_color { int32_t index; int32_t mask; uint32_t rgba[4]; };
struct p_clear_ds { float depth; int32_t depth_mask; int32_t stencil; int32_t stencil_mask; };
struct p_viewports { int32_t first; int32_t n; float v[16][6]; };
struct p_scissor { int32_t x, y, w, h; };
struct p_depth_range { float n, f; };
struct p_bind_program { uint64_t prog; int32_t stages; uint32_t pad; };
// 24 bytes hold the largest packed state object, the multisample state. They start at offset 4, so
// a 64-bit state such as blend_st is not 8-aligned here and has to be copied out with memcpy.
struct p_bind_state { int32_t kind; uint8_t bytes[24]; uint32_t pad; };
struct p_bind_vattr { int32_t first; int32_t n; uint32_t st[16]; };
struct p_bind_vstream { int32_t first; int32_t n; vs_st st[16]; };
struct p_bind_vbuf { int32_t first; int32_t n; NVNbufferRange r[16]; };
struct p_bind_buf { int32_t stage; int32_t index; uint64_t addr; uint64_t size; };
struct p_bind_handles { int32_t stage; int32_t first; int32_t n; int32_t pad_; uint64_t src; uint64_t h[32]; };
struct p_stencil { int32_t face, value_mask, mask, ref, which; uint32_t pad; };
struct p_poly_offset { float factor, units, clamp; uint32_t pad; };
struct p_draw { int32_t prim, first, count, base_instance, instances; uint32_t pad; };
struct p_draw_idx { int32_t prim, itype, count, base_vertex, base_instance, instances; uint64_t ibuf; };
struct p_draw_idx_ind { int32_t prim, itype; uint64_t ibuf; uint64_t ind; };
struct p_dispatch { int32_t x, y, z; uint32_t pad; uint64_t caller; };
struct p_dispatch_ind { uint64_t ind; uint64_t caller; };
struct p_barrier { int32_t bits; int32_t pad; };
struct p_set_pool { uint64_t pool; };
struct p_copy_b2t {
    uint64_t src;
    const tex_t* tex;
    view_t view;
    uint8_t has_view;
    uint8_t pad[3];
    NVNcopyRegion r;
    int32_t flags;
};
struct p_copy_stride { int64_t stride; };
struct p_blend_color { float rgba[4]; };
// Two pointers and two views take 48 bytes; the two flags and pad move the regions to 52 and 76,
// and flags ends the payload at 104, which makes a 112-byte record.
struct p_copy_t2t {
    const tex_t* src;
    const tex_t* dst;
    view_t sv, dv;
    uint8_t has_sv, has_dv;
    uint8_t pad[2];
    NVNcopyRegion sr, dr;
    int32_t flags;
};
struct p_reset_counter { uint64_t type; };
struct p_clear_tex {
    const tex_t* tex;
    view_t view;
    uint8_t has_view;
    uint8_t is_uint;
    uint8_t pad[2];
    NVNcopyRegion r;
    int32_t mask;
    uint32_t c[4];
};
struct p_flag { int32_t value; uint32_t pad; };
struct p_render_cond { int32_t mode; int32_t pad; uint64_t addr; };
struct p_prim_restart { int32_t enable; uint32_t index; };
struct p_clear_buf { uint64_t addr, size; uint32_t value, pad; };
struct p_xfb_bind { uint64_t addr, size; };
struct p_fence_sync { uint64_t sync; uint32_t condition, flags; };

// Record size of a fixed payload: header plus payload padded to 8.
constexpr uint32_t rec_size(size_t payload) { return (uint32_t)(8 + ((payload + 7) & ~(size_t)7)); }

// A size here is the 8-byte header plus the payload rounded up to 8: p_jump gives 8 + 8 = 16. The
// null back end compares recorded sizes with the same rec_size values.
static_assert(rec_size(sizeof(p_jump)) == 16);
static_assert(rec_size(sizeof(p_signal_event)) == 24);
static_assert(rec_size(sizeof(p_report_counter)) == 24);
static_assert(rec_size(sizeof(p_copy_b2b)) == 32);
static_assert(rec_size(sizeof(p_update_ub)) == 24);
static_assert(rec_size(sizeof(p_set_rt)) == 248 && offsetof(p_set_rt, cview) == 72 &&
              offsetof(p_set_rt, has_cview) == 200 && offsetof(p_set_rt, depth) == 208 &&
              offsetof(p_set_rt, dview) == 216 && offsetof(p_set_rt, has_dview) == 232);
static_assert(rec_size(sizeof(p_clear_color)) == 32);
static_assert(rec_size(sizeof(p_clear_ds)) == 24);
static_assert(rec_size(sizeof(p_viewports)) == 400);
static_assert(rec_size(sizeof(p_scissor)) == 24);
static_assert(rec_size(sizeof(p_depth_range)) == 16);
static_assert(rec_size(sizeof(p_bind_program)) == 24);
static_assert(rec_size(sizeof(p_bind_state)) == 40 && offsetof(p_bind_state, bytes) == 4);
// For these three the checks cover where the array begins, not the full record size.
static_assert(offsetof(p_bind_vattr, st) == 8 && offsetof(p_bind_vstream, st) == 8 && offsetof(p_bind_vbuf, r) == 8);
static_assert(rec_size(sizeof(p_bind_buf)) == 32);
static_assert(offsetof(p_bind_handles, src) == 16 && offsetof(p_bind_handles, h) == 24);
static_assert(rec_size(sizeof(p_stencil)) == 32);
static_assert(rec_size(sizeof(p_poly_offset)) == 24);
static_assert(rec_size(sizeof(p_draw)) == 32);
static_assert(rec_size(sizeof(p_draw_idx)) == 40 && offsetof(p_draw_idx, ibuf) == 24);
static_assert(rec_size(sizeof(p_draw_idx_ind)) == 32);
static_assert(rec_size(sizeof(p_dispatch)) == 32 && offsetof(p_dispatch, caller) == 16);
static_assert(rec_size(sizeof(p_dispatch_ind)) == 24);
static_assert(rec_size(sizeof(p_barrier)) == 16);
static_assert(rec_size(sizeof(p_set_pool)) == 16);
static_assert(rec_size(sizeof(p_copy_b2t)) == 72 && offsetof(p_copy_b2t, has_view) == 32 &&
              offsetof(p_copy_b2t, r) == 36 && offsetof(p_copy_b2t, flags) == 60);
static_assert(rec_size(sizeof(p_copy_stride)) == 16);
static_assert(rec_size(sizeof(p_blend_color)) == 24);
static_assert(rec_size(sizeof(p_copy_t2t)) == 112 && offsetof(p_copy_t2t, has_sv) == 48 &&
              offsetof(p_copy_t2t, sr) == 52 && offsetof(p_copy_t2t, dr) == 76 && offsetof(p_copy_t2t, flags) == 100);
static_assert(rec_size(sizeof(p_reset_counter)) == 16);
static_assert(rec_size(sizeof(p_clear_tex)) == 80 && offsetof(p_clear_tex, has_view) == 24 &&
              offsetof(p_clear_tex, r) == 28 && offsetof(p_clear_tex, mask) == 52 && offsetof(p_clear_tex, c) == 56);
static_assert(rec_size(sizeof(p_flag)) == 16);
static_assert(rec_size(sizeof(p_render_cond)) == 24);
static_assert(rec_size(sizeof(p_prim_restart)) == 16);
static_assert(rec_size(sizeof(p_clear_buf)) == 32);
static_assert(rec_size(sizeof(p_xfb_bind)) == 24);
static_assert(rec_size(sizeof(p_fence_sync)) == 24);

// Payload of a record.
template <class T>
inline T* rec_payload(const op_hdr* h) {
    // Nothing here checks op or size: the caller must have chosen T from h->op and know that the
    // record is long enough. The cast also drops const, so a reader that must not alter the record
    // should ask for a const T.
    return (T*)((uint8_t*)h + sizeof(op_hdr));
}
