// Opening files as stream objects, the per-frame update that runs the main-thread requests and
// returns released stream objects to the pool, and name-index files loaded as memory archives.
#include <cstring>

#include "game/foundation/spin_lock.h"
#include "game/packages/pkg_fs.h"
#include "game/packages/pkg_memory.h"
#include "game/services/stream.h"

namespace {

void set_name(StreamObject* s, const char* path) {
    size_t n = strnlen(path, kPkgNameBytes - 1);
    memcpy(s->name, path, n);
    s->name[n] = 0;
}

// The size of a loose file, opened and closed again; false when it cannot be opened.
bool loose_size(const char* path, uint32_t* size) {
    uint64_t h = 0;
    if (plt_fs_open_file(&h, path, PLT_FS_READ) != 0) return false;
    int64_t n = 0;
    // A file that opens but gives no size counts as empty. Sizes are clamped to 32 bits: -1
    // becomes 0 and 5 GiB becomes 0xffffffff.
    if (plt_fs_get_file_size(&n, h) != 0) n = 0;
    plt_fs_close_file(h);
    *size = n < 0 ? 0 : n > 0xffffffffll ? 0xffffffffu : (uint32_t)n;
    return true;
}

// Runs under the update lock for a stream whose recycle flag is set. The object itself stays in
// the streams array; position and stored_size are reset later, in pkg_stream_take.
void recycle(PackageFileSystem* fs, StreamObject* s) {
    if (s->owns_data) pkg_free(s->data);
    s->entry_id = kPkgNotFound;
    s->file = 0;
    s->size = 0;
    s->refs = 0;
    s->data = nullptr;
    s->owns_data = 0;
    s->result = 0;
    __atomic_store_n(&s->state, kStreamNone, __ATOMIC_RELAXED);
    s->cacheable = 0;
    s->pending = 0;
    s->hold = 0;
    s->compressed = 0;
    pkg_free(s->stored_buffer);
    s->stored_buffer = nullptr;
    memset(s->name, 0, sizeof s->name);
    {
        // queue_compressed appends to this list under the same lock. r->data has to go before r,
        // and the array is freed unless not_owned marks it as borrowed.
        AppSpinGuard g(&s->lock);
        StreamReadList& l = s->decodes;
        for (uint64_t i = 0; i < l.count; i++) {
            StreamReadRequest* r = l.items[i];
            pkg_free(r->data);
            gsys_stream_release(r->stream);
            plt_operator_delete(r);
        }
        if (!l.not_owned) pkg_free(l.items);
        l = {};
    }
    // Cleared before the object joins the free list: after that another thread may take it, and a
    // late clear could wipe out a newer request to recycle.
    __atomic_store_n(&s->recycle, (uint8_t)0, __ATOMIC_RELEASE);
    plt_mutex_lock(&fs->pool_lock);
    s->next_free = fs->free_streams;
    fs->free_streams = s;
    plt_mutex_unlock(&fs->pool_lock);
}

void build_index(void* a) { pkg_memory_index_build((MemoryArchive*)a); }

}  // namespace

// Pops the head of the free list, or gives null when the pool is empty. No reference is added, so
// the caller has to take one.
StreamObject* pkg_stream_take(PackageFileSystem* fs) {
    plt_mutex_lock(&fs->pool_lock);
    StreamObject* s = fs->free_streams;
    if (s) {
        fs->free_streams = s->next_free;
        s->next_free = nullptr;
        s->position = 0;
        s->stored_size = 0;
    }
    plt_mutex_unlock(&fs->pool_lock);
    return s;
}

void pkg_fs_open(PackageFileSystem* fs, StreamHandle* result, const char* path, uint32_t kind, uint32_t access,
                 uint32_t, uint32_t flags) {
    if (kind == kPkgKindDefault) kind = fs->default_kind;
    StreamObject* s = pkg_stream_take(fs);
    if (!s) {
        if (result) result->obj = nullptr;
        return;
    }
    pkg_stream_add_ref(s);
    StreamHandle held = {s};
    // A larger kind skips the lookups, and the stream is handed out in the state the pool left it
    // in; pkg_read refuses kStreamNone.
    if (kind <= kPkgKindDefault) {
        if (flags == 0 && pkg_blob_cache && (access == 1 || access == 4)) pkg_cache_open(pkg_blob_cache, fs, path, kind);
        uint32_t id = pkg_archive_lookup(fs, path, kind);
        if (access == 1 && id != kPkgNotFound) {
            uint64_t stored, unpacked, offset;
            // An id packs the archive's index into its top 8 bits and the entry into the low 24:
            // 0x02000105 is entry 0x105 of archive 2.
            pkg_image_entry(fs->archives.items[id >> 24], id & 0xffffff, &stored, &unpacked, &offset);
            s->kind = kind;
            s->entry_id = id;
            s->file = 0;
            s->access = 1;
            s->open_flags = flags;
            // unpacked is 0 for an entry stored plainly. Stored 300 and unpacked 1000 give size
            // 1000 and stored_size 300; stored 700 and unpacked 0 give 700 and 0.
            s->compressed = unpacked != 0;
            s->size = (uint32_t)(unpacked ? unpacked : stored);
            s->stored_size = unpacked ? (uint32_t)stored : 0;
            set_name(s, path);
            __atomic_store_n(&s->state, kStreamOpen, __ATOMIC_RELEASE);
        } else {
            uint32_t size = s->size;
            if (!loose_size(pkg_format_path(fs, kind, path), &size)) {
                // A missing file is no error for access 2, which starts at size 0. Access 1 tries
                // the path as given before it fails; other values go on with the size the stream
                // had.
                if (access == 2) {
                    size = 0;
                } else if (access == 1) {
                    if (!loose_size(path, &size)) {
                        handle_stream_release(&held);
                        if (result) result->obj = nullptr;
                        return;
                    }
                    kind = kPkgKindAsGiven;
                }
            }
            s->size = size;
            set_name(s, path);
            s->entry_id = kPkgNotFound;
            s->file = 0;
            s->kind = kind;
            s->access = access;
            s->open_flags = flags;
            s->compressed = 0;
            __atomic_store_n(&s->state, kStreamOpening, __ATOMIC_RELEASE);
        }
    }
    if (__atomic_load_n(&s->state, __ATOMIC_ACQUIRE) == kStreamOpening) pkg_fs_queue_open(fs, s);
    if (result) {
        // The caller's reference is added before held is dropped, so the count stays above zero in
        // between.
        pkg_stream_add_ref(s);
        result->obj = s;
    }
    handle_stream_release(&held);
}

void pkg_fs_update(PackageFileSystem* fs, uint32_t) {
    AppSpinGuard update(&fs->update_lock);
    pkg_io_run_main_list(fs);
    for (uint32_t i = 0; i < fs->stream_count; i++) {
        StreamObject* s = &fs->streams[i];
        if (__atomic_load_n(&s->recycle, __ATOMIC_ACQUIRE)) recycle(fs, s);
    }
}

void pkg_fs_frame() {
    PackageFileSystem* fs = pkg_file_system;
    fs->ops->update(fs, 0);
}

void pkg_name_index_load(PackageFileSystem* fs, FileHandle* result, const char* path, uint32_t, uint32_t kind,
                         uint32_t access, uint32_t mode) {
    result->obj = nullptr;
    StreamHandle st;
    // Flags 2 keeps pkg_fs_open from calling pkg_cache_open, which it does for flags 0.
    pkg_fs_open(fs, &st, path, kind, access, 0, 2);
    if (!st.obj) return;
    MemoryArchive* a = (MemoryArchive*)plt_operator_new(sizeof(MemoryArchive));
    memset(a, 0, sizeof *a);
    a->owns_data = 1;
    a->file_size = st.obj->size;
    a->data = pkg_alloc(a->file_size ? a->file_size : 1, 32);
    if (!a->data) plt_fatal("pkg_name_index_load: the game heaps have no %u bytes for %s", a->file_size, path);
    // If the read delivers nothing, these zeros give a count of 0, and pkg_memory_index_build
    // stops without an index.
    memset(a->data, 0, a->file_size < 16 ? a->file_size : 16);
    a->stream = st;
    pkg_read(st.obj, a->data, 0, a->file_size, mode, nullptr, 0, 0);
    // A ready stream has delivered its bytes, so the index is built at once; otherwise the build
    // is queued after the read.
    if (__atomic_load_n(&st.obj->state, __ATOMIC_ACQUIRE) == kStreamReady) {
        pkg_memory_index_build(a);
    } else {
        AppCallable build;
        app_callable_clear(&build);
        app_callable_fn_arg(&build, build_index, a);
        StreamHandle ref = st;
        fs->ops->queue_call(fs, &ref, mode, &build, 0, 1);
        app_callable_destroy(&build);
    }
    // memset left refs at 0, so this reference is the one that result owns.
    pkg_file_add_ref(a);
    result->obj = a;
}
