// Vertex layouts and their NVN vertex state, the binding of a thread's vertex input, the registry
// of named layouts and the keyed state table.
#include "game/foundation/heaps.h"
#include "game/foundation/spin_lock.h"
#include "game/gfx/gfx_data.h"
#include "game/gfx/gfx_geometry.h"
#include "game/gfx/gfx_textures.h"
#include "platform_modules/plt.h"

// ---------------------------------------------------------------------------------------------
// Layouts

void rdr_vertex_format_to_nvn(uint32_t* out, uint32_t f, uint32_t count) {
    // Formats 2 to 13 index twelve consecutive bases, and each further component adds 12 to the
    // base: format 5 with 3 components gives vertex_format_bases[3] + 24. Anything outside the
    // ranges would index past those bases, so it yields 0 instead.
    if (f < 2 || f > 13 || count < 1 || count > 4) {
        *out = 0;
        return;
    }
    *out = gfx_data().vertex_format_bases[f - 2] + 12 * (count - 1);
}

void rdr_vertex_layout_from_formats(VertexLayout* l, const DataFormat* formats, uint32_t count) {
    // Without a list only the index and the name are written. The state loop below then runs on
    // the attribute_count already in the record, so the caller has to hand in a record whose count
    // is 0.
    if (!formats) {
        l->index = -1;
        plt_memset(l->name, 0, sizeof l->name);
        const char* name = gfx_data().empty_layout_name;
        const uint64_t n = plt_strlen(name);
        plt_memcpy(l->name, name, n < sizeof l->name ? n : sizeof l->name);
    } else {
        if (count > kLayoutAttributes)
            plt_fatal("rdr_vertex_layout_from_formats: %u attributes; a layout has at most %d", count,
                      kLayoutAttributes);
        l->attribute_count = count;
        l->stride = 0;
        l->gap_count = 0;
        // An empty list ends here with stride 0 and leaves the index and name untouched; the
        // registry sets them afterwards.
        if (count == 0) return;
        const GfxGameData& g = gfx_data();
        for (uint32_t i = 0; i < count; i++) {
            l->attributes[i] = formats[i];
            // The kind indexes the size table on the next lines, so an unknown one stops the
            // program before the read.
            if (formats[i].kind >= g.vertex_format_count)
                plt_fatal("rdr_vertex_layout_from_formats: vertex format %u is not in the format table (%u entries)",
                          formats[i].kind, g.vertex_format_count);
            // The offset is the stride summed so far: attributes of 12, 8 and 4 bytes get offsets
            // 0, 12 and 20 and leave a stride of 24. A gap advances the sum by its size in the
            // same way.
            l->offsets[i] = (uint8_t)l->stride;
            l->sizes[i] = (uint8_t)(g.vertex_format_sizes[formats[i].kind] * formats[i].count);
            l->stride += l->sizes[i];
            if (formats[i].kind == 0) l->gap_count++;
        }
    }
    // k numbers the attributes that are not gaps, so the states are packed while offsets and sizes
    // keep the list's numbering. With a gap at place 1 of three, attributes 0 and 2 fill states 0
    // and 1.
    uint32_t k = 0;
    for (uint32_t i = 0; i < l->attribute_count; i++) {
        const DataFormat a = l->attributes[i];
        if (a.kind == 0) continue;
        uint32_t format;
        rdr_vertex_format_to_nvn(&format, a.kind, a.count);
        // Separate arrangement: attribute k reads its own stream k from offset 0, and the stride
        // is that attribute's size alone.
        gdev_nvn(NvnSlot::VertexAttribStateSetStreamIndex, &l->separate_attributes[k], k);
        gdev_nvn(NvnSlot::VertexAttribStateSetFormat, &l->separate_attributes[k], format, 0);
        gdev_nvn(NvnSlot::VertexStreamStateSetStride, &l->separate_streams[k], l->sizes[i]);
        gdev_nvn(NvnSlot::VertexStreamStateSetDivisor, &l->separate_streams[k], 0);
        // Interleaved arrangement: every attribute reads stream 0 at its own offset. The whole
        // stride goes into all k stream states, because the vertex input binding passes as many
        // stream states as attributes.
        gdev_nvn(NvnSlot::VertexAttribStateSetStreamIndex, &l->interleaved_attributes[k], 0);
        gdev_nvn(NvnSlot::VertexAttribStateSetFormat, &l->interleaved_attributes[k], format, l->offsets[i]);
        gdev_nvn(NvnSlot::VertexStreamStateSetStride, &l->interleaved_streams[k], l->stride);
        gdev_nvn(NvnSlot::VertexStreamStateSetDivisor, &l->interleaved_streams[k], 0);
        k++;
    }
}

const VertexLayout* gdev_empty_layout() {
    // The static's initialiser runs once, on the first call; later calls return the same object,
    // which is never freed here.
    static VertexLayout* layout = [] {
        VertexLayout* l = gdev_new<VertexLayout>();
        rdr_vertex_layout_from_formats(l, nullptr, 0);
        return l;
    }();
    return layout;
}

// ---------------------------------------------------------------------------------------------
// Vertex input

void rdr_command_callback_helper(NvnCommandBuffer* cmd, const VertexBufferEntry* buffers, uint32_t n) {
    ThreadDrawState* t = gdev_thread_draw_state();
    const VertexLayout* l = t->layout;
    if (!l) plt_fatal("rdr_command_callback_helper: the thread has no current vertex layout");
    // Matches the number of states packed by rdr_vertex_layout_from_formats, which skips gaps.
    const uint32_t k = l->attribute_count - l->gap_count;
    const VertexLayout* x = t->extra_stream ? t->extra_layout : nullptr;
    if (t->extra_stream && !x) plt_fatal("rdr_command_callback_helper: an extra stream without a layout");
    const uint32_t e = x ? x->attribute_count : 0;
    // The patched copies below hold 16 states each, so k + e has to fit before anything is written
    // at k + i.
    if (k + e > kLayoutAttributes)
        plt_fatal("rdr_command_callback_helper: %u attributes and %u of the extra stream; NVN binds %d", k, e,
                  kLayoutAttributes);
    PltFrame frame;
    VertexBufferEntry* all = (VertexBufferEntry*)frame.alloc((uint64_t)(n + e) * sizeof(VertexBufferEntry));
    if (n) plt_memcpy(all, buffers, (uint64_t)n * sizeof(VertexBufferEntry));
    // Only the value 1 selects one stream per attribute; any other arrangement reads interleaved
    // data.
    const bool separate = t->stream_arrangement == 1;
    const NvnVertexStreamState* streams = separate ? l->separate_streams : l->interleaved_streams;
    const NvnVertexAttribState* attributes = separate ? l->separate_attributes : l->interleaved_attributes;
    if (!x) {
        gdev_nvn(NvnSlot::CommandBufferBindVertexAttribState, cmd, k, attributes);
        gdev_nvn(NvnSlot::CommandBufferBindVertexStreamState, cmd, k, streams);
    } else {
        // The layout is shared by everything drawn with it, so the extra stream's states are
        // appended to copies and the layout's own stay as they were.
        NvnVertexStreamState* s = (NvnVertexStreamState*)frame.alloc(sizeof l->interleaved_streams);
        NvnVertexAttribState* a = (NvnVertexAttribState*)frame.alloc(sizeof l->interleaved_attributes);
        plt_memcpy(s, streams, sizeof l->interleaved_streams);
        plt_memcpy(a, attributes, sizeof l->interleaved_attributes);
        for (uint32_t i = 0; i < e; i++) {
            s[k + i] = x->interleaved_streams[i];
            a[k + i] = x->interleaved_attributes[i];
            // Divisor 1 advances the extra data once per instance instead of once per vertex.
            gdev_nvn(NvnSlot::VertexStreamStateSetDivisor, &s[k + i], 1);
            // The copied states all point at stream 0, so each is moved behind the main ones: with
            // k = 3 and e = 2 the extra attributes read streams 3 and 4.
            gdev_nvn(NvnSlot::VertexAttribStateSetStreamIndex, &a[k + i], k + i);
        }
        gdev_nvn(NvnSlot::CommandBufferBindVertexAttribState, cmd, k + e, a);
        gdev_nvn(NvnSlot::CommandBufferBindVertexStreamState, cmd, k + e, s);
        const uint64_t gpu = gdev_gpu_address(t->extra_stream);
        // Each extra stream gets the same whole buffer, since the attribute offsets already pick
        // the field: 100 elements of 32 bytes give a size of 3,200. These entries start at n while
        // the attributes read from stream k, so the two line up when n equals k.
        for (uint32_t i = 0; i < e; i++) all[n + i] = {gpu, (uint64_t)t->extra_count * x->stride};
    }
    gdev_nvn(NvnSlot::CommandBufferBindVertexBuffers, cmd, 0, n + e, all);
}

// ---------------------------------------------------------------------------------------------
// The layout registry

uint32_t gdev_find_or_create_named(VertexLayoutRegistry* r, const DataFormat* formats, uint32_t count,
                                   const char* name, uint32_t flag) {
    if (!name || !*name) return kLayoutNoName;
    bool found;
    rdr_binding_table_lower_bound(&r->names, name, plt_strlen(name), &found);
    // A name already registered is refused even when its formats are the same, and nothing in the
    // registry changes.
    if (found) return kLayoutNameTaken;
    PltFrame frame;
    VertexLayout* scratch = frame.make<VertexLayout>();
    rdr_vertex_layout_from_formats(scratch, formats, count);
    for (VertexLayout* e = r->begin; e != r->end; e++)
        if (e->attribute_count == scratch->attribute_count && e->stride == scratch->stride &&
            plt_memcmp(e->attributes, scratch->attributes, 4ull * count) == 0) {
            // The entry's place: its index, except for the layout without attributes (index -1).
            const uint32_t index = (uint32_t)(e - r->begin);
            *rdr_name_table_find_or_add(&r->names, name) = index;
            // The entry keeps its first name and index; the new name only maps to it. Once any
            // registration sets bit 0, it stays set.
            e->flags |= flag & 1;
            return index;
        }
    // Indices stay below the two error values.
    constexpr uint64_t kMaxLayouts = kLayoutNameTaken;
    const uint64_t index = (uint64_t)(r->end - r->begin);
    if (index >= kMaxLayouts)
        plt_fatal("gdev_find_or_create_named: the registry holds %llu layouts", (unsigned long long)index);
    const uint64_t n = plt_strlen(name);
    plt_memcpy(scratch->name, name, n < sizeof scratch->name ? n : sizeof scratch->name);
    scratch->index = (int32_t)index;
    scratch->flags = flag & 1;
    // Capacity doubles, but is at least one more than the entries held, so an empty registry grows
    // to 1, then 2, then 4.
    if (r->end == r->cap) {
        uint64_t cap = 2 * (uint64_t)(r->cap - r->begin);
        if (cap < index + 1) cap = index + 1;
        if (cap > kMaxLayouts) cap = kMaxLayouts;
        VertexLayout* a = (VertexLayout*)plt_operator_new(cap * sizeof(VertexLayout));
        if (index) plt_memcpy(a, r->begin, index * sizeof(VertexLayout));
        // Growing moves every layout, so a VertexLayout pointer into the registry is valid only
        // until the next growth; an index stays valid.
        plt_operator_delete(r->begin);
        r->begin = a;
        r->end = a + index;
        r->cap = a + cap;
    }
    *r->end++ = *scratch;
    *rdr_name_table_find_or_add(&r->names, name) = index;
    return (uint32_t)index;
}

// Returns null for an unknown name. The result points into the registry's array, so it should not
// be kept across a registration that may grow it.
VertexLayout* gdev_vertex_layout_find(VertexLayoutRegistry* r, const char* name) {
    bool found;
    const int64_t at = rdr_binding_table_lower_bound(&r->names, name, plt_strlen(name), &found);
    return found ? r->begin + (uint32_t)r->names.entries[at].value : nullptr;
}

// ---------------------------------------------------------------------------------------------
// The keyed state table

namespace {

// A new array of twice the capacity (16 when empty) on the game heaps.
void* grown(uint64_t* capacity, uint64_t element, const char* what) {
    // The capacity is updated before the caller has moved anything, so callers copy by their own
    // element count. Freeing the old array is also left to them.
    const uint64_t cap = *capacity ? 2 * *capacity : 16;
    void* a = gmem_alloc(cap * element);
    if (!a) plt_fatal("gtex_keyed_object_get: the game heaps have no room for %llu %s", (unsigned long long)cap, what);
    *capacity = cap;
    return a;
}

}  // namespace

// Keys are sorted for a binary search, while objects stay in creation order and are reached
// through the key's position. The lock is held from the search to the end, so two threads asking
// for the same new key get one object; the object's init runs under it too.
KeyedStateObject* gtex_keyed_object_get(GfxDevice* device, uint32_t key) {
    KeyedStateTable& t = device->keyed;
    AppSpinGuard g(&t.lock);
    // Finds the first key not below the wanted one, which is also the insertion place: with keys
    // 10, 20 and 30, key 25 ends at lo = 2, in front of 30.
    uint64_t lo = 0, hi = t.key_count;
    while (lo < hi) {
        const uint64_t mid = lo + (hi - lo) / 2;
        if (t.keys[mid].key < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < t.key_count && t.keys[lo].key == key) return t.objects[t.keys[lo].position];
    // The new object's place is fixed here, before it exists; object_count must not change until
    // the append at the end.
    const uint32_t position = (uint32_t)t.object_count;
    if (t.key_count == t.key_capacity) {
        KeyedStateKey* a = (KeyedStateKey*)grown(&t.key_capacity, sizeof(KeyedStateKey), "keys");
        if (t.key_count) plt_memcpy(a, t.keys, t.key_count * sizeof(KeyedStateKey));
        // An array marked as not owned is left alone; after the first growth the table owns its
        // array and frees it next time.
        if (!t.keys_not_owned) gmem_free(t.keys);
        t.keys = a;
        t.keys_not_owned = 0;
    }
    // The ranges overlap, hence a move rather than a copy. A key above all others shifts nothing.
    if (lo < t.key_count) plt_memmove(&t.keys[lo + 1], &t.keys[lo], (t.key_count - lo) * sizeof(KeyedStateKey));
    t.keys[lo] = {key, position};
    t.key_count++;
    KeyedStateObject* o = gdev_new<KeyedStateObject>();
    o->ops = &gtex_keyed_state_class;
    // This local reference keeps the object alive through init and a possible growth of the array,
    // until the table has its own.
    gdev_ref(o);
    o->ops->init(o, key);
    if (t.object_count == t.object_capacity) {
        KeyedStateObject** a =
            (KeyedStateObject**)grown(&t.object_capacity, sizeof(KeyedStateObject*), "objects");
        // The new array takes its references before the old array's are released, so no object's
        // count drops to zero in between.
        for (uint64_t i = 0; i < t.object_count; i++) {
            a[i] = t.objects[i];
            gdev_ref(a[i]);
        }
        for (uint64_t i = 0; i < t.object_count; i++) gdev_release(t.objects[i]);
        if (!t.objects_not_owned) gmem_free(t.objects);
        t.objects = a;
        t.objects_not_owned = 0;
    }
    t.objects[t.object_count++] = o;
    // The table's reference is added before the local one is dropped, which leaves exactly the
    // table's; the caller gets a borrowed pointer.
    gdev_ref(o);
    gdev_release(o);
    return t.objects[position];
}
