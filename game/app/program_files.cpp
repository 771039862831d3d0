/*
 * Builds one loader for each image of each program at set-up, then uses archive flags to choose
 * which program's images can be found. Set-up has to run first, because a switch only copies
 * pointers out of the loader table that set-up fills. The sound tables are read through the
 * current loader of group 3, so they depend on the last switch that set it.
 */
#include "game/app/program_files.h"

#include <cstdio>
#include <initializer_list>

#include "game/foundation/app_flags.h"
#include "game/packages/pkg_data.h"
#include "game/packages/pkg_fs.h"
#include "game/packages/pkg_loader.h"
#include "game/save/shared_record.h"
#include "game/util/boot_steps.h"
#include "game/util/handle_ops.h"
#include "game/util/sound_table.h"
#include "game/util/table_file.h"
#include "platform_modules/plt.h"

const char* const file_group_names[kFileGroups][kFilePrograms] = {
    {"game/sound0", "engine_b/sound0", "engine_c/sound0", "menu/sound0"},
    {"game/sound1", "engine_b/sound1", "engine_c/sound1", "menu/sound1"},
    {"game/image", "engine_b/image", "engine_c/image", "menu/image"},
    {"game/data", "engine_b/data", "engine_c/data", "menu/data"},
    {"game/picture", "engine_b/picture", "engine_c/picture", nullptr},
    {"game/scene", "engine_b/scene", "engine_c/scene", nullptr},
};
PkgLoader* file_group_loaders[kFileGroups][kFilePrograms];
PkgLoader* current_loader[kFileGroups];
TableFile* gutil_table_a;
TableFile* gutil_table_b;
const char* const kTableAName = "table/sound_groups.tbl";
const char* const kTableBName = "table/sound_names.tbl";

namespace {

// Must agree with the null entries of file_group_names: groups 4 and 5 have no image for program
// 3. That gives 4 * 4 + 2 * 3 = 22 images.
bool has_image(int g, int32_t p) { return p >= 0 && p < kFilePrograms && (g < 4 || p != 3); }

// An image is known by the path its loader mounted it under.
void set_flag(int g, int32_t p, uint32_t flag) {
    // Pairs without an image are skipped here, so callers can loop over all groups and may pass a
    // program number out of range.
    if (!has_image(g, p) || !pkg_file_system) return;
    char path[256];
    snprintf(path, sizeof path, pkg_data().image_path_format, file_group_names[g][p]);
    pkg_set_archive_flag(pkg_file_system, path, flag);
}

void recreate(TableFile** slot, const char* name) {
    if (TableFile* t = *slot) {
        gutil_table_destruct(t);
        plt_operator_delete(t);
    }
    *slot = nullptr;
    auto* t = (TableFile*)plt_operator_new(sizeof(TableFile));
    if (!t) plt_fatal("gutil_recreate_object: no memory for a table");
    // Without a current loader for group 3 the construction is skipped, and the slot then holds an
    // all-zero table instead of null.
    plt_memset(t, 0, sizeof *t);
    if (current_loader[3]) gutil_table_construct(t, current_loader[3], name);
    *slot = t;
}

}  // namespace

PkgLoader* gutil_image_loader_new(const char* name, int32_t param) {
    auto* l = (PkgLoader*)plt_operator_new(sizeof(PkgLoader));
    if (l) pkg_loader_construct(l, kLoaderImage, name, param);
    return l;
}

void gutil_image_loader_delete(PkgLoader* l) {
    pkg_loader_destruct(l);
    plt_operator_delete(l);
}

bool gutil_loader_has_file(const PkgLoader* l) {
    FileHandle copy = gutil_file_handle_copy(&l->file);
    // The answer is stored first because the copied handle must be released before returning.
    const bool held = !gutil_ptr_is_null((const void* const*)&copy.obj);
    gutil_file_handle_release(&copy);
    return held;
}

void gutil_program_files_setup() {
    for (int32_t p = 0; p < kFilePrograms; p++) {
        for (int g = 0; g < kFileGroups; g++) {
            if (!has_image(g, p)) continue;
            auto* l = (PkgLoader*)plt_operator_new(sizeof(PkgLoader));
            if (!l) plt_fatal("gutil_program_files_setup: no memory for a loader");
            pkg_loader_construct(l, 1, file_group_names[g][p], -1);
            file_group_loaders[g][p] = l;
        }
        // Runs after the program's loaders are built, since the flag is set on an archive by the
        // path it was mounted under.
        for (int g = 0; g < kFileGroups; g++) set_flag(g, p, 0);
    }
    app_game_selector = {3, 3};
    // Old and new are both 3, so the switch clears the menu's flags and sets them again, which
    // leaves its four images as the searchable ones.
    gutil_program_files_switch(3, 3);
    gutil_save_record_reset();
}

void gutil_program_files_switch(int32_t old_program, int32_t new_program) {
    // Clearing comes before setting. In the opposite order a switch from a program to itself would
    // end with none of its images searchable.
    for (int g = 0; g < kFileGroups; g++) set_flag(g, old_program, 0);
    for (int g = 0; g < kFileGroups; g++) {
        // Skipping also leaves current_loader alone: after a switch from 0 to 3, group 4 still
        // points at the loader for game/picture.
        if (!has_image(g, new_program)) continue;
        set_flag(g, new_program, 1);
        current_loader[g] = file_group_loaders[g][new_program];
    }
    // The sound banks load from the running program's two sound archives: effects, then music.
    gutil_snd_effect_loader = current_loader[0];
    gutil_snd_music_loader = current_loader[1];
}

PackageFileSystem* gutil_get_global_ptr() { return pkg_file_system; }

bool gutil_recreate_object() {
    recreate(&gutil_table_a, kTableAName);
    recreate(&gutil_table_b, kTableBName);
    // Both tables were freed and built at new addresses, so the sound lists have to be bound
    // again.
    gutil_snd_lists_bind(gutil_table_a, gutil_table_b);
    return true;
}
