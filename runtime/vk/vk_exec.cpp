// The replay walk: every record stream of a submission, in order, into the replay's command
// buffer. State records are kept in the one replay context; passes, clears and barriers go to
// vk_exec_pass, copies, fills, events and counters to vk_exec_xfer, and bindings, draws and
// dispatches to the draw side. Long submissions are cut into several command buffers between
// passes so that the GPU starts early.
#include "runtime/vk/vk_exec.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/cfg.h"
#include "runtime/core/memory.h"
#include "runtime/core/rt.h"
#include "runtime/kernel/kernel.h"
#include "runtime/vk/vk_hooks.h"
#include "runtime/vk/vk_internal.h"

// Replays one submission per call of vk_exec_record into the single context X. That call takes the
// captures left on its thread by vk_exec_captures, resets the per-submission fields and lets walk
// follow the records of each handle. walk changes X itself or calls the pass, transfer or
// draw-side handler, and split_check may then swap ex->cb for a new command buffer. At the end the
// pass is closed, a last barrier is recorded and temporary views are tied to the fence. The inline
// functions let other code record into the same buffer during a walk.
VkExecFrame vk_exec_frame;

namespace {

// Zeroed once by first_init and then kept, so viewports, bindings and pools set by one submission
// still hold in the next. No lock guards it: two replays must not run at the same time.
VkExec X;
bool x_ready;

// Set only while this thread walks records or closes the last pass; the inline functions and
// vk_exec_recording_fence rely on it.
thread_local int x_here;
thread_local MCap* next_mem;
thread_local UCap* next_ubo;
// Tells captures that were handed over, even as null pointers, from none handed over at all.
thread_local int next_set;

struct FrameWrite {
    const void* mem;
    uint32_t width, height, format, count;
};
FrameWrite fw[64];
int nfw;

// Below zero means that the settings have not been read yet; zero means that splitting is off.
int split_n = -1;
uint64_t split_ns;
int split_draws;
int part_start;
uint64_t part_t0;
uint64_t n_subs, n_parts;

uint64_t draw_only_seen;
// A negative upper bound means no filter, so every draw goes through.
int64_t draw_lo, draw_hi = -1;
bool draw_only_read;

struct ViewList {
    int32_t n;
    VkImageView views[1];
};

void free_views(void* p) {
    ViewList* l = (ViewList*)p;
    // Without a context the views cannot be destroyed, but the list itself is still freed.
    if (VkCtx* c = vk_ctx())
        for (int i = 0; i < l->n; i++) vkDestroyImageView(c->device, l->views[i], nullptr);
    free(l);
}

struct InlineBuf {
    VkBuffer buf;
    VmaAllocation alloc;
};

void free_inline_buf(void* p) {
    InlineBuf* b = (InlineBuf*)p;
    vk_defer_buffer(b->buf, b->alloc);
    free(b);
}

}  // namespace

// The table is indexed by op number and its sizes include the 8-byte header, so it must follow the
// order of the op enum. Records with a variable tail are then measured from the count in their
// payload.
uint64_t vk_exec_rec_need(const op_hdr* h) {
    static const uint16_t fixed[OP_COUNT_] = {
        8, 16, 8, 16, 24, 24, 32, 24, 248, 32, 24, 400, 24, 16, 24, 40, 16, 16, 16, 32, 32, 32, 32, 32, 24,
        32, 40, 32, 16, 16, 16, 72, 16, 24, 72, 32, 112, 16, 80, 16, 16, 16, 24, 16, 32, 24, 32, 24, 16, 24};
    uint64_t need = fixed[h->op];
    // Returns before the payload is read, since a record this short may not even hold its count.
    if (h->size < need) return need;
    const uint8_t* p = (const uint8_t*)h + sizeof(op_hdr);
    // Clamps to the number of entries a handler reads at most. A vertex buffer record with n 40
    // needs 16 + 16 * 16 = 272 bytes, not 656.
    auto count = [&](int32_t n, int32_t max) { return n < 0 ? 0 : n > max ? max : n; };
    switch (h->op) {
    case OP_UPDATE_UB: {
        uint64_t n = ((const p_update_ub*)p)->size;
        // A size of 4 GiB or more becomes a need that no record can meet; this also keeps 24 + n
        // from wrapping.
        need = n >> 32 ? ~0ull : 24 + n;
        break;
    }
    case OP_BIND_VATTR: need = 16 + 4 * (uint64_t)count(((const p_bind_vattr*)p)->n, 16); break;
    case OP_BIND_VSTREAM: need = 16 + 8 * (uint64_t)count(((const p_bind_vstream*)p)->n, 16); break;
    case OP_BIND_VBUF: need = 16 + 16 * (uint64_t)count(((const p_bind_vbuf*)p)->n, 16); break;
    case OP_BIND_TEX:
    case OP_BIND_SAMP:
    case OP_BIND_IMG: need = 32 + 8 * (uint64_t)count(((const p_bind_handles*)p)->n, 32); break;
    default: break;
    }
    return need;
}

namespace {

[[noreturn]] void corrupt(const op_hdr* h) {
    rt_fatal("vk: corrupt command record at %p: op %u size %u", (const void*)h, h->op, h->size);
}

void read_split() {
    int n = cfg_int("QUIL_SPLIT_DRAWS");
    split_n = n < 0 ? 0 : n;
    int us = cfg_int("QUIL_SPLIT_US");
    split_ns = us > 0 ? (uint64_t)us * 1000 : 0;
    rt_log("vk: replay command buffer split every %d draws between passes, parts of at least %d us%s", split_n,
           us > 0 ? us : 0, split_n == 0 ? " (off)" : "");
}

// Cuts the command buffer when enough draws have gathered, no pass is open, the part is old enough
// and something was recorded in it. A pass must begin and end in the same command buffer, which is
// why an open one puts the cut off until a later record.
void split_check(VkExec* ex) {
    if (split_n < 0) read_split();
    if (split_n <= 0 || split_draws < split_n || ex->in_pass) return;
    uint64_t now = kern_now_ns();
    if (split_ns && now - part_t0 < split_ns) return;
    // Reset even when the part turns out to be empty, so the next attempt waits for another
    // split_n draws.
    split_draws = 0;
    if (ex->recorded == part_start) return;
    ex->cb = vk_sync_split();
    part_start = ex->recorded;
    part_t0 = now;
    // A new command buffer inherits neither dynamic state nor bindings, so all of it has to be set
    // again.
    ex->dirty = VK_EXEC_DIRTY_ALL;
    vk_exec_draw_new_cb();
    n_parts++;
}

// Takes one number or a range: "7" keeps draw 7, "5:9" keeps draws 5 to 9. Numbers start at 1,
// since walk raises draw_only_seen before the filter looks at it.
void read_draw_only() {
    draw_only_read = true;
    const char* v = cfg_get("QUIL_DRAW_ONLY");
    if (!v || !*v) return;
    char* end;
    draw_lo = strtol(v, &end, 10);
    draw_hi = *end == ':' ? strtol(end + 1, nullptr, 10) : draw_lo;
}

bool draw_filtered() {
    if (!draw_only_read) read_draw_only();
    if (draw_hi < 0) return false;
    return (int64_t)draw_only_seen > draw_hi || (int64_t)draw_only_seen < draw_lo;
}

void viewports(VkExec* ex, const p_viewports* p) {
    // The first viewport record marks the state dirty even if its values equal the zeroes already
    // stored.
    bool changed = !ex->has_vp;
    for (int i = 0; i < p->n && i < 16; i++) {
        int slot = p->first + i;
        if (slot > 15) break;
        if (slot < 0) continue;
        if (memcmp(ex->vp[slot], p->v[i], sizeof ex->vp[slot]) != 0) {
            memcpy(ex->vp[slot], p->v[i], sizeof ex->vp[slot]);
            changed = true;
        }
    }
    ex->has_vp = 1;
    if (changed) ex->dirty |= VK_EXEC_DIRTY_VIEWPORT;
}

void stencil(VkExec* ex, const p_stencil* p) {
    // Bit 0 of face selects entry 0 and bit 1 entry 1, so face 3 sets both. Each record changes
    // just one of the three values, chosen by which.
    for (int f = 0; f < 2; f++) {
        if (!(p->face & (1 << f))) continue;
        if (p->which == 0)
            ex->st_vmask[f] = (uint32_t)p->value_mask;
        else if (p->which == 1)
            ex->st_wmask[f] = (uint32_t)p->mask;
        else
            ex->st_ref[f] = (uint32_t)p->ref;
    }
    ex->dirty |= VK_EXEC_DIRTY_STENCIL;
}

void fence_sync(VkExec* ex, const p_fence_sync* p) {
    sync_t* s = (sync_t*)p->sync;
    if (!s || s->magic != MAGIC_SYNC) rt_fatal("nvn: CommandBufferFenceSync with an uninitialized sync at %p", (void*)s);
    mem_thaw(p->sync, sizeof *s);
    __atomic_store_n(&s->fence, ex->fence, __ATOMIC_RELAXED);
    // The release store comes last, so a thread that reads fenced as 1 with acquire order also
    // sees the fence number.
    __atomic_store_n(&s->fenced, 1u, __ATOMIC_RELEASE);
}

// Follows one stream until OP_END. A jump goes on at its target on the same level, while a call
// recurses and resumes after the call record.
void walk(VkExec* ex, const uint8_t* p, int depth) {
    for (;;) {
        const op_hdr* h = (const op_hdr*)p;
        // The op number must be checked before vk_exec_rec_need, which indexes its table with it.
        // A size of at least 8 makes sure that the walk moves forward.
        if (h->size < 8 || h->size % 8 || h->op >= OP_COUNT_ || h->size < vk_exec_rec_need(h)) corrupt(h);
        const void* pl = p + sizeof(op_hdr);
        switch (h->op) {
        case OP_END: return;
        case OP_JUMP: {
            uint64_t t = ((const p_jump*)pl)->target;
            if (!t) corrupt(h);
            p = (const uint8_t*)t;
            // p already points at the next record, so the step by h->size at the bottom must be
            // passed over.
            continue;
        }
        case OP_BEGIN: break;
        case OP_CALL: {
            uint64_t t = ((const p_jump*)pl)->target;
            // The top level has depth 0, so eight nested calls are accepted and a ninth is fatal.
            if (depth >= 8) rt_fatal("vk: command buffer calls nested deeper than %d", 8);
            if (!t) corrupt(h);
            walk(ex, (const uint8_t*)t, depth + 1);
            break;
        }
        case OP_SIGNAL_EVENT:
        case OP_REPORT_COUNTER:
        case OP_RESET_COUNTER:
        case OP_RENDER_ENABLE:
        case OP_RENDER_COND:
        case OP_CLEAR_BUF: vk_exec_op_xfer(ex, h->op, pl); break;
        case OP_CLEAR_TEX:
            if (vk_dump_armed) vk_exec_dump_copy(ex, h->op, pl);
            vk_exec_op_xfer(ex, h->op, pl);
            break;
        case OP_COPY_B2B:
        case OP_COPY_B2T:
        case OP_COPY_T2B:
        case OP_COPY_T2T:
            vk_exec_frame.copies++;
            if (vk_dump_armed) vk_exec_dump_copy(ex, h->op, pl);
            vk_exec_op_xfer(ex, h->op, pl);
            break;
        case OP_SET_RT:
            // A record that repeats the current targets leaves the pass open, which avoids a
            // needless end, barrier and restart. On a change the pass ends first, because
            // vk_exec_pass_end still works on the old resolved targets.
            if (memcmp(&ex->rt, pl, sizeof ex->rt) != 0) {
                vk_exec_pass_end(ex);
                memcpy(&ex->rt, pl, sizeof ex->rt);
                ex->rt_resolved = 0;
            }
            break;
        case OP_CLEAR_COLOR:
            vk_exec_frame.clears++;
            vk_exec_clear_color(ex, (const p_clear_color*)pl);
            break;
        case OP_CLEAR_DS: vk_exec_clear_ds(ex, (const p_clear_ds*)pl); break;
        case OP_VIEWPORTS: viewports(ex, (const p_viewports*)pl); break;
        case OP_SCISSOR: {
            const p_scissor* s = (const p_scissor*)pl;
            if (!ex->has_scissor || memcmp(&ex->scissor, s, sizeof *s) != 0) ex->dirty |= VK_EXEC_DIRTY_SCISSOR;
            ex->scissor = *s;
            ex->has_scissor = 1;
            break;
        }
        case OP_DEPTH_RANGE: {
            const p_depth_range* d = (const p_depth_range*)pl;
            ex->depth_range[0] = d->n;
            ex->depth_range[1] = d->f;
            // Vulkan keeps the depth range inside the viewport, so a change here means setting the
            // viewports again.
            ex->dirty |= VK_EXEC_DIRTY_VIEWPORT;
            break;
        }
        case OP_STENCIL: stencil(ex, (const p_stencil*)pl); break;
        case OP_POLY_OFFSET:
            ex->poly_offset = *(const p_poly_offset*)pl;
            ex->dirty |= VK_EXEC_DIRTY_DEPTH_BIAS;
            break;
        case OP_BARRIER: vk_exec_barrier(ex); break;
        case OP_SET_TEX_POOL:
            ex->tex_pool = (const dpool_t*)((const p_set_pool*)pl)->pool;
            ex->tex_serial++;
            break;
        case OP_SET_SAMP_POOL: ex->samp_pool = (const dpool_t*)((const p_set_pool*)pl)->pool; break;
        case OP_COPY_STRIDE: ex->copy_stride = ((const p_copy_stride*)pl)->stride; break;
        case OP_BLEND_COLOR:
            memcpy(ex->blend_color, ((const p_blend_color*)pl)->rgba, sizeof ex->blend_color);
            ex->dirty |= VK_EXEC_DIRTY_BLEND_CONST;
            break;
        case OP_DEPTH_CLAMP: ex->pipe.depth_clamp = ((const p_flag*)pl)->value != 0; break;
        case OP_RASTER_DISCARD: ex->pipe.raster_discard = ((const p_flag*)pl)->value != 0; break;
        case OP_PRIM_RESTART: ex->prim_restart = *(const p_prim_restart*)pl; break;
        case OP_DRAW:
        case OP_DRAW_IDX:
        case OP_DRAW_IDX_IND:
            vk_exec_frame.draws_seen++;
            // Counted before the filter, so a filtered draw still uses up a number and still
            // counts towards a split.
            draw_only_seen++;
            split_draws++;
            if (vk_dump_armed && h->op == OP_DRAW)
                vk_dump_note("replay draw prim %d count %d", ((const p_draw*)pl)->prim, ((const p_draw*)pl)->count);
            else if (vk_dump_armed && h->op == OP_DRAW_IDX)
                vk_dump_note("replay draw prim %d count %d", ((const p_draw_idx*)pl)->prim,
                             ((const p_draw_idx*)pl)->count);
            if (!draw_filtered()) vk_exec_op_draw(ex, h->op, pl);
            break;
        case OP_DISPATCH:
        case OP_DISPATCH_IND:
            vk_exec_frame.dispatches++;
            split_draws++;
            vk_exec_op_draw(ex, h->op, pl);
            break;
        case OP_FENCE_SYNC: fence_sync(ex, (const p_fence_sync*)pl); break;
        default: vk_exec_op_draw(ex, h->op, pl); break;   // bindings, uniform updates, transform feedback
        }
        split_check(ex);
        p += h->size;
    }
}

void first_init() {
    memset((void*)&X, 0, sizeof X);
    for (int f = 0; f < 2; f++) X.st_vmask[f] = X.st_wmask[f] = 0xff;
    X.depth_range[1] = 1.0f;
    vk_pipe_state_defaults(&X.pipe);
    // With 0 here, a context that has recorded nothing would look as if its barrier were already
    // in place.
    X.barrier_at = -1;
    x_ready = true;
    vk_dump_init();
}

}  // namespace

// Returns the number of commands counted since the last split, that is for the command buffer now
// open and not for the whole submission.
int vk_exec_record(VkCommandBuffer cb, const uint64_t* handles, int n, uint64_t fence) {
    MCap* mcap = next_mem;
    UCap* ucap = next_ubo;
    int had = next_set;
    // Cleared at once so that a later call on this thread cannot take the same captures again.
    next_mem = nullptr;
    next_ubo = nullptr;
    next_set = 0;
    // Captures handed over for an empty submission have no walk to use them and are dropped; a
    // submission that came without any is captured now.
    if (n == 0 && had) {
        vk_mem_capture_drop(mcap);
        vk_usnap_capture_drop(ucap);
        mcap = nullptr;
        ucap = nullptr;
    } else if (!had && n > 0) {
        mcap = vk_mem_capture();
        ucap = vk_usnap_capture(handles, n);
    }
    if (!x_ready) first_init();
    VkExec* ex = &X;
    ex->cb = cb;
    ex->fence = fence;
    ex->recorded = 0;
    ex->in_pass = 0;
    ex->dirty = VK_EXEC_DIRTY_ALL;
    ex->rt_resolved = 0;
    ex->nviews = 0;
    // recorded restarts at 0, so barrier_at must go back to a value it cannot match. The first
    // barrier of a submission is thus recorded even before any other command.
    ex->barrier_at = -1;
    ex->nfbl = 0;
    vk_exec_frame.submits++;
    part_start = 0;
    split_draws = 0;
    part_t0 = kern_now_ns();
    x_here = 1;
    if (n > 0) {
        vk_mem_mirror_begin(mcap);
        vk_usnap_begin(ucap, fence);
        for (int i = 0; i < n; i++) {
            if (!handles[i]) rt_fatal("vk: command handle %d of a submission is null", i);
            if (vk_dump_armed) vk_dump_note("replay handle %d/%d %#llx", i, n, (unsigned long long)handles[i]);
            walk(ex, (const uint8_t*)handles[i], 0);
        }
    }
    vk_exec_pass_end(ex);
    x_here = 0;
    // Makes the writes of this submission visible to whatever is recorded or submitted after it.
    if (ex->recorded) vk_exec_barrier(ex);
    if (n > 0) {
        ex->recorded += vk_mem_mirror_end(ex->cb, fence);
        vk_usnap_end(fence);
    }
    if (ex->nviews > 0) {
        ViewList* l = (ViewList*)malloc(sizeof(ViewList) + sizeof(VkImageView) * ex->nviews);
        if (!l) rt_fatal("vk: out of memory");
        l->n = ex->nviews;
        for (int i = 0; i < ex->nviews; i++) l->views[i] = ex->views[i].view;
        // The GPU may use the views until the fence completes, so free_views gets them then. The
        // context only forgets its list and keeps the array for reuse.
        vk_completion_add(fence, free_views, l);
        ex->nviews = 0;
    }
    ex->cb = VK_NULL_HANDLE;
    if (n > 0) n_subs++;
    if (n_subs >= 240 && (rt_trace & RT_TRACE_PERF)) {
        // Each split adds one part to the one a submission has anyway: 240 submissions with 120
        // splits give 1.50.
        rt_log("perf: replay command buffer parts per submission %.2f", (double)(n_subs + n_parts) / n_subs);
        n_subs = n_parts = 0;
    }
    return ex->recorded - part_start;
}

void vk_exec_captures(MCap* mem, UCap* ubo) {
    next_mem = mem;
    next_ubo = ubo;
    next_set = 1;
}

uint64_t vk_exec_recording_fence() { return x_here ? X.fence : 0; }

VkCommandBuffer vk_exec_inline_begin(int* reopen) {
    if (!x_here || !X.cb) return VK_NULL_HANDLE;
    *reopen = X.in_pass;
    // Ends the open pass, so the caller has to have read in_pass first; vk_exec_inline_end uses
    // that value to open the pass again.
    vk_exec_barrier(&X);
    return X.cb;
}

void vk_exec_inline_end(int reopen) {
    // Without this count a following barrier could be taken for redundant and left out. However
    // many commands the caller recorded, one step is enough.
    X.recorded++;
    if (reopen) vk_exec_pass_begin(&X);
}

// Must be called during a replay, since the buffer lives until X.fence completes. The caller does
// not free it.
VkBuffer vk_exec_inline_buffer(uint64_t size) {
    InlineBuf* b = (InlineBuf*)calloc(1, sizeof *b);
    if (!b) return VK_NULL_HANDLE;
    VkBufferCreateInfo bi = {VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    // Vulkan does not accept a buffer of size zero.
    bi.size = size ? size : 16;
    bi.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    VmaAllocationCreateInfo ai = {};
    ai.usage = VMA_MEMORY_USAGE_AUTO_PREFER_DEVICE;
    if (vmaCreateBuffer(g_vk.vma, &bi, &ai, &b->buf, &b->alloc, nullptr) != VK_SUCCESS) {
        free(b);
        return VK_NULL_HANDLE;
    }
    vk_completion_add(X.fence, free_inline_buf, b);
    return b->buf;
}

void vk_exec_draw_only_reset() { draw_only_seen = 0; }

void vk_exec_frame_written(const tex_t* tex) {
    if (!(rt_trace & RT_TRACE_GFX) || !tex) return;
    // A texture is known by its memory address, so later writes raise the count of its entry. Once
    // 64 entries exist, new addresses are not listed.
    for (int i = 0; i < nfw; i++)
        if (fw[i].mem == tex->mem) {
            fw[i].count++;
            return;
        }
    if (nfw < 64) fw[nfw++] = {tex->mem, tex->d.width, tex->d.height, (uint32_t)tex->d.format, 1};
}

void vk_exec_frame_log(const tex_t* tex, uint64_t frame) {
    if (!(rt_trace & RT_TRACE_GFX)) return;
    VkLine<512> l;
    int written = 0;
    for (int i = 0; i < nfw; i++) {
        // Entries stop being added when the line is nearly full, but the loop runs on, because
        // written must be looked up among all of them.
        if (l.n < 464) l.add(" %p:%ux%u/%#x*%u", fw[i].mem, fw[i].width, fw[i].height, fw[i].format, fw[i].count);
        if (tex && fw[i].mem == tex->mem) written = 1;
    }
    const VkExecFrame& f = vk_exec_frame;
    rt_log("frame %llu: submits %llu passes %llu draws %llu/%llu clears %llu copies %llu dispatches %llu; present %p "
           "%ux%u/%#x written %d; feedback draws %llu barriers %llu restarts %llu layouts %llu copies %llu; targets%s",
           (unsigned long long)frame, (unsigned long long)f.submits, (unsigned long long)f.passes,
           (unsigned long long)f.draws, (unsigned long long)f.draws_seen, (unsigned long long)f.clears,
           (unsigned long long)f.copies, (unsigned long long)f.dispatches, tex ? (void*)tex->mem : nullptr,
           tex ? tex->d.width : 0, tex ? tex->d.height : 0, tex ? (unsigned)tex->d.format : 0, written,
           (unsigned long long)f.fb_draws, (unsigned long long)f.fb_barriers, (unsigned long long)f.fb_restarts,
           (unsigned long long)f.fb_layouts, (unsigned long long)f.fb_snaps, l.buf);
    vk_exec_frame = {};
    nfw = 0;
}

void vk_warn_once(std::atomic<int>* seen, const char* fmt, ...) {
    if (seen->exchange(1)) return;
    char msg[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    rt_log("vk: %s (logged once)", msg);
}

VkExec* vk_exec_ctx() {
    if (!x_ready) first_init();
    return &X;
}
