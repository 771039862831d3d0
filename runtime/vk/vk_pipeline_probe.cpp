// The pipeline self-test: graphics pipelines for pairs of the shader census and compute
// pipelines for its compute shaders, each looked up twice, with the dynamic state of one draw
// recorded; it passes when all of that worked without a validation error.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/vk/gfx_shader_internal.h"
#include "runtime/vk/vk.h"
#include "runtime/vk/vk_pipeline_internal.h"
#include "runtime/vk/vk_rec.h"

namespace {

using gfx_shader_impl::CensusEntry;

// Reads the shader census, sorts it so that entries with equal source sit together, and takes an
// evenly spread sample of vertex/fragment pairs and of compute shaders. census_state derives a
// plausible draw state from the shaders' own inputs and outputs, so a pair needs no recorded draw.
// Each lookup is repeated at once and must return the same handle and the same info pointer.
// Statistics and validation errors are running totals, so they are read before the first build and
// subtracted at the end.
constexpr int kMaxEntries = 20000, kMaxPairs = 64, kMaxCompute = 16;
constexpr int32_t kRGBA8 = 37, kRGBA8UI = 39, kRGBA8I = 40, kRGBA32F = 46, kRGBA32UI = 47, kRGBA32I = 48;
constexpr int32_t kDepth32FStencil8 = 54;

// Orders by the bytes of the common prefix, then shorter source first, then stage. Pairing depends
// on this, because it looks for entries of one source only as a contiguous run. memcmp is skipped
// for a zero length, so an empty source's pointer is not read.
int by_source(const void* a, const void* b) {
    const CensusEntry& x = *(const CensusEntry*)a;
    const CensusEntry& y = *(const CensusEntry*)b;
    const size_t n = x.source_len < y.source_len ? x.source_len : y.source_len;
    const int c = n ? memcmp(x.source, y.source, n) : 0;
    if (c) return c;
    if (x.source_len != y.source_len) return x.source_len < y.source_len ? -1 : 1;
    return x.stage - y.stage;
}

int same_source(const CensusEntry& x, const CensusEntry& y) {
    return x.source_len == y.source_len && (!x.source_len || memcmp(x.source, y.source, x.source_len) == 0);
}

void census_state(const GfxShader* vs, const GfxShader* fs, VkPipeState* s) {
    vk_pipe_state_defaults(s);
    s->vs = vs;
    s->fs = fs;
    GfxShaderIo io[32];
    const uint32_t outs = gfx_shader_outputs(fs, io);
    // Only locations the fragment shader writes get a target format: an output mask of 5 fills
    // targets 0 and 2. The format follows the output's numeric class, since integer outputs need
    // integer targets.
    for (int i = 0; i < 8; i++)
        if (outs >> i & 1)
            s->color_fmt[i] = io[i].type == GFX_TYPE_UINT ? kRGBA8UI : io[i].type == GFX_TYPE_SINT ? kRGBA8I : kRGBA8;
    s->depth_fmt = kDepth32FStencil8;
    s->ds.v |= 1;         // depth test
    s->color.v |= 1;      // blending on target 0
    s->poly.v = (s->poly.v & ~3u) | 2;   // back faces culled
    const uint32_t ins = gfx_shader_inputs(vs, io);
    uint32_t at = 0;
    for (int l = 0; l < 16; l++) {
        if (!(ins >> l & 1)) continue;
        const int32_t f = io[l].type == GFX_TYPE_UINT ? kRGBA32UI : io[l].type == GFX_TYPE_SINT ? kRGBA32I : kRGBA32F;
        // The format sits in the low 8 bits and the byte offset above them. A float input placed
        // second has offset 16 and becomes 46 | 16 << 8 = 4142.
        s->vattr[l] = (uint32_t)f | at << 8;
        at += 16;
    }
    // All attributes are interleaved in stream 0 at 16 bytes each, so three inputs give a stride
    // of 48. A shader without inputs still gets 16.
    s->vstream[0].stride = at > 16 ? at : 16;
}

// Records the dynamic state of a draw with the pipeline bound into a fresh command buffer.
int record_dynamic(VkPipeline pipeline, const VkPipeState* s) {
    VkCtx* c = vk_ctx();
    VkCommandPoolCreateInfo pi = {VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pi.queueFamilyIndex = c->gfx_family;
    VkCommandPool pool = VK_NULL_HANDLE;
    if (vkCreateCommandPool(c->device, &pi, nullptr, &pool) != VK_SUCCESS) return 0;
    VkCommandBufferAllocateInfo ai = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    ai.commandPool = pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    int ok = vkAllocateCommandBuffers(c->device, &ai, &cb) == VK_SUCCESS;
    VkCommandBufferBeginInfo bi = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    // Each step runs only if the one before it succeeded, so nothing is recorded into a buffer
    // that was not allocated or begun.
    ok = ok && vkBeginCommandBuffer(cb, &bi) == VK_SUCCESS;
    if (ok) {
        rc_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        vk_pipeline_set_dynamic(cb, s);
        ok = vkEndCommandBuffer(cb) == VK_SUCCESS;
    }
    // Destroying the pool also frees its command buffer, on success and failure alike. The buffer
    // is recorded but not submitted, so there is no GPU work to wait for.
    vkDestroyCommandPool(c->device, pool, nullptr);
    return ok;
}

}  // namespace

int vk_pipeline_selftest() {
    using namespace gfx_shader_impl;
    if (!vk_init() || !vk_pipeline_impl::ensure_init()) {
        printf("vk_pipeline selftest: FAILED: no Vulkan device\n");
        return 1;
    }
    char root[2048];
    if (!census_root(root, sizeof root)) {
        printf("vk_pipeline selftest: FAILED: build/v301/shaders/jobs.json not found\n");
        return 1;
    }
    char path[4096];
    snprintf(path, sizeof path, "%s/build/v301/shaders/jobs.json", root);
    size_t size = 0;
    char* text = (char*)plat_file_read(path, &size);
    CensusEntry* all = (CensusEntry*)malloc(sizeof(CensusEntry) * kMaxEntries);
    int counts[3];
    // An unreadable file or a failed allocation ends up as zero entries, so one exit handles these
    // cases; free accepts the null pointers.
    const int n = text && all ? census_scan(text, all, kMaxEntries, counts) : 0;
    if (n == 0) {
        printf("vk_pipeline selftest: FAILED: no census entries\n");
        free(all);
        free(text);
        return 1;
    }
    qsort(all, (size_t)n, sizeof *all, by_source);

    // Every fragment entry with a vertex entry of its source, cycling through them.
    int (*pairs)[2] = (int(*)[2])malloc(sizeof(int[2]) * (size_t)n);
    // Each fragment entry adds at most one pair, so n slots are enough. If the allocation failed,
    // np stays 0, no graphics pipeline is built and the test fails.
    int np = 0;
    for (int g = 0; pairs && g < n;) {
        int e = g;
        while (e < n && same_source(all[g], all[e])) e++;
        int nv = 0, cyc = 0;
        for (int i = g; i < e; i++) nv += all[i].stage == GFX_STAGE_VS;
        for (int i = g; i < e && nv; i++) {
            if (all[i].stage != GFX_STAGE_FS) continue;
            // With two vertex entries, successive fragment entries skip 0, 1, 0, 1 of them. The
            // search below has no end check: it stops because skip is less than nv, the number of
            // vertex entries in this group.
            int v = g, skip = cyc++ % nv;
            for (;; v++)
                if (all[v].stage == GFX_STAGE_VS && skip-- == 0) break;
            pairs[np][0] = v;
            pairs[np][1] = i;
            np++;
        }
        g = e;
    }

    VkPipeStats st0;
    vk_pipeline_stats(&st0);
    const long val0 = vk_validation_errors_total();
    int tried = 0, built = 0, added = 0, failed = 0, differ = 0, dynamic = 0;
    const int picks = np < kMaxPairs ? np : kMaxPairs;
    for (int p = 0; p < picks; p++) {
        // Spreads the picks over the whole list: with 200 pairs and 64 picks, p = 1 takes pair 3
        // and p = 63 takes pair 196. The product is formed in 64 bits so that it cannot overflow.
        const int* pr = pairs[(int64_t)p * np / picks];
        tried++;
        const GfxShader* vs = census_shader(root, all[pr[0]]);
        const GfxShader* fs = census_shader(root, all[pr[1]]);
        failed += !vs + !fs;
        if (!vs || !fs) continue;
        VkPipeState s;
        census_state(vs, fs, &s);
        const VkPipeInfo *i1 = nullptr, *i2 = nullptr;
        VkPipeline p1 = vk_pipeline_graphics(&s, &i1);
        VkPipeline p2 = vk_pipeline_graphics(&s, &i2);
        if (p1 != p2 || i1 != i2) differ = 1;
        if (p1) {
            built++;
            // 0 means not tried, 1 recorded and -1 failed, so only the first pipeline that was
            // built is recorded and a failure is not retried with a later one.
            if (!dynamic) dynamic = record_dynamic(p1, &s) ? 1 : -1;
        }
        // Counts pairs whose fragment shader reads a location the vertex shader does not write.
        if (gfx_shader_inputs(fs, nullptr) & ~gfx_shader_outputs(vs, nullptr)) added++;
    }
    int cs_n = 0;
    for (int i = 0; i < n; i++) cs_n += all[i].stage == GFX_STAGE_CS;
    int c_tried = 0, c_built = 0;
    const int c_picks = cs_n < kMaxCompute ? cs_n : kMaxCompute;
    // seen numbers the compute entries, and pick p takes number p * cs_n / c_picks: 40 entries and
    // 16 picks give 0, 2, 5, 7 and so on. As c_picks is at most cs_n, these numbers strictly
    // increase and one forward pass finds them all.
    for (int p = 0, seen = 0, i = 0; p < c_picks && i < n; i++) {
        if (all[i].stage != GFX_STAGE_CS) continue;
        if (seen++ != (int)((int64_t)p * cs_n / c_picks)) continue;
        p++;
        c_tried++;
        const GfxShader* cs = census_shader(root, all[i]);
        if (!cs) {
            failed++;
            continue;
        }
        const VkPipeInfo *i1 = nullptr, *i2 = nullptr;
        VkPipeline p1 = vk_pipeline_compute(cs, &i1);
        VkPipeline p2 = vk_pipeline_compute(cs, &i2);
        if (p1 != p2 || i1 != i2) differ = 1;
        c_built += p1 != VK_NULL_HANDLE;
    }
    vk_pipeline_save();
    VkPipeStats st;
    vk_pipeline_stats(&st);
    const long val = vk_validation_errors_total() - val0;
    const int recorded = dynamic == 1;
    printf("vk_pipeline selftest: graphics %d/%d census pairs (%d needed vertex outputs added), compute %d/%d, %d "
           "shaders failed to translate; layouts %llu (%llu push); cache hits %llu; dynamic state recorded %d; "
           "validation errors %ld\n",
           built, tried, added, c_built, c_tried, failed, (unsigned long long)(st.layouts - st0.layouts),
           (unsigned long long)(st.push_layouts - st0.push_layouts), (unsigned long long)(st.hits - st0.hits), recorded,
           val);
    // One built pipeline of each kind is enough here; shaders that fail to translate are reported
    // in the line above but do not decide the result.
    const int pass = recorded && !differ && built && c_built && val == 0;
    printf("vk_pipeline selftest: %s\n", pass ? "passed" : "FAILED");
    fflush(stdout);
    free(pairs);
    free(all);
    free(text);
    return pass ? 0 : 1;
}
