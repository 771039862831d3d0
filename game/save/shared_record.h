// The programs' shared save record: a resume code, one "has data" byte per program and each
// program's save blocks at fixed places; the content of one save file, loaded once at start-up
// through the save-data job. The file: a 12-byte head {file size, packed size, unpacked size}
// and the record packed as a compressed container.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/services/save_job.h"

constexpr uint32_t kSharedRecordSize = 70784;
constexpr uint32_t kSharedHeadSize = 12;
constexpr uint32_t kSharedReadSize = kSharedHeadSize + 71680;

struct SharedSaveRecord {
    int32_t resume_code;   // program x 99 + point of the last game played; -1 none
    uint8_t has_data[3];
    uint8_t unused7[57];
    uint8_t p0_block1[256];
    uint8_t p0_block2[2368];
    uint8_t p0_block3[12278];
    uint8_t unused14966[10];
    uint8_t p1_block1[832];
    uint8_t p1_block2[4368];
    uint8_t p1_block3[12278];
    uint8_t unused32454[58];
    uint8_t p2_data[38246];
    uint8_t unused70758[26];
};
static_assert(sizeof(SharedSaveRecord) == kSharedRecordSize);
static_assert(offsetof(SharedSaveRecord, p0_block1) == 64 && offsetof(SharedSaveRecord, p0_block3) == 2688 &&
              offsetof(SharedSaveRecord, p1_block1) == 14976 && offsetof(SharedSaveRecord, p1_block2) == 15808 &&
              offsetof(SharedSaveRecord, p1_block3) == 20176 && offsetof(SharedSaveRecord, p2_data) == 32512);

enum : int32_t { kSharedLoadStart = 1, kSharedLoadWait = 3, kSharedLoadUnpack = 6 };

// The calls a save screen makes on the save job, as a table tests replace with their own.
struct SaveJobCalls {
    bool (*start)(const SaveRequest* request);
    bool (*is_done)();
    uint32_t (*result)();
    void* (*data)();
    uint32_t (*size)();
    void (*reset)();
};
// The game's save job; without one (the services not made) every job ends at once with no result.
extern const SaveJobCalls gutil_save_job_calls;

extern SharedSaveRecord gutil_save_record;
extern SharedSaveRecord gutil_save_record_b;   // the games' second record; only cleared here
extern int32_t save_load_step;

void gutil_save_record_reset();
bool gutil_any_flag_4to6();
void gutil_save_store_p0(const void* block1, const void* block2, const void* block3);
void gutil_save_store_p1(const void* block1, const void* block2, const void* block3);
void gutil_save_store_p2(const void* data);
// One step of the start-up load, once per frame; true when it has finished, whatever the outcome.
bool gutil_save_load_step();
void gutil_save_load_start();
// Whether a shared save file's bytes hold a whole record: its head agrees with the file's size
// and the container unpacks to exactly one record into out. False with a log line otherwise.
bool gutil_save_record_unpack(const uint8_t* file, uint32_t size, SharedSaveRecord* out);
// The shared save file's bytes for the current record: the 12-byte head and the packed container,
// in a block of the game heaps the caller frees (gmem_free), its length in size. Null with a log
// line when the record cannot be packed or the heaps have no room.
uint8_t* gutil_save_record_pack(uint32_t* size);
