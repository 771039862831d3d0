// Mods folder: the scan and classification of the mod folders, their order and on/off lists in
// the settings, main's build id, the ExeFS patch walk against the setup's status file, the
// patch-set switch at boot, and the add-on content files that the enabled mods supply.
//
// Everything below the mods folder is outside input: names and paths are bounded, links are
// never followed, and a bad mod is logged and left out.
#include "runtime/fs/mods.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/loader/build_config.h"
#include "runtime/core/cfg.h"
#include "runtime/core/patch.h"
#include "runtime/fs/romfs.h"
#include "runtime/loader/loader.h"
#include "platform/plat.h"
#include "runtime/core/rt.h"

namespace {

// Capacity with the terminator, so a length must be below it before a strcpy; find_part and
// find_aoc test just that.
constexpr size_t kPathCap = 2048;
constexpr size_t kLongPath = 2100;
// Longest host or pack path kept, without the terminator. The folder of a file with a
// 4199-character pack path has at most 4197 characters, so with its slash and terminator it still
// fits the 4200-byte buffer in mods_aoc_file.
constexpr size_t kWalkMax = 4199;
constexpr size_t kHashText = 600;
constexpr size_t kStatusRest = 599;
constexpr uint32_t kFnvPrime = 16777619u;

PlatOnce scan_once;
PlatOnce build_id_once;
char dir[kPathCap];
// One calloc block that is not moved or resized, because order and start_order point into it and
// record_of turns a pointer back into an index.
ModInfo* records;           // in listing order
ModInfo* order[MODS_MAX];   // the current order
int nmods;
// Snapshot taken at the end of the scan. mods_move changes order but not this array, which lets
// mods_changed tell whether the user's list differs from the one the game started with.
ModInfo* start_order[MODS_MAX];
int start_enabled[MODS_MAX];   // by record, as after the scan
char build_id[65];
// Read once, by the first status_find. Null after that means no status file could be read, and
// every patch lookup then finds nothing.
char* status_text;
size_t status_size;
int status_loaded;
const char* status_override;

// Owns both strings, which come from strdup. They are freed when another mod's file takes
// precedence in collect_aoc, or in mods_test_reset.
struct AocFile {
    int index;   // pack index
    // Index into order while the scan runs. The lower position wins when two mods supply the same
    // file.
    int mod;     // mod position
    char* rel;   // path inside the pack
    char* file;  // host path
};
AocFile* aoc_files;
size_t naoc_files;
size_t aoc_cap;

struct Listed {
    std::string name;
    int kind;
};

// Gathers the whole listing first, so callers can recurse, break or return early in a plain loop.
// A folder that yields no entries gives an empty vector.
std::vector<Listed> list(const std::string& folder) {
    std::vector<Listed> items;
    plat_fs_list(
        folder.c_str(),
        [](const char* name, int kind, uint64_t, void* ctx) {
            ((std::vector<Listed>*)ctx)->push_back({name, kind});
            return 1;
        },
        &items);
    return items;
}

// Folds ASCII letters only; bytes of UTF-8 sequences pass through unchanged, whatever the locale.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? (char)(c + 32) : c;
}

int ends_ci(const char* s, const char* tail) {
    size_t n = strlen(s), t = strlen(tail);
    if (n < t) return 0;
    for (size_t i = 0; i < t; i++)
        if (lower(s[n - t + i]) != lower(tail[i])) return 0;
    return 1;
}

int starts_ci(const char* s, const char* head) {
    // A name shorter than head stops at its own terminator, which differs from the next character
    // of head, so nothing past the end is read.
    for (; *head; s++, head++)
        if (lower(*s) != lower(*head)) return 0;
    return 1;
}

int is_patch(const char* name) {
    return ends_ci(name, ".ips") || ends_ci(name, ".pchtxt");
}

int is_code(const char* name) {
    // "main" must be the whole name, so "main.npdm" does not count, while "subsdk" is a prefix and
    // "subsdk0" does. name[4] is read only once four characters have matched.
    return (starts_ci(name, "main") && !name[4]) || starts_ci(name, "subsdk");
}

int record_of(const ModInfo* m) {
    return (int)(m - records);
}

int hex_value(char c) {
    c = lower(c);
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Pack index of an add-on content folder name, or -1.
int aoc_index_of(const char* name) {
    // The first 13 digits must equal those of the title id plus 0x1000, and the last three are the
    // index. With title id 0100000000010000 the base is 0100000000011000, so folder
    // 0100000000011002 gives index 2.
    char want[17];
    snprintf(want, sizeof want, "%016llX", (unsigned long long)(rt_title_id + 0x1000));
    if (strlen(name) != 16) return -1;
    for (int i = 0; i < 13; i++)
        if (lower(name[i]) != lower(want[i])) return -1;
    int v = 0;
    // Three hex digits give 0 to 4095; "01A" runs through 0, 1 and 26.
    for (int i = 13; i < 16; i++) {
        int d = hex_value(name[i]);
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

// A folder below root reached without passing a link.
int real_dir(const std::string& root, const std::string& rel) {
    return plat_fs_kind((root + "/" + rel).c_str()) == PLAT_FS_DIR && romfs_no_link(root.c_str(), rel.c_str());
}

// Position of name among the entries of a '|'-separated list, INT_MAX when absent.
int rank_in(const char* list, const char* name) {
    // Matching is exact, including case, and the first of duplicate entries counts: "B" in "A|B|C"
    // has rank 1. A name that itself holds '|' can never match, which is why classify turns such
    // folders away.
    if (!list) return INT_MAX;
    size_t n = strlen(name);
    int k = 0;
    for (const char* p = list;; k++) {
        const char* bar = strchr(p, '|');
        size_t len = bar ? (size_t)(bar - p) : strlen(p);
        if (len == n && !memcmp(p, name, n)) return k;
        if (!bar) return INT_MAX;
        p = bar + 1;
    }
}

// Stops at the first file at any depth. A tree made of empty folders counts as having none, and
// entries that are neither file nor folder are passed over.
int has_file(const std::string& folder) {
    for (const Listed& it : list(folder)) {
        if (it.kind == PLAT_FS_FILE) return 1;
        if (it.kind == PLAT_FS_DIR && has_file(folder + "/" + it.name)) return 1;
    }
    return 0;
}

// The first of P, atmosphere/contents/T/P, contents/T/P and T/P below the mod folder that is a
// folder; its form relative to the mod folder goes to *rel.
void find_part(const std::string& mod, const char* part, char out[kPathCap], std::string* rel) {
    char t[17];
    snprintf(t, sizeof t, "%016llX", (unsigned long long)rt_title_id);
    std::string cands[4] = {part, std::string("atmosphere/contents/") + t + "/" + part,
                            std::string("contents/") + t + "/" + part, std::string(t) + "/" + part};
    // An empty out is how the rest of the code knows that the part is absent; *rel is then left as
    // it was.
    out[0] = 0;
    for (const std::string& c : cands) {
        std::string path = mod + "/" + c;
        // A candidate that is too long is skipped like a missing one, so a later and shorter form
        // can still be taken. The length test also bounds the strcpy.
        if (path.size() < kPathCap && real_dir(mod, c)) {
            strcpy(out, path.c_str());
            if (rel) *rel = c;
            return;
        }
    }
}

void find_aoc(ModInfo* m, const std::string& mod) {
    // The order of the bases is their precedence: for a pack index found under two of them, the
    // first one stays. The empty string stands for the mod folder itself.
    for (const char* base : {"atmosphere/contents", "contents", ""}) {
        if (*base && !real_dir(mod, base)) continue;
        std::string folder = *base ? mod + "/" + base : mod;
        for (const Listed& it : list(folder)) {
            if (m->naoc == MOD_AOC_MAX) return;
            int index = it.kind == PLAT_FS_DIR ? aoc_index_of(it.name.c_str()) : -1;
            // Drops index 0 as well as the -1 for a name that is not an add-on folder.
            if (index <= 0) continue;
            bool known = false;
            for (int i = 0; i < m->naoc; i++) known |= m->aoc[i].index == index;
            std::string root = folder + "/" + it.name + "/romfs";
            // An index is known as soon as its root is stored, even if that root holds no files,
            // so a later base does not replace an empty earlier one.
            if (known || root.size() >= kPathCap || plat_fs_kind(root.c_str()) != PLAT_FS_DIR) continue;
            m->aoc[m->naoc].index = index;
            strcpy(m->aoc[m->naoc].root, root.c_str());
            m->naoc++;
            // The root is recorded either way, but only a root with files in it makes the mod
            // count as supplying add-on content.
            if (has_file(root)) m->kind |= MOD_AOC;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// ExeFS patches

const char* status_path(char* buf, size_t cap) {
    if (status_override) return status_override;
    // The name is appended directly at n, so the folder text has to end in its separator. A path
    // that would be cut gives null instead of a wrong file name.
    size_t n = cfg_exe_folder(buf, cap);
    if (!n || snprintf(buf + n, cap - n, "build-cache/exefs.status") >= (int)(cap - n)) return nullptr;
    return buf;
}

// The status line of a patch file: kind, overrides and message. 0 when there is none (or the
// line lacks its two tabs).
int status_find(const char* name_hash, const char* content_hash, char kind[16], char overrides[kStatusRest + 1],
                char message[kStatusRest + 1]) {
    if (!status_loaded) {
        // Set before the read, so a missing file is not tried again for each patch. A status file
        // written later is seen only after mods_test_reset.
        status_loaded = 1;
        char buf[kLongPath];
        const char* path = status_path(buf, sizeof buf);
        status_text = path ? (char*)plat_file_read(path, &status_size) : nullptr;
        if (!status_text) status_size = 0;
    }
    // Two hashes of 8 digits, each with a tab, make 18 characters, plus the terminator. The first
    // line that starts with this key decides the result.
    char key[19];
    snprintf(key, sizeof key, "%s\t%s\t", name_hash, content_hash);
    const char* end = status_text + status_size;
    for (const char* p = status_text; p && p < end;) {
        const char* eol = (const char*)memchr(p, '\n', (size_t)(end - p));
        size_t len = eol ? (size_t)(eol - p) : (size_t)(end - p);
        if (len > 18 && !memcmp(p, key, 18)) {
            char rest[kStatusRest + 1];
            // Cutting the rest to 599 characters keeps every field within the caller's buffers. An
            // overlong line loses its end, so normally part of the message.
            size_t n = len - 18 < kStatusRest ? len - 18 : kStatusRest;
            memcpy(rest, p + 18, n);
            rest[n] = 0;
            char* t1 = strchr(rest, '\t');
            char* t2 = t1 ? strchr(t1 + 1, '\t') : nullptr;
            if (!t2) return 0;
            *t1 = *t2 = 0;
            size_t k = strnlen(rest, 15);
            memcpy(kind, rest, k);
            kind[k] = 0;
            strcpy(overrides, t1 + 1);
            // Removes the carriage return of a CRLF line. The count starts at t2 + 1, hence the
            // extra 1: for "bad" followed by a return it is 3, and t2[4] is the return itself.
            // Without one, the terminator is overwritten with itself.
            t2[strcspn(t2 + 1, "\r") + 1] = 0;
            strcpy(message, t2 + 1);
            return 1;
        }
        p = eol ? eol + 1 : end;
    }
    return 0;
}

// 1 when a patch file is meant for main's build (or main's build is unknown).
int this_version(const char* name, const char* data, size_t size) {
    const char* want = mods_main_build_id();
    if (!*want) return 1;
    char id[65];
    size_t n = 0;
    // An .ips file carries the build id as its name without the extension; a .pchtxt file carries
    // it on a line that starts with @nsobid-.
    if (ends_ci(name, ".ips")) {
        n = strlen(name) - 4;
        if (n < 1 || n > 64) return 0;
        memcpy(id, name, n);
    } else {
        bool found = false;
        // Nine bytes are the 8-byte tag and at least one digit. The data is searched by length,
        // not as a string, and the tag counts only at the start of a line.
        for (const char* p = data, *end = data + size; end - p >= 9;) {
            if (!memcmp(p, "@nsobid-", 8)) {
                // Room for 65 digits lets an overlong id reach n = 65, which the range check below
                // then refuses instead of comparing a cut one.
                for (const char* q = p + 8; q < end && n < sizeof id && hex_value(*q) >= 0; q++) id[n++] = *q;
                found = true;
                break;
            }
            const char* nl = (const char*)memchr(p, '\n', (size_t)(end - p));
            if (!nl) break;
            p = nl + 1;
        }
        if (!found || n < 1 || n > 64) return 0;
    }
    // A short id is compared as if filled up with zeros to 64 digits: a 40-digit id matches only
    // if the last 24 digits of main's id are all 0. The wanted id is already lower case, so only
    // the file's side is folded.
    for (size_t i = 0; i < 64; i++)
        if ((i < n ? lower(id[i]) : '0') != want[i]) return 0;
    return 1;
}

// State for one folder's walk. rel becomes part of the hashed patch name, so it must stay relative
// to the mod folder and not hold a host path.
struct ExefsWalk {
    ModInfo* m;
    std::string folder;   // host folder being listed
    std::string rel;      // that folder relative to the mod folder
    int unsupported;
};

void add_overrides(ModInfo* m, const char* names) {
    if (!*names || !strcmp(names, "-")) return;
    size_t at = strlen(m->overrides), n = strlen(names), sep = at ? 1 : 0;
    // Whole names only: a cut name could switch off another set.
    if (at + sep + n >= sizeof m->overrides) return;
    if (sep) m->overrides[at++] = ',';
    memcpy(m->overrides + at, names, n + 1);
}

int exefs_file_cb(const char* name, int kind, uint64_t, void* ctx) {
    ExefsWalk* w = (ExefsWalk*)ctx;
    ModInfo* m = w->m;
    if (kind != PLAT_FS_FILE || !is_patch(name)) return 1;
    m->kind |= MOD_EXEFS;
    std::string host = w->folder + "/" + name;
    size_t size = 0;
    char* data = (char*)plat_file_read(host.c_str(), &size);
    if (!data) {
        rt_log("mods: %s: cannot read %s", m->name, host.c_str());
        return 1;
    }
    // A patch for another build is counted and dropped before the status lookup, so it neither
    // makes the mod pending nor blocks its other content.
    if (!this_version(name, data, size)) {
        free(data);
        m->other_version++;
        return 1;
    }
    // The name hash covers mod name, relative folder and file name; the content hash covers the
    // bytes. Renaming the mod folder or editing the patch therefore misses the old status line and
    // makes the file pending.
    char text[kHashText], name_hash[9], content_hash[9];
    int len = snprintf(text, sizeof text, "%s/%s/%s", m->name, w->rel.c_str(), name);
    // snprintf returns the uncut length, so a longer text is hashed over the 599 bytes that are
    // really in the buffer.
    snprintf(name_hash, sizeof name_hash, "%08X",
             mods_fnv1a(text, len < (int)sizeof text ? (size_t)len : sizeof text - 1));
    snprintf(content_hash, sizeof content_hash, "%08X", mods_fnv1a(data, size));
    free(data);
    char what[16], overrides[kStatusRest + 1], message[kStatusRest + 1];
    if (!status_find(name_hash, content_hash, what, overrides, message)) {
        // Both hashes are folded into the running key in FNV fashion, one 32-bit word at a time:
        // xor x, multiply, xor y, multiply. The result depends on the order in which the files are
        // listed.
        uint32_t x = mods_fnv1a(name_hash, 8), y = mods_fnv1a(content_hash, 8);
        m->pending++;
        m->pending_key = ((x ^ m->pending_key) * kFnvPrime ^ y) * kFnvPrime;
    } else if (!strcmp(what, "unsupported")) {
        // The note keeps the first unsupported file of this folder; later ones do not replace it.
        if (!w->unsupported) {
            std::string note = std::string(name) + ": " + message;
            snprintf(m->note, sizeof m->note, "%.*s", (int)sizeof m->note - 1, note.c_str());
        }
        w->unsupported = 1;
    } else if (!strcmp(what, "code")) {
        if (m->nsets < MOD_SETS_MAX) {
            // The name hash doubles as the patch set's id: "0012ABCD" is stored as 0x0012ABCD, and
            // mods_exefs_switch looks it up as "mod_0012abcd".
            m->sets[m->nsets++] = (uint32_t)strtoul(name_hash, nullptr, 16);
            add_overrides(m, overrides);
        }
    } else if (!strcmp(what, "other")) {
        m->other_version++;
    }
    return 1;
}

int exefs_walk(ModInfo* m, const std::string& folder, const std::string& rel) {
    ExefsWalk w{m, folder, rel, 0};
    plat_fs_list(folder.c_str(), exefs_file_cb, &w);
    return w.unsupported;
}

// Each folder below exefs_patches gets its own ExefsWalk, and the results are joined here, so one
// unsupported file in one of them marks the whole mod.
struct PatchesWalk {
    ModInfo* m;
    std::string folder;
    int unsupported;
};

int exefs_patches_cb(const char* name, int kind, uint64_t, void* ctx) {
    PatchesWalk* p = (PatchesWalk*)ctx;
    if (kind == PLAT_FS_DIR)
        p->unsupported |= exefs_walk(p->m, p->folder + "/" + name, std::string("atmosphere/exefs_patches/") + name);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// The scan

ModProblem classify(const ModInfo* m, int unsupported) {
    // The order of the tests is the precedence. A blocking problem comes before usable content: a
    // mod with RomFS files and one pending patch is MOD_EXEFS_LATER, so its RomFS files stay off
    // too. Patches for another version matter only when nothing else is usable.
    if (strchr(m->name, '|')) return MOD_BAD_NAME;
    if (unsupported || (m->kind & MOD_SUBSDK)) return (m->kind & MOD_SUBSDK) ? MOD_PLUGIN : MOD_EXEFS_UNSUPPORTED;
    if (m->pending) return MOD_EXEFS_LATER;
    if ((m->kind & (MOD_ROMFS | MOD_CHEATS | MOD_AOC)) || m->nsets) return MOD_OK;
    if (m->kind & MOD_EXEFS) return MOD_EXEFS_OTHER;
    return MOD_EMPTY;
}

void read_mod(ModInfo* m, const std::string& path) {
    std::string exefs_rel;
    find_part(path, "romfs", m->romfs, nullptr);
    find_part(path, "exefs", m->exefs, &exefs_rel);
    find_part(path, "cheats", m->cheats, nullptr);
    find_aoc(m, path);
    if (m->romfs[0] && has_file(m->romfs)) m->kind |= MOD_ROMFS;
    if (m->exefs[0])
        for (const Listed& it : list(m->exefs))
            if (it.kind == PLAT_FS_FILE)
                m->kind |= (is_patch(it.name.c_str()) ? MOD_EXEFS : 0) | (is_code(it.name.c_str()) ? MOD_SUBSDK : 0);
    if (m->cheats[0])
        for (const Listed& it : list(m->cheats))
            if (it.kind == PLAT_FS_FILE && ends_ci(it.name.c_str(), ".txt")) m->kind |= MOD_CHEATS;
    // The walks fill in kind, pending, nsets and note, so they have to finish before classify
    // looks at the record.
    int unsupported = m->exefs[0] ? exefs_walk(m, m->exefs, exefs_rel) : 0;
    if (real_dir(path, "atmosphere/exefs_patches")) {
        PatchesWalk p{m, path + "/atmosphere/exefs_patches", 0};
        plat_fs_list(p.folder.c_str(), exefs_patches_cb, &p);
        unsupported |= p.unsupported;
    }
    m->problem = classify(m, unsupported);
    // On is the default: a folder is off only when the list names it, so a newly added mod starts
    // enabled.
    m->enabled = rank_in(cfg_get("QUIL_MODS_DISABLED"), m->name) == INT_MAX;
}

void log_mod(const ModInfo* m) {
    char aoc[64] = "";
    if (m->naoc) {
        size_t at = (size_t)snprintf(aoc, sizeof aoc, " aoc ");
        // snprintf returns the wanted length, so at can pass the buffer size once the text is cut;
        // the loop test stops before sizeof aoc - at could wrap.
        for (int i = 0; i < m->naoc && at < sizeof aoc; i++)
            at += (size_t)snprintf(aoc + at, sizeof aoc - at, "%s%d", i ? "," : "", m->aoc[i].index);
    }
    rt_log("mods: %s: %s,%s%s%s%s%s%s, %s%s%s", m->name, m->enabled ? "on" : "off",
           (m->kind & MOD_ROMFS) ? " romfs" : "", aoc, (m->kind & MOD_EXEFS) ? " exefs" : "",
           (m->kind & MOD_SUBSDK) ? " subsdk" : "", (m->kind & MOD_CHEATS) ? " cheats" : "", m->kind ? "" : " no files",
           mods_problem_text(m->problem), m->note[0] ? ": " : "", m->note);
}

// Index and folded path come first because aoc_lower_bound searches by them; aoc_cmp_key must keep
// the same order. The mod position breaks ties, which puts the winning file first in its group.
int aoc_less(const AocFile& a, const AocFile& b) {
    if (a.index != b.index) return a.index < b.index;
    int c = mods_fold_cmp(a.rel, b.rel);
    if (c) return c < 0;
    return a.mod < b.mod;
}

// host grows from the pack's root on disk while path grows from the empty string, so rel ends up
// as the path the game asks for.
void aoc_walk(int index, int mod, const std::string& folder, const std::string& rel) {
    for (const Listed& it : list(folder)) {
        std::string host = folder + "/" + it.name, path = rel.empty() ? it.name : rel + "/" + it.name;
        if (host.size() > kWalkMax || path.size() > kWalkMax) {
            rt_log("mods: %s: path too long under %s; left out", order[mod]->name, folder.c_str());
            continue;
        }
        if (it.kind == PLAT_FS_DIR) aoc_walk(index, mod, host, path);
        if (it.kind != PLAT_FS_FILE) continue;
        if (naoc_files == aoc_cap) {
            size_t cap = aoc_cap ? aoc_cap * 2 : 64;
            AocFile* grown = (AocFile*)realloc(aoc_files, cap * sizeof *grown);
            if (!grown) rt_fatal("mods: out of memory");
            aoc_files = grown;
            aoc_cap = cap;
        }
        AocFile f = {index, mod, strdup(path.c_str()), strdup(host.c_str())};
        if (!f.rel || !f.file) rt_fatal("mods: out of memory");
        aoc_files[naoc_files++] = f;
    }
}

void collect_aoc() {
    for (int j = 0; j < nmods; j++) {
        const ModInfo* m = order[j];
        // Decided once, during the scan. Switching a mod later does not add its files to the list
        // or take them out.
        if (!m->enabled || m->problem != MOD_OK) continue;
        for (int i = 0; i < m->naoc; i++) aoc_walk(m->aoc[i].index, j, m->aoc[i].root, "");
    }
    // Sorting puts files with the same path next to each other. If mods 0 and 2 supply
    // "data/a.bin" and "Data/A.bin" for one index, mod 0's entry comes first and is kept; mod 2's
    // is freed and counted as overridden. Two spellings within one mod stay in listing order.
    std::stable_sort(aoc_files, aoc_files + naoc_files, aoc_less);
    const char* romfs = rt_config()->romfs;
    // Compacts in place: entries below kept are the winners so far, and kept never passes i, so no
    // unread entry is overwritten.
    size_t kept = 0;
    for (size_t i = 0; i < naoc_files; i++) {
        AocFile& f = aoc_files[i];
        if (kept && aoc_files[kept - 1].index == f.index && !mods_fold_cmp(aoc_files[kept - 1].rel, f.rel)) {
            ModInfo* m = order[f.mod];
            m->overridden++;
            if (!m->overridden_by[0])
                snprintf(m->overridden_by, sizeof m->overridden_by, "%s", order[aoc_files[kept - 1].mod]->name);
            free(f.rel);
            free(f.file);
            continue;
        }
        char own[8300];
        // Looks for the pack's own file beside the RomFS folder, only to count replaced against
        // added. Without a RomFS path, or when the path would be cut, the file counts as added.
        int n = romfs ? snprintf(own, sizeof own, "%s/../aoc/%d/%s", romfs, f.index, f.rel) : -1;
        if (n > 0 && n < (int)sizeof own && plat_file_exists(own))
            order[f.mod]->aoc_replaced++;
        else
            order[f.mod]->aoc_added++;
        aoc_files[kept++] = f;
    }
    naoc_files = kept;
    for (int j = 0; j < nmods; j++) {
        const ModInfo* m = order[j];
        if (!m->enabled || m->problem != MOD_OK || !(m->kind & MOD_AOC)) continue;
        rt_log("mods: %s: %u add-on content files (%u replace a pack's own), %u overridden%s%s", m->name,
               m->aoc_replaced + m->aoc_added, m->aoc_replaced, m->overridden, m->overridden ? " by " : "",
               m->overridden ? m->overridden_by : "");
    }
}

// Runs once, through mods_scan. Each early return leaves nmods at 0, so the other functions then
// see an empty list.
void scan(void*) {
    const char* set = cfg_get("QUIL_MODS_DIR");
    if (set && *set) {
        if (strlen(set) >= sizeof dir) {
            rt_log("mods: the folder name %s is too long", set);
            return;
        }
        strcpy(dir, set);
    } else {
        char exe[kPathCap];
        size_t n = cfg_exe_folder(exe, sizeof exe);
        if (!n || snprintf(dir, sizeof dir, "%smods", exe) >= (int)sizeof dir) {
            dir[0] = 0;
            return;
        }
    }
    if (!plat_dir_exists(dir)) {
        rt_log("mods: no folder %s", dir);
        return;
    }
    // Zeroed memory matters: the counters, kind bits, pending_key and empty strings of each record
    // are used without being set first.
    records = (ModInfo*)calloc(MODS_MAX, sizeof(ModInfo));
    if (!records) return;
    for (const Listed& it : list(dir)) {
        if (it.kind != PLAT_FS_DIR) continue;
        if (nmods == MODS_MAX) {
            rt_log("mods: more than %d folders in %s; the rest are left out", MODS_MAX, dir);
            break;
        }
        std::string path = std::string(dir) + "/" + it.name;
        // A folder left out here has not raised nmods yet, so the records stay without gaps.
        if (it.name.size() >= sizeof records->name || path.size() >= kLongPath) {
            rt_log("mods: %s: name too long, left out", it.name.c_str());
            continue;
        }
        ModInfo* m = &records[nmods];
        strcpy(m->name, it.name.c_str());
        read_mod(m, path);
        order[nmods++] = m;
    }
    const char* wanted = cfg_get("QUIL_MODS_ORDER");
    // Names missing from the list rank INT_MAX and so follow the listed ones, sorted by name. With
    // the list "B|A" and folders A, B and C the order is B, A, C.
    std::stable_sort(order, order + nmods, [wanted](const ModInfo* a, const ModInfo* b) {
        int ra = rank_in(wanted, a->name), rb = rank_in(wanted, b->name);
        return ra != rb ? ra < rb : strcmp(a->name, b->name) < 0;
    });
    for (int i = 0; i < nmods; i++) {
        start_order[i] = order[i];
        start_enabled[record_of(order[i])] = order[i]->enabled;
        log_mod(order[i]);
    }
    rt_log("mods: %d folders in %s", nmods, dir);
    // Has to come last: it needs the sorted positions, the enabled flags and the problem of each
    // mod.
    collect_aoc();
}

// QUIL_MODS_ORDER and QUIL_MODS_DISABLED from the current list.
void write_keys() {
    // Each name gets its full field size plus one byte, which covers the separator. The final 1
    // keeps the size above zero when there are no mods.
    size_t cap = (size_t)nmods * (sizeof records->name + 1) + 1;
    char* names = (char*)malloc(cap);
    char* off = (char*)malloc(cap);
    size_t a = 0, b = 0;
    for (int i = 0; names && off && i < nmods; i++) {
        const ModInfo* m = order[i];
        // Written out, the '|' in such a name would split it into two entries and shift the ranks
        // of the others.
        if (m->problem == MOD_BAD_NAME) continue;
        a += (size_t)sprintf(names + a, "%s%s", a ? "|" : "", m->name);
        if (!m->enabled) b += (size_t)sprintf(off + b, "%s%s", b ? "|" : "", m->name);
    }
    // Both keys are written or neither, so a failed allocation leaves the saved settings as they
    // were.
    if (names && off) {
        // Needed when no name was written, for instance with every mod enabled: the malloc'd
        // buffer would otherwise hold no terminator.
        names[a] = off[b] = 0;
        cfg_set("QUIL_MODS_ORDER", names);
        cfg_set("QUIL_MODS_DISABLED", off);
    }
    free(names);
    free(off);
}

// On any failure build_id stays empty, which this_version takes as unknown and then accepts every
// patch file.
void read_build_id(void*) {
    const char* exefs = rt_config()->exefs;
    uint8_t head[96];
    bool have = false;
    if (ldr_exefs_embedded(exefs)) {
        // The embedded set boots in place of an ExeFS folder: its main is the one.
        for (int i = 0; i < rt_embedded_exefs_count && !have; i++) {
            const RtEmbeddedFile& e = rt_embedded_exefs[i];
            if (!strcmp(e.name, "main") && e.size >= sizeof head) {
                memcpy(head, e.data, sizeof head);
                have = true;
            }
        }
    } else {
        char path[kLongPath];
        if (snprintf(path, sizeof path, "%s/main", exefs) >= (int)sizeof path) return;
        PlatFile* f = plat_file_open(path);
        have = f && plat_file_pread(f, head, sizeof head, 0) == (int64_t)sizeof head;
        plat_file_close(f);
    }
    // An NSO header starts with "NSO0" and holds the 32-byte module id at offset 64, so 96 bytes
    // are enough. They become 64 lower-case digits, and the last snprintf puts its terminator in
    // build_id[64].
    if (have && !memcmp(head, "NSO0", 4))
        for (int i = 0; i < 32; i++) snprintf(build_id + 2 * i, 3, "%02x", head[64 + i]);
}

int aoc_cmp_key(const AocFile& f, int index, const char* rel) {
    if (f.index != index) return f.index < index ? -1 : 1;
    return mods_fold_cmp(f.rel, rel);
}

// First add-on content file not below (index, rel).
size_t aoc_lower_bound(int index, const char* rel) {
    // Entries before lo are below the key, and those from hi on are not. When all are below it the
    // result is naoc_files, so callers check the bound before reading.
    size_t lo = 0, hi = naoc_files;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (aoc_cmp_key(aoc_files[mid], index, rel) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

}  // namespace

const char* mods_problem_text(ModProblem p) {
    switch (p) {
    case MOD_OK: return "ok";
    case MOD_EMPTY: return "empty";
    case MOD_PLUGIN: return "has a code module (subsdk or main), not supported; the whole mod stays off";
    case MOD_EXEFS_LATER:
        return "ExeFS patches the game was built without (run the setup again); the whole mod stays off";
    case MOD_EXEFS_UNSUPPORTED: return "an ExeFS patch file cannot be applied; the whole mod stays off";
    case MOD_EXEFS_OTHER: return "its ExeFS patches are for another game version";
    case MOD_BAD_NAME: return "its folder name holds '|', which the order list uses; rename the folder";
    }
    return "?";
}

// h is the running hash: passing the result for one piece as h for the next gives the same value
// as hashing both at once.
uint32_t mods_fnv1a(const void* data, size_t n, uint32_t h) {
    const uint8_t* p = (const uint8_t*)data;
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * kFnvPrime;
    return h;
}

int mods_fold_cmp(const char* a, const char* b) {
    for (;; a++, b++) {
        // Compared as unsigned bytes, so non-ASCII names sort after ASCII ones on every platform.
        // The sort and the binary search both rely on this order.
        unsigned char x = (unsigned char)lower(*a), y = (unsigned char)lower(*b);
        if (x != y || !x) return (int)x - (int)y;
    }
}

void mods_scan() {
    plat_once(&scan_once, scan, nullptr);
}

const char* mods_dir() {
    return dir;
}

int mods_count() {
    return nmods;
}

// i is a position in the current order, so it may name another mod after mods_move. Out of range
// gives null, which the setters use as their check.
ModInfo* mods_at(int i) {
    return i >= 0 && i < nmods ? order[i] : nullptr;
}

void mods_set_enabled(int i, int on) {
    if (!mods_at(i)) return;
    // Changes the record and the saved settings only. start_enabled keeps the value from the scan,
    // and mods_started and mods_exefs_switch go by that.
    order[i]->enabled = on != 0;
    write_keys();
}

void mods_move(int i, int delta) {
    if (!delta || !mods_at(i) || !mods_at(i + delta)) return;
    // Exchanges two entries and does not shift those between: moving A by 2 in A, B, C gives C, B,
    // A.
    std::swap(order[i], order[i + delta]);
    write_keys();
}

// Compares with the snapshot instead of keeping a flag, so switching a mod off and on again counts
// as no change.
int mods_changed() {
    for (int i = 0; i < nmods; i++)
        if (order[i] != start_order[i] || order[i]->enabled != start_enabled[record_of(order[i])]) return 1;
    return 0;
}

int mods_started(int i) {
    const ModInfo* m = mods_at(i);
    // Looked up by record, so the answer stays with the mod when its position changes.
    return m && start_enabled[record_of(m)] && m->problem == MOD_OK;
}

const char* mods_main_build_id() {
    plat_once(&build_id_once, read_build_id, nullptr);
    return build_id;
}

int mods_exefs_switch() {
    mods_scan();
    int switched = 0;
    for (int i = 0; i < nmods; i++) {
        const ModInfo* m = order[i];
        if (!start_enabled[record_of(m)] || m->problem != MOD_OK || !m->nsets) continue;
        for (int s = 0; s < m->nsets; s++) {
            char name[16];
            snprintf(name, sizeof name, "mod_%08x", m->sets[s]);
            int set = rt_patch_set(name);
            if (set < 0)
                rt_log("mods: %s: patch set %s is not in this build", m->name, name);
            else
                rt_patch_switch(set, 1);
        }
        // A copy, since the loop cuts the list at its commas while the record must keep it whole.
        // The buffer has the same size, so the strcpy fits.
        char names[sizeof m->overrides];
        strcpy(names, m->overrides);
        for (char* p = names; *p;) {
            char* comma = strchr(p, ',');
            if (comma) *comma = 0;
            if (*p) {
                int set = rt_patch_set(p);
                if (set >= 0) rt_patch_switch(set, 0);
                rt_log("mods: %s replaces the port's patch set %s; it stays off", m->name, p);
            }
            if (!comma) break;
            p = comma + 1;
        }
        rt_log("mods: %s: %d ExeFS patch files on", m->name, m->nsets);
        // Counts mods with patch sets, not patch files or sets.
        switched++;
    }
    return switched;
}

uint32_t mods_exefs_pending(uint32_t* key) {
    mods_scan();
    uint32_t total = 0;
    for (int i = 0; i < nmods; i++) {
        const ModInfo* m = order[i];
        if (!start_enabled[record_of(m)] || m->problem != MOD_EXEFS_LATER) continue;
        total += m->pending;
        // *key is read as well as written, so the caller must give it a starting value. Each mod's
        // key is folded in by position, so the same pending mods in another order give another
        // key.
        if (key) *key = (m->pending_key ^ *key) * kFnvPrime;
    }
    return total;
}

int mods_aoc_file(int index, const char* path, char* out, size_t capacity, int* is_dir) {
    mods_scan();
    if (!path) return 0;
    while (*path == '/') path++;
    if (!*path || !naoc_files) return 0;
    size_t i = aoc_lower_bound(index, path);
    if (i < naoc_files && !aoc_cmp_key(aoc_files[i], index, path)) {
        // A buffer too small for the path and its terminator gives 0, the same answer as for a
        // file no mod supplies.
        if (strlen(aoc_files[i].file) >= capacity) return 0;
        strcpy(out, aoc_files[i].file);
        if (is_dir) *is_dir = 0;
        return 1;
    }
    char folder[4200];
    size_t n = strlen(path);
    if (n + 2 > sizeof folder) return 0;
    memcpy(folder, path, n);
    // The slash keeps "data" from matching "database/x.bin". Files below a folder share the prefix
    // "data/" and sort together, so the first entry not below that prefix shows whether the folder
    // exists.
    folder[n] = '/';
    folder[n + 1] = 0;
    i = aoc_lower_bound(index, folder);
    if (i < naoc_files && aoc_files[i].index == index && starts_ci(aoc_files[i].rel, folder)) {
        if (is_dir) *is_dir = 1;
        // No host path is given for a folder, as its files may come from several mods.
        if (capacity) out[0] = 0;
        return 1;
    }
    return 0;
}

void mods_test_status_file(const char* path) {
    // Keeps the pointer, not a copy, so the string must outlive its use. It takes effect only if
    // set before the first status lookup or followed by mods_test_reset.
    status_override = path;
}

// Puts the state back so that the next mods_scan runs again. order and start_order keep stale
// pointers, which nmods = 0 hides until the scan fills them anew; status_override stays set.
void mods_test_reset() {
    for (size_t i = 0; i < naoc_files; i++) {
        free(aoc_files[i].rel);
        free(aoc_files[i].file);
    }
    free(aoc_files);
    aoc_files = nullptr;
    naoc_files = aoc_cap = 0;
    free(records);
    records = nullptr;
    nmods = 0;
    dir[0] = 0;
    build_id[0] = 0;
    free(status_text);
    status_text = nullptr;
    status_size = 0;
    status_loaded = 0;
    scan_once = {};
    build_id_once = {};
}
