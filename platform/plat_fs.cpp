// Folders and names: creation, removal, renames, hard links, listings, and the paths of the
// process itself (absolute paths, the temporary folder, the executable, modules, standard error).
#include "platform/plat_internal.h"

#include <cerrno>
#include <csignal>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <link.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>


// Calls fn(dir_fd, name) for every entry of folder except "." and ".."; names that are not
// UTF-8 or do not fit 1024 bytes are skipped. fn returns 0 to stop. 0 or the errno of opendir.
template <typename F>
static int each_entry(const char* folder, F fn) {
    DIR* d = opendir(folder);
    if (!d) return errno;
    while (struct dirent* e = readdir(d)) {
        const char* name = e->d_name;
        if (!strcmp(name, ".") || !strcmp(name, "..")) continue;
        if (strlen(name) >= 1024 || plat_utf16_units(name) < 0) continue;
        if (!fn(dirfd(d), name)) break;
    }
    closedir(d);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Folders

int plat_file_mkdir_p(const char* path) {
    if (!plat_path_ok(path)) return 0;
    std::string p = path;
    auto sep = [](char c) { return c == '/' || c == '\\'; };
    // The reason the first folder along the path could not be made, which is why the ones below
    // it cannot be either; errno receives it on failure.
    int first = 0;
    for (size_t i = 1; i < p.size(); i++) {
        if (!sep(p[i])) continue;
        // A run of separators at the end is the last folder itself, created below.
        size_t j = i;
        while (j < p.size() && sep(p[j])) j++;
        if (j == p.size()) break;
        const std::string folder = p.substr(0, i);
        if (mkdir(folder.c_str(), 0777) != 0 && !first) {
            const int e = errno;
            struct stat st;
            if (e != EEXIST && stat(folder.c_str(), &st) != 0) first = e;
        }
    }
    if (mkdir(path, 0777) == 0) return 1;
    if (first && errno != EEXIST) errno = first;
    return 0;
}

int plat_file_list(const char* folder, const char* suffix, int (*cb)(const char* name, void* ctx), void* ctx) {
    if (!suffix) suffix = "";
    long fu = folder ? plat_utf16_units(folder) : -1, su = plat_utf16_units(suffix);
    if (!cb || fu < 0 || su < 0 || fu + 2 + su > 2047) return 0;
    // "*" and the suffix, whose bracket and backslash characters match themselves.
    std::string pattern = "*";
    for (const char* s = suffix; *s; s++) {
        if (*s == '[' || *s == ']' || *s == '\\') pattern += '\\';
        pattern += *s;
    }
    int matched = 0, go = 1;
    each_entry(folder, [&](int, const char* name) {
        if (fnmatch(pattern.c_str(), name, 0) != 0) return 1;
        matched = 1;
        if (go) go = cb(name, ctx) != 0;
        return go;
    });
    return matched;
}

int plat_fs_mkdir(const char* path) {
    if (!plat_path_ok(path)) return PLAT_FS_ERROR;
    return mkdir(path, 0777) == 0 ? PLAT_FS_OK : plat_fs_code(errno);
}

int plat_fs_rmdir(const char* path) {
    if (!plat_path_ok(path)) return PLAT_FS_ERROR;
    return rmdir(path) == 0 ? PLAT_FS_OK : plat_fs_code(errno);
}

int plat_fs_unlink(const char* path) {
    if (!plat_path_ok(path)) return PLAT_FS_ERROR;
    struct stat st;
    // Clear the read-only attribute first.
    if (lstat(path, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0)
        chmod(path, (st.st_mode & 07777) | S_IWUSR);
    return unlink(path) == 0 ? PLAT_FS_OK : plat_fs_code(errno);
}

// Rename without replacing where the file system refuses RENAME_NOREPLACE.
static int rename_noreplace_fallback(const char* from, const char* to) {
    struct stat st;
    if (lstat(from, &st) != 0) return -1;
    if (!S_ISDIR(st.st_mode)) {
        if (link(from, to) == 0) {
            unlink(from);
            return 0;
        }
        if (errno == EEXIST) return -1;
    }
    if (lstat(to, &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return rename(from, to);
}

int plat_fs_rename(const char* from, const char* to, int durable) {
    if (!plat_path_ok(from) || !plat_path_ok(to)) return PLAT_FS_ERROR;
    int r = renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
    if (r != 0 && (errno == EINVAL || errno == ENOSYS)) r = rename_noreplace_fallback(from, to);
    if (r != 0) return plat_fs_code(errno);
    if (durable) {
        plat_sync_parent(to);
        plat_sync_parent(from);
    }
    return PLAT_FS_OK;
}

int plat_fs_link(const char* existing, const char* path) {
    if (!plat_path_ok(existing) || !plat_path_ok(path)) return PLAT_FS_ERROR;
    return link(existing, path) == 0 ? PLAT_FS_OK : plat_fs_code(errno);
}

int plat_fs_links(const char* path) {
    struct stat st;
    if (!plat_path_ok(path) || stat(path, &st) != 0) return 0;
    return (int)st.st_nlink;
}

int plat_fs_sync_dir(const char* path) {
    if (!plat_path_ok(path)) return -1;
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    int err = fsync(fd) == 0 ? 0 : errno;
    close(fd);
    return err ? PLAT_FS_ERROR : PLAT_FS_OK;
}

// A run of decimal digits at *p, stepped over; -1 when there is none or it does not fit.
static long digits(const char** p) {
    long v = 0;
    const char* s = *p;
    for (; *s >= '0' && *s <= '9'; s++) {
        if (v > (LONG_MAX - 9) / 10) return -1;
        v = v * 10 + (*s - '0');
    }
    if (s == *p) return -1;
    *p = s;
    return v;
}

int plat_file_clean_temps(const char* path) {
    if (!plat_path_ok(path)) return 0;
    const char* slash = strrchr(path, '/');
    const std::string folder = slash ? std::string(path, slash == path ? 1 : (size_t)(slash - path)) : ".";
    const std::string prefix = std::string(slash ? slash + 1 : path) + ".";
    const pid_t self = getpid();
    int removed = 0;
    each_entry(folder.c_str(), [&](int dir, const char* name) {
        if (strncmp(name, prefix.c_str(), prefix.size()) != 0) return 1;
        const char* p = name + prefix.size();
        const long pid = digits(&p);
        if (pid <= 0 || *p++ != '.' || digits(&p) < 0 || strcmp(p, ".tmp") != 0) return 1;
        const bool ended = pid != self && kill((pid_t)pid, 0) != 0 && errno == ESRCH;
        if ((pid == self || ended) && unlinkat(dir, name, 0) == 0) removed++;
        return 1;
    });
    return removed;
}

int plat_fs_list(const char* folder, int (*cb)(const char* name, int kind, uint64_t size, void* ctx), void* ctx) {
    if (!plat_path_ok(folder) || !cb) return PLAT_FS_ERROR;
    int err = each_entry(folder, [&](int dir, const char* name) {
        struct stat st;
        if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return 1;   // gone meanwhile
        int kind = S_ISLNK(st.st_mode) ? PLAT_FS_LINK : S_ISDIR(st.st_mode) ? PLAT_FS_DIR : PLAT_FS_FILE;
        uint64_t size = kind == PLAT_FS_FILE ? (uint64_t)st.st_size : 0;
        return cb(name, kind, size, ctx);
    });
    return plat_fs_code(err);
}

// ---------------------------------------------------------------------------------------------
// Paths of the process

int plat_full_path(const char* path, char* out, size_t cap) {
    if (!plat_path_ok(path) || !*path) return 0;
    std::string whole;
    if (path[0] != '/') {
        char cwd[8192];
        if (!getcwd(cwd, sizeof cwd)) return 0;
        whole = cwd;
        whole += '/';
    }
    whole += path;
    // Lexical: "." and empty parts vanish, ".." drops the part before it; links are not read.
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= whole.size()) {
        size_t j = whole.find('/', i);
        if (j == std::string::npos) j = whole.size();
        std::string part = whole.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string res;
    for (const std::string& part : parts) res += "/" + part;
    if (res.empty()) res = "/";
    return plat_copy_out(res.c_str(), 2047, out, cap);
}

int plat_temp_dir(char* out, size_t cap) {
    char buf[4096];
    size_t n = plat_getenv("TMPDIR", buf, sizeof buf);
    if (n == 0 || n >= sizeof buf || !buf[0]) {
        strcpy(buf, "/tmp");
        n = 4;
    }
    buf[n] = 0;
    while (n > 1 && buf[n - 1] == '/') buf[--n] = 0;
    return plat_copy_out(buf, 260, out, cap);
}

// The target of a /proc link such as /proc/self/exe, zero-terminated; 0 when it cannot be read.
static int read_link(const char* link, char* buf, size_t cap) {
    ssize_t n = readlink(link, buf, cap - 1);
    if (n <= 0 || (size_t)n >= cap - 1) return 0;
    buf[n] = 0;
    return 1;
}

int plat_exe_path(char* out, size_t cap) {
    char buf[8192];
    return read_link("/proc/self/exe", buf, sizeof buf) && plat_copy_out(buf, 2047, out, cap);
}

uint64_t plat_exe_base() {
    uint64_t base = 0;
    // The first object the dynamic linker reports is the executable.
    dl_iterate_phdr(
        [](struct dl_phdr_info* info, size_t, void* data) -> int {
            uint64_t low = UINT64_MAX;
            for (int i = 0; i < info->dlpi_phnum; i++)
                if (info->dlpi_phdr[i].p_type == PT_LOAD && info->dlpi_phdr[i].p_vaddr < low)
                    low = info->dlpi_phdr[i].p_vaddr;
            if (low == UINT64_MAX) low = 0;
            *(uint64_t*)data = info->dlpi_addr + (low & ~(uint64_t)0xFFF);
            return 1;
        },
        &base);
    return base;
}

int plat_module_of(uint64_t addr, char* name, size_t cap, uint64_t* base) {
    Dl_info info;
    struct link_map* map = nullptr;
    if (!dladdr1((void*)(uintptr_t)addr, &info, (void**)&map, RTLD_DL_LINKMAP)) return 0;
    const char* file = info.dli_fname;
    char exe[8192];
    // The executable's own entry carries no file name.
    if (!file || !*file || (map && !map->l_name[0])) {
        if (!read_link("/proc/self/exe", exe, sizeof exe)) return 0;
        file = exe;
    }
    const char* slash = strrchr(file, '/');
    if (name && !plat_copy_out(slash ? slash + 1 : file, 2047, name, cap)) return 0;
    if (base) *base = (uint64_t)(uintptr_t)info.dli_fbase;
    return 1;
}

int plat_stderr_path(char* out, size_t cap) {
    struct stat st;
    if (fstat(2, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    char buf[8192];
    return read_link("/proc/self/fd/2", buf, sizeof buf) && plat_copy_out(buf, 2047, out, cap);
}
