// What a draw binds on the calling thread's command buffer: the fixed-function state against the
// recorder's copy, the vertex layout and program with its resource set; and the draws of vertex
// arrays that follow.
#include "game/gfx/gfx_data.h"
#include "game/gfx/gfx_textures.h"
#include "game/gfx/gfx_variants.h"
#include "game/render/gfx_draw.h"
#include "platform_modules/plt.h"

// Records render state, programs and draws on the calling thread's command buffer by passing NVN
// entry points to gdev_nvn. State travels between the calls in two places: the recorder's
// RenderState, which lets unchanged groups be skipped, and the thread's draw state, which holds
// the current layout, attribute mode and instance count. A program bind has to come before a
// vertex-array draw on the same thread, because the bind chooses the layout that sizes the draw's
// vertex ranges. A missing command buffer or an out-of-range code is fatal, while index data
// outside the pools only drops its draw.
NvnCommandBuffer* gdev_current_cb(const char* caller) {
    GfxDevice* d = gdev_device;
    GfxCommandBuffer* b = d ? d->ops->current_command_buffer(d) : nullptr;
    if (!b) plt_fatal("%s: the graphics device has no command buffer recording on this thread", caller);
    return &b->cmd;
}

// A zero address means there is nothing to bind, and a repeat of the same address on the same
// command buffer is skipped. The pair is remembered per thread, so moving to another command
// buffer binds again even when the address is unchanged.
void gdev_bind_scratch(NvnCommandBuffer* cb, uint64_t address, uint32_t size) {
    ThreadDrawState* t = gdev_thread_draw_state();
    if (!address || (t->last_command_buffer == (GfxCommandBuffer*)cb && t->last_scratch == address)) return;
    t->last_command_buffer = (GfxCommandBuffer*)cb;
    t->last_scratch = address;
    uint64_t offset;
    GfxPoolObject* pool = gdev_pool_of(address, &offset);
    // The pool is held just for the length of the NVN call; the offset is the address's place
    // inside it.
    if (pool) gdev_ref(pool);
    gdev_nvn(NvnSlot::CommandBufferSetShaderScratchMemory, cb, pool ? &pool->pool : nullptr, offset, size);
    gdev_release(pool);
}

namespace {

// A local NVN state object (the NVN layer keeps them packed in a few words).
struct alignas(8) LocalState {
    uint8_t bytes[64];
};

// Shifts a stored code 0..7 to NVN's 1..8, so 3 becomes 4. The callers cut out four or eight bits,
// which can carry more than 7, hence the check.
uint32_t code(uint32_t c, const char* what) {
    if (c > 7) plt_fatal("rdr_apply_render_state: %s code %u lies outside 0..7", what, c);
    return c + 1;
}

// Takes n bits starting at bit first: bits(0x1400, 10, 3) is 5. n has to stay below 32 for the
// shift to be defined.
uint32_t bits(uint32_t w, int first, int n) { return (w >> first) & ((1u << n) - 1); }
// Replaces just that field and masks v, so a value too wide cannot spill into its neighbours:
// with_bits(0xFF, 4, 4, 2) gives 0x2F.
uint32_t with_bits(uint32_t w, int first, int n, uint32_t v) {
    const uint32_t m = ((1u << n) - 1) << first;
    return (w & ~m) | ((v << first) & m);
}

// Joins d and the two extra bytes into one word for comparison. The extras reach no NVN call here,
// yet a change in them alone makes the colour state bind again.
uint32_t d_word(const RenderState* s) { return s->d | (uint32_t)s->d_extra[0] << 16 | (uint32_t)s->d_extra[1] << 24; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Render state

void rdr_apply_render_state(RendererContext* ctx, const RenderState* S) {
    NvnCommandBuffer* cb = gdev_current_cb("rdr_apply_render_state");
    RenderState* R = &gdev_thread_recorder(ctx)->state;

    // Depth and stencil share one NVN object, so a change in either word rebuilds all of it. In c
    // the low four nibbles are the function and three operations, followed by the mask byte:
    // 0x00FF0007 gives function 8, all operations 1 and mask 255.
    if (S->a != R->a || S->c != R->c) {
        LocalState st = {};
        gdev_nvn(NvnSlot::DepthStencilStateSetDepthFunc, &st, code(S->a & 0xFF, "depth"));
        gdev_nvn(NvnSlot::DepthStencilStateSetDepthTestEnable, &st, S->a >> 8);
        gdev_nvn(NvnSlot::DepthStencilStateSetDepthWriteEnable, &st, S->a >> 16);
        gdev_nvn(NvnSlot::DepthStencilStateSetStencilFunc, &st, 3, code(bits(S->c, 0, 4), "stencil function"));
        gdev_nvn(NvnSlot::DepthStencilStateSetStencilOp, &st, 3, code(bits(S->c, 4, 4), "stencil operation"),
                 code(bits(S->c, 8, 4), "stencil operation"), code(bits(S->c, 12, 4), "stencil operation"));
        gdev_nvn(NvnSlot::DepthStencilStateSetStencilTestEnable, &st, S->a >> 24);
        gdev_nvn(NvnSlot::CommandBufferBindDepthStencilState, cb, &st);
        // One byte serves as both the compare mask and the write mask; the two cannot differ.
        gdev_nvn(NvnSlot::CommandBufferSetStencilValueMask, cb, 3, bits(S->c, 16, 8));
        gdev_nvn(NvnSlot::CommandBufferSetStencilMask, cb, 3, bits(S->c, 16, 8));
        R->c = S->c;
        R->a = S->a;
    }

    // A null pointer leaves the blend request as it is; a pointer to zero turns blending off
    // whatever S asks for. The alpha test depends on en, so it goes off too.
    const uint8_t* override_flag = gdev_thread_draw_state()->state_override;
    uint32_t en = 0, en2 = 0;
    if (bits(S->b, 10, 3) && (!override_flag || *override_flag)) {
        en = 1;
        en2 = bits(S->b, 13, 3) ? 1 : 0;
    }
    // en and en2 are compared with what was recorded last, not with S's raw fields. A request of 5
    // is recorded as 1, and the next identical request finds 1 and binds nothing.
    if (bits(R->b, 10, 3) != en || bits(R->b, 13, 3) != en2 || d_word(S) != d_word(R)) {
        LocalState st = {};
        gdev_nvn(NvnSlot::ColorStateSetDefaults, &st);
        gdev_nvn(NvnSlot::ColorStateSetBlendEnable, &st, 0, en);
        // This value stands when the alpha test is off; the table is then not read and d's low
        // byte is not checked.
        uint32_t alpha = 8;
        if (en2) {
            const uint32_t d0 = S->d & 0xFF;
            if (d0 >= 8) plt_fatal("rdr_apply_render_state: alpha code %u lies outside the table's 8 entries", d0);
            alpha = gfx_data().alpha_codes[d0];
        }
        gdev_nvn(NvnSlot::ColorStateSetAlphaTest, &st, alpha);
        gdev_nvn(NvnSlot::CommandBufferBindColorState, cb, &st);
        // Has to run before R->d is overwritten below, since it compares against the old
        // reference. A d of 0x8000 sends 128 / 255, about 0.5.
        if ((S->d >> 8) != (R->d >> 8)) gdev_nvn(NvnSlot::CommandBufferSetAlphaRef, cb, (float)(S->d >> 8) / 255.0f);
        R->b = with_bits(with_bits(R->b, 10, 3, en), 13, 3, en2);
        R->d = S->d;
        R->d_extra[0] = S->d_extra[0];
        R->d_extra[1] = S->d_extra[1];
    }

    if ((S->b & 0xFF) != (R->b & 0xFF)) {
        gdev_nvn(NvnSlot::CommandBufferSetStencilRef, cb, 3, S->b & 0xFF);
        R->b = (R->b & ~0xFFu) | (S->b & 0xFF);
    }

    // Bits 27..29 choose the culled face and bits 30..31 the winding. A field value of 10 splits
    // into 2 and 1, giving cull face 2 and front face 0; cull codes outside 1..3 become 0.
    if (bits(S->b, 27, 5) != bits(R->b, 27, 5)) {
        const uint32_t m = bits(S->b, 27, 3);
        LocalState st = {};
        gdev_nvn(NvnSlot::PolygonStateSetCullFace, &st, m >= 1 && m <= 3 ? m : 0);
        gdev_nvn(NvnSlot::PolygonStateSetFrontFace, &st, bits(S->b, 30, 2) != 1 ? 1 : 0);
        gdev_nvn(NvnSlot::PolygonStateSetPolygonMode, &st, 2);
        gdev_nvn(NvnSlot::CommandBufferBindPolygonState, cb, &st);
        R->b = with_bits(R->b, 27, 5, bits(S->b, 27, 5));
    }
}

// ---------------------------------------------------------------------------------------------
// Program binding

namespace {

// The thread's vertex layout of the registry index and binding mode of the flags.
uint32_t select_layout(uint32_t layout, uint32_t flags) {
    const VertexLayoutRegistry* reg = gdev_layout_registry;
    // Without a registry n is 0, so any layout index is fatal.
    const uint64_t n = reg ? (uint64_t)(reg->end - reg->begin) : 0;
    if (layout >= n) plt_fatal("rdr_draw_bind_program: vertex layout %u lies outside the registry's %llu", layout,
                               (unsigned long long)n);
    // Keeps a pointer into the registry, not a copy, so the row must stay in place while later
    // draws on this thread read it.
    gdev_thread_draw_state()->layout = &reg->begin[layout];
    return flags & 1 ? 2 : 1;
}

void bind_nvn_program(NvnCommandBuffer* cb, ShaderProgram* P, uint32_t mode) {
    // Clears the stages the new program lacks, or an earlier program's stages would stay active. A
    // mask of 3 unbinds 28, the other three of the five.
    gdev_nvn(NvnSlot::CommandBufferBindProgram, cb, nullptr, ~P->stage_mask & 31);
    gdev_nvn(NvnSlot::CommandBufferBindProgram, cb, &P->program, P->stage_mask);
    gdev_thread_draw_state()->binding_mode = mode;
}

}  // namespace

void rdr_draw_bind_program(ShaderProgram** out, RendererContext* ctx, ResourceSet* const* slot, uint32_t layout,
                           uint32_t flags, uint32_t packed) {
    NvnCommandBuffer* cb = gdev_current_cb("rdr_draw_bind_program");
    ResourceSet* S = *slot;
    if (!S) plt_fatal("rdr_draw_bind_program: the draw has no resource set");
    // Holds the set while its program is read and bound; the matching release is the last step.
    gdev_set_ref(S);
    ShaderProgram* P = S->program;
    if (!P) plt_fatal("rdr_draw_bind_program: the draw's resource set has no program");
    gdev_ref(P);
    if (!gdev_set_ops(S)->is_variant(S)) {
        bind_nvn_program(cb, P, select_layout(layout, flags));
        ShaderProgram* override_program = nullptr;
        gdev_set_ops(S)->bind(S, cb, &override_program);
        gdev_clear(&override_program);
    } else {
        // The low half is the key and the high half the variant: 0x00010005 is key 5, variant 1.
        const uint32_t key = packed & 0xFFFF, variant = packed >> 16;
        const VariantRow* row = rdr_variant_row(P, key);
        // A row has bindings for variants 0 and 1; a missing row or a higher variant skips this
        // step, but the program lookup below still runs.
        if (VariantBinding* o = row && variant < 2 ? row->bindings[variant] : nullptr) {
            gdev_ref(o);
            o->ops->bind(o, cb, ctx);
            gdev_release(o);
        }
        ShaderProgram* Q = ((VariantResourceSet*)S)->source_program;
        if (Q) gdev_ref(Q);
        ShaderProgram* F = rdr_variant_program_of(Q, key, variant);
        if (F) gdev_ref(F);
        const uint32_t mode = select_layout(layout, flags);
        // With no program for this key and variant, the layout is still selected and the set still
        // bound, but the program already on the command buffer stays.
        if (F) bind_nvn_program(cb, F, mode);
        rdr_resource_set_bind_variant(S, cb, key, variant);
        gdev_release(F);
        gdev_release(Q);
    }
    gdev_release(P);
    // The caller receives its own reference and has to release it. It is taken before the set is
    // let go, so the program outlives the set.
    gdev_ref(S->program);
    *out = S->program;
    gdev_set_release(S);
}

// ---------------------------------------------------------------------------------------------
// Draws

uint32_t gdev_nvn_primitive(uint32_t kind) {
    static const uint32_t table[5] = {0, 1, 4, 5, 6};   // points, lines, triangles, strip, fan
    if (kind > 4) plt_fatal("gdev_draw_vertex_arrays: primitive kind %u lies outside 0..4", kind);
    return table[kind];
}

namespace {

// The GPU address of index data; 0 (logged) when it lies outside the graphics memory pools.
uint64_t index_address(const char* caller, uint64_t index_data) {
    const uint64_t gpu = gdev_gpu_address(index_data);
    if (!gpu)
        plt_log("%s: index data at 0x%llx lies outside the graphics memory pools; the draw is skipped", caller,
                (unsigned long long)index_data);
    return gpu;
}

}  // namespace

void gdev_draw_vertex_arrays(RendererContext*, ShaderProgram* const*, uint8_t kind, const uint64_t* arrays,
                             uint32_t vertices, uint32_t index_size, uint64_t index_data, uint32_t count) {
    NvnCommandBuffer* cb = gdev_current_cb("gdev_draw_vertex_arrays");
    const uint32_t prim = gdev_nvn_primitive(kind);
    ThreadDrawState* t = gdev_thread_draw_state();
    const uint32_t inst = t->instance_count;
    gdev_bind_scratch(cb, gdev_shader_scratch.block, gdev_shader_scratch.size);
    uint64_t index_gpu = 0;
    // Zero from index_address ends the draw before any vertex buffer is bound.
    if (index_data && !(index_gpu = index_address("gdev_draw_vertex_arrays", index_data))) return;
    const VertexLayout* layout = t->layout;
    if (!layout) plt_fatal("gdev_draw_vertex_arrays: the thread has no current vertex layout");
    VertexBufferEntry entries[kLayoutAttributes];
    uint32_t n = 0;
    // Attributes of kind 0 are left out and the entries close up, so n can fall behind i, while
    // separate arrays are still looked up by i.
    for (uint32_t i = 0; i < layout->attribute_count && i < kLayoutAttributes; i++) {
        if (!layout->attributes[i].kind) continue;
        const bool separate = t->attribute_mode == 1;
        GpuRangeAddress r = {};
        // Interleaved attributes all get the range of arrays[0]: a stride of 32 and 100 vertices
        // give 3200 bytes. The cast makes the product 64-bit.
        rdr_gpu_address_of(&r, separate ? arrays[i] : arrays[0],
                           (uint64_t)(separate ? layout->sizes[i] : layout->stride) * vertices);
        entries[n++] = {r.gpu, r.size};
        gdev_release(r.pool);
    }
    rdr_command_callback_helper(cb, entries, n);
    // Type 1 is 16-bit indices and 2 is 32-bit. An instance count of 0 selects the plain draw
    // calls.
    const uint32_t type = index_size ? 2 : 1;
    if (index_data && !inst)
        gdev_nvn(NvnSlot::CommandBufferDrawElements, cb, prim, type, count, index_gpu);
    else if (index_data)
        gdev_nvn(NvnSlot::CommandBufferDrawElementsInstanced, cb, prim, type, count, index_gpu, 0, 0, inst);
    else if (!inst)
        gdev_nvn(NvnSlot::CommandBufferDrawArrays, cb, prim, 0, count);
    else
        gdev_nvn(NvnSlot::CommandBufferDrawArraysInstanced, cb, prim, 0, count, 0, inst);
}

void gdev_draw_stream_bindings(RendererContext*, ShaderProgram* const*, uint8_t kind, const GpuRangeAddress* bindings,
                               uint32_t binding_count, uint32_t, uint32_t base_vertex, uint32_t index_size,
                               uint64_t index_data, uint32_t count, uint32_t first_index) {
    NvnCommandBuffer* cb = gdev_current_cb("gdev_draw_stream_bindings");
    const uint32_t prim = gdev_nvn_primitive(kind);
    const uint32_t inst = gdev_thread_draw_state()->instance_count;
    const uint32_t type = index_size ? 2 : 1;
    // The first index is applied as a byte offset before the address is resolved: index 10 is 20
    // bytes in with 16-bit indices, 40 with 32-bit ones.
    uint64_t index_gpu = 0;
    if (index_data &&
        !(index_gpu = index_address("gdev_draw_stream_bindings", index_data + (uint64_t)first_index * (index_size ? 4 : 2))))
        return;
    // Checked before the copy, because entries has room for kLayoutAttributes and no more.
    if (binding_count > (uint32_t)kLayoutAttributes)
        plt_fatal("gdev_draw_stream_bindings: %u stream bindings; NVN binds %d", binding_count, kLayoutAttributes);
    VertexBufferEntry entries[kLayoutAttributes];
    for (uint32_t i = 0; i < binding_count; i++) entries[i] = {bindings[i].gpu, bindings[i].size};
    rdr_command_callback_helper(cb, entries, binding_count);
    if (index_data && !inst)
        gdev_nvn(NvnSlot::CommandBufferDrawElementsBaseVertex, cb, prim, type, count, index_gpu, base_vertex);
    else if (index_data)
        gdev_nvn(NvnSlot::CommandBufferDrawElementsInstanced, cb, prim, type, count, index_gpu, base_vertex, 0, inst);
    else if (!inst)
        gdev_nvn(NvnSlot::CommandBufferDrawArrays, cb, prim, 0, count);
    else
        gdev_nvn(NvnSlot::CommandBufferDrawArraysInstanced, cb, prim, 0, count, 0, inst);
}

void gdev_context_draw(RendererContext* ctx, ShaderProgram* const* program, uint8_t primitive, uint64_t vertices,
                       uint32_t, uint64_t extra, uint32_t element_count) {
    // One interleaved array of the element count's vertices; extra data, when given, is 16-bit
    // index data.
    const uint32_t mode = gdev_thread_draw_state()->attribute_mode;
    // Mode 0 makes the draw read arrays[0] alone, which is what allows the address of a single
    // value to be passed as the array. The thread's mode is put back afterwards for later draws.
    gdev_thread_draw_state()->attribute_mode = 0;
    // The vertex range is sized from element_count too, so the indices have to stay below that
    // count.
    gdev_draw_vertex_arrays(ctx, program, primitive, &vertices, element_count, 0, extra, element_count);
    gdev_thread_draw_state()->attribute_mode = mode;
}

void gdev_draw_program(RendererContext* ctx, ShaderProgram* const* program, uint32_t) {
    // The inline vertices, when the draw has them, drawn as a triangle list.
    ThreadDrawState* t = gdev_thread_draw_state();
    // The inline vertices are left in the thread state after drawing, so another call draws them
    // again until something else clears them.
    if (!t->inline_vertices || !t->inline_count) return;
    const uint64_t arrays[1] = {t->inline_vertices};
    const uint32_t mode = t->attribute_mode;
    t->attribute_mode = 0;
    gdev_draw_vertex_arrays(ctx, program, 2, arrays, t->inline_count, 0, 0, t->inline_count);
    t->attribute_mode = mode;
}
