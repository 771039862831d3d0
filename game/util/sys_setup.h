// The game's one-time start-up sequence, advanced one step per readiness test of the loaders: it
// starts the command worker and waits until its thread runs. And the accessors of the save-data
// job and the command worker.
#pragma once

#include <cstdint>

#include "game/services/command_worker.h"
#include "game/services/save_job.h"

enum : int32_t { kSetupStart = 0, kSetupStartWorker = 4, kSetupWaitWorker = 5, kSetupDone = 6 };

extern int32_t setup_state;

void gutil_sys_setup_step(int32_t unused);
bool gutil_sys_setup_done();
SaveJob* gutil_sys_object();
GsysCommandWorker* gutil_command_worker();
// Empties the request's first 256-character caller text.
void gutil_clear_counter(SaveRequest* r);
