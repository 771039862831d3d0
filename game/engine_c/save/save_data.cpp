/*
 * Moves the game bank and the system bank to and from the bytes of their files. A slot is copied
 * plainly through a buffer, while the system bank travels as one section of the live shared
 * record, which is packed and unpacked whole.
 */
#include "game/engine_c/save/save_data.h"

#include <cstring>

#include "game/engine_c/p2_data.h"
#include "game/foundation/heaps.h"
#include "game/util/resource.h"
#include "platform_modules/plt.h"

static_assert(sizeof(CSystemBank) == sizeof(SharedSaveRecord::p2_data));

void engc_slot_file_name(int32_t slot, char out[64]) {
    plt_snprintf(out, 64, p2_data().slot_file_pattern, (int)engc_slot_file_number(slot));
}

void engc_slot_file_take(CGameBank* slot_buffer, const uint8_t* data, uint32_t size, CGameBank* bank) {
    const uint32_t n = size < kEngcSlotFileSize ? size : kEngcSlotFileSize;
    if (data && n) memcpy(slot_buffer, data, n);
    memcpy(bank, slot_buffer, kEngcSlotFileSize);
}

uint8_t* engc_system_file_build(const CSystemBank* bank, uint32_t* size) {
    // The packing takes no bank argument, so the bank must be stored in the shared record first.
    gutil_save_store_p2(bank);
    uint8_t* file = gutil_save_record_pack(size);
    if (!file) plt_log("engc: the system file is not written");
    return file;
}

EngcSystemFileResult engc_system_file_take(const uint8_t* data, uint32_t size, CSystemBank* staging) {
    if (!data) return kEngcSystemFileRejected;
    auto* decoded = (SharedSaveRecord*)gmem_alloc_aligned(16, kSharedRecordSize);
    if (!decoded) {
        plt_log("engc: the game heaps have no room to unpack the system file; not loaded");
        return kEngcSystemFileRejected;
    }
    EngcSystemFileResult r = kEngcSystemFileRejected;
    if (gutil_save_record_unpack(data, size, decoded)) {
        // Unpacking into a separate block means that a failed unpack leaves the live record
        // untouched.
        memcpy(&gutil_save_record, decoded, kSharedRecordSize);
        r = kEngcSystemFileNoSection;
        if (gutil_save_record.has_data[2]) {
            memcpy(staging, gutil_save_record.p2_data, sizeof *staging);
            r = kEngcSystemFileLoaded;
        }
    }
    gmem_free(decoded);
    return r;
}
