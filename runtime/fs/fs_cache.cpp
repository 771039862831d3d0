// Cache storage: numbered folders in the profile's cache folder. Add-on content: read-only
// packs, one folder per index in the folder aoc next to the RomFS folder, plus the runtime's own
// pack 98 for the button prompts; files of the chosen prompt set and of enabled mods are served
// in place of a pack's own.
#include <climits>
#include <cstdio>
#include <cstring>

#include "runtime/fs/fs_host.h"
#include "runtime/fs/mods.h"
#include "runtime/core/rt.h"

namespace {

// Open cache storage lists. The handle the game holds is FS_CACHE_LIST_BASE | slot: an index into
// this table, never a host address.
PlatMutex lists_lock;
CacheList lists[FS_CACHE_LISTS];
bool list_used[FS_CACHE_LISTS];

bool cache_path(char* out, int index) {
    int n = snprintf(out, FS_PATH, "%s/cache/%d", fs_profile(), index);
    return n > 0 && (size_t)n < FS_PATH;
}

bool pack_path(char* out, int index) {
    const char* romfs = rt_config()->romfs;
    int n = romfs ? snprintf(out, FS_PATH, "%s/../aoc/%d", romfs, index) : -1;
    return n > 0 && (size_t)n < sizeof(Mount::root);
}

bool pack_folder(int index) {
    char p[FS_PATH];
    return pack_path(p, index) && plat_dir_exists(p);
}

bool pack_present(int index, int port) {
    return index >= 1 && index <= 255 && (pack_folder(index) || (index == FS_AOC_PORT && port));
}

// A base-10 number of 0 or more, the whole text.
int cache_index(const char* s) {
    if (!*s) return -1;
    long long v = 0;
    for (; *s; s++) {
        if (*s < '0' || *s > '9') return -1;
        v = v * 10 + (*s - '0');
        if (v > INT_MAX) return -1;
    }
    return (int)v;
}

// The slot of an open list's handle, or -1; lists_lock held.
int list_slot(uint64_t handle) {
    uint64_t slot = handle - FS_CACHE_LIST_BASE;
    return handle >= FS_CACHE_LIST_BASE && slot < FS_CACHE_LISTS && list_used[slot] ? (int)slot : -1;
}

// The pack index of the add-on content mount a path names, with the path's colon; -1 for any
// other path.
int aoc_mount_of(const char* path, const char** colon) {
    const char* c = path ? strchr(path, ':') : nullptr;
    if (!c || c[1] != '/') return -1;
    size_t n = (size_t)(c - path);
    int index = -1;
    plat_mutex_lock_shared(&fs_lock);
    for (const Mount& m : mounts)
        if (m.kind == M_AOC && strlen(m.name) == n && memcmp(m.name, path, n) == 0) index = m.aoc;
    plat_mutex_unlock_shared(&fs_lock);
    *colon = c;
    return index;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Cache storage

void ov_create_cache(Cpu* c) {
    storage_init();
    int index = (int)c->x[0];
    char p[FS_PATH];
    if (index < 0 || (int64_t)c->x[1] < 0 || (int64_t)c->x[2] < 0 || !cache_path(p, index)) {
        c->x[0] = FS_INVALID;
        return;
    }
    c->x[0] = fs_error_map(plat_fs_mkdir(p));
}

void ov_delete_cache(Cpu* c) {
    storage_init();
    char p[FS_PATH];
    c->x[0] = cache_path(p, (int)c->x[0]) && remove_tree(p) == 0 ? FS_OK : FS_TARGET;
}

void ov_mount_cache(Cpu* c) {
    storage_init();
    char p[FS_PATH];
    if (!cache_path(p, (int)c->x[1]) || !plat_dir_exists(p)) {
        c->x[0] = FS_TARGET;
        return;
    }
    c->x[0] = mount_add((const char*)(uintptr_t)c->x[0], M_CACHE, p);
}

void ov_open_cache_list(Cpu* c) {
    storage_init();
    uint64_t* out = (uint64_t*)(uintptr_t)c->x[0];
    if (!out) {
        c->x[0] = FS_INVALID;
        return;
    }
    CacheList l = {};
    char dir[FS_PATH];
    snprintf(dir, sizeof dir, "%s/cache", fs_profile());
    Listing found = {};
    plat_fs_list(dir, listing_add, &found);
    for (int i = 0; i < found.n && l.count < 64; i++) {
        int index = found.e[i].kind == PLAT_FS_DIR ? cache_index(found.e[i].name) : -1;
        if (index >= 0) l.list[l.count++] = index;
    }
    listing_free(&found);
    plat_mutex_lock(&lists_lock);
    int slot = 0;
    while (slot < FS_CACHE_LISTS && list_used[slot]) slot++;
    if (slot == FS_CACHE_LISTS) {
        plat_mutex_unlock(&lists_lock);
        rt_fatal("fs: cache storage list table full (%d)", FS_CACHE_LISTS);
    }
    lists[slot] = l;
    list_used[slot] = true;
    plat_mutex_unlock(&lists_lock);
    uint64_t h = FS_CACHE_LIST_BASE | (uint64_t)slot;
    guest_put(out, &h, sizeof h);
    c->x[0] = FS_OK;
}

void ov_read_cache_list(Cpu* c) {
    int* out = (int*)(uintptr_t)c->x[0];
    CacheStorageInfo* infos = (CacheStorageInfo*)(uintptr_t)c->x[1];
    int max = (int)c->x[3];
    if (max < 0 || !out || (!infos && max)) {
        c->x[0] = FS_INVALID;
        return;
    }
    // The entries are taken under the lock and written to the guest without it.
    int taken[64], n = 0;
    plat_mutex_lock(&lists_lock);
    int slot = list_slot(c->x[2]);
    for (CacheList* l = slot >= 0 ? &lists[slot] : nullptr; l && n < max && l->next < l->count;)
        taken[n++] = l->list[l->next++];
    plat_mutex_unlock(&lists_lock);
    if (slot < 0) {
        c->x[0] = FS_INVALID;
        return;
    }
    for (int i = 0; i < n; i++) {
        CacheStorageInfo info = {};
        info.index = taken[i];
        guest_put(&infos[i], &info, sizeof info);
    }
    guest_put(out, &n, sizeof n);
    c->x[0] = FS_OK;
}

void ov_close_cache_list(Cpu* c) {
    plat_mutex_lock(&lists_lock);
    int slot = list_slot(c->x[0]);
    if (slot >= 0) list_used[slot] = false;
    plat_mutex_unlock(&lists_lock);
    if (slot < 0) rt_log("fs: close of an unknown cache storage list %#llx ignored", (unsigned long long)c->x[0]);
}

// ---------------------------------------------------------------------------------------------
// Add-on content

int fs_aoc_port_pack() {
    for (int i = 1; i <= 255; i++)
        if (i != 5 && pack_folder(i)) return 0;
    return prompts_possible() ? 1 : 0;
}

int fs_aoc_list(int* out, int offset, int count) {
    int port = fs_aoc_port_pack(), seen = 0, n = 0;
    for (int i = 1; i <= 255 && (!out || n < count); i++) {
        if (!pack_present(i, port) || seen++ < offset) continue;
        if (out) guest_put(&out[n], &i, sizeof i);
        n++;
    }
    return n;
}

void ov_mount_aoc(Cpu* c) {
    const char* name = (const char*)(uintptr_t)c->x[0];
    int index = (int)c->x[1];
    char p[FS_PATH];
    if (!pack_present(index, fs_aoc_port_pack()) || !pack_path(p, index)) {
        c->x[0] = FS_TARGET;
        return;
    }
    uint32_t r = mount_add(name, M_AOC, p);
    if (r == FS_OK) {
        plat_mutex_lock(&fs_lock);
        for (Mount& m : mounts)
            if (m.kind == M_AOC && strcmp(m.name, name) == 0) m.aoc = index;
        plat_mutex_unlock(&fs_lock);
    }
    c->x[0] = r;
}

void ov_query_aoc_cache(Cpu* c) {
    uint64_t* out = (uint64_t*)(uintptr_t)c->x[0];
    if (!out) {
        c->x[0] = FS_INVALID;
        return;
    }
    uint64_t size = 4096;
    guest_put(out, &size, sizeof size);
    c->x[0] = FS_OK;
}

int prompts_aoc_path(const char* path, char* host) {
    const char* colon;
    char rel[FS_PATH];
    return aoc_mount_of(path, &colon) >= 0 && aoc_relative(colon, rel) && prompts_file(rel, host, FS_PATH);
}

int mod_aoc_path(const char* path, char* host, int* is_dir) {
    const char* colon;
    char rel[FS_PATH];
    int index = aoc_mount_of(path, &colon);
    if (index < 0 || !aoc_relative(colon, rel)) return 0;
    if (index != FS_AOC_PORT) return mods_aoc_file(index, rel, host, FS_PATH, is_dir);
    // The port's pack: only files of the prompt set, which any pack's mod may replace.
    char prompt[FS_PATH];
    if (!prompts_file(rel, prompt, sizeof prompt)) return 0;
    for (int i = 1; i <= 255; i++)
        if (i != 5 && mods_aoc_file(i, rel, host, FS_PATH, is_dir)) return 1;
    return 0;
}
