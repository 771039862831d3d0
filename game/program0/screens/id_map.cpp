/*
 * Finds an id by walking the game's map from its start, so the first of two equal ids wins; a
 * missing map or id gives null, and -1 from the lookup.
 */
#include "game/program0/screens/id_map.h"

#include "game/program0/p0_data.h"
#include "game/program0/program0.h"

const IdMapEntry* scr_id_map_find(int32_t id) {
    const P0Data& d = p0_data();
    for (uint32_t i = 0; d.id_map && i < d.id_map_count; i++)
        if (d.id_map[i].id == id) return &d.id_map[i];
    return nullptr;
}

int32_t scr_id_map_lookup(int32_t id) {
    const IdMapEntry* e = scr_id_map_find(id);
    return e ? e->value : -1;
}
