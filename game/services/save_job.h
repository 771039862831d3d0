// The save-data job: the game's one way to its save data. A caller fills a SaveRequest and starts
// it; the job makes sure the user's save data exists, mounts it and runs the operation on a
// worker thread of its own (for a slot operation waiting for the player's choice, which the main
// thread's selection step gives). The main thread's per-frame service notices the end, commits
// after a successful write and unmounts. Callers poll the job and reset it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/app_callable.h"
#include "game/foundation/app_thread.h"
#include "game/save/save_slots.h"
#include "platform_modules/plt.h"

struct GameFont;
struct RendererContext;

// The caller's description of one save request; the job keeps a copy.
struct SaveRequest {
    uint32_t kind;   // 0 write, 1 read, 2 remove
    uint32_t mode;   // 0 the named file, 1 a slot chosen from the slot list
    uint32_t initial_selection;
    uint32_t slot_number;       // a direct write with the list flag: the 0-based slot
    uint32_t first_dated_slot;  // entries before it are not candidates for newest and oldest
    uint8_t list_flag;          // a direct write: write the numbered slot file and record it
    uint8_t caller_bytes[3];
    uint32_t caller_word_a;
    uint32_t data_size;   // write: bytes to write; read: the largest size the caller takes
    void* data;
    uint32_t caller_word_b;
    char title[192];
    char description[512];
    char file_name[64];
    char caller_text_64[64];
    char caller_text_256a[256];
    char caller_text_256b[256];
    uint8_t user[16];   // all zero: the user account service's user
    uint64_t extra_size;
    void* extra;
    // A write or removal that is committed together with the next one (a slot file and the summary
    // that names it): after it the save data stays mounted and uncommitted, through any request
    // that fails or only reads, until a write or removal without this flag succeeds and commits
    // them all at once.
    uint8_t commit_with_next;
};

enum : uint32_t { kSaveKindWrite = 0, kSaveKindRead = 1, kSaveKindRemove = 2 };
enum : uint32_t { kSaveModeFile = 0, kSaveModeSlot = 1 };
enum : uint32_t { kSaveIdle = 0, kSavePending = 1, kSaveDone = 2 };

// Result codes.
enum : uint32_t {
    kSaveNoResult = 0,
    kSaveOk = 1,
    kSaveCancelled = 2,
    kSaveDamaged = 3,       // larger than the request takes, or a damaged slot list or slot file
    kSaveWriteFailed = 5,   // the write stream reported a failed write
    kSaveMissing = 6,       // the file to read is missing or cannot be opened
    kSaveEnsureFailed = 7,
    kSaveMountFailed = 8,
    kSaveRemoveFailed = 9,
    kSaveNotCarriedOut = 10,   // no stream or no file behind it; a read found no data
    kSaveCommitFailed = 11,    // written, but the commit failed: the changes wait for the next one
    kSaveBadRequest = 12,      // a kind or mode outside the six operations
};

constexpr uint32_t kSaveStorageIndex = 2;   // the file layer's kind of the save mount
constexpr uint32_t kSaveZeroWrite = 512;    // bytes written for a write request without data
constexpr uint64_t kSaveWorkerStack = 0x100000;
constexpr uint32_t kSaveVisibleRows = 4;

// The buffer the file operations fill or write.
struct GsysByteBuffer {
    uint64_t capacity;   // 0 for a buffer that only borrows
    uint64_t size;
    uint8_t* data;
    uint8_t borrowed;    // the data is someone else's and never freed here
};

struct SaveJob;

// The job's table of operations, the same slot order in every layer.
struct SaveStoreOps {
    void (*dtor)(SaveJob* self);
    void (*destroy)(SaveJob* self);
    uint32_t (*count_slots)(SaveJob* self, const char* name);
    void (*begin_write)(SaveJob* self);
    void (*end_write)(SaveJob* self);
    bool (*remove_file)(SaveJob* self, const char* path);
    bool (*write_file)(SaveJob* self, const char* path, const GsysByteBuffer* buffer);
    bool (*read_file)(SaveJob* self, const char* path, GsysByteBuffer* buffer);
};

struct SaveJob {
    const SaveStoreOps* ops;
    // The base layer.
    uint32_t slot_capacity;
    uint32_t state;    // written under state_mutex
    uint32_t result;   // written under result_mutex
    SaveRequest request;
    uint32_t result_size;
    uint8_t* result_buffer;   // the job's: data to write, or the bytes read (game heaps)
    int32_t count;            // -1 until known
    PltMutex* state_mutex;
    PltMutex* result_mutex;
    // The store layer.
    uint8_t running;               // set from the worker's start until its operation ends
    uint8_t writing;
    uint8_t selection_requested;   // the worker waits for the player's choice
    AppThread* worker;
    SaveSlotTable slots;
    uint32_t first_visible_row;
    uint32_t panel_style;
    uint32_t frame_colour;
    uint32_t fill_colour;
    uint8_t dialog_open;
    uint32_t dialog_choice;
    AppCallable selection_step;   // (SaveSlotTable*) -> bool
    AppCallable drawing_step;     // (SaveSlotTable*)
    RendererContext* renderer;
    GameFont* dialog_font;   // the save-slot dialog's texts; none: panels only
    uint32_t storage_index;
    uint8_t guard_active;
    // The save data is mounted with a change whose commit waits for a later request (its file).
    uint8_t held;
    char held_file[64];
};

// Construction and destruction of the single job (destroy: through its table, slot 1).
SaveJob* gsys_save_job_create(uint32_t slot_capacity);

// Callers, on the main thread.
bool gsys_save_request_start(SaveJob* job, const SaveRequest* request);
bool gsys_save_request_is_done(const SaveJob* job);
uint32_t gsys_save_request_result(const SaveJob* job);
void* gsys_save_request_data(const SaveJob* job);
uint32_t gsys_save_request_size(const SaveJob* job);
int32_t gsys_save_request_count(const SaveJob* job);
bool gsys_save_request_reset(SaveJob* job);

// Starts the worker on the operation of the request's mode and kind; always true.
bool gsys_save_job_run(SaveJob* job, const SaveRequest* request);
// The main thread's per-frame service of the job.
void gsys_save_service_frame(SaveJob* job);

// Writes of the result and state words under their mutexes.
void gsys_save_set_result(SaveJob* job, uint32_t result);
void gsys_save_set_state(SaveJob* job, uint32_t state);

// The operations the worker runs.
void gsys_save_op_write(SaveJob* job);
void gsys_save_op_read(SaveJob* job);
void gsys_save_op_remove(SaveJob* job);
void gsys_save_op_slot_write(SaveJob* job);
void gsys_save_op_slot_read(SaveJob* job);
void gsys_save_op_slot_delete(SaveJob* job);

// The virtual file operations of the layers.
uint32_t gsys_save_count_slots(SaveJob* job, const char* name);
uint32_t gsys_save_count_mounted(SaveJob* job, const char* name);
void gsys_save_begin_write(SaveJob* job);
void gsys_save_end_write(SaveJob* job);
void gsys_save_begin_write_guarded(SaveJob* job);
void gsys_save_end_write_guarded(SaveJob* job);
bool gsys_save_remove_file(SaveJob* job, const char* path);
bool gsys_save_write_file(SaveJob* job, const char* path, const GsysByteBuffer* buffer);
bool gsys_save_read_file(SaveJob* job, const char* path, GsysByteBuffer* buffer);
// Reads a whole file into the job's result buffer.
void gsys_save_read_into_job(SaveJob* job, const char* path);

// Byte buffers: an owned buffer's data is freed to the game heaps.
void gsys_byte_buffer_free(GsysByteBuffer* b);
// Makes the buffer hold n bytes (growing to max(2 x capacity, n), zeroing new bytes); false when
// the heaps have no room.
bool gsys_byte_buffer_resize(GsysByteBuffer* b, uint64_t n);

// The slot-file path of a slot id (owned string).
void gsys_save_slot_path(const SaveJob* job, OwnedString* out, uint32_t slot_id);
