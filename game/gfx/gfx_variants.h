// Program variants: programs that carry a directory of variants chosen per draw by a key and a
// variant index, the resource sets that remember the program they were filled for, and the bind
// that carries such a set over to the variant a draw asks for.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/gfx/gfx_geometry.h"
#include "game/gfx/gfx_program.h"
#include "game/gfx/rb_tree.h"

struct RendererContext;

// The render-state values of one pass of a keyed program draw (bytes 0 and 24 to 35 are read).
struct VariantPass {
    uint8_t bytes[36];
};

// A counted object that binds what one variant needs besides its program (slot 3).
struct VariantBinding;
struct VariantBindingOps {
    void (*dtor)(VariantBinding* self);
    void (*destroy)(VariantBinding* self);
    void (*slot2)(VariantBinding* self);
    void (*bind)(VariantBinding* self, NvnCommandBuffer* cmd, RendererContext* ctx);
};
struct VariantBinding {
    const VariantBindingOps* ops;
    uint32_t refs;
};

// One row of a directory: the pass count, the pass descriptors of passes 0 and 1, the variant
// programs and binding objects of variant indexes 0 and 1 (each holding one reference), a word
// nobody reads.
struct VariantRow {
    uint32_t pass_count;
    uint32_t pad;
    const VariantPass* passes[2];
    ShaderProgram* programs[2];
    VariantBinding* bindings[2];
    uint64_t unused;
};
static_assert(sizeof(VariantRow) == 64);

constexpr uint32_t kVariantRows = 31;

struct VariantMapNode {
    RbNode node;
    uint32_t key;
    uint32_t row;
};

// A program with a variant directory: a map of unique keys to rows of the table.
struct VariantProgram {
    ShaderProgram program;
    RbTree variant_map;
    VariantRow variant_table[kVariantRows];
};

// The class of programs with a directory: the program class's operations, parameter kind bit 0 set,
// and a destructor that also releases the rows' references and frees the map.
extern const ShaderProgramOps gdev_variant_program_class;

// A zeroed program of that class (no stages) with one reference.
VariantProgram* rdr_variant_program_new();
// The program's directory, or null when the program has none.
VariantProgram* rdr_variant_directory(ShaderProgram* program);
// Maps key to row (below kVariantRows); a key already present stops the program.
void rdr_variant_map_add(VariantProgram* program, uint32_t key, uint32_t row);
// The row of key (lower bound, then equality), or null when the program has no directory or no
// such key.
VariantRow* rdr_variant_row(ShaderProgram* program, uint32_t key);
// The variant program of key and variant index (0 or 1), or null; no reference is added.
ShaderProgram* rdr_variant_program_of(ShaderProgram* program, uint32_t key, uint32_t variant);

// A resource set filled for source_program (one reference), the program its variants come from.
struct VariantResourceSet {
    ResourceSet base;
    ShaderProgram* source_program;
};
static_assert(sizeof(VariantResourceSet) <= kResourceSetSlot);

extern const struct ResourceSetOps gdev_variant_set_class;

// Constructs a variant set for the program in zeroed storage of a VariantResourceSet (matrix data
// on the game heaps).
void rdr_variant_set_init(VariantResourceSet* set, ShaderProgram* const* program);
// out receives a new variant set for the program (matrix data on the game heaps) with one reference.
void rdr_variant_set_create(ResourceSet** out, ShaderProgram* const* program);
// Binds the set for the variant of key and variant index: unchanged with the variant as override
// when the set's matrix data fits it, else through a new per-frame set for the variant that the
// set's contents are carried into by name and binding number.
void rdr_resource_set_bind_variant(ResourceSet* set, NvnCommandBuffer* cmd, uint32_t key, uint32_t variant);
