/*
 * Runs one overlay request at a time through gutil_overlay_request. Select stores an index, open
 * looks it up in the game data's table and hands the entry to the overlay object, and close ends
 * the overlay and starts a task that covers the screen and then frees itself. Select must come
 * before each open that follows a close or reset, as both clear the selection.
 */
#include "game/util/overlay_request.h"

#include "game/app/app.h"
#include "game/util/gutil_data.h"
#include "game/util/scaled_draw.h"
#include "game/util/task_slots.h"

OverlayRequest gutil_overlay_request = {nullptr, -1, 0, 0};

namespace {

OverlayObject* g_object;   // a test's own; null: the application's

// Engine B's flat draw is later work; this one scales by the main game's factors, which map the
// same 480 x 272 screen.
void scaled_flat(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const uint32_t* colour) {
    // A fully transparent colour skips the draw.
    if ((*colour >> 24) == 0) return;
    gutil_sprite_ops().rect(gutil_trunc_int((float)x * screen_scale_x), gutil_trunc_int((float)y * screen_scale_y), z,
                            gutil_trunc_int((float)w * screen_scale_x), gutil_trunc_int((float)h * screen_scale_y),
                            *colour, 1);
}
void (*g_cover_draw)(int32_t, int32_t, int32_t, int32_t, int32_t, const uint32_t*) = scaled_flat;

OverlayRequest& r() { return gutil_overlay_request; }

bool active() {
    OverlayObject* o = gutil_overlay_object();
    return o->ops->active(o);
}

}  // namespace

OverlayObject* gutil_overlay_object() { return g_object ? g_object : app_overlay_object(); }
void gutil_overlay_object_set(OverlayObject* o) { g_object = o; }
void gutil_overlay_cover_draw_set(void (*draw)(int32_t, int32_t, int32_t, int32_t, int32_t, const uint32_t*)) {
    g_cover_draw = draw ? draw : scaled_flat;
}

void gutil_overlay_select(int32_t, int32_t index) { r().selected = index; }
void gutil_overlay_set_value(int32_t v) { r().value = v; }

// An index outside the game data's table (none selected included) opens nothing.
bool gutil_overlay_open() {
    // Refuses while an overlay opened here is still marked open, and also while the object is
    // active for another caller.
    if ((r().open & 1) || active()) return false;
    const GutilData& d = gutil_data();
    if (r().selected < 0 || (uint32_t)r().selected >= d.overlay_entry_count) return false;
    const OverlayEntry& e = d.overlay_entries[r().selected];
    OverlayObject* o = gutil_overlay_object();
    o->ops->open(o, e.address, e.flag & 1u);
    // A refused open leaves the open bit clear and the selection in place, so the same entry can
    // be tried again.
    if (o->result_flag & 1) return false;
    r().open = 1;
    return true;
}

void gutil_overlay_close(int32_t) {
    // The selection goes even when there is nothing to close.
    r().selected = -1;
    if (!(r().open & 1) || !active()) return;
    OverlayObject* o = gutil_overlay_object();
    o->ops->close(o);
    r().open = 0;
    r().task = gutil_task_create(1, 1, 4, gutil_overlay_cover_task);
    if (r().task && !r().task->data) {   // no room for its counter: no cover
        gutil_task_free(r().task);
        r().task = nullptr;
    }
    // Counts the frames already covered.
    if (r().task) *(int32_t*)r().task->data = 0;
}

// Close comes first because it may start a cover task, which the reset then frees, so no cover is
// left to draw. The reset also clears the open bit where close returned early.
void gutil_reset_global_record() {
    gutil_overlay_close(0);
    gutil_overlay_reset();
}

void gutil_overlay_reset() {
    if (r().task) {
        gutil_task_free(r().task);
        r().task = nullptr;
    }
    r().selected = 0;
    r().value = 0;
    r().open = 0;
    r().selected = -1;
}

int32_t gutil_overlay_selected() { return r().selected; }
int32_t gutil_answer_zero(int32_t) { return 0; }
bool gutil_get_flag40(const OverlayObject* o) { return o->result_flag & 1; }

void gutil_overlay_cover_task(TaskSlot* slot) {
    int32_t* n = (int32_t*)slot->data;
    // Calls with 0 and 1 draw; the third frees the slot. It must clear the stored pointer, or a
    // later reset would free the slot again, and return at once, since the counter belongs to the
    // freed task.
    if (*n > 1) {
        gutil_task_free(slot);
        r().task = nullptr;
        return;
    }
    const uint32_t colour = gutil_data().overlay_cover_colour;
    // The colour is passed by the address of a local, so a draw function must not keep the pointer
    // past the call.
    g_cover_draw(0, 0, 32767, 480, 272, &colour);
    *n += 1;
}
