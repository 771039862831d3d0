// The title's five pictures: loaded from the file images the post-load set-up reads, replaced in
// place (the old texture goes to the handle table's keeping), released at the end of Engine C.
#include "game/engine_c/engine_c.h"
#include "game/engine_c/scenes/title.h"
#include "game/app/sprite_draw.h"
#include "game/app/texture_registry.h"
#include "game/foundation/handle_table.h"
#include "game/foundation/heaps.h"
#include "game/util/resource.h"

RefHandle ctitle_picture3, ctitle_picture4;

namespace {

// The texture is not tested: the picture holds whatever the creation gave, and the image is freed.
// A texture the picture held stays alive in the handle table.
void load(RefHandle* h, uint32_t kind, const char* name, void* data, uint64_t size) {
    engc_slot_drop(h);
    RefHandle made;
    handle_texture_from_memory(&made, handle_table_instance(), kind, name, data, size, 1);
    gutil_handle_copy_assign(h, &made);
    handle_release(&made);
    if (data) gmem_free(data);
}

}  // namespace

void ctitle_pictures_load_pair(const char* name_a, void* a, uint64_t size_a, const char* name_b, void* b,
                               uint64_t size_b) {
    load(&ctitle_picture3, 5, name_a, a, size_a);
    load(&ctitle_picture4, 5, name_b, b, size_b);
}

void ctitle_picture0_load(const char* name, void* data, uint64_t size) { load(&ctitle.picture[0], 2, name, data, size); }
void ctitle_picture1_load(const char* name, void* data, uint64_t size) { load(&ctitle.picture[1], 2, name, data, size); }
void ctitle_picture2_load(const char* name, void* data, uint64_t size) { load(&ctitle.picture[2], 2, name, data, size); }

void ctitle_pictures_release() {
    for (RefHandle* h : {&ctitle.picture[0], &ctitle.picture[1], &ctitle.picture[2], &ctitle_picture3, &ctitle_picture4})
        engc_slot_drop(h);
    ctitle_logo_pending = 1;
}

void ctitle_state_destroy(CTitleScreen* t) {
    for (int k = 2; k >= 0; k--) handle_release(&t->picture[k]);
}
