// Vulkan creation of optimised graphics pipelines and of compute pipelines: the shader code a
// pair needs (missing vertex outputs, dual-source output, fragment bindings moved), the stages and
// the fixed-function states every pipeline and library shares.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "runtime/core/rt.h"
#include "runtime/nvn/gfx.h"
#include "runtime/vk/vk.h"
#include "runtime/vk/vk_pipeline_internal.h"

namespace vk_pipeline_impl {

namespace {

// Each flag limits one warning to a single log line per run, whichever thread meets the case
// first. The exchange is reached just when the problem occurs.
std::atomic<int> once_union_outs, once_varying, once_pair_outs, once_dual;

constexpr VkShaderStageFlagBits kStages[2] = {VK_SHADER_STAGE_VERTEX_BIT, VK_SHADER_STAGE_FRAGMENT_BIT};

// Shader code owned or borrowed.
struct Code {
    const uint32_t* w;
    uint64_t n;
    // Null while w points at words borrowed from the shader, so freeing it at the end is harmless
    // in both cases.
    uint32_t* owned;

    // Takes over a rewritten copy and frees the previous one, so rewrites can be chained. Null
    // means the rewrite gave nothing, and the current code stays in use.
    void take(uint32_t* p, uint64_t count) {
        if (!p) return;
        free(owned);
        owned = p;
        w = p;
        n = count;
    }
};

}  // namespace

// st keeps a pointer to sg when a subgroup size is required, so the caller must keep both until
// the pipeline is created. Otherwise sg is left unset and unlinked.
void stage_info(VkPipelineShaderStageCreateInfo* st, VkPipelineShaderStageRequiredSubgroupSizeCreateInfo* sg,
                VkShaderStageFlagBits stage, VkShaderModule m, const uint32_t* words, uint64_t n) {
    *st = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
    st->stage = stage;
    st->module = m;
    st->pName = "main";
    if ((P.sg32_stages & stage) && uses_subgroup_ops(words, n)) {
        *sg = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_REQUIRED_SUBGROUP_SIZE_CREATE_INFO};
        sg->requiredSubgroupSize = vk_caps.sg_size;
        st->pNext = sg;
    }
}

// Fills g from the key, with vertex input taken from the state. The structures in g point at each
// other and at P.dyn, so g must not be copied or moved before the pipeline is created.
void gfx_states(const VkPipeState* s, const GKey* k, GfxStates* g) {
    memset(g, 0, sizeof *g);
    g->vi = {VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    // With dynamic vertex input the layout is set at draw time, and the pipeline carries no
    // bindings or attributes.
    if (!P.dyn_vi) {
        VtxInput vi;
        vertex_input(s, &vi);
        for (uint32_t i = 0; i < vi.n_bind; i++) g->vb[i] = {vi.b[i].binding, vi.b[i].stride, vi.b[i].inputRate};
        for (uint32_t i = 0; i < vi.n_attr; i++)
            g->va[i] = {vi.a[i].location, vi.a[i].binding, vi.a[i].format, vi.a[i].offset};
        g->vi.vertexBindingDescriptionCount = vi.n_bind;
        g->vi.pVertexBindingDescriptions = g->vb;
        g->vi.vertexAttributeDescriptionCount = vi.n_attr;
        g->vi.pVertexAttributeDescriptions = g->va;
    }
    g->ia = {VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    // The key holds just the topology class, so one topology stands for the whole class.
    g->ia.topology = class_base(k->topo_class);
    g->clip = {VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_DEPTH_CLIP_CONTROL_CREATE_INFO_EXT};
    g->clip.negativeOneToOne = k->minus_w;
    g->vp = {VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO, &g->clip};
    g->pv = {VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_PROVOKING_VERTEX_STATE_CREATE_INFO_EXT};
    g->pv.provokingVertexMode = VK_PROVOKING_VERTEX_MODE_LAST_VERTEX_EXT;
    // The provoking-vertex structure is chained in only when P.pv_last is set. Otherwise Vulkan's
    // default, the first vertex, applies.
    g->rs = {VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO, P.pv_last ? &g->pv : nullptr};
    g->rs.depthClampEnable = k->clamp;
    g->rs.polygonMode = (VkPolygonMode)k->poly_mode;
    g->rs.cullMode = VK_CULL_MODE_NONE;
    g->rs.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    g->rs.lineWidth = 1.0f;
    g->ms = {VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    g->ms.rasterizationSamples = (VkSampleCountFlagBits)k->samples;
    g->ms.alphaToCoverageEnable = k->a2c;
    g->ds = {VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    g->ds.maxDepthBounds = 1.0f;
    for (int i = 0; i < k->n_color; i++) {
        VkPipelineColorBlendAttachmentState& a = g->att[i];
        a.blendEnable = k->blend_en >> i & 1;
        a.srcColorBlendFactor = (VkBlendFactor)k->blend[i][0];
        a.dstColorBlendFactor = (VkBlendFactor)k->blend[i][1];
        a.colorBlendOp = (VkBlendOp)k->blend[i][2];
        a.srcAlphaBlendFactor = (VkBlendFactor)k->blend[i][3];
        a.dstAlphaBlendFactor = (VkBlendFactor)k->blend[i][4];
        a.alphaBlendOp = (VkBlendOp)k->blend[i][5];
        // Four mask bits per target, target 0 lowest: 0x0F3 gives target 0 the mask 3, target 1
        // 0xF and target 2 none.
        a.colorWriteMask = k->wmask >> (4 * i) & 0xF;
        g->formats[i] = (VkFormat)k->color[i];
    }
    g->cb = {VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    g->cb.logicOpEnable = k->logic_op != 0;
    // The key stores the operation plus one so that 0 can mean off: 1 enables operation 0.
    g->cb.logicOp = k->logic_op ? (VkLogicOp)(k->logic_op - 1) : VK_LOGIC_OP_COPY;
    g->cb.attachmentCount = k->n_color;
    g->cb.pAttachments = g->att;
    g->dyn = {VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    g->dyn.dynamicStateCount = P.n_dyn;
    g->dyn.pDynamicStates = P.dyn;
    // Pipelines are made for dynamic rendering, so the attachment formats are given here in place
    // of a render pass.
    g->rendering = {VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
    g->rendering.colorAttachmentCount = k->n_color;
    g->rendering.pColorAttachmentFormats = g->formats;
    g->rendering.depthAttachmentFormat = (VkFormat)k->depth;
    g->rendering.stencilAttachmentFormat = (VkFormat)k->stencil;
}

// Patches copies of the shader code to fit the pair and the layout, builds temporary modules, then
// creates the pipeline. Returns null on failure. s->vs must be set, while s->fs may be null.
VkPipeline create_graphics(const VkPipeState* s, const GKey* k, const Layout* l, uint32_t fs_off) {
    Code vc{}, fc{};
    vc.w = gfx_shader_spirv(s->vs, &vc.n);
    // A second descriptor set selects the other scheme: missing vertex outputs come from
    // vs_union_missing, and fragment resources move to set 1 with their binding numbers not
    // shifted.
    const int two = l->set1 != VK_NULL_HANDLE;
    if (two) {
        GfxShaderIo fin[32];
        const uint32_t missing = vs_union_missing(s, fin);
        if (missing) {
            uint64_t n2 = 0;
            uint32_t* w2 = spirv_add_outputs(vc.w, vc.n, missing, fin, &n2);
            if (!w2 && !once_union_outs.exchange(1))
                rt_log("vk_pipeline: cannot add missing vertex outputs (mask %#x)", missing);
            vc.take(w2, n2);
        }
    }
    if (s->fs) {
        GfxShaderIo out[32], in[32];
        // Both masks have one bit per location. If the fragment stage needs 0b1011 and the vertex
        // stage writes 0b0011, location 3 is missing and the mask becomes 0x8.
        const uint32_t have = gfx_shader_outputs(s->vs, out), need = gfx_shader_inputs(s->fs, in);
        uint32_t missing = 0;
        for (int loc = 0; loc < 32; loc++) {
            if (!(need >> loc & 1) || in[loc].packed) continue;
            if (have >> loc & 1) {
                // A type mismatch is just reported, and the pipeline is still built.
                if (out[loc].type != in[loc].type && !once_varying.exchange(1))
                    rt_log("vk_pipeline: varying %d is type %d in the vertex stage, %d in the fragment stage", loc,
                           out[loc].type, in[loc].type);
            } else {
                missing |= 1u << loc;
            }
        }
        // With two sets the outputs were already added above, so the pair's own list is not
        // applied again.
        if (missing && !two) {
            uint64_t n2 = 0;
            uint32_t* w2 = spirv_add_outputs(vc.w, vc.n, missing, in, &n2);
            if (!w2 && !once_pair_outs.exchange(1))
                rt_log("vk_pipeline: cannot add missing vertex outputs (mask %#x)", missing);
            vc.take(w2, n2);
        }
        fc.w = gfx_shader_spirv(s->fs, &fc.n);
        // Blend factors that read a second source need the fragment shader's output 1 turned into
        // that source. If this fails, the code goes in unchanged.
        if (k->dsb) {
            uint64_t n2 = 0;
            uint32_t* w2 = spirv_dual_source(fc.w, fc.n, &n2);
            if (!w2 && !once_dual.exchange(1))
                rt_log("vk_pipeline: SRC1 blend factors but the fragment shader writes no colour output 1");
            fc.take(w2, n2);
        }
        // These rewrites keep the word count, so fc.n serves for the result too. An offset of 0
        // needs no rewrite.
        if (two) fc.take(spirv_set(fc.w, fc.n, 1), fc.n);
        else if (fs_off) fc.take(spirv_rebind(fc.w, fc.n, fs_off), fc.n);
    }
    VkShaderModule mods[2] = {make_module(vc.w, vc.n), s->fs ? make_module(fc.w, fc.n) : VK_NULL_HANDLE};
    VkPipeline pipeline = VK_NULL_HANDLE;
    // A missing fragment module is an error only when the state has a fragment shader. On failure
    // the clean-up below still runs.
    if (mods[0] && (!s->fs || mods[1])) {
        VkPipelineShaderStageCreateInfo st[2];
        VkPipelineShaderStageRequiredSubgroupSizeCreateInfo sg[2];
        // The patched words are passed on, since stage_info scans them for subgroup operations.
        stage_info(&st[0], &sg[0], kStages[0], mods[0], vc.w, vc.n);
        if (s->fs) stage_info(&st[1], &sg[1], kStages[1], mods[1], fc.w, fc.n);
        GfxStates g;
        gfx_states(s, k, &g);
        VkGraphicsPipelineCreateInfo ci = {VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO, &g.rendering};
        // Feedback loops need the feedback-loop layout, which the device may not offer.
        if (vk_ctx() && vk_ctx()->feedback == 2) {
            if (k->fbl & 1) ci.flags |= VK_PIPELINE_CREATE_COLOR_ATTACHMENT_FEEDBACK_LOOP_BIT_EXT;
            if (k->fbl & 2) ci.flags |= VK_PIPELINE_CREATE_DEPTH_STENCIL_ATTACHMENT_FEEDBACK_LOOP_BIT_EXT;
        }
        ci.stageCount = s->fs ? 2 : 1;
        ci.pStages = st;
        // Vulkan ignores this pointer when vertex input is dynamic, so null is allowed.
        ci.pVertexInputState = P.dyn_vi ? nullptr : &g.vi;
        ci.pInputAssemblyState = &g.ia;
        ci.pViewportState = &g.vp;
        ci.pRasterizationState = &g.rs;
        ci.pMultisampleState = &g.ms;
        ci.pDepthStencilState = &g.ds;
        ci.pColorBlendState = &g.cb;
        ci.pDynamicState = &g.dyn;
        ci.layout = l->layout;
        const uint64_t t0 = perf_begin();
        cache_use_begin();
        const VkResult r = vkCreateGraphicsPipelines(P.device, P.cache, 1, &ci, nullptr, &pipeline);
        cache_use_end();
        perf_end(PERF_PIPE, t0);
        if (r != VK_SUCCESS) {
            pipeline = VK_NULL_HANDLE;
            rt_log("vk_pipeline: vkCreateGraphicsPipelines failed (%d)", r);
        } else {
            perf_count(PERF_CNT_PIPE_BUILT);
        }
    }
    // Vulkan lets modules go as soon as creation has returned, so they are freed on success and
    // failure alike.
    for (VkShaderModule m : mods)
        if (m) vkDestroyShaderModule(P.device, m, nullptr);
    free(vc.owned);
    free(fc.owned);
    return pipeline;
}

// Uses the shader's words as they are, so there is no copy to free. Returns null if the module or
// the pipeline cannot be created, without logging here.
VkPipeline compute_create(const GfxShader* cs, const Layout* l) {
    uint64_t n = 0;
    const uint32_t* w = gfx_shader_spirv(cs, &n);
    VkShaderModule m = make_module(w, n);
    if (!m) return VK_NULL_HANDLE;
    VkComputePipelineCreateInfo ci = {VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
    // Declared at this level because ci.stage may point to it until the create call returns.
    VkPipelineShaderStageRequiredSubgroupSizeCreateInfo sg;
    stage_info(&ci.stage, &sg, VK_SHADER_STAGE_COMPUTE_BIT, m, w, n);
    ci.layout = l->layout;
    VkPipeline pipeline = VK_NULL_HANDLE;
    cache_use_begin();
    if (vkCreateComputePipelines(P.device, P.cache, 1, &ci, nullptr, &pipeline) != VK_SUCCESS)
        pipeline = VK_NULL_HANDLE;
    cache_use_end();
    vkDestroyShaderModule(P.device, m, nullptr);
    return pipeline;
}

}  // namespace vk_pipeline_impl
