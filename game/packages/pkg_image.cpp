// Package images: opening and checking, the entry look-ups of both formats, sizes and paths.
#include <cstdio>
#include <cstring>

#include "game/packages/pkg_data.h"
#include "game/packages/pkg_fs.h"
#include "game/packages/pkg_memory.h"

namespace {

constexpr int kOpenAttempts = 50;          // 20 ms of retries, then the image does not mount
constexpr int64_t kOpenRetrySleep = 400000;
// Longer names are cut to this many characters before the search, so two paths that agree in their
// first 39 characters find the same entry of a Kd image.
constexpr uint32_t kKdNameMax = 39;
constexpr uint32_t kMaxImages = 128;       // the entry id's image field has 7 bits
// Entry sizes must fit 32 bits, because the loaders pass file sizes on as uint32_t.
constexpr uint64_t kMaxEntrySize = 0xffffffffull;
constexpr uint8_t kJxSeed[8] = {0x54, 0xa3, 0x8a, 0x2b, 0x36, 0x70, 0xde, 0xef};


// A read of exactly n bytes at offset; false for a failed or short read.
bool read_exact(uint64_t handle, uint64_t offset, void* buffer, uint64_t n) {
    uint64_t got = 0;
    return plt_fs_read_file(&got, handle, (int64_t)offset, buffer, n) == 0 && got == n;
}

// Compares by subtraction because offset + size could wrap. With offset 0xfffffffffffffff0, size
// 0x20 and limit 0x1000 the sum would be 0x10 and pass; here the first test already fails, and
// limit - offset is computed only when it cannot go below zero.
bool range_ok(uint64_t offset, uint64_t size, uint64_t limit) { return offset <= limit && size <= limit - offset; }

// Zeroes each handle it closes, so a record whose files were only partly opened can be passed in
// and a second call does nothing.
void close_files(PackageArchive& a) {
    for (uint64_t& f : a.files)
        if (f) {
            plt_fs_close_file(f);
            f = 0;
        }
}

// Reads the entry table (and the names area) of an image; false when they do not fit its file.
bool read_tables(PackageArchive& a, const char* path) {
    // Needs files[0], header, format and file_size to be set already. After a failure table and
    // names are both null, which pkg_image_find takes as an image without entries.
    const PackageHeader& h = a.header;
    uint64_t table_at, bytes;
    if (!pkg_image_table_span(h, a.format, a.file_size, &table_at, &bytes)) {
        plt_log("pkg: the tables of package image %s lie outside its %llu bytes; it is mounted without entries", path,
                (unsigned long long)a.file_size);
        return false;
    }
    a.table = pkg_alloc(bytes, 32);
    if (a.format == kPkgFormatJx) a.names = (char*)pkg_alloc(h.names_size, 32);
    // The order matters: the allocations are tested before anything is read into them, and a Kd
    // image skips the names area because its names sit inside the entries.
    bool ok = a.table && (a.format == kPkgFormatKd || a.names) && read_exact(a.files[0], table_at, a.table, bytes) &&
              (a.format == kPkgFormatKd || read_exact(a.files[0], h.names_offset, a.names, h.names_size));
    if (!ok) plt_log("pkg: the tables of package image %s cannot be read; it is mounted without entries", path);
    ok = ok && pkg_image_tables_valid(h, a.format, a.table, a.names, a.file_size, path);
    if (!ok) {
        pkg_free(a.table);
        pkg_free(a.names);
        a.table = nullptr;
        a.names = nullptr;
    }
    return ok;
}

}  // namespace

// Lowers ASCII letters only and returns the number of characters copied. Everything behind them is
// zeroed, so the result is terminated as long as max_chars is smaller than out_bytes;
// pkg_archive_lookup passes the buffer size less one for that.
size_t pkg_lower_copy(char* out, size_t out_bytes, const char* in, size_t max_chars) {
    size_t n = 0;
    for (; n < max_chars && in[n]; n++) out[n] = in[n] >= 'A' && in[n] <= 'Z' ? (char)(in[n] + 32) : in[n];
    memset(out + n, 0, out_bytes - n);
    return n;
}

// The capacity goes 16, 32, 64 and so on. The records move by memcpy and the old block is freed,
// so the caller must store the returned pointer, and pointers into the old array are dead
// afterwards.
void* pkg_array_grow(void* items, uint64_t count, uint64_t* capacity, size_t item_size) {
    uint64_t cap = *capacity ? 2 * *capacity : 16;
    void* grown = pkg_alloc(cap * item_size, 32);
    if (!grown) plt_fatal("pkg: the game heaps have no room for %llu records", (unsigned long long)cap);
    if (count) memcpy(grown, items, count * item_size);
    pkg_free(items);
    *capacity = cap;
    return grown;
}

// Folds the path into eight bytes: each starts as the low byte of the length XORed with its seed
// byte, then character i is XORed into byte i % 8. In a path of 10 characters, characters 0 and 8
// both land in byte 0, so swapping them gives the same hash. That is why pkg_image_find compares
// the names as well.
uint64_t pkg_name_hash(const char* path, uint64_t length) {
    uint8_t h[8];
    for (int i = 0; i < 8; i++) h[i] = (uint8_t)((length & 0xff) ^ kJxSeed[i]);
    for (uint64_t i = 0; i < length; i++) h[i % 8] ^= (uint8_t)path[i];
    uint64_t v;
    memcpy(&v, h, 8);
    return v;
}

// Both outputs are written even when the answer is false. A Kd table begins at the fixed offset 16
// and has no names area to check; a Jx image takes both positions from its header.
bool pkg_image_table_span(const PackageHeader& h, uint32_t format, uint64_t file_size, uint64_t* table_at,
                          uint64_t* table_bytes) {
    *table_at = format == kPkgFormatKd ? 16 : h.table_offset;
    uint64_t entry = format == kPkgFormatKd ? sizeof(PackageEntryKd) : sizeof(PackageEntryJx);
    *table_bytes = (uint64_t)h.count * entry;
    return range_ok(*table_at, *table_bytes, file_size) &&
           (format == kPkgFormatKd || range_ok(h.names_offset, h.names_size, file_size));
}

// One bad entry rejects the whole table. Since the names and ranges are checked once here, the
// look-ups can run strcmp on names and pass offsets on without testing them again.
bool pkg_image_tables_valid(const PackageHeader& h, uint32_t format, const void* table, const char* names,
                            uint64_t file_size, const char* path) {
    for (uint32_t i = 0; i < h.count; i++) {
        uint64_t stored, unpacked, offset;
        const char* why = nullptr;
        if (format == kPkgFormatKd) {
            const PackageEntryKd& e = ((const PackageEntryKd*)table)[i];
            if (!memchr(e.name, 0, sizeof e.name)) why = "a name without its end";
            stored = e.stored_size, unpacked = e.unpacked_size, offset = e.data_offset;
        } else {
            const PackageEntryJx& e = ((const PackageEntryJx*)table)[i];
            // The offset is compared first, so the remaining length cannot wrap, and memchr then
            // looks for the terminator only up to the end of the names area.
            if (e.name_offset >= h.names_size || !memchr(names + e.name_offset, 0, h.names_size - e.name_offset))
                why = "a name outside the names area";
            stored = e.stored_size, unpacked = e.unpacked_size, offset = e.data_offset;
        }
        // Only the stored size is held against the file; the unpacked size may well exceed it.
        if (!why && !range_ok(offset, stored, file_size)) why = "bytes outside the image";
        if (!why && (stored > kMaxEntrySize || unpacked > kMaxEntrySize)) why = "a size of 4 GiB or more";
        if (why) {
            plt_log("pkg: entry %u of package image %s has %s; the image is mounted without entries", i, path, why);
            return false;
        }
    }
    return true;
}

// Returns 1 when the image is mounted, now or before, and 0 when it is refused. A file with a
// foreign magic or unusable tables still counts as mounted, just without entries; only a full
// list, a failed open or an unreadable header refuses it.
int32_t pkg_open_image(PackageFileSystem* fs, const char* path) {
    // A loader made again over an image mounts nothing new.
    for (uint64_t i = 0; i < fs->archives.count; i++)
        if (strcmp(fs->archives.items[i].path.text, path) == 0) return 1;
    if (fs->archives.count >= kMaxImages) {
        plt_log("pkg: package image %s is refused: %u images are mounted already", path, kMaxImages);
        return 0;
    }
    PackageArchive a = {};
    static char empty[1];
    a.path = {empty, 0, 0};
    for (uint64_t& f : a.files) {
        // The pause also follows a successful attempt, so every handle costs at least one sleep of
        // 0.4 ms. Fifty failures add up to 50 * 0.4 = 20 ms.
        for (int attempt = 0; attempt < kOpenAttempts && !f; attempt++) {
            if (plt_fs_open_file(&f, pkg_format_path(fs, fs->archive_kind, path), PLT_FS_READ) != 0) f = 0;
            plt_yield_thread();
            plt_sleep_thread(kOpenRetrySleep);
        }
        if (!f) {
            plt_log("pkg: package image %s cannot be opened", path);
            close_files(a);
            return 0;
        }
    }
    int64_t size = 0;
    // A file shorter than the header fails here too, since read_exact does not accept a short
    // read.
    if (plt_fs_get_file_size(&size, a.files[0]) != 0 || !read_exact(a.files[0], 0, &a.header, sizeof a.header)) {
        plt_log("pkg: package image %s cannot be read", path);
        close_files(a);
        return 0;
    }
    // Must be set before read_tables, whose range checks measure against it.
    a.file_size = (uint64_t)size;
    if (a.header.magic == kPkgMagicKd || a.header.magic == kPkgMagicJx) {
        a.format = a.header.magic == kPkgMagicJx ? kPkgFormatJx : kPkgFormatKd;
        // The result is not needed: after a failure the null table makes each look-up in this
        // image miss.
        read_tables(a, path);
    } else {
        plt_log("pkg: %s is no package image; it is mounted without entries", path);
    }
    // Created only after the last return that refuses the image, so those returns have nothing but
    // file handles to give back.
    a.slot_lock = (PltMutex*)plt_operator_new(sizeof(PltMutex));
    plt_mutex_init(a.slot_lock, true, 0);
    a.slot_sem = (PltSemaphore*)plt_operator_new(sizeof(PltSemaphore));
    // The count of 3 matches the three slot numbers 0 to 2 listed as free below; the two must
    // change together.
    plt_semaphore_init(a.slot_sem, 3, 3);
    a.free_slots = {{0, 1, 2}, 0, 3};
    owned_string_assign(&a.path, path);
    a.enabled = 1;
    // The position in this list becomes the image number in entry ids and also the search order,
    // so images mounted earlier win.
    pkg_array_push(fs->archives, a);
    return 1;
}

// Returns the entry index or -1. The name must be lowered already, and the searches rely on the
// order of the table: by strcmp for Kd, by ascending hash for Jx.
int64_t pkg_image_find(const PackageArchive& a, const char* lowered, uint64_t length) {
    if (!a.table) return -1;
    uint32_t lo = 0, hi = a.header.count;
    if (a.format == kPkgFormatKd) {
        // The zeroed buffer is longer than the 39 characters copied at most, so the key is always
        // terminated.
        char key[64] = {};
        memcpy(key, lowered, length < kKdNameMax ? length : kKdNameMax);
        const PackageEntryKd* t = (const PackageEntryKd*)a.table;
        while (lo < hi) {
            // With lo < hi the middle stays within lo to hi - 1; lo 0 and hi 4 give 1.
            uint32_t mid = (lo + hi - 1) >> 1;
            int c = strcmp(key, t[mid].name);
            if (c < 0)
                hi = mid;
            else if (c > 0)
                lo = mid + 1;
            else
                return mid;
        }
        return -1;
    }
    const PackageEntryJx* t = (const PackageEntryJx*)a.table;
    uint64_t key = pkg_name_hash(lowered, length);
    // Ends at the first entry whose hash is not below the key, which is the start of a run of
    // equal hashes, or at count when there is none.
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (t[mid].name_hash < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    int64_t found = -1;
    // Walks the whole run and compares full names, so a hash collision is no match. If a name
    // occurs twice, the later entry wins. The bound is tested first because lo can equal count.
    for (uint32_t i = lo; i < a.header.count && t[i].name_hash == key; i++)
        if (strcmp(a.names + t[i].name_offset, lowered) == 0) found = i;
    return found;
}

void pkg_image_entry(const PackageArchive& a, uint32_t index, uint64_t* stored, uint64_t* unpacked, uint64_t* offset) {
    if (a.format == kPkgFormatKd) {
        const PackageEntryKd& e = ((const PackageEntryKd*)a.table)[index];
        *stored = e.stored_size, *unpacked = e.unpacked_size, *offset = e.data_offset;
    } else {
        const PackageEntryJx& e = ((const PackageEntryJx*)a.table)[index];
        *stored = e.stored_size, *unpacked = e.unpacked_size, *offset = e.data_offset;
    }
}

// Only paths of the archive kind are searched in images; for another kind the answer is
// kPkgNotFound at once.
uint32_t pkg_archive_lookup(PackageFileSystem* fs, const char* path, uint32_t kind) {
    if (kind == kPkgKindDefault) kind = fs->default_kind;
    if (kind != fs->archive_kind) return kPkgNotFound;
    char key[kPkgNameBytes];
    size_t n = pkg_lower_copy(key, sizeof key, path, sizeof key - 1);
    for (uint64_t i = 0; i < fs->archives.count; i++) {
        const PackageArchive& a = fs->archives.items[i];
        if (!a.enabled) continue;
        int64_t e = pkg_image_find(a, key, n);
        // Image number in the top byte, entry index in the lower 24 bits: entry 5 of image 2 gives
        // 0x02000005.
        if (e >= 0) return (uint32_t)(i << 24) + (uint32_t)e;
    }
    return kPkgNotFound;
}

// For a packaged file this is the stored size, not the unpacked one. A path found in no image is
// measured as a plain file, and 0 stands for a missing, unreadable or empty one alike.
uint64_t pkg_path_file_size(PackageFileSystem* fs, const char* path, uint32_t kind) {
    if (kind == kPkgKindDefault) kind = fs->default_kind;
    uint32_t id = pkg_archive_lookup(fs, path, kind);
    if (id != kPkgNotFound) {
        uint64_t stored, unpacked, offset;
        // Splits the id again: 0x02000005 gives image 2 and entry 5.
        pkg_image_entry(fs->archives.items[id >> 24], id & 0xffffff, &stored, &unpacked, &offset);
        return stored;
    }
    uint64_t h = 0;
    if (plt_fs_open_file(&h, pkg_format_path(fs, kind, path), PLT_FS_READ) != 0) return 0;
    int64_t size = 0;
    if (plt_fs_get_file_size(&size, h) != 0) size = 0;
    plt_fs_close_file(h);
    return (uint64_t)size;
}

// The result lives in one buffer per thread, made on first use. The next call on the same thread
// overwrites it, so use or copy it before formatting another path.
char* pkg_format_path(PackageFileSystem* fs, uint32_t kind, const char* path) {
    char* buf = (char*)plt_tls_get(fs->path_tls_slot);
    if (!buf) {
        buf = (char*)pkg_alloc(kPkgNameBytes, 32);
        if (!buf) plt_fatal("pkg_format_path: the game heaps have no room for a path buffer");
        plt_tls_set(fs->path_tls_slot, buf);
    }
    const PkgData& d = pkg_data();
    // Kinds past the table are handled as given, which also keeps the index into kind_prefix in
    // range.
    if (kind == kPkgKindAsGiven || kind >= kPkgKinds) {
        snprintf(buf, kPkgNameBytes, d.format_as_given, path);
    } else {
        // path may be this thread's own buffer from an earlier call. Printing a prefix into the
        // buffer while reading the path from it would be undefined, so the path is copied out
        // first.
        char copy[kPkgNameBytes];
        snprintf(copy, sizeof copy, "%s", path);
        snprintf(buf, kPkgNameBytes, d.format_prefixed, d.kind_prefix[kind], copy);
    }
    return buf;
}

// Deletes the file, despite the name, and returns true when that worked. Mounted images are not
// touched.
bool pkg_path_query(PackageFileSystem* fs, const char* path, uint32_t kind) {
    if (kind == kPkgKindDefault) kind = fs->default_kind;
    return plt_fs_delete_file(pkg_format_path(fs, kind, path)) == 0;
}

// Only bit 0 counts, so a flag of 2 disables. A disabled image keeps its place in the list and is
// merely skipped by pkg_archive_lookup, so ids handed out earlier still point to the right image.
void pkg_set_archive_flag(PackageFileSystem* fs, const char* path, uint32_t flag) {
    for (uint64_t i = 0; i < fs->archives.count; i++) {
        PackageArchive& a = fs->archives.items[i];
        if (strcmp(a.path.text, path) == 0) a.enabled = flag & 1;
    }
}
