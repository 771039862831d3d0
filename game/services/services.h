// The engine's service singletons, created once at start-up and given their per-frame call: the
// user account service, the command worker, the platform request runner, the save-data job, the
// text-entry service and an interface-only service.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/services/command_worker.h"
#include "game/services/request_runner.h"
#include "game/services/save_job.h"
#include "game/services/text_entry.h"
#include "platform_modules/plt.h"

struct GsysServicesConfig {
    uint32_t user_selection_mode;   // 0 the preselected user, else the selector; 1 the selector; other: none
    uint32_t command_capacity;
    uint32_t slot_capacity;
};

constexpr uint32_t kGsysDefaultCapacity = 128;
constexpr uint32_t kUserSelectorBusy = 636;       // the selector's answer to ask again
constexpr int kUserSelectorAttempts = 100;        // asked at most this often

struct GsysUserAccount;
struct GsysUserAccountOps {
    void (*frame)(GsysUserAccount* self);   // slot 0, once per frame
    void (*destroy)(GsysUserAccount* self);
};
struct GsysUserAccount {
    const GsysUserAccountOps* ops;
    PltUserHandle user;
    PltUserId id;
    char nickname[33];
};

struct GsysInterfaceService;
struct GsysInterfaceOps {
    void (*dtor)(GsysInterfaceService* self);
    void (*destroy)(GsysInterfaceService* self);
    void (*frame)(GsysInterfaceService* self);   // slot 2
    uint32_t (*zero)(GsysInterfaceService* self);
};
struct GsysInterfaceService {
    const GsysInterfaceOps* ops;
};

extern GsysUserAccount* gsys_user_account;
extern uint64_t* gsys_service_word_a;   // allocated and zeroed
extern uint64_t* gsys_service_word_b;   // allocated only
extern GsysCommandWorker* gsys_command_worker;
extern GsysRequestRunner* gsys_request_runner;
extern SaveJob* gsys_save_job;
extern GsysTextEntryService* gsys_text_entry;
extern GsysInterfaceService* gsys_interface_service;

void gsys_services_create(const GsysServicesConfig* config);
void gsys_services_frame();
