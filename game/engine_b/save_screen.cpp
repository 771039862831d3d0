// Engine B's save data screen (screens 10 and 11): its entry, which takes over Engine B's region
// of the game save buffer once, and its phase machine: 1 runs the mode's step, 3 waits for the save
// job and acts on its result, 5 handles a failed job, 6 takes a read save file over, 7 stops.
#include <cstring>

#include "game/engine_b/engb_list.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/save.h"
#include "game/engine_b/scenes.h"
#include "game/foundation/heaps.h"
#include "game/save/shared_record.h"
#include "game/services/gsys_data.h"
#include "platform_modules/plt.h"

// Drives the save screen as a mode (which save task) crossed with a phase (how far its job has
// come), both held in engb_save_screen. engb_save_screen_enter puts the phase at run, and
// engb_save_screen_update then does one phase per call: the mode's step, the wait for the job, and
// the reaction to its result. Writing a fresh image borrows mode 1 and parks the interrupted mode
// in saved_mode, which engb_save_screen_resume brings back. Data from the job must be used or
// copied before the job is reset.
BSaveScreen engb_save_screen;
uint8_t quick_load_flag;
int32_t engb_any_slot_used;

namespace {

int32_t engb_word_b;

BSaveScreen& S = engb_save_screen;

const EngbSaveJobOps& job() { return engb_save_job(); }

// Takes the pointer by reference and nulls it, so a second call on the same field does nothing.
void free_block(uint8_t*& p) {
    if (p) gmem_free(p);
    p = nullptr;
}

// Bit 0 of byte 5 in the game save buffer decides whether Engine B's region counts as filled. It
// must be tested before that region is relied on.
bool engb_region_present() { return engb_game_save_buffer[5] & 1; }

void take_region() { memcpy(engb_part_save_image(), engb_game_save_buffer + kEngbRecordRegion, kEngbRecordRegionSize); }

// A fresh image, written next; the screen comes back to the current mode afterwards.
void write_fresh() {
    engb_part_save_build(0);
    // The mode is parked before it is overwritten. Called in mode 0, this leaves saved_mode 0 and
    // mode 1, and the end of the write returns to 0. Called in mode 1 it would park 1, and the
    // resume would stay in the write.
    S.saved_mode = S.mode;
    S.mode = 1;
    S.phase = kSavePhaseRun;
    job().reset();
}

void step_mode() {
    // The table is indexed by mode, so its order is fixed: 0 boot load, 1 to 3 the three writes, 4
    // load, 5 save, 6 delete. A mode outside 0 to 6 runs no step.
    static void (*const steps[7])() = {engb_save_boot_load_step,  engb_save_write_now_step, engb_save_write_fade_step,
                                       engb_save_write_return_step, engb_save_load_step,     engb_save_save_step,
                                       engb_save_delete_step};
    if (S.mode >= 0 && S.mode <= 6) steps[S.mode]();
}

void slot_list_draw() {
    if (S.return_a || S.return_b) engb_list_draw(engb_save_slot_list(), engb_slot_directory, engb_settings);
}

// The job that wrote a failed save file aside has ended: a fresh file may replace it only when
// the copy is safe.
void aside_done(uint32_t r) {
    S.aside = 0;
    free_block(S.file_buffer);
    // Both outcomes clear job_result, so the result of the earlier load is not left behind. Only a
    // successful copy leads on to a write over the original name.
    if (r == kSaveOk) {
        S.job_result = 0;
        write_fresh();
        return;
    }
    plt_log("engb save: keeping the failed save file aside failed (result %u); it is left as it is", r);
    job().reset();
    S.job_result = 0;
    engb_save_screen_resume();
}

void job_finished() {
    const int32_t r = S.job_result;
    switch (S.mode) {
    case 0:
        // Results 0 and 6 go straight to a fresh image. Result 7, or 3 without data, goes to the
        // failed phase, and everything else is handed to the decode phase, which judges the bytes
        // themselves.
        if (r == 0 || r == 6) {
            write_fresh();
        } else if (r == 7 || (r == 3 && !job().data())) {
            S.phase = kSavePhaseFailed;
        } else {
            // A file larger than the read takes is checked like any other before it is given up.
            S.file_buffer = (uint8_t*)job().data();
            S.phase = kSavePhaseDecode;
        }
        return;
    case 1:
    case 2:
    case 3:
        if (r == 1) {
            free_block(S.file_buffer);
            job().reset();
            engb_save_screen_resume();
        } else if (r == 3 || r == 6 || r == 7) {
            S.phase = kSavePhaseFailed;
        } else if (r == 4 || r == 5) {
            // No step runs in the stopped phase, because the update's switch has no case for it.
            // The screen stays idle until something else sets the phase, as a new entry does.
            job().reset();
            S.phase = kSavePhaseStopped;
        } else {
            job().reset();
            engb_save_screen_resume();
        }
        return;
    case 4:
        if (r == 1) {
            const uint32_t n = job().size();
            // The slot area is overwritten only by a file of exactly its size. Any other size
            // turns the result into kSaveDamaged and leaves the slots in memory untouched.
            if (n == kEngbSlotAreaSize && job().data()) {
                memcpy(engb_part_save_slots(0), job().data(), n);
            } else {
                plt_log("engb save: a slot file of %u bytes, not %u, is refused; the game is left as it is", n,
                        kEngbSlotAreaSize);
                S.job_result = kSaveDamaged;
            }
        }
        job().reset();
        engb_save_screen_resume();
        return;
    case 5:
        job().reset();
        // This clears the list's writing mark on every result but 1, before the branches below
        // choose where to go.
        if (r != 1) engb_list_writing = {};
        if (r == 1) {
            BListPick pick = {};
            engb_list_pick(engb_save_slot_list(), engb_slot_directory, &pick);
            if (pick.record >= 0 && pick.record < kEngbSlots) engb_slot_directory->used[pick.record] = 1;
            engb_part_save_store_bank_c();
            // A saved slot is followed by a write in mode 1, with 5 parked for the way back. The
            // phase is still wait here, and engb_save_screen_enter is what puts it back to run.
            S.saved_mode = 5;
            S.mode = 1;
            engb_screen = kEngbScreenSave;
        } else if (r == 4 || r == 5) {
            S.phase = kSavePhaseStopped;
        } else {
            engb_save_screen_resume();
        }
        return;
    case 6:
        job().reset();
        if (r == 1) {
            S.saved_mode = 6;
            S.mode = 1;
            engb_screen = kEngbScreenSave;
        } else {
            engb_save_screen_resume();
        }
        return;
    default: return;
    }
}

void phase_wait() {
    slot_list_draw();
    if (S.return_a || S.return_b) engb_list_draw_waiting_keys(engb_save_slot_list());
    if (!job().is_done()) return;
    const uint32_t r = job().result();
    // This test must come before job_finished. The mode is still 0 while the copy is written, so a
    // result of 1 would otherwise be taken for a loaded file and sent to decode.
    if (S.aside) return aside_done(r);
    S.job_result = (int32_t)r;
    job_finished();
}

void phase_failed() {
    switch (S.job_result) {
    // Result 3 gives the job up: a write in mode 1 falls back to its saved mode. Results 6 and 7
    // keep the mode, so the next update runs the same step again.
    case 3:
        job().reset();
        engb_save_screen_resume();
        return;
    case 4:
    case 5:
    case 6:
    case 7:
        S.phase = kSavePhaseRun;
        job().reset();
        return;
    default: job().reset(); return;
    }
}

void phase_decode() {
    if (S.mode != 0) return;
    free_block(S.unpacked);
    // An empty file holds nothing to keep: it counts as none.
    if (S.file_buffer && job().size() > 0) {
        S.unpacked = (uint8_t*)gmem_alloc_aligned(16, kSharedRecordSize);
        if (!S.unpacked) plt_fatal("engb save: the game heaps have no room to unpack the save file");
        if (!gutil_save_record_unpack(S.file_buffer, job().size(), (SharedSaveRecord*)S.unpacked)) {
            // Nothing is written before the failed file is safe under another name.
            const uint8_t* failed = S.file_buffer;
            // The bytes belong to the job, not to the game heap. With the field nulled, free_block
            // in aside_done cannot pass them to gmem_free.
            S.file_buffer = nullptr;
            free_block(S.unpacked);
            if (engb_save_request_keep_aside(failed, job().size())) {
                S.aside = 1;
                S.phase = kSavePhaseWait;
                return;
            }
            plt_log("engb save: the failed save file %s could not be kept aside; it is left as it is",
                    gsys_data().shared_save_file);
            S.job_result = 0;
            job().reset();
            engb_save_screen_resume();
            return;
        }
        // The whole shared record is replaced first, since take_region then copies Engine B's part
        // out of that buffer.
        memcpy(engb_game_save_buffer, S.unpacked, kSharedRecordSize);
        take_region();
    }
    S.file_buffer = nullptr;   // the job's
    free_block(S.unpacked);
    job().reset();
    engb_save_screen_resume();
    // This comes after the resume because write_fresh sets mode and phase itself. A good file
    // without Engine B's region, or an empty one, ends up here.
    if (!engb_region_present()) write_fresh();
}

}  // namespace

// Clearing first_entry_done makes the next entry look at the region again. job_reset_done is left
// alone, so the job is not reset a second time on entry.
void engb_part_free_a() {
    free_block(S.header);
    S.step = S.sub_step = S.follow_up = 0;
    S.timer = 0;
    S.return_a = S.return_b = 0;
    S.mode = S.saved_mode = 0;
    S.first_entry_done = 0;
}

bool engb_save_screen_enter() {
    S.job_result = 0;
    if (!S.header) {
        S.header = (uint8_t*)gmem_alloc_aligned(16, kSharedHeadSize);
        if (!S.header) plt_fatal("engb save: the game heaps have no room for the save file head");
        memset(S.header, 0, kSharedHeadSize);
    }
    S.phase = kSavePhaseRun;
    if (!S.job_reset_done) {
        job().reset();
        S.job_reset_done = 1;
    }
    engb_save_describe();
    engb_screen = kEngbScreenSave + 1;
    engb_set_word_a(0);
    if (S.first_entry_done) return true;
    S.first_entry_done = 1;
    if (!gutil_any_flag_4to6()) return true;
    // This part runs once until engb_part_free_a. A filled region is adopted and the function
    // returns false, its only false return; otherwise a fresh image is built and mode 2 is set to
    // write it.
    if (engb_region_present()) {
        take_region();
        engb_save_take_image();
        return false;
    }
    engb_part_save_build(0);
    S.mode = 2;
    return true;
}

void engb_save_screen_update() {
    engb_set_word_b(0);
    switch (S.phase) {
    case kSavePhaseRun:
        if ((quick_load_flag & 1) && S.mode == 4) engb_save_quick_load_step();
        else step_mode();
        return;
    case kSavePhaseWait: phase_wait(); return;
    case kSavePhaseFailed: phase_failed(); return;
    case kSavePhaseDecode: phase_decode(); return;
    default: return;
    }
}

void engb_save_screen_resume() {
    // Only mode 1 has a parked mode. Every other mode is kept and simply runs its step again.
    if (S.mode == 1) S.mode = S.saved_mode;
    S.phase = kSavePhaseRun;
}

void engb_save_screen_set_return_a(int32_t screen) { S.return_a = screen; }
void engb_save_set_return_b(int32_t screen) { S.return_b = screen; }
void engb_save_mode_boot() { S.mode = 0; }
void engb_save_mode_write_return() { S.mode = 3; }
void engb_save_mode_load() { S.mode = 4; }
void engb_save_mode_save(int32_t word) {
    S.mode = 5;
    // Only the low 16 bits are kept, so 70000 would be stored as 4464.
    engb_game_bank->scene_word = (int16_t)word;
}
void engb_save_mode_delete(int32_t follow_up) {
    S.mode = 6;
    S.follow_up = (uint8_t)follow_up;
}
int32_t engb_save_mode() { return S.mode; }
// The title reads the report: with a used slot it opens on its second item, Continue.
void engb_save_set_any_used(int32_t v) {
    engb_any_slot_used = v;
    engb_title_set_cursor(v ? 1 : 0);
}
int32_t engb_part_return_one() { return 1; }
void engb_set_word_b(int32_t v) { engb_word_b = v; }
