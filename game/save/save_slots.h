// The save-data job's slot table: one entry per slot id, sorted by id, each with the date and time
// of its last write, two texts and the extra data recorded with it. And the selection step the
// main thread runs once per frame while the job waits for the player's choice.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/gfx_object.h"

struct SaveSlotEntry {
    uint32_t slot_id;   // 1-based
    uint32_t date;      // year x 10000 + month x 100 + day; 0 never written
    uint32_t time;      // hour x 10000 + minute x 100 + second
    OwnedString title;
    OwnedString description;
    uint8_t* extra_begin;   // operator new
    uint8_t* extra_end;
    uint8_t* extra_cap;
};

struct SaveSlotEntries {
    SaveSlotEntry* begin;   // operator new
    SaveSlotEntry* end;
    SaveSlotEntry* cap;
};

struct SaveSlotTable {
    uint32_t slot_count;   // slots the list shows
    uint32_t selected;     // index of the player's current choice
    SaveSlotEntries entries;
};

// String storage: borrowed text, an owned heap copy, text shared for the whole run.
enum : uint8_t { kStringBorrowed = 0, kStringOwned = 1, kStringShared = 2 };

// Pad bits the selection step reads.
enum : uint64_t {
    kPadConfirm = 1ull << 0,
    kPadCancel = 1ull << 1,
    kPadChoiceDown = 1ull << 12,
    kPadListUp = 1ull << 13,
    kPadChoiceUp = 1ull << 14,
    kPadListDown = 1ull << 15,
};

inline bool gsys_slot_empty(const SaveSlotEntry& e) { return e.date == 0 && e.time == 0; }
inline uint64_t gsys_slot_stamp(const SaveSlotEntry& e) { return (uint64_t)e.date << 32 | e.time; }
inline uint64_t gsys_slot_count(const SaveSlotTable* t) { return (uint64_t)(t->entries.end - t->entries.begin); }

// Strings: a copy keeps sharing shared text and owns a copy of any other; assign copies a text
// (the old owned text freed).
void gsys_string_copy(OwnedString* dst, const OwnedString* src);
void gsys_string_set(OwnedString* s, const char* text, uint64_t length);

void gsys_slot_entry_init(SaveSlotEntry* e);
void gsys_slot_entry_destroy(SaveSlotEntry* e);
// dst is treated as uninitialised.
void gsys_slot_entry_copy(SaveSlotEntry* dst, const SaveSlotEntry* src);
void gsys_slot_entry_set_extra(SaveSlotEntry* e, const void* data, uint64_t size);

// The entry array: insert a copy at a position (the entry may lie inside the array), erase,
// reserve room for n entries, destroy all entries.
void gsys_slot_vector_insert(SaveSlotEntries* v, uint64_t position, const SaveSlotEntry* entry);
void gsys_slot_vector_erase(SaveSlotEntries* v, uint64_t position);
void gsys_slot_vector_resize(SaveSlotEntries* v, uint64_t n);
void gsys_slot_vector_clear(SaveSlotEntries* v);
void gsys_slot_vector_free(SaveSlotEntries* v);
// The first position whose id is not less than id.
uint64_t gsys_slot_lower_bound(const SaveSlotTable* t, uint32_t id);

// Adds default entries for the missing ids 1 .. slot count; the selection stays on its slot.
void gsys_slot_table_fill(SaveSlotTable* t);

struct SaveJob;
// One frame of the player's choice; true when finished (chosen, or result 2 when cancelled).
bool gsys_slot_select_step(SaveJob* job, SaveSlotTable* t);
