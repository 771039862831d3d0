// The effect manager's pools: instances and emitters on their active and free lists, the static
// node pool, and the instance operations (create, reset, bind, the handles' reference counts and
// instance control).
#include <initializer_list>

#include "game/effects/fx.h"

// fx_manager_new returns its manager without storing it here. Binding accepts null, but the last
// release of an instance needs it set.
EffectManager* fx_manager;
FxNode fx_node_anchor;
FxNode fx_nodes[kFxNodes];
// Null until fx_node_pool_init. It guards the shared list of free nodes, not the lists the
// instances hold.
uint32_t* fx_node_lock;

namespace {

// The identity matrix, which fx_instance_clear copies into an instance's world rows.
const float kWorldRows[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// An array of n records of size bytes behind an element count (the 8 bytes before the first
// record, in a 16-byte cookie that keeps the records 16-byte aligned), zeroed.
void* counted_array(int32_t n, uint64_t size, const char* what) {
    // Tested by division, so that 16 + n * size below cannot wrap round to a small block.
    if (n < 0 || (uint64_t)n > (UINT64_MAX - 16) / size)
        plt_fatal("fx_manager_new: %d %s do not fit the address space", n, what);
    uint64_t* block = (uint64_t*)plt_operator_new(16 + (uint64_t)n * size);
    if (!block) plt_fatal("fx_manager_new: no memory for %d %s", n, what);
    block[0] = 0;
    // This is the word just before the first record, read back as pool[-1] by the messages about
    // exhausted pools.
    block[1] = (uint64_t)n;
    plt_memset(block + 2, 0, (uint64_t)n * size);
    return block + 2;
}

// Works on raw or zeroed memory without releasing anything. The zeroes give fx_instance_clear
// empty maps, vectors and node lists to walk, so this must come before the first clear.
void instance_construct(FxInstance* i) {
    plt_memset(i, 0, sizeof *i);
    for (float& f : i->colour) f = 1.0f;
    i->scale[0] = i->scale[1] = 1.0f;
}

void release_resource(EngineResource* r) {
    if (r) rdr_resource_release(r);
}

void draw_items_empty(FxVector<FxDrawItem>* v) {
    // The array is detached first, so the vector already reads as empty while its items are
    // destroyed, from the last to the first.
    FxVector<FxDrawItem> taken = *v;
    v->begin = v->end = v->cap = nullptr;
    for (FxDrawItem* d = taken.end; d != taken.begin;) fx_draw_item_destroy(--d);
    fx_vector_free(&taken);
}

void emitters_empty(FxEmitterMap* m) {
    fx_map_clear(m, [](FxEmitterSlot& e) { fx_emitter_release(e.emitter); });
}

// Layers past n are destroyed from the last; new ones are zero.
void layers_resize(FxVector<FxEmitterLayer>* v, uint64_t n) {
    uint64_t size = fx_vector_size(v);
    while (size > n) {
        FxEmitterLayer* l = v->begin + --size;
        counted_ref_release(&l->draw_object);
        fx_vector_free(&l->particles);
        v->end = l;
    }
    if (size == n) return;
    const uint64_t cap = (uint64_t)(v->cap - v->begin);
    if (n > cap) {
        // Doubles the capacity unless that is still too small: from 4, a request for 5 layers
        // gives 8 and one for 10 gives 10.
        const uint64_t grown = 2 * cap > n ? 2 * cap : n;
        FxEmitterLayer* b = (FxEmitterLayer*)plt_operator_new(grown * sizeof(FxEmitterLayer));
        if (!b) plt_fatal("fx_emitter_bind: no memory for %llu emitter layers", (unsigned long long)grown);
        // The byte copy hands the draw objects and particle arrays over to the new block, so the
        // old block is freed without releasing them.
        if (size) plt_memcpy(b, v->begin, size * sizeof(FxEmitterLayer));
        if (v->begin) plt_operator_delete(v->begin);
        v->begin = b;
        v->end = b + size;
        v->cap = b + grown;
    }
    plt_memset(v->end, 0, (n - size) * sizeof(FxEmitterLayer));
    v->end = v->begin + n;
}

// Every scalar to its reset value, but the world rows and the group mask.
void reset_scalars(FxInstance* i) {
    i->clip_id = 0;
    i->clip = nullptr;
    i->timeline = {};
    i->timeline.step = 1;
    i->timeline.last_jump_frame = -1;
    i->dirty = i->frame_delta_mode = i->restart_request = 0;
    i->open_d = 0;
    i->enabled = 1;
    i->open_e = 0;
    i->game_flag = 0;
    i->user_word = 0;
    i->open_f = 1;
    i->open_g = 0;
    i->mode_request = 0;
    for (float& p : i->position) p = 0;
    i->draw_depth_offset = 0;   // the programs' depth goes with the position
    i->scale[0] = i->scale[1] = 1;
    i->rotation = 0;
    for (float& c : i->colour) c = 1;
    i->scene_depth_flag_a = i->scene_depth_flag_b = 0;
    i->scene_depth_value_a = i->scene_depth_value_b = 0;
    i->layer_mask = 0;
    i->no_nodes = 0;
    plt_memset(i->open_i, 0, sizeof i->open_i);
    i->depth_bias = 0;
    plt_memset(i->open_j, 0, sizeof i->open_j);
    i->open_k = 0;
    i->items = {};
    // Points into the instance itself, so a byte copy of an instance would still refer to the
    // first one's items.
    i->draw_list = &i->items;
    i->transforms = nullptr;
    i->transform_count = i->transform_capacity = 0;
    i->group_id = i->group_depth = 0;
    i->item_extra = 0;
    i->mirrored = 0;
    i->secondary_key_from_clip_y = 0;
}

}  // namespace

// Scans the ascending table for the first entry that fits. A full map of 13 buckets asks for 26
// and gets 29. A request above the last entry is fatal.
uint64_t fx_map_prime_at_least(uint64_t n) {
    static const uint64_t kPrimes[] = {13,        29,        59,        127,        257,        541,       1109,
                                       2357,      5087,      10273,     20753,      42043,      85229,     172933,
                                       351061,    712697,    1447153,   2938679,    5967347,    12117689,  24607243,
                                       49969847,  101473717, 206062531, 418460329,  849795887,  1725587117, 3504151727ull};
    for (uint64_t p : kPrimes)
        if (p >= n) return p;
    plt_fatal("fx_map: %llu buckets are more than a map may have", (unsigned long long)n);
}

// Packs up to eight characters into one word and leaves the rest zero. An eight-character name
// needs no terminator, longer names that agree in their first eight get the same key, and null
// gives the key of an empty name.
uint64_t fx_name_key(const char* name) {
    uint8_t b[8] = {};
    for (int k = 0; name && k < 8 && name[k]; k++) b[k] = (uint8_t)name[k];
    return fx_rd64(b);
}

EffectManager* fx_manager_new(int32_t n) {
    EffectManager* m = (EffectManager*)plt_operator_new(sizeof(EffectManager));
    if (!m) plt_fatal("fx_manager_new: no memory for the effect manager");
    plt_memset(m, 0, sizeof *m);
    m->default_slot_count = kFxDefaultSlots;
    // The anchors are whole instances, so they are built like the pool's. Their node lists are
    // empty, so clearing them does not need the node pool to exist yet.
    for (FxInstance* anchor : {&m->active_anchor, &m->free_anchor}) {
        instance_construct(anchor);
        fx_instance_clear(anchor);
    }
    FxInstance* instances = (FxInstance*)counted_array(n, sizeof(FxInstance), "effect instances");
    for (int32_t k = 0; k < n; k++) {
        instance_construct(&instances[k]);
        fx_instance_clear(&instances[k]);
        fx_list_append(&m->free_anchor, &instances[k]);
    }
    m->instance_pool = instances;
    FxEmitter* emitters = (FxEmitter*)counted_array(n, sizeof(FxEmitter), "effect emitters");
    // There are as many emitters as instances. They stay zeroed here, with no reference, and get
    // their working defaults from fx_emitter_reset when they are handed out.
    for (int32_t k = 0; k < n; k++) fx_list_append(&m->emitter_free_anchor, &emitters[k]);
    m->emitter_pool = emitters;
    return m;
}

// Meant to run before any instance holds nodes: it zeroes every node with its links and allocates
// a new lock, so a later call would cut held nodes out of their lists.
void fx_node_pool_init() {
    plt_memset(&fx_node_anchor, 0, sizeof fx_node_anchor);
    plt_memset(fx_nodes, 0, sizeof fx_nodes);
    for (FxNode& n : fx_nodes) fx_list_append(&fx_node_anchor, &n);
    uint32_t* lock = (uint32_t*)plt_operator_new(sizeof(uint32_t));
    if (!lock) plt_fatal("fx_node_pool_init: no memory for the node pool's lock");
    *lock = 0;
    // Stored last, once the list is complete, because fx_instance_clear takes a non-null lock to
    // mean that the pool exists.
    fx_node_lock = lock;
}

// The last reference only sets the state to 2. The emitter stays on the active list and is still
// counted in emitter_count.
void fx_emitter_release(FxEmitter* e) {
    if (!e) return;
    uint32_t v = __atomic_load_n(&e->ref_count, __ATOMIC_ACQUIRE);
    // A failed exchange loads the current count into v, so the test for zero runs again in each
    // round and the count never drops below zero.
    do {
        if (v == 0) return;
    } while (!__atomic_compare_exchange_n(&e->ref_count, &v, v - 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE));
    if (v == 1) __atomic_store_n(&e->state, 2u, __ATOMIC_RELEASE);
}

void fx_emitter_add_ref(FxEmitter* e) {
    if (e) __atomic_add_fetch(&e->ref_count, 1u, __ATOMIC_ACQ_REL);
}

// Moves an emitter from the free to the active list, then resets and binds it outside the emitter
// lock. The two locks are taken one after the other, never nested. With no free emitter, *out is
// null.
void fx_emitter_create(FxEmitter** out, EffectManager* m, uint32_t resource_id, uint64_t item_set_name) {
    FxEmitter* e;
    {
        AppSpinGuard g(&m->emitter_lock);
        e = m->emitter_free_anchor.prev;
        if (e) {
            fx_list_unlink(e);
            fx_list_append(&m->emitter_active_anchor, e);
            m->emitter_count++;
            if (m->emitter_count > m->emitter_peak) m->emitter_peak = m->emitter_count;
        }
    }
    *out = e;
    if (!e) {
        // The exchange lets only the caller that turns the flag from 0 to 1 write the message, so
        // an exhausted pool does not fill the log.
        if (!__atomic_exchange_n(&m->emitters_exhausted_said, (uint8_t)1, __ATOMIC_ACQ_REL))
            plt_log("fx_emitter_create: all %llu effect emitters are in use; emitters asked for now stay empty",
                    (unsigned long long)((const uint64_t*)m->emitter_pool)[-1]);
        return;
    }
    // This reference belongs to the caller, who holds it through *out.
    fx_emitter_add_ref(e);
    fx_emitter_reset(e);
    // Stays null for an unknown resource. The emitter is then still handed out, but bound with no
    // layers.
    FxItemSet* set = nullptr;
    {
        AppSpinGuard g(&m->resource_lock);
        if (auto* n = fx_map_find(&m->resources, (int32_t)resource_id)) set = fx_resource_item_set(n->value, item_set_name);
    }
    fx_emitter_bind(e, resource_id, set);
}

void fx_emitter_reset(FxEmitter* e) {
    e->clock = 0;
    e->item_set = nullptr;
    e->play_mode = 0;
    e->state = 0;
    // Particles go first, while the arrays that list them still exist; the second loop then frees
    // those arrays and the draw objects.
    for (FxEmitterLayer* l = e->layers.begin; l != e->layers.end; l++) {
        for (FxParticle** p = l->particles.begin; p != l->particles.end; p++)
            if (*p) fx_particle_free(*p);
        l->particles.end = l->particles.begin;
    }
    for (FxEmitterLayer* l = e->layers.end; l != e->layers.begin;) {
        --l;
        counted_ref_release(&l->draw_object);
        fx_vector_free(&l->particles);
    }
    // The layer storage itself is kept, so the next bind can fill it again without allocating.
    e->layers.end = e->layers.begin;
    e->scale[0] = e->scale[1] = 1.0f;
    e->target = {};
    e->target.scale[0] = e->target.scale[1] = e->target.scale[2] = 1.0f;
    for (float& v : e->target.extra) v = 1.0f;
    e->current = e->target;   // a reused emitter starts without movement from its last placement
    e->group_mask = -1;
    e->enabled = 1;
    e->switch_a = e->switch_b = 0;
    e->keys_set = 0;
    e->primary_key = e->secondary_key = 0;
    e->depth_params = e->soft_fade = 0;
    e->depth_value = e->fade_value = 0;
    plt_memcpy(e->draw_params, fx_default_draw_params, sizeof e->draw_params);
    e->has_draw_objects = 0;
    e->hidden = e->frozen = 0;
    e->reset_request = 0;
    fx_shared_reset(&e->resource_ref);
}

void fx_emitter_bind(FxEmitter* e, uint32_t resource_id, FxItemSet* set) {
    fx_emitter_reset(e);
    e->resource_id = resource_id;
    e->item_set = set;
    const uint16_t n = set ? fx_item_set_count(set) : 0;
    // The reset has left no layers, so all n are new and zeroed, with no particles or draw object.
    layers_resize(&e->layers, n);
    // Each layer points at its record inside the item set rather than copying it: layer 2 starts 2
    // * kFxItemBytes after items. The set must therefore outlive the binding.
    for (uint16_t k = 0; k < n; k++) e->layers.begin[k].definition = set->items + (uint64_t)kFxItemBytes * k;
    FxSharedRef fresh = {nullptr, nullptr};
    if (set && fx_manager) fx_resource_instance_by_id(&fresh, fx_manager, (int32_t)resource_id, &set->base);
    FxSharedRef old = e->resource_ref;
    e->resource_ref = fresh;
    fx_shared_reset(&old);
}

void fx_draw_item_destroy(FxDrawItem* d) {
    release_resource(d->depth_texture.obj);
    release_resource(d->texture1.obj);
    release_resource(d->texture0.obj);
    counted_ref_release(&d->slot);
    counted_ref_release(&d->variant);
    fx_emitter_release(d->emitter);
    // The pointers are cleared so that the item does not keep addresses it no longer has a
    // reference to.
    d->emitter = nullptr;
    d->variant.obj = d->slot.obj = nullptr;
    d->texture0.obj = d->texture1.obj = d->depth_texture.obj = nullptr;
}

// Children go before their parent, since freeing the node loses its links. The caller must reset
// the root afterwards, as fx_instance_clear does.
void fx_instance_tree_destroy(RbNode* n) {
    if (!n) return;
    fx_instance_tree_destroy(n->left);
    fx_instance_tree_destroy(n->right);
    FxTreeEntry* e = (FxTreeEntry*)n;
    counted_ref_release(&e->object);
    plt_operator_delete(e);
}

// Returns an instance to its defaults and drops what it holds, leaving its reference count and its
// place in the manager's lists alone. It is used on new, reused and released instances, so it must
// also work on one that is already empty.
void fx_instance_clear(FxInstance* i) {
    while (FxNode* n = i->node_anchor.prev) {
        fx_list_unlink(n);
        if (!fx_node_lock) plt_fatal("fx_instance_clear: an instance holds nodes before the node pool exists");
        // Locked for one node at a time, and only for the append to the shared list.
        AppSpinGuard g(fx_node_lock);
        fx_list_append(&fx_node_anchor, n);
    }
    reset_scalars(i);
    fx_map_clear(&i->notice_list);
    fx_map_clear(&i->variant_selections);
    fx_map_clear(&i->nested_clips);
    fx_map_clear(&i->key_records);
    fx_map_clear(&i->variables);
    fx_map_clear(&i->node_overrides, [](FxNodeOverride& o) { fx_override_record_release(&o); });
    fx_map_clear(&i->keyed_slots, [](FxKeyedSlot& s) { fx_resource_pair_release(&s.first_resource, &s.second_resource); });
    fx_instance_tree_destroy(i->tree.root);
    i->tree = {};
    fx_map_clear(&i->texture_overrides, [](EngineResource*& r) { release_resource(r); });
    // This has to come before the maps are emptied, while their references still keep the
    // emitters. State 2 is set even on an emitter that someone else still references.
    for (FxEmitterMap* m : {&i->emitters, &i->retired_emitters})
        fx_map_each(m, [i](FxMapNode<uint64_t, FxEmitterSlot>* n) {
            FxEmitter* e = n->value.emitter;
            e->hidden = e->frozen = 0;
            // Emitters get the instance's last mask. That is why reset_scalars leaves the mask
            // alone and it returns to -1 only further down.
            e->group_mask = i->group_mask;
            __atomic_store_n(&e->state, 2u, __ATOMIC_RELEASE);
        });
    emitters_empty(&i->emitters);
    emitters_empty(&i->retired_emitters);
    app_callable_destroy(&i->callback_a);
    app_callable_destroy(&i->callback_b);
    app_callable_destroy(&i->callback_c);
    app_callable_destroy(&i->vertex_hook);
    plt_memcpy(i->world, kWorldRows, sizeof kWorldRows);
    i->group_mask = -1;
    draw_items_empty(&i->draw_items);
    draw_items_empty(&i->draw_items_b);
    fx_shared_reset(&i->resource_ref);
}

void fx_instance_bind(FxInstance* i, uint32_t resource_id, uint64_t effect_name) {
    i->resource_id = resource_id;
    EffectManager* m = fx_manager;
    FxEffectDef* def = nullptr;
    if (m) {
        AppSpinGuard g(&m->resource_lock);
        if (auto* n = fx_map_find(&m->resources, (int32_t)resource_id)) def = fx_resource_effect(n->value, effect_name);
    }
    // Null when there is no manager or the resource or effect is unknown. The instance remains
    // usable, without a definition.
    i->definition = def;
    i->clip = nullptr;
    // The new reference is taken before the old one is dropped, so binding to the same resource
    // again does not let go of it in between.
    FxSharedRef fresh = {nullptr, nullptr};
    if (m) fx_resource_instance_by_id(&fresh, m, (int32_t)resource_id, def ? &def->base : nullptr);
    FxSharedRef old = i->resource_ref;
    i->resource_ref = fresh;
    fx_shared_reset(&old);
}

// Only the list move happens under the instance lock; clearing and binding follow once the
// instance is off the free list. An exhausted pool gives a null handle, which fx_instance_add_ref
// and fx_instance_release accept.
FxHandle fx_instance_create(EffectManager* m, uint32_t resource_id, uint64_t effect_name) {
    FxInstance* i;
    bool exhausted = false;
    {
        AppSpinGuard g(&m->instance_lock);
        i = m->free_anchor.prev;
        if (!i) {
            exhausted = true;
        } else {
            fx_list_unlink(i);
            fx_list_append(&m->active_anchor, i);
            m->active_count++;
            if (m->active_count > m->active_peak) m->active_peak = m->active_count;
        }
    }
    if (exhausted) {
        if (!__atomic_exchange_n(&m->instances_exhausted_said, (uint8_t)1, __ATOMIC_ACQ_REL))
            plt_log("fx_instance_create: all %llu effect instances are in use; effects asked for now stay empty",
                    (unsigned long long)((const uint64_t*)m->instance_pool)[-1]);
        return FxHandle{nullptr};
    }
    FxHandle h = {i};
    __atomic_add_fetch(&i->ref_count, 1u, __ATOMIC_ACQ_REL);
    // The counter starts at zero and the new value is used, so the first instance gets id 1.
    i->instance_id = __atomic_add_fetch(&m->next_instance_id, 1u, __ATOMIC_RELAXED);
    fx_instance_clear(i);
    fx_instance_bind(i, resource_id, effect_name);
    // fx_instance_clear does not touch these two, so without this a reused instance would keep the
    // values of its last use.
    i->hold_nodes = m->default_hold_nodes;
    i->suspended = m->default_suspended;
    return h;
}

uint32_t fx_instance_add_ref(FxInstance* i) {
    return i ? __atomic_add_fetch(&i->ref_count, 1u, __ATOMIC_ACQ_REL) : 0;
}

void fx_instance_release(FxInstance* i) {
    if (!i) return;
    uint32_t v = __atomic_load_n(&i->ref_count, __ATOMIC_ACQUIRE);
    do {
        if (v == 0) return;   // a free instance holds no reference to drop
    } while (!__atomic_compare_exchange_n(&i->ref_count, &v, v - 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE));
    // v is the count before the drop, so only the caller that took it from 1 to 0 goes on to free
    // the instance.
    if (v != 1) return;
    // Most of the teardown is done here, before the instance lock is taken, which keeps the locked
    // part short.
    fx_instance_clear(i);
    fx_shared_reset(&i->resource_ref);
    EffectManager* m = fx_manager;
    AppSpinGuard g(&m->instance_lock);
    m->active_count--;
    // Lets the message be written again, since the pool now has a free instance and may run out
    // anew.
    m->instances_exhausted_said = 0;
    fx_list_unlink(i);
    // Catches anything attached since the first clear. If nodes are left, the node lock is taken
    // inside the instance lock, so no code may take the two in the opposite order.
    fx_instance_clear(i);
    fx_list_append(&m->free_anchor, i);
}

