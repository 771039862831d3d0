// Engine C's save and load scene (scene 7): the slot list for loading, saving and deleting, the
// system-file check at start-up, the system-file writes after a change, one save job at a time.
// Its return scene and mode are the two scene words that callers set before they request it.
#include <cstring>

#include "game/app/texture_registry.h"
#include "game/engine_b/draw.h"
#include "game/engine_c/p2_data.h"
#include "game/engine_c/scenes/chart.h"
#include "game/engine_c/scenes/key_row.h"
#include "game/engine_c/scenes/play.h"
#include "game/engine_c/scenes/save.h"
#include "game/engine_c/scenes/title.h"
#include "game/foundation/heaps.h"
#include "game/util/overlay_request.h"
#include "game/util/sound_table.h"
#include "game/util/sys_setup.h"
#include "platform_modules/plt.h"

uint8_t cscene_continue_flag;

namespace {

CSaveScene& S = cscene_save;

void list_draw_default(CList* l, const CSlotDirectory* d, const uint8_t* info) { engc_part_list_draw(l, d, info); }
const CSaveListOps kPartsList = {engc_part_list_step, list_draw_default, engc_part_list_open, engc_part_list_target};
const CSaveListOps* g_list = &kPartsList;

SaveJob* job() { return gutil_sys_object(); }
CSlotDirectory& dir() { return engc_system_record->directory; }
int32_t& mode() { return cscene_word_b; }
int32_t return_scene() { return cscene_word_a; }

void draw_list() { g_list->draw(cscene_save_list(), &dir(), (const uint8_t*)engc_system_record); }

// The keys of the list while it browses, below its detail box. Under its question and its stored
// notice (which name their own keys), and while a pick is stored or read, they stay and wait, grey.
void draw_list_keys() {
    const CList* l = cscene_save_list();
    const char* const* t = p2_data().save.key_texts;
    SceneKey keys[3];
    int32_t n = 0;
    bool waiting = false;
    const uint8_t state = engc_part_list_state(l);
    // A row just written counts once it has grown in.
    const int32_t rows = l->count - (state == 3 || state == 6 ? 1 : 0);
    switch (state) {
    case 0:   // a pick to load, the list set to open afresh
    case 2:
    case 3:
    case 4:
        if (!l->rows[0].arrived || !l->count) return;
        waiting = true;
        break;
    case 9:   // backed out of its rows: the keys stay while the list fades
        if (!l->count) return;
        [[fallthrough]];
    case 6:   // the row just written grows in under the cursor, which stays: so do they
    case 1:
        if (!l->rows[0].arrived || l->scroll_delta) return;
        break;
    default:
        return;
    }
    if (rows > 1) keys[n++] = {{kKeyUp, kKeyDown}, t[0]};   // one row: nothing to choose among
    keys[n++] = {{kKeyA, kKeyNone}, t[mode() == 0 ? 1 : mode() == 2 ? 3 : 2]};
    keys[n++] = {{kKeyB, kKeyNone}, t[4]};
    // 2 units under the detail box's frame line (to 255), at the size that leaves it 3 units clear
    // of the screen's bottom edge.
    cscene_key_row_draw(keys, n, 24, 257, 4700, p2_data().parts.colour_list, -5, waiting);
}

void draw_list_and_keys() {
    draw_list();
    draw_list_keys();
}

bool any_slot_used() {
    for (int s = 0; s < kEngcSlots; s++)
        if (dir().used[s] & 1) return true;
    return false;
}

void leave_for(int32_t scene) {
    S.next_scene = scene;
    S.phase = 2;
    S.sub_step = 0;
}

// A job that could not be started and has not ended either leaves nothing to wait for.
void wait_for(bool started, const char* what) {
    if (started || gsys_save_request_is_done(job())) {
        S.state = 3;
        return;
    }
    plt_log("engc save: the %s could not be started", what);
}

void job_done() {
    if (mode() == 4) mode() = S.saved_mode;
    S.state = 1;
}

void reset_and_continue() {
    gsys_save_request_reset(job());
    job_done();
}

// The system file is written next; mode `from` comes back once it is.
void commit_next(int32_t from) {
    S.saved_mode = from;
    mode() = 4;
    S.state = 1;
}

// A write that the storage failed goes to error state 7; any other result back to the mode.
void write_failed_or_continue(uint32_t r) {
    if (r == 4 || r == kSaveWriteFailed) {
        gsys_save_request_reset(job());
        S.state = 7;
    } else {
        reset_and_continue();
    }
}

void load_background() {
    const char* name = p2_data().save.background;
    uint64_t size = 0;
    void* block = name ? c_file_load(name, &size) : nullptr;
    engc_slot_drop(&S.background);
    if (!block) return;
    RefHandle made{};
    engc_parts_make_texture(&made, 5, name, block, size);
    gutil_handle_copy_assign(&S.background, &made);
    handle_release(&made);
    gmem_free(block);
}

void draw_background() {
    engb_draw_ops().sprite(&S.background, 0xFFFFFFFFu, 1, 1, 0, 0, 6500.0f, 1920.0f, 1080.0f, 0, 0, 1920.0f, 1080.0f);
}

// Before a loaded game bank is installed.
void reset_modules() {
    engc_part_fx_stop_all();
    engc_part_planes_clear();
    gutil_reset_global_record();
    engc_part_layers_reset();
    cscr_clear_block_a();
    gutil_snd_reset();
    engc_part_clear_a();
}

void restore_script() {
    const CGameBank& b = *engc_state_bank;
    cscene_reset_common();
    cscene_play_set_scenario(b.program_number & 0xFF);
    cscene_play_set_script(b.resume_script);
    cscene_play_request_reload();
    cscr_apply_state_commands(0, b.resume_script, b.resume_message);
}

void enter() {
    S.last_result = 0;
    if (!cscene_work_block) {
        cscene_work_block = gmem_alloc_aligned(16, 12);
        if (cscene_work_block) memset(cscene_work_block, 0, 12);
    }
    S.state = 1;
    if (!S.job_reset_done) {
        gsys_save_request_reset(job());
        S.job_reset_done = 1;
    }
    CGameBank* b = engc_state_bank;
    if (b) {
        b->resume_script = cscr_system.contexts[0].script_id;
        b->resume_message = cscr_context_last_message(0);
    }
    engc_play_clock_enable(0);
    S.phase = S.sub_step = S.frame_counter = S.spare = 0;
    if (mode() == 6 && b) {
        b->start_word = 2;
        b->resume_script = b->resume_message = 0;
    }
    if (mode() != 3 && mode() != 4) load_background();
    // The list opens afresh in this entry's mode.
    engc_part_list_reset_state(cscene_save_list());
}

// The start record and the title learn whether a slot is used: with one the title opens on its
// second item, Continue.
void report_saves() {
    const bool any = any_slot_used();
    cscene_start_set_saves_exist(any);
    ctitle_set_main_cursor(any ? 1 : 0);
}

void enter_phase() {
    S.phase = 1;
    if (cscene_continue_flag && mode() == 0) return;
    cscene_chart_set_switches(1);
    if (cscene_work_byte) return;
    cscene_work_byte = 1;
    if (!gutil_any_flag_4to6()) return;
    if (gutil_save_record.has_data[2]) {
        // Engine C's section came with the shared record: take it and go on without running the mode.
        cscene_save_load_merge();
        report_saves();
        leave_for(return_scene());
        return;
    }
    mode() = 5;
}

void start_list_job(const CListResult& p) {
    switch (mode()) {
    case 0:
        wait_for(cscene_save_request_read_slot(p.index, p.slot), "slot read");
        break;
    case 2:
        wait_for(cscene_save_request_delete_slot(p.index, p.slot), "slot delete");
        break;
    default:
        wait_for(cscene_save_request_write_slot(p.index, p.slot), "slot write");
        break;
    }
}

void list_mode() {
    switch (S.sub_step) {
    case 0:
        cscr_set_draw_colour(0, 0, 0, 0, 30);
        S.sub_step = 1;
        break;
    case 1: {
        CListResult pick{};
        g_list->step(cscene_save_list(), mode(), &dir(), &pick);
        draw_list_and_keys();
        if (pick.empty) {
            S.sub_step = 2;
        } else if (pick.done) {
            start_list_job(pick);
            if (mode() == 0) S.sub_step = 2;
        }
        break;
    }
    case 2:
        draw_list_and_keys();
        if (S.frame_counter == 0) cscr_set_draw_colour(0, 0, 0, 255, 30);
        if (S.frame_counter == 30) {
            S.frame_counter = 0;
            S.sub_step = 3;
        }
        S.frame_counter++;
        break;
    case 3:
        if (mode() == 0 && S.last_result == kSaveOk) {
            leave_for(engc_state_bank->start_word);
            if (S.next_scene == 3) restore_script();
        } else {
            leave_for(return_scene());
        }
        break;
    default:
        break;
    }
}

void continue_sequence() {
    if (S.sub_step == 0) {
        CListResult pick{};
        g_list->open(cscene_save_list(), &dir());
        g_list->pick(cscene_save_list(), &dir(), &pick);
        wait_for(cscene_save_request_read_slot(pick.index, pick.slot), "slot read");
        S.sub_step = 1;
        return;
    }
    cscene_continue_flag = 0;
    engc_slot_drop(&S.background);
    S.phase = S.sub_step = 0;
    // Straight on to the loaded game's scene, or back when nothing was loaded.
    const int32_t next = S.last_result == kSaveOk ? engc_state_bank->start_word : return_scene();
    S.next_scene = next;
    engc_request_handler(next);
    if (S.last_result == kSaveOk && next == 3) restore_script();
}

void run_mode() {
    switch (mode()) {
    case 0:
    case 1:
    case 2:
    case 6:
    case 7:
        list_mode();
        break;
    case 3:
        if (S.sub_step == 0) {
            wait_for(cscene_save_request_read_system(), "system-file read");
            S.sub_step = 1;
        } else {
            report_saves();
            leave_for(return_scene());
        }
        break;
    case 4:
        if (S.saved_mode != 3) draw_list_and_keys();
        if (!cscene_save_request_write_system() && !gsys_save_request_is_done(job())) {
            // Nothing was packed or started: the save data stays as it is, as after a failed write.
            plt_log("engc save: the system file is not written this time");
            cscene_save_release_system_data();
            job_done();
            return;
        }
        S.state = 3;
        break;
    case 5:
        if (S.sub_step == 0) {
            wait_for(cscene_save_request_write_system(), "system-file write");
            S.sub_step = 1;
        } else {
            leave_for(return_scene());
        }
        break;
    default:
        leave_for(return_scene());
        break;
    }
}

// A slot read that succeeded: only a whole game bank is installed, and only then are the modules
// reset for it; a refused file leaves everything as it was.
void take_slot() {
    const auto* data = (const uint8_t*)gsys_save_request_data(job());
    const uint32_t size = gsys_save_request_size(job());
    if (!cscene_save_slot_acceptable(data, size)) {
        S.last_result = kSaveDamaged;
        return;
    }
    reset_modules();
    cscene_save_take_slot(data, size);
    cscene_chart_state_restore();
}

void complete() {
    const uint32_t r = S.last_result;
    switch (mode()) {
    case 1:
    case 6:
    case 7:
        if (r == kSaveOk) {
            gsys_save_request_reset(job());
            CListResult pick{};
            g_list->pick(cscene_save_list(), &dir(), &pick);
            if (pick.slot >= 0 && pick.slot < kEngcSlots) dir().used[pick.slot] |= 1;
            commit_next(mode());
        } else {
            write_failed_or_continue(r);
        }
        break;
    case 0:
        if (r == kSaveOk) take_slot();
        reset_and_continue();
        break;
    case 2:
        if (r == kSaveOk) {
            gsys_save_request_reset(job());
            commit_next(2);
        } else {
            reset_and_continue();
        }
        break;
    case 4:
    case 5:
        cscene_save_release_system_data();
        if (r == kSaveDamaged || r == kSaveMissing || r == kSaveEnsureFailed)
            S.state = 5;
        else
            write_failed_or_continue(r);
        break;
    case 3:
        if (S.aside_pending) {
            // The refused file is kept aside (or could not be): a fresh one follows only once it is.
            S.aside_pending = 0;
            cscene_save_release_system_data();
            gsys_save_request_reset(job());
            S.state = 1;
            if (r != kSaveOk) {
                plt_log("engc save: the refused system file could not be kept aside (result %u); no fresh one "
                        "is written over it",
                        r);
            } else if (!gutil_save_record.has_data[2]) {
                commit_next(3);
            }
        } else if (r == kSaveNoResult || r == kSaveMissing) {
            plt_log("engc save: no system file yet; a fresh one is written");
            gsys_save_request_reset(job());
            commit_next(3);
        } else if (r == kSaveDamaged || r == kSaveEnsureFailed) {
            S.state = 5;
        } else {
            S.state = 6;
        }
        break;
    default:
        reset_and_continue();
        break;
    }
}

// A system file read at the start-up check.
void take_over() {
    const auto* data = (const uint8_t*)gsys_save_request_data(job());
    const uint32_t size = gsys_save_request_size(job());
    if (data && cscene_save_take_system(data, size) == kEngcSystemFileRejected) {
        // Kept aside before anything is written over it; the aside write's end decides what follows.
        cscene_save_request_keep_aside(data, size);
        if (S.aside_pending) {
            S.state = 3;
            return;
        }
        plt_log("engc save: the refused system file stays as it is; no fresh one is written");
        reset_and_continue();
        return;
    }
    reset_and_continue();
    if (!gutil_save_record.has_data[2]) commit_next(3);
}

// Error states 5 and 7: logged, the job reset, then on as after any other failed job (back to the
// list, or leaving in the modes that leave).
void error_state() {
    plt_log("engc save: the save job failed with result %u in mode %d (state %d)", S.last_result, (int)mode(),
            (int)S.state);
    reset_and_continue();
}

void run_phase() {
    switch (S.state) {
    case 1:
        if (cscene_continue_flag && mode() == 0)
            continue_sequence();
        else
            run_mode();
        break;
    case 3:
        if (return_scene() || S.next_scene) draw_list_and_keys();
        if (gsys_save_request_is_done(job())) {
            S.last_result = gsys_save_request_result(job());
            complete();
        }
        break;
    case 5:
    case 7:
        error_state();
        break;
    case 6:
        if (mode() == 3) take_over();
        break;
    default:
        break;
    }
}

void leave_phase() {
    S.phase = 0;
    cscene_chart_set_switches(0);
    cscene_chart_hide_objects();
    plt_log("engc save: on to scene %d", (int)S.next_scene);
    engc_request_handler(S.next_scene);
    engc_slot_drop(&S.background);
}

}  // namespace

void cscene_save_list_ops_set(const CSaveListOps* ops) { g_list = ops ? ops : &kPartsList; }

void cscene_save_step(int32_t step) {
    if (step == 0) enter();
    if (S.background.obj) draw_background();
    switch (S.phase) {
    case 0:
        enter_phase();
        break;
    case 1:
        run_phase();
        break;
    case 2:
        leave_phase();
        break;
    default:
        break;
    }
}
