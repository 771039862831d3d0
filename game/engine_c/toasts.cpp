// Engine C's unlock command and its notification toasts: six records taken in ring order, each
// drawn by a task of its own for 240 frames (30 sliding in, 180 still, 30 sliding out) on one of
// three screen rows. Items 1..200 own the persistent flags 6000..6199.
#include <cstring>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/p2_data.h"
#include "game/engine_c/lerp.h"
#include "game/util/sound_table.h"
#include "game/util/task_slots.h"

int32_t cscr_toast_next;

namespace {

constexpr int32_t kSlideFrames = 30, kHoldEnd = 210, kShownFrames = 240, kNameWidth = 200;

bool item_valid(int32_t id) { return id >= 1 && id <= 200; }

int32_t ring_size() {
    const int32_t n = p2_data().toast_ring_size;
    return n < 1 ? 1 : n > kCscrToasts ? kCscrToasts : n;
}

}  // namespace

int32_t engc_item_unlocked(int32_t id) { return item_valid(id) && engc_test_flag(5999 + id); }

void engc_item_set_unlocked(int32_t id, int32_t value) {
    if (item_valid(id)) engc_write_flag(5999 + id, value);
}

void cscr_toast_push(const uint8_t* name) {
    CToastRecord& r = cscr_toasts[cscr_toast_next % kCscrToasts];
    if (r.task) gutil_task_free(r.task);
    r.task = gutil_task_create(1, 1, 0, cscr_toast_task);
    if (!r.task) return;
    cscr_copy_inverted(name, r.name, sizeof r.name);
    // Each pass drops the last two-byte character and ends the name with one ellipsis.
    while (engc_part_text_metric(r.name, 0, 0) > kNameWidth) {
        const size_t n = strlen(r.name);
        if (n < 4) break;
        r.name[n - 4] = (char)0x81, r.name[n - 3] = (char)0x63;
        r.name[n - 2] = r.name[n - 1] = 0;
    }
    r.task->data = nullptr;
    r.frame = 0;
    if (++cscr_toast_next >= ring_size()) cscr_toast_next = 0;
}

void cscr_toast_task(TaskSlot* task) {
    CToastRecord* r = nullptr;
    for (CToastRecord& k : cscr_toasts)
        if (k.task == task) r = &k;
    if (!r) return;
    const int32_t f = r->frame, row = r->slot % 3;
    if (f >= kShownFrames) {
        gutil_task_free(task);
        r->task = nullptr;
        return;
    }
    const P2Data& d = p2_data();
    const int32_t* panel_out = d.toast_points[0][row];
    const int32_t* panel_in = d.toast_points[1][row];
    const int32_t* name_out = d.toast_points[2][row];
    const int32_t* name_in = d.toast_points[3][row];
    int32_t panel[2], text[2];
    for (int k = 0; k < 2; k++) {
        if (f < kSlideFrames) {
            panel[k] = cscene_int_lerp(panel_out[k], panel_in[k], f, kSlideFrames);
            text[k] = cscene_int_lerp(name_out[k], name_in[k], f, kSlideFrames);
        } else if (f < kHoldEnd) {
            panel[k] = panel_in[k];
            text[k] = name_in[k];
        } else {
            panel[k] = cscene_int_lerp(panel_in[k], panel_out[k], f - kHoldEnd, kSlideFrames);
            text[k] = cscene_int_lerp(name_in[k], name_out[k], f - kHoldEnd, kSlideFrames);
        }
    }
    if (f == 20) gutil_snd_se_play(1, 15, 255, 255, 0);
    r->frame = f + 1;
    engc_part_draw_panel(panel[0], panel[1], 7500, d.toast_panel, 4);
    engc_part_text_draw_col(text[0], text[1], 7499, r->name, 0, 0, 0);
}

void cscr_toast_free_tasks() {
    // Every record: the ring may be larger than the numbered records.
    for (int32_t k = 0; k < kCscrToasts; k++) {
        if (cscr_toasts[k].task) gutil_task_free(cscr_toasts[k].task);
        cscr_toasts[k].task = nullptr;
    }
}

int32_t cscr_cmd_unlock_item(CScriptContext* c) {
    if (cscr_page_wait_guard(c)) return 0;
    const uint8_t* p = cscr_take(c, 10);
    if (!p) return 0;
    const int32_t id = cscr_u16(p + 8);
    if (cscr_bits::flag(c, 37)) engc_item_set_unlocked(id, 1);
    if (engc_item_unlocked(id)) return 0;
    // An item without a record in the item table has no name to show.
    if (const uint8_t* name = engc_item_name(id)) cscr_toast_push(name);
    engc_item_set_unlocked(id, 1);
    return 0;
}
