/*
 * Turns file names into textures in two stages, using a fixed key array for slots and a linked map
 * from name to entry. A request claims a slot, starts the load through the g_files table and
 * enters the name in the map; a later lookup that finds the load complete builds the texture,
 * frees the file bytes and marks the entry ready. The key array tells which slots are free, while
 * the map answers every lookup by name. Construction must come before any request, and destruction
 * frees the map and releases the textures.
 */
#include "game/app/texture_registry.h"

#include <cstring>

#include "game/app/app.h"
#include "game/app/program_files.h"
#include "game/foundation/handle_table.h"
#include "game/foundation/heaps.h"
#include "game/textures/glyph_trace.h"
#include "game/util/file_calls.h"
#include "game/util/resource.h"

// Free slots are recognised by this array's address, so code that clears a key must store this
// very object and not another empty literal.
const char gutil_texreg_empty_key[] = "";

namespace {

constexpr char kTextureName[] = "texreg";

// The application's loader once it has one, else the running program's picture group.
PkgLoader* files_loader() { return app_loader ? app_loader : current_loader[2]; }

const TexRegFiles kGameFiles = {
    [](const char* name) {
        PkgLoader* l = files_loader();
        // With no loader the size is 0, which gutil_lookup_b reports as kTexRegNoFile.
        return l ? (int32_t)gutil_file_size(l, name) : 0;
    },
    [](const char* name, void** block, int32_t size) {
        PkgLoader* l = files_loader();
        return l ? gutil_file_load(l, name, block, size) : 0;
    },
    [](int32_t id) { return gutil_return_true(files_loader(), id) != 0; },
    [](RefHandle* out, const void* data, uint32_t size) {
        handle_texture_from_memory(out, handle_table_instance(), 2, kTextureName, data, size, 1);
    },
};
const TexRegFiles* g_files = &kGameFiles;

void map_destroy(TexRegMap* m) {
    for (TexRegNode* n = m->head.next; n != &m->head;) {
        // The link is read before the node is freed, because the node's memory is gone afterwards.
        TexRegNode* next = n->next;
        ncls_heap_free(m->heap, n);
        n = next;
    }
    m->head.next = m->head.prev = &m->head;
    m->count = 0;
}
void map_destroy_free(TexRegMap* m) {
    map_destroy(m);
    ncls_heap_free(m->heap, m);
}
const TexRegMapOps kMapOps = {map_destroy, map_destroy_free};

TexRegNode* map_find(TexRegMap* m, const char* name) {
    if (!m) return nullptr;
    for (TexRegNode* n = m->head.next; n != &m->head; n = n->next)
        if (n->name == name) return n;
    return nullptr;
}

// A name already present gets its entry pointer replaced, so the list never holds two nodes for
// one name; a new node goes in right after the sentinel.
void map_insert(TexRegMap* m, const char* name, TexRegEntry* e) {
    if (!m) return;
    if (TexRegNode* n = map_find(m, name)) {
        n->entry = e;
        return;
    }
    auto* n = (TexRegNode*)ncls_heap_alloc(m->heap, sizeof(TexRegNode), 8);
    if (!n) return;   // the name is then not found, its slot stays taken
    *n = {m->head.next, &m->head, name, e};
    m->head.next->prev = n;
    m->head.next = n;
    m->count++;
}

}  // namespace

RefHandle* gutil_handle_assign_raw(RefHandle* dst, EngineResource* obj) { return handle_assign_raw(dst, obj); }
RefHandle* gutil_handle_copy_assign(RefHandle* dst, const RefHandle* src) { return handle_assign(dst, src); }
void gutil_handle_set(RefHandle* dst, const RefHandle* src) {
    if (src) {
        gutil_handle_copy_assign(dst, src);
    } else {
        gutil_handle_assign_raw(dst, nullptr);
    }
}
void gutil_handle_swap(uint64_t* a, uint64_t* b) {
    const uint64_t t = *a;
    *a = *b;
    *b = t;
}

// The pointer itself is kept, so the caller's table must outlive its use here.
void gutil_texreg_files_set(const TexRegFiles* files) { g_files = files ? files : &kGameFiles; }

void gutil_texreg_construct(TexRegistry* r, NclsHeap* book_heap, NclsHeap* data_heap) {
    r->book_heap = book_heap;
    r->data_heap = data_heap;
    r->map = nullptr;
    // The handles are made empty before anything can fail, because the failure path below runs the
    // destructor, which releases all of them.
    for (TexRegEntry& e : r->entries) handle_init_null(&e.texture);
    if (auto* m = (TexRegMap*)ncls_heap_alloc(book_heap, 88, 8)) {
        static_assert(sizeof(TexRegMap) <= 88);
        *m = {&kMapOps, book_heap, 1, 0, {}};
        m->head.next = m->head.prev = &m->head;
        r->map = m;
    }
    if (r->map && r->map->valid) {
        r->ok = 1;
        for (const char*& k : r->keys) k = gutil_texreg_empty_key;
        return;
    }
    gutil_texreg_destruct(r);
    r->ok = 0;
}

void gutil_texreg_destruct(TexRegistry* r) {
    if (r->map) {
        // This frees only the nodes; the map block is freed on the next line, so destroy_free here
        // would free it twice.
        r->map->ops->destroy(r->map);
        ncls_heap_free(r->book_heap, r->map);
        r->map = nullptr;
    }
    for (const char*& k : r->keys) k = gutil_texreg_empty_key;
    for (int i = kTexRegSlots - 1; i >= 0; i--) handle_release(&r->entries[i].texture);
}

void gutil_texreg_set_flag(TexRegistry* r, const char* name, uint32_t flag) {
    if (TexRegNode* n = map_find(r->map, name)) n->entry->keep = flag & 1;
}

uint32_t gutil_lookup_a(TexRegistry* r, const char* name) {
    TexRegNode* n = map_find(r->map, name);
    if (!n) return kTexRegUnknown;
    TexRegEntry& e = *n->entry;
    if (e.state == 0) return kTexRegReady;
    if (e.state != 1) return kTexRegFailed;
    // An unfinished load changes nothing, so the same name can be polled again.
    if (!g_files->complete(e.load_id)) return kTexRegLoading;
    gutil_handle_assign_raw(&e.texture, nullptr);
    RefHandle made;
    g_files->texture(&made, e.data, e.size);
    if (glyph_trace_on()) glyph_trace_texture_file(made.obj, e.name);
    // The entry takes its own reference here, and the local one is dropped next, leaving the
    // texture held by the entry.
    gutil_handle_copy_assign(&e.texture, &made);
    handle_release(&made);
    // The file bytes must last until the texture call has returned; clearing the pointer then
    // leaves no stale address in the entry.
    gmem_free(e.data);
    e.data = nullptr;
    e.state = 0;
    return kTexRegReady;
}

uint32_t gutil_lookup_b(TexRegistry* r, const char* name, uint32_t flag) {
    // This reaches only names already in the map; a new name gets its flag when its entry is
    // filled below.
    gutil_texreg_set_flag(r, name, flag);
    if (const uint32_t s = gutil_lookup_a(r, name); s != kTexRegUnknown) return s;
    int i = 0;
    while (i < kTexRegSlots && r->keys[i] != gutil_texreg_empty_key) i++;
    // With keys 0 to 63 all taken, i stops at 64 and the request is refused before any file is
    // touched.
    if (i == kTexRegSlots) return kTexRegNoRoom;
    r->keys[i] = name;
    // Every failure after the key is stored goes through here, so the slot is free again and a
    // later request retries the file.
    const auto give_back = [&](uint32_t status) {
        r->keys[i] = gutil_texreg_empty_key;
        return status;
    };
    const int32_t size = g_files->size(name);
    if (size <= 0) return give_back(kTexRegNoFile);
    // The block is reserved as the data heap's share of the file; the file layer delivers the
    // bytes in a game-heap block of its own, so the reserved one is given back at once.
    void* reserved = ncls_heap_alloc(r->data_heap, (uint32_t)size & 0x7fffffffu, 16);
    if (!reserved) return give_back(kTexRegNoRoom);
    void* data = nullptr;
    const int32_t id = g_files->load(name, &data, size);
    ncls_heap_free(r->data_heap, reserved);
    if (id <= 0 || !data) {
        gmem_free(data);
        return give_back(kTexRegFailed);
    }
    TexRegEntry& e = r->entries[i];
    e.load_id = id;
    e.state = 1;
    e.name = name;
    gutil_handle_assign_raw(&e.texture, nullptr);
    e.keep = flag & 1;
    e.data = data;
    e.size = (uint32_t)size;
    // The map stores an address inside r, so the registry must not be moved or copied while it is
    // in use.
    map_insert(r->map, name, &e);
    // On a first request this 0 means the load was accepted, and the handle is still empty. A
    // second call returns 1 while the load runs; once it is complete, the call makes the texture
    // and returns 0 again.
    return kTexRegReady;
}
