// Program 0's boot registration and its release when the program is left: every data file of the
// program loaded whole and handed to the screen or service that keeps it (the title's textures,
// the UI atlases, box textures and fonts, the script programs, the text and bank tables, the
// screens' pictures, lists and maps), the script system reset with the boot script started, and
// the settings' defaults and font sizes. When nothing installed them, the boot installs the
// program's own live banks (flags, game, entry bank) and settings block, which the save data
// screen fills from the saves.
#include <cstdint>
#include <cstring>

#include "game/app/app.h"
#include "game/app/program_files.h"
#include "game/program0/p0_data.h"
#include "game/program0/p0_screens_data.h"
#include "game/program0/program0.h"
#include "game/packages/pkg_loader.h"
#include "game/program0/screens/refused.h"
#include "game/util/banks.h"
#include "game/util/file_calls.h"
#include "game/util/mode_frame.h"
#include "game/util/picture_slots.h"
#include "platform_modules/plt.h"

namespace {
void* (*g_reader)(const char* name, uint32_t* size);
}  // namespace

void boot_files_set(void* (*read)(const char* name, uint32_t* size)) { g_reader = read; }

// A file that is missing or that could not be read whole gets one line, and its keeper nothing.
void* boot_load_file(const char* name, uint32_t* size) {
    uint32_t n = 0;
    void* block = nullptr;
    if (g_reader) {
        block = g_reader(name, &n);
    } else if (PkgLoader* l = current_loader[3]) {
        n = gutil_file_size(l, name);
        if ((int32_t)n > 0) gutil_file_load(l, name, &block, (int32_t)n);
    }
    if (!block && (int32_t)n > 0)
        plt_log("p0: boot file %s could not be read whole (%u bytes); its screen gets nothing", name, (unsigned)n);
    else if (!block)
        plt_log("p0: boot file %s is missing", name);
    if (size) *size = block ? n : 0;
    return block;
}

namespace {

SystemFlagBank g_system_bank;
GameFlagBank g_game_bank;
GameDataBank g_data_bank;
GameSettingsBlock g_settings;

void install_live_blocks() {
    if (!app_banks.system) app_banks.system = &g_system_bank;
    if (!app_banks.game) app_banks.game = &g_game_bank;
    if (!app_banks.data) app_banks.data = &g_data_bank;
    if (!app_settings_block) app_settings_block = &g_settings;
}

// The later screens' files: the music room's atlas, the collection list and background, the
// scenario list with its pictures and atlas, and the scene chart's texture.
void boot_register_screens() {
    const P0ScreensData& d = p0_screens();
    uint32_t size;
    mode_release_resource_a();
    void* music = boot_load_file(d.music_atlas, &size);
    mode_music_load_picture(d.music_atlas, music, size);
    mode_500_boot_reset();
    void* list = boot_load_file(d.collection_file, &size);
    mode_collection_list_load(list, size);
    void* background = boot_load_file(d.collection_background, &size);
    mode_collection_background_load(d.collection_background, background, size);
    mode_scenario_reset();
    void* scenarios = boot_load_file(d.scenario_file, &size);
    mode_scenario_list_load(scenarios, size);
    for (int32_t k = 0; k < 9; k++) {
        void* picture = boot_load_file(d.scenario_pictures[k], &size);
        mode_scenario_picture_load(k, d.scenario_pictures[k], picture, size);
    }
    void* atlas = boot_load_file(d.scenario_atlas, &size);
    mode_scenario_atlas_load(d.scenario_atlas, atlas, size);
    void* chart = boot_load_file(d.chart_texture, &size);
    mode_chart_load_texture(d.chart_texture, chart, size);
}

}  // namespace

void boot_register() {
    const P0Data& d = p0_data();
    install_live_blocks();
    mode_save_reset();
    p0_refused_reset();
    scr_effects_stop_all();
    uint32_t size;
    void* title[2];
    uint32_t title_size[2];
    for (int32_t k = 0; k < 2; k++) title[k] = boot_load_file(d.title_textures[k], &title_size[k]);
    mode_title_load_textures(d.title_textures[0], title[0], title_size[0], d.title_textures[1], title[1],
                             title_size[1]);
    mode_ui_resources_reset();
    for (int32_t k = 0; k < 2; k++) {
        void* block = boot_load_file(d.atlas_files[k], &size);
        mode_ui_atlas_load(k + 1, d.atlas_files[k], block, size);
    }
    for (int32_t k = 0; k < 3; k++) {
        void* block = boot_load_file(d.box_skin_files[k], &size);
        mode_ui_box_skin_load(k, d.box_skin_files[k], block, size);
    }
    for (int32_t k = 0; k < 3; k++) {
        void* block = boot_load_file(d.box_fill_files[k], &size);
        mode_ui_box_fill_load(k, d.box_fill_files[k], block, size);
    }
    for (int32_t f = 0; f < kP0Fonts; f++) {
        uint32_t sizes[3];
        void* blocks[3];
        for (int k = 0; k < 3; k++) blocks[k] = boot_load_file(d.font_files[f][k], &sizes[k]);
        mode_ui_font_load(f, blocks[0], sizes[0], blocks[1], sizes[1], blocks[2], sizes[2]);
    }
    scr_reset_all();
    app_reset_system_bank();
    mscr_system_boot_reset();
    for (int32_t slot = 0; slot < 2; slot++) {
        void* image = boot_load_file(d.script_files[slot], &size);
        mscr_set_program_slot(slot, image, size);
    }
    void* table = boot_load_file(d.text_table_file, &size);
    if (table) scr_text_table_set(table, size);
    void* pairs = boot_load_file(d.bank_table_file, &size);
    if (pairs) app_pair_table_install(pairs, size);
    for (int32_t t = 0; t < 2; t++)
        for (int32_t k = 0; k < 2; k++)
            if (const char* name = d.ui_pictures[t][k]) {
                void* block = boot_load_file(name, &size);
                mode_ui_picture_load(t, k, name, block, size);
            }
    mode_sysmenu_init();
    mode_name_entry_reset();
    void* picture = boot_load_file(d.name_picture, &size);
    mode_name_entry_set_picture(d.name_picture, picture, size);
    mode_map_boot_reset();
    void* maps = boot_load_file(d.map_file, &size);
    mode_map_register(maps, size);
    mode_windows_reset_flags();
    mode_settings_reset();
    boot_register_screens();
    mode_overlay_reset();
    mode_select_entry_ptr(0);
    mscr_start(0, 8999, 0);
    plt_log("p0: the boot script %s", mscr_context_idle(0) ? "is missing from the first script program" : "starts");
    // The settings' defaults: both volume levels full, the play screen's actions of inputs 0..7.
    GameSettingsBlock* settings = app_settings_block;
    settings->music_level = settings->effect_level = 10;
    memcpy((uint8_t*)settings + 184, d.input_actions, 8);
    app_apply_volume_levels();
    const float kFontSizes[3] = {18.0f, 16.0f, 10.0f};
    for (int32_t k = 0; k < 3; k++)
        if (GlyphRenderer* r = app_font_renderer(app_instance(), k)) app_font_set_size(r, kFontSizes[k]);
}

void boot_release() {
    scr_reset_all();
    mode_title_release_textures();
    gutil_slots_init();
    mode_sprite_images_release();
    scr_effects_reset();
    mode_ui_resources_release();
    mscr_system_release();
    scr_text_table_release();
    app_free_pair_table();
    mode_map_release();
    mode_name_entry_release_picture();
    mode_500_release();
    mode_scenario_unload();
    mode_release_resource_a();
    mode_chart_release();
    mode_save_reset();
}
