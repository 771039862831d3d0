#include "game/services/save_job.h"

#include "platform_modules/plt.h"

SaveJob* gsys_save_job_create(uint32_t slot_capacity) {
    SaveJob* j = (SaveJob*)plt_operator_new(sizeof(SaveJob));
    *j = {kSaveIdle, 0, slot_capacity};
    return j;
}

void gsys_save_service_frame(SaveJob* job) {
    if (job->state != kSaveIdle) plt_fatal("gsys_save_service_frame: the save-data job's operations are not built yet");
}
