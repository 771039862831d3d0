// What Engine B's start-up load steps call outside themselves; tests record them through their own
// table.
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
    void (*bank_reset)();
    bool (*bank_load)();
    void (*bind_program)();
    bool (*setup_done)();
    void (*setup_step)(int32_t unused);
    void (*group_activate)(int32_t group);
    void (*bgm_volume)(int32_t group, int16_t volume);
    void (*chan_b_volume)(int32_t group, int32_t channel, int16_t volume, int32_t time);
    void (*bgm_setting)(int32_t level);
    void (*se_setting)(int32_t level);
};
const EngbLoadOps* engb_load_default_ops();
void engb_load_ops_set(const EngbLoadOps* ops);   // null: the default table
