// Effect resources: the load of an effect file into an FxResource registered by id, the registry's
// queries, the shared instances of a resource's objects (cached weakly, each holding its
// children's), and the unload at a program change.
#include <algorithm>
#include <initializer_list>

#include "game/effects/fx.h"
#include "game/foundation/heaps.h"
#include "game/packages/pkg_fs.h"
#include "game/services/stream.h"

// Read atomically by fx_resource_build before each record and after each image entry. Once it is
// nonzero the build stops where it stands, and what has been built up to then stays registered.
uint8_t fx_load_abort;

namespace {

// ---------------------------------------------------------------------------------------------
// Shared references

struct SharedBlock {
    // The count must stay the first member: the operations below receive its address and cast it
    // back to the whole block.
    PltSharedCount c;
    FxResourceInstance* instance;
};

void block_nothing(PltSharedCount*) {}
// Ending the instance and freeing the block are separate steps, so a weak reference can still read
// the count after the instance is gone. The pointer is cleared before the instance is destroyed.
const PltSharedCountOps kBlockOps = {
    block_nothing,
    block_nothing,
    [](PltSharedCount* c) {
        FxResourceInstance* i = ((SharedBlock*)c)->instance;
        ((SharedBlock*)c)->instance = nullptr;
        if (i) i->ops->destroy(i);
    },
    [](PltSharedCount* c) { plt_operator_delete(c); },
};

// An owner reference more from a weak one; false once no owner is left.
bool weak_lock(PltSharedCount* c) {
    // Owners are counted from zero: 0 means one owner, 1 means two, and -1 means none. The
    // exchange succeeds only if the count is still the value tested, and a failed one reloads v
    // and tests again, so a count that has reached -1 is not brought back to life.
    int64_t v = __atomic_load_n(&c->owners, __ATOMIC_ACQUIRE);
    do {
        if (v == -1) return false;
    } while (!__atomic_compare_exchange_n(&c->owners, &v, v + 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Instances

// The objects whose instances this thread is building, innermost last. References nest no deeper.
constexpr int kNesting = 64;
// A per-thread stack of the ancestors of the instance under construction. instance_init pushes and
// pops it, and add_child reads it to stop cycles.
thread_local FxObject* t_building[kNesting];
thread_local int t_depth;

// An object enters the cache only after its children are built, so for A that refers to B that
// refers to A the cache could not end the recursion. This search does: the reference back to A is
// left out, which also keeps the two from owning each other for good.
bool building(const FxObject* o) {
    for (int k = 0; k < t_depth; k++)
        if (t_building[k] == o) return true;
    return false;
}

void instance_destroy(FxResourceInstance* i);
const FxResourceInstanceOps kInstanceOps = {
    instance_destroy,
    [](FxResourceInstance* i) {
        instance_destroy(i);
        plt_operator_delete(i);
    },
};

// Undoes instance_init: the release pairs with its acquire. The object is null when detach has
// already cut the instance off from an unloaded file, and then no release is made. Resetting a
// child may end that child's instance in turn.
void instance_destroy(FxResourceInstance* i) {
    if (FxObject* o = i->object) {
        o->ops->release(o);
        i->object = nullptr;
    }
    for (FxSharedRef* c = i->children.end; c != i->children.begin;) fx_shared_reset(--c);
    fx_vector_free(&i->children);
}

// Indexes come from the file, so one that is negative or past the table gives null, as does an
// empty slot; add_child ignores null.
FxObject* object_at(const FxResource* r, int32_t idx) {
    return idx >= 0 && idx < r->object_count && r->objects ? r->objects[idx] : nullptr;
}

void add_child(FxResourceInstance* i, FxResource* r, FxObject* ref) {
    if (!ref || building(ref)) return;
    // instance_init pushes onto t_building without a check of its own, so this test is what keeps
    // the push inside the 64 entries.
    if (t_depth == kNesting) {
        plt_log("fx: the references of effect object %u nest deeper than %d; the deeper ones are left out",
                i->object->index, kNesting);
        return;
    }
    FxSharedRef child = {nullptr, nullptr};
    fx_resource_instance_get(&child, r, ref);
    // The reference moves into the vector together with its owner count; child must not be reset
    // here, or the list would hold a reference it does not own.
    if (child.control) fx_vector_push(&i->children, child);
}

void instance_init(FxResourceInstance* i, FxResource* r, FxObject* o) {
    i->ops = &kInstanceOps;
    i->object = o;
    i->children = {};
    // The push must come before the children are visited, and every path through the switch must
    // reach the pop at the end, or later builds on this thread would see a stale ancestor.
    t_building[t_depth++] = o;
    o->ops->acquire(o);
    switch (fx_object_kind(o)) {
    case kFxKindEffect: {
        FxEffectDef* d = (FxEffectDef*)o;
        for (uint32_t j = 0; j < fx_effect_def_child_count(d); j++)
            add_child(i, r, object_at(r, (int32_t)fx_rd32(d->tables[7] + 4 * j)));
        break;
    }
    case kFxKindItemSet: {
        FxItemSet* s = (FxItemSet*)o;
        for (uint32_t k = 0; k < fx_item_set_count(s); k++) {
            // The reference is the 8-byte value at byte 8 of the item, and its low 32 bits are the
            // object index. A value of 0 means no reference here, while in the other two kinds
            // index 0 reaches object 0.
            const uint64_t v = fx_rd64(s->items + (uint64_t)kFxItemBytes * k + 8);
            if (v) add_child(i, r, object_at(r, (int32_t)(uint32_t)v));
        }
        break;
    }
    case kFxKindRefList: {
        FxRefList* l = (FxRefList*)o;
        // Entries are 16 bytes with the index at byte 8, so entry 2 is read at byte 40.
        for (int32_t j = 0; j < (int32_t)l->count; j++)
            add_child(i, r, object_at(r, (int32_t)fx_rd32(l->entries + 16ull * j + 8)));
        break;
    }
    default:
        break;
    }
    t_depth--;
}

// ---------------------------------------------------------------------------------------------
// Loading

// What the header names as the whole image's size, for a file read from its stream.
bool read_whole(FxResource* r, StreamObject* s, char* why, size_t n) {
    uint8_t* header = (uint8_t*)gmem_alloc(kFxHeaderBytes);
    if (!header) {
        plt_snprintf(why, n, "the game heaps have no room for its header");
        return false;
    }
    plt_memset(header, 0, kFxHeaderBytes);
    bool ok = pkg_read(s, header, 0, kFxHeaderBytes, kSubmitWait, nullptr, 0, 1);
    // Taken out before the header is freed, but trusted no further until the read's result has
    // been tested below.
    const uint32_t size = fx_rd32(header + 36);
    gmem_free(header);
    if (!ok) {
        plt_snprintf(why, n, "its header cannot be read");
        return false;
    }
    // The size must cover at least the header and may not exceed the stream. It may be smaller
    // than the stream, and then the bytes past it are not loaded.
    if (size < kFxHeaderBytes || size > s->size) {
        plt_snprintf(why, n, "its header gives %u bytes where the file holds %u", size, s->size);
        return false;
    }
    r->data = (uint8_t*)gmem_alloc(size);
    if (!r->data) {
        plt_snprintf(why, n, "the game heaps have no room for its %u bytes", size);
        return false;
    }
    // Set before the read, so that if the read fails the refusal path in fx_resource_load frees
    // the buffer.
    r->owns_data = 1;
    r->data_size = size;
    if (!pkg_read(s, r->data, 0, size, kSubmitWait, nullptr, 0, 1)) {
        plt_snprintf(why, n, "its %u bytes cannot be read", size);
        return false;
    }
    return true;
}

// The first record with a key keeps it. A later duplicate is not found by key, but it still sits
// in the objects table, which is where destruction finds it.
template <class V>
void register_first(FxMap<uint64_t, V>* m, uint64_t key, V value) {
    fx_map_find_or_insert(m, key, value);
}

void release_stream(StreamHandle& h) {
    if (h.obj) gsys_stream_release(h.obj);
    h.obj = nullptr;
}

// The bank's list of its image identifiers, ascending, for the draw update's bank check.
void list_images(FxResource* r) {
    fx_map_each(&r->images, [r](FxMapNode<uint64_t, FxImage*>* n) { fx_vector_push(&r->image_ids, n->key); });
    std::sort(r->image_ids.begin, r->image_ids.end);
}

void resource_destroy(FxResource* r) {
    // The objects go before the stream is released further down, because for a file used in place
    // r->data points into the stream's own bytes.
    fx_resource_objects_destroy(r);
    plt_mutex_finalize(&r->instances_lock);
    // Gives back the cache's weak references. A block that still has owners outlives the map and
    // the resource.
    fx_map_destroy(&r->instances, [](FxWeakRef& w) {
        if (w.control) plt_shared_release_weak(w.control);
    });
    fx_vector_free(&r->spare);
    fx_map_destroy(&r->text_tables);
    fx_map_destroy(&r->images);
    fx_map_destroy(&r->item_sets);
    fx_map_destroy(&r->defs);
    release_stream(r->stream);
    plt_operator_delete(r);
}

// Lets go of everything of r that the manager's live instances and any other holder still hold:
// instances bound to it are unbound, and shared instances left alive forget their objects.
void detach(EffectManager* m, FxResource* r) {
    {
        AppSpinGuard g(&m->instance_lock);
        for (FxInstance* i = m->active_anchor.prev; i; i = i->prev) {
            const FxResourceInstance* ri = i->resource_ref.object;
            // An instance is bound if either its definition or the object behind its shared
            // reference belongs to r. The object can already be null after an earlier detach,
            // hence the test.
            const bool bound = (i->definition && i->definition->base.owner == r) ||
                               (ri && ri->object && ri->object->owner == r);
            if (!bound) continue;
            i->definition = nullptr;
            i->clip = nullptr;
            i->timeline.handled_key = nullptr;   // both point into the file
            // Dropping the reference may end the shared instance, which calls release on its
            // object, so this has to happen while the file's objects still exist.
            fx_shared_reset(&i->resource_ref);
            // The per-node state holds nodes, keys, clips and assets of the file.
            fx_map_clear(&i->key_records);
            fx_map_clear(&i->nested_clips);
            for (FxEmitterMap* em : {&i->emitters, &i->retired_emitters})
                fx_map_each(em, [](FxMapNode<uint64_t, FxEmitterSlot>* n) { n->value.asset = nullptr; });
            i->items = {};
            i->transforms = nullptr;
            i->transform_count = i->transform_capacity = 0;
        }
    }
    {
        AppSpinGuard g(&m->emitter_lock);
        // The emitter stays in the active list with its resource id and loses its item set.
        for (FxEmitter* e = m->emitter_active_anchor.prev; e; e = e->prev)
            if (e->item_set && e->item_set->base.owner == r) fx_emitter_bind(e, e->resource_id, nullptr);
    }
    plt_mutex_lock(&r->instances_lock);
    fx_map_each(&r->instances, [](FxMapNode<FxObject*, FxWeakRef>* n) {
        PltSharedCount* c = n->value.control;
        // Takes a temporary owner so the instance cannot end while its object pointer is being
        // cleared; entries whose instance is already gone are skipped.
        if (!c || !weak_lock(c)) return;
        n->value.object->object = nullptr;
        // Adopts the owner that weak_lock added, without counting again. If the other owners left
        // in the meantime, this reset is the one that ends the instance.
        FxSharedRef held = {n->value.object, c};
        fx_shared_reset(&held);
    });
    plt_mutex_unlock(&r->instances_lock);
}

}  // namespace

// The caller's reference is emptied before the count drops, so a second reset does nothing. A
// result of -1 means this was the last owner: the instance ends, then the one weak reference that
// the owners hold together is given back, and the block can go once the cache's is gone too.
void fx_shared_reset(FxSharedRef* r) {
    PltSharedCount* c = r->control;
    r->object = nullptr;
    r->control = nullptr;
    if (!c) return;
    if (__atomic_sub_fetch(&c->owners, 1, __ATOMIC_ACQ_REL) == -1) {
        c->ops->zero_shared(c);
        plt_shared_release_weak(c);
    }
}

// The new owner is counted before the old reference is dropped. With dst equal to src and one
// owner the count goes 0, 1, 0; the other order would reach -1 and end the instance.
void fx_shared_assign(FxSharedRef* dst, const FxSharedRef* src) {
    if (src->control) __atomic_add_fetch(&src->control->owners, 1, __ATOMIC_ACQ_REL);
    FxSharedRef old = *dst;
    *dst = *src;
    fx_shared_reset(&old);
}

// A momentary answer: the last owner may leave right after it. Code that needs the instance must
// still take an owner with weak_lock.
bool fx_weak_expired(const FxWeakRef* r) {
    return !r->control || __atomic_load_n(&r->control->owners, __ATOMIC_ACQUIRE) == -1;
}

// Returns the cached instance of o with one more owner, or builds and caches a new one. The lock
// is held through the build, so two threads cannot build the same object's instance at once;
// building children comes back here on the same thread. A null o gives an empty reference.
void fx_resource_instance_get(FxSharedRef* out, FxResource* r, FxObject* o) {
    *out = {nullptr, nullptr};
    if (!o) return;
    plt_mutex_lock(&r->instances_lock);
    FxMapNode<FxObject*, FxWeakRef>* n = fx_map_find(&r->instances, o);
    if (n && !fx_weak_expired(&n->value)) {
        if (weak_lock(n->value.control)) *out = {n->value.object, n->value.control};
        plt_mutex_unlock(&r->instances_lock);
        return;
    }
    FxResourceInstance* i = (FxResourceInstance*)plt_operator_new(sizeof(FxResourceInstance));
    SharedBlock* b = (SharedBlock*)plt_operator_new(sizeof(SharedBlock));
    if (!i || !b) plt_fatal("fx: no memory for a shared effect instance");
    instance_init(i, r, o);
    // Zero owners on this scale means one, and that one is the reference handed to out.
    b->c = {&kBlockOps, 0, 0};
    b->instance = i;
    *out = {i, &b->c};
    __atomic_add_fetch(&b->c.weak, 1, __ATOMIC_ACQ_REL);   // the cache's weak reference
    // The children's instances may have grown the map: look the entry up again.
    n = fx_map_find(&r->instances, o);
    if (n) {
        // The entry found here is an expired one; its block loses the cache's weak reference
        // before the new block takes its place.
        if (n->value.control) plt_shared_release_weak(n->value.control);
        n->value = {i, &b->c};
    } else {
        fx_map_find_or_insert(&r->instances, o, FxWeakRef{i, &b->c});
    }
    plt_mutex_unlock(&r->instances_lock);
}

// Enters the id with a null resource if it is new. True means a resource is already registered
// under it; an id entered before but not yet loaded gives false.
bool fx_id_set_add(EffectManager* m, int32_t id) {
    if (!m) plt_fatal("fx_id_set_add: the effect system is not started");
    AppSpinGuard g(&m->resource_lock);
    return fx_map_find_or_insert(&m->resources, id, (FxResource*)nullptr)->value != nullptr;
}

// An unknown id is entered with a null resource, unlike in fx_resource_find, which leaves the map
// as it is. The lock stays held during the call so that an unload cannot take the resource out of
// the map meanwhile.
void fx_resource_instance_by_id(FxSharedRef* out, EffectManager* m, int32_t id, FxObject* o) {
    AppSpinGuard g(&m->resource_lock);
    FxResource* r = fx_map_find_or_insert(&m->resources, id, (FxResource*)nullptr)->value;
    if (r) fx_resource_instance_get(out, r, o);
    else *out = {nullptr, nullptr};
}

FxResource* fx_resource_find(EffectManager* m, int32_t id) {
    AppSpinGuard g(&m->resource_lock);
    auto* n = fx_map_find(&m->resources, id);
    return n ? n->value : nullptr;
}

template <class V>
static V lookup(const FxMap<uint64_t, V>* m, uint64_t key) {
    auto* n = fx_map_find(m, key);
    return n ? n->value : nullptr;
}
FxEffectDef* fx_resource_effect(const FxResource* r, uint64_t key) { return r ? lookup(&r->defs, key) : nullptr; }
FxItemSet* fx_resource_item_set(const FxResource* r, uint64_t key) { return r ? lookup(&r->item_sets, key) : nullptr; }
FxImage* fx_resource_image(const FxResource* r, uint64_t key) { return r ? lookup(&r->images, key) : nullptr; }
FxTextTable* fx_resource_text_table(const FxResource* r, uint64_t key) {
    return r ? lookup(&r->text_tables, key) : nullptr;
}

// Expects data that fx_file_check has accepted, since counts and offsets are used here without
// further tests. Records come first in the index, image entries after them.
void fx_resource_build(FxResource* r) {
    const uint8_t* d = r->data;
    const FxFileCounts c = fx_file_counts(d);
    r->object_count = (int32_t)c.objects;
    r->program_set_count = (int32_t)c.program_sets;
    for (FxObject*** table : {&r->objects, &r->program_sets}) {
        const uint64_t n = table == &r->objects ? c.objects : c.program_sets;
        *table = n ? (FxObject**)gmem_alloc(8 * n) : nullptr;
        if (n && !*table) plt_fatal("fx: the game heaps have no room for %llu effect objects", (unsigned long long)n);
        if (*table) plt_memset(*table, 0, 8 * n);
    }
    // Added to the offset in each object's header copy to turn it into an address. With the data
    // at 0x1000, 0x200 at byte 48 and an offset of 0x40, the copy receives 0x1240. The file's own
    // bytes are not changed.
    const uint64_t base = (uint64_t)(uintptr_t)d + fx_rd32(d + 48);
    uint32_t next_object = 0, next_program = 0;
    bool stopped = false;
    for (uint32_t t = 0; t < c.records; t++) {
        if (__atomic_load_n(&fx_load_abort, __ATOMIC_ACQUIRE)) {
            stopped = true;
            break;
        }
        const uint32_t at = fx_rd32(d + kFxHeaderBytes + kFxIndexEntryBytes * t + 16);
        const uint8_t* record = d + at;
        const uint32_t kind = fx_rd32(record + 12);
        FxObject* o = fx_object_build(r, t, record, at);
        if (o) {
            const uint64_t key = fx_rd64(record);
            if (kind == kFxKindEffect) register_first(&r->defs, key, (FxEffectDef*)o);
            if (kind == kFxKindItemSet) register_first(&r->item_sets, key, (FxItemSet*)o);
            if (kind == kFxKindTextTable) register_first(&r->text_tables, key, (FxTextTable*)o);
            const uint64_t rebased = fx_rd64(o->header_copy + 16) + base;
            plt_memcpy(o->header_copy + 16, &rebased, 8);
        }
        // Program sets have a table of their own and take no object number. Records of kinds
        // effect, program set, item set fill objects[0], program_sets[0] and objects[1]. A record
        // that built nothing still uses up its slot, which keeps later references by index
        // correct.
        if (kind == kFxKindProgramSet) r->program_sets[next_program++] = o;
        else r->objects[next_object++] = o;
    }
    uint32_t programs = 0;
    for (uint32_t k = 0; k < next_program; k++)
        if (r->program_sets[k]) programs += fx_program_set_programs((const FxProgramSet*)r->program_sets[k]);
    if (programs)
        plt_log("fx: the effect file's program sets ask for %u programs built from their descriptions; no such "
                "builder exists here, so the draws that use them get no program",
                programs);
    // After a stop the slots not reached stay null from the clearing above, and image_ids stays
    // empty.
    if (stopped || __atomic_load_n(&fx_load_abort, __ATOMIC_ACQUIRE)) return;
    for (uint32_t t = c.records; t < c.records + c.images; t++) {
        const uint8_t* entry = d + kFxHeaderBytes + kFxIndexEntryBytes * t;
        if (fx_rd32(entry + 12) == kFxKindImage) {
            FxImage* i = fx_image_build(r, t, entry);
            register_first(&r->images, fx_rd64(entry), i);
            // The image's offset is a signed 32-bit value, so it is sign-extended before the
            // addition and may point below the base.
            const uint64_t rebased = base + (uint64_t)(int64_t)(int32_t)fx_rd32(entry + 20);
            plt_memcpy(i->base.header_copy + 16, &rebased, 8);
            r->objects[next_object] = &i->base;
        }
        // Counted for entries of another kind too, so that the images after them keep their index.
        next_object++;
        if (__atomic_load_n(&fx_load_abort, __ATOMIC_ACQUIRE)) break;
    }
    list_images(r);
}

void fx_resource_objects_destroy(FxResource* r) {
    fx_vector_free(&r->image_ids);
    // No table means nothing was built, as for a refused file. The pointers are cleared after the
    // frees, so a second call skips this part.
    if (r->objects) {
        for (int32_t k = 0; k < r->object_count; k++)
            if (FxObject* o = r->objects[k]) o->ops->destroy(o);
        for (int32_t k = 0; k < r->program_set_count; k++)
            if (FxObject* o = r->program_sets[k]) o->ops->destroy(o);
        gmem_free(r->objects);
        gmem_free(r->program_sets);
        r->objects = r->program_sets = nullptr;
    }
    // Data used in place belongs to the stream and is left to it. The free comes after the
    // objects' destruction because they refer to these bytes.
    if (r->owns_data) gmem_free(r->data);
    r->data = nullptr;
    r->owns_data = 0;
}

void fx_resource_load(EffectManager* m, int32_t id, const StreamHandle* stream, int32_t options) {
    if (!m) plt_fatal("fx_resource_load: the effect system is not started");
    { AppSpinGuard wait(&m->resource_lock); }
    FxResource* r = (FxResource*)plt_operator_new(sizeof(FxResource));
    if (!r) plt_fatal("fx_resource_load: no memory for an effect resource");
    plt_memset(r, 0, sizeof *r);
    // The lock has to be recursive: fx_resource_instance_get holds it while it builds children,
    // which call it again for the same resource.
    plt_mutex_init(&r->instances_lock, true, 0);
    StreamObject* s = stream ? stream->obj : nullptr;
    if (s) {
        // Two references: one goes to r->stream and lasts until resource_destroy, the other covers
        // this function and is released near its end. The manager's stream map takes a third of
        // its own.
        pkg_stream_add_ref(s);
        pkg_stream_add_ref(s);
        r->stream.obj = s;
        gsys_stream_wait(s);
    }
    char why[192] = "it has no stream";
    bool ok = false;
    // A stream whose bytes are already in memory is used in place, with owns_data left at 0;
    // otherwise read_whole makes a copy that the resource owns.
    if (s && s->data) {
        r->data = (uint8_t*)s->data;
        r->data_size = s->size;
        ok = fx_file_check(r->data, r->data_size, why, sizeof why);
    } else if (s) {
        ok = read_whole(r, s, why, sizeof why) && fx_file_check(r->data, r->data_size, why, sizeof why);
    }
    if (ok) {
        fx_resource_build(r);
        if (options & 1)
            fx_map_each(&r->item_sets, [r](FxMapNode<uint64_t, FxItemSet*>* n) {
                FxItemSet* set = n->value;
                // The counter lets the first caller alone create the set's own instance; later
                // ones see a nonzero value and leave.
                if (__atomic_fetch_add(&set->instantiated, 1u, __ATOMIC_ACQ_REL) != 0) return;
                FxSharedRef fresh;
                fx_resource_instance_get(&fresh, r, &set->base);
                FxSharedRef old = set->instance;
                // Ownership moves from fresh into the set, and the reference it replaces is
                // dropped last.
                set->instance = fresh;
                fx_shared_reset(&old);
            });
    } else {
        plt_log("fx_resource_load: the effect file %s is refused: %s; effects of id %d stay empty",
                s ? s->name : "(none)", why, id);
        // The resource is still registered below, but empty, so lookups by key in it return null
        // instead of failing.
        if (r->owns_data) gmem_free(r->data);
        r->data = nullptr;
        r->data_size = 0;
        r->owns_data = 0;
    }
    if (s) gsys_stream_release(s);
    AppSpinGuard g(&m->resource_lock);
    fx_map_find_or_insert(&m->resources, id, (FxResource*)nullptr)->value = r;
    auto* kept = fx_map_find_or_insert(&m->streams, id, StreamHandle{nullptr});
    // The new stream is referenced and stored before the old one is released, so loading the same
    // stream again under this id does not let it go in between.
    StreamHandle old = kept->value;
    if (s) pkg_stream_add_ref(s);
    kept->value.obj = s;
    release_stream(old);
}

void fx_resource_unload(EffectManager* m, int32_t id) {
    FxResource* r;
    {
        // The entry leaves the map first, so lookups by id stop finding the resource before it is
        // taken apart, and the lock is free again before the longer work below.
        AppSpinGuard g(&m->resource_lock);
        auto* n = fx_map_find(&m->resources, id);
        if (!n) return;
        r = n->value;
        n->value = nullptr;
        fx_map_erase(&m->resources, n);
    }
    // Null for an id that was entered without a load; then there is nothing to take apart.
    if (r) {
        // Must precede the destruction: live instances and emitters still point at the file's
        // objects until they are detached.
        detach(m, r);
        resource_destroy(r);
    }
    if (auto* n = fx_map_find(&m->streams, id)) {
        // Copied out because erasing the node ends the handle stored in it. This is the manager's
        // own reference; the resource's went with resource_destroy.
        StreamHandle h = n->value;
        fx_map_erase(&m->streams, n);
        release_stream(h);
    }
}
