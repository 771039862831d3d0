// The handle table: one process-wide table of 64 entries that keeps an extra reference to
// resources for the rest of the run. Entries are only added (with all 64 taken, entry 0 is
// replaced); no lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/handles.h"

struct HandleTableEntry {
    RefHandle handle;   // null: the entry is free
    uint32_t value;
    uint32_t unused;
};

constexpr int kHandleTableEntries = 64;

struct HandleTable {
    HandleTableEntry entries[kHandleTableEntries];
    int32_t count;   // successful puts; never decreased
};
static_assert(sizeof(HandleTableEntry) == 16 && offsetof(HandleTable, count) == 1024 && sizeof(HandleTable) == 1032);

// Created on the first call (the main thread's).
HandleTable* handle_table_instance();
void handle_table_construct(HandleTable* t);
void handle_table_reset(HandleTable* t);
// Keeps a reference to h's object; value 0 keeps nothing. False when the object is already in.
bool handle_keeper_put(HandleTable* t, const RefHandle* h, uint32_t value);
bool handle_table_keep(HandleTable* t, const RefHandle* h, uint32_t value);
int handle_table_first_free(const HandleTable* t);
bool handle_table_same(const RefHandle* a, const RefHandle* b);
bool handle_table_drop(HandleTable* t, RefHandle* h);
