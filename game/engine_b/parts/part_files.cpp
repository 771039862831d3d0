// Picture files and texture sizes of Engine B's parts.
#include "game/engine_b/parts/part_files.h"

#include "game/app/program_files.h"
#include "game/app/sprite_draw.h"
#include "game/engine_b/engine_b.h"
#include "game/foundation/handle_table.h"
#include "game/util/file_calls.h"
#include "game/util/resource.h"
#include "game/util/scaled_draw.h"

namespace {

// Reads picture files through one loader slot, makes textures from the loaded blocks and reports
// texture sizes in layout units. The file steps go through a replaceable table of function
// pointers; while the loader slot is empty, the default table answers size 0 and a null block.
PkgLoader* loader() { return current_loader[2]; }

const EngbPartFileOps kDefault = {
    [](const char* name) { return loader() ? gutil_file_size(loader(), name) : 0u; },
    [](const char* name, uint32_t size) -> void* {
        void* block = nullptr;
        if (loader()) gutil_file_load(loader(), name, &block, (int32_t)size);
        return block;
    },
    [](RefHandle* out, uint32_t kind, const char* name, const void* data, uint32_t size) {
        handle_texture_from_memory(out, handle_table_instance(), kind, name, data, size, 1);
    },
};
const EngbPartFileOps* g_ops = &kDefault;

}  // namespace

// Keeps the pointer and makes no copy, so a table handed in must outlive its use.
void engb_part_file_ops_set(const EngbPartFileOps* ops) { g_ops = ops ? ops : &kDefault; }
const EngbPartFileOps& engb_part_file_ops() { return *g_ops; }

int32_t engb_part_tex_w(const RefHandle* t) {
    // A 300 pixel wide texture at scale 1.5 gives 200.
    return t->obj ? gutil_trunc_int((float)ncls_tex_width(t->obj) / engb_screen_scale_x) : 0;
}
int32_t engb_part_tex_h(const RefHandle* t) {
    return t->obj ? gutil_trunc_int((float)ncls_tex_height(t->obj) / engb_screen_scale_y) : 0;
}
