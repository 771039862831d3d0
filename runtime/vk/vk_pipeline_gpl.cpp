// Graphics pipeline libraries: the four libraries of a draw (vertex input, pre-rasterization,
// fragment shader, fragment output) kept in a table, built on demand (by a worker, by the drawing
// thread, or by a waiting draw that takes over a queued job) and linked without optimisation
// while the optimised pipeline builds; and per vertex shader the union of the inputs of the
// fragment shaders it was paired with, so that one pre-rasterization library serves them all.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "runtime/core/rt.h"
#include "runtime/nvn/gfx.h"
#include "runtime/vk/vk.h"
#include "runtime/vk/vk_pipeline_internal.h"

namespace vk_pipeline_impl {

// Library jobs wait here in order: lib_wait appends them, and they leave through lib_job_pop,
// steal or lib_jobs_drop. While a job is queued its library has building set and job pointing at
// it. Once taken, job is null and building stays set until the build ends. Access needs P.lock.
LibQueue U;

namespace {

// Chains picked by the low ten bits of the key hash. Entries leave only in libs_destroy, so a Lib
// pointer stays valid while P.lock is released during a build.
Lib* libs[1024];

// New shaders are refused once 6143 of the 8192 slots are taken, which keeps probe runs short and
// leaves free slots to end them.
constexpr uint32_t kVoSlots = 8192, kVoMax = 6143;

// Open-addressed by vertex shader pointer, where a null vs marks a free slot. mask and io mean
// something only while vs is set. It has its own lock, so callers need not hold P.lock for it.
struct VoTable {
    PlatMutex lock;
    const GfxShader* vs[kVoSlots];
    uint32_t mask[kVoSlots];
    GfxShaderIo io[kVoSlots][32];
    uint32_t n, full;
} VO;

// Atomic because lib_create runs with P.lock released: exchange lets one thread log and silences
// the rest.
std::atomic<int> once_full, once_clash, once_outs, once_dual, once_link_fail;
int lib_fail_logged, slow_link_logged;

const VkGraphicsPipelineLibraryFlagsEXT kParts[4] = {
    VK_GRAPHICS_PIPELINE_LIBRARY_VERTEX_INPUT_INTERFACE_BIT_EXT,
    VK_GRAPHICS_PIPELINE_LIBRARY_PRE_RASTERIZATION_SHADERS_BIT_EXT,
    VK_GRAPHICS_PIPELINE_LIBRARY_FRAGMENT_SHADER_BIT_EXT,
    VK_GRAPHICS_PIPELINE_LIBRARY_FRAGMENT_OUTPUT_INTERFACE_BIT_EXT,
};

// Drops the low four pointer bits, then scatters the rest. For 0x1000: 256 * 6577 = 1683712, the
// low 16 bits are 45312, and modulo 8192 that is slot 4352.
uint32_t vo_slot(const GfxShader* vs) { return (uint32_t)((((uintptr_t)vs >> 4) * 6577) & 0xFFFF) % kVoSlots; }

// The slot of a vertex shader, or of the free slot where it would go; -1 when the table is full.
int vo_find(const GfxShader* vs) {
    uint32_t at = vo_slot(vs);
    // Linear probing may stop at the first free slot because entries are never removed singly.
    for (uint32_t i = 0; i < kVoSlots; i++, at = (at + 1) % kVoSlots)
        if (VO.vs[at] == vs || !VO.vs[at]) return (int)at;
    return -1;
}

// Compares whole keys as raw bytes, so padding inside a key must be zero. An entry whose build
// failed is found as well, with a null pipe.
Lib* lib_lookup(uint64_t h, const void* key, size_t size) {
    for (Lib* b = libs[h & 0x3FF]; b; b = b->next)
        if (b->hash == h && b->size == size && memcmp(b->key, key, size) == 0) return b;
    return nullptr;
}

// Record and key share one allocation, so one free releases both. It does not look for duplicates:
// callers run lib_lookup first under the same hold of P.lock.
Lib* lib_new(uint64_t h, const void* key, size_t size) {
    Lib* b = (Lib*)calloc(1, sizeof(Lib) + size);
    if (!b) return nullptr;
    b->key = (uint8_t*)(b + 1);
    memcpy(b->key, key, size);
    b->size = (uint32_t)size;
    b->hash = h;
    b->next = libs[h & 0x3FF];
    libs[h & 0x3FF] = b;
    return b;
}

// Unlinks a job from any position. prev is tracked for the tail: removing B from A, B leaves A as
// both head and tail. A job that is not in the queue changes nothing.
void lib_unqueue(LibJob* j) {
    LibJob** at = &U.head;
    LibJob* prev = nullptr;
    while (*at && *at != j) prev = *at, at = &(*at)->next;
    if (!*at) return;
    *at = j->next;
    if (U.tail == j) U.tail = prev;
    j->next = nullptr;
}

// Takes a library's queued job over and builds it on this thread.
void steal(Lib* b) {
    LibJob* j = b->job;
    lib_unqueue(j);
    // Cleared before lib_build, which releases P.lock: another waiter that still saw the job would
    // take it a second time. building stays set, so others wait.
    b->job = nullptr;
    U.stolen++;
    lib_build(b, j->kind, &j->s, &j->k, j->l);
    free(j);
}

// Adds the needed locations to a union that only grows. A float with 2 components met by a float
// with 4 becomes 4; a later integer at that location changes nothing, as the first type stays.
void merge(uint32_t* mask, GfxShaderIo* io, uint32_t need, const GfxShaderIo* in) {
    for (int l = 0; l < 32; l++) {
        if (!(need >> l & 1)) continue;
        if (*mask >> l & 1) {
            if (io[l].type == in[l].type && in[l].comps > io[l].comps) io[l].comps = in[l].comps;
        } else {
            io[l] = in[l];
            *mask |= 1u << l;
        }
    }
}

}  // namespace

double now_ms() { return (double)plat_now_ns() / 1e6; }

// Records what this fragment shader reads and returns the whole union so far, so the result for
// one pair can grow between calls as other fragment shaders are met.
uint32_t vs_outs(const GfxShader* vs, const GfxShader* fs, GfxShaderIo io[32]) {
    GfxShaderIo in[32];
    uint32_t need = 0;
    memset(io, 0, 32 * sizeof(GfxShaderIo));
    if (fs) {
        const uint32_t m = gfx_shader_inputs(fs, in);
        for (int l = 0; l < 32; l++)
            if ((m >> l & 1) && !in[l].packed) need |= 1u << l;
    }
    plat_mutex_lock(&VO.lock);
    int at = vo_find(vs);
    // The limit applies only to a new vertex shader; one already in the table keeps merging.
    if (at >= 0 && !VO.vs[at] && VO.n >= kVoMax) at = -1;
    if (at < 0) {
        VO.full++;
        plat_mutex_unlock(&VO.lock);
        if (!once_full.exchange(1)) rt_log("vk_pipeline: vertex output union table full: outputs from the pair");
        // Without a slot the answer covers this pair alone, so the draw still gets its outputs but
        // its library is shared less.
        for (int l = 0; l < 32; l++)
            if (need >> l & 1) io[l] = in[l];
        return need;
    }
    if (!VO.vs[at]) {
        VO.vs[at] = vs;
        VO.mask[at] = 0;
        // A free slot can hold an old mask and io, since gpl_test_reset clears only the vs
        // pointers.
        memset(VO.io[at], 0, sizeof VO.io[at]);
        VO.n++;
    }
    merge(&VO.mask[at], VO.io[at], need, in);
    // Copied out under the lock, because another thread may merge into the slot as soon as it is
    // released.
    memcpy(io, VO.io[at], sizeof VO.io[at]);
    const uint32_t mask = VO.mask[at];
    plat_mutex_unlock(&VO.lock);
    return mask;
}

uint32_t vs_union_read(const GfxShader* vs, GfxShaderIo io[32]) {
    memset(io, 0, 32 * sizeof(GfxShaderIo));
    plat_mutex_lock_shared(&VO.lock);
    const int at = vo_find(vs);
    uint32_t mask = 0;
    // For an unknown shader vo_find returns a free slot, so the pointer has to be compared again.
    if (at >= 0 && VO.vs[at] == vs) {
        mask = VO.mask[at];
        memcpy(io, VO.io[at], sizeof VO.io[at]);
    }
    plat_mutex_unlock_shared(&VO.lock);
    return mask;
}

void vs_union_stats(uint32_t* n, uint64_t* locations) {
    plat_mutex_lock_shared(&VO.lock);
    *n = VO.n;
    *locations = 0;
    for (uint32_t i = 0; i < kVoSlots; i++)
        if (VO.vs[i]) *locations += (uint64_t)__builtin_popcount(VO.mask[i]);
    plat_mutex_unlock_shared(&VO.lock);
}

// Finds the outputs that must be added to the vertex shader: the union, corrected for this draw,
// less what the shader writes itself. It also records the pair in the union table.
uint32_t vs_union_missing(const VkPipeState* s, GfxShaderIo fin[32]) {
    uint32_t need = vs_outs(s->vs, s->fs, fin);
    const uint32_t have = gfx_shader_outputs(s->vs, nullptr);
    if (s->fs) {
        GfxShaderIo in[32];
        const uint32_t m = gfx_shader_inputs(s->fs, in);
        for (int l = 0; l < 32; l++) {
            if (!(m >> l & 1) || in[l].packed) continue;
            const int in_union = need >> l & 1;
            // The union entry serves this draw if the type matches and it has at least as many
            // components as are read.
            if (in_union && fin[l].type == in[l].type && fin[l].comps >= in[l].comps) continue;
            if (in_union && fin[l].type != in[l].type && !once_clash.exchange(1))
                rt_log("vk_pipeline: varying %d read as type %d and %d by fragment shaders of one vertex shader", l,
                       fin[l].type, in[l].type);
            // The union keeps the first type it met, so a draw reading another type overrides its
            // local copy only. Its key then differs and it gets its own library.
            fin[l] = in[l];
            need |= 1u << l;
        }
    }
    if (P.vs_outs_all)
        for (int l = 0; l < 32; l++)
            if (!(need >> l & 1)) {
                fin[l] = {GFX_TYPE_FLOAT, 4, 0};
                need |= 1u << l;
            }
    // With need 0b1110 and have 0b0110, only location 3 is missing (0b1000).
    return need & ~have;
}

// Splits the draw key into four, each holding just what its library depends on, so draws that
// differ in blending alone share the other three. Not a pure function: vs_union_missing may widen
// the union, and later keys of the same vertex shader change with it.
void lib_keys(const VkPipeState* s, const GKey* k, LibKeys* o) {
    // The keys are hashed and compared as bytes, so padding and unused entries must be zero.
    memset(o, 0, sizeof *o);
    o->vi.kind = 0;
    o->vi.topo_class = k->topo_class;
    memcpy(o->vi.attr_fmt, k->attr_fmt, sizeof k->attr_fmt);
    memcpy(o->vi.attr_off, k->attr_off, sizeof k->attr_off);
    memcpy(o->vi.attr_bind, k->attr_bind, sizeof k->attr_bind);
    memcpy(o->vi.rate, k->rate, sizeof k->rate);
    o->pr.kind = 1;
    o->pr.vs = k->vs;
    o->pr.clamp = k->clamp;
    o->pr.poly_mode = k->poly_mode;
    o->pr.minus_w = k->minus_w;
    GfxShaderIo fin[32];
    o->pr.missing = vs_union_missing(s, fin);
    // Only missing locations enter the key; a difference at a location the shader already writes
    // must not split the library.
    for (int l = 0; l < 32; l++)
        if (o->pr.missing >> l & 1) o->pr.fin[l] = fin[l];
    o->fs.kind = 2;
    o->fs.dsb = k->dsb;
    o->fs.samples = k->samples;
    o->fs.a2c = k->a2c;
    o->fs.fs = k->fs;
    o->fo.kind = 3;
    o->fo.n_color = k->n_color;
    o->fo.samples = k->samples;
    o->fo.a2c = k->a2c;
    o->fo.logic_op = k->logic_op;
    o->fo.blend_en = k->blend_en;
    memcpy(o->fo.color, k->color, sizeof k->color);
    o->fo.depth = k->depth;
    o->fo.stencil = k->stencil;
    o->fo.wmask = k->wmask;
    memcpy(o->fo.blend, k->blend, sizeof k->blend);
}

// Returns 1 even for an entry that is still building or has failed, so the caller must check pipe.
int lib_find(const void* key, size_t size, Lib** out) {
    *out = lib_lookup(key_hash(key, size), key, size);
    return *out != nullptr;
}

// Builds one library without touching the table or the queue, which is why lib_build can call it
// with P.lock released. key is read as a PrKey for kind 1 and ignored otherwise.
VkPipeline lib_create(int kind, const VkPipeState* s, const GKey* k, VkPipelineLayout layout, const void* key) {
    GfxStates g;
    gfx_states(s, k, &g);
    VkGraphicsPipelineLibraryCreateInfoEXT li = {VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_LIBRARY_CREATE_INFO_EXT};
    li.flags = kParts[kind];
    // The keys of the other kinds hold no target formats, so their libraries must not depend on
    // them.
    if (kind != 3) {
        g.rendering.colorAttachmentCount = 0;
        g.rendering.depthAttachmentFormat = g.rendering.stencilAttachmentFormat = VK_FORMAT_UNDEFINED;
    }
    g.rendering.pNext = &li;
    VkGraphicsPipelineCreateInfo ci = {VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO, &g.rendering};
    ci.flags = VK_PIPELINE_CREATE_LIBRARY_BIT_KHR;
    ci.pDynamicState = &g.dyn;
    VkPipelineShaderStageCreateInfo st;
    VkPipelineShaderStageRequiredSubgroupSizeCreateInfo sg;
    VkShaderModule m = VK_NULL_HANDLE;
    uint32_t* owned = nullptr;
    const uint32_t* w = nullptr;
    uint64_t n = 0;
    int ok = 1;
    if (kind == 0) {
        if (!P.dyn_vi) ci.pVertexInputState = &g.vi;
        ci.pInputAssemblyState = &g.ia;
    } else if (kind == 1) {
        const PrKey* pk = (const PrKey*)key;
        w = gfx_shader_spirv(s->vs, &n);
        if (pk->missing) {
            uint64_t n2 = 0;
            owned = spirv_add_outputs(w, n, pk->missing, pk->fin, &n2);
            // On failure w still points at the shader's own words, and the library is built from
            // those.
            if (owned) w = owned, n = n2;
            else if (!once_outs.exchange(1))
                rt_log("vk_pipeline: cannot add missing vertex outputs (mask %#x)", pk->missing);
        }
        ok = (m = make_module(w, n)) != VK_NULL_HANDLE;
        stage_info(&st, &sg, VK_SHADER_STAGE_VERTEX_BIT, m, w, n);
        ci.stageCount = 1;
        ci.pStages = &st;
        ci.pViewportState = &g.vp;
        ci.pRasterizationState = &g.rs;
        ci.layout = layout;
    } else if (kind == 2) {
        // Without a fragment shader the library has no stage and carries only the multisample and
        // depth-stencil state.
        if (s->fs) {
            w = gfx_shader_spirv(s->fs, &n);
            if (k->dsb) {
                uint64_t n2 = 0;
                owned = spirv_dual_source(w, n, &n2);
                if (owned) w = owned, n = n2;
                else if (!once_dual.exchange(1))
                    rt_log("vk_pipeline: SRC1 blend factors but the fragment shader writes no colour output 1");
            }
            // Fragment resources live in set 1 of the two-set layout. The word count stays the
            // same, and the old buffer is freed only afterwards because w may point into it.
            uint32_t* moved = spirv_set(w, n, 1);
            free(owned);
            owned = moved;
            w = moved;
            ok = moved && (m = make_module(w, n)) != VK_NULL_HANDLE;
            stage_info(&st, &sg, VK_SHADER_STAGE_FRAGMENT_BIT, m, w, n);
            ci.stageCount = 1;
            ci.pStages = &st;
        }
        ci.pMultisampleState = &g.ms;
        ci.pDepthStencilState = &g.ds;
        ci.layout = layout;
    } else {
        ci.pColorBlendState = &g.cb;
        ci.pMultisampleState = &g.ms;
    }
    VkPipeline pipeline = VK_NULL_HANDLE;
    if (ok) {
        cache_use_begin();
        if (vkCreateGraphicsPipelines(P.device, P.cache, 1, &ci, nullptr, &pipeline) != VK_SUCCESS)
            pipeline = VK_NULL_HANDLE;
        cache_use_end();
    }
    // A shader module is no longer needed once pipeline creation has returned, whether or not it
    // succeeded.
    if (m) vkDestroyShaderModule(P.device, m, nullptr);
    free(owned);
    return pipeline;
}

// Call with P.lock held and b->building set; the flag keeps other threads off the entry while the
// lock is released. A failure stays in the table as a null pipe, so it is not tried again.
VkPipeline lib_build(Lib* b, int kind, const VkPipeState* s, const GKey* k, const Layout* layout) {
    VkPipelineLayout pl = VK_NULL_HANDLE;
    // Needs P.lock, so it comes before the unlock. Kind 1 maps to half 0 (vertex), kind 2 to half
    // 1 (fragment).
    if (kind == 1 || kind == 2) pl = half_layout((Layout*)layout, kind - 1);
    VkPipeline r = VK_NULL_HANDLE;
    const double t0 = now_ms();
    if (kind == 0 || kind == 3 || pl) {
        plat_mutex_unlock(&P.lock);
        r = lib_create(kind, s, k, pl, b->key);
        plat_mutex_lock(&P.lock);
    }
    // Read after the lock is retaken, so the time includes waiting for P.lock.
    const double ms = now_ms() - t0;
    P.g.lib_n[kind]++;
    P.g.lib_ms[kind] += ms;
    if (ms > P.g.lib_max[kind]) P.g.lib_max[kind] = ms;
    if (!r) {
        P.g.lib_fail++;
        if (lib_fail_logged++ < 8) rt_log("vk_pipeline: gpl: stage library %d not built", kind);
    }
    // Set before building is cleared, since woken waiters read pipe as soon as building is 0.
    b->pipe = r;
    b->building = 0;
    plat_cond_broadcast(&done_cv);
    return r;
}

// Null with *miss set means the library is not available now; null with *miss clear means it
// failed. With build 0 it neither waits nor creates a library.
VkPipeline lib_get(int kind, const VkPipeState* s, const GKey* k, const Layout* layout, const void* key, size_t size,
                   int build, int* miss) {
    *miss = 0;
    const uint64_t h = key_hash(key, size);
    Lib* b = lib_lookup(h, key, size);
    if (b) {
        while (b->building) {
            if (!build) {
                *miss = 1;
                return VK_NULL_HANDLE;
            }
            // A job still attached means nobody has started, so this thread builds it; otherwise
            // it waits for the builder. Both release P.lock, hence the loop.
            if (b->job) steal(b);
            else plat_cond_wait(&done_cv, &P.lock);
        }
        if (b->pre && !b->used) {
            b->used = 1;
            P.g.pre_used[kind]++;
        }
        return b->pipe;
    }
    // Checked before an entry is added, so a missing half layout is not remembered as a failed
    // library.
    if ((kind == 1 || kind == 2) && !half_layout((Layout*)layout, kind - 1)) {
        *miss = 1;
        return VK_NULL_HANDLE;
    }
    if (!build) {
        *miss = 1;
        return VK_NULL_HANDLE;
    }
    b = lib_new(h, key, size);
    if (!b) return VK_NULL_HANDLE;
    b->building = 1;
    return lib_build(b, kind, s, k, layout);
}

// Takes ownership of the pipeline: it is destroyed when the key already exists or memory runs out,
// so the caller must use only the returned handle.
VkPipeline lib_put(uint64_t h, const void* key, size_t size, VkPipeline pipeline, int pre, int* existed) {
    *existed = 0;
    Lib* b = lib_lookup(h, key, size);
    if (b) {
        *existed = 1;
        vkDestroyPipeline(P.device, pipeline, nullptr);
        return b->building ? VK_NULL_HANDLE : b->pipe;
    }
    b = lib_new(h, key, size);
    if (!b) {
        vkDestroyPipeline(P.device, pipeline, nullptr);
        return VK_NULL_HANDLE;
    }
    b->pipe = pipeline;
    b->pre = (uint8_t)pre;
    return pipeline;
}

// Queues the two shader libraries of a draw and waits for them until end, in milliseconds on the
// now_ms clock. Vertex input and fragment output are left to gpl_link, which builds them on the
// spot. Returning does not mean that the libraries exist.
void lib_wait(const VkPipeState* s, const GKey* k, const Layout* l, double end) {
    U.waits++;
    LibKeys keys;
    lib_keys(s, k, &keys);
    const void* key[2] = {&keys.pr, &keys.fs};
    const size_t size[2] = {sizeof keys.pr, sizeof keys.fs};
    Lib* b[2] = {};
    int queued = 0;
    for (int i = 0; i < 2; i++) {
        const uint64_t h = key_hash(key[i], size[i]);
        b[i] = lib_lookup(h, key[i], size[i]);
        if (b[i]) continue;
        if (!half_layout((Layout*)l, i)) return;
        LibJob* j = (LibJob*)calloc(1, sizeof(LibJob));
        if (!j || !(b[i] = lib_new(h, key[i], size[i]))) {
            free(j);
            return;
        }
        b[i]->building = 1;
        b[i]->job = j;
        j->b = b[i];
        j->kind = 1 + i;
        j->l = (Layout*)l;
        j->s = *s;
        j->k = *k;
        if (U.tail) U.tail->next = j;
        else U.head = j;
        U.tail = j;
        U.queued++;
        queued = 1;
    }
    if (queued) plat_cond_broadcast(&work_cv);
    // Idle workers get one millisecond to pick the jobs up before this thread builds them itself.
    const double steal_at = now_ms() + 1.0;
    while (b[0]->building || b[1]->building) {
        const double now = now_ms();
        // Jobs still queued at the deadline stay there for a worker or a later draw.
        if (now >= end) {
            U.timeouts++;
            return;
        }
        Lib* mine = b[0]->building && b[0]->job ? b[0] : b[1]->building && b[1]->job ? b[1] : nullptr;
        if (!mine) {
            // Milliseconds to nanoseconds, plus one so that the wait is never zero: 2.5 ms gives
            // 2500001.
            plat_cond_wait_ns(&done_cv, &P.lock, (uint64_t)((end - now) * 1e6) + 1);
        } else if (now < steal_at && U.idle > 0) {
            const double until = end < steal_at ? end : steal_at;
            plat_cond_wait_ns(&done_cv, &P.lock, (uint64_t)((until - now) * 1e6) + 1);
        } else {
            // The deadline is checked only between builds, so a build taken over here can run past
            // end.
            steal(mine);
        }
    }
}

// *final set to 0 tells the caller to try again later; with 1 the result stands, null included.
// With build 0 P.lock is held through the link, with build 1 it is released around it.
VkPipeline gpl_link(const VkPipeState* s, const GKey* k, const Layout* layout, int build, int* final) {
    *final = 1;
    if (!layout->set1 || k->fbl) return VK_NULL_HANDLE;
    const double t0 = now_ms();
    LibKeys keys;
    lib_keys(s, k, &keys);
    int miss = 0;
    VkPipeline parts[4] = {};
    // The shader libraries come first because only they can miss; the other two are not built for
    // a link that cannot go on.
    parts[1] = lib_get(1, s, k, layout, &keys.pr, sizeof keys.pr, build, &miss);
    if (!miss) parts[2] = lib_get(2, s, k, layout, &keys.fs, sizeof keys.fs, build, &miss);
    if (miss) {
        if (!build) {
            *final = 0;
            P.g.defer++;
        }
        return VK_NULL_HANDLE;
    }
    parts[0] = lib_get(0, s, k, layout, &keys.vi, sizeof keys.vi, 1, &miss);
    parts[3] = lib_get(3, s, k, layout, &keys.fo, sizeof keys.fo, 1, &miss);
    VkPipeline pipeline = VK_NULL_HANDLE;
    if (parts[0] && parts[1] && parts[2] && parts[3]) {
        VkPipelineLibraryCreateInfoKHR lib = {VK_STRUCTURE_TYPE_PIPELINE_LIBRARY_CREATE_INFO_KHR};
        lib.libraryCount = 4;
        lib.pLibraries = parts;
        VkGraphicsPipelineCreateInfo ci = {VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO, &lib};
        ci.layout = layout->layout;
        const double l0 = now_ms();
        if (build) plat_mutex_unlock(&P.lock);
        // No pipeline cache is passed, so this call needs no cache_use_begin.
        const VkResult r = vkCreateGraphicsPipelines(P.device, VK_NULL_HANDLE, 1, &ci, nullptr, &pipeline);
        if (build) plat_mutex_lock(&P.lock);
        if (r != VK_SUCCESS) pipeline = VK_NULL_HANDLE;
        const double ms = now_ms() - l0;
        P.g.link_ms += ms;
        if (ms > P.g.link_max) P.g.link_max = ms;
    }
    if (pipeline) {
        P.g.links++;
    } else {
        P.g.link_fail++;
        if (!once_link_fail.exchange(1))
            rt_log("vk_pipeline: gpl: fast link failed; such draws wait or skip as without GPL");
    }
    const double total = now_ms() - t0;
    if (!build && total > 5.0) {
        P.g.slow++;
        if (slow_link_logged++ < 16) rt_log("vk_pipeline: gpl: fast link on the drawing thread took %.1f ms", total);
    }
    return pipeline;
}

LibJob* lib_job_pop() {
    LibJob* j = U.head;
    if (!j) return nullptr;
    U.head = j->next;
    if (!U.head) U.tail = nullptr;
    j->next = nullptr;
    // Tells waiters that the job is taken: they now wait for done_cv instead of stealing it.
    j->b->job = nullptr;
    return j;
}

void lib_job_run(LibJob* j) {
    U.running++;
    lib_build(j->b, j->kind, &j->s, &j->k, j->l);
    U.running--;
    // lib_build has already signalled, but running was still counted then; this wakes anyone
    // waiting for it to fall.
    plat_cond_broadcast(&done_cv);
    free(j);
}

void lib_jobs_drop() {
    while (LibJob* j = lib_job_pop()) {
        // Clearing building releases waiters. The pipe stays null, so lib_get then reports the
        // library as failed.
        j->b->building = 0;
        free(j);
    }
    plat_cond_broadcast(&done_cv);
}

void libs_destroy() {
    for (Lib*& head : libs) {
        while (head) {
            Lib* next = head->next;
            if (head->pipe) vkDestroyPipeline(P.device, head->pipe, nullptr);
            free(head);
            head = next;
        }
    }
}

// Takes VO.lock but not P.lock, and overwrites the queue without freeing its jobs, so the queue
// must be empty and other threads out of the module.
void gpl_test_reset() {
    plat_mutex_lock(&VO.lock);
    memset(VO.vs, 0, sizeof VO.vs);
    VO.n = VO.full = 0;
    plat_mutex_unlock(&VO.lock);
    U = LibQueue{};
    for (auto* f : {&once_full, &once_clash, &once_outs, &once_dual, &once_link_fail}) f->store(0);
    lib_fail_logged = slow_link_logged = 0;
}

}  // namespace vk_pipeline_impl
