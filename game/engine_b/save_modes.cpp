// The save data screen's seven modes, one step function each, run in phase 1: the boot read (0),
// the save file writes (1 at once, 2 with fades, 3 then a return screen) and the load, save and
// delete screens (4, 5, 6) over the slot list; and the quick load of the last saved slot.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/engine_b/engb_list.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/save.h"
#include "game/engine_b/scenes.h"
#include "game/util/file_calls.h"
#include "game/util/sound_table.h"


namespace {

BSaveScreen& S = engb_save_screen;
constexpr int32_t kFadeFrames = 30, kRingFrames = 60, kRingX = 280, kRingY = 232, kRingZ = 200;
constexpr int32_t kWidget = 5, kFlagExtrasSeen = 2400;

void fade_in() { bscr_set_draw_colour(0, 0, 0, 0, kFadeFrames); }
void fade_out() { bscr_set_draw_colour(0, 0, 0, 255, kFadeFrames); }

// One frame of a 30-frame wait; true on the frame it ends.
bool waited() { return ++S.timer >= kFadeFrames; }

void done() { S.step = S.sub_step = 0; }

void give_back_picture() {
    engb_part_widgets_restore();
    engb_part_set_flag_c(1);
}

void leave_to(int32_t screen) {
    engb_screen = screen;
    give_back_picture();
    done();
}

BRecordList* list() { return engb_save_slot_list(); }
void list_draw() { engb_list_draw(list(), engb_slot_directory, engb_settings); }

BListPick list_step(int32_t mode) {
    BListPick r = {};
    engb_list_step(list(), mode, engb_slot_directory, &r);
    list_draw();
    return r;
}

// A list step of the save and delete screens, which stay on it across their jobs: a choice starts
// the request, a cancel goes on to the closing step.
void keep_choosing(int32_t mode, bool (*request)(int32_t row, int32_t slot)) {
    const BListPick r = list_step(mode);
    if (r.closed) {
        S.step = (uint8_t)(S.step + 1), S.sub_step = 0;
    } else if (r.flag) {
        request(r.position, r.record);
        S.phase = kSavePhaseWait;
    }
}

int32_t bank_a_word(size_t offset) {
    int32_t v;
    memcpy(&v, (const uint8_t*)engb_game_bank + offset, 4);
    return v;
}

// Steps 0 and 1 of the boot read and of the faded write: a fade in, then the job, with the fade
// out of step 2 started in the same frame.
bool fade_then(bool (*start)()) {
    if (S.step == 0) {
        if (S.sub_step == 0) {
            S.sub_step = 1;
        } else if (S.sub_step == 1) {
            fade_in();
            S.timer = 0;
            S.sub_step = 2;
        } else if (waited()) {
            S.sub_step = 0;
            S.step = 1;
        }
        return false;
    }
    if (S.step == 1) {
        if (S.sub_step != 0) return false;
        start();
        S.step = 2;
        S.sub_step = 0;
        S.phase = kSavePhaseWait;
    }
    if (S.step != 2) return false;
    if (S.sub_step == 0) {
        fade_out();
        S.timer = 0;
        S.sub_step = 1;
        return false;
    }
    if (!waited()) return false;
    done();
    engb_screen = kEngbScreenTitle;
    return true;
}

// Step 0 of the slot screens; true when they are open. The list opens as the fade in starts, so
// that its rows, cursor and keys fade in with the picture.
bool opening(int32_t mode) {
    const P1Data& d = p1_data();
    switch (S.sub_step) {
    case 0:
        // A list left closed by an earlier cancel opens afresh.
        engb_list_reset(list());
        engb_part_widget_set_image(kWidget, d.save_picture);
        S.sub_step = 1;
        return false;
    case 1:
        if (engb_part_widget_is_free(kWidget) != 1) return false;
        engb_part_widget_set_colour(kWidget, d.save_fade_in, 0);
        fade_in();
        engb_part_widgets_save();
        engb_part_set_flag_c(0);
        S.timer = 0;
        S.sub_step = 2;
        {
            BListPick r = {};
            engb_list_step(list(), mode, engb_slot_directory, &r);
        }
        list_draw();
        engb_list_draw_keys(list());
        return false;
    default:
        list_draw();
        engb_list_draw_keys(list());
        if (!waited()) return false;
        S.sub_step = 0;
        return true;
    }
}

// The fade-out step of the slot screens; true when it has ended.
bool closing() {
    // The list fades out with its picture, its cursor and keys with it.
    list_draw();
    engb_list_draw_leaving(list());
    if (S.sub_step == 0) {
        fade_out();
        S.timer = 0;
        S.sub_step = 1;
        return false;
    }
    if (!waited()) return false;
    engb_part_widget_set_colour(kWidget, p1_data().save_fade_out, 0);
    return true;
}

// The parts cleared and the slot's game taken; false when the game resumes at the extras.
bool take_loaded_game() {
    engb_part_widgets_reset();
    engb_part_layers_reset();
    engb_part_panels_reset();
    engb_part_objects_reset();
    gutil_snd_reset();
    engb_part_clear_a();
    engb_part_save_load_slot(0);
    if (engb_game_bank->scene_word == kResumeScript) {
        bscr_select_program(0);
        bscr_stub_one(0, ((const uint8_t*)engb_game_bank)[kBankASceneId]);
        return true;
    }
    if (!engb_test_flag(kFlagExtrasSeen)) engb_set_flag(kFlagExtrasSeen, 1);
    leave_to(kResumeExtras);
    return false;
}

void restart_loaded_script() {
    bscr_stub_zero(0);
    engb_part_save_call_a(0);
    engb_part_script_restart(bank_a_word(kBankAProgram));
    engb_part_script_runner_run();
    leave_to(200);
    engb_apply_config();
    gutil_nop_b();
}

}  // namespace

void engb_save_boot_load_step() {
    if (!fade_then(engb_save_request_file_read)) return;
    if (S.job_result != 1) return engb_save_set_any_used(0);
    engb_save_take_image();
    gutil_nop_b();
}

void engb_save_write_now_step() {
    if (S.return_a || S.return_b) list_draw(), engb_list_draw_waiting_keys(list());
    engb_save_request_file_write();
    S.phase = kSavePhaseWait;
}

void engb_save_write_fade_step() {
    if (fade_then(engb_save_request_file_write)) engb_save_set_any_used(0);
}

void engb_save_write_return_step() {
    if (S.step == 0) {
        engb_part_save_build(0);
        engb_save_request_file_write();
        S.step = 1;
        S.sub_step = 0;
        S.phase = kSavePhaseWait;
        return;
    }
    done();
    // With no screen to return to the title comes, from a clean slate as on every other way there:
    // what the screens before left behind (the paused effects of the game menu the options were
    // opened from, the story's pictures) would hide the title's own.
    if (S.return_b == 0) engb_part_reset_100();
    else engb_screen = S.return_b;
}

void engb_save_load_step() {
    switch (S.step) {
    case 0:
        if (opening(4)) S.step = 1;
        return;
    case 1: {
        const BListPick r = list_step(4);
        if (r.closed) {
            S.step = 2, S.sub_step = 0;
        } else if (r.flag) {
            engb_save_request_slot_read(r.position, r.record);
            S.phase = kSavePhaseWait;
            S.step = 2, S.sub_step = 0;
        }
        return;
    }
    case 2:
        if (!closing()) return;
        if (S.job_result == 1) S.step = 3;
        else leave_to(S.return_a);
        return;
    case 3:
        S.step = 4;
        S.ring_counter = 0;
        return;
    case 4:
        engb_draw_ring(kRingX, kRingY, kRingZ, 100);
        if (S.ring_counter < kRingFrames) {
            S.ring_counter++;
            return;
        }
        if (take_loaded_game()) S.step = 5;
        return;
    case 5:
        engb_draw_ring(kRingX, kRingY, kRingZ, 100);
        restart_loaded_script();
        return;
    default: return;
    }
}

void engb_save_save_step() {
    if (S.step == 0) {
        if (opening(5)) S.step = 1;
    } else if (S.step == 1) {
        keep_choosing(5, engb_save_request_slot_write);
    } else if (S.step == 2 && closing()) {
        engb_part_nop3(0, 0, 0);
        leave_to(S.return_a);
    }
}

void engb_save_delete_step() {
    if (S.step == 0) {
        if (opening(6)) S.step = 2;
        return;
    }
    if (S.step == 2) return keep_choosing(6, engb_save_request_slot_delete);
    if (S.step != 3 || !closing()) return;
    engb_part_nop3(0, 0, 0);
    done();
    if (S.follow_up == 1) S.mode = 5;
    else leave_to(S.return_a);
}

void engb_save_quick_load_step() {
    if (S.step == 0) {
        BSlotDirectory* d = engb_slot_directory;
        engb_list_open(list(), d, &d->unused);
        BListPick pick = {};
        engb_list_pick(list(), d, &pick);
        engb_save_request_slot_read(pick.position, pick.record);
        S.phase = kSavePhaseWait;
        S.step = 1;
        return;
    }
    quick_load_flag = 0;
    if (S.job_result != 1) {
        engb_screen = S.return_a;
        done();
        return;
    }
    if (take_loaded_game()) restart_loaded_script();
}

void engb_part_script_restart(int32_t program) {
    engb_game_scene.program = program;
    engb_game_scene.position = 0;
    bscr_system_init();
    bscr_context_start(0, (uint32_t)program, 0);
}

void engb_part_script_runner_run() {
    engb_game_scene.state = 10;
    engb_game_scene.step = 0;
}

// The busy ring: 16 dots on a circle round (x, y), the brightest one stepping round it every 4
// calls (one a frame) and the ones behind it fading, so that a wait for a load shows it is working.
void engb_draw_ring(int32_t x, int32_t y, int32_t z, int32_t percent) {
    constexpr int32_t kDots = 16, kFramesPerDot = 4;
    static uint32_t calls = 0;
    const int32_t head = (int32_t)(calls++ / kFramesPerDot % kDots);
    const int32_t radius = 10 * percent / 100, side = std::max(1, 4 * percent / 100);
    for (int32_t k = 0; k < kDots; k++) {
        const double a = 2 * M_PI * k / kDots;
        const int32_t behind = (head - k + kDots) % kDots;
        const int32_t colour[4] = {255, 255, 255, 255 - behind * 12};
        engb_part_draw_dot(x + (int32_t)lround(radius * sin(a)), y - (int32_t)lround(radius * cos(a)), z, side,
                           colour);
    }
}

void engb_part_nop3(int32_t, int32_t, int32_t) {}
