// The slot list file of the save-data job: a compressed container (method 4) of a record count
// and one record per written slot {id, date, time, title, description, extra data}. Loading
// fills the job's slot table and picks the initially selected slot; counting walks the records
// without keeping them; storing writes the table back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/gfx_object.h"

struct SaveJob;

enum : uint32_t { kSaveSelectFirst = 0, kSaveSelectLast = 1, kSaveSelectNewest = 2, kSaveSelectOldest = 3 };

// The list file's path of a name (owned string).
void gsys_save_list_path(OwnedString* out, const char* name);

// Worker side: reads the list named by the job's request into its slot table (result 3 for a
// damaged file; a missing one is an empty list).
void gsys_save_list_load(SaveJob* job);
// The number of valid records of the named list; clears the slot table.
uint32_t gsys_save_list_count(SaveJob* job, const char* name);
// Writes the slot table (without its empty entries) to the list file; result 10 when that fails.
void gsys_save_list_store(SaveJob* job);

// The method-4 encoder: the token stream of size bytes into out (capacity bytes); the bytes
// written. It stops before a token that would not fit.
uint32_t gsys_save_lz_encode(const uint8_t* in, uint32_t size, uint8_t* out, uint32_t capacity);

// The decoded payload of a list file's bytes (free it with pkg_free), or null with a log line
// when the file is no container, its container size disagrees with the file, or it does not decode.
uint8_t* gsys_save_list_decode(const uint8_t* file, uint64_t size, const char* name, uint32_t* payload_size);

// Walks a decoded payload: the records that lie wholly inside it, each handed to visit (null:
// only counted). False when the payload is shorter than its count says (the records before the
// damage were visited); *records receives how many were whole.
struct SaveListRecord {
    uint32_t slot_id, date, time;
    const char* title;          // NUL-terminated inside the payload
    uint32_t title_length;      // characters before the NUL
    const char* description;
    uint32_t description_length;
    const uint8_t* extra;
    uint32_t extra_size;
};
bool gsys_save_list_walk(const uint8_t* payload, uint64_t size, uint32_t* records,
                         void (*visit)(const SaveListRecord& r, uint32_t index, void* ctx), void* ctx);
