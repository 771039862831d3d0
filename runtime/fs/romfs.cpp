// RomFS start-up (the index and image checks and the proof of a full verification), the index
// lookups, and the file service: the mount name, the handle table, reads into guest memory and
// the four nn::fs overrides that the service answers itself.
#include "runtime/fs/romfs.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/plat.h"
#include "runtime/core/cfg.h"
#include "runtime/core/hostfn.h"
#include "runtime/core/memory.h"
#include "runtime/core/rt.h"
#include "runtime/core/sha256.h"

namespace {

// The index begins with a 24-byte header: these eight bytes, the file count at byte 8 and the
// offset of the names at byte 16. The entries follow from byte 24 and the names right after them.
// load_index proves this layout once, and the lookups below then rely on it without further
// checks.
constexpr char kMagic[8] = {'Q', 'V', 'Z', 'R', 'F', 'S', '1', 0};
constexpr char kProofMagic[] = "QVZRFS-PROOF-2";
// An exclusive limit: an index of exactly 134217728 bytes is refused.
constexpr uint64_t kIndexMax = 128ull << 20;
constexpr size_t kPathCap = 2048;
constexpr size_t kLongPath = 2100;
constexpr uint64_t kHashChunk = 8ull << 20;
constexpr uint64_t kReadChunk = 64ull << 20;
// Larger than kFolderCap on purpose: romfs_entry_type appends '/' and a terminator to a relative
// path in a buffer of this size, after checking the length against kFolderCap.
constexpr size_t kRelCap = 4200;
constexpr size_t kFolderCap = 4096;
// The README section that tells a user what quil needs from a copy of the game.
#define OWN_FILES "see \"Your own game files\" in the README"

// One index entry as stored (24 bytes).
struct Entry {
    // offset counts from the start of the image, name from the start of the names area. len
    // includes the terminating zero, so "a.wav" has len 6.
    uint64_t offset;
    uint64_t size;
    uint32_t name;
    uint32_t len;
};
// entry() and load_index step through the file in strides of 24 bytes, so the struct must not grow
// or gain padding.
static_assert(sizeof(Entry) == 24);

RomfsBuild build = rt_romfs_build;   // rt_romfs_build is constant-initialised: ready before this copy
PlatOnce once;
uint8_t* index_bytes;
uint64_t index_size;
uint64_t file_count;
uint64_t strings_offset;
char index_dir[kPathCap];
char image_file[kPathCap];
PlatFile* image;
// Null unless QUIL_ROMFS_MMAP asked for a mapping and it succeeded; romfs_read falls back to
// positional reads on null.
const uint8_t* image_map;
uint64_t start_ns;

// Guards the mount name and the three handle arrays.
PlatMutex lock;
char mount_name[32];
uint64_t handles[ROMFS_HANDLES];      // file number + 1; 0 marks a free slot
uint32_t handle_ovl[ROMFS_HANDLES];   // overlay number + 1; 0 for image files
// Set for overlay files, where the slot owns the open file until romfs_close. Image files leave it
// null and share image.
PlatFile* handle_file[ROMFS_HANDLES];
// Starts at 1, so slot 0 is never given out and the bare ROMFS_HANDLE_BASE is not a valid handle.
uint32_t free_from = 1;   // every slot below it is in use

std::atomic<uint64_t> trace_t0;   // monotonic ns of the first trace line, 0 before it

[[noreturn]] void bad(const char* what) {
    rt_fatal("RomFS: %s", what);
}

// An index that cannot be read as one: the file, which check failed and why, and what to do.
[[noreturn]] __attribute__((format(printf, 2, 3))) void bad_index(const char* path, const char* fmt, ...) {
    char why[400];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(why, sizeof why, fmt, ap);
    va_end(ap);
    rt_fatal("RomFS index %s: %s: the index is damaged, cut short or another file; build it again with its image "
             "from the game's files, or name the right one with QUIL_ROMFS_INDEX (" OWN_FILES ")",
             path, why);
}

// Copies the entry out, so index_bytes needs no particular alignment. There is no range check: i
// must be below the file count.
Entry entry(uint64_t i) {
    Entry e;
    memcpy(&e, index_bytes + 24 + 24 * i, sizeof e);
    return e;
}

// The returned pointer leads into index_bytes. It can be used as a C string because load_index
// checked that each name ends inside the names area.
const char* entry_path(uint64_t i) {
    return (const char*)index_bytes + strings_offset + entry(i).name;
}

uint64_t rd64(const uint8_t* p) {
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}

// Host stores into guest memory thaw the target first.
template <typename T>
void put(T* p, T v) {
    mem_thaw((uint64_t)(uintptr_t)p, sizeof(T));
    *p = v;
}

// Returns the later of the last '/' and the last '\\', or null when the path has neither, so mixed
// separators work.
char* last_sep(char* s) {
    char* a = strrchr(s, '/');
    char* b = strrchr(s, '\\');
    return !a ? b : !b ? a : a > b ? a : b;
}

void hex_of(const void* data, size_t n, char hex[65]) {
    uint8_t d[32];
    rt_sha256(data, n, d);
    sha256_hex(d, hex);
}

// First of n sorted names that is not below key.
template <typename Name>
uint64_t lower_bound_of(uint64_t n, Name name, const char* key) {
    // Names before lo are below key, names from hi on are not, and the loop closes the gap. With
    // a, c, e and key d: mid 1 (c) moves lo to 2, mid 2 (e) moves hi to 2, and the result is 2.
    // When all names are below key the result is n, so callers must test it before reading that
    // name.
    uint64_t lo = 0, hi = n;
    while (lo < hi) {
        uint64_t mid = lo + (hi - lo) / 2;
        if (strcmp(name(mid), key) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

uint64_t index_lower_bound(const char* key) {
    return lower_bound_of(file_count, entry_path, key);
}

// The search holds only while the added names rise in strcmp order, as the index paths do.
uint64_t added_lower_bound(const char* key) {
    return lower_bound_of(romfs_added_count(), romfs_added_name, key);
}

// Checks run from the whole to the parts: size, digest, header, then each entry. The first failure
// ends the process, so code after it may use any entry without testing it again.
void load_index(const char* path) {
    // The size is checked before the file is read: an index of 128 MiB or more is never loaded.
    if (!plat_file_exists(path))
        rt_fatal("RomFS index %s missing: QUIL_ROMFS_INDEX names it, else it lies beside romfs.bin, else next to "
                 "quil (" OWN_FILES ")",
                 path);
    int64_t on_disk = plat_file_size(path);
    if (on_disk < 24 || (uint64_t)on_disk >= kIndexMax)
        bad_index(path, "index size %lld bytes, where an index holds 24 bytes to 128 MiB", (long long)on_disk);
    size_t n = 0;
    index_bytes = (uint8_t*)plat_file_read(path, &n);
    if (!index_bytes) rt_fatal("RomFS index %s cannot be read (" OWN_FILES ")", path);
    // The size is tested again on the bytes actually read, because the file can change between the
    // size query and the read. The header reads below need at least 24 bytes.
    if (n < 24 || n >= kIndexMax)
        bad_index(path, "index size %zu bytes read, where an index holds 24 bytes to 128 MiB", n);
    index_size = n;

    char hex[65];
    hex_of(index_bytes, n, hex);
    const char* want = build.index_sha256 ? build.index_sha256 : "";
    if (strcmp(hex, want))
        rt_fatal("RomFS index %s has SHA-256 %s, this build expects %s: the index of another RomFS, or a build for "
                 "other files (" OWN_FILES ")",
                 path, hex, want);
    if (memcmp(index_bytes, kMagic, sizeof kMagic)) bad_index(path, "index format: it does not begin with QVZRFS1");
    uint64_t count = rd64(index_bytes + 8), names = rd64(index_bytes + 16);
    // The count is bounded by division before it is multiplied, so 24 * count cannot overflow. For
    // three files the names must begin at 24 + 72 = byte 96, and at least one byte must follow
    // them.
    if (count != build.count || count > (index_size - 24) / 24 || names != 24 + 24 * count || index_size <= names)
        bad_index(path,
                  "index layout: file count %llu and names from byte %llu in %llu bytes, where this build's index "
                  "has file count %llu and its names right after the entries",
                  (unsigned long long)count, (unsigned long long)names, (unsigned long long)index_size,
                  (unsigned long long)build.count);
    file_count = count;
    strings_offset = names;

    uint64_t area = index_size - names;
    const char* prev = nullptr;
    for (uint64_t i = 0; i < count; i++) {
        Entry e = entry(i);
        // Written as a subtraction because offset + size could wrap around. In an image of 100
        // bytes, 10 bytes at 90 pass and 11 bytes at 90 do not.
        if (e.offset > build.image_size || e.size > build.image_size - e.offset)
            bad_index(path, "file bounds: entry %llu (%llu bytes at %llu) reaches past the image's %llu bytes",
                      (unsigned long long)i, (unsigned long long)e.size, (unsigned long long)e.offset,
                      (unsigned long long)build.image_size);
        // A len below 2 would be an empty path. The subtraction comes after the test of e.name, so
        // it cannot go below zero.
        if (e.name >= area || e.len < 2 || area - e.name < e.len)
            bad_index(path, "name bounds: the name of entry %llu (%u bytes at %u) is not inside the %llu bytes of "
                      "names", (unsigned long long)i, e.len, e.name, (unsigned long long)area);
        const char* p = (const char*)index_bytes + names + e.name;
        // The last byte must be zero and no earlier one may be, else the stored length and the C
        // string would disagree.
        if (p[e.len - 1] || strnlen(p, e.len) != e.len - 1)
            bad_index(path, "sorted paths: the path of entry %llu is not one name ended by its zero byte",
                      (unsigned long long)i);
        // Strictly rising order is what the binary searches need; it also refuses two entries with
        // the same path.
        if (prev && strcmp(prev, p) >= 0)
            bad_index(path, "sorted paths: the path of entry %llu does not sort after the one before it",
                      (unsigned long long)i);
        prev = p;
    }
    rt_log("RomFS index %s: SHA-256 ok, %llu files, %zu bytes", path, (unsigned long long)count, (size_t)index_size);
}

void open_image() {
    const char* folder = rt_config()->romfs;
    // snprintf returns the length it wanted to write, so a result at or above the buffer size
    // means the path was cut.
    if (!folder || snprintf(image_file, sizeof image_file, "%s/romfs.bin", folder) >= (int)sizeof image_file) {
        // The limit named in the message is 2048 - 11 = 2037 bytes: "/romfs.bin" takes 10 and the
        // terminator 1.
        if (folder)
            rt_fatal("RomFS: image path: the folder %s is longer than %d bytes; give a folder of romfs.bin with a "
                     "shorter path with --romfs or QUIL_ROMFS (" OWN_FILES ")",
                     folder, (int)sizeof image_file - 11);
        rt_fatal("RomFS: image path: no RomFS folder is set; give the folder of romfs.bin with --romfs or QUIL_ROMFS "
                 "(" OWN_FILES ")");
    }
    image = plat_file_open(image_file);
    if (!image)
        rt_fatal("RomFS image %s missing; put romfs.bin into the romfs folder next to quil, or give its folder with "
                 "--romfs or QUIL_ROMFS (" OWN_FILES ")",
                 image_file);
    PlatFileId id;
    // Cleared first, so that the message does not report an error left over from an earlier call.
    errno = 0;
    if (!plat_file_id(image, &id))
        rt_fatal("RomFS image %s: image size: the file's size cannot be read (%s); give the folder of a readable "
                 "romfs.bin with --romfs or QUIL_ROMFS (" OWN_FILES ")",
                 image_file, errno ? strerror(errno) : "no reason given");
    // A cheap test that finds a truncated copy before any hashing, and the sole image check when
    // QUIL_ROMFS_VERIFY is size.
    if (id.size != build.image_size)
        rt_fatal("RomFS image %s has %llu bytes, the index was built for %llu: %s; build it again from its files, or "
                 "give the folder of the right one (" OWN_FILES ")",
                 image_file, (unsigned long long)id.size, (unsigned long long)build.image_size,
                 id.size < build.image_size ? "a copy cut short, or another image" : "another image");
    rt_log("RomFS image %s: size ok (%llu bytes)", image_file, (unsigned long long)id.size);
}

// The whole image's digest, once per image file: a proof record beside the index (or in
// QUIL_ROMFS_PROOF_DIR) holds the digest and the identity of the file that had it, so that a
// later start of the same file skips the hash; force hashes every start.
void verify_image(int force) {
    const char* folder = cfg_get("QUIL_ROMFS_PROOF_DIR");
    if (!folder || !*folder) folder = index_dir;
    // Zeroed first because the record is written and compared as whole bytes, including those that
    // the copies below do not fill.
    RomfsProof want = {};
    memcpy(want.magic, kProofMagic, sizeof kProofMagic - 1);
    const char* digest = build.image_sha256 ? build.image_sha256 : "";
    strncpy(want.sha256, digest, 64);
    // Taken before the hash, so that the comparison after it notices a file that was written to or
    // replaced in between.
    want.id = romfs_identity(image);
    char proof[kLongPath];
    if (snprintf(proof, sizeof proof, "%s/.romfs-verified-v1", folder) >= (int)sizeof proof)
        rt_fatal("RomFS: proof path: %s/.romfs-verified-v1 is longer than %d bytes; name a folder with a shorter path "
                 "for it with QUIL_ROMFS_PROOF_DIR",
                 folder, (int)sizeof proof - 1);

    if (!force) {
        RomfsProof have;
        PlatFile* f = plat_file_open(proof);
        int64_t got = f ? plat_file_pread(f, &have, sizeof have, 0) : -1;
        plat_file_close(f);
        // The record counts only when it was read in full and matches byte for byte. A missing or
        // short proof, another expected digest or a changed file identity leads to a new hash.
        if (got == (int64_t)sizeof have && !memcmp(&have, &want, sizeof have)) {
            rt_log("RomFS unchanged since its full SHA-256 check (%s)", proof);
            return;
        }
    }
    rt_log("RomFS: verifying the SHA-256 of %s (%llu bytes)", image_file, (unsigned long long)build.image_size);
    char hex[65];
    sha_range(image, 0, build.image_size, hex, 1);
    if (strcmp(hex, digest))
        rt_fatal("RomFS image %s has SHA-256 %s, this build expects %s: the image is damaged or another one; build "
                 "it again from its files, or give the folder of the right one (" OWN_FILES ")",
                 image_file, hex, digest);
    // Without this test the proof could vouch for bytes that were not the ones hashed.
    if (!romfs_identity_equal(romfs_identity(image), want.id))
        rt_fatal("RomFS image %s changed during verification: something wrote to it or replaced it while it was "
                 "hashed; start again once nothing changes it",
                 image_file);
    // The proof is written last, once digest and identity both agree. Failing to write it is not
    // fatal, since it costs no more than another hash at the next start.
    if (!plat_file_write_atomic(proof, &want, sizeof want))
        rt_log("RomFS: the proof %s cannot be written: the next start hashes the image again (QUIL_ROMFS_PROOF_DIR "
               "names a folder for it)",
               proof);
    rt_log("RomFS: image SHA-256 ok");
}

// QUIL_ROMFS_VERIFY: full (the default) hashes an image once, force at every start, size checks
// its size alone.
enum Verify { VERIFY_SIZE, VERIFY_FULL, VERIFY_FORCE };
Verify verify_mode() {
    const char* v = cfg_get("QUIL_ROMFS_VERIFY");
    if (!v || !*v || !strcmp(v, "full")) return VERIFY_FULL;
    if (!strcmp(v, "force")) return VERIFY_FORCE;
    if (!strcmp(v, "size")) return VERIFY_SIZE;
    rt_log("RomFS: QUIL_ROMFS_VERIFY=%s is not full, force or size; full", v);
    return VERIFY_FULL;
}

// Runs once, through fs_init. The order is fixed: index_dir is set before verify_image, which
// keeps its proof there by default, and the image must be open before it is hashed or mapped. The
// overlays are collected last, with index and image ready.
void startup(void*) {
    start_ns = plat_now_ns();
    char path[kLongPath];
    const char* why = nullptr;
    if (!romfs_index_path(path, &why))
        rt_fatal("RomFS: %s: %s; name the index with QUIL_ROMFS_INDEX (" OWN_FILES ")", why,
                 strcmp(why, "index path") ? "the executable's folder cannot be found, so no index beside it is looked "
                                             "for"
                                           : "QUIL_ROMFS_INDEX is longer than 2099 bytes");
    char* sep = last_sep(path);
    // A path without a separator means the current folder, stored as ".". For "d/romfs-index.bin"
    // the stored folder is "d", without the separator.
    size_t dir_len = sep ? (size_t)(sep - path) : 1;
    if (dir_len >= sizeof index_dir)
        rt_fatal("RomFS: index path: the folder of %s is longer than %d bytes; name an index in a folder with a "
                 "shorter path with QUIL_ROMFS_INDEX (" OWN_FILES ")",
                 path, (int)sizeof index_dir - 1);
    memcpy(index_dir, sep ? path : ".", dir_len);
    index_dir[dir_len] = 0;

    load_index(path);
    open_image();
    const Verify verify = verify_mode();
    if (verify != VERIFY_SIZE) verify_image(verify == VERIFY_FORCE);

    const char* mmap = cfg_get("QUIL_ROMFS_MMAP");
    // Any set value other than "0" turns the mapping on. A failed mapping is only logged, because
    // positional reads can do the same work.
    if (mmap && strcmp(mmap, "0")) {
        image_map = (const uint8_t*)plat_file_map(image);
        if (image_map)
            rt_log("RomFS: mapped read path enabled");
        else
            rt_log("RomFS: mapping failed; using positional reads");
    }
    romfs_overlays_collect();
}

// Callers get their own copy, so they can parse paths against it without holding the lock.
void copy_mount(char out[32]) {
    plat_mutex_lock_shared(&lock);
    memcpy(out, mount_name, 32);
    plat_mutex_unlock_shared(&lock);
}

// The slot of a RomFS handle's fields, copied under the shared lock; 0 when the slot is free.
uint64_t slot_of(uint64_t handle, uint32_t* ovl, PlatFile** file) {
    uint32_t s = (uint32_t)(handle - ROMFS_HANDLE_BASE);
    plat_mutex_lock_shared(&lock);
    uint64_t f = handles[s];
    if (ovl) *ovl = handle_ovl[s];
    if (file) *file = handle_file[s];
    plat_mutex_unlock_shared(&lock);
    return f;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Start-up and the index

int romfs_index_path(char path[2100], const char** why) {
    // Three places are tried in turn: the setting, the folder of romfs.bin, the executable's
    // folder. Only the second is tested for existence, because a miss there moves on to the third;
    // load_index reports a missing file for the other two. On failure *why names the step that
    // failed.
    const char* set = cfg_get("QUIL_ROMFS_INDEX");
    if (set && *set) {
        *why = "index path";
        if (strlen(set) >= kLongPath) return 0;
        strcpy(path, set);
        return 1;
    }
    // Beside romfs.bin, as tools/romfs_build writes the two.
    const char* folder = rt_config()->romfs;
    if (folder && *folder) {
        int n = snprintf(path, kLongPath, "%s/romfs-index.bin", folder);
        if (n > 0 && n < (int)kLongPath && plat_file_exists(path)) return 1;
    }
    *why = "executable path";
    if (!plat_exe_path(path, kLongPath)) return 0;
    char* sep = last_sep(path);
    size_t keep = sep ? (size_t)(sep - path) + 1 : 0;
    // sizeof counts the terminator, so the file name needs 16 bytes after the kept folder part.
    if (keep + sizeof "romfs-index.bin" > kLongPath) return 0;
    strcpy(path + keep, "romfs-index.bin");
    return 1;
}

void fs_init() {
    // Both romfs_mount and the InitializeForApplication override come here; whichever is first
    // does the work and later calls change nothing.
    plat_once(&once, startup, nullptr);
}

uint64_t romfs_file_count() {
    return file_count;
}

// Either output pointer may be null. The returned path points into the loaded index and is valid
// until romfs_test_reset frees it; a number past the end gives null.
const char* romfs_entry(uint64_t i, uint64_t* offset, uint64_t* size) {
    if (i >= file_count) return nullptr;
    Entry e = entry(i);
    if (offset) *offset = e.offset;
    if (size) *size = e.size;
    return entry_path(i);
}

const char* romfs_image_path() {
    return image_file;
}

const char* romfs_index_dir() {
    return index_dir;
}

PlatFile* romfs_image() {
    return image;
}

uint64_t romfs_start_ns() {
    return start_ns;
}

int64_t romfs_index_find(const char* path) {
    if (!path) return -1;
    // The lower bound is where the path would stand, so the name found there still has to be
    // compared; "dat" would otherwise land on "data/x".
    uint64_t i = index_lower_bound(path);
    return i < file_count && !strcmp(entry_path(i), path) ? (int64_t)i : -1;
}

// Image files and files added by overlays share one number range: the index comes first, then the
// added names. With 100 index files, the second added file (k = 1) gets number 101. A null or
// unknown path gives -1.
int64_t file_index(const char* path) {
    int64_t i = romfs_index_find(path);
    if (i >= 0 || !path) return i;
    uint64_t k = added_lower_bound(path);
    return k < romfs_added_count() && !strcmp(romfs_added_name(k), path) ? (int64_t)(file_count + k) : -1;
}

void romfs_read_refused(uint32_t n, const void* dst) {
    rt_log("RomFS: read of %u bytes into %p refused: the buffer is not writable", n, dst);
}

// Hashes in pieces of up to 8 MiB. A short read just moves done forward by what arrived, while an
// end of file or an error is fatal, so the loop cannot spin or return a digest of fewer bytes.
void sha_range(PlatFile* f, uint64_t offset, uint64_t size, char hex[65], int progress) {
    Sha256 ctx;
    sha256_init(&ctx);
    uint8_t* buf = (uint8_t*)malloc(kHashChunk);
    if (!buf) bad("hash buffer");
    uint64_t t0 = plat_now_ns(), done = 0;
    while (done < size) {
        uint32_t chunk = (uint32_t)(size - done < kHashChunk ? size - done : kHashChunk);
        mem_thaw((uint64_t)(uintptr_t)buf, chunk);
        int64_t got = plat_file_pread(f, buf, chunk, offset + done);
        if (got == -2) romfs_read_refused(chunk, buf);
        if (got <= 0) bad("read of hash input");
        sha256_update(&ctx, buf, (size_t)got);
        done += (uint64_t)got;
        // True when this piece crossed a multiple of 2 GiB: the low 31 bits of done are then
        // smaller than the bytes just read. Going from 0x7F800000 to 0x80000000 leaves 0, which is
        // below 0x800000, and logs a line. The end of the range logs one too.
        if (progress && ((done & 0x7FFFFFFFull) < (uint64_t)got || done == size)) {
            double secs = (double)(plat_now_ns() - t0) / 1e9, rate = (double)done / (1 << 20) / (secs + 1e-9);
            if (size >= (1ull << 30))
                rt_log("RomFS: hashed %.1f of %.1f GiB (%.0f MiB/s)", (double)done / (1ull << 30),
                       (double)size / (1ull << 30), rate);
            else
                rt_log("RomFS: hashed %.1f of %.1f MiB (%.0f MiB/s)", (double)done / (1 << 20),
                       (double)size / (1 << 20), rate);
        }
    }
    uint8_t d[32];
    sha256_final(&ctx, d);
    free(buf);
    sha256_hex(d, hex);
}

// The second field is a constant 0, so that records made from the same file match byte for byte in
// verify_image.
Identity romfs_identity(PlatFile* f) {
    PlatFileId id;
    if (!plat_file_id(f, &id)) bad("file information");
    return {(uint32_t)id.volume, 0, id.file_id, id.size, id.write_time, id.create_time, id.change_time};
}

int romfs_identity_equal(const Identity& a, const Identity& b) {
    return a.volume == b.volume && a.file_id == b.file_id && a.size == b.size && a.write_time == b.write_time &&
           a.create_time == b.create_time && a.change_time == b.change_time;
}

// Strict form check that repairs nothing: a leading or doubled '/', a backslash, and the parts "."
// and ".." all give 0, while a name such as "a..b" passes. romfs_path_relative is the lenient
// counterpart and drops surplus slashes.
int romfs_is_path(const char* p) {
    if (!p || !*p || *p == '/' || strchr(p, '\\')) return 0;
    while (*p) {
        const char* end = strchr(p, '/');
        size_t n = end ? (size_t)(end - p) : strlen(p);
        if (n == 0 || (n == 1 && p[0] == '.') || (n == 2 && p[0] == '.' && p[1] == '.')) return 0;
        p += n;
        if (*p == '/') {
            p++;
            if (!*p) return 0;   // a trailing '/' is an empty last part
        }
    }
    return 1;
}

// Returns 1 when no part of rel is a link; root itself is not tested. For root "R" and rel
// "a/b.bin" it looks at "R/a" and then "R/a/b.bin", cutting the string at each separator and
// restoring it. A path too long for the buffer gives 0, the same answer as a link.
int romfs_no_link(const char* root, const char* rel) {
    char path[8200];
    int n = snprintf(path, sizeof path, "%s/%s", root, rel);
    if (n < 0 || n >= (int)sizeof path) return 0;
    // Each prefix ending at a separator of rel, then the whole path.
    for (char* p = path + strlen(root) + 1;; p++) {
        if (*p == '/' || !*p) {
            char c = *p;
            *p = 0;
            int kind = plat_fs_kind(path);
            *p = c;
            if (kind == PLAT_FS_LINK) return 0;
            if (!c) return 1;
        }
    }
}

const RomfsBuild* romfs_build_constants() {
    return &build;
}

// ---------------------------------------------------------------------------------------------
// File service

int romfs_owns(const char* path) {
    if (!path) return 0;
    char mount[32];
    copy_mount(mount);
    size_t n = strlen(mount);
    // The ':' must follow directly, so with "rom" mounted "rom2:/x" is not claimed. Before the
    // first mount the name is empty and no path is owned.
    return n && !strncmp(path, mount, n) && path[n] == ':';
}

// The lower bound is exclusive because slot 0 is not used.
int romfs_handle(uint64_t handle) {
    return handle > ROMFS_HANDLE_BASE && handle < ROMFS_HANDLE_BASE + ROMFS_HANDLES;
}

// Turns "rom:/data//gb/x.bin" into "data/gb/x.bin" by copying part by part and skipping empty
// ones. Returns 0 for another mount, a backslash, a "." or ".." part, a result that does not fit,
// or a path that names nothing below the mount. out may be partly written in that case.
int romfs_path_relative(const char* mount, const char* path, char* out, size_t capacity) {
    if (!path || !mount || !*mount) return 0;
    size_t m = strlen(mount);
    if (strncmp(path, mount, m) || path[m] != ':' || path[m + 1] != '/') return 0;
    const char* p = path + m + 2;
    while (*p == '/') p++;
    if (!*p || strchr(p, '\\')) return 0;
    size_t at = 0;
    while (*p) {
        const char* end = strchr(p, '/');
        size_t n = end ? (size_t)(end - p) : strlen(p);
        if (n == 0) {
            p++;
            continue;
        }
        if ((n == 1 && p[0] == '.') || (n == 2 && p[0] == '.' && p[1] == '.')) return 0;
        if (at) {
            if (at + 1 >= capacity) return 0;
            out[at++] = '/';
        }
        // Using >= keeps one byte for the terminator: a capacity of 8 holds at most 7 characters.
        if (at + n >= capacity) return 0;
        memcpy(out + at, p, n);
        at += n;
        p += n;
    }
    if (!at) return 0;
    out[at] = 0;
    return 1;
}

uint32_t romfs_mount(const char* name) {
    fs_init();
    // The name must fit the 32-byte array with its terminator, so 31 characters is the longest
    // allowed. Separators and ':' are refused because paths are split at "name:/".
    if (!name || !*name || name[0] == '/' || strpbrk(name, "\\/:") || !strcmp(name, ".") || !strcmp(name, "..") ||
        strnlen(name, sizeof mount_name) >= sizeof mount_name)
        return ROMFS_INVALID;
    plat_mutex_lock(&lock);
    // Mounting the same name again is accepted; a different name ends the process, as there is one
    // mount slot. The old name is copied out so the lock can be released before the fatal message.
    if (mount_name[0] && strcmp(mount_name, name)) {
        char had[32];
        memcpy(had, mount_name, sizeof had);
        plat_mutex_unlock(&lock);
        rt_fatal("second RomFS mount %s (%s is mounted)", name, had);
    }
    strcpy(mount_name, name);
    plat_mutex_unlock(&lock);
    rt_log("fs mount %s: -> RomFS", name);
    return ROMFS_OK;
}

uint32_t romfs_open(uint64_t* handle, const char* path, int mode) {
    fs_trace("rom", path);
    if (mode != FS_OPEN_READ || !handle) return ROMFS_READ_ONLY;
    char mount[32], rel[kRelCap];
    copy_mount(mount);
    // The number may lie in the index or in the added range, and romfs_overlay_of decides whether
    // a host file supplies its contents.
    int64_t file = romfs_path_relative(mount, path, rel, sizeof rel) ? file_index(rel) : -1;
    if (file < 0) {
        fs_trace("rom NOT FOUND", path);
        return ROMFS_NOT_FOUND;
    }
    uint64_t k = 0;
    const Overlay* o = romfs_overlay_of((uint64_t)file, &k);
    PlatFile* f = nullptr;
    if (o) {
        fs_trace("rom from an overlay", o->path);
        f = plat_file_open(o->path);
        // The overlay file is compared with the identity recorded for it earlier, since the size
        // kept in the overlay entry is what romfs_read and romfs_size go by.
        if (!f || !romfs_identity_equal(romfs_identity(f), o->id))
            rt_fatal("RomFS overlay %s is missing or changed since the start check (restart the game)", o->path);
    }
    // The overlay was opened before this point, so no file access happens while other threads wait
    // for the lock.
    plat_mutex_lock(&lock);
    uint32_t s = free_from;
    while (s < ROMFS_HANDLES && handles[s]) s++;
    if (s == ROMFS_HANDLES) {
        plat_mutex_unlock(&lock);
        rt_fatal("RomFS file handle table full (%d)", ROMFS_HANDLES);
    }
    // Stored + 1, so that file number 0 does not look like a free slot.
    handles[s] = (uint64_t)file + 1;
    handle_ovl[s] = o ? (uint32_t)k + 1 : 0;
    handle_file[s] = f;
    // The search started at free_from and passed only used slots, so all slots below s + 1 are now
    // in use.
    free_from = s + 1;
    plat_mutex_unlock(&lock);
    // The OR equals an addition only while the low bits of ROMFS_HANDLE_BASE are clear; slot_of
    // and romfs_close get the slot back by subtraction.
    put(handle, ROMFS_HANDLE_BASE | s);
    return ROMFS_OK;
}

uint32_t romfs_read(uint64_t* bytes_read, uint64_t handle, int64_t offset, void* buffer, uint64_t size) {
    if (!romfs_handle(handle) || !bytes_read || offset < 0) return ROMFS_INVALID;
    uint32_t ovl;
    PlatFile* f;
    uint64_t file = slot_of(handle, &ovl, &f);
    if (!file) return ROMFS_INVALID;
    file--;
    uint64_t base = 0, fsize;
    const char* name;
    // An overlay is a file of its own, read from byte 0. An image file is a range of the shared
    // image, so base and f are replaced below.
    if (ovl) {
        const Overlay* o = romfs_overlay_at(ovl - 1);
        fsize = o->size;
        name = o->name;
    } else {
        Entry e = entry(file);
        f = image;
        base = e.offset;
        fsize = e.size;
        name = entry_path(file);
    }
    uint64_t off = (uint64_t)offset;
    if (rt_trace & RT_TRACE_FS) {
        char what[96];
        snprintf(what, sizeof what, "rom read %#llx+%#llx of %#llx%s", (unsigned long long)off,
                 (unsigned long long)size, (unsigned long long)fsize,
                 off > fsize ? " PAST END" : size > fsize - off ? " SHORT" : "");
        fs_trace(what, name);
    }
    // An offset equal to the file size is valid and reads 0 bytes; a null buffer is accepted for a
    // size of 0.
    if (off > fsize || (!buffer && size)) return ROMFS_INVALID;
    // Reads stop at the end of the file: 20 bytes asked for at offset 90 of a 100-byte file become
    // 10. The subtraction cannot wrap because off was checked just before.
    uint64_t n = size < fsize - off ? size : fsize - off;
    uint8_t* dst = (uint8_t*)buffer;
    if (!ovl && image_map) {
        // Skipped for 0 bytes, where dst may be null.
        if (n) {
            mem_thaw((uint64_t)(uintptr_t)dst, n);
            memcpy(dst, image_map + base + off, n);
        }
    } else {
        // Pieces of at most 64 MiB keep the length within 32 bits. Each target range is thawed
        // right before its read, and a short read simply continues from where it stopped.
        for (uint64_t done = 0; done < n;) {
            uint32_t chunk = (uint32_t)(n - done < kReadChunk ? n - done : kReadChunk);
            mem_thaw((uint64_t)(uintptr_t)(dst + done), chunk);
            uint64_t at = base + off + done;
            int64_t got = plat_file_pread(f, dst + done, chunk, at);
            if (got == -2) romfs_read_refused(chunk, dst + done);
            // n was already cut to the recorded size, so even an end of file here means that the
            // data is not what the start check saw.
            if (got <= 0) rt_fatal("RomFS read failure at %#llx", (unsigned long long)at);
            done += (uint64_t)got;
        }
    }
    put(bytes_read, n);
    return ROMFS_OK;
}

uint32_t romfs_size(int64_t* size, uint64_t handle) {
    if (!romfs_handle(handle) || !size) return ROMFS_INVALID;
    uint32_t ovl;
    uint64_t file = slot_of(handle, &ovl, nullptr);
    if (!file) return ROMFS_INVALID;
    put(size, (int64_t)(ovl ? romfs_overlay_at(ovl - 1)->size : entry(file - 1).size));
    return ROMFS_OK;
}

void romfs_close(uint64_t handle) {
    if (romfs_handle(handle)) {
        uint32_t s = (uint32_t)(handle - ROMFS_HANDLE_BASE);
        plat_mutex_lock(&lock);
        int used = handles[s] != 0;
        // Only an overlay's file is handed to the close call; image files share image, which must
        // stay open for the other handles.
        PlatFile* f = handle_ovl[s] ? handle_file[s] : nullptr;
        handles[s] = 0;
        handle_ovl[s] = 0;
        handle_file[s] = nullptr;
        // Lowering the mark keeps the rule that no free slot lies below it, and makes the lowest
        // free slot the next one used.
        if (s < free_from) free_from = s;
        plat_mutex_unlock(&lock);
        plat_file_close(f);
        // A slot that was already free falls through to the fatal error, so closing a handle twice
        // is treated like an invalid handle.
        if (used) return;
    }
    rt_fatal("RomFS: close of invalid file handle %#llx", (unsigned long long)handle);
}

uint32_t romfs_entry_type(int* type, const char* path) {
    if (!type) return ROMFS_INVALID;
    char mount[32], rel[kRelCap];
    copy_mount(mount);
    if (!romfs_path_relative(mount, path, rel, sizeof rel)) return ROMFS_NOT_FOUND;
    if (file_index(rel) >= 0) {
        put(type, (int)FS_ENTRY_FILE);
        return ROMFS_OK;
    }
    // Folders have no entries of their own: one exists when some path begins with its name and a
    // '/'. For "data" the search key is "data/", which lands on a path such as "data/common.data"
    // and matches in its first 5 characters. The slash keeps a file like "data2.bin" from making
    // "data" a folder.
    size_t n = strlen(rel);
    if (n + 2 > kFolderCap) return ROMFS_INVALID;
    rel[n] = '/';
    rel[n + 1] = 0;
    // Both lists are searched, so a folder that exists only through added files is found as well.
    uint64_t i = index_lower_bound(rel), k = added_lower_bound(rel);
    if ((i < file_count && !strncmp(entry_path(i), rel, n + 1)) ||
        (k < romfs_added_count() && !strncmp(romfs_added_name(k), rel, n + 1))) {
        put(type, (int)FS_ENTRY_DIRECTORY);
        return ROMFS_OK;
    }
    return ROMFS_NOT_FOUND;
}

void fs_trace(const char* what, const char* path) {
    if (!(rt_trace & RT_TRACE_FS)) return;
    uint64_t now = plat_now_ns(), unset = 0;
    // The exchange succeeds only while trace_t0 is 0, so the first traced call sets the zero point
    // and later lines count from it.
    trace_t0.compare_exchange_strong(unset, now);
    rt_log("fs %8.3f %s %s", (double)(now - trace_t0.load()) / 1e9, what, path ? path : "(null)");
}

// ---------------------------------------------------------------------------------------------
// The nn::fs overrides of the RomFS

void ov_mount_rom(Cpu* c) {
    // The first argument and the result share x[0]. The cache buffer and its size in the longer
    // MountRom form are not read, so one function can serve both overloads.
    c->x[0] = romfs_mount((const char*)(uintptr_t)c->x[0]);
}

void ov_query_cache(Cpu* c) {
    uint64_t* out = (uint64_t*)(uintptr_t)c->x[0];
    if (!out) {
        c->x[0] = ROMFS_INVALID;
        return;
    }
    // A fixed answer, since romfs_mount uses no cache buffer and nothing depends on the real size.
    put(out, (uint64_t)4096);
    c->x[0] = ROMFS_OK;
}

void ov_initialize(Cpu*) {
    fs_init();
}

QUIL_OVERRIDE("_ZN2nn2fs8MountRomEPKcPvm", ov_mount_rom);
QUIL_OVERRIDE("_ZN2nn2fs8MountRomEPKc", ov_mount_rom);
QUIL_OVERRIDE("_ZN2nn2fs22QueryMountRomCacheSizeEPm", ov_query_cache);
QUIL_OVERRIDE("_ZN2nn2fs24InitializeForApplicationEv", ov_initialize);

// ---------------------------------------------------------------------------------------------
// Test seams

void romfs_set_build(const RomfsBuild* b) {
    // Takes effect at the next start-up, as load_index, open_image and verify_image read these
    // constants there; null brings back the built-in ones.
    build = b ? *b : rt_romfs_build;
}

// Takes no lock, so no other thread may be using the file service. Open overlay files are closed
// slot by slot, and pointers from romfs_entry or romfs_image are invalid afterwards.
void romfs_test_reset() {
    romfs_overlays_reset();
    for (int s = 0; s < ROMFS_HANDLES; s++) {
        if (handle_ovl[s]) plat_file_close(handle_file[s]);
        handles[s] = 0;
        handle_ovl[s] = 0;
        handle_file[s] = nullptr;
    }
    free_from = 1;
    mount_name[0] = 0;
    plat_file_close(image);   // a mapping of it stays until the process ends
    image = nullptr;
    image_map = nullptr;
    free(index_bytes);
    index_bytes = nullptr;
    index_size = file_count = strings_offset = 0;
    index_dir[0] = image_file[0] = 0;
    trace_t0 = 0;
    // Clearing this lets the next fs_init run startup again; without it the service would stay
    // without index and image.
    once = {};
}
