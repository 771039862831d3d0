// File loaders: the objects through which programs and engines reach their files, either from a
// mounted package image (mode 1) or from a memory archive held in one of the file system's slots
// (mode 0); and the loader system: load requests that size a file, read it into a buffer of the
// game heaps and hand it to their completion, with a worker thread for queued requests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/app_thread.h"
#include "game/foundation/handles.h"
#include "game/packages/pkg_fs.h"

enum : uint32_t { kLoaderClosed = 0, kLoaderOpening = 1, kLoaderReady = 2, kLoaderFailed = 3 };
enum : uint32_t { kLoaderMemory = 0, kLoaderImage = 1 };
constexpr int kLoaderReads = 20;
constexpr int32_t kPkgReadNotStarted = -2;   // a read start that found every read slot still loading

struct PkgLoader {
    FileHandle file;   // mode 0: the memory archive
    uint32_t state;
    uint32_t mode;
    char name[256];
    uint8_t keep_open;
    int32_t slot_id;   // memory-archive slot 0..15; -1 none
    StreamHandle reads[kLoaderReads];
};

void pkg_loader_construct(PkgLoader* l, uint32_t mode, const char* name, int32_t slot_id);
void pkg_loader_destruct(PkgLoader* l);
bool pkg_loader_open(PkgLoader* l, const char* name, int32_t slot_id);
bool pkg_loader_close(PkgLoader* l);
bool pkg_loader_poll_ready(PkgLoader* l);
uint32_t pkg_file_size(PkgLoader* l, const char* path);
uint32_t pkg_file_size_of(PkgLoader* l, const char* path);
StreamHandle pkg_file_read(PkgLoader* l, const char* path);
// The read slot, -1 when no slot is used (a memory archive copies at once), kPkgReadNotStarted
// when all twenty slots are still loading or a memory archive has no such file of that size.
int32_t pkg_loader_read_start(PkgLoader* l, const char* path, uint32_t size, void* buffer);
bool pkg_loader_read_pending(PkgLoader* l, int32_t slot);
// False when the slot's read failed or came up short.
bool pkg_loader_read_wait(PkgLoader* l, int32_t slot);
uint32_t pkg_loader_entry_count(PkgLoader* l);
void pkg_loader_fs_call(PkgLoader* l, StreamHandle* stream);

// ---------------------------------------------------------------------------------------------
// Load requests

enum : uint32_t {
    kLoadConstructed = 0,
    kLoadStarted = 1,
    kLoadReading = 3,
    kLoadLoaded = 4,
    kLoadNoMemory = 5,
    kLoadFailed = 6,
};

struct LoadRequest;
struct LoadRequestOps {
    void (*dtor)(LoadRequest* self);
    void (*destroy)(LoadRequest* self);
    void (*on_loaded)(LoadRequest* self);
};

struct LoadRequest {
    const LoadRequestOps* ops;
    void* buffer;          // 16-byte aligned block of the game heaps
    uint32_t size;
    int32_t read_slot;
    uint32_t state;
    PkgLoader** holder;    // read each time: the owner may replace or remove the loader
    char name[128];
    uint32_t reading;
    LoadRequest* next;
    LoadRequest* prev;
    uint8_t keep_buffer;
};

struct TextureLoadRequest {
    LoadRequest base;
    RefHandle* dest;
    uint32_t texture_flags;
    uint32_t texture_kind;
    uint32_t ref_count;
};

extern PltMutex* load_lock;
extern bool load_stop_requested;   // atomic
extern int32_t active_loads;       // atomic
extern AppThread* load_worker_thread;
extern LoadRequest* load_queue_head;
extern LoadRequest* load_queue_tail;

extern const LoadRequestOps pkg_load_request_ops;
extern const LoadRequestOps pkg_texture_request_ops;

void pkg_loader_system_start();
void pkg_loader_system_shutdown();
int32_t pkg_loader_worker_main(void* unused);
void pkg_load_request_init(LoadRequest* r);
bool pkg_load_request_start(LoadRequest* r, PkgLoader** holder, const char* path);
bool pkg_load_request_poll(LoadRequest* r);
int32_t pkg_load_request_process(LoadRequest* r);
bool pkg_load_request_unlink(LoadRequest* r);
bool pkg_load_request_is_queued(LoadRequest* r);
uint32_t pkg_load_queue_count();
void pkg_load_request_free_buffer(LoadRequest* r);
void pkg_load_request_cancel(LoadRequest* r);
bool pkg_texture_request_start(TextureLoadRequest* r, PkgLoader** holder, uint32_t kind, const char* path,
                               RefHandle* dest);
void pkg_texture_request_on_loaded(LoadRequest* r);
