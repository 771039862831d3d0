// What Engine B's start-up load steps call outside themselves; tests record them through their own
// table. The sound bank, system set-up and sound levels go through the main game's boot step table
// (game/util/boot_steps.h).
#pragma once

#include <cstdint>

#include "game/foundation/handles.h"

struct EffectManager;
struct GameApp;
struct PkgLoader;

struct EngbLoadOps {
    // Mounted loaders: made (null when no memory), destroyed and freed, and asked whether they are
    // ready and hold their file.
    PkgLoader* (*loader_make)(const char* name, int32_t param);
    void (*loader_destroy)(PkgLoader* l);
    bool (*loader_ready)(const PkgLoader* l);
    bool (*loader_has_file)(const PkgLoader* l);
    uint32_t (*file_size)(const char* name);
    StreamHandle (*file_read)(const char* name);
    EffectManager* (*fx_manager)();
    void (*fx_resource_load)(EffectManager* m, int32_t unused, const StreamHandle* file, int32_t flags);
    bool (*fx_id_add)(EffectManager* m, int32_t id);
    void (*fx_slots_init)();
    bool (*recreate_object)();
    void (*font_load)(GameApp* app, const StreamHandle* file, int32_t index);
};
const EngbLoadOps* engb_load_default_ops();
void engb_load_ops_set(const EngbLoadOps* ops);   // null: the default table
