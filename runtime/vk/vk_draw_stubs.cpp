// The weak least form of the draw side of the replay, until it exists: bindings are kept in the
// replay context, uniform updates are recorded as buffer updates, and draws and dispatches are
// counted and skipped with a log line. Its strong definition replaces this.
#include <algorithm>

#include "runtime/core/rt.h"
#include "runtime/nvn/gfx.h"
#include "runtime/vk/vk_exec.h"

// Serves the records that the walk in vk_exec.cpp passes to vk_exec_op_draw. A binding record
// overwrites slots of VkExec after its stage and slot numbers are checked, and records no Vulkan
// command. A uniform update does write to ex->cb: update_ub ends the open pass, copies the bytes
// that follow the payload, then drops the uniform snapshots of that range.
#define WEAK __attribute__((weak))

namespace {

std::atomic<int> skip_logged;

void update_ub(VkExec* ex, const p_update_ub* p) {
    const uint8_t* src = (const uint8_t*)(p + 1);
    uint64_t done = 0;
    // One span may end before the update does, so each round resolves the address again. An update
    // of 100000 bytes within one span takes two rounds: 65536, then 34464.
    while (done < p->size) {
        VkMemSpan s;
        if (!vk_mem_resolve(p->dst + done, 1, &s) || s.offset % 4) {
            rt_log("vk: uniform update at %#llx (%llu bytes) leaves backed memory: rest skipped",
                   (unsigned long long)p->dst, (unsigned long long)p->size);
            return;
        }
        // vkCmdUpdateBuffer takes at most 65536 bytes, a multiple of 4.
        uint64_t chunk = std::min<uint64_t>({p->size - done, s.avail, 65536}) & ~3ull;
        if (!chunk) return;
        // Needed once, before the first chunk: vkCmdUpdateBuffer is not allowed inside a render
        // pass, and the chunks do not overlap each other.
        if (!done) vk_exec_barrier(ex);
        if (s.pool) vk_mem_pick(&s);
        rc_vkCmdUpdateBuffer(ex->cb, s.buffer, s.offset, chunk, src + done);
        vk_mem_gpu_wrote(&s, chunk);
        ex->recorded++;
        done += chunk;
    }
    vk_usnap_drop(p->dst, p->size);
}

}  // namespace

WEAK void vk_exec_op_draw(VkExec* ex, uint32_t op, const void* payload) {
    switch (op) {
    case OP_UPDATE_UB: update_ub(ex, (const p_update_ub*)payload); break;
    case OP_BIND_PROGRAM: {
        const p_bind_program* p = (const p_bind_program*)payload;
        ex->prog = (const prog_t*)p->prog;
        ex->prog_stages = p->stages;
        break;
    }
    case OP_BIND_UBO:
    case OP_BIND_SSBO: {
        const p_bind_buf* p = (const p_bind_buf*)payload;
        // The limits are the array sizes of VkExec: ubo[6][18] and ssbo[6][16].
        int limit = op == OP_BIND_UBO ? 18 : 16;
        if (p->stage < 0 || p->stage >= 6 || p->index < 0 || p->index >= limit) break;
        (op == OP_BIND_UBO ? ex->ubo[p->stage] : ex->ssbo[p->stage])[p->index] = *p;
        break;
    }
    case OP_BIND_VBUF: {
        const p_bind_vbuf* p = (const p_bind_vbuf*)payload;
        // Slots outside the array are dropped one by one: first 14 with n 4 fills slots 14 and 15
        // only.
        for (int i = 0; i < p->n && i < 16; i++)
            if (p->first + i >= 0 && p->first + i < 16) ex->vbuf[p->first + i] = p->r[i];
        break;
    }
    case OP_BIND_TEX:
    case OP_BIND_SAMP:
    case OP_BIND_IMG: {
        const p_bind_handles* p = (const p_bind_handles*)payload;
        if (p->stage < 0 || p->stage >= 6) break;
        uint64_t* dst = op == OP_BIND_TEX ? ex->tex[p->stage] : op == OP_BIND_SAMP ? ex->samp[p->stage] : ex->img[p->stage];
        int limit = op == OP_BIND_IMG ? 32 : 128;
        for (int i = 0; i < p->n && i < 32; i++)
            if (p->first + i >= 0 && p->first + i < limit) dst[p->first + i] = p->h[i];
        break;
    }
    case OP_XFB_BIND: ex->xfb = *(const p_xfb_bind*)payload; break;
    case OP_XFB_ACTIVE: ex->xfb_active = ((const p_flag*)payload)->value != 0; break;
    case OP_DRAW:
    case OP_DRAW_IDX:
    case OP_DRAW_IDX_IND:
    case OP_DISPATCH:
    case OP_DISPATCH_IND: {
        // The atomic add gives each skipped call its own n, so the line below is logged once per
        // 100000 even with several threads.
        uint64_t n = __atomic_add_fetch(&gfx_counters.draws_skipped, 1, __ATOMIC_RELAXED);
        if (!skip_logged.exchange(1))
            rt_log("vk: %s skipped: draws and dispatches are not replayed in this version", nvn_op_name(op));
        if (n % 100000 == 0) rt_log("vk: %llu draws and dispatches skipped", (unsigned long long)n);
        break;
    }
    default: break;   // other state records are for the pipelines
    }
}
