// The start scene's globals: its record and its two pictures, built by the file's initialiser at
// program start and released at the module's exit, the save/load scene's report that a slot is
// used, and the pictures' release at Engine C's end.
#include <cstring>

#include "game/engine_c/scenes/save.h"
#include "game/foundation/handles.h"
#include "game/foundation/module_exit.h"

CStartSceneRecord cscene_start_record;
RefHandle cscene_start_picture_a, cscene_start_picture_b;

namespace {

void record_init() {
    cscene_start_record_ctor(&cscene_start_record);
    guest_atexit([](void* r) { cscene_start_record_dtor((CStartSceneRecord*)r); }, &cscene_start_record, nullptr);
}

void picture_init(RefHandle* h) {
    handle_init_null(h);
    guest_atexit([](void* p) { handle_release((RefHandle*)p); }, h, nullptr);
}

[[maybe_unused]] const bool g_built = (cscene_start_file_init(), true);

}  // namespace

void cscene_start_record_ctor(CStartSceneRecord* r) {
    handle_init_null(&r->picture_1);
    handle_init_null(&r->picture_2);
    handle_init_null(&r->picture_3);
    r->state = r->sub_step = r->counter = 0;
    r->word = 0;
    r->saves_exist = r->byte_a = 0;
    r->byte_b = 0;
    r->word_b = 0;
}

void cscene_start_record_dtor(CStartSceneRecord* r) {
    handle_release(&r->picture_3);
    handle_release(&r->picture_2);
    handle_release(&r->picture_1);
}

void cscene_start_file_init() {
    record_init();
    picture_init(&cscene_start_picture_a);
    picture_init(&cscene_start_picture_b);
}

void cscene_start_set_saves_exist(int32_t v) { cscene_start_record.saves_exist = (uint8_t)v; }
int32_t cscene_start_saves_exist() { return cscene_start_record.saves_exist; }

void cscene_start_release_pictures() {
    engc_slot_drop(&cscene_start_record.picture_3);
    engc_slot_drop(&cscene_start_record.picture_2);
    engc_slot_drop(&cscene_start_record.picture_1);
    engc_slot_drop(&cscene_start_picture_a);
    engc_slot_drop(&cscene_start_picture_b);
}
