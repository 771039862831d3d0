// The game's file layer: one PackageFileSystem object with a pool of StreamObjects (the open
// files every StreamHandle points to), package images mounted from the read-only content, sixteen
// slots of memory archives, a blob cache of small files, and request worker threads that carry out
// opens, reads, writes and completions queued by any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/app_callable.h"
#include "game/foundation/app_thread.h"
#include "game/foundation/gfx_object.h"
#include "game/foundation/handles.h"
#include "game/foundation/range.h"
#include "platform_modules/plt.h"

constexpr uint32_t kPkgNotFound = 0xffffffffu;   // the entry id of a file in no image
constexpr uint32_t kPkgMemorySlots = 16;
constexpr uint32_t kPkgNameBytes = 768;           // a stream's path, and the per-thread path buffer
constexpr uint32_t kPkgKindAsGiven = 4;           // path kind: the path is used as given
constexpr uint32_t kPkgKindDefault = 5;           // path kind: the file system's default kind
constexpr uint32_t kPkgOpenCreate = 0x8000;       // open-mode bit: create the file when missing
constexpr uint32_t kPkgCacheMaxEntry = 0x40000;   // bytes of one blob-cache entry, at most
constexpr uint32_t kPkgCacheTotal = 0x400000;     // bytes the blob cache keeps after an insertion
constexpr uint32_t kPkgCacheArena = 0x600000;
constexpr int32_t kPkgWriteFailed = -1000;        // a stream's result after a failed write
constexpr int32_t kPkgReadFailed = -1;            // ... after a failed, short or undecodable read

// Stream states.
enum : uint32_t { kStreamNone = 0, kStreamOpening = 1, kStreamOpen = 2, kStreamClosing = 3, kStreamReady = 10 };
// Request types.
enum : uint32_t { kIoOpen = 1, kIoClose = 2, kIoRead = 3, kIoWrite = 4, kIoCall = 5, kIoCancelled = 6 };
// Submission modes: append; append and wait for the end; right behind the stream's last request
// of the same use; at the front; carried out at once on the caller.
enum : uint32_t { kSubmitAppend = 0, kSubmitWait = 1, kSubmitAfterStream = 2, kSubmitFront = 3, kSubmitNow = 4 };

struct StreamObject;
struct PackageFileSystem;

// A read of a compressed file: the stored bytes are read into data and then decoded for the
// wanted range (gsys_stream_read_complete).
struct StreamReadRequest {
    void* destination;
    void* data;             // the stored bytes, owned (game heaps)
    uint32_t position;      // first byte wanted of the decoded file
    uint32_t length;        // bytes wanted
    StreamObject* stream;   // one reference
    uint32_t data_size;     // bytes at data
};

struct StreamReadList {
    uint64_t capacity;
    uint64_t count;
    StreamReadRequest** items;
    uint8_t not_owned;   // the items are not the list's to free
};

struct StreamObject {
    int32_t hold;            // threads waiting in gsys_stream_wait: while positive, a stream with a
                             // request running gets no second one
    uint32_t queued;         // requests submitted and not yet completed
    uint32_t pool_index;
    uint32_t open_flags;
    uint8_t recycle;         // set by the last release in state 0 or 10: back to the pool
    uint8_t owns_data;
    uint8_t compressed;      // the stored bytes are a container
    uint8_t pad19;
    uint32_t pending;        // requests being carried out, loads filling data
    uint64_t file;           // a loose file's platform handle (0: none)
    uint64_t use_count;      // +1 per read and load, never 0; accessed atomically
    int64_t result;          // of the last request; negative: failure
    uint32_t entry_id;       // image << 24 | entry; kPkgNotFound for a loose file
    uint32_t refs;
    uint32_t size;           // bytes the file delivers
    uint32_t pad60;
    void* data;              // the file's bytes once resident
    uint32_t state;
    uint32_t kind;
    uint32_t access;         // 0 and 1 use the blob cache
    char name[kPkgNameBytes];
    uint64_t position;       // absolute file position of the next transfer
    void* stored_buffer;     // the stored bytes when kept for a blob-cache fill
    uint32_t stored_size;    // of a compressed entry, else 0
    uint8_t cacheable;
    StreamObject* next_free;
    uint32_t lock;           // guards decodes
    StreamReadList decodes;
};
static_assert(offsetof(StreamObject, recycle) == 16 && offsetof(StreamObject, refs) == 52 &&
              offsetof(StreamObject, state) == 72 && offsetof(StreamObject, name) == 84);

// One queued request, in a 128-byte node of the request pool.
struct IoRequest {
    IoRequest* prev;
    IoRequest* next;
    StreamHandle stream;
    uint64_t use;          // the stream's use_count when made
    void* buffer;
    uint64_t offset;       // absolute file offset
    uint32_t size;
    uint32_t type;
    PltEvent* done_event;  // signalled when finished (wait mode)
    AppCallable done;      // called with the address of done_arg; may be empty
    uint64_t done_arg;
    uint32_t at_once;      // 1: done runs as soon as the request is finished, else as a request
};
static_assert(sizeof(IoRequest) <= 128);

// ---------------------------------------------------------------------------------------------
// Package images

constexpr uint64_t kPkgMagicKd = 0x31565f53465f444bull;   // "KD_FS_V1"
constexpr uint64_t kPkgMagicJx = 0x53464c4c5546584aull;   // "JXFULLFS"

struct PackageHeader {
    uint64_t magic;
    uint32_t count;
    uint32_t unused12;
    uint64_t names_offset;
    uint64_t names_size;
    uint64_t table_offset;
    uint64_t unused40;
};
static_assert(sizeof(PackageHeader) == 48);

struct PackageEntryKd {
    char name[40];
    uint64_t unpacked_size;   // 0: stored plainly
    uint64_t stored_size;
    uint64_t data_offset;
};
static_assert(sizeof(PackageEntryKd) == 64);

struct PackageEntryJx {
    uint64_t name_hash;
    uint64_t name_offset;
    uint64_t unpacked_size;
    uint64_t stored_size;
    uint64_t data_offset;
    uint64_t unused40;
};
static_assert(sizeof(PackageEntryJx) == 48);

enum : uint32_t { kPkgFormatKd = 0, kPkgFormatJx = 1 };

// The free read slots of an image: a queue of at most three numbers.
struct PkgSlotQueue {
    int32_t slots[3];
    uint32_t head;
    uint32_t count;
};

struct PackageArchive {
    PackageHeader header;
    uint32_t format;
    OwnedString path;
    uint8_t enabled;
    uint64_t files[3];        // one handle of the image per read slot
    PltMutex* slot_lock;
    PltSemaphore* slot_sem;   // three reads of the image at once, at most
    PkgSlotQueue free_slots;
    void* table;              // null: the image matches no look-up
    char* names;
    uint64_t file_size;
};

// ---------------------------------------------------------------------------------------------
// Memory archives

struct NameIndexRecord {
    char name[116];
    uint32_t size;
    uint64_t data_offset;
};
static_assert(sizeof(NameIndexRecord) == 128);

struct MemoryArchive {
    StreamHandle stream;   // the read of the archive file, released once the index is built
    void* data;
    uint32_t count;
    uint32_t file_size;
    NameIndexRecord* records;   // sorted; null until the index is built
    uint8_t owns_data;
    uint16_t* order;
    uint32_t refs;
    uint8_t built;         // the index build has run (with or without records)
};

// ---------------------------------------------------------------------------------------------
// Blob cache

struct BlobCacheEntry {
    void* data;            // the arena range; null when none could be had
    uint32_t size;
    uint32_t unpacked;
    StreamHandle stream;   // the fill; null once filled
    char name[256];
    uint32_t kind;
    uint32_t source;       // the entry id the file was found under (kPkgNotFound: a loose file)
    int16_t age;           // -32768: pinned
    uint8_t compressed;
    uint8_t filling;       // the fill's completion is still to run
    uint8_t evicted;       // evicted while its fill ran: the fill's completion frees it
    BlobCacheEntry* prev;
    BlobCacheEntry* next;
};

constexpr int16_t kPkgCachePinned = -32768;

struct BlobCache {
    uint32_t lock;             // guards the list, the ages and the entries' fills
    BlobCacheEntry* entries;   // newest first
    uint32_t total;
    uint8_t pin_new;
    uint8_t flag;
    uint8_t allow_new;         // the opener may add entries
    char name[128];
    void* arena_block;
    RangeHeap arena;
};

extern BlobCache* pkg_blob_cache;

// ---------------------------------------------------------------------------------------------
// The file system object

template <class T>
struct PkgArray {
    T* items;
    uint64_t count;
    uint64_t capacity;
};

void* pkg_array_grow(void* items, uint64_t count, uint64_t* capacity, size_t item_size);

// Appends a copy; the storage doubles from 16 (game heaps).
template <class T>
void pkg_array_push(PkgArray<T>& a, const T& v) {
    if (a.count == a.capacity) a.items = (T*)pkg_array_grow(a.items, a.count, &a.capacity, sizeof(T));
    a.items[a.count++] = v;
}

struct PackageFsConfig {
    uint32_t stream_count;   // 256
    uint16_t unused4;
    uint16_t worker_count;   // 4
    uint32_t archive_kind;   // 1
    uint64_t unused16;
    uint8_t blob_cache;      // 1
};

// Handle references passed in are the caller's: the operations take counts of their own, and the
// caller drops a reference it still holds afterwards.
struct PackageFsOps {
    uint32_t (*notice)(PackageFileSystem*, StreamHandle* ref, uint64_t offset, uint32_t count, void* dest,
                       uint32_t mode, uint32_t one);
    void (*queue_read)(PackageFileSystem*, StreamHandle* ref, uint64_t offset, uint32_t size, void* dest,
                       uint32_t mode, const AppCallable* done, uint64_t arg, uint32_t at_once);
    void (*queue_write)(PackageFileSystem*, StreamHandle* ref, uint64_t ignored, uint32_t size, const void* src,
                        uint32_t mode, const AppCallable* done, uint64_t arg, uint32_t at_once);
    void (*queue_call)(PackageFileSystem*, StreamHandle* ref, uint32_t mode, const AppCallable* done, uint64_t arg,
                       uint32_t at_once);
    uint64_t (*seek)(PackageFileSystem*, StreamHandle* ref, uint64_t offset);
    bool (*busy)(PackageFileSystem*, StreamObject* s);
    void (*update)(PackageFileSystem*, uint32_t);
    bool (*has_work)(PackageFileSystem*);
    void (*prioritise)(PackageFileSystem*, StreamHandle* ref, uint64_t use);
    uint64_t (*path_file_size)(PackageFileSystem*, const char* path, uint32_t kind);
    void (*open)(PackageFileSystem*, StreamHandle* result, const char* path, uint32_t kind, uint32_t access,
                 uint32_t ignored, uint32_t flags);
    void (*queue_close)(PackageFileSystem*, StreamHandle* ref, uint32_t mode, const AppCallable* done, uint64_t arg,
                        uint32_t at_once);
    void (*close)(PackageFileSystem*, StreamHandle* ref, uint32_t ignored);
    bool (*path_query)(PackageFileSystem*, const char* path, uint32_t kind);   // removes the file
    void (*cancel)(PackageFileSystem*, StreamHandle* ref);
    void (*cancel_calls)(PackageFileSystem*, StreamHandle* ref, const AppCallable* ignored);
    void (*memory_slot_set)(PackageFileSystem*, const FileHandle* archive, uint32_t slot);
    void (*memory_slot_clear)(PackageFileSystem*, uint32_t slot);
    void (*destroy)(PackageFileSystem*);
    void (*destroy_delete)(PackageFileSystem*);
};

struct PackageFileSystem {
    const PackageFsOps* ops;
    StreamObject* streams;
    StreamObject* free_streams;
    uint32_t stream_count;
    uint32_t archive_kind;
    uint32_t default_kind;
    uint32_t path_tls_slot;
    PltMutex pool_lock;
    IoRequest* queue_head;   // sentinels of the request queue
    IoRequest* queue_tail;
    IoRequest* main_head;    // sentinels of the main-thread list
    IoRequest* main_tail;
    uint32_t queue_lock;
    uint32_t main_lock;
    uint32_t update_lock;
    uint32_t worker_count;
    PkgArray<AppThread*> workers;
    PkgArray<PltEvent*> wake;
    IoRequest** serving;     // worker_count entries
    uint8_t stop;
    PkgArray<PackageArchive> archives;
    MemoryArchive* memory_slots[kPkgMemorySlots];
    BlobCache* cache;        // the cache this file system made (also published in pkg_blob_cache)
};

extern PackageFileSystem* pkg_file_system;
extern const PackageFsOps pkg_fs_ops;

// ---------------------------------------------------------------------------------------------
// Start-up, requests and workers

int32_t pkg_fs_startup(const PackageFsConfig* config);
// An event shared by a waiter and the one that signals it (not signalled, manual clearing): each
// drops it when done, and the last frees it, so the waiter may leave while the signal is sent.
PltEvent* pkg_wait_event_new();
void pkg_wait_event_drop(PltEvent* e);
void pkg_io_submit(PackageFileSystem* fs, IoRequest* r, uint32_t mode);
void pkg_io_request_step(PackageFileSystem* fs, IoRequest* r);
// Raises a stream's recorded size to at least size; the worker that writes and the thread that
// queued the write both do it, at the same time.
void pkg_stream_raise_size(StreamObject* s, uint32_t size);
uint64_t pkg_fs_open_file(const char* path, uint32_t mode);
void pkg_io_worker(PackageFileSystem* fs, PltEvent* wake, uint32_t index);
// The open request of a loose file's stream.
void pkg_fs_queue_open(PackageFileSystem* fs, StreamObject* s);
// The per-frame update's requests: every main-thread request carried out on the caller, then the
// workers woken when the queue holds work.
void pkg_io_run_main_list(PackageFileSystem* fs);

uint32_t pkg_fs_notice(PackageFileSystem* fs, StreamHandle* ref, uint64_t offset, uint32_t count, void* dest,
                       uint32_t mode, uint32_t one);
void pkg_fs_queue_read(PackageFileSystem* fs, StreamHandle* ref, uint64_t offset, uint32_t size, void* dest,
                       uint32_t mode, const AppCallable* done, uint64_t arg, uint32_t at_once);
void pkg_fs_queue_write(PackageFileSystem* fs, StreamHandle* ref, uint64_t ignored, uint32_t size, const void* src,
                        uint32_t mode, const AppCallable* done, uint64_t arg, uint32_t at_once);
void pkg_fs_queue_call(PackageFileSystem* fs, StreamHandle* ref, uint32_t mode, const AppCallable* done, uint64_t arg,
                       uint32_t at_once);
uint64_t pkg_fs_seek(PackageFileSystem* fs, StreamHandle* ref, uint64_t offset);
bool pkg_fs_busy(PackageFileSystem* fs, StreamObject* s);
bool pkg_fs_has_work(PackageFileSystem* fs);
void pkg_fs_prioritise(PackageFileSystem* fs, StreamHandle* ref, uint64_t use);
void pkg_fs_queue_close(PackageFileSystem* fs, StreamHandle* ref, uint32_t mode, const AppCallable* done,
                        uint64_t arg, uint32_t at_once);
void pkg_fs_close(PackageFileSystem* fs, StreamHandle* ref, uint32_t ignored);
void pkg_fs_cancel(PackageFileSystem* fs, StreamHandle* ref);
void pkg_fs_cancel_calls(PackageFileSystem* fs, StreamHandle* ref, const AppCallable* ignored);
void pkg_fs_destroy(PackageFileSystem* fs);
void pkg_fs_delete(PackageFileSystem* fs);

// A stream object off the pool's free list (position and stored size cleared), or null.
StreamObject* pkg_stream_take(PackageFileSystem* fs);

// Stream open, the per-frame update and name-index files.
void pkg_fs_open(PackageFileSystem* fs, StreamHandle* result, const char* path, uint32_t kind, uint32_t access,
                 uint32_t ignored, uint32_t flags);
void pkg_fs_update(PackageFileSystem* fs, uint32_t);
void pkg_fs_frame();
void pkg_name_index_load(PackageFileSystem* fs, FileHandle* result, const char* path, uint32_t ignored, uint32_t kind,
                         uint32_t access, uint32_t mode);

// ---------------------------------------------------------------------------------------------
// Images and paths

// Copies at most max_chars characters of in with 'A'..'Z' lower-cased and zero-fills the rest of
// out's out_bytes (at least max_chars); the characters copied.
size_t pkg_lower_copy(char* out, size_t out_bytes, const char* in, size_t max_chars);

// 1 once the image is registered; 0 when it cannot be opened or read.
int32_t pkg_open_image(PackageFileSystem* fs, const char* path);
uint32_t pkg_archive_lookup(PackageFileSystem* fs, const char* path, uint32_t kind);
uint64_t pkg_path_file_size(PackageFileSystem* fs, const char* path, uint32_t kind);
char* pkg_format_path(PackageFileSystem* fs, uint32_t kind, const char* path);
bool pkg_path_query(PackageFileSystem* fs, const char* path, uint32_t kind);
void pkg_set_archive_flag(PackageFileSystem* fs, const char* path, uint32_t flag);
// The name hash of JXFULLFS images over a lower-cased path.
uint64_t pkg_name_hash(const char* path, uint64_t length);
// Where an image's entry table lies; false when it (or a JXFULLFS names area) lies outside the file.
bool pkg_image_table_span(const PackageHeader& h, uint32_t format, uint64_t file_size, uint64_t* table_at,
                          uint64_t* table_bytes);
// Checks an image's tables against its file size; false (with a log line) when an entry, name or
// range lies outside them. KD_FS_V1 names must end within their 40 bytes.
bool pkg_image_tables_valid(const PackageHeader& h, uint32_t format, const void* table, const char* names,
                            uint64_t file_size, const char* path);
// Look-ups in one image's tables: the entry index, or -1.
int64_t pkg_image_find(const PackageArchive& a, const char* lowered, uint64_t length);
// The image record's entry (stored size, unpacked size, data offset) for an entry index.
void pkg_image_entry(const PackageArchive& a, uint32_t index, uint64_t* stored, uint64_t* unpacked, uint64_t* offset);

// ---------------------------------------------------------------------------------------------
// Stream objects and reads

bool pkg_read(StreamObject* s, void* dest, int32_t offset, uint32_t count, uint32_t mode, const AppCallable* done,
              uint64_t arg, uint32_t flag);
bool pkg_stream_load(StreamObject* s, uint32_t mode, const AppCallable* done, uint64_t arg);
uint32_t pkg_stream_add_ref(StreamObject* s);
bool pkg_stream_busy(StreamObject* s);
void pkg_stream_close(StreamHandle* ref);

// A loader's file record: {stream, non-zero word, size, data}.
struct PkgLoaderFileRecord {
    StreamHandle stream;
    uint64_t word;
    uint32_t size;
    void* data;
};
bool pkg_loader_data_ready(const PkgLoaderFileRecord* r);

// ---------------------------------------------------------------------------------------------
// Memory archives

void pkg_memory_index_build(MemoryArchive* a);
bool pkg_name_key_less(const char* a, const char* b);
uint32_t pkg_name_lookup(const MemoryArchive* a, const char* path);
bool pkg_memory_read(const MemoryArchive* a, const char* path, uint32_t offset, uint32_t count, void* dest);
void pkg_memory_open(PackageFileSystem* fs, StreamHandle* result, const char* path, uint32_t flags, uint32_t slot);
void pkg_memory_slot_set(PackageFileSystem* fs, const FileHandle* archive, uint32_t slot);
void pkg_memory_slot_clear(PackageFileSystem* fs, uint32_t slot);
uint32_t pkg_file_add_ref(MemoryArchive* a);
void pkg_file_release(MemoryArchive* a);

// ---------------------------------------------------------------------------------------------
// Blob cache

// A hit needs the name, the kind and the source: programs' packages hold files of the same names,
// and only the one the stream was opened from may answer.
bool pkg_cache_read(BlobCache* c, const char* name, uint32_t kind, uint32_t source, uint32_t offset, uint32_t count,
                    void* dest);
// Releases the entry's arena range and ends its fill (cache lock held).
void pkg_cache_entry_evict(BlobCacheEntry* e);
void pkg_cache_fill_done(BlobCacheEntry* e);
// Links a new entry in front and evicts by age while the cache holds more than 4 MiB.
void pkg_cache_insert(BlobCache* c, BlobCacheEntry* e);
// Evicts an entry that is not (or no longer) listed and frees it, or leaves that to its running
// fill's completion.
void pkg_cache_discard(BlobCache* c, BlobCacheEntry* e);
// The entry a file opened with flags 0 gets when the cache takes it: created, filled and
// inserted, or discarded when the file does not qualify (opener's thread).
void pkg_cache_open(BlobCache* c, PackageFileSystem* fs, const char* path, uint32_t kind);
