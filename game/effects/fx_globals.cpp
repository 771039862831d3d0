// What the effect files keep for the whole run beside their pools: the release of their tables of
// references at the module's exit, the graphics target set's destruction, and the random sources
// the emitter evaluation draws from.
#include "game/effects/fx.h"
#include "game/foundation/heaps.h"
#include "game/foundation/module_exit.h"
#include "game/gfx/gfx_memory.h"

void fx_ref_table_release(void** table, uint32_t count) {
    for (uint32_t k = count; k-- > 0;) {
        void* o = table[k];
        table[k] = nullptr;
        gdev_release(o);
    }
}

namespace {

void release_table(void* p) {
    const FxRefTable* t = (const FxRefTable*)p;
    fx_ref_table_release(t->table, t->count);
}

}  // namespace

bool fx_ref_table_register(const FxRefTable* t) {
    guest_atexit(release_table, (void*)t, nullptr);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Graphics target sets

namespace {

void target_set_dtor(GdevTargetSet* s) { fx_target_set_destroy(s); }
void target_set_delete(GdevTargetSet* s) {
    fx_target_set_destroy(s);
    plt_operator_delete(s);
}

}  // namespace

const GdevTargetSetOps fx_target_set_class = {target_set_dtor, target_set_delete};

void fx_target_set_destroy(GdevTargetSet* s) {
    s->ops = &fx_target_set_class;
    if (s->owned == 1 && s->data) {
        // Only a block of one of the game heaps is freed; anything else is not ours to free.
        if (Mspace* m = gmem_owner(s->data)) gmem_mspace_free(m, s->data);
    }
    for (int k = kGdevTargetAttachments; k-- > 0;) counted_ref_release(&s->attachments[k]);
}

void fx_target_set_count_colour(GdevTargetSet* s) {
    uint32_t n = 0;
    for (int k = 0; k < 6; k++) n += s->attachments[k].obj != nullptr;
    s->colour_count = n;
    s->following = 0;
}

// ---------------------------------------------------------------------------------------------
// Random sources

namespace {

std::mt19937& generator() {
    if (!fx_thread_random()) fx_thread_random_seed((uint32_t)plt_get_system_tick());
    return *fx_thread_random();
}

uint64_t run_draw(FxRandomDraw*, void* out) {
    *(float*)out = fx_random_unit(generator());
    return 0;
}

uint64_t run_draw4(FxRandomDraw4*, void* out) {
    std::mt19937& g = generator();
    float* v = (float*)out;
    for (int k = 0; k < 4; k++) v[k] = fx_random_unit(g);
    return 0;
}

}  // namespace

float fx_random_unit(std::mt19937& g) {
    const float scale = 0x1.000002p-24f;
    return (float)(g() & 0xFFFFFFu) * scale;
}

void fx_random_draw_make(AppCallable* c, uint16_t value) {
    AppCallableKind<FxRandomDraw, run_draw>::store(c, {nullptr, value, {}});
}

void fx_random_draw4_make(AppCallable* c, uint16_t value) {
    AppCallableKind<FxRandomDraw4, run_draw4>::store(c, {nullptr, value, {}});
}

float fx_random_draw(AppCallable* c) {
    float v = 0.0f;
    app_callable_invoke(c, &v);
    return v;
}

void fx_random_draw4(AppCallable* c, float out[4]) { app_callable_invoke(c, out); }
