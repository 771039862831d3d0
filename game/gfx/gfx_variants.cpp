// Programs with a variant directory, variant resource sets and their bind for a chosen variant.
#include "game/gfx/gfx_variants.h"

#include "game/foundation/heaps.h"
#include "game/gfx/gfx_geometry.h"
#include "game/gfx/gfx_textures.h"
#include "platform_modules/plt.h"

// ---------------------------------------------------------------------------------------------
// Programs with a directory

namespace {

// The cast holds because node is the first member of VariantMapNode, so both share one address;
// putting a field before it would break the search and the compare function alike.
VariantMapNode* node_of(RbNode* n) { return (VariantMapNode*)n; }

// Unsigned order on the key alone. rdr_variant_row walks the tree by the same order, so the two
// must change together.
bool key_less(const RbNode* a, const RbNode* b) {
    return ((const VariantMapNode*)a)->key < ((const VariantMapNode*)b)->key;
}

void directory_clear(VariantProgram* v) {
    for (RbNode* n = v->variant_map.first; n;) {
        RbNode* next = rb_next(n);
        plt_operator_delete(n);
        n = next;
    }
    v->variant_map = {};
    // The rows are released by walking the table and not the map, so a row that was filled but
    // never given a key still gives back its references.
    for (VariantRow& r : v->variant_table) {
        for (int i = 1; i >= 0; i--) {
            gdev_clear(&r.bindings[i]);
            gdev_clear(&r.programs[i]);
        }
    }
}

// The directory goes first because it lies outside the plain program, whose own destructor knows
// nothing of the rows or the map.
void variant_dtor(ShaderProgram* p) {
    directory_clear((VariantProgram*)p);
    gdev_program_class.dtor(p);
}

void variant_delete(ShaderProgram* p) {
    variant_dtor(p);
    plt_operator_delete(p);
}

// Bit 0 is added to whatever kind the plain program class reports, so the other bits still follow
// the program's contents.
uint64_t variant_kind(ShaderProgram* p) { return gdev_program_class.parameter_kind(p) | 1; }
const char* variant_name(ShaderProgram* p, const char* text) { return gdev_resource_set_name(&p->base, text); }

}  // namespace

// The address of this table is also the type mark: rdr_variant_directory recognises a program with
// a directory by comparing against it.
const ShaderProgramOps gdev_variant_program_class = {variant_dtor,         variant_delete,          rdr_program_reflect,
                                                     variant_kind,         variant_name,            rdr_uniform_member_write,
                                                     rdr_program_forward_nvn};

VariantProgram* rdr_variant_program_new() {
    VariantProgram* v = gdev_new<VariantProgram>();
    gdev_resource_base_init(&v->program.base);
    // Set after the base initialisation, so that this class's table is the one that stays.
    v->program.base.ops = &gdev_variant_program_class;
    v->program.base.refs = 1;
    return v;
}

VariantProgram* rdr_variant_directory(ShaderProgram* p) {
    // An exact match of the class table, with null giving null. A class derived from this one with
    // its own table would count as having no directory.
    return p && p->base.ops == &gdev_variant_program_class ? (VariantProgram*)p : nullptr;
}

void rdr_variant_map_add(VariantProgram* v, uint32_t key, uint32_t row) {
    // rdr_variant_row indexes the table with the stored row unchecked, so the bound is enforced
    // here: row 30 is the last accepted.
    if (row >= kVariantRows) plt_fatal("rdr_variant_map_add: row %u of a table of %u", row, kVariantRows);
    if (rdr_variant_row(&v->program, key)) plt_fatal("rdr_variant_map_add: key %u is in the map already", key);
    VariantMapNode* n = gdev_new<VariantMapNode>();
    n->key = key;
    n->row = row;
    rb_insert(&v->variant_map, &n->node, key_less);
}

VariantRow* rdr_variant_row(ShaderProgram* p, uint32_t key) {
    VariantProgram* v = rdr_variant_directory(p);
    if (!v) return nullptr;
    RbNode* n = v->variant_map.root;
    RbNode* bound = nullptr;
    // Lower-bound search: bound keeps the smallest key seen that is not below the wanted one. With
    // 20 at the root and children 10 and 30, looking for 25 goes right, leaves bound at 30 and
    // then fails the equality test; looking for 20 ends with bound at 20.
    while (n) {
        if (node_of(n)->key < key) {
            n = n->right;
        } else {
            bound = n;
            n = n->left;
        }
    }
    if (!bound || node_of(bound)->key != key) return nullptr;
    return &v->variant_table[node_of(bound)->row];
}

ShaderProgram* rdr_variant_program_of(ShaderProgram* p, uint32_t key, uint32_t variant) {
    const VariantRow* r = rdr_variant_row(p, key);
    // The row's pointer is handed out as it stands, so a caller that keeps it needs its own
    // reference, as take_variant adds.
    return r && variant < 2 ? r->programs[variant] : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Variant resource sets

namespace {

VariantResourceSet* variant_set(ResourceSet* s) { return (VariantResourceSet*)s; }

// Drops the reference that rdr_variant_set_init took on the program, then leaves the shared part
// of the set to gtex_pool_release.
void set_dtor(void* p) {
    gdev_clear(&variant_set((ResourceSet*)p)->source_program);
    gtex_pool_release((ResourceSet*)p);
}

void set_delete(void* p) {
    set_dtor(p);
    plt_operator_delete(p);
}

void set_nothing(void*) {}
// Binding through the class table does nothing for a variant set, since it takes no key;
// rdr_resource_set_bind_variant is the way to bind one.
void set_bind_nothing(ResourceSet*, NvnCommandBuffer*, ShaderProgram**) {}
uint8_t set_is_variant(ResourceSet*) { return 1; }

// The variant's program with one reference, or null.
ShaderProgram* take_variant(ShaderProgram* source, uint32_t key, uint32_t variant) {
    ShaderProgram* t = rdr_variant_program_of(source, key, variant);
    if (t) gdev_ref(t);
    return t;
}

// Whether every stage's matrix data fits the variant's matrix blocks.
bool fits(const ResourceSet* s, const ShaderProgram* t) {
    if (!t) return true;
    for (int i = 0; i < 3; i++) {
        const ResourceSetStage& st = s->stages[i];
        const uint32_t want = t->base.stages[i].matrix_size;
        if (st.matrix_size && st.matrix_data && want && want != st.matrix_size) return false;
    }
    return true;
}

// The binding of name in the table, or -1.
int64_t binding_of(const BindingTable* t, const char* name, uint64_t length) {
    bool found;
    const int64_t at = rdr_binding_table_lower_bound(t, name, length, &found);
    // Going through uint32_t keeps a found binding from ever being negative, so -1 can only mean
    // that the name is missing.
    return found ? (int64_t)(uint32_t)t->entries[at].value : -1;
}

// Entry b of the destination list takes the source's object b with a reference of its own.
void carry_buffers(const BindingTable* names, GfxCounted* const* from, uint64_t from_count, GfxCounted** to,
                   uint64_t to_count) {
    // The names are not compared here; the table only supplies the binding numbers in use, and
    // each number is the same on both sides.
    for (int64_t i = 0; i < names->count; i++) {
        const uint32_t b = (uint32_t)names->entries[i].value;
        GfxCounted* o = b < from_count && b < 16 ? from[b] : nullptr;
        // The signed test refuses numbers with the top bit set, which would otherwise turn
        // negative in the comparison with the destination count.
        if (!o || (int32_t)b < 0 || (int64_t)(int32_t)b >= (int64_t)to_count) continue;
        gdev_assign(&to[b], o);
    }
}

// Matrix data and textures are matched by name, because the variant may place them elsewhere;
// buffers keep their binding number.
void carry_stage(ResourceSet* S, ResourceSet* N, ShaderProgram* P, ShaderProgram* T, uint32_t s) {
    const ResourceSetStage& from = S->stages[s];
    ResourceSetStage& to = N->stages[s];
    const ShaderStageReflection& src = P->base.stages[s];
    const ShaderStageReflection& dst = T->base.stages[s];

    if (from.matrix_size && from.matrix_data) {
        // Equal sizes are taken as equal layouts and copied whole. This still happens on the slow
        // path, as one stage that differs is enough to get there.
        if (to.matrix_size == from.matrix_size) {
            if (to.matrix_data) plt_memcpy(to.matrix_data, from.matrix_data, from.matrix_size);
        } else {
            for (int64_t i = 0; i < src.members.count; i++) {
                const BindingTableEntry& e = src.members.entries[i];
                const UniformMember* m = (const UniformMember*)(uintptr_t)e.value;
                // The sum is made in 64 bits so that it cannot wrap, and a member reaching past
                // the source data is left out.
                if (!m || (uint64_t)m->offset + m->size > from.matrix_size) continue;
                // The size is passed in 32-bit words: a 64-byte member counts as 16.
                gtex_name_lookup(T, N, e.name.text, m->size / 4, (const uint32_t*)(from.matrix_data + m->offset), s);
            }
        }
    }

    carry_buffers(&src.uniforms, from.uniforms, from.uniform_count, to.uniforms, to.uniform_count);
    carry_buffers(&src.storage_a, from.storage_a, from.storage_a_count, to.storage_a, to.storage_a_count);
    carry_buffers(&src.storage_b, from.storage_b, from.storage_b_count, to.storage_b, to.storage_b_count);

    for (int64_t i = 0; i < src.textures.count; i++) {
        const BindingTableEntry& e = src.textures.entries[i];
        const int64_t b_dst = binding_of(&dst.textures, e.name.text, e.name.length);
        const uint32_t b_src = (uint32_t)e.value;
        if (b_dst < 0 || b_src >= from.texture_count || b_src >= 32) continue;
        EngineTexture* R = from.textures[b_src].texture;
        if (!R) continue;
        if ((uint64_t)b_dst < to.texture_count) {
            // The new reference is taken before the old one is dropped, so storing the texture
            // already in the slot never brings its count to zero in between.
            gtex_resource_add_ref((EngineResource*)R);
            EngineTexture* old = to.textures[b_dst].texture;
            to.textures[b_dst].texture = R;
            if (old) rdr_resource_release((EngineResource*)old);
            to.textures[b_dst].word = gtex_texture_palette_index(R);
        }
        // A stage has 16 samplers for 32 texture slots, so source slot 20 carries its texture but
        // no sampler setting. An empty texture slot was skipped above, sampler included.
        if ((uint64_t)b_dst < to.sampler_count && b_src < 16) to.samplers[b_dst] = from.samplers[b_src];
    }

    // Images follow the texture rule, matched by name and referenced before release, but have no
    // palette word or sampler to carry.
    for (int64_t i = 0; i < src.images.count; i++) {
        const BindingTableEntry& e = src.images.entries[i];
        const int64_t b_dst = binding_of(&dst.images, e.name.text, e.name.length);
        const uint32_t b_src = (uint32_t)e.value;
        if (b_dst < 0 || b_src >= from.image_count || b_src >= 32) continue;
        EngineTexture* R = from.images[b_src];
        if (!R || (uint64_t)b_dst >= to.image_count) continue;
        gtex_resource_add_ref((EngineResource*)R);
        EngineTexture* old = to.images[b_dst];
        to.images[b_dst] = R;
        if (old) rdr_resource_release((EngineResource*)old);
    }
}

}  // namespace

const ResourceSetOps gdev_variant_set_class = {set_dtor, set_delete, set_nothing, set_bind_nothing, set_is_variant};

void rdr_variant_set_init(VariantResourceSet* v, ShaderProgram* const* program) {
    rdr_resource_set_init(&v->base, program, false);
    // Replaces the class table after the shared set-up, so destruction runs set_dtor and gives the
    // program reference back.
    v->base.ops = (const GfxCountedOps*)&gdev_variant_set_class;
    v->source_program = *program;
    if (v->source_program) gdev_ref(v->source_program);
}

void rdr_variant_set_create(ResourceSet** out, ShaderProgram* const* program) {
    VariantResourceSet* v = gdev_new<VariantResourceSet>();
    rdr_variant_set_init(v, program);
    gdev_set_ref(&v->base);
    *out = &v->base;
}

void rdr_resource_set_bind_variant(ResourceSet* S, NvnCommandBuffer* cb, uint32_t key, uint32_t variant) {
    // The set must be a variant set: source_program lies behind the base, and the cast is not
    // checked.
    ShaderProgram* P = variant_set(S)->source_program;
    ShaderProgram* T = take_variant(P, key, variant);
    if (fits(S, T)) {
        // A second reference, separate from T's: clearing the override drops this one and the
        // release below drops the other.
        ShaderProgram* override_program = take_variant(P, key, variant);
        rdr_resource_set_bind(S, cb, &override_program);
        gdev_clear(&override_program);
        gdev_release(T);
        return;
    }
    ResourceSet* N = nullptr;
    // From here T is not null, because fits accepts null.
    rdr_resource_set_alloc(&N, &T);
    for (uint32_t s = 0; s < 3; s++) carry_stage(S, N, P, T, s);
    // N was allocated for T itself, so it is bound without an override.
    ShaderProgram* override_program = nullptr;
    gdev_set_ops(N)->bind(N, cb, &override_program);
    gdev_clear(&override_program);
    gdev_set_release(N);
    gdev_release(T);
}
