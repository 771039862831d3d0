/*
 * Keeps a whole name-index file in memory as a reference-counted archive and finds its entries by
 * name. pkg_memory_index_build checks the file, copies its records out and sorts them; lookups,
 * reads and opens then share one binary search. Slots of the file system hold archives, each with
 * a reference of its own. The built flag ties the ends of an archive's life together: the build
 * sets it as its last step, and pkg_file_release waits for it before freeing anything.
 */
#include <algorithm>
#include <cstring>

#include "game/packages/pkg_bytes.h"
#include "game/packages/pkg_data.h"
#include "game/packages/pkg_fs.h"
#include "game/packages/pkg_memory.h"
#include "game/services/stream.h"

namespace {

constexpr int64_t kBuildPoll = 100000;

}  // namespace

uint32_t pkg_file_add_ref(MemoryArchive* a) { return a ? __atomic_add_fetch(&a->refs, 1u, __ATOMIC_ACQ_REL) : 0; }

void pkg_file_release(MemoryArchive* a) {
    if (!a) return;
    // The loop lets a release at zero change nothing instead of wrapping. v keeps the count from
    // before the step: 2 means another holder remains, 1 means this call frees the archive.
    uint32_t v = __atomic_load_n(&a->refs, __ATOMIC_ACQUIRE);
    do {
        if (v == 0) return;
    } while (!__atomic_compare_exchange_n(&a->refs, &v, v - 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE));
    if (v != 1) return;
    // The index build runs from the read's completion; it marks the archive built also when the
    // file gave no index, so the wait ends either way.
    if (!__atomic_load_n(&a->built, __ATOMIC_ACQUIRE)) {
        if (a->stream.obj) gsys_stream_wait(a->stream.obj);
        // The stream wait does not prove that the build has finished, so the flag itself is
        // polled; freeing earlier would take the data from under the build.
        while (!__atomic_load_n(&a->built, __ATOMIC_ACQUIRE)) {
            plt_yield_thread();
            plt_sleep_thread(kBuildPoll);
        }
    }
    pkg_free(a->records);
    pkg_free(a->order);
    if (a->owns_data) pkg_free(a->data);
    for (StreamHandle s = a->stream; s.obj; s = a->stream) {
        a->stream.obj = nullptr;
        handle_stream_release(&s);
    }
    plt_operator_delete(a);
}

// ---------------------------------------------------------------------------------------------
// The name index

namespace {

constexpr size_t kKeyBytes = 116;

uint64_t rd64(const uint8_t* p) { return pkg_rd64(p); }
uint32_t rd32(const uint8_t* p) { return pkg_rd32(p); }

void make_key(char* key, const char* path) { pkg_lower_copy(key, kKeyBytes, path, kKeyBytes); }

// Records are compared as stored; only the requested path goes through make_key. hi is exclusive,
// so with count 5 the first probe is 2, and a larger key goes on with 3 to 4. An archive without
// an index has null records and finds nothing.
const NameIndexRecord* find(const MemoryArchive* a, const char* path) {
    if (!a || !a->records) return nullptr;
    char key[kKeyBytes];
    make_key(key, path);
    uint32_t lo = 0, hi = a->count;
    while (lo < hi) {
        uint32_t mid = (lo + hi - 1) >> 1;
        if (pkg_name_key_less(key, a->records[mid].name))
            hi = mid;
        else if (pkg_name_key_less(a->records[mid].name, key))
            lo = mid + 1;
        else
            return &a->records[mid];
    }
    return nullptr;
}

// Builds nothing from a file whose records do not fit it; false with a log line.
bool records_valid(const uint8_t* d, uint64_t size, uint64_t at, uint32_t count) {
    // Divides instead of multiplying, and tests at first, so the subtraction cannot wrap.
    if (at > size || (size - at) / sizeof(NameIndexRecord) < count) {
        plt_log("pkg: a memory archive of %llu bytes declares %u records that do not fit it; nothing is built",
                (unsigned long long)size, count);
        return false;
    }
    for (uint32_t i = 0; i < count; i++) {
        NameIndexRecord r;
        memcpy(&r, d + at + i * sizeof r, sizeof r);
        if (r.data_offset > size || r.size > size - r.data_offset) {
            plt_log("pkg: record %u of a memory archive lies outside its %llu bytes; nothing is built", i,
                    (unsigned long long)size);
            return false;
        }
    }
    return true;
}

}  // namespace

// Compares the 116 bytes as fourteen 64-bit numbers and one 32-bit number, which need not be
// alphabetical order. The sort in the build and the search in find have to share this rule, or
// names go missing.
bool pkg_name_key_less(const char* a, const char* b) {
    const uint8_t* x = (const uint8_t*)a;
    const uint8_t* y = (const uint8_t*)b;
    for (int i = 0; i < 14; i++) {
        uint64_t p = rd64(x + 8 * i), q = rd64(y + 8 * i);
        if (p != q) return p < q;
    }
    return rd32(x + 112) < rd32(y + 112);
}

void pkg_memory_index_build(MemoryArchive* a) {
    pkg_free(a->order);
    a->order = nullptr;
    const uint8_t* d = (const uint8_t*)a->data;
    const PkgData& pd = pkg_data();
    uint64_t magic = a->file_size >= 16 ? rd64(d) : 0;
    uint32_t count = a->file_size >= 16 ? rd32(d + 8) : 0;
    bool form_a = magic == pd.memory_magic_a, form_b = magic == pd.memory_magic_b;
    // Form b puts a 16-bit order number per record ahead of the records, padded to four bytes: 3
    // records give 16 + 6 + 2 = 24, and 4 records give 16 + 8 = 24.
    uint64_t at = 16 + (form_b ? 2ull * count + (count & 1 ? 2 : 0) : 0);
    if (count == 0 || !(form_a || form_b) || !records_valid(d, a->file_size, at, count)) {
        __atomic_store_n(&a->built, (uint8_t)1, __ATOMIC_RELEASE);
        return;
    }
    NameIndexRecord* records = (NameIndexRecord*)pkg_alloc((uint64_t)count * sizeof(NameIndexRecord), 32);
    uint16_t* order = (uint16_t*)pkg_alloc(2ull * count, 32);
    if (!records || !order) plt_fatal("pkg: the game heaps have no room for the index of a memory archive");
    memcpy(records, d + at, (uint64_t)count * sizeof(NameIndexRecord));
    for (uint32_t i = 0; i < count; i++) order[i] = form_b ? (uint16_t)(d[16 + 2 * i] | d[17 + 2 * i] << 8) : (uint16_t)i;
    // Sorted by key with the order numbers moved alongside; equal keys keep no defined order.
    struct Pair {
        NameIndexRecord r;
        uint16_t o;
    };
    Pair* p = (Pair*)pkg_alloc((uint64_t)count * sizeof(Pair), 32);
    if (!p) plt_fatal("pkg: the game heaps have no room to sort the index of a memory archive");
    for (uint32_t i = 0; i < count; i++) p[i] = {records[i], order[i]};
    std::sort(p, p + count, [](const Pair& x, const Pair& y) { return pkg_name_key_less(x.r.name, y.r.name); });
    for (uint32_t i = 0; i < count; i++) {
        records[i] = p[i].r;
        order[i] = p[i].o;
    }
    pkg_free(p);
    a->count = count;
    a->order = order;
    a->records = records;
    for (StreamHandle s = a->stream; s.obj; s = a->stream) {
        a->stream.obj = nullptr;
        handle_stream_release(&s);
    }
    // This is the last touch of the archive: a releasing thread may delete it as soon as it sees
    // the flag, and the release order makes the arrays visible to that thread first.
    __atomic_store_n(&a->built, (uint8_t)1, __ATOMIC_RELEASE);
}

uint32_t pkg_name_lookup(const MemoryArchive* a, const char* path) {
    const NameIndexRecord* r = find(a, path);
    return r ? r->size : 0;
}

bool pkg_memory_read(const MemoryArchive* a, const char* path, uint32_t offset, uint32_t count, void* dest) {
    const NameIndexRecord* r = find(a, path);
    // The sum is taken in 64 bits: offset 0xfffffff0 with count 0x20 would wrap to 0x10 in 32 bits
    // and pass.
    if (!r || (uint64_t)offset + count > r->size) return false;
    memcpy(dest, (const uint8_t*)a->data + r->data_offset + offset, count);
    return true;
}

void pkg_memory_open(PackageFileSystem* fs, StreamHandle* result, const char* path, uint32_t flags, uint32_t slot) {
    result->obj = nullptr;
    const MemoryArchive* a = nullptr;
    const NameIndexRecord* r = nullptr;
    for (uint32_t k = 0; k < kPkgMemorySlots && !r; k++) {
        // Slot 0xffffffff searches all slots, and the lowest one with a hit wins.
        if (slot != 0xffffffffu && k != slot) continue;
        const MemoryArchive* m = fs->memory_slots[k];
        const NameIndexRecord* hit = m && m->data ? find(m, path) : nullptr;
        if (hit) a = m, r = hit;
    }
    if (!r) return;
    const uint8_t* src = (const uint8_t*)a->data + r->data_offset;
    StreamObject* s = pkg_stream_take(fs);
    if (!s) return;
    pkg_stream_add_ref(s);
    result->obj = s;
    s->size = r->size;
    s->entry_id = kPkgNotFound;
    if ((flags & 1) && r->size) {
        s->data = pkg_alloc(r->size, 32);
        if (!s->data) plt_fatal("pkg_memory_open: the game heaps have no %u bytes for %s", r->size, path);
        memcpy(s->data, src, r->size);
        s->owns_data = 1;
    } else {
        // The stream borrows the archive's bytes and takes no reference on it, so the archive has
        // to outlive the stream.
        s->data = (void*)src;
    }
    __atomic_store_n(&s->state, kStreamReady, __ATOMIC_RELEASE);
}

void pkg_memory_slot_set(PackageFileSystem* fs, const FileHandle* archive, uint32_t slot) {
    if (slot >= kPkgMemorySlots) return;
    MemoryArchive* a = archive ? archive->obj : nullptr;
    // The new reference comes before the old one goes, so putting the same archive in its slot
    // again cannot drop its count to zero.
    if (a) pkg_file_add_ref(a);
    MemoryArchive* old = fs->memory_slots[slot];
    fs->memory_slots[slot] = a;
    pkg_file_release(old);
}

void pkg_memory_slot_clear(PackageFileSystem* fs, uint32_t slot) {
    if (slot >= kPkgMemorySlots) return;
    MemoryArchive* old = fs->memory_slots[slot];
    fs->memory_slots[slot] = nullptr;
    pkg_file_release(old);
}
