// RomFS: the game's read-only file system, served from one image file (romfs.bin) through a
// checked index (romfs-index.bin), with overlay files laid over it. The start-up (fs_init) runs
// once; afterwards the index, the image and the overlay table never change and are read without
// a lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/loader/build_config.h"

struct Cpu;
struct PlatFile;

// Identity of a host file: equal identities mean the same, unchanged file.
struct Identity {
    uint32_t volume;   // cut to 32 bits
    uint32_t pad;      // always 0
    uint64_t file_id;
    uint64_t size;
    uint64_t write_time;
    uint64_t create_time;
    uint64_t change_time;   // a change in place moves it, even with the write time put back
};
static_assert(sizeof(Identity) == 48);

// The proof file ".romfs-verified-v1": the image with this identity had the expected digest. A
// proof of the format before the change time (128 bytes, "QVZRFS-PROOF-1") never matches: the
// image is hashed again and the proof written anew.
struct RomfsProof {
    char magic[16];    // "QVZRFS-PROOF-2", zero-padded
    char sha256[65];   // expected image digest, lower-case hex and a zero byte
    uint8_t pad[7];
    Identity id;
};
static_assert(sizeof(RomfsProof) == 136);
static_assert(offsetof(RomfsProof, id) == 88);

// One overlay file served in place of an image file, or added to the RomFS.
struct Overlay {
    uint64_t index;   // file number it serves; ~0 while it is a new file without a number
    uint64_t size;
    char* path;       // host path (owned)
    char* name;       // RomFS path it is served under (owned)
    Identity id;      // identity at start-up
    int prio;         // 0 the port's patches, 1 the QUIL_ROMFS_MODS folder, mods above
    int mod;          // 1 + mod position, 0 when not from a mod
};

// Result codes of the RomFS service.
enum : uint32_t {
    ROMFS_OK = 0,
    ROMFS_NOT_FOUND = 0x202,
    ROMFS_READ_ONLY = 0x6402,
    ROMFS_INVALID = 0xE402,
};

enum { FS_OPEN_READ = 1 };
enum { FS_ENTRY_DIRECTORY = 0, FS_ENTRY_FILE = 1 };

constexpr uint64_t ROMFS_HANDLE_BASE = 0x100000000ull;
constexpr int ROMFS_HANDLES = 65536;

// Start-up and the index.
void fs_init();
// The index file's path: QUIL_ROMFS_INDEX, else romfs-index.bin beside romfs.bin in the RomFS
// folder when it lies there, else next to the executable. 0 when it cannot be formed, with the
// words of the start-up's fatal "RomFS: %s" in *why.
int romfs_index_path(char path[2100], const char** why);
uint64_t romfs_file_count();
const char* romfs_entry(uint64_t i, uint64_t* offset, uint64_t* size);
const char* romfs_image_path();
const char* romfs_index_dir();
int64_t file_index(const char* path);
// SHA-256 of size bytes of f at offset, as 64 lower-case hex digits and a zero byte.
void sha_range(PlatFile* f, uint64_t offset, uint64_t size, char hex[65], int progress);
Identity romfs_identity(PlatFile* f);   // fatal "RomFS: file information" when unreadable
int romfs_identity_equal(const Identity& a, const Identity& b);

// File service. Paths are "<mount>:/<path>"; results are ROMFS_ codes.
int romfs_owns(const char* path);
int romfs_handle(uint64_t handle);
uint32_t romfs_mount(const char* name);
uint32_t romfs_open(uint64_t* handle, const char* path, int mode);
uint32_t romfs_read(uint64_t* bytes_read, uint64_t handle, int64_t offset, void* buffer, uint64_t size);
uint32_t romfs_size(int64_t* size, uint64_t handle);
void romfs_close(uint64_t handle);
uint32_t romfs_entry_type(int* type, const char* path);
int romfs_path_relative(const char* mount, const char* path, char* out, size_t capacity);
void fs_trace(const char* what, const char* path);

// The overrides of nn::fs::MountRom (both forms), QueryMountRomCacheSize and
// InitializeForApplication.
void ov_mount_rom(Cpu* c);
void ov_query_cache(Cpu* c);
void ov_initialize(Cpu* c);

// Overlays (romfs_overlay.cpp).
uint64_t romfs_overlay_count();
const char* romfs_overlay(uint64_t k, const char** host_path, uint64_t* size, int* is_added);

// Between the service and its overlays.
void romfs_overlays_collect();            // the last start-up step
const Overlay* romfs_overlay_at(uint64_t k);
const Overlay* romfs_overlay_of(uint64_t file, uint64_t* k);   // the overlay serving a file number
uint64_t romfs_added_count();
const char* romfs_added_name(uint64_t k);   // added files in byte order of their paths
int64_t romfs_index_find(const char* path);   // exact match among the index entries, or -1
PlatFile* romfs_image();
uint64_t romfs_start_ns();                 // monotonic time at which the start-up began
int romfs_is_path(const char* path);        // a relative RomFS path without empty, "." or ".." parts
// 1 when no folder or file along rel below root is a link (rel '/'-separated, at most 8 KiB).
int romfs_no_link(const char* root, const char* rel);
const RomfsBuild* romfs_build_constants();
void romfs_read_refused(uint32_t n, const void* dst);   // the log line of a refused destination

// Test seams: the build constants of the next start-up (NULL: the build's own), and a return
// to the state before the start-up (closes the image, frees the index and the overlays, forgets
// the mount name and every handle).
void romfs_set_build(const RomfsBuild* b);
void romfs_test_reset();
void romfs_overlays_reset();
