// Module loader: loads, verifies, relocates and links the guest modules; answers queries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/loader/build_config.h"
#include "runtime/core/cpu.h"

struct RtLoaded {
    const char* name;
    uint64_t base;
    uint64_t size;
    uint64_t text_end;         // offset of the end of text
    uint64_t data_off;         // offset of the data segment; below it text and read-only data
    uint64_t init;             // DT_INIT, 0 when none
    uint64_t init_array;       // DT_INIT_ARRAY, 0 when none
    uint64_t init_array_size;  // bytes
    uint64_t ctor_flag;        // constructor-state word set by DT_INIT, 0 when not decoded
};

int ldr_count();
RtLoaded* ldr_module(int i);
// The loaded module of that name; null when none.
const RtLoaded* ldr_module_named(const char* name);

// Loads, links and seals every module of rt_layout from the ExeFS folder; every failure is fatal.
// Once per process, after mem_init and before hostfn_seal. A null or empty folder, or the built-in
// default folder when it holds no main.npdm, means the embedded module set.
void ldr_load(const char* exefs_dir);

// 1 when the folder means the embedded module set (see ldr_load).
int ldr_exefs_embedded(const char* exefs_dir);
// The folder as reports name it: the folder, or "<embedded>".
const char* ldr_exefs_label(const char* exefs_dir);

// Reads "%s/%s" whole (from the embedded set when the folder means it); the caller frees the
// buffer. Never returns when the file cannot be read.
void* ldr_read(const char* dir, const char* file, size_t* size);
// ldr_read, then checks the file's SHA-256 against the build configuration. Never returns on
// failure.
void* ldr_read_verified(const char* dir, const char* file, size_t* size);

// Guest address of the first definition of name in layout order; 0 when none.
uint64_t ldr_symbol(const char* name);
// Guest PLT stub through which module calls its import name; 0 when not found.
uint64_t ldr_plt_stub(const char* module, const char* name);
// The host function every strong unresolved import is bound to; calling it stops the run.
void unresolved_stub(Cpu* c);

// NSO segments: text, read-only data, data.
struct LdrSeg {
    uint32_t file_off, mem_off, size, csize;
    int compressed;
};
// Parses the NSO header of file (n bytes) named name; stops on a malformed header. Returns the bss
// size.
uint32_t ldr_nso_segments(const char* name, const uint8_t* file, size_t n, LdrSeg seg[3]);
// Copies or decompresses segment index of a parsed file to dst (seg.size bytes); stops when the
// LZ4 data is corrupt.
void ldr_nso_segment(const uint8_t* file, const LdrSeg& seg, uint8_t* dst, const char* name, int index);

// What the loader counted per module (for the loader probe).
struct LdrModStats {
    uint32_t seg_off[3], seg_size[3];
    uint64_t kinds[4];   // RELATIVE (RELR included), ABS64, GLOB_DAT, JUMP_SLOT
    uint64_t relr_count;
    uint64_t nrela, njmprel;
    uint64_t sym_import, sym_own;
    uint32_t imports;
    uint32_t import_to[12];
    uint32_t weak_unresolved, strong_unresolved;
    uint32_t init_off;
};
const LdrModStats* ldr_stats(int i);
// Strong imports bound to the unresolved stub, and verified nnMain references.
uint32_t ldr_stub_count();
uint64_t ldr_identity_refs();
// 1 when a relocation installed row i of the override (observers 0) or observer table.
int ldr_row_used(int observers, int i);
// JUMP_SLOT relocations of module i naming name; the first one's slot address goes to *slot.
int ldr_jump_slots(int i, const char* name, uint64_t* slot);

// Tests and fuzz targets: forget every module (also one a fatal stop left half loaded), free what
// the loader holds and decommit the layout's images, so that ldr_load can run again. The host
// functions the modules were linked to need hostfn_reset too.
void ldr_reset();
// Tests and --config-lines: replace the expected digests (rows stay the caller's).
void ldr_digests_set(const RtExefsDigest* rows, int count);
// The loader probe's expected values of module i in layout order (the build configuration's unless
// a test replaced them); null past the last row.
const LdrExpect* ldr_expected(int i);
// Tests: replace the loader probe's expected values (rows stay the caller's).
void ldr_expect_set(const LdrExpect* rows, int count);
