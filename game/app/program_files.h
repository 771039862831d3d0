// The programs' package images: every program's images mounted once, only the running program's
// searchable, and one current file loader per file group for the code that loads files. Groups
// 0..3 have an image per program 0..3, groups 4 and 5 one per game program 0..2. Main thread only.
#pragma once

#include <cstdint>

struct PkgLoader;
struct PackageFileSystem;
struct TableFile;

constexpr int kFileGroups = 6, kFilePrograms = 4;

extern const char* const file_group_names[kFileGroups][kFilePrograms];   // null: no image
extern PkgLoader* file_group_loaders[kFileGroups][kFilePrograms];
extern PkgLoader* current_loader[kFileGroups];
// The two table objects the programs' start-up reloads (null or one table each).
extern TableFile* gutil_table_a;
extern TableFile* gutil_table_b;
extern const char* const kTableAName;
extern const char* const kTableBName;

// Mounts the 22 images (none searchable), selects the start-up menu's and resets the shared save
// record; once, after the package file system is open.
void gutil_program_files_setup();
// Makes the old program's images unsearchable, then the new one's searchable, and points the
// current loaders at the new program's (groups 4 and 5 keep theirs for the start-up menu).
void gutil_program_files_switch(int32_t old_program, int32_t new_program);
PackageFileSystem* gutil_get_global_ptr();
// Builds both table objects again from their files (through group 3's current loader).
bool gutil_recreate_object();
// An engine's own image loader on the heap: made (null when no memory), destroyed and freed, and
// asked whether it holds its file.
PkgLoader* gutil_image_loader_new(const char* name, int32_t param);
void gutil_image_loader_delete(PkgLoader* loader);
bool gutil_loader_has_file(const PkgLoader* loader);
