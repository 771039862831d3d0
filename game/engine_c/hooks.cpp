// Engine C's hooks and part manager: the start, frame, late and finish hooks of program 2, the
// order in which its parts are initialised, updated, drawn and reset, the screen fade drawn on top
// of everything, and the post-load set-up that hands Engine C's files to their owners.
#include <cstring>

#include "game/app/app.h"
#include "game/app/texture_registry.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_c/engine_c.h"
#include "game/engine_c/p2_data.h"
#include "game/engine_c/scenes/chart.h"
#include "game/engine_c/scenes/collection.h"
#include "game/engine_c/scenes/music_room.h"
#include "game/engine_c/scenes/name_entry.h"
#include "game/engine_c/scenes/node_chart.h"
#include "game/engine_c/scenes/save.h"
#include "game/engine_c/scenes/scenario.h"
#include "game/engine_c/scenes/settings.h"
#include "game/engine_c/scenes/title.h"
#include "game/foundation/handle_table.h"
#include "game/foundation/heaps.h"
#include "game/util/file_calls.h"
#include "game/util/resource.h"
#include "game/util/scaled_draw.h"
#include "game/util/sound_table.h"
#include "game/util/task_slots.h"
#include "platform_modules/plt.h"

// While bit 0 is clear, c_late_hook skips the whole late update, drawing and play clock included.
// c_init_hook clears the byte before any part is initialised.
uint8_t engc_loaded_byte;
EngcFadeRecord engc_fade;
// The task that draws engc_fade. It has to follow the task table: engc_reset_modules frees every
// task and makes this one again, and c_parts_reset frees it for good and nulls the pointer.
TaskSlot* engc_fade_task;

CSceneMenu cscene_menu4;
int32_t cscene_word_a, cscene_word_b;
uint8_t cscene_entered_byte;
// Owned heap block, null when there is none. work_block_release frees it and nulls the pointer, so
// releasing twice in a row does no harm.
void* cscene_work_block;
uint8_t cscene_work_byte;
CSceneBlockWords cscene_block_words;

// ---------------------------------------------------------------------------------------------
// Hooks

void c_init_hook() {
    plt_log("engc: Engine C starts");
    engc_loaded_byte = 0;
    c_parts_init();
}

void c_frame_hook() { c_frame_update(); }

void c_late_hook() {
    if (engc_loaded_byte & 1) c_late_update();
}

void c_fini_hook() {
    c_parts_reset();
    cscene_entered_byte = 0;
    plt_log("engc: Engine C ends");
}

// ---------------------------------------------------------------------------------------------
// Part manager

void c_parts_init() {
    // Positions are given on a 480 by 272 screen and scaled to 1920 by 1080: 480 * 4 = 1920 and
    // 272 * (1080 / 272) = 1080. The vertical factor is about 3.97, so the two axes do not scale
    // quite alike.
    screen_scale_x = 4.0f;
    screen_scale_y = 1080.0f / 272.0f;
    engc_handlers_init();
    const P2Data& d = p2_data();
    // The game data's scene handlers are registered after engc_handlers_init and before
    // engc_set_initial_handler at the end, so the table is filled by the time the first handler is
    // chosen.
    for (int k = 0; k < kP2SceneHandlers; k++) engc_register_handler(d.scene_handlers[k].id, d.scene_handlers[k].handler);
    engc_fade_init();
    engc_work_block_free();
    engc_part_fx_slots_init();
    engc_part_pictures_init();
    engc_part_layer_set_init();
    engc_part_items_init();
    engc_part_values_clear();
    engc_part_labels_init();
    engc_part_overlays_init();
    engc_part_panels_init();
    engc_ui_init();
    engc_pulse_init();
    cscr_system_start();
    engc_set_initial_handler(0);
}

// The fade steps after the handlers, so a fade that a handler starts takes its first step in the
// same frame: one of 60 frames ends that frame with 59 left.
void c_frame_update() {
    engc_part_clear_a();
    engc_handlers_frame();
    engc_fade_step(&engc_fade);
}

// Layers and panels are drawn in two passes, 0 before the objects and 1 after them, with the three
// object layers in between. Moving a draw call changes that sequence. The layers and labels are
// stepped before their first draw call, and the objects just before theirs.
void c_late_update() {
    engc_part_fx_update();
    engc_part_planes_update();
    engc_part_layers_step();
    engc_part_labels_step();
    engc_part_layers_draw(0);
    engc_part_panels_draw(0);
    engc_part_objects_step();
    for (int32_t layer = 0; layer < 3; layer++) engc_part_objects_draw_layer(layer);
    engc_part_layers_draw(1);
    engc_part_labels_draw();
    engc_part_panels_draw(1);
    engc_part_overlays_draw();
    engc_play_clock_tick();
}

// Freeing every task ends the banner task too: its pointer goes with it. The fade, which the
// scenes go on using, is made again; it ends with Engine C (c_parts_reset).
void engc_reset_modules() {
    gutil_task_free_group(-1);
    // This must come after the group free, which would otherwise take the new task with it. Only
    // the task is made again; this function does not itself write the engc_fade record, which
    // holds the colour and the frames left.
    engc_fade_task = gutil_task_create(0, 127, 0, engc_fade_draw_task);
    engc_banner_task = nullptr;
    engc_part_overlays_reset();
    engc_part_clear_a();
    cscr_system_init();
    engc_part_planes_clear();
    engc_part_layers_reset();
    engc_part_fx_stop_all();
    cscr_clear_block_a();
    gutil_nop_c();
    gutil_snd_reset();
}

void c_parts_reset() {
    engc_reset_modules();
    // engc_reset_modules has just made a new fade task, so the free has to follow that call. In
    // the other order a task would outlive the engine.
    gutil_task_free(engc_fade_task);
    engc_fade_task = nullptr;
    engc_part_fx_slots_init();
    engc_part_pictures_init();
    engc_part_layer_set_init();
    engc_part_objects_init();
    engc_work_block_free();
    cscr_free_task_slots();
    cscr_program_free();
    engc_keyed_tables_free();
    cscene_anim_reset();
    cscene_chart_reset();
    cchart_screen_reset();
    engc_ui_release();
    engc_part_frame_textures_release();
    cscene_collection_release();
    ctitle_pictures_release();
    cscene_scenario_release();
    cscene_settings_pictures_release();
    cscene_music_pictures_release();
    engc_text_table_free();
    cscene_menu4_drop();
    cscene_start_release_pictures();
    gutil_snd_reset();
}

namespace {
// The one place that frees the block. Its two callers differ in cscene_work_byte:
// engc_work_block_free clears it, cscene_block_reset_buffers leaves it as it is.
void work_block_release() {
    if (cscene_work_block) gmem_free(cscene_work_block);
    cscene_work_block = nullptr;
}
}  // namespace

void engc_work_block_free() {
    work_block_release();
    cscene_work_byte = 0;
}

// The scene block's buffers go; the one-time system check stays done.
void cscene_block_reset_buffers() {
    engc_part_slots_reset_64();
    work_block_release();
}

void engc_set_word_a(int32_t v) { cscene_word_a = v; }
void engc_set_word_b(int32_t v) { cscene_word_b = v; }

// The value is narrowed to a signed 16-bit word, so cscene_get_scene_word gives back only what
// fits: 40000 returns as -25536.
void cscene_set_scene_word(int32_t v) { cscene_block_words.scene_word = (int16_t)v; }
int32_t cscene_get_scene_word() { return cscene_block_words.scene_word; }
void cscene_set_mode_word(int32_t v) { cscene_block_words.mode_word = v; }
// Kept as an unsigned 16-bit word, so -1 is stored as 65535.
void cscene_set_sub_word(int32_t v) { cscene_block_words.sub_word = (uint16_t)v; }

// ---------------------------------------------------------------------------------------------
// Fade

void engc_fade_init() {
    // A zeroed record has alpha 0, for which the draw task draws nothing, and no frames left. The
    // task pointer is overwritten without a free, so call this only when no fade task exists.
    engc_fade = {};
    engc_fade_task = gutil_task_create(0, 127, 0, engc_fade_draw_task);
}

// out may be the same array as a or b, since each element is read before it is written.
// engc_fade_step relies on this to add the step in place.
void engc_colour4_add(const float a[4], const float b[4], float out[4]) {
    for (int k = 0; k < 4; k++) out[k] = a[k] + b[k];
}

// Returns false when no fade is running. The last frame copies the target instead of adding the
// step, so rounding errors from the additions do not remain: from 0 to 255 in 60 frames the step
// is 4.25, 59 additions give 250.75 and the 60th call sets 255. A negative count is never reduced,
// so the colour would go on changing by the step each call.
bool engc_fade_step(EngcFadeRecord* r) {
    const int32_t n = r->frames_left;
    if (n == 0) return false;
    if (n > 0) r->frames_left = n - 1;
    if (n == 1)
        memcpy(r->colour, r->target, sizeof r->colour);
    else
        engc_colour4_add(r->colour, r->step, r->colour);
    return true;
}

void cscr_set_draw_colour(int32_t r, int32_t g, int32_t b, int32_t a, int32_t frames) {
    const float target[4] = {(float)r, (float)g, (float)b, (float)a};
    memcpy(engc_fade.target, target, sizeof target);
    // Zero or fewer frames set the colour at once and leave nothing for engc_fade_step to do. This
    // branch also keeps the division below from dividing by zero.
    if (frames <= 0) {
        memcpy(engc_fade.colour, target, sizeof target);
        memset(engc_fade.step, 0, sizeof engc_fade.step);
        engc_fade.frames_left = 0;
        return;
    }
    // The step is measured from the present colour, not from the last target, so a fade started
    // halfway through another goes on without a jump. From alpha 127.5 to 0 in 60 frames it is
    // -2.125.
    for (int k = 0; k < 4; k++) engc_fade.step[k] = (target[k] - engc_fade.colour[k]) / (float)frames;
    engc_fade.frames_left = frames;
}

void engc_fade_draw_task(TaskSlot*) {
    // The full-screen sprite is left out while alpha is 0 or below. Written with the negation, the
    // test also returns when alpha is not a number.
    if (!(engc_fade.colour[3] > 0.0f)) return;
    uint8_t c[4];
    // Fractions are cut off, so 250.75 becomes 250. The colours have to stay within 0 to 255,
    // because the cast to a byte wraps: 256 would become 0.
    for (int k = 0; k < 4; k++) c[k] = (uint8_t)gutil_trunc_int(engc_fade.colour[k]);
    engb_draw_scaled_sprite_b(0, 0, 0, 480, 272, c);
}

// ---------------------------------------------------------------------------------------------
// Texture slots and the scene records

void engc_slot_drop(RefHandle* slot) {
    // The put goes through a copy of the handle, which keeps its own reference until
    // handle_release. The slot is nulled last, so an empty slot skips the put and can be dropped
    // again.
    if (slot->obj) {
        RefHandle copy;
        handle_copy(&copy, slot);
        handle_keeper_put(handle_table_instance(), &copy, 3);
        handle_release(&copy);
    }
    gutil_handle_assign_raw(slot, nullptr);
}

// Takes over the block: it is freed here once the texture is made, and the caller must not use or
// free it afterwards. The old texture goes first, so a null block leaves the slot empty rather
// than keeping the old picture.
void engc_slot_load(RefHandle* slot, const char* name, void* block, uint64_t size) {
    engc_slot_drop(slot);
    if (!block) return;
    RefHandle made;
    handle_texture_from_memory(&made, handle_table_instance(), 2, name, block, size, 1);
    gutil_handle_copy_assign(slot, &made);
    handle_release(&made);
    gmem_free(block);
}

namespace {

void menu_drop(CSceneMenu& m) {
    for (RefHandle& t : m.tex) engc_slot_drop(&t);
}

}  // namespace

// Each block passes to engc_slot_load, which frees it. A null block empties only its own slot.
void cscene_menu4_load(const char* na, void* a, uint64_t sa, const char* nb, void* b, uint64_t sb) {
    engc_slot_load(&cscene_menu4.tex[0], na, a, sa);
    engc_slot_load(&cscene_menu4.tex[1], nb, b, sb);
}
void cscene_menu4_drop() { menu_drop(cscene_menu4); }

// ---------------------------------------------------------------------------------------------
// Post-load set-up

namespace {

// A loaded file on its way to its owner. The name points into the game data's tables, and the
// struct has no destructor, so a block that is not handed on or freed would leak.
struct File {
    const char* name;
    void* block;
    uint64_t size;
};

// n counts from 1 as the post-load list does, so post_file(1) loads entry 0. The block can be null
// when the file is missing; it is passed on unchecked, and size starts at 0.
File post_file(int n) {
    File f{p2_data().post_load_files[n - 1], nullptr, 0};
    f.block = c_file_load(f.name, &f.size);
    return f;
}

}  // namespace

// Loads every file in turn and hands it to its owner. Where a part is reset or released here, that
// call stands before the part's own files are loaded; moved below them, it could throw away what
// has just been installed.
void c_post_load() {
    engc_part_fx_create_all();
    {
        const File a = post_file(1), b = post_file(2);
        ctitle_pictures_load_pair(a.name, a.block, a.size, b.name, b.block, b.size);
    }
    {
        const File f = post_file(3);
        cscr_program_set(f.block, f.size);
    }
    {
        const File f = post_file(4);
        engc_keyed_table_set(1, f.block, f.size);
    }
    cscene_name_entry_post_load();
    cscene_anim_reset();
    {
        const File f = post_file(5);
        engc_part_fx_texture_load(f.name, f.block, f.size);
    }
    cchart_screen_reset();
    {
        // The chart's texture is named in the chart data and not in the numbered post-load list,
        // so the File is built by hand.
        File f{cchart_data().texture_file, nullptr, 0};
        f.block = c_file_load(f.name, &f.size);
        cchart_texture_load(f.name, f.block, f.size);
    }
    cscene_reset_common();
    engc_part_objects_init();
    engc_part_objects_set_bank(1);
    cscene_chart_reset();
    {
        const File a = post_file(6);
        cscene_chart_set_texture_a(a.name, a.block, a.size);
        const File b = post_file(7);
        cscene_chart_set_texture_b(b.name, b.block, b.size);
    }
    {
        const File f = post_file(8);
        engc_ui_tex_load_once(f.name, f.block, f.size);
    }
    // Slots 1 and 2 take files 9 and 10.
    for (int32_t slot = 1; slot <= 2; slot++) {
        const File f = post_file(8 + slot);
        engc_ui_tex_load(slot, f.name, f.block, f.size);
    }
    for (int32_t i = 0; i < 6; i++) {
        const File f = post_file(11 + i);
        engc_part_frame_texture_load(f.name, i, f.block, f.size);
    }
    {
        const File f = post_file(17);
        engc_ui_tex_load(3, f.name, f.block, f.size);
    }
    {
        // The setters stand in the order of files 18 to 21, colours before bearings for each glyph
        // set. The array and the game data's list have to change together.
        void (*const set[4])(void*, uint64_t) = {engc_set_glyph_colours0, engc_set_glyph_bearings0,
                                                 engc_set_glyph_colours1, engc_set_glyph_bearings1};
        for (int k = 0; k < 4; k++) {
            const File f = post_file(18 + k);
            set[k](f.block, f.size);
        }
    }
    cscene_collection_release();
    {
        const File f = post_file(22);
        cscene_collection_install_table(f.block, f.size);
        const File a = post_file(23);
        cscene_collection_set_grid_background(a.name, a.block, a.size);
        const File b = post_file(24);
        cscene_collection_set_detail_background(b.name, b.block, b.size);
    }
    {
        const File f = post_file(25);
        engc_ui_tex_load(4, f.name, f.block, f.size);
    }
    {
        void (*const load[3])(const char*, void*, uint64_t) = {ctitle_picture0_load, ctitle_picture1_load,
                                                              ctitle_picture2_load};
        for (int k = 0; k < 3; k++) {
            const File f = post_file(26 + k);
            load[k](f.name, f.block, f.size);
        }
    }
    cscene_scenario_release();
    {
        const File a = post_file(29);
        cscene_scenario_set_background(a.name, a.block, a.size);
        const File b = post_file(30);
        cscene_scenario_set_icon_sheet(b.name, b.block, b.size);
    }
    {
        const File a = post_file(31), b = post_file(32);
        cscene_settings_pictures_load(a.name, a.block, a.size, b.name, b.block, b.size);
    }
    engc_text_table_free();
    {
        const File a = post_file(33), b = post_file(34);
        cscene_menu4_load(a.name, a.block, a.size, b.name, b.block, b.size);
    }
    // The existence test comes first, so the poll is never made for a scenario that is not there.
    // The poll holds up loading until it reports ready, and only then is the scenario loaded.
    for (int32_t p = 2; p <= 11; p++) {
        if (!cscene_scenario_exists(p)) continue;
        while (!cscene_scenario_stub_ready(p)) {
        }
        cscene_scenario_load(p);
    }
    // The music room's tracks (the built-in ones stay when the file is missing or refused) and pictures.
    {
        const char* const* names = p2_data().music_files;
        uint64_t size = 0;
        if (void* block = c_file_load(names[0], &size)) {
            if (cscene_music_install_table(block, size)) plt_log("engc: music room tracks from %s", names[0]);
            // Unlike the blocks handed over above, this one stays with the caller and is freed
            // whether or not the table was accepted, so cscene_music_install_table must not keep
            // pointers into it.
            gmem_free(block);
        }
        File a{names[1], nullptr, 0}, b{names[2], nullptr, 0};
        a.block = c_file_load(a.name, &a.size);
        b.block = c_file_load(b.name, &b.size);
        cscene_music_pictures_load(a.name, a.block, a.size, b.name, b.block, b.size);
    }
    // Sound defaults.
    for (int32_t g = 0; g < 2; g++) gutil_snd_bgm_set_volume(g, 255, 0, 0);
    for (int32_t g = 0; g < 2; g++) gutil_snd_chan_set_volume(g, 0, 255, 0);
    gutil_snd_group_activate(0);
    gutil_snd_set_bgm_setting(10);
    gutil_stub_int_a(10);
    gutil_snd_set_se_setting(10);
    // Option defaults.
    EngcSystemRecord& r = *engc_system_record;
    // The mask 0xFC clears bits 0 and 1 and keeps bits 2 to 7, so 0x07 becomes 0x04. Word 3 loses
    // only bit 0 in the same way, and word 2 is not written.
    r.option_word[0] &= (uint8_t)~3u;
    r.option_word[1] = 0;
    r.option_word[3] &= (uint8_t)~1u;
    static const uint8_t kOptions[15] = {0, 0, 10, 10, 10, 10, 0, 1, 8, 3, 4, 9, 6, 7, 1};
    // The last entry, options[14], is the level that the interpreter's automatic advance reads;
    // its default of 1 picks the second of the five thresholds.
    memcpy(r.options, kOptions, sizeof kOptions);
    // The redirect scene leads on to the save and load scene's system check.
    cscene_redirect_set_target(7);
    engc_request_handler(15);
}
