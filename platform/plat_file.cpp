// Files by path, open files with positional I/O, file identity, read-only mappings and append
// handles. Descriptors are opened close-on-exec; every transfer loop continues after EINTR and
// short transfers.
#include "platform/plat_internal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

struct PlatFile {
    int fd;
    int writable;
    int direct;   // opened with O_DIRECT: a short read means the end of the file
};

// ---------------------------------------------------------------------------------------------
// Helpers shared with plat_fs.cpp

// UTF-16 length of a UTF-8 string, -1 when it is not valid UTF-8.
long plat_utf16_units(const char* s) {
    const unsigned char* p = (const unsigned char*)s;
    long units = 0;
    while (*p) {
        unsigned c = *p;
        int extra;
        unsigned cp;
        if (c < 0x80) { extra = 0; cp = c; }
        else if ((c & 0xE0) == 0xC0) { extra = 1; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { extra = 2; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { extra = 3; cp = c & 0x07; }
        else return -1;
        for (int i = 1; i <= extra; i++) {
            if ((p[i] & 0xC0) != 0x80) return -1;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        static const unsigned min_cp[4] = {0, 0x80, 0x800, 0x10000};
        if (cp < min_cp[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
        units += cp >= 0x10000 ? 2 : 1;
        p += extra + 1;
    }
    return units;
}

// Copies s to out when it is valid UTF-8 of at most max_units UTF-16 units that fits cap.
int plat_copy_out(const char* s, size_t max_units, char* out, size_t cap) {
    long units = plat_utf16_units(s);
    size_t n = strlen(s);
    if (!out || units < 0 || (size_t)units > max_units || n >= cap) return 0;
    memcpy(out, s, n + 1);
    return 1;
}

// A path the layer accepts: valid UTF-8 of at most 2047 UTF-16 units.
int plat_path_ok(const char* path) {
    if (!path) return 0;
    long units = plat_utf16_units(path);
    return units >= 0 && units <= 2047;
}

// errno after a failed call as a PLAT_FS_ code.
int plat_fs_code(int err) {
    switch (err) {
    case 0: return PLAT_FS_OK;
    case ENOENT:
    case ENOTDIR: return PLAT_FS_NOT_FOUND;
    case EEXIST: return PLAT_FS_EXISTS;
    case ENOTEMPTY: return PLAT_FS_NOT_EMPTY;
    case EACCES:
    case EPERM:
    case EBUSY:
    case ETXTBSY:
    case EISDIR: return PLAT_FS_BUSY;
    default: return PLAT_FS_ERROR;
    }
}

// Flushes the metadata of the folder that holds path; 1 when flushed.
int plat_sync_parent(const char* path) {
    const char* slash = strrchr(path, '/');
    char dir[8192];
    if (!slash) {
        strcpy(dir, ".");
    } else {
        size_t n = slash == path ? 1 : (size_t)(slash - path);
        if (n >= sizeof dir) return 0;
        memcpy(dir, path, n);
        dir[n] = 0;
    }
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    int ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

// A file (not a folder) without any write permission bit: the read-only attribute.
static int mode_readonly(mode_t mode) {
    return !S_ISDIR(mode) && (mode & 0222) == 0;
}

// 1 when path names an existing read-only file.
static int path_readonly(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && mode_readonly(st.st_mode);
}

// ---------------------------------------------------------------------------------------------
// Whole files

int plat_file_exists(const char* path) {
    struct stat st;
    return plat_path_ok(path) && stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

int plat_dir_exists(const char* path) {
    struct stat st;
    return plat_path_ok(path) && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int plat_fs_kind(const char* path) {
    struct stat st;
    if (!plat_path_ok(path) || lstat(path, &st) != 0) return PLAT_FS_MISSING;
    if (S_ISLNK(st.st_mode)) return PLAT_FS_LINK;
    return S_ISDIR(st.st_mode) ? PLAT_FS_DIR : PLAT_FS_FILE;
}

int64_t plat_file_size(const char* path) {
    struct stat st;
    if (!plat_path_ok(path) || stat(path, &st) != 0) return -1;
    return S_ISDIR(st.st_mode) ? 0 : (int64_t)st.st_size;
}

static int write_all(int fd, const void* data, size_t n) {
    const char* p = (const char*)data;
    while (n) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return 0;
        p += w;
        n -= (size_t)w;
    }
    return 1;
}

void* plat_file_read(const char* path, size_t* size) {
    if (!plat_path_ok(path)) return nullptr;
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st;
    char* buf = nullptr;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= 0x3FFFFFFF)
        buf = (char*)malloc((size_t)st.st_size + 1);
    size_t n = buf ? (size_t)st.st_size : 0, got = 0;
    while (got < n) {
        ssize_t r = pread(fd, buf + got, n - got, (off_t)got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += (size_t)r;
    }
    close(fd);
    if (!buf || got < n) {
        free(buf);
        return nullptr;
    }
    buf[n] = 0;
    if (size) *size = n;
    return buf;
}

// Creates or truncates path for writing; a read-only file is refused before it is truncated.
static int open_truncate(const char* path, int flags) {
    if (!plat_path_ok(path)) return -1;
    int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || mode_readonly(st.st_mode) || ftruncate(fd, 0) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int plat_file_write(const char* path, const void* data, size_t n) {
    int fd = open_truncate(path, 0);
    if (fd < 0) return 0;
    int ok = write_all(fd, data, n);
    return close(fd) == 0 && ok;
}

int plat_file_write_atomic(const char* path, const void* data, size_t n) {
    if (!plat_path_ok(path)) return 0;
    char tmp[2096];
    int len = snprintf(tmp, sizeof tmp, "%s.%u.%u.tmp", path, (unsigned)getpid(), (unsigned)gettid());
    if (len < 0 || (size_t)len >= sizeof tmp || !plat_path_ok(tmp)) return 0;
    if (path_readonly(path)) return 0;
    // A fresh file of our own: never one that is there already, nor what a link there points to.
    // A leftover of an earlier process with the same ids is removed first.
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = open(tmp, flags, 0666);
    if (fd < 0 && errno == EEXIST && unlink(tmp) == 0) fd = open(tmp, flags, 0666);
    if (fd < 0) return 0;
    int ok = write_all(fd, data, n) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    // The target is checked again right before the move: it may have become read-only meanwhile.
    if (ok && !path_readonly(path) && rename(tmp, path) == 0) {
        plat_sync_parent(path);
        return 1;
    }
    unlink(tmp);
    return 0;
}

int plat_file_replace(const char* from, const char* to) {
    if (!plat_path_ok(to) || path_readonly(to) || !plat_file_flush(from) || rename(from, to) != 0) return 0;
    plat_sync_parent(to);
    plat_sync_parent(from);
    return 1;
}

int plat_file_flush(const char* path) {
    if (!plat_path_ok(path)) return 0;
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return 0;
    int ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

int plat_file_delete(const char* path) {
    return plat_path_ok(path) && unlink(path) == 0;
}

int plat_file_truncate(const char* path, uint64_t size) {
    if (!plat_path_ok(path) || size > (uint64_t)INT64_MAX) return 0;
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st;
    int ok = fstat(fd, &st) == 0 && !mode_readonly(st.st_mode) && ftruncate(fd, (off_t)size) == 0;
    close(fd);
    return ok;
}

int plat_file_set_readonly(const char* path, int on) {
    struct stat st;
    if (!plat_path_ok(path) || stat(path, &st) != 0) return 0;
    if (S_ISDIR(st.st_mode)) return 1;   // folders carry no read-only attribute
    mode_t mode = st.st_mode & 07777;
    mode_t want = on ? mode & ~(mode_t)0222 : (mode & 0222) ? mode : mode | S_IWUSR;
    return want == mode || chmod(path, want) == 0;
}

PlatFile* plat_append_open(const char* path) {
    int fd = open_truncate(path, O_APPEND);
    if (fd < 0) return nullptr;
    PlatFile* f = (PlatFile*)malloc(sizeof(PlatFile));
    if (!f) {
        close(fd);
        return nullptr;
    }
    *f = {fd, 1, 0};
    return f;
}

int plat_append_write(PlatFile* f, const void* data, size_t n) {
    return f && write_all(f->fd, data, n);
}

int plat_file_sync(FILE* stream) {
    if (!stream || fflush(stream) != 0) return 0;
    int fd = fileno(stream);
    return fd >= 0 && fsync(fd) == 0;
}

// ---------------------------------------------------------------------------------------------
// Open files

// Opens path with flags; folders are refused (EISDIR). errno tells why on failure.
static PlatFile* open_file(const char* path, int flags, int direct) {
    if (!plat_path_ok(path)) {
        errno = EINVAL;
        return nullptr;
    }
    // Non-blocking, so that a FIFO or device in a data folder cannot hang the open.
    int fd = open(path, flags | O_CLOEXEC | O_NONBLOCK | (direct ? O_DIRECT : 0), 0666);
    if (fd < 0 && direct && errno == EINVAL) {
        direct = 0;   // the file system cannot bypass its cache (tmpfs)
        fd = open(path, flags | O_CLOEXEC | O_NONBLOCK, 0666);
    }
    if (fd < 0) return nullptr;
    int writable = (flags & O_ACCMODE) != O_RDONLY;
    struct stat st;
    int err = 0;
    if (fstat(fd, &st) != 0) err = errno;
    else if (S_ISDIR(st.st_mode)) err = EISDIR;
    else if (!S_ISREG(st.st_mode)) err = EINVAL;
    else if (writable && mode_readonly(st.st_mode)) err = EACCES;
    if (!err) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    PlatFile* f = err ? nullptr : (PlatFile*)malloc(sizeof(PlatFile));
    if (!f) {
        close(fd);
        errno = err ? err : ENOMEM;
        return nullptr;
    }
    *f = {fd, writable, direct};
    return f;
}

static PlatFile* open_reporting(const char* path, int flags, int* err) {
    PlatFile* f = open_file(path, flags, 0);
    if (err) *err = f ? PLAT_FS_OK : plat_fs_code(errno);
    return f;
}

PlatFile* plat_file_open(const char* path) {
    return open_file(path, O_RDONLY, 0);
}

PlatFile* plat_file_open_unbuffered(const char* path) {
    return open_file(path, O_RDONLY, 1);
}

PlatFile* plat_fs_open(const char* path, int write, int* err) {
    return open_reporting(path, write ? O_RDWR : O_RDONLY, err);
}

PlatFile* plat_fs_create(const char* path, int* err) {
    return open_reporting(path, O_RDWR | O_CREAT | O_EXCL, err);
}

void plat_file_close(PlatFile* f) {
    if (!f) return;
    close(f->fd);
    free(f);
}

int64_t plat_file_pread(PlatFile* f, void* buf, uint32_t n, uint64_t offset) {
    if (!f || offset > (uint64_t)INT64_MAX) return -1;
    char* p = (char*)buf;
    uint32_t done = 0;
    int faults = 0;
    while (done < n) {
        ssize_t r = pread(f->fd, p + done, n - done, (off_t)(offset + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            if (errno != EFAULT) return -1;
            // The destination refused the write: a watched or frozen page is made writable by
            // the memory layer; anything else is a protected destination.
            if (++faults > 16 || plat_mem_make_writable((uint64_t)(uintptr_t)(p + done), n - done) != 1)
                return -2;
            continue;
        }
        if (r == 0) break;
        done += (uint32_t)r;
        faults = 0;
        // Unbuffered reads continue only at aligned offsets; an unaligned short read is the end.
        if (f->direct && (r & 4095)) break;
    }
    return done;
}

int64_t plat_file_pwrite(PlatFile* f, const void* buf, uint32_t n, uint64_t offset) {
    if (!f || offset > (uint64_t)INT64_MAX) return -1;
    const char* p = (const char*)buf;
    uint32_t done = 0;
    while (done < n) {
        ssize_t w = pwrite(f->fd, p + done, n - done, (off_t)(offset + done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return -1;
        done += (uint32_t)w;
    }
    return done;
}

int plat_file_set_size(PlatFile* f, uint64_t size) {
    if (!f || size > (uint64_t)INT64_MAX) return PLAT_FS_ERROR;
    if (!f->writable) return PLAT_FS_BUSY;
    return ftruncate(f->fd, (off_t)size) == 0 ? PLAT_FS_OK : plat_fs_code(errno);
}

int plat_file_fsync(PlatFile* f) {
    return f && fsync(f->fd) == 0;
}

static uint64_t stx_ns(const struct statx_timestamp& t) {
    return t.tv_sec < 0 ? 0 : (uint64_t)t.tv_sec * 1000000000u + t.tv_nsec;
}

int plat_file_id(PlatFile* f, PlatFileId* id) {
    struct statx sx;
    if (!f || !id || statx(f->fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return 0;
    id->volume = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    id->file_id = sx.stx_ino;
    id->size = sx.stx_size;
    id->write_time = stx_ns(sx.stx_mtime);
    id->create_time = (sx.stx_mask & STATX_BTIME) ? stx_ns(sx.stx_btime) : 0;
    id->change_time = stx_ns(sx.stx_ctime);
    return 1;
}

const void* plat_file_map(PlatFile* f) {
    struct stat st;
    if (!f || fstat(f->fd, &st) != 0 || st.st_size <= 0) return nullptr;
    // The view outlives the handle: it stays until the process ends.
    void* p = mmap(nullptr, (size_t)st.st_size, PROT_READ, MAP_SHARED, f->fd, 0);
    return p == MAP_FAILED ? nullptr : p;
}
