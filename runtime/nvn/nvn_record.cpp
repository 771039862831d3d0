// Command-buffer procedures that record GPU work: each turns its arguments into one host command
// record (or none, or several) in the command buffer's host recording. Nothing runs at record time.
#include <cstdio>
#include <cstring>

#include "runtime/core/hostfn.h"
#include "runtime/nvn/nvn.h"
#include "runtime/core/rt.h"

namespace {

// Register x[0] holds the command buffer, so the procedures' own integer arguments start at x[1].
cmd_t* cmd_of(Cpu* c) { return (cmd_t*)c->x[0]; }

// A fixed-size record charged its own size unless a charge is given.
template <class T>
T* add(Cpu* c, uint32_t op, int64_t charge = -1) {
    // The size is the room the record takes; the charge is passed to nvn_rec separately and may
    // differ from it. Callers that set only some fields rely on what nvn_rec left in the rest.
    uint32_t size = rec_size(sizeof(T));
    return (T*)nvn_rec(cmd_of(c), op, size, charge < 0 ? size : (uint64_t)charge);
}

// Takes the low 32 bits as a signed number, so 0xffffffff reads as -1. The index is the register
// number.
int32_t iarg(const Cpu* c, int i) { return (int32_t)c->x[i]; }
// Looks at the low byte only, because the calling convention leaves the upper bits of a bool
// argument undefined: 0x100 counts as false.
int flag(const Cpu* c, int i) { return (uint8_t)c->x[i] != 0; }

// Copies the view at record time, so the game may change or drop its own afterwards. A null view
// leaves both the output and the has flag untouched.
void copy_view(const uint64_t view, view_t* out, uint8_t* has) {
    if (!view) return;
    memcpy(out, (const void*)view, sizeof *out);
    *has = 1;
}

// A null region leaves the record's region as it was.
void copy_region(uint64_t region, NVNcopyRegion* out) {
    if (region) memcpy(out, (const void*)region, sizeof *out);
}

void flag_record(Cpu* c, uint32_t op, int value) { add<p_flag>(c, op)->value = value; }

// Copies the state by value, so later changes to the game's object do not reach commands already
// recorded. The kind tells the state types apart, and n must not exceed the size of p->bytes.
void bind_state(Cpu* c, int kind, const void* bytes, size_t n) {
    p_bind_state* p = add<p_bind_state>(c, OP_BIND_STATE);
    p->kind = kind;
    memcpy(p->bytes, bytes, n);
}

// One record type serves three procedures: which says whether the value mask (0), the write mask
// (1) or the reference (2) was set, and only that field is written here.
void stencil(Cpu* c, int which) {
    p_stencil* p = add<p_stencil>(c, OP_STENCIL);
    p->face = iarg(c, 1);
    p->which = which;
    int32_t v = iarg(c, 2);
    if (which == 0) p->value_mask = v;
    if (which == 1) p->mask = v;
    if (which == 2) p->ref = v;
}

// Shared by the float, signed and unsigned clears. The colour is copied as raw bits without
// conversion, and the record does not say which of the three it came from.
void clear_color_bits(Cpu* c) {
    p_clear_color* p = add<p_clear_color>(c, OP_CLEAR_COLOR);
    p->index = iarg(c, 1);
    p->mask = iarg(c, 3);
    memcpy(p->rgba, (const void*)c->x[2], sizeof p->rgba);
}

// Slots [first, first + n) lie within [0, limit).
bool slots_ok(int32_t first, int32_t n, int32_t limit) {
    // Subtracting from the limit avoids the overflow that first + n could have. With limit 16,
    // first 14 takes n 2 but not n 3, and first 0x7fffffff leaves a negative remainder that
    // refuses every n.
    return first >= 0 && n >= 0 && n <= limit - first;
}

// A bad range is logged and the whole call dropped, with no record made. Each viewport is four
// floats in v.
void set_viewports(Cpu* c, int32_t first, int32_t n, const float* v) {
    if (!slots_ok(first, n, 16)) {
        rt_log("nvn: SetViewports first %d n %d", first, n);
        return;
    }
    p_viewports* p = add<p_viewports>(c, OP_VIEWPORTS);
    p->first = first;
    p->n = n;
    // Record entries count from zero, so v[0] belongs to viewport first.
    for (int i = 0; i < n; i++) memcpy(p->v[i], v + 4 * i, 4 * sizeof(float));
}

bool vbuf_ok(int32_t first, int32_t n) {
    if (!slots_ok(first, n, 16)) {
        rt_log("nvn: BindVertexBuffers first %d n %d", first, n);
        return false;
    }
    return true;
}

// The record is only as long as its n ranges. The range check has to come before the size is
// computed, since a negative n would wrap around there.
void bind_vertex_buffers(Cpu* c, int32_t first, int32_t n, const NVNbufferRange* r, uint64_t charge) {
    if (!vbuf_ok(first, n)) return;
    uint32_t size = rec_size(offsetof(p_bind_vbuf, r) + sizeof(NVNbufferRange) * n);
    p_bind_vbuf* p = (p_bind_vbuf*)nvn_rec(cmd_of(c), OP_BIND_VBUF, size, charge);
    p->first = first;
    p->n = n;
    memcpy(p->r, r, sizeof(NVNbufferRange) * n);
}

// The charge of 20 is given explicitly and does not follow the size of the record.
void bind_buffer(Cpu* c, uint32_t op) {
    p_bind_buf* p = add<p_bind_buf>(c, op, 20);
    *p = {iarg(c, 1), iarg(c, 2), c->x[3], c->x[4]};
}

// Makes one record per buffer, the same as separate single binds: three buffers from slot 2 become
// records for slots 2, 3 and 4, charged 60 in total. One bad argument drops the whole call, so no
// part of it is recorded.
void bind_buffers(Cpu* c, uint32_t op) {
    int32_t stage = iarg(c, 1), first = iarg(c, 2), n = iarg(c, 3);
    const NVNbufferRange* r = (const NVNbufferRange*)c->x[4];
    // Uniform buffers have 18 slots per stage, storage buffers 16.
    int32_t limit = op == OP_BIND_UBO ? 18 : 16;
    if (stage < 0 || stage >= 6 || !slots_ok(first, n, limit) || (!r && n)) {
        rt_log("nvn: bind of %d buffers at %d, stage %d", n, first, stage);
        return;
    }
    for (int32_t i = 0; i < n; i++) {
        p_bind_buf* p = add<p_bind_buf>(c, op, 20);
        *p = {stage, first + i, r[i].address, r[i].size};
    }
}

void bind_handles(Cpu* c, uint32_t op, int32_t stage, int32_t first, int32_t n, uint64_t array, bool deferred,
                  uint64_t charge) {
    // The unsigned comparison also catches a negative count, which turns into a huge one. A null
    // array is accepted only when n is zero.
    if ((uint32_t)n > 32 || (n && !array)) {
        rt_log("nvn: bind of %d handles", n);
        return;
    }
    uint32_t size = rec_size(offsetof(p_bind_handles, h) + 8 * (size_t)n);
    p_bind_handles* p = (p_bind_handles*)nvn_rec(cmd_of(c), op, size, charge);
    p->stage = stage;
    p->first = first;
    p->n = n;
    // A deferred bind also keeps the address of the game's array, which must then stay valid for
    // as long as the replay may read it. The handles are copied below in both cases.
    p->src = deferred ? array : 0;
    if (n) memcpy(p->h, (const void*)array, 8 * (size_t)n);
}

void bind_one_handle(Cpu* c, uint32_t op, uint64_t charge) {
    uint64_t h = c->x[3];
    // The address of the local h is good enough here: bind_handles copies the handle before it
    // returns, and with deferred false it does not keep the address.
    bind_handles(c, op, iarg(c, 1), iarg(c, 2), 1, (uint64_t)&h, false, charge);
}

void bind_handle_array(Cpu* c, uint32_t op, bool deferred, int per_handle) {
    int32_t n = iarg(c, 3);
    // Three handles at 4 each are charged 28, at 8 each 40. With one handle this gives 20 and 24,
    // the same charges as the single binds.
    bind_handles(c, op, iarg(c, 1), iarg(c, 2), n, c->x[4], deferred, (uint64_t)per_handle * (uint32_t)n + 16);
}

// The colour is copied as raw bits, and is_uint records which of the two procedures it came from.
void clear_texture(Cpu* c, uint8_t is_uint) {
    p_clear_tex* p = add<p_clear_tex>(c, OP_CLEAR_TEX);
    p->tex = tex_pin(c->x[1]);
    copy_view(c->x[2], &p->view, &p->has_view);
    p->is_uint = is_uint;
    copy_region(c->x[3], &p->r);
    memcpy(p->c, (const void*)c->x[4], sizeof p->c);
    p->mask = iarg(c, 5);
}

// The single-scissor and single-range replay: records entry 0 when the array starts at 0.
template <size_t N>
const uint8_t* single_entry(Cpu* c, const char* what, const char* differ, uint32_t* once) {
    // N is the size of one entry in bytes. The result is entry 0, or null when the array starts at
    // a later slot or is empty; the caller then records nothing.
    int32_t first = iarg(c, 1), n = iarg(c, 2);
    const uint8_t* e = (const uint8_t*)c->x[3];
    if (!slots_ok(first, n, 16)) rt_fatal("nvn: %s first %d n %d", what, first, n);
    // Entries that equal entry 0 lose nothing by being skipped. The counter is raised only on a
    // mismatch, so the one log line is kept for the first real difference.
    for (int32_t i = 1; i < n; i++)
        if (memcmp(e + N * i, e, N) != 0 && __atomic_fetch_add(once, 1, __ATOMIC_RELAXED) == 0) rt_log(differ, first + i);
    return first == 0 && n > 0 ? e : nullptr;
}

// Counters that limit a log line to its first occasion in the whole process, across all command
// buffers and threads.
uint32_t g_scissors_once, g_ranges_once, g_ubo_deferred_once, g_ssbo_deferred_once;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Draw callers

namespace {
// Text being built up in buf. len leaves out the closing zero and stays below cap.
struct CallerText {
    char* buf;
    size_t cap, len;
};

// Called once per stack frame. Returning 0 asks the walk to stop, which happens once 1040
// characters are in; from there, the 1200-byte buffer of nvn_draw_callers still has room for a
// full description.
int append_caller(uint64_t ret, void* ctx) {
    CallerText* t = (CallerText*)ctx;
    if (t->len >= 1040) return 0;
    char d[128];
    int k = snprintf(t->buf + t->len, t->cap - t->len, " <- %s", ldr_describe(ret, d, sizeof d));
    // snprintf returns the length it wanted, not what it wrote, so a cut-off entry moves len only
    // to the last byte before the closing zero.
    if (k > 0) t->len += (size_t)k < t->cap - t->len ? (size_t)k : t->cap - t->len - 1;
    return 1;
}
}  // namespace

// Logs who issued a draw: first the return address in x[30], then up to 10 frames further out.
void nvn_draw_callers(const Cpu* cpu, const char* kind, int prim, int count, uint64_t cmd) {
    if (!nvn_callers_on()) return;
    char d[128], buf[1200];
    int k = snprintf(buf, sizeof buf, "draw callers: frame %llu %s prim %d count %d cmd %p: %s",
                     (unsigned long long)__atomic_load_n(&gfx_counters.frames, __ATOMIC_RELAXED), kind, prim, count,
                     (void*)cmd, ldr_describe(cpu->x[30], d, sizeof d));
    // The same clamp as in append_caller, so that len starts inside the buffer even if the first
    // part was cut off.
    CallerText t = {buf, sizeof buf, k > 0 ? ((size_t)k < sizeof buf ? (size_t)k : sizeof buf - 1) : 0};
    nvn_walk_frames(cpu, 10, append_caller, &t);
    // The line is built completely and logged in one call, so that other threads cannot split it.
    rt_log("%s", buf);
}

// ---------------------------------------------------------------------------------------------
// Events, syncs, counters, copies and uniform updates

void nvnp_nvnCommandBufferSignalEvent(Cpu* c) {
    NVN_CALLED();
    p_signal_event* p = add<p_signal_event>(c, OP_SIGNAL_EVENT);
    // The address of the event word is taken now, so the event must be initialised before this
    // call.
    p->val = (uint64_t)((const ev_t*)c->x[1])->val;
    p->mode = (uint32_t)c->x[2];
    p->value = (uint32_t)c->x[5];
}

// Keeps the address of the sync, not its contents, so the sync must still exist when the command
// is replayed.
void nvnp_nvnCommandBufferFenceSync(Cpu* c) {
    NVN_CALLED();
    *add<p_fence_sync>(c, OP_FENCE_SYNC) = {c->x[1], (uint32_t)c->x[2], (uint32_t)c->x[3]};
}

void nvnp_nvnCommandBufferResetCounter(Cpu* c) {
    NVN_CALLED();
    add<p_reset_counter>(c, OP_RESET_COUNTER)->type = (uint32_t)c->x[1];
}

void nvnp_nvnCommandBufferReportCounter(Cpu* c) {
    NVN_CALLED();
    *add<p_report_counter>(c, OP_REPORT_COUNTER) = {(uint32_t)c->x[1], c->x[2]};
}

// Only addresses and the size are recorded, so the copy takes the bytes that are in the source
// when it is carried out, unlike UpdateUniformBuffer.
void nvnp_nvnCommandBufferCopyBufferToBuffer(Cpu* c) {
    NVN_CALLED();
    *add<p_copy_b2b>(c, OP_COPY_B2B) = {c->x[1], c->x[2], c->x[3]};
}

void nvnp_nvnCommandBufferUpdateUniformBuffer(Cpu* c) {
    NVN_CALLED();
    uint64_t size = c->x[4];
    // The limit of 16 MiB, itself allowed, keeps the record size within 32 bits.
    if (size > 0x1000000) rt_fatal("nvn: UpdateUniformBuffer of %#llx bytes", (unsigned long long)size);
    // The data travels inside the record, directly behind its header, so the game can reuse its
    // own copy at once.
    uint32_t rs = rec_size(sizeof(p_update_ub) + size);
    p_update_ub* p = (p_update_ub*)nvn_rec(cmd_of(c), OP_UPDATE_UB, rs, rs);
    // Base address plus offset: 0x1000 and 0x40 write at 0x1040.
    p->dst = c->x[1] + c->x[3];
    p->size = size;
    if (size) memcpy(p + 1, (const void*)c->x[5], size);
}

// Expressed as a buffer clear of 4 bytes at the address in x[2], with the value from x[1], so it
// needs no record type of its own.
void nvnp_nvnCommandBufferReportValue(Cpu* c) {
    NVN_CALLED();
    *add<p_clear_buf>(c, OP_CLEAR_BUF) = {c->x[2], 4, (uint32_t)c->x[1], 0};
}

void nvnp_nvnCommandBufferClearBuffer(Cpu* c) {
    NVN_CALLED();
    *add<p_clear_buf>(c, OP_CLEAR_BUF) = {c->x[1], c->x[2], (uint32_t)c->x[3], 0};
}

void nvnp_nvnCommandBufferBarrier(Cpu* c) {
    NVN_CALLED();
    add<p_barrier>(c, OP_BARRIER)->bits = iarg(c, 1);
}

// ---------------------------------------------------------------------------------------------
// Render targets, clears, viewports, scissors and depth ranges

void nvnp_nvnCommandBufferSetRenderTargets(Cpu* c) {
    NVN_CALLED();
    int32_t n = iarg(c, 1);
    // A count above 8 is cut to 8 and a negative one becomes 0. The record is still made, so depth
    // and the remaining colours take effect.
    if ((uint32_t)n > 8) {
        rt_log("nvn: SetRenderTargets with %d colour targets", n);
        n = n > 0 ? 8 : 0;
    }
    const uint64_t* colors = (const uint64_t*)c->x[2];
    const uint64_t* views = (const uint64_t*)c->x[3];
    p_set_rt* p = add<p_set_rt>(c, OP_SET_RT);
    p->n = n;
    for (int32_t i = 0; i < n; i++) {
        // Without a colour array the count stays as given and the targets are null.
        p->color[i] = colors ? tex_pin(colors[i]) : nullptr;
        // Both the array of views and each view in it may be null.
        if (views) copy_view(views[i], &p->cview[i], &p->has_cview[i]);
    }
    p->depth = tex_pin(c->x[4]);
    copy_view(c->x[5], &p->dview, &p->has_dview);
}

void nvnp_nvnCommandBufferClearColor(Cpu* c) {
    NVN_CALLED();
    clear_color_bits(c);
}

void nvnp_nvnCommandBufferClearColori(Cpu* c) {
    NVN_CALLED();
    clear_color_bits(c);
}

void nvnp_nvnCommandBufferClearColorui(Cpu* c) {
    NVN_CALLED();
    clear_color_bits(c);
}

// Floats arrive in their own registers, so the depth is float argument 0 while the integers still
// start at x[1], with the flag for depth first.
void nvnp_nvnCommandBufferClearDepthStencil(Cpu* c) {
    NVN_CALLED();
    *add<p_clear_ds>(c, OP_CLEAR_DS) = {nvn_farg(c, 0), (int32_t)(uint8_t)c->x[1], iarg(c, 2), iarg(c, 3)};
}

void nvnp_nvnCommandBufferSetViewports(Cpu* c) {
    NVN_CALLED();
    set_viewports(c, iarg(c, 1), iarg(c, 2), (const float*)c->x[3]);
}

void nvnp_nvnCommandBufferSetViewport(Cpu* c) {
    NVN_CALLED();
    // Whole pixels are turned into floats here, so that this call can share the record and the
    // check of SetViewports as viewport 0.
    float v[4] = {(float)iarg(c, 1), (float)iarg(c, 2), (float)iarg(c, 3), (float)iarg(c, 4)};
    set_viewports(c, 0, 1, v);
}

void nvnp_nvnCommandBufferSetScissor(Cpu* c) {
    NVN_CALLED();
    *add<p_scissor>(c, OP_SCISSOR) = {iarg(c, 1), iarg(c, 2), iarg(c, 3), iarg(c, 4)};
}

void nvnp_nvnCommandBufferSetScissors(Cpu* c) {
    NVN_CALLED();
    const uint8_t* e = single_entry<16>(c, "SetScissors", "nvn: SetScissors: differing scissor %d ignored (single-scissor replay)",
                                        &g_scissors_once);
    // The four 32-bit values of an entry are laid out like the record, so they are copied in one
    // piece.
    if (e) memcpy(add<p_scissor>(c, OP_SCISSOR), e, 16);
}

void nvnp_nvnCommandBufferSetDepthRange(Cpu* c) {
    NVN_CALLED();
    *add<p_depth_range>(c, OP_DEPTH_RANGE) = {nvn_farg(c, 0), nvn_farg(c, 1)};
}

void nvnp_nvnCommandBufferSetDepthRanges(Cpu* c) {
    NVN_CALLED();
    const uint8_t* e = single_entry<8>(c, "SetDepthRanges", "nvn: SetDepthRanges: differing range %d ignored (single-range replay)",
                                       &g_ranges_once);
    if (e) memcpy(add<p_depth_range>(c, OP_DEPTH_RANGE), e, 8);
}

void nvnp_nvnCommandBufferSetDepthClamp(Cpu* c) {
    NVN_CALLED();
    flag_record(c, OP_DEPTH_CLAMP, flag(c, 1));
}

void nvnp_nvnCommandBufferSetRenderEnable(Cpu* c) {
    NVN_CALLED();
    flag_record(c, OP_RENDER_ENABLE, flag(c, 1));
}

void nvnp_nvnCommandBufferSetRasterizerDiscard(Cpu* c) {
    NVN_CALLED();
    flag_record(c, OP_RASTER_DISCARD, flag(c, 1));
}

// ---------------------------------------------------------------------------------------------
// Transform feedback, primitive restart and conditional rendering

void nvnp_nvnCommandBufferBindTransformFeedbackBuffer(Cpu* c) {
    NVN_CALLED();
    // Feedback is replayed for buffer 0 only, so another index stops the program instead of losing
    // output unnoticed.
    if (iarg(c, 1) != 0) rt_fatal("nvn: BindTransformFeedbackBuffer: buffer %d (only 0 is replayed)", iarg(c, 1));
    *add<p_xfb_bind>(c, OP_XFB_BIND) = {c->x[2], c->x[3]};
}

// Begin and End share one operation: the value is 1 here and 0 in End.
void nvnp_nvnCommandBufferBeginTransformFeedback(Cpu* c) {
    NVN_CALLED();
    flag_record(c, OP_XFB_ACTIVE, 1);
}

void nvnp_nvnCommandBufferEndTransformFeedback(Cpu* c) {
    NVN_CALLED();
    flag_record(c, OP_XFB_ACTIVE, 0);
}

void nvnp_nvnCommandBufferSetPrimitiveRestart(Cpu* c) {
    NVN_CALLED();
    *add<p_prim_restart>(c, OP_PRIM_RESTART) = {flag(c, 1), (uint32_t)c->x[2]};
}

void nvnp_nvnCommandBufferSetRenderEnableConditional(Cpu* c) {
    NVN_CALLED();
    int32_t mode = iarg(c, 1);
    // Modes 0 and 1 are accepted. The unsigned comparison makes a negative mode fatal as well.
    if ((uint32_t)mode > 1) rt_fatal("nvn: SetRenderEnableConditional: unknown mode %d", mode);
    *add<p_render_cond>(c, OP_RENDER_COND) = {mode, 0, c->x[2]};
}

// ---------------------------------------------------------------------------------------------
// Programs and state objects

void nvnp_nvnCommandBufferBindProgram(Cpu* c) {
    NVN_CALLED();
    *add<p_bind_program>(c, OP_BIND_PROGRAM) = {c->x[1], iarg(c, 2), 0};
}

void nvnp_nvnCommandBufferBindBlendState(Cpu* c) {
    NVN_CALLED();
    bind_state(c, 0, (const void*)c->x[1], sizeof(blend_st));
}

void nvnp_nvnCommandBufferBindColorState(Cpu* c) {
    NVN_CALLED();
    bind_state(c, 1, (const void*)c->x[1], sizeof(color_st));
}

void nvnp_nvnCommandBufferBindChannelMaskState(Cpu* c) {
    NVN_CALLED();
    bind_state(c, 2, (const void*)c->x[1], sizeof(chmask_st));
}

void nvnp_nvnCommandBufferBindMultisampleState(Cpu* c) {
    NVN_CALLED();
    bind_state(c, 3, (const void*)c->x[1], sizeof(ms_st));
}

void nvnp_nvnCommandBufferBindPolygonState(Cpu* c) {
    NVN_CALLED();
    bind_state(c, 4, (const void*)c->x[1], sizeof(poly_st));
}

void nvnp_nvnCommandBufferBindDepthStencilState(Cpu* c) {
    NVN_CALLED();
    bind_state(c, 5, (const void*)c->x[1], sizeof(ds_st));
}

void nvnp_nvnCommandBufferSetPointSize(Cpu* c) {
    NVN_CALLED();
    float f = nvn_farg(c, 0);
    // The point size has no state object, so it travels as kind 6 with four bytes of float.
    bind_state(c, 6, &f, sizeof f);
}

void nvnp_nvnCommandBufferBindVertexAttribState(Cpu* c) {
    NVN_CALLED();
    int32_t n = iarg(c, 1);
    if ((uint32_t)n > 16) {
        rt_log("nvn: BindVertexAttribState n %d", n);
        return;
    }
    // The record grows by 4 bytes per attribute, while the charge stays 68 for every n.
    p_bind_vattr* p = (p_bind_vattr*)nvn_rec(cmd_of(c), OP_BIND_VATTR, rec_size(offsetof(p_bind_vattr, st) + 4 * (size_t)n), 68);
    p->n = n;
    if (n) memcpy(p->st, (const void*)c->x[2], 4 * (size_t)n);
}

void nvnp_nvnCommandBufferBindVertexStreamState(Cpu* c) {
    NVN_CALLED();
    int32_t n = iarg(c, 1);
    if ((uint32_t)n > 16) {
        rt_log("nvn: BindVertexStreamState n %d", n);
        return;
    }
    // Here the charge does follow the count: two streams are charged 72, although each entry takes
    // 8 bytes in the record.
    p_bind_vstream* p = (p_bind_vstream*)nvn_rec(cmd_of(c), OP_BIND_VSTREAM,
                                                 rec_size(offsetof(p_bind_vstream, st) + 8 * (size_t)n), 4 * (uint64_t)n + 64);
    p->n = n;
    if (n) memcpy(p->st, (const void*)c->x[2], 8 * (size_t)n);
}

// ---------------------------------------------------------------------------------------------
// Buffer and handle binds

void nvnp_nvnCommandBufferBindVertexBuffers(Cpu* c) {
    NVN_CALLED();
    int32_t n = iarg(c, 2);
    // The casts keep a negative count from being sign-extended; bind_vertex_buffers then refuses
    // it before the charge is used.
    bind_vertex_buffers(c, iarg(c, 1), n, (const NVNbufferRange*)c->x[3], 24 * (uint64_t)(uint32_t)n);
}

void nvnp_nvnCommandBufferBindVertexBuffer(Cpu* c) {
    NVN_CALLED();
    // A range on the stack will do, because bind_vertex_buffers copies it into the record.
    NVNbufferRange r = {c->x[2], c->x[3]};
    bind_vertex_buffers(c, iarg(c, 1), 1, &r, 24);
}

void nvnp_nvnCommandBufferBindUniformBuffer(Cpu* c) {
    NVN_CALLED();
    bind_buffer(c, OP_BIND_UBO);
}

void nvnp_nvnCommandBufferBindStorageBuffer(Cpu* c) {
    NVN_CALLED();
    bind_buffer(c, OP_BIND_SSBO);
}

void nvnp_nvnCommandBufferBindUniformBuffers(Cpu* c) {
    NVN_CALLED();
    bind_buffers(c, OP_BIND_UBO);
}

void nvnp_nvnCommandBufferBindStorageBuffers(Cpu* c) {
    NVN_CALLED();
    bind_buffers(c, OP_BIND_SSBO);
}

// Copies the ranges now, just like the plain call. The deferred handle binds differ: they also
// keep the address of the array.
void nvnp_nvnCommandBufferBindUniformBuffersDeferred(Cpu* c) {
    NVN_CALLED();
    // The counter is raised before tracing is checked, so if tracing is off at the first call, the
    // message does not appear later either.
    if (__atomic_fetch_add(&g_ubo_deferred_once, 1, __ATOMIC_RELAXED) == 0 && (rt_trace & RT_TRACE_GFX))
        rt_log("nvn: BindUniformBuffersDeferred: buffer ranges bind at record time");
    bind_buffers(c, OP_BIND_UBO);
}

void nvnp_nvnCommandBufferBindStorageBuffersDeferred(Cpu* c) {
    NVN_CALLED();
    if (__atomic_fetch_add(&g_ssbo_deferred_once, 1, __ATOMIC_RELAXED) == 0 && (rt_trace & RT_TRACE_GFX))
        rt_log("nvn: BindStorageBuffersDeferred: buffer ranges bind at record time");
    bind_buffers(c, OP_BIND_SSBO);
}

void nvnp_nvnCommandBufferBindTexture(Cpu* c) {
    NVN_CALLED();
    bind_one_handle(c, OP_BIND_TEX, 20);
}

// Makes the same record as BindTexture; only the charge differs.
void nvnp_nvnCommandBufferBindSeparateTexture(Cpu* c) {
    NVN_CALLED();
    bind_one_handle(c, OP_BIND_TEX, 24);
}

void nvnp_nvnCommandBufferBindSeparateSampler(Cpu* c) {
    NVN_CALLED();
    bind_one_handle(c, OP_BIND_SAMP, 24);
}

void nvnp_nvnCommandBufferBindImage(Cpu* c) {
    NVN_CALLED();
    bind_one_handle(c, OP_BIND_IMG, 24);
}

// Defines the plain and the deferred form together. They differ in one argument: whether the
// array's address is kept in the record.
#define NVN_HANDLE_ARRAYS(name, op, per_handle)            \
    void nvnp_nvnCommandBuffer##name(Cpu* c) {              \
        NVN_CALLED();                                       \
        bind_handle_array(c, op, false, per_handle);        \
    }                                                       \
    void nvnp_nvnCommandBuffer##name##Deferred(Cpu* c) {    \
        NVN_CALLED();                                       \
        bind_handle_array(c, op, true, per_handle);         \
    }
NVN_HANDLE_ARRAYS(BindTextures, OP_BIND_TEX, 4)
NVN_HANDLE_ARRAYS(BindSeparateTextures, OP_BIND_TEX, 8)
NVN_HANDLE_ARRAYS(BindSeparateSamplers, OP_BIND_SAMP, 8)
NVN_HANDLE_ARRAYS(BindImages, OP_BIND_IMG, 8)
#undef NVN_HANDLE_ARRAYS

void nvnp_nvnCommandBufferSetTexturePool(Cpu* c) {
    NVN_CALLED();
    add<p_set_pool>(c, OP_SET_TEX_POOL)->pool = c->x[1];
}

void nvnp_nvnCommandBufferSetSamplerPool(Cpu* c) {
    NVN_CALLED();
    add<p_set_pool>(c, OP_SET_SAMP_POOL)->pool = c->x[1];
}

// ---------------------------------------------------------------------------------------------
// Stencil, polygon offset and blend colour

void nvnp_nvnCommandBufferSetStencilValueMask(Cpu* c) {
    NVN_CALLED();
    stencil(c, 0);
}

void nvnp_nvnCommandBufferSetStencilMask(Cpu* c) {
    NVN_CALLED();
    stencil(c, 1);
}

void nvnp_nvnCommandBufferSetStencilRef(Cpu* c) {
    NVN_CALLED();
    stencil(c, 2);
}

void nvnp_nvnCommandBufferSetPolygonOffsetClamp(Cpu* c) {
    NVN_CALLED();
    *add<p_poly_offset>(c, OP_POLY_OFFSET) = {nvn_farg(c, 0), nvn_farg(c, 1), nvn_farg(c, 2), 0};
}

void nvnp_nvnCommandBufferSetBlendColor(Cpu* c) {
    NVN_CALLED();
    // The four floats are copied now, so the game's array is free again after the call.
    memcpy(add<p_blend_color>(c, OP_BLEND_COLOR)->rgba, (const void*)c->x[1], 16);
}

// ---------------------------------------------------------------------------------------------
// Draws and dispatches

void nvnp_nvnCommandBufferDrawArrays(Cpu* c) {
    NVN_CALLED();
    // Log the callers before recording. The logging returns at once unless it is switched on.
    nvn_draw_callers(c, "arrays", iarg(c, 1), iarg(c, 3), c->x[0]);
    *add<p_draw>(c, OP_DRAW) = {iarg(c, 1), iarg(c, 2), iarg(c, 3), 0, 1, 0};
}

void nvnp_nvnCommandBufferDrawArraysInstanced(Cpu* c) {
    NVN_CALLED();
    nvn_draw_callers(c, "arrays-inst", iarg(c, 1), iarg(c, 3), c->x[0]);
    // An instance count of zero or less draws nothing, so no record is made, although the call has
    // been logged by then.
    if (iarg(c, 5) > 0) *add<p_draw>(c, OP_DRAW) = {iarg(c, 1), iarg(c, 2), iarg(c, 3), iarg(c, 4), iarg(c, 5), 0};
}

// A plain indexed draw is recorded as an instanced one: base vertex 0, base instance 0 and one
// instance. The index address from x[4] goes last in the record.
void nvnp_nvnCommandBufferDrawElements(Cpu* c) {
    NVN_CALLED();
    nvn_draw_callers(c, "elements", iarg(c, 1), iarg(c, 3), c->x[0]);
    *add<p_draw_idx>(c, OP_DRAW_IDX, 48) = {iarg(c, 1), iarg(c, 2), iarg(c, 3), 0, 0, 1, c->x[4]};
}

void nvnp_nvnCommandBufferDrawElementsBaseVertex(Cpu* c) {
    NVN_CALLED();
    nvn_draw_callers(c, "elements-bv", iarg(c, 1), iarg(c, 3), c->x[0]);
    *add<p_draw_idx>(c, OP_DRAW_IDX, 44) = {iarg(c, 1), iarg(c, 2), iarg(c, 3), iarg(c, 5), 0, 1, c->x[4]};
}

void nvnp_nvnCommandBufferDrawElementsInstanced(Cpu* c) {
    NVN_CALLED();
    nvn_draw_callers(c, "elements-inst", iarg(c, 1), iarg(c, 3), c->x[0]);
    *add<p_draw_idx>(c, OP_DRAW_IDX, 44) = {iarg(c, 1), iarg(c, 2), iarg(c, 3), iarg(c, 5), iarg(c, 6), iarg(c, 7), c->x[4]};
}

void nvnp_nvnCommandBufferDrawElementsIndirect(Cpu* c) {
    NVN_CALLED();
    *add<p_draw_idx_ind>(c, OP_DRAW_IDX_IND) = {iarg(c, 1), iarg(c, 2), c->x[3], c->x[4]};
}

// The return address in x[30] is stored with the dispatch, so that it can still be traced to its
// caller at replay.
void nvnp_nvnCommandBufferDispatchCompute(Cpu* c) {
    NVN_CALLED();
    *add<p_dispatch>(c, OP_DISPATCH) = {iarg(c, 1), iarg(c, 2), iarg(c, 3), 0, c->x[30]};
}

void nvnp_nvnCommandBufferDispatchComputeIndirect(Cpu* c) {
    NVN_CALLED();
    *add<p_dispatch_ind>(c, OP_DISPATCH_IND) = {c->x[1], c->x[30]};
}

// ---------------------------------------------------------------------------------------------
// Texture copies and clears

void nvnp_nvnCommandBufferCopyBufferToTexture(Cpu* c) {
    NVN_CALLED();
    p_copy_b2t* p = add<p_copy_b2t>(c, OP_COPY_B2T);
    p->src = c->x[1];
    p->tex = tex_pin(c->x[2]);
    copy_view(c->x[3], &p->view, &p->has_view);
    copy_region(c->x[4], &p->r);
    p->flags = iarg(c, 5);
}

// Uses the record type of the opposite copy, so src holds the destination address here. Only the
// operation tells the direction.
void nvnp_nvnCommandBufferCopyTextureToBuffer(Cpu* c) {
    NVN_CALLED();
    p_copy_b2t* p = add<p_copy_b2t>(c, OP_COPY_T2B);
    p->tex = tex_pin(c->x[1]);
    copy_view(c->x[2], &p->view, &p->has_view);
    copy_region(c->x[3], &p->r);
    p->src = c->x[4];
    p->flags = iarg(c, 5);
}

void nvnp_nvnCommandBufferCopyTextureToTexture(Cpu* c) {
    NVN_CALLED();
    p_copy_t2t* p = add<p_copy_t2t>(c, OP_COPY_T2T);
    p->src = tex_pin(c->x[1]);
    copy_view(c->x[2], &p->sv, &p->has_sv);
    copy_region(c->x[3], &p->sr);
    p->dst = tex_pin(c->x[4]);
    copy_view(c->x[5], &p->dv, &p->has_dv);
    copy_region(c->x[6], &p->dr);
    p->flags = iarg(c, 7);
}

// Recorded as a texture-to-texture copy between the full areas of both textures, with no views
// given.
void nvnp_nvnCommandBufferDownsample(Cpu* c) {
    NVN_CALLED();
    p_copy_t2t* p = add<p_copy_t2t>(c, OP_COPY_T2T);
    p->src = tex_pin(c->x[1]);
    p->dst = tex_pin(c->x[2]);
    p->flags = 1;
    // tex_pin can give null, so the size is read only from a pinned texture. A 1280 by 720 source
    // gives the region {0, 0, 0, 1280, 720, 1}.
    if (p->src) p->sr = {0, 0, 0, (int32_t)p->src->d.width, (int32_t)p->src->d.height, 1};
    if (p->dst) p->dr = {0, 0, 0, (int32_t)p->dst->d.width, (int32_t)p->dst->d.height, 1};
}

// The stride is a command of its own and not a field of the copies, so its position among them in
// the recording matters.
void nvnp_nvnCommandBufferSetCopyRowStride(Cpu* c) {
    NVN_CALLED();
    add<p_copy_stride>(c, OP_COPY_STRIDE)->stride = (int64_t)c->x[1];
}

void nvnp_nvnCommandBufferClearTexture(Cpu* c) {
    NVN_CALLED();
    clear_texture(c, 0);
}

void nvnp_nvnCommandBufferClearTextureui(Cpu* c) {
    NVN_CALLED();
    clear_texture(c, 1);
}

// ---------------------------------------------------------------------------------------------
// Procedures that only count the call

#define NVN_COUNT_ONLY(name) \
    void nvnp_##name(Cpu*) { NVN_CALLED(); }
// These make no record and change no state, so a replay does not see that they were called.
NVN_COUNT_ONLY(nvnCommandBufferWaitSync)
NVN_COUNT_ONLY(nvnQueueWaitSync)
NVN_COUNT_ONLY(nvnCommandBufferWaitEvent)
NVN_COUNT_ONLY(nvnCommandBufferSetShaderScratchMemory)
NVN_COUNT_ONLY(nvnCommandBufferSetPatchSize)
NVN_COUNT_ONLY(nvnCommandBufferSetColorReductionEnable)
NVN_COUNT_ONLY(nvnCommandBufferSetColorReductionThresholds)
#undef NVN_COUNT_ONLY
