// The draw side of the replay: binding records kept in the replay context, draws with the
// conversions Vulkan needs (quads, line loops, byte indices), indexed-indirect draws, dispatches,
// inline uniform updates, transform-feedback draws, and the fixed-function dynamic state and
// vertex buffers of each draw.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/core/rt.h"
#include "runtime/nvn/gfx.h"
#include "runtime/vk/vk_draw_internal.h"
#include "runtime/vk/vk_hooks.h"
#include "runtime/vk/vk_internal.h"
#include "runtime/vk/vk_rec.h"

namespace vk_draw_impl {

// Grows when a program, uniform or storage buffer, texture or image bind is recorded; a sampler
// bind leaves it alone. It goes up even if the bind was ignored as out of range, so a changed
// value means bindings may differ, not that they do.
uint64_t bind_gen;
// Base instance of the current draw, set before prepare_draw runs. Indirect draws set it to 0,
// because their base instance lies in the argument record, which the CPU does not read.
uint32_t c0_binst;
// Group counts of the current dispatch. They have to be set before bind_resources; op_dispatch_ind
// sets zeros and has the GPU copy the real counts in later.
uint32_t c0_dim[3];
std::atomic<int> warned[W_COUNT_];

// Returns 0 so that a check can end with "return drop_draw()" and report a refusal in one step.
// Relaxed order is enough, since no other data depends on the counter.
int drop_draw() {
    __atomic_add_fetch(&gfx_counters.draws_skipped, 1, __ATOMIC_RELAXED);
    return 0;
}

namespace {

// Set by the first transform feedback draw that gets recorded, so that its log line appears once.
std::atomic<int> xfb_first;

// Extension entry points, filled by xfb_draw_ok on first need. A null bind stands for "none loaded
// yet" for all three.
struct Xf {
    PFN_vkCmdBindTransformFeedbackBuffersEXT bind;
    PFN_vkCmdBeginTransformFeedbackEXT begin;
    PFN_vkCmdEndTransformFeedbackEXT end;
} XF;

// NVN draw primitives Vulkan cannot draw directly.
constexpr int kLineLoop = 2, kQuads = 7;

// Both tables are indexed by the index type: 0 is bytes, 1 is 16-bit, 2 is 32-bit. The second
// holds the one restart value Vulkan accepts for each size.
const uint32_t isize[3] = {1, 2, 4};
const uint32_t all_ones[3] = {0xff, 0xffff, 0xffffffffu};

void count_draw() { vk_exec_frame.draws++; }

// Converted indices into transient memory, bound as the index buffer.
void bind_index(VkExec* ex, const void* data, uint64_t bytes, VkIndexType type) {
    VkBuffer buf;
    VkDeviceSize off;
    void* p = scratch(ex, bytes, &buf, &off);
    // The data is copied before the return, so callers free their array right after this call.
    memcpy(p, data, bytes);
    rc_vkCmdBindIndexBuffer(ex->cb, buf, off, type);
    ex->recorded++;
}

// Takes a count of indices, not bytes. A count of 0 still allocates one element, so a null from
// malloc can only mean failure, which is fatal; the caller frees the result.
uint32_t* index_array(uint64_t n) {
    uint32_t* v = (uint32_t*)malloc(n ? n * 4 : 4);
    if (!v) rt_fatal("vk: out of memory");
    return v;
}

// Tells whether the draw can use Vulkan's primitive restart, which knows only the all-ones index.
// With 16-bit indices a restart index of 0xffff gives 1; the same value with 32-bit indices warns
// and gives 0. The index type must be 0 to 2 here, so callers check it first.
int restart_for(VkExec* ex, int prim, int itype) {
    if (!ex->prim_restart.enable) return 0;
    const VkPrimitiveTopology t = vk_pipeline_topology(prim);
    // Only strips and fans restart here; for other topologies the setting is ignored without a
    // warning.
    if (t != VK_PRIMITIVE_TOPOLOGY_LINE_STRIP && t != VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP &&
        t != VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN && t != VK_PRIMITIVE_TOPOLOGY_LINE_STRIP_WITH_ADJACENCY &&
        t != VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP_WITH_ADJACENCY)
        return 0;
    if ((uint32_t)ex->prim_restart.index == all_ones[itype]) return 1;
    WARN(W_RESTART, "primitive restart index %#x with %d-byte indices is not replayed: strips drawn without restart",
              (unsigned)ex->prim_restart.index, (int)isize[itype]);
    return 0;
}

// Gate for draws made while transform feedback is active, called ahead of prepare_draw. It lets
// through non-indexed draws of primitive 0 only and counts the rest as skipped. A return of 1 also
// means the entry points in XF were looked up, which xfb_draw relies on.
int xfb_draw_ok(int prim, int indexed) {
    if (!g_vk.has_transform_feedback) {
        WARN(W_XFB, "the device has no transform feedback: such draws are skipped, what is drawn from them is wrong");
        return drop_draw();
    }
    if (prim != 0 || indexed) {
        WARN(W_XFB, "a transform feedback draw of primitive %d (indexed %d) is skipped", prim, indexed);
        return drop_draw();
    }
    if (!XF.bind) {
        XF.bind = (PFN_vkCmdBindTransformFeedbackBuffersEXT)vk_device_proc("vkCmdBindTransformFeedbackBuffersEXT");
        XF.begin = (PFN_vkCmdBeginTransformFeedbackEXT)vk_device_proc("vkCmdBeginTransformFeedbackEXT");
        XF.end = (PFN_vkCmdEndTransformFeedbackEXT)vk_device_proc("vkCmdEndTransformFeedbackEXT");
    }
    return 1;
}

// Records one captured draw as bind, begin, draw, end. The write position is kept on the CPU in
// ex->xfb_written, so each draw binds the buffer just past the records of the draw before it.
void xfb_draw(VkExec* ex, const p_draw* p, uint32_t inst) {
    const uint8_t *ctl, *code;
    uint32_t len;
    uint8_t words[128];
    // The stride is the size of one stored record; it is 0 when the program has no stage 0 or that
    // stage stores nothing.
    const uint32_t stride = find_stage(ex->prog, 0, &ctl, &code, &len) ? gfx_shader_xfb(ctl, words) : 0;
    if (!stride) {
        WARN(W_XFB, "a draw inside transform feedback with a program that stores nothing is skipped");
        drop_draw();
        return;
    }
    // The comparison keeps the unsigned subtraction from wrapping once the buffer is full.
    const uint64_t left = ex->xfb.size > ex->xfb_written ? ex->xfb.size - ex->xfb_written : 0;
    uint64_t bytes = (uint64_t)inst * (uint64_t)p->count * stride;
    // Cut to whole records: with a stride of 16 and 100 bytes left, 10 vertices want 160 bytes, so
    // 100 - 4 = 96 bytes are bound and 6 records are kept.
    if (bytes > left) bytes = left - left % stride;
    if (!bytes) return;
    const uint64_t addr = ex->xfb.addr + ex->xfb_written;
    VkMemSpan s;
    // Vulkan wants the offset of a transform feedback buffer to be a multiple of 4.
    if (!vk_mem_resolve(addr, bytes, &s) || s.avail < bytes || s.offset % 4) {
        WARN(W_XFB, "transform feedback into %#llx + %#llx is not backed or not aligned: skipped",
                  (unsigned long long)addr, (unsigned long long)bytes);
        drop_draw();
        return;
    }
    if (!xfb_first.exchange(1))
        rt_log("vk: first transform feedback draw: %llu records of %u bytes", (unsigned long long)inst * p->count, stride);
    // Takes the span by address, so it has to come before s.buffer and s.offset are used.
    if (s.pool) vk_mem_pick(&s);
    // The bound size holds whole records only; the device drops the records beyond it.
    rec_xfb_bind(XF.bind, ex->cb, s.buffer, s.offset, bytes);
    rec_xfb_mark(XF.begin, ex->cb);
    rc_vkCmdDraw(ex->cb, (uint32_t)p->count, inst, (uint32_t)p->first, (uint32_t)p->base_instance);
    rec_xfb_mark(XF.end, ex->cb);
    ex->recorded += 4;
    // The GPU now owns newer contents for this range, so the memory tracker, the uniform snapshots
    // and the written-range notes are all told. op_update_ub does the same after its copy.
    vk_mem_gpu_wrote(&s, bytes);
    vk_usnap_drop(addr, bytes);
    vk_mem_count(s.cls, VK_MUSE_GPU_WRITE, bytes);
    note_written(ex, addr, bytes);
    ex->xfb_written += bytes;
}

// Non-indexed draws. Quads and line loops get a generated index list and become indexed draws;
// everything else goes straight to vkCmdDraw. An empty draw ends before prepare_draw and is
// counted neither as drawn nor as skipped.
void op_draw(VkExec* ex, const p_draw* p) {
    c0_binst = (uint32_t)p->base_instance;
    if (p->count < 1) return;
    if (ex->xfb_active && !xfb_draw_ok(p->prim, 0)) return;
    if (!prepare_draw(ex, p->prim, p->count, 0)) return;
    count_draw();
    // An instance count of 0 or below is drawn as one instance.
    const uint32_t inst = p->instances < 2 ? 1 : (uint32_t)p->instances;
    if (ex->xfb_active) {
        xfb_draw(ex, p, inst);
        return;
    }
    if (p->prim == kQuads && p->count > 3) {
        // Each quad becomes two triangles that share the diagonal from corner 0 to corner 2. With
        // first 10 and count 9, q is 2 and the ninth vertex is dropped: 10 11 12 10 12 13, then 14
        // 15 16 14 16 17.
        const uint64_t q = (uint64_t)p->count / 4;
        uint32_t* idx = index_array(6 * q);
        for (uint64_t i = 0; i < q; i++) {
            const uint32_t v = (uint32_t)p->first + 4 * (uint32_t)i;
            const uint32_t quad[6] = {v, v + 1, v + 2, v, v + 2, v + 3};
            memcpy(idx + 6 * i, quad, sizeof quad);
        }
        bind_index(ex, idx, 24 * q, VK_INDEX_TYPE_UINT32);
        free(idx);
        // The first vertex is already part of the indices, so the vertex offset stays 0; adding it
        // here would shift the draw twice.
        rc_vkCmdDrawIndexed(ex->cb, (uint32_t)(6 * q), inst, 0, 0, (uint32_t)p->base_instance);
    } else if (p->prim == kLineLoop && p->count >= 2) {
        // One extra index leads back to the first vertex and closes the loop: first 5 and count 4
        // give 5 6 7 8 5.
        const uint32_t n = (uint32_t)p->count + 1;
        uint32_t* idx = index_array(n);
        for (uint32_t i = 0; i + 1 < n; i++) idx[i] = (uint32_t)p->first + i;
        idx[n - 1] = (uint32_t)p->first;
        bind_index(ex, idx, 4ull * n, VK_INDEX_TYPE_UINT32);
        free(idx);
        rc_vkCmdDrawIndexed(ex->cb, n, inst, 0, 0, (uint32_t)p->base_instance);
    } else {
        rc_vkCmdDraw(ex->cb, (uint32_t)p->count, inst, (uint32_t)p->first, (uint32_t)p->base_instance);
    }
    ex->recorded++;
}

// Reads index i of a list at any alignment; memcpy avoids an unaligned load. A type other than 0
// or 1 is read as 32-bit, so the caller has to rule out unknown types.
uint32_t read_index(const uint8_t* src, int itype, uint64_t i) {
    if (itype == 0) return src[i];
    if (itype == 1) {
        uint16_t v;
        memcpy(&v, src + 2 * i, 2);
        return v;
    }
    uint32_t v;
    memcpy(&v, src + 4 * i, 4);
    return v;
}

// Indexed draws take one of three paths: quads are rewritten on the CPU as 32-bit triangle
// indices, 16- and 32-bit indices are bound where they lie, and byte indices are widened to 16
// bits. All three end in the same draw call with count adjusted to fit.
void op_draw_idx(VkExec* ex, const p_draw_idx* p) {
    c0_binst = (uint32_t)p->base_instance;
    // Has to come before restart_for and isize, which use the type as an array index.
    if (p->itype < 0 || p->itype > 2) {
        WARN(W_INDEX, "index type %d is unknown: draw skipped", p->itype);
        drop_draw();
        return;
    }
    const int restart = restart_for(ex, p->prim, p->itype);
    if (p->count < 1) return;
    if (ex->xfb_active && !xfb_draw_ok(p->prim, 1)) return;
    if (!prepare_draw(ex, p->prim, p->count, restart)) return;
    count_draw();
    // Computed in 64 bits, as a large count times 4 does not fit in 32.
    const uint64_t bytes = (uint64_t)p->count * isize[p->itype];
    VkMemSpan s;
    if (!vk_mem_resolve(p->ibuf, bytes, &s) || s.avail < bytes) {
        WARN(W_INDEX, "index buffer %#llx is not backed: draws with it are skipped", (unsigned long long)p->ibuf);
        drop_draw();
        return;
    }
    const uint8_t* src = (const uint8_t*)(uintptr_t)p->ibuf;
    uint32_t count = (uint32_t)p->count;
    if (p->prim == kQuads) {
        // The rewrite reads the indices through their address on the CPU, which is not done for
        // device-local memory, marked by s.alloc.
        if (s.alloc) {
            WARN(W_INDEX, "indexed quads with indices in device-local memory: draw skipped");
            drop_draw();
            return;
        }
        // Indices left over after the last full group of four are dropped; fewer than four draw
        // nothing.
        const uint64_t q = (uint64_t)p->count >> 2;
        if (!q) return;
        vk_mem_count(s.cls, VK_MUSE_CPU_READ, bytes);
        vk_mem_count(VK_MCLS_SCRATCH, VK_MUSE_IB, 24 * q);
        uint32_t* idx = index_array(6 * q);
        for (uint64_t i = 0; i < q; i++) {
            uint32_t v[4];
            // The corners are looked up first and then reordered, so indices 9 4 7 2 become 9 4 7
            // 9 7 2.
            for (int k = 0; k < 4; k++) v[k] = read_index(src, p->itype, 4 * i + k);
            const uint32_t quad[6] = {v[0], v[1], v[2], v[0], v[2], v[3]};
            memcpy(idx + 6 * i, quad, sizeof quad);
        }
        bind_index(ex, idx, 24 * q, VK_INDEX_TYPE_UINT32);
        free(idx);
        count = (uint32_t)(6 * q);
    } else if (p->itype > 0) {
        // Vulkan requires the bind offset to be a multiple of the index size, and the indices are
        // not copied on this path, so an odd offset cannot be repaired.
        if (s.offset % isize[p->itype]) {
            WARN(W_INDEX, "index buffer %#llx is not aligned to its index size: draw skipped",
                      (unsigned long long)p->ibuf);
            drop_draw();
            return;
        }
        if (vk_mirror_on && s.pool) vk_mem_use(&s);
        rc_vkCmdBindIndexBuffer(ex->cb, s.buffer, s.offset, p->itype == 1 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
        ex->recorded++;
        vk_mem_count(s.cls, VK_MUSE_IB, bytes);
    } else {
        if (s.alloc) {
            WARN(W_INDEX, "byte indices in device-local memory: draw skipped");
            drop_draw();
            return;
        }
        // For byte indices bytes equals the index count, so 2 * bytes is the size of the widened
        // list.
        uint16_t* idx = (uint16_t*)malloc(2 * bytes);
        if (!idx) rt_fatal("vk: out of memory");
        // With restart on, 0xff has to become 0xffff, the restart value of 16-bit indices. With
        // restart off it stays 255, an ordinary vertex.
        for (uint64_t i = 0; i < bytes; i++) idx[i] = restart && src[i] == 0xff ? 0xffff : src[i];
        vk_mem_count(s.cls, VK_MUSE_CPU_READ, bytes);
        vk_mem_count(VK_MCLS_SCRATCH, VK_MUSE_IB, 2 * bytes);
        bind_index(ex, idx, 2 * bytes, VK_INDEX_TYPE_UINT16);
        free(idx);
    }
    if (vk_dump_armed) dump_draw_idx_notes(ex, p, !s.alloc);
    const uint32_t inst = p->instances < 2 ? 1 : (uint32_t)p->instances;
    // The first index is 0 because the bind offset already points at it. The base vertex is added
    // by the GPU, so converted indices must stay without it.
    rc_vkCmdDrawIndexed(ex->cb, count, inst, 0, p->base_vertex, (uint32_t)p->base_instance);
    ex->recorded++;
}

// A driver that ignores the index buffer offset of indexed indirect draws reads the indices from
// a copy at offset 0 (at most kIndexCopy bytes: the count is not known before the GPU runs).
constexpr uint64_t kIndexCopy = 4 << 20;

// Copies the indices to a fresh buffer and points *s at the copy, so the caller binds it without
// knowing. Of 6 MiB available, the first 4 MiB are copied, which is 2097152 16-bit indices. On
// failure *s is left as it was and the caller drops the draw.
bool index_at_zero(VkExec* ex, VkMemSpan* s) {
    const uint64_t n = s->avail < kIndexCopy ? s->avail : kIndexCopy;
    VkBuffer copy = vk_exec_inline_buffer(n);
    if (!copy) {
        WARN(W_INDEX, "no buffer for the indices of an indirect draw: skipped");
        return false;
    }
    WARN(W_INDEX_COPY, "the driver ignores the index offset of indexed indirect draws: their indices are copied, "
                       "at most %llu bytes", (unsigned long long)kIndexCopy);
    // The barrier before the copy lets earlier writes to the indices land; the one after it makes
    // the copied bytes visible to the draw. Vulkan does not allow a buffer copy inside a render
    // pass, and the caller runs this before prepare_draw.
    vk_exec_barrier(ex);
    const VkBufferCopy r = {s->offset, 0, n};
    rc_vkCmdCopyBuffer(ex->cb, s->buffer, copy, 1, &r);
    ex->recorded++;
    vk_exec_barrier(ex);
    s->buffer = copy;
    s->offset = 0;
    return true;
}

// The counts are in GPU memory, so nothing that needs them on the CPU can be done here. That is
// why byte indices are refused: widening them would need the index count.
void op_draw_idx_ind(VkExec* ex, const p_draw_idx_ind* p) {
    c0_binst = 0;
    if (p->itype != 1 && p->itype != 2) {
        WARN(W_INDEX, "indirect draw with index type %d: skipped", p->itype);
        drop_draw();
        return;
    }
    VkMemSpan a, s;
    // The record is five 32-bit values, 20 bytes in all: index count, instance count, first index,
    // vertex offset and first instance.
    if (!vk_mem_resolve(p->ind, 20, &a) || a.avail < 20 || a.offset % 4) {
        WARN(W_INDIRECT, "indirect draw arguments at %#llx are not backed or not aligned: draws skipped",
                  (unsigned long long)p->ind);
        drop_draw();
        return;
    }
    // Only one byte is resolved, as the length of the list is unknown; s.avail then tells how far
    // the backing reaches.
    if (!vk_mem_resolve(p->ibuf, 1, &s) || s.offset % isize[p->itype]) {
        WARN(W_INDEX, "index buffer %#llx is not backed or not aligned: indirect draws skipped",
                  (unsigned long long)p->ibuf);
        drop_draw();
        return;
    }
    // With the indexed flag set this check refuses every draw, so indirect draws during transform
    // feedback are always dropped.
    if (ex->xfb_active && !xfb_draw_ok(p->prim, 1)) return;
    if (vk_mirror_on) {
        if (s.pool) vk_mem_use(&s);
        if (a.pool) vk_mem_use(&a);
    }
    if (s.offset && !vk_caps.indirect_index_offset && !index_at_zero(ex, &s)) {
        drop_draw();
        return;
    }
    const int restart = restart_for(ex, p->prim, p->itype);
    // The largest int stands in for the vertex count, which is not known yet.
    if (!prepare_draw(ex, p->prim, 0x7fffffff, restart)) return;
    count_draw();
    rc_vkCmdBindIndexBuffer(ex->cb, s.buffer, s.offset, p->itype == 1 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
    rc_vkCmdDrawIndexedIndirect(ex->cb, a.buffer, a.offset, 1, 20);
    ex->recorded += 2;
    vk_mem_count(a.cls, VK_MUSE_IND, 20);
}

// The compute pipeline of the bound program, bound with its resources; null when none.
const VkPipeInfo* compute_prep(VkExec* ex, const GfxShader** shader = nullptr) {
    // Set-up and the barrier come before the pipeline bind, and callers bind resources only after
    // this returns, since the layout they need comes from the returned info.
    cb_res(ex);
    dummies_init();
    int present = 0;
    // Stage 5 is compute. The shader is handed out even when the pipeline fails, so callers must
    // test the returned info, not the shader.
    const GfxShader* cs = shader_for(ex, 5, &present, nullptr, 0);
    if (shader) *shader = cs;
    if (!cs) return nullptr;
    const VkPipeInfo* info = nullptr;
    VkPipeline pl = vk_pipeline_compute(cs, &info);
    if (!pl || !info) {
        WARN(W_PIPELINE, "a compute pipeline could not be created: dispatches with it are skipped");
        return nullptr;
    }
    // Makes earlier writes visible to the dispatch that the caller is about to record.
    vk_exec_barrier(ex);
    bind_pipeline(ex, VK_PIPELINE_BIND_POINT_COMPUTE, pl);
    return info;
}

void op_dispatch(VkExec* ex, const p_dispatch* p) {
    // A dispatch with an empty dimension does no work, so it is left out before any pipeline or
    // barrier is recorded.
    if (p->x < 1 || p->y < 1 || p->z < 1) return;
    if (!ex->prog) {
        WARN(W_PROGRAM, "a dispatch without a bound program is skipped");
        return;
    }
    const GfxShader* cs = nullptr;
    const VkPipeInfo* info = compute_prep(ex, &cs);
    if (!info) return;
    // Set ahead of bind_resources, because a shader can read its dispatch size from the constant
    // bank.
    c0_dim[0] = (uint32_t)p->x;
    c0_dim[1] = (uint32_t)p->y;
    c0_dim[2] = (uint32_t)p->z;
    ex->nsnap = 0;
    bind_resources(ex, info);
    rc_vkCmdDispatch(ex->cb, (uint32_t)p->x, (uint32_t)p->y, (uint32_t)p->z);
    ex->recorded++;
    if (vk_dump_armed) vk_exec_dump_dispatch(ex, cs, info, p);
}

void op_dispatch_ind(VkExec* ex, const p_dispatch_ind* p) {
    if (!ex->prog) {
        WARN(W_PROGRAM, "a dispatch without a bound program is skipped");
        return;
    }
    VkMemSpan a;
    // The arguments are three 32-bit group counts, 12 bytes.
    if (!vk_mem_resolve(p->ind, 12, &a) || a.avail < 12 || a.offset % 4) {
        WARN(W_INDIRECT, "indirect dispatch arguments at %#llx are not backed or not aligned: skipped",
                  (unsigned long long)p->ind);
        return;
    }
    const VkPipeInfo* info = compute_prep(ex);
    if (!info) return;
    c0_dim[0] = c0_dim[1] = c0_dim[2] = 0;
    // Cleared so that after bind_resources the flag tells whether this very dispatch had its bank
    // filled. Without this an old flag would let the copy below go into a bank from an earlier
    // dispatch.
    B.c0_valid[2] = 0;
    ex->nsnap = 0;
    bind_resources(ex, info);
    if (vk_mirror_on && a.pool) vk_mem_use(&a);
    if (B.c0_valid[2]) {
        // The shader reads its dispatch size from the bank: copy the indirect arguments in.
        VkBufferCopy r = {a.offset, B.c0_off[2] + 512, 12};
        rc_vkCmdCopyBuffer(ex->cb, a.buffer, B.c0_buf[2], 1, &r);
        ex->recorded++;
        // The shader must not read the bank until the copied counts have landed.
        vk_exec_barrier(ex);
        // The bank now holds counts the CPU does not know, so a later dispatch must not take it as
        // current.
        B.c0_valid[2] = 0;
    }
    rc_vkCmdDispatchIndirect(ex->cb, a.buffer, a.offset);
    ex->recorded++;
    vk_mem_count(a.cls, VK_MUSE_IND, 12);
}

// Writes the data as a GPU copy from transient memory, not directly, so the update takes its place
// in command order and draws recorded earlier still read the old contents. A size of 0 does
// nothing.
void op_update_ub(VkExec* ex, const p_update_ub* p) {
    if (!p->size) return;
    VkMemSpan s;
    if (!vk_mem_resolve(p->dst, p->size, &s) || s.avail < p->size) {
        WARN(W_UB, "UpdateUniformBuffer to %#llx is not backed: dropped", (unsigned long long)p->dst);
        return;
    }
    // The bytes follow the payload struct directly.
    const uint8_t* data = (const uint8_t*)(p + 1);
    cb_res(ex);
    // Earlier commands may still use the target range, so they are ordered before the copy
    // overwrites it.
    vk_exec_barrier(ex);
    VkBuffer buf;
    VkDeviceSize off;
    memcpy(scratch(ex, p->size, &buf, &off), data, p->size);
    if (s.pool) vk_mem_pick(&s);
    VkBufferCopy r = {off, s.offset, p->size};
    rc_vkCmdCopyBuffer(ex->cb, buf, s.buffer, 1, &r);
    ex->recorded++;
    vk_mem_gpu_wrote(&s, p->size);
    vk_usnap_drop(p->dst, p->size);
    vk_mem_count(s.cls, VK_MUSE_GPU_WRITE, p->size);
    note_written(ex, p->dst, p->size);
    // Passes the range as start and end, with the end not included, along with the new bytes.
    upd_note(ex, p->dst, p->dst + p->size, data);
}

// Copies one piece of fixed state into the replay context, with the size taken from the
// destination, so the payload has to hold at least that many bytes. Unknown kinds are ignored.
void bind_state(VkExec* ex, const p_bind_state* p) {
    VkPipeState& s = ex->pipe;
    switch (p->kind) {
    case 0: {
        blend_st b;
        memcpy(&b, p->bytes, sizeof b);
        // The blend target is packed in the low three bits of the state itself, so it is copied
        // out first to learn its slot, 0 to 7.
        s.blend[b.v & 7] = b;
        break;
    }
    case 1: memcpy(&s.color, p->bytes, sizeof s.color); break;
    case 2: memcpy(&s.chmask, p->bytes, sizeof s.chmask); break;
    case 3: memcpy(&s.ms, p->bytes, sizeof s.ms); break;
    case 4: memcpy(&s.poly, p->bytes, sizeof s.poly); break;
    case 5: memcpy(&s.ds, p->bytes, sizeof s.ds); break;
    case 6: memcpy(&ex->point_size, p->bytes, sizeof ex->point_size); break;
    default: break;
    }
}

// Stores up to 32 handles for one stage, all or none. Images have 32 slots per stage, textures and
// samplers 128: 8 handles at 120 end at 128 and fit, while 8 at 121 are ignored with a warning.
void bind_handles(VkExec* ex, uint32_t op, const p_bind_handles* p) {
    const int limit = op == OP_BIND_IMG ? 32 : 128;
    if (p->stage >= 0 && p->stage <= 5 && p->first >= 0 && p->n >= 0 && p->n <= 32 && p->first + p->n <= limit) {
        uint64_t* dst = op == OP_BIND_TEX ? ex->tex[p->stage] : op == OP_BIND_SAMP ? ex->samp[p->stage] : ex->img[p->stage];
        memcpy(dst + p->first, p->h, 8ull * p->n);
    } else {
        WARN(W_BIND, "a bind of %d handles at %d of stage %d is out of range: ignored", p->n, p->first, p->stage);
    }
    if (op == OP_BIND_SAMP) return;
    ex->tex_serial++;
    bind_gen++;
}

}  // namespace

// Skips the bind when this pipeline is already bound. Slot 0 is graphics and slot 1 compute, so a
// dispatch between two draws does not force the graphics pipeline to be bound again.
void bind_pipeline(VkExec* ex, VkPipelineBindPoint bp, VkPipeline p) {
    const int i = bp == VK_PIPELINE_BIND_POINT_COMPUTE ? 1 : 0;
    if (B.pipe[i] == p) return;
    rc_vkCmdBindPipeline(ex->cb, bp, p);
    ex->recorded++;
    B.pipe[i] = p;
    // A new graphics pipeline makes the state tracked under st_valid stale; a compute pipeline
    // does not touch it.
    if (!i) B.st_valid = 0;
}

// Records only the state groups marked dirty, then clears all marks. Whoever changes one of these
// values has to set its bit, or the draw keeps the old value.
void record_fixed(VkExec* ex) {
    const uint32_t d = ex->dirty;
    if (d & VK_EXEC_DIRTY_VIEWPORT) {
        float x = 0, y = 0, w = (float)ex->pass_w, h = (float)ex->pass_h;
        // Without a viewport of its own the draw covers the whole pass.
        if (ex->has_vp) x = ex->vp[0][0], y = ex->vp[0][1], w = ex->vp[0][2], h = ex->vp[0][3];
        // Vulkan does not accept a viewport width of 0, so both sizes are raised to at least 1.
        w = std::max(w, 1.0f);
        h = std::max(h, 1.0f);
        // The negative height turns the y axis over, and y moves to the opposite edge to match: 0,
        // 0, 1280, 720 becomes y 720 with height -720.
        VkViewport v = {x, y + h, w, -h, ex->depth_range[0], ex->depth_range[1]};
        rc_vkCmdSetViewportWithCount(ex->cb, 1, &v);
        ex->recorded++;
    }
    if (d & VK_EXEC_DIRTY_SCISSOR) {
        const VkRect2D r = vk_exec_scissor(ex);
        rc_vkCmdSetScissorWithCount(ex->cb, 1, &r);
        ex->recorded++;
    }
    if (d & VK_EXEC_DIRTY_DEPTH_BIAS) {
        // Vulkan takes the constant part first, then the clamp, then the slope part, hence units
        // before factor.
        rc_vkCmdSetDepthBias(ex->cb, ex->poly_offset.units, ex->poly_offset.clamp, ex->poly_offset.factor);
        ex->recorded++;
    }
    if (d & VK_EXEC_DIRTY_BLEND_CONST) {
        rc_vkCmdSetBlendConstants(ex->cb, ex->blend_color);
        ex->recorded++;
    }
    if (d & VK_EXEC_DIRTY_STENCIL) {
        for (int f = 0; f < 2; f++) {
            const VkStencilFaceFlags face = f ? VK_STENCIL_FACE_BACK_BIT : VK_STENCIL_FACE_FRONT_BIT;
            rc_vkCmdSetStencilCompareMask(ex->cb, face, ex->st_vmask[f]);
            rc_vkCmdSetStencilWriteMask(ex->cb, face, ex->st_wmask[f]);
            rc_vkCmdSetStencilReference(ex->cb, face, ex->st_ref[f]);
        }
        // Three commands for each of the two faces.
        ex->recorded += 6;
    }
    ex->dirty = 0;
}

// Fills all 17 bindings each time: 16 streams, and a last one that stays on the filler buffer with
// stride 0. Streams with no address or no backing also get the filler, so no binding is left
// unset.
void bind_vertex_buffers(VkExec* ex) {
    VkBuffer b[17];
    VkDeviceSize o[17], sz[17], str[17];
    int cls[17];
    PoolRec* pool[17];
    const uint64_t gen = vk_mem_gen();
    const bool same_gen = B.vb_valid && B.vgen == gen;
    for (int i = 0; i < 17; i++) {
        b[i] = Z.zbuf;
        o[i] = 0;
        sz[i] = 0x10000;
        cls[i] = VK_MCLS_SCRATCH;
        pool[i] = nullptr;
        str[i] = i < 16 ? ex->pipe.vstream[i].stride : 0;
        if (i == 16 || !ex->vbuf[i].address) continue;
        // An earlier lookup is reused only while the memory generation and the bound range are
        // unchanged. A slot that held the filler is looked up again, so an address that had no
        // backing gets another try.
        if (same_gen && memcmp(&B.vin[i], &ex->vbuf[i], sizeof ex->vbuf[i]) == 0 && B.vb[i] != Z.zbuf) {
            b[i] = B.vb[i];
            o[i] = B.vo[i];
            sz[i] = B.vsz[i];
            cls[i] = B.vcls[i];
            pool[i] = (PoolRec*)B.vpool[i];
            continue;
        }
        VkMemSpan s;
        if (!vk_mem_resolve(ex->vbuf[i].address, 1, &s)) continue;
        b[i] = s.buffer;
        o[i] = s.offset;
        // A size of 0 means all that is available. Otherwise the size is cut to the backing:
        // 0x1000 with 0x800 available binds 0x800.
        sz[i] = ex->vbuf[i].size ? std::min<uint64_t>(ex->vbuf[i].size, s.avail) : s.avail;
        cls[i] = s.cls;
        pool[i] = s.pool;
        if (vk_mirror_on && s.pool) vk_mem_use(&s);
    }
    const bool dyn = vk_pipeline_vertex_input_dynamic();
    // Strides count only when the pipeline does not take its vertex input as dynamic state; in the
    // dynamic case they are set elsewhere and null is passed to the bind.
    bool same = B.vb_valid && !memcmp(b, B.vb, sizeof b) && !memcmp(o, B.vo, sizeof o) && !memcmp(sz, B.vsz, sizeof sz) &&
                (dyn || !memcmp(str, B.vstr, sizeof str));
    if (!same) {
        rc_vkCmdBindVertexBuffers2(ex->cb, 0, 17, b, o, sz, dyn ? nullptr : str);
        ex->recorded++;
        for (int i = 0; i < 17; i++) vk_mem_count(cls[i], VK_MUSE_VB, sz[i]);
    }
    memcpy(B.vb, b, sizeof b);
    memcpy(B.vo, o, sizeof o);
    memcpy(B.vsz, sz, sizeof sz);
    memcpy(B.vstr, str, sizeof str);
    memcpy(B.vcls, cls, sizeof cls);
    for (int i = 0; i < 17; i++) B.vpool[i] = pool[i];
    // The inputs and the generation are stored even when nothing was bound, since they may have
    // changed while leading to the same buffers. Otherwise the next draw would repeat the lookups.
    memcpy(B.vin, ex->vbuf, sizeof B.vin);
    B.vgen = gen;
    B.vb_valid = 1;
}

}  // namespace vk_draw_impl

using namespace vk_draw_impl;

// Entry point for one recorded op: bind ops only update the context, which later draws and
// dispatches read. The op decides which struct the payload is read as, so the two must match; an
// op not listed here is fatal.
void vk_exec_op_draw(VkExec* ex, uint32_t op, const void* payload) {
    switch (op) {
    case OP_UPDATE_UB: op_update_ub(ex, (const p_update_ub*)payload); break;
    case OP_BIND_PROGRAM: {
        const p_bind_program* p = (const p_bind_program*)payload;
        ex->prog = (const prog_t*)p->prog;
        ex->prog_stages = p->stages;
        bind_gen++;
        break;
    }
    case OP_BIND_STATE: bind_state(ex, (const p_bind_state*)payload); break;
    case OP_BIND_VATTR: {
        const p_bind_vattr* p = (const p_bind_vattr*)payload;
        if (p->first < 0 || p->n < 0 || p->first + p->n > 16) break;
        // The whole array is cleared first, so a bind of 3 attributes at 0 also resets slots 3 to
        // 15. Streams work the same way, while OP_BIND_VBUF leaves the other slots as they were.
        memset(ex->pipe.vattr, 0, sizeof ex->pipe.vattr);
        memcpy(ex->pipe.vattr + p->first, p->st, 4ull * p->n);
        break;
    }
    case OP_BIND_VSTREAM: {
        const p_bind_vstream* p = (const p_bind_vstream*)payload;
        if (p->first < 0 || p->n < 0 || p->first + p->n > 16) break;
        memset(ex->pipe.vstream, 0, sizeof ex->pipe.vstream);
        memcpy(ex->pipe.vstream + p->first, p->st, sizeof(vs_st) * p->n);
        break;
    }
    case OP_BIND_VBUF: {
        const p_bind_vbuf* p = (const p_bind_vbuf*)payload;
        if (p->first < 0 || p->n < 0 || p->first + p->n > 16) break;
        memcpy(ex->vbuf + p->first, p->r, sizeof(NVNbufferRange) * p->n);
        break;
    }
    case OP_BIND_UBO:
    case OP_BIND_SSBO: {
        const p_bind_buf* p = (const p_bind_buf*)payload;
        // A stage has 18 uniform buffer slots and 16 storage buffer slots. An index beyond them is
        // ignored without a warning.
        const int limit = op == OP_BIND_UBO ? 18 : 16;
        if (p->stage >= 0 && p->stage <= 5 && p->index >= 0 && p->index < limit)
            (op == OP_BIND_UBO ? ex->ubo[p->stage] : ex->ssbo[p->stage])[p->index] = *p;
        bind_gen++;
        break;
    }
    case OP_BIND_TEX:
    case OP_BIND_SAMP:
    case OP_BIND_IMG: bind_handles(ex, op, (const p_bind_handles*)payload); break;
    case OP_XFB_BIND: ex->xfb = *(const p_xfb_bind*)payload; break;
    case OP_XFB_ACTIVE: {
        const int on = ((const p_flag*)payload)->value != 0;
        // Only the change from off to on starts writing at the beginning again; a repeated "on"
        // keeps appending after the records already written.
        if (on && !ex->xfb_active) {
            cb_res(ex);
            vk_exec_barrier(ex);
            ex->xfb_written = 0;
        }
        ex->xfb_active = on;
        break;
    }
    case OP_DRAW: op_draw(ex, (const p_draw*)payload); break;
    case OP_DRAW_IDX: op_draw_idx(ex, (const p_draw_idx*)payload); break;
    case OP_DRAW_IDX_IND: op_draw_idx_ind(ex, (const p_draw_idx_ind*)payload); break;
    case OP_DISPATCH: op_dispatch(ex, (const p_dispatch*)payload); break;
    case OP_DISPATCH_IND: op_dispatch_ind(ex, (const p_dispatch_ind*)payload); break;
    default: rt_fatal("vk: op %s is not a draw op", nvn_op_name(op));
    }
}
