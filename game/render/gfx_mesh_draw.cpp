// The draw target's operations with defaults: the shared index buffer, and a mesh's per-draw
// bindings, layout and program variant.
#include "game/render/gfx_mesh_draw.h"

#include "game/foundation/spin_lock.h"
#include "game/gfx/gfx_variants.h"

void gdev_call_with_defaults(DrawTarget* target, uint64_t a1, uint32_t a2, uint64_t a3, uint32_t a4, uint64_t a5,
                             uint32_t a6) {
    uint64_t address = 0;
    uint32_t count = a4;
    if (a5) {
        address = a5;
        count = a6;
    } else if (a4 < 65536) {
        SequentialIndexBuffer* b = gdev_index_buffer;
        if (b) {
            gdev_ref(b);
            address = b->address;
            gdev_release(b);
        }
    }
    target->ops->indexed_draw(target, a1, a2, &a3, 1, a4, 0, address, count);
}

namespace {

// The bindings of the mesh's current buffer: its own per-draw arrays when it overrides its layout
// or streams (rebuilt for every buffer when dirty or missing), else the vertex data's.
const GpuRangeAddress* mesh_bindings(Mesh* m) {
    VertexData* d = m->data;
    if (m->layout_override || m->overrides) {
        AppSpinGuard g(&m->lock);
        if (m->dirty || !m->per_draw[d->current]) {
            const uint32_t n = d->buffer_count < kVertexBuffers ? d->buffer_count : kVertexBuffers;
            // Every buffer's bindings; the shared data's current buffer is left alone.
            for (uint32_t i = 0; i < n; i++) {
                gdev_stream_bindings_free(m->per_draw[i]);
                m->per_draw[i] =
                    gtex_build_vertex_stream_bindings_at(d, i, m->layout_override, m->overrides, m->override_count);
            }
            m->dirty = 0;
        }
        return m->per_draw[d->current];
    }
    for (GpuRangeAddress*& b : m->per_draw) {
        gdev_stream_bindings_free(b);
        b = nullptr;
    }
    return d->bindings[d->current];
}

}  // namespace

void gdev_mesh_draw_bind(DrawTarget* target, Material* const* material, uint32_t key) {
    Material* M = *material;
    Mesh* mesh = M->mesh;
    if (!mesh || !mesh->data) plt_fatal("gdev_mesh_draw_bind: the material has no mesh with vertex data");
    SequentialIndexBuffer* index = mesh->index;
    if (index) gdev_ref(index);

    ShaderProgram* P = M->params ? M->params->program : nullptr;
    if (P) gdev_ref(P);
    // A program with a variant directory draws with the variant of the key (none when absent).
    ShaderProgram* use = rdr_variant_directory(P) ? rdr_variant_program_of(P, key & 0xFFFF, key >> 16) : P;
    if (use) gdev_ref(use);

    const GpuRangeAddress* bindings = mesh_bindings(mesh);
    const VertexLayout* layout = mesh->layout_override ? mesh->layout_override : mesh->data->layout;
    if (!layout) layout = gdev_empty_layout();
    target->ops->mesh_draw(target, &use, mesh->topology, bindings, layout->attribute_count - layout->gap_count,
                           mesh->vertex_count[0], mesh->words[0], index ? index->count : 0,
                           index ? index->address : 0, mesh->vertex_count[1], mesh->words[1]);
    gdev_release(index);
    gdev_release(use);
    gdev_release(P);
}
