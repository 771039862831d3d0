// Engine B's part manager: the files its parts need, loaded and handed to their owners once the
// start-up load is done; everything let go again at the end; and the screen machine that runs the
// active screen's entry or update each frame.
#include <cstring>

#include "game/app/program_files.h"
#include "game/engine_b/banks.h"
#include "game/engine_b/board.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/parts/records.h"
#include "game/engine_b/script/script.h"
#include "game/foundation/heaps.h"
#include "game/util/file_calls.h"
#include "game/util/sound_table.h"
#include "platform_modules/plt.h"

namespace {

// Reads files through slot 2 of current_loader into blocks that the receiving part then has to
// release. b_parts_init runs the shared reset before it installs the scripts and tables, and
// b_parts_reset starts with that same reset. Between the two, b_parts_update picks a screen from
// engb_screen on each call. Screens change by writing that word, so a new value takes effect at
// the next call's switch.
PkgLoader* loader() { return current_loader[2]; }

void free_block(void* block) {
    if (block) gmem_free(block);
}

// The screens that come in entry and update pairs.
struct ScreenPair {
    // The value that runs enter; entry + 1 runs update alone, so two rows must not have
    // neighbouring values.
    int32_t entry;
    void (*enter)();
    void (*update)();
};
const ScreenPair kScreens[] = {
    {200, engb_part_game_enter, engb_part_game_step},
    {400, engb_name_entry_enter, engb_name_entry_update},
    {500, engb_part_collection_enter, engb_part_collection_step},
    {600, engb_part_options_enter, engb_part_options_update},
    {650, engb_part_music_enter, engb_part_music_update},
    {700, engb_board_enter, engb_board_update},
    {800, engb_part_extras_enter, engb_part_extras_update},
    {1120, engb_part_menu_enter, engb_part_menu_step},
    {1150, engb_part_movie_scene_enter, engb_part_movie_scene_step},
    {1200, engb_part_gallery_enter, engb_part_gallery_update},
};

// Runs the screen of a pair; false when the screen word is none of theirs.
bool run_pair(int32_t screen) {
    for (const ScreenPair& p : kScreens) {
        // An entry frame also runs the first update: 500 calls enter and update, 501 only update,
        // and 502 matches no row. The screen is passed by value, so update still follows if enter
        // changes engb_screen. Nothing here moves 500 on to 501, so enter runs again on each frame
        // that still finds 500.
        if (screen == p.entry) p.enter();
        if (screen == p.entry || screen == p.entry + 1) {
            p.update();
            return true;
        }
    }
    return false;
}

void load_into(const char* name, void (*install)(const char*, void*, uint32_t)) {
    // A failed load still reaches install, as a null block of size 0.
    const EngbBlock b = engb_load_file(name);
    install(name, b.data, b.size);
}

}  // namespace

// Returns a block the caller must pass on or free, or {null, 0} on failure. Without a loader or a
// name it returns quietly; other failures are logged.
EngbBlock engb_load_file(const char* name) {
    EngbBlock b = {nullptr, 0};
    PkgLoader* l = loader();
    if (!l || !name) return b;
    b.size = gutil_file_size(l, name);
    // The size field is unsigned, so the cast lets a negative result such as -1 fail the test
    // instead of passing as 4294967295. An empty file skips the load too, leaves data null and is
    // reported as missing.
    if ((int32_t)b.size > 0) gutil_file_load(l, name, &b.data, (int32_t)b.size);
    if (!b.data || !gutil_return_true(l, 1)) {
        plt_log("engb: the file %s is missing\n", name);
        free_block(b.data);
        // Clears the size as well, so no caller sees a length beside a null pointer.
        b = {nullptr, 0};
    }
    return b;
}

void b_parts_init() {
    const P1Data& d = p1_data();
    const EngbBlock a = engb_load_file(d.title_files[0]), b = engb_load_file(d.title_files[1]);
    engb_title_init(d.title_files[0], a.data, a.size, d.title_files[1], b.data, b.size);
    engb_ui_textures_release();
    // Texture numbers start at 1 while the name list starts at 0: number 1 takes name 0 and ends
    // up in slot 0.
    for (int32_t i = 1; i <= kP1UiTextures; i++) {
        const EngbBlock f = engb_load_file(d.ui_pictures[i - 1]);
        engb_ui_texture_load(i, d.ui_pictures[i - 1], f.data, f.size);
    }
    for (int32_t s = 0; s < kP1Pictures; s++) {
        const EngbBlock f = engb_load_file(d.pictures_b[s]);
        engb_picture_file_b(s, d.pictures_b[s], f.data, f.size);
    }
    for (int32_t s = 0; s < kP1Pictures; s++) {
        const EngbBlock f = engb_load_file(d.pictures_a[s]);
        engb_picture_file_a(s, d.pictures_a[s], f.data, f.size);
    }
    for (int32_t font = 0; font < 2; font++) {
        EngbBlock files[kP1FontFiles];
        // The order matters: info, glyph blocks 0 to 2, then the spacing table. The array lasts
        // for one pass of the loop, only the blocks it points to live on.
        for (int k = 0; k < kP1FontFiles; k++) files[k] = engb_load_file(d.fonts[font][k]);
        engb_font_install_forward(font, files);
    }
    engb_part_panels_init();
    // Frees the tasks, initialises the script system, resets the sound and sets engb_screen to the
    // title. The script programs and music volumes come later so that this reset cannot undo them.
    engb_part_reset_100();
    engb_system_bank_reset();
    bscr_system_setup();
    for (int32_t i = 0; i < 2; i++) {
        const EngbBlock f = engb_load_file(d.script_programs[i]);
        bscr_install_program(i, f.data, f.size);
    }
    engb_part_objects_set_bank(1);
    const EngbBlock texts = engb_load_file(d.text_table);
    engb_part_text_table_set(texts.data, texts.size);
    const EngbBlock pairs = engb_load_file(d.pair_table);
    // The pair table is installed only when its file loaded, unlike the text table before it,
    // which is set even with a null block.
    if (pairs.data) engb_pair_table_install(pairs.data, pairs.size);

    engb_name_entry_init();
    engb_part_game_init();
    engb_part_options_init();
    engb_part_music_release();
    load_into(d.music_sheet, engb_part_music_load_sheet);
    engb_part_free_a();
    engb_part_collection_release();
    const EngbBlock collection = engb_load_file(d.collection_data);
    engb_part_collection_set_data(collection.data, collection.size);
    // A nonzero answer picks grid file 0, zero picks file 1.
    load_into(d.collection_grid[gutil_return_zero() ? 0 : 1], engb_part_collection_set_grid_texture);
    // Reads the second UI picture again, because the block from the loop above already went to UI
    // texture 2 and the collection needs one of its own.
    load_into(d.ui_pictures[1], engb_part_collection_set_bar_texture);
    engb_part_extras_release();
    const EngbBlock extras = engb_load_file(d.extras_table);
    engb_part_extras_load_table(extras.data, extras.size);
    for (int32_t i = 0; i < kP1ExtrasPictures; i++) {
        const EngbBlock f = engb_load_file(d.extras_pictures[i]);
        engb_part_extras_load_image(i, d.extras_pictures[i], f.data, f.size);
    }
    load_into(d.extras_sheet, engb_part_extras_load_sheet);
    load_into(d.chart_picture, engb_movie_texture_load);
    engb_part_menu_init();
    engb_board_release();
    const EngbBlock board = engb_load_file(d.board_data);
    engb_board_set_data(board.data, board.size);
    load_into(d.board_pictures[0], engb_board_load_tile_texture);
    load_into(d.board_pictures[1], engb_board_load_overlay_texture);
    engb_part_movie_scene_init();

    for (int32_t g = 0; g < 2; g++) gutil_snd_bgm_set_volume(g, 255, 0, 0);
    BSettings& s = *engb_settings;
    // Sets the two low bits and keeps the rest, among them bits 2-3, which choose the auto delay:
    // 4 becomes 7 and still selects delay 1.
    s.options |= 3;
    s.music_volume = 10;
    s.effects_volume = 10;
    // The length comes from the destination, so keys must not grow beyond the 8 bytes of
    // key_assignments.
    memcpy(s.keys, d.key_assignments, sizeof s.keys);
    // Comes last because the settings it applies are written just above.
    engb_apply_config();
}

void b_parts_reset() {
    // Goes first so that the tasks are freed, and their owners' pointers dropped, before the
    // textures, scripts and tables are released.
    engb_part_reset_100();
    engb_title_reset();
    engb_widgets_release();
    engb_object_table_reset();
    engb_layers_release();
    engb_panels_release();
    engb_ui_textures_reset();
    bscr_programs_release();
    engb_part_text_table_free();
    engb_pair_table_release();
    engb_part_music_release();
    engb_part_free_a();
    engb_part_collection_release();
    engb_part_extras_release();
    engb_movie_release();
    engb_board_release();
}

void b_parts_update() {
    engb_part_random(0);
    switch (engb_screen) {
    case 10:
        // The first update happens in the same frame only if enter reports success.
        if (engb_save_screen_enter()) engb_save_screen_update();
        break;
    case 11:
        engb_save_screen_update();
        break;
    case 100:
        engb_title_enter();
        // Bit 0 is read after enter has run, so a resume flagged by then skips the title's update
        // for this frame.
        if (!(engb_resume_pending & 1)) engb_title_update();
        break;
    case 101:
        engb_title_update();
        break;
    case kEngbScreenStart:
        // Start-up has two phases: while script context 0 is busy, each frame steps the scripts
        // and loads nothing. Once it is idle, each frame takes one load step, and the step that
        // returns true sets everything up and moves on to the save screen.
        if (!engb_script_is_idle(0)) {
            engb_script_run_all();
        } else if (b_load_step()) {
            engb_setup_all();
            engb_screen = kEngbScreenSave;
            engb_save_mode_boot();
        }
        break;
    default:
        // An unknown value only redirects to the title here; the title itself first runs on the
        // next frame.
        if (!run_pair(engb_screen)) engb_screen = kEngbScreenTitle;
        break;
    }
    engb_playtime_tick();
}

bool engb_script_is_idle(int32_t context) {
    // A context number outside the range counts as idle, and the tests before the array access
    // keep it from being used as an index.
    return context < 0 || context >= kScriptContexts || bscr_system.ctx[context].mode == 0;
}

void engb_script_run_all() {
    for (BScriptContext& c : bscr_system.ctx) b_script_step(&c);
}

void engb_object_table_reset() {
    BObjectStore& s = engb_object_store;
    // The releases must precede the memset, which wipes the records they work on.
    for (int32_t i = 0; i < 128; i++) engb_part_object_release(i);
    memset(s.objects, 0, sizeof s.objects);
    s.bank = s.offset_x = s.offset_y = 0;
    s.link_x = s.link_from_x = s.link_to_x = s.link_y = s.link_from_y = s.link_to_y = s.link_step = s.link_total = 0;
    for (BObjectRecord& o : s.objects) {
        // Colours and pass start at 255 rather than 0, so they are filled in after the memset.
        for (int32_t& c : o.colour) c = 255;
        o.pass = 255;
    }
}

// Drops the UI textures and initialises the drawing again, but leaves pictures and fonts alone;
// engb_ui_textures_reset drops those too and does no initialising.
void engb_ui_textures_release() {
    for (RefHandle& t : engb_ui_textures) engb_texture_let_go(&t);
    engb_draw_init();
}

void engb_ui_texture_load(int32_t index, const char* name, void* block, uint32_t size) {
    if (index < 1 || index > kP1UiTextures) {
        // The block belongs to this function once passed in, so a refused index has to free it or
        // it would leak. Indexes 1 to 4 map to slots 0 to 3; 0 and 5 are refused.
        free_block(block);
        return;
    }
    engb_texture_from_file(&engb_ui_textures[index - 1], 2, name, block, size);
}

void engb_picture_file_a(int32_t slot, const char* name, void* block, uint32_t size) {
    // Slots 0 to 2 pass the block on; any other slot frees it here.
    if (slot >= 0 && slot < kP1Pictures) engb_picture_texture_load_a(slot, name, block, size);
    else free_block(block);
}

void engb_picture_file_b(int32_t slot, const char* name, void* block, uint32_t size) {
    if (slot >= 0 && slot < kP1Pictures) engb_picture_texture_load_b(slot, name, block, size);
    else free_block(block);
}

void engb_font_install_forward(int32_t font, const EngbBlock files[5]) { engb_font_install(font, files); }

void engb_ui_textures_reset() {
    for (RefHandle& t : engb_ui_textures) engb_texture_let_go(&t);
    engb_picture_textures_release();
    engb_font_release_all();
}

void engb_movie_texture_load(const char* name, void* block, uint32_t size) {
    // The texture is kept in the chart view, which engb_movie_release clears.
    engb_texture_from_file(&engb_chart_view.texture, 1, name, block, size);
}

void engb_movie_release() {
    BChartView& c = engb_chart_view;
    free_block(c.buffer);
    c.buffer = nullptr;
    // The handle is let go before the memset, which would otherwise erase it while the texture was
    // still held. Afterwards the whole view is zero, so a repeated call finds a null buffer and
    // frees nothing twice.
    engb_texture_let_go(&c.texture);
    memset(&c, 0, sizeof c);
}
