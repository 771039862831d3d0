/*
 * Builds save, load and delete requests for the slot files and the system file, and starts them on
 * the shared save job. The requests are filled in one record inside cscene_save, so one job runs
 * at a time and a new request overwrites the last. Nothing here waits for the storage: the caller
 * polls the job, reads its result, then resets it. Slot data goes through slot_buffer, while
 * system data is merged in staging and packed into a heap block that stays allocated until the job
 * has ended. The merge functions serve both directions, live record to file image and loaded image
 * to live record.
 */
#include <cstring>

#include "game/engine_c/p2_data.h"
#include "game/engine_c/scenes/chart.h"
#include "game/engine_c/scenes/save.h"
#include "game/services/save_job.h"
#include "game/foundation/heaps.h"
#include "game/program0/save_screen.h"
#include "game/services/gsys_data.h"
#include "game/util/sys_setup.h"
#include "platform_modules/plt.h"

CSaveScene cscene_save;

namespace {

constexpr uint32_t kSlotFileSize = kEngcSlotFileSize;
constexpr uint32_t kEngcBase = (uint32_t)kEngcSlotFileBase;
// Byte ranges of a system bank image.
constexpr size_t kHeadBytes = 36, kFlagsAt = 36, kFlagsSize = 16384, kFlags2At = 16420, kFlags2Size = 1024,
                 kCountersAt = 17444, kWordsAt = 17572, kChartFlagsAt = 17588;

uint8_t* bytes(CSystemBank* b) { return (uint8_t*)b; }
const uint8_t* bytes(const CSystemBank* b) { return (const uint8_t*)b; }

// Zero-fills the whole field and copies at most field - 1 characters, so the result is terminated
// even when src is too long. A null src leaves the field empty.
void copy_text(char* dst, size_t field, const char* src) {
    memset(dst, 0, field);
    if (src) strncpy(dst, src, field - 1);
}

// Text numbers count from 1: text(1) is texts[0].
const char* text(int k) { return p2_data().save.texts[k - 1]; }

// The save job's record has fields for texts 1, 2, 3, 6, 8 and 9; the others travel nowhere.
void put_texts(SaveRequest& q, bool titles, bool slot_texts) {
    if (titles) {
        // The title field holds two strings at fixed places: text 1 in its first 64 bytes, text 2
        // in the 128 after them.
        copy_text(q.title, 64, text(1));
        copy_text(q.title + 64, 128, text(2));
        copy_text(q.description, sizeof q.description, text(3));
    }
    if (slot_texts) {
        copy_text(q.caller_text_64, sizeof q.caller_text_64, text(6));
        copy_text(q.caller_text_256a, sizeof q.caller_text_256a, text(8));
        copy_text(q.caller_text_256b, sizeof q.caller_text_256b, text(9));
    }
}

// Returns a reference to the one shared request after clearing it, so callers must set their own
// fields after this call and finish with it before the next.
SaveRequest& request(uint32_t kind, uint32_t number) {
    SaveRequest& q = cscene_save.request;
    memset(&q, 0, sizeof q);
    q.kind = kind;
    q.mode = kSaveModeFile;
    q.caller_word_a = 4;
    q.caller_word_b = number;
    return q;
}

// The file number and name come from the slot, not from the row the list shows it in.
SaveRequest& slot_request(uint32_t kind, int32_t slot) {
    SaveRequest& q = request(kind, (uint32_t)slot + kEngcBase);
    engc_slot_file_name(slot, q.file_name);
    return q;
}

SaveRequest& system_request(uint32_t kind) {
    SaveRequest& q = request(kind, (uint32_t)kEngcSystemFileNumber);
    copy_text(q.file_name, sizeof q.file_name, gsys_data().shared_save_file);
    return q;
}

bool start(const SaveRequest& q) { return gsys_save_request_start(gutil_sys_object(), &q); }

bool slot_ok(int32_t slot) { return slot >= 0 && slot < kEngcSlots; }

// Frees the packed system image and forgets it, so a second call does nothing. It must not run
// while a job still uses the block.
void drop_system_data() {
    if (cscene_save.system_data) gmem_free(cscene_save.system_data);
    cscene_save.system_data = nullptr;
    cscene_save.system_size = 0;
}

// Goes bit by bit because a range may start or end inside a byte: bit 700 is in the middle of byte
// 87, and a byte copy would overwrite neighbouring flags.
void copy_bits(uint8_t* dst, const uint8_t* src, int32_t first, int32_t n) {
    for (int32_t k = first; k < first + n; k++) engc_bit_write(dst, k, engc_bit_test(src, k));
}

}  // namespace

void cscene_save_file_init() {
    memset(&cscene_save.request, 0, sizeof cscene_save.request);
    drop_system_data();
    cscene_save.aside_pending = 0;
    cscene_save.background.obj = nullptr;
    cscene_save.next_scene = 0;
    cscene_save.phase = cscene_save.sub_step = cscene_save.frame_counter = cscene_save.spare = 0;
    cscene_save.saved_mode = cscene_save.state = 0;
    cscene_save.last_result = 0;
    // Makes the scene reset the save job once more on its next entry.
    cscene_save.job_reset_done = 0;
}

void cscene_save_release_system_data() { drop_system_data(); }

// This is the scene word that the save scene also writes, so the value changes as it runs, for
// example to 4 while the system file is being written.
int32_t cscene_save_mode_get() { return cscene_word_b; }

// Combines two banks so that progress on either side survives: flag words are OR-ed and counters
// keep the larger value, while the head and the four closing words simply come from src. Snapshots
// and the directory are left to the caller.
void cscene_sysbank_merge(CSystemBank* dst, const CSystemBank* src) {
    uint8_t* d = bytes(dst);
    const uint8_t* s = bytes(src);
    memcpy(d, s, kHeadBytes);
    // Must follow the head copy, which would otherwise overwrite both percentages. They are worked
    // out from the flags of src, not from the merged ones.
    d[6] = (uint8_t)cscene_scenario_overall_percent(s + kFlagsAt);
    d[7] = (uint8_t)cscene_collection_percent(s + kFlags2At, engc_state_bank);
    engc_or_words(d + kFlagsAt, s + kFlagsAt, (int32_t)kFlagsSize);
    engc_or_words(d + kFlags2At, s + kFlags2At, (int32_t)kFlags2Size);
    for (int i = 0; i < 32; i++) {
        int32_t a, b;
        memcpy(&a, d + kCountersAt + 4 * i, 4);
        memcpy(&b, s + kCountersAt + 4 * i, 4);
        // With 5 in dst and 9 in src the counter becomes 9; with 9 and 5 it stays 9.
        if (a < b) memcpy(d + kCountersAt + 4 * i, &b, 4);
    }
    memcpy(d + kWordsAt, s + kWordsAt, 16);
}

void cscene_sysbank_copy_snapshots(CSystemBank* dst, const CSystemBank* src) {
    for (int i = 0; i < kEngcChartSnapshots; i++) {
        int32_t present;
        memcpy(&present, src->chart_snapshots[i] + 12, 4);
        // The word at byte 12 marks a filled snapshot. Skipping an empty one keeps what dst
        // already has, flags included.
        if (!present) continue;
        memcpy(dst->chart_snapshots[i], src->chart_snapshots[i], kEngcChartSnapshotSize);
        // Each snapshot owns two bit ranges, and these are overwritten, not OR-ed. Snapshot 1
        // takes bits 700 to 799 and 2600 to 2799.
        copy_bits(bytes(dst) + kChartFlagsAt, bytes(src) + kChartFlagsAt, 600 + 100 * i, 100);
        copy_bits(bytes(dst) + kChartFlagsAt, bytes(src) + kChartFlagsAt, 2400 + 200 * i, 200);
    }
}

// Writes the three captions of the slot list into the bank: the two names, the title, and the
// start of the current message when start_word is 3. For other start words the third caption stays
// empty.
void cscene_save_summary_default(CGameBank* bank) {
    const P2SaveTexts& t = p2_data().save;
    memset(bank->caption_b, 0, sizeof bank->caption_b);
    char a[33] = {}, b[33] = {}, line[128] = {};
    engc_get_name(0, a);
    engc_get_name(1, b);
    plt_snprintf(line, sizeof line, t.names_format ? t.names_format : "%s %s", a, b);
    memcpy(bank->caption_a, line, sizeof bank->caption_a);
    bank->caption_a[sizeof bank->caption_a - 1] = 0;
    char title[64] = {};
    if (bank->start_word == 2)
        copy_text(title, sizeof title, t.line2_select);
    else
        cscene_scenario_copy_title(bank->program_number & 0xFF, title);
    memcpy(bank->caption_b, title, sizeof bank->caption_b);
    bank->caption_b[sizeof bank->caption_b - 1] = 0;
    memset(bank->caption_c, 0, sizeof bank->caption_c);
    if (bank->start_word == 3) {
        // The first line of the message shown, as far as the field holds it (22 codes and the
        // end); a line that runs on past them ends at its last whole word, not inside one.
        constexpr int32_t kRoom = 22, kLine = 128;
        uint16_t line[kLine + 1] = {};
        engc_part_text_copy_codes(line, kLine);
        auto blank = [](uint16_t c) { return c == ' ' || c == 0x4081; };
        int32_t keep = 0;
        while (keep < kLine && line[keep]) keep++;
        // Example with 30 codes, where a blank at index 20 is followed by a long word: line[22] is
        // inside that word, so k steps back to 21, and trimming the blank leaves 20 codes. If
        // line[22] is itself blank, the cut falls between words and k stays 22.
        if (keep > kRoom) {
            int32_t k = kRoom;
            if (!blank(line[kRoom]))
                while (k > 0 && !blank(line[k - 1])) k--;
            keep = k > 0 ? k : kRoom;   // one word longer than the field: as much of it as fits
            while (keep > 0 && blank(line[keep - 1])) keep--;
        }
        // At most 22 codes are copied in, so the zeroed last element ends the text.
        uint16_t codes[23] = {};
        memcpy(codes, line, sizeof codes[0] * (size_t)keep);
        memcpy(bank->caption_c, codes, sizeof codes);
    }
}

void cscene_save_summary_fixed(CGameBank* bank) {
    const P2SaveTexts& t = p2_data().save;
    // Runs first for the names in caption_a; the other two captions are then replaced.
    cscene_save_summary_default(bank);
    copy_text(bank->caption_b, sizeof bank->caption_b, t.fixed_line2);
    copy_text(bank->caption_c, sizeof bank->caption_c, t.fixed_line3);
}

// Position is the row in the list, slot the file behind it. The slot's used bit is not set here:
// the scene sets it once the write has succeeded, then writes the system file.
bool cscene_save_request_write_slot(int32_t position, int32_t slot) {
    if (!slot_ok(slot) || position < 0 || position >= kEngcSlots) return false;
    SaveRequest& q = slot_request(kSaveKindWrite, slot);
    CGameBank* bank = engc_state_bank;
    if (cscene_save_mode_get() == 6)
        cscene_save_summary_fixed(bank);
    else
        cscene_save_summary_default(bank);
    cscene_chart_state_store();
    // Built from the row, unlike the request's number: for row 2 and slot 5 this is base + 2 while
    // the request carries base + 5.
    gutil_save_record.resume_code = position + kEngcSlotFileBase;
    CSlotDirectory& d = engc_system_record->directory;
    d.cursor_position = d.latest_position = d.position[slot] = (uint8_t)position;
    memcpy(d.line1[slot], bank->caption_a, sizeof d.line1[slot]);
    memcpy(d.line3[slot], bank->caption_c, sizeof d.line3[slot]);
    memcpy(d.line2[slot], bank->caption_b, sizeof d.line2[slot]);
    // The bank is copied after its captions are filled in, and the job is given this copy, so
    // later changes to the live bank do not reach the file.
    memcpy(&cscene_save.slot_buffer, bank, kSlotFileSize);
    q.data = &cscene_save.slot_buffer;
    q.data_size = kSlotFileSize;
    q.commit_with_next = 1;   // with the system file that names it
    put_texts(q, false, true);
    return start(q);
}

// Clears the slot's used bit first, then closes the gap in the rows. Deleting row 1 of rows 0 to 3
// moves row 2 to 1 and row 3 to 2.
bool cscene_save_request_delete_slot(int32_t position, int32_t slot) {
    if (!slot_ok(slot)) return false;
    SaveRequest& q = slot_request(kSaveKindRemove, slot);
    CSlotDirectory& d = engc_system_record->directory;
    d.used[slot] = 0;
    int32_t n = 0;
    for (int i = 0; i < kEngcSlots; i++) {
        if (!(d.used[i] & 1)) continue;
        n++;
        if (d.position[i] > position) d.position[i]--;
    }
    // The cursor moves only if it is now past the last row: with 3 rows left, 3 becomes 2 and 1
    // stays. At 0 it stays even when the list is empty.
    if (d.cursor_position != 0 && d.cursor_position >= n) d.cursor_position--;
    q.commit_with_next = 1;
    put_texts(q, false, true);
    return start(q);
}

bool cscene_save_request_read_slot(int32_t, int32_t slot) {
    if (!slot_ok(slot)) return false;
    SaveRequest& q = slot_request(kSaveKindRead, slot);
    q.caller_bytes[2] = 1;
    q.data = &cscene_save.slot_buffer;
    q.data_size = kSlotFileSize;
    put_texts(q, false, true);
    return start(q);
}

// Separate from the taking of the file so that the scene can refuse a bad one before it resets its
// modules.
bool cscene_save_slot_acceptable(const uint8_t* data, uint32_t size) {
    if (data && size == kSlotFileSize) return true;
    plt_log("engc save: a slot file of %u bytes is not one game bank (%u bytes); not loaded", size, kSlotFileSize);
    return false;
}

bool cscene_save_take_slot(const uint8_t* data, uint32_t size) {
    if (!cscene_save_slot_acceptable(data, size)) return false;
    engc_slot_file_take(&cscene_save.slot_buffer, data, size, engc_state_bank);
    return true;
}

// Leaves q.data null: the job reads into a buffer of its own, which the caller fetches when the
// job is done.
bool cscene_save_request_read_system() {
    drop_system_data();
    SaveRequest& q = system_request(kSaveKindRead);
    q.data_size = kEngcSystemReadSize;
    q.caller_bytes[2] = 1;
    return start(q);
}

// Merges the live record into staging, which keeps flags and counters from earlier loads and
// writes, then packs staging into a file. False can mean that nothing was built or that the job
// did not start.
bool cscene_save_request_write_system() {
    CSystemBank& staging = cscene_save.staging;
    CSystemBank& live = *engc_system_record;
    cscene_sysbank_merge(&staging, &live);
    cscene_sysbank_copy_snapshots(&staging, &live);
    // Copied whole rather than merged, so that a deleted slot really disappears from the file.
    memcpy(&staging.directory, &live.directory, sizeof staging.directory);
    // Hands the freshly computed percentages back to the live record.
    bytes(&live)[6] = bytes(&staging)[6];
    bytes(&live)[7] = bytes(&staging)[7];
    drop_system_data();
    uint32_t size = 0;
    uint8_t* file = engc_system_file_build(&staging, &size);
    if (!file) return false;
    cscene_save.system_data = file;
    cscene_save.system_size = size;
    SaveRequest& q = system_request(kSaveKindWrite);
    q.data = file;
    q.data_size = size;
    put_texts(q, true, false);
    return start(q);
}

namespace {
// True from a successful start until cscene_save_storing_system sees the job end.
bool g_system_storing;
}  // namespace

bool cscene_save_store_system(const char* who) {
    // The order matters: the write dereferences the record, so the checks come first.
    g_system_storing = engc_system_record && gutil_sys_object() && cscene_save_request_write_system();
    if (!g_system_storing) {
        plt_log("%s: the system file is not written this time", who);
        cscene_save_release_system_data();
    }
    return g_system_storing;
}

// To be polled after cscene_save_store_system: true while the write runs. On the first call after
// its end it reads the result before the reset, frees the image and returns false, whether or not
// the write succeeded.
bool cscene_save_storing_system(const char* who) {
    if (!g_system_storing) return false;
    SaveJob* job = gutil_sys_object();
    if (!gsys_save_request_is_done(job)) return true;
    const uint32_t r = gsys_save_request_result(job);
    if (r != kSaveOk) plt_log("%s: the system file write ended with result %u", who, r);
    gsys_save_request_reset(job);
    cscene_save_release_system_data();
    g_system_storing = false;
    return false;
}

// The data may lie in the job's own read buffer, so it is copied before the job is reset. An early
// false leaves aside_pending unset, which tells the scene that no copy is under way.
bool cscene_save_request_keep_aside(const uint8_t* data, uint32_t size) {
    if (!data || !size) return false;
    drop_system_data();
    auto* copy = (uint8_t*)gmem_alloc_aligned(16, size);
    if (!copy) {
        plt_log("engc save: no room to keep the refused system file aside");
        return false;
    }
    memcpy(copy, data, size);
    // The job's own buffer of the read goes with its reset.
    gsys_save_request_reset(gutil_sys_object());
    cscene_save.system_data = copy;
    cscene_save.system_size = size;
    SaveRequest& q = system_request(kSaveKindWrite);
    // Replaces the shared file name set by system_request, so the refused file itself is not
    // overwritten.
    mode_save_aside_name(q.file_name, sizeof q.file_name);
    q.data = copy;
    q.data_size = size;
    put_texts(q, true, false);
    cscene_save.aside_pending = 1;
    plt_log("engc save: the system file %s failed its checks; kept aside as %s before a fresh one is written",
            gsys_data().shared_save_file, q.file_name);
    return start(q);
}

// Merges into the live record instead of replacing it, so flags and higher counters already in
// memory are kept. The configuration is applied last, from the updated record.
void cscene_save_load_merge() {
    CSystemBank& staging = cscene_save.staging;
    memcpy(&staging, gutil_save_record.p2_data, sizeof staging);
    cscene_sysbank_merge(engc_system_record, &staging);
    cscene_sysbank_copy_snapshots(engc_system_record, &staging);
    memcpy(&engc_system_record->directory, &staging.directory, sizeof staging.directory);
    engc_apply_config();
}

// The live record is merged only for a file reported as loaded; the caller handles the other
// results.
EngcSystemFileResult cscene_save_take_system(const uint8_t* data, uint32_t size) {
    const EngcSystemFileResult r = engc_system_file_take(data, size, &cscene_save.staging);
    if (r == kEngcSystemFileLoaded) cscene_save_load_merge();
    return r;
}

// The list is constructed and reset once, on the first call; later calls return the same object
// with its state intact.
CList* cscene_save_list() {
    static CList* list = [] {
        static CList l;
        engc_part_list_construct(&l);
        engc_part_list_reset_state(&l);
        return &l;
    }();
    return list;
}
