// Mods folder: one folder per mod, scanned once per run. Each mod is classified (usable, empty or
// unusable with a reason), ordered and switched on or off from the settings; its RomFS files
// become overlays, its ExeFS patches switch the patch sets the setup built in, and its add-on
// content files are served in place of the packs' own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/kernel/svc.h"

enum {
    MOD_ROMFS = 1,    // the RomFS folder holds at least one file
    MOD_EXEFS = 2,    // an ExeFS patch file (.ips, .pchtxt)
    MOD_SUBSDK = 4,   // a code module in the ExeFS folder (main, subsdk*)
    MOD_CHEATS = 8,   // a .txt file in the cheats folder
    MOD_AOC = 16,     // an add-on content root holding at least one file
};

enum { MOD_AOC_MAX = 8, MODS_MAX = 512, MOD_SETS_MAX = 16 };

enum ModProblem {
    MOD_OK = 0,
    MOD_EMPTY = 1,
    MOD_PLUGIN = 2,
    MOD_EXEFS_LATER = 3,
    MOD_EXEFS_UNSUPPORTED = 4,
    MOD_EXEFS_OTHER = 5,
    MOD_BAD_NAME = 6,
};

struct ModAoc {
    int index;         // pack index
    char root[2048];   // host folder of that pack's RomFS
};

struct ModInfo {
    char name[256];
    char romfs[2048];    // host folders, empty when absent
    char exefs[2048];
    char cheats[2048];
    int naoc;
    ModAoc aoc[MOD_AOC_MAX];
    int kind;            // MOD_ bits
    int enabled;
    ModProblem problem;
    uint32_t replaced;       // RomFS files served in place of image files
    uint32_t added;          // RomFS files the image lacks, served
    uint32_t overridden;     // files (RomFS or add-on content) another source wins
    uint32_t aoc_replaced;   // add-on content files replacing a pack's own
    uint32_t aoc_added;      // add-on content files a pack lacks
    uint32_t other_version;  // ExeFS patch files for another game version
    char overridden_by[256];
    char note[256];          // explanation shown with a problem
    uint32_t pending;        // ExeFS patch files the setup has not built in yet
    uint32_t pending_key;    // fingerprint of those files
    int nsets;
    uint32_t sets[MOD_SETS_MAX];   // built-in patch sets ("mod_%08x")
    char overrides[256];           // the port's patch sets that this mod's patches replace
};

// Problem texts of the scan's log lines.
const char* mods_problem_text(ModProblem p);

// Scans once per process; later calls return at once.
void mods_scan();
const char* mods_dir();
int mods_count();
ModInfo* mods_at(int i);
void mods_set_enabled(int i, int on);
void mods_move(int i, int delta);
int mods_changed();
int mods_started(int i);
const char* mods_main_build_id();

// ExeFS patch sets: switched once by the boot; returns the number of mods whose sets it
// switched. mods_exefs_pending counts the patch files waiting for the setup and folds their
// fingerprints into *key.
int mods_exefs_switch();
uint32_t mods_exefs_pending(uint32_t* key);

// The host file (or folder: *is_dir 1, out empty) that an enabled mod supplies for a path of an
// add-on content pack; 1 when found.
int mods_aoc_file(int index, const char* path, char* out, size_t capacity, int* is_dir);

// FNV-1a, 32 bits.
uint32_t mods_fnv1a(const void* data, size_t n, uint32_t h = 0x811C9DC5u);
// Byte-wise comparison with ASCII letters folded to lower case.
int mods_fold_cmp(const char* a, const char* b);

// Test seams: forget the scan, the status file and the build id, so the next call scans again;
// read the ExeFS status file from another path than build-cache/exefs.status next to the
// executable (NULL restores it).
void mods_test_reset();
void mods_test_status_file(const char* path);
