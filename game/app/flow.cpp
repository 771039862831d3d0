/*
 * Runs the main game from boot to its fini hook. The init hook sets the boot mode; the mode
 * machine, stepped by the frame hook, then loads the resource groups through the load step and
 * calls the boot hook, which resets the shared state and sets mode_boot_done. Until that bit is
 * set, the late hook draws nothing. Afterwards it steps the animations once a frame and draws
 * three layers from back to front, with the fades last.
 */
#include "game/app/flow.h"

#include <cstring>

#include "game/app/app.h"
#include "game/foundation/gfx_object.h"
#include "game/textures/glyph_trace.h"
#include "game/util/font_table.h"
#include "game/util/picture_slots.h"

// 0: the tasks are still to be queued; 1: they are being polled.
int32_t flow_boot_load_state;
uint8_t flow_game_flag;
uint8_t scr_save_data[kSaveImageSize];

namespace {

// Turns a group number into a plain function, because a load task's callback receives only the
// task.
template <int G>
bool group_task(LoadTask* t) {
    return flow_boot_group_load(G, t);
}

struct BootGroup {
    LoadTaskFn fn;
    const char* name;
};

// The main game's resource groups, loaded in this order.
const BootGroup kBootGroupTable[kBootGroups] = {
    {group_task<0>, "system"},     {group_task<1>, "fonts"},   {group_task<2>, "layouts"},
    {group_task<3>, "windows"},    {group_task<4>, "sprites"}, {group_task<5>, "effects"},
    {group_task<6>, "sounds"},     {group_task<7>, "music"},   {group_task<8>, "scripts"},
    {group_task<9>, "tables"},     {group_task<10>, "maps"},   {group_task<11>, "characters"},
    {group_task<12>, "messages"},
};

// One frame of an overlay, then its full-screen rectangle unless it is clear, held back or under
// the application's overlay.
void fade_step(FadeOverlay& f, int32_t z, bool shown) {
    // Stepped before the tests, so a fade goes on running while its rectangle is held back.
    scr_fade_overlay_step(&f);
    int32_t corners[16];
    // Four corners of four channels, all given the overlay's one colour.
    for (int k = 0; k < 16; k++) corners[k] = f.colour[k % 4];
    if (f.colour[3] > 0 && shown && !app_ops()->overlay_active()) gutil_draw_scaled_rect(0, 0, z, 480, 272, corners);
}

}  // namespace

void flow_init_hook() {
    mode_boot_done = 0;
    scr_virtual_screen_set(1);
    mode_word = kModeBoot;
}

void flow_text_queue_clear() { scr_text_queue.count = 0; }

// The lists are emptied before the machine steps, so what it queues lasts until this frame's late
// hook; clearing them afterwards would lose it.
void flow_frame_hook() {
    mode_frame_list_clear();
    mode_sprite_queue_clear();
    flow_text_queue_clear();
    mode_machine_step();
}

// Takes at least two calls, since the first only queues the groups. True is returned once; the
// state is then 0 again, and a further call would start the whole load anew.
bool flow_boot_load_step() {
    switch (flow_boot_load_state) {
    case 0:
        app_load_tasks_reset();
        for (const BootGroup& g : kBootGroupTable) app_load_task_add(g.fn, g.name);
        flow_boot_load_state = 1;
        return false;
    case 1:
        if (!app_load_tasks_poll()) return false;
        app_load_tasks_clear();
        flow_boot_load_state = 0;
        return true;
    default:
        return false;
    }
}

void flow_boot_hook() {
    memset(&scr_fades, 0, sizeof scr_fades);
    mode_sprite_images_release();
    gutil_slots_init();
    memset(scr_save_data, 0, sizeof scr_save_data);
    mode_box_boot_reset();
    scr_tween74_clear();
    mode_chart_boot_clear();
    boot_register();
    mode_word = kModeSaveData;
    mode_save_prepare_boot();
    // Set last, once everything the late hook draws from has been reset.
    mode_boot_done = 1;
}

__attribute__((weak)) FontTable* gutil_font_table() { return gutil_font_table_get(&gutil_main_font_table); }

// The record's two sizes are the run's size and alignment percents.
__attribute__((weak)) void gutil_font_draw_text(FontTable* table, const FontTextRecord* r) {
    const TextRun run = {r->x, r->y, r->z, r->text, r->size_h, r->size_v, r->font, r->style, r->fixed_pitch, r->colour};
    gutil_text_layout(table, &run);
}

__attribute__((weak)) void gutil_font_flush(FontTable* table) { gutil_glyphs_flush(table); }

void flow_text_layer_draw(int32_t layer) {
    FontTable* table = gutil_font_table();
    // The count is checked against the array's size as well, so a count beyond it cannot read past
    // the commands.
    for (int32_t i = 0; i < scr_text_queue.count && i < kTextQueueMax; i++) {
        const TextDrawCommand& c = scr_text_queue.commands[i];
        // The control word holds the size in bits 0-15, style in 16-19, fixed pitch in 20, font in
        // 21-22 and layer in 23-24. 0x00A00064 is size 100, font 1, layer 1.
        if ((int32_t)(c.control >> 23 & 3) != layer) continue;
        // The glyphs it lays out keep the scopes the text was queued in.
        const GlyphTraceQueued scope(&scr_text_queue, i, c.text, (int32_t)sizeof c.text);
        const uint16_t size = (uint16_t)(c.control & 0xFFFF);
        uint32_t colour;
        memcpy(&colour, c.colour, sizeof colour);
        const FontTextRecord r = {c.x,
                                  c.y,
                                  c.z,
                                  c.text,
                                  size,
                                  size,
                                  (uint8_t)(c.control >> 21 & 3),
                                  (uint8_t)(c.control >> 16 & 15),
                                  (uint8_t)(c.control >> 20 & 1),
                                  colour};
        gutil_font_draw_text(table, &r);
    }
    // Flushed once for each layer, even without a matching text, so that these glyphs are drawn
    // before the next layer's sprites.
    gutil_font_flush(table);
}

void flow_tween74_texts_draw() {
    // Either flag of window 0 hides these texts only; their steps in the late hook go on.
    if (mode_window_flag62(0) || mode_window_flag63(0)) return;
    for (TextTween& r : scr_tween74_table.records) scr_tween74_draw(&r);
}

void flow_tween56_draw() {
    // A record with both sizes 0 is skipped.
    for (NumberTween& r : scr_tween56_table.records)
        if (r.size[0] || r.size[1]) scr_tween56_draw(&r);
}

void flow_screen_fades() {
    // Overlay a needs a mode other than 0, while b is shown whenever it has alpha.
    fade_step(scr_fades.a, 19000, scr_fades.mode != 0);
    fade_step(scr_fades.b, 29000, true);
}

void flow_late_hook() {
    if (!(mode_boot_done & 1)) return;
    mode_sprite_frame_update();
    scr_effects_frame();
    // Every record is stepped before the first draw, so all layers show the same frame's state.
    for (TextTween& r : scr_tween74_table.records) scr_tween74_step(&r);
    for (NumberTween& r : scr_tween56_table.records) scr_tween56_step(&r);
    gutil_picture_layer_frame();

    mode_sprite_draw_group(0);
    mode_chart_draw();
    if (!scr_effects_active()) app_ops()->fx_system_frame();
    mode_frame_layer_draw(0);
    flow_text_layer_draw(0);

    mode_sprite_draw_group(1);
    mode_frame_layer_draw(1);
    flow_tween74_texts_draw();
    flow_tween56_draw();
    flow_text_layer_draw(1);

    mode_sprite_draw_group(2);
    mode_frame_layer_draw(2);
    flow_text_layer_draw(2);

    flow_screen_fades();
}

void flow_fini_hook() {
    boot_release();
    flow_game_flag = 0;
}
