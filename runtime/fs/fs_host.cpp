// File-system host: the mount table, path resolution, the file and directory tables and the
// overrides of the file and directory functions. Guest buffers are host memory at the guest's
// address; reads land in them directly.
#include "runtime/fs/fs_host.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/memory.h"
#include "runtime/core/rt.h"

// Turns the game's file calls into operations on host files, and passes RomFS paths and handles on
// to the romfs functions. A path's mount name is looked up in mounts, which gives a root folder
// and a kind. The kind decides whether writes are refused, counted as save changes or served from
// an override. An open then fills a slot of files or dirs, and the guest gets a base value
// combined with the slot number. Later calls turn that handle back into the slot. fs_lock guards
// all three tables, so slots are claimed, copied and cleared under it.
Mount mounts[FS_MOUNTS];
PlatMutex fs_lock;

// Until the input and movie areas provide them: no prompt set, no movie parameter scan.
__attribute__((weak)) int prompts_possible() { return 0; }
// A weak definition gives way at link time to an ordinary one of the same name. While this one is
// linked, prompts_aoc_path finds no file and the prompt set replaces nothing.
__attribute__((weak)) int prompts_file(const char*, char*, size_t) { return 0; }
__attribute__((weak)) int movie_note_media_bytes(const void*, size_t) { return 0; }

namespace {

// A slot is free while its h is null. The path is a strdup copy owned by the slot and freed by
// ov_close_file.
File files[FS_FILES];
Dir dirs[FS_DIRS];

constexpr uint64_t HEAD_CAP = 1048576;
constexpr uint64_t GIB = 1ull << 30;
constexpr uint64_t PROGRESS_STEP = 256ull << 20;
// Guest texts longer than this are refused without reading further.
constexpr size_t GUEST_TEXT_MAX = 4096;

// Both counters are raised atomically and only limit logging: the first 400 opens and the first
// 400 reads of 4096 bytes or more are logged.
uint64_t open_calls, big_reads;

// Test seam: the largest platform write of WriteFile, and a call between its pieces.
uint32_t write_piece = (uint32_t)GIB;
// Called only between two pieces of one write, so a write that fits in a single piece never
// reaches it.
void (*write_gap)();

// Running total behind the optional read log. on is -1 until the environment is first asked, then
// 0 or 1; m guards total, next and f.
struct Progress {
    int on = -1;
    uint64_t total = 0;
    uint64_t next = PROGRESS_STEP;
    FILE* f = nullptr;
    PlatMutex m{};
} progress;

const char* text_arg(uint64_t v) { return (const char*)(uintptr_t)v; }
void* ptr_arg(uint64_t v) { return (void*)(uintptr_t)v; }

// Handles are built with an OR of base and slot and taken apart here by subtraction, so the low
// bits of FS_FILE_BASE must be clear for the whole slot range.
int host_file_slot(uint64_t h) {
    return h >= FS_FILE_BASE && h < FS_FILE_BASE + FS_FILES ? (int)(h - FS_FILE_BASE) : -1;
}

int dir_slot(uint64_t h) { return h >= FS_DIR_BASE && h < FS_DIR_BASE + FS_DIRS ? (int)(h - FS_DIR_BASE) : -1; }

// Copies the open file of a host handle; FS_INVALID for a bad handle or a free slot.
uint32_t host_file(uint64_t h, File* out) {
    int i = host_file_slot(h);
    if (i < 0) return FS_INVALID;
    // The copy lets the caller do slow I/O without holding the lock. It only borrows the platform
    // file and the path text, which ov_close_file releases, so it is good only while the handle
    // stays open.
    plat_mutex_lock_shared(&fs_lock);
    *out = files[i];
    plat_mutex_unlock_shared(&fs_lock);
    return out->h ? FS_OK : FS_INVALID;
}

// A component of a host path: printable, no character the console refuses, and no trailing
// space or dot.
bool component_ok(const char* p, size_t n) {
    // Refusing "." and ".." keeps a guest path from climbing out of its mount's root folder, since
    // the root and the relative path are simply joined.
    if (n == 0 || (n == 1 && p[0] == '.') || (n == 2 && p[0] == '.' && p[1] == '.')) return false;
    if (p[n - 1] == ' ' || p[n - 1] == '.') return false;
    for (size_t i = 0; i < n; i++) {
        unsigned char ch = (unsigned char)p[i];
        if (ch < 0x20 || strchr("\\:*?\"<>|", ch)) return false;
    }
    return true;
}

// The path after a mount's colon as a relative host path in rel (FS_PATH bytes): its components
// joined by single slashes, empty for the mount's own folder. false for a bad component, a
// backslash or a path that does not fit.
bool relative_path(const char* colon, char* rel) {
    // For example ":/a//b/" gives "a/b": empty components between, before or after slashes are
    // skipped.
    const char* p = colon + 1;
    while (*p == '/') p++;
    if (strchr(p, '\\')) return false;
    size_t rn = 0;
    while (*p) {
        const char* e = strchrnul(p, '/');
        size_t cl = (size_t)(e - p);
        if (cl) {
            if (!component_ok(p, cl)) return false;
            if (rn && rn + 1 >= FS_PATH) return false;
            if (rn) rel[rn++] = '/';
            // At equality there would be no byte left for the terminator written after the loop.
            if (rn + cl >= FS_PATH) return false;
            memcpy(rel + rn, p, cl);
            rn += cl;
        }
        p = *e ? e + 1 : e;
    }
    rel[rn] = 0;
    return true;
}

void trace_bad_text(const char* what, const char* s) {
    rt_log("fs: %s %.*s... is too long", what, 64, s);
}

bool ends_with(const char* s, const char* tail) {
    size_t n = strnlen(s, GUEST_TEXT_MAX), t = strlen(tail);
    // A length equal to GUEST_TEXT_MAX means no terminator was found within the limit, so the tail
    // compared would not be the real end of the text.
    return n >= t && n < GUEST_TEXT_MAX && memcmp(s + n - t, tail, t) == 0;
}

void progress_add(uint64_t n) {
    // The setting is read from the environment once and then kept. Threads that arrive together
    // may each read it, but they store the same answer, and later calls return early without
    // taking the mutex when it is off.
    int on = __atomic_load_n(&progress.on, __ATOMIC_ACQUIRE);
    if (on < 0) {
        char v[4096];
        plat_getenv("QUIL_FS_PROGRESS", v, sizeof v);
        on = v[0] && v[0] != '0';
        __atomic_store_n(&progress.on, on, __ATOMIC_RELEASE);
    }
    if (!on) return;
    plat_mutex_lock(&progress.m);
    progress.total += n;
    if (progress.total >= progress.next) {
        // Moves to the next multiple of the step above the total, so one large read gives one line
        // rather than several. With 600 MiB read, 600 / 256 is 2, and the next line comes at 512 +
        // 256 = 768 MiB.
        progress.next = progress.total / PROGRESS_STEP * PROGRESS_STEP + PROGRESS_STEP;
        if (!progress.f) progress.f = fopen("fs_progress.log", "a");
        if (progress.f) {
            fprintf(progress.f, "%llu MiB read\n", (unsigned long long)(progress.total >> 20));
            fflush(progress.f);
        }
    }
    plat_mutex_unlock(&progress.m);
}

// The head (and, without a decoder configuration there, the tail) of an opened movie file
// go to the movie decoder's parameter scan.
void movie_check(const char* path, uint64_t h) {
    // The scan is optional: without the buffer it is skipped and the open still succeeds. Reading
    // through read_file lets the same code serve RomFS and host handles.
    char* buf = (char*)malloc(HEAD_CAP);
    if (!buf) return;
    uint64_t n = 0;
    uint32_t r = read_file(&n, h, 0, buf, HEAD_CAP);
    int found = r == FS_OK && movie_note_media_bytes(buf, n);
    rt_log("movie: head of %s -> r=%#x n=%llu avcC=%d", path, r, (unsigned long long)n, found);
    if (!found) {
        int64_t size = -1;
        if (romfs_handle(h)) {
            if (romfs_size(&size, h) != ROMFS_OK) size = -1;
        } else {
            File f;
            PlatFileId id;
            if (host_file(h, &f) == FS_OK && plat_file_id(f.h, &id)) size = (int64_t)id.size;
        }
        // A file of HEAD_CAP bytes or fewer was already scanned whole as the head. For a longer
        // one the last HEAD_CAP bytes are read, which may overlap the head: a 1.5 MiB file is read
        // again from 512 KiB on.
        if (size >= (int64_t)HEAD_CAP + 1) {
            n = 0;
            r = read_file(&n, h, size - (int64_t)HEAD_CAP, buf, HEAD_CAP);
            found = r == FS_OK && movie_note_media_bytes(buf, n);
            rt_log("movie: tail of %s -> r=%#x n=%llu avcC=%d", path, r, (unsigned long long)n, found);
        }
    }
    free(buf);
}

// The open file of a host handle opened with the write bit: FS_INVALID, FS_MODE or FS_OK.
uint32_t writable_file(uint64_t h, File* f) {
    uint32_t r = host_file(h, f);
    return r ? r : (f->mode & FS_OPEN_WRITE) ? FS_OK : FS_MODE;
}

uint32_t write_file(uint64_t h, int64_t off, const char* buf, uint64_t size, const uint8_t* option) {
    File f;
    // Bounding size by INT64_MAX - off keeps the sum of offset and size from overflowing in the
    // checks and writes below.
    if (off < 0 || (!buf && size) || size > (uint64_t)(INT64_MAX - off)) return FS_INVALID;
    uint32_t r = writable_file(h, &f);
    if (r) return r;
    PlatFileId id;
    if (!plat_file_id(f.h, &id)) fs_profile_fatal("fs: host save size", f.path, errno, nullptr);
    // Only a handle opened with the append bit may grow the file. On a 100-byte file, 20 bytes at
    // offset 90 would end at 110 and are refused before anything is written.
    if ((uint64_t)off + size > id.size && !(f.mode & FS_OPEN_APPEND)) return FS_PAST_END;
    SaveChange change;
    // The change object lives until the function returns, so it spans all pieces of the write and
    // the flush after them.
    if (f.save) change.begin();
    for (uint64_t done = 0; done < size;) {
        if (done && write_gap) write_gap();
        uint32_t chunk = (uint32_t)(size - done < write_piece ? size - done : write_piece);
        // Cleared so that a failure without a reason does not report an error left by an earlier
        // call.
        errno = 0;
        int64_t n = plat_file_pwrite(f.h, buf + done, chunk, (uint64_t)off + done);
        // A write that makes no progress ends the run instead of returning an error to the game;
        // accepting 0 here would also loop forever.
        if (n <= 0) fs_profile_fatal("fs: host save write failure", f.path, errno, nullptr);
        done += (uint64_t)n;
    }
    if (option && (option[0] & 1)) plat_file_fsync(f.h);
    return FS_OK;
}

uint32_t open_host(uint64_t* out, const char* path, int mode) {
    fs_trace(mode & FS_OPEN_WRITE ? "write" : "read", path);
    // The cast to unsigned turns a negative mode into a large number, so one comparison refuses
    // both ends. The append bit alone is not enough: read or write must be set.
    if ((unsigned)mode > 7 || !out || !(mode & ((int)FS_OPEN_READ | (int)FS_OPEN_WRITE))) return FS_INVALID;
    char host[FS_PATH];
    int kind = M_FREE;
    uint32_t r = host_path_kind(path, host, &kind);
    if (r) return r;
    if (kind == M_AOC) {
        char alt[FS_PATH];
        int is_dir = 0;
        // Prompts are looked up first and mods second, so a mod's file replaces a prompt's when
        // both exist. Both lookups take the guest path, not the resolved host path.
        if (prompts_aoc_path(path, alt)) {
            fs_trace("read from the prompts", alt);
            memcpy(host, alt, sizeof host);
        }
        if (mod_aoc_path(path, alt, &is_dir) && !is_dir) {
            fs_trace("read from a mod", alt);
            memcpy(host, alt, sizeof host);
        }
    }
    // Checked after the overrides, so a file that exists only in the prompt set or a mod can still
    // be opened. A folder also counts as not found.
    if (plat_fs_kind(host) != PLAT_FS_FILE) return FS_NOT_FOUND;
    int write = (mode & FS_OPEN_WRITE) != 0;
    if (write && (kind == M_SAVE_RO || kind == M_AOC)) return FS_READ_ONLY;
    int err = PLAT_FS_OK;
    PlatFile* f = plat_fs_open(host, write, &err);
    if (!f) return fs_error_map(err);
    // Only a writable file on a writable save mount is marked. ov_close_file uses the mark to undo
    // the writer count added below.
    int save = write && kind == M_SAVE;
    // Copied before the lock is taken, so the table is not held during an allocation. The slot
    // takes ownership of the copy.
    char* at = strdup(host);
    if (!at) rt_fatal("fs: path allocation");
    plat_mutex_lock(&fs_lock);
    int i = 0;
    while (i < FS_FILES && files[i].h) i++;
    if (i == FS_FILES) {
        plat_mutex_unlock(&fs_lock);
        rt_fatal("fs: host file handle table full (%d)", FS_FILES);
    }
    files[i] = {f, mode, save, at};
    plat_mutex_unlock(&fs_lock);
    uint64_t h = FS_FILE_BASE | (uint64_t)i;
    guest_put(out, &h, sizeof h);
    if (save) {
        // Balanced by save_writers_add(-1) when the handle is closed. The change is begun even
        // though nothing has been written yet.
        save_writers_add(1);
        SaveChange change;
        change.begin();
    }
    return FS_OK;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Shared helpers

void guest_put(void* dst, const void* src, size_t n) {
    // The range must be thawed before the copy. Results for the guest go through this function;
    // read_file, which lets the platform write straight into the guest's buffer, calls mem_thaw
    // itself.
    mem_thaw((uint64_t)(uintptr_t)dst, n);
    memcpy(dst, src, n);
}

uint32_t fs_error_map(int e) {
    switch (e) {
    case PLAT_FS_OK: return FS_OK;
    case PLAT_FS_NOT_FOUND: return FS_NOT_FOUND;
    case PLAT_FS_EXISTS: return FS_EXISTS;
    case PLAT_FS_NOT_EMPTY: return FS_NOT_EMPTY;
    // Any platform error without a code of its own reaches the game as FS_INVALID.
    default: return FS_INVALID;
    }
}

const char* mount_name_ok(const char* name) {
    // Reads no more than the size of the name field, so an unterminated name is refused rather
    // than followed. An empty name passes; mount_add and ov_unmount check for it themselves.
    return name && strnlen(name, sizeof(Mount::name)) < sizeof(Mount::name) ? name : nullptr;
}

char* path_join(const char* a, const char* b) {
    size_t na = strlen(a), nb = strlen(b);
    // The two extra bytes are the slash and the terminator. The caller frees the result.
    char* p = (char*)malloc(na + nb + 2);
    if (!p) rt_fatal("fs: path allocation");
    memcpy(p, a, na);
    p[na] = '/';
    memcpy(p + na + 1, b, nb + 1);
    return p;
}

// Resolves "name:/rest" to the mount's root joined with the cleaned rest. The name must match a
// mount exactly and the colon must be followed by a slash. host needs FS_PATH bytes and may be
// used only on FS_OK; kind may be null. Nothing on disk is checked here, so the target may not
// exist.
uint32_t host_path_kind(const char* path, char* host, int* kind) {
    if (!path) return FS_BAD_PATH;
    size_t len = strnlen(path, GUEST_TEXT_MAX);
    if (len == GUEST_TEXT_MAX) {
        trace_bad_text("path", path);
        return FS_BAD_PATH;
    }
    const char* colon = (const char*)memchr(path, ':', len);
    if (!colon || colon[1] != '/') return FS_BAD_PATH;
    size_t nlen = (size_t)(colon - path);
    char root[sizeof(Mount::root)];
    int k = M_FREE;
    plat_mutex_lock_shared(&fs_lock);
    for (const Mount& m : mounts)
        if (m.kind != M_FREE && strlen(m.name) == nlen && memcmp(m.name, path, nlen) == 0) {
            k = m.kind;
            // The root is copied while the lock is held, because an unmount and a new mount could
            // change the slot as soon as it is released.
            memcpy(root, m.root, sizeof root);
        }
    plat_mutex_unlock_shared(&fs_lock);
    if (k == M_FREE) return FS_NOT_FOUND;
    if (kind) *kind = k;

    char rel[FS_PATH];
    if (!relative_path(colon, rel)) return FS_BAD_PATH;
    int n = rel[0] ? snprintf(host, FS_PATH, "%s/%s", root, rel) : snprintf(host, FS_PATH, "%s", root);
    return n < 0 || (size_t)n >= FS_PATH ? FS_BAD_PATH : FS_OK;
}

// Unlike relative_path alone, this also fails for the pack's own folder, whose relative path is
// empty.
int aoc_relative(const char* colon, char* out) { return relative_path(colon, out) && out[0]; }

// Common first step of the calls that create, delete or rename by path. The change object belongs
// to the caller so that it is still alive during the host operation that follows; a local one here
// would end too early.
uint32_t save_change_path(const char* path, char* host, SaveChange* change) {
    int kind = M_FREE;
    uint32_t r = host_path_kind(path, host, &kind);
    if (r) return r;
    if (kind == M_SAVE_RO || kind == M_AOC) return FS_READ_ONLY;
    if (kind == M_SAVE) change->begin();
    return FS_OK;
}

uint32_t mount_add(const char* name, int kind, const char* root) {
    const char* n = mount_name_ok(name);
    // A colon or slash in the name would break the split at the first colon in host_path_kind, and
    // the mount could not be reached as intended.
    if (!n || !*n || strchr(n, ':') || strchr(n, '/')) return FS_INVALID;
    char rom[sizeof(Mount::name) + 1];
    snprintf(rom, sizeof rom, "%s:", n);
    // Host mounts and the RomFS share one set of names. ov_open_file asks romfs_owns first, so a
    // host mount with the same name would be hidden behind it.
    if (romfs_owns(rom)) return FS_EXISTS;
    // A cut folder path would name another folder.
    if (strlen(root) >= sizeof(Mount::root)) {
        rt_log("fs mount %s: the folder path %s is too long", n, root);
        return FS_INVALID;
    }
    plat_mutex_lock(&fs_lock);
    int free_slot = -1;
    // The whole table is searched even after a free slot is found, because a mount of the same
    // name may sit in a later slot.
    for (int i = 0; i < FS_MOUNTS; i++) {
        if (mounts[i].kind == M_FREE) {
            if (free_slot < 0) free_slot = i;
        } else if (strcmp(mounts[i].name, n) == 0) {
            plat_mutex_unlock(&fs_lock);
            return FS_EXISTS;
        }
    }
    if (free_slot < 0) {
        plat_mutex_unlock(&fs_lock);
        rt_fatal("fs mount table full");
    }
    Mount& m = mounts[free_slot];
    m.kind = kind;
    snprintf(m.name, sizeof m.name, "%s", n);
    strcpy(m.root, root);
    // Clears what an earlier mount left in the slot; ov_mount_aoc stores the pack index after this
    // function returns.
    m.aoc = 0;
    plat_mutex_unlock(&fs_lock);
    rt_log("fs mount %s: -> %s", n, root);
    return FS_OK;
}

// Shared by the read overrides and movie_check. Reaching the end of the file is not an error: the
// result is FS_OK and out holds the smaller count, which may be 0.
uint32_t read_file(uint64_t* out, uint64_t handle, int64_t offset, void* buffer, uint64_t size) {
    if (romfs_handle(handle)) return romfs_read(out, handle, offset, buffer, size);
    if (!out || offset < 0 || host_file_slot(handle) < 0 || (!buffer && size)) return FS_INVALID;
    File f;
    if (host_file(handle, &f)) return FS_INVALID;
    if (!(f.mode & FS_OPEN_READ)) return FS_MODE;
    char* dst = (char*)buffer;
    uint64_t done = 0;
    while (done < size) {
        // The platform call takes a 32-bit count, so a large read is split: 2.5 GiB goes as 1, 1
        // and 0.5 GiB.
        uint32_t chunk = (uint32_t)(size - done < GIB ? size - done : GIB);
        // The platform writes into this memory directly, so each piece is thawed before its read.
        mem_thaw((uint64_t)(uintptr_t)(dst + done), chunk);
        errno = 0;
        int64_t n = plat_file_pread(f.h, dst + done, chunk, (uint64_t)offset + done);
        if (n == -2) {
            rt_log("fs: read of %u bytes into %p refused: the buffer is not writable", chunk, dst + done);
            rt_fatal("fs: host save read failure (%s: the buffer is not writable)", f.path);
        }
        if (n < 0)
            rt_fatal("fs: host save read failure (%s: %s); check the disk that holds it, then start again", f.path,
                     errno ? strerror(errno) : "no reason given");
        if (n == 0) break;
        done += (uint64_t)n;
    }
    guest_put(out, &done, sizeof done);
    return FS_OK;
}

uint32_t file_size(int64_t* out, uint64_t handle) {
    if (romfs_handle(handle)) return romfs_size(out, handle);
    File f;
    if (!out || host_file(handle, &f)) return FS_INVALID;
    PlatFileId id;
    if (!plat_file_id(f.h, &id)) return FS_INVALID;
    int64_t size = (int64_t)id.size;
    guest_put(out, &size, sizeof size);
    return FS_OK;
}

// Callback for plat_fs_list. The array starts at 16 entries and doubles when full; each name is
// copied, and listing_free releases both.
int listing_add(const char* name, int kind, uint64_t size, void* ctx) {
    Listing* l = (Listing*)ctx;
    if (l->n == l->cap) {
        int cap = l->cap ? l->cap * 2 : 16;
        Listed* e = (Listed*)realloc(l->e, sizeof(Listed) * (size_t)cap);
        if (!e) rt_fatal("fs: directory listing");
        l->e = e;
        l->cap = cap;
    }
    char* copy = strdup(name);
    if (!copy) rt_fatal("fs: directory listing");
    l->e[l->n++] = {copy, kind, size};
    return 1;
}

void listing_free(Listing* l) {
    for (int i = 0; i < l->n; i++) free(l->e[i].name);
    free(l->e);
    *l = {};
}

namespace {
// Holds the first failure on this thread since the last reset, so that a later message can name
// the original cause.
thread_local struct {
    bool set;
    int err;   // 0 when the call gave no reason
    char path[FS_PATH];
} t_failure;
}  // namespace

void fs_failure_reset() { t_failure.set = false; }

int fs_failure(const char* path) {
    if (!t_failure.set) {
        // errno is stored before snprintf runs, since that call may change it. Later failures
        // leave the record alone; the return is -1 each time, so a caller can hand it straight on.
        t_failure = {true, errno, {}};
        snprintf(t_failure.path, sizeof t_failure.path, "%s", path);
    }
    return -1;
}

void fs_failure_fatal(const char* message, const char* state) {
    fs_profile_fatal(message, t_failure.set ? t_failure.path : "(no path recorded)", t_failure.set ? t_failure.err : 0,
                     state);
}

// Deletes depth first. A path that is already missing counts as success. After a failure the
// remaining children are still tried, and because fs_failure keeps the first record, the reported
// path is the one that failed first, not a parent that could not be removed as a result.
int remove_tree(const char* path) {
    int kind = plat_fs_kind(path);
    if (kind == PLAT_FS_MISSING) return 0;
    // Links are removed themselves and never followed.
    if (kind != PLAT_FS_DIR) return plat_fs_unlink(path) == PLAT_FS_OK ? 0 : fs_failure(path);
    Listing l = {};
    int bad = 0;
    if (plat_fs_list(path, listing_add, &l) != PLAT_FS_OK) bad = fs_failure(path);
    for (int i = 0; i < l.n; i++) {
        char* child = path_join(path, l.e[i].name);
        if (remove_tree(child)) bad = 1;
        free(child);
    }
    listing_free(&l);
    if (plat_fs_rmdir(path) != PLAT_FS_OK) bad = fs_failure(path);
    return bad ? -1 : 0;
}

void fs_flush_writable() {
    // Held across the flushes: ov_close_file needs the lock exclusively to clear a slot, so no
    // file in the table can be closed in the middle of this loop.
    plat_mutex_lock_shared(&fs_lock);
    for (const File& f : files)
        if (f.h && (f.mode & FS_OPEN_WRITE)) plat_file_fsync(f.h);
    plat_mutex_unlock_shared(&fs_lock);
}

// ---------------------------------------------------------------------------------------------
// File overrides

void ov_open_file(Cpu* c) {
    uint64_t* out = (uint64_t*)ptr_arg(c->x[0]);
    const char* path = text_arg(c->x[1]);
    int mode = (int)c->x[2];
    uint32_t r = romfs_owns(path) ? romfs_open(out, path, mode) : open_host(out, path, mode);
    // Runs only after a successful open, when out holds a live handle to read from. The scan's
    // outcome does not change the result of the open.
    if (r == FS_OK && ends_with(path, ".mp4")) movie_check(path, *out);
    if (__atomic_add_fetch(&open_calls, 1, __ATOMIC_RELAXED) <= 400)
        rt_log("fs: open %.*s -> %#x h=%#llx", path ? (int)strnlen(path, GUEST_TEXT_MAX) : 6, path ? path : "(null)",
               r, out ? (unsigned long long)*out : 0ull);
    c->x[0] = r;
}

void ov_file_size(Cpu* c) { c->x[0] = file_size((int64_t*)ptr_arg(c->x[0]), c->x[1]); }

void ov_close_file(Cpu* c) {
    uint64_t h = c->x[0];
    if (romfs_handle(h)) {
        romfs_close(h);
        return;
    }
    int i = host_file_slot(h);
    plat_mutex_lock(&fs_lock);
    if (i < 0 || !files[i].h) {
        plat_mutex_unlock(&fs_lock);
        rt_fatal("fs: close of invalid file handle %#llx", (unsigned long long)h);
    }
    File f = files[i];
    // The slot is cleared under the lock before the platform file is closed, so no other thread
    // can look up a handle whose file is already gone.
    files[i] = {};
    plat_mutex_unlock(&fs_lock);
    plat_file_close(f.h);
    free(f.path);
    if (f.save) {
        {
            // The inner block ends the change before the writer count drops.
            SaveChange change;
            change.begin();
        }
        save_writers_add(-1);
    }
}

void ov_entry_type(Cpu* c) {
    int* out = (int*)ptr_arg(c->x[0]);
    const char* path = text_arg(c->x[1]);
    if (romfs_owns(path)) {
        c->x[0] = romfs_entry_type(out, path);
        return;
    }
    char host[FS_PATH];
    int kind = M_FREE;
    uint32_t r = host_path_kind(path, host, &kind);
    if (!r && !out) r = FS_INVALID;
    if (!r) {
        int k = plat_fs_kind(host);
        // Uses the same order as open_host, with mods over prompts, so the type reported agrees
        // with the file an open would use. An override can also make a path exist that the pack
        // lacks.
        if (kind == M_AOC) {
            char alt[FS_PATH];
            int is_dir = 0;
            if (prompts_aoc_path(path, alt)) k = PLAT_FS_FILE;
            if (mod_aoc_path(path, alt, &is_dir)) k = is_dir ? PLAT_FS_DIR : PLAT_FS_FILE;
        }
        if (k == PLAT_FS_MISSING) {
            r = FS_NOT_FOUND;
        } else {
            int type = k == PLAT_FS_DIR ? FS_ENTRY_DIRECTORY : FS_ENTRY_FILE;
            guest_put(out, &type, sizeof type);
        }
    }
    c->x[0] = r;
}

void ov_read_file(Cpu* c) {
    uint64_t* out = (uint64_t*)ptr_arg(c->x[0]);
    uint64_t h = c->x[1], size = c->x[4];
    int64_t off = (int64_t)c->x[2];
    uint32_t r = read_file(out, h, off, ptr_arg(c->x[3]), size);
    if (r == FS_OK) progress_add(size);
    if (size >= 4096 && __atomic_add_fetch(&big_reads, 1, __ATOMIC_RELAXED) <= 400)
        rt_log("fs: big read h=%#llx off=%lld size=%lld -> %#x got=%lld", (unsigned long long)h, (long long)off,
               (long long)size, r, out ? (long long)*out : -1ll);
    c->x[0] = r;
}

void ov_read_options(Cpu* c) {
    c->x[0] = read_file((uint64_t*)ptr_arg(c->x[0]), c->x[1], (int64_t)c->x[2], ptr_arg(c->x[3]), c->x[4]);
}

void ov_read_exact(Cpu* c) {
    uint64_t n = 0, size = c->x[3];
    uint32_t r = read_file(&n, c->x[0], (int64_t)c->x[1], ptr_arg(c->x[2]), size);
    // A short read, which read_file reports as success, becomes an error here because this call
    // has no way to return a count.
    c->x[0] = r == FS_OK && n < size ? FS_INVALID : r;
}

void ov_write_file(Cpu* c) {
    c->x[0] = write_file(c->x[0], (int64_t)c->x[1], (const char*)ptr_arg(c->x[2]), c->x[3],
                         (const uint8_t*)ptr_arg(c->x[4]));
}

void ov_set_file_size(Cpu* c) {
    int64_t size = (int64_t)c->x[1];
    File f;
    uint32_t r = size < 0 ? FS_INVALID : writable_file(c->x[0], &f);
    if (r == FS_OK) {
        SaveChange change;
        if (f.save) change.begin();
        r = fs_error_map(plat_file_set_size(f.h, (uint64_t)size));
    }
    c->x[0] = r;
}

void ov_flush_file(Cpu* c) {
    File f;
    if (host_file(c->x[0], &f)) {
        c->x[0] = FS_INVALID;
        return;
    }
    // A read-only handle has nothing to flush, and the call still succeeds.
    if (f.mode & FS_OPEN_WRITE) plat_file_fsync(f.h);
    c->x[0] = FS_OK;
}

void ov_create_file(Cpu* c) {
    char host[FS_PATH];
    SaveChange change;
    int64_t size = (int64_t)c->x[1];
    uint32_t r = save_change_path(text_arg(c->x[0]), host, &change);
    if (!r && size < 0) r = FS_INVALID;
    if (!r) {
        int err = PLAT_FS_OK;
        PlatFile* f = plat_fs_create(host, &err);
        if (!f) {
            r = fs_error_map(err);
        } else {
            if (size) r = fs_error_map(plat_file_set_size(f, (uint64_t)size));
            plat_file_close(f);
        }
    }
    c->x[0] = r;
}

void ov_delete_file(Cpu* c) {
    char host[FS_PATH];
    SaveChange change;
    uint32_t r = save_change_path(text_arg(c->x[0]), host, &change);
    if (!r) r = plat_fs_kind(host) == PLAT_FS_DIR ? FS_INVALID : fs_error_map(plat_fs_unlink(host));
    c->x[0] = r;
}

void ov_rename_file(Cpu* c) {
    const char* from = text_arg(c->x[0]);
    const char* to = text_arg(c->x[1]);
    char src[FS_PATH], dst[FS_PATH];
    SaveChange change;
    // Only the source goes through save_change_path. Both paths must name the same mount, so its
    // read-only check and its save change cover the destination as well.
    uint32_t r = save_change_path(from, src, &change);
    if (!r) r = host_path_kind(to, dst, nullptr);
    if (!r) {
        // Both resolved, so both hold a ':'.
        size_t nf = (size_t)(strchr(from, ':') - from), nt = (size_t)(strchr(to, ':') - to);
        if (nf != nt || memcmp(from, to, nf) != 0)
            r = FS_BAD_PATH;
        else if (plat_fs_kind(dst) != PLAT_FS_MISSING)
            r = FS_EXISTS;
        else
            r = fs_error_map(plat_fs_rename(src, dst, 0));
    }
    c->x[0] = r;
}

void ov_create_directory(Cpu* c) {
    char host[FS_PATH];
    SaveChange change;
    uint32_t r = save_change_path(text_arg(c->x[0]), host, &change);
    c->x[0] = r ? r : fs_error_map(plat_fs_mkdir(host));
}

void ov_delete_recursive(Cpu* c) {
    const char* path = text_arg(c->x[0]);
    char host[FS_PATH];
    SaveChange change;
    uint32_t r = save_change_path(path, host, &change);
    // The mount's own folder stays: the path must name something inside it.
    if (!r) {
        const char* rest = strchr(path, ':') + 1;
        while (*rest == '/') rest++;
        if (!*rest) r = FS_BAD_PATH;
    }
    // remove_tree would report success for a missing path and would delete a plain file, so both
    // are refused first.
    if (!r && plat_fs_kind(host) != PLAT_FS_DIR) r = FS_NOT_FOUND;
    if (!r && remove_tree(host)) r = FS_INVALID;
    c->x[0] = r;
}

// ---------------------------------------------------------------------------------------------
// Directory overrides

void ov_open_directory(Cpu* c) {
    uint64_t* out = (uint64_t*)ptr_arg(c->x[0]);
    const char* path = text_arg(c->x[1]);
    int mode = (int)c->x[2];
    if (romfs_owns(path))
        rt_fatal("fs: OpenDirectory on the RomFS (%.*s) is not implemented", (int)strnlen(path, GUEST_TEXT_MAX), path);
    char host[FS_PATH];
    uint32_t r = host_path_kind(path, host, nullptr);
    if (!r && (!out || mode < 1 || mode > 3)) r = FS_INVALID;
    if (!r && plat_fs_kind(host) != PLAT_FS_DIR) r = FS_NOT_FOUND;
    Listing l = {};
    // The folder is listed once, at open; files added or removed later do not show through this
    // handle.
    if (!r) r = fs_error_map(plat_fs_list(host, listing_add, &l));
    if (r) {
        listing_free(&l);
        c->x[0] = r;
        return;
    }
    plat_mutex_lock(&fs_lock);
    int i = 0;
    while (i < FS_DIRS && dirs[i].used) i++;
    if (i == FS_DIRS) {
        plat_mutex_unlock(&fs_lock);
        rt_fatal("fs: host directory handle table full (%d)", FS_DIRS);
    }
    // The slot takes over the listing's array and names, so l must not be freed on this path.
    // Reading starts at entry 0.
    dirs[i] = {l.e, l.n, 0, mode, 1};
    plat_mutex_unlock(&fs_lock);
    uint64_t h = FS_DIR_BASE | (uint64_t)i;
    guest_put(out, &h, sizeof h);
    c->x[0] = FS_OK;
}

void ov_read_directory(Cpu* c) {
    int64_t* out = (int64_t*)ptr_arg(c->x[0]);
    DirectoryEntry* ents = (DirectoryEntry*)ptr_arg(c->x[1]);
    int i = dir_slot(c->x[2]);
    int64_t max = (int64_t)c->x[3];
    if (max < 0 || !out || i < 0 || (!ents && max)) {
        c->x[0] = FS_INVALID;
        return;
    }
    // Taken exclusively because reading moves the slot's position, which the next call continues
    // from.
    plat_mutex_lock(&fs_lock);
    Dir& d = dirs[i];
    if (!d.used) {
        plat_mutex_unlock(&fs_lock);
        c->x[0] = FS_INVALID;
        return;
    }
    int64_t n = 0;
    while (n < max && d.next < d.n) {
        const Listed& e = d.e[d.next++];
        size_t len = strlen(e.name);
        int is_dir = e.kind == PLAT_FS_DIR;
        // Mode bit 1 asks for folders and bit 2 for files. Skipped entries are passed for good but
        // take no room in the output, so with mode 2 a folder followed by a file fills just one
        // entry.
        if (len >= sizeof(DirectoryEntry::name) || !(d.mode & (is_dir ? 1 : 2))) continue;
        DirectoryEntry de = {};
        memcpy(de.name, e.name, len);
        de.type = is_dir ? FS_ENTRY_DIRECTORY : FS_ENTRY_FILE;
        de.size = is_dir ? 0 : (int64_t)e.size;
        guest_put(&ents[n++], &de, sizeof de);
    }
    plat_mutex_unlock(&fs_lock);
    guest_put(out, &n, sizeof n);
    c->x[0] = FS_OK;
}

void ov_directory_count(Cpu* c) {
    int64_t* out = (int64_t*)ptr_arg(c->x[0]);
    int i = dir_slot(c->x[1]);
    // Stays -1 for a bad or closed handle; an empty folder gives 0, which is a valid answer.
    int64_t n = -1;
    if (out && i >= 0) {
        plat_mutex_lock_shared(&fs_lock);
        if (dirs[i].used) n = dirs[i].n;
        plat_mutex_unlock_shared(&fs_lock);
    }
    if (n < 0) {
        c->x[0] = FS_INVALID;
        return;
    }
    guest_put(out, &n, sizeof n);
    c->x[0] = FS_OK;
}

void ov_close_directory(Cpu* c) {
    uint64_t h = c->x[0];
    int i = dir_slot(h);
    plat_mutex_lock(&fs_lock);
    if (i < 0 || !dirs[i].used) {
        plat_mutex_unlock(&fs_lock);
        rt_fatal("fs: close of invalid directory handle %#llx", (unsigned long long)h);
    }
    // The names are moved out of the slot so they can be freed after the lock is released.
    Listing l = {dirs[i].e, dirs[i].n, dirs[i].n};
    dirs[i] = {};
    plat_mutex_unlock(&fs_lock);
    listing_free(&l);
}

// ---------------------------------------------------------------------------------------------
// Unmount and the overrides that do nothing

void ov_unmount(Cpu* c) {
    const char* name = text_arg(c->x[0]);
    const char* n = mount_name_ok(name);
    // The wait comes before any lock is taken. After it the order is tx_lock, then fs_lock; code
    // that needs both must keep that order or two threads could block each other.
    save_wait_commit();
    plat_mutex_lock(&tx_lock);
    plat_mutex_lock(&fs_lock);
    int kind = M_FREE;
    for (Mount& m : mounts)
        if (n && m.kind != M_FREE && strcmp(m.name, n) == 0) {
            kind = m.kind;
            m.kind = M_FREE;
        }
    plat_mutex_unlock(&fs_lock);
    if (kind != M_FREE) {
        // Called with tx_lock still held but fs_lock already released, after the mount has left
        // the table.
        if (kind == M_SAVE) save_unmounted();
        plat_mutex_unlock(&tx_lock);
        rt_log("fs unmount %s", n);
        return;
    }
    plat_mutex_unlock(&tx_lock);
    if (n && *n) {
        char rom[sizeof(Mount::name) + 1];
        snprintf(rom, sizeof rom, "%s:", n);
        // A RomFS name is not in the mount table. Its unmount is accepted and changes nothing,
        // while an unknown name ends the run.
        if (romfs_owns(rom)) return;
    }
    rt_fatal("fs: unmount of unknown mount %.*s", name ? (int)strnlen(name, 64) : 6, name ? name : "(null)");
}

void ov_set_priority(Cpu*) {}

void ov_set_allocator(Cpu*) {}

// ---------------------------------------------------------------------------------------------
// Test seam

void fs_test_write_pieces(uint32_t piece, void (*gap)()) {
    // A piece of 0 restores the normal 1 GiB limit; a null gap turns the call between pieces off.
    write_piece = piece ? piece : (uint32_t)GIB;
    write_gap = gap;
}
