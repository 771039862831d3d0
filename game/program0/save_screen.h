// The save data screen (modes 10 and 11): the boot-time read of the system data file and its
// creation, its rewrite after a settings change, and the load, save and delete slot screens over
// the entry list, one save job at a time. Its job starters fill the one save request. Saves are
// untrusted: a slot file of another size is refused, and a system file that fails its checks is
// kept aside under another name before a fresh one replaces it.
#pragma once

#include <cstdint>

#include "game/save/shared_record.h"

struct ScrEntryList;

constexpr uint32_t kSaveSlotSize = 164832;
constexpr uint32_t kSystemFileNumber = 298;
constexpr int32_t kSaveBackground = 9559;

struct ModeSaveState {
    uint8_t* header;   // 12 bytes: {total size, packed size, raw size} of the file being written
    uint8_t step;
    uint8_t sub_step;
    int32_t timer;
    int32_t return_mode;
    int32_t alt_return_mode;
    int32_t kind;
    int32_t saved_kind;
    uint8_t first_enter_done;
    int32_t last_result;
    int32_t state;
    uint8_t job_reset_done;
    int32_t saved_menu_word;
    uint8_t* file_data;       // the screen's buffer while a write runs, the job's after a read
    uint8_t* unpack_buffer;   // 70,784 bytes while a read system file is unpacked
    uint8_t aside_pending;    // a job writing a failed system file aside runs
};
extern ModeSaveState mode_save_state;
extern SaveRequest mode_save_request;
extern uint8_t mode_save_slot_buffer[kSaveSlotSize];

// The job the screen drives; tests replace it with a scriptable one.
using ModeSaveJobOps = SaveJobCalls;
void mode_save_job_ops_set(const ModeSaveJobOps* ops);   // null: the game's save job

// The screen's entry list, built on first use.
ScrEntryList* mode_save_slot_list();
// The name of slot file n, and of the file a failed system file is kept under.
void mode_save_slot_name(char* out, uint32_t size, int32_t slot);
void mode_save_aside_name(char* out, uint32_t size);
