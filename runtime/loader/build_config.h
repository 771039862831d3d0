// Build configuration: the constants that only a copy of the game can supply (module digests, the
// loader probe's values, the RomFS index and image). The build generates their values from a
// configuration text (tools/quil_nso.cpp describes it): by default the embedded module set's with
// an empty RomFS, or the user's own with -DQUIL_GAME_CONFIG=FILE.
#pragma once

#include <cstddef>
#include <cstdint>

// The RomFS index and image this build serves (the configuration's "romfs" line).
struct RomfsBuild {
    const char* index_sha256;   // SHA-256 of the whole index file, 64 lower-case hex digits
    uint64_t count;             // the index's entry count
    uint64_t image_size;        // size of romfs.bin, the bound of every entry's byte range
    const char* image_sha256;   // SHA-256 of the whole image, also stored in the proof file
    const char* heapdef;        // RomFS path of the game's heap-definition document; "" for none
};

// Tests and the probe's fixture pass their own values through romfs_set_build.
extern const RomfsBuild rt_romfs_build;

// The game's call sites the boot check expects (the configuration's "boot" line): offsets in main
// of the return addresses of its first nvnBootstrapLoader call and of its SetFocusHandlingMode
// call (0 while unknown).
struct RtBootBuild {
    uint64_t nvn;
    uint64_t checkpoint;
};
extern const RtBootBuild rt_boot_build;

// Expected SHA-256 of one ExeFS file, 64 lowercase hexadecimal digits.
struct RtExefsDigest {
    const char* file;
    const char* sha256;
};

// Rows main, main.npdm, sdk, subsdk0.
extern const RtExefsDigest rt_exefs_sha256[];
extern const int rt_exefs_sha256_count;

// The loader probe's expected values for one module, in layout order.
struct LdrExpect {
    const char* name;
    uint64_t kinds[4];     // RELATIVE (RELR included), ABS64, GLOB_DAT, JUMP_SLOT
    uint64_t total;        // their sum
    uint64_t sym_import;   // symbolic relocations against imports
    uint64_t sym_own;      // ... against the module's own symbols
    uint32_t imports;      // undefined named symbols
    uint32_t to[12];       // imports resolved by the module at each layout index
    uint32_t weak;         // weak imports no module defines
    uint32_t init_off;     // DT_INIT offset
    uint32_t init_array;   // init-array entries
};

extern const LdrExpect ldr_expect[];
extern const int ldr_expect_count;

// The embedded ExeFS files (main, subsdk0, sdk, main.npdm), used when no ExeFS folder is given or
// found.
struct RtEmbeddedFile {
    const char* name;
    const uint8_t* data;
    size_t size;
};

extern const RtEmbeddedFile rt_embedded_exefs[];
extern const int rt_embedded_exefs_count;
