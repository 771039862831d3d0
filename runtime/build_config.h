// Build configuration: the constants that only a copy of the game can supply. The build generates
// their values from a configuration text (tools/CMakeLists.txt): by default the embedded module set's,
// or the user's own with -DQUIL_GAME_CONFIG=FILE.
#pragma once

#include <cstddef>
#include <cstdint>

// Expected SHA-256 of one ExeFS file, 64 lowercase hexadecimal digits.
struct RtExefsDigest {
    const char* file;
    const char* sha256;
};

// Rows main, main.npdm, rtld, sdk, subsdk0.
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
