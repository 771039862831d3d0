#include "game/util/sys_setup.h"

#include "game/services/services.h"
#include "platform_modules/plt.h"

int32_t setup_state = kSetupStart;

void gutil_sys_setup_step(int32_t) {
    switch (setup_state) {
    case kSetupStart: setup_state = kSetupStartWorker; break;
    case kSetupStartWorker:
        gsys_command_worker_start(gutil_command_worker());
        setup_state = kSetupWaitWorker;
        break;
    case kSetupWaitWorker:
        if (gsys_command_worker_is_running(gutil_command_worker())) setup_state = kSetupDone;
        break;
    default: break;
    }
}

bool gutil_sys_setup_done() { return setup_state == kSetupDone; }
SaveJob* gutil_sys_object() { return gsys_save_job; }
GsysCommandWorker* gutil_command_worker() { return gsys_command_worker; }

void gutil_clear_counter(SaveRequest* r) {
    uint32_t zero = 0;
    plt_memcpy(r->caller_text_256a, &zero, sizeof zero);
}
