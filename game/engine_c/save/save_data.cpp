#include "game/engine_c/save/save_data.h"

#include <cstring>

#include "game/engine_c/p2_data.h"
#include "game/foundation/heaps.h"
#include "game/packages/pkg_memory.h"
#include "game/packages/zrcmp.h"
#include "game/util/resource.h"
#include "platform_modules/plt.h"

static_assert(sizeof(CSystemBank) == sizeof(SharedSaveRecord::p2_data));

namespace {

void wr32(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; k++) p[k] = (uint8_t)(v >> (8 * k));
}

}  // namespace

void engc_slot_file_name(int32_t slot, char out[64]) {
    plt_snprintf(out, 64, p2_data().slot_file_pattern, (int)engc_slot_file_number(slot));
}

void engc_slot_file_take(CGameBank* slot_buffer, const uint8_t* data, uint32_t size, CGameBank* bank) {
    const uint32_t n = size < kEngcSlotFileSize ? size : kEngcSlotFileSize;
    if (data && n) memcpy(slot_buffer, data, n);
    memcpy(bank, slot_buffer, kEngcSlotFileSize);
}

uint8_t* engc_system_file_build(const CSystemBank* bank, uint32_t* size) {
    gutil_save_store_p2(bank);
    void* container = nullptr;
    const uint32_t packed = zrcmp_pack(&gutil_save_record, &container, kSharedRecordSize, 0);
    if (!container || packed < 8 || !zrcmp_is_container(container)) {
        plt_log("engc: the system file could not be packed; nothing is written");
        if (container) pkg_free(container);
        return nullptr;
    }
    uint8_t* file = (uint8_t*)gmem_alloc_aligned(16, packed + kSharedHeadSize);
    if (!file) {
        plt_log("engc: the game heaps have no %u bytes for the system file; nothing is written",
                packed + kSharedHeadSize);
        pkg_free(container);
        return nullptr;
    }
    wr32(file, packed + kSharedHeadSize);
    wr32(file + 4, packed);
    wr32(file + 8, kSharedRecordSize);
    memcpy(file + kSharedHeadSize, container, packed);
    pkg_free(container);
    *size = packed + kSharedHeadSize;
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
