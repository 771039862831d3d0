/*
 * Keeps the programs' shared save record in memory and converts it to and from its file form.
 * gutil_save_record_reset must come first: it clears the record and arms the load, which
 * gutil_save_load_step then takes from request to wait to unpack. A file is decoded into a scratch
 * block and copied over the live record only if all checks pass, so a bad file changes nothing.
 * The store functions fill the live record, and gutil_save_record_pack builds the bytes that
 * unpacking accepts.
 */
#include "game/save/shared_record.h"

#include "game/foundation/heaps.h"
#include "game/packages/pkg_memory.h"
#include "game/packages/zrcmp.h"
#include "game/services/gsys_data.h"
#include "game/util/resource.h"
#include "game/util/sys_setup.h"
#include "platform_modules/plt.h"

SharedSaveRecord gutil_save_record;
SharedSaveRecord gutil_save_record_b;
// Zero until gutil_save_record_reset sets kSharedLoadStart; zero is no load step, so
// gutil_save_load_step does nothing before that.
int32_t save_load_step;

// Each entry looks the job up again on every call, so a job made later is picked up. Without one
// is_done answers true, which keeps a polling caller from waiting forever.
const SaveJobCalls gutil_save_job_calls = {
    [](const SaveRequest* r) { return gutil_sys_object() && gsys_save_request_start(gutil_sys_object(), r); },
    [] { return !gutil_sys_object() || gsys_save_request_is_done(gutil_sys_object()); },
    [] { return gutil_sys_object() ? gsys_save_request_result(gutil_sys_object()) : 0u; },
    [] { return gutil_sys_object() ? gsys_save_request_data(gutil_sys_object()) : nullptr; },
    [] { return gutil_sys_object() ? gsys_save_request_size(gutil_sys_object()) : 0u; },
    [] {
        if (gutil_sys_object()) gsys_save_request_reset(gutil_sys_object());
    },
};

namespace {

// Borrowed from the save job and not freed here; null tells the unpack step that there is nothing
// to decode.
uint8_t* save_load_data;
SharedSaveRecord* save_load_buffer;
SaveRequest save_load_request;

// Lowest byte first, whatever the machine's order: 80 14 01 00 reads as 0x11480, which is 70784.
// The casts keep a top byte of 0x80 or more out of an int's sign bit.
uint32_t rd32(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

void wr32(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; k++) p[k] = (uint8_t)(v >> (8 * k));
}

void drop_buffer() {
    if (save_load_buffer) gmem_free(save_load_buffer);
    save_load_buffer = nullptr;
}

}  // namespace

void gutil_save_record_reset() {
    plt_memset(&gutil_save_record, 0, sizeof gutil_save_record);
    plt_memset(&gutil_save_record_b, 0, sizeof gutil_save_record_b);
    // Must follow the clearing: 0 would be a valid code, program 0 at point 0.
    gutil_save_record.resume_code = -1;
    save_load_step = kSharedLoadStart;
    gsys_save_request_reset(gutil_sys_object());
}

bool gutil_any_flag_4to6() {
    for (uint8_t b : gutil_save_record.has_data)
        if (b & 1) return true;
    return false;
}

// The sizes come from the record's arrays, so the sources must hold at least 256, 2368 and 12278
// bytes. Only memory changes; no file is written here.
void gutil_save_store_p0(const void* block1, const void* block2, const void* block3) {
    SharedSaveRecord& r = gutil_save_record;
    r.has_data[0] = 1;
    plt_memcpy(r.p0_block1, block1, sizeof r.p0_block1);
    plt_memcpy(r.p0_block2, block2, sizeof r.p0_block2);
    plt_memcpy(r.p0_block3, block3, sizeof r.p0_block3);
}

void gutil_save_store_p1(const void* block1, const void* block2, const void* block3) {
    SharedSaveRecord& r = gutil_save_record;
    r.has_data[1] = 1;
    plt_memcpy(r.p1_block1, block1, sizeof r.p1_block1);
    plt_memcpy(r.p1_block2, block2, sizeof r.p1_block2);
    plt_memcpy(r.p1_block3, block3, sizeof r.p1_block3);
}

void gutil_save_store_p2(const void* data) {
    gutil_save_record.has_data[2] = 1;
    plt_memcpy(gutil_save_record.p2_data, data, sizeof gutil_save_record.p2_data);
}

void gutil_save_load_start() {
    drop_buffer();
    save_load_data = nullptr;
    SaveRequest& q = save_load_request;
    plt_memset(&q, 0, sizeof q);
    q.kind = kSaveKindRead;
    q.mode = kSaveModeFile;
    plt_snprintf(q.file_name, sizeof q.file_name, "%s", gsys_data().shared_save_file);
    // 12 + 71680 = 71692 bytes, 896 more than a head and an unpacked record, which leaves room for
    // a container larger than its content.
    q.data_size = kSharedReadSize;
    q.caller_word_a = 4;
    q.caller_word_b = 298;
    q.caller_bytes[2] = 1;
    gsys_save_request_start(gutil_sys_object(), &q);
}

bool gutil_save_record_unpack(const uint8_t* file, uint32_t size, SharedSaveRecord* out) {
    const char* name = gsys_data().shared_save_file;
    // Comes before the head is read: its three words take 12 bytes, and size - kSharedHeadSize
    // below would wrap for a shorter file.
    if (size < kSharedHeadSize) {
        plt_log("save: the shared save file %s holds %u bytes, less than its head; not loaded", name, size);
        return false;
    }
    uint32_t total = rd32(file), packed = rd32(file + 4), unpacked = rd32(file + 8);
    if (unpacked != kSharedRecordSize) {
        plt_log("save: the shared save file %s announces %u unpacked bytes, not %u; not loaded", name, unpacked,
                kSharedRecordSize);
        return false;
    }
    // A 5012-byte file must say total 5012 and packed 5000, so a file cut short or with bytes
    // added is refused before decoding.
    if (total != size || packed != size - kSharedHeadSize) {
        plt_log("save: the shared save file %s is %u bytes, its head says %u (packed %u); not loaded", name, size,
                total, packed);
        return false;
    }
    if (packed < 8 || !zrcmp_is_container(file + kSharedHeadSize)) {
        plt_log("save: the shared save file %s holds no compressed container; not loaded", name);
        return false;
    }
    // The decode's own answer counts: a failed decode leaves the context's size at the packed size,
    // which may equal the record's.
    ZrcmpContext ctx;
    zrcmp_init(&ctx, file + kSharedHeadSize, packed);
    bool decoded = zrcmp_decode(&ctx, out, kSharedRecordSize);
    // Zero for a failed decode sends it into the same refusal as a wrong size.
    uint32_t n = decoded ? zrcmp_decoded_size(&ctx) : 0;
    zrcmp_release(&ctx);
    if (n != kSharedRecordSize) {
        plt_log("save: the shared save file %s does not unpack to one record (%u bytes); not loaded", name, n);
        return false;
    }
    return true;
}

// The container goes back through pkg_free on each way out, while the returned block is from the
// game heaps. A 5000-byte container gives 5012 bytes with the head 5012, 5000, 70784. After a
// failure size is 0.
uint8_t* gutil_save_record_pack(uint32_t* size) {
    *size = 0;
    void* container = nullptr;
    const uint32_t packed = zrcmp_pack(&gutil_save_record, &container, kSharedRecordSize, 0);
    if (!container || packed < 8 || !zrcmp_is_container(container)) {
        plt_log("save: the shared save record could not be packed");
        if (container) pkg_free(container);
        return nullptr;
    }
    auto* file = (uint8_t*)gmem_alloc_aligned(16, packed + kSharedHeadSize);
    if (!file) {
        plt_log("save: the game heaps have no %u bytes for the shared save file", packed + kSharedHeadSize);
        pkg_free(container);
        return nullptr;
    }
    wr32(file, packed + kSharedHeadSize);
    wr32(file + 4, packed);
    wr32(file + 8, kSharedRecordSize);
    plt_memcpy(file + kSharedHeadSize, container, packed);
    pkg_free(container);
    *size = packed + kSharedHeadSize;
    return file;
}

bool gutil_save_load_step() {
    SaveJob* job = gutil_sys_object();
    switch (save_load_step) {
    case kSharedLoadStart:
        gutil_save_load_start();
        save_load_step = kSharedLoadWait;
        return false;
    case kSharedLoadWait:
        if (!gsys_save_request_is_done(job)) return false;
        switch (gsys_save_request_result(job)) {
        case kSaveNoResult:
        case kSaveDamaged:
        case kSaveMissing:
        case kSaveEnsureFailed: gsys_save_request_reset(job); return true;
        default:
            // The job is not reset yet, because the next step still reads this data and its size.
            save_load_data = (uint8_t*)gsys_save_request_data(job);
            save_load_step = kSharedLoadUnpack;
            return false;
        }
    case kSharedLoadUnpack:
        drop_buffer();
        if (save_load_data) {
            uint32_t size = gsys_save_request_size(job);
            if (size >= kSharedHeadSize && rd32(save_load_data + 8) != kSharedRecordSize) {
                plt_log("save: the shared save file %s announces another record size; not loaded",
                        gsys_data().shared_save_file);
                // With the pointer null, the next call takes this step again, skips the decoding,
                // resets the job and returns true.
                save_load_data = nullptr;
                return false;
            }
            save_load_buffer = (SharedSaveRecord*)gmem_alloc_aligned(16, kSharedRecordSize);
            if (!save_load_buffer) plt_fatal("save: the game heaps have no room to unpack the shared save record");
            if (gutil_save_record_unpack(save_load_data, size, save_load_buffer))
                plt_memcpy(&gutil_save_record, save_load_buffer, kSharedRecordSize);
        }
        save_load_data = nullptr;
        drop_buffer();
        gsys_save_request_reset(job);
        return true;
    default: return false;
    }
}
