// Engine B's save file (the whole game save buffer, packed behind a 12-byte head), its 99 slot
// files (the image's slot area) and the one request record that starts their save jobs.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "game/engine_b/engb_list.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/save.h"
#include "game/foundation/heaps.h"
#include "game/save/shared_record.h"
#include "game/services/gsys_data.h"
#include "game/util/resource.h"
#include "platform_modules/plt.h"

// Fills one shared SaveRequest and hands it to the job table behind g_job. Each request starts
// from a zeroed record and then gets its file name, data and texts, so a new one overwrites the
// last. The data is prepared first: the save file is packed from the shared record, a slot file is
// taken straight from the save image, and a removal edits the image's directory. Slot writes and
// removals therefore change memory before the job's result is known, and they ask to be committed
// together with the save file that follows.
SaveRequest engb_save_request;
uint8_t* engb_game_save_buffer = (uint8_t*)&gutil_save_record;

namespace {

const EngbSaveJobOps* g_job = &gutil_save_job_calls;

constexpr uint32_t kReadSize = kSharedReadSize;   // 71,692

// Least significant byte first, whatever the alignment of p: 71,692 becomes 0C 18 01 00.
void put32(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; k++) p[k] = (uint8_t)(v >> (8 * k));
}

// Takes the pointer by reference and leaves it null, so freeing the same field again does nothing.
void free_block(uint8_t*& p) {
    if (p) gmem_free(p);
    p = nullptr;
}

// The request zeroed, with the words every job has.
SaveRequest& request(uint32_t kind, int32_t number) {
    SaveRequest& q = engb_save_request;
    memset(&q, 0, sizeof q);
    q.kind = kind;
    q.mode = kSaveModeFile;
    q.initial_selection = 4;
    q.slot_number = (uint32_t)number;
    return q;
}

// Texts 1..8 of the game data into their fields; the job's request has no field for texts 5 and 8.
void texts(SaveRequest& q, std::initializer_list<int> which) {
    const P1Data& d = p1_data();
    for (int k : which) {
        const char* t = d.save_texts[k - 1] ? d.save_texts[k - 1] : "";
        char* field = nullptr;
        size_t size = 0;
        switch (k) {
        case 1: field = q.title, size = 64; break;
        // Text 2 shares the title field with text 1 and starts 64 bytes in, so text 1 is cut at 63
        // characters to stay clear of it.
        case 2: field = q.title + 64, size = 128; break;
        case 3: field = q.description, size = sizeof q.description; break;
        case 4: field = q.caller_text_64, size = sizeof q.caller_text_64; break;
        case 6: field = q.caller_text_256a, size = sizeof q.caller_text_256a; break;
        case 7: field = q.caller_text_256b, size = sizeof q.caller_text_256b; break;
        default: break;
        }
        if (field) snprintf(field, size, "%s", t);
    }
}

void save_file_name(SaveRequest& q) { snprintf(q.file_name, sizeof q.file_name, "%s", gsys_data().shared_save_file); }

bool slot_ok(int32_t slot, const char* what) {
    if (slot >= 0 && slot < kEngbSlots) return true;
    plt_log("engb save: a slot %s for slot %d, outside 0..98, is refused", what, slot);
    return false;
}

// Holds the one list and clears its rows and arrows before first use and again, in reverse order,
// at exit.
struct SlotList {
    BRecordList list;
    SlotList() {
        for (BListRow& r : list.rows) engb_part_list_row_clear(&r);
        engb_part_list_row_clear(&list.up_arrow);
        engb_part_list_row_clear(&list.down_arrow);
        list.state = 0;
    }
    ~SlotList() {
        engb_part_list_row_clear(&list.down_arrow);
        engb_part_list_row_clear(&list.up_arrow);
        for (int i = kEngbSlots - 1; i >= 0; i--) engb_part_list_row_clear(&list.rows[i]);
    }
};

}  // namespace

// The table's address is kept, not a copy, so ops must stay alive while it is set; g_job itself is
// never null.
void engb_save_job_set(const EngbSaveJobOps* ops) { g_job = ops ? ops : &gutil_save_job_calls; }
const EngbSaveJobOps& engb_save_job() { return *g_job; }

// File numbers follow the slot, not the row: slot 0 gives 99 and slot 98 gives 197.
void engb_save_slot_name(int32_t slot, char* out, size_t size) {
    snprintf(out, size, p1_data().slot_file_format, slot + kEngbSlotFileBase);
}

void engb_save_aside_name(char* out, size_t size) {
    snprintf(out, size, p1_data().save_aside_format, gsys_data().shared_save_file);
}

BRecordList* engb_save_slot_list() {
    static SlotList list;
    return &list.list;
}

bool engb_save_request_file_write() {
    BSaveScreen& S = engb_save_screen;
    SaveRequest& q = request(kSaveKindWrite, kEngbSaveFileNumber);
    save_file_name(q);
    BSaveImage* image = engb_part_save_image();
    // The image's settings, bank B and directory go into the shared record before it is packed,
    // otherwise the file would carry their previous contents. Bank A and the board are not passed,
    // as they belong to the slot files.
    gutil_save_store_p1(&image->settings, &image->bank_b, &image->bank_c);
    free_block(S.file_buffer);
    uint32_t size = 0;
    S.file_buffer = gutil_save_record_pack(&size);
    if (!S.file_buffer) {
        plt_log("engb save: the save file is not written");
        // A request of no operation: the job refuses it with a result, so the screen goes on.
        q.kind = kSaveKindRemove + 1;
        return g_job->start(&q);
    }
    if (S.header) memcpy(S.header, S.file_buffer, kSharedHeadSize);
    // The request points at the screen's buffer, which is kept until a later file request frees
    // it.
    q.data = S.file_buffer;
    q.data_size = size;
    texts(q, {1, 2, 3});
    return g_job->start(&q);
}

bool engb_save_request_file_read() {
    BSaveScreen& S = engb_save_screen;
    free_block(S.file_buffer);
    free_block(S.unpacked);
    SaveRequest& q = request(kSaveKindRead, kEngbSaveFileNumber);
    save_file_name(q);
    if (S.header) put32(S.header, kReadSize);
    q.data_size = kReadSize;
    q.caller_bytes[2] = 1;
    return g_job->start(&q);
}

bool engb_save_request_keep_aside(const uint8_t* file, uint32_t size) {
    BSaveScreen& S = engb_save_screen;
    if (!file || !size) return false;
    // The copy comes before the reset because file may lie in the buffer the reset gives up. If
    // the allocation fails, the function returns with the job and the request untouched.
    uint8_t* copy = (uint8_t*)gmem_alloc_aligned(16, size);
    if (!copy) return false;
    memcpy(copy, file, size);
    g_job->reset();   // the read's buffer goes with the job
    S.file_buffer = copy;
    SaveRequest& q = request(kSaveKindWrite, kEngbSaveFileNumber);
    engb_save_aside_name(q.file_name, sizeof q.file_name);
    q.data = copy;
    q.data_size = size;
    texts(q, {1, 2, 3});
    plt_log("engb save: the save file %s failed its checks; kept aside as %s before a fresh one is written",
            gsys_data().shared_save_file, q.file_name);
    return g_job->start(&q);
}

bool engb_save_request_slot_write(int32_t row, int32_t slot) {
    if (!slot_ok(slot, "write")) return false;
    SaveRequest& q = request(kSaveKindWrite, slot + kEngbSlotFileBase);
    engb_save_slot_name(slot, q.file_name, sizeof q.file_name);
    // Here the code is made from the row, while the file number is made from the slot: row 3 in
    // slot 7 gives code 102 and file 106.
    gutil_save_record.resume_code = row + kEngbSlotFileBase;
    BSlotDirectory& d = *engb_slot_directory;
    // The slot remembers its row, and both counts move to it. The quick load opens the list at
    // unused, so it finds the slot saved last.
    d.start_position = d.unused = d.order[slot] = (uint8_t)row;
    memset(d.title[slot], 0, sizeof d.title[slot]);
    memset(d.text_b[slot], 0, sizeof d.text_b[slot]);
    memset(d.text_c[slot], 0, sizeof d.text_c[slot]);
    const auto* s = (const char*)engb_settings;
    strncpy(d.title[slot], s + kSetTitle, sizeof d.title[slot] - 1);
    strncpy(d.text_b[slot], s + kSetPlace, sizeof d.text_b[slot] - 1);
    // Copied as raw bytes, because the detail can hold 16-bit codes in which a zero byte need not
    // end the text.
    memcpy(d.text_c[slot], s + kSetDetail, sizeof d.text_c[slot]);
    // Must follow the directory changes, since the build copies the directory into the image. It
    // also brings in bank A and the board, the 3,556 bytes the request then points at.
    engb_part_save_build(0);
    q.data = engb_part_save_slots(0);
    q.data_size = kEngbSlotAreaSize;
    q.caller_word_b = 2;
    q.commit_with_next = 1;   // with the save file that names it
    texts(q, {4, 5, 1, 2, 3, 7, 6, 8});
    const bool started = g_job->start(&q);
    // A start that fails empties the record, so no row is left looking as if it were being
    // written.
    engb_list_writing = started ? EngbListWriting{row, slot} : EngbListWriting{};
    return started;
}

// The row is ignored; the slot alone picks the file.
bool engb_save_request_slot_read(int32_t, int32_t slot) {
    if (!slot_ok(slot, "read")) return false;
    SaveRequest& q = request(kSaveKindRead, slot + kEngbSlotFileBase);
    engb_save_slot_name(slot, q.file_name, sizeof q.file_name);
    q.caller_bytes[2] = 1;
    q.data = engb_game_bank;
    q.data_size = kEngbSlotAreaSize;
    texts(q, {5, 7, 8});
    return g_job->start(&q);
}

bool engb_save_request_slot_delete(int32_t row, int32_t slot) {
    if (!slot_ok(slot, "removal")) return false;
    SaveRequest& q = request(kSaveKindRemove, 0);
    engb_save_slot_name(slot, q.file_name, sizeof q.file_name);
    // The live directory is copied into the image first because the next call clears the slot in
    // the image's copy. In the other order the copy would bring the deleted slot back.
    engb_part_save_store_bank_c();
    engb_part_save_set_mark(row, slot);
    q.slot_number = (uint32_t)(slot + kEngbSlotFileBase);
    q.commit_with_next = 1;
    texts(q, {5, 7, 6, 8});
    return g_job->start(&q);
}
