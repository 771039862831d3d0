#include <cstring>

#include "game/engine_c/scenes/save.h"

CStartSceneRecord cscene_start_record;
RefHandle cscene_start_picture_a, cscene_start_picture_b;

void cscene_start_record_ctor(CStartSceneRecord* r) {
    r->picture_1.obj = r->picture_2.obj = r->picture_3.obj = nullptr;
    r->state = r->sub_step = r->counter = 0;
    r->word = 0;
    r->saves_exist = r->byte_a = 0;
    r->byte_b = 0;
    r->word_b = 0;
}

void cscene_start_file_init() {
    cscene_start_record_ctor(&cscene_start_record);
    cscene_start_picture_a.obj = nullptr;
    cscene_start_picture_b.obj = nullptr;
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
