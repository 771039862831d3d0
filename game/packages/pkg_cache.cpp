// The blob cache: small files kept in one 6 MiB arena, looked up by name and kind, aged on every
// use and evicted oldest first while more than 4 MiB are held. Compressed files stay compressed
// and are decoded per hit.
#include <cstring>

#include "game/foundation/spin_lock.h"
#include "game/packages/pkg_fs.h"
#include "game/packages/pkg_memory.h"
#include "game/services/stream.h"

namespace {

// The buffers hold 64 bytes, one for the terminator. Names are compared by this cut key, so two
// that agree in their first 63 characters are told apart by kind and source alone.
constexpr size_t kKeyChars = 63;

void make_key(char* out, const char* name) { pkg_lower_copy(out, kKeyChars + 1, name, kKeyChars); }

// Every listed entry but e that is not pinned grows one older (32767 + 1 pins it).
void age_others(BlobCache* c, BlobCacheEntry* e) {
    for (BlobCacheEntry* x = c->entries; x; x = x->next)
        if (x != e && x->age >= 0) x->age = (int16_t)(x->age + 1);
}

void unlink_entry(BlobCache* c, BlobCacheEntry* e) {
    (e->prev ? e->prev->next : c->entries) = e->next;
    if (e->next) e->next->prev = e->prev;
    e->prev = e->next = nullptr;
}

void fill_done(void* e) { pkg_cache_fill_done((BlobCacheEntry*)e); }

}  // namespace

bool pkg_cache_read(BlobCache* c, const char* name, uint32_t kind, uint32_t source, uint32_t offset, uint32_t count,
                    void* dest) {
    char key[kKeyChars + 1];
    make_key(key, name);
    AppSpinGuard g(&c->lock);
    for (BlobCacheEntry* e = c->entries; e; e = e->next) {
        if (strcmp(e->name, key) != 0 || e->kind != kind || e->source != source) continue;
        // A set stream means the fill has not finished and the data are not there yet; null data
        // mean it failed. Either way the caller must read the file itself.
        if (!e->data || e->stream.obj) return false;
        uint64_t limit = e->compressed ? e->unpacked : e->size;
        // Summed in 64 bits: offset 0xfffffff0 with count 0x20 makes 0x100000010 and is refused,
        // where 32 bits would wrap to 0x10 and pass.
        if ((uint64_t)offset + count > limit) return false;
        if (e->compressed) {
            StreamReadRequest r = {dest, e->data, offset, count, nullptr, e->size};
            if (!gsys_stream_read_copy(&r)) return false;
        } else {
            memcpy(dest, (const uint8_t*)e->data + offset, count);
        }
        if (e->age != kPkgCachePinned) e->age = 0;
        age_others(c, e);
        return true;
    }
    return false;
}

void pkg_cache_entry_evict(BlobCacheEntry* e) {
    if (e->stream.obj) {
        PackageFileSystem* fs = pkg_file_system;
        AppCallable done;
        app_callable_clear(&done);
        app_callable_fn_ptr(&done, fill_done);
        fs->ops->cancel_calls(fs, &e->stream, &done);
        app_callable_destroy(&done);
        fs->ops->cancel(fs, &e->stream);
        for (StreamHandle s = e->stream; s.obj; s = e->stream) {
            // The field is emptied before its reference is released, so the entry does not point
            // at a stream it no longer holds.
            e->stream.obj = nullptr;
            handle_stream_release(&s);
        }
    }
    if (e->data) {
        gmem_range_free(&pkg_blob_cache->arena, e->data);
        e->data = nullptr;
    }
}

void pkg_cache_discard(BlobCache*, BlobCacheEntry* e) {
    pkg_cache_entry_evict(e);
    // A fill under way still has the entry's address as its argument, so the entry is only marked
    // and pkg_cache_fill_done deletes it. The caller holds the cache lock and has the entry out of
    // the list.
    if (e->filling)
        e->evicted = 1;
    else
        plt_operator_delete(e);
}

void pkg_cache_fill_done(BlobCacheEntry* e) {
    BlobCache* c = pkg_blob_cache;
    StreamHandle s = {nullptr};
    {
        AppSpinGuard g(&c->lock);
        e->filling = 0;
        if (e->evicted) {
            plt_operator_delete(e);
            return;
        }
        StreamObject* f = e->stream.obj;
        const void* src = f ? (e->compressed ? f->stored_buffer : f->data) : nullptr;
        if (src && e->data && __atomic_load_n(&f->result, __ATOMIC_ACQUIRE) >= 0) {
            memcpy(e->data, src, e->size);
        } else if (e->data) {
            // A failed load gives its arena bytes back but leaves the entry listed; pkg_cache_read
            // then refuses it for want of data.
            gmem_range_free(&c->arena, e->data);
            e->data = nullptr;
        }
        // Emptying the stream field is what opens the entry to pkg_cache_read, so it follows the
        // copy. The reference moves to a local and is released once the lock is let go.
        s = e->stream;
        e->stream.obj = nullptr;
        if (e->age != kPkgCachePinned) e->age = 0;
    }
    handle_stream_release(&s);
}

void pkg_cache_insert(BlobCache* c, BlobCacheEntry* e) {
    e->prev = nullptr;
    e->next = c->entries;
    if (c->entries) c->entries->prev = e;
    c->entries = e;
    c->total += e->size;
    e->age = c->pin_new ? kPkgCachePinned : 0;
    age_others(c, e);
    // Victims need an age above 0, so neither pinned entries nor the new one at age 0 can go; when
    // no other is left the total stays over the limit. Among ages 3, 5 and 5 the first 5 from the
    // head goes.
    while (c->total > kPkgCacheTotal) {
        BlobCacheEntry* victim = nullptr;
        for (BlobCacheEntry* x = c->entries; x; x = x->next)
            if (x->age > 0 && (!victim || x->age > victim->age)) victim = x;
        if (!victim) break;
        unlink_entry(c, victim);
        c->total -= victim->size;
        pkg_cache_discard(c, victim);
    }
}

void pkg_cache_open(BlobCache* c, PackageFileSystem* fs, const char* path, uint32_t kind) {
    char key[kKeyChars + 1];
    make_key(key, path);
    const uint32_t source = pkg_archive_lookup(fs, path, kind);
    {
        AppSpinGuard g(&c->lock);
        for (BlobCacheEntry* e = c->entries; e; e = e->next)
            if (strcmp(e->name, key) == 0 && e->kind == kind && e->source == source) {
                if (c->pin_new) e->age = kPkgCachePinned;
                return;
            }
        if (!c->allow_new) return;
    }
    BlobCacheEntry* e = (BlobCacheEntry*)plt_operator_new(sizeof(BlobCacheEntry));
    memset(e, 0, sizeof *e);
    memcpy(e->name, key, sizeof key);
    e->kind = kind;
    pkg_fs_open(fs, &e->stream, path, kind, 1, 0, 2);
    StreamObject* s = e->stream.obj;
    e->source = s ? s->entry_id : source;
    bool fits = s && (s->size <= kPkgCacheMaxEntry || (s->compressed && s->stored_size <= kPkgCacheMaxEntry));
    if (fits) {
        s->cacheable = 1;
        e->compressed = s->compressed;
        // A compressed file of 300 stored and 900 unpacked bytes takes 300 bytes of the arena,
        // with size 300 and unpacked 900; reads are checked against the 900.
        e->size = s->compressed ? s->stored_size : s->size;
        e->unpacked = s->compressed ? s->size : 0;
        // An empty file still asks for one byte, so that null means the arena had no room.
        e->data = gmem_range_alloc(&c->arena, e->size ? e->size : 1, 16);
    }
    if (!fits || !e->data) {
        AppSpinGuard g(&c->lock);
        pkg_cache_discard(c, e);
        return;
    }
    AppCallable done;
    app_callable_clear(&done);
    app_callable_fn_ptr(&done, fill_done);
    // Set before the read is queued, as a worker may run the completion, which clears it, before
    // this thread goes on.
    e->filling = 1;
    if (s->compressed) {
        s->stored_buffer = pkg_alloc(s->stored_size, 32);
        if (!s->stored_buffer) plt_fatal("pkg: the game heaps have no %u bytes for a cache fill", s->stored_size);
        StreamHandle ref = {s};
        fs->ops->queue_read(fs, &ref, 0, s->stored_size, s->stored_buffer, kSubmitAppend, &done, (uint64_t)(uintptr_t)e, 1);
    } else {
        pkg_stream_load(s, kSubmitAppend, &done, (uint64_t)(uintptr_t)e);
    }
    app_callable_destroy(&done);
    AppSpinGuard g(&c->lock);
    pkg_cache_insert(c, e);
}
