// The save-data job as far as the services' start-up and the start-up step reach it: the single
// job object, created idle with its slot capacity, and its per-frame service. Its requests and
// operations come with the save-data job itself.
#pragma once

#include <cstddef>
#include <cstdint>

// The caller's description of one save request.
struct SaveRequest {
    uint32_t kind;   // 0 write, 1 read, 2 remove
    uint32_t mode;   // 0 the named file, 1 a slot chosen from the slot list
    uint32_t initial_selection;
    uint32_t slot_number;
    uint32_t first_dated_slot;
    uint8_t list_flag;
    uint8_t caller_bytes[3];
    uint32_t caller_word_a;
    uint32_t data_size;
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
};

enum : uint32_t { kSaveIdle = 0, kSavePending = 1, kSaveDone = 2 };

struct SaveJob {
    uint32_t state;
    uint32_t result;
    uint32_t slot_capacity;
};

SaveJob* gsys_save_job_create(uint32_t slot_capacity);
// The main thread's per-frame service of the job; an idle job has nothing to do.
void gsys_save_service_frame(SaveJob* job);
