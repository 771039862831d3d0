// Immediate 2D drawing: the draws of vertices written into the frame's scratch (kind-0 items with
// a snapshot of the context's bindings), and the lines, rectangles and textured sprites that end
// in them.
#include <algorithm>
#include <cmath>

#include "game/foundation/handles.h"
#include "game/foundation/spin_lock.h"
#include "game/gfx/gfx_2d.h"
#include "game/gfx/gfx_buffer_classes.h"
#include "game/gfx/gfx_data.h"
#include "game/gfx/gfx_pooled.h"
#include "game/render/gfx_draw.h"
#include "game/textures/glyph_trace.h"
#include "platform_modules/plt.h"

// Turns lines, rectangles and sprites into recorded draw items. The immediate helpers take room
// for their corners from the frame's GPU scratch, write them there, set program, layout and state
// object on the global context, and call gtex_draw_quad, which freezes those bindings into an item
// with references of its own. Binding therefore has to come before recording, and the context may
// change freely afterwards. Without an open pass, or with the vertex scratch full, the helpers
// draw nothing. gtex_quad_binding_create takes another path: it records no item but builds a
// lasting object with its own vertex buffer.
void gtex_draw_quad(RendererContext* ctx, const void* vertices, uint64_t extra, uint32_t vertex_count,
                    uint32_t element_count, uint8_t primitive, float first, float second) {
    DrawItem* item = gdev_record_marker(ctx, kItemQuad);
    auto& q = item->params.quad;
    q.primitive = primitive;
    q.sort_key2 = first;
    q.sort_key = second;
    q.vertices = (uint64_t)(uintptr_t)vertices;
    q.extra = extra;
    q.vertex_count = vertex_count;
    q.element_count = element_count;
    item->per_draw = 0;
    item->per_draw32 = 0;
    item->draw_word = ctx->draw_word;
    gdev_render_state_copy(&item->state, &ctx->state);

    // With a set bound, the item refers to that set and needs no record; otherwise the context's
    // loose bindings are copied into a scratch record.
    if (ResourceSet* O = ctx->bound_set) {
        gdev_set_assign(&item->params_object, O);
        item->record = nullptr;
        item->slot_key = ctx->bound_slot ? ((KeyedStateObject*)ctx->bound_slot)->key : 0;
        RetainNode* n = gdev_retain_quad_node_alloc();
        n->ops = &gdev_retain_quad_node_class;
        n->count = 1;
        n->pad = 0;
        // The retain node holds a reference of its own, besides the item's assignment, so the set
        // outlives a later change of ctx->bound_set.
        gdev_set_ref(O);
        n->object = (GfxCounted*)O;
        // The retain list is shared, so the push runs under its lock, which the guard drops at the
        // end of this branch.
        AppSpinGuard g(&gdev_retain_list.lock);
        gdev_retain_list_push(&gdev_retain_list, &n);
    } else {
        ImmediateDrawRecord* R = (ImmediateDrawRecord*)(uintptr_t)gdev_scratch_cpu(sizeof(ImmediateDrawRecord), 16);
        if (!R)
            plt_fatal("gtex_draw_quad: the frame's CPU scratch has no room for a draw record (%u bytes)",
                      (unsigned)sizeof(ImmediateDrawRecord));
        // Scratch memory is cleared first, so texture entries beyond the program's count read as
        // null.
        plt_memset(R, 0, sizeof *R);
        // Only the textures that the 2D program's stage 2 declares are captured, at most 32;
        // without a program none are.
        const uint32_t n = ctx->program_2d ? ctx->program_2d->base.stages[2].texture_count : 0;
        for (uint32_t i = 0; i < n && i < 32; i++) {
            R->textures[i] = ctx->textures[i];
            // The record needs its own reference because the next textured sprite releases
            // whatever it replaces in ctx->textures[0].
            if (R->textures[i]) gtex_resource_add_ref((EngineResource*)R->textures[i]);
        }
        R->sampler_group = ctx->sampler_group;
        R->sampler_variant = ctx->sampler_variant;
        gdev_assign(&R->program, ctx->program_2d);
        gdev_assign(&R->geometry, ctx->bound_slot);
        app_callable_clear(&R->callable);
        if (ctx->callable.active) {
            // The context keeps its callable: a copy is swapped into the record, and the local,
            // left with the cleared one, is destroyed.
            AppCallable copy;
            app_callable_copy(&copy, &ctx->callable);
            app_callable_swap(&copy, &R->callable);
            app_callable_destroy(&copy);
        }
        // An item carries either a set or a record, so a set left in it is detached and released
        // before the record is stored.
        ResourceSet* old = item->params_object;
        item->params_object = nullptr;
        if (old) gdev_set_release(old);
        item->record = R;
    }
    // A layout index of -1, which bind stores for a program without a layout, becomes 0xFFFFFFFF
    // here.
    item->kind_word = (uint32_t)ctx->layout_index;
}

// ---------------------------------------------------------------------------------------------
// Sprites, rectangles and lines

KeyedStateObject** gtex_slot_ptr(int32_t index) {
    // -1 stands for the default slot. Any other index goes straight into the device's table, so
    // the caller must keep it in range.
    if (index == -1) return &gtex_default_slot;
    return &gdev_device->keyed.objects[(uint32_t)index];
}

namespace {

// The vertex block of a draw in the frame's GPU scratch, or null outside an open list.
void* vertex_block(uint32_t size) {
    RendererContext* ctx = rdr_context_instance;
    // in_pass must be exactly 1. Callers treat null as nothing to draw and return before touching
    // the bindings.
    if (!ctx || !ctx->list || ctx->list->in_pass != 1) return nullptr;
    void* p = (void*)(uintptr_t)gdev_scratch_gpu(size, 32);
    if (!p) {
        // Running out of vertex room costs one draw, which is counted and logged; running out of
        // room for the draw record in gtex_draw_quad is fatal.
        gdev_draw_dropped();
        plt_log("gtex: the frame's scratch has no room for %u bytes of vertices; the draw is dropped", size);
    }
    return p;
}

// Puts entry k of the program table on the context: 0 for coloured vertices, 1 for textured ones.
// The slot pointer must not be null, but the object it points to may be, and then the default
// slot's object is used.
void bind(uint32_t k, KeyedStateObject* const* slot) {
    RendererContext* ctx = rdr_context_instance;
    const SpriteProgramTable* t = gtex_sprite_programs;
    if (!t) plt_fatal("gtex: 2D drawing before the 2D set-up");
    gdev_assign(&ctx->program_2d, t->programs[k]);
    ctx->layout_index = t->layouts[k] ? t->layouts[k]->index : -1;
    KeyedStateObject* o = *slot ? *slot : gtex_default_slot;
    gdev_assign(&ctx->bound_slot, (GfxCounted*)o);
}

void quad(const ColourVertex (&v)[4], KeyedStateObject* const* slot, float z) {
    ColourVertex* p = (ColourVertex*)vertex_block(96);
    if (!p) return;
    plt_memcpy(p, v, sizeof v);
    if (glyph_trace_on()) {
        // The trace takes one colour per rectangle: the first corner's RGB with the largest alpha
        // of the four, so a gradient that starts transparent still shows.
        uint32_t alpha = 0;
        for (const ColourVertex& c : v) alpha = std::max(alpha, c.colour >> 24);
        // Corners 0 and 3 are diagonal opposites. The min and max are needed because a negative
        // width puts corner 3 to the left of corner 0.
        glyph_trace_rect(p, std::min(v[0].x, v[3].x), std::min(v[0].y, v[3].y), std::max(v[0].x, v[3].x),
                         std::max(v[0].y, v[3].y), (v[0].colour & 0xFFFFFFu) | alpha << 24);
    }
    bind(0, slot);
    // z is passed as the item's sort_key as well as being in the vertices; sort_key2 stays 0.
    gtex_draw_quad(rdr_context_instance, p, 0, 4, 4, 3, 0.0f, z);
}

}  // namespace

// Draws two vertices with primitive 1, where the rectangles use four vertices with primitive 3.
// Both ends share one z, which is also the sort key.
void gtex_draw_line(uint32_t colour, KeyedStateObject* const* slot, float x0, float y0, float z, float x1, float y1) {
    ColourVertex* p = (ColourVertex*)vertex_block(160);
    if (!p) return;
    p[0] = {x0, y0, z, colour};
    p[1] = {x1, y1, z, colour};
    if (glyph_trace_on()) glyph_trace_line(p, x0, y0, x1, y1, colour);
    bind(0, slot);
    gtex_draw_quad(rdr_context_instance, p, 0, 2, 2, 1, 0.0f, z);
}

void gtex_draw_sprite(uint32_t colour, KeyedStateObject* const* slot, float x, float y, float z, float w, float h) {
    const uint32_t c[4] = {colour, colour, colour, colour};
    gtex_draw_rect_gradient(c, slot, x, y, z, w, h);
}

void gtex_draw_rect_gradient(const uint32_t* c, KeyedStateObject* const* slot, float x, float y, float z, float w,
                             float h) {
    // Corner order is top left, top right, bottom left, bottom right, and c follows it. A negative
    // w is kept, so the rectangle then extends to the left of x.
    const ColourVertex v[4] = {
        {x, y, z, c[0]}, {x + w, y, z, c[1]}, {x, y + h, z, c[2]}, {x + w, y + h, z, c[3]}};
    quad(v, slot, z);
}

void gtex_draw_sprite_textured(EngineTexture* const* texture, const uint32_t* colours, KeyedStateObject* const* slot,
                               float x, float y, float z, float w, float h, float u_left, float v_top, float u_right,
                               float v_bottom, float angle, float pivot_x, float pivot_y) {
    if (!*texture) return;
    TexturedVertex* p = (TexturedVertex*)vertex_block(128);
    if (!p) return;
    // A negative size mirrors the image in place: x stays and the texture edges swap. With x 10, w
    // -20 and u from 0 to 1, the sprite covers 10 to 30 with u running from 1 to 0.
    if (w < 0) {
        w = -w;
        const float t = u_left;
        u_left = u_right;
        u_right = t;
    }
    if (h < 0) {
        h = -h;
        const float t = v_top;
        v_top = v_bottom;
        v_bottom = t;
    }
    // Null colours select the four default corner colours.
    const uint32_t* c = colours ? colours : gfx_data().sprite_colours;
    const float u[4] = {u_left, u_right, u_left, u_right}, v[4] = {v_top, v_top, v_bottom, v_bottom};
    float px[4] = {x, x + w, x, x + w}, py[4] = {y, y, y + h, y + h};
    if (angle != 0.0f) {
        // The pivot is an offset from the sprite's centre, so 0, 0 turns it about its middle. For
        // a 100 by 50 sprite at 0, 0 the centre of rotation is 50, 25, and a quarter turn moves
        // the first corner from 0, 0 to 75, -25.
        const float hw = w * 0.5f + pivot_x, hh = h * 0.5f + pivot_y;
        const float cx = x + hw, cy = y + hh;
        const float s = std::sin(angle), co = std::cos(angle);
        const float dx[4] = {-hw, w - hw, -hw, w - hw}, dy[4] = {-hh, -hh, h - hh, h - hh};
        for (int i = 0; i < 4; i++) {
            px[i] = cx + dx[i] * co - dy[i] * s;
            py[i] = cy + dx[i] * s + dy[i] * co;
        }
    }
    for (int i = 0; i < 4; i++) p[i] = {px[i], py[i], z, c[i], u[i], v[i]};
    EngineTexture* t = *texture;
    if (glyph_trace_on()) {
        const uint32_t alpha = std::max(std::max(c[0] >> 24, c[1] >> 24), std::max(c[2] >> 24, c[3] >> 24));
        // The tint is the largest value of each colour channel over the corners: 0x102030 and
        // 0x300010 give 0x302030.
        uint32_t tint = 0;
        for (int i = 0; i < 4; i++)
            for (int shift = 0; shift < 24; shift += 8)
                tint = std::max(tint & 0xFFu << shift, c[i] & 0xFFu << shift) | (tint & ~(0xFFu << shift));
        // The trace gets texture coordinates in texels: u 0.25 of a 256-wide texture is 64.
        const float W = (float)t->width, H = (float)t->height;
        glyph_trace_sprite(p, t, t->name, u_left * W, v_top * H, u_right * W, v_bottom * H,
                           std::min({px[0], px[1], px[2], px[3]}), std::min({py[0], py[1], py[2], py[3]}),
                           std::max({px[0], px[1], px[2], px[3]}), std::max({py[0], py[1], py[2], py[3]}), alpha, tint);
    }
    RendererContext* ctx = rdr_context_instance;
    bind(1, slot);
    // The new texture is referenced before the old one is released, because both may be the same
    // object.
    gtex_resource_add_ref((EngineResource*)t);
    EngineTexture* old = ctx->textures[0];
    ctx->textures[0] = t;
    if (old) rdr_resource_release((EngineResource*)old);
    gtex_draw_quad(ctx, p, 0, 4, 4, 3, 0.0f, z);
}

// ---------------------------------------------------------------------------------------------
// Retained textured quads

void gtex_quad_binding_create(PooledDrawBinding** out, const SpriteProgramTable* table, uint32_t slot,
                              uint32_t colour, const RefHandle* texture, uint32_t program, float x, float y,
                              float z, float w, float h) {
    // Both indices are checked before any reference is taken or object created.
    if (program >= (uint32_t)kSpritePrograms)
        plt_fatal("gtex_quad_binding_create: program %u of a table of %d", program, kSpritePrograms);
    const KeyedStateTable& keyed = gdev_device->keyed;
    if (slot >= keyed.object_count)
        plt_fatal("gtex_quad_binding_create: slot %u of %llu", slot, (unsigned long long)keyed.object_count);
    ShaderProgram* P = table->programs[program];
    // This function's own references to the program and the buffer last until the binding holds
    // its own; both are dropped further down.
    gdev_ref(P);
    GpuMultiBuffer* V = nullptr;
    gdev_create_target(&V, table->layouts[program], 4, 3);

    PooledDrawBinding* b = (PooledDrawBinding*)gtex_node_take();
    // The pooled node is cleared before its fields are set; done later, this would wipe ops and
    // the references.
    plt_memset(b, 0, sizeof *b);
    b->ops = &gtex_pooled_draw_binding_class;
    gdev_ref(P);
    b->program = P;
    gtex_object128_add_ref(V);
    b->third = V;
    // An empty slot leaves fourth null; there is no fallback to the default object as in bind.
    if (KeyedStateObject* s = keyed.objects[slot]) {
        gdev_ref(s);
        b->fourth = (GfxCounted*)s;
    }
    plt_memcpy(b->parameters, gfx_data().quad_parameters, sizeof b->parameters);
    gdev_create_buffer(b, &b->program);
    *out = b;
    // This reference belongs to the caller, who receives the binding through out.
    gdev_ref(b);
    gdev_release(P);
    gtex_object128_release(V);

    GpuMultiBuffer* v = (GpuMultiBuffer*)b->third;
    // Keeps the buffer alive while its vertices are written, now that the creation reference is
    // gone.
    gtex_object128_add_ref(v);
    TexturedVertex* q = (TexturedVertex*)gdev_target_vertices(v);
    if (v->block_size < 4 * sizeof(TexturedVertex)) {
        // A layout narrower than the textured vertex: the buffer cannot hold the corners.
        plt_log("gtex_quad_binding_create: program %u's layout has %u-byte vertices; the quad's stay empty", program,
                table->layouts[program]->stride);
    } else {
        // Same corner order as the immediate sprites, with the whole texture, 0 to 1, stretched
        // over the quad.
        q[0] = {x, y, z, colour, 0, 0};
        q[1] = {x + w, y, z, colour, 1, 0};
        q[2] = {x, y + h, z, colour, 0, 1};
        q[3] = {x + w, y + h, z, colour, 1, 1};
        gdev_written_range_add((uint64_t)(uintptr_t)q, 4 * sizeof(TexturedVertex));
    }
    // The texture is placed only if the set exists and stage 2 has room for one; a null handle
    // empties the entry and sets its word to 0.
    if (ResourceSet* set = b->set; set && set->stages[2].texture_count) {
        EngineTexture* t = texture ? (EngineTexture*)texture->obj : nullptr;
        ResourceTexture& entry = set->stages[2].textures[0];
        if (t) gtex_resource_add_ref((EngineResource*)t);
        EngineTexture* old = entry.texture;
        entry.texture = t;
        if (old) rdr_resource_release((EngineResource*)old);
        entry.word = t ? gtex_texture_palette_index(t) : 0;
    }
    gtex_object128_release(v);
}
