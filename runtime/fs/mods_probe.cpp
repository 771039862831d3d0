// --probe-mods: builds a mods folder next to the executable and checks the scan against it: the
// RomFS folder layouts, each mod's classification, the order and the disabled set from the
// settings, the add-on content files with their priority and case rules, and the menu's list
// operations.
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/core/cfg.h"
#include "runtime/fs/fs_host.h"
#include "runtime/fs/mods.h"
#include "platform/plat.h"
#include "runtime/core/probe.h"

namespace {

// The checks all report to this one tally, whose summary probe_mods returns. The order of the
// check functions matters: classification and aoc_overlay read the state the scan left behind,
// while menu reorders and switches mods, so it has to run last.
ProbeTally tally;
// The title folder, the add-on content folders of packs 1 and 9, and pack 99 in lower case.
std::string T, P1, P9, P99;

// Sixteen zero-padded hex digits plus the terminator fill the 17 bytes exactly.
std::string id_text(uint64_t id, bool upper) {
    char s[17];
    snprintf(s, sizeof s, upper ? "%016llX" : "%016llx", (unsigned long long)id);
    return s;
}

void check(bool ok, const char* what) { tally.check(ok, "%s", what); }

// Slash and backslash count as the same character, so the expected tails can be written with '/'
// whichever separator the host path uses.
int ends_with(const char* s, const char* tail) {
    size_t n = strlen(s), t = strlen(tail);
    if (n < t) return 0;
    for (size_t i = 0; i < t; i++) {
        char a = s[n - t + i], b = tail[i];
        if ((a == '\\' ? '/' : a) != (b == '\\' ? '/' : b)) return 0;
    }
    return 1;
}

// Asks for an add-on content file: tail null wants nothing found, an empty tail a folder, any
// other tail a file whose host path ends with it.
int aoc_is(int pack, const char* rel, const char* tail) {
    char out[2048] = "";
    // The start value -1 fits neither a folder (1) nor a file (0), so an answer that leaves is_dir
    // unset fails both kinds of check.
    int is_dir = -1;
    int found = mods_aoc_file(pack, rel, out, sizeof out, &is_dir);
    if (!tail) return !found;
    if (!*tail) return found && is_dir == 1;
    return found && is_dir == 0 && ends_with(out, tail);
}

// A mod the scan missed reads as an empty record, so that its checks run and fail.
const ModInfo* mod_named(const char* name) {
    for (int i = 0; i < mods_count(); i++)
        if (!strcmp(mods_at(i)->name, name)) return mods_at(i);
    // Static, so that the returned pointer outlives the call.
    static const ModInfo none = {};
    return &none;
}

// The empty string stands in where mods_at gives null, so the order loop in probe_mods can compare
// all 14 slots even after a scan that found fewer mods.
const char* name_at(int i) { return mods_at(i) ? mods_at(i)->name : ""; }

void make(const std::string& root, const std::string& rel) {
    std::string path = root + "/" + rel;
    size_t slash = path.rfind('/');
    plat_file_mkdir_p(path.substr(0, slash).c_str());
    // A path ending in '/' creates the folder alone: "F/romfs/" leaves an empty folder, while
    // "A/romfs/x.bin" also gets a five-byte file.
    if (slash + 1 < path.size()) plat_file_write(path.c_str(), "probe", 5);
}

// The expected kinds are sums of MOD_ bits: 5 is RomFS + code module, 17 is RomFS + add-on
// content, 3 is RomFS + ExeFS patch and 9 is RomFS + cheats.
void classification() {
    const ModInfo *a = mod_named("A"), *b = mod_named("B"), *c = mod_named("C"), *d = mod_named("D"),
                  *e = mod_named("E"), *f = mod_named("F"), *g = mod_named("G"), *h = mod_named("H"),
                  *i = mod_named("I"), *j = mod_named("J"), *k = mod_named("K"), *l = mod_named("L"),
                  *m = mod_named("M"), *u = mod_named("Ultra \xD0\x96");
    std::string tp = "/" + T + "/romfs";

    check(h->kind == 5 && h->problem == MOD_PLUGIN, "RomFS + subsdk plugin: unusable");
    check(i->kind == 5 && i->problem == MOD_PLUGIN, "RomFS + replaced exefs/main");
    check(ends_with(b->romfs, ("B/atmosphere/contents" + tp).c_str()), "Atmosphere RomFS root");
    check(ends_with(c->romfs, ("C/contents" + tp).c_str()), "contents RomFS root");
    check(ends_with(a->romfs, "A/romfs") && a->kind == 17 && a->problem == MOD_OK,
          "plain RomFS mod with an add-on content folder");
    check(!c->enabled && a->enabled && b->enabled && g->enabled && u->enabled, "mods_disabled switches C off");
    check(d->kind == 2 && d->problem == MOD_EXEFS_OTHER && d->other_version == 1,
          "ExeFS patch mod without a build id: another version's");
    check(e->problem == MOD_PLUGIN, "subsdk-only mod is a plugin mod");
    check(f->problem == MOD_EMPTY, "empty RomFS folder");
    // G carries a patch for another version just as D does, but its RomFS file keeps it at MOD_OK;
    // with the patch alone, D ends as MOD_EXEFS_OTHER.
    check(g->kind == 3 && g->problem == MOD_OK && g->other_version == 1,
          "RomFS + another version's ExeFS patch: the RomFS is used");
    // probe_mods names M's patch after the build id of main, which is why it counts as pending and
    // not as another version's.
    check(m->kind == 2 && m->problem == MOD_EXEFS_LATER && m->pending == 1,
          "an ExeFS patch for main the build lacks waits for the setup");
    check(j->kind == 8 && j->problem == MOD_OK && ends_with(j->cheats, "J/cheats"), "cheats-only mod");
    // Pack 9 has a folder too, but it holds notromfs instead of romfs, so naoc stays at 2.
    check(k->kind == 16 && k->problem == MOD_OK && k->naoc == 2 && !k->romfs[0],
          "add-on content only mod: packs 1 and 99, a title folder without romfs left out");
    std::string k1 = "K/atmosphere/contents/" + P1 + "/romfs", k99 = "K/" + P99 + "/romfs";
    bool roots = false;
    // The two roots may come in either order: each pass takes one slot as pack 1 and the other, 1
    // - x, as pack 99. With another naoc the loop is skipped and the check fails.
    for (int x = 0; x < 2 && k->naoc == 2; x++) {
        const ModAoc &one = k->aoc[x], &two = k->aoc[1 - x];
        roots |=
            one.index == 1 && ends_with(one.root, k1.c_str()) && two.index == 99 && ends_with(two.root, k99.c_str());
    }
    check(roots, "add-on content roots by title id, any case");
    check(l->kind == 9 && l->problem == MOD_OK, "RomFS + cheats, main.npdm is no code");
    check(u->kind == 1 && ends_with(u->romfs, "Ultra \xD0\x96/romfs"), "Unicode folder name");
}

// A and K both supply data/common.data for pack 1. The order setting "B|A|Gone" puts A ahead of K,
// which has its place by name, so A's copy is the one served.
void aoc_overlay() {
    std::string a_file = "A/" + P1 + "/romfs/data/common.data";
    const ModInfo* k = mod_named("K");

    check(aoc_is(1, "data/common.data", a_file.c_str()), "add-on content file: the higher mod wins");
    // The count is 1 because K's other pack 1 file, data/gb/common_ms.data, has no counterpart in
    // A.
    check(k->overridden == 1 && !strcmp(k->overridden_by, "A"), "the lower mod's file is counted as overridden");
    check(aoc_is(1, "/DATA/GB/Common_MS.data",
                 ("K/atmosphere/contents/" + P1 + "/romfs/data/gb/common_ms.data").c_str()),
          "add-on content path in another case, with a leading slash");
    check(aoc_is(1, "data", "") && aoc_is(1, "data/gb", ""), "add-on content folders");
    check(aoc_is(99, "stream/a.wav", ("K/" + P99 + "/romfs/stream/a.wav").c_str()),
          "add-on content of pack 99 from a lower-case pack folder");
    // "dat" is a prefix of the folder "data" but not a whole path part, so a plain prefix match
    // would fail here.
    check(aoc_is(2, "data/common.data", nullptr) && aoc_is(1, "data/missing.data", nullptr) &&
              aoc_is(1, "dat", nullptr),
          "no file for another pack, a missing path or a part of a folder name");
    check(aoc_is(1, "data/c.data", nullptr), "a disabled mod's add-on content files are not served");
}

// Each step builds on the list the previous one left, so the slot numbers below hold in this order
// alone.
void menu() {
    std::string a_file = "A/" + P1 + "/romfs/data/common.data";

    check(!mods_changed(), "nothing changed after the scan");
    // The scan left B in slot 0 and A in slot 1; moving slot 1 up swaps them.
    mods_move(1, -1);
    check(!strcmp(name_at(0), "A") && !strcmp(name_at(1), "B"), "move up");
    const char* written = cfg_get("QUIL_MODS_ORDER");
    check(written && !strcmp(written, "A|B|C|D|E|F|G|H|I|J|K|L|M|Ultra \xD0\x96"),
          "order written without the gone name");
    mods_move(0, -1);
    check(!strcmp(name_at(0), "A"), "move up at the top does nothing");
    mods_move(13, 1);
    check(!strcmp(name_at(13), "Ultra \xD0\x96"), "move down at the bottom does nothing");
    // After the swap the list runs A, B, C, so slot 2 is C, the one mod the settings had switched
    // off.
    mods_set_enabled(2, 1);
    const char* off = cfg_get("QUIL_MODS_DISABLED");
    check(mods_at(2) && mods_at(2)->enabled && (!off || !*off), "switching C on empties mods_disabled");
    mods_set_enabled(0, 0);
    off = cfg_get("QUIL_MODS_DISABLED");
    check(off && !strcmp(off, "A"), "switching A off writes it");
    check(mods_changed() == 1, "changes seen");
    // A is switched off by now, yet its file is still the one served: the menu edits the list and
    // the settings, not the overlays in use.
    check(aoc_is(1, "data/common.data", a_file.c_str()), "menu changes apply at the next start");
}

}  // namespace

int probe_mods() {
    // The path is limited to 1024 bytes of the 1100, which leaves room to append "mods-probe"
    // after the last separator.
    char folder[1100];
    if (!plat_exe_path(folder, 1024)) return 1;
    char* sep = strrchr(folder, '/');
    char* bsep = strrchr(folder, '\\');
    if (!sep || (bsep && bsep > sep)) sep = bsep;
    if (!sep) return 1;
    strcpy(sep + 1, "mods-probe");

    T = id_text(rt_title_id, true);
    // A pack's id is the title id plus 0x1000 plus the pack index, so pack 99 is at title id +
    // 0x1063. That one is written in lower case to test that folder names match in any case.
    P1 = id_text(rt_title_id + 0x1000 + 1, true);
    P9 = id_text(rt_title_id + 0x1000 + 9, true);
    P99 = id_text(rt_title_id + 0x1000 + 99, false);
    const std::string fixture[] = {
        "A/romfs/x.bin",
        "A/" + P1 + "/romfs/data/common.data",
        "B/atmosphere/contents/" + T + "/romfs/x.bin",
        "C/contents/" + T + "/romfs/y.bin",
        "C/contents/" + P1 + "/romfs/data/c.data",
        "D/exefs/main.pchtxt",
        "E/exefs/subsdk9",
        "F/romfs/",
        "G/romfs/z.bin",
        "G/exefs/1234.ips",
        "Ultra \xD0\x96/romfs/u.bin",
        "H/romfs/h.bin",
        "H/exefs/subsdk9",
        "I/romfs/i.bin",
        "I/exefs/main",
        "J/cheats/0123456789ABCDEF.txt",
        "K/atmosphere/contents/" + P1 + "/romfs/data/common.data",
        "K/atmosphere/contents/" + P1 + "/romfs/data/gb/common_ms.data",
        "K/" + P99 + "/romfs/stream/a.wav",
        "K/contents/" + P9 + "/notromfs/x.bin",
        "L/romfs/l.bin",
        "L/cheats/0123456789ABCDEF.txt",
        "L/exefs/main.npdm",
    };
    // Two neighbouring literals with a forgotten comma would silently join into one path; the
    // count catches that.
    static_assert(sizeof fixture / sizeof fixture[0] == 23);

    // Remains of an interrupted run would add mods or files to the scan, so the folder is emptied
    // first.
    remove_tree(folder);
    plat_file_mkdir_p(folder);
    for (const std::string& rel : fixture) make(folder, rel);
    const char* id = mods_main_build_id();
    // An empty build id falls back to the file name "0.ips", so that folder M exists in either
    // case and the count of 14 holds.
    make(folder, std::string("M/atmosphere/exefs_patches/x/") + (*id ? id : "0") + ".ips");

    // The settings must be in place before mods_scan, since a scan happens once per process.
    // "Gone" names no folder and tests that the scan drops it.
    cfg_set("QUIL_MODS_DIR", folder);
    cfg_set("QUIL_MODS_ORDER", "B|A|Gone");
    cfg_set("QUIL_MODS_DISABLED", "C");
    mods_scan();

    const char* expected[] = {"B", "A", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "Ultra \xD0\x96"};
    check(mods_count() == 14, "fourteen mod folders");
    bool ordered = true;
    for (int i = 0; i < 14; i++) ordered = ordered && !strcmp(name_at(i), expected[i]);
    check(ordered, "order: mods_order first, the rest by name");
    classification();
    aoc_overlay();
    menu();
    remove_tree(folder);
    return tally.summary("mods");
}
