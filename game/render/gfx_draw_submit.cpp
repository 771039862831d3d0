// The draw submission: one item's operation (by the game data's kind table) on the calling
// thread's recorder and command buffer, then its completion callback. The operations set up
// passes, rectangles and render targets, and draw: immediate vertex draws, program draws and
// compute dispatches with their matrices.
#include "game/foundation/handles.h"
#include "game/foundation/heaps.h"
#include "game/gfx/gfx_buffer_classes.h"
#include "game/gfx/gfx_data.h"
#include "game/gfx/gfx_pooled.h"
#include "game/gfx/gfx_variants.h"
#include "game/render/gfx_draw.h"
#include "platform_modules/plt.h"

// Turns recorded items into command buffer calls, with the recorder carrying state from one item
// to the next. A target item stores its set in the recorder, a begin-pass item reads it from
// there, binds it and invalidates the cached state words, and later draws apply their state
// against that cache. Draws and dispatches first find the matrices for their position and write
// them into their resource set, then bind the program and the set. Several threads may submit at
// once, each with its own command buffer, so the context fields they share are written atomically.
uint64_t gdev_compute_scratch;
uint32_t gdev_compute_scratch_size;

namespace {

NvnCommandBuffer* current_cb() { return gdev_current_cb("rdr_draw_submit"); }

// ---------------------------------------------------------------------------------------------
// Passes, rectangles, targets

void bind_target(RendererContext* ctx, DrawItem* item) {
    RenderTargetSet* t = item->targets;
    // The new set is referenced before the old one is released, so binding the same set again
    // cannot drop its last reference. Nothing reaches the command buffer until a pass begins.
    if (t) gdev_ref(t);
    Recorder* r = gdev_thread_recorder(ctx);
    RenderTargetSet* old = r->targets;
    r->targets = t;
    gdev_release(old);
    r->word = item->params.bindings_flag;
}

// Null goes in and null comes out, so that begin_pass can pass on an absent depth target as it is.
NvnTexture* texture_of(GfxTexture* h) { return h ? &h->texture : nullptr; }
NvnTextureView* view_of(GfxTexture* h) { return h ? &h->view : nullptr; }

void begin_pass(RendererContext* ctx, DrawItem* item) {
    NvnCommandBuffer* cb = current_cb();
    Recorder* r = gdev_thread_recorder(ctx);
    RenderTargetSet* R = r->targets;
    if (!R) plt_fatal("rdr_draw_submit: a pass begins with no render target bound on its recorder");
    // The list's rectangles when the pass began are the ones a target of tag 2 keeps (a chunk of
    // a parallel recording starts from them too).
    r->viewport = item->params.pass.viewport;
    r->scissor = item->params.pass.scissor;
    // A target with tag 2 has no rectangle of its own and uses the one just stored in the recorder
    // from the item.
    ctx->ops->apply_viewport(ctx, R->viewport_tag == 2 ? &r->viewport : &R->viewport, 1);
    ctx->ops->apply_scissor(ctx, R->scissor_tag == 2 ? &r->scissor : &R->scissor, 1);

    NvnTexture* colours[6] = {};
    NvnTextureView* views[6] = {};
    struct {
        uint8_t bytes[16];
    } mask = {};   // the channel-mask state object
    for (int i = 0; i < 5; i++) gdev_nvn(NvnSlot::ChannelMaskStateSetChannelMask, &mask, i, 0, 0, 0, 0);
    RenderTarget* depth = R->depth;
    if (depth) gdev_ref(depth);
    int count = 0;
    for (int i = 0; i < 6; i++) {
        RenderTarget* a = R->color[i];
        if (!a) continue;
        gdev_ref(a);
        __atomic_store_n(&ctx->color_target_used[i], 1, __ATOMIC_RELAXED);   // chunks may begin passes at once
        colours[i] = texture_of(a->color);
        views[i] = view_of(a->color);
        gdev_nvn(NvnSlot::ChannelMaskStateSetChannelMask, &mask, i, 1, 1, 1, 1);
        // The count is the highest bound index plus one, not the number of targets. With targets 0
        // and 2 bound it is 3, and the null at index 1 stays in the arrays as a gap.
        count = i + 1;
        gdev_release(a);
    }
    gdev_nvn(NvnSlot::CommandBufferBindChannelMaskState, cb, &mask);
    GfxTexture* ds = depth ? depth->depth : nullptr;
    gdev_nvn(NvnSlot::CommandBufferSetRenderTargets, cb, count, colours, views, texture_of(ds), view_of(ds));
    RenderState& s = r->state;
    // Fills the cached words with ones so that they no longer describe what was set before this
    // pass. rdr_apply_render_state skips groups whose words match the cache, and would otherwise
    // leave out state that the new pass needs.
    s.a = s.b = s.c = 0xFFFFFFFFu;
    s.d = 0xFFFF;
    s.d_extra[0] = s.d_extra[1] = 0xFF;
    __atomic_store_n(&ctx->in_pass, 1, __ATOMIC_RELAXED);
    gdev_release(depth);

    const auto& p = item->params.pass;
    if (!p.clear_color_flag && !p.clear_depth_flag) return;
    cb = current_cb();
    r = gdev_thread_recorder(ctx);
    R = r->targets;
    if (p.clear_color_flag) {
        const uint32_t w = p.clear_color;
        // The lowest byte is red and the highest is alpha: 0xFF0000FF clears to red 1, green 0,
        // blue 0 and alpha 1.
        const float rgba[4] = {(float)(w & 0xFF) / 255.0f, (float)((w >> 8) & 0xFF) / 255.0f,
                               (float)((w >> 16) & 0xFF) / 255.0f, (float)(w >> 24) / 255.0f};
        for (int i = 0; i < 6; i++)
            if (R->color[i]) gdev_nvn(NvnSlot::CommandBufferClearColor, cb, i, rgba, 15);
    }
    if (p.clear_depth_flag && R->depth)
        gdev_nvn(NvnSlot::CommandBufferClearDepthStencil, cb, 1, p.clear_depth, p.clear_stencil & 0xFF, 255);
}

// A report: the barrier of its flags, then a fence and a wait on the next report slot of the frame
// slot's area. A frame that asks for more slots than an area has loses its further reports.
void report(uint32_t flags) {
    gdev_nvn(NvnSlot::CommandBufferBarrier, current_cb(), flags);
    NvnCommandBuffer* cb = current_cb();
    GfxDevice* d = gdev_device;
    // The atomic add gives each thread a different slot number; relaxed order is enough because
    // only that number matters. The counter keeps rising past the limit.
    const uint32_t n = __atomic_fetch_add(&d->report_slot_counter, 1, __ATOMIC_RELAXED);
    // The barrier is already recorded by now, so a report without a slot loses only its fence and
    // wait.
    if (n >= kGfxReportSlots) {
        static bool logged;
        if (!__atomic_exchange_n(&logged, true, __ATOMIC_RELAXED))
            plt_log("rdr_draw_submit: a frame asks for more than %u reports; the further ones are dropped",
                    kGfxReportSlots);
        return;
    }
    // Each frame slot has its own area, and n counts slots within it: report 3 lies three slot
    // sizes past the start of the area.
    const uint64_t at = d->report_area[d->frame_slot] + (uint64_t)kGfxReportSlotBytes * n;
    gdev_nvn(NvnSlot::CommandBufferFenceSync, cb, at, 0, 0);
    gdev_nvn(NvnSlot::CommandBufferWaitSync, cb, at);
}

// The object flags: the report object's value in bits 2 and up, bit 7 for its mode 1.
uint32_t object_flags(const DrawItem* item) {
    const GfxReportObject* o = (const GfxReportObject*)item->further;
    // Without an object the flags are 0x32. A value of 3 with mode 1 gives 0x32 | 0x0C | 0x80 =
    // 0xBE.
    return 0x32u | (o ? (uint32_t)o->value << 2 | (o->mode == 1 ? 0x80u : 0u) : 0u);
}

// ---------------------------------------------------------------------------------------------
// Matrices

const MatrixRecord* matrix_block(const RendererContext* ctx, const DrawItem* item) {
    // Matrices attached to the item take precedence over the frame's records.
    if (item->matrices) return item->matrices;
    const MatrixRecord* a = ctx->matrix_records.records;
    uint64_t first = 0, n = ctx->matrix_records.count;
    // Finds the first record whose position is not below the item's, which needs the positions in
    // ascending order. With records at 5 and 9, item 5 gets the first, item 6 the second, and item
    // 10 finds none and stops the program.
    while (n) {
        const uint64_t half = n / 2;
        if (a[first + half].position < item->position) {
            first += half + 1;
            n -= half + 1;
        } else {
            n = half;
        }
    }
    if (first >= ctx->matrix_records.count)
        plt_fatal("rdr_draw_submit: item %u has no matrix record (%llu records)", item->position,
                  (unsigned long long)ctx->matrix_records.count);
    return &a[first];
}

// The number of 32-bit words to write for a member: its unit if set, else its size in bytes
// divided by 4, so 48 bytes make 12 words, else the 16 of a full 4x4 matrix.
uint32_t member_words(const UniformMember* m) {
    if (m->unit) return m->unit;
    if (m->size) return m->size / 4;
    return 16;
}

void upload_matrices(ResourceSet* S, const MatrixRecord* B) {
    ShaderProgram* P = S->program;
    if (!P) return;
    // Holds the set for the length of the writes.
    gdev_set_ref(S);
    struct Member {
        UniformMember* ShaderStageReflection::*field;
        const float* source;
    } const members[4] = {{&ShaderStageReflection::view, B->view},
                          {&ShaderStageReflection::projection, B->projection},
                          {&ShaderStageReflection::world, B->extra},
                          {&ShaderStageReflection::view_projection, B->view_projection}};
    for (const Member& m : members)
        for (int s = 0; s < 3; s++) {
            const UniformMember* M = P->base.stages[s].*m.field;
            // A matrix is written only to stages that have matrix data and whose program declares
            // that member, so a shader that uses no projection, say, costs nothing here.
            if (!S->stages[s].matrix_data || !M) continue;
            gdev_program_ops(P)->member_write(P, S->stages[s].matrix_data, M, 0, member_words(M),
                                              (const uint32_t*)m.source);
        }
    gdev_set_release(S);
}

// ---------------------------------------------------------------------------------------------
// The draws

// The record's contents, destroyed in place after its draw was bound.
void record_destroy(ImmediateDrawRecord* D) {
    // Only the contents are released. The record's own memory is part of the frame's scratch and
    // is not freed here.
    if (D->callable.active) app_callable_destroy(&D->callable);
    gdev_clear(&D->geometry);
    gdev_clear(&D->program);
    for (int i = 31; i >= 0; i--)
        if (EngineTexture* t = D->textures[i]) {
            D->textures[i] = nullptr;
            rdr_resource_release((EngineResource*)t);
        }
}

// Draws counted by a recording job of the parallel submission: added to the context's counter once,
// when the job ends, rather than by three workers taking turns at one word for every draw.
thread_local uint64_t* t_job_draws;

// Adds to the job's own counter between rdr_draw_count_begin and rdr_draw_count_end on this
// thread, and to the shared one otherwise. Relaxed order is enough because nothing else is read on
// the strength of the count.
void count_draw(RendererContext* ctx) {
    if (t_job_draws)
        ++*t_job_draws;
    else
        __atomic_add_fetch(&ctx->draw_counter, 1, __ATOMIC_RELAXED);
}

// Takes the new reference before dropping the old one, so setting the texture already in the slot
// is harmless. The stored word must follow the texture, as it is derived from it.
void set_texture(ResourceSetStage& st, uint32_t i, EngineTexture* t) {
    gtex_resource_add_ref((EngineResource*)t);
    EngineTexture* old = st.textures[i].texture;
    st.textures[i].texture = t;
    if (old) rdr_resource_release((EngineResource*)old);
    st.textures[i].word = gtex_texture_palette_index(t);
}

// Draws an item of immediate vertices. An item without a resource set gets one built from its
// record and keeps it; after that both cases take the same path of matrices, binding, state and
// draw. A record is used up here, so an item that has one cannot be submitted again.
void draw_quad(RendererContext* ctx, DrawItem* I) {
    count_draw(ctx);
    ImmediateDrawRecord* D = I->record;
    if (!I->params_object) {
        if (!D) plt_fatal("rdr_draw_submit: an immediate draw has neither a resource set nor a record");
        ResourceSet* s = nullptr;
        rdr_resource_set_alloc(&s, &D->program);
        gdev_set_assign(&I->params_object, s);
        // Drops the reference from the allocation. The item holds its own by now, so s stays valid
        // below.
        gdev_set_release(s);
        const uint32_t n = D->program ? D->program->base.stages[2].texture_count : 0;
        ResourceSetStage& st = s->stages[2];
        for (uint32_t i = 0; i < n && i < 32; i++) {
            EngineTexture* T = D->textures[i];
            if (!T) continue;
            if (i < st.texture_count) set_texture(st, i, T);
            if (i < st.sampler_count) st.samplers[i] = {(int32_t)D->sampler_group, (int32_t)D->sampler_variant};
            // The set has its own reference, so the record's is given up here, and the cleared
            // slot keeps record_destroy from releasing it a second time.
            D->textures[i] = nullptr;
            rdr_resource_release((EngineResource*)T);
        }
    }
    ResourceSet* S = I->params_object;
    ShaderProgram* prog = S->program;
    // This reference keeps the program alive until the draw at the end, after the record has given
    // up its own.
    if (prog) gdev_ref(prog);
    upload_matrices(S, matrix_block(ctx, I));
    ShaderProgram* out = nullptr;
    if (gdev_set_ops(S)->is_variant(S)) {
        // One binding per pass of the tag's row; without a row nothing is bound.
        const VariantRow* row = rdr_variant_row(prog, I->draw_word);
        const uint32_t n = row ? row->pass_count : 0;
        for (uint32_t r = 0; r < n; r++) {
            if (D && D->callable.active) app_callable_invoke(&D->callable, &I->params_object);
            // The pass number goes in the upper half and the low 16 bits of the tag in the lower:
            // pass 1 of tag 0xABCD1234 is 0x00011234.
            rdr_draw_bind_program(&out, ctx, &I->params_object, I->kind_word, 1, r << 16 | (I->draw_word & 0xFFFF));
            gdev_clear(&out);
        }
    } else {
        NvnCommandBuffer* cb = current_cb();
        if (D) {
            GfxCommandBuffer* gcb = (GfxCommandBuffer*)cb;
            if (D->geometry) {
                KeyedStateObject* g = (KeyedStateObject*)D->geometry;
                g->ops->bind(g, gcb, ctx);
            }
            if (D->callable.active) app_callable_invoke(&D->callable, &I->params_object);
        } else {
            // Without a record, the slot object is looked up by the key stored in the item.
            KeyedStateObject* g = gtex_keyed_object_get(gdev_device, I->slot_key);
            g->ops->bind(g, (GfxCommandBuffer*)cb, ctx);
        }
        rdr_draw_bind_program(&out, ctx, &I->params_object, I->kind_word, 1, 0);
        gdev_clear(&out);
    }
    rdr_apply_render_state(ctx, &I->state);
    // The record can go before the draw, which needs only prog and the numbers in the item's
    // parameters.
    if (D) record_destroy(D);
    const auto& q = I->params.quad;
    ctx->ops->draw(ctx, &prog, q.primitive, q.vertices, q.vertex_count, q.extra, q.element_count);
    gdev_clear(&prog);
}

// A pass descriptor's values in the state words A, B and C.
void pass_state(RenderState* st, const VariantPass* pass) {
    const uint8_t* d = pass->bytes;
    // Flags become single bits at the bottom of their bytes. With d[27] = 1, d[25] and d[28]
    // nonzero and d[26] = 0, word A is 0x01000101.
    st->a = (uint32_t)d[27] | (uint32_t)(d[25] != 0) << 8 | (uint32_t)(d[26] != 0) << 16 | (uint32_t)(d[28] != 0) << 24;
    // Word B is changed in place: bits 0 to 7, 10 to 12 and 27 to 29 are replaced and the others
    // survive from the item's state. From 0x2400 with d[24] = 2, d[35] = 0 and d[0] = 3 it becomes
    // 0x10002003.
    uint32_t b = st->b & ~(7u << 27) & ~(7u << 10) & ~0xFFu;
    b |= (uint32_t)(d[24] & 7) << 27 | (uint32_t)(d[35] != 0) << 10 | d[0];
    st->b = b;
    // Word C is rebuilt from scratch. With d[34], d[31], d[32], d[33] = 7, 1, 2, 3 and both d[29]
    // and d[30] at 255, it is 0xFFFF3217.
    st->c = (uint32_t)(d[34] & 15) | (uint32_t)(d[31] & 15) << 4 | (uint32_t)(d[32] & 15) << 8 |
            (uint32_t)(d[33] & 15) << 12 | (uint32_t)d[29] << 16 | (uint32_t)d[30] << 24;
}

// A keyed program draw: one bind, state and draw per pass of the tag's row, the item's state
// words saved around the passes when the state has room for one more entry.
void draw_passes(RendererContext* ctx, DrawItem* I, uint32_t layout) {
    ShaderProgram* P = I->params_object->program;
    if (P) gdev_ref(P);
    const uint32_t tag = I->draw_word, key = tag & 0xFFFF;
    const VariantRow* row = rdr_variant_row(P, tag);
    const uint32_t n = row ? row->pass_count : 0;
    RenderState* st = &I->state;
    static_assert(sizeof(StateEntry) == 16 && offsetof(RenderState, a) + 16 == offsetof(RenderState, entry_count));
    const bool saved = st->entry_count <= 15;
    // The 16 bytes from word A up to entry_count are exactly one entry, as the assertion checks,
    // so the state's own entry array serves as a one-step stack.
    if (saved) plt_memcpy(&st->entries[st->entry_count++], &st->a, 16);
    for (uint32_t p = 0; p < n; p++) {
        const uint32_t w = p << 16 | key;
        ShaderProgram* out = nullptr;
        rdr_draw_bind_program(&out, ctx, &I->params_object, layout, 1, w);
        gdev_clear(&out);
        // A row holds the descriptors of passes 0 and 1 only.
        row = rdr_variant_row(P, tag);
        // A pass without a descriptor draws with the words the previous pass left, or with the
        // item's own if it is the first.
        if (row && p < row->pass_count && p < 2 && row->passes[p]) pass_state(st, row->passes[p]);
        rdr_apply_render_state(ctx, st);
        gdev_draw_program(ctx, &I->program, w);
    }
    // Takes the pushed entry off again, which restores both the words and the entry count.
    if (saved) plt_memcpy(&st->a, &st->entries[--st->entry_count], 16);
    gdev_release(P);
}

// The instance buffer of a draw recorded with a pooled draw binding in its program slot (an effect
// particle layer's draw object), else null.
const GpuMultiBuffer* draw_instances(const DrawItem* I) {
    const PooledDrawBinding* b = (const PooledDrawBinding*)(const void*)I->program;
    // The program slot can hold objects of different classes, so the class table is compared
    // before any field specific to the binding is read.
    if (!b || b->ops != &gtex_pooled_draw_binding_class || !b->third) return nullptr;
    const GpuMultiBuffer* B = (const GpuMultiBuffer*)b->third;
    return B->layout && B->elements ? B : nullptr;
}

// One strip of four vertices for every element of the buffer, read as an instance stream.
void draw_instanced(RendererContext* ctx, DrawItem* I, const GpuMultiBuffer* B) {
    // The stream and the instance count travel in the thread's draw state, not in the arguments. A
    // buffer of 100 elements draws 100 instances of four vertices with no arrays or indices. The
    // fields are reset afterwards, or the next draw on this thread would be instanced too.
    ThreadDrawState* t = gdev_thread_draw_state();
    t->extra_stream = (uint64_t)(uintptr_t)gdev_target_vertices(B);
    t->extra_layout = B->layout;
    t->extra_count = B->elements;
    t->instance_count = B->elements;
    gdev_draw_vertex_arrays(ctx, &I->program, 3, nullptr, 0, 0, 0, 4);
    t->extra_stream = 0;
    t->extra_layout = nullptr;
    t->extra_count = 0;
    t->instance_count = 0;
}

void draw_program(RendererContext* ctx, DrawItem* I) {
    count_draw(ctx);
    ResourceSet* S = I->params_object;
    // A draw recorded without a resource set has nothing to bind: it is counted and not drawn.
    if (!S) return;
    upload_matrices(S, matrix_block(ctx, I));
    const VertexLayout* V = gdev_empty_layout();
    // A layout without a registry index, shown by a negative number, falls back to index 0.
    const uint32_t layout = V->index < 0 ? 0 : (uint32_t)V->index;
    ShaderProgram* out = nullptr;
    if (gdev_set_ops(S)->is_variant(S)) {
        draw_passes(ctx, I, layout);
    } else {
        rdr_apply_render_state(ctx, &I->state);
        rdr_draw_bind_program(&out, ctx, &I->params_object, layout, 1, 0);
        gdev_clear(&out);
        if (const GpuMultiBuffer* B = draw_instances(I)) draw_instanced(ctx, I, B);
        else gdev_draw_program(ctx, &I->program, 0);
    }
    ThreadDrawState* t = gdev_thread_draw_state();
    // The inline vertices belong to this draw alone; left in place, they would carry over to the
    // next one on this thread.
    t->inline_vertices = 0;
    t->inline_count = 0;
    t->vertex_source = nullptr;
}

void dispatch(RendererContext* ctx, DrawItem* I) {
    ResourceSet* S = I->params_object;
    if (!S || !S->program) plt_fatal("rdr_draw_submit: a compute dispatch has no resource set with a program");
    gdev_set_ref(S);
    ShaderProgram* P = S->program;
    gdev_ref(P);
    upload_matrices(S, matrix_block(ctx, I));
    NvnCommandBuffer* cb = current_cb();
    // Unbinds the stages that the program lacks among the low five bits. A stage mask of 32 gives
    // ~32 & 31 = 31, so all five are cleared.
    gdev_nvn(NvnSlot::CommandBufferBindProgram, cb, nullptr, ~P->stage_mask & 31);
    gdev_nvn(NvnSlot::CommandBufferBindProgram, cb, &P->program, P->stage_mask);
    gdev_bind_scratch(cb, gdev_compute_scratch, gdev_compute_scratch_size);
    ShaderProgram* override_program = nullptr;
    gdev_set_ops(S)->bind(S, cb, &override_program);
    gdev_clear(&override_program);
    gdev_nvn(NvnSlot::CommandBufferDispatchCompute, cb, I->params.dispatch[0], I->params.dispatch[1],
             I->params.dispatch[2]);
    gdev_release(P);
    gdev_set_release(S);
}

}  // namespace

// Must be paired with rdr_draw_count_end on the same thread, because the pointer is thread-local,
// and the counter must stay valid until then.
void rdr_draw_count_begin(uint64_t* draws) {
    *draws = 0;
    t_job_draws = draws;
}

void rdr_draw_count_end(RendererContext* ctx) {
    // Without a matching begin on this thread there is nothing to add.
    if (!t_job_draws) return;
    __atomic_add_fetch(&ctx->draw_counter, *t_job_draws, __ATOMIC_RELAXED);
    t_job_draws = nullptr;
}

// Carries out one item. A kind beyond the table runs no operation, but its completion callback is
// still called, so whoever waits on the callback is not left hanging.
void rdr_draw_submit(RendererContext* ctx, DrawItem* item) {
    const uint32_t k = item->kind;
    if (k < kItemKinds) {
        const uint8_t op = gfx_data().item_kinds[k];
        Recorder* r;
        switch (op) {
        case kOpQuad: draw_quad(ctx, item); break;
        case kOpDraw: draw_program(ctx, item); break;
        case kOpCompute: dispatch(ctx, item); break;
        case kOpSetScissor:
            r = gdev_thread_recorder(ctx);
            // Both rectangle kinds keep their rectangle in the viewport parameter. The two set
            // operations only store it in the recorder, while the two apply operations below go
            // through the context's table.
            r->scissor = item->params.viewport;
            break;
        case kOpSetViewport:
            r = gdev_thread_recorder(ctx);
            r->viewport = item->params.viewport;
            break;
        case kOpApplyScissor: ctx->ops->apply_scissor(ctx, &item->params.viewport, 0); break;
        case kOpApplyViewport: ctx->ops->apply_viewport(ctx, &item->params.viewport, 0); break;
        case kOpBindTarget: bind_target(ctx, item); break;
        case kOpBeginPass: begin_pass(ctx, item); break;
        // Ending a pass only lowers the flag; the recorder keeps its target set, so another pass
        // can begin on it without a new bind.
        case kOpEndPass: __atomic_store_n(&ctx->in_pass, 0, __ATOMIC_RELAXED); break;
        case kOpReportOrder: report(6); break;
        case kOpReportInvalidate: report(56); break;
        case kOpReportObject: report(object_flags(item)); break;
        case kOpValueCommand: gdev_nvn(NvnSlot::CommandBufferPushDebugGroup, current_cb(), item->params.words[0]); break;
        case kOpPlainCommand: gdev_nvn(NvnSlot::CommandBufferPopDebugGroup, current_cb()); break;
        case kOpNothing: break;
        default: plt_fatal("rdr_draw_submit: the kind table sends item kind %u to operation %u, which is not one", k, op);
        }
    }
    if (item->done) item->done(ctx, item->done_arg);
}
