// RomFS overlays: host files served in place of image files or added to the RomFS, collected once
// at the end of the RomFS start-up from the port's patches, the QUIL_ROMFS_MODS folder and the
// enabled mods, with a fixed priority deciding conflicts.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/core/cfg.h"
#include "runtime/fs/romfs.h"
#include "runtime/core/memory.h"
#include "runtime/fs/mods.h"
#include "platform/plat.h"
#include "runtime/core/rt.h"
#include "runtime/present/present.h"

namespace {

// Builds one table of host files that replace image files or extend the RomFS, then answers
// lookups from it. romfs_overlays_collect gathers entries from the manifest folders and the mods,
// lets resolve_conflicts keep one per file, swaps in a grown heap table if one is wanted, numbers
// the new files after the image's own and sorts by index. The lookups by file number depend on
// that final order. The state is global and nothing here takes a lock, so collecting and resetting
// must not overlap with lookups, and a second collection needs romfs_overlays_reset before it.
constexpr size_t kLongPath = 2100;
constexpr size_t kHostCap = 8200;
constexpr size_t kWalkMax = 4199;
constexpr size_t kLineCap = 8192;
constexpr int kListed = 16;
// Index of an overlay whose file the image lacks. As the largest value it sorts behind real
// entries, and number_added later swaps it for a real file number.
constexpr uint64_t kNew = ~0ull;
constexpr uint64_t kHeapdefMax = 16777215;

// Each entry owns its path and name strings. The array can move when append grows it, so a pointer
// into it must not be kept across an append.
Overlay* overlays;
size_t noverlay;
size_t overlay_cap;
const char** added;
size_t nadded;
uint64_t* folded;   // index entry numbers in case-folded path order, built on first need

[[noreturn]] void bad(const char* what) {
    rt_fatal("RomFS: %s", what);
}

char* copy(const char* s) {
    char* c = strdup(s);
    if (!c) bad("overlay path copy");
    return c;
}

// Capacity goes 0, 16, 32, 64 and so on. Both strings are copied, so callers may pass stack
// buffers or temporaries. mod is the mod's position plus one, or 0 for a source that is not a mod.
void append(uint64_t index, uint64_t size, const char* path, const char* name, const Identity& id, int prio, int mod) {
    if (noverlay == overlay_cap) {
        size_t cap = overlay_cap ? overlay_cap * 2 : 16;
        Overlay* grown = (Overlay*)realloc(overlays, cap * sizeof(Overlay));
        if (!grown) bad("overlay table");
        overlays = grown;
        overlay_cap = cap;
    }
    overlays[noverlay++] = {index, size, copy(path), copy(name), id, prio, mod};
}

void drop(Overlay& o) {
    free(o.path);
    free(o.name);
    o.path = o.name = nullptr;
}

const char* entry_name(uint64_t i) {
    return romfs_entry(i, nullptr, nullptr);
}

// The index entry whose path equals path with ASCII letters compared without regard to case.
int64_t folded_find(const char* path) {
    uint64_t n = romfs_file_count();
    // The order depends on the index alone, so it is kept until romfs_overlays_reset and would be
    // wrong for another index.
    if (!folded && n) {
        folded = (uint64_t*)malloc(n * sizeof *folded);
        if (!folded) bad("case-folded index");
        for (uint64_t i = 0; i < n; i++) folded[i] = i;
        std::sort(folded, folded + n,
                  [](uint64_t a, uint64_t b) { return mods_fold_cmp(entry_name(a), entry_name(b)) < 0; });
    }
    // The search must compare with mods_fold_cmp, as the sort did. Entries that differ only in
    // case compare equal and either may be returned, so the exact path has to be tried before
    // this.
    uint64_t lo = 0, hi = n;
    while (lo < hi) {
        uint64_t mid = lo + (hi - lo) / 2;
        int c = mods_fold_cmp(entry_name(folded[mid]), path);
        if (!c) return (int64_t)folded[mid];
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Manifest folders

// One overlay line of a manifest: checked against the image and the file, then appended.
void manifest_line(const char* folder, char* line, int prio, size_t* count, double* hashed) {
    char path[4096], sha[65], base[65];
    unsigned long long size;
    // Four tab-separated fields: path, decimal size, SHA-256 of the overlay file, and SHA-256 of
    // the original or "-" for a new file. The widths leave room for the terminating zero; the
    // length checks refuse digests that are cut short or in upper case.
    if (sscanf(line, "%4095[^\t]\t%llu\t%64[0-9a-f]\t%64[0-9a-f-]", path, &size, sha, base) != 4 ||
        strlen(sha) != 64 || (strlen(base) != 64 && strcmp(base, "-")))
        bad("overlay manifest line");
    if (!romfs_is_path(path)) bad("overlay path");
    int is_new = !strcmp(base, "-");
    int64_t file = romfs_index_find(path);
    if (file < 0 && !is_new)
        rt_fatal("RomFS overlay: %s/manifest.tsv names %s, which the RomFS lacks; a new file has \"-\" as its "
                 "original's SHA-256",
                 folder, path);
    if (file >= 0 && is_new)
        rt_fatal("RomFS overlay: %s/manifest.tsv adds %s, which the RomFS already has; give its original's SHA-256",
                 folder, path);
    char hex[65];
    // Hashing the original in the image stops the start-up when the overlay was made for other
    // contents than the image holds.
    if (file >= 0) {
        uint64_t off, n;
        romfs_entry((uint64_t)file, &off, &n);
        sha_range(romfs_image(), off, n, hex, 0);
        if (strcmp(hex, base))
            rt_fatal("RomFS overlay: the original of %s has SHA-256 %s, %s/manifest.tsv says %s", path, hex, folder,
                     base);
        *hashed += (double)n;
    }
    char host[kHostCap];
    if (snprintf(host, sizeof host, "%s/%s", folder, path) >= (int)sizeof host) bad("overlay file path");
    if (!romfs_no_link(folder, path))
        rt_fatal("RomFS overlay: %s lies behind a link; overlay files must lie inside their folder", host);
    PlatFile* f = plat_file_open(host);
    if (!f) rt_fatal("RomFS overlay: %s missing", host);
    Identity id = romfs_identity(f);
    // With a wrong size the hash is skipped and hex does not describe this file, so the size test
    // has to come before the digest comparison.
    if (id.size == size) sha_range(f, 0, id.size, hex, 0);
    plat_file_close(f);
    if (id.size != size)
        rt_fatal("RomFS overlay: %s has %llu bytes, its manifest says %llu", host, (unsigned long long)id.size, size);
    if (strcmp(hex, sha)) rt_fatal("RomFS overlay: %s has SHA-256 %s, its manifest says %s", host, hex, sha);
    *hashed += (double)id.size;
    append(file < 0 ? kNew : (uint64_t)file, id.size, host, path, id, prio, 0);
    // The first 16 files are logged one by one; for 20 files manifest_folder then reports 4 as not
    // listed.
    if (*count < kListed)
        rt_log("RomFS overlay: %s (%llu bytes) %s", path, (unsigned long long)id.size,
               is_new ? "is added" : "replaces the original");
    (*count)++;
}

void manifest_folder(const char* folder, int prio) {
    char manifest[kLongPath];
    if (snprintf(manifest, sizeof manifest, "%s/manifest.tsv", folder) >= (int)sizeof manifest) bad("overlay path");
    size_t size = 0;
    // Freed on every way out, a fatal stop that throws included.
    std::unique_ptr<char, void (*)(void*)> hold((char*)plat_file_read(manifest, &size), free);
    const char* text = hold.get();
    // A null result does not count as a missing manifest if the file exists with zero bytes: an
    // empty manifest is valid and adds nothing.
    if (!text && !(plat_file_exists(manifest) && plat_file_size(manifest) == 0)) {
        rt_log("RomFS overlay: none (%s)", manifest);
        return;
    }
    uint64_t t0 = plat_now_ns();
    size_t count = 0;
    double hashed = 0;
    char line[kLineCap];
    // Lines are taken in pieces of at most kLineCap - 1 bytes: a longer line fails the format.
    for (size_t at = 0; at < size;) {
        size_t n = 0;
        // n includes the newline, so the next piece starts right behind it. The cap leaves the
        // last byte of line free for the terminator.
        while (at + n < size && n < kLineCap - 1)
            if (text[at + n++] == '\n') break;
        memcpy(line, text + at, n);
        line[n] = 0;
        at += n;
        if (line[0] == '#' || line[0] == '\r' || line[0] == '\n') continue;
        manifest_line(folder, line, prio, &count, &hashed);
    }
    if (count > (size_t)kListed)
        rt_log("RomFS overlay: %zu files from %s (%zu not listed)", count, folder, count - kListed);
    if (count)
        rt_log("RomFS overlay: %s checked, %zu files, %.1f MiB hashed in %.2f s", folder, count, hashed / (1 << 20),
               (double)(plat_now_ns() - t0) / 1e9);
}

// ---------------------------------------------------------------------------------------------
// Mods' RomFS folders

struct ModWalk {
    int k;             // mod position
    int prio;
    std::string dir;   // host folder being listed
    std::string rel;   // its RomFS path, empty at the top
};

struct Listed {
    std::string name;
    int kind;
};

int list_cb(const char* name, int kind, uint64_t, void* ctx) {
    ((std::vector<Listed>*)ctx)->push_back({name, kind});
    return 1;
}

// Lists the whole folder before it opens files or descends into subfolders. A path that is too
// long, malformed or cannot be opened is logged and left out, whereas a bad manifest line is
// fatal.
void walk_mod(const ModWalk& w) {
    const ModInfo* m = mods_at(w.k);
    std::vector<Listed> items;
    plat_fs_list(w.dir.c_str(), list_cb, &items);
    for (const Listed& it : items) {
        std::string host = w.dir + "/" + it.name;
        std::string rel = w.rel.empty() ? it.name : w.rel + "/" + it.name;
        // Testing this before descending also bounds the recursion, since both paths grow with
        // each level.
        if (host.size() > kWalkMax || rel.size() > kWalkMax) {
            rt_log("mods: %s: path too long under %s; left out", m->name, w.dir.c_str());
            continue;
        }
        if (it.kind == PLAT_FS_DIR) {
            walk_mod({w.k, w.prio, host, rel});
            continue;
        }
        if (it.kind != PLAT_FS_FILE) continue;   // links are not followed
        if (!romfs_is_path(rel.c_str())) {
            rt_log("mods: %s: %s is not a RomFS path; left out", m->name, rel.c_str());
            continue;
        }
        // The exact spelling wins over a match that ignores case. A mod's "Data/A.bin" can thus
        // replace the image's "data/a.bin", and the overlay is then named with the image's
        // spelling.
        int64_t file = romfs_index_find(rel.c_str());
        if (file < 0) file = folded_find(rel.c_str());
        PlatFile* f = plat_file_open(host.c_str());
        if (!f) {
            rt_log("mods: %s: cannot open %s; left out", m->name, host.c_str());
            continue;
        }
        Identity id = romfs_identity(f);
        plat_file_close(f);
        append(file < 0 ? kNew : (uint64_t)file, id.size, host.c_str(),
               file < 0 ? rel.c_str() : entry_name((uint64_t)file), id, w.prio, w.k + 1);
    }
}

int mod_serves_romfs(const ModInfo* m) {
    return m->enabled && (m->kind & MOD_ROMFS) && m->problem == MOD_OK;
}

// ---------------------------------------------------------------------------------------------
// Conflicts, the heap definition and the added files

const char* source_name(const Overlay& o) {
    if (o.mod) return mods_at(o.mod - 1)->name;
    return o.prio == 1 ? "romfs_mods" : "the port's patches";
}

// All new files share kNew at this stage, so their names must tell them apart; for image files the
// index is enough.
bool same_file(const Overlay& a, const Overlay& b) {
    return a.index == b.index && (a.index != kNew || !strcmp(a.name, b.name));
}

// Sorting puts the overlays of one file side by side, highest priority in front, so the first of
// each run wins. With priorities 4, 1 and 0 for one file, 4 stays. The stable sort keeps
// collection order among equal priorities.
void resolve_conflicts() {
    std::stable_sort(overlays, overlays + noverlay, [](const Overlay& a, const Overlay& b) {
        if (a.index != b.index) return a.index < b.index;
        if (a.index == kNew) {
            int c = strcmp(a.name, b.name);
            if (c) return c < 0;
        }
        return a.prio > b.prio;
    });
    size_t kept = 0;
    for (size_t i = 0; i < noverlay; i++) {
        Overlay& o = overlays[i];
        // Compares with the last entry kept, not with the one just before: that one may have been
        // dropped, which leaves its name null.
        if (kept && same_file(overlays[kept - 1], o)) {
            const Overlay& winner = overlays[kept - 1];
            if (o.mod) {
                ModInfo* m = mods_at(o.mod - 1);
                m->overridden++;
                // Only the first winner's name is kept; later losses just raise the count.
                if (!m->overridden_by[0])
                    snprintf(m->overridden_by, sizeof m->overridden_by, "%s", source_name(winner));
            } else if (winner.mod) {
                rt_log("RomFS overlay: %s from mod %s replaces the one of %s", o.name, source_name(winner),
                       source_name(o));
            }
            drop(o);
            continue;
        }
        if (o.mod) {
            ModInfo* m = mods_at(o.mod - 1);
            if (o.index == kNew)
                m->added++;
            else
                m->replaced++;
        }
        // The copy takes over the strings. Slots past kept hold stale pointers, and cutting
        // noverlay to kept stops romfs_overlays_reset from freeing them again.
        overlays[kept++] = o;
    }
    noverlay = kept;
}

// Builds the grown table from whatever would be served now, overlay or original, writes it below
// the profile folder and serves that file instead. It must run after resolve_conflicts, when at
// most one overlay has this index. If reading, building or writing fails, the earlier choice
// stays.
void heapdef_overlay() {
    if (!res_heap_extra_kib()) return;
    const char* path = romfs_build_constants()->heapdef;
    if (!path || !*path) return;
    int64_t file = romfs_index_find(path);
    if (file < 0) {
        rt_log("RomFS: %s missing; the game keeps its own resolution", path);
        return;
    }
    Overlay* src = nullptr;
    for (size_t i = 0; i < noverlay; i++)
        if (overlays[i].index == (uint64_t)file) src = &overlays[i];
    uint64_t base = 0, size = 0;
    // An overlay is read from offset 0 of its own file, the original from its slice of the image.
    // The image handle is shared, so only an overlay's handle is closed afterwards.
    PlatFile* f = src ? plat_file_open(src->path) : romfs_image();
    if (src)
        size = src->size;
    else
        romfs_entry((uint64_t)file, &base, &size);
    char* doc = f && size >= 1 && size <= kHeapdefMax ? (char*)malloc(size) : nullptr;
    int64_t got = -1;
    if (doc) {
        mem_thaw((uint64_t)(uintptr_t)doc, size);
        got = plat_file_pread(f, doc, (uint32_t)size, base);
        if (got == -2) romfs_read_refused((uint32_t)size, doc);
    }
    if (src) plat_file_close(f);
    char* out = nullptr;
    size_t out_size = 0;
    // A short or failed read leaves got different from size, so no table is built from partial
    // data.
    int built = got == (int64_t)size && res_heapdef_build(doc, size, &out, &out_size);
    free(doc);
    if (!built) return;

    const char* profile = rt_config()->profile;
    const char* leaf = strrchr(path, '/');
    leaf = leaf ? leaf + 1 : path;
    char folder[kLongPath], target[2200];
    if (!profile || snprintf(folder, sizeof folder, "%s/resolution", profile) >= (int)sizeof folder ||
        snprintf(target, sizeof target, "%s/%s", folder, leaf) >= (int)sizeof target)
        bad("resolution path");
    plat_file_mkdir_p(folder);
    int written = plat_file_write(target, out, out_size);
    free(out);
    PlatFile* t = written ? plat_file_open(target) : nullptr;
    if (!t) {
        rt_log("RomFS: cannot write %s; the game keeps its own resolution", target);
        return;
    }
    Identity id = romfs_identity(t);
    plat_file_close(t);
    if (src) {
        // Only the host file, its size and its identity change; index, name, priority and mod stay
        // as they were.
        free(src->path);
        src->path = copy(target);
        src->size = id.size;
        src->id = id;
    } else {
        // This may move the array, which is harmless because src is null on this path.
        append((uint64_t)file, id.size, target, path, id, 0, 0);
    }
    rt_log("RomFS overlay: %s (%zu bytes, grown heaps) replaces %s", path, out_size,
           src ? "the mod's table" : "the original");
    res_heapdef_served();
}

// Gives new files the numbers after the image's, in byte order of their names: with 100 image
// files, "a" and "b" become 100 and 101. The pointers in news hold only because nothing is
// appended or sorted in between.
void number_added() {
    std::vector<Overlay*> news;
    for (size_t i = 0; i < noverlay; i++)
        if (overlays[i].index == kNew) news.push_back(&overlays[i]);
    std::sort(news.begin(), news.end(),
              [](const Overlay* a, const Overlay* b) { return strcmp(a->name, b->name) < 0; });
    // At least one element is requested, since malloc(0) may return null and would look like a
    // failure.
    added = (const char**)malloc((news.size() ? news.size() : 1) * sizeof *added);
    if (!added) bad("added files");
    for (size_t k = 0; k < news.size(); k++) {
        news[k]->index = romfs_file_count() + k;
        // Borrowed from the overlay. The later sort moves the structs but not the strings, so the
        // pointer stays good until the reset.
        added[k] = news[k]->name;
    }
    nadded = news.size();
    if (nadded) rt_log("RomFS overlay: %zu files added to the RomFS", nadded);
}

}  // namespace

void romfs_overlays_collect() {
    const char* first = cfg_get("QUIL_ROMFS_PATCHES");
    char patches[kLongPath];
    // Only an unset value falls back to the romfs-patches folder beside the index. An empty value
    // or "0" turns the patches off without a fallback.
    if (!first) {
        if (snprintf(patches, sizeof patches, "%s/romfs-patches/manifest.tsv", romfs_index_dir()) <
                (int)sizeof patches &&
            plat_file_exists(patches)) {
            snprintf(patches, sizeof patches, "%s/romfs-patches", romfs_index_dir());
            first = patches;
        }
    }
    const char* folders[2] = {first, cfg_get("QUIL_ROMFS_MODS")};
    // The position is the priority, so QUIL_ROMFS_MODS (1) beats the patches (0).
    for (int prio = 0; prio < 2; prio++)
        if (folders[prio] && *folders[prio] && strcmp(folders[prio], "0")) manifest_folder(folders[prio], prio);

    mods_scan();
    int n = mods_count();
    // With three mods the priorities are 5, 4 and 3: an earlier mod beats a later one, and each
    // beats both manifest folders.
    for (int j = 0; j < n; j++)
        if (mod_serves_romfs(mods_at(j))) walk_mod({j, n + 2 - j, mods_at(j)->romfs, ""});
    resolve_conflicts();
    for (int j = 0; j < n; j++) {
        const ModInfo* m = mods_at(j);
        if (!mod_serves_romfs(m)) continue;
        rt_log("mods: %s: %u RomFS files served (%u replaced, %u added), %u overridden%s%s", m->name,
               m->replaced + m->added, m->replaced, m->added, m->overridden, m->overridden ? " by " : "",
               m->overridden ? m->overridden_by : "");
    }
    // The order matters: the heap table may append an entry, numbering replaces kNew, and the sort
    // needs the final numbers.
    heapdef_overlay();
    number_added();
    std::stable_sort(overlays, overlays + noverlay,
                     [](const Overlay& a, const Overlay& b) { return a.index < b.index; });
    // romfs_overlay_of can return just one overlay per index, so uniqueness is checked after the
    // last step that changes the table.
    for (size_t i = 1; i < noverlay; i++)
        if (overlays[i].index == overlays[i - 1].index)
            rt_fatal("RomFS overlay: %s and %s replace the same file %s", overlays[i - 1].path, overlays[i].path,
                     overlays[i].name);
    rt_log("RomFS ready: %llu files, %zu overlays, %zu added, %.2f s", (unsigned long long)romfs_file_count(), noverlay,
           nadded, (double)(plat_now_ns() - romfs_start_ns()) / 1e9);
}

const Overlay* romfs_overlay_at(uint64_t k) {
    return k < noverlay ? &overlays[k] : nullptr;
}

// Finds the first overlay whose index is not below file. *k gets its table position, as
// romfs_overlay_at takes it, and is left alone when the file has no overlay.
const Overlay* romfs_overlay_of(uint64_t file, uint64_t* k) {
    size_t lo = 0, hi = noverlay;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (overlays[mid].index < file)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == noverlay || overlays[lo].index != file) return nullptr;
    if (k) *k = lo;
    return &overlays[lo];
}

uint64_t romfs_added_count() {
    return nadded;
}

// k counts from 0 within the added files; the file's RomFS number is romfs_file_count() + k.
const char* romfs_added_name(uint64_t k) {
    return k < nadded ? added[k] : nullptr;
}

uint64_t romfs_overlay_count() {
    return noverlay;
}

const char* romfs_overlay(uint64_t k, const char** host_path, uint64_t* size, int* is_added) {
    if (k >= noverlay) return nullptr;
    const Overlay& o = overlays[k];
    if (host_path) *host_path = o.path;
    if (size) *size = o.size;
    if (is_added) *is_added = o.index >= romfs_file_count();
    return o.name;
}

// The strings behind added are freed with their overlays, so only its array is freed here.
// Pointers handed out by the lookups are invalid afterwards.
void romfs_overlays_reset() {
    for (size_t i = 0; i < noverlay; i++) drop(overlays[i]);
    free(overlays);
    free(added);
    free(folded);
    overlays = nullptr;
    added = nullptr;
    folded = nullptr;
    noverlay = overlay_cap = nadded = 0;
}
