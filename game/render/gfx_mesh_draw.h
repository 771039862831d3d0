// The draw target's indexed draw with the default index buffer, and the per-draw mesh step that
// resolves a material's vertex-stream bindings, vertex layout and program variant before the
// target's mesh draw.
#pragma once

#include <cstdint>

#include "game/gfx/gfx_geometry.h"

struct DrawTarget;
struct DrawTargetOps {
    // (target, a1, a2, pointer to a3, 1, a4, 0, index address, index count)
    void (*indexed_draw)(DrawTarget* self, uint64_t a1, uint32_t a2, const uint64_t* a3, uint32_t one, uint32_t a4,
                         uint32_t zero, uint64_t index_address, uint32_t index_count);
    // (target, program handle, topology, bindings, streams with a binding, first vertex count, first
    // word, index count word, index address, second vertex count, second word)
    void (*mesh_draw)(DrawTarget* self, ShaderProgram* const* program, uint8_t topology,
                      const GpuRangeAddress* bindings, uint32_t streams, uint32_t first_count, uint32_t first_word,
                      uint32_t index_word, uint64_t index_address, uint32_t second_count, uint32_t second_word);
};
struct DrawTarget {
    const DrawTargetOps* ops;
};

// a5 not 0: a5's a6 indices; else below 65,536 vertices (a4) the shared sequential index buffer;
// else no indices.
void gdev_call_with_defaults(DrawTarget* target, uint64_t a1, uint32_t a2, uint64_t a3, uint32_t a4, uint64_t a5,
                             uint32_t a6);
// key: low 16 bits the variant key, high 16 bits the variant index.
void gdev_mesh_draw_bind(DrawTarget* target, Material* const* material, uint32_t key);
