// Engine B's hooks: its start, the frame update, the late drawing in three passes and its end; the
// start-up load step and the one-time set-up of every part that follows it; and the late hook's
// steps of the layers, panels and widgets with the layers' drawing.
#include <cstddef>
#include <cstring>

#include "game/app/app.h"
#include "game/app/load_tasks.h"
#include "game/engine_b/banks.h"
#include "game/engine_b/collection.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/parts/records.h"
#include "game/foundation/heaps.h"
#include "game/util/fx_handles.h"
#include "game/util/sound_table.h"
#include "platform_modules/plt.h"

// Drives one engine through four entry points and holds its shared state. b_init puts the start
// values in place, b_load_step is polled until the start-up files are in, and engb_setup_all then
// clears and prepares the parts and raises engb_ready. From then on b_frame empties the frame's
// lists and updates the parts, and b_late, which does nothing while engb_ready is down, moves
// everything one step before it draws. The release functions also serve as initialisers, since
// they leave their tables with start values.
uint8_t engb_ready;
int32_t engb_screen;
int32_t engb_load_state;
uint8_t engb_started_mark;
uint8_t engb_layers_enabled = 1;
uint8_t engb_widgets_enabled = 1;

void b_init() {
    plt_log("engb: Engine B starts\n");
    engb_part_collection_construct();
    engb_ready = 0;
    engb_part_display_setup(1);
    engb_screen = kEngbScreenStart;
    engb_text_scale = p1_data().text_scale;
    engb_text_line_gap = p1_data().text_line_gap;
    // Only the pointer is handed over, so both names reach the same block and a change through one
    // shows through the other.
    gutil_engine_b_settings = (uint8_t*)engb_settings;
}

void b_frame() {
    // The scripts' boxes stand until the scripts hide them: a box command runs once, and its moves
    // and sizes go on over the frames after it.
    engb_part_box_list_clear();
    // The clearing comes ahead of the parts' update; the other way round, whatever the update
    // queued would be gone before b_late draws.
    engb_sprite_list_clear();
    engb_text_frame_begin();
    b_parts_update();
}

void b_late() {
    if (!(engb_ready & 1)) return;
    engb_part_objects_update();
    engb_layers_step();
    engb_panels_step();
    engb_part_labels_update();
    engb_part_numbers_update();
    engb_part_tint_step();
    engb_widgets_step();

    // All steps above have run by now, so the three passes show this frame's positions. Text layer
    // 0 is flushed before the objects of pass 1, and text layer 1 before the objects of pass 2.
    engb_layers_draw_pass(0);
    engb_part_objects_draw(0);
    engb_part_chart_draw();
    engb_part_box_draw(0);
    engb_text_flush_layer(0);

    engb_part_objects_draw(1);
    engb_part_box_draw(1);
    engb_part_labels_draw();
    engb_part_numbers_draw();
    engb_text_flush_layer(1);
    engb_layers_draw_pass(1);

    engb_part_objects_draw(2);
    engb_part_box_draw(2);
    engb_screen_fx_draw();

    engb_glyph_queue_clear();
}

void b_fini() {
    b_parts_reset();
    engb_part_collection_dtor();
    engb_started_mark = 0;
    plt_log("engb: Engine B ends\n");
}

// Returns true once, on the call that finds all tasks done. The state is back at 0 by then, so a
// further call would register the whole list again.
bool b_load_step() {
    switch (engb_load_state) {
    case 0: {
        app_load_tasks_reset();
        const P1LoadTask* tasks = p1_data().load_tasks;
        for (int i = 0; i < kP1LoadTasks; i++) app_load_task_add(tasks[i].callback, tasks[i].name);
        engb_load_state = 1;
        return false;
    }
    case 1:
        if (!app_load_tasks_poll()) return false;
        app_load_tasks_clear();
        engb_load_state = 0;
        return true;
    default:
        return false;
    }
}

void engb_setup_all() {
    engb_screen_fx_clear();
    engb_object_table_reset();
    engb_layers_release();
    engb_widgets_release();
    engb_panels_release();
    engb_part_save_clear();
    engb_part_box_init();
    engb_part_clear_a();
    engb_movie_release();
    b_parts_init();
    engb_part_screen_quad_setup();
    engb_part_tint_setup(1, 1, 0);
    engb_part_tint_enable(1, 1);
    // Raised last, so that b_late cannot touch a part before it is set up.
    engb_ready = 1;
    plt_log("engb: the parts are set up\n");
}

void engb_layers_release() {
    for (BLayerImage& e : engb_layer_set.images) {
        // The texture and the data block must go before the memset below, which wipes the only
        // pointers to them kept here.
        engb_texture_let_go(&e.texture);
        if (e.data) gmem_free(e.data);
        e.data = nullptr;
    }
    memset(&engb_layer_set, 0, sizeof engb_layer_set);
}

void engb_widgets_release() {
    BWidgetTable& t = engb_widget_table;
    for (BWidgetImageSlot& s : t.slots) {
        engb_texture_let_go(&s.texture);
        if (s.data) gmem_free(s.data);
        s.data = nullptr;
    }
    // The wipe stops short of backup_flag: that field is cleared by hand at the end, and whatever
    // follows it in the struct keeps its value.
    memset(&t, 0, offsetof(BWidgetTable, backup_flag));
    // Touches 3, 7, 11 and 15, the last component of each group of four, which makes the zeroed
    // backdrop opaque black.
    for (int c = 3; c < 16; c += 4) t.backdrop[c] = 255;
    static const int32_t kDepths[kEngbWidgets] = {1, 2, 3, 4, 5, 20000};
    memcpy(t.depth, kDepths, sizeof t.depth);
    engb_widgets_enabled = 1;
    t.backup_flag = 0;
}

void engb_panels_release() {
    BPanelTable& t = engb_panel_table;
    for (BPanel& p : t.a) gutil_fx_handle_reset(&p.fx, nullptr);
    for (BPanel& p : t.b) gutil_fx_handle_reset(&p.fx, nullptr);
    for (FxHandle& h : t.one_shots) gutil_fx_handle_reset(&h, nullptr);
    // The handles were reset one by one above because zeroing them here would drop their effects
    // without letting go.
    memset(&t, 0, sizeof t);
    const P1Data& d = p1_data();
    for (int i = 0; i < kEngbPanelsA; i++) {
        t.a[i].base_z = d.panel_base_z[i];
        // Target and base depth start equal, so a fresh panel has no depth move pending.
        t.a[i].to_z = (float)d.panel_base_z[i];
        t.a[i].mode = t.a[i].default_mode = (uint8_t)d.panel_mode[i];
    }
}

void engb_layers_step() {
    BLayerSet& s = engb_layer_set;
    if (s.shared_total > 0) {
        s.shared_x = (int16_t)engb_int_lerp(s.shared_from_x, s.shared_to_x, s.shared_step, s.shared_total);
        s.shared_y = (int16_t)engb_int_lerp(s.shared_from_y, s.shared_to_y, s.shared_step, s.shared_total);
        s.shared_step++;
        // The end point is included: from 0 to 100 with a total of 4, steps 0 to 4 give 0, 25, 50,
        // 75 and 100, five frames in all. Step 5 then zeroes both counters, and the position stays
        // at 100.
        if (s.shared_total < s.shared_step) s.shared_total = s.shared_step = 0;
    }
    for (BLayerSlot& slot : s.slots) engb_part_layer_step(&slot);
}

void engb_panels_step() {
    BPanelTable& t = engb_panel_table;
    for (BPanel& p : t.a) engb_part_panel_update(&p);
    for (BPanel& p : t.b) engb_part_panel_update(&p);
    for (FxHandle& h : t.one_shots) {
        FxInstance* e = gutil_fx_handle_get(&h);
        if (!e || !gutil_fx_get_flag_a(e)) continue;
        FxHandle copy;
        // The stop gets a handle of its own, which is released straight after; the table's entry
        // is not reset here.
        gutil_fx_handle_copy(&copy, &h);
        engb_part_fx_stop(&copy);
        gutil_fx_handle_release(&copy);
    }
}

void engb_widgets_step() {
    BWidgetTable& t = engb_widget_table;
    // Drawn before the enabled test, so the backdrop stands even with the widgets switched off.
    if (!app_ops()->overlay_active()) engb_fill_rect(0, 0, 1, 480, 272, t.backdrop);
    if (!(engb_widgets_enabled & 1)) return;
    for (int i = 0; i < kEngbWidgets; i++) engb_part_widget_step(&t.slots[i], &t.widgets[i], t.depth[i]);
}

void engb_layers_draw_pass(int32_t pass) {
    BLayerSet& s = engb_layer_set;
    if (!(engb_layers_enabled & 1) || s.hidden) return;
    EngbSortPair pairs[kEngbLayers];
    int32_t n = 0;
    for (BLayerSlot& slot : s.slots)
        if (slot.pass == pass) pairs[n++] = {slot.z, &slot};
    // Ascending depth, so the lowest z is drawn first and higher ones cover it. The sort is not
    // stable: slots of equal z may come out in either order.
    if (n > 1) engb_sort_by_key(pairs, 0, n - 1);
    for (int32_t i = 0; i < n && !s.hidden; i++) {
        auto* slot = (BLayerSlot*)pairs[i].item;
        // An entry outside the image table, such as -1, leaves the slot undrawn.
        if (slot->entry >= 0 && slot->entry < kEngbLayers) engb_part_layer_draw(slot, &s.images[slot->entry]);
    }
}
