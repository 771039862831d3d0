// File-system host: the nn::fs overrides behind the game's file calls. A mount name maps to a
// host folder in the profile (save data, temporary and cache storage) or next to the RomFS
// folder (add-on content); paths and handles of the RomFS mount go to the RomFS service. Save
// data is a working copy that Commit publishes as a transaction on the "save commit" thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/core/cpu.h"
#include "runtime/fs/romfs.h"
#include "platform/plat.h"

// Result codes written into x0.
enum : uint32_t {
    FS_OK = 0,
    FS_NOT_FOUND = 0x202,
    FS_EXISTS = 0x402,
    FS_NOT_EMPTY = 0x1002,
    FS_READ_ONLY = 0x6402,
    FS_INVALID = 0x2EE202,
    FS_BAD_PATH = 0x2EE602,
    FS_MODE = 0x307402,
    FS_PAST_END = 0x2F5E02,
    FS_TARGET = 0x7D402,
};

// Mount kinds.
enum { M_FREE = 0, M_SAVE = 1, M_TEMP = 2, M_CACHE = 3, M_SAVE_RO = 4, M_AOC = 5 };

// Open mode bits (FS_OPEN_READ is the RomFS service's).
enum { FS_OPEN_WRITE = 2, FS_OPEN_APPEND = 4 };

constexpr int FS_MOUNTS = 16;
constexpr int FS_FILES = 1024;
constexpr int FS_DIRS = 256;
constexpr uint64_t FS_FILE_BASE = 0x200000000ull;
constexpr uint64_t FS_DIR_BASE = 0x300000000ull;
constexpr uint64_t FS_CACHE_LIST_BASE = 0x400000000ull;   // cache storage list handles: base | slot
constexpr int FS_CACHE_LISTS = 64;
constexpr size_t FS_PATH = 1100;   // host path buffers: 1099 characters and the terminator
constexpr int FS_AOC_PORT = 98;    // the runtime's own add-on content pack (button prompts)

struct Mount {
    int kind;
    char name[32];
    char root[1024];
    int aoc;
};

struct File {
    PlatFile* h;
    int mode;
    int save;
    char* path;   // the host path it was opened at (for the stop lines)
};

struct Listed {
    char* name;
    int kind;
    uint64_t size;
};

struct Listing {
    Listed* e;
    int n;
    int cap;
};

struct Dir {
    Listed* e;
    int n;
    int next;
    int mode;
    int used;
};

// The record of the game's ReadDirectory buffer.
struct DirectoryEntry {
    char name[769];
    uint8_t pad0[3];
    int8_t type;
    uint8_t pad1[3];
    int64_t size;
};
static_assert(sizeof(DirectoryEntry) == 784);
static_assert(offsetof(DirectoryEntry, type) == 772 && offsetof(DirectoryEntry, size) == 776);

// The record of the game's ReadCacheStorageList buffer.
struct CacheStorageInfo {
    int32_t index;
    uint8_t reserved[28];
};
static_assert(sizeof(CacheStorageInfo) == 32);

// An open cache storage list: the indices found when it was opened.
struct CacheList {
    int list[64];
    int count;
    int next;
};

// ---------------------------------------------------------------------------------------------
// Overrides: arguments in x0..x5 in the order of the SDK signature, the result in x0.

void ov_open_file(Cpu* c);
void ov_file_size(Cpu* c);
void ov_close_file(Cpu* c);
void ov_entry_type(Cpu* c);
void ov_read_file(Cpu* c);
void ov_read_options(Cpu* c);
void ov_read_exact(Cpu* c);
void ov_write_file(Cpu* c);
void ov_set_file_size(Cpu* c);
void ov_flush_file(Cpu* c);
void ov_create_file(Cpu* c);
void ov_delete_file(Cpu* c);
void ov_rename_file(Cpu* c);
void ov_create_directory(Cpu* c);
void ov_delete_recursive(Cpu* c);
void ov_open_directory(Cpu* c);
void ov_read_directory(Cpu* c);
void ov_close_directory(Cpu* c);
void ov_directory_count(Cpu* c);
void ov_unmount(Cpu* c);
void ov_set_priority(Cpu* c);
void ov_set_allocator(Cpu* c);

void ov_mount_save(Cpu* c);
void ov_mount_save_ro(Cpu* c);
void ov_save_exists(Cpu* c);
void ov_save_exists_own(Cpu* c);
void ov_ensure_save(Cpu* c);
void ov_mount_temp(Cpu* c);
void ov_commit(Cpu* c);

void ov_create_cache(Cpu* c);
void ov_delete_cache(Cpu* c);
void ov_mount_cache(Cpu* c);
void ov_open_cache_list(Cpu* c);
void ov_read_cache_list(Cpu* c);
void ov_close_cache_list(Cpu* c);
void ov_mount_aoc(Cpu* c);
void ov_query_aoc_cache(Cpu* c);

// ---------------------------------------------------------------------------------------------
// Host functions for the rest of the runtime.

// Waits until no commit is scheduled or running; a commit that failed earlier is run once more.
// 0 when every requested commit is in the committed save, else the failure's result code.
int fs_save_flush();
// Waits until no commit is scheduled or running (without a retry): 0 when the last commit made
// its changes permanent or none ran, else the failure's result code (the changes wait in the
// working copy for the next commit).
uint32_t fs_save_commit_wait();
// 1 while a save file is open for writing, a commit is scheduled or running, or the working
// copy changed less than 3 s ago without a commit.
int fs_save_busy();
// The profile folder, before the first storage use.
void fs_host_set_profile(const char* folder);
// Stops the run on a path of the profile that cannot be made or written: "MESSAGE (PATH: REASON)",
// then state (null: that the saved game is unchanged, when there is one), then what to do: move
// what stands where a folder or a file belongs, else make the profile folder writable and give
// its disk free space, or choose another profile folder.
[[noreturn]] void fs_profile_fatal(const char* message, const char* path, int err, const char* state);
// Add-on content: whether the runtime's own pack is offered, and the present packs.
int fs_aoc_port_pack();
int fs_aoc_list(int* out, int offset, int count);

// ---------------------------------------------------------------------------------------------
// Between the files of the file-system host.

extern Mount mounts[FS_MOUNTS];
extern PlatMutex fs_lock;   // guards mounts, files and dirs; taken after tx_lock
extern PlatMutex tx_lock;   // serialises commits, save mounting and Unmount

// A change of the save working copy in progress. Commits wait until every change has ended,
// and a change begun while a commit is scheduled or running waits for it first.
struct SaveChange {
    int held = 0;
    SaveChange() = default;
    SaveChange(const SaveChange&) = delete;
    SaveChange& operator=(const SaveChange&) = delete;
    ~SaveChange();
    void begin();
};

uint32_t host_path_kind(const char* path, char* host, int* kind);
uint32_t save_change_path(const char* path, char* host, SaveChange* change);
uint32_t mount_add(const char* name, int kind, const char* root);
uint32_t read_file(uint64_t* out, uint64_t handle, int64_t offset, void* buffer, uint64_t size);
uint32_t file_size(int64_t* out, uint64_t handle);
uint32_t fs_error_map(int plat_error);
int remove_tree(const char* path);
// The first host file call that failed on this thread since fs_failure_reset: its path and the
// reason the system gave (the platform calls leave errno as their system call set it).
void fs_failure_reset();
// Records path with errno when nothing is recorded yet; returns -1.
int fs_failure(const char* path);
// fs_profile_fatal with the path and the reason of the record.
[[noreturn]] void fs_failure_fatal(const char* message, const char* state);
int listing_add(const char* name, int kind, uint64_t size, void* listing);
void listing_free(Listing* l);
// Flushes every open host file that has the write bit.
void fs_flush_writable();
// A new "a/b" path; fatal "fs: path allocation" when out of memory. free() it.
char* path_join(const char* a, const char* b);
// The 0..31-character mount name, or null for a longer, unterminated or null one.
const char* mount_name_ok(const char* name);
// Writes a value into guest memory, thawing it first.
void guest_put(void* dst, const void* src, size_t n);

// The save side: storage start-up, the change hook, the save side of Unmount.
void storage_init();
void save_unmounted();
void save_writers_add(int delta);
void save_wait_commit();
const char* fs_profile();

// Add-on content redirections (any mount; 0 unless it is an add-on content mount).
int aoc_relative(const char* colon, char* out);
int prompts_aoc_path(const char* path, char* host);
int mod_aoc_path(const char* path, char* host, int* is_dir);

// ---------------------------------------------------------------------------------------------
// Services of other areas that this one calls.

int prompts_possible();
int prompts_file(const char* rel, char* out, size_t cap);
int movie_note_media_bytes(const void* bytes, size_t n);

// ---------------------------------------------------------------------------------------------
// Self-test and test seams.

const char* fs_save_root();
const char* fs_backup_root();
const char* fs_tx_root();
// Waits until no commit is scheduled or running (no retry).
void fs_save_wait();
// Stops the next commits after their n-th durable step as if the process died there (0 off);
// whether the last commit stopped so.
void fs_save_crash_at(int n);
int fs_save_crashed();
// The next n commits fail at the copy step, as a full disk would make them (a restart keeps the
// count, so the start-up retry can fail too).
void fs_save_fail_commits(int n);
// Flushes of this folder fail from now on (null: none), as a failing disk would make them.
void fs_save_fail_syncs(const char* folder);
// A process restart of the storage: frees the save mounts without the save side of Unmount,
// forgets the save state and runs the start-up recovery.
void fs_save_restart();
// WriteFile writes in pieces of this many bytes (0: the normal 1 GiB) and calls gap between
// them (null: nothing).
void fs_test_write_pieces(uint32_t piece, void (*gap)());
