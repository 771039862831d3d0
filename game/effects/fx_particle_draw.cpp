// The particle draws of emitters: each layer with particles gets a draw object per preparation (an
// instance buffer of its particles' records, the program of its row and variant, its texture, the
// emitter's uniforms and parameters, its constant block bound as "EmitterData"), which the emitter
// drawing records into the renderer context and drops.
#include "game/effects/fx.h"
#include "game/gfx/gfx_buffer_classes.h"
#include "game/gfx/gfx_effects.h"
#include "game/gfx/gfx_geometry.h"
#include "game/gfx/gfx_pooled.h"
#include "game/gfx/gfx_slab.h"
#include "game/render/gfx_recording.h"

// Builds and records the draws of an emitter's particle layers. fx_emitter_prepare_draw leaves a
// draw object in the slot of each layer it prepares, with the particle records copied into a
// buffer and the program taken from this table, which the program sets fill. fx_emitter_draw then
// adds the values that depend on the context, records the draws and empties the slots, so a new
// preparation is needed before the next draw.
ShaderProgram* fx_program_table[kFxProgramRows * kFxProgramColumns];
namespace {
const FxRefTable kProgramTable = {(void**)fx_program_table, kFxProgramRows * kFxProgramColumns};
[[maybe_unused]] const bool g_program_table_exit = fx_ref_table_register(&kProgramTable);
}  // namespace

const float fx_default_draw_params[4][4] = {{1, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 0, 0}, {0, 0, 0, 0}};
const char* const fx_emitter_uniform_names[2] = {"EmitterPosition", "EmitterScale"};
const char* const fx_depth_uniform_name = "DepthParams";
const char* const fx_fade_uniform_name = "SoftFade";

namespace {

constexpr char kEmitterData[] = "EmitterData";
constexpr uint32_t kParticleRecordBytes = 112;
constexpr int kLastStage = 2;

using DrawObject = PooledDrawBinding;
static_assert(sizeof(FxParticle) == kParticleRecordBytes);

void drop(FxEmitterLayer* l) {
    counted_ref_release(&l->draw_object);
    l->draw_object.obj = nullptr;
}

// Passes n floats as raw bit patterns; n must not exceed 4, the size of w. A null program or set
// is skipped, which covers a layer whose row named no program.
void set_uniform(ShaderProgram* p, ResourceSet* set, const char* name, const float* v, uint32_t n, uint32_t stage) {
    if (!p || !set) return;
    uint32_t w[4];
    for (uint32_t k = 0; k < n; k++) w[k] = fx_float_bits(v[k]);
    gtex_name_lookup(p, set, name, n, w, stage);
}

// Sampler k of the last stage (when the set has one) takes t with its binding word.
void set_sampler(ResourceSet* set, uint32_t k, EngineResource* t) {
    if (set) gdev_params_set_resource(&set, k, &t, kLastStage);
}

bool g_no_layout_said;

// The draw object of one layer with particles, left in its slot with the slot's one reference.
void prepare_layer(FxEmitter* e, FxEmitterLayer* l, uint64_t layer) {
    const uint8_t* d = l->definition;
    const uint64_t n = fx_vector_size(&l->particles);
    if (!d || !fx_particle_layout || n > 0xFFFFFFFFu) {
        // The exchange lets one caller see false, so the message appears once, even with several
        // threads.
        if (d && !fx_particle_layout && !__atomic_exchange_n(&g_no_layout_said, true, __ATOMIC_RELAXED))
            plt_log("fx: no particle instance layout was registered; particles are not drawn");
        drop(l);
        return;
    }
    GpuMultiBuffer* B = nullptr;
    gdev_create_target(&B, fx_particle_layout, (uint32_t)n, 2);
    uint8_t* records = (uint8_t*)gdev_target_vertices(B);
    // The copy is made only when the buffer has room: 3 particles need 336 bytes. The vector holds
    // pointers, so the records are gathered one by one.
    if (records && B->block_size >= n * kParticleRecordBytes) {
        for (uint64_t k = 0; k < n; k++)
            plt_memcpy(records + k * kParticleRecordBytes, l->particles.begin[k], kParticleRecordBytes);
        gdev_written_range_add((uint64_t)(uintptr_t)records, n * kParticleRecordBytes);
    }

    // Row and texture number come from the effect file: outside their tables they name nothing.
    const uint32_t column = (fx_rd32(d + 76) | (e->depth_params ? 0x20 : 0) | (e->soft_fade ? 0x40 : 0)) &
                            (kFxProgramColumns - 1);
    // With 2 in the definition's word and both emitter flags set, the column above is 2 + 32 + 64
    // = 98. Masking with the column count less one needs that count to be a power of two.
    const int32_t row = (int32_t)fx_rd32(d + 80);
    ShaderProgram* P = row >= 0 && row < kFxProgramRows ? fx_program_table[row * kFxProgramColumns + column] : nullptr;
    const int8_t texture = (int8_t)d[74];

    DrawObject* o = (DrawObject*)gtex_node_take();
    plt_memset(o, 0, sizeof *o);
    o->ops = &gtex_pooled_draw_binding_class;
    gdev_ref(P);
    o->program = P;
    // This reference belongs to the draw object; the one from the creation is given back at the
    // end of the function.
    gtex_object128_add_ref(B);
    o->third = B;
    if (texture >= 0 && texture < kFxSharedTextures && fx_shared_textures[texture]) {
        gdev_ref(fx_shared_textures[texture]);
        o->fourth = (GfxCounted*)fx_shared_textures[texture];
    }
    gdev_create_buffer(o, &o->program);

    // One reference is for the slot and one covers the exchange below, where the new object is in
    // place before the old one is released.
    o->refs += 2;
    CountedObject* old = l->draw_object.obj;
    l->draw_object.obj = (CountedObject*)o;
    CountedRef old_ref = {old};
    counted_ref_release(&old_ref);
    o->refs -= 1;

    ResourceSet* set = o->set;
    const FxEmitterTransform& t = e->target;
    const float position[4] = {t.x, t.y, t.rotation, 0.0f};
    const float scale[4] = {t.scale[0], t.scale[1], e->depth_value, 0.0f};
    set_uniform(P, set, fx_emitter_uniform_names[0], position, 4, 0);
    set_uniform(P, set, fx_emitter_uniform_names[1], scale, 4, 0);
    plt_memcpy(o->parameters, e->draw_params, sizeof o->parameters);

    // Bit 1 of the word that also chose the column asks for a texture from the effect file. When
    // the id names no image, T stays empty and sampler 0 is given null.
    if (fx_rd32(d + 76) & 2) {
        const FxObject* image = fx_asset_lookup(fx_manager, e->resource_id, (int32_t)fx_rd32(d + 8));
        RefHandle T = {};
        if (fx_object_is(image, kFxTagImage)) fx_texture_acquire(&T, (FxImage*)image, false);
        set_sampler(set, 0, T.obj);
        if (T.obj) rdr_resource_release(T.obj);
    }

    // Layer and item share their index. A block whose area could not be allocated has current 0
    // and area_count 0, so the test below leaves it out.
    FxConstBlock* block = e->item_set && e->item_set->blocks && layer < fx_item_set_count(e->item_set)
                              ? e->item_set->blocks[layer]
                              : nullptr;
    if (block && block->current >= block->area_count) block = nullptr;   // no area to bind
    for (int s = 0; P && set && block && s < 3; s++) {
        const int32_t k = fx_emitter_data_block(P, s);
        if (k >= 0 && (uint64_t)k < set->stages[s].uniform_count) gdev_assign(&set->stages[s].uniforms[k], (GfxCounted*)block);
    }
    gtex_object128_release(B);
}

}  // namespace

int32_t fx_emitter_data_block(const ShaderProgram* p, int stage) {
    if (!p || stage < 0 || stage > 2) return -1;
    const BindingTable* t = &p->base.stages[stage].uniforms;
    bool found = false;
    // The name is searched by its 11 characters, without the terminator. A lower bound needs the
    // table sorted, and found tells a match from a mere insertion point.
    const int64_t at = rdr_binding_table_lower_bound(t, kEmitterData, sizeof kEmitterData - 1, &found);
    return found ? (int32_t)(uint32_t)t->entries[at].value : -1;
}

void fx_emitter_prepare_draw(FxEmitter* e, uint32_t group_mask, uint32_t force) {
    // An emitter outside the requested groups loses its old draw objects, so a later draw records
    // nothing for it: group 4 against mask 3 shares no bit.
    if (!((uint32_t)e->group_mask & group_mask)) {
        e->has_draw_objects = 1;
        for (FxEmitterLayer* l = e->layers.begin; l != e->layers.end; ++l) drop(l);
        return;
    }
    // Unlike the case above, this leaves existing draw objects in their slots.
    if (!e->enabled && !force) return;
    for (uint64_t k = fx_vector_size(&e->layers); k-- > 0;) {
        FxEmitterLayer* l = &e->layers.begin[k];
        if (l->particles.end == l->particles.begin) drop(l);
        else prepare_layer(e, l, k);
    }
    // Says that a preparation ran, not that an object exists; the draw skips empty slots.
    e->has_draw_objects = 1;
}

void fx_emitter_draw(FxEmitter* e, RendererContext* ctx, float secondary_key, float primary_key) {
    if (!ctx) return;
    // Bits 16 to 23 are zero while the draws are recorded. Afterwards the field is 1 if it was
    // non-zero before: 0x12345678 becomes 0x12005678, then 0x12015678.
    const uint8_t depth_byte = (uint8_t)(ctx->state.a >> 16);
    ctx->state.a &= ~0x00FF0000u;
    const float* P = ctx->projection;
    const float depth_terms[4] = {0.0f, P[10], P[11], P[14]};
    for (FxEmitterLayer* l = e->layers.end; l != e->layers.begin;) {
        --l;
        DrawObject* o = (DrawObject*)l->draw_object.obj;
        if (!o) continue;
        ResourceSet* set = o->set;
        if (e->depth_params) set_uniform(o->program, set, fx_depth_uniform_name, depth_terms, 4, 0);
        // Soft fade needs the depth terms in the last stage too, where the scene depth is bound as
        // sampler 1; the upload above went to stage 0.
        if (e->soft_fade) {
            set_sampler(set, 1, fx_scene_depth_texture.obj);
            set_uniform(o->program, set, fx_depth_uniform_name, depth_terms, 4, kLastStage);
            set_uniform(o->program, set, fx_fade_uniform_name, &e->fade_value, 1, kLastStage);
        }
        // The slot's own address is passed, so the recording gets the draw object and not its
        // program.
        gdev_record_draw(ctx, (ShaderProgram* const*)&l->draw_object.obj, &o->set, 0, secondary_key, primary_key);
        if (o->program) {
            FxDrawCounts* c = fx_draw_counts_current();
            c->layers++;
            c->particles += fx_vector_size(&l->particles);
        }
        // Emptied only after recording and counting, which still use the object.
        drop(l);
    }
    ctx->state.a = (ctx->state.a & ~0x00FF0000u) | (depth_byte ? 0x00010000u : 0);
    e->has_draw_objects = 0;
}
