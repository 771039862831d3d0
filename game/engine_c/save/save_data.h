// Engine C's save files: one slot file per used slot (the game bank, byte for byte) and its
// section of the programs' shared system file (the system bank). Sizes, file numbers, and the
// building and reading of both kinds through the shared record.
#pragma once

#include <cstdint>

#include "game/engine_c/engine_c.h"
#include "game/save/shared_record.h"

constexpr uint32_t kEngcSlotFileSize = sizeof(CGameBank);
constexpr int32_t kEngcSlotFileBase = 198, kEngcSystemFileNumber = 298;
constexpr uint32_t kEngcSystemReadSize = kSharedReadSize;   // 12 + 71,680
static_assert(kEngcSlotFileSize == 233080 && kEngcSystemReadSize == 71692);

// The file number of slot s (0..98).
inline int32_t engc_slot_file_number(int32_t slot) { return slot + kEngcSlotFileBase; }

// Slot s's file name: the game data's pattern with the file number, at most 63 characters.
void engc_slot_file_name(int32_t slot, char out[64]);

// A slot read: the first min(size, 233,080) bytes of the job's data over the slot buffer (the rest
// keeps what it held), then the whole buffer into the game bank.
void engc_slot_file_take(CGameBank* slot_buffer, const uint8_t* data, uint32_t size, CGameBank* bank);

// Stores bank as Engine C's section of the shared record, packs the record and returns a new heap
// block (gmem_free) holding the system file: {P + 12, P, 70,784} and the container of P bytes.
// Null, with a log line, when the packing fails or the heaps are full.
uint8_t* engc_system_file_build(const CSystemBank* bank, uint32_t* size);

// What a system file read gave.
enum EngcSystemFileResult : int32_t {
    kEngcSystemFileRejected = 0,    // a bad head or container: ignored, logged; the record is untouched
    kEngcSystemFileNoSection = 1,   // the record was replaced; it holds no Engine C section
    kEngcSystemFileLoaded = 2,      // the record was replaced; its section is in *staging
};
// Checks and unpacks a system file's bytes over the live shared record; when the record carries
// Engine C's section it is copied into *staging (the caller merges it into the live bank).
EngcSystemFileResult engc_system_file_take(const uint8_t* data, uint32_t size, CSystemBank* staging);
